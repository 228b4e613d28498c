/*
 * Micro-benchmarks of encoding work on text that crosses the client
 * boundary: UTF-8 verification and table-driven UTF-8 to LATIN1
 * conversion, on mostly-ASCII and on mixed text, each against memcpy of
 * the same buffer.  Throughput is reported in bytes per second.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vortaq.h"

#include "mb/vq_wchar.h"
#include "utils/memutils.h"

namespace
{

constexpr size_t kBufferBytes = 64 * 1024;

/*
 * UTF-8 text of about kBufferBytes whose characters are non-ASCII with the
 * given probability; every non-ASCII character is in U+00A0..U+00FF, so
 * that all of it converts to LATIN1.
 */
std::string
make_text(double non_ascii)
{
	std::mt19937 rng(42);
	std::uniform_real_distribution<double> coin(0.0, 1.0);
	std::string s;

	while (s.size() < kBufferBytes - 2)
	{
		if (coin(rng) < non_ascii)
		{
			unsigned	c = 0xa0 + rng() % 0x60;

			s.push_back(static_cast<char>(0xc0 | (c >> 6)));
			s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
		}
		else
			s.push_back(static_cast<char>(' ' + rng() % 95));
	}
	return s;
}

const std::string &
text(int kind)
{
	static const std::string mostly_ascii = make_text(0.03);
	static const std::string mixed = make_text(0.5);

	return kind == 0 ? mostly_ascii : mixed;
}

/* The map a UTF8-to-LATIN1 conversion library supplies: U+0080..U+00FF. */
const std::vector<vq_utf_to_local> &
latin1_map()
{
	static std::vector<vq_utf_to_local> map = [] {
		std::vector<vq_utf_to_local> m;

		for (unsigned c = 0x80; c <= 0xff; c++)
			m.push_back({(0xc0u | (c >> 6)) << 8 | (0x80u | (c & 0x3f)), c});
		return m;
	}();

	return map;
}

void
ensure_memory_contexts()
{
	if (TopMemoryContext == nullptr)
		MemoryContextInit();
}

void
Memcpy(benchmark::State &state)
{
	const std::string &src = text(static_cast<int>(state.range(0)));
	std::vector<char> dst(src.size());

	for (auto _ : state)
	{
		memcpy(dst.data(), src.data(), src.size());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size());
}

void
VerifyUtf8(benchmark::State &state)
{
	ensure_memory_contexts();

	const std::string &src = text(static_cast<int>(state.range(0)));

	for (auto _ : state)
	{
		int			n = vq_verify_mbstr_len(VQ_UTF8, src.data(), static_cast<int>(src.size()), false);

		benchmark::DoNotOptimize(n);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size());
}

void
Utf8ToLatin1(benchmark::State &state)
{
	ensure_memory_contexts();

	const std::string &src = text(static_cast<int>(state.range(0)));
	const std::vector<vq_utf_to_local> &map = latin1_map();
	std::vector<unsigned char> dst(src.size() * 4 + 1);

	for (auto _ : state)
	{
		UtfToLocal(reinterpret_cast<const unsigned char *>(src.data()), dst.data(), map.data(),
				   nullptr, static_cast<int>(map.size()), 0, VQ_LATIN1,
				   static_cast<int>(src.size()));
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size());
}

}							/* namespace */

/* Argument 0: mostly ASCII (3% two-byte characters); 1: mixed (50%). */
BENCHMARK(Memcpy)->Arg(0)->Arg(1);
BENCHMARK(VerifyUtf8)->Arg(0)->Arg(1);
BENCHMARK(Utf8ToLatin1)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
