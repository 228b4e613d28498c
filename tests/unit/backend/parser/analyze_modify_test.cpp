/*
 * analyze_modify_test.cpp
 *	  INSERT, UPDATE and DELETE analysed into their Query trees on the
 *	  harness's tables: which target entries they leave (numbered by the
 *	  column), the columns they mark as written, where a multi-row VALUES or
 *	  a sub-select lands in the range table, what RETURNING sees; and the
 *	  statements wrapping a query (DECLARE CURSOR, EXPLAIN, CREATE TABLE AS),
 *	  with the reports of what each refuses.
 */
#include "vq_analysis_harness.h"
#include "vq_test_bitmapset.h"
#include "vq_test_xact.h"

#include <functional>
#include <string>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/acl.h"
#include "utils/memutils.h"

namespace
{

namespace ty = type_oid;

class AnalyzeModifyTest : public VqAnalysisTest
{
protected:
	void		SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
		make_table("t3", {{"a", ty::int4}, {"b", ty::int4}, {"c", ty::int4}});
		vq_test_catalog_add_table({.relid = 46001, .name = "tt", .columns = {{"a", ty::int4}},
								   .persistence = 't'});
	}

	/*
	 * Analyses one statement in a subtransaction of its own (with fixed
	 * parameter types) and hands its Query to check; the error raised, if
	 * any, comes back.
	 */
	CaughtError analyse(const char *sql, const std::function<void(Query *)> &check,
						std::vector<Oid> paramTypes = {})
	{
		MemoryContext caller = CurrentMemoryContext;
		MemoryContext cxt = AllocSetContextCreate(caller, "modify case", ALLOCSET_DEFAULT_SIZES);

		SwitchToMemoryContext(cxt);
		vq_test_begin_subtransaction();

		CaughtError e = catch_error([&] {
			List	   *stmts = raw_parser(sql);

			EXPECT_EQ(list_length(stmts), 1) << sql;
			check(parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql,
								paramTypes.data(), static_cast<int>(paramTypes.size())));
		});

		vq_test_end_subtransaction(!e.raised);
		SwitchToMemoryContext(caller);
		MemoryContextDelete(cxt);
		return e;
	}
};

/* The error cursor of the first occurrence of what in sql. */
int
position_of(const char *sql, const char *what)
{
	const char *at = strstr(sql, what);

	return at == nullptr ? -1 : static_cast<int>(at - sql) + 1;
}

/* "resno name" of each target entry, in order. */
std::vector<std::string>
entries(List *tlist)
{
	std::vector<std::string> out;
	ListElement *lc;

	foreach(lc, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		out.push_back(std::to_string(tle->resno) + " " + (tle->resname ? tle->resname : "-"));
	}
	return out;
}

TargetEntry *
entry(List *tlist, int n)
{
	return static_cast<TargetEntry *>(list_nth(tlist, n));
}

RangeTblEntry *
rt_entry(Query *q, int rtindex)
{
	return static_cast<RangeTblEntry *>(list_nth(q->rtable, rtindex - 1));
}

/* The range-table indexes of the join list's items (0 for one that is not a reference). */
std::vector<int>
join_items(Query *q)
{
	std::vector<int> out;
	ListElement *lc;

	foreach(lc, q->jointree->fromlist)
	{
		Node	   *n = static_cast<Node *>(lfirst(lc));

		out.push_back(IsA(n, RangeTblRef) ? reinterpret_cast<RangeTblRef *>(n)->rtindex : 0);
	}
	return out;
}

/* modifiedCols as column numbers. */
std::vector<int>
written_columns(const RangeTblEntry *rte)
{
	std::vector<int> cols;

	for (int bit : vq_test_members(rte->modifiedCols))
		cols.push_back(bit + FirstLowInvalidHeapAttributeNumber);
	return cols;
}

/* "varno.varattno" of a Var, or the node's tag otherwise. */
std::string
var_ref(const Expr *expr)
{
	if (expr == nullptr || !IsA(expr, Var))
		return expr == nullptr ? "null" : "tag " + std::to_string(static_cast<int>(nodeTag(expr)));

	const Var  *v = reinterpret_cast<const Var *>(expr);

	return std::to_string(v->varno) + "." + std::to_string(v->varattno);
}

}								/* namespace */

TEST_F(AnalyzeModifyTest, InsertTargetsFollowTheColumns)
{
	/* result numbers are the columns' attribute numbers, in the order written */
	EXPECT_FALSE(analyse("INSERT INTO t3 (c, a) VALUES (1, 2)", [](Query *q) {
		EXPECT_EQ(q->commandType, CMD_INSERT);
		EXPECT_EQ(q->resultRelation, 1);
		ASSERT_EQ(list_length(q->rtable), 1);
		EXPECT_EQ(rt_entry(q, 1)->requiredPerms, ACL_INSERT);
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"3 c", "1 a"}));
		EXPECT_EQ(written_columns(rt_entry(q, 1)), (std::vector<int>{1, 3}));
		/* the target is read by nobody: not in the join list */
		EXPECT_TRUE(join_items(q).empty());
		EXPECT_EQ(q->jointree->quals, nullptr);
		EXPECT_EQ(exprType(reinterpret_cast<Node *>(entry(q->targetList, 0)->expr)), ty::int4);
	}).raised);

	/* without a column list, fewer values than columns leave the rest to their defaults */
	EXPECT_FALSE(analyse("INSERT INTO t2 VALUES (1)", [](Query *q) {
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"1 a"}));
		EXPECT_EQ(written_columns(rt_entry(q, 1)), (std::vector<int>{1}));
	}).raised);

	EXPECT_FALSE(analyse("INSERT INTO t2 DEFAULT VALUES", [](Query *q) {
		EXPECT_EQ(q->targetList, NIL);
		EXPECT_TRUE(written_columns(rt_entry(q, 1)).empty());
		EXPECT_EQ(list_length(q->rtable), 1);
	}).raised);

	/* a dropped column is skipped: the second value goes to column 3 */
	EXPECT_FALSE(analyse("INSERT INTO td VALUES (1, 'x')", [](Query *q) {
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"1 a", "3 c"}));
		EXPECT_EQ(exprType(reinterpret_cast<Node *>(entry(q->targetList, 1)->expr)), ty::text);
	}).raised);
}

TEST_F(AnalyzeModifyTest, MultiRowValuesBecomeAnEntry)
{
	EXPECT_FALSE(analyse("INSERT INTO t3 (b, a) VALUES (1, 2), (3, DEFAULT)", [](Query *q) {
		ASSERT_EQ(list_length(q->rtable), 2);

		RangeTblEntry *values = rt_entry(q, 2);

		ASSERT_EQ(values->rtekind, RTE_VALUES);
		EXPECT_TRUE(values->inFromCl);
		EXPECT_FALSE(values->lateral);
		EXPECT_EQ(list_length(values->values_collations), 2);
		EXPECT_EQ(list_nth_oid(values->values_collations, 0), InvalidOid);
		EXPECT_EQ(join_items(q), (std::vector<int>{2}));

		/* the target entries read the VALUES columns, in the written order */
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"2 b", "1 a"}));
		EXPECT_EQ(var_ref(entry(q->targetList, 0)->expr), "2.1");
		EXPECT_EQ(var_ref(entry(q->targetList, 1)->expr), "2.2");
		EXPECT_EQ(written_columns(rt_entry(q, 1)), (std::vector<int>{1, 2}));

		/* DEFAULT is allowed in INSERT's VALUES and takes the column's type */
		List	   *row2 = static_cast<List *>(list_nth(values->values_lists, 1));
		Node	   *def = static_cast<Node *>(list_nth(row2, 1));

		ASSERT_TRUE(IsA(def, SetToDefault));
		EXPECT_EQ(reinterpret_cast<SetToDefault *>(def)->typeId, ty::int4);
	}).raised);

	/* each row is converted to the column types on its own */
	EXPECT_FALSE(analyse("INSERT INTO t2 VALUES (1, 'x'), (2.5, 'y')", [](Query *q) {
		RangeTblEntry *values = rt_entry(q, 2);

		for (int row = 0; row < 2; row++)
		{
			List	   *exprs = static_cast<List *>(list_nth(values->values_lists, row));

			EXPECT_EQ(exprType(static_cast<Node *>(list_nth(exprs, 0))), ty::int4) << row;
			EXPECT_EQ(exprType(static_cast<Node *>(list_nth(exprs, 1))), ty::text) << row;
		}
	}).raised);
}

TEST_F(AnalyzeModifyTest, UpdateAndDeleteTargets)
{
	EXPECT_FALSE(analyse("UPDATE t2 SET b = 'x', a = 2 WHERE a = 1 RETURNING a", [](Query *q) {
		EXPECT_EQ(q->commandType, CMD_UPDATE);
		EXPECT_EQ(q->resultRelation, 1);
		EXPECT_NE(rt_entry(q, 1)->requiredPerms & ACL_UPDATE, 0u);
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"2 b", "1 a"}));
		EXPECT_EQ(written_columns(rt_entry(q, 1)), (std::vector<int>{1, 2}));
		/* the target is also read: in the join list, with the condition */
		EXPECT_EQ(join_items(q), (std::vector<int>{1}));
		EXPECT_NE(q->jointree->quals, nullptr);
		EXPECT_EQ(entries(q->returningList), (std::vector<std::string>{"1 a"}));
		EXPECT_EQ(var_ref(entry(q->returningList, 0)->expr), "1.1");
	}).raised);

	/* a column assigned twice passes here: two entries for it */
	EXPECT_FALSE(analyse("UPDATE t2 SET a = 1, a = 2", [](Query *q) {
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"1 a", "1 a"}));
	}).raised);

	/* the value is converted to the column's type */
	EXPECT_FALSE(analyse("UPDATE t3 SET c = 1.5", [](Query *q) {
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"3 c"}));
		EXPECT_EQ(exprType(reinterpret_cast<Node *>(entry(q->targetList, 0)->expr)), ty::int4);
	}).raised);

	EXPECT_FALSE(analyse("DELETE FROM t2 WHERE a = 1 RETURNING *", [](Query *q) {
		EXPECT_EQ(q->commandType, CMD_DELETE);
		EXPECT_EQ(q->resultRelation, 1);
		EXPECT_NE(rt_entry(q, 1)->requiredPerms & ACL_DELETE, 0u);
		EXPECT_EQ(q->targetList, NIL);
		EXPECT_EQ(join_items(q), (std::vector<int>{1}));
		EXPECT_NE(q->jointree->quals, nullptr);
		EXPECT_EQ(entries(q->returningList), (std::vector<std::string>{"1 a", "2 b"}));
	}).raised);

	/* RETURNING of INSERT sees the target by its columns, numbered from 1 */
	EXPECT_FALSE(analyse("INSERT INTO t3 (c) VALUES (1) RETURNING b, t3.a", [](Query *q) {
		EXPECT_EQ(entries(q->returningList), (std::vector<std::string>{"1 b", "2 a"}));
		EXPECT_EQ(var_ref(entry(q->returningList, 0)->expr), "1.2");
		EXPECT_EQ(var_ref(entry(q->returningList, 1)->expr), "1.1");
		EXPECT_TRUE(join_items(q).empty());
	}).raised);
}

TEST_F(AnalyzeModifyTest, ExplainWrapsTheAnalysedStatement)
{
	EXPECT_FALSE(analyse("EXPLAIN INSERT INTO t2 VALUES (1)", [](Query *q) {
		EXPECT_EQ(q->commandType, CMD_UTILITY);
		ASSERT_TRUE(q->utilityStmt != nullptr && IsA(q->utilityStmt, ExplainQueryStmt));

		Node	   *inner = reinterpret_cast<ExplainQueryStmt *>(q->utilityStmt)->query;

		ASSERT_TRUE(inner != nullptr && IsA(inner, Query));
		EXPECT_EQ(reinterpret_cast<Query *>(inner)->commandType, CMD_INSERT);
		EXPECT_EQ(entries(reinterpret_cast<Query *>(inner)->targetList),
				  (std::vector<std::string>{"1 a"}));
	}).raised);
}

TEST_F(AnalyzeModifyTest, Refusals)
{
	const struct
	{
		const char *sql;
		const char *sqlstate;
		const char *message;
		const char *at;			/* the text the cursor points to; null: no position */
		const char *hint;		/* null: none */
		const char *detail = nullptr;
	}			cases[] = {
		{"INSERT INTO t2 VALUES (1, 'x', 3)", "42601",
		 "INSERT has more expressions than target columns", "3)", nullptr},
		{"INSERT INTO t2 (a) VALUES (1, 2), (3, 4)", "42601",
		 "INSERT has more expressions than target columns", "2)", nullptr},
		{"INSERT INTO t2 (a, b) VALUES (1)", "42601",
		 "INSERT has more target columns than expressions", "b)", nullptr},
		/* one row constructor of as many columns as the list: the parentheses hint */
		{"INSERT INTO t2 (a, b) VALUES ((1, 'x'))", "42601",
		 "INSERT has more target columns than expressions", "b)",
		 "The insertion source is a row expression containing the same number of columns expected by the INSERT. Did you accidentally use extra parentheses?"},
		{"INSERT INTO t2 (a, b) VALUES ((1, 'x', 2))", "42601",
		 "INSERT has more target columns than expressions", "b)", nullptr},
		{"INSERT INTO t3 (a, b, c) VALUES (1, 2)", "42601",
		 "INSERT has more target columns than expressions", "c)", nullptr},
		/* the row length is checked before the rows are matched to the columns */
		{"INSERT INTO t2 VALUES (1, 'x'), (2, 'y', 3)", "42601",
		 "VALUES lists must all be the same length", "2, 'y'", nullptr},
		{"INSERT INTO t2 (a, b) VALUES (1, 'x'), (9)", "42601",
		 "VALUES lists must all be the same length", "9)", nullptr},
		{"UPDATE t2 SET nosuch = 1", "42703",
		 "column \"nosuch\" of relation \"t2\" does not exist", "nosuch", nullptr},
		{"UPDATE t2 SET a = 1, nosuch = 2", "42703",
		 "column \"nosuch\" of relation \"t2\" does not exist", "nosuch", nullptr},
		{"UPDATE t2 SET ctid = '(0,1)'", "0A000",
		 "cannot assign to system column \"ctid\"", "ctid", nullptr},
		{"INSERT INTO t2 VALUES (1) RETURNING nosuch", "42703",
		 "column \"nosuch\" does not exist", "nosuch", nullptr},
		{"DECLARE c SCROLL NO SCROLL CURSOR FOR SELECT 1", "42P11",
		 "cannot specify both SCROLL and NO SCROLL", nullptr, nullptr},
		/* the hint also for a record read out of INSERT's sub-select */
		{"INSERT INTO t2 (a, b) SELECT (1, 'x')", "42601",
		 "INSERT has more target columns than expressions", "b)",
		 "The insertion source is a row expression containing the same number of columns expected by the INSERT. Did you accidentally use extra parentheses?"},
		/* VALUES with ORDER BY is a general SELECT, where DEFAULT has no column */
		{"INSERT INTO t2 VALUES (DEFAULT) ORDER BY 1", "42601",
		 "DEFAULT can only appear in a VALUES list within INSERT", "DEFAULT", nullptr},
		/* FROM and USING items cannot see the target, even laterally */
		{"UPDATE t2 SET a = 1 FROM (SELECT t2.a) AS s", "42P01",
		 "invalid reference to FROM-clause entry for table \"t2\"", "t2.a",
		 "There is an entry for table \"t2\", but it cannot be referenced from this part of the query."},
		{"UPDATE t2 SET a = 1 FROM LATERAL (SELECT t2.a) AS s", "42P10",
		 "invalid reference to FROM-clause entry for table \"t2\"", "t2.a",
		 "There is an entry for table \"t2\", but it cannot be referenced from this part of the query."},
		{"DELETE FROM t2 USING (SELECT t2.a) AS s", "42P01",
		 "invalid reference to FROM-clause entry for table \"t2\"", "t2.a",
		 "There is an entry for table \"t2\", but it cannot be referenced from this part of the query."},
		{"DECLARE c SCROLL CURSOR FOR SELECT * FROM t2 FOR UPDATE", "0A000",
		 "DECLARE SCROLL CURSOR ... FOR UPDATE is not supported", nullptr, nullptr,
		 "Scrollable cursors must be READ ONLY."},
		{"DECLARE c CURSOR WITH HOLD FOR SELECT * FROM t2 FOR SHARE", "0A000",
		 "DECLARE CURSOR WITH HOLD ... FOR SHARE is not supported", nullptr, nullptr,
		 "Holdable cursors must be READ ONLY."},
		{"DECLARE c INSENSITIVE CURSOR FOR SELECT * FROM t2 FOR NO KEY UPDATE", "0A000",
		 "DECLARE INSENSITIVE CURSOR ... FOR NO KEY UPDATE is not supported", nullptr, nullptr,
		 "Insensitive cursors must be READ ONLY."},
		/* the text is the first mark's, after two clauses on one table merged */
		{"DECLARE c SCROLL CURSOR FOR SELECT * FROM t2 FOR SHARE OF t2 FOR UPDATE OF t2", "0A000",
		 "DECLARE SCROLL CURSOR ... FOR UPDATE is not supported", nullptr, nullptr,
		 "Scrollable cursors must be READ ONLY."},
		{"DECLARE c CURSOR FOR WITH d AS (DELETE FROM t2 RETURNING a) SELECT * FROM d", "0A000",
		 "DECLARE CURSOR must not contain data-modifying statements in WITH", nullptr, nullptr},
		{"CREATE MATERIALIZED VIEW m AS WITH d AS (DELETE FROM t2 RETURNING a) SELECT * FROM d",
		 "0A000", "materialized views must not use data-modifying statements in WITH", nullptr,
		 nullptr},
		{"CREATE MATERIALIZED VIEW m AS SELECT * FROM tt", "0A000",
		 "materialized views must not use temporary tables or views", nullptr, nullptr},
		/* the temporary table is found before the persistence */
		{"CREATE UNLOGGED MATERIALIZED VIEW m AS SELECT * FROM tt", "0A000",
		 "materialized views must not use temporary tables or views", nullptr, nullptr},
		{"CREATE UNLOGGED MATERIALIZED VIEW m AS SELECT 1", "0A000",
		 "materialized views cannot be UNLOGGED", nullptr, nullptr},
	};

	for (const auto &c : cases)
	{
		CaughtError e = analyse(c.sql, [](Query *) {});

		ASSERT_TRUE(e.raised) << c.sql;
		EXPECT_EQ(unpack_sql_state(e.sqlerrcode), std::string(c.sqlstate)) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
		EXPECT_EQ(e.cursorpos, c.at != nullptr ? position_of(c.sql, c.at) : 0) << c.sql;
		EXPECT_EQ(e.hint, c.hint != nullptr ? c.hint : "") << c.sql;
		EXPECT_EQ(e.detail, c.detail != nullptr ? c.detail : "") << c.sql;
	}
}

TEST_F(AnalyzeModifyTest, InsertFromASelect)
{
	/* the sub-select is the entry "*SELECT*", read through the join list only */
	EXPECT_FALSE(analyse("INSERT INTO t3 (c, a) SELECT b, a FROM t3", [](Query *q) {
		ASSERT_EQ(list_length(q->rtable), 2);

		RangeTblEntry *sub = rt_entry(q, 2);

		ASSERT_EQ(sub->rtekind, RTE_SUBQUERY);
		EXPECT_STREQ(sub->eref->aliasname, "*SELECT*");
		EXPECT_FALSE(sub->inFromCl);
		EXPECT_FALSE(sub->lateral);
		EXPECT_EQ(join_items(q), (std::vector<int>{2}));
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"3 c", "1 a"}));
		EXPECT_EQ(var_ref(entry(q->targetList, 0)->expr), "2.1");
		EXPECT_EQ(var_ref(entry(q->targetList, 1)->expr), "2.2");
	}).raised);

	/* an untyped literal is taken over, so it converts straight to the column type */
	EXPECT_FALSE(analyse("INSERT INTO t2 SELECT 1, 'x'", [](Query *q) {
		EXPECT_EQ(var_ref(entry(q->targetList, 0)->expr), "2.1");

		Expr	   *b = entry(q->targetList, 1)->expr;

		ASSERT_TRUE(IsA(b, Const));
		EXPECT_EQ(reinterpret_cast<Const *>(b)->consttype, ty::text);
	}).raised);

	/* VALUES with ORDER BY is a general SELECT */
	EXPECT_FALSE(analyse("INSERT INTO t2 VALUES (1) ORDER BY 1", [](Query *q) {
		ASSERT_EQ(list_length(q->rtable), 2);
		EXPECT_EQ(rt_entry(q, 2)->rtekind, RTE_SUBQUERY);
		EXPECT_EQ(var_ref(entry(q->targetList, 0)->expr), "2.1");
	}).raised);
}

TEST_F(AnalyzeModifyTest, FromAndUsingLists)
{
	EXPECT_FALSE(analyse("UPDATE t2 SET a = s.x FROM (SELECT 1 AS x) AS s WHERE t2.a = s.x",
						 [](Query *q) {
		EXPECT_EQ(join_items(q), (std::vector<int>{1, 2}));
		EXPECT_EQ(entries(q->targetList), (std::vector<std::string>{"1 a"}));
		EXPECT_EQ(var_ref(entry(q->targetList, 0)->expr), "2.1");
	}).raised);

	EXPECT_FALSE(analyse("DELETE FROM t2 USING t3 WHERE t2.a = t3.b", [](Query *q) {
		EXPECT_EQ(join_items(q), (std::vector<int>{1, 2}));
		EXPECT_EQ(rt_entry(q, 2)->requiredPerms, ACL_SELECT);
	}).raised);
}

TEST_F(AnalyzeModifyTest, WrappedQueries)
{
	EXPECT_FALSE(analyse("DECLARE c CURSOR FOR SELECT * FROM t2 FOR UPDATE", [](Query *q) {
		EXPECT_EQ(q->commandType, CMD_SELECT);
		EXPECT_EQ(list_length(q->rowMarks), 1);
		ASSERT_TRUE(q->utilityStmt != nullptr && IsA(q->utilityStmt, DeclareCursorStmt));

		DeclareCursorStmt *stmt = reinterpret_cast<DeclareCursorStmt *>(q->utilityStmt);

		EXPECT_STREQ(stmt->portalname, "c");
		EXPECT_EQ(stmt->query, nullptr);
	}).raised);

	/* a temporary table is fine for a table made once */
	EXPECT_FALSE(analyse("CREATE TABLE n AS SELECT * FROM tt", [](Query *q) {
		EXPECT_EQ(q->commandType, CMD_UTILITY);
		ASSERT_TRUE(IsA(q->utilityStmt, CreateTableAsStmt));

		CreateTableAsStmt *stmt = reinterpret_cast<CreateTableAsStmt *>(q->utilityStmt);

		ASSERT_TRUE(IsA(stmt->query, Query));
		EXPECT_EQ(reinterpret_cast<Query *>(stmt->query)->commandType, CMD_SELECT);
		EXPECT_EQ(stmt->into->viewQuery, nullptr);
	}).raised);

	/* a materialised view keeps its own copy of the query */
	EXPECT_FALSE(analyse("CREATE MATERIALIZED VIEW m AS SELECT a FROM t2", [](Query *q) {
		CreateTableAsStmt *stmt = reinterpret_cast<CreateTableAsStmt *>(q->utilityStmt);

		ASSERT_NE(stmt->into->viewQuery, nullptr);
		EXPECT_NE(stmt->into->viewQuery, stmt->query);
		EXPECT_TRUE(equal(stmt->into->viewQuery, stmt->query));
	}).raised);

	/* EXPLAIN analyses at the top level: SELECT ... INTO is a CREATE TABLE AS there */
	EXPECT_FALSE(analyse("EXPLAIN SELECT 1 INTO n", [](Query *q) {
		Node	   *inner = reinterpret_cast<ExplainQueryStmt *>(q->utilityStmt)->query;

		ASSERT_TRUE(IsA(inner, Query));
		EXPECT_EQ(reinterpret_cast<Query *>(inner)->commandType, CMD_UTILITY);
		EXPECT_TRUE(IsA(reinterpret_cast<Query *>(inner)->utilityStmt, CreateTableAsStmt));
	}).raised);

	CaughtError e = analyse("CREATE MATERIALIZED VIEW m AS SELECT $1", [](Query *) {}, {ty::int4});

	EXPECT_EQ(e.message, "materialized views may not be defined using bound parameters");
	EXPECT_EQ(unpack_sql_state(e.sqlerrcode), std::string("0A000"));
}
