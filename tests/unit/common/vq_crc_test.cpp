/*
 * vq_crc_test.cpp
 *	  The server's 32-bit checksum: its tables, its known values (which are
 *	  not those of the standard CRC-32), its incremental use, and the loop
 *	  of sixteen bytes a step against the byte loop.
 */
#include "vq_test.h"

#include <random>
#include <string>
#include <vector>

#include "common/vq_crc.h"

TEST(VqCrc, TableIsTheReflectedIeeeTable)
{
	EXPECT_EQ(vq_crc32_table[0][0], 0u);
	EXPECT_EQ(vq_crc32_table[0][1], 0x77073096u);
	EXPECT_EQ(vq_crc32_table[0][128], 0xEDB88320u);
	EXPECT_EQ(vq_crc32_table[0][255], 0x2D02EF8Du);
}

/* Table k is what the register i << 24 becomes after k + 1 zero bytes. */
TEST(VqCrc, SliceTablesAdvanceOverZeroBytes)
{
	const unsigned char zeros[VQ_CRC32_SLICES] = {};

	for (int k = 0; k < VQ_CRC32_SLICES; k++)
		for (uint32 i = 0; i < 256; i++)
			ASSERT_EQ(vq_crc32_table[k][i], vq_crc32_update_bytes(i << 24, zeros, k + 1))
				<< "table " << k << " entry " << i;
}

/*
 * The sliced loop gives the byte loop's value: every length up to 80 at
 * every start offset modulo 16 (so each alignment, each count of whole
 * steps and each tail of eight, four and single bytes),
 * from random registers over random bytes, and a few large buffers.
 */
TEST(VqCrc, SlicedLoopEqualsTheByteLoop)
{
	std::mt19937 rng(69069);
	std::vector<unsigned char> buf(1 << 20);

	for (auto &b : buf)
		b = static_cast<unsigned char>(rng());
	for (size_t len = 0; len <= 80; len++)
		for (size_t offset = 0; offset < 16; offset++)
		{
			uint32		reg = static_cast<uint32>(rng());
			size_t		start = offset + (rng() % 64) * 16;

			ASSERT_EQ(vq_crc32_update(reg, buf.data() + start, len),
					  vq_crc32_update_bytes(reg, buf.data() + start, len))
				<< "length " << len << " at offset " << start << " from register " << reg;
		}
	for (size_t len : {size_t{4093}, size_t{65536}, buf.size() - 3})
	{
		size_t		start = rng() % (buf.size() - len + 1);

		EXPECT_EQ(vq_crc32_update(VQ_CRC32_INIT, buf.data() + start, len),
				  vq_crc32_update_bytes(VQ_CRC32_INIT, buf.data() + start, len))
			<< "length " << len << " at offset " << start;
	}
}

TEST(VqCrc, KnownValues)
{
	struct
	{
		std::string input;
		uint32		crc;
	}			cases[] = {
		{"", 0x00000000u},
		{"abc", 0x01DB4402u},
	};

	for (const auto &c : cases)
		EXPECT_EQ(vq_crc32(c.input.data(), c.input.size()), c.crc) << '"' << c.input << '"';
	/* Not the standard CRC-32 of the same bytes. */
	EXPECT_NE(vq_crc32("abc", 3), 0x352441C2u);
}

TEST(VqCrc, PiecesGiveTheSameResultAsTheWhole)
{
	std::string data;

	for (int i = 0; i < 1000; i++)
		data.push_back(static_cast<char>(i * 31 + 7));
	for (size_t split : {0ul, 1ul, 500ul, 999ul, 1000ul})
	{
		uint32		crc = vq_crc32_update(VQ_CRC32_INIT, data.data(), split);

		crc = vq_crc32_update(crc, data.data() + split, data.size() - split);
		EXPECT_EQ(vq_crc32_final(crc), vq_crc32(data.data(), data.size())) << split;
	}
}
