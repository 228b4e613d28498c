/*
 * clause_support.h
 *	  Small builders of expression nodes over the cluster's operator and
 *	  function rows, and the fixture of the clause and target-list tests: a
 *	  session of a copy of the run's cluster inside one transaction, whose
 *	  failing cases run in subtransactions of their own.
 */
#ifndef VQ_CLAUSE_SUPPORT_H
#define VQ_CLAUSE_SUPPORT_H

#include "vq_analysis_harness.h"
#include "vq_test_xact.h"

#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/relation.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"

/* Operator rows of the cluster (int4 comparisons, text concatenation). */
constexpr Oid kInt4Eq = operator_oid::int4eq;
constexpr Oid kInt4Lt = operator_oid::int4lt;
constexpr Oid kInt4Le = operator_oid::int4le;
constexpr Oid kInt4Gt = operator_oid::int4gt;
constexpr Oid kInt4Ge = operator_oid::int4ge;
constexpr Oid kTextCat = operator_oid::textcat;

/* Function rows of the cluster. */
constexpr Oid kInt4Lt_fn = fn_oid::int4lt;
constexpr Oid kInt4Pl_fn = fn_oid::int4pl;		/* immutable, strict */
constexpr Oid kInt4Sum_fn = fn_oid::int4_sum;	/* not strict */
constexpr Oid kNow_fn = fn_oid::now;		/* stable */
constexpr Oid kRandom_fn = fn_oid::drandom;	/* volatile */
constexpr Oid kGenerateSeries_fn = fn_oid::generate_series_int4;	/* set-returning, 1000 rows */

class ClauseTest : public VqAnalysisTest
{
protected:
	/* f inside a subtransaction, rolled back when it raises; the error, if any. */
	template <typename F>
	CaughtError fails(F &&f)
	{
		vq_test_begin_subtransaction();
		CaughtError e = catch_error(f);

		vq_test_end_subtransaction(!e.raised);
		return e;
	}
};

inline Var *
col(uint32 varno, int16 attno, uint32 levelsup = 0, Oid type = type_oid::int4)
{
	return makeVar(varno, attno, type, -1, InvalidOid, levelsup);
}

inline Node *
int4const(int32 value)
{
	return reinterpret_cast<Node *>(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(value), false,
											  true));
}

inline List *
list_of(std::initializer_list<void *> items)
{
	List	   *l = NIL;

	for (void *item : items)
		l = lappend(l, item);
	return l;
}

inline Node *
funccall(Oid funcid, Oid rettype, std::initializer_list<void *> args, bool retset = false)
{
	FuncExpr   *f = makeFuncExpr(funcid, rettype, list_of(args), InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);

	f->funcretset = retset;
	return reinterpret_cast<Node *>(f);
}

/* An operator node of the given kind (OpExpr, DistinctExpr or NullIfExpr) over two operands. */
inline Node *
opcall(Oid opno, void *l, void *r, NodeTag tag = T_OpExpr)
{
	OpExpr	   *op = reinterpret_cast<OpExpr *>(newNode(sizeof(OpExpr), tag));

	op->opno = opno;
	op->opresulttype = type_oid::bool_;
	op->args = list_of({l, r});
	op->location = -1;
	return reinterpret_cast<Node *>(op);
}

inline Node *
boolexpr(BoolExprType kind, std::initializer_list<void *> args)
{
	return reinterpret_cast<Node *>(makeBoolExpr(kind, list_of(args), -1));
}

inline Node *
nulltest(void *arg, NullTestType kind)
{
	NullTest   *n = makeNode(NullTest);

	n->arg = static_cast<Expr *>(arg);
	n->nulltesttype = kind;
	return reinterpret_cast<Node *>(n);
}

inline Node *
booltest(void *arg, BoolTestType kind)
{
	BooleanTest *b = makeNode(BooleanTest);

	b->arg = static_cast<Expr *>(arg);
	b->booltesttype = kind;
	return reinterpret_cast<Node *>(b);
}

/* A sub-link whose sub-select has the given target expression. */
inline Node *
sublink_over(void *target_expr)
{
	Query	   *sub = makeNode(Query);

	sub->commandType = CMD_SELECT;
	sub->targetList = lappend(NIL, makeTargetEntry(static_cast<Expr *>(target_expr), 1, nullptr, false));
	sub->jointree = makeFromExpr(NIL, nullptr);
	SubLink    *link = makeNode(SubLink);

	link->subLinkType = EXPR_SUBLINK;
	link->subselect = reinterpret_cast<Node *>(sub);
	return reinterpret_cast<Node *>(link);
}

#endif							/* VQ_CLAUSE_SUPPORT_H */
