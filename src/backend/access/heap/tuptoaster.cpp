/*
 * tuptoaster.cpp
 *	  Expansion of variable-length values.
 *
 * Values with a short header are widened and compressed values expanded
 * here; values stored out of line need the out-of-line storage of heap
 * tables, which is not built yet, and are refused.
 */
#include "vortaq.h"

#include <cstring>

#include "access/tuptoaster.h"
#include "utils/vq_lzcompress.h"
#include "vq_datum.h"

static void
refuse_stored_form(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("out-of-line values are not supported yet")));
}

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
