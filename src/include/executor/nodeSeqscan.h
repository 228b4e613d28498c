/*
 * nodeSeqscan.h
 *	  The sequential scan: every row of a table visible to the query's
 *	  snapshot, in physical order, forward or backward, with mark and
 *	  restore.
 */
#ifndef VQ_EXECUTOR_NODESEQSCAN_H
#define VQ_EXECUTOR_NODESEQSCAN_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* The scan head is all it needs: the relation, the heap scan and the scan slot. */
struct SeqScanExec : ScanState
{
};

extern SeqScanExec *ExecInitSeqScan(SeqScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecSeqScan(SeqScanExec *node);
extern void ExecEndSeqScan(SeqScanExec *node);
extern void ExecReScanSeqScan(SeqScanExec *node);
extern void ExecSeqMarkPos(SeqScanExec *node);
extern void ExecSeqRestrPos(SeqScanExec *node);

#endif							/* VQ_EXECUTOR_NODESEQSCAN_H */
