/*
 * clog.cpp
 *	  The commit log.  Not built yet: cluster creation calls its bootstrap,
 *	  which has no log to create.
 */
#include "vortaq.h"

#include "access/clog.h"

void
BootStrapCLOG(void)
{
}
