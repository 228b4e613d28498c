/*
 * binaryheap_test.cpp
 *	  The binary heap checked against std::priority_queue.
 *
 * Entries carry a priority and an identity (priority * 1000 + id); the
 * comparator looks at the priority only, so heaps hold many entries that
 * rank equal and the test can tell which of them moved.  After every step
 * the heap property is checked over the whole entry array, and the
 * comparator calls of each step are counted against the logarithmic bound.
 */
#include "vq_test.h"

#include <functional>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/binaryheap.h"

namespace
{

struct CompareState
{
	int			sign;			/* +1: largest first; -1: smallest first */
	long		calls;
};

int
priority_of(Datum d)
{
	return (int) (d / 1000);
}

Datum
entry(int priority, int id)
{
	return (Datum) priority * 1000 + (Datum) id;
}

int
compare_priorities(Datum a, Datum b, void *arg)
{
	CompareState *state = (CompareState *) arg;

	state->calls++;
	int			pa = priority_of(a);
	int			pb = priority_of(b);

	return state->sign * (pa > pb ? 1 : pa < pb ? -1 : 0);
}

/* No entry may rank above its parent. */
::testing::AssertionResult
HeapOrdered(const binaryheap *heap)
{
	CompareState quiet{((CompareState *) heap->compare_arg)->sign, 0};

	for (int i = 1; i < heap->count; i++)
	{
		if (compare_priorities(heap->nodes[i], heap->nodes[(i - 1) / 2], &quiet) > 0)
			return ::testing::AssertionFailure() << "entry " << i << " ranks above its parent";
	}
	return ::testing::AssertionSuccess();
}

int
floor_log2(int n)
{
	int			r = 0;

	while (n > 1)
		n >>= 1, r++;
	return r;
}

/* Each test allocates in a context of its own. */
class BinaryHeapTest : public ContextTest
{
};

/* Random adds, removals and replacements in both orders, with rebuilds. */
TEST_F(BinaryHeapTest, RandomOperationsMatchPriorityQueue)
{
	for (int sign : {+1, -1})
	{
		SCOPED_TRACE(sign > 0 ? "largest first" : "smallest first");
		std::mt19937 rng(777 + sign);
		constexpr int kCapacity = 64;
		CompareState state{sign, 0};
		binaryheap *heap = binaryheap_allocate(kCapacity, compare_priorities, &state);
		auto		ranks_above = [sign](int a, int b) { return sign > 0 ? a < b : a > b; };
		std::priority_queue<int, std::vector<int>, std::function<bool(int, int)>> model(ranks_above);
		std::multiset<Datum> present;
		int			next_id = 0;

		auto		remove_from_model = [&](Datum d) {
			auto		it = present.find(d);

			ASSERT_NE(it, present.end()) << "returned an entry that was not in the heap";
			present.erase(it);
		};

		for (int step = 0; step < 20000; step++)
		{
			int			op = (int) (rng() % 10);
			Datum		d = entry((int) (rng() % 20), next_id++ % 1000);

			SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
			state.calls = 0;
			if (op < 4 && heap->count < kCapacity)
			{
				binaryheap_add(heap, d);
				model.push(priority_of(d));
				present.insert(d);
				ASSERT_LE(state.calls, floor_log2(heap->count));
			}
			else if (op < 7 && heap->count > 0)
			{
				int			before = heap->count;
				Datum		top = binaryheap_remove_first(heap);

				ASSERT_EQ(priority_of(top), model.top());
				model.pop();
				remove_from_model(top);
				ASSERT_LE(state.calls, 2 * (floor_log2(before) + 1));
			}
			else if (op < 9 && heap->count > 0)
			{
				Datum		top = binaryheap_first(heap);

				ASSERT_EQ(priority_of(top), model.top());
				binaryheap_replace_first(heap, d);
				model.pop();
				model.push(priority_of(d));
				remove_from_model(top);
				present.insert(d);
				ASSERT_LE(state.calls, 2 * (floor_log2(heap->count) + 1));
			}
			else if (rng() % 8 == 0)
			{
				/* Start over: refill unordered and build. */
				binaryheap_reset(heap);
				present.clear();
				model = decltype(model)(ranks_above);
				int			n = (int) (rng() % (kCapacity + 1));

				for (int k = 0; k < n; k++)
				{
					Datum		e = entry((int) (rng() % 20), next_id++ % 1000);

					binaryheap_add_unordered(heap, e);
					model.push(priority_of(e));
					present.insert(e);
				}
				binaryheap_build(heap);
				ASSERT_TRUE(heap->is_heap);
			}
			ASSERT_EQ(heap->count, (int) model.size());
			ASSERT_EQ(std::multiset<Datum>(heap->nodes, heap->nodes + heap->count), present);
			ASSERT_TRUE(HeapOrdered(heap));
			if (heap->count > 0)
			{
				ASSERT_EQ(priority_of(binaryheap_first(heap)), model.top());
			}
		}
		binaryheap_free(heap);
	}
}

TEST_F(BinaryHeapTest, FullHeapRefusesEntries)
{
	CompareState state{+1, 0};
	binaryheap *heap = binaryheap_allocate(3, compare_priorities, &state);

	for (int p : {5, 9, 7})
		binaryheap_add(heap, entry(p, 0));

	const std::function<void()> adds[] = {
		[&] { binaryheap_add(heap, entry(99, 1)); },
		[&] { binaryheap_add_unordered(heap, entry(99, 2)); },
	};

	for (const auto &add : adds)
	{
		EXPECT_EQ(catch_error(add).message, "out of binary heap slots");
		EXPECT_EQ(heap->count, 3);
		EXPECT_TRUE(heap->is_heap) << "a refused add leaves the heap ordered";
		EXPECT_EQ(binaryheap_first(heap), entry(9, 0));
	}

	binaryheap *none = binaryheap_allocate(0, compare_priorities, &state);

	EXPECT_EQ(catch_error([&] { binaryheap_add(none, 1); }).message, "out of binary heap slots");
}

TEST_F(BinaryHeapTest, BuildAfterUnorderedAdds)
{
	CompareState state{+1, 0};
	binaryheap *heap = binaryheap_allocate(8, compare_priorities, &state);

	/* Building zero or one entry only marks the heap ordered. */
	binaryheap_build(heap);
	EXPECT_TRUE(heap->is_heap);
	binaryheap_add_unordered(heap, entry(4, 0));
	EXPECT_FALSE(heap->is_heap);
	binaryheap_build(heap);
	EXPECT_TRUE(heap->is_heap);
	binaryheap_replace_first(heap, entry(2, 0));
	EXPECT_EQ(binaryheap_first(heap), entry(2, 0));

	binaryheap_reset(heap);
	for (int p : {5, 9, 7})
		binaryheap_add_unordered(heap, entry(p, 0));
	binaryheap_build(heap);
	std::vector<int> order;

	while (heap->count > 0)
		order.push_back(priority_of(binaryheap_remove_first(heap)));
	EXPECT_EQ(order, (std::vector<int>{9, 7, 5}));
}

/* Entries only move past neighbours that rank strictly higher or lower. */
TEST_F(BinaryHeapTest, EqualEntriesKeepTheirPlaces)
{
	CompareState state{+1, 0};
	binaryheap *heap = binaryheap_allocate(8, compare_priorities, &state);

	/* Sifting up stops at an equal parent. */
	binaryheap_add(heap, entry(5, 1));
	binaryheap_add(heap, entry(5, 2));
	EXPECT_EQ(binaryheap_first(heap), entry(5, 1));

	/* With equal entries on top, removing one leaves the other on top. */
	binaryheap_add(heap, entry(3, 3));
	EXPECT_EQ(priority_of(binaryheap_remove_first(heap)), 5);
	EXPECT_EQ(priority_of(binaryheap_first(heap)), 5);

	/* Sifting down between two equal children takes the left one. */
	binaryheap_reset(heap);
	binaryheap_add_unordered(heap, entry(1, 0));
	binaryheap_add_unordered(heap, entry(5, 1));	/* left child */
	binaryheap_add_unordered(heap, entry(5, 2));	/* right child */
	binaryheap_build(heap);
	EXPECT_EQ(heap->nodes[0], entry(5, 1));
	EXPECT_EQ(heap->nodes[1], entry(1, 0));
	EXPECT_EQ(heap->nodes[2], entry(5, 2));
}

}								/* namespace */
