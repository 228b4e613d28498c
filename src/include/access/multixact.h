/*
 * multixact.h
 *	  Multi-transactions: a set of transactions that lock (or lock and
 *	  update) one row together, named by one id stored in the row's xmax.
 *
 * Each multixact's members are kept in two simple-LRU logs under
 * "vq_multixact": "offsets" maps a multixact id to where its member list
 * starts, "members" holds the lists.  Both id spaces are 32 bits wide and
 * wrap; the limits derived from the oldest multixact any table may hold
 * keep new ids and member space from overtaking it.
 */
#ifndef VQ_ACCESS_MULTIXACT_H
#define VQ_ACCESS_MULTIXACT_H

#include "c.h"

#include "access/xlogdefs.h"

#include <atomic>

typedef uint32 MultiXactId;
typedef uint32 MultiXactOffset;

/* 0 is no multixact; after the last id the counter continues at the first. */
constexpr MultiXactId InvalidMultiXactId = 0;
constexpr MultiXactId FirstMultiXactId = 1;
constexpr MultiXactId MaxMultiXactId = 0xFFFFFFFF;

/* What a member does to the row; modes above MXMODE_FOR_UPDATE are updates. */
enum MultiXactMemberMode : uint32
{
	MXMODE_FOR_KEY_SHARE = 0,
	MXMODE_FOR_SHARE = 1,
	MXMODE_FOR_NO_KEY_UPDATE = 2,
	MXMODE_FOR_UPDATE = 3,
	MXMODE_NO_KEY_UPDATE = 4,
	MXMODE_UPDATE = 5,
};

/* Whether a member with this mode updated or deleted the row. */
constexpr bool
multixact_mode_is_update(MultiXactMemberMode mode)
{
	return mode > MXMODE_FOR_UPDATE;
}

/* One member: 8 bytes, also in the WAL record. */
struct MultiXactMember
{
	TransactionId xid;
	MultiXactMemberMode mode;
};
static_assert(sizeof(MultiXactMember) == 8);

/* Kinds of the WAL records of resource manager 6. */
constexpr uint8 MULTIXACT_ZERO_OFFSETS_PAGE = 0x00;	/* body: int32 page number */
constexpr uint8 MULTIXACT_ZERO_MEMBERS_PAGE = 0x10;	/* body: int32 page number */
constexpr uint8 MULTIXACT_CREATE = 0x20;

/* Body of a create record; the members (MultiXactMember each) follow it. */
struct MultiXactCreateRecord
{
	MultiXactId multi;
	MultiXactOffset start;
	int32		nmembers;
};
static_assert(sizeof(MultiXactCreateRecord) == 12);

/* The id of the multixacts' records among the two-phase state records. */
#define TWOPHASE_RM_MULTIXACT_ID 3

/*
 * "Shared MultiXact State".  Every field is read and written under
 * MultiXactStateLWLock, except the per-backend slots, which their owner
 * sets under the lock held shared (hence atomics).  The slots are indexed
 * by backend id - 1; prepared transactions use their placeholder ids.
 */
struct MultiXactSharedState
{
	MultiXactId next_multi;		/* next id to hand out; 0 reads as 1 */
	MultiXactOffset next_offset;	/* next free member offset */
	bool		startup_finished;	/* set by the first offset limit of start-up */
	MultiXactId oldest_multi;	/* oldest multixact any table may still hold */
	Oid			oldest_multi_db;	/* the database that holds it */
	MultiXactOffset oldest_offset;	/* start offset of the oldest multixact */
	bool		oldest_offset_known;
	MultiXactId last_checkpointed_oldest;	/* oldest as of the last checkpoint */
	MultiXactId vacuum_limit;
	MultiXactId warn_limit;
	MultiXactId stop_limit;
	MultiXactId wrap_limit;
	MultiXactOffset member_stop_limit;	/* first offset that may not be handed out */
	bool		member_stop_limit_known;
	/* Next id seen when the transaction first could become a member; 0 none. */
	std::atomic<MultiXactId> *oldest_member;
	/* Oldest multixact the transaction may look at; 0 none. */
	std::atomic<MultiXactId> *oldest_visible;
};
static_assert(std::atomic<MultiXactId>::is_always_lock_free,
			  "slots in shared memory need address-free atomics");

extern MultiXactSharedState *MultiXactShared;

/* Circular order of ids (and of member offsets): a - b as a signed 32-bit value. */
extern bool MultiXactIdPrecedes(MultiXactId multi1, MultiXactId multi2);
extern bool MultiXactIdPrecedesOrEquals(MultiXactId multi1, MultiXactId multi2);

/* Creating multixacts; the first two return an existing id for a member set this process knows. */
extern MultiXactId MultiXactIdCreate(TransactionId xid1, MultiXactMemberMode mode1,
									 TransactionId xid2, MultiXactMemberMode mode2);
extern MultiXactId MultiXactIdExpand(MultiXactId multi, TransactionId xid, MultiXactMemberMode mode);
/* Sorts members in place. */
extern MultiXactId MultiXactIdCreateFromMembers(int count, MultiXactMember *members);

/*
 * The members in a palloc'd array, sorted by transaction id and mode, and
 * their count; -1 (and no array) for id 0 or, with tolerate_old, for an id
 * older than the oldest one.
 */
extern int	GetMultiXactIdMembers(MultiXactId multi, MultiXactMember **members, bool tolerate_old);
extern bool MultiXactIdIsRunning(MultiXactId multi);
extern bool MultiXactHasRunningRemoteMembers(MultiXactId multi);

/* Before this transaction can become a member of a new multixact (row locking). */
extern void MultiXactIdSetOldestMember(void);
extern MultiXactId ReadNextMultiXactId(void);
extern MultiXactId GetOldestMultiXactId(void);

/* End of transaction and prepare. */
extern void AtEOXact_MultiXact(void);
extern void AtPrepare_MultiXact(void);
extern void PostPrepare_MultiXact(TransactionId xid);
extern void multixact_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
extern void multixact_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
extern void multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

extern Size MultiXactShmemSize(void);
extern void MultiXactShmemInit(void);

/* The wraparound limits, from the oldest multixact and its database. */
extern void SetMultiXactIdLimit(MultiXactId oldest_datminmxid, Oid oldest_datoid);
/* Replay of an online checkpoint: moves the oldest multixact forward only. */
extern void MultiXactAdvanceOldest(MultiXactId oldestMulti, Oid oldestMultiDB);
/* The multixact freeze age vacuum is to use (lower while member space runs short). */
extern int	MultiXactMemberFreezeThreshold(void);
/* Removes the log segments no multixact older than the last checkpointed oldest needs. */
extern void TruncateMultiXact(void);
extern void MultiXactSetSafeTruncate(MultiXactId safeTruncateMulti);

/* Cluster creation, start-up, end of recovery, shutdown and checkpoints. */
extern void BootStrapMultiXact(void);
extern void StartupMultiXact(void);
extern void TrimMultiXact(void);
extern void ShutdownMultiXact(void);
extern void CheckPointMultiXact(void);
extern void MultiXactGetCheckptMulti(bool is_shutdown, MultiXactId *nextMulti,
									 MultiXactOffset *nextMultiOffset, MultiXactId *oldestMulti,
									 Oid *oldestMultiDB);
extern void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
/* Replay: moves the counters forward only. */
extern void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);

/* Replay of the records (the describe routine is in access/rmgrdesc.h). */
struct WalRecordHeader;
extern void multixact_redo(WalPosition lsn, WalRecordHeader *record);

/* Texts for logs: a mode, and "<id> <count>[<xid> (<mode>), ...]" (valid until the next call). */
extern const char *mxstatus_to_string(MultiXactMemberMode mode);
extern char *mxid_to_string(MultiXactId multi, int count, MultiXactMember *members);

#endif /* VQ_ACCESS_MULTIXACT_H */
