/*
 * windowapi.h
 *	  What a window function sees of the window aggregation node: its
 *	  partition, the current row, the frame, and argument values on other
 *	  rows (executor/nodeWindowAgg.cpp).
 *
 * A window function finds its WindowObject as the context node of its call
 * frame; it is called with all argument null flags set and reads its
 * arguments only through these routines.  Rows before the object's mark
 * position may be freed and cannot be read again.
 */
#ifndef VQ_WINDOWAPI_H
#define VQ_WINDOWAPI_H

#include "fmgr.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"

/* Seek types of WinGetFuncArgInPartition and WinGetFuncArgInFrame. */
constexpr int WINPOS_CURRENT = 0;	/* relative to the current row */
constexpr int WINPOS_HEAD = 1;	/* relative to the first row of the partition or frame */
constexpr int WINPOS_TAIL = 2;	/* relative to the last row of the partition or frame */

struct WindowObjectData;
typedef WindowObjectData *WindowObject;

#define VQ_WINDOW_OBJECT() (reinterpret_cast<WindowObject>(fcinfo->context))
#define WindowObjectIsValid(winobj) ((winobj) != nullptr && IsA(winobj, WindowObject))

/* Zeroed memory of the partition's lifetime, the same block on every call of a partition. */
extern void *WinGetPartitionLocalMemory(WindowObject winobj, Size sz);
extern int64 WinGetCurrentPosition(WindowObject winobj);
/* Reads the rest of the partition. */
extern int64 WinGetPartitionRowCount(WindowObject winobj);
/* Rows before pos will not be read again. */
extern void WinSetMarkPosition(WindowObject winobj, int64 markpos);
extern bool WinRowsArePeers(WindowObject winobj, int64 pos1, int64 pos2);
/*
 * Argument argno evaluated on the row at relpos from the seek origin: null
 * with *isout set (isout may be null) when that row is outside the
 * partition, or (InFrame) outside the current row's frame.
 */
extern Datum WinGetFuncArgInPartition(WindowObject winobj, int argno, int relpos, int seektype,
									  bool set_mark, bool *isnull, bool *isout);
extern Datum WinGetFuncArgInFrame(WindowObject winobj, int argno, int relpos, int seektype,
								  bool set_mark, bool *isnull, bool *isout);
extern Datum WinGetFuncArgCurrent(WindowObject winobj, int argno, bool *isnull);

#endif							/* VQ_WINDOWAPI_H */
