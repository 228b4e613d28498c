/*
 * procarray.cpp
 *	  The process array: the shared list of the records of processes that
 *	  can run transactions, and everything that asks it which transactions
 *	  are running: snapshots, the in-progress test, the horizons below which
 *	  old row versions may go, the running-transactions summary for
 *	  standbys, the lists of virtual transactions, and the counting and
 *	  signalling of backends.
 *
 * The array holds indexes of records in ProcGlobal's record array, in
 * ascending order, so that a walk reads the dense VqXact array mostly in
 * address order; the VQPROC record is touched only for what VqXact lacks
 * (cached subtransaction ids, database, process id).
 *
 * ProcArrayLWLock is taken shared by every reader and exclusive by
 * insertion, removal, the end of a transaction that had an id and the
 * removal of subtransaction ids from a cache.  A new id is published under
 * XidCounterLWLock alone (GetNewTransactionId), which is why a snapshot
 * reads the latest completed id, not the next id, for its xmax: every id
 * up to the latest completed one was published before it completed.  Each
 * process's id and xmin are read once per decision; the fields are atomics
 * because owners change them without the array lock.
 *
 * During recovery no process runs the primary's transactions: snapshots
 * and the in-progress test read the standby's known-assigned ids instead.
 */
#include "vortaq.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "port/vq_process.h"
#include "port/vq_signal.h"
#include "storage/known_assigned.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <atomic>
#include <csignal>
#include <new>

TransactionId RecentXmin = FirstNormalTransactionId;
TransactionId RecentGlobalXmin = FirstNormalTransactionId;

namespace
{

/* "Proc Array": fixed fields, then maxProcs entries. */
struct ProcArrayStruct
{
	std::atomic<int32> numProcs;	/* entries used; read unlocked by MinimumActiveBackends */
	int32		maxProcs;
	KnownAssignedState known;	/* the standby's known-assigned ids (known_assigned.cpp) */
	std::atomic<int32> procIndexes[1];	/* record indexes, ascending; -1 in free slots */
};

ProcArrayStruct *procArray = nullptr;
VQPROC	   *allProcs = nullptr;
VqXact	   *allVqXact = nullptr;

/* Ids one snapshot or summary may hold besides the top-level ones: a full cache and one more per process. */
int
max_cached_subxids(int procs)
{
	return (VQPROC_MAX_CACHED_SUBXIDS + 1) * procs;
}

int
array_capacity(void)
{
	return MaxBackends + max_prepared_xacts;
}

Size
proc_array_size(int capacity)
{
	return add_size(offsetof(ProcArrayStruct, procIndexes),
					mul_size(sizeof(std::atomic<int32>), capacity));
}

/*
 * A process-static array of at least n entries, kept for the life of the
 * process (a failed allocation is the "out of memory" ERROR).
 */
template<typename T>
T *
static_array(T *array, int *allocated, int n)
{
	if (array != nullptr && *allocated >= n)
		return array;
	/* Capacities change only when a test builds shared memory anew. */
	if (array != nullptr)
		pfree(array);
	array = static_cast<T *>(MemoryContextAlloc(TopMemoryContext, mul_size(n, sizeof(T))));
	*allocated = n;
	return array;
}

/* latest_xid + 1, skipping the special ids. */
TransactionId
after(TransactionId latest_xid)
{
	TransactionId xid = latest_xid;

	TransactionIdAdvance(xid);
	return xid;
}

/* The horizon less vacuum_defer_cleanup_age, raised to 3 when that lands on a special id. */
TransactionId
deferred(TransactionId horizon)
{
	TransactionId result = horizon - static_cast<TransactionId>(vacuum_defer_cleanup_age);

	if (!TransactionIdIsNormal(result))
		result = FirstNormalTransactionId;
	return result;
}

/* Circular order of two ids known to be normal, inline for the walks over the array. */
inline bool
normal_precedes(TransactionId id1, TransactionId id2)
{
	return static_cast<int32>(id1 - id2) < 0;
}

/* Caller holds ProcArrayLWLock exclusively. */
void
advance_latest_completed(TransactionId latest_xid)
{
	if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, latest_xid))
		ShmemVariableCache->latestCompletedXid = latest_xid;
}

/* The record index of entry i; -1 in a slot read while it was being shifted. */
inline int
entry(int i)
{
	return procArray->procIndexes[i].load(std::memory_order_relaxed);
}

inline int
entry_count(void)
{
	return procArray->numProcs.load(std::memory_order_relaxed);
}

inline TransactionId
load(const std::atomic<TransactionId> &field)
{
	return field.load(std::memory_order_relaxed);
}

inline int32
pid_of(const VQPROC *proc)
{
	return proc->pid.load(std::memory_order_relaxed);
}

/*
 * Calls f(proc, vqxact) for every entry, in order, until it returns true;
 * says whether one did.  The caller holds ProcArrayLWLock.
 */
template<typename F>
bool
find_entry(F f)
{
	const int	n = entry_count();

	for (int i = 0; i < n; i++)
	{
		int			procIndex = entry(i);

		if (f(&allProcs[procIndex], &allVqXact[procIndex]))
			return true;
	}
	return false;
}

template<typename F>
void
for_each_entry(F f)
{
	(void) find_entry([&](VQPROC *proc, VqXact *vqxact) {
		f(proc, vqxact);
		return false;
	});
}

}								/* namespace */

Size
ProcArrayShmemSize(void)
{
	const int	capacity = array_capacity();
	Size		size = proc_array_size(capacity);

	if (EnableHotStandby)
	{
		size = add_size(size, mul_size(sizeof(TransactionId), max_cached_subxids(capacity)));
		size = add_size(size, mul_size(sizeof(bool), max_cached_subxids(capacity)));
	}
	return size;
}

void
CreateSharedProcArray(void)
{
	const int	capacity = array_capacity();
	bool		found;

	procArray = static_cast<ProcArrayStruct *>(
		ShmemInitStruct("Proc Array", proc_array_size(capacity), &found));
	if (!found)
	{
		procArray->numProcs.store(0, std::memory_order_relaxed);
		procArray->maxProcs = capacity;
		procArray->known.maxKnownAssignedXids = max_cached_subxids(capacity);
		procArray->known.numKnownAssignedXids = 0;
		procArray->known.tailKnownAssignedXids = 0;
		procArray->known.headKnownAssignedXids = 0;
		SpinLockInit(&procArray->known.known_assigned_xids_lck);
		procArray->known.lastOverflowedXid = InvalidTransactionId;
		for (int i = 0; i < capacity; i++)
			new (&procArray->procIndexes[i]) std::atomic<int32>(-1);
	}
	allProcs = ProcGlobal->allProcs;
	allVqXact = ProcGlobal->allVqXact;

	/* The standby's known-assigned ids and their valid flags. */
	TransactionId *xids = nullptr;
	bool	   *valid = nullptr;

	if (EnableHotStandby)
	{
		Size		n = procArray->known.maxKnownAssignedXids;

		xids = static_cast<TransactionId *>(
			ShmemInitStruct("KnownAssignedXids", mul_size(sizeof(TransactionId), n), &found));
		if (!found)
			memset(xids, 0, n * sizeof(TransactionId));
		valid = static_cast<bool *>(
			ShmemInitStruct("KnownAssignedXidsValid", mul_size(sizeof(bool), n), &found));
		if (!found)
			memset(valid, 0, n * sizeof(bool));
	}
	KnownAssignedXidsAttach(&procArray->known, xids, valid);
}

void
ProcArrayAdd(VQPROC *proc)
{
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);

	const int	n = entry_count();

	if (n >= procArray->maxProcs)
	{
		LWLockRelease(ProcArrayLWLock);
		ereport(FATAL,
				(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
				 errmsg("sorry, too many clients already")));
	}

	int			index = 0;

	while (index < n && entry(index) != -1 && entry(index) < proc->procIndex)
		index++;
	for (int i = n; i > index; i--)
		procArray->procIndexes[i].store(entry(i - 1), std::memory_order_relaxed);
	procArray->procIndexes[index].store(proc->procIndex, std::memory_order_relaxed);
	procArray->numProcs.store(n + 1, std::memory_order_relaxed);

	LWLockRelease(ProcArrayLWLock);
}

void
ProcArrayRemove(VQPROC *proc, TransactionId latest_xid)
{
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);

	if (TransactionIdIsValid(latest_xid))
		advance_latest_completed(latest_xid);

	const int	n = entry_count();

	for (int index = 0; index < n; index++)
	{
		if (entry(index) != proc->procIndex)
			continue;
		for (int i = index; i < n - 1; i++)
			procArray->procIndexes[i].store(entry(i + 1), std::memory_order_relaxed);
		procArray->procIndexes[n - 1].store(-1, std::memory_order_relaxed);
		procArray->numProcs.store(n - 1, std::memory_order_relaxed);
		LWLockRelease(ProcArrayLWLock);
		return;
	}

	LWLockRelease(ProcArrayLWLock);
	elog(LOG, "failed to find proc %p in ProcArray", static_cast<void *>(proc));
}

void
ProcArrayEndTransaction(VQPROC *proc, TransactionId latest_xid)
{
	/* A process without a record (a program before InitProcess) published nothing. */
	if (proc == nullptr)
		return;

	VqXact	   *vqxact = &allVqXact[proc->procIndex];

	if (TransactionIdIsValid(latest_xid))
	{
		/* The id leaves every snapshot at the moment the latest completed id passes it. */
		LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
		vqxact->xid = InvalidTransactionId;
		proc->lxid = 0;
		vqxact->xmin = InvalidTransactionId;
		vqxact->vacuumFlags &= static_cast<uint8>(~PROC_VACUUM_STATE_MASK);
		vqxact->delayChkpt = false;
		proc->recoveryConflictPending = false;
		vqxact->nxids = 0;
		vqxact->overflowed = false;
		advance_latest_completed(latest_xid);
		LWLockRelease(ProcArrayLWLock);
	}
	else
	{
		/* Without an id nothing that others decide on changes: no lock needed. */
		proc->lxid = 0;
		vqxact->vacuumFlags &= static_cast<uint8>(~PROC_VACUUM_STATE_MASK);
		vqxact->xmin = InvalidTransactionId;
		vqxact->delayChkpt = false;
		proc->recoveryConflictPending = false;
	}
}

void
ProcArrayClearTransaction(VQPROC *proc)
{
	if (proc == nullptr)
		return;

	VqXact	   *vqxact = &allVqXact[proc->procIndex];

	/* The prepared transaction's record carries the id now, so it never stops running. */
	vqxact->xid = InvalidTransactionId;
	proc->lxid = 0;
	vqxact->xmin = InvalidTransactionId;
	proc->recoveryConflictPending = false;
	vqxact->vacuumFlags &= static_cast<uint8>(~PROC_VACUUM_STATE_MASK);
	vqxact->delayChkpt = false;
	vqxact->nxids = 0;
	vqxact->overflowed = false;
}

int
GetMaxSnapshotXidCount(void)
{
	return procArray->maxProcs;
}

int
GetMaxSnapshotSubxidCount(void)
{
	return max_cached_subxids(array_capacity());
}

Snapshot
GetSnapshotData(Snapshot snapshot)
{
	/* Sized once for the worst case: snapshot taking never allocates again. */
	if (snapshot->xip == nullptr)
	{
		snapshot->xip = static_cast<TransactionId *>(
			MemoryContextAlloc(TopMemoryContext,
							   mul_size(GetMaxSnapshotXidCount(), sizeof(TransactionId))));
		snapshot->sxp = static_cast<TransactionId *>(
			MemoryContextAlloc(TopMemoryContext,
							   mul_size(GetMaxSnapshotSubxidCount(), sizeof(TransactionId))));
	}

	TransactionId *const xip = snapshot->xip;
	TransactionId *const sxp = snapshot->sxp;
	uint32		count = 0;
	int32		subcount = 0;
	bool		overflowed = false;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);

	const TransactionId xmax = after(ShmemVariableCache->latestCompletedXid);
	TransactionId globalxmin = xmax;
	TransactionId xmin = xmax;

	snapshot->taken_in_recovery = RecoveryInProgress();

	if (!snapshot->taken_in_recovery)
	{
		const int	n = entry_count();
		const VqXact *const vqxacts = allVqXact;
		const VQPROC *const procs = allProcs;

		/* xmax, xmin and globalxmin are normal ids throughout: plain circular comparisons. */
		for (int i = 0; i < n; i++)
		{
			const int	procIndex = entry(i);
			const VqXact *vqxact = &vqxacts[procIndex];

			/* A lazy vacuum's xmin holds nobody back, and its own id is never in a tuple it keeps. */
			if (vqxact->vacuumFlags.load(std::memory_order_relaxed) & PROC_IN_VACUUM)
				continue;

			const TransactionId pxmin = load(vqxact->xmin);

			if (TransactionIdIsNormal(pxmin) && normal_precedes(pxmin, globalxmin))
				globalxmin = pxmin;

			const TransactionId xid = load(vqxact->xid);

			/* Ids at or after xmax count as running anyway. */
			if (!TransactionIdIsNormal(xid) || !normal_precedes(xid, xmax))
				continue;
			if (normal_precedes(xid, xmin))
				xmin = xid;
			/* Our own id is in xmin, not in xip: we see our own changes by other means. */
			if (vqxact == MyVqXact)
				continue;
			xip[count++] = xid;

			if (overflowed)
				continue;
			if (vqxact->overflowed.load(std::memory_order_relaxed))
				overflowed = true;
			else
			{
				/* Acquire: the ids below the count were written before it was raised. */
				const int	nxids = vq_cached_subxid_count(vqxact);
				const TransactionId *cached = procs[procIndex].subxids.xids;

				/* A plain loop: a call to memcpy costs more than the few ids usually cached. */
				for (int j = 0; j < nxids; j++)
					sxp[subcount + j] = cached[j];
				subcount += nxids;
			}
		}
	}
	else
	{
		/* Every running id of the primary, top-level or not, is a known-assigned one. */
		subcount = KnownAssignedXidsCollect(sxp, &xmin, xmax);
		overflowed = TransactionIdPrecedesOrEquals(xmin, procArray->known.lastOverflowedXid);
	}

	/* The transaction's first snapshot sets the xmin this process publishes. */
	if (MyVqXact == nullptr || !TransactionIdIsValid(load(MyVqXact->xmin)))
	{
		if (MyVqXact != nullptr)
			MyVqXact->xmin = xmin;
		TransactionXmin = xmin;
	}

	LWLockRelease(ProcArrayLWLock);

	if (TransactionIdPrecedes(xmin, globalxmin))
		globalxmin = xmin;
	RecentGlobalXmin = deferred(globalxmin);
	RecentXmin = xmin;

	snapshot->xmin = xmin;
	snapshot->xmax = xmax;
	snapshot->xcnt = count;
	snapshot->sxcnt = subcount;
	snapshot->subxids_overflowed = overflowed;
	snapshot->command_id = GetCurrentCommandId(false);
	snapshot->active_refs = 0;
	snapshot->registered_refs = 0;
	snapshot->is_copy = false;
	return snapshot;
}

TransactionId
GetOldestXmin(bool all_databases, bool ignore_vacuum)
{
	LWLockAcquire(ProcArrayLWLock, LW_SHARED);

	TransactionId result = after(ShmemVariableCache->latestCompletedXid);

	for_each_entry([&](const VQPROC *proc, const VqXact *vqxact) {
		if (ignore_vacuum && (vqxact->vacuumFlags.load(std::memory_order_relaxed) & PROC_IN_VACUUM))
			return;
		/* A process attached to no database may look at shared catalogs: it always counts. */
		if (!all_databases && proc->databaseId != MyDatabaseId && proc->databaseId != InvalidOid)
			return;

		const TransactionId xid = load(vqxact->xid);

		if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, result))
			result = xid;

		const TransactionId xmin = load(vqxact->xmin);

		if (TransactionIdIsNormal(xmin) && TransactionIdPrecedes(xmin, result))
			result = xmin;
	});

	if (RecoveryInProgress())
	{
		const TransactionId oldest = KnownAssignedXidsOldest();

		LWLockRelease(ProcArrayLWLock);
		if (TransactionIdIsNormal(oldest) && TransactionIdPrecedes(oldest, result))
			return oldest;
		return result;
	}

	LWLockRelease(ProcArrayLWLock);
	return deferred(result);
}

bool
TransactionIdIsInProgress(TransactionId xid)
{
	static TransactionId *overflowed_xids = nullptr;
	static int	overflowed_allocated = 0;

	/* Cheap answers first: older than our snapshot, just seen completed, or ours. */
	if (TransactionIdPrecedes(xid, RecentXmin))
		return false;
	if (TransactionIdIsKnownCompleted(xid))
		return false;
	if (TransactionIdIsCurrentTransactionId(xid))
		return true;

	/* During recovery the known-assigned ids may all have to go in: room for every one. */
	if (overflowed_xids == nullptr || overflowed_allocated < procArray->maxProcs)
		overflowed_xids = static_array(overflowed_xids, &overflowed_allocated,
									   RecoveryInProgress() ? max_cached_subxids(procArray->maxProcs)
									   : procArray->maxProcs);

	int			nxids = 0;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);

	/* Not yet completed by anybody's reckoning: it must still be running. */
	if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, xid))
	{
		LWLockRelease(ProcArrayLWLock);
		return true;
	}

	const bool	found = find_entry([&](const VQPROC *proc, const VqXact *vqxact) {
		if (proc == MyProc)
			return false;

		const TransactionId pxid = load(vqxact->xid);

		if (!TransactionIdIsValid(pxid))
			return false;
		if (pxid == xid)
			return true;
		/* Subtransaction ids are newer than their top-level one. */
		if (TransactionIdPrecedes(xid, pxid))
			return false;
		for (int j = vq_cached_subxid_count(vqxact) - 1; j >= 0; j--)
			if (proc->subxids.xids[j] == xid)
				return true;
		/* Its cache is incomplete: xid may be one of its subtransactions; the map will tell. */
		if (vqxact->overflowed.load(std::memory_order_relaxed))
			overflowed_xids[nxids++] = pxid;
		return false;
	});

	if (found)
	{
		LWLockRelease(ProcArrayLWLock);
		return true;
	}

	if (RecoveryInProgress())
	{
		if (KnownAssignedXidIsListed(xid))
		{
			LWLockRelease(ProcArrayLWLock);
			return true;
		}
		if (TransactionIdPrecedesOrEquals(xid, procArray->known.lastOverflowedXid))
		{
			TransactionId unused_xmin = InvalidTransactionId;

			nxids = KnownAssignedXidsCollect(overflowed_xids, &unused_xmin, xid);
		}
	}

	LWLockRelease(ProcArrayLWLock);

	if (nxids == 0)
		return false;
	/* An aborted subtransaction of a running transaction is not running. */
	if (TransactionIdDidAbort(xid))
		return false;

	const TransactionId topxid = SubTransGetTopmostTransaction(xid);

	if (TransactionIdEquals(topxid, xid))
		return false;
	for (int i = 0; i < nxids; i++)
		if (TransactionIdEquals(overflowed_xids[i], topxid))
			return true;
	return false;
}

bool
TransactionIdIsActive(TransactionId xid)
{
	if (TransactionIdPrecedes(xid, RecentXmin))
		return false;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	const bool	result = find_entry([&](const VQPROC *proc, const VqXact *vqxact) {
		/* A prepared transaction's record has no process: it is not active. */
		return pid_of(proc) != 0 && load(vqxact->xid) == xid;
	});
	LWLockRelease(ProcArrayLWLock);
	return result;
}

TransactionId
GetOldestActiveTransactionId(void)
{
	LWLockAcquire(ProcArrayLWLock, LW_SHARED);

	/*
	 * Without XidCounterLWLock: an id handed out meanwhile is newer than the
	 * next id read here.
	 */
	TransactionId result =
		std::atomic_ref<TransactionId>(ShmemVariableCache->nextXid).load(std::memory_order_relaxed);

	for_each_entry([&](const VQPROC *, const VqXact *vqxact) {
		const TransactionId xid = load(vqxact->xid);

		if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, result))
			result = xid;
	});
	LWLockRelease(ProcArrayLWLock);
	return result;
}

RunningTransactions
GetRunningTransactionData(void)
{
	static RunningTransactionsData running;
	static TransactionId *xids = nullptr;
	static int	allocated = 0;

	xids = static_array(xids, &allocated, max_cached_subxids(array_capacity()));

	int			count = 0;
	int			subcount = 0;
	bool		overflowed = false;

	/* XidCounterLWLock keeps new ids out until the caller has logged the summary. */
	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	LWLockAcquire(XidCounterLWLock, LW_SHARED);

	const TransactionId latest_completed = ShmemVariableCache->latestCompletedXid;
	TransactionId oldest_running = ShmemVariableCache->nextXid;

	for_each_entry([&](const VQPROC *, const VqXact *vqxact) {
		const TransactionId xid = load(vqxact->xid);

		if (!TransactionIdIsValid(xid))
			return;
		xids[count++] = xid;
		if (TransactionIdPrecedes(xid, oldest_running))
			oldest_running = xid;
		if (vqxact->overflowed.load(std::memory_order_relaxed))
			overflowed = true;
	});

	/* Subtransaction ids go after every top-level one, and only when they are all known. */
	if (!overflowed)
		for_each_entry([&](const VQPROC *proc, const VqXact *vqxact) {
			const int	nxids = vq_cached_subxid_count(vqxact);

			if (nxids > 0)
			{
				memcpy(xids + count + subcount, proc->subxids.xids, nxids * sizeof(TransactionId));
				subcount += nxids;
			}
		});

	running.xcnt = count;
	running.subxcnt = overflowed ? 0 : subcount;
	running.subxid_overflow = overflowed;
	running.nextXid = ShmemVariableCache->nextXid;
	running.oldestRunningXid = oldest_running;
	running.latestCompletedXid = latest_completed;
	running.xids = xids;

	LWLockRelease(ProcArrayLWLock);
	return &running;
}

bool
ProcArrayInstallImportedXmin(TransactionId xmin, TransactionId source_xid)
{
	if (!TransactionIdIsNormal(source_xid))
		return false;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);

	/*
	 * The source's xmin, if still as old, holds every row version the
	 * imported snapshot can see: ours may then be published as that old.
	 */
	const bool	result = find_entry([&](const VQPROC *proc, const VqXact *vqxact) {
		if (vqxact->vacuumFlags.load(std::memory_order_relaxed) & PROC_IN_VACUUM)
			return false;
		if (load(vqxact->xid) != source_xid || proc->databaseId != MyDatabaseId)
			return false;

		const TransactionId pxmin = load(vqxact->xmin);

		if (!TransactionIdIsNormal(pxmin) || !TransactionIdPrecedesOrEquals(pxmin, xmin))
			return false;
		MyVqXact->xmin = xmin;
		TransactionXmin = xmin;
		return true;
	});

	LWLockRelease(ProcArrayLWLock);
	return result;
}

void
XidCacheRemoveRunningXids(TransactionId xid, int count, const TransactionId *xids,
						  TransactionId latest_xid)
{
	auto		remove = [](TransactionId anxid) {
		const int	nxids = MyVqXact->nxids;

		for (int j = nxids - 1; j >= 0; j--)
		{
			if (MyProc->subxids.xids[j] == anxid)
			{
				MyProc->subxids.xids[j] = MyProc->subxids.xids[nxids - 1];
				MyVqXact->nxids = static_cast<uint8>(nxids - 1);
				return;
			}
		}
		/* An overflowed cache never held every id. */
		if (!MyVqXact->overflowed)
			elog(WARNING, "did not find subXID %u in MyProc", anxid);
	};

	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);

	/* Children were assigned after xid, so they sit nearer the end: search from there. */
	for (int i = count - 1; i >= 0; i--)
		remove(xids[i]);
	remove(xid);

	advance_latest_completed(latest_xid);
	LWLockRelease(ProcArrayLWLock);
}

/* ---- Virtual transactions, and backends by process id, database and role ---- */

namespace
{

inline VirtualTransactionId
vxid_of(const VQPROC *proc)
{
	return {proc->backendId, proc->lxid};
}

/*
 * Stores the valid virtual ids of the entries that `wanted` accepts into
 * vxids, under ProcArrayLWLock shared; returns how many.
 */
template<typename F>
int
collect_vxids(VirtualTransactionId *vxids, F wanted)
{
	int			n = 0;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	for_each_entry([&](const VQPROC *proc, const VqXact *vqxact) {
		if (!wanted(proc, vqxact))
			return;

		const VirtualTransactionId vxid = vxid_of(proc);

		if (VirtualTransactionIdIsValid(vxid))
			vxids[n++] = vxid;
	});
	LWLockRelease(ProcArrayLWLock);
	return n;
}

}								/* namespace */

VirtualTransactionId *
GetVirtualXIDsDelayingChkpt(int *count)
{
	VirtualTransactionId *vxids = palloc_array<VirtualTransactionId>(procArray->maxProcs);

	*count = collect_vxids(vxids, [](const VQPROC *, const VqXact *vqxact) {
		return vqxact->delayChkpt.load(std::memory_order_relaxed);
	});
	return vxids;
}

bool
HaveVirtualXIDsDelayingChkpt(const VirtualTransactionId *vxids, int count)
{
	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	const bool	result = find_entry([&](const VQPROC *proc, const VqXact *vqxact) {
		const VirtualTransactionId vxid = vxid_of(proc);

		if (!vqxact->delayChkpt.load(std::memory_order_relaxed) || !VirtualTransactionIdIsValid(vxid))
			return false;
		for (int i = 0; i < count; i++)
			if (VirtualTransactionIdEquals(vxid, vxids[i]))
				return true;
		return false;
	});
	LWLockRelease(ProcArrayLWLock);
	return result;
}

VirtualTransactionId *
GetCurrentVirtualXIDs(TransactionId limit_xmin, bool exclude_xmin0, bool all_databases,
					  int exclude_vacuum_flags, int *count)
{
	VirtualTransactionId *vxids = palloc_array<VirtualTransactionId>(procArray->maxProcs);

	*count = collect_vxids(vxids, [&](const VQPROC *proc, const VqXact *vqxact) {
		if (proc == MyProc)
			return false;
		if (exclude_vacuum_flags & vqxact->vacuumFlags.load(std::memory_order_relaxed))
			return false;
		if (!all_databases && proc->databaseId != MyDatabaseId)
			return false;

		const TransactionId pxmin = load(vqxact->xmin);

		if (exclude_xmin0 && !TransactionIdIsValid(pxmin))
			return false;
		return !TransactionIdIsValid(limit_xmin) || TransactionIdPrecedesOrEquals(pxmin, limit_xmin);
	});
	return vxids;
}

VirtualTransactionId *
GetConflictingVirtualXIDs(TransactionId limit_xmin, Oid database)
{
	static VirtualTransactionId *vxids = nullptr;
	static int	allocated = 0;

	/* Allocated once: the startup process calls this for every cleanup record it replays. */
	vxids = static_array(vxids, &allocated, procArray->maxProcs + 1);

	const int	n = collect_vxids(vxids, [&](const VQPROC *proc, const VqXact *vqxact) {
		/* A prepared transaction runs no query to cancel. */
		if (pid_of(proc) == 0)
			return false;
		if (database != InvalidOid && proc->databaseId != database)
			return false;

		const TransactionId pxmin = load(vqxact->xmin);

		/* Only a snapshot that may still see what replay removes (up to limit_xmin) conflicts. */
		return !TransactionIdIsValid(limit_xmin) ||
			(TransactionIdIsValid(pxmin) && !TransactionIdFollows(pxmin, limit_xmin));
	});

	vxids[n] = {InvalidBackendId, 0};
	return vxids;
}

int
CancelVirtualTransaction(VirtualTransactionId vxid, BackendSignalReason reason)
{
	int			pid = 0;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	(void) find_entry([&](VQPROC *proc, const VqXact *) {
		if (!VirtualTransactionIdEquals(vxid_of(proc), vxid))
			return false;
		proc->recoveryConflictPending = true;
		pid = pid_of(proc);
		if (pid != 0)
			(void) SendProcSignal(pid, reason, vxid.backendId);
		return true;
	});
	LWLockRelease(ProcArrayLWLock);
	return pid;
}

VQPROC *
BackendPidGetProc(int pid)
{
	VQPROC	   *result = nullptr;

	if (pid == 0 || procArray == nullptr)
		return nullptr;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	(void) find_entry([&](VQPROC *proc, const VqXact *) {
		if (pid_of(proc) != pid)
			return false;
		result = proc;
		return true;
	});
	LWLockRelease(ProcArrayLWLock);
	return result;
}

int
BackendXidGetPid(TransactionId xid)
{
	int			result = 0;

	if (xid == InvalidTransactionId)
		return 0;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	(void) find_entry([&](const VQPROC *proc, const VqXact *vqxact) {
		if (load(vqxact->xid) != xid)
			return false;
		result = pid_of(proc);
		return true;
	});
	LWLockRelease(ProcArrayLWLock);
	return result;
}

bool
IsBackendPid(int pid)
{
	return BackendPidGetProc(pid) != nullptr;
}

bool
MinimumActiveBackends(int min)
{
	int			count = 0;

	if (min == 0)
		return true;
	if (procArray == nullptr)
		return false;

	/*
	 * Without the lock: a stale answer only changes whether a committer
	 * sleeps.  A slot being shifted may read as -1 (skipped) or show a
	 * process twice.
	 */
	const int	n = entry_count();

	for (int i = 0; i < n; i++)
	{
		const int	procIndex = entry(i);

		if (procIndex == -1)
			continue;

		const VQPROC *proc = &allProcs[procIndex];
		const VqXact *vqxact = &allVqXact[procIndex];

		if (proc == MyProc || !TransactionIdIsValid(load(vqxact->xid)))
			continue;
		/* A prepared transaction, or a process waiting for a lock, commits nothing soon. */
		if (pid_of(proc) == 0 || proc->waitLock != nullptr)
			continue;
		if (++count >= min)
			break;
	}
	return count >= min;
}

int
CountDBBackends(Oid database)
{
	int			count = 0;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	for_each_entry([&](const VQPROC *proc, const VqXact *) {
		if (pid_of(proc) != 0 && (database == InvalidOid || proc->databaseId == database))
			count++;
	});
	LWLockRelease(ProcArrayLWLock);
	return count;
}

int
CountUserBackends(Oid role)
{
	int			count = 0;

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	for_each_entry([&](const VQPROC *proc, const VqXact *) {
		if (pid_of(proc) != 0 && proc->roleId == role)
			count++;
	});
	LWLockRelease(ProcArrayLWLock);
	return count;
}

bool
CountOtherDBBackends(Oid database, int *backends, int *prepared)
{
	constexpr int kAttempts = 50;
	constexpr int kMaxAutovacuumPids = 10;
	constexpr long kPauseUs = 100 * 1000L;

	for (int attempt = 0; attempt < kAttempts; attempt++)
	{
		int			autovacuum_pids[kMaxAutovacuumPids];
		int			nautovacuum = 0;
		bool		found = false;

		InterruptCheck();

		*backends = 0;
		*prepared = 0;
		LWLockAcquire(ProcArrayLWLock, LW_SHARED);
		for_each_entry([&](const VQPROC *proc, const VqXact *vqxact) {
			if (proc->databaseId != database || proc == MyProc)
				return;
			found = true;

			const int32 pid = pid_of(proc);

			if (pid == 0)
			{
				(*prepared)++;
				return;
			}
			(*backends)++;
			if ((vqxact->vacuumFlags.load(std::memory_order_relaxed) & PROC_IS_AUTOVACUUM) &&
				nautovacuum < kMaxAutovacuumPids)
				autovacuum_pids[nautovacuum++] = pid;
		});
		LWLockRelease(ProcArrayLWLock);

		if (!found)
			return false;

		/* An autovacuum worker gives way; it is restarted later if still needed. */
		for (int i = 0; i < nautovacuum; i++)
			(void) vqkill(autovacuum_pids[i], SIGTERM);
		vq_usleep(kPauseUs);
	}
	return true;
}

void
CancelDBBackends(Oid database, BackendSignalReason reason, bool conflict_pending)
{
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	for_each_entry([&](VQPROC *proc, const VqXact *) {
		if (database != InvalidOid && proc->databaseId != database)
			return;
		proc->recoveryConflictPending = conflict_pending;

		const int32 pid = pid_of(proc);

		if (pid != 0)
			(void) SendProcSignal(pid, reason, proc->backendId);
	});
	LWLockRelease(ProcArrayLWLock);
}
