/*
 * walreceiverfuncs.cpp
 *	  The startup process's side of the WAL receiver.  No WAL receiver runs
 *	  yet: a streaming request reaches nobody, so streaming never starts and
 *	  the standby loop goes back to the archive and the WAL directory.
 */
#include "vortaq.h"

#include "replication/walreceiver.h"

/* stand-in [request-xlog-streaming] until the WAL receiver */
void
RequestXLogStreaming(TimeLineID tli, WalPosition recptr, const char *conninfo)
{
	(void) tli;
	(void) recptr;
	(void) conninfo;
}

/* stand-in [wal-rcv-streaming] until the WAL receiver */
bool
WalRcvStreaming(void)
{
	return false;
}

/* stand-in [shutdown-wal-rcv] until the WAL receiver */
void
ShutdownWalRcv(void)
{
}

/* stand-in [get-wal-rcv-write-rec-ptr] until the WAL receiver */
WalPosition
GetWalRcvWriteRecPtr(WalPosition *latestChunkStart, TimeLineID *receiveTLI)
{
	if (latestChunkStart)
		*latestChunkStart = 0;
	if (receiveTLI)
		*receiveTLI = 0;
	return 0;
}
