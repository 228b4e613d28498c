/*
 * shmem_test.cpp
 *	  The segment header, the allocator's alignment and limits, the shared
 *	  index (found, size mismatch, exhausted segment, a child finding what
 *	  the launcher made), the size arithmetic and the shared lists.
 */
#include "multiproc.h"

#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "storage/ipc.h"
#include "storage/vq_shmem.h"

#include <dirent.h>

namespace
{

class ShmemTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		StartSharedMemory();
	}

	/* Allocates 8-byte pieces until the free offset is `rest` modulo 32. */
	void align_free_offset(Size rest)
	{
		while (ShmemSegHdr->freeoffset % 32 != rest)
			ASSERT_NE(ShmemAlloc(8), nullptr);
	}
};

TEST_F(ShmemTest, SegmentHeaderBytes)
{
	const unsigned char *b = reinterpret_cast<const unsigned char *>(ShmemSegHdr);
	uint32		magic;
	int32		creator;
	uint64		total;
	uint64		freeoff;
	void	   *index;

	memcpy(&magic, b, 4);
	memcpy(&creator, b + 4, 4);
	memcpy(&total, b + 8, 8);
	memcpy(&freeoff, b + 16, 8);
	memcpy(&index, b + 24, 8);
	EXPECT_EQ(b[0], 0x0e);
	EXPECT_EQ(b[3], 0x28);
	EXPECT_EQ(magic, 0x2885750eu);
	EXPECT_EQ(creator, getpid());
	EXPECT_EQ(total % 8192, 0u);
	EXPECT_LE(freeoff, total);
	EXPECT_NE(index, nullptr) << "the shared index is registered in the header";
	EXPECT_EQ(ShmemEnd - ShmemBase, static_cast<ptrdiff_t>(total));
	/* The allocation spinlock sits right after the header, then the counters' record. */
	EXPECT_EQ(reinterpret_cast<char *>(ShmemLock) - ShmemBase, 32);
}

TEST_F(ShmemTest, AlignmentBySize)
{
	align_free_offset(8);
	char	   *small = static_cast<char *>(ShmemAlloc(8184));

	ASSERT_NE(small, nullptr);
	EXPECT_EQ((small - ShmemBase) % 32, 8) << "below 8192 bytes only 8-byte alignment";

	/* The size is rounded up to 8 before the test: 8185 counts as 8192. */
	align_free_offset(8);
	char	   *rounded = static_cast<char *>(ShmemAlloc(8185));

	ASSERT_NE(rounded, nullptr);
	EXPECT_EQ((rounded - ShmemBase) % 32, 0);

	align_free_offset(8);
	char	   *big = static_cast<char *>(ShmemAlloc(8192));

	ASSERT_NE(big, nullptr);
	EXPECT_EQ((big - ShmemBase) % 32, 0);

	char	   *odd = static_cast<char *>(ShmemAlloc(3));
	char	   *next = static_cast<char *>(ShmemAlloc(1));

	EXPECT_EQ(next - odd, 8) << "sizes are rounded up to 8";
}

TEST_F(ShmemTest, ExhaustionLeavesTheOffsetAlone)
{
	align_free_offset(0);
	Size		left = ShmemSegHdr->totalsize - ShmemSegHdr->freeoffset;
	Size		before = ShmemSegHdr->freeoffset;

	EXPECT_EQ(ShmemAlloc(left + 1), nullptr);
	EXPECT_EQ(ShmemSegHdr->freeoffset, before);

	void	   *last = ShmemAlloc(left);

	EXPECT_NE(last, nullptr) << "a request that ends exactly at the end fits";
	EXPECT_EQ(ShmemSegHdr->freeoffset, ShmemSegHdr->totalsize);
	EXPECT_EQ(ShmemAlloc(8), nullptr);
	EXPECT_TRUE(ShmemAddrIsValid(last));
	EXPECT_FALSE(ShmemAddrIsValid(ShmemEnd));

	/* A named structure that does not fit names itself; its entry is not kept. */
	bool		found;
	CaughtError err = catch_error([&] { ShmemInitStruct("too big", 64, &found); });

	EXPECT_EQ(err.message, "not enough shared memory for data structure \"too big\" (64 bytes requested)");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	err = catch_error([&] { ShmemInitStruct("too big", 128, &found); });
	EXPECT_EQ(err.message, "not enough shared memory for data structure \"too big\" (128 bytes requested)")
		<< "a failed creation leaves no entry whose size could mismatch";
}

TEST_F(ShmemTest, InitStructFoundAndSizeMismatch)
{
	bool		found = true;
	void	   *first = ShmemInitStruct("test structure", 100, &found);

	EXPECT_FALSE(found);
	void	   *again = ShmemInitStruct("test structure", 100, &found);

	EXPECT_TRUE(found);
	EXPECT_EQ(again, first);

	CaughtError err = catch_error([&] { ShmemInitStruct("test structure", 200, &found); });

	EXPECT_EQ(err.message,
			  "ShmemIndex entry size is wrong for data structure \"test structure\": expected 200, actual 100");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_FALSE(LWLockHeldByMe(ShmemIndexLWLock)) << "the index lock is released before the error";
}

TEST_F(ShmemTest, SizeArithmetic)
{
	EXPECT_EQ(mul_size(0, SIZE_MAX), 0u);
	EXPECT_EQ(mul_size(SIZE_MAX, 0), 0u);
	EXPECT_EQ(add_size(1, 2), 3u);
	for (auto f : {+[] { add_size(SIZE_MAX, 1); }, +[] { mul_size(SIZE_MAX / 2, 3); }})
	{
		CaughtError err = catch_error(f);

		EXPECT_EQ(err.message, "requested shared memory size overflows size_t");
		EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	}
}

struct Item
{
	int			value;
	SHMQueue	link;
};

TEST_F(ShmemTest, SharedListOrder)
{
	SHMQueue	head;
	Item		e{1, {}}, f{2, {}};

	SHMQueueInit(&head);
	SHMQueueElemInit(&e.link);
	EXPECT_TRUE(SHMQueueEmpty(&head));
	EXPECT_TRUE(SHMQueueIsDetached(&e.link));

	SHMQueueInsertBefore(&head, &e.link);
	SHMQueueInsertAfter(&head, &f.link);
	EXPECT_FALSE(SHMQueueEmpty(&head));

	std::vector<int> order;

	for (Item *it = static_cast<Item *>(SHMQueueNext(&head, &head, offsetof(Item, link)));
		 it != nullptr;
		 it = static_cast<Item *>(SHMQueueNext(&head, &it->link, offsetof(Item, link))))
		order.push_back(it->value);
	EXPECT_EQ(order, (std::vector<int>{2, 1}));
	EXPECT_EQ(static_cast<Item *>(SHMQueuePrev(&head, &head, offsetof(Item, link))), &e);

	SHMQueueDelete(&f.link);
	EXPECT_TRUE(SHMQueueIsDetached(&f.link));
	SHMQueueDelete(&e.link);
	EXPECT_TRUE(SHMQueueEmpty(&head));
}

/* argv: the launcher's address of "test structure". */
VQ_MULTIPROC_ROLE(find_structure)
{
	bool		found = false;
	void	   *addr = ShmemInitStruct("test structure", 100, &found);

	CHILD_CHECK(found);
	CHILD_CHECK(reinterpret_cast<uintptr_t>(addr) == strtoull(argv[1], nullptr, 16));
	CHILD_CHECK(static_cast<char *>(addr)[0] == 42);

	CaughtError err = catch_error([&] { ShmemInitStruct("test structure", 101, &found); });

	CHILD_CHECK(err.raised);
	return 0;
}

TEST_F(ShmemTest, ChildFindsTheStructureAtTheSameAddress)
{
	bool		found;
	char	   *addr = static_cast<char *>(ShmemInitStruct("test structure", 100, &found));

	addr[0] = 42;
	char		text[32];

	snprintf(text, sizeof text, "%p", static_cast<void *>(addr));
	StartRole("find_structure", {text});
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
}

/* Descriptors open in this process. */
int
open_descriptor_count()
{
	DIR		   *dir = opendir("/proc/self/fd");
	int			n = 0;

	if (dir == nullptr)
		return -1;
	while (readdir(dir) != nullptr)
		n++;
	closedir(dir);
	return n;
}

/*
 * The supervisor re-creates shared memory after every crash of a child:
 * each re-creation must give back the descriptors of the last one (the
 * segment's, the shared latches' eventfds), or the supervisor runs out of
 * descriptors after some hundred restarts.
 */
TEST_F(ShmemTest, ReCreationKeepsNoDescriptorsOfTheLastSegment)
{
	constexpr int kRecreations = 20;
	int			before = open_descriptor_count();

	ASSERT_GT(before, 0);
	for (int i = 0; i < kRecreations; i++)
	{
		shmem_exit(0);
		StartSharedMemory();
	}
	EXPECT_EQ(open_descriptor_count(), before);
}

}								/* namespace */
