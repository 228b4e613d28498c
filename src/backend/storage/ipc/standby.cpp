/*
 * standby.cpp
 *	  Hot-standby support: the buffer-pin conflict of the startup process.  So far the pin conflict only waits for the
 *	  unpinning process's signal; the time limits and the cancelling of
 *	  sessions that hold pins too long come with the rest of hot standby.
 */
#include "vortaq.h"

#include "storage/proc.h"
#include "storage/standby.h"

void
ResolveRecoveryConflictWithBufferPin(void)
{
	ProcWaitForSignal();
}
