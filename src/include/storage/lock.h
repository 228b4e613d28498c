/*
 * lock.h
 *	  The heavyweight lock manager: locks on database objects in eight
 *	  modes, queued, deadlock-detected, held per transaction or per session.
 *
 * Shared state is two partitioned hash tables: one LOCK per locked object
 * and one PROCLOCK per (object, holding process).  Each process also keeps
 * a private table of LOCALLOCKs, one per (object, mode) it holds, counting
 * its holds and the resource owners they are charged to, so that taking a
 * lock again touches no shared memory.  Weak relation locks usually live
 * only in slots of the taker's own process record (the fast path).
 */
#ifndef VQ_STORAGE_LOCK_H
#define VQ_STORAGE_LOCK_H

#include "c.h"

#include "storage/backendid.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"

struct VQPROC;
struct ResourceOwnerData;
typedef ResourceOwnerData *ResourceOwner;
typedef int32 LOCKMASK;
typedef int32 LOCKMODE;
typedef LOCKMODE LockMode;

/* Slots of the per-mode counts (indexed by mode; 0 is unused). */
#define MAX_LOCKMODES 10

#define LOCKBIT_ON(lockmode) (1 << (lockmode))
#define LOCKBIT_OFF(lockmode) (~(1 << (lockmode)))

/* The eight modes. */
#define NoLock 0
#define AccessShareLock 1
#define RowShareLock 2
#define RowExclusiveLock 3
#define ShareUpdateExclusiveLock 4
#define ShareLock 5
#define ShareRowExclusiveLock 6
#define ExclusiveLock 7
#define AccessExclusiveLock 8

/* Lock methods: the default one and the user (advisory) one. */
typedef uint16 LOCKMETHODID;
#define DEFAULT_LOCKMETHOD 1
#define USER_LOCKMETHOD 2

/* What a lock protects; the fields of the tag mean what the kind says. */
enum LockTargetKind : uint8
{
	LOCKTAG_RELATION = 0,
	LOCKTAG_RELATION_EXTEND = 1,
	LOCKTAG_PAGE = 2,
	LOCKTAG_TUPLE = 3,
	LOCKTAG_TRANSACTION = 4,
	LOCKTAG_VIRTUALTRANSACTION = 5,
	LOCKTAG_OBJECT = 6,
	LOCKTAG_USERLOCK = 7,
	LOCKTAG_ADVISORY = 8,
};
#define LOCKTAG_LAST_TYPE LOCKTAG_ADVISORY

/* Display names of the kinds, indexed by kind. */
extern const char *const LockTagTypeNames[];

/* The identity of a locked object; all 16 bytes are the hash key (unused fields 0). */
struct LockTag
{
	uint32		field1;
	uint32		field2;
	uint32		field3;
	uint16		field4;
	uint8		kind;			/* LockTargetKind */
	uint8		method_id;
};
static_assert(sizeof(LockTag) == 16);

/* Number of modes, conflict masks and mode names of one method. */
struct LockMethodDescriptor
{
	int			numLockModes;
	const LOCKMASK *conflictTab;
	const char *const *lockModeNames;
	const bool *trace_flag;		/* kept for tracing tools; no effect */
};
typedef const LockMethodDescriptor *LockMethod;

/* The wait queue of a lock: process records linked through their wait-queue link. */
struct PROC_QUEUE
{
	SHMQueue	links;
	int32		size;
};

/* A locked object ("LOCK hash"); exists while nRequested > 0. */
struct LOCK
{
	LockTag		tag;
	LOCKMASK	grantMask;		/* modes granted to anyone */
	LOCKMASK	waitMask;		/* modes someone waits for */
	SHMQueue	procLocks;		/* its PROCLOCKs */
	PROC_QUEUE	waitProcs;
	int32		requested[MAX_LOCKMODES];	/* granted ones included */
	int32		nRequested;
	int32		granted[MAX_LOCKMODES];
	int32		nGranted;
};

#define LOCK_LOCKMETHOD(lock) (static_cast<LOCKMETHODID>((lock).tag.method_id))

struct PROCLOCKTAG
{
	LOCK	   *myLock;
	VQPROC	   *myProc;
};

/* One process's holds on one object ("PROCLOCK hash"), in the lock's partition. */
struct PROCLOCK
{
	PROCLOCKTAG tag;
	LOCKMASK	holdMask;		/* modes this process holds */
	LOCKMASK	releaseMask;	/* modes to release at the next release-all */
	SHMQueue	lockLink;		/* in the lock's list */
	SHMQueue	procLink;		/* in the holder's list for the partition */
};

#define PROCLOCK_LOCKMETHOD(proclock) LOCK_LOCKMETHOD(*((proclock).tag.myLock))

struct LOCALLOCKTAG
{
	LockTag		lock;
	LOCKMODE	mode;
};
static_assert(sizeof(LOCALLOCKTAG) == 20);

/* One owner's share of a local lock: a resource owner, or null for a session hold. */
struct LOCALLOCKOWNER
{
	ResourceOwner owner;
	int64		nLocks;
};

/* The owner entries a local lock holds in itself before it needs an array of its own. */
constexpr int LOCALLOCK_INLINE_OWNERS = 8;

/* A lock as this process holds it ("LOCALLOCK hash", private). */
struct LOCALLOCK
{
	LOCALLOCKTAG tag;
	LOCK	   *lock;			/* null for a fast-path hold or before set-up */
	PROCLOCK   *proclock;
	uint32		hashcode;		/* of the lock tag, for the shared tables */
	uint32		local_hash;		/* of the whole entry key, in the local table */
	int64		nLocks;
	int32		numLockOwners;
	int32		maxLockOwners;
	int32		fast_path_slot; /* the slot the fast path granted it in, -1 none */
	bool		holdsStrongLockCount;
	/* inline_owners, or an array in TopMemoryContext once more owners share the lock */
	LOCALLOCKOWNER *lockOwners;
	LOCALLOCKOWNER inline_owners[LOCALLOCK_INLINE_OWNERS];
};

#define LOCALLOCK_LOCKMETHOD(llock) (static_cast<LOCKMETHODID>((llock).tag.lock.method_id))

/* What LockAcquire returns. */
enum LockAcquireResult : int
{
	LOCKACQUIRE_NOT_AVAIL = 0,
	LOCKACQUIRE_OK = 1,
	LOCKACQUIRE_ALREADY_HELD = 2,
};

/* Results of the deadlock check. */
enum DeadLockState : int
{
	DS_NOT_YET_CHECKED = 0,
	DS_NO_DEADLOCK = 1,
	DS_SOFT_DEADLOCK = 2,
	DS_HARD_DEADLOCK = 3,
	DS_BLOCKED_BY_AUTOVACUUM = 4,
};

/* A virtual transaction id: valid when the backend id is not -1 and the local id not 0. */
struct VirtualTransactionId
{
	BackendId	backendId;
	LocalTransactionId localTransactionId;
};

#define VirtualTransactionIdIsValid(vxid) \
	((vxid).backendId != InvalidBackendId && (vxid).localTransactionId != 0)
#define VirtualTransactionIdEquals(a, b) \
	((a).backendId == (b).backendId && (a).localTransactionId == (b).localTransactionId)

/* One row of the lock status. */
struct LockHolderInfo
{
	LockTag		locktag;
	LOCKMASK	holdMask;
	LOCKMODE	waitLockMode;	/* 0 when not waiting on this lock */
	BackendId	backend;
	LocalTransactionId lxid;
	int32		pid;
	bool		fastpath;
};

struct LockData
{
	int32		nelements;
	LockHolderInfo *locks;
};

/* A relation held in AccessExclusiveLock by a transaction (standby snapshots). */
struct xl_standby_lock
{
	TransactionId xid;
	Oid			dbOid;
	Oid			relOid;
};
static_assert(sizeof(xl_standby_lock) == 12);

/* The two-phase record of one lock. */
struct TwoPhaseLockRecord
{
	LockTag		locktag;
	LOCKMODE	lockmode;
};
static_assert(sizeof(TwoPhaseLockRecord) == 20);

/* LockCheckConflicts: a conflict (no conflict is STATUS_OK). */
#define STATUS_FOUND 1

/* Partition of a hash code, and its lightweight lock. */
#define LOG2_NUM_LOCK_PARTITIONS 4
static_assert((1 << LOG2_NUM_LOCK_PARTITIONS) == NUM_LOCK_PARTITIONS);
#define LockHashPartition(hashcode) ((hashcode) % NUM_LOCK_PARTITIONS)
#define LockHashPartitionLock(hashcode) \
	(static_cast<LWLockId>(FirstLockMgrLock + LockHashPartition(hashcode)))

/* Tag builders (the meaning of the fields by kind). */
inline void
SetLockTag(LockTag *tag, uint32 f1, uint32 f2, uint32 f3, uint16 f4, LockTargetKind kind,
		   LOCKMETHODID method)
{
	tag->field1 = f1;
	tag->field2 = f2;
	tag->field3 = f3;
	tag->field4 = f4;
	tag->kind = kind;
	tag->method_id = static_cast<uint8>(method);
}
#define SET_LOCKTAG_RELATION(tag, dboid, reloid) \
	SetLockTag(&(tag), (dboid), (reloid), 0, 0, LOCKTAG_RELATION, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_RELATION_EXTEND(tag, dboid, reloid) \
	SetLockTag(&(tag), (dboid), (reloid), 0, 0, LOCKTAG_RELATION_EXTEND, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_PAGE(tag, dboid, reloid, blocknum) \
	SetLockTag(&(tag), (dboid), (reloid), (blocknum), 0, LOCKTAG_PAGE, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_TUPLE(tag, dboid, reloid, blocknum, offnum) \
	SetLockTag(&(tag), (dboid), (reloid), (blocknum), (offnum), LOCKTAG_TUPLE, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_TRANSACTION(tag, xid) \
	SetLockTag(&(tag), (xid), 0, 0, 0, LOCKTAG_TRANSACTION, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_VIRTUALTRANSACTION(tag, vxid) \
	SetLockTag(&(tag), static_cast<uint32>((vxid).backendId), (vxid).localTransactionId, 0, 0, \
			   LOCKTAG_VIRTUALTRANSACTION, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_OBJECT(tag, dboid, classoid, objoid, objsubid) \
	SetLockTag(&(tag), (dboid), (classoid), (objoid), (objsubid), LOCKTAG_OBJECT, DEFAULT_LOCKMETHOD)
#define SET_LOCKTAG_ADVISORY(tag, id1, id2, id3, id4) \
	SetLockTag(&(tag), (id1), (id2), (id3), (id4), LOCKTAG_ADVISORY, USER_LOCKMETHOD)

/* Set up and sizes. */
extern void InitLocks(void);
extern Size LockShmemSize(void);
extern LockMethod GetLocksMethodTable(const LOCK *lock);
extern uint32 LockTagHashCode(const LockTag *locktag);

/* Taking and giving back locks. */
extern LockAcquireResult LockAcquire(const LockTag *locktag, LOCKMODE lockmode, bool session_lock,
									 bool dont_wait);
extern LockAcquireResult LockAcquireExtended(const LockTag *locktag, LOCKMODE lockmode,
											 bool session_lock, bool dont_wait,
											 bool report_memory_error);
extern void AbortStrongLockAcquire(void);
extern bool LockRelease(const LockTag *locktag, LOCKMODE lockmode, bool session_lock);
extern void LockReleaseAll(LOCKMETHODID lockmethodid, bool all_locks);
extern void LockReleaseSession(LOCKMETHODID lockmethodid);
extern void LockReleaseCurrentOwner(LOCALLOCK **locallocks, int nlocks);
extern void LockReassignCurrentOwner(LOCALLOCK **locallocks, int nlocks);
extern bool LockHasWaiters(const LockTag *locktag, LOCKMODE lockmode, bool session_lock);
extern VirtualTransactionId *GetLockConflicts(const LockTag *locktag, LOCKMODE lockmode);

/* Two-phase commit. */
extern void AtPrepare_Locks(void);
extern void PostPrepare_Locks(TransactionId xid);
extern void lock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
extern void lock_twophase_standby_recover(TransactionId xid, uint16 info, void *recdata,
										  uint32 len);
extern void lock_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
extern void lock_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Used by the wait and wake-up code. */
extern int	LockCheckConflicts(LockMethod lockMethodTable, LOCKMODE lockmode, LOCK *lock,
							   PROCLOCK *proclock);
extern void GrantLock(LOCK *lock, PROCLOCK *proclock, LOCKMODE lockmode);
extern void GrantAwaitedLock(void);
extern void RemoveFromWaitQueue(VQPROC *proc, uint32 hash_code);
extern bool DoLockModesConflict(LOCKMODE mode1, LOCKMODE mode2);
extern const char *GetLockmodeName(LOCKMETHODID lockmethodid, LOCKMODE mode);

/* Status views. */
extern LockData *GetLockStatusData(void);
extern xl_standby_lock *GetRunningTransactionLocks(int *nlocks);

/* Virtual-transaction locks. */
extern void VirtualXactLockTableInsert(VirtualTransactionId vxid);
extern void VirtualXactLockTableCleanup(void);
extern bool VirtualXactLock(VirtualTransactionId vxid, bool wait);

/* Deadlock detection (deadlock.cpp). */
extern void InitDeadLockChecking(void);
extern DeadLockState DeadLockCheck(VQPROC *proc);
extern VQPROC *GetBlockingAutoVacuumVqproc(void);
[[noreturn]] extern void DeadLockReport(void);
extern void RememberSimpleDeadLock(VQPROC *proc1, LOCKMODE lockmode, LOCK *lock, VQPROC *proc2);

/* The two-phase resource-manager id of locks. */
#define TWOPHASE_RM_LOCK_ID 1

#endif /* VQ_STORAGE_LOCK_H */
