/*
 * execMain.cpp
 *	  Executor control: start, run, finish, end and rewind of a planned
 *	  query, and the checks and records that belong to the whole query
 *	  rather than to one plan node.
 *
 * Start checks the range table's access rights and the read-only
 * transaction before any plan node is built, opens the result relations
 * (row-exclusive) and the row-marked ones, and builds the plan state
 * tree; run pulls rows from the root and hands them to the receiver;
 * finish drains the secondary table modifications and fires the
 * query's after-triggers; end shuts the tree down and closes what start
 * opened, keeping the locks until the transaction ends.  Everything of
 * the query lives in the executor state's query memory, so an error
 * leaves nothing behind once the caller's memory is freed.
 */
#include "vortaq.h"

#include "executor/execMain.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/trigger.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execIndexing.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/tupleslot.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "optimizer/clauses.h"
#include "port/vq_snprintf.h"
#include "storage/lock.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

ExecutorStartHook ExecutorStart_hook = nullptr;
ExecutorRunHook ExecutorRun_hook = nullptr;
ExecutorFinishHook ExecutorFinish_hook = nullptr;
ExecutorEndHook ExecutorEnd_hook = nullptr;
ExecutorCheckPermsHook ExecutorCheckPerms_hook = nullptr;

/* The byte limit of one value in the "Failing row contains" detail. */
constexpr int kFailingRowValueBytes = 64;

static void InitPlan(QueryDesc *queryDesc, int32 eflags);
static void ExecShutdownPlan(ExecutorState *estate, PlanState *planstate);

static inline bool
slot_is_empty(const TupleTableSlot *slot)
{
	return slot == nullptr || slot->is_empty;
}

/* The per-row memory of the state's per-row expression context, when it has one. */
static void
reset_per_tuple_memory(ExecutorState *estate)
{
	if (estate->per_tuple_context != nullptr)
		vq_reset_per_tuple_memory(estate->per_tuple_context);
}

/* ---------------- access rights ---------------- */

/*
 * Whether every column of the set (numbers offset as the analyser stores
 * them) grants the rights.  Attribute 0 stands for the whole row: for
 * reading it needs the rights on every column; a whole-row change cannot
 * be asked for.
 */
static bool
column_set_passes(Oid relid, Oid userid, const Bitmapset *columns, PrivilegeMask rights, bool reading)
{
	if (bms_is_empty(columns))
		return vq_attribute_aclcheck_all(relid, userid, rights, PRIVILEGE_MASK_ANY) == ACLCHECK_OK;

	Bitmapset  *pending = bms_copy(columns);
	int			member;

	while ((member = bms_first_member(pending)) >= 0)
	{
		const int16 attnum = static_cast<int16>(member + FirstLowInvalidHeapAttributeNumber);

		if (attnum == 0)
		{
			if (!reading)
				elog(ERROR, "whole-row update is not implemented");
			if (vq_attribute_aclcheck_all(relid, userid, rights, PRIVILEGE_MASK_ALL) != ACLCHECK_OK)
				return false;
		}
		else if (vq_attribute_aclcheck(relid, attnum, userid, rights) != ACLCHECK_OK)
			return false;
	}
	return true;
}

/* Whether one range-table entry passes its access check. */
static bool
ExecCheckRTEPerms(const RangeTblEntry *rte)
{
	if (rte->rtekind != RTE_RELATION || rte->requiredPerms == 0)
		return true;

	const Oid	relid = rte->relid;
	const Oid	userid = OidIsValid(rte->checkAsUser) ? rte->checkAsUser : GetUserId();
	PrivilegeMask missing = rte->requiredPerms &
		~vq_class_aclmask(relid, userid, rte->requiredPerms, PRIVILEGE_MASK_ALL);

	if (missing == 0)
		return true;

	/* Only reading, inserting and updating can be granted column by column. */
	if ((missing & ~(ACL_INSERT | ACL_SELECT | ACL_UPDATE)) != 0)
		return false;
	if ((missing & ACL_SELECT) != 0 &&
		!column_set_passes(relid, userid, rte->selectedCols, ACL_SELECT, true))
		return false;
	missing &= ~ACL_SELECT;
	if (missing != 0 && !column_set_passes(relid, userid, rte->modifiedCols, missing, false))
		return false;
	return true;
}

bool
ExecCheckRTPerms(List *range_table, bool report)
{
	ListElement *cell;

	foreach(cell, range_table)
	{
		const auto *rte = static_cast<const RangeTblEntry *>(lfirst(cell));

		if (!ExecCheckRTEPerms(rte))
		{
			if (report)
				aclcheck_error(ACLCHECK_NO_PRIV, VQ_PRIVKIND_RELATION, get_rel_name(rte->relid));
			return false;
		}
	}
	if (ExecutorCheckPerms_hook != nullptr)
		return ExecutorCheckPerms_hook(range_table, report);
	return true;
}

/*
 * In a read-only transaction, a query that changes a relation outside the
 * session's temporary schema is refused under its command tag.
 */
static void
check_read_only_query(PlannedStmt *plannedstmt)
{
	ListElement *cell;

	foreach(cell, plannedstmt->rtable)
	{
		const auto *rte = static_cast<const RangeTblEntry *>(lfirst(cell));

		if (rte->rtekind != RTE_RELATION || (rte->requiredPerms & ~ACL_SELECT) == 0)
			continue;
		if (isTempNamespace(get_rel_namespace(rte->relid)))
			continue;
		PreventCommandIfReadOnly(CreateCommandTag(reinterpret_cast<Node *>(plannedstmt)));
	}
}

/* ---------------- the control calls ---------------- */

void
ExecutorStart(QueryDesc *queryDesc, int32 eflags)
{
	if (ExecutorStart_hook != nullptr)
		ExecutorStart_hook(queryDesc, eflags);
	else
		standard_ExecutorStart(queryDesc, eflags);
}

void
standard_ExecutorStart(QueryDesc *queryDesc, int32 eflags)
{
	PlannedStmt *plannedstmt = queryDesc->planned_statement;

	Assert(queryDesc->executor_state == nullptr);

	if (XactReadOnly && (eflags & XFLAG_EXPLAIN_ONLY) == 0)
		check_read_only_query(plannedstmt);

	ExecutorState *estate = CreateExecutorState();

	queryDesc->executor_state = estate;

	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

	estate->external_params = queryDesc->parameters;
	if (plannedstmt->nParamExec > 0)
		estate->internal_params = palloc0_array<ParamExecValue>(plannedstmt->nParamExec);

	switch (queryDesc->command_type)
	{
		case CMD_SELECT:
			/* Row locks and modifying WITH queries stamp rows with the command id. */
			if (plannedstmt->rowMarks != NIL || plannedstmt->hasModifyingCTE)
				estate->output_command_id = GetCurrentCommandId(true);
			/* A plain SELECT can queue no after-trigger event. */
			if (!plannedstmt->hasModifyingCTE)
				eflags |= XFLAG_SKIP_TRIGGERS;
			break;
		case CMD_UPDATE:
		case CMD_INSERT:
		case CMD_DELETE:
			estate->output_command_id = GetCurrentCommandId(true);
			break;
		default:
			elog(ERROR, "unrecognized operation code: %d", static_cast<int>(queryDesc->command_type));
			break;
	}

	estate->snapshot = RegisterSnapshot(queryDesc->query_snapshot);
	estate->crosscheck_snapshot = RegisterSnapshot(queryDesc->check_snapshot);
	estate->top_flags = eflags;
	estate->instrument_options = queryDesc->instrumentation;

	InitPlan(queryDesc, eflags);

	if ((eflags & (XFLAG_SKIP_TRIGGERS | XFLAG_EXPLAIN_ONLY)) == 0)
		AfterTriggerBeginQuery();

	SwitchToMemoryContext(oldcontext);
}

/*
 * Fetches rows from the root until it has no more, or count rows were
 * handled (count 0: all), and passes each to the receiver when sending.
 */
static void
ExecRunPlanLoop(ExecutorState *estate, PlanState *planstate, CmdType operation, bool send,
				int32 count, ScanDirection direction, DestReceiver *dest)
{
	int64		handled = 0;

	estate->direction = direction;
	for (;;)
	{
		reset_per_tuple_memory(estate);

		TupleTableSlot *slot = ExecProcNode(planstate);

		if (slot_is_empty(slot))
			break;
		if (estate->junk_filter != nullptr)
			slot = ExecFilterJunk(estate->junk_filter, slot);
		if (send)
			dest->accept_row(slot, dest);
		if (operation == CMD_SELECT)
			estate->processed_count++;
		handled++;
		if (count != 0 && handled == count)
			break;
	}
}

void
ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, int32 count)
{
	if (ExecutorRun_hook != nullptr)
		ExecutorRun_hook(queryDesc, direction, count);
	else
		standard_ExecutorRun(queryDesc, direction, count);
}

void
standard_ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, int32 count)
{
	ExecutorState *estate = queryDesc->executor_state;

	Assert(estate != nullptr);
	Assert((estate->top_flags & XFLAG_EXPLAIN_ONLY) == 0);

	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

	if (queryDesc->total_timing != nullptr)
		InstrStartNode(queryDesc->total_timing);

	estate->processed_count = 0;
	estate->last_oid = InvalidOid;

	const CmdType operation = queryDesc->command_type;
	DestReceiver *dest = queryDesc->dest_receiver;
	const bool	send = operation == CMD_SELECT || queryDesc->planned_statement->hasReturning;

	if (send)
		dest->begin_rows(dest, static_cast<int>(operation), queryDesc->result_descriptor);
	if (direction != NoMovementScanDirection)
		ExecRunPlanLoop(estate, queryDesc->plan_state_tree, operation, send, count, direction, dest);
	if (send)
		dest->end_rows(dest);

	if (queryDesc->total_timing != nullptr)
		InstrStopNode(queryDesc->total_timing, estate->processed_count);

	SwitchToMemoryContext(oldcontext);
}

void
ExecutorFinish(QueryDesc *queryDesc)
{
	if (ExecutorFinish_hook != nullptr)
		ExecutorFinish_hook(queryDesc);
	else
		standard_ExecutorFinish(queryDesc);
}

void
standard_ExecutorFinish(QueryDesc *queryDesc)
{
	ExecutorState *estate = queryDesc->executor_state;

	Assert(estate != nullptr);
	Assert(!estate->finished);

	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

	if (queryDesc->total_timing != nullptr)
		InstrStartNode(queryDesc->total_timing);

	/* The modifying WITH queries run to completion whatever the main query read of them. */
	estate->direction = ForwardScanDirection;

	ListElement *cell;

	foreach(cell, estate->aux_modify_tables)
	{
		auto	   *modify = static_cast<PlanState *>(lfirst(cell));

		for (;;)
		{
			reset_per_tuple_memory(estate);
			if (slot_is_empty(ExecProcNode(modify)))
				break;
		}
	}

	if ((estate->top_flags & XFLAG_SKIP_TRIGGERS) == 0)
		AfterTriggerEndQuery(estate);

	if (queryDesc->total_timing != nullptr)
		InstrStopNode(queryDesc->total_timing, 0);

	SwitchToMemoryContext(oldcontext);
	estate->finished = true;
}

void
ExecutorEnd(QueryDesc *queryDesc)
{
	if (ExecutorEnd_hook != nullptr)
		ExecutorEnd_hook(queryDesc);
	else
		standard_ExecutorEnd(queryDesc);
}

void
standard_ExecutorEnd(QueryDesc *queryDesc)
{
	ExecutorState *estate = queryDesc->executor_state;

	Assert(estate != nullptr);

	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

	ExecShutdownPlan(estate, queryDesc->plan_state_tree);

	UnregisterSnapshot(estate->snapshot);
	UnregisterSnapshot(estate->crosscheck_snapshot);

	SwitchToMemoryContext(oldcontext);
	FreeExecutorState(estate);

	queryDesc->result_descriptor = nullptr;
	queryDesc->executor_state = nullptr;
	queryDesc->plan_state_tree = nullptr;
	queryDesc->total_timing = nullptr;
}

void
ExecutorRewind(QueryDesc *queryDesc)
{
	ExecutorState *estate = queryDesc->executor_state;

	Assert(estate != nullptr);

	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);

	ExecReScan(queryDesc->plan_state_tree);
	SwitchToMemoryContext(oldcontext);
}

/* ---------------- building the plan ---------------- */

/* Whether a relation of that kind may carry a row mark of that kind; raises 42809 when not. */
static void
check_row_mark_relation(Relation rel, RowMarkKind markType)
{
	const char *name = RelationGetRelationName(rel);

	switch (rel->classRow->relkind)
	{
		case RELKIND_RELATION:
			return;
		case RELKIND_SEQUENCE:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot lock rows in sequence \"%s\"", name)));
			break;
		case RELKIND_TOASTVALUE:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot lock rows in TOAST relation \"%s\"", name)));
			break;
		case RELKIND_VIEW:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot lock rows in view \"%s\"", name)));
			break;
		case RELKIND_MATVIEW:
			/* A reference mark only names the row; nothing is locked. */
			if (markType == ROW_MARK_REFERENCE)
				return;
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot lock rows in materialized view \"%s\"", name)));
			break;
		case RELKIND_FOREIGN_TABLE:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot lock rows in foreign table \"%s\"", name)));
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot lock rows in relation \"%s\"", name)));
			break;
	}
}

/* Opens every result relation row-exclusive and fills its record. */
static void
init_result_relations(ExecutorState *estate, PlannedStmt *plannedstmt)
{
	const int	count = list_length(plannedstmt->resultRelations);

	estate->result_relations = nullptr;
	estate->result_relation_count = 0;
	estate->active_result_relation = nullptr;
	if (count == 0)
		return;

	ResultRelInfo *records = palloc_array<ResultRelInfo>(count);
	int			i = 0;
	ListElement *cell;

	foreach(cell, plannedstmt->resultRelations)
	{
		const uint32 rti = static_cast<uint32>(lfirst_int(cell));
		const auto *rte = static_cast<const RangeTblEntry *>(list_nth(plannedstmt->rtable, static_cast<int>(rti) - 1));
		Relation	rel = heap_open(rte->relid, RowExclusiveLock);

		InitResultRelInfo(&records[i++], rel, rti, estate->instrument_options);
	}
	estate->result_relations = records;
	estate->result_relation_count = count;
}

/* The run-time row marks of every mark that is not an inheritance parent's. */
static void
init_row_marks(ExecutorState *estate, PlannedStmt *plannedstmt)
{
	ListElement *cell;

	estate->row_marks = NIL;
	foreach(cell, plannedstmt->rowMarks)
	{
		const auto *mark = static_cast<const PlanRowMark *>(lfirst(cell));

		if (mark->isParent)
			continue;

		Relation	rel = nullptr;
		int32		lockmode = NoLock;

		switch (mark->markType)
		{
			case ROW_MARK_EXCLUSIVE:
			case ROW_MARK_NOKEYEXCLUSIVE:
			case ROW_MARK_SHARE:
			case ROW_MARK_KEYSHARE:
				lockmode = RowShareLock;
				break;
			case ROW_MARK_REFERENCE:
				lockmode = AccessShareLock;
				break;
			case ROW_MARK_COPY:
				break;
			default:
				elog(ERROR, "unrecognized markType: %d", static_cast<int>(mark->markType));
				break;
		}
		if (mark->markType != ROW_MARK_COPY)
		{
			const auto *rte = static_cast<const RangeTblEntry *>(list_nth(plannedstmt->rtable,
																		   static_cast<int>(mark->rti) - 1));

			rel = heap_open(rte->relid, lockmode);
			check_row_mark_relation(rel, mark->markType);
		}

		ExecRowMark *erm = palloc0_object<ExecRowMark>();

		erm->relation = rel;
		erm->rti = mark->rti;
		erm->prti = mark->prti;
		erm->rowmarkId = mark->rowmarkId;
		erm->markType = mark->markType;
		erm->noWait = mark->noWait;
		ItemPointerSetInvalid(&erm->current_tid);
		estate->row_marks = lappend(estate->row_marks, erm);
	}
}

/* Whether any entry of the target list is a junk column. */
static bool
has_junk_entry(List *targetlist)
{
	ListElement *cell;

	foreach(cell, targetlist)
	{
		if (static_cast<TargetEntry *>(lfirst(cell))->resjunk)
			return true;
	}
	return false;
}

/*
 * Checks the rights, opens the result and row-marked relations, builds
 * the subplans' states before the main tree's, and gives the descriptor
 * the result row type (without junk columns) and the root state.
 */
static void
InitPlan(QueryDesc *queryDesc, int32 eflags)
{
	PlannedStmt *plannedstmt = queryDesc->planned_statement;
	ExecutorState *estate = queryDesc->executor_state;

	ExecCheckRTPerms(plannedstmt->rtable, true);

	estate->range_table = plannedstmt->rtable;
	estate->planned_stmt = plannedstmt;

	init_result_relations(estate, plannedstmt);
	init_row_marks(estate, plannedstmt);

	/* Subplans are numbered from 1; their states are found by that number. */
	int			plan_id = 1;
	ListElement *cell;

	foreach(cell, plannedstmt->subplans)
	{
		auto	   *subplan = static_cast<Plan *>(lfirst(cell));
		int32		subflags = eflags & (XFLAG_EXPLAIN_ONLY | XFLAG_WITH_NO_DATA);

		if (bms_is_member(plan_id, plannedstmt->rewindPlanIDs))
			subflags |= XFLAG_REWIND;
		estate->subplan_states = lappend(estate->subplan_states, ExecInitNode(subplan, estate, subflags));
		plan_id++;
	}

	PlanState  *planstate = ExecInitNode(plannedstmt->planTree, estate, eflags);
	TupleDesc	tupType = planstate->result_slot->descriptor;

	if (queryDesc->command_type == CMD_SELECT && has_junk_entry(planstate->plan->targetlist))
	{
		JunkFilter *junk = ExecInitJunkFilter(planstate->plan->targetlist, tupType->tdhasoid,
											  ExecInitExtraTupleSlot(estate));

		estate->junk_filter = junk;
		tupType = junk->clean_desc;
	}

	queryDesc->result_descriptor = tupType;
	queryDesc->plan_state_tree = planstate;
}

/* Closes a target relation's indexes and the relation; the lock stays. */
static void
close_result_relation(ResultRelInfo *resultRelInfo)
{
	ExecCloseIndices(resultRelInfo);
	relation_close(resultRelInfo->relation, NoLock);
}

/* Ends every plan state, empties the tuple table and closes what the start opened. */
static void
ExecShutdownPlan(ExecutorState *estate, PlanState *planstate)
{
	ExecEndNode(planstate);

	ListElement *cell;

	foreach(cell, estate->subplan_states)
		ExecEndNode(static_cast<PlanState *>(lfirst(cell)));

	ExecResetTupleTable(estate->tuple_table, false);

	for (int i = 0; i < estate->result_relation_count; i++)
		close_result_relation(&estate->result_relations[i]);
	foreach(cell, estate->trigger_target_relations)
		close_result_relation(static_cast<ResultRelInfo *>(lfirst(cell)));
	foreach(cell, estate->row_marks)
	{
		auto	   *erm = static_cast<ExecRowMark *>(lfirst(cell));

		if (erm->relation != nullptr)
			relation_close(erm->relation, NoLock);
	}
}

/* ---------------- target relations ---------------- */

/* The refusal of a change of a view without an INSTEAD OF row trigger for it. */
static void
check_view_target(ResultRelInfo *resultRelInfo, CmdType operation)
{
	const TriggerDesc *triggers = resultRelInfo->trigger_desc;
	const char *name = RelationGetRelationName(resultRelInfo->relation);

	switch (operation)
	{
		case CMD_INSERT:
			if (triggers == nullptr || !triggers->insert_instead_row)
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("cannot insert into view \"%s\"", name),
								errhint("To enable inserting into the view, provide an INSTEAD OF INSERT trigger or "
										"an unconditional ON INSERT DO INSTEAD rule.")));
			break;
		case CMD_UPDATE:
			if (triggers == nullptr || !triggers->update_instead_row)
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("cannot update view \"%s\"", name),
								errhint("To enable updating the view, provide an INSTEAD OF UPDATE trigger or "
										"an unconditional ON UPDATE DO INSTEAD rule.")));
			break;
		case CMD_DELETE:
			if (triggers == nullptr || !triggers->delete_instead_row)
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("cannot delete from view \"%s\"", name),
								errhint("To enable deleting from the view, provide an INSTEAD OF DELETE trigger or "
										"an unconditional ON DELETE DO INSTEAD rule.")));
			break;
		default:
			elog(ERROR, "unrecognized CmdType: %d", static_cast<int>(operation));
			break;
	}
}

/*
 * A foreign table can be changed when its wrapper offers the operation's
 * callback and, when the wrapper says per table what it accepts, that
 * answer has the operation's bit (1 shifted left by the operation).
 */
static void
check_foreign_target(ResultRelInfo *resultRelInfo, CmdType operation)
{
	const FdwRoutine *fdw = resultRelInfo->fdw_routine;
	Relation	rel = resultRelInfo->relation;
	const char *name = RelationGetRelationName(rel);
	const auto	allows = [&]() {
		return fdw->updatable_events == nullptr ||
			(fdw->updatable_events(rel) & (1 << static_cast<int>(operation))) != 0;
	};

	switch (operation)
	{
		case CMD_INSERT:
			if (fdw == nullptr || fdw->insert_row == nullptr)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot insert into foreign table \"%s\"", name)));
			if (!allows())
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("foreign table \"%s\" does not allow inserts", name)));
			break;
		case CMD_UPDATE:
			if (fdw == nullptr || fdw->update_row == nullptr)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot update foreign table \"%s\"", name)));
			if (!allows())
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("foreign table \"%s\" does not allow updates", name)));
			break;
		case CMD_DELETE:
			if (fdw == nullptr || fdw->delete_row == nullptr)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot delete from foreign table \"%s\"", name)));
			if (!allows())
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("foreign table \"%s\" does not allow deletes", name)));
			break;
		default:
			elog(ERROR, "unrecognized CmdType: %d", static_cast<int>(operation));
			break;
	}
}

void
CheckValidResultRel(ResultRelInfo *resultRelInfo, CmdType operation)
{
	Relation	rel = resultRelInfo->relation;
	const char *name = RelationGetRelationName(rel);

	switch (rel->classRow->relkind)
	{
		case RELKIND_RELATION:
			break;
		case RELKIND_SEQUENCE:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot change sequence \"%s\"", name)));
			break;
		case RELKIND_TOASTVALUE:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot change TOAST relation \"%s\"", name)));
			break;
		case RELKIND_VIEW:
			check_view_target(resultRelInfo, operation);
			break;
		case RELKIND_MATVIEW:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot change materialized view \"%s\"", name)));
			break;
		case RELKIND_FOREIGN_TABLE:
			check_foreign_target(resultRelInfo, operation);
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot change relation \"%s\"", name)));
			break;
	}
}

void
InitResultRelInfo(ResultRelInfo *resultRelInfo, Relation resultRelationDesc, uint32 resultRelationIndex,
				  int32 instrument_options)
{
	memset(resultRelInfo, 0, sizeof(ResultRelInfo));
	resultRelInfo->type = T_ResultRelInfo;
	resultRelInfo->range_table_index = resultRelationIndex;
	resultRelInfo->relation = resultRelationDesc;
	resultRelInfo->trigger_desc = CopyTriggerDesc(resultRelationDesc->triggers);
	if (resultRelInfo->trigger_desc != nullptr)
	{
		const int	n = resultRelInfo->trigger_desc->numtriggers;

		/* Each trigger's function is looked up, and its WHEN condition built, on first firing. */
		resultRelInfo->trigger_functions = palloc0_array<FunctionLookupInfo>(n);
		resultRelInfo->trigger_when_exprs = palloc0_array<List *>(n);
		if (instrument_options != 0)
			resultRelInfo->trigger_instrumentation = InstrAlloc(n, instrument_options);
	}
	if (resultRelationDesc->classRow->relkind == RELKIND_FOREIGN_TABLE)
		resultRelInfo->fdw_routine = GetFdwRoutineForRelation(resultRelationDesc, true);
}

ResultRelInfo *
ExecGetTriggerResultRel(ExecutorState *estate, Oid relid)
{
	for (int i = 0; i < estate->result_relation_count; i++)
	{
		if (RelationGetRelid(estate->result_relations[i].relation) == relid)
			return &estate->result_relations[i];
	}

	ListElement *cell;

	foreach(cell, estate->trigger_target_relations)
	{
		auto	   *rInfo = static_cast<ResultRelInfo *>(lfirst(cell));

		if (RelationGetRelid(rInfo->relation) == relid)
			return rInfo;
	}

	/* The query holds a lock on every relation whose events it queued. */
	Relation	rel = heap_open(relid, NoLock);
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	ResultRelInfo *rInfo = palloc_object<ResultRelInfo>();

	InitResultRelInfo(rInfo, rel, 0, estate->instrument_options);
	estate->trigger_target_relations = lappend(estate->trigger_target_relations, rInfo);
	SwitchToMemoryContext(oldcontext);
	return rInfo;
}

bool
ExecContextForcesOids(PlanState *planstate, bool *has_oids)
{
	ExecutorState *estate = planstate->state;
	ResultRelInfo *active = estate->active_result_relation;

	if (active != nullptr && active->relation != nullptr)
	{
		*has_oids = active->relation->classRow->relhasoids;
		return true;
	}
	if ((estate->top_flags & XFLAG_WITH_OIDS) != 0)
	{
		*has_oids = true;
		return true;
	}
	if ((estate->top_flags & XFLAG_WITHOUT_OIDS) != 0)
	{
		*has_oids = false;
		return true;
	}
	return false;
}

/* ---------------- constraints of a new row ---------------- */

/*
 * The name of the first CHECK constraint the row fails, or null.  The
 * constraints are prepared once per target record, in the query memory;
 * a constraint whose result is null passes.
 */
static const char *
ExecFindFailedCheck(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate)
{
	const TupleConstraints *constr = RelationGetDescr(resultRelInfo->relation)->constr;
	const int	ncheck = constr->num_check;

	if (ncheck == 0)
		return nullptr;

	if (resultRelInfo->check_exprs == nullptr)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
		List	  **prepared = palloc_array<List *>(ncheck);

		for (int i = 0; i < ncheck; i++)
		{
			auto	   *condition = static_cast<Expr *>(stringToNode(constr->check[i].ccbin));
			List	   *conjuncts = make_ands_implicit(condition);

			prepared[i] = reinterpret_cast<List *>(ExecPrepareExpr(reinterpret_cast<Expr *>(conjuncts), estate));
		}
		resultRelInfo->check_exprs = prepared;
		SwitchToMemoryContext(oldcontext);
	}

	ExprContext *econtext = MakePerTupleExprContext(estate);

	econtext->scan_tuple = slot;
	for (int i = 0; i < ncheck; i++)
	{
		if (!ExecQual(resultRelInfo->check_exprs[i], econtext, true))
			return constr->check[i].ccname;
	}
	return nullptr;
}

/* The modified-column set of the target's range-table entry; none for a trigger-only target. */
static Bitmapset *
modified_columns(const ResultRelInfo *resultRelInfo, const ExecutorState *estate)
{
	const uint32 rti = resultRelInfo->range_table_index;

	if (rti == 0 || static_cast<int>(rti) > list_length(estate->range_table))
		return nullptr;
	return static_cast<RangeTblEntry *>(list_nth(estate->range_table, static_cast<int>(rti) - 1))->modifiedCols;
}

void
ExecConstraints(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate)
{
	Relation	rel = resultRelInfo->relation;
	TupleDesc	tupdesc = RelationGetDescr(rel);
	const TupleConstraints *constr = tupdesc->constr;

	if (constr == nullptr)
		return;

	if (constr->has_not_null)
	{
		for (int attnum = 1; attnum <= tupdesc->natts; attnum++)
		{
			const AttributeRecord *att = tupdesc->attrs[attnum - 1];

			if (!att->attnotnull || !slot_attisnull(slot, attnum))
				continue;

			char	   *row = ExecDescribeFailingRow(RelationGetRelid(rel), slot, tupdesc,
													 modified_columns(resultRelInfo, estate),
													 kFailingRowValueBytes);

			ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
							errmsg("null value in column \"%s\" violates not-null constraint", att->attname),
							row != nullptr ? errdetail("Failing row contains %s.", row) : 0,
							errtablecol(rel, attnum)));
		}
	}

	if (constr->num_check > 0)
	{
		const char *failed = ExecFindFailedCheck(resultRelInfo, slot, estate);

		if (failed != nullptr)
		{
			char	   *row = ExecDescribeFailingRow(RelationGetRelid(rel), slot, tupdesc,
													 modified_columns(resultRelInfo, estate),
													 kFailingRowValueBytes);

			ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
							errmsg("new row for relation \"%s\" violates check constraint \"%s\"",
								   RelationGetRelationName(rel), failed),
							row != nullptr ? errdetail("Failing row contains %s.", row) : 0,
							errtableconstraint(rel, failed)));
		}
	}
}

char *
ExecDescribeFailingRow(Oid relid, TupleTableSlot *slot, TupleDesc tupdesc, Bitmapset *modifiedCols,
					   int maxfieldlen)
{
	const Oid	userid = GetUserId();
	const bool	table_rights = vq_class_aclcheck(relid, userid, ACL_SELECT) == ACLCHECK_OK;
	StringInfoData names;
	StringInfoData values;
	bool		any = false;

	initStringInfo(&names);
	initStringInfo(&values);
	appendStringInfoChar(&names, '(');
	appendStringInfoChar(&values, '(');

	slot_getallattrs(slot);
	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];
		const int16 attnum = static_cast<int16>(i + 1);

		if (att->attisdropped)
			continue;
		if (!table_rights &&
			vq_attribute_aclcheck(relid, attnum, userid, ACL_SELECT) != ACLCHECK_OK &&
			!bms_is_member(attnum - FirstLowInvalidHeapAttributeNumber, modifiedCols))
			continue;

		const char *value = "null";

		if (!slot->nulls[i])
		{
			Oid			output;
			bool		varlena;

			getTypeOutputInfo(att->atttypid, &output, &varlena);
			value = OidOutputFunctionCall(output, slot->values[i]);
		}

		if (any)
		{
			appendStringInfoString(&names, ", ");
			appendStringInfoString(&values, ", ");
		}
		any = true;
		appendStringInfoString(&names, att->attname);

		const int	length = static_cast<int>(strlen(value));

		if (length <= maxfieldlen)
			appendStringInfoString(&values, value);
		else
		{
			appendBinaryStringInfo(&values, value, vq_mbcliplen(value, length, maxfieldlen));
			appendStringInfoString(&values, "...");
		}
	}

	if (!any)
		return nullptr;

	appendStringInfoChar(&values, ')');
	if (table_rights)
		return values.data;
	appendStringInfoString(&names, ") = ");
	appendStringInfoString(&names, values.data);
	return names.data;
}

/* ---------------- row marks ---------------- */

ExecRowMark *
ExecFindRowMark(ExecutorState *estate, uint32 rti)
{
	ListElement *cell;

	foreach(cell, estate->row_marks)
	{
		auto	   *erm = static_cast<ExecRowMark *>(lfirst(cell));

		if (erm->rti == rti)
			return erm;
	}
	elog(ERROR, "failed to find ExecRowMark for rangetable index %u", rti);
	__builtin_unreachable();
}

/* The column number of the mark's junk column of that kind ("ctid", "tableoid", "wholerow"). */
static int16
find_mark_column(const ExecRowMark *erm, const char *kind, List *targetlist)
{
	char		name[32];

	vq_snprintf(name, sizeof(name), "%s%u", kind, erm->rowmarkId);

	const int16 column = ExecFindJunkAttributeInTlist(targetlist, name);

	if (column == 0)
		elog(ERROR, "could not find junk %s column", name);
	return column;
}

RowMarkColumns *
ExecBuildAuxRowMark(ExecRowMark *erm, List *targetlist)
{
	RowMarkColumns *columns = palloc0_object<RowMarkColumns>();

	columns->rowmark = erm;
	if (erm->relation != nullptr)
	{
		columns->ctid_column = find_mark_column(erm, "ctid", targetlist);
		/* An inheritance child's rows also say which table they come from. */
		if (erm->rti != erm->prti)
			columns->tableoid_column = find_mark_column(erm, "tableoid", targetlist);
	}
	else
		columns->wholerow_column = find_mark_column(erm, "wholerow", targetlist);
	return columns;
}
