/*
 * logtape.h
 *	  Logical tapes: any number of sequential tapes inside one temporary
 *	  file of 8192-byte blocks, for the runs of external sorts.
 *
 * A tape is written, rewound and read, then rewound for writing again, as
 * often as needed; or frozen, after which it can be read several times,
 * backward and by seek, but never written.  Blocks that a tape has read and
 * no longer needs serve the next write of any tape, lowest block first, so
 * a merge pass reuses the space of its inputs for its output.
 */
#ifndef VQ_UTILS_LOGTAPE_H
#define VQ_UTILS_LOGTAPE_H

#include "c.h"

struct TapeSetHandle;

extern TapeSetHandle *LogicalTapeSetCreate(int ntapes);
extern void LogicalTapeSetClose(TapeSetHandle *lts);
extern void LogicalTapeSetForgetFreeSpace(TapeSetHandle *lts);
extern void LogicalTapeWrite(TapeSetHandle *lts, int tapenum, const void *ptr, size_t size);
extern void LogicalTapeRewind(TapeSetHandle *lts, int tapenum, bool forWrite);
extern size_t LogicalTapeRead(TapeSetHandle *lts, int tapenum, void *ptr, size_t size);
extern void LogicalTapeFreeze(TapeSetHandle *lts, int tapenum);
extern bool LogicalTapeBackspace(TapeSetHandle *lts, int tapenum, size_t size);
extern bool LogicalTapeSeek(TapeSetHandle *lts, int tapenum, int32 blocknum, int offset);
extern void LogicalTapeTell(TapeSetHandle *lts, int tapenum, int32 *blocknum, int *offset);
/* Blocks in the file, for statistics. */
extern int32 LogicalTapeSetBlocks(TapeSetHandle *lts);

#endif							/* VQ_UTILS_LOGTAPE_H */
