/*
 * pending_services.h
 *	  Stand-ins for services that the function manager's security wrapper
 *	  calls and that are not part of the server yet, with their final names:
 *	  the timing of function calls for the statistics collector.
 *
 * Temporary: the declarations move to vqstat.h when the statistics
 * collector provides them, and this header and pending_services.cpp go
 * away with them.
 */
#ifndef VQ_UTILS_PENDING_SERVICES_H
#define VQ_UTILS_PENDING_SERVICES_H

#include "utils/guc.h"

/* The current role and the superuser test. */
#include "miscadmin.h"
#include "utils/superuser.h"

/* Timing of function calls for the statistics collector (nothing is timed yet). */
struct FunctionCallFrame;
struct VqStat_FunctionCallUsage
{
	bool		timing;			/* the call is being timed */
};
extern void vqstat_init_function_usage(FunctionCallFrame *fcinfo,
									   VqStat_FunctionCallUsage *fcu);
extern void vqstat_end_function_usage(VqStat_FunctionCallUsage *fcu, bool finalize);

#endif							/* VQ_UTILS_PENDING_SERVICES_H */
