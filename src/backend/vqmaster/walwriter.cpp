/*
 * walwriter.cpp
 *	  The WAL writer process.
 */
#include "vortaq.h"

#include "storage/ipc.h"
#include "vqmaster/walwriter.h"

/* stand-in [aux-process-mains] until the auxiliary processes */
void
WalWriterMain(void)
{
	ereport(LOG,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("wal writer process is not implemented yet")));
	proc_exit(1);
}
