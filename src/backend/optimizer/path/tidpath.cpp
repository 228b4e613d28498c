/*
 * tidpath.cpp
 *	  TID scan paths: a restriction that fixes the tuple ids to read (the
 *	  relation's ctid compared with constants, or WHERE CURRENT OF a
 *	  cursor) lets the scan fetch those tuples directly.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"

namespace
{

/* Whether node is the ctid column of relation varno at this query level. */
bool
is_ctid_var(Node *node, uint32 varno)
{
	if (node == nullptr || !IsA(node, Var))
		return false;

	const Var  *var = reinterpret_cast<const Var *>(node);

	return var->varattno == SelfItemPointerAttributeNumber && var->vartype == type_oid::tid &&
		var->varno == varno && var->varlevelsup == 0;
}

/* ctid = value or value = ctid, value a tid that does not vary over the scan. */
bool
is_ctid_equality(OpExpr *node, uint32 varno)
{
	if (node->opno != operator_oid::tideq || list_length(node->args) != 2)
		return false;

	Node	   *left = static_cast<Node *>(lfirst(list_head(node->args)));
	Node	   *right = static_cast<Node *>(lfirst(lnext(list_head(node->args))));
	Node	   *other;

	if (is_ctid_var(left, varno))
		other = right;
	else if (is_ctid_var(right, varno))
		other = left;
	else
		return false;
	return exprType(other) == type_oid::tid && is_pseudo_constant_clause(other);
}

/* ctid = ANY (array), the array not varying over the scan. */
bool
is_ctid_equal_any(ScalarArrayOpExpr *node, uint32 varno)
{
	if (node->opno != operator_oid::tideq || !node->useOr || list_length(node->args) != 2)
		return false;
	return is_ctid_var(static_cast<Node *>(lfirst(list_head(node->args))), varno) &&
		is_pseudo_constant_clause(static_cast<Node *>(lfirst(lnext(list_head(node->args)))));
}

/*
 * The TID conditions that expr fixes for relation varno: of an AND the
 * first argument's that has some; of an OR every argument's, or none when
 * one argument has none.
 */
List *
tid_quals_from_expr(Node *expr, uint32 varno)
{
	if (expr == nullptr)
		return NIL;
	if (IsA(expr, OpExpr))
		return is_ctid_equality(reinterpret_cast<OpExpr *>(expr), varno) ? lappend(NIL, expr) : NIL;
	if (IsA(expr, ScalarArrayOpExpr))
		return is_ctid_equal_any(reinterpret_cast<ScalarArrayOpExpr *>(expr), varno) ? lappend(NIL, expr) : NIL;
	if (IsA(expr, CurrentOfExpr))
		return reinterpret_cast<CurrentOfExpr *>(expr)->cvarno == varno ? lappend(NIL, expr) : NIL;
	if (and_clause(expr))
	{
		ListElement *lc;

		foreach(lc, reinterpret_cast<BoolExpr *>(expr)->args)
		{
			List	   *quals = tid_quals_from_expr(static_cast<Node *>(lfirst(lc)), varno);

			if (quals != NIL)
				return quals;
		}
		return NIL;
	}
	if (or_clause(expr))
	{
		List	   *quals = NIL;
		ListElement *lc;

		foreach(lc, reinterpret_cast<BoolExpr *>(expr)->args)
		{
			List	   *arm = tid_quals_from_expr(static_cast<Node *>(lfirst(lc)), varno);

			if (arm == NIL)
				return NIL;
			quals = list_concat(quals, arm);
		}
		return quals;
	}
	return NIL;
}

}							/* namespace */

void
create_tidscan_paths(PlannerInfo *root, RelOptInfo *rel)
{
	ListElement *lc;

	foreach(lc, rel->baserestrictinfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		List	   *tidquals = tid_quals_from_expr(reinterpret_cast<Node *>(rinfo->clause), rel->relid);

		if (tidquals != NIL)
		{
			add_path(rel, reinterpret_cast<Path *>(create_tidscan_path(root, rel, tidquals, rel->lateral_relids)));
			return;
		}
	}
}
