/*
 * array_userfuncs.cpp
 *	  Growing arrays: appending or prepending one element, concatenating two
 *	  arrays, the transition and final functions of the array aggregate, and
 *	  one-element arrays of any dimension count.
 *
 * Concatenation copies each input's data area as one block; it never
 * decodes elements.
 */
#include "vortaq.h"

#include "executor/aggcontext.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache_types.h"

Datum
array_push(VQ_FUNCTION_ARGS)
{
	Oid			arg0_typeid = get_fn_expr_argtype(fcinfo->flinfo, 0);
	Oid			arg1_typeid = get_fn_expr_argtype(fcinfo->flinfo, 1);

	if (arg0_typeid == InvalidOid || arg1_typeid == InvalidOid)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("could not determine input data types")));

	/* Appending when the first argument is the array, else prepending. */
	Oid			element_type = get_element_type(arg0_typeid);
	const bool	append = element_type != InvalidOid;

	if (!append)
		element_type = get_element_type(arg1_typeid);
	if (element_type == InvalidOid)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("neither input type is an array")));

	const int	arrayarg = append ? 0 : 1;
	const int	elemarg = 1 - arrayarg;
	ArrayHeader *v = VQ_ARGISNULL(arrayarg) ? construct_empty_array(element_type)
		: reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(arrayarg));
	const bool	isNull = VQ_ARGISNULL(elemarg);
	const Datum newelem = isNull ? 0 : VQ_GETARG_DATUM(elemarg);

	int			indx;
	int			lb0 = 1;

	if (v->dim_count == 1)
	{
		lb0 = ARR_LBOUND(v)[0];

		const int	ub = static_cast<int>(static_cast<uint32>(lb0) +
										  static_cast<uint32>(ARR_DIMS(v)[0]) - 1u);

		if (append)
		{
			/* lower bound + length, caught where the addition wraps */
			indx = static_cast<int>(static_cast<uint32>(ub) + 1u);
			if (indx < ub)
				ereport(ERROR,
						(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						 errmsg("integer out of range")));
		}
		else
		{
			indx = static_cast<int>(static_cast<uint32>(lb0) - 1u);
			if (indx > lb0)
				ereport(ERROR,
						(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						 errmsg("integer out of range")));
		}
	}
	else if (v->dim_count == 0)
		indx = 1;
	else
		ereport(ERROR,
				(errcode(ERRCODE_DATA_EXCEPTION),
				 errmsg("argument must be empty or one-dimensional array")));

	ArrayIoCache *cache = array_element_cache(fcinfo, element_type);
	ArrayHeader *result = array_set(v, 1, &indx, newelem, isNull, -1, cache->typlen,
									cache->typbyval, cache->typalign);

	/* Prepending keeps the lower bound: the existing elements move up by one. */
	if (result->dim_count == 1 && v->dim_count == 1)
		ARR_LBOUND(result)[0] = lb0;
	VQ_RETURN_POINTER(result);
}

Datum
array_cat(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0) && VQ_ARGISNULL(1))
		VQ_RETURN_NULL();
	if (VQ_ARGISNULL(0))
		VQ_RETURN_POINTER(VQ_GETARG_VARLENA_P(1));
	if (VQ_ARGISNULL(1))
		VQ_RETURN_POINTER(VQ_GETARG_VARLENA_P(0));

	ArrayHeader *v1 = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
	ArrayHeader *v2 = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(1));
	const Oid	element_type = v1->element_oid;

	if (element_type != v2->element_oid)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("cannot concatenate incompatible arrays"),
				 errdetail("Arrays with element types %s and %s are not compatible for "
						   "concatenation.",
						   format_type_be(element_type), format_type_be(v2->element_oid))));

	const int	ndims1 = v1->dim_count;
	const int	ndims2 = v2->dim_count;

	if (ndims1 == 0 && ndims2 > 0)
		VQ_RETURN_POINTER(v2);
	if (ndims2 == 0)
		VQ_RETURN_POINTER(v1);
	if (ndims1 != ndims2 && ndims1 != ndims2 - 1 && ndims1 != ndims2 + 1)
		ereport(ERROR,
				(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
				 errmsg("cannot concatenate incompatible arrays"),
				 errdetail("Arrays of %d and %d dimensions are not compatible for "
						   "concatenation.", ndims1, ndims2)));

	const int  *dims1 = ARR_DIMS(v1);
	const int  *lbs1 = ARR_LBOUND(v1);
	const int  *dims2 = ARR_DIMS(v2);
	const int  *lbs2 = ARR_LBOUND(v2);
	int			ndims;
	int			dims[kMaxDim];
	int			lbs[kMaxDim];
	int64		firstlen;

	auto differing = [](const char *detail) {
		ereport(ERROR,
				(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
				 errmsg("cannot concatenate incompatible arrays"),
				 errdetail("%s", detail)));
	};

	if (ndims1 == ndims2)
	{
		ndims = ndims1;
		firstlen = static_cast<int64>(dims1[0]) + dims2[0];
		lbs[0] = lbs1[0];
		for (int i = 1; i < ndims; i++)
		{
			if (dims1[i] != dims2[i] || lbs1[i] != lbs2[i])
				differing("Arrays with differing element dimensions are not compatible for "
						  "concatenation.");
			dims[i] = dims1[i];
			lbs[i] = lbs1[i];
		}
	}
	else
	{
		/* The array of one dimension fewer is one new slab of the other. */
		const bool	first_smaller = ndims1 < ndims2;
		const int  *bigdims = first_smaller ? dims2 : dims1;
		const int  *biglbs = first_smaller ? lbs2 : lbs1;
		const int  *smalldims = first_smaller ? dims1 : dims2;
		const int  *smalllbs = first_smaller ? lbs1 : lbs2;

		ndims = Max(ndims1, ndims2);
		firstlen = static_cast<int64>(bigdims[0]) + 1;
		lbs[0] = biglbs[0];
		for (int i = 1; i < ndims; i++)
		{
			if (bigdims[i] != smalldims[i - 1] || biglbs[i] != smalllbs[i - 1])
				differing("Arrays with differing dimensions are not compatible for "
						  "concatenation.");
			dims[i] = bigdims[i];
			lbs[i] = biglbs[i];
		}
	}
	/* The new first dimension's upper bound must stay an int32. */
	if (firstlen > INT32_MAX || static_cast<int64>(lbs[0]) + firstlen - 1 > INT32_MAX)
		array_subscript_out_of_range();
	dims[0] = static_cast<int>(firstlen);

	const int	nitems = ArrayGetNItems(ndims, dims);
	const int	nitems1 = ArrayGetNItems(ndims1, dims1);
	const int	nitems2 = ArrayGetNItems(ndims2, dims2);
	const int	ndatabytes1 = static_cast<int>(VARSIZE(v1)) - ARR_DATA_OFFSET(v1);
	const int	ndatabytes2 = static_cast<int>(VARSIZE(v2)) - ARR_DATA_OFFSET(v2);
	const bool	hasnulls = ARR_HASNULL(v1) || ARR_HASNULL(v2);
	const int32 dataoffset = hasnulls ? ARR_OVERHEAD_WITHNULLS(ndims, nitems) : 0;
	const Size	nbytes = static_cast<Size>(hasnulls ? dataoffset : ARR_OVERHEAD_NONULLS(ndims)) +
		ndatabytes1 + ndatabytes2;
	ArrayHeader *result = array_make_shell(ndims, dims, lbs, nbytes, element_type, dataoffset);

	memcpy(ARR_DATA_PTR(result), ARR_DATA_PTR(v1), ndatabytes1);
	memcpy(ARR_DATA_PTR(result) + ndatabytes1, ARR_DATA_PTR(v2), ndatabytes2);
	if (hasnulls)
	{
		array_bitmap_copy(ARR_NULLBITMAP(result), 0, ARR_NULLBITMAP(v1), 0, nitems1);
		array_bitmap_copy(ARR_NULLBITMAP(result), nitems1, ARR_NULLBITMAP(v2), 0, nitems2);
	}
	VQ_RETURN_POINTER(result);
}

Datum
array_agg_transfn(VQ_FUNCTION_ARGS)
{
	Oid			arg1_typeid = get_fn_expr_argtype(fcinfo->flinfo, 1);
	MemoryContext aggcontext;

	if (arg1_typeid == InvalidOid)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("could not determine input data type")));
	if (!AggCheckCallContext(fcinfo, &aggcontext))
		elog(ERROR, "array_agg_transfn called in non-aggregate context");

	ArrayBuildAccumulator *state = VQ_ARGISNULL(0) ? nullptr
		: reinterpret_cast<ArrayBuildAccumulator *>(VQ_GETARG_POINTER(0));
	Datum		elem = VQ_ARGISNULL(1) ? 0 : VQ_GETARG_DATUM(1);

	state = accumArrayResult(state, elem, VQ_ARGISNULL(1), arg1_typeid, aggcontext);
	VQ_RETURN_POINTER(state);
}

Datum
array_agg_finalfn(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();			/* no input rows */

	ArrayBuildAccumulator *state = reinterpret_cast<ArrayBuildAccumulator *>(VQ_GETARG_POINTER(0));
	int			dims[1] = {state->nelems};
	int			lbs[1] = {1};

	/* The state stays: a window aggregate may call the final function again. */
	VQ_RETURN_DATUM(makeMdArrayResult(state, 1, dims, lbs, CurrentMemoryContext, false));
}

ArrayHeader *
create_singleton_array(FunctionCallFrame *fcinfo, Oid element_type, Datum element, int ndims)
{
	array_check_dimension_count(ndims, 1);

	int			dims[kMaxDim];
	int			lbs[kMaxDim];
	Datum		dvalues[1] = {element};

	for (int i = 0; i < ndims; i++)
	{
		dims[i] = 1;
		lbs[i] = 1;
	}

	ArrayIoCache *cache = array_element_cache(fcinfo, element_type);

	return construct_md_array(dvalues, nullptr, ndims, dims, lbs, element_type, cache->typlen,
							  cache->typbyval, cache->typalign);
}
