/*
 * geqo_test.cpp
 *	  The genetic join search: population and generation counts from the
 *	  settings, the tours one seed gives, the edge recombination, trials
 *	  that leave the planner's join list as they found it, and one plan per
 *	  seed for a chain of joined tables.
 */
#include "vq_analysis_harness.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/geqo.h"
#include "optimizer/paths.h"
#include "utils/guc.h"

namespace
{

/* Sets an int or double setting for one scope. */
template <typename T>
class Setting
{
public:
	Setting(T *variable, T value) : variable_(variable), saved_(*variable) { *variable = value; }
	~Setting() { *variable_ = saved_; }

private:
	T		   *variable_;
	T			saved_;
};

/* A planner record with a search state of its own, for the random numbers. */
PlannerInfo *
root_with_search_state(double seed)
{
	PlannerInfo *root = makeNode(PlannerInfo);

	root->join_search_state = palloc0_object<GeneticSearchState>();
	geqo_set_seed(root, seed);
	return root;
}

std::vector<Gene>
tour_of(const Gene *tour, int n)
{
	return std::vector<Gene>(tour, tour + n);
}

bool
is_permutation_of_1_to_n(std::vector<Gene> tour)
{
	std::sort(tour.begin(), tour.end());
	for (size_t i = 0; i < tour.size(); i++)
	{
		if (tour[i] != static_cast<Gene>(i + 1))
			return false;
	}
	return true;
}

class GeqoTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		for (int i = 1; i <= kTables; i++)
			make_table(("g" + std::to_string(i)).c_str(), {{"k", type_oid::int4}, {"v", type_oid::int4}});
	}

	/* SELECT over g1 .. gn joined in a chain g1.v = g2.k, g2.v = g3.k, ... */
	static std::string chain_query(int n)
	{
		std::string from;
		std::string where;

		for (int i = 1; i <= n; i++)
		{
			from += (i > 1 ? ", g" : "g") + std::to_string(i);
			if (i > 1)
				where += (i > 2 ? " AND g" : "g") + std::to_string(i - 1) + ".v = g" + std::to_string(i) + ".k";
		}
		return "SELECT g1.k, g" + std::to_string(n) + ".v FROM " + from + " WHERE " + where;
	}

	static constexpr int kTables = 8;
};

TEST_F(GeqoTest, SettingsGiveThePopulationAndTheGenerations)
{
	struct Case
	{
		int			relations;
		int			pool_size_setting;
		int			effort;
		int			generations_setting;
		int			pool_size;
		int			generations;
	};
	const Case	cases[] = {
		{12, 0, 5, 0, 250, 250},	/* 2^13 capped at 50 x effort */
		{12, 1, 5, 0, 250, 250},	/* a pool size below 2 is derived */
		{12, 30, 5, 7, 30, 7},
		{3, 0, 5, 0, 50, 50},		/* 2^4 raised to 10 x effort */
		{5, 0, 5, 0, 64, 64},
		{5, 0, 1, 0, 50, 50},
		{12, 0, 10, 0, 500, 500},
	};

	for (const Case &c : cases)
	{
		Setting<int> pool(&geqo_pool_size, c.pool_size_setting);
		Setting<int> effort(&geqo_effort, c.effort);
		Setting<int> generations(&geqo_generations, c.generations_setting);
		const int	size = pool_size_for(c.relations);

		EXPECT_EQ(size, c.pool_size) << c.relations << " relations, pool setting " << c.pool_size_setting;
		EXPECT_EQ(generations_for(size), c.generations) << c.relations << " relations";
	}
}

TEST_F(GeqoTest, OneSeedGivesOneSequenceOfTours)
{
	/* the first tours of seed 0.3, as the 48-bit generator defines them */
	const std::vector<std::vector<Gene>> golden = {{3, 5, 4, 1, 6, 2}, {4, 6, 5, 3, 2, 1}, {4, 5, 1, 2, 6, 3}};
	PlannerInfo *root = root_with_search_state(0.3);
	Gene		tour[7];

	for (const std::vector<Gene> &expected : golden)
	{
		init_tour(root, tour, 6);
		EXPECT_EQ(tour_of(tour, 6), expected);
	}

	/* another seed, another sequence */
	root = root_with_search_state(0.7);
	init_tour(root, tour, 6);
	EXPECT_NE(tour_of(tour, 6), golden[0]);
	EXPECT_TRUE(is_permutation_of_1_to_n(tour_of(tour, 6)));
}

TEST_F(GeqoTest, EdgeRecombinationKeepsSharedEdgesAndMakesATour)
{
	Gene		mother[9] = {1, 2, 3, 4, 5, 6, 7, 8};
	Gene		father[9] = {1, 2, 3, 4, 8, 7, 6, 5};
	EdgeEntry  *table = alloc_edge_table(8);

	/* 8 edges of the mother, and of the father's 8 the ones it does not share: 4-8 and 5-1 */
	EXPECT_DOUBLE_EQ(gimme_edge_table(mother, father, 8, table), 2.0 * 10 / 8);
	/* 2-3 is in both parents: stored negated on both sides */
	EXPECT_NE(std::find(table[2].edge_list, table[2].edge_list + table[2].total_edges, -3),
			  table[2].edge_list + table[2].total_edges);
	EXPECT_EQ(table[2].total_edges, 2);
	EXPECT_EQ(table[4].total_edges, 3);	/* 3, 5 and 8 */

	for (double seed : {0.1, 0.4, 0.9})
	{
		PlannerInfo *root = root_with_search_state(seed);
		Gene		child[9];

		(void) gimme_edge_table(mother, father, 8, table);
		(void) gimme_tour(root, table, child, 8);
		EXPECT_TRUE(is_permutation_of_1_to_n(tour_of(child, 8))) << "seed " << seed;
	}
}

/* Whether the genes of child at the positions where it differs from base come in order's order. */
bool
moved_genes_follow(const std::vector<Gene> &child, const std::vector<Gene> &base, const std::vector<Gene> &order)
{
	std::vector<size_t> rank(order.size() + 1);

	for (size_t i = 0; i < order.size(); i++)
		rank[static_cast<size_t>(order[i])] = i;

	size_t		last = 0;
	bool		first = true;

	for (size_t i = 0; i < child.size(); i++)
	{
		if (child[i] == base[i])
			continue;
		const size_t r = rank[static_cast<size_t>(child[i])];

		if (!first && r < last)
			return false;
		last = r;
		first = false;
	}
	return true;
}

/* The segment the segment crossovers draw first from a state seeded with seed. */
std::pair<int, int>
segment_drawn(double seed, int n)
{
	PlannerInfo *root = root_with_search_state(seed);
	int			left = geqo_randint(root, n - 1, 0);
	int			right = geqo_randint(root, n - 1, 0);

	return {std::min(left, right), std::max(left, right)};
}

TEST_F(GeqoTest, TheOtherCrossoversMakeToursFromTheirParents)
{
	using Crossover = void (*)(PlannerInfo *, const Gene *, const Gene *, Gene *, int, CityEntry *);
	const struct
	{
		const char *name;
		Crossover	op;
	}			ops[] = {{"px", px}, {"ox1", ox1}, {"ox2", ox2}, {"pmx", pmx}};

	for (int n = 1; n <= 12; n++)
	{
		for (double seed : {0.05, 0.3, 0.6, 0.95})
		{
			SCOPED_TRACE(testing::Message() << n << " genes, seed " << seed);
			PlannerInfo *parents = root_with_search_state(seed / 2);
			Gene		t1[13];
			Gene		t2[13];
			Gene		child[13];
			CityEntry  *table = alloc_city_table(n);

			init_tour(parents, t1, n);
			init_tour(parents, t2, n);
			const std::vector<Gene> p1 = tour_of(t1, n);
			const std::vector<Gene> p2 = tour_of(t2, n);

			/* cycle crossover: every gene from the same position of one parent */
			const int	differences = cx(root_with_search_state(seed), t1, t2, child, n, table);
			std::vector<Gene> c = tour_of(child, n);
			int			counted = 0;

			EXPECT_TRUE(is_permutation_of_1_to_n(c));
			for (int i = 0; i < n; i++)
			{
				EXPECT_TRUE(c[i] == p1[i] || c[i] == p2[i]) << "cx position " << i;
				counted += c[i] != p1[i];
			}
			EXPECT_EQ(differences, counted);

			for (const auto &o : ops)
			{
				o.op(root_with_search_state(seed), t1, t2, child, n, table);
				c = tour_of(child, n);
				EXPECT_TRUE(is_permutation_of_1_to_n(c)) << o.name;
				/* identical parents give the parent back */
				o.op(root_with_search_state(seed), t1, t1, child, n, table);
				EXPECT_EQ(tour_of(child, n), p1) << o.name;
			}

			/* position and order-based crossover: at least n - 2n/3 genes stay, the moved ones in t2's order */
			for (Crossover op : {px, ox2})
			{
				op(root_with_search_state(seed), t1, t2, child, n, table);
				c = tour_of(child, n);
				int			kept = 0;

				for (int i = 0; i < n; i++)
					kept += c[i] == p1[i];
				EXPECT_GE(kept, n / 3);
				EXPECT_TRUE(moved_genes_follow(c, p1, p2));

				/*
				 * Against the reversed first parent at least two genes (n/3 chosen, n/3 not)
				 * change places, in the reversed order.
				 */
				if (n >= 6)
				{
					const std::vector<Gene> reversed(p1.rbegin(), p1.rend());

					op(root_with_search_state(seed), t1, reversed.data(), child, n, table);
					c = tour_of(child, n);
					EXPECT_TRUE(is_permutation_of_1_to_n(c));
					EXPECT_NE(c, p1);
					EXPECT_TRUE(moved_genes_follow(c, p1, reversed));
				}
			}

			/* segment crossovers: the drawn segment of t1 is in the child */
			const auto [left, right] = segment_drawn(seed, n);
			std::vector<bool> in_segment(static_cast<size_t>(n) + 1, false);

			for (int i = left; i <= right; i++)
				in_segment[static_cast<size_t>(p1[i])] = true;

			ox1(root_with_search_state(seed), t1, t2, child, n, table);
			c = tour_of(child, n);
			for (int i = left; i <= right; i++)
				EXPECT_EQ(c[i], p1[i]) << "ox1 position " << i;
			/* after the segment, circularly, t2's other genes in its order from the same place */
			std::vector<Gene> rest_child;
			std::vector<Gene> rest_t2;

			for (int k = 1; k <= n; k++)
			{
				const int	i = (right + k) % n;

				if (i < left || i > right)
					rest_child.push_back(c[i]);
				if (!in_segment[static_cast<size_t>(p2[i])])
					rest_t2.push_back(p2[i]);
			}
			EXPECT_EQ(rest_child, rest_t2);

			pmx(root_with_search_state(seed), t1, t2, child, n, table);
			c = tour_of(child, n);
			for (int i = 0; i < n; i++)
			{
				if (i >= left && i <= right)
				{
					EXPECT_EQ(c[i], p1[i]) << "pmx position " << i;
				}
				else if (!in_segment[static_cast<size_t>(p2[i])])
				{
					EXPECT_EQ(c[i], p2[i]) << "pmx position " << i;
				}
			}
			free_city_table(table);
		}
	}
}

TEST_F(GeqoTest, MutationSwapsAtMostAThirdOfTheGenes)
{
	bool		changed = false;

	for (int n = 1; n <= 12; n++)
	{
		for (double seed : {0.1, 0.5, 0.8})
		{
			Gene		tour[13];

			for (int i = 0; i < n; i++)
				tour[i] = static_cast<Gene>(i + 1);
			geqo_mutation(root_with_search_state(seed), tour, n);

			const std::vector<Gene> t = tour_of(tour, n);
			int			moved = 0;

			EXPECT_TRUE(is_permutation_of_1_to_n(t)) << n << " genes, seed " << seed;
			for (int i = 0; i < n; i++)
				moved += t[i] != i + 1;
			EXPECT_LE(moved, 2 * (n / 3)) << n << " genes, seed " << seed;
			changed |= moved > 0;
		}
	}
	EXPECT_TRUE(changed);
}

TEST_F(GeqoTest, TheBestChildMovesToItsPlaceAndTheWorstIsDropped)
{
	Gene		tours[4][3] = {{1, 2, 3}, {2, 1, 3}, {3, 1, 2}, {1, 3, 2}};
	Individual	members[4] = {{tours[0], 1.0}, {tours[1], 2.0}, {tours[2], 3.0}, {tours[3], 4.0}};
	Population	pool{members, 4, 3};
	Gene		child_tour[4] = {3, 2, 1};
	Individual	child{child_tour, 2.5};

	spread_chromo(&child, &pool);
	EXPECT_EQ(pool.data[2].worth, 2.5);
	EXPECT_EQ(tour_of(pool.data[2].tour, 3), (std::vector<Gene>{3, 2, 1}));
	EXPECT_EQ(pool.data[3].worth, 3.0);

	/* worse than the worst: nothing changes */
	Individual	bad{child_tour, 9.0};

	spread_chromo(&bad, &pool);
	EXPECT_EQ(pool.data[3].worth, 3.0);

	/* better than the best goes first */
	Individual	best{child_tour, 0.5};

	spread_chromo(&best, &pool);
	EXPECT_EQ(pool.data[0].worth, 0.5);
	EXPECT_EQ(pool.data[1].worth, 1.0);
	EXPECT_EQ(pool.data[3].worth, 2.5);
}

/* What the trial hook saw. */
struct TrialRecord
{
	int			trials = 0;
	int			list_changed = 0;
	int			infinite = 0;
};

TrialRecord trial_record;

/* Runs trials of random tours on the real planner state, then the search itself. */
RelOptInfo *
trials_then_geqo(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	auto	   *state = palloc0_object<GeneticSearchState>();

	state->initial_rels = initial_rels;
	root->join_search_state = state;
	geqo_set_seed(root, 0.25);

	std::vector<Gene> tour(static_cast<size_t>(levels_needed) + 1);

	for (int i = 0; i < 20; i++)
	{
		const int	before = length(root->join_rel_list);

		init_tour(root, tour.data(), levels_needed);
		if (geqo_eval(root, tour.data(), levels_needed) == DBL_MAX)
			trial_record.infinite++;
		if (length(root->join_rel_list) != before)
			trial_record.list_changed++;
		trial_record.trials++;
	}
	root->join_search_state = nullptr;
	return geqo(root, levels_needed, initial_rels);
}

TEST_F(GeqoTest, TrialsLeaveTheJoinListAsTheyFoundIt)
{
	join_search_hook_type saved = join_search_hook;

	join_search_hook = trials_then_geqo;
	trial_record = TrialRecord();

	const std::string planned = plan_statement(chain_query(6).c_str(), [](PlannedStmt *stmt) {
		return std::string(stmt->planTree != nullptr ? "planned" : "none");
	});

	join_search_hook = saved;
	EXPECT_EQ(planned, "planned");
	EXPECT_EQ(trial_record.trials, 20);
	EXPECT_EQ(trial_record.list_changed, 0);
	/* inner joins only: every order can be completed */
	EXPECT_EQ(trial_record.infinite, 0);
}

/* The join order of a plan: scanned relations in plan order, joins in brackets. */
std::string
join_order_text(PlannedStmt *stmt, Plan *plan)
{
	if (plan == nullptr)
		return "";
	if (IsA(plan, SeqScan) || IsA(plan, IndexScan))
	{
		const uint32 rti = reinterpret_cast<Scan *>(plan)->scanrelid;

		return static_cast<RangeTblEntry *>(list_nth(stmt->rtable, static_cast<int>(rti) - 1))->eref->aliasname;
	}
	if (IsA(plan, NestLoop) || IsA(plan, MergeJoin) || IsA(plan, HashJoin))
		return "(" + join_order_text(stmt, plan->lefttree) + " " + join_order_text(stmt, plan->righttree) + ")";
	return join_order_text(stmt, plan->lefttree);
}

TEST_F(GeqoTest, OneSeedGivesOnePlan)
{
	ASSERT_EQ(execute_statement("INSERT INTO g1 SELECT i, i FROM generate_series(1, 50) i"), "(processed 50)");
	for (int i = 2; i <= kTables; i++)
	{
		const std::string sql = "INSERT INTO g" + std::to_string(i) + " SELECT i, i + " + std::to_string(i) +
			" FROM generate_series(1, " + std::to_string(10 * i) + ") i";

		ASSERT_EQ(execute_statement(sql.c_str()), "(processed " + std::to_string(10 * i) + ")");
	}

	const std::string sql = chain_query(kTables);
	const auto	show = [](PlannedStmt *stmt) { return join_order_text(stmt, stmt->planTree); };
	std::string exhaustive_rows = execute_statement((sql + " ORDER BY 1").c_str());

	Setting<int> threshold(&geqo_threshold, 2);
	Setting<bool> on(&enable_geqo, true);
	Setting<double> seed(&Geqo_seed, 0.5);
	const std::string first = plan_statement(sql.c_str(), show);

	EXPECT_EQ(plan_statement(sql.c_str(), show), first);
	/* every table once in the plan */
	for (int i = 1; i <= kTables; i++)
		EXPECT_NE(first.find("g" + std::to_string(i)), std::string::npos) << first;
	EXPECT_EQ(execute_statement((sql + " ORDER BY 1").c_str()), exhaustive_rows);
	EXPECT_NE(exhaustive_rows.find('\n'), std::string::npos);
}

}								/* namespace */
