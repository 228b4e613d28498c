/*
 * bootstrap.cpp
 *	  Bootstrap mode, which builds the catalogs of a new cluster from a
 *	  script on standard input, and the auxiliary processes.
 *
 * Not available yet: the entry says so and ends the process with a
 * failure status, so that a cluster initialiser sees the failure.
 */
#include "vortaq.h"

#include "bootstrap/bootstrap.h"

/* stand-in [aux-proc-type] until the auxiliary processes */
AuxProcType MyAuxProcType = NotAnAuxProcess;

/* stand-in [auxiliary-process-main] until the auxiliary processes */
void
AuxiliaryProcessMain(int argc, char *argv[])
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("bootstrap mode is not available yet")));
}
