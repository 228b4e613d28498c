/*
 * recovery_conflict.cpp
 *	  Signal-time handling of a hot-standby conflict delivered through a
 *	  process-signal slot.
 *
 * The handler records which conflict arrived; the decision whether to
 * cancel the statement or end the session is taken at the interrupt check.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "storage/procsignal.h"

#include <csignal>

/* The last conflict reason delivered, -1 none; and whether one is pending. */
volatile sig_atomic_t RecoveryConflictPending = 0;
volatile sig_atomic_t RecoveryConflictReason = -1;

/* stand-in [recovery-conflict-interrupt] until hot standby */
void
RecoveryConflictInterrupt(BackendSignalReason reason)
{
	RecoveryConflictReason = reason;
	RecoveryConflictPending = 1;
}
