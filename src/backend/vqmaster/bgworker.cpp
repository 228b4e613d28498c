/*
 * bgworker.cpp
 *	  Registered background workers.  None can be registered yet.
 */
#include "vortaq.h"

#include "vqmaster/bgworker.h"

int
GetNumShmemAttachedBgworkers(void)
{
	return 0;
}

bool		IsBackgroundWorker = false;
