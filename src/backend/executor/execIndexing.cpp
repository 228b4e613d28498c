/*
 * execIndexing.cpp
 *	  The indexes of a relation rows are written to: opening and closing
 *	  them, making the entries of a new row, and enforcing exclusion
 *	  constraints.
 *
 * Every index of the relation is opened, the ones not yet ready for inserts
 * too (their entries are skipped later), each with its description; the
 * row-exclusive lock taken on each is given back when they are closed.
 *
 * An exclusion constraint is checked by searching its index with the
 * constraint's operators for rows that conflict with the new one, after its
 * own entry went in: two sessions inserting conflicting rows at once then
 * each see the other's entry, and the later one waits for the earlier's
 * transaction to end before deciding.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "access/transam.h"
#include "catalog/index.h"
#include "catalog/vq_index.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execIndexing.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapshot.h"
#include "utils/tqual.h"

void
ExecOpenIndices(ResultRelInfo *resultRelInfo)
{
	Relation	resultRelation = resultRelInfo->relation;

	resultRelInfo->index_count = 0;
	if (!RelationGetForm(resultRelation)->relhasindex)
		return;

	List	   *indexoidlist = RelationGetIndexList(resultRelation);
	int			len = list_length(indexoidlist);

	if (len == 0)
		return;

	resultRelInfo->index_count = len;
	resultRelInfo->index_relations = palloc_array<Relation>(len);
	resultRelInfo->index_infos = palloc_array<IndexInfo *>(len);

	int			i = 0;

	ListElement *cell;

	foreach(cell, indexoidlist)
	{
		Relation	indexDesc = index_open(lfirst_oid(cell), RowExclusiveLock);

		resultRelInfo->index_relations[i] = indexDesc;
		resultRelInfo->index_infos[i] = BuildIndexInfo(indexDesc);
		i++;
	}
	list_free(indexoidlist);
}

void
ExecCloseIndices(ResultRelInfo *resultRelInfo)
{
	for (int i = 0; i < resultRelInfo->index_count; i++)
	{
		if (resultRelInfo->index_relations[i] != nullptr)
			index_close(resultRelInfo->index_relations[i], RowExclusiveLock);
	}
}

List *
ExecInsertIndexTuples(TupleTableSlot *slot, ItemPointer tupleid, ExecutorState *estate)
{
	ResultRelInfo *resultRelInfo = estate->active_result_relation;
	Relation	heapRelation = resultRelInfo->relation;
	ExprContext *econtext = MakePerTupleExprContext(estate);
	List	   *result = NIL;
	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	/* Predicates and expressions read the new row as the scan row. */
	econtext->scan_tuple = slot;

	for (int i = 0; i < resultRelInfo->index_count; i++)
	{
		Relation	indexRelation = resultRelInfo->index_relations[i];
		IndexInfo  *indexInfo = resultRelInfo->index_infos[i];

		if (indexRelation == nullptr || !indexInfo->readyForInserts)
			continue;

		if (indexInfo->predicate != NIL)
		{
			if (indexInfo->predicateState == NIL)
				indexInfo->predicateState = reinterpret_cast<List *>(
					ExecPrepareExpr(reinterpret_cast<Expr *>(indexInfo->predicate), estate));
			if (!ExecQual(indexInfo->predicateState, econtext, false))
				continue;
		}

		FormIndexDatum(indexInfo, slot, estate, values, isnull);

		/* A deferrable constraint is only noted here and checked at its recheck. */
		const bool	deferred = !indexRelation->indexRow->indimmediate;
		const UniqueCheckMode checkUnique = !indexRelation->indexRow->indisunique ? UNIQUE_CHECK_NONE
			: deferred ? UNIQUE_CHECK_PARTIAL : UNIQUE_CHECK_YES;
		bool		satisfiesConstraint = index_insert(indexRelation, values, isnull, tupleid, heapRelation,
													   checkUnique);

		if (indexInfo->exclusionOps != nullptr)
			satisfiesConstraint = check_exclusion_constraint(heapRelation, indexRelation, indexInfo, tupleid,
															 values, isnull, estate, false, deferred);

		if ((checkUnique == UNIQUE_CHECK_PARTIAL || indexInfo->exclusionOps != nullptr) && !satisfiesConstraint)
			result = lappend_oid(result, RelationGetRelid(indexRelation));
	}
	return result;
}

namespace
{

/*
 * For a lossy index match: whether the existing row's values really conflict
 * with the new ones under every column's operator (a null never does).
 */
bool
index_recheck_constraint(Relation index, const Oid *constr_procs, const Datum *existing_values,
						 const bool *existing_isnull, const Datum *new_values)
{
	const int	ncols = index->indexRow->indnatts;

	for (int i = 0; i < ncols; i++)
	{
		if (existing_isnull[i])
			return false;
		if (!DatumGetBool(OidFunctionCall2Coll(constr_procs[i], index->indexCollations[i], existing_values[i],
											   new_values[i])))
			return false;
	}
	return true;
}

}							/* namespace */

bool
check_exclusion_constraint(Relation heap, Relation index, IndexInfo *indexInfo, ItemPointer tupleid,
						   Datum *values, bool *isnull, ExecutorState *estate, bool newIndex, bool errorOK)
{
	const int	index_natts = index->indexRow->indnatts;

	/* A null conflicts with nothing. */
	for (int i = 0; i < index_natts; i++)
	{
		if (isnull[i])
			return true;
	}

	ScanKeyData scankeys[INDEX_MAX_KEYS];

	for (int i = 0; i < index_natts; i++)
		ScanKeyEntryInitialize(&scankeys[i], 0, static_cast<AttrNumber>(i + 1), indexInfo->exclusionStrats[i],
							   InvalidOid, index->indexCollations[i], indexInfo->exclusionProcs[i], values[i]);

	TupleTableSlot *existing_slot = MakeSingleTupleTableSlot(RelationGetDescr(heap));
	ExprContext *econtext = MakePerTupleExprContext(estate);
	TupleTableSlot *save_scantuple = econtext->scan_tuple;

	econtext->scan_tuple = existing_slot;

	/* Rows of transactions still running count too: they are waited for below. */
	SnapshotData DirtySnapshot = {HeapTupleSatisfiesDirty};
	bool		conflict = false;
	bool		found_self;

	for (;;)
	{
		IndexScanDescriptor index_scan = index_beginscan(heap, index, &DirtySnapshot, index_natts, 0);
		HeapTuple	tup;
		TransactionId xwait = InvalidTransactionId;

		found_self = false;
		index_rescan(index_scan, scankeys, index_natts, nullptr, 0);

		while ((tup = index_getnext(index_scan, ForwardScanDirection)) != nullptr)
		{
			Datum		existing_values[INDEX_MAX_KEYS];
			bool		existing_isnull[INDEX_MAX_KEYS];

			if (ItemPointerEquals(tupleid, &tup->t_self))
			{
				if (found_self)
				{
					elog(ERROR, "found self tuple multiple times in index \"%s\"", RelationGetRelationName(index));
					__builtin_unreachable();
				}
				found_self = true;
				continue;
			}

			ExecStoreTuple(tup, existing_slot, InvalidBuffer, false);
			FormIndexDatum(indexInfo, existing_slot, estate, existing_values, existing_isnull);

			if (index_scan->recheck &&
				!index_recheck_constraint(index, indexInfo->exclusionProcs, existing_values, existing_isnull,
										  values))
				continue;

			if (errorOK)
			{
				conflict = true;
				break;
			}

			xwait = TransactionIdIsValid(DirtySnapshot.xmin) ? DirtySnapshot.xmin : DirtySnapshot.xmax;
			if (TransactionIdIsValid(xwait))
				break;

			char	   *new_desc = BuildIndexValueDescription(index, values, isnull);
			char	   *old_desc = BuildIndexValueDescription(index, existing_values, existing_isnull);

			if (newIndex)
				ereport(ERROR, (errcode(ERRCODE_EXCLUSION_VIOLATION),
								errmsg("could not create exclusion constraint \"%s\"", RelationGetRelationName(index)),
								new_desc != nullptr && old_desc != nullptr
									? errdetail("Key %s conflicts with key %s.", new_desc, old_desc)
									: errdetail("Key conflicts exist."),
								errtableconstraint(heap, RelationGetRelationName(index))));
			else
				ereport(ERROR, (errcode(ERRCODE_EXCLUSION_VIOLATION),
								errmsg("conflicting key value violates exclusion constraint \"%s\"",
									   RelationGetRelationName(index)),
								new_desc != nullptr && old_desc != nullptr
									? errdetail("Key %s conflicts with existing key %s.", new_desc, old_desc)
									: errdetail("Key conflicts with existing key."),
								errtableconstraint(heap, RelationGetRelationName(index))));
		}
		index_endscan(index_scan);

		if (!TransactionIdIsValid(xwait))
			break;
		/* Whether the row stays is decided when its transaction ends: wait, then look again. */
		ExecClearTuple(existing_slot);
		XactLockTableWait(xwait);
	}

	econtext->scan_tuple = save_scantuple;
	ExecDropSingleTupleTableSlot(existing_slot);
	return !conflict;
}
