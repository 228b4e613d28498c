/*
 * vq_crc.cpp
 *	  The lookup tables of the server's 32-bit checksum and its loop of
 *	  eight bytes a step (common/vq_crc.h).
 *
 * Entry i of table 0 is i put through eight rounds of "shift right by one,
 * then XOR with 0xEDB88320 when the bit shifted out was 1" (the reflected
 * IEEE table).  Table k + 1 is table k advanced by one more byte step over
 * a zero byte.  All are computed at compile time rather than typed in.
 */
#include "c.h"

#include <array>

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
	TABLE(0), TABLE(1), TABLE(2), TABLE(3), TABLE(4), TABLE(5), TABLE(6), TABLE(7)
#undef TABLE
#undef E64
#undef E8
#undef E
};
static_assert(VQ_CRC32_SLICES == 8, "the initialiser above lists eight tables");

/*
 * Eight byte steps at once.  The byte step is reg = g(reg ^ (b << 24)) with
 * g linear, so eight of them give g^8(reg ^ w0) ^ g^4(w1), w0 and w1 being
 * the two words of the block taken first byte highest; g^(k+1)(v << 24)
 * is table k, and a word splits into its bytes.
 */
uint32
vq_crc32_update(uint32 crc, const void *data, size_t len)
{
	const unsigned char *p = static_cast<const unsigned char *>(data);
	const auto &t = vq_crc32_table;

	for (; len >= 8; p += 8, len -= 8)
	{
		/*
		 * The second word's lookups do not depend on the register: they
		 * are combined apart, so that each step waits only for the
		 * register's own four lookups.
		 */
		const uint32 w1 = load_high_first(p + 4);
		const uint32 w0 = crc ^ load_high_first(p);
		const uint32 late = (t[3][w1 >> 24] ^ t[2][(w1 >> 16) & 0xFF]) ^
			(t[1][(w1 >> 8) & 0xFF] ^ t[0][w1 & 0xFF]);
		const uint32 early = (t[7][w0 >> 24] ^ t[6][(w0 >> 16) & 0xFF]) ^
			(t[5][(w0 >> 8) & 0xFF] ^ t[4][w0 & 0xFF]);

		crc = early ^ late;
	}
	return vq_crc32_update_bytes(crc, p, len);
}
