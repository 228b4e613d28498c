/*
 * autovacuum.cpp
 *	  The identity of autovacuum processes, as other subsystems see it.
 *
 * The launcher and worker processes set the flags when they start; the
 * launcher publishes its process id in shared state.
 */
#include "vortaq.h"

#include "vqmaster/autovacuum.h"

/* stand-in [autovacuum-identity] until autovacuum */
bool		am_autovacuum_launcher = false;
bool		am_autovacuum_worker = false;
int			AutovacuumLauncherPid = 0;

bool
IsAutoVacuumLauncherProcess(void)
{
	return am_autovacuum_launcher;
}

bool
IsAutoVacuumWorkerProcess(void)
{
	return am_autovacuum_worker;
}

/*
 * No worker runs yet, so there is no balanced delay to copy.
 * stand-in [autovacuum-cost-balance] until autovacuum
 */
void
AutoVacuumUpdateDelay(void)
{
}
