/*
 * autovacuum_procs.cpp
 *	  The autovacuum processes: the launcher, which keeps the schedule of
 *	  databases and asks the supervisor for a worker when one is due, and
 *	  the worker, which processes the tables of one database that need
 *	  VACUUM or ANALYZE and exits.  The supervisor's side (starting both)
 *	  is here too.  The decisions themselves live in autovacuum.cpp and
 *	  autovacuum_worker.cpp.
 */
#include "vortaq.h"

#include "vqmaster/autovacuum.h"

#include <atomic>
#include <utility>
#include <csignal>
#include <unistd.h>

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_database.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "port/vq_process.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/lock.h"
#include "storage/procsignal.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "storage/vqmsignal.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/timeout.h"
#include "vqmaster/vqmaster.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_file.h"

namespace
{

// These flags carry a signal from its handler to launcher_loop, which does the work outside signal
// context. The reload and SIGUSR2 flags are taken and cleared with exchange; the terminate flag is
// never cleared, so each later test of it still ends the launcher.
std::atomic<bool> got_sighup{false};
std::atomic<bool> got_sigusr2{false};
std::atomic<bool> got_sigterm{false};

void
set_flag_and_latch(std::atomic<bool> &flag)
{
	// SetLatch may make system calls that change errno, and the interrupted code may be just about
	// to read its own value, so errno is put back before returning.
	const int	save_errno = errno;

	// The flag is stored before the latch is set: a loop woken by the latch must already find the
	// flag.
	flag.store(true);
	// A signal can come before this process has its process record; then the flag alone is left
	// for the loop to find.
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
	errno = save_errno;
}

void
av_sighup_handler(int)
{
	set_flag_and_latch(got_sighup);
}

void
avl_sigusr2_handler(int)
{
	set_flag_and_latch(got_sigusr2);
}

void
avl_sigterm_handler(int)
{
	set_flag_and_latch(got_sigterm);
}

/* The value of "local" among those of synchronous_commit: above it, commits wait for standbys. */
constexpr int kSynchronousCommitLocal = 1;

/* Maintenance never waits for a lock or a standby, and reads committed data. */
void
force_maintenance_settings(bool worker)
{
	// With this setting on, a damaged page would be zeroed instead of raising an error, and
	// maintenance would destroy data unattended.
	SetConfigOption("zero_damaged_pages", "false", VQC_SUSET, VQC_S_OVERRIDE);
	// Zero means no limit. A timeout configured for ordinary sessions would otherwise break off a
	// long vacuum each time it ran.
	SetConfigOption("statement_timeout", "0", VQC_SUSET, VQC_S_OVERRIDE);
	SetConfigOption("lock_timeout", "0", VQC_SUSET, VQC_S_OVERRIDE);
	SetConfigOption("default_transaction_isolation", "read committed", VQC_SUSET, VQC_S_OVERRIDE);
	// The setting is only ever lowered: a value at or below "local", such as "off", stays as
	// configured. The launcher passes false and keeps its value.
	if (worker && synchronous_commit > kSynchronousCommitLocal)
		SetConfigOption("synchronous_commit", "local", VQC_SUSET, VQC_S_OVERRIDE);
}

/* ---- launcher ---- */

MemoryContext AutovacMemCxt = nullptr;
// Starting at zero makes the first refresh_stats_snapshot call drop the snapshot.
TimestampTz last_stats_refresh = 0;

void
refresh_stats_snapshot(void)
{
	const TimestampTz now = GetCurrentTimestamp();

	// The launcher drops its statistics snapshot at most about once a second, so several schedule
	// rebuilds in quick succession share one reading: a call 300 ms after the last refresh keeps
	// the old snapshot, one 1500 ms after it does not.
	if (am_autovacuum_worker || TimestampDifferenceExceeds(last_stats_refresh, now, 1000))
	{
		vqstat_clear_snapshot();
		last_stats_refresh = now;
	}
}

/* Every database of the catalog, read in a transaction of its own into the caller's context. */
List *
read_database_catalog(void)
{
	// Starting the transaction changes the current memory context, and what is allocated there is
	// gone after the commit. The caller's context is remembered so that the list can outlive the
	// transaction.
	MemoryContext caller = CurrentMemoryContext;
	List	   *dblist = NIL;

	StartTransactionCommand();
	(void) GetTransactionSnapshot();

	Relation	rel = heap_open(relation_oid::vq_database, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
	HeapTuple	tup;

	while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *row = vq_row_fixed_part<FormData_vq_database>(tup);
		// Only the list and its entries go to the caller's context; the scan goes on in the
		// transaction's context, which is why the switch is undone for every row.
		MemoryContext old = SwitchToMemoryContext(caller);
		auto	   *db = static_cast<CatalogDatabaseInfo *>(palloc0(sizeof(CatalogDatabaseInfo)));

		db->oid = HeapTupleGetOid(tup);
		// The name must be copied, because the row belongs to the scan and is not valid after the
		// next heap_getnext.
		db->name = pstrdup(NameStr(row->datname));
		db->frozenxid = row->datfrozenxid;
		db->minmxid = row->datminmxid;
		dblist = lappend(dblist, db);
		SwitchToMemoryContext(old);
	}
	heap_endscan(scan);
	relation_close(rel, AccessShareLock);
	CommitTransactionCommand();
	return dblist;
}

/* The catalog list as an array, with each database's statistics entry. */
CatalogDatabaseInfo *
catalog_array(List *dblist, int *n)
{
	*n = list_length(dblist);
	// At least one element is allocated, so an empty catalog still gives a valid pointer with a
	// count of 0.
	auto	   *dbs = static_cast<CatalogDatabaseInfo *>(palloc0(sizeof(CatalogDatabaseInfo) * Max(*n, 1)));
	int			i = 0;

	for (ListElement *lc = list_head(dblist); lc != nullptr; lc = lnext(lc))
	{
		// This is a shallow copy: the names still point at the strings of the list, so the array
		// must not be used after the list's context is deleted.
		dbs[i] = *static_cast<CatalogDatabaseInfo *>(lfirst(lc));
		dbs[i].entry = vqstat_fetch_stat_dbentry(dbs[i].oid);
		i++;
	}
	return dbs;
}

// Builds the schedule anew from the catalog and the statistics. The caller may name a database
// that has just been given a worker, or pass InvalidOid when there is none.
void
rebuild_launch_schedule(Oid newdb)
{
	refresh_stats_snapshot();

	MemoryContext tmp = AllocSetContextCreate(AutovacMemCxt, "tmp AV dblist", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(tmp);
	int			n;
	CatalogDatabaseInfo *dbs = catalog_array(read_database_catalog(), &n);

	// The schedule has to outlive this call, so it is built with the launcher's long-lived context
	// current, not the temporary one that is deleted below.
	SwitchToMemoryContext(AutovacMemCxt);
	vq_autovac_build_schedule(newdb, dbs, n, GetCurrentTimestamp(), vqstat_fetch_stat_dbentry);
	SwitchToMemoryContext(old);
	MemoryContextDelete(tmp);
}

void
ask_for_worker(void)
{
	SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_WORKER);
}

// Chooses a database, reserves a worker slot for it and signals the supervisor. Returns the
// database, or InvalidOid when no slot was free or no database was chosen; the caller then leaves
// the due times alone.
Oid
pick_database_and_start_worker(void)
{
	LWLockAcquire(AutoVacuumLWLock, LW_SHARED);
	// The list of free slots is circular: a head whose next link points to itself means it is
	// empty. Testing this first spares the catalog read when no worker could be started anyway.
	const bool	any_free = AutoVacuumShmem->free_workers.next != &AutoVacuumShmem->free_workers;

	LWLockRelease(AutoVacuumLWLock);
	if (!any_free)
		return InvalidOid;

	MemoryContext tmp = AllocSetContextCreate(CurrentMemoryContext, "Start worker tmp cxt", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(tmp);

	refresh_stats_snapshot();

	int			n;
	CatalogDatabaseInfo *dbs = catalog_array(read_database_catalog(), &n);

	// The age limits passed to the choice below are computed from these counters, so they are read
	// anew for each choice.
	recentXid = ReadNewTransactionId();
	recentMulti = ReadNextMultiXactId();

	const TimestampTz now = GetCurrentTimestamp();
	const VqAvChoice choice =
		vq_autovac_choose_database(dbs, n, vq_autovac_xid_limit(recentXid, autovacuum_freeze_max_age),
								   vq_autovac_multi_limit(recentMulti, MultiXactMemberFreezeThreshold()), now);
	Oid			chosen = InvalidOid;

	if (choice.index >= 0)
	{
		chosen = dbs[choice.index].oid;
		// The slot is filled in before the supervisor is signalled, because the new worker learns
		// its database from the slot. The lock is let go before the signal is sent.
		LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
		(void) vq_autovac_take_free_slot(chosen, now);
		LWLockRelease(AutoVacuumLWLock);
		ask_for_worker();
	}
	else if (choice.last_skipped)
		rebuild_launch_schedule(InvalidOid);

	SwitchToMemoryContext(old);
	MemoryContextDelete(tmp);
	return chosen;
}

void
start_worker_and_reschedule(TimestampTz now)
{
	const Oid	dbid = pick_database_and_start_worker();

	if (!OidIsValid(dbid))
		return;

	// The database is next due one naptime from now: with a naptime of 60 that is 60,000,000
	// microseconds later. If it could not be rescheduled in place, the whole schedule is rebuilt
	// with this database named.
	if (!vq_autovac_reschedule(dbid, now + static_cast<TimestampTz>(autovacuum_naptime) * USECS_PER_SEC))
		rebuild_launch_schedule(dbid);
}

VqAvNap
compute_launcher_nap(bool can_launch)
{
	// A nap of exactly zero means that something is overdue. The schedule is then rebuilt, which
	// hands out new due times, and the nap is computed once more; the clamp at the end has the
	// last word on its length.
	VqAvNap		nap = vq_autovac_raw_nap(GetCurrentTimestamp(), can_launch);

	if (nap.secs == 0 && nap.usecs == 0)
	{
		/* A due time lay in the past: more databases needed work than workers were free. */
		rebuild_launch_schedule(InvalidOid);
		nap = vq_autovac_raw_nap(GetCurrentTimestamp(), can_launch);
	}
	return vq_autovac_clamp_nap(nap);
}

bool
free_slot_available(void)
{
	return AutoVacuumShmem->free_workers.next != &AutoVacuumShmem->free_workers;
}

/* A starting worker that has not attached within min(naptime, 60) s loses its slot. */
bool
check_starting_worker(TimestampTz now)
{
	LWLockAcquire(AutoVacuumLWLock, LW_SHARED);
	bool		can_launch = free_slot_available();
	AutoVacuumWorkerSlot *starting = AutoVacuumShmem->starting_worker;

	if (starting != nullptr)
	{
		// In milliseconds: a naptime of 15 gives 15000, a naptime of 300 is capped at 60 and gives
		// 60000.
		const int	waittime = Min(autovacuum_naptime, 60) * 1000;

		if (TimestampDifferenceExceeds(starting->launch_time, now, waittime))
		{
			// The shared lock can't be upgraded, so it is released and taken again as exclusive.
			// The worker may attach in between, so the cancel function looks again, and the
			// warning is given only if it really cancelled something.
			LWLockRelease(AutoVacuumLWLock);
			LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
			if (vq_autovac_cancel_starting_worker())
				ereport(WARNING, (errmsg("worker took too long to start; canceled")));
		}
		else
			can_launch = false;
	}
	LWLockRelease(AutoVacuumLWLock);
	return can_launch;
}

vq_attribute_noreturn void
launcher_shutdown(void)
{
	ereport(LOG, (errmsg("autovacuum launcher shutting down")));
	// Workers read this pid before they signal the launcher, and zero tells them that there is
	// nobody to wake.
	AutoVacuumShmem->launcher_pid = 0;
	proc_exit(0);
}

void
launcher_loop(void)
{
	while (!got_sigterm.load())
	{
		const VqAvNap nap = compute_launcher_nap(free_slot_available());

		EnableCatchupInterrupt();
		// The nap is turned into milliseconds, so 2 s and 500000 us become 2500. Due times,
		// signals and the death of the supervisor all end the same wait.
		const int	rc = WaitLatch(&MyProc->procLatch, WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH,
								  nap.secs * 1000L + nap.usecs / 1000L);

		// The latch is reset before the flags are tested. A signal that arrives after the reset
		// sets the latch again and ends the next wait at once; with the opposite order it could be
		// lost until the nap ran out.
		ResetLatch(&MyProc->procLatch);
		DisableCatchupInterrupt();
		if (rc & WAKE_SUPERVISOR_DEATH)
			proc_exit(1);
		if (got_sigterm.load())
			break;

		if (got_sighup.exchange(false))
		{
			ProcessConfigFile(VQC_SIGHUP);
			// Leaving the loop leads to launcher_shutdown, so turning autovacuum off in the
			// configuration ends the launcher.
			if (!AutoVacuumingActive())
				break;
			LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
			autovac_balance_cost();
			LWLockRelease(AutoVacuumLWLock);
			// The naptime may have changed with the reload, which makes the old due times out of
			// date.
			rebuild_launch_schedule(InvalidOid);
		}

		if (got_sigusr2.exchange(false))
		{
			// SIGUSR2 has several meanings. A pending rebalance is marked in shared memory, a
			// failed worker start is handled by the call below, and a worker that has just
			// attached sends the signal only to end the nap.
			if (AutoVacuumShmem->signal[AutoVacRebalance])
			{
				LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
				AutoVacuumShmem->signal[AutoVacRebalance] = 0;
				autovac_balance_cost();
				LWLockRelease(AutoVacuumLWLock);
			}
			if (vq_autovac_retry_failed_start(vq_usleep, ask_for_worker))
				continue;
		}

		const TimestampTz now = GetCurrentTimestamp();

		// While a worker is still starting, or with no free slot, nothing is launched; the next
		// round computes a new nap. So at most one worker is being started at a time.
		if (!check_starting_worker(now))
			continue;

		AvListLink *head = vq_autovac_schedule();

		// An empty schedule has no due time to wait for, so a worker is tried at once; this also
		// covers a database that has no statistics entry yet. Otherwise only the tail is looked
		// at, as it holds the database that is due soonest.
		if (head->next == head)
			start_worker_and_reschedule(now);
		else if (reinterpret_cast<ScheduledDatabase *>(head->prev)->next_worker <= now)
			start_worker_and_reschedule(now);
	}
	launcher_shutdown();
}

}								/* namespace */

void
AutovacuumLauncherIAm(void)
{
	am_autovacuum_launcher = true;
}

void
AutovacuumWorkerIAm(void)
{
	am_autovacuum_worker = true;
}

void
AutoVacLauncherMain(int argc, char *argv[])
{
	(void) argc;
	(void) argv;
	am_autovacuum_launcher = true;
	IsUnderVqmaster = true;
	MyProcPid = getpid();
	MyStartTime = time(nullptr);
	init_ps_display("autovacuum launcher process", "", "", "");
	ereport(LOG, (errmsg("autovacuum launcher started")));
	if (PostAuthDelay > 0)
		sleep(static_cast<unsigned>(PostAuthDelay));

	Mode = PROCESSING_INIT;
	// All handlers are in place before the signals are unblocked further down, so no signal meets
	// a default action in between.
	wqsignal(SIGHUP, av_sighup_handler);
	wqsignal(SIGUSR2, avl_sigusr2_handler);
	wqsignal(SIGTERM, avl_sigterm_handler);
	wqsignal(SIGINT, StatementCancelHandler);
	wqsignal(SIGQUIT, quickdie);
	wqsignal(SIGUSR1, procsignal_sigusr1_handler);
	wqsignal(SIGFPE, FloatExceptionHandler);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGCHLD, SIG_DFL);
	InitializeTimeouts();

	BaseInit();
	// The launcher connects to no database. It reads only vq_database, which is shared by all of
	// them.
	InitVortaq(nullptr, InvalidOid, nullptr, nullptr);
	Mode = PROCESSING_NORMAL;

	// A child of TopMemoryContext, so that it survives the end and the abort of transactions; the
	// schedule lives here between rounds.
	AutovacMemCxt = AllocSetContextCreate(TopMemoryContext, "Autovacuum Launcher", ALLOCSET_DEFAULT_SIZES);
	SwitchToMemoryContext(AutovacMemCxt);

	wqsigsetmask(SignalMaskUnblocked);
	force_maintenance_settings(false);

	bool		started = false;

	for (;;)
	{
		VQ_TRY();
		{
			if (!started)
			{
				started = true;
				// The function gets the routine that picks a database and starts a worker for it.
				// When it answers true, the launcher ends here without having published its pid or
				// built a schedule.
				if (vq_autovac_emergency_only(got_sigterm.load(), pick_database_and_start_worker))
					proc_exit(0);
				AutoVacuumShmem->launcher_pid = MyProcPid;
				rebuild_launch_schedule(InvalidOid);
			}
			launcher_loop();
		}
		VQ_CATCH();
		{
			error_context_stack = nullptr;
			// Interrupts are held during the cleanup, so that a cancel can't raise a second error
			// in the middle of it.
			HOLD_INTERRUPTS();
			disable_all_timeouts(false);
			QueryCancelPending = false;
			EmitErrorReport();
			AbortCurrentTransaction();
			SwitchToMemoryContext(AutovacMemCxt);
			FlushErrorState();
			// The schedule's entries lie in AutovacMemCxt. The list must be forgotten before the
			// context is reset, or its links would point into freed memory. The loop then finds an
			// empty schedule and builds a new one.
			vq_autovac_forget_schedule();
			MemoryContextResetAndDeleteChildren(AutovacMemCxt);
			vqstat_clear_snapshot();
			RESUME_INTERRUPTS();
			if (got_sigterm.load())
				launcher_shutdown();
			// One second of rest keeps an error that comes back every round from filling the log
			// and using up the processor.
			vq_usleep(1000000L);
		}
		VQ_END_TRY();
	}
}

int
StartAutoVacLauncher(void)
{
	return static_cast<int>(vq_start_child(ChildKind::AutovacLauncher));
}

int
StartAutoVacWorker(void)
{
	return static_cast<int>(vq_start_child(ChildKind::AutovacWorker));
}

/* ---- worker ---- */

namespace
{

// The freeze ages used where a table has no setting of its own. do_autovacuum sets them once for
// its database, before any table is processed, and recheck_table_needs reads them.
int			default_freeze_min_age;
int			default_freeze_table_age;
int			default_multixact_freeze_min_age;
int			default_multixact_freeze_table_age;

/* What one table is about to get. */
struct AutovacTableTask
{
	Oid			relid;
	bool		dovacuum;
	bool		doanalyze;
	// False when the table has a cost limit or delay of its own above zero; its slot is then
	// marked as not taking part in balancing.
	bool		dobalance;
	bool		wraparound;
	int			cost_delay;
	int			cost_limit;
	int			freeze_min_age;
	int			freeze_table_age;
	int			multixact_freeze_min_age;
	int			multixact_freeze_table_age;
	// The names are looked up by process_one_table after the task is made. They are null when the
	// object is gone by then.
	char	   *relname;
	char	   *nspname;
	char	   *datname;
};

// Gives the table's own options, or null when none are stored or the kind of relation is not one
// that autovacuum handles.
const StandardRelOptions *
table_options(HeapTuple tup, TupleDesc desc)
{
	const auto *row = vq_row_fixed_part<FormData_vq_class>(tup);

	if (row->relkind != RELKIND_RELATION && row->relkind != RELKIND_MATVIEW && row->relkind != RELKIND_TOASTVALUE)
		return nullptr;
	return reinterpret_cast<const StandardRelOptions *>(extractRelOptions(tup, desc, InvalidOid));
}

/* A TOAST table and the options of its main table. */
using ToastParentEntry = std::pair<Oid, const StandardRelOptions *>;

/* The options a TOAST table without its own takes from its main table; none when it has none either. */
const StandardRelOptions *
toast_parent_options(const List *toast_parents, Oid toastrelid)
{
	// Null has two meanings here, no entry for this TOAST table or a main table without options.
	// Callers treat both alike and use the defaults.
	for (const ListElement *lc = list_head(toast_parents); lc != nullptr; lc = lnext(lc))
	{
		const auto *entry = static_cast<const ToastParentEntry *>(lfirst(lc));

		if (entry->first == toastrelid)
			return entry->second;
	}
	return nullptr;
}

const StatTabEntry *
table_stats(Oid relid)
{
	return vqstat_fetch_stat_tabentry(relid);
}

void
release_worker_slot(int, Datum)
{
	// Clearing the pointer below makes a second call do nothing.
	if (MyWorkerSlot == nullptr)
		return;
	LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
	vq_autovac_release_slot(MyWorkerSlot);
	MyWorkerSlot = nullptr;
	LWLockRelease(AutoVacuumLWLock);
}

/* The table's task with fresh statistics, or none when it needs nothing (or is gone). */
AutovacTableTask *
recheck_table_needs(Oid relid, TupleDesc desc, const List *toast_parents, int mxfreeze)
{
	// The work list was made at the start, and another worker or a user may have processed the
	// table since. Without dropping the snapshot the decision would rest on the same old numbers.
	vqstat_clear_snapshot();

	// A copy is taken, so the row stays valid without a cache entry to release.
	HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		return nullptr;

	const auto *row = vq_row_fixed_part<FormData_vq_class>(tup);
	const StandardRelOptions *opts = table_options(tup, desc);

	if (opts == nullptr && row->relkind == RELKIND_TOASTVALUE)
		opts = toast_parent_options(toast_parents, relid);

	bool		dovacuum, doanalyze, wraparound;

	relation_needs_vacanalyze(relid, opts, row, table_stats(relid), mxfreeze, &dovacuum, &doanalyze, &wraparound);
	// TOAST tables are vacuumed but never analyzed.
	if (row->relkind == RELKIND_TOASTVALUE)
		doanalyze = false;
	if (!dovacuum && !doanalyze)
		return nullptr;

	auto	   *task = static_cast<AutovacTableTask *>(palloc0(sizeof(AutovacTableTask)));

	task->relid = relid;
	task->dovacuum = dovacuum;
	task->doanalyze = doanalyze;
	task->wraparound = wraparound;
	// The table's option goes first, then the autovacuum setting, then the general vacuum setting.
	// For a delay, 0 is a real value and a negative one means unset: a table at -1 with an
	// autovacuum delay of 20 gets 20, a table at 0 gets 0. The cost limit below counts as set only
	// above 0.
	task->cost_delay = opts != nullptr && opts->autovacuum_vacuum_cost_delay >= 0 ? opts->autovacuum_vacuum_cost_delay
		: autovacuum_vac_cost_delay >= 0 ? autovacuum_vac_cost_delay
		: VacuumCostDelay;
	task->cost_limit = opts != nullptr && opts->autovacuum_vacuum_cost_limit > 0 ? opts->autovacuum_vacuum_cost_limit
		: autovacuum_vac_cost_limit > 0 ? autovacuum_vac_cost_limit
		: VacuumCostLimit;
	task->freeze_min_age = opts != nullptr && opts->autovacuum_freeze_min_age >= 0 ? opts->autovacuum_freeze_min_age
		: default_freeze_min_age;
	task->freeze_table_age = opts != nullptr && opts->autovacuum_freeze_table_age >= 0
		? opts->autovacuum_freeze_table_age
		: default_freeze_table_age;
	task->multixact_freeze_min_age = opts != nullptr && opts->autovacuum_multixact_freeze_min_age >= 0
		? opts->autovacuum_multixact_freeze_min_age
		: default_multixact_freeze_min_age;
	task->multixact_freeze_table_age = opts != nullptr && opts->autovacuum_multixact_freeze_table_age >= 0
		? opts->autovacuum_multixact_freeze_table_age
		: default_multixact_freeze_table_age;
	// A table delay of 0 does not take the table out of balancing; only values above zero do.
	task->dobalance = !(opts != nullptr &&
						(opts->autovacuum_vacuum_cost_limit > 0 || opts->autovacuum_vacuum_cost_delay > 0));
	return task;
}

void
run_table_maintenance(AutovacTableTask *task, BufferRing *strategy)
{
	VacuumAnalyzeStmt stmt;

	memset(&stmt, 0, sizeof(stmt));
	stmt.type = T_VacuumAnalyzeStmt;
	// Ordinary maintenance gives up on a table whose lock is not free at once. A vacuum against
	// wraparound leaves out NOWAIT and waits, because putting it off again and again would let the
	// table's age grow.
	stmt.option_bits = (task->wraparound ? 0 : VACOPT_NOWAIT) | (task->dovacuum ? VACOPT_VACUUM : 0) |
		(task->doanalyze ? VACOPT_ANALYZE : 0);
	stmt.min_freeze_age = task->freeze_min_age;
	stmt.table_freeze_age = task->freeze_table_age;
	stmt.multixact_min_freeze_age = task->multixact_freeze_min_age;
	stmt.multixact_table_freeze_age = task->multixact_freeze_table_age;
	stmt.relation = makeRangeVar(task->nspname, task->relname, -1);

	char		activity[184];

	// For a table "orders" in schema "public" that gets both, to prevent wraparound, this gives
	// "autovacuum: VACUUM ANALYZE public.orders (to prevent wraparound)". Text too long for the
	// buffer is cut.
	vq_snprintf(activity, sizeof(activity), "%s %s.%s%s",
				task->dovacuum ? (task->doanalyze ? "autovacuum: VACUUM ANALYZE" : "autovacuum: VACUUM")
							   : "autovacuum: ANALYZE",
				task->nspname, task->relname, task->wraparound ? " (to prevent wraparound)" : "");
	SetCurrentStatementStartTimestamp();
	vqstat_report_activity(VQ_ACTIVITY_RUNNING, activity);

	vacuum(&stmt, task->relid, false, strategy, task->wraparound, true);
}

/* One table: claimed, rechecked, processed; an error ends only this table. */
void
process_one_table(Oid relid, TupleDesc desc, const List *toast_parents, int mxfreeze, BufferRing *strategy,
				  MemoryContext portal_cxt)
{
	/*
	 * The check that no other worker has the table and the claim are one
	 * step under the claim lock.  The recheck reads the catalogs, which is
	 * not done with a lightweight lock held: it comes after the claim, and a
	 * table that turns out to need nothing is let go again.
	 */
	LWLockAcquire(AutoVacuumScheduleLWLock, LW_EXCLUSIVE);
	LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
	// Anybody who takes both locks must take them in this order, the schedule lock first, or two
	// processes could block each other.
	const bool	taken = vq_autovac_table_taken(MyDatabaseId, relid, MyWorkerSlot);

	if (!taken)
		MyWorkerSlot->table = relid;
	LWLockRelease(AutoVacuumLWLock);
	LWLockRelease(AutoVacuumScheduleLWLock);
	if (taken)
		return;

	// The task is allocated in the worker's context, which is current here, and not in portal_cxt,
	// which is reset further down while the task is still in use.
	AutovacTableTask *task = recheck_table_needs(relid, desc, toast_parents, mxfreeze);

	if (task == nullptr)
	{
		LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
		MyWorkerSlot->table = InvalidOid;
		LWLockRelease(AutoVacuumLWLock);
		return;
	}

	// AutoVacuumUpdateDelay can change these two for the table at hand. They are saved first and
	// restored at the end, since recheck_table_needs falls back on them; otherwise one table's
	// values would carry over to the next.
	const int	saved_delay = VacuumCostDelay;
	const int	saved_limit = VacuumCostLimit;

	// The slot's cost fields are stored, balanced and taken over under one exclusive lock, so
	// other processes never see them half changed.
	LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
	MyWorkerSlot->balancing = task->dobalance;
	MyWorkerSlot->cost_delay = task->cost_delay;
	MyWorkerSlot->cost_limit = task->cost_limit;
	MyWorkerSlot->cost_limit_base = task->cost_limit;
	autovac_balance_cost();
	AutoVacuumUpdateDelay();
	LWLockRelease(AutoVacuumLWLock);

	MemoryContextResetAndDeleteChildren(portal_cxt);
	task->relname = get_rel_name(relid);
	task->nspname = task->relname != nullptr ? get_namespace_name(get_rel_namespace(relid)) : nullptr;
	task->datname = get_database_name(MyDatabaseId);

	// A name is null when the table was dropped after the recheck. The work is skipped, but the
	// code below still gives up the claim and restores the cost settings.
	if (task->relname != nullptr && task->nspname != nullptr && task->datname != nullptr)
	{
		VQ_TRY();
		{
			SwitchToMemoryContext(TopTransactionContext);
			run_table_maintenance(task, strategy);
			/* A cancel that arrives after the table is done is not acted on. */
			QueryCancelPending = false;
		}
		VQ_CATCH();
		{
			HOLD_INTERRUPTS();
			// The names are still valid here: they are not in the transaction's memory, and
			// portal_cxt is reset only after the report.
			vq_autovac_table_error_context(task->dovacuum, task->datname, task->nspname, task->relname);
			EmitErrorReport();
			AbortOutOfAnyTransaction();
			FlushErrorState();
			MemoryContextResetAndDeleteChildren(portal_cxt);
			// The caller expects an open transaction: the next table's catalog lookups need one,
			// and so does the commit that ends do_autovacuum.
			StartTransactionCommand();
			RESUME_INTERRUPTS();
		}
		VQ_END_TRY();
	}

	LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
	MyWorkerSlot->table = InvalidOid;
	LWLockRelease(AutoVacuumLWLock);
	VacuumCostDelay = saved_delay;
	VacuumCostLimit = saved_limit;
}

/*
 * A temporary table whose session is gone: its schema names a backend that
 * has no process record now (or is this process, which has no temporary
 * tables of its own).
 */
bool
temp_table_is_orphan(Oid nspid)
{
	const BackendId owner = GetTempNamespaceBackendId(nspid);

	// The schema is not a temporary one of any backend, so there is no session that could be gone.
	if (owner == InvalidBackendId)
		return false;
	return owner == MyBackendId || BackendIdGetProc(owner) == nullptr;
}

void
do_autovacuum(void)
{
	// VACUUM commits and starts transactions of its own. The work list, the row descriptor and the
	// TOAST options must outlast them, so they are kept in a context under TopMemoryContext.
	MemoryContext worker_cxt = AllocSetContextCreate(TopMemoryContext, "AV worker", ALLOCSET_DEFAULT_SIZES);

	SwitchToMemoryContext(worker_cxt);
	StartTransactionCommand();
	SwitchToMemoryContext(worker_cxt);
	vqstat_vacuum_stat();

	const int	mxfreeze = MultiXactMemberFreezeThreshold();
	HeapTuple	dbtup = SearchSysCacheCopy(DatabaseByOid, ObjectIdGetDatum(MyDatabaseId));

	if (dbtup == nullptr)
		elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);

	const auto *dbrow = vq_row_fixed_part<FormData_vq_database>(dbtup);

	// Such a database is a template or can't be connected to, so its rows are expected to change
	// little. Ages of zero have each vacuum freeze as much as it can, which leaves little to do
	// there later.
	if (dbrow->datistemplate || !dbrow->datallowconn)
		default_freeze_min_age = default_freeze_table_age = default_multixact_freeze_min_age =
			default_multixact_freeze_table_age = 0;
	else
	{
		default_freeze_min_age = vacuum_freeze_min_age;
		default_freeze_table_age = vacuum_freeze_table_age;
		default_multixact_freeze_min_age = vacuum_multixact_freeze_min_age;
		default_multixact_freeze_table_age = vacuum_multixact_freeze_table_age;
	}

	Relation	classRel = heap_open(relation_oid::vq_class, AccessShareLock);
	// The descriptor is copied because vq_class is closed before the tables are processed, while
	// every recheck still needs it to read the options.
	TupleDesc	desc = CreateTupleDescCopy(RelationGetDescr(classRel));
	List	   *work = NIL;
	List	   *toast_parents = NIL;
	List	   *orphans = NIL;

	/* Tables and materialized views first, then the TOAST tables with their main table's options. */
	for (int pass = 0; pass < 2; pass++)
	{
		// Two scans are needed because a TOAST table's row may come before that of its main table.
		// The second scan starts only when toast_parents is complete.
		HeapScanDescriptor scan = heap_beginscan(classRel, SnapshotNow, 0, nullptr);
		HeapTuple	tup;

		while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			const auto *row = vq_row_fixed_part<FormData_vq_class>(tup);
			const Oid	relid = HeapTupleGetOid(tup);
			const bool	main_kind = row->relkind == RELKIND_RELATION || row->relkind == RELKIND_MATVIEW;

			// The first pass keeps tables and materialized views, the second only TOAST tables;
			// indexes, views and the rest are dropped by both.
			if ((pass == 0) != main_kind || (pass == 1 && row->relkind != RELKIND_TOASTVALUE))
				continue;
			/* A temporary TOAST table goes with its main table. */
			if (pass == 1 && row->relpersistence == RELPERSISTENCE_TEMP)
				continue;

			const StandardRelOptions *opts = table_options(tup, desc);

			if (pass == 1 && opts == nullptr)
				opts = toast_parent_options(toast_parents, relid);

			bool		dovacuum, doanalyze, wraparound;

			relation_needs_vacanalyze(relid, opts, row, table_stats(relid), mxfreeze, &dovacuum, &doanalyze,
									  &wraparound);

			/* A temporary table belongs to its session; only one whose session is gone is looked at. */
			if (row->relpersistence == RELPERSISTENCE_TEMP)
			{
				if (temp_table_is_orphan(row->relnamespace))
				{
					const char *nspname = get_namespace_name(row->relnamespace);

					// Only an orphan that endangers transaction ids is dropped. Any other is just
					// logged and looked at again on a later run.
					if (wraparound)
					{
						ereport(LOG, (errmsg("autovacuum: dropping orphan temp table \"%s\".\"%s\" in database \"%s\"",
											 nspname, NameStr(row->relname), get_database_name(MyDatabaseId))));
						orphans = lappend_oid(orphans, relid);
					}
					else
						ereport(LOG, (errmsg("autovacuum: found orphan temp table \"%s\".\"%s\" in database \"%s\"",
											 nspname, NameStr(row->relname), get_database_name(MyDatabaseId))));
				}
				// No temporary table gets into the work list, orphan or not: its owner may keep
				// changed pages in local buffers that this process can't see.
				continue;
			}
			if (pass == 1)
				doanalyze = false;
			if (dovacuum || doanalyze)
				work = lappend_oid(work, relid);
			if (pass == 0 && OidIsValid(row->reltoastrelid))
			{
				auto	   *entry = static_cast<ToastParentEntry *>(palloc(sizeof(ToastParentEntry)));

				entry->first = row->reltoastrelid;
				// This may be null; the TOAST table then falls back on the defaults.
				entry->second = opts;
				toast_parents = lappend(toast_parents, entry);
			}
		}
		heap_endscan(scan);
	}
	relation_close(classRel, AccessShareLock);

	/* Orphans in wraparound danger go once the catalog is no longer being read. */
	for (ListElement *lc = list_head(orphans); lc != nullptr; lc = lnext(lc))
	{
		const ObjectAddress object{relation_oid::vq_class, lfirst_oid(lc), 0};

		performDeletion(&object, DROP_CASCADE, DELETION_INTERNAL);
		// Makes this deletion visible to the next one, which may run into objects that the cascade
		// has already removed.
		CommandCounterIncrement();
	}

	// One small ring of buffers serves all tables, so that maintenance doesn't push the pages of
	// other sessions out of the shared buffers.
	BufferRing *strategy = GetAccessStrategy(BAS_VACUUM);
	MemoryContext portal_cxt = AllocSetContextCreate(worker_cxt, "Autovacuum Portal", ALLOCSET_DEFAULT_SIZES);

	for (ListElement *lc = list_head(work); lc != nullptr; lc = lnext(lc))
	{
		InterruptCheck();
		process_one_table(lfirst_oid(lc), desc, toast_parents, mxfreeze, strategy, portal_cxt);
		SwitchToMemoryContext(worker_cxt);
	}

	// Runs after all tables, because the database's frozen limits can advance only as far as its
	// oldest table allows. The launcher reads these values from vq_database when it chooses a
	// database.
	vac_update_datfrozenxid();
	CommitTransactionCommand();
}

}								/* namespace */

void
AutoVacWorkerMain(int argc, char *argv[])
{
	(void) argc;
	(void) argv;
	am_autovacuum_worker = true;
	IsUnderVqmaster = true;
	MyProcPid = getpid();
	MyStartTime = time(nullptr);
	init_ps_display("autovacuum worker process", "", "", "");
	Mode = PROCESSING_INIT;

	wqsignal(SIGINT, StatementCancelHandler);
	wqsignal(SIGTERM, die);
	wqsignal(SIGQUIT, quickdie);
	wqsignal(SIGUSR1, procsignal_sigusr1_handler);
	wqsignal(SIGFPE, FloatExceptionHandler);
	// A worker doesn't reread the configuration; it keeps the settings it started with until it
	// exits.
	wqsignal(SIGHUP, SIG_IGN);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR2, SIG_IGN);
	wqsignal(SIGCHLD, SIG_DFL);
	InitializeTimeouts();
	BaseInit();

	VQ_TRY();
	{
		wqsigsetmask(SignalMaskUnblocked);
		force_maintenance_settings(true);

		Oid			dbid = InvalidOid;

		LWLockAcquire(AutoVacuumLWLock, LW_EXCLUSIVE);
		// Takes over the slot that the launcher filled in. The result is null when no slot is
		// waiting, for instance because the launcher cancelled a start that took too long; the
		// worker then exits without connecting.
		MyWorkerSlot = vq_autovac_attach_worker(MyProc);
		if (MyWorkerSlot != nullptr)
		{
			dbid = MyWorkerSlot->database;
			LWLockRelease(AutoVacuumLWLock);
			// Registered before connecting, so the slot goes back even if the connection or a
			// later step fails.
			on_shmem_exit(release_worker_slot, 0);
			// The launcher starts nobody while a worker is still starting. Waking it now lets it
			// launch the next one without sleeping out its nap.
			if (AutoVacuumShmem->launcher_pid != 0)
				vqkill(AutoVacuumShmem->launcher_pid, SIGUSR2);
		}
		else
		{
			ereport(WARNING, (errmsg("autovacuum worker started without a worker entry")));
			LWLockRelease(AutoVacuumLWLock);
		}

		if (OidIsValid(dbid))
		{
			char		dbname[NAMEDATALEN];

			/* Counted as visited even when the connection fails. */
			vqstat_report_autovac(dbid);
			// The slot holds only the database's OID; its name is filled in here for the process
			// title and the log.
			InitVortaq(nullptr, dbid, nullptr, dbname);
			Mode = PROCESSING_NORMAL;
			set_ps_display(dbname, false);
			ereport(DEBUG1, (errmsg("autovacuum: processing database \"%s\"", dbname)));
			if (PostAuthDelay > 0)
				sleep(static_cast<unsigned>(PostAuthDelay));
			// Read after connecting and before the tables are examined, to give a fresh reference
			// point for their ages.
			recentXid = ReadNewTransactionId();
			recentMulti = ReadNextMultiXactId();
			do_autovacuum();
		}
	}
	VQ_CATCH();
	{
		// Errors in single tables are caught in process_one_table. What arrives here, such as a
		// failed connection, ends the worker after it has been logged, and proc_exit gives back
		// the slot.
		HOLD_INTERRUPTS();
		EmitErrorReport();
		proc_exit(0);
	}
	VQ_END_TRY();
	proc_exit(0);
}
