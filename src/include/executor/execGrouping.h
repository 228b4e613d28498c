/*
 * execGrouping.h
 *	  Tuple grouping and hashing, the junk filter, CURRENT OF and the
 *	  scan loop.
 */
#ifndef VQ_EXECUTOR_EXECGROUPING_H
#define VQ_EXECUTOR_EXECGROUPING_H

#include "nodes/execnodes.h"

extern JunkFilter *ExecInitJunkFilter(List *targetList, bool hasoid, TupleTableSlot *slot);
extern int16 ExecFindJunkAttributeInTlist(List *targetlist, const char *attrName);
extern TupleTableSlot *ExecFilterJunk(JunkFilter *junkfilter, TupleTableSlot *slot);

#endif /* VQ_EXECUTOR_EXECGROUPING_H */
