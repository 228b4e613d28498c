/*
 * vqstat_bestatus.cpp
 *	  The backend status array (see vqstat_bestatus.h): its shared memory,
 *	  what a backend publishes in its slot, and the readers: another
 *	  backend's statement, a crashed backend's statement, and the local
 *	  copy that the statistics snapshot keeps.
 */
#include "vortaq.h"

#include "vqmaster/vqstat_bestatus.h"

#include <string.h>

#include "access/xact.h"
#include "libwq/libwq-be.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "storage/backendid.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/superuser.h"

// Keeps one shared-memory slot per backend in which each process publishes who it is and what it
// runs, and lets other processes read it without a lock. vqstat_initialize picks the process's
// slot by backend id, vqstat_bestart fills it, the report functions update it, and the exit hook
// frees it by setting its pid to 0. A slot's changecount is odd while a change is under way, so
// readers copy and retry until it is even and unchanged. The snapshot functions work on a packed
// private copy, taken at first use and dropped by vqstat_forget_backend_copy.
BackendStatus *MyStatusSlot = nullptr;

namespace
{

BackendStatus *BackendStatusArray = nullptr;
char	   *BackendAppnameBuffer = nullptr;
char	   *BackendClientHostnameBuffer = nullptr;
char	   *BackendActivityBuffer = nullptr;
// Kept beside the buffer so that the crash reader can check a slot's activity pointer against the
// buffer's bounds.
Size		BackendActivityBufferSize = 0;

/* The local copy of the snapshot: the slots in use, packed. */
BackendStatus *local_slots = nullptr;
int			local_slot_count = -1;	/* -1: no copy */

/* The default of track_activity_query_size. */
constexpr int kDefaultActivityPiece = 1024;

/*
 * The size of a statement piece.  A process that never read the settings
 * (a test's child) assumes the default, so that it finds the buffer the
 * creator sized with it.
 */
Size
activity_piece()
{
	// A setting of 0 counts as never read and gives 1024. Sizing, carving up and bounds checks of
	// the activity buffer all go through here, so they agree on where each piece starts.
	return static_cast<Size>(vqstat_track_activity_query_size > 0 ? vqstat_track_activity_query_size
							 : kDefaultActivityPiece);
}

}								/* namespace */

// The copy callback may run several times and may see a half-changed slot. It must overwrite its
// result on each run, not add to it, and must cope with torn data; only the last run counts.
void
vqstat_read_slot_stable(const BackendStatus *slot, void (*copy)(const BackendStatus *, void *), void *arg)
{
	for (;;)
	{
		const int32 before = slot->changecount.load(std::memory_order_acquire);

		copy(slot, arg);
		// Keeps the reads made by the callback ahead of the second load of the count; otherwise a
		// change during the copy could go unnoticed.
		std::atomic_thread_fence(std::memory_order_acquire);

		const int32 after = slot->changecount.load(std::memory_order_relaxed);

		// Counts 4 and 4 are accepted. 4 and 6 mean that a change ran during the copy, and 5 and 5
		// that one is still open, so both are retried.
		if (before == after && (before & 1) == 0)
			return;
		InterruptCheck();
	}
}

namespace
{

// Where copy_slot puts one slot: the caller's entry and its two text pieces, plus the pid that
// tells whether the slot was in use.
struct SlotCopy
{
	BackendStatus *local;
	char	   *appname;
	char	   *activity;
	int			pid;
};

void
copy_slot(const BackendStatus *shared, void *arg)
{
	auto	   *c = static_cast<SlotCopy *>(arg);

	c->pid = shared->procpid.load(std::memory_order_relaxed);
	// A free slot leaves the target as it was, or with remains of an earlier try, so the caller
	// must look at the pid before using the entry.
	if (c->pid <= 0)
		return;
	/* Field by field: the atomics are not copied as bytes. */
	BackendStatus *l = c->local;

	l->procpid.store(c->pid, std::memory_order_relaxed);
	l->changecount.store(0, std::memory_order_relaxed);
	l->proc_start = shared->proc_start;
	l->xact_start = shared->xact_start;
	l->activity_start = shared->activity_start;
	l->state_change = shared->state_change;
	l->databaseid = shared->databaseid;
	l->userid = shared->userid;
	memcpy(&l->clientaddr, &shared->clientaddr, sizeof(l->clientaddr));
	l->clienthostname = shared->clienthostname;
	l->waiting.store(shared->waiting.load(std::memory_order_relaxed), std::memory_order_relaxed);
	l->state = shared->state;
	/* The last byte of each piece is always 0: a plain copy stops in it. */
	strcpy(c->appname, shared->appname);
	strcpy(c->activity, shared->activity);
	// The entry must point at the caller's pieces, since the shared ones go on changing after the
	// copy.
	l->appname = c->appname;
	l->activity = c->activity;
}

}								/* namespace */

// Returns the pid of the copied backend; 0 means a free slot and an entry that must not be used.
// appname needs VQSTAT_NAME_PIECE bytes and activity a full statement piece.
int
vqstat_copy_backend_slot(const BackendStatus *shared, BackendStatus *local, char *appname, char *activity)
{
	SlotCopy	c = {local, appname, activity, 0};

	vqstat_read_slot_stable(shared, copy_slot, &c);
	return c.pid;
}

// Must add up the same four areas that CreateSharedBackendStatus requests; an area added there
// needs its size added here.
Size
BackendStatusShmemSize(void)
{
	Size		size = mul_size(sizeof(BackendStatus), static_cast<Size>(MaxBackends));

	size = add_size(size, mul_size(VQSTAT_NAME_PIECE, static_cast<Size>(MaxBackends)));
	size = add_size(size, mul_size(VQSTAT_NAME_PIECE, static_cast<Size>(MaxBackends)));
	size = add_size(size, mul_size(activity_piece(), static_cast<Size>(MaxBackends)));
	return size;
}

// Creates the areas, or attaches to them when they already exist. Only the creator zeroes them and
// sets the slots' text pointers, so attaching does not wipe live slots. The array comes first
// because the later steps store pointers into it.
void
CreateSharedBackendStatus(void)
{
	const Size	n = static_cast<Size>(MaxBackends);
	bool		found;
	Size		size = mul_size(sizeof(BackendStatus), n);

	BackendStatusArray = static_cast<BackendStatus *>(ShmemInitStruct("Backend Status Array", size, &found));
	if (!found)
		memset(static_cast<void *>(BackendStatusArray), 0, size);

	size = mul_size(VQSTAT_NAME_PIECE, n);
	BackendAppnameBuffer = static_cast<char *>(ShmemInitStruct("Backend Application Name Buffer", size, &found));
	if (!found)
	{
		memset(BackendAppnameBuffer, 0, size);
		for (Size i = 0; i < n; i++)
			BackendStatusArray[i].appname = BackendAppnameBuffer + i * VQSTAT_NAME_PIECE;
	}

	size = mul_size(VQSTAT_NAME_PIECE, n);
	BackendClientHostnameBuffer = static_cast<char *>(ShmemInitStruct("Backend Client Host Name Buffer", size, &found));
	if (!found)
	{
		memset(BackendClientHostnameBuffer, 0, size);
		for (Size i = 0; i < n; i++)
			BackendStatusArray[i].clienthostname = BackendClientHostnameBuffer + i * VQSTAT_NAME_PIECE;
	}

	BackendActivityBufferSize = mul_size(activity_piece(), n);
	BackendActivityBuffer = static_cast<char *>(ShmemInitStruct("Backend Activity Buffer", BackendActivityBufferSize, &found));
	if (!found)
	{
		memset(BackendActivityBuffer, 0, BackendActivityBufferSize);
		for (Size i = 0; i < n; i++)
			BackendStatusArray[i].activity = BackendActivityBuffer + i * activity_piece();
	}
}

BackendStatus *
vqstat_backend_status_array(void)
{
	return BackendStatusArray;
}

/* Sends what is left and frees the slot, when the process leaves shared memory. */
static void
vqstat_backend_exit(int code, Datum arg)
{
	(void) code;
	(void) arg;
	// Done while the slot is still held; a process that never got a database skips it.
	if (MyDatabaseId != InvalidOid)
		vqstat_report_stat(true);

	BackendStatus *slot = MyStatusSlot;

	if (slot != nullptr)
	{
		BackendStatusWrite w(slot);

		// Pid 0 is what marks a slot as free; the other fields may stay, as readers skip the slot
		// and vqstat_bestart overwrites them.
		slot->procpid.store(0, std::memory_order_relaxed);
	}
	MyStatusSlot = nullptr;
}

void
vqstat_initialize(void)
{
	/* A process without the array (a test process without shared memory) publishes nothing. */
	MyStatusSlot = BackendStatusArray != nullptr && MyBackendId >= 1 && MyBackendId <= MaxBackends
		? &BackendStatusArray[MyBackendId - 1] : nullptr;
	// Registered even without a slot, because the hook also sends the remaining counters.
	on_shmem_exit(vqstat_backend_exit, 0);
}

// Needs vqstat_initialize first, and the session user and MyDatabaseId already set, since both are
// published here.
void
vqstat_bestart(void)
{
	BackendStatus *slot = MyStatusSlot;

	if (slot == nullptr)
		return;

	/* Everything gathered before the slot is touched. */
	const TimestampTz start = MyProcPort != nullptr ? MyProcPort->connected_at : GetCurrentTimestamp();
	const Oid	userid = GetSessionUserId();
	BackendClientAddr addr;

	memset(&addr, 0, sizeof(addr));
	if (MyProcPort != nullptr)
	{
		memcpy(&addr.addr, &MyProcPort->peer_address.addr, sizeof(addr.addr));
		addr.salen = MyProcPort->peer_address.salen;
	}
	const char *hostname = MyProcPort != nullptr && MyProcPort->peer_host_name != nullptr
		? MyProcPort->peer_host_name : "";

	/* A slot left odd by a process that died mid-change becomes consistent again. */
	while ((slot->changecount.load(std::memory_order_relaxed) & 1) == 0)
		slot->changecount.store(slot->changecount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
	// The count is odd here in either case: 6 was raised to 7, while a leftover 7 stayed 7. The
	// fence keeps the field stores below from becoming visible before the odd count.
	std::atomic_thread_fence(std::memory_order_release);

	slot->procpid.store(MyProcPid, std::memory_order_relaxed);
	slot->proc_start = start;
	slot->xact_start = 0;
	slot->activity_start = 0;
	slot->state_change = 0;
	slot->databaseid = MyDatabaseId;
	slot->userid = userid;
	memcpy(&slot->clientaddr, &addr, sizeof(addr));
	strlcpy(slot->clienthostname, hostname, VQSTAT_NAME_PIECE);
	slot->waiting.store(0, std::memory_order_relaxed);
	slot->state = VQ_ACTIVITY_UNDEFINED;
	slot->appname[0] = '\0';
	slot->activity[0] = '\0';
	// Later writers put at most the piece size minus 1 bytes of text before their terminator, so
	// these last bytes stay 0. That bounds the strcpy in copy_slot even when it meets half-written
	// text.
	slot->clienthostname[VQSTAT_NAME_PIECE - 1] = '\0';
	slot->appname[VQSTAT_NAME_PIECE - 1] = '\0';
	slot->activity[activity_piece() - 1] = '\0';

	// Makes the count even again, 7 to 8; the release order lets a reader that sees 8 also see all
	// the fields.
	slot->changecount.store(slot->changecount.load(std::memory_order_relaxed) + 1, std::memory_order_release);

	// Comes after the change is closed, because vqstat_report_appname opens one of its own.
	if (application_name != nullptr && application_name[0] != '\0')
		vqstat_report_appname(application_name);
}

void
vqstat_report_activity(BackendActivityState state, const char *cmd_str)
{
	BackendStatus *slot = MyStatusSlot;

	if (slot == nullptr)
		return;
	if (!vqstat_track_activities)
	{
		// With tracking off, the slot is cleared once and later calls cost only this test. Reading
		// the state directly is fine, as the process reads its own slot.
		if (slot->state == VQ_ACTIVITY_DISABLED)
			return;

		BackendStatusWrite w(slot);

		slot->state = VQ_ACTIVITY_DISABLED;
		slot->state_change = 0;
		slot->activity[0] = '\0';
		slot->activity_start = 0;
		slot->xact_start = 0;
		slot->waiting.store(0, std::memory_order_relaxed);
		return;
	}

	const TimestampTz start = GetCurrentStatementStartTimestamp();
	int			len = 0;

	// The limit leaves one byte for the terminator: 1023 bytes of text for a size of 1024. Length
	// and times are worked out before the change opens, which keeps readers' retries short.
	if (cmd_str != nullptr)
		len = vq_mbcliplen(cmd_str, static_cast<int>(strlen(cmd_str)), vqstat_track_activity_query_size - 1);

	const TimestampTz now = GetCurrentTimestamp();
	BackendStatusWrite w(slot);

	slot->state = state;
	slot->state_change = now;
	// Without a new statement the old text and its start time stay, so a backend that only changes
	// state still shows its last statement.
	if (cmd_str != nullptr)
	{
		memcpy(slot->activity, cmd_str, static_cast<size_t>(len));
		slot->activity[len] = '\0';
		slot->activity_start = start;
	}
}

// Unlike the other report functions, this one does not depend on vqstat_track_activities.
void
vqstat_report_appname(const char *appname)
{
	BackendStatus *slot = MyStatusSlot;

	if (slot == nullptr || appname == nullptr)
		return;

	const int	len = vq_mbcliplen(appname, static_cast<int>(strlen(appname)), VQSTAT_NAME_PIECE - 1);
	BackendStatusWrite w(slot);

	memcpy(slot->appname, appname, static_cast<size_t>(len));
	slot->appname[len] = '\0';
}

void
vqstat_report_xact_timestamp(TimestampTz tstamp)
{
	BackendStatus *slot = MyStatusSlot;

	if (slot == nullptr || !vqstat_track_activities)
		return;

	BackendStatusWrite w(slot);

	slot->xact_start = tstamp;
}

void
vqstat_report_waiting(bool waiting)
{
	BackendStatus *slot = MyStatusSlot;

	if (slot == nullptr || !vqstat_track_activities)
		return;
	// A single atomic flag needs no changecount: a reader gets either the old or the new value.
	slot->waiting.store(waiting ? 1 : 0, std::memory_order_relaxed);
}

namespace
{

struct PidAndUser
{
	int			pid;
	Oid			userid;
};

void
copy_pid_and_user(const BackendStatus *slot, void *arg)
{
	auto	   *p = static_cast<PidAndUser *>(arg);

	p->pid = slot->procpid.load(std::memory_order_relaxed);
	p->userid = slot->userid;
}

}								/* namespace */

// The result is a constant message or the slot's own text in shared memory, not a copy. The caller
// must not free it, and it can change while the backend goes on working.
const char *
vqstat_get_backend_current_activity(int pid, bool checkUser)
{
	if (BackendStatusArray == nullptr)
		return "<backend information not available>";
	for (int i = 0; i < MaxBackends; i++)
	{
		const BackendStatus *slot = &BackendStatusArray[i];
		PidAndUser	p = {0, InvalidOid};

		vqstat_read_slot_stable(slot, copy_pid_and_user, &p);
		if (p.pid != pid)
			continue;
		// Only the pid and user come from the stable read; another user's statement is shown to
		// superusers alone when checkUser is set.
		if (checkUser && !superuser() && p.userid != GetUserId())
			return "<insufficient privilege>";
		if (slot->activity[0] == '\0')
			return "<command string not enabled>";
		return slot->activity;
	}
	return "<backend information not available>";
}

// Reads without the changecount loop, since a backend that died inside a change leaves the count
// odd and the loop would never end. The text goes into the caller's buffer; null means nothing
// usable was found.
const char *
vqstat_get_crashed_backend_activity(int pid, char *buffer, int buflen)
{
	/* The shared data may be damaged: nothing in it is trusted. */
	if (BackendStatusArray == nullptr || BackendActivityBuffer == nullptr)
		return nullptr;
	for (int i = 0; i < MaxBackends; i++)
	{
		const BackendStatus *slot = &BackendStatusArray[i];

		if (slot->procpid.load(std::memory_order_relaxed) != pid)
			continue;

		const char *activity = slot->activity;
		const char *lowest = BackendActivityBuffer;
		// The start of the last piece: with 100 backends and 1024-byte pieces, offset 101376. A
		// pointer up to there has a whole piece inside the buffer.
		const char *highest = BackendActivityBuffer + BackendActivityBufferSize - activity_piece();

		// The range tests must come first, as activity[0] may be read only once the pointer is
		// known to lie in the buffer.
		if (activity < lowest || activity > highest || activity[0] == '\0')
			return nullptr;

		const Size	len = Min(static_cast<Size>(buflen), activity_piece());

		ascii_safe_strlcpy(buffer, activity, len);
		return buffer;
	}
	return nullptr;
}

/* Takes the local copy of the array once per snapshot, in the snapshot's context. */
static void
vqstat_read_current_status(void)
{
	if (local_slot_count >= 0)
		return;

	MemoryContext cxt = vqstat_snapshot_context();
	const Size	n = static_cast<Size>(MaxBackends);
	auto	   *slots = static_cast<BackendStatus *>(MemoryContextAllocZero(cxt, mul_size(sizeof(BackendStatus), n)));
	auto	   *appnames = static_cast<char *>(MemoryContextAlloc(cxt, mul_size(VQSTAT_NAME_PIECE, n)));
	auto	   *activities = static_cast<char *>(MemoryContextAlloc(cxt, mul_size(activity_piece(), n)));
	int			count = 0;

	for (Size i = 0; BackendStatusArray != nullptr && i < n; i++)
	{
		// The target advances only after a slot in use, so shared slots 0 and 3 become local 0 and
		// 1, and a free slot's place is reused.
		BackendStatus *local = &slots[count];

		if (vqstat_copy_backend_slot(&BackendStatusArray[i], local, appnames + count * VQSTAT_NAME_PIECE,
									 activities + count * activity_piece()) > 0)
			count++;
	}
	// Set only when the copy is complete; an error during the loop leaves the count at -1, and the
	// next call starts afresh.
	local_slots = slots;
	local_slot_count = count;
}

// n is a position in the packed copy, counted from 1, and not a backend id. With two entries, 1
// and 2 are valid and 3 gives null. The entry lives as long as the snapshot's context.
BackendStatus *
vqstat_fetch_stat_beentry(int n)
{
	vqstat_read_current_status();
	if (n < 1 || n > local_slot_count)
		return nullptr;
	return &local_slots[n - 1];
}

int
vqstat_fetch_stat_numbackends(void)
{
	vqstat_read_current_status();
	return local_slot_count;
}

// Frees nothing, because the memory belongs to the snapshot's context. The pointers must be
// dropped whenever that context goes, or the next fetch would read released memory.
void
vqstat_forget_backend_copy(void)
{
	local_slots = nullptr;
	local_slot_count = -1;
}
