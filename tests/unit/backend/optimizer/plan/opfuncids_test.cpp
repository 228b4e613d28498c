/*
 * opfuncids_test.cpp
 *	  Operator function identifiers filled from the operators, in every
 *	  operator-call kind of a tree, wherever they sit, read from the
 *	  operator rows of the run's cluster; identifiers already set are kept.
 */
#include "vq_test.h"
#include "../../utils/cache/fixture_session.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "optimizer/plan_references.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"

namespace
{

/* The int4 operators = and < of the run's cluster, and their functions. */
Oid			kEqOp = InvalidOid;
Oid			kLtOp = InvalidOid;
constexpr Oid kEqProc = fn_oid::int4eq;
constexpr Oid kLtProc = fn_oid::int4lt;

/* A session on a copy of the run's cluster: the operators' functions come from their catalog rows. */
class OpFuncIdsTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		begin();
		kEqOp = int4_operator("=");
		kLtOp = int4_operator("<");
		ASSERT_NE(kEqOp, InvalidOid);
		ASSERT_NE(kLtOp, InvalidOid);
	}

	static Oid int4_operator(const char *name)
	{
		return GetSysCacheOid(OperatorByNameArgsSchema, CStringGetDatum(name), ObjectIdGetDatum(type_oid::int4),
							  ObjectIdGetDatum(type_oid::int4), ObjectIdGetDatum(namespace_oid::vq_catalog));
	}
};

template <typename T>
T *
op_call(NodeTag tag, Oid opno, Oid opfuncid)
{
	T		   *op = static_cast<T *>(newNode(sizeof(T), tag));

	op->opno = opno;
	op->opfuncid = opfuncid;
	op->args = lappend(lappend(NIL, makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0)),
					   makeVar(1, 2, type_oid::int4, -1, InvalidOid, 0));
	return op;
}

TEST_F(OpFuncIdsTest, FillsEveryOperatorKindInPlace)
{
	OpExpr	   *plain = op_call<OpExpr>(T_OpExpr, kEqOp, InvalidOid);
	DistinctExpr *distinct = op_call<DistinctExpr>(T_DistinctExpr, kLtOp, InvalidOid);
	NullIfExpr *nullif = op_call<NullIfExpr>(T_NullIfExpr, kEqOp, InvalidOid);
	ScalarArrayOpExpr *arrayop = op_call<ScalarArrayOpExpr>(T_ScalarArrayOpExpr, kLtOp, InvalidOid);
	OpExpr	   *preset = op_call<OpExpr>(T_OpExpr, kEqOp, 4242);
	/* Nested: an operator inside a function call inside an AND. */
	FuncExpr   *func = makeNode(FuncExpr);

	func->funcid = 1;
	func->args = lappend(NIL, plain);

	Expr	   *tree = makeBoolExpr(AND_EXPR,
									lappend(lappend(lappend(lappend(lappend(NIL, func), distinct), nullif), arrayop),
											preset),
									-1);

	fix_opfuncids(reinterpret_cast<Node *>(tree));

	struct Case
	{
		const char *name;
		Oid			got;
		Oid			expected;
	};
	const Case	cases[] = {
		{"operator inside a function call", plain->opfuncid, kEqProc},
		{"IS DISTINCT FROM", distinct->opfuncid, kLtProc},
		{"NULLIF", nullif->opfuncid, kEqProc},
		{"array operator", arrayop->opfuncid, kLtProc},
		{"already set", preset->opfuncid, 4242},
	};

	for (const Case &c : cases)
		EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST_F(OpFuncIdsTest, TopLevelNodeAndListsAreFilled)
{
	OpExpr	   *top = op_call<OpExpr>(T_OpExpr, kLtOp, InvalidOid);

	fix_opfuncids(reinterpret_cast<Node *>(top));
	EXPECT_EQ(top->opfuncid, kLtProc);

	OpExpr	   *first = op_call<OpExpr>(T_OpExpr, kEqOp, InvalidOid);
	OpExpr	   *second = op_call<OpExpr>(T_OpExpr, kLtOp, InvalidOid);

	fix_opfuncids(reinterpret_cast<Node *>(lappend(lappend(NIL, first), second)));
	EXPECT_EQ(first->opfuncid, kEqProc);
	EXPECT_EQ(second->opfuncid, kLtProc);
}

}								/* namespace */
