/*
 * hash.h
 *	  The server's one 32-bit hash function, over byte strings (hash_any) and
 *	  over a single 32-bit word (hash_uint32).
 *
 * Hash values are stored in hash indexes, so these functions are part of the
 * on-disk format: they must give the same value for the same bytes on every
 * run and every little-endian machine.  Everything that hashes in the server
 * (dynamic hash tables, catalog caches, hash joins, bitmapsets) goes through
 * them.
 *
 * The mixing and final steps are those of Bob Jenkins' lookup3; the loop
 * around them is our own (it differs from lookup3 for lengths that are
 * multiples of 12 and in where the tail bytes go), so never replace it with
 * a library lookup3.
 */
#ifndef VQ_ACCESS_HASH_H
#define VQ_ACCESS_HASH_H

#include "c.h"

namespace vq::hashmix
{
/* Start value of the three state words: lookup3's golden ratio plus our seed. */
constexpr uint32 kHashInitial = 0x9E3779B9u + 3923095u;

constexpr uint32
rot(uint32 x, int k)
{
	return (x << k) | (x >> (32 - k));
}

/* lookup3's mix: runs once per 12-byte block. */
constexpr void
mix(uint32 &a, uint32 &b, uint32 &c)
{
	a -= c; a ^= rot(c, 4);  c += b;
	b -= a; b ^= rot(a, 6);  a += c;
	c -= b; c ^= rot(b, 8);  b += a;
	a -= c; a ^= rot(c, 16); c += b;
	b -= a; b ^= rot(a, 19); a += c;
	c -= b; c ^= rot(b, 4);  b += a;
}

/* lookup3's final: runs once per key, whatever its length. */
constexpr void
final(uint32 &a, uint32 &b, uint32 &c)
{
	c ^= b; c -= rot(b, 14);
	a ^= c; a -= rot(c, 11);
	b ^= a; b -= rot(a, 25);
	c ^= b; c -= rot(b, 16);
	a ^= c; a -= rot(c, 4);
	b ^= a; b -= rot(a, 14);
	c ^= b; c -= rot(b, 24);
}
}								/* namespace vq::hashmix */

/* Hash of keylen bytes at key (any alignment). */
extern uint32 hash_any(const void *key, int keylen);

/*
 * Hash of one 32-bit value: the same as hash_any of a 4-byte key holding k
 * would start from, without the block loop.  Inline, because callers hash
 * single identifiers in tight loops.
 */
constexpr uint32
hash_uint32(uint32 k)
{
	uint32		a = vq::hashmix::kHashInitial + (uint32) sizeof(uint32);
	uint32		b = a;
	uint32		c = a;

	a += k;
	vq::hashmix::final(a, b, c);
	return c;
}

/*
 * The hash of an int8 as its support function computes it: an int8 within
 * the int4 range hashes as that int4 (timestamps and intervals hash so too).
 */
extern uint32 hash_int8_value(int64 val);

/* Ends the hash-index scans of the transaction or subtransaction being released. */
extern void ReleaseResources_hash(void);

#endif /* VQ_ACCESS_HASH_H */
