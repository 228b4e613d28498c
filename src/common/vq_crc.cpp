/*
 * vq_crc.cpp
 *	  The lookup table of the server's 32-bit checksum (common/vq_crc.h).
 *
 * Entry i is i put through eight rounds of "shift right by one, then XOR
 * with 0xEDB88320 when the bit shifted out was 1" (the reflected IEEE
 * table); it is computed at compile time rather than typed in.
 */
#include "c.h"

#include <array>

#include "common/vq_crc.h"

static constexpr std::array<uint32, 256>
make_crc32_table()
{
	std::array<uint32, 256> table{};

	for (uint32 i = 0; i < 256; i++)
	{
		uint32		r = i;

		for (int round = 0; round < 8; round++)
			r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
		table[i] = r;
	}
	return table;
}

static constexpr std::array<uint32, 256> kCrc32Table = make_crc32_table();
static_assert(kCrc32Table[1] == 0x77073096u);

constexpr uint32 vq_crc32_table[256] = {
#define E(i) kCrc32Table[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
	E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};
