/*
 * createplan_test.cpp
 *	  Plans of hand-built paths on the run's cluster: scan qualifiers in
 *	  cost order with pseudoconstants moved to a gating Result, scan target
 *	  lists (every column, none where the caller replaces the list), empty
 *	  Appends, and Unique paths.
 */
#include "vq_test.h"
#include "../../utils/cache/fixture_session.h"

#include <climits>

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/vq_list.h"
#include "optimizer/plancat.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "utils/errcodes.h"
#include "utils/syscache.h"

namespace
{

// Builds paths by hand over one relation and checks the plan tree that create_plan makes of them.
// SetUp leaves a shared root and rel describing relation 1 with two int4 columns. The tests then
// change the restriction list, the flags or the needed-column sets before planning, so a loop over
// cases has to reset what an earlier case set. The helpers make clauses, restriction nodes and a
// sequential-scan path whose row count and costs are looked for again in the finished plan.
class CreatePlanTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A fatal assertion in the base SetUp returns from that function alone, so it has to be
		// checked here before anything is built on the session.
		ASSERT_FALSE(HasFatalFailure());
		begin();
		// The name "=" is overloaded, so the lookup key also holds both argument types and the
		// namespace.
		eq_op = GetSysCacheOid(OperatorByNameArgsSchema, CStringGetDatum("="), ObjectIdGetDatum(type_oid::int4),
							   ObjectIdGetDatum(type_oid::int4), ObjectIdGetDatum(namespace_oid::vq_catalog));
		ASSERT_NE(eq_op, InvalidOid);

		root = makeNode(PlannerInfo);
		root->glob = makeNode(PlannerGlobal);
		root->parse = makeNode(Query);
		rel = makeNode(RelOptInfo);
		rel->reloptkind = RELOPT_BASEREL;
		rel->rtekind = RTE_RELATION;
		rel->relid = 1;
		rel->relids = bms_make_singleton(1);
		rel->width = 4;
		/* the whole row is needed above the scan, so it emits the path's own list */
		rel->min_attr = 0;
		// Attributes 0 to 2 give the three slots allocated below; with min_attr 0 a column's slot
		// equals its attribute number, and slot 0 is the whole row.
		rel->max_attr = 2;
		rel->attr_needed_by = static_cast<Relids *>(palloc0(3 * sizeof(Relids)));
		rel->attr_needed_by[0] = bms_make_singleton(0);
		// Column 2 alone is listed, so a scan that emits the path's own list has one entry, while
		// attribute 2 sits at output position 1.
		rel->reltargetlist = lappend(NIL, column(2));
	}

	// The relation number 1 must match rel->relid. Each call makes a new node, so two results are
	// compared with equal(), not by pointer.
	static Var *column(int16 attno)
	{
		return makeVar(1, attno, type_oid::int4, -1, InvalidOid, 0);
	}

	Expr *equals(int16 attno, int32 value)
	{
		OpExpr	   *op = makeNode(OpExpr);

		op->opno = eq_op;
		op->opresulttype = type_oid::bool_;
		op->args = lappend(lappend(NIL, column(attno)),
						   makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(value), false, true));
		return reinterpret_cast<Expr *>(op);
	}

	// The pseudoconstant mark is taken from the caller and not worked out from the clause, so a
	// test can gate on whatever expression it likes.
	static RestrictInfo *rinfo(Expr *clause, bool pseudoconstant)
	{
		return make_restrictinfo(clause, true, false, pseudoconstant, nullptr, nullptr, nullptr);
	}

	// The row count and costs are distinct and exactly representable in binary, so a mixed-up
	// field shows and unchanged costs can be compared with plain equality.
	Path *seqscan_path()
	{
		Path	   *path = makeNode(Path);

		path->pathtype = T_SeqScan;
		path->parent_rel = rel;
		path->rows = 42;
		path->startup_cost = 0.5;
		path->total_cost = 12.25;
		return path;
	}

	Oid			eq_op = InvalidOid;
	PlannerInfo *root = nullptr;
	RelOptInfo *rel = nullptr;
};

TEST_F(CreatePlanTest, ScanQualsByCostAndPseudoconstantsGated)
{
	// Two comparisons under one AND cost more than the single comparison of either cheap clause,
	// which is what should send this one to the back.
	Expr	   *costly = makeBoolExpr(AND_EXPR, lappend(lappend(NIL, equals(1, 1)), equals(2, 2)), -1);
	Expr	   *cheap1 = equals(1, 3);
	Expr	   *cheap2 = equals(2, 4);
	Expr	   *gate = reinterpret_cast<Expr *>(makeBoolConst(true, false));

	// The written order is costly, cheap1, gate, cheap2; the scan should end with cheap1, cheap2,
	// costly, and the Result above it with gate.
	rel->baserestrictinfo = lappend(lappend(lappend(lappend(NIL, rinfo(costly, false)), rinfo(cheap1, false)),
											rinfo(gate, true)),
									rinfo(cheap2, false));
	// Set by hand along with the marked clause, because no clause distribution runs here to set
	// it.
	root->hasPseudoConstantQuals = true;

	Plan	   *plan = create_plan(root, seqscan_path());

	ASSERT_TRUE(IsA(plan, Result));
	Result	   *gating = reinterpret_cast<Result *>(plan);

	ASSERT_NE(gating->lefttree, nullptr);
	ASSERT_TRUE(IsA(gating->lefttree, SeqScan));
	ASSERT_TRUE(IsA(gating->resconstantqual, List));
	List	   *oncequals = reinterpret_cast<List *>(gating->resconstantqual);

	ASSERT_EQ(list_length(oncequals), 1);
	// Pointer equality shows that the bare clause was taken out of its RestrictInfo, not the
	// wrapper and not a copy.
	EXPECT_EQ(lfirst(list_head(oncequals)), gate);

	SeqScan    *scan = reinterpret_cast<SeqScan *>(gating->lefttree);

	/* cheaper clauses written later move in front; equal costs keep their order */
	ASSERT_EQ(list_length(scan->qual), 3);
	EXPECT_EQ(list_nth(scan->qual, 0), cheap1);
	EXPECT_EQ(list_nth(scan->qual, 1), cheap2);
	EXPECT_EQ(list_nth(scan->qual, 2), costly);
	EXPECT_EQ(scan->scanrelid, 1u);
	// The path's costs are carried over as they are; sorting the qualifiers and adding the Result
	// must not change the scan's figures.
	EXPECT_DOUBLE_EQ(scan->startup_cost, 0.5);
	EXPECT_DOUBLE_EQ(scan->total_cost, 12.25);
	EXPECT_DOUBLE_EQ(scan->plan_rows, 42);
	EXPECT_EQ(scan->plan_width, 4);
	/* the path's own target list: the needed column only */
	ASSERT_EQ(list_length(scan->targetlist), 1);
	EXPECT_TRUE(equal(static_cast<TargetEntry *>(lfirst(list_head(scan->targetlist)))->expr, column(2)));
	// No parameter requests may be left on the level once the plan is complete.
	EXPECT_EQ(root->plan_params, NIL);
}

// An Append path without subpaths becomes a Result with no input and a constant-false one-time
// qualifier, so it yields no row.
TEST_F(CreatePlanTest, EmptyAppendReturnsNothing)
{
	AppendPath *path = makeNode(AppendPath);

	path->pathtype = T_Append;
	path->parent_rel = rel;

	Plan	   *plan = create_plan(root, path);

	ASSERT_TRUE(IsA(plan, Result));
	EXPECT_EQ(plan->lefttree, nullptr);
	List	   *quals = reinterpret_cast<List *>(reinterpret_cast<Result *>(plan)->resconstantqual);

	ASSERT_EQ(list_length(quals), 1);
	EXPECT_TRUE(equal(lfirst(list_head(quals)), makeBoolConst(false, false)));
}

// The method chosen in the path decides the plan: the subplan itself, a hashed Agg, or a Unique
// over a Sort.
TEST_F(CreatePlanTest, UniquePaths)
{
	struct Case
	{
		const char *name;
		UniquePathMethod umethod;
		double		rows;
		NodeTag		expected;
		// The path's row estimate is a double and is cut to an integer here: 12.7 gives 12, and
		// 1e10 is held at INT_MAX.
		long		numGroups;		/* hashed only */
	};
	const Case	cases[] = {
		{"nothing to do", UNIQUE_PATH_NOOP, 10, T_SeqScan, 0},
		{"hashed, groups capped", UNIQUE_PATH_HASH, 1e10, T_Agg, INT_MAX},
		{"hashed", UNIQUE_PATH_HASH, 12.7, T_Agg, 12},
		{"sorted", UNIQUE_PATH_SORT, 10, T_Unique, 0},
	};

	for (const Case &c : cases)
	{
		UniquePath *path = makeNode(UniquePath);

		path->pathtype = T_Unique;
		path->parent_rel = rel;
		path->subpath = seqscan_path();
		path->umethod = c.umethod;
		path->rows = c.rows;
		path->uniq_exprs = lappend(NIL, column(2));
		path->in_operators = lappend_oid(NIL, eq_op);

		Plan	   *plan = create_plan(root, path);

		ASSERT_EQ(nodeTag(plan), c.expected) << c.name;
		// The plan is the scan itself in this case, with the subpath's row count and no grouping
		// columns, so the checks below do not apply.
		if (c.umethod == UNIQUE_PATH_NOOP)
			continue;
		// The row estimate is not capped with the group count: for 1e10 rows plan_rows stays 1e10
		// while numGroups is INT_MAX.
		EXPECT_DOUBLE_EQ(plan->plan_rows, c.rows) << c.name;
		if (c.umethod == UNIQUE_PATH_HASH)
		{
			Agg		   *agg = reinterpret_cast<Agg *>(plan);

			EXPECT_EQ(agg->aggstrategy, AGG_HASHED) << c.name;
			EXPECT_EQ(static_cast<long>(agg->numGroups), c.numGroups) << c.name;
			ASSERT_EQ(agg->numCols, 1) << c.name;
			// This is a position in the subplan's target list, not an attribute number: column 2
			// is the scan's first and only output.
			EXPECT_EQ(agg->grpColIdx[0], 1) << c.name;
			EXPECT_EQ(agg->grpOperators[0], eq_op) << c.name;
		}
		else
		{
			ASSERT_NE(plan->lefttree, nullptr) << c.name;
			EXPECT_TRUE(IsA(plan->lefttree, Sort)) << c.name;
			/* the column got a sort reference in the scan's list */
			TargetEntry *tle = static_cast<TargetEntry *>(lfirst(list_head(plan->lefttree->lefttree->targetlist)));

			EXPECT_NE(tle->ressortgroupref, 0u) << c.name;
		}
	}
}

/*
 * A scan of a real relation whose every column may be emitted: it emits
 * them all, unless the caller replaces the top node's list anyway, when it
 * gets none; a gating Result then becomes the top node, and the scan below
 * it still needs them.
 */
TEST_F(CreatePlanTest, ScanColumnsWhenTheCallerReplacesTheList)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relation_oid::vq_class;
	// Range-table indexes start at 1, so two slots are needed for one entry and slot 0 stays null.
	root->range_entry_array = static_cast<RangeTblEntry **>(palloc0(2 * sizeof(RangeTblEntry *)));
	root->range_entry_array[1] = rte;
	// The whole-row request made in SetUp would otherwise keep the scan on the path's own
	// one-column list.
	rel->attr_needed_by = nullptr;	/* no system column or whole row is needed above */

	// Counting the columns from the catalog relation keeps the expectation right when that
	// relation gains or loses a column.
	const int	every_column = list_length(build_physical_tlist(root, rel));

	// More than one column is needed to tell the full list from the path's own list of one.
	ASSERT_GT(every_column, 1);

	struct Case
	{
		const char *name;
		bool		tlist_replaced;
		bool		gated;
		// Counted on the scan, which is the second node when a gating Result is on top.
		int			scan_columns;
	};
	const Case	cases[] = {
		{"list kept", false, false, every_column},
		{"list kept, gated", false, true, every_column},
		{"list replaced", true, false, 0},
		{"list replaced above a gating Result", true, true, every_column},
	};

	for (const Case &c : cases)
	{
		Expr	   *gate = reinterpret_cast<Expr *>(makeBoolConst(true, false));

		// Both the list and the flag are set in each round, since rel and root are shared and a
		// gate from the round before would otherwise remain.
		rel->baserestrictinfo = c.gated ? lappend(NIL, rinfo(gate, true)) : NIL;
		root->hasPseudoConstantQuals = c.gated;

		Plan	   *plan = c.tlist_replaced ? create_plan_for_new_tlist(root, seqscan_path())
			: create_plan(root, seqscan_path());

		ASSERT_EQ(nodeTag(plan), c.gated ? T_Result : T_SeqScan) << c.name;
		Plan	   *scan = c.gated ? plan->lefttree : plan;

		ASSERT_NE(scan, nullptr) << c.name;
		ASSERT_TRUE(IsA(scan, SeqScan)) << c.name;
		EXPECT_EQ(list_length(scan->targetlist), c.scan_columns) << c.name;
	}
}

/*
 * A target list of plain columns and constants is charged nothing, so its
 * costs are not summed; one with an operator is still charged for it.
 */
TEST_F(CreatePlanTest, TargetListCostsOfPlainColumnsAndConstants)
{
	Expr	   *one = reinterpret_cast<Expr *>(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1), false, true));
	struct Case
	{
		const char *name;
		List	   *exprs;
		bool		costs_nothing;
	};
	const Case	cases[] = {
		{"empty", NIL, true},
		{"columns", lappend(lappend(NIL, column(1)), column(2)), true},
		{"constant and column", lappend(lappend(NIL, one), column(2)), true},
		{"column and operator", lappend(lappend(NIL, column(1)), equals(2, 7)), false},
	};

	for (const Case &c : cases)
	{
		List	   *tlist = NIL;
		// Result numbers of a target list start at 1 and follow the order of the expressions.
		int16		resno = 1;
		ListElement *lc;

		foreach(lc, c.exprs)
			tlist = lappend(tlist, makeTargetEntry(static_cast<Expr *>(lfirst(lc)), resno++, nullptr, false));
		EXPECT_EQ(tlist_costs_nothing(tlist), c.costs_nothing) << c.name;

		// A new plan is needed per case because add_tlist_costs_to_plan changes the node's costs
		// in place.
		Plan	   *plan = create_plan(root, seqscan_path());

		add_tlist_costs_to_plan(root, plan, tlist);
		// An operator in the list is paid for per row, so even the charged case leaves the startup
		// cost alone and raises the total only.
		EXPECT_EQ(plan->startup_cost, 0.5) << c.name;
		if (c.costs_nothing)
			EXPECT_EQ(plan->total_cost, 12.25) << c.name;
		else
			EXPECT_GT(plan->total_cost, 12.25) << c.name;
		EXPECT_EQ(plan->plan_rows, 42) << c.name;
	}
}

TEST_F(CreatePlanTest, UnknownPathKindIsAnInternalError)
{
	Path	   *path = seqscan_path();

	// T_Sort is a valid node tag but not a kind of path create_plan can turn into a plan, so it
	// reaches the error branch.
	path->pathtype = T_Sort;
	CaughtError err = catch_error([&] { (void) create_plan(root, path); });

	EXPECT_TRUE(err.raised);
	// The number is taken from the enum, so the check survives a renumbering of the tags.
	EXPECT_EQ(err.message, "unrecognized node type: " + std::to_string(static_cast<int>(T_Sort)));
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

}								/* namespace */
