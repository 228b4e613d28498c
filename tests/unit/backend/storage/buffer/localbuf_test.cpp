/*
 * localbuf_test.cpp
 *	  Local buffers of temporary relations.  The pool is made once per
 *	  process at its first use, so every case runs in a fresh child: buffer
 *	  numbers, page memory in growing chunks, the local clock sweep and its
 *	  usage counts, a dirty victim written back, the pool full of pins,
 *	  dropping (truncation and a pinned buffer), flushing and the cleanup
 *	  lock of a local buffer.
 */
#include "buffer_test_support.h"

#include <map>

#include "executor/instrument.h"
#include "utils/errcodes.h"

namespace
{

/* The file of this child's temporary relation (each case has its own). */
Oid			temp_rel_node = 900;

/* A temporary relation of this session, with nblocks pages in its file. */
struct TempRel : TestRel
{
	explicit TempRel(BlockNumber nblocks)
		: TestRel(temp_rel_node, 't', MyBackendId, true)
	{
		make_rel_file(rel.fileLocator, nblocks, MyBackendId);
	}
};

Buffer
read_temp(TestRel &rel, BlockNumber blk)
{
	return ReadBuffer(&rel, blk);
}

using LocalCase = int (*)();

int
numbers_run_down_from_minus_one()
{
	TempRel		rel(3);

	for (BlockNumber b = 0; b < 3; b++)
	{
		Buffer		buf = read_temp(rel, b);

		CHILD_CHECK(buf == -static_cast<Buffer>(b) - 1);
		CHILD_CHECK(BufferGetBlockNumber(buf) == b);
		CHILD_CHECK(test_page_block(BufferGetPage(buf)) == b);
		CHILD_CHECK(LocalBufferDescriptors[b].buf_id == -static_cast<int>(b) - 2);
		ReleaseBuffer(buf);
	}
	CHILD_CHECK(NLocBuffer == 100);
	CHILD_CHECK(vqBufferUsage.local_blks_read == 3);
	ReleaseBuffer(read_temp(rel, 0));
	CHILD_CHECK(vqBufferUsage.local_blks_hit == 1);
	return 0;
}

int
page_memory_comes_in_doubling_chunks()
{
	TempRel		rel(100);

	for (BlockNumber b = 0; b < 100; b++)
		ReleaseBuffer(read_temp(rel, b));

	/* Chunks of 16, 32 and then the 52 pages left. */
	std::vector<int> chunk_sizes = {1};

	for (int i = 1; i < 100; i++)
	{
		if (LocalBufferBlockPointers[i] == LocalBufferBlockPointers[i - 1] + BLCKSZ)
			chunk_sizes.back()++;
		else
			chunk_sizes.push_back(1);
	}
	CHILD_CHECK((chunk_sizes == std::vector<int>{16, 32, 52}));
	return 0;
}

int
full_pool_of_pins_fails()
{
	TempRel		rel(101);
	std::vector<Buffer> pins;

	for (BlockNumber b = 0; b < 100; b++)
		pins.push_back(read_temp(rel, b));
	CaughtError e = catch_buffer_error([&] { read_temp(rel, 100); });

	CHILD_CHECK(e.message == "no empty local buffer available");
	CHILD_CHECK(e.sqlerrcode == ERRCODE_INSUFFICIENT_RESOURCES);
	for (Buffer b : pins)
		ReleaseBuffer(b);
	return 0;
}

int
popular_buffer_needs_five_passes()
{
	TempRel		rel(300);

	/* Block 0 in local buffer 0, read five times more: usage count 5. */
	for (int i = 0; i < 6; i++)
		ReleaseBuffer(read_temp(rel, 0));
	CHILD_CHECK(LocalBufferDescriptors[0].usage_count == 5);
	for (BlockNumber b = 1; b < 100; b++)
		ReleaseBuffer(read_temp(rel, b));

	/*
	 * The first new block's sweep passes buffer 0 twice (5 -> 3) while it
	 * clears the others, which then go one by one; the same again (3 -> 1);
	 * the fifth pass takes it to 0, and the next visit reuses it.
	 */
	BlockNumber next = 100;

	for (int round = 0; round < 2; round++)
		for (int i = 0; i < 99; i++)
			ReleaseBuffer(read_temp(rel, next++));
	CHILD_CHECK(LocalBufferDescriptors[0].tag.blockNum == 0);
	CHILD_CHECK(LocalBufferDescriptors[0].usage_count == 1);
	ReleaseBuffer(read_temp(rel, next));
	CHILD_CHECK(LocalBufferDescriptors[0].tag.blockNum == next);
	return 0;
}

int
dirty_victim_is_written_back()
{
	TempRel		rel(101);
	Buffer		b = read_temp(rel, 0);

	BufferGetPage(b)[5000] = 77;
	MarkBufferDirty(b);
	MarkBufferDirty(b);
	CHILD_CHECK(vqBufferUsage.local_blks_dirtied == 1);
	ReleaseBuffer(b);
	for (BlockNumber blk = 1; blk <= 100; blk++)
		ReleaseBuffer(read_temp(rel, blk));
	CHILD_CHECK(vqBufferUsage.local_blks_written == 1);

	Buffer		again = read_temp(rel, 0);

	CHILD_CHECK(BufferGetPage(again)[5000] == 77);
	ReleaseBuffer(again);
	return 0;
}

int
truncation_drops_blocks_from_the_cut()
{
	TempRel		rel(5);

	for (BlockNumber b = 0; b < 5; b++)
	{
		Buffer		buf = read_temp(rel, b);

		if (b % 2)
			MarkBufferDirty(buf);
		ReleaseBuffer(buf);
	}
	DropRelFileNodeBuffers(RelFileNodeWithBackend{rel.rel.fileLocator, MyBackendId}, MAIN_FORKNUM, 2);

	std::vector<BlockNumber> kept;

	for (int i = 0; i < NLocBuffer; i++)
		if (buffer_flags(&LocalBufferDescriptors[i]) & BUFFER_TAG_VALID)
			kept.push_back(LocalBufferDescriptors[i].tag.blockNum);
	CHILD_CHECK((kept == std::vector<BlockNumber>{0, 1}));
	CHILD_CHECK(buffer_flags(&LocalBufferDescriptors[2]) == 0);
	CHILD_CHECK(LocalBufferDescriptors[2].usage_count == 0);
	CHILD_CHECK(LocalBufferBlockPointers[2] != nullptr);
	return 0;
}

int
dropping_a_pinned_buffer_fails()
{
	TempRel		rel(3);
	Buffer		b = read_temp(rel, 2);
	RelFileNodeWithBackend rnode{rel.rel.fileLocator, MyBackendId};
	CaughtError e = catch_buffer_error([&] { DropRelFileNodesAllBuffers(&rnode, 1); });
	std::string expected = "block 2 of base/5/t" + std::to_string(MyBackendId) + "_" +
		std::to_string(temp_rel_node) + " is still referenced (local 1)";

	CHILD_CHECK(e.message == expected);
	ReleaseBuffer(b);
	return 0;
}

int
flush_writes_and_keeps_valid()
{
	TempRel		rel(2);
	Buffer		b = read_temp(rel, 1);

	BufferGetPage(b)[6000] = 5;
	MarkBufferDirty(b);
	ReleaseBuffer(b);
	FlushRelationBuffers(&rel);

	uint16		flags = buffer_flags(&LocalBufferDescriptors[0]);

	CHILD_CHECK(flags & BUFFER_VALID);
	CHILD_CHECK(!(flags & BUFFER_DIRTY));

	alignas(8) char page[BLCKSZ];

	smgrread(smgropen(rel.rel.fileLocator, MyBackendId), MAIN_FORKNUM, 1, page);
	CHILD_CHECK(page[6000] == 5);
	return 0;
}

int
cleanup_lock_counts_local_pins()
{
	TempRel		rel(1);
	Buffer		b = read_temp(rel, 0);

	CHILD_CHECK(ConditionalLockBufferForCleanup(b));
	LockBufferForCleanup(b);
	IncrBufferRefCount(b);
	CHILD_CHECK(!ConditionalLockBufferForCleanup(b));
	CaughtError e = catch_buffer_error([&] { LockBufferForCleanup(b); });

	CHILD_CHECK(e.message == "incorrect local pin count: 2");
	CHILD_CHECK(ConditionalLockBuffer(b));
	CHILD_CHECK(!BufferIsPermanent(b));
	ReleaseBuffer(b);
	ReleaseBuffer(b);
	return 0;
}

const std::map<std::string, LocalCase> &
local_cases()
{
	static const std::map<std::string, LocalCase> cases = {
		{"numbers", numbers_run_down_from_minus_one},
		{"chunks", page_memory_comes_in_doubling_chunks},
		{"full", full_pool_of_pins_fails},
		{"popular", popular_buffer_needs_five_passes},
		{"dirty victim", dirty_victim_is_written_back},
		{"truncation", truncation_drops_blocks_from_the_cut},
		{"pinned drop", dropping_a_pinned_buffer_fails},
		{"flush", flush_writes_and_keeps_valid},
		{"cleanup lock", cleanup_lock_counts_local_pins},
	};

	return cases;
}

/* argv: the case, its relation.  A session with temp_buffers = 100 and backend id 3. */
VQ_MULTIPROC_ROLE(local_case)
{
	buffer_role_setup();
	num_temp_buffers = 100;
	MyBackendId = 3;
	temp_rel_node = atoi(argv[2]);
	return local_cases().at(argv[1])();
}

class LocalBufferTest : public BufferTest
{
};

TEST_F(LocalBufferTest, Cases)
{
	StartPool(16);
	Oid			relNode = 900;

	for (const auto &[name, fn] : local_cases())
	{
		(void) fn;
		EXPECT_EQ(WaitOne(StartRole("local_case", {name, std::to_string(relNode++)})).exit_code, 0)
			<< name;
	}
	WaitAll();
}

}								/* namespace */
