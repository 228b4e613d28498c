/*
 * arrayutils.cpp
 *	  Index arithmetic over the dimensions of arrays, the item-count limit,
 *	  and the conversion of type-modifier arrays to integers.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"

// Turns array shapes into element counts, offsets and strides, and reads modifier arrays as
// integers. The last subscript varies fastest: mda_get_prod builds strides in that order, which
// ArrayGetOffset0 and mda_get_offset_values can take, while mda_next_tuple steps through a slice
// by its spans. Only ArrayGetNItems tests for overflow.
static void
array_too_large(int limit)
{
	ereport(ERROR,
			(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
			 errmsg("array size exceeds the maximum allowed (%d)", limit)));
}

int
ArrayGetNItems(int ndim, const int *dims)
{
	if (ndim <= 0)
		return 0;

	int32		ret = 1;

	for (int i = 0; i < ndim; i++)
	{
		if (dims[i] < 0)
			array_too_large(kMaxArraySize);

		// Multiplying in 64 bits lets the narrowing test catch a wrap: 65536 * 65536 would narrow
		// to 0.
		int64		prod = static_cast<int64>(ret) * dims[i];

		if (prod != static_cast<int32>(prod))
			array_too_large(kMaxArraySize);
		ret = static_cast<int32>(prod);
	}
	if (ret > kMaxArraySize)
		array_too_large(kMaxArraySize);
	return ret;
}

int
ArrayGetOffset(int n, const int *dim, const int *lb, const int *indx)
{
	int			offset = 0;
	int			scale = 1;

	// With dim {2,3}, lb {1,1} and indx {2,3}, this adds 2*1, then 1*3, giving 5.
	for (int i = n - 1; i >= 0; i--)
	{
		offset += (indx[i] - lb[i]) * scale;
		scale *= dim[i];
	}
	return offset;
}

int
ArrayGetOffset0(int n, const int *tup, const int *scale)
{
	int			lin = 0;

	for (int i = 0; i < n; i++)
		lin += tup[i] * scale[i];
	return lin;
}

void
mda_get_range(int n, int *span, const int *st, const int *endp)
{
	for (int i = 0; i < n; i++)
		span[i] = endp[i] - st[i] + 1;
}

// Needs n >= 1; range {2,3,4} gives {12,4,1}.
void
mda_get_prod(int n, const int *range, int *prod)
{
	prod[n - 1] = 1;
	for (int i = n - 2; i >= 0; i--)
		prod[i] = prod[i + 1] * range[i + 1];
}

// dist[j] is the extra skip when subscript j advances and later ones wrap: prod {4,1} with span
// {2,2} gives dist[0] = 2.
void
mda_get_offset_values(int n, int *dist, const int *prod, const int *span)
{
	dist[n - 1] = 0;
	for (int j = n - 2; j >= 0; j--)
	{
		dist[j] = prod[j] - 1;
		for (int i = j + 1; i < n; i++)
			dist[j] -= (span[i] - 1) * prod[i];
	}
}

// Returns the leftmost subscript changed, or -1 once all wrap to 0. Spans must be nonzero.
int
mda_next_tuple(int n, int *curr, const int *span)
{
	if (n <= 0)
		return -1;

	curr[n - 1] = (curr[n - 1] + 1) % span[n - 1];

	int			i;

	for (i = n - 1; i && curr[i] == 0; i--)
		curr[i - 1] = (curr[i - 1] + 1) % span[i - 1];
	if (i)
		return i;
	if (curr[0])
		return 0;
	return -1;
}

int32 *
ArrayGetIntegerTypmods(ArrayHeader *arr, int *n)
{
	if (arr->element_oid != type_oid::cstring)
		ereport(ERROR,
				(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
				 errmsg("typmod array must be type cstring[]")));
	if (arr->dim_count != 1)
		ereport(ERROR,
				(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
				 errmsg("typmod array must be one-dimensional")));
	if (array_contains_nulls(arr))
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("typmod array must not contain nulls")));

	Datum	   *elem_values;

	// No null flags are requested, so nulls must be refused beforehand.
	deconstruct_array(arr, type_oid::cstring, -2, false, 'c', &elem_values, nullptr, n);

	int32	   *result = palloc_array<int32>(*n);

	for (int i = 0; i < *n; i++)
		result[i] = vq_atoi(DatumGetCString(elem_values[i]), sizeof(int32), '\0');
	pfree(elem_values);
	return result;
}
