/*
 * bench_deparse.cpp
 *	  Relation alias assignment of the deparser over range tables of 1,000
 *	  and 10,000 entries on one relation (every entry but the first gets a
 *	  suffixed name), against a plain C++ loop that hands out the same names
 *	  with std::unordered_map.  Time per entry should not grow with the
 *	  range table.
 */
#include "bench_cluster_catalog.h"

#include "access/xact.h"
#include "catalog/vq_relation_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "bench_anchor.h"
#include "utils/memutils.h"
#include "utils/ruleutils.h"

#include <vector>

#include <string>
#include <unordered_map>

namespace
{

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("deparse", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	started = true;
}

/* n entries on the relation catalog, none with an alias of its own. */
List *
range_table(int n)
{
	List	   *rtable = NIL;

	for (int i = 0; i < n; i++)
	{
		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_RELATION;
		rte->relid = relation_oid::vq_class;
		rte->eref = makeAlias("vq_class", NIL);
		rte->inFromCl = true;
		rtable = lappend(rtable, rte);
	}
	return rtable;
}

void
BM_AssignRelationAliases(benchmark::State &state)
{
	start_session();

	const int	n = static_cast<int>(state.range(0));
	DeparseLevel level;

	memset(&level, 0, sizeof level);
	level.range_table = range_table(n);

	/* the names of one run are dropped before the next */
	MemoryContext names = AllocSetContextCreate(TopMemoryContext, "bench_deparse", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(names);

	vq_bench_against_anchor(state, n,
		[&] {
			assign_relation_aliases(&level, NIL, nullptr);
			benchmark::DoNotOptimize(level.relation_aliases);
			MemoryContextReset(names);
		},
		[&] {
			std::unordered_map<std::string, int> names;
			std::vector<std::string> aliases;

			for (int i = 0; i < n; i++)
			{
				auto [it, fresh] = names.emplace("vq_class", 0);

				if (fresh)
				{
					aliases.push_back("vq_class");
					continue;
				}
				std::string formed;

				do
					formed = "vq_class_" + std::to_string(++it->second);
				while (!names.emplace(formed, 0).second);
				aliases.push_back(formed);
			}
			benchmark::DoNotOptimize(aliases.data());
		});
	SwitchToMemoryContext(old);
	MemoryContextDelete(names);
}
BENCHMARK(BM_AssignRelationAliases)->Arg(1000)->Arg(10000);

}								/* namespace */

VQ_BENCHMARK_MAIN();
