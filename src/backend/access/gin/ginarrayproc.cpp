/*
 * ginarrayproc.cpp
 *	  The GIN operator classes of arrays: every element is a key, so that
 *	  overlap, contains, is-contained-by and equality can be answered from
 *	  the index.
 */
#include "vortaq.h"

#include "access/gin_private.h"
#include "utils/array.h"
#include "utils/lsyscache_types.h"

namespace
{

// These functions let a GIN index answer array operators by treating each element as a key.
// Extraction splits a stored or query array into elements and null flags, and for a query also
// picks a search mode that decides whether rows without matching keys are visited. The consistency
// check then judges a row from which query keys it holds, asking for a recheck where that is not
// conclusive. Both query functions switch on the same strategy numbers, so a new strategy needs a
// case in each.
constexpr StrategyNumber GinOverlapStrategy = 1;
constexpr StrategyNumber GinContainsStrategy = 2;
constexpr StrategyNumber GinContainedStrategy = 3;
constexpr StrategyNumber GinEqualStrategy = 4;

/* The elements of a private copy of the array: it stays allocated while the keys are in use. */
Datum *
extract_elements(Datum arg, int32 *nkeys, bool **nullFlags)
{
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(vq_detoast_datum_copy(
		reinterpret_cast<struct varlena *>(DatumGetPointer(arg))));
	int16		elmlen;
	bool		elmbyval;
	char		elmalign;
	Datum	   *elems;
	bool	   *nulls;
	int			nelems;

	get_typlenbyvalalign(array->element_oid, &elmlen, &elmbyval, &elmalign);
	deconstruct_array(array, array->element_oid, elmlen, elmbyval, elmalign, &elems, &nulls, &nelems);
	*nkeys = nelems;
	*nullFlags = nulls;
	return elems;
}

}							/* namespace */

Datum
ginarrayextract(VQ_FUNCTION_ARGS)
{
	int32	   *nkeys = reinterpret_cast<int32 *>(VQ_GETARG_POINTER(1));
	bool	  **nullFlags = reinterpret_cast<bool **>(VQ_GETARG_POINTER(2));

	VQ_RETURN_POINTER(extract_elements(VQ_GETARG_DATUM(0), nkeys, nullFlags));
}

// Checks the argument count before delegating, because ginarrayextract reads the null-flags
// pointer from argument 2.
Datum
ginarrayextract_2args(VQ_FUNCTION_ARGS)
{
	if (VQ_NARGS() < 3)
		elog(ERROR, "ginarrayextract requires three arguments");
	return ginarrayextract(fcinfo);
}

Datum
ginqueryarrayextract(VQ_FUNCTION_ARGS)
{
	int32	   *nkeys = reinterpret_cast<int32 *>(VQ_GETARG_POINTER(1));
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT16(2));
	bool	  **nullFlags = reinterpret_cast<bool **>(VQ_GETARG_POINTER(5));
	int32	   *searchMode = reinterpret_cast<int32 *>(VQ_GETARG_POINTER(6));
	Datum	   *elems = extract_elements(VQ_GETARG_DATUM(0), nkeys, nullFlags);

	switch (strategy)
	{
		// An empty query array overlaps nothing, so the default mode, which finds no rows without
		// keys, is right even then.
		case GinOverlapStrategy:
			*searchMode = GIN_SEARCH_MODE_DEFAULT;
			break;
		// Every array contains the empty array, so a query without keys must visit all rows.
		case GinContainsStrategy:
			*searchMode = *nkeys > 0 ? GIN_SEARCH_MODE_DEFAULT : GIN_SEARCH_MODE_ALL;
			break;
		// An empty stored array is contained in any query but shares no key with it, so empty
		// items have to be included.
		case GinContainedStrategy:
			*searchMode = GIN_SEARCH_MODE_INCLUDE_EMPTY;
			break;
		// An empty query equals just empty arrays, which are reachable through their placeholder
		// entries.
		case GinEqualStrategy:
			*searchMode = *nkeys > 0 ? GIN_SEARCH_MODE_DEFAULT : GIN_SEARCH_MODE_INCLUDE_EMPTY;
			break;
		default:
			elog(ERROR, "ginqueryarrayextract: unknown strategy number: %d", strategy);
	}
	VQ_RETURN_POINTER(elems);
}

Datum
ginarrayconsistent(VQ_FUNCTION_ARGS)
{
	bool	   *check = reinterpret_cast<bool *>(VQ_GETARG_POINTER(0));
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT16(1));
	int32		nkeys = VQ_GETARG_INT32(3);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(5));
	bool	   *nullFlags = reinterpret_cast<bool *>(VQ_GETARG_POINTER(7));
	bool		res = false;

	switch (strategy)
	{
		// A null matches nothing here: for query {1,NULL} and a row holding only the null, the
		// result is false.
		case GinOverlapStrategy:
			*recheck = false;
			for (int32 i = 0; i < nkeys; i++)
				if (check[i] && !nullFlags[i])
				{
					res = true;
					break;
				}
			break;
		// For query {1,2} and a row with 1 but not 2, the second key fails the test. A null in the
		// query fails it as well, while an empty query leaves the result true.
		case GinContainsStrategy:
			*recheck = false;
			res = true;
			for (int32 i = 0; i < nkeys; i++)
				if (!check[i] || nullFlags[i])
				{
					res = false;
					break;
				}
			break;
		// The check array cannot show whether the row has elements outside the query, so every
		// candidate is passed on for recheck.
		case GinContainedStrategy:
			*recheck = true;
			res = true;
			break;
		// Missing keys rule a row out, but order, repeats and extra elements are invisible: {2,1}
		// passes for {1,2} and the recheck rejects it. Null keys count like others here.
		case GinEqualStrategy:
			*recheck = true;
			res = true;
			for (int32 i = 0; i < nkeys; i++)
				if (!check[i])
				{
					res = false;
					break;
				}
			break;
		default:
			elog(ERROR, "ginarrayconsistent: unknown strategy number: %d", strategy);
	}
	VQ_RETURN_BOOL(res);
}
