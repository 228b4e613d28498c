/*
 * execGrouping.h
 *	  Tuple grouping and hashing, the junk filter, CURRENT OF and the scan loop.
 */
#ifndef VQ_EXECUTOR_EXECGROUPING_H
#define VQ_EXECUTOR_EXECGROUPING_H

#include "nodes/execnodes.h"

typedef TupleTableSlot *(*ScanFetchFunction) (ScanState *node);
typedef bool (*ScanRecheckFunction) (ScanState *node, TupleTableSlot *slot);

extern TupleTableSlot *ExecScan(ScanState *node, ScanFetchFunction fetch, ScanRecheckFunction recheck);
extern void ExecScanReScan(ScanState *node);
extern void ExecAssignScanProjectionInfo(ScanState *node);

#endif							/* VQ_EXECUTOR_EXECGROUPING_H */
