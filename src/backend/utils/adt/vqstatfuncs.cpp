/*
 * vqstatfuncs.cpp
 *	  SQL accessors of the server's statistics: the calling session's
 *	  process id, a table's scan count from the statistics snapshot, and the
 *	  server processes of the backend snapshot (their numbers, process ids
 *	  and current statements).
 *
 * Every value comes from this process's snapshot (the statistics files
 * and a copy of the status array, taken at first use and kept until the
 * transaction ends), so repeated calls in one transaction agree.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/superuser.h"
#include "vqstat.h"
#include "vqstat_bestatus.h"
#include "vqstat_file.h"

Datum
vq_backend_pid(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(MyProcPid);
}

Datum
vq_stat_get_numscans(VQ_FUNCTION_ARGS)
{
	const StatTabEntry *tab = vqstat_fetch_stat_tabentry(VQ_GETARG_OID(0));

	VQ_RETURN_INT64(tab != nullptr ? tab->scans : 0);
}

Datum
vq_stat_get_backend_idset(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();
		funcctx->max_calls = static_cast<uint32>(vqstat_fetch_stat_numbackends());
	}
	funcctx = SRF_PERCALL_SETUP();
	if (funcctx->call_cntr < funcctx->max_calls)
	{
		/* Numbered from 1 (taken before the return counts this row). */
		const Datum n = Int32GetDatum(static_cast<int32>(funcctx->call_cntr + 1));

		SRF_RETURN_NEXT(funcctx, n);
	}
	SRF_RETURN_DONE(funcctx);
}

Datum
vq_stat_get_backend_pid(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = vqstat_fetch_stat_beentry(VQ_GETARG_INT32(0));

	if (slot == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_INT32(slot->procpid.load(std::memory_order_relaxed));
}

Datum
vq_stat_get_backend_activity(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = vqstat_fetch_stat_beentry(VQ_GETARG_INT32(0));
	const char *activity;

	if (slot == nullptr)
		activity = "<backend information not available>";
	else if (!superuser() && slot->userid != GetUserId())
		activity = "<insufficient privilege>";
	else if (slot->activity[0] == '\0')
		activity = "<command string not enabled>";
	else
		activity = slot->activity;
	VQ_RETURN_TEXT_P(cstring_to_text(activity));
}

Datum
vq_stat_clear_snapshot(VQ_FUNCTION_ARGS)
{
	vqstat_clear_snapshot();
	VQ_RETURN_VOID();
}
