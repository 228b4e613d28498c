/*
 * portal_run.cpp
 *	  Portal execution: the strategy by which a portal's statement list
 *	  runs, starting a portal, running it for a row count or to completion,
 *	  fetching from it in any direction while its position is kept, and
 *	  the completion tags of planned statements.  Also the query
 *	  descriptors that portals hand the executor.
 *
 * A single SELECT runs incrementally: its executor keeps its state between
 * runs.  A single statement with RETURNING, a SELECT with a data-modifying
 * WITH and a utility statement that returns rows run to completion into
 * the portal's hold store on first use and are read from there.  Anything
 * else runs all its statements to completion at once.
 *
 * Every entry saves the active portal, the resource owner and the memory
 * contexts it replaces; an error marks the portal failed, puts them back
 * and propagates.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "commands/prepare.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/rowtype.h"
#include "executor/tstoreReceiver.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "port/vq_strings.h"
#include "tcop/portal_run.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/tuplestore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

/* The global state a portal entry replaces and puts back. */
struct SavedPortalState
{
	Portal		active_portal;
	ResourceOwner resource_owner;
	MemoryContext portal_context;
	MemoryContext current_context;

	static SavedPortalState capture()
	{
		return {ActivePortal, CurrentResourceOwner, PortalContext, CurrentMemoryContext};
	}

	void		restore() const
	{
		ActivePortal = active_portal;
		CurrentResourceOwner = resource_owner;
		PortalContext = portal_context;
		SwitchToMemoryContext(current_context);
	}
};

/* Makes the portal active, its resource owner current (when it has one) and its memory current. */
void
enter_portal(Portal portal)
{
	ActivePortal = portal;
	if (portal->resource_owner != nullptr)
		CurrentResourceOwner = portal->resource_owner;
	PortalContext = PortalGetHeapMemory(portal);
	SwitchToMemoryContext(PortalGetHeapMemory(portal));
}

/* A fresh portal is at its start with no row read. */
void
reset_position(Portal portal)
{
	portal->at_start = true;
	portal->at_end = false;
	portal->position = 0;
	portal->position_overflow = false;
}

/*
 * Runs body inside the portal (entered as above) and gives the caller back
 * its state (restore); an error marks the portal failed on its way out.
 * Both happen as the body's scope is left, an ERROR passing through: they
 * only store pointers and states (a failed portal's clean-up hook merely
 * detaches its executor state, which the abort releases), so they raise
 * nothing while the error unwinds and no recovery point of its own is
 * needed.
 */
template <typename Body, typename Restore>
void
run_in_portal(Portal portal, Body &&body, Restore &&restore)
{
	struct LeavePortal
	{
		Portal		portal;
		Restore    &restore;
		bool		completed;

		~LeavePortal()
		{
			if (!completed)
				MarkPortalFailed(portal);
			restore();
		}
	}			leave{portal, restore, false};

	enter_portal(portal);
	body();
	leave.completed = true;
}

bool
returns_rows(Portal portal)
{
	return portal->result_desc != nullptr;
}

/* Statements that run without a snapshot of their own. */
bool
runs_without_snapshot(Node *stmt)
{
	return IsA(stmt, TransactionControlStmt) || IsA(stmt, LockTablesStmt) || IsA(stmt, SetVariableStmt) ||
		IsA(stmt, ShowVariableStmt) || IsA(stmt, SetConstraintsModeStmt) || IsA(stmt, FetchMoveStmt) ||
		IsA(stmt, ListenChannelStmt) || IsA(stmt, NotifyChannelStmt) || IsA(stmt, UnlistenChannelStmt) ||
		IsA(stmt, CheckpointRequestStmt);
}

/*
 * "<word> <n>" into a completion tag, n in decimal: every statement writes
 * one, and the formatting routine would cost more than a short statement's
 * row.  Answers the tag's end.
 */
template <size_t N>
char *
put_counted_tag(char *tag, const char (&word)[N], uint32 n)
{
	/* the word is a literal: its length is known here */
	constexpr size_t len = N - 1;

	memcpy(tag, word, len);
	tag[len] = ' ';
	vq_lltoa(static_cast<int64>(n), tag + len + 1);
	return tag + len + 1 + strlen(tag + len + 1);
}

/* The completion tag of a planned statement, from the executor's counts. */
void
format_query_tag(char *tag, CmdType operation, uint32 processed, Oid last_oid)
{
	switch (operation)
	{
		case CMD_SELECT:
			put_counted_tag(tag, "SELECT", processed);
			break;
		case CMD_INSERT:
			{
				/* "INSERT <oid> <count>": the row's OID when one row was inserted, else 0 */
				char	   *end = put_counted_tag(tag, "INSERT", processed == 1 ? last_oid : InvalidOid);

				*end = ' ';
				vq_lltoa(static_cast<int64>(processed), end + 1);
			}
			break;
		case CMD_UPDATE:
			put_counted_tag(tag, "UPDATE", processed);
			break;
		case CMD_DELETE:
			put_counted_tag(tag, "DELETE", processed);
			break;
		default:
			strlcpy(tag, "???", COMPLETION_TAG_BUFSIZE);
			break;
	}
}

/*
 * Runs a utility statement of the portal through the dispatcher, with the
 * transaction snapshot active unless the statement must run without one.
 */
void
PortalRunUtility(Portal portal, Node *utilityStmt, bool isTopLevel, DestReceiver *dest, char *completionTag)
{
	bool		pushed_snapshot = false;

	elog(DEBUG3, "ProcessUtility");
	if (!runs_without_snapshot(utilityStmt))
	{
		PushActiveSnapshot(GetTransactionSnapshot());
		pushed_snapshot = true;
	}

	ProcessUtility(utilityStmt, portal->source_text,
				   isTopLevel ? UTILITY_CONTEXT_TOPLEVEL : UTILITY_CONTEXT_QUERY, portal->parameters, dest,
				   completionTag);

	/* A transaction statement may have left another context current. */
	SwitchToMemoryContext(PortalGetHeapMemory(portal));

	if (pushed_snapshot && ActiveSnapshotSet())
		PopActiveSnapshot();
}

/*
 * Runs every statement of the portal to completion.  Rows of the
 * statements that set the tag go to dest, the others' to altdest.
 */
void
run_portal_statements(Portal portal, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
					  char *completionTag)
{
	bool		pushed_snapshot = false;
	ListElement *cell;

	/* Rows of a whole statement list never go out as the rows of an Execute. */
	if (dest->dest_kind == DestRemoteExecute)
		dest = None_Receiver;
	if (altdest->dest_kind == DestRemoteExecute)
		altdest = None_Receiver;

	foreach(cell, portal->statements)
	{
		Node	   *stmt = static_cast<Node *>(lfirst(cell));

		InterruptCheck();

		if (IsA(stmt, PlannedStmt) && reinterpret_cast<PlannedStmt *>(stmt)->utilityStmt == nullptr)
		{
			PlannedStmt *pstmt = reinterpret_cast<PlannedStmt *>(stmt);

			if (log_executor_stats)
				ResetUsage();
			if (!pushed_snapshot)
			{
				PushActiveSnapshot(GetTransactionSnapshot());
				pushed_snapshot = true;
			}
			else
				UpdateActiveSnapshotCommandId();

			if (pstmt->canSetTag)
				ProcessQuery(pstmt, portal->source_text, portal->parameters, dest, completionTag);
			else
				ProcessQuery(pstmt, portal->source_text, portal->parameters, altdest, nullptr);

			if (log_executor_stats)
				ShowUsage("EXECUTOR STATISTICS");
		}
		else if (list_length(portal->statements) == 1)
			PortalRunUtility(portal, stmt, isTopLevel, dest, completionTag);
		else
			PortalRunUtility(portal, stmt, isTopLevel, altdest, nullptr);

		if (lnext(cell) != nullptr)
			CommandCounterIncrement();
		MemoryContextDeleteChildren(PortalGetHeapMemory(portal));
	}

	if (pushed_snapshot)
		PopActiveSnapshot();

	/* A list that did no work of its own (a rule replaced it) still answers its command. */
	if (completionTag != nullptr && completionTag[0] == '\0')
	{
		if (portal->command_tag != nullptr)
			strlcpy(completionTag, portal->command_tag, COMPLETION_TAG_BUFSIZE);
		if (strcmp(completionTag, "SELECT") == 0)
			strlcpy(completionTag, "SELECT 0 0", COMPLETION_TAG_BUFSIZE);
		else if (strcmp(completionTag, "INSERT") == 0)
			strlcpy(completionTag, "INSERT 0 0", COMPLETION_TAG_BUFSIZE);
		else if (strcmp(completionTag, "UPDATE") == 0)
			strlcpy(completionTag, "UPDATE 0", COMPLETION_TAG_BUFSIZE);
		else if (strcmp(completionTag, "DELETE") == 0)
			strlcpy(completionTag, "DELETE 0", COMPLETION_TAG_BUFSIZE);
	}
}

/* Runs the portal's statements to completion into its hold store, where later runs read them. */
void
FillPortalStore(Portal portal, bool isTopLevel)
{
	char		tag[COMPLETION_TAG_BUFSIZE];

	PortalCreateHoldStore(portal);
	DestReceiver *receiver = CreateDestReceiver(DestTuplestore);

	SetTuplestoreDestReceiverParams(receiver, portal->hold_store, portal->hold_context, false);
	tag[0] = '\0';

	switch (portal->strategy)
	{
		case STRATEGY_SINGLE_RETURNING:
		case STRATEGY_SINGLE_MODIFYING_WITH:
			run_portal_statements(portal, isTopLevel, receiver, None_Receiver, tag);
			break;
		case STRATEGY_UTILITY_ROWS:
			PortalRunUtility(portal, static_cast<Node *>(list_nth(portal->statements, 0)), isTopLevel, receiver,
							 tag);
			break;
		default:
			elog(ERROR, "unsupported portal strategy: %d", static_cast<int>(portal->strategy));
			__builtin_unreachable();
	}

	if (tag[0] != '\0')
		portal->command_tag = MemoryContextStrdup(PortalGetHeapMemory(portal), tag);
	receiver->destroy(receiver);
}

/* Sends up to count rows of the hold store (0: all) in the direction to dest. */
uint32
run_from_hold_store(Portal portal, ScanDirection direction, int32 count, DestReceiver *dest)
{
	TupleTableSlot *slot = MakeSingleTupleTableSlot(portal->result_desc);
	uint32		sent = 0;

	dest->begin_rows(dest, CMD_SELECT, portal->result_desc);
	if (direction != NoMovementScanDirection)
	{
		MemoryContext old = SwitchToMemoryContext(portal->hold_context);

		for (;;)
		{
			if (!tuplestore_gettupleslot(portal->hold_store, direction == ForwardScanDirection, false, slot))
				break;
			dest->accept_row(slot, dest);
			ExecClearTuple(slot);
			sent++;
			if (count > 0 && sent == static_cast<uint32>(count))
				break;
		}
		SwitchToMemoryContext(old);
	}
	dest->end_rows(dest);
	ExecDropSingleTupleTableSlot(slot);
	return sent;
}

/*
 * Fetches up to count rows forward or backward (FETCH_ALL: all) into dest
 * and moves the position by what was fetched.
 */
uint32
PortalRunSelect(Portal portal, bool forward, int32 count, DestReceiver *dest)
{
	QueryDesc  *qd = portal->query_desc;
	ScanDirection direction;
	uint32		nprocessed;

	if (qd != nullptr)
		qd->dest_receiver = dest;

	const bool	all = count == 0 || count == FETCH_ALL;
	const int32 run_count = count == FETCH_ALL ? 0 : count;

	if (forward)
		direction = (portal->at_end || count <= 0) ? NoMovementScanDirection : ForwardScanDirection;
	else
	{
		if ((portal->cursor_options & CURSOR_OPTION_NO_SCROLL) != 0)
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("cursor can only scan forward"),
					 errhint("Declare it with SCROLL option to enable backward scan.")));
		direction = (portal->at_start || count <= 0) ? NoMovementScanDirection : BackwardScanDirection;
	}

	if (portal->hold_store != nullptr)
		nprocessed = run_from_hold_store(portal, direction, run_count, dest);
	else
	{
		PushActiveSnapshot(qd->query_snapshot);
		ExecutorRun(qd, direction, run_count);
		nprocessed = qd->executor_state->processed_count;
		PopActiveSnapshot();
	}

	if (direction == ForwardScanDirection)
	{
		if (nprocessed > 0)
			portal->at_start = false;
		if (all || nprocessed < static_cast<uint32>(run_count))
			portal->at_end = true;

		int32		moved;

		if (__builtin_add_overflow(portal->position, nprocessed, &moved))
		{
			portal->position = static_cast<int32>(static_cast<uint32>(portal->position) + nprocessed);
			portal->position_overflow = true;
		}
		else
			portal->position = moved;
	}
	else if (direction == BackwardScanDirection)
	{
		/* The row after the end counts as a position of its own. */
		if (nprocessed > 0 && portal->at_end)
		{
			portal->at_end = false;
			portal->position++;
		}
		if (all || nprocessed < static_cast<uint32>(run_count))
		{
			portal->at_start = true;
			portal->position = 0;
			portal->position_overflow = false;
		}
		else
		{
			const int32 old = portal->position;

			portal->position = static_cast<int32>(static_cast<uint32>(old) - nprocessed);
			if (portal->position >= old || portal->position <= 0)
				portal->position_overflow = true;
		}
	}
	return nprocessed;
}

/* Back to the start: the hold store is rescanned, the executor rewound. */
void
rewind_portal(Portal portal)
{
	if (portal->hold_store != nullptr)
	{
		MemoryContext old = SwitchToMemoryContext(portal->hold_context);

		tuplestore_rescan(portal->hold_store);
		SwitchToMemoryContext(old);
	}
	if (portal->query_desc != nullptr)
	{
		PushActiveSnapshot(portal->query_desc->query_snapshot);
		ExecutorRewind(portal->query_desc);
		PopActiveSnapshot();
	}
	reset_position(portal);
}

/* Skips rows: fetches them into the do-nothing receiver. */
void
skip_rows(Portal portal, bool forward, int32 count)
{
	(void) PortalRunSelect(portal, forward, count, None_Receiver);
}

/* Forward or backward with a count of 0 or more. */
uint32
fetch_in_direction(Portal portal, bool forward, int32 count, DestReceiver *dest)
{
	const bool	discard = dest->dest_kind == DestNone;

	if (count == 0)
	{
		/* Count 0 is the current row again. */
		const bool	on_row = !portal->at_start && !portal->at_end;

		if (discard)
			return on_row ? 1 : 0;
		if (on_row)
		{
			skip_rows(portal, false, 1);
			return PortalRunSelect(portal, true, 1, dest);
		}
	}
	else if (!forward && count == FETCH_ALL && discard)
	{
		/* MOVE BACKWARD ALL: the rows between here and the start, without reading them. */
		uint32		result = static_cast<uint32>(portal->position);

		if (result > 0 && !portal->at_end)
			result--;
		rewind_portal(portal);
		return result;
	}
	return PortalRunSelect(portal, forward, count, dest);
}

uint32
fetch_absolute(Portal portal, int32 count, DestReceiver *dest)
{
	if (count > 0)
	{
		if (portal->position_overflow || portal->position == FETCH_ALL || count - 1 <= portal->position / 2)
		{
			/* Nearer the start than the current row: go from the start. */
			rewind_portal(portal);
			if (count > 1)
				skip_rows(portal, true, count - 1);
		}
		else
		{
			int32		pos = portal->position;

			if (portal->at_end)
				pos++;
			if (count <= pos)
				skip_rows(portal, false, pos - count + 1);
			else if (count - pos > 1)
				skip_rows(portal, true, count - pos - 1);
		}
		return PortalRunSelect(portal, true, 1, dest);
	}
	if (count == 0)
	{
		rewind_portal(portal);
		return PortalRunSelect(portal, true, 0, dest);
	}
	/* From the end. */
	skip_rows(portal, true, FETCH_ALL);
	if (count < -1)
		skip_rows(portal, false, -count - 1);
	return PortalRunSelect(portal, false, 1, dest);
}

uint32
fetch_relative(Portal portal, int32 count, DestReceiver *dest)
{
	if (count > 0)
	{
		if (count > 1)
			skip_rows(portal, true, count - 1);
		return PortalRunSelect(portal, true, 1, dest);
	}
	if (count == 0)
		return fetch_in_direction(portal, true, 0, dest);
	if (count < -1)
		skip_rows(portal, false, -count - 1);
	return PortalRunSelect(portal, false, 1, dest);
}

/* Turns every fetch direction into forward and backward fetches. */
uint32
DoPortalRunFetch(Portal portal, FetchDirection fdirection, int32 count, DestReceiver *dest)
{
	switch (fdirection)
	{
		case FETCH_FORWARD:
		case FETCH_BACKWARD:
		{
			bool		forward = fdirection == FETCH_FORWARD;

			if (count < 0)
			{
				forward = !forward;
				count = -count;
			}
			return fetch_in_direction(portal, forward, count, dest);
		}
		case FETCH_ABSOLUTE:
			return fetch_absolute(portal, count, dest);
		case FETCH_RELATIVE:
			return fetch_relative(portal, count, dest);
	}
	elog(ERROR, "bogus direction");
	__builtin_unreachable();
}

}								/* namespace */

PortalStrategy
ChoosePortalStrategy(List *stmts)
{
	if (list_length(stmts) == 1)
	{
		Node	   *stmt = static_cast<Node *>(lfirst(list_head(stmts)));

		if (IsA(stmt, Query))
		{
			Query	   *query = reinterpret_cast<Query *>(stmt);

			if (query->canSetTag)
			{
				if (query->commandType == CMD_SELECT && query->utilityStmt == nullptr)
					return query->hasModifyingCTE ? STRATEGY_SINGLE_MODIFYING_WITH : STRATEGY_SINGLE_SELECT;
				if (query->commandType == CMD_UTILITY && query->utilityStmt != nullptr)
					return UtilityReturnsTuples(query->utilityStmt) ? STRATEGY_UTILITY_ROWS
						: STRATEGY_MULTIPLE;
			}
		}
		else if (IsA(stmt, PlannedStmt))
		{
			PlannedStmt *pstmt = reinterpret_cast<PlannedStmt *>(stmt);

			if (pstmt->canSetTag && pstmt->commandType == CMD_SELECT && pstmt->utilityStmt == nullptr)
				return pstmt->hasModifyingCTE ? STRATEGY_SINGLE_MODIFYING_WITH : STRATEGY_SINGLE_SELECT;
		}
		else
			return UtilityReturnsTuples(stmt) ? STRATEGY_UTILITY_ROWS : STRATEGY_MULTIPLE;
	}

	/* One statement that sets the tag and has RETURNING, the others setting none. */
	int			tagged = 0;
	ListElement *cell;

	foreach(cell, stmts)
	{
		Node	   *stmt = static_cast<Node *>(lfirst(cell));
		bool		sets_tag = false;
		bool		has_returning = false;

		if (IsA(stmt, Query))
		{
			Query	   *query = reinterpret_cast<Query *>(stmt);

			sets_tag = query->canSetTag;
			has_returning = query->returningList != NIL;
		}
		else if (IsA(stmt, PlannedStmt))
		{
			PlannedStmt *pstmt = reinterpret_cast<PlannedStmt *>(stmt);

			sets_tag = pstmt->canSetTag;
			has_returning = pstmt->hasReturning;
		}
		if (!sets_tag)
			continue;
		if (!has_returning || ++tagged > 1)
			return STRATEGY_MULTIPLE;
	}
	return tagged == 1 ? STRATEGY_SINGLE_RETURNING : STRATEGY_MULTIPLE;
}

List *
FetchStatementTargetList(Node *stmt)
{
	if (stmt == nullptr)
		return NIL;
	if (IsA(stmt, Query))
	{
		Query	   *query = reinterpret_cast<Query *>(stmt);

		if (query->commandType == CMD_UTILITY && query->utilityStmt != nullptr)
			return FetchStatementTargetList(query->utilityStmt);
		if (query->commandType == CMD_SELECT && query->utilityStmt == nullptr)
			return query->targetList;
		return query->returningList;
	}
	if (IsA(stmt, PlannedStmt))
	{
		PlannedStmt *pstmt = reinterpret_cast<PlannedStmt *>(stmt);

		if ((pstmt->commandType == CMD_SELECT && pstmt->utilityStmt == nullptr) || pstmt->hasReturning)
			return pstmt->planTree ? pstmt->planTree->targetlist : NIL;
		return NIL;
	}
	if (IsA(stmt, FetchMoveStmt))
	{
		FetchMoveStmt *fetch = reinterpret_cast<FetchMoveStmt *>(stmt);

		if (fetch->is_move)
			return NIL;
		Portal		portal = GetPortalByName(fetch->portalname);

		return portal != nullptr ? FetchPortalTargetList(portal) : NIL;
	}
	if (IsA(stmt, ExecutePreparedStmt))
	{
		ExecutePreparedStmt *execute = reinterpret_cast<ExecutePreparedStmt *>(stmt);

		return FetchPreparedStatementTargetList(FetchPreparedStatement(execute->name, true));
	}
	return NIL;
}

List *
FetchPortalTargetList(Portal portal)
{
	if (portal->strategy == STRATEGY_MULTIPLE)
		return NIL;
	return FetchStatementTargetList(PortalListGetPrimaryStmt(portal->statements));
}

void
ProcessQuery(PlannedStmt *plan, const char *sourceText, ParamList *params, DestReceiver *dest,
			 char *completionTag)
{
	elog(DEBUG3, "ProcessQuery");

	QueryDesc  *qd = CreateQueryDesc(plan, sourceText, GetActiveSnapshot(), nullptr, dest, params, 0);

	ExecutorStart(qd, 0);
	ExecutorRun(qd, ForwardScanDirection, 0);
	if (completionTag != nullptr)
		format_query_tag(completionTag, qd->command_type, qd->executor_state->processed_count,
						 qd->executor_state->last_oid);
	ExecutorFinish(qd);
	ExecutorEnd(qd);
	FreeQueryDesc(qd);
}

void
PortalStart(Portal portal, ParamList *params, int eflags, Snapshot snapshot)
{
	const SavedPortalState saved = SavedPortalState::capture();

	run_in_portal(portal, [&]() {
		portal->parameters = params;
		portal->strategy = ChoosePortalStrategy(portal->statements);

		switch (portal->strategy)
		{
			case STRATEGY_SINGLE_SELECT:
			{
				PushActiveSnapshot(snapshot != nullptr ? snapshot : GetTransactionSnapshot());

				PlannedStmt *pstmt = static_cast<PlannedStmt *>(lfirst(list_head(portal->statements)));
				QueryDesc  *qd = &portal->query_desc_space;

				InitQueryDesc(qd, pstmt, portal->source_text, GetActiveSnapshot(), nullptr, None_Receiver,
							  params, 0);

				int			flags = eflags;

				if ((portal->cursor_options & CURSOR_OPTION_SCROLL) != 0)
					flags |= XFLAG_REWIND | XFLAG_BACKWARD;
				ExecutorStart(qd, flags);
				portal->query_desc = qd;
				portal->result_desc = qd->result_descriptor;
				reset_position(portal);
				PopActiveSnapshot();
				break;
			}
			case STRATEGY_SINGLE_RETURNING:
			case STRATEGY_SINGLE_MODIFYING_WITH:
			{
				PlannedStmt *pstmt =
					reinterpret_cast<PlannedStmt *>(PortalListGetPrimaryStmt(portal->statements));

				portal->result_desc = ExecCleanTypeFromTL(pstmt->planTree->targetlist, false);
				reset_position(portal);
				break;
			}
			case STRATEGY_UTILITY_ROWS:
				portal->result_desc =
					UtilityTupleDescriptor(static_cast<Node *>(list_nth(portal->statements, 0)));
				reset_position(portal);
				break;
			case STRATEGY_MULTIPLE:
				break;
		}
	}, [&]() { saved.restore(); });
	portal->status = PORTAL_PHASE_READY;
}

void
PortalSetResultFormat(Portal portal, int nFormats, const int16 *formats)
{
	if (!returns_rows(portal))
		return;

	const int	natts = portal->result_desc->natts;

	/* Most results have few columns: their codes are kept in the portal itself. */
	const int	slots = std::max(natts, 1);

	portal->formats = slots <= static_cast<int>(lengthof(portal->few_formats))
		? portal->few_formats
		: static_cast<int16 *>(MemoryContextAlloc(PortalGetHeapMemory(portal), sizeof(int16) * slots));
	if (nFormats > 1)
	{
		if (nFormats != natts)
			ereport(ERROR,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("bind message has %d result formats but query has %d columns", nFormats, natts)));
		memcpy(portal->formats, formats, sizeof(int16) * natts);
	}
	else
	{
		const int16 code = nFormats == 1 ? formats[0] : 0;

		for (int i = 0; i < natts; i++)
			portal->formats[i] = code;
	}
}

bool
PortalRun(Portal portal, int32 count, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
		  char *completionTag)
{
	bool		result = false;

	if (completionTag != nullptr)
		completionTag[0] = '\0';
	if (log_executor_stats && portal->strategy != STRATEGY_MULTIPLE)
	{
		elog(DEBUG3, "PortalRun");
		ResetUsage();
	}

	MarkPortalActive(portal);

	/* A transaction statement may replace the top transaction's owner and context. */
	const ResourceOwner saved_top_owner = TopTransactionResourceOwner;
	const MemoryContext saved_top_context = TopTransactionContext;
	const SavedPortalState saved = SavedPortalState::capture();

	const auto restore = [&]() {
		ActivePortal = saved.active_portal;
		CurrentResourceOwner = saved.resource_owner == saved_top_owner ? TopTransactionResourceOwner
			: saved.resource_owner;
		SwitchToMemoryContext(saved.current_context == saved_top_context ? TopTransactionContext
							  : saved.current_context);
		PortalContext = saved.portal_context;
	};

	run_in_portal(portal, [&]() {
		switch (portal->strategy)
		{
			case STRATEGY_SINGLE_SELECT:
			case STRATEGY_SINGLE_RETURNING:
			case STRATEGY_SINGLE_MODIFYING_WITH:
			case STRATEGY_UTILITY_ROWS:
			{
				if (portal->strategy != STRATEGY_SINGLE_SELECT && portal->hold_store == nullptr)
					FillPortalStore(portal, isTopLevel);

				const uint32 nprocessed = PortalRunSelect(portal, true, count, dest);

				if (completionTag != nullptr && portal->command_tag != nullptr)
				{
					if (strcmp(portal->command_tag, "SELECT") == 0)
						put_counted_tag(completionTag, "SELECT", nprocessed);
					else
						strlcpy(completionTag, portal->command_tag, COMPLETION_TAG_BUFSIZE);
				}
				portal->status = PORTAL_PHASE_READY;
				result = portal->at_end;
				break;
			}
			case STRATEGY_MULTIPLE:
				run_portal_statements(portal, isTopLevel, dest, altdest, completionTag);
				MarkPortalDone(portal);
				result = true;
				break;
			default:
				elog(ERROR, "unrecognized portal strategy: %d", static_cast<int>(portal->strategy));
				__builtin_unreachable();
		}
	}, restore);
	if (log_executor_stats && portal->strategy != STRATEGY_MULTIPLE)
		ShowUsage("EXECUTOR STATISTICS");
	return result;
}

uint32
PortalRunFetch(Portal portal, FetchDirection fdirection, int32 count, DestReceiver *dest)
{
	uint32		result = 0;

	MarkPortalActive(portal);

	const SavedPortalState saved = SavedPortalState::capture();

	run_in_portal(portal, [&]() {
		switch (portal->strategy)
		{
			case STRATEGY_SINGLE_SELECT:
				result = DoPortalRunFetch(portal, fdirection, count, dest);
				break;
			case STRATEGY_SINGLE_RETURNING:
			case STRATEGY_SINGLE_MODIFYING_WITH:
			case STRATEGY_UTILITY_ROWS:
				if (portal->hold_store == nullptr)
					FillPortalStore(portal, false);
				result = DoPortalRunFetch(portal, fdirection, count, dest);
				break;
			default:
				elog(ERROR, "unsupported portal strategy");
				__builtin_unreachable();
		}
	}, [&]() { saved.restore(); });
	portal->status = PORTAL_PHASE_READY;
	return result;
}

/*
 * Query descriptors.  Each is allocated in the current memory context;
 * its snapshots are registered here so that they live as long as the
 * description, whatever the caller does with its own references.
 */
void
InitQueryDesc(QueryDesc *qd, PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
			  Snapshot crosscheck_snapshot, DestReceiver *dest, ParamList *params, int instrument_options)
{
	*qd = QueryDesc{};
	qd->command_type = plannedstmt->commandType;
	qd->planned_statement = plannedstmt;
	qd->utility_statement = plannedstmt->utilityStmt;
	qd->query_text = sourceText;
	qd->query_snapshot = RegisterSnapshot(snapshot);
	qd->check_snapshot = RegisterSnapshot(crosscheck_snapshot);
	qd->dest_receiver = dest;
	qd->parameters = params;
	qd->instrumentation = instrument_options;
}

QueryDesc *
CreateQueryDesc(PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
				Snapshot crosscheck_snapshot, DestReceiver *dest, ParamList *params, int instrument_options)
{
	QueryDesc  *qd = palloc_object<QueryDesc>();

	InitQueryDesc(qd, plannedstmt, sourceText, snapshot, crosscheck_snapshot, dest, params,
				  instrument_options);
	return qd;
}

QueryDesc *
CreateUtilityQueryDesc(Node *utilitystmt, const char *sourceText, Snapshot snapshot, DestReceiver *dest,
					   ParamList *params)
{
	QueryDesc  *qd = palloc0_object<QueryDesc>();

	qd->command_type = CMD_UTILITY;
	qd->utility_statement = utilitystmt;
	qd->query_text = sourceText;
	qd->query_snapshot = RegisterSnapshot(snapshot);
	qd->dest_receiver = dest;
	qd->parameters = params;
	return qd;
}

void
ReleaseQueryDesc(QueryDesc *qdesc)
{
	/* The executor must have been shut down: its state would be left behind. */
	Assert(qdesc->executor_state == nullptr);

	UnregisterSnapshot(qdesc->query_snapshot);
	UnregisterSnapshot(qdesc->check_snapshot);
	qdesc->query_snapshot = nullptr;
	qdesc->check_snapshot = nullptr;
}

void
FreeQueryDesc(QueryDesc *qdesc)
{
	ReleaseQueryDesc(qdesc);
	pfree(qdesc);
}
