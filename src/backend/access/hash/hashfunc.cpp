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
 *
 * Over them sit the hash support functions of the built-in types.  Values
 * that compare equal must hash equal, also across the types of one operator
 * family: an int8 within the int4 range hashes as that int4, a float4 as the
 * float8 of the same value, both zeros as 0, and every NaN as one canonical
 * NaN (NaNs compare equal to each other whatever their bits).
 */
#include "vortaq.h"

#include "access/hash.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

#include <bit>
#include <cmath>
#include <limits>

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

/* ---------- the hash support functions of the built-in types ---------- */

Datum
hashchar(VQ_FUNCTION_ARGS)
{
	return hash_uint32(static_cast<uint32>(static_cast<int32>(VQ_GETARG_CHAR(0))));
}

Datum
hashint2(VQ_FUNCTION_ARGS)
{
	return hash_uint32(static_cast<uint32>(static_cast<int32>(VQ_GETARG_INT16(0))));
}

Datum
hashint4(VQ_FUNCTION_ARGS)
{
	return hash_uint32(VQ_GETARG_UINT32(0));
}

uint32
hash_int8_value(int64 val)
{
	/* Folding the high half in (inverted for negatives) keeps int4-range values alike. */
	uint32		lohalf = static_cast<uint32>(val);
	uint32		hihalf = static_cast<uint32>(static_cast<uint64>(val) >> 32);

	lohalf ^= (val >= 0) ? hihalf : ~hihalf;
	return hash_uint32(lohalf);
}

Datum
hashint8(VQ_FUNCTION_ARGS)
{
	return hash_int8_value(VQ_GETARG_INT64(0));
}

Datum
hashoid(VQ_FUNCTION_ARGS)
{
	return hash_uint32(VQ_GETARG_OID(0));
}

Datum
hashenum(VQ_FUNCTION_ARGS)
{
	return hash_uint32(VQ_GETARG_OID(0));
}

/* Zeros hash as 0 and every NaN as one NaN, so equal values always hash alike. */
static Datum
hash_double(double key)
{
	if (key == 0.0)
		return 0;
	if (std::isnan(key))
		key = std::numeric_limits<double>::quiet_NaN();
	return hash_any(&key, sizeof(key));
}

Datum
hashfloat4(VQ_FUNCTION_ARGS)
{
	return hash_double(static_cast<double>(VQ_GETARG_FLOAT4(0)));
}

Datum
hashfloat8(VQ_FUNCTION_ARGS)
{
	return hash_double(VQ_GETARG_FLOAT8(0));
}

/* The element bytes of a one-dimensional vector. */
static Datum
hash_vector(ArrayHeader *vector, int element_size)
{
	return hash_any(ARR_DATA_PTR(vector), ARR_DIMS(vector)[0] * element_size);
}

Datum
hashoidvector(VQ_FUNCTION_ARGS)
{
	return hash_vector(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)), static_cast<int>(sizeof(Oid)));
}

Datum
hashint2vector(VQ_FUNCTION_ARGS)
{
	return hash_vector(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)),
					   static_cast<int>(sizeof(int16)));
}

Datum
hashname(VQ_FUNCTION_ARGS)
{
	const char *key = NameStr(*VQ_GETARG_NAME(0));

	return hash_any(key, static_cast<int>(strnlen(key, NAMEDATALEN)));
}

Datum
hashtext(VQ_FUNCTION_ARGS)
{
	text	   *key = VQ_GETARG_TEXT_PP(0);
	Datum		result = hash_any(VARDATA_ANY(key), static_cast<int>(VARSIZE_ANY_EXHDR(key)));

	VQ_FREE_IF_COPY(key, 0);
	return result;
}

Datum
hashvarlena(VQ_FUNCTION_ARGS)
{
	struct varlena *key = VQ_DETOAST_DATUM_PACKED(VQ_GETARG_DATUM(0));
	Datum		result = hash_any(VARDATA_ANY(key), static_cast<int>(VARSIZE_ANY_EXHDR(key)));

	VQ_FREE_IF_COPY(key, 0);
	return result;
}
