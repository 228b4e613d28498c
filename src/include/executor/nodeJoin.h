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
 * The row of the context's outer and inner rows when the other condition
 * passes: projected (null when a set gave no row), more_from_tlist set from
 * the projection.  Null, counted, when the condition fails.
 */
extern TupleTableSlot *vq_join_emit(JoinExec *node);
/*
 * The pending rows of a set in the target list of the last joined row:
 * the next one, or null once the set is done (more_from_tlist cleared).
 */
extern TupleTableSlot *vq_join_more_from_tlist(JoinExec *node);

#endif							/* VQ_EXECUTOR_NODEJOIN_H */
