/*
 * xact_subxact.cpp
 *	  Subtransactions: pushing and popping levels of the transaction stack,
 *	  their start, commit, abort and clean-up, the savepoint statements, the
 *	  internal subtransactions of server code, the lazy assignment of
 *	  transaction ids (parents before children), folding committed children
 *	  into their parents, and the subtransaction callbacks.
 */
#include "vortaq.h"

#include "xact_internal.h"

#include <cstring>

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact_pending_services.h"
#include "executor/spi.h"
#include "commands/async.h"
#include "commands/tablecmds.h"
#include "commands/trigger.h"
#include "vqmaster/vqstat.h"
#include "catalog/namespace.h"
#include "catalog/storage.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/rmgr.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/large_object.h"
#include "storage/predicate.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "utils/relcache.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"
#include "utils/timeout.h"

/* ---- subtransaction callbacks ---- */

static XactCallbackList<SubXactCallback> SubXact_callbacks;

// The entry stays registered across transactions until it is removed. No check is made for
// duplicates, so a pair registered twice is called twice for each event.
void
RegisterSubXactCallback(SubXactCallback callback, void *arg)
{
	SubXact_callbacks.add(callback, arg);
}

// Takes out one entry per call, the newest that matches both function and argument; a pair that
// was never registered is ignored.
void
UnregisterSubXactCallback(SubXactCallback callback, void *arg)
{
	SubXact_callbacks.remove(callback, arg);
}

// Runs in the middle of the start, commit and abort steps below, so a callback sees the level in
// the state its caller has just set: still TRANS_INPROGRESS for the pre-commit event, TRANS_COMMIT
// or TRANS_ABORT for the two end events.
void
CallSubXactCallbacks(SubXactEvent event, SubTransactionId mySubid, SubTransactionId parentSubid)
{
	SubXact_callbacks.call(event, mySubid, parentSubid);
}

/* ---- pushing and popping levels ---- */

void
PushTransaction(void)
{
	// Only builds the level and makes it current. It has no memory context or resource owner until
	// StartSubTransaction gives it them, and the zeroed allocation leaves those pointers, the name
	// and the child array null, which the abort and clean-up code tests for.
	TransactionLevel *p = CurrentTransactionState;
	auto	   *s = static_cast<TransactionLevel *>(
		MemoryContextAllocZero(TopTransactionContext, sizeof(TransactionLevel)));

	currentSubTransactionId += 1;
	// The counter has wrapped round to the invalid id. Stepping back restores the last valid
	// value, so a later attempt fails here again instead of reusing small ids.
	if (currentSubTransactionId == InvalidSubTransactionId)
	{
		currentSubTransactionId -= 1;
		pfree(s);
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						errmsg("cannot have more than 2^32-1 subtransactions in a transaction")));
		return;
	}

	s->transactionId = InvalidTransactionId;
	s->subTransactionId = currentSubTransactionId;
	s->parent = p;
	s->nestingLevel = p->nestingLevel + 1;
	// Opened after the overflow check, so a refused push leaves no settings level behind.
	// at_eosubxact_after_locks closes it.
	s->gucNestLevel = NewGUCNestLevel();
	s->savepointLevel = p->savepointLevel;
	s->state = TRANS_DEFAULT;
	s->blockState = TBLOCK_SUBBEGIN;
	// User, security context and read-only flag are saved at push time, not at start, so
	// AbortSubTransaction can restore them even for a level that never started.
	GetUserIdAndSecContext(&s->prevUser, &s->prevSecContext);
	s->prevXactReadOnly = XactReadOnly;
	s->startedInRecovery = false;

	// Linked in last: an error raised further up leaves the old level current and the stack
	// intact.
	CurrentTransactionState = s;
}

// Makes the parent's memory context and resource owner current again and frees the level. The
// caller must already have disposed of the level's own context and owner and set its state to
// TRANS_DEFAULT; a wrong state only warns, while popping the top level ends the session.
void
PopTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	if (s->state != TRANS_DEFAULT)
		elog(WARNING, "PopTransaction while in %s state", TransStateAsString(s->state));
	if (s->parent == nullptr)
		elog(FATAL, "PopTransaction with no parent");

	CurrentTransactionState = s->parent;

	CurTransactionContext = s->parent->curTransactionContext;
	SwitchToMemoryContext(CurTransactionContext);

	CurTransactionResourceOwner = s->parent->curTransactionOwner;
	CurrentResourceOwner = s->parent->curTransactionOwner;

	// Name and level were allocated in TopTransactionContext, which outlives the subtransaction,
	// so without these calls they would pile up until the top-level transaction ends.
	if (s->name != nullptr)
		pfree(s->name);
	pfree(s);
}

/* ---- the steps of one subtransaction ---- */

void
StartSubTransaction(void)
{
	// Expects the level that PushTransaction has just made current. The state stays TRANS_START
	// while memory, owner and the modules' own levels are set up, and becomes TRANS_INPROGRESS
	// before the start callbacks run.
	TransactionLevel *s = CurrentTransactionState;

	if (s->state != TRANS_DEFAULT)
		elog(WARNING, "StartSubTransaction while in %s state", TransStateAsString(s->state));
	s->state = TRANS_START;

	/* Memory: a context below the parent's. */
	CurTransactionContext = AllocSetContextCreate(CurTransactionContext, "CurTransactionContext",
												  ALLOCSET_DEFAULT_SIZES);
	s->curTransactionContext = CurTransactionContext;
	SwitchToMemoryContext(CurTransactionContext);

	/* Resources: an owner below the parent's. */
	s->curTransactionOwner = ResourceOwnerCreate(s->parent->curTransactionOwner, "SubTransaction");
	CurTransactionResourceOwner = s->curTransactionOwner;
	CurrentResourceOwner = s->curTransactionOwner;

	AtSubStart_Inval();
	AtSubStart_Notify();
	AfterTriggerBeginSubXact();

	s->state = TRANS_INPROGRESS;
	CallSubXactCallbacks(SUBXACT_EVENT_START_SUB, s->subTransactionId,
						 s->parent->subTransactionId);
	ShowTransactionState("StartSubTransaction");
}

/* Appends the level's id and its committed children to its parent's array. */
static void
AtSubCommit_childXids(void)
{
	// With a parent array of [101] and a committing level 102 that has children [103, 104], the
	// new count is 1 + 2 + 1 = 4 and the parent ends up with [101, 102, 103, 104].
	// TransactionIdIsCurrentTransactionId relies on this order for its binary search.
	TransactionLevel *s = CurrentTransactionState;
	TransactionLevel *p = s->parent;
	constexpr int kMaxChildXids = static_cast<int>(MaxAllocRequest / sizeof(TransactionId));
	// Computed in 64 bits so that neither the sum nor the doubling below can overflow an int.
	const int64 new_nChildXids = static_cast<int64>(p->nChildXids) + s->nChildXids + 1;

	if (new_nChildXids > p->maxChildXids)
	{
		// Doubling keeps the number of reallocations low when many subtransactions commit one
		// after another: needing 4 entries gives room for 8. Near the limit the size is cut to the
		// limit, and the error comes only when even that cannot hold the new count.
		int64		new_maxChildXids = new_nChildXids * 2;

		if (new_maxChildXids > kMaxChildXids)
			new_maxChildXids = kMaxChildXids;
		if (new_maxChildXids < new_nChildXids)
			ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
							errmsg("maximum number of committed subtransactions (%d) exceeded",
								   kMaxChildXids)));

		const Size	size = static_cast<Size>(new_maxChildXids) * sizeof(TransactionId);

		// The array must outlive the contexts of the levels that fill it, hence
		// TopTransactionContext.
		if (p->childXids == nullptr)
			p->childXids = static_cast<TransactionId *>(MemoryContextAlloc(TopTransactionContext, size));
		else
			p->childXids = static_cast<TransactionId *>(repalloc(p->childXids, size));
		p->maxChildXids = static_cast<int>(new_maxChildXids);
	}

	/* Ids are assigned parents first, so the parent's array stays sorted. */
	p->childXids[p->nChildXids] = s->transactionId;
	if (s->nChildXids > 0)
		memcpy(&p->childXids[p->nChildXids + 1], s->childXids,
			   static_cast<size_t>(s->nChildXids) * sizeof(TransactionId));
	p->nChildXids = static_cast<int>(new_nChildXids);

	// The ids now live in the parent's array. Nothing else would free this one before the
	// transaction ends, and the cleared fields keep it from being used or freed again.
	if (s->childXids != nullptr)
		pfree(s->childXids);
	s->childXids = nullptr;
	s->nChildXids = 0;
	s->maxChildXids = 0;
}

/*
 * The end-of-subtransaction steps that follow the lock release, the same
 * for a commit and an abort of the level s (only the outcome differs).
 */
static void
at_eosubxact_after_locks(bool is_commit, TransactionLevel *s, SubTransactionId mySubid,
						 SubTransactionId parentSubid)
{
	// The modules identify their entries in two ways: by subtransaction id, with the parent's id
	// for whatever passes upwards, or by nesting level. Both are read from the level, so this must
	// run before PopTransaction frees it.
	AtEOXact_GUC(is_commit, s->gucNestLevel);
	AtEOSubXact_SPI(is_commit, mySubid);
	AtEOSubXact_on_commit_actions(is_commit, mySubid, parentSubid);
	AtEOSubXact_Namespace(is_commit, mySubid, parentSubid);
	AtEOSubXact_Files(is_commit, mySubid, parentSubid);
	AtEOSubXact_HashTables(is_commit, s->nestingLevel);
	AtEOSubXact_VqStat(is_commit, s->nestingLevel);
}

// Hands the level's results to its parent and pops it. No WAL commit record is written here: the
// id joins the parent's children and shares the fate of the levels above it.
void
CommitSubTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	ShowTransactionState("CommitSubTransaction");
	if (s->state != TRANS_INPROGRESS)
		elog(WARNING, "CommitSubTransaction while in %s state", TransStateAsString(s->state));

	const SubTransactionId mySubid = s->subTransactionId;
	const SubTransactionId parentSubid = s->parent->subTransactionId;

	// Runs while the level is still in progress, before anything has been handed to the parent.
	CallSubXactCallbacks(SUBXACT_EVENT_PRE_COMMIT_SUB, mySubid, parentSubid);

	s->state = TRANS_COMMIT;

	/* The parent sees the subtransaction's last command. */
	CommandCounterIncrement();

	// A level without an id has no children to pass on either, because a child's id is assigned
	// only after its parent's.
	if (TransactionIdIsValid(s->transactionId))
		AtSubCommit_childXids();

	AfterTriggerEndSubXact(true);
	// Portals that survive are given the parent's owner, as this level's owner is deleted further
	// down.
	AtSubCommit_Portals(mySubid, parentSubid, s->parent->curTransactionOwner);
	AtEOSubXact_LargeObject(true, mySubid, parentSubid);
	AtSubCommit_Notify();

	CallSubXactCallbacks(SUBXACT_EVENT_COMMIT_SUB, mySubid, parentSubid);

	ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_BEFORE_LOCKS, true, false);
	AtEOSubXact_RelationCache(true, mySubid, parentSubid);
	AtEOSubXact_Inval(true);
	AtSubCommit_smgr();

	/* The id lock goes with the level's owner current, as it was taken. */
	CurrentResourceOwner = s->curTransactionOwner;
	if (TransactionIdIsValid(s->transactionId))
		XactLockTableDelete(s->transactionId);

	ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_LOCKS, true, false);
	ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_AFTER_LOCKS, true, false);

	at_eosubxact_after_locks(true, s, mySubid, parentSubid);
	AtSubCommit_Snapshot(s->nestingLevel);

	// A change of the read-only flag lasts only as long as the level, even when the level commits.
	XactReadOnly = s->prevXactReadOnly;

	// The global owner pointers move to the parent before the delete, so they never point to a
	// deleted owner.
	CurrentResourceOwner = s->parent->curTransactionOwner;
	CurTransactionResourceOwner = s->parent->curTransactionOwner;
	ResourceOwnerDelete(s->curTransactionOwner);
	s->curTransactionOwner = nullptr;

	/* A context that still holds something lives on under the parent's. */
	CurTransactionContext = s->parent->curTransactionContext;
	SwitchToMemoryContext(CurTransactionContext);
	if (MemoryContextIsEmpty(s->curTransactionContext))
		MemoryContextDelete(s->curTransactionContext);
	s->curTransactionContext = nullptr;

	s->state = TRANS_DEFAULT;
	PopTransaction();
}

// First half of a rollback: releases what the level holds and records the abort, but leaves the
// level on the stack in TRANS_ABORT. CleanupSubTransaction must follow to free its memory and pop
// it; until then the id look-ups below skip the level.
void
AbortSubTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	// Held to the end of the function, so that a cancel or termination request cannot break off a
	// half-finished abort.
	HOLD_INTERRUPTS();
	// The abort works in a context of its own rather than in the failed level's.
	// CleanupSubTransaction resets it afterwards.
	SwitchToMemoryContext(TransactionAbortContext);
	CurrentResourceOwner = s->curTransactionOwner;

	/* Lightweight locks, buffer I/O and buffer locks first: they may be what failed. */
	LWLockReleaseAll();
	AbortBufferIO();
	UnlockBuffers();
	LockErrorCleanup();
	reschedule_timeouts();
	wqsigsetmask(0);

	ShowTransactionState("AbortSubTransaction");
	if (s->state != TRANS_INPROGRESS)
		elog(WARNING, "AbortSubTransaction while in %s state", TransStateAsString(s->state));
	s->state = TRANS_ABORT;

	// The error may have struck while another user id or security context was in force, so the
	// values from the level's start return before the modules and callbacks below run.
	SetUserIdAndSecContext(s->prevUser, s->prevSecContext);

	/* A level still in SUB BEGIN has no owner and nothing to release. */
	if (s->curTransactionOwner != nullptr)
	{
		const SubTransactionId mySubid = s->subTransactionId;
		const SubTransactionId parentSubid = s->parent->subTransactionId;

		AfterTriggerEndSubXact(false);
		AtSubAbort_Portals(mySubid, parentSubid, s->curTransactionOwner,
						   s->parent->curTransactionOwner);
		AtEOSubXact_LargeObject(false, mySubid, parentSubid);
		AtSubAbort_Notify();

		(void) RecordTransactionAbort(true);

		// Must follow RecordTransactionAbort, which reads this very array to list the children in
		// the abort record and mark them aborted. The array is in TopTransactionContext and would
		// otherwise stay allocated until the transaction ends.
		if (TransactionIdIsValid(s->transactionId))
		{
			if (s->childXids != nullptr)
				pfree(s->childXids);
			s->childXids = nullptr;
			s->nChildXids = 0;
			s->maxChildXids = 0;
		}

		CallSubXactCallbacks(SUBXACT_EVENT_ABORT_SUB, mySubid, parentSubid);

		ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_BEFORE_LOCKS, false, false);
		AtEOSubXact_RelationCache(false, mySubid, parentSubid);
		AtEOSubXact_Inval(false);
		ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_LOCKS, false, false);
		ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_AFTER_LOCKS, false, false);
		AtSubAbort_smgr();

		at_eosubxact_after_locks(false, s, mySubid, parentSubid);
		AtSubAbort_Snapshot(s->nestingLevel);
	}

	// Outside the owner test because PushTransaction saved the flag, so it is valid for a level
	// that never started too.
	XactReadOnly = s->prevXactReadOnly;
	RESUME_INTERRUPTS();
}

// Second half of a rollback, for a level that AbortSubTransaction has left in TRANS_ABORT. The
// owner and context may be null if the level never started.
void
CleanupSubTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	ShowTransactionState("CleanupSubTransaction");
	if (s->state != TRANS_ABORT)
		elog(WARNING, "CleanupSubTransaction while in %s state", TransStateAsString(s->state));

	AtSubCleanup_Portals(s->subTransactionId);

	CurrentResourceOwner = s->parent->curTransactionOwner;
	CurTransactionResourceOwner = s->parent->curTransactionOwner;
	if (s->curTransactionOwner != nullptr)
		ResourceOwnerDelete(s->curTransactionOwner);
	s->curTransactionOwner = nullptr;

	CurTransactionContext = s->parent->curTransactionContext;
	SwitchToMemoryContext(CurTransactionContext);
	// Reset only after the switch to the parent's context, since the abort left this one current.
	if (TransactionAbortContext != nullptr)
		MemoryContextReset(TransactionAbortContext);
	// Unlike a commit, an abort deletes the context whatever it still holds: nothing made in a
	// failed level may live on.
	if (s->curTransactionContext != nullptr)
		MemoryContextDelete(s->curTransactionContext);
	s->curTransactionContext = nullptr;

	s->state = TRANS_DEFAULT;
	PopTransaction();
}

/* ---- savepoint statements ---- */

void
DefineSavepoint(const char *name)
{
	// Pushes the level and leaves it in TBLOCK_SUBBEGIN; StartSubTransaction is not called here.
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_INPROGRESS:
		case TBLOCK_SUBINPROGRESS:
			PushTransaction();
			s = CurrentTransactionState;
			// Copied because the statement's memory goes before the savepoint does; PopTransaction
			// frees the copy.
			if (name != nullptr)
				s->name = MemoryContextStrdup(TopTransactionContext, name);
			break;
		default:
			elog(FATAL, "DefineSavepoint: unexpected state %s", block_state_name(s));
	}
}

/* The name of the statement's "savepoint_name" option, or null. */
static const char *
savepoint_name(List *options)
{
	ListElement *cell;

	foreach(cell, options)
	{
		auto	   *elem = static_cast<DefElem *>(lfirst(cell));

		if (strcmp(elem->defname, "savepoint_name") == 0)
			return strVal(elem->arg);
	}
	return nullptr;
}

/* The innermost level named `name` at the current savepoint level; "no such savepoint" otherwise. */
static TransactionLevel *
find_savepoint(List *options)
{
	const char *name = savepoint_name(options);
	TransactionLevel *s = CurrentTransactionState;
	TransactionLevel *target = nullptr;

	// Walks outwards and stops at the first match, so of two savepoints with the same name the
	// inner one is found. Unnamed levels are passed over, and a missing option matches nothing.
	for (TransactionLevel *l = s; l != nullptr; l = l->parent)
	{
		if (l->name != nullptr && name != nullptr && strcmp(l->name, name) == 0)
		{
			target = l;
			break;
		}
	}
	// Checked after the search: if the innermost match belongs to another savepoint level, the
	// result is an error, not a search further out.
	if (target == nullptr || target->savepointLevel != s->savepointLevel)
	{
		ereport(ERROR, (errcode(ERRCODE_S_E_INVALID_SPECIFICATION), errmsg("no such savepoint")));
		return nullptr;
	}
	return target;
}

// Only marks levels; no subtransaction is committed here.
void
ReleaseSavepoint(List *options)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_INPROGRESS:
			ereport(ERROR, (errcode(ERRCODE_S_E_INVALID_SPECIFICATION), errmsg("no such savepoint")));
			return;
		case TBLOCK_SUBINPROGRESS:
			break;
		default:
			elog(FATAL, "ReleaseSavepoint: unexpected state %s", block_state_name(s));
	}

	TransactionLevel *target = find_savepoint(options);

	// With savepoints a, b and c open, releasing b marks c and then b, and leaves a alone. The
	// target lies on the chain find_savepoint walked, so the loop ends there.
	for (TransactionLevel *l = s;; l = l->parent)
	{
		l->blockState = TBLOCK_SUBRELEASE;
		if (l == target)
			break;
	}
}

// Only marks levels, as ReleaseSavepoint does, but is also allowed in a failed subtransaction,
// since rolling back is the way out of one.
void
RollbackToSavepoint(List *options)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		// In these states the top level is current, so there is no savepoint to return to.
		case TBLOCK_INPROGRESS:
		case TBLOCK_ABORT:
			ereport(ERROR, (errcode(ERRCODE_S_E_INVALID_SPECIFICATION), errmsg("no such savepoint")));
			return;
		case TBLOCK_SUBINPROGRESS:
		case TBLOCK_SUBABORT:
			break;
		default:
			elog(FATAL, "RollbackToSavepoint: unexpected state %s", block_state_name(s));
	}

	TransactionLevel *target = find_savepoint(options);

	// Levels inside the target are to disappear. One still in progress needs both abort and
	// clean-up (TBLOCK_SUBABORT_PENDING); one that has already failed needs only the clean-up
	// (TBLOCK_SUBABORT_END).
	for (TransactionLevel *l = s; l != target; l = l->parent)
	{
		if (l->blockState == TBLOCK_SUBINPROGRESS)
			l->blockState = TBLOCK_SUBABORT_PENDING;
		else if (l->blockState == TBLOCK_SUBABORT)
			l->blockState = TBLOCK_SUBABORT_END;
		else
			elog(FATAL, "RollbackToSavepoint: unexpected state %s", block_state_name(l));
	}

	// The savepoint itself survives its rollback, so the target is marked for a restart. With a, b
	// and c open, rolling back to a ends c and b and restarts a. Again the two states tell whether
	// the abort is still to be done.
	if (target->blockState == TBLOCK_SUBINPROGRESS)
		target->blockState = TBLOCK_SUBRESTART;
	else if (target->blockState == TBLOCK_SUBABORT)
		target->blockState = TBLOCK_SUBABORT_RESTART;
	else
		elog(FATAL, "RollbackToSavepoint: unexpected state %s", block_state_name(target));
}

/* ---- internal subtransactions ---- */

void
BeginInternalSubTransaction(const char *name)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		// Server code may need a subtransaction outside a transaction block or while a commit or
		// prepare is under way, so more states are accepted here than in DefineSavepoint.
		case TBLOCK_STARTED:
		case TBLOCK_INPROGRESS:
		case TBLOCK_END:
		case TBLOCK_PREPARE:
		case TBLOCK_SUBINPROGRESS:
			PushTransaction();
			s = CurrentTransactionState;
			if (name != nullptr)
				s->name = MemoryContextStrdup(TopTransactionContext, name);
			break;
		default:
			elog(FATAL, "BeginInternalSubTransaction: unexpected state %s", block_state_name(s));
	}

	// This command boundary takes the new level on from TBLOCK_SUBBEGIN at once, without waiting
	// for another statement.
	CommitTransactionCommand();
	StartTransactionCommand();
}

// Commits the innermost level at once instead of marking it. On return the parent's memory context
// and resource owner are current, so a caller that needs others must set them again.
void
ReleaseCurrentSubTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	if (s->blockState != TBLOCK_SUBINPROGRESS)
	{
		elog(ERROR, "ReleaseCurrentSubTransaction: unexpected state %s", block_state_name(s));
		return;
	}
	SwitchToMemoryContext(CurTransactionContext);
	CommitSubTransaction();
}

// Aborts and pops the innermost level at once, without restarting it. As after a release, the
// parent's context and owner are current on return.
void
RollbackAndReleaseCurrentSubTransaction(void)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_SUBINPROGRESS:
		case TBLOCK_SUBABORT:
			break;
		default:
			elog(FATAL, "RollbackAndReleaseCurrentSubTransaction: unexpected state %s",
				 block_state_name(s));
	}

	// A level in TBLOCK_SUBABORT has been through the abort already; doing it twice would release
	// its resources again.
	if (s->blockState == TBLOCK_SUBINPROGRESS)
		AbortSubTransaction();
	CleanupSubTransaction();
}

/* ---- transaction ids ---- */

/* Writes the assignment record of the unreported subtransaction ids and empties the list. */
static void
log_xid_assignment(void)
{
	// Record layout, as xact_redo reads it back: 4 bytes of top-level id, 4 bytes of count, then
	// the ids. A full list of 64 ids makes 8 + 64 * 4 = 264 bytes.
	char		head[8];
	const TransactionId top = GetTopTransactionIdIfAny();
	const int32 count = nUnreportedXids;

	memcpy(head, &top, 4);
	memcpy(head + 4, &count, 4);

	WalRecordPiece pieces[2];

	pieces[0] = {head, 8, 0, false, &pieces[1]};
	pieces[1] = {reinterpret_cast<char *>(unreportedXids),
				 static_cast<uint32>(count * sizeof(TransactionId)), 0, false, nullptr};
	(void) XLogInsert(RM_XACT_ID, XLOG_XACT_ASSIGNMENT, pieces);
	// Emptied only after the insert, which reads the ids straight from the array.
	nUnreportedXids = 0;
}

// Gives the level an id, which it must not have yet. Afterwards each level above it has one too,
// with a parent's id assigned before its child's; the sorted child arrays depend on that.
static void
AssignTransactionId(TransactionLevel *s)
{
	const bool	isSubXact = (s->parent != nullptr);

	/* Ancestors without an id get theirs first, outermost first. */
	if (isSubXact && !TransactionIdIsValid(s->parent->transactionId))
	{
		// Collected in an array so that the recursion goes one call deep however deep the nesting
		// is. If level 1 has an id and level 4 needs one, n is 2 and the array holds levels 3 and
		// 2; walking it backwards serves 2 first, so 3 then finds its parent ready.
		int			n = 0;

		for (TransactionLevel *p = s->parent; p != nullptr && !TransactionIdIsValid(p->transactionId);
			 p = p->parent)
			n++;

		TransactionLevel **parents = palloc_array<TransactionLevel *>(static_cast<Size>(n));
		int			i = 0;

		for (TransactionLevel *p = s->parent; p != nullptr && !TransactionIdIsValid(p->transactionId);
			 p = p->parent)
			parents[i++] = p;
		while (i > 0)
			AssignTransactionId(parents[--i]);
		pfree(parents);
	}

	s->transactionId = GetNewTransactionId(isSubXact);

	if (isSubXact)
		SubTransSetParent(s->transactionId, s->parent->transactionId, false);
	else
		RegisterPredicateLockingXid(s->transactionId);

	/* The id lock belongs to the level's own owner. */
	ResourceOwner save = CurrentResourceOwner;

	// Taking the lock can raise an error, and the caller's resource owner has to be put back on
	// that path as well.
	VQ_TRY();
	{
		CurrentResourceOwner = s->curTransactionOwner;
		XactLockTableInsert(s->transactionId);
	}
	VQ_CATCH();
	{
		CurrentResourceOwner = save;
		vq_re_throw();
	}
	VQ_END_TRY();
	CurrentResourceOwner = save;

	if (isSubXact && XLogStandbyInfoActive())
	{
		// There is always room: the list is written out and emptied as soon as its 64th entry is
		// stored. Top-level ids are not listed, as the record's head carries that id.
		unreportedXids[nUnreportedXids++] = s->transactionId;
		if (nUnreportedXids >= kMaxUnreportedXids)
			log_xid_assignment();
	}
}

// Assigns the id on first request, so calling this for information alone costs an id and makes the
// commit write a record. RecordTransactionCommit uses the IfAny variant for that reason.
TransactionId
GetTopTransactionId(void)
{
	if (!TransactionIdIsValid(TopTransactionStateData.transactionId))
		AssignTransactionId(&TopTransactionStateData);
	return TopTransactionStateData.transactionId;
}

// Assigns on first request like GetTopTransactionId, but for the innermost level, and thereby for
// each ancestor still without an id.
TransactionId
GetCurrentTransactionId(void)
{
	TransactionLevel *s = CurrentTransactionState;

	if (!TransactionIdIsValid(s->transactionId))
		AssignTransactionId(s);
	return s->transactionId;
}

// True for the ids of the open levels and of subtransactions committed into them. An aborted level
// is skipped together with its children, but its ancestors are still searched.
bool
TransactionIdIsCurrentTransactionId(TransactionId xid)
{
	if (!TransactionIdIsNormal(xid))
		return false;

	for (TransactionLevel *s = CurrentTransactionState; s != nullptr; s = s->parent)
	{
		if (s->state == TRANS_ABORT || !TransactionIdIsValid(s->transactionId))
			continue;
		if (TransactionIdEquals(xid, s->transactionId))
			return true;

		/* The children are sorted in the circular order. */
		int			low = 0;
		// Without children high is -1 and the loop does not run. For 104 in [101, 102, 104, 107],
		// the first probe is 102 at index 1, which precedes it, so low becomes 2 and the next
		// probe hits.
		int			high = s->nChildXids - 1;

		while (low <= high)
		{
			const int	middle = low + (high - low) / 2;
			const TransactionId probe = s->childXids[middle];

			if (TransactionIdEquals(probe, xid))
				return true;
			// A plain less-than would fail once ids have wrapped round, when a numerically small
			// id can follow a very large one.
			if (TransactionIdPrecedes(probe, xid))
				low = middle + 1;
			else
				high = middle - 1;
		}
	}
	return false;
}

// Looks only at levels still on the stack: a subtransaction that has committed into its parent is
// no longer active, though its transaction id still counts as current.
bool
SubTransactionIsActive(SubTransactionId subxid)
{
	for (TransactionLevel *s = CurrentTransactionState; s != nullptr; s = s->parent)
	{
		if (s->state == TRANS_ABORT)
			continue;
		if (s->subTransactionId == subxid)
			return true;
	}
	return false;
}

// Hands out the level's own array, not a copy. The caller must not free it, and the pointer holds
// only until the array next grows or is released.
int
xactGetCommittedChildren(TransactionId **ptr)
{
	TransactionLevel *s = CurrentTransactionState;

	*ptr = s->nChildXids == 0 ? nullptr : s->childXids;
	return s->nChildXids;
}
