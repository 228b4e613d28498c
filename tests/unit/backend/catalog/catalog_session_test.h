/*
 * catalog_session_test.h
 *	  The session fixture of this program's index tests: a session of the
 *	  test cluster that gives the process back what the session changes
 *	  and later tests of the program rely on (the column offsets cached in
 *	  the fixed row descriptors).
 */
#ifndef VQ_CATALOG_SESSION_TEST_H
#define VQ_CATALOG_SESSION_TEST_H

#include "vq_test_cluster.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "access/genam.h"
#include "access/tupdesc.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/syscache.h"
#include "vq_test_xact.h"

class CatalogSessionTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		/* New objects go to public whatever an earlier test of the process left as the path. */
		static char path[] = "public";

		savedSearchPath_ = namespace_search_path;
		namespace_search_path = path;
		baseSearchPathValid = false;
	}

	void TearDown() override
	{
		VqClusterSessionTest::TearDown();
		/* Reading rows through the process's fixed descriptors caches column offsets in them. */
		for (TupleDesc desc : {ClassRowDescriptor(), IndexRowDescriptor()})
		{
			for (int i = 1; i < desc->natts; i++)
				desc->attrs[i]->attcacheoff = -1;
		}
		namespace_search_path = savedSearchPath_;
		baseSearchPathValid = false;
	}

	char	   *savedSearchPath_ = nullptr;
};

/*
 * A session in a transaction of its own for each test (aborted at the
 * end), with the process's rebuild record cleared again.
 */
class CatalogCommandTest : public CatalogSessionTest
{
protected:
	void SetUp() override
	{
		CatalogSessionTest::SetUp();
		vq_test_start_command();
	}
	void TearDown() override
	{
		ClearReindexPending();
		ClearReindexProcessing();
		vq_test_abort_command();
		CatalogSessionTest::TearDown();
	}
};

/* "valid ready live" of the index's row, each 0 or 1; "" when it has none. */
inline std::string
vq_test_index_flags(Oid indexId)
{
	HeapTuple	tuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexId));

	if (tuple == nullptr)
		return "";

	const auto *form = vq_row_fixed_part<FormData_vq_index>(tuple);
	std::string out = std::to_string(form->indisvalid) + std::to_string(form->indisready) +
		std::to_string(form->indislive);

	ReleaseSysCache(tuple);
	return out;
}

/* The heap locators of an index's entries as (block, line) pairs, sorted, duplicates kept. */
inline std::vector<std::pair<uint32, uint32>>
vq_test_index_entries(Oid indexId)
{
	Relation	irel = index_open(indexId, AccessShareLock);
	IndexVacuumRequest request = {};
	std::vector<std::pair<uint32, uint32>> out;

	request.index = irel;
	request.estimatedCount = true;
	request.messageLevel = DEBUG2;
	(void) index_bulk_delete(&request, nullptr, [](ItemPointer tid, void *arg) {
		static_cast<std::vector<std::pair<uint32, uint32>> *>(arg)->push_back(
			{ItemPointerGetBlockNumber(tid), ItemPointerGetOffsetNumber(tid)});
		return false;
	}, &out);
	index_close(irel, AccessShareLock);
	std::sort(out.begin(), out.end());
	return out;
}

#endif							/* VQ_CATALOG_SESSION_TEST_H */
