/*
 * Tests of autovacuum's decisions: the launcher's schedule over the
 * databases with statistics, its nap and its clamps, the choice of the
 * database for the next worker (wraparound first, then the one waiting
 * longest), the worker slots' cycle, the retry of a worker whose start
 * failed, the launcher of a wraparound emergency, the table claim between
 * workers, the cost balancing among workers, and a table's vacuum and
 * analyze test.
 */
#include "vq_test.h"
#include "guc_test_support.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "access/reloptions.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "storage/proc.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqstat_file.h"

namespace
{

/* The statistics entries a test's databases have. */
std::map<Oid, StatDbEntry> stat_dbs;

StatDbEntry *
fake_lookup(Oid dbid)
{
	auto		it = stat_dbs.find(dbid);

	return it == stat_dbs.end() ? nullptr : &it->second;
}

constexpr TimestampTz kNow = INT64_C(800000000000000);
constexpr TimestampTz kSec = INT64_C(1000000);

class AutovacuumTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_naptime_ = autovacuum_naptime;
		saved_workers_ = autovacuum_max_workers;
		saved_track_ = vqstat_track_counts;
		saved_daemon_ = autovacuum_start_daemon;
		saved_limit_ = autovacuum_vac_cost_limit;
		saved_delay_ = autovacuum_vac_cost_delay;
		saved_freeze_ = autovacuum_freeze_max_age;
		autovacuum_naptime = 60;
		autovacuum_max_workers = 3;
		autovacuum_freeze_max_age = 200000000;
		autovacuum_vac_thresh = autovacuum_anl_thresh = 50;
		autovacuum_vac_scale = 0.2;
		autovacuum_anl_scale = 0.1;
		vqstat_track_counts = true;
		autovacuum_start_daemon = true;
		stat_dbs.clear();
		area_.assign(AutoVacuumShmemSize(), 0);
		vq_autovac_area_reset(area_.data());
	}
	void TearDown() override
	{
		vq_autovac_forget_schedule();
		AutoVacuumShmem = nullptr;
		MyWorkerSlot = nullptr;
		autovacuum_naptime = saved_naptime_;
		autovacuum_freeze_max_age = saved_freeze_;
		autovacuum_max_workers = saved_workers_;
		vqstat_track_counts = saved_track_;
		autovacuum_start_daemon = saved_daemon_;
		autovacuum_vac_cost_limit = saved_limit_;
		autovacuum_vac_cost_delay = saved_delay_;
		ContextTest::TearDown();
	}

	static std::vector<std::pair<Oid, TimestampTz>> schedule()
	{
		std::vector<std::pair<Oid, TimestampTz>> out;
		AvListLink *head = vq_autovac_schedule();

		for (AvListLink *l = head->next; l != head; l = l->next)
		{
			const auto *db = reinterpret_cast<ScheduledDatabase *>(l);

			out.emplace_back(db->database, db->next_worker);
		}
		return out;
	}

	/* A running worker in db with the given cost settings. */
	AutoVacuumWorkerSlot *running_worker(Oid db, VQPROC *proc, bool balancing, int delay, int base)
	{
		EXPECT_NE(vq_autovac_take_free_slot(db, kNow), nullptr);
		AutoVacuumWorkerSlot *slot = vq_autovac_attach_worker(proc);

		slot->balancing = balancing;
		slot->cost_delay = delay;
		slot->cost_limit = base;
		slot->cost_limit_base = base;
		return slot;
	}

	std::vector<char> area_;
	int			saved_naptime_, saved_workers_, saved_limit_, saved_delay_, saved_freeze_;
	bool		saved_track_, saved_daemon_;
};

CatalogDatabaseInfo
db_info(Oid oid, TransactionId frozenxid = 200000000, MultiXactId minmxid = 200000000)
{
	return {oid, "db", frozenxid, minmxid, fake_lookup(oid)};
}

TEST_F(AutovacuumTest, ScheduleSpreadsDatabasesWithStatisticsOverTheNaptime)
{
	stat_dbs[1];
	stat_dbs[2];
	stat_dbs[3];
	const CatalogDatabaseInfo dbs[] = {db_info(1), db_info(2), db_info(3), db_info(4)};

	/* Database 4 has never been connected to: it is not scheduled. */
	vq_autovac_build_schedule(InvalidOid, dbs, 4, kNow, fake_lookup);
	EXPECT_EQ(schedule(), (std::vector<std::pair<Oid, TimestampTz>>{
							  {1, kNow + 60 * kSec}, {2, kNow + 40 * kSec}, {3, kNow + 20 * kSec}}));

	/* A new database goes last; those scheduled keep their relative order. */
	stat_dbs[4];
	const CatalogDatabaseInfo dbs2[] = {db_info(4), db_info(3), db_info(2), db_info(1)};

	vq_autovac_build_schedule(4, dbs2, 4, kNow, fake_lookup);
	EXPECT_EQ(schedule(), (std::vector<std::pair<Oid, TimestampTz>>{{4, kNow + 60 * kSec},
																	{1, kNow + 45 * kSec},
																	{2, kNow + 30 * kSec},
																	{3, kNow + 15 * kSec}}));

	/* The database handed to a worker goes to the head, due a naptime later. */
	EXPECT_TRUE(vq_autovac_reschedule(3, kNow + 75 * kSec));
	EXPECT_EQ(schedule(), (std::vector<std::pair<Oid, TimestampTz>>{{3, kNow + 75 * kSec},
																	{4, kNow + 60 * kSec},
																	{1, kNow + 45 * kSec},
																	{2, kNow + 30 * kSec}}));
	EXPECT_FALSE(vq_autovac_reschedule(9, kNow));
}

TEST_F(AutovacuumTest, ScheduleIncrementNeverFallsToOneHundredMilliseconds)
{
	struct
	{
		int			n, naptime, ms;
	} const		cases[] = {{3, 60, 20000}, {1, 60, 60000}, {1000, 60, 110}, {600, 60, 110}, {599, 60, 100 + 10}, {500, 60, 120}};

	for (const auto &c : cases)
		EXPECT_EQ(vq_autovac_schedule_increment_ms(c.n, c.naptime), c.ms) << c.n << " databases";
}

TEST_F(AutovacuumTest, NapFollowsTheTailAndIsClamped)
{
	/* Nothing scheduled, or no free slot: a whole naptime. */
	VqAvNap		nap = vq_autovac_raw_nap(kNow, true);

	EXPECT_EQ(nap.secs, 60);
	EXPECT_EQ(nap.usecs, 0);

	stat_dbs[1];
	const CatalogDatabaseInfo dbs[] = {db_info(1)};

	autovacuum_naptime = 400;
	vq_autovac_build_schedule(InvalidOid, dbs, 1, kNow, fake_lookup);
	nap = vq_autovac_raw_nap(kNow + 30, true);
	EXPECT_EQ(nap.secs, 399);
	nap = vq_autovac_clamp_nap(nap);
	EXPECT_EQ(nap.secs, 300);
	EXPECT_EQ(nap.usecs, 999970);

	nap = vq_autovac_raw_nap(kNow, false);
	EXPECT_EQ(nap.secs, 400);

	/* 30 microseconds before the due time: 100 ms. */
	nap = vq_autovac_clamp_nap(vq_autovac_raw_nap(kNow + 400 * kSec - 30, true));
	EXPECT_EQ(nap.secs, 0);
	EXPECT_EQ(nap.usecs, 100000);

	/* A due time in the past is exactly 0, which the caller answers by rebuilding. */
	nap = vq_autovac_raw_nap(kNow + 401 * kSec, true);
	EXPECT_EQ(nap.secs, 0);
	EXPECT_EQ(nap.usecs, 0);
}

TEST_F(AutovacuumTest, ChoiceTakesWraparoundFirstThenTheLongestWaiting)
{
	const TransactionId xid_limit = vq_autovac_xid_limit(300000000, autovacuum_freeze_max_age);
	const MultiXactId multi_limit = vq_autovac_multi_limit(500000000, 400000000);

	ASSERT_EQ(xid_limit, 100000000u);
	stat_dbs[1].last_autovacuum_start = 50;
	stat_dbs[2].last_autovacuum_start = 10;
	stat_dbs[3].last_autovacuum_start = 30;

	struct
	{
		const char *what;
		std::vector<CatalogDatabaseInfo> dbs;
		int			chosen;
	} const		cases[] = {
		{"oldest autovacuum start", {db_info(1), db_info(2), db_info(3)}, 1},
		{"no statistics, no danger", {db_info(7), db_info(8)}, -1},
		{"no statistics but in xid danger", {db_info(1), db_info(7, 5000), db_info(2)}, 1},
		{"most endangered of two", {db_info(7, 9000), db_info(8, 5000), db_info(2)}, 1},
		{"multixact danger", {db_info(1), db_info(8, 1000000000, 1000), db_info(2)}, 1},
		{"xid danger beats multixact danger", {db_info(8, 1000000000, 1000), db_info(9, 5000)}, 1},
	};

	for (const auto &c : cases)
	{
		const VqAvChoice choice =
			vq_autovac_choose_database(c.dbs.data(), static_cast<int>(c.dbs.size()), xid_limit, multi_limit, kNow);

		EXPECT_EQ(choice.index, c.chosen) << c.what;
	}
}

TEST_F(AutovacuumTest, ChoicePassesOverADatabaseJustHandedToAWorker)
{
	stat_dbs[1].last_autovacuum_start = 50;
	stat_dbs[2].last_autovacuum_start = 10;
	const CatalogDatabaseInfo scheduled[] = {db_info(2)};

	vq_autovac_build_schedule(InvalidOid, scheduled, 1, kNow, fake_lookup);
	/* Database 2 is due within a naptime: it was handed to a worker a moment ago. */
	const CatalogDatabaseInfo dbs[] = {db_info(1), db_info(2)};
	VqAvChoice	choice = vq_autovac_choose_database(dbs, 2, 100000000, 1, kNow + kSec);

	EXPECT_EQ(choice.index, 0);
	EXPECT_TRUE(choice.last_skipped);

	/* In wraparound danger it is chosen all the same. */
	const CatalogDatabaseInfo endangered[] = {db_info(1), db_info(2, 5000)};

	choice = vq_autovac_choose_database(endangered, 2, 100000000, 1, kNow + kSec);
	EXPECT_EQ(choice.index, 1);

	/* Past its time it is no longer passed over. */
	choice = vq_autovac_choose_database(dbs, 2, 100000000, 1, kNow + 61 * kSec);
	EXPECT_EQ(choice.index, 1);
	EXPECT_FALSE(choice.last_skipped);
}

TEST_F(AutovacuumTest, SlotsCycleFromFreeThroughStartingAndRunning)
{
	VQPROC		procs[3];
	AutoVacuumWorkerSlot *slots[3];

	AutoVacuumShmem->launcher_pid = 4242;
	for (int i = 0; i < 3; i++)
	{
		slots[i] = vq_autovac_take_free_slot(100 + i, kNow);
		ASSERT_NE(slots[i], nullptr);
		EXPECT_EQ(AutoVacuumShmem->starting_worker, slots[i]);
		EXPECT_EQ(vq_autovac_attach_worker(&procs[i]), slots[i]);
		EXPECT_EQ(AutoVacuumShmem->starting_worker, nullptr);
	}
	EXPECT_EQ(vq_autovac_take_free_slot(200, kNow), nullptr) << "three workers fill the slots";
	EXPECT_EQ(vq_autovac_attach_worker(&procs[0]), nullptr) << "no worker was starting";

	AutovacuumLauncherPid = 0;
	vq_autovac_release_slot(slots[1]);
	EXPECT_EQ(AutovacuumLauncherPid, 4242);
	EXPECT_EQ(AutoVacuumShmem->signal[AutoVacRebalance], 1);
	EXPECT_EQ(slots[1]->database, InvalidOid);
	EXPECT_EQ(vq_autovac_take_free_slot(300, kNow), slots[1]);
	AutovacuumLauncherPid = 0;

	/* A start that never attached gives the slot back. */
	EXPECT_TRUE(vq_autovac_cancel_starting_worker());
	EXPECT_EQ(AutoVacuumShmem->starting_worker, nullptr);
	EXPECT_EQ(slots[1]->database, InvalidOid);
	EXPECT_FALSE(vq_autovac_cancel_starting_worker());
	EXPECT_EQ(vq_autovac_take_free_slot(301, kNow), slots[1]);
}

/* What the launcher did in a test: its pauses and its requests for a worker, in order. */
std::vector<std::string> launcher_actions;

void
record_pause(long usecs)
{
	launcher_actions.push_back("pause " + std::to_string(usecs));
}

void
record_ask_start(void)
{
	launcher_actions.push_back("ask");
}

Oid
record_pick(void)
{
	launcher_actions.push_back("pick");
	return 7;
}

/*
 * The supervisor could not start the worker prepared for database 5: the
 * launcher waits 1 s and asks again, the slot still naming database 5; a
 * second failure is retried the same way, and with no failure nothing is
 * done.
 */
TEST_F(AutovacuumTest, AFailedStartIsRetriedForTheSameDatabase)
{
	launcher_actions.clear();
	AutoVacuumWorkerSlot *slot = vq_autovac_take_free_slot(5, kNow);

	ASSERT_NE(slot, nullptr);
	EXPECT_FALSE(vq_autovac_retry_failed_start(record_pause, record_ask_start));
	EXPECT_TRUE(launcher_actions.empty());

	for (int attempt = 1; attempt <= 2; attempt++)
	{
		AutoVacWorkerFailed();
		EXPECT_EQ(AutoVacuumShmem->signal[AutoVacForkFailed], 1);
		EXPECT_TRUE(vq_autovac_retry_failed_start(record_pause, record_ask_start)) << attempt;
		EXPECT_EQ(AutoVacuumShmem->signal[AutoVacForkFailed], 0);
		EXPECT_EQ(AutoVacuumShmem->starting_worker, slot) << attempt;
		EXPECT_EQ(slot->database, 5u) << attempt;
	}
	EXPECT_EQ(launcher_actions, (std::vector<std::string>{"pause 1000000", "ask", "pause 1000000", "ask"}));
	EXPECT_FALSE(vq_autovac_retry_failed_start(record_pause, record_ask_start));
	EXPECT_EQ(launcher_actions.size(), 4u);
}

/*
 * With autovacuum off (or without track_counts) the launcher exists only
 * for a wraparound emergency: it picks one database for one worker and
 * exits, or exits at once when a shutdown is already asked for.  With
 * autovacuum on it goes on to its schedule.
 */
TEST_F(AutovacuumTest, AnEmergencyStartsOneWorkerAndTheLauncherExits)
{
	struct
	{
		bool		daemon, track_counts, shutdown;
		bool		exits;
		std::vector<std::string> actions;
	} const		cases[] = {
		{false, true, false, true, {"pick"}},
		{true, false, false, true, {"pick"}},
		{false, true, true, true, {}},
		{true, true, false, false, {}},
		{true, true, true, false, {}},
	};

	for (const auto &c : cases)
	{
		launcher_actions.clear();
		autovacuum_start_daemon = c.daemon;
		vqstat_track_counts = c.track_counts;
		EXPECT_EQ(vq_autovac_emergency_only(c.shutdown, record_pick), c.exits)
			<< c.daemon << c.track_counts << c.shutdown;
		EXPECT_EQ(launcher_actions, c.actions) << c.daemon << c.track_counts << c.shutdown;
	}
}

TEST_F(AutovacuumTest, TwoWorkersNeverTakeOneTable)
{
	VQPROC		procs[3];
	AutoVacuumWorkerSlot *a = running_worker(5, &procs[0], true, 20, 200);
	AutoVacuumWorkerSlot *b = running_worker(5, &procs[1], true, 20, 200);
	AutoVacuumWorkerSlot *c = running_worker(6, &procs[2], true, 20, 200);

	a->table = 16384;
	EXPECT_TRUE(vq_autovac_table_taken(5, 16384, b));
	EXPECT_FALSE(vq_autovac_table_taken(5, 16384, a)) << "its own claim";
	EXPECT_FALSE(vq_autovac_table_taken(6, 16384, c)) << "another database's table";
	EXPECT_FALSE(vq_autovac_table_taken(5, 16385, b));
}

TEST_F(AutovacuumTest, CostBalanceSharesTheLimitAndKeepsATablesOwn)
{
	VQPROC		procs[3];

	autovacuum_vac_cost_limit = 200;
	autovacuum_vac_cost_delay = 20;
	AutoVacuumWorkerSlot *w[3];

	for (int i = 0; i < 3; i++)
		w[i] = running_worker(5, &procs[i], true, 20, 200);
	autovac_balance_cost();
	for (auto *slot : w)
		EXPECT_EQ(slot->cost_limit, 66);

	/* A table's own cost limit takes it out of the balance. */
	w[2]->balancing = false;
	w[2]->cost_limit = w[2]->cost_limit_base = 500;
	autovac_balance_cost();
	EXPECT_EQ(w[0]->cost_limit, 100);
	EXPECT_EQ(w[1]->cost_limit, 100);
	EXPECT_EQ(w[2]->cost_limit, 500);

	/* A worker copies its share into the vacuum settings. */
	const int	saved_delay = VacuumCostDelay, saved_limit = VacuumCostLimit;

	MyWorkerSlot = w[0];
	AutoVacuumUpdateDelay();
	EXPECT_EQ(VacuumCostLimit, 100);
	EXPECT_EQ(VacuumCostDelay, 20);
	VacuumCostDelay = saved_delay;
	VacuumCostLimit = saved_limit;
}

TEST_F(AutovacuumTest, TableNeedsFollowThresholdsOptionsAndAge)
{
	FormData_vq_class cls;
	StatTabEntry tab;
	StandardRelOptions disabled;

	memset(&cls, 0, sizeof(cls));
	strcpy(NameStr(cls.relname), "t");
	cls.reltuples = 1000;
	memset(&disabled, 0, sizeof(disabled));
	disabled.autovacuum_enabled = false;
	disabled.autovacuum_vacuum_threshold = disabled.autovacuum_analyze_threshold = -1;
	disabled.autovacuum_freeze_max_age = disabled.autovacuum_multixact_freeze_max_age = -1;
	disabled.autovacuum_vacuum_scale_factor = disabled.autovacuum_analyze_scale_factor = -1;
	recentXid = 300000000;
	recentMulti = 100;

	struct
	{
		const char *what;
		int64		dead, changed;
		TransactionId frozenxid;
		const StandardRelOptions *opts;
		bool		stats, track_counts;
		Oid			relid;
		bool		vac, anl, wrap;
	} const		cases[] = {
		{"250 dead, 150 changed", 250, 150, 250000000, nullptr, true, true, 16384, false, false, false},
		{"251 dead", 251, 0, 250000000, nullptr, true, true, 16384, true, false, false},
		{"151 changed", 0, 151, 250000000, nullptr, true, true, 16384, false, true, false},
		{"disabled", 1000, 1000, 250000000, &disabled, true, true, 16384, false, false, false},
		{"disabled but old", 0, 1000, 5000, &disabled, true, true, 16384, true, true, true},
		{"old without statistics", 0, 0, 5000, nullptr, false, true, 16384, true, false, true},
		{"no statistics", 1000, 1000, 250000000, nullptr, false, true, 16384, false, false, false},
		{"counting off", 1000, 1000, 250000000, nullptr, true, false, 16384, false, false, false},
		{"frozen id is not normal", 0, 0, 2, nullptr, true, true, 16384, false, false, false},
		{"the statistics catalog", 0, 1000, 250000000, nullptr, true, true, relation_oid::vq_statistic, false, false,
		 false},
	};

	for (const auto &c : cases)
	{
		memset(&tab, 0, sizeof(tab));
		tab.dead_rows = c.dead;
		tab.changed_since_analyze = c.changed;
		cls.relfrozenxid = c.frozenxid;
		cls.relminmxid = 50;
		vqstat_track_counts = c.track_counts;
		bool		vac = !c.vac, anl = !c.anl, wrap = !c.wrap;

		relation_needs_vacanalyze(c.relid, c.opts, &cls, c.stats ? &tab : nullptr, 400000000, &vac, &anl, &wrap);
		EXPECT_EQ(vac, c.vac) << c.what;
		EXPECT_EQ(anl, c.anl) << c.what;
		EXPECT_EQ(wrap, c.wrap) << c.what;
	}
}

TEST_F(AutovacuumTest, ACaughtTableErrorNamesTheTable)
{
	struct
	{
		bool		dovacuum;
		const char *context;
	} const		cases[] = {{true, "automatic vacuum of table \"db.s.t\""},
						   {false, "automatic analyze of table \"db.s.t\""}};

	for (const auto &c : cases)
	{
		std::string context;
		MemoryContext saved = CurrentMemoryContext;

		VQ_TRY();
		{
			ereport(ERROR, (errmsg("could not read block 0")));
		}
		VQ_CATCH();
		{
			SwitchToMemoryContext(saved);
			vq_autovac_table_error_context(c.dovacuum, "db", "s", "t");
			ErrorData  *edata = CopyErrorData();

			FlushErrorState();
			context = edata->context != nullptr ? edata->context : "";
			FreeErrorData(edata);
		}
		VQ_END_TRY();
		EXPECT_EQ(context, c.context);
	}
}

TEST_F(AutovacuumTest, MisconfigurationIsReportedAtStart)
{
	ReportRecorder rec;

	autovac_init();
	EXPECT_TRUE(rec.reports.empty());
	vqstat_track_counts = false;
	autovac_init();
	ASSERT_EQ(rec.reports.size(), 1u);
	EXPECT_EQ(rec.reports[0].elevel, WARNING);
	EXPECT_EQ(rec.reports[0].message, "autovacuum not started because of misconfiguration");
	EXPECT_EQ(rec.reports[0].hint, "Enable the \"track_counts\" option.");
	EXPECT_FALSE(AutoVacuumingActive());
}

}							/* namespace */
