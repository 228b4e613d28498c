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
#include "utils/palloc.h"

struct HTAB;
struct FdwRoutine;

typedef Bitmapset *Relids;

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

#include "nodes/relation.gen.h"

#endif /* VQ_RELATION_H */
