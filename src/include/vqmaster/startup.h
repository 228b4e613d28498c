/*
 * startup.h
 *	  The start-up process's signal handling around restore commands.
 */
#ifndef VQ_VQMASTER_STARTUP_H
#define VQ_VQMASTER_STARTUP_H

#include "c.h"

/*
 * Marks the process as running a restore command: a termination request
 * then ends it at once; one that has already arrived ends it now.
 */
extern void PreRestoreCommand(void);
/* Clears the mark. */
extern void PostRestoreCommand(void);

/* A termination request of the start-up process. */
extern void StartupProcShutdownRequest(void);

/* The supervisor's promotion signal to the start-up process, and its clearing. */
extern bool IsPromoteTriggered(void);
extern void ResetPromoteTriggered(void);

/*
 * The start-up process's interrupt check: re-reads the configuration on a
 * reload, exits on a shutdown request or when the supervisor is gone.
 */
extern void HandleStartupProcInterrupts(void);

#endif /* VQ_VQMASTER_STARTUP_H */
