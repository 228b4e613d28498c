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

/* stand-in [bgworker-identity] until background workers */
bool		IsBackgroundWorker = false;
