/*
 * catcache_test.cpp
 *	  The catalog caches in a test cluster, over its access-method catalog
 *	  with rows added here: remembered absences and what ends them, rows
 *	  invalidated while pinned, list searches undone by an error, hash
 *	  values from keys and from rows, the front end's checks, the leak
 *	  warnings at commit; a cache whose misses read its catalog through the
 *	  catalog's B-tree index; a catalog lacking a key column of its cache.
 */
#include "vq_test.h"
#include "vq_test_death.h"
#include "guc_test_support.h"
#include "vq_test_cluster_table.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include "../../access/transam/wal_buffer_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/genam.h"
#include "catalog/vq_am.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_enum.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "utils/builtins.h"
#include "storage/sinvaladt.h"
#include "utils/catcache.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/syscache.h"
#include "utils/guc.h"
#include "vqmaster/vqstat.h"

namespace
{

constexpr Oid kAmCatalog = relation_oid::vq_am;

/*
 * The test's own access-method rows, beside the cluster's B-tree row
 * ("btree", 403): a name and an OID the cluster does not hold.
 */
constexpr const char *kProbe = "probe";
constexpr Oid kProbeOid = 9403;

int scans = 0;			/* catalog scans started by cache misses on counted_catalog */
int rows_seen = 0;		/* rows those scans returned */
int fail_at_row = 0;	/* raise an error at this row (0: never) */
Oid counted_catalog = InvalidOid;	/* the catalog whose caches' misses are counted */

void
count_scans(CatCache *cache, HeapTuple row)
{
	if (cache->reloid != counted_catalog)
		return;
	if (row == nullptr)
	{
		scans++;
		rows_seen = 0;
		return;
	}
	if (++rows_seen == fail_at_row)
		elog(ERROR, "scan failed at row %d", rows_seen);
}

/*
 * The caches of the cluster's own access-method catalog, whose entry the
 * fixture holds open; rows are added and removed with plain heap calls (the
 * caches of this catalog read it by heap scans, never through its indexes,
 * so the indexes are left alone).  Only misses on this catalog's caches
 * are counted.
 */
class CatCacheTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		catalog_ = RelationIdGetRelation(kAmCatalog);
		ASSERT_NE(catalog_, nullptr);
		scans = 0;
		fail_at_row = 0;
		counted_catalog = kAmCatalog;
		vq_catcache_scan_hook = count_scans;
		ResetCatalogCaches();
	}

	void TearDown() override
	{
		vq_catcache_scan_hook = nullptr;
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		if (catalog_ != nullptr)
			RelationClose(catalog_);
		catalog_ = nullptr;
		VqClusterSessionTest::TearDown();
	}

	/*
	 * Inserts the row (oid, name, value as its strategy count, every other
	 * column zero) in the running transaction; returns its locator.
	 */
	ItemPointerData insert_row(Oid oid, const char *name, int32 value)
	{
		TupleDesc	desc = RelationGetDescr(catalog_);
		NameData	n;
		std::vector<Datum> values(desc->natts, Datum(0));
		std::unique_ptr<bool[]> nulls(new bool[desc->natts]());

		namestrcpy(&n, name);
		values[Anum_vq_am_amname - 1] = PointerGetDatum(&n);
		values[Anum_vq_am_strategyCount - 1] = Int16GetDatum(static_cast<int16>(value));
		HeapTuple	tup = heap_form_tuple(desc, values.data(), nulls.get());

		HeapTupleHeaderSetOid(tup->t_data, oid);
		(void) heap_insert(catalog_, tup, GetCurrentCommandId(true), 0, nullptr);
		return tup->t_self;
	}

	/* The same in a transaction of its own. */
	ItemPointerData insert(Oid oid, const char *name, int32 value)
	{
		begin();
		ItemPointerData tid = insert_row(oid, name, value);

		commit();
		return tid;
	}

	void remove(ItemPointerData tid)
	{
		begin();
		simple_heap_delete(catalog_, &tid);
		commit();
	}

	int32 value_of(HeapTuple tup)
	{
		bool		isnull = true;
		Datum		d = SysCacheGetAttr(AccessMethodByName, tup, Anum_vq_am_strategyCount, &isnull);

		EXPECT_FALSE(isnull);
		return DatumGetInt16(d);
	}

	static uint32 name_hash(const char *name)
	{
		return GetSysCacheHashValue(AccessMethodByName, CStringGetDatum(name));
	}

	Relation	catalog_ = nullptr;
};

/*
 * A miss is remembered (outside bootstrap mode): the next search answers
 * without a scan, even after the row appears without a message (written
 * in bootstrap mode), until a message with the key's hash value; a message
 * with another hash value leaves it.  A row inserted or deleted by a
 * committed transaction sends that message itself: the next transaction
 * sees the change.
 */
TEST_F(CatCacheTest, NegativeEntryAnswersWithoutScanUntilItsHash)
{
	struct Case
	{
		int			mode;
		int			scansAfterTwoMisses;
	};
	for (const Case &c : {Case{PROCESSING_NORMAL, 1}, Case{PROCESSING_BOOTSTRAP, 2}})
	{
		SCOPED_TRACE(c.mode);
		ResetCatalogCaches();
		Mode = c.mode;
		scans = 0;
		begin();
		EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe)), nullptr);
		EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe)), nullptr);
		EXPECT_EQ(scans, c.scansAfterTwoMisses);
		commit();
		Mode = PROCESSING_NORMAL;
	}

	ResetCatalogCaches();
	scans = 0;
	begin();
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe)), nullptr);
	commit();
	Mode = PROCESSING_BOOTSTRAP;
	ItemPointerData tid = insert(kProbeOid, kProbe, 7);

	Mode = PROCESSING_NORMAL;
	begin();
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe)), nullptr) << "still remembered";
	CatalogCacheIdInvalidate(AccessMethodByName, name_hash("hash"));
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe)), nullptr) << "another hash value";
	EXPECT_EQ(scans, 1);
	CatalogCacheIdInvalidate(AccessMethodByName, name_hash(kProbe));

	HeapTuple	tup = SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe));

	ASSERT_NE(tup, nullptr);
	EXPECT_EQ(scans, 2);
	EXPECT_EQ(value_of(tup), 7);
	EXPECT_EQ(HeapTupleGetOid(tup), kProbeOid);
	ReleaseSysCache(tup);
	EXPECT_EQ(GetSysCacheOid(AccessMethodByOid, ObjectIdGetDatum(kProbeOid)), kProbeOid) << "the same row by its OID";
	commit();

	/* Through the messages of committed transactions: a deletion, then an insertion. */
	remove(tid);
	begin();
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe)), nullptr) << "the deleted row";
	EXPECT_EQ(GetSysCacheOid(AccessMethodByOid, ObjectIdGetDatum(kProbeOid)), InvalidOid);
	EXPECT_EQ(scans, 5) << "both caches of the row lost their entries";
	commit();
	tid = insert(kProbeOid + 1, kProbe, 8);
	begin();
	HeapTuple	again = SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe));

	ASSERT_NE(again, nullptr) << "the inserted row";
	EXPECT_EQ(value_of(again), 8);
	EXPECT_EQ(scans, 6);
	ReleaseSysCache(again);
	commit();
	remove(tid);
}

/*
 * A row invalidated while pinned is never returned again, yet its holder
 * still reads it; the next search reads the catalog's new version.
 */
TEST_F(CatCacheTest, RowInvalidatedWhilePinnedStaysReadableUntilReleased)
{
	ItemPointerData tid = insert(kProbeOid, kProbe, 1);

	begin();
	HeapTuple	old = SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe));

	ASSERT_NE(old, nullptr);
	/* The catalog's new version, made by this transaction while the old row is pinned. */
	simple_heap_delete(catalog_, &tid);
	tid = insert_row(kProbeOid, kProbe, 2);
	CommandCounterIncrement();
	CatalogCacheIdInvalidate(AccessMethodByName, name_hash(kProbe));
	EXPECT_TRUE(vq_catcache_entry_of(old)->dead);

	HeapTuple	fresh = SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe));

	ASSERT_NE(fresh, nullptr);
	EXPECT_NE(fresh, old);
	EXPECT_EQ(value_of(fresh), 2);
	EXPECT_EQ(value_of(old), 1) << "the holder still reads its row";
	ReleaseSysCache(fresh);
	ReleaseSysCache(old);
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe)), fresh);
	ReleaseSysCache(fresh);
	commit();
	remove(tid);
}

/*
 * A list search that fails while gathering rows leaves no pins: the
 * entries it gathered answer a later search with one pin only.
 */
TEST_F(CatCacheTest, ListSearchFailingMidwayLeavesNoPins)
{
	ItemPointerData a = insert(501, "dup", 1);
	ItemPointerData b = insert(502, "dup", 2);

	for (int failAt : {1, 2})
	{
		SCOPED_TRACE(failAt);
		ResetCatalogCaches();
		fail_at_row = failAt;
		begin();
		CaughtError e = catch_error([] { (void) SearchSysCacheList(AccessMethodByName, 1, CStringGetDatum("dup")); });

		EXPECT_EQ(e.message, "scan failed at row " + std::to_string(failAt));
		fail_at_row = 0;
		abort();
		begin();

		HeapTuple	tup = SearchSysCache(AccessMethodByName, CStringGetDatum("dup"));

		ASSERT_NE(tup, nullptr);
		EXPECT_EQ(vq_catcache_entry_of(tup)->refcount, 1);
		ReleaseSysCache(tup);
		commit();
	}

	begin();
	CatCacheList *list = SearchSysCacheList(AccessMethodByName, 1, CStringGetDatum("dup"));

	ASSERT_EQ(list->n_members, 2);
	EXPECT_EQ(list->refcount, 1);
	for (int i = 0; i < list->n_members; i++)
		EXPECT_EQ(list->members[i]->refcount, 0);
	/* Any message for the cache kills a pinned list; a new search makes a new one. */
	CatalogCacheIdInvalidate(AccessMethodByName, name_hash("other"));
	EXPECT_TRUE(list->dead);

	CatCacheList *again = SearchSysCacheList(AccessMethodByName, 1, CStringGetDatum("none"));

	EXPECT_EQ(again->n_members, 0);
	ReleaseCatCacheList(again);
	ReleaseCatCacheList(list);
	commit();
	remove(a);
	remove(b);
}

/*
 * A row of the cluster through each kind of cache: by OID and by name, of
 * shared and of the database's catalogs, with one and with two keys.  The
 * row found is the one asked for (its OID, and its name column), and a
 * second search answers from the cache without a scan.
 */
TEST_F(CatCacheTest, ClusterRowsComeThroughTheirCaches)
{
	struct Case
	{
		const char *desc;
		int			cache;
		Datum		key1;
		Datum		key2;
		Oid			oid;		/* 0: the catalog has no OIDs */
		int			namecol;	/* the column holding the row's name */
		const char *name;
	};
	const Case	cases[] = {
		{"relation by OID", RelationByOid, ObjectIdGetDatum(relation_oid::vq_class), 0,
		 relation_oid::vq_class, 1, "vq_class"},
		{"relation by name and schema", RelationByNameSchema, CStringGetDatum("vq_type"),
		 ObjectIdGetDatum(namespace_oid::vq_catalog), relation_oid::vq_type, 1, "vq_type"},
		{"type by OID", TypeByOid, ObjectIdGetDatum(type_oid::int4), 0, type_oid::int4, 1, "int4"},
		{"type by name and schema", TypeByNameSchema, CStringGetDatum("bool"),
		 ObjectIdGetDatum(namespace_oid::vq_catalog), type_oid::bool_, 1, "bool"},
		{"column by number", AttributeByNumber, ObjectIdGetDatum(relation_oid::vq_class), Int16GetDatum(1),
		 InvalidOid, 2, "relname"},
		{"access method by name", AccessMethodByName, CStringGetDatum("hash"), 0, 405, 1, "hash"},
		{"operator class by OID", OperatorClassByOid, ObjectIdGetDatum(kVqInt4BtreeOpclass), 0,
		 kVqInt4BtreeOpclass, 2, "int4_ops"},
		{"schema by name", SchemaByName, CStringGetDatum("public"), 0, namespace_oid::public_, 1, "public"},
		{"role by OID (shared)", RoleByOid, ObjectIdGetDatum(role_oid::bootstrap_superuser), 0, 10, 1, "vqsuper"},
		{"database by OID (shared)", DatabaseByOid, ObjectIdGetDatum(database_oid::template1), 0, 1, 1, "template1"},
		{"tablespace by OID (shared)", TablespaceByOid, ObjectIdGetDatum(tablespace_oid::vq_default), 0, 1663, 1, "vq_default"},
		{"function by OID", FunctionByOid, ObjectIdGetDatum(fn_oid::int4eq), 0, 65, 1, "int4eq"},
	};

	vq_catcache_scan_hook = nullptr;
	begin();
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		HeapTuple	tup = SearchSysCache(c.cache, c.key1, c.key2);

		ASSERT_NE(tup, nullptr);
		if (c.oid != InvalidOid)
		{
			EXPECT_EQ(HeapTupleGetOid(tup), c.oid);
		}

		bool		isnull = true;
		Datum		name = SysCacheGetAttr(c.cache, tup, static_cast<AttrNumber>(c.namecol), &isnull);

		ASSERT_FALSE(isnull);
		EXPECT_STREQ(NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(name))), c.name);

		HeapTuple	again = SearchSysCache(c.cache, c.key1, c.key2);

		EXPECT_EQ(again, tup) << "the cached row";
		ReleaseSysCache(again);
		ReleaseSysCache(tup);
	}
	commit();
}

/* The hash value of a row equals that of its keys, for every cache of its catalog. */
TEST_F(CatCacheTest, RowHashMatchesKeyHash)
{
	ItemPointerData tid = insert(777, "hashed_probe", 3);

	begin();
	HeapTuple	tup = SearchSysCacheCopy(AccessMethodByName, CStringGetDatum("hashed_probe"));

	ASSERT_NE(tup, nullptr);

	static std::vector<std::pair<int, uint32>> registered;

	registered.clear();
	PrepareToInvalidateCacheTuple(catalog_, tup, nullptr,
								  [](int id, uint32 hash, Oid) { registered.emplace_back(id, hash); });
	std::vector<std::pair<int, uint32>> expected{
		{AccessMethodByOid, GetSysCacheHashValue(AccessMethodByOid, ObjectIdGetDatum(777))},
		{AccessMethodByName, name_hash("hashed_probe")}};

	EXPECT_EQ(registered, expected);
	heap_freetuple(tup);
	commit();
	remove(tid);
}

/*
 * Keys of OIDs, numbers, truth values and names are hashed and compared
 * in place: the hash values equal those the types' hash routines give
 * (invalidation messages from other processes carry them), including a
 * negative column number, both truth values and a name of NAMEDATALEN
 * bytes and more, and the rows those keys
 * name are found (the attribute row of the OID column by its number -2).
 */
TEST_F(CatCacheTest, KeysHashedInPlaceHashAsTheirRoutines)
{
	auto		routine = [](Oid fn, Datum key) {
		return DatumGetUInt32(OidFunctionCall1Coll(fn, InvalidOid, key));
	};
	auto		rotl8 = [](uint32 x) { return (x << 8) | (x >> 24); };
	const std::string longname(NAMEDATALEN + 5, 'n');

	begin();
	EXPECT_EQ(GetSysCacheHashValue(AccessMethodByOid, ObjectIdGetDatum(4000000000U)),
			  routine(fn_oid::hashoid, ObjectIdGetDatum(4000000000U)));
	for (const char *name : {"btree", "", longname.c_str()})
	{
		SCOPED_TRACE(strlen(name));
		EXPECT_EQ(name_hash(name), routine(fn_oid::hashname, CStringGetDatum(name)));
	}
	for (int16 attnum : {1, -2, 300})
	{
		SCOPED_TRACE(attnum);
		EXPECT_EQ(GetSysCacheHashValue(AttributeByNumber, ObjectIdGetDatum(relation_oid::vq_class),
									   Int16GetDatum(attnum)),
				  routine(fn_oid::hashoid, ObjectIdGetDatum(relation_oid::vq_class)) ^
				  rotl8(routine(fn_oid::hashint2, Int16GetDatum(attnum))));
	}
	for (bool inherited : {false, true})
	{
		SCOPED_TRACE(inherited);
		auto		rotl16 = [](uint32 x) { return (x << 16) | (x >> 16); };

		EXPECT_EQ(GetSysCacheHashValue(StatisticByRelationAttribute, ObjectIdGetDatum(relation_oid::vq_class),
									   Int16GetDatum(2), BoolGetDatum(inherited)),
				  routine(fn_oid::hashoid, ObjectIdGetDatum(relation_oid::vq_class)) ^
				  rotl8(routine(fn_oid::hashint2, Int16GetDatum(2))) ^
				  rotl16(routine(fn_oid::hashchar, BoolGetDatum(inherited))));
	}

	HeapTuple	oidcol = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(relation_oid::vq_class),
										Int16GetDatum(-2));

	ASSERT_NE(oidcol, nullptr);
	bool		isnull = true;
	Datum		colname = SysCacheGetAttr(AttributeByNumber, oidcol, Anum_vq_attribute_attname, &isnull);

	ASSERT_FALSE(isnull);
	EXPECT_STREQ(NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(colname))), "oid");
	ReleaseSysCache(oidcol);
	EXPECT_EQ(SearchSysCache(AttributeByNumber, ObjectIdGetDatum(relation_oid::vq_class), Int16GetDatum(-300)),
			  nullptr);
	EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(longname.c_str())), nullptr);
	commit();
}

/*
 * The forms of a search that give no pinned row back: whether the row
 * exists, its OID, a private copy.  Each leaves nothing pinned, and an
 * absence is remembered as by a plain search.
 */
TEST_F(CatCacheTest, ExistsOidAndCopyLeaveNoPins)
{
	ItemPointerData tid = insert(kProbeOid, kProbe, 5);

	struct Case
	{
		const char *name;
		bool		exists;
	};
	for (const Case &c : {Case{kProbe, true}, Case{"no_such_method", false}})
	{
		SCOPED_TRACE(c.name);
		ResetCatalogCaches();
		scans = 0;
		begin();
		EXPECT_EQ(SearchSysCacheExists(AccessMethodByName, CStringGetDatum(c.name)), c.exists);
		EXPECT_EQ(GetSysCacheOid(AccessMethodByName, CStringGetDatum(c.name)), c.exists ? kProbeOid : InvalidOid);

		HeapTuple	copy = SearchSysCacheCopy(AccessMethodByName, CStringGetDatum(c.name));

		EXPECT_EQ(copy != nullptr, c.exists);
		if (copy != nullptr)
		{
			EXPECT_EQ(value_of(copy), 5);
			heap_freetuple(copy);
		}
		EXPECT_EQ(scans, 1) << "one catalog scan, then the cached row or absence";

		HeapTuple	pinned = SearchSysCache(AccessMethodByName, CStringGetDatum(c.name));

		if (pinned != nullptr)
		{
			EXPECT_EQ(vq_catcache_entry_of(pinned)->refcount, 1) << "only this search's pin";
			ReleaseSysCache(pinned);
		}
		{
			ReportRecorder reports;

			commit();
			EXPECT_TRUE(reports.messages_at(WARNING).empty());
		}
	}
	remove(tid);
}

TEST_F(CatCacheTest, FrontEndChecks)
{
	for (int id : {-1, vq_syscache_count})
		EXPECT_EQ(catch_error([id] { (void) SearchSysCache(id, 0); }).message,
				  "invalid cache ID: " + std::to_string(id));

	struct Case
	{
		Oid			relid;
		bool		supported;
	};
	for (const Case &c : {Case{index_oid::vq_class_oid_index, true}, Case{relation_oid::vq_class, true},
						  Case{kAmCatalog, true}, Case{16384, false},
						  Case{0, false}, Case{4294967295u, false}})
		EXPECT_EQ(RelationSupportsSysCache(c.relid), c.supported) << c.relid;
}

/*
 * A transaction ending with pinned rows or lists warns once per pin, newest
 * first, naming the cache, the row's locator and its count at that moment;
 * the release leaves nothing pinned.
 */
TEST_F(CatCacheTest, CommitWithPinsWarnsOfEachLeak)
{
	ItemPointerData tid = insert(kProbeOid, kProbe, 1);
	const std::string row = "cache reference leak: cache vq_am (" + std::to_string(AccessMethodByName) + "), tuple " +
		std::to_string(ItemPointerGetBlockNumber(&tid)) + "/" + std::to_string(ItemPointerGetOffsetNumber(&tid)) +
		" has count ";

	struct Case
	{
		int			rowPins;
		bool		listPinned;
		std::vector<std::string> warnings;	/* the list's line is added below */
	};
	const Case	cases[] = {
		{0, false, {}},
		{1, false, {row + "1"}},
		{2, false, {row + "2", row + "1"}},
		{1, true, {row + "1"}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.rowPins) + (c.listPinned ? " and a list" : ""));
		ResetCatalogCaches();
		begin();

		HeapTuple	tup = nullptr;
		CatCacheList *list = nullptr;

		for (int i = 0; i < c.rowPins; i++)
			tup = SearchSysCache(AccessMethodByName, CStringGetDatum(kProbe));
		if (c.listPinned)
			list = SearchSysCacheList(AccessMethodByName, 1, CStringGetDatum(kProbe));

		std::vector<std::string> expected = c.warnings;

		if (list != nullptr)
		{
			char		address[32];

			snprintf(address, sizeof(address), "%p", static_cast<void *>(list));
			expected.push_back("cache reference leak: cache vq_am (" + std::to_string(AccessMethodByName) +
							   "), list " + address + " has count 1");
		}
		{
			ReportRecorder reports;

			commit();
			EXPECT_EQ(reports.messages_at(WARNING), expected);
		}
		if (tup != nullptr)
		{
			EXPECT_EQ(vq_catcache_entry_of(tup)->refcount, 0);
		}
		if (list != nullptr)
		{
			EXPECT_EQ(list->refcount, 0);
		}
	}
	remove(tid);
}

/*
 * A cache whose misses read the catalog through its B-tree index: rows by
 * OID in a catalog heap (with the catalog's three columns: type, sort
 * order, label) with its unique index on the OID, both counting the scans
 * started on them: the cluster's enum catalog and its OID index, held open
 * here, so that their entries come back after the invalidations.
 */
class CatCacheIndexTest : public VqClusterTableTest
{
protected:
	static constexpr Oid kEnumCatalog = relation_oid::vq_enum;
	static constexpr Oid kEnumOidIndex = index_oid::vq_enum_oid_index;

	void SetUp() override
	{
		VqClusterTableTest::SetUp();
		if (HasFatalFailure())
			return;
		CurrentResourceOwner = owner_;
		heap_ = RelationIdGetRelation(kEnumCatalog);
		index_ = RelationIdGetRelation(kEnumOidIndex);
		ASSERT_NE(heap_, nullptr);
		ASSERT_NE(index_, nullptr);
		saved_ignore_ = IgnoreSystemIndexes;
		saved_track_ = vqstat_track_counts;
		vqstat_track_counts = true;
		vqstat_initstats(heap_);
		vqstat_initstats(index_);
		scans = 0;
		fail_at_row = 0;
		counted_catalog = kEnumCatalog;
		vq_catcache_scan_hook = count_scans;
		ResetCatalogCaches();
	}

	void TearDown() override
	{
		vq_catcache_scan_hook = nullptr;
		IgnoreSystemIndexes = saved_ignore_;
		vqstat_track_counts = saved_track_;
		VqClusterTableTest::TearDown();
	}

	/* Scans started on the relation (counted once it has been opened with counting on). */
	static int64 scans_on(Relation rel) { return rel->statsInfo != nullptr ? rel->statsInfo->t_numscans : 0; }

	/* Inserts the row (oid; type 4000, sort order, label "e<oid>") with its index entry in the running transaction. */
	void insert_enum(Oid oid, float sortorder)
	{
		NameData	label;

		namestrcpy(&label, ("e" + std::to_string(oid)).c_str());
		Datum		values[3] = {ObjectIdGetDatum(4000), Float4GetDatum(sortorder), PointerGetDatum(&label)};
		bool		nulls[3] = {false, false, false};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap_), values, nulls);

		HeapTupleHeaderSetOid(tup->t_data, oid);
		(void) heap_insert(heap_, tup, GetCurrentCommandId(true), 0, nullptr);

		Datum		key = ObjectIdGetDatum(oid);
		bool		keynull = false;

		(void) index_insert(index_, &key, &keynull, &tup->t_self, heap_, UNIQUE_CHECK_NONE);
	}

	bool		saved_ignore_ = false;
	bool		saved_track_ = false;
};

/*
 * Hits, misses and remembered absences are the same whether a miss reads
 * the index or the heap; only the path's own relation counts the scans.
 */
TEST_F(CatCacheIndexTest, IndexPathAnswersLikeTheHeapPath)
{
	/* Written as bootstrap mode writes catalogs: without a message per row. */
	Mode = PROCESSING_BOOTSTRAP;
	begin();
	for (Oid oid = 100; oid < 1100; oid++)
		insert_enum(oid, static_cast<float>(oid) * 3);
	commit();
	Mode = PROCESSING_NORMAL;
	ASSERT_GT(RelationGetNumberOfBlocks(index_), 3u) << "the metapage, a root and at least two leaves";

	struct Case
	{
		const char *desc;
		bool		ignoreIndexes;
	};
	Oid			absent = operator_oid::int4eq;

	for (const Case &c : {Case{"through the index", false}, Case{"by a heap scan", true}})
	{
		SCOPED_TRACE(c.desc);
		IgnoreSystemIndexes = c.ignoreIndexes;
		ResetCatalogCaches();
		scans = 0;
		int64		heapScans = scans_on(heap_);
		int64		indexScans = scans_on(index_);

		begin();
		for (Oid oid : {100u, 600u, 1099u, 600u})
		{
			HeapTuple	tup = SearchSysCache(EnumByOid, ObjectIdGetDatum(oid));

			ASSERT_NE(tup, nullptr) << oid;
			EXPECT_EQ(HeapTupleGetOid(tup), oid);

			bool		isnull = true;

			EXPECT_EQ(DatumGetFloat4(SysCacheGetAttr(EnumByOid, tup, Anum_vq_enum_enumsortorder, &isnull)),
					  static_cast<float>(oid) * 3);
			EXPECT_FALSE(isnull);
			ReleaseSysCache(tup);
		}
		EXPECT_EQ(scans, 3) << "the repeated key is a hit";
		EXPECT_EQ(SearchSysCache(EnumByOid, ObjectIdGetDatum(absent)), nullptr);
		EXPECT_EQ(SearchSysCache(EnumByOid, ObjectIdGetDatum(absent)), nullptr);
		EXPECT_EQ(scans, 4) << "the second miss answered by the negative entry";
		commit();

		/* The insertion's own message ends the remembered absence. */
		begin();
		insert_enum(absent, 7);
		commit();
		begin();

		HeapTuple	tup = SearchSysCache(EnumByOid, ObjectIdGetDatum(absent));

		ASSERT_NE(tup, nullptr);
		EXPECT_EQ(HeapTupleGetOid(tup), absent);
		ReleaseSysCache(tup);
		EXPECT_EQ(scans, 5);
		commit();

		EXPECT_EQ(scans_on(index_) - indexScans, c.ignoreIndexes ? 0 : 5);
		EXPECT_EQ(scans_on(heap_) - heapScans, c.ignoreIndexes ? 5 : 0);
		absent++;
	}
}

/*
 * A catalog lacking a key column of one of its caches cannot be cached:
 * the cache's initialisation (its phase 2, on its first use or at the
 * process's start) ends the process naming the cache and the column,
 * instead of reading a column record that does not exist.  A cache made
 * here as DefaultConversion is (keyed by the conversion catalog's second,
 * fourth, fifth columns and the OID) is laid over a table with two of the
 * catalog's columns (name, schema).
 */
TEST_F(CatCacheTest, CatalogWithoutAKeyColumnOfItsCacheEndsTheProcess)
{
	ScopedDeathTestStyle style("fast");
	constexpr Oid kConversionCatalog = 16470;

	begin();
	vq_test_catalog_add_table({.relid = kConversionCatalog, .name = "vq_conversion_cut",
							   .columns = {{"conname", type_oid::name}, {"connamespace", type_oid::oid}},
							   .hasoids = true, .relnamespace = namespace_oid::vq_catalog});
	commit();

	Relation	conversions = RelationIdGetRelation(kConversionCatalog);

	ASSERT_NE(conversions, nullptr);
	ASSERT_EQ(RelationGetDescr(conversions)->natts, 2);
	/* A cache over it as the process's start makes them. */
	auto		first_use = [this] {
		begin();
		const int	keys[] = {2, 4, 5, ObjectIdAttributeNumber};

		InitCatCachePhase2(InitCatCache(DefaultConversion, kConversionCatalog, InvalidOid, 4, keys, 8), false);
	};

	EXPECT_DEATH(first_use(), "key column 4 of cache " + std::to_string(DefaultConversion) +
				 " is not a column of catalog \"vq_conversion_cut\" \\(2 columns\\)");
	RelationClose(conversions);
}

}							/* namespace */
