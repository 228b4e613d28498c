/*
 * arrayfuncs.cpp
 *	  Building array values from element values, taking them apart, and
 *	  walking their elements or slices.
 *
 * Walks move a pointer element by element and a bitmap mask that doubles
 * up to 0x80 before moving to the next byte; by-reference elements handed
 * out point into the array, never copies.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

/* ---------- element storage ---------- */

Size
array_element_size(Datum value, int typlen)
{
	if (typlen > 0)
		return static_cast<Size>(typlen);
	if (typlen == -1)
		return VARSIZE_ANY(DatumGetPointer(value));
	return strlen(DatumGetCString(value)) + 1;
}

/* The element stored at p, by value or as a pointer into the array. */
static Datum
fetch_element(const char *p, int typlen, bool typbyval)
{
	if (!typbyval)
		return PointerGetDatum(p);
	switch (typlen)
	{
		case 1:
			return static_cast<Datum>(*reinterpret_cast<const uint8 *>(p));
		case 2:
		{
			uint16		v;

			memcpy(&v, p, sizeof(v));
			return static_cast<Datum>(v);
		}
		case 4:
		{
			uint32		v;

			memcpy(&v, p, sizeof(v));
			return static_cast<Datum>(v);
		}
		case 8:
		{
			uint64		v;

			memcpy(&v, p, sizeof(v));
			return static_cast<Datum>(v);
		}
		default:
			elog(ERROR, "unsupported byval length: %d", typlen);
	}
	return 0;
}

/* A pointer past the element at p, alignment included. */
static char *
next_element(char *p, int typlen, char typalign)
{
	Size		size = array_element_size(PointerGetDatum(p), typlen);

	return reinterpret_cast<char *>(att_align_nominal(reinterpret_cast<uintptr_t>(p) + size,
													  typalign));
}

int
ArrayCastAndSet(Datum src, int typlen, bool typbyval, char typalign, char *dest)
{
	int			inc;

	if (typlen > 0)
	{
		if (typbyval)
		{
			/* The low-order bytes of the word, little-endian like the platform. */
			if (typlen != 1 && typlen != 2 && typlen != 4 && typlen != 8)
				elog(ERROR, "unsupported byval length: %d", typlen);
			memcpy(dest, &src, typlen);
		}
		else
			memmove(dest, DatumGetPointer(src), typlen);
		inc = typlen;
	}
	else
	{
		inc = static_cast<int>(array_element_size(src, typlen));
		memmove(dest, DatumGetPointer(src), inc);
	}
	return static_cast<int>(att_align_nominal(static_cast<uintptr_t>(inc), typalign));
}

void
CopyArrayEls(ArrayHeader *array, Datum *values, bool *nulls, int nitems, int typlen,
			 bool typbyval, char typalign, bool freedata)
{
	char	   *p = ARR_DATA_PTR(array);
	bits8	   *bitmap = ARR_NULLBITMAP(array);
	int			bitval = 0;
	int			bitmask = 1;

	if (typbyval)
		freedata = false;
	for (int i = 0; i < nitems; i++)
	{
		if (nulls && nulls[i])
		{
			if (!bitmap)
				elog(ERROR, "null array element where not supported");
			/* the bit stays 0 */
		}
		else
		{
			bitval |= bitmask;
			p += ArrayCastAndSet(values[i], typlen, typbyval, typalign, p);
			if (freedata)
				pfree(DatumGetPointer(values[i]));
		}
		if (bitmap)
		{
			bitmask <<= 1;
			if (bitmask == 0x100)
			{
				*bitmap++ = static_cast<bits8>(bitval);
				bitval = 0;
				bitmask = 1;
			}
		}
	}
	if (bitmap && bitmask != 1)
		*bitmap = static_cast<bits8>(bitval);
}

char *
array_skip_elements(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen,
					bool typbyval, char typalign)
{
	(void) typbyval;
	if (nitems <= 0)
		return ptr;
	if (nullbitmap == nullptr && typlen > 0)
		return ptr + nitems * static_cast<int>(att_align_nominal(typlen, typalign));

	const bits8 *bitmap = nullbitmap ? nullbitmap + offset / 8 : nullptr;
	int			bitmask = 1 << (offset % 8);

	for (int i = 0; i < nitems; i++)
	{
		if (bitmap == nullptr || (*bitmap & bitmask) != 0)
			ptr = next_element(ptr, typlen, typalign);
		if (bitmap)
		{
			bitmask <<= 1;
			if (bitmask == 0x100)
			{
				bitmap++;
				bitmask = 1;
			}
		}
	}
	return ptr;
}

int
array_span_bytes(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen,
				 bool typbyval, char typalign)
{
	return static_cast<int>(array_skip_elements(ptr, offset, nullbitmap, nitems, typlen,
												 typbyval, typalign) - ptr);
}

/* ---------- constructors ---------- */

ArrayHeader *
construct_empty_array(Oid elmtype)
{
	ArrayHeader *result = static_cast<ArrayHeader *>(palloc0(sizeof(ArrayHeader)));

	SET_VARSIZE(result, sizeof(ArrayHeader));
	result->dim_count = 0;
	result->data_start = 0;
	result->element_oid = elmtype;
	return result;
}

ArrayHeader *
construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval,
				char elmalign)
{
	int			dims[1] = {nelems};
	int			lbs[1] = {1};

	return construct_md_array(elems, nullptr, 1, dims, lbs, elmtype, elmlen, elmbyval,
							  elmalign);
}

ArrayHeader *
construct_md_array(Datum *elems, bool *nulls, int ndims, int *dims, int *lbs, Oid elmtype,
				   int elmlen, bool elmbyval, char elmalign)
{
	if (ndims < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid number of dimensions: %d", ndims)));
	if (ndims > kMaxDim)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)",
						ndims, kMaxDim)));
	if (ndims == 0)
		return construct_empty_array(elmtype);

	const int	nelems = ArrayGetNItems(ndims, dims);
	int32		nbytes = 0;
	bool		hasnulls = false;

	/* Exact size first; variable-length entries are replaced by their plain form. */
	for (int i = 0; i < nelems; i++)
	{
		if (nulls && nulls[i])
		{
			hasnulls = true;
			continue;
		}
		if (elmlen == -1)
			elems[i] = PointerGetDatum(VQ_DETOAST_DATUM(elems[i]));

		int64		total = static_cast<int64>(nbytes) +
			static_cast<int64>(array_element_size(elems[i], elmlen));

		total = static_cast<int64>(att_align_nominal(static_cast<uintptr_t>(total), elmalign));
		if (total > kMaxArrayDataBytes)
			ereport(ERROR,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("array size exceeds the maximum allowed (%d)",
							kMaxArrayDataBytes)));
		nbytes = static_cast<int32>(total);
	}

	int32		dataoffset = hasnulls ? ARR_OVERHEAD_WITHNULLS(ndims, nelems) : 0;
	int32		nbytes_total = nbytes + (hasnulls ? dataoffset : ARR_OVERHEAD_NONULLS(ndims));
	ArrayHeader *result = static_cast<ArrayHeader *>(palloc0(nbytes_total));

	SET_VARSIZE(result, nbytes_total);
	result->dim_count = ndims;
	result->data_start = dataoffset;
	result->element_oid = elmtype;
	memcpy(ARR_DIMS(result), dims, ndims * sizeof(int));
	memcpy(ARR_LBOUND(result), lbs, ndims * sizeof(int));
	CopyArrayEls(result, elems, nulls, nelems, elmlen, elmbyval, elmalign, false);
	return result;
}

/* ---------- deconstruction and inspection ---------- */

void
deconstruct_array(ArrayHeader *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
				  Datum **elemsp, bool **nullsp, int *nelemsp)
{
	Assert(array->element_oid == elmtype);
	(void) elmtype;

	const int	nelems = ArrayGetNItems(array->dim_count, ARR_DIMS(array));
	Datum	   *elems = palloc_array<Datum>(nelems);
	bool	   *nulls = nullsp ? palloc0_array<bool>(nelems) : nullptr;
	char	   *p = ARR_DATA_PTR(array);
	const bits8 *bitmap = ARR_NULLBITMAP(array);
	int			bitmask = 1;

	*elemsp = elems;
	if (nullsp)
		*nullsp = nulls;
	*nelemsp = nelems;

	for (int i = 0; i < nelems; i++)
	{
		if (bitmap && (*bitmap & bitmask) == 0)
		{
			elems[i] = 0;
			if (nulls)
				nulls[i] = true;
			else
				ereport(ERROR,
						(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						 errmsg("null array element not allowed in this context")));
		}
		else
		{
			elems[i] = fetch_element(p, elmlen, elmbyval);
			p = next_element(p, elmlen, elmalign);
		}
		if (bitmap)
		{
			bitmask <<= 1;
			if (bitmask == 0x100)
			{
				bitmap++;
				bitmask = 1;
			}
		}
	}
}

bool
array_contains_nulls(ArrayHeader *array)
{
	const bits8 *bitmap = ARR_NULLBITMAP(array);

	if (bitmap == nullptr)
		return false;

	int			nelems = ArrayGetNItems(array->dim_count, ARR_DIMS(array));

	for (; nelems >= 8; nelems -= 8, bitmap++)
		if (*bitmap != 0xFF)
			return true;

	int			bitmask = 1;

	for (; nelems > 0; nelems--, bitmask <<= 1)
		if ((*bitmap & bitmask) == 0)
			return true;
	return false;
}

void
array_bitmap_copy(bits8 *destbitmap, int destoffset, const bits8 *srcbitmap, int srcoffset,
				  int nitems)
{
	if (nitems <= 0)
		return;

	destbitmap += destoffset / 8;
	int			destbitmask = 1 << (destoffset % 8);
	int			destbitval = *destbitmap;
	const bits8 *src = srcbitmap ? srcbitmap + srcoffset / 8 : nullptr;
	int			srcbitmask = 1 << (srcoffset % 8);

	while (nitems-- > 0)
	{
		if (src == nullptr || (*src & srcbitmask) != 0)
			destbitval |= destbitmask;
		else
			destbitval &= ~destbitmask;
		destbitmask <<= 1;
		if (destbitmask == 0x100)
		{
			*destbitmap++ = static_cast<bits8>(destbitval);
			destbitmask = 1;
			destbitval = nitems > 0 ? *destbitmap : 0;
		}
		if (src)
		{
			srcbitmask <<= 1;
			if (srcbitmask == 0x100)
			{
				src++;
				srcbitmask = 1;
			}
		}
	}
	if (destbitmask != 1)
		*destbitmap = static_cast<bits8>(destbitval);
}

/* ---------- iteration ---------- */

struct ArrayElementIterator
{
	ArrayHeader *arr;
	const bits8 *nullbitmap;
	int			nitems;
	int16		typlen;
	bool		typbyval;
	char		typalign;
	int			slice_ndim;
	int			slice_len;
	int		   *slice_dims;
	int		   *slice_lbound;
	Datum	   *slice_values;
	bool	   *slice_nulls;
	char	   *data_ptr;
	int			current_item;
};

ArrayElementIterator *
array_create_iterator(ArrayHeader *arr, int slice_ndim)
{
	if (slice_ndim < 0 || slice_ndim > arr->dim_count)
		elog(ERROR, "invalid arguments to array_create_iterator");

	ArrayElementIterator *iterator = palloc0_object<ArrayElementIterator>();

	iterator->arr = arr;
	iterator->nullbitmap = ARR_NULLBITMAP(arr);
	iterator->nitems = ArrayGetNItems(arr->dim_count, ARR_DIMS(arr));
	get_typlenbyvalalign(arr->element_oid, &iterator->typlen, &iterator->typbyval,
						 &iterator->typalign);
	iterator->slice_ndim = slice_ndim;
	if (slice_ndim > 0)
	{
		iterator->slice_dims = ARR_DIMS(arr) + arr->dim_count - slice_ndim;
		iterator->slice_lbound = ARR_LBOUND(arr) + arr->dim_count - slice_ndim;
		iterator->slice_len = ArrayGetNItems(slice_ndim, iterator->slice_dims);
		iterator->slice_values = palloc_array<Datum>(iterator->slice_len);
		iterator->slice_nulls = palloc_array<bool>(iterator->slice_len);
	}
	iterator->data_ptr = ARR_DATA_PTR(arr);
	iterator->current_item = 0;
	return iterator;
}

/* The next element in storage order: false for a null. */
static bool
iterate_one(ArrayElementIterator *it, Datum *value)
{
	const int	item = it->current_item++;

	if (it->nullbitmap && (it->nullbitmap[item / 8] & (1 << (item % 8))) == 0)
	{
		*value = 0;
		return false;
	}
	*value = fetch_element(it->data_ptr, it->typlen, it->typbyval);
	it->data_ptr = next_element(it->data_ptr, it->typlen, it->typalign);
	return true;
}

bool
array_iterate(ArrayElementIterator *iterator, Datum *value, bool *isnull)
{
	if (iterator->current_item >= iterator->nitems)
		return false;

	if (iterator->slice_ndim == 0)
	{
		*isnull = !iterate_one(iterator, value);
		return true;
	}

	for (int i = 0; i < iterator->slice_len; i++)
		iterator->slice_nulls[i] = !iterate_one(iterator, &iterator->slice_values[i]);
	*isnull = false;
	*value = PointerGetDatum(construct_md_array(
		iterator->slice_values, iterator->slice_nulls, iterator->slice_ndim,
		iterator->slice_dims, iterator->slice_lbound, iterator->arr->element_oid,
		iterator->typlen, iterator->typbyval, iterator->typalign));
	return true;
}

void
array_free_iterator(ArrayElementIterator *iterator)
{
	if (iterator->slice_ndim > 0)
	{
		pfree(iterator->slice_values);
		pfree(iterator->slice_nulls);
	}
	pfree(iterator);
}
