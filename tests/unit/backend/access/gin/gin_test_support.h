/*
 * gin_test_support.h
 *	  A GIN index over an int4[] column of a table of the test cluster,
 *	  built empty, with helpers that insert arrays under chosen row
 *	  locators and read the metapage and posting pages.
 */
#ifndef VQ_GIN_TEST_SUPPORT_H
#define VQ_GIN_TEST_SUPPORT_H

#include "../nbtree/nbtree_test_support.h"
#include "vq_test_cluster_table.h"

#include <vector>

#include "access/genam.h"
#include "access/gin_private.h"
#include "catalog/index.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"

inline ItemPointerData
gin_test_tid(uint32 n)
{
	ItemPointerData t;

	ItemPointerSet(&t, n / 100, static_cast<OffsetNumber>(n % 100 + 1));
	return t;
}

class GinIndexTest : public VqClusterTableTest
{
protected:
	static constexpr Oid kTable = 17960;
	static constexpr Oid kIndex = 17961;

	/* A pending-list trim pins sixteen pages and the metapage at once. */
	GinIndexTest() { settings_.shared_buffers = 64; }

	void SetUp() override
	{
		VqClusterTableTest::SetUp();
		open_indexed_table({.relid = kTable, .name = "gt", .columns = {{"a", type_oid::_int4}}},
						   {.relid = kIndex, .name = "gi", .table = kTable, .keys = {1},
							.opclasses = {opclass_oid::gin__int4_ops}, .am = access_method_oid::gin});
		begin();
		IndexInfo  *info = BuildIndexInfo(index_);

		(void) DirectFunctionCall3(ginbuild, PointerGetDatum(heap_), PointerGetDatum(index_), PointerGetDatum(info));
		commit();
	}

	void TearDown() override
	{
		InRecovery = false;
		VqClusterTableTest::TearDown();
	}

	static Datum int_array(const std::vector<int32> &elems)
	{
		std::vector<Datum> d;

		for (int32 e : elems)
			d.push_back(Int32GetDatum(e));
		return PointerGetDatum(construct_array(d.data(), static_cast<int>(d.size()), type_oid::int4, 4, true, 'i'));
	}

	/* Through gininsert (the pending list, as the index has no options), in the current transaction. */
	void insert_row(const std::vector<int32> &elems, uint32 n)
	{
		Datum		value = int_array(elems);
		bool		isnull = false;
		ItemPointerData tid = gin_test_tid(n);

		(void) index_insert(index_, &value, &isnull, &tid, heap_, UNIQUE_CHECK_NONE);
	}

	/* Straight into the entry tree: key with the locators n, n + 1, ... */
	void insert_key(int32 key, uint32 first, uint32 count, GinStats *stats = nullptr)
	{
		GinState	state;
		std::vector<ItemPointerData> tids;

		for (uint32 i = 0; i < count; i++)
			tids.push_back(gin_test_tid(first + i));
		initGinState(&state, index_);
		ginEntryInsert(&state, 1, Int32GetDatum(key), GIN_CAT_NORM_KEY, tids.data(), count, stats);
	}

	GinMetaPage meta()
	{
		Buffer		b = ReadBuffer(index_, GIN_METAPAGE_BLKNO);
		GinMetaPage m = *GinPageGetMeta(BufferGetPage(b));

		ReleaseBuffer(b);
		return m;
	}

	/* Flags, count and right link of a block. */
	GinPageSpecial special(BlockNumber blk)
	{
		Buffer		b = ReadBuffer(index_, blk);
		GinPageSpecial s = *GinPageGetOpaque(BufferGetPage(b));

		ReleaseBuffer(b);
		return s;
	}

	/* The posting-tree root of key in the entry-tree root leaf, or InvalidBlockNumber. */
	BlockNumber posting_root(int32 key)
	{
		Buffer		b = ReadBuffer(index_, GIN_ROOT_BLKNO);
		Page		p = BufferGetPage(b);
		BlockNumber res = InvalidBlockNumber;

		for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(p); off++)
		{
			IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(p, PageGetItemId(p, off)));
			bool		isnull;
			Datum		k = index_getattr(itup, 1, RelationGetDescr(index_), &isnull);

			if (!isnull && DatumGetInt32(k) == key && GinIsPostingTree(itup))
				res = GinGetPostingTree(itup);
		}
		ReleaseBuffer(b);
		return res;
	}

	/* Item counts of the pages of a posting tree's leaf level, left to right, below a two-level root. */
	std::vector<uint16> leaf_counts(BlockNumber root)
	{
		std::vector<uint16> counts;
		Buffer		b = ReadBuffer(index_, root);
		Page		p = BufferGetPage(b);

		EXPECT_FALSE(GinPageIsLeaf(p)) << "the root is internal";
		for (OffsetNumber off = FirstOffsetNumber; off <= GinPageGetOpaque(p)->maxoff; off++)
		{
			GinPostingItem *pi = reinterpret_cast<GinPostingItem *>(GinDataPageGetItem(p, off));

			counts.push_back(special(PostingItemGetBlockNumber(pi)).maxoff);
		}
		ReleaseBuffer(b);
		return counts;
	}
};

#endif							/* VQ_GIN_TEST_SUPPORT_H */
