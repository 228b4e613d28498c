/*
 * pathnode_test.cpp
 *	  Path comparison and the path list: which of two paths add_path keeps
 *	  (costs within 1% equal, the exact-tie factor, start-up costs only
 *	  where the relation asks for them, sort orders, required-outer sets,
 *	  rows), the order of the list, the cheapest paths set_cheapest picks,
 *	  the exact comparisons and the precheck.
 */
#include "planner_support.h"

#include <string>
#include <vector>

#include "optimizer/pathnode.h"

namespace
{

class PathListTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		keys_[0] = test_pathkey();
		keys_[1] = test_pathkey();
	}

	/* The first n of two shared path keys, as a new list. */
	List	   *keys(int n)
	{
		List	   *l = NIL;

		for (int i = 0; i < n; i++)
			l = lappend(l, keys_[i]);
		return l;
	}

	PathKey    *keys_[2] = {};
};

struct PathSpec
{
	Cost		startup;
	Cost		total;
	double		rows;
	int			nkeys = 0;
	std::vector<int> outer = {};
};

enum class Kept
{
	OldOnly,					/* the new path was rejected */
	NewOnly,					/* the new path replaced the old one */
	Both,
};

const char *
kept_name(Kept k)
{
	return k == Kept::OldOnly ? "old only" : k == Kept::NewOnly ? "new only" : "both";
}

}							/* namespace */

TEST_F(PathListTest, AddPathKeepsTheNewPathTheOldOneOrBoth)
{
	const struct
	{
		const char *what;
		PathSpec	old_path;
		PathSpec	new_path;
		bool		consider_startup;
		bool		consider_param_startup;
		Kept		expected;
	}			cases[] = {
		{"0.5% dearer in total: equal within 1%, the old path wins the exact tie",
		 {0, 100, 100}, {0, 100.5, 100}, false, false, Kept::OldOnly},
		{"0.5% cheaper in total: equal within 1%, but cheaper beyond the exact tie",
		 {0, 100, 100}, {0, 99.5, 100}, false, false, Kept::NewOnly},
		{"identical costs: the old path stays", {0, 100, 100}, {0, 100, 100}, false, false, Kept::OldOnly},
		{"cheaper by less than the exact-tie factor 1.0000000001",
		 {0, 100, 100}, {0, 99.999999999, 100}, false, false, Kept::OldOnly},
		{"cheaper by more than the exact-tie factor",
		 {0, 100, 100}, {0, 99.99999998, 100}, false, false, Kept::NewOnly},
		{"2% cheaper in total", {0, 100, 100}, {0, 98, 100}, false, false, Kept::NewOnly},
		{"2% dearer in total", {0, 100, 100}, {0, 102, 100}, false, false, Kept::OldOnly},
		{"2% dearer in total, 2% cheaper in start-up, start-up not considered",
		 {10, 100, 100}, {9.8, 102, 100}, false, false, Kept::OldOnly},
		{"2% dearer in total, 2% cheaper in start-up, start-up considered",
		 {10, 100, 100}, {9.8, 102, 100}, true, false, Kept::Both},
		{"equal totals: the cheaper start-up wins", {10, 100, 100}, {5, 100, 100}, false, false,
		 Kept::NewOnly},
		{"equal cost, longer sort order", {0, 100, 100, 0}, {0, 100, 100, 1}, false, false, Kept::NewOnly},
		{"equal cost, shorter sort order", {0, 100, 100, 2}, {0, 100, 100, 1}, false, false, Kept::OldOnly},
		{"cheaper but with a shorter sort order", {0, 100, 100, 1}, {0, 90, 100, 0}, false, false, Kept::Both},
		{"dearer but with a longer sort order", {0, 100, 100, 0}, {0, 110, 100, 1}, false, false, Kept::Both},
		{"equal cost and order, fewer rows", {0, 100, 100}, {0, 100, 50}, false, false, Kept::NewOnly},
		{"equal cost and order, more rows", {0, 100, 100}, {0, 100, 150}, false, false, Kept::OldOnly},
		{"cheaper but more rows", {0, 100, 100}, {0, 90, 150}, false, false, Kept::Both},
		{"dearer but fewer rows", {0, 100, 100}, {0, 110, 50}, false, false, Kept::Both},
		{"the old path needs more outer relations", {0, 100, 100, 0, {2, 3}}, {0, 100, 100, 0, {2}},
		 false, false, Kept::NewOnly},
		{"the new path needs more outer relations", {0, 100, 100, 0, {2}}, {0, 100, 100, 0, {2, 3}},
		 false, false, Kept::OldOnly},
		{"cheaper, but needs more outer relations", {0, 100, 100, 0, {2}}, {0, 50, 100, 0, {2, 3}},
		 false, false, Kept::Both},
		{"incomparable outer relations", {0, 100, 100, 0, {2}}, {0, 100, 100, 0, {3}}, false, false,
		 Kept::Both},
		{"an unparameterised path against a parameterised one of equal cost",
		 {0, 100, 100, 0, {2}}, {0, 100, 100}, false, false, Kept::NewOnly},
		{"a parameterised path's sort order is no advantage", {0, 100, 100, 0, {2}},
		 {0, 100, 100, 1, {2}}, false, false, Kept::OldOnly},
		{"parameterised: start-up only with consider_param_startup", {10, 100, 100, 0, {2}},
		 {9.8, 102, 100, 0, {2}}, true, false, Kept::OldOnly},
		{"parameterised: start-up considered", {10, 100, 100, 0, {2}}, {9.8, 102, 100, 0, {2}},
		 false, true, Kept::Both},
		{"parameterised: equal totals, start-up does not decide", {10, 100, 100, 0, {2}},
		 {5, 100, 100, 0, {2}}, false, false, Kept::OldOnly},
	};

	for (const auto &c : cases)
	{
		RelOptInfo *rel = test_rel(1, c.consider_startup, c.consider_param_startup);
		Path	   *old_path = test_path(rel, c.old_path.startup, c.old_path.total, c.old_path.rows,
										 keys(c.old_path.nkeys), relids_from(c.old_path.outer));
		Path	   *new_path = test_path(rel, c.new_path.startup, c.new_path.total, c.new_path.rows,
										 keys(c.new_path.nkeys), relids_from(c.new_path.outer));

		add_path(rel, old_path);
		add_path(rel, new_path);

		/* Only pointer identity is compared: a rejected path has been freed. */
		const bool	has_old = list_member_ptr(rel->pathlist, old_path);
		const bool	has_new = list_member_ptr(rel->pathlist, new_path);
		const Kept	got = has_old && has_new ? Kept::Both : has_new ? Kept::NewOnly : Kept::OldOnly;

		EXPECT_TRUE(has_old || has_new) << c.what;
		EXPECT_EQ(length(rel->pathlist), got == Kept::Both ? 2 : 1) << c.what;
		EXPECT_STREQ(kept_name(got), kept_name(c.expected)) << c.what;
	}
}

TEST_F(PathListTest, OneDominatingPathRemovesSeveralAndTheListStaysInTotalCostOrder)
{
	RelOptInfo *rel = test_rel(1);
	Path	   *p30 = test_path(rel, 0, 30, 10, NIL, relids_of({2}));
	Path	   *p10 = test_path(rel, 0, 10, 10, NIL, relids_of({3}));
	Path	   *p20 = test_path(rel, 0, 20, 10, NIL, relids_of({4}));
	Path	   *p20b = test_path(rel, 0, 20, 10, NIL, relids_of({5}));

	for (Path *p : {p30, p10, p20, p20b})
		add_path(rel, p);

	/* Incomparable parameterisations all survive; equal totals keep their arrival order. */
	std::vector<Path *> order;
	ListElement *lc;

	foreach(lc, rel->pathlist)
		order.push_back(static_cast<Path *>(lfirst(lc)));
	EXPECT_EQ(order, (std::vector<Path *>{p10, p20, p20b, p30}));

	/* An unparameterised path cheaper than all of them needs less and replaces every one. */
	Path	   *best = test_path(rel, 0, 5, 10);

	add_path(rel, best);
	ASSERT_EQ(length(rel->pathlist), 1);
	EXPECT_EQ(lfirst(list_head(rel->pathlist)), best);
}

TEST_F(PathListTest, RejectedIndexPathsAreNotFreed)
{
	/* Freed memory is overwritten in this build, so a freed path would show it. */
	RelOptInfo *rel = test_rel(1);
	IndexPath  *kept = test_path<IndexPath>(rel, 0, 100, 10);
	IndexPath  *rejected = test_path<IndexPath>(rel, 0, 200, 10);
	IndexPath  *cheaper = test_path<IndexPath>(rel, 0, 50, 10);

	add_path(rel, kept);
	add_path(rel, rejected);
	EXPECT_EQ(rejected->total_cost, 200);
	EXPECT_EQ(rejected->rows, 10);

	add_path(rel, cheaper);
	ASSERT_EQ(length(rel->pathlist), 1);
	EXPECT_EQ(lfirst(list_head(rel->pathlist)), cheaper);
	EXPECT_EQ(kept->total_cost, 100);	/* removed from the list, still intact */
}

TEST_F(PathListTest, SetCheapestPicksPerCriterionAndListsParameterisedPaths)
{
	/* Only parameterised paths: the best one with the smallest required-outer set. */
	{
		RelOptInfo *rel = test_rel(1);
		Path	   *p23 = test_path(rel, 0, 10, 10, NIL, relids_of({2, 3}));
		Path	   *p2 = test_path(rel, 0, 50, 10, NIL, relids_of({2}));
		Path	   *p4 = test_path(rel, 0, 5, 10, NIL, relids_of({4}));
		Path	   *p2cheap = test_path(rel, 0, 40, 10, NIL, relids_of({2}));

		rel->pathlist = list_of({p4, p23, p2, p2cheap});
		rel->cheapest_unique_path = p4;
		set_cheapest(rel);
		EXPECT_EQ(rel->cheapest_startup_path, nullptr);
		EXPECT_EQ(rel->cheapest_total_path, p4);	/* the first seen; the others are not subsets of {4} */
		EXPECT_EQ(rel->cheapest_unique_path, nullptr);
		EXPECT_EQ(length(rel->cheapest_parameterized_paths), 4);

		rel->pathlist = list_of({p23, p2, p4, p2cheap});
		set_cheapest(rel);
		EXPECT_EQ(rel->cheapest_total_path, p2cheap);	/* {2} beats {2,3}; among {2} the cheaper */
	}

	/* Mixed: plain paths decide start-up and total; the cheapest total heads the parameterised list. */
	{
		RelOptInfo *rel = test_rel(1);
		Path	   *a = test_path(rel, 5, 100, 10);
		Path	   *b = test_path(rel, 1, 200, 10);
		Path	   *c = test_path(rel, 0, 1, 10, NIL, relids_of({2}));

		rel->pathlist = list_of({a, c, b});
		set_cheapest(rel);
		EXPECT_EQ(rel->cheapest_startup_path, b);
		EXPECT_EQ(rel->cheapest_total_path, a);
		std::vector<void *> params;
		ListElement *lc;

		foreach(lc, rel->cheapest_parameterized_paths)
			params.push_back(lfirst(lc));
		EXPECT_EQ(params, (std::vector<void *>{a, c}));
	}

	/* Exactly equal costs: the longer sort order wins both choices. */
	{
		RelOptInfo *rel = test_rel(1);
		Path	   *plain = test_path(rel, 0, 100, 10, keys(0));
		Path	   *sorted = test_path(rel, 0, 100, 10, keys(1));

		rel->pathlist = list_of({plain, sorted});
		set_cheapest(rel);
		EXPECT_EQ(rel->cheapest_startup_path, sorted);
		EXPECT_EQ(rel->cheapest_total_path, sorted);
	}

	RelOptInfo *empty = test_rel(1);
	CaughtError e = fails([&] { set_cheapest(empty); });

	EXPECT_EQ(e.message, "could not devise a query plan for the given query");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST_F(PathListTest, ExactCostComparisons)
{
	RelOptInfo *rel = test_rel(1);
	const struct
	{
		Cost		s1, t1, s2, t2;
		int			startup;	/* compare_path_costs by start-up */
		int			total;		/* by total */
		double		fraction;
		int			fractional;
	}			cases[] = {
		{1, 10, 2, 10, -1, -1, 0.5, -1},	/* equal totals: start-up breaks the tie */
		{2, 10, 1, 20, +1, -1, 0.5, -1},	/* 6 against 10.5 */
		{0, 20, 10, 12, -1, +1, 0.5, -1},	/* 10 against 11 */
		{0, 20, 10, 12, -1, +1, 0.8, +1},	/* 16 against 11.6 */
		{0, 20, 10, 12, -1, +1, 1.0, +1},	/* 1: totals */
		{0, 20, 10, 12, -1, +1, 0.0, +1},	/* 0: totals too, not start-up */
		{1, 10, 2, 10, -1, -1, 1.0, -1},	/* equal totals at 1: start-up breaks the tie */
		{3, 10, 3, 10, 0, 0, 0.5, 0},
		{4, 10, 3, 10, +1, +1, 2.0, +1},	/* above 1: totals, then start-up */
	};

	for (const auto &c : cases)
	{
		Path	   *p1 = test_path(rel, c.s1, c.t1, 10);
		Path	   *p2 = test_path(rel, c.s2, c.t2, 10);
		const std::string what = std::to_string(c.s1) + ".." + std::to_string(c.t1) + " against " +
			std::to_string(c.s2) + ".." + std::to_string(c.t2);

		EXPECT_EQ(compare_path_costs(p1, p2, COST_CRITERION_STARTUP), c.startup) << what;
		EXPECT_EQ(compare_path_costs(p1, p2, COST_CRITERION_TOTAL), c.total) << what;
		EXPECT_EQ(compare_fractional_path_costs(p1, p2, c.fraction), c.fractional)
			<< what << " at " << c.fraction;
	}
}

TEST_F(PathListTest, PrecheckRefusesOnlyWhatAddPathWouldReject)
{
	RelOptInfo *rel = test_rel(1);
	Path	   *old_path = test_path(rel, 10, 100, 10, keys(1));

	add_path(rel, old_path);

	const struct
	{
		const char *what;
		Cost		startup;
		Cost		total;
		int			nkeys;
		std::vector<int> outer;
		bool		expected;
	}			cases[] = {
		{"cheaper in total", 50, 90, 0, {}, true},
		{"as dear, no better order", 10, 100, 0, {}, false},
		{"as dear, the same order", 20, 150, 1, {}, false},
		{"dearer in total but cheaper start-up", 5, 150, 0, {}, true},
		{"dearer but a longer order", 20, 150, 2, {}, true},
		{"parameterised: the old path needs another set", 20, 150, 0, {2}, true},
	};

	for (const auto &c : cases)
		EXPECT_EQ(add_path_precheck(rel, c.startup, c.total, keys(c.nkeys), relids_from(c.outer)),
				  c.expected) << c.what;

	/* Parameterised alike: start-up does not matter and the order counts as empty. */
	Path	   *param = test_path(rel, 10, 120, 5, NIL, relids_of({2}));	/* fewer rows: it stays */

	add_path(rel, param);
	ASSERT_EQ(length(rel->pathlist), 2);
	EXPECT_FALSE(add_path_precheck(rel, 1, 150, keys(2), relids_of({2})));
	EXPECT_TRUE(add_path_precheck(rel, 1, 150, NIL, relids_of({3})));
}
