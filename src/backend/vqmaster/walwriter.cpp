/*
 * walwriter.cpp
 *	  The WAL writer process.
 *
 * Each pass flushes the WAL written so far and sleeps wal_writer_delay.
 * Inserters wake it early when completed pages fill a batch (a quarter of
 * the WAL buffers), and while batches keep coming it writes on without
 * sleeping, so that a bulk load finds its buffers written behind it
 * instead of writing them itself.  After fifty passes in a row found
 * nothing to flush, the writer announces that it sleeps (committing
 * sessions then set its latch themselves) and sleeps twenty-five times as
 * long.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "vqmaster/aux_common.h"
#include "vqmaster/walwriter.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> got_reload{false};
std::atomic<bool> shutdown_requested{false};

VqWalWriterIdle idle;

void
WalSigHupHandler(int)
{
	vq_aux_raise(got_reload);
}

void
WalShutdownHandler(int)
{
	vq_aux_raise(shutdown_requested);
}

void
walwriter_pass(void)
{
	const bool	hibernating = idle.hibernating();

	if (hibernating != idle.announced)
	{
		SetWalWriterSleeping(hibernating);
		idle.announced = hibernating;
	}

	ResetLatch(&MyProc->procLatch);
	if (got_reload.exchange(false))
		ProcessConfigFile(VQC_SIGHUP);
	if (shutdown_requested.load())
		proc_exit(0);

	const bool	wrote = XLogBackgroundFlush();

	idle.after_flush(wrote);

	/* Inserters filled another batch meanwhile: write it now rather than after a sleep. */
	if (wrote && XLogBackgroundBatchWaiting())
		return;

	const int	rc = WaitLatch(&MyProc->procLatch,
							   WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH,
							   idle.wait_ms(WalWriterDelay));

	if (rc & WAKE_SUPERVISOR_DEATH)
		proc_exit(1);
}
}								/* namespace */

void
VqWalWriterIdle::after_flush(bool wrote)
{
	if (wrote)
		left = kLoopsBeforeHibernate;
	else if (left > 0)
		left--;
}

long
VqWalWriterIdle::wait_ms(int delay_ms) const
{
	return left > 0 ? delay_ms : static_cast<long>(delay_ms) * kHibernateFactor;
}

void
WalWriterMain(void)
{
	if (!IsUnderVqmaster || MyProc == nullptr)
		ereport(FATAL, (errmsg_internal("wal writer process can only run under the supervisor")));

	vq_aux_common_signals();
	wqsignal(SIGHUP, WalSigHupHandler);
	wqsignal(SIGINT, WalShutdownHandler);
	wqsignal(SIGTERM, WalShutdownHandler);
	wqsignal(SIGUSR2, SIG_IGN);

	MemoryContext context = vq_aux_process_context("Wal Writer");

	wqsigsetmask(SignalMaskUnblocked);

	SetWalWriterSleeping(false);
	ProcGlobal->walwriterLatch = &MyProc->procLatch;

	vq_aux_run_passes(context, walwriter_pass, nullptr);
}
