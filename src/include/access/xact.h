/*
 * xact.h
 *	  The transaction stack of a process: the state machine that the session
 *	  loop drives (StartTransactionCommand, CommitTransactionCommand,
 *	  AbortCurrentTransaction), the transaction-control statements, the
 *	  savepoints and internal subtransactions, the commit and abort records
 *	  with their replay, and the small queries the rest of the server asks.
 *
 * Files: xact.cpp (state machine and blocks), xact_subxact.cpp
 * (subtransactions, savepoints, id assignment), xact_record.cpp (commit and
 * abort records, xact_redo), xact_top.cpp (the top-level start, commit,
 * abort, clean-up and prepare sequences, callbacks, the debug dump).
 */
#ifndef VQ_XACT_H
#define VQ_XACT_H

#include "c.h"

#include "access/xlogdefs.h"
#include "common/relpath.h"

struct List;
struct WalRecordHeader;
struct StringInfoData;

/* No subtransaction; the first id, the top-level transaction's. */
constexpr SubTransactionId InvalidSubTransactionId = 0;
constexpr SubTransactionId TopSubTransactionId = 1;

/* The first command id of a transaction. */
constexpr CommandId FirstCommandId = 0;

/* Low-level state of one level of the stack. */
enum TransactionPhase : int32
{
	TRANS_DEFAULT = 0,			/* idle */
	TRANS_START = 1,			/* being started */
	TRANS_INPROGRESS = 2,		/* running */
	TRANS_COMMIT = 3,			/* being committed */
	TRANS_ABORT = 4,			/* aborted, not yet cleaned up */
	TRANS_PREPARE = 5,			/* being prepared */
};

/* State of one level as the transaction-control statements see it. */
enum TransactionBlockState : int32
{
	TBLOCK_DEFAULT = 0,
	TBLOCK_STARTED = 1,
	TBLOCK_BEGIN = 2,
	TBLOCK_INPROGRESS = 3,
	TBLOCK_END = 4,
	TBLOCK_ABORT = 5,
	TBLOCK_ABORT_END = 6,
	TBLOCK_ABORT_PENDING = 7,
	TBLOCK_PREPARE = 8,
	TBLOCK_SUBBEGIN = 9,
	TBLOCK_SUBINPROGRESS = 10,
	TBLOCK_SUBRELEASE = 11,
	TBLOCK_SUBCOMMIT = 12,
	TBLOCK_SUBABORT = 13,
	TBLOCK_SUBABORT_END = 14,
	TBLOCK_SUBABORT_PENDING = 15,
	TBLOCK_SUBRESTART = 16,
	TBLOCK_SUBABORT_RESTART = 17,
};

/* The printed names of phases and block states ("UNRECOGNIZED" otherwise). */
extern const char *TransStateAsString(int phase);
extern const char *BlockStateAsString(int block_state);

/* ---- settings and flags of the transaction ---- */

/* Read-only and deferrable flags of the running transaction (transaction_read_only, ...). */
extern bool XactReadOnly;
extern bool XactDeferrable;
/* The isolation level of the transaction: 0 read uncommitted ... 3 serializable (commands/variable.cpp). */
extern int	XactIsoLevel;
/* Set by the temporary-table code when the transaction touches a temporary relation. */
extern bool MyXactAccessedTempRel;

/* ---- command-level entry points (the session loop) ---- */

extern void StartTransactionCommand(void);
extern void CommitTransactionCommand(void);
extern void AbortCurrentTransaction(void);
/* Leaves every level of the stack, whatever its state. */
extern void AbortOutOfAnyTransaction(void);

/* ---- transaction-control statements ---- */

extern void BeginTransactionBlock(void);
/* True when the transaction will commit, false when it will roll back. */
extern bool EndTransactionBlock(void);
extern void UserAbortTransactionBlock(void);
/* True when the transaction will be prepared. */
extern bool PrepareTransactionBlock(const char *gid);
extern void DefineSavepoint(const char *name);
/* options: the statement's option list; "savepoint_name" carries the name. */
extern void ReleaseSavepoint(List *options);
extern void RollbackToSavepoint(List *options);

/* Complete, immediate subtransactions for server code and plug-ins. */
extern void BeginInternalSubTransaction(const char *name);
extern void ReleaseCurrentSubTransaction(void);
extern void RollbackAndReleaseCurrentSubTransaction(void);

/* ---- predicates and accessors ---- */

/* The current level is running (phase INPROGR). */
extern bool IsTransactionState(void);
extern bool IsAbortedTransactionBlockState(void);
extern bool IsTransactionBlock(void);
extern bool IsTransactionOrTransactionBlock(void);
extern bool IsSubTransaction(void);
/* The ready-for-query status byte: 'I', 'T' or 'E'. */
extern char TransactionBlockStatusCode(void);

/* The top-level / current level's id, assigned on first call. */
extern TransactionId GetTopTransactionId(void);
extern TransactionId GetCurrentTransactionId(void);
/* The id or 0, never assigning. */
extern TransactionId GetTopTransactionIdIfAny(void);
extern TransactionId GetCurrentTransactionIdIfAny(void);
extern TransactionId GetStableLatestTransactionId(void);
/* The id of the current (sub)transaction; 0 outside any transaction. */
extern SubTransactionId GetCurrentSubTransactionId(void);
/* 1 at top level, one more per open subtransaction, 0 outside any transaction. */
extern int	GetCurrentTransactionNestLevel(void);
extern bool TransactionStartedDuringRecovery(void);
extern bool TransactionIdIsCurrentTransactionId(TransactionId xid);
extern bool SubTransactionIsActive(SubTransactionId subxid);
/* The current level's committed children (sorted); *ptr none when the count is 0. */
extern int	xactGetCommittedChildren(TransactionId **ptr);

extern CommandId GetCurrentCommandId(bool used);
extern void CommandCounterIncrement(void);

/* The start of the current transaction (the same value throughout it) and of the current statement. */
extern int64 GetCurrentTransactionStartTimestamp(void);
extern int64 GetCurrentStatementStartTimestamp(void);
/* The stop time, or the current time while none is set. */
extern int64 GetCurrentTransactionStopTimestamp(void);
/* The session loop calls it before each statement. */
extern void SetCurrentStatementStartTimestamp(void);

extern void ForceSyncCommit(void);

/* Statements that must, or must not, run inside a transaction block. */
extern void PreventTransactionChain(bool isTopLevel, const char *stmtType);
extern void RequireTransactionChain(bool isTopLevel, const char *stmtType);
extern bool IsInTransactionChain(bool isTopLevel);

/* ---- callbacks ---- */

/* TransactionEndEvent. */
enum XactEvent : int32
{
	XACT_EVENT_COMMIT = 0,
	XACT_EVENT_ABORT = 1,
	XACT_EVENT_PREPARE = 2,
	XACT_EVENT_PRE_COMMIT = 3,
	XACT_EVENT_PRE_PREPARE = 4,
};
typedef void (*XactCallback) (XactEvent event, void *arg);

/* SubtransactionEvent. */
enum SubXactEvent : int32
{
	SUBXACT_EVENT_START_SUB = 0,
	SUBXACT_EVENT_COMMIT_SUB = 1,
	SUBXACT_EVENT_ABORT_SUB = 2,
	SUBXACT_EVENT_PRE_COMMIT_SUB = 3,
};
typedef void (*SubXactCallback) (SubXactEvent event, SubTransactionId mySubid,
								 SubTransactionId parentSubid, void *arg);

extern void RegisterXactCallback(XactCallback callback, void *arg);
extern void UnregisterXactCallback(XactCallback callback, void *arg);
extern void RegisterSubXactCallback(SubXactCallback callback, void *arg);
extern void UnregisterSubXactCallback(SubXactCallback callback, void *arg);

/* ---- the top-level sequences (called by the state machine only) ---- */

extern void StartTransaction(void);
extern void CommitTransaction(void);
extern void AbortTransaction(void);
extern void CleanupTransaction(void);
extern void PrepareTransaction(void);

/* Debug dump of the stack at debug3. */
extern void ShowTransactionState(const char *str);

/* ---- commit and abort records (resource manager "Transaction") ---- */

/* Kinds, in the high four bits of the record's info byte. */
constexpr uint8 XLOG_XACT_COMMIT = 0x00;
constexpr uint8 XLOG_XACT_PREPARE = 0x10;
constexpr uint8 XLOG_XACT_ABORT = 0x20;
constexpr uint8 XLOG_XACT_COMMIT_PREPARED = 0x30;
constexpr uint8 XLOG_XACT_ABORT_PREPARED = 0x40;
constexpr uint8 XLOG_XACT_ASSIGNMENT = 0x50;
constexpr uint8 XLOG_XACT_COMMIT_COMPACT = 0x60;
constexpr uint8 XLOG_XACT_OPMASK = 0xF0;

/* Flags of the full commit body. */
constexpr uint32 XACT_COMPLETION_UPDATE_RELCACHE_FILE = 0x01;
constexpr uint32 XACT_COMPLETION_FORCE_SYNC_COMMIT = 0x02;

/* Fixed part of the full commit body (relation nodes, children and messages follow). */
struct xl_xact_commit
{
	int64		xact_time;
	uint32		xinfo;
	int32		nrels;
	int32		nsubxacts;
	int32		nmsgs;
	Oid			dbId;
	Oid			tsId;
};
static_assert(sizeof(xl_xact_commit) == 32);
constexpr uint32 MinSizeOfXactCommit = 32;

/* Fixed part of the compact commit body (children follow). */
struct xl_xact_commit_compact
{
	int64		xact_time;
	int32		nsubxacts;
};
constexpr uint32 MinSizeOfXactCommitCompact = 12;

/* Fixed part of the abort body (relation nodes and children follow). */
struct xl_xact_abort
{
	int64		xact_time;
	int32		nrels;
	int32		nsubxacts;
};
static_assert(sizeof(xl_xact_abort) == 16);
constexpr uint32 MinSizeOfXactAbort = 16;

/* Prefix of the commit-prepared and abort-prepared bodies. */
constexpr uint32 SizeOfXactPreparedPrefix = 8;

/* Latest id of the committed tree (0 without an id). */
extern TransactionId RecordTransactionCommit(void);
/* Latest id of the aborted tree (0 when the level had no id). */
extern TransactionId RecordTransactionAbort(bool isSubXact);

/* Replay of the records of resource manager 1. */
extern void xact_redo(WalPosition lsn, WalRecordHeader *record);

#endif /* VQ_XACT_H */
