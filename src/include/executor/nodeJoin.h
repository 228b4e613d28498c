/*
 * nodeJoin.h
 *	  What the three join kinds share: building the join head, counting
 *	  the rows a condition removed, and returning a joined row through the
 *	  other condition and the projection.
 */
#ifndef VQ_EXECUTOR_NODEJOIN_H
#define VQ_EXECUTOR_NODEJOIN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* The expression context and the states of the target list, qual and joinqual. */
extern void vq_join_init_head(JoinExec *state, Join *plan, ExecutorState *estate);
/* One row removed by the join condition (first) or the other condition (second). */
extern void vq_join_count_removed(PlanState *node, bool by_join_condition);
/*
 * The projected row of the node's context when its qual passes (null when
 * a set gave no row; more_from_tlist set from the projection); null and a
 * row counted under the first or second removed-rows counter when it fails.
 * Shared with the Group node, whose HAVING counts under the first.
 */
extern TupleTableSlot *vq_emit_if_qual(PlanState *node, bool count_first);
/*
 * The row of the context's outer and inner rows when the other condition
 * passes: projected (null when a set gave no row), more_from_tlist set from
 * the projection.  Null, counted, when the condition fails.
 */
extern TupleTableSlot *vq_join_emit(JoinExec *node);
/*
 * The next row a set in the node's target list still has for the last
 * input row; null when there is none (more_from_tlist then cleared).
 * Shared by the joins and the Group and Agg nodes.
 */
extern TupleTableSlot *vq_resume_tlist_set(PlanState *node);
/*
 * The start of every fetch: the next pending row of a set in the target
 * list of the last joined row; when there is none (more_from_tlist
 * cleared), null and the per-row memory reset.
 */
extern TupleTableSlot *vq_join_begin_fetch(JoinExec *node);
/*
 * Tests the join condition on the context's outer and inner rows (a pair
 * whose keys matched).  *matched tells whether it passed; *outer_done that
 * the outer row needs no further inner row (semi and anti joins).  The row
 * to return, or null (an anti join returns none here).
 */
extern TupleTableSlot *vq_join_test_pair(JoinExec *node, bool *matched, bool *outer_done);

#endif							/* VQ_EXECUTOR_NODEJOIN_H */
