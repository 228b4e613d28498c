/*
 * buf_drop_test.cpp
 *	  Dropping and flushing the buffers of relations and databases: a drop
 *	  from a block on, a drop refused while this process pins a buffer, the
 *	  drop of many relations at once (the sorted search above 20 relations
 *	  against the plain list, over random sets), database drops, and the
 *	  flushes that write dirty buffers and leave them valid.
 */
#include "buffer_test_support.h"

#include <algorithm>
#include <random>
#include <set>

namespace
{

class BufDropTest : public BufferTest
{
protected:
	void SetUp() override
	{
		BufferTest::SetUp();
		StartPool(128);
	}

	/* Loads blocks [0, nblocks) of a relation (zeroed, not read), optionally dirty. */
	static void load(Oid relNode, BlockNumber nblocks, bool dirty = false, Oid db = kTestDb)
	{
		TestRel		rel(relNode, 'p', InvalidBackendId, false, db);

		for (BlockNumber b = 0; b < nblocks; b++)
		{
			Buffer		buf = ReadBufferExtended(&rel, MAIN_FORKNUM, b, RBM_ZERO_AND_LOCK, nullptr);

			if (dirty)
				MarkBufferDirty(buf);
			UnlockReleaseBuffer(buf);
		}
	}

	/* The (relation, block) of every buffer holding a page. */
	static std::set<std::pair<Oid, BlockNumber>> buffered()
	{
		std::set<std::pair<Oid, BlockNumber>> result;

		for (int i = 0; i < NBuffers; i++)
			if (buffer_flags(&BufferDescriptors[i]) & BUFFER_TAG_VALID)
				result.insert({BufferDescriptors[i].tag.rnode.relNode, BufferDescriptors[i].tag.blockNum});
		return result;
	}

	static RelFileNodeWithBackend shared_node(Oid relNode)
	{
		return RelFileNodeWithBackend{test_node(relNode), InvalidBackendId};
	}
};

TEST_F(BufDropTest, DropFromABlockKeepsTheBlocksBefore)
{
	load(10, 20, true);
	load(11, 3);
	DropRelFileNodeBuffers(shared_node(10), MAIN_FORKNUM, 10);

	std::set<std::pair<Oid, BlockNumber>> expected;

	for (BlockNumber b = 0; b < 10; b++)
		expected.insert({10, b});
	for (BlockNumber b = 0; b < 3; b++)
		expected.insert({11, b});
	EXPECT_EQ(buffered(), expected);

	/* Dropped buffers are free again, clean and without usage. */
	for (int i = 0; i < NBuffers; i++)
	{
		BufferDesc *buf = &BufferDescriptors[i];

		if (!(buffer_flags(buf) & BUFFER_TAG_VALID))
		{
			EXPECT_EQ(buffer_flags(buf), 0);
			EXPECT_EQ(buf->usage_count, 0);
		}
	}

	/* Another fork of the relation is not touched. */
	DropRelFileNodeBuffers(shared_node(10), FSM_FORKNUM, 0);
	EXPECT_EQ(buffered(), expected);
	/* Nor are other sessions' temporary relations ours to drop. */
	DropRelFileNodeBuffers(RelFileNodeWithBackend{test_node(10), 42}, MAIN_FORKNUM, 0);
	EXPECT_EQ(buffered(), expected);
}

TEST_F(BufDropTest, DropOfABufferWePinFails)
{
	load(12, 2);
	TestRel		rel(12);
	Buffer		b = ReadBuffer(&rel, 1);
	CaughtError e = catch_buffer_error([] {
		DropRelFileNodeBuffers(RelFileNodeWithBackend{test_node(12), InvalidBackendId}, MAIN_FORKNUM, 0);
	});

	EXPECT_EQ(e.message, "buffer is pinned in InvalidateBuffer");
	ReleaseBuffer(b);
}

TEST_F(BufDropTest, ManyRelationsAtOnceBySortedOrPlainSearch)
{
	std::mt19937 rng(20131217);

	for (int round = 0; round < 40; round++)
	{
		SCOPED_TRACE(round);
		DropDatabaseBuffers(kTestDb);
		ASSERT_TRUE(buffered().empty());

		/* 60 relations of 1 or 2 blocks, file numbers scattered. */
		std::vector<Oid> rels;

		while (rels.size() < 60)
		{
			Oid			r = 1000 + rng() % 100000;

			if (std::find(rels.begin(), rels.end(), r) == rels.end())
				rels.push_back(r);
		}
		for (Oid r : rels)
			load(r, 1 + r % 2);

		/* Drop a random set of 1 to 40 of them, plus relations that have no buffers. */
		std::shuffle(rels.begin(), rels.end(), rng);
		size_t		count = 1 + rng() % 40;
		std::vector<RelFileNodeWithBackend> nodes;

		for (size_t i = 0; i < count; i++)
			nodes.push_back(shared_node(rels[i]));
		nodes.push_back(shared_node(999));
		std::shuffle(nodes.begin(), nodes.end(), rng);
		DropRelFileNodesAllBuffers(nodes.data(), static_cast<int>(nodes.size()));

		std::set<std::pair<Oid, BlockNumber>> expected;

		for (size_t i = count; i < rels.size(); i++)
			for (BlockNumber b = 0; b < 1 + rels[i] % 2; b++)
				expected.insert({rels[i], b});
		EXPECT_EQ(buffered(), expected) << count << " relations dropped";
	}
	DropRelFileNodesAllBuffers(nullptr, 0);
}

TEST_F(BufDropTest, DatabaseDropTouchesOnlyThatDatabase)
{
	load(13, 3, false, kTestDb);
	load(13, 2, true, 6);
	DropDatabaseBuffers(6);
	EXPECT_EQ(buffered(), (std::set<std::pair<Oid, BlockNumber>>{{13, 0}, {13, 1}, {13, 2}}));
}

TEST_F(BufDropTest, DatabaseDropInATablespaceKeepsItsPagesInOthers)
{
	/* A database moving away from a tablespace keeps its dirty pages in the other one. */
	load(13, 2, true, kTestDb);
	DropDatabaseBuffersInTablespace(kTestDb, tablespace_oid::vq_default + 1);
	DropDatabaseBuffersInTablespace(kTestDb + 1, tablespace_oid::vq_default);
	EXPECT_EQ(buffered(), (std::set<std::pair<Oid, BlockNumber>>{{13, 0}, {13, 1}}));
	DropDatabaseBuffersInTablespace(kTestDb, tablespace_oid::vq_default);
	EXPECT_TRUE(buffered().empty());
}

TEST_F(BufDropTest, FlushesWriteDirtyBuffersAndLeaveThemValid)
{
	struct Case
	{
		const char *name;
		std::function<void(Relation)> flush;
		int			writes;
	};
	const Case	cases[] = {
		{"relation", [](Relation rel) { FlushRelationBuffers(rel); }, 3},
		{"database", [](Relation) { FlushDatabaseBuffers(kTestDb); }, 4},
		{"other database", [](Relation) { FlushDatabaseBuffers(6); }, 0},
	};
	Oid			relNode = 14;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		DropDatabaseBuffers(kTestDb);
		TestRel		rel(relNode++);
		TestRel		other(relNode++);

		make_rel_file(rel.rel.fileLocator, 4);
		make_rel_file(other.rel.fileLocator, 1);
		for (BlockNumber b = 0; b < 4; b++)
		{
			Buffer		buf = ReadBuffer(&rel, b);

			LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
			if (b != 2)
				MarkBufferDirty(buf);
			UnlockReleaseBuffer(buf);
		}
		Buffer		buf = ReadBuffer(&other, 0);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);

		fd_fault_clear();
		c.flush(&rel);
		EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), c.writes);

		int			dirty = 0;

		for (int i = 0; i < NBuffers; i++)
		{
			uint16		flags = buffer_flags(&BufferDescriptors[i]);

			if (flags & BUFFER_TAG_VALID)
			{
				EXPECT_TRUE(flags & BUFFER_VALID);
				dirty += (flags & BUFFER_DIRTY) ? 1 : 0;
			}
			EXPECT_EQ(BufferDescriptors[i].refcount, 0u);
		}
		EXPECT_EQ(dirty, 4 - c.writes);
	}
}

}								/* namespace */
