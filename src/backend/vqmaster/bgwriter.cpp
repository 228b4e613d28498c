/*
 * bgwriter.cpp
 *	  The background writer process.
 *
 * Each pass runs the buffer cleaning scan and sleeps bgwriter_delay.  When
 * two passes in a row found nothing to do and the sleep ran out, the writer
 * hibernates: it asks the buffer allocator to wake it at the next
 * allocation and sleeps fifty times as long, so that an idle server does
 * not wake it five times a second.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "vqmaster/aux_common.h"
#include "vqmaster/bgwriter.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/vqstat.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> got_reload{false};
std::atomic<bool> shutdown_requested{false};

bool		prev_hibernate = false;

void
BgSigHupHandler(int)
{
	vq_aux_raise(got_reload);
}

void
ReqShutdownHandler(int)
{
	vq_aux_raise(shutdown_requested);
}

void
bgwriter_pass(void)
{
	ResetLatch(&MyProc->procLatch);
	if (got_reload.exchange(false))
		ProcessConfigFile(VQC_SIGHUP);
	if (shutdown_requested.load())
	{
		ExitOnAnyError = true;
		proc_exit(0);
	}

	const bool	can_hibernate = BgBufferSync();

	vqstat_send_bgwriter();

	/* Files of relations dropped before the checkpoint must not stay open here. */
	if (FirstCallSinceLastCheckpoint())
		smgrcloseall();

	int			rc = WaitLatch(&MyProc->procLatch,
							   WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH,
							   BgWriterDelay);

	if (vq_bgwriter_hibernates(rc, can_hibernate, prev_hibernate))
	{
		StrategyNotifyBgWriter(&MyProc->procLatch);
		rc = WaitLatch(&MyProc->procLatch,
					   WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH,
					   BgWriterDelay * static_cast<long>(kBgWriterHibernateFactor));
		StrategyNotifyBgWriter(nullptr);
	}

	if (rc & WAKE_SUPERVISOR_DEATH)
		proc_exit(1);
	prev_hibernate = can_hibernate;
}
}								/* namespace */

bool
vq_bgwriter_hibernates(int wait_result, bool can_hibernate, bool prev_can_hibernate)
{
	return wait_result == WAKE_TIMEOUT && can_hibernate && prev_can_hibernate;
}

void
BackgroundWriterMain(void)
{
	if (!IsUnderVqmaster || MyProc == nullptr)
		ereport(FATAL, (errmsg_internal("writer process can only run under the supervisor")));

	vq_aux_common_signals();
	wqsignal(SIGHUP, BgSigHupHandler);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, ReqShutdownHandler);
	wqsignal(SIGUSR2, SIG_IGN);

	MemoryContext context = vq_aux_process_context("Background Writer");

	wqsigsetmask(SignalMaskUnblocked);
	vq_aux_run_passes(context, bgwriter_pass, nullptr);
}
