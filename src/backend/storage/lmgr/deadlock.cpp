/*
 * deadlock.cpp
 *	  Deadlock detection over the waits-for graph of heavyweight locks.
 *
 * A hard edge runs from a waiter to a process holding a conflicting mode;
 * a soft edge from a waiter to a process queued ahead of it for a
 * conflicting mode.  A cycle of hard edges only is a deadlock.  A cycle with
 * soft edges may be broken by reordering wait queues: the checker searches,
 * depth first, for a set of constraints ("this waiter before that one")
 * under which no cycle through the checking process remains, and applies
 * it.  Every array is sized at process start, so a check never allocates;
 * running out of room counts as "no solution".
 *
 * The caller holds all 16 partition locks, so nothing changes during a check.
 */
#include "vortaq.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "utils/memutils.h"
#include "vqmaster/vqstat.h"

namespace
{

/* A constraint or soft edge: waiter must come before blocker. */
struct EDGE
{
	VQPROC	   *waiter;
	VQPROC	   *blocker;
	int			pred;			/* scratch of the topological sort */
	int			link;
};

/* A reordered wait queue. */
struct WAIT_ORDER
{
	LOCK	   *lock;
	VQPROC	  **procs;
	int			nProcs;
};

/* One step of the cycle found last, for the report. */
struct DEADLOCK_INFO
{
	LockTag		locktag;
	LOCKMODE	lockmode;
	int			pid;
};

VQPROC	  **visitedProcs;
int			nVisitedProcs;

VQPROC	  **topoProcs;
int		   *beforeConstraints;
int		   *afterConstraints;

WAIT_ORDER *waitOrders;
int			nWaitOrders;
VQPROC	  **waitOrderProcs;

EDGE	   *curConstraints;
int			nCurConstraints;
int			maxCurConstraints;

EDGE	   *possibleConstraints;
int			nPossibleConstraints;
int			maxPossibleConstraints;

DEADLOCK_INFO *deadlockDetails;
int			nDeadlockDetails;

VQPROC	   *blocking_autovacuum_proc = nullptr;

bool		FindLockCycleRecurse(VQPROC *checkProc, int depth, EDGE *softEdges, int *nSoftEdges);

template<typename T>
T		   *
alloc_array(int n)
{
	return static_cast<T *>(MemoryContextAlloc(TopMemoryContext, sizeof(T) * Max(n, 1)));
}

/* The wait order of lock among the current ones, or null. */
WAIT_ORDER *
find_wait_order(const LOCK *lock)
{
	for (int i = 0; i < nWaitOrders; i++)
		if (waitOrders[i].lock == lock)
			return &waitOrders[i];
	return nullptr;
}

bool
FindLockCycle(VQPROC *checkProc, EDGE *softEdges, int *nSoftEdges)
{
	nVisitedProcs = 0;
	nDeadlockDetails = 0;
	*nSoftEdges = 0;
	return FindLockCycleRecurse(checkProc, 0, softEdges, nSoftEdges);
}

bool
found_through(VQPROC *checkProc, VQPROC *other, int depth, EDGE *softEdges, int *nSoftEdges)
{
	if (!FindLockCycleRecurse(other, depth + 1, softEdges, nSoftEdges))
		return false;
	DEADLOCK_INFO *info = &deadlockDetails[depth];

	info->locktag = checkProc->waitLock->tag;
	info->lockmode = checkProc->waitLockMode;
	info->pid = checkProc->pid.load(std::memory_order_relaxed);
	return true;
}

bool
FindLockCycleRecurse(VQPROC *checkProc, int depth, EDGE *softEdges, int *nSoftEdges)
{
	for (int i = 0; i < nVisitedProcs; i++)
	{
		if (visitedProcs[i] == checkProc)
		{
			if (i == 0)
			{
				/* Back at the start: a cycle through it. */
				Assert(depth <= MaxBackends);
				nDeadlockDetails = depth;
				return true;
			}
			return false;		/* a cycle not through the start */
		}
	}
	Assert(nVisitedProcs < MaxBackends);
	visitedProcs[nVisitedProcs++] = checkProc;

	if (checkProc->links.next == nullptr || checkProc->waitLock == nullptr)
		return false;

	LOCK	   *lock = checkProc->waitLock;
	LockMethod	lockMethodTable = GetLocksMethodTable(lock);
	int			numLockModes = lockMethodTable->numLockModes;
	LOCKMASK	conflictMask = lockMethodTable->conflictTab[checkProc->waitLockMode];

	/* Hard edges: holders of a conflicting mode. */
	SHMQueue   *procLocks = &lock->procLocks;

	for (PROCLOCK *proclock = static_cast<PROCLOCK *>(
			 SHMQueueNext(procLocks, procLocks, offsetof(PROCLOCK, lockLink)));
		 proclock != nullptr;
		 proclock = static_cast<PROCLOCK *>(
			 SHMQueueNext(procLocks, &proclock->lockLink, offsetof(PROCLOCK, lockLink))))
	{
		VQPROC	   *proc = proclock->tag.myProc;

		if (proc == checkProc)
			continue;
		for (int lm = 1; lm <= numLockModes; lm++)
		{
			if (!((proclock->holdMask & LOCKBIT_ON(lm)) && (conflictMask & LOCKBIT_ON(lm))))
				continue;
			if (found_through(checkProc, proc, depth, softEdges, nSoftEdges))
				return true;

			/* Blocked directly by an autovacuum worker: ProcSleep may cancel it. */
			if (checkProc == MyProc &&
				(ProcGlobal->allVqXact[proc->procIndex].vacuumFlags & PROC_IS_AUTOVACUUM))
				blocking_autovacuum_proc = proc;
			break;				/* one edge per holder */
		}
	}

	/* Soft edges: processes queued ahead for a conflicting mode. */
	WAIT_ORDER *order = find_wait_order(lock);

	if (order != nullptr)
	{
		for (int i = 0; i < order->nProcs; i++)
		{
			VQPROC	   *proc = order->procs[i];

			if (proc == checkProc)
				break;
			if ((LOCKBIT_ON(proc->waitLockMode) & conflictMask) == 0)
				continue;
			if (found_through(checkProc, proc, depth, softEdges, nSoftEdges))
			{
				softEdges[*nSoftEdges] = {checkProc, proc, 0, 0};
				(*nSoftEdges)++;
				return true;
			}
		}
		return false;
	}

	PROC_QUEUE *waitQueue = &lock->waitProcs;
	VQPROC	   *proc = reinterpret_cast<VQPROC *>(waitQueue->links.next);

	for (int queue_size = waitQueue->size; queue_size-- > 0;)
	{
		if (proc == checkProc)
			break;
		if ((LOCKBIT_ON(proc->waitLockMode) & conflictMask) != 0 &&
			found_through(checkProc, proc, depth, softEdges, nSoftEdges))
		{
			softEdges[*nSoftEdges] = {checkProc, proc, 0, 0};
			(*nSoftEdges)++;
			return true;
		}
		proc = reinterpret_cast<VQPROC *>(proc->links.next);
	}
	return false;
}

/*
 * Orders lock's queue under the constraints, keeping the current order
 * except where a constraint puts a waiter before its blocker; false when
 * the constraints contradict each other.
 */
bool
TopoSort(LOCK *lock, EDGE *constraints, int nConstraints, VQPROC **ordering)
{
	PROC_QUEUE *waitQueue = &lock->waitProcs;
	int			queue_size = waitQueue->size;
	VQPROC	   *proc = reinterpret_cast<VQPROC *>(waitQueue->links.next);

	for (int i = 0; i < queue_size; i++)
	{
		topoProcs[i] = proc;
		proc = reinterpret_cast<VQPROC *>(proc->links.next);
	}
	memset(beforeConstraints, 0, queue_size * sizeof(int));
	memset(afterConstraints, 0, queue_size * sizeof(int));

	for (int i = 0; i < nConstraints; i++)
	{
		proc = constraints[i].waiter;
		if (proc->waitLock != lock)
			continue;
		int			j,
					k;

		for (j = queue_size; --j >= 0;)
			if (topoProcs[j] == proc)
				break;
		Assert(j >= 0);
		for (k = queue_size; --k >= 0;)
			if (topoProcs[k] == constraints[i].blocker)
				break;
		Assert(k >= 0);
		beforeConstraints[j]++;
		constraints[i].pred = j;
		constraints[i].link = afterConstraints[k];
		afterConstraints[k] = i + 1;
	}

	int			last = queue_size - 1;

	for (int i = queue_size; --i >= 0;)
	{
		int			j;

		while (topoProcs[last] == nullptr)
			last--;
		for (j = last; j >= 0; j--)
			if (topoProcs[j] != nullptr && beforeConstraints[j] == 0)
				break;
		if (j < 0)
			return false;
		ordering[i] = topoProcs[j];
		topoProcs[j] = nullptr;
		for (int c = afterConstraints[j]; c > 0; c = constraints[c - 1].link)
			beforeConstraints[constraints[c - 1].pred]--;
	}
	return true;
}

bool
ExpandConstraints(EDGE *constraints, int nConstraints)
{
	int			nWaitOrderProcs = 0;

	nWaitOrders = 0;
	for (int i = nConstraints; --i >= 0;)
	{
		LOCK	   *lock = constraints[i].waiter->waitLock;

		if (find_wait_order(lock) != nullptr)
			continue;
		waitOrders[nWaitOrders].lock = lock;
		waitOrders[nWaitOrders].procs = waitOrderProcs + nWaitOrderProcs;
		waitOrders[nWaitOrders].nProcs = lock->waitProcs.size;
		nWaitOrderProcs += lock->waitProcs.size;
		Assert(nWaitOrderProcs <= MaxBackends);
		if (!TopoSort(lock, constraints, i + 1, waitOrders[nWaitOrders].procs))
			return false;
		nWaitOrders++;
	}
	return true;
}

/* -1: hard deadlock or no room; 0: no cycle; else the soft edges of the cycle found last. */
int
TestConfiguration(VQPROC *startProc)
{
	int			softFound = 0;
	EDGE	   *softEdges = possibleConstraints + nPossibleConstraints;
	int			nSoftEdges;

	if (nPossibleConstraints + MaxBackends > maxPossibleConstraints)
		return -1;
	if (!ExpandConstraints(curConstraints, nCurConstraints))
		return -1;

	auto		test_from = [&](VQPROC *proc) -> bool {
		if (FindLockCycle(proc, softEdges, &nSoftEdges))
		{
			if (nSoftEdges == 0)
				return false;
			softFound = nSoftEdges;
		}
		return true;
	};

	for (int i = 0; i < nCurConstraints; i++)
		if (!test_from(curConstraints[i].waiter) || !test_from(curConstraints[i].blocker))
			return -1;
	if (!test_from(startProc))
		return -1;
	return softFound;
}

/* True when no set of constraints below the current ones breaks every cycle. */
bool
DeadLockCheckRecurse(VQPROC *proc)
{
	int			nEdges = TestConfiguration(proc);

	if (nEdges < 0)
		return true;
	if (nEdges == 0)
		return false;
	if (nCurConstraints >= maxCurConstraints)
		return true;

	int			oldPossibleConstraints = nPossibleConstraints;
	bool		savedList;

	if (nPossibleConstraints + nEdges + MaxBackends <= maxPossibleConstraints)
	{
		nPossibleConstraints += nEdges;
		savedList = true;
	}
	else
		savedList = false;

	for (int i = 0; i < nEdges; i++)
	{
		if (!savedList && i > 0)
		{
			if (nEdges != TestConfiguration(proc))
				elog(FATAL, "inconsistent results during deadlock check");
		}
		curConstraints[nCurConstraints] = possibleConstraints[oldPossibleConstraints + i];
		nCurConstraints++;
		if (!DeadLockCheckRecurse(proc))
			return false;
		nCurConstraints--;
	}
	nPossibleConstraints = oldPossibleConstraints;
	return true;
}

}								/* namespace */

void
InitDeadLockChecking(void)
{
	visitedProcs = alloc_array<VQPROC *>(MaxBackends);
	deadlockDetails = alloc_array<DEADLOCK_INFO>(MaxBackends);
	topoProcs = visitedProcs;	/* never in use at the same time */
	beforeConstraints = alloc_array<int>(MaxBackends);
	afterConstraints = alloc_array<int>(MaxBackends);
	waitOrders = alloc_array<WAIT_ORDER>((MaxBackends + 1) / 2);
	waitOrderProcs = alloc_array<VQPROC *>(MaxBackends);
	maxCurConstraints = MaxBackends;
	curConstraints = alloc_array<EDGE>(maxCurConstraints);
	maxPossibleConstraints = MaxBackends * 4;
	possibleConstraints = alloc_array<EDGE>(maxPossibleConstraints);
}

DeadLockState
DeadLockCheck(VQPROC *proc)
{
	nCurConstraints = 0;
	nPossibleConstraints = 0;
	nWaitOrders = 0;
	blocking_autovacuum_proc = nullptr;

	if (DeadLockCheckRecurse(proc))
	{
		int			nSoftEdges;

		/* Record the cycle as the queues stand, for the report. */
		nWaitOrders = 0;
		if (!FindLockCycle(proc, possibleConstraints, &nSoftEdges))
			elog(FATAL, "deadlock seems to have disappeared");
		return DS_HARD_DEADLOCK;
	}

	for (int i = 0; i < nWaitOrders; i++)
	{
		LOCK	   *lock = waitOrders[i].lock;
		VQPROC	  **procs = waitOrders[i].procs;
		int			nProcs = waitOrders[i].nProcs;
		PROC_QUEUE *waitQueue = &lock->waitProcs;

		Assert(nProcs == waitQueue->size);
		ProcQueueInit(waitQueue);
		for (int j = 0; j < nProcs; j++)
		{
			SHMQueueInsertBefore(&waitQueue->links, &procs[j]->links);
			waitQueue->size++;
		}
		ProcLockWakeup(GetLocksMethodTable(lock), lock);
	}

	if (nWaitOrders > 0)
		return DS_SOFT_DEADLOCK;
	if (blocking_autovacuum_proc != nullptr)
		return DS_BLOCKED_BY_AUTOVACUUM;
	return DS_NO_DEADLOCK;
}

VQPROC *
GetBlockingAutoVacuumVqproc(void)
{
	VQPROC	   *proc = blocking_autovacuum_proc;

	blocking_autovacuum_proc = nullptr;
	return proc;
}

void
DeadLockReport(void)
{
	StringInfoData clientbuf;
	StringInfoData logbuf;
	StringInfoData locktagbuf;

	initStringInfo(&clientbuf);
	initStringInfo(&logbuf);
	initStringInfo(&locktagbuf);

	for (int i = 0; i < nDeadlockDetails; i++)
	{
		DEADLOCK_INFO *info = &deadlockDetails[i];
		int			nextpid = deadlockDetails[i < nDeadlockDetails - 1 ? i + 1 : 0].pid;

		resetStringInfo(&locktagbuf);
		DescribeLockTag(&locktagbuf, &info->locktag);
		if (i > 0)
			appendStringInfoChar(&clientbuf, '\n');
		appendStringInfo(&clientbuf, "Process %d waits for %s on %s; blocked by process %d.",
						 info->pid, GetLockmodeName(info->locktag.method_id, info->lockmode),
						 locktagbuf.data, nextpid);
	}

	appendStringInfoString(&logbuf, clientbuf.data);
	for (int i = 0; i < nDeadlockDetails; i++)
	{
		DEADLOCK_INFO *info = &deadlockDetails[i];

		appendStringInfoChar(&logbuf, '\n');
		appendStringInfo(&logbuf, "Process %d: %s", info->pid,
						 vqstat_get_backend_current_activity(info->pid, false));
	}

	vqstat_report_deadlock();

	ereport(ERROR,
			(errcode(ERRCODE_T_R_DEADLOCK_DETECTED),
			 errmsg("deadlock detected"),
			 errdetail_internal("%s", clientbuf.data),
			 errdetail_log("%s", logbuf.data),
			 errhint("See server log for query details.")));
	__builtin_unreachable();
}

void
RememberSimpleDeadLock(VQPROC *proc1, LOCKMODE lockmode, LOCK *lock, VQPROC *proc2)
{
	DEADLOCK_INFO *info = &deadlockDetails[0];

	info->locktag = lock->tag;
	info->lockmode = lockmode;
	info->pid = proc1->pid.load(std::memory_order_relaxed);
	info++;
	info->locktag = proc2->waitLock->tag;
	info->lockmode = proc2->waitLockMode;
	info->pid = proc2->pid.load(std::memory_order_relaxed);
	nDeadlockDetails = 2;
}
