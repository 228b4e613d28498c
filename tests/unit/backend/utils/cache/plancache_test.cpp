/*
 * plancache_test.cpp
 *	  The plan cache on a session of the test cluster: the choice between
 *	  generic and custom plans, the cursor options that force one, the
 *	  re-analysis after a table, the search path or a function changed,
 *	  the fixed-result refusal and the refusals of one-shot sources, and
 *	  whether a generic plan's executor locks are its source's planner locks.
 */
#include "vq_analysis_harness.h"

#include <functional>
#include <string>
#include <vector>

#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "nodes/params.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/syscache.h"
#include "catalog/vq_syscache_table.h"
#include "utils/plancache.h"

namespace
{

class PlanCacheTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
	}

	void TearDown() override
	{
		for (CachedPlanSource *s : sources_)
			DropCachedPlan(s);
		sources_.clear();
		VqAnalysisTest::TearDown();
	}

	/* A complete, saved source of one statement with these parameter types. */
	CachedPlanSource *source(const char *sql, std::vector<Oid> types = {}, int cursor_options = 0,
							 bool fixed_result = false)
	{
		Node	   *raw = static_cast<Node *>(list_nth(vq_parse_query(sql), 0));
		CachedPlanSource *s = CreateCachedPlan(raw, sql, CreateCommandTag(raw));
		List	   *queries = vq_analyze_and_rewrite(raw, sql, types.data(), static_cast<int>(types.size()));

		CompleteCachedPlan(s, queries, nullptr, types.data(), static_cast<int>(types.size()), nullptr, nullptr,
						   cursor_options, fixed_result);
		SaveCachedPlan(s);
		sources_.push_back(s);
		return s;
	}

	/* One int4 parameter of value v. */
	static ParamList *int4_param(int32 v)
	{
		auto	   *p = static_cast<ParamList *>(palloc0(offsetof(ParamList, params) + sizeof(ParamListEntry)));

		p->param_count = 1;
		p->params[0] = {Int32GetDatum(v), false, PARAM_FLAG_CONST, type_oid::int4};
		return p;
	}

	/* Gets and releases one plan; whether it was the source's generic plan. */
	static bool use_plan(CachedPlanSource *s, ParamList *params)
	{
		CachedPlan *plan = GetCachedPlan(s, params, false);
		const bool	generic = plan == s->gplan;

		ReleaseCachedPlan(plan, false);
		return generic;
	}

	std::vector<CachedPlanSource *> sources_;
};

TEST_F(PlanCacheTest, WithoutParametersOneGenericPlanServesEveryExecution)
{
	CachedPlanSource *s = source("SELECT a FROM t2");
	CachedPlan *first = GetCachedPlan(s, nullptr, false);
	CachedPlan *second = GetCachedPlan(s, nullptr, false);

	EXPECT_EQ(first, s->gplan);
	EXPECT_EQ(first, second);
	EXPECT_EQ(s->num_custom_plans, 0);
	EXPECT_EQ(first->refcount, 3);	/* the source's and ours */
	ReleaseCachedPlan(first, false);
	ReleaseCachedPlan(second, false);
}

TEST_F(PlanCacheTest, FiveCustomPlansThenTheGenericOneWhileItIsCheaper)
{
	CachedPlanSource *s = source("SELECT a FROM t2 WHERE a = $1", {type_oid::int4});

	for (int i = 1; i <= kCustomPlansBeforeGeneric; i++)
	{
		EXPECT_FALSE(use_plan(s, int4_param(i))) << "execution " << i;
		EXPECT_EQ(s->num_custom_plans, i);
		EXPECT_EQ(s->gplan, nullptr);
	}
	/* The custom average includes planning effort, so the generic plan wins. */
	EXPECT_TRUE(use_plan(s, int4_param(6)));
	EXPECT_GE(s->generic_cost, 0);
	EXPECT_LT(s->generic_cost, s->total_custom_cost / s->num_custom_plans);
	EXPECT_EQ(s->num_custom_plans, kCustomPlansBeforeGeneric);
	EXPECT_TRUE(use_plan(s, int4_param(7)));

	/* Once the custom average is below the generic cost, custom plans come back; the generic one stays linked. */
	s->total_custom_cost = 0;
	CachedPlan *generic = s->gplan;

	EXPECT_FALSE(use_plan(s, int4_param(8)));
	EXPECT_EQ(s->gplan, generic);
	EXPECT_EQ(s->num_custom_plans, kCustomPlansBeforeGeneric + 1);
}

TEST_F(PlanCacheTest, CursorOptionsForceTheGenericOrTheCustomPlan)
{
	CachedPlanSource *generic = source("SELECT a FROM t2 WHERE a = $1", {type_oid::int4}, CURSOR_OPTION_GENERIC_PLAN);
	CachedPlanSource *custom = source("SELECT a FROM t2 WHERE a = $1", {type_oid::int4}, CURSOR_OPTION_CUSTOM_PLAN);

	for (int i = 1; i <= kCustomPlansBeforeGeneric + 2; i++)
	{
		EXPECT_TRUE(use_plan(generic, int4_param(i))) << "execution " << i;
		EXPECT_FALSE(use_plan(custom, int4_param(i))) << "execution " << i;
	}
	EXPECT_EQ(generic->num_custom_plans, 0);
	EXPECT_EQ(custom->num_custom_plans, kCustomPlansBeforeGeneric + 2);
	EXPECT_EQ(custom->gplan, nullptr);
}

TEST_F(PlanCacheTest, AFixedResultRefusesATableWhoseRowTypeChanged)
{
	const Oid	t = make_table("grow", {{"a", type_oid::int4}, {"b", type_oid::text}});
	CachedPlanSource *fixed = source("SELECT * FROM grow", {}, 0, true);
	CachedPlanSource *loose = source("SELECT * FROM grow");

	ASSERT_TRUE(use_plan(fixed, nullptr));
	ASSERT_TRUE(use_plan(loose, nullptr));
	drop_column(t, 2);

	EXPECT_FALSE(fixed->is_valid);
	CaughtError e = catch_error([&] { (void) use_plan(fixed, nullptr); });

	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 0A000: cached plan must not change result type");

	/* Without the flag the new row type is taken. */
	EXPECT_TRUE(use_plan(loose, nullptr));
	ASSERT_NE(loose->resultDesc, nullptr);
	EXPECT_EQ(loose->resultDesc->natts, 1);
}

TEST_F(PlanCacheTest, AChangedSearchPathAnalysesAgain)
{
	CachedPlanSource *s = source("SELECT * FROM t2");

	ASSERT_TRUE(use_plan(s, nullptr));
	const int	generation = s->generation;

	ASSERT_STREQ(s->resultDesc->attrs[0]->attname, "a");
	SetConfigOption("search_path", "s2, public", VQC_USERSET, VQC_S_SESSION);
	EXPECT_TRUE(use_plan(s, nullptr));
	EXPECT_STREQ(s->resultDesc->attrs[0]->attname, "c");
	EXPECT_GT(s->generation, generation);
	SetConfigOption("search_path", "public", VQC_USERSET, VQC_S_SESSION);
}

TEST_F(PlanCacheTest, AChangedFunctionInvalidatesTheSourcesThatUseIt)
{
	constexpr Oid kUsed = 45991;
	constexpr Oid kOther = 45992;
	const VqTestFunctionRow used = {.oid = kUsed, .name = "plus2", .lang = 12,
									.argtypes = {type_oid::int4, type_oid::int4}, .rettype = type_oid::int4,
									.src = "int4pl"};
	VqTestFunctionRow other = used;

	other.oid = kOther;
	other.name = "plus3";
	vq_test_catalog_add_function(used);
	vq_test_catalog_add_function(other);
	CommandCounterIncrement();

	CachedPlanSource *s = source("SELECT plus2(a, 1) FROM t2");

	ASSERT_TRUE(use_plan(s, nullptr));
	/* What dropping or changing a function sends: its function-cache entry is invalid. */
	CallSyscacheCallbacks(FunctionByOid, GetSysCacheHashValue(FunctionByOid, ObjectIdGetDatum(kOther)));
	EXPECT_TRUE(s->is_valid);
	EXPECT_TRUE(s->gplan->is_valid);

	CallSyscacheCallbacks(FunctionByOid, GetSysCacheHashValue(FunctionByOid, ObjectIdGetDatum(kUsed)));
	EXPECT_FALSE(s->is_valid);
	EXPECT_TRUE(use_plan(s, nullptr));
	EXPECT_TRUE(s->is_valid);
}

TEST_F(PlanCacheTest, ResetMarksPlannableSourcesOnlyAndTransactionControlIsLeftAlone)
{
	CachedPlanSource *select = source("SELECT a FROM t2");
	CachedPlanSource *setting = source("SET work_mem = 100");
	CachedPlanSource *rollback = source("ROLLBACK");

	for (CachedPlanSource *s : {select, setting, rollback})
		ASSERT_TRUE(use_plan(s, nullptr));
	ResetPlanCache();
	EXPECT_FALSE(select->is_valid);
	EXPECT_FALSE(select->gplan->is_valid);
	EXPECT_TRUE(setting->is_valid);
	EXPECT_TRUE(rollback->is_valid);

	/* A table changed: the source that reads it is redone, a transaction-control one never. */
	ASSERT_TRUE(use_plan(select, nullptr));
	drop_column(RelnameGetRelid("t2"), 2);
	EXPECT_FALSE(select->is_valid);
	EXPECT_TRUE(rollback->is_valid);
	EXPECT_TRUE(rollback->gplan->is_valid);
}

TEST_F(PlanCacheTest, AnInvalidatedPlanLivesOnForItsHolders)
{
	CachedPlanSource *s = source("SELECT a FROM t2");
	CachedPlan *held = GetCachedPlan(s, nullptr, false);

	ResetPlanCache();
	CachedPlan *fresh = GetCachedPlan(s, nullptr, false);

	EXPECT_NE(fresh, held);
	EXPECT_EQ(s->gplan, fresh);
	/* The source let go of the old plan; ours is the last reference. */
	EXPECT_FALSE(held->is_valid);
	EXPECT_EQ(held->refcount, 1);
	EXPECT_NE(held->stmt_list, NIL);
	ReleaseCachedPlan(held, false);
	ReleaseCachedPlan(fresh, false);
}

TEST_F(PlanCacheTest, AOneShotSourceRefusesToBeSavedCopiedOrMoved)
{
	const char *sql = "SELECT 1";
	Node	   *raw = static_cast<Node *>(list_nth(vq_parse_query(sql), 0));
	CachedPlanSource *s = CreateOneShotCachedPlan(raw, sql, "SELECT");

	CompleteCachedPlan(s, vq_analyze_and_rewrite(raw, sql, nullptr, 0), nullptr, nullptr, 0, nullptr, nullptr, 0,
					   false);

	const struct
	{
		const char *what;
		std::function<void()> call;
		const char *message;
	}			cases[] = {
		{"save", [&] { SaveCachedPlan(s); }, "cannot save one-shot cached plan"},
		{"copy", [&] { (void) CopyCachedPlan(s); }, "cannot copy a one-shot cached plan"},
		{"move", [&] { CachedPlanSetParentContext(s, CurrentMemoryContext); },
		 "cannot move a one-shot cached plan to another context"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(catch_error(c.call).message, c.message) << c.what;
	/* Its plans are custom ones made in the caller's memory. */
	CachedPlan *plan = GetCachedPlan(s, nullptr, false);

	EXPECT_EQ(s->gplan, nullptr);
	EXPECT_TRUE(plan->is_oneshot);
	ReleaseCachedPlan(plan, false);
}

}							/* namespace */

TEST_F(PlanCacheTest, AGenericPlanKnowsWhetherItsSourcesLocksCoverItsOwn)
{
	/*
	 * A generic plan whose executor locks are all planner locks of its
	 * source is used without asking for them again; too many relations to
	 * compare, and the executor locks are taken as ever.
	 */
	const struct
	{
		const char *sql;
		bool		covered;
	} cases[] = {
		{"SELECT a FROM t2 WHERE a = 1", true},
		{"SELECT a FROM t2 WHERE a IN (SELECT c FROM s2.t2)", true},
		{"SELECT a FROM t2 FOR UPDATE", true},
		{"SELECT 1", true},
		{"SELECT 1 FROM t2 a1, t2 a2, t2 a3, t2 a4, t2 a5, t2 a6, t2 a7, t2 a8, t2 a9", false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);

		CachedPlanSource *s = source(c.sql);
		CachedPlan *first = GetCachedPlan(s, nullptr, false);

		ASSERT_EQ(first, s->gplan);
		EXPECT_EQ(first->locks_are_planner_locks, c.covered);

		/* the next use takes the same plan, its locks checked either way */
		CachedPlan *second = GetCachedPlan(s, nullptr, false);

		EXPECT_EQ(second, first);
		ReleaseCachedPlan(first, false);
		ReleaseCachedPlan(second, false);
	}
}
