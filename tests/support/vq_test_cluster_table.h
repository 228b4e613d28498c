/*
 * vq_test_cluster_table.h
 *	  A session of the test cluster with a test table and one B-tree index
 *	  of it written as catalog rows, whose relation-cache entries the
 *	  fixture holds open, so that they survive invalidations (a referenced
 *	  entry is rebuilt from the rows in place; an unreferenced one would be
 *	  discarded).
 */
#ifndef VQ_TEST_CLUSTER_TABLE_H
#define VQ_TEST_CLUSTER_TABLE_H

#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

#include "utils/rel.h"
#include "utils/relcache.h"

class VqClusterTableTest : public VqClusterSessionTest
{
protected:
	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		if (index_ != nullptr)
			RelationClose(index_);
		if (heap_ != nullptr)
			RelationClose(heap_);
		index_ = heap_ = nullptr;
		VqClusterSessionTest::TearDown();
	}

	/*
	 * In a transaction of its own: the table's and the index's rows; then
	 * one reference to each entry, held by the session's resource owner
	 * until TearDown.
	 */
	void open_indexed_table(const VqTestTable &table, const VqTestIndex &index)
	{
		CurrentResourceOwner = owner_;
		begin();
		vq_test_catalog_add_table(table);
		vq_test_catalog_add_index(index);
		commit();
		heap_ = RelationIdGetRelation(table.relid);
		index_ = RelationIdGetRelation(index.relid);
		ASSERT_NE(heap_, nullptr);
		ASSERT_NE(index_, nullptr);
	}

	Relation	heap_ = nullptr;
	Relation	index_ = nullptr;
};

#endif							/* VQ_TEST_CLUSTER_TABLE_H */
