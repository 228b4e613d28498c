/*
 * Tests of the statistics datagrams and of a process's pending counters:
 * the bytes of every one-shot message as they arrive on the statistics
 * socket, the gates of the senders, the counting per transaction level,
 * prepared transactions, the analyze adjustment, the flush in batches and
 * the purge of what no longer exists.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_stat_socket.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "access/twophase.h"
#include "fmgr.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "miscadmin.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_file.h"

namespace
{

// Reads a 4-byte field at a byte offset of a datagram, in the host's own byte order. memcpy is
// used because the bytes of a string carry no alignment promise for an int32.
int32
at32(const std::string &d, size_t off)
{
	int32		v;

	EXPECT_LE(off + 4, d.size());
	memcpy(&v, d.data() + off, 4);
	return v;
}

// The 8-byte counterpart of at32, for counters and time stamps. The offset is counted from the
// start of the datagram, header included.
int64
at64(const std::string &d, size_t off)
{
	int64		v;

	EXPECT_LE(off + 8, d.size());
	memcpy(&v, d.data() + off, 8);
	return v;
}

/* A relation as the counting code sees it: identifier, kind and shared flag. */
struct FakeRelation
{
	FormData_vq_class cls{};
	RelationData rel{};

	// rel.classRow points at the cls member of the same object, so a copied or moved FakeRelation
	// would still refer to the old one. Tests that keep these in a vector therefore reserve the
	// full size before adding any.
	FakeRelation(Oid relid, char relkind = RELKIND_RELATION, bool shared = false)
	{
		cls.relkind = relkind;
		cls.relisshared = shared;
		rel.classRow = &cls;
		rel.relId = relid;
	}
};

// Runs each test between two forced flushes, so that pending counts and unread datagrams do not
// pass from one test to the next. Tests may therefore compare exact counts, such as one commit in
// a flush.
class VqStatTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		// A fatal failure in the base SetUp only returns from that function, so it has to be
		// checked here before the session is used.
		if (HasFatalFailure())
			return;
		/* Nothing of an earlier test waits to be flushed, nor sits on the socket. */
		vqstat_report_stat(true);
		vq_test_drain_stat_socket();
	}

	void TearDown() override
	{
		// Some tests end with track_counts off, OnlyCountedKindsGetAnEntry for one. It is switched
		// back on before the flush, so the next test starts with counting enabled.
		SetConfigOption("track_counts", "on", VQC_SUSET, VQC_S_SESSION);
		vqstat_report_stat(true);
		// The flush itself may put datagrams on the socket, so the drain has to come after it.
		vq_test_drain_stat_socket();
		VqClusterSessionTest::TearDown();
	}

	/* The one datagram a call sends (failing the test on none or more). */
	static std::string only_datagram(const std::function<void()> &send)
	{
		// Whatever is already waiting on the socket is thrown away first; otherwise an older
		// message would be counted as one of this call's.
		vq_test_drain_stat_socket();
		send();

		std::vector<std::string> got = vq_test_stat_datagrams();

		EXPECT_EQ(got.size(), 1u);
		return got.empty() ? std::string() : got[0];
	}
};

TEST_F(VqStatTest, EveryOneShotMessageArrivesAsItsBytes)
{
	// The database field is compared through at32, which yields a signed value, hence the cast of
	// the Oid.
	const int32 db = static_cast<int32>(MyDatabaseId);
	struct Field
	{
		// Offsets count from the start of the datagram. The first 8 bytes are the kind and the
		// total size, checked for every case, so the fields listed here begin at 8 or later. The
		// temporary file size of 5000000000 does not fit in 32 bits and so proves that its field
		// is 8 bytes wide.
		size_t		offset;
		int			width;		/* 4 or 8 */
		int64		value;
	};
	struct Case
	{
		const char *what;
		std::function<void()> send;
		int32		kind;
		int32		size;
		std::vector<Field> fields;
	} cases[] = {
		{"ping", [] { vqstat_ping(); }, 0, 8, {}},
		{"inquiry", [] { vqstat_ask_for_file(111111, 222222, 77); }, 1, 32,
		 {{8, 8, 111111}, {16, 8, 222222}, {24, 4, 77}}},
		{"drop database", [] { vqstat_drop_database(4242); }, 4, 12, {{8, 4, 4242}}},
		{"reset counters", [] { vqstat_reset_counters(); }, 5, 12, {{8, 4, db}}},
		{"reset shared", [] { vqstat_reset_shared_counters("bgwriter"); }, 6, 12, {{8, 4, 0}}},
		{"reset single function", [] { vqstat_reset_single_counter(16601, VQSTAT_RESET_FUNCTION); }, 7, 20,
		 {{8, 4, db}, {12, 4, 1}, {16, 4, 16601}}},
		{"reset single table", [] { vqstat_reset_single_counter(16602, VQSTAT_RESET_TABLE); }, 7, 20,
		 {{12, 4, 0}, {16, 4, 16602}}},
		{"autovacuum start", [] { vqstat_report_autovac(31); }, 8, 24, {{8, 4, 31}}},
		{"vacuum of a shared catalog", [] { vqstat_report_vacuum(16603, true, 42); }, 9, 40,
		 {{8, 4, 0}, {12, 4, 16603}, {32, 8, 42}}},
		{"vacuum", [] { vqstat_report_vacuum(16500, false, 7); }, 9, 40,
		 {{8, 4, db}, {12, 4, 16500}, {32, 8, 7}}},
		{"temporary file", [] { vqstat_report_tempfile(5000000000ULL); }, 15, 24,
		 {{8, 4, db}, {16, 8, 5000000000LL}}},
		{"deadlock", [] { vqstat_report_deadlock(); }, 16, 12, {{8, 4, db}}},
	};

	vq_test_start_command();	/* the superuser check reads the role catalog */
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Taken before the send, so that the stamp in an autovacuum or vacuum message must lie
		// between this time and the one read after the datagram arrived.
		TimestampTz before = GetCurrentTimestamp();
		std::string d = only_datagram(c.send);

		// The real length is checked before any field is read, and the length the message claims
		// for itself is compared separately below.
		ASSERT_EQ(d.size(), static_cast<size_t>(c.size));
		EXPECT_EQ(at32(d, 0), c.kind);
		EXPECT_EQ(at32(d, 4), c.size);
		for (const Field &f : c.fields)
			EXPECT_EQ(f.width == 4 ? at32(d, f.offset) : at64(d, f.offset), f.value) << "offset " << f.offset;
		if (c.kind == 8 || c.kind == 9)
		{
			/* The time stamp is the time of the call. */
			int64		stamp = at64(d, c.kind == 8 ? 16 : 24);

			EXPECT_GE(stamp, before);
			EXPECT_LE(stamp, GetCurrentTimestamp());
		}
		if (c.kind == 9)
		{
			EXPECT_EQ(static_cast<uint8>(d[16]), 0) << "not sent by an autovacuum worker";
		}
	}
	vq_test_commit_command();
}

TEST_F(VqStatTest, BackgroundWriterCountersAreSentOnceAndCleared)
{
	// The counters are global to the process, so they are zeroed here rather than trusted to be
	// zero from earlier work.
	memset(&PendingBgWriterStats, 0, sizeof(PendingBgWriterStats));
	EXPECT_TRUE(vq_test_stat_datagrams().empty());
	vqstat_send_bgwriter();
	EXPECT_TRUE(vq_test_stat_datagrams().empty()) << "all counters zero: nothing is sent";

	// Three counters spread over the message are set to different values, so a shifted field would
	// show up: they are expected at offsets 8, 64 and 80 of the 88 bytes.
	PendingBgWriterStats.m_timed_checkpoints = 2;
	PendingBgWriterStats.m_buf_alloc = 3;
	PendingBgWriterStats.m_checkpoint_sync_time = 9;

	std::string d = only_datagram([] { vqstat_send_bgwriter(); });

	ASSERT_EQ(d.size(), 88u);
	EXPECT_EQ(at32(d, 0), 11);
	EXPECT_EQ(at64(d, 8), 2);
	EXPECT_EQ(at64(d, 64), 3);
	EXPECT_EQ(at64(d, 80), 9);

	static const StatBgWriterMsg zero = {};

	// The whole structure is compared, header included, so the sender must leave nothing of the
	// sent message behind. The next call then finds all counters zero and sends nothing.
	EXPECT_EQ(memcmp(&PendingBgWriterStats, &zero, sizeof(zero)), 0);
	vqstat_send_bgwriter();
	EXPECT_TRUE(vq_test_stat_datagrams().empty());
}

TEST_F(VqStatTest, SendersRespectTheirGates)
{
	vq_test_start_command();

	/* track_counts off: the counting reports send nothing, the others still do. */
	SetConfigOption("track_counts", "off", VQC_SUSET, VQC_S_SESSION);
	vqstat_report_tempfile(100);
	vqstat_report_deadlock();
	vqstat_report_vacuum(16500, false, 1);
	EXPECT_TRUE(vq_test_stat_datagrams().empty());
	EXPECT_EQ(at32(only_datagram([] { vqstat_drop_database(5); }), 0), 4);
	SetConfigOption("track_counts", "on", VQC_SUSET, VQC_S_SESSION);

	// The name of the target is checked while the session is still a superuser, so the error seen
	// is the one for the unknown target and not the one for the missing privilege.
	CaughtError e = catch_error([] { vqstat_reset_shared_counters("archiver"); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_EQ(e.message, "unrecognized reset target: \"archiver\"");
	EXPECT_EQ(e.hint, "Target must be \"bgwriter\".");

	/* A role that is no superuser may not reset; without a socket nobody is even asked. */
	Oid			user;
	int			sec;

	GetUserIdAndSecContext(&user, &sec);
	// From here until the old identity is put back, the session acts as a role identifier that is
	// not a superuser. The old security context is kept as well, because both are restored
	// together.
	SetUserIdAndSecContext(987654, 0);
	for (auto reset : std::vector<std::function<void()>>{
			 [] { vqstat_reset_counters(); },
			 [] { vqstat_reset_shared_counters("bgwriter"); },
			 [] { vqstat_reset_single_counter(16601, VQSTAT_RESET_TABLE); }})
	{
		e = catch_error(reset);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
		EXPECT_EQ(e.message, "must be superuser to reset statistics counters");

		int			saved = vqStatSock;

		// With no socket the same call returns without an error, which shows that the socket is
		// tested before the privilege. The descriptor is put back at once, as the next reset in
		// the list needs it to reach the privilege check.
		vqStatSock = -1;
		EXPECT_FALSE(catch_error(reset).raised);
		vqStatSock = saved;
	}
	// The identity is restored before the command is committed, so the rest of the session does
	// not run as the made-up role.
	SetUserIdAndSecContext(user, sec);
	EXPECT_TRUE(vq_test_stat_datagrams().empty());
	vq_test_commit_command();
}

/* The counters a relation's entry holds after the transaction steps of a case. */
struct LevelCase
{
	const char *what;
	std::function<void(Relation)> work;
	// For 10 inserts, 2 updates and 3 deletes, a commit gives live 10 - 3 = 7, dead 2 + 3 = 5 and
	// changed 15. An abort of 4, 1 and 2 gives dead 4 + 1 = 5, with live and changed at 0.
	int64		inserted, updated, deleted, live, dead, changed;
};

TEST_F(VqStatTest, RowsCountAtTheirTransactionLevel)
{
	auto		ins = [](Relation r, int n) { vqstat_count_heap_insert(r, n); };
	auto		upd = [](Relation r, int n) { for (int i = 0; i < n; i++) vqstat_count_heap_update(r, false); };
	auto		del = [](Relation r, int n) { for (int i = 0; i < n; i++) vqstat_count_heap_delete(r); };

	const LevelCase cases[] = {
		{"top-level commit", [&](Relation r) {
			vq_test_start_command();
			ins(r, 10); upd(r, 2); del(r, 3);
			vq_test_commit_command();
		}, 10, 2, 3, 7, 5, 15},
		{"top-level abort", [&](Relation r) {
			vq_test_start_command();
			ins(r, 4); upd(r, 1); del(r, 2);
			vq_test_abort_command();
		}, 4, 1, 2, 0, 5, 0},
		{"rolled-back subtransaction", [&](Relation r) {
			vq_test_start_command();
			vq_test_begin_subtransaction();
			ins(r, 5);
			vq_test_end_subtransaction(false);
			vq_test_commit_command();
		}, 5, 0, 0, 0, 5, 0},
		{"committed subtransaction moves its record up", [&](Relation r) {
			vq_test_start_command();
			vq_test_begin_subtransaction();
			vq_test_begin_subtransaction();
			// The inserts happen two levels down, where neither parent level has a record for the
			// relation. Each subtransaction commit must hand the record up one level until the
			// top-level commit credits it.
			ins(r, 3);
			vq_test_end_subtransaction(true);
			vq_test_end_subtransaction(true);
			vq_test_commit_command();
		}, 3, 0, 0, 3, 0, 3},
		{"committed subtransaction folds into the parent's record", [&](Relation r) {
			vq_test_start_command();
			ins(r, 2);
			vq_test_begin_subtransaction();
			// Here the parent already holds a record with 2 inserts, so the two must be added
			// together: 5 inserts and 1 delete, giving live 4, dead 1 and changed 6.
			ins(r, 3); del(r, 1);
			vq_test_end_subtransaction(true);
			vq_test_commit_command();
		}, 5, 0, 1, 4, 1, 6},
		{"abort of the parent after a committed subtransaction", [&](Relation r) {
			vq_test_start_command();
			vq_test_begin_subtransaction();
			// The commit of the subtransaction is not final. When the parent aborts, its 6 inserts
			// become dead rows just as if the parent had made them.
			ins(r, 6);
			vq_test_end_subtransaction(true);
			vq_test_abort_command();
		}, 6, 0, 0, 0, 6, 0},
	};

	Oid			relid = 17000;

	for (const LevelCase &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Each case gets an identifier of its own. Entries stay until the next flush, so a shared
		// one would carry the counts of the case before.
		FakeRelation fr(relid++);

		vqstat_initstats(&fr.rel);
		ASSERT_NE(fr.rel.statsInfo, nullptr);
		c.work(&fr.rel);

		const TableStatus *s = fr.rel.statsInfo;

		// No per-transaction record may be left once the outermost transaction has ended, since
		// its counts have been moved into the entry by then.
		EXPECT_EQ(s->trans, nullptr);
		EXPECT_EQ(s->t_tuples_inserted, c.inserted);
		EXPECT_EQ(s->t_tuples_updated, c.updated);
		EXPECT_EQ(s->t_tuples_deleted, c.deleted);
		EXPECT_EQ(s->t_delta_live_tuples, c.live);
		EXPECT_EQ(s->t_delta_dead_tuples, c.dead);
		EXPECT_EQ(s->t_changed_tuples, c.changed);
	}
}

TEST_F(VqStatTest, OnlyCountedKindsGetAnEntry)
{
	const struct
	{
		char		relkind;
		bool		counted;
	} kinds[] = {
		{RELKIND_RELATION, true}, {RELKIND_INDEX, true}, {RELKIND_SEQUENCE, true},
		{RELKIND_TOASTVALUE, true}, {RELKIND_MATVIEW, true}, {RELKIND_VIEW, false},
		{RELKIND_COMPOSITE_TYPE, false}, {RELKIND_FOREIGN_TABLE, false},
	};
	Oid			relid = 17100;

	for (const auto &k : kinds)
	{
		SCOPED_TRACE(k.relkind);
		FakeRelation fr(relid++, k.relkind);

		vqstat_initstats(&fr.rel);
		EXPECT_EQ(fr.rel.statsInfo != nullptr, k.counted);
		if (k.counted)
		{
			EXPECT_EQ(fr.rel.statsInfo->t_id, fr.rel.relId);
			// The entry must be found by identifier as well, and be the same object that the
			// relation points to.
			EXPECT_EQ(find_tabstat_entry(fr.rel.relId), fr.rel.statsInfo);
		}
		else
		{
			// A kind that is not counted must leave no entry behind either, not merely a null
			// pointer in the relation.
			EXPECT_EQ(find_tabstat_entry(fr.rel.relId), nullptr);
		}
	}

	/* Without a socket, or with track_counts off, nothing is counted. */
	FakeRelation fr(17200);
	int			saved = vqStatSock;

	vqStatSock = -1;
	vqstat_initstats(&fr.rel);
	EXPECT_EQ(fr.rel.statsInfo, nullptr);
	vqStatSock = saved;
	SetConfigOption("track_counts", "off", VQC_SUSET, VQC_S_SESSION);
	vqstat_initstats(&fr.rel);
	EXPECT_EQ(fr.rel.statsInfo, nullptr);
}

TEST_F(VqStatTest, PreparedTransactionCountsGoWithTheTransaction)
{
	FakeRelation fr(17300, RELKIND_RELATION, true);
	std::vector<StatTwoPhaseRecord> records;
	auto		saved_store = twophase_record_store;

	// Stands in for the writer of the prepared transaction's state and keeps each record in
	// memory. The bytes are copied out because the record is needed after the call, when the test
	// replays it.
	twophase_record_store = [&](TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len) {
		EXPECT_EQ(rmid, 2);
		EXPECT_EQ(info, 0);
		ASSERT_EQ(len, sizeof(StatTwoPhaseRecord));
		StatTwoPhaseRecord r;

		memcpy(&r, data, sizeof(r));
		records.push_back(r);
	};
	vqstat_initstats(&fr.rel);
	ASSERT_NE(fr.rel.statsInfo, nullptr);
	vq_test_start_command();
	vqstat_count_heap_insert(&fr.rel, 10);
	vqstat_count_heap_update(&fr.rel, false);
	vqstat_count_heap_delete(&fr.rel);
	vqstat_count_heap_delete(&fr.rel);
	AtPrepare_VqStat();
	// Detaches the counts from the session without crediting them. The abort that follows then
	// finds no record for the relation, which is why the entry still shows zero inserts and zero
	// dead rows.
	PostPrepare_VqStat();
	EXPECT_EQ(fr.rel.statsInfo->trans, nullptr);
	vq_test_abort_command();
	twophase_record_store = saved_store;

	/* The session's entry got nothing: the counts are the prepared transaction's. */
	EXPECT_EQ(fr.rel.statsInfo->t_tuples_inserted, 0);
	EXPECT_EQ(fr.rel.statsInfo->t_delta_dead_tuples, 0);
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].t_id, 17300u);
	EXPECT_EQ(records[0].t_shared, 1);
	EXPECT_EQ(records[0].tuples_inserted, 10);
	EXPECT_EQ(records[0].tuples_updated, 1);
	EXPECT_EQ(records[0].tuples_deleted, 2);

	/* Committed elsewhere: credited as a top-level commit; rolled back: dead rows. */
	vqstat_twophase_postcommit(100, 0, &records[0], sizeof(records[0]));

	// The record carries the relation's identifier, not a pointer, so the entry is looked up
	// again. With 10 inserts, 1 update and 2 deletes the commit gives live 10 - 2 = 8, dead 1 + 2
	// = 3 and changed 13.
	TableStatus *s = find_tabstat_entry(17300);

	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->t_delta_live_tuples, 8);
	EXPECT_EQ(s->t_delta_dead_tuples, 3);
	EXPECT_EQ(s->t_changed_tuples, 13);
	// The same record is replayed as a rollback on top of the commit. Inserts grow to 20 and dead
	// rows by 10 + 1 = 11, while live and changed rows do not move.
	vqstat_twophase_postabort(101, 0, &records[0], sizeof(records[0]));
	EXPECT_EQ(s->t_tuples_inserted, 20);
	EXPECT_EQ(s->t_delta_live_tuples, 8);
	EXPECT_EQ(s->t_delta_dead_tuples, 3 + 11);
	EXPECT_EQ(s->t_changed_tuples, 13);
}

// Analyze sees rows that the open transaction has written, but the commit will add that
// transaction's counts by itself. The report must take them off, or they would be counted twice.
TEST_F(VqStatTest, AnalyzeLeavesOutThisTransactionsOwnWork)
{
	FakeRelation fr(17400);

	vqstat_initstats(&fr.rel);
	ASSERT_NE(fr.rel.statsInfo, nullptr);
	vq_test_start_command();
	vqstat_count_heap_insert(&fr.rel, 10);
	for (int i = 0; i < 3; i++)
		vqstat_count_heap_delete(&fr.rel);

	std::string d = only_datagram([&] { vqstat_report_analyze(&fr.rel, 100, 20); });

	ASSERT_EQ(d.size(), 48u);
	EXPECT_EQ(at32(d, 0), 10);
	EXPECT_EQ(at32(d, 8), static_cast<int32>(MyDatabaseId));
	EXPECT_EQ(at32(d, 12), 17400);
	// The transaction has a net of 10 - 3 = 7 live rows and 3 dead ones, so the reported 100 and
	// 20 become 93 and 17.
	EXPECT_EQ(at64(d, 32), 93);
	EXPECT_EQ(at64(d, 40), 17);

	/* Never below zero. */
	d = only_datagram([&] { vqstat_report_analyze(&fr.rel, 2, 1); });
	// Here the subtraction would give 2 - 7 = -5 and 1 - 3 = -2, and both are raised to zero.
	EXPECT_EQ(at64(d, 32), 0);
	EXPECT_EQ(at64(d, 40), 0);
	vq_test_abort_command();
}

/* The table-counts datagrams of one forced flush. */
struct TableCountsMessage
{
	int32		size;
	Oid			db;
	int32		commits;
	int32		rollbacks;
	std::vector<Oid> tables;
	std::vector<int64> scans;
};

// Flushes and decodes what arrives. Each message has 40 bytes of header and 104 bytes per table,
// so one with two tables is 248 bytes long. Every datagram is expected to be of the table-counts
// kind, so a caller must have no function counts pending.
std::vector<TableCountsMessage>
flush_table_counts(bool force)
{
	vq_test_drain_stat_socket();
	vqstat_report_stat(force);

	std::vector<TableCountsMessage> out;

	for (const std::string &d : vq_test_stat_datagrams())
	{
		EXPECT_EQ(at32(d, 0), 2);
		EXPECT_EQ(static_cast<size_t>(at32(d, 4)), d.size());

		TableCountsMessage m;
		int32		n = at32(d, 12);

		m.size = static_cast<int32>(d.size());
		m.db = static_cast<Oid>(at32(d, 8));
		m.commits = at32(d, 16);
		m.rollbacks = at32(d, 20);
		EXPECT_EQ(m.size, 40 + 104 * n);
		// The loop is bounded by the real length as well as by the claimed count, so a wrong count
		// is reported as a failure instead of leading to reads past the end.
		for (int32 i = 0; i < n && 40 + 104 * static_cast<size_t>(i + 1) <= d.size(); i++)
		{
			m.tables.push_back(static_cast<Oid>(at32(d, 40 + 104 * i)));
			m.scans.push_back(at64(d, 40 + 104 * i + 8));
		}
		out.push_back(m);
	}
	return out;
}

TEST_F(VqStatTest, FlushSendsNineTablesADatagram)
{
	std::vector<FakeRelation> rels;

	// Room for all ten is reserved up front, because moving the elements would break the pointers
	// inside them.
	rels.reserve(10);
	for (Oid relid = 17500; relid < 17510; relid++)
		rels.emplace_back(relid);
	vq_test_start_command();
	for (FakeRelation &fr : rels)
	{
		vqstat_initstats(&fr.rel);
		ASSERT_NE(fr.rel.statsInfo, nullptr);
		// The loop includes the relation's own identifier, so 17500 gets one scan and 17509 gets
		// ten. The different counts show that each table kept its own numbers through the flush.
		for (Oid i = 17500; i <= fr.rel.relId; i++)
			vqstat_count_heap_scan(fr.rel.statsInfo);
	}
	/* A counted relation without counts is not sent. */
	FakeRelation idle(17599);

	vqstat_initstats(&idle.rel);
	vq_test_commit_command();

	std::vector<TableCountsMessage> msgs = flush_table_counts(true);

	ASSERT_EQ(msgs.size(), 2u);
	EXPECT_EQ(msgs[0].tables.size(), 9u);
	EXPECT_EQ(msgs[1].tables.size(), 1u);

	// The two lists are joined in the order they were sent, and the tables must come out in the
	// order in which they were first counted.
	std::vector<Oid> tables = msgs[0].tables;

	tables.insert(tables.end(), msgs[1].tables.begin(), msgs[1].tables.end());
	for (size_t i = 0; i < tables.size(); i++)
	{
		EXPECT_EQ(tables[i], 17500 + i);
		EXPECT_EQ((i < 9 ? msgs[0].scans[i] : msgs[1].scans[0]), static_cast<int64>(i + 1));
	}
	/* The first datagram carries the transaction counts, the next none. */
	EXPECT_EQ(msgs[0].db, MyDatabaseId);
	EXPECT_EQ(msgs[0].commits, 1);
	EXPECT_EQ(msgs[1].commits, 0);

	/* Flushed: the slots are free and nothing is left to send. */
	EXPECT_EQ(find_tabstat_entry(17500), nullptr);
	// A relation opened before the flush has to go through vqstat_initstats again before it is
	// counted, since its old entry no longer stands for it.
	EXPECT_TRUE(flush_table_counts(true).empty());
}

TEST_F(VqStatTest, SharedCatalogCountsGoToDatabaseZero)
{
	FakeRelation shared(17600, RELKIND_RELATION, true);

	/*
	 * An unforced flush waits 500 ms after the last one (SetUp's), measured
	 * at the end of the last transaction: end this one later than that.
	 */
	std::this_thread::sleep_for(std::chrono::milliseconds(510));
	vq_test_start_command();
	vqstat_initstats(&shared.rel);
	vqstat_count_heap_scan(shared.rel.statsInfo);
	vq_test_commit_command();

	/* Unforced, with only shared counts: the commit count waits for a regular message. */
	std::vector<TableCountsMessage> msgs = flush_table_counts(false);

	ASSERT_EQ(msgs.size(), 1u);
	EXPECT_EQ(msgs[0].db, InvalidOid);
	EXPECT_EQ(msgs[0].commits, 0);
	EXPECT_EQ(msgs[0].tables, std::vector<Oid>{17600});

	/* Forced, the waiting commit goes out alone. */
	msgs = flush_table_counts(true);
	ASSERT_EQ(msgs.size(), 1u);
	EXPECT_EQ(msgs[0].db, MyDatabaseId);
	EXPECT_EQ(msgs[0].commits, 1);
	EXPECT_TRUE(msgs[0].tables.empty());
	// 40 bytes is the bare header: a message with no tables is still valid when it has transaction
	// counts to deliver.
	EXPECT_EQ(msgs[0].size, 40);
}

TEST_F(VqStatTest, ManyTablesFillSeveralBlocks)
{
	// At nine tables a datagram, 205 tables need 23 messages, the last one with 7. The identifiers
	// are joined below, so the test checks order and completeness but not the batch size.
	constexpr int kTables = 205;
	std::vector<FakeRelation> rels;

	rels.reserve(kTables);
	for (int i = 0; i < kTables; i++)
		rels.emplace_back(static_cast<Oid>(18000 + i));
	for (FakeRelation &fr : rels)
	{
		vqstat_initstats(&fr.rel);
		ASSERT_NE(fr.rel.statsInfo, nullptr);
		vqstat_count_heap_scan(fr.rel.statsInfo);
	}
	/* Opened again: the same entry. */
	for (FakeRelation &fr : rels)
	{
		TableStatus *before = fr.rel.statsInfo;

		// Clearing the pointer makes vqstat_initstats search by identifier. Getting the same
		// address back also shows that entries do not move while more tables are added, so
		// pointers handed out earlier stay valid.
		fr.rel.statsInfo = nullptr;
		vqstat_initstats(&fr.rel);
		EXPECT_EQ(fr.rel.statsInfo, before);
	}

	std::vector<Oid> sent;

	for (const TableCountsMessage &m : flush_table_counts(true))
		sent.insert(sent.end(), m.tables.begin(), m.tables.end());
	ASSERT_EQ(sent.size(), static_cast<size_t>(kTables));
	for (int i = 0; i < kTables; i++)
		EXPECT_EQ(sent[i], static_cast<Oid>(18000 + i));
}

/* A function as the timing code sees it: identifier and statistics level. */
struct FakeFunction
{
	FunctionLookupInfo flinfo{};
	FunctionCallFrame frame{};

	FakeFunction(Oid oid, uint8 level)
	{
		flinfo.fn_oid = oid;
		flinfo.fn_stats = level;
		// The frame refers to the flinfo member of the same object, so a FakeFunction has to stay
		// where it was built.
		frame.flinfo = &flinfo;
	}
};

// Taking none, pl and all as 0, 1 and 2, a function is timed when its own level is below the
// setting. Level 1 is thus skipped under pl and timed under all, and level 2 is not timed even
// under all.
TEST_F(VqStatTest, FunctionCallsAreTimedByTheirLevel)
{
	const struct
	{
		const char *setting;
		uint8		level;
		bool		tracked;
	} cases[] = {
		{"none", 0, false}, {"pl", 0, true}, {"pl", 1, false}, {"all", 1, true}, {"all", 2, false},
	};
	Oid			oid = 19000;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::string(c.setting) + " level " + std::to_string(c.level));
		SetConfigOption("track_functions", c.setting, VQC_SUSET, VQC_S_SESSION);
		FakeFunction f(oid++, c.level);
		FunctionUsageCounters fcu;

		vqstat_init_function_usage(&f.frame, &fcu);
		EXPECT_EQ(fcu.fs != nullptr, c.tracked);
		// Ending the call is allowed for an untracked function too, where fcu.fs is null, and must
		// not create an entry.
		vqstat_end_function_usage(&fcu, true);

		PendingFunctionCounts *fs = find_funcstat_entry(f.flinfo.fn_oid);

		EXPECT_EQ(fs != nullptr, c.tracked);
		if (fs != nullptr)
		{
			EXPECT_EQ(fs->f_numcalls, 1);
		}
	}
	SetConfigOption("track_functions", "none", VQC_SUSET, VQC_S_SESSION);
}

TEST_F(VqStatTest, NestedCallsAreNotCountedTwice)
{
	SetConfigOption("track_functions", "all", VQC_SUSET, VQC_S_SESSION);
	FakeFunction f(19100, 1);
	FakeFunction g(19101, 1);
	FunctionUsageCounters outer, inner, callee, part;

	/* f calls itself, and the inner f calls g. */
	vqstat_init_function_usage(&f.frame, &outer);
	vqstat_init_function_usage(&f.frame, &inner);
	vqstat_init_function_usage(&g.frame, &callee);
	// Calls are ended in the reverse order of their start, as real nested calls return. The self
	// times depend on this nesting.
	vqstat_end_function_usage(&callee, true);
	vqstat_end_function_usage(&inner, true);
	/* A set-returning call ended in parts counts once, at its last part. */
	vqstat_init_function_usage(&g.frame, &part);
	// Passing false adds the time but not the call, so g ends up with one call although it was
	// started twice.
	vqstat_end_function_usage(&part, false);
	vqstat_end_function_usage(&outer, true);

	// The counts are copied, not pointed to, because the flush below sets the entries back to zero
	// and the messages are compared with the values from before.
	const PendingFunctionCounts fs = *find_funcstat_entry(19100);
	const PendingFunctionCounts gs = *find_funcstat_entry(19101);

	EXPECT_EQ(fs.f_numcalls, 2);
	EXPECT_EQ(gs.f_numcalls, 1);
	/* g called nothing tracked: all its time is its own. */
	EXPECT_EQ(gs.f_self_time, gs.f_total_time);
	/* f's total is the outer call's time, which is f's own time plus g's. */
	EXPECT_EQ(fs.f_self_time + gs.f_self_time, fs.f_total_time);
	EXPECT_GT(fs.f_total_time, 0);

	/* The flush: one datagram, times in microseconds, counts zero after. */
	vq_test_drain_stat_socket();
	vqstat_report_stat(true);

	bool		seen = false;

	for (const std::string &d : vq_test_stat_datagrams())
	{
		// A forced flush may also send table counts or transaction counts, so other kinds are
		// skipped here.
		if (at32(d, 0) != 12)
			continue;
		ASSERT_FALSE(seen);
		seen = true;

		int32		n = at32(d, 12);

		ASSERT_EQ(n, 2);
		ASSERT_EQ(d.size(), static_cast<size_t>(16 + 32 * n));
		EXPECT_EQ(at32(d, 4), 16 + 32 * n);
		EXPECT_EQ(static_cast<Oid>(at32(d, 8)), MyDatabaseId);
		for (int i = 0; i < n; i++)
		{
			const size_t base = 16 + 32 * static_cast<size_t>(i);
			// The order of the two functions in the message is not fixed by the test, so the
			// expected counts are chosen by the identifier found.
			const PendingFunctionCounts &want = static_cast<Oid>(at32(d, base)) == 19100 ? fs : gs;

			EXPECT_EQ(static_cast<Oid>(at32(d, base)), want.f_id);
			EXPECT_EQ(at64(d, base + 8), want.f_numcalls);
			EXPECT_EQ(at64(d, base + 16), want.f_total_time / 1000);
			EXPECT_EQ(at64(d, base + 24), want.f_self_time / 1000);
		}
	}
	EXPECT_TRUE(seen);
	// Unlike a table's entry, a function's entry stays after the flush and only its counts are
	// cleared.
	EXPECT_EQ(find_funcstat_entry(19100)->f_numcalls, 0);
	EXPECT_EQ(find_funcstat_entry(19100)->f_total_time, 0);
	SetConfigOption("track_functions", "none", VQC_SUSET, VQC_S_SESSION);
}

TEST_F(VqStatTest, VacuumTellsTheCollectorWhatIsGone)
{
	/*
	 * The running files as a collector writes them: a database the cluster
	 * does not have, the shared catalogs, and this database with a table and
	 * a function that exist and 300 tables and a function that do not.
	 */
	constexpr Oid kGoneDb = 99999;
	constexpr Oid kGoneFunction = 91000;
	std::vector<Oid> gone;

	for (Oid relid = 90000; relid < 90300; relid++)
		gone.push_back(relid);

	std::vector<Oid> tables = {relation_oid::vq_class};

	tables.insert(tables.end(), gone.begin(), gone.end());
	vqstat_collector_forget();
	for (size_t i = 0; i < tables.size(); i += VQSTAT_NUM_TABENTRIES)
	{
		StatTableCountsMsg m;

		memset(&m, 0, sizeof(m));
		m.hdr.kind = VQSTAT_MTYPE_TABSTAT;
		m.databaseid = MyDatabaseId;
		m.nentries = static_cast<int32>(std::min<size_t>(VQSTAT_NUM_TABENTRIES, tables.size() - i));
		for (int j = 0; j < m.nentries; j++)
		{
			m.entry[j].t_id = tables[i + static_cast<size_t>(j)];
			m.entry[j].t_counts.t_numscans = 1;
		}
		m.hdr.size = vqstat_table_counts_size(m.nentries);
		ASSERT_TRUE(vqstat_collector_dispatch(&m, m.hdr.size));
	}

	StatFunctionCountsMsg f;

	memset(&f, 0, sizeof(f));
	f.hdr.kind = VQSTAT_MTYPE_FUNCSTAT;
	f.databaseid = MyDatabaseId;
	f.nentries = 2;
	f.entry[0].f_id = fn_oid::textin;
	f.entry[1].f_id = kGoneFunction;
	f.entry[0].f_numcalls = f.entry[1].f_numcalls = 1;
	f.hdr.size = vqstat_function_counts_size(2);
	ASSERT_TRUE(vqstat_collector_dispatch(&f, f.hdr.size));
	for (Oid db : {kGoneDb, InvalidOid})
	{
		StatDeadlockMsg d;

		memset(&d, 0, sizeof(d));
		d.hdr.kind = VQSTAT_MTYPE_DEADLOCK;
		d.hdr.size = sizeof(d);
		d.databaseid = db;
		ASSERT_TRUE(vqstat_collector_dispatch(&d, sizeof(d)));
	}
	(void) mkdir(vqstat_stat_directory, 0700);
	vqstat_write_statsfiles(false, true);
	vqstat_collector_forget();

	vq_test_drain_stat_socket();
	vq_test_start_command();
	vqstat_vacuum_stat();

	/* The test session's own database may have no row in the cluster's catalog: then it goes too. */
	std::vector<Oid> want_dropped = {kGoneDb};

	if (!SearchSysCacheExists(DatabaseByOid, ObjectIdGetDatum(MyDatabaseId)))
		want_dropped.insert(want_dropped.begin(), MyDatabaseId);
	vq_test_commit_command();

	std::vector<Oid> dropped_dbs;
	std::vector<Oid> purged_tables;
	std::vector<Oid> purged_functions;
	std::vector<int32> batches;

	for (const std::string &d : vq_test_stat_datagrams())
	{
		const int32 kind = at32(d, 0);

		if (kind == VQSTAT_MTYPE_DROPDB)
			dropped_dbs.push_back(static_cast<Oid>(at32(d, 8)));
		if (kind != VQSTAT_MTYPE_TABPURGE && kind != VQSTAT_MTYPE_FUNCPURGE)
			continue;

		const int32 n = at32(d, 12);

		EXPECT_EQ(static_cast<Oid>(at32(d, 8)), MyDatabaseId);
		ASSERT_EQ(d.size(), static_cast<size_t>(16 + 4 * n));
		EXPECT_EQ(at32(d, 4), 16 + 4 * n);
		for (int i = 0; i < n; i++)
			(kind == VQSTAT_MTYPE_TABPURGE ? purged_tables : purged_functions)
				.push_back(static_cast<Oid>(at32(d, 16 + 4 * static_cast<size_t>(i))));
		if (kind == VQSTAT_MTYPE_TABPURGE)
			batches.push_back(n);
	}
	vqstat_reset_all();

	std::sort(dropped_dbs.begin(), dropped_dbs.end());
	EXPECT_EQ(dropped_dbs, want_dropped);
	std::sort(purged_tables.begin(), purged_tables.end());
	EXPECT_EQ(purged_tables, gone);
	EXPECT_EQ(batches, (std::vector<int32>{VQSTAT_NUM_PURGE_OIDS, 300 - VQSTAT_NUM_PURGE_OIDS}));
	EXPECT_EQ(purged_functions, std::vector<Oid>{kGoneFunction});
}

}								/* namespace */
