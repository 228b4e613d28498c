/*
 * startup.h
 *	  The start-up process: its main routine, its signal handling
 *	  (termination around restore commands, reload, promotion) and the
 *	  interrupt check of the redo loop.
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
/* A request to re-read the configuration file. */
extern void StartupProcReloadRequest(void);

/*
 * The interrupt check of the redo loop: re-reads the configuration after a
 * reload request, and ends the process after a termination request or
 * when the supervisor is gone.
 */
extern void HandleStartupProcInterrupts(void);

/* The supervisor's promotion signal (SIGUSR2) to the start-up process, and its clearing. */
extern bool IsPromoteTriggered(void);
extern void ResetPromoteTriggered(void);

/*
 * The start-up process's signal handlers: SIGHUP asks for a reload, SIGUSR2
 * for a promotion, SIGTERM for the end (at once while a restore command
 * runs), each waking recovery; SIGQUIT ends the process at once with status
 * 2.  The signals stay blocked until the caller unblocks them.
 */
extern void StartupProcessSignals(void);

/*
 * Main routine of the start-up process (auxiliary process type 2): its
 * signals, then recovery; ends with status 0 when recovery has finished.
 */
vq_attribute_noreturn extern void StartupProcessMain(void);

#endif /* VQ_VQMASTER_STARTUP_H */
