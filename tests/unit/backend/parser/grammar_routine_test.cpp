/*
 * grammar_routine_test.cpp
 *	  The grammar of functions, DO, the definition statement, composite,
 *	  enum and range types, domains, casts, operator classes and families,
 *	  languages, conversions, text search changes, triggers, event triggers,
 *	  rules and assertions: every form, its fields and its errors.
 */
#include "nodes/nodetags.h"
#include "statement_test_support.h"

// Joins the mode characters of a parameter list in list order, so one string comparison covers the
// number, order and kind of the parameters at once. The list elements must be FunctionParameterDef
// nodes, since they are cast without a check. NIL gives an empty string.
static std::string
parameter_modes(const List *parameters)
{
	// This relies on the mode enumerators having printable character values, because the cast
	// appends the value itself.
	std::string out;

	for (ListElement *cell = list_head(parameters); cell; cell = lnext(cell))
		out += (char) ((FunctionParameterDef *) lfirst(cell))->mode;
	return out;
}

// Covers CREATE FUNCTION, ALTER FUNCTION and DO. What is pinned down is the raw parse result:
// options keep the order they were written in, and repeated or contradictory ones are kept for a
// later stage to judge.
TEST_F(StatementGrammarTest, FunctionStatements)
{
	// A row holds the SQL, the expected node tag and a callback that inspects the node. The
	// callbacks cast the node without checking it, so when adding a row, keep the tag and the cast
	// in step.
	check_statements({
		{"CREATE FUNCTION f(a int, OUT b int, IN OUT c int, INOUT d int, VARIADIC e int[], "
		 "x int DEFAULT 1, y int = 2, text, IN z int, w OUT int) RETURNS int "
		 "LANGUAGE sql AS 'select 1' IMMUTABLE STRICT", T_CreateFunctionDefStmt,
		 [](Node *n) {
			 auto *s = (CreateFunctionDefStmt *) n;
			 EXPECT_FALSE(s->replace);
			 EXPECT_EQ(dotted(s->function_name), "f");
			 // One letter per parameter: a is i, b is o, c and d are both b because IN OUT and
			 // INOUT mean the same, e is v, and x, y, text and z are i. The final o is w, whose
			 // mode is written after its name.
			 EXPECT_EQ(parameter_modes(s->parameters), "iobbviiiio");
			 // Both spellings of a default, DEFAULT 1 on x and = 2 on y, must leave an expression
			 // on the parameter.
			 EXPECT_NE(nth<FunctionParameterDef>(s->parameters, 5)->default_expression, nullptr);
			 EXPECT_NE(nth<FunctionParameterDef>(s->parameters, 6)->default_expression, nullptr);
			 // A lone word is read as a type, not as a name, so the parameter written as text has
			 // no name.
			 EXPECT_EQ(nth<FunctionParameterDef>(s->parameters, 7)->name, nullptr);
			 EXPECT_STREQ(nth<FunctionParameterDef>(s->parameters, 9)->name, "w");
			 EXPECT_NE(s->return_type, nullptr);
			 // IMMUTABLE is stored under the name volatility with the word as its value, which the
			 // check on element 2 confirms.
			 EXPECT_EQ(option_names(s->options), "language,as,volatility,strict");
			 // The AS value is a list even when a single string is given; the next statement
			 // passes two strings and gets two elements.
			 EXPECT_EQ(list_length((List *) nth<DefElem>(s->options, 1)->arg), 1);
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 2)->arg), "immutable");
		 }},
		{"CREATE OR REPLACE FUNCTION s.f() RETURNS TABLE (c int) AS 'x', 'y' LANGUAGE c WINDOW",
		 T_CreateFunctionDefStmt, [](Node *n) {
			 auto *s = (CreateFunctionDefStmt *) n;
			 EXPECT_TRUE(s->replace);
			 EXPECT_EQ(dotted(s->function_name), "s.f");
			 // The columns of RETURNS TABLE are appended to the parameter list with mode t instead
			 // of being kept in a list of their own.
			 EXPECT_EQ(parameter_modes(s->parameters), "t");
			 // With a single table column the return type is the type of that column, here int,
			 // and it is marked as a set.
			 EXPECT_EQ(dotted(s->return_type->names), "vq_catalog.int4");
			 EXPECT_TRUE(s->return_type->setof);
			 // The location is the zero-based offset of the word TABLE: "CREATE OR REPLACE
			 // FUNCTION s.f() RETURNS " is 41 characters long.
			 EXPECT_EQ(s->return_type->location, 41);
			 EXPECT_EQ(option_names(s->options), "as,language,window");
			 EXPECT_EQ(list_length((List *) nth<DefElem>(s->options, 0)->arg), 2);
		 }},
		{"CREATE FUNCTION f(a int, VARIADIC b int[]) RETURNS TABLE (c int, d text) AS 'x'",
		 T_CreateFunctionDefStmt, [](Node *n) {
			 auto *s = (CreateFunctionDefStmt *) n;
			 // A VARIADIC parameter may stand beside table columns, whereas an OUT parameter may
			 // not; RoutineErrors checks that refusal.
			 EXPECT_EQ(parameter_modes(s->parameters), "ivtt");
			 // With two table columns no single column type fits, so the return type becomes a set
			 // of record.
			 EXPECT_EQ(dotted(s->return_type->names), "vq_catalog.record");
			 EXPECT_TRUE(s->return_type->setof);
		 }},
		{"CREATE FUNCTION f(x int) CALLED ON NULL INPUT RETURNS NULL ON NULL INPUT STABLE "
		 "VOLATILE EXTERNAL SECURITY DEFINER EXTERNAL SECURITY INVOKER SECURITY DEFINER "
		 "SECURITY INVOKER LEAKPROOF NOT LEAKPROOF COST 10 ROWS 5.5 SET search_path TO a, b "
		 "RESET work_mem AS 'x' WITH (isStrict)", T_CreateFunctionDefStmt, [](Node *n) {
			 auto *s = (CreateFunctionDefStmt *) n;
			 // A function without a RETURNS clause leaves the type null; it is not filled in with
			 // a default by the grammar.
			 EXPECT_EQ(s->return_type, nullptr);
			 List	   *o = s->options;
			 // Fifteen options stay in the list, contradictions included. The positions used below
			 // follow the SQL: 0 and 1 are the two null-input forms, 4 to 7 security, 8 and 9
			 // leakproof, 12 and 13 SET and RESET.
			 EXPECT_EQ(option_names(o), "strict,strict,volatility,volatility,security,security,"
										"security,security,leakproof,leakproof,cost,rows,set,set,as");
			 // CALLED ON NULL INPUT is strict with value 0, and RETURNS NULL ON NULL INPUT is
			 // strict with value 1.
			 EXPECT_EQ(intVal(nth<DefElem>(o, 0)->arg), 0);
			 EXPECT_EQ(intVal(nth<DefElem>(o, 1)->arg), 1);
			 // DEFINER is stored as 1 and INVOKER as 0. The word EXTERNAL leaves no trace, so
			 // elements 4 and 6 have the same name.
			 EXPECT_EQ(intVal(nth<DefElem>(o, 4)->arg), 1);
			 EXPECT_EQ(intVal(nth<DefElem>(o, 5)->arg), 0);
			 EXPECT_EQ(intVal(nth<DefElem>(o, 9)->arg), 0);
			 // 5.5 has to arrive as a Float node, so intVal must not be used on this element.
			 EXPECT_TRUE(IsA(nth<DefElem>(o, 11)->arg, Float));
			 auto *set = (SetVariableStmt *) nth<DefElem>(o, 12)->arg;
			 // The tag is asserted before the fields are read, because the cast above proves
			 // nothing. A failed ASSERT leaves just this callback, not the whole test.
			 ASSERT_TRUE(IsA(set, SetVariableStmt));
			 EXPECT_STREQ(set->name, "search_path");
			 EXPECT_EQ(list_length(set->arguments), 2);
			 // RESET inside a function definition is stored under the option name set as well;
			 // only the kind of the nested statement tells the two apart.
			 EXPECT_EQ(((SetVariableStmt *) nth<DefElem>(o, 13)->arg)->kind, VAR_RESET);
			 // The WITH list is kept apart from the other options, and the unquoted isStrict is
			 // folded to lower case.
			 EXPECT_EQ(option_names(s->with_options), "isstrict");
		 }},
		{"ALTER FUNCTION f(OUT a int, b int) STRICT COST 1 RESTRICT", T_AlterFunctionOptionsStmt,
		 [](Node *n) {
			 auto *s = (AlterFunctionOptionsStmt *) n;
			 EXPECT_EQ(dotted(s->function->name), "f");
			 // Of (OUT a int, b int) only b is counted: OUT parameters don't take part in
			 // identifying a function.
			 EXPECT_EQ(list_length(s->function->argument_types), 1);
			 // The trailing RESTRICT is accepted but adds no action.
			 EXPECT_EQ(option_names(s->actions), "strict,cost");
		 }},
		{"DO 'code' LANGUAGE plx", T_DoStmt,
		 [](Node *n) { EXPECT_EQ(option_names(((DoStmt *) n)->arguments), "as,language"); }},
		{"DO LANGUAGE 'plx' 'code'", T_DoStmt,
		 [](Node *n) { EXPECT_EQ(option_names(((DoStmt *) n)->arguments), "language,as"); }},
	});
}

// Covers the statements that share DefineObjectStmt, then the CREATE TYPE forms with nodes of
// their own and ALTER TYPE ADD VALUE. The table holds what can be compared as plain strings; the
// callbacks after it look at argument lists and option values.
TEST_F(StatementGrammarTest, DefinitionStatements)
{
	// In a row, names is the dotted object name and definition the comma-joined option names. An
	// empty definition, as for CREATE TYPE s.t, stands for a statement with no option list;
	// passedbyvalue shows that an option without a value is still listed.
	struct
	{
		const char *sql;
		SqlObjectType kind;
		const char *names;
		const char *definition;
	}			defines[] = {
		{"CREATE AGGREGATE s.agg (int, text) (sfunc = f, stype = int)", OBJECT_AGGREGATE, "s.agg",
		 "sfunc,stype"},
		{"CREATE OPERATOR === (leftarg = int, procedure = f, commutator = OPERATOR(s.===))",
		 OBJECT_OPERATOR, "===", "leftarg,procedure,commutator"},
		{"CREATE TYPE t (input = f, internallength = 4, alignment = double, default = 'x', "
		 "passedbyvalue)", OBJECT_TYPE, "t", "input,internallength,alignment,default,passedbyvalue"},
		{"CREATE TYPE s.t", OBJECT_TYPE, "s.t", ""},
		{"CREATE TEXT SEARCH PARSER p (start = f)", OBJECT_TSPARSER, "p", "start"},
		{"CREATE TEXT SEARCH DICTIONARY d (template = simple)", OBJECT_TSDICTIONARY, "d", "template"},
		{"CREATE TEXT SEARCH TEMPLATE tm (lexize = f)", OBJECT_TSTEMPLATE, "tm", "lexize"},
		{"CREATE TEXT SEARCH CONFIGURATION c (parser = p)", OBJECT_TSCONFIGURATION, "c", "parser"},
		{"CREATE COLLATION c (locale = 'x')", OBJECT_COLLATION, "c", "locale"},
		{"CREATE COLLATION c FROM s.d", OBJECT_COLLATION, "c", "from"},
	};

	for (const auto &d : defines)
	{
		// Adds the SQL of the current row to failure messages, which would otherwise all point at
		// the same lines of the loop.
		SCOPED_TRACE(d.sql);
		auto	   *s = parse_as<DefineObjectStmt>(d.sql, T_DefineObjectStmt);

		// A failure here returns from the whole test, so later rows and the checks after the loop
		// don't run.
		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->object_type, d.kind);
		// The rows use the current syntax only; the old aggregate form is checked separately
		// below.
		EXPECT_FALSE(s->old_style);
		EXPECT_EQ(dotted(s->names), d.names);
		EXPECT_EQ(option_names(s->definition), d.definition);
	}

	check_statements({
		{"CREATE AGGREGATE agg (int, text) (sfunc = f)", T_DefineObjectStmt,
		 [](Node *n) { EXPECT_EQ(list_length(((DefineObjectStmt *) n)->arguments), 2); }},
		{"CREATE AGGREGATE agg (*) (sfunc = f)", T_DefineObjectStmt,
		 [](Node *n) { EXPECT_EQ(((DefineObjectStmt *) n)->arguments, NIL); }},
		{"CREATE AGGREGATE agg (basetype = int, sfunc = f, initcond = '0')", T_DefineObjectStmt,
		 [](Node *n) {
			 auto *s = (DefineObjectStmt *) n;
			 // The old form has no argument list and names its input type with basetype inside the
			 // definition. Its arguments are NIL, just as for agg (*), so old_style is what
			 // separates the two.
			 EXPECT_TRUE(s->old_style);
			 EXPECT_EQ(s->arguments, NIL);
			 EXPECT_EQ(option_names(s->definition), "basetype,sfunc,initcond");
			 // A bare type name used as an option value is parsed as a TypeName node, not as a
			 // string.
			 EXPECT_TRUE(IsA(nth<DefElem>(s->definition, 0)->arg, TypeName));
			 EXPECT_STREQ(strVal(nth<DefElem>(s->definition, 2)->arg), "0");
		 }},
		{"CREATE COLLATION c FROM s.d", T_DefineObjectStmt, [](Node *n) {
			 EXPECT_EQ(dotted((List *) nth<DefElem>(((DefineObjectStmt *) n)->definition, 0)->arg),
					   "s.d");
		 }},
		{"CREATE TYPE s.t AS (a int, b text COLLATE c)", T_CreateCompositeTypeDefStmt,
		 [](Node *n) {
			 auto *s = (CreateCompositeTypeDefStmt *) n;
			 EXPECT_STREQ(s->type_relation->schemaname, "s");
			 EXPECT_STREQ(s->type_relation->relname, "t");
			 // The zero-based offset of the qualified name, right after the 12 characters of
			 // "CREATE TYPE ".
			 EXPECT_EQ(s->type_relation->location, 12);
			 EXPECT_EQ(list_length(s->column_definitions), 2);
		 }},
		{"CREATE TYPE t AS ()", T_CreateCompositeTypeDefStmt,
		 [](Node *n) { EXPECT_EQ(((CreateCompositeTypeDefStmt *) n)->column_definitions, NIL); }},
		{"CREATE TYPE t AS ENUM ('a', 'b')", T_CreateEnumTypeDefStmt, [](Node *n) {
			 EXPECT_EQ(dotted(((CreateEnumTypeDefStmt *) n)->type_name), "t");
			 // The helper for dotted names serves here to join the string list, so the labels 'a'
			 // and 'b' read as a.b.
			 EXPECT_EQ(dotted(((CreateEnumTypeDefStmt *) n)->labels), "a.b");
		 }},
		{"CREATE TYPE t AS ENUM ()", T_CreateEnumTypeDefStmt,
		 [](Node *n) { EXPECT_EQ(((CreateEnumTypeDefStmt *) n)->labels, NIL); }},
		{"CREATE TYPE t AS RANGE (subtype = int)", T_CreateRangeTypeDefStmt, [](Node *n) {
			 EXPECT_EQ(option_names(((CreateRangeTypeDefStmt *) n)->parameters), "subtype");
		 }},
		{"ALTER TYPE t ADD VALUE 'x'", T_AlterEnumValuesStmt, [](Node *n) {
			 auto *s = (AlterEnumValuesStmt *) n;
			 EXPECT_STREQ(s->new_value, "x");
			 // Without BEFORE or AFTER there is no neighbour, yet after_neighbour is true. Code
			 // reading this node must therefore test neighbour_value first and not rely on the
			 // flag alone.
			 EXPECT_EQ(s->neighbour_value, nullptr);
			 EXPECT_TRUE(s->after_neighbour);
			 EXPECT_FALSE(s->if_not_exists);
		 }},
		{"ALTER TYPE t ADD VALUE IF NOT EXISTS 'x' BEFORE 'y'", T_AlterEnumValuesStmt,
		 [](Node *n) {
			 auto *s = (AlterEnumValuesStmt *) n;
			 EXPECT_STREQ(s->neighbour_value, "y");
			 // BEFORE is the one form that clears the flag.
			 EXPECT_FALSE(s->after_neighbour);
			 EXPECT_TRUE(s->if_not_exists);
		 }},
		{"ALTER TYPE t ADD VALUE 'x' AFTER 'y'", T_AlterEnumValuesStmt, [](Node *n) {
			 EXPECT_STREQ(((AlterEnumValuesStmt *) n)->neighbour_value, "y");
			 EXPECT_TRUE(((AlterEnumValuesStmt *) n)->after_neighbour);
		 }},
	});
}

// Covers domains, casts, operator classes and families, languages and conversions, then runs a
// table over the ALTER DOMAIN actions.
TEST_F(StatementGrammarTest, DomainsCastsOperatorClassesLanguages)
{
	check_statements({
		{"CREATE DOMAIN s.d AS int COLLATE c DEFAULT 1 CONSTRAINT p CHECK (VALUE > 0) NOT NULL",
		 T_CreateDomainDefStmt, [](Node *n) {
			 auto *s = (CreateDomainDefStmt *) n;
			 EXPECT_EQ(dotted(s->domain_name), "s.d");
			 EXPECT_NE(s->base_type, nullptr);
			 // COLLATE is written among the constraints but is lifted out into its own field. That
			 // leaves three list entries: the default, the check named p and NOT NULL, in written
			 // order.
			 ASSERT_NE(s->collation_clause, nullptr);
			 ASSERT_EQ(list_length(s->constraints), 3);
			 EXPECT_EQ(nth<Constraint>(s->constraints, 0)->contype, CONSTR_DEFAULT);
			 EXPECT_STREQ(nth<Constraint>(s->constraints, 1)->conname, "p");
			 EXPECT_EQ(nth<Constraint>(s->constraints, 2)->contype, CONSTR_NOTNULL);
		 }},
		{"CREATE DOMAIN d text", T_CreateDomainDefStmt,
		 [](Node *n) { EXPECT_EQ(((CreateDomainDefStmt *) n)->constraints, NIL); }},
		{"CREATE CAST (int AS text) WITH FUNCTION f(int) AS IMPLICIT", T_CreateCastDefStmt,
		 [](Node *n) {
			 auto *s = (CreateCastDefStmt *) n;
			 ASSERT_NE(s->function, nullptr);
			 EXPECT_EQ(dotted(s->function->name), "f");
			 EXPECT_EQ(s->context, COERCION_IMPLICIT);
			 EXPECT_FALSE(s->in_out);
		 }},
		{"CREATE CAST (a AS b) WITHOUT FUNCTION", T_CreateCastDefStmt, [](Node *n) {
			 EXPECT_EQ(((CreateCastDefStmt *) n)->function, nullptr);
			 // A cast with no AS clause at the end is explicit only.
			 EXPECT_EQ(((CreateCastDefStmt *) n)->context, COERCION_EXPLICIT);
		 }},
		{"CREATE CAST (a AS b) WITH INOUT AS ASSIGNMENT", T_CreateCastDefStmt, [](Node *n) {
			 // WITH INOUT is carried by this flag, which is what distinguishes it from WITHOUT
			 // FUNCTION.
			 EXPECT_TRUE(((CreateCastDefStmt *) n)->in_out);
			 EXPECT_EQ(((CreateCastDefStmt *) n)->context, COERCION_ASSIGNMENT);
		 }},
		{"CREATE OPERATOR CLASS s.oc DEFAULT FOR TYPE int USING btree FAMILY f AS "
		 "OPERATOR 1 <, OPERATOR 2 < (int, int) FOR ORDER BY s.fam, OPERATOR 3 > FOR SEARCH, "
		 "OPERATOR 4 - (NONE, int), FUNCTION 1 cmp(int, int), FUNCTION 2 (int, int) s.f(int), "
		 "STORAGE text", T_CreateOperatorClassStmt, [](Node *n) {
			 auto *s = (CreateOperatorClassStmt *) n;
			 EXPECT_EQ(dotted(s->class_name), "s.oc");
			 EXPECT_TRUE(s->is_default);
			 EXPECT_NE(s->data_type, nullptr);
			 EXPECT_STREQ(s->access_method, "btree");
			 EXPECT_EQ(dotted(s->family_name), "f");
			 // Four operators, two functions and one storage type share a single list in written
			 // order, so the indexes below follow the SQL. The count is asserted first because
			 // those elements are dereferenced.
			 ASSERT_EQ(list_length(s->items), 7);
			 auto *op1 = nth<OperatorClassMember>(s->items, 0);
			 EXPECT_EQ(op1->kind, OPCLASS_ITEM_OPERATOR);
			 EXPECT_EQ(op1->number, 1);
			 EXPECT_EQ(dotted(op1->name), "<");
			 // An operator given without operand types has NIL arguments.
			 EXPECT_EQ(op1->arguments, NIL);
			 auto *op2 = nth<OperatorClassMember>(s->items, 1);
			 EXPECT_EQ(list_length(op2->arguments), 2);
			 EXPECT_EQ(dotted(op2->ordering_family), "s.fam");
			 // FOR SEARCH leaves no mark; only FOR ORDER BY fills in the ordering family.
			 EXPECT_EQ(nth<OperatorClassMember>(s->items, 2)->ordering_family, NIL);
			 auto *op4 = nth<OperatorClassMember>(s->items, 3);
			 // NONE keeps its place as a null element, so (NONE, int) still has two entries and
			 // the int stays on the right-hand side. Code walking this list must expect the null.
			 EXPECT_EQ(nth<Node>(op4->arguments, 0), nullptr);
			 EXPECT_NE(nth<Node>(op4->arguments, 1), nullptr);
			 auto *f1 = nth<OperatorClassMember>(s->items, 4);
			 EXPECT_EQ(f1->kind, OPCLASS_ITEM_FUNCTION);
			 EXPECT_EQ(dotted(f1->name), "cmp");
			 EXPECT_EQ(list_length(f1->arguments), 2);
			 auto *f2 = nth<OperatorClassMember>(s->items, 5);
			 EXPECT_EQ(dotted(f2->name), "s.f");
			 // In FUNCTION 2 (int, int) s.f(int), the types before the name are the class
			 // arguments and those after it belong to the function, giving counts of 2 and 1.
			 EXPECT_EQ(list_length(f2->class_arguments), 2);
			 EXPECT_EQ(list_length(f2->arguments), 1);
			 auto *st = nth<OperatorClassMember>(s->items, 6);
			 EXPECT_EQ(st->kind, OPCLASS_ITEM_STORAGETYPE);
			 EXPECT_NE(st->storage_type, nullptr);
		 }},
		{"CREATE OPERATOR CLASS oc FOR TYPE int USING hash AS OPERATOR 1 = RECHECK",
		 T_CreateOperatorClassStmt, [](Node *n) {
			 EXPECT_FALSE(((CreateOperatorClassStmt *) n)->is_default);
			 EXPECT_EQ(((CreateOperatorClassStmt *) n)->family_name, NIL);
		 }},
		{"CREATE OPERATOR FAMILY s.f USING gist", T_CreateOperatorFamilyStmt, [](Node *n) {
			 EXPECT_EQ(dotted(((CreateOperatorFamilyStmt *) n)->family_name), "s.f");
			 EXPECT_STREQ(((CreateOperatorFamilyStmt *) n)->access_method, "gist");
		 }},
		{"ALTER OPERATOR FAMILY f USING btree ADD OPERATOR 1 < (int, int), FUNCTION 1 c(int, int)",
		 T_AlterOperatorFamilyStmt, [](Node *n) {
			 EXPECT_FALSE(((AlterOperatorFamilyStmt *) n)->is_drop);
			 EXPECT_EQ(list_length(((AlterOperatorFamilyStmt *) n)->items), 2);
		 }},
		{"ALTER OPERATOR FAMILY f USING btree DROP OPERATOR 1 (int, int), FUNCTION 2 (int, int)",
		 T_AlterOperatorFamilyStmt, [](Node *n) {
			 auto *s = (AlterOperatorFamilyStmt *) n;
			 EXPECT_TRUE(s->is_drop);
			 // When dropping, a member is given by kind, number and types alone, with no operator
			 // or function name in the SQL.
			 EXPECT_EQ(nth<OperatorClassMember>(s->items, 0)->kind, OPCLASS_ITEM_OPERATOR);
			 EXPECT_EQ(nth<OperatorClassMember>(s->items, 1)->kind, OPCLASS_ITEM_FUNCTION);
			 EXPECT_EQ(nth<OperatorClassMember>(s->items, 1)->number, 2);
			 EXPECT_EQ(list_length(nth<OperatorClassMember>(s->items, 1)->arguments), 2);
		 }},
		{"CREATE TRUSTED LANGUAGE x", T_CreateLanguageDefStmt, [](Node *n) {
			 auto *s = (CreateLanguageDefStmt *) n;
			 EXPECT_STREQ(s->language_name, "x");
			 // Without a HANDLER clause the word TRUSTED is accepted but not recorded; the next
			 // statement has a handler and does set the flag.
			 EXPECT_FALSE(s->trusted);
			 EXPECT_EQ(s->handler, NIL);
		 }},
		{"CREATE OR REPLACE TRUSTED PROCEDURAL LANGUAGE x HANDLER s.h INLINE i VALIDATOR v",
		 T_CreateLanguageDefStmt, [](Node *n) {
			 auto *s = (CreateLanguageDefStmt *) n;
			 EXPECT_TRUE(s->replace);
			 EXPECT_TRUE(s->trusted);
			 EXPECT_EQ(dotted(s->handler), "s.h");
			 EXPECT_EQ(dotted(s->inline_handler), "i");
			 EXPECT_EQ(dotted(s->validator), "v");
		 }},
		{"CREATE LANGUAGE 'x' HANDLER h NO VALIDATOR", T_CreateLanguageDefStmt, [](Node *n) {
			 // A language name may be written as a quoted string and gives the same field as an
			 // identifier.
			 EXPECT_STREQ(((CreateLanguageDefStmt *) n)->language_name, "x");
			 // NO VALIDATOR yields NIL, the same as leaving the clause out.
			 EXPECT_EQ(((CreateLanguageDefStmt *) n)->validator, NIL);
		 }},
		{"CREATE DEFAULT CONVERSION s.c FOR 'LATIN1' TO 'UTF8' FROM f", T_CreateConversionDefStmt,
		 [](Node *n) {
			 auto *s = (CreateConversionDefStmt *) n;
			 EXPECT_EQ(dotted(s->new_conversion_name), "s.c");
			 EXPECT_STREQ(s->source_encoding, "LATIN1");
			 EXPECT_STREQ(s->target_encoding, "UTF8");
			 EXPECT_EQ(dotted(s->function_name), "f");
			 EXPECT_TRUE(s->is_default);
		 }},
	});

	// A row holds the text after the domain name, the action code, the expected name and whether a
	// definition is attached. SET DEFAULT and DROP DEFAULT share the code T, so has_definition is
	// the only difference between them. ADD CONSTRAINT expects a null name, with the constraint
	// itself in the definition.
	struct
	{
		const char *action;
		char		code;
		const char *name;
		bool		has_definition;
	}			domains[] = {
		{"SET DEFAULT 1", 'T', nullptr, true}, {"DROP DEFAULT", 'T', nullptr, false},
		{"DROP NOT NULL", 'N', nullptr, false}, {"SET NOT NULL", 'O', nullptr, false},
		{"ADD CONSTRAINT c CHECK (VALUE > 0)", 'C', nullptr, true},
		{"DROP CONSTRAINT c CASCADE", 'X', "c", false},
		{"DROP CONSTRAINT IF EXISTS c", 'X', "c", false},
		{"VALIDATE CONSTRAINT c", 'V', "c", false},
	};

	for (const auto &d : domains)
	{
		std::string sql = std::string("ALTER DOMAIN s.d ") + d.action;

		SCOPED_TRACE(sql);
		auto	   *s = parse_as<AlterDomainActionStmt>(sql, T_AlterDomainActionStmt);

		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->action, d.code);
		EXPECT_EQ(dotted(s->domain_name), "s.d");
		// Both sides go through the same helper because the name is null in half of the rows,
		// where a direct string comparison would not do.
		EXPECT_EQ(text_or_null(s->name), text_or_null(d.name));
		EXPECT_EQ(s->definition != nullptr, d.has_definition);
		// The expected value is worked out from the SQL text, so a new row needs no extra field.
		// Actions without CASCADE, even SET DEFAULT, expect DROP_RESTRICT.
		EXPECT_EQ(s->drop_behaviour, strstr(d.action, "CASCADE") ? DROP_CASCADE : DROP_RESTRICT);
		EXPECT_EQ(s->if_exists, strstr(d.action, "IF EXISTS") != nullptr);
	}
}

// Covers text search changes, triggers, event triggers and rules, then the four states of an event
// trigger.
TEST_F(StatementGrammarTest, TextSearchTriggersRules)
{
	check_statements({
		{"ALTER TEXT SEARCH DICTIONARY d (a = 1, b)", T_AlterTextSearchDictionaryStmt,
		 [](Node *n) {
			 EXPECT_EQ(dotted(((AlterTextSearchDictionaryStmt *) n)->dictionary_name), "d");
			 EXPECT_EQ(option_names(((AlterTextSearchDictionaryStmt *) n)->options), "a,b");
		 }},
		{"ALTER TEXT SEARCH CONFIGURATION c ADD MAPPING FOR a, b WITH d1, s.d2",
		 T_AlterTextSearchConfigurationStmt, [](Node *n) {
			 auto *s = (AlterTextSearchConfigurationStmt *) n;
			 EXPECT_EQ(dotted(s->token_types), "a.b");
			 EXPECT_EQ(list_length(s->dictionaries), 2);
			 // A dictionary name may be qualified, so the list holds name lists: d1 and s.d2 make
			 // two elements, not three.
			 EXPECT_EQ(dotted(nth<List>(s->dictionaries, 1)), "s.d2");
			 // ADD MAPPING sets neither flag, ALTER MAPPING FOR sets override, and the REPLACE
			 // forms set replace.
			 EXPECT_FALSE(s->override);
			 EXPECT_FALSE(s->replace);
		 }},
		{"ALTER TEXT SEARCH CONFIGURATION c ALTER MAPPING FOR a WITH d",
		 T_AlterTextSearchConfigurationStmt,
		 [](Node *n) { EXPECT_TRUE(((AlterTextSearchConfigurationStmt *) n)->override); }},
		{"ALTER TEXT SEARCH CONFIGURATION c ALTER MAPPING REPLACE d1 WITH d2",
		 T_AlterTextSearchConfigurationStmt, [](Node *n) {
			 auto *s = (AlterTextSearchConfigurationStmt *) n;
			 EXPECT_TRUE(s->replace);
			 // With no FOR clause there are no token types to restrict the replacement. The
			 // dictionary list then holds exactly the old name followed by the new one, so its
			 // order matters.
			 EXPECT_EQ(s->token_types, NIL);
			 EXPECT_EQ(dotted(nth<List>(s->dictionaries, 0)), "d1");
			 EXPECT_EQ(dotted(nth<List>(s->dictionaries, 1)), "d2");
		 }},
		{"ALTER TEXT SEARCH CONFIGURATION c ALTER MAPPING FOR a REPLACE d1 WITH d2",
		 T_AlterTextSearchConfigurationStmt, [](Node *n) {
			 EXPECT_TRUE(((AlterTextSearchConfigurationStmt *) n)->replace);
			 EXPECT_EQ(dotted(((AlterTextSearchConfigurationStmt *) n)->token_types), "a");
		 }},
		{"ALTER TEXT SEARCH CONFIGURATION c DROP MAPPING FOR a", T_AlterTextSearchConfigurationStmt,
		 [](Node *n) { EXPECT_FALSE(((AlterTextSearchConfigurationStmt *) n)->if_exists); }},
		{"ALTER TEXT SEARCH CONFIGURATION c DROP MAPPING IF EXISTS FOR a",
		 T_AlterTextSearchConfigurationStmt,
		 [](Node *n) { EXPECT_TRUE(((AlterTextSearchConfigurationStmt *) n)->if_exists); }},
		{"CREATE TRIGGER tr BEFORE INSERT OR UPDATE OF a, b ON s.t FOR EACH ROW WHEN (x > 0) "
		 "EXECUTE PROCEDURE f(1, 1.5, 'x', name, select)", T_CreateTriggerDefStmt, [](Node *n) {
			 auto *s = (CreateTriggerDefStmt *) n;
			 EXPECT_STREQ(s->trigger_name, "tr");
			 EXPECT_STREQ(s->relation->schemaname, "s");
			 EXPECT_EQ(s->timing, 2);
			 // Events are a bit mask: 16 for UPDATE, as the constraint trigger below shows on its
			 // own, plus 4 for INSERT. DELETE is 8 and TRUNCATE 32 in the statements that follow.
			 EXPECT_EQ(s->events, 20);
			 EXPECT_EQ(dotted(s->update_columns), "a.b");
			 EXPECT_TRUE(s->for_each_row);
			 EXPECT_NE(s->when_clause, nullptr);
			 // Trigger arguments all become strings, whether written as numbers, quoted text or
			 // words, and even the keyword select is accepted. The dot inside 1.5 comes from the
			 // number, so this is five arguments.
			 EXPECT_EQ(dotted(s->arguments), "1.1.5.x.name.select");
			 EXPECT_FALSE(s->is_constraint);
			 EXPECT_EQ(s->referenced_relation, nullptr);
		 }},
		{"CREATE TRIGGER tr INSTEAD OF DELETE ON v EXECUTE PROCEDURE f()", T_CreateTriggerDefStmt,
		 [](Node *n) {
			 auto *s = (CreateTriggerDefStmt *) n;
			 EXPECT_EQ(s->timing, 64);
			 EXPECT_EQ(s->events, 8);
			 // Leaving out the FOR clause means a statement-level trigger.
			 EXPECT_FALSE(s->for_each_row);
			 EXPECT_EQ(s->arguments, NIL);
		 }},
		{"CREATE TRIGGER tr AFTER TRUNCATE ON t FOR STATEMENT EXECUTE PROCEDURE f()",
		 T_CreateTriggerDefStmt, [](Node *n) {
			 // AFTER has no bit of its own and is stored as 0, while BEFORE is 2 and INSTEAD OF is
			 // 64.
			 EXPECT_EQ(((CreateTriggerDefStmt *) n)->timing, 0);
			 EXPECT_EQ(((CreateTriggerDefStmt *) n)->events, 32);
			 EXPECT_FALSE(((CreateTriggerDefStmt *) n)->for_each_row);
		 }},
		{"CREATE CONSTRAINT TRIGGER tr AFTER UPDATE ON t FROM s.r DEFERRABLE INITIALLY DEFERRED "
		 "FOR EACH ROW EXECUTE PROCEDURE f('a')", T_CreateTriggerDefStmt, [](Node *n) {
			 auto *s = (CreateTriggerDefStmt *) n;
			 EXPECT_TRUE(s->is_constraint);
			 EXPECT_TRUE(s->deferrable);
			 EXPECT_TRUE(s->initially_deferred);
			 EXPECT_TRUE(s->for_each_row);
			 EXPECT_EQ(s->timing, 0);
			 EXPECT_EQ(s->events, 16);
			 // The table after FROM is asserted first because the next check reads through the
			 // pointer.
			 ASSERT_NE(s->referenced_relation, nullptr);
			 EXPECT_STREQ(s->referenced_relation->relname, "r");
		 }},
		{"CREATE EVENT TRIGGER et ON ddl_command_start EXECUTE PROCEDURE f()",
		 T_CreateEventTriggerDefStmt, [](Node *n) {
			 EXPECT_STREQ(((CreateEventTriggerDefStmt *) n)->event_name, "ddl_command_start");
			 EXPECT_EQ(((CreateEventTriggerDefStmt *) n)->when_clause, NIL);
			 EXPECT_EQ(dotted(((CreateEventTriggerDefStmt *) n)->function_name), "f");
		 }},
		{"CREATE EVENT TRIGGER et ON ddl_command_end WHEN tag IN ('CREATE TABLE', 'DROP TABLE') "
		 "AND x IN ('y') EXECUTE PROCEDURE s.f()", T_CreateEventTriggerDefStmt, [](Node *n) {
			 List	   *f = ((CreateEventTriggerDefStmt *) n)->when_clause;
			 EXPECT_EQ(option_names(f), "tag,x");
			 // A filter variable becomes a DefElem whose value is the list of strings, here the
			 // two tags.
			 EXPECT_EQ(list_length((List *) nth<DefElem>(f, 0)->arg), 2);
		 }},
		{"CREATE RULE r AS ON INSERT TO t DO (NOTIFY a; ; NOTIFY b)", T_RuleStmt, [](Node *n) {
			 auto *s = (RuleStmt *) n;
			 EXPECT_EQ(s->event, CMD_INSERT);
			 EXPECT_FALSE(s->instead);
			 EXPECT_FALSE(s->replace);
			 // The empty statement between the two semicolons is dropped, so two actions remain
			 // and index 1 is NOTIFY b.
			 ASSERT_EQ(list_length(s->actions), 2);
			 EXPECT_TRUE(IsA(nth<Node>(s->actions, 1), NotifyChannelStmt));
		 }},
		{"CREATE OR REPLACE RULE r AS ON SELECT TO t WHERE x DO INSTEAD SELECT 1", T_RuleStmt,
		 [](Node *n) {
			 auto *s = (RuleStmt *) n;
			 EXPECT_EQ(s->event, CMD_SELECT);
			 EXPECT_TRUE(s->instead);
			 EXPECT_TRUE(s->replace);
			 EXPECT_NE(s->where_clause, nullptr);
			 // A single action without parentheses is still wrapped in a list.
			 EXPECT_EQ(list_length(s->actions), 1);
		 }},
		{"CREATE RULE r AS ON UPDATE TO t DO ALSO NOTHING", T_RuleStmt, [](Node *n) {
			 EXPECT_EQ(((RuleStmt *) n)->event, CMD_UPDATE);
			 // NOTHING gives an empty action list, not a list holding a null.
			 EXPECT_EQ(((RuleStmt *) n)->actions, NIL);
		 }},
		{"CREATE RULE r AS ON DELETE TO t DO INSTEAD (DELETE FROM u; UPDATE u SET a = 1; "
		 "INSERT INTO u DEFAULT VALUES; (SELECT 1))", T_RuleStmt, [](Node *n) {
			 EXPECT_EQ(((RuleStmt *) n)->event, CMD_DELETE);
			 // The fourth action is a SELECT in parentheses of its own, which must count as one
			 // action like the others.
			 EXPECT_EQ(list_length(((RuleStmt *) n)->actions), 4);
		 }},
		{"CREATE RULE r AS ON INSERT TO t DO (SELECT 1)", T_RuleStmt,
		 [](Node *n) { EXPECT_EQ(list_length(((RuleStmt *) n)->actions), 1); }},
	});

	// Plain ENABLE is stored as O; the REPLICA and ALWAYS variants have codes of their own.
	const struct
	{
		const char *mode;
		char		code;
	}			modes[] = {{"ENABLE", 'O'}, {"ENABLE REPLICA", 'R'}, {"ENABLE ALWAYS", 'A'},
						   {"DISABLE", 'D'}};

	for (const auto &m : modes)
	{
		std::string sql = std::string("ALTER EVENT TRIGGER et ") + m.mode;

		SCOPED_TRACE(sql);
		Node	   *n = parse_one(sql.c_str());

		// The null test has to come first, since IsA reads the tag through the pointer.
		ASSERT_TRUE(n != nullptr && IsA(n, AlterEventTriggerStateStmt));
		EXPECT_EQ(((AlterEventTriggerStateStmt *) n)->enabled, m.code);
		EXPECT_STREQ(((AlterEventTriggerStateStmt *) n)->trigger_name, "et");
	}
}

// Covers statements the parser refuses, then a hint and a notice that the table has no column for.
TEST_F(StatementGrammarTest, RoutineErrors)
{
	// A row holds the SQL, the message, the error code and the cursor position. Positions count
	// from 1, unlike node locations: in DROP OPERATOR < (int4) the closing parenthesis is the 22nd
	// character. A position of 0 means the report carries none.
	check_errors({
		{"CREATE FUNCTION f(a int, OUT b int) RETURNS TABLE (c int) AS 'x'",
		 "OUT and INOUT arguments aren't allowed in TABLE functions", ERRCODE_SYNTAX_ERROR, 0},
		{"CREATE OPERATOR CLASS c FOR TYPE int USING btree AS OPERATOR 1 < (int4)",
		 "missing argument", ERRCODE_SYNTAX_ERROR, 71},
		{"DROP OPERATOR < (int4)", "missing argument", ERRCODE_SYNTAX_ERROR, 22},
		{"CREATE TRIGGER t BEFORE INSERT OR INSERT ON x EXECUTE PROCEDURE f()",
		 "duplicate trigger events specified at or near \"INSERT\"", ERRCODE_SYNTAX_ERROR, 35},
		{"CREATE CONSTRAINT TRIGGER t AFTER INSERT ON x NOT VALID FOR EACH ROW "
		 "EXECUTE PROCEDURE f()", "TRIGGER constraints cannot be marked NOT VALID",
		 ERRCODE_FEATURE_NOT_SUPPORTED, 47},
		{"CREATE ASSERTION a CHECK (1 > 0)", "CREATE ASSERTION is not yet implemented",
		 ERRCODE_FEATURE_NOT_SUPPORTED, 0},
		{"CREATE ASSERTION a CHECK (1 > 0) NOT VALID",
		 "ASSERTION constraints cannot be marked NOT VALID", ERRCODE_FEATURE_NOT_SUPPORTED, 34},
		{"DROP ASSERTION a", "DROP ASSERTION is not yet implemented",
		 ERRCODE_FEATURE_NOT_SUPPORTED, 0},
	});

	/* The missing-argument report carries its hint. */
	CaughtError e = parse_error("DROP OPERATOR < (int4)");
	// The same statement is parsed again here because the rows above compare no hint.
	EXPECT_EQ(e.hint, "Use NONE to denote the missing argument of a unary operator.");

	/* RECHECK is only noted; the operator class is built as without it. */
	List	   *parsed = NIL;
	// The statement must succeed, so the notices are collected together with the parsed list
	// instead of going through the error helper.
	std::vector<std::string> notices = parse_notices(
		"CREATE OPERATOR CLASS c FOR TYPE int USING gist AS OPERATOR 1 && RECHECK", &parsed);
	// The count is asserted before the element is read; it also shows that the notice is given
	// just once.
	ASSERT_EQ(notices.size(), 1u);
	EXPECT_EQ(notices[0], "RECHECK is no longer required");
	ASSERT_EQ(list_length(parsed), 1);
	// The operator is still the single member of the class, so RECHECK neither adds an item nor
	// removes one.
	EXPECT_EQ(list_length(((CreateOperatorClassStmt *) list_nth(parsed, 0))->items), 1);
}
