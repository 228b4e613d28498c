/*
 * walreceiver.cpp
 *	  The WAL receiver process.
 */
#include "vortaq.h"

#include "replication/walreceiver.h"
#include "storage/ipc.h"

/* stand-in [wal-receiver-main] until the WAL receiver */
void
WalReceiverMain(void)
{
	ereport(LOG,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("wal receiver process is not implemented yet")));
	proc_exit(1);
}
