/*
 * autovacuum.h
 *	  What other subsystems ask of the autovacuum processes: which kind of
 *	  process this is, the launcher's process id, and the worker count.
 */
#ifndef VQ_VQMASTER_AUTOVACUUM_H
#define VQ_VQMASTER_AUTOVACUUM_H

#include "c.h"

/* The setting "autovacuum_max_workers". */
extern int	autovacuum_max_workers;

/* The launcher's process id; 0 when none runs. */
extern int	AutovacuumLauncherPid;

extern bool IsAutoVacuumLauncherProcess(void);
extern bool IsAutoVacuumWorkerProcess(void);

/* Set by the start-up of an autovacuum launcher or worker process. */
extern bool am_autovacuum_launcher;
extern bool am_autovacuum_worker;

/* In an autovacuum worker, copies the worker's balanced cost delay and limit into the vacuum settings. */
extern void AutoVacuumUpdateDelay(void);

#endif /* VQ_VQMASTER_AUTOVACUUM_H */
