/*
 * clauses.cpp
 *	  The planner's routines over qualifier clauses: the operands of an
 *	  operator call, and a clause as an implicit-AND list.
 */
#include "vortaq.h"

#include "optimizer/clauses.h"
#include "vq_datum.h"

Node *
get_leftop(const Expr *clause)
{
	const OpExpr *expr = (const OpExpr *) clause;

	if (expr->args != NIL)
		return (Node *) lfirst(list_head(expr->args));
	return nullptr;
}

Node *
get_rightop(const Expr *clause)
{
	const OpExpr *expr = (const OpExpr *) clause;

	if (list_length(expr->args) >= 2)
		return (Node *) lfirst(lnext(list_head(expr->args)));
	return nullptr;
}

List *
make_ands_implicit(Expr *clause)
{
	if (clause == nullptr)
		return NIL;
	if (IsA(clause, BoolExpr) && ((const BoolExpr *) clause)->boolop == AND_EXPR)
		return ((BoolExpr *) clause)->args;
	if (IsA(clause, Const))
	{
		const Const *c = (const Const *) clause;

		if (!c->constisnull && DatumGetBool(c->constvalue))
			return NIL;			/* constant TRUE: no condition at all */
	}
	return lappend(NIL, clause);
}
