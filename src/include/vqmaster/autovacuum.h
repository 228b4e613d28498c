/*
 * autovacuum.h
 *	  What other subsystems ask of the autovacuum processes: which kind of
 *	  process this is, the launcher's process id, the worker count, the
 *	  shared "AutoVacuum Data" area with its worker slots, and the decisions
 *	  of the launcher (when each database is due) and of a worker (which
 *	  tables need VACUUM or ANALYZE, and each worker's share of the cost
 *	  budget).
 */
#ifndef VQ_VQMASTER_AUTOVACUUM_H
#define VQ_VQMASTER_AUTOVACUUM_H

#include "c.h"

#include "access/multixact.h"
#include "utils/timestamp.h"

struct FormData_vq_class;
struct StandardRelOptions;
struct StatDbEntry;
struct StatTabEntry;
struct VQPROC;

/* The settings of autovacuum. */
extern bool autovacuum_start_daemon;
extern int	autovacuum_max_workers;
extern int	autovacuum_naptime;
extern int	autovacuum_vac_thresh;
extern int	autovacuum_anl_thresh;
extern double autovacuum_vac_scale;
extern double autovacuum_anl_scale;
extern int	autovacuum_freeze_max_age;
extern int	autovacuum_multixact_freeze_max_age;
extern int	autovacuum_vac_cost_delay;
extern int	autovacuum_vac_cost_limit;

/* The launcher's process id; 0 when none runs. */
extern int	AutovacuumLauncherPid;

extern bool IsAutoVacuumLauncherProcess(void);
extern bool IsAutoVacuumWorkerProcess(void);

/* Set by the start-up of an autovacuum launcher or worker process. */
extern bool am_autovacuum_launcher;
extern bool am_autovacuum_worker;

/* Set by the child dispatcher before the process takes its process record. */
extern void AutovacuumLauncherIAm(void);
extern void AutovacuumWorkerIAm(void);

/* Supervisor: start the launcher or one worker; the process id, 0 when none started. */
extern int	StartAutoVacLauncher(void);
extern int	StartAutoVacWorker(void);

/* The process bodies; they never return. */
vq_attribute_noreturn extern void AutoVacLauncherMain(int argc, char *argv[]);
vq_attribute_noreturn extern void AutoVacWorkerMain(int argc, char *argv[]);

/* Both "autovacuum" and "track_counts" are on. */
extern bool AutoVacuumingActive(void);
/* Supervisor start-up: warns when "autovacuum" is on without "track_counts". */
extern void autovac_init(void);

/* In an autovacuum worker, copies the worker's balanced cost delay and limit into the vacuum settings. */
extern void AutoVacuumUpdateDelay(void);

/* A link of the circular, doubly linked lists of the shared area; a head is a link of its own. */
struct AvListLink
{
	AvListLink *prev;
	AvListLink *next;
};

/* One worker slot of the shared area. */
struct AutoVacuumWorkerSlot
{
	AvListLink	link;			/* first: a slot is found from its link */
	Oid			database;
	Oid			table;			/* being processed; 0 none */
	VQPROC	   *proc;			/* none until the worker has attached */
	TimestampTz launch_time;
	bool		balancing;		/* takes part in cost balancing */
	int32		cost_delay;		/* milliseconds */
	int32		cost_limit;		/* currently assigned */
	int32		cost_limit_base;	/* the table's own limit before balancing */
};

static_assert(sizeof(AutoVacuumWorkerSlot) == 56 && offsetof(AutoVacuumWorkerSlot, database) == 16 &&
				  offsetof(AutoVacuumWorkerSlot, proc) == 24 &&
				  offsetof(AutoVacuumWorkerSlot, launch_time) == 32 &&
				  offsetof(AutoVacuumWorkerSlot, balancing) == 40 &&
				  offsetof(AutoVacuumWorkerSlot, cost_delay) == 44 &&
				  offsetof(AutoVacuumWorkerSlot, cost_limit_base) == 52,
			  "worker slot layout");

enum LauncherSignalKind
{
	AutoVacForkFailed = 0,		/* starting a worker failed */
	AutoVacRebalance = 1,		/* cost rebalance needed */
	AutoVacNumSignals = 2,
};

/* The header of "AutoVacuum Data"; the worker slots follow it. */
struct AutoVacuumSharedState
{
	int32		signal[AutoVacNumSignals];
	int32		launcher_pid;
	uint8		pad[4];
	AvListLink	free_workers;
	AvListLink	running_workers;
	AutoVacuumWorkerSlot *starting_worker;
};

static_assert(sizeof(AutoVacuumSharedState) == 56 && offsetof(AutoVacuumSharedState, launcher_pid) == 8 &&
				  offsetof(AutoVacuumSharedState, free_workers) == 16 &&
				  offsetof(AutoVacuumSharedState, running_workers) == 32 &&
				  offsetof(AutoVacuumSharedState, starting_worker) == 48,
			  "autovacuum shared header layout");

extern AutoVacuumSharedState *AutoVacuumShmem;
/* This worker's slot, or none. */
extern AutoVacuumWorkerSlot *MyWorkerSlot;

extern Size AutoVacuumShmemSize(void);
extern void AutoVacuumShmemInit(void);
/* Lays out a fresh area of AutoVacuumShmemSize() bytes at mem: empty lists, every slot free. */
extern void vq_autovac_area_reset(void *mem);
/* Supervisor: a worker could not be started; the launcher is told by SIGUSR2. */
extern void AutoVacWorkerFailed(void);

/* How long the launcher waits before it asks again for a worker whose start failed, in microseconds. */
constexpr long kAutoVacFailedStartPause = 1000000L;

/*
 * Launcher: when the supervisor could not start the worker, clears the
 * flag, pauses and asks for the worker again (its prepared slot, and so its
 * database, stays); false when no start had failed.
 */
extern bool vq_autovac_retry_failed_start(void (*pause)(long usecs), void (*ask_start)(void));

/*
 * Launcher start: with autovacuum inactive the launcher runs only for a
 * wraparound emergency: it picks one database and starts its worker (unless
 * a shutdown is already asked for) and must exit (true); false when
 * autovacuum is active and the launcher goes on to its schedule.
 */
extern bool vq_autovac_emergency_only(bool shutdown_requested, Oid (*pick)(void));

/* The launcher's schedule: the tail is due first. */
struct ScheduledDatabase
{
	AvListLink	link;			/* first */
	Oid			database;
	TimestampTz next_worker;
	int			score;
};

/* One row of the database catalog as the launcher sees it. */
struct CatalogDatabaseInfo
{
	Oid			oid;
	const char *name;
	TransactionId frozenxid;
	MultiXactId minmxid;
	StatDbEntry *entry;			/* or none: never connected to */
};

/* How the launcher learns whether a database has statistics (the snapshot, or a test's). */
using VqAvStatLookup = StatDbEntry *(*)(Oid dbid);

/* The launcher's schedule, head to tail; empty until built. */
extern AvListLink *vq_autovac_schedule(void);
/* The time between two databases of a schedule of n databases, in milliseconds. */
extern int	vq_autovac_schedule_increment_ms(int n, int naptime);
/*
 * Rebuilds the schedule from newdb (or InvalidOid), the current schedule and
 * the database catalog; databases without statistics are left out.
 */
extern void vq_autovac_build_schedule(Oid newdb, const CatalogDatabaseInfo *dbs, int ndbs, TimestampTz now,
									  VqAvStatLookup lookup);
/* The database just got a worker: next_worker is its new time and it moves to the head; false when not scheduled. */
extern bool vq_autovac_reschedule(Oid dbid, TimestampTz next_worker);
/* Forgets the schedule. */
extern void vq_autovac_forget_schedule(void);

/* A nap of the launcher. */
struct VqAvNap
{
	long		secs;
	int			usecs;
};

/* The time to the next due database, before the clamps: naptime when nothing can start. */
extern VqAvNap vq_autovac_raw_nap(TimestampTz now, bool can_launch);
/* The clamps of a nap: at least 100 ms, at most 300 s. */
extern VqAvNap vq_autovac_clamp_nap(VqAvNap nap);

/* The limits of wraparound danger for the next transaction and multixact IDs. */
extern TransactionId vq_autovac_xid_limit(TransactionId next_xid, int freeze_max_age);
extern MultiXactId vq_autovac_multi_limit(MultiXactId next_multi, int freeze_threshold);

/* What the choice of a database found. */
struct VqAvChoice
{
	int			index;			/* into the catalog list; -1 none */
	bool		last_skipped;	/* the last database examined was just handed to a worker */
};

/*
 * Chooses the database that gets the next worker: the most endangered one
 * in wraparound danger, else the one with statistics whose last autovacuum
 * start is the oldest, passing over those handed to a worker a moment ago.
 */
extern VqAvChoice vq_autovac_choose_database(const CatalogDatabaseInfo *dbs, int ndbs, TransactionId xid_limit,
											 MultiXactId multi_limit, TimestampTz now);

/* The next transaction and multixact IDs the wraparound checks of a worker compare with. */
extern TransactionId recentXid;
extern MultiXactId recentMulti;

/* Whether a table needs VACUUM or ANALYZE, and whether for wraparound. */
extern void relation_needs_vacanalyze(Oid relid, const StandardRelOptions *relopts,
									  const FormData_vq_class *classForm, const StatTabEntry *tabentry,
									  int effective_multixact_freeze_max_age, bool *dovacuum, bool *doanalyze,
									  bool *wraparound);

/* Adds the context line of a caught error in one table (vacuum, or analyze only) to the open report. */
extern void vq_autovac_table_error_context(bool dovacuum, const char *datname, const char *nspname,
										   const char *relname);

/* Rebalances the cost limits of all running workers; the caller holds the area lock exclusively. */
extern void autovac_balance_cost(void);

/* Another running worker of database dbid (not self) has the table in its slot; under the area lock. */
extern bool vq_autovac_table_taken(Oid dbid, Oid table, const AutoVacuumWorkerSlot *self);

/* Takes a free slot for database dbid as the starting worker; none when no slot is free. */
extern AutoVacuumWorkerSlot *vq_autovac_take_free_slot(Oid dbid, TimestampTz now);
/* A starting worker takes its slot and joins the running list; none when no worker was starting. */
extern AutoVacuumWorkerSlot *vq_autovac_attach_worker(VQPROC *proc);
/* A starting worker that never attached loses its slot to the free list; false when none was starting. */
extern bool vq_autovac_cancel_starting_worker(void);
/* A worker leaves: its slot is cleared and freed, and a rebalance is asked for. */
extern void vq_autovac_release_slot(AutoVacuumWorkerSlot *slot);

#endif /* VQ_VQMASTER_AUTOVACUUM_H */
