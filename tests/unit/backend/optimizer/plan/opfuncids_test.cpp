/*
 * opfuncids_test.cpp
 *	  Operator function identifiers filled from the operators, in every
 *	  operator-call kind of a tree, wherever they sit; identifiers already
 *	  set are kept.
 */
#include "vq_test.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "optimizer/plan_references.h"
#include "utils/lsyscache.h"

namespace
{

/* Operators of a made-up family whose functions are known. */
constexpr Oid kFamily = 60001;
constexpr Oid kEqOp = 60010;
constexpr Oid kEqProc = 60011;
constexpr Oid kLtOp = 60020;
constexpr Oid kLtProc = 60021;

class OpFuncIdsTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		vq_opfamily_member_store(kFamily, type_oid::int4, type_oid::int4, 3, kEqOp, kEqProc);
		vq_opfamily_member_store(kFamily, type_oid::int4, type_oid::int4, 1, kLtOp, kLtProc);
	}
	void TearDown() override
	{
		vq_opfamily_forget_all();
		ContextTest::TearDown();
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
