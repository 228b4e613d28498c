/*
 * lock.cpp
 *	  The heavyweight lock manager: the shared lock tables, acquiring and
 *	  releasing locks, the fast path for weak relation locks, release at
 *	  transaction end, resource-owner hand-over, lock status and two-phase
 *	  commit.
 *
 * Every change to a LOCK or PROCLOCK happens under the exclusive lock of
 * the partition its tag hashes to; code that needs several partitions takes
 * them in ascending order.  A record's fast-path lock always comes before a
 * partition lock.  The strong-lock counters are read by fast-path takers
 * under their own fast-path lock only; they change under their spinlock.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "vqmaster/vqstat.h"

#include <atomic>

namespace
{

/* Conflict masks of the eight modes (bit n = conflicts with mode n). */
constexpr LOCKMASK LockConflicts[] = {
	0,
	LOCKBIT_ON(AccessExclusiveLock),
	LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
	LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
		LOCKBIT_ON(AccessExclusiveLock),
	LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
		LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
		LOCKBIT_ON(AccessExclusiveLock),
	LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) |
		LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
		LOCKBIT_ON(AccessExclusiveLock),
	LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
		LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
		LOCKBIT_ON(AccessExclusiveLock),
	LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) |
		LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
		LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
		LOCKBIT_ON(AccessExclusiveLock),
	LOCKBIT_ON(AccessShareLock) | LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) |
		LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
		LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
		LOCKBIT_ON(AccessExclusiveLock),
};

// Indexed by mode number like LockConflicts, so the order of entries 1 to 8 must match the mode
// constants. Entry 0 is no lock mode.
const char *const lock_mode_names[] = {
	"INVALID",
	"AccessShareLock",
	"RowShareLock",
	"RowExclusiveLock",
	"ShareUpdateExclusiveLock",
	"ShareLock",
	"ShareRowExclusiveLock",
	"ExclusiveLock",
	"AccessExclusiveLock",
};

bool		Trace_locks = false;
bool		Trace_userlocks = false;

// Both methods share the mode count, the conflict table and the names, so a mode behaves the same
// under either one.
const LockMethodDescriptor default_lockmethod = {
	AccessExclusiveLock, LockConflicts, lock_mode_names, &Trace_locks,
};
const LockMethodDescriptor user_lockmethod = {
	AccessExclusiveLock, LockConflicts, lock_mode_names, &Trace_userlocks,
};

// Indexed by method id. Entry 0 is null, and checked_method refuses id 0; code that indexes the
// array directly relies on an id checked earlier, such as the one in the tag of an existing lock.
const LockMethod LockMethods[] = {nullptr, &default_lockmethod, &user_lockmethod};

/* Fast path: slot s owns bits 3s .. 3s+2, mode m at bit 3s + m - 1. */
constexpr int kFastPathBitsPerSlot = 3;
constexpr uint64 kFastPathMask = (1 << kFastPathBitsPerSlot) - 1;
constexpr int kStrongLockPartitions = 1024;

// Returns the slot's modes moved down to bit 0: AccessShareLock (1) reads as 1, RowExclusiveLock
// (3) as 4. A mode mask built with LOCKBIT_ON starts one bit higher, so callers that need one
// shift the result left by one. Zero means the slot is free, whatever fpRelId still says.
inline uint32
fp_get_bits(const VQPROC *proc, int slot)
{
	return static_cast<uint32>((proc->fpLockBits >> (kFastPathBitsPerSlot * slot)) & kFastPathMask);
}

// Valid for modes 1 to 3. Mode 3 in slot 2 is bit (3 - 1) + 3 * 2 = 8; mode 4 would already land
// on the first bit of slot 3.
inline uint64
fp_bit(int slot, LOCKMODE mode)
{
	return uint64{1} << ((mode - 1) + kFastPathBitsPerSlot * slot);
}

/* The lowest bit of every slot. */
constexpr uint64 kFastPathSlotLowBits = [] {
	uint64		bits = 0;

	for (int slot = 0; slot < FP_LOCK_SLOTS_PER_BACKEND; slot++)
		bits |= uint64{1} << (kFastPathBitsPerSlot * slot);
	return bits;
}();
static_assert(kFastPathBitsPerSlot * FP_LOCK_SLOTS_PER_BACKEND <= 64);

/* The slots in use, each as its lowest bit: a slot's three mode bits folded onto that bit. */
inline uint64
fp_used_slots(const VQPROC *proc)
{
	// Mode 3 in slot 2 sets bit 8, and bits >> 2 brings it to bit 6, the lowest bit of slot 2.
	// What a shift carries down from the next slot lands on the upper two bits of a slot, where
	// the mask drops it.
	const uint64 bits = proc->fpLockBits;

	return (bits | bits >> 1 | bits >> 2) & kFastPathSlotLowBits;
}

/* The slot of a bit of fp_used_slots. */
inline int
fp_slot_of_bit(uint64 bit_mask)
{
	// Bit 6 gives 6 / 3 = slot 2. The argument must not be zero, for which __builtin_ctzll is
	// undefined.
	return __builtin_ctzll(bit_mask) / kFastPathBitsPerSlot;
}

/* A weak relation lock of this database: may go to a fast-path slot. */
inline bool
eligible_for_fast_path(const LockTag *tag, LOCKMODE mode)
{
	// Modes 1 to 3 do not conflict with one another, so their holders need not see each other.
	// Shared relations are left out because a slot stores the relation alone; its database is
	// taken from the process record.
	return tag->method_id == DEFAULT_LOCKMETHOD && tag->kind == LOCKTAG_RELATION &&
		tag->field1 == MyDatabaseId && MyDatabaseId != InvalidOid &&
		mode < ShareUpdateExclusiveLock;
}

/* A strong relation lock: must see (and move) the fast-path holds. */
inline bool
conflicts_with_fast_path(const LockTag *tag, LOCKMODE mode)
{
	// Modes 5 to 8 each conflict with some mode that can sit in a slot. ShareUpdateExclusiveLock
	// (4) falls between the two tests: it conflicts with none of modes 1 to 3, so it neither uses
	// a slot nor has to empty one.
	return tag->method_id == DEFAULT_LOCKMETHOD && tag->kind == LOCKTAG_RELATION &&
		tag->field1 != InvalidOid && mode > ShareUpdateExclusiveLock;
}

/* "Fast Path Strong Relation Lock Data". */
struct FastPathStrongRelationLockData
{
	slock_t		mutex;
	/* Changed under the spinlock; fast-path takers read them without it. */
	std::atomic<uint32> count[kStrongLockPartitions];
};
// The counters lie in shared memory and are read by other processes, so an atomic type that fell
// back on a lock private to one process would not do.
static_assert(std::atomic<uint32>::is_always_lock_free);

inline uint32
strong_partition(uint32 hashcode)
{
	// Relations can share a counter: hash codes 6 and 1030 both give 6. That costs speed, not
	// correctness, since a weak locker that finds the counter raised goes through the shared
	// tables.
	return hashcode % kStrongLockPartitions;
}

FastPathStrongRelationLockData *FastPathStrongRelationLocks = nullptr;

// The first two tables are shared and partitioned by the lock tag's hash; the third belongs to
// this process and needs no lock. A LOCALLOCK points into the shared tables, or has null pointers
// while its hold sits in a fast-path slot.
DynaHashTable *LockMethodLockHash = nullptr;
DynaHashTable *LockMethodProcLockHash = nullptr;
DynaHashTable *LockMethodLocalHash = nullptr;

/*
 * The local lock table's hash.  Its key is five 32-bit words (the tag,
 * zeroed before it is filled, and the mode), mixed by three multiplies:
 * the table is the process's own, so any hash of the whole key serves, and
 * each acquisition and release computes one.
 */
static uint32
local_lock_hash(const void *key, Size keysize)
{
	uint64		words[3] = {0, 0, 0};

	Assert(keysize == sizeof(LOCALLOCKTAG));
	static_assert(sizeof(LOCALLOCKTAG) <= sizeof(words));
	memcpy(words, key, sizeof(LOCALLOCKTAG));

	uint64		h = words[0] * 0x9E3779B97F4A7C15ULL ^ words[1] * 0xC2B2AE3D27D4EB4FULL ^
		words[2] * 0x165667B19E3779F9ULL;

	// The low bits of a product depend on the low bits of its factors alone, so the high half is
	// folded in before the result is cut to 32 bits.
	h ^= h >> 29;
	return static_cast<uint32>(h ^ (h >> 32));
}

/*
 * Whether this process may hold a lock of the user lock method: set when
 * its first local entry of that method is made, cleared by a release of
 * all of that method's locks that kept none.  Only the process itself makes
 * its locks of that method (no other process moves one to it), so while
 * the flag is clear the release of that method has nothing to do, and the
 * end of every transaction skips it.
 */
static bool user_locks_possible = false;

/* Slots of this process's record in use (0 .. 16). */
int			FastPathLocalUseCount = 0;

/* The strong announcement being made, and the lock being waited for. */
LOCALLOCK  *StrongLockInProgress = nullptr;
// Both are set by WaitOnLock around the sleep and read by GrantAwaitedLock, which takes no
// arguments.
LOCALLOCK  *awaitedLock = nullptr;
ResourceOwner awaitedOwner = nullptr;

uint32
lock_tag_hash(const void *key, Size keysize)
{
	return hash_any(key, static_cast<int>(keysize));
}

/* A PROCLOCK falls in its LOCK's partition: the record address only changes high bits. */
inline uint32
proclock_hash_code(const PROCLOCKTAG *tag, uint32 hashcode)
{
	uint32		procptr = static_cast<uint32>(reinterpret_cast<uintptr_t>(tag->myProc));

	// The shift leaves the low bits of the lock's hash alone, and those pick the partition. One
	// partition lock therefore covers a LOCK and its PROCLOCKs, and an entry stays in its
	// partition when PostPrepare_Locks changes myProc.
	return hashcode ^ (procptr << LOG2_NUM_LOCK_PARTITIONS);
}

// Follows the pointer in the key, so myLock must point to a live LOCK. Callers in this file that
// know the tag's hash already pass it to proclock_hash_code and avoid hashing the tag again.
uint32
proclock_hash(const void *key, Size keysize)
{
	const PROCLOCKTAG *tag = static_cast<const PROCLOCKTAG *>(key);

	(void) keysize;
	return proclock_hash_code(tag, LockTagHashCode(&tag->myLock->tag));
}

LockMethod
checked_method(LOCKMETHODID lockmethodid)
{
	if (lockmethodid <= 0 || lockmethodid >= lengthof(LockMethods))
		elog(ERROR, "unrecognized lock method: %d", lockmethodid);
	return LockMethods[lockmethodid];
}

LockMethod
checked_method_and_mode(LOCKMETHODID lockmethodid, LOCKMODE lockmode)
{
	LockMethod	method = checked_method(lockmethodid);

	// The mode is used as an index into the conflict table, the names and the counters, so 0 and
	// values above 8 have to stop here.
	if (lockmode <= 0 || lockmode > method->numLockModes)
		elog(ERROR, "unrecognized lock mode: %d", lockmode);
	return method;
}

[[noreturn]] void
report_out_of_shared_memory(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_OUT_OF_MEMORY),
			 errmsg("out of shared memory"),
			 errhint("You might need to increase max_locks_per_transaction.")));
	__builtin_unreachable();
}

/* A release or check of a mode this process does not hold: a warning, not an error. */
void
warn_not_owned(LockMethod lockMethodTable, LOCKMODE lockmode)
{
	elog(WARNING, "you don't own a lock of type %s", lockMethodTable->lockModeNames[lockmode]);
}

/* The local lock of (locktag, lockmode); *local_hash, when asked for, gets its key's hash. */
LOCALLOCK  *
find_locallock(const LockTag *locktag, LOCKMODE lockmode, HashSearchAction action, bool *found,
			   uint32 *local_hash = nullptr)
{
	LOCALLOCKTAG tag;

	memset(&tag, 0, sizeof(tag));
	tag.lock = *locktag;
	tag.mode = lockmode;

	const uint32 hash = get_hash_value(LockMethodLocalHash, &tag);

	if (local_hash != nullptr)
		*local_hash = hash;
	return static_cast<LOCALLOCK *>(
		hash_search_with_hash_value(LockMethodLocalHash, &tag, hash, action, found));
}

PROCLOCK   *
find_proclock(LOCK *lock, VQPROC *proc, uint32 hashcode)
{
	PROCLOCKTAG tag;

	tag.myLock = lock;
	tag.myProc = proc;
	return static_cast<PROCLOCK *>(hash_search_with_hash_value(
		LockMethodProcLockHash, &tag, proclock_hash_code(&tag, hashcode), HASH_ACTION_FIND,
		nullptr));
}

// Takes down the local entry: owners, owner array, strong-lock count, and last the entry itself,
// which the earlier steps still read. The shared hold is not touched; callers release it or hand
// it over separately. A caller that has already made the owners forget the lock sets numLockOwners
// to 0 first, so they are not told twice.
void
RemoveLocalLock(LOCALLOCK *locallock)
{
	for (int i = locallock->numLockOwners - 1; i >= 0; i--)
		if (locallock->lockOwners[i].owner != nullptr)
			ResourceOwnerForgetLock(locallock->lockOwners[i].owner, locallock);
	locallock->numLockOwners = 0;
	// The inline array is part of the entry and must not go to pfree.
	if (locallock->lockOwners != nullptr && locallock->lockOwners != locallock->inline_owners)
		pfree(locallock->lockOwners);
	locallock->lockOwners = nullptr;

	// Returns the count taken by BeginStrongLockAcquire. AbortStrongLockAcquire clears the flag
	// with its own decrement, and AtPrepare_Locks clears it when the count passes to the prepared
	// transaction, so the same count is not returned twice.
	if (locallock->holdsStrongLockCount)
	{
		uint32		fasthashcode = strong_partition(locallock->hashcode);

		SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
		Assert(FastPathStrongRelationLocks->count[fasthashcode] > 0);
		FastPathStrongRelationLocks->count[fasthashcode]--;
		locallock->holdsStrongLockCount = false;
		SpinLockRelease(&FastPathStrongRelationLocks->mutex);
	}

	/* The key's hash was kept when the entry was made. */
	if (!hash_search_with_hash_value(LockMethodLocalHash, &locallock->tag, locallock->local_hash,
									 HASH_ACTION_REMOVE, nullptr))
		elog(WARNING, "locallock table corrupted");
}

/* One more hold, charged to owner (null: the session). */
void
GrantLockLocal(LOCALLOCK *locallock, ResourceOwner owner)
{
	// LockAcquireExtended has made room for one more owner by now, so the array does not have to
	// grow here.
	LOCALLOCKOWNER *lockOwners = locallock->lockOwners;

	// nLocks is the sum of the owners' counts: two holds by A and one by B give 3, with entries A:
	// 2 and B: 1. The shared tables count all of that as a single hold.
	locallock->nLocks++;
	for (int i = 0; i < locallock->numLockOwners; i++)
	{
		if (lockOwners[i].owner == owner)
		{
			lockOwners[i].nLocks++;
			return;
		}
	}
	Assert(locallock->numLockOwners < locallock->maxLockOwners);
	lockOwners[locallock->numLockOwners].owner = owner;
	lockOwners[locallock->numLockOwners].nLocks = 1;
	locallock->numLockOwners++;
	if (owner != nullptr)
		ResourceOwnerRememberLock(owner, locallock);
}

// Must run before FastPathTransferRelationLocks scans the slots. A weak locker reads the counter
// under its own backendLock, which the scan takes afterwards: either the weak locker sees the
// raised count and uses the shared tables, or its slot is already filled when the scan arrives.
// With the opposite order a weak hold could slip in unseen.
void
BeginStrongLockAcquire(LOCALLOCK *locallock, uint32 fasthashcode)
{
	Assert(StrongLockInProgress == nullptr);
	Assert(!locallock->holdsStrongLockCount);

	SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
	FastPathStrongRelationLocks->count[fasthashcode]++;
	locallock->holdsStrongLockCount = true;
	StrongLockInProgress = locallock;
	SpinLockRelease(&FastPathStrongRelationLocks->mutex);
}

// Ends the pending state without lowering the counter. From here on the count belongs to the held
// lock, and RemoveLocalLock returns it.
void
FinishStrongLockAcquire(void)
{
	StrongLockInProgress = nullptr;
}

/* Releases one mode; true when waiters may now be grantable. */
bool
UnGrantLock(LOCK *lock, LOCKMODE lockmode, PROCLOCK *proclock, LockMethod lockMethodTable)
{
	bool		wake_up_needed = false;

	Assert(lock->nRequested > 0 && lock->requested[lockmode] > 0);
	Assert(lock->nGranted > 0 && lock->granted[lockmode] > 0);

	// A granted hold still counts as a request, so both pairs of counters fall together; the
	// difference between requested and granted is the number of waiters.
	lock->nRequested--;
	lock->requested[lockmode]--;
	lock->nGranted--;
	lock->granted[lockmode]--;
	if (lock->granted[lockmode] == 0)
		lock->grantMask &= LOCKBIT_OFF(lockmode);
	// waitMask holds the modes being waited for. If none of them conflicts with the mode given up,
	// this release cannot let a waiter in and the queue need not be examined.
	if (lockMethodTable->conflictTab[lockmode] & lock->waitMask)
		wake_up_needed = true;
	proclock->holdMask &= LOCKBIT_OFF(lockmode);
	return wake_up_needed;
}

// Needs the partition lock held exclusively, with hash_code the hash of the lock's tag. The
// PROCLOCK goes when it holds no mode, the LOCK when no request is left; otherwise waiters are
// woken if wake_up_needed. The PROCLOCK must go first, as the LOCK's list of holders has to be
// empty before the LOCK is removed. Either pointer can be dead on return.
void
CleanUpLock(LOCK *lock, PROCLOCK *proclock, LockMethod lockMethodTable, uint32 hash_code,
			bool wake_up_needed)
{
	if (proclock->holdMask == 0)
	{
		SHMQueueDelete(&proclock->lockLink);
		SHMQueueDelete(&proclock->procLink);
		if (!hash_search_with_hash_value(LockMethodProcLockHash, &proclock->tag,
										 proclock_hash_code(&proclock->tag, hash_code),
										 HASH_ACTION_REMOVE, nullptr))
			elog(PANIC, "proclock table corrupted");
	}

	if (lock->nRequested == 0)
	{
		Assert(SHMQueueEmpty(&lock->procLocks));
		if (!hash_search_with_hash_value(LockMethodLockHash, &lock->tag, hash_code,
										 HASH_ACTION_REMOVE, nullptr))
			elog(PANIC, "lock table corrupted");
	}
	else if (wake_up_needed)
		ProcLockWakeup(lockMethodTable, lock);
}

/* Finds or makes the shared entries of (tag, proc) and counts the request; null when full. */
PROCLOCK   *
SetupLockInTable(LockMethod lockMethodTable, VQPROC *proc, const LockTag *locktag,
				 uint32 hash_code, LOCKMODE lockmode)
{
	bool		found;
	LOCK	   *lock = static_cast<LOCK *>(hash_search_with_hash_value(
		LockMethodLockHash, locktag, hash_code, HASH_ACTION_ENTER_OR_NULL, &found));

	if (lock == nullptr)
		return nullptr;
	if (!found)
	{
		// A new hash entry comes with its key filled in and the rest undefined, so the fields have
		// to be set here before the entry is used.
		lock->grantMask = 0;
		lock->waitMask = 0;
		SHMQueueInit(&lock->procLocks);
		ProcQueueInit(&lock->waitProcs);
		lock->nRequested = 0;
		lock->nGranted = 0;
		memset(lock->requested, 0, sizeof(lock->requested));
		memset(lock->granted, 0, sizeof(lock->granted));
	}

	PROCLOCKTAG proclocktag;

	proclocktag.myLock = lock;
	proclocktag.myProc = proc;

	PROCLOCK   *proclock = static_cast<PROCLOCK *>(hash_search_with_hash_value(
		LockMethodProcLockHash, &proclocktag, proclock_hash_code(&proclocktag, hash_code),
		HASH_ACTION_ENTER_OR_NULL, &found));

	if (proclock == nullptr)
	{
		// No room for the PROCLOCK. A LOCK without requests was made just now and must go again,
		// or it would stay in the table with nobody to remove it. A LOCK with requests is in use
		// and stays.
		if (lock->nRequested == 0)
		{
			Assert(SHMQueueEmpty(&lock->procLocks));
			if (!hash_search_with_hash_value(LockMethodLockHash, &lock->tag, hash_code,
											 HASH_ACTION_REMOVE, nullptr))
				elog(PANIC, "lock table corrupted");
		}
		return nullptr;
	}
	if (!found)
	{
		// releaseMask must start at 0, because LockReleaseAll takes set bits as modes to give up.
		// The entry is linked into two lists, the lock's holders and the process's own list for
		// this partition, and both links must be undone on removal.
		proclock->holdMask = 0;
		proclock->releaseMask = 0;
		SHMQueueInsertBefore(&lock->procLocks, &proclock->lockLink);
		SHMQueueInsertBefore(&proc->myProcLocks[LockHashPartition(hash_code)], &proclock->procLink);
	}

	/*
	 * Refused before the request is counted: the error leaves the counts as
	 * they were (a proclock that holds a mode is not new, so nothing else
	 * was made for this request either).
	 */
	if (proclock->holdMask & LOCKBIT_ON(lockmode))
		elog(ERROR, "lock %s on object %u/%u/%u is already held",
			 lockMethodTable->lockModeNames[lockmode], lock->tag.field1, lock->tag.field2,
			 lock->tag.field3);

	// Counted before it is known whether the lock can be granted. A caller that neither grants the
	// request nor waits for it must take both counts back, as the dont_wait branch of
	// LockAcquireExtended does.
	lock->nRequested++;
	lock->requested[lockmode]++;
	Assert(lock->nRequested > 0 && lock->requested[lockmode] > 0);
	return proclock;
}

/* Waits for the lock with the partition lock held; see ProcSleep. */
void
WaitOnLock(LOCALLOCK *locallock, ResourceOwner owner)
{
	LockMethod	lockMethodTable = LockMethods[LOCALLOCK_LOCKMETHOD(*locallock)];
	char	   *new_status = nullptr;
	int			len = 0;

	if (update_process_title)
	{
		const char *old_status = get_ps_display(&len);

		// Room for the old title, the 8 characters of the suffix and the final zero byte. Cutting
		// the string at len afterwards yields the old title without a second copy.
		new_status = static_cast<char *>(palloc(len + 8 + 1));
		memcpy(new_status, old_status, len);
		strcpy(new_status + len, " waiting");
		set_ps_display(new_status, false);
		new_status[len] = '\0';		/* the title to put back */
	}
	vqstat_report_waiting(true);

	awaitedLock = locallock;
	awaitedOwner = owner;

	/* An error out of the wait (cancel, timeout) must put the report and the title back. */
	struct Restore
	{
		char	   *status;

		~Restore()
		{
			vqstat_report_waiting(false);
			if (status != nullptr)
			{
				set_ps_display(status, false);
				pfree(status);
			}
		}
	} restore{new_status};

	if (ProcSleep(locallock, lockMethodTable) != STATUS_OK)
	{
		// The partition lock is still held when the wait fails. It is released before the report,
		// which formats text and ends in an error instead of returning.
		awaitedLock = nullptr;
		LWLockRelease(LockHashPartitionLock(locallock->hashcode));
		DeadLockReport();
	}
	awaitedLock = nullptr;
}

/* Moves every fast-path hold of the relation into the shared tables; false when full. */
bool
FastPathTransferRelationLocks(LockMethod lockMethodTable, const LockTag *locktag,
							  uint32 hashcode)
{
	LWLockId	partitionLock = LockHashPartitionLock(hashcode);
	Oid			relid = locktag->field2;

	// The walk includes this process's own record, so a weak hold of ours on the relation is moved
	// too.
	for (uint32 i = 0; i < ProcGlobal->allProcCount; i++)
	{
		VQPROC	   *proc = &ProcGlobal->allProcs[i];

		/* Records of prepared transactions have no fast-path lock and no slots. */
		if (proc->backendLock == 0)
			continue;
		// backendLock is taken before the partition lock, the order the file prescribes. Keeping
		// it over the whole move stops the owner from taking or releasing the hold halfway.
		LWLockAcquire(proc->backendLock, LW_EXCLUSIVE);
		if (proc->databaseId != locktag->field1)
		{
			LWLockRelease(proc->backendLock);
			continue;
		}
		for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
		{
			if (proc->fpRelId[f] != relid || fp_get_bits(proc, f) == 0)
				continue;
			LWLockAcquire(partitionLock, LW_EXCLUSIVE);
			for (LOCKMODE mode = AccessShareLock; mode < ShareUpdateExclusiveLock; mode++)
			{
				if (!(proc->fpLockBits & fp_bit(f, mode)))
					continue;
				PROCLOCK   *proclock = SetupLockInTable(lockMethodTable, proc, locktag,
														hashcode, mode);

				if (proclock == nullptr)
				{
					// Holds moved so far stay in the shared tables, where their owners look once
					// the slot no longer has them, so nothing has to be undone.
					LWLockRelease(partitionLock);
					LWLockRelease(proc->backendLock);
					return false;
				}
				// No conflict check: the process holds the mode already, and this just records it
				// in another place. The slot bit is cleared after the table has the hold.
				GrantLock(proclock->tag.myLock, proclock, mode);
				proc->fpLockBits &= ~fp_bit(f, mode);
			}
			LWLockRelease(partitionLock);
			break;				/* a relation has at most one slot */
		}
		LWLockRelease(proc->backendLock);
	}
	return true;
}

/*
 * The slot that now holds (relid, lockmode), or -1 when every slot is in
 * use: the slot in use that names relid (there is at most one), else the
 * highest free slot.  Only the slots in use are visited.
 */
int
FastPathGrantRelationLock(Oid relid, LOCKMODE lockmode)
{
	const uint64 used = fp_used_slots(MyProc);

	// rest &= rest - 1 drops the lowest set bit, so the loop runs once per slot in use. A relation
	// that already has a slot must reuse it with another mode bit, since
	// FastPathTransferRelationLocks stops at the first slot that names the relation.
	for (uint64 rest = used; rest != 0; rest &= rest - 1)
	{
		const int	f = fp_slot_of_bit(rest);

		if (MyProc->fpRelId[f] == relid)
		{
			MyProc->fpLockBits |= fp_bit(f, lockmode);
			return f;
		}
	}

	const uint64 unused = ~used & kFastPathSlotLowBits;

	if (unused == 0)
		return -1;

	// Finds the highest set bit and turns it back into a one-bit mask. With 16 slots and none in
	// use that is bit 45, so slot 15.
	const int	unused_slot = fp_slot_of_bit(uint64{1} << (63 - __builtin_clzll(unused)));

	MyProc->fpRelId[unused_slot] = relid;
	MyProc->fpLockBits |= fp_bit(unused_slot, lockmode);
	// Raised for a newly used slot alone. A strong locker empties our slots without touching this
	// counter, so it can be too high until fast_path_recount runs; that merely sends a lock to the
	// shared tables sooner than needed.
	FastPathLocalUseCount++;
	return unused_slot;
}

/*
 * Clears this process's fast-path hold of (relid, lockmode), with our
 * backendLock held; false when the slot no longer has it (a strong locker
 * moved it).  A relation has at most one slot in use (a slot whose bits are
 * all clear may still name it), so the first slot holding the mode is the
 * only one.  FastPathLocalUseCount is left as it was: the caller recounts.
 */
bool
fast_path_clear(Oid relid, LOCKMODE lockmode, int granted_slot)
{
	/*
	 * The slot the hold was granted in, when it still has it: a strong
	 * locker may have moved it meanwhile and the slot taken another
	 * relation, which the test sees.
	 */
	if (granted_slot >= 0 && MyProc->fpRelId[granted_slot] == relid &&
		(MyProc->fpLockBits & fp_bit(granted_slot, lockmode)))
	{
		MyProc->fpLockBits &= ~fp_bit(granted_slot, lockmode);
		return true;
	}
	// Reached when the recorded slot does not have the hold. A false after the full search tells
	// the caller to look in the shared tables.
	for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
	{
		if (MyProc->fpRelId[f] == relid && (MyProc->fpLockBits & fp_bit(f, lockmode)))
		{
			MyProc->fpLockBits &= ~fp_bit(f, lockmode);
			return true;
		}
	}
	return false;
}

/* Sets FastPathLocalUseCount to the slots in use, with our backendLock held. */
void
fast_path_recount(void)
{
	// A slot in use contributes one bit to fp_used_slots, however many modes it holds. The recount
	// also corrects the counter for slots that other processes emptied.
	FastPathLocalUseCount = __builtin_popcountll(fp_used_slots(MyProc));
}

bool
FastPathUnGrantRelationLock(Oid relid, LOCKMODE lockmode, int granted_slot)
{
	const bool	result = fast_path_clear(relid, lockmode, granted_slot);

	fast_path_recount();
	return result;
}

/*
 * Finds proc's proclock of the lock in the shared tables, with its partition
 * lock held; a missing lock or proclock is reported at elevel (ERROR or PANIC).
 */
PROCLOCK   *
refind_proclock(const LockTag *locktag, uint32 hashcode, VQPROC *proc, int elevel)
{
	LOCK	   *lock = static_cast<LOCK *>(hash_search_with_hash_value(
		LockMethodLockHash, locktag, hashcode, HASH_ACTION_FIND, nullptr));

	if (lock == nullptr)
		elog(elevel, "failed to re-find shared lock object");

	PROCLOCK   *proclock = find_proclock(lock, proc, hashcode);

	if (proclock == nullptr)
		elog(elevel, "failed to re-find shared proclock object");
	return proclock;
}

// Releases a hold known by its tag, without a LOCALLOCK that points to it: a hold of this process
// that was moved out of the fast path, or one of a prepared transaction's dummy record.
// decrement_strong_count is true for the latter, whose strong-lock count no LOCALLOCK keeps.
void
LockRefindAndRelease(LockMethod lockMethodTable, VQPROC *proc, const LockTag *locktag,
					 LOCKMODE lockmode, bool decrement_strong_count)
{
	uint32		hashcode = LockTagHashCode(locktag);
	LWLockId	partitionLock = LockHashPartitionLock(hashcode);

	LWLockAcquire(partitionLock, LW_EXCLUSIVE);

	PROCLOCK   *proclock = refind_proclock(locktag, hashcode, proc, PANIC);
	LOCK	   *lock = proclock->tag.myLock;

	if (!(proclock->holdMask & LOCKBIT_ON(lockmode)))
	{
		LWLockRelease(partitionLock);
		warn_not_owned(lockMethodTable, lockmode);
		return;
	}

	bool		wake_up_needed = UnGrantLock(lock, lockmode, proclock, lockMethodTable);

	CleanUpLock(lock, proclock, lockMethodTable, hashcode, wake_up_needed);
	LWLockRelease(partitionLock);

	if (decrement_strong_count && conflicts_with_fast_path(locktag, lockmode))
	{
		// Lowered after the lock has left the shared tables, so until then weak lockers of the
		// relation still go there and meet it.
		uint32		fasthashcode = strong_partition(hashcode);

		SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
		FastPathStrongRelationLocks->count[fasthashcode]--;
		SpinLockRelease(&FastPathStrongRelationLocks->mutex);
	}
}

/*
 * Sets up (tag, proc) in the shared tables with mode granted, for a hold moved
 * there; when out of memory, held_first (if set) is released before the error.
 */
PROCLOCK   *
grant_in_table_or_fail(LockMethod method, VQPROC *proc, const LockTag *tag, uint32 hashcode,
					   LOCKMODE mode, LWLockId held_first)
{
	LWLockId	partitionLock = LockHashPartitionLock(hashcode);

	LWLockAcquire(partitionLock, LW_EXCLUSIVE);

	PROCLOCK   *proclock = SetupLockInTable(method, proc, tag, hashcode, mode);

	if (proclock == nullptr)
	{
		LWLockRelease(partitionLock);
		if (held_first != 0)
			LWLockRelease(held_first);
		report_out_of_shared_memory();
	}
	GrantLock(proclock->tag.myLock, proclock, mode);
	LWLockRelease(partitionLock);
	return proclock;
}

/* Moves this process's own fast-path hold of the lock into the shared tables. */
PROCLOCK   *
FastPathGetRelationLockEntry(LOCALLOCK *locallock)
{
	// A slot belongs to this process's record, while a PROCLOCK can be given another holder.
	// AtPrepare_Locks therefore needs the hold in the shared tables.
	LockMethod	lockMethodTable = LockMethods[DEFAULT_LOCKMETHOD];
	const LockTag *locktag = &locallock->tag.lock;
	PROCLOCK   *proclock = nullptr;
	LWLockId	partitionLock = LockHashPartitionLock(locallock->hashcode);
	Oid			relid = locktag->field2;
	LOCKMODE	lockmode = locallock->tag.mode;

	LWLockAcquire(MyProc->backendLock, LW_EXCLUSIVE);
	for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
	{
		if (MyProc->fpRelId[f] != relid || !(MyProc->fpLockBits & fp_bit(f, lockmode)))
			continue;
		proclock = grant_in_table_or_fail(lockMethodTable, MyProc, locktag, locallock->hashcode,
										  lockmode, MyProc->backendLock);
		// Set in the table and cleared in the slot under one backendLock, so a process scanning
		// the slots does not find the hold in both places.
		MyProc->fpLockBits &= ~fp_bit(f, lockmode);
		break;
	}
	LWLockRelease(MyProc->backendLock);
	if (proclock != nullptr)
		return proclock;

	/* Another process moved it already. */
	LWLockAcquire(partitionLock, LW_SHARED);
	proclock = refind_proclock(locktag, locallock->hashcode, MyProc, ERROR);
	LWLockRelease(partitionLock);
	return proclock;
}

/* Finds owner's entry from the last one; -1 when it has none. */
int
find_owner_entry(const LOCALLOCK *locallock, ResourceOwner owner)
{
	// GrantLockLocal keeps one entry per owner, so the direction of the search does not change the
	// result. A null owner finds the session's entry.
	for (int i = locallock->numLockOwners - 1; i >= 0; i--)
		if (locallock->lockOwners[i].owner == owner)
			return i;
	return -1;
}

/* Session hold and owned holds of one local lock: 1 session only, 2 both, 0 owned only. */
int
session_kinds(const LOCALLOCK *locallock)
{
	// An entry without owners also gives 0, as a failed acquisition can leave one behind;
	// AtPrepare_Locks skips entries with no holds before it asks.
	bool		haveSession = false;
	bool		haveXact = false;

	for (int i = locallock->numLockOwners - 1; i >= 0; i--)
	{
		if (locallock->lockOwners[i].owner == nullptr)
			haveSession = true;
		else
			haveXact = true;
	}
	if (haveSession && haveXact)
		return 2;
	return haveSession ? 1 : 0;
}

// Gives up everything one owner holds of this lock, however often it was taken. Finding no entry
// is normal, since callers may offer the whole local table.
void
ReleaseLockIfHeld(LOCALLOCK *locallock, bool session_lock)
{
	ResourceOwner owner = session_lock ? nullptr : CurrentResourceOwner;
	int			i = find_owner_entry(locallock, owner);

	if (i < 0)
		return;
	LOCALLOCKOWNER *lockOwners = locallock->lockOwners;

	if (lockOwners[i].nLocks < locallock->nLocks)
	{
		/* Other owners keep it: only this owner's share goes. */
		locallock->nLocks -= lockOwners[i].nLocks;
		locallock->numLockOwners--;
		if (owner != nullptr)
			ResourceOwnerForgetLock(owner, locallock);
		// Fills the gap with the last entry; the array has no order to keep.
		if (i < locallock->numLockOwners)
			lockOwners[i] = lockOwners[locallock->numLockOwners];
	}
	else
	{
		Assert(lockOwners[i].nLocks == locallock->nLocks);
		// This owner has the last holds. With both counts set to 1, a single LockRelease call
		// brings them to 0 and gives back the lock itself; left at 3, the call would go to 2 and
		// keep it.
		lockOwners[i].nLocks = 1;
		locallock->nLocks = 1;
		if (!LockRelease(&locallock->tag.lock, locallock->tag.mode, session_lock))
			elog(WARNING, "ReleaseLockIfHeld: failed??");
	}
}

void
LockReassignOwner(LOCALLOCK *locallock, ResourceOwner parent)
{
	int			ic = find_owner_entry(locallock, CurrentResourceOwner);
	int			ip = find_owner_entry(locallock, parent);

	if (ic < 0)
		return;
	/* Only an owner with a parent hands its locks on. */
	Assert(parent != nullptr);
	LOCALLOCKOWNER *lockOwners = locallock->lockOwners;

	if (ip < 0)
	{
		// The parent has no entry yet, so the child's entry changes its name and keeps its count.
		lockOwners[ic].owner = parent;
		ResourceOwnerRememberLock(parent, locallock);
	}
	else
	{
		// Both have entries, so a child with 2 and a parent with 1 become a parent with 3. nLocks
		// stays as it is, because no hold is given up.
		lockOwners[ip].nLocks += lockOwners[ic].nLocks;
		locallock->numLockOwners--;
		if (ic < locallock->numLockOwners)
			lockOwners[ic] = lockOwners[locallock->numLockOwners];
	}
	ResourceOwnerForgetLock(CurrentResourceOwner, locallock);
}

/* Applies fn to the listed local locks, last first, or to every local lock. */
template<typename Fn>
void
for_each_locallock(LOCALLOCK **locallocks, int nlocks, Fn fn)
{
	if (LockMethodLocalHash == nullptr)
		return;
	if (locallocks == nullptr)
	{
		DynaHashScan status;
		LOCALLOCK  *locallock;

		hash_seq_init(&status, LockMethodLocalHash);
		// A dynahash scan allows the entry just returned to be removed, which happens here when a
		// release ends in RemoveLocalLock.
		while ((locallock = static_cast<LOCALLOCK *>(hash_seq_search(&status))) != nullptr)
			fn(locallock);
	}
	else
	{
		for (int i = nlocks - 1; i >= 0; i--)
			fn(locallocks[i]);
	}
}

/*
 * Applies fn(proclock, partition) to each of this process's proclocks,
 * holding that partition's lock exclusively; fn may unlink the proclock.
 */
template<typename Fn>
void
for_each_own_proclock(Fn fn)
{
	for (int partition = 0; partition < NUM_LOCK_PARTITIONS; partition++)
	{
		SHMQueue   *procLocks = &MyProc->myProcLocks[partition];

		/* most partitions hold none of the process's locks */
		if (procLocks->next == procLocks)
			continue;

		PROCLOCK   *proclock = static_cast<PROCLOCK *>(
			SHMQueueNext(procLocks, procLocks, offsetof(PROCLOCK, procLink)));

		if (proclock == nullptr)
			continue;
		LWLockAcquire(FirstLockMgrLock + partition, LW_EXCLUSIVE);
		while (proclock != nullptr)
		{
			// Read before fn runs: fn may delete the PROCLOCK or link it into another record's
			// list, after which procLink no longer leads on through this one.
			PROCLOCK   *nextplock = static_cast<PROCLOCK *>(
				SHMQueueNext(procLocks, &proclock->procLink, offsetof(PROCLOCK, procLink)));

			fn(proclock, partition);
			proclock = nextplock;
		}
		LWLockRelease(FirstLockMgrLock + partition);
	}
}

/* Takes or gives back all 16 partition locks in the prescribed orders. */
void
acquire_all_partitions(LWLockMode mode)
{
	// Ascending order makes two processes that do this at once queue at the same lock, where
	// otherwise each could hold what the other needs.
	for (int i = 0; i < NUM_LOCK_PARTITIONS; i++)
		LWLockAcquire(FirstLockMgrLock + i, mode);
}

void
release_all_partitions(void)
{
	for (int i = NUM_LOCK_PARTITIONS; --i >= 0;)
		LWLockRelease(FirstLockMgrLock + i);
}

}								/* namespace */

const char *const LockTagTypeNames[] = {
	"relation", "extend", "page", "tuple", "transactionid", "virtualxid", "object", "userlock",
	"advisory",
};

// Must use the same table sizes as InitLocks. With 64 locks per transaction, 100 backends and no
// prepared transactions this plans for 6400 LOCKs and 12800 PROCLOCKs, twice as many because
// several processes can share a lock. The cast makes the product 64 bits wide.
Size
LockShmemSize(void)
{
	Size		size = 0;
	int64		max_table_size = static_cast<int64>(max_locks_per_xact) *
		(MaxBackends + max_prepared_xacts);

	size = add_size(size, hash_estimate_size(max_table_size, sizeof(LOCK)));
	size = add_size(size, hash_estimate_size(max_table_size * 2, sizeof(PROCLOCK)));
	size = add_size(size, size / 10);
	size = add_size(size, MAXALIGN(sizeof(FastPathStrongRelationLockData)));
	return size;
}

void
InitLocks(void)
{
	int64		max_table_size = static_cast<int64>(max_locks_per_xact) *
		(MaxBackends + max_prepared_xacts);
	int64		init_table_size = max_table_size / 2;
	DynaHashControl info;
	bool		found;

	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(LockTag);
	info.entry_size = sizeof(LOCK);
	info.hash = lock_tag_hash;
	info.partition_count = NUM_LOCK_PARTITIONS;
	LockMethodLockHash = ShmemInitHash("LOCK hash", init_table_size, max_table_size, &info,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_PARTITIONS);

	max_table_size *= 2;
	init_table_size *= 2;
	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(PROCLOCKTAG);
	info.entry_size = sizeof(PROCLOCK);
	info.hash = proclock_hash;
	// Must equal the partition count of the LOCK table, since one partition lock protects the
	// entries of both.
	info.partition_count = NUM_LOCK_PARTITIONS;
	LockMethodProcLockHash = ShmemInitHash("PROCLOCK hash", init_table_size, max_table_size,
										   &info,
										   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_PARTITIONS);

	FastPathStrongRelationLocks = static_cast<FastPathStrongRelationLockData *>(
		ShmemInitStruct("Fast Path Strong Relation Lock Data",
						sizeof(FastPathStrongRelationLockData), &found));
	// Done just by the process that creates the structure. Initializing the spinlock again later
	// could free it while another process holds it.
	if (!found)
		SpinLockInit(&FastPathStrongRelationLocks->mutex);

	// A local table from an earlier call is dropped with its entries, and the variables below are
	// reset to match an empty table.
	if (LockMethodLocalHash != nullptr)
		hash_destroy(LockMethodLocalHash);
	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(LOCALLOCKTAG);
	info.entry_size = sizeof(LOCALLOCK);
	info.hash = local_lock_hash;
	LockMethodLocalHash = hash_create("LOCALLOCK hash", 16, &info,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	FastPathLocalUseCount = 0;
	StrongLockInProgress = nullptr;
	awaitedLock = nullptr;
}

LockMethod
GetLocksMethodTable(const LOCK *lock)
{
	return checked_method(LOCK_LOCKMETHOD(*lock));
}

uint32
LockTagHashCode(const LockTag *locktag)
{
	return lock_tag_hash(locktag, sizeof(LockTag));
}

// The conflict table is symmetric, so the order of the arguments does not matter. Both must be
// valid modes, as one serves as an index and the other as a bit number.
bool
DoLockModesConflict(LOCKMODE mode1, LOCKMODE mode2)
{
	LockMethod	method = LockMethods[DEFAULT_LOCKMETHOD];

	return (method->conflictTab[mode1] & LOCKBIT_ON(mode2)) != 0;
}

const char *
GetLockmodeName(LOCKMETHODID lockmethodid, LOCKMODE mode)
{
	return checked_method_and_mode(lockmethodid, mode)->lockModeNames[mode];
}

LockAcquireResult
LockAcquire(const LockTag *locktag, LOCKMODE lockmode, bool session_lock, bool dont_wait)
{
	return LockAcquireExtended(locktag, lockmode, session_lock, dont_wait, true);
}

// Tries the cheapest way first. A further hold of a mode already held stays in local memory; a
// weak relation lock tries a fast-path slot; the rest goes to the shared tables, to be granted,
// refused or waited for. A strong relation lock first moves the slot holds there. The local entry
// is made before the shared ones and can remain with nLocks 0 after a failure; a later call reuses
// it, and LockReleaseAll removes it.
LockAcquireResult
LockAcquireExtended(const LockTag *locktag, LOCKMODE lockmode, bool session_lock, bool dont_wait,
					bool report_memory_error)
{
	LOCKMETHODID lockmethodid = locktag->method_id;
	LockMethod	lockMethodTable = checked_method_and_mode(lockmethodid, lockmode);

	if ((locktag->kind == LOCKTAG_OBJECT || locktag->kind == LOCKTAG_RELATION) &&
		lockmode > RowExclusiveLock && !InRecovery && RecoveryInProgress())
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("cannot acquire lock mode %s on database objects while recovery is in progress",
						lockMethodTable->lockModeNames[lockmode]),
				 errhint("Only RowExclusiveLock or less can be acquired on database objects during recovery.")));

	ResourceOwner owner = session_lock ? nullptr : CurrentResourceOwner;
	bool		found;
	uint32		local_hash;
	LOCALLOCK  *locallock = find_locallock(locktag, lockmode, HASH_ACTION_ENTER, &found, &local_hash);

	if (!found)
	{
		if (lockmethodid == USER_LOCKMETHOD)
			user_locks_possible = true;
		locallock->lock = nullptr;
		locallock->proclock = nullptr;
		// Kept in the entry so that releases and the strong-lock counter code need not hash the
		// tag again.
		locallock->hashcode = LockTagHashCode(&locallock->tag.lock);
		locallock->local_hash = local_hash;
		locallock->nLocks = 0;
		locallock->numLockOwners = 0;
		locallock->maxLockOwners = LOCALLOCK_INLINE_OWNERS;
		locallock->fast_path_slot = -1;
		locallock->holdsStrongLockCount = false;
		/* Most locks have one or two owners: the first ones live in the entry itself. */
		locallock->lockOwners = locallock->inline_owners;
	}
	else if (locallock->numLockOwners >= locallock->maxLockOwners)
	{
		// The array grows before the lock is granted, so a failed allocation cannot strand a lock
		// that is already held. The inline array lies inside the hash entry and cannot go to
		// repalloc, so the first growth copies it.
		const int	newsize = locallock->maxLockOwners * 2;
		const Size	newbytes = static_cast<Size>(newsize) * sizeof(LOCALLOCKOWNER);

		if (locallock->lockOwners == locallock->inline_owners)
		{
			auto	   *owners = static_cast<LOCALLOCKOWNER *>(MemoryContextAlloc(TopMemoryContext, newbytes));

			memcpy(owners, locallock->inline_owners, sizeof(locallock->inline_owners));
			locallock->lockOwners = owners;
		}
		else
			locallock->lockOwners = static_cast<LOCALLOCKOWNER *>(repalloc(locallock->lockOwners, newbytes));
		locallock->maxLockOwners = newsize;
	}
	uint32		hashcode = locallock->hashcode;

	// This very mode is held already, so no conflict is possible. Another mode on the same object
	// has a LOCALLOCK of its own and goes on below.
	if (locallock->nLocks > 0)
	{
		GrantLockLocal(locallock, owner);
		return LOCKACQUIRE_ALREADY_HELD;
	}

	bool		log_lock = lockmode >= AccessExclusiveLock &&
		locktag->kind == LOCKTAG_RELATION && !RecoveryInProgress() && XLogStandbyInfoActive();

	if (log_lock)
		LogAccessExclusiveLockPrepare();

	if (eligible_for_fast_path(locktag, lockmode) &&
		FastPathLocalUseCount < FP_LOCK_SLOTS_PER_BACKEND)
	{
		uint32		fasthashcode = strong_partition(hashcode);
		int			slot = -1;

		/* The counter is read under our own fast-path lock, which the strong locker takes next. */
		LWLockAcquire(MyProc->backendLock, LW_EXCLUSIVE);
		if (FastPathStrongRelationLocks->count[fasthashcode].load(std::memory_order_acquire) == 0)
			slot = FastPathGrantRelationLock(locktag->field2, lockmode);
		LWLockRelease(MyProc->backendLock);
		// A hint for the release, -1 when the counter was raised or no slot was free.
		locallock->fast_path_slot = slot;
		if (slot >= 0)
		{
			// Null pointers mark a hold that was granted in a slot. LockRelease, LockHasWaiters
			// and AtPrepare_Locks test for them and look for the shared entry in case the hold has
			// been moved.
			locallock->lock = nullptr;
			locallock->proclock = nullptr;
			GrantLockLocal(locallock, owner);
			return LOCKACQUIRE_OK;
		}
	}

	if (conflicts_with_fast_path(locktag, lockmode))
	{
		// The counter goes up first and the slots are moved second. After that the relation's weak
		// holds are in the shared tables, where the conflict check below counts them.
		BeginStrongLockAcquire(locallock, strong_partition(hashcode));
		if (!FastPathTransferRelationLocks(lockMethodTable, locktag, hashcode))
		{
			AbortStrongLockAcquire();
			if (!report_memory_error)
				return LOCKACQUIRE_NOT_AVAIL;
			report_out_of_shared_memory();
		}
	}

	LWLockId	partitionLock = LockHashPartitionLock(hashcode);

	LWLockAcquire(partitionLock, LW_EXCLUSIVE);

	PROCLOCK   *proclock = SetupLockInTable(lockMethodTable, MyProc, locktag, hashcode, lockmode);

	if (proclock == nullptr)
	{
		// Does nothing when no strong acquisition is pending, so weak locks can pass through here
		// as well.
		AbortStrongLockAcquire();
		LWLockRelease(partitionLock);
		if (!report_memory_error)
			return LOCKACQUIRE_NOT_AVAIL;
		report_out_of_shared_memory();
	}
	locallock->proclock = proclock;
	LOCK	   *lock = proclock->tag.myLock;

	locallock->lock = lock;

	int			status;

	// A request that conflicts with a mode already waited for has to queue, even if the present
	// holders would allow it. Otherwise a stream of AccessShareLock requests could keep an
	// AccessExclusiveLock waiter out indefinitely.
	if (lockMethodTable->conflictTab[lockmode] & lock->waitMask)
		status = STATUS_FOUND;
	else
		status = LockCheckConflicts(lockMethodTable, lockmode, lock, proclock);

	if (status == STATUS_OK)
	{
		GrantLock(lock, proclock, lockmode);
		GrantLockLocal(locallock, owner);
	}
	else
	{
		if (dont_wait)
		{
			// Undoes SetupLockInTable by hand. The LOCK itself can stay: the conflict that led
			// here means another process has a hold or a request on it. The strong count is
			// returned first and its flag cleared, so RemoveLocalLock below does not lower the
			// counter again.
			AbortStrongLockAcquire();
			if (proclock->holdMask == 0)
			{
				SHMQueueDelete(&proclock->lockLink);
				SHMQueueDelete(&proclock->procLink);
				if (!hash_search_with_hash_value(LockMethodProcLockHash, &proclock->tag,
												 proclock_hash_code(&proclock->tag, hashcode),
												 HASH_ACTION_REMOVE, nullptr))
					elog(PANIC, "proclock table corrupted");
			}
			lock->nRequested--;
			lock->requested[lockmode]--;
			LWLockRelease(partitionLock);
			if (locallock->nLocks == 0)
				RemoveLocalLock(locallock);
			return LOCKACQUIRE_NOT_AVAIL;
		}

		MyProc->heldLocks = proclock->holdMask;
		WaitOnLock(locallock, owner);

		// The shared hold mask decides whether the wait really ended with the lock. The local hold
		// is not counted in this function after a wait; GrantAwaitedLock is there for that.
		if (!(proclock->holdMask & LOCKBIT_ON(lockmode)))
		{
			AbortStrongLockAcquire();
			LWLockRelease(partitionLock);
			elog(ERROR, "LockAcquire failed");
		}
	}

	FinishStrongLockAcquire();
	LWLockRelease(partitionLock);

	if (log_lock)
		LogAccessExclusiveLock(locktag->field1, locktag->field2);
	return LOCKACQUIRE_OK;
}

// Takes back the count of a strong acquisition that did not finish. It clears StrongLockInProgress
// together with the flag, so a second call finds nothing pending and returns.
void
AbortStrongLockAcquire(void)
{
	LOCALLOCK  *locallock = StrongLockInProgress;

	if (locallock == nullptr)
		return;

	uint32		fasthashcode = strong_partition(locallock->hashcode);

	Assert(locallock->holdsStrongLockCount);
	SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
	Assert(FastPathStrongRelationLocks->count[fasthashcode] > 0);
	FastPathStrongRelationLocks->count[fasthashcode]--;
	locallock->holdsStrongLockCount = false;
	StrongLockInProgress = nullptr;
	SpinLockRelease(&FastPathStrongRelationLocks->mutex);
}

int
LockCheckConflicts(LockMethod lockMethodTable, LOCKMODE lockmode, LOCK *lock, PROCLOCK *proclock)
{
	int			numLockModes = lockMethodTable->numLockModes;
	LOCKMASK	otherLocks = 0;

	// grantMask covers the holds of all processes, our own included, so no conflict here means
	// there is none and the counting below can be skipped.
	if (!(lockMethodTable->conflictTab[lockmode] & lock->grantMask))
		return STATUS_OK;

	/* The caller's own holds never conflict with its request: count only the others'. */
	LOCKMASK	myLocks = proclock->holdMask;

	for (int i = 1; i <= numLockModes; i++)
	{
		// A PROCLOCK counts a mode once, so our share is 0 or 1. Say we hold ShareLock and ask for
		// ExclusiveLock: a granted count of 1 is ours alone and no obstacle, while 2 means another
		// process has ShareLock too and the request conflicts.
		int			myHolding = (myLocks & LOCKBIT_ON(i)) ? 1 : 0;

		if (lock->granted[i] > myHolding)
			otherLocks |= LOCKBIT_ON(i);
	}
	if (!(lockMethodTable->conflictTab[lockmode] & otherLocks))
		return STATUS_OK;
	return STATUS_FOUND;
}

// Needs the partition lock, and a request already counted by SetupLockInTable. It changes the
// shared entries alone; the process's own count is kept by GrantLockLocal.
void
GrantLock(LOCK *lock, PROCLOCK *proclock, LOCKMODE lockmode)
{
	lock->nGranted++;
	lock->granted[lockmode]++;
	lock->grantMask |= LOCKBIT_ON(lockmode);
	// Equal counts mean that nobody waits for this mode any more. With 3 requested and granted
	// rising from 1 to 2, one waiter is left and the bit stays.
	if (lock->granted[lockmode] == lock->requested[lockmode])
		lock->waitMask &= LOCKBIT_OFF(lockmode);
	proclock->holdMask |= LOCKBIT_ON(lockmode);
	Assert(lock->nGranted <= lock->nRequested);
}

void
GrantAwaitedLock(void)
{
	GrantLockLocal(awaitedLock, awaitedOwner);
}

// Takes a process out of the queue when its wait ends without the lock, and withdraws the request
// it had counted. Needs the partition lock, with hash_code the hash of the awaited lock's tag. The
// wait fields are copied at the start because they are cleared before the last step.
void
RemoveFromWaitQueue(VQPROC *proc, uint32 hash_code)
{
	LOCK	   *waitLock = proc->waitLock;
	PROCLOCK   *proclock = proc->waitProcLock;
	LOCKMODE	lockmode = proc->waitLockMode;
	LOCKMETHODID lockmethodid = LOCK_LOCKMETHOD(*waitLock);

	Assert(proc->waitStatus == STATUS_WAITING);
	Assert(proc->links.next != nullptr);
	Assert(waitLock->waitProcs.size > 0);

	SHMQueueDelete(&proc->links);
	waitLock->waitProcs.size--;

	Assert(waitLock->nRequested > 0 && waitLock->nRequested > proc->waitLock->nGranted);
	waitLock->nRequested--;
	waitLock->requested[lockmode]--;
	if (waitLock->granted[lockmode] == waitLock->requested[lockmode])
		waitLock->waitMask &= LOCKBIT_OFF(lockmode);

	proc->waitLock = nullptr;
	proc->waitProcLock = nullptr;
	proc->waitStatus = STATUS_ERROR;

	// True although no hold was released: with this request gone, processes queued behind it may
	// now be grantable.
	CleanUpLock(waitLock, proclock, LockMethods[lockmethodid], hash_code, true);
}

// Undoes one acquisition. The local counts go down first, and the shared hold or the slot is given
// up when the last hold of the mode is gone. A lock that is not held, or is held by a different
// owner, gives a warning and false, so session_lock must match the acquisition.
bool
LockRelease(const LockTag *locktag, LOCKMODE lockmode, bool session_lock)
{
	LOCKMETHODID lockmethodid = locktag->method_id;
	LockMethod	lockMethodTable = checked_method_and_mode(lockmethodid, lockmode);
	LOCALLOCK  *locallock = find_locallock(locktag, lockmode, HASH_ACTION_FIND, nullptr);

	if (locallock == nullptr || locallock->nLocks <= 0)
	{
		warn_not_owned(lockMethodTable, lockmode);
		return false;
	}

	ResourceOwner owner = session_lock ? nullptr : CurrentResourceOwner;
	int			i = find_owner_entry(locallock, owner);

	if (i < 0)
	{
		warn_not_owned(lockMethodTable, lockmode);
		return false;
	}
	LOCALLOCKOWNER *lockOwners = locallock->lockOwners;

	// At 0 the owner's entry is overwritten by the last one and the owner forgets the lock. With A
	// at 1 and B at 2, a release for A leaves B alone and nLocks at 2.
	if (--lockOwners[i].nLocks == 0)
	{
		locallock->numLockOwners--;
		if (i < locallock->numLockOwners)
			lockOwners[i] = lockOwners[locallock->numLockOwners];
		if (owner != nullptr)
			ResourceOwnerForgetLock(owner, locallock);
	}

	locallock->nLocks--;
	if (locallock->nLocks > 0)
		return true;

	// The use count can be too high but not too low, so 0 proves that no hold is in a slot and
	// spares taking backendLock.
	if (eligible_for_fast_path(locktag, lockmode) && FastPathLocalUseCount > 0)
	{
		bool		released;

		LWLockAcquire(MyProc->backendLock, LW_EXCLUSIVE);
		released = FastPathUnGrantRelationLock(locktag->field2, lockmode, locallock->fast_path_slot);
		LWLockRelease(MyProc->backendLock);
		if (released)
		{
			RemoveLocalLock(locallock);
			return true;
		}
	}

	LWLockId	partitionLock = LockHashPartitionLock(locallock->hashcode);

	LWLockAcquire(partitionLock, LW_EXCLUSIVE);

	LOCK	   *lock = locallock->lock;

	if (lock == nullptr)
	{
		/* A fast-path hold that a strong locker moved into the shared tables. */
		locallock->proclock = refind_proclock(locktag, locallock->hashcode, MyProc, ERROR);
		lock = locallock->lock = locallock->proclock->tag.myLock;
	}
	PROCLOCK   *proclock = locallock->proclock;

	if (!(proclock->holdMask & LOCKBIT_ON(lockmode)))
	{
		LWLockRelease(partitionLock);
		warn_not_owned(lockMethodTable, lockmode);
		RemoveLocalLock(locallock);
		return false;
	}

	bool		wake_up_needed = UnGrantLock(lock, lockmode, proclock, lockMethodTable);

	CleanUpLock(lock, proclock, lockMethodTable, locallock->hashcode, wake_up_needed);
	LWLockRelease(partitionLock);
	// Comes last because the calls above still read the entry, and so that a strong-lock count is
	// returned after the lock has left the shared tables.
	RemoveLocalLock(locallock);
	return true;
}

// Tells whether somebody waits for a mode that conflicts with one this process holds. Shared mode
// is enough for the partition lock, since nothing in the shared tables is changed.
bool
LockHasWaiters(const LockTag *locktag, LOCKMODE lockmode, bool session_lock)
{
	LOCKMETHODID lockmethodid = locktag->method_id;
	LockMethod	lockMethodTable = checked_method_and_mode(lockmethodid, lockmode);
	LOCALLOCK  *locallock = find_locallock(locktag, lockmode, HASH_ACTION_FIND, nullptr);

	(void) session_lock;
	if (locallock == nullptr || locallock->nLocks <= 0)
	{
		warn_not_owned(lockMethodTable, lockmode);
		return false;
	}

	LWLockId	partitionLock = LockHashPartitionLock(locallock->hashcode);

	LWLockAcquire(partitionLock, LW_SHARED);

	PROCLOCK   *proclock = locallock->proclock;
	LOCK	   *lock = locallock->lock;

	if (lock == nullptr)
	{
		/*
		 * A fast-path hold.  Whoever waits for a conflicting mode moved it
		 * into the tables first; still in the slot, it has no such waiter.
		 */
		lock = static_cast<LOCK *>(hash_search_with_hash_value(
			LockMethodLockHash, locktag, locallock->hashcode, HASH_ACTION_FIND, nullptr));
		proclock = lock != nullptr ? find_proclock(lock, MyProc, locallock->hashcode) : nullptr;
		// The LOCK can exist through other processes' requests while our hold is still in its
		// slot; our PROCLOCK is then missing or lacks the mode. That is a valid hold without a
		// waiter, so there is no warning.
		if (proclock == nullptr || !(proclock->holdMask & LOCKBIT_ON(lockmode)))
		{
			LWLockRelease(partitionLock);
			return false;
		}
		locallock->lock = lock;
		locallock->proclock = proclock;
	}
	if (!(proclock->holdMask & LOCKBIT_ON(lockmode)))
	{
		LWLockRelease(partitionLock);
		warn_not_owned(lockMethodTable, lockmode);
		RemoveLocalLock(locallock);
		return false;
	}

	bool		hasWaiters = (lockMethodTable->conflictTab[lockmode] & lock->waitMask) != 0;

	LWLockRelease(partitionLock);
	return hasWaiters;
}

// Works in two passes. The first goes through the local table, gives up fast-path holds at once
// and marks the others in releaseMask. The second goes through this process's PROCLOCKs by
// partition and releases the marked modes, so one partition lock covers many releases. With
// all_locks false, session-level holds stay.
void
LockReleaseAll(LOCKMETHODID lockmethodid, bool all_locks)
{
	LockMethod	lockMethodTable = checked_method(lockmethodid);
	int			numLockModes = lockMethodTable->numLockModes;
	bool		have_fast_path_lwlock = false;
	bool		fast_path_cleared = false;

	if (LockMethodLocalHash == nullptr || MyProc == nullptr)
		return;
	if (lockmethodid == USER_LOCKMETHOD && !user_locks_possible)
		return;

	// VirtualXactLockTableInsert makes no LOCALLOCK, so the scan below would not find that lock.
	if (lockmethodid == DEFAULT_LOCKMETHOD)
		VirtualXactLockTableCleanup();

	bool		kept_some = false;

	DynaHashScan status;
	LOCALLOCK  *locallock;

	hash_seq_init(&status, LockMethodLocalHash);
	while ((locallock = static_cast<LOCALLOCK *>(hash_seq_search(&status))) != nullptr)
	{
		// Left behind by an acquisition that failed. The test stands before the method check, so
		// such entries of the other method are dropped too.
		if (locallock->nLocks == 0)
		{
			RemoveLocalLock(locallock);
			continue;
		}
		if (LOCALLOCK_LOCKMETHOD(*locallock) != lockmethodid)
			continue;

		if (!all_locks)
		{
			LOCALLOCKOWNER *lockOwners = locallock->lockOwners;

			/* The session entry, if any, moves to the front; the owners forget the rest. */
			for (int i = locallock->numLockOwners - 1; i >= 0; i--)
			{
				if (lockOwners[i].owner == nullptr)
					lockOwners[0] = lockOwners[i];
				else
					ResourceOwnerForgetLock(lockOwners[i].owner, locallock);
			}
			if (locallock->numLockOwners > 0 && lockOwners[0].owner == nullptr &&
				lockOwners[0].nLocks > 0)
			{
				// The session's holds remain: of 5 holds with 2 by the session, nLocks becomes 2.
				// The mode is not marked in releaseMask, so the second pass leaves it alone.
				locallock->nLocks = lockOwners[0].nLocks;
				locallock->numLockOwners = 1;
				kept_some = true;
				continue;
			}
			locallock->numLockOwners = 0;
		}

		if (locallock->proclock == nullptr || locallock->lock == nullptr)
		{
			LOCKMODE	lockmode = locallock->tag.mode;

			if (!eligible_for_fast_path(&locallock->tag.lock, lockmode))
				elog(PANIC, "locallock table corrupted");
			// Taken at the first fast-path hold and kept for the ones that follow, to avoid taking
			// and releasing it for each of them.
			if (!have_fast_path_lwlock)
			{
				LWLockAcquire(MyProc->backendLock, LW_EXCLUSIVE);
				have_fast_path_lwlock = true;
			}
			/* The slots in use are counted once, after the last one is cleared. */
			fast_path_cleared = true;
			if (fast_path_clear(locallock->tag.lock.field2, lockmode, locallock->fast_path_slot))
			{
				RemoveLocalLock(locallock);
				continue;
			}
			/* Moved into the shared tables by a strong locker meanwhile. */
			LWLockRelease(MyProc->backendLock);
			have_fast_path_lwlock = false;
			// The false is right because a weak lock raised no strong-lock counter.
			LockRefindAndRelease(lockMethodTable, MyProc, &locallock->tag.lock, lockmode, false);
			RemoveLocalLock(locallock);
			continue;
		}

		// Different modes on one object have separate local entries but share a PROCLOCK, so their
		// bits collect in one mask.
		if (locallock->nLocks > 0)
			locallock->proclock->releaseMask |= LOCKBIT_ON(locallock->tag.mode);
		RemoveLocalLock(locallock);
	}
	if (fast_path_cleared)
	{
		if (!have_fast_path_lwlock)
		{
			LWLockAcquire(MyProc->backendLock, LW_EXCLUSIVE);
			have_fast_path_lwlock = true;
		}
		fast_path_recount();
	}
	if (have_fast_path_lwlock)
		LWLockRelease(MyProc->backendLock);

	for_each_own_proclock([&](PROCLOCK *proclock, int) {
		LOCK	   *lock = proclock->tag.myLock;

		if (LOCK_LOCKMETHOD(*lock) != lockmethodid)
			return;
		if (all_locks)
			proclock->releaseMask = proclock->holdMask;
		/* An empty release mask on a held lock: a session lock kept above. */
		if (proclock->releaseMask == 0 && proclock->holdMask != 0)
			return;

		bool		wake_up_needed = false;

		// The wake-up flag is collected over the modes, so waiters are examined once, after the
		// last mode is gone.
		for (int i = 1; i <= numLockModes; i++)
			if (proclock->releaseMask & LOCKBIT_ON(i))
				wake_up_needed |= UnGrantLock(lock, i, proclock, lockMethodTable);
		proclock->releaseMask = 0;
		// The LOCALLOCK that kept this hash has been removed by now, so it is computed again from
		// the tag.
		CleanUpLock(lock, proclock, lockMethodTable, LockTagHashCode(&lock->tag), wake_up_needed);
	});
	if (lockmethodid == USER_LOCKMETHOD)
		user_locks_possible = kept_some;
}

// Gives up the session-level holds of one method, whatever their count; holds charged to a
// resource owner stay.
void
LockReleaseSession(LOCKMETHODID lockmethodid)
{
	(void) checked_method(lockmethodid);
	for_each_locallock(nullptr, 0, [&](LOCALLOCK *locallock) {
		if (LOCALLOCK_LOCKMETHOD(*locallock) == lockmethodid)
			ReleaseLockIfHeld(locallock, true);
	});
}

// With locallocks null the whole local table is searched, and entries in which
// CurrentResourceOwner has no share are passed over.
void
LockReleaseCurrentOwner(LOCALLOCK **locallocks, int nlocks)
{
	for_each_locallock(locallocks, nlocks,
					   [](LOCALLOCK *locallock) { ReleaseLockIfHeld(locallock, false); });
}

// Nothing is released: the current owner's holds are charged to its parent, which must exist if
// there are holds to pass on.
void
LockReassignCurrentOwner(LOCALLOCK **locallocks, int nlocks)
{
	ResourceOwner parent = ResourceOwnerGetParent(CurrentResourceOwner);

	for_each_locallock(locallocks, nlocks,
					   [&](LOCALLOCK *locallock) { LockReassignOwner(locallock, parent); });
}

// Lists the virtual transactions that hold a mode conflicting with lockmode, ended by an entry
// with InvalidBackendId. This process is left out, and so are processes that merely wait. In hot
// standby the next call overwrites the same array, so the caller must be done with the result by
// then.
VirtualTransactionId *
GetLockConflicts(const LockTag *locktag, LOCKMODE lockmode)
{
	static VirtualTransactionId *vxids = nullptr;
	LOCKMETHODID lockmethodid = locktag->method_id;
	LockMethod	lockMethodTable = checked_method_and_mode(lockmethodid, lockmode);
	LOCKMASK	conflictMask = lockMethodTable->conflictTab[lockmode];
	int			count = 0;
	Size		bytes = sizeof(VirtualTransactionId) * (MaxBackends + 1);

	/* In a hot standby this runs often (conflict resolution): keep one array. */
	if (InHotStandby())
	{
		if (vxids == nullptr)
			vxids = static_cast<VirtualTransactionId *>(MemoryContextAlloc(TopMemoryContext, bytes));
		memset(static_cast<void *>(vxids), 0, bytes);
	}
	else
		vxids = static_cast<VirtualTransactionId *>(palloc0(bytes));
	VirtualTransactionId *result = vxids;
	uint32		hashcode = LockTagHashCode(locktag);

	if (conflicts_with_fast_path(locktag, lockmode))
	{
		Oid			relid = locktag->field2;

		for (uint32 i = 0; i < ProcGlobal->allProcCount; i++)
		{
			VQPROC	   *proc = &ProcGlobal->allProcs[i];

			if (proc == MyProc || proc->backendLock == 0)
				continue;
			LWLockAcquire(proc->backendLock, LW_SHARED);
			if (proc->databaseId != locktag->field1)
			{
				LWLockRelease(proc->backendLock);
				continue;
			}
			for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
			{
				uint32		lockmask = fp_get_bits(proc, f);

				if (proc->fpRelId[f] != relid || lockmask == 0)
					continue;
				// Modes 1 and 3 in a slot read as 5 and become 10, which is bits 1 and 3.
				lockmask <<= 1;		/* slot bits to a mode mask */
				if ((lockmask & conflictMask) == 0)
					break;
				VirtualTransactionId vxid = {proc->backendId, proc->lxid};

				if (VirtualTransactionIdIsValid(vxid))
					result[count++] = vxid;
				break;
			}
			LWLockRelease(proc->backendLock);
		}
	}
	// A hold can move from a slot into the tables between the two scans and then be seen by both.
	// Comparing with the first fast_count entries is enough, since a process has one PROCLOCK per
	// lock and the second scan meets it once.
	int			fast_count = count;
	LWLockId	partitionLock = LockHashPartitionLock(hashcode);

	LWLockAcquire(partitionLock, LW_SHARED);

	LOCK	   *lock = static_cast<LOCK *>(hash_search_with_hash_value(
		LockMethodLockHash, locktag, hashcode, HASH_ACTION_FIND, nullptr));

	if (lock != nullptr)
	{
		SHMQueue   *procLocks = &lock->procLocks;

		for (PROCLOCK *proclock = static_cast<PROCLOCK *>(
				 SHMQueueNext(procLocks, procLocks, offsetof(PROCLOCK, lockLink)));
			 proclock != nullptr;
			 proclock = static_cast<PROCLOCK *>(
				 SHMQueueNext(procLocks, &proclock->lockLink, offsetof(PROCLOCK, lockLink))))
		{
			VQPROC	   *proc = proclock->tag.myProc;

			if (!(conflictMask & proclock->holdMask) || proc == MyProc)
				continue;
			VirtualTransactionId vxid = {proc->backendId, proc->lxid};

			if (!VirtualTransactionIdIsValid(vxid))
				continue;
			bool		seen = false;

			for (int i = 0; i < fast_count && !seen; i++)
				seen = VirtualTransactionIdEquals(vxid, result[i]);
			if (!seen)
				result[count++] = vxid;
		}
	}
	LWLockRelease(partitionLock);

	if (count > MaxBackends)
		elog(PANIC, "too many conflicting locks found");
	result[count].backendId = InvalidBackendId;
	result[count].localTransactionId = 0;
	return result;
}

// Takes the slots first, one process at a time, and then the shared tables with all partitions
// locked. The second part is consistent in itself but not with the first: a hold moved from a slot
// in between appears twice.
LockData *
GetLockStatusData(void)
{
	LockData   *data = static_cast<LockData *>(palloc(sizeof(LockData)));
	int			els = MaxBackends;
	int			el = 0;

	data->locks = static_cast<LockHolderInfo *>(palloc(sizeof(LockHolderInfo) * els));

	// Growing can move the array, so a pointer to an entry has to be taken after this call.
	auto		room = [&](int needed) {
		if (needed > els)
		{
			els = Max(needed, els + MaxBackends);
			data->locks = static_cast<LockHolderInfo *>(
				repalloc(data->locks, sizeof(LockHolderInfo) * els));
		}
	};

	for (uint32 i = 0; i < ProcGlobal->allProcCount; i++)
	{
		VQPROC	   *proc = &ProcGlobal->allProcs[i];

		if (proc->backendLock == 0)
			continue;
		LWLockAcquire(proc->backendLock, LW_SHARED);
		for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
		{
			uint32		lockbits = fp_get_bits(proc, f);

			if (lockbits == 0)
				continue;
			room(el + 1);
			LockHolderInfo *instance = &data->locks[el++];

			SET_LOCKTAG_RELATION(instance->locktag, proc->databaseId, proc->fpRelId[f]);
			instance->holdMask = static_cast<LOCKMASK>(lockbits << 1);
			instance->waitLockMode = NoLock;
			instance->backend = proc->backendId;
			instance->lxid = proc->lxid;
			instance->pid = proc->pid.load(std::memory_order_relaxed);
			instance->fastpath = true;
		}
		if (proc->fpVXIDLock)
		{
			room(el + 1);
			LockHolderInfo *instance = &data->locks[el++];
			VirtualTransactionId vxid = {proc->backendId, proc->fpLocalTransactionId};

			SET_LOCKTAG_VIRTUALTRANSACTION(instance->locktag, vxid);
			instance->holdMask = LOCKBIT_ON(ExclusiveLock);
			instance->waitLockMode = NoLock;
			instance->backend = proc->backendId;
			instance->lxid = proc->lxid;
			instance->pid = proc->pid.load(std::memory_order_relaxed);
			instance->fastpath = true;
		}
		LWLockRelease(proc->backendLock);
	}

	acquire_all_partitions(LW_SHARED);
	// With all partitions locked the number of PROCLOCKs cannot change, so this one call makes
	// room for the whole scan.
	room(el + hash_get_num_entries(LockMethodProcLockHash));

	DynaHashScan seqstat;
	PROCLOCK   *proclock;

	hash_seq_init(&seqstat, LockMethodProcLockHash);
	while ((proclock = static_cast<PROCLOCK *>(hash_seq_search(&seqstat))) != nullptr)
	{
		VQPROC	   *proc = proclock->tag.myProc;
		LOCK	   *lock = proclock->tag.myLock;
		LockHolderInfo *instance = &data->locks[el++];

		instance->locktag = lock->tag;
		instance->holdMask = proclock->holdMask;
		// A waiting process has a PROCLOCK for the awaited lock even if it holds nothing there, so
		// holdMask can be 0 in an entry that shows a wait.
		instance->waitLockMode = proc->waitLock == lock ? proc->waitLockMode : NoLock;
		instance->backend = proc->backendId;
		instance->lxid = proc->lxid;
		instance->pid = proc->pid.load(std::memory_order_relaxed);
		instance->fastpath = false;
	}
	release_all_partitions();
	data->nelements = el;
	return data;
}

// Lists AccessExclusiveLock holds on relations. Slots need no search, because that mode does not
// go there. The array has room for all PROCLOCKs, so it cannot overflow, and holders without an
// xid are skipped.
xl_standby_lock *
GetRunningTransactionLocks(int *nlocks)
{
	acquire_all_partitions(LW_SHARED);

	int			els = hash_get_num_entries(LockMethodProcLockHash);
	xl_standby_lock *accessExclusiveLocks = static_cast<xl_standby_lock *>(
		palloc(sizeof(xl_standby_lock) * Max(els, 1)));
	int			index = 0;
	DynaHashScan seqstat;
	PROCLOCK   *proclock;

	hash_seq_init(&seqstat, LockMethodProcLockHash);
	while ((proclock = static_cast<PROCLOCK *>(hash_seq_search(&seqstat))) != nullptr)
	{
		LOCK	   *lock = proclock->tag.myLock;

		if (!(proclock->holdMask & LOCKBIT_ON(AccessExclusiveLock)) ||
			lock->tag.kind != LOCKTAG_RELATION)
			continue;
		TransactionId xid = ProcGlobal->allVqXact[proclock->tag.myProc->procIndex].xid;

		if (xid == 0)
			continue;
		accessExclusiveLocks[index].xid = xid;
		accessExclusiveLocks[index].dbOid = lock->tag.field1;
		accessExclusiveLocks[index].relOid = lock->tag.field2;
		index++;
	}
	release_all_partitions();
	*nlocks = index;
	return accessExclusiveLocks;
}

// Writes to the process's own record, without a shared entry or a LOCALLOCK. The shared entry is
// made by the first process that has to wait, in VirtualXactLock.
void
VirtualXactLockTableInsert(VirtualTransactionId vxid)
{
	Assert(VirtualTransactionIdIsValid(vxid));
	LWLockAcquire(MyProc->backendLock, LW_EXCLUSIVE);
	MyProc->fpVXIDLock = true;
	MyProc->fpLocalTransactionId = vxid.localTransactionId;
	LWLockRelease(MyProc->backendLock);
}

void
VirtualXactLockTableCleanup(void)
{
	LWLockAcquire(MyProc->backendLock, LW_EXCLUSIVE);

	// Both fields are copied and cleared under the lock, so a process that comes to
	// VirtualXactLock later finds no match and does not wait. A second call finds local id 0 and
	// has nothing to release.
	bool		fastpath = MyProc->fpVXIDLock;
	LocalTransactionId lxid = MyProc->fpLocalTransactionId;

	MyProc->fpVXIDLock = false;
	MyProc->fpLocalTransactionId = 0;
	LWLockRelease(MyProc->backendLock);

	/* Another process moved the lock into the shared tables to wait for it. */
	if (!fastpath && lxid != 0)
	{
		VirtualTransactionId vxid = {MyBackendId, lxid};
		LockTag		locktag;

		SET_LOCKTAG_VIRTUALTRANSACTION(locktag, vxid);
		LockRefindAndRelease(LockMethods[DEFAULT_LOCKMETHOD], MyProc, &locktag, ExclusiveLock,
							 false);
	}
}

// Waits for a virtual transaction to end, or with wait false just tells whether it has (true) or
// still runs (false). The record may serve a new transaction by now, so the backend id and the
// local id are both compared under backendLock; a difference means the one asked about is over.
bool
VirtualXactLock(VirtualTransactionId vxid, bool wait)
{
	LockTag		tag;

	Assert(VirtualTransactionIdIsValid(vxid));
	SET_LOCKTAG_VIRTUALTRANSACTION(tag, vxid);

	VQPROC	   *proc = BackendIdGetProc(vxid.backendId);

	if (proc == nullptr)
		return true;

	LWLockAcquire(proc->backendLock, LW_EXCLUSIVE);
	if (proc->backendId != vxid.backendId || proc->fpLocalTransactionId != vxid.localTransactionId)
	{
		LWLockRelease(proc->backendLock);
		return true;
	}
	if (!wait)
	{
		LWLockRelease(proc->backendLock);
		return false;
	}
	// Enters the lock in the shared tables in its owner's name, so that the ShareLock request has
	// something to wait for. A second waiter finds the flag false already and skips this. With
	// backendLock held, the owner's cleanup runs either before the comparison above or after the
	// move.
	if (proc->fpVXIDLock)
	{
		(void) grant_in_table_or_fail(LockMethods[DEFAULT_LOCKMETHOD], proc, &tag,
									  LockTagHashCode(&tag), ExclusiveLock, proc->backendLock);
		proc->fpVXIDLock = false;
	}
	// Must be released before the wait, because the owner needs it in VirtualXactLockTableCleanup
	// to give up the lock being waited for.
	LWLockRelease(proc->backendLock);

	(void) LockAcquire(&tag, ShareLock, false, false);
	LockRelease(&tag, ShareLock, false);
	return true;
}

// Writes one two-phase record for each transaction-level lock while the locks still belong to this
// process. Session-level locks are skipped and stay with the session. A lock held both ways is
// refused, because its one PROCLOCK cannot belong to the session and the prepared transaction at
// once.
void
AtPrepare_Locks(void)
{
	DynaHashScan status;
	LOCALLOCK  *locallock;

	hash_seq_init(&status, LockMethodLocalHash);
	while ((locallock = static_cast<LOCALLOCK *>(hash_seq_search(&status))) != nullptr)
	{
		if (locallock->nLocks <= 0 || locallock->tag.lock.kind == LOCKTAG_VIRTUALTRANSACTION)
			continue;

		int			kinds = session_kinds(locallock);

		if (kinds == 1)
			continue;
		if (kinds == 2)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("cannot PREPARE while holding both session-level and transaction-level locks on the same object")));

		// Moving the hold out of its slot can run out of shared memory. Here that is an ordinary
		// error; in PostPrepare_Locks it would be too late.
		if (locallock->proclock == nullptr)
		{
			locallock->proclock = FastPathGetRelationLockEntry(locallock);
			locallock->lock = locallock->proclock->tag.myLock;
		}
		/* The strong count now belongs to the prepared transaction. */
		locallock->holdsStrongLockCount = false;

		TwoPhaseLockRecord record;

		memcpy(&record.locktag, &locallock->tag.lock, sizeof(LockTag));
		record.lockmode = locallock->tag.mode;
		RegisterTwoPhaseRecord(TWOPHASE_RM_LOCK_ID, 0, &record, sizeof(TwoPhaseLockRecord));
	}
}

// Runs after AtPrepare_Locks and sorts the locks by the same session_kinds test. Like
// LockReleaseAll it marks modes through the local table and then walks the PROCLOCKs, but it
// changes their holder to the dummy record instead of releasing them, so nobody is woken.
void
PostPrepare_Locks(TransactionId xid)
{
	VQPROC	   *newproc = TwoPhaseGetDummyProc(xid);
	DynaHashScan status;
	LOCALLOCK  *locallock;

	// An error inside a critical section becomes a PANIC. A transfer that stopped halfway would
	// leave the locks divided between two holders.
	START_CRIT_SECTION();

	hash_seq_init(&status, LockMethodLocalHash);
	while ((locallock = static_cast<LOCALLOCK *>(hash_seq_search(&status))) != nullptr)
	{
		if (locallock->proclock == nullptr || locallock->lock == nullptr)
		{
			/* Only the virtual-transaction lock can still be a fast-path hold. */
			Assert(locallock->tag.lock.kind == LOCKTAG_VIRTUALTRANSACTION);
			continue;
		}
		if (locallock->tag.lock.kind == LOCKTAG_VIRTUALTRANSACTION)
			continue;

		int			kinds = session_kinds(locallock);

		if (kinds == 1)
			continue;
		if (kinds == 2)
			ereport(PANIC,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("cannot PREPARE while holding both session-level and transaction-level locks on the same object")));
		if (locallock->nLocks > 0)
			locallock->proclock->releaseMask |= LOCKBIT_ON(locallock->tag.mode);
		RemoveLocalLock(locallock);
	}

	for_each_own_proclock([&](PROCLOCK *proclock, int partition) {
		LOCK	   *lock = proclock->tag.myLock;

		if (lock->tag.kind == LOCKTAG_VIRTUALTRANSACTION || proclock->releaseMask == 0)
			return;
		// A PROCLOCK changes hands as a whole. A mode held but not marked would go along with the
		// others, so a difference stops here.
		if (proclock->releaseMask != proclock->holdMask)
			elog(PANIC, "we seem to have dropped a bit somewhere");

		SHMQueueDelete(&proclock->procLink);

		PROCLOCKTAG proclocktag;

		proclocktag.myLock = lock;
		proclocktag.myProc = newproc;
		// The key contains the holder, so the entry has to be rehashed. Its partition stays the
		// same, so the one partition lock held is enough. lockLink is left alone, because the
		// entry remains on the same LOCK's list.
		if (!hash_update_hash_key(LockMethodProcLockHash, proclock, &proclocktag))
			elog(PANIC, "duplicate entry found while reassigning a prepared transaction's locks");
		SHMQueueInsertBefore(&newproc->myProcLocks[partition], &proclock->procLink);
		proclock->releaseMask = 0;
	});

	END_CRIT_SECTION();
}

// Gives a prepared transaction's lock back to its dummy record, without a conflict check. No
// LOCALLOCK is made, so the strong count raised below has to be returned by
// lock_twophase_postcommit.
void
lock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	TwoPhaseLockRecord *rec = static_cast<TwoPhaseLockRecord *>(recdata);
	VQPROC	   *proc = TwoPhaseGetDummyProc(xid);
	const LockTag *locktag = &rec->locktag;
	LOCKMODE	lockmode = rec->lockmode;

	(void) info;
	Assert(len == sizeof(TwoPhaseLockRecord));
	LockMethod	lockMethodTable = checked_method(locktag->method_id);
	uint32		hashcode = LockTagHashCode(locktag);
	LWLockId	partitionLock = LockHashPartitionLock(hashcode);

	LWLockAcquire(partitionLock, LW_EXCLUSIVE);

	PROCLOCK   *proclock = SetupLockInTable(lockMethodTable, proc, locktag, hashcode, lockmode);

	if (proclock == nullptr)
	{
		LWLockRelease(partitionLock);
		report_out_of_shared_memory();
	}
	GrantLock(proclock->tag.myLock, proclock, lockmode);

	if (conflicts_with_fast_path(locktag, lockmode))
	{
		uint32		fasthashcode = strong_partition(hashcode);

		SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
		FastPathStrongRelationLocks->count[fasthashcode]++;
		SpinLockRelease(&FastPathStrongRelationLocks->mutex);
	}
	LWLockRelease(partitionLock);
}

void
lock_twophase_standby_recover(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	TwoPhaseLockRecord *rec = static_cast<TwoPhaseLockRecord *>(recdata);

	(void) info;
	Assert(len == sizeof(TwoPhaseLockRecord));
	(void) checked_method(rec->locktag.method_id);
	// Other modes and other kinds of object are ignored here.
	if (rec->lockmode == AccessExclusiveLock && rec->locktag.kind == LOCKTAG_RELATION)
		StandbyAcquireAccessExclusiveLock(xid, rec->locktag.field1, rec->locktag.field2);
}

void
lock_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	TwoPhaseLockRecord *rec = static_cast<TwoPhaseLockRecord *>(recdata);

	(void) info;
	Assert(len == sizeof(TwoPhaseLockRecord));
	// The true returns the strong-lock count along with the lock, since no LOCALLOCK keeps it for
	// a prepared transaction.
	LockRefindAndRelease(checked_method(rec->locktag.method_id), TwoPhaseGetDummyProc(xid),
						 &rec->locktag, rec->lockmode, true);
}

void
lock_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	// The locks are given up in the same way whether the transaction commits or aborts.
	lock_twophase_postcommit(xid, info, recdata, len);
}
