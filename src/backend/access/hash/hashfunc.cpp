/*
 * hashfunc.cpp
 *	  hash_any: the 32-bit hash of a byte string used throughout the server
 *	  (and stored in hash indexes, so its values must never change).
 *
 * The key is consumed in 12-byte blocks, each added into the three state
 * words as little-endian 32-bit words and mixed; the 0 to 11 remaining bytes
 * are added the same way, except that bytes 8 to 10 go into the upper three
 * bytes of c; then the final step runs (for every length, including 0 and
 * multiples of 12) and c is the hash.
 *
 * Words are loaded with memcpy, which the compiler turns into one load on
 * this platform for any alignment; aligned and unaligned keys therefore take
 * the same path and give the same result by construction.
 */
#include "vortaq.h"

#include "access/hash.h"

#include <bit>

static_assert(std::endian::native == std::endian::little,
			  "hash_any reads key words in native order, which must be little-endian");

static inline uint32
load_word(const unsigned char *p)
{
	uint32		w;

	memcpy(&w, p, sizeof(w));
	return w;
}

uint32
hash_any(const void *key, int keylen)
{
	using namespace vq::hashmix;
	const unsigned char *k = static_cast<const unsigned char *>(key);
	uint32		len = (uint32) keylen;
	uint32		a,
				b,
				c;

	Assert(keylen >= 0);
	a = b = c = kHashInitial + len;

	while (len >= 12)
	{
		a += load_word(k);
		b += load_word(k + 4);
		c += load_word(k + 8);
		mix(a, b, c);
		k += 12;
		len -= 12;
	}

	/* The tail: the low byte of c is not used. */
	switch (len)
	{
		case 11:
			c += (uint32) k[10] << 24;
			[[fallthrough]];
		case 10:
			c += (uint32) k[9] << 16;
			[[fallthrough]];
		case 9:
			c += (uint32) k[8] << 8;
			[[fallthrough]];
		case 8:
			b += load_word(k + 4);
			a += load_word(k);
			break;
		case 7:
			b += (uint32) k[6] << 16;
			[[fallthrough]];
		case 6:
			b += (uint32) k[5] << 8;
			[[fallthrough]];
		case 5:
			b += k[4];
			[[fallthrough]];
		case 4:
			a += load_word(k);
			break;
		case 3:
			a += (uint32) k[2] << 16;
			[[fallthrough]];
		case 2:
			a += (uint32) k[1] << 8;
			[[fallthrough]];
		case 1:
			a += k[0];
			break;
		default:
			break;
	}

	final(a, b, c);
	return c;
}
