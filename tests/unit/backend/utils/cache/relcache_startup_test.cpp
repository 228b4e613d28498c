/*
 * relcache_startup_test.cpp
 *	  The relation cache's start-up: the nailed entries of the seven core
 *	  catalogs built from their built-in descriptions (provisional class
 *	  rows, mapped file numbers, bootstrap's own mappings), and whole process
 *	  starts over a test cluster written into the catalogs: with no init
 *	  files a process builds exactly the seven nailed catalogs, replaces
 *	  their class rows, loads the twelve critical indexes and writes both
 *	  files; a later process starts from the files and writes none, and a
 *	  process that misses either file writes both again.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_database.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_index.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"

namespace
{

constexpr Oid kDb = kVqClusterDb;
constexpr Oid kDefaultTablespace = tablespace_oid::vq_default;
constexpr Oid kGlobalTablespace = tablespace_oid::vq_global;
const char *const kDbPath = "base/16384";
const char *const kSharedInitFile = "global/vq_internal.init";
const char *const kLocalInitFile = "base/16384/vq_internal.init";

/* The seven core catalogs as the system defines them. */
struct NailedCatalog
{
	Oid			relid;
	const char *relname;
	Oid			reltype;
	bool		shared;
	bool		hasoids;
	int16		natts;
	const char *lastcolumn;
};

constexpr NailedCatalog kNailedCatalogs[] = {
	{relation_oid::vq_class, "vq_class", 83, false, true, 29, "reloptions"},
	{relation_oid::vq_attribute, "vq_attribute", 75, false, false, 21, "attfdwoptions"},
	{relation_oid::vq_proc, "vq_proc", 81, false, true, 27, "proacl"},
	{relation_oid::vq_type, "vq_type", 71, false, true, 30, "typacl"},
	{relation_oid::vq_database, "vq_database", 1248, true, true, 13, "datacl"},
	{relation_oid::vq_authid, "vq_authid", 2842, true, true, 11, "rolvaliduntil"},
	{relation_oid::vq_auth_members, "vq_auth_members", 2843, true, false, 4, "admin_option"},
};

/* The critical indexes and the catalog each indexes. */
struct CriticalIndexCase
{
	Oid			indexoid;
	Oid			heapoid;
	bool		shared;
};

constexpr CriticalIndexCase kCriticalIndexes[] = {
	{index_oid::vq_class_oid_index, relation_oid::vq_class,
	 false}, {index_oid::vq_attribute_attrelid_attnum_index, relation_oid::vq_attribute,
			  false}, {index_oid::vq_index_indexrelid_index, relation_oid::vq_index,
					   false}, {index_oid::vq_opclass_oid_index, relation_oid::vq_opclass, false},
	{index_oid::vq_amproc_2655_index, relation_oid::vq_amproc,
	 false}, {index_oid::vq_rewrite_ev_class_rulename_index, relation_oid::vq_rewrite,
			  false}, {index_oid::vq_trigger_tgrelid_tgname_index, relation_oid::vq_trigger, false},
	{index_oid::vq_database_datname_index, relation_oid::vq_database,
	 true}, {index_oid::vq_database_oid_index, relation_oid::vq_database,
			 true}, {index_oid::vq_authid_rolname_index, relation_oid::vq_authid,
					 true}, {index_oid::vq_authid_oid_index, relation_oid::vq_authid, true},
	{index_oid::vq_auth_members_member_roleid_index, relation_oid::vq_auth_members, true},
};

/* Entries in the table that are nailed, of tables (catalogs) and of indexes. */
void
count_nailed(int *tables, int *indexes)
{
	DynaHashScan scan;
	RelIdCacheEnt *hentry;

	*tables = 0;
	*indexes = 0;
	hash_seq_init(&scan, RelationIdCache);
	while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
		if (hentry->reldesc->isNailed)
			++*(hentry->reldesc->classRow->relkind == RELKIND_INDEX ? indexes : tables);
}

/*
 * A nailed entry as the built-in description makes it: provisional class
 * row (relowner 0), the catalog's columns, refCount 1, mapped.
 */
void
expect_built_in_entry(const NailedCatalog &c, bool relhasindex, Oid filenode)
{
	SCOPED_TRACE(c.relname);
	Relation	rel = RelationCacheLookup(c.relid);

	ASSERT_NE(rel, nullptr);
	const FormData_vq_class *cls = rel->classRow;

	EXPECT_TRUE(rel->isNailed);
	EXPECT_TRUE(rel->isValid);
	EXPECT_EQ(rel->refCount, 1);
	EXPECT_EQ(rel->tempBackend, InvalidBackendId);
	EXPECT_FALSE(rel->isLocalTemp);
	EXPECT_EQ(rel->storage, nullptr);
	EXPECT_STREQ(cls->relname.data, c.relname);
	EXPECT_EQ(cls->relowner, InvalidOid);
	EXPECT_EQ(cls->relnamespace, 11u);
	EXPECT_EQ(cls->reltype, c.reltype);
	EXPECT_EQ(cls->relisshared, c.shared);
	EXPECT_EQ(cls->reltablespace, c.shared ? kGlobalTablespace : InvalidOid);
	EXPECT_EQ(cls->relkind, 'r');
	EXPECT_EQ(cls->relpersistence, 'p');
	EXPECT_TRUE(cls->relispopulated);
	EXPECT_EQ(cls->relhasoids, c.hasoids);
	EXPECT_EQ(cls->relnatts, c.natts);
	EXPECT_EQ(cls->relfilenode, InvalidOid);
	EXPECT_EQ(cls->relhasindex, relhasindex);

	TupleDesc	desc = rel->tupleDesc;

	ASSERT_NE(desc, nullptr);
	ASSERT_EQ(desc->natts, c.natts);
	EXPECT_EQ(desc->tdhasoid, c.hasoids);
	EXPECT_EQ(desc->tdtypeid, c.reltype);
	EXPECT_EQ(desc->tdtypmod, -1);
	EXPECT_EQ(desc->tdrefcount, 1);
	ASSERT_NE(desc->constr, nullptr);	/* every core catalog has not-null columns */
	EXPECT_TRUE(desc->constr->has_not_null);
	EXPECT_EQ(desc->constr->num_defval, 0);
	EXPECT_EQ(desc->constr->num_check, 0);
	EXPECT_STREQ(desc->attrs[c.natts - 1]->attname, c.lastcolumn);
	for (int i = 0; i < c.natts; i++)
	{
		EXPECT_EQ(desc->attrs[i]->attrelid, c.relid);
		EXPECT_EQ(desc->attrs[i]->attnum, i + 1);
		EXPECT_EQ(desc->attrs[i]->attcacheoff, i == 0 ? 0 : -1);
	}

	EXPECT_EQ(rel->relId, c.relid);
	EXPECT_EQ(rel->lockInfo.lockRelId.relId, c.relid);
	EXPECT_EQ(rel->lockInfo.lockRelId.dbId, c.shared ? InvalidOid : kDb);
	EXPECT_EQ(rel->fileLocator.spcNode, c.shared ? kGlobalTablespace : kDefaultTablespace);
	EXPECT_EQ(rel->fileLocator.dbNode, c.shared ? InvalidOid : kDb);
	EXPECT_EQ(rel->fileLocator.relNode, filenode);
}

/*
 * A process of database kDb without shared memory: the entries built from
 * descriptions need only the relation mapper.
 */
class NailedEntryTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		saved_table_ = RelationIdCache;
		ASSERT_EQ(mkdir("base", 0700), 0);
		ASSERT_EQ(mkdir(kDbPath, 0700), 0);
		database_.emplace(kDb, kDefaultTablespace, kDbPath);
	}
	void TearDown() override
	{
		/* The entries built here go with their table; the process's own table comes back. */
		vq_test_drop_relation_cache(saved_table_);
		Mode = PROCESSING_NORMAL;
		RelationMapInitialize();
		database_.reset();
		WalTest::TearDown();
	}

	std::optional<VqTestDatabase> database_;
	DynaHashTable *saved_table_ = nullptr;
};

}								/* namespace */

TEST_F(NailedEntryTest, PhaseTwoBuildsTheSharedCatalogsFromTheirDescriptions)
{
	/* Map files whose numbers differ from the OIDs: the entries must take the map's. */
	Mode = PROCESSING_BOOTSTRAP;
	RelationMapInitialize();
	for (const NailedCatalog &c : kNailedCatalogs)
		RelationMapUpdateMap(c.relid, c.relid + 20000, c.shared, false);
	RelationMapFinishBootstrap();
	Mode = PROCESSING_NORMAL;

	RelationCacheInitialize();
	ASSERT_NE(RelationIdCache, nullptr);
	EXPECT_EQ(hash_get_num_entries(RelationIdCache), 0);
	RelationCacheInitializePhase2();

	/* The shared three and nothing else. */
	EXPECT_EQ(hash_get_num_entries(RelationIdCache), 3);
	for (const NailedCatalog &c : kNailedCatalogs)
	{
		if (c.shared)
			expect_built_in_entry(c, true, c.relid + 20000);
		else
		{
			EXPECT_EQ(RelationCacheLookup(c.relid), nullptr) << c.relname;
		}
	}
	EXPECT_FALSE(criticalSharedRelcachesBuilt);
}

TEST_F(NailedEntryTest, BootstrapBuildsTheLocalCatalogsMappedToTheirOwnOids)
{
	Mode = PROCESSING_BOOTSTRAP;
	RelationCacheInitialize();
	RelationCacheInitializePhase2();
	EXPECT_EQ(hash_get_num_entries(RelationIdCache), 0) << "bootstrap builds no shared entry in phase 2";
	RelationCacheInitializePhase3();

	/* The local four, without indexes (bootstrap makes them at its end), nothing critical loaded. */
	EXPECT_EQ(hash_get_num_entries(RelationIdCache), 4);
	for (const NailedCatalog &c : kNailedCatalogs)
		if (!c.shared)
		{
			expect_built_in_entry(c, false, c.relid);
			EXPECT_EQ(RelationMapOidToFilenode(c.relid, false), c.relid) << c.relname;
		}
	EXPECT_FALSE(criticalRelcachesBuilt);
	for (const CriticalIndexCase &ci : kCriticalIndexes)
		EXPECT_EQ(RelationCacheLookup(ci.indexoid), nullptr) << ci.indexoid;
}

namespace
{

/* What one process start saw, written by the child for the test to check. */
struct EntrySeen
{
	bool		present;
	bool		nailed;
	int32		refcount;
	Oid			relowner;
	char		relkind;
	Oid			indrelid;		/* of an index entry's vq_index row, 0 without one */
};

struct StartBoard
{
	EntrySeen	catalogs_after_phase2[std::size(kNailedCatalogs)];
	EntrySeen	catalogs[std::size(kNailedCatalogs)];
	EntrySeen	shared_indexes_after_phase2[std::size(kCriticalIndexes)];
	EntrySeen	indexes[std::size(kCriticalIndexes)];
	int			nailed_tables;
	int			nailed_indexes;
	bool		critical_local;
	bool		critical_shared;
	bool		shared_desc_kept;	/* the shared catalogs kept the descriptors phase 2 gave them */
	std::atomic<int> finished;
};

StartBoard *
start_board()
{
	return static_cast<StartBoard *>(multiproc_shared_area());
}

EntrySeen
seen(Oid relid)
{
	EntrySeen	s{};
	Relation	rel = RelationCacheLookup(relid);

	if (rel == nullptr)
		return s;
	s.present = true;
	s.nailed = rel->isNailed;
	s.refcount = rel->refCount;
	s.relowner = rel->classRow->relowner;
	s.relkind = rel->classRow->relkind;
	s.indrelid = rel->indexRow != nullptr ? rel->indexRow->indrelid : InvalidOid;
	return s;
}

/*
 * The phases of a process start in database kDb, with what each left
 * recorded.  With the argument "invalidated", a relation-cache invalidation
 * (of vq_database) arrives while phase 3 reads its first class row from the
 * catalogs.
 */
VQ_MULTIPROC_ROLE(relcache_start)
{
	StartBoard *b = start_board();

	if (argc > 1 && strcmp(argv[1], "invalidated") == 0)
		vq_relcache_class_scan_hook = [](Oid) {
			vq_relcache_class_scan_hook = nullptr;
			RelationCacheInvalidateEntry(relation_oid::vq_database);
		};

	MyDatabaseTableSpace = kDefaultTablespace;
	SetDatabasePath(kDbPath);
	vq_test_become_session(kDb);

	RelationCacheInitialize();
	RelationCacheInitializePhase2();

	TupleDesc	descs[std::size(kNailedCatalogs)] = {};

	for (size_t i = 0; i < std::size(kNailedCatalogs); i++)
	{
		b->catalogs_after_phase2[i] = seen(kNailedCatalogs[i].relid);
		if (Relation rel = RelationCacheLookup(kNailedCatalogs[i].relid))
			descs[i] = rel->tupleDesc;
	}
	for (size_t i = 0; i < std::size(kCriticalIndexes); i++)
		b->shared_indexes_after_phase2[i] = seen(kCriticalIndexes[i].indexoid);

	vq_test_start_command();
	RelationCacheInitializePhase3();

	b->shared_desc_kept = true;
	for (size_t i = 0; i < std::size(kNailedCatalogs); i++)
	{
		b->catalogs[i] = seen(kNailedCatalogs[i].relid);
		if (kNailedCatalogs[i].shared)
		{
			Relation	rel = RelationCacheLookup(kNailedCatalogs[i].relid);

			b->shared_desc_kept &= rel != nullptr && rel->tupleDesc == descs[i];
		}
	}
	for (size_t i = 0; i < std::size(kCriticalIndexes); i++)
		b->indexes[i] = seen(kCriticalIndexes[i].indexoid);
	count_nailed(&b->nailed_tables, &b->nailed_indexes);
	b->critical_local = criticalRelcachesBuilt;
	b->critical_shared = criticalSharedRelcachesBuilt;
	vq_test_commit_command();
	b->finished = 1;
	return 0;
}

/* The file's inode, 0 when it is missing: a rewrite renames a new file into place. */
ino_t
inode_of(const char *path)
{
	struct stat st;

	return stat(path, &st) == 0 ? st.st_ino : 0;
}

/*
 * A test cluster of database kDb written into the catalogs by this process
 * (which plays the supervisor); each start is a child process.
 */
class RelcacheStartupTest : public VqClusterTest
{
protected:
	RelcacheStartupTest()
	{
		area_size_ = sizeof(StartBoard);
	}

	/* Runs one start in a child; false when it did not end well. */
	bool start(const std::vector<std::string> &args = {})
	{
		new (area_) StartBoard();
		StartRole("relcache_start", args);
		for (const RoleResult &r : WaitAll())
			if (r.exit_code != 0)
				return false;
		return start_board()->finished.load() == 1;
	}
};

/*
 * After any start: the seven catalogs and the twelve critical indexes are
 * nailed with one reference each, every class row is the catalog's own.
 */
void
expect_complete_start(const StartBoard &b)
{
	EXPECT_EQ(b.nailed_tables, 7);
	EXPECT_EQ(b.nailed_indexes, 12);
	EXPECT_TRUE(b.critical_local);
	EXPECT_TRUE(b.critical_shared);
	EXPECT_TRUE(b.shared_desc_kept);
	for (size_t i = 0; i < std::size(kNailedCatalogs); i++)
	{
		SCOPED_TRACE(kNailedCatalogs[i].relname);
		EXPECT_TRUE(b.catalogs[i].present);
		EXPECT_TRUE(b.catalogs[i].nailed);
		EXPECT_EQ(b.catalogs[i].refcount, 1);
		EXPECT_NE(b.catalogs[i].relowner, InvalidOid);
		EXPECT_EQ(b.catalogs[i].relkind, 'r');
	}
	for (size_t i = 0; i < std::size(kCriticalIndexes); i++)
	{
		SCOPED_TRACE(kCriticalIndexes[i].indexoid);
		EXPECT_TRUE(b.indexes[i].present);
		EXPECT_TRUE(b.indexes[i].nailed);
		EXPECT_EQ(b.indexes[i].refcount, 1);
		EXPECT_NE(b.indexes[i].relowner, InvalidOid);
		EXPECT_EQ(b.indexes[i].relkind, 'i');
		EXPECT_EQ(b.indexes[i].indrelid, kCriticalIndexes[i].heapoid);
	}
}

}								/* namespace */

TEST_F(RelcacheStartupTest, FirstProcessBuildsFromTheCatalogsAndLaterOnesFromTheInitFiles)
{
	/* No init files: the shared catalogs start from their descriptions, without indexes. */
	ASSERT_TRUE(start());
	const StartBoard &b = *start_board();

	for (size_t i = 0; i < std::size(kNailedCatalogs); i++)
	{
		SCOPED_TRACE(kNailedCatalogs[i].relname);
		EXPECT_EQ(b.catalogs_after_phase2[i].present, kNailedCatalogs[i].shared);
		EXPECT_EQ(b.catalogs_after_phase2[i].relowner, InvalidOid);
	}
	for (size_t i = 0; i < std::size(kCriticalIndexes); i++)
		EXPECT_FALSE(b.shared_indexes_after_phase2[i].present) << kCriticalIndexes[i].indexoid;
	expect_complete_start(b);
	ASSERT_NE(inode_of(kSharedInitFile), 0u) << "the first process writes the shared file";
	ASSERT_NE(inode_of(kLocalInitFile), 0u) << "the first process writes the local file";

	/* Each later start, after the files were left as the case says. */
	struct LaterStart
	{
		const char *desc;
		const char *removed;	/* file removed before the start, or null */
		bool		shared_from_file;	/* phase 2 read the shared entries from the file */
		bool		rewrites;	/* the start writes both files again */
	};
	const LaterStart cases[] = {
		{"both files", nullptr, true, false},
		{"the local file missing", kLocalInitFile, true, true},
		{"the shared file missing", kSharedInitFile, false, true},
		{"both files again", nullptr, true, false},
	};

	for (const LaterStart &c : cases)
	{
		SCOPED_TRACE(c.desc);
		if (c.removed != nullptr)
		{
			ASSERT_EQ(unlink(c.removed), 0);
		}

		const ino_t shared_before = inode_of(kSharedInitFile);
		const ino_t local_before = inode_of(kLocalInitFile);

		ASSERT_TRUE(start());
		for (size_t i = 0; i < std::size(kNailedCatalogs); i++)
		{
			SCOPED_TRACE(kNailedCatalogs[i].relname);
			if (!kNailedCatalogs[i].shared)
				continue;
			ASSERT_TRUE(b.catalogs_after_phase2[i].present);
			/* A row from the file is the catalog's own; one from the description is provisional. */
			EXPECT_EQ(b.catalogs_after_phase2[i].relowner != InvalidOid, c.shared_from_file);
		}
		for (size_t i = 0; i < std::size(kCriticalIndexes); i++)
		{
			if (kCriticalIndexes[i].shared)
			{
				EXPECT_EQ(b.shared_indexes_after_phase2[i].present, c.shared_from_file)
					<< kCriticalIndexes[i].indexoid;
			}
		}
		expect_complete_start(b);

		const ino_t shared_after = inode_of(kSharedInitFile);
		const ino_t local_after = inode_of(kLocalInitFile);

		EXPECT_NE(shared_after, 0u);
		EXPECT_NE(local_after, 0u);
		EXPECT_EQ(shared_after != shared_before, c.rewrites);
		EXPECT_EQ(local_after != local_before, c.rewrites);
	}
}

TEST_F(RelcacheStartupTest, AProcessThatReceivedARelationInvalidationWritesNoFile)
{
	/* What it built may be stale: it starts completely but leaves no file behind. */
	ASSERT_TRUE(start({"invalidated"}));
	expect_complete_start(*start_board());
	EXPECT_EQ(inode_of(kSharedInitFile), 0u);
	EXPECT_EQ(inode_of(kLocalInitFile), 0u);

	/* The next process, undisturbed, writes both. */
	ASSERT_TRUE(start());
	EXPECT_NE(inode_of(kSharedInitFile), 0u);
	EXPECT_NE(inode_of(kLocalInitFile), 0u);
}
