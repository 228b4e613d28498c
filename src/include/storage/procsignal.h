/*
 * procsignal.h
 *	  Signals between server processes: a reason flag in the receiver's
 *	  slot, then SIGUSR1.
 *
 * Slot s (1-based) belongs to the session with BackendId s, or to auxiliary
 * process type t when s = MaxBackends + t + 1.  The receiver's handler tests
 * and clears every flag of its slot, so reasons share one signal and two
 * senders of the same reason cause one action.
 */
#ifndef VQ_STORAGE_PROCSIGNAL_H
#define VQ_STORAGE_PROCSIGNAL_H

#include "c.h"

#include "storage/proc.h"

enum BackendSignalReason : int32
{
	PROCSIG_CATCHUP_INTERRUPT = 0,
	PROCSIG_NOTIFY_INTERRUPT,
	PROCSIG_RECOVERY_CONFLICT_DATABASE,
	PROCSIG_RECOVERY_CONFLICT_TABLESPACE,
	PROCSIG_RECOVERY_CONFLICT_LOCK,
	PROCSIG_RECOVERY_CONFLICT_SNAPSHOT,
	PROCSIG_RECOVERY_CONFLICT_BUFFERPIN,
	PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK,
	NUM_PROCSIGNALS
};

/* Auxiliary process types that own a slot above MaxBackends. */
#define NUM_AUXPROCTYPES 7

extern Size ProcSignalShmemSize(void);
extern void ProcSignalShmemInit(void);
extern void ProcSignalInit(int backend_id);
extern int	SendProcSignal(int pid, BackendSignalReason reason, BackendId backend_id);
extern void procsignal_sigusr1_handler(int signo);

/* Services of other subsystems that the handler calls. */
extern void HandleNotifyInterrupt(void);
extern void RecoveryConflictInterrupt(BackendSignalReason reason);

#endif /* VQ_STORAGE_PROCSIGNAL_H */
