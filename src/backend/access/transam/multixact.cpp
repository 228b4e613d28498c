/*
 * multixact.cpp
 *	  Multi-transactions (access/multixact.h): handing out ids and member
 *	  space, writing and reading member lists, the per-process member cache,
 *	  the oldest multixact in use, the wraparound limits, truncation of the
 *	  logs, start-up and replay.
 *
 * Offsets log: multixact m has its start offset at entry m mod 2048 of
 * page m / 2048; 0 means "not written yet".  Members log: member offset o
 * lies on page o / 1636, in the 20-byte group (o / 4) mod 409 of that page,
 * which holds a flag word (the mode of the group's member k in its byte k)
 * and four transaction ids; an id of 0 is an unused slot.  The member space
 * does not divide into whole pages: its last page has 1036 offsets.
 *
 * A multixact's member count is not stored: it is the distance from its
 * start offset to the next multixact's.  The creator reserves the id and
 * the space under MultiXactStateLWLock, then writes its entry; a reader
 * that finds the following entry still 0 waits for it.  Offset 0 is never
 * a start (a 0 entry would read as unwritten): an allocation that would
 * start there starts at 1, leaving slot 0 unused.
 *
 * Locks, when nested, in the order MultiXactStateLWLock,
 * MultiXactOffsetControlLWLock, MultiXactMemberControlLWLock.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/slru.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "commands/dbcommands.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/backendid.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/vqmsignal.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <algorithm>
#include <new>

MultiXactSharedState *MultiXactShared = nullptr;

namespace
{

constexpr int kOffsetsBuffers = 8;
constexpr int kMembersBuffers = 16;

constexpr uint32 kOffsetsPerPage = MULTIXACT_OFFSETS_PER_PAGE;
constexpr uint32 kMembersPerGroup = MULTIXACT_MEMBERS_PER_GROUP;
constexpr uint32 kGroupBytes = MULTIXACT_GROUP_BYTES;
constexpr uint32 kGroupsPerPage = MULTIXACT_GROUPS_PER_PAGE;
constexpr uint32 kMembersPerPage = MULTIXACT_MEMBERS_PER_PAGE;
constexpr uint32 kMembersPerSegment = kMembersPerPage * SLRU_PAGES_PER_SEGMENT;
static_assert(kOffsetsPerPage == 2048 && kGroupsPerPage == 409 && kMembersPerPage == 1636 &&
			  kMembersPerSegment == 52352);

/* The first offset of the last, shorter members page. */
constexpr MultiXactOffset kLastMembersPageStart = (0xFFFFFFFFu / kMembersPerPage) * kMembersPerPage;
static_assert(0u - kLastMembersPageStart == 1036);

/* Half the id space: the largest distance the circular order can tell. */
constexpr uint32 kHalfSpace = 0x7FFFFFFF;
/* Ids between the stop and the wrap limit, and between the warn and the stop limit. */
constexpr MultiXactId kStopMargin = 100;
constexpr MultiXactId kWarnMargin = 10000000;
/* Member space that warns before the member stop limit: 20 segments. */
constexpr uint32 kMemberWarnMargin = 20 * kMembersPerSegment;
/* Member space in use at which the freeze age reaches 0: 3 * 2^30 offsets. */
constexpr double kMemberFreezeSpan = 1073741825.0;

constexpr int kCacheLimit = 256;
/* A reader waits this long for a creator to write the following entry. */
constexpr long kEntryWaitMicroseconds = 1000;

const char kVacuumHint[] = "Execute a database-wide VACUUM in that database.\n"
	"You might also need to commit or roll back old prepared transactions.";
const char kLimitHint[] = "To avoid a database shutdown, execute a database-wide VACUUM in that database.\n"
	"You might also need to commit or roll back old prepared transactions.";

SlruControl offsets_log;
SlruControl members_log;

/* ---- Layout of the two logs ---- */

int
offsets_page(MultiXactId multi)
{
	return static_cast<int>(multi / kOffsetsPerPage);
}

uint32
offsets_entry(MultiXactId multi)
{
	return multi % kOffsetsPerPage;
}

MultiXactOffset *
offsets_entry_in(int slotno, MultiXactId multi)
{
	return reinterpret_cast<MultiXactOffset *>(offsets_log.shared->page_buffer[slotno]) +
		offsets_entry(multi);
}

int
members_page(MultiXactOffset offset)
{
	return static_cast<int>(offset / kMembersPerPage);
}

/* Byte of the flag word of the offset's group within its page. */
uint32
group_byte(MultiXactOffset offset)
{
	return ((offset / kMembersPerGroup) % kGroupsPerPage) * kGroupBytes;
}

/* Byte of the offset's transaction id within its page. */
uint32
member_xid_byte(MultiXactOffset offset)
{
	return group_byte(offset) + sizeof(uint32) + (offset % kMembersPerGroup) * sizeof(TransactionId);
}

int
mode_shift(MultiXactOffset offset)
{
	return static_cast<int>(offset % kMembersPerGroup) * 8;
}

uint32
members_segment(MultiXactOffset offset)
{
	return offset / kMembersPerSegment;
}

/* Pages compare by the signed distance of their first entries. */
bool
offsets_page_precedes(int page1, int page2)
{
	return static_cast<int32>((static_cast<uint32>(page1) - static_cast<uint32>(page2)) * kOffsetsPerPage) < 0;
}

bool
members_page_precedes(int page1, int page2)
{
	return static_cast<int32>((static_cast<uint32>(page1) - static_cast<uint32>(page2)) * kMembersPerPage) < 0;
}

/* The counter's value as an id: it reads 0 after the last id. */
MultiXactId
as_id(MultiXactId counter)
{
	return counter == InvalidMultiXactId ? FirstMultiXactId : counter;
}

/* The id after multi, skipping 0. */
MultiXactId
following_id(MultiXactId multi)
{
	return as_id(multi + 1);
}

/*
 * Whether an allocation of distance offsets from start reaches boundary.
 * The end position skips offset 0 when the addition wraps.
 */
bool
offset_wraps_past(MultiXactOffset boundary, MultiXactOffset start, uint32 distance)
{
	MultiXactOffset finish = start + distance;

	if (finish < start)
		finish++;
	if (start < boundary)
		return finish >= boundary || finish < start;
	return finish >= boundary && finish < start;
}

/* ---- Per-backend slots ---- */

int
slot_count(void)
{
	return MaxBackends + max_prepared_xacts;
}

std::atomic<MultiXactId> &
member_slot(BackendId backend)
{
	Assert(backend >= 1 && backend <= slot_count());
	return MultiXactShared->oldest_member[backend - 1];
}

std::atomic<MultiXactId> &
visible_slot(BackendId backend)
{
	Assert(backend >= 1 && backend <= slot_count());
	return MultiXactShared->oldest_visible[backend - 1];
}

Size
shared_state_size(void)
{
	return add_size(MAXALIGN(sizeof(MultiXactSharedState)),
					mul_size(mul_size(slot_count(), 2), sizeof(std::atomic<MultiXactId>)));
}

/* ---- The per-process member cache ---- */

struct CacheEntry
{
	CacheEntry *prev;
	CacheEntry *next;
	MultiXactId multi;
	int			count;
	MultiXactMember *members;	/* sorted; in the same chunk, after the entry */
};
static_assert(sizeof(CacheEntry) % alignof(MultiXactMember) == 0);

/* Most recently used first; everything lives in cache_context. */
MemoryContext cache_context = nullptr;
CacheEntry *cache_head = nullptr;
CacheEntry *cache_tail = nullptr;
int			cache_entries = 0;

bool
member_less(const MultiXactMember &a, const MultiXactMember &b)
{
	if (a.xid != b.xid)
		return a.xid < b.xid;
	return a.mode < b.mode;
}

void
sort_members(int count, MultiXactMember *members)
{
	std::sort(members, members + count, member_less);
}

void
cache_unlink(CacheEntry *entry)
{
	(entry->prev ? entry->prev->next : cache_head) = entry->next;
	(entry->next ? entry->next->prev : cache_tail) = entry->prev;
	cache_entries--;
}

void
cache_push_front(CacheEntry *entry)
{
	entry->prev = nullptr;
	entry->next = cache_head;
	(cache_head ? cache_head->prev : cache_tail) = entry;
	cache_head = entry;
	cache_entries++;
}

void
cache_move_to_front(CacheEntry *entry)
{
	cache_unlink(entry);
	cache_push_front(entry);
}

CacheEntry *
cache_find_id(MultiXactId multi)
{
	for (CacheEntry *entry = cache_head; entry != nullptr; entry = entry->next)
		if (entry->multi == multi)
			return entry;
	return nullptr;
}

/* members must be sorted. */
CacheEntry *
cache_find_members(int count, const MultiXactMember *members)
{
	for (CacheEntry *entry = cache_head; entry != nullptr; entry = entry->next)
	{
		if (entry->count != count)
			continue;

		bool		same = true;

		for (int i = 0; i < count && same; i++)
			same = entry->members[i].xid == members[i].xid && entry->members[i].mode == members[i].mode;
		if (same)
			return entry;
	}
	return nullptr;
}

void
cache_put(MultiXactId multi, int count, const MultiXactMember *members)
{
	if (cache_context == nullptr)
		cache_context = AllocSetContextCreate(TopTransactionContext != nullptr ? TopTransactionContext
											  : TopMemoryContext,
											  "MultiXact Cache Context", 0, 1024, 8192);

	auto	   *entry = static_cast<CacheEntry *>(
		MemoryContextAlloc(cache_context, sizeof(CacheEntry) + sizeof(MultiXactMember) * count));

	entry->multi = multi;
	entry->count = count;
	entry->members = reinterpret_cast<MultiXactMember *>(entry + 1);
	memcpy(entry->members, members, sizeof(MultiXactMember) * count);
	sort_members(count, entry->members);
	cache_push_front(entry);

	if (cache_entries > kCacheLimit)
	{
		CacheEntry *oldest = cache_tail;

		cache_unlink(oldest);
		pfree(oldest);
	}
}

void
cache_drop(void)
{
	if (cache_context != nullptr)
		MemoryContextDelete(cache_context);
	cache_context = nullptr;
	cache_head = nullptr;
	cache_tail = nullptr;
	cache_entries = 0;
}

MultiXactMember *
copy_members(int count, const MultiXactMember *members)
{
	auto	   *copy = palloc_array<MultiXactMember>(Max(count, 1));

	memcpy(copy, members, sizeof(MultiXactMember) * count);
	return copy;
}

/* ---- Writing and reading the logs ---- */

/* A zero-page record: its body is the page number. */
void
log_zero_page(uint8 info, int pageno)
{
	WalRecordPiece rdata = {reinterpret_cast<char *>(&pageno), sizeof(pageno), InvalidBuffer, false, nullptr};

	(void) XLogInsert(RM_MULTIXACT_ID, info, &rdata);
}

/* Zeroes a page and writes it at once (cluster creation and replay). */
void
zero_and_write_page(SlruCtl ctl, int pageno)
{
	LWLockAcquire(ctl->shared->ControlLock, LW_EXCLUSIVE);

	int			slotno = SimpleLruZeroPage(ctl, pageno);

	SimpleLruWritePage(ctl, slotno);
	Assert(!ctl->shared->page_dirty[slotno]);
	LWLockRelease(ctl->shared->ControlLock);
}

/* Zeroes a page of a log and logs it; the caller holds MultiXactStateLWLock. */
void
zero_and_log_page(SlruCtl ctl, uint8 info, int pageno)
{
	LWLockAcquire(ctl->shared->ControlLock, LW_EXCLUSIVE);
	(void) SimpleLruZeroPage(ctl, pageno);
	log_zero_page(info, pageno);
	LWLockRelease(ctl->shared->ControlLock);
}

/* The offsets page of a new id exists before the id is handed out. */
void
extend_offsets_log(MultiXactId multi)
{
	if (offsets_entry(multi) != 0 && multi != FirstMultiXactId)
		return;
	zero_and_log_page(&offsets_log, MULTIXACT_ZERO_OFFSETS_PAGE, offsets_page(multi));
}

/* Likewise every members page that the range of span offsets from start enters at its first member. */
void
extend_members_log(MultiXactOffset start, uint32 span)
{
	MultiXactOffset offset = start;

	while (span > 0)
	{
		if (offset % kMembersPerPage == 0)
			zero_and_log_page(&members_log, MULTIXACT_ZERO_MEMBERS_PAGE, members_page(offset));

		uint32		to_page_end = offset >= kLastMembersPageStart ? 0u - offset
			: kMembersPerPage - offset % kMembersPerPage;
		uint32		step = Min(to_page_end, span);

		offset += step;
		span -= step;
	}
}

/* Writes a multixact's offsets entry and members (creation and replay alike). */
void
write_multixact_entry(MultiXactId multi, MultiXactOffset start, int count,
					  const MultiXactMember *members)
{
	LWLockAcquire(MultiXactOffsetControlLWLock, LW_EXCLUSIVE);

	int			slotno = SimpleLruReadPage(&offsets_log, offsets_page(multi), true, multi);

	*offsets_entry_in(slotno, multi) = start;
	offsets_log.shared->page_dirty[slotno] = true;
	LWLockRelease(MultiXactOffsetControlLWLock);

	LWLockAcquire(MultiXactMemberControlLWLock, LW_EXCLUSIVE);

	int			prev_page = -1;
	MultiXactOffset offset = start;

	for (int i = 0; i < count; i++, offset++)
	{
		if (members_page(offset) != prev_page)
		{
			prev_page = members_page(offset);
			slotno = SimpleLruReadPage(&members_log, prev_page, true, multi);
		}

		char	   *page = members_log.shared->page_buffer[slotno];
		uint32		flags;

		memcpy(page + member_xid_byte(offset), &members[i].xid, sizeof(TransactionId));
		memcpy(&flags, page + group_byte(offset), sizeof(flags));
		flags &= ~(0xFFu << mode_shift(offset));
		flags |= static_cast<uint32>(members[i].mode) << mode_shift(offset);
		memcpy(page + group_byte(offset), &flags, sizeof(flags));
		members_log.shared->page_dirty[slotno] = true;
	}
	LWLockRelease(MultiXactMemberControlLWLock);
}

/* The start offset of multi; the caller holds MultiXactOffsetControlLWLock exclusively. */
MultiXactOffset
read_start_offset(MultiXactId multi)
{
	int			slotno = SimpleLruReadPage(&offsets_log, offsets_page(multi), true, multi);

	return *offsets_entry_in(slotno, multi);
}

/* The start offset of multi, when its offsets page exists on disk. */
bool
find_start_offset(MultiXactId multi, MultiXactOffset *offset)
{
	if (!SimpleLruDoesPhysicalPageExist(&offsets_log, offsets_page(multi)))
		return false;
	LWLockAcquire(MultiXactOffsetControlLWLock, LW_EXCLUSIVE);
	*offset = read_start_offset(multi);
	LWLockRelease(MultiXactOffsetControlLWLock);
	return true;
}

/*
 * The start offset of the oldest multixact: the next offset when nothing
 * is older than the next id (no page is read then), else its entry when
 * its offsets page exists on disk.
 */
bool
oldest_start_offset(MultiXactId oldest_multi, MultiXactId next_multi, MultiXactOffset next_offset,
					MultiXactOffset *offset)
{
	if (oldest_multi == next_multi)
	{
		*offset = next_offset;
		return true;
	}
	return find_start_offset(oldest_multi, offset);
}

/* ---- Handing out ids and member space ---- */

[[noreturn]] void
refuse_new_multixacts(const char *datname, Oid datoid)
{
	if (datname != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("database is not accepting commands that generate new MultiXactIds to avoid wraparound data loss in database \"%s\"",
						datname),
				 errhint("%s", kVacuumHint)));
	ereport(ERROR,
			(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
			 errmsg("database is not accepting commands that generate new MultiXactIds to avoid wraparound data loss in database with OID %u",
					datoid),
			 errhint("%s", kVacuumHint)));
	__builtin_unreachable();
}

void
warn_multixact_wraparound(const char *datname, Oid datoid, MultiXactId remaining, const char *hint)
{
	if (datname != nullptr)
		ereport(WARNING,
				(errmsg_plural("database \"%s\" must be vacuumed before %u more MultiXactId is used",
							   "database \"%s\" must be vacuumed before %u more MultiXactIds are used",
							   remaining, datname, remaining),
				 errhint("%s", hint)));
	else
		ereport(WARNING,
				(errmsg_plural("database with OID %u must be vacuumed before %u more MultiXactId is used",
							   "database with OID %u must be vacuumed before %u more MultiXactIds are used",
							   remaining, datoid, remaining),
				 errhint("%s", hint)));
}

/*
 * Past the vacuum limit: autovacuum requests, warnings, and the refusal.
 * A session stops at the stop limit; a single-user process (where the
 * vacuum that cures this runs) goes on past it, warned for every id, but
 * stops at the wrap limit itself: an id from there on would compare as
 * newer than ids it is older than.
 */
void
check_id_limits(MultiXactId multi, MultiXactId warn_limit, MultiXactId stop_limit,
				MultiXactId wrap_limit, Oid oldest_db)
{
	bool		refuse = IsUnderVqmaster ? !MultiXactIdPrecedes(multi, stop_limit)
		: !MultiXactIdPrecedes(multi, wrap_limit);

	if (refuse)
	{
		SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
		refuse_new_multixacts(get_database_name(oldest_db), oldest_db);
	}
	if (IsUnderVqmaster && (multi & 0xFFFF) == 0)
		SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
	if (!MultiXactIdPrecedes(multi, warn_limit))
		warn_multixact_wraparound(get_database_name(oldest_db), oldest_db, wrap_limit - multi, kVacuumHint);
}

/*
 * Reserves a new id and room for count members; returns the id and its
 * start offset, inside a critical section that the caller ends once the
 * multixact is logged and written.
 */
MultiXactId
GetNewMultiXactId(int count, MultiXactOffset *offset)
{
	if (RecoveryInProgress())
		elog(ERROR, "cannot assign MultiXactIds during recovery");

	LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);

	MultiXactId result = as_id(MultiXactShared->next_multi);

	if (!MultiXactIdPrecedes(result, MultiXactShared->vacuum_limit))
	{
		/* Signals and the catalog lookup happen without the lock. */
		MultiXactId warn_limit = MultiXactShared->warn_limit;
		MultiXactId stop_limit = MultiXactShared->stop_limit;
		MultiXactId wrap_limit = MultiXactShared->wrap_limit;
		Oid			oldest_db = MultiXactShared->oldest_multi_db;

		LWLockRelease(MultiXactStateLWLock);
		check_id_limits(result, warn_limit, stop_limit, wrap_limit, oldest_db);
		LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
		result = as_id(MultiXactShared->next_multi);
	}

	extend_offsets_log(result);

	/* The range starts at the next free offset, counting the unused slot 0 when it starts there. */
	MultiXactOffset next_offset = MultiXactShared->next_offset;
	MultiXactOffset start = next_offset;
	uint32		span = static_cast<uint32>(count);

	if (start == 0)
	{
		start = 1;
		span++;
	}

	if (MultiXactShared->member_stop_limit_known &&
		offset_wraps_past(MultiXactShared->member_stop_limit, next_offset, span))
	{
		MultiXactOffset room = MultiXactShared->member_stop_limit - next_offset - 1;
		Oid			oldest_db = MultiXactShared->oldest_multi_db;

		LWLockRelease(MultiXactStateLWLock);
		SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("multixact \"members\" limit exceeded"),
				 errdetail_plural("This command would create a multixact with %u members, but the remaining space is only enough for %u member.",
								  "This command would create a multixact with %u members, but the remaining space is only enough for %u members.",
								  room, static_cast<uint32>(count), room),
				 errhint("Execute a database-wide VACUUM in database with OID %u with reduced vacuum_multixact_freeze_min_age and vacuum_multixact_freeze_table_age settings.",
						 oldest_db)));
	}

	if ((!MultiXactShared->oldest_offset_known ||
		 next_offset - MultiXactShared->oldest_offset > kHalfSpace) &&
		members_segment(next_offset) != members_segment(next_offset + span))
		SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);

	if (MultiXactShared->member_stop_limit_known &&
		offset_wraps_past(MultiXactShared->member_stop_limit, next_offset, span + kMemberWarnMargin))
	{
		/* The members that remain after this allocation. */
		int32		left = static_cast<int32>(MultiXactShared->member_stop_limit - next_offset - span - 1);

		ereport(WARNING,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("database with OID %u must be vacuumed before %d more multixact members are used",
						MultiXactShared->oldest_multi_db, left),
				 errhint("Execute a database-wide VACUUM in that database with reduced vacuum_multixact_freeze_min_age and vacuum_multixact_freeze_table_age settings.")));
	}

	extend_members_log(next_offset, span);

	/* From here on a failure would leave an id handed out but never written. */
	START_CRIT_SECTION();

	MultiXactShared->next_multi = result + 1;
	MultiXactShared->next_offset = next_offset + span;
	LWLockRelease(MultiXactStateLWLock);

	*offset = start;
	return result;
}

/* from, lowered to every set slot of an array; the caller holds MultiXactStateLWLock. */
MultiXactId
lowest_of_slots(MultiXactId from, const std::atomic<MultiXactId> *slots)
{
	for (int i = 0; i < slot_count(); i++)
	{
		MultiXactId value = slots[i].load(std::memory_order_relaxed);

		if (value != InvalidMultiXactId && MultiXactIdPrecedes(value, from))
			from = value;
	}
	return from;
}

/*
 * Sets one of this process's slots, once per transaction: to the next id,
 * lowered to every oldest-member slot when asked.  Only this process
 * writes its slots; the shared lock keeps the next id still, the exclusive
 * one also the other slots.
 */
void
set_own_slot(std::atomic<MultiXactId> &slot, bool lower_to_members)
{
	if (slot.load(std::memory_order_relaxed) != InvalidMultiXactId)
		return;

	LWLockAcquire(MultiXactStateLWLock, lower_to_members ? LW_EXCLUSIVE : LW_SHARED);

	MultiXactId value = as_id(MultiXactShared->next_multi);

	if (lower_to_members)
		value = lowest_of_slots(value, MultiXactShared->oldest_member);
	slot.store(value, std::memory_order_relaxed);
	LWLockRelease(MultiXactStateLWLock);
}

void
clear_own_slots(void)
{
	if (MyBackendId == InvalidBackendId || MultiXactShared == nullptr)
		return;
	member_slot(MyBackendId).store(InvalidMultiXactId, std::memory_order_relaxed);
	visible_slot(MyBackendId).store(InvalidMultiXactId, std::memory_order_relaxed);
}

/* ---- Limits ---- */

/*
 * Finds the start offset of the oldest multixact and stores it; says
 * whether the member space needs a vacuum (the offset is unknown, or more
 * than half the space is in use).  Does nothing before start-up has
 * finished unless it is what finishes it.
 */
bool
SetOffsetVacuumLimit(bool completing_startup)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	MultiXactId next_multi = as_id(MultiXactShared->next_multi);
	MultiXactId oldest_multi = MultiXactShared->oldest_multi;
	MultiXactOffset next_offset = MultiXactShared->next_offset;
	bool		startup_finished = MultiXactShared->startup_finished;
	MultiXactOffset prev_offset = MultiXactShared->oldest_offset;
	bool		prev_known = MultiXactShared->oldest_offset_known;

	LWLockRelease(MultiXactStateLWLock);

	if (!startup_finished && !completing_startup)
		return false;

	MultiXactOffset oldest_offset = 0;
	bool		known = oldest_start_offset(oldest_multi, next_multi, next_offset, &oldest_offset);

	if (completing_startup || (known && (!prev_known || prev_offset != oldest_offset)))
	{
		LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
		MultiXactShared->oldest_offset = oldest_offset;
		MultiXactShared->oldest_offset_known = known;
		MultiXactShared->startup_finished = true;
		LWLockRelease(MultiXactStateLWLock);

		if (known)
			ereport(DEBUG1,
					(errmsg("oldest MultiXactId member is at offset %u", oldest_offset)));
		else
			ereport(DEBUG1,
					(errmsg("oldest MultiXactId member offset unknown")));
	}

	if (!known)
	{
		if (!prev_known)
			return true;
		oldest_offset = prev_offset;
	}
	return next_offset - oldest_offset > kHalfSpace;
}

/*
 * The member stop limit: the start of the segment before the oldest
 * multixact's first member.  Member protections come on the first time it
 * is known after start-up.
 */
void
DetermineSafeOldestOffset(MultiXactId oldest_multi)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	bool		startup_finished = MultiXactShared->startup_finished;
	MultiXactId next_multi = as_id(MultiXactShared->next_multi);
	MultiXactOffset next_offset = MultiXactShared->next_offset;

	LWLockRelease(MultiXactStateLWLock);

	if (!startup_finished)
		return;

	MultiXactOffset oldest_offset;

	if (!oldest_start_offset(oldest_multi, next_multi, next_offset, &oldest_offset))
	{
		ereport(LOG,
				(errmsg("MultiXact member wraparound protections are disabled because oldest checkpointed MultiXact %u does not exist on disk",
						oldest_multi)));
		return;
	}

	MultiXactOffset stop_limit = oldest_offset - oldest_offset % kMembersPerSegment - kMembersPerSegment;

	LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);

	bool		was_known = MultiXactShared->member_stop_limit_known;
	bool		unchanged = was_known && MultiXactShared->member_stop_limit == stop_limit;

	if (!unchanged)
	{
		MultiXactShared->member_stop_limit = stop_limit;
		MultiXactShared->member_stop_limit_known = true;
	}
	LWLockRelease(MultiXactStateLWLock);

	if (unchanged)
		return;
	if (!was_known && IsUnderVqmaster)
		ereport(LOG,
				(errmsg("MultiXact member wraparound protections are now enabled")));
	ereport(DEBUG1,
			(errmsg("MultiXact member stop limit is now %u based on MultiXact %u", stop_limit,
					oldest_multi)));
}

/* ---- Truncation ---- */

/* data: the earliest segment's first page found so far, -1 before the first. */
bool
find_earliest_segment(SlruCtl ctl, char *filename, int segpage, void *data)
{
	int		   *earliest = static_cast<int *>(data);

	(void) filename;
	if (*earliest == -1 || ctl->PagePrecedes(segpage, *earliest))
		*earliest = segpage;
	return false;
}

/* The live part of the members log, from the oldest multixact's segment to the next offset's page. */
struct MembersRange
{
	int			start_page;
	int			end_page;
};

bool
segment_outside(int segpage, const MembersRange &range)
{
	if (segpage == range.start_page || segpage == range.end_page)
		return false;
	if (range.start_page > range.end_page)
		return range.end_page < segpage && segpage < range.start_page;
	return range.start_page < range.end_page && (segpage < range.start_page || segpage > range.end_page);
}

/*
 * Deletes a members segment outside the live range.  Multixacts created
 * meanwhile may have moved the end into it: the range is refreshed first.
 */
bool
truncate_members_segment(SlruCtl ctl, char *filename, int segpage, void *data)
{
	auto	   *range = static_cast<MembersRange *>(data);

	if (!segment_outside(segpage, *range))
		return false;

	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);
	range->end_page = members_page(MultiXactShared->next_offset);
	LWLockRelease(MultiXactStateLWLock);

	if (segment_outside(segpage, *range))
		SlruDeleteSegment(ctl, filename);
	return false;
}

}								/* namespace */

/* ---- Order ---- */

bool
MultiXactIdPrecedes(MultiXactId multi1, MultiXactId multi2)
{
	return static_cast<int32>(multi1 - multi2) < 0;
}

bool
MultiXactIdPrecedesOrEquals(MultiXactId multi1, MultiXactId multi2)
{
	return static_cast<int32>(multi1 - multi2) <= 0;
}

/* ---- Creating ---- */

MultiXactId
MultiXactIdCreate(TransactionId xid1, MultiXactMemberMode mode1, TransactionId xid2,
				  MultiXactMemberMode mode2)
{
	MultiXactMember members[2] = {{xid1, mode1}, {xid2, mode2}};

	return MultiXactIdCreateFromMembers(2, members);
}

MultiXactId
MultiXactIdCreateFromMembers(int count, MultiXactMember *members)
{
	sort_members(count, members);

	if (CacheEntry *entry = cache_find_members(count, members))
	{
		cache_move_to_front(entry);
		return entry->multi;
	}

	int			updaters = 0;

	for (int i = 0; i < count; i++)
		if (multixact_mode_is_update(members[i].mode))
			updaters++;
	if (updaters > 1)
		elog(ERROR, "new multixact has more than one updating member");

	MultiXactOffset start;
	MultiXactId multi = GetNewMultiXactId(count, &start);

	/* Inside the critical section GetNewMultiXactId opened. */
	MultiXactCreateRecord record = {multi, start, count};
	WalRecordPiece rdata[2] = {
		{reinterpret_cast<char *>(&record), sizeof(record), InvalidBuffer, false, &rdata[1]},
		{reinterpret_cast<char *>(members), static_cast<uint32>(count * sizeof(MultiXactMember)), InvalidBuffer,
		 false, nullptr},
	};

	(void) XLogInsert(RM_MULTIXACT_ID, MULTIXACT_CREATE, rdata);

	write_multixact_entry(multi, start, count, members);

	END_CRIT_SECTION();

	cache_put(multi, count, members);
	return multi;
}

MultiXactId
MultiXactIdExpand(MultiXactId multi, TransactionId xid, MultiXactMemberMode mode)
{
	MultiXactMember *members;
	int			count = GetMultiXactIdMembers(multi, &members, false);

	if (count < 0)
	{
		MultiXactMember member = {xid, mode};

		return MultiXactIdCreateFromMembers(1, &member);
	}

	for (int i = 0; i < count; i++)
		if (members[i].xid == xid && members[i].mode == mode)
		{
			pfree(members);
			return multi;
		}

	/* Members that ended drop out, except committed updaters: the row version is theirs. */
	MultiXactMember *kept = palloc_array<MultiXactMember>(count + 1);
	int			nkept = 0;

	for (int i = 0; i < count; i++)
		if (TransactionIdIsInProgress(members[i].xid) ||
			(multixact_mode_is_update(members[i].mode) && TransactionIdDidCommit(members[i].xid)))
			kept[nkept++] = members[i];
	kept[nkept++] = {xid, mode};

	MultiXactId result = MultiXactIdCreateFromMembers(nkept, kept);

	pfree(kept);
	pfree(members);
	return result;
}

/* ---- Reading ---- */

int
GetMultiXactIdMembers(MultiXactId multi, MultiXactMember **members, bool tolerate_old)
{
	*members = nullptr;
	if (multi == InvalidMultiXactId)
		return -1;

	if (CacheEntry *entry = cache_find_id(multi))
	{
		cache_move_to_front(entry);
		*members = copy_members(entry->count, entry->members);
		return entry->count;
	}

	/* What this transaction reads must outlive it: it may look at nothing older from now on. */
	set_own_slot(visible_slot(MyBackendId), true);

	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	MultiXactOffset next_offset = MultiXactShared->next_offset;
	MultiXactId oldest_multi = MultiXactShared->oldest_multi;
	MultiXactId next_multi = as_id(MultiXactShared->next_multi);

	LWLockRelease(MultiXactStateLWLock);

	if (MultiXactIdPrecedes(multi, oldest_multi))
	{
		ereport(tolerate_old ? DEBUG1 : ERROR,
				(errcode(ERRCODE_INTERNAL_ERROR),
				 errmsg("MultiXactId %u does no longer exist -- apparent wraparound", multi)));
		return -1;
	}
	if (!MultiXactIdPrecedes(multi, next_multi))
		ereport(ERROR,
				(errcode(ERRCODE_INTERNAL_ERROR),
				 errmsg("MultiXactId %u has not been created yet -- apparent wraparound", multi)));

	/*
	 * The length runs to the next multixact's start, or to the next free
	 * offset for the newest one.  A following multixact whose creator has
	 * not written its entry yet is waited for.
	 */
	MultiXactOffset start;
	uint32		length;

	for (;;)
	{
		LWLockAcquire(MultiXactOffsetControlLWLock, LW_EXCLUSIVE);
		start = read_start_offset(multi);

		MultiXactId following = following_id(multi);

		if (following == next_multi)
		{
			LWLockRelease(MultiXactOffsetControlLWLock);
			length = next_offset - start;
			break;
		}

		MultiXactOffset following_start = read_start_offset(following);

		LWLockRelease(MultiXactOffsetControlLWLock);
		if (following_start != 0)
		{
			length = following_start - start;
			break;
		}
		InterruptCheck();
		vq_usleep(kEntryWaitMicroseconds);
	}

	MultiXactMember *result = palloc_array<MultiXactMember>(Max(length, 1u));
	int			count = 0;
	int			prev_page = -1;
	int			slotno = -1;
	MultiXactOffset offset = start;

	LWLockAcquire(MultiXactMemberControlLWLock, LW_EXCLUSIVE);
	for (uint32 i = 0; i < length; i++, offset++)
	{
		if (members_page(offset) != prev_page)
		{
			prev_page = members_page(offset);
			slotno = SimpleLruReadPage(&members_log, prev_page, true, multi);
		}

		const char *page = members_log.shared->page_buffer[slotno];
		TransactionId xid;
		uint32		flags;

		memcpy(&xid, page + member_xid_byte(offset), sizeof(xid));
		if (xid == InvalidTransactionId)
			continue;
		memcpy(&flags, page + group_byte(offset), sizeof(flags));
		result[count].xid = xid;
		result[count].mode = static_cast<MultiXactMemberMode>((flags >> mode_shift(offset)) & 0xFF);
		count++;
	}
	LWLockRelease(MultiXactMemberControlLWLock);

	cache_put(multi, count, result);
	*members = result;
	return count;
}

bool
MultiXactIdIsRunning(MultiXactId multi)
{
	MultiXactMember *members;
	int			count = GetMultiXactIdMembers(multi, &members, false);
	bool		running = false;

	if (count <= 0)
	{
		if (members != nullptr)
			pfree(members);
		return false;
	}

	/* Our own membership is answered without looking at the process array. */
	for (int i = 0; i < count && !running; i++)
		running = TransactionIdIsCurrentTransactionId(members[i].xid);
	for (int i = 0; i < count && !running; i++)
		running = TransactionIdIsInProgress(members[i].xid);
	pfree(members);
	return running;
}

bool
MultiXactHasRunningRemoteMembers(MultiXactId multi)
{
	MultiXactMember *members;
	int			count = GetMultiXactIdMembers(multi, &members, true);
	bool		running = false;

	for (int i = 0; i < count && !running; i++)
		running = TransactionIdIsInProgress(members[i].xid) &&
			!TransactionIdIsCurrentTransactionId(members[i].xid);
	if (members != nullptr)
		pfree(members);
	return running;
}

/* ---- The oldest multixact in use ---- */

void
MultiXactIdSetOldestMember(void)
{
	set_own_slot(member_slot(MyBackendId), false);
}

MultiXactId
ReadNextMultiXactId(void)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	MultiXactId next = as_id(MultiXactShared->next_multi);

	LWLockRelease(MultiXactStateLWLock);
	return next;
}

MultiXactId
GetOldestMultiXactId(void)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	MultiXactId oldest = lowest_of_slots(as_id(MultiXactShared->next_multi), MultiXactShared->oldest_member);

	oldest = lowest_of_slots(oldest, MultiXactShared->oldest_visible);
	LWLockRelease(MultiXactStateLWLock);
	return oldest;
}

/* ---- End of transaction and prepare ---- */

void
AtEOXact_MultiXact(void)
{
	clear_own_slots();
	cache_drop();
}

void
AtPrepare_MultiXact(void)
{
	MultiXactId oldest = member_slot(MyBackendId).load(std::memory_order_relaxed);

	if (oldest != InvalidMultiXactId)
		RegisterTwoPhaseRecord(TWOPHASE_RM_MULTIXACT_ID, 0, &oldest, sizeof(oldest));
}

void
PostPrepare_MultiXact(TransactionId xid)
{
	BackendId	dummy = TwoPhaseGetDummyBackendId(xid);

	/* The prepared transaction keeps our membership; readers see either holder. */
	LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
	member_slot(dummy).store(member_slot(MyBackendId).load(std::memory_order_relaxed),
							 std::memory_order_relaxed);
	visible_slot(dummy).store(InvalidMultiXactId, std::memory_order_relaxed);
	LWLockRelease(MultiXactStateLWLock);

	clear_own_slots();
	cache_drop();
}

void
multixact_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	MultiXactId oldest;

	(void) info;
	Assert(len == sizeof(MultiXactId));
	memcpy(&oldest, recdata, sizeof(oldest));
	member_slot(TwoPhaseGetDummyBackendId(xid)).store(oldest, std::memory_order_relaxed);
}

void
multixact_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	(void) info;
	(void) recdata;
	(void) len;
	member_slot(TwoPhaseGetDummyBackendId(xid)).store(InvalidMultiXactId, std::memory_order_relaxed);
}

void
multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	multixact_twophase_postcommit(xid, info, recdata, len);
}

/* ---- Shared memory ---- */

Size
MultiXactShmemSize(void)
{
	Size		size = shared_state_size();

	size = add_size(size, SimpleLruShmemSize(kOffsetsBuffers, 0));
	size = add_size(size, SimpleLruShmemSize(kMembersBuffers, 0));
	return size;
}

void
MultiXactShmemInit(void)
{
	offsets_log.PagePrecedes = offsets_page_precedes;
	members_log.PagePrecedes = members_page_precedes;
	SimpleLruInit(&offsets_log, "MultiXactOffset Ctl", kOffsetsBuffers, 0, MultiXactOffsetControlLWLock,
				  "vq_multixact/offsets");
	SimpleLruInit(&members_log, "MultiXactMember Ctl", kMembersBuffers, 0, MultiXactMemberControlLWLock,
				  "vq_multixact/members");

	bool		found;
	char	   *base = static_cast<char *>(ShmemInitStruct("Shared MultiXact State", shared_state_size(), &found));

	MultiXactShared = reinterpret_cast<MultiXactSharedState *>(base);
	if (!IsUnderVqmaster && !found)
	{
		memset(static_cast<void *>(MultiXactShared), 0, sizeof(MultiXactSharedState));

		auto	   *slots = reinterpret_cast<std::atomic<MultiXactId> *>(base + MAXALIGN(sizeof(MultiXactSharedState)));

		for (int i = 0; i < 2 * slot_count(); i++)
			new (&slots[i]) std::atomic<MultiXactId>(InvalidMultiXactId);
		MultiXactShared->oldest_member = slots;
		MultiXactShared->oldest_visible = slots + slot_count();
	}
}

/* ---- Limits ---- */

void
SetMultiXactIdLimit(MultiXactId oldest_datminmxid, Oid oldest_datoid)
{
	MultiXactId wrap_limit = oldest_datminmxid + kHalfSpace;

	if (wrap_limit == InvalidMultiXactId)
		wrap_limit = FirstMultiXactId;

	MultiXactId stop_limit = wrap_limit - kStopMargin;

	if (stop_limit == InvalidMultiXactId)
		stop_limit = MaxMultiXactId;

	MultiXactId warn_limit = stop_limit - kWarnMargin;

	if (warn_limit == InvalidMultiXactId)
		warn_limit = MaxMultiXactId;

	MultiXactId vacuum_limit = oldest_datminmxid + static_cast<uint32>(autovacuum_multixact_freeze_max_age);

	if (vacuum_limit == InvalidMultiXactId)
		vacuum_limit = FirstMultiXactId;

	LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
	MultiXactShared->oldest_multi = oldest_datminmxid;
	MultiXactShared->oldest_multi_db = oldest_datoid;
	MultiXactShared->vacuum_limit = vacuum_limit;
	MultiXactShared->warn_limit = warn_limit;
	MultiXactShared->stop_limit = stop_limit;
	MultiXactShared->wrap_limit = wrap_limit;

	MultiXactId next_multi = as_id(MultiXactShared->next_multi);

	LWLockRelease(MultiXactStateLWLock);

	ereport(DEBUG1,
			(errmsg("MultiXactId wrap limit is %u, limited by database with OID %u", wrap_limit,
					oldest_datoid)));

	bool		members_need_vacuum = SetOffsetVacuumLimit(false);

	if ((MultiXactIdPrecedes(vacuum_limit, next_multi) || members_need_vacuum) && IsUnderVqmaster &&
		!InRecovery)
		SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);

	if (MultiXactIdPrecedes(warn_limit, next_multi) && !InRecovery)
	{
		/* The catalog can be read only inside a transaction. */
		char	   *datname = IsTransactionState() ? get_database_name(oldest_datoid) : nullptr;

		warn_multixact_wraparound(datname, oldest_datoid, wrap_limit - next_multi, kLimitHint);
	}
}

void
MultiXactAdvanceOldest(MultiXactId oldestMulti, Oid oldestMultiDB)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	bool		advance = MultiXactIdPrecedes(MultiXactShared->oldest_multi, oldestMulti);

	LWLockRelease(MultiXactStateLWLock);
	if (advance)
		SetMultiXactIdLimit(oldestMulti, oldestMultiDB);
}

int
MultiXactMemberFreezeThreshold(void)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	MultiXactOffset next_offset = MultiXactShared->next_offset;
	MultiXactId oldest_multi = MultiXactShared->oldest_multi;
	MultiXactId next_multi = as_id(MultiXactShared->next_multi);
	MultiXactOffset oldest_offset = MultiXactShared->oldest_offset;
	bool		known = MultiXactShared->oldest_offset_known;

	LWLockRelease(MultiXactStateLWLock);

	if (!known)
		return 0;

	uint32		members = next_offset - oldest_offset;

	if (members <= kHalfSpace)
		return autovacuum_multixact_freeze_max_age;

	/* Past half the member space, freeze more the closer it gets to three quarters. */
	double		fraction = (members - kHalfSpace) / kMemberFreezeSpan;
	uint32		multixacts = next_multi - oldest_multi;
	double		victims = fraction * multixacts;

	if (victims > multixacts)
		return 0;
	return static_cast<int>(multixacts - static_cast<uint32>(victims));
}

void
TruncateMultiXact(void)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	MultiXactId oldest_multi = MultiXactShared->last_checkpointed_oldest;
	MultiXactId next_multi = as_id(MultiXactShared->next_multi);
	MultiXactOffset next_offset = MultiXactShared->next_offset;

	LWLockRelease(MultiXactStateLWLock);

	/* Nothing is known to be old before a checkpoint has named the oldest. */
	if (oldest_multi == InvalidMultiXactId)
		return;

	int			earliest_page = -1;

	(void) SlruScanDirectory(&offsets_log, find_earliest_segment, &earliest_page);

	MultiXactId earliest = static_cast<MultiXactId>(earliest_page) * kOffsetsPerPage;

	if (earliest == InvalidMultiXactId)
		earliest = FirstMultiXactId;

	/* Without offsets segments, or with the oldest before the earliest, there is nothing to remove. */
	if (earliest_page == -1 || MultiXactIdPrecedes(oldest_multi, earliest))
	{
		DetermineSafeOldestOffset(oldest_multi);
		return;
	}

	MultiXactOffset oldest_offset;

	if (!oldest_start_offset(oldest_multi, next_multi, next_offset, &oldest_offset))
	{
		ereport(LOG,
				(errmsg("oldest MultiXact %u not found, earliest MultiXact %u, skipping truncation",
						oldest_multi, earliest)));
		return;
	}

	MembersRange range;

	range.start_page = members_page(oldest_offset);
	range.start_page -= range.start_page % SLRU_PAGES_PER_SEGMENT;
	range.end_page = members_page(next_offset);
	(void) SlruScanDirectory(&members_log, truncate_members_segment, &range);

	MultiXactId before_oldest = oldest_multi == FirstMultiXactId ? MaxMultiXactId : oldest_multi - 1;

	SimpleLruTruncate(&offsets_log, offsets_page(before_oldest));

	DetermineSafeOldestOffset(oldest_multi);
}

void
MultiXactSetSafeTruncate(MultiXactId safeTruncateMulti)
{
	LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
	MultiXactShared->last_checkpointed_oldest = safeTruncateMulti;
	LWLockRelease(MultiXactStateLWLock);
}

/* ---- Cluster creation, start-up, shutdown and checkpoints ---- */

void
BootStrapMultiXact(void)
{
	zero_and_write_page(&offsets_log, 0);
	zero_and_write_page(&members_log, 0);
}

void
StartupMultiXact(void)
{
	offsets_log.shared->latest_page_number = offsets_page(MultiXactShared->next_multi);
	members_log.shared->latest_page_number = members_page(MultiXactShared->next_offset);
}

void
TrimMultiXact(void)
{
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);

	MultiXactId next_multi = MultiXactShared->next_multi;
	MultiXactOffset next_offset = MultiXactShared->next_offset;
	MultiXactId last_checkpointed = MultiXactShared->last_checkpointed_oldest;

	LWLockRelease(MultiXactStateLWLock);

	/*
	 * Entries written before a crash for ids and offsets that were never
	 * handed out would be read as parts of the multixacts that get them:
	 * clear the current pages from the next id's entry and the next
	 * offset's slot on.  (The next id's own entry must read as unwritten,
	 * or a reader of the id before it could take a stale length.)
	 */
	LWLockAcquire(MultiXactOffsetControlLWLock, LW_EXCLUSIVE);
	offsets_log.shared->latest_page_number = offsets_page(next_multi);
	if (offsets_entry(next_multi) != 0)
	{
		int			slotno = SimpleLruReadPage(&offsets_log, offsets_page(next_multi), true, next_multi);

		memset(offsets_entry_in(slotno, next_multi), 0,
			   SLRU_PAGE_SIZE - offsets_entry(next_multi) * sizeof(MultiXactOffset));
		offsets_log.shared->page_dirty[slotno] = true;
	}
	LWLockRelease(MultiXactOffsetControlLWLock);

	LWLockAcquire(MultiXactMemberControlLWLock, LW_EXCLUSIVE);
	members_log.shared->latest_page_number = members_page(next_offset);
	if (group_byte(next_offset) != 0)
	{
		int			slotno = SimpleLruReadPage(&members_log, members_page(next_offset), true, next_offset);
		uint32		from = member_xid_byte(next_offset);

		memset(members_log.shared->page_buffer[slotno] + from, 0, SLRU_PAGE_SIZE - from);
		members_log.shared->page_dirty[slotno] = true;
	}
	LWLockRelease(MultiXactMemberControlLWLock);

	if (SetOffsetVacuumLimit(true) && IsUnderVqmaster)
		SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
	DetermineSafeOldestOffset(last_checkpointed);
}

void
ShutdownMultiXact(void)
{
	SimpleLruFlush(&offsets_log, false);
	SimpleLruFlush(&members_log, false);
}

void
CheckPointMultiXact(void)
{
	SimpleLruFlush(&offsets_log, true);
	SimpleLruFlush(&members_log, true);
}

void
MultiXactGetCheckptMulti(bool is_shutdown, MultiXactId *nextMulti, MultiXactOffset *nextMultiOffset,
						 MultiXactId *oldestMulti, Oid *oldestMultiDB)
{
	(void) is_shutdown;
	LWLockAcquire(MultiXactStateLWLock, LW_SHARED);
	*nextMulti = MultiXactShared->next_multi;
	*nextMultiOffset = MultiXactShared->next_offset;
	*oldestMulti = MultiXactShared->oldest_multi;
	*oldestMultiDB = MultiXactShared->oldest_multi_db;
	LWLockRelease(MultiXactStateLWLock);
}

void
MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset)
{
	LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
	MultiXactShared->next_multi = nextMulti;
	MultiXactShared->next_offset = nextMultiOffset;
	LWLockRelease(MultiXactStateLWLock);

	/* An upgraded cluster's logs may lack the page the next id is written on. */
	if (IsBinaryUpgrade && !SimpleLruDoesPhysicalPageExist(&offsets_log, offsets_page(nextMulti)))
		zero_and_write_page(&offsets_log, offsets_page(nextMulti));
}

void
MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset)
{
	LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
	if (MultiXactIdPrecedes(MultiXactShared->next_multi, minMulti))
		MultiXactShared->next_multi = minMulti;
	if (MultiXactIdPrecedes(MultiXactShared->next_offset, minMultiOffset))
		MultiXactShared->next_offset = minMultiOffset;
	LWLockRelease(MultiXactStateLWLock);
}

/* ---- Replay ---- */

void
multixact_redo(WalPosition lsn, WalRecordHeader *record)
{
	uint8		info = record->xl_info & ~XLR_INFO_MASK;
	const char *data = XLogRecGetData(record);

	(void) lsn;
	if (info == MULTIXACT_ZERO_OFFSETS_PAGE || info == MULTIXACT_ZERO_MEMBERS_PAGE)
	{
		int			pageno;

		memcpy(&pageno, data, sizeof(pageno));
		zero_and_write_page(info == MULTIXACT_ZERO_OFFSETS_PAGE ? &offsets_log : &members_log, pageno);
	}
	else if (info == MULTIXACT_CREATE)
	{
		MultiXactCreateRecord body;

		memcpy(&body, data, sizeof(body));

		MultiXactMember *members = palloc_array<MultiXactMember>(Max(body.nmembers, 1));

		memcpy(members, data + sizeof(body), sizeof(MultiXactMember) * body.nmembers);
		write_multixact_entry(body.multi, body.start, body.nmembers, members);
		MultiXactAdvanceNextMXact(following_id(body.multi), body.start + body.nmembers);

		/* The transaction ids the record names were handed out before it. */
		TransactionId latest = record->xl_xid;

		for (int i = 0; i < body.nmembers; i++)
			if (TransactionIdPrecedes(latest, members[i].xid))
				latest = members[i].xid;
		pfree(members);

		LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
		if (TransactionIdFollowsOrEquals(latest, ShmemVariableCache->nextXid))
		{
			ShmemVariableCache->nextXid = latest;
			TransactionIdAdvance(ShmemVariableCache->nextXid);
		}
		LWLockRelease(XidCounterLWLock);
	}
	else
		RedoUnknownOpCode("multixact_redo", info);
}

/* ---- Texts ---- */

const char *
mxstatus_to_string(MultiXactMemberMode mode)
{
	switch (mode)
	{
		case MXMODE_FOR_KEY_SHARE:
			return "keysh";
		case MXMODE_FOR_SHARE:
			return "sh";
		case MXMODE_FOR_NO_KEY_UPDATE:
			return "fornokeyupd";
		case MXMODE_FOR_UPDATE:
			return "forupd";
		case MXMODE_NO_KEY_UPDATE:
			return "nokeyupd";
		case MXMODE_UPDATE:
			return "upd";
	}
	elog(ERROR, "unrecognized multixact status %d", static_cast<int>(mode));
	return "";
}

char *
mxid_to_string(MultiXactId multi, int count, MultiXactMember *members)
{
	static char *text = nullptr;

	if (text != nullptr)
	{
		pfree(text);
		text = nullptr;
	}

	MemoryContext saved = SwitchToMemoryContext(TopMemoryContext);
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "%u %d[", multi, count);
	for (int i = 0; i < count; i++)
		appendStringInfo(&buf, i == 0 ? "%u (%s)" : ", %u (%s)", members[i].xid,
						 mxstatus_to_string(members[i].mode));
	appendStringInfoChar(&buf, ']');
	SwitchToMemoryContext(saved);
	text = buf.data;
	return text;
}

/* ---- SQL ---- */

namespace
{

struct MembersCall
{
	MultiXactMember *members;
	int			count;
};

}								/* namespace */

/* One row (xid, mode) per member of the multixact, in the output columns the function's row declares. */
Datum
vq_get_multixact_members(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		MultiXactId multi = VQ_GETARG_UINT32(0);

		if (multi == InvalidMultiXactId)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("invalid MultiXactId: %u", multi)));

		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		MembersCall *call = palloc_object<MembersCall>();

		call->count = GetMultiXactIdMembers(multi, &call->members, false);

		TupleDesc	desc;

		if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
			elog(ERROR, "result type of vq_get_multixact_members is not a row type");
		funcctx->tuple_desc = BlessTupleDesc(desc);
		funcctx->user_fctx = call;
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	auto	   *call = static_cast<MembersCall *>(funcctx->user_fctx);

	if (static_cast<int>(funcctx->call_cntr) < call->count)
	{
		const MultiXactMember &member = call->members[funcctx->call_cntr];
		Datum		values[2] = {UInt32GetDatum(member.xid),
								 PointerGetDatum(cstring_to_text(mxstatus_to_string(member.mode)))};
		bool		nulls[2] = {false, false};
		HeapTuple	tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);

		SRF_RETURN_NEXT(funcctx, heap_copy_tuple_as_datum(tuple, funcctx->tuple_desc));
	}
	SRF_RETURN_DONE(funcctx);
}
