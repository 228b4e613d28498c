/*
 * execGrouping.h
 *	  The junk filter: rows without their junk columns.
 */
#ifndef VQ_EXECUTOR_EXECGROUPING_H
#define VQ_EXECUTOR_EXECGROUPING_H

#include "executor/executor.h"
#include "nodes/execnodes.h"

extern JunkFilter *ExecInitJunkFilter(List *target_list, bool has_oid, TupleTableSlot *slot);
extern TupleTableSlot *ExecFilterJunk(JunkFilter *filter, TupleTableSlot *slot);

#endif							/* VQ_EXECUTOR_EXECGROUPING_H */
