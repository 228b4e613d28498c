/*
 * random.cpp
 *	  The 48-bit linear congruential generator (see port/vq_random.h for
 *	  what it may and may not be used for).
 *
 * The state is three 16-bit words, low word first, as in the drand48
 * family, so that a caller-held state (the planner keeps one per search)
 * and the process state step alike.  Part of the portability library.
 */
#include "c.h"

#include "port/vq_random.h"

#include <cmath>

namespace
{

constexpr uint64 RAND48_MULT = 0x5DEECE66DULL;
constexpr uint64 RAND48_ADD = 0xB;
constexpr uint64 RAND48_MASK = (UINT64_C(1) << 48) - 1;

uint16		process_seed[3] = {0x330E, 0xABCD, 0x1234};

/* One step of the generator on a state; returns the new 48-bit value. */
uint64
rand48_step(uint16 xseed[3])
{
	uint64		x = static_cast<uint64>(xseed[0]) |
		(static_cast<uint64>(xseed[1]) << 16) |
		(static_cast<uint64>(xseed[2]) << 32);

	x = (RAND48_MULT * x + RAND48_ADD) & RAND48_MASK;
	xseed[0] = static_cast<uint16>(x);
	xseed[1] = static_cast<uint16>(x >> 16);
	xseed[2] = static_cast<uint16>(x >> 32);
	return x;
}

}								/* namespace */

double
vq_erand48(uint16 xseed[3])
{
	rand48_step(xseed);
	return ldexp(static_cast<double>(xseed[0]), -48) +
		ldexp(static_cast<double>(xseed[1]), -32) +
		ldexp(static_cast<double>(xseed[2]), -16);
}

int32
vq_lrand48(void)
{
	return static_cast<int32>(rand48_step(process_seed) >> 17);
}

void
vq_srand48(uint32 seed)
{
	process_seed[0] = 0x330E;
	process_seed[1] = static_cast<uint16>(seed);
	process_seed[2] = static_cast<uint16>(seed >> 16);
}
