/*
 * timeline.h
 *	  Timeline history files: "vq_xlog/%08X.history" lists a timeline's
 *	  ancestors, oldest first, one "parent\tswitch position\treason" line
 *	  each.  Timeline 1 has none.
 */
#ifndef VQ_ACCESS_TIMELINE_H
#define VQ_ACCESS_TIMELINE_H

#include "c.h"

#include "access/xlog_internal.h"
#include "nodes/vq_list.h"
#include "port/vq_snprintf.h"

/* "%08X.history", and the same in XLOGDIR. */
inline void
TLHistoryFileName(char *fname, TimeLineID tli)
{
	vq_snprintf(fname, MAXFNAMELEN, "%08X.history", tli);
}

inline void
TLHistoryFilePath(char *path, TimeLineID tli)
{
	vq_snprintf(path, MAXVQPATH, XLOGDIR "/%08X.history", tli);
}

/* One timeline of a history: [begin, end), 0 meaning unbounded. */
struct TimeLineHistoryEntry
{
	TimeLineID	tli;
	WalPosition begin;
	WalPosition end;
};

/* The history of a timeline: a list of palloc'd entries, newest first. */
extern List *readTimeLineHistory(TimeLineID targetTLI);
extern bool existsTimeLineHistory(TimeLineID probeTLI);
extern TimeLineID findNewestTimeLine(TimeLineID startTLI);
extern void writeTimeLineHistory(TimeLineID newTLI, TimeLineID parentTLI, WalPosition switchpoint,
								 const char *reason);
extern void writeTimeLineHistoryFile(TimeLineID tli, const char *content, int size);
extern void restoreTimeLineHistoryFiles(TimeLineID begin, TimeLineID end);
extern bool tliInHistory(TimeLineID tli, List *expectedTLEs);
extern TimeLineID tliOfPointInHistory(WalPosition ptr, List *history);
extern WalPosition tliSwitchPoint(TimeLineID tli, List *history, TimeLineID *nextTLI);

#endif /* VQ_ACCESS_TIMELINE_H */
