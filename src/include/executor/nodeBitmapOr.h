/*
 * nodeBitmapOr.h
 *	  BitmapOr: the union of the bitmaps of its children.  Bitmap index
 *	  scan children add straight into the one result bitmap.
 */
#ifndef VQ_EXECUTOR_NODEBITMAPOR_H
#define VQ_EXECUTOR_NODEBITMAPOR_H

#include "executor/nodeBitmapAnd.h"

struct BitmapOrExec : VqBitmapSetHead
{
};

extern BitmapOrExec *ExecInitBitmapOr(BitmapOr *node, ExecutorState *estate, int32 eflags);
extern Node *MultiExecBitmapOr(BitmapOrExec *node);
extern void ExecReScanBitmapOr(BitmapOrExec *node);
extern void ExecEndBitmapOr(BitmapOrExec *node);

#endif							/* VQ_EXECUTOR_NODEBITMAPOR_H */
