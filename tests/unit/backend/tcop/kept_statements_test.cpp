/*
 * kept_statements_test.cpp
 *	  Plans kept for repeated simple-query texts, on a session of the test
 *	  cluster: a plain SELECT is kept at its second sighting and its plan
 *	  reused; the plan is made again once a relation it was planned for
 *	  changed size, also when only the file changed and no invalidation
 *	  tells (as another process's extension); a changed setting or any catalog change drops the kept
 *	  statement; statements that are not plain SELECTs, and any statement
 *	  while statements are logged, are never kept; the raw tree the caller
 *	  passes is left as the parser made it, kept or not; the unnamed
 *	  statement is kept under its text and parameter types, and one that
 *	  stops being kept stays whole while it is the unnamed statement.
 */
#include "vq_analysis_harness.h"

#include <string>

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "parser/analyze.h"
#include "storage/smgr.h"
#include "tcop/kept_statements.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/guc.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/relcache.h"

namespace
{

class KeptStatementsTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		/* what an earlier case (or an earlier run of this one) kept and saw is gone */
		vq_forget_kept_statements();
	}

	/* What the simple query path asks for the one statement of a text. */
	static CachedPlanSource *keep(const char *sql)
	{
		/*
		 * The lookup first, as that path does: the reports a text's own
		 * parsing and analysis emit are counted from there.
		 */
		if (CachedPlanSource *kept = vq_kept_statement(sql))
			return kept;

		Node	   *raw = static_cast<Node *>(list_nth(vq_parse_query(sql), 0));

		return vq_keep_statement(sql, raw, CreateCommandTag(raw));
	}

	/* The generation of the plan a portal gets from the kept statement (a new plan, a new one). */
	static int plan_of(CachedPlanSource *source, const char *sql)
	{
		Portal		portal = CreatePortal("", true, true);

		vq_define_kept_statement(portal, source, sql);

		const int	generation = portal->cached_plan->generation;

		PortalDrop(portal, false);
		return generation;
	}
};

}								/* namespace */

TEST_F(KeptStatementsTest, KeptAtTheSecondSightingAndReplannedWhenATableGrows)
{
	make_table("grown", {{"a", type_oid::int4}, {"b", type_oid::text}});
	const char *sql = "SELECT a FROM grown WHERE a = 1";

	EXPECT_EQ(vq_kept_statement(sql), nullptr);
	EXPECT_EQ(keep(sql), nullptr) << "a text seen once is not kept";

	const int	before = vq_kept_statement_count();
	CachedPlanSource *source = keep(sql);

	ASSERT_NE(source, nullptr);
	EXPECT_EQ(vq_kept_statement_count(), before + 1);
	EXPECT_EQ(vq_kept_statement(sql), source);
	EXPECT_EQ(vq_kept_statement("SELECT a FROM grown WHERE a = 1 "), nullptr) << "only the same text";

	const int	first = plan_of(source, sql);

	EXPECT_EQ(plan_of(source, sql), first) << "an unchanged table keeps its plan";

	ASSERT_EQ(execute_statement("INSERT INTO grown SELECT g, repeat('x', 100) FROM generate_series(1, 2000) g"),
			  "(processed 2000)");
	CommandCounterIncrement();

	const int	regrown = plan_of(source, sql);

	EXPECT_GT(regrown, first) << "the table's size changed: the plan is made again";
	EXPECT_EQ(plan_of(source, sql), regrown) << "and kept again for the new size";

	/*
	 * Any catalog change goes the same way (a new object may take a name the
	 * analysis resolved): here a new table, whose invalidations the next
	 * command applies.
	 */
	make_table("unrelated", {{"x", type_oid::int4}});
	CommandCounterIncrement();
	EXPECT_EQ(vq_kept_statement(sql), nullptr);
	EXPECT_EQ(vq_kept_statement_count(), before);
	source = keep(sql);
	ASSERT_NE(source, nullptr) << "seen before: kept again at once";

	/* A setting changed: the kept statement goes, and the text is analysed as usual. */
	SetConfigOption("enable_seqscan", "off", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(vq_kept_statement(sql), nullptr);
	EXPECT_EQ(vq_kept_statement_count(), before);
	SetConfigOption("enable_seqscan", "on", VQC_USERSET, VQC_S_SESSION);

	/* DISCARD PLANS: every kept text goes, and none counts as seen. */
	ASSERT_NE(keep(sql), nullptr);
	vq_forget_kept_statements();
	EXPECT_EQ(vq_kept_statement(sql), nullptr);
	EXPECT_EQ(vq_kept_statement_count(), 0);
	EXPECT_EQ(keep(sql), nullptr);
}

TEST_F(KeptStatementsTest, OnlyPlainSelectsAndNothingWhileStatementsAreLogged)
{
	make_table("kinds", {{"a", type_oid::int4}});
	const char *const not_kept[] = {
		"SELECT a FROM kinds FOR UPDATE",
		"SELECT a INTO kinds_copy FROM kinds",
		"WITH w AS (SELECT a FROM kinds) SELECT a FROM w",
		"INSERT INTO kinds VALUES (1)",
	};

	for (const char *sql : not_kept)
	{
		SCOPED_TRACE(sql);
		EXPECT_EQ(keep(sql), nullptr);
		EXPECT_EQ(keep(sql), nullptr);
	}

	const char *sql = "SELECT a FROM kinds WHERE a > 0";

	SetConfigOption("log_statement", "all", VQC_SUSET, VQC_S_SESSION);
	EXPECT_EQ(keep(sql), nullptr);
	EXPECT_EQ(keep(sql), nullptr) << "not kept while statements are logged";
	SetConfigOption("log_statement", "none", VQC_SUSET, VQC_S_SESSION);

	/* nothing was noted meanwhile: seen once, then kept */
	EXPECT_EQ(keep(sql), nullptr);

	CachedPlanSource *source = keep(sql);

	ASSERT_NE(source, nullptr) << "kept once logging is off";
	SetConfigOption("log_statement", "all", VQC_SUSET, VQC_S_SESSION);
	EXPECT_EQ(vq_kept_statement(sql), nullptr) << "not used while statements are logged";
	SetConfigOption("log_statement", "none", VQC_SUSET, VQC_S_SESSION);
}

TEST_F(KeptStatementsTest, TheCallersRawTreeIsLeftAsParsed)
{
	make_table("parsed", {{"a", type_oid::int4}});

	/*
	 * Analysis replaces a sub-select by its query and a join's operands by
	 * range references in the tree it is given.  A text is refused after its
	 * analysis (a regclass literal's value belongs to the moment it was
	 * read), and the caller then analyses its own tree: that tree must be
	 * the parser's still.
	 */
	const struct
	{
		const char *sql;
		bool		kept;
	} cases[] = {
		{"SELECT p.a FROM parsed p LEFT JOIN parsed q ON q.a = p.a WHERE p.a IN (SELECT a FROM parsed)", true},
		{"SELECT p.a FROM parsed p LEFT JOIN parsed q ON q.a = p.a "
		 "WHERE p.tableoid = 'parsed'::regclass AND p.a NOT IN (SELECT a FROM parsed)", false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(keep(c.sql), nullptr) << "seen once";

		Node	   *raw = static_cast<Node *>(list_nth(vq_parse_query(c.sql), 0));
		Node	   *as_parsed = copyObject(raw);
		CachedPlanSource *source = vq_keep_statement(c.sql, raw, CreateCommandTag(raw));

		EXPECT_EQ(source != nullptr, c.kept);
		EXPECT_TRUE(equal(raw, as_parsed)) << "the caller's tree was written on";

		/* the caller's analysis of its tree, as the simple query path does for a refused text */
		List	   *queries = vq_analyze_and_rewrite(raw, c.sql, nullptr, 0);

		ASSERT_EQ(list_length(queries), 1);
		EXPECT_EQ(list_length(static_cast<Query *>(list_nth(queries, 0))->rtable), 3);
	}
}

TEST_F(KeptStatementsTest, AFileChangedBehindTheSessionsBackIsSeenAtTheNextUse)
{
	const Oid	relid = make_table("behind", {{"a", type_oid::int4}});
	const char *sql = "SELECT a FROM behind WHERE a = 1";

	EXPECT_EQ(keep(sql), nullptr);

	CachedPlanSource *source = keep(sql);

	ASSERT_NE(source, nullptr);

	const int	first = plan_of(source, sql);
	const uint64 changes = vq_relation_file_changes();

	EXPECT_NE(changes, 0u) << "the session has shared memory";
	EXPECT_EQ(plan_of(source, sql), first);
	EXPECT_EQ(vq_relation_file_changes(), changes) << "using the kept plan changes no file";

	/* A block added through the storage manager alone, as another process extends a table. */
	Relation	rel = RelationIdGetRelation(relid);

	ASSERT_NE(rel, nullptr);
	RelationOpenSmgr(rel);

	const BlockNumber blocks = smgrnblocks(rel->storage, MAIN_FORKNUM);
	alignas(8) static char zero_page[BLCKSZ];

	smgrextend(rel->storage, MAIN_FORKNUM, blocks, zero_page, true);
	EXPECT_GT(vq_relation_file_changes(), changes);

	const int	grown = plan_of(source, sql);

	EXPECT_GT(grown, first) << "a longer file: the plan is made again";
	EXPECT_EQ(plan_of(source, sql), grown);

	/* Cut back to its old length: made again once more. */
	RelationOpenSmgr(rel);
	smgrtruncate(rel->storage, MAIN_FORKNUM, blocks);
	EXPECT_GT(plan_of(source, sql), grown);
	RelationClose(rel);
}

TEST_F(KeptStatementsTest, TheUnnamedStatementIsKeptUnderItsTextAndParameterTypes)
{
	make_table("unnamed_kept", {{"a", type_oid::int4}});
	const char *sql = "SELECT a FROM unnamed_kept WHERE a = $1";
	const Oid	unspecified[] = {InvalidOid};
	const Oid	int8_type[] = {type_oid::int8};

	/* What Parse of the unnamed statement does (in the fixture's transaction); the statement it leaves. */
	const auto	parse = [sql](const Oid *types) {
		discard_unnamed_statement();
		UnnamedStatement = vq_kept_unnamed_statement(sql, types, 1);
		if (UnnamedStatement != nullptr)
			return UnnamedStatement;

		Node	   *raw = static_cast<Node *>(list_nth(vq_parse_query(sql), 0));
		const bool	to_keep = vq_unnamed_statement_wanted(sql, raw, types, 1);
		CachedPlanSource *source = CreateCachedPlan(raw, sql, CreateCommandTag(raw));
		Oid		   *analysed = static_cast<Oid *>(palloc(sizeof(Oid)));
		int			count = 1;

		analysed[0] = types[0];

		List	   *queries = rewrite_analyzed_query(parse_analyze_varparams(raw, sql, &analysed, &count));

		CompleteCachedPlan(source, queries, nullptr, analysed, count, nullptr, nullptr, 0, true);
		SaveCachedPlan(source);
		UnnamedStatement = source;
		if (to_keep)
			vq_keep_unnamed_statement(source);
		return source;
	};

	CachedPlanSource *first = parse(unspecified);

	ASSERT_NE(first, nullptr);
	EXPECT_FALSE(vq_statement_is_kept(first)) << "a text seen once is not kept";

	CachedPlanSource *second = parse(unspecified);

	EXPECT_TRUE(vq_statement_is_kept(second)) << "seen before: kept";
	EXPECT_EQ(parse(unspecified), second) << "the same text and types: the kept statement";
	EXPECT_EQ(second->num_params, 1);
	EXPECT_EQ(second->param_types[0], type_oid::int4) << "the types analysis found, as first";
	EXPECT_EQ(vq_kept_statement(sql), nullptr) << "a simple query of the text is another statement";

	CachedPlanSource *other = parse(int8_type);

	EXPECT_NE(other, second);
	EXPECT_FALSE(vq_statement_is_kept(other)) << "other parameter types, seen once";
	EXPECT_EQ(other->param_types[0], type_oid::int8);
	EXPECT_EQ(parse(unspecified), second) << "replacing the unnamed statement left the kept one";

	/*
	 * The kept statements go while this one is the unnamed statement: it
	 * stays the unnamed statement, whole, until the next Parse replaces it.
	 */
	vq_forget_kept_statements();
	EXPECT_EQ(vq_kept_statement("SELECT 1"), nullptr);
	EXPECT_EQ(vq_kept_statement_count(), 0);
	EXPECT_EQ(UnnamedStatement, second);
	EXPECT_STREQ(UnnamedStatement->query_string, sql);
	EXPECT_FALSE(vq_statement_is_kept(second));
	EXPECT_FALSE(vq_statement_is_kept(parse(unspecified))) << "seen nowhere since: parsed anew";
	discard_unnamed_statement();
	EXPECT_EQ(UnnamedStatement, nullptr);
}
