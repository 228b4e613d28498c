/*
 * clausesel_test.cpp
 *	  Selectivity of clauses and clause lists over the cluster's operator
 *	  rows: constants and boolean structure, the default fractions, range
 *	  pairs of the inequality estimators (bounds given through the clauses'
 *	  cached estimates), the caches of RestrictInfo, WHERE CURRENT OF, and
 *	  which estimator lookups are kept.
 */
#include "../util/clause_support.h"

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc_writer.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/fmgrtab.h"

namespace
{

/* A restriction clause on relation 1, with its selectivity already known when sel >= 0. */
RestrictInfo *
restriction(Node *clause, double sel = -1, Relids left = bms_make_singleton(1), Relids right = nullptr)
{
	RestrictInfo *rinfo = makeNode(RestrictInfo);

	rinfo->clause = reinterpret_cast<Expr *>(clause);
	rinfo->left_relids = left;
	rinfo->right_relids = right;
	rinfo->clause_relids = bms_union(left, right);
	rinfo->required_relids = rinfo->clause_relids;
	rinfo->norm_selec = sel;
	rinfo->outer_selec = -1;
	rinfo->evaluation_cost_startup = -1;
	return rinfo;
}

/* a (column 1 of relation 1) compared with an int4 constant; the estimate given. */
RestrictInfo *
bound(Oid opno, int32 value, double sel)
{
	return restriction(opcall(opno, col(1, 1), int4const(value)), sel);
}

/* The same with the constant on the left: value op a. */
RestrictInfo *
bound_reversed(Oid opno, int32 value, double sel)
{
	return restriction(opcall(opno, int4const(value), col(1, 1)), sel, nullptr, bms_make_singleton(1));
}

Node *
boolconst(bool value, bool isnull = false)
{
	return makeBoolConst(value, isnull);
}

}								/* namespace */

class ClauseSelectivityTest : public ClauseTest
{
};

TEST_F(ClauseSelectivityTest, ConstantsAndBooleanStructure)
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXEC;
	param->paramtype = type_oid::bool_;

	const struct
	{
		const char *name;
		Node	   *clause;
		double		expected;
	}			cases[] = {
		{"no clause", nullptr, 0.5},
		{"true", boolconst(true), 1.0},
		{"false", boolconst(false), 0.0},
		{"null", boolconst(false, true), 0.0},
		{"not false", boolexpr(NOT_EXPR, {boolconst(false)}), 1.0},
		{"true and false", boolexpr(AND_EXPR, {boolconst(true), boolconst(false)}), 0.0},
		{"false or true", boolexpr(OR_EXPR, {boolconst(false), boolconst(true)}), 1.0},
		/* independent events: 1/3 + 1/3 - 1/9 with the function literal */
		{"or of two functions",
		 boolexpr(OR_EXPR, {funccall(kInt4Lt_fn, type_oid::bool_, {col(1, 1), int4const(1)}),
							funccall(kInt4Lt_fn, type_oid::bool_, {col(1, 1), int4const(2)})}),
		 0.3333333 + 0.3333333 - 0.3333333 * 0.3333333},
		{"function call", funccall(kInt4Lt_fn, type_oid::bool_, {col(1, 1), int4const(1)}), 0.3333333},
		{"column of an outer query", reinterpret_cast<Node *>(col(1, 1, 1, type_oid::bool_)), 0.5},
		{"parameter without a value", reinterpret_cast<Node *>(param), 0.5},
		{"relabelled true",
		 reinterpret_cast<Node *>(makeRelabelType(reinterpret_cast<Expr *>(boolconst(true)), type_oid::bool_, -1,
												   InvalidOid, COERCE_IMPLICIT_CAST)),
		 1.0},
		/* an operator without a restriction estimator */
		{"text concatenation", opcall(kTextCat, col(1, 1, 0, type_oid::text), col(1, 2, 0, type_oid::text)), 0.5},
		{"anything else", reinterpret_cast<Node *>(makeNode(CaseExpression)), 0.5},
	};

	for (const auto &c : cases)
		EXPECT_DOUBLE_EQ(clause_selectivity(nullptr, c.clause, 0, JOIN_INNER, nullptr), c.expected) << c.name;
}

TEST_F(ClauseSelectivityTest, RestrictInfoCaches)
{
	/* a redundant clause of an equivalence class counts for nothing */
	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(restriction(boolconst(false), 2.0)), 0,
								 JOIN_INNER, nullptr),
			  1.0);

	/* a gating clause does not filter rows, unless it is a constant */
	RestrictInfo *gate = restriction(funccall(kInt4Lt_fn, type_oid::bool_, {int4const(1), int4const(2)}));

	gate->pseudoconstant = true;
	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(gate), 0, JOIN_INNER, nullptr), 1.0);

	RestrictInfo *constant_false = restriction(boolconst(false));

	constant_false->pseudoconstant = true;
	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(constant_false), 0, JOIN_INNER, nullptr), 0.0);

	/* computed once per use, inner and outer kept apart */
	RestrictInfo *fn = restriction(funccall(kInt4Lt_fn, type_oid::bool_, {col(1, 1), int4const(1)}));

	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(fn), 0, JOIN_LEFT, nullptr), 0.3333333);
	EXPECT_EQ(fn->outer_selec, 0.3333333);
	EXPECT_EQ(fn->norm_selec, -1);
	fn->outer_selec = 0.25;
	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(fn), 0, JOIN_LEFT, nullptr), 0.25);
	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(fn), 0, JOIN_INNER, nullptr), 0.3333333);
	EXPECT_EQ(fn->norm_selec, 0.3333333);

	/* estimated as a restriction on another relation: not cached */
	RestrictInfo *other = restriction(funccall(kInt4Lt_fn, type_oid::bool_, {col(1, 1), int4const(1)}));

	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(other), 2, JOIN_INNER, nullptr), 0.3333333);
	EXPECT_EQ(other->norm_selec, -1);
	EXPECT_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(other), 1, JOIN_INNER, nullptr), 0.3333333);
	EXPECT_EQ(other->norm_selec, 0.3333333);

	/* an OR clause is estimated through its branches' own records, which cache too */
	RestrictInfo *left = restriction(boolconst(false), 0.2);
	RestrictInfo *right = restriction(boolconst(false), 0.5);
	RestrictInfo *either = restriction(boolexpr(OR_EXPR, {boolconst(false), boolconst(false)}));

	either->orclause = reinterpret_cast<Expr *>(boolexpr(OR_EXPR, {left, right}));
	EXPECT_DOUBLE_EQ(clause_selectivity(nullptr, reinterpret_cast<Node *>(either), 0, JOIN_INNER, nullptr), 0.6);
}

TEST_F(ClauseSelectivityTest, RangePairs)
{
	const struct
	{
		const char *name;
		std::vector<RestrictInfo *> clauses;
		double		expected;
	}			cases[] = {
		{"one clause is never paired", {bound(kInt4Gt, 10, 0.8)}, 0.8},
		/* two lower bounds: only the more restrictive one counts */
		{"a > 10 AND a > 15", {bound(kInt4Gt, 10, 0.8), bound(kInt4Gt, 15, 0.6)}, 0.6},
		{"a > 15 AND a > 10", {bound(kInt4Gt, 15, 0.6), bound(kInt4Gt, 10, 0.8)}, 0.6},
		{"two upper bounds", {bound(kInt4Lt, 10, 0.2), bound(kInt4Le, 15, 0.3)}, 0.2},
		/* 10 < a bounds a from below, like a > 10 */
		{"10 < a AND a > 15", {bound_reversed(kInt4Lt, 10, 0.7), bound(kInt4Gt, 15, 0.9)}, 0.7},
		/* a default inequality estimate says nothing: the range default */
		{"a bound of exactly 1/3", {bound(kInt4Gt, 10, 0.3333333333333333), bound(kInt4Lt, 20, 0.01)}, 0.005},
		/* other clauses multiply as independent */
		{"range and another clause",
		 {bound(kInt4Gt, 10, 0.8), bound(kInt4Gt, 15, 0.6), restriction(boolconst(true), 0.5)},
		 0.3},
		/* an equality is not a range bound */
		{"equality and lower bound", {bound(kInt4Eq, 10, 0.1), bound(kInt4Gt, 15, 0.6)}, 0.06},
	};

	for (const auto &c : cases)
	{
		List	   *clauses = NIL;

		for (RestrictInfo *rinfo : c.clauses)
			clauses = lappend(clauses, rinfo);
		EXPECT_DOUBLE_EQ(clauselist_selectivity(nullptr, clauses, 0, JOIN_INNER, nullptr), c.expected) << c.name;
	}

	/* an empty list lets every row through */
	EXPECT_EQ(clauselist_selectivity(nullptr, NIL, 0, JOIN_INNER, nullptr), 1.0);
}

TEST_F(ClauseSelectivityTest, WhereCurrentOfFindsOneRow)
{
	PlannerInfo root {};
	RelOptInfo *rel = makeNode(RelOptInfo);
	RelOptInfo *rels[2] = {nullptr, rel};
	CurrentOfExpr *cexpr = makeNode(CurrentOfExpr);

	root.base_rel_array = rels;
	root.base_rel_array_size = 2;
	cexpr->cvarno = 1;

	rel->tuples = 200;
	EXPECT_EQ(clause_selectivity(&root, reinterpret_cast<Node *>(cexpr), 0, JOIN_INNER, nullptr), 0.005);
	rel->tuples = 0;
	EXPECT_EQ(clause_selectivity(&root, reinterpret_cast<Node *>(cexpr), 0, JOIN_INNER, nullptr), 0.5);
}

namespace
{

/* A function of the internal language calling the built-in routine named src: not a built-in itself. */
Oid
internal_estimator(bool replace, const char *src)
{
	const Oid	args[] = {type_oid::internal, type_oid::oid, type_oid::internal, type_oid::int4};
	Oid			oid = ProcedureCreate("vq_test_estimator", namespace_oid::public_, replace, false, type_oid::float8,
									  role_oid::bootstrap_superuser, language_oid::internal, InvalidOid, src,
									  nullptr, false, false, false, false, true, 's', buildoidvector(args, 4),
									  nullptr, nullptr, nullptr, NIL, nullptr, 1, 0);

	CommandCounterIncrement();
	return oid;
}

}								/* namespace */

/*
 * The lookups of built-in estimators are kept for the process (the same
 * lookup comes back); any other function is looked up again at each call,
 * so a replaced definition is called from then on.
 */
TEST_F(ClauseSelectivityTest, OnlyBuiltInEstimatorLookupsAreKept)
{
	FunctionLookupInfo scratch;
	FunctionLookupInfo *builtin = planner_estimator_lookup(fn_oid::eqsel, &scratch);

	EXPECT_EQ(builtin->fn_addr, fmgr_isbuiltin(fn_oid::eqsel)->func);
	EXPECT_EQ(planner_estimator_lookup(fn_oid::eqsel, &scratch), builtin);

	const Oid	fn = internal_estimator(false, "eqsel");

	ASSERT_EQ(fmgr_isbuiltin(fn), nullptr);
	EXPECT_EQ(planner_estimator_lookup(fn, &scratch)->fn_addr, fmgr_isbuiltin(fn_oid::eqsel)->func);
	ASSERT_EQ(internal_estimator(true, "neqsel"), fn);
	EXPECT_EQ(planner_estimator_lookup(fn, &scratch)->fn_addr, fmgr_isbuiltin(fn_oid::neqsel)->func);
}
