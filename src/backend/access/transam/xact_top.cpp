/*
 * xact_top.cpp
 *	  The top level of the transaction stack: the start, commit, abort,
 *	  clean-up and prepare sequences with the end-of-transaction hooks of the
 *	  other subsystems in their fixed order, the per-transaction memory and
 *	  resource owner, the transaction-end callbacks, and the debug dump.
 *
 * The orders are binding: locks are released only after the commit is in
 * WAL and the commit log and the process array shows the transaction
 * finished; relation files are unlinked only after the commit record.
 */
#include "vortaq.h"

#include "xact_internal.h"

#include "access/multixact.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact_pending_services.h"
#include "commands/async.h"
#include "commands/sequence.h"
#include "executor/spi.h"
#include "commands/tablecmds.h"
#include "commands/trigger.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_bestatus.h"
#include "catalog/namespace.h"
#include "catalog/storage.h"
#include "access/xlog.h"
#include "commands/variable.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/large_object.h"
#include "storage/predicate.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/relcache.h"
#include "utils/catcache.h"
#include "utils/combocid.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "utils/timeout.h"

/* ---- transaction-end callbacks ---- */

static XactCallbackList<XactCallback> Xact_callbacks;

void
RegisterXactCallback(XactCallback callback, void *arg)
{
	Xact_callbacks.add(callback, arg);
}

void
UnregisterXactCallback(XactCallback callback, void *arg)
{
	Xact_callbacks.remove(callback, arg);
}

void
CallXactCallbacks(XactEvent event)
{
	Xact_callbacks.call(event);
}

/* ---- shared pieces of the sequences ---- */

/* Fires deferred triggers and materialises holdable cursors until neither has work left. */
static void
run_pre_commit_work(bool isPrepare)
{
	for (;;)
	{
		AfterTriggerFireDeferred();
		if (!PreCommit_Portals(isPrepare))
			break;
	}
}

/*
 * The process-local state every end of a transaction lets go of, in its
 * order: settings, SPI, ON COMMIT actions, search path, storage handles,
 * files, combo ids, hash-table scans.  with_catcache: the catalog cache
 * comes first (commit does it before its notifications, so it calls it
 * itself).
 */
static void
end_local_state(bool isCommit, bool with_catcache)
{
	if (with_catcache)
		AtEOXact_CatCache(isCommit);
	AtEOXact_GUC(isCommit, 1);
	AtEOXact_SPI(isCommit);
	AtEOXact_on_commit_actions(isCommit);
	AtEOXact_Namespace(isCommit);
	AtEOXact_SMgr();
	AtEOXact_Files();
	AtEOXact_ComboCid();
	AtEOXact_HashTables(isCommit);
}

/* Deletes the top owner and the transaction's memory; resets the top level to DEFAULT. */
static void
release_top_level(void)
{
	TransactionLevel *s = &TopTransactionStateData;

	CurrentResourceOwner = nullptr;
	if (TopTransactionResourceOwner != nullptr)
		ResourceOwnerDelete(TopTransactionResourceOwner);
	s->curTransactionOwner = nullptr;
	CurTransactionResourceOwner = nullptr;
	TopTransactionResourceOwner = nullptr;

	SwitchToMemoryContext(TopMemoryContext);
	if (TopTransactionContext != nullptr)
		MemoryContextDelete(TopTransactionContext);
	TopTransactionContext = nullptr;
	CurTransactionContext = nullptr;
	s->curTransactionContext = nullptr;
	prepareGID = nullptr;		/* it lived in TopTransactionContext */

	s->transactionId = InvalidTransactionId;
	s->subTransactionId = InvalidSubTransactionId;
	s->nestingLevel = 0;
	s->gucNestLevel = 0;
	s->childXids = nullptr;
	s->nChildXids = 0;
	s->maxChildXids = 0;
	s->state = TRANS_DEFAULT;
}

/* ---- StartTransaction ---- */

void
StartTransaction(void)
{
	TransactionLevel *s = &TopTransactionStateData;

	CurrentTransactionState = s;
	if (s->state != TRANS_DEFAULT)
		elog(WARNING, "StartTransaction while in %s state", TransStateAsString(s->state));

	s->state = TRANS_START;
	s->transactionId = InvalidTransactionId;

	if (RecoveryInProgress())
	{
		s->startedInRecovery = true;
		XactReadOnly = true;
	}
	else
	{
		s->startedInRecovery = false;
		XactReadOnly = DefaultXactReadOnly;
	}
	XactDeferrable = DefaultXactDeferrable;
	XactIsoLevel = DefaultXactIsoLevel;
	forceSyncCommit = false;
	MyXactAccessedTempRel = false;

	s->subTransactionId = TopSubTransactionId;
	currentSubTransactionId = TopSubTransactionId;
	currentCommandId = FirstCommandId;
	currentCommandIdUsed = false;
	nUnreportedXids = 0;

	/* Memory: the abort context once per process, then the transaction's own. */
	if (TransactionAbortContext == nullptr)
		TransactionAbortContext = AllocSetContextCreate(TopMemoryContext, "TransactionAbortContext",
														32 * 1024, 32 * 1024, 32 * 1024);
	TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransactionContext",
												  ALLOCSET_DEFAULT_SIZES);
	CurTransactionContext = TopTransactionContext;
	s->curTransactionContext = CurTransactionContext;
	SwitchToMemoryContext(CurTransactionContext);

	s->curTransactionOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
	TopTransactionResourceOwner = s->curTransactionOwner;
	CurTransactionResourceOwner = s->curTransactionOwner;
	CurrentResourceOwner = s->curTransactionOwner;

	/*
	 * The virtual transaction id.  A process without a record has none to
	 * lock or publish; one without a backend id (a program that never
	 * joined the invalidation queue) publishes its local id but has no
	 * valid virtual id to lock.
	 */
	const LocalTransactionId lxid = GetNextLocalTransactionId();

	if (MyProc != nullptr)
	{
		VirtualTransactionId vxid = {MyBackendId, lxid};

		if (VirtualTransactionIdIsValid(vxid))
			VirtualXactLockTableInsert(vxid);
		MyProc->lxid = lxid;
	}

	xactStartTimestamp = stmtStartTimestamp;
	xactStopTimestamp = 0;
	vqstat_report_xact_timestamp(xactStartTimestamp);

	s->nestingLevel = 1;
	s->gucNestLevel = 1;
	s->childXids = nullptr;
	s->nChildXids = 0;
	s->maxChildXids = 0;
	GetUserIdAndSecContext(&s->prevUser, &s->prevSecContext);

	AtStart_GUC();
	AtStart_Inval();
	AcceptInvalidationMessages();
	AfterTriggerBeginXact();

	s->state = TRANS_INPROGRESS;
	ShowTransactionState("StartTransaction");
}

/* ---- CommitTransaction ---- */

void
CommitTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	ShowTransactionState("CommitTransaction");
	if (s->state != TRANS_INPROGRESS)
		elog(WARNING, "CommitTransaction while in %s state", TransStateAsString(s->state));

	run_pre_commit_work(false);
	CallXactCallbacks(XACT_EVENT_PRE_COMMIT);

	AfterTriggerEndXact(true);
	PreCommit_on_commit_actions();
	AtEOXact_LargeObject(true);
	PreCommit_CheckForSerializationFailure();
	PreCommit_Notify();

	/* From here on the commit runs to its end. */
	HOLD_INTERRUPTS();
	AtEOXact_RelationMap(true);
	s->state = TRANS_COMMIT;

	const TransactionId latestXid = RecordTransactionCommit();

	/*
	 * A commit record follows every sequence record the transaction relied
	 * on and carries their durability; a transaction without one (its
	 * nextval calls served from a range logged by others) flushes them.
	 */
	end_sequence_wal_reliance(!TransactionIdIsValid(latestXid));

	ProcArrayEndTransaction(MyProc, latestXid);

	CallXactCallbacks(XACT_EVENT_COMMIT);

	ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_BEFORE_LOCKS, true, true);
	AtEOXact_Buffers(true);
	AtEOXact_RelationCache(true);
	AtEOXact_Inval(true);
	AtEOXact_MultiXact();
	ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_LOCKS, true, true);
	ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, true, true);

	smgrDoPendingDeletes(true);
	AtEOXact_CatCache(true);
	AtCommit_Notify();
	end_local_state(true, false);
	AtEOXact_VqStat(true);
	AtEOXact_Snapshot(true);
	vqstat_report_xact_timestamp(0);

	release_top_level();
	RESUME_INTERRUPTS();
}

/* ---- AbortTransaction ---- */

void
AbortTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	HOLD_INTERRUPTS();

	/* Abort must work after running out of memory: it runs in memory kept for it. */
	SwitchToMemoryContext(TransactionAbortContext != nullptr ? TransactionAbortContext
						  : TopMemoryContext);
	CurrentResourceOwner = TopTransactionResourceOwner;

	/* Lightweight locks, buffer I/O and buffer locks first: they may be what failed. */
	LWLockReleaseAll();
	AbortBufferIO();
	UnlockBuffers();
	LockErrorCleanup();
	reschedule_timeouts();
	wqsigsetmask(0);

	if (s->state != TRANS_INPROGRESS && s->state != TRANS_PREPARE)
		elog(WARNING, "AbortTransaction while in %s state", TransStateAsString(s->state));
	s->state = TRANS_ABORT;

	SetUserIdAndSecContext(s->prevUser, s->prevSecContext);

	AfterTriggerEndXact(false);
	AtAbort_Portals();
	AtEOXact_LargeObject(false);
	AtAbort_Notify();
	AtEOXact_RelationMap(false);
	AtAbort_Twophase();

	const TransactionId latestXid = RecordTransactionAbort(false);

	/* An abort is not flushed at once: the values it handed out must be covered all the same. */
	end_sequence_wal_reliance(true);

	ProcArrayEndTransaction(MyProc, latestXid);

	/* A start that failed before the owner existed has nothing more to release. */
	if (TopTransactionResourceOwner != nullptr)
	{
		CallXactCallbacks(XACT_EVENT_ABORT);

		ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_BEFORE_LOCKS, false,
							 true);
		AtEOXact_Buffers(false);
		AtEOXact_RelationCache(false);
		AtEOXact_Inval(false);
		AtEOXact_MultiXact();
		ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_LOCKS, false, true);
		ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, false,
							 true);
		smgrDoPendingDeletes(false);
		end_local_state(false, true);
		AtEOXact_VqStat(false);
		vqstat_report_xact_timestamp(0);
	}

	RESUME_INTERRUPTS();
}

/* ---- CleanupTransaction ---- */

void
CleanupTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	if (s->state != TRANS_ABORT)
		elog(FATAL, "CleanupTransaction: unexpected state %s", TransStateAsString(s->state));

	AtCleanup_Portals();
	AtEOXact_Snapshot(false);

	SwitchToMemoryContext(TopMemoryContext);
	if (TransactionAbortContext != nullptr)
		MemoryContextResetAndDeleteChildren(TransactionAbortContext);
	release_top_level();
}

/* ---- PrepareTransaction ---- */

void
PrepareTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;
	const TransactionId xid = GetCurrentTransactionId();

	ShowTransactionState("PrepareTransaction");
	if (s->state != TRANS_INPROGRESS)
		elog(WARNING, "PrepareTransaction while in %s state", TransStateAsString(s->state));

	run_pre_commit_work(true);
	CallXactCallbacks(XACT_EVENT_PRE_PREPARE);
	AfterTriggerEndXact(true);
	PreCommit_on_commit_actions();
	AtEOXact_LargeObject(true);
	PreCommit_CheckForSerializationFailure();

	if (MyXactAccessedTempRel)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot PREPARE a transaction that has operated on temporary tables")));
	if (XactHasExportedSnapshots())
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot PREPARE a transaction that has exported snapshots")));

	HOLD_INTERRUPTS();
	s->state = TRANS_PREPARE;

	const TimestampTz prepared_at = GetCurrentTimestamp();
	Oid			userid;
	int			sec_context;

	GetUserIdAndSecContext(&userid, &sec_context);
	BufmgrCommit();

	GlobalTransaction gxact = MarkAsPreparing(xid, prepareGID, prepared_at, userid, MyDatabaseId);

	prepareGID = nullptr;

	StartPrepare(gxact);
	AtPrepare_Notify();
	AtPrepare_Locks();
	AtPrepare_PredicateLocks();
	AtPrepare_VqStat();
	AtPrepare_MultiXact();
	AtPrepare_RelationMap();
	EndPrepare(gxact);

	/* The prepare record is flushed: from now on only the placeholder entry stands for it. */
	XactLastRecEnd = 0;
	ProcArrayClearTransaction(MyProc);

	CallXactCallbacks(XACT_EVENT_PREPARE);

	ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_BEFORE_LOCKS, true, true);
	AtEOXact_Buffers(true);
	AtEOXact_RelationCache(true);
	PostPrepare_VqStat();
	PostPrepare_Inval();
	PostPrepare_smgr();
	PostPrepare_MultiXact(xid);
	PostPrepare_Locks(xid);
	PostPrepare_PredicateLocks(xid);
	ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_LOCKS, true, true);
	ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, true, true);
	PostPrepare_Twophase();

	end_local_state(true, true);
	AtEOXact_Snapshot(true);
	vqstat_report_xact_timestamp(0);

	release_top_level();
	RESUME_INTERRUPTS();
}

/* ---- debug dump ---- */

/* One debug line for a level. */
static void
show_level(const TransactionLevel *s)
{
	StringInfoData children;

	initStringInfo(&children);
	for (int i = 0; i < s->nChildXids; i++)
		appendStringInfo(&children, i == 0 ? "%u" : " %u", s->childXids[i]);

	ereport(DEBUG3,
			(errmsg_internal("name: %s; blockState: %13s; state: %7s, xid/subid/cid: %u/%u/%u%s, "
							 "nestlvl: %d, children: %s",
							 s->name != nullptr ? s->name : "unnamed", block_state_name(s),
							 TransStateAsString(s->state), s->transactionId, s->subTransactionId,
							 currentCommandId, currentCommandIdUsed ? " (used)" : "",
							 s->nestingLevel, children.data)));
	pfree(children.data);
}

void
ShowTransactionState(const char *str)
{
	if (log_min_messages > DEBUG3 && client_min_messages > DEBUG3)
		return;
	elog(DEBUG3, "%s", str);

	/* Top level first; the stack is walked without recursion. */
	int			depth = 0;

	for (const TransactionLevel *l = CurrentTransactionState; l != nullptr; l = l->parent)
		depth++;

	const TransactionLevel **levels = palloc_array<const TransactionLevel *>(static_cast<Size>(depth));
	int			i = depth;

	for (const TransactionLevel *l = CurrentTransactionState; l != nullptr; l = l->parent)
		levels[--i] = l;
	for (i = 0; i < depth; i++)
		show_level(levels[i]);
	pfree(levels);
}
