/*
 * walreceiver.cpp
 *	  The WAL receiver process of a standby: connects to the primary through
 *	  the module "libwqwalreceiver", streams WAL from the position and
 *	  timeline the start-up process asked for, writes it into the standby's
 *	  own segment files, syncs it, publishes how far it got (WalRcv) and
 *	  reports its positions to the primary.
 *
 * After data arrives every payload already available is consumed before
 * one sync and one reply, so that a burst costs one fsync.  A segment is
 * synced and marked archived before the next one is opened.  At the end of
 * a stream (the primary's timeline ended) the receiver waits for new
 * instructions instead of exiting.  There is no error recovery point: an
 * ERROR ends the process like FATAL, the exit callback marks the record
 * stopped and the start-up process asks again later.  Errors of the
 * segment files are PANIC: the data written so far cannot be trusted.
 */
#include "vortaq.h"

#include "access/timeline.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_strings.h"
#include "replication/replmsg.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/procarray.h"
#include "storage/vqmaster_deathwatch.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "vqmaster/aux_common.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

// In seconds, because the send functions multiply it by 1000 before comparing timestamps. At 0 or
// below, only forced replies are sent.
int			wal_receiver_status_interval = 10;
// In milliseconds; 0 turns off both the timeout and the ping that comes before it.
int			wal_receiver_timeout = 60 * 1000;
bool		hot_standby_feedback = false;

// These eight pointers stay null until load_file() brings in the module; WalReceiverMain checks
// all of them before the first call.
walrcv_connect_type walrcv_connect = nullptr;
walrcv_identify_system_type walrcv_identify_system = nullptr;
walrcv_readtimelinehistoryfile_type walrcv_readtimelinehistoryfile = nullptr;
walrcv_startstreaming_type walrcv_startstreaming = nullptr;
walrcv_endstreaming_type walrcv_endstreaming = nullptr;
walrcv_receive_type walrcv_receive = nullptr;
walrcv_send_type walrcv_send = nullptr;
walrcv_disconnect_type walrcv_disconnect = nullptr;

namespace
{

/* Written and synced up to here. */
WalPosition written_upto = 0;
// Advances only by catching up with written_upto; a gap between the two is data written to the
// open file but not yet synced.
WalPosition synced_upto = 0;

/* The open segment file. */
int			recv_file = -1;
WalSegmentNumber recv_segno = 0;
// The descriptor's current file position, tracked so that consecutive writes need no seek.
uint32		recv_offset = 0;
// The timeline the file was opened under. File names are built from it and not from
// ThisTimeLineID, which changes when a new stream starts.
TimeLineID	recv_file_tli = 0;
/* Its path, for the file layer's seam. */
char		recv_path[MAXVQPATH];

/* The last reply and feedback. */
WalPosition reply_write = 0;
WalPosition reply_flush = 0;
TimestampTz reply_time = 0;
TimestampTz feedback_time = 0;
// True after a valid xmin was sent. It lets one more message through once hot_standby_feedback is
// turned off, so that the primary gets the invalid xmin that withdraws the old one.
bool		primary_has_our_xmin = false;

volatile sig_atomic_t reload_requested = false;
volatile sig_atomic_t terminate_requested = false;
// While true, the SIGTERM handler may raise FATAL itself instead of leaving that to the next
// check. It is set just around the module calls that connect, query or end a stream.
volatile bool immediate_exit_ok = false;

void
ProcessWalRcvInterrupts(void)
{
	InterruptCheck();
	if (terminate_requested)
	{
		immediate_exit_ok = false;
		// The flag is cleared first so that another SIGTERM arriving during error processing does
		// not enter this function again from the handler.
		ereport(FATAL,
				(errcode(ERRCODE_ADMIN_SHUTDOWN),
				 errmsg("terminating walreceiver process due to administrator command")));
	}
}

// Sets the flag before checking: a SIGTERM that came earlier was merely recorded, and without this
// check the blocking call that follows would start regardless.
void
walrcv_allow_quick_exit(void)
{
	immediate_exit_ok = true;
	ProcessWalRcvInterrupts();
}

void
walrcv_forbid_quick_exit(void)
{
	immediate_exit_ok = false;
	ProcessWalRcvInterrupts();
}

/* ---- signals ---- */

void
walrcv_reload_handler(int signo)
{
	(void) signo;
	reload_requested = true;
}

void
walrcv_stop_handler(int signo)
{
	(void) signo;
	int			save_errno = errno;

	// The request is recorded and the latch set in either case, so a receiver sleeping in
	// WalRcvWaitForStartPosition wakes and finds it. With a quick exit allowed, the FATAL is
	// raised from here and the lines below are not reached.
	terminate_requested = true;
	SetLatch(&WalRcv->latch);
	if (immediate_exit_ok && !proc_exit_inprogress)
		ProcessWalRcvInterrupts();
	errno = save_errno;
}

void
walrcv_usr1_handler(int signo)
{
	(void) signo;
}

/* ---- files ---- */

vq_attribute_noreturn void
segment_panic(const char *what, int save_errno)
{
	char		fname[MAXFNAMELEN];

	XLogFileName(fname, recv_file_tli, recv_segno);
	// Building the file name may change errno, and %m in the message reads it, so the caller's
	// value is put back last.
	errno = save_errno;
	ereport(PANIC,
			(errcode_for_file_access(),
			 errmsg(what, fname)));
	__builtin_unreachable();
}

void
XLogWalRcvSendReply(bool force, bool request_reply);
void
XLogWalRcvSendHSFeedback(bool immediate);

}							/* namespace */

// Makes everything written so far durable, then publishes it and wakes those who wait for it. The
// fsync must come before received_upto moves, since other processes take that position as being on
// disk. With nothing new to sync it returns at once and sends no reply. The exit callback passes
// dying as true, which leaves out the messages to the primary.
void
XLogWalRcvSync(bool dying)
{
	if (synced_upto >= written_upto)
		return;
	issue_xlog_fsync(recv_file, recv_segno);
	synced_upto = written_upto;

	SpinLockAcquire(&WalRcv->spin_lock);
	// The published position never moves backwards, even when a restarted stream sends WAL again
	// from an earlier point. The old value becomes the start of the latest chunk, so it is saved
	// before being overwritten.
	if (WalRcv->received_upto < synced_upto)
	{
		WalRcv->latest_chunk_start = WalRcv->received_upto;
		WalRcv->received_upto = synced_upto;
		WalRcv->received_timeline = ThisTimeLineID;
	}
	SpinLockRelease(&WalRcv->spin_lock);

	// Waking comes after the spinlock section, so that whoever wakes already sees the new
	// position.
	WakeupRecovery();
	if (EnableHotStandby && max_wal_senders > 0)
		WalSndWakeup();

	if (update_process_title)
	{
		char		activitymsg[50];

		snprintf(activitymsg, sizeof(activitymsg), "streaming %X/%X",
				 static_cast<uint32>(written_upto >> 32), static_cast<uint32>(written_upto));
		set_ps_display(activitymsg, false);
	}
	if (!dying)
	{
		XLogWalRcvSendReply(false, false);
		XLogWalRcvSendHSFeedback(false);
	}
}

namespace
{

/* Syncs, closes and marks archived the open segment. */
void
close_recv_file(void)
{
	// The sync needs the open descriptor and the segment number, so it precedes the close.
	XLogWalRcvSync(false);
	if (fd_sys_close(recv_file, recv_path) != 0)
		segment_panic("could not close log segment %s: %m", errno);
	// Tells XLogWalRcvWrite to open a file on its next pass, and the exit callback that there is
	// nothing to sync.
	recv_file = -1;

	char		fname[MAXFNAMELEN];

	XLogFileName(fname, recv_file_tli, recv_segno);
	XLogArchiveForceDone(fname);
}

}							/* namespace */

// Writes a run of WAL at its position, split at segment boundaries. With 100 bytes left in the
// segment and nbytes 300, the first pass writes 100; the second finds recptr in the next segment,
// closes the full one (which syncs it), opens the next and writes 200 at offset 0. Nothing is
// synced here except at such a switch.
void
XLogWalRcvWrite(const char *buf, Size nbytes, WalPosition recptr)
{
	while (nbytes > 0)
	{
		if (recv_file < 0 || !XLByteInSeg(recptr, recv_segno))
		{
			if (recv_file >= 0)
				close_recv_file();
			recv_segno = XLByteToSeg(recptr);
			bool		use_existent = true;

			recv_file = XLogFileInit(recv_segno, &use_existent, true);
			recv_file_tli = ThisTimeLineID;
			XLogFilePath(recv_path, recv_file_tli, recv_segno);
			// A newly opened descriptor stands at the start of the file; if the data begins
			// further in, the comparison below causes a seek.
			recv_offset = 0;
		}
		const uint32 startoff = XLogSegmentOffset(recptr);
		const Size	segbytes = std::min<Size>(nbytes, XLOG_SEG_SIZE - startoff);

		if (recv_offset != startoff)
		{
			if (fd_sys_lseek(recv_file, static_cast<off_t>(startoff), SEEK_SET, recv_path) < 0)
			{
				const int	save_errno = errno;
				char		fname[MAXFNAMELEN];

				XLogFileName(fname, recv_file_tli, recv_segno);
				errno = save_errno;
				ereport(PANIC,
						(errcode_for_file_access(),
						 errmsg("could not seek in log segment %s to offset %u: %m", fname, startoff)));
			}
			recv_offset = startoff;
		}
		// A write that returns 0 need not set errno, so it is cleared here and a value still 0
		// afterwards is reported as ENOSPC. A short but positive write is no error: the loop goes
		// on with the rest.
		errno = 0;
		const ssize_t byteswritten = fd_sys_write(recv_file, buf, segbytes, recv_path);

		if (byteswritten <= 0)
		{
			const int	save_errno = errno != 0 ? errno : ENOSPC;
			char		fname[MAXFNAMELEN];

			XLogFileName(fname, recv_file_tli, recv_segno);
			errno = save_errno;
			ereport(PANIC,
					(errcode_for_file_access(),
					 errmsg("could not write to log segment %s at offset %u, length %lu: %m",
							fname, recv_offset, static_cast<unsigned long>(segbytes))));
		}
		recptr += byteswritten;
		recv_offset += static_cast<uint32>(byteswritten);
		nbytes -= static_cast<Size>(byteswritten);
		buf += byteswritten;
		written_upto = recptr;
	}
}

namespace
{

/* ---- messages ---- */

void
XLogWalRcvSendReply(bool force, bool request_reply)
{
	// Unforced replies go out when the written or synced position changed since the last reply, or
	// when the status interval has passed. Replay progress alone is not compared, so it waits for
	// the interval.
	if (!force && wal_receiver_status_interval <= 0)
		return;
	const TimestampTz now = GetCurrentTimestamp();

	if (!force && written_upto == reply_write && synced_upto == reply_flush &&
		!TimestampDifferenceExceeds(reply_time, now, wal_receiver_status_interval * 1000))
		return;
	reply_time = now;
	reply_write = written_upto;
	reply_flush = synced_upto;
	const WalPosition applied = GetXLogReplayRecPtr(nullptr);

	elog(DEBUG2, "sending write %X/%X flush %X/%X apply %X/%X%s",
		 static_cast<uint32>(written_upto >> 32), static_cast<uint32>(written_upto),
		 static_cast<uint32>(synced_upto >> 32), static_cast<uint32>(synced_upto),
		 static_cast<uint32>(applied >> 32), static_cast<uint32>(applied),
		 request_reply ? " (reply requested)" : "");

	// 34 bytes: the kind, then the written, synced and applied positions and the time at offsets
	// 1, 9, 17 and 25, and the reply request at 33.
	char		msg[1 + 8 * 4 + 1];

	msg[0] = 'r';
	repl_put_uint64(&msg[1], written_upto);
	repl_put_uint64(&msg[9], synced_upto);
	repl_put_uint64(&msg[17], applied);
	repl_put_uint64(&msg[25], static_cast<uint64>(now));
	msg[33] = request_reply ? 1 : 0;
	walrcv_send(msg, sizeof(msg));
}

void
XLogWalRcvSendHSFeedback(bool immediate)
{
	if ((wal_receiver_status_interval <= 0 || !hot_standby_feedback) && !primary_has_our_xmin)
		return;
	const TimestampTz now = GetCurrentTimestamp();

	// An immediate message skips the interval and leaves feedback_time alone, so the periodic
	// schedule is not shifted by it.
	if (!immediate)
	{
		if (!TimestampDifferenceExceeds(feedback_time, now, wal_receiver_status_interval * 1000))
			return;
		feedback_time = now;
	}
	if (!HotStandbyActive())
		return;

	const TransactionId xmin = hot_standby_feedback ? GetOldestXmin(true, false) : InvalidTransactionId;
	TransactionId next_xid;
	uint32		epoch;

	GetNextXidAndEpoch(&next_xid, &epoch);
	// The epoch counts wraparounds of next_xid, and xmin may date from before the latest one. With
	// next_xid 100 in epoch 5 and xmin 4294967000, xmin is numerically larger and so belongs to
	// epoch 4.
	if (next_xid < xmin)
		epoch--;
	elog(DEBUG2, "sending hot standby feedback xmin %u epoch %u", xmin, epoch);

	char		msg[1 + 8 + 4 + 4];

	msg[0] = 'h';
	repl_put_uint64(&msg[1], static_cast<uint64>(now));
	repl_put_uint32(&msg[9], xmin);
	repl_put_uint32(&msg[13], epoch);
	walrcv_send(msg, sizeof(msg));
	primary_has_our_xmin = TransactionIdIsValid(xmin);
}

void
ProcessWalSndrMessage(WalPosition wal_end, TimestampTz send_time)
{
	SpinLockAcquire(&WalRcv->spin_lock);
	// The time is tied to the advance of the primary's end position, so repeated messages with the
	// same wal_end leave it unchanged. The test must run before latest_wal_end is overwritten.
	if (WalRcv->latest_wal_end < wal_end)
		WalRcv->latest_wal_end_time = send_time;
	WalRcv->latest_wal_end = wal_end;
	WalRcv->last_send_time = send_time;
	WalRcv->last_receipt_time = GetCurrentTimestamp();
	SpinLockRelease(&WalRcv->spin_lock);

	if (log_min_messages <= DEBUG2)
	{
		const int	apply_delay = GetReplicationApplyDelay();

		if (apply_delay == -1)
			elog(DEBUG2, "sendtime %s receipttime %s replication apply delay (N/A) transfer latency %d ms",
				 timestamptz_to_str(send_time), timestamptz_to_str(WalRcv->last_receipt_time),
				 GetReplicationTransferLatency());
		else
			elog(DEBUG2, "sendtime %s receipttime %s replication apply delay %d ms transfer latency %d ms",
				 timestamptz_to_str(send_time), timestamptz_to_str(WalRcv->last_receipt_time),
				 apply_delay, GetReplicationTransferLatency());
	}
}

/* One CopyData payload: its kind byte, then len more bytes. */
void
XLogWalRcvProcessMsg(unsigned char kind, const char *buf, Size len)
{
	// len does not count the kind byte. Each malformed message is an ERROR, which ends the
	// process.
	switch (kind)
	{
		case 'w':
			{
				// Three 8-byte fields: start of the data, the primary's end of WAL and the send
				// time. A payload of exactly 24 bytes passes and writes nothing.
				constexpr Size kHeader = 8 * 3;

				if (len < kHeader)
					ereport(ERROR,
							(errcode(ERRCODE_PROTOCOL_VIOLATION),
							 errmsg_internal("invalid WAL message received from primary")));
				const WalPosition data_start = repl_get_uint64(buf);
				const WalPosition wal_end = repl_get_uint64(buf + 8);
				const TimestampTz send_time = static_cast<TimestampTz>(repl_get_uint64(buf + 16));

				ProcessWalSndrMessage(wal_end, send_time);
				XLogWalRcvWrite(buf + kHeader, len - kHeader, data_start);
				break;
			}
		case 'k':
			{
				if (len != 8 + 8 + 1)
					ereport(ERROR,
							(errcode(ERRCODE_PROTOCOL_VIOLATION),
							 errmsg_internal("invalid keepalive message received from primary")));
				const WalPosition wal_end = repl_get_uint64(buf);
				const TimestampTz send_time = static_cast<TimestampTz>(repl_get_uint64(buf + 8));

				ProcessWalSndrMessage(wal_end, send_time);
				// The answer is forced, so it goes out even with the status interval off, and asks
				// for no reply in turn, which would make the two sides answer each other
				// endlessly.
				if (buf[16] != 0)
					XLogWalRcvSendReply(true, false);
				break;
			}
		default:
			ereport(ERROR,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg_internal("invalid replication message type %d", kind)));
	}
}

// Fetches the history files absent here for both ends of the range and all between. For 3 to 5
// with 4 already present, it fetches 3 and 5. Timeline 1 is skipped because it has no ancestor and
// so no history file.
void
WalRcvFetchTimeLineHistoryFiles(TimeLineID first, TimeLineID last)
{
	for (TimeLineID tli = first; tli <= last; tli++)
	{
		if (tli == 1 || existsTimeLineHistory(tli))
			continue;
		char	   *fname;
		char	   *content;
		int			len;
		char		expected[MAXFNAMELEN];

		ereport(LOG,
				(errmsg("fetching timeline history file for timeline %u from primary server", tli)));
		walrcv_allow_quick_exit();
		walrcv_readtimelinehistoryfile(tli, &fname, &content, &len);
		walrcv_forbid_quick_exit();

		TLHistoryFileName(expected, tli);
		// The primary's file name is compared and never used as a path; the file is written under
		// the timeline number that was requested.
		if (strcmp(fname, expected) != 0)
			ereport(ERROR,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg_internal("primary reported unexpected file name for timeline history file of timeline %u",
									 tli)));
		writeTimeLineHistoryFile(tli, content, len);
		pfree(fname);
		pfree(content);
	}
}

void
WalRcvWaitForStartPosition(WalPosition *startpoint, TimeLineID *starttli)
{
	// Parks the receiver after a stream and returns the position and timeline of the next request.
	// The state goes from streaming to waiting, is set to restarting by the requester, and returns
	// to streaming here. A stop request ends the process instead.
	SpinLockAcquire(&WalRcv->spin_lock);
	const int32 state = WalRcv->state;

	if (state != WALRCV_STREAMING)
	{
		// Must come before proc_exit() and the FATAL: the exit callback takes this same spinlock
		// and would otherwise spin on it forever.
		SpinLockRelease(&WalRcv->spin_lock);
		if (state == WALRCV_STOPPING)
			proc_exit(0);
		elog(FATAL, "unexpected walreceiver state");
	}
	// The state and the cleared request change under one lock hold, so a requester that sees the
	// waiting state cannot have its new request wiped out.
	WalRcv->state = WALRCV_WAITING;
	WalRcv->request_start = 0;
	WalRcv->request_timeline = 0;
	SpinLockRelease(&WalRcv->spin_lock);

	if (update_process_title)
		set_ps_display("idle", false);
	WakeupRecovery();

	for (;;)
	{
		// Reset before the state is read: a request made after the read sets the latch again, and
		// the wait below returns at once.
		ResetLatch(&WalRcv->latch);
		if (!VqmasterIsAlive())
			proc_exit(1);
		ProcessWalRcvInterrupts();

		SpinLockAcquire(&WalRcv->spin_lock);
		if (WalRcv->state == WALRCV_RESTARTING)
		{
			*startpoint = WalRcv->request_start;
			*starttli = WalRcv->request_timeline;
			WalRcv->state = WALRCV_STREAMING;
			SpinLockRelease(&WalRcv->spin_lock);
			break;
		}
		if (WalRcv->state == WALRCV_STOPPING)
		{
			SpinLockRelease(&WalRcv->spin_lock);
			proc_exit(1);
		}
		SpinLockRelease(&WalRcv->spin_lock);
		(void) WaitLatch(&WalRcv->latch, WAKE_LATCH_SET | WAKE_SUPERVISOR_DEATH, -1);
	}

	if (update_process_title)
	{
		char		activitymsg[50];

		snprintf(activitymsg, sizeof(activitymsg), "restarting at %X/%X",
				 static_cast<uint32>(*startpoint >> 32), static_cast<uint32>(*startpoint));
		set_ps_display(activitymsg, false);
	}
}

// Runs at every exit once WalReceiverMain has registered it. Remaining data is synced first, so
// that received_upto is final by the time the record says stopped; recovery is woken last, when it
// can see that state.
void
walrcv_exit_callback(int code, Datum arg)
{
	(void) code;
	(void) arg;
	if (recv_file >= 0)
		XLogWalRcvSync(true);
	DisownLatch(&WalRcv->latch);
	SpinLockAcquire(&WalRcv->spin_lock);
	WalRcv->state = WALRCV_STOPPED;
	WalRcv->pid = 0;
	SpinLockRelease(&WalRcv->spin_lock);
	// Null when the process ends before the module was loaded.
	if (walrcv_disconnect)
		walrcv_disconnect();
	WakeupRecovery();
}

/* Receives until the primary ends the stream. */
void
stream_until_end(TimeLineID starttli)
{
	// The counters restart from the replay position, so that values left from an earlier stream,
	// perhaps on another timeline, do not reach the replies.
	written_upto = synced_upto = GetXLogReplayRecPtr(nullptr);
	TimestampTz last_recv = GetCurrentTimestamp();
	bool		ping_sent = false;
	bool		end_of_wal = false;

	while (!end_of_wal)
	{
		if (!VqmasterIsAlive())
			proc_exit(1);
		if (!RecoveryInProgress())
			ereport(FATAL,
					(errmsg("cannot continue WAL streaming, recovery has already ended")));
		ProcessWalRcvInterrupts();
		if (reload_requested)
		{
			reload_requested = false;
			ProcessConfigFile(VQC_SIGHUP);
			// Sent at once so that a changed hot_standby_feedback takes effect on the primary
			// without waiting for the interval.
			XLogWalRcvSendHSFeedback(true);
		}

		char	   *buf;
		// A positive result is the payload length including its kind byte, 0 means nothing
		// arrived, and a negative one means the stream has ended. This call may wait; those with 0
		// in the loop below take what is already there.
		int			len = walrcv_receive(100, &buf);

		if (len != 0)
		{
			for (;;)
			{
				if (len > 0)
				{
					last_recv = GetCurrentTimestamp();
					ping_sent = false;
					XLogWalRcvProcessMsg(static_cast<unsigned char>(buf[0]), &buf[1], static_cast<Size>(len - 1));
				}
				else if (len == 0)
					break;
				else
				{
					ereport(LOG,
							(errmsg("replication terminated by primary server"),
							 errdetail("End of WAL reached on timeline %u at %X/%X.", starttli,
									   static_cast<uint32>(written_upto >> 32),
									   static_cast<uint32>(written_upto))));
					end_of_wal = true;
					break;
				}
				len = walrcv_receive(0, &buf);
			}
			// This reply reports the new written position while the synced one still lags, so the
			// primary learns of the write without waiting for the fsync. The sync then sends its
			// own reply with the flush position advanced.
			XLogWalRcvSendReply(false, false);
			XLogWalRcvSync(false);
		}
		else
		{
			bool		request_reply = false;

			if (wal_receiver_timeout > 0)
			{
				const TimestampTz now = GetCurrentTimestamp();

				// With the default of 60000 ms, a silent primary is asked for a reply after 30
				// seconds and given up after 60. ping_sent keeps it to one request per silence;
				// any payload received clears it and restarts the clock.
				if (TimestampDifferenceExceeds(last_recv, now, wal_receiver_timeout))
					ereport(ERROR,
							(errmsg("terminating walreceiver due to timeout")));
				if (!ping_sent && TimestampDifferenceExceeds(last_recv, now, wal_receiver_timeout / 2))
				{
					request_reply = true;
					ping_sent = true;
				}
			}
			// Without a ping this is the ordinary status reply, subject to the interval.
			XLogWalRcvSendReply(request_reply, request_reply);
			XLogWalRcvSendHSFeedback(false);
		}
	}
}

}							/* namespace */

void
WalReceiverMain(void)
{
	if (!IsUnderVqmaster)
		ereport(FATAL, (errmsg_internal("wal receiver process can only run under the supervisor")));
	SpinLockAcquire(&WalRcv->spin_lock);
	switch (WalRcv->state)
	{
		case WALRCV_STOPPING:
			// The exit callback is not registered yet, so a stop requested before the start is
			// acknowledged here by hand.
			WalRcv->state = WALRCV_STOPPED;
			[[fallthrough]];
		case WALRCV_STOPPED:
			SpinLockRelease(&WalRcv->spin_lock);
			proc_exit(1);
		case WALRCV_STARTING:
			break;
		default:
			SpinLockRelease(&WalRcv->spin_lock);
			elog(PANIC, "walreceiver still running according to shared memory state");
	}
	// Claiming the record and copying the request happen under one lock hold, so the connection
	// string, position and timeline belong together.
	WalRcv->pid = MyProcPid;
	WalRcv->state = WALRCV_STREAMING;
	char		conninfo[MAXCONNINFO];

	strlcpy(conninfo, WalRcv->conninfo, MAXCONNINFO);
	WalPosition startpoint = WalRcv->request_start;
	TimeLineID	starttli = WalRcv->request_timeline;
	const TimestampTz now = GetCurrentTimestamp();

	WalRcv->last_send_time = now;
	WalRcv->last_receipt_time = now;
	WalRcv->latest_wal_end_time = now;
	SpinLockRelease(&WalRcv->spin_lock);

	// Registered after the record is claimed; earlier, the exits above would have marked as
	// stopped a record that another receiver may own.
	on_shmem_exit(walrcv_exit_callback, 0);
	OwnLatch(&WalRcv->latch);

	vq_aux_common_signals();
	wqsignal(SIGHUP, walrcv_reload_handler);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, walrcv_stop_handler);
	wqsignal(SIGALRM, SIG_IGN);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR1, walrcv_usr1_handler);
	wqsignal(SIGUSR2, SIG_IGN);

	load_file("libwqwalreceiver", false);
	if (walrcv_connect == nullptr || walrcv_identify_system == nullptr || walrcv_startstreaming == nullptr ||
		walrcv_endstreaming == nullptr || walrcv_readtimelinehistoryfile == nullptr ||
		walrcv_receive == nullptr || walrcv_send == nullptr || walrcv_disconnect == nullptr)
		ereport(ERROR,
				(errmsg("libwqwalreceiver didn't initialize correctly")));

	CurrentResourceOwner = ResourceOwnerCreate(nullptr, "Wal Receiver");
	// Signals are unblocked once the handlers are installed and the latch they use is owned.
	wqsigsetmask(SignalMaskUnblocked);

	walrcv_allow_quick_exit();
	walrcv_connect(conninfo);
	walrcv_forbid_quick_exit();

	bool		first_stream = true;

	// Each pass serves one request over the same connection: check the primary's timeline, fetch
	// history files, stream, then wait for the next start position.
	for (;;)
	{
		TimeLineID	primary_tli;

		walrcv_allow_quick_exit();
		walrcv_identify_system(&primary_tli);
		walrcv_forbid_quick_exit();
		if (primary_tli < starttli)
			ereport(ERROR,
					(errmsg("highest timeline %u of the primary is behind recovery timeline %u",
							primary_tli, starttli)));
		WalRcvFetchTimeLineHistoryFiles(starttli, primary_tli);

		// Must be set before streaming: new segment files are opened under this timeline, and
		// XLogWalRcvSync publishes it with the received position.
		ThisTimeLineID = starttli;
		if (walrcv_startstreaming(starttli, startpoint))
		{
			if (first_stream)
				ereport(LOG,
						(errmsg("started streaming WAL from primary at %X/%X on timeline %u",
								static_cast<uint32>(startpoint >> 32), static_cast<uint32>(startpoint), starttli)));
			else
				ereport(LOG,
						(errmsg("restarted WAL streaming at %X/%X on timeline %u",
								static_cast<uint32>(startpoint >> 32), static_cast<uint32>(startpoint), starttli)));
			first_stream = false;
			stream_until_end(starttli);

			walrcv_allow_quick_exit();
			walrcv_endstreaming(&primary_tli);
			walrcv_forbid_quick_exit();
			// The primary may have moved to a newer timeline during the stream, so the range is
			// checked again with the value walrcv_endstreaming() returned; files already fetched
			// are skipped.
			WalRcvFetchTimeLineHistoryFiles(starttli, primary_tli);
		}
		else
			ereport(LOG,
					(errmsg("primary server contains no more WAL on requested timeline %u", starttli)));

		// A partly filled segment is closed too, because the next request may start elsewhere or
		// on another timeline, whose file has a different name.
		if (recv_file >= 0)
			close_recv_file();
		elog(DEBUG1, "walreceiver ended streaming and awaits new instructions");
		WalRcvWaitForStartPosition(&startpoint, &starttli);
	}
}
