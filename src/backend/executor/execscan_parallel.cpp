/*
 * execscan_parallel.cpp
 *	  Weak definitions of the executor-control routine the scan loop calls
 *	  while it is written alongside; the real one replaces it at merge.
 */
#include "vortaq.h"

#include "nodes/execnodes.h"

/* weak: written in parallel (executor control, ExecContextForcesOids), deleted at merge */
__attribute__((weak)) bool
ExecContextForcesOids(PlanState *, bool *)
{
	return false;
}
