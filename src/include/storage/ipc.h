/*
 * ipc.h
 *	  Ending a server process: the exit callbacks and proc_exit.
 *
 * Subsystems that hold process-wide resources register a callback when they
 * acquire them.  proc_exit runs the shared-memory callbacks first (a process
 * detaches from shared memory before it goes), then the process callbacks,
 * each list in reverse order of registration, and ends the process.  A
 * callback that raises an error during proc_exit ends the process again
 * through proc_exit (the reporter treats every ERROR as FATAL meanwhile),
 * and that nested call carries on with the callbacks not yet run.  The C
 * library's exit() runs them too (with code -1), but only in the process
 * that registered them: a forked child never runs its parent's callbacks.
 */
#ifndef VQ_STORAGE_IPC_H
#define VQ_STORAGE_IPC_H

#include "c.h"

#include "storage/s_lock.h"

typedef void (*vq_on_exit_callback) (int code, Datum arg);

/* Slots of each callback list; registering one more is FATAL. */
#define MAX_ON_EXITS 20

/* True while proc_exit runs. */
extern bool proc_exit_inprogress;

vq_attribute_noreturn extern void proc_exit(int code);
extern void shmem_exit(int code);
extern void on_proc_exit(vq_on_exit_callback function, Datum arg);
extern void on_shmem_exit(vq_on_exit_callback function, Datum arg);
/* Pops the newest shared-memory callback only when it is exactly this pair. */
extern void cancel_shmem_exit(vq_on_exit_callback function, Datum arg);
/* Empties both stacks: a new child does not run its parent's callbacks. */
extern void on_exit_reset(void);

/* Sizes every shared structure, creates the segment (or finds it in a child) and builds them. */
extern void CreateSharedMemoryAndSemaphores(bool makePrivate, int port);
/* Extra shared memory for a plug-in, asked for before the segment is sized. */
extern void RequestAddinShmemSpace(Size size);
/* Called after the built-in structures exist, in every process that builds them. */
typedef void (*shmem_startup_hook_type) (void);
extern shmem_startup_hook_type shmem_startup_hook;

/*
 * The shared addresses a child cannot find by name, part of the parameter
 * block the supervisor hands to every child.  The child maps the segment,
 * restores these, and then runs CreateSharedMemoryAndSemaphores.
 */
struct VariableCacheData;
union LWLockPadded;
struct PROC_HDR;
struct VQPROC;
struct VQMSignalData;
struct ShmemHandover
{
	slock_t    *ShmemLock;
	VariableCacheData *ShmemVariableCache;
	LWLockPadded *LWLockArray;
	slock_t    *ProcStructLock;
	PROC_HDR   *ProcGlobal;
	VQPROC	   *AuxiliaryProcs;
	VQPROC	   *PreparedXactProcs;
	VQMSignalData *VQMSignalState;
};
extern void SaveShmemHandover(ShmemHandover *block);
extern void RestoreShmemHandover(const ShmemHandover *block);

#endif /* VQ_STORAGE_IPC_H */
