/*
 * gram_helpers.cpp
 *	  The node-building routines the grammar's actions share: constants,
 *	  casts, column references, set operations, XML expressions, the checks
 *	  of dotted names and accessor lists, clause attachment, negation of
 *	  literals, table-function parameters and constraint attributes.
 *
 * Everything here is syntactic: no catalog or session state is read.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/gramparse.h"
#include "parser/parser.h"

/* Constants */

static A_Const *
make_a_const(NodeTag value_tag, int location)
{
	// Sets the tag and position alone; the caller fills the union member that matches the tag, and
	// T_Null has none to fill.
	A_Const    *n = makeNode(A_Const);

	n->val.type = value_tag;
	n->location = location;
	return n;
}

Node *
build_type_cast(Node *arg, TypeName *type_name, int location)
{
	TypeCast   *n = makeNode(TypeCast);

	n->arg = arg;
	n->typeName = type_name;
	n->location = location;
	return (Node *) n;
}

Node *
build_string_constant(char *str, int location)
{
	// The constant keeps the pointer it is given, so str must live as long as the parse tree. The
	// numeric and bit string builders below do the same.
	A_Const    *n = make_a_const(T_String, location);

	n->val.val.str = str;
	return (Node *) n;
}

Node *
build_cast_string_constant(char *str, int location, TypeName *type_name)
{
	// The literal carries the position, while the cast around it gets -1, meaning that it has no
	// position of its own.
	return build_type_cast(build_string_constant(str, location), type_name, -1);
}

Node *
build_integer_constant(int32 ival, int location)
{
	A_Const    *n = make_a_const(T_Integer, location);

	n->val.val.ival = ival;
	return (Node *) n;
}

Node *
build_numeric_constant(char *str, int location)
{
	// The number stays text under T_Float, so no digits are lost here and negate_numeric_text can
	// change the sign by editing the string.
	A_Const    *n = make_a_const(T_Float, location);

	n->val.val.str = str;
	return (Node *) n;
}

Node *
build_bit_string_constant(char *str, int location)
{
	A_Const    *n = make_a_const(T_BitString, location);

	n->val.val.str = str;
	return (Node *) n;
}

Node *
build_null_constant(int location)
{
	return (Node *) make_a_const(T_Null, location);
}

Node *
build_constant_from_value(Value *value, int location)
{
	switch (nodeTag(value))
	{
		case T_Integer:
			return build_integer_constant(intVal(value), location);
		case T_Float:
			return build_numeric_constant(strVal(value), location);
		// Whatever is neither integer nor float comes out tagged T_String, a T_BitString value
		// included, so the tag survives for the two cases above but not here.
		default:
			return build_string_constant(strVal(value), location);
	}
}

Node *
build_boolean_constant(bool state, int location)
{
	// A boolean is spelled as a cast string, 't'::bool or 'f'::bool. The type name is qualified,
	// so a user's own type called bool cannot be picked up instead.
	return build_cast_string_constant((char *) (state ? "t" : "f"), location,
									  SystemTypeName("bool"));
}

/* Built-in names, qualified with the system schema. */

List *
SystemFuncName(const char *name)
{
	return list_pair(makeString((char *) "vq_catalog"), makeString((char *) name));
}

TypeName *
SystemTypeName(const char *name)
{
	// A type name list has the same two-word shape as a function name, so the helper is shared.
	// build_now_cast and table_function_result_type modify the node they get from here, so each
	// call must build a new one.
	return makeTypeNameFromNameList(SystemFuncName(name));
}

/* Names and accessors */

Node *
build_column_reference(char *colname, List *indirection, int location, core_yyscan_t yyscanner)
{
	// Splits the accessors at the first subscript: a.b[1].c gives a ColumnRef with fields (a, b)
	// under an A_Indirection holding [1] and c, whereas a.b.c gives a single ColumnRef with three
	// fields.
	ColumnRef  *c = makeNode(ColumnRef);
	// Counts the accessors passed before the first subscript. colname is not among them, so for
	// a.b[1] the count is 1 when the loop reaches [1].
	int			nfields = 0;
	ListElement *l;

	c->location = location;
	foreach(l, indirection)
	{
		Node	   *accessor = (Node *) lfirst(l);

		if (IsA(accessor, A_Indices))
		{
			/* From the first subscript on, the rest is an indirection. */
			A_Indirection *i = makeNode(A_Indirection);

			// list_truncate cuts the list it is given, so it gets a copy; cutting indirection
			// itself would lose the tail that is taken from it just below.
			c->fields = lcons(makeString(colname), list_truncate(list_copy(indirection), nfields));
			i->arg = (Node *) c;
			// The loop stops at the subscript without looking further, so verify_accessors has to
			// do the star check for the remaining accessors.
			i->indirection = verify_accessors(list_copy_tail(indirection, nfields), yyscanner);
			return (Node *) i;
		}
		if (IsA(accessor, A_Star))
		{
			/* a star can only come last */
			if (lnext(l) != nullptr)
				scanner_yyerror("improper use of \"*\"", yyscanner);
		}
		nfields++;
	}
	c->fields = lcons(makeString(colname), indirection);
	return (Node *) c;
}

void
verify_qualified_name(List *names, core_yyscan_t yyscanner)
{
	ListElement *l;

	// Accessor lists may hold stars and subscripts as well as words, and this loop refuses them
	// where a plain dotted name is required. It has to run before split_qualified_name, which
	// applies strVal to the elements without looking at their tags. An empty list passes.
	foreach(l, names)
	{
		if (!IsA(lfirst(l), String))
			scanner_yyerror("syntax error", yyscanner);
	}
}

List *
verify_routine_name(List *names, core_yyscan_t yyscanner)
{
	verify_qualified_name(names, yyscanner);
	// The same list comes back, so a caller can check and assign in one expression.
	return names;
}

List *
verify_accessors(List *indirection, core_yyscan_t yyscanner)
{
	ListElement *l;

	foreach(l, indirection)
	{
		// A star must be the last accessor: f.* passes and f.*.x is an error. NIL passes too, and
		// the list is returned unchanged.
		if (IsA(lfirst(l), A_Star) && lnext(l) != nullptr)
			scanner_yyerror("improper use of \"*\"", yyscanner);
	}
	return indirection;
}

Node *
build_indirection(Node *expr, List *indirection, core_yyscan_t yyscanner)
{
	// Without accessors the expression is returned unwrapped, so an A_Indirection made here has at
	// least one accessor.
	if (indirection == NIL)
		return expr;

	A_Indirection *n = makeNode(A_Indirection);

	n->arg = expr;
	n->indirection = verify_accessors(indirection, yyscanner);
	return (Node *) n;
}

/*
 * Fills the catalog, schema and relation of r from a dotted name of one to
 * three words.
 */
static void
split_qualified_name(RangeVar *r, List *names, int location, core_yyscan_t yyscanner)
{
	// Words are assigned from the right: a is a relation, a.b a schema and relation, a.b.c a
	// database, schema and relation. Fields without a word keep what r held before, so callers
	// pass a newly made RangeVar.
	switch (list_length(names))
	{
		case 1:
			r->relname = strVal(linitial(names));
			break;
		case 2:
			r->schemaname = strVal(linitial(names));
			r->relname = strVal(lsecond(names));
			break;
		case 3:
			r->dbname = strVal(linitial(names));
			r->schemaname = strVal(lsecond(names));
			r->relname = strVal(list_nth(names, 2));
			break;
		default:
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("improper qualified name (too many dotted names): %s",
							NameListToString(names)),
					 scanner_errposition(location, yyscanner)));
	}
}

RangeVar *
makeRangeVarFromAnyName(List *names, int location, core_yyscan_t yyscanner)
{
	RangeVar   *r = makeNode(RangeVar);

	// The names must already be String nodes, as nothing checks them here. build_relation_name
	// gets raw accessors instead and verifies them first.
	split_qualified_name(r, names, location, yyscanner);
	// This is a default; make_create_table and make_view overwrite it with the persistence of
	// their own statement.
	r->relpersistence = 'p';
	r->location = location;
	return r;
}

RangeVar *
build_relation_name(char *first, List *accessors, int location, core_yyscan_t yyscanner)
{
	RangeVar   *r = makeRangeVar(nullptr, nullptr, location);

	// Must come before the split: t.* or t[1] is refused here, before strVal is applied to a node
	// that is not a String.
	verify_qualified_name(accessors, yyscanner);
	split_qualified_name(r, lcons(makeString(first), accessors), location, yyscanner);
	return r;
}

/* Queries */

Node *
build_set_operation(SetOperation op, bool all, Node *larg, Node *rarg)
{
	SelectStmt *n = makeNode(SelectStmt);

	n->op = op;
	n->all = all;
	// The casts are unchecked, so both arms must be SelectStmt nodes. An arm may itself be a set
	// operation, which is how longer chains nest. Clauses that insertSelectOptions later puts on
	// this node apply to the combined result, not to an arm.
	n->larg = (SelectStmt *) larg;
	n->rarg = (SelectStmt *) rarg;
	return (Node *) n;
}

[[noreturn]] static void
multiple_clause_error(const char *message, Node *clause, core_yyscan_t yyscanner)
{
	// Callers pass the clause being added, not the one already in the statement, so the error
	// points at the second of the two.
	ereport(ERROR,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg("%s", message),
			 scanner_errposition(exprLocation(clause), yyscanner)));
	abort();					/* not reached */
}

// Adds outer clauses to a SELECT that may already have its own, changing stmt in place. A null or
// NIL argument leaves the matching field alone. In (SELECT ... LIMIT 1) LIMIT 2 the inner limit is
// already set when the outer one arrives, so the statement is refused rather than one limit
// silently replacing the other.
void
insertSelectOptions(SelectStmt *stmt, List *sort_clause, List *locking_clause,
					Node *limit_offset, Node *limit_count, WithClause *with_clause,
					core_yyscan_t yyscanner)
{
	if (sort_clause)
	{
		if (stmt->sortClause)
			multiple_clause_error("multiple ORDER BY clauses not allowed",
								  (Node *) sort_clause, yyscanner);
		stmt->sortClause = sort_clause;
	}
	/* locking clauses accumulate */
	stmt->lockingClause = list_concat(stmt->lockingClause, locking_clause);
	// OFFSET and LIMIT are tested separately, so a statement that has just one of them can still
	// be given the other.
	if (limit_offset)
	{
		if (stmt->limitOffset)
			multiple_clause_error("multiple OFFSET clauses not allowed", limit_offset, yyscanner);
		stmt->limitOffset = limit_offset;
	}
	if (limit_count)
	{
		if (stmt->limitCount)
			multiple_clause_error("multiple LIMIT clauses not allowed", limit_count, yyscanner);
		stmt->limitCount = limit_count;
	}
	// Two WITH lists are not merged; storing the outer one over the inner one would lose the names
	// the query refers to.
	if (with_clause)
	{
		if (stmt->withClause)
			multiple_clause_error("multiple WITH clauses not allowed", (Node *) with_clause,
								  yyscanner);
		stmt->withClause = with_clause;
	}
}

Node *
build_with_clause(List *ctes, bool recursive, int location)
{
	WithClause *n = makeNode(WithClause);

	n->ctes = ctes;
	n->recursive = recursive;
	n->location = location;
	return (Node *) n;
}

void
warn_global_temporary(int location, core_yyscan_t yyscanner)
{
	// WARNING, unlike ERROR, returns to the caller, so the statement is still accepted.
	ereport(WARNING,
			(errmsg("GLOBAL is deprecated in temporary table creation"),
			 scanner_errposition(location, yyscanner)));
}

Node *
build_result_target(char *name, Node *val, int location)
{
	ResTarget  *n = makeNode(ResTarget);

	n->name = name;
	n->val = val;
	n->location = location;
	return (Node *) n;
}

/* alias_and_columns is the pair (alias or null, column definitions). */
Node *
build_range_function(bool lateral, Node *call, List *alias_and_columns)
{
	RangeFunction *n = makeNode(RangeFunction);

	n->lateral = lateral;
	n->funccallnode = call;
	// Both elements are read without a check, so the list needs two members even if there is
	// neither an alias nor a column definition.
	n->alias = (Alias *) linitial(alias_and_columns);
	n->coldeflist = (List *) lsecond(alias_and_columns);
	return (Node *) n;
}

Node *
build_range_subselect(bool lateral, Node *subquery, Alias *alias, int location,
					  core_yyscan_t yyscanner)
{
	// Both reports below leave the function, so a RangeSubselect built here has an alias.
	if (alias == nullptr)
	{
		// VALUES is also represented as a SelectStmt and is told apart by its valuesLists. The tag
		// test must come first, because the cast is valid for that node type alone.
		if (IsA(subquery, SelectStmt) && ((SelectStmt *) subquery)->valuesLists)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("VALUES in FROM must have an alias"),
					 errhint("For example, FROM (VALUES ...) [AS] foo."),
					 scanner_errposition(location, yyscanner)));
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("subquery in FROM must have an alias"),
				 errhint("For example, FROM (SELECT ...) [AS] foo."),
				 scanner_errposition(location, yyscanner)));
	}

	RangeSubselect *n = makeNode(RangeSubselect);

	n->lateral = lateral;
	n->subquery = subquery;
	n->alias = alias;
	return (Node *) n;
}

/* condition: a list of USING names, an ON expression, or null. */
Node *
build_join(JoinType jointype, bool natural, Node *larg, Node *rarg, Node *condition)
{
	JoinExpr   *n = makeNode(JoinExpr);

	n->jointype = jointype;
	n->isNatural = natural;
	n->larg = larg;
	n->rarg = rarg;
	// The node tag decides: a List is USING (a, b), and another node is the ON expression. Null is
	// tested first since IsA reads through the pointer; it takes the else branch and leaves quals
	// null, as for a cross join.
	if (condition != nullptr && IsA(condition, List))
		n->usingClause = (List *) condition;
	else
		n->quals = condition;
	return (Node *) n;
}

WindowDef *
build_frame_bound(int frame_options, Node *offset)
{
	WindowDef  *n = makeNode(WindowDef);

	n->frameOptions = frame_options;
	// The offset goes into startOffset whichever end of the frame the bound describes, because
	// this function is not told which end it is.
	n->startOffset = offset;
	n->location = -1;
	return n;
}

void
frame_error(const char *message, int location, core_yyscan_t yyscanner)
{
	ereport(ERROR,
			(errcode(ERRCODE_WINDOWING_ERROR),
			 errmsg("%s", message),
			 scanner_errposition(location, yyscanner)));
	// Reaching this point would be undefined behaviour, so the report above must stay at a level
	// that does not return.
	__builtin_unreachable();
}

/* Expressions */

Node *
build_operator(const char *name, Node *lexpr, Node *rexpr, int location)
{
	// The operator name is not qualified, unlike the names in build_function_call, so it is looked
	// up like one the user wrote. lexpr is null for a prefix operator.
	return (Node *) makeSimpleA_Expr(AEXPR_OP, (char *) name, lexpr, rexpr, location);
}

Node *
build_call(List *name, List *args, List *agg_order, WindowDef *over, int location)
{
	FuncCall   *n = makeNode(FuncCall);

	n->funcname = name;
	n->args = args;
	n->agg_order = agg_order;
	n->over = over;
	n->location = location;
	return (Node *) n;
}

Node *
build_function_call(const char *name, List *args, int location)
{
	// Pins the name to vq_catalog, so a function of the same name in a user's schema cannot take
	// its place. NIL and null mean no aggregate ordering and no window.
	return build_call(SystemFuncName(name), args, NIL, nullptr, location);
}

Node *
build_null_test(Node *arg, NullTestType type)
{
	NullTest   *n = makeNode(NullTest);

	n->arg = (Expr *) arg;
	n->nulltesttype = type;
	return (Node *) n;
}

Node *
build_boolean_test(Node *arg, BoolTestType type)
{
	BooleanTest *n = makeNode(BooleanTest);

	n->arg = (Expr *) arg;
	n->booltesttype = type;
	return (Node *) n;
}

Node *
build_greatest_least(MinMaxOp op, List *args, int location)
{
	GreatestLeastExpr *n = makeNode(GreatestLeastExpr);

	n->op = op;
	n->args = args;
	n->location = location;
	return (Node *) n;
}

Node *
build_sublink(SubLinkType type, Node *subselect, int location)
{
	SubLink    *n = makeNode(SubLink);

	// Sets what the sublink kinds have in common. For a form that compares, such as x IN (SELECT
	// ...), the caller must add the left-hand side itself.
	n->subLinkType = type;
	n->subselect = subselect;
	n->location = location;
	return (Node *) n;
}

/*
 * CURRENT_DATE and friends: 'now'::text cast to the type, with the
 * precision as its modifier when one is given.
 */
Node *
build_now_cast(const char *type_name, int32 precision, int location, int precision_location)
{
	// The detour through text delays the conversion until execution. A bare literal cast straight
	// to the target type would be converted during analysis, and a stored default or view would
	// keep that one moment.
	TypeName   *text = SystemTypeName("text");
	TypeName   *target = SystemTypeName(type_name);
	Node	   *now = build_cast_string_constant((char *) "now", -1, text);

	// A negative precision means that none was given, while 0 is a real one: timestamptz with 3
	// becomes 'now'::text::timestamptz(3), and with -1 it has no modifier.
	if (precision >= 0)
		target->typmods = list1(build_integer_constant(precision, precision_location));
	return build_type_cast(now, target, location);
}

Node *
negate_expression(Node *n, int location)
{
	// Folds the minus into a numeric literal, so -5 is one constant and not an operator applied to
	// 5. The node is changed in place. Other input, string and null constants included, becomes a
	// prefix operator call.
	if (IsA(n, A_Const))
	{
		A_Const    *con = (A_Const *) n;

		/* the literal now starts at the minus sign */
		con->location = location;
		if (con->val.type == T_Integer)
		{
			con->val.val.ival = -con->val.val.ival;
			return n;
		}
		if (con->val.type == T_Float)
		{
			negate_numeric_text(&con->val);
			return n;
		}
	}
	return build_operator("-", nullptr, n, location);
}

void
negate_numeric_text(Value *v)
{
	// Works on the digits as text: 1.5 becomes -1.5, -1.5 becomes 1.5, and +1.5 becomes -1.5
	// because the plus is skipped first. The old characters are not modified; v is pointed at the
	// result.
	char	   *oldval = v->val.str;

	if (*oldval == '+')
		oldval++;
	// Here the result points into the old string, one past the sign, so that string must stay
	// allocated and the new pointer must not be given to pfree.
	if (*oldval == '-')
		v->val.str = oldval + 1;	/* just drop the minus sign */
	else
	{
		// The two extra bytes are for the minus sign and the terminator: "2.5" has 3 characters
		// and takes 5 bytes.
		char	   *newval = (char *) palloc(strlen(oldval) + 2);

		*newval = '-';
		strcpy(newval + 1, oldval);
		v->val.str = newval;
	}
}

Node *
build_array_constructor(List *elements, int location)
{
	A_ArrayExpr *n = makeNode(A_ArrayExpr);

	n->elements = elements;
	n->location = location;
	return (Node *) n;
}

Node *
build_xml_expression(XmlExprOp op, char *name, List *named_args, List *args, int location)
{
	XmlExpr    *x = makeNode(XmlExpr);

	x->op = op;
	x->name = name;
	/* named_args stays raw ResTargets until analysis */
	x->named_args = named_args;
	// At this stage the names sit inside the ResTargets of named_args, so the separate name list
	// stays empty.
	x->arg_names = NIL;
	x->args = args;
	x->location = location;
	return (Node *) x;
}

/* Type names */

char *
character_type_name(const char *name, const char *charset)
{
	// In both cases the name itself is returned, not a copy. The comparison is case-sensitive, so
	// the character set has to arrive in lower case.
	if (charset == nullptr || strcmp(charset, "sql_text") == 0)
		return (char *) name;

	// Counts the underscore and the terminator: "varchar" with "latin1" needs 7 + 1 + 6 + 1 = 15
	// bytes for "varchar_latin1".
	size_t		len = strlen(name) + 1 + strlen(charset) + 1;
	char	   *result = (char *) palloc(len);

	snprintf(result, len, "%s_%s", name, charset);
	return result;
}

/*
 * The modifiers of INTERVAL(p) with fields: the one field mask followed by
 * the precision; without fields, all fields and the precision.
 */
List *
interval_precision_modifiers(List *fields, int32 precision, int precision_location,
							 int interval_location, core_yyscan_t yyscanner)
{
	if (fields != NIL)
	{
		// A second element is a precision written with the seconds field, so INTERVAL(3) SECOND(2)
		// would carry two precisions.
		if (list_length(fields) != 1)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("interval precision specified twice"),
					 scanner_errposition(interval_location, yyscanner)));
		return lappend(fields, build_integer_constant(precision, precision_location));
	}
	// The full-range mask holds the first place, so that the precision comes second in this form
	// too. The user wrote no fields, hence -1 as its position.
	return list_pair(build_integer_constant(INTERVAL_FULL_RANGE, -1),
					 build_integer_constant(precision, precision_location));
}

/* Routines */

List *
collect_input_argument_types(List *parameters)
{
	List	   *result = NIL;
	ListElement *l;

	foreach(l, parameters)
	{
		FunctionParameterDef *p = (FunctionParameterDef *) lfirst(l);

		// Keeps the parameters a call has to supply: for (IN a int, OUT b text, INOUT c date) the
		// result is (int, date). The type nodes are shared with the parameters, not copied.
		if (p->mode != FUNC_PARAM_OUT && p->mode != FUNC_PARAM_TABLE)
			result = lappend(result, p->argument_type);
	}
	return result;
}

List *
mergeTableFuncParameters(List *func_args, List *columns)
{
	ListElement *l;

	foreach(l, func_args)
	{
		FunctionParameterDef *p = (FunctionParameterDef *) lfirst(l);

		// The columns of RETURNS TABLE are the outputs, so the arguments beside them may only be
		// IN or VARIADIC.
		if (p->mode != FUNC_PARAM_IN && p->mode != FUNC_PARAM_VARIADIC)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("OUT and INOUT arguments aren't allowed in TABLE functions")));
	}
	// The arguments come first and the columns follow. list_concat may extend func_args itself, so
	// callers should go on with the returned list.
	return list_concat(func_args, columns);
}

TypeName *
table_function_result_type(List *columns)
{
	TypeName   *result;

	// TABLE (a int) returns a set of int, whereas TABLE (a int, b text) returns a set of record.
	if (list_length(columns) == 1)
	{
		FunctionParameterDef *p = (FunctionParameterDef *) linitial(columns);

		// A copy is needed because setof is switched on below, and the column's own type must stay
		// a plain one.
		result = (TypeName *) copyObject(p->argument_type);
	}
	else
		result = SystemTypeName("record");
	result->setof = true;
	return result;
}

/* Constraints */

void
SplitColQualList(List *qual_list, List **constraint_list, CollateClause **collate_clause,
				 core_yyscan_t yyscanner)
{
	// Collects the constraints in written order and hands them over after the loop, so the
	// caller's list is set only if no qualifier was refused.
	List	   *constraints = NIL;
	ListElement *l;

	*collate_clause = nullptr;
	foreach(l, qual_list)
	{
		Node	   *n = (Node *) lfirst(l);

		if (IsA(n, Constraint))
			constraints = lappend(constraints, n);
		else if (IsA(n, CollateClause))
		{
			CollateClause *c = (CollateClause *) n;

			// The output doubles as the record of whether a COLLATE was seen, which is why it is
			// cleared before the loop.
			if (*collate_clause)
				ereport(ERROR,
						(errcode(ERRCODE_SYNTAX_ERROR),
						 errmsg("multiple COLLATE clauses not allowed"),
						 scanner_errposition(c->location, yyscanner)));
			*collate_clause = c;
		}
		else
			elog(ERROR, "unexpected node type %d", (int) nodeTag(n));
	}
	*constraint_list = constraints;
}

// Turns the bits gathered by add_constraint_attribute into flags. A null output pointer means that
// the constraint type does not support the attribute, so its bit raises an error naming
// constr_type. CAS_NOT_DEFERRABLE and CAS_INITIALLY_IMMEDIATE are not tested, as the cleared flags
// already say the same.
void
processCASbits(int cas_bits, int location, const char *constr_type, bool *deferrable,
			   bool *initdeferred, bool *not_valid, bool *no_inherit, core_yyscan_t yyscanner)
{
	/* the outputs the caller passed start cleared */
	if (deferrable)
		*deferrable = false;
	if (initdeferred)
		*initdeferred = false;
	if (not_valid)
		*not_valid = false;
	if (no_inherit)
		*no_inherit = false;

	// INITIALLY DEFERRED implies DEFERRABLE, so that bit alone sets both flags.
	if (cas_bits & (CAS_DEFERRABLE | CAS_INITIALLY_DEFERRED))
	{
		if (deferrable == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s constraints cannot be marked DEFERRABLE", constr_type),
					 scanner_errposition(location, yyscanner)));
		*deferrable = true;
	}
	if (cas_bits & CAS_INITIALLY_DEFERRED)
	{
		if (initdeferred == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s constraints cannot be marked DEFERRABLE", constr_type),
					 scanner_errposition(location, yyscanner)));
		*initdeferred = true;
	}
	if (cas_bits & CAS_NOT_VALID)
	{
		if (not_valid == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s constraints cannot be marked NOT VALID", constr_type),
					 scanner_errposition(location, yyscanner)));
		*not_valid = true;
	}
	if (cas_bits & CAS_NO_INHERIT)
	{
		if (no_inherit == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s constraints cannot be marked NO INHERIT", constr_type),
					 scanner_errposition(location, yyscanner)));
		*no_inherit = true;
	}
}

/* Views */

Node *
build_recursive_view_query(RangeVar *relation, List *aliases, Node *query)
{
	SelectStmt *s = makeNode(SelectStmt);
	WithClause *w = makeNode(WithClause);
	CommonTableExpr *cte = makeNode(CommonTableExpr);
	List	   *tl = NIL;
	ListElement *lc;

	/* WITH RECURSIVE relname (aliases) AS (query) SELECT aliases FROM relname */
	cte->ctename = relation->relname;
	cte->aliascolnames = aliases;
	cte->ctequery = query;
	cte->location = -1;

	// Without this flag the query could not refer to the view's own name.
	w->recursive = true;
	w->ctes = list1(cte);
	w->location = -1;

	// The outer target list comes from the aliases alone, so an empty alias list would leave the
	// SELECT without columns. The nodes have no source text of their own, hence the -1 positions.
	foreach(lc, aliases)
	{
		ResTarget  *rt = makeNode(ResTarget);
		ColumnRef  *cr = makeNode(ColumnRef);

		cr->fields = list1(makeString(strVal(lfirst(lc))));
		cr->location = -1;
		rt->val = (Node *) cr;
		rt->location = -1;
		tl = lappend(tl, rt);
	}

	s->withClause = w;
	s->targetList = tl;
	// The schema is left out even if the view has one, because a qualified name would not match
	// the common table expression.
	s->fromClause = list1(makeRangeVar(nullptr, relation->relname, -1));
	return (Node *) s;
}
