/*
 * Tests of the statistics collector and of the readers of its files: which
 * datagrams are applied (exact lengths only), what each kind changes, the
 * bytes of the files it writes against golden files, inquiries and the
 * clock rule, the permanent files at shutdown and start, and the wait of a
 * reader for a file fresh enough.
 */
#include "vq_test.h"
#include "guc_test_support.h"
#include "vq_test_dirs.h"
#include "vq_test_storage.h"
#include "vq_test_stat_socket.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "miscadmin.h"
#include "storage/fd_fault.h"
#include "utils/hsearch.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_file.h"

namespace
{

// Times count microseconds, so T1 lies one millisecond after T0. Both are constants because the
// golden files hold time stamps, and a comparison byte by byte needs the same stamps on each run.
constexpr TimestampTz T0 = INT64_C(820000000000000);
constexpr TimestampTz T1 = T0 + 1000;
// The id is also part of the file names: database 5 is written to db_5.stat, and kDb + 1 to
// db_6.stat.
constexpr Oid kDb = 5;

// What test_clock() returns. SetUp puts it back to T0, and a test moves time by assigning to it,
// so time stands still between two assignments.
TimestampTz test_clock_value = T0;

// Installed through the function pointer vqstat_collector_clock, which carries no context of its
// own; that is why the value is a variable of the namespace and not a member of the fixture.
TimestampTz
test_clock()
{
	return test_clock_value;
}

/* A datagram of the given record type, zeroed, kind set, size = its full length. */
template<typename Msg>
Msg
message(StatMessageKind kind)
{
	Msg			m;

	// Clears the record as raw bytes, so a field that a test does not set reaches the collector as
	// 0.
	memset(&m, 0, sizeof(m));
	m.hdr.kind = kind;
	m.hdr.size = sizeof(m);
	return m;
}

/* Sets the size field and hands the first len bytes to the collector. */
template<typename Msg>
bool
dispatch(Msg &m, int len)
{
	// The size field and the received length agree here, so a refusal has to come from another
	// check, such as the entry count against the length. A case that needs the two to differ calls
	// vqstat_collector_dispatch() itself.
	m.hdr.size = len;
	return vqstat_collector_dispatch(&m, len);
}

// Fills all entries of the record whatever n is, so a test can claim a count of -1 or 10 without a
// write outside the array. Table ids run from 20000 upward, one scan each: with n = 2 the
// collector gets tables 20000 and 20001.
StatTableCountsMsg
table_counts(Oid db, int n)
{
	auto		m = message<StatTableCountsMsg>(VQSTAT_MTYPE_TABSTAT);

	m.databaseid = db;
	m.nentries = n;
	for (int i = 0; i < VQSTAT_NUM_TABENTRIES; i++)
	{
		m.entry[i].t_id = 20000 + i;
		m.entry[i].t_counts.t_numscans = 1;
	}
	return m;
}

/* The bytes of a golden file: hex pairs, "#" to the end of a line is a comment. */
std::string
read_golden(const char *name)
{
	// Digits are gathered two at a time and other characters outside a comment are skipped, so "0a
	// ff # end" yields the two bytes 0x0a and 0xff. A pair is not dropped at a line end: its
	// second digit may stand on the next line.
	std::string text = read_whole_file(std::string(VQSTAT_FIXTURE_DIR) + "/" + name);
	std::string out;
	bool		comment = false;
	std::string pair;

	for (char c : text)
	{
		if (c == '\n')
			comment = false;
		else if (c == '#')
			comment = true;
		else if (!comment && isxdigit(static_cast<unsigned char>(c)))
		{
			pair += c;
			if (pair.size() == 2)
			{
				out += static_cast<char>(std::stoi(pair, nullptr, 16));
				pair.clear();
			}
		}
	}
	// A digit left over means an odd number of digits, which would have shifted the pairs after
	// the mistake.
	EXPECT_TRUE(pair.empty());
	EXPECT_FALSE(out.empty()) << name;
	return out;
}

std::string
hex(const std::string &s)
{
	std::string out;
	// Room for two digits, the space and the terminating zero.
	char		buf[4];

	// The loop variable is unsigned so that a byte such as 0xff prints as "ff" and is not
	// sign-extended to a negative int.
	for (unsigned char c : s)
	{
		snprintf(buf, sizeof buf, "%02x ", c);
		out += buf;
	}
	return out;
}

// Looks up without creating, so a check cannot bring an entry into being. Null means that either
// the database or the table is unknown. The result is the collector's own entry, not a copy: a
// test may change the counters through it.
StatTabEntry *
collector_table(Oid db, Oid rel)
{
	StatDbEntry *d = vqstat_lookup_db_entry(db, false);

	if (d == nullptr)
		return nullptr;
	return static_cast<StatTabEntry *>(hash_search(d->tables, &rel, HASH_ACTION_FIND, nullptr));
}

bool
file_exists(const std::string &p)
{
	return access(p.c_str(), F_OK) == 0;
}

/*
 * A process that is the collector for the test: its files in a scratch data
 * directory (the current directory while the test runs), its clock the
 * test's, no counters and no requests.
 */
class VqStatCollectorTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ensure_guc_registry();
		ensure_file_access();
		ASSERT_NE(vqstat_stat_filename, nullptr);
		// Several tests spell out paths such as "vq_stat_tmp/db_5.stat", so they depend on the
		// setting having this value.
		ASSERT_STREQ(vqstat_stat_directory, "vq_stat_tmp");
		dir_ = make_scratch_dir("vqstat_collector");
		ASSERT_FALSE(dir_.empty());
		// Must be read before the chdir below. If SetUp stops earlier the buffer stays empty, and
		// TearDown then knows there is no directory to go back to.
		ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
		ASSERT_EQ(chdir(dir_.c_str()), 0);
		// The directory names are relative, so both are created only after the change into the
		// scratch directory.
		ASSERT_EQ(mkdir(VQSTAT_STAT_PERMANENT_DIRECTORY, 0700), 0);
		ASSERT_EQ(mkdir(vqstat_stat_directory, 0700), 0);
		saved_clock_ = vqstat_collector_clock;
		vqstat_collector_clock = test_clock;
		test_clock_value = T0;
		// Most tests play the collector. Those that also read as a backend clear this flag first.
		vqstat_in_collector = true;
		// Drops what an earlier test in the same process left in the collector's tables.
		vqstat_collector_forget();
	}

	void TearDown() override
	{
		vqstat_collector_forget();
		vqstat_clear_snapshot();
		vqstat_in_collector = false;
		vqstat_collector_clock = saved_clock_;
		// Set by the test of the waiting worker; cleared here so that it does not leak into the
		// next test even when that one stops early.
		am_autovacuum_worker = false;
		if (saved_cwd_[0] != '\0')
		{
			EXPECT_EQ(chdir(saved_cwd_), 0);
		}
		// Comes after the chdir, because until then the scratch directory is the current one.
		remove_scratch_dir(dir_);
	}

	/* Sends the scenario of the golden files to the collector, at T0. */
	static void golden_scenario()
	{
		// The reset goes first: sent after the background writer's counts below, it would clear
		// them again.
		auto		reset = message<StatResetSharedMsg>(VQSTAT_MTYPE_RESETSHAREDCOUNTER);

		reset.target = VQSTAT_RESET_TARGET_BGWRITER;
		ASSERT_TRUE(vqstat_collector_dispatch(&reset, sizeof(reset)));

		auto		tab = message<StatTableCountsMsg>(VQSTAT_MTYPE_TABSTAT);

		tab.databaseid = kDb;
		tab.nentries = 1;
		tab.xact_commit = 3;
		tab.xact_rollback = 1;
		tab.block_read_time = 700;
		tab.block_write_time = 800;
		tab.entry[0].t_id = 1259;

		// The twelve counters get 1 to 12 in the order listed, so two fields swapped in the file
		// would change its bytes. The last one, blocks hit, gets 12, which the test of the
		// permanent files looks for.
		int64		v = 1;

		for (int64 *c : {&tab.entry[0].t_counts.t_numscans, &tab.entry[0].t_counts.t_tuples_returned,
						 &tab.entry[0].t_counts.t_tuples_fetched, &tab.entry[0].t_counts.t_tuples_inserted,
						 &tab.entry[0].t_counts.t_tuples_updated, &tab.entry[0].t_counts.t_tuples_deleted,
						 &tab.entry[0].t_counts.t_tuples_hot_updated, &tab.entry[0].t_counts.t_delta_live_tuples,
						 &tab.entry[0].t_counts.t_delta_dead_tuples, &tab.entry[0].t_counts.t_changed_tuples,
						 &tab.entry[0].t_counts.t_blocks_fetched, &tab.entry[0].t_counts.t_blocks_hit})
			*c = v++;
		// The record has room for more entries, but just the head and one entry are handed over;
		// the full size would not fit a count of 1.
		ASSERT_TRUE(dispatch(tab, vqstat_table_counts_size(1)));

		auto		func = message<StatFunctionCountsMsg>(VQSTAT_MTYPE_FUNCSTAT);

		func.databaseid = kDb;
		func.nentries = 1;
		// The empty braces zero the second member; after it come 2 calls, a total time of 300 and
		// a last value of 200.
		func.entry[0] = {1242, {}, 2, 300, 200};
		ASSERT_TRUE(dispatch(func, vqstat_function_counts_size(1)));

		auto		bgw = message<StatBgWriterMsg>(VQSTAT_MTYPE_BGWRITER);

		// Ten different values again, for the same reason as the table counters. Two are checked
		// by number later: 1 timed checkpoint and 8 allocated buffers.
		bgw.m_timed_checkpoints = 1;
		bgw.m_requested_checkpoints = 2;
		bgw.m_buf_written_checkpoints = 3;
		bgw.m_buf_written_clean = 4;
		bgw.m_maxwritten_clean = 5;
		bgw.m_buf_written_backend = 6;
		bgw.m_buf_fsync_backend = 7;
		bgw.m_buf_alloc = 8;
		bgw.m_checkpoint_write_time = 9;
		bgw.m_checkpoint_sync_time = 10;
		ASSERT_TRUE(vqstat_collector_dispatch(&bgw, sizeof(bgw)));

		auto		dl = message<StatDeadlockMsg>(VQSTAT_MTYPE_DEADLOCK);

		dl.databaseid = kDb;
		ASSERT_TRUE(vqstat_collector_dispatch(&dl, sizeof(dl)));

		auto		tf = message<StatTempFileMsg>(VQSTAT_MTYPE_TEMPFILE);

		tf.databaseid = kDb;
		tf.filesize = 4096;
		ASSERT_TRUE(vqstat_collector_dispatch(&tf, sizeof(tf)));
	}

	// clock_time is the requester's own time, cutoff is the oldest file stamp it would accept.
	// Tests pass 0 for both when they just need a request to be pending, since a write that is not
	// for all databases skips those nobody asked for.
	static void inquire(Oid db, TimestampTz clock_time, TimestampTz cutoff)
	{
		auto		q = message<StatInquiryMsg>(VQSTAT_MTYPE_INQUIRY);

		q.databaseid = db;
		q.clock_time = clock_time;
		q.cutoff_time = cutoff;
		ASSERT_TRUE(vqstat_collector_dispatch(&q, sizeof(q)));
	}

	std::string dir_;
	char		saved_cwd_[MAXVQPATH] = "";
	TimestampTz (*saved_clock_)(void) = nullptr;
};

TEST_F(VqStatCollectorTest, OnlyDatagramsOfExactLengthAreApplied)
{
	struct Case
	{
		const char *what;
		// A function rather than a ready message: the datagram is built and sent inside the loop,
		// after the collector has been emptied for that case.
		std::function<bool()> send;
		bool		applied;
		bool		creates = applied;	/* purges never create the database entry */
	} cases[] = {
		{"table counts, 1 entry", [] { auto m = table_counts(kDb, 1); return dispatch(m, vqstat_table_counts_size(1)); }, true},
		{"table counts, 9 entries", [] { auto m = table_counts(kDb, 9); return dispatch(m, vqstat_table_counts_size(9)); }, true},
		{"table counts, no entry", [] { auto m = table_counts(kDb, 0); return dispatch(m, vqstat_table_counts_size(0)); }, true},
		{"size field one byte more than received", [] {
			auto m = table_counts(kDb, 1);
			// Set by hand and sent directly, because dispatch() would make the size field equal to
			// the received length and so hide the mismatch.
			m.hdr.size = vqstat_table_counts_size(1) + 1;
			return vqstat_collector_dispatch(&m, vqstat_table_counts_size(1));
		}, false},
		{"count of 2 in a datagram of 1 entry", [] { auto m = table_counts(kDb, 2); return dispatch(m, vqstat_table_counts_size(1)); }, false},
		{"count of 1 with trailing bytes", [] { auto m = table_counts(kDb, 1); return dispatch(m, vqstat_table_counts_size(1) + 8); }, false},
		{"count of 10 in the largest datagram", [] {
			// The record is copied into a buffer of the largest datagram length, so size field and
			// received length agree and the count of 10 is what must be refused. The alignment
			// suits the 64-bit counters in the record.
			alignas(8) unsigned char buf[VQSTAT_MAX_MSG_SIZE] = {};
			StatTableCountsMsg head = table_counts(kDb, 10);
			head.hdr.size = VQSTAT_MAX_MSG_SIZE;
			memcpy(buf, &head, sizeof(head));
			return vqstat_collector_dispatch(buf, VQSTAT_MAX_MSG_SIZE);
		}, false},
		{"negative count", [] { auto m = table_counts(kDb, -1); return dispatch(m, vqstat_table_counts_size(0)); }, false},
		{"head cut short", [] { auto m = table_counts(kDb, 0); return dispatch(m, vqstat_table_counts_size(0) - 4); }, false},
		{"function counts, 30 entries", [] {
			auto m = message<StatFunctionCountsMsg>(VQSTAT_MTYPE_FUNCSTAT);
			m.databaseid = kDb;
			m.nentries = VQSTAT_NUM_FUNCENTRIES;
			return dispatch(m, vqstat_function_counts_size(VQSTAT_NUM_FUNCENTRIES));
		}, true},
		{"function counts, count 31", [] {
			auto m = message<StatFunctionCountsMsg>(VQSTAT_MTYPE_FUNCSTAT);
			m.databaseid = kDb;
			// One more than the array holds. The full record is sent, so a collector that trusted
			// the count would read past its end.
			m.nentries = VQSTAT_NUM_FUNCENTRIES + 1;
			return dispatch(m, static_cast<int>(sizeof(m)));
		}, false},
		{"purge of 246", [] {
			auto m = message<StatTablePurgeMsg>(VQSTAT_MTYPE_TABPURGE);
			m.databaseid = kDb;
			m.nentries = VQSTAT_NUM_PURGE_OIDS;
			// The largest purge that fits. It is applied although the database is unknown, and it
			// must not create an entry for it.
			return dispatch(m, vqstat_purge_size(VQSTAT_NUM_PURGE_OIDS));
		}, true, false},
		{"purge counting 247 in 1000 bytes", [] {
			auto m = message<StatFunctionPurgeMsg>(VQSTAT_MTYPE_FUNCPURGE);
			m.databaseid = kDb;
			m.nentries = VQSTAT_NUM_PURGE_OIDS + 1;
			return dispatch(m, VQSTAT_MAX_MSG_SIZE);
		}, false},
		{"fixed record", [] { auto m = message<StatDeadlockMsg>(VQSTAT_MTYPE_DEADLOCK); m.databaseid = kDb; return dispatch(m, 12); }, true},
		{"fixed record, 4 bytes longer", [] {
			// The record is 12 bytes, an 8-byte header and the database id. The buffer adds 4 zero
			// bytes and the size field says 16 to match, so the length for this kind is the one
			// thing wrong.
			alignas(8) unsigned char buf[16] = {};
			auto m = message<StatDeadlockMsg>(VQSTAT_MTYPE_DEADLOCK);
			m.databaseid = kDb;
			m.hdr.size = 16;
			memcpy(buf, &m, sizeof(m));
			return vqstat_collector_dispatch(buf, 16);
		}, false},
		{"fixed record, 1 byte short", [] { auto m = message<StatDeadlockMsg>(VQSTAT_MTYPE_DEADLOCK); m.databaseid = kDb; return dispatch(m, 11); }, false},
		{"shorter than a header", [] { auto m = message<StatPingMsg>(VQSTAT_MTYPE_DEADLOCK); return dispatch(m, 7); }, false},
		{"ping", [] { auto m = message<StatPingMsg>(VQSTAT_MTYPE_PING); return dispatch(m, 8); }, false},
		{"unknown kind", [] { auto m = message<StatDeadlockMsg>(static_cast<StatMessageKind>(VQSTAT_MTYPE_COUNT)); m.databaseid = kDb; return dispatch(m, 12); }, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Without this an entry created by an earlier case would still be there, and the lookup
		// below would say nothing about the current one.
		vqstat_collector_forget();
		EXPECT_EQ(c.send(), c.applied);
		/* A message of the table that is applied creates the database entry (purges aside). */
		EXPECT_EQ(vqstat_lookup_db_entry(kDb, false) != nullptr, c.creates);
	}
}

TEST_F(VqStatCollectorTest, EachKindChangesItsCounters)
{
	/* Table counts: a new entry takes them, an existing one adds, live and dead rows stay >= 0. */
	auto		tab = table_counts(kDb, 1);

	tab.entry[0].t_counts.t_delta_live_tuples = 5;
	tab.entry[0].t_counts.t_delta_dead_tuples = 2;
	tab.entry[0].t_counts.t_tuples_inserted = 5;
	ASSERT_TRUE(dispatch(tab, vqstat_table_counts_size(1)));
	// The other fields keep their first values and are added again. Live rows would be 5 - 9 = -4
	// and are held at 0, dead rows become 2 + 1 = 3, inserted rows 5 + 5 = 10 and scans 1 + 1 = 2.
	tab.entry[0].t_counts.t_delta_live_tuples = -9;
	tab.entry[0].t_counts.t_delta_dead_tuples = 1;
	ASSERT_TRUE(dispatch(tab, vqstat_table_counts_size(1)));

	StatTabEntry *t = collector_table(kDb, 20000);

	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->scans, 2);
	EXPECT_EQ(t->rows_inserted, 10);
	EXPECT_EQ(t->live_rows, 0);
	EXPECT_EQ(t->dead_rows, 3);
	// Table counts are also summed into the database's own totals.
	EXPECT_EQ(vqstat_lookup_db_entry(kDb, false)->rows_inserted, 10);

	/* Vacuum and analyze, by a worker and by hand. */
	struct
	{
		bool		analyze;
		bool		autovacuum;
		// Pointers to members name the counter and the time that a run must change, so one loop
		// body checks the four combinations of command and origin.
		int64 StatTabEntry::*count;
		int64 StatTabEntry::*time;
	} runs[] = {
		{false, true, &StatTabEntry::autovacuum_count, &StatTabEntry::autovacuum_time},
		{false, false, &StatTabEntry::vacuum_count, &StatTabEntry::vacuum_time},
		{true, true, &StatTabEntry::autoanalyze_count, &StatTabEntry::autoanalyze_time},
		{true, false, &StatTabEntry::analyze_count, &StatTabEntry::analyze_time},
	};
	// Raised before each message, giving 1001 to 1004. A time stored in the wrong field would
	// therefore not match.
	int64		when = 1000;

	for (const auto &r : runs)
	{
		SCOPED_TRACE(testing::Message() << "analyze " << r.analyze << " autovacuum " << r.autovacuum);
		t = collector_table(kDb, 20000);
		// Put back before each run so that the result shows this message's effect alone. A vacuum
		// takes dead rows from 7 to 0 and leaves the 4 changed rows; an analyze sets the 3 dead
		// rows it reports and clears the changed ones.
		t->dead_rows = 7;
		t->changed_since_analyze = 4;
		if (r.analyze)
		{
			auto		m = message<StatAnalyzeMsg>(VQSTAT_MTYPE_ANALYZE);

			m.databaseid = kDb;
			m.tableoid = 20000;
			m.autovacuum = r.autovacuum;
			m.analyze_time = ++when;
			m.live_tuples = 40;
			m.dead_tuples = 3;
			ASSERT_TRUE(vqstat_collector_dispatch(&m, sizeof(m)));
		}
		else
		{
			auto		m = message<StatVacuumMsg>(VQSTAT_MTYPE_VACUUM);

			m.databaseid = kDb;
			m.tableoid = 20000;
			m.autovacuum = r.autovacuum;
			m.vacuum_time = ++when;
			m.live_tuples = 30;
			ASSERT_TRUE(vqstat_collector_dispatch(&m, sizeof(m)));
		}
		t = collector_table(kDb, 20000);
		EXPECT_EQ(t->*r.count, 1);
		EXPECT_EQ(t->*r.time, when);
		EXPECT_EQ(t->live_rows, r.analyze ? 40 : 30);
		EXPECT_EQ(t->dead_rows, r.analyze ? 3 : 0);
		EXPECT_EQ(t->changed_since_analyze, r.analyze ? 0 : 4);
	}

	/* Recovery conflicts: reasons 3 to 7 each have a counter, 2 is not counted. */
	for (int reason = 2; reason <= 8; reason++)
	{
		// Reasons 2 and 8 lie just outside the counted range. Their messages still count as
		// applied, and since each of the five counters must end at exactly 1, neither may spill
		// into a neighbour.
		auto		m = message<StatRecoveryConflictMsg>(VQSTAT_MTYPE_RECOVERYCONFLICT);

		m.databaseid = kDb;
		m.reason = reason;
		ASSERT_TRUE(vqstat_collector_dispatch(&m, sizeof(m)));
	}

	StatDbEntry *db = vqstat_lookup_db_entry(kDb, false);

	EXPECT_EQ(db->conflicts_tablespace, 1);
	EXPECT_EQ(db->conflicts_lock, 1);
	EXPECT_EQ(db->conflicts_snapshot, 1);
	EXPECT_EQ(db->conflicts_bufferpin, 1);
	EXPECT_EQ(db->conflicts_startup_deadlock, 1);

	/* Purges and a single reset remove entries; an unknown database is left alone. */
	auto		func = message<StatFunctionCountsMsg>(VQSTAT_MTYPE_FUNCSTAT);

	func.databaseid = kDb;
	func.nentries = 2;
	func.entry[0] = {900, {}, 1, 10, 5};
	func.entry[1] = {901, {}, 1, 10, 5};
	ASSERT_TRUE(dispatch(func, vqstat_function_counts_size(2)));
	// The second copy adds to the entries made by the first: function 900 goes from 1 to 2 calls
	// and from 10 to 20 in total time.
	ASSERT_TRUE(dispatch(func, vqstat_function_counts_size(2)));

	Oid			f900 = 900;
	auto	   *fe = static_cast<StatFuncEntry *>(hash_search(db->functions, &f900, HASH_ACTION_FIND, nullptr));

	ASSERT_NE(fe, nullptr);
	EXPECT_EQ(fe->calls, 2);
	EXPECT_EQ(fe->total_time, 20);

	auto		fpurge = message<StatFunctionPurgeMsg>(VQSTAT_MTYPE_FUNCPURGE);

	fpurge.databaseid = kDb;
	fpurge.nentries = 1;
	fpurge.objectid[0] = 900;
	ASSERT_TRUE(dispatch(fpurge, vqstat_purge_size(1)));
	// Two functions were counted and 900 was purged, so 901 is the one left.
	EXPECT_EQ(hash_get_num_entries(db->functions), 1);

	// Moves the clock away from T0, so that the reset time checked below can only come from the
	// single reset.
	test_clock_value = T0 + 77;
	auto		single = message<StatResetSingleMsg>(VQSTAT_MTYPE_RESETSINGLECOUNTER);

	single.databaseid = kDb;
	single.resettype = VQSTAT_RESET_TABLE;
	single.objectid = 20000;
	ASSERT_TRUE(vqstat_collector_dispatch(&single, sizeof(single)));
	EXPECT_EQ(collector_table(kDb, 20000), nullptr);
	EXPECT_EQ(db->reset_time, T0 + 77);

	auto		drop = message<StatDropDatabaseMsg>(VQSTAT_MTYPE_DROPDB);

	// No message has named this database yet. Dropping it succeeds and must not create an entry on
	// the way.
	drop.databaseid = kDb + 1;
	ASSERT_TRUE(vqstat_collector_dispatch(&drop, sizeof(drop)));
	EXPECT_EQ(vqstat_lookup_db_entry(kDb + 1, false), nullptr);
	EXPECT_NE(vqstat_lookup_db_entry(kDb, false), nullptr);

	/* A counter reset starts the database over; a drop removes it. */
	auto		reset = message<StatResetCountersMsg>(VQSTAT_MTYPE_RESETCOUNTER);

	reset.databaseid = kDb;
	ASSERT_TRUE(vqstat_collector_dispatch(&reset, sizeof(reset)));
	// Fetched again, so the test does not depend on the old entry surviving the reset.
	db = vqstat_lookup_db_entry(kDb, false);
	EXPECT_EQ(db->conflicts_lock, 0);
	EXPECT_EQ(db->rows_inserted, 0);
	EXPECT_EQ(hash_get_num_entries(db->functions), 0);
	drop.databaseid = kDb;
	ASSERT_TRUE(vqstat_collector_dispatch(&drop, sizeof(drop)));
	EXPECT_EQ(vqstat_lookup_db_entry(kDb, false), nullptr);
}

TEST_F(VqStatCollectorTest, RunningFilesMatchTheGoldenFiles)
{
	golden_scenario();
	// The write below covers requested databases only; without this inquiry there would be no
	// db_5.stat to compare.
	inquire(kDb, T0, T0 - 500000);
	// The counts arrived at T0 and the files are written at T1, so the two kinds of stamp can be
	// told apart in the bytes.
	test_clock_value = T1;
	vqstat_write_statsfiles(false, false);

	const std::string global = read_whole_file(vqstat_stat_filename);
	const std::string dbfile = read_whole_file(std::string(vqstat_stat_directory) + "/db_5.stat");
	const std::string want_global = read_golden("vqstat_global.golden");
	const std::string want_db = read_golden("vqstat_db.golden");

	// The contents are binary, so a mismatch also prints both sides as hex pairs that can be
	// compared with the golden file.
	EXPECT_EQ(global, want_global) << hex(global) << "\n" << hex(want_global);
	EXPECT_EQ(dbfile, want_db) << hex(dbfile) << "\n" << hex(want_db);
	// The temporary file is renamed to the final name, so none may remain after a successful
	// write.
	EXPECT_FALSE(file_exists(vqstat_stat_tmpname));
	EXPECT_EQ(vqstat_pending_write_count(nullptr), 0);

	/* The readers of the backends load the same file back. */
	vqstat_in_collector = false;
	DynaHashTable *dbs = vqstat_read_statsfiles(kDb, false, true);
	Oid			db = kDb;
	auto	   *entry = static_cast<StatDbEntry *>(hash_search(dbs, &db, HASH_ACTION_FIND, nullptr));

	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->temp_bytes, 4096);
	ASSERT_NE(entry->tables, nullptr);
	EXPECT_EQ(hash_get_num_entries(entry->tables), 1);
	// The same read also fills the global record; 8 is the number of allocated buffers sent in the
	// scenario.
	EXPECT_EQ(vqstat_global_record()->buffers_allocated, 8);

	TimestampTz ts = 0;

	EXPECT_TRUE(vqstat_read_db_statsfile_timestamp(kDb, false, &ts));
	// The stamp in the file is the time of the write, not the T0 of the counts or of the inquiry.
	EXPECT_EQ(ts, T1);
}

TEST_F(VqStatCollectorTest, InquiriesAreAnsweredByOneWrite)
{
	golden_scenario();
	// A new request carries the requester's clock, here T0. The second inquiry finds it pending
	// and adds none, but its cutoff T0 + 5 is later and raises the request to that time.
	inquire(kDb, T0, T0 - 500);
	inquire(kDb, T0 + 10, T0 + 5);

	TimestampTz first = 0;

	EXPECT_EQ(vqstat_pending_write_count(&first), 1);
	EXPECT_EQ(first, T0 + 5);
	/* An earlier cutoff does not lower the request. */
	inquire(kDb, T0 + 20, T0 - 1000);
	EXPECT_EQ(vqstat_pending_write_count(&first), 1);
	EXPECT_EQ(first, T0 + 5);

	/* Another database's inquiry is a request of its own; only asked-for files are written. */
	auto		tab = table_counts(kDb + 1, 1);

	ASSERT_TRUE(dispatch(tab, vqstat_table_counts_size(1)));
	// The same message under another id creates a third database, for which no inquiry is sent. It
	// shows that having counts is not enough to get a file.
	tab.databaseid = kDb + 2;
	ASSERT_TRUE(dispatch(tab, vqstat_table_counts_size(1)));
	inquire(kDb + 1, T0, T0);
	EXPECT_EQ(vqstat_pending_write_count(&first), 2);
	// The time reported is the earliest among the pending requests: T0 for database 6 against T0 +
	// 5 for database 5.
	EXPECT_EQ(first, T0);

	test_clock_value = T1;
	vqstat_write_statsfiles(false, false);
	EXPECT_EQ(vqstat_pending_write_count(nullptr), 0);
	EXPECT_TRUE(file_exists("vq_stat_tmp/db_5.stat"));
	EXPECT_TRUE(file_exists("vq_stat_tmp/db_6.stat"));
	EXPECT_FALSE(file_exists("vq_stat_tmp/db_7.stat"));
	EXPECT_EQ(vqstat_lookup_db_entry(kDb, false)->stats_time, T1);
	// Still 0, because no file has been written for this database.
	EXPECT_EQ(vqstat_lookup_db_entry(kDb + 2, false)->stats_time, 0);
}

TEST_F(VqStatCollectorTest, AClockThatWentBackRewritesTheFile)
{
	// The file is stamped T1 in each case. In the second, both clocks are before T1: the request
	// takes the collector's time T1 - 300 and the entry's stamp drops to T1 - 301, one less, so
	// the file counts as older than the request. In the first, just the requester is behind and
	// the stamp stays T1.
	struct
	{
		const char *what;
		TimestampTz collector_now;	/* at the inquiry */
		TimestampTz inquiry_clock;
		TimestampTz want_request;
		TimestampTz want_stats_time;
	} cases[] = {
		{"the requester's clock is behind, the collector's is not", T1 + 50, T1 - 200, T1 - 200, T1},
		{"both clocks went back", T1 - 300, T1 - 200, T1 - 300, T1 - 301},
		{"nothing behind", T1 + 50, T1 + 40, T1 + 40, T1},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		vqstat_collector_forget();
		// The previous case left the clock elsewhere, and the scenario and first inquiry must
		// again come before the write at T1.
		test_clock_value = T0;
		golden_scenario();
		inquire(kDb, T0, T0);
		test_clock_value = T1;
		vqstat_write_statsfiles(false, false);
		ASSERT_EQ(vqstat_lookup_db_entry(kDb, false)->stats_time, T1);

		test_clock_value = c.collector_now;
		inquire(kDb, c.inquiry_clock, c.inquiry_clock - 10);

		TimestampTz req = 0;

		EXPECT_EQ(vqstat_pending_write_count(&req), 1);
		EXPECT_EQ(req, c.want_request);
		EXPECT_EQ(vqstat_lookup_db_entry(kDb, false)->stats_time, c.want_stats_time);
	}
}

TEST_F(VqStatCollectorTest, PermanentFilesCarryTheCountsToTheNextStart)
{
	golden_scenario();
	inquire(kDb, T0, T0);
	vqstat_write_statsfiles(false, false);
	ASSERT_TRUE(file_exists(vqstat_stat_filename));

	/* At shutdown: every database's permanent file, and no running global file. */
	test_clock_value = T1;
	// The first flag selects the permanent files, the second writes all databases, so no inquiry
	// is needed here.
	vqstat_write_statsfiles(true, true);
	EXPECT_TRUE(file_exists("vq_stat/global.stat"));
	EXPECT_TRUE(file_exists("vq_stat/db_5.stat"));
	EXPECT_FALSE(file_exists("vq_stat/global.tmp"));
	EXPECT_FALSE(file_exists(vqstat_stat_filename));
	EXPECT_FALSE(file_exists("vq_stat_tmp/db_5.stat"));

	/* At the next start: read back, then removed. */
	vqstat_collector_load();
	// Removal after reading keeps a later start from loading the same counts once more.
	EXPECT_FALSE(file_exists("vq_stat/global.stat"));
	EXPECT_FALSE(file_exists("vq_stat/db_5.stat"));

	StatTabEntry *t = collector_table(kDb, 1259);

	ASSERT_NE(t, nullptr);
	// The collector was not emptied before loading. Seeing 12 and not 24 shows that the file's
	// counts replace those in memory and are not added to them.
	EXPECT_EQ(t->blocks_hit, 12);
	EXPECT_EQ(vqstat_lookup_db_entry(kDb, false)->deadlocks, 1);
	EXPECT_EQ(vqstat_global_record()->timed_checkpoints, 1);
}

TEST_F(VqStatCollectorTest, AFailedWriteLeavesThePreviousFile)
{
	const std::string global_tmp = vqstat_stat_tmpname;
	const std::string global = vqstat_stat_filename;
	const std::string db_tmp = std::string(vqstat_stat_directory) + "/db_5.tmp";
	const std::string db = std::string(vqstat_stat_directory) + "/db_5.stat";
	struct Case
	{
		const char *name;
		FdFaultOp	op;
		int			err;
		// The two references bind to the strings declared above, which outlive the table. "final"
		// is a keyword only in certain places in C++ and is an ordinary member name here.
		const std::string &tmp;
		const std::string &final;
		std::string message;
	};
	// Four steps, each for the global file and for a database file. The rename cases arm the
	// Unlink operation, and the expected messages end in the system's text for the error number.
	const Case	cases[] = {
		{"open", FdFaultOp::Open, EACCES, global_tmp, global,
		 "could not open temporary statistics file \"" + global_tmp + "\": Permission denied"},
		{"write", FdFaultOp::Write, ENOSPC, global_tmp, global,
		 "could not write temporary statistics file \"" + global_tmp + "\": No space left on device"},
		{"close", FdFaultOp::Close, EIO, global_tmp, global,
		 "could not close temporary statistics file \"" + global_tmp + "\": Input/output error"},
		{"rename", FdFaultOp::Unlink, EIO, global_tmp, global,
		 "could not rename temporary statistics file \"" + global_tmp + "\" to \"" + global +
		 "\": Input/output error"},
		{"open of a database file", FdFaultOp::Open, EACCES, db_tmp, db,
		 "could not open temporary statistics file \"" + db_tmp + "\": Permission denied"},
		{"write of a database file", FdFaultOp::Write, ENOSPC, db_tmp, db,
		 "could not write temporary statistics file \"" + db_tmp + "\": No space left on device"},
		{"close of a database file", FdFaultOp::Close, EIO, db_tmp, db,
		 "could not close temporary statistics file \"" + db_tmp + "\": Input/output error"},
		{"rename of a database file", FdFaultOp::Unlink, EIO, db_tmp, db,
		 "could not rename temporary statistics file \"" + db_tmp + "\" to \"" + db +
		 "\": Input/output error"},
	};

	golden_scenario();
	// Gives each case an earlier file to protect. Writing all databases avoids an inquiry before
	// each write.
	vqstat_write_statsfiles(false, true);
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string before = read_whole_file(c.final);

		ASSERT_FALSE(before.empty());
		/* New counts and a later time stamp: a file written now would differ. */
		auto		tab = table_counts(kDb, 1);

		ASSERT_TRUE(dispatch(tab, vqstat_table_counts_size(1)));
		test_clock_value += 1000;

		// Made anew in each round, so it holds the messages of one failed write and none from the
		// setup or an earlier case.
		ReportRecorder rec;

		/* A rename is counted on its target, the other calls on the temporary file. */
		fd_fault_arm(c.op, 1, c.err, (c.op == FdFaultOp::Unlink ? c.final : c.tmp).c_str());
		vqstat_write_statsfiles(false, true);
		// Disarmed at once, so that a fault that did not fire cannot hit a later write.
		fd_fault_clear();

		// Exactly one message: the failure of one file is reported once, and the other file's
		// write adds nothing.
		EXPECT_EQ(rec.messages_at(LOG), std::vector<std::string>{c.message});
		EXPECT_EQ(read_whole_file(c.final), before);
		EXPECT_FALSE(file_exists(c.tmp));
	}
	/* Without a fault the next write goes through. */
	const std::string before = read_whole_file(global);

	// The later clock alone makes the new file differ, since no counts are added here.
	test_clock_value += 1000;
	vqstat_write_statsfiles(false, true);
	EXPECT_NE(read_whole_file(global), before);
}

TEST_F(VqStatCollectorTest, CorruptFilesKeepWhatCameBefore)
{
	golden_scenario();
	auto		tab = table_counts(kDb, 2);

	ASSERT_TRUE(dispatch(tab, vqstat_table_counts_size(2)));
	inquire(kDb, T0, T0);
	vqstat_write_statsfiles(false, false);

	/* The database file with its last table record repeated in place of the end byte. */
	std::string db = read_whole_file("vq_stat_tmp/db_5.stat");

	ASSERT_EQ(db.back(), 'E');
	// The end byte must go first, or the reader would stop before the records appended below.
	db.pop_back();

	// The search skips the first four bytes of the file. A table record is the byte 'T' followed
	// by the raw bytes of a StatTabEntry, which is why one more byte than the entry is copied.
	const size_t tstart = db.find('T', 4);

	ASSERT_NE(tstart, std::string::npos);
	std::string record = db.substr(tstart, 1 + sizeof(StatTabEntry));

	db += record;
	/* A record after the duplicate, which must not be read. */
	const Oid	later = 30000;

	// The entry starts with its table id, right after the tag byte. With the new id 30000 this
	// record is well formed and unique, so it would turn up in the table if the reader went on
	// past the duplicate.
	memcpy(record.data() + 1, &later, sizeof(later));
	db += record;
	db += 'E';
	{
		FILE	   *f = fopen("vq_stat_tmp/db_5.stat", "wb");

		ASSERT_NE(f, nullptr);
		fwrite(db.data(), 1, db.size(), f);
		// The closing flushes the data, which must be on file before the read below.
		fclose(f);
	}

	DynaHashTable *dbs = vqstat_read_statsfiles(kDb, false, true);
	Oid			dbid = kDb;
	auto	   *entry = static_cast<StatDbEntry *>(hash_search(dbs, &dbid, HASH_ACTION_FIND, nullptr));

	ASSERT_NE(entry, nullptr);
	/* The three tables (1259, 20000, 20001) and the function before the duplicate. */
	EXPECT_EQ(hash_get_num_entries(entry->tables), 3);
	EXPECT_EQ(hash_get_num_entries(entry->functions), 1);
	EXPECT_EQ(hash_search(entry->tables, &later, HASH_ACTION_FIND, nullptr), nullptr);
}

TEST_F(VqStatCollectorTest, AWorkerWaitsForAFileYoungerThanTenMilliseconds)
{
	ASSERT_TRUE(vq_test_ensure_stat_socket());
	vqstat_in_collector = false;
	vqstat_collector_clock = GetCurrentTimestamp;

	/* A running file written 200 ms ago (by the real clock). */
	golden_scenario();
	// The request names the database this process belongs to, because that is the one
	// backend_read_statsfile() will look for.
	inquire(MyDatabaseId, 0, 0);
	// A clock 200000 microseconds behind gives the file an old stamp without any sleeping.
	vqstat_collector_clock = [] { return GetCurrentTimestamp() - 200000; };
	vqstat_write_statsfiles(false, false);
	vqstat_collector_clock = test_clock;

	const std::string stale = read_whole_file(vqstat_stat_filename);
	ASSERT_FALSE(stale.empty());

	/* An ordinary backend accepts it as it is: no inquiry. */
	vq_test_drain_stat_socket();
	// A loaded snapshot would satisfy the read without a look at the file.
	vqstat_clear_snapshot();
	backend_read_statsfile();
	EXPECT_TRUE(vq_test_stat_datagrams().empty());
	vqstat_clear_snapshot();

	/*
	 * An autovacuum worker rejects it and asks; a stand-in collector answers
	 * the inquiry with the same file stamped now.
	 */
	am_autovacuum_worker = true;
	vq_test_drain_stat_socket();

	std::atomic<bool> answered{false};
	std::string inquiry;
	// The names and the socket are copied before the thread starts, so it does not read the
	// process's global variables while this thread runs the reader.
	const std::string filename = vqstat_stat_filename;
	const std::string tmpname = vqstat_stat_tmpname;
	const int	sock = vqStatSock;
	std::thread collector([&] {
		char		buf[VQSTAT_MAX_MSG_SIZE];
		struct pollfd pfd = {sock, POLLIN, 0};

		// The time limit lets the thread end when no inquiry comes, so that the join below returns
		// and the test fails instead of hanging.
		if (poll(&pfd, 1, vq_test_scaled_ms(20000)) <= 0)
			return;

		const ssize_t n = recv(sock, buf, sizeof(buf), 0);

		if (n <= 0)
			return;
		inquiry.assign(buf, static_cast<size_t>(n));

		std::string fresh = stale;
		const TimestampTz now = GetCurrentTimestamp();

		// In this file the time stamp follows the first four bytes; the counters after it stay as
		// they were.
		memcpy(fresh.data() + 4, &now, sizeof(now));

		FILE	   *f = fopen(tmpname.c_str(), "wb");

		if (f == nullptr)
			return;
		fwrite(fresh.data(), 1, fresh.size(), f);
		fclose(f);
		// The rename replaces the file in one step, so the waiting reader opens either the old
		// file or the complete new one.
		rename(tmpname.c_str(), filename.c_str());
		answered = true;
	});

	const TimestampTz before = GetCurrentTimestamp();

	// Waits in this thread until a fresh enough file appears, so the answering thread has to be
	// running already.
	backend_read_statsfile();
	// The inquiry string has no lock; it may be read only once the thread that fills it has ended.
	collector.join();
	EXPECT_TRUE(answered);
	ASSERT_EQ(inquiry.size(), sizeof(StatInquiryMsg));

	StatInquiryMsg q;

	memcpy(&q, inquiry.data(), sizeof(q));
	EXPECT_EQ(q.hdr.kind, VQSTAT_MTYPE_INQUIRY);
	EXPECT_EQ(q.databaseid, MyDatabaseId);
	EXPECT_GE(q.clock_time, before);
	// 10000 microseconds are the ten milliseconds a worker tolerates, counted back from the clock
	// time in the same message.
	EXPECT_EQ(q.cutoff_time, q.clock_time - 10000);
	vqstat_clear_snapshot();
}

TEST_F(VqStatCollectorTest, FetchesReadOneSnapshotUntilItIsCleared)
{
	ASSERT_TRUE(vq_test_ensure_stat_socket());
	vqstat_in_collector = false;
	vqstat_collector_clock = GetCurrentTimestamp;

	const Oid	saved_db = MyDatabaseId;
	// Each call adds one scan to the given table, so the scan count tells how many rounds of
	// counts a snapshot contains.
	auto		write_counts = [](Oid db, Oid rel) {
		auto		m = table_counts(db, 1);

		m.entry[0].t_id = rel;
		ASSERT_TRUE(dispatch(m, vqstat_table_counts_size(1)));
	};

	MyDatabaseId = kDb;
	write_counts(kDb, 1259);
	write_counts(InvalidOid, 1262);
	// Database 5 alone is asked for, yet the table of database 0 is expected below: a write for
	// one database must bring the shared one along.
	inquire(kDb, 0, 0);
	vqstat_write_statsfiles(false, false);

	vq_test_drain_stat_socket();
	vqstat_clear_snapshot();

	const StatTabEntry *own = vqstat_fetch_stat_tabentry(1259);
	const StatTabEntry *shared = vqstat_fetch_stat_tabentry(1262);

	ASSERT_NE(own, nullptr);
	EXPECT_EQ(own->scans, 1);
	/* A shared catalog's table is found through database 0. */
	ASSERT_NE(shared, nullptr);
	EXPECT_EQ(shared->scans, 1);
	EXPECT_EQ(vqstat_fetch_stat_tabentry(99999), nullptr);
	EXPECT_NE(vqstat_fetch_stat_dbentry(kDb), nullptr);
	/* A fresh file needed no inquiry. */
	EXPECT_TRUE(vq_test_stat_datagrams().empty());

	/* Newer files do not change the snapshot; clearing it does. */
	write_counts(kDb, 1259);
	inquire(kDb, 0, 0);
	vqstat_write_statsfiles(false, false);
	// The files now hold 2 scans, but the loaded snapshot still answers with 1.
	EXPECT_EQ(vqstat_fetch_stat_tabentry(1259)->scans, 1);
	vqstat_clear_snapshot();
	EXPECT_EQ(vqstat_fetch_stat_tabentry(1259)->scans, 2);
	vqstat_clear_snapshot();
	MyDatabaseId = saved_db;
}

TEST_F(VqStatCollectorTest, AFileFromTheFutureIsAcceptedWithOneInquiry)
{
	ASSERT_TRUE(vq_test_ensure_stat_socket());
	vqstat_in_collector = false;

	const Oid	saved_db = MyDatabaseId;

	MyDatabaseId = kDb;
	golden_scenario();
	inquire(kDb, 0, 0);
	// Stamps the file two seconds ahead of the real time, as if the clock had since been set back.
	vqstat_collector_clock = [] { return GetCurrentTimestamp() + 2 * USECS_PER_SEC; };
	vqstat_write_statsfiles(false, false);

	vq_test_drain_stat_socket();
	vqstat_clear_snapshot();
	// The read must return with the file's counts; waiting for the stamp to become plausible would
	// stall the backend.
	EXPECT_NE(vqstat_fetch_stat_tabentry(1259), nullptr);

	std::vector<std::string> sent = vq_test_stat_datagrams();

	// One inquiry lets the collector notice the clock and rewrite the file. Stopping here on
	// another number also keeps the access to the first element valid.
	ASSERT_EQ(sent.size(), 1u);
	ASSERT_EQ(sent[0].size(), sizeof(StatInquiryMsg));

	StatInquiryMsg q;

	memcpy(&q, sent[0].data(), sizeof(q));
	EXPECT_EQ(q.hdr.kind, VQSTAT_MTYPE_INQUIRY);
	EXPECT_EQ(q.databaseid, kDb);
	vqstat_clear_snapshot();
	MyDatabaseId = saved_db;
}

}								/* namespace */
