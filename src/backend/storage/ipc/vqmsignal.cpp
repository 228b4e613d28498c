/*
 * vqmsignal.cpp
 *	  The supervisor-signal area: reason flags from children to the
 *	  supervisor, and the child slots.
 *
 * Child slots are handed out downwards in a ring.  The supervisor assigns a
 * slot before it starts a child and frees it when the child has ended; the
 * child marks it active at start and assigned again at its orderly exit, so
 * a slot still active at release means the child ended without cleaning up
 * its shared state, which the supervisor treats as a crash.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_process.h"
#include "storage/shmem.h"
#include "storage/vqmsignal.h"

#include <csignal>

VQMSignalData *VQMSignalState = nullptr;
int			VqmasterPid = 0;
int			MyVqChildSlot = 0;

Size
VQMSignalShmemSize(void)
{
	return add_size(offsetof(VQMSignalData, VQMChildFlags),
					mul_size(MaxLiveVqmasterChildren(), sizeof(std::atomic<int32>)));
}

void
VQMSignalShmemInit(void)
{
	bool		found;

	VQMSignalState = static_cast<VQMSignalData *>(
		ShmemInitStruct("VQMSignalState", VQMSignalShmemSize(), &found));
	if (!found)
	{
		memset(static_cast<void *>(VQMSignalState), 0, VQMSignalShmemSize());
		VQMSignalState->num_child_flags = MaxLiveVqmasterChildren();
	}
}

void
SendVqmasterSignal(VqmasterSignalReason reason)
{
	if (!IsUnderVqmaster)
		return;
	VQMSignalState->VQMSignalFlags[reason].store(1, std::memory_order_relaxed);
	vqkill(VqmasterPid, SIGUSR1);
}

bool
CheckVqmasterSignal(VqmasterSignalReason reason)
{
	if (VQMSignalState->VQMSignalFlags[reason].load(std::memory_order_relaxed))
	{
		VQMSignalState->VQMSignalFlags[reason].store(0, std::memory_order_relaxed);
		return true;
	}
	return false;
}

int
AssignVqmasterChildSlot(void)
{
	int			slot = VQMSignalState->next_child_flag;
	int			n = VQMSignalState->num_child_flags;

	for (int i = 0; i < n; i++)
	{
		if (--slot < 0)
			slot = n - 1;
		if (VQMSignalState->VQMChildFlags[slot].load(std::memory_order_relaxed) == VQM_CHILD_UNUSED)
		{
			VQMSignalState->VQMChildFlags[slot].store(VQM_CHILD_ASSIGNED, std::memory_order_relaxed);
			VQMSignalState->next_child_flag = slot;
			return slot + 1;
		}
	}
	elog(FATAL, "no free slots in VQMChildFlags array");
	return 0;					/* not reached */
}

bool
ReleaseVqmasterChildSlot(int slot)
{
	Assert(slot > 0 && slot <= VQMSignalState->num_child_flags);
	slot--;
	bool		result = VQMSignalState->VQMChildFlags[slot].load(std::memory_order_relaxed) ==
		VQM_CHILD_ASSIGNED;

	VQMSignalState->VQMChildFlags[slot].store(VQM_CHILD_UNUSED, std::memory_order_relaxed);
	return result;
}

bool
IsVqmasterChildWalSender(int slot)
{
	Assert(slot > 0 && slot <= VQMSignalState->num_child_flags);
	return VQMSignalState->VQMChildFlags[slot - 1].load(std::memory_order_relaxed) ==
		VQM_CHILD_WALSENDER;
}

static void
mark_own_slot(VQMChildFlag state)
{
	Assert(MyVqChildSlot > 0 && MyVqChildSlot <= VQMSignalState->num_child_flags);
	VQMSignalState->VQMChildFlags[MyVqChildSlot - 1].store(state, std::memory_order_relaxed);
}

void
MarkVqmasterChildActive(void)
{
	mark_own_slot(VQM_CHILD_ACTIVE);
}

void
MarkVqmasterChildWalSender(void)
{
	mark_own_slot(VQM_CHILD_WALSENDER);
}

void
MarkVqmasterChildInactive(void)
{
	mark_own_slot(VQM_CHILD_ASSIGNED);
}
