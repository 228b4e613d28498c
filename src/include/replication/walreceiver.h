/*
 * walreceiver.h
 *	  The WAL receiver: an auxiliary process of a standby that streams WAL
 *	  from a primary into the standby's own segment files.  Its shared
 *	  record WalRcv ("Wal Receiver Ctl") is where the start-up process asks
 *	  for streaming and reads how far WAL was received; the connection
 *	  itself is made by the module "libwqwalreceiver", which sets the eight
 *	  operation pointers below when it is loaded.
 *
 * Every field of WalRcv is read and written under its spin lock, which is
 * never held across a call that can block or raise an error.
 */
#ifndef VQ_REPLICATION_WALRECEIVER_H
#define VQ_REPLICATION_WALRECEIVER_H

#include "c.h"

#include "access/xlogdefs.h"
#include "storage/latch.h"
#include "storage/spin.h"
#include "utils/timestamp.h"

enum WalReceiverState : int32
{
	WALRCV_STOPPED = 0,
	WALRCV_STARTING = 1,
	WALRCV_STREAMING = 2,
	WALRCV_WAITING = 3,
	WALRCV_RESTARTING = 4,
	WALRCV_STOPPING = 5,
};

/* Room for the primary's connection string, its terminator included. */
#define MAXCONNINFO 1024

struct WalRcvData
{
	int32		pid;
	int32		state;			/* WalReceiverState */
	int64		start_time;		/* seconds since 1970 of the latest start request */
	WalPosition request_start;	/* always a segment start */
	TimeLineID	request_timeline;
	WalPosition received_upto;	/* received, written and synced up to here */
	TimeLineID	received_timeline;
	WalPosition latest_chunk_start;
	TimestampTz last_send_time;
	TimestampTz last_receipt_time;
	WalPosition latest_wal_end;
	TimestampTz latest_wal_end_time;
	char		conninfo[MAXCONNINFO];
	slock_t		spin_lock;
	Latch		latch;
};

extern WalRcvData *WalRcv;

/* Settings */
extern int	wal_receiver_status_interval;
extern int	wal_receiver_timeout;
extern bool hot_standby_feedback;

/* The streaming client module's operations (null until it is loaded). */
typedef void (*walrcv_connect_type) (char *conninfo);
typedef void (*walrcv_identify_system_type) (TimeLineID *primary_tli);
typedef void (*walrcv_readtimelinehistoryfile_type) (TimeLineID tli, char **filename, char **content, int *size);
typedef bool (*walrcv_startstreaming_type) (TimeLineID tli, WalPosition startpoint);
typedef void (*walrcv_endstreaming_type) (TimeLineID *next_tli);
typedef int (*walrcv_receive_type) (int timeout, char **buffer);
typedef void (*walrcv_send_type) (const char *buffer, int nbytes);
typedef void (*walrcv_disconnect_type) (void);

extern "C"
{
extern walrcv_connect_type walrcv_connect;
extern walrcv_identify_system_type walrcv_identify_system;
extern walrcv_readtimelinehistoryfile_type walrcv_readtimelinehistoryfile;
extern walrcv_startstreaming_type walrcv_startstreaming;
extern walrcv_endstreaming_type walrcv_endstreaming;
extern walrcv_receive_type walrcv_receive;
extern walrcv_send_type walrcv_send;
extern walrcv_disconnect_type walrcv_disconnect;
}

/* Asks for the WAL receiver to stream from recptr (cut to its segment start) on tli. */
extern void RequestXLogStreaming(TimeLineID tli, WalPosition recptr, const char *conninfo);
/* The WAL receiver is starting, streaming or restarting. */
extern bool WalRcvStreaming(void);
/* The WAL receiver is in any state but stopped. */
extern bool WalRcvRunning(void);
/* Stops the WAL receiver and waits for it to exit. */
extern void ShutdownWalRcv(void);
/*
 * How far the WAL receiver has written and synced (0 when nothing was
 * received); the start of the latest chunk and the timeline received on,
 * when asked.
 */
extern WalPosition GetWalRcvWriteRecPtr(WalPosition *latestChunkStart, TimeLineID *receiveTLI);
/* Milliseconds replay lags the latest chunk (0 caught up, -1 unknown). */
extern int	GetReplicationApplyDelay(void);
/* Milliseconds between the primary's send time and our receipt of its latest message. */
extern int	GetReplicationTransferLatency(void);

extern Size WalRcvShmemSize(void);
extern void WalRcvShmemInit(void);

/* Main routine of the WAL receiver (auxiliary process type 6); never returns. */
vq_attribute_noreturn extern void WalReceiverMain(void);

/*
 * Two steps of the receiver's loop, for its tests: write received WAL that
 * starts at recptr into its segment files (opening, closing and marking
 * archived segments as the position moves on; a failure is PANIC), and
 * sync what was written, publish it as received to the startup process
 * and report it to the primary as flushed (a failed sync is PANIC).
 */
extern void XLogWalRcvWrite(const char *buf, Size nbytes, WalPosition recptr);
extern void XLogWalRcvSync(bool dying);

#endif /* VQ_REPLICATION_WALRECEIVER_H */
