/*
 * selfuncs.h
 *	  The planner's estimators: restriction and join selectivities,
 *	  merge-join scan fractions and hash-bucket fractions.
 */
#ifndef VQ_SELFUNCS_H
#define VQ_SELFUNCS_H

#include "fmgr.h"
#include "nodes/relation.h"

/* Default estimates, used when nothing better is known. */
constexpr double EST_EQ_DEFAULT = 0.005;
constexpr double EST_INEQ_DEFAULT = 0.3333333333333333;

/* Restriction selectivity. */
extern Selectivity booltestsel(PlannerInfo *root, BoolTestType booltesttype, Node *arg, int varRelid,
							   JoinType jointype, SpecialJoinInfo *sjinfo);
extern Selectivity nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid,
							   JoinType jointype, SpecialJoinInfo *sjinfo);
extern Selectivity scalararraysel(PlannerInfo *root, ScalarArrayOpExpr *clause, bool is_join_clause,
								  int varRelid, JoinType jointype, SpecialJoinInfo *sjinfo);
extern int	estimate_array_length(Node *arrayexpr);
extern Selectivity rowcomparesel(PlannerInfo *root, RowCompareExpr *clause, int varRelid, JoinType jointype,
								 SpecialJoinInfo *sjinfo);

/* Join selectivity and merge-join scan fractions. */
extern void mergejoinscansel(PlannerInfo *root, Node *clause, Oid opfamily, int strategy, bool nulls_first,
							 Selectivity *leftstart, Selectivity *leftend, Selectivity *rightstart,
							 Selectivity *rightend);

/* Group counts and hash buckets. */
extern Selectivity estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets);

#endif /* VQ_SELFUNCS_H */
