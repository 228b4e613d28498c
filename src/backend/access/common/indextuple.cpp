/*
 * indextuple.cpp
 *	  Forming, reading, deforming and copying index tuples.
 *
 * Key columns follow the heap tuple rules with two differences made on
 * forming: an out-of-line value is brought in line first (an index never
 * points into a TOAST table), and a large plain value in a column stored
 * 'x' or 'm' is offered to compression.  The data starts at 8, or at 16
 * when the tuple has a null bitmap; the total size is rounded up to 8 and
 * must fit in the 13 bits of the info word.
 */
#include "vortaq.h"

#include <cstring>

#include "access/itup.h"
#include "access/tuptoaster.h"

/* Values with a 4-byte header above this size are offered to compression. */
constexpr Size kIndexCompressionThreshold = 510;

IndexTuple
index_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
	int			numberOfAttributes = tupleDescriptor->natts;

	if (numberOfAttributes > INDEX_MAX_KEYS)
		ereport(ERROR,
				(errcode(ERRCODE_TOO_MANY_COLUMNS),
				 errmsg("number of index columns (%d) exceeds limit (%d)", numberOfAttributes, INDEX_MAX_KEYS)));

	Datum		untoasted_values[INDEX_MAX_KEYS];
	bool		untoasted_free[INDEX_MAX_KEYS];
	bool		hasnull = false;

	for (int i = 0; i < numberOfAttributes; i++)
	{
		const AttributeRecord *att = tupleDescriptor->attrs[i];

		untoasted_values[i] = values[i];
		untoasted_free[i] = false;
		if (isnull[i])
		{
			hasnull = true;
			continue;
		}
		if (att->attlen != -1)
			continue;

		struct varlena *v = reinterpret_cast<struct varlena *>(DatumGetPointer(values[i]));

		if (VARATT_IS_EXTERNAL(v))
		{
			untoasted_values[i] = PointerGetDatum(heap_tuple_fetch_attr(v));
			untoasted_free[i] = untoasted_values[i] != values[i];
		}

		const void *cur = DatumGetPointer(untoasted_values[i]);

		if (VARATT_IS_4B_U(cur) && VARSIZE(cur) > kIndexCompressionThreshold &&
			(att->attstorage == 'x' || att->attstorage == 'm'))
		{
			Datum		cvalue = toast_compress_datum(untoasted_values[i]);

			if (cvalue != 0)
			{
				if (untoasted_free[i])
					pfree(DatumGetPointer(untoasted_values[i]));
				untoasted_values[i] = cvalue;
				untoasted_free[i] = true;
			}
		}
	}

	Size		hoff = hasnull ? IndexInfoFindDataOffset_nulls : IndexInfoFindDataOffset_nonulls;
	Size		data_size = heap_compute_data_size(tupleDescriptor, untoasted_values, isnull);
	Size		size = MAXALIGN(hoff + data_size);
	char	   *tp = static_cast<char *>(palloc0(size));
	IndexTuple	tuple = reinterpret_cast<IndexTuple>(tp);
	uint16		tupmask = 0;

	heap_fill_tuple(tupleDescriptor, untoasted_values, isnull, tp + hoff, data_size, &tupmask,
					hasnull ? reinterpret_cast<bits8 *>(tp) + sizeof(IndexTupleData) : nullptr);

	for (int i = 0; i < numberOfAttributes; i++)
		if (untoasted_free[i])
			pfree(DatumGetPointer(untoasted_values[i]));

	if ((size & INDEX_SIZE_MASK) != size)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("index row requires %lu bytes, maximum size is %lu",
						static_cast<unsigned long>(size), static_cast<unsigned long>(INDEX_SIZE_MASK))));

	uint16		infomask = static_cast<uint16>(size);

	if (tupmask & HEAP_HASVARWIDTH)
		infomask |= INDEX_VAR_MASK;
	if (hasnull)
		infomask |= INDEX_NULL_MASK;
	tuple->t_info = infomask;
	return tuple;
}

Datum
nocache_index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc)
{
	const char *tp = reinterpret_cast<const char *>(tup) + IndexInfoFindDataOffset(tup->t_info);

	return nocache_getattr_common(tp, IndexTupleHasNulls(tup) ? IndexTupleNullBitmap(tup) : nullptr,
								  IndexTupleHasVarwidths(tup), attnum - 1, tupleDesc);
}

void
index_deform_tuple(IndexTuple tup, TupleDesc tupleDescriptor, Datum *values, bool *isnull)
{
	for (int i = 0; i < tupleDescriptor->natts; i++)
		values[i] = index_getattr(tup, i + 1, tupleDescriptor, &isnull[i]);
}

IndexTuple
CopyIndexTuple(IndexTuple source)
{
	Size		size = IndexTupleSize(source);
	IndexTuple	result = static_cast<IndexTuple>(palloc(size));

	memcpy(result, source, size);
	return result;
}
