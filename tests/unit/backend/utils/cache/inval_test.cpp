/*
 * inval_test.cpp
 *	  Cache invalidation messages: the bytes of each kind, the rules of the
 *	  transaction levels (applied here at command end, sent at commit,
 *	  applied here and dropped at abort, moved to the parent at
 *	  subtransaction commit), the relation-cache duplicates, the order of the
 *	  commit record's array, the init-file flag, replay, the callback limits
 *	  and filters, and one process's committed change reaching another at its
 *	  next command.
 */
#include "vq_test.h"
#include "vq_test_death.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include <atomic>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "access/htup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/inval.h"
#include "utils/rel.h"

namespace
{

constexpr Oid kDb = 5;

using Bytes = std::vector<int>;

Bytes
bytes_of(const SharedInvalidMessage &m)
{
	return Bytes(m.data, m.data + 16);
}

/* What reached this process's callbacks, as "sys:<cache>:<hash>" and "rel:<relation>". */
std::vector<std::string> seen;

void
record_sys(Datum arg, int cacheid, uint32 hash)
{
	seen.push_back("sys" + std::to_string(arg) + ":" + std::to_string(cacheid) + ":" + std::to_string(hash));
}

void
record_rel(Datum arg, Oid relid)
{
	(void) arg;
	seen.push_back("rel:" + std::to_string(relid));
}

/* One relation-cache callback and one system-cache callback on cache 7, for the process. */
void
register_recorders(void)
{
	static const bool done = (CacheRegisterRelcacheCallback(record_rel, 0),
							  CacheRegisterSyscacheCallback(7, record_sys, 0), true);

	(void) done;
}

std::vector<SharedInvalidMessage> received;

void
capture(SharedInvalidMessage *msg)
{
	received.push_back(*msg);
}

void
no_reset(void)
{
	ADD_FAILURE() << "unexpected reset";
}

/* The messages now in the queue for this process. */
std::vector<SharedInvalidMessage>
drain(void)
{
	received.clear();
	ReceiveSharedInvalidMessages(capture, no_reset);
	return received;
}

/* A bare relation entry of that OID (optionally shared). */
struct FakeRelation
{
	explicit FakeRelation(Oid relid, bool shared = false)
	{
		memset(&row, 0, sizeof row);
		row.relisshared = shared;
		rel.relId = relid;
		rel.classRow = &row;
	}
	RelationData rel{};
	FormData_vq_class row;
};

/* A catalog row whose data starts with `first` (a class row: a whole class record), with an OID. */
struct FakeRow
{
	FakeRow(Oid oid, const void *first, size_t len)
	{
		memset(buf, 0, sizeof buf);
		auto	   *h = reinterpret_cast<HeapTupleHeaderData *>(buf);

		h->t_hoff = 32;
		h->t_infomask = HEAP_HASOID;
		HeapTupleHeaderSetOid(h, oid);
		memcpy(buf + 32, first, len);
		tuple.t_data = h;
		tuple.t_len = static_cast<uint32>(32 + len);
	}
	alignas(8) char buf[32 + sizeof(FormData_vq_class)];
	HeapTupleData tuple{};
};

/* Changes one row of the catalog (or table) relid; with_new: an update to the same row. */
void
change_row(Oid relid, bool shared, Oid oid, const void *first, size_t len, bool with_new)
{
	FakeRelation rel(relid, shared);
	FakeRow		row(oid, first, len);

	CacheInvalidateHeapTuple(&rel.rel, &row.tuple, with_new ? &row.tuple : nullptr);
}

/* The catalog cache as the tests see it: a row change touches caches 7 and 9. */
std::vector<std::string> catcache_calls;

void
prepare_tuple(RelationData *relation, HeapTupleData *tuple, HeapTupleData *newtuple,
			  void (*reg)(int, uint32, Oid))
{
	(void) tuple;
	reg(7, 0xA1B2C3D4u, relation->relId == 1260 ? InvalidOid : MyDatabaseId);
	if (newtuple != nullptr)
		reg(9, 0x01020304u, MyDatabaseId);
}

class InvalTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		saved_db_ = MyDatabaseId;
		MyDatabaseId = kDb;
		StartWal();
		InitProcess();
		SharedInvalBackendInit(false);
		MyProc->databaseId = kDb;
		saved_caches_ = vq_inval_caches;
		vq_inval_caches.catcache_prepare_tuple = prepare_tuple;
		vq_inval_caches.catcache_invalidate = [](int id, uint32 hash) {
			catcache_calls.push_back("inv:" + std::to_string(id) + ":" + std::to_string(hash));
		};
		vq_inval_caches.catcache_flush_catalog = [](Oid cat) {
			catcache_calls.push_back("flush:" + std::to_string(cat));
		};
		vq_inval_caches.relcache_invalidate_entry = [](Oid rel) {
			catcache_calls.push_back("relcache:" + std::to_string(rel));
		};
		register_recorders();
		(void) drain();
		seen.clear();
		catcache_calls.clear();
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		vq_inval_caches = saved_caches_;
		MyDatabaseId = saved_db_;
		WalTest::TearDown();
	}

	Oid			saved_db_ = InvalidOid;
	VqInvalCacheEntryPoints saved_caches_{};
};

}							/* namespace */

TEST_F(InvalTest, EachKindIsSixteenBytesInItsLayout)
{
	FormData_vq_class shared_class{};

	shared_class.relisshared = true;
	const Oid	attrelid = 16410;

	struct
	{
		const char *what;
		std::function<void()> make;
		std::vector<Bytes> expected;
	} cases[] = {
		{"a catalog row of a local catalog: one message per cache, two when the new row differs",
		 [] { change_row(2615, false, 0, "x", 1, true); },
		 {{7, 0, 0, 0, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0},
		  {9, 0, 0, 0, 5, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0}}},
		{"a shared catalog's row: database 0",
		 [] { change_row(1260, true, 0, "x", 1, false); },
		 {{7, 0, 0, 0, 0, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0}}},
		{"a shared class row names its relation with database 0",
		 [&] { change_row(1259, false, 0x1234, &shared_class, sizeof shared_class, false); },
		 {{7, 0, 0, 0, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0},
		  {0xFE, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}}},
		{"a column row names the relation in its first column, in this database",
		 [&] { change_row(1249, false, 0, &attrelid, sizeof attrelid, false); },
		 {{7, 0, 0, 0, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0},
		  {0xFE, 0, 0, 0, 5, 0, 0, 0, 0x1A, 0x40, 0, 0, 0, 0, 0, 0}}},
		{"an index row names the index in its first column",
		 [&] { change_row(2610, false, 0, &attrelid, sizeof attrelid, false); },
		 {{7, 0, 0, 0, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0},
		  {0xFE, 0, 0, 0, 5, 0, 0, 0, 0x1A, 0x40, 0, 0, 0, 0, 0, 0}}},
		{"a table's row: nothing", [] { change_row(16384, false, 0, "x", 1, false); }, {}},
		{"a TOAST table's row: nothing",
		 [] {
			 FakeRelation toast(2840);
			 FakeRow	 row(0, "x", 1);

			 toast.row.relnamespace = 99;
			 CacheInvalidateHeapTuple(&toast.rel, &row.tuple, nullptr);
		 },
		 {}},
		{"bootstrap mode: nothing",
		 [] {
			 const int32 saved = Mode;

			 Mode = PROCESSING_BOOTSTRAP;
			 change_row(2615, false, 0, "x", 1, false);
			 Mode = saved;
		 },
		 {}},
		{"whole catalogs, shared and local",
		 [] { CacheInvalidateCatalog(1262); CacheInvalidateCatalog(2615); },
		 {{0xFF, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0x04, 0, 0, 0, 0, 0, 0},
		  {0xFF, 0, 0, 0, 5, 0, 0, 0, 0x37, 0x0A, 0, 0, 0, 0, 0, 0}}},
		{"relation entries, local and shared",
		 [] {
			 FakeRelation a(16400), b(1262, true);

			 CacheInvalidateRelcache(&a.rel);
			 CacheInvalidateRelcache(&b.rel);
		 },
		 {{0xFE, 0, 0, 0, 5, 0, 0, 0, 0x10, 0x40, 0, 0, 0, 0, 0, 0},
		  {0xFE, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0x04, 0, 0, 0, 0, 0, 0}}},
		{"storage of a permanent relation and of another backend's",
		 [] {
			 CacheInvalidateSmgr({{1663, 5, 0x11223344}, -1});
			 CacheInvalidateSmgr({{1663, 5, 16500}, 0x012345});
		 },
		 {{0xFD, 0xFF, 0xFF, 0xFF, 0x7F, 6, 0, 0, 5, 0, 0, 0, 0x44, 0x33, 0x22, 0x11},
		  {0xFD, 0x01, 0x45, 0x23, 0x7F, 6, 0, 0, 5, 0, 0, 0, 0x74, 0x40, 0, 0}}},
		{"relation maps, shared and local",
		 [] { CacheInvalidateRelmap(0); CacheInvalidateRelmap(kDb); },
		 {{0xFC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
		  {0xFC, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		c.make();
		vq_test_commit_command();

		std::vector<Bytes> got;

		for (const SharedInvalidMessage &m : drain())
			got.push_back(bytes_of(m));
		EXPECT_EQ(got, c.expected);
	}
}

TEST_F(InvalTest, StorageMessageOfAPermanentRelationDecodesToNoBackend)
{
	/* The receiver rebuilds the backend id from the signed byte and the low half. */
	CacheInvalidateSmgr({{1663, 5, 16500}, -1});
	const std::vector<SharedInvalidMessage> msgs = drain();

	ASSERT_EQ(msgs.size(), 1u);
	const int32 backend = static_cast<int32>(static_cast<uint32>(static_cast<int8>(msgs[0].data[1])) << 16) |
		(msgs[0].data[2] | msgs[0].data[3] << 8);

	EXPECT_EQ(backend, -1);
}

TEST_F(InvalTest, LevelsApplySendAndDropTheirMessages)
{
	FakeRelation a(16400), b(16401), c(16402);
	/* Relation 16400 changed by one command, 16401 by the next, then the end. */
	auto		two_commands = [&](bool commit) {
		vq_test_start_command();
		CacheInvalidateRelcache(&a.rel);
		CommandCounterIncrement();
		CacheInvalidateRelcache(&b.rel);
		if (commit)
			vq_test_commit_command();
		else
			vq_test_abort_command();
	};

	struct
	{
		const char *what;
		std::function<void()> run;
		std::vector<std::string> seen_here;		/* applied in this process during run */
		std::vector<int> sent;	/* relation OIDs sent, the last command's first */
	} cases[] = {
		{"command end applies; commit sends every command's messages",
		 [&] { two_commands(true); }, {"rel:16400"}, {16401, 16400}},
		{"abort applies the finished commands' messages and sends nothing",
		 [&] { two_commands(false); }, {"rel:16400", "rel:16400"}, {}},
		{"one relation message per relation and command",
		 [&] {
			 vq_test_start_command();
			 CacheInvalidateRelcache(&a.rel);
			 CacheInvalidateRelcache(&a.rel);
			 CacheInvalidateRelcache(&b.rel);
			 CommandCounterIncrement();
			 CacheInvalidateRelcache(&a.rel);
			 vq_test_commit_command();
		 },
		 {"rel:16400", "rel:16401"}, {16400, 16400, 16401}},
		{"a rolled-back subtransaction is undone here; the parent's messages stay",
		 [&] {
			 vq_test_start_command();
			 CacheInvalidateRelcache(&a.rel);
			 CommandCounterIncrement();
			 vq_test_begin_subtransaction();
			 CacheInvalidateRelcache(&b.rel);
			 CommandCounterIncrement();
			 CacheInvalidateRelcache(&c.rel);
			 vq_test_end_subtransaction(false);
			 vq_test_commit_command();
		 },
		 {"rel:16400", "rel:16401", "rel:16401"}, {16400}},
		{"a committed subtransaction's messages go with the parent's",
		 [&] {
			 vq_test_start_command();
			 CacheInvalidateRelcache(&a.rel);
			 CommandCounterIncrement();
			 vq_test_begin_subtransaction();
			 CacheInvalidateRelcache(&b.rel);
			 vq_test_end_subtransaction(true);
			 vq_test_commit_command();
		 },
		 {"rel:16400", "rel:16401"}, {16401, 16400}},
	};

	for (const auto &cs : cases)
	{
		SCOPED_TRACE(cs.what);
		seen.clear();
		cs.run();
		EXPECT_EQ(seen, cs.seen_here);

		std::vector<int> sent;

		for (const SharedInvalidMessage &m : drain())
		{
			EXPECT_EQ(m.data[0], 0xFE);
			sent.push_back(m.data[8] | m.data[9] << 8);
		}
		EXPECT_EQ(sent, cs.sent);
	}
}

TEST_F(InvalTest, CommitArrayHoldsTheCurrentThenThePriorListsNewestChunkFirst)
{
	vq_test_start_command();
	/* 40 catalog messages in the first command: a chunk of 32, then one of 64 in front. */
	for (Oid cat = 1; cat <= 40; cat++)
		CacheInvalidateCatalog(3000 + cat);
	FakeRelation a(16400), b(16401);

	CacheInvalidateRelcache(&a.rel);
	CommandCounterIncrement();
	CacheInvalidateCatalog(4000);
	CacheInvalidateRelcache(&b.rel);

	SharedInvalidMessage *msgs = nullptr;
	bool		initFile = true;
	const int	n = xactGetCommittedInvalidationMessages(&msgs, &initFile);

	EXPECT_FALSE(initFile);
	ASSERT_EQ(n, 43);
	std::vector<int> order;

	for (int i = 0; i < n; i++)
		order.push_back(msgs[i].data[8] | msgs[i].data[9] << 8);
	std::vector<int> expected = {4000, 16401};

	for (int cat = 33; cat <= 40; cat++)
		expected.push_back(3000 + cat);
	for (int cat = 1; cat <= 32; cat++)
		expected.push_back(3000 + cat);
	expected.push_back(16400);
	EXPECT_EQ(order, expected);
	vq_test_commit_command();
}

TEST_F(InvalTest, InitFileFlagRemovesTheFileAroundTheSending)
{
	static std::vector<std::string> steps;

	vq_inval_caches.relation_in_init_file = [](Oid rel) { return rel == 1259 || rel == 1262; };
	vq_inval_caches.init_file_pre_invalidate = [] {
		steps.push_back(std::string("pre:") + (DatabasePath ? DatabasePath : "-"));
	};
	vq_inval_caches.init_file_post_invalidate = [] { steps.push_back("post"); };

	struct
	{
		Oid			relid;
		bool		shared;
		bool		flag;
	} cases[] = {
		{1259, false, true},
		{1262, true, false},	/* shared: the databases' init files keep it */
		{16400, false, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.relid);
		steps.clear();
		vq_test_start_command();
		vq_test_begin_subtransaction();
		FakeRelation r(c.relid, c.shared);

		CacheInvalidateRelcache(&r.rel);
		vq_test_end_subtransaction(true);

		SharedInvalidMessage *msgs = nullptr;
		bool		flag = false;

		EXPECT_EQ(xactGetCommittedInvalidationMessages(&msgs, &flag), 1);
		EXPECT_EQ(flag, c.flag);
		vq_test_commit_command();
		EXPECT_EQ(steps.size(), c.flag ? 2u : 0u);
		EXPECT_EQ(drain().size(), 1u);
	}

	/* Replay: nothing for no messages; the named database's directory for the file. */
	steps.clear();
	SharedInvalidMessage one{};

	one.data[0] = 0xFE;
	ProcessCommittedInvalidationMessages(&one, 0, true, kDb, 1663);
	EXPECT_TRUE(steps.empty());
	EXPECT_TRUE(drain().empty());
	ProcessCommittedInvalidationMessages(&one, 1, true, kDb, 1663);
	EXPECT_EQ(steps, (std::vector<std::string>{"pre:base/5", "post"}));
	EXPECT_EQ(drain().size(), 1u);
}

TEST_F(InvalTest, ReceivedMessagesReachTheCachesOfThisDatabase)
{
	auto		msg = [](int8 kind, Oid db, uint32 value) {
		SharedInvalidMessage m{};

		m.data[0] = static_cast<unsigned char>(kind);
		memcpy(m.data + 4, &db, 4);
		memcpy(m.data + 8, &value, 4);
		return m;
	};
	struct
	{
		SharedInvalidMessage m;
		std::vector<std::string> calls;
		std::vector<std::string> callbacks;
	} cases[] = {
		{msg(7, kDb, 99), {"inv:7:99"}, {"sys0:7:99"}},
		{msg(7, 0, 98), {"inv:7:98"}, {"sys0:7:98"}},
		{msg(7, kDb + 1, 97), {}, {}},
		{msg(8, kDb, 96), {"inv:8:96"}, {}},		/* no callback on cache 8 */
		{msg(-1, kDb, 2615), {"flush:2615"}, {}},
		{msg(-1, kDb + 1, 2615), {}, {}},
		{msg(-2, 0, 1262), {"relcache:1262"}, {"rel:1262"}},
		{msg(-2, kDb + 1, 16400), {}, {}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m.data[0]);
		catcache_calls.clear();
		seen.clear();
		ProcessCommittedInvalidationMessages(const_cast<SharedInvalidMessage *>(&c.m), 1, false, kDb, 1663);
		AcceptInvalidationMessages();
		EXPECT_EQ(catcache_calls, c.calls);
		EXPECT_EQ(seen, c.callbacks);
	}
}

TEST_F(InvalTest, CallbackSlotsAndStrangeKindsEndTheProcess)
{
	ScopedDeathTestStyle style("fast");

	/* This process holds one system-cache and one relation-cache callback already. */
	EXPECT_EXIT({
		for (int i = 1; i < 32; i++)
			CacheRegisterSyscacheCallback(i, record_sys, 0);
		_exit(3);
	}, testing::ExitedWithCode(3), "");
	EXPECT_DEATH({
		for (int i = 1; i <= 32; i++)
			CacheRegisterSyscacheCallback(i, record_sys, 0);
	}, "out of syscache_callback_list slots");
	EXPECT_EXIT({
		for (int i = 1; i < 5; i++)
			CacheRegisterRelcacheCallback(record_rel, 0);
		_exit(3);
	}, testing::ExitedWithCode(3), "");
	EXPECT_DEATH({
		for (int i = 1; i <= 5; i++)
			CacheRegisterRelcacheCallback(record_rel, 0);
	}, "out of relcache_callback_list slots");

	for (int kind : {62, 100, -5, -128})
	{
		SCOPED_TRACE(kind);
		SharedInvalidMessage m{};

		m.data[0] = static_cast<unsigned char>(kind);
		EXPECT_DEATH({
			ProcessCommittedInvalidationMessages(&m, 1, false, kDb, 1663);
			AcceptInvalidationMessages();
		}, "unrecognized SI message ID: " + std::to_string(kind));
	}
}

/* ---- two processes ---- */

namespace
{
struct InvalBoard
{
	std::atomic<int> committed;
	std::atomic<int> before;	/* relation messages the reader saw before the commit */
	std::atomic<int> after;		/* ... at its next command after it */
};

InvalBoard *
board()
{
	return static_cast<InvalBoard *>(multiproc_shared_area());
}

void
session_start(void)
{
	SharedInvalBackendInit(false);
	MyDatabaseId = kDb;
	MyProc->databaseId = kDb;
	InitXLOGAccess();
}

std::atomic<int> *counter = nullptr;

void
count_16500(Datum arg, Oid relid)
{
	(void) arg;
	if (relid == 16500 && counter != nullptr)
		(*counter)++;
}
}							/* namespace */

/* Changes relation 16500 in a transaction and commits. */
VQ_MULTIPROC_ROLE(inval_writer)
{
	session_start();
	FakeRelation r(16500);

	vq_test_start_command();
	CacheInvalidateRelcache(&r.rel);
	vq_test_commit_command();
	board()->committed = 1;
	return 0;
}

/* Sees nothing at a command before the writer's commit, the change at its first one after. */
VQ_MULTIPROC_ROLE(inval_reader)
{
	session_start();
	CacheRegisterRelcacheCallback(count_16500, 0);
	counter = &board()->before;
	vq_test_start_command();
	vq_test_commit_command();
	board()->committed = 2;	/* the writer may go */
	CHILD_CHECK(poll_until([] { return board()->committed.load() == 1; }, 5000));
	counter = &board()->after;
	vq_test_start_command();
	vq_test_commit_command();
	return 0;
}

TEST_F(InvalTest, OneProcessCommittedChangeIsSeenAtAnotherNextCommand)
{
	StartRole("inval_reader");
	ASSERT_TRUE(poll_until([] { return board()->committed.load() == 2; }, 5000));
	StartRole("inval_writer");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(board()->before.load(), 0);
	EXPECT_EQ(board()->after.load(), 1);
}

TEST_F(InvalTest, AProcessThatLostMessagesResetsEveryCache)
{
	vq_inval_caches.catcache_reset_all = [] { catcache_calls.push_back("reset"); };
	vq_inval_caches.relcache_invalidate_all = [] { catcache_calls.push_back("relcache-all"); };

	/* More messages than the queue holds, of a database nobody is in: this reader falls off. */
	std::vector<SharedInvalidMessage> msgs(MAXNUMMESSAGES + 100);

	for (SharedInvalidMessage &m : msgs)
		m.data[4] = 0xF0;
	SendSharedInvalidMessages(msgs.data(), static_cast<int>(msgs.size()));
	AcceptInvalidationMessages();
	EXPECT_EQ(catcache_calls, (std::vector<std::string>{"reset", "relcache-all"}));
	EXPECT_EQ(seen, (std::vector<std::string>{"sys0:7:0", "rel:0"}));
}
