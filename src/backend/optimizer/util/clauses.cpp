/*
 * clauses.cpp
 *	  The planner's routines over qualifier clauses: the operands of an
 *	  operator call.
 */
#include "vortaq.h"

#include "optimizer/clauses.h"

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
