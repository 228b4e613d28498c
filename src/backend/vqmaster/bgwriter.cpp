/*
 * bgwriter.cpp
 *	  The background writer process.
 */
#include "vortaq.h"

#include "storage/ipc.h"
#include "vqmaster/bgwriter.h"

/* stand-in [aux-process-mains] until the auxiliary processes */
void
BackgroundWriterMain(void)
{
	ereport(LOG,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("writer process is not implemented yet")));
	proc_exit(1);
}
