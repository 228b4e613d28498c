/*
 * autovacuum.cpp
 *	  The autovacuum launcher's side: the identity of autovacuum processes,
 *	  the shared "AutoVacuum Data" area with its worker slots, the schedule
 *	  that spreads the databases over autovacuum_naptime, the launcher's
 *	  nap, the choice of the database that gets the next worker, and the
 *	  balancing of the cost budget among running workers.
 *
 * The slots move between two circular lists in the area (free, running)
 * and one "starting" pointer; every change happens under AutoVacuumLWLock.
 * The schedule is the launcher's own list, kept in its context "AV dblist".
 */
#include "vortaq.h"

#include "vqmaster/autovacuum.h"

#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "storage/proc.h"
#include "access/transam.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_file.h"

bool		am_autovacuum_launcher = false;
bool		am_autovacuum_worker = false;
int			AutovacuumLauncherPid = 0;

AutoVacuumSharedState *AutoVacuumShmem = nullptr;
AutoVacuumWorkerSlot *MyWorkerSlot = nullptr;

bool
IsAutoVacuumLauncherProcess(void)
{
	return am_autovacuum_launcher;
}

bool
IsAutoVacuumWorkerProcess(void)
{
	return am_autovacuum_worker;
}

// Both settings are needed because the choice of a database passes over those without a statistics
// entry, unless wraparound threatens them.
bool
AutoVacuumingActive(void)
{
	return autovacuum_start_daemon && vqstat_track_counts;
}

void
autovac_init(void)
{
	if (autovacuum_start_daemon && !vqstat_track_counts)
		ereport(WARNING,
				(errmsg("autovacuum not started because of misconfiguration"),
				 errhint("Enable the \"track_counts\" option.")));
}

/* ---- circular lists with a head; insertion always at the head ---- */

static void
av_list_init(AvListLink *head)
{
	// An empty list is a head that points at itself, so insertion and removal need no null checks.
	// A zeroed head is not an empty list and must go through here first.
	head->prev = head;
	head->next = head;
}

static bool
av_list_empty(const AvListLink *head)
{
	return head->next == head;
}

static void
av_list_push_head(AvListLink *head, AvListLink *node)
{
	node->next = head->next;
	node->prev = head;
	head->next->prev = node;
	head->next = node;
}

static void
av_list_delete(AvListLink *node)
{
	node->prev->next = node->next;
	node->next->prev = node->prev;
	// Null links mark a node that is in no list. Deleting it a second time would dereference null,
	// so a slot held only by starting_worker must not be passed here.
	node->prev = node->next = nullptr;
}

static AutoVacuumWorkerSlot *
slot_of(AvListLink *link)
{
	// The cast holds only while link is the first member of the slot.
	return reinterpret_cast<AutoVacuumWorkerSlot *>(link);
}

/* ---- shared area ---- */

Size
AutoVacuumShmemSize(void)
{
	return add_size(sizeof(AutoVacuumSharedState),
					mul_size(static_cast<Size>(autovacuum_max_workers), sizeof(AutoVacuumWorkerSlot)));
}

void
vq_autovac_area_reset(void *mem)
{
	// The slots lie directly behind the header in the same block, which is why AutoVacuumShmemSize
	// adds the two sizes. Both functions count the slots by autovacuum_max_workers, so it must
	// have the same value in each.
	auto	   *area = static_cast<AutoVacuumSharedState *>(mem);
	auto	   *slots = reinterpret_cast<AutoVacuumWorkerSlot *>(area + 1);

	memset(mem, 0, AutoVacuumShmemSize());
	av_list_init(&area->free_workers);
	av_list_init(&area->running_workers);
	area->starting_worker = nullptr;
	for (int i = 0; i < autovacuum_max_workers; i++)
		av_list_push_head(&area->free_workers, &slots[i].link);
	AutoVacuumShmem = area;
}

void
AutoVacuumShmemInit(void)
{
	bool		found;
	void	   *mem = ShmemInitStruct("AutoVacuum Data", AutoVacuumShmemSize(), &found);

	// Only the process that creates the area may reset it. One that finds it already there just
	// takes its address, since a reset would wipe slots in use.
	if (!found)
		vq_autovac_area_reset(mem);
	AutoVacuumShmem = static_cast<AutoVacuumSharedState *>(mem);
}

void
AutoVacWorkerFailed(void)
{
	AutoVacuumShmem->signal[AutoVacForkFailed] = 1;
}

bool
vq_autovac_retry_failed_start(void (*pause)(long usecs), void (*ask_start)(void))
{
	if (AutoVacuumShmem->signal[AutoVacForkFailed] == 0)
		return false;
	/* The slot prepared for the worker stays: the same database is asked for again, without limit. */
	AutoVacuumShmem->signal[AutoVacForkFailed] = 0;
	pause(kAutoVacFailedStartPause);
	ask_start();
	return true;
}

bool
vq_autovac_emergency_only(bool shutdown_requested, Oid (*pick)(void))
{
	if (AutoVacuumingActive())
		return false;
	/* Wraparound danger brought the launcher up: one worker for the most endangered database. */
	if (!shutdown_requested)
		(void) pick();
	return true;
}

// Takes the slot at the head of the free list and parks it in starting_worker, where it stays, in
// neither list, until vq_autovac_attach_worker or vq_autovac_cancel_starting_worker moves it on.
// The pointer holds one slot, so no other start may be pending when this is called. Null means
// that all slots are in use.
AutoVacuumWorkerSlot *
vq_autovac_take_free_slot(Oid dbid, TimestampTz now)
{
	AutoVacuumSharedState *area = AutoVacuumShmem;

	if (av_list_empty(&area->free_workers))
		return nullptr;

	AutoVacuumWorkerSlot *slot = slot_of(area->free_workers.next);

	av_list_delete(&slot->link);
	slot->database = dbid;
	slot->table = InvalidOid;
	slot->proc = nullptr;
	slot->launch_time = now;
	area->starting_worker = slot;
	return slot;
}

AutoVacuumWorkerSlot *
vq_autovac_attach_worker(VQPROC *proc)
{
	AutoVacuumSharedState *area = AutoVacuumShmem;
	AutoVacuumWorkerSlot *slot = area->starting_worker;

	// There is nothing to attach to if the launcher has cancelled the start in the meantime.
	if (slot == nullptr)
		return nullptr;
	slot->proc = proc;
	av_list_push_head(&area->running_workers, &slot->link);
	area->starting_worker = nullptr;
	return slot;
}

// Returns a running worker's slot to the free list. The slot must be in the running list, because
// it is unlinked first; a slot that is still starting goes through
// vq_autovac_cancel_starting_worker instead.
void
vq_autovac_release_slot(AutoVacuumWorkerSlot *slot)
{
	AutoVacuumSharedState *area = AutoVacuumShmem;

	AutovacuumLauncherPid = area->launcher_pid;
	av_list_delete(&slot->link);
	slot->database = InvalidOid;
	slot->table = InvalidOid;
	slot->proc = nullptr;
	slot->launch_time = 0;
	slot->balancing = false;
	slot->cost_delay = 0;
	slot->cost_limit = 0;
	slot->cost_limit_base = 0;
	av_list_push_head(&area->free_workers, &slot->link);
	// One worker fewer shares the cost budget, so the shares of the others have to be worked out
	// again.
	area->signal[AutoVacRebalance] = 1;
}

bool
vq_autovac_cancel_starting_worker(void)
{
	AutoVacuumSharedState *area = AutoVacuumShmem;
	AutoVacuumWorkerSlot *slot = area->starting_worker;

	if (slot == nullptr)
		return false;
	slot->database = InvalidOid;
	slot->table = InvalidOid;
	slot->proc = nullptr;
	slot->launch_time = 0;
	// No unlinking here: the slot left the free list when it was taken and has not joined the
	// running list.
	av_list_push_head(&area->free_workers, &slot->link);
	area->starting_worker = nullptr;
	return true;
}

bool
vq_autovac_table_taken(Oid dbid, Oid table, const AutoVacuumWorkerSlot *self)
{
	AvListLink *head = &AutoVacuumShmem->running_workers;

	for (AvListLink *l = head->next; l != head; l = l->next)
	{
		const AutoVacuumWorkerSlot *w = slot_of(l);

		// The caller's own slot is passed over, so a worker that has already entered the table in
		// its slot does not find itself.
		if (w != self && w->database == dbid && w->table == table)
			return true;
	}
	return false;
}

/* ---- cost balancing ---- */

static bool
takes_part_in_balance(const AutoVacuumWorkerSlot *w)
{
	// A positive cost_delay is also what keeps the division in autovac_balance_cost from dividing
	// by zero.
	return w->proc != nullptr && w->balancing && w->cost_limit_base > 0 && w->cost_delay > 0;
}

// Shares one I/O rate among the running workers in proportion to their base rates, limit divided
// by delay. With a limit of 200 and a delay of 20 the available rate is 10; two workers with the
// same base values add up to 20, so each gets 10 * 200 / 20 = 100.
void
autovac_balance_cost(void)
{
	const int	vac_cost_limit = autovacuum_vac_cost_limit > 0 ? autovacuum_vac_cost_limit : VacuumCostLimit;
	// Zero is a setting of its own here and switches the delay off; only a negative value falls
	// back to VacuumCostDelay. For the limit, zero falls back too.
	const int	vac_cost_delay = autovacuum_vac_cost_delay >= 0 ? autovacuum_vac_cost_delay : VacuumCostDelay;

	if (vac_cost_limit <= 0 || vac_cost_delay <= 0)
		return;

	AvListLink *head = &AutoVacuumShmem->running_workers;
	double		total = 0.0;

	for (AvListLink *l = head->next; l != head; l = l->next)
		if (takes_part_in_balance(slot_of(l)))
			total += static_cast<double>(slot_of(l)->cost_limit_base) / slot_of(l)->cost_delay;
	if (total <= 0)
		return;

	const double available = static_cast<double>(vac_cost_limit) / vac_cost_delay;

	for (AvListLink *l = head->next; l != head; l = l->next)
	{
		AutoVacuumWorkerSlot *w = slot_of(l);

		if (w->proc == nullptr)
			continue;
		if (takes_part_in_balance(w))
		{
			const int	limit = static_cast<int>(available * w->cost_limit_base / total);

			// A worker alone never gets more than its base limit, and a share that truncates to 0
			// is raised to 1.
			w->cost_limit = Max(Min(limit, w->cost_limit_base), 1);
		}
		elog(DEBUG2,
			 "autovac_balance_cost(pid=%u db=%u, rel=%u, dobalance=%s cost_limit=%d, cost_limit_base=%d, cost_delay=%d)",
			 static_cast<unsigned>(w->proc->pid.load()), w->database, w->table, w->balancing ? "yes" : "no",
			 w->cost_limit, w->cost_limit_base, w->cost_delay);
	}
}

// Copies the balanced figures from the slot into this process's own cost variables. A worker must
// call it again to notice a later rebalancing; a process without a slot keeps its settings.
void
AutoVacuumUpdateDelay(void)
{
	if (MyWorkerSlot == nullptr)
		return;
	VacuumCostDelay = MyWorkerSlot->cost_delay;
	VacuumCostLimit = MyWorkerSlot->cost_limit;
}

/* ---- the launcher's schedule ---- */

static AvListLink schedule_head = {&schedule_head, &schedule_head};
static MemoryContext DatabaseListCxt = nullptr;

AvListLink *
vq_autovac_schedule(void)
{
	return &schedule_head;
}

void
vq_autovac_forget_schedule(void)
{
	if (DatabaseListCxt != nullptr)
		MemoryContextDelete(DatabaseListCxt);
	DatabaseListCxt = nullptr;
	// The nodes went with the context, so the head must stop pointing at them.
	av_list_init(&schedule_head);
}

// Spreads n databases over one naptime: 60 seconds and 4 databases give 15000 ms. With 1 second
// and 20 databases the result of 50 is raised to 110, just above the shortest nap that
// vq_autovac_clamp_nap allows. n must not be zero.
int
vq_autovac_schedule_increment_ms(int n, int naptime)
{
	const int	millis = static_cast<int>(1000.0 * naptime / n);

	return millis <= 100 ? 110 : millis;
}

static ScheduledDatabase *
sched_of(AvListLink *link)
{
	return reinterpret_cast<ScheduledDatabase *>(link);
}

// Rebuilds the schedule from newdb, the present list and dbs, in that order, dropping duplicates
// and databases without statistics. With A, B and C entered and an increment of 20 seconds, C is
// due after 20, B after 40 and A after 60, so a new database comes last.
void
vq_autovac_build_schedule(Oid newdb, const CatalogDatabaseInfo *dbs, int ndbs, TimestampTz now,
						  VqAvStatLookup lookup)
{
	// The new context becomes a sibling of the old one, not its child, and so survives when the
	// old one is deleted below.
	MemoryContext parent = DatabaseListCxt != nullptr ? DatabaseListCxt->parent : CurrentMemoryContext;
	MemoryContext newcxt = AllocSetContextCreate(parent, "AV dblist", ALLOCSET_DEFAULT_SIZES);
	MemoryContext tmpcxt = AllocSetContextCreate(newcxt, "tmp AV dblist", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(tmpcxt);

	/* The databases in the order entered: the score is the position. */
	int			room = ndbs + 1;
	int			n = 0;

	for (AvListLink *l = schedule_head.next; l != &schedule_head; l = l->next)
		room++;
	Oid		   *entered = static_cast<Oid *>(palloc(sizeof(Oid) * room));
	auto		enter = [&](Oid dbid) {
		for (int i = 0; i < n; i++)
			if (entered[i] == dbid)
				return;
		if (lookup(dbid) != nullptr)
			entered[n++] = dbid;
	};

	if (OidIsValid(newdb))
		enter(newdb);
	for (AvListLink *l = schedule_head.next; l != &schedule_head; l = l->next)
		enter(sched_of(l)->database);
	for (int i = 0; i < ndbs; i++)
		enter(dbs[i].oid);

	/* Highest score first, each pushed at the head: the last entered is due first, at the tail. */
	SwitchToMemoryContext(newcxt);
	AvListLink	fresh;

	av_list_init(&fresh);
	if (n > 0)
	{
		const int	increment = vq_autovac_schedule_increment_ms(n, autovacuum_naptime);
		TimestampTz current = now;

		for (int score = n - 1; score >= 0; score--)
		{
			auto	   *db = static_cast<ScheduledDatabase *>(palloc0(sizeof(ScheduledDatabase)));

			// The increment is in milliseconds, timestamps are in microseconds.
			current += static_cast<TimestampTz>(increment) * 1000;
			db->database = entered[score];
			db->score = score;
			db->next_worker = current;
			av_list_push_head(&fresh, &db->link);
		}
	}
	SwitchToMemoryContext(old);

	if (DatabaseListCxt != nullptr)
		MemoryContextDelete(DatabaseListCxt);
	MemoryContextDelete(tmpcxt);
	DatabaseListCxt = newcxt;
	if (av_list_empty(&fresh))
		av_list_init(&schedule_head);
	else
	{
		// The end nodes still point at the local head fresh, which is gone after return, so both
		// are turned to the static head.
		schedule_head.next = fresh.next;
		schedule_head.prev = fresh.prev;
		fresh.next->prev = &schedule_head;
		fresh.prev->next = &schedule_head;
	}
}

bool
vq_autovac_reschedule(Oid dbid, TimestampTz next_worker)
{
	for (AvListLink *l = schedule_head.next; l != &schedule_head; l = l->next)
	{
		ScheduledDatabase *db = sched_of(l);

		if (db->database != dbid)
			continue;
		db->next_worker = next_worker;
		// The database goes to the head, the end that is due last, so next_worker should not lie
		// before the times already listed. The loop cannot go on from here, as the node's links
		// have changed.
		av_list_delete(l);
		av_list_push_head(&schedule_head, l);
		return true;
	}
	return false;
}

/* ---- the nap ---- */

VqAvNap
vq_autovac_raw_nap(TimestampTz now, bool can_launch)
{
	VqAvNap		nap = {autovacuum_naptime, 0};

	if (!can_launch || av_list_empty(&schedule_head))
		return nap;

	// The tail is the database due first, so no other entry needs a look.
	const TimestampTz due = sched_of(schedule_head.prev)->next_worker;

	if (due <= now)
		return {0, 0};

	long		secs;
	int			usecs;

	TimestampDifference(now, due, &secs, &usecs);
	return {secs, usecs};
}

// Keeps the nap between 100 ms and about 300 seconds. The {0, 0} of an overdue database becomes
// 100 ms, so the launcher does not spin.
VqAvNap
vq_autovac_clamp_nap(VqAvNap nap)
{
	if (nap.secs <= 0 && nap.usecs <= 100000)
		return {0, 100000};
	if (nap.secs > 300)
		nap.secs = 300;
	return nap;
}

/* ---- choosing a database ---- */

TransactionId
vq_autovac_xid_limit(TransactionId next_xid, int freeze_max_age)
{
	TransactionId limit = next_xid - static_cast<TransactionId>(freeze_max_age);

	// Ids below FirstNormalTransactionId are reserved, so the limit steps back over them, wrapping
	// around: 202 - 200 = 2 becomes 4294967295.
	if (limit < FirstNormalTransactionId)
		limit -= FirstNormalTransactionId;
	return limit;
}

MultiXactId
vq_autovac_multi_limit(MultiXactId next_multi, int freeze_threshold)
{
	MultiXactId limit = next_multi - static_cast<MultiXactId>(freeze_threshold);

	if (limit == 0)
		limit--;
	return limit;
}

/* The database was handed to a worker less than a naptime ago (its next time lies ahead, within a naptime). */
static bool
just_handed_to_worker(Oid dbid, TimestampTz now)
{
	for (AvListLink *l = schedule_head.prev; l != &schedule_head; l = l->prev)
	{
		const ScheduledDatabase *db = sched_of(l);

		if (db->database != dbid)
			continue;
		// With a naptime of 60 seconds, a next time 30 seconds ahead counts as just handed out;
		// one 90 seconds ahead or already past does not.
		return db->next_worker > now &&
			!TimestampDifferenceExceeds(now, db->next_worker, autovacuum_naptime * 1000);
	}
	return false;
}

// Picks by three ranks: the oldest frozenxid behind xid_limit, else the oldest minmxid behind
// multi_limit, else the database whose last autovacuum started longest ago. An index of -1 means
// that none qualified.
VqAvChoice
vq_autovac_choose_database(const CatalogDatabaseInfo *dbs, int ndbs, TransactionId xid_limit,
						   MultiXactId multi_limit, TimestampTz now)
{
	VqAvChoice	choice = {-1, false};
	bool		for_xid_wrap = false;
	bool		for_multi_wrap = false;

	for (int i = 0; i < ndbs; i++)
	{
		const CatalogDatabaseInfo &db = dbs[i];
		const CatalogDatabaseInfo *best = choice.index >= 0 ? &dbs[choice.index] : nullptr;

		// A pick of lower rank gives way here without a special test: its frozenxid is not behind
		// the limit, while this one is.
		if (TransactionIdPrecedes(db.frozenxid, xid_limit))
		{
			if (best == nullptr || TransactionIdPrecedes(db.frozenxid, best->frozenxid))
				choice.index = i;
			for_xid_wrap = true;
			continue;
		}
		if (for_xid_wrap)
			continue;
		if (MultiXactIdPrecedes(db.minmxid, multi_limit))
		{
			if (best == nullptr || MultiXactIdPrecedes(db.minmxid, best->minmxid))
				choice.index = i;
			for_multi_wrap = true;
			continue;
		}
		if (for_multi_wrap)
			continue;
		if (db.entry == nullptr)
			continue;

		// Asked only in the lowest rank, so databases in wraparound danger are taken even if a
		// worker has just been sent. The field keeps the answer for the last database that got
		// this far, not a summary of all.
		choice.last_skipped = just_handed_to_worker(db.oid, now);
		if (choice.last_skipped)
			continue;
		if (best == nullptr || best->entry == nullptr ||
			db.entry->last_autovacuum_start < best->entry->last_autovacuum_start)
			choice.index = i;
	}
	return choice;
}
