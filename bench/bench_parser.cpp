/*
 * bench_parser.cpp
 *	  Throughput of the SQL scanner and grammar: raw_parser over one text of
 *	  a few thousand mixed statements (queries with joins, windows and set
 *	  operations, expressions with literals of every kind, casts and special
 *	  functions), in bytes per second; the scanner alone over the same
 *	  text, to show what the grammar adds; and the scanner over long runs of
 *	  operator characters and comments, whose time must grow linearly.
 */
#include "bench_main.h"

#include <string>

#include "mb/vq_wchar.h"
#include "parser/gramparse.h"
#include "parser/parser.h"
#include "utils/guc.h"

namespace
{

const char *const templates[] = {
	"SELECT a, b + %d AS c, count(*) FROM t%d WHERE x > %d AND y LIKE 'ab%%' GROUP BY a, b "
	"HAVING count(*) > 1 ORDER BY c DESC NULLS LAST LIMIT 10 OFFSET %d;\n",
	"SELECT t.id, u.name FROM s%d.t JOIN u ON u.id = t.uid LEFT JOIN v USING (id) "
	"WHERE t.ts >= CURRENT_TIMESTAMP - INTERVAL '%d days' FOR UPDATE OF t NOWAIT;\n",
	"WITH RECURSIVE r(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM r WHERE n < %d) "
	"SELECT sum(n) OVER (PARTITION BY n %% 3 ORDER BY n ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) FROM r;\n",
	"SELECT CASE WHEN a IS NULL THEN 'none' WHEN a BETWEEN 1 AND %d THEN 'low' ELSE 'high' END, "
	"CAST(b AS numeric(10, 2)), c::text[], COALESCE(d, e, %d) FROM t;\n",
	"SELECT x FROM a UNION SELECT y FROM b INTERSECT SELECT z FROM c%d EXCEPT ALL SELECT %d;\n",
	"SELECT E'line\\n%d', $q$dollar %d$q$, U&'d\\0061ta', B'1010', X'ff', 1.5e%d, -%d, $%d;\n",
	"SELECT EXTRACT(YEAR FROM d), SUBSTRING(s FROM %d FOR 3), TRIM(LEADING 'x' FROM s), "
	"POSITION('a' IN s), OVERLAY(s PLACING 'z' FROM %d) FROM t WHERE s IN ('a', 'b', 'c');\n",
	"SELECT * FROM f(%d) AS x(a int, b text), LATERAL (SELECT * FROM g(x.a)) AS y "
	"WHERE x.a = ANY (ARRAY[1, 2, %d]) AND NOT EXISTS (SELECT 1 FROM h WHERE h.k = x.b);\n",
	"SELECT \"Quoted Column\", lower(name) COLLATE \"C\", ts AT TIME ZONE 'UTC', "
	"x IS DISTINCT FROM %d, y IS NOT TRUE /* comment %d */ FROM t -- trailing\n;\n",
	"VALUES (%d, 'a', DEFAULT), (%d, 'b', NULL), (3, 'c', TRUE);\n",
};

/* About 4,000 statements, each template with changing numbers. */
const std::string &
statement_mix()
{
	static std::string text;

	if (text.empty())
	{
		char		buf[512];

		for (int i = 0; i < 400; i++)
			for (const char *t : templates)
			{
				snprintf(buf, sizeof(buf), t, i, i + 1, i + 2, i + 3, i + 4);
				text += buf;
			}
	}
	return text;
}

void
set_scanner_defaults()
{
	standard_conforming_strings = true;
	escape_string_warning = true;
	backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
	SetDatabaseEncoding(VQ_UTF8);
}

/* The scanner alone over text, once per iteration, in bytes per second. */
void
run_scanner(benchmark::State &state, const std::string &text)
{
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);

	set_scanner_defaults();
	for (auto _ : state)
	{
		ScannerState scan_state;
		core_yyscan_t scanner = scanner_init(text.c_str(), &scan_state, ScanKeywords,
											 NumScanKeywords);
		TokenValue	value;
		int			location;
		int			tokens = 0;

		while (core_yylex(&value, &location, scanner) != 0)
			tokens++;
		scanner_finish(scanner);
		benchmark::DoNotOptimize(tokens);
		MemoryContextReset(cxt);
	}
	state.SetBytesProcessed(state.iterations() * text.size());
	SwitchToMemoryContext(saved);
	MemoryContextDelete(cxt);
}

void
BM_RawParser(benchmark::State &state)
{
	const std::string &text = statement_mix();
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(cxt);

	set_scanner_defaults();
	for (auto _ : state)
	{
		List	   *stmts = raw_parser(text.c_str());

		benchmark::DoNotOptimize(stmts);
		MemoryContextReset(cxt);
	}
	state.SetBytesProcessed(state.iterations() * text.size());
	SwitchToMemoryContext(saved);
	MemoryContextDelete(cxt);
}
BENCHMARK(BM_RawParser)->Unit(benchmark::kMillisecond);

void
BM_ScannerOnly(benchmark::State &state)
{
	run_scanner(state, statement_mix());
}
BENCHMARK(BM_ScannerOnly)->Unit(benchmark::kMillisecond);

/* unit repeated to about bytes bytes */
std::string
repeated(const char *unit, size_t bytes)
{
	std::string out;

	while (out.size() < bytes)
		out += unit;
	return out;
}

/*
 * Runs of operator characters and comments: 250 KB of nested comments,
 * 125 KB of adjacent empty comments, 1 MB of plus signs, 250 KB of plus
 * signs each cut off by a comment.
 */
void
BM_ScannerOperatorRuns(benchmark::State &state)
{
	std::string text;

	switch (state.range(0))
	{
		case 0:
			state.SetLabel("nested comments");
			text = repeated("/*", 125000) + repeated("*/", 125000);
			break;
		case 1:
			state.SetLabel("adjacent comments");
			text = repeated("/**/", 125000);
			break;
		case 2:
			state.SetLabel("plus signs");
			text = repeated("+", 1000000);
			break;
		default:
			state.SetLabel("operators cut by comments");
			text = repeated("+/**/", 250000);
			break;
	}
	run_scanner(state, text);
}
BENCHMARK(BM_ScannerOperatorRuns)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}							/* namespace */

VQ_BENCHMARK_MAIN();
