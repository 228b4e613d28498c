/*
 * nodeAgg.cpp
 *	  The placeholder routine of the aggregate rows of the function catalog.
 *
 * An aggregate is evaluated by the executor's aggregation node through its
 * transition and final functions; its own catalog row names this routine
 * only so that every function row has one.  Calling it is an error.
 */
#include "vortaq.h"

#include "utils/fmgrprotos.h"

Datum
aggregate_dummy(FunctionCallFrame *fcinfo)
{
	elog(ERROR, "aggregate function %u called as normal function",
		 fcinfo->flinfo ? fcinfo->flinfo->fn_oid : InvalidOid);
	return 0;
}
