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
 * and that nested call carries on with the callbacks not yet run.
 */
#ifndef VQ_STORAGE_IPC_H
#define VQ_STORAGE_IPC_H

#include "c.h"

typedef void (*vq_on_exit_callback) (int code, Datum arg);

/* Slots of each callback list; registering one more is FATAL. */
#define MAX_ON_EXITS 20

/* True while proc_exit runs. */
extern bool proc_exit_inprogress;

vq_attribute_noreturn extern void proc_exit(int code);
extern void shmem_exit(int code);
extern void on_proc_exit(vq_on_exit_callback function, Datum arg);
extern void on_shmem_exit(vq_on_exit_callback function, Datum arg);

#endif /* VQ_STORAGE_IPC_H */
