/*
 * bench_dump_sort.cpp
 *	  vq_dump's ordering of 100,000 synthetic items with 300,000
 *	  dependencies (the pre-sort by kind and name, then the dependency sort
 *	  that keeps the pre-sorted order), against std::sort of the same items
 *	  by kind, name and OID followed by a plain topological sort (Kahn's
 *	  algorithm with a FIFO queue).  Both start from the same unsorted array
 *	  in every iteration; the graph has no loops, so neither repairs
 *	  anything.  Counters: ms of each and their ratio x_anchor.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "c.h"
#include "common/fe_memutils.h"
#include "dump_emit.h"

#include "../bench_anchor.h"

namespace
{

constexpr int kItems = 100000;
constexpr int kDependenciesPerItem = 3;

/* Kinds in the proportions a database of many tables gives. */
const DumpItemKind kKinds[] = {ITEM_TABLE, ITEM_TABLE, ITEM_TABLE_DATA, ITEM_TABLE_DATA, ITEM_INDEX, ITEM_INDEX, ITEM_CONSTRAINT,
							   ITEM_TRIGGER, ITEM_TYPE, ITEM_FUNCTION, ITEM_FUNCTION, ITEM_SCHEMA};

std::vector<DumpItem *> &
unsortedItems()
{
	static std::vector<DumpItem *> items;

	if (!items.empty())
		return items;
	std::mt19937 random(124);

	for (int i = 0; i < kItems; i++)
	{
		DumpItemKind kind = kKinds[random() % (sizeof(kKinds) / sizeof(kKinds[0]))];
		/* FunctionItem for functions, whose order reads their arguments; TableItem is large enough for the rest */
		size_t		size = kind == ITEM_FUNCTION ? sizeof(FunctionItem) : sizeof(TableItem);
		DumpItem   *item = static_cast<DumpItem *>(tool_malloc0(size));

		item->kind = kind;
		item->catalogKey = {0, static_cast<Oid>(16384 + random() % 1000000)};
		registerDumpItem(item);
		item->name = tool_strdup(("object_" + std::to_string(random() % 50000)).c_str());
		if (kind == ITEM_FUNCTION)
			reinterpret_cast<FunctionItem *>(item)->argumentCount = 0;
		items.push_back(item);
	}
	/* every item depends on items made before it: a graph without loops */
	for (int i = 1; i < kItems; i++)
		for (int k = 0; k < kDependenciesPerItem; k++)
			addItemDependency(items[i], items[random() % i]->dumpId);
	return items;
}

void
dumpOrder(std::vector<DumpItem *> &order)
{
	order = unsortedItems();
	sortByKindAndName(order.data(), kItems);
	sortDumpItems(order.data(), kItems, 0, 0);
}

void
anchorOrder(std::vector<DumpItem *> &order)
{
	order = unsortedItems();
	std::sort(order.begin(), order.end(), [](const DumpItem *a, const DumpItem *b) {
		if (a->kind != b->kind)
			return a->kind < b->kind;
		int			c = strcmp(a->name, b->name);

		if (c != 0)
			return c < 0;
		return a->catalogKey.oid < b->catalogKey.oid;
	});

	/* Kahn: dependencies first, dependants listed per dump ID */
	DumpObjectId maxId = highestDumpId();
	std::vector<int> position(maxId + 1, -1),
				waiting(kItems),
				start(maxId + 2, 0),
				dependants;

	for (int i = 0; i < kItems; i++)
	{
		position[order[i]->dumpId] = i;
		waiting[i] = order[i]->dependencyCount;
		for (int k = 0; k < order[i]->dependencyCount; k++)
			start[order[i]->dependencies[k] + 1]++;
	}
	for (DumpObjectId id = 1; id <= maxId + 1; id++)
		start[id] += start[id - 1];
	dependants.resize(start[maxId + 1]);
	std::vector<int> fill(start.begin(), start.end() - 1);

	for (int i = 0; i < kItems; i++)
		for (int k = 0; k < order[i]->dependencyCount; k++)
			dependants[fill[order[i]->dependencies[k]]++] = i;

	std::vector<int> queue;

	queue.reserve(kItems);
	for (int i = 0; i < kItems; i++)
		if (waiting[i] == 0)
			queue.push_back(i);
	for (size_t head = 0; head < queue.size(); head++)
	{
		DumpObjectId id = order[queue[head]]->dumpId;

		for (int k = start[id]; k < start[id + 1]; k++)
			if (--waiting[dependants[k]] == 0)
				queue.push_back(dependants[k]);
	}

	std::vector<DumpItem *> sorted(kItems);

	for (int i = 0; i < kItems; i++)
		sorted[i] = order[queue[i]];
	order.swap(sorted);
}

void
BM_DumpItemOrder(benchmark::State &state)
{
	std::vector<DumpItem *> order;
	double		seconds = 0;

	unsortedItems();
	for (auto _ : state)
	{
		auto		t0 = std::chrono::steady_clock::now();

		dumpOrder(order);
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		benchmark::DoNotOptimize(order.data());
	}

	double		anchor = vq_bench_best_seconds([&] {
		anchorOrder(order);
		benchmark::DoNotOptimize(order.data());
	});
	double		perIteration = seconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1));

	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
	state.counters["dump_order_ms"] = perIteration * 1000;
	state.counters["anchor_ms"] = anchor * 1000;
	state.counters["x_anchor"] = perIteration / anchor;
}

}								/* namespace */

BENCHMARK(BM_DumpItemOrder)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
