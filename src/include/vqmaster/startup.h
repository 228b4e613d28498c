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

#endif /* VQ_VQMASTER_STARTUP_H */
