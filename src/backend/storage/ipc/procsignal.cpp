/*
 * procsignal.cpp
 *	  Process-signal slots: any process tells a session or auxiliary process
 *	  why it sends it SIGUSR1.
 *
 * The sender sets the reason's flag in the receiver's slot before it sends
 * the signal, so the signal always carries its reason; the receiver clears
 * a flag before acting on it, so a signal sent while it acts is not lost.
 * Flags and the slot's process id are written and read by different
 * processes without a lock: they are atomic.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_process.h"
#include "storage/ipc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinval.h"

#include <atomic>
#include <csignal>

namespace
{
struct ProcSignalSlot
{
	std::atomic<int32> pss_pid;	/* 0 = free */
	std::atomic<int32> pss_signalFlags[NUM_PROCSIGNALS];
};
static_assert(sizeof(ProcSignalSlot) == 36);

ProcSignalSlot *ProcSignalSlots = nullptr;
/* This process's slot; none until ProcSignalInit. */
ProcSignalSlot *MyProcSignalSlot = nullptr;

int
num_procsignal_slots(void)
{
	return MaxBackends + NUM_AUXPROCTYPES;
}

void
CleanupProcSignalState(int status, Datum arg)
{
	int			pss_idx = static_cast<int>(arg);
	ProcSignalSlot *slot = &ProcSignalSlots[pss_idx - 1];

	Assert(slot == MyProcSignalSlot);
	MyProcSignalSlot = nullptr;

	int32		holder = slot->pss_pid.load(std::memory_order_relaxed);

	if (holder != MyProcPid)
	{
		elog(LOG, "process %d releasing ProcSignal slot %d, but it contains %d",
			 MyProcPid, pss_idx, (int) holder);
		return;
	}
	slot->pss_pid.store(0, std::memory_order_relaxed);
}

bool
CheckProcSignal(BackendSignalReason reason)
{
	ProcSignalSlot *slot = MyProcSignalSlot;

	if (slot != nullptr && slot->pss_signalFlags[reason].load(std::memory_order_relaxed))
	{
		slot->pss_signalFlags[reason].store(0, std::memory_order_relaxed);
		return true;
	}
	return false;
}

int
signal_slot(ProcSignalSlot *slot, int pid, BackendSignalReason reason)
{
	slot->pss_signalFlags[reason].store(1, std::memory_order_relaxed);
	return vqkill(pid, SIGUSR1);
}
}

Size
ProcSignalShmemSize(void)
{
	return mul_size(num_procsignal_slots(), sizeof(ProcSignalSlot));
}

void
ProcSignalShmemInit(void)
{
	Size		size = ProcSignalShmemSize();
	bool		found;

	ProcSignalSlots = static_cast<ProcSignalSlot *>(ShmemInitStruct("ProcSignalSlots", size, &found));
	if (!found)
		memset(static_cast<void *>(ProcSignalSlots), 0, size);
}

void
ProcSignalInit(int backend_id)
{
	Assert(backend_id >= 1 && backend_id <= num_procsignal_slots());

	ProcSignalSlot *slot = &ProcSignalSlots[backend_id - 1];

	if (slot->pss_pid.load(std::memory_order_relaxed) != 0)
		elog(LOG, "process %d taking over ProcSignal slot %d, but it's not empty",
			 MyProcPid, backend_id);
	for (auto &flag : slot->pss_signalFlags)
		flag.store(0, std::memory_order_relaxed);
	slot->pss_pid.store(MyProcPid, std::memory_order_release);
	MyProcSignalSlot = slot;
	on_shmem_exit(CleanupProcSignalState, static_cast<Datum>(backend_id));
}

int
SendProcSignal(int pid, BackendSignalReason reason, BackendId backend_id)
{
	if (backend_id != InvalidBackendId)
	{
		ProcSignalSlot *slot = &ProcSignalSlots[backend_id - 1];

		/* The slot may have been taken over by another process since the caller looked. */
		if (slot->pss_pid.load(std::memory_order_acquire) == pid)
			return signal_slot(slot, pid, reason);
	}
	else
	{
		/* Auxiliary processes sit at the top: search downwards. */
		for (int i = num_procsignal_slots() - 1; i >= 0; i--)
		{
			ProcSignalSlot *slot = &ProcSignalSlots[i];

			if (slot->pss_pid.load(std::memory_order_acquire) == pid)
				return signal_slot(slot, pid, reason);
		}
	}
	errno = ESRCH;
	return -1;
}

void
procsignal_sigusr1_handler(int signo)
{
	int			save_errno = errno;

	if (CheckProcSignal(PROCSIG_CATCHUP_INTERRUPT))
		HandleCatchupInterrupt();
	if (CheckProcSignal(PROCSIG_NOTIFY_INTERRUPT))
		HandleNotifyInterrupt();
	for (BackendSignalReason reason : {PROCSIG_RECOVERY_CONFLICT_DATABASE,
									   PROCSIG_RECOVERY_CONFLICT_TABLESPACE,
									   PROCSIG_RECOVERY_CONFLICT_LOCK,
									   PROCSIG_RECOVERY_CONFLICT_SNAPSHOT,
									   PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK,
									   PROCSIG_RECOVERY_CONFLICT_BUFFERPIN})
		if (CheckProcSignal(reason))
			RecoveryConflictInterrupt(reason);
	errno = save_errno;
}
