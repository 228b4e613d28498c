/*
 * async.h
 *	  LISTEN/NOTIFY as other subsystems see it: the commands, the
 *	  transaction and session-loop hooks, the notify interrupt, the shared
 *	  queue's memory, and the queue position arithmetic.
 */
#ifndef VQ_COMMANDS_ASYNC_H
#define VQ_COMMANDS_ASYNC_H

#include "c.h"

#include <csignal>

/* The last page number of the queue; the next one is page 0 again. */
constexpr int32 VQ_NOTIFY_QUEUE_MAX_PAGE = 0x1FFFFF;
/* A payload must be shorter than this many bytes. */
constexpr int32 VQ_NOTIFY_PAYLOAD_MAX = 8000;

/* A place in the queue: page number and byte offset within the page. */
struct NotifyQueuePosition
{
	int32		page;
	int32		offset;
};

/* Whether queue page p comes before page q, the page numbers wrapping around. */
extern bool NotifyPagePrecedes(int p, int q);
/* The earlier and the later of two positions (y on a tie). */
extern NotifyQueuePosition NotifyPositionMin(NotifyQueuePosition x, NotifyQueuePosition y);
extern NotifyQueuePosition NotifyPositionMax(NotifyQueuePosition x, NotifyQueuePosition y);
/*
 * Moves the position past an entry of entryLength bytes, to the start of
 * the next page when no entry would fit behind it; true on a page change.
 */
extern bool NotifyPositionAdvance(NotifyQueuePosition *position, int32 entryLength);
/* Whether the queue cannot take another page: the page after the head precedes the tail's segment. */
extern bool NotifyQueueIsFull(int32 headPage, int32 tailPage);
/* The length of a queue entry with a channel and payload of these lengths: header, both with a zero, to 4 bytes. */
extern int32 NotifyEntryLength(size_t channelLength, size_t payloadLength);

/* Transaction hooks, called by the transaction manager. */
extern void PreCommit_Notify(void);
extern void AtCommit_Notify(void);
extern void AtAbort_Notify(void);
extern void AtPrepare_Notify(void);
extern void AtSubStart_Notify(void);
extern void AtSubCommit_Notify(void);
extern void AtSubAbort_Notify(void);

/* Shared memory of the queue: its control record and page cache. */
extern Size AsyncShmemSize(void);
extern void AsyncShmemInit(void);

/* Set by the notify interrupt; cleared when the notifications are read. */
extern volatile sig_atomic_t notifyInterruptOccurred;

/* Returns whether the notify interrupt was enabled, and disables it. */
extern bool DisableNotifyInterrupt(void);
/* Enables it again (and reads pending notifications outside a transaction). */
extern void EnableNotifyInterrupt(void);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void Async_Notify(const char *channel, const char *payload);
extern void Async_Listen(const char *channel);
extern void Async_Unlisten(const char *channel);
extern void Async_UnlistenAll(void);
/* Delivers the notifications of a committed transaction; the session loop calls it when it goes idle. */
extern void ProcessCompletedNotifies(void);

#endif /* VQ_COMMANDS_ASYNC_H */
