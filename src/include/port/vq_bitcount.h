/*
 * vq_bitcount.h
 *	  The number of one bits of every byte value, for counting the set bits
 *	  of bitmaps a byte at a time.
 */
#ifndef VQ_PORT_VQ_BITCOUNT_H
#define VQ_PORT_VQ_BITCOUNT_H

#include <array>

#include "c.h"

constexpr std::array<uint8, 256>
vq_make_number_of_ones()
{
	std::array<uint8, 256> t{};

	for (int b = 0; b < 256; b++)
		for (int v = b; v; v >>= 1)
			t[b] += v & 1;
	return t;
}

inline constexpr std::array<uint8, 256> number_of_ones = vq_make_number_of_ones();

static_assert(number_of_ones[0] == 0 && number_of_ones[255] == 8 && number_of_ones[0x51] == 3);

#endif /* VQ_PORT_VQ_BITCOUNT_H */
