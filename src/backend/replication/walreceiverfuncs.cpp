/*
 * walreceiverfuncs.cpp
 *	  The other processes' side of the WAL receiver: the start-up process
 *	  asks for streaming, stops it and reads how far WAL was received;
 *	  monitoring reads the delays.  Everything goes through the shared
 *	  record WalRcv under its spin lock.
 *
 * A start request is passed by a state change plus the supervisor's signal
 * (a stopped receiver) or the receiver's latch (a waiting one).  A request
 * that no receiver took up within 10 seconds is abandoned, so that the
 * start-up process may ask again.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "replication/walreceiver.h"
#include "storage/shmem.h"
#include "storage/vqmsignal.h"
#include "port/vq_signal.h"
#include "port/vq_strings.h"
#include "vqmaster/startup.h"

#include <csignal>
#include <ctime>
#include <unistd.h>

WalRcvData *WalRcv = nullptr;

namespace
{

/* Seconds a start request may wait for the receiver to take it up. */
constexpr int64 kWalRcvStartupTimeout = 10;

/* The state, with a start request older than the limit abandoned. */
WalReceiverState
current_state(void)
{
	/* A process without the shared record (no shared memory) has no receiver. */
	if (WalRcv == nullptr)
		return WALRCV_STOPPED;
	SpinLockAcquire(&WalRcv->spin_lock);
	WalReceiverState state = static_cast<WalReceiverState>(WalRcv->state);
	const int64 start_time = WalRcv->start_time;

	SpinLockRelease(&WalRcv->spin_lock);

	if (state == WALRCV_STARTING && static_cast<int64>(time(nullptr)) - start_time > kWalRcvStartupTimeout)
	{
		SpinLockAcquire(&WalRcv->spin_lock);
		if (WalRcv->state == WALRCV_STARTING)
			WalRcv->state = WALRCV_STOPPED;
		SpinLockRelease(&WalRcv->spin_lock);
		state = WALRCV_STOPPED;
	}
	return state;
}

}							/* namespace */

Size
WalRcvShmemSize(void)
{
	return sizeof(WalRcvData);
}

void
WalRcvShmemInit(void)
{
	bool		found;

	WalRcv = static_cast<WalRcvData *>(ShmemInitStruct("Wal Receiver Ctl", WalRcvShmemSize(), &found));
	if (found)
		return;
	memset(static_cast<void *>(WalRcv), 0, WalRcvShmemSize());
	WalRcv->state = WALRCV_STOPPED;
	SpinLockInit(&WalRcv->spin_lock);
	InitSharedLatch(&WalRcv->latch);
}

bool
WalRcvRunning(void)
{
	return current_state() != WALRCV_STOPPED;
}

bool
WalRcvStreaming(void)
{
	const WalReceiverState state = current_state();

	return state == WALRCV_STARTING || state == WALRCV_STREAMING || state == WALRCV_RESTARTING;
}

void
ShutdownWalRcv(void)
{
	pid_t		walrcvpid = 0;

	if (WalRcv == nullptr)
		return;
	SpinLockAcquire(&WalRcv->spin_lock);
	switch (WalRcv->state)
	{
		case WALRCV_STOPPED:
			break;
		case WALRCV_STARTING:
			WalRcv->state = WALRCV_STOPPED;
			break;
		case WALRCV_STREAMING:
		case WALRCV_WAITING:
		case WALRCV_RESTARTING:
			WalRcv->state = WALRCV_STOPPING;
			walrcvpid = WalRcv->pid;
			break;
		case WALRCV_STOPPING:
			walrcvpid = WalRcv->pid;
			break;
	}
	SpinLockRelease(&WalRcv->spin_lock);

	if (walrcvpid != 0)
		(void) kill(walrcvpid, SIGTERM);

	while (WalRcvRunning())
	{
		HandleStartupProcInterrupts();
		vq_usleep(100000);
	}
}

void
RequestXLogStreaming(TimeLineID tli, WalPosition recptr, const char *conninfo)
{
	bool		launch = false;

	if (WalRcv == nullptr)
		return;
	/* Streaming always begins at a segment start. */
	recptr -= XLogSegmentOffset(recptr);

	SpinLockAcquire(&WalRcv->spin_lock);
	if (conninfo != nullptr)
		strlcpy(WalRcv->conninfo, conninfo, MAXCONNINFO);
	else
		WalRcv->conninfo[0] = '\0';
	if (WalRcv->state == WALRCV_STOPPED)
	{
		launch = true;
		WalRcv->state = WALRCV_STARTING;
	}
	else
		WalRcv->state = WALRCV_RESTARTING;
	WalRcv->start_time = static_cast<int64>(time(nullptr));
	if (WalRcv->request_start == 0 || WalRcv->received_timeline != tli)
	{
		WalRcv->received_upto = recptr;
		WalRcv->received_timeline = tli;
		WalRcv->latest_chunk_start = recptr;
	}
	WalRcv->request_start = recptr;
	WalRcv->request_timeline = tli;
	SpinLockRelease(&WalRcv->spin_lock);

	if (launch)
		SendVqmasterSignal(VQMSIGNAL_START_WALRECEIVER);
	else
		SetLatch(&WalRcv->latch);
}

WalPosition
GetWalRcvWriteRecPtr(WalPosition *latestChunkStart, TimeLineID *receiveTLI)
{
	if (WalRcv == nullptr)
	{
		if (latestChunkStart)
			*latestChunkStart = 0;
		if (receiveTLI)
			*receiveTLI = 0;
		return 0;
	}
	SpinLockAcquire(&WalRcv->spin_lock);
	const WalPosition recptr = WalRcv->received_upto;

	if (latestChunkStart)
		*latestChunkStart = WalRcv->latest_chunk_start;
	if (receiveTLI)
		*receiveTLI = WalRcv->received_timeline;
	SpinLockRelease(&WalRcv->spin_lock);
	return recptr;
}

int
GetReplicationApplyDelay(void)
{
	SpinLockAcquire(&WalRcv->spin_lock);
	const WalPosition received = WalRcv->received_upto;

	SpinLockRelease(&WalRcv->spin_lock);
	if (received == GetXLogReplayRecPtr(nullptr))
		return 0;
	const TimestampTz chunk_start = GetCurrentChunkReplayStartTime();

	if (chunk_start == 0)
		return -1;
	long		secs;
	int			usecs;

	TimestampDifference(chunk_start, GetCurrentTimestamp(), &secs, &usecs);
	return static_cast<int>(secs * 1000 + usecs / 1000);
}

int
GetReplicationTransferLatency(void)
{
	SpinLockAcquire(&WalRcv->spin_lock);
	const TimestampTz sent = WalRcv->last_send_time;
	const TimestampTz received = WalRcv->last_receipt_time;

	SpinLockRelease(&WalRcv->spin_lock);
	long		secs;
	int			usecs;

	TimestampDifference(sent, received, &secs, &usecs);
	return static_cast<int>(secs * 1000 + usecs / 1000);
}
