/*
 * portalcmds.cpp
 *	  The cursor commands (DECLARE CURSOR, FETCH and MOVE, CLOSE) and the
 *	  cursor support of the portals: the clean-up hook that ends a
 *	  portal's executor run, and the persisting of WITH HOLD cursors at
 *	  commit.
 *
 * The clean-up hook runs when a portal is done, fails or is dropped.  A
 * failed portal's executor state is left to the abort processing, which
 * releases its resources with the transaction's.
 */
#include "vortaq.h"

#include "commands/portalcmds.h"
#include "executor/execMain.h"
#include "executor/tstoreReceiver.h"
#include "access/xact.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "port/vq_snprintf.h"
#include "tcop/portal_run.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"
#include "utils/tuplestore.h"
#include "executor/plancaps.h"
#include "tcop/querydesc.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/resowner.h"

void
PortalCleanup(Portal portal)
{
	QueryDesc  *qd = portal->query_desc;

	if (qd == nullptr)
		return;
	portal->query_desc = nullptr;
	if (portal->status == PORTAL_PHASE_FAILED)
		return;

	/* The executor ends under the portal's own resource owner; the caller's comes back however it ends. */
	CurrentResourceOwnerGuard guard;

	if (portal->resource_owner != nullptr)
		CurrentResourceOwner = portal->resource_owner;
	ExecutorFinish(qd);
	ExecutorEnd(qd);
	/* the description is the portal's own record */
	ReleaseQueryDesc(qd);
}

void
PerformCursorOpen(PlannedStmt *stmt, ParamList *params, const char *queryString, bool isTopLevel)
{
	if (stmt->utilityStmt == nullptr || !IsA(stmt->utilityStmt, DeclareCursorStmt))
		elog(ERROR, "PerformCursorOpen called for non-cursor query");

	auto	   *cstmt = reinterpret_cast<DeclareCursorStmt *>(stmt->utilityStmt);

	if (cstmt->portalname == nullptr || cstmt->portalname[0] == '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_NAME),
				 errmsg("invalid cursor name: must not be empty")));

	/* a cursor that ends with its transaction needs a transaction around it */
	if ((cstmt->options & CURSOR_OPTION_HOLD) == 0)
		RequireTransactionChain(isTopLevel, "DECLARE CURSOR");

	Portal		portal = CreatePortal(cstmt->portalname, false, false);
	MemoryContext oldContext = SwitchToMemoryContext(PortalGetHeapMemory(portal));

	stmt = static_cast<PlannedStmt *>(copyObject(stmt));
	stmt->utilityStmt = nullptr;
	queryString = pstrdup(queryString);
	PortalDefineQuery(portal, nullptr, queryString, "SELECT", lappend(NIL, stmt), nullptr);

	/* the outer statement's parameters must outlive it */
	params = copyParamList(params);
	SwitchToMemoryContext(oldContext);

	portal->cursor_options = cstmt->options;
	if ((portal->cursor_options & (CURSOR_OPTION_SCROLL | CURSOR_OPTION_NO_SCROLL)) == 0)
	{
		if (stmt->rowMarks == NIL && ExecSupportsBackwardScan(stmt->planTree))
			portal->cursor_options |= CURSOR_OPTION_SCROLL;
		else
			portal->cursor_options |= CURSOR_OPTION_NO_SCROLL;
	}

	PortalStart(portal, params, 0, GetActiveSnapshot());
}

/* The named cursor; an empty or unknown name is 34000. */
static Portal
named_cursor(const char *name)
{
	if (name == nullptr || name[0] == '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_NAME),
				 errmsg("invalid cursor name: must not be empty")));

	Portal		portal = GetPortalByName(name);

	if (!PortalIsValid(portal))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_NAME),
				 errmsg("cursor \"%s\" does not exist", name)));
	return portal;
}

void
PerformPortalFetch(FetchMoveStmt *stmt, DestReceiver *dest, char *completionTag)
{
	Portal		portal = named_cursor(stmt->portalname);

	if (stmt->is_move)
		dest = None_Receiver;

	const uint32 nprocessed = PortalRunFetch(portal, stmt->direction, stmt->count, dest);

	if (completionTag != nullptr)
		vq_snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "%s %ld", stmt->is_move ? "MOVE" : "FETCH",
					static_cast<long>(nprocessed));
}

void
PerformPortalClose(const char *name)
{
	if (name == nullptr)
	{
		PortalHashTableDeleteAll();
		return;
	}
	PortalDrop(named_cursor(name), false);
}

/* Moves the hold store to where the cursor stood before it was persisted. */
static void
reposition_hold_store(Portal portal)
{
	MemoryContext oldcxt = SwitchToMemoryContext(portal->hold_context);

	if (portal->at_end)
	{
		while (tuplestore_advance(portal->hold_store, true))
			;
	}
	else
	{
		if (portal->position_overflow)
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("could not reposition held cursor")));
		tuplestore_rescan(portal->hold_store);
		for (int32 store_pos = 0; store_pos < portal->position; store_pos++)
			if (!tuplestore_advance(portal->hold_store, true))
				elog(ERROR, "unexpected end of tuple stream");
	}
	SwitchToMemoryContext(oldcxt);
}

/*
 * Runs a WITH HOLD cursor's query again from the start into the portal's
 * hold store, ends the executor and puts the store at the cursor's
 * position, so that the cursor outlives its transaction.
 */
void
PersistHoldablePortal(Portal portal)
{
	QueryDesc  *queryDesc = portal->query_desc;

	/* a portal whose query never started has no rows to keep */
	if (queryDesc == nullptr)
		return;

	MemoryContext oldcxt = SwitchToMemoryContext(portal->hold_context);

	portal->result_desc = CreateTupleDescCopy(portal->result_desc);
	SwitchToMemoryContext(oldcxt);
	MarkPortalActive(portal);

	const Portal saveActivePortal = ActivePortal;
	const ResourceOwner saveResourceOwner = CurrentResourceOwner;
	const MemoryContext savePortalContext = PortalContext;
	const MemoryContext saveMemoryContext = CurrentMemoryContext;

	VQ_TRY();
	{
		ActivePortal = portal;
		if (portal->resource_owner != nullptr)
			CurrentResourceOwner = portal->resource_owner;
		PortalContext = PortalGetHeapMemory(portal);
		SwitchToMemoryContext(PortalGetHeapMemory(portal));

		PushActiveSnapshot(queryDesc->query_snapshot);

		/* the whole result, from its first row */
		ExecutorRewind(queryDesc);

		queryDesc->dest_receiver = CreateDestReceiver(DestTuplestore);
		SetTuplestoreDestReceiverParams(queryDesc->dest_receiver, portal->hold_store, portal->hold_context, true);
		ExecutorRun(queryDesc, ForwardScanDirection, 0);
		queryDesc->dest_receiver->destroy(queryDesc->dest_receiver);
		queryDesc->dest_receiver = nullptr;

		portal->query_desc = nullptr;
		ExecutorFinish(queryDesc);
		ExecutorEnd(queryDesc);
		ReleaseQueryDesc(queryDesc);

		reposition_hold_store(portal);
	}
	VQ_CATCH();
	{
		MarkPortalFailed(portal);
		ActivePortal = saveActivePortal;
		CurrentResourceOwner = saveResourceOwner;
		PortalContext = savePortalContext;
		SwitchToMemoryContext(saveMemoryContext);
		vq_re_throw();
	}
	VQ_END_TRY();

	SwitchToMemoryContext(saveMemoryContext);
	ActivePortal = saveActivePortal;
	CurrentResourceOwner = saveResourceOwner;
	PortalContext = savePortalContext;
	portal->status = PORTAL_PHASE_READY;
	PopActiveSnapshot();

	/* what the executor left in the portal's memory is no longer needed */
	MemoryContextDeleteChildren(PortalGetHeapMemory(portal));
}
