/*
 * walreceiver.h
 *	  The WAL receiver as the startup process sees it: asking for WAL to be
 *	  streamed from a primary, whether it streams, how far it has written,
 *	  and stopping it.
 */
#ifndef VQ_REPLICATION_WALRECEIVER_H
#define VQ_REPLICATION_WALRECEIVER_H

#include "c.h"

#include "access/xlogdefs.h"

/* Asks the supervisor to start the WAL receiver streaming from recptr on tli. */
extern void RequestXLogStreaming(TimeLineID tli, WalPosition recptr, const char *conninfo);
/* The WAL receiver is starting or streaming. */
extern bool WalRcvStreaming(void);
/* Stops the WAL receiver and waits for it to exit. */
extern void ShutdownWalRcv(void);
/*
 * How far the WAL receiver has written (0 when nothing was received); the
 * start of the latest chunk and the timeline received on, when asked.
 */
extern WalPosition GetWalRcvWriteRecPtr(WalPosition *latestChunkStart, TimeLineID *receiveTLI);

/* Main routine of the WAL receiver (auxiliary process type 6); never returns. */
vq_attribute_noreturn extern void WalReceiverMain(void);

#endif /* VQ_REPLICATION_WALRECEIVER_H */
