/*
 * execRowArray.cpp
 *	  Evaluators of the row and array expression kinds: whole-row
 *	  references, ROW constructors and row comparisons, field selection and
 *	  field assignment, row-type conversion, IS [NOT] NULL, array
 *	  subscripting and assignment, ARRAY constructors and element-wise array
 *	  coercion; the SQL/XML expression; and GetAttributeByNum /
 *	  GetAttributeByName for functions that take composite arguments.
 *
 * Each evaluator is installed by ExecInitExpr in a state of its kind; one
 * that evaluates sub-expressions checks the stack depth first.
 * Row descriptors that a state needs are looked up once per state and row
 * type and kept in the state; the reference is given back by a shut-down
 * callback of the expression context (at rescan and when the query ends),
 * so the type cache never sees a reference leak.
 *
 * The XML evaluator only evaluates the arguments and hands them to the xml
 * type's routines (utils/xml.h), which build, parse and check the values.
 */
#include "vortaq.h"

#include "access/tupconvert.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execRowArray.h"
#include "executor/execstate.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "optimizer/plan_references.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache_funcs.h"
#include "utils/typcache.h"
#include "utils/xml.h"

namespace
{

// The evaluators pass a null progress for sub-expressions that must yield one plain value, so the
// pointer is tested before it is written.
inline void
set_single(SetProgress *progress)
{
	if (progress != nullptr)
		*progress = SET_SINGLE;
}

// A null progress counts as not ended, so callers can test for the end of a set without asking
// first whether sets were allowed.
inline bool
set_ended(const SetProgress *progress)
{
	return progress != nullptr && *progress == SET_END;
}

/* Gives back a counted reference taken by lookup_rowtype_tupdesc. */
void
release_row_desc(TupleDesc desc)
{
	// A negative count marks a descriptor that is not reference counted; decrementing it would
	// corrupt that mark.
	if (desc->tdrefcount >= 0)
		DecrTupleDescRefCount(desc);
}

/* Shut-down callback of a cached row descriptor: release it and forget it. */
void
release_cached_row_desc(Datum arg)
{
	// The argument is the address of the state's cache field, not the descriptor, so the callback
	// releases whatever the field holds when it runs, even if the row type has changed since the
	// registration.
	TupleDesc  *cache_field = reinterpret_cast<TupleDesc *>(DatumGetPointer(arg));

	// Clearing the field below matters as much as the release: an empty field makes
	// cached_row_desc look the type up again after a rescan and register a new callback.
	if (*cache_field != nullptr)
		release_row_desc(*cache_field);
	*cache_field = nullptr;
}

/*
 * The row descriptor of type_id/typmod, cached in *cache_field.  The first
 * lookup registers the callback that releases the cached reference; a
 * later change of row type releases the old reference at once.
 */
TupleDesc
cached_row_desc(Oid type_id, int32 typmod, TupleDesc *cache_field, ExprContext *econtext)
{
	TupleDesc	desc = *cache_field;

	// Both type id and modifier must match, because anonymous record types share one type id and
	// differ in the modifier alone.
	if (desc != nullptr && desc->tdtypeid == type_id && desc->tdtypmod == typmod)
		return desc;

	// The new lookup comes before the old release. If it raises an error, the field still holds
	// the old reference and its callback can still give it back.
	desc = lookup_rowtype_tupdesc(type_id, typmod);
	// A filled field already has its callback, so registering happens for an empty field alone.
	// With rows of types A, A, B the first call registers, the second returns early, and the third
	// releases A and stores B, which the one callback later releases.
	if (*cache_field != nullptr)
		release_row_desc(*cache_field);
	else
		RegisterExprContextCallback(econtext, release_cached_row_desc, PointerGetDatum(cache_field));
	*cache_field = desc;
	return desc;
}

/* A composite value in plain form, with its header words. */
HeapTupleHeader
composite_value(Datum value)
{
	return reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(value));
}

// The type is read from the value's own header, not from the expression, so that a record-typed
// argument is looked up as the row type it really holds.
Oid
composite_type(const HeapTupleHeaderData *tuple)
{
	return tuple->t_choice.t_datum.datum_typeid;
}

int32
composite_typmod(const HeapTupleHeaderData *tuple)
{
	return tuple->t_choice.t_datum.datum_typmod;
}

/* A heap-tuple handle over a composite value: no own tuple id, no table. */
void
composite_handle(HeapTupleHeader tuple, HeapTupleData *handle)
{
	// The handle borrows the tuple without copying it, so it is valid only as long as the
	// composite value is. The length comes from the datum header, since a composite value has no
	// separate length field.
	handle->t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(tuple));
	ItemPointerSetInvalid(&handle->t_self);
	handle->t_tableOid = InvalidOid;
	handle->t_data = tuple;
}

/* The composite value of a formed tuple. */
Datum
tuple_datum(HeapTuple tuple)
{
	return HeapTupleHeaderGetDatum(tuple->t_data);
}

/* The slot a variable number reads: inner, outer, or the node's own scan row. */
TupleTableSlot *
slot_of_varno(ExprContext *econtext, uint32 varno)
{
	if (varno == INNER_SIDE_VARNO)
		return econtext->inner_tuple;
	if (varno == OUTER_SIDE_VARNO)
		return econtext->outer_tuple;
	// Every other number, ordinary range table positions included, means the row the node itself
	// is scanning.
	return econtext->scan_tuple;
}

/* ---------- whole-row references ---------- */

bool
has_junk_entry(List *target_list)
{
	ListElement *l;

	// One junk column is enough to need a filter; an empty target list has none.
	foreach(l, target_list)
	{
		if (static_cast<TargetEntry *>(lfirst(l))->resjunk)
			return true;
	}
	return false;
}

/*
 * The plan whose rows a subquery scan or CTE scan hands on, or null for any
 * other parent.
 */
Plan *
feeding_plan(PlanState *parent)
{
	if (parent == nullptr)
		return nullptr;
	// The node types are told apart by the state's tag, and the plan node is cast to match; a CTE
	// scan has no subplan field of its own and finds its plan through the statement's list.
	if (IsA(parent, SubqueryScanState))
		return reinterpret_cast<SubqueryScan *>(parent->plan)->subplan;
	if (IsA(parent, CteScanState))
	{
		const CteScan *scan = reinterpret_cast<CteScan *>(parent->plan);

		// ctePlanId counts from 1 and list_nth from 0: plan id 1 is entry 0 of the statement's
		// subplans.
		return static_cast<Plan *>(list_nth(parent->state->planned_stmt->subplans, scan->ctePlanId - 1));
	}
	return nullptr;
}

/* The row a whole-row reference reads: the chosen slot, without junk columns. */
TupleTableSlot *
whole_row_slot(WholeRowVarExprState *wstate, ExprContext *econtext)
{
	const Var  *variable = reinterpret_cast<Var *>(wstate->expr);
	TupleTableSlot *slot = slot_of_varno(econtext, variable->varno);

	// The filter is set up by ExecEvalWholeRowVar on the first row and stays null when the feeding
	// plan has no junk. The filtered row must be used in its place, because row_desc was checked
	// against, or copied from, the filtered columns.
	if (wstate->junk_filter != nullptr)
		slot = ExecFilterJunk(wstate->junk_filter, slot);
	return slot;
}

// Makes the row value for both variants. It relies on row_desc having been filled and blessed by
// ExecEvalWholeRowVar, since the type id and modifier written here are what later readers use to
// find the columns.
Datum
whole_row_value(WholeRowVarExprState *wstate, TupleTableSlot *slot)
{
	Datum		value = ExecFetchSlotTupleDatum(slot);
	HeapTupleHeader tuple = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(value));

	/* The copy carries the slot's row type; the query asks for row_desc's. */
	tuple->t_choice.t_datum.datum_typeid = wstate->row_desc->tdtypeid;
	tuple->t_choice.t_datum.datum_typmod = wstate->row_desc->tdtypmod;
	return value;
}

// Makes no checks of its own: ExecEvalWholeRowVar installs it after comparing the row types once,
// when no dropped column differs in storage.
Datum
eval_whole_row_fast(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	WholeRowVarExprState *wstate = reinterpret_cast<WholeRowVarExprState *>(state);
	TupleTableSlot *slot = whole_row_slot(wstate, econtext);

	set_single(progress);
	*is_null = false;
	return whole_row_value(wstate, slot);
}

/*
 * The variant for a named row type whose dropped columns are stored with
 * another length or alignment than the slot's: a row that has a value in
 * such a column cannot be read with the query's row type.
 */
Datum
eval_whole_row_slow(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	WholeRowVarExprState *wstate = reinterpret_cast<WholeRowVarExprState *>(state);
	TupleTableSlot *slot = whole_row_slot(wstate, econtext);
	// The row is needed in tuple form here because the null test below works on a heap tuple.
	HeapTuple	tuple = ExecFetchSlotTuple(slot);
	TupleDesc	row_desc = wstate->row_desc;
	TupleDesc	slot_desc = slot->descriptor;

	for (int i = 0; i < row_desc->natts; i++)
	{
		const AttributeRecord *expected = row_desc->attrs[i];

		// Live columns were matched by type before this variant was installed, so only dropped
		// ones are tested. A null takes no space in the tuple, so its declared length and
		// alignment cannot shift the columns after it.
		if (!expected->attisdropped || heap_attisnull(tuple, i + 1))
			continue;

		// The same index fits both descriptors, because check_named_row_type refuses unequal
		// column counts before this variant is installed.
		const AttributeRecord *stored = slot_desc->attrs[i];

		// Columns are found by stepping over those before them. Were a dropped column stored in 8
		// bytes but expected to take 4, every later column would be read from the wrong place.
		if (expected->attlen != stored->attlen || expected->attalign != stored->attalign)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("table row type and query-specified row type do not match"),
					 errdetail("Physical storage mismatch on dropped attribute at ordinal position %d.",
							   i + 1)));
	}

	set_single(progress);
	*is_null = false;
	return whole_row_value(wstate, slot);
}

/*
 * Checks a named row type against the slot's columns; true when a dropped
 * column differs in storage, so that every row must be checked.
 */
bool
check_named_row_type(TupleDesc expected, TupleDesc slot_desc)
{
	// Counts include dropped columns, and the loop below depends on them being equal to index both
	// descriptors. The table's count picks the singular or plural wording of the detail.
	if (expected->natts != slot_desc->natts)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("table row type and query-specified row type do not match"),
				 errdetail_plural("Table row contains %d attribute, but query expects %d.",
								  "Table row contains %d attributes, but query expects %d.",
								  slot_desc->natts, slot_desc->natts, expected->natts)));

	bool		needs_slow = false;

	for (int i = 0; i < expected->natts; i++)
	{
		const AttributeRecord *want = expected->attrs[i];
		const AttributeRecord *have = slot_desc->attrs[i];

		// Equal type ids are accepted without a look at length or alignment.
		if (want->atttypid == have->atttypid)
			continue;
		// A live column of another type is an error at once, since the query would misread its
		// values; a dropped one cannot be named by the query and may differ.
		if (!want->attisdropped)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("table row type and query-specified row type do not match"),
					 errdetail("Table has type %s at ordinal position %d, but query expects %s.",
							   format_type_be(have->atttypid), i + 1,
							   format_type_be(want->atttypid))));
		// A storage difference is not yet an error, because rows that hold a null in the dropped
		// column can still be read. The flag makes eval_whole_row_slow decide row by row.
		if (want->attlen != have->attlen || want->attalign != have->attalign)
			needs_slow = true;
	}
	return needs_slow;
}

/* ---------- arrays ---------- */

/*
 * The subscripts of one list into indexes; false when a subscript of a
 * fetch is null (the result is then null).
 */
bool
eval_subscripts(List *subscripts, ExprContext *econtext, bool assignment, int *indexes, int *count)
{
	ListElement *l;
	int			n = 0;

	foreach(l, subscripts)
	{
		// The limit is tested before the subscript is evaluated and stored, because the callers'
		// arrays have exactly kMaxDim entries. The message reports n + 1, the count including the
		// subscript that does not fit.
		if (n >= kMaxDim)
			ereport(ERROR,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)",
							n + 1, kMaxDim)));

		bool		null_subscript;

		indexes[n++] = DatumGetInt32(ExecEvalExpr(static_cast<ExpressionState *>(lfirst(l)), econtext,
												  &null_subscript, nullptr));
		// The index is already stored at this point, but its value is meaningless for a null; the
		// caller must not use the indexes after a false return.
		if (null_subscript)
		{
			// A fetch by a null subscript has a defined result, null, while an assignment would
			// have no element to write to and is refused. An assignment therefore never gets false
			// from this method.
			if (assignment)
				ereport(ERROR,
						(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						 errmsg("array subscript in assignment must not be null")));
			// The remaining subscripts are not evaluated, and *count keeps its old value.
			return false;
		}
	}
	*count = n;
	return true;
}

/*
 * An assigned value that itself assigns into the old element (a nested
 * field or subscript assignment) reads that element through the case value.
 */
bool
is_nested_assignment(const Expr *assigned)
{
	// A plain fetch has no assigned expression at all, so null is a valid argument here.
	if (assigned == nullptr)
		return false;
	// Assigning to a field of an array element, as in a[1].f = 5, gives a FieldStore whose base
	// row is a CaseTestExpr. That placeholder is what reads econtext->case_value.
	if (IsA(assigned, FieldStore))
		return IsA(reinterpret_cast<const FieldStore *>(assigned)->arg, CaseTestExpr);
	if (IsA(assigned, ArrayRef))
		return IsA(reinterpret_cast<const ArrayRef *>(assigned)->refexpr, CaseTestExpr);
	return false;
}

/* One usable sub-array of a nested ARRAY constructor. */
struct SubArray
{
	// The detoasted array, kept so that the second pass copies from it without evaluating the
	// expression again.
	ArrayHeader *array;
	// The element count, nulls included; it sets how many null bits are copied and where the next
	// part's bits start.
	int			nitems;
};

// Serves two cases: sub-arrays whose dimensions or lower bounds differ, and a mix of usable
// sub-arrays with null or empty ones.
[[noreturn]] void
mismatched_sub_arrays()
{
	ereport(ERROR,
			(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
			 errmsg("multidimensional arrays must have array expressions with matching dimensions")));
	__builtin_unreachable();
}

/*
 * ARRAY[ARRAY[...], ...]: the sub-arrays become the inner dimensions of
 * the result, which gets one dimension more.
 */
Datum
eval_nested_array(ArrayExprState *astate, const ArrayExpr *expr, ExprContext *econtext)
{
	// Works in two passes. The first evaluates the sub-arrays, checks that they agree and adds up
	// their data size; the second copies the data and null bits into one result allocated at its
	// full size.
	const Oid	element_type = expr->element_typeid;
	const int	count = list_length(astate->elements);
	SubArray   *subs = palloc_array<SubArray>(count > 0 ? count : 1);
	int			nsubs = 0;
	// Remembers a null or empty sub-array. Whether that is an error is known only after the loop:
	// if all are skipped the result is an empty array, if just some are it is a mismatch.
	bool		skipped = false;
	bool		has_nulls = false;
	int			elem_ndims = 0;
	int			elem_dims[kMaxDim];
	int			elem_lbs[kMaxDim];
	Size		data_bytes = 0;
	ListElement *l;

	foreach(l, astate->elements)
	{
		bool		sub_null;
		Datum		value = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(l)), econtext, &sub_null,
										 nullptr);

		if (sub_null)
		{
			skipped = true;
			continue;
		}

		ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));

		// The element bytes are copied as they are, without conversion, so the element types must
		// be identical and not merely compatible.
		if (array->element_oid != element_type)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("cannot merge incompatible arrays"),
					 errdetail("Array with element type %s cannot be included in ARRAY construct with element type %s.",
							   format_type_be(array->element_oid), format_type_be(element_type))));

		const int	ndims = array->dim_count;

		if (ndims <= 0)
		{
			skipped = true;
			continue;
		}
		// The first usable sub-array sets the shape that all later ones must repeat, lower bounds
		// included. The dimension limit needs testing only here, because the others must have the
		// same number of dimensions.
		if (nsubs == 0)
		{
			if (ndims + 1 > kMaxDim)
				ereport(ERROR,
						(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						 errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)",
								ndims + 1, kMaxDim)));
			elem_ndims = ndims;
			memcpy(elem_dims, ARR_DIMS(array), ndims * sizeof(int));
			memcpy(elem_lbs, ARR_LBOUND(array), ndims * sizeof(int));
		}
		else if (ndims != elem_ndims || memcmp(elem_dims, ARR_DIMS(array), ndims * sizeof(int)) != 0 ||
				 memcmp(elem_lbs, ARR_LBOUND(array), ndims * sizeof(int)) != 0)
			mismatched_sub_arrays();

		subs[nsubs].array = array;
		subs[nsubs].nitems = ArrayGetNItems(ndims, ARR_DIMS(array));
		nsubs++;
		// One sub-array with nulls is enough to give the whole result a null bitmap.
		has_nulls |= ARR_HASNULL(array);
		/* Each part is below 1 GB; the sum is checked by the allocator. */
		data_bytes += VARSIZE(array) - static_cast<Size>(ARR_DATA_OFFSET(array));
	}

	// This test must come before the one for skipped parts, or a constructor made entirely of
	// empty or null sub-arrays would raise an error instead of giving an empty array.
	if (nsubs == 0)
		return PointerGetDatum(construct_empty_array(element_type));
	if (skipped)
		mismatched_sub_arrays();

	const int	ndims = elem_ndims + 1;
	int			dims[kMaxDim];
	int			lbs[kMaxDim];

	// The new outer dimension counts the sub-arrays and starts at 1. ARRAY[ARRAY[1,2], ARRAY[3,4],
	// ARRAY[5,6]] gets dims {3, 2} and lower bounds {1, 1}, so nitems below is 6.
	dims[0] = nsubs;
	lbs[0] = 1;
	memcpy(dims + 1, elem_dims, elem_ndims * sizeof(int));
	memcpy(lbs + 1, elem_lbs, elem_ndims * sizeof(int));

	const int	nitems = ArrayGetNItems(ndims, dims);
	// An offset of 0 stands for an array without a null bitmap; otherwise it is the space taken by
	// the header, the dimensions and the bitmap.
	const int32 data_offset = has_nulls ? ARR_OVERHEAD_WITHNULLS(ndims, nitems) : 0;
	// The header size must be added in both cases, yet data_offset is 0 without nulls, so that
	// case takes its overhead from the other macro.
	const Size	total = data_bytes + static_cast<Size>(has_nulls ? data_offset : ARR_OVERHEAD_NONULLS(ndims));
	ArrayHeader *result = array_make_shell(ndims, dims, lbs, total, element_type, data_offset);
	char	   *data = ARR_DATA_PTR(result);
	int			item_offset = 0;

	for (int i = 0; i < nsubs; i++)
	{
		ArrayHeader *array = subs[i].array;
		const Size	bytes = VARSIZE(array) - static_cast<Size>(ARR_DATA_OFFSET(array));

		// The last dimension varies fastest in the stored order, so placing the sub-arrays' data
		// one after another already gives the right element order.
		memcpy(data, ARR_DATA_PTR(array), bytes);
		data += bytes;
		// Bit positions count elements, not bytes. With three parts of 2 elements each, their bits
		// start at 0, 2 and 4. Parts without nulls go through the copy too, since the result's
		// bitmap covers every element.
		if (has_nulls)
			array_bitmap_copy(ARR_NULLBITMAP(result), item_offset, ARR_NULLBITMAP(array), 0,
							  subs[i].nitems);
		item_offset += subs[i].nitems;
	}
	// Only the work array is freed; detoasted sub-arrays stay until their memory context is reset.
	pfree(subs);
	return PointerGetDatum(result);
}

}								/* namespace */

/* ---------- whole-row references ---------- */

Datum
ExecEvalWholeRowVar(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	// Runs for the first row only in the normal course: it prepares the junk filter and the row
	// type, then replaces the state's evaluate pointer, so that later rows go straight to the fast
	// or slow variant.
	WholeRowVarExprState *wstate = reinterpret_cast<WholeRowVarExprState *>(state);
	const Var  *variable = reinterpret_cast<Var *>(wstate->expr);
	TupleTableSlot *slot = slot_of_varno(econtext, variable->varno);
	PlanState  *parent = wstate->parent;

	/*
	 * A subquery's or CTE's rows may carry junk columns (sort keys not in
	 * its output); the row value the query sees has none.
	 */
	if (Plan *feeding = feeding_plan(parent); feeding != nullptr && has_junk_entry(feeding->targetlist))
	{
		// The filter and its slot are used for all later rows, so they must not be built in memory
		// that is reset between rows.
		MemoryContext old = SwitchToMemoryContext(econtext->per_query_memory);

		/* The scan slot carries the feeding plan's row type. */
		wstate->junk_filter = ExecInitJunkFilter(feeding->targetlist, slot->descriptor->tdhasoid,
												 ExecInitExtraTupleSlot(parent->state));
		SwitchToMemoryContext(old);
	}
	// The filter is applied before the type check, because with junk columns still in the slot the
	// column count would not match the query's row type.
	if (wstate->junk_filter != nullptr)
		slot = ExecFilterJunk(wstate->junk_filter, slot);

	bool		needs_slow = false;
	MemoryContext old = SwitchToMemoryContext(econtext->per_query_memory);

	// A named type has a definition to check the slot against; an anonymous record has none and
	// takes its columns from the slot.
	if (variable->vartype != type_oid::record)
	{
		TupleDesc	named = lookup_rowtype_tupdesc(variable->vartype, -1);

		needs_slow = check_named_row_type(named, slot->descriptor);
		// The state keeps a private copy, so the counted reference can be given back at once and
		// needs no shut-down callback. The check above comes first, while the looked-up descriptor
		// is still held.
		wstate->row_desc = CreateTupleDescCopy(named);
		release_row_desc(named);
	}
	else
	{
		ExecutorState *estate = econtext->executor_state;

		// The copy is changed below, when the alias names are set, which must not touch the slot's
		// own descriptor. Without an executor state, or with a varno beyond the range table, the
		// slot's column names stay.
		wstate->row_desc = CreateTupleDescCopy(slot->descriptor);
		/* The range table entry's alias gives the columns their names. */
		if (estate != nullptr && variable->varno <= static_cast<uint32>(list_length(estate->range_table)))
		{
			// Variable numbers count from 1, list positions from 0, hence the subtraction.
			const auto *rte = static_cast<RangeTblEntry *>(list_nth(estate->range_table,
																	static_cast<int>(variable->varno) - 1));

			if (rte->eref != nullptr)
				ExecTypeSetColNames(wstate->row_desc, rte->eref->colnames);
		}
	}
	// An anonymous record type must be registered to get a type modifier by which others can find
	// its columns; whole_row_value writes that modifier into each row.
	BlessTupleDesc(wstate->row_desc);
	SwitchToMemoryContext(old);

	// The pointer is replaced last, so an error in the checks above leaves this method in place
	// and the next call repeats the checks.
	wstate->evaluate = needs_slow ? eval_whole_row_slow : eval_whole_row_fast;
	return wstate->evaluate(wstate, econtext, is_null, progress);
}

/* ---------- arrays ---------- */

Datum
ExecEvalArrayRef(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	ArrayRefExprState *astate = reinterpret_cast<ArrayRefExprState *>(state);
	const ArrayRef *aref = reinterpret_cast<ArrayRef *>(astate->expr);
	// Fetch and assignment share this method; the presence of an assigned expression tells them
	// apart.
	const bool	assignment = astate->assign_expr != nullptr;
	Datum		array_value = ExecEvalExpr(astate->array_expr, econtext, is_null, progress);

	// A fetch from a null array is null without looking at the subscripts. An assignment goes on,
	// because a null array of a variable-length type is later treated as an empty one.
	if (*is_null && (set_ended(progress) || !assignment))
		return 0;

	int			upper[kMaxDim];
	int			lower[kMaxDim];
	int			nupper = 0;
	int			nlower = 0;

	// False can come back for a fetch only, since a null subscript in an assignment raises an
	// error; so returning null here never loses an array that was to be changed.
	if (!eval_subscripts(astate->upper_index, econtext, assignment, upper, &nupper))
	{
		*is_null = true;
		return 0;
	}
	const bool	slice = astate->lower_index != NIL;

	if (slice)
	{
		if (!eval_subscripts(astate->lower_index, econtext, assignment, lower, &nlower))
		{
			*is_null = true;
			return 0;
		}
		// The two lists are used as pairs, one lower and one upper bound for each dimension.
		if (nlower != nupper)
			elog(ERROR, "upper and lower index lists are not same length");
	}

	// In an assignment to a null array this pointer is not read: the case value is then set to
	// null, and an empty array takes the pointer's place before anything is stored.
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(DatumGetPointer(array_value));

	if (!assignment)
	{
		// For one element, array_ref sets *is_null itself, as the element may be null. A slice is
		// an array and leaves *is_null false from the array's evaluation.
		if (!slice)
			return array_ref(array, nupper, upper, astate->array_typlen, astate->elem_typlen,
							 astate->elem_byval, astate->elem_align, is_null);
		return PointerGetDatum(array_get_slice(array, nupper, upper, lower, astate->array_typlen,
											   astate->elem_typlen, astate->elem_byval,
											   astate->elem_align));
	}

	/* A nested assignment reads the old element (or slice) as the case value. */
	const Datum saved_case_value = econtext->case_value;
	// The case value belongs to whatever expression encloses this one, possibly another nested
	// assignment, so both parts are saved and put back after the assigned value is evaluated.
	const bool	saved_case_is_null = econtext->case_is_null;

	if (!is_nested_assignment(aref->refassgnexpr) || *is_null)
	{
		// Without a nested assignment nothing reads the old element, so it is not fetched. A null
		// array has no old element, and a nested assignment then starts from null.
		econtext->case_value = 0;
		econtext->case_is_null = true;
	}
	else if (!slice)
		econtext->case_value = array_ref(array, nupper, upper, astate->array_typlen, astate->elem_typlen,
										 astate->elem_byval, astate->elem_align, &econtext->case_is_null);
	else
	{
		econtext->case_value = PointerGetDatum(array_get_slice(array, nupper, upper, lower,
															   astate->array_typlen, astate->elem_typlen,
															   astate->elem_byval, astate->elem_align));
		econtext->case_is_null = false;
	}

	bool		new_is_null;
	Datum		new_value = ExecEvalExpr(astate->assign_expr, econtext, &new_is_null, nullptr);

	// Restored before any of the returns below, so that no path leaves the enclosing expression
	// with this element as its case value.
	econtext->case_value = saved_case_value;
	econtext->case_is_null = saved_case_is_null;

	/* A fixed-length array type cannot hold a null: nothing changes. */
	if (astate->array_typlen > 0 && (*is_null || new_is_null))
		return array_value;

	// Only variable-length array types get here with a null array, as a fixed-length one has
	// already returned. The result is a real array, so the null flag must be cleared as well.
	if (*is_null)
	{
		array = construct_empty_array(aref->refelemtype);
		*is_null = false;
	}

	// The result is a new value to be returned; the subscripts have the same meaning as in the
	// fetch above, and a null new value is passed on through new_is_null.
	if (!slice)
		return PointerGetDatum(array_set(array, nupper, upper, new_value, new_is_null, astate->array_typlen,
										 astate->elem_typlen, astate->elem_byval, astate->elem_align));
	return PointerGetDatum(array_set_slice(array, nupper, upper, lower,
										   reinterpret_cast<ArrayHeader *>(DatumGetPointer(new_value)),
										   new_is_null, astate->array_typlen, astate->elem_typlen,
										   astate->elem_byval, astate->elem_align));
}

// Builds a one-dimensional array from scalar elements, or leaves constructors whose elements are
// arrays to eval_nested_array. The result itself is never null, even if all its elements are.
Datum
ExecEvalArray(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	ArrayExprState *astate = reinterpret_cast<ArrayExprState *>(state);
	const ArrayExpr *expr = reinterpret_cast<ArrayExpr *>(astate->expr);

	set_single(progress);
	*is_null = false;

	if (expr->multidims)
		return eval_nested_array(astate, expr, econtext);

	const int	nelems = list_length(astate->elements);

	if (nelems == 0)
		return PointerGetDatum(construct_empty_array(expr->element_typeid));

	Datum	   *values = palloc_array<Datum>(nelems);
	bool	   *nulls = palloc_array<bool>(nelems);
	int			i = 0;
	ListElement *l;

	foreach(l, astate->elements)
	{
		// The null flag is written straight into the array that goes to the constructor; a null
		// element keeps its place.
		values[i] = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(l)), econtext, &nulls[i], nullptr);
		i++;
	}

	// ARRAY[10, 20, 30] gets dims {3} and lower bound {1}, so its subscripts run from 1 to 3.
	int			dims[1] = {nelems};
	int			lbs[1] = {1};

	return PointerGetDatum(construct_md_array(values, nulls, 1, dims, lbs, expr->element_typeid,
											  astate->elem_typlen, astate->elem_byval, astate->elem_align));
}

// Converts an array by applying a function to its elements, or by relabelling a copy when no
// function is needed. The function is looked up on the first non-null array and kept in the state.
Datum
ExecEvalArrayCoerceExpr(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	ArrayCoerceExprState *astate = reinterpret_cast<ArrayCoerceExprState *>(state);
	const ArrayCoerceExpr *acoerce = reinterpret_cast<ArrayCoerceExpr *>(astate->expr);
	Datum		value = ExecEvalExpr(astate->arg, econtext, is_null, progress);

	// A null array is returned as null before the permission check, which therefore happens only
	// when there is an array to convert.
	if (set_ended(progress) || *is_null)
		return value;

	if (!OidIsValid(acoerce->elemfuncid))
	{
		/* Binary-coercible elements: the same array under the new element type. */
		ArrayHeader *copy = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM_COPY(value));

		// Writing the header is why a copy is forced above: the value may belong to a stored row
		// or to another expression.
		copy->element_oid = astate->result_elem_type;
		return PointerGetDatum(copy);
	}

	// An invalid fn_oid means the function has not been looked up yet. Permission is checked at
	// that point, once per state, and before the lookup fills the field.
	if (!OidIsValid(astate->elem_function.fn_oid))
	{
		AclResult	aclresult = vq_proc_aclcheck(acoerce->elemfuncid, GetUserId(), ACL_EXECUTE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(acoerce->elemfuncid));
		if (object_access_hook != nullptr)
			RunFunctionExecuteHook(acoerce->elemfuncid);
		// The lookup result serves later rows too, so whatever it allocates must live as long as
		// the query.
		fmgr_info_cxt(acoerce->elemfuncid, &astate->elem_function, econtext->per_query_memory);
	}

	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));
	FunctionCallFrame frame;

	/* The element function's three arguments: element, type modifier, explicitness. */
	InitFunctionCallFrame(&frame, &astate->elem_function, 3, InvalidOid, nullptr, nullptr);
	// The first argument is the array itself: the frame is the only way the array reaches
	// array_map.
	frame.arg[0] = PointerGetDatum(array);
	frame.arg[1] = Int32GetDatum(acoerce->resulttypmod);
	frame.arg[2] = BoolGetDatum(acoerce->isExplicit);
	frame.argnull[0] = frame.argnull[1] = frame.argnull[2] = false;
	return array_map(&frame, array->element_oid, astate->result_elem_type, &astate->map_cache);
}

/* ---------- rows ---------- */

Datum
ExecEvalRow(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	RowConstructorExprState *rstate = reinterpret_cast<RowConstructorExprState *>(state);
	// The row type sets the number of columns, which may be larger than the number of arguments:
	// with three columns and two arguments, the third column is null.
	const int	natts = rstate->row_desc->natts;
	Datum	   *values = palloc0_array<Datum>(natts > 0 ? natts : 1);
	bool	   *nulls = palloc_array<bool>(natts > 0 ? natts : 1);
	int			i = 0;
	ListElement *l;

	set_single(progress);
	*is_null = false;

	/* Columns without an argument stay null. */
	memset(nulls, true, natts * sizeof(bool));
	// Arguments fill the columns by position, in the order of the list.
	foreach(l, rstate->args)
	{
		values[i] = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(l)), econtext, &nulls[i], nullptr);
		i++;
	}

	HeapTuple	tuple = heap_form_tuple(rstate->row_desc, values, nulls);

	pfree(values);
	pfree(nulls);
	return tuple_datum(tuple);
}

// Compares two rows column by column from the left; the first unequal pair decides. For (1, 5, 9)
// < (1, 7, 0) the first pair gives 0, the second a negative number, and the third is not
// evaluated; the answer is true.
Datum
ExecEvalRowCompare(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	RowCompareExprState *rstate = reinterpret_cast<RowCompareExprState *>(state);
	const RowCompareExpr *expr = reinterpret_cast<RowCompareExpr *>(rstate->expr);
	int32		result = 0;
	int			i = 0;
	// The right-hand list is stepped by hand alongside the left one, so both must have the same
	// length.
	ListElement *r = list_head(rstate->right_args);
	ListElement *l;

	set_single(progress);
	*is_null = true;

	foreach(l, rstate->left_args)
	{
		// Each column pair has its own comparison function and collation, found by position.
		FunctionLookupInfo *compare = &rstate->compare_functions[i];
		FunctionCallFrame frame;

		InitFunctionCallFrame(&frame, compare, 2, rstate->collations[i], nullptr, nullptr);
		frame.arg[0] = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(l)), econtext, &frame.argnull[0],
									nullptr);
		frame.arg[1] = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(r)), econtext, &frame.argnull[1],
									nullptr);
		// A strict function must not be called with a null. The whole comparison is then null,
		// through the flag set above, but only when the null pair is reached: (1, NULL) < (2, 3)
		// is true, as the first pair already decides.
		if (compare->fn_strict && (frame.argnull[0] || frame.argnull[1]))
			return 0;

		Datum		answer = FunctionCallInvoke(&frame);

		// A function that is not strict may itself answer null, which also makes the whole
		// comparison null.
		if (frame.isnull)
			return 0;
		result = DatumGetInt32(answer);
		if (result != 0)
			break;
		i++;
		r = lnext(r);
	}

	bool		answer;

	// After a full pass without a difference result is 0, so equal rows satisfy LE and GE but not
	// LT and GT.
	switch (expr->rctype)
	{
		case ROWCOMPARE_LT:
			answer = result < 0;
			break;
		case ROWCOMPARE_LE:
			answer = result <= 0;
			break;
		case ROWCOMPARE_GE:
			answer = result >= 0;
			break;
		case ROWCOMPARE_GT:
			answer = result > 0;
			break;
		default:
			elog(ERROR, "unrecognized RowCompareType: %d", static_cast<int>(expr->rctype));
			__builtin_unreachable();
	}
	*is_null = false;
	return BoolGetDatum(answer);
}

// Reads one column of a composite value. The progress pointer goes on to the argument, so a set of
// rows gives one field value for each row.
Datum
ExecEvalFieldSelect(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	FieldSelectState *fstate = reinterpret_cast<FieldSelectState *>(state);
	const FieldSelect *fselect = reinterpret_cast<FieldSelect *>(fstate->expr);
	const int	fieldnum = fselect->fieldnum;
	Datum		value = ExecEvalExpr(fstate->arg, econtext, is_null, progress);

	if (*is_null)
		return value;

	HeapTupleHeader tuple = composite_value(value);
	TupleDesc	desc = cached_row_desc(composite_type(tuple), composite_typmod(tuple), &fstate->arg_desc,
									   econtext);

	// Both bounds are tested before the number is used as an index into the descriptor below.
	if (fieldnum <= 0)
		elog(ERROR, "unsupported reference to system column %d in FieldSelect", fieldnum);
	if (fieldnum > desc->natts)
		elog(ERROR, "attribute number %d exceeds number of columns %d", fieldnum, desc->natts);

	const AttributeRecord *attr = desc->attrs[fieldnum - 1];

	// The column can have been dropped after the expression was built; it then reads as null
	// instead of raising an error.
	if (attr->attisdropped)
	{
		*is_null = true;
		return 0;
	}
	// The expressions above this one were built for resulttype, so a column of another type would
	// have its value misread.
	if (attr->atttypid != fselect->resulttype)
		ereport(ERROR,
				(errmsg("attribute %d has wrong type", fieldnum),
				 errdetail("Table has type %s, but query expects %s.", format_type_be(attr->atttypid),
						   format_type_be(fselect->resulttype))));

	HeapTupleData handle;

	composite_handle(tuple, &handle);
	return heap_getattr(&handle, fieldnum, desc, is_null);
}

// Builds a new row from an old one with some fields replaced: the old row is split into columns,
// the new values are written over them, and a tuple is formed again. The old row is not changed.
Datum
ExecEvalFieldStore(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	FieldStoreState *fstate = reinterpret_cast<FieldStoreState *>(state);
	const FieldStore *fstore = reinterpret_cast<FieldStore *>(fstate->expr);
	Datum		value = ExecEvalExpr(fstate->arg, econtext, is_null, progress);

	// Only the end of a set stops here. A null row goes on, since fields can be assigned into it.
	if (set_ended(progress))
		return value;

	TupleDesc	desc = cached_row_desc(fstore->resulttype, -1, &fstate->arg_desc, econtext);
	const int	natts = desc->natts;
	Datum	   *values = palloc0_array<Datum>(natts > 0 ? natts : 1);
	bool	   *nulls = palloc_array<bool>(natts > 0 ? natts : 1);

	// A null row counts as one whose columns are all null. Storing one field into a null row of
	// three columns gives a row that is not null, with two null columns.
	if (*is_null)
		memset(nulls, true, natts * sizeof(bool));
	else
	{
		HeapTupleData handle;

		composite_handle(composite_value(value), &handle);
		heap_deform_tuple(&handle, desc, values, nulls);
	}

	/* Each new value may read the field's old value (a nested assignment). */
	const Datum saved_case_value = econtext->case_value;
	const bool	saved_case_is_null = econtext->case_is_null;
	// fieldnums and new_values are parallel lists: the first number names the column of the first
	// value, and so on.
	ListElement *f = list_head(fstore->fieldnums);
	ListElement *v;

	foreach(v, fstate->new_values)
	{
		const int	fieldnum = lfirst_int(f);

		Assert(fieldnum > 0 && fieldnum <= natts);
		// Read from the working arrays, so if a field is listed twice, the second value sees the
		// result of the first and not the field's original value.
		econtext->case_value = values[fieldnum - 1];
		econtext->case_is_null = nulls[fieldnum - 1];
		values[fieldnum - 1] = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(v)), econtext,
											&nulls[fieldnum - 1], nullptr);
		f = lnext(f);
	}
	// Put back once after the loop, as each round sets its own case value.
	econtext->case_value = saved_case_value;
	econtext->case_is_null = saved_case_is_null;

	HeapTuple	tuple = heap_form_tuple(desc, values, nulls);

	pfree(values);
	pfree(nulls);
	*is_null = false;
	return tuple_datum(tuple);
}

// Turns a row of one type into a row of another whose columns are matched by name. The column map
// is built for the first non-null row and used for the rest.
Datum
ExecEvalConvertRowtype(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	ConvertRowtypeExprState *cstate = reinterpret_cast<ConvertRowtypeExprState *>(state);
	const ConvertRowtypeExpr *convert = reinterpret_cast<ConvertRowtypeExpr *>(cstate->expr);
	Datum		value = ExecEvalExpr(cstate->arg, econtext, is_null, progress);

	if (*is_null || set_ended(progress))
		return value;

	/* Looked up again after a rescan released them. */
	TupleDesc	in_desc = cached_row_desc(exprType(reinterpret_cast<Node *>(convert->arg)), -1, &cstate->in_desc,
										  econtext);
	TupleDesc	out_desc = cached_row_desc(convert->resulttype, -1, &cstate->out_desc, econtext);

	// map_ready is kept apart from the map because a null map is a valid answer, meaning that no
	// conversion is needed; testing the map alone would repeat the search for every row.
	if (!cstate->map_ready)
	{
		// The map is used for all later rows, so it is built in memory that lasts for the query.
		MemoryContext old = SwitchToMemoryContext(econtext->per_query_memory);

		cstate->map = convert_tuples_by_name(in_desc, out_desc, "could not convert row type");
		cstate->map_ready = true;
		SwitchToMemoryContext(old);
	}
	if (cstate->map == nullptr)
		return value;

	HeapTupleData handle;

	composite_handle(composite_value(value), &handle);
	return tuple_datum(do_convert_tuple(&handle, cstate->map));
}

Datum
ExecEvalNullTest(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	NullTestState *nstate = reinterpret_cast<NullTestState *>(state);
	const NullTest *ntest = reinterpret_cast<NullTest *>(nstate->expr);
	// The argument's null flag is kept apart from *is_null, because the test's own answer is true
	// or false, also for a null argument.
	bool		arg_is_null;
	Datum		value = ExecEvalExpr(nstate->arg, econtext, &arg_is_null, progress);

	if (set_ended(progress))
		return 0;

	if (ntest->nulltesttype != IS_NULL && ntest->nulltesttype != IS_NOT_NULL)
		elog(ERROR, "unrecognized nulltesttype: %d", static_cast<int>(ntest->nulltesttype));
	*is_null = false;

	// A composite argument that is null as a whole has no columns to look at and is handled like a
	// scalar at the end.
	if (ntest->argisrow && !arg_is_null)
	{
		/* A row is null when all its columns are, not null when none is. */
		HeapTupleHeader tuple = composite_value(value);
		TupleDesc	desc = cached_row_desc(composite_type(tuple), composite_typmod(tuple), &nstate->arg_desc,
										   econtext);
		HeapTupleData handle;

		composite_handle(tuple, &handle);
		for (int att = 1; att <= desc->natts; att++)
		{
			if (desc->attrs[att - 1]->attisdropped)
				continue;
			// The first column that contradicts the test decides. For the row (1, NULL), column 1
			// makes IS NULL false and column 2 makes IS NOT NULL false, so neither test is the
			// opposite of the other for rows.
			if (heap_attisnull(&handle, att) == (ntest->nulltesttype == IS_NOT_NULL))
				return BoolGetDatum(false);
		}
		// A row without any live column contradicts neither test and gives true for both.
		return BoolGetDatum(true);
	}

	return BoolGetDatum(ntest->nulltesttype == IS_NULL ? arg_is_null : !arg_is_null);
}

/* ---------- composite arguments of functions ---------- */

Datum
GetAttributeByNum(HeapTupleHeader tuple, int16 attrno, bool *isNull)
{
	// Zero names no column and is refused. Negative numbers go on to heap_getattr, along with a
	// handle that has no valid tuple id or table.
	if (attrno == 0)
		elog(ERROR, "invalid attribute number %d", attrno);
	if (isNull == nullptr)
		elog(ERROR, "a NULL isNull pointer was passed");
	// A function called with a null row gets a null attribute and need not test the row first.
	if (tuple == nullptr)
	{
		*isNull = true;
		return 0;
	}

	// There is no expression state to cache the descriptor in, so it is looked up on each call and
	// must be given back before returning.
	TupleDesc	desc = lookup_rowtype_tupdesc(composite_type(tuple), composite_typmod(tuple));
	HeapTupleData handle;

	composite_handle(tuple, &handle);

	Datum		result = heap_getattr(&handle, attrno, desc, isNull);

	release_row_desc(desc);
	return result;
}

Datum
GetAttributeByName(HeapTupleHeader tuple, const char *attname, bool *isNull)
{
	if (attname == nullptr)
		elog(ERROR, "invalid attribute name");
	if (isNull == nullptr)
		elog(ERROR, "a NULL isNull pointer was passed");
	if (tuple == nullptr)
	{
		*isNull = true;
		return 0;
	}

	TupleDesc	desc = lookup_rowtype_tupdesc(composite_type(tuple), composite_typmod(tuple));
	int			attrno = 0;

	for (int i = 0; i < desc->natts; i++)
	{
		// The search stops at the first match and takes the column's own number from the
		// descriptor.
		if (namestrcmp(reinterpret_cast<Name>(desc->attrs[i]->attname), attname) == 0)
		{
			attrno = desc->attrs[i]->attnum;
			break;
		}
	}
	// Real columns are numbered from 1, so 0 can stand for not found. The reference is released
	// before the error, because elog does not return.
	if (attrno == 0)
	{
		release_row_desc(desc);
		elog(ERROR, "attribute \"%s\" does not exist", attname);
	}

	HeapTupleData handle;

	composite_handle(tuple, &handle);

	Datum		result = heap_getattr(&handle, attrno, desc, isNull);

	release_row_desc(desc);
	return result;
}

/* ---------- the SQL/XML expression ---------- */

namespace
{

/* One evaluated argument, with its type for the value mapping. */
XmlElementArg
eval_xml_argument(ExpressionState *arg, ExprContext *econtext)
{
	XmlElementArg result;

	result.value = ExecEvalExpr(arg, econtext, &result.isnull, nullptr);
	// The type comes from the expression, not from the value, so it is known for a null argument
	// as well.
	result.type = exprType(reinterpret_cast<Node *>(arg->expr));
	return result;
}

/* The arguments of a list, evaluated in order. */
XmlElementArg *
eval_xml_arguments(List *args, ExprContext *econtext, int *count)
{
	const int	n = list_length(args);
	XmlElementArg *result = palloc_array<XmlElementArg>(n > 0 ? n : 1);
	int			i = 0;
	ListElement *l;

	foreach(l, args)
		result[i++] = eval_xml_argument(static_cast<ExpressionState *>(lfirst(l)), econtext);
	*count = n;
	return result;
}

/* The names of the named arguments, in order. */
const char **
argument_names(List *names)
{
	// One entry more than needed keeps the allocation from being empty when there are no names.
	// The strings are not copied and belong to the expression.
	const char **result = palloc_array<const char *>(list_length(names) + 1);
	int			i = 0;
	ListElement *l;

	foreach(l, names)
		result[i++] = strVal(lfirst(l));
	return result;
}

/* Argument i of the state, evaluated; false when it is null. */
bool
nth_argument(XmlExprState *xstate, int i, ExprContext *econtext, Datum *value)
{
	// *value is written even for a null argument, so the returned flag has to be tested before the
	// value is relied on.
	bool		isnull;

	*value = ExecEvalExpr(static_cast<ExpressionState *>(list_nth(xstate->args, i)), econtext, &isnull,
						  nullptr);
	return !isnull;
}

xmltype *
as_xml(Datum value)
{
	return reinterpret_cast<xmltype *>(VQ_DETOAST_DATUM(value));
}

text *
as_text(Datum value)
{
	return reinterpret_cast<text *>(VQ_DETOAST_DATUM(value));
}

}								/* namespace */

// Chooses the XML operation and evaluates its arguments by position. *is_null starts as true, so a
// branch that lacks a needed argument can simply return; the others clear it once they have a
// result.
Datum
ExecEvalXml(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	XmlExprState *xstate = reinterpret_cast<XmlExprState *>(state);
	const XmlExpr *xexpr = reinterpret_cast<XmlExpr *>(xstate->expr);
	Datum		value;

	if (progress != nullptr)
		*progress = SET_SINGLE;
	*is_null = true;

	switch (xexpr->op)
	{
		case IS_XMLCONCAT:
			{
				int			nargs;
				XmlElementArg *args = eval_xml_arguments(xstate->args, econtext, &nargs);
				xmltype   **values = palloc_array<xmltype *>(nargs > 0 ? nargs : 1);
				int			nvalues = 0;

				// Null arguments are left out and the rest closed up, keeping their order. The
				// result is null only if no argument is left.
				for (int i = 0; i < nargs; i++)
					if (!args[i].isnull)
						values[nvalues++] = as_xml(args[i].value);
				if (nvalues == 0)
					return 0;
				*is_null = false;
				return PointerGetDatum(xmlconcat(nvalues, values));
			}

		case IS_XMLELEMENT:
			{
				int			nattrs;
				int			nargs;
				// Attributes are evaluated before the contents. Null arguments are not dropped
				// here but handed over with their flags, and the element itself is not null even
				// if all of them are.
				XmlElementArg *attrs = eval_xml_arguments(xstate->named_args, econtext, &nattrs);
				XmlElementArg *args = eval_xml_arguments(xstate->args, econtext, &nargs);

				*is_null = false;
				return PointerGetDatum(xmlelement(xexpr->name, nattrs, argument_names(xexpr->arg_names), attrs,
												  nargs, args));
			}

		case IS_XMLFOREST:
			{
				int			nargs;
				XmlElementArg *args = eval_xml_arguments(xstate->named_args, econtext, &nargs);
				const char **names = argument_names(xexpr->arg_names);
				StringInfoData buf;

				initStringInfo(&buf);
				for (int i = 0; i < nargs; i++)
				{
					// A null argument produces no element at all: with names a, b, c and values 1,
					// null, 3 the result holds elements a and c. If every argument is null, the
					// flag is never cleared and the result is null.
					if (args[i].isnull)
						continue;
					appendStringInfo(&buf, "<%s>%s</%s>", names[i],
									 map_sql_value_to_xml_value(args[i].value, args[i].type, true), names[i]);
					*is_null = false;
				}
				if (*is_null)
					return 0;
				return PointerGetDatum(stringinfo_to_xmltype(&buf));
			}

		case IS_XMLPARSE:
			{
				Datum		preserve;

				// A null text ends the evaluation, so the second argument is then not evaluated.
				if (!nth_argument(xstate, 0, econtext, &value) || !nth_argument(xstate, 1, econtext, &preserve))
					return 0;
				*is_null = false;
				return PointerGetDatum(xmlparse(as_text(value), static_cast<XmlOption>(xexpr->xmloption),
												DatumGetBool(preserve)));
			}

		case IS_XMLPI:
			{
				// Two cases must stay apart: no content argument given leaves arg null with
				// arg_is_null false, while a null content argument sets arg_is_null. The called
				// routine gets both, and sets the result's null flag itself.
				text	   *arg = nullptr;
				bool		arg_is_null = false;

				if (xstate->args != NIL)
				{
					arg_is_null = !nth_argument(xstate, 0, econtext, &value);
					if (!arg_is_null)
						arg = as_text(value);
				}
				xmltype    *result = xmlpi(xexpr->name, arg, arg_is_null, is_null);

				return PointerGetDatum(result);
			}

		case IS_XMLROOT:
			{
				Datum		version;
				Datum		standalone;

				if (!nth_argument(xstate, 0, econtext, &value))
					return 0;

				// A null version does not make the result null; it is handed on as a null pointer.
				// Only a null XML value does that, above.
				text	   *version_text = nth_argument(xstate, 1, econtext, &version) ? as_text(version) : nullptr;

				(void) nth_argument(xstate, 2, econtext, &standalone);
				*is_null = false;
				return PointerGetDatum(xmlroot(as_xml(value), version_text, DatumGetInt32(standalone)));
			}

		case IS_XMLSERIALIZE:
			if (!nth_argument(xstate, 0, econtext, &value))
				return 0;
			*is_null = false;
			return PointerGetDatum(xmltotext_with_xmloption(as_xml(value),
															static_cast<XmlOption>(xexpr->xmloption)));

		case IS_DOCUMENT:
			if (!nth_argument(xstate, 0, econtext, &value))
				return 0;
			*is_null = false;
			return BoolGetDatum(xml_is_document(as_xml(value)));
	}

	// The switch has no default, so an operation without a case arrives here.
	elog(ERROR, "unrecognized XML operation");
	__builtin_unreachable();
}
