/*
 * qual_cost_test.cpp
 *	  The evaluation cost of expressions over the cluster's function rows
 *	  (every built-in routine here costs one operator, 0.0025): a row per
 *	  node kind of the walker, the clause cache of RestrictInfo with
 *	  pseudoconstant gates, sub-plans, WHERE CURRENT OF and the TID scan
 *	  that takes its charge back, and the refusal of unplanned sub-selects.
 */
#include "../util/clause_support.h"

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "utils/lsyscache_ops.h"

namespace
{

EvalCost
cost_of(Node *node)
{
	EvalCost	cost;

	cost_qual_eval_node(&cost, node, nullptr);
	return cost;
}

Node *
subplan(double startup, double per_call, Node *arg)
{
	SubPlan    *sp = makeNode(SubPlan);

	sp->startup_cost = startup;
	sp->per_call_cost = per_call;
	sp->args = lappend(NIL, arg);
	return reinterpret_cast<Node *>(sp);
}

}								/* namespace */

class QualCostTest : public ClauseTest
{
};

TEST_F(QualCostTest, CostByNodeKind)
{
	Node	   *eq = opcall(kInt4Eq, col(1, 1), int4const(1));
	Node	   *plus = funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), int4const(1)});
	Aggref	   *agg = makeNode(Aggref);
	CurrentOfExpr *current_of = makeNode(CurrentOfExpr);
	RowCompareExpr *rowcmp = makeNode(RowCompareExpr);
	CoerceViaIO *io = makeNode(CoerceViaIO);
	AlternativeSubPlan *alternatives = makeNode(AlternativeSubPlan);

	agg->args = lappend(NIL, plus);
	rowcmp->opnos = lappend_oid(lappend_oid(NIL, kInt4Lt), kInt4Lt);
	rowcmp->largs = lappend(lappend(NIL, col(1, 1)), col(1, 2));
	rowcmp->rargs = lappend(lappend(NIL, int4const(1)), int4const(2));
	io->arg = reinterpret_cast<Expr *>(col(1, 1));
	io->resulttype = type_oid::text;
	alternatives->subplans = lappend(lappend(NIL, subplan(1, 2, eq)), subplan(100, 200, eq));

	/* a IN (1, 2, 3), and an element-wise cast of ARRAY[1, 2, 3] */
	ArrayExpr  *three = makeNode(ArrayExpr);
	ScalarArrayOpExpr *in_list = makeNode(ScalarArrayOpExpr);
	ArrayCoerceExpr *acoerce = makeNode(ArrayCoerceExpr);

	three->array_typeid = type_oid::_int4;
	three->element_typeid = type_oid::int4;
	three->elements = list_of({int4const(1), int4const(2), int4const(3)});
	in_list->opno = kInt4Eq;
	in_list->useOr = true;
	in_list->args = list_of({col(1, 1), three});
	acoerce->arg = reinterpret_cast<Expr *>(three);
	acoerce->elemfuncid = kInt4Pl_fn;
	acoerce->resulttype = type_oid::_int4;

	const struct
	{
		const char *name;
		Node	   *node;
		double		startup;
		double		per_row;
	}			cases[] = {
		{"nothing", nullptr, 0, 0},
		{"column", reinterpret_cast<Node *>(col(1, 1)), 0, 0},
		{"operator", eq, 0, 0.0025},
		{"function over its arguments", funccall(kInt4Pl_fn, type_oid::int4, {plus, int4const(2)}), 0, 0.005},
		/* the aggregate is computed below: its arguments do not count here */
		{"aggregate", reinterpret_cast<Node *>(agg), 0, 0},
		/* the input routine of text and the output routine of int4 */
		{"coercion through text", reinterpret_cast<Node *>(io), 0, 0.005},
		{"row comparison of two columns", reinterpret_cast<Node *>(rowcmp), 0, 0.005},
		/* half of the three elements compared on average */
		{"IN over three elements", reinterpret_cast<Node *>(in_list), 0, 0.0025 * 3 * 0.5},
		{"element-wise cast of three", reinterpret_cast<Node *>(acoerce), 0, 0.0025 * 3},
		{"AND of two operators", boolexpr(AND_EXPR, {eq, eq}), 0, 0.005},
		/* a sub-plan brings its own costs; its arguments are not walked */
		{"sub-plan", subplan(3, 4, eq), 3, 4},
		{"first alternative only", reinterpret_cast<Node *>(alternatives), 1, 2},
		{"where current of", reinterpret_cast<Node *>(current_of), 1.0e10, 0},
	};

	for (const auto &c : cases)
	{
		EvalCost	cost = cost_of(c.node);

		EXPECT_DOUBLE_EQ(cost.startup, c.startup) << c.name;
		EXPECT_DOUBLE_EQ(cost.per_tuple, c.per_row) << c.name;
	}

	/* the operator's function is filled in on the way */
	EXPECT_EQ(reinterpret_cast<OpExpr *>(eq)->opfuncid, get_opcode(kInt4Eq));
}

TEST_F(QualCostTest, RestrictInfoCostIsCachedAndGatesRunOnce)
{
	RestrictInfo *rinfo = makeNode(RestrictInfo);

	rinfo->clause = reinterpret_cast<Expr *>(opcall(kInt4Eq, col(1, 1), int4const(1)));
	rinfo->evaluation_cost_startup = -1;

	EvalCost	cost;

	cost_qual_eval(&cost, lappend(lappend(NIL, rinfo), opcall(kInt4Lt, col(1, 1), int4const(3))), nullptr);
	EXPECT_DOUBLE_EQ(cost.per_tuple, 0.005);
	EXPECT_DOUBLE_EQ(rinfo->evaluation_cost_per_row, 0.0025);
	EXPECT_EQ(rinfo->evaluation_cost_startup, 0);

	/* a computed cost is taken from the clause as it stands */
	rinfo->evaluation_cost_per_row = 7;
	cost_qual_eval(&cost, lappend(NIL, rinfo), nullptr);
	EXPECT_EQ(cost.per_tuple, 7);

	/* a pseudoconstant clause is evaluated once, at start-up */
	RestrictInfo *gate = makeNode(RestrictInfo);

	gate->clause = reinterpret_cast<Expr *>(opcall(kInt4Lt, int4const(1), int4const(2)));
	gate->pseudoconstant = true;
	gate->evaluation_cost_startup = -1;
	cost_qual_eval(&cost, lappend(NIL, gate), nullptr);
	EXPECT_DOUBLE_EQ(cost.startup, 0.0025);
	EXPECT_EQ(cost.per_tuple, 0);

	/* an OR clause is costed through its branches' records */
	RestrictInfo *either = makeNode(RestrictInfo);
	RestrictInfo *branch = makeNode(RestrictInfo);

	branch->clause = reinterpret_cast<Expr *>(opcall(kInt4Eq, col(1, 1), int4const(1)));
	branch->evaluation_cost_startup = -1;
	either->clause = reinterpret_cast<Expr *>(boolexpr(OR_EXPR, {branch->clause, int4const(0)}));
	either->orclause = reinterpret_cast<Expr *>(boolexpr(OR_EXPR, {branch, branch}));
	either->evaluation_cost_startup = -1;
	cost_qual_eval(&cost, lappend(NIL, either), nullptr);
	EXPECT_DOUBLE_EQ(cost.per_tuple, 0.005);
	EXPECT_DOUBLE_EQ(branch->evaluation_cost_per_row, 0.0025);
}

TEST_F(QualCostTest, UnplannedSubSelectIsRefused)
{
	CaughtError e = fails([] { cost_of(sublink_over(int4const(1))); });

	EXPECT_EQ(e.message, "cannot handle unplanned sub-select");
}

TEST_F(QualCostTest, TidScanTakesBackTheCurrentOfCharge)
{
	RelOptInfo *rel = makeNode(RelOptInfo);
	CurrentOfExpr *current_of = makeNode(CurrentOfExpr);
	List	   *tidquals = lappend(NIL, current_of);
	Path		path {};
	bool		saved = enable_tidscan;

	/* the relation's restriction carries the walker's charge */
	rel->rows = 1;
	cost_qual_eval(&rel->baserestrict_cost, tidquals, nullptr);
	ASSERT_EQ(rel->baserestrict_cost.startup, 1.0e10);

	/* even switched off, WHERE CURRENT OF makes the TID scan cheap: one random page, one row */
	enable_tidscan = false;
	cost_tidscan(&path, nullptr, rel, tidquals, nullptr);
	enable_tidscan = saved;
	EXPECT_EQ(path.startup_cost, 0);
	EXPECT_DOUBLE_EQ(path.total_cost, 4.0 + 0.01);

	/* a sequential scan of the same relation keeps it */
	Path		seq {};

	cost_seqscan(&seq, nullptr, rel, nullptr);
	EXPECT_GE(seq.startup_cost, 1.0e10);
}

TEST_F(QualCostTest, WindowFunctionsAndFunctionScans)
{
	WindowFunc *wfunc = makeNode(WindowFunc);
	Path		path {};

	/* one operator a row for the function, its argument a second; two ordering columns, one tuple */
	wfunc->winfnoid = kInt4Pl_fn;
	wfunc->args = lappend(NIL, opcall(kInt4Eq, col(1, 1), int4const(1)));
	cost_windowagg(&path, nullptr, lappend(NIL, wfunc), 1, 1, 2, 10, 100);
	EXPECT_EQ(path.startup_cost, 2);
	EXPECT_DOUBLE_EQ(path.total_cost, 10 + 0.005 * 100 + 0.005 * 100 + 0.01 * 100);
	EXPECT_EQ(path.rows, 100);

	/* the function runs to completion at start-up; then a tuple per row */
	PlannerInfo root {};
	RangeTblEntry *rte = makeNode(RangeTblEntry);
	RangeTblEntry *entries[2] = {nullptr, rte};
	RelOptInfo *rel = makeNode(RelOptInfo);
	Path		scan {};

	rte->rtekind = RTE_FUNCTION;
	rte->funcexpr = funccall(kGenerateSeries_fn, type_oid::int4, {int4const(1), int4const(10)}, true);
	root.range_entry_array = entries;
	rel->relid = 1;
	rel->tuples = 1000;
	cost_functionscan(&scan, &root, rel, nullptr);
	EXPECT_DOUBLE_EQ(scan.startup_cost, 0.0025);
	EXPECT_DOUBLE_EQ(scan.total_cost, 0.0025 + 10);
}

TEST_F(QualCostTest, RelationWidthsAndRows)
{
	PlannerInfo root {};
	RangeTblEntry *rte = makeNode(RangeTblEntry);
	RangeTblEntry *entries[2] = {nullptr, rte};
	RelOptInfo *rel = makeNode(RelOptInfo);
	int32		widths[3] = {0, 0, 0};
	PlaceHolderVar *phv = makeNode(PlaceHolderVar);
	PlaceHolderInfo *phinfo = makeNode(PlaceHolderInfo);

	rte->rtekind = RTE_VALUES;
	root.range_entry_array = entries;
	phv->phid = 1;
	phinfo->phid = 1;
	phinfo->ph_width = 10;
	root.placeholder_list = lappend(NIL, phinfo);
	rel->relid = 1;
	rel->min_attr = 0;
	rel->max_attr = 2;
	rel->attr_width_est = widths;
	rel->tuples = 2400;
	rel->reltargetlist = lappend(lappend(lappend(lappend(lappend(NIL, col(1, 1)), col(1, 2, 0, type_oid::text)),
											   col(1, 0, 0, type_oid::record)), phv), int4const(5));

	/* a = 1, its selectivity known */
	RestrictInfo *rinfo = makeNode(RestrictInfo);

	rinfo->clause = reinterpret_cast<Expr *>(opcall(kInt4Eq, col(1, 1), int4const(1)));
	rinfo->clause_relids = bms_make_singleton(1);
	rinfo->norm_selec = 0.005;
	rinfo->evaluation_cost_startup = -1;
	rel->baserestrictinfo = lappend(NIL, rinfo);

	set_baserel_size_estimates(&root, rel);
	EXPECT_EQ(rel->rows, 12);
	EXPECT_DOUBLE_EQ(rel->baserestrict_cost.per_tuple, 0.0025);

	/*
	 * int4 4 and text 32 by their types; the whole row is a tuple header of
	 * 24 plus its columns; the placeholder 10, the constant 4
	 */
	EXPECT_EQ(widths[1], 4);
	EXPECT_EQ(widths[2], 32);
	EXPECT_EQ(widths[0], 24 + 4 + 32);
	EXPECT_EQ(rel->width, 4 + 32 + 60 + 10 + 4);

	/* widths found once are kept */
	widths[2] = 100;
	compute_rel_width(&root, rel);
	EXPECT_EQ(rel->width, 4 + 100 + 24 + 4 + 100 + 10 + 4);
}
