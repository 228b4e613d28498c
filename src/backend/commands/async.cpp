/*
 * async.cpp
 *	  LISTEN, UNLISTEN and NOTIFY: the shared notification queue, the
 *	  transaction hooks that write it at commit, and the reading and
 *	  delivery of what other sessions committed.
 *
 * Every session of the cluster shares one queue of 8 KB pages in a
 * simple-LRU page cache over "vq_notify", with a control record in shared
 * memory holding the head (where the next entry goes), the tail (before
 * which nobody needs anything) and each listening session's read
 * position.  A transaction's notifications stay in its private pending
 * list until just before its commit record, when they are appended under
 * a database-wide lock so that queue order is commit order; listeners are
 * then signalled and read forward from their position, delivering the
 * entries of their database whose senders committed.  The notify signal
 * is handled only where the port layer dispatches queued signals (at an
 * interrupt check or while waiting for the client), never in the raw
 * handler.
 */
#include "vortaq.h"

#include "commands/async.h"

#include "access/slru.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xact_pending_services.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "libwq/session_io.h"
#include "libwq/wqcomm.h"
#include "port/vq_strings.h"
#include "libwq/message_format.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinval.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timestamp.h"

#include <cerrno>
#include <sys/stat.h>
#include <csignal>

/* ---------- the queue's layout and arithmetic ---------- */

/* The queue's entry header; the channel, a zero, the payload and a zero follow. */
struct NotifyQueueEntry
{
	int32		length;			/* of the whole entry, a multiple of 4 */
	Oid			database;		/* 0 in a filler entry */
	uint32		transaction;
	int32		process;
	char		data[NAMEDATALEN + VQ_NOTIFY_PAYLOAD_MAX];
};

constexpr int32 QUEUE_ENTRY_HEADER = offsetof(NotifyQueueEntry, data);
static_assert(QUEUE_ENTRY_HEADER == 16, "the entry header is four 32-bit fields");

constexpr int32 QUEUE_PAGE_SIZE = BLCKSZ;
constexpr int32 QUEUE_SMALLEST_ENTRY = QUEUE_ENTRY_HEADER + 4;	/* empty channel and payload, padded */
constexpr int32 QUEUE_SEGMENT_PAGES = 32;	/* pages per segment file of the page cache */
constexpr int32 NUM_NOTIFY_BUFFERS = 8;
constexpr int32 QUEUE_FULL_WARN_INTERVAL = 5000;	/* ms between fill warnings */

static_assert(VQ_NOTIFY_QUEUE_MAX_PAGE % QUEUE_SEGMENT_PAGES == QUEUE_SEGMENT_PAGES - 1,
			  "the last page ends a segment, so the wrap starts a fresh one");

bool
NotifyPagePrecedes(int p, int q)
{
	int			diff = p - q;

	if (diff >= ((VQ_NOTIFY_QUEUE_MAX_PAGE + 1) / 2))
		diff -= VQ_NOTIFY_QUEUE_MAX_PAGE + 1;
	else if (diff < -((VQ_NOTIFY_QUEUE_MAX_PAGE + 1) / 2))
		diff += VQ_NOTIFY_QUEUE_MAX_PAGE + 1;
	return diff < 0;
}

NotifyQueuePosition
NotifyPositionMin(NotifyQueuePosition x, NotifyQueuePosition y)
{
	if (NotifyPagePrecedes(x.page, y.page))
		return x;
	if (x.page != y.page)
		return y;
	return x.offset < y.offset ? x : y;
}

NotifyQueuePosition
NotifyPositionMax(NotifyQueuePosition x, NotifyQueuePosition y)
{
	if (NotifyPagePrecedes(x.page, y.page))
		return y;
	if (x.page != y.page)
		return x;
	return x.offset > y.offset ? x : y;
}

bool
NotifyPositionAdvance(NotifyQueuePosition *position, int32 entryLength)
{
	/* no entry fits behind this one: the rest of the page is left to a filler */
	if (position->offset + entryLength + QUEUE_SMALLEST_ENTRY > QUEUE_PAGE_SIZE)
	{
		position->page = position->page >= VQ_NOTIFY_QUEUE_MAX_PAGE ? 0 : position->page + 1;
		position->offset = 0;
		return true;
	}
	position->offset += entryLength;
	return false;
}

bool
NotifyQueueIsFull(int32 headPage, int32 tailPage)
{
	const int32 nextPage = headPage >= VQ_NOTIFY_QUEUE_MAX_PAGE ? 0 : headPage + 1;
	const int32 boundary = tailPage - (tailPage % QUEUE_SEGMENT_PAGES);

	return NotifyPagePrecedes(nextPage, boundary);
}

int32
NotifyEntryLength(size_t channelLength, size_t payloadLength)
{
	const size_t length = QUEUE_ENTRY_HEADER + channelLength + 1 + payloadLength + 1;

	return static_cast<int32>((length + 3) & ~static_cast<size_t>(3));
}

/* ---------- shared state ---------- */

namespace
{

struct NotifyListenerSlot
{
	int32		pid;			/* -1: not a listener */
	Oid			database;		/* 0: not a listener */
	NotifyQueuePosition position;
};

struct NotifyQueueControl
{
	NotifyQueuePosition head;
	NotifyQueuePosition tail;
	TimestampTz last_warning;
	NotifyListenerSlot slots[1];	/* MaxBackends + 1 of them; slot 0 is never used */
};

NotifyQueueControl *notify_queue = nullptr;
SlruControl NotifyCtlData;

#define NotifyCtl (&NotifyCtlData)

Size
control_size()
{
	return add_size(offsetof(NotifyQueueControl, slots),
					mul_size(static_cast<Size>(MaxBackends) + 1, sizeof(NotifyListenerSlot)));
}

/* ---------- session state ---------- */

enum class ListenAction : int32
{
	listen = 0,
	unlisten = 1,
	unlisten_all = 2,
};

struct PendingAction
{
	ListenAction action;
	char		channel[NAMEDATALEN];	/* empty for unlisten_all */
};

struct PendingNotification
{
	char	   *channel;
	char	   *payload;		/* "" when none */
};

List	   *listened_channels = NIL;	/* of char *, in TopMemoryContext */
List	   *pending_actions = NIL;	/* of PendingAction * */
List	   *pending_notifies = NIL; /* of PendingNotification * */
List	   *upper_pending_actions = NIL;	/* the enclosing levels' lists, innermost first */
List	   *upper_pending_notifies = NIL;
bool		am_registered_listener = false;
bool		unlisten_exit_registered = false;
bool		backend_has_sent_notifications = false;

volatile sig_atomic_t notifyInterruptEnabled = 0;

void
trace_notify(const char *fmt, const char *arg, int pid)
{
	if (!Trace_notify)
		return;
	if (arg != nullptr)
		elog(DEBUG1, fmt, arg, pid);
	else
		elog(DEBUG1, fmt, pid);
}

/* ---------- pending lists ---------- */

void
NotifyQueueListenAction(ListenAction action, const char *channel)
{
	MemoryContext oldcontext = SwitchToMemoryContext(CurTransactionContext);
	PendingAction *actrec = palloc0_object<PendingAction>();

	actrec->action = action;
	strlcpy(actrec->channel, channel, NAMEDATALEN);
	pending_actions = lappend(pending_actions, actrec);
	SwitchToMemoryContext(oldcontext);
}

bool
NotifyPendingDuplicate(const char *channel, const char *payload)
{
	/* the most recent first: a repeated NOTIFY usually repeats the last one */
	for (int i = list_length(pending_notifies) - 1; i >= 0; i--)
	{
		const auto *n = static_cast<const PendingNotification *>(list_nth(pending_notifies, i));

		if (strcmp(n->channel, channel) == 0 && strcmp(n->payload, payload) == 0)
			return true;
	}
	return false;
}

bool
NotifyChannelIsListened(const char *channel)
{
	ListElement *p;

	foreach(p, listened_channels)
		if (strcmp(static_cast<const char *>(lfirst(p)), channel) == 0)
			return true;
	return false;
}

void
NotifyClearPending()
{
	/* the lists live in transaction memory, which goes with the transaction */
	pending_actions = NIL;
	pending_notifies = NIL;
}

/* ---------- the listener slot ---------- */

void		NotifyReadQueue();
void		NotifyQueueTrimTail();

void
NotifyDeregisterListener()
{
	if (!am_registered_listener)
		return;

	bool		advance_tail = false;

	LWLockAcquire(AsyncQueueLWLock, LW_SHARED);
	NotifyListenerSlot *slot = &notify_queue->slots[MyBackendId];

	advance_tail = slot->pid == MyProcPid && slot->position.page == notify_queue->tail.page
		&& slot->position.offset == notify_queue->tail.offset;
	slot->pid = -1;
	slot->database = InvalidOid;
	LWLockRelease(AsyncQueueLWLock);

	am_registered_listener = false;
	if (advance_tail)
		NotifyQueueTrimTail();
}

void
NotifyListenerExitCallback(int, Datum)
{
	trace_notify("Exec_UnlistenAllCommit(%d)", nullptr, MyProcPid);
	listened_channels = NIL;
	NotifyDeregisterListener();
}

void
Exec_ListenPreCommit()
{
	if (am_registered_listener)
		return;
	trace_notify("Exec_ListenPreCommit(%d)", nullptr, MyProcPid);

	if (!unlisten_exit_registered)
	{
		on_shmem_exit(NotifyListenerExitCallback, 0);
		unlisten_exit_registered = true;
	}

	LWLockAcquire(AsyncQueueLWLock, LW_EXCLUSIVE);

	NotifyQueuePosition head = notify_queue->head;
	NotifyQueuePosition max = notify_queue->tail;

	/* entries of this database that every listener here has read are of no use to us */
	if (max.page != head.page)
		for (int i = 1; i <= MaxBackends; i++)
			if (notify_queue->slots[i].database == MyDatabaseId)
				max = NotifyPositionMax(max, notify_queue->slots[i].position);

	NotifyListenerSlot *slot = &notify_queue->slots[MyBackendId];

	slot->position = max;
	slot->pid = MyProcPid;
	slot->database = MyDatabaseId;
	LWLockRelease(AsyncQueueLWLock);

	am_registered_listener = true;
	if (max.page != head.page || max.offset != head.offset)
		NotifyReadQueue();
}

/* ---------- appending ---------- */

void
NotifyBuildEntry(const PendingNotification *n, NotifyQueueEntry *entry)
{
	const size_t channellen = strlen(n->channel);
	const size_t payloadlen = strlen(n->payload);

	entry->length = NotifyEntryLength(channellen, payloadlen);
	entry->database = MyDatabaseId;
	entry->transaction = GetCurrentTransactionId();
	entry->process = MyProcPid;
	memcpy(entry->data, n->channel, channellen + 1);
	memcpy(entry->data + channellen + 1, n->payload, payloadlen + 1);
}

/* Writes entries from the one at next_notify on, as far as the head page takes them; the first unwritten cell. */
ListElement *
NotifyQueueAppend(ListElement *next_notify)
{
	NotifyQueueEntry entry;
	NotifyQueuePosition queue_head = notify_queue->head;

	LWLockAcquire(AsyncControlLWLock, LW_EXCLUSIVE);

	int			slotno = SimpleLruReadPage(NotifyCtl, queue_head.page, true, InvalidTransactionId);

	NotifyCtl->shared->page_dirty[slotno] = true;

	while (next_notify != nullptr)
	{
		NotifyBuildEntry(static_cast<const PendingNotification *>(lfirst(next_notify)), &entry);

		const int32 offset = queue_head.offset;

		if (offset + entry.length <= QUEUE_PAGE_SIZE)
			next_notify = lnext(next_notify);
		else
		{
			/* the rest of the page goes to a filler; the entry starts the next page */
			entry.length = QUEUE_PAGE_SIZE - offset;
			entry.database = InvalidOid;
			entry.data[0] = '\0';
			entry.data[1] = '\0';
		}
		memcpy(NotifyCtl->shared->page_buffer[slotno] + offset, &entry, static_cast<size_t>(entry.length));
		if (NotifyPositionAdvance(&queue_head, entry.length))
		{
			(void) SimpleLruZeroPage(NotifyCtl, queue_head.page);
			break;
		}
	}

	notify_queue->head = queue_head;
	LWLockRelease(AsyncControlLWLock);
	return next_notify;
}

void
asyncQueueFillWarning()
{
	int32		occupied = notify_queue->head.page - notify_queue->tail.page;

	if (occupied < 0)
		occupied += VQ_NOTIFY_QUEUE_MAX_PAGE + 1;
	if (occupied == 0)
		return;

	const double fillDegree = static_cast<double>(occupied) / ((VQ_NOTIFY_QUEUE_MAX_PAGE + 1) / 2);

	if (fillDegree < 0.5)
		return;

	const TimestampTz now = GetCurrentTimestamp();

	if (!TimestampDifferenceExceeds(notify_queue->last_warning, now, QUEUE_FULL_WARN_INTERVAL))
		return;

	NotifyQueuePosition min = notify_queue->head;
	int32		minPid = -1;

	for (int i = 1; i <= MaxBackends; i++)
		if (notify_queue->slots[i].pid != -1)
		{
			min = NotifyPositionMin(min, notify_queue->slots[i].position);
			if (min.page == notify_queue->slots[i].position.page
				&& min.offset == notify_queue->slots[i].position.offset)
				minPid = notify_queue->slots[i].pid;
		}

	if (minPid != -1)
		ereport(WARNING,
				(errmsg("NOTIFY queue is %.0f%% full", fillDegree * 100),
				 errdetail("The server process with PID %d is among those with the oldest transactions.", minPid),
				 errhint("The NOTIFY queue cannot be emptied until that process ends its current transaction.")));
	else
		ereport(WARNING, (errmsg("NOTIFY queue is %.0f%% full", fillDegree * 100)));
	notify_queue->last_warning = now;
}

/* ---------- reading ---------- */

void
NotifyMyFrontEnd(const char *channel, const char *payload, int32 srcPid)
{
	if (whereToSendOutput != DestRemote)
	{
		elog(INFO, "NOTIFY for \"%s\" payload \"%s\"", channel, payload);
		return;
	}

	StringInfoData buf;

	wq_beginmessage(&buf, 'A');
	wq_sendint(&buf, srcPid, sizeof(int32));
	wq_sendstring(&buf, channel);
	if (VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 3)
		wq_sendstring(&buf, payload);
	wq_endmessage(&buf);
}

/*
 * Delivers the entries of the copied page from *current on; true when
 * stop was reached or an entry of a transaction still running was met
 * (then *current stays on it).
 */
bool
NotifyDeliverPageEntries(NotifyQueuePosition *current, NotifyQueuePosition stop, const char *page_buffer)
{
	for (;;)
	{
		if (current->page == stop.page && current->offset == stop.offset)
			return true;

		NotifyQueuePosition thisentry = *current;
		const auto *qe = reinterpret_cast<const NotifyQueueEntry *>(page_buffer + current->offset);
		const bool	next_page = NotifyPositionAdvance(current, qe->length);

		if (qe->database == MyDatabaseId)
		{
			if (TransactionIdIsInProgress(qe->transaction))
			{
				*current = thisentry;
				return true;
			}
			if (TransactionIdDidCommit(qe->transaction))
			{
				const char *channel = qe->data;

				if (NotifyChannelIsListened(channel))
					NotifyMyFrontEnd(channel, channel + strlen(channel) + 1, qe->process);
			}
		}
		if (next_page)
			return false;
	}
}

/* Stores where this session's reading got to; trims the tail when it was the one at the tail. */
void
store_read_position(NotifyQueuePosition pos)
{
	LWLockAcquire(AsyncQueueLWLock, LW_SHARED);

	NotifyListenerSlot *slot = &notify_queue->slots[MyBackendId];
	const bool	advance_tail = slot->position.page == notify_queue->tail.page
		&& slot->position.offset == notify_queue->tail.offset;

	slot->position = pos;
	LWLockRelease(AsyncQueueLWLock);
	if (advance_tail)
		NotifyQueueTrimTail();
}

void
NotifyReadQueue()
{
	LWLockAcquire(AsyncQueueLWLock, LW_SHARED);

	NotifyQueuePosition pos = notify_queue->slots[MyBackendId].position;
	const NotifyQueuePosition head = notify_queue->head;

	LWLockRelease(AsyncQueueLWLock);
	if (pos.page == head.page && pos.offset == head.offset)
		return;

	char	   *page_buffer = static_cast<char *>(palloc(QUEUE_PAGE_SIZE));

	VQ_TRY();
	{
		bool		reached_stop;

		do
		{
			const int	slotno = SimpleLruReadPage_ReadOnly(NotifyCtl, pos.page, InvalidTransactionId);
			int32		copysize;

			if (pos.page == head.page)
				copysize = head.offset - pos.offset;
			else
				copysize = QUEUE_PAGE_SIZE - pos.offset;
			if (copysize > 0)
				memcpy(page_buffer + pos.offset, NotifyCtl->shared->page_buffer[slotno] + pos.offset,
					   static_cast<size_t>(copysize));
			LWLockRelease(AsyncControlLWLock);

			reached_stop = NotifyDeliverPageEntries(&pos, head, page_buffer);
		} while (!reached_stop);
	}
	VQ_CATCH();
	{
		/* what was delivered stays delivered */
		store_read_position(pos);
		vq_re_throw();
	}
	VQ_END_TRY();

	store_read_position(pos);
	pfree(page_buffer);
}

void
NotifyQueueTrimTail()
{
	LWLockAcquire(AsyncQueueLWLock, LW_EXCLUSIVE);

	NotifyQueuePosition min = notify_queue->head;

	for (int i = 1; i <= MaxBackends; i++)
		if (notify_queue->slots[i].pid != -1)
			min = NotifyPositionMin(min, notify_queue->slots[i].position);

	const int32 oldtailpage = notify_queue->tail.page;

	notify_queue->tail = min;
	LWLockRelease(AsyncQueueLWLock);

	const int32 newtailpage = min.page - (min.page % QUEUE_SEGMENT_PAGES);

	if (NotifyPagePrecedes(oldtailpage, newtailpage))
		SimpleLruTruncate(NotifyCtl, newtailpage);
}

/* Signals every other listener whose position lags the head; whether any was signalled. */
bool
SignalBackends()
{
	int32	   *pids = palloc_array<int32>(static_cast<size_t>(MaxBackends));
	BackendId  *ids = palloc_array<BackendId>(static_cast<size_t>(MaxBackends));
	int			count = 0;

	LWLockAcquire(AsyncQueueLWLock, LW_EXCLUSIVE);
	for (int i = 1; i <= MaxBackends; i++)
	{
		const NotifyListenerSlot *slot = &notify_queue->slots[i];

		if (slot->pid == -1 || slot->pid == MyProcPid)
			continue;
		if (slot->position.page == notify_queue->head.page && slot->position.offset == notify_queue->head.offset)
			continue;
		pids[count] = slot->pid;
		ids[count] = i;
		count++;
	}
	LWLockRelease(AsyncQueueLWLock);

	for (int i = 0; i < count; i++)
		if (SendProcSignal(pids[i], PROCSIG_NOTIFY_INTERRUPT, ids[i]) < 0)
			elog(DEBUG3, "could not signal backend with PID %d: %m", pids[i]);

	pfree(pids);
	pfree(ids);
	return count > 0;
}

void
ProcessIncomingNotify()
{
	notifyInterruptOccurred = 0;
	if (listened_channels == NIL)
		return;

	const bool	catchup_enabled = DisableCatchupInterrupt();

	if (Trace_notify)
		elog(DEBUG1, "ProcessIncomingNotify");
	set_ps_display("notify interrupt", false);

	StartTransactionCommand();
	NotifyReadQueue();
	CommitTransactionCommand();
	(void) wq_flush();

	set_ps_display("idle", false);
	if (Trace_notify)
		elog(DEBUG1, "ProcessIncomingNotify: done");
	if (catchup_enabled)
		EnableCatchupInterrupt();
}

/* Reads the queue while a notify interrupt keeps arriving; enabled is clear while it runs. */
void
notify_interrupt_loop(const char *start_trace, const char *done_trace)
{
	for (;;)
	{
		notifyInterruptEnabled = 1;
		if (!notifyInterruptOccurred)
			break;
		notifyInterruptEnabled = 0;
		if (notifyInterruptOccurred)
		{
			if (Trace_notify)
				elog(DEBUG1, "%s", start_trace);
			ProcessIncomingNotify();
			if (Trace_notify)
				elog(DEBUG1, "%s", done_trace);
		}
	}
}

}								/* namespace */

/* Set when a notify signal arrived and has not been serviced. */
volatile sig_atomic_t notifyInterruptOccurred = 0;

/* ---------- shared memory ---------- */

Size
AsyncShmemSize(void)
{
	return add_size(control_size(), SimpleLruShmemSize(NUM_NOTIFY_BUFFERS, 0));
}

void
AsyncShmemInit(void)
{
	bool		found;

	notify_queue = static_cast<NotifyQueueControl *>(ShmemInitStruct("Async Queue Control", control_size(), &found));
	if (!found)
	{
		notify_queue->head = {0, 0};
		notify_queue->tail = {0, 0};
		notify_queue->last_warning = 0;
		for (int i = 0; i <= MaxBackends; i++)
			notify_queue->slots[i] = {-1, InvalidOid, {0, 0}};
	}

	NotifyCtl->PagePrecedes = NotifyPagePrecedes;
	SimpleLruInit(NotifyCtl, "Async Ctl", NUM_NOTIFY_BUFFERS, 0, AsyncControlLWLock, "vq_notify");
	NotifyCtl->do_fsync = false;

	if (!found)
	{
		/*
		 * The queue starts empty: segments of an earlier run mean nothing.  A
		 * data directory without the queue's directory (one made by hand for
		 * shared memory alone) has none to clear, and its first page stays in
		 * the cache until a notification needs it.
		 */
		struct stat st;
		const bool	have_directory = stat(NotifyCtl->Dir, &st) == 0 && S_ISDIR(st.st_mode);

		if (have_directory)
			(void) SlruScanDirectory(NotifyCtl, SlruScanDirCbDeleteAll, nullptr);
		LWLockAcquire(AsyncControlLWLock, LW_EXCLUSIVE);

		const int	slotno = SimpleLruZeroPage(NotifyCtl, 0);

		if (have_directory)
			SimpleLruWritePage(NotifyCtl, slotno);
		LWLockRelease(AsyncControlLWLock);
	}
}

/* ---------- commands ---------- */

void
Async_Notify(const char *channel, const char *payload)
{
	if (Trace_notify)
		elog(DEBUG1, "Async_Notify(%s)", channel);

	if (channel == nullptr || channel[0] == '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("channel name cannot be empty")));
	if (strlen(channel) >= NAMEDATALEN)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("channel name too long")));
	if (payload != nullptr && strlen(payload) >= VQ_NOTIFY_PAYLOAD_MAX)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("payload string too long")));
	if (payload == nullptr)
		payload = "";

	if (NotifyPendingDuplicate(channel, payload))
		return;

	MemoryContext oldcontext = SwitchToMemoryContext(CurTransactionContext);
	PendingNotification *n = palloc_object<PendingNotification>();

	n->channel = pstrdup(channel);
	n->payload = pstrdup(payload);
	pending_notifies = lappend(pending_notifies, n);
	SwitchToMemoryContext(oldcontext);
}

void
Async_Listen(const char *channel)
{
	trace_notify("Async_Listen(%s,%d)", channel, MyProcPid);
	NotifyQueueListenAction(ListenAction::listen, channel);
}

void
Async_Unlisten(const char *channel)
{
	trace_notify("Async_Unlisten(%s,%d)", channel, MyProcPid);
	/* a session that never registered its exit callback listens on nothing */
	if (pending_actions == NIL && !unlisten_exit_registered)
		return;
	NotifyQueueListenAction(ListenAction::unlisten, channel);
}

void
Async_UnlistenAll(void)
{
	trace_notify("Async_UnlistenAll(%d)", nullptr, MyProcPid);
	if (pending_actions == NIL && !unlisten_exit_registered)
		return;
	NotifyQueueListenAction(ListenAction::unlisten_all, "");
}

/* ---------- transaction hooks ---------- */

void
AtPrepare_Notify(void)
{
	xact_stand_ins_trace("AtPrepare_Notify");
	if (pending_actions != NIL || pending_notifies != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot PREPARE a transaction that has executed LISTEN, UNLISTEN, or NOTIFY")));
}

void
PreCommit_Notify(void)
{
	xact_stand_ins_trace("PreCommit_Notify");
	if (pending_actions == NIL && pending_notifies == NIL)
		return;
	if (Trace_notify)
		elog(DEBUG1, "PreCommit_Notify");

	ListElement *p;

	foreach(p, pending_actions)
		if (static_cast<const PendingAction *>(lfirst(p))->action == ListenAction::listen)
			Exec_ListenPreCommit();

	if (pending_notifies == NIL)
		return;

	(void) GetCurrentTransactionId();

	/* one notifying transaction appends and commits at a time: queue order is commit order */
	LockSharedObject(relation_oid::vq_database, InvalidOid, 0, AccessExclusiveLock);
	backend_has_sent_notifications = true;

	ListElement *next_notify = list_head(pending_notifies);

	while (next_notify != nullptr)
	{
		LWLockAcquire(AsyncQueueLWLock, LW_EXCLUSIVE);
		asyncQueueFillWarning();
		if (NotifyQueueIsFull(notify_queue->head.page, notify_queue->tail.page))
			ereport(ERROR,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("too many notifications in the NOTIFY queue")));
		next_notify = NotifyQueueAppend(next_notify);
		LWLockRelease(AsyncQueueLWLock);
	}
}

void
AtCommit_Notify(void)
{
	xact_stand_ins_trace("AtCommit_Notify");
	if (pending_actions == NIL && pending_notifies == NIL)
		return;
	if (Trace_notify)
		elog(DEBUG1, "AtCommit_Notify");

	ListElement *p;

	foreach(p, pending_actions)
	{
		const auto *actrec = static_cast<const PendingAction *>(lfirst(p));

		switch (actrec->action)
		{
			case ListenAction::listen:
				if (!NotifyChannelIsListened(actrec->channel))
				{
					MemoryContext oldcontext = SwitchToMemoryContext(TopMemoryContext);

					listened_channels = lappend(listened_channels, pstrdup(actrec->channel));
					SwitchToMemoryContext(oldcontext);
				}
				break;
			case ListenAction::unlisten:
			{
				trace_notify("Exec_UnlistenCommit(%s,%d)", actrec->channel, MyProcPid);

				ListElement *prev = nullptr;
				ListElement *q;

				foreach(q, listened_channels)
				{
					if (strcmp(static_cast<const char *>(lfirst(q)), actrec->channel) == 0)
					{
						pfree(lfirst(q));
						listened_channels = list_delete_cell(listened_channels, q, prev);
						break;
					}
					prev = q;
				}
				break;
			}
			case ListenAction::unlisten_all:
				trace_notify("Exec_UnlistenAllCommit(%d)", nullptr, MyProcPid);
				listened_channels = NIL;
				break;
		}
	}

	if (am_registered_listener && listened_channels == NIL)
		NotifyDeregisterListener();
	NotifyClearPending();
}

void
AtAbort_Notify(void)
{
	xact_stand_ins_trace("AtAbort_Notify");
	/* a LISTEN registered before the commit that then failed */
	if (am_registered_listener && listened_channels == NIL)
		NotifyDeregisterListener();
	NotifyClearPending();
	upper_pending_actions = NIL;
	upper_pending_notifies = NIL;
}

void
AtSubStart_Notify(void)
{
	xact_stand_ins_trace("AtSubStart_Notify");
	MemoryContext old_cxt = SwitchToMemoryContext(TopTransactionContext);

	upper_pending_actions = lcons(pending_actions, upper_pending_actions);
	upper_pending_notifies = lcons(pending_notifies, upper_pending_notifies);
	pending_actions = NIL;
	pending_notifies = NIL;
	SwitchToMemoryContext(old_cxt);
}

void
AtSubCommit_Notify(void)
{
	xact_stand_ins_trace("AtSubCommit_Notify");
	List	   *parent_actions = static_cast<List *>(list_nth(upper_pending_actions, 0));
	List	   *parent_notifies = static_cast<List *>(list_nth(upper_pending_notifies, 0));

	upper_pending_actions = list_delete_first(upper_pending_actions);
	upper_pending_notifies = list_delete_first(upper_pending_notifies);
	pending_actions = list_concat(parent_actions, pending_actions);
	pending_notifies = list_concat(parent_notifies, pending_notifies);
}

void
AtSubAbort_Notify(void)
{
	xact_stand_ins_trace("AtSubAbort_Notify");
	const int	my_level = GetCurrentTransactionNestLevel();

	while (list_length(upper_pending_actions) > my_level - 2)
	{
		pending_actions = static_cast<List *>(list_nth(upper_pending_actions, 0));
		upper_pending_actions = list_delete_first(upper_pending_actions);
	}
	while (list_length(upper_pending_notifies) > my_level - 2)
	{
		pending_notifies = static_cast<List *>(list_nth(upper_pending_notifies, 0));
		upper_pending_notifies = list_delete_first(upper_pending_notifies);
	}
}

/* ---------- the session loop's hooks ---------- */

void
ProcessCompletedNotifies(void)
{
	if (!backend_has_sent_notifications)
		return;
	backend_has_sent_notifications = false;
	if (Trace_notify)
		elog(DEBUG1, "ProcessCompletedNotifies");

	MemoryContext caller_context = CurrentMemoryContext;

	StartTransactionCommand();

	const bool	signalled = SignalBackends();

	if (listened_channels != NIL)
		NotifyReadQueue();
	else if (!signalled)
		NotifyQueueTrimTail();

	CommitTransactionCommand();
	SwitchToMemoryContext(caller_context);
}

void
HandleNotifyInterrupt(void)
{
	if (proc_exit_inprogress)
		return;
	if (!notifyInterruptEnabled)
	{
		notifyInterruptOccurred = 1;
		return;
	}

	const bool	save_ImmediateInterruptOK = ImmediateInterruptOK;

	ImmediateInterruptOK = false;
	HOLD_INTERRUPTS();
	notifyInterruptEnabled = 0;
	notifyInterruptOccurred = 1;
	notify_interrupt_loop("HandleNotifyInterrupt: perform async notify", "HandleNotifyInterrupt: done");
	RESUME_INTERRUPTS();
	ImmediateInterruptOK = save_ImmediateInterruptOK;
	if (save_ImmediateInterruptOK)
		InterruptCheck();
}

bool
DisableNotifyInterrupt(void)
{
	const bool	result = (notifyInterruptEnabled != 0);

	notifyInterruptEnabled = 0;
	return result;
}

void
EnableNotifyInterrupt(void)
{
	if (IsTransactionOrTransactionBlock())
		return;
	notify_interrupt_loop("EnableNotifyInterrupt: perform async notify", "EnableNotifyInterrupt: done");
}

/* ---------- SQL functions ---------- */

Datum
vq_notify(VQ_FUNCTION_ARGS)
{
	const char *channel = VQ_ARGISNULL(0) ? "" : text_to_cstring(VQ_GETARG_TEXT_P(0));
	const char *payload = VQ_ARGISNULL(1) ? "" : text_to_cstring(VQ_GETARG_TEXT_P(1));

	PreventCommandDuringRecovery("NOTIFY");
	Async_Notify(channel, payload);
	VQ_RETURN_VOID();
}

/* The session's channels in the order first listened, one row per call. */
Datum
vq_listening_channels(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
		funcctx = SRF_FIRSTCALL_INIT();
	funcctx = SRF_PERCALL_SETUP();

	const int	index = static_cast<int>(funcctx->call_cntr);

	if (index < list_length(listened_channels))
		SRF_RETURN_NEXT(funcctx, PointerGetDatum(cstring_to_text(static_cast<const char *>(
															list_nth(listened_channels, index)))));
	SRF_RETURN_DONE(funcctx);
}
