/*
 * checksum.cpp
 *	  The page checksum.  The page is read as 64 rows of 32 words; each
 *	  column keeps a running sum mixed with its word of every row, so the 32
 *	  lanes are independent and the compiler can vectorise the inner loop.
 *	  The field holding the checksum is read as 0.
 */
#include "vortaq.h"

#include <cstring>

#include "storage/bufpage.h"
#include "storage/checksum.h"

namespace
{

constexpr int kLanes = 32;
constexpr uint32 kPrime = 16777619;

constexpr uint32 kBaseOffsets[kLanes] = {
	0x5B1F36E9, 0xB8525960, 0x02AB50AA, 0x1DE66D2A, 0x79FF467A, 0x9BB9F8A3, 0x217E7CD2, 0x83E13D2C,
	0xF8D4474F, 0xE39EB970, 0x42C6AE16, 0x993216FA, 0x7B093B5D, 0x98DAFF3C, 0xF718902A, 0x0B1C9CDB,
	0xE58F764B, 0x187636BC, 0x5D7B3BB1, 0xE73DE7DE, 0x92BEC979, 0xCCA6C0B2, 0x304A0979, 0x85AA43D4,
	0x783125BB, 0x6CA8EAA2, 0xE407EAC6, 0x4B5CFC3E, 0x9FBF8C76, 0x15CA20BE, 0xF2CA9FD3, 0x959BD756,
};

inline uint32
mix(uint32 sum, uint32 value)
{
	uint32		t = sum ^ value;

	return (t * kPrime) ^ (t >> 17);
}

}							/* namespace */

uint32
vq_checksum_lanes(const char *data)
{
	uint32		sums[kLanes];
	uint32		row[kLanes];

	memcpy(sums, kBaseOffsets, sizeof sums);
	for (Size r = 0; r < BLCKSZ / sizeof row; r++)
	{
		memcpy(row, data + r * sizeof row, sizeof row);
		for (int j = 0; j < kLanes; j++)
			sums[j] = mix(sums[j], row[j]);
	}
	for (int pass = 0; pass < 2; pass++)
		for (int j = 0; j < kLanes; j++)
			sums[j] = mix(sums[j], 0);

	uint32		result = 0;

	for (int j = 0; j < kLanes; j++)
		result ^= sums[j];
	return result;
}

uint16
vq_checksum_page(char *page, BlockNumber blkno)
{
	PageHeader	ph = PageHeaderOf(page);
	uint16		saved = ph->pd_checksum;

	ph->pd_checksum = 0;
	uint32		checksum = vq_checksum_lanes(page);

	ph->pd_checksum = saved;
	return static_cast<uint16>(((checksum ^ blkno) % 65535) + 1);
}
