/*
 * ruleutils_exprs_test.cpp
 *	  Expression text for trees no SQL statement hands to the deparser
 *	  as they are: element assignments as EXPLAIN would meet them, the
 *	  field names of anonymous row values, and a node kind that is no
 *	  expression at all.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "utils/palloc.h"
#include "utils/ruleutils.h"

namespace
{

class ExpressionTextTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		begin();
	}

	static Node *int4_const(int32 value)
	{
		return reinterpret_cast<Node *>(
			makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(value), false, true));
	}

	/* array[subscript] := value over an int4[] operand. */
	static ArrayRef *assignment(Node *array, int32 subscript, Node *value)
	{
		ArrayRef   *ar = makeNode(ArrayRef);

		ar->refarraytype = type_oid::_int4;
		ar->refelemtype = type_oid::int4;
		ar->reftypmod = -1;
		ar->refupperindexpr = lappend(NIL, int4_const(subscript));
		ar->refexpr = reinterpret_cast<Expr *>(array);
		ar->refassgnexpr = reinterpret_cast<Expr *>(value);
		return ar;
	}
};

TEST_F(ExpressionTextTest, ElementAssignmentsShowTheirPathAndValue)
{
	Node	   *array = reinterpret_cast<Node *>(makeNullConst(type_oid::_int4, -1, InvalidOid));

	/* an element assignment: the subscripts it goes through, ":=" and the value */
	EXPECT_STREQ(deparse_expression(reinterpret_cast<Node *>(assignment(array, 2, int4_const(5))), NIL, false, false),
				 "(NULL::integer[])[2] := 5");

	/* nested: the inner assignment's subscripts follow, the innermost value closes */
	ArrayRef   *inner = assignment(array, 3, int4_const(7));

	EXPECT_STREQ(deparse_expression(reinterpret_cast<Node *>(assignment(array, 1, reinterpret_cast<Node *>(inner))),
									NIL, false, false),
				 "(NULL::integer[])[1][3] := 7");

	/* inside a field assignment the array operand is the placeholder: only the value shows */
	CaseTestExpr *placeholder = makeNode(CaseTestExpr);

	placeholder->typeId = type_oid::_int4;
	placeholder->typeMod = -1;
	EXPECT_STREQ(deparse_expression(reinterpret_cast<Node *>(
										assignment(reinterpret_cast<Node *>(placeholder), 1, int4_const(9))),
									NIL, false, false),
				 "9");
}

/*
 * A field of an anonymous row value has no row type to name it: the name
 * is that of the row constructor the sub-select's column holds.
 */
TEST_F(ExpressionTextTest, FieldOfAnAnonymousRowIsNamedByTheRowThatMakesIt)
{
	RowConstructorExpr *row = makeNode(RowConstructorExpr);

	row->args = lappend(lappend(NIL, int4_const(1)), int4_const(2));
	row->row_typeid = type_oid::record;
	row->row_format = COERCE_IMPLICIT_CAST;
	row->colnames = lappend(lappend(NIL, makeString(pstrdup("first"))), makeString(pstrdup("second")));

	Query	   *sub = makeNode(Query);

	sub->commandType = CMD_SELECT;
	sub->targetList = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(row), 1, pstrdup("r"), false));

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_SUBQUERY;
	rte->subquery = sub;
	rte->alias = makeAlias("s", NIL);
	rte->eref = makeAlias("s", lappend(NIL, makeString(pstrdup("r"))));
	rte->inFromCl = true;

	List	   *rtable = lappend(NIL, rte);
	List	   *context = deparse_context_for_plan_rtable(rtable, select_rtable_names_for_explain(rtable, nullptr));
	FieldSelect *fs = makeNode(FieldSelect);

	fs->arg = reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::record, -1, InvalidOid, 0));
	fs->fieldnum = 2;
	fs->resulttype = type_oid::int4;
	fs->resulttypmod = -1;
	EXPECT_STREQ(deparse_expression(reinterpret_cast<Node *>(fs), context, true, false), "(s.r).second");

	/* a field the row does not have: the row's own fields are all there is */
	fs->fieldnum = 3;
	EXPECT_EQ(catch_error([&] { (void) deparse_expression(reinterpret_cast<Node *>(fs), context, true, false); })
				  .message,
			  "invalid attnum 3 for rowtype 2249");
}

TEST_F(ExpressionTextTest, ANodeThatIsNoExpressionIsRefused)
{
	RangeTblRef *ref = makeNode(RangeTblRef);

	ref->rtindex = 1;
	EXPECT_EQ(catch_error([&] { (void) deparse_expression(reinterpret_cast<Node *>(ref), NIL, false, false); }).message,
			  "unrecognized node type: " + std::to_string(static_cast<int>(T_RangeTblRef)));
}

}								/* namespace */
