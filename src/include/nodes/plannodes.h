/*
 * plannodes.h
 *	  Plan nodes (tags 100 to 134), their auxiliary records (135 to 137) and
 *	  the planned statement (701): the planner's output, run by the executor.
 *
 * The records are generated from nodes/nodekinds.decl (plannodes.gen.h).
 * Every plan kind derives from Plan; scans from Scan and joins from Join.
 * Plans are copied but never compared.
 */
#ifndef VQ_PLANNODES_H
#define VQ_PLANNODES_H

#include "nodes/parsenodes.h"

/* PlanRowMark.markType. */
enum RowMarkKind : int32
{
	ROW_MARK_EXCLUSIVE = 0,		/* FOR UPDATE */
	ROW_MARK_NOKEYEXCLUSIVE = 1,	/* FOR NO KEY UPDATE */
	ROW_MARK_SHARE = 2,			/* FOR SHARE */
	ROW_MARK_KEYSHARE = 3,		/* FOR KEY SHARE */
	ROW_MARK_REFERENCE = 4,		/* remember the row's identity only */
	ROW_MARK_COPY = 5,			/* remember the whole row value */
};

#include "nodes/plannodes.gen.h"

#endif /* VQ_PLANNODES_H */
