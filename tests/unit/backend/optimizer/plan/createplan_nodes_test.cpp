/*
 * createplan_nodes_test.cpp
 *	  The constructors of plan nodes above a finished input: their cost
 *	  heads (limits, aggregation, appending, results with a constant qual,
 *	  duplicate removal, locking, materialising, modification), the sort
 *	  columns found from pathkeys (computed keys as resjunk columns, a
 *	  Result above a node that cannot project, volatile keys by their sort
 *	  reference) and the nodes that can compute their own target list.
 */
#include "../util/clause_support.h"

#include <cmath>

#include "catalog/vq_builtin_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "utils/lsyscache_ops.h"

namespace
{

/* A sequential scan with the given cost head and target list. */
Plan *
input_plan(Cost startup, Cost total, double rows, int width, List *tlist = NIL)
{
	SeqScan    *scan = makeNode(SeqScan);

	scan->startup_cost = startup;
	scan->total_cost = total;
	scan->plan_rows = rows;
	scan->plan_width = width;
	scan->targetlist = tlist;
	scan->scanrelid = 1;
	return scan;
}

TargetEntry *
entry(Node *expr, int resno, uint32 sortref = 0)
{
	TargetEntry *tle = makeTargetEntry(reinterpret_cast<Expr *>(expr), static_cast<int16>(resno), nullptr,
									   false);

	tle->ressortgroupref = sortref;
	return tle;
}

EquivalenceMember *
member(Node *expr, bool is_const = false)
{
	EquivalenceMember *em = makeNode(EquivalenceMember);

	em->em_expr = reinterpret_cast<Expr *>(expr);
	em->em_is_const = is_const;
	em->em_datatype = type_oid::int4;
	return em;
}

}								/* namespace */

class CreatePlanNodesTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		int16		strategy = 0;
		Oid			input_type = InvalidOid;

		ASSERT_TRUE(get_ordering_op_properties(kInt4Lt, &int4_family_, &input_type, &strategy));
		ASSERT_EQ(strategy, 1);
	}

	/* An ascending int4 key over a class of the given members. */
	PathKey *int4_key(std::initializer_list<EquivalenceMember *> members, bool volatile_class = false,
					  uint32 sortref = 0)
	{
		EquivalenceClass *ec = makeNode(EquivalenceClass);
		PathKey    *key = makeNode(PathKey);

		for (EquivalenceMember *em : members)
			ec->ec_members = lappend(ec->ec_members, em);
		ec->ec_has_volatile = volatile_class;
		ec->ec_sortref = sortref;
		key->pk_eclass = ec;
		key->pk_opfamily = int4_family_;
		key->pk_strategy = 1;
		key->pk_nulls_first = false;
		return key;
	}

	Oid			int4_family_ = InvalidOid;
};

TEST_F(CreatePlanNodesTest, LimitCosts)
{
	const struct
	{
		const char *name;
		Cost		startup, total;
		double		rows;
		int64		offset_est, count_est;
		Cost		want_startup, want_total;
		double		want_rows;
	}			cases[] = {
		/* An OFFSET that cannot be estimated skips 10% of the input. */
		{"unknown offset", 10, 110, 1000, -1, 0, 20, 110, 900},
		/* The count is capped at the input's rows. */
		{"count above rows", 0, 50, 2, 0, 5, 0, 50, 2},
		{"offset 5 limit 10", 10, 110, 100, 5, 10, 15, 25, 10},
		{"unknown count", 0, 100, 1000, 0, -1, 0, 10, 100},
		/* Skipping past the end leaves at least one row. */
		{"offset past end", 0, 100, 10, 20, 0, 100, 100, 1},
		{"no bounds", 3, 7, 9, 0, 0, 3, 7, 9},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		Plan	   *in = input_plan(c.startup, c.total, c.rows, 8, list_of({entry(col(1, 1), 1)}));
		Node	   *offset = int4const(1);
		Node	   *count = int4const(2);
		Limit	   *limit = make_limit(in, offset, count, c.offset_est, c.count_est);

		EXPECT_DOUBLE_EQ(limit->startup_cost, c.want_startup);
		EXPECT_DOUBLE_EQ(limit->total_cost, c.want_total);
		EXPECT_DOUBLE_EQ(limit->plan_rows, c.want_rows);
		EXPECT_EQ(limit->plan_width, 8);
		EXPECT_EQ(limit->targetlist, in->targetlist);
		EXPECT_EQ(limit->lefttree, in);
		EXPECT_EQ(limit->limitOffset, offset);
		EXPECT_EQ(limit->limitCount, count);
	}
}

TEST_F(CreatePlanNodesTest, AggregateAndGroupRows)
{
	AggregateCostSummary none {};
	Plan	   *in = input_plan(1, 101, 1000, 12);
	int16		cols[1] = {1};
	Oid			ops[1] = {kInt4Eq};

	const struct
	{
		AggStrategy strategy;
		double		want_rows;
	}			cases[] = {
		/* A plain aggregate yields one row whatever the group count says. */
		{AGG_PLAIN, 1},
		{AGG_SORTED, 40},
		{AGG_HASHED, 40},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.strategy));
		Agg		   *agg = make_agg(nullptr, NIL, NIL, c.strategy, &none, c.strategy == AGG_PLAIN ? 0 : 1,
								   cols, ops, 40, in);
		Path		want {};

		cost_agg(&want, nullptr, c.strategy, &none, c.strategy == AGG_PLAIN ? 0 : 1, 40, 1, 101, 1000);
		EXPECT_DOUBLE_EQ(agg->plan_rows, c.want_rows);
		EXPECT_DOUBLE_EQ(agg->startup_cost, want.startup_cost);
		EXPECT_DOUBLE_EQ(agg->total_cost, want.total_cost);
		EXPECT_EQ(agg->plan_width, 12);
		EXPECT_EQ(agg->numGroups, 40);
		EXPECT_EQ(agg->lefttree, in);
	}

	/* A qual is charged once at start-up and once per output group. */
	List	   *qual = list_of({opcall(kInt4Eq, col(1, 1), int4const(1))});
	Group	   *group = make_group(nullptr, NIL, qual, 1, cols, ops, 40, in);
	Path		want {};

	cost_group(&want, nullptr, 1, 40, 1, 101, 1000);
	EXPECT_DOUBLE_EQ(group->plan_rows, 40);
	EXPECT_DOUBLE_EQ(group->startup_cost, want.startup_cost);
	EXPECT_NEAR(group->total_cost, want.total_cost + 40 * cpu_operator_cost, 1e-9);
	EXPECT_EQ(group->qual, qual);
}

TEST_F(CreatePlanNodesTest, AppendAndModifyTableHeads)
{
	const struct
	{
		const char *name;
		std::vector<std::pair<double, int>> members;	/* rows, width */
		double		want_rows;
		int			want_width;
	}			cases[] = {
		{"weighted width", {{100, 10}, {300, 20}}, 400, 18},
		{"all empty", {{0, 10}, {0, 30}}, 0, 0},
		{"none", {}, 0, 0},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		List	   *plans = NIL;
		List	   *relations = NIL;
		int			rti = 1;

		for (const auto &[rows, width] : c.members)
		{
			plans = lappend(plans, input_plan(rti * 2.0, rti * 10.0, rows, width));
			relations = lappend_int(relations, rti++);
		}

		Append	   *append = make_append(plans, NIL);
		ModifyTable *modify = make_modifytable(nullptr, CMD_UPDATE, true, relations, plans, NIL, NIL, 3);

		for (Plan *node : {static_cast<Plan *>(append), static_cast<Plan *>(modify)})
		{
			EXPECT_DOUBLE_EQ(node->plan_rows, c.want_rows);
			EXPECT_EQ(node->plan_width, c.want_width);
			EXPECT_DOUBLE_EQ(node->startup_cost, c.members.empty() ? 0 : 2);
			/* totals 10, 20, ... summed */
			double		n = static_cast<double>(c.members.size());

			EXPECT_DOUBLE_EQ(node->total_cost, 10 * n * (n + 1) / 2);
		}
		EXPECT_EQ(modify->resultRelIndex, -1);
		EXPECT_EQ(modify->targetlist, NIL);
		EXPECT_EQ(modify->epqParam, 3);
		ASSERT_EQ(list_length(modify->fdwPrivLists), list_length(relations));
		for (const ListElement *lc = list_head(modify->fdwPrivLists); lc != nullptr; lc = lnext(lc))
			EXPECT_EQ(lfirst(lc), nullptr);
	}
}

TEST_F(CreatePlanNodesTest, ResultUniqueLockRowsAndMaterialHeads)
{
	/* Without an input the constant qual is charged once, start-up and per-row cost together. */
	Node	   *qual = opcall(kInt4Eq, int4const(1), int4const(1));
	Result	   *alone = make_result(nullptr, NIL, reinterpret_cast<Node *>(list_of({qual})), nullptr);

	EXPECT_NEAR(alone->startup_cost, cpu_operator_cost, 1e-12);
	EXPECT_NEAR(alone->total_cost, cpu_tuple_cost + cpu_operator_cost, 1e-12);
	EXPECT_DOUBLE_EQ(alone->plan_rows, 1);
	EXPECT_EQ(alone->plan_width, 0);

	Result	   *bare = make_result(nullptr, NIL, nullptr, nullptr);

	EXPECT_DOUBLE_EQ(bare->startup_cost, 0);
	EXPECT_DOUBLE_EQ(bare->total_cost, cpu_tuple_cost);

	List	   *tlist = list_of({entry(col(1, 1), 1, 1), entry(col(1, 2), 2, 2)});
	Plan	   *in = input_plan(5, 105, 200, 16, tlist);
	Result	   *above = make_result(nullptr, tlist, qual, in);

	EXPECT_DOUBLE_EQ(above->total_cost, 105);
	EXPECT_DOUBLE_EQ(above->plan_rows, 200);
	EXPECT_EQ(above->lefttree, in);

	/* DISTINCT on the second and first columns, in that order. */
	SortGroupClause *by_b = makeNode(SortGroupClause);
	SortGroupClause *by_a = makeNode(SortGroupClause);

	by_b->tleSortGroupRef = 2;
	by_b->eqop = kInt4Eq;
	by_a->tleSortGroupRef = 1;
	by_a->eqop = kInt4Eq;
	Unique	   *unique = make_unique(in, list_of({by_b, by_a}));

	ASSERT_EQ(unique->numCols, 2);
	EXPECT_EQ(unique->uniqColIdx[0], 2);
	EXPECT_EQ(unique->uniqColIdx[1], 1);
	EXPECT_EQ(unique->uniqOperators[0], kInt4Eq);
	EXPECT_DOUBLE_EQ(unique->total_cost, 105 + cpu_operator_cost * 200 * 2);
	EXPECT_DOUBLE_EQ(unique->plan_rows, 200);
	EXPECT_EQ(unique->targetlist, tlist);

	SetOp	   *setop = make_setop(SETOPCMD_EXCEPT, SETOP_SORTED, in, list_of({by_a}), 2, 0, 10, 30);

	EXPECT_DOUBLE_EQ(setop->plan_rows, 30);
	EXPECT_DOUBLE_EQ(setop->total_cost, 105 + cpu_operator_cost * 200);
	EXPECT_EQ(setop->dupColIdx[0], 1);

	LockRows   *lock = make_lockrows(in, NIL, 7);

	EXPECT_DOUBLE_EQ(lock->total_cost, 105 + cpu_tuple_cost * 200);
	EXPECT_EQ(lock->epqParam, 7);

	Hash	   *hash = new_hash_node(in, InvalidOid, 0, false, InvalidOid, -1);

	EXPECT_DOUBLE_EQ(hash->startup_cost, 105);
	EXPECT_DOUBLE_EQ(hash->total_cost, 105);

	/* A materialised finished plan keeps the parameter sets of the plan below it. */
	in->extParam = bms_make_singleton(3);
	in->allParam = bms_add_member(bms_make_singleton(3), 4);
	Plan	   *mat = materialize_finished_plan(in);
	Path		want {};

	cost_material(&want, 5, 105, 200, 16);
	EXPECT_TRUE(IsA(mat, Material));
	EXPECT_DOUBLE_EQ(mat->startup_cost, want.startup_cost);
	EXPECT_DOUBLE_EQ(mat->total_cost, want.total_cost);
	EXPECT_TRUE(bms_equal(mat->extParam, in->extParam));
	EXPECT_TRUE(bms_equal(mat->allParam, in->allParam));
	EXPECT_NE(mat->allParam, in->allParam);
}

TEST_F(CreatePlanNodesTest, SortColumnsFromPathkeys)
{
	Var		   *a = col(1, 1);
	Var		   *b = col(1, 2);
	Node	   *a_plus_b = funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), col(1, 2)});

	/* A key found in the output sorts by that column with the family's "<". */
	{
		List	   *tlist = list_of({entry(a, 1), entry(b, 2)});
		Plan	   *in = input_plan(0, 100, 1000, 8, tlist);
		Sort	   *sort = make_sort_from_pathkeys(nullptr, in, list_of({int4_key({member(col(1, 2))})}), -1);

		ASSERT_EQ(sort->numCols, 1);
		EXPECT_EQ(sort->sortColIdx[0], 2);
		EXPECT_EQ(sort->sortOperators[0], kInt4Lt);
		EXPECT_FALSE(sort->nullsFirst[0]);
		EXPECT_EQ(sort->lefttree, in);
		EXPECT_EQ(sort->targetlist, tlist);
		EXPECT_DOUBLE_EQ(sort->plan_rows, 1000);
		EXPECT_GT(sort->startup_cost, in->total_cost);
	}

	/* A computed key becomes a resjunk column of a node that can project. */
	{
		Plan	   *in = input_plan(0, 100, 1000, 8, list_of({entry(a, 1), entry(b, 2)}));
		Sort	   *sort = make_sort_from_pathkeys(nullptr, in, list_of({int4_key({member(a_plus_b)})}), -1);

		EXPECT_EQ(sort->lefttree, in);
		ASSERT_EQ(list_length(in->targetlist), 3);
		TargetEntry *junk = static_cast<TargetEntry *>(list_nth(in->targetlist, 2));

		EXPECT_TRUE(junk->resjunk);
		EXPECT_EQ(junk->resno, 3);
		EXPECT_TRUE(equal(junk->expr, a_plus_b));
		EXPECT_EQ(sort->sortColIdx[0], 3);
	}

	/* Above an Append (which cannot project) a Result is put in between first. */
	{
		List	   *tlist = list_of({entry(a, 1), entry(b, 2)});
		Append	   *append = make_append(list_of({input_plan(0, 100, 1000, 8, tlist)}), tlist);
		Sort	   *sort = make_sort_from_pathkeys(nullptr, append, list_of({int4_key({member(a_plus_b)})}), -1);

		ASSERT_TRUE(IsA(sort->lefttree, Result));
		EXPECT_EQ(sort->lefttree->lefttree, append);
		EXPECT_EQ(list_length(append->targetlist), 2);
		EXPECT_EQ(list_length(sort->lefttree->targetlist), 3);
		EXPECT_EQ(sort->sortColIdx[0], 3);
	}

	/* A volatile key is the entry carrying its sort reference, not an equal one before it. */
	{
		/* random() stands for any volatile key; the class sorts it as int4 here */
		Node	   *rnd = funccall(kRandom_fn, type_oid::int4, {});
		List	   *tlist = list_of({entry(rnd, 1), entry(a, 2), entry(copyObject(rnd), 3, 5)});
		Plan	   *in = input_plan(0, 100, 1000, 8, tlist);
		EquivalenceMember *em = member(copyObject(rnd));
		Sort	   *sort;

		sort = make_sort_from_pathkeys(nullptr, in, list_of({int4_key({em}, true, 5)}), -1);
		EXPECT_EQ(sort->sortColIdx[0], 3);
	}

	/* Constants and members over columns missing from the input cannot serve. */
	{
		Plan	   *in = input_plan(0, 100, 1000, 8, list_of({entry(a, 1)}));
		List	   *keys = list_of({int4_key({member(int4const(5), true), member(col(2, 1))})});
		CaughtError e = fails([&] { make_sort_from_pathkeys(nullptr, in, keys, -1); });

		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.message, "could not find pathkey item to sort");
	}

	{
		Plan	   *in = input_plan(0, 100, 1000, 8, list_of({entry(a, 1)}));
		CaughtError e = fails(
			[&] { make_sort_from_pathkeys(nullptr, in, list_of({int4_key({member(a)}, true, 0)}), -1); });

		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.message, "volatile EquivalenceClass has no sortref");
	}
}

TEST_F(CreatePlanNodesTest, SortColumnsFromClauses)
{
	Var		   *text_col = col(1, 2, 0, type_oid::text);

	text_col->varcollid = collation_oid::default_;	/* the default collation */
	List	   *tlist = list_of({entry(col(1, 1), 1, 1), entry(text_col, 2, 2)});
	Plan	   *in = input_plan(0, 100, 1000, 8, tlist);
	SortGroupClause *by_b = makeNode(SortGroupClause);

	by_b->tleSortGroupRef = 2;
	by_b->sortop = 1234;
	by_b->nulls_first = true;

	Sort	   *from_clauses = make_sort_from_sortclauses(nullptr, list_of({by_b}), in);
	int16		grp_cols[1] = {2};
	Sort	   *from_groupcols = make_sort_from_groupcols(nullptr, list_of({by_b}), grp_cols, in);

	for (Sort *sort : {from_clauses, from_groupcols})
	{
		ASSERT_EQ(sort->numCols, 1);
		EXPECT_EQ(sort->sortColIdx[0], 2);
		EXPECT_EQ(sort->sortOperators[0], 1234u);
		EXPECT_TRUE(sort->nullsFirst[0]);
		EXPECT_EQ(sort->collations[0], 100u);
	}
}

TEST_F(CreatePlanNodesTest, ProjectionCapableNodes)
{
	const struct
	{
		Plan	   *node;
		bool		capable;
	}			cases[] = {
		{makeNode(ModifyTable), false}, {makeNode(Append), false},  {makeNode(MergeAppend), false},
		{makeNode(RecursiveUnion), false}, {makeNode(Material), false}, {makeNode(Sort), false},
		{makeNode(Unique), false},		{makeNode(Hash), false},	{makeNode(SetOp), false},
		{makeNode(LockRows), false},	{makeNode(Limit), false},	{makeNode(SeqScan), true},
		{makeNode(Result), true},		{makeNode(Agg), true},		{makeNode(Group), true},
		{makeNode(HashJoin), true},		{makeNode(SubqueryScan), true},
	};

	for (const auto &c : cases)
		EXPECT_EQ(is_projection_capable_plan(c.node), c.capable) << nodeTag(c.node);
}
