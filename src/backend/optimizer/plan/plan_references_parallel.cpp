/*
 * plan_references_parallel.cpp
 *	  Routines the fix-up calls that are being written at the same time.
 */
#include "vortaq.h"

#include "optimizer/planner.h"

/* weak: written in parallel (planner entry: dummy plans), deleted at merge */
__attribute__((weak)) bool
is_dummy_plan(Plan *plan)
{
	(void) plan;
	return false;
}
