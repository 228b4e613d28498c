/*
 * pending_services.cpp
 *	  Stand-ins for services the function manager calls before their
 *	  subsystems provide them (see utils/pending_services.h).
 */
#include "vortaq.h"

#include "utils/pending_services.h"

/* stand-in [function-usage-stats] until the statistics collector */
void
vqstat_init_function_usage(FunctionCallFrame *fcinfo, VqStat_FunctionCallUsage *fcu)
{
	fcu->timing = false;
}

void
vqstat_end_function_usage(VqStat_FunctionCallUsage *fcu, bool finalize)
{
}
