/*
 * equivclass_parallel.cpp
 *	  Qualifier distribution routines the equivalence classes call.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

/* weak: written in parallel (qualifier distribution), deleted at merge */
__attribute__((weak)) void
distribute_restrictinfo_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo)
{
	Relids		relids = restrictinfo->required_relids;

	if (bms_membership(relids) == BMS_SINGLETON)
	{
		RelOptInfo *rel = find_base_rel(root, bms_singleton_member(relids));

		rel->baserestrictinfo = lappend(rel->baserestrictinfo, restrictinfo);
		return;
	}
	if (bms_is_empty(relids))
		elog(ERROR, "cannot cope with variable-free clause");
	for (int relid = 0; relid < root->base_rel_array_size; relid++)
	{
		if (!bms_is_member(relid, relids))
			continue;
		RelOptInfo *rel = find_base_rel(root, relid);

		rel->joininfo = lappend(rel->joininfo, restrictinfo);
	}
}

/* weak: written in parallel (qualifier distribution), deleted at merge */
__attribute__((weak)) RestrictInfo *
build_implied_join_equality(Oid opno, Oid collation, Expr *item1, Expr *item2, Relids qualscope,
							Relids nullable_relids)
{
	Expr	   *clause = make_opclause(opno, type_oid::bool_, false, static_cast<Expr *>(copyObject(item1)),
									   static_cast<Expr *>(copyObject(item2)), InvalidOid, collation);
	RestrictInfo *rinfo = make_restrictinfo(clause, true, false, false, qualscope, nullptr, nullable_relids);
	const Oid	lefttype = exprType(reinterpret_cast<Node *>(item1));

	if (op_mergejoinable(opno, lefttype))
		rinfo->mergeopfamilies = get_mergejoin_opfamilies(opno);
	return rinfo;
}

/* weak: written in parallel (qualifier distribution), deleted at merge */
__attribute__((weak)) void
process_implied_equality(PlannerInfo *root, Oid opno, Oid collation, Expr *item1, Expr *item2,
						 Relids qualscope, Relids nullable_relids, bool below_outer_join, bool both_const)
{
	(void) below_outer_join;
	(void) both_const;
	RestrictInfo *rinfo = build_implied_join_equality(opno, collation, item1, item2, qualscope, nullable_relids);
	Relids		relids = pull_varnos(reinterpret_cast<Node *>(rinfo->clause));

	/* The clause is needed only where its own columns are. */
	if (!bms_is_empty(relids))
		rinfo->required_relids = relids;
	distribute_restrictinfo_to_rels(root, rinfo);
}
