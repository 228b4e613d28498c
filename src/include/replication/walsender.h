/*
 * walsender.h
 *	  WAL senders: backends that serve a replication connection.  Their
 *	  shared slots (seen by synchronous replication, the statistics function
 *	  and the supervisor), the entry points the session loop calls, and the
 *	  requests other processes make of them.
 *
 * A slot's fields other than latch and sync_priority change only under its
 * spin lock; sync_priority and the head fields of WalSndCtl are guarded by
 * SyncRepLWLock.  pid is also read without the lock (at release and by the
 * owner), so it is atomic.
 */
#ifndef VQ_REPLICATION_WALSENDER_H
#define VQ_REPLICATION_WALSENDER_H

#include "c.h"

#include "access/xlogdefs.h"
#include "fmgr.h"
#include "storage/latch.h"
#include "storage/shmem.h"
#include "storage/spin.h"

#include <atomic>

enum WalSenderState : int32
{
	WALSNDSTATE_STARTUP = 0,
	WALSNDSTATE_BACKUP = 1,
	WALSNDSTATE_CATCHUP = 2,
	WALSNDSTATE_STREAMING = 3,
};

struct WalSnd
{
	std::atomic<int32> pid;		/* owner; 0 = free */
	int32		state;			/* WalSenderState */
	WalPosition sent_position;
	bool		reload_needed;	/* set by WalSndRqstFileReload */
	WalPosition write_position; /* standby's reports; 0 = none yet */
	WalPosition flush_position;
	WalPosition apply_position;
	slock_t		spin_lock;
	Latch		latch;
	int32		sync_priority;	/* under SyncRepLWLock */
};

/* Number of synchronous wait modes: 0 write, 1 flush. */
#define NUM_SYNC_REP_WAIT_MODE 2

struct WalSndCtlData
{
	SHMQueue	sync_queue[NUM_SYNC_REP_WAIT_MODE];
	WalPosition released_position[NUM_SYNC_REP_WAIT_MODE];
	bool		sync_standbys_listed;
	/* max_wal_senders slots follow the head (WalSndSlot) */
};

extern WalSndCtlData *WalSndCtl;

/* Slot i (0-based) of the array that follows the head. */
static inline WalSnd *
WalSndSlot(int i)
{
	return reinterpret_cast<WalSnd *>(reinterpret_cast<char *>(WalSndCtl) +
									   TYPEALIGN(alignof(WalSnd), sizeof(WalSndCtlData))) + i;
}
extern WalSnd *MyWalSnd;
extern bool am_cascading_walsender;

/* Set after WAL was written and flushed: WAL senders have something new. */
extern bool wake_wal_senders;

/* "startup", "backup", "catchup", "streaming", else "UNKNOWN". */
extern const char *wal_sender_state_name(int32 state);

/* Called once by the session before its command loop on a replication connection. */
extern void InitWalSender(void);
/* The WAL sender's signal handlers, instead of a session's. */
extern void WalSndSignals(void);
/* Runs one replication command (the text of a simple-query message). */
extern void exec_replication_command(const char *cmd_string);
/* After an ERROR in a WAL sender: closes its file, ends streaming. */
extern void WalSndErrorCleanup(void);
/* Sets the own slot's state. */
extern void WalSndSetState(WalSenderState state);

extern Size WalSndShmemSize(void);
extern void WalSndShmemInit(void);

/* Asks every active WAL sender to reopen its current WAL file. */
extern void WalSndRqstFileReload(void);
/* Wakes every WAL sender. */
extern void WalSndWakeup(void);

/* Requests made by this process (tests). */
extern int	walsnd_reload_requests;
extern int	walsnd_wakeups;

#endif /* VQ_REPLICATION_WALSENDER_H */
