/*
 * array.h
 *	  The stored form of array values and the routines that build, take
 *	  apart and walk them.
 *
 * An array is one variable-length value: the header (length word,
 * dimension count, data offset or 0 when there is no null bitmap, element
 * type), the dimension lengths and lower bounds, the optional null bitmap
 * (bit set = present, least significant bit first) and the non-null
 * elements in row-major order, each aligned by its type's alignment code.
 */
#ifndef VQ_UTILS_ARRAY_H
#define VQ_UTILS_ARRAY_H

#include "c.h"

#include "fmgr.h"
#include "nodes/memnodes.h"
#include "vq_varlena.h"

struct ArrayHeader
{
	int32		vl_len_;		/* the header word; never read directly */
	int32		dim_count;		/* 0 to kMaxDim; 0 only for an empty array */
	int32		data_start;		/* offset of the data with a bitmap, else 0 */
	Oid			element_oid;	/* element type */
};

constexpr int kMaxDim = 6;
/* The largest allocation divided by the size of a Datum. */
constexpr int kMaxArraySize = 0x3FFFFFFF / static_cast<int>(sizeof(Datum));
constexpr int kMaxArrayDataBytes = 0x3FFFFFFF;

static inline int *
ARR_DIMS(ArrayHeader *a)
{
	return reinterpret_cast<int *>(reinterpret_cast<char *>(a) + sizeof(ArrayHeader));
}
static inline int *
ARR_LBOUND(ArrayHeader *a)
{
	return ARR_DIMS(a) + a->dim_count;
}
static inline bool
ARR_HASNULL(const ArrayHeader *a)
{
	return a->data_start != 0;
}
static inline bits8 *
ARR_NULLBITMAP(ArrayHeader *a)
{
	return ARR_HASNULL(a) ? reinterpret_cast<bits8 *>(ARR_LBOUND(a) + a->dim_count) : nullptr;
}
/* Offset of the data of an array without nulls, and with a bitmap for nitems. */
static inline int32
ARR_OVERHEAD_NONULLS(int ndims)
{
	return static_cast<int32>(MAXALIGN(sizeof(ArrayHeader) + 2 * sizeof(int) * ndims));
}
static inline int32
ARR_OVERHEAD_WITHNULLS(int ndims, int nitems)
{
	return static_cast<int32>(MAXALIGN(sizeof(ArrayHeader) + 2 * sizeof(int) * ndims +
									   (nitems + 7) / 8));
}
static inline int32
ARR_DATA_OFFSET(const ArrayHeader *a)
{
	return ARR_HASNULL(a) ? a->data_start : ARR_OVERHEAD_NONULLS(a->dim_count);
}
static inline char *
ARR_DATA_PTR(ArrayHeader *a)
{
	return reinterpret_cast<char *>(a) + ARR_DATA_OFFSET(a);
}

/*
 * Per-call cache of an element type's data, kept in the per-call cache
 * pointer of an array routine's lookup record: storage facts, and for the
 * I/O routines the delimiter, I/O parameter and the element's I/O function
 * of the routine's direction with its lookup record.
 */
struct ArrayIoCache
{
	Oid			element_type;	/* the type described; refilled when it changes */
	int16		typlen;
	bool		typbyval;
	char		typalign;
	char		typdelim;
	Oid			typioparam;
	Oid			typiofunc;
	FunctionLookupInfo proc;
};

/* The caches of array_map: source and result element types. */
struct ArrayMapCache
{
	ArrayIoCache inextra;
	ArrayIoCache retextra;
};

/*
 * The state of an array being built one value at a time; everything it
 * owns lives in its own memory context.
 */
struct ArrayBuildAccumulator
{
	MemoryContext mcontext;
	Datum	   *dvalues;
	bool	   *dnulls;
	int32		alen;			/* slots in dvalues and dnulls */
	int32		nelems;			/* values collected */
	Oid			element_type;
	int16		typlen;
	bool		typbyval;
	char		typalign;
};

/* Size of one stored element value (header or terminator included). */
extern Size array_element_size(Datum value, int typlen);

/*
 * Refuses a dimension count below minimum (22023 "invalid number of
 * dimensions") or above kMaxDim (54000).
 */
extern void array_check_dimension_count(int ndims, int minimum);

/* Constructors and deconstruction (arrayfuncs.cpp). */
/* A zeroed array of nbytes with its header, dimensions and lower bounds filled. */
extern ArrayHeader *array_make_shell(int ndim, const int *dims, const int *lbs, Size nbytes,
									 Oid element_type, int32 dataoffset);
extern ArrayHeader *construct_md_array(Datum *elems, bool *nulls, int ndims, int *dims,
									   int *lbs, Oid elmtype, int elmlen, bool elmbyval,
									   char elmalign);
extern ArrayHeader *construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen,
									bool elmbyval, char elmalign);
extern ArrayHeader *construct_empty_array(Oid elmtype);
extern void deconstruct_array(ArrayHeader *array, Oid elmtype, int elmlen, bool elmbyval,
							  char elmalign, Datum **elemsp, bool **nullsp, int *nelemsp);
extern bool array_contains_nulls(ArrayHeader *array);
extern void array_bitmap_copy(bits8 *destbitmap, int destoffset, const bits8 *srcbitmap,
							  int srcoffset, int nitems);
extern void CopyArrayEls(ArrayHeader *array, Datum *values, bool *nulls, int nitems,
						 int typlen, bool typbyval, char typalign, bool freedata);
extern int	ArrayCastAndSet(Datum src, int typlen, bool typbyval, char typalign, char *dest);
extern char *array_skip_elements(char *ptr, int offset, const bits8 *nullbitmap, int nitems,
								 int typlen, bool typbyval, char typalign);
extern int	array_span_bytes(char *ptr, int offset, const bits8 *nullbitmap, int nitems,
							 int typlen, bool typbyval, char typalign);

/* The element description in a routine's per-call cache (no I/O function). */
extern ArrayIoCache *array_element_cache(FunctionCallFrame *fcinfo, Oid element_type);
/* The same with the element's output function (refused when it has none). */
extern ArrayIoCache *array_output_cache(FunctionCallFrame *fcinfo, Oid element_type);
/* Raises 2202E "array subscript out of range". */
vq_attribute_noreturn extern void array_subscript_out_of_range(void);

/* Element access, assignment, slices and mapping. */
extern Datum array_ref(ArrayHeader *array, int nSubscripts, int *indx, int arraytyplen,
					   int elmlen, bool elmbyval, char elmalign, bool *isNull);
extern ArrayHeader *array_set(ArrayHeader *array, int nSubscripts, int *indx, Datum dataValue,
							  bool isNull, int arraytyplen, int elmlen, bool elmbyval,
							  char elmalign);
extern ArrayHeader *array_get_slice(ArrayHeader *array, int nSubscripts, int *upperIndx,
									int *lowerIndx, int arraytyplen, int elmlen, bool elmbyval,
									char elmalign);
extern ArrayHeader *array_set_slice(ArrayHeader *array, int nSubscripts, int *upperIndx,
									int *lowerIndx, ArrayHeader *srcArray, bool isNull,
									int arraytyplen, int elmlen, bool elmbyval, char elmalign);
extern Datum array_map(FunctionCallFrame *fcinfo, Oid inpType, Oid retType,
					   ArrayMapCache *amstate);

/* Accumulating values into a new array. */
extern ArrayBuildAccumulator *accumArrayResult(ArrayBuildAccumulator *astate, Datum dvalue,
											   bool disnull, Oid element_type,
											   MemoryContext rcontext);
extern Datum makeArrayResult(ArrayBuildAccumulator *astate, MemoryContext rcontext);
extern Datum makeMdArrayResult(ArrayBuildAccumulator *astate, int ndims, int *dims, int *lbs,
							   MemoryContext rcontext, bool release);
extern ArrayHeader *create_singleton_array(FunctionCallFrame *fcinfo, Oid element_type,
										   Datum element, int ndims);

/* Iteration over elements or slices. */
struct ArrayElementIterator;
extern ArrayElementIterator *array_create_iterator(ArrayHeader *arr, int slice_ndim);
extern bool array_iterate(ArrayElementIterator *iterator, Datum *value, bool *isnull);
extern void array_free_iterator(ArrayElementIterator *iterator);

/* Index arithmetic and type-modifier lists (arrayutils.cpp). */
extern int	ArrayGetNItems(int ndim, const int *dims);
extern int	ArrayGetOffset(int n, const int *dim, const int *lb, const int *indx);
extern int	ArrayGetOffset0(int n, const int *tup, const int *scale);
extern void mda_get_range(int n, int *span, const int *st, const int *endp);
extern void mda_get_prod(int n, const int *range, int *prod);
extern void mda_get_offset_values(int n, int *dist, const int *prod, const int *span);
extern int	mda_next_tuple(int n, int *curr, const int *span);
extern int32 *ArrayGetIntegerTypmods(ArrayHeader *arr, int *n);

#endif							/* VQ_UTILS_ARRAY_H */
