/*
 * createas.cpp
 *	  CREATE TABLE AS and SELECT INTO: the query runs into a receiver that
 *	  creates the new table from the result's row type when the rows start
 *	  and inserts every row into it.
 */
#include "vortaq.h"

#include "commands/createas.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/toasting.h"
#include "catalog/vq_class.h"
#include "commands/matview.h"
#include "commands/prepare.h"
#include "commands/view.h"
#include "commands/tablecmds.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "parser/parse_clause.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <cstdio>

namespace
{

/* The receiver of CREATE TABLE AS: the clause, and the new table once it exists. */
struct IntoRelReceiver
{
	// Must stay the first member: the callbacks get a DestReceiver pointer and cast it back to
	// IntoRelReceiver, and intorel_destroy frees that same address.
	DestReceiver pub;
	IntoClause *into;
	// Null until intorel_startup has created and opened the table, and null again after
	// intorel_shutdown.
	Relation	rel;
	CommandId	output_cid;
	int			hi_options;
	BulkInsertState bistate;
};

// Builds a CreateStmt from the result's row type, creates the table with its TOAST table and, for
// a materialized view, its stored query, then opens it and sets up the state that intorel_receive
// uses for each row.
void
intorel_startup(DestReceiver *self, int, TupleDescData *typeinfo)
{
	auto	   *myState = reinterpret_cast<IntoRelReceiver *>(self);
	IntoClause *into = myState->into;

	const bool	is_matview = into->viewQuery != nullptr;

	CreateStmt *create = makeNode(CreateStmt);

	create->relation = into->rel;
	create->options = into->options;
	create->oncommit = into->onCommit;
	create->tablespacename = into->tableSpaceName;

	List	   *attrList = NIL;
	// Given names replace result names from the left. With names (a, b) and result columns x, y, z
	// the table gets a, b, z; a fourth name for three columns is left over and raises the error
	// after the loop.
	ListElement *lc = into->colNames != NIL ? into->colNames->head : nullptr;

	for (int attnum = 0; attnum < typeinfo->natts; attnum++)
	{
		const AttributeRecord *attribute = typeinfo->attrs[attnum];
		ColumnDef  *col = makeNode(ColumnDef);

		if (lc != nullptr)
		{
			col->colname = pstrdup(strVal(static_cast<Node *>(lfirst(lc))));
			lc = lnext(lc);
		}
		else
			col->colname = pstrdup(attribute->attname);
		col->typeName = makeTypeNameFromOid(attribute->atttypid, attribute->atttypmod);
		col->is_local = true;
		col->collOid = attribute->attcollation;
		if (!OidIsValid(col->collOid) && type_is_collatable(attribute->atttypid))
			ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
							errmsg("no collation was derived for column \"%s\" with collatable type %s",
								   col->colname, format_type_be(attribute->atttypid)),
							errhint("Use the COLLATE clause to set the collation explicitly.")));
		attrList = lappend(attrList, col);
	}
	// Tested before DefineRelation, so a surplus name fails before anything is created.
	if (lc != nullptr)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("too many column names were specified")));
	create->tableElts = attrList;

	const Oid	intoRelationId = DefineRelation(create, is_matview ? RELKIND_MATVIEW : RELKIND_RELATION, InvalidOid);

	// Makes the new catalog rows visible to the steps below, which look the relation up by its
	// OID.
	CommandCounterIncrement();

	static const char *const validnsps[] = {"toast", nullptr};
	// Picks out only the options written with the "toast" prefix; heap_reloptions then validates
	// them before the TOAST table is made.
	const Datum toast_options = transformRelOptions(Datum(0), create->options, "toast", validnsps, true, false);

	(void) heap_reloptions(RELKIND_TOASTVALUE, toast_options, true);
	AlterTableCreateToastTable(intoRelationId, toast_options);

	if (is_matview)
	{
		// Stores a copy, so the clause's own query tree stays as it was.
		StoreViewQuery(intoRelationId, static_cast<Query *>(copyObject(into->viewQuery)), false);
		CommandCounterIncrement();
	}

	myState->rel = heap_open(intoRelationId, AccessExclusiveLock);
	if (is_matview && !into->skipData)
		SetMatViewPopulatedState(myState->rel, true);

	// The creator owns the table, so the INSERT privilege on every column is the owner's.
	myState->output_cid = GetCurrentCommandId(true);
	// A table just created has no earlier free space worth searching for, so rows are simply
	// appended. WAL can be skipped below archive level because the table is new in this
	// transaction; intorel_shutdown must then sync it.
	myState->hi_options = HEAP_INSERT_SKIP_FSM;
	if (wal_level < WAL_LEVEL_ARCHIVE)
		myState->hi_options |= HEAP_INSERT_SKIP_WAL;
	myState->bistate = GetBulkInsertState();
}

void
intorel_receive(TupleTableSlot *slot, DestReceiver *self)
{
	auto	   *myState = reinterpret_cast<IntoRelReceiver *>(self);
	// Gives a tuple the slot itself owns, so setting its OID below cannot write into a shared
	// buffer page.
	HeapTuple	tuple = ExecMaterializeSlot(slot);

	// Clears any OID the tuple brought from the query, so the new row does not take over a source
	// row's OID.
	if (myState->rel->tupleDesc->tdhasoid)
		HeapTupleHeaderSetOid(tuple->t_data, InvalidOid);
	(void) heap_insert(myState->rel, tuple, myState->output_cid, myState->hi_options, myState->bistate);
}

void
intorel_shutdown(DestReceiver *self)
{
	auto	   *myState = reinterpret_cast<IntoRelReceiver *>(self);

	FreeBulkInsertState(myState->bistate);
	// Rows inserted without WAL cannot be replayed after a crash, so the table's pages must reach
	// disk before the commit.
	if ((myState->hi_options & HEAP_INSERT_SKIP_WAL) != 0)
		heap_sync(myState->rel);
	// Keeps the AccessExclusiveLock until the transaction ends; others cannot use the table before
	// then.
	relation_close(myState->rel, NoLock);
	myState->rel = nullptr;
}

void
intorel_destroy(DestReceiver *self)
{
	pfree(self);
}

}	// namespace

DestReceiver *
CreateIntoRelDestReceiver(IntoClause *intoClause)
{
	auto	   *self = palloc0_object<IntoRelReceiver>();

	self->pub.accept_row = intorel_receive;
	self->pub.begin_rows = intorel_startup;
	self->pub.end_rows = intorel_shutdown;
	self->pub.destroy = intorel_destroy;
	self->pub.dest_kind = DestIntoRel;
	self->into = intoClause;
	return &self->pub;
}

// Computes the executor flags. A materialized view never gets OIDs, whatever its options say; for
// a table the options decide.
int32
GetIntoRelEFlags(IntoClause *intoClause)
{
	const bool	hasoids = intoClause->viewQuery == nullptr &&
		interpretOidsOption(intoClause->options, true);
	int32		flags = hasoids ? XFLAG_WITH_OIDS : XFLAG_WITHOUT_OIDS;

	if (intoClause->skipData)
		flags |= XFLAG_WITH_NO_DATA;
	return flags;
}

void
ExecCreateTableAs(CreateTableAsStmt *stmt, const char *queryString, ParamList *params, char *completionTag)
{
	Query	   *query = reinterpret_cast<Query *>(stmt->query);
	IntoClause *into = stmt->into;
	DestReceiver *dest = CreateIntoRelDestReceiver(into);

	// For CREATE TABLE AS EXECUTE the plan comes from the prepared statement, so ExecuteQuery runs
	// it into the same receiver and the rewriting and planning below are skipped.
	if (query->commandType == CMD_UTILITY && query->utilityStmt != nullptr &&
		IsA(query->utilityStmt, ExecutePreparedStmt))
	{
		ExecuteQuery(reinterpret_cast<ExecutePreparedStmt *>(query->utilityStmt), into, queryString, params, dest,
					 completionTag);
		return;
	}

	// A materialized view's query runs as a restricted operation: it may not change session state.
	const bool	is_matview = into->viewQuery != nullptr;
	Oid			save_userid = InvalidOid;
	int			save_sec_context = 0;
	int			save_nestlevel = 0;

	if (is_matview)
	{
		GetUserIdAndSecContext(&save_userid, &save_sec_context);
		SetUserIdAndSecContext(save_userid, save_sec_context | SEC_RESTRICTED_OPERATION);
		// Opens a level for settings changed while the query runs; AtEOXact_GUC with false rolls
		// them back at the end.
		save_nestlevel = NewGUCNestLevel();
	}

	// Rewriting may modify its input, so it works on a copy and the statement's tree stays intact.
	List	   *rewritten = QueryRewrite(static_cast<Query *>(copyObject(query)));

	if (rewritten == NIL || length(rewritten) != 1)
	{
		elog(ERROR, "unexpected rewrite result for CREATE TABLE AS SELECT");
		__builtin_unreachable();
	}

	PlannedStmt *plan = vq_plan_query(static_cast<Query *>(lfirst(rewritten->head)), 0, params);

	// The snapshot is copied because the next call changes its command ID, which lets the query
	// see the effects of earlier commands in this transaction.
	PushCopiedSnapshot(GetActiveSnapshot());
	UpdateActiveSnapshotCommandId();

	QueryDesc  *queryDesc = CreateQueryDesc(plan, queryString, GetActiveSnapshot(), nullptr, dest, params, 0);

	ExecutorStart(queryDesc, GetIntoRelEFlags(into));
	// With skipData no row is fetched, but the run is still needed: the table is created by the
	// receiver's startup callback, not here.
	ExecutorRun(queryDesc, into->skipData ? NoMovementScanDirection : ForwardScanDirection, 0);
	// Read before ExecutorEnd and FreeQueryDesc, as the count lives in the executor state. Three
	// rows give "SELECT 3".
	if (completionTag != nullptr)
		snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "SELECT %u",
				 queryDesc->executor_state->processed_count);
	ExecutorFinish(queryDesc);
	ExecutorEnd(queryDesc);
	FreeQueryDesc(queryDesc);
	PopActiveSnapshot();

	if (is_matview)
	{
		AtEOXact_GUC(false, save_nestlevel);
		SetUserIdAndSecContext(save_userid, save_sec_context);
	}
}
