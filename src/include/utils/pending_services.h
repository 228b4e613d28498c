/*
 * pending_services.h
 *	  Stand-ins for services that the function manager's security wrapper
 *	  calls and that are not part of the server yet, with their final names:
 *	  applying a function's SET clauses, the current role and the superuser
 *	  test, and the timing of function calls for the statistics collector.
 *
 * Temporary: each declaration moves to its subsystem's header (utils/guc.h,
 * miscadmin.h, vqstat.h) when that subsystem provides it, and this header
 * and pending_services.cpp go away with the last of them.
 */
#ifndef VQ_UTILS_PENDING_SERVICES_H
#define VQ_UTILS_PENDING_SERVICES_H

#include "utils/guc.h"

/*
 * Applies "name=value" settings with set_config_option.  The settings of a
 * function row are an array value in the catalog; until array values exist
 * they are C strings.
 */
extern void ProcessGUCArray(const char *const *settings, int nsettings, GucContext context,
							GucSource source, ConfigSetAction action);

/* The current role; whether it is a superuser (only the bootstrap role 10 is, so far). */
extern Oid	GetUserId(void);
extern bool superuser(void);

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
