/*
 * arrayfuncs.cpp
 *	  Building array values from element values, taking them apart, and
 *	  walking their elements or slices; the text and binary I/O of every
 *	  array type; element and slice access and assignment, element mapping;
 *	  the accumulator that collects values into a new array.
 *
 * Walks move a pointer element by element and a bitmap mask that doubles
 * up to 0x80 before moving to the next byte; by-reference elements handed
 * out point into the array, never copies.
 */
#include "vortaq.h"

#include <ctype.h>

#include <initializer_list>

#include "fmgr.h"
#include "funcapi.h"
#include "libwq/message_format.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

/* ---------- element storage ---------- */

Size
array_element_size(Datum value, int typlen)
{
	// Measures from offset 0, so the result is the element's own length without padding. Callers
	// add the alignment themselves.
	return att_addlength_datum(0, typlen, value);
}

/* Whether item k is null: a clear bit in the bitmap, if there is one. */
static bool
item_is_null(const bits8 *bitmap, int k)
{
	// Bits count from the lowest one up: item 10 is found in byte 1 under mask 1 << 2 = 4. Without
	// a bitmap every item counts as present.
	return bitmap != nullptr && (bitmap[k / 8] & (1 << (k % 8))) == 0;
}

/* A pointer past the element at p, alignment included. */
static char *
next_element(char *p, int typlen, char typalign)
{
	Size		size = array_element_size(PointerGetDatum(p), typlen);

	// The address is rounded up, not the offset inside the array, so the data area must itself
	// start suitably aligned. A 5-byte element at address 1000 with 4-byte alignment gives 1005,
	// rounded to 1008.
	return reinterpret_cast<char *>(att_align_nominal(reinterpret_cast<uintptr_t>(p) + size,
													  typalign));
}

// Writes one value at dest and returns its footprint, padding included, so that the caller can add
// it to its write position. Only the tail is padded, so dest must already be aligned. Padding
// bytes are not written here: they keep whatever the memory held, which is zero in an array from
// array_make_shell.
int
ArrayCastAndSet(Datum src, int typlen, bool typbyval, char typalign, char *dest)
{
	int			inc;

	if (typlen > 0)
	{
		// A by-value Datum holds the value itself; otherwise it is a pointer to typlen bytes.
		if (typbyval)
			store_att_byval(dest, src, typlen);
		else
			memmove(dest, DatumGetPointer(src), typlen);
		inc = typlen;
	}
	else
	{
		// The length is read from the value itself, which must be in its final plain form by now;
		// sum_footprints sees to that for variable-length types.
		inc = static_cast<int>(array_element_size(src, typlen));
		memmove(dest, DatumGetPointer(src), inc);
	}
	// The footprint of a 5-byte value with 4-byte alignment is 8.
	return static_cast<int>(att_align_nominal(static_cast<uintptr_t>(inc), typalign));
}

// Fills the data area and null bitmap of an array whose header is complete, as both positions are
// worked out from the header. No size is checked: the space must have been computed with the same
// rounding, as sum_footprints does. With freedata the values are released as they are copied.
void
CopyArrayEls(ArrayHeader *array, Datum *values, bool *nulls, int nitems, int typlen,
			 bool typbyval, char typalign, bool freedata)
{
	char	   *p = ARR_DATA_PTR(array);
	bits8	   *bitmap = ARR_NULLBITMAP(array);
	int			bitval = 0;
	int			bitmask = 1;

	// By-value entries are not pointers, so passing them to pfree would treat plain numbers as
	// addresses.
	if (typbyval)
		freedata = false;
	for (int i = 0; i < nitems; i++)
	{
		if (nulls && nulls[i])
		{
			// A null leaves no trace in the data area, so without a bitmap it would silently
			// vanish and shift the later items.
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
			// Bits are gathered in bitval and stored a byte at a time. When the mask reaches
			// 0x100, eight items have been seen.
			bitmask <<= 1;
			if (bitmask == 0x100)
			{
				*bitmap++ = static_cast<bits8>(bitval);
				bitval = 0;
				bitmask = 1;
			}
		}
	}
	// Stores a last byte that is only partly filled. A mask of 1 means that the previous byte was
	// just flushed or there were no items, and a store would then land past the bitmap.
	if (bitmap && bitmask != 1)
		*bitmap = static_cast<bits8>(bitval);
}

// Returns the address nitems further on. The caller's ptr must already stand at item number
// offset; offset itself only selects the starting bit in the bitmap and does not move ptr. Null
// items are counted but take up no bytes.
char *
array_skip_elements(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen,
					bool typbyval, char typalign)
{
	(void) typbyval;
	if (nitems <= 0)
		return ptr;
	// With equal footprints and no nulls the distance is a product: 10 items of length 4 and
	// alignment 4 are 40 bytes. Nulls or variable lengths force the walk below.
	if (nullbitmap == nullptr && typlen > 0)
		return ptr + nitems * static_cast<int>(att_align_nominal(typlen, typalign));

	// Item 10 starts in bitmap byte 1 with mask 4.
	const bits8 *bitmap = nullbitmap ? nullbitmap + offset / 8 : nullptr;
	int			bitmask = 1 << (offset % 8);

	for (int i = 0; i < nitems; i++)
	{
		// Only a present item has bytes to step over.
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

// The bytes taken by nitems items from ptr on, padding included. It has the same precondition as
// array_skip_elements: ptr and offset must describe the same item.
int
array_span_bytes(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen,
				 bool typbyval, char typalign)
{
	return static_cast<int>(array_skip_elements(ptr, offset, nullbitmap, nitems, typlen,
												 typbyval, typalign) - ptr);
}

/* ---------- constructors ---------- */

static void
data_too_large(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
			 errmsg("array size exceeds the maximum allowed (%d)", kMaxArrayDataBytes)));
}

/*
 * Sums the footprints of the non-null values as construct_md_array does,
 * replacing variable-length values by their plain form; reports whether
 * any is null.
 */
static int32
sum_footprints(Datum *values, const bool *nulls, int nitems, int typlen, char typalign,
			   bool *hasnulls)
{
	// The sum is kept in 64 bits and tested after each item, so it is caught at the limit before
	// it can wrap, and the final cast to int32 loses nothing.
	int64		total = 0;

	*hasnulls = false;
	for (int i = 0; i < nitems; i++)
	{
		if (nulls && nulls[i])
		{
			*hasnulls = true;
			continue;
		}
		// The replacement is stored back into values because CopyArrayEls later copies from the
		// same list; measuring one form and copying another would overrun or underfill the data
		// area.
		if (typlen == -1)
			values[i] = PointerGetDatum(VQ_DETOAST_DATUM(values[i]));
		total += static_cast<int64>(array_element_size(values[i], typlen));
		// Rounds after each item just as the copy does: lengths 5 and 6 with 4-byte alignment give
		// 8, then 14 rounded to 16.
		total = static_cast<int64>(att_align_nominal(static_cast<uintptr_t>(total), typalign));
		if (total > kMaxArrayDataBytes)
			data_too_large();
	}
	return static_cast<int32>(total);
}

// Allocates an array with its header, dimensions and lower bounds set, leaving bitmap and data to
// the caller. A dataoffset of 0 says that there is no bitmap; otherwise it is where the data
// begin. The memory is zeroed, so a new bitmap marks each item null until its bit is set, and
// callers that leave gaps depend on this.
ArrayHeader *
array_make_shell(int ndim, const int *dims, const int *lbs, Size nbytes, Oid element_type,
				 int32 dataoffset)
{
	ArrayHeader *result = static_cast<ArrayHeader *>(palloc0(nbytes));

	// nbytes is the whole array: header, dimension lists, bitmap if there is one, and data.
	SET_VARSIZE(result, nbytes);
	result->dim_count = ndim;
	result->data_start = dataoffset;
	result->element_oid = element_type;
	memcpy(ARR_DIMS(result), dims, ndim * sizeof(int));
	memcpy(ARR_LBOUND(result), lbs, ndim * sizeof(int));
	return result;
}

/* An array of the shape from values whose footprints were summed. */
static ArrayHeader *
build_array(Datum *values, bool *nulls, int nitems, int ndim, const int *dims, const int *lbs,
			Oid element_type, int typlen, bool typbyval, char typalign, bool hasnulls,
			int32 nbytes, bool freedata)
{
	// The overhead with nulls doubles as the data offset, while an array without nulls stores 0
	// and relies on the plain overhead for its size.
	int32		dataoffset = hasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, nitems) : 0;
	int32		total = nbytes + (hasnulls ? dataoffset : ARR_OVERHEAD_NONULLS(ndim));
	ArrayHeader *result = array_make_shell(ndim, dims, lbs, total, element_type, dataoffset);

	CopyArrayEls(result, values, nulls, nitems, typlen, typbyval, typalign, freedata);
	return result;
}


// Raises an error unless minimum <= ndims <= kMaxDim. The two sides carry different error codes:
// too few is an invalid parameter, too many a program limit.
void
array_check_dimension_count(int ndims, int minimum)
{
	if (ndims < minimum)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid number of dimensions: %d", ndims)));
	if (ndims > kMaxDim)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)",
						ndims, kMaxDim)));
}

// An empty array is a bare header with no dimensions, so no dimension or bound entries follow it.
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

// One dimension with lower bound 1 and no nulls. As in construct_md_array, entries of elems may be
// overwritten by their plain form.
ArrayHeader *
construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval,
				char elmalign)
{
	int			dims[1] = {nelems};
	int			lbs[1] = {1};

	return construct_md_array(elems, nullptr, 1, dims, lbs, elmtype, elmlen, elmbyval,
							  elmalign);
}

// Works in two passes over elems: the first sums the exact size and notes nulls, the second
// copies. The caller's list is changed when a variable-length entry has to be expanded, but its
// values are not freed. A null nulls pointer means that no item is null.
ArrayHeader *
construct_md_array(Datum *elems, bool *nulls, int ndims, int *dims, int *lbs, Oid elmtype,
				   int elmlen, bool elmbyval, char elmalign)
{
	array_check_dimension_count(ndims, 0);
	// Without dimensions there is no shape to store, and elems is not looked at.
	if (ndims == 0)
		return construct_empty_array(elmtype);

	const int	nelems = ArrayGetNItems(ndims, dims);
	bool		hasnulls;

	/* Exact size first; variable-length entries are replaced by their plain form. */
	int32		nbytes = sum_footprints(elems, nulls, nelems, elmlen, elmalign, &hasnulls);

	return build_array(elems, nulls, nelems, ndims, dims, lbs, elmtype, elmlen, elmbyval,
					   elmalign, hasnulls, nbytes, false);
}

/* ---------- deconstruction and inspection ---------- */

void
deconstruct_array(ArrayHeader *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
				  Datum **elemsp, bool **nullsp, int *nelemsp)
{
	Assert(array->element_oid == elmtype);
	(void) elmtype;

	// The bitmap, not the data, decides how many values are stored, so the item count has to come
	// from the dimensions.
	const int	nelems = ArrayGetNItems(array->dim_count, ARR_DIMS(array));
	Datum	   *elems = palloc_array<Datum>(nelems);
	// Zeroed, so that the loop only has to mark the nulls.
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
		// A null item leaves p where it is, because it occupies no bytes.
		if (bitmap && (*bitmap & bitmask) == 0)
		{
			elems[i] = 0;
			// A caller that passes no nullsp declares that it cannot handle nulls; the first one
			// found is then an error.
			if (nulls)
				nulls[i] = true;
			else
				ereport(ERROR,
						(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						 errmsg("null array element not allowed in this context")));
		}
		else
		{
			// A by-reference entry is a pointer into the array, so the array must outlive the use
			// of elems.
			elems[i] = fetch_att(p, elmbyval, elmlen);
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

// A bitmap alone proves nothing: array_get_slice, for instance, keeps one whenever its source had
// one, even if the chosen items are all present. So the bits themselves are examined.
bool
array_contains_nulls(ArrayHeader *array)
{
	const bits8 *bitmap = ARR_NULLBITMAP(array);

	if (bitmap == nullptr)
		return false;

	int			nelems = ArrayGetNItems(array->dim_count, ARR_DIMS(array));

	// Eight items at a time: a byte with all of them present is 0xFF.
	for (; nelems >= 8; nelems -= 8, bitmap++)
		if (*bitmap != 0xFF)
			return true;

	// The unused high bits of the last byte say nothing about items, so only the remaining ones
	// are tested. With 10 items the loop above handles 8, and bits 0 and 1 of the second byte are
	// left.
	int			bitmask = 1;

	for (; nelems > 0; nelems--, bitmask <<= 1)
		if ((*bitmap & bitmask) == 0)
			return true;
	return false;
}

// Copies nitems null bits between arbitrary bit positions, leaving the neighbouring bits of the
// destination as they were. A null srcbitmap stands for an array without nulls and sets the copied
// bits to present.
void
array_bitmap_copy(bits8 *destbitmap, int destoffset, const bits8 *srcbitmap, int srcoffset,
				  int nitems)
{
	if (nitems <= 0)
		return;

	destbitmap += destoffset / 8;
	int			destbitmask = 1 << (destoffset % 8);
	// Starts from the byte already there, so bits before destoffset survive the store. For
	// destoffset 10, bits 0 and 1 of byte 1 are kept.
	int			destbitval = *destbitmap;
	const bits8 *src = srcbitmap ? srcbitmap + srcoffset / 8 : nullptr;
	int			srcbitmask = 1 << (srcoffset % 8);

	while (nitems-- > 0)
	{
		// Clearing is needed as well as setting, since the destination bit may hold an earlier
		// value.
		if (src == nullptr || (*src & srcbitmask) != 0)
			destbitval |= destbitmask;
		else
			destbitval &= ~destbitmask;
		destbitmask <<= 1;
		if (destbitmask == 0x100)
		{
			*destbitmap++ = static_cast<bits8>(destbitval);
			destbitmask = 1;
			// The next byte is loaded only when more items follow; after the last item it may lie
			// beyond the bitmap.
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
	// A mask of 1 means that the last byte was stored inside the loop and nothing is pending.
	if (destbitmask != 1)
		*destbitmap = static_cast<bits8>(destbitval);
}

/* ---------- iteration ---------- */

struct ArrayElementIterator
{
	// The array walked; the iterator borrows it and does not free it, so it must stay allocated
	// during the walk.
	ArrayHeader *arr;
	// Null when the array has no bitmap.
	const bits8 *nullbitmap;
	int			nitems;
	int16		typlen;
	bool		typbyval;
	char		typalign;
	// 0 hands out single elements; a larger number hands out sub-arrays made of that many
	// innermost dimensions.
	int			slice_ndim;
	int			slice_len;
	// This and slice_lbound point into the array's own header and so are not freed with the
	// iterator.
	int		   *slice_dims;
	int		   *slice_lbound;
	// Work space for one slice, shared by slice_nulls and refilled for each slice.
	Datum	   *slice_values;
	bool	   *slice_nulls;
	// The address of the next non-null item; nulls advance current_item but not this pointer.
	char	   *data_ptr;
	int			current_item;
};

// Starts a walk in storage order. A slice_ndim outside 0..dim_count is refused, because a larger
// value would point before the start of the dimension lists.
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
		// The innermost dimensions are the last ones in the list. For a 2x3x4 array and slice_ndim
		// 1 this points at the 4: slice_len is 4 and the walk yields 6 slices.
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
	// The number advances even for a null, keeping it in step with the bitmap while the data
	// pointer waits.
	const int	item = it->current_item++;

	if (item_is_null(it->nullbitmap, item))
	{
		*value = 0;
		return false;
	}
	*value = fetch_att(it->data_ptr, it->typbyval, it->typlen);
	it->data_ptr = next_element(it->data_ptr, it->typlen, it->typalign);
	return true;
}

// Returns false at the end, leaving value and isnull untouched. In element mode a by-reference
// value points into the array; in slice mode each call builds a new array, which belongs to the
// caller.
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

	// One bounds check per slice is enough: the item count is the product of all dimensions and
	// slice_len the product of the last ones, so the items divide evenly into slices.
	for (int i = 0; i < iterator->slice_len; i++)
		iterator->slice_nulls[i] = !iterate_one(iterator, &iterator->slice_values[i]);
	*isnull = false;
	*value = PointerGetDatum(construct_md_array(
		iterator->slice_values, iterator->slice_nulls, iterator->slice_ndim,
		iterator->slice_dims, iterator->slice_lbound, iterator->arr->element_oid,
		iterator->typlen, iterator->typbyval, iterator->typalign));
	return true;
}

// Frees the iterator and its work space, leaving both the array and the slices handed out alone.
// The work space exists only in slice mode.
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

/* ---------- per-call caches and shared checks ---------- */

/*
 * The element description of a routine's per-call cache, refilled when a
 * call brings another element type.  With io set, the element's I/O
 * function of that direction is looked up too (0 when it has none).  A
 * call without a lookup record gets a cache in the current context.
 */
static ArrayIoCache *
array_io_cache(FunctionCallFrame *fcinfo, Oid element_type, const IOFuncSelector *io)
{
	FunctionLookupInfo *flinfo = fcinfo->flinfo;
	ArrayIoCache *cache = flinfo ? static_cast<ArrayIoCache *>(flinfo->fn_extra) : nullptr;
	// The cache must survive from one call to the next, so it is allocated in the lookup record's
	// own context and not in the short-lived current one.
	MemoryContext mcxt = flinfo ? flinfo->fn_mcxt : CurrentMemoryContext;

	if (cache == nullptr)
	{
		cache = static_cast<ArrayIoCache *>(MemoryContextAllocZero(mcxt, sizeof(ArrayIoCache)));
		// A complemented type number cannot equal element_type, so the new cache fails the test
		// below and is filled.
		cache->element_type = ~element_type;
		if (flinfo)
			flinfo->fn_extra = cache;
	}
	if (cache->element_type != element_type)
	{
		if (io)
		{
			// The description and the I/O function are fetched together, so one comparison of
			// element types covers both. The direction is not part of the key: the calls that
			// share a lookup record must ask for the same one.
			get_type_io_data(element_type, *io, &cache->typlen, &cache->typbyval,
							 &cache->typalign, &cache->typdelim, &cache->typioparam,
							 &cache->typiofunc);
			// Resolves the function into a call record kept in the same context as the cache, so
			// later calls for this type go straight to it.
			if (cache->typiofunc != InvalidOid)
				fmgr_info_cxt(cache->typiofunc, &cache->proc, mcxt);
		}
		else
			get_typlenbyvalalign(element_type, &cache->typlen, &cache->typbyval,
								 &cache->typalign);
		cache->element_type = element_type;
	}
	return cache;
}

// The cache without an I/O function, for routines that only need the element's length, alignment
// and passing mode. It occupies fn_extra, which therefore cannot serve another kind of cache in
// the same routine.
ArrayIoCache *
array_element_cache(FunctionCallFrame *fcinfo, Oid element_type)
{
	return array_io_cache(fcinfo, element_type, nullptr);
}

/* The cache of an I/O routine; an element type without the function is refused. */
static ArrayIoCache *
array_io_cache_for(FunctionCallFrame *fcinfo, Oid element_type, IOFuncSelector which)
{
	ArrayIoCache *cache = array_io_cache(fcinfo, element_type, &which);

	// The cache also remembers that a type has no function, so a repeated call is refused without
	// another lookup.
	if (cache->typiofunc != InvalidOid)
		return cache;
	switch (which)
	{
		case IOFunc_input:
			elog(ERROR, "no input function available for type %s", format_type_be(element_type));
			break;
		case IOFunc_output:
			elog(ERROR, "no output function available for type %s", format_type_be(element_type));
			break;
		case IOFunc_receive:
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_FUNCTION),
					 errmsg("no binary input function available for type %s",
							format_type_be(element_type))));
			break;
		case IOFunc_send:
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_FUNCTION),
					 errmsg("no binary output function available for type %s",
							format_type_be(element_type))));
			break;
	}
	return cache;
}

ArrayIoCache *
array_output_cache(FunctionCallFrame *fcinfo, Oid element_type)
{
	return array_io_cache_for(fcinfo, element_type, IOFunc_output);
}

// Uses the general check with a minimum that no int can fall below, so only the upper limit can
// raise. Callers have already found ndim to be over kMaxDim.
static void
too_many_dimensions(int ndim)
{
	array_check_dimension_count(ndim, INT32_MIN);
}

void
array_subscript_out_of_range(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
			 errmsg("array subscript out of range")));
	__builtin_unreachable();
}

/* ---------- text input ---------- */

/* The six blanks of array text. */
static bool
array_isspace(char ch)
{
	// Compares with fixed characters instead of calling isspace, whose answer depends on the
	// locale; the same text is thus read alike everywhere.
	return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Takes the text to quote in the message. Parsers that modify their working copy pass the original
// string instead.
[[noreturn]] static void
malformed_literal(const char *text)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("malformed array literal: \"%s\"", text)));
	__builtin_unreachable();
}

namespace
{

// What ArrayCount saw last, outside plain blanks. Each character checks that it may follow this
// state, and this is how misplaced braces, quotes and delimiters are found.
enum class CountState
{
	// Nothing read yet: only an opening brace may follow.
	kStart,
	// Just after an opening brace: an element or a deeper brace may follow, and a closing brace
	// only at the outermost level.
	kLevelOpened,
	// Inside an unquoted element; blanks leave this state as it is, so an element may contain
	// them.
	kElemBegun,
	kQuotedOpen,
	// After the closing quote only a delimiter or a closing brace may come, so text glued to a
	// quoted element is malformed.
	kQuotedClosed,
	// After a delimiter that followed an element another element must come; neither a closing
	// brace nor an opening one will do.
	kAfterElemDelim,
	kLevelClosed,
	// After a delimiter between sub-arrays only an opening brace is accepted.
	kAfterLevelDelim,
};

}								/* namespace */

/*
 * Checks the structure of the body (from its first brace) and counts its
 * dimensions: 0 for an empty literal.  Elements may stand only at one
 * depth, the innermost one, so that a literal mixing depths is malformed
 * instead of being read into the wrong shape.
 */
static int
ArrayCount(const char *str, int *dims, char typdelim)
{
	int			depth = 0;
	int			ndim = 0;
	// Indexed by depth, with the outermost brace at 1, so slot 0 stays unused. count holds the
	// items of the sub-array being read, first the length that the first finished sub-array of
	// that depth set for its siblings.
	int			count[kMaxDim + 1] = {};
	int			first[kMaxDim + 1] = {};
	// The depth of the first element, 0 until there is one.
	int			elem_depth = 0;
	bool		in_quotes = false;
	bool		empty = true;
	CountState	state = CountState::kStart;
	const char *p = str;

	auto in = [&state](std::initializer_list<CountState> ok) {
		for (CountState s : ok)
			if (s == state)
				return true;
		return false;
	};
	// Called at the start of an element. The first one fixes the depth for the others: in
	// {{{1}},{2}} the 1 stands at depth 3 and the 2 at depth 2, so the literal is refused.
	auto element_here = [&]() {
		if (elem_depth == 0)
			elem_depth = depth;
		else if (elem_depth != depth)
			malformed_literal(str);
		empty = false;
	};

	for (;;)
	{
		const char	ch = *p;

		if (ch == '\0')
			malformed_literal(str);
		// Handled ahead of quotes and braces, since a backslash robs the next character of its
		// meaning both inside and outside quotes.
		if (ch == '\\')
		{
			if (!in({CountState::kLevelOpened, CountState::kElemBegun,
					 CountState::kAfterElemDelim, CountState::kQuotedOpen}))
				malformed_literal(str);
			// Outside quotes a backslash begins or continues an unquoted element; inside them the
			// quoted state must stay, or the closing quote would be rejected.
			if (state != CountState::kQuotedOpen)
			{
				state = CountState::kElemBegun;
				element_here();
			}
			// A backslash at the very end has nothing to escape, and skipping two characters would
			// run past the terminator.
			if (p[1] == '\0')
				malformed_literal(str);
			p += 2;
			continue;
		}
		if (ch == '"')
		{
			// A quote may open an element or close one, but not appear in the middle of unquoted
			// text.
			if (!in({CountState::kLevelOpened, CountState::kQuotedOpen,
					 CountState::kAfterElemDelim}))
				malformed_literal(str);
			in_quotes = !in_quotes;
			if (in_quotes)
			{
				state = CountState::kQuotedOpen;
				element_here();
			}
			else
				state = CountState::kQuotedClosed;
			p++;
			continue;
		}
		if (in_quotes)
		{
			// Braces, delimiters and blanks between quotes are plain text and do not touch the
			// counts.
			p++;
			continue;
		}
		if (ch == '{')
		{
			if (!in({CountState::kStart, CountState::kLevelOpened,
					 CountState::kAfterLevelDelim}))
				malformed_literal(str);
			// Tested before depth grows, as count and first have no slot beyond kMaxDim.
			if (depth == kMaxDim)
				too_many_dimensions(depth + 1);
			state = CountState::kLevelOpened;
			depth++;
			ndim = Max(ndim, depth);
			// Starts at 1 and grows with each delimiter, because n items are separated by n - 1
			// delimiters.
			count[depth] = 1;
		}
		else if (ch == '}')
		{
			// An empty pair of braces is accepted only as the whole literal: {} passes, {{},{}}
			// does not.
			if (!in({CountState::kElemBegun, CountState::kQuotedClosed,
					 CountState::kLevelClosed}) &&
				!(state == CountState::kLevelOpened && depth == 1))
				malformed_literal(str);
			state = CountState::kLevelClosed;
			if (depth == 0)
				malformed_literal(str);
			// The first sub-array closed at a depth sets its length and later ones must match. In
			// {{1,2},{3}} the inner count is 2 and then 1, which is an error.
			if (first[depth] == 0)
				first[depth] = count[depth];
			else if (first[depth] != count[depth])
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						 errmsg("multidimensional arrays must have array expressions with "
								"matching dimensions")));
			depth--;
			// The outermost brace is closed, so p moves past it and the rest of the text is
			// checked separately.
			if (depth == 0)
			{
				p++;
				break;
			}
		}
		else if (ch == typdelim)
		{
			// The two delimiter states keep elements and sub-arrays from mixing at one level:
			// {1,{2}} fails at the inner brace, {{1},2} at the 2.
			if (in({CountState::kElemBegun, CountState::kQuotedClosed}))
				state = CountState::kAfterElemDelim;
			else if (state == CountState::kLevelClosed)
				state = CountState::kAfterLevelDelim;
			else
				malformed_literal(str);
			count[depth]++;
		}
		else if (!array_isspace(ch))
		{
			if (!in({CountState::kLevelOpened, CountState::kElemBegun,
					 CountState::kAfterElemDelim}))
				malformed_literal(str);
			state = CountState::kElemBegun;
			element_here();
		}
		p++;
	}

	// Only blanks may follow the last closing brace.
	for (; *p; p++)
		if (!array_isspace(*p))
			malformed_literal(str);
	// No element was met, as in {}; the caller then builds an empty array.
	if (empty)
		return 0;
	if (elem_depth != ndim)
		malformed_literal(str);
	// Shifts from depths counted from 1 to dimensions counted from 0. For {{1,2,3},{4,5,6}}
	// first[1] is 2 and first[2] is 3, so dims becomes 2, 3.
	for (int k = 0; k < ndim; k++)
		dims[k] = first[k + 1];
	return ndim;
}

/*
 * Extracts the items of the body, de-escaping each in place, converts
 * them with the element input function and sums their footprints.
 */
static void
ReadArrayStr(char *arrayStr, const char *origStr, int nitems, int ndim, const int *dims,
			 FunctionLookupInfo *inputproc, Oid typioparam, int32 typmod, char typdelim,
			 int typlen, char typalign, Datum *values, bool *nulls, bool *hasnulls,
			 int32 *nbytes)
{
	// The subscripts, from 0, of the item being read, with one entry per brace level.
	int			indx[kMaxDim] = {};
	int			prod[kMaxDim];
	int			depth = 0;
	bool		in_quotes = false;
	bool		end_of_array = false;
	char	   *src = arrayStr;

	// prod holds how many items one step in each dimension covers; for dims 2, 3 that is 3 and 1,
	// so subscripts 1, 2 give position 5.
	mda_get_prod(ndim, dims, prod);
	for (int i = 0; i < nitems; i++)
		nulls[i] = true;

	while (!end_of_array)
	{
		char	   *itemstart = src;
		// dst trails src because quotes, backslashes and leading blanks are dropped. The text only
		// gets shorter, so writing in place does not overtake reading.
		char	   *dst = src;
		// One past the last character that belongs to the item; blanks copied after it are cut off
		// by the terminator.
		char	   *dstend = src;
		bool		leadingspace = true;
		bool		quoted = false;
		bool		itemdone = false;
		// -1 until the item's end is met. Its place is then fixed once, before later braces and
		// delimiters change indx.
		int			position = -1;

		// One pass reads the item plus any closing braces up to the next delimiter. For the 2 in
		// {{1,2},{3,4}} it runs through the brace and the comma behind it.
		while (!itemdone)
		{
			switch (*src)
			{
				case '\0':
					malformed_literal(origStr);
					break;
				case '\\':
					// The escaped character is copied unseen, and dstend moves with it, so an
					// escaped trailing blank is kept. quoted is set so that a NULL written with an
					// escape remains a string.
					src++;
					if (*src == '\0')
						malformed_literal(origStr);
					*dst++ = *src++;
					leadingspace = false;
					dstend = dst;
					quoted = true;
					break;
				case '"':
					// A closing quote moves dstend to dst, so blanks inside the quotes are part of
					// the item while those after it are trimmed.
					in_quotes = !in_quotes;
					if (in_quotes)
						leadingspace = false;
					else
						dstend = dst;
					quoted = true;
					src++;
					break;
				case '{':
					if (in_quotes)
					{
						*dst++ = *src++;
						break;
					}
					if (depth >= ndim)
						malformed_literal(origStr);
					// Restarts this level's subscript. This also undoes the step that the
					// delimiter between two sub-arrays makes in the innermost subscript.
					indx[depth] = 0;
					depth++;
					src++;
					break;
				case '}':
					if (in_quotes)
					{
						*dst++ = *src++;
						break;
					}
					if (depth == 0)
						malformed_literal(origStr);
					// The first closing brace ends the item; further braces directly after it find
					// the position already set.
					if (position == -1)
						position = ArrayGetOffset0(ndim, indx, prod);
					// Leaves the finished level at 0 and steps the level around it, so in
					// {{1,2},{3,4}} the subscripts go from 0,1 to 1,0.
					indx[depth - 1] = 0;
					depth--;
					// Only the outermost brace ends the array; after an inner one the loop goes on
					// to the delimiter that follows.
					if (depth == 0)
						end_of_array = itemdone = true;
					else
						indx[depth - 1]++;
					src++;
					break;
				default:
					if (in_quotes)
						*dst++ = *src++;
					else if (*src == typdelim)
					{
						if (position == -1)
							position = ArrayGetOffset0(ndim, indx, prod);
						// Steps the innermost subscript. After a closed sub-array the step is
						// meaningless, but the next opening brace resets it.
						indx[ndim - 1]++;
						itemdone = true;
						src++;
					}
					else if (array_isspace(*src))
					{
						// Leading blanks are dropped; later ones are copied provisionally and
						// count only if more text follows and moves dstend.
						if (leadingspace)
							src++;
						else
							*dst++ = *src++;
					}
					else
					{
						*dst++ = *src++;
						leadingspace = false;
						dstend = dst;
					}
					break;
			}
		}
		/* The delimiter or brace after the item may be overwritten now. */
		*dstend = '\0';
		// Guards the writes to values and nulls below.
		if (position < 0 || position >= nitems)
			malformed_literal(origStr);
		// Only a bare NULL, in either letter case, is a null, and only while Array_nulls is on.
		// "NULL" in quotes stays a four-letter string, which is why array_out quotes such text.
		if (Array_nulls && !quoted && vq_strcasecmp(itemstart, "NULL") == 0)
		{
			/* A domain element type may refuse nulls: its input sees no string. */
			values[position] = InputFunctionCall(inputproc, nullptr, typioparam, typmod);
			nulls[position] = true;
		}
		else
		{
			// The converted value does not refer to a position in the list by itself: it is stored
			// under the place computed from the braces.
			values[position] = InputFunctionCall(inputproc, itemstart, typioparam, typmod);
			nulls[position] = false;
		}
	}
	*nbytes = sum_footprints(values, nulls, nitems, typlen, typalign, hasnulls);
}

/*
 * One bound of a dimension decoration: the run of digits and signs at p,
 * read as an int32 with a range check.
 */
static int
read_dimension_bound(char **pp)
{
	char	   *p = *pp;
	char	   *start = p;

	// Gathers signs anywhere in the run; whether the run is a valid number is left to vq_atoi.
	while (isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-')
		p++;
	if (p == start)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("missing dimension value")));

	// The bound is ended by a temporary zero byte for the conversion, and the character is put
	// back since the caller still has to see the colon or bracket.
	char		saved = *p;

	*p = '\0';

	int			value = vq_atoi(start, sizeof(int32), '\0');

	*p = saved;
	*pp = p;
	return value;
}

// Reads optional bounds such as [2:4]=, then the body twice: ArrayCount checks the structure and
// finds the shape, and ReadArrayStr converts the items knowing how many there are. Errors quote
// the untouched argument, because the working copy is overwritten.
Datum
array_in(VQ_FUNCTION_ARGS)
{
	const char *string = VQ_GETARG_CSTRING(0);
	Oid			element_type = VQ_GETARG_OID(1);
	int32		typmod = VQ_GETARG_INT32(2);
	ArrayIoCache *cache = array_io_cache_for(fcinfo, element_type, IOFunc_input);
	// Both read_dimension_bound and ReadArrayStr write into the text, so they get a private copy.
	char	   *copy = pstrdup(string);
	char	   *p = copy;
	int			ndim = 0;
	int			dims[kMaxDim];
	int			lbs[kMaxDim];

	while (array_isspace(*p))
		p++;
	for (;;)
	{
		while (array_isspace(*p))
			p++;
		if (*p != '[')
			break;
		if (ndim == kMaxDim)
			too_many_dimensions(ndim + 1);
		p++;

		// A single number is an upper bound with lower bound 1: [5] means 1..5, while [2:4] means
		// 2..4 with length 3.
		int			lower = 1;
		int			upper = read_dimension_bound(&p);

		if (*p == ':')
		{
			p++;
			lower = upper;
			upper = read_dimension_bound(&p);
		}
		if (*p != ']')
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("missing \"]\" in array dimensions")));
		p++;
		if (upper < lower)
			ereport(ERROR,
					(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
					 errmsg("upper bound cannot be less than lower bound")));

		// Computed in 64 bits, because a range from a very low to a very high bound has more items
		// than an int can count.
		int64		length = static_cast<int64>(upper) - lower + 1;

		if (length > kMaxArraySize)
			ereport(ERROR,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("array size exceeds the maximum allowed (%d)", kMaxArraySize)));
		dims[ndim] = static_cast<int>(length);
		lbs[ndim] = lower;
		ndim++;
	}

	if (ndim == 0)
	{
		if (*p != '{')
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("array value must start with \"{\" or dimension information")));
		// Without bounds the shape comes from the braces alone, and each dimension starts at 1.
		ndim = ArrayCount(p, dims, cache->typdelim);
		for (int i = 0; i < ndim; i++)
			lbs[i] = 1;
	}
	else
	{
		if (*p != '=')
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("missing assignment operator")));
		p++;
		while (array_isspace(*p))
			p++;
		if (*p != '{')
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("array value must start with \"{\" or dimension information")));

		int			counted[kMaxDim];
		int			ndim_counted = ArrayCount(p, counted, cache->typdelim);

		// Written bounds must agree with the braces in the number of dimensions and in each
		// length: [1:3]={1,2} is refused. The bounds contribute only the lower limits beyond that.
		if (ndim_counted != ndim)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("array dimensions incompatible with array literal")));
		for (int i = 0; i < ndim; i++)
			if (counted[i] != dims[i])
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						 errmsg("array dimensions incompatible with array literal")));
	}

	const int	nitems = ArrayGetNItems(ndim, dims);

	if (nitems == 0)
		VQ_RETURN_POINTER(construct_empty_array(element_type));

	Datum	   *values = palloc_array<Datum>(nitems);
	bool	   *nulls = palloc_array<bool>(nitems);
	bool		hasnulls;
	int32		nbytes;

	ReadArrayStr(p, string, nitems, ndim, dims, &cache->proc, cache->typioparam, typmod,
				 cache->typdelim, cache->typlen, cache->typalign, values, nulls, &hasnulls,
				 &nbytes);

	// The converted values are no longer needed, so they are freed one by one as they are copied,
	// which spares holding two full sets to the end.
	ArrayHeader *result = build_array(values, nulls, nitems, ndim, dims, lbs, element_type,
									  cache->typlen, cache->typbyval, cache->typalign,
									  hasnulls, nbytes, true);

	pfree(values);
	pfree(nulls);
	pfree(copy);
	VQ_RETURN_POINTER(result);
}

/* ---------- text output ---------- */

/* Whether an element's text must be written in double quotes. */
static bool
needs_quotes(const char *s, char typdelim)
{
	// Empty text would disappear without quotes, and an unquoted NULL would be read back as a
	// null.
	if (*s == '\0' || vq_strcasecmp(s, "NULL") == 0)
		return true;
	// These are the characters that ArrayCount and ReadArrayStr treat as structure or may trim.
	for (; *s; s++)
		if (*s == '"' || *s == '\\' || *s == '{' || *s == '}' || *s == typdelim ||
			array_isspace(*s))
			return true;
	return false;
}

// Works in two passes: the first converts the items and adds up an upper limit for the text, the
// second writes into one buffer of that size. What the second writes must therefore be covered by
// what the first counted.
Datum
array_out(VQ_FUNCTION_ARGS)
{
	ArrayHeader *v = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
	Oid			element_type = v->element_oid;
	const int	ndim = v->dim_count;
	const int  *dims = ARR_DIMS(v);
	const int  *lbs = ARR_LBOUND(v);
	const int	nitems = ArrayGetNItems(ndim, dims);

	// Returns before the output function is looked up, so an empty array can be written even if
	// its element type has none.
	if (nitems == 0)
		VQ_RETURN_CSTRING(pstrdup("{}"));

	ArrayIoCache *cache = array_io_cache_for(fcinfo, element_type, IOFunc_output);

	char	  **texts = palloc_array<char *>(nitems);
	bool	   *quote = palloc_array<bool>(nitems);
	char	   *p = ARR_DATA_PTR(v);
	const bits8 *bitmap = ARR_NULLBITMAP(v);
	// Starts with the terminating zero byte.
	int64		length = 1;

	for (int i = 0; i < nitems; i++)
	{
		/* the text of an array of millions of items takes seconds: a cancel is answered meanwhile */
		InterruptCheck();
		if (item_is_null(bitmap, i))
		{
			// A null pointer marks a null item for the writing loop; the four bytes are for the
			// word NULL.
			texts[i] = nullptr;
			quote[i] = false;
			length += 4;
			continue;
		}
		texts[i] = OutputFunctionCall(&cache->proc, fetch_att(p, cache->typbyval, cache->typlen));
		p = next_element(p, cache->typlen, cache->typalign);
		quote[i] = needs_quotes(texts[i], cache->typdelim);
		length += strlen(texts[i]);
		if (quote[i])
		{
			// The two quotes, then one backslash for each quote or backslash inside the text.
			length += 2;
			for (const char *t = texts[i]; *t; t++)
				if (*t == '"' || *t == '\\')
					length++;
		}
	}

	/* Braces: two per sub-array at every level; a delimiter or brace after each item. */
	int64		groups = 0;
	int64		level = 1;

	// Adds up the brace pairs: dims 2, 3 have 1 outer and 2 inner groups, so groups is 3.
	for (int i = 0; i < ndim; i++)
	{
		groups += level;
		level *= dims[i];
	}
	// Two braces and one following delimiter per group, one delimiter per item. For dims 2, 3 this
	// reserves 15 bytes where 6 braces and 5 delimiters need 11.
	length += 3 * groups + nitems;

	bool		decorate = false;

	// Bounds are written only if some dimension does not start at 1, since array_in assumes 1
	// without them.
	for (int i = 0; i < ndim; i++)
		if (lbs[i] != 1)
			decorate = true;
	// Each [lower:upper] takes at most 25 characters, two numbers of 11 with three marks, and the
	// extra byte is for the equals sign.
	if (decorate)
		length += ndim * 25 + 1;

	char	   *result = static_cast<char *>(palloc(length));
	char	   *w = result;

	if (decorate)
	{
		for (int i = 0; i < ndim; i++)
			w += vq_snprintf(w, 26, "[%d:" INT64_FORMAT "]", lbs[i],
							 static_cast<int64>(lbs[i]) + dims[i] - 1);
		*w++ = '=';
	}
	*w++ = '{';

	int			indx[kMaxDim] = {};
	// The dimension that advanced last; the braces of the dimensions inside it have to be opened
	// again.
	int			j = 0;
	int			k = 0;

	do
	{
		// The outermost brace is already written, so at the start this opens the other ndim - 1.
		// Afterwards it opens one per dimension inside j: none when only the innermost subscript
		// moved.
		for (int i = j; i < ndim - 1; i++)
			*w++ = '{';
		if (texts[k] == nullptr)
		{
			memcpy(w, "NULL", 4);
			w += 4;
		}
		else
		{
			if (quote[k])
				*w++ = '"';
			for (const char *t = texts[k]; *t; t++)
			{
				if (quote[k] && (*t == '"' || *t == '\\'))
					*w++ = '\\';
				*w++ = *t;
			}
			if (quote[k])
				*w++ = '"';
			// Each text is released as soon as it is written.
			pfree(texts[k]);
		}
		k++;

		int			i;

		// Counts up the subscripts like an odometer: a dimension with items left gets a delimiter
		// and stops the carry, a full one is reset and closed. For dims 2, 2 the second item
		// writes } and then the delimiter, with j = 0.
		for (i = ndim - 1; i >= 0; i--)
		{
			if (++indx[i] < dims[i])
			{
				*w++ = cache->typdelim;
				break;
			}
			indx[i] = 0;
			*w++ = '}';
		}
		// -1 means that the carry ran out of the outermost dimension: the last brace is written
		// and the walk is done.
		j = i;
	} while (j != -1);
	*w = '\0';

	pfree(texts);
	pfree(quote);
	VQ_RETURN_CSTRING(result);
}

/* ---------- binary input and output ---------- */

static void
ReadArrayBinary(StringInfo buf, int nitems, FunctionLookupInfo *receiveproc, Oid typioparam,
				int32 typmod, int typlen, char typalign, Datum *values, bool *nulls,
				bool *hasnulls, int32 *nbytes)
{
	for (int i = 0; i < nitems; i++)
	{
		int			itemlen = static_cast<int>(wq_getmsgint(buf, 4));

		// -1 announces a null; anything lower, or longer than what is left in the message, is
		// refused before the cursor moves.
		if (itemlen < -1 || itemlen > buf->content_length - buf->cursor)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
					 errmsg("insufficient data left in message")));
		if (itemlen == -1)
		{
			// The function is called for a null too, with no buffer, so that a type which refuses
			// nulls can raise its error.
			values[i] = ReceiveFunctionCall(receiveproc, nullptr, typioparam, typmod);
			nulls[i] = true;
			continue;
		}

		/* The element's own buffer over its bytes, terminated for the call. */
		StringInfoData elem_buf;

		// Shares the message's bytes instead of copying them; the extra byte of capacity is the
		// terminator set below.
		elem_buf.data = &buf->data[buf->cursor];
		elem_buf.capacity = itemlen + 1;
		elem_buf.content_length = itemlen;
		elem_buf.cursor = 0;
		buf->cursor += itemlen;

		// This byte belongs to what follows, usually the next item's length word, so it must be
		// restored before the next read.
		char		saved = buf->data[buf->cursor];

		buf->data[buf->cursor] = '\0';
		values[i] = ReceiveFunctionCall(receiveproc, &elem_buf, typioparam, typmod);
		nulls[i] = false;
		// The receive function has to use exactly the announced bytes; leftovers mean that sender
		// and receiver disagree about the format.
		if (elem_buf.cursor != itemlen)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
					 errmsg("improper binary format in array element %d", i + 1)));
		buf->data[buf->cursor] = saved;
	}
	*nbytes = sum_footprints(values, nulls, nitems, typlen, typalign, hasnulls);
}

// Reads what array_send writes: dimension count, null flag, element type, a length and lower bound
// per dimension, then each item behind its byte count. The header values come from the message, so
// each is checked before it sizes or indexes anything.
Datum
array_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	Oid			spec_element_type = VQ_GETARG_OID(1);
	int32		typmod = VQ_GETARG_INT32(2);
	int			ndim = static_cast<int>(wq_getmsgint(buf, 4));

	if (ndim < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid number of dimensions: %d", ndim)));
	if (ndim > kMaxDim)
		too_many_dimensions(ndim);

	// The flag is only checked for form; whether the result gets a bitmap depends on the nulls
	// actually found among the items.
	int			flags = static_cast<int>(wq_getmsgint(buf, 4));

	if (flags != 0 && flags != 1)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid array flags")));

	Oid			element_type = static_cast<Oid>(wq_getmsgint(buf, sizeof(Oid)));

	// The message must name the element type the caller expects, as the items are decoded with
	// that type's function.
	if (element_type != spec_element_type)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("wrong element type")));

	int			dims[kMaxDim];
	int			lbs[kMaxDim];

	for (int i = 0; i < ndim; i++)
	{
		dims[i] = static_cast<int>(wq_getmsgint(buf, 4));
		lbs[i] = static_cast<int>(wq_getmsgint(buf, 4));
		if (dims[i] != 0)
		{
			// The last subscript is computed with unsigned wrap-around, so overflow shows as a
			// bound below the lower one: lower 2147483647 with length 2 gives -2147483648 and is
			// refused. A zero length has no last subscript and is left out.
			int32		ub = static_cast<int32>(static_cast<uint32>(lbs[i]) +
											   static_cast<uint32>(dims[i]) - 1u);

			if (lbs[i] > ub)
				ereport(ERROR,
						(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						 errmsg("integer out of range")));
		}
	}

	const int	nitems = ArrayGetNItems(ndim, dims);
	// Looked up before the test for no items, so a type without a receive function is refused even
	// for an empty array.
	ArrayIoCache *cache = array_io_cache_for(fcinfo, element_type, IOFunc_receive);

	if (nitems == 0)
		VQ_RETURN_POINTER(construct_empty_array(element_type));

	Datum	   *values = palloc_array<Datum>(nitems);
	bool	   *nulls = palloc_array<bool>(nitems);
	bool		hasnulls;
	int32		nbytes;

	ReadArrayBinary(buf, nitems, &cache->proc, cache->typioparam, typmod, cache->typlen,
					cache->typalign, values, nulls, &hasnulls, &nbytes);

	ArrayHeader *result = build_array(values, nulls, nitems, ndim, dims, lbs, element_type,
									  cache->typlen, cache->typbyval, cache->typalign,
									  hasnulls, nbytes, true);

	pfree(values);
	pfree(nulls);
	VQ_RETURN_POINTER(result);
}

// Writes the layout that array_recv reads, in the same order. The flag tells whether the array has
// a bitmap, which can be so even if no item is null.
Datum
array_send(VQ_FUNCTION_ARGS)
{
	ArrayHeader *v = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
	Oid			element_type = v->element_oid;
	ArrayIoCache *cache = array_io_cache_for(fcinfo, element_type, IOFunc_send);

	const int	ndim = v->dim_count;
	const int	nitems = ArrayGetNItems(ndim, ARR_DIMS(v));
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, ndim, 4);
	wq_sendint(&buf, ARR_HASNULL(v) ? 1 : 0, 4);
	wq_sendint(&buf, static_cast<int>(element_type), sizeof(Oid));
	for (int i = 0; i < ndim; i++)
	{
		wq_sendint(&buf, ARR_DIMS(v)[i], 4);
		wq_sendint(&buf, ARR_LBOUND(v)[i], 4);
	}

	char	   *p = ARR_DATA_PTR(v);
	const bits8 *bitmap = ARR_NULLBITMAP(v);

	for (int i = 0; i < nitems; i++)
	{
		if (item_is_null(bitmap, i))
		{
			// A null is a length of -1 with no bytes after it.
			wq_sendint(&buf, -1, 4);
			continue;
		}

		bytea	   *out = SendFunctionCall(&cache->proc,
										   fetch_att(p, cache->typbyval, cache->typlen));

		p = next_element(p, cache->typlen, cache->typalign);
		// The sent length covers only the payload, without the varlena header that
		// SendFunctionCall's result carries.
		wq_sendint(&buf, static_cast<int>(VARSIZE(out) - VARHDRSZ), 4);
		wq_sendbytes(&buf, VARDATA(out), static_cast<int>(VARSIZE(out) - VARHDRSZ));
		pfree(out);
	}
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* ---------- element access and assignment ---------- */

static void
wrong_number_of_subscripts(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
			 errmsg("wrong number of array subscripts")));
}

static void
bound_below_lower(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
			 errmsg("upper bound cannot be less than lower bound")));
}

static void
source_too_small(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
			 errmsg("source array too small")));
}

/* Footprint of the element stored at p. */
static int
element_footprint(const char *p, int typlen, char typalign)
{
	// Rounds the length rather than the address. Both give the same step as long as p is aligned,
	// which holds for items in the data area.
	return static_cast<int>(att_align_nominal(
		array_element_size(PointerGetDatum(p), typlen), typalign));
}

/* A dimension grown by added items; its upper bound must stay an int32. */
static int
grown_length(int length, int64 added, int64 lower)
{
	// Added in 64 bits. Both the length and the last subscript are limited: length 3 with 2 added
	// from lower bound 2147483644 ends at 2147483648 and is refused.
	int64		newlen = static_cast<int64>(length) + added;

	if (newlen > INT32_MAX || lower + newlen - 1 > INT32_MAX)
		array_subscript_out_of_range();
	return static_cast<int>(newlen);
}

// Fetches one element. A wrong number of subscripts or one out of range gives a null instead of an
// error, unlike array_set. A by-reference result points into the array, or into its expanded copy
// if one was made.
Datum
array_ref(ArrayHeader *array, int nSubscripts, int *indx, int arraytyplen, int elmlen,
		  bool elmbyval, char elmalign, bool *isNull)
{
	int			ndim;
	const int  *dims;
	const int  *lbs;
	char	   *data;
	const bits8 *bitmap;
	int			fixed_dim[1];
	int			fixed_lb[1] = {0};

	if (arraytyplen > 0)
	{
		/* A fixed-length array type: its raw bytes, one dimension from 0. */
		fixed_dim[0] = arraytyplen / elmlen;
		// Fixed-length array types have no header and no nulls, so shape and data are described by
		// hand to share the code below.
		ndim = 1;
		dims = fixed_dim;
		lbs = fixed_lb;
		data = reinterpret_cast<char *>(array);
		bitmap = nullptr;
	}
	else
	{
		array = reinterpret_cast<ArrayHeader *>(
			vq_detoast_datum(reinterpret_cast<varlena *>(array)));
		ndim = array->dim_count;
		dims = ARR_DIMS(array);
		lbs = ARR_LBOUND(array);
		data = ARR_DATA_PTR(array);
		bitmap = ARR_NULLBITMAP(array);
	}

	*isNull = true;
	if (ndim != nSubscripts || ndim <= 0 || ndim > kMaxDim)
		return 0;
	// The end is compared in 64 bits, since a lower bound of 2147483647 plus length 1 does not fit
	// an int.
	for (int i = 0; i < ndim; i++)
		if (indx[i] < lbs[i] || static_cast<int64>(indx[i]) >= static_cast<int64>(lbs[i]) + dims[i])
			return 0;

	int			offset = ArrayGetOffset(nSubscripts, dims, lbs, indx);

	// The element's bit is tested before its address is looked for, because a null has no bytes to
	// point at.
	if (item_is_null(bitmap, offset))
		return 0;
	*isNull = false;
	return fetch_att(array_skip_elements(data, 0, bitmap, offset, elmlen, elmbyval, elmalign),
					 elmbyval, elmlen);
}

// Returns a new array with one element replaced; the given array is not modified. A
// one-dimensional array may grow at either end to reach the subscript, with nulls filling a gap.
// Arrays of more dimensions keep their shape, and there a subscript outside is an error.
ArrayHeader *
array_set(ArrayHeader *array, int nSubscripts, int *indx, Datum dataValue, bool isNull,
		  int arraytyplen, int elmlen, bool elmbyval, char elmalign)
{
	if (arraytyplen > 0)
	{
		if (nSubscripts != 1)
			wrong_number_of_subscripts();
		// Compared in bytes and in 64 bits: 16 bytes of 4-byte elements allow subscripts 0 to 3,
		// as 4 * 4 = 16 is already the end.
		if (indx[0] < 0 || static_cast<int64>(indx[0]) * elmlen >= arraytyplen)
			array_subscript_out_of_range();
		if (isNull)
			ereport(ERROR,
					(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
					 errmsg("cannot assign null value to an element of a fixed-length array")));

		char	   *copy = static_cast<char *>(palloc(arraytyplen));

		memcpy(copy, array, arraytyplen);
		ArrayCastAndSet(dataValue, elmlen, elmbyval, elmalign, copy + indx[0] * elmlen);
		return reinterpret_cast<ArrayHeader *>(copy);
	}

	if (nSubscripts <= 0 || nSubscripts > kMaxDim)
		wrong_number_of_subscripts();
	// The value is measured further down and copied after that, so it must be in its plain form
	// before either.
	if (elmlen == -1 && !isNull)
		dataValue = PointerGetDatum(VQ_DETOAST_DATUM(dataValue));
	array = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(array)));

	const int	ndim = array->dim_count;
	const Oid	element_type = array->element_oid;
	int			dims[kMaxDim];
	int			lbs[kMaxDim];

	// An empty array takes its shape from the subscripts: one item, with each lower bound at the
	// given subscript.
	if (ndim == 0)
	{
		for (int i = 0; i < nSubscripts; i++)
		{
			dims[i] = 1;
			lbs[i] = indx[i];
		}
		return construct_md_array(&dataValue, &isNull, nSubscripts, dims, lbs, element_type,
								  elmlen, elmbyval, elmalign);
	}
	if (ndim != nSubscripts)
		wrong_number_of_subscripts();

	memcpy(dims, ARR_DIMS(array), ndim * sizeof(int));
	memcpy(lbs, ARR_LBOUND(array), ndim * sizeof(int));

	// The result has a bitmap if the old array had one, even when the only null is being
	// overwritten. The bits are not searched to drop it.
	bool		newhasnulls = ARR_HASNULL(array) || isNull;
	int64		addedbefore = 0;
	int64		addedafter = 0;

	if (ndim == 1)
	{
		if (indx[0] < lbs[0])
		{
			// Lower bound 1 and subscript -1 add 2 items: the new one and a gap at 0. Only a gap,
			// that is more than one added item, brings in a null.
			addedbefore = static_cast<int64>(lbs[0]) - indx[0];
			dims[0] = grown_length(dims[0], addedbefore, indx[0]);
			lbs[0] = indx[0];
			if (addedbefore > 1)
				newhasnulls = true;
		}
		// Uses the bounds as possibly changed above; after growing downwards the subscript is the
		// new lower bound, so this test then fails.
		if (static_cast<int64>(indx[0]) >= static_cast<int64>(lbs[0]) + dims[0])
		{
			// With items 1 to 3 and subscript 6 this is 6 - 4 + 1 = 3: the new item and gaps at 4
			// and 5, giving a length of 6.
			addedafter = static_cast<int64>(indx[0]) - (static_cast<int64>(lbs[0]) + dims[0]) + 1;
			dims[0] = grown_length(dims[0], addedafter, lbs[0]);
			if (addedafter > 1)
				newhasnulls = true;
		}
	}
	else
	{
		for (int i = 0; i < ndim; i++)
			if (indx[i] < lbs[i] ||
				static_cast<int64>(indx[i]) >= static_cast<int64>(lbs[i]) + dims[i])
				array_subscript_out_of_range();
	}

	// newnitems sizes the bitmap of the result, oldnitems limits the bits that may be read from
	// the old one.
	const int	newnitems = ArrayGetNItems(ndim, dims);
	const int	oldnitems = ArrayGetNItems(ndim, ARR_DIMS(array));
	char	   *olddata = ARR_DATA_PTR(array);
	const bits8 *oldbitmap = ARR_NULLBITMAP(array);
	const int	olddatasize = static_cast<int>(VARSIZE(array)) - ARR_DATA_OFFSET(array);
	const int32 overheadlen = newhasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, newnitems)
		: ARR_OVERHEAD_NONULLS(ndim);
	const int	offset = ArrayGetOffset(nSubscripts, dims, lbs, indx);
	int			lenbefore;
	int			olditemlen;
	int			lenafter;

	// The new data are old bytes before the element, the element, and old bytes after it. When
	// appending, all old bytes come before; when prepending, all come after; a gap adds bits but
	// no bytes.
	if (addedafter)
	{
		lenbefore = olddatasize;
		olditemlen = 0;
		lenafter = 0;
	}
	else if (addedbefore)
	{
		lenbefore = 0;
		olditemlen = 0;
		lenafter = olddatasize;
	}
	else
	{
		char	   *elt = array_skip_elements(olddata, 0, oldbitmap, offset, elmlen, elmbyval,
											  elmalign);

		lenbefore = static_cast<int>(elt - olddata);
		// A null being replaced has no bytes to leave out, and elt would then already be the next
		// item's address.
		olditemlen = item_is_null(oldbitmap, offset) ? 0 : element_footprint(elt, elmlen, elmalign);
		lenafter = olddatasize - lenbefore - olditemlen;
	}

	// A null takes no bytes, so storing one in place of a value shortens the data.
	const int	newitemlen = isNull ? 0 : static_cast<int>(att_align_nominal(
		array_element_size(dataValue, elmlen), elmalign));
	const Size	newsize = static_cast<Size>(overheadlen) + lenbefore + newitemlen + lenafter;
	ArrayHeader *newarray = array_make_shell(ndim, dims, lbs, static_cast<int32>(newsize),
											 element_type, newhasnulls ? overheadlen : 0);
	char	   *newdata = ARR_DATA_PTR(newarray);

	memcpy(newdata, olddata, lenbefore);
	if (!isNull)
		ArrayCastAndSet(dataValue, elmlen, elmbyval, elmalign, newdata + lenbefore);
	// Moves the tail whole. Its alignment holds because the parts before it are made of padded
	// footprints.
	memcpy(newdata + lenbefore + newitemlen, olddata + lenbefore + olditemlen, lenafter);

	if (newhasnulls)
	{
		bits8	   *newbitmap = ARR_NULLBITMAP(newarray);

		// The shell's bitmap starts as zeros, so a new null needs no action and the items of a gap
		// are null already.
		if (!isNull)
			newbitmap[offset / 8] |= static_cast<bits8>(1 << (offset % 8));
		// The old items moved up by addedbefore places, while the new element took position 0.
		if (addedbefore)
			array_bitmap_copy(newbitmap, static_cast<int>(addedbefore), oldbitmap, 0, oldnitems);
		else
		{
			/* Gap items between the old end and the new one stay null. */
			array_bitmap_copy(newbitmap, 0, oldbitmap, 0, Min(offset, oldnitems));
			// The bit at offset itself is skipped, since it was set just above for the new value.
			if (addedafter == 0)
				array_bitmap_copy(newbitmap, offset + 1, oldbitmap, offset + 1,
								  oldnitems - (offset + 1));
		}
	}
	return newarray;
}

/* ---------- slices ---------- */

/*
 * Visits the items of the slice st..endp of an array in storage order with
 * the item's address (null for a null item), its number in the array and
 * its footprint; between slice rows it skips by precomputed distances.
 */
template <typename Visit>
static void
walk_slice(char *data, const bits8 *bitmap, int ndim, const int *dims, const int *lbs,
		   const int *st, const int *endp, int typlen, bool typbyval, char typalign,
		   Visit visit)
{
	int			prod[kMaxDim];
	int			span[kMaxDim];
	int			dist[kMaxDim];
	int			indx[kMaxDim] = {};
	// pos and ptr move together: pos counts items, nulls included, and ptr stands at the next
	// present one.
	int			pos = ArrayGetOffset(ndim, dims, lbs, st);
	char	   *ptr = array_skip_elements(data, 0, bitmap, pos, typlen, typbyval, typalign);

	// prod, span and dist follow from one another in this order. dist[j] is how many items lie
	// between slice rows when dimension j steps.
	mda_get_prod(ndim, dims, prod);
	mda_get_range(ndim, span, st, endp);
	mda_get_offset_values(ndim, dist, prod, span);
	for (;;)
	{
		// A null is reported without an address and with 0 bytes, so visitors that add up or skip
		// bytes need no special case.
		if (item_is_null(bitmap, pos))
			visit(static_cast<char *>(nullptr), pos, 0);
		else
		{
			int			bytes = element_footprint(ptr, typlen, typalign);

			visit(ptr, pos, bytes);
			ptr += bytes;
		}
		pos++;

		// Steps the subscripts within the slice and tells which dimension moved, or -1 at the end.
		int			j = mda_next_tuple(ndim, indx, span);

		if (j == -1)
			break;
		// In a 4x4 array starting at 1, the slice [1:2][2:3] visits items 1 and 2; pos is then 3,
		// the distance for the next row is 2, and the walk goes on at 5 and 6.
		if (dist[j] > 0)
		{
			ptr = array_skip_elements(ptr, pos, bitmap, dist[j], typlen, typbyval, typalign);
			pos += dist[j];
		}
	}
}

// The bytes of a slice's items including padding. st and endp must lie within the bounds, as
// walk_slice turns them into positions without checking.
static int
array_slice_bytes(char *data, const bits8 *bitmap, int ndim, const int *dims, const int *lbs,
			const int *st, const int *endp, int typlen, bool typbyval, char typalign)
{
	int			span[kMaxDim];

	mda_get_range(ndim, span, st, endp);
	// Equal footprints make the walk unnecessary: the item count times the padded length is the
	// answer.
	if (bitmap == nullptr && typlen > 0)
		return ArrayGetNItems(ndim, span) *
			static_cast<int>(att_align_nominal(typlen, typalign));

	int64		total = 0;

	walk_slice(data, bitmap, ndim, dims, lbs, st, endp, typlen, typbyval, typalign,
			   [&total](char *, int, int bytes) { total += bytes; });
	return static_cast<int>(total);
}

// Copies a slice into a new array whose lower bounds are all 1. Bounds beyond the array are cut
// back to it, and a slice that touches nothing gives an empty array, not an error. Dimensions
// without given subscripts are taken whole.
ArrayHeader *
array_get_slice(ArrayHeader *array, int nSubscripts, int *upperIndx, int *lowerIndx,
				int arraytyplen, int elmlen, bool elmbyval, char elmalign)
{
	if (arraytyplen > 0)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("slices of fixed-length arrays not implemented")));
	array = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(array)));

	const int	ndim = array->dim_count;
	const int  *dims = ARR_DIMS(array);
	const int  *lbs = ARR_LBOUND(array);
	const Oid	element_type = array->element_oid;

	if (ndim < nSubscripts || ndim <= 0 || ndim > kMaxDim)
		return construct_empty_array(element_type);

	int			lo[kMaxDim];
	int			up[kMaxDim];

	for (int i = 0; i < ndim; i++)
	{
		int64		ub = static_cast<int64>(lbs[i]) + dims[i] - 1;

		// For items 1 to 5 the request [4:9] becomes 4..5 and [7:9] becomes 7..5, which is caught
		// below as empty.
		lo[i] = i < nSubscripts ? Max(lowerIndx[i], lbs[i]) : lbs[i];
		up[i] = i < nSubscripts ? static_cast<int>(Min(static_cast<int64>(upperIndx[i]), ub))
			: static_cast<int>(ub);
		if (static_cast<int64>(lo[i]) > ub || lo[i] > up[i])
			return construct_empty_array(element_type);
	}

	int			span[kMaxDim];
	int			ones[kMaxDim];

	mda_get_range(ndim, span, lo, up);
	for (int i = 0; i < ndim; i++)
		ones[i] = 1;

	char	   *data = ARR_DATA_PTR(array);
	const bits8 *bitmap = ARR_NULLBITMAP(array);
	const int	nitems = ArrayGetNItems(ndim, span);
	int32		bytes = array_slice_bytes(data, bitmap, ndim, dims, lbs, lo, up, elmlen, elmbyval,
									elmalign);
	// A bitmap is kept whenever the source has one, without looking at whether the slice contains
	// a null.
	int32		dataoffset = bitmap ? ARR_OVERHEAD_WITHNULLS(ndim, nitems) : 0;

	bytes += bitmap ? dataoffset : ARR_OVERHEAD_NONULLS(ndim);

	// span, the length of the slice in each dimension, becomes the shape of the result.
	ArrayHeader *result = array_make_shell(ndim, span, ones, bytes, element_type, dataoffset);
	char	   *dest = ARR_DATA_PTR(result);
	bits8	   *destbitmap = ARR_NULLBITMAP(result);
	int			destpos = 0;

	// The size came from the same walk over the same bounds, so the copied bytes fill the data
	// area exactly.
	walk_slice(data, bitmap, ndim, dims, lbs, lo, up, elmlen, elmbyval, elmalign,
			   [&](char *item, int pos, int itembytes) {
				   if (item)
				   {
					   memcpy(dest, item, itembytes);
					   dest += itembytes;
				   }
				   // Bits are copied one at a time because source positions jump between rows
				   // while destpos runs without gaps.
				   if (destbitmap)
					   array_bitmap_copy(destbitmap, destpos, bitmap, pos, 1);
				   destpos++;
			   });
	return result;
}

// Returns an array with the slice replaced by items of srcArray in storage order; the source's
// shape is not compared, only its item count, and surplus items are ignored. One dimension may
// grow as in array_set, more dimensions may not. For ndim > 1, lowerIndx and upperIndx must have
// room for ndim entries, since missing ones are filled in here.
ArrayHeader *
array_set_slice(ArrayHeader *array, int nSubscripts, int *upperIndx, int *lowerIndx,
				ArrayHeader *srcArray, bool isNull, int arraytyplen, int elmlen, bool elmbyval,
				char elmalign)
{
	// A null source leaves the array as it is, and the caller gets the same pointer back instead
	// of a copy.
	if (isNull)
		return array;
	if (arraytyplen > 0)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("updates on slices of fixed-length arrays not implemented")));
	array = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(array)));
	srcArray = reinterpret_cast<ArrayHeader *>(
		vq_detoast_datum(reinterpret_cast<varlena *>(srcArray)));

	const int	ndim = array->dim_count;
	const Oid	element_type = array->element_oid;
	int			dims[kMaxDim];
	int			lbs[kMaxDim];

	// An empty target takes its shape from the slice bounds, and the items are taken from the
	// front of the source.
	if (ndim == 0)
	{
		Datum	   *dvalues;
		bool	   *dnulls;
		int			nelems;

		if (nSubscripts <= 0 || nSubscripts > kMaxDim)
			wrong_number_of_subscripts();
		deconstruct_array(srcArray, element_type, elmlen, elmbyval, elmalign, &dvalues, &dnulls,
						  &nelems);
		for (int i = 0; i < nSubscripts; i++)
		{
			/* An upper bound one below the lower gives a zero length. */
			int64		length = static_cast<int64>(upperIndx[i]) - lowerIndx[i] + 1;

			if (length > INT32_MAX)
				array_subscript_out_of_range();
			// Raises a very negative length to -1, so that it fits an int and still shows as
			// negative to ArrayGetNItems.
			dims[i] = static_cast<int>(Max(length, static_cast<int64>(-1)));
			lbs[i] = lowerIndx[i];
		}
		if (nelems < ArrayGetNItems(nSubscripts, dims))
			source_too_small();
		return construct_md_array(dvalues, dnulls, nSubscripts, dims, lbs, element_type, elmlen,
								  elmbyval, elmalign);
	}

	if (ndim < nSubscripts || ndim <= 0 || ndim > kMaxDim)
		wrong_number_of_subscripts();

	memcpy(dims, ARR_DIMS(array), ndim * sizeof(int));
	memcpy(lbs, ARR_LBOUND(array), ndim * sizeof(int));

	// The old bound and length are kept, because lbs and dims may be changed by growth while the
	// copy below still needs the old ones.
	const int	oldlb = lbs[0];
	const int	olddim = dims[0];
	bool		newhasnulls = ARR_HASNULL(array) || ARR_HASNULL(srcArray);
	int64		addedbefore = 0;

	if (ndim == 1)
	{
		if (lowerIndx[0] > upperIndx[0])
			bound_below_lower();
		if (lowerIndx[0] < lbs[0])
		{
			// The slice ends short of the old start, leaving a gap. With lower bound 1 the slice
			// [-3:-1] leaves item 0 null, whereas [-3:0] joins directly.
			if (static_cast<int64>(upperIndx[0]) < static_cast<int64>(lbs[0]) - 1)
				newhasnulls = true;
			addedbefore = static_cast<int64>(lbs[0]) - lowerIndx[0];
			dims[0] = grown_length(dims[0], addedbefore, lowerIndx[0]);
			lbs[0] = lowerIndx[0];
		}
		if (static_cast<int64>(upperIndx[0]) >= static_cast<int64>(lbs[0]) + dims[0])
		{
			// Likewise at the other end: with items 1 to 3 a slice starting at 5 leaves item 4
			// null, while one starting at 4 does not.
			if (static_cast<int64>(lowerIndx[0]) > static_cast<int64>(lbs[0]) + dims[0])
				newhasnulls = true;
			dims[0] = grown_length(dims[0], static_cast<int64>(upperIndx[0]) -
								   (static_cast<int64>(lbs[0]) + dims[0]) + 1, lbs[0]);
		}
	}
	else
	{
		for (int i = 0; i < nSubscripts; i++)
		{
			if (lowerIndx[i] > upperIndx[i])
				bound_below_lower();
			if (lowerIndx[i] < lbs[i] ||
				static_cast<int64>(upperIndx[i]) >= static_cast<int64>(lbs[i]) + dims[i])
				array_subscript_out_of_range();
		}
		for (int i = nSubscripts; i < ndim; i++)
		{
			// Dimensions without subscripts are replaced over their full range. The bounds are
			// written into the caller's lists.
			lowerIndx[i] = lbs[i];
			upperIndx[i] = static_cast<int>(static_cast<int64>(lbs[i]) + dims[i] - 1);
			if (lowerIndx[i] > upperIndx[i])
				bound_below_lower();
		}
	}

	int			span[kMaxDim];

	mda_get_range(ndim, span, lowerIndx, upperIndx);

	const int	nitems = ArrayGetNItems(ndim, dims);
	const int	oldnitems = ArrayGetNItems(ndim, ARR_DIMS(array));
	const int	nsrcitems = ArrayGetNItems(ndim, span);

	if (nsrcitems > ArrayGetNItems(srcArray->dim_count, ARR_DIMS(srcArray)))
		source_too_small();

	char	   *olddata = ARR_DATA_PTR(array);
	const bits8 *oldbitmap = ARR_NULLBITMAP(array);
	char	   *srcdata = ARR_DATA_PTR(srcArray);
	const bits8 *srcbitmap = ARR_NULLBITMAP(srcArray);
	const int	olddatasize = static_cast<int>(VARSIZE(array)) - ARR_DATA_OFFSET(array);
	const int32 overheadlen = newhasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, nitems)
		: ARR_OVERHEAD_NONULLS(ndim);
	// Only as many source items as the slice holds are measured, so a longer source does not
	// enlarge the result.
	const int	newitemsize = array_span_bytes(srcdata, 0, srcbitmap, nsrcitems, elmlen,
											   elmbyval, elmalign);

	// More than one dimension: the shape cannot change here, so old and new positions agree and
	// the same number serves for both bitmaps. The slice may be scattered over rows, so old runs
	// and source items are copied in turn.
	if (ndim > 1)
	{
		const int	olditemsize = array_slice_bytes(olddata, const_cast<bits8 *>(oldbitmap), ndim,
											  dims, lbs, lowerIndx, upperIndx, elmlen,
											  elmbyval, elmalign);
		const Size	newsize = static_cast<Size>(overheadlen) + olddatasize - olditemsize +
			newitemsize;
		ArrayHeader *result = array_make_shell(ndim, dims, lbs, static_cast<int32>(newsize),
											   element_type, newhasnulls ? overheadlen : 0);
		char	   *dest = ARR_DATA_PTR(result);
		bits8	   *destbitmap = ARR_NULLBITMAP(result);
		// oldptr and oldpos mark the first old item not yet copied or replaced and must advance
		// together; srcptr and srcpos do the same for the source.
		char	   *oldptr = olddata;
		int			oldpos = 0;
		char	   *srcptr = srcdata;
		int			srcpos = 0;

		/* Old items up to pos, as one block with their bits. */
		auto copy_old_until = [&](int pos) {
			int			n = pos - oldpos;
			int			bytes = array_span_bytes(oldptr, oldpos, oldbitmap, n, elmlen,
												 elmbyval, elmalign);

			memcpy(dest, oldptr, bytes);
			dest += bytes;
			oldptr += bytes;
			if (destbitmap)
				array_bitmap_copy(destbitmap, oldpos, oldbitmap, oldpos, n);
			oldpos = pos;
		};

		// For each replaced item: first the old items before it, then the source item, and last
		// oldptr is moved over the replaced bytes so that they are left out.
		walk_slice(olddata, oldbitmap, ndim, dims, lbs, lowerIndx, upperIndx, elmlen, elmbyval,
				   elmalign, [&](char *, int pos, int oldbytes) {
					   copy_old_until(pos);
					   // A null from the source adds no bytes; only its bit is copied below.
					   if (!item_is_null(srcbitmap, srcpos))
					   {
						   int		bytes = element_footprint(srcptr, elmlen, elmalign);

						   memcpy(dest, srcptr, bytes);
						   dest += bytes;
						   srcptr += bytes;
					   }
					   if (destbitmap)
						   array_bitmap_copy(destbitmap, pos, srcbitmap, srcpos, 1);
					   srcpos++;
					   oldptr += oldbytes;
					   oldpos++;
				   });
		// The old items after the end of the slice, which the walk did not reach.
		copy_old_until(oldnitems);
		return result;
	}

	/* One dimension: old items before the slice, the source items, old items after. */
	const int64 slicelb = Max(static_cast<int64>(oldlb), static_cast<int64>(lowerIndx[0]));
	const int64 sliceub = Min(static_cast<int64>(oldlb) + olddim - 1,
							  static_cast<int64>(upperIndx[0]));
	// The limit is for a slice beyond the old end: for [8:9] it yields min(8, 6) - 1 = 5, that is
	// all old items, and none are left for after. For [3:4] the three counts are 2, 2 and 1.
	const int	itemsbefore = static_cast<int>(
		Min(slicelb, static_cast<int64>(oldlb) + olddim) - oldlb);
	const int	nolditems = slicelb > sliceub ? 0 : static_cast<int>(sliceub - slicelb + 1);
	const int	itemsafter = oldnitems - itemsbefore - nolditems;
	const int	lenbefore = array_span_bytes(olddata, 0, oldbitmap, itemsbefore, elmlen,
											 elmbyval, elmalign);
	const int	olditemsize = array_span_bytes(olddata + lenbefore, itemsbefore, oldbitmap,
											   nolditems, elmlen, elmbyval, elmalign);
	const int	lenafter = olddatasize - lenbefore - olditemsize;
	const Size	newsize = static_cast<Size>(overheadlen) + lenbefore + newitemsize + lenafter;
	ArrayHeader *result = array_make_shell(ndim, dims, lbs, static_cast<int32>(newsize),
										   element_type, newhasnulls ? overheadlen : 0);
	char	   *dest = ARR_DATA_PTR(result);

	// Gaps have no bytes, so the three parts join directly even when the slice lies away from the
	// old items.
	memcpy(dest, olddata, lenbefore);
	memcpy(dest + lenbefore, srcdata, newitemsize);
	memcpy(dest + lenbefore + newitemsize, olddata + lenbefore + olditemsize, lenafter);
	if (newhasnulls)
	{
		bits8	   *destbitmap = ARR_NULLBITMAP(result);

		// The bits, unlike the bytes, must leave room for gaps. For items 1 to 5 and slice
		// [-3:-1], addedbefore is 4: the source goes to bits 0..2, bit 3 stays null, and the old
		// items go to 4..8.
		array_bitmap_copy(destbitmap, static_cast<int>(addedbefore), oldbitmap, 0, itemsbefore);
		array_bitmap_copy(destbitmap, lowerIndx[0] - lbs[0], srcbitmap, 0, nsrcitems);
		array_bitmap_copy(destbitmap, static_cast<int>(addedbefore) + itemsbefore + nolditems,
						  oldbitmap, itemsbefore + nolditems, itemsafter);
	}
	return result;
}

/* ---------- element mapping ---------- */

static void
refresh_element_cache(ArrayIoCache *cache, Oid type)
{
	// Compares against the type seen last, so cache must come in holding a type number that is not
	// taken for a filled entry, such as zeros on first use.
	if (cache->element_type != type)
	{
		get_typlenbyvalalign(type, &cache->typlen, &cache->typbyval, &cache->typalign);
		cache->element_type = type;
	}
}

// Calls the function set up in fcinfo once per item and builds an array of the same shape from the
// results. The array is argument 0, and that slot is overwritten with each item, while further
// arguments are passed unchanged. amstate belongs to the caller and keeps both element
// descriptions between calls.
Datum
array_map(FunctionCallFrame *fcinfo, Oid inpType, Oid retType, ArrayMapCache *amstate)
{
	if (fcinfo->nargs < 1)
		elog(ERROR, "invalid nargs: %d", fcinfo->nargs);
	if (VQ_ARGISNULL(0))
		elog(ERROR, "null input array");

	ArrayHeader *v = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
	const int	ndim = v->dim_count;
	const int	nitems = ArrayGetNItems(ndim, ARR_DIMS(v));

	if (nitems <= 0)
		VQ_RETURN_POINTER(construct_empty_array(retType));

	refresh_element_cache(&amstate->inextra, inpType);
	refresh_element_cache(&amstate->retextra, retType);

	const ArrayIoCache &in = amstate->inextra;
	const ArrayIoCache &out = amstate->retextra;
	Datum	   *values = palloc_array<Datum>(nitems);
	bool	   *nulls = palloc_array<bool>(nitems);
	char	   *p = ARR_DATA_PTR(v);
	const bits8 *bitmap = ARR_NULLBITMAP(v);

	for (int i = 0; i < nitems; i++)
	{
		if (item_is_null(bitmap, i))
		{
			fcinfo->arg[0] = 0;
			fcinfo->argnull[0] = true;
		}
		else
		{
			fcinfo->arg[0] = fetch_att(p, in.typbyval, in.typlen);
			fcinfo->argnull[0] = false;
			p = next_element(p, in.typlen, in.typalign);
		}

		bool		skip = false;

		// Calling through the frame does not apply strictness by itself, so a strict function is
		// skipped here if any argument is null, and the result item is null.
		if (fcinfo->flinfo->fn_strict)
			for (int j = 0; j < fcinfo->nargs; j++)
				if (fcinfo->argnull[j])
					skip = true;
		if (skip)
		{
			values[i] = 0;
			nulls[i] = true;
			continue;
		}
		// Reset for each call, or a null result would carry over to the next item.
		fcinfo->isnull = false;
		values[i] = FunctionCallInvoke(fcinfo);
		nulls[i] = fcinfo->isnull;
	}

	bool		hasnulls;
	int32		nbytes = sum_footprints(values, nulls, nitems, out.typlen, out.typalign,
										&hasnulls);
	// The results are not freed: a function may hand back its argument, which points into the
	// input array.
	ArrayHeader *result = build_array(values, nulls, nitems, ndim, ARR_DIMS(v), ARR_LBOUND(v),
									  retType, out.typlen, out.typbyval, out.typalign, hasnulls,
									  nbytes, false);

	// The last item's null flag must not be taken for the result of the whole call.
	fcinfo->isnull = false;
	VQ_RETURN_POINTER(result);
}

/* ---------- comparison, hashing and containment ---------- */

namespace
{

/* A walk over the items of an array in storage order. */
struct ArrayCursor
{
	// Stands at the next present item; pos counts nulls too, so the two advance separately.
	char	   *ptr;
	const bits8 *bitmap;
	int			pos;
	int16		typlen;
	bool		typbyval;
	char		typalign;

	ArrayCursor(ArrayHeader *a, int16 len, bool byval, char align)
		: ptr(ARR_DATA_PTR(a)), bitmap(ARR_NULLBITMAP(a)), pos(0), typlen(len),
		  typbyval(byval), typalign(align)
	{
	}

	/* The next item; false for a null. */
	bool next(Datum *value)
	{
		// There is no test for the end, so the caller must stop after the array's item count.
		if (item_is_null(bitmap, pos++))
		{
			*value = 0;
			return false;
		}
		*value = fetch_att(ptr, typbyval, typlen);
		ptr = next_element(ptr, typlen, typalign);
		return true;
	}
};

}								/* namespace */

static ArrayHeader *
array_arg(FunctionCallFrame *fcinfo, int n)
{
	return reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(n));
}

/* Frees an argument's expanded copy, when the fetch made one. */
static void
free_array_arg(FunctionCallFrame *fcinfo, ArrayHeader *a, int n)
{
	// A fetch that expanded nothing returns the argument itself, which belongs to the caller. n
	// must be the number under which a was fetched, or the comparison means nothing.
	if (reinterpret_cast<Pointer>(a) != VQ_GETARG_POINTER(n))
		pfree(a);
}

static int
array_nitems(ArrayHeader *a)
{
	return ArrayGetNItems(a->dim_count, ARR_DIMS(a));
}

/*
 * The element type's type-cache entry, kept in the routine's per-call
 * cache and looked up again only for another element type.
 */
static TypeCacheRecord *
element_type_entry(FunctionCallFrame *fcinfo, Oid element_type, int flags)
{
	// fn_extra holds a type-cache entry here and an ArrayIoCache in the I/O and fill routines, so
	// one routine must not use both through the same lookup record.
	TypeCacheRecord *entry = fcinfo->flinfo
		? static_cast<TypeCacheRecord *>(fcinfo->flinfo->fn_extra) : nullptr;

	// Only the element type is compared, not flags. This works because a routine asks for the same
	// flag on each call.
	if (entry == nullptr || entry->type_id != element_type)
	{
		entry = lookup_type_cache(element_type, flags);
		if (fcinfo->flinfo)
			fcinfo->flinfo->fn_extra = entry;
	}
	return entry;
}

/*
 * The entry with the support function of flag (TYPECACHE_EQ_OPR_FINFO,
 * TYPECACHE_CMP_PROC_FINFO or TYPECACHE_HASH_PROC_FINFO) looked up; an
 * element type without it is an error.
 */
static TypeCacheRecord *
support_entry(FunctionCallFrame *fcinfo, Oid element_type, int flag)
{
	TypeCacheRecord *entry = element_type_entry(fcinfo, element_type, flag);
	const FunctionLookupInfo *finfo = &entry->hash_proc_finfo;
	const char *what = "a hash function";

	if (flag == TYPECACHE_EQ_OPR_FINFO)
	{
		finfo = &entry->eq_opr_finfo;
		what = "an equality operator";
	}
	else if (flag == TYPECACHE_CMP_PROC_FINFO)
	{
		finfo = &entry->cmp_proc_finfo;
		what = "a comparison function";
	}
	// The entry is returned by the cache even when the type lacks the function, so the missing
	// function shows only in its InvalidOid.
	if (finfo->fn_oid == InvalidOid)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("could not identify %s for type %s", what, format_type_be(element_type))));
	return entry;
}

static void
check_same_element_type(ArrayHeader *a, ArrayHeader *b)
{
	if (a->element_oid != b->element_oid)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("cannot compare arrays of different element types")));
}

/* Calls a two-argument element function on a frame set up for it. */
static Datum
call_element_function(FunctionCallFrame *frame, Datum a, Datum b)
{
	// The whole frame is set again for each call, since a function may change its arguments or
	// leave isnull set.
	frame->arg[0] = a;
	frame->arg[1] = b;
	frame->argnull[0] = false;
	frame->argnull[1] = false;
	frame->isnull = false;
	return FunctionCallInvoke(frame);
}

static bool
same_shape(ArrayHeader *a, ArrayHeader *b)
{
	const int	ndim = a->dim_count;

	// The counts are compared first, so both lists have the same length when memcmp reads them.
	// Lower bounds count: [0:1]={1,2} and {1,2} differ in shape.
	return ndim == b->dim_count &&
		memcmp(ARR_DIMS(a), ARR_DIMS(b), ndim * sizeof(int)) == 0 &&
		memcmp(ARR_LBOUND(a), ARR_LBOUND(b), ndim * sizeof(int)) == 0;
}

// Equal means the same shape and pairwise equal items, where two nulls match and a null differs
// from a value. A difference in shape settles the answer before an equality operator is even
// needed.
Datum
array_eq(VQ_FUNCTION_ARGS)
{
	ArrayHeader *a1 = array_arg(fcinfo, 0);
	ArrayHeader *a2 = array_arg(fcinfo, 1);
	bool		result = true;

	check_same_element_type(a1, a2);
	if (!same_shape(a1, a2))
		result = false;
	else
	{
		TypeCacheRecord *entry = support_entry(fcinfo, a1->element_oid, TYPECACHE_EQ_OPR_FINFO);
		FunctionCallFrame frame;
		ArrayCursor c1(a1, entry->typlen, entry->typbyval, entry->typalign);
		ArrayCursor c2(a2, entry->typlen, entry->typbyval, entry->typalign);
		const int	nitems = array_nitems(a1);

		InitFunctionCallFrame(&frame, &entry->eq_opr_finfo, 2, VQ_GET_COLLATION(), nullptr,
							  nullptr);
		for (int i = 0; i < nitems; i++)
		{
			Datum		e1;
			Datum		e2;
			bool		present1 = c1.next(&e1);
			bool		present2 = c2.next(&e2);

			if (!present1 && !present2)
				continue;
			// The operator is called only when both items are present, as the first test catches a
			// single null.
			if (present1 != present2 ||
				!DatumGetBool(call_element_function(&frame, e1, e2)))
			{
				result = false;
				break;
			}
		}
	}
	free_array_arg(fcinfo, a1, 0);
	free_array_arg(fcinfo, a2, 1);
	VQ_RETURN_BOOL(result);
}

Datum
array_ne(VQ_FUNCTION_ARGS)
{
	// Passes the same frame on, so array_eq's cached type entry is shared.
	VQ_RETURN_BOOL(!DatumGetBool(array_eq(fcinfo)));
}

/* Compares two values by sign: -1, 0 or 1. */
template <typename T>
static int
sign_compare(T a, T b)
{
	return a < b ? -1 : a > b ? 1 : 0;
}

/* The total order of arrays: items, then item counts, dimensions, lengths, lower bounds. */
static int
array_cmp(FunctionCallFrame *fcinfo)
{
	ArrayHeader *a1 = array_arg(fcinfo, 0);
	ArrayHeader *a2 = array_arg(fcinfo, 1);
	const Oid	element_type = a1->element_oid;

	// The comparison function below is taken from the first array's type and applied to both,
	// which needs the types to agree.
	check_same_element_type(a1, a2);

	TypeCacheRecord *entry = support_entry(fcinfo, element_type, TYPECACHE_CMP_PROC_FINFO);

	const int	nitems1 = array_nitems(a1);
	const int	nitems2 = array_nitems(a2);
	FunctionCallFrame frame;
	ArrayCursor c1(a1, entry->typlen, entry->typbyval, entry->typalign);
	ArrayCursor c2(a2, entry->typlen, entry->typbyval, entry->typalign);
	int			result = 0;

	InitFunctionCallFrame(&frame, &entry->cmp_proc_finfo, 2, VQ_GET_COLLATION(), nullptr,
						  nullptr);
	for (int i = 0; i < Min(nitems1, nitems2) && result == 0; i++)
	{
		Datum		e1;
		Datum		e2;
		bool		present1 = c1.next(&e1);
		bool		present2 = c2.next(&e2);

		// Two nulls tie and the comparison goes on with the next item.
		if (!present1 && !present2)
			continue;
		if (!present1)
			result = 1;			/* nulls sort after values */
		else if (!present2)
			result = -1;
		else
			result = sign_compare(DatumGetInt32(call_element_function(&frame, e1, e2)), 0);
	}

	// Each further criterion decides only a tie so far. {1,2} and {{1},{2}} have equal items and
	// counts, so the number of dimensions puts the first one lower.
	if (result == 0)
		result = sign_compare(nitems1, nitems2);
	if (result == 0)
		result = sign_compare(a1->dim_count, a2->dim_count);
	// Reached with a result of 0 only if both have the same number of dimensions, so indexing the
	// second array by the first one's count stays in range.
	for (int i = 0; i < a1->dim_count && result == 0; i++)
		result = sign_compare(ARR_DIMS(a1)[i], ARR_DIMS(a2)[i]);
	for (int i = 0; i < a1->dim_count && result == 0; i++)
		result = sign_compare(ARR_LBOUND(a1)[i], ARR_LBOUND(a2)[i]);

	free_array_arg(fcinfo, a1, 0);
	free_array_arg(fcinfo, a2, 1);
	return result;
}

Datum
array_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(array_cmp(fcinfo) < 0);
}

Datum
array_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(array_cmp(fcinfo) > 0);
}

Datum
array_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(array_cmp(fcinfo) <= 0);
}

Datum
array_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(array_cmp(fcinfo) >= 0);
}

Datum
btarraycmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(array_cmp(fcinfo));
}

Datum
array_larger(VQ_FUNCTION_ARGS)
{
	// On a tie the second argument is returned. array_cmp frees only expanded copies of its own,
	// so the original argument is still valid here.
	VQ_RETURN_DATUM(array_cmp(fcinfo) > 0 ? VQ_GETARG_DATUM(0) : VQ_GETARG_DATUM(1));
}

Datum
array_smaller(VQ_FUNCTION_ARGS)
{
	// As in array_larger, a tie returns the second argument.
	VQ_RETURN_DATUM(array_cmp(fcinfo) < 0 ? VQ_GETARG_DATUM(0) : VQ_GETARG_DATUM(1));
}

/* h = h * 31 + element hash over the items, nulls hashing as 0; shape plays no part. */
Datum
hash_array(VQ_FUNCTION_ARGS)
{
	ArrayHeader *a = array_arg(fcinfo, 0);
	const Oid	element_type = a->element_oid;
	// Arrays that array_eq finds equal hash alike, given an element hash that agrees with element
	// equality; {1,2} and {{1},{2}} also hash alike although they are not equal.
	TypeCacheRecord *entry = support_entry(fcinfo, element_type, TYPECACHE_HASH_PROC_FINFO);

	FunctionCallFrame frame;
	ArrayCursor c(a, entry->typlen, entry->typbyval, entry->typalign);
	const int	nitems = array_nitems(a);
	// Starting from 1 lets leading nulls count: an empty array gives 1, {NULL} gives 31 and
	// {NULL,NULL} gives 961.
	uint32		result = 1;

	InitFunctionCallFrame(&frame, &entry->hash_proc_finfo, 1, InvalidOid, nullptr, nullptr);
	for (int i = 0; i < nitems; i++)
	{
		Datum		e;
		uint32		elthash = 0;

		if (c.next(&e))
		{
			frame.arg[0] = e;
			frame.argnull[0] = false;
			frame.isnull = false;
			elthash = DatumGetUInt32(FunctionCallInvoke(&frame));
		}
		// Unsigned arithmetic wraps by definition, so long arrays need no overflow check.
		result = result * 31u + elthash;
	}
	free_array_arg(fcinfo, a, 0);
	VQ_RETURN_UINT32(result);
}

/*
 * Whether every item of A (match_all) or some item of A is equal to an
 * item of B; nulls never match.
 */
static bool
array_contain_compare(FunctionCallFrame *fcinfo, ArrayHeader *a, ArrayHeader *b,
					  bool match_all)
{
	check_same_element_type(a, b);

	TypeCacheRecord *entry = support_entry(fcinfo, a->element_oid, TYPECACHE_EQ_OPR_FINFO);
	Datum	   *values2;
	bool	   *nulls2;
	int			nelems2;

	// B is unpacked once because it is scanned again for each item of A. The null flags are
	// requested, since without them a null in B would raise an error.
	deconstruct_array(b, b->element_oid, entry->typlen, entry->typbyval, entry->typalign,
					  &values2, &nulls2, &nelems2);

	FunctionCallFrame frame;
	ArrayCursor c(a, entry->typlen, entry->typbyval, entry->typalign);
	const int	nitems = array_nitems(a);
	// The answer if the loop finds nothing to change it: an empty A is contained in anything but
	// overlaps nothing.
	bool		result = match_all;

	InitFunctionCallFrame(&frame, &entry->eq_opr_finfo, 2, VQ_GET_COLLATION(), nullptr,
						  nullptr);
	for (int i = 0; i < nitems; i++)
	{
		Datum		e;

		/* Every element meets every element of the other: let two long arrays be cancelled. */
		InterruptCheck();
		if (!c.next(&e))
		{
			// A null has no equal, so it settles the question for match_all and is merely passed
			// over otherwise.
			if (match_all)
			{
				result = false;
				break;
			}
			continue;
		}

		bool		found = false;

		for (int j = 0; j < nelems2 && !found; j++)
			if (!nulls2[j] && DatumGetBool(call_element_function(&frame, e, values2[j])))
				found = true;
		// One match proves an overlap; below, one item without a match disproves containment.
		if (found && !match_all)
		{
			result = true;
			break;
		}
		if (!found && match_all)
		{
			result = false;
			break;
		}
	}
	pfree(values2);
	pfree(nulls2);
	return result;
}

/* One of the set operators over arguments x and y: compare (first, second). */
static Datum
containment(FunctionCallFrame *fcinfo, bool swap, bool match_all)
{
	ArrayHeader *x = array_arg(fcinfo, 0);
	ArrayHeader *y = array_arg(fcinfo, 1);
	// array_contain_compare asks about the items of its first array, so swap decides whose items
	// must be found.
	bool		result = swap ? array_contain_compare(fcinfo, y, x, match_all)
		: array_contain_compare(fcinfo, x, y, match_all);

	free_array_arg(fcinfo, x, 0);
	free_array_arg(fcinfo, y, 1);
	VQ_RETURN_BOOL(result);
}

Datum
arrayoverlap(VQ_FUNCTION_ARGS)
{
	return containment(fcinfo, false, false);
}

Datum
arraycontains(VQ_FUNCTION_ARGS)
{
	// x contains y if every item of y is found in x, hence the swapped order.
	return containment(fcinfo, true, true);
}

Datum
arraycontained(VQ_FUNCTION_ARGS)
{
	return containment(fcinfo, false, true);
}

/* ---------- shape inspectors ---------- */

static bool
usable_shape(ArrayHeader *a)
{
	// An empty array has no dimensions; the inspectors answer it with null.
	return a->dim_count > 0 && a->dim_count <= kMaxDim;
}

Datum
array_ndims(VQ_FUNCTION_ARGS)
{
	ArrayHeader *a = array_arg(fcinfo, 0);

	if (!usable_shape(a))
		VQ_RETURN_NULL();
	VQ_RETURN_INT32(a->dim_count);
}

Datum
array_dims(VQ_FUNCTION_ARGS)
{
	ArrayHeader *a = array_arg(fcinfo, 0);

	if (!usable_shape(a))
		VQ_RETURN_NULL();

	// At most 25 characters per dimension, two numbers of up to 11 and three marks, plus one
	// terminator for the whole text.
	char		buf[kMaxDim * 25 + 1];
	char	   *p = buf;

	for (int i = 0; i < a->dim_count; i++)
		p += vq_snprintf(p, 26, "[%d:" INT64_FORMAT "]", ARR_LBOUND(a)[i],
						 static_cast<int64>(ARR_LBOUND(a)[i]) + ARR_DIMS(a)[i] - 1);
	VQ_RETURN_TEXT_P(cstring_to_text(buf));
}

namespace
{

enum class DimensionFact
{
	kLower,
	kUpper,
	kLength,
};

}								/* namespace */

/* A fact of the 1-based dimension asked for; null when there is no such dimension. */
static Datum
dimension_fact(FunctionCallFrame *fcinfo, DimensionFact fact)
{
	ArrayHeader *a = array_arg(fcinfo, 0);
	const int	reqdim = VQ_GETARG_INT32(1);

	// Dimensions are counted from 1, so 0 and negative numbers name none.
	if (!usable_shape(a) || reqdim <= 0 || reqdim > a->dim_count)
		VQ_RETURN_NULL();

	const int	lower = ARR_LBOUND(a)[reqdim - 1];
	const int	length = ARR_DIMS(a)[reqdim - 1];

	switch (fact)
	{
		case DimensionFact::kLower:
			VQ_RETURN_INT32(lower);
		case DimensionFact::kUpper:
			VQ_RETURN_INT32(lower + length - 1);
		case DimensionFact::kLength:
			break;
	}
	VQ_RETURN_INT32(length);
}

Datum
array_lower(VQ_FUNCTION_ARGS)
{
	return dimension_fact(fcinfo, DimensionFact::kLower);
}

Datum
array_upper(VQ_FUNCTION_ARGS)
{
	return dimension_fact(fcinfo, DimensionFact::kUpper);
}

Datum
array_length(VQ_FUNCTION_ARGS)
{
	return dimension_fact(fcinfo, DimensionFact::kLength);
}

/* ---------- fill ---------- */

/* The int4 items of a dimension or lower-bound argument, checked. */
static const int *
fill_shape_items(ArrayHeader *a, int *n)
{
	if (a->dim_count != 1)
		ereport(ERROR,
				(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
				 errmsg("wrong number of array subscripts"),
				 errdetail("Dimension array must be one dimensional.")));
	if (ARR_LBOUND(a)[0] != 1)
		ereport(ERROR,
				(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
				 errmsg("wrong range of array subscripts"),
				 errdetail("Lower bound of dimension array must be one.")));
	if (array_contains_nulls(a))
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("dimension values cannot be null")));
	*n = ARR_DIMS(a)[0];
	// Reading the data area as plain ints relies on the checks above, because a null would have
	// left no slot, and on the argument being an int4 array. The result points into a, which must
	// stay allocated.
	return reinterpret_cast<const int *>(ARR_DATA_PTR(a));
}

static ArrayHeader *
array_fill_internal(ArrayHeader *dims, ArrayHeader *lbs, Datum value, bool isnull,
					Oid elmtype, FunctionCallFrame *fcinfo)
{
	int			ndims;
	const int  *dimv = fill_shape_items(dims, &ndims);
	int			ones[kMaxDim];
	const int  *lbsv = ones;

	// Tested before the default lower bounds are used, as ones has only kMaxDim entries.
	if (ndims > kMaxDim)
		too_many_dimensions(ndims);
	if (lbs)
	{
		int			nlbs;

		lbsv = fill_shape_items(lbs, &nlbs);
		if (nlbs != ndims)
			ereport(ERROR,
					(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
					 errmsg("wrong number of array subscripts"),
					 errdetail("Low bound array has different size than dimensions array.")));
	}
	else
		for (int i = 0; i < kMaxDim; i++)
			ones[i] = 1;

	if (ndims == 0)
		return construct_empty_array(elmtype);

	const int	nitems = ArrayGetNItems(ndims, dimv);
	ArrayIoCache *cache = array_element_cache(fcinfo, elmtype);

	if (isnull)
	{
		// No item has bytes, so the array consists of header and bitmap alone. The shell's zeroed
		// bitmap already says null for each item, and nothing remains to be written.
		int32		nbytes = ARR_OVERHEAD_WITHNULLS(ndims, nitems);

		return array_make_shell(ndims, dimv, lbsv, nbytes, elmtype, nbytes);
	}

	if (cache->typlen == -1)
		value = PointerGetDatum(VQ_DETOAST_DATUM(value));

	const int	footprint = static_cast<int>(att_align_nominal(
		array_element_size(value, cache->typlen), cache->typalign));
	int32		total;

	// The product is checked for int overflow before it is compared with the limit. A footprint of
	// 8 and 1000 items give 8000 bytes.
	if (__builtin_mul_overflow(footprint, nitems, &total) || total > kMaxArrayDataBytes)
		data_too_large();

	ArrayHeader *result = array_make_shell(ndims, dimv, lbsv, total + ARR_OVERHEAD_NONULLS(ndims),
										   elmtype, 0);
	char	   *p = ARR_DATA_PTR(result);

	/* Encode once, then copy the bytes to every position. */
	if (nitems > 0)
		ArrayCastAndSet(value, cache->typlen, cache->typbyval, cache->typalign, p);
	// Copies the padding along with the value, so item i lies at i * footprint and is aligned like
	// the first.
	for (int i = 1; i < nitems; i++)
		memcpy(p + static_cast<Size>(i) * footprint, p, footprint);
	return result;
}

static Datum
array_fill_call(FunctionCallFrame *fcinfo, bool with_lbs)
{
	// Only the shape arguments must be present; a null fill value is a legitimate request and is
	// handled separately.
	if (VQ_ARGISNULL(1) || (with_lbs && VQ_ARGISNULL(2)))
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("dimension array or low bound array cannot be null")));

	// The element type is that of the fill value's expression, since the value itself does not
	// tell it.
	Oid			elmtype = get_fn_expr_argtype(fcinfo->flinfo, 0);

	if (elmtype == InvalidOid)
		elog(ERROR, "could not determine data type of input");

	ArrayHeader *dims = array_arg(fcinfo, 1);
	ArrayHeader *lbs = with_lbs ? array_arg(fcinfo, 2) : nullptr;
	const bool	isnull = VQ_ARGISNULL(0);

	VQ_RETURN_POINTER(array_fill_internal(dims, lbs, isnull ? 0 : VQ_GETARG_DATUM(0), isnull,
										  elmtype, fcinfo));
}

Datum
array_fill(VQ_FUNCTION_ARGS)
{
	return array_fill_call(fcinfo, false);
}

Datum
array_fill_with_lower_bounds(VQ_FUNCTION_ARGS)
{
	return array_fill_call(fcinfo, true);
}

/* ---------- remove and replace ---------- */

static ArrayHeader *
array_replace_internal(ArrayHeader *array, Datum search, bool search_isnull, Datum replace,
					   bool replace_isnull, bool remove, Oid collation,
					   FunctionCallFrame *fcinfo)
{
	const int	ndim = array->dim_count;
	const int	nitems = array_nitems(array);
	const Oid	element_type = array->element_oid;

	// With no items there is nothing to match, and the array is returned as it came.
	if (nitems <= 0)
		return array;
	// Removing single items would leave rows of unequal length, so only one dimension is allowed.
	// Replacing keeps the count and works for any shape.
	if (remove && ndim > 1)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("removing elements from multidimensional arrays is not supported")));

	TypeCacheRecord *entry = support_entry(fcinfo, element_type, TYPECACHE_EQ_OPR_FINFO);
	const int16 typlen = entry->typlen;

	if (typlen == -1)
	{
		// The search value is compared with each item and the replacement may be stored many
		// times, so both are expanded once up front.
		if (!search_isnull)
			search = PointerGetDatum(VQ_DETOAST_DATUM(search));
		if (!replace_isnull)
			replace = PointerGetDatum(VQ_DETOAST_DATUM(replace));
	}

	Datum	   *values = palloc_array<Datum>(nitems);
	bool	   *nulls = palloc_array<bool>(nitems);
	FunctionCallFrame frame;
	ArrayCursor c(array, typlen, entry->typbyval, entry->typalign);
	// Where the next kept item goes. It falls behind i once something has been removed.
	int			nresult = 0;
	bool		changed = false;

	InitFunctionCallFrame(&frame, &entry->eq_opr_finfo, 2, collation, nullptr, nullptr);
	for (int i = 0; i < nitems; i++)
	{
		Datum		e;
		bool		isnull = !c.next(&e);

		if (isnull)
		{
			// A null search value matches null items by this test alone; the equality operator is
			// not asked about nulls.
			if (search_isnull)
			{
				if (remove)
				{
					changed = true;
					continue;
				}
				// Replacing null by null changes nothing, so changed stays false and the original
				// array can be returned.
				if (!replace_isnull)
				{
					e = replace;
					isnull = false;
					changed = true;
				}
			}
		}
		else if (!search_isnull)
		{
			Datum		eq = call_element_function(&frame, e, search);

			// A null answer from the operator counts as no match.
			if (!frame.isnull && DatumGetBool(eq))
			{
				changed = true;
				if (remove)
					continue;
				e = replace;
				isnull = replace_isnull;
			}
		}
		values[nresult] = e;
		nulls[nresult] = isnull;
		nresult++;
	}

	// Without a match the input array itself is returned, not a copy. The lists can go, as their
	// entries only point into it.
	if (!changed)
	{
		pfree(values);
		pfree(nulls);
		return array;
	}
	// Only removal can get here with no items left, because replacing keeps them all.
	if (nresult == 0)
		return construct_empty_array(element_type);

	int			dims[kMaxDim];
	bool		hasnulls;
	int32		nbytes = sum_footprints(values, nulls, nresult, typlen, entry->typalign,
										&hasnulls);

	memcpy(dims, ARR_DIMS(array), ndim * sizeof(int));
	// The lower bound is kept: removing one item from [3:5] leaves [3:4].
	if (remove)
		dims[0] = nresult;
	// The values are not freed while copying, since they point into the source array or at the
	// shared replacement.
	return build_array(values, nulls, nresult, ndim, dims, ARR_LBOUND(array), element_type,
					   typlen, entry->typbyval, entry->typalign, hasnulls, nbytes, false);
}

Datum
array_remove(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();
	// With remove set the replacement is not used, so 0 and null are passed for it.
	VQ_RETURN_POINTER(array_replace_internal(array_arg(fcinfo, 0), VQ_GETARG_DATUM(1),
											 VQ_ARGISNULL(1), 0, true, true,
											 VQ_GET_COLLATION(), fcinfo));
}

Datum
array_replace(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();
	VQ_RETURN_POINTER(array_replace_internal(array_arg(fcinfo, 0), VQ_GETARG_DATUM(1),
											 VQ_ARGISNULL(1), VQ_GETARG_DATUM(2),
											 VQ_ARGISNULL(2), false, VQ_GET_COLLATION(),
											 fcinfo));
}

/* ---------- set-returning functions ---------- */

namespace
{

struct UnnestState
{
	// Must live as long as the set is being returned, because elemdataptr and arraynullsptr point
	// into it.
	ArrayHeader *arr;
	// Counts nulls as well, while elemdataptr moves only past present items.
	int			nextelem;
	int			numelems;
	char	   *elemdataptr;
	const bits8 *arraynullsptr;
	int16		elmlen;
	bool		elmbyval;
	char		elmalign;
};

/* Subscripts still to give, counted in 64 bits so that the last int32 ends the walk. */
struct SubscriptsState
{
	// First subscript not yet given; the walk is over once it exceeds last.
	int64		next;
	int64		last;
	// With reverse the walk takes subscripts from last downwards and leaves next alone.
	bool		reverse;
};

}								/* namespace */

Datum
array_unnest(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		// The state, and an expanded copy of the array if the fetch makes one, must survive until
		// the last call, so both are allocated after switching to the long-lived context.
		MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		UnnestState *state = palloc0_object<UnnestState>();
		ArrayHeader *arr = array_arg(fcinfo, 0);

		state->arr = arr;
		state->nextelem = 0;
		state->numelems = array_nitems(arr);
		state->elemdataptr = ARR_DATA_PTR(arr);
		state->arraynullsptr = ARR_NULLBITMAP(arr);
		get_typlenbyvalalign(arr->element_oid, &state->elmlen, &state->elmbyval,
							 &state->elmalign);
		funcctx->user_fctx = state;
		SwitchToMemoryContext(old);
	}
	funcctx = SRF_PERCALL_SETUP();

	UnnestState *state = static_cast<UnnestState *>(funcctx->user_fctx);

	if (state->nextelem >= state->numelems)
		SRF_RETURN_DONE(funcctx);

	const int	k = state->nextelem++;

	if (item_is_null(state->arraynullsptr, k))
	{
		// A null row is returned as a row with the null flag set; it does not end the set.
		fcinfo->isnull = true;
		SRF_RETURN_NEXT(funcctx, static_cast<Datum>(0));
	}

	Datum		elem = fetch_att(state->elemdataptr, state->elmbyval, state->elmlen);

	// The pointer is moved on before returning, as the next call resumes from the saved state. The
	// element handed out still points into the array.
	state->elemdataptr = next_element(state->elemdataptr, state->elmlen, state->elmalign);
	SRF_RETURN_NEXT(funcctx, elem);
}

Datum
generate_subscripts(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		ArrayHeader *a = array_arg(fcinfo, 0);
		const int	reqdim = VQ_GETARG_INT32(1);

		funcctx = SRF_FIRSTCALL_INIT();

		// Only numbers are kept between calls, so the array itself need not outlive the first one.
		// Zeroed memory leaves reverse false.
		SubscriptsState *state = static_cast<SubscriptsState *>(
			MemoryContextAllocZero(funcctx->multi_call_memory_ctx, sizeof(SubscriptsState)));

		if (!usable_shape(a) || reqdim <= 0 || reqdim > a->dim_count)
		{
			// An empty range: the first test for the end already finds 1 > 0, and the set has no
			// rows.
			state->next = 1;
			state->last = 0;
		}
		else
		{
			state->next = ARR_LBOUND(a)[reqdim - 1];
			state->last = static_cast<int64>(ARR_LBOUND(a)[reqdim - 1]) +
				ARR_DIMS(a)[reqdim - 1] - 1;
			// The direction is an optional third argument, looked at only if it was passed.
			state->reverse = VQ_NARGS() >= 3 && VQ_GETARG_BOOL(2);
		}
		funcctx->user_fctx = state;
	}
	funcctx = SRF_PERCALL_SETUP();

	SubscriptsState *state = static_cast<SubscriptsState *>(funcctx->user_fctx);

	if (state->next > state->last)
		SRF_RETURN_DONE(funcctx);
	// In 64 bits a range that ends at 2147483647 still stops, as next becomes 2147483648; a
	// downward walk to -2147483648 ends the same way.
	if (state->reverse)
		SRF_RETURN_NEXT(funcctx, Int32GetDatum(static_cast<int32>(state->last--)));
	SRF_RETURN_NEXT(funcctx, Int32GetDatum(static_cast<int32>(state->next++)));
}

Datum
generate_subscripts_nodir(VQ_FUNCTION_ARGS)
{
	// The shared body looks at the argument count, so the two-argument form needs nothing more.
	return generate_subscripts(fcinfo);
}

/* ---------- the accumulator ---------- */

ArrayBuildAccumulator *
accumArrayResult(ArrayBuildAccumulator *astate, Datum dvalue, bool disnull, Oid element_type,
				 MemoryContext rcontext)
{
	MemoryContext old;

	if (astate == nullptr)
	{
		// The accumulator gets a context of its own under rcontext, so deleting that context later
		// releases the accumulator, its lists and the copied values in one step. On later calls
		// rcontext is not used.
		MemoryContext arr_context = AllocSetContextCreate(rcontext, "accumArrayResult", 0, 8192,
														  8388608);

		old = SwitchToMemoryContext(arr_context);
		astate = palloc_object<ArrayBuildAccumulator>();
		astate->mcontext = arr_context;
		// Room for 64 items at first, doubled whenever it is full, so adding n items moves the
		// lists only a few times.
		astate->alen = 64;
		astate->dvalues = palloc_array<Datum>(astate->alen);
		astate->dnulls = palloc_array<bool>(astate->alen);
		astate->nelems = 0;
		astate->element_type = element_type;
		get_typlenbyvalalign(element_type, &astate->typlen, &astate->typbyval,
							 &astate->typalign);
	}
	else
	{
		old = SwitchToMemoryContext(astate->mcontext);
		Assert(astate->element_type == element_type);
		if (astate->nelems >= astate->alen)
		{
			astate->alen *= 2;
			astate->dvalues = static_cast<Datum *>(
				repalloc(astate->dvalues, astate->alen * sizeof(Datum)));
			astate->dnulls = static_cast<bool *>(
				repalloc(astate->dnulls, astate->alen * sizeof(bool)));
		}
	}

	// The caller's value may be gone before the array is built, so by-reference values are copied
	// into the accumulator's context, which is current here. Nulls and by-value entries need no
	// copy.
	if (!disnull && !astate->typbyval)
	{
		// Expanding now means that the stored copy no longer depends on toasted storage and can be
		// measured directly later on.
		if (astate->typlen == -1)
			dvalue = PointerGetDatum(VQ_DETOAST_DATUM_COPY(dvalue));
		else
			dvalue = datumCopy(dvalue, astate->typbyval, astate->typlen);
	}
	astate->dvalues[astate->nelems] = dvalue;
	astate->dnulls[astate->nelems] = disnull;
	astate->nelems++;
	SwitchToMemoryContext(old);
	// The caller must keep the returned pointer: after a first call with null it is the only
	// reference to the accumulator.
	return astate;
}

// One dimension, lower bound 1, over all collected items. The accumulator is deleted with its
// context, so astate must not be used afterwards.
Datum
makeArrayResult(ArrayBuildAccumulator *astate, MemoryContext rcontext)
{
	int			dims[1] = {astate->nelems};
	int			lbs[1] = {1};

	return makeMdArrayResult(astate, 1, dims, lbs, rcontext, true);
}

// The caller chooses the shape, and the product of dims must not exceed the number of collected
// items, as that many entries are read. With release false the accumulator stays usable for adding
// more.
Datum
makeMdArrayResult(ArrayBuildAccumulator *astate, int ndims, int *dims, int *lbs,
				  MemoryContext rcontext, bool release)
{
	// Only the result is allocated in rcontext. It holds copies of the values, which is why the
	// accumulator's context can be deleted right after.
	MemoryContext old = SwitchToMemoryContext(rcontext);
	ArrayHeader *result = construct_md_array(astate->dvalues, astate->dnulls, ndims, dims, lbs,
											 astate->element_type, astate->typlen,
											 astate->typbyval, astate->typalign);

	SwitchToMemoryContext(old);
	if (release)
		MemoryContextDelete(astate->mcontext);
	return PointerGetDatum(result);
}
