/*
 * constraint.cpp
 *	  The recheck of deferrable unique and exclusion constraints: the AFTER
 *	  ROW trigger function that index_constraint_create attaches to such a
 *	  constraint.  Its event is queued only for rows whose index entry was
 *	  made without the check (a possible duplicate was seen), and it runs
 *	  when the constraint is checked: at the end of the statement, at SET
 *	  CONSTRAINTS ... IMMEDIATE or at commit.
 */
#include "vortaq.h"

#include "commands/trigger.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/index.h"
#include "executor/execIndexing.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "nodes/execnodes.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

constexpr const char *kFunctionName = "unique_key_recheck";

}								/* namespace */

Datum
unique_key_recheck(VQ_FUNCTION_ARGS)
{
	if (!CalledAsTrigger(fcinfo))
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("function \"%s\" was not called by trigger manager", kFunctionName)));

	auto	   *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->context);

	if ((trigdata->event & TRIGGER_EVENT_ROW) == 0 || (trigdata->event & TRIGGER_EVENT_TIMINGMASK) != 0)
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("function \"%s\" must be fired AFTER ROW", kFunctionName)));

	HeapTuple	new_row;

	switch (trigdata->event & TRIGGER_EVENT_OPMASK)
	{
		case TRIGGER_EVENT_INSERT:
			new_row = trigdata->trigger_tuple;
			break;
		case TRIGGER_EVENT_UPDATE:
			new_row = trigdata->new_tuple;
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
							errmsg("function \"%s\" must be fired for INSERT or UPDATE", kFunctionName)));
			__builtin_unreachable();
	}

	/* A row this transaction deleted again needs no check; the search may move to the live version. */
	Relation	rel = trigdata->relation;
	ItemPointerData tid = new_row->t_self;
	bool		all_dead = false;

	if (!heap_hot_search(&tid, rel, SnapshotSelf, &all_dead))
		return PointerGetDatum(nullptr);

	Relation	indexRel = index_open(trigdata->trigger->constraint_index, RowExclusiveLock);
	IndexInfo  *indexInfo = BuildIndexInfo(indexRel);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
	ExecutorState *estate = nullptr;

	ExecStoreTuple(new_row, slot, InvalidBuffer, false);
	if (indexInfo->expressions != NIL || indexInfo->exclusionOps != nullptr)
	{
		estate = CreateExecutorState();
		MakePerTupleExprContext(estate)->scan_tuple = slot;
	}

	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	FormIndexDatum(indexInfo, slot, estate, values, isnull);
	if (indexInfo->exclusionOps != nullptr)
		(void) check_exclusion_constraint(rel, indexRel, indexInfo, &tid, values, isnull, estate, false, false);
	else
		(void) index_insert(indexRel, values, isnull, &new_row->t_self, rel, UNIQUE_CHECK_EXISTING);

	if (estate != nullptr)
		FreeExecutorState(estate);
	ExecDropSingleTupleTableSlot(slot);
	index_close(indexRel, NoLock);
	return PointerGetDatum(nullptr);
}
