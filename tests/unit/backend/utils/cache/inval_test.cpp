/*
 * inval_test.cpp
 *	  Cache invalidation messages: the bytes of each kind, the rules of the
 *	  transaction levels (applied here at command end, sent at commit,
 *	  applied here and dropped at abort, moved to the parent at
 *	  subtransaction commit), the relation-cache duplicates, the order of the
 *	  commit record's array, the init-file flag, replay, the callback
 *	  limits, and one process's committed change reaching another at its
 *	  next command; and, in a test cluster (whose rows the relation cache
 *	  rebuilds its entries from), a reset of every cache, what an abort
 *	  does to the entries of the transaction's own catalog rows, and what a
 *	  received message does to the catalog caches and to the callbacks.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_death.h"
#include "vq_test_catalog.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include "../../access/transam/wal_buffer_support.h"

#include <atomic>
#include <functional>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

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

/* One relation-cache callback and one system-cache callback on AccessMethodByName, for the process. */
void
register_recorders(void)
{
	static const bool done = (CacheRegisterRelcacheCallback(record_rel, 0),
							  CacheRegisterSyscacheCallback(AccessMethodByName, record_sys, 0), true);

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

/* The 16 bytes of a catalog-cache, whole-catalog or relation-cache message. */
Bytes
keyed(int kind, Oid db, uint32 value)
{
	Bytes		b(16, 0);

	b[0] = kind & 0xFF;
	for (int i = 0; i < 4; i++)
	{
		b[4 + i] = (db >> (8 * i)) & 0xFF;
		b[8 + i] = (value >> (8 * i)) & 0xFF;
	}
	return b;
}

/* Catalog scans started by cache misses. */
int			scans = 0;

void
count_scans(CatCache *, HeapTuple row)
{
	if (row == nullptr)
		scans++;
}

/*
 * A row of a catalog made here: every column zero (names empty) except
 * those given, columns of variable length null.
 */
HeapTuple
catalog_row(Relation catalog, Oid oid, const std::map<int, Datum> &given)
{
	TupleDesc	desc = RelationGetDescr(catalog);
	std::vector<Datum> values(desc->natts, 0);
	std::vector<bool> boolnulls(desc->natts, false);
	static NameData empty;

	for (int i = 0; i < desc->natts; i++)
	{
		auto		it = given.find(i + 1);

		if (it != given.end())
			values[i] = it->second;
		else if (desc->attrs[i]->attlen == -1)
			boolnulls[i] = true;
		else if (!desc->attrs[i]->attbyval)
			values[i] = PointerGetDatum(&empty);
	}

	bool		nulls[64];

	for (int i = 0; i < desc->natts; i++)
		nulls[i] = boolnulls[i];
	HeapTuple	row = heap_form_tuple(desc, values.data(), nulls);

	if (desc->tdhasoid)
		HeapTupleHeaderSetOid(row->t_data, oid);
	return row;
}

/* Whether a search of AccessMethodByName for the name reads the catalog (its entry is gone). */
bool
name_entry_gone(const char *name)
{
	const int	before = scans;

	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(name)), nullptr);
	return scans > before;
}

Datum
name_datum(const char *s)
{
	NameData   *n = static_cast<NameData *>(palloc0(sizeof(NameData)));

	namestrcpy(n, s);
	return PointerGetDatum(n);
}

/*
 * A session of database kDb in the test cluster: the catalogs with the
 * caches AccessMethodByName and AccessMethodByOid (vq_am) and RoleByName
 * and RoleByOid (the shared vq_authid) are the cluster's own, their
 * entries held open; every cache exists before the first catalog row
 * changes, as after process start-up.
 */
class InvalTest : public VqClusterSessionTest
{
protected:
	InvalTest() : VqClusterSessionTest(kDb) {}

	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		vq_test_enable_portals();
		CurrentResourceOwner = owner_;
		am_ = held_relation(relation_oid::vq_am);
		authid_ = held_relation(relation_oid::vq_authid);
		register_recorders();
		/* What the cluster's writing left in the queue is applied before the recorders count. */
		begin();
		commit();
		(void) drain();
		seen.clear();
		scans = 0;
		vq_catcache_scan_hook = count_scans;
	}
	void TearDown() override
	{
		vq_catcache_scan_hook = nullptr;
		VqClusterSessionTest::TearDown();
	}

	/* The cluster's catalog relid (vq_class, vq_attribute, vq_index), its entry held open. */
	Relation core_catalog(Oid relid) { return held_relation(relid); }

	/* A table of one int4 column c1, as catalog rows; the messages of its commit are drained. */
	Relation user_table(Oid relid)
	{
		begin();
		vq_test_catalog_add_table({.relid = relid, .name = "t", .columns = {{"c1", type_oid::int4}}});
		commit();

		Relation	rel = held_relation(relid);

		(void) drain();
		return rel;
	}

	Relation	am_ = nullptr;
	Relation	authid_ = nullptr;
};

}							/* namespace */

TEST_F(InvalTest, EachKindIsSixteenBytesInItsLayout)
{
	Relation	classes = core_catalog(relation_oid::vq_class);
	Relation	columns = core_catalog(relation_oid::vq_attribute);
	Relation	indexes = core_catalog(relation_oid::vq_index);
	Relation	table = user_table(16384);

	/* The hash values the caches compute from keys. */
	vq_test_start_command();
	const uint32 amOid = GetSysCacheHashValue(AccessMethodByOid, ObjectIdGetDatum(access_method_oid::btree));
	const uint32 amA = GetSysCacheHashValue(AccessMethodByName, CStringGetDatum("a"));
	const uint32 amB = GetSysCacheHashValue(AccessMethodByName, CStringGetDatum("b"));
	const uint32 roleOid = GetSysCacheHashValue(RoleByOid, ObjectIdGetDatum(role_oid::bootstrap_superuser));
	const uint32 roleName = GetSysCacheHashValue(RoleByName, CStringGetDatum("r"));
	const uint32 classOid = GetSysCacheHashValue(RelationByOid, ObjectIdGetDatum(0x1234));
	const uint32 className = GetSysCacheHashValue(RelationByNameSchema, CStringGetDatum("t1"), ObjectIdGetDatum(namespace_oid::public_));
	const uint32 colNumber = GetSysCacheHashValue(AttributeByNumber, ObjectIdGetDatum(16410), Int16GetDatum(1));
	const uint32 colName = GetSysCacheHashValue(AttributeByName, ObjectIdGetDatum(16410), CStringGetDatum("a"));
	const uint32 indexOid = GetSysCacheHashValue(IndexByIndexOid, ObjectIdGetDatum(16410));
	vq_test_commit_command();

	auto		am_row = [this](const char *name) { return catalog_row(am_, 403, {{1, name_datum(name)}}); };

	struct
	{
		const char *what;
		std::function<void()> make;
		std::vector<Bytes> expected;
	} cases[] = {
		{"a catalog row of a local catalog: one message per cache (the newest cache first), a second "
		 "for the cache whose key the update changes",
		 [&] { CacheInvalidateHeapTuple(am_, am_row("a"), am_row("b")); },
		 {keyed(AccessMethodByOid, kDb, amOid), keyed(AccessMethodByName, kDb, amA),
		  keyed(AccessMethodByName, kDb, amB)}},
		{"an update keeping the keys: one message per cache",
		 [&] { CacheInvalidateHeapTuple(am_, am_row("a"), am_row("a")); },
		 {keyed(AccessMethodByOid, kDb, amOid), keyed(AccessMethodByName, kDb, amA)}},
		{"a shared catalog's row: database 0",
		 [&] { CacheInvalidateHeapTuple(authid_, catalog_row(authid_, 10, {{1, name_datum("r")}}), nullptr); },
		 {keyed(RoleByOid, 0, roleOid), keyed(RoleByName, 0, roleName)}},
		{"a shared class row names its relation with database 0",
		 [&] {
			 CacheInvalidateHeapTuple(classes, catalog_row(classes, 0x1234, {{1, name_datum("t1")},
																		  {2, ObjectIdGetDatum(2200)},
																		  {15, BoolGetDatum(true)}}),
									  nullptr);
		 },
		 {keyed(RelationByOid, kDb, classOid), keyed(RelationByNameSchema, kDb, className),
		  {0xFE, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}}},
		{"a class row storing only its first two columns (the rest are null): this database",
		 [&] {
			 HeapTuple	full = catalog_row(classes, 0x1234, {{1, name_datum("t1")}, {2, ObjectIdGetDatum(2200)},
														 {15, BoolGetDatum(true)}});
			 /* The same header over the first two columns; what follows them is not the row's. */
			 HeapTupleHeader h = static_cast<HeapTupleHeader>(palloc0(full->t_len));

			 memcpy(h, full->t_data, full->t_len);
			 HeapTupleHeaderSetNatts(h, 2);
			 memset(reinterpret_cast<char *>(h) + h->t_hoff + 68, 0xFF, full->t_len - h->t_hoff - 68);

			 HeapTupleData shortRow = *full;

			 shortRow.t_data = h;
			 shortRow.t_len = h->t_hoff + 68;
			 CacheInvalidateHeapTuple(classes, &shortRow, nullptr);
		 },
		 {keyed(RelationByOid, kDb, classOid), keyed(RelationByNameSchema, kDb, className),
		  {0xFE, 0, 0, 0, 5, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}}},
		{"a column row names the relation in its first column, in this database",
		 [&] {
			 CacheInvalidateHeapTuple(columns, catalog_row(columns, 0, {{1, ObjectIdGetDatum(16410)},
																		{2, name_datum("a")},
																		{6, Int16GetDatum(1)}}),
									  nullptr);
		 },
		 {keyed(AttributeByNumber, kDb, colNumber), keyed(AttributeByName, kDb, colName),
		  {0xFE, 0, 0, 0, 5, 0, 0, 0, 0x1A, 0x40, 0, 0, 0, 0, 0, 0}}},
		{"an index row names the index in its first column",
		 [&] {
			 CacheInvalidateHeapTuple(indexes, catalog_row(indexes, 0, {{1, ObjectIdGetDatum(16410)}}), nullptr);
		 },
		 {keyed(IndexByIndexOid, kDb, indexOid), {0xFE, 0, 0, 0, 5, 0, 0, 0, 0x1A, 0x40, 0, 0, 0, 0, 0, 0}}},
		{"a table's row: nothing",
		 [&] { CacheInvalidateHeapTuple(table, catalog_row(table, 0, {{1, Int32GetDatum(1)}}), nullptr); }, {}},
		{"a TOAST table's row: nothing",
		 [&] {
			 FakeRelation toast(2840);

			 toast.row.relnamespace = namespace_oid::vq_toast;
			 CacheInvalidateHeapTuple(&toast.rel, am_row("a"), nullptr);
		 },
		 {}},
		{"bootstrap mode: nothing",
		 [&] {
			 const int32 saved = Mode;

			 Mode = PROCESSING_BOOTSTRAP;
			 CacheInvalidateHeapTuple(am_, am_row("a"), nullptr);
			 Mode = saved;
		 },
		 {}},
		{"whole catalogs, shared and local",
		 [] { CacheInvalidateCatalog(relation_oid::vq_database); CacheInvalidateCatalog(relation_oid::vq_namespace); },
		 {{0xFF, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0x04, 0, 0, 0, 0, 0, 0},
		  {0xFF, 0, 0, 0, 5, 0, 0, 0, 0x37, 0x0A, 0, 0, 0, 0, 0, 0}}},
		{"relation entries, local and shared",
		 [] {
			 FakeRelation a(16400), b(relation_oid::vq_database, true);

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

/* Puts an init file into the database directory "base/5". */
void
write_init_file(void)
{
	(void) mkdir("base", 0700);
	(void) mkdir("base/5", 0700);
	FILE	   *f = fopen("base/5/" RELCACHE_INIT_FILENAME, "w");

	ASSERT_NE(f, nullptr);
	fputs("x", f);
	fclose(f);
}

bool
init_file_exists(void)
{
	struct stat st;

	return stat("base/5/" RELCACHE_INIT_FILENAME, &st) == 0;
}

/*
 * A committed change of a relation kept in the database's init file (one
 * the catalog caches read, or the trigger index) removes the file; shared
 * relations and others leave it.  Replay removes the file of the database
 * the commit record names.
 */
TEST_F(InvalTest, InitFileFlagRemovesTheFileAroundTheSending)
{
	struct
	{
		Oid			relid;
		bool		shared;
		bool		flag;
	} cases[] = {
		{relation_oid::vq_class, false, true},
		{index_oid::vq_class_oid_index, false, true},
		{index_oid::vq_trigger_tgrelid_tgname_index, false, true},
		{relation_oid::vq_database, true, false},	/* shared: the databases' init files keep it */
		{16400, false, false},
	};
	char	   *saved = DatabasePath;
	char		dbpath[] = "base/5";

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.relid);
		write_init_file();
		DatabasePath = dbpath;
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
		DatabasePath = saved;
		EXPECT_EQ(init_file_exists(), !c.flag);
		EXPECT_EQ(drain().size(), 1u);
	}

	/* Replay: nothing for no messages; the named database's file otherwise. */
	SharedInvalidMessage one{};

	one.data[0] = 0xFE;
	write_init_file();
	ProcessCommittedInvalidationMessages(&one, 0, true, kDb, 1663);
	EXPECT_TRUE(init_file_exists());
	EXPECT_TRUE(drain().empty());
	ProcessCommittedInvalidationMessages(&one, 1, false, kDb, 1663);
	EXPECT_TRUE(init_file_exists()) << "no init-file flag";
	EXPECT_EQ(drain().size(), 1u);
	ProcessCommittedInvalidationMessages(&one, 1, true, kDb, 1663);
	EXPECT_FALSE(init_file_exists());
	EXPECT_EQ(DatabasePath, saved);
	EXPECT_EQ(drain().size(), 1u);
}

TEST_F(InvalTest, CallbackSlotsAndStrangeKindsEndTheProcess)
{
	ScopedDeathTestStyle style("fast");

	/*
	 * This process holds one relation-cache callback and one system-cache
	 * one already: the test's own.  The kept answers (the role cache's,
	 * which the first superuser check fills, among them) are called from
	 * their table and take no slot.
	 */
	(void) superuser_arg(role_oid::bootstrap_superuser);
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

/*
 * Over a test cluster, whose catalogs are rows that the relation cache can
 * rebuild its entries from after the reset (vq_am holds the B-tree's row
 * only, vq_authid none).
 */
namespace
{

class InvalResetTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		register_recorders();
		/* What the cluster's writing left in the queue is applied before the recorders count. */
		begin();
		commit();
		seen.clear();
		scans = 0;
		vq_catcache_scan_hook = count_scans;
	}
	void TearDown() override
	{
		vq_catcache_scan_hook = nullptr;
		VqClusterSessionTest::TearDown();
	}
};

}								/* namespace */

TEST_F(InvalResetTest, AProcessThatLostMessagesResetsEveryCache)
{
	vq_test_start_command();
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum("no_such_method")), nullptr);
	EXPECT_EQ(SearchSysCache(RoleByName, CStringGetDatum("r")), nullptr);
	const int	before = scans;

	/* More messages than the queue holds, of a database nobody is in: this reader falls off. */
	std::vector<SharedInvalidMessage> msgs(MAXNUMMESSAGES + 100);

	for (SharedInvalidMessage &m : msgs)
		m.data[4] = 0xF0;
	SendSharedInvalidMessages(msgs.data(), static_cast<int>(msgs.size()));
	AcceptInvalidationMessages();
	EXPECT_EQ(seen, (std::vector<std::string>{"sys0:1:0", "rel:0"}));
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum("no_such_method")), nullptr);
	EXPECT_EQ(SearchSysCache(RoleByName, CStringGetDatum("r")), nullptr);
	EXPECT_EQ(scans, before + 2) << "both caches lost their entries";
	vq_test_commit_command();
}

/*
 * The same session holding its access-method catalog open: a catalog of
 * the cluster, whose rows the tests add with plain heap calls (its caches
 * read it by heap scans, never through its indexes).  The name kAbsent has
 * no row.
 */
namespace
{

constexpr const char *kAbsent = "probe";

class InvalClusterCatalogTest : public InvalResetTest
{
protected:
	void SetUp() override
	{
		InvalResetTest::SetUp();
		am_ = RelationIdGetRelation(relation_oid::vq_am);
		ASSERT_NE(am_, nullptr);
		(void) drain();
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		if (am_ != nullptr)
			RelationClose(am_);
		am_ = nullptr;
		InvalResetTest::TearDown();
	}

	Relation	am_ = nullptr;
};

}								/* namespace */

/*
 * A catalog row inserted and then cached in a later command: an abort
 * drops the entry here and sends nothing; a rolled-back subtransaction
 * drops its own rows' entries and leaves the parent's messages, which the
 * commit sends.
 */
TEST_F(InvalClusterCatalogTest, AbortDropsWhatTheTransactionCachedAndSendsNothing)
{
	auto		insert_am = [this](Oid oid, const char *name) {
		HeapTuple	row = catalog_row(am_, oid, {{1, name_datum(name)}});

		(void) heap_insert(am_, row, GetCurrentCommandId(true), 0, nullptr);
	};
	auto		cached = [](const char *name) {
		HeapTuple	tup = SearchSysCache(AccessMethodByName, CStringGetDatum(name));

		if (tup != nullptr)
			ReleaseSysCache(tup);
		return tup != nullptr;
	};

	vq_test_start_command();
	insert_am(800, "probe_method");
	CommandCounterIncrement();
	EXPECT_TRUE(cached("probe_method")) << "the transaction's own row, at its next command";
	vq_test_abort_command();
	EXPECT_TRUE(drain().empty());
	vq_test_start_command();
	scans = 0;
	EXPECT_FALSE(cached("probe_method"));
	EXPECT_EQ(scans, 1) << "the entry went with the abort";
	vq_test_commit_command();

	vq_test_start_command();
	insert_am(801, "p");
	CommandCounterIncrement();
	vq_test_begin_subtransaction();
	insert_am(802, "s");
	CommandCounterIncrement();
	EXPECT_TRUE(cached("s"));
	vq_test_end_subtransaction(false);
	scans = 0;
	EXPECT_FALSE(cached("s"));
	EXPECT_TRUE(cached("p")) << "the parent's row, cached after the rollback";
	EXPECT_EQ(scans, 2);
	const uint32 p = GetSysCacheHashValue(AccessMethodByName, CStringGetDatum("p"));
	const uint32 pOid = GetSysCacheHashValue(AccessMethodByOid, ObjectIdGetDatum(801));
	vq_test_commit_command();

	std::vector<Bytes> sent;

	for (const SharedInvalidMessage &m : drain())
		sent.push_back(bytes_of(m));
	EXPECT_EQ(sent, (std::vector<Bytes>{keyed(AccessMethodByOid, kVqClusterDb, pOid), keyed(AccessMethodByName, kVqClusterDb, p)}));
}

TEST_F(InvalClusterCatalogTest, ReceivedMessagesReachTheCachesOfThisDatabase)
{
	auto		msg = [](int8 kind, Oid db, uint32 value) {
		SharedInvalidMessage m{};

		m.data[0] = static_cast<unsigned char>(kind);
		memcpy(m.data + 4, &db, 4);
		memcpy(m.data + 8, &value, 4);
		return m;
	};
	vq_test_start_command();
	const uint32 absent = GetSysCacheHashValue(AccessMethodByName, CStringGetDatum(kAbsent));
	const uint32 other = GetSysCacheHashValue(AccessMethodByName, CStringGetDatum("other"));
	vq_test_commit_command();
	const std::string b = std::to_string(absent);

	/* What each message does to the remembered absence of the name and to the callbacks. */
	struct
	{
		SharedInvalidMessage m;
		bool		entryGone;
		std::vector<std::string> callbacks;
	} cases[] = {
		{msg(AccessMethodByName, kVqClusterDb, absent), true, {"sys0:1:" + b}},
		{msg(AccessMethodByName, 0, absent), true, {"sys0:1:" + b}},
		{msg(AccessMethodByName, kVqClusterDb + 1, absent), false, {}},
		{msg(AccessMethodByName, kVqClusterDb, other), false, {"sys0:1:" + std::to_string(other)}},
		{msg(AccessMethodByOid, kVqClusterDb, absent), false, {}},		/* another cache, without callbacks */
		{msg(-1, kVqClusterDb, relation_oid::vq_am), true, {"sys0:1:0"}},
		{msg(-1, 0, relation_oid::vq_am), true, {"sys0:1:0"}},
		{msg(-1, kVqClusterDb, relation_oid::vq_namespace), false, {}},
		{msg(-1, kVqClusterDb + 1, relation_oid::vq_am), false, {}},
		{msg(-2, 0, relation_oid::vq_database), false, {"rel:1262"}},
		{msg(-2, kVqClusterDb, 16400), false, {"rel:16400"}},
		{msg(-2, kVqClusterDb + 1, 16400), false, {}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << static_cast<int>(static_cast<int8>(c.m.data[0])) << " "
					 << (c.m.data[4] | c.m.data[5] << 8));
		vq_test_start_command();
		EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kAbsent)), nullptr);
		seen.clear();
		ProcessCommittedInvalidationMessages(const_cast<SharedInvalidMessage *>(&c.m), 1, false, kVqClusterDb, tablespace_oid::vq_default);
		AcceptInvalidationMessages();
		EXPECT_EQ(seen, c.callbacks);
		EXPECT_EQ(name_entry_gone(kAbsent), c.entryGone);
		vq_test_commit_command();
	}
}
