/*
 * xact.cpp
 *	  The transaction state machine: the two state variables of each level
 *	  of the stack, the transitions of the command-level entry points and of
 *	  the transaction-control statements, the command counter, the chain
 *	  checks, and the queries the rest of the server asks.
 *
 * The statements BEGIN, COMMIT, ROLLBACK and PREPARE TRANSACTION only move
 * block states; the next CommitTransactionCommand or AbortCurrentTransaction
 * carries the work out (xact_top.cpp for the top level, xact_subxact.cpp
 * for subtransactions).
 */
#include "vortaq.h"

#include "xact_internal.h"

#include "access/transam.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "utils/combocid.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "access/xact_pending_services.h"

// Keeps a stack of transaction levels, with this static entry at the bottom and
// CurrentTransactionState pointing at the top, and moves each level's block state along. A command
// opens with StartTransactionCommand and closes with CommitTransactionCommand, or with
// AbortCurrentTransaction after an error. A control statement in between leaves a block state that
// the closing call reads as its instruction. Finishing a subtransaction makes its parent current,
// so the loops read CurrentTransactionState again on each turn. The command counter and timestamps
// are globals beside the stack, not part of a level.
TransactionLevel TopTransactionStateData = {
	0, 0, nullptr, 0, TRANS_DEFAULT, TBLOCK_DEFAULT, 0, 0, nullptr, nullptr,
	nullptr, 0, 0, 0, 0, false, false, nullptr,
};
TransactionLevel *CurrentTransactionState = &TopTransactionStateData;

SubTransactionId currentSubTransactionId = 0;
CommandId	currentCommandId = 0;
bool		currentCommandIdUsed = false;
TimestampTz xactStartTimestamp = 0;
TimestampTz stmtStartTimestamp = 0;
TimestampTz xactStopTimestamp = 0;
bool		forceSyncCommit = false;
char	   *prepareGID = nullptr;
MemoryContext TransactionAbortContext = nullptr;
TransactionId unreportedXids[kMaxUnreportedXids];
int			nUnreportedXids = 0;

bool		XactReadOnly = false;
bool		XactDeferrable = false;
bool		MyXactAccessedTempRel = false;

/* ---- printed names ---- */

const char *
TransStateAsString(int phase)
{
	// Indexed by the numeric value of the state, so the order here must match the enum's.
	static const char *const names[] = {"DEFAULT", "START", "INPROGR", "COMMIT", "ABORT", "PREPARE"};

	if (phase >= 0 && phase < static_cast<int>(lengthof(names)))
		return names[phase];
	return "UNRECOGNIZED";
}

const char *
BlockStateAsString(int block_state)
{
	// The same rule holds here: a block state added to the enum needs its name at the same
	// position.
	static const char *const names[] = {
		"DEFAULT", "STARTED", "BEGIN", "INPROGRESS", "END", "ABORT", "ABORT END", "ABORT PEND",
		"PREPARE", "SUB BEGIN", "SUB INPROGRS", "SUB RELEASE", "SUB COMMIT", "SUB ABORT",
		"SUB ABORT END", "SUB ABRT PEND", "SUB RESTART", "SUB AB RESTRT",
	};

	if (block_state >= 0 && block_state < static_cast<int>(lengthof(names)))
		return names[block_state];
	return "UNRECOGNIZED";
}

/* ---- predicates and accessors ---- */

bool
IsTransactionState(void)
{
	// Starting, committing, aborting and preparing all answer false; callers use this to decide
	// whether catalog lookups are possible.
	return CurrentTransactionState->state == TRANS_INPROGRESS;
}

bool
IsAbortedTransactionBlockState(void)
{
	const TransactionBlockState b = CurrentTransactionState->blockState;

	return b == TBLOCK_ABORT || b == TBLOCK_SUBABORT;
}

bool
IsTransactionBlock(void)
{
	const TransactionBlockState b = CurrentTransactionState->blockState;

	// STARTED is a lone statement outside BEGIN, so it is no block; BEGIN counts already, before
	// the command that set it has ended.
	return b != TBLOCK_DEFAULT && b != TBLOCK_STARTED;
}

bool
IsTransactionOrTransactionBlock(void)
{
	return CurrentTransactionState->blockState != TBLOCK_DEFAULT;
}

bool
IsSubTransaction(void)
{
	return CurrentTransactionState->nestingLevel >= 2;
}

char
TransactionBlockStatusCode(void)
{
	const TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_DEFAULT:
		case TBLOCK_STARTED:
			return 'I';
		case TBLOCK_BEGIN:
		case TBLOCK_INPROGRESS:
		case TBLOCK_END:
		case TBLOCK_PREPARE:
		case TBLOCK_SUBBEGIN:
		case TBLOCK_SUBINPROGRESS:
		case TBLOCK_SUBRELEASE:
		case TBLOCK_SUBCOMMIT:
			return 'T';
		case TBLOCK_ABORT:
		case TBLOCK_ABORT_END:
		case TBLOCK_ABORT_PENDING:
		case TBLOCK_SUBABORT:
		case TBLOCK_SUBABORT_END:
		case TBLOCK_SUBABORT_PENDING:
		// Reports E although the level being rolled back to may still be live.
		case TBLOCK_SUBRESTART:
		case TBLOCK_SUBABORT_RESTART:
			return 'E';
	}
	elog(FATAL, "invalid transaction block state: %s", block_state_name(s));
}

TransactionId
GetTopTransactionIdIfAny(void)
{
	// Reads the bottom entry, not the current one, so a subtransaction gets the id of its
	// top-level transaction, or 0 if none is assigned yet.
	return TopTransactionStateData.transactionId;
}

TransactionId
GetCurrentTransactionIdIfAny(void)
{
	return CurrentTransactionState->transactionId;
}

TransactionId
GetStableLatestTransactionId(void)
{
	static LocalTransactionId lxid = 0;
	static TransactionId stablexid = InvalidTransactionId;
	const LocalTransactionId mine = MyProc != nullptr ? MyProc->lxid : 0;

	// The answer is kept for one local transaction id. If no id is assigned at the first call and
	// the next one is 500, later calls still give 500, even if this transaction is then assigned
	// 503. Without a local id (0) the value is worked out afresh on each call.
	if (lxid != mine || mine == 0)
	{
		lxid = mine;
		stablexid = GetTopTransactionIdIfAny();
		if (!TransactionIdIsValid(stablexid))
			stablexid = ReadNewTransactionId();
	}
	return stablexid;
}

SubTransactionId
GetCurrentSubTransactionId(void)
{
	return CurrentTransactionState->subTransactionId;
}

int
GetCurrentTransactionNestLevel(void)
{
	return CurrentTransactionState->nestingLevel;
}

bool
TransactionStartedDuringRecovery(void)
{
	return CurrentTransactionState->startedInRecovery;
}

CommandId
GetCurrentCommandId(bool used)
{
	// A call with false leaves an earlier true in place; only CommandCounterIncrement clears the
	// flag.
	if (used)
		currentCommandIdUsed = true;
	return currentCommandId;
}

TimestampTz
GetCurrentTransactionStartTimestamp(void)
{
	return xactStartTimestamp;
}

TimestampTz
GetCurrentStatementStartTimestamp(void)
{
	return stmtStartTimestamp;
}

TimestampTz
GetCurrentTransactionStopTimestamp(void)
{
	// Zero means no stop time is recorded; the clock is then read on each call, so two calls may
	// differ.
	if (xactStopTimestamp != 0)
		return xactStopTimestamp;
	return GetCurrentTimestamp();
}

void
SetCurrentStatementStartTimestamp(void)
{
	stmtStartTimestamp = GetCurrentTimestamp();
}

void
ForceSyncCommit(void)
{
	forceSyncCommit = true;
}

/* ---- command counter ---- */

constexpr CommandId kMaxCommandId = 0xFFFFFFFF;

void
CommandCounterIncrement(void)
{
	// If nobody took the current id for use, no change carries it, so it can serve the next
	// command too and the counter is spared.
	if (!currentCommandIdUsed)
		return;

	if (currentCommandId == kMaxCommandId)
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						errmsg("cannot have more than 2^32-1 commands in a transaction")));
	currentCommandId++;
	// The new id is unused so far, so a second call right after this one does nothing.
	currentCommandIdUsed = false;

	SnapshotSetCommandId(currentCommandId);

	/* The command's catalog changes become visible to this process. */
	AtCCI_RelationMap();
	CommandEndInvalidationMessages();
}

/* ---- chain checks ---- */

void
PreventTransactionChain(bool isTopLevel, const char *stmtType)
{
	// A lone statement in STARTED passes. These checks must run before the statement does work
	// that could not be rolled back.
	if (IsTransactionBlock())
		ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
						errmsg("%s cannot run inside a transaction block", stmtType)));
	if (IsSubTransaction())
		ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
						errmsg("%s cannot run inside a subtransaction", stmtType)));
	if (!isTopLevel)
		ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
						errmsg("%s cannot be executed from a function or multi-command string",
							   stmtType)));
	if (CurrentTransactionState->blockState != TBLOCK_DEFAULT &&
		CurrentTransactionState->blockState != TBLOCK_STARTED)
		elog(FATAL, "cannot prevent transaction chain");
}

void
RequireTransactionChain(bool isTopLevel, const char *stmtType)
{
	// A call from a function or multi-command string passes, even with no block open.
	if (IsTransactionBlock() || IsSubTransaction() || !isTopLevel)
		return;
	ereport(ERROR, (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
					errmsg("%s can only be used in transaction blocks", stmtType)));
}

bool
IsInTransactionChain(bool isTopLevel)
{
	// True in exactly the cases where PreventTransactionChain would raise an error.
	return IsTransactionBlock() || IsSubTransaction() || !isTopLevel ||
		(CurrentTransactionState->blockState != TBLOCK_DEFAULT &&
		 CurrentTransactionState->blockState != TBLOCK_STARTED);
}

/* ---- command-level entry points ---- */

/* Aborts and cleans up the top level; the block state becomes DEFAULT. */
static void
abort_and_clean_up(TransactionLevel *s)
{
	AbortTransaction();
	CleanupTransaction();
	s->blockState = TBLOCK_DEFAULT;
}

/* Block state DEFAULT: nothing runs, unless an error came while the transaction was starting. */
static void
abort_outside_block(TransactionLevel *s)
{
	if (s->state == TRANS_DEFAULT)
		return;
	// StartTransaction failed partway; the state is moved on so that AbortTransaction finds a
	// transaction in progress.
	if (s->state == TRANS_START)
		s->state = TRANS_INPROGRESS;
	abort_and_clean_up(s);
}

void
StartTransactionCommand(void)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_DEFAULT:
			StartTransaction();
			// Set only once StartTransaction has returned. An error during the start leaves
			// DEFAULT, the case abort_outside_block handles.
			s->blockState = TBLOCK_STARTED;
			break;
		case TBLOCK_INPROGRESS:
		case TBLOCK_SUBINPROGRESS:
		case TBLOCK_ABORT:
		case TBLOCK_SUBABORT:
			break;
		// STARTED lands here as well: a second start without a commit or abort between is an
		// error.
		default:
			elog(ERROR, "StartTransactionCommand: unexpected state %s", block_state_name(s));
			return;
	}
	// Done inside an open block too, so each command begins in the transaction's memory context,
	// whatever was current before.
	SwitchToMemoryContext(CurTransactionContext);
}

/* Sub-commits levels while the current one is in the given block state. */
static void
commit_levels_in_state(TransactionBlockState state)
{
	// The caller has already seen the state on the current level, so one commit comes before the
	// first test. With two nested levels in SUBRELEASE under a SUBINPROGRESS parent, it commits
	// twice and stops at the parent.
	do
	{
		CommitSubTransaction();
	} while (CurrentTransactionState->blockState == state);
}

/* The restart of ROLLBACK TO: a fresh level with the old one's name and savepoint level. */
static void
restart_subtransaction(bool abort_first)
{
	TransactionLevel *s = CurrentTransactionState;
	char	   *name = s->name;
	const int	savepointLevel = s->savepointLevel;

	// The name is taken off the old level first, so cleaning that level up leaves the string alone
	// for the new one.
	s->name = nullptr;
	// A level that failed earlier was aborted when the error came and needs cleanup only.
	if (abort_first)
		AbortSubTransaction();
	CleanupSubTransaction();

	PushTransaction();
	// PushTransaction has made a new level current; the old pointer must not be used after the
	// cleanup.
	s = CurrentTransactionState;
	s->name = name;
	s->savepointLevel = savepointLevel;

	/* DefineSavepoint left the level in SUB BEGIN: start it. */
	StartSubTransaction();
	// The new level is live, so ROLLBACK TO makes a block usable again after an error.
	s->blockState = TBLOCK_SUBINPROGRESS;
}

void
CommitTransactionCommand(void)
{
	for (;;)
	{
		TransactionLevel *s = CurrentTransactionState;

		switch (s->blockState)
		{
			case TBLOCK_DEFAULT:
				elog(FATAL, "CommitTransactionCommand: unexpected state %s", block_state_name(s));
				break;
			case TBLOCK_STARTED:
			case TBLOCK_END:
				// The block state changes only after the commit returns. If the commit raises an
				// error, STARTED or END is still there and AbortCurrentTransaction aborts and
				// cleans up.
				CommitTransaction();
				s->blockState = TBLOCK_DEFAULT;
				break;
			case TBLOCK_BEGIN:
				// The transaction itself has been running since StartTransactionCommand; only the
				// block becomes open now.
				s->blockState = TBLOCK_INPROGRESS;
				break;
			case TBLOCK_INPROGRESS:
			case TBLOCK_SUBINPROGRESS:
				CommandCounterIncrement();
				break;
			case TBLOCK_ABORT:
			case TBLOCK_SUBABORT:
				// A failed block stays as it is until a ROLLBACK, COMMIT or ROLLBACK TO moves it
				// on.
				break;
			case TBLOCK_ABORT_END:
				// AbortTransaction already ran when the error came, so only cleanup is left.
				CleanupTransaction();
				s->blockState = TBLOCK_DEFAULT;
				break;
			case TBLOCK_ABORT_PENDING:
				abort_and_clean_up(s);
				break;
			case TBLOCK_PREPARE:
				PrepareTransaction();
				s->blockState = TBLOCK_DEFAULT;
				break;
			case TBLOCK_SUBBEGIN:
				StartSubTransaction();
				s->blockState = TBLOCK_SUBINPROGRESS;
				break;
			case TBLOCK_SUBRELEASE:
				commit_levels_in_state(TBLOCK_SUBRELEASE);
				break;
			case TBLOCK_SUBCOMMIT:
				// COMMIT inside savepoints marked every sublevel SUBCOMMIT and the top END, or
				// PREPARE for PREPARE TRANSACTION. The sublevels are folded into their parents
				// first, then the top is finished.
				commit_levels_in_state(TBLOCK_SUBCOMMIT);
				s = CurrentTransactionState;
				if (s->blockState == TBLOCK_END)
				{
					CommitTransaction();
					s->blockState = TBLOCK_DEFAULT;
				}
				else if (s->blockState == TBLOCK_PREPARE)
				{
					PrepareTransaction();
					s->blockState = TBLOCK_DEFAULT;
				}
				else
					elog(ERROR, "CommitTransactionCommand: unexpected state %s",
						 block_state_name(s));
				break;
			case TBLOCK_SUBABORT_PENDING:
				AbortSubTransaction();
				CleanupSubTransaction();
				continue;		/* again, on the parent */
			case TBLOCK_SUBABORT_END:
				CleanupSubTransaction();
				// The parent carries its own instruction. After ROLLBACK in a failed savepoint the
				// top is in ABORT_PENDING, so the next turn aborts it.
				continue;
			case TBLOCK_SUBRESTART:
				restart_subtransaction(true);
				break;
			case TBLOCK_SUBABORT_RESTART:
				restart_subtransaction(false);
				break;
		}
		return;
	}
}

void
AbortCurrentTransaction(void)
{
	for (;;)
	{
		TransactionLevel *s = CurrentTransactionState;

		switch (s->blockState)
		{
			case TBLOCK_DEFAULT:
				abort_outside_block(s);
				break;
			// In these states no open block is left for the user to end, so an error finishes the
			// whole transaction at once.
			case TBLOCK_STARTED:
			case TBLOCK_BEGIN:
			case TBLOCK_END:
			case TBLOCK_ABORT_PENDING:
			case TBLOCK_PREPARE:
				abort_and_clean_up(s);
				break;
			case TBLOCK_INPROGRESS:
				// The work is undone now, but the level stays, failed, until the user ends the
				// block; cleanup waits for that.
				AbortTransaction();
				s->blockState = TBLOCK_ABORT;
				break;
			case TBLOCK_ABORT:
			case TBLOCK_SUBABORT:
				break;
			case TBLOCK_ABORT_END:
				CleanupTransaction();
				s->blockState = TBLOCK_DEFAULT;
				break;
			case TBLOCK_SUBINPROGRESS:
				// Only this level fails. Its parents stay live, so ROLLBACK TO can still save the
				// block.
				AbortSubTransaction();
				s->blockState = TBLOCK_SUBABORT;
				break;
			case TBLOCK_SUBBEGIN:
			case TBLOCK_SUBRELEASE:
			case TBLOCK_SUBCOMMIT:
			case TBLOCK_SUBABORT_PENDING:
			case TBLOCK_SUBRESTART:
				// The error hit while the level was starting or ending, so it is dropped and the
				// error passes to the parent. A parent in SUBINPROGRESS is then aborted and left
				// in SUBABORT.
				AbortSubTransaction();
				CleanupSubTransaction();
				continue;
			case TBLOCK_SUBABORT_END:
			case TBLOCK_SUBABORT_RESTART:
				CleanupSubTransaction();
				continue;
		}
		return;
	}
}

void
AbortOutOfAnyTransaction(void)
{
	// Unlike AbortCurrentTransaction, this leaves no failed block behind: each turn removes one
	// sublevel, and the loop ends once the top level is back in DEFAULT.
	for (;;)
	{
		TransactionLevel *s = CurrentTransactionState;

		switch (s->blockState)
		{
			case TBLOCK_DEFAULT:
				abort_outside_block(s);
				return;
			case TBLOCK_STARTED:
			case TBLOCK_BEGIN:
			case TBLOCK_INPROGRESS:
			case TBLOCK_END:
			case TBLOCK_ABORT_PENDING:
			case TBLOCK_PREPARE:
				abort_and_clean_up(s);
				return;
			case TBLOCK_ABORT:
			case TBLOCK_ABORT_END:
				// Already aborted, so a second AbortTransaction is skipped.
				CleanupTransaction();
				s->blockState = TBLOCK_DEFAULT;
				return;
			case TBLOCK_SUBBEGIN:
			case TBLOCK_SUBINPROGRESS:
			case TBLOCK_SUBRELEASE:
			case TBLOCK_SUBCOMMIT:
			case TBLOCK_SUBABORT_PENDING:
			case TBLOCK_SUBRESTART:
				AbortSubTransaction();
				CleanupSubTransaction();
				break;
			case TBLOCK_SUBABORT:
			case TBLOCK_SUBABORT_END:
			case TBLOCK_SUBABORT_RESTART:
				CleanupSubTransaction();
				break;
		}
	}
}

/* ---- transaction-control statements ---- */

void
BeginTransactionBlock(void)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_STARTED:
			s->blockState = TBLOCK_BEGIN;
			break;
		case TBLOCK_INPROGRESS:
		case TBLOCK_SUBINPROGRESS:
		case TBLOCK_ABORT:
		case TBLOCK_SUBABORT:
			// Only a warning: the state is unchanged and the open transaction goes on.
			ereport(WARNING, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
							  errmsg("there is already a transaction in progress")));
			break;
		default:
			elog(FATAL, "BeginTransactionBlock: unexpected state %s", block_state_name(s));
	}
}

/*
 * COMMIT of a failed subtransaction, or ROLLBACK inside one: every level
 * below the top becomes pending abort (live) or abort end (failed), and so
 * does the top; a level in any other state is fatal, `who` naming the
 * statement.
 */
static void
mark_block_for_abort(const char *who)
{
	TransactionLevel *s = CurrentTransactionState;

	// Follows parent links without changing which level is current. With a live top, a live
	// savepoint and a failed one inside it, the states become ABORT_PENDING, SUBABORT_PENDING and
	// SUBABORT_END; CommitTransactionCommand then works from the innermost outward.
	while (s->parent != nullptr)
	{
		if (s->blockState == TBLOCK_SUBINPROGRESS)
			s->blockState = TBLOCK_SUBABORT_PENDING;
		else if (s->blockState == TBLOCK_SUBABORT)
			s->blockState = TBLOCK_SUBABORT_END;
		else
			elog(FATAL, "%s: unexpected state %s", who, block_state_name(s));
		s = s->parent;
	}
	if (s->blockState == TBLOCK_INPROGRESS)
		s->blockState = TBLOCK_ABORT_PENDING;
	else if (s->blockState == TBLOCK_ABORT)
		s->blockState = TBLOCK_ABORT_END;
	else
		elog(FATAL, "%s: unexpected state %s", who, block_state_name(s));
}

bool
EndTransactionBlock(void)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_STARTED:
			ereport(WARNING, (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
							  errmsg("there is no transaction in progress")));
			// True means the work will be committed, false that COMMIT turns into a rollback. Here
			// STARTED is kept, so the lone statement commits as usual.
			return true;
		case TBLOCK_INPROGRESS:
			s->blockState = TBLOCK_END;
			return true;
		case TBLOCK_SUBINPROGRESS:
			// Every level must be live; a failed one beneath a live one would mean a damaged
			// stack.
			while (s->parent != nullptr)
			{
				if (s->blockState != TBLOCK_SUBINPROGRESS)
					elog(FATAL, "EndTransactionBlock: unexpected state %s", block_state_name(s));
				s->blockState = TBLOCK_SUBCOMMIT;
				s = s->parent;
			}
			if (s->blockState != TBLOCK_INPROGRESS)
				elog(FATAL, "EndTransactionBlock: unexpected state %s", block_state_name(s));
			s->blockState = TBLOCK_END;
			return true;
		case TBLOCK_SUBABORT:
			mark_block_for_abort("EndTransactionBlock");
			return false;
		case TBLOCK_ABORT:
			s->blockState = TBLOCK_ABORT_END;
			return false;
		default:
			break;
	}
	elog(FATAL, "EndTransactionBlock: unexpected state %s", block_state_name(s));
}

void
UserAbortTransactionBlock(void)
{
	TransactionLevel *s = CurrentTransactionState;

	switch (s->blockState)
	{
		case TBLOCK_STARTED:
			ereport(NOTICE, (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
							 errmsg("there is no transaction in progress")));
			// Unlike COMMIT outside a block, this does change the outcome: the statement's own
			// transaction is aborted, not committed.
			s->blockState = TBLOCK_ABORT_PENDING;
			break;
		case TBLOCK_INPROGRESS:
			s->blockState = TBLOCK_ABORT_PENDING;
			break;
		case TBLOCK_SUBINPROGRESS:
		case TBLOCK_SUBABORT:
			mark_block_for_abort("UserAbortTransactionBlock");
			break;
		case TBLOCK_ABORT:
			s->blockState = TBLOCK_ABORT_END;
			break;
		default:
			elog(FATAL, "UserAbortTransactionBlock: unexpected state %s", block_state_name(s));
	}
}

bool
PrepareTransactionBlock(const char *gid)
{
	// A failed block is only rolled back; the gid is not kept.
	if (!EndTransactionBlock())
		return false;

	TransactionLevel *s = CurrentTransactionState;

	// Inside savepoints the current level is in SUBCOMMIT; the END to be replaced is on the top
	// level.
	while (s->parent != nullptr)
		s = s->parent;
	if (s->blockState != TBLOCK_END)
		return false;			/* outside a block: the statement commits */

	s->blockState = TBLOCK_PREPARE;
	// Copied into transaction-long memory, because PrepareTransaction runs later, in
	// CommitTransactionCommand, when the caller's string may be gone.
	prepareGID = MemoryContextStrdup(TopTransactionContext, gid);
	return true;
}
