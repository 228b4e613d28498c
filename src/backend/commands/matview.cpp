/*
 * matview.cpp
 *	  Materialized views: the populated flag, and REFRESH MATERIALIZED VIEW,
 *	  which runs the view's stored query into a new heap (the transient
 *	  relation, filled through its own receiver) and swaps that heap in for
 *	  the old contents.
 */
#include "vortaq.h"

#include "commands/matview.h"

#include "access/heapam.h"
#include "access/multixact.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "commands/cluster.h"
#include "commands/tablecmds.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "rewrite/rewriteHandler.h"
#include "storage/procarray.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* The receiver that fills the new heap of a refresh. */
struct TransientRelReceiver
{
	DestReceiver pub;
	Oid			transientoid;
	Relation	transientrel;
	CommandId	output_cid;
	int			hi_options;
	BulkInsertState bistate;
};

void
transientrel_startup(DestReceiver *self, int, TupleDescData *)
{
	auto	   *myState = reinterpret_cast<TransientRelReceiver *>(self);

	// The refresh already holds AccessExclusiveLock on the new heap's only user.
	myState->transientrel = heap_open(myState->transientoid, NoLock);
	myState->output_cid = GetCurrentCommandId(true);
	myState->hi_options = HEAP_INSERT_SKIP_FSM | HEAP_INSERT_FROZEN;
	if (wal_level < WAL_LEVEL_ARCHIVE)
		myState->hi_options |= HEAP_INSERT_SKIP_WAL;
	myState->bistate = GetBulkInsertState();
}

void
transientrel_receive(TupleTableSlot *slot, DestReceiver *self)
{
	auto	   *myState = reinterpret_cast<TransientRelReceiver *>(self);
	HeapTuple	tuple = ExecMaterializeSlot(slot);

	(void) heap_insert(myState->transientrel, tuple, myState->output_cid, myState->hi_options,
					   myState->bistate);
}

void
transientrel_shutdown(DestReceiver *self)
{
	auto	   *myState = reinterpret_cast<TransientRelReceiver *>(self);

	FreeBulkInsertState(myState->bistate);
	if ((myState->hi_options & HEAP_INSERT_SKIP_WAL) != 0)
		heap_sync(myState->transientrel);
	relation_close(myState->transientrel, NoLock);
	myState->transientrel = nullptr;
}

void
transientrel_destroy(DestReceiver *self)
{
	pfree(self);
}

/* Runs the view's query (the rule action) into the new heap. */
void
refresh_matview_datafill(DestReceiver *dest, Query *query, const char *queryString)
{
	Query	   *copied = static_cast<Query *>(copyObject(query));

	AcquireRewriteLocks(copied, true, false);

	List	   *rewritten = QueryRewrite(copied);

	if (rewritten == NIL || length(rewritten) != 1)
	{
		elog(ERROR, "unexpected rewrite result for REFRESH MATERIALIZED VIEW");
		__builtin_unreachable();
	}

	InterruptCheck();

	PlannedStmt *plan = vq_plan_query(static_cast<Query *>(lfirst(rewritten->head)), 0, nullptr);

	PushCopiedSnapshot(GetActiveSnapshot());
	UpdateActiveSnapshotCommandId();

	QueryDesc  *queryDesc = CreateQueryDesc(plan, queryString, GetActiveSnapshot(), nullptr, dest, nullptr, 0);

	ExecutorStart(queryDesc, XFLAG_WITHOUT_OIDS);
	ExecutorRun(queryDesc, ForwardScanDirection, 0);
	ExecutorFinish(queryDesc);
	ExecutorEnd(queryDesc);
	FreeQueryDesc(queryDesc);
	PopActiveSnapshot();
}

}	// namespace

void
SetMatViewPopulatedState(Relation relation, bool newstate)
{
	Relation	vq_class_rel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tuple = vq_class_row_copy(RelationGetRelid(relation));

	const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(tuple))->relispopulated = newstate;
	simple_heap_update(vq_class_rel, &tuple->t_self, tuple);
	CatalogUpdateIndexes(vq_class_rel, tuple);
	heap_freetuple(tuple);
	relation_close(vq_class_rel, RowExclusiveLock);
	CommandCounterIncrement();
}

DestReceiver *
CreateTransientRelDestReceiver(Oid transientoid)
{
	auto	   *self = palloc0_object<TransientRelReceiver>();

	self->pub.accept_row = transientrel_receive;
	self->pub.begin_rows = transientrel_startup;
	self->pub.end_rows = transientrel_shutdown;
	self->pub.destroy = transientrel_destroy;
	self->pub.dest_kind = DestTransientRel;
	self->transientoid = transientoid;
	return &self->pub;
}

void
ExecRefreshMatView(RefreshMaterializedStmt *stmt, const char *queryString, ParamList *, char *)
{
	const Oid	matviewOid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false,
													  RangeVarCallbackOwnsTable, nullptr);
	Relation	matviewRel = heap_open(matviewOid, NoLock);
	const char *name = RelationGetRelationName(matviewRel);

	if (matviewRel->classRow->relkind != RELKIND_MATVIEW)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("\"%s\" is not a materialized view", name)));

	// The stored query is the single action of the single SELECT INSTEAD rule.
	const RelationRules *rules = matviewRel->rules;

	if (rules == nullptr || rules->numLocks < 1)
	{
		elog(ERROR, "materialized view \"%s\" is missing rewrite information", name);
		__builtin_unreachable();
	}
	if (rules->numLocks > 1)
	{
		elog(ERROR, "materialized view \"%s\" has too many rules", name);
		__builtin_unreachable();
	}

	const RelationRule *rule = rules->rules[0];

	if (rule->event != CMD_SELECT || !rule->isInstead)
	{
		elog(ERROR, "the rule for materialized view \"%s\" is not a SELECT INSTEAD OF rule", name);
		__builtin_unreachable();
	}
	if (rule->actions == NIL || length(rule->actions) != 1)
	{
		elog(ERROR, "the rule for materialized view \"%s\" is not a single action", name);
		__builtin_unreachable();
	}

	Query	   *dataQuery = static_cast<Query *>(copyObject(static_cast<Node *>(lfirst(rule->actions->head))));

	CheckTableNotInUse(matviewRel, "REFRESH MATERIALIZED VIEW");

	// The query runs as the view's owner, restricted from changing session state.
	Oid			save_userid = InvalidOid;
	int			save_sec_context = 0;

	GetUserIdAndSecContext(&save_userid, &save_sec_context);
	SetUserIdAndSecContext(matviewRel->classRow->relowner, save_sec_context | SEC_RESTRICTED_OPERATION);

	const int	save_nestlevel = NewGUCNestLevel();

	SetMatViewPopulatedState(matviewRel, !stmt->skip_data);

	const Oid	tableSpace = matviewRel->classRow->reltablespace;
	const Oid	OIDNewHeap = make_new_heap(matviewOid, tableSpace);
	DestReceiver *dest = CreateTransientRelDestReceiver(OIDNewHeap);

	if (!stmt->skip_data)
		refresh_matview_datafill(dest, dataQuery, queryString);

	relation_close(matviewRel, NoLock);

	finish_heap_swap(matviewOid, OIDNewHeap, false, false, true, true, RecentXmin, ReadNextMultiXactId());

	AtEOXact_GUC(false, save_nestlevel);
	SetUserIdAndSecContext(save_userid, save_sec_context);
}
