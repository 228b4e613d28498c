/*
 * btree_fixture.h
 *	  A session of the test cluster with WAL, buffers and real transactions,
 *	  and B-tree indexes written as catalog rows: int4 (or bytea) key
 *	  columns with their operator class, a metapage without root, the entry
 *	  built by the relation cache and held open by the fixture, so that the
 *	  key-value description finds the column names.
 */
#ifndef VQ_TEST_BTREE_FIXTURE_H
#define VQ_TEST_BTREE_FIXTURE_H

#include "vq_test_btree.h"
#include "vq_test_btree_check.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "catalog/namespace.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "../heap/heap_cluster_support.h"
#include "../transam/wal_buffer_support.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/itup.h"
#include "access/nbtree.h"
#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/acl.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/timeout.h"

constexpr Oid kBtreeDb = 5;

/* In a harness child: a session of the test database with WAL access, buffers and lock-wait time-outs. */
inline void
vq_test_become_btree_session(void)
{
	vq_test_become_session(kBtreeDb);
}

/*
 * In a harness child: that session with its relation cache started from
 * the catalogs on disk as a server process's is.  With write the catalogs
 * are written first, then write adds its relations' rows in a transaction
 * of its own, and everything is flushed for the processes that follow.
 */
inline void
vq_test_become_btree_cluster_session(const std::function<void()> &write = nullptr)
{
	vq_test_cluster_database(kBtreeDb);
	vq_test_become_btree_session();
	vq_test_start_relation_cache(write != nullptr);
	if (write != nullptr)
	{
		ResourceOwner session = CurrentResourceOwner;

		vq_test_start_command();
		write();
		vq_test_commit_command();
		CurrentResourceOwner = session;
		vq_heap_flush_cluster(kBtreeDb);
	}
}

/*
 * In a harness child: that session as the role user, with the search path
 * "public" (a harness child has no settings registry: the setting's
 * variable is given its value directly).
 */
inline void
vq_test_become_public_session(Oid user, const std::function<void()> &write = nullptr)
{
	vq_test_become_btree_cluster_session(write);
	SetUserIdAndSecContext(user, 0);

	static char path[] = "public";

	namespace_search_path = path;
	baseSearchPathValid = false;
}

class BTreeTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		vq_bt_seed_random(1);
	}

	/* A table, one int4 column c1 unless columns are given. */
	Relation table(Oid relid, const char *name = "t",
				   const std::vector<VqTestColumn> &columns = {{"c1", type_oid::int4}})
	{
		return written(relid, {name}, [&](Oid nsp) {
			vq_test_catalog_add_table({.relid = relid, .name = name, .columns = columns, .relnamespace = nsp});
		});
	}

	/* An index with a metapage without root (with a table of its own when its description names no table). */
	Relation index(const VqTestIndexSpec &spec)
	{
		std::vector<std::string> names{spec.name};

		if (spec.table == InvalidOid)
			names.push_back(std::string(spec.name) + "_t");
		return written(spec.relid, names, [&](Oid nsp) { vq_test_catalog_add_btree_index(spec, nsp); });
	}

	/*
	 * Writes a relation's rows in a transaction of its own and returns its
	 * entry, referenced until TearDown.  Names are unique in a schema: a
	 * relation whose names an earlier one of the test took goes into a
	 * schema of its own.
	 */
	Relation written(Oid relid, const std::vector<std::string> &names, const std::function<void(Oid)> &write)
	{
		bool		taken = false;
		Oid			nsp = namespace_oid::public_;

		for (const std::string &n : names)
			taken = taken || publicNames_.count(n) != 0;
		CurrentResourceOwner = owner_;
		begin();
		if (taken)
		{
			nsp = kFirstSchema + schemas_++;
			vq_test_catalog_add_namespace(nsp, "s" + std::to_string(nsp));
		}
		else
			publicNames_.insert(names.begin(), names.end());
		write(nsp);
		commit();
		return held_relation(relid);
	}

public:
	/* An entry of int4 keys pointing at tid. */
	static IndexTuple int4_entry(Relation index, std::initializer_list<int32> keys, ItemPointerData tid,
								 std::initializer_list<bool> nulls = {})
	{
		Datum		values[INDEX_MAX_KEYS];
		bool		isnull[INDEX_MAX_KEYS] = {};
		int			i = 0;

		for (int32 k : keys)
			values[i++] = Int32GetDatum(k);
		i = 0;
		for (bool n : nulls)
			isnull[i++] = n;

		IndexTuple	itup = index_form_tuple(RelationGetDescr(index), values, isnull);

		itup->t_tid = tid;
		return itup;
	}

	/*
	 * A bytea value of n data bytes after its header: head, then bytes drawn
	 * from seed that do not compress, so that an entry keeps its full size.
	 */
	static std::string incompressible_bytea(size_t n, uint32 seed, const std::string &head = "")
	{
		std::string bytes(VARHDRSZ + n, '\0');
		uint32		state = seed * 2654435761u + 12345u;

		bytes.replace(VARHDRSZ, head.size(), head);
		for (size_t i = VARHDRSZ + head.size(); i < bytes.size(); i++)
		{
			state = state * 1103515245u + 12345u;
			bytes[i] = static_cast<char>(state >> 24);
		}
		SET_VARSIZE(bytes.data(), bytes.size());
		return bytes;
	}

	/* An entry of a one-column bytea index pointing at tid; bytes is a whole value. */
	static IndexTuple bytea_entry(Relation index, const std::string &bytes, ItemPointerData tid)
	{
		Datum		value = PointerGetDatum(bytes.data());
		bool		isnull = false;
		IndexTuple	itup = index_form_tuple(RelationGetDescr(index), &value, &isnull);

		itup->t_tid = tid;
		return itup;
	}

	static ItemPointerData tid(BlockNumber block, OffsetNumber off)
	{
		ItemPointerData t;

		ItemPointerSet(&t, block, off);
		return t;
	}

protected:
	/* The n-th synthetic heap locator (no heap behind it). */
	static ItemPointerData nth_tid(uint32 n) { return vq_test_nth_locator(n); }

	/* Inserts an int4 key without a uniqueness check. */
	static void insert_key(Relation index, int32 key, ItemPointerData t)
	{
		IndexTuple	itup = int4_entry(index, {key}, t);

		_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
		pfree(itup);
	}

public:
	/* Releases the content locks an error left behind. */
	static void after_error()
	{
		UnlockBuffers();
		LWLockReleaseAll();
	}

protected:
	static void expect_sound(Relation index, const std::vector<ItemPointerData> *expected, const std::string &what)
	{
		VqBtreeCheck check = vq_test_btree_check(index, expected);

		EXPECT_TRUE(check.problems.empty()) << what << ": " << (check.problems.empty() ? "" : check.problems[0])
											<< " (" << check.problems.size() << " problems)";
	}

	/* The schemas of relations whose names were taken: OIDs from here on. */
	static constexpr Oid kFirstSchema = 60000;

	std::set<std::string> publicNames_;
	Oid			schemas_ = 0;
};

#endif							/* VQ_TEST_BTREE_FIXTURE_H */
