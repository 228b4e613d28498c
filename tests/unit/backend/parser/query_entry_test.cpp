/*
 * query_entry_test.cpp
 *	  From a string to the rewritten queries: raw parsing into statements,
 *	  analysis with the caller's parameter hooks followed by rewriting, and
 *	  the plain query inside EXPLAIN and CREATE TABLE AS.
 */
#include "vq_analysis_harness.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_param.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"

namespace
{

class QueryEntryTest : public VqAnalysisTest
{
};

/* What the parser set-up hook was handed, and the parameter types it installs. */
struct SetupSeen
{
	int			calls = 0;
	void	   *arg = nullptr;
	Oid			types[1] = {type_oid::int8};
};

void
setup_fixed_int8(ParseState *pstate, void *arg)
{
	SetupSeen  *seen = static_cast<SetupSeen *>(arg);

	seen->calls++;
	seen->arg = arg;
	parse_fixed_parameters(pstate, seen->types, 1);
}

Query *
query_of(CmdType type, Node *utility = nullptr)
{
	Query	   *q = makeNode(Query);

	q->commandType = type;
	q->utilityStmt = utility;
	return q;
}

}								/* namespace */

TEST_F(QueryEntryTest, ParsesIntoRawStatements)
{
	List	   *stmts = vq_parse_query("SELECT 1; DROP TABLE t2; VALUES (2)");

	ASSERT_EQ(list_length(stmts), 3);
	EXPECT_TRUE(IsA(list_nth(stmts, 0), SelectStmt));
	EXPECT_FALSE(IsA(list_nth(stmts, 1), SelectStmt));
	EXPECT_TRUE(IsA(list_nth(stmts, 2), SelectStmt));
	EXPECT_EQ(vq_parse_query(""), NIL);
}

TEST_F(QueryEntryTest, AnalysesWithTheCallersHooksAndRewrites)
{
	const char *sql = "SELECT $1";
	SetupSeen	seen;
	List	   *queries = vq_analyze_and_rewrite_params(
		static_cast<Node *>(lfirst(list_head(vq_parse_query(sql)))), sql, setup_fixed_int8, &seen);

	EXPECT_EQ(seen.calls, 1);
	EXPECT_EQ(seen.arg, &seen);
	ASSERT_EQ(list_length(queries), 1);

	Query	   *q = static_cast<Query *>(lfirst(list_head(queries)));

	ASSERT_TRUE(IsA(q, Query));
	EXPECT_EQ(q->commandType, CMD_SELECT);
	/* the parameter took the type the hooks gave it */
	EXPECT_NE(vq_node_text_without_locations(q->targetList)
				  .find("{PARAM :paramkind 0 :paramid 1 :paramtype " +
						std::to_string(type_oid::int8) + " "),
			  std::string::npos)
		<< vq_node_text_without_locations(q->targetList);

	/* a utility statement is not rewritten: it is the one query of its list */
	const char *drop = "DROP TABLE t2";
	Node	   *raw = static_cast<Node *>(lfirst(list_head(vq_parse_query(drop))));

	queries = vq_analyze_and_rewrite_params(raw, drop, setup_fixed_int8, &seen);
	ASSERT_EQ(list_length(queries), 1);
	q = static_cast<Query *>(lfirst(list_head(queries)));
	EXPECT_EQ(q->commandType, CMD_UTILITY);
	EXPECT_EQ(q->utilityStmt, raw);
	EXPECT_EQ(seen.calls, 2);
}

TEST_F(QueryEntryTest, UtilityContainsQueryLooksThroughWrappers)
{
	Query	   *select = query_of(CMD_SELECT);
	Query	   *insert = query_of(CMD_INSERT);

	ExplainQueryStmt *explain = makeNode(ExplainQueryStmt);
	CreateTableAsStmt *ctas = makeNode(CreateTableAsStmt);
	ExplainQueryStmt *explain_ctas = makeNode(ExplainQueryStmt);
	ExplainQueryStmt *explain_raw = makeNode(ExplainQueryStmt);
	ExplainQueryStmt *explain_other = makeNode(ExplainQueryStmt);
	ExplainQueryStmt *explain_insert = makeNode(ExplainQueryStmt);
	DeclareCursorStmt *cursor = makeNode(DeclareCursorStmt);

	explain->query = (Node *) select;
	ctas->query = (Node *) select;
	/* EXPLAIN CREATE TABLE AS: the query two wrappers down */
	explain_ctas->query = (Node *) query_of(CMD_UTILITY, (Node *) ctas);
	/* a raw statement is no query */
	explain_raw->query = (Node *) makeNode(SelectStmt);
	/* a utility query wrapping another kind of statement holds none */
	explain_other->query = (Node *) query_of(CMD_UTILITY, (Node *) cursor);
	explain_insert->query = (Node *) insert;
	cursor->query = (Node *) select;

	const struct
	{
		const char *what;
		Node	   *stmt;
		Query	   *expected;
	}			cases[] = {
		{"EXPLAIN", (Node *) explain, select},
		{"CREATE TABLE AS", (Node *) ctas, select},
		{"EXPLAIN CREATE TABLE AS", (Node *) explain_ctas, select},
		{"EXPLAIN of a raw statement", (Node *) explain_raw, nullptr},
		{"EXPLAIN DECLARE CURSOR", (Node *) explain_other, nullptr},
		{"EXPLAIN INSERT", (Node *) explain_insert, insert},
		{"DECLARE CURSOR", (Node *) cursor, nullptr},
	};

	for (const auto &c : cases)
		EXPECT_EQ(UtilityContainsQuery(c.stmt), c.expected) << c.what;
}
