/*
 * maintenance_fixture.h
 *	  The session of the VACUUM and ANALYZE tests: template1 of a copy of
 *	  the run's cluster, whose vq_database row the end of every VACUUM
 *	  updates, with helpers that make, fill and empty tables in
 *	  transactions of their own and read back class rows.
 */
#ifndef VQ_MAINTENANCE_FIXTURE_H
#define VQ_MAINTENANCE_FIXTURE_H

#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "storage/bufmgr.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"

/*
 * A session of template1 in a copy of the cluster (its vq_database row is
 * what the end of every VACUUM updates).
 */
class VqMaintenanceTest : public VqClusterSessionTest
{
protected:
	VqMaintenanceTest() : VqClusterSessionTest(database_oid::template1) {}

	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		CurrentResourceOwner = owner_;
		savedPortalContext_ = PortalContext;
		PortalContext = CurrentMemoryContext;
		savedNextXid_ = ShmemVariableCache->nextXid;
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		PortalContext = savedPortalContext_;
		VqClusterSessionTest::TearDown();
	}

	/*
	 * Runs statements in a transaction of their own.  VACUUM commits and
	 * starts transactions on its way, so the test's context is made current
	 * again afterwards, as the portal that ran it would.
	 */
	static void run(const char *sql)
	{
		MemoryContext mine = CurrentMemoryContext;

		vq_test_start_command();
		vq_test_run_utility(sql);
		SwitchToMemoryContext(mine);
		vq_test_commit_command();
	}

	/* Inserts rows (i, pad), or (i % modulo, pad), for i in [from, to), committed. */
	static std::vector<ItemPointerData> insert_rows(const char *table, int from, int to, int padding,
													int modulo = 0)
	{
		std::vector<ItemPointerData> tids;
		const std::string pad(padding, 'x');

		vq_test_start_command();
		Relation	rel = heap_open(RelnameGetRelid(table), RowExclusiveLock);

		for (int i = from; i < to; i++)
		{
			Datum		values[2] = {Int32GetDatum(modulo > 0 ? i % modulo : i), PointerGetDatum(cstring_to_text(pad.c_str()))};
			bool		nulls[2] = {false, false};
			HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

			simple_heap_insert(rel, tup);
			tids.push_back(tup->t_self);
			heap_freetuple(tup);
		}
		relation_close(rel, RowExclusiveLock);
		vq_test_commit_command();
		return tids;
	}

	static void delete_rows(const char *table, const std::vector<ItemPointerData> &tids)
	{
		vq_test_start_command();
		Relation	rel = heap_open(RelnameGetRelid(table), RowExclusiveLock);

		for (ItemPointerData tid : tids)
			simple_heap_delete(rel, &tid);
		relation_close(rel, RowExclusiveLock);
		vq_test_commit_command();
	}

	/* The class row of a relation as stored now. */
	static FormData_vq_class class_row(const char *name)
	{
		vq_test_start_command();
		HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelnameGetRelid(name)));
		FormData_vq_class row{};

		EXPECT_NE(tup, nullptr) << name;
		if (tup != nullptr)
			row = *vq_row_fixed_part<FormData_vq_class>(tup);
		vq_test_commit_command();
		return row;
	}

	static BlockNumber blocks(const char *name)
	{
		vq_test_start_command();
		Relation	rel = relation_open(RelnameGetRelid(name), AccessShareLock);
		const BlockNumber n = RelationGetNumberOfBlocks(rel);

		relation_close(rel, AccessShareLock);
		vq_test_commit_command();
		return n;
	}

	MemoryContext savedPortalContext_ = nullptr;
	TransactionId savedNextXid_ = InvalidTransactionId;
};

#endif							/* VQ_MAINTENANCE_FIXTURE_H */
