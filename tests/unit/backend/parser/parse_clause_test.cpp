/*
 * parse_clause_test.cpp
 *	  The clause analysis of one SELECT driven directly: the FROM list with
 *	  its joins, USING merges and LATERAL visibility, then the target list,
 *	  WHERE, ORDER BY, GROUP BY, DISTINCT or DISTINCT ON, LIMIT and the
 *	  WINDOW clause in the order the SELECT analysis calls them; and the
 *	  option readers (inheritance, OIDS, Boolean options).
 *
 * Each case runs in a subtransaction of its own and gives either a short
 * description of what the clauses built or the error report.
 */
#include "vq_analysis_harness.h"
#include "vq_test_xact.h"

#include <functional>
#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "parser/analyze.h"
#include "parser/parse_clause.h"
#include "parser/parse_collate.h"
#include "parser/parse_node.h"
#include "parser/parse_oper.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/rel.h"

namespace
{

namespace ty = type_oid;


/* A join column or target expression in short: v<varno>.<attno>, coalesce, const or expr. */
std::string
expr_kind(Node *node)
{
	// Must come before the IsA tests, which read the tag through the pointer. An absent WHERE or
	// LIMIT arrives here as null.
	if (node == nullptr)
		return "none";
	if (IsA(node, Var))
	{
		Var		   *v = reinterpret_cast<Var *>(node);

		return "v" + std::to_string(v->varno) + "." + std::to_string(v->varattno);
	}
	if (IsA(node, CoalesceExpression))
		return "coalesce";
	if (IsA(node, Const))
		return "const";
	// Operators, function calls and coercions all end here. That is why LIMIT 2 shows as expr: the
	// integer constant is wrapped in a conversion to bigint.
	return "expr";
}

/* The clauses of one analysed SELECT. */
struct Clauses
{
	// Kept so that a describer can read the range table and join nodes, which the FROM analysis
	// leaves in the parse state and does not return.
	ParseState *pstate = nullptr;
	// ORDER BY, GROUP BY, DISTINCT and WINDOW get the address of this list and may append hidden
	// entries, so describers see its final form and not only what the SELECT list wrote.
	List	   *tlist = NIL;
	Node	   *where = nullptr;
	List	   *sort = NIL;
	List	   *group = NIL;
	List	   *distinct = NIL;
	Node	   *limit = nullptr;
	List	   *windows = NIL;
};

/* ORDER BY/GROUP BY/DISTINCT clauses: ref:operator:nulls-first (f/l), "-" for no operator. */
std::string
sort_text(List *clauses)
{
	std::string text;
	ListElement *l;

	foreach(l, clauses)
	{
		SortGroupClause *c = static_cast<SortGroupClause *>(lfirst(l));

		if (!text.empty())
			text += " ";
		// The first number is the sort/group reference, not the position in the target list.
		// SELECT x, y ORDER BY 2 sorts by the second entry yet shows 1:<:l, because that entry is
		// the first to be given a reference.
		text += std::to_string(c->tleSortGroupRef) + ":" +
			(OidIsValid(c->sortop) ? get_opname(c->sortop) : "-") + ":" +
			(c->nulls_first ? "f" : "l");
	}
	return "[" + text + "]";
}

/* The target list: resno, the expression in short, its type, "junk" for hidden entries. */
std::string
tlist_text(List *tlist)
{
	std::string text;
	ListElement *l;

	foreach(l, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(l));

		if (!text.empty())
			text += " ";
		// For example, 2=v1.2:text:junk is entry 2, column 2 of table 1, of type text, added for a
		// clause and not part of the output.
		text += std::to_string(tle->resno) + "=" + expr_kind(reinterpret_cast<Node *>(tle->expr)) +
			":" + format_type_be(exprType(reinterpret_cast<Node *>(tle->expr))) +
			(tle->resjunk ? ":junk" : "");
	}
	return text;
}

/* The last join entry's columns and expressions, and the condition of its JoinExpr. */
std::string
join_text(ParseState *pstate)
{
	// A join is entered after its two inputs, so the last join entry is the outermost one. In (ja
	// CROSS JOIN jb) AS j JOIN jc the entries are ja 1, jb 2, j 3, jc 4 and the described join 5;
	// its columns therefore refer to v3 and v4.
	RangeTblEntry *join = nullptr;
	int			index = 0;
	int			n = 0;
	ListElement *l;

	foreach(l, pstate->range_table)
	{
		RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(l));

		// Counts entries of every kind, not only joins, so that index becomes the join's number in
		// the whole range table, starting from 1.
		n++;
		if (rte->rtekind == RTE_JOIN)
		{
			join = rte;
			index = n;
		}
	}
	if (join == nullptr)
		return "no join";

	std::string text;
	ListElement *name;
	ListElement *var;

	// Names and expressions are parallel lists. The names come from eref, where aliases have
	// already been applied, so AS j (k) shows k for the first column and the original names for
	// the rest.
	for (name = list_head(join->eref->colnames), var = list_head(join->joinaliasvars);
		 name != nullptr && var != nullptr; name = lnext(name), var = lnext(var))
		text += std::string(strVal(lfirst(name))) + "=" + expr_kind(static_cast<Node *>(lfirst(var))) +
			" ";

	// The join nodes are found by range-table number, while list_nth counts from 0. For ja JOIN jb
	// the join is entry 3 and its node is element 2.
	JoinExpr   *j = static_cast<JoinExpr *>(list_nth(pstate->join_nodes, index - 1));

	// Null quals mean that no condition was built, as for CROSS JOIN or a NATURAL JOIN without
	// common names. USING and NATURAL with a common name show as cond because the merge creates
	// the equality itself.
	text += j->quals == nullptr ? "| cross" : "| cond";
	return text;
}

/* The lateral flag of each range-table entry, in order: L or -. */
std::string
lateral_text(ParseState *pstate)
{
	std::string text;
	ListElement *l;

	// Join entries add a character too: ja JOIN a lateral function gives "-L-", for the table, the
	// function and the join.
	foreach(l, pstate->range_table)
		text += static_cast<RangeTblEntry *>(lfirst(l))->lateral ? "L" : "-";
	return text;
}

class ClauseAnalysisTest : public VqAnalysisTest
{
protected:
	void		SetUp() override
	{
		// The harness has to be set up before any table can be made.
		VqAnalysisTest::SetUp();
		make_case_tables();
		make_table("ja", {{"x", ty::int4}, {"y", ty::text}});
		// x is deliberately the second column here and the first in ja, so v2.2 and v1.1 tell
		// which side a merged column came from, even if only the column numbers are compared.
		make_table("jb", {{"z", ty::int4}, {"x", ty::int4}});
		// x is int8 here and int4 in ja, which makes a USING merge of the two coerce one side.
		make_table("jc", {{"x", ty::int8}, {"q", ty::int4}});
	}

	/*
	 * The clauses of one SELECT analysed in the order of the SELECT
	 * analysis, described by describe; or the error report.
	 */
	std::string clauses(const char *sql, const std::function<std::string(const Clauses &)> &describe)
	{
		// Declared outside the lambda and filled with plain text, so it outlives the
		// subtransaction in which the nodes are built.
		std::string result;

		// The error is caught inside the subtransaction, so the matching end call is reached on
		// success and on failure alike and is told which of the two happened.
		vq_test_begin_subtransaction();

		CaughtError e = catch_error([&] {
			List	   *stmts = raw_parser(sql);
			// Only the first statement is used, and it is cast without a check: each case must be
			// a single plain SELECT.
			SelectStmt *stmt = static_cast<SelectStmt *>(lfirst(list_head(stmts)));
			Clauses		c;

			c.pstate = make_parsestate(nullptr);
			// The parse state is made by hand, so it has to be given the query text as well. The
			// positions in the expected reports count from 1 in this text.
			c.pstate->source_text = sql;
			// Comes first because it fills the range table and the name space in which all later
			// clauses look up their names.
			transformFromClause(c.pstate, stmt->fromClause);
			c.tlist = transformTargetList(c.pstate, stmt->targetList, PARSE_EXPR_SELECT_TARGET);
			c.where = transformWhereClause(c.pstate, stmt->whereClause, PARSE_EXPR_WHERE, "WHERE");
			// Runs before GROUP BY and DISTINCT, which both take the finished sort list. GROUP BY
			// x ORDER BY x USING > thereby groups with > as well, and DISTINCT can put its sorted
			// columns first.
			c.sort = transformSortClause(c.pstate, stmt->sortClause, &c.tlist, PARSE_EXPR_ORDER_BY,
										 true, false);
			c.group = transformGroupClause(c.pstate, stmt->groupClause, &c.tlist, c.sort,
										   PARSE_EXPR_GROUP_BY, false);
			// Three forms share one list: NIL is no DISTINCT, a first element of null is plain
			// DISTINCT, and other elements are the ON expressions. The NIL test has to come first,
			// since list_head of an empty list has no element to read.
			if (stmt->distinctClause != NIL && lfirst(list_head(stmt->distinctClause)) == nullptr)
				c.distinct = transformDistinctClause(c.pstate, &c.tlist, c.sort, false);
			else if (stmt->distinctClause != NIL)
				c.distinct = transformDistinctOnClause(c.pstate, stmt->distinctClause, &c.tlist,
													   c.sort);
			c.limit = transformLimitClause(c.pstate, stmt->limitCount, PARSE_EXPR_LIMIT, "LIMIT");
			c.windows = transformWindowDefinitions(c.pstate, stmt->windowClause, &c.tlist);
			// Called inside the lambda, while the nodes and the parse state are still in use, and
			// so that an error raised while describing is reported like one from the analysis.
			result = describe(c);
		});

		vq_test_end_subtransaction(!e.raised);
		// After an error result is still empty, because describe is the last step, so the report
		// takes its place.
		return e.raised ? vq_analysis_report_text(e) : result;
	}

	/* The Query of one statement through the whole analysis, described; or the error report. */
	std::string statement(const char *sql, const std::function<std::string(Query *)> &describe)
	{
		std::string result;

		vq_test_begin_subtransaction();

		CaughtError e = catch_error([&] {
			List	   *stmts = raw_parser(sql);

			// The null and 0 mean that no parameter types are supplied. Unlike clauses(), this
			// path also makes the checks on the finished query, such as refusing ungrouped
			// columns.
			result = describe(parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql,
											nullptr, 0));
		});

		vq_test_end_subtransaction(!e.raised);
		return e.raised ? vq_analysis_report_text(e) : result;
	}

	void		expect_statements(const std::vector<VqAnalysisCase> &cases,
								  const std::function<std::string(Query *)> &describe)
	{
		for (const VqAnalysisCase &c : cases)
			EXPECT_EQ(statement(c.sql, describe), c.expected) << c.sql;
	}

	// Accepted and refused statements can share a table because both outcomes are text. Each case
	// gets a new parse state, so table numbers start at 1 again.
	void		expect(const std::vector<VqAnalysisCase> &cases,
					   const std::function<std::string(const Clauses &)> &describe)
	{
		for (const VqAnalysisCase &c : cases)
			EXPECT_EQ(clauses(c.sql, describe), c.expected) << c.sql;
	}
};

std::string
describe_join(const Clauses &c)
{
	return join_text(c.pstate);
}

// The three clause lists share one numbering of references. In SELECT DISTINCT x, y ORDER BY y, y
// gets reference 1 from the sort and x gets 2 from DISTINCT, so distinct shows 1 and then 2.
std::string
describe_sort(const Clauses &c)
{
	return "tl " + tlist_text(c.tlist) + " sort " + sort_text(c.sort) + " group " +
		sort_text(c.group) + " distinct " + sort_text(c.distinct);
}

}								/* namespace */

// An outer join can leave one side null, so the merged column comes from the side whose rows are
// all kept: the left for LEFT, the right for RIGHT. FULL keeps both, and only a coalesce has the
// value in either case.
TEST_F(ClauseAnalysisTest, UsingAndNaturalMerges)
{
	// With ja LEFT JOIN jc the merged x must come from the left, where int4 has to be converted to
	// int8, hence expr. The inner join is free to take the int8 column as it stands, v2.1.
	expect({
		/* the merged column first, then each side's others; chosen by join type */
		{"SELECT * FROM ja JOIN jb USING (x)", "x=v1.1 y=v1.2 z=v2.1 | cond"},
		{"SELECT * FROM ja LEFT JOIN jb USING (x)", "x=v1.1 y=v1.2 z=v2.1 | cond"},
		{"SELECT * FROM ja RIGHT JOIN jb USING (x)", "x=v2.2 y=v1.2 z=v2.1 | cond"},
		{"SELECT * FROM ja FULL JOIN jb USING (x)", "x=coalesce y=v1.2 z=v2.1 | cond"},
		/* int4 against int8: the left side is coerced, so an inner join takes the right column */
		{"SELECT * FROM ja JOIN jc USING (x)", "x=v2.1 y=v1.2 q=v2.2 | cond"},
		{"SELECT * FROM ja LEFT JOIN jc USING (x)", "x=expr y=v1.2 q=v2.2 | cond"},
		{"SELECT * FROM jc JOIN ja USING (x)", "x=v1.1 q=v1.2 y=v2.2 | cond"},
		{"SELECT * FROM ja NATURAL JOIN jb", "x=v1.1 y=v1.2 z=v2.1 | cond"},
		/* no common names: a cross join */
		{"SELECT * FROM ja NATURAL JOIN t2", "x=v1.1 y=v1.2 a=v2.1 b=v2.2 | cross"},
		{"SELECT * FROM ja CROSS JOIN jb", "x=v1.1 y=v1.2 z=v2.1 x=v2.2 | cross"},
		{"SELECT * FROM ja JOIN jb ON ja.x = jb.z", "x=v1.1 y=v1.2 z=v2.1 x=v2.2 | cond"},
		/* fewer alias names than columns keep the remaining names */
		{"SELECT * FROM (ja JOIN jb USING (x)) AS j (k)", "k=v1.1 y=v1.2 z=v2.1 | cond"},
	}, describe_join);
}

// Two cases are accepted and mark the limits of the refusals. Renaming the second x to x2 leaves
// USING (x) a single match on the left. The expected "no join" for t2, s2.t2 means that analysis
// succeeded with no join entry to describe.
TEST_F(ClauseAnalysisTest, FromListRefusals)
{
	// Reports are compared whole, so one expected without a POSITION line also checks that no
	// position is given.
	expect({
		{"SELECT * FROM ja JOIN jb USING (x, x)",
		 "ERROR 42701: column name \"x\" appears more than once in USING clause"},
		{"SELECT * FROM ja JOIN jb USING (nope)",
		 "ERROR 42703: column \"nope\" specified in USING clause does not exist in left table"},
		{"SELECT * FROM ja JOIN t2 USING (x)",
		 "ERROR 42703: column \"x\" specified in USING clause does not exist in right table"},
		{"SELECT * FROM (ja CROSS JOIN jb) JOIN jc USING (x)",
		 "ERROR 42702: common column name \"x\" appears more than once in left table"},
		{"SELECT * FROM jc JOIN (ja CROSS JOIN jb) USING (x)",
		 "ERROR 42702: common column name \"x\" appears more than once in right table"},
		/* NATURAL names x twice; the first x already finds two left columns */
		{"SELECT * FROM (ja CROSS JOIN jb) NATURAL JOIN jc",
		 "ERROR 42702: common column name \"x\" appears more than once in left table"},
		{"SELECT * FROM (ja CROSS JOIN jb) AS j (x, y, z, x2) JOIN jc USING (x)", "x=v4.1 y=v3.2 z=v3.3 x2=v3.4 q=v4.2 | cond"},
		{"SELECT * FROM (ja JOIN jb USING (x)) AS j (a, b, c, d)",
		 "ERROR 42601: column alias list for \"j\" has too many entries"},
		{"SELECT * FROM ja, ja", "ERROR 42712: table name \"ja\" specified more than once"},
		{"SELECT * FROM ja AS a, jb AS a", "ERROR 42712: table name \"a\" specified more than once"},
		{"SELECT * FROM ja JOIN ja ON true", "ERROR 42712: table name \"ja\" specified more than once"},
		{"SELECT * FROM ja JOIN jb ON 1", "ERROR 42804: argument of JOIN/ON must be type boolean, not type integer\nPOSITION: 29"},
		/* tables of one name in two schemas, both unaliased */
		{"SELECT * FROM t2, s2.t2", "no join"},
	}, describe_join);
}

// For an accepted case the shape of WHERE matters little; "expr" just shows that the names in it
// were resolved. The last check keeps 12 characters, exactly "ERROR 42P01:", and so pins the error
// code but not the wording.
TEST_F(ClauseAnalysisTest, VisibilityOfNames)
{
	auto		where = [](const Clauses &c) { return expr_kind(c.where); };

	// JOIN binds tighter than the comma, so in FROM t2, ja JOIN jb the table t2 lies outside the
	// join. It is known to the query, which is why the report hints at an entry that cannot be
	// referenced.
	expect({
		/* an unaliased join leaves the inner names for qualification */
		{"SELECT * FROM ja JOIN jb USING (x) WHERE ja.y = 'a'", "expr"},
		{"SELECT * FROM ja JOIN jb USING (x) WHERE jb.z IS NULL", "expr"},
		/* an aliased join hides them, its own name is visible */
		{"SELECT * FROM (ja JOIN jb USING (x)) AS j WHERE j.y = 'a'", "expr"},
		/* an ON condition sees only its own join's inputs */
		{"SELECT * FROM t2, ja JOIN jb ON t2.a = ja.x",
		 "ERROR 42P01: invalid reference to FROM-clause entry for table \"t2\"\n"
		 "HINT: There is an entry for table \"t2\", but it cannot be referenced from this part of the query.\n"
		 "POSITION: 33"},
	}, where);
	/* the hidden name is refused as a missing FROM entry */
	EXPECT_EQ(clauses("SELECT * FROM (ja JOIN jb USING (x)) AS j WHERE ja.y = 'a'",
					  [](const Clauses &) { return std::string(); })
				  .substr(0, 12),
			  "ERROR 42P01:");
}

// A lateral function is evaluated once for each row on its left. RIGHT and FULL joins must also
// return right rows that match no left row, and for those there is no row to supply ja.x.
TEST_F(ClauseAnalysisTest, LateralFunctions)
{
	auto		lateral = [](const Clauses &c) { return lateral_text(c.pstate); };

	// The flag follows use, not syntax alone: generate_series(1, ja.x) becomes lateral without the
	// keyword, generate_series(1, 3) does not, and writing LATERAL sets it even when nothing is
	// referenced.
	expect({
		/* a function sees earlier items without LATERAL and becomes lateral by using them */
		{"SELECT * FROM ja, generate_series(1, ja.x) AS g", "-L"},
		{"SELECT * FROM ja, generate_series(1, 3) AS g", "--"},
		{"SELECT * FROM ja, LATERAL generate_series(1, 3) AS g", "-L"},
		{"SELECT * FROM ja JOIN generate_series(1, ja.x) AS g ON true", "-L-"},
		{"SELECT * FROM ja LEFT JOIN generate_series(1, ja.x) AS g ON true", "-L-"},
		{"SELECT * FROM ja RIGHT JOIN generate_series(1, ja.x) AS g ON true",
		 "ERROR 42P10: invalid reference to FROM-clause entry for table \"ja\"\n"
		 "DETAIL: The combining JOIN type must be INNER or LEFT for a LATERAL reference.\n"
		 "POSITION: 48"},
		{"SELECT * FROM ja FULL JOIN generate_series(1, ja.x) AS g ON true",
		 "ERROR 42P10: invalid reference to FROM-clause entry for table \"ja\"\n"
		 "DETAIL: The combining JOIN type must be INNER or LEFT for a LATERAL reference.\n"
		 "POSITION: 47"},
	}, lateral);
	/* a later item is not visible to an earlier one */
	EXPECT_EQ(clauses("SELECT * FROM generate_series(1, ja.x) AS g, ja",
					  [](const Clauses &) { return std::string(); })
				  .substr(0, 12),
			  "ERROR 42P01:");
}

// Three kinds of item are told apart: a bare name is first looked up among the output names, a
// bare integer constant is a position, and the rest are expressions. Hence ORDER BY 2 means the
// second column, while 1 + 0 adds a hidden entry.
TEST_F(ClauseAnalysisTest, OrderByMatching)
{
	// A target is sorted only once. In ORDER BY y, y DESC the second item finds y already in the
	// list and is dropped with its direction, because rows equal in y cannot be ordered further by
	// y.
	expect({
		{"SELECT 1 AS x, 2 AS x ORDER BY x", "ERROR 42702: ORDER BY \"x\" is ambiguous\nPOSITION: 32"},
		{"SELECT 1 ORDER BY 2", "ERROR 42P10: ORDER BY position 2 is not in select list\nPOSITION: 19"},
		{"SELECT 1 ORDER BY 0", "ERROR 42P10: ORDER BY position 0 is not in select list\nPOSITION: 19"},
		{"SELECT 1 ORDER BY 'a'", "ERROR 42601: non-integer constant in ORDER BY\nPOSITION: 19"},
		/* equal duplicates of a name are accepted */
		{"SELECT x AS a, x AS a FROM ja ORDER BY a", "tl 1=v1.1:integer 2=v1.1:integer sort [1:<:l] group [] distinct []"},
		/* position counts visible entries; an expression is sorted as such */
		{"SELECT x, y FROM ja ORDER BY 2", "tl 1=v1.1:integer 2=v1.2:text sort [1:<:l] group [] distinct []"},
		{"SELECT x FROM ja ORDER BY 1 + 0", "tl 1=v1.1:integer 2=expr:integer:junk sort [1:<:l] group [] distinct []"},
		/* an output name wins in ORDER BY */
		{"SELECT y AS x FROM ja ORDER BY x", "tl 1=v1.2:text sort [1:<:l] group [] distinct []"},
		/* an expression not in the output becomes a hidden entry, reused by an equal one */
		{"SELECT x FROM ja ORDER BY y, y DESC", "tl 1=v1.1:integer 2=v1.2:text:junk sort [1:<:l] group [] distinct []"},
		{"SELECT x FROM ja ORDER BY x, x DESC", "tl 1=v1.1:integer sort [1:<:l] group [] distinct []"},
		/* nulls: last ascending, first descending, written wins */
		{"SELECT x FROM ja ORDER BY x DESC", "tl 1=v1.1:integer sort [1:>:f] group [] distinct []"},
		{"SELECT x FROM ja ORDER BY x DESC NULLS LAST", "tl 1=v1.1:integer sort [1:>:l] group [] distinct []"},
		{"SELECT x FROM ja ORDER BY x NULLS FIRST", "tl 1=v1.1:integer sort [1:<:f] group [] distinct []"},
		{"SELECT x FROM ja ORDER BY x USING >", "tl 1=v1.1:integer sort [1:>:f] group [] distinct []"},
		{"SELECT x FROM ja ORDER BY x USING +",
		 "ERROR 42809: operator + is not a valid ordering operator\n"
		 "HINT: Ordering operators must be \"<\" or \">\" members of btree operator families.\n"
		 "POSITION: 35"},
		/* an untyped output column becomes text */
		{"SELECT 'a' ORDER BY 1", "tl 1=const:text sort [1:<:l] group [] distinct []"},
	}, describe_sort);
}

// These cases run the clause steps alone, without the check that output columns are grouped. That
// is why SELECT x AS y GROUP BY y is accepted here although it groups by ja.y, a hidden entry, and
// leaves x ungrouped.
TEST_F(ClauseAnalysisTest, GroupByAndDistinct)
{
	// DISTINCT ON expressions must cover the start of ORDER BY before other sort columns appear.
	// ON (x) with ORDER BY x, y fits; with ORDER BY y, x the list starts with a column outside ON
	// and is refused. ORDER BY z fails earlier, in the sort step, so its report concerns the
	// column and not DISTINCT.
	expect({
		/* an input column wins over an output name in GROUP BY */
		{"SELECT x AS y FROM ja GROUP BY y", "tl 1=v1.1:integer 2=v1.2:text:junk sort [] group [1:<:l] distinct []"},
		{"SELECT x AS k FROM ja GROUP BY k", "tl 1=v1.1:integer sort [] group [1:<:l] distinct []"},
		{"SELECT x FROM ja GROUP BY x, x", "tl 1=v1.1:integer sort [] group [1:<:l] distinct []"},
		{"SELECT x + 1 FROM ja GROUP BY x + 1", "tl 1=expr:integer sort [] group [1:<:l] distinct []"},
		/* the operators of a matching ORDER BY item are adopted */
		{"SELECT x FROM ja GROUP BY x ORDER BY x USING >", "tl 1=v1.1:integer sort [1:>:f] group [1:>:f] distinct []"},
		{"SELECT 'a' GROUP BY 1", "tl 1=const:text sort [] group [1:<:l] distinct []"},
		{"SELECT x FROM ja GROUP BY 'a'", "ERROR 42601: non-integer constant in GROUP BY\nPOSITION: 27"},
		{"SELECT x FROM ja GROUP BY 3", "ERROR 42P10: GROUP BY position 3 is not in select list\nPOSITION: 27"},
		/* DISTINCT: the sort clause first, then the other visible entries */
		{"SELECT DISTINCT x, y FROM ja ORDER BY y", "tl 1=v1.1:integer 2=v1.2:text sort [1:<:l] group [] distinct [1:<:l 2:<:l]"},
		{"SELECT DISTINCT x FROM ja ORDER BY y",
		 "ERROR 42P10: for SELECT DISTINCT, ORDER BY expressions must appear in select list\nPOSITION: 36"},
		{"SELECT DISTINCT ON (x) x, y FROM ja ORDER BY x, y", "tl 1=v1.1:integer 2=v1.2:text sort [1:<:l 2:<:l] group [] distinct [1:<:l]"},
		{"SELECT DISTINCT ON (x, y) x, y FROM ja ORDER BY x", "tl 1=v1.1:integer 2=v1.2:text sort [1:<:l] group [] distinct [1:<:l 2:<:l]"},
		{"SELECT DISTINCT ON (x) x, y FROM ja ORDER BY y, x",
		 "ERROR 42P10: SELECT DISTINCT ON expressions must match initial ORDER BY expressions\nPOSITION: 21"},
		{"SELECT DISTINCT ON (y, x) x, y FROM ja ORDER BY z",
		 "ERROR 42703: column \"z\" does not exist\nPOSITION: 49"},
		{"SELECT DISTINCT ON (x) x, y FROM ja ORDER BY y",
		 "ERROR 42P10: SELECT DISTINCT ON expressions must match initial ORDER BY expressions\nPOSITION: 21"},
		{"SELECT DISTINCT ON ('a') x FROM ja", "ERROR 42601: non-integer constant in DISTINCT ON\nPOSITION: 21"},
	}, describe_sort);
}

TEST_F(ClauseAnalysisTest, WhereAndLimit)
{
	// The type is read from the limit node, so each case that gets this far needs a LIMIT. The
	// WHERE case has none and does not get here, because its condition is refused first.
	auto		limit = [](const Clauses &c) {
		return expr_kind(c.limit) + ":" + format_type_be(exprType(c.limit));
	};

	// LIMIT NULL stays a constant because an untyped null takes the type bigint directly, whereas
	// 2 is already an integer and needs a conversion around it.
	expect({
		{"SELECT x FROM ja LIMIT 2", "expr:bigint"}
		,{"SELECT x FROM ja LIMIT NULL", "const:bigint"},
		{"SELECT x FROM ja LIMIT x",
		 "ERROR 42P10: argument of LIMIT must not contain variables\nPOSITION: 24"},
		{"SELECT x FROM ja LIMIT 'a'", "ERROR 22P02: invalid input syntax for integer: \"a\"\nPOSITION: 24"},
		{"SELECT x FROM ja WHERE x", "ERROR 42804: argument of WHERE must be type boolean, not type integer\nPOSITION: 24"},
	}, limit);
}

TEST_F(ClauseAnalysisTest, WindowDefinitions)
{
	// Shows the reference number directly followed by the name, so "2w2" is window 2 named w2.
	// Then come the partition list after p and the order list after o.
	auto		windows = [](const Clauses &c) {
		std::string text;
		ListElement *l;

		foreach(l, c.windows)
		{
			WindowClause *wc = static_cast<WindowClause *>(lfirst(l));

			text += std::to_string(wc->winref) + (wc->name ? wc->name : "?") + " p" +
				sort_text(wc->partitionClause) + " o" + sort_text(wc->orderClause) +
				(wc->copiedOrder ? " copied" : "") + "; ";
		}
		// The separator after the last window is kept, so expected strings end in "; ".
		return text;
	};

	// A window may build only on one defined before it. From w it takes the PARTITION BY and may
	// add an ORDER BY if w has none: w2 AS (w ORDER BY y) keeps reference 1 for x and gets 2 for
	// y. "copied" marks an order that came from w and was not written in w2.
	expect({
		{"SELECT x FROM ja WINDOW w AS (PARTITION BY x), w2 AS (w ORDER BY y)",
		 "1w p[1:<:l] o[]; 2w2 p[1:<:l] o[2:<:l]; "},
		{"SELECT x FROM ja WINDOW w AS (ORDER BY y), w2 AS (w)",
		 "1w p[] o[1:<:l]; 2w2 p[] o[1:<:l] copied; "},
		{"SELECT x FROM ja WINDOW w AS (ORDER BY x), w2 AS (w ORDER BY y)",
		 "ERROR 42P20: cannot override ORDER BY clause of window \"w\"\nPOSITION: 50"},
		{"SELECT x FROM ja WINDOW w AS (PARTITION BY x), w2 AS (w PARTITION BY y)",
		 "ERROR 42P20: cannot override PARTITION BY clause of window \"w\"\nPOSITION: 54"},
		{"SELECT x FROM ja WINDOW w AS (ORDER BY x ROWS 2 PRECEDING), w2 AS (w)",
		 "ERROR 42P20: cannot copy window \"w\" because it has a frame clause\nPOSITION: 67"},
		{"SELECT x FROM ja WINDOW w2 AS (w), w AS (ORDER BY x)",
		 "ERROR 42704: window \"w\" does not exist\nPOSITION: 31"},
		{"SELECT x FROM ja WINDOW w AS (), w AS ()",
		 "ERROR 42P20: window \"w\" is already defined\nPOSITION: 39"},
		{"SELECT x FROM ja WINDOW w AS (ORDER BY x ROWS x PRECEDING)",
		 "ERROR 42P10: argument of ROWS must not contain variables\nPOSITION: 47"},
	}, windows);
}

TEST_F(ClauseAnalysisTest, OptionReaders)
{
	const struct
	{
		InhOption	opt;
		// INH_NO is paired with true and INH_YES with false, so a result that merely followed the
		// setting would fail. Only INH_DEFAULT follows it.
		bool		setting;
		bool		expected;
	}			inh[] = {
		{INH_NO, true, false}, {INH_YES, false, true},
		{INH_DEFAULT, true, true}, {INH_DEFAULT, false, false},
	};
	// The setting is a global that outlives this test, so it is put back after the loop. The loop
	// uses EXPECT because a failing ASSERT would leave the test before the restore.
	bool		saved_inh = SQL_inheritance;

	for (const auto &c : inh)
	{
		SQL_inheritance = c.setting;
		EXPECT_EQ(interpretInhOption(c.opt), c.expected) << c.opt << " " << c.setting;
	}
	SQL_inheritance = saved_inh;
	EXPECT_EQ(vq_analysis_report_text(catch_error([] { interpretInhOption(static_cast<InhOption>(7)); })),
			  "ERROR XX000: bogus InhOption value: 7");

	// Makes a list of one option. The null test is needed because pstrdup cannot copy a null
	// string.
	auto		option = [](const char *nspace, const char *name, Node *arg) {
		return lappend(NIL, makeDefElemExtended(nspace ? pstrdup(nspace) : nullptr, pstrdup(name),
												arg, DEFELEM_UNSPEC));
	};
	const struct
	{
		const char *nspace;
		const char *name;
		Node	   *arg;
		// When false, the result is false whatever the default, as the fillfactor case shows with
		// its default of true, and an unprefixed oids option is refused by name.
		bool		allow;
		// The value given to default_with_oids. It decides only where OIDs are allowed and no
		// unprefixed oids option is present; the explicit 0 and "on" above are each paired with
		// the opposite default.
		bool		default_setting;
		const char *expected;	/* "t", "f" or the error report */
	}			oids[] = {
		{nullptr, "OIDS", nullptr, true, false, "t"},
		{nullptr, "oids", reinterpret_cast<Node *>(makeInteger(0)), true, true, "f"},
		{nullptr, "Oids", reinterpret_cast<Node *>(makeString(pstrdup("on"))), true, false, "t"},
		/* a prefixed option is another option: the setting decides */
		{"toast", "oids", reinterpret_cast<Node *>(makeInteger(1)), true, false, "f"},
		{"toast", "oids", reinterpret_cast<Node *>(makeInteger(0)), true, true, "t"},
		{nullptr, "fillfactor", nullptr, false, true, "f"},
		{nullptr, "OIDs", nullptr, false, false, "ERROR 22023: unrecognized parameter \"OIDs\""},
	};
	bool		saved_oids = default_with_oids;

	for (const auto &c : oids)
	{
		default_with_oids = c.default_setting;

		// Reset for each case, so a value from an earlier one cannot stand in for a call that
		// raised an error.
		bool		got = false;
		CaughtError e = catch_error([&] {
			got = interpretOidsOption(option(c.nspace, c.name, c.arg), c.allow);
		});

		EXPECT_EQ(e.raised ? vq_analysis_report_text(e) : std::string(got ? "t" : "f"), c.expected)
			<< c.name << " allow " << c.allow;
	}
	default_with_oids = saved_oids;

	const struct
	{
		// Null stands for an option written without a value, which counts as true. Integers must
		// be 0 or 1, and strings must spell true, false, on or off in any letter case, so the
		// integer 1 is accepted but the string "1" is not.
		Node	   *arg;
		const char *expected;
	}			booleans[] = {
		{nullptr, "t"},
		{reinterpret_cast<Node *>(makeInteger(1)), "t"},
		{reinterpret_cast<Node *>(makeInteger(0)), "f"},
		{reinterpret_cast<Node *>(makeInteger(2)), "ERROR 42601: opt requires a Boolean value"},
		{reinterpret_cast<Node *>(makeString(pstrdup("TRUE"))), "t"},
		{reinterpret_cast<Node *>(makeString(pstrdup("oN"))), "t"},
		{reinterpret_cast<Node *>(makeString(pstrdup("False"))), "f"},
		{reinterpret_cast<Node *>(makeString(pstrdup("OFF"))), "f"},
		{reinterpret_cast<Node *>(makeString(pstrdup("yes"))), "ERROR 42601: opt requires a Boolean value"},
		{reinterpret_cast<Node *>(makeString(pstrdup("1"))), "ERROR 42601: opt requires a Boolean value"},
	};

	for (const auto &c : booleans)
	{
		bool		got = false;
		CaughtError e = catch_error([&] {
			got = defGetBoolean(makeDefElem(pstrdup("opt"), c.arg));
		});

		// strVal applies only to String nodes, so the failure message tests the kind before
		// reading the text.
		EXPECT_EQ(e.raised ? vq_analysis_report_text(e) : std::string(got ? "t" : "f"), c.expected)
			<< (c.arg != nullptr && IsA(c.arg, String) ? strVal(c.arg) : "integer or none");
	}
}

TEST_F(ClauseAnalysisTest, SortGroupReferences)
{
	// The entries have no expression because the functions tested here work on the reference
	// numbers alone.
	TargetEntry *a = makeTargetEntry(nullptr, 1, nullptr, false);
	TargetEntry *b = makeTargetEntry(nullptr, 2, nullptr, false);
	TargetEntry *c = makeTargetEntry(nullptr, 3, nullptr, false);
	List	   *tlist = lappend(lappend(lappend(NIL, a), b), c);

	// Preset to a number above the entry count, so the next reference shows that the largest one
	// in use is taken: a gets 4 + 1 = 5, not 1 or 4, and c then gets 6.
	b->ressortgroupref = 4;
	EXPECT_EQ(assignSortGroupRef(a, tlist), 5u);	/* largest plus one */
	EXPECT_EQ(assignSortGroupRef(a, tlist), 5u);	/* kept */
	EXPECT_EQ(assignSortGroupRef(b, tlist), 4u);
	EXPECT_EQ(assignSortGroupRef(c, tlist), 6u);

	/* int4 < and its commutator int4 >; = is neither */
	Oid			lt;
	Oid			eq;
	Oid			gt;

	get_sort_group_operators(ty::int4, true, true, true, &lt, &eq, &gt, nullptr);

	// An ASSERT because the check with gt further down relies on it: gt is accepted only as the
	// commutator of the operator stored in the clause.
	ASSERT_EQ(get_commutator(lt), gt);

	SortGroupClause *scl = makeNode(SortGroupClause);

	// The number a was given above, which is what links the clause to that entry.
	scl->tleSortGroupRef = 5;
	scl->sortop = lt;

	List	   *sorts = lappend(NIL, scl);
	// This entry is never given a reference, so no clause can belong to it.
	TargetEntry *none = makeTargetEntry(nullptr, 4, nullptr, false);

	// InvalidOid asks only whether the entry is sorted at all. With an operator given, the
	// clause's own operator or its commutator matches, so < and > both find the entry and = does
	// not. For b the reference, 4, is absent from the list, whatever the operator.
	EXPECT_TRUE(targetIsInSortList(a, InvalidOid, sorts));
	EXPECT_TRUE(targetIsInSortList(a, lt, sorts));
	EXPECT_TRUE(targetIsInSortList(a, gt, sorts));
	EXPECT_FALSE(targetIsInSortList(a, eq, sorts));
	EXPECT_FALSE(targetIsInSortList(b, InvalidOid, sorts));
	EXPECT_FALSE(targetIsInSortList(none, InvalidOid, sorts));
}

TEST_F(ClauseAnalysisTest, LateralSubSelects)
{
	// Describes the outermost range table only; the entries inside a sub-select are not shown. The
	// scalar sub-select in the LIMIT case is no FROM item, so its result is a single "-" for ja.
	auto		lateral = [](Query *q) {
		std::string text;
		ListElement *l;

		foreach(l, q->rtable)
			text += static_cast<RangeTblEntry *>(lfirst(l))->lateral ? "L" : "-";
		return text;
	};

	// A LIMIT has to be fixed while its own query runs. A column of an outer level meets that,
	// being constant for one run of the sub-select, whereas a column of the same level changes
	// from row to row.
	expect_statements({
		{"SELECT * FROM ja, LATERAL (SELECT ja.y) AS s", "-L"},
		{"SELECT * FROM ja JOIN LATERAL (SELECT ja.y) AS s ON true", "-L-"},
		{"SELECT * FROM ja LEFT JOIN LATERAL (SELECT y) AS s ON true", "-L-"},
		/* a plain sub-select does not see the items before it */
		{"SELECT * FROM ja, (SELECT ja.y) AS s",
		 "ERROR 42P01: invalid reference to FROM-clause entry for table \"ja\"\n"
		 "HINT: There is an entry for table \"ja\", but it cannot be referenced from this part of the query.\n"
		 "POSITION: 27"},
		{"SELECT * FROM ja RIGHT JOIN LATERAL (SELECT ja.y) AS s ON true",
		 "ERROR 42P10: invalid reference to FROM-clause entry for table \"ja\"\n"
		 "DETAIL: The combining JOIN type must be INNER or LEFT for a LATERAL reference.\n"
		 "POSITION: 45"},
		/* LIMIT may use a column of an outer level */
		{"SELECT (SELECT 1 LIMIT ja.x) FROM ja", "-"},
		{"SELECT x FROM ja LIMIT x",
		 "ERROR 42P10: argument of LIMIT must not contain variables\nPOSITION: 24"},
		{"SELECT x FROM ja OFFSET x",
		 "ERROR 42P10: argument of OFFSET must not contain variables\nPOSITION: 25"},
	}, lateral);
}

TEST_F(ClauseAnalysisTest, GroupingWithAggregatesAndWindows)
{
	// Counts are enough here, since the shape of the lists is covered by the clause tests above.
	auto		counts = [](Query *q) {
		return "group " + std::to_string(list_length(q->groupClause)) + " windows " +
			std::to_string(list_length(q->windowClause));
	};

	// GROUP BY 1 stands for the first output column, so the refusals point at the aggregate or
	// window call at position 8 and not at the 1. OVER w uses the named window itself, frame
	// included, and adds none; OVER (w) would copy it, which a frame forbids, and OVER (w ORDER BY
	// y) makes a second window.
	expect_statements({
		{"SELECT count(*) FROM ja GROUP BY 1",
		 "ERROR 42803: aggregate functions are not allowed in GROUP BY\nPOSITION: 8"},
		{"SELECT count(*) OVER () FROM ja GROUP BY 1",
		 "ERROR 42P20: window functions are not allowed in GROUP BY\nPOSITION: 8"},
		{"SELECT x + 1 FROM ja GROUP BY x + 1", "group 1 windows 0"},
		/* grouping by x + 1 does not group by x */
		{"SELECT x FROM ja GROUP BY x + 1",
		 "ERROR 42803: column \"ja.x\" must appear in the GROUP BY clause or be used in an aggregate function\n"
		 "POSITION: 8"},
		{"SELECT count(*) OVER w FROM ja WINDOW w AS (ORDER BY x ROWS 2 PRECEDING)",
		 "group 0 windows 1"},
		{"SELECT count(*) OVER (w) FROM ja WINDOW w AS (ORDER BY x ROWS 2 PRECEDING)",
		 "ERROR 42P20: cannot copy window \"w\" because it has a frame clause\n"
		 "HINT: Omit the parentheses in this OVER clause.\n"
		 "POSITION: 22"},
		{"SELECT count(*) OVER (w ORDER BY y) FROM ja WINDOW w AS (PARTITION BY x)",
		 "group 0 windows 2"},
	}, counts);
}

TEST_F(ClauseAnalysisTest, TargetTable)
{
	// Done by hand because this test inspects the parse state itself and has no text to compare.
	vq_test_begin_subtransaction();

	// A failing ASSERT in the lambda returns only from the lambda, so the subtransaction is still
	// ended below.
	CaughtError e = catch_error([&] {
		ParseState *pstate = make_parsestate(nullptr);

		// The result is the target's range-table number. With the second flag false the table is a
		// target only, so the join list and name space stay empty.
		EXPECT_EQ(setTargetTable(pstate, makeRangeVar(nullptr, pstrdup("ja"), -1), true, false,
								 ACL_UPDATE), 1);
		EXPECT_EQ(pstate->target_rte->requiredPerms, ACL_UPDATE);
		EXPECT_EQ(pstate->join_list, NIL);
		EXPECT_EQ(pstate->name_space, NIL);

		/* a second target replaces the first; both stay in the range table */
		RangeVar   *jb = makeRangeVar(nullptr, pstrdup("jb"), -1);

		jb->alias = makeAlias("b", NIL);
		EXPECT_EQ(setTargetTable(pstate, jb, false, true, ACL_DELETE | ACL_SELECT), 2);
		// The relation keeps its own name, jb, while the name space further down knows it by its
		// alias, b.
		EXPECT_EQ(std::string(get_rel_name(RelationGetRelid(pstate->target_relation))), "jb");
		EXPECT_EQ(pstate->target_rte, lfirst(list_tail(pstate->range_table)));
		EXPECT_EQ(pstate->target_rte->requiredPerms, ACL_DELETE | ACL_SELECT);
		EXPECT_FALSE(pstate->target_rte->inh);
		// Stays false even though the table joins the query as a source, because the entry was not
		// written in a FROM clause.
		EXPECT_FALSE(pstate->target_rte->inFromCl);
		/* also a source: in the join list and visible by name and columns */
		ASSERT_EQ(list_length(pstate->join_list), 1);
		// The length is asserted first because the head element is read here. The number must
		// equal the one setTargetTable returned, since the join list refers to tables by
		// range-table number.
		EXPECT_EQ(reinterpret_cast<RangeTblRef *>(lfirst(list_head(pstate->join_list)))->rtindex, 2);
		ASSERT_EQ(list_length(pstate->name_space), 1);

		NameSpaceItem *ns = static_cast<NameSpaceItem *>(lfirst(list_head(pstate->name_space)));

		EXPECT_TRUE(ns->table_name_visible && ns->columns_visible);
		EXPECT_EQ(std::string(ns->rte->eref->aliasname), "b");
		// Comes last, as the checks above read through the parse state.
		free_parsestate(pstate);
	});

	vq_test_end_subtransaction(!e.raised);
	EXPECT_FALSE(e.raised) << e.message;
}
