/*
 * vq_crc.cpp
 *	  The lookup tables of the server's 32-bit checksum and its loop of
 *	  sixteen bytes a step (common/vq_crc.h).
 *
 * Entry i of table 0 is i put through eight rounds of "shift right by one,
 * then XOR with 0xEDB88320 when the bit shifted out was 1" (the reflected
 * IEEE table).  Table k + 1 is table k advanced by one more byte step over
 * a zero byte.  All are computed at compile time rather than typed in.
 */
#include "c.h"

#include <array>
#include <utility>

#include "common/vq_crc.h"

namespace
{

using CrcTables = std::array<std::array<uint32, 256>, VQ_CRC32_SLICES>;

constexpr CrcTables
make_crc32_tables()
{
	CrcTables	t{};

	for (uint32 i = 0; i < 256; i++)
	{
		uint32		r = i;

		for (int round = 0; round < 8; round++)
			r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
		t[0][i] = r;
	}
	for (int k = 1; k < VQ_CRC32_SLICES; k++)
		for (uint32 i = 0; i < 256; i++)
			t[k][i] = t[0][t[k - 1][i] >> 24] ^ (t[k - 1][i] << 8);
	return t;
}

constexpr CrcTables kCrc32Tables = make_crc32_tables();
static_assert(kCrc32Tables[0][1] == 0x77073096u);

/* The four bytes at p as the register sees them: the first one highest. */
inline uint32
load_high_first(const unsigned char *p)
{
	return static_cast<uint32>(p[0]) << 24 | static_cast<uint32>(p[1]) << 16 |
		static_cast<uint32>(p[2]) << 8 | static_cast<uint32>(p[3]);
}

}								/* namespace */

constexpr uint32 vq_crc32_table[VQ_CRC32_SLICES][256] = {
#define E(k, i) kCrc32Tables[k][i]
#define E8(k, i) E(k, i), E(k, i + 1), E(k, i + 2), E(k, i + 3), E(k, i + 4), E(k, i + 5), E(k, i + 6), E(k, i + 7)
#define E64(k, i) E8(k, i), E8(k, i + 8), E8(k, i + 16), E8(k, i + 24), E8(k, i + 32), E8(k, i + 40), \
	E8(k, i + 48), E8(k, i + 56)
#define TABLE(k) {E64(k, 0), E64(k, 64), E64(k, 128), E64(k, 192)}
	TABLE(0), TABLE(1), TABLE(2), TABLE(3), TABLE(4), TABLE(5), TABLE(6), TABLE(7),
	TABLE(8), TABLE(9), TABLE(10), TABLE(11), TABLE(12), TABLE(13), TABLE(14), TABLE(15)
#undef TABLE
#undef E64
#undef E8
#undef E
};
static_assert(VQ_CRC32_SLICES == 16, "the initialiser above lists sixteen tables");

namespace
{

/* What bytes 4 .. N - 1 of an N-byte block contribute: byte j goes through table N - 1 - j. */
template <size_t N, size_t... J>
inline uint32
later_bytes(const unsigned char *p, std::index_sequence<J...>)
{
	return (vq_crc32_table[N - 5 - J][p[4 + J]] ^ ... ^ 0u);
}

/*
 * N byte steps at once (N a multiple of four, at most VQ_CRC32_SLICES).
 * The byte step is reg = g(reg ^ (b << 24)) with g linear, so N of them
 * give g^N(reg ^ w0) ^ g^(N-4)(w1) ^ ..., w0, w1, ... being the words of
 * the block taken first byte highest; g^(k+1)(v << 24) is table k, and a
 * word splits into its bytes.  Only the first word meets the register: the
 * other lookups do not wait for it, so each block waits only for the
 * register's own four lookups.
 */
template <size_t N>
inline uint32
crc_block(uint32 crc, const unsigned char *p)
{
	static_assert(N % 4 == 0 && N >= 4 && N <= VQ_CRC32_SLICES);
	const auto &t = vq_crc32_table;
	const uint32 late = later_bytes<N>(p, std::make_index_sequence<N - 4>());
	const uint32 w0 = crc ^ load_high_first(p);
	const uint32 early = (t[N - 1][w0 >> 24] ^ t[N - 2][(w0 >> 16) & 0xFF]) ^
		(t[N - 3][(w0 >> 8) & 0xFF] ^ t[N - 4][w0 & 0xFF]);

	return early ^ late;
}

/*
 * The last one to three bytes in one round.  The r byte steps give
 * g^r(reg ^ w), w being the bytes placed from the high end of the register;
 * g^r takes byte i of a word (from the low end, i >= 4 - r) through table
 * r - 4 + i and only shifts the lower bytes up by r bytes.
 */
inline uint32
crc_tail(uint32 crc, const unsigned char *p, size_t r)
{
	const auto &t = vq_crc32_table;

	switch (r)
	{
		case 1:
			crc ^= static_cast<uint32>(p[0]) << 24;
			return (crc << 8) ^ t[0][crc >> 24];
		case 2:
			crc ^= static_cast<uint32>(p[0]) << 24 | static_cast<uint32>(p[1]) << 16;
			return (crc << 16) ^ t[1][crc >> 24] ^ t[0][(crc >> 16) & 0xFF];
		case 3:
			crc ^= static_cast<uint32>(p[0]) << 24 | static_cast<uint32>(p[1]) << 16 |
				static_cast<uint32>(p[2]) << 8;
			return (crc << 24) ^ t[2][crc >> 24] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][(crc >> 8) & 0xFF];
		default:
			return crc;
	}
}

}								/* namespace */

/* Sixteen bytes a step, then at most one step of eight, one of four and one of the rest. */
uint32
vq_crc32_update(uint32 crc, const void *data, size_t len)
{
	const unsigned char *p = static_cast<const unsigned char *>(data);

	for (; len >= 16; p += 16, len -= 16)
		crc = crc_block<16>(crc, p);
	if (len >= 8)
	{
		crc = crc_block<8>(crc, p);
		p += 8;
		len -= 8;
	}
	if (len >= 4)
	{
		crc = crc_block<4>(crc, p);
		p += 4;
		len -= 4;
	}
	return crc_tail(crc, p, len);
}
