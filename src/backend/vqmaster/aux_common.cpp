/*
 * aux_common.cpp
 *	  Signals and the error-surviving loop of the checkpointer, the
 *	  background writer and the WAL writer (vqmaster/aux_common.h).
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "tcop/tcopprot.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "vqmaster/aux_common.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace
{
void
aux_quickdie(int signo)
{
	(void) signo;
	wqsigsetmask(SignalMaskBlocked);
	on_exit_reset();
	_exit(2);
}
}								/* namespace */

void
vq_aux_raise(std::atomic<bool> &flag)
{
	flag.store(true);
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
}

void
vq_aux_wake_only(int signo)
{
	(void) signo;
}

void
vq_aux_common_signals(void)
{
	wqsignal(SIGQUIT, aux_quickdie);
	wqsignal(SIGUSR1, vq_aux_wake_only);
	wqsignal(SIGALRM, SIG_IGN);
	wqsignal(SIGPIPE, SIG_IGN);
	for (int signo : {SIGCHLD, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH})
		wqsignal(signo, SIG_DFL);
}

MemoryContext
vq_aux_process_context(const char *name)
{
	CurrentResourceOwner = ResourceOwnerCreate(nullptr, name);

	MemoryContext context = AllocSetContextCreate(TopMemoryContext, name, 0, 8 * 1024,
												  8 * 1024 * 1024);

	SwitchToMemoryContext(context);
	return context;
}

void
vq_aux_run_passes(MemoryContext context, void (*pass)(void), void (*after_error)(void))
{
	for (;;)
	{
		VQ_TRY();
		{
			pass();
		}
		VQ_CATCH();
		{
			error_context_stack = nullptr;
			HOLD_INTERRUPTS();
			EmitErrorReport();
			LWLockReleaseAll();
			AbortBufferIO();
			UnlockBuffers();
			ResourceOwnerRelease(CurrentResourceOwner, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
			AtEOXact_Buffers(false);
			AtEOXact_SMgr();
			AtEOXact_Files();
			AtEOXact_HashTables(false);
			if (after_error != nullptr)
				after_error();
			SwitchToMemoryContext(context);
			FlushErrorState();
			MemoryContextResetAndDeleteChildren(context);
			RESUME_INTERRUPTS();
			vq_usleep(1000000L);
			smgrcloseall();
		}
		VQ_END_TRY();
	}
}
