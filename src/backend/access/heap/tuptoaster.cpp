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
