/*
 * tupleslot.h
 *	  Tuple table slots, the executor's row holders: the record, storing
 *	  and clearing rows, copies, and the lazy extraction of columns.
 *
 * A slot belongs to a tuple table (a list the executor state frees at the
 * end of the query) or stands alone (made and dropped by its user).
 */
#ifndef VQ_EXECUTOR_TUPLESLOT_H
#define VQ_EXECUTOR_TUPLESLOT_H

#include "access/htup.h"
#include "access/tupmacs.h"
#include "access/tupdesc.h"
#include "nodes/nodes.h"
#include "nodes/vq_list.h"
#include "storage/bufmgr.h"

struct ExecutorState;

/*
 * The executor's row holder.  It is empty, holds a physical tuple (tuple set
 * and not min_header; in a buffer it pins, or in memory it owns when
 * should_free), a minimal tuple (tuple is min_header, which reads the
 * minimal tuple as a heap tuple), or a virtual row made only of values and
 * nulls.  valid_count leading columns are already extracted into the
 * arrays; offset and slow are where the incremental deformer stopped.
 */
/*
 * A slot keeps the arrays of a row of this many columns itself, so that
 * setting a descriptor of few columns (a statement's one-column result)
 * allocates nothing; the slot's chunk has room for them anyway.
 */
constexpr int VQ_SLOT_INLINE_COLUMNS = 2;

struct TupleTableSlot
{
	NodeTag		type;
	bool		is_empty;
	bool		should_free;	/* the slot owns tuple */
	bool		should_free_min;	/* the slot owns min_tuple */
	bool		slow;			/* deformer state: past a null or variable-width column */
	HeapTuple	tuple;
	TupleDesc	descriptor;
	MemoryContext memory;		/* where the slot, its arrays and its copies live */
	Buffer		buffer;			/* the slot's own pin on the tuple's page, 0 when none */
	int32		valid_count;
	Datum	   *values;
	bool	   *nulls;
	MinimalTuple min_tuple;
	HeapTupleData min_header;
	long		offset;			/* deformer state: data offset of column valid_count */
	TupleTableSlot *next_in_table;	/* the next older slot of the tuple table holding it */
	/* values and nulls of a row of up to VQ_SLOT_INLINE_COLUMNS columns (in the slot's own chunk) */
	Datum		inline_values[VQ_SLOT_INLINE_COLUMNS];
	bool		inline_nulls[VQ_SLOT_INLINE_COLUMNS];
};

/* Tuple table slots (execTuples.cpp). */
extern TupleTableSlot *MakeTupleTableSlot(void);
extern TupleTableSlot *ExecAllocTableSlot(TupleTableSlot **tuple_table);
extern TupleTableSlot *ExecInitExtraTupleSlot(ExecutorState *estate);
extern TupleTableSlot *ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupdesc);
extern TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc);
extern TupleTableSlot *TupleDescGetSlot(TupleDesc tupdesc);
extern void ExecDropSingleTupleTableSlot(TupleTableSlot *slot);
extern void ExecResetTupleTable(TupleTableSlot *tuple_table, bool free);
extern void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc);

/* The fields of a slot that holds a stored row, nothing of it deformed yet. */
static inline void
vq_slot_hold_tuple(TupleTableSlot *slot, HeapTuple tuple, bool shouldFree)
{
	slot->is_empty = false;
	slot->should_free = shouldFree;
	slot->tuple = tuple;
	slot->min_tuple = nullptr;
	slot->valid_count = 0;
}

/* ExecStoreTuple when the slot has something to free or another buffer's pin to move. */
extern TupleTableSlot *ExecStoreTupleGeneral(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer,
											 bool shouldFree);

/*
 * Stores a physical tuple, pinning its buffer for the slot (0: in memory,
 * freed with the slot's next row when shouldFree).  A scan stores row after
 * row of one page in the same slot: nothing to free, and the slot's pin
 * already on the page's buffer.  That case only sets the slot's fields,
 * here in the scan's loop; the rest is out of line.
 */
static inline TupleTableSlot *
ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer, bool shouldFree)
{
	if (slot->should_free || slot->should_free_min || slot->buffer != buffer)
		return ExecStoreTupleGeneral(tuple, slot, buffer, shouldFree);
	vq_slot_hold_tuple(slot, tuple, shouldFree);
	return slot;
}

extern TupleTableSlot *ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool shouldFree);
extern TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot);
extern TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot);
extern TupleTableSlot *ExecClearTuple(TupleTableSlot *slot);
extern HeapTuple ExecCopySlotTuple(TupleTableSlot *slot);
extern MinimalTuple ExecCopySlotMinimalTuple(TupleTableSlot *slot);
extern HeapTuple ExecFetchSlotTuple(TupleTableSlot *slot);
extern MinimalTuple ExecFetchSlotMinimalTuple(TupleTableSlot *slot);
extern Datum ExecFetchSlotTupleDatum(TupleTableSlot *slot);
extern HeapTuple ExecMaterializeSlot(TupleTableSlot *slot);
extern TupleTableSlot *ExecCopySlot(TupleTableSlot *destination, TupleTableSlot *source);

/*
 * Column access: extracts columns of the stored tuple into the slot's
 * arrays lazily, only as far as the highest column asked for, resuming
 * where the previous extraction stopped (heaptuple.cpp).
 */
extern Datum slot_getattr_general(TupleTableSlot *slot, int attnum, bool *isnull);

/*
 * Column attnum of the slot's row (a system column when attnum <= 0), *isnull
 * set.  The reads most rows make are answered here without a call: a
 * column already extracted; a fixed-width column at an offset the
 * descriptor has cached, in a stored row without nulls; and the oid of a
 * stored row, straight from its header.  Everything else, and the errors
 * (an empty slot; a system column of a virtual or minimal row, which has
 * no header), is the general path.
 *
 * A cached offset holds for every row of the descriptor that has no null
 * up to the column (only fixed-width columns precede it), and the row has
 * none at all; the column is read in place, without deforming the columns
 * before it, and the arrays are left as they are, so a later read of
 * another column deforms as it would have.  Always inlined: it runs for
 * every column read of every row, and a call costs more than its fast
 * paths.
 */
[[gnu::always_inline]] static inline Datum
slot_getattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
	if (attnum > 0 && attnum <= slot->valid_count)
	{
		*isnull = slot->nulls[attnum - 1];
		return slot->values[attnum - 1];
	}
	if (attnum > 0 && slot->tuple != nullptr && attnum <= slot->descriptor->natts)
	{
		const AttributeRecord *attr = slot->descriptor->attrs[attnum - 1];
		const HeapTupleHeaderData *tup = slot->tuple->t_data;

		if (attr->attcacheoff >= 0 && attr->attlen > 0 && !(tup->t_infomask & HEAP_HASNULL) &&
			attnum <= HeapTupleHeaderGetNatts(tup) && !attr->attisdropped)
		{
			*isnull = false;
			return fetch_att(reinterpret_cast<const char *>(tup) + tup->t_hoff + attr->attcacheoff, attr->attbyval,
							 attr->attlen);
		}
	}
	if (attnum == ObjectIdAttributeNumber && slot->tuple != nullptr && slot->tuple != &slot->min_header)
	{
		*isnull = false;
		return ObjectIdGetDatum(HeapTupleGetOid(slot->tuple));
	}
	return slot_getattr_general(slot, attnum, isnull);
}
extern void slot_getallattrs(TupleTableSlot *slot);
extern void slot_getsomeattrs(TupleTableSlot *slot, int attnum);
extern bool slot_attisnull(TupleTableSlot *slot, int attnum);
extern void slot_deform_incremental(TupleTableSlot *slot, int natts);

#endif							/* VQ_EXECUTOR_TUPLESLOT_H */
