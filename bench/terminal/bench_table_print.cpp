/*
 * bench_table_print.cpp
 *	  The aligned printer over a canned result of 100,000 rows of four
 *	  columns, against fwrite of the very bytes it writes, one call per
 *	  line: what measuring, splitting and padding every value costs over the
 *	  output itself.  Both write to /dev/null through a stream with the same
 *	  buffer.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c.h"
#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "port/vq_snprintf.h"
#include "print.h"

#include "../bench_anchor.h"

namespace
{

constexpr int kRows = 100000;
constexpr int kColumns = 4;

/* The canned result: a number, a name, a decimal and a short note. */
struct CannedResult
{
	std::vector<std::string> texts;
	std::vector<char *> values;
	std::vector<char *> names;
	std::string name_storage[kColumns] = {"id", "name", "amount", "note"};
	uint32_t	types[kColumns] = {type_oid::int4, type_oid::text, type_oid::numeric, type_oid::text};
	ResultTable table{};

	CannedResult()
	{
		char		buffer[64];

		texts.reserve(static_cast<size_t>(kRows) * kColumns);
		for (int r = 0; r < kRows; r++)
		{
			vq_snprintf(buffer, sizeof(buffer), "%d", r + 1);
			texts.emplace_back(buffer);
			vq_snprintf(buffer, sizeof(buffer), "customer %d", (r * 7919) % 100003);
			texts.emplace_back(buffer);
			vq_snprintf(buffer, sizeof(buffer), "%d.%02d", (r * 31) % 100000, r % 100);
			texts.emplace_back(buffer);
			texts.emplace_back(r % 3 == 0 ? "paid" : r % 3 == 1 ? "open" : "overdue by a week");
		}
		for (std::string &t : texts)
			values.push_back(t.data());
		for (std::string &n : name_storage)
			names.push_back(n.data());
		table = {kColumns, kRows, names.data(), types, values.data()};
	}
};

PrintQueryOptions
format_options(PrintFormat format)
{
	PrintQueryOptions o{};

	o.table.format = format;
	o.table.fieldsep = {"|", false};
	o.table.recordsep = {"\n", false};
	o.table.border = 1;
	o.table.opens_table = true;
	o.table.closes_table = true;
	o.table.footer = true;
	o.table.encoding_id = vq_char_to_encoding("UTF8");
	return o;
}

PrintQueryOptions
aligned_options()
{
	return format_options(PRINT_ALIGNED);
}

CannedResult &
canned()
{
	static CannedResult result;

	return result;
}

FILE *
null_stream(std::vector<char> &buffer)
{
	FILE	   *out = fopen("/dev/null", "w");

	buffer.assign(1 << 16, '\0');
	setvbuf(out, buffer.data(), _IOFBF, buffer.size());
	return out;
}

/* A printer's output over the canned result. */
std::string
render(PrintFormat format)
{
	char	   *data = nullptr;
	size_t		size = 0;
	FILE	   *out = open_memstream(&data, &size);
	PrintQueryOptions o = format_options(format);

	result_print(&canned().table, &o, out, nullptr);
	fclose(out);
	std::string copy(data, size);

	free(data);
	return copy;
}

/* The aligned printer's output, rendered once, for the fwrite side. */
const std::string &
rendered()
{
	static std::string text = render(PRINT_ALIGNED);

	return text;
}

/* Where each line of a text ends (one past its newline). */
std::vector<size_t>
line_ends_of(const std::string &text)
{
	std::vector<size_t> ends;

	for (size_t at = 0; at < text.size(); at++)
		if (text[at] == '\n')
			ends.push_back(at + 1);
	return ends;
}

/* The text written with one fwrite per line, as a program writing its lines itself would. */
void
write_lines(const std::string &text, const std::vector<size_t> &line_ends, FILE *out)
{
	size_t		start = 0;

	for (size_t end : line_ends)
	{
		fwrite(text.data() + start, 1, end - start, out);
		start = end;
	}
	fflush(out);
}

void
BM_AlignedPrint(benchmark::State &state)
{
	std::vector<char> buffer;
	FILE	   *out = null_stream(buffer);
	PrintQueryOptions o = aligned_options();

	for (auto _ : state)
	{
		result_print(&canned().table, &o, out, nullptr);
		fflush(out);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rendered().size());
	fclose(out);
}
BENCHMARK(BM_AlignedPrint)->Unit(benchmark::kMillisecond);

void
BM_FwriteSameBytes(benchmark::State &state)
{
	const std::string &text = rendered();
	std::vector<char> buffer;
	FILE	   *out = null_stream(buffer);
	std::vector<size_t> line_ends = line_ends_of(text);

	for (auto _ : state)
		write_lines(text, line_ends, out);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
	fclose(out);
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond);

/* A printer over the canned result against fwrite of its own output bytes. */
void
print_against_fwrite(benchmark::State &state, PrintFormat format)
{
	const std::string text = render(format);
	const std::vector<size_t> line_ends = line_ends_of(text);
	std::vector<char> buffer;
	FILE	   *out = null_stream(buffer);
	PrintQueryOptions o = format_options(format);

	vq_bench_against_anchor(
		state, kRows,
		[&] {
			result_print(&canned().table, &o, out, nullptr);
			fflush(out);
		},
		[&] { write_lines(text, line_ends, out); });
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
	fclose(out);
}

void
BM_UnalignedPrint(benchmark::State &state)
{
	print_against_fwrite(state, PRINT_UNALIGNED);
}
BENCHMARK(BM_UnalignedPrint)->Unit(benchmark::kMillisecond);

void
BM_HtmlPrint(benchmark::State &state)
{
	print_against_fwrite(state, PRINT_HTML);
}
BENCHMARK(BM_HtmlPrint)->Unit(benchmark::kMillisecond);

}								/* namespace */

BENCHMARK_MAIN();
