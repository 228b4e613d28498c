/*
 * execTuples.cpp
 *	  Tuple table slots, the row types derived from target lists, the row
 *	  builders of functions that return rows, and the tuple output of
 *	  utility commands.
 *
 * A slot holds a physical tuple, a minimal tuple (read through min_header,
 * whose header pointer lies 8 bytes before it), a virtual row of values and
 * nulls, or nothing.  Clearing releases what the slot owns and keeps the
 * descriptor and the arrays; extracted columns (valid_count) are forgotten
 * whenever the row changes.  A physical tuple that lies in a shared or local
 * buffer is kept valid by a pin of the slot's own on that buffer, taken when
 * the tuple is stored and given back when the slot lets go of the page, so a
 * scan that stores row after row of one page changes no pin at all.
 *
 * The slots of one query form its tuple table (ExecutorState.tuple_table)
 * and are released together when the query ends; stand-alone slots serve
 * code outside a query and are dropped one by one.
 */
#include "vortaq.h"

#include "access/tuptoaster.h"
#include "catalog/vq_type_oids.h"
#include "executor/execMain.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/rowoutput.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "port/vq_strings.h"
#include "storage/bufmgr.h"
#include "tcop/dest.h"
#include "utils/builtins.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

/* ---- making and dropping slots ---- */

/* The inline arrays stay within the power-of-two chunk class of the slot's other fields. */
static_assert(sizeof(TupleTableSlot) <= 128, "a slot outgrows its chunk class");

TupleTableSlot *
MakeTupleTableSlot(void)
{
	TupleTableSlot *slot = palloc0_object<TupleTableSlot>();

	slot->type = T_TupleTableSlot;
	slot->is_empty = true;
	slot->memory = CurrentMemoryContext;
	return slot;
}

/* A new slot at the head of the tuple table, a chain through next_in_table. */
TupleTableSlot *
ExecAllocTableSlot(TupleTableSlot **tuple_table)
{
	TupleTableSlot *slot = MakeTupleTableSlot();

	slot->next_in_table = *tuple_table;
	*tuple_table = slot;
	return slot;
}

TupleTableSlot *
ExecInitExtraTupleSlot(ExecutorState *estate)
{
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	TupleTableSlot *slot = ExecAllocTableSlot(&estate->tuple_table);

	SwitchToMemoryContext(oldcontext);
	return slot;
}

TupleTableSlot *
ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupdesc)
{
	TupleTableSlot *slot = ExecInitExtraTupleSlot(estate);

	ExecSetSlotDescriptor(slot, tupdesc);
	return ExecStoreAllNullTuple(slot);
}

TupleTableSlot *
MakeSingleTupleTableSlot(TupleDesc tupdesc)
{
	TupleTableSlot *slot = MakeTupleTableSlot();

	/* Without a descriptor the caller sets one before the first row. */
	if (tupdesc != nullptr)
		ExecSetSlotDescriptor(slot, tupdesc);
	return slot;
}

TupleTableSlot *
TupleDescGetSlot(TupleDesc tupdesc)
{
	(void) BlessTupleDesc(tupdesc);
	return MakeSingleTupleTableSlot(tupdesc);
}

static void
release_contents(TupleTableSlot *slot)
{
	if (slot->should_free)
		heap_freetuple(slot->tuple);
	if (slot->should_free_min)
		heap_free_minimal_tuple(slot->min_tuple);
	slot->should_free = false;
	slot->should_free_min = false;
}

/* Moves the slot's own pin to buffer (0: none); the caller's pins are untouched. */
static void
set_slot_buffer(TupleTableSlot *slot, Buffer buffer)
{
	if (slot->buffer == buffer)
		return;
	if (slot->buffer != InvalidBuffer)
		ReleaseBuffer(slot->buffer);
	slot->buffer = buffer;
	if (buffer != InvalidBuffer)
		IncrBufferRefCount(buffer);
}

static void
release_descriptor(TupleTableSlot *slot)
{
	if (slot->descriptor && slot->descriptor->tdrefcount >= 0)
		DecrTupleDescRefCount(slot->descriptor);
	slot->descriptor = nullptr;
}

static void
free_arrays(TupleTableSlot *slot)
{
	/* The null flags share the values' chunk, or both are the slot's own. */
	if (slot->values != nullptr && slot->values != slot->inline_values)
		pfree(slot->values);
	slot->values = nullptr;
	slot->nulls = nullptr;
}

void
ExecDropSingleTupleTableSlot(TupleTableSlot *slot)
{
	ExecClearTuple(slot);
	release_descriptor(slot);
	free_arrays(slot);
	pfree(slot);
}

void
ExecResetTupleTable(TupleTableSlot *tuple_table, bool free)
{
	TupleTableSlot *next;

	for (TupleTableSlot *slot = tuple_table; slot != nullptr; slot = next)
	{
		next = slot->next_in_table;
		ExecClearTuple(slot);
		release_descriptor(slot);
		if (free)
		{
			free_arrays(slot);
			pfree(slot);
		}
	}
}

void
ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc)
{
	ExecClearTuple(slot);
	release_descriptor(slot);
	free_arrays(slot);
	if (tupdesc->tdrefcount >= 0)
		IncrTupleDescRefCount(tupdesc);
	slot->descriptor = tupdesc;

	/* At least one element, so that a row type of no columns still has arrays. */
	const size_t n = static_cast<size_t>(Max(tupdesc->natts, 1));

	if (n <= static_cast<size_t>(VQ_SLOT_INLINE_COLUMNS))
	{
		slot->values = slot->inline_values;
		slot->nulls = slot->inline_nulls;
		return;
	}

	/* One chunk: the values, then the null flags (a bool needs no more alignment than a Datum gives). */
	char	   *arrays = static_cast<char *>(MemoryContextAlloc(slot->memory, n * (sizeof(Datum) + sizeof(bool))));

	slot->values = reinterpret_cast<Datum *>(arrays);
	slot->nulls = reinterpret_cast<bool *>(arrays + n * sizeof(Datum));
}

/* ---- storing and clearing ---- */

TupleTableSlot *
ExecStoreTupleGeneral(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer, bool shouldFree)
{
	release_contents(slot);
	vq_slot_hold_tuple(slot, tuple, shouldFree);
	set_slot_buffer(slot, buffer);
	return slot;
}

TupleTableSlot *
ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool shouldFree)
{
	release_contents(slot);
	set_slot_buffer(slot, InvalidBuffer);
	slot->is_empty = false;
	slot->should_free_min = shouldFree;
	slot->min_tuple = mtup;
	slot->min_header.t_len = mtup->t_len + MINIMAL_TUPLE_OFFSET;
	slot->min_header.t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(mtup) -
																  MINIMAL_TUPLE_OFFSET);
	slot->tuple = &slot->min_header;
	slot->valid_count = 0;
	return slot;
}

TupleTableSlot *
ExecStoreVirtualTuple(TupleTableSlot *slot)
{
	Assert(slot->is_empty);
	slot->is_empty = false;
	slot->valid_count = slot->descriptor->natts;
	return slot;
}

TupleTableSlot *
ExecStoreAllNullTuple(TupleTableSlot *slot)
{
	ExecClearTuple(slot);
	for (int i = 0; i < slot->descriptor->natts; i++)
	{
		slot->values[i] = Datum(0);
		slot->nulls[i] = true;
	}
	return ExecStoreVirtualTuple(slot);
}

TupleTableSlot *
ExecClearTuple(TupleTableSlot *slot)
{
	release_contents(slot);
	slot->tuple = nullptr;
	slot->min_tuple = nullptr;
	set_slot_buffer(slot, InvalidBuffer);
	slot->is_empty = true;
	slot->valid_count = 0;
	return slot;
}

/* ---- reading the row in another form ---- */

/* The slot holds a heap tuple of its own (not the view of a minimal tuple). */
static bool
has_physical_tuple(const TupleTableSlot *slot)
{
	return slot->tuple != nullptr && slot->tuple != &slot->min_header;
}

HeapTuple
ExecCopySlotTuple(TupleTableSlot *slot)
{
	Assert(!slot->is_empty);
	if (has_physical_tuple(slot))
		return heap_copytuple(slot->tuple);
	if (slot->min_tuple != nullptr)
		return heap_tuple_from_minimal_tuple(slot->min_tuple);
	return heap_form_tuple(slot->descriptor, slot->values, slot->nulls);
}

MinimalTuple
ExecCopySlotMinimalTuple(TupleTableSlot *slot)
{
	Assert(!slot->is_empty);
	if (slot->min_tuple != nullptr)
		return heap_copy_minimal_tuple(slot->min_tuple);
	if (slot->tuple != nullptr)
		return minimal_tuple_from_heap_tuple(slot->tuple);
	return heap_form_minimal_tuple(slot->descriptor, slot->values, slot->nulls);
}

HeapTuple
ExecFetchSlotTuple(TupleTableSlot *slot)
{
	Assert(!slot->is_empty);
	if (has_physical_tuple(slot))
		return slot->tuple;
	return ExecMaterializeSlot(slot);
}

MinimalTuple
ExecFetchSlotMinimalTuple(TupleTableSlot *slot)
{
	Assert(!slot->is_empty);
	if (slot->min_tuple != nullptr)
		return slot->min_tuple;

	/* The copy joins the slot's other contents, which stay as they are. */
	MemoryContext oldcontext = SwitchToMemoryContext(slot->memory);

	slot->min_tuple = ExecCopySlotMinimalTuple(slot);
	slot->should_free_min = true;
	SwitchToMemoryContext(oldcontext);
	return slot->min_tuple;
}

Datum
ExecFetchSlotTupleDatum(TupleTableSlot *slot)
{
	return heap_copy_tuple_as_datum(ExecFetchSlotTuple(slot), slot->descriptor);
}

HeapTuple
ExecMaterializeSlot(TupleTableSlot *slot)
{
	Assert(!slot->is_empty);
	if (slot->tuple != nullptr && slot->should_free)
		return slot->tuple;

	MemoryContext oldcontext = SwitchToMemoryContext(slot->memory);

	slot->tuple = ExecCopySlotTuple(slot);
	slot->should_free = true;
	SwitchToMemoryContext(oldcontext);

	/* No extracted value may point into the storage the slot let go of. */
	set_slot_buffer(slot, InvalidBuffer);
	slot->valid_count = 0;

	/*
	 * A minimal tuple the slot does not own is forgotten; an owned one stays
	 * (callers may still hold values that point into it) and is freed with
	 * the slot's contents.
	 */
	if (!slot->should_free_min)
		slot->min_tuple = nullptr;
	return slot->tuple;
}

TupleTableSlot *
ExecCopySlot(TupleTableSlot *destination, TupleTableSlot *source)
{
	MemoryContext oldcontext = SwitchToMemoryContext(destination->memory);
	HeapTuple	copy = ExecCopySlotTuple(source);

	SwitchToMemoryContext(oldcontext);
	return ExecStoreTuple(copy, destination, InvalidBuffer, true);
}

/* ---- row types ---- */

static TupleDesc
type_from_target_list(List *target_list, bool hasoid, bool skip_junk)
{
	const int	len = skip_junk ? ExecCleanTargetListLength(target_list) : list_length(target_list);
	TupleDesc	desc = CreateTemplateTupleDesc(len, hasoid);
	int			column = 1;
	ListElement *l;

	foreach(l, target_list)
	{
		TargetEntry *entry = static_cast<TargetEntry *>(lfirst(l));

		if (skip_junk && entry->resjunk)
			continue;

		const Node *expr = reinterpret_cast<const Node *>(entry->expr);

		TupleDescInitEntry(desc, column, entry->resname, exprType(expr), exprTypmod(expr), 0);
		TupleDescInitEntryCollation(desc, column, exprCollation(expr));
		column++;
	}
	return desc;
}

TupleDesc
ExecTypeFromTL(List *target_list, bool hasoid)
{
	return type_from_target_list(target_list, hasoid, false);
}

TupleDesc
ExecCleanTypeFromTL(List *target_list, bool hasoid)
{
	return type_from_target_list(target_list, hasoid, true);
}

TupleDesc
ExecTypeFromExprList(List *expressions, List *names)
{
	TupleDesc	desc = CreateTemplateTupleDesc(list_length(expressions), false);
	ListElement *le;
	ListElement *ln = list_head(names);
	int			column = 1;

	/*
	 * One column per expression; names pair with the columns from the first
	 * on, and a column past the end of the names stays unnamed (still typed
	 * from its expression, never left unset).
	 */
	foreach(le, expressions)
	{
		const Node *expr = static_cast<const Node *>(lfirst(le));
		const char *colname = "";

		if (ln != nullptr)
		{
			colname = strVal(lfirst(ln));
			ln = lnext(ln);
		}
		TupleDescInitEntry(desc, column, colname, exprType(expr), exprTypmod(expr), 0);
		TupleDescInitEntryCollation(desc, column, exprCollation(expr));
		column++;
	}
	return desc;
}

void
ExecTypeSetColNames(TupleDesc desc, List *names)
{
	bool		modified = false;
	int			colno = 0;
	ListElement *lc;

	foreach(lc, names)
	{
		if (colno >= desc->natts)
			break;

		const char *cname = strVal(lfirst(lc));
		AttributeRecord *attr = desc->attrs[colno++];

		/* Only an unnamed column takes a name, and only a non-empty one. */
		if (cname[0] == '\0' || attr->attname[0] != '\0')
			continue;
		memset(attr->attname, 0, NAMEDATALEN);
		strlcpy(attr->attname, cname, NAMEDATALEN);
		modified = true;
	}

	/* Renamed columns make the row an anonymous record type. */
	if (modified)
	{
		desc->tdtypeid = type_oid::record;
		desc->tdtypmod = -1;
	}
}

TupleDesc
BlessTupleDesc(TupleDesc tupdesc)
{
	if (tupdesc->tdtypeid == type_oid::record && tupdesc->tdtypmod < 0)
		assign_record_type_typmod(tupdesc);
	return tupdesc;
}

/* ---- rows for functions ---- */

AttInMetadata *
TupleDescGetAttInMetadata(TupleDesc tupdesc)
{
	const int	natts = tupdesc->natts;
	AttInMetadata *attinmeta = palloc_object<AttInMetadata>();

	attinmeta->descriptor = BlessTupleDesc(tupdesc);
	attinmeta->input_functions = palloc0_array<FunctionLookupInfo>(static_cast<size_t>(natts));
	attinmeta->type_io_params = palloc0_array<Oid>(static_cast<size_t>(natts));
	attinmeta->typmods = palloc0_array<int32>(static_cast<size_t>(natts));

	for (int i = 0; i < natts; i++)
	{
		const AttributeRecord *attr = tupdesc->attrs[i];

		if (attr->attisdropped)
			continue;

		Oid			input_function;

		getTypeInputInfo(attr->atttypid, &input_function, &attinmeta->type_io_params[i]);
		fmgr_info(input_function, &attinmeta->input_functions[i]);
		attinmeta->typmods[i] = attr->atttypmod;
	}
	return attinmeta;
}

HeapTuple
BuildTupleFromCStrings(AttInMetadata *attinmeta, char **values)
{
	TupleDesc	tupdesc = attinmeta->descriptor;
	const size_t natts = static_cast<size_t>(tupdesc->natts);
	Datum	   *column_values = palloc_array<Datum>(Max(natts, size_t(1)));
	bool	   *nulls = palloc_array<bool>(Max(natts, size_t(1)));

	for (size_t i = 0; i < natts; i++)
	{
		if (tupdesc->attrs[i]->attisdropped)
		{
			column_values[i] = Datum(0);
			nulls[i] = true;
			continue;
		}
		/* The input routine runs for a null too: a domain's checks may refuse it. */
		column_values[i] = InputFunctionCall(&attinmeta->input_functions[i], values[i],
									   attinmeta->type_io_params[i], attinmeta->typmods[i]);
		nulls[i] = values[i] == nullptr;
	}

	HeapTuple	tuple = heap_form_tuple(tupdesc, column_values, nulls);

	pfree(column_values);
	pfree(nulls);
	return tuple;
}

Datum
HeapTupleHeaderGetDatum(HeapTupleHeader tuple)
{
	if (!(tuple->t_infomask & HEAP_HASEXTERNAL))
		return PointerGetDatum(tuple);

	TupleDesc	tupdesc = lookup_rowtype_tupdesc(tuple->t_choice.t_datum.datum_typeid,
												 tuple->t_choice.t_datum.datum_typmod);
	Datum		result = toast_flatten_tuple_to_datum(tuple,
													  static_cast<uint32>(HeapTupleHeaderGetDatumLength(tuple)),
													  tupdesc);

	if (tupdesc->tdrefcount >= 0)
		DecrTupleDescRefCount(tupdesc);
	return result;
}

/* ---- tuple output ---- */

RowOutputState *
begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc)
{
	RowOutputState *tstate = palloc_object<RowOutputState>();

	tstate->slot = MakeSingleTupleTableSlot(tupdesc);
	tstate->receiver = dest;
	tstate->receiver->begin_rows(tstate->receiver, static_cast<int>(CMD_SELECT), tupdesc);
	return tstate;
}

void
do_tup_output(RowOutputState *tstate, const Datum *values, const bool *isnull)
{
	TupleTableSlot *slot = tstate->slot;
	const int	natts = slot->descriptor->natts;

	ExecClearTuple(slot);
	for (int i = 0; i < natts; i++)
	{
		slot->values[i] = values[i];
		slot->nulls[i] = isnull[i];
	}
	ExecStoreVirtualTuple(slot);
	tstate->receiver->accept_row(slot, tstate->receiver);
	ExecClearTuple(slot);
}

void
do_text_output_multiline(RowOutputState *tstate, const char *txt)
{
	const bool	isnull = false;

	while (*txt != '\0')
	{
		const char *eol = strchr(txt, '\n');
		size_t		len;

		if (eol != nullptr)
			len = static_cast<size_t>(eol - txt);
		else
			len = strlen(txt);

		text	   *line = cstring_to_text_with_len(txt, static_cast<int>(len));
		Datum		value = PointerGetDatum(line);

		do_tup_output(tstate, &value, &isnull);
		pfree(line);
		txt += len;
		if (eol != nullptr)
			txt++;
	}
}

void
end_tup_output(RowOutputState *tstate)
{
	tstate->receiver->end_rows(tstate->receiver);
	ExecDropSingleTupleTableSlot(tstate->slot);
	pfree(tstate);
}

/* ---- the slots and row types of plan states ---- */

void
ExecInitResultTupleSlot(ExecutorState *estate, PlanState *planstate)
{
	planstate->result_slot = ExecInitExtraTupleSlot(estate);
}

void
ExecInitScanTupleSlot(ExecutorState *estate, ScanState *scanstate)
{
	scanstate->scan_slot = ExecInitExtraTupleSlot(estate);
}

void
ExecAssignResultType(PlanState *planstate, TupleDesc tupdesc)
{
	ExecSetSlotDescriptor(planstate->result_slot, tupdesc);
}

void
ExecAssignResultTypeFromTL(PlanState *planstate)
{
	bool		hasoid = false;

	/* When the query does not decide, a plan's own rows carry no OIDs. */
	if (!ExecContextForcesOids(planstate, &hasoid))
		hasoid = false;
	ExecAssignResultType(planstate, ExecTypeFromTL(planstate->plan->targetlist, hasoid));
}

TupleDesc
ExecGetResultType(PlanState *planstate)
{
	return planstate->result_slot->descriptor;
}

TupleDesc
ExecGetScanType(ScanState *scanstate)
{
	return scanstate->scan_slot->descriptor;
}

void
ExecAssignScanType(ScanState *scanstate, TupleDesc tupdesc)
{
	ExecSetSlotDescriptor(scanstate->scan_slot, tupdesc);
}

void
ExecAssignScanTypeFromOuterPlan(ScanState *scanstate)
{
	ExecAssignScanType(scanstate, ExecGetResultType(scanstate->outer_child));
}
