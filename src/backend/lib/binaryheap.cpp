/*
 * binaryheap.cpp
 *	  A fixed-capacity binary heap of Datums.
 *
 * The merge-append executor node keeps one entry per input stream here and
 * repeatedly takes, replaces or removes the top entry, so those paths are the
 * hot ones: each is logarithmic and calls the comparator at most twice per
 * level.  Entries only move past neighbours that rank strictly above (or, on
 * the way up, strictly below) them, so equal entries keep their relative
 * tree positions.
 */
#include "vortaq.h"

#include "lib/arraytree.h"
#include "lib/binaryheap.h"

namespace
{

inline void
swap_nodes(binaryheap *heap, int a, int b)
{
	Datum		swap = heap->nodes[a];

	heap->nodes[a] = heap->nodes[b];
	heap->nodes[b] = swap;
}

void
sift_up(binaryheap *heap, int node_off)
{
	while (node_off != 0)
	{
		int			parent_off = arraytree_parent(node_off);

		if (heap->compare(heap->nodes[node_off], heap->nodes[parent_off],
						  heap->compare_arg) <= 0)
			break;
		swap_nodes(heap, node_off, parent_off);
		node_off = parent_off;
	}
}

/*
 * Move the entry at node_off down past every child that ranks strictly above
 * it, taking the higher child (the left one when they rank equal).  Once the
 * left child is known to rank above the entry, comparing the right child with
 * the left one alone decides; so the comparator runs at most twice a level.
 */
void
sift_down(binaryheap *heap, int node_off)
{
	for (;;)
	{
		int			left_off = arraytree_left_child(node_off);
		int			right_off = arraytree_right_child(node_off);
		int			swap_off = -1;

		if (left_off < heap->count &&
			heap->compare(heap->nodes[node_off], heap->nodes[left_off],
						  heap->compare_arg) < 0)
			swap_off = left_off;

		if (right_off < heap->count)
		{
			if (swap_off >= 0)
			{
				if (heap->compare(heap->nodes[left_off], heap->nodes[right_off],
								  heap->compare_arg) < 0)
					swap_off = right_off;
			}
			else if (heap->compare(heap->nodes[node_off], heap->nodes[right_off],
								   heap->compare_arg) < 0)
				swap_off = right_off;
		}

		if (swap_off < 0)
			break;
		swap_nodes(heap, swap_off, node_off);
		node_off = swap_off;
	}
}

void
check_room(const binaryheap *heap)
{
	if (heap->count >= heap->capacity)
		elog(ERROR, "out of binary heap slots");
}

}								/* namespace */

binaryheap *
binaryheap_allocate(int capacity, binaryheap_comparator compare, void *arg)
{
	Assert(capacity >= 0);

	Size		size = offsetof(binaryheap, nodes) + sizeof(Datum) * (Size) Max(capacity, 0);
	binaryheap *heap = (binaryheap *) palloc(size);

	heap->capacity = capacity;
	heap->compare = compare;
	heap->compare_arg = arg;
	heap->count = 0;
	heap->is_heap = true;
	return heap;
}

void
binaryheap_reset(binaryheap *heap)
{
	heap->count = 0;
	heap->is_heap = true;
}

void
binaryheap_free(binaryheap *heap)
{
	pfree(heap);
}

void
binaryheap_add_unordered(binaryheap *heap, Datum d)
{
	check_room(heap);
	heap->is_heap = false;
	heap->nodes[heap->count] = d;
	heap->count++;
}

void
binaryheap_build(binaryheap *heap)
{
	for (int i = (heap->count - 2) / 2; i >= 0; i--)
		sift_down(heap, i);
	heap->is_heap = true;
}

void
binaryheap_add(binaryheap *heap, Datum d)
{
	check_room(heap);
	heap->nodes[heap->count] = d;
	heap->count++;
	sift_up(heap, heap->count - 1);
}

Datum
binaryheap_first(binaryheap *heap)
{
	Assert(heap->count > 0 && heap->is_heap);
	return heap->nodes[0];
}

Datum
binaryheap_remove_first(binaryheap *heap)
{
	Assert(heap->count > 0 && heap->is_heap);

	if (heap->count == 1)
	{
		heap->count = 0;
		return heap->nodes[0];
	}

	/* Move the last entry to the top and let it find its place. */
	swap_nodes(heap, 0, heap->count - 1);
	heap->count--;
	sift_down(heap, 0);
	return heap->nodes[heap->count];
}

void
binaryheap_replace_first(binaryheap *heap, Datum d)
{
	Assert(heap->count > 0 && heap->is_heap);

	heap->nodes[0] = d;
	if (heap->count > 1)
		sift_down(heap, 0);
}
