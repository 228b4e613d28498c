/*
 * fixture_session.h
 *	  A session of template1 on a copy of the run's cluster (the one
 *	  vq_mkcluster made, VQ_TEST_CLUSTER), in this process: the lookups
 *	  of the tests that use it read the cluster's real catalog rows
 *	  through the relation cache and the catalog caches.
 *
 * The copy's shared catalogs and template1's directory are put into the
 * test's own data directory, whose control file and WAL the session test
 * made; every row of a fresh cluster was written by the bootstrap
 * transaction, so a fresh transaction state sees them all.  Each test gets
 * a new copy, so a test may change the catalogs; the cache start follows
 * VqClusterSessionTest.
 */
#ifndef FIXTURE_SESSION_H
#define FIXTURE_SESSION_H

#include "vq_test_cluster.h"
#include "vq_test_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_relation_oids.h"
#include "utils/builtins.h"
#include "catalog/heap.h"
#include "catalog/vq_class.h"

#include <cerrno>
#include <cstring>
#include <string>

/* The database every fresh cluster has. */
constexpr Oid kVqTemplateDb = 1;

/*
 * In a transaction: a composite type of that name and row type OID in
 * public, with desc's columns (those marked dropped are dropped after the
 * creation, as ALTER TYPE would); the command counter is advanced.  Returns
 * the relation of the type.
 */
inline Oid
vq_fixture_create_row_type(Oid type, const char *name, TupleDesc desc)
{
	TupleDesc	columns = CreateTupleDescCopy(desc);

	for (int i = 0; i < columns->natts; i++)
		columns->attrs[i]->attisdropped = false;

	Oid			relid = heap_create_with_catalog(name, namespace_oid::public_, 0, InvalidOid, type, InvalidOid,
												 10, columns, NIL, RELKIND_COMPOSITE_TYPE,
												 RELPERSISTENCE_PERMANENT, false, false, true, 0, ONCOMMIT_NOOP,
												 0, false, false, true);

	CommandCounterIncrement();
	for (int i = 0; i < desc->natts; i++)
		if (desc->attrs[i]->attisdropped)
			RemoveAttributeById(relid, static_cast<int16>(i + 1));
	CommandCounterIncrement();
	return relid;
}

/*
 * In a transaction: a collation row (name in public, any encoding) with its
 * LC_COLLATE and LC_CTYPE names (ctype null: the same as collate) and its
 * index entries; the command counter is advanced and the row is brought
 * into the catalog cache (so that a forked child finds it there, without
 * reading the catalog).
 */
inline void
vq_fixture_add_collation(Oid oid, const char *name, const char *collate, const char *ctype = nullptr)
{
	Relation	rel = heap_open(relation_oid::vq_collation, RowExclusiveLock);
	NameData	names[3];
	Datum		values[6];
	bool		nulls[6] = {false, false, false, false, false, false};

	namestrcpy(&names[0], name);
	namestrcpy(&names[1], collate);
	namestrcpy(&names[2], ctype != nullptr ? ctype : collate);
	values[0] = PointerGetDatum(&names[0]);
	values[1] = ObjectIdGetDatum(namespace_oid::public_);
	values[2] = ObjectIdGetDatum(10);
	values[3] = Int32GetDatum(-1);
	values[4] = PointerGetDatum(&names[1]);
	values[5] = PointerGetDatum(&names[2]);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
	EXPECT_TRUE(SearchSysCacheExists(CollationByOid, ObjectIdGetDatum(oid))) << "collation " << oid;
}

class VqFixtureSessionTest : public VqSessionTest
{
protected:
	VqFixtureSessionTest() : VqSessionTest(kVqTemplateDb) {}

	void SetUp() override
	{
		VqSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_TRUE(attach_copy());
		savedTablespace_ = MyDatabaseTableSpace;
		if (DatabasePath != nullptr)
			savedPath_ = DatabasePath;
		MyDatabaseTableSpace = tablespace_oid::vq_default;
		SetDatabasePath("base/1");
		RelationMapInitialize();
		Mode = PROCESSING_NORMAL;
		savedTable_ = RelationIdCache;
		savedCritical_ = criticalRelcachesBuilt;
		savedCriticalShared_ = criticalSharedRelcachesBuilt;
		criticalRelcachesBuilt = false;
		criticalSharedRelcachesBuilt = false;
		RelationCacheInitialize();
		InitCatalogCache();
		RelationCacheInitializePhase2();
		begin();
		RelationCacheInitializePhase3();
		commit();
		started_ = true;
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		if (started_)
		{
			vq_test_drop_relation_cache(savedTable_);
			/* the caches know the real catalogs now: later tests' clusters describe theirs anew */
			vq_catcache_forget_catalogs();
			criticalRelcachesBuilt = savedCritical_;
			criticalSharedRelcachesBuilt = savedCriticalShared_;
			RelationMapInitialize();
			MyDatabaseTableSpace = savedTablespace_;
			if (savedPath_.empty())
			{
				pfree(DatabasePath);
				DatabasePath = nullptr;
			}
			else
				SetDatabasePath(savedPath_.c_str());
		}
		started_ = false;
		Mode = PROCESSING_NORMAL;
		VqSessionTest::TearDown();
	}

private:
	/*
	 * Copies the cluster beside the data directory's own files (the process
	 * runs in that directory): base/ as it is, global/'s files but the
	 * control file, which stays the test's.
	 */
	bool attach_copy()
	{
		if (!vq_test_fixture_copy("fixture"))
			return false;

		return move_entries("base", {}) && move_entries("global", "vq_control");
	}

	/* Moves the entries of the copy's directory sub into the data directory's, but the one named kept. */
	static bool move_entries(const std::string &sub, const std::string &kept)
	{
		(void) mkdir(sub.c_str(), 0700);

		DIR		   *dir = opendir(("fixture/" + sub).c_str());

		if (dir == nullptr)
		{
			ADD_FAILURE() << "opening the copy's " << sub << "/: " << strerror(errno);
			return false;
		}

		bool		ok = true;

		while (struct dirent *de = readdir(dir))
		{
			const std::string name = de->d_name;

			if (name == "." || name == ".." || name == kept)
				continue;
			if (rename(("fixture/" + sub + "/" + name).c_str(), (sub + "/" + name).c_str()) != 0)
			{
				ADD_FAILURE() << "moving " << sub << "/" << name << ": " << strerror(errno);
				ok = false;
			}
		}
		closedir(dir);
		return ok;
	}

	bool		started_ = false;
	Oid			savedTablespace_ = InvalidOid;
	std::string savedPath_;
	DynaHashTable *savedTable_ = nullptr;
	bool		savedCritical_ = false;
	bool		savedCriticalShared_ = false;
};

#endif							/* FIXTURE_SESSION_H */
