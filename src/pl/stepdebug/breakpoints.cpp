/*
 * breakpoints.cpp
 *	  The breakpoint store: local breakpoints in this process's memory,
 *	  global ones in shared memory for every backend of the cluster, and in
 *	  each scope a count of breakpoints per function, so that a call can
 *	  learn with one lookup per scope whether it needs instrumenting.
 *
 * The global tables change only under the breakpoint lock held
 * exclusively and are read under it shared; the local ones belong to the
 * process and take no lock.  In each scope the count of {database,
 * function} equals the number of that scope's breakpoints of that
 * function, and a count entry exists exactly while it is positive.
 */
#include "stepdebug.h"

#include <cstring>
#include <initializer_list>

#include "miscadmin.h"
#include "storage/shmem.h"
#include "utils/memutils.h"

namespace
{

/* The shared structure that holds the breakpoint lock's id. */
struct GlobalBreakpointData
{
	LWLockId	lockid;
};
static_assert(sizeof(GlobalBreakpointData) == 4, "the shared breakpoint data is 4 bytes");

// This process's copy of the lock id kept in shared memory. It is meaningful only once
// ensureBreakpointTables has run, as are the four table pointers below.
LWLockId	breakpoint_lock = 0;
DynaHashTable *global_breakpoints = nullptr;
DynaHashTable *global_counts = nullptr;
DynaHashTable *local_breakpoints = nullptr;
DynaHashTable *local_counts = nullptr;

DynaHashControl
control_of(Size key_size, Size entry_size)
{
	DynaHashControl info;

	memset(&info, 0, sizeof(info));
	// The structure is cleared first so that the fields not set here hold zero instead of stack
	// garbage. The flags passed with it at table creation announce only the entry sizes and the
	// hash function.
	info.key_size = key_size;
	info.entry_size = entry_size;
	info.hash = tag_hash;
	return info;
}

void
initGlobalBreakpoints(void)
{
	bool		found;
	auto	   *data = static_cast<GlobalBreakpointData *>(ShmemInitStruct("Global Breakpoint Data",
																		   sizeof(GlobalBreakpointData), &found));

	// Only the process that creates the structure assigns a lock; a later one finds it present and
	// adopts the stored id, so all backends agree on one lock. The caller holds
	// AddinShmemInitLWLock, which keeps two processes from both seeing it as new.
	if (!found)
		data->lockid = LWLockAssign();
	breakpoint_lock = data->lockid;
	DynaHashControl bp = control_of(sizeof(BreakpointPlace), sizeof(BreakpointEntry));

	global_breakpoints = ShmemInitHash("Global Breakpoints Table", kGlobalBreakpoints, kGlobalBreakpoints, &bp,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	DynaHashControl counts = control_of(sizeof(BreakCountKey), sizeof(BreakCountEntry));

	// The same limit suffices for the counts: a count entry needs at least one breakpoint behind
	// it, so there are never more counted functions than breakpoints.
	global_counts = ShmemInitHash("Global BreakCounts Table", kGlobalBreakpoints, kGlobalBreakpoints, &counts,
								  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
}

void
initLocalBreakCounts(void)
{
	DynaHashControl counts = control_of(sizeof(BreakCountKey), sizeof(BreakCountEntry));

	local_counts = hash_create("Local Breakpoint Count Table", 32, &counts, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
}

DynaHashTable *
breakpoints_of(int scope)
{
	// Creates the tables on first use. counts_of does not, so a path that needs the counts has to
	// come through here or ensureBreakpointTables first.
	ensureBreakpointTables();
	return scope == BP_GLOBAL ? global_breakpoints : local_breakpoints;
}

DynaHashTable *
counts_of(int scope)
{
	return scope == BP_GLOBAL ? global_counts : local_counts;
}

/* Holds the breakpoint lock for a global-scope operation; nothing for the local scope. */
class ScopeLock
{
public:
	ScopeLock(int scope, LWLockMode mode) : held_(scope == BP_GLOBAL)
	{
		if (held_)
			LWLockAcquire(ensureBreakpointTables(), mode);
	}
	~ScopeLock()
	{
		if (held_)
			LWLockRelease(breakpoint_lock);
	}
	ScopeLock(const ScopeLock &) = delete;
	ScopeLock &operator=(const ScopeLock &) = delete;

private:
	bool		held_;
};

void
breakCountAdd(int scope, BreakCountKey *key)
{
	bool		found;
	auto	   *entry = static_cast<BreakCountEntry *>(hash_search(counts_of(scope), key, HASH_ACTION_ENTER, &found));

	// A newly entered entry has no count set yet, hence the explicit 1. Three breakpoints in one
	// function take the count to 1, 2, 3; dropping them gives 2, 1, and then the entry is removed.
	entry->count = found ? entry->count + 1 : 1;
}

void
breakCountDrop(int scope, BreakCountKey *key)
{
	auto	   *entry = static_cast<BreakCountEntry *>(hash_search(counts_of(scope), key, HASH_ACTION_FIND, nullptr));

	// Removing the entry at zero lets BreakpointOnId answer from its mere presence, without
	// looking at the number.
	if (entry != nullptr && --entry->count <= 0)
		hash_search(counts_of(scope), key, HASH_ACTION_REMOVE, nullptr);
}

BreakCountKey
key_of(const BreakpointPlace &place)
{
	return {place.database, place.function};
}

// Returns true only for a new breakpoint. For an existing place it returns false, with or without
// an update, and leaves the count alone because the number of breakpoints has not changed.
bool
insert(int scope, BreakpointPlace *place, BreakpointHolder *holder, bool update)
{
	DynaHashTable *table = breakpoints_of(scope);
	ScopeLock	lock(scope, LW_EXCLUSIVE);
	bool		found;
	auto	   *entry = static_cast<BreakpointEntry *>(hash_search(table, place, HASH_ACTION_ENTER, &found));

	if (found)
	{
		// An update replaces the whole holder, including its busy flag; a plain insert leaves the
		// existing holder as it was.
		if (update)
			entry->holder = *holder;
		return false;
	}
	entry->holder = *holder;
	// A new breakpoint starts out not busy, whatever the caller's holder says.
	entry->holder.busy = false;
	BreakCountKey key = key_of(*place);

	breakCountAdd(scope, &key);
	return true;
}

BreakpointPlace
own_place(Oid funcOid, int lineNumber, int pid)
{
	BreakpointPlace place;

	// tag_hash works on the raw bytes of the key, so any padding must be zero too, or two equal
	// places could hash differently.
	memset(&place, 0, sizeof(place));
	place.database = MyDatabaseId;
	place.function = funcOid;
	place.lineNumber = lineNumber;
	place.targetPid = pid;
	return place;
}

}								/* namespace */

Size
breakpoint_shmem_size(void)
{
	return add_size(hash_estimate_size(kGlobalBreakpoints, sizeof(BreakpointEntry)),
					hash_estimate_size(kGlobalBreakpoints, sizeof(BreakCountEntry)));
}

LWLockId
ensureBreakpointTables(void)
{
	// The local table doubles as the mark that set-up is done. It is created only after the shared
	// part has succeeded, so a call that failed there is tried afresh by the next one.
	if (local_breakpoints != nullptr)
		return breakpoint_lock;
	LWLockAcquire(AddinShmemInitLWLock, LW_EXCLUSIVE);
	VQ_TRY();
	{
		initGlobalBreakpoints();
	}
	VQ_CATCH();
	{
		/*
		 * Loaded after start-up, the plug-in takes its structures from the
		 * segment's spare room; when that is short, say how to reserve it.
		 */
		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		LWLockRelease(AddinShmemInitLWLock);
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("%s", edata->message),
						errhint("Load stepdebug through shared_preload_libraries, so that its shared memory is "
								"reserved at server start.")));
	}
	VQ_END_TRY();
	LWLockRelease(AddinShmemInitLWLock);
	DynaHashControl bp = control_of(sizeof(BreakpointPlace), sizeof(BreakpointEntry));

	local_breakpoints = hash_create("Local Breakpoints", 128, &bp, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	initLocalBreakCounts();
	return breakpoint_lock;
}

bool
BreakpointInsert(int scope, BreakpointPlace *place, BreakpointHolder *holder)
{
	return insert(scope, place, holder, false);
}

bool
BreakpointInsertOrUpdate(int scope, BreakpointPlace *place, BreakpointHolder *holder)
{
	return insert(scope, place, holder, true);
}

// Returns null when there is no such breakpoint, otherwise a palloc'd copy in the current memory
// context. Changing the copy does not change the store.
BreakpointEntry *
BreakpointLookup(int scope, BreakpointPlace *place)
{
	DynaHashTable *table = breakpoints_of(scope);
	ScopeLock	lock(scope, LW_SHARED);
	const auto *entry = static_cast<BreakpointEntry *>(hash_search(table, place, HASH_ACTION_FIND, nullptr));

	if (entry == nullptr)
		return nullptr;
	/* the caller gets the entry as read under the lock */
	auto	   *copy = static_cast<BreakpointEntry *>(palloc(sizeof(BreakpointEntry)));

	*copy = *entry;
	return copy;
}

bool
BreakpointOnId(int scope, Oid funcOid)
{
	// Called for its side effect alone: counts_of in the return statement needs the tables to
	// exist, in the local scope as well, where ScopeLock does nothing.
	breakpoints_of(scope);
	ScopeLock	lock(scope, LW_SHARED);
	BreakCountKey key = {MyDatabaseId, funcOid};

	return hash_search(counts_of(scope), &key, HASH_ACTION_FIND, nullptr) != nullptr;
}

bool
BreakpointDelete(int scope, BreakpointPlace *place)
{
	DynaHashTable *table = breakpoints_of(scope);
	ScopeLock	lock(scope, LW_EXCLUSIVE);

	// A place that was not in the table must not lower the count, which would then fall below the
	// number of breakpoints left.
	if (hash_search(table, place, HASH_ACTION_REMOVE, nullptr) == nullptr)
		return false;
	BreakCountKey key = key_of(*place);

	breakCountDrop(scope, &key);
	return true;
}

// For the global scope this returns with the breakpoint lock held shared, so that the table stays
// still during the caller's scan. The caller must end with BreakpointReleaseList for the same
// scope, and must not insert or delete global breakpoints in between, since that would wait for a
// lock it holds itself.
void
BreakpointGetList(int scope, DynaHashScan *scan)
{
	DynaHashTable *table = breakpoints_of(scope);

	if (scope == BP_GLOBAL)
		LWLockAcquire(breakpoint_lock, LW_SHARED);
	hash_seq_init(scan, table);
}

void
BreakpointReleaseList(int scope)
{
	if (scope == BP_GLOBAL)
		LWLockRelease(breakpoint_lock);
}

void
BreakpointShowAll(int scope)
{
	DynaHashTable *table = breakpoints_of(scope);
	// One lock spans both scans, so the counts printed match the breakpoints printed.
	ScopeLock	lock(scope, LW_SHARED);
	DynaHashScan scan;

	elog(INFO, "BreakpointShowAll - %s", scope == BP_GLOBAL ? "global" : "local");
	hash_seq_init(&scan, table);
	while (const auto *e = static_cast<BreakpointEntry *>(hash_seq_search(&scan)))
		elog(INFO, "Database(%d) function(%d) lineNumber(%d) targetPid(%d) proxyPort(%d) proxyPid(%d) busy(%c) tmp(%c)",
			 static_cast<int>(e->place.database), static_cast<int>(e->place.function), e->place.lineNumber,
			 e->place.targetPid, e->holder.proxyPort, e->holder.proxyPid, e->holder.busy ? 'T' : 'F',
			 e->holder.tmp ? 'T' : 'F');
	elog(INFO, "BreakpointCounts");
	hash_seq_init(&scan, counts_of(scope));
	while (const auto *c = static_cast<BreakCountEntry *>(hash_seq_search(&scan)))
		elog(INFO, "Database(%d) function(%d) count(%d)", static_cast<int>(c->key.database),
			 static_cast<int>(c->key.function), c->count);
}

// Takes over the global breakpoints whose proxyPid is the given pid: each is marked busy, so
// findStopBreakpoint passes over it, and is copied to this process's local table. With pid 900 and
// this backend 1200, a global place with targetPid -1 turns busy and a local one with targetPid
// 1200 appears.
void
BreakpointBusySession(int pid)
{
	ensureBreakpointTables();
	ScopeLock	lock(BP_GLOBAL, LW_EXCLUSIVE);
	DynaHashScan scan;

	hash_seq_init(&scan, global_breakpoints);
	while (auto *e = static_cast<BreakpointEntry *>(hash_seq_search(&scan)))
	{
		if (e->holder.proxyPid != pid)
			continue;
		BreakpointEntry copy = *e;

		e->holder.busy = true;
		// The target pid is part of the key, so it is changed in the copy; altering the shared
		// entry in place would leave it filed under the wrong hash.
		copy.place.targetPid = MyProcPid;
		bool		found;
		auto	   *local = static_cast<BreakpointEntry *>(hash_search(local_breakpoints, &copy.place,
																	   HASH_ACTION_ENTER, &found));

		local->holder = copy.holder;
		// Two global breakpoints on one line, for targetPid -1 and for this pid, map to the same
		// local place. The second only replaces the holder and is not counted again.
		if (!found)
		{
			local->holder.busy = false;
			BreakCountKey key = key_of(copy.place);

			breakCountAdd(BP_LOCAL, &key);
		}
	}
}

// Clears the busy mark on the global entries only; local copies made by BreakpointBusySession stay
// in their table.
void
BreakpointFreeSession(int pid)
{
	ensureBreakpointTables();
	ScopeLock	lock(BP_GLOBAL, LW_EXCLUSIVE);
	DynaHashScan scan;

	hash_seq_init(&scan, global_breakpoints);
	while (auto *e = static_cast<BreakpointEntry *>(hash_seq_search(&scan)))
		if (e->holder.proxyPid == pid)
			e->holder.busy = false;
}

void
BreakpointCleanupProc(int pid)
{
	ensureBreakpointTables();
	ScopeLock	lock(BP_GLOBAL, LW_EXCLUSIVE);
	DynaHashScan scan;

	hash_seq_init(&scan, global_breakpoints);
	while (auto *e = static_cast<BreakpointEntry *>(hash_seq_search(&scan)))
		if (e->holder.proxyPid == pid)
		{
			// The key is copied out before the removal, after which the entry's memory belongs to
			// the table again. Removing the entry the scan has just returned is allowed by the
			// hash table.
			BreakCountKey key = key_of(e->place);

			hash_search(global_breakpoints, &e->place, HASH_ACTION_REMOVE, nullptr);
			breakCountDrop(BP_GLOBAL, &key);
		}
}

// Returns -1, not 0, when the function has no breakpoints in the scope.
int
breakCountOf(int scope, BreakCountKey *key)
{
	breakpoints_of(scope);
	ScopeLock	lock(scope, LW_SHARED);
	const auto *entry = static_cast<BreakCountEntry *>(hash_search(counts_of(scope), key, HASH_ACTION_FIND, nullptr));

	return entry == nullptr ? -1 : entry->count;
}

bool
functionHasBreakpoints(Oid funcOid)
{
	// The local scope is asked first because it needs no lock; a hit there spares the shared
	// lookup.
	return BreakpointOnId(BP_LOCAL, funcOid) || BreakpointOnId(BP_GLOBAL, funcOid);
}

// Decides whether to stop at this line. Step-into wins, then a global breakpoint for this backend,
// then a global one for any backend, and last a local one; the first match fills both outputs. On
// false neither output is written.
bool
findStopBreakpoint(Oid funcOid, int lineNumber, BreakpointEntry *found, int *scope)
{
	if (per_session_ctx.stepInto)
	{
		// Step-into stops at any line without consulting the tables, so the caller gets a blank
		// entry whose -1 port and pid name no proxy.
		memset(found, 0, sizeof(*found));
		found->holder.proxyPort = -1;
		found->holder.proxyPid = -1;
		*scope = BP_LOCAL;
		return true;
	}
	ensureBreakpointTables();
	{
		ScopeLock	lock(BP_GLOBAL, LW_SHARED);

		for (const int pid : {MyProcPid, -1})
		{
			BreakpointPlace place = own_place(funcOid, lineNumber, pid);
			const auto *e = static_cast<BreakpointEntry *>(hash_search(global_breakpoints, &place, HASH_ACTION_FIND,
																	   nullptr));

			// A busy entry does not end the search: the -1 entry and then the local table still
			// get their turn, which is how a session that took over its breakpoints finds its
			// local copy.
			if (e != nullptr && !e->holder.busy)
			{
				*found = *e;
				*scope = BP_GLOBAL;
				return true;
			}
		}
	}
	BreakpointPlace place = own_place(funcOid, lineNumber, MyProcPid);
	const auto *e = static_cast<BreakpointEntry *>(hash_search(local_breakpoints, &place, HASH_ACTION_FIND, nullptr));

	if (e == nullptr)
		return false;
	*found = *e;
	*scope = BP_LOCAL;
	return true;
}

bool
addLocalBreakpoint(Oid funcOid, int lineNumber)
{
	BreakpointPlace place = own_place(funcOid, lineNumber, MyProcPid);
	BreakpointHolder holder = {false, false, -1, -1};

	return BreakpointInsert(BP_LOCAL, &place, &holder);
}

// Builds the same key as addLocalBreakpoint, this backend's pid included, so it also removes a
// local copy that BreakpointBusySession made for the line. Returns false when there was none.
bool
dropLocalBreakpoint(Oid funcOid, int lineNumber)
{
	BreakpointPlace place = own_place(funcOid, lineNumber, MyProcPid);

	return BreakpointDelete(BP_LOCAL, &place);
}
