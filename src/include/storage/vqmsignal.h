/*
 * vqmsignal.h
 *	  Signals from the supervisor's children to the supervisor, and the
 *	  per-child slot states by which the supervisor recognises a child that
 *	  ended without cleaning up.
 *
 * A child sets a reason flag in shared memory and then sends SIGUSR1 to the
 * supervisor, whose handler tests and clears the flags; several reasons can
 * share one signal and nothing is lost when signals coalesce.
 */
#ifndef VQ_STORAGE_VQMSIGNAL_H
#define VQ_STORAGE_VQMSIGNAL_H

#include "c.h"

#include <atomic>

enum VqmasterSignalReason : int32
{
	VQMSIGNAL_RECOVERY_STARTED = 0,
	VQMSIGNAL_BEGIN_HOT_STANDBY,
	VQMSIGNAL_WAKEN_ARCHIVER,
	VQMSIGNAL_ROTATE_LOGFILE,
	VQMSIGNAL_START_AUTOVAC_LAUNCHER,
	VQMSIGNAL_START_AUTOVAC_WORKER,
	VQMSIGNAL_START_WALRECEIVER,
	VQMSIGNAL_ADVANCE_STATE_MACHINE,
	NUM_VQMSIGNALS
};

/* States of a child slot. */
enum VQMChildFlag : int32
{
	VQM_CHILD_UNUSED = 0,
	VQM_CHILD_ASSIGNED = 1,
	VQM_CHILD_ACTIVE = 2,
	VQM_CHILD_WALSENDER = 3,
};

/*
 * The area: written by plain 32-bit stores from either side, so every field
 * is atomic (relaxed; the signal itself orders the sender's store before
 * the receiver's test).
 */
struct VQMSignalData
{
	std::atomic<int32> VQMSignalFlags[NUM_VQMSIGNALS];
	int32		num_child_flags;
	int32		next_child_flag;
	std::atomic<int32> VQMChildFlags[1];	/* num_child_flags entries */
};
static_assert(offsetof(VQMSignalData, VQMChildFlags) == 40);
static_assert(std::atomic<int32>::is_always_lock_free);

extern VQMSignalData *VQMSignalState;

/* The supervisor's process id, for the children's signals; 0 when none. */
extern int	VqmasterPid;

/* The calling child's slot (1-based), handed over by the supervisor; 0 none. */
extern int	MyVqChildSlot;

extern Size VQMSignalShmemSize(void);
extern void VQMSignalShmemInit(void);
extern void SendVqmasterSignal(VqmasterSignalReason reason);
extern bool CheckVqmasterSignal(VqmasterSignalReason reason);
extern int	AssignVqmasterChildSlot(void);
extern bool ReleaseVqmasterChildSlot(int slot);
extern bool IsVqmasterChildWalSender(int slot);
extern void MarkVqmasterChildActive(void);
extern void MarkVqmasterChildWalSender(void);
extern void MarkVqmasterChildInactive(void);

/* Number of child slots: twice the possible connections and workers. */
extern int	MaxLiveVqmasterChildren(void);

#endif /* VQ_STORAGE_VQMSIGNAL_H */
