/*
 * Tests of shared and partitioned dynamic hash tables.
 *
 * The shared-memory segment is stood in for by a private region with a bump
 * allocator that behaves like the segment's: 8-byte aligned pieces, never
 * freed, null when exhausted.  Tables are created the way the shared-memory
 * index creates them (directory fixed at hash_select_dirsize, header and
 * directory reserved with hash_get_shared_size), and attached to by a second
 * handle as another process would.
 */
#include "hash_test_util.h"

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "access/hash.h"
#include "storage/spin.h"

namespace
{

struct Region
{
	explicit Region(Size capacity) : memory(new uint64[capacity / 8]), capacity(capacity) {}

	void	   *take(Size size)
	{
		size = MAXALIGN(size);
		Size		offset = used.load();

		do
		{
			if (offset + size > capacity)
				return nullptr;
		} while (!used.compare_exchange_weak(offset, offset + size));
		return (char *) memory.get() + offset;
	}

	std::unique_ptr<uint64[]> memory;
	Size		capacity;
	std::atomic<Size> used{0};
};

Region	   *current_region;

void *
region_alloc(Size size)
{
	return current_region->take(size);
}

struct Entry
{
	uint32		key;
	uint32		value;
};

/*
 * Create (header null) or attach to (header set) a shared table, as the
 * shared-memory index does.
 */
DynaHashTable *
shared_table(const char *name, int64 initial, int64 maximum, DynaHashControl ctl, int flags,
			 DynaHashHeader **header)
{
	flags |= DHC_SHARED_MEMORY | DHC_ALLOCATOR | DHC_DIRECTORY_SIZE | DHC_ENTRY_SIZES |
		DHC_HASH_FUNCTION;
	ctl.key_size = sizeof(uint32);
	ctl.entry_size = sizeof(Entry);
	ctl.hash = oid_hash;
	ctl.directory_size = ctl.max_directory_size = hash_select_dirsize(maximum);
	ctl.alloc = region_alloc;
	if (*header == nullptr)
	{
		*header = (DynaHashHeader *) region_alloc(hash_get_shared_size(&ctl, flags));
		ctl.header = *header;
		return hash_create(name, initial, &ctl, flags);
	}
	ctl.header = *header;
	return hash_create(name, initial, &ctl, flags | DHC_ATTACH);
}

DynaHashControl
no_options()
{
	DynaHashControl ctl;

	memset(&ctl, 0, sizeof(ctl));
	return ctl;
}

Entry *
enter(DynaHashTable *table, uint32 key, HashSearchAction action = HASH_ACTION_ENTER)
{
	Entry	   *e = (Entry *) hash_search(table, &key, action, nullptr);

	if (e)
		e->value = key * 3;
	return e;
}

int
free_list_length(const DynaHashHeader *hctl)
{
	int			n = 0;

	for (DynaHashElement *e = hctl->free_list; e; e = e->link)
		n++;
	return n;
}

class SharedHashTest : public HashTableTest
{
protected:
	void SetUp() override
	{
		HashTableTest::SetUp();
		region_ = std::make_unique<Region>(8 * 1024 * 1024);
		current_region = region_.get();
	}
	std::unique_ptr<Region> region_;
};

}								/* namespace */

TEST_F(SharedHashTest, CreatorAndAttacherSeeOneTable)
{
	DynaHashHeader *header = nullptr;
	DynaHashTable *creator = shared_table("shared", 500, 500, no_options(), 0, &header);

	EXPECT_TRUE(creator->is_shared);
	EXPECT_EQ(creator->context, nullptr);
	EXPECT_EQ((char *) creator->directory, (char *) header + sizeof(DynaHashHeader));
	EXPECT_EQ(free_list_length(header), 500) << "a shared table holds its expected size from the start";

	/* Filling it to the expected size takes no more shared memory, and fits the estimate. */
	const Size used_after_create = region_->used.load();

	for (uint32 k = 0; k < 250; k++)
		enter(creator, k);
	DynaHashTable *attacher = shared_table("shared", 500, 500, no_options(), 0, &header);

	EXPECT_EQ(hash_get_num_entries(attacher), 250) << "attaching touches nothing";
	EXPECT_EQ(attacher->key_size, sizeof(uint32));
	EXPECT_EQ(attacher->segment_size, creator->segment_size);
	for (uint32 k = 250; k < 500; k++)
		enter(attacher, k);
	EXPECT_EQ(region_->used.load(), used_after_create);
	EXPECT_LE(region_->used.load(), hash_estimate_size(500, sizeof(Entry)));

	for (uint32 k = 0; k < 500; k++)
	{
		Entry	   *a = (Entry *) hash_search(creator, &k, HASH_ACTION_FIND, nullptr);
		Entry	   *b = (Entry *) hash_search(attacher, &k, HASH_ACTION_FIND, nullptr);

		ASSERT_NE(a, nullptr) << k;
		ASSERT_EQ(a, b) << k;
		ASSERT_EQ(a->value, k * 3);
	}
	ASSERT_NO_FATAL_FAILURE(check_structure(attacher));

	/* Removal through one handle is seen through the other. */
	uint32		key = 7;

	ASSERT_NE(hash_search(attacher, &key, HASH_ACTION_REMOVE, nullptr), nullptr);
	EXPECT_EQ(hash_search(creator, &key, HASH_ACTION_FIND, nullptr), nullptr);
	EXPECT_EQ(hash_get_num_entries(creator), 499);

	EXPECT_EQ(catch_error([&] { hash_freeze(creator); }).message,
			  "cannot freeze shared hashtable \"shared\"");
}

TEST_F(SharedHashTest, EstimateCoversAFullTable)
{
	const int64 sizes[] = {1, 100, 4000, 70000};

	for (int64 n : sizes)
	{
		Region		region(64 * 1024 * 1024);
		DynaHashHeader *header = nullptr;

		current_region = &region;
		DynaHashTable *table = shared_table("sized", n, n, no_options(), 0, &header);

		for (uint32 k = 0; k < (uint32) n; k++)
			ASSERT_NE(enter(table, k, HASH_ACTION_ENTER_OR_NULL), nullptr);
		EXPECT_LE(region.used.load(), hash_estimate_size(n, sizeof(Entry))) << n;
		ASSERT_NO_FATAL_FAILURE(check_structure(table));
	}
	current_region = region_.get();
}

TEST_F(SharedHashTest, FixedSizeTableFailsBeyondItsEntries)
{
	DynaHashHeader *header = nullptr;
	DynaHashTable *creator = shared_table("fixed", 10, 10, no_options(), DHC_FIXED_SIZE, &header);
	DynaHashTable *attacher = shared_table("fixed", 10, 10, no_options(), DHC_FIXED_SIZE, &header);

	for (uint32 k = 0; k < 10; k++)
		ASSERT_NE(enter(k % 2 ? creator : attacher, k), nullptr);

	/* Both handles refuse: the table is fixed, not the process that made it. */
	for (DynaHashTable *table : {creator, attacher})
	{
		uint32		key = 10;

		EXPECT_EQ(hash_search(table, &key, HASH_ACTION_ENTER_OR_NULL, nullptr), nullptr);
		CaughtError err = catch_error([&] { enter(table, key); });

		EXPECT_EQ(err.message, "out of shared memory");
		EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
		EXPECT_EQ(hash_get_num_entries(table), 10);
	}
	ASSERT_NO_FATAL_FAILURE(check_structure(creator));
}

TEST_F(SharedHashTest, ExhaustedSegmentLeavesTheTableIntact)
{
	Region		small(64 * 1024);
	DynaHashHeader *header = nullptr;

	current_region = &small;
	DynaHashTable *table = shared_table("small", 16, 100000, no_options(), 0, &header);
	uint32		n = 0;

	while (enter(table, n, HASH_ACTION_ENTER_OR_NULL) != nullptr)
		n++;
	ASSERT_GT(n, 16u) << "the table grew in batches first";
	EXPECT_EQ(hash_get_num_entries(table), (int32) n);

	CaughtError err = catch_error([&] { enter(table, n); });

	EXPECT_EQ(err.message, "out of shared memory");
	EXPECT_EQ(hash_get_num_entries(table), (int32) n);
	for (uint32 k = 0; k < n; k++)
	{
		Entry	   *e = (Entry *) hash_search(table, &k, HASH_ACTION_FIND, nullptr);

		ASSERT_NE(e, nullptr) << k;
		ASSERT_EQ(e->value, k * 3);
	}
	ASSERT_NO_FATAL_FAILURE(check_structure(table));

	/* Freed entries are what the next inserts get. */
	for (uint32 k = 0; k < 5; k++)
		hash_search(table, &k, HASH_ACTION_REMOVE, nullptr);
	for (uint32 k = 0; k < 5; k++)
		EXPECT_NE(enter(table, n + k, HASH_ACTION_ENTER_OR_NULL), nullptr);
	current_region = region_.get();
}

TEST_F(SharedHashTest, DirectoryTooSmallForExpectedSizeFails)
{
	DynaHashHeader *header = nullptr;

	/* a directory sized for 10 entries cannot hold the segments of 100000 */
	DynaHashControl ctl = no_options();

	ctl.key_size = sizeof(uint32);
	ctl.entry_size = sizeof(Entry);
	ctl.hash = oid_hash;
	ctl.directory_size = ctl.max_directory_size = 1;
	ctl.alloc = region_alloc;
	const int	flags = DHC_SHARED_MEMORY | DHC_ALLOCATOR | DHC_DIRECTORY_SIZE | DHC_ENTRY_SIZES |
		DHC_HASH_FUNCTION;

	header = (DynaHashHeader *) region_alloc(hash_get_shared_size(&ctl, flags));
	ctl.header = header;

	/*
	 * The handle of a shared table lives in TopMemoryContext; a failed
	 * creation gives it back.  A chunk of the handle's size freed just
	 * before is what the handle gets, and must be free again afterwards.
	 */
	const Size	handle_size = sizeof(DynaHashTable) + sizeof("cramped");
	void	   *slot = MemoryContextAlloc(TopMemoryContext, handle_size);

	pfree(slot);
	EXPECT_EQ(catch_error([&] { hash_create("cramped", 100000, &ctl, flags); }).message,
			  "failed to initialize hash table \"cramped\"");

	void	   *again = MemoryContextAlloc(TopMemoryContext, handle_size);

	EXPECT_EQ(again, slot) << "the failed table's handle was not freed";
	pfree(again);
}

TEST_F(SharedHashTest, PartitionedTableNeverSplits)
{
	DynaHashHeader *header = nullptr;
	DynaHashControl ctl = no_options();

	ctl.partition_count = 16;
	DynaHashTable *table = shared_table("partitioned", 4, 4096, ctl, DHC_PARTITIONS, &header);

	EXPECT_EQ(table->header->max_bucket, 15u) << "at least one bucket per partition";
	for (uint32 k = 0; k < 3000; k++)
		ASSERT_NE(enter(table, k), nullptr);
	EXPECT_EQ(table->header->max_bucket, 15u);
	ASSERT_NO_FATAL_FAILURE(check_structure(table));

	/* each bucket holds keys of one partition only */
	for (uint32 b = 0; b <= 15; b++)
		for (DynaHashElement *e = bucket_chain(table, b); e; e = e->link)
			ASSERT_EQ(e->hash_value % 16, b % 16);
}

TEST_F(SharedHashTest, PartitionsUsedConcurrently)
{
	/*
	 * Each thread stands for a process holding the locks of its own
	 * partitions: chains are never shared, but the entry count and the free
	 * list are, under the table's spinlock.
	 */
	constexpr int kThreads = 8;
	constexpr int kPartitions = 16;
	DynaHashHeader *header = nullptr;
	DynaHashControl ctl = no_options();

	ctl.partition_count = kPartitions;
	DynaHashTable *creator = shared_table("busy", 64, 100000, ctl, DHC_PARTITIONS, &header);
	std::vector<DynaHashTable *> handles;

	for (int t = 0; t < kThreads; t++)
		handles.push_back(shared_table("busy", 64, 100000, ctl, DHC_PARTITIONS, &header));

	std::vector<std::set<uint32>> owned(kThreads);
	std::atomic<int> failures{0};
	std::vector<std::thread> threads;

	for (int t = 0; t < kThreads; t++)
	{
		threads.emplace_back([&, t] {
			DynaHashTable *table = handles[t];
			std::mt19937 rng(t + 1);

			for (int i = 0; i < 40000; i++)
			{
				uint32		key = rng() % 20000;
				uint32		hash = get_hash_value(table, &key);

				if ((int) (hash % kPartitions) % kThreads != t)
					continue;	/* another thread's partition */
				bool		found;

				if (rng() % 3 == 0)
				{
					hash_search_with_hash_value(table, &key, hash, HASH_ACTION_REMOVE, &found);
					if (found != (owned[t].erase(key) == 1))
						failures++;
				}
				else
				{
					Entry	   *e = (Entry *) hash_search_with_hash_value(table, &key, hash,
																		  HASH_ACTION_ENTER_OR_NULL,
																		  &found);

					if (e == nullptr || found != (owned[t].count(key) == 1))
						failures++;
					else
					{
						e->value = key * 3;
						owned[t].insert(key);
					}
				}
			}
		});
	}
	for (auto &th : threads)
		th.join();

	EXPECT_EQ(failures.load(), 0);
	size_t		total = 0;

	for (const auto &s : owned)
		total += s.size();
	EXPECT_EQ(hash_get_num_entries(creator), (int32) total);
	ASSERT_NO_FATAL_FAILURE(check_structure(creator));
	for (const auto &s : owned)
		for (uint32 key : s)
		{
			Entry	   *e = (Entry *) hash_search(creator, &key, HASH_ACTION_FIND, nullptr);

			ASSERT_NE(e, nullptr) << key;
			ASSERT_EQ(e->value, key * 3);
		}
	EXPECT_TRUE(SpinLockFree(&header->mutex));
}

using SharedHashDeathTest = SharedHashTest;

TEST_F(SharedHashDeathTest, CorruptionOfASharedTableIsPanic)
{
	DynaHashHeader *header = nullptr;
	DynaHashTable *table = shared_table("shared broken", 10, 10, no_options(), 0, &header);

	table->directory[0] = nullptr;
	uint32		key = 1;

	EXPECT_DEATH(hash_search(table, &key, HASH_ACTION_FIND, nullptr),
				 "hash table \"shared broken\" corrupted");
}
