/*
 * bgworker.h
 *	  Background workers: processes that a plug-in registers while the
 *	  preload libraries are loaded, and that the supervisor starts, watches
 *	  and restarts, each running a function of the plug-in.
 *
 * The registration record is part of the plug-in interface: its layout is
 * shared with plug-ins.  Every re-executed child loads the preload
 * libraries again and so rebuilds the same list in the same order, which
 * is how a worker's number on its command line finds its record there.
 */
#ifndef VQ_VQMASTER_BGWORKER_H
#define VQ_VQMASTER_BGWORKER_H

#include "c.h"

#include "vq_datum.h"

/* Flags of a registration. */
#define BACKGROUND_WORKER_SHMEM_ACCESS 0x0001	/* attaches to shared memory */
#define BACKGROUND_WORKER_DATABASE_CONNECTION 0x0002	/* connects to a database (needs the first) */

/* When a worker may start, by the supervisor's progress. */
enum WorkerStartPhase : int32
{
	WorkerStartAtSupervisorStart = 0,
	WorkerStartAtConsistentState = 1,	/* hot standby */
	WorkerStartAtRecoveryFinished = 2,
};

/* The restart interval of a worker that is never started again. */
#define WORKER_NEVER_RESTART (-1)
/* The longest restart interval accepted, in seconds. */
#define WORKER_MAX_RESTART_INTERVAL 86400000

#define WORKER_NAME_LEN 64

typedef void (*BackgroundWorkerMain) (Datum main_arg);

/* What a plug-in registers (96 bytes). */
struct BackgroundWorker
{
	char		name[WORKER_NAME_LEN];	/* NUL-terminated */
	int32		flags;
	int32		start_phase;	/* a WorkerStartPhase */
	int32		restart_interval;	/* seconds; WORKER_NEVER_RESTART */
	int32		padding;
	BackgroundWorkerMain main;
	Datum		main_arg;
};

static_assert(offsetof(BackgroundWorker, flags) == 64, "registration layout");
static_assert(offsetof(BackgroundWorker, start_phase) == 68, "registration layout");
static_assert(offsetof(BackgroundWorker, restart_interval) == 72, "registration layout");
static_assert(offsetof(BackgroundWorker, main) == 80, "registration layout");
static_assert(offsetof(BackgroundWorker, main_arg) == 88, "registration layout");
static_assert(sizeof(BackgroundWorker) == 96, "a registration is 96 bytes");

struct ChildRecord;

/* The supervisor's entry for one registration; never freed. */
struct RegisteredWorker
{
	BackgroundWorker worker;
	ChildRecord *child_record;	/* while a database-connected worker runs */
	int			pid;			/* 0 when not running */
	int			child_slot;
	int64		crash_time;		/* TimestampTz of the last non-zero exit; 0 none */
	int32		number;			/* 1, 2, ... in registration order */
	RegisteredWorker *next;
};

/* The registrations, most recent first. */
extern RegisteredWorker *BackgroundWorkerList;

/* In a worker process: its registration (set by the child's start). */
extern BackgroundWorker *MyBgworkerEntry;

/* True in a background worker process. */
extern bool IsBackgroundWorker;

/* The supervisor's worker flags: a start may be due; a worker has exited and waits for its restart. */
extern bool StartWorkerNeeded;
extern bool HaveCrashedWorker;

/* Plug-in interface. */
extern void RegisterBackgroundWorker(BackgroundWorker *worker);
extern void BackgroundWorkerInitializeConnection(const char *dbname, const char *username);
extern void BackgroundWorkerBlockSignals(void);
extern void BackgroundWorkerUnblockSignals(void);

/* Registered workers that attach to shared memory (counted into MaxBackends). */
extern int	GetNumShmemAttachedBgworkers(void);

/* The registration with this number, or none. */
extern RegisteredWorker *find_registered_worker(int number);

/*
 * Whether workers of `phase` may start in the supervisor state
 * `supervisor_state` (0 .. 11, the supervisor's state machine).
 */
extern bool worker_start_due(int supervisor_state, int phase);

/*
 * The choice of launch_next_worker: the first registration, in list order,
 * that is not running, whose restart interval has passed since its last
 * failure and whose phase has come.  Sets HaveCrashedWorker when one waits
 * for its interval.  `now` is a TimestampTz.
 */
extern RegisteredWorker *next_worker_to_start(int supervisor_state, int64 now);

/*
 * Starts at most one due worker (the supervisor calls it at the end of
 * start-up, on entering hot standby, at the end of recovery and from its
 * loop while StartWorkerNeeded or HaveCrashedWorker is set); nothing while
 * the supervisor handles a crash.
 */
extern void launch_next_worker(int supervisor_state, bool crash_in_progress);

/*
 * The exit of a worker's process, for the restart rule: status 0 (or 128)
 * clears the crash time, so the worker is started again at once; any other
 * sets it to `now`.
 */
extern void note_worker_exit(RegisteredWorker *rw, int exit_status, int64 now);

/*
 * Milliseconds from `now` until the earliest restart of a worker that
 * waits for its interval; -1 when none waits.
 */
extern long worker_restart_wait_ms(int64 now);

/*
 * Supervisor side of a database-connected worker: its child record (cancel
 * key, child slot, kind background worker), made before the start; false
 * with the crash time set when it could not be made.
 */
extern bool assign_backendlist_entry(RegisteredWorker *rw);

/* Starts the worker's process ("--forkbgworker=%d"); false when that failed. */
extern bool do_start_bgworker(RegisteredWorker *rw);

/* The worker process: runs MyBgworkerEntry's main function; never returns. */
vq_attribute_noreturn extern void StartBackgroundWorker(void);

#endif /* VQ_VQMASTER_BGWORKER_H */
