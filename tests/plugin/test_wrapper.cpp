/*
 * test_wrapper.cpp
 *	  A foreign-data wrapper for the SQL scripts: its tables hold the rows
 *	  their own "rows" option gives, so that a foreign table can be planned,
 *	  scanned and explained without anything outside the server.
 *
 *	  vq_test_fdw_handler() returns the routine table; vq_test_fdw_validator
 *	  (text[], oid) checks option lists.
 *
 * The "rows" option of a foreign table is its rows separated by ";", each
 * row its column values separated by ",", in the columns' text forms; an
 * empty value is null and missing trailing values are null.  Rows with
 * more values than the table has columns are refused when scanned.
 *
 * The validator accepts on a foreign table only "rows" and "note", and
 * refuses an option named "refused" anywhere, so that a script can see it
 * called; its complaint names the catalog's OID and the number of options
 * in the whole merged list.
 */
#include "vortaq.h"

#include <cstring>

#include "access/reloptions.h"
#include "catalog/vq_relation_oids.h"
#include "executor/execstate.h"
#include "executor/nodeForeignscan.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "funcapi.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/rel.h"

namespace
{

/* The value of the table's "rows" option, or null when it has none. */
const char *
rows_option(Oid relid)
{
	ListElement *cell;

	foreach(cell, GetForeignTable(relid)->options)
	{
		const DefElem *def = static_cast<const DefElem *>(lfirst(cell));

		if (strcmp(def->defname, "rows") == 0)
			return strVal(def->arg);
	}
	return nullptr;
}

/* The pieces of text between separators; an empty text has none. */
List *
split(const char *text, char separator)
{
	List	   *pieces = NIL;

	if (text == nullptr || *text == '\0')
		return NIL;
	for (;;)
	{
		const char *end = strchr(text, separator);
		const size_t len = end != nullptr ? static_cast<size_t>(end - text) : strlen(text);
		char	   *piece = static_cast<char *>(palloc(len + 1));

		memcpy(piece, text, len);
		piece[len] = '\0';
		pieces = lappend(pieces, piece);
		if (end == nullptr)
			return pieces;
		text = end + 1;
	}
}

void
estimate_size(PlannerInfo *, RelOptInfo *baserel, Oid foreigntableid)
{
	baserel->rows = list_length(split(rows_option(foreigntableid), ';'));
}

void
add_paths(PlannerInfo *root, RelOptInfo *baserel, Oid)
{
	add_path(baserel, create_foreignscan_path(root, baserel, baserel->rows, 1, 1 + baserel->rows, NIL, nullptr, NIL));
}

/* Every clause stays in the node's qual: the scan itself filters nothing. */
ForeignScan *
make_scan_plan(PlannerInfo *, RelOptInfo *baserel, Oid, ForeignPath *, List *tlist, List *scan_clauses)
{
	return make_foreignscan(tlist, extract_actual_clauses(scan_clauses, false), baserel->relid, NIL, NIL);
}

struct ScanRows
{
	List	   *rows;			/* each a List of value texts */
	ListElement *next;
	AttInMetadata *attinmeta;
	int			natts;
};

void
begin_scan(ForeignScanExec *node, int32 eflags)
{
	if ((eflags & XFLAG_EXPLAIN_ONLY) != 0)
		return;

	ScanRows   *state = palloc0_object<ScanRows>();
	TupleDesc	desc = RelationGetDescr(node->scan_relation);
	ListElement *cell;

	foreach(cell, split(rows_option(RelationGetRelid(node->scan_relation)), ';'))
		state->rows = lappend(state->rows, split(static_cast<const char *>(lfirst(cell)), ','));
	state->next = list_head(state->rows);
	state->attinmeta = TupleDescGetAttInMetadata(desc);
	state->natts = desc->natts;
	node->fdw_state = state;
}

TupleTableSlot *
iterate_scan(ForeignScanExec *node)
{
	ScanRows   *state = static_cast<ScanRows *>(node->fdw_state);
	TupleTableSlot *slot = ExecClearTuple(node->scan_slot);

	if (state->next == nullptr)
		return slot;

	List	   *fields = static_cast<List *>(lfirst(state->next));

	state->next = lnext(state->next);
	if (list_length(fields) > state->natts)
		ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
						errmsg("row of %d values for a table of %d columns", list_length(fields), state->natts)));

	char	  **values = palloc0_array<char *>(state->natts > 0 ? state->natts : 1);
	int			i = 0;
	ListElement *cell;

	foreach(cell, fields)
	{
		char	   *value = static_cast<char *>(lfirst(cell));

		values[i++] = *value == '\0' ? nullptr : value;
	}
	return ExecStoreTuple(BuildTupleFromCStrings(state->attinmeta, values), slot, InvalidBuffer, false);
}

void
rescan(ForeignScanExec *node)
{
	ScanRows   *state = static_cast<ScanRows *>(node->fdw_state);

	state->next = list_head(state->rows);
}

void
end_scan(ForeignScanExec *)
{
}

}								/* namespace */

VQ_FUNCTION_INFO_V1(vq_test_fdw_handler)
{
	FdwRoutine *routine = palloc0_object<FdwRoutine>();

	routine->type = T_FdwRoutine;
	routine->estimate_size = estimate_size;
	routine->add_paths = add_paths;
	routine->make_scan_plan = make_scan_plan;
	routine->begin_scan = begin_scan;
	routine->iterate_scan = iterate_scan;
	routine->rescan = rescan;
	routine->end_scan = end_scan;
	VQ_RETURN_POINTER(routine);
}

VQ_FUNCTION_INFO_V1(vq_test_fdw_validator)
{
	List	   *options = untransformRelOptions(VQ_GETARG_DATUM(0));
	const Oid	catalog = VQ_GETARG_OID(1);
	ListElement *cell;

	foreach(cell, options)
	{
		const char *name = static_cast<const DefElem *>(lfirst(cell))->defname;
		const bool	table_option = strcmp(name, "rows") == 0 || strcmp(name, "note") == 0;

		if (strcmp(name, "refused") == 0 || (catalog == relation_oid::vq_foreign_table && !table_option))
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("invalid option \"%s\" (catalog %u, %d options)", name, catalog,
								   list_length(options))));
	}
	VQ_RETURN_BOOL(true);
}
