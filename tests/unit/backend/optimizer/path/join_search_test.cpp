/*
 * join_search_test.cpp
 *	  Statements of several relations planned end to end: which join
 *	  relations the exhaustive search builds under join clauses and outer
 *	  joins, what the join paths carry, and the join plans (nested-loop
 *	  parameters, merge-join arrays, the skew column of a hash join).
 */
#include "vq_analysis_harness.h"
#include "vq_test_bitmapset.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/plan_references.h"
#include "optimizer/planmain.h"
#include "utils/lsyscache_rels.h"

namespace
{

namespace ty = type_oid;

std::string
relids_text(Relids relids)
{
	std::string out = "{";

	for (int m : vq_test_members(relids))
		out += (out.size() > 1 ? "," : "") + std::to_string(m);
	return out + "}";
}

/*
 * What the search left behind: every join relation it built, in order, and
 * the final relation's paths by kind (hash, merge, nested loop, other),
 * with whether each delivers an order (taken in the search: the planner's
 * memory is gone once planning ends).
 */
struct SearchRecord
{
	std::string joinrels;
	int			kinds[4] = {0, 0, 0, 0};
	int			ordered[4] = {0, 0, 0, 0};
};

SearchRecord search_record;

RelOptInfo *
recording_join_search(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	RelOptInfo *rel = standard_join_search(root, levels_needed, initial_rels);
	ListElement *lc;

	foreach(lc, root->join_rel_list)
	{
		RelOptInfo *joinrel = static_cast<RelOptInfo *>(lfirst(lc));

		search_record.joinrels += (search_record.joinrels.empty() ? "" : " ") + relids_text(joinrel->relids) +
			(rel_is_empty(joinrel) ? "empty" : "");
	}
	foreach(lc, rel->pathlist)
	{
		const Path *path = static_cast<const Path *>(lfirst(lc));
		const int	kind = IsA(path, HashPath) ? 0 : IsA(path, MergePath) ? 1 : IsA(path, NestPath) ? 2 : 3;

		search_record.kinds[kind]++;
		if (path->pathkeys != NIL)
			search_record.ordered[kind]++;
	}
	return rel;
}

/* Restores a planner setting when the case ends. */
template <typename T>
class Setting
{
public:
	Setting(T *setting, T value) : setting_(setting), saved_(*setting) { *setting = value; }
	~Setting() { *setting_ = saved_; }

private:
	T		   *setting_;
	T			saved_;
};

class JoinSearchTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		for (const char *name : {"x", "y", "z"})
			tables_.push_back(make_table(name, {{"a", ty::int4}, {"b", ty::int4}}));
		join_search_hook = recording_join_search;
	}

	void TearDown() override
	{
		join_search_hook = nullptr;
		VqAnalysisTest::TearDown();
	}

	/* The join relations the search built for sql, or its error report. */
	std::string joinrels_of(const char *sql)
	{
		search_record = SearchRecord{};

		std::string planned = plan_statement(sql, [](PlannedStmt *) { return std::string(); });

		return planned.empty() ? search_record.joinrels : planned;
	}

	std::vector<Oid> tables_;
};

TEST_F(JoinSearchTest, JoinRelationsTheSearchBuilds)
{
	const std::vector<VqAnalysisCase> cases = {
		/* clauses only x-y and y-z: never x⋈z at level 2 */
		{"SELECT 1 FROM x, y, z WHERE x.a = y.a AND y.b = z.b", "{1,2} {2,3} {1,2,3}"},
		{"SELECT 1 FROM x, y, z WHERE x.a = y.a AND y.b = z.b AND x.b = z.a", "{1,2} {1,3} {2,3} {1,2,3}"},
		/* no clause at all: cross joins */
		{"SELECT 1 FROM x, y", "{1,2}"},
		{"SELECT 1 FROM x, y, z WHERE x.a = y.a", "{1,2} {1,3} {2,3} {1,2,3}"},
		/* the inner side of a left join is built first; x never joins one of its relations alone */
		{"SELECT 1 FROM x LEFT JOIN (y JOIN z ON y.a = z.a) ON x.b = y.b", "{2,3} {1,2,3}"},
		/* a strict upper left join may also go first: y⋈z (z is range entry 4) */
		{"SELECT 1 FROM x LEFT JOIN y ON x.a = y.a LEFT JOIN z ON y.b = z.b", "{1,2} {2,4} {1,2,4}"},
		{"SELECT 1 FROM x LEFT JOIN y ON x.a = y.a LEFT JOIN z ON coalesce(y.b, 0) = z.b", "{1,2} {1,2,4}"},
		/* a constant-false join clause leaves the join relation empty */
		{"SELECT 1 FROM x JOIN y ON x.a = y.a AND 1 = 2", "{1,2}empty"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(joinrels_of(c.sql), c.expected) << c.sql;
}

TEST_F(JoinSearchTest, FullJoinNeedsAMergeOrHashJoinableCondition)
{
	Setting<bool> no_merge(&enable_mergejoin, false);
	Setting<bool> no_hash(&enable_hashjoin, false);

	/* switched off, both methods are still tried for a full join */
	EXPECT_EQ(joinrels_of("SELECT 1 FROM x FULL JOIN y ON x.a = y.a"), "{1,2}");
	EXPECT_EQ(joinrels_of("SELECT 1 FROM x FULL JOIN y ON x.a < y.a"),
			  "ERROR 0A000: FULL JOIN is only supported with merge-joinable or hash-joinable join conditions");
}

TEST_F(JoinSearchTest, PathKindsOfTheFinalJoinRelation)
{
	ASSERT_EQ(joinrels_of("SELECT 1 FROM x JOIN y ON x.a = y.a ORDER BY x.a"), "{1,2}");

	const SearchRecord &r = search_record;

	EXPECT_EQ(r.ordered[0], 0) << "a hash join delivers no order";
	EXPECT_EQ(r.ordered[1], r.kinds[1]) << "a merge join delivers its merge order";
	EXPECT_GT(r.kinds[0] + r.kinds[1] + r.kinds[2], 0);
	EXPECT_EQ(r.kinds[3], 0) << "only join paths";
}

/* The join plan nodes: nestParams of nested loops, merge arrays, the skew column of hashes. */
struct JoinPlanText
{
	List	   *rtable;

	std::string var(const Var *v) const
	{
		if (v->varno == OUTER_SIDE_VARNO)
			return "outer." + std::to_string(v->varattno);

		const RangeTblEntry *rte = static_cast<const RangeTblEntry *>(list_nth(rtable, static_cast<int>(v->varno) - 1));

		return std::string(rte->eref->aliasname) + "." + std::to_string(v->varattno);
	}

	void		node(std::string *out, const Plan *plan, int depth) const
	{
		if (plan == nullptr)
			return;

		std::string line = std::string(static_cast<size_t>(depth) * 2, ' ');

		switch (nodeTag(plan))
		{
			case T_NestLoop:
				{
					line += "NestLoop params=[";

					const NestLoop *nl = reinterpret_cast<const NestLoop *>(plan);
					const ListElement *lc;
					bool		first = true;

					foreach(lc, nl->nestParams)
					{
						const NestLoopParam *nlp = static_cast<const NestLoopParam *>(lfirst(lc));

						line += (first ? "" : " ") + std::to_string(nlp->paramno) + ":" + var(nlp->paramval);
						first = false;
					}
					line += "]";
					break;
				}
			case T_MergeJoin:
				{
					const MergeJoin *mj = reinterpret_cast<const MergeJoin *>(plan);

					line += "MergeJoin clauses=" + std::to_string(length(mj->mergeclauses));
					for (int i = 0; i < length(mj->mergeclauses); i++)
						line += " [" + std::to_string(mj->mergeFamilies[i]) + "/" +
							std::to_string(mj->mergeCollations[i]) + "/" + std::to_string(mj->mergeStrategies[i]) +
							"/" + std::to_string(mj->mergeNullsFirst[i]) + "]";
					break;
				}
			case T_HashJoin:
				line += "HashJoin clauses=" + std::to_string(length(reinterpret_cast<const HashJoin *>(plan)->hashclauses));
				break;
			case T_Hash:
				{
					const Hash *h = reinterpret_cast<const Hash *>(plan);

					line += "Hash skew=" + (h->skewTable == InvalidOid ? std::string("0") : get_rel_name(h->skewTable)) +
						"." + std::to_string(h->skewColumn) + " inh=" + std::to_string(h->skewInherit) +
						" type=" + std::to_string(h->skewColType) + " typmod=" + std::to_string(h->skewColTypmod);
					break;
				}
			case T_SeqScan:
				{
					const uint32 scanrelid = reinterpret_cast<const Scan *>(plan)->scanrelid;
					const RangeTblEntry *rte =
						static_cast<const RangeTblEntry *>(list_nth(rtable, static_cast<int>(scanrelid) - 1));

					line += std::string("SeqScan ") + rte->eref->aliasname;
					break;
				}
			case T_FunctionScan:
				line += "FunctionScan";
				break;
			case T_Sort:
				line += "Sort";
				break;
			case T_Material:
				line += "Material";
				break;
			default:
				line += "node " + std::to_string(static_cast<int>(nodeTag(plan)));
		}
		*out += (out->empty() ? "" : "\n") + line;
		node(out, plan->lefttree, depth + 1);
		node(out, plan->righttree, depth + 1);
	}
};

std::string
join_plan_text(PlannedStmt *stmt)
{
	std::string out;

	JoinPlanText{stmt->rtable}.node(&out, stmt->planTree, 0);
	return out;
}

TEST_F(JoinSearchTest, HashJoinSkewColumn)
{
	Setting<bool> no_merge(&enable_mergejoin, false);
	Setting<bool> no_nestloop(&enable_nestloop, false);
	const std::string int4 = std::to_string(ty::int4);
	const std::vector<VqAnalysisCase> cases = {
		/* one clause over a plain column of the outer table */
		{"SELECT 1 FROM x JOIN y ON x.a = y.b",
		 "HashJoin clauses=1\n  SeqScan x\n  Hash skew=x.1 inh=0 type=" + int4 + " typmod=-1\n    SeqScan y"},
		{"SELECT 1 FROM x JOIN y ON y.b = x.b",
		 "HashJoin clauses=1\n  SeqScan x\n  Hash skew=x.2 inh=0 type=" + int4 + " typmod=-1\n    SeqScan y"},
		/* two clauses, or an expression as the outer operand: no skew column */
		{"SELECT 1 FROM x JOIN y ON x.a = y.a AND x.b = y.b",
		 "HashJoin clauses=2\n  SeqScan x\n  Hash skew=0.0 inh=0 type=0 typmod=-1\n    SeqScan y"},
		{"SELECT 1 FROM x JOIN y ON x.a + 1 = y.b",
		 "HashJoin clauses=1\n  SeqScan x\n  Hash skew=0.0 inh=0 type=0 typmod=-1\n    SeqScan y"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, join_plan_text), c.expected) << c.sql;
}

/* An outer value read two levels down is one parameter, attached to the nested loop whose outer side has it. */
TEST_F(JoinSearchTest, NestLoopParamsGoToTheLoopThatProducesThem)
{
	Setting<int> collapse(&join_collapse_limit, 1);
	Setting<bool> no_material(&enable_material, false);

	EXPECT_EQ(plan_statement("SELECT 1 FROM x CROSS JOIN (y CROSS JOIN LATERAL "
							 "generate_series(x.a, x.a + x.b) g)",
							 join_plan_text),
			  "NestLoop params=[0:outer.1 1:outer.2]\n  SeqScan x\n  NestLoop params=[]\n    SeqScan y\n"
			  "    FunctionScan");
	EXPECT_EQ(plan_statement("SELECT 1 FROM x CROSS JOIN y CROSS JOIN z CROSS JOIN LATERAL "
							 "generate_series(y.a, y.a) g",
							 join_plan_text),
			  "NestLoop params=[0:outer.1]\n  NestLoop params=[]\n    NestLoop params=[]\n      SeqScan x\n"
			  "      SeqScan y\n    SeqScan z\n  FunctionScan");
}

/* Two merge clauses on one outer key: the second re-uses the first's outer pathkey. */
TEST_F(JoinSearchTest, MergeClausesSharingAnOuterKey)
{
	Setting<bool> no_hash(&enable_hashjoin, false);
	Setting<bool> no_nestloop(&enable_nestloop, false);
	/* the B-tree family of the integer types, ascending, nulls last */
	const std::string fam = "[7101/0/1/0]";

	EXPECT_EQ(plan_statement("SELECT 1 FROM x LEFT JOIN y ON x.a = y.a AND x.a = y.b", join_plan_text),
			  "MergeJoin clauses=2 " + fam + " " + fam + "\n  Sort\n    SeqScan x\n  Sort\n    SeqScan y");
}

}							/* namespace */
