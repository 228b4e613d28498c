/*
 * nodeModifyTable.cpp
 *	  The table modification node (executor/nodeModifyTable.h).
 *
 * Each subplan produces the rows for one result relation: for INSERT the
 * new rows, for UPDATE the new rows plus a junk column that names the old
 * one ("ctid" for a table, "wholerow" for a view), for DELETE only that
 * junk column.  The node applies each row and, with RETURNING, returns the
 * projected row at once, so a caller that reads RETURNING rows sees them
 * as they are made.
 *
 * A row changed by a transaction that committed after the snapshot is
 * re-checked in read committed: the node follows the update chain to the
 * newest version and runs its subplan once more for that version
 * (executor/execRecheck.h); a version that still qualifies is changed
 * instead, one that no longer qualifies is skipped.  Under a transaction
 * snapshot the statement fails with 40001 instead.
 */
#include "vortaq.h"

#include "executor/nodeModifyTable.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_class.h"
#include "catalog/vq_core_catalogs.h"
#include "commands/trigger.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execIndexing.h"
#include "executor/execMain.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "foreign/fdwapi.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tid.h"

namespace
{

/* Isolation levels above this keep one snapshot for the whole transaction. */
constexpr int kReadCommitted = 1;

[[noreturn]] void
report_unknown_operation()
{
	elog(ERROR, "unknown operation");
	__builtin_unreachable();
}

[[noreturn]] void
report_row_type_mismatch(const char *detail_format, int position, const char *type1 = nullptr,
						 const char *type2 = nullptr)
{
	if (type1 != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("table row type and query-specified row type do not match"),
				 errdetail(detail_format, type1, position, type2)));
	else if (position > 0)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("table row type and query-specified row type do not match"),
				 errdetail(detail_format, position)));
	else
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("table row type and query-specified row type do not match"),
				 errdetail("%s", detail_format)));
	__builtin_unreachable();
}

/* The rows the plan produces must fit the relation's columns, dropped ones taking a null. */
void
ExecCheckPlanOutput(Relation relation, List *target_list)
{
	TupleDesc	desc = RelationGetDescr(relation);
	int			position = 0;
	ListElement *cell;

	foreach(cell, target_list)
	{
		const auto *entry = static_cast<const TargetEntry *>(lfirst(cell));

		if (entry->resjunk)
			continue;
		if (position >= desc->natts)
			report_row_type_mismatch("Query has too many columns.", 0);

		const AttributeRecord *attr = desc->attrs[position++];
		const Node *expr = reinterpret_cast<const Node *>(entry->expr);

		if (attr->attisdropped)
		{
			if (expr == nullptr || !IsA(expr, Const) || !reinterpret_cast<const Const *>(expr)->constisnull)
				report_row_type_mismatch("Query provides a value for a dropped column at ordinal position %d.",
										 position);
		}
		else if (exprType(expr) != attr->atttypid)
			report_row_type_mismatch("Table has type %s at ordinal position %d, but query expects %s.", position,
									 format_type_be(attr->atttypid), format_type_be(exprType(expr)));
	}
	if (position != desc->natts)
		report_row_type_mismatch("Query has too few columns.", 0);
}

char
relation_kind(const ResultRelInfo *info)
{
	return info->relation->classRow->relkind;
}

bool
has_constraints(const ResultRelInfo *info)
{
	return RelationGetDescr(info->relation)->constr != nullptr;
}

/* A heap tuple header around a whole-row image (no locator, no table). */
HeapTupleData
tuple_of_image(HeapTupleHeader image)
{
	HeapTupleData tuple;

	tuple.t_len = HeapTupleHeaderGetDatumLength(image);
	ItemPointerSetInvalid(&tuple.t_self);
	tuple.t_tableOid = InvalidOid;
	tuple.t_data = image;
	return tuple;
}

/* The RETURNING row: target columns from the stored row, the statement's others from the plan row. */
TupleTableSlot *
ModifyProjectReturning(ProjectionInfo *projection, TupleTableSlot *row_slot, TupleTableSlot *plan_slot)
{
	ExprContext *econtext = projection->context;

	vq_reset_per_tuple_memory(econtext);
	econtext->scan_tuple = row_slot;
	econtext->outer_tuple = plan_slot;
	return ExecProject(projection, nullptr);
}

TupleTableSlot *
ModifyInsertRow(TupleTableSlot *slot, TupleTableSlot *plan_slot, ExecutorState *estate, bool can_set_tag)
{
	ResultRelInfo *info = estate->active_result_relation;
	Relation	relation = info->relation;
	const TriggerDesc *triggers = info->trigger_desc;
	HeapTuple	tuple = ExecMaterializeSlot(slot);
	Oid			new_id = InvalidOid;
	List	   *recheck_indexes = NIL;

	/* The heap gives the row a new OID. */
	if (RelationGetDescr(relation)->tdhasoid)
		HeapTupleHeaderSetOid(tuple->t_data, InvalidOid);

	if (triggers != nullptr && triggers->insert_before_row)
	{
		slot = ExecBRInsertTriggers(estate, info, slot);
		if (slot == nullptr)
			return nullptr;
		tuple = ExecMaterializeSlot(slot);
	}

	if (triggers != nullptr && triggers->insert_instead_row)
	{
		slot = ExecIRInsertTriggers(estate, info, slot);
		if (slot == nullptr)
			return nullptr;
		tuple = ExecMaterializeSlot(slot);
	}
	else if (info->fdw_routine != nullptr)
	{
		slot = info->fdw_routine->insert_row(estate, info, slot, plan_slot);
		if (slot == nullptr)
			return nullptr;
		tuple = ExecMaterializeSlot(slot);
	}
	else
	{
		if (has_constraints(info))
			ExecConstraints(info, slot, estate);
		new_id = heap_insert(relation, tuple, estate->output_command_id, 0, nullptr);
		if (info->index_count > 0)
			recheck_indexes = ExecInsertIndexTuples(slot, &tuple->t_self, estate);
	}

	if (can_set_tag)
	{
		estate->processed_count++;
		estate->last_oid = new_id;
		setLastTid(&tuple->t_self);
	}

	ExecARInsertTriggers(estate, info, tuple, recheck_indexes);
	list_free(recheck_indexes);

	if (info->returning_projection != nullptr)
		return ModifyProjectReturning(info->returning_projection, slot, plan_slot);
	return nullptr;
}

/*
 * What to do with a row that heap_update or heap_delete could not change.
 * Answers true when the caller should retry with *tid moved to a newer
 * version (*recheck_slot then holds the recheck's row), false to skip it.
 * place is the caller's place in the row's queue (see TupleLockHold),
 * which heap_update or heap_delete kept when it waited and then found the
 * row updated by another transaction; it is given up here.
 */
bool
handle_concurrent_change(ModifyTableExec *node, ResultRelInfo *info, TupleUpdateResult outcome,
						 const UpdateFailureInfo &failure, RowLockMode mode, ItemPointer tid,
						 TupleTableSlot **recheck_slot, const char *operation_name, TupleLockHold *place)
{
	ExecutorState *estate = node->state;

	switch (outcome)
	{
		case UpdateResultSelfUpdated:
			/* A trigger of this command changed the row first: the outer change would be lost. */
			if (failure.cmax != estate->output_command_id)
				ereport(ERROR,
						(errcode(ERRCODE_TRIGGERED_DATA_CHANGE_VIOLATION),
						 errmsg("tuple to be updated was already modified by an operation triggered by the current command"),
						 errhint("Consider using an AFTER trigger instead of a BEFORE trigger to propagate changes to other rows.")));
			/* Already changed by this command (a join reached it twice). */
			return false;
		case UpdateResultUpdated:
		{
			if (XactIsoLevel > kReadCommitted)
				ereport(ERROR,
						(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
						 errmsg("could not serialize access due to concurrent update")));
			if (ItemPointerEquals(&failure.ctid, tid))
			{
				heap_release_tuplock(info->relation, place);
				return false;	/* deleted */
			}

			/* The recheck goes on from the place in the row's queue and gives it up. */
			ItemPointerData newer = failure.ctid;
			TupleTableSlot *slot = EvalPlanQual(estate, &node->recheck, info->relation, info->range_table_index,
												mode, &newer, failure.xmax, place);

			if (slot == nullptr || slot->is_empty)
				return false;
			*tid = newer;
			*recheck_slot = slot;
			return true;
		}
		default:
			elog(ERROR, "unrecognized %s status: %u", operation_name, static_cast<unsigned>(outcome));
			__builtin_unreachable();
	}
}

TupleTableSlot *
ExecUpdate(ModifyTableExec *node, ItemPointer tid, HeapTupleHeader old_image, TupleTableSlot *slot,
		   TupleTableSlot *plan_slot, ExecutorState *estate, bool can_set_tag)
{
	ResultRelInfo *info = estate->active_result_relation;
	const TriggerDesc *triggers = info->trigger_desc;
	List	   *recheck_indexes = NIL;

	if (IsBootstrapProcessingMode())
		elog(ERROR, "cannot UPDATE during bootstrap");

	HeapTuple	tuple = ExecMaterializeSlot(slot);

	if (triggers != nullptr && triggers->update_before_row)
	{
		slot = ExecBRUpdateTriggers(estate, &node->recheck, info, tid, slot);
		if (slot == nullptr)
			return nullptr;
		tuple = ExecMaterializeSlot(slot);
	}

	if (triggers != nullptr && triggers->update_instead_row)
	{
		HeapTupleData old_row = tuple_of_image(old_image);

		slot = ExecIRUpdateTriggers(estate, info, &old_row, slot);
		if (slot == nullptr)
			return nullptr;
		tuple = ExecMaterializeSlot(slot);
	}
	else if (info->fdw_routine != nullptr)
	{
		slot = info->fdw_routine->update_row(estate, info, slot, plan_slot);
		if (slot == nullptr)
			return nullptr;
		tuple = ExecMaterializeSlot(slot);
	}
	else
	{
		for (;;)
		{
			/* Checked again after every recheck: the row may have changed. */
			if (has_constraints(info))
				ExecConstraints(info, slot, estate);

			UpdateFailureInfo failure{};
			RowLockMode lock_mode = RowLockUpdate;
			TupleLockHold place{};
			const TupleUpdateResult outcome = heap_update(info->relation, tid, tuple, estate->output_command_id,
														  estate->crosscheck_snapshot, true, &failure, &lock_mode,
														  &place);

			if (outcome == UpdateResultMayBeUpdated)
				break;

			TupleTableSlot *recheck_slot = nullptr;

			if (!handle_concurrent_change(node, info, outcome, failure, lock_mode, tid, &recheck_slot,
										  "heap_update", &place))
				return nullptr;
			slot = ExecFilterJunk(info->junk_filter, recheck_slot);
			tuple = ExecMaterializeSlot(slot);
		}

		/* A heap-only version shares the old version's index entries. */
		if (info->index_count > 0 && !heap_is_heap_only(tuple->t_data))
			recheck_indexes = ExecInsertIndexTuples(slot, &tuple->t_self, estate);
	}

	if (can_set_tag)
		estate->processed_count++;

	ExecARUpdateTriggers(estate, info, tid, tuple, recheck_indexes);
	list_free(recheck_indexes);

	if (info->returning_projection != nullptr)
		return ModifyProjectReturning(info->returning_projection, slot, plan_slot);
	return nullptr;
}

/* The deleted row for RETURNING, in the trigger row slot; *buffer pins it (InvalidBuffer when none). */
TupleTableSlot *
deleted_row_slot(ExecutorState *estate, ResultRelInfo *info, ItemPointer tid, HeapTupleHeader old_image,
				 HeapTupleData *row, Buffer *buffer)
{
	TupleTableSlot *slot = estate->trigger_tuple_slot;
	TupleDesc	desc = RelationGetDescr(info->relation);

	*buffer = InvalidBuffer;
	if (slot->descriptor != desc)
		ExecSetSlotDescriptor(slot, desc);
	if (old_image != nullptr)
	{
		*row = tuple_of_image(old_image);
		return ExecStoreTuple(row, slot, InvalidBuffer, false);
	}
	row->t_self = *tid;
	if (!heap_fetch(info->relation, SnapshotAny, row, buffer, false, nullptr))
		elog(ERROR, "failed to fetch deleted tuple for DELETE RETURNING");
	return ExecStoreTuple(row, slot, *buffer, false);
}

TupleTableSlot *
ExecDelete(ModifyTableExec *node, ItemPointer tid, HeapTupleHeader old_image, TupleTableSlot *plan_slot,
		   ExecutorState *estate, bool can_set_tag)
{
	ResultRelInfo *info = estate->active_result_relation;
	const TriggerDesc *triggers = info->trigger_desc;
	TupleTableSlot *wrapper_slot = nullptr;

	if (triggers != nullptr && triggers->delete_before_row &&
		!ExecBRDeleteTriggers(estate, &node->recheck, info, tid))
		return nullptr;

	if (triggers != nullptr && triggers->delete_instead_row)
	{
		HeapTupleData old_row = tuple_of_image(old_image);

		if (!ExecIRDeleteTriggers(estate, info, &old_row))
			return nullptr;
	}
	else if (info->fdw_routine != nullptr)
	{
		TupleTableSlot *slot = estate->trigger_tuple_slot;

		if (slot->descriptor != RelationGetDescr(info->relation))
			ExecSetSlotDescriptor(slot, RelationGetDescr(info->relation));
		wrapper_slot = info->fdw_routine->delete_row(estate, info, slot, plan_slot);
		if (wrapper_slot == nullptr)
			return nullptr;
	}
	else
	{
		for (;;)
		{
			UpdateFailureInfo failure{};
			TupleLockHold place{};
			const TupleUpdateResult outcome = heap_delete(info->relation, tid, estate->output_command_id,
														  estate->crosscheck_snapshot, true, &failure, &place);

			if (outcome == UpdateResultMayBeUpdated)
				break;

			TupleTableSlot *recheck_slot = nullptr;

			if (!handle_concurrent_change(node, info, outcome, failure, RowLockUpdate, tid, &recheck_slot,
										  "heap_delete", &place))
				return nullptr;
		}
	}

	if (can_set_tag)
		estate->processed_count++;
	ExecARDeleteTriggers(estate, info, tid);

	if (info->returning_projection == nullptr)
		return nullptr;

	HeapTupleData row;
	Buffer		buffer = InvalidBuffer;
	TupleTableSlot *row_slot = wrapper_slot != nullptr ? wrapper_slot
		: deleted_row_slot(estate, info, tid, old_image, &row, &buffer);
	TupleTableSlot *result = ModifyProjectReturning(info->returning_projection, row_slot, plan_slot);

	/* The result must not point into the page or the row slot, both let go now. */
	ExecMaterializeSlot(result);
	ExecClearTuple(estate->trigger_tuple_slot);
	if (BufferIsValid(buffer))
		ReleaseBuffer(buffer);
	return result;
}

void
fire_statement_triggers(ModifyTableExec *node, bool before)
{
	ExecutorState *estate = node->state;
	ResultRelInfo *info = node->result_relations;

	switch (node->operation)
	{
		case CMD_UPDATE:
			before ? ExecBSUpdateTriggers(estate, info) : ExecASUpdateTriggers(estate, info);
			break;
		case CMD_INSERT:
			before ? ExecBSInsertTriggers(estate, info) : ExecASInsertTriggers(estate, info);
			break;
		case CMD_DELETE:
			before ? ExecBSDeleteTriggers(estate, info) : ExecASDeleteTriggers(estate, info);
			break;
		default:
			report_unknown_operation();
	}
}

void
fireBSTriggers(ModifyTableExec *node)
{
	fire_statement_triggers(node, true);
}

void
fireASTriggers(ModifyTableExec *node)
{
	fire_statement_triggers(node, false);
}

/* The RETURNING projections, one per result relation, into the node's result slot. */
void
init_returning(ModifyTableExec *mtstate, ModifyTable *plan, ExecutorState *estate)
{
	if (plan->returningLists == NIL)
	{
		ExecAssignResultType(mtstate, ExecTypeFromTL(NIL, false));
		mtstate->expr_context = nullptr;
		return;
	}

	ExecAssignResultType(mtstate, ExecTypeFromTL(static_cast<List *>(list_nth(plan->returningLists, 0)), false));
	ExecAssignExprContext(estate, mtstate);

	ResultRelInfo *info = mtstate->result_relations;
	ListElement *cell;

	foreach(cell, plan->returningLists)
	{
		auto	   *list = static_cast<List *>(lfirst(cell));
		auto	   *states = reinterpret_cast<List *>(ExecInitExpr(reinterpret_cast<Expr *>(list), mtstate));

		info->returning_projection = ExecBuildProjectionInfo(states, mtstate->expr_context, mtstate->result_slot,
															 RelationGetDescr(info->relation));
		info++;
	}
}

/* Junk filters of the subplans' rows, with the column naming the old row of UPDATE and DELETE. */
void
init_junk_filters(ModifyTableExec *mtstate, ExecutorState *estate)
{
	const CmdType operation = mtstate->operation;
	bool		needed = false;

	switch (operation)
	{
		case CMD_INSERT:
		{
			ListElement *cell;

			foreach(cell, mtstate->subplans[0]->plan->targetlist)
				needed |= static_cast<const TargetEntry *>(lfirst(cell))->resjunk;
			break;
		}
		case CMD_UPDATE:
		case CMD_DELETE:
			needed = true;
			break;
		default:
			report_unknown_operation();
	}

	if (!needed)
	{
		ExecCheckPlanOutput(mtstate->result_relations->relation, mtstate->subplans[0]->plan->targetlist);
		return;
	}

	for (int i = 0; i < mtstate->subplan_count; i++)
	{
		ResultRelInfo *info = &mtstate->result_relations[i];
		List	   *target_list = mtstate->subplans[i]->plan->targetlist;

		if (operation != CMD_DELETE)
			ExecCheckPlanOutput(info->relation, target_list);

		JunkFilter *filter = ExecInitJunkFilter(target_list, RelationGetDescr(info->relation)->tdhasoid,
												ExecInitExtraTupleSlot(estate));

		if (operation != CMD_INSERT)
		{
			const char	kind = relation_kind(info);

			if (kind == RELKIND_RELATION)
			{
				filter->junk_column = ExecFindJunkAttribute(filter, "ctid");
				if (filter->junk_column == 0)
					elog(ERROR, "could not find junk ctid column");
			}
			else if (kind != RELKIND_FOREIGN_TABLE)
			{
				filter->junk_column = ExecFindJunkAttribute(filter, "wholerow");
				if (filter->junk_column == 0)
					elog(ERROR, "could not find junk wholerow column");
			}
		}
		info->junk_filter = filter;
	}
}

/* Makes the subplan the current one: its relation is the one being modified. */
void
switch_to_subplan(ModifyTableExec *node, int32 index)
{
	node->current_subplan = index;
	node->state->active_result_relation = &node->result_relations[index];
	EvalPlanQualSetPlan(&node->recheck, node->subplans[index]->plan, node->aux_row_marks[index]);
}

}								/* namespace */

ModifyTableExec *
ExecInitModifyTable(ModifyTable *node, ExecutorState *estate, int32 eflags)
{
	ModifyTableExec *mtstate = palloc0_object<ModifyTableExec>();
	const int32 count = list_length(node->plans);

	mtstate->type = T_ModifyTableState;
	mtstate->plan = node;
	mtstate->state = estate;
	mtstate->operation = node->operation;
	mtstate->can_set_tag = node->canSetTag;
	mtstate->done = false;
	mtstate->subplans = palloc0_array<PlanState *>(count);
	mtstate->subplan_count = count;
	mtstate->result_relations = estate->result_relations + node->resultRelIndex;
	mtstate->aux_row_marks = palloc0_array<List *>(count);
	EvalPlanQualInit(&mtstate->recheck, estate, nullptr, NIL, node->epqParam);
	mtstate->fire_before_statement = true;

	ResultRelInfo *saved_active = estate->active_result_relation;
	ListElement *cell;
	int32		i = 0;

	foreach(cell, node->plans)
	{
		ResultRelInfo *info = &mtstate->result_relations[i];

		CheckValidResultRel(info, mtstate->operation);
		if (info->index_relations == nullptr && mtstate->operation != CMD_DELETE)
			ExecOpenIndices(info);

		/* Expressions of the subplan that refer to the target relation see this one. */
		estate->active_result_relation = info;
		mtstate->subplans[i] = ExecInitNode(static_cast<Plan *>(lfirst(cell)), estate, eflags);

		if (info->fdw_routine != nullptr && info->fdw_routine->begin_modify != nullptr)
		{
			List	   *fdw_private = node->fdwPrivLists != NIL ? static_cast<List *>(list_nth(node->fdwPrivLists, i))
				: NIL;

			info->fdw_routine->begin_modify(mtstate, info, fdw_private, i, eflags);
		}
		i++;
	}
	estate->active_result_relation = saved_active;

	ExecInitResultTupleSlot(estate, mtstate);
	init_returning(mtstate, node, estate);

	foreach(cell, node->rowMarks)
	{
		const auto *mark = static_cast<const PlanRowMark *>(lfirst(cell));

		if (mark->isParent)
			continue;

		ExecRowMark *erm = ExecFindRowMark(estate, mark->rti);

		for (int32 j = 0; j < count; j++)
			mtstate->aux_row_marks[j] = lappend(mtstate->aux_row_marks[j],
												ExecBuildAuxRowMark(erm, mtstate->subplans[j]->plan->targetlist));
	}

	mtstate->current_subplan = 0;
	EvalPlanQualSetPlan(&mtstate->recheck, mtstate->subplans[0]->plan, mtstate->aux_row_marks[0]);

	init_junk_filters(mtstate, estate);

	/* Serves foreign-table rows and the deleted rows of DELETE RETURNING. */
	if (estate->trigger_tuple_slot == nullptr)
		estate->trigger_tuple_slot = ExecInitExtraTupleSlot(estate);

	/* A modifying WITH query runs to completion when the query finishes. */
	if (!mtstate->can_set_tag)
		estate->aux_modify_tables = lcons(mtstate, estate->aux_modify_tables);
	return mtstate;
}

TupleTableSlot *
ExecModifyTable(ModifyTableExec *node)
{
	ExecutorState *estate = node->state;

	if (estate->recheck_tuples != nullptr)
		elog(ERROR, "ModifyTable should not be called during EvalPlanQual");
	if (node->done)
		return nullptr;
	if (node->fire_before_statement)
	{
		fireBSTriggers(node);
		node->fire_before_statement = false;
	}

	ResultRelInfo *saved_active = estate->active_result_relation;
	PlanState  *subplan = node->subplans[node->current_subplan];

	estate->active_result_relation = &node->result_relations[node->current_subplan];

	for (;;)
	{
		if (estate->per_tuple_context != nullptr)
			vq_reset_per_tuple_memory(estate->per_tuple_context);

		TupleTableSlot *plan_slot = ExecProcNode(subplan);

		if (plan_slot == nullptr || plan_slot->is_empty)
		{
			if (node->current_subplan + 1 >= node->subplan_count)
				break;
			switch_to_subplan(node, node->current_subplan + 1);
			subplan = node->subplans[node->current_subplan];
			continue;
		}

		node->recheck.source_slot = plan_slot;

		ResultRelInfo *info = estate->active_result_relation;
		JunkFilter *filter = info->junk_filter;
		TupleTableSlot *slot = plan_slot;
		ItemPointerData tuple_ctid;
		ItemPointer tid = nullptr;
		HeapTupleHeader old_image = nullptr;

		if (filter != nullptr)
		{
			if (node->operation == CMD_UPDATE || node->operation == CMD_DELETE)
			{
				const char	kind = relation_kind(info);
				bool		is_null;

				if (kind == RELKIND_RELATION)
				{
					const Datum value = ExecGetJunkAttribute(slot, filter->junk_column, &is_null);

					if (is_null)
						elog(ERROR, "ctid is NULL");
					/* A copy: the recheck may move it to a newer version. */
					tuple_ctid = *reinterpret_cast<ItemPointer>(DatumGetPointer(value));
					tid = &tuple_ctid;
				}
				else if (kind != RELKIND_FOREIGN_TABLE)
				{
					const Datum value = ExecGetJunkAttribute(slot, filter->junk_column, &is_null);

					if (is_null)
						elog(ERROR, "wholerow is NULL");
					old_image = reinterpret_cast<HeapTupleHeader>(
						vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(value))));
				}
			}
			if (node->operation != CMD_DELETE)
				slot = ExecFilterJunk(filter, slot);
		}

		switch (node->operation)
		{
			case CMD_UPDATE:
				slot = ExecUpdate(node, tid, old_image, slot, plan_slot, estate, node->can_set_tag);
				break;
			case CMD_INSERT:
				slot = ModifyInsertRow(slot, plan_slot, estate, node->can_set_tag);
				break;
			case CMD_DELETE:
				slot = ExecDelete(node, tid, old_image, plan_slot, estate, node->can_set_tag);
				break;
			default:
				report_unknown_operation();
		}

		if (slot != nullptr)
		{
			estate->active_result_relation = saved_active;
			return slot;
		}
	}

	estate->active_result_relation = saved_active;
	fireASTriggers(node);
	node->done = true;
	return nullptr;
}

void
ExecEndModifyTable(ModifyTableExec *node)
{
	for (int32 i = 0; i < node->subplan_count; i++)
	{
		ResultRelInfo *info = &node->result_relations[i];

		if (info->fdw_routine != nullptr && info->fdw_routine->end_modify != nullptr)
			info->fdw_routine->end_modify(node->state, info);
	}
	if (node->expr_context != nullptr)
		ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	EvalPlanQualEnd(&node->recheck);
	for (int32 i = 0; i < node->subplan_count; i++)
		ExecEndNode(node->subplans[i]);
}

void
ExecReScanModifyTable(ModifyTableExec *node)
{
	(void) node;
	elog(ERROR, "ExecReScanModifyTable is not implemented");
}
