/*
 * qual_canonical.cpp
 *	  Canonical form of a qualifier after constant folding, and the logical
 *	  negation of a condition.
 *
 * canonicalize_qual drops constant arms of AND and OR, keeps AND/OR flat and
 * pulls conditions shared by every arm of an OR out in front of it, so that
 * the restriction finder sees them as plain top-level conditions.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/prep.h"
#include "utils/lsyscache_ops.h"
#include "vq_datum.h"

static bool
is_bool_const(const Node *node)
{
	return node != nullptr && IsA(node, Const);
}

/* Splices the arguments of nested boolop nodes of one kind into a flat list. */
static List *
flatten_boolop_args(List *args, BoolExprType kind)
{
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, args)
	{
		Node	   *arg = (Node *) lfirst(lc);

		if (arg != nullptr && IsA(arg, BoolExpr) && ((BoolExpr *) arg)->boolop == kind)
			result = list_concat(result, flatten_boolop_args(((BoolExpr *) arg)->args, kind));
		else
			result = lappend(result, arg);
	}
	return result;
}

List *
flatten_and_args(List *andlist)
{
	return flatten_boolop_args(andlist, AND_EXPR);
}

List *
flatten_or_args(List *orlist)
{
	return flatten_boolop_args(orlist, OR_EXPR);
}

/* Whether clause is one of the conditions of arm (its arguments when an AND). */
static bool
arm_contains(Node *arm, Node *clause)
{
	if (and_clause(arm))
		return list_member(((BoolExpr *) arm)->args, clause);
	return equal(arm, clause);
}

static Expr *
factor_common_or_terms(List *orlist)
{
	if (orlist == NIL)
		return (Expr *) makeBoolConst(false, false);
	if (list_length(orlist) == 1)
		return (Expr *) lfirst(list_head(orlist));

	/* The reference: the shortest AND arm, or the first arm that is no AND. */
	List	   *reference = NIL;
	int			num_ref = -1;
	ListElement *lc;

	foreach(lc, orlist)
	{
		Node	   *arm = (Node *) lfirst(lc);

		if (and_clause(arm))
		{
			List	   *subclauses = ((BoolExpr *) arm)->args;
			int			nclauses = list_length(subclauses);

			if (num_ref < 0 || nclauses < num_ref)
			{
				reference = subclauses;
				num_ref = nclauses;
			}
		}
		else
		{
			reference = lappend(NIL, arm);
			break;
		}
	}
	reference = list_union(reference, NIL);

	List	   *winners = NIL;

	foreach(lc, reference)
	{
		Node	   *refclause = (Node *) lfirst(lc);
		bool		in_all = true;
		ListElement *lc2;

		foreach(lc2, orlist)
		{
			if (!arm_contains((Node *) lfirst(lc2), refclause))
			{
				in_all = false;
				break;
			}
		}
		if (in_all)
			winners = lappend(winners, refclause);
	}
	if (winners == NIL)
		return make_orclause(orlist);

	List	   *neworlist = NIL;

	foreach(lc, orlist)
	{
		Node	   *arm = (Node *) lfirst(lc);

		if (and_clause(arm))
		{
			List	   *subclauses = list_difference(((BoolExpr *) arm)->args, winners);

			if (subclauses == NIL)
			{
				/* This arm is implied by the winners: the whole OR is. */
				neworlist = NIL;
				break;
			}
			if (list_length(subclauses) == 1)
				neworlist = lappend(neworlist, lfirst(list_head(subclauses)));
			else
				neworlist = lappend(neworlist, make_andclause(subclauses));
		}
		else
		{
			if (list_member(winners, arm))
			{
				neworlist = NIL;
				break;
			}
			neworlist = lappend(neworlist, arm);
		}
	}

	if (neworlist != NIL)
	{
		if (list_length(neworlist) == 1)
			winners = lappend(winners, lfirst(list_head(neworlist)));
		else
			winners = lappend(winners, make_orclause(flatten_or_args(neworlist)));
	}

	if (list_length(winners) == 1)
		return (Expr *) lfirst(list_head(winners));
	return make_andclause(flatten_and_args(winners));
}

static Expr *simplify_and_or_tree(Expr *qual);

/*
 * The simplified arguments of an OR (for_or) or AND.  A constant argument
 * that decides the whole node (TRUE for OR; FALSE or NULL for AND, which
 * as a qualifier cannot hold) sets *decided and ends the scan; any other
 * constant is dropped.
 */
static List *
simplify_bool_args(List *args, bool for_or, bool *decided)
{
	List	   *newargs = NIL;
	ListElement *lc;

	*decided = false;
	foreach(lc, args)
	{
		Expr	   *arg = simplify_and_or_tree((Expr *) lfirst(lc));

		if (is_bool_const((Node *) arg))
		{
			Const	   *c = (Const *) arg;
			bool		is_true = !c->constisnull && DatumGetBool(c->constvalue);

			if (is_true == for_or)
			{
				*decided = true;
				return NIL;
			}
			continue;
		}
		newargs = lappend(newargs, arg);
	}
	return newargs;
}

static Expr *
simplify_and_or_tree(Expr *qual)
{
	bool		decided;

	if (or_clause((Node *) qual))
	{
		List	   *newargs = simplify_bool_args(((BoolExpr *) qual)->args, true, &decided);

		if (decided)
			return (Expr *) makeBoolConst(true, false);
		return factor_common_or_terms(flatten_or_args(newargs));
	}
	if (and_clause((Node *) qual))
	{
		List	   *newargs = simplify_bool_args(((BoolExpr *) qual)->args, false, &decided);

		if (decided)
			return (Expr *) makeBoolConst(false, false);
		newargs = flatten_and_args(newargs);
		if (newargs == NIL)
			return (Expr *) makeBoolConst(true, false);
		if (list_length(newargs) == 1)
			return (Expr *) lfirst(list_head(newargs));
		return make_andclause(newargs);
	}
	return qual;
}

Expr *
canonicalize_qual(Expr *qual)
{
	if (qual == nullptr)
		return nullptr;
	return simplify_and_or_tree(qual);
}

/* The negation of every item, as a new list. */
static List *
negate_each(List *args)
{
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, args)
		result = lappend(result, negate_clause((Node *) lfirst(lc)));
	return result;
}

Node *
negate_clause(Node *node)
{
	if (node == nullptr)
		elog(ERROR, "can't negate an empty subexpression");

	switch (nodeTag(node))
	{
		case T_Const:
			{
				Const	   *c = (Const *) node;

				if (c->consttype == type_oid::bool_)
				{
					if (c->constisnull)
						return makeBoolConst(false, true);
					return makeBoolConst(!DatumGetBool(c->constvalue), false);
				}
			}
			break;
		case T_OpExpr:
			{
				OpExpr	   *opexpr = (OpExpr *) node;
				Oid			negator = get_negator(opexpr->opno);

				if (negator != InvalidOid)
				{
					OpExpr	   *newopexpr = makeNode(OpExpr);

					newopexpr->opno = negator;
					newopexpr->opfuncid = InvalidOid;
					newopexpr->opresulttype = opexpr->opresulttype;
					newopexpr->opretset = opexpr->opretset;
					newopexpr->opcollid = opexpr->opcollid;
					newopexpr->inputcollid = opexpr->inputcollid;
					newopexpr->args = opexpr->args;
					newopexpr->location = opexpr->location;
					return (Node *) newopexpr;
				}
			}
			break;
		case T_ScalarArrayOpExpr:
			{
				ScalarArrayOpExpr *saopexpr = (ScalarArrayOpExpr *) node;
				Oid			negator = get_negator(saopexpr->opno);

				if (negator != InvalidOid)
				{
					ScalarArrayOpExpr *newopexpr = makeNode(ScalarArrayOpExpr);

					newopexpr->opno = negator;
					newopexpr->opfuncid = InvalidOid;
					newopexpr->useOr = !saopexpr->useOr;
					newopexpr->inputcollid = saopexpr->inputcollid;
					newopexpr->args = saopexpr->args;
					newopexpr->location = saopexpr->location;
					return (Node *) newopexpr;
				}
			}
			break;
		case T_BoolExpr:
			{
				BoolExpr   *expr = (BoolExpr *) node;

				switch (expr->boolop)
				{
					case AND_EXPR:
						return (Node *) make_orclause(negate_each(expr->args));
					case OR_EXPR:
						return (Node *) make_andclause(negate_each(expr->args));
					case NOT_EXPR:
						return (Node *) lfirst(list_head(expr->args));
					default:
						elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
				}
			}
			break;
		case T_NullTest:
			{
				NullTest   *expr = (NullTest *) node;

				/* IS NOT NULL of a row is not the negation of IS NULL of it */
				if (!expr->argisrow)
				{
					NullTest   *newexpr = makeNode(NullTest);

					newexpr->arg = expr->arg;
					newexpr->nulltesttype = (expr->nulltesttype == IS_NULL) ? IS_NOT_NULL : IS_NULL;
					newexpr->argisrow = expr->argisrow;
					return (Node *) newexpr;
				}
			}
			break;
		case T_BooleanTest:
			{
				BooleanTest *expr = (BooleanTest *) node;
				BooleanTest *newexpr = makeNode(BooleanTest);

				newexpr->arg = expr->arg;
				switch (expr->booltesttype)
				{
					case IS_TRUE:
						newexpr->booltesttype = IS_NOT_TRUE;
						break;
					case IS_NOT_TRUE:
						newexpr->booltesttype = IS_TRUE;
						break;
					case IS_FALSE:
						newexpr->booltesttype = IS_NOT_FALSE;
						break;
					case IS_NOT_FALSE:
						newexpr->booltesttype = IS_FALSE;
						break;
					case IS_UNKNOWN:
						newexpr->booltesttype = IS_NOT_UNKNOWN;
						break;
					case IS_NOT_UNKNOWN:
						newexpr->booltesttype = IS_UNKNOWN;
						break;
					default:
						elog(ERROR, "unrecognized booltesttype: %d", (int) expr->booltesttype);
				}
				return (Node *) newexpr;
			}
		default:
			break;
	}
	return (Node *) make_notclause((Expr *) node);
}
