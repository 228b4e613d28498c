/*
 * spi.cpp
 *	  The server programming interface: the stack of connection levels and
 *	  their memory, execution of query texts and prepared plans with their
 *	  snapshot and read-only rules, the DestSPI receiver that collects the
 *	  result rows, prepared plans over plan sources of the plan cache,
 *	  cursors over portals, column access and the memory routines, and the
 *	  clean-up at transaction and subtransaction end.
 *
 * Two indexes describe where a caller is: spi_current_level equals
 * spi_connected_level - 1 while the connected procedure's own code runs,
 * and spi_connected_level while one of its interface calls runs (so that
 * a function called by that query may connect a level of its own).
 */
#include "vortaq.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/xact_pending_services.h"
#include "catalog/heap.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/plancaps.h"
#include "executor/spi.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "tcop/portal_run.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/typcache.h"

// A call's outcome is published here for the connected procedure. While a statement runs, its
// count, OID and table gather in the connection level's own record, and execute_plan or
// cursor_operation copies them out only at the end. That split matters because a function called
// by the statement may connect, run queries and finish, and SPI_finish clears these globals; the
// outer call then overwrites them with its own results.
uint32		SPI_processed = 0;
Oid			SPI_lastoid = InvalidOid;
SPITupleTable *SPI_tuptable = nullptr;
// Holds an error or status code for routines whose return value is a pointer, an OID or a bool and
// so cannot carry one. Not every routine sets it, so read it directly after the call it belongs
// to.
int			SPI_result = 0;

namespace
{

/* One open connection. */
struct SpiConnectionLevel
{
	// Outcome of the statement now running on this level, zeroed before each one.
	uint32		processed;
	Oid			lastoid;
	SPITupleTable *tuptable;	/* being filled, or none */
	// A table stays on this list after tuptable is cleared and the result published, which is how
	// SPI_freetuptable and the subtransaction clean-up still find it.
	SPITupleTable *tuptables;	/* every live table of the level, newest first */
	// Lives from SPI_connect to SPI_finish; prepared plans and result tables hang below it, so
	// they outlast the single call that made them.
	MemoryContext procCxt;		/* "SPI Proc" */
	// Scratch memory of one interface call, emptied by end_call(true).
	MemoryContext execCxt;		/* "SPI Exec" */
	MemoryContext savedcxt;		/* the caller's ("upper") context */
	// Subtransaction that made the connection; AtEOSubXact_SPI closes the level when that one
	// ends.
	SubTransactionId connectSubid;
};

// Array of levels in TopTransactionContext. It grows by repalloc and may move, so a pointer to a
// level must not be held across anything that can run user functions.
SpiConnectionLevel *spi_stack = nullptr;
// Address of the entry for spi_connected_level, or null when nothing is connected. SPI_connect and
// SPI_finish recompute it, so after a nested function has finished it points at the outer level
// again.
SpiConnectionLevel *spi_top = nullptr;
int			spi_stack_size = 0;
// Both indexes are zero-based, and -1 means no level. One procedure running its own code gives
// connected 0 and current -1; during its interface call both are 0.
int			spi_connected_level = -1;
int			spi_current_level = -1;

[[noreturn]] void
stack_corrupted(void)
{
	elog(ERROR, "SPI stack corrupted");
	__builtin_unreachable();
}

/* Enters an interface call of the connected procedure. */
int
begin_call(bool execmem)
{
	// Passes only from procedure code. With connected 0 and current -1 the sum is 0 and the call
	// starts; with nothing connected both are -1 and 0 differs from -1; inside a running call both
	// are 0 and 1 differs from 0. The last two cases return the error with no state changed.
	if (spi_current_level + 1 != spi_connected_level)
		return SPI_ERROR_UNCONNECTED;
	spi_current_level++;
	if (spi_top != spi_stack + spi_current_level)
		stack_corrupted();
	// Callers that parse or execute take this switch, so that what they allocate goes away in
	// end_call(true).
	if (execmem)
		SwitchToMemoryContext(spi_top->execCxt);
	return 0;
}

/* Leaves it; with procmem, back in procedure memory with executor memory emptied. */
void
end_call(bool procmem)
{
	// The exact reverse of begin_call. An error raised in between skips this step, which leaves
	// the index one too high until SPI_restore_connection or the transaction clean-up sets it
	// again.
	spi_current_level--;
	if (procmem)
	{
		// The switch comes before the reset, so the current context is not the one being emptied.
		// Result tables survive because spi_dest_startup creates them under procCxt.
		SwitchToMemoryContext(spi_top->procCxt);
		MemoryContextReset(spi_top->execCxt);
	}
}

/* True when the connected procedure's own code is running (results go to upper memory). */
bool
in_procedure_code(void)
{
	if (spi_current_level + 1 == spi_connected_level && spi_connected_level >= 0)
	{
		// Here the level's entry is the connected one, one above spi_current_level, unlike in
		// begin_call, which compares after its increment.
		if (spi_top != spi_stack + spi_connected_level)
			stack_corrupted();
		return true;
	}
	return false;
}

/* Frees a tuple table directly (its context holds all of it). */
void
delete_tuptable(SPITupleTable *table)
{
	MemoryContextDelete(table->tuptabcxt);
}

// Forgets the table without freeing it; the callers have deleted the memory that holds it or leave
// that to the end of the transaction.
void
reset_results(void)
{
	SPI_processed = 0;
	SPI_lastoid = InvalidOid;
	SPI_tuptable = nullptr;
}

/* Error context of a statement run through the interface. */
void
query_error_context(void *arg)
{
	const char *query = static_cast<const char *>(arg);

	// execute_plan installs the context before it has chosen a source, so the text may still be
	// null.
	if (query == nullptr)
		return;

	int			syntaxerrposition = geterrposition();

	if (syntaxerrposition > 0)
	{
		// A syntax position counts characters in this inner text, not in the client's query. It is
		// cleared as an outer position and reported as an internal one together with the text it
		// refers to.
		errposition(0);
		internalerrposition(syntaxerrposition);
		internalerrquery(query);
	}
	else
		errcontext("SQL statement \"%s\"", query);
}

/* Installs the statement error context for the lifetime of the object. */
struct QueryErrorContext
{
	// The error stack points straight at this member, so the object must stay where it was built;
	// copying is deleted for that reason.
	ErrorContextEntry entry;

	explicit QueryErrorContext(const char *query)
	{
		entry.callback = query_error_context;
		entry.arg = const_cast<char *>(query);
		entry.previous = error_context_stack;
		error_context_stack = &entry;
	}
	// Restores the previous entry, which is right only if objects end in reverse order of their
	// creation, as nested local scopes do.
	~QueryErrorContext() { error_context_stack = entry.previous; }
	QueryErrorContext(const QueryErrorContext &) = delete;
	QueryErrorContext &operator=(const QueryErrorContext &) = delete;
};

// The magic number tells a plan record from some other pointer. It catches null and wrong handles,
// but the memory must still be readable.
bool
bad_plan(SPIPlanPtr plan)
{
	return plan == nullptr || plan->magic != SPI_PLAN_MAGIC;
}

/* The parameter list of the values, in the current memory; none without parameters. */
ParamList *
build_param_list(int nargs, const Oid *argtypes, const Datum *Values, const char *Nulls)
{
	if (nargs <= 0)
		return nullptr;

	// The entries follow the header in a single allocation, so one pfree releases the list. A
	// by-reference value is stored as the caller's pointer and must stay valid as long as the list
	// is used.
	ParamList  *params = static_cast<ParamList *>(
		palloc0(offsetof(ParamList, params) + nargs * sizeof(ParamListEntry)));

	params->param_count = nargs;
	for (int i = 0; i < nargs; i++)
	{
		params->params[i].value = Values[i];
		// Nulls has one character per parameter, and only 'n' means null: with two parameters, "
		// n" makes the second null. A null string means no parameter is null.
		params->params[i].is_null = Nulls != nullptr && Nulls[i] == 'n';
		params->params[i].flags = PARAM_FLAG_CONST;
		params->params[i].type = argtypes[i];
	}
	return params;
}

// A parser hook, when set, takes precedence over the fixed argument types. An empty statement
// gives an empty query list.
List *
analyze_source(SPIPlanPtr plan, Node *parsetree, const char *src)
{
	if (parsetree == nullptr)
		return NIL;
	if (plan->parserSetup != nullptr)
		return vq_analyze_and_rewrite_params(parsetree, src, plan->parserSetup, plan->parserSetupArg);
	return vq_analyze_and_rewrite(parsetree, src, plan->argtypes, plan->nargs);
}

/*
 * Parses the text into one plan source per statement: analysed now, or,
 * for a one-shot plan, analysed only when run.
 */
void
parse_into_plan(const char *src, SPIPlanPtr plan, bool oneshot)
{
	QueryErrorContext errctx(src);
	List	   *raw_list = vq_parse_query(src);
	List	   *sources = NIL;
	ListElement   *lc;

	foreach(lc, raw_list)
	{
		Node	   *parsetree = static_cast<Node *>(lfirst(lc));
		const char *tag = CreateCommandTag(parsetree);

		if (oneshot)
		{
			// Analysis waits until execute_plan reaches the source, after the sources before it
			// have run. In a text that creates a table and then inserts into it, the insert is
			// therefore analysed when the table already exists.
			sources = lappend(sources, CreateOneShotCachedPlan(parsetree, src, tag));
			continue;
		}

		CachedPlanSource *source = CreateCachedPlan(parsetree, src, tag);

		// A plan that will be reused is analysed here, so errors in any of its statements surface
		// while preparing.
		CompleteCachedPlan(source, analyze_source(plan, parsetree, src), nullptr, plan->argtypes, plan->nargs,
						   plan->parserSetup, plan->parserSetupArg, plan->cursor_options, false);
		sources = lappend(sources, source);
	}
	plan->plancache_list = sources;
	plan->oneshot = oneshot;
}

/* A fresh "SPI Plan" context under parent with a copy of the plan record's fields. */
SPIPlanPtr
new_plan_record(SPIPlanPtr plan, MemoryContext parent)
{
	// The record, its argument types and its source list share this one context, so deleting
	// plancxt frees all three.
	MemoryContext plancxt = AllocSetContextCreate(parent, "SPI Plan", ALLOCSET_SMALL_SIZES);
	MemoryContext oldcxt = SwitchToMemoryContext(plancxt);
	SPIPlanPtr	newplan = static_cast<SPIPlanPtr>(palloc0(sizeof(SpiPlanHandle)));

	newplan->magic = SPI_PLAN_MAGIC;
	newplan->saved = false;
	newplan->oneshot = false;
	newplan->plancache_list = NIL;
	newplan->plancxt = plancxt;
	newplan->cursor_options = plan->cursor_options;
	newplan->nargs = plan->nargs;
	if (plan->nargs > 0)
	{
		newplan->argtypes = static_cast<Oid *>(palloc(plan->nargs * sizeof(Oid)));
		// The types are copied because the caller's array may not live as long as the plan. The
		// parserSetupArg below is copied only as a pointer, so what it points to has to outlive
		// the plan.
		memcpy(newplan->argtypes, plan->argtypes, plan->nargs * sizeof(Oid));
	}
	else
		newplan->argtypes = nullptr;
	newplan->parserSetup = plan->parserSetup;
	newplan->parserSetupArg = plan->parserSetupArg;
	SwitchToMemoryContext(oldcxt);
	return newplan;
}

/* Moves a temporary plan's sources into procedure memory, in a new plan record. */
SPIPlanPtr
plan_to_procedure_memory(SPIPlanPtr plan)
{
	// The sources become children of procedure memory, beside the record's own context and not
	// below it. SPI_freeplan therefore has to drop each source as well as delete plancxt.
	MemoryContext parentcxt = spi_top->procCxt;
	SPIPlanPtr	newplan = new_plan_record(plan, parentcxt);
	MemoryContext oldcxt = SwitchToMemoryContext(newplan->plancxt);
	ListElement   *lc;

	foreach(lc, plan->plancache_list)
	{
		CachedPlanSource *source = static_cast<CachedPlanSource *>(lfirst(lc));

		CachedPlanSetParentContext(source, parentcxt);
		newplan->plancache_list = lappend(newplan->plancache_list, source);
	}
	SwitchToMemoryContext(oldcxt);
	// The sources have moved, not been copied; emptying the old list leaves one owner.
	plan->plancache_list = NIL;
	return newplan;
}

/* A saved copy of the plan, its sources copied and saved. */
SPIPlanPtr
copy_plan_to_cache(SPIPlanPtr plan)
{
	// The copy is built in the caller's current memory and moved under CacheMemoryContext only
	// when complete, so an error during copying does not leave a partial plan in memory that
	// outlives the transaction.
	SPIPlanPtr	newplan = new_plan_record(plan, CurrentMemoryContext);
	MemoryContext oldcxt = SwitchToMemoryContext(newplan->plancxt);
	ListElement   *lc;

	foreach(lc, plan->plancache_list)
	{
		CachedPlanSource *source = static_cast<CachedPlanSource *>(lfirst(lc));
		CachedPlanSource *copy = CopyCachedPlan(source);

		CachedPlanSetParentContext(copy, newplan->plancxt);
		newplan->plancache_list = lappend(newplan->plancache_list, copy);
	}
	SwitchToMemoryContext(oldcxt);

	newplan->saved = true;
	MemoryContextSetParent(newplan->plancxt, CacheMemoryContext);
	foreach(lc, newplan->plancache_list)
		SaveCachedPlan(static_cast<CachedPlanSource *>(lfirst(lc)));
	return newplan;
}

/* Runs one planned statement into its destination. */
int
run_statement(QueryDesc *qd, bool fire_triggers, int32 tcount)
{
	// Rows are collected only when the receiver is the interface's own; a SELECT sent elsewhere is
	// reported as a utility.
	const bool	to_spi = qd->dest_receiver->dest_kind == DestSPI;
	const bool	returning = qd->planned_statement->hasReturning;
	int			res;

	switch (qd->command_type)
	{
		case CMD_SELECT:
			res = to_spi ? SPI_OK_SELECT : SPI_OK_UTILITY;
			break;
		case CMD_UPDATE:
			res = returning ? SPI_OK_UPDATE_RETURNING : SPI_OK_UPDATE;
			break;
		case CMD_INSERT:
			res = returning ? SPI_OK_INSERT_RETURNING : SPI_OK_INSERT;
			break;
		case CMD_DELETE:
			res = returning ? SPI_OK_DELETE_RETURNING : SPI_OK_DELETE;
			break;
		default:
			// Returns before the executor has started, so there is nothing to shut down.
			return SPI_ERROR_OPUNKNOWN;
	}

	ExecutorStart(qd, fire_triggers ? 0 : XFLAG_SKIP_TRIGGERS);
	ExecutorRun(qd, ForwardScanDirection, tcount);
	// The counts are taken from the executor state before ExecutorEnd closes it. Access goes
	// through spi_top because a function run by the query may have moved the stack.
	spi_top->processed = qd->executor_state->processed_count;
	spi_top->lastoid = qd->executor_state->last_oid;

	if ((res == SPI_OK_SELECT || returning) && to_spi)
	{
		SPITupleTable *table = spi_top->tuptable;

		// Used slots are alloced minus free: 128 slots with 125 free hold 3 rows, and the executor
		// must then have counted 3. A missing table is an error even for zero rows, as startup
		// creates one.
		if (table == nullptr || table->alloced - table->free != spi_top->processed)
			elog(ERROR, "consistency check on SPI tuple count failed");
	}

	ExecutorFinish(qd);
	ExecutorEnd(qd);
	return res;
}

/* The number after prefix at the start of a completion tag, or 0. */
uint32
tag_count(const char *tag, const char *prefix)
{
	const size_t len = strlen(prefix);

	if (strncmp(tag, prefix, len) != 0)
		return 0;
	// For the tag "SELECT 42" and the prefix "SELECT " this parses "42". A tag with another prefix
	// gives 0.
	return static_cast<uint32>(strtoul(tag + len, nullptr, 10));
}

/* Runs a utility statement; the result code. */
int
run_utility(Node *stmt, const char *src, ParamList *params, DestReceiver *dest)
{
	char		completionTag[COMPLETION_TAG_BUFSIZE];

	ProcessUtility(stmt, src, UTILITY_CONTEXT_QUERY, params, dest, completionTag);

	// A utility that returns rows through the receiver has filled a table, and its row count comes
	// from there.
	if (spi_top->tuptable != nullptr)
		spi_top->processed = spi_top->tuptable->alloced - spi_top->tuptable->free;

	int			res = SPI_OK_UTILITY;

	if (IsA(stmt, CreateTableAsStmt))
	{
		// These two kinds of statement report their count only in the completion tag, so it
		// replaces the value set above.
		spi_top->processed = tag_count(completionTag, "SELECT ");
		if (reinterpret_cast<CreateTableAsStmt *>(stmt)->from_select_into)
			res = SPI_OK_SELINTO;
	}
	else if (IsA(stmt, CopyDataStmt))
		spi_top->processed = tag_count(completionTag, "COPY ");
	return res;
}

/*
 * Runs every plan source of the plan, statement by statement; the results
 * of the last statement that sets the tag become the interface's results.
 */
int
execute_plan(SPIPlanPtr plan, ParamList *params, Snapshot snapshot, Snapshot crosscheck_snapshot,
			 bool read_only, bool fire_triggers, int32 tcount)
{
	// Results of the latest statement that sets the tag are held here, since the level's own
	// fields are cleared before every statement.
	uint32		my_processed = 0;
	Oid			my_lastoid = InvalidOid;
	SPITupleTable *my_tuptable = nullptr;
	int			my_res = 0;
	bool		pushed_active_snap = false;
	CachedPlan *cplan = nullptr;
	QueryErrorContext errctx(nullptr);

	if (snapshot != nullptr)
	{
		// A read-write run advances the command id of the active snapshot between statements. It
		// works on a copy so that the caller's snapshot is not changed; a read-only run never does
		// this and can push the original.
		if (read_only)
			PushActiveSnapshot(snapshot);
		else
			PushCopiedSnapshot(snapshot);
		pushed_active_snap = true;
	}
	else if (read_only && !ActiveSnapshotSet())
	{
		/* Scans need a snapshot: a read-only caller outside any query reads the transaction's. */
		PushActiveSnapshot(GetTransactionSnapshot());
		pushed_active_snap = true;
	}

	ListElement   *lc1;

	foreach(lc1, plan->plancache_list)
	{
		CachedPlanSource *plansource = static_cast<CachedPlanSource *>(lfirst(lc1));

		// The context object stays installed for the whole run; only the text it reports changes
		// from source to source.
		errctx.entry.arg = const_cast<char *>(plansource->query_string);

		// First run of a one-shot source, whose analysis parse_into_plan put off.
		if (plansource->is_oneshot && !plansource->is_complete)
		{
			List	   *stmts = analyze_source(plan, plansource->raw_parse_tree, plansource->query_string);

			CompleteCachedPlan(plansource, stmts, nullptr, plan->argtypes, plan->nargs, plan->parserSetup,
							   plan->parserSetupArg, plan->cursor_options, false);
		}

		// The third argument must match the one given to ReleaseCachedPlan, so both use
		// plan->saved. The plan stays referenced while its statements run.
		cplan = GetCachedPlan(plansource, params, plan->saved);

		// A read-write run without a given snapshot takes a new one per source, so each source
		// sees what the earlier ones did. The previous one is popped first, so at most one pushed
		// snapshot is outstanding and the single pop at the end is enough.
		if (snapshot == nullptr && !read_only)
		{
			if (pushed_active_snap)
				PopActiveSnapshot();
			PushActiveSnapshot(GetTransactionSnapshot());
			pushed_active_snap = true;
		}

		List	   *stmt_list = cplan->stmt_list;
		ListElement   *lc2;

		foreach(lc2, stmt_list)
		{
			Node	   *stmt = static_cast<Node *>(lfirst(lc2));
			// A PlannedStmt can also wrap a utility statement; only one without utilityStmt goes
			// through the executor.
			const bool	planned = IsA(stmt, PlannedStmt) &&
				reinterpret_cast<PlannedStmt *>(stmt)->utilityStmt == nullptr;
			bool		canSetTag;
			int			res;

			spi_top->processed = 0;
			spi_top->lastoid = InvalidOid;
			// spi_dest_startup refuses to start while a table is still set here. The previous
			// table is not lost, as my_tuptable holds it.
			spi_top->tuptable = nullptr;

			if (IsA(stmt, PlannedStmt))
				canSetTag = reinterpret_cast<PlannedStmt *>(stmt)->canSetTag;
			else
			{
				// A bare utility node has no tag flag of its own, so it sets the tag only when it
				// is the sole statement of its source.
				canSetTag = list_length(stmt_list) == 1;
				// COPY without a file name would talk to the client connection, which belongs to
				// the outer query, so it is refused with a code and not an error.
				if (IsA(stmt, CopyDataStmt) && reinterpret_cast<CopyDataStmt *>(stmt)->file_name == nullptr)
				{
					my_res = SPI_ERROR_COPY;
					goto fail;
				}
				// Transaction control would end the transaction that holds the stack and the
				// memory of every level.
				if (IsA(stmt, TransactionControlStmt))
				{
					my_res = SPI_ERROR_TRANSACTION;
					goto fail;
				}
			}

			if (read_only && !CommandIsReadOnly(stmt))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("%s is not allowed in a non-volatile function", CreateCommandTag(stmt))));

			if (!read_only)
			{
				// The order matters: the increment makes earlier changes visible under a new
				// command id, and only then can the active snapshot take that id. Without both, a
				// statement would not see the rows written by the one before it.
				CommandCounterIncrement();
				if (ActiveSnapshotSet())
					UpdateActiveSnapshotCommandId();
			}

			DestReceiver *dest = CreateDestReceiver(canSetTag ? DestSPI : DestNone);

			if (planned)
			{
				QueryDesc  *qdesc = CreateQueryDesc(reinterpret_cast<PlannedStmt *>(stmt),
													plansource->query_string,
													ActiveSnapshotSet() ? GetActiveSnapshot() : nullptr,
													crosscheck_snapshot, dest, params, 0);

				// The row limit applies to tag-setting statements only; the others, such as those
				// added by rewriting, are passed 0.
				res = run_statement(qdesc, fire_triggers, canSetTag ? tcount : 0);
				FreeQueryDesc(qdesc);
			}
			else
				res = run_utility(stmt, plansource->query_string, params, dest);

			if (canSetTag)
			{
				my_processed = spi_top->processed;
				my_lastoid = spi_top->lastoid;
				// Only the last result survives: for two SELECTs in one text, the first table is
				// freed here when the second has finished. The first pass frees null, which does
				// nothing.
				SPI_freetuptable(my_tuptable);
				my_tuptable = spi_top->tuptable;
				my_res = res;
			}
			else
			{
				SPI_freetuptable(spi_top->tuptable);
				spi_top->tuptable = nullptr;
			}
			// A negative code ends the run with the cached plan still referenced; the exit path
			// releases it.
			if (res < 0)
			{
				my_res = res;
				goto fail;
			}
		}

		ReleaseCachedPlan(cplan, plan->saved);
		// Cleared so that the exit path does not release the same reference again.
		cplan = nullptr;

		// Lets the caller's next command see what this source's last statement changed.
		if (!read_only)
			CommandCounterIncrement();
	}

// Reached on success too, by falling through. Everything taken above is given back here, except
// when an error is thrown.
fail:
	if (pushed_active_snap)
		PopActiveSnapshot();
	if (cplan != nullptr)
		ReleaseCachedPlan(cplan, plan->saved);

	// Published on failure codes as well. If the second of two statements is a refused COPY, the
	// globals still describe the first one.
	SPI_processed = my_processed;
	SPI_lastoid = my_lastoid;
	SPI_tuptable = my_tuptable;
	// The table now belongs to the procedure, but it remains on the level's list and goes with
	// procedure memory at SPI_finish if it is not freed earlier.
	spi_top->tuptable = nullptr;

	// No statement set the tag, which also happens for a plan with no sources at all.
	if (my_res == 0)
		my_res = SPI_OK_REWRITTEN;
	return my_res;
}

/* A temporary plan record for one run of a text. */
SpiPlanHandle
temporary_plan(int cursorOptions, int nargs, Oid *argtypes)
{
	// The record lives on the caller's stack, borrows argtypes and has no plancxt. It must not be
	// handed out; the prepare routines build a real record from it.
	SpiPlanHandle plan;

	memset(&plan, 0, sizeof(plan));
	plan.magic = SPI_PLAN_MAGIC;
	plan.cursor_options = cursorOptions;
	plan.nargs = nargs;
	plan.argtypes = argtypes;
	return plan;
}

Portal
cursor_open_internal(const char *name, SPIPlanPtr plan, ParamList *paramLI, bool read_only)
{
	if (bad_plan(plan))
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return nullptr;
	}
	// The test fails for two reasons, a source count other than one or a source without a result
	// row type, and the messages below tell them apart.
	if (!SPI_is_cursor_plan(plan))
	{
		if (list_length(plan->plancache_list) != 1)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
					 errmsg("cannot open multi-query plan as cursor")));

		CachedPlanSource *source = static_cast<CachedPlanSource *>(list_nth(plan->plancache_list, 0));

		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
				 errmsg("cannot open %s query as cursor", source->commandTag)));
	}

	CachedPlanSource *plansource = static_cast<CachedPlanSource *>(list_nth(plan->plancache_list, 0));

	if (begin_call(true) < 0)
		elog(ERROR, "SPI_cursor_open called while not connected");

	SPI_processed = 0;
	SPI_tuptable = nullptr;
	spi_top->processed = 0;
	spi_top->tuptable = nullptr;

	// A null or empty name asks for a portal with a generated name.
	Portal		portal = (name != nullptr && name[0] != '\0') ? CreatePortal(name, false, false)
		: CreateNewPortal();
	// The portal can outlive the plan, so it needs its own copy of the text.
	const char *query_string = MemoryContextStrdup(PortalGetHeapMemory(portal), plansource->query_string);
	List	   *stmt_list;
	CachedPlan *cplan;

	{
		// The block ends the error context right after planning, before portal set-up begins.
		QueryErrorContext errctx(plansource->query_string);

		cplan = GetCachedPlan(plansource, paramLI, false);
	}
	stmt_list = cplan->stmt_list;
	// An unsaved plan may disappear while the cursor is open, so its statements are copied into
	// portal memory and the reference is released. For a saved plan the portal is given the
	// reference itself.
	if (!plan->saved)
	{
		MemoryContext oldcxt = SwitchToMemoryContext(PortalGetHeapMemory(portal));

		stmt_list = copyObject(stmt_list);
		SwitchToMemoryContext(oldcxt);
		ReleaseCachedPlan(cplan, false);
		cplan = nullptr;
	}

	PortalDefineQuery(portal, nullptr, query_string, plansource->commandTag, stmt_list, cplan);

	portal->cursor_options = plan->cursor_options;
	// The caller chose neither option, so scrolling is allowed only where it needs no extra work:
	// one plain planned statement without row locks whose plan can run backward.
	if ((portal->cursor_options & (CURSOR_OPTION_SCROLL | CURSOR_OPTION_NO_SCROLL)) == 0)
	{
		bool		scroll = false;

		if (list_length(stmt_list) == 1)
		{
			Node	   *stmt = static_cast<Node *>(list_nth(stmt_list, 0));

			if (IsA(stmt, PlannedStmt))
			{
				PlannedStmt *pstmt = reinterpret_cast<PlannedStmt *>(stmt);

				scroll = pstmt->utilityStmt == nullptr && pstmt->rowMarks == NIL &&
					ExecSupportsBackwardScan(pstmt->planTree);
			}
		}
		portal->cursor_options |= scroll ? CURSOR_OPTION_SCROLL : CURSOR_OPTION_NO_SCROLL;
	}
	// Reached with SCROLL only when the caller asked for it, since the choice above leaves out
	// statements with row marks.
	if ((portal->cursor_options & CURSOR_OPTION_SCROLL) != 0 && list_length(stmt_list) == 1)
	{
		Node	   *stmt = static_cast<Node *>(list_nth(stmt_list, 0));

		if (IsA(stmt, PlannedStmt) && reinterpret_cast<PlannedStmt *>(stmt)->rowMarks != NIL)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported"),
					 errdetail("Scrollable cursors must be READ ONLY.")));
	}

	Snapshot	snapshot;

	if (read_only)
	{
		ListElement   *lc;

		foreach(lc, stmt_list)
		{
			Node	   *stmt = static_cast<Node *>(lfirst(lc));

			if (!CommandIsReadOnly(stmt))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("%s is not allowed in a non-volatile function", CreateCommandTag(stmt))));
		}
		// A read-only cursor sees what the surrounding query sees; a read-write one advances the
		// command counter and so also sees changes made just before the open.
		snapshot = ActiveSnapshotSet() ? GetActiveSnapshot() : GetTransactionSnapshot();
	}
	else
	{
		CommandCounterIncrement();
		snapshot = GetTransactionSnapshot();
	}

	if (paramLI != nullptr)
	{
		MemoryContext oldcxt = SwitchToMemoryContext(PortalGetHeapMemory(portal));

		// The copy is needed because the callers' list goes away while the cursor is open:
		// SPI_cursor_open frees its own, and end_call empties executor memory.
		paramLI = copyParamList(paramLI);
		SwitchToMemoryContext(oldcxt);
	}

	PortalStart(portal, paramLI, 0, snapshot);

	end_call(true);
	return portal;
}

/* FETCH or MOVE through the interface. */
void
cursor_operation(Portal portal, FetchDirection direction, int32 count, DestReceiver *dest)
{
	if (!PortalIsValid(portal))
		elog(ERROR, "invalid portal in SPI cursor operation");
	if (begin_call(true) < 0)
		elog(ERROR, "SPI cursor operation called while not connected");

	SPI_processed = 0;
	// An earlier result is only forgotten here, not freed; a loop of fetches keeps each batch
	// until SPI_freetuptable or SPI_finish.
	SPI_tuptable = nullptr;
	spi_top->processed = 0;
	spi_top->tuptable = nullptr;

	// With the DestSPI receiver, rows arrive through spi_dest_startup and spi_printtup, which fill
	// the level's table during this call.
	uint32		nfetched = PortalRunFetch(portal, direction, count, dest);

	/* Functions run by the fetch may have reallocated the stack. */
	spi_top = spi_stack + spi_connected_level;
	spi_top->processed = nfetched;
	// A move discards its rows and has no table to check.
	if (dest->dest_kind == DestSPI)
	{
		SPITupleTable *table = spi_top->tuptable;

		if (table == nullptr || table->alloced - table->free != nfetched)
			elog(ERROR, "consistency check on SPI tuple count failed");
	}
	SPI_processed = nfetched;
	SPI_tuptable = spi_top->tuptable;
	spi_top->tuptable = nullptr;

	end_call(true);
}

/* The column's value from the row: system columns from the header, late-added ones null. */
bool
column_value(HeapTuple tuple, TupleDesc tupdesc, int fnumber, Datum *value, bool *isnull)
{
	SPI_result = 0;
	// Valid numbers are 1 to natts for user columns, and negative numbers above the limit for
	// system columns. Zero is refused.
	if (fnumber > tupdesc->natts || fnumber == 0 || fnumber <= FirstLowInvalidHeapAttributeNumber)
	{
		SPI_result = SPI_ERROR_NOATTRIBUTE;
		*value = static_cast<Datum>(0);
		*isnull = true;
		return false;
	}
	*value = heap_getattr(tuple, fnumber, tupdesc, isnull);
	return true;
}

// Does no range check of its own for user columns; callers must have validated fnumber, or the
// array is read out of bounds.
Oid
column_type(TupleDesc tupdesc, int fnumber)
{
	if (fnumber > 0)
		return tupdesc->attrs[fnumber - 1]->atttypid;
	return SystemAttributeDefinition(static_cast<int16>(fnumber), true)->atttypid;
}

/* Allocation in upper memory when the procedure's own code calls, else in the current context. */
template<typename F>
auto
in_upper_memory(F &&body)
{
	// Inside an interface call, or with nothing connected, the current context is already the one
	// to use.
	if (!in_procedure_code())
		return body();

	// savedcxt was current before SPI_connect, so the result outlives SPI_finish, which deletes
	// procedure memory. This is how a procedure returns a value to its caller.
	MemoryContext oldcxt = SwitchToMemoryContext(spi_top->savedcxt);
	auto		result = body();

	SwitchToMemoryContext(oldcxt);
	return result;
}

}								/* namespace */

int
SPI_connect(void)
{
	// A new level may open only with nothing connected or from within a running interface call.
	// Equal indexes mean either; a procedure that connects twice in its own code has current one
	// below connected and gets the error.
	if (spi_current_level != spi_connected_level)
		return SPI_ERROR_CONNECT;

	if (spi_stack == nullptr)
	{
		if (spi_connected_level != -1 || spi_stack_size != 0)
			stack_corrupted();
		const int	newsize = 16;

		spi_stack = static_cast<SpiConnectionLevel *>(
			MemoryContextAlloc(TopTransactionContext, newsize * sizeof(SpiConnectionLevel)));
		spi_stack_size = newsize;
	}
	else
	{
		if (spi_stack_size <= 0 || spi_stack_size <= spi_connected_level)
			stack_corrupted();
		// The array is full when its size equals the number of levels in use: with 16 entries and
		// connected level 15, the seventeenth connection doubles it to 32.
		if (spi_stack_size == spi_connected_level + 1)
		{
			const int	newsize = spi_stack_size * 2;

			spi_stack = static_cast<SpiConnectionLevel *>(
				repalloc(spi_stack, newsize * sizeof(SpiConnectionLevel)));
			spi_stack_size = newsize;
		}
	}

	// Only the connected index moves, which leaves current one below it: the new procedure's own
	// code is now running.
	spi_connected_level++;
	Assert(spi_connected_level < spi_stack_size);

	spi_top = spi_stack + spi_connected_level;
	spi_top->processed = 0;
	spi_top->lastoid = InvalidOid;
	spi_top->tuptable = nullptr;
	spi_top->tuptables = nullptr;
	// Null until created, so that if a creation below fails, AtEOSubXact_SPI can tell which
	// contexts exist. connectSubid is set before them for the same reason.
	spi_top->procCxt = nullptr;
	spi_top->execCxt = nullptr;
	spi_top->connectSubid = GetCurrentSubTransactionId();
	spi_top->procCxt = AllocSetContextCreate(TopTransactionContext, "SPI Proc", ALLOCSET_DEFAULT_SIZES);
	spi_top->execCxt = AllocSetContextCreate(TopTransactionContext, "SPI Exec", ALLOCSET_DEFAULT_SIZES);
	spi_top->savedcxt = SwitchToMemoryContext(spi_top->procCxt);
	return SPI_OK_CONNECT;
}

int
SPI_finish(void)
{
	int			res = begin_call(false);

	if (res < 0)
		return res;

	// Leaves procedure memory before deleting it. Everything not placed in upper memory, including
	// result tables and plans that were not kept, is gone after this.
	SwitchToMemoryContext(spi_top->savedcxt);
	MemoryContextDelete(spi_top->execCxt);
	spi_top->execCxt = nullptr;
	MemoryContextDelete(spi_top->procCxt);
	spi_top->procCxt = nullptr;
	spi_top->tuptables = nullptr;
	spi_top->tuptable = nullptr;

	reset_results();

	// Undoes begin_call and then removes the level. For a second level the indexes go from 1 and 1
	// to 0 and 0, so the outer procedure is again inside the call that ran this one.
	spi_current_level--;
	spi_connected_level--;
	spi_top = spi_connected_level < 0 ? nullptr : spi_stack + spi_connected_level;
	return SPI_OK_FINISH;
}

void
SPI_push(void)
{
	// Marks the procedure's code as being inside an interface call, so that a function it calls
	// directly can connect. It must be paired with SPI_pop.
	spi_current_level++;
}

void
SPI_pop(void)
{
	spi_current_level--;
}

bool
SPI_push_conditional(void)
{
	// Equal indexes mean either nothing is connected or a call is already running, and then a push
	// would unbalance the stack. The result has to be passed to SPI_pop_conditional.
	const bool	pushed = spi_current_level != spi_connected_level;

	if (pushed)
		spi_current_level++;
	return pushed;
}

void
SPI_pop_conditional(bool pushed)
{
	if (pushed)
		spi_current_level--;
}

void
SPI_restore_connection(void)
{
	Assert(spi_connected_level >= 0);
	// For a procedure that has caught an error: the failed call never reached end_call, so the
	// index is forced back to the state in which the procedure's own code runs.
	spi_current_level = spi_connected_level - 1;
}

int
SPI_execute(const char *src, bool read_only, int32 tcount)
{
	if (src == nullptr || tcount < 0)
		return SPI_ERROR_ARGUMENT;

	int			res = begin_call(true);

	if (res < 0)
		return res;

	SpiPlanHandle plan = temporary_plan(0, 0, nullptr);

	// Runs after begin_call, so the plan sources and all working data are created with executor
	// memory current. The text is used once, which makes a one-shot plan enough.
	parse_into_plan(src, &plan, true);
	res = execute_plan(&plan, nullptr, nullptr, nullptr, read_only, true, tcount);
	end_call(true);
	return res;
}

int
SPI_exec(const char *src, int32 tcount)
{
	return SPI_execute(src, false, tcount);
}

int
SPI_execute_with_args(const char *src, int nargs, Oid *argtypes, Datum *Values, const char *Nulls,
					  bool read_only, int32 tcount)
{
	if (src == nullptr || nargs < 0 || tcount < 0)
		return SPI_ERROR_ARGUMENT;
	// Nulls may be absent, types and values may not.
	if (nargs > 0 && (argtypes == nullptr || Values == nullptr))
		return SPI_ERROR_PARAM;

	int			res = begin_call(true);

	if (res < 0)
		return res;

	SpiPlanHandle plan = temporary_plan(0, nargs, argtypes);
	ParamList  *params = build_param_list(nargs, argtypes, Values, Nulls);

	parse_into_plan(src, &plan, true);
	res = execute_plan(&plan, params, nullptr, nullptr, read_only, true, tcount);
	end_call(true);
	return res;
}

int
SPI_execute_snapshot(SPIPlanPtr plan, Datum *Values, const char *Nulls, Snapshot snapshot,
					 Snapshot crosscheck_snapshot, bool read_only, bool fire_triggers, int32 tcount)
{
	if (bad_plan(plan) || tcount < 0)
		return SPI_ERROR_ARGUMENT;
	if (plan->nargs > 0 && Values == nullptr)
		return SPI_ERROR_PARAM;

	int			res = begin_call(true);

	if (res < 0)
		return res;

	// Built after begin_call, in executor memory, so end_call(true) frees it; the argument tests
	// come earlier so that a bad call changes no state.
	ParamList  *params = build_param_list(plan->nargs, plan->argtypes, Values, Nulls);

	res = execute_plan(plan, params, snapshot, crosscheck_snapshot, read_only, fire_triggers, tcount);
	end_call(true);
	return res;
}

int
SPI_execute_plan(SPIPlanPtr plan, Datum *Values, const char *Nulls, bool read_only, int32 tcount)
{
	return SPI_execute_snapshot(plan, Values, Nulls, nullptr, nullptr, read_only, true, tcount);
}

int
SPI_execp(SPIPlanPtr plan, Datum *Values, const char *Nulls, int32 tcount)
{
	return SPI_execute_plan(plan, Values, Nulls, false, tcount);
}

int
SPI_execute_plan_with_paramlist(SPIPlanPtr plan, ParamList *params, bool read_only, int32 tcount)
{
	if (bad_plan(plan) || tcount < 0)
		return SPI_ERROR_ARGUMENT;

	int			res = begin_call(true);

	if (res < 0)
		return res;
	res = execute_plan(plan, params, nullptr, nullptr, read_only, true, tcount);
	end_call(true);
	return res;
}

const char *
SPI_result_code_string(int code)
{
	// Shared by all unknown codes: the next one overwrites the text, so copy it if it must last.
	static char buf[64];

	switch (code)
	{
		case SPI_ERROR_CONNECT: return "SPI_ERROR_CONNECT";
		case SPI_ERROR_COPY: return "SPI_ERROR_COPY";
		case SPI_ERROR_OPUNKNOWN: return "SPI_ERROR_OPUNKNOWN";
		case SPI_ERROR_UNCONNECTED: return "SPI_ERROR_UNCONNECTED";
		case SPI_ERROR_ARGUMENT: return "SPI_ERROR_ARGUMENT";
		case SPI_ERROR_PARAM: return "SPI_ERROR_PARAM";
		case SPI_ERROR_TRANSACTION: return "SPI_ERROR_TRANSACTION";
		case SPI_ERROR_NOATTRIBUTE: return "SPI_ERROR_NOATTRIBUTE";
		case SPI_ERROR_NOOUTFUNC: return "SPI_ERROR_NOOUTFUNC";
		case SPI_ERROR_TYPUNKNOWN: return "SPI_ERROR_TYPUNKNOWN";
		case SPI_OK_CONNECT: return "SPI_OK_CONNECT";
		case SPI_OK_FINISH: return "SPI_OK_FINISH";
		case SPI_OK_FETCH: return "SPI_OK_FETCH";
		case SPI_OK_UTILITY: return "SPI_OK_UTILITY";
		case SPI_OK_SELECT: return "SPI_OK_SELECT";
		case SPI_OK_SELINTO: return "SPI_OK_SELINTO";
		case SPI_OK_INSERT: return "SPI_OK_INSERT";
		case SPI_OK_DELETE: return "SPI_OK_DELETE";
		case SPI_OK_UPDATE: return "SPI_OK_UPDATE";
		case SPI_OK_CURSOR: return "SPI_OK_CURSOR";
		case SPI_OK_INSERT_RETURNING: return "SPI_OK_INSERT_RETURNING";
		case SPI_OK_DELETE_RETURNING: return "SPI_OK_DELETE_RETURNING";
		case SPI_OK_UPDATE_RETURNING: return "SPI_OK_UPDATE_RETURNING";
		case SPI_OK_REWRITTEN: return "SPI_OK_REWRITTEN";
		default: break;
	}
	snprintf(buf, sizeof(buf), "Unrecognized SPI code %d", code);
	return buf;
}

/* Plans */

SPIPlanPtr
SPI_prepare(const char *src, int nargs, Oid *argtypes)
{
	return SPI_prepare_cursor(src, nargs, argtypes, 0);
}

SPIPlanPtr
SPI_prepare_cursor(const char *src, int nargs, Oid *argtypes, int cursorOptions)
{
	if (src == nullptr || nargs < 0 || (nargs > 0 && argtypes == nullptr))
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return nullptr;
	}
	// Zero on success, so SPI_result also tells a caller that the returned plan is good.
	SPI_result = begin_call(true);
	if (SPI_result < 0)
		return nullptr;

	SpiPlanHandle plan = temporary_plan(cursorOptions, nargs, argtypes);

	parse_into_plan(src, &plan, false);

	// Without this move the sources would be lost when end_call empties executor memory. The plan
	// then lasts until SPI_finish, unless SPI_keepplan or SPI_saveplan extends its life.
	SPIPlanPtr	result = plan_to_procedure_memory(&plan);

	end_call(true);
	return result;
}

SPIPlanPtr
SPI_prepare_params(const char *src, ParserSetupHook parserSetup, void *parserSetupArg, int cursorOptions)
{
	if (src == nullptr)
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return nullptr;
	}
	SPI_result = begin_call(true);
	if (SPI_result < 0)
		return nullptr;

	SpiPlanHandle plan = temporary_plan(cursorOptions, 0, nullptr);

	plan.parserSetup = parserSetup;
	plan.parserSetupArg = parserSetupArg;
	parse_into_plan(src, &plan, false);

	SPIPlanPtr	result = plan_to_procedure_memory(&plan);

	end_call(true);
	return result;
}

int
SPI_keepplan(SPIPlanPtr plan)
{
	// A plan can be kept once only, and one-shot plans not at all.
	if (bad_plan(plan) || plan->saved || plan->oneshot)
		return SPI_ERROR_ARGUMENT;

	plan->saved = true;
	// Moves the plan itself, so the caller's pointer stays valid and now outlives the connection.
	// The sources are not children of plancxt, which is why each is saved separately below.
	MemoryContextSetParent(plan->plancxt, CacheMemoryContext);

	ListElement   *lc;

	foreach(lc, plan->plancache_list)
		SaveCachedPlan(static_cast<CachedPlanSource *>(lfirst(lc)));
	return 0;
}

SPIPlanPtr
SPI_saveplan(SPIPlanPtr plan)
{
	if (bad_plan(plan))
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return nullptr;
	}
	// Without the switch to executor memory, the copy starts in the caller's context. The original
	// plan is untouched and still has to be freed by its owner.
	SPI_result = begin_call(false);
	if (SPI_result < 0)
		return nullptr;

	SPIPlanPtr	newplan = copy_plan_to_cache(plan);

	end_call(false);
	SPI_result = 0;
	return newplan;
}

int
SPI_freeplan(SPIPlanPtr plan)
{
	if (bad_plan(plan))
		return SPI_ERROR_ARGUMENT;

	ListElement   *lc;

	// The sources go first, as the list that names them lies in plancxt.
	foreach(lc, plan->plancache_list)
		DropCachedPlan(static_cast<CachedPlanSource *>(lfirst(lc)));
	MemoryContextDelete(plan->plancxt);
	return 0;
}

int
SPI_getargcount(SPIPlanPtr plan)
{
	if (bad_plan(plan))
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return -1;
	}
	return plan->nargs;
}

Oid
SPI_getargtypeid(SPIPlanPtr plan, int argIndex)
{
	// Argument numbers start at 0 here, unlike column numbers.
	if (bad_plan(plan) || argIndex < 0 || argIndex >= plan->nargs)
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return InvalidOid;
	}
	return plan->argtypes[argIndex];
}

bool
SPI_is_cursor_plan(SPIPlanPtr plan)
{
	if (bad_plan(plan))
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return false;
	}
	SPI_result = 0;
	if (list_length(plan->plancache_list) != 1)
		return false;
	// A source without a result row type returns no rows, so a cursor on it would have nothing to
	// fetch.
	return static_cast<CachedPlanSource *>(list_nth(plan->plancache_list, 0))->resultDesc != nullptr;
}

bool
SPI_plan_is_valid(SPIPlanPtr plan)
{
	Assert(!bad_plan(plan));

	ListElement   *lc;

	foreach(lc, plan->plancache_list)
	{
		if (!CachedPlanIsValid(static_cast<CachedPlanSource *>(lfirst(lc))))
			return false;
	}
	return true;
}

List *
SPI_plan_get_plan_sources(SPIPlanPtr plan)
{
	Assert(!bad_plan(plan));
	return plan->plancache_list;
}

CachedPlan *
SPI_plan_get_cached_plan(SPIPlanPtr plan)
{
	Assert(!bad_plan(plan));
	if (plan->oneshot || list_length(plan->plancache_list) != 1)
		return nullptr;

	CachedPlanSource *plansource = static_cast<CachedPlanSource *>(list_nth(plan->plancache_list, 0));
	QueryErrorContext errctx(plansource->query_string);

	// The caller receives a reference and must release it with the same plan->saved flag.
	return GetCachedPlan(plansource, nullptr, plan->saved);
}

/* Cursors */

Portal
SPI_cursor_open(const char *name, SPIPlanPtr plan, Datum *Values, const char *Nulls, bool read_only)
{
	if (bad_plan(plan))
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return nullptr;
	}

	// Built before the interface call begins, in the caller's memory, so end_call does not free it
	// and the pfree below must. The portal has its own copy by then.
	ParamList  *params = build_param_list(plan->nargs, plan->argtypes, Values, Nulls);
	Portal		portal = cursor_open_internal(name, plan, params, read_only);

	if (params != nullptr)
		pfree(params);
	return portal;
}

Portal
SPI_cursor_open_with_args(const char *name, const char *src, int nargs, Oid *argtypes, Datum *Values,
						  const char *Nulls, bool read_only, int cursorOptions)
{
	if (src == nullptr || nargs < 0)
		elog(ERROR, "SPI_cursor_open_with_args called with invalid arguments");
	if (nargs > 0 && (argtypes == nullptr || Values == nullptr))
		elog(ERROR, "SPI_cursor_open_with_args called with missing parameters");
	if (begin_call(true) < 0)
		elog(ERROR, "SPI_cursor_open_with_args called while not connected");

	SpiPlanHandle plan = temporary_plan(cursorOptions, nargs, argtypes);
	ParamList  *params = build_param_list(nargs, argtypes, Values, Nulls);

	parse_into_plan(src, &plan, false);

	/* The open begins an interface call of its own. */
	spi_current_level--;
	Portal		portal = cursor_open_internal(name, &plan, params, read_only);

	// Balances the decrement above so that end_call steps back from the right level. The inner
	// call has already emptied executor memory, so params must not be used from here on.
	spi_current_level++;
	end_call(true);
	return portal;
}

Portal
SPI_cursor_open_with_paramlist(const char *name, SPIPlanPtr plan, ParamList *params, bool read_only)
{
	return cursor_open_internal(name, plan, params, read_only);
}

Portal
SPI_cursor_find(const char *name)
{
	return GetPortalByName(name);
}

void
SPI_cursor_fetch(Portal portal, bool forward, int32 count)
{
	cursor_operation(portal, forward ? FETCH_FORWARD : FETCH_BACKWARD, count, CreateDestReceiver(DestSPI));
}

void
SPI_cursor_move(Portal portal, bool forward, int32 count)
{
	cursor_operation(portal, forward ? FETCH_FORWARD : FETCH_BACKWARD, count, None_Receiver);
}

void
SPI_scroll_cursor_fetch(Portal portal, FetchDirection direction, int32 count)
{
	cursor_operation(portal, direction, count, CreateDestReceiver(DestSPI));
}

void
SPI_scroll_cursor_move(Portal portal, FetchDirection direction, int32 count)
{
	cursor_operation(portal, direction, count, None_Receiver);
}

void
SPI_cursor_close(Portal portal)
{
	if (!PortalIsValid(portal))
		elog(ERROR, "invalid portal in SPI cursor operation");
	PortalDrop(portal, false);
}

/* Column access */

int
SPI_fnumber(TupleDesc tupdesc, const char *fname)
{
	// User columns are searched first and give 1 to natts; system columns give negative numbers.
	// Compare the result with SPI_ERROR_NOATTRIBUTE, because a test for a negative number would
	// also reject system columns.
	for (int i = 0; i < tupdesc->natts; i++)
	{
		if (strncmp(tupdesc->attrs[i]->attname, fname, NAMEDATALEN) == 0)
			return i + 1;
	}

	const AttributeRecord *sysatt = SystemAttributeByName(fname, true);

	if (sysatt != nullptr)
		return sysatt->attnum;
	return SPI_ERROR_NOATTRIBUTE;
}

char *
SPI_fname(TupleDesc tupdesc, int fnumber)
{
	SPI_result = 0;
	if (fnumber > tupdesc->natts || fnumber == 0 || fnumber <= FirstLowInvalidHeapAttributeNumber)
	{
		SPI_result = SPI_ERROR_NOATTRIBUTE;
		return nullptr;
	}
	if (fnumber > 0)
		return pstrdup(tupdesc->attrs[fnumber - 1]->attname);
	return pstrdup(SystemAttributeDefinition(static_cast<int16>(fnumber), true)->attname);
}

char *
SPI_getvalue(HeapTuple tuple, TupleDesc tupdesc, int fnumber)
{
	Datum		val;
	bool		isnull;

	// Null is returned both for an SQL null and for a bad column number; SPI_result is 0 in the
	// first case and SPI_ERROR_NOATTRIBUTE in the second.
	if (!column_value(tuple, tupdesc, fnumber, &val, &isnull) || isnull)
		return nullptr;

	Oid			foutoid;
	bool		typisvarlena;

	getTypeOutputInfo(column_type(tupdesc, fnumber), &foutoid, &typisvarlena);
	return OidOutputFunctionCall(foutoid, val);
}

Datum
SPI_getbinval(HeapTuple tuple, TupleDesc tupdesc, int fnumber, bool *isnull)
{
	Datum		val;

	(void) column_value(tuple, tupdesc, fnumber, &val, isnull);
	return val;
}

char *
SPI_gettype(TupleDesc tupdesc, int fnumber)
{
	SPI_result = 0;
	if (fnumber > tupdesc->natts || fnumber == 0 || fnumber <= FirstLowInvalidHeapAttributeNumber)
	{
		SPI_result = SPI_ERROR_NOATTRIBUTE;
		return nullptr;
	}

	FormData_vq_type typ;

	if (!vq_type_form(column_type(tupdesc, fnumber), &typ))
	{
		SPI_result = SPI_ERROR_TYPUNKNOWN;
		return nullptr;
	}
	return pstrdup(typ.typname.data);
}

Oid
SPI_gettypeid(TupleDesc tupdesc, int fnumber)
{
	SPI_result = 0;
	if (fnumber > tupdesc->natts || fnumber == 0 || fnumber <= FirstLowInvalidHeapAttributeNumber)
	{
		SPI_result = SPI_ERROR_NOATTRIBUTE;
		return InvalidOid;
	}
	return column_type(tupdesc, fnumber);
}

char *
SPI_getrelname(Relation rel)
{
	return pstrdup(RelationGetRelationName(rel));
}

char *
SPI_getnspname(Relation rel)
{
	return get_namespace_name(RelationGetNamespace(rel));
}

/* Memory */

void *
SPI_palloc(Size size)
{
	return in_upper_memory([&]() { return palloc(size); });
}

void *
SPI_repalloc(void *pointer, Size size)
{
	// A resized chunk stays in the context it was allocated in, so no switch is needed.
	return repalloc(pointer, size);
}

void
SPI_pfree(void *pointer)
{
	pfree(pointer);
}

HeapTuple
SPI_copytuple(HeapTuple tuple)
{
	if (tuple == nullptr)
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return nullptr;
	}
	return in_upper_memory([&]() { return heap_copytuple(tuple); });
}

Datum
SPI_returntuple(HeapTuple tuple, TupleDesc tupdesc)
{
	if (tuple == nullptr || tupdesc == nullptr)
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return static_cast<Datum>(0);
	}
	// An anonymous row type needs a registered type modifier before the row becomes a datum, or a
	// reader of that datum could not look up its columns.
	if (tupdesc->tdtypeid == type_oid::record && tupdesc->tdtypmod < 0)
		assign_record_type_typmod(tupdesc);
	return in_upper_memory([&]() { return heap_copy_tuple_as_datum(tuple, tupdesc); });
}

HeapTuple
SPI_modifytuple(Relation rel, HeapTuple tuple, int natts, int *attnum, Datum *Values, const char *Nulls)
{
	if (rel == nullptr || tuple == nullptr || natts < 0 || attnum == nullptr || Values == nullptr)
	{
		SPI_result = SPI_ERROR_ARGUMENT;
		return nullptr;
	}

	return in_upper_memory([&]() -> HeapTuple {
		SPI_result = 0;

		TupleDesc	desc = RelationGetDescr(rel);
		const int	numberOfAttributes = desc->natts;
		Datum	   *v = static_cast<Datum *>(palloc(numberOfAttributes * sizeof(Datum)));
		bool	   *n = static_cast<bool *>(palloc(numberOfAttributes * sizeof(bool)));
		HeapTuple	mtuple = nullptr;
		int			i;

		heap_deform_tuple(tuple, desc, v, n);
		for (i = 0; i < natts; i++)
		{
			// Column numbers are 1-based and system columns cannot be changed. Stopping early
			// leaves i below natts, which the test after the loop uses as the error sign. If a
			// number occurs twice, the later value wins.
			if (attnum[i] <= 0 || attnum[i] > numberOfAttributes)
				break;
			v[attnum[i] - 1] = Values[i];
			n[attnum[i] - 1] = Nulls != nullptr && Nulls[i] == 'n';
		}

		if (i == natts)
		{
			mtuple = heap_form_tuple(desc, v, n);
			// The new row takes over the old one's identity, its location, table and OID, since
			// forming a tuple sets only the column values.
			mtuple->t_data->t_ctid = tuple->t_data->t_ctid;
			mtuple->t_self = tuple->t_self;
			mtuple->t_tableOid = tuple->t_tableOid;
			if (desc->tdhasoid)
				HeapTupleHeaderSetOid(mtuple->t_data, HeapTupleGetOid(tuple));
		}
		else
			SPI_result = SPI_ERROR_NOATTRIBUTE;

		pfree(v);
		pfree(n);
		return mtuple;
	});
}

void
SPI_freetuple(HeapTuple tuple)
{
	heap_freetuple(tuple);
}

void
SPI_freetuptable(SPITupleTable *tuptable)
{
	if (tuptable == nullptr)
		return;

	bool		found = false;

	// Only the innermost connected level is searched, so a table of an outer level, one already
	// freed, or any table when nothing is connected ends in the warning and is left alone.
	if (spi_connected_level >= 0)
	{
		if (spi_top != spi_stack + spi_connected_level)
			stack_corrupted();

		// Walks the links themselves and not the tables, so removing the first entry needs no
		// special case.
		for (SPITupleTable **link = &spi_top->tuptables; *link != nullptr; link = &(*link)->next)
		{
			if (*link == tuptable)
			{
				*link = tuptable->next;
				found = true;
				break;
			}
		}
	}
	if (!found)
	{
		ereport(WARNING,
				(errmsg("attempt to delete invalid SPITupleTable %p", static_cast<void *>(tuptable))));
		return;
	}

	// Clears both places that may still point at the table before its memory goes; the table
	// record itself lies in the deleted context.
	if (spi_top->tuptable == tuptable)
		spi_top->tuptable = nullptr;
	if (SPI_tuptable == tuptable)
		SPI_tuptable = nullptr;
	delete_tuptable(tuptable);
}

/* The DestSPI receiver */

void
spi_dest_startup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	(void) self;
	(void) operation;

	// Rows may be received only while an interface call of the connected level is running.
	if (spi_current_level < 0 || spi_current_level != spi_connected_level)
		elog(ERROR, "improper call to spi_dest_startup");
	if (spi_top != spi_stack + spi_current_level)
		stack_corrupted();
	if (spi_top->tuptable != nullptr)
		elog(ERROR, "improper call to spi_dest_startup");

	// A child of procedure memory, so the result outlasts the call, with a context of its own so
	// that it can be freed alone.
	MemoryContext tuptabcxt = AllocSetContextCreate(spi_top->procCxt, "SPI TupTable", ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcxt = SwitchToMemoryContext(tuptabcxt);
	SPITupleTable *table = static_cast<SPITupleTable *>(palloc0(sizeof(SPITupleTable)));

	table->tuptabcxt = tuptabcxt;
	// Lets AtEOSubXact_SPI find tables made in a subtransaction that aborts while the connection
	// itself goes on.
	table->subid = GetCurrentSubTransactionId();

	/* Listed at once, so that a subtransaction abort frees it even if a step below fails. */
	table->next = spi_top->tuptables;
	spi_top->tuptables = table;
	spi_top->tuptable = table;

	table->alloced = table->free = 128;
	table->vals = static_cast<HeapTuple *>(palloc(table->alloced * sizeof(HeapTuple)));
	// Copied because the executor's descriptor does not have to outlive the query, while the table
	// does.
	table->tupdesc = CreateTupleDescCopy(typeinfo);
	SwitchToMemoryContext(oldcxt);
}

void
spi_printtup(TupleTableSlot *slot, DestReceiver *self)
{
	(void) self;

	if (spi_current_level < 0 || spi_current_level != spi_connected_level)
		elog(ERROR, "improper call to spi_printtup");
	if (spi_top != spi_stack + spi_current_level)
		stack_corrupted();

	SPITupleTable *table = spi_top->tuptable;

	if (table == nullptr)
		elog(ERROR, "improper call to spi_printtup");

	MemoryContext oldcxt = SwitchToMemoryContext(table->tuptabcxt);

	// Doubles when full: 128 used and 0 free become 256 slots with 128 free, so the next row goes
	// to index 256 - 128 = 128, right after the old ones.
	if (table->free == 0)
	{
		table->free = table->alloced;
		table->alloced += table->free;
		table->vals = static_cast<HeapTuple *>(repalloc(table->vals, table->alloced * sizeof(HeapTuple)));
	}
	// The slot's contents change with the next row, so the row is copied into the table's context.
	table->vals[table->alloced - table->free] = ExecCopySlotTuple(slot);
	table->free--;
	SwitchToMemoryContext(oldcxt);
}

/* Transaction end */

void
AtEOXact_SPI(bool isCommit)
{
	xact_stand_ins_trace("AtEOXact_SPI");

	// Leftover levels are expected after an abort; at commit they mean that a procedure returned
	// without finishing.
	if (isCommit && spi_connected_level != -1)
		ereport(WARNING,
				(errcode(ERRCODE_WARNING),
				 errmsg("transaction left non-empty SPI stack"),
				 errhint("Check for missing \"SPI_finish\" calls.")));

	/* The stack and every level's memory go with the transaction's memory. */
	spi_stack = nullptr;
	spi_top = nullptr;
	spi_stack_size = 0;
	spi_connected_level = spi_current_level = -1;
	reset_results();
}

void
AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid)
{
	xact_stand_ins_trace("AtEOSubXact_SPI");

	bool		found = false;

	while (spi_connected_level >= 0)
	{
		SpiConnectionLevel *level = spi_stack + spi_connected_level;

		// Levels are closed from the innermost outward, stopping at the first one that another
		// subtransaction opened.
		if (level->connectSubid != mySubid)
			break;
		found = true;
		if (level->execCxt != nullptr)
		{
			MemoryContextDelete(level->execCxt);
			level->execCxt = nullptr;
		}
		if (level->procCxt != nullptr)
		{
			MemoryContextDelete(level->procCxt);
			level->procCxt = nullptr;
		}
		level->tuptables = nullptr;
		level->tuptable = nullptr;
		spi_connected_level--;
		// Equal indexes are right for the level below: SPI_connect succeeded only because that
		// level was inside an interface call, or because there was none.
		spi_current_level = spi_connected_level;
		spi_top = spi_connected_level < 0 ? nullptr : spi_stack + spi_connected_level;
		reset_results();
	}

	if (found && isCommit)
		ereport(WARNING,
				(errcode(ERRCODE_WARNING),
				 errmsg("subtransaction left non-empty SPI stack"),
				 errhint("Check for missing \"SPI_finish\" calls.")));

	// The remaining level was opened outside the aborted subtransaction and stays connected; only
	// what it gained inside is removed.
	if (!isCommit && spi_connected_level >= 0)
	{
		SpiConnectionLevel *level = spi_stack + spi_connected_level;

		if (level->execCxt != nullptr)
			MemoryContextReset(level->execCxt);

		SPITupleTable **link = &level->tuptables;

		while (*link != nullptr)
		{
			SPITupleTable *table = *link;

			// Later subtransactions have higher ids, so this also covers children of the aborted
			// one. If 3 aborts, tables marked 3 or 4 are freed and one marked 2 stays.
			if (table->subid >= mySubid)
			{
				*link = table->next;
				if (level->tuptable == table)
					level->tuptable = nullptr;
				if (SPI_tuptable == table)
					SPI_tuptable = nullptr;
				delete_tuptable(table);
			}
			else
				link = &table->next;
		}
	}
}
