/*
 * tuptoaster.cpp
 *	  Expansion of variable-length values, compression of large ones in
 *	  line, and composite values with every column made plain.
 *
 * Values with a short header are widened and compressed values expanded
 * here; values stored out of line need the out-of-line storage of heap
 * tables, which is not built yet, and are refused.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam.h"
#include "access/tuptoaster.h"
#include "utils/memutils.h"
#include "utils/vq_lzcompress.h"
#include "vq_datum.h"

static void
refuse_stored_form(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("out-of-line values are not supported yet")));
}

/* stand-in [toast-out-of-line] until TOAST tables */
struct varlena *
heap_tuple_untoast_attr(struct varlena *attr)
{
	if (VARATT_IS_EXTERNAL(attr))
		refuse_stored_form();
	if (VARATT_IS_COMPRESSED(attr))
	{
		const LzCompressedHeader *lz = reinterpret_cast<const LzCompressedHeader *>(attr);

		if (lz->rawsize < 0)
			elog(ERROR, "compressed data is corrupt");

		struct varlena *result = static_cast<struct varlena *>(palloc(lz->rawsize + kVarHdrSz));

		SET_VARSIZE(result, lz->rawsize + kVarHdrSz);
		vqlz_decompress(lz, VARDATA(result));
		return result;
	}

	Size		len;
	const char *data;

	if (VARATT_IS_SHORT(attr))
	{
		len = VARSIZE_1B(attr) - 1;
		data = reinterpret_cast<const char *>(attr) + 1;
	}
	else
	{
		len = VARSIZE(attr) - kVarHdrSz;
		data = VARDATA(attr);
	}

	struct varlena *result = static_cast<struct varlena *>(palloc(len + kVarHdrSz));

	SET_VARSIZE(result, len + kVarHdrSz);
	memcpy(VARDATA(result), data, len);
	return result;
}

struct varlena *
heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset, int32 slicelength)
{
	struct varlena *whole = heap_tuple_untoast_attr(attr);
	int32		size = static_cast<int32>(VARSIZE(whole) - kVarHdrSz);

	if (sliceoffset < 0)
		sliceoffset = 0;
	if (sliceoffset > size)
		sliceoffset = size;
	if (slicelength < 0 || slicelength > size - sliceoffset)
		slicelength = size - sliceoffset;

	struct varlena *result = static_cast<struct varlena *>(palloc(slicelength + kVarHdrSz));

	SET_VARSIZE(result, slicelength + kVarHdrSz);
	memcpy(VARDATA(result), VARDATA(whole) + sliceoffset, slicelength);
	pfree(whole);
	return result;
}

/*
 * An out-of-line pointer: the 0x01 byte, its size byte, then the raw size
 * (header included) and the stored size of the value, unaligned.
 */
static int32
external_field(const void *p, int offset)
{
	int32		v;

	memcpy(&v, static_cast<const char *>(p) + 2 + offset, sizeof(v));
	return v;
}

Size
toast_raw_datum_size(Datum value)
{
	const void *attr = DatumGetPointer(value);

	if (VARATT_IS_EXTERNAL(attr))
		return static_cast<Size>(external_field(attr, 0));
	if (VARATT_IS_COMPRESSED(attr))
	{
		int32		rawsize;

		memcpy(&rawsize, static_cast<const char *>(attr) + kVarHdrSz, sizeof(rawsize));
		return static_cast<Size>(rawsize) + kVarHdrSz;
	}
	if (VARATT_IS_SHORT(attr))
		return VARSIZE_1B(attr) - 1 + kVarHdrSz;
	return VARSIZE(attr);
}

Size
toast_datum_size(Datum value)
{
	const void *attr = DatumGetPointer(value);

	if (VARATT_IS_EXTERNAL(attr))
		return static_cast<Size>(external_field(attr, 4));
	if (VARATT_IS_SHORT(attr))
		return VARSIZE_1B(attr);
	return VARSIZE(attr);
}

struct varlena *
heap_tuple_fetch_attr(struct varlena *attr)
{
	if (VARATT_IS_EXTERNAL(attr))
		refuse_stored_form();
	return attr;
}

/* Values with fewer data bytes are never compressed. */
constexpr int32 kCompressionFloor = 32;

Datum
toast_compress_datum(Datum value)
{
	const struct varlena *attr = reinterpret_cast<const struct varlena *>(DatumGetPointer(value));

	Assert(!VARATT_IS_EXTERNAL(attr) && !VARATT_IS_COMPRESSED(attr));

	int32		valsize = static_cast<int32>(VARSIZE_ANY_EXHDR(attr));

	if (valsize < kCompressionFloor)
		return 0;

	LzCompressedHeader *tmp = static_cast<LzCompressedHeader *>(palloc(valsize + 12));

	/*
	 * Keep the result only when it saves more than the longer header and a
	 * possible alignment of the column would lose again.
	 */
	if (vqlz_compress(VARDATA_ANY(attr), valsize, tmp, VQLZ_strategy_default) &&
		vqlz_total_length(tmp) < static_cast<Size>(valsize - 2))
		return PointerGetDatum(tmp);
	pfree(tmp);
	return 0;
}

/* Values at most this long are never compressed or moved: an out-of-line pointer, 8-aligned. */
constexpr int32 kSmallestCandidate = 24;
/* Passes 1 to 3 reduce the data part of a row to this less its header. */
constexpr Size kToastTupleTarget = TOAST_TUPLE_THRESHOLD;

/* What toast_insert_or_update does with one column. */
enum ToastAction : char
{
	ToastActionDefault = ' ',	/* may be compressed or moved */
	ToastActionDone = 'p',		/* left alone from now on */
	ToastActionIncompressible = 'x',	/* may be moved, not compressed */
};

/* The per-column work of toast_insert_or_update. */
struct ToastColumns
{
	TupleDesc	desc;
	int			natts;
	Datum		values[MaxHeapAttributeNumber];
	bool		isnull[MaxHeapAttributeNumber];
	char		action[MaxHeapAttributeNumber];
	int32		size[MaxHeapAttributeNumber];
	bool		freeable[MaxHeapAttributeNumber];	/* values[i] is a copy of our own */
	bool		delete_old[MaxHeapAttributeNumber]; /* the old version's value goes after the update */
};

static bool
value_is_external(Datum value)
{
	return VARATT_IS_EXTERNAL(DatumGetPointer(value));
}

/*
 * The largest column (more than the smallest candidate size, the first of
 * equal sizes) whose storage is one of the given and which the filter
 * accepts; -1 when none.
 */
template <typename Filter>
static int
largest_candidate(const ToastColumns &cols, const char *storages, Filter accept)
{
	int			best = -1;
	int32		best_size = kSmallestCandidate;

	for (int i = 0; i < cols.natts; i++)
	{
		if (cols.isnull[i] || cols.action[i] == ToastActionDone || value_is_external(cols.values[i]))
			continue;
		if (strchr(storages, cols.desc->attrs[i]->attstorage) == nullptr || !accept(i))
			continue;
		if (cols.size[i] > best_size)
		{
			best = i;
			best_size = cols.size[i];
		}
	}
	return best;
}

/* Replaces column i by its compressed form; false (nothing changed) when that does not pay. */
static bool
compress_column(ToastColumns &cols, int i)
{
	Datum		compressed = toast_compress_datum(cols.values[i]);

	if (compressed == 0)
		return false;
	if (cols.freeable[i])
		pfree(DatumGetPointer(cols.values[i]));
	cols.values[i] = compressed;
	cols.freeable[i] = true;
	cols.size[i] = static_cast<int32>(VARSIZE(DatumGetPointer(compressed)));
	return true;
}

/* stand-in [toast-out-of-line] until TOAST tables */
static void
toast_save_column(ToastColumns &cols, int i)
{
	(void) cols;
	(void) i;
	refuse_stored_form();
}

/* stand-in [toast-out-of-line] until TOAST tables */
static void
toast_delete_value(Datum value)
{
	if (value_is_external(value))
		refuse_stored_form();
}

HeapTuple
toast_insert_or_update(Relation rel, HeapTuple newtup, HeapTuple oldtup, int options)
{
	(void) options;				/* passed to the chunk inserts once values can be moved out */

	ToastColumns *cols = palloc0_object<ToastColumns>();
	TupleDesc	desc = RelationGetDescr(rel);
	bool		has_toast_table = RelationGetForm(rel) != nullptr && RelationGetForm(rel)->reltoastrelid != InvalidOid;
	bool		has_nulls = false;
	bool		need_change = false;
	bool		has_oid = newtup->t_data->t_infomask & HEAP_HASOID;
	Datum	   *old_values = nullptr;
	bool	   *old_isnull = nullptr;

	cols->desc = desc;
	cols->natts = desc->natts;
	if (cols->natts > MaxHeapAttributeNumber)
		elog(ERROR, "number of columns (%d) exceeds limit (%d)", cols->natts, MaxHeapAttributeNumber);

	heap_deform_tuple(newtup, desc, cols->values, cols->isnull);
	if (oldtup != nullptr)
	{
		old_values = palloc_array<Datum>(cols->natts);
		old_isnull = palloc_array<bool>(cols->natts);
		heap_deform_tuple(oldtup, desc, old_values, old_isnull);
	}

	for (int i = 0; i < cols->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		cols->action[i] = ToastActionDefault;

		/* An out-of-line value the update keeps needs nothing; one it replaces goes afterwards. */
		if (oldtup != nullptr && !old_isnull[i] && att->attlen == -1 && value_is_external(old_values[i]))
		{
			if (cols->isnull[i] || !value_is_external(cols->values[i]) ||
				memcmp(DatumGetPointer(old_values[i]), DatumGetPointer(cols->values[i]),
					   VARSIZE_ANY(DatumGetPointer(old_values[i]))) != 0)
				cols->delete_old[i] = true;
			else
			{
				cols->action[i] = ToastActionDone;
				continue;
			}
		}

		if (cols->isnull[i])
		{
			cols->action[i] = ToastActionDone;
			has_nulls = true;
			continue;
		}
		if (att->attlen != -1)
		{
			cols->action[i] = ToastActionDone;
			continue;
		}
		if (att->attstorage == 'p')
			cols->action[i] = ToastActionDone;

		struct varlena *v = reinterpret_cast<struct varlena *>(DatumGetPointer(cols->values[i]));

		if (VARATT_IS_EXTERNAL(v))
		{
			/* A value stored out of line for another row: brought in line, the row rebuilt. */
			cols->values[i] = PointerGetDatum(att->attstorage == 'p' ? heap_tuple_untoast_attr(v)
											  : heap_tuple_fetch_attr(v));
			cols->freeable[i] = true;
			need_change = true;
		}
		cols->size[i] = static_cast<int32>(VARSIZE_ANY(DatumGetPointer(cols->values[i])));
	}

	Size		hoff = heap_header_length(SizeofHeapTupleHeader, cols->natts, has_nulls, has_oid);
	Size		maxDataLen = kToastTupleTarget - hoff;
	auto		data_size = [&] { return heap_compute_data_size(desc, cols->values, cols->isnull); };
	auto		untouched = [&](int i) {
		return cols->action[i] == ToastActionDefault && !VARATT_IS_COMPRESSED(DatumGetPointer(cols->values[i]));
	};

	/* Pass 1: compress extended columns, largest first; move out one that alone is too long. */
	while (data_size() > maxDataLen)
	{
		int			i = largest_candidate(*cols, "xe", untouched);

		if (i < 0)
			break;
		if (desc->attrs[i]->attstorage == 'x' && compress_column(*cols, i))
			need_change = true;
		else
			cols->action[i] = ToastActionIncompressible;
		if (static_cast<Size>(cols->size[i]) > maxDataLen && has_toast_table)
		{
			toast_save_column(*cols, i);
			cols->action[i] = ToastActionDone;
		}
	}

	/* Moves columns of the storages out, largest first, while the row is longer than limit. */
	auto		move_out = [&](const char *storages, Size limit) {
		while (has_toast_table && data_size() > limit)
		{
			int			i = largest_candidate(*cols, storages, [](int) { return true; });

			if (i < 0)
				break;
			toast_save_column(*cols, i);
			cols->action[i] = ToastActionDone;
		}
	};

	/* Pass 2: move extended and external columns out, compressed ones included. */
	move_out("xe", maxDataLen);

	/* Pass 3: compress main columns. */
	while (data_size() > maxDataLen)
	{
		int			i = largest_candidate(*cols, "m", untouched);

		if (i < 0)
			break;
		if (compress_column(*cols, i))
			need_change = true;
		else
			cols->action[i] = ToastActionIncompressible;
	}

	/* Pass 4: move main columns out, against the limit of a whole page. */
	move_out("m", MaxHeapTupleSize - hoff);

	HeapTuple	result = newtup;

	if (need_change)
	{
		/* The old row may have fewer columns than the descriptor: the header is recomputed. */
		Size		new_hoff = heap_header_length(SizeofHeapTupleHeader, cols->natts, has_nulls, has_oid);
		Size		new_data_len = data_size();
		Size		new_len = new_hoff + new_data_len;
		HeapTupleHeader olddata = newtup->t_data;

		result = static_cast<HeapTuple>(palloc0(HEAPTUPLESIZE + new_len));
		result->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(result) + HEAPTUPLESIZE);
		result->t_len = static_cast<uint32>(new_len);
		result->t_self = newtup->t_self;
		result->t_tableOid = newtup->t_tableOid;

		HeapTupleHeader td = result->t_data;

		memcpy(td, olddata, SizeofHeapTupleHeader);
		HeapTupleHeaderSetNatts(td, cols->natts);
		td->t_hoff = static_cast<uint8>(new_hoff);
		if (has_oid)
			HeapTupleHeaderSetOid(td, HeapTupleHeaderGetOid(olddata));
		heap_fill_tuple(desc, cols->values, cols->isnull, reinterpret_cast<char *>(td) + new_hoff, new_data_len,
						&td->t_infomask, has_nulls ? td->t_bits : nullptr);
	}

	for (int i = 0; i < cols->natts; i++)
		if (cols->freeable[i])
			pfree(DatumGetPointer(cols->values[i]));
	for (int i = 0; i < cols->natts; i++)
		if (cols->delete_old[i])
			toast_delete_value(old_values[i]);

	if (oldtup != nullptr)
	{
		pfree(old_values);
		pfree(old_isnull);
	}
	pfree(cols);
	return result;
}

Datum
toast_flatten_tuple_to_datum(HeapTupleHeader tup, uint32 tup_len, TupleDesc tupleDesc)
{
	int			numAttrs = tupleDesc->natts;
	Datum	   *values = palloc_array<Datum>(Max(numAttrs, 1));
	bool	   *isnull = palloc_array<bool>(Max(numAttrs, 1));
	bool	   *copied = palloc0_array<bool>(Max(numAttrs, 1));
	HeapTupleData tmptup;

	tmptup.t_len = tup_len;
	ItemPointerSetInvalid(&tmptup.t_self);
	tmptup.t_tableOid = InvalidOid;
	tmptup.t_data = tup;
	heap_deform_tuple(&tmptup, tupleDesc, values, isnull);

	for (int i = 0; i < numAttrs; i++)
	{
		if (isnull[i] || tupleDesc->attrs[i]->attlen != -1)
			continue;

		struct varlena *v = reinterpret_cast<struct varlena *>(DatumGetPointer(values[i]));

		if (VARATT_IS_EXTERNAL(v) || VARATT_IS_COMPRESSED(v))
		{
			values[i] = PointerGetDatum(heap_tuple_untoast_attr(v));
			copied[i] = true;
		}
	}

	/* The new tuple, in one piece, carrying the row type's identity. */
	HeapTuple	flat = heap_form_tuple(tupleDesc, values, isnull);
	HeapTupleHeader result = static_cast<HeapTupleHeader>(palloc(flat->t_len));

	memcpy(result, flat->t_data, flat->t_len);
	if (tupleDesc->tdhasoid)
		HeapTupleHeaderSetOid(result, HeapTupleHeaderGetOid(tup));
	HeapTupleHeaderSetDatumLength(result, flat->t_len);
	result->t_choice.t_datum.datum_typmod = tupleDesc->tdtypmod;
	result->t_choice.t_datum.datum_typeid = tupleDesc->tdtypeid;

	heap_freetuple(flat);
	for (int i = 0; i < numAttrs; i++)
		if (copied[i])
			pfree(DatumGetPointer(values[i]));
	pfree(values);
	pfree(isnull);
	pfree(copied);
	return PointerGetDatum(result);
}
