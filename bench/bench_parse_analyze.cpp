/*
 * bench_parse_analyze.cpp
 *	  Statement analysis against raw parsing: 10,000 SELECTs over the
 *	  catalogs (joins, grouping with HAVING, ORDER BY and LIMIT, sub-selects
 *	  in WHERE, set operations) run through raw_parser and parse_analyze,
 *	  against raw_parser alone over the same texts.  The ratio of the two
 *	  times is what analysis costs on top of parsing.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; each statement's trees are freed with its
 * memory context.
 */
#include "bench_cluster_catalog.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <string>
#include <vector>

namespace
{

constexpr int kStatements = 10000;

const char *const templates[] = {
	"SELECT c.relname, count(*) FROM vq_class c JOIN vq_attribute a ON a.attrelid = c.oid "
	"WHERE c.relkind = 'r' AND a.attnum > %d GROUP BY c.relname HAVING count(*) > 1 "
	"ORDER BY 2 DESC LIMIT 10",
	"SELECT relname, relnatts + %d FROM vq_class WHERE relnamespace IN "
	"(SELECT oid FROM vq_namespace WHERE nspname <> 'x%d') "
	"AND EXISTS (SELECT 1 FROM vq_attribute WHERE attrelid = vq_class.oid)",
	"SELECT t.typname, t.typlen FROM vq_type t LEFT JOIN vq_type e ON e.oid = t.typelem "
	"WHERE t.typlen > %d UNION ALL SELECT relname, relnatts FROM vq_class",
	"SELECT a.attname, a.atttypid, t.typname FROM vq_attribute a, vq_type t "
	"WHERE a.atttypid = t.oid AND a.attrelid = %d ORDER BY a.attnum",
	"SELECT n.nspname, max(c.relnatts) FROM vq_namespace n JOIN vq_class c "
	"ON c.relnamespace = n.oid GROUP BY n.nspname ORDER BY 1 OFFSET %d",
};

const std::vector<std::string> &
statements()
{
	static std::vector<std::string> texts;

	if (texts.empty())
	{
		char		buf[512];
		constexpr int n = sizeof(templates) / sizeof(templates[0]);

		for (int i = 0; i < kStatements; i++)
		{
			snprintf(buf, sizeof(buf), templates[i % n], i, i + 1);
			texts.emplace_back(buf);
		}
	}
	return texts;
}

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("parse_analyze", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);
	started = true;
}

/* Every statement once per iteration, with or without its analysis. */
void
run(benchmark::State &state, bool analyse)
{
	start_session();

	const std::vector<std::string> &texts = statements();
	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench statement",
											  ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);

	for (auto _ : state)
	{
		for (const std::string &text : texts)
		{
			List	   *raw = raw_parser(text.c_str());

			if (analyse)
			{
				Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(raw))),
											  text.c_str(), nullptr, 0);

				benchmark::DoNotOptimize(q);
			}
			benchmark::DoNotOptimize(raw);
			MemoryContextReset(cxt);
		}
	}
	SwitchToMemoryContext(saved);
	MemoryContextDelete(cxt);
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void
BM_RawParser(benchmark::State &state)
{
	run(state, false);
}
BENCHMARK(BM_RawParser)->Unit(benchmark::kMillisecond);

void
BM_ParseAnalyze(benchmark::State &state)
{
	run(state, true);
}
BENCHMARK(BM_ParseAnalyze)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
