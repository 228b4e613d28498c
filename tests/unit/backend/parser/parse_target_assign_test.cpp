/*
 * parse_target_assign_test.cpp
 *	  The assignments of INSERT and UPDATE on a table of a session on a copy
 *	  of the run's cluster: whole columns coerced to the column's type,
 *	  array elements and slices, fields of composite columns and of fields
 *	  inside them, the DEFAULT and type errors; and the column lists of
 *	  INSERT with their repetitions.
 */
#include "vq_test_cluster.h"
#include "vq_test_catalog.h"

#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"

namespace
{

// The tests here feed real SQL text through raw_parser, pass the raw nodes to the target-list
// functions and compare the outcome as one string. The fixture creates the types first and then
// table t, which uses them, in the same transaction. target_state opens t for each statement,
// assign runs a single SET item through the transformation, shape turns the resulting tree into
// text and error_text does the same for a raised error. One expected string can therefore stand
// for either a tree or an error.
constexpr Oid kFields = 60600;		/* pt(f1 int4, f2 text): the type of column c */
constexpr Oid kArrayField = 60601;	/* pt2(arr int4[]): the type of column d */
constexpr Oid kTarget = 60602;		/* t(a int4[], c pt, n int4, d pt2, e vq_intlist) */
constexpr Oid kIntList = 60603;		/* vq_intlist, a domain over int4[] */

// The hint and the position are added only when the error carries them, so an expected string
// without " @" also asserts that no position was reported. Positions are one-based: " @14" is the
// fourteenth character of the statement.
std::string
error_text(const CaughtError &e)
{
	std::string text = std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message;

	if (!e.hint.empty())
		text += " HINT: " + e.hint;
	if (e.cursorpos > 0)
		text += " @" + std::to_string(e.cursorpos);
	return text;
}

/* A compact text of an assignment tree: what goes where, with the types. */
std::string
shape(const Node *node)
{
	// Writing a missing child as "nil" lets a lost operand show up as a text mismatch instead of a
	// crash in nodeTag.
	if (node == nullptr)
		return "nil";
	// Node kinds without a case of their own are reduced to their result type by the default
	// branch. That is how "n = 2.5" reads "expr(integer)": the numeric value is wrapped in a
	// conversion, and only the type it yields is checked.
	switch (nodeTag(node))
	{
		case T_Var:
			// Only the attribute number is printed, so var(1) is column a of t and var(5) is
			// column e.
			return "var(" + std::to_string(reinterpret_cast<const Var *>(node)->varattno) + ")";
		case T_Const:
		{
			const Const *c = reinterpret_cast<const Const *>(node);

			// The null marker separates the empty base value that INSERT starts from, such as
			// null(integer[]), from a constant being assigned, such as const(integer).
			return std::string(c->constisnull ? "null(" : "const(") + format_type_be(c->consttype) + ")";
		}
		case T_CaseTestExpr:
			return "old(" + std::string(format_type_be(reinterpret_cast<const CaseTestExpr *>(node)->typeId)) +
				")";
		case T_SetToDefault:
			return "default(" +
				std::string(format_type_with_typemod(reinterpret_cast<const SetToDefault *>(node)->typeId,
													 reinterpret_cast<const SetToDefault *>(node)->typeMod)) +
				")";
		case T_ArrayRef:
		{
			const ArrayRef *a = reinterpret_cast<const ArrayRef *>(node);

			// Lower bounds exist only for a slice, so their presence picks the word. The number in
			// brackets counts the subscripts and is not their value: a[1][2] gives element[2],
			// while a[1:2] gives slice[1].
			return std::string(a->reflowerindexpr != NIL ? "slice" : "element") + "[" +
				std::to_string(list_length(a->refupperindexpr)) + "](" +
				shape(reinterpret_cast<const Node *>(a->refexpr)) + " := " +
				shape(reinterpret_cast<const Node *>(a->refassgnexpr)) + ")";
		}
		case T_CoerceToDomain:
		{
			const CoerceToDomain *d = reinterpret_cast<const CoerceToDomain *>(node);

			return "domain(" + std::string(format_type_be(d->resulttype)) + ", " +
				shape(reinterpret_cast<const Node *>(d->arg)) + ")";
		}
		case T_FieldStore:
		{
			const FieldStore *f = reinterpret_cast<const FieldStore *>(node);

			// Only the first field number and the first new value are printed, which covers a tree
			// built from a single SET item.
			return "fieldstore(" + shape(reinterpret_cast<const Node *>(f->arg)) + ", " +
				std::to_string(lfirst_int(list_head(f->fieldnums))) + " := " +
				shape(static_cast<const Node *>(lfirst(list_head(f->newvals)))) + ")";
		}
		default:
			return "expr(" + std::string(format_type_be(exprType(node))) + ")";
	}
}

class AssignmentTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		// A fatal failure in the base SetUp ends only that function, so it has to be tested here
		// before anything is written to the catalog.
		if (HasFatalFailure())
			return;
		vq_test_catalog_add_table({.relid = kFields, .name = "pt",
								   .columns = {{"f1", type_oid::int4}, {"f2", type_oid::text}}});
		vq_test_catalog_add_table({.relid = kArrayField, .name = "pt2",
								   .columns = {{"arr", type_oid::_int4}}});
		(void) TypeCreate(kIntList, "vq_intlist", namespace_oid::public_, InvalidOid, 0, 10, -1, 'd', 'A',
						  false, ',', fn_oid::array_in, fn_oid::array_out, fn_oid::array_recv,
						  fn_oid::array_send, InvalidOid, InvalidOid, InvalidOid, InvalidOid, false, InvalidOid,
						  type_oid::_int4, nullptr, nullptr, false, 'i', 'x', -1, 0, false, InvalidOid);
		// Catalog rows written by this transaction become visible to its own later lookups only
		// after the command counter advances. Table t has a column of type vq_intlist, so this
		// must come between creating the domain and creating t.
		CommandCounterIncrement();
		// The order of the columns fixes the attribute numbers the tests spell out: a is 1, c is
		// 2, n is 3, d is 4 and e is 5. A new column belongs at the end, and the default column
		// list expected in InsertColumnLists must grow with it.
		vq_test_catalog_add_table({.relid = kTarget, .name = "t",
								   .columns = {{"a", type_oid::_int4},
											   {"c", get_rel_type_id(kFields)},
											   {"n", type_oid::int4},
											   {"d", get_rel_type_id(kArrayField)},
											   {"e", kIntList}}});
	}

	/* A parse state of an INSERT or UPDATE of t over the statement's text. */
	ParseState *target_state(const std::string &sql, bool insert)
	{
		// The text is kept in the fixture because source_text points into it and the callers parse
		// the same buffer. A second call replaces the text, so an earlier parse state must not be
		// used after it.
		sql_ = sql;

		ParseState *pstate = make_parsestate(nullptr);

		pstate->source_text = sql_.c_str();
		pstate->target_relation = heap_open(kTarget, RowExclusiveLock);
		pstate->target_rte = addRangeTableEntryForRelation(pstate, pstate->target_relation, nullptr,
														   false, false);
		pstate->analysing_insert = insert;
		pstate->analysing_update = !insert;
		return pstate;
	}

	/* The assignment of "UPDATE t SET <set>" as INSERT or UPDATE would build it, or the error. */
	std::string assign(const char *set, bool insert)
	{
		// The statement is an UPDATE even when insert is true; only the state's flags and the
		// expression kind differ. "UPDATE t SET " has 13 characters, so the target column starts
		// at position 14, and in "n = 'x'::text" the value starts at 18.
		ParseState *pstate = target_state(std::string("UPDATE t SET ") + set, insert);
		const UpdateStmt *stmt = static_cast<const UpdateStmt *>(lfirst(list_head(raw_parser(sql_.c_str()))));
		const ResTarget *res = static_cast<const ResTarget *>(lfirst(list_head(stmt->target_list)));
		std::string result;
		CaughtError e = catch_error([&] {
			// The kind selects the base that a subscript or field assignment modifies: the
			// column's present value for UPDATE, a typed null for INSERT, where no old row exists.
			ParseExprKind kind = insert ? PARSE_EXPR_INSERT_TARGET : PARSE_EXPR_UPDATE_TARGET;
			Expr	   *value = reinterpret_cast<Expr *>(transformExpr(pstate, res->val, PARSE_EXPR_UPDATE_SOURCE));
			// The last argument admits system columns. With it ctid gets its number and reaches
			// transformAssignedExpr, whose refusal is one of the expected errors.
			int			attrno = attnameAttNum(pstate->target_relation, res->name, true);
			Expr	   *expr = transformAssignedExpr(pstate, value, kind, res->name, attrno, res->indirection,
													 res->location);

			// The transformation sets the state's expression kind while it works and must put the
			// former one back. An error leaves the lambda earlier, so this is checked for
			// successful assignments only.
			EXPECT_EQ(pstate->expression_kind, PARSE_EXPR_NONE) << set;
			result = shape(reinterpret_cast<Node *>(expr));
		});

		return e.raised ? error_text(e) : result;
	}

	std::string sql_;
};

}								/* namespace */

TEST_F(AssignmentTest, WholeColumnsElementsSlicesAndFields)
{
	// Each SET item has one expectation per mode. The trees differ only in the base value, and the
	// errors are the same in both. A type mismatch on a whole column points at the value (18),
	// while one on an element or a field points at the target (14). An untyped literal takes the
	// type of the place it goes to: '7' becomes an integer for a[1], and '{1,2}' an integer[] for
	// a[1:2].
	const struct
	{
		const char *set;
		const char *update;
		const char *insert;
	}			cases[] = {
		{"n = 1", "const(integer)", "const(integer)"},
		{"n = 2.5", "expr(integer)", "expr(integer)"},
		{"n = DEFAULT", "default(integer)", "default(integer)"},
		{"a = '{1,2}'", "const(integer[])", "const(integer[])"},
		{"a[1] = 5", "element[1](var(1) := const(integer))", "element[1](null(integer[]) := const(integer))"},
		{"a[1] = '7'", "element[1](var(1) := const(integer))", "element[1](null(integer[]) := const(integer))"},
		{"a[1:2] = '{1,2}'", "slice[1](var(1) := const(integer[]))",
		 "slice[1](null(integer[]) := const(integer[]))"},
		{"a[1][2] = 5", "element[2](var(1) := const(integer))",
		 "element[2](null(integer[]) := const(integer))"},
		{"c.f1 = 1", "fieldstore(var(2), 1 := const(integer))", "fieldstore(null(pt), 1 := const(integer))"},
		{"c.f2 = 'x'", "fieldstore(var(2), 2 := const(text))", "fieldstore(null(pt), 2 := const(text))"},
		/* a field inside a field: its own old value is a placeholder */
		{"d.arr[1] = 7", "fieldstore(var(4), 1 := element[1](old(integer[]) := const(integer)))",
		 "fieldstore(null(pt2), 1 := element[1](old(integer[]) := const(integer)))"},
		/* through a domain over an array: the result goes back to the domain */
		{"e[1] = 5", "domain(vq_intlist, element[1](var(5) := const(integer)))",
		 "domain(vq_intlist, element[1](null(vq_intlist) := const(integer)))"},
		{"e[1:2] = '{1,2}'", "domain(vq_intlist, slice[1](var(5) := const(integer[])))",
		 "domain(vq_intlist, slice[1](null(vq_intlist) := const(integer[])))"},
		{"ctid = '(0,1)'", "0A000: cannot assign to system column \"ctid\" @14",
		 "0A000: cannot assign to system column \"ctid\" @14"},
		{"n = 'x'::text",
		 "42804: column \"n\" is of type integer but expression is of type text HINT: You will need to rewrite or cast the expression. @18",
		 "42804: column \"n\" is of type integer but expression is of type text HINT: You will need to rewrite or cast the expression. @18"},
		{"a[1] = 'x'::text",
		 "42804: array assignment to \"a\" requires type integer but expression is of type text HINT: You will need to rewrite or cast the expression. @14",
		 "42804: array assignment to \"a\" requires type integer but expression is of type text HINT: You will need to rewrite or cast the expression. @14"},
		{"c.f1 = 'x'::text",
		 "42804: subfield \"f1\" is of type integer but expression is of type text HINT: You will need to rewrite or cast the expression. @14",
		 "42804: subfield \"f1\" is of type integer but expression is of type text HINT: You will need to rewrite or cast the expression. @14"},
		{"n.f = 1",
		 "42804: cannot assign to field \"f\" of column \"n\" because its type integer is not a composite type @14",
		 "42804: cannot assign to field \"f\" of column \"n\" because its type integer is not a composite type @14"},
		{"c.nosuch = 1",
		 "42703: cannot assign to field \"nosuch\" of column \"c\" because there is no such column in data type pt @14",
		 "42703: cannot assign to field \"nosuch\" of column \"c\" because there is no such column in data type pt @14"},
		{"a[1] = DEFAULT", "0A000: cannot set an array element to DEFAULT @14",
		 "0A000: cannot set an array element to DEFAULT @14"},
		{"c.f1 = DEFAULT", "0A000: cannot set a subfield to DEFAULT @14",
		 "0A000: cannot set a subfield to DEFAULT @14"},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(assign(c.set, false), c.update) << c.set;
		EXPECT_EQ(assign(c.set, true), c.insert) << c.set;
	}
}

TEST_F(AssignmentTest, StarInAnAssignmentIsRefused)
{
	ParseState *pstate = target_state("UPDATE t SET c = 1", false);
	// The indirection is built by hand, with a star where a field name or a subscript would stand.
	List	   *indirection = lappend(NIL, makeNode(A_Star));
	Node	   *one = reinterpret_cast<Node *>(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1), false, true));

	EXPECT_EQ(error_text(catch_error([&] {
		// Number 2 is column c. The location 13 is a zero-based offset into the text, reported as
		// position 14.
		transformAssignedExpr(pstate, reinterpret_cast<Expr *>(one), PARSE_EXPR_UPDATE_TARGET,
							  const_cast<char *>("c"), 2, indirection, 13);
	})), "0A000: row expansion via \"*\" is not supported here @14");
}

TEST_F(AssignmentTest, UpdateEntryTakesTheColumnsNumberAndName)
{
	ParseState *pstate = target_state("UPDATE t SET n = 1", false);
	Node	   *one = reinterpret_cast<Node *>(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1), false, true));
	// The entry starts with a number and a name that differ from those of column n, so the checks
	// below can only pass if the call rewrites both in place.
	TargetEntry *tle = makeTargetEntry(reinterpret_cast<Expr *>(one), 1, const_cast<char *>("?column?"), false);

	updateTargetListEntry(pstate, tle, const_cast<char *>("n"), 3, NIL, 13);
	EXPECT_EQ(tle->resno, 3);
	EXPECT_STREQ(tle->resname, "n");
	// The value is already an integer, so it stays a bare constant with no conversion around it.
	EXPECT_EQ(shape(reinterpret_cast<Node *>(tle->expr)), "const(integer)");
}

TEST_F(AssignmentTest, InsertColumnLists)
{
	// A column may be repeated as long as each mention names a part of it, even the same field
	// twice. A whole-column mention clashes with any other mention, whichever comes first, and the
	// error points at the later one. "INSERT INTO t (" has 15 characters, so the first name is at
	// 16; in "(a, a[1])" the second a is at 19.
	const struct
	{
		const char *columns;
		const char *expected;
	}			cases[] = {
		{"", "a,c,n,d,e = 1,2,3,4,5"},
		{"(n, a)", "n,a = 3,1"},
		{"(a[1], a[2])", "a,a = 1,1"},
		{"(c.f1, c.f2)", "c,c = 2,2"},
		{"(c.f1, c.f1)", "c,c = 2,2"},
		{"(a, a[1])", "42701: column \"a\" specified more than once @19"},
		{"(a[1], a)", "42701: column \"a\" specified more than once @22"},
		{"(n, n)", "42701: column \"n\" specified more than once @19"},
		{"(nosuch)", "42703: column \"nosuch\" of relation \"t\" does not exist @16"},
		{"(ctid)", "42703: column \"ctid\" of relation \"t\" does not exist @16"},
	};

	for (const auto &c : cases)
	{
		// The VALUES list only completes the statement; its length is not compared with the column
		// list, as just column_names is passed on.
		ParseState *pstate = target_state(std::string("INSERT INTO t ") + c.columns + " VALUES (1)", true);
		const InsertStmt *stmt = static_cast<const InsertStmt *>(lfirst(list_head(raw_parser(sql_.c_str()))));
		std::string result;
		CaughtError e = catch_error([&] {
			List	   *attrnos = NIL;
			// The returned columns and attrnos run in parallel. With no column list in the
			// statement, both are filled with the columns of t in order.
			List	   *cols = checkInsertTargets(pstate, stmt->column_names, &attrnos);
			std::string names;
			std::string numbers;
			ListElement *l;

			foreach(l, cols)
				names += (names.empty() ? "" : ",") + std::string(static_cast<ResTarget *>(lfirst(l))->name);
			foreach(l, attrnos)
				numbers += (numbers.empty() ? "" : ",") + std::to_string(lfirst_int(l));
			// For "(n, a)" this gives "n,a = 3,1". Names are those of the base columns, so "(a[1],
			// a[2])" reads "a,a = 1,1".
			result = names + " = " + numbers;
		});

		EXPECT_EQ(e.raised ? error_text(e) : result, c.expected) << c.columns;
	}
}
