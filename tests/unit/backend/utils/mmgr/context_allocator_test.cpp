/*
 * context_allocator_test.cpp
 *	  Standard containers over vq::ContextAllocator: their memory is the
 *	  context's, and a failed allocation is our ERROR, never std::bad_alloc.
 */
#include "mmgr_testing.h"

#include <map>
#include <new>
#include <vector>

#include "utils/context_allocator.h"

using namespace mmgr_testing;

namespace
{
using IntVector = std::vector<int, vq::ContextAllocator<int>>;

TEST(ContextAllocator, ContainersLiveInTheContext)
{
	ScopedSet	set("containers", ALLOCSET_DEFAULT_SIZES);
	ScopedSet	other("other", ALLOCSET_DEFAULT_SIZES);
	IntVector	v{vq::ContextAllocator<int>(set)};

	// Growing to 10000 ints moves the buffer repeatedly; at 40000 bytes or more it ends far above
	// the set's 8192-byte chunk limit, in a dedicated block.
	for (int i = 0; i < 10000; i++)
		v.push_back(i);
	// The owner is read from the header just before the chunk, so data() has to be the very
	// pointer the context handed out.
	EXPECT_EQ(GetMemoryChunkContext(v.data()), set.get());
	EXPECT_EQ(v[9999], 9999);

	/* node containers rebind the allocator to their node type */
	using Map = std::map<int, int, std::less<int>, vq::ContextAllocator<std::pair<const int, int>>>;
	ScopedSet	nodes("nodes", ALLOCSET_DEFAULT_SIZES);
	Map			m{vq::ContextAllocator<std::pair<const int, int>>(nodes)};

	// Relies on an empty map allocating no node, so that the later non-empty result comes from the
	// two insertions.
	EXPECT_TRUE(MemoryContextIsEmpty(nodes));
	m[1] = 2;
	m[3] = 4;
	EXPECT_FALSE(MemoryContextIsEmpty(nodes));
	EXPECT_TRUE(MemoryContextIsEmpty(other));
	EXPECT_EQ(m.at(3), 4);

	/* allocators of one context are interchangeable, of two are not */
	EXPECT_TRUE(vq::ContextAllocator<int>(set) == vq::ContextAllocator<long>(set));
	EXPECT_FALSE(vq::ContextAllocator<int>(set) == vq::ContextAllocator<int>(other));
}

TEST(ContextAllocator, FailuresAreErrors)
{
	struct Case
	{
		const char *what;
		std::function<void(IntVector &)> grow;
		int			sqlerrcode;
		const char *message;
	};
	// The second case asks for 268435456 ints of 4 bytes, 1073741824 in all. The third calls
	// allocate() directly because reserve() would throw std::length_error first; its product would
	// wrap to 18446744073709551612, but the error must report SIZE_MAX.
	const Case	cases[] = {
		{"the heap refuses", [](IntVector &v) { v.reserve(100000); },
		 ERRCODE_OUT_OF_MEMORY, "out of memory"},
		{"beyond the chunk limit", [](IntVector &v) { v.reserve(MaxAllocRequest / sizeof(int) + 1); },
		 ERRCODE_INTERNAL_ERROR, "invalid memory alloc request size 1073741824"},
		{"a size that overflows", [](IntVector &v) {
			 (void) v.get_allocator().allocate(SIZE_MAX / 2);
		 },
		 ERRCODE_INTERNAL_ERROR, "invalid memory alloc request size 18446744073709551615"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		ScopedSet	set("failing", ALLOCSET_DEFAULT_SIZES);
		IntVector	v{vq::ContextAllocator<int>(set)};
		HeapRecorder heap;

		v.push_back(1);
		// Refusal starts only after the first element has its block; the other cases must fail on
		// size alone, with a working heap.
		if (c.sqlerrcode == ERRCODE_OUT_OF_MEMORY)
			heap.FailAll();

		bool		bad_alloc = false;
		CaughtError err;

		CaptureStderr([&] {
			try
			{
				err = catch_error([&] { c.grow(v); });
			}
			catch (const std::bad_alloc &)
			{
				bad_alloc = true;
			}
		});
		heap.FailNone();

		EXPECT_FALSE(bad_alloc);
		ASSERT_TRUE(err.raised);
		EXPECT_EQ(err.sqlerrcode, c.sqlerrcode);
		EXPECT_EQ(err.message, c.message);

		/* the container is untouched and goes on working */
		ASSERT_EQ(v.size(), 1u);
		EXPECT_EQ(v[0], 1);
		// The failed growth left the capacity alone, so this push normally goes through the
		// allocator again.
		v.push_back(2);
		EXPECT_EQ(v[1], 2);
	}
}
}
