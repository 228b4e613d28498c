/*
 * bench_crc.cpp
 *	  The record checksum: the loop of sixteen bytes a step against the byte
 *	  loop it replaces, over buffers of 32 bytes (a record header), 102
 *	  bytes (the main data of a heap insert of a 75-byte value), 128
 *	  bytes (a small heap record) and 8 KB (a full-page image), in bytes
 *	  per second.
 */
#include "bench_main.h"

#include "common/vq_crc.h"

#include <vector>

namespace
{

std::vector<unsigned char>
random_bytes(size_t n)
{
	std::vector<unsigned char> buf(n);
	uint32		x = 2463534242u;

	for (auto &b : buf)
	{
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		b = static_cast<unsigned char>(x);
	}
	return buf;
}

template <uint32 (*Update) (uint32, const void *, size_t)>
void
BM_Crc(benchmark::State &state)
{
	const size_t len = static_cast<size_t>(state.range(0));
	const std::vector<unsigned char> buf = random_bytes(len);
	uint32		crc = VQ_CRC32_INIT;

	for (auto _ : state)
	{
		crc = Update(crc, buf.data(), len);
		benchmark::DoNotOptimize(crc);
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(len));
}

uint32
byte_loop(uint32 crc, const void *data, size_t len)
{
	return vq_crc32_update_bytes(crc, data, len);
}

void
BM_Crc32SixteenBytesAStep(benchmark::State &state)
{
	BM_Crc<vq_crc32_update>(state);
}
BENCHMARK(BM_Crc32SixteenBytesAStep)->Arg(32)->Arg(102)->Arg(128)->Arg(8192);

/* The anchor: the byte loop. */
void
BM_Crc32ByteLoop(benchmark::State &state)
{
	BM_Crc<byte_loop>(state);
}
BENCHMARK(BM_Crc32ByteLoop)->Arg(32)->Arg(102)->Arg(128)->Arg(8192);

}								/* namespace */

VQ_BENCHMARK_MAIN();
