/*
 * sortsupport.cpp
 *	  Filling sort-support records from ordering operators.
 *
 * A B-tree operator family may name a sort-support routine for a type,
 * which stores a direct comparator into the record; otherwise the record
 * calls the family's comparison function through a shim that prepares its
 * call frame once and refills only the two arguments per comparison.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"
#include "utils/memutils.h"
#include "utils/sortsupport.h"

namespace
{

/* The private data of a key compared through its comparison function. */
struct ComparisonShim
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame fcinfo;
};

int
comparison_shim(Datum x, Datum y, SortSupport ssup)
{
	ComparisonShim *extra = static_cast<ComparisonShim *>(ssup->extra);

	extra->fcinfo.arg[0] = x;
	extra->fcinfo.arg[1] = y;
	extra->fcinfo.isnull = false;

	const Datum result = FunctionCallInvoke(&extra->fcinfo);

	if (extra->fcinfo.isnull)
		elog(ERROR, "function %u returned NULL", extra->flinfo.fn_oid);
	return DatumGetInt32(result);
}

}								/* namespace */

void
PrepareSortSupportComparisonShim(Oid cmpFunc, SortSupport ssup)
{
	ComparisonShim *extra = static_cast<ComparisonShim *>(MemoryContextAlloc(ssup->context, sizeof(ComparisonShim)));

	fmgr_info_cxt(cmpFunc, &extra->flinfo, ssup->context);
	InitFunctionCallFrame(&extra->fcinfo, &extra->flinfo, 2, ssup->collation, nullptr, nullptr);
	extra->fcinfo.argnull[0] = false;
	extra->fcinfo.argnull[1] = false;
	ssup->extra = extra;
	ssup->comparator = comparison_shim;
}

void
PrepareSortSupportFromOrderingOp(Oid orderingOp, SortSupport ssup)
{
	Oid			sortFunction;
	bool		isSortSupport;
	bool		reverse;

	if (!get_sort_function_for_ordering_op(orderingOp, &sortFunction, &isSortSupport, &reverse))
		elog(ERROR, "operator %u is not a valid ordering operator", orderingOp);
	ssup->reverse = reverse;
	if (isSortSupport)
		(void) OidFunctionCall1Coll(sortFunction, InvalidOid, PointerGetDatum(ssup));
	else
		PrepareSortSupportComparisonShim(sortFunction, ssup);
}
