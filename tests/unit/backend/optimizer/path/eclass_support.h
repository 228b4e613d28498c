/*
 * eclass_support.h
 *	  The fixture of the equivalence-class and path-key tests: a planner
 *	  record of a few base relations of int4 columns, and merge-joinable
 *	  equality clauses over the cluster's int4 operators.
 */
#ifndef VQ_ECLASS_SUPPORT_H
#define VQ_ECLASS_SUPPORT_H

#include "../util/planner_support.h"

#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "utils/lsyscache_ops.h"

class EquivClassTest : public ClauseTest
{
protected:
	PlannerInfo *root = nullptr;

	/* A query level of relations 1 .. nrels, each of columns 1 .. 3. */
	void		make_root(int nrels)
	{
		root = makeNode(PlannerInfo);
		root->planner_context = CurrentMemoryContext;
		root->base_rel_array_size = nrels + 1;
		root->base_rel_array = palloc0_array<RelOptInfo *>(static_cast<size_t>(nrels + 1));
		for (int relid = 1; relid <= nrels; relid++)
		{
			RelOptInfo *rel = test_rel(relid);

			rel->min_attr = 0;
			rel->max_attr = 3;
			rel->attr_needed_by = palloc0_array<Relids>(4);
			root->base_rel_array[relid] = rel;
			root->all_baserels = bms_add_member(root->all_baserels, relid);
		}
	}

	RelOptInfo *rel(int relid) { return root->base_rel_array[relid]; }

	/* l = r over int4 as the qualifier distribution makes it: merge families, relid sets. */
	static RestrictInfo *equality(void *l, void *r, Relids nullable = nullptr)
	{
		Expr	   *clause = make_opclause(kInt4Eq, type_oid::bool_, false, static_cast<Expr *>(l),
										   static_cast<Expr *>(r), InvalidOid, InvalidOid);
		Relids		left = pull_varnos(static_cast<Node *>(l));
		Relids		right = pull_varnos(static_cast<Node *>(r));
		RestrictInfo *rinfo = make_restrictinfo(clause, true, false, false, bms_union(left, right), nullptr,
												nullable);

		rinfo->left_relids = left;
		rinfo->right_relids = right;
		rinfo->mergeopfamilies = get_mergejoin_opfamilies(kInt4Eq);
		return rinfo;
	}

	/* Files l = r into the classes; whether it was absorbed. */
	bool		equate(void *l, void *r, bool below_outer_join = false)
	{
		return process_equivalence(root, equality(l, r), below_outer_join);
	}

	/* The class of an int4 expression under the int4 ordering families, not created. */
	EquivalenceClass *class_of(void *expr)
	{
		return get_eclass_for_sort_expr(root, static_cast<Expr *>(expr), nullptr,
										get_mergejoin_opfamilies(kInt4Eq), type_oid::int4, InvalidOid, 0,
										nullptr, false);
	}
};

/* Whether clause is opno(l, r), comparing the operands by value. */
inline bool
is_equality(const RestrictInfo *rinfo, void *l, void *r)
{
	const OpExpr *op = reinterpret_cast<const OpExpr *>(rinfo->clause);

	return IsA(rinfo->clause, OpExpr) && op->opno == kInt4Eq && equal(get_leftop(rinfo->clause), l) &&
		equal(get_rightop(rinfo->clause), r);
}

#endif							/* VQ_ECLASS_SUPPORT_H */
