/*
 * vqstat_bestatus.h
 *	  The backend status array: one shared slot per backend id in which
 *	  every session and autovacuum worker publishes who it is and what it
 *	  is doing, read by other processes without locks.
 *
 * Each slot has one writer, its owner.  The writer brackets every change
 * with two increments of the slot's change count (odd while a change is in
 * progress); a reader copies what it needs between two reads of the count
 * and accepts the copy only when both are equal and even.  The count is a
 * std::atomic: the writer's first increment is followed by a release
 * fence and its second is a release store, the reader's first read is an
 * acquire load and its second follows an acquire fence, so a reader that
 * accepts has seen no byte of a change in progress.
 */
#ifndef VQ_VQMASTER_VQSTAT_BESTATUS_H
#define VQ_VQMASTER_VQSTAT_BESTATUS_H

#include "c.h"

#include <atomic>
#include <cstddef>
#include <sys/socket.h>

#include "utils/timestamp.h"
#include "vqmaster/vqstat.h"

/* A client address as a slot keeps it: all zero when there is no client. */
struct BackendClientAddr
{
	struct sockaddr_storage addr;
	int32		salen;
	uint8		pad[4];
};
static_assert(sizeof(BackendClientAddr) == 136);

struct BackendStatus
{
	std::atomic<int32> changecount; /* even while the slot is consistent */
	std::atomic<int32> procpid;	/* 0: not in use */
	TimestampTz proc_start;
	TimestampTz xact_start;		/* 0: none */
	TimestampTz activity_start;
	TimestampTz state_change;
	Oid			databaseid;
	Oid			userid;
	BackendClientAddr clientaddr;
	char	   *clienthostname; /* 64-byte piece */
	std::atomic<uint8> waiting; /* a single byte, read without the protocol */
	uint8		pad[3];
	int32		state;			/* a BackendActivityState */
	char	   *appname;		/* 64-byte piece */
	char	   *activity;		/* track_activity_query_size-byte piece */
};
static_assert(std::atomic<int32>::is_always_lock_free && sizeof(std::atomic<int32>) == 4);
static_assert(sizeof(std::atomic<uint8>) == 1);
static_assert(offsetof(BackendStatus, procpid) == 4);
static_assert(offsetof(BackendStatus, proc_start) == 8);
static_assert(offsetof(BackendStatus, xact_start) == 16);
static_assert(offsetof(BackendStatus, activity_start) == 24);
static_assert(offsetof(BackendStatus, state_change) == 32);
static_assert(offsetof(BackendStatus, databaseid) == 40);
static_assert(offsetof(BackendStatus, userid) == 44);
static_assert(offsetof(BackendStatus, clientaddr) == 48);
static_assert(offsetof(BackendStatus, clienthostname) == 184);
static_assert(offsetof(BackendStatus, waiting) == 192);
static_assert(offsetof(BackendStatus, state) == 196);
static_assert(offsetof(BackendStatus, appname) == 200);
static_assert(offsetof(BackendStatus, activity) == 208);
static_assert(sizeof(BackendStatus) == 216);

/* The size of the application-name and host-name pieces. */
constexpr int VQSTAT_NAME_PIECE = 64;

/* One change of a slot by its owner: the change count is odd for the object's lifetime. */
class BackendStatusWrite
{
public:
	explicit BackendStatusWrite(BackendStatus *slot) : slot_(slot)
	{
		slot_->changecount.store(slot_->changecount.load(std::memory_order_relaxed) + 1,
								 std::memory_order_relaxed);
		std::atomic_thread_fence(std::memory_order_release);
	}
	~BackendStatusWrite()
	{
		slot_->changecount.store(slot_->changecount.load(std::memory_order_relaxed) + 1,
								 std::memory_order_release);
	}
	BackendStatusWrite(const BackendStatusWrite &) = delete;
	BackendStatusWrite &operator=(const BackendStatusWrite &) = delete;

private:
	BackendStatus *slot_;
};

/*
 * Runs copy() until it ran while the slot stayed unchanged; between tries
 * the interrupts are checked, so that a reader can be cancelled.
 */
extern void vqstat_read_slot_stable(const BackendStatus *slot, void (*copy)(const BackendStatus *, void *),
									void *arg);

/*
 * Copies a slot consistently into *local, its application name and
 * statement into the local pieces (appname of VQSTAT_NAME_PIECE bytes,
 * activity of track_activity_query_size bytes).  The process id of the
 * copy; 0 (and nothing else copied) for a slot not in use.
 */
extern int	vqstat_copy_backend_slot(const BackendStatus *shared, BackendStatus *local, char *appname,
									 char *activity);

/* Shared-memory sizing and creation. */
extern Size BackendStatusShmemSize(void);
extern void CreateSharedBackendStatus(void);

/* This process's slot, or none. */
extern BackendStatus *MyStatusSlot;

/* The shared slots (MaxBackends of them), or none before shared memory exists. */
extern BackendStatus *vqstat_backend_status_array(void);

/* Start of a backend: its slot (after the backend id) and the slot's contents. */
extern void vqstat_initialize(void);
extern void vqstat_bestart(void);

/* Publishes the start of the current transaction (0: none). */
extern void vqstat_report_xact_timestamp(TimestampTz tstamp);

/* The statement of a crashed backend, copied ASCII-safe into buffer, or none. */
extern const char *vqstat_get_crashed_backend_activity(int pid, char *buffer, int buflen);

/* The n-th (from 1) slot of the local copy, or none; the number of slots in it. */
extern BackendStatus *vqstat_fetch_stat_beentry(int n);
extern int	vqstat_fetch_stat_numbackends(void);

/* Forgets the local copy (with the snapshot). */
extern void vqstat_forget_backend_copy(void);

#endif /* VQ_VQMASTER_VQSTAT_BESTATUS_H */
