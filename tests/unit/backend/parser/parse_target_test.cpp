/*
 * parse_target_test.cpp
 *	  Select lists through the analysis harness: the star forms with their
 *	  errors, names of unnamed columns, field expansion of row values, type
 *	  names in casts and the target-list limit; and, on entries built by
 *	  hand, the origins of result columns and the row descriptors of
 *	  record variables through sub-selects and joins.
 */
#include "vq_analysis_harness.h"

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/lsyscache_rels.h"

namespace
{

using TargetListTest = VqAnalysisTest;

/*
 * A compact text of the harness's result: per target entry
 * "<resno> <resname>=<expression head>", where a Var shows as
 * VAR(varno.varattno) and a field selection as FIELDSELECT<n>(<argument's
 * head>); an error report comes back as it is, on one line.
 */
std::string
summary(const std::string &text)
{
	// An rfind limited to offset 0 is a prefix test. Line breaks in a report become bars, so an
	// error with a position reads "ERROR 42601: ...|POSITION: 8".
	if (text.rfind("ERROR", 0) == 0)
	{
		std::string line = text;

		for (char &ch : line)
			if (ch == '\n')
				ch = '|';
		return line;
	}

	// The pattern is anchored at the start so that it matches only when the expression itself is a
	// Var, not when a Var sits deeper inside. The attribute number may be negative, as system
	// columns have such numbers.
	static const std::regex var(R"(^\{?VAR :varno (\d+) :varattno (-?\d+))");
	// The name is taken up to the next blank, so an entry whose name contains a blank would not
	// match and would be left out of the summary.
	static const std::regex resno(R"(:resno (\d+) :resname (\S+) )");
	std::string out;
	size_t		pos = 0;

	while ((pos = text.find("{TARGETENTRY :expr {", pos)) != std::string::npos)
	{
		// Searching from pos + 1 skips the marker at pos itself. The item then runs up to the
		// following entry, or to the end of the text for the last one.
		size_t		next = text.find("{TARGETENTRY :expr {", pos + 1);
		std::string item = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
		// Removing the marker, including the brace that opens the expression, leaves the node's
		// label as the first word, for example "CONST" or "ROW".
		std::string expr = item.substr(strlen("{TARGETENTRY :expr {"));
		std::smatch m;
		std::string head = expr.substr(0, expr.find_first_of(" }"));

		if (std::regex_search(expr, m, var))
			head = "VAR(" + m[1].str() + "." + m[2].str() + ")";
		else if (head == "FIELDSELECT")
		{
			// The same cut for the argument of the field selection: its label now comes first, and
			// the anchored Var pattern can be used on it.
			std::string arg = expr.substr(strlen("FIELDSELECT :arg {"));
			std::string arghead = arg.substr(0, arg.find_first_of(" }"));
			std::smatch f;

			if (std::regex_search(arg, f, var))
				arghead = "VAR(" + f[1].str() + "." + f[2].str() + ")";
			// The match object is reused here, so arghead has to be complete before this search.
			// For field 2 of column r of tr the head becomes FIELDSELECT2(VAR(1.2)).
			std::regex_search(expr, f, std::regex(R"(:fieldnum (\d+))"));
			head = "FIELDSELECT" + f[1].str() + "(" + arghead + ")";
		}
		if (std::regex_search(item, m, resno))
			out += (out.empty() ? "" : " ") + m[1].str() + " " + m[2].str() + "=" + head;
		// At the last entry pos moves to the end of the text, where the next find fails and ends
		// the loop.
		pos = next == std::string::npos ? text.size() : next;
	}
	// Text without any target entry is returned unchanged, which is how a star over a table
	// without columns comes out as "<>".
	return out.empty() ? text : out;
}

/* "SELECT <item>, <item>, ..." with count items. */
std::string
select_of(const std::string &item, int count, const std::string &from)
{
	// The tail is appended as given, so it brings its own leading blank or comma. A tail of ", 1
	// FROM t2" adds one more item after the counted ones.
	std::string sql = "SELECT ";

	for (int i = 0; i < count; i++)
		sql += (i > 0 ? ", " : "") + item;
	return sql + from;
}

}								/* namespace */

TEST_F(TargetListTest, StarFormsNamesAndTypeNames)
{
	make_case_tables();
	// A FROM list that yields no columns must be told apart from no FROM list: the first gives an
	// empty result, the second an error.
	make_table("empty", {});

	// In VAR(n.m), n is the place of the table in the FROM list and m the column's number in that
	// table. A star on a table name, even in parentheses as in (tr).*, gives plain column
	// references, while a star on a row-valued column or expression gives one field selection per
	// field.
	const struct
	{
		const char *sql;
		const char *expected;
	}			cases[] = {
		{"SELECT 1, 2", "1 ?column?=CONST 2 ?column?=CONST"},
		{"SELECT a::text, 1::text, b AS named FROM t2", "1 a=COERCEVIAIO 2 text=COERCEVIAIO 3 named=VAR(1.2)"},
		{"SELECT CASE WHEN true THEN 1 END, ARRAY[1]", "1 case=CASE 2 array=ARRAY"},
		{"SELECT *", "ERROR 42601: SELECT * with no tables specified is not valid|POSITION: 8"},
		{"SELECT * FROM t2", "1 a=VAR(1.1) 2 b=VAR(1.2)"},
		/* the dropped column is left out, the numbers of the others kept */
		{"SELECT * FROM td", "1 a=VAR(1.1) 2 c=VAR(1.3)"},
		/* a table without columns counts as present */
		{"SELECT * FROM empty", "<>"},
		{"SELECT * FROM empty, t2", "1 a=VAR(2.1) 2 b=VAR(2.2)"},
		{"SELECT *, a, * FROM t2",
		 "1 a=VAR(1.1) 2 b=VAR(1.2) 3 a=VAR(1.1) 4 a=VAR(1.1) 5 b=VAR(1.2)"},
		{"SELECT x.* FROM t2 x", "1 a=VAR(1.1) 2 b=VAR(1.2)"},
		{"SELECT public.t2.* FROM t2", "1 a=VAR(1.1) 2 b=VAR(1.2)"},
		{"SELECT regression.public.t2.* FROM t2", "1 a=VAR(1.1) 2 b=VAR(1.2)"},
		{"SELECT s2.t2.*, x.a FROM t2 x, s2.t2", "1 c=VAR(2.1) 2 d=VAR(2.2) 3 a=VAR(1.1)"},
		{"SELECT t2.* FROM t2, s2.t2", "ERROR 42P09: table reference \"t2\" is ambiguous|POSITION: 8"},
		{"SELECT a.b.c.* FROM t2",
		 "ERROR 0A000: cross-database references are not implemented: a.b.c.*|POSITION: 8"},
		{"SELECT a.b.c.d.* FROM t2",
		 "ERROR 42601: improper qualified name (too many dotted names): a.b.c.d.*|POSITION: 8"},
		{"SELECT 1, q.* FROM t2", "ERROR 42P01: missing FROM-clause entry for table \"q\"|POSITION: 11"},
		{"SELECT t2.* FROM t2 x",
		 "ERROR 42P01: invalid reference to FROM-clause entry for table \"t2\"|HINT: Perhaps you meant to "
		 "reference the table alias \"x\".|POSITION: 8"},
		/* row values expand by their live fields */
		{"SELECT (r).* FROM tr", "1 a=FIELDSELECT1(VAR(1.2)) 2 b=FIELDSELECT2(VAR(1.2))"},
		{"SELECT (tr).* FROM tr", "1 id=VAR(1.1) 2 r=VAR(1.2)"},
		{"SELECT (ROW(1, 'x')::t2).*", "1 a=FIELDSELECT1(ROW) 2 b=FIELDSELECT2(ROW)"},
		{"SELECT (td).* FROM td", "1 a=VAR(1.1) 2 c=VAR(1.3)"},
		/* type names in casts */
		{"SELECT 1::int4(5)", "ERROR 42601: type modifier is not allowed for type \"int4\"|POSITION: 11"},
		{"SELECT 1::nosuchtype", "ERROR 42704: type \"nosuchtype\" does not exist|POSITION: 11"},
		{"SELECT 'x'::s2.t2[]", "ERROR 42704: type \"s2.t2[]\" does not exist|POSITION: 13"},
		{"SELECT 'x'::nosuch.int4", "ERROR 3F000: schema \"nosuch\" does not exist"},
		{"SELECT '1.5'::numeric(1001)",
		 "ERROR 22023: NUMERIC precision 1001 must be between 1 and 1000|POSITION: 15"},
		{"SELECT 1 COLLATE \"C\"", "ERROR 42804: collations are not supported by type integer|POSITION: 10"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(summary(analyze(c.sql)), c.expected) << c.sql;
}

TEST_F(TargetListTest, LimitCountsExpandedColumns)
{
	make_case_tables();

	// Only the start of the report is compared, so a position after it does not matter.
	const std::string limit = "ERROR 54000: target lists can have at most 1664 entries";
	// The cases sit on both sides of the limit. With two columns in t2, 832 stars make exactly
	// 1664 entries and pass; one more constant makes 1665, and 833 stars make 1666, both refused.
	const struct
	{
		std::string sql;
		bool		refused;
	}			cases[] = {
		{select_of("1", 1664, ""), false},
		{select_of("1", 1665, ""), true},
		/* each t2.* is two columns */
		{select_of("t2.*", 832, " FROM t2"), false},
		{select_of("t2.*", 832, ", 1 FROM t2"), true},
		{select_of("*", 833, " FROM t2"), true},
	};

	for (const auto &c : cases)
	{
		std::string result = analyze(c.sql.c_str());

		// The statements run to thousands of characters, so the failure message shows only the
		// start of the statement and of the result.
		EXPECT_EQ(result.rfind(limit, 0) == 0, c.refused) << c.sql.substr(0, 40) << ": " << result.substr(0, 80);
	}
}

/* Direct calls over entries built by hand. */
class TargetEntryTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// Without a working session from the base class the table and catalog calls below cannot
		// run.
		if (HasFatalFailure())
			return;
		make_case_tables();
		// The OID is looked up by name after the tables exist, since the tests need it for the
		// expected origins and for t2's row type.
		t2_ = get_relname_relid("t2", namespace_oid::public_);
		pstate_ = make_parsestate(nullptr);
		pstate_->source_text = "";
		// This is the first entry of a new parse state, so t2 has range table number 1 and
		// whatever a test adds next becomes number 2. The hand-built Vars depend on that order.
		t2rte_ = addRangeTableEntry(pstate_, makeRangeVar(nullptr, pstrdup("t2"), -1), nullptr, false, true);
		// The three flags put the entry into the join list and make both its table name and its
		// column names visible; t2.* could not be resolved otherwise.
		addRTEtoQuery(pstate_, t2rte_, true, true, true);
	}

	/* A sub-select's target list: t2.a, t2.b, 1, the whole row of t2, and a junk entry. */
	Query *subquery()
	{
		Query	   *sub = makeNode(Query);
		// Table number 1 counts within the sub-select's own range table, whose single entry is the
		// copy of t2 made below, not within the outer one.
		Var		   *a = makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0);
		Var		   *b = makeVar(1, 2, type_oid::text, -1, 100, 0);
		// Attribute number 0 stands for the whole row, so the type is t2's row type.
		Var		   *row = makeVar(1, 0, get_rel_type_id(t2_), -1, InvalidOid, 0);
		TargetEntry *ta = makeTargetEntry(reinterpret_cast<Expr *>(a), 1, pstrdup("a"), false);
		TargetEntry *tb = makeTargetEntry(reinterpret_cast<Expr *>(b), 2, pstrdup("b"), false);

		// The origins are filled in by hand because this query does not pass through analysis. A
		// reference to the sub-select's column takes its origin from these two fields.
		ta->resorigtbl = t2_;
		ta->resorigcol = 1;
		tb->resorigtbl = t2_;
		tb->resorigcol = 2;
		sub->commandType = CMD_SELECT;
		sub->rtable = lappend(NIL, copyObject(t2rte_));
		// Numbers 1 to 5 are a, b, one, w and junk. The last is flagged as junk, so it takes a
		// number but is no column that an outer query may reference.
		sub->targetList = lappend(lappend(lappend(lappend(lappend(NIL, ta), tb),
												  makeTargetEntry(reinterpret_cast<Expr *>(makeNullConst(type_oid::int4, -1, InvalidOid)),
																  3, pstrdup("one"), false)),
										  makeTargetEntry(reinterpret_cast<Expr *>(row), 4, pstrdup("w"), false)),
								  makeTargetEntry(reinterpret_cast<Expr *>(makeNullConst(type_oid::int4, -1, InvalidOid)),
												  5, pstrdup("junk"), true));
		return sub;
	}

	Oid			t2_ = InvalidOid;
	ParseState *pstate_ = nullptr;
	RangeTblEntry *t2rte_ = nullptr;
};

TEST_F(TargetEntryTest, OriginsThroughRelationsSubselectsAndJoins)
{
	/* entry 2: the sub-select; entry 3: a join whose columns are t2.b and the sub-select's a */
	RangeTblEntry *sub = addRangeTableEntryForSubquery(pstate_, subquery(), makeAlias("s", NIL), false, true);
	// Each join column stands for the expression at the same place in this list. Column 2 needs
	// two steps: it leads to column 1 of the sub-select, which in turn carries t2.a as its origin.
	List	   *aliasvars = lappend(lappend(NIL, makeVar(1, 2, type_oid::text, -1, 100, 0)),
									makeVar(2, 1, type_oid::int4, -1, InvalidOid, 0));
	// The names run parallel to aliasvars: jb is the first, ja the second.
	List	   *colnames = lappend(lappend(NIL, makeString(pstrdup("jb"))), makeString(pstrdup("ja")));

	(void) addRangeTableEntryForJoin(pstate_, colnames, JOIN_INNER, aliasvars, nullptr, true);
	(void) sub;

	// InvalidOid with column 0 means no origin. That is expected for a whole row, for a constant
	// and for the sub-select's constant column, since none of them is a single table column.
	const struct
	{
		Node	   *expr;
		Oid			table;
		int			column;
	}			cases[] = {
		{reinterpret_cast<Node *>(makeVar(1, 2, type_oid::text, -1, 100, 0)), t2_, 2},
		{reinterpret_cast<Node *>(makeVar(1, 0, get_rel_type_id(t2_), -1, InvalidOid, 0)), InvalidOid, 0},
		{reinterpret_cast<Node *>(makeVar(2, 1, type_oid::int4, -1, InvalidOid, 0)), t2_, 1},
		{reinterpret_cast<Node *>(makeVar(2, 3, type_oid::int4, -1, InvalidOid, 0)), InvalidOid, 0},
		{reinterpret_cast<Node *>(makeVar(3, 1, type_oid::text, -1, 100, 0)), t2_, 2},
		{reinterpret_cast<Node *>(makeVar(3, 2, type_oid::int4, -1, InvalidOid, 0)), t2_, 1},
		{reinterpret_cast<Node *>(makeNullConst(type_oid::int4, -1, InvalidOid)), InvalidOid, 0},
	};
	List	   *tlist = NIL;

	for (const auto &c : cases)
		tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(c.expr),
											   static_cast<int16>(list_length(tlist) + 1), pstrdup("x"), false));
	// The origins are written into the entries themselves, so the same list is read back below.
	markTargetListOrigins(pstate_, tlist);

	int			i = 0;
	ListElement *l;

	// The list was built by appending in the order of the cases, so i pairs every entry with its
	// expectation.
	foreach(l, tlist)
	{
		const TargetEntry *tle = static_cast<const TargetEntry *>(lfirst(l));

		EXPECT_EQ(tle->resorigtbl, cases[i].table) << "entry " << i + 1;
		EXPECT_EQ(tle->resorigcol, cases[i].column) << "entry " << i + 1;
		i++;
	}

	/* a junk or missing column of the sub-select is an internal error */
	for (int16 attno : {5, 6})
	{
		List	   *bad = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(makeVar(2, attno, type_oid::int4, -1,
																						  InvalidOid, 0)),
													   1, pstrdup("x"), false));
		CaughtError e = catch_error([&] { markTargetListOrigins(pstate_, bad); });

		EXPECT_EQ(e.message, "subquery s does not have attribute " + std::to_string(attno));
	}
}

TEST_F(TargetEntryTest, RecordVariablesAndFieldCopies)
{
	(void) addRangeTableEntryForSubquery(pstate_, subquery(), makeAlias("s", NIL), false, true);

	// Writes a row descriptor as "name:type" pairs, for example "a:integer b:text".
	auto names_and_types = [](TupleDesc desc) {
		std::string out;

		for (int i = 0; i < desc->natts; i++)
			out += (i ? " " : "") + std::string(desc->attrs[i]->attname) + ":" +
				format_type_be(desc->attrs[i]->atttypid);
		return out;
	};

	/* the whole row of t2, of the sub-select, and the sub-select's column w (t2's row, seen inside it) */
	const struct
	{
		Var		   *var;
		const char *expected;
	}			cases[] = {
		{makeVar(1, 0, type_oid::record, -1, InvalidOid, 0), "a:integer b:text"},
		{makeVar(2, 0, type_oid::record, -1, InvalidOid, 0), "a:integer b:text one:integer w:t2"},
		{makeVar(2, 4, type_oid::record, -1, InvalidOid, 0), "a:integer b:text"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(names_and_types(expandRecordVariable(pstate_, c.var, 0)), c.expected);

	EXPECT_EQ(catch_error([&] {
		// Asking for the junk column by number fails just as it does when origins are marked.
		expandRecordVariable(pstate_, makeVar(2, 5, type_oid::record, -1, InvalidOid, 0), 0);
	}).message, "subquery s does not have attribute 5");

	/* each field selection of a row-value star reads its own copy of the row */
	List	   *raw = raw_parser("SELECT (ROW(1, 'x')::t2).*");
	const SelectStmt *select = static_cast<const SelectStmt *>(lfirst(list_head(raw)));
	List	   *tlist = transformTargetList(pstate_, select->targetList, PARSE_EXPR_SELECT_TARGET);

	// The checks below read the first and the last entry, so a wrong length has to stop the test
	// here.
	ASSERT_EQ(list_length(tlist), 2);

	const FieldSelect *f1 = reinterpret_cast<const FieldSelect *>(static_cast<TargetEntry *>(lfirst(list_head(tlist)))->expr);
	const FieldSelect *f2 = reinterpret_cast<const FieldSelect *>(static_cast<TargetEntry *>(lfirst(list_tail(tlist)))->expr);

	// Different pointers with equal contents show that the row was copied. If the two selections
	// shared one tree, a later change made in place through one of them would also alter the
	// other.
	EXPECT_NE(f1->arg, f2->arg);
	EXPECT_TRUE(equal(f1->arg, f2->arg));
	EXPECT_EQ(f2->fieldnum, 2);
}

TEST_F(TargetEntryTest, ExpressionListsExpandStarsToPlainExpressions)
{
	// The arguments of ROW serve as a raw expression list that holds a star, which the test hands
	// to transformExpressionList directly.
	List	   *raw = raw_parser("SELECT ROW(t2.*, 1)");
	const SelectStmt *select = static_cast<const SelectStmt *>(lfirst(list_head(raw)));
	const RowConstructorExpr *row =
		reinterpret_cast<const RowConstructorExpr *>(static_cast<ResTarget *>(lfirst(list_head(select->targetList)))->val);
	// Taken before the call, because the result is a list of bare expressions without target
	// entries and must leave the counter alone.
	int			before = pstate_->next_result_number;
	List	   *exprs = transformExpressionList(pstate_, row->args, PARSE_EXPR_SELECT_TARGET);

	// t2.* gives two columns and the constant is the third.
	ASSERT_EQ(list_length(exprs), 3);
	EXPECT_EQ(nodeTag(static_cast<Node *>(lfirst(list_head(exprs)))), T_Var);
	EXPECT_EQ(static_cast<Var *>(list_nth(exprs, 1))->varattno, 2);
	EXPECT_EQ(nodeTag(static_cast<Node *>(lfirst(list_tail(exprs)))), T_Const);
	/* no result numbers are used, and the table is marked as read */
	EXPECT_EQ(pstate_->next_result_number, before);
	// Expanding the star must request read permission on t2's entry, or the query could read its
	// columns without the check.
	EXPECT_NE(t2rte_->requiredPerms & ACL_SELECT, 0u);
}

namespace
{

/* What the column hooks of the star test see and give. */
struct HookPlay
{
	Node	   *replacement = nullptr;	/* what a hook returns */
	Node	   *proposed = nullptr;		/* what the after-hook was offered */
	// Both hooks raise the same counter. A case installs only one of them, so the expected value
	// of 1 belongs to that hook.
	int			calls = 0;
};
// The hooks are plain functions and cannot capture local variables, so they share their data with
// the test through this object.
HookPlay	play;

// A non-null result is used in place of the star's table; null lets the ordinary lookup go ahead.
Node *
before_hook(ParseState *, ColumnRef *)
{
	play.calls++;
	return play.replacement;
}

// This one runs after the lookup and receives what was found, or null. Returning a row when an
// entry was found as well makes the reference ambiguous; returning null when nothing was found
// leads to the usual missing-table error.
Node *
after_hook(ParseState *, ColumnRef *, Node *var)
{
	play.calls++;
	play.proposed = var;
	return play.replacement;
}

}								/* namespace */

TEST_F(TargetEntryTest, ColumnHooksAroundQualifiedStars)
{
	// A null of t2's row type has the fields a and b. Its expansion shows as FIELDSELECT and that
	// of the table itself as VAR, so the result tells which source was used.
	Node	   *row = reinterpret_cast<Node *>(makeNullConst(get_rel_type_id(t2_), -1, InvalidOid));
	const struct
	{
		const char *sql;
		bool		before;
		bool		replace;
		const char *expected;
		// True when the after-hook must have been given t2's own range table entry. It is false
		// for the before-hook, which gets no such argument, and for foo, which is not in the range
		// table.
		bool		offered_entry;
	}			cases[] = {
		/* the hook before resolution decides alone */
		{"SELECT foo.*", true, true, "a:FIELDSELECT b:FIELDSELECT", false},
		{"SELECT t2.*", true, false, "a:VAR b:VAR", false},
		/* the hook after resolution is offered the entry found */
		{"SELECT t2.*", false, false, "a:VAR b:VAR", true},
		{"SELECT t2.*", false, true, "42702: column reference \"t2.*\" is ambiguous @8", true},
		{"SELECT foo.*", false, true, "a:FIELDSELECT b:FIELDSELECT", false},
		{"SELECT foo.*", false, false, "42P01: missing FROM-clause entry for table \"foo\" @8", false},
	};

	for (const auto &c : cases)
	{
		// Counter and recorded entry start afresh for every case, as the object outlives the loop.
		play = HookPlay();
		play.replacement = c.replace ? row : nullptr;
		pstate_->before_column_hook = c.before ? before_hook : nullptr;
		pstate_->after_column_hook = c.before ? nullptr : after_hook;
		// Error positions are computed from this text, so it must be the statement parsed next.
		// Both foo.* and t2.* start at position 8.
		pstate_->source_text = c.sql;

		List	   *raw = raw_parser(c.sql);
		const SelectStmt *select = static_cast<const SelectStmt *>(lfirst(list_head(raw)));
		std::string result;
		CaughtError e = catch_error([&] {
			ListElement *l;

			foreach(l, transformTargetList(pstate_, select->targetList, PARSE_EXPR_SELECT_TARGET))
			{
				const TargetEntry *tle = static_cast<const TargetEntry *>(lfirst(l));

				result += (result.empty() ? "" : " ") + std::string(tle->resname) + ":" +
					(IsA(tle->expr, FieldSelect) ? "FIELDSELECT" : IsA(tle->expr, Var) ? "VAR" : "?");
			}
		});

		// An error replaces whatever the loop had collected, in the form "42P01: ... @8".
		if (e.raised)
			result = std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message + " @" +
				std::to_string(e.cursorpos);
		EXPECT_EQ(result, c.expected) << c.sql;
		// The hook must run exactly once per star, in the cases that end in an error as well.
		EXPECT_EQ(play.calls, 1) << c.sql;
		EXPECT_EQ(play.proposed == reinterpret_cast<Node *>(t2rte_), c.offered_entry) << c.sql;
	}
	pstate_->before_column_hook = nullptr;
	pstate_->after_column_hook = nullptr;
}
