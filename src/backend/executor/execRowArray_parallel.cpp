/*
 * execRowArray_parallel.cpp
 *	  Weak bodies of the junk-filter routines the whole-row evaluator calls,
 *	  written in parallel in execJunk.cpp.
 */
#include "vortaq.h"

#include "executor/execGrouping.h"

/* weak: written in parallel (junk filter), deleted at merge */
__attribute__((weak)) JunkFilter *
ExecInitJunkFilter(List *target_list, bool has_oid, TupleTableSlot *slot)
{
	(void) target_list;
	(void) has_oid;
	(void) slot;
	elog(ERROR, "ExecInitJunkFilter is not available yet");
	__builtin_unreachable();
}

/* weak: written in parallel (junk filter), deleted at merge */
__attribute__((weak)) TupleTableSlot *
ExecFilterJunk(JunkFilter *filter, TupleTableSlot *slot)
{
	(void) filter;
	(void) slot;
	elog(ERROR, "ExecFilterJunk is not available yet");
	__builtin_unreachable();
}
