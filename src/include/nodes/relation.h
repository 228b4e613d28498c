/*
 * relation.h
 *	  The planner's records (tags 500 to 530): per-run and per-level state,
 *	  relations and their paths, index descriptions, equivalence classes,
 *	  path keys, restriction clauses and the join-order records.
 *
 * The records are generated from nodes/nodekinds.decl (relation.gen.h),
 * together with the planner's working fields that the text form does not
 * carry.  Of these kinds only PathKey, RestrictInfo, PlaceHolderVar,
 * SpecialJoinInfo, LateralJoinInfo, AppendRelInfo and PlaceHolderInfo are
 * copied and compared; the links of a path to its parent relation and
 * parameterisation, and of a path key or clause to its equivalence classes,
 * point into structures the record does not own.
 */
#ifndef VQ_RELATION_H
#define VQ_RELATION_H

#include "nodes/params.h"
#include "nodes/plannodes.h"

struct DynaHashTable;
struct EcMemberSummary;			/* equivclass.cpp: the members of a class, read quickly */
struct FdwRoutine;

typedef Bitmapset *Relids;

/*
 * A column of a base relation that joins need for an equivalence class only
 * where it is the first of the class's members within the join: joins pair
 * the first member of each side in such a class, so a join that holds an
 * earlier member, or every relation of the class, has no use for it.  An
 * entry of RelOptInfo.first_member_needs.
 */
struct VqFirstMemberNeed
{
	int			slot;			/* the column's index in attr_needed_by */
	struct EquivalenceClass *ec;
	Relids		earlier;		/* the relations of the class's members before it */
};

/* Start-up and per-row cost of evaluating an expression. */
struct EvalCost
{
	Cost		startup;
	Cost		per_tuple;
};

/* RelOptInfo.reloptkind. */
enum RelOptKind : int32
{
	RELOPT_BASEREL = 0,
	RELOPT_JOINREL = 1,
	RELOPT_OTHER_MEMBER_REL = 2,	/* a child of an append relation */
	RELOPT_DEADREL = 3,			/* removed by join removal */
};

/* UniquePath.umethod. */
enum UniquePathMethod : int32
{
	UNIQUE_PATH_NOOP = 0,		/* the input is known unique already */
	UNIQUE_PATH_HASH = 1,
	UNIQUE_PATH_SORT = 2,
};

/*
 * Merge scan fractions of one merge-joinable clause for one sort order,
 * kept in the clause's merge_scan_selectivity_cache list.  The key is the
 * outer path key's family, collation, strategy and nulls order; the four
 * fractions bound the part of each input a merge join reads.
 */
struct MergeScanCacheEntry
{
	Oid			opfamily;
	Oid			collation;
	int32		strategy;		/* 1 ascending, 5 descending */
	bool		nulls_first;
	Selectivity left_start;
	Selectivity left_end;
	Selectivity right_start;
	Selectivity right_end;
};

/*
 * A join's provisional costs, filled by the initial cost estimate of a
 * join method and completed by its final estimate.
 */
struct JoinCostScratch
{
	Cost		startup;
	Cost		total;
	Cost		run;
	Cost		inner_run;		/* nested loop semi/anti: one inner scan; merge: scanned inner part */
	Cost		inner_rescan_run;	/* nested loop semi/anti: one inner rescan */
	double		outer_rows_scanned;
	double		inner_rows_scanned;
	double		outer_rows_skipped;
	double		inner_rows_skipped;
	int32		bucket_count;
	int32		batch_count;
};

/* How the outer rows of a semi or anti join find their inner matches. */
struct SemiJoinFactors
{
	Selectivity outer_match_fraction;	/* outer rows with at least one match */
	double		matches_per_outer;	/* inner matches per matched outer row, >= 1 */
};

#include "nodes/relation.gen.h"

#endif /* VQ_RELATION_H */
