/*
 * rewriteSupport.h
 *	  What the rewriter's own files share.
 */
#ifndef VQ_REWRITE_REWRITESUPPORT_H
#define VQ_REWRITE_REWRITESUPPORT_H

#include "nodes/parsenodes.h"

/* The range-table entry of a 1-based index. */
static inline RangeTblEntry *
rewrite_rt_fetch(int rt_index, List *rtable)
{
	return static_cast<RangeTblEntry *>(list_nth(rtable, rt_index - 1));
}

/*
 * Takes the rewrite locks of the sub-select of every sub-link in the tree
 * (range-table subqueries and WITH queries are left to their own walks);
 * never stops the walk.
 */
extern void AcquireRewriteLocksOnSubLinks(Node *node, bool forExecute);

#endif							/* VQ_REWRITE_REWRITESUPPORT_H */
