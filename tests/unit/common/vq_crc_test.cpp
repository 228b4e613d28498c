/*
 * vq_crc_test.cpp
 *	  The server's 32-bit checksum: its table, its known values (which are
 *	  not those of the standard CRC-32) and its incremental use.
 */
#include "vq_test.h"

#include <string>

#include "common/vq_crc.h"

TEST(VqCrc, TableIsTheReflectedIeeeTable)
{
	EXPECT_EQ(vq_crc32_table[0], 0u);
	EXPECT_EQ(vq_crc32_table[1], 0x77073096u);
	EXPECT_EQ(vq_crc32_table[128], 0xEDB88320u);
	EXPECT_EQ(vq_crc32_table[255], 0x2D02EF8Du);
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
