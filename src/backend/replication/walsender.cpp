/*
 * walsender.cpp
 *	  The WAL sender: a backend that serves a replication connection.  Each
 *	  simple-query message is a replication command (repl_gram.cpp):
 *	  IDENTIFY_SYSTEM, TIMELINE_HISTORY, BASE_BACKUP (basebackup.cpp) and
 *	  START_REPLICATION, which switches the connection to COPY both ways and
 *	  streams WAL to a standby until either side ends the stream.
 *
 * The senders share one array of slots (WalSndCtl, "Wal Sender Ctl"),
 * through which synchronous replication and the supervisor see them.  A
 * slot is claimed at start and freed only at exit.  While output is queued
 * the streaming loop reads no new WAL and waits for the socket to take it;
 * a 'w' message carries at most 16 pages and is cut at a page boundary, so
 * the receiver never sees a record split elsewhere.  Communication failures
 * never send anything to the client: they log and end the process.
 */
#include "vortaq.h"

#include "access/timeline.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "libwq/libwq-be.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "nodes/vq_list.h"
#include "replication/basebackup.h"
#include "replication/replnodes.h"
#include "replication/syncrep.h"
#include "replication/replmsg.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/vqmaster_deathwatch.h"
#include "storage/vqmsignal.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "utils/superuser.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// Null until WalSndShmemInit has run; WalSndRqstFileReload and WalSndWakeup test it and return
// early.
WalSndCtlData *WalSndCtl = nullptr;
// This process's own slot: set by InitWalSenderSlot, cleared again at exit. The signal handlers
// test it because a signal can come while it is null.
WalSnd	   *MyWalSnd = nullptr;
// True while the WAL to send comes from a server in recovery. XLogSend clears it once recovery has
// ended, and from then on the send limit is the local flush position.
bool		am_cascading_walsender = false;
bool		wake_wal_senders = false;
// These two counters go up on each call of WalSndRqstFileReload and WalSndWakeup, even when there
// is no shared array to act on.
int			walsnd_reload_requests = 0;
int			walsnd_wakeups = 0;

namespace
{

/* WAL bytes in one 'w' message: 16 pages. */
constexpr uint32 kMaxSendSize = XLOG_BLCKSZ * 16;

/* The state of the streaming sender of this process. */
WalPosition sent_position = 0;
// The four send_timeline values belong together. When send_timeline_historic is set, WAL is sent
// up to send_timeline_valid_upto and no further, and send_timeline_next names the timeline that
// continues from there.
TimeLineID	send_timeline = 0;
bool		send_timeline_historic = false;
WalPosition send_timeline_valid_upto = 0;
TimeLineID	send_timeline_next = 0;

// The open segment file, or -1. send_segno and cur_file_timeline say which file it is, and
// send_offset is the kernel's current read position in it; they must change together. The file
// stays open between calls of XLogRead.
int			send_file = -1;
WalSegmentNumber send_segno = 0;
uint32		send_offset = 0;
TimeLineID	cur_file_timeline = 0;

// Each direction of the COPY stream ends by itself: done_sending means our 'c' message is queued,
// done_receiving that the standby's has arrived. WalSndLoop ends when both are set and the output
// is drained.
bool		done_sending = false;
bool		done_receiving = false;
// The time of the standby's last message, from which keepalive_if_due and the timeout count.
// ping_outstanding holds back a second ping until something is received.
TimestampTz last_reply_time = 0;
bool		ping_outstanding = false;

// Written by signal handlers, hence volatile sig_atomic_t. streaming_active goes the other way:
// the main code sets it and walsender_final_pass_handler reads it.
volatile sig_atomic_t reload_requested = false;
volatile sig_atomic_t ready_to_stop = false;
volatile sig_atomic_t streaming_active = false;

StringInfoData output_message;
StringInfoData reply_message;

/* ---- slots ---- */

void
release_wal_sender_slot(int code, Datum arg)
{
	(void) code;
	(void) arg;
	// The global is cleared before the latch is given up, so that a signal handler running in
	// between finds null and leaves the latch alone.
	WalSnd	   *walsnd = MyWalSnd;

	MyWalSnd = nullptr;
	DisownLatch(&walsnd->latch);
	// This store comes last because a zero pid is what makes the slot free: from here on another
	// process may claim it in InitWalSenderSlot.
	walsnd->pid.store(0, std::memory_order_release);
}

// Takes the first slot whose pid is 0. Test and claim happen under the slot's spin lock, so two
// starting senders cannot take the same one.
void
InitWalSenderSlot(void)
{
	for (int i = 0; i < max_wal_senders; i++)
	{
		WalSnd	   *walsnd = WalSndSlot(i);

		SpinLockAcquire(&walsnd->spin_lock);
		if (walsnd->pid.load(std::memory_order_relaxed) != 0)
		{
			SpinLockRelease(&walsnd->spin_lock);
			continue;
		}
		// The positions of the previous owner are cleared under the same lock that publishes the
		// pid, so a reader that takes the lock does not see a new pid with old positions.
		walsnd->pid.store(MyProcPid, std::memory_order_release);
		walsnd->sent_position = 0;
		walsnd->write_position = 0;
		walsnd->flush_position = 0;
		walsnd->apply_position = 0;
		walsnd->state = WALSNDSTATE_STARTUP;
		SpinLockRelease(&walsnd->spin_lock);
		// The latch can be taken outside the spin lock, since the pid already keeps other senders
		// away from this slot.
		OwnLatch(&walsnd->latch);
		MyWalSnd = walsnd;
		break;
	}
	if (MyWalSnd == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
				 errmsg("number of requested standby connections exceeds max_wal_senders (currently %d)",
						max_wal_senders)));
	// Registered only after a slot was found, because the callback uses MyWalSnd without a null
	// test.
	on_shmem_exit(release_wal_sender_slot, 0);
}

/* ---- signals ---- */

void
walsender_reload_handler(int signo)
{
	(void) signo;
	// The handler may interrupt code that is about to look at errno, so the value is put back at
	// the end.
	int			save_errno = errno;

	// The handler only notes the request; WalSndLoop reads the configuration file at its next
	// round, and setting the latch ends a wait in progress.
	reload_requested = true;
	if (MyWalSnd)
		SetLatch(&MyWalSnd->latch);
	errno = save_errno;
}

// An empty handler still matters: the default action of SIGUSR1 would end the process.
void
walsender_usr1_handler(int signo)
{
	(void) signo;
}

// Asks the sender to finish. While streaming, the flag and the latch lead WalSndLoop to
// finish_if_stopping, which exits once the standby has confirmed everything; outside streaming
// there is no such loop, so the process sends itself SIGTERM.
void
walsender_final_pass_handler(int signo)
{
	(void) signo;
	int			save_errno = errno;

	if (!streaming_active)
		(void) kill(MyProcPid, SIGTERM);
	ready_to_stop = true;
	if (MyWalSnd)
		SetLatch(&MyWalSnd->latch);
	errno = save_errno;
}

/* ---- result sets ---- */

struct ResultColumn
{
	const char *name;
	Oid			type;
	int16		length;
};

// Sends the 'T' message that must precede the 'D' row of a result set. The column count comes from
// the list, and the row built by the caller has to carry the same number of values in the same
// order.
void
send_row_description(std::initializer_list<ResultColumn> columns)
{
	StringInfoData buf;

	wq_beginmessage(&buf, 'T');
	wq_sendint(&buf, static_cast<int>(columns.size()), 2);
	for (const ResultColumn &c : columns)
	{
		wq_sendstring(&buf, c.name);
		wq_sendint(&buf, 0, 4);
		wq_sendint(&buf, 0, 2);
		wq_sendint(&buf, static_cast<int>(c.type), 4);
		wq_sendint(&buf, c.length, 2);
		wq_sendint(&buf, 0, 4);
		wq_sendint(&buf, 0, 2);
	}
	wq_endmessage(&buf);
}

// Appends one value of a 'D' row: a four-byte length without the terminating zero, then the bytes.
// "0/3000000" goes out as the length 9 and nine bytes.
void
send_text_value(StringInfo buf, const char *text)
{
	const int	len = static_cast<int>(strlen(text));

	wq_sendint(buf, len, 4);
	wq_sendbytes(buf, text, len);
}

/* The cascading send limit: what the WAL receiver has written beyond replay, else replay. */
WalPosition
standby_received_position(void)
{
	TimeLineID	receive_tli = 0;
	TimeLineID	replay_tli = 0;
	const WalPosition received = GetWalRcvWriteRecPtr(nullptr, &receive_tli);
	const WalPosition replayed = GetXLogReplayRecPtr(&replay_tli);

	// A side effect the callers rely on: answer_identify_system prints ThisTimeLineID, and
	// XLogSend compares it with send_timeline to notice that replay moved to another timeline.
	ThisTimeLineID = replay_tli;
	// Positions on different timelines cannot be compared as progress. With replay at 0/4000 and
	// 0/5000 received, the result is 0/5000 on a common timeline, but 0/4000 if the received WAL
	// belongs to another one.
	if (receive_tli == replay_tli && received > replayed)
		return received;
	return replayed;
}

/* The current send limit and timeline (IDENTIFY_SYSTEM and START_REPLICATION). */
WalPosition
current_send_limit(bool in_recovery)
{
	if (in_recovery)
		return standby_received_position();
	return GetFlushRecPtr();
}

void
answer_identify_system(void)
{
	char		sysid[32];
	char		tli[16];
	char		xpos[32];

	snprintf(sysid, sizeof(sysid), "%llu", static_cast<unsigned long long>(GetSystemIdentifier()));
	// Determined anew for each command, as recovery may have ended since the process started.
	am_cascading_walsender = RecoveryInProgress();
	const WalPosition pos = current_send_limit(am_cascading_walsender);

	// Must follow current_send_limit, which in recovery sets the ThisTimeLineID printed here.
	snprintf(tli, sizeof(tli), "%u", ThisTimeLineID);
	// The two 32-bit halves in hexadecimal without leading zeros: position 0x16B374D48 becomes
	// "1/6B374D48".
	snprintf(xpos, sizeof(xpos), "%X/%X", static_cast<uint32>(pos >> 32), static_cast<uint32>(pos));

	send_row_description({{"systemid", type_oid::text, -1},
						  {"timeline", type_oid::int4, 4},
						  {"xlogpos", type_oid::text, -1}});

	StringInfoData buf;

	wq_beginmessage(&buf, 'D');
	wq_sendint(&buf, 3, 2);
	send_text_value(&buf, sysid);
	send_text_value(&buf, tli);
	send_text_value(&buf, xpos);
	wq_endmessage(&buf);
}

// Answers with one row, the history file's name and its content. The row is collected in buf and
// handed over by wq_endmessage at the end, so an error while reading the file leaves no half-sent
// 'D' message behind.
void
SendTimeLineHistory(const ReplTimelineHistory *cmd)
{
	char		histfname[MAXFNAMELEN];
	char		path[MAXVQPATH];

	TLHistoryFileName(histfname, cmd->timeline);
	TLHistoryFilePath(path, cmd->timeline);

	send_row_description({{"filename", type_oid::text, -1}, {"content", type_oid::bytea, -1}});

	StringInfoData buf;

	wq_beginmessage(&buf, 'D');
	wq_sendint(&buf, 2, 2);
	send_text_value(&buf, histfname);

	const int	fd = BasicOpenFile(path, O_RDONLY, 0);

	if (fd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", path)));
	// The length goes into the message ahead of the bytes, so the size is found by seeking to the
	// end before the content is read.
	const off_t histfilelen = fd_sys_lseek(fd, 0, SEEK_END, path);

	if (histfilelen < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not seek to end of file \"%s\": %m", path)));
	if (fd_sys_lseek(fd, 0, SEEK_SET, path) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not seek to beginning of file \"%s\": %m", path)));
	wq_sendint(&buf, static_cast<int>(histfilelen), 4);

	off_t		bytesleft = histfilelen;
	char		rbuf[XLOG_BLCKSZ];

	while (bytesleft > 0)
	{
		// The request is capped at the bytes still owed, so a file that grows meanwhile does not
		// exceed the announced length. A file that ends early gives 0 and is an error, as the
		// length could no longer be met.
		const ssize_t nread = fd_sys_read(fd, rbuf, std::min<off_t>(bytesleft, sizeof(rbuf)), path);

		if (nread <= 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not read file \"%s\": %m", path)));
		wq_sendbytes(&buf, rbuf, static_cast<int>(nread));
		bytesleft -= nread;
	}
	(void) fd_sys_close(fd, path);
	wq_endmessage(&buf);
}

/* ---- reading WAL ---- */

void
close_send_file(void)
{
	// Does nothing when no file is open. The path is rebuilt from cur_file_timeline and
	// send_segno, so callers must close before they change either.
	if (send_file >= 0)
	{
		char		path[MAXVQPATH];

		XLogFilePath(path, cur_file_timeline, send_segno);
		(void) fd_sys_close(send_file, path);
	}
	send_file = -1;
}

// Reads count bytes of WAL from startptr into buf, crossing segment files as needed, and raises an
// error if it cannot deliver them all. Whether the data can be used is checked after the read,
// since files may be recycled or replaced while it runs.
void
XLogRead(char *buf, WalPosition startptr, Size count)
{
retry:
	char	   *p = buf;
	WalPosition recptr = startptr;
	Size		nbytes = count;

	while (nbytes > 0)
	{
		const uint32 startoff = XLogSegmentOffset(recptr);
		char		path[MAXVQPATH];

		// The file from the previous call is reused as long as the position stays in its segment,
		// which is the usual case when streaming forward.
		if (send_file < 0 || !XLByteInSeg(recptr, send_segno))
		{
			close_send_file();
			send_segno = XLByteToSeg(recptr);
			/* The segment of a timeline switch exists under the following timeline. */
			cur_file_timeline = send_timeline;
			// For example, with 16 MB segments and a historic timeline 1 that ended at 0/3500000
			// in favour of timeline 2, segment 3 is opened under timeline 2, while segment 2 still
			// comes from timeline 1.
			if (send_timeline_historic && XLByteToSeg(send_timeline_valid_upto) == send_segno)
				cur_file_timeline = send_timeline_next;
			XLogFilePath(path, cur_file_timeline, send_segno);
			send_file = BasicOpenFile(path, O_RDONLY, 0);
			if (send_file < 0)
			{
				char		fname[MAXFNAMELEN];

				XLogFileName(fname, cur_file_timeline, send_segno);
				// A missing file gets its own message, because it normally means that the standby
				// fell too far behind.
				if (errno == ENOENT)
					ereport(ERROR,
							(errcode_for_file_access(),
							 errmsg("requested WAL segment %s has already been removed", fname)));
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not open file \"%s\": %m", path)));
			}
			send_offset = 0;
		}
		else
			XLogFilePath(path, cur_file_timeline, send_segno);
		// Sequential reading leaves the file at the right place, so the seek is skipped unless the
		// position jumped.
		if (send_offset != startoff)
		{
			if (fd_sys_lseek(send_file, static_cast<off_t>(startoff), SEEK_SET, path) < 0)
			{
				char		fname[MAXFNAMELEN];

				XLogFileName(fname, cur_file_timeline, send_segno);
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not seek in log segment %s to offset %u: %m", fname, startoff)));
			}
			send_offset = startoff;
		}
		// One read stops at the segment's end. If 8192 bytes are wanted and 100 are left, this
		// pass reads 100 and the next opens the following segment for the other 8092.
		const Size segbytes = std::min<Size>(nbytes, XLOG_SEG_SIZE - startoff);
		const ssize_t readbytes = fd_sys_read(send_file, p, segbytes, path);

		if (readbytes <= 0)
		{
			char		fname[MAXFNAMELEN];

			XLogFileName(fname, cur_file_timeline, send_segno);
			if (readbytes < 0)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not read from log segment %s, offset %u, length %lu: %m",
								fname, send_offset, static_cast<unsigned long>(segbytes))));
			else				/* the end of a file cut short sets no error code */
				ereport(ERROR,
						(errcode(ERRCODE_DATA_CORRUPTED),
						 errmsg("could not read from log segment %s, offset %u: read only 0 of %lu bytes",
								fname, send_offset, static_cast<unsigned long>(segbytes))));
		}
		// Everything advances by what was really read, so a short read is simply continued by the
		// next pass.
		recptr += readbytes;
		send_offset += static_cast<uint32>(readbytes);
		nbytes -= static_cast<Size>(readbytes);
		p += readbytes;
	}

	/* The first segment may have been recycled while it was read. */
	CheckXLogRemoved(XLByteToSeg(startptr), ThisTimeLineID);

	/* The start-up process may have replaced a segment with a copy from the archive. */
	if (am_cascading_walsender)
	{
		SpinLockAcquire(&MyWalSnd->spin_lock);
		// Test and reset share one hold of the lock; otherwise a request that WalSndRqstFileReload
		// makes between them would be lost.
		const bool	reload = MyWalSnd->reload_needed;

		MyWalSnd->reload_needed = false;
		SpinLockRelease(&MyWalSnd->spin_lock);
		if (reload && send_file >= 0)
		{
			// The bytes may come from the replaced file, so it is closed and the whole range is
			// read again from startptr into the same buffer.
			close_send_file();
			goto retry;
		}
	}
}

/* The send timeline has ended on this server: its end and the following timeline. */
void
send_timeline_became_historic(void)
{
	// ThisTimeLineID must already be the newer timeline here, since the switch point of
	// send_timeline is looked up in that timeline's history.
	List	   *history = readTimeLineHistory(ThisTimeLineID);

	send_timeline_valid_upto = tliSwitchPoint(send_timeline, history, &send_timeline_next);
	list_free_deep(history);
	send_timeline_historic = true;
}

/* Queues the next piece of WAL; *caughtup when nothing more can be sent now. */
void
XLogSend(bool *caughtup)
{
	*caughtup = false;
	// After our 'c' message no more WAL may follow in this stream.
	if (done_sending)
	{
		*caughtup = true;
		return;
	}

	WalPosition send_limit;

	if (send_timeline_historic)
		send_limit = send_timeline_valid_upto;
	else if (am_cascading_walsender)
	{
		// This also refreshes ThisTimeLineID, which the comparison with send_timeline below needs.
		send_limit = standby_received_position();
		bool		became_historic = false;

		// Two events end the timeline being sent: this server left recovery, or replay went over
		// to another timeline. Either way the limit becomes the switch point.
		if (!RecoveryInProgress())
		{
			am_cascading_walsender = false;
			became_historic = true;
		}
		else if (send_timeline != ThisTimeLineID)
			became_historic = true;
		if (became_historic)
		{
			send_timeline_became_historic();
			send_limit = send_timeline_valid_upto;
		}
	}
	else
		send_limit = GetFlushRecPtr();

	// The historic timeline has been sent to its end: the file is closed and the stream ended from
	// our side. StartReplication names the next timeline after the loop is left.
	if (send_timeline_historic && send_limit <= sent_position)
	{
		close_send_file();
		wq_putmessage_noblock('c', nullptr, 0);
		done_sending = true;
		*caughtup = true;
		elog(DEBUG1, "walsender reached end of timeline at %X/%X (sent up to %X/%X)",
			 static_cast<uint32>(send_timeline_valid_upto >> 32), static_cast<uint32>(send_timeline_valid_upto),
			 static_cast<uint32>(sent_position >> 32), static_cast<uint32>(sent_position));
		return;
	}
	if (send_limit <= sent_position)
	{
		*caughtup = true;
		return;
	}

	// The range starts where the last message ended, so the messages of one stream join without
	// gaps.
	const WalPosition startptr = sent_position;
	WalPosition endptr = startptr + kMaxSendSize;

	// With 8192-byte pages a full message is 131072 bytes. From 8292 the end would be 139364;
	// cutting it to a page boundary gives 139264, so this message carries 130972 bytes and the
	// following ones start on a page.
	if (send_limit <= endptr)
	{
		endptr = send_limit;
		// On a historic timeline the limit is the end, not a pause. Leaving *caughtup false brings
		// the loop back without sleeping, and the next call queues the 'c' message.
		if (!send_timeline_historic)
			*caughtup = true;
	}
	else
		endptr -= endptr % XLOG_BLCKSZ;

	const Size	nbytes = static_cast<Size>(endptr - startptr);

	// The header is 25 bytes: the type, the start position, the send limit and the send time,
	// eight bytes each after the type. The time is zero for now and is filled in at offset 17 once
	// the WAL has been read.
	resetStringInfo(&output_message);
	wq_sendbyte(&output_message, 'w');
	wq_sendint64(&output_message, static_cast<int64>(startptr));
	wq_sendint64(&output_message, static_cast<int64>(send_limit));
	wq_sendint64(&output_message, 0);
	// Space is made first so that XLogRead can write straight into the buffer. The data pointer is
	// fetched afterwards because growing may move the buffer.
	enlargeStringInfo(&output_message, static_cast<int>(nbytes));
	XLogRead(&output_message.data[output_message.content_length], startptr, nbytes);
	output_message.content_length += static_cast<int>(nbytes);
	output_message.data[output_message.content_length] = '\0';

	/* The send time is taken after the bytes were read. */
	repl_put_uint64(&output_message.data[17], static_cast<uint64>(GetCurrentTimestamp()));
	wq_putmessage_noblock('d', output_message.data, static_cast<size_t>(output_message.content_length));

	// This counts WAL as sent once it is queued, not when the standby has it; finish_if_stopping
	// therefore compares it with the confirmed position.
	sent_position = endptr;
	SpinLockAcquire(&MyWalSnd->spin_lock);
	MyWalSnd->sent_position = sent_position;
	SpinLockRelease(&MyWalSnd->spin_lock);

	if (update_process_title)
	{
		char		activitymsg[50];

		snprintf(activitymsg, sizeof(activitymsg), "streaming %X/%X",
				 static_cast<uint32>(sent_position >> 32), static_cast<uint32>(sent_position));
		set_ps_display(activitymsg, false);
	}
}

/* ---- the standby's messages ---- */

vq_attribute_noreturn void
standby_connection_lost(void)
{
	ereport(COMMERROR,
			(errcode(ERRCODE_PROTOCOL_VIOLATION),
			 errmsg("unexpected EOF on standby connection")));
	proc_exit(0);
}

// Queues an 18-byte message: the type, the position sent so far, the time and a flag asking for an
// answer. It does not flush; keepalive_if_due does so itself, and a keepalive sent in reply goes
// out with the loop's next flush.
void
WalSndKeepalive(bool request_reply)
{
	char		msg[1 + 8 + 8 + 1];

	elog(DEBUG2, "sending replication keepalive");
	msg[0] = 'k';
	repl_put_uint64(&msg[1], sent_position);
	repl_put_uint64(&msg[9], static_cast<uint64>(GetCurrentTimestamp()));
	msg[17] = request_reply ? 1 : 0;
	wq_putmessage_noblock('d', msg, sizeof(msg));
}

// Takes over the standby's progress. The fields must be read in the order of the message: write,
// flush and apply position, a time that is not used, and the reply flag.
void
ProcessStandbyReplyMessage(void)
{
	const WalPosition write_pos = static_cast<WalPosition>(wq_getmsgint64(&reply_message));
	const WalPosition flush_pos = static_cast<WalPosition>(wq_getmsgint64(&reply_message));
	const WalPosition apply_pos = static_cast<WalPosition>(wq_getmsgint64(&reply_message));

	(void) wq_getmsgint64(&reply_message);
	const bool	reply_requested = wq_getmsgbyte(&reply_message) != 0;

	elog(DEBUG2, "write %X/%X flush %X/%X apply %X/%X%s",
		 static_cast<uint32>(write_pos >> 32), static_cast<uint32>(write_pos),
		 static_cast<uint32>(flush_pos >> 32), static_cast<uint32>(flush_pos),
		 static_cast<uint32>(apply_pos >> 32), static_cast<uint32>(apply_pos),
		 reply_requested ? " (reply requested)" : "");
	// The answer does not ask for a reply in turn, otherwise the two sides would keep answering
	// each other.
	if (reply_requested)
		WalSndKeepalive(false);

	// The three positions are stored under one hold of the lock, so that readers such as
	// vq_stat_get_wal_senders get them from the same reply.
	SpinLockAcquire(&MyWalSnd->spin_lock);
	MyWalSnd->write_position = write_pos;
	MyWalSnd->flush_position = flush_pos;
	MyWalSnd->apply_position = apply_pos;
	SpinLockRelease(&MyWalSnd->spin_lock);

	// The positions must be in the slot before waiters are released. A cascading sender skips this
	// step.
	if (!am_cascading_walsender)
		SyncRepReleaseWaiters();
}

void
ProcessStandbyHSFeedbackMessage(void)
{
	(void) wq_getmsgint64(&reply_message);
	const TransactionId feedback_xmin = wq_getmsgint(&reply_message, 4);
	const uint32 feedback_epoch = wq_getmsgint(&reply_message, 4);

	elog(DEBUG2, "hot standby feedback xmin %u epoch %u", feedback_xmin, feedback_epoch);
	// Without a normal transaction id the standby holds nothing back, so the xmin published
	// earlier is withdrawn.
	if (!TransactionIdIsNormal(feedback_xmin))
	{
		MyVqXact->xmin.store(InvalidTransactionId, std::memory_order_release);
		return;
	}

	TransactionId next_xid;
	uint32		next_epoch;

	GetNextXidAndEpoch(&next_xid, &next_epoch);
	// The epoch tells whether the id lies before or after the last wraparound. With next id 1000
	// in epoch 5, xmin 900 must come with epoch 5 and xmin 4000000000 with epoch 4. Other feedback
	// is dropped and the xmin already published stays.
	if (feedback_xmin <= next_xid)
	{
		if (feedback_epoch != next_epoch)
			return;
	}
	else if (feedback_epoch + 1 != next_epoch)
		return;
	// Even with a matching epoch an id can be too old for the circular comparison: xmin 100
	// against next id 3000000000 does not count as preceding it and is ignored.
	if (!TransactionIdPrecedesOrEquals(feedback_xmin, next_xid))
		return;
	MyVqXact->xmin.store(feedback_xmin, std::memory_order_release);
}

// Handles the content of a 'd' message, whose first byte gives its kind. An unknown kind is logged
// and ends the process.
void
ProcessStandbyMessage(void)
{
	const int	kind = wq_getmsgbyte(&reply_message);

	switch (kind)
	{
		case 'r':
			ProcessStandbyReplyMessage();
			break;
		case 'h':
			ProcessStandbyHSFeedbackMessage();
			break;
		default:
			ereport(COMMERROR,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("unexpected message type \"%c\"", kind)));
			proc_exit(0);
	}
}

// Handles the messages that have arrived, without waiting when there are none. The first byte is
// the message type; the rest is read into reply_message, which the handlers then consume.
void
ProcessRepliesIfAny(void)
{
	bool		received = false;

	for (;;)
	{
		unsigned char firstchar;

		wq_startmsgread();
		const int	r = wq_getbyte_if_available(&firstchar);

		if (r < 0)
			standby_connection_lost();
		if (r == 0)
		{
			// No message was begun, so the read state opened by wq_startmsgread is closed again
			// before leaving.
			wq_endmsgread();
			break;
		}
		resetStringInfo(&reply_message);
		if (wq_getmessage(&reply_message, 0) != 0)
			standby_connection_lost();
		wq_endmsgread();

		// Once the standby has ended its side, the one message still accepted is 'X', the end of
		// the connection.
		if (done_receiving && firstchar != 'X')
			ereport(FATAL,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("unexpected standby message type \"%c\", after receiving CopyDone", firstchar)));
		switch (firstchar)
		{
			case 'd':
				ProcessStandbyMessage();
				received = true;
				break;
			case 'c':
				// The standby ended the stream first, so our side is ended too. If we had already
				// sent our 'c', this one is the answer and must not be answered again.
				if (!done_sending)
				{
					wq_putmessage_noblock('c', nullptr, 0);
					done_sending = true;
				}
				done_receiving = true;
				received = true;
				break;
			case 'X':
				proc_exit(0);
			default:
				ereport(FATAL,
						(errcode(ERRCODE_PROTOCOL_VIOLATION),
						 errmsg("invalid standby message type \"%c\"", firstchar)));
		}
	}
	// Any 'd' or 'c' message shows that the standby is alive, so both the ping and the timeout
	// start counting afresh.
	if (received)
	{
		last_reply_time = GetCurrentTimestamp();
		ping_outstanding = false;
	}
}

/* ---- the streaming loop ---- */

vq_attribute_noreturn void
send_failure(void)
{
	// With the destination switched off, nothing more is sent over the broken connection while the
	// process exits.
	if (whereToSendOutput == DestRemote)
		whereToSendOutput = DestNone;
	proc_exit(0);
}

/* The ping and the timeout both count from the standby's last message. */
void
keepalive_if_due(void)
{
	if (wal_sender_timeout <= 0 || ping_outstanding)
		return;
	// The setting is in milliseconds and timestamps are in microseconds. With 60000 the ping goes
	// out after 30 seconds of silence, leaving the standby the other 30 to answer.
	if (GetCurrentTimestamp() < last_reply_time + static_cast<int64>(wal_sender_timeout / 2) * 1000)
		return;
	WalSndKeepalive(true);
	ping_outstanding = true;
	if (wq_flush_if_writable() != 0)
		send_failure();
}

/* Ready to stop at shutdown: everything sent and confirmed, "COPY 0", exit. */
void
finish_if_stopping(void)
{
	if (!ready_to_stop)
		return;
	bool		caughtup;

	// WAL may have been added since the loop's own call, so one more attempt is made and its
	// result decides whether everything has been sent.
	XLogSend(&caughtup);
	if (!caughtup || wq_is_send_pending())
		return;
	SpinLockAcquire(&MyWalSnd->spin_lock);
	// A standby that has reported no flush position is judged by what it has written.
	const WalPosition confirmed = MyWalSnd->flush_position != 0 ? MyWalSnd->flush_position
		: MyWalSnd->write_position;

	SpinLockRelease(&MyWalSnd->spin_lock);
	// Not confirmed yet: the loop goes on, and a later reply from the standby leads back here.
	if (sent_position != confirmed)
		return;
	EndCommand("COPY 0", DestRemote);
	(void) wq_flush();
	proc_exit(0);
}

// Runs the stream until both sides have ended it. Each round takes in replies, queues WAL if the
// earlier output is gone, flushes what the socket accepts and sleeps when there is nothing to do.
// Failures leave by ending the process, so a normal return means the COPY ended in order.
void
WalSndLoop(void)
{
	initStringInfo(&output_message);
	initStringInfo(&reply_message);
	last_reply_time = GetCurrentTimestamp();
	ping_outstanding = false;
	ResetLatch(&MyWalSnd->latch);

	for (;;)
	{
		if (!VqmasterIsAlive())
			proc_exit(1);
		if (reload_requested)
		{
			reload_requested = false;
			ProcessConfigFile(VQC_SIGHUP);
			SyncRepInitConfig();
		}
		InterruptCheck();
		// Replies are read before the test below, so that a 'c' just received can end the loop in
		// this round.
		ProcessRepliesIfAny();

		if (!wq_is_send_pending() && done_sending && done_receiving)
			break;

		bool		caughtup = false;

		if (!wq_is_send_pending())
			XLogSend(&caughtup);
		if (wq_flush_if_writable() != 0)
			send_failure();

		// Caught up counts only when the socket has also taken the output; WAL that is merely
		// queued has not gone out.
		if (caughtup && !wq_is_send_pending())
		{
			if (MyWalSnd->state == WALSNDSTATE_CATCHUP)
			{
				ereport(DEBUG1,
						(errmsg("standby \"%s\" has now caught up with primary", application_name)));
				WalSndSetState(WALSNDSTATE_STREAMING);
			}
			finish_if_stopping();
		}
		// Checked in every round, also while output is pending, because a standby that takes no
		// data must still run into the timeout.
		keepalive_if_due();

		if ((caughtup && !done_sending) || wq_is_send_pending())
		{
			int			events = WAKE_LATCH_SET | WAKE_SOCKET_READABLE | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH;

			// Writability is awaited only with output queued; otherwise the socket would nearly
			// always be ready and the wait would return at once.
			if (wq_is_send_pending())
				events |= WAKE_SOCKET_WRITABLE;
			// The wait is a tenth of the timeout, so that the ping and the timeout are noticed
			// with little delay: 60000 gives 6001 ms. With the timeout off it is 10 seconds.
			const long	sleeptime = wal_sender_timeout <= 0 ? 10000L : wal_sender_timeout / 10 + 1;

			// The permission is given before the check, so an interrupt is caught either by the
			// check, if it came earlier, or while waiting.
			ImmediateInterruptOK = true;
			InterruptCheck();
			(void) WaitLatchOrSocket(&MyWalSnd->latch, events, MyProcPort->client_socket, sleeptime);
			ImmediateInterruptOK = false;

			if (wal_sender_timeout > 0 &&
				GetCurrentTimestamp() >= last_reply_time + static_cast<int64>(wal_sender_timeout) * 1000)
			{
				ereport(COMMERROR,
						(errmsg("terminating walsender process due to replication timeout")));
				send_failure();
			}
		}
		// The reset comes before the next round looks at its flags and at new WAL. A wake-up after
		// this point keeps the latch set and ends the next wait at once, so it is not missed.
		ResetLatch(&MyWalSnd->latch);
	}
}

// Settles which timeline to send and how far, streams it in WalSndLoop and, if that timeline has
// ended, tells the standby which one follows and where it starts.
void
StartReplication(const ReplStartReplication *cmd)
{
	// Must come first: in recovery this call sets ThisTimeLineID, with which the requested
	// timeline is compared below.
	const WalPosition flush_limit = current_send_limit(am_cascading_walsender);

	if (cmd->timeline != 0)
	{
		send_timeline = cmd->timeline;
		if (cmd->timeline == ThisTimeLineID)
		{
			send_timeline_historic = false;
			send_timeline_valid_upto = 0;
		}
		else
		{
			List	   *history = readTimeLineHistory(ThisTimeLineID);
			const WalPosition switchpoint = tliSwitchPoint(cmd->timeline, history, &send_timeline_next);

			list_free_deep(history);
			// If timeline 1 was left at 0/3000000, a start at 0/3500000 is refused, because this
			// server's history does not contain that WAL. A start at 0/2000000 is accepted and
			// streamed up to the switch point.
			if (switchpoint != 0 && switchpoint < cmd->start_position)
				ereport(ERROR,
						(errmsg("requested starting point %X/%X on timeline %u is not in this server's history",
								static_cast<uint32>(cmd->start_position >> 32),
								static_cast<uint32>(cmd->start_position), cmd->timeline),
						 errdetail("This server's history forked from timeline %u at %X/%X.",
								   cmd->timeline, static_cast<uint32>(switchpoint >> 32),
								   static_cast<uint32>(switchpoint))));
			send_timeline_historic = true;
			send_timeline_valid_upto = switchpoint;
		}
	}
	else
	{
		send_timeline = ThisTimeLineID;
		send_timeline_historic = false;
		send_timeline_valid_upto = 0;
	}
	done_sending = false;
	done_receiving = false;

	// A start exactly at the switch point leaves nothing to stream, so COPY is not entered and the
	// next timeline is reported directly.
	if (!send_timeline_historic || cmd->start_position < send_timeline_valid_upto)
	{
		if (MyWalSnd->state != WALSNDSTATE_CATCHUP)
			WalSndSetState(WALSNDSTATE_CATCHUP);

		StringInfoData buf;

		wq_beginmessage(&buf, 'W');
		wq_sendbyte(&buf, 0);
		wq_sendint(&buf, 0, 2);
		wq_endmessage(&buf);
		(void) wq_flush();

		if (flush_limit < cmd->start_position)
			ereport(ERROR,
					(errmsg("requested starting point %X/%X is ahead of the WAL flush position of this server %X/%X",
							static_cast<uint32>(cmd->start_position >> 32),
							static_cast<uint32>(cmd->start_position),
							static_cast<uint32>(flush_limit >> 32), static_cast<uint32>(flush_limit))));

		// The position is set both here, where XLogSend continues from it, and in the slot, where
		// other processes read it.
		sent_position = cmd->start_position;
		SpinLockAcquire(&MyWalSnd->spin_lock);
		MyWalSnd->sent_position = sent_position;
		SpinLockRelease(&MyWalSnd->spin_lock);

		SyncRepInitConfig();

		// From here until the loop returns, a stop request lets the stream finish instead of
		// ending the process by SIGTERM.
		streaming_active = true;
		WalSndLoop();
		streaming_active = false;
		// A stop request that arrived while streaming left only its flag, so it is honoured here
		// before the connection takes another command.
		if (ready_to_stop)
			proc_exit(0);
		WalSndSetState(WALSNDSTATE_STARTUP);
	}

	// Tested again after the loop, as XLogSend may have turned a current timeline into a historic
	// one while streaming.
	if (send_timeline_historic)
	{
		char		tli[16];
		char		startpos[32];

		snprintf(tli, sizeof(tli), "%u", send_timeline_next);
		snprintf(startpos, sizeof(startpos), "%X/%X", static_cast<uint32>(send_timeline_valid_upto >> 32),
				 static_cast<uint32>(send_timeline_valid_upto));
		send_row_description({{"next_tli", type_oid::int8, -1}, {"next_tli_startpos", type_oid::text, -1}});

		StringInfoData buf;

		wq_beginmessage(&buf, 'D');
		wq_sendint(&buf, 2, 2);
		send_text_value(&buf, tli);
		send_text_value(&buf, startpos);
		wq_endmessage(&buf);
	}
	EndCommand("START_STREAMING", DestRemote);
}

}							/* namespace */

const char *
wal_sender_state_name(int32 state)
{
	switch (state)
	{
		case WALSNDSTATE_STARTUP:
			return "startup";
		case WALSNDSTATE_BACKUP:
			return "backup";
		case WALSNDSTATE_CATCHUP:
			return "catchup";
		case WALSNDSTATE_STREAMING:
			return "streaming";
		default:
			return "UNKNOWN";
	}
}

namespace
{

// Must match the indexes 0 to 7 filled in by vq_stat_get_wal_senders and the row type declared for
// it.
constexpr int kWalSenderColumns = 8;

/* A position as "%X/%X" text, into values[i]; null when none (0) and allowed. */
void
put_position(Datum *values, bool *nulls, int i, WalPosition pos, bool null_when_zero)
{
	char		buf[32];

	if (pos == 0 && null_when_zero)
	{
		nulls[i] = true;
		return;
	}
	vq_snprintf(buf, sizeof buf, "%X/%X", static_cast<uint32>(pos >> 32), static_cast<uint32>(pos));
	values[i] = PointerGetDatum(cstring_to_text(buf));
}

}							/* namespace */

/*
 * One row per running WAL sender: process id, state, the sent position, the
 * standby's write, flush and replay positions, its synchronous priority and
 * whether it is the synchronous standby, a potential one or asynchronous.
 * Only a superuser sees more than the process id.
 */
Datum
vq_stat_get_wal_senders(VQ_FUNCTION_ARGS)
{
	TupleDesc	tupdesc;
	TupleStoreHandle *store = vq_materialize_declared_store(fcinfo, &tupdesc);

	/* The priorities and the synchronous standby, seen at one moment. */
	int32	   *priorities = static_cast<int32 *>(palloc0(sizeof(int32) * Max(max_wal_senders, 1)));
	WalSnd	   *sync_standby;

	LWLockAcquire(SyncRepLWLock, LW_SHARED);
	for (int i = 0; i < max_wal_senders; i++)
	{
		WalSnd	   *walsnd = WalSndSlot(i);

		SpinLockAcquire(&walsnd->spin_lock);
		const bool	in_use = walsnd->pid.load(std::memory_order_relaxed) != 0;
		const bool	flushed = walsnd->flush_position != 0;

		SpinLockRelease(&walsnd->spin_lock);
		// A standby that has not yet reported a flush position gets priority 0 and is shown as
		// "async", whatever priority its slot holds.
		if (in_use)
			priorities[i] = flushed ? walsnd->sync_priority : 0;
	}
	// Called under the same lock as the loop above, so that the priorities and the chosen standby
	// agree.
	sync_standby = synchronous_standby();
	LWLockRelease(SyncRepLWLock);

	const bool	privileged = superuser();

	for (int i = 0; i < max_wal_senders; i++)
	{
		WalSnd	   *walsnd = WalSndSlot(i);

		SpinLockAcquire(&walsnd->spin_lock);
		const int32 pid = walsnd->pid.load(std::memory_order_relaxed);
		const int32 state = walsnd->state;
		const WalPosition sent = walsnd->sent_position;
		const WalPosition write = walsnd->write_position;
		const WalPosition flush = walsnd->flush_position;
		const WalPosition apply = walsnd->apply_position;

		SpinLockRelease(&walsnd->spin_lock);
		// The slots are read a second time here, without the shared lock. A sender that has exited
		// since is left out; one that took a free slot since appears with priority 0.
		if (pid == 0)
			continue;

		Datum		values[kWalSenderColumns] = {};
		bool		nulls[kWalSenderColumns] = {};

		values[0] = Int32GetDatum(pid);
		if (!privileged)
		{
			for (int c = 1; c < kWalSenderColumns; c++)
				nulls[c] = true;
		}
		else
		{
			values[1] = PointerGetDatum(cstring_to_text(wal_sender_state_name(state)));
			put_position(values, nulls, 2, sent, false);
			put_position(values, nulls, 3, write, true);
			put_position(values, nulls, 4, flush, true);
			put_position(values, nulls, 5, apply, true);
			values[6] = Int32GetDatum(priorities[i]);
			// With priorities 1, 2 and 0 and the first chosen as synchronous standby, the rows
			// show "sync", "potential" and "async".
			const char *sync_state = walsnd == sync_standby ? "sync" : priorities[i] > 0 ? "potential" : "async";

			values[7] = PointerGetDatum(cstring_to_text(sync_state));
		}
		tuplestore_putvalues(store, tupdesc, values, nulls);
	}
	pfree(priorities);

	return vq_materialize_return(fcinfo, store, tupdesc);
}

// Sets the process up as a WAL sender. The slot comes before the supervisor is told, so a process
// that finds no free slot ends without being marked.
void
InitWalSender(void)
{
	am_cascading_walsender = RecoveryInProgress();
	InitWalSenderSlot();
	CurrentResourceOwner = ResourceOwnerCreate(nullptr, "walsender top-level resource owner");
	MarkVqmasterChildWalSender();
	SendVqmasterSignal(VQMSIGNAL_ADVANCE_STATE_MACHINE);
}

void
WalSndSignals(void)
{
	wqsignal(SIGHUP, walsender_reload_handler);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, die);
	wqsignal(SIGQUIT, quickdie);
	InitializeTimeouts();
	// Writing to a closed connection then returns an error, which the loop handles through
	// send_failure, instead of killing the process.
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR1, walsender_usr1_handler);
	wqsignal(SIGUSR2, walsender_final_pass_handler);
	wqsignal(SIGCHLD, SIG_DFL);
	wqsignal(SIGTTIN, SIG_DFL);
	wqsignal(SIGTTOU, SIG_DFL);
	wqsignal(SIGCONT, SIG_DFL);
	wqsignal(SIGWINCH, SIG_DFL);
}

// Parses and runs one replication command. Its allocations go into a context of its own, which is
// deleted at the end; START_REPLICATION stays inside this call for as long as it streams.
void
exec_replication_command(const char *cmd_string)
{
	elog(DEBUG1, "received replication command: %s", cmd_string);
	InterruptCheck();

	MemoryContext cmd_context = AllocSetContextCreate(CurrentMemoryContext, "Replication command context",
													  0, 8192, 8388608);
	MemoryContext old_context = SwitchToMemoryContext(cmd_context);

	replication_scanner_init(cmd_string);
	const int	parse_rc = replication_yyparse();

	if (parse_rc != 0)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg_internal("replication command parser returned %d", parse_rc)));

	Node	   *cmd_node = parsed_replication_command;

	switch (nodeTag(cmd_node))
	{
		case T_ReplIdentifySystem:
			answer_identify_system();
			break;
		case T_ReplBaseBackup:
			SendBaseBackup(reinterpret_cast<ReplBaseBackup *>(cmd_node));
			break;
		case T_ReplStartReplication:
			StartReplication(reinterpret_cast<ReplStartReplication *>(cmd_node));
			break;
		case T_ReplTimelineHistory:
			SendTimeLineHistory(reinterpret_cast<ReplTimelineHistory *>(cmd_node));
			break;
		default:
			elog(ERROR, "unrecognized replication command node tag: %u",
				 static_cast<unsigned>(nodeTag(cmd_node)));
	}

	replication_scanner_finish();
	(void) SwitchToMemoryContext(old_context);
	MemoryContextDelete(cmd_context);
	EndCommand("SELECT", DestRemote);
}

// Puts the sender back in order after an error cut a command short: the segment file, the scanner
// and the streaming flag were left as they stood. A pending stop request ends the process here,
// since the loop that would have served it is gone.
void
WalSndErrorCleanup(void)
{
	close_send_file();
	replication_scanner_finish();
	streaming_active = false;
	if (ready_to_stop)
		proc_exit(0);
	WalSndSetState(WALSNDSTATE_STARTUP);
}

void
WalSndSetState(WalSenderState state)
{
	// The owner reads its own state without the lock; the lock is for the other processes that
	// read the slot.
	if (MyWalSnd->state == state)
		return;
	SpinLockAcquire(&MyWalSnd->spin_lock);
	MyWalSnd->state = state;
	SpinLockRelease(&MyWalSnd->spin_lock);
}

Size
WalSndShmemSize(void)
{
	// The header is rounded up so that the slots behind it are aligned: with an alignment of 8, a
	// header of 100 bytes would take 104.
	Size		size = TYPEALIGN(alignof(WalSnd), sizeof(WalSndCtlData));

	return add_size(size, mul_size(static_cast<Size>(max_wal_senders), sizeof(WalSnd)));
}

void
WalSndShmemInit(void)
{
	bool		found;

	WalSndCtl = static_cast<WalSndCtlData *>(ShmemInitStruct("Wal Sender Ctl", WalSndShmemSize(), &found));
	if (found)
		return;
	// Zeroing also marks the slots as free, because a pid of 0 means unused.
	memset(static_cast<void *>(WalSndCtl), 0, WalSndShmemSize());
	for (int i = 0; i < NUM_SYNC_REP_WAIT_MODE; i++)
		SHMQueueInit(&WalSndCtl->sync_queue[i]);
	for (int i = 0; i < max_wal_senders; i++)
	{
		WalSnd	   *walsnd = WalSndSlot(i);

		SpinLockInit(&walsnd->spin_lock);
		InitSharedLatch(&walsnd->latch);
	}
}

// Asks the running senders to reopen their segment file. A cascading sender acts on it at the end
// of XLogRead, where it discards what it has just read.
void
WalSndRqstFileReload(void)
{
	walsnd_reload_requests++;
	if (WalSndCtl == nullptr)
		return;
	for (int i = 0; i < max_wal_senders; i++)
	{
		WalSnd	   *walsnd = WalSndSlot(i);

		if (walsnd->pid.load(std::memory_order_acquire) == 0)
			continue;
		SpinLockAcquire(&walsnd->spin_lock);
		walsnd->reload_needed = true;
		SpinLockRelease(&walsnd->spin_lock);
	}
}

void
WalSndWakeup(void)
{
	walsnd_wakeups++;
	if (WalSndCtl == nullptr)
		return;
	// Free slots are included: their latches were initialised by WalSndShmemInit, so no pid has to
	// be looked at.
	for (int i = 0; i < max_wal_senders; i++)
		SetLatch(&WalSndSlot(i)->latch);
}
