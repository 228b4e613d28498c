/*
 * Tests of hash_any and hash_uint32 against an independent reference.
 *
 * The reference is Bob Jenkins' lookup3 hashlittle (byte at a time), checked
 * first against lookup3's own published vectors.  Our hash differs from it in
 * two documented ways (12-byte blocks are mixed while 12 or more bytes
 * remain, so a multiple of 12 gets no tail and the final step always runs;
 * tail bytes 8 to 10 go one byte higher in c), so the reference comes in two
 * forms: plain hashlittle, which must agree with hash_any exactly where those
 * rules do not apply, and the same loop with our rules, which must agree
 * everywhere.  Hash values are stored in hash indexes: a change here
 * corrupts them, so a few literal values pin the function down as well.
 *
 * The hash support functions of the built-in types are checked against the
 * value the rule of their type gives when computed with the reference over
 * the bytes: the integer widths that must hash alike, the floats with their
 * zeros and NaNs, the vectors, names and variable-length values whatever
 * their header.
 */
#include "vq_test.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "access/hash.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/timestamp.h"

namespace
{

uint32
rot(uint32 x, int k)
{
	return (x << k) | (x >> (32 - k));
}

void
ref_mix(uint32 &a, uint32 &b, uint32 &c)
{
	a -= c; a ^= rot(c, 4); c += b;
	b -= a; b ^= rot(a, 6); a += c;
	c -= b; c ^= rot(b, 8); b += a;
	a -= c; a ^= rot(c, 16); c += b;
	b -= a; b ^= rot(a, 19); a += c;
	c -= b; c ^= rot(b, 4); b += a;
}

void
ref_final(uint32 &a, uint32 &b, uint32 &c)
{
	c ^= b; c -= rot(b, 14);
	a ^= c; a -= rot(c, 11);
	b ^= a; b -= rot(a, 25);
	c ^= b; c -= rot(b, 16);
	a ^= c; a -= rot(c, 4);
	b ^= a; b -= rot(a, 14);
	c ^= b; c -= rot(b, 24);
}

uint32
le_word(const uint8 *k)
{
	return k[0] | ((uint32) k[1] << 8) | ((uint32) k[2] << 16) | ((uint32) k[3] << 24);
}

/* lookup3's hashlittle, byte-at-a-time form. */
uint32
hashlittle(const uint8 *k, size_t length, uint32 initval)
{
	uint32		a, b, c;

	a = b = c = 0xdeadbeef + (uint32) length + initval;
	while (length > 12)
	{
		a += le_word(k);
		b += le_word(k + 4);
		c += le_word(k + 8);
		ref_mix(a, b, c);
		length -= 12;
		k += 12;
	}
	if (length == 0)
		return c;
	for (size_t i = 0; i < length; i++)
	{
		uint32		byte = (uint32) k[i] << (8 * (i % 4));

		if (i < 4)
			a += byte;
		else if (i < 8)
			b += byte;
		else
			c += byte;
	}
	ref_final(a, b, c);
	return c;
}

/* hashlittle's initval that gives our start value 0x9E3779B9 + 3923095 + length. */
constexpr uint32 kOurInitval = 0x9E3779B9u + 3923095u - 0xdeadbeefu;

/* The same loop with our two rules. */
uint32
reference_hash_any(const uint8 *k, size_t length)
{
	uint32		a, b, c;

	a = b = c = 0xdeadbeef + (uint32) length + kOurInitval;
	while (length >= 12)
	{
		a += le_word(k);
		b += le_word(k + 4);
		c += le_word(k + 8);
		ref_mix(a, b, c);
		length -= 12;
		k += 12;
	}
	for (size_t i = 0; i < length; i++)
	{
		if (i < 4)
			a += (uint32) k[i] << (8 * i);
		else if (i < 8)
			b += (uint32) k[i] << (8 * (i - 4));
		else
			c += (uint32) k[i] << (8 * (i - 8) + 8);
	}
	ref_final(a, b, c);
	return c;
}

std::vector<uint8>
random_bytes(size_t n, uint32 seed)
{
	std::mt19937 rng(seed);
	std::vector<uint8> bytes(n);

	for (auto &b : bytes)
		b = (uint8) rng();
	return bytes;
}

const uint8 *
u8(const char *s)
{
	return reinterpret_cast<const uint8 *>(s);
}

}								/* namespace */

TEST(HashAny, ReferenceMatchesPublishedLookup3Vectors)
{
	const char *text = "Four score and seven years ago";

	EXPECT_EQ(hashlittle(u8(""), 0, 0), 0xdeadbeefu);
	EXPECT_EQ(hashlittle(u8(""), 0, 0xdeadbeef), 0xbd5b7ddeu);
	EXPECT_EQ(hashlittle(u8(text), 30, 0), 0x17770551u);
	EXPECT_EQ(hashlittle(u8(text), 30, 1), 0xcd628161u);
}

TEST(HashAny, EveryLengthAndAlignmentMatchesReference)
{
	const std::vector<uint8> data = random_bytes(1100, 7);
	alignas(8) uint8 buffer[1200];

	for (size_t len = 0; len <= 40; len++)
	{
		const uint32 expected = reference_hash_any(data.data(), len);

		/* lookup3 proper agrees wherever our two rules make no difference */
		if (len % 12 >= 1 && len % 12 <= 8)
		{
			EXPECT_EQ(expected, hashlittle(data.data(), len, kOurInitval)) << "length " << len;
		}

		for (size_t offset = 0; offset < 8; offset++)
		{
			memcpy(buffer + offset, data.data(), len);
			EXPECT_EQ(hash_any(buffer + offset, (int) len), expected)
				<< "length " << len << " offset " << offset;
		}
	}

	/* long keys, several blocks plus every tail length */
	for (size_t len : {1020u, 1021u, 1029u, 1031u, 1032u})
		EXPECT_EQ(hash_any(data.data() + 1, (int) len), reference_hash_any(data.data() + 1, len));
}

TEST(HashAny, OnlyTheHashedBytesCount)
{
	/* Bytes beyond the length must not be read into the hash. */
	uint8		a[32];
	uint8		b[32];

	for (int len = 0; len < 24; len++)
	{
		memset(a, 0x11, sizeof(a));
		memset(b, 0xEE, sizeof(b));
		memset(b, 0x11, len);
		EXPECT_EQ(hash_any(a, len), hash_any(b, len)) << "length " << len;
	}
}

TEST(HashAny, FixedValues)
{
	/* Values stored in hash indexes: these must never change. */
	struct Case
	{
		const char *text;
		uint32		hash;
	};
	const Case cases[] = {
		{"", 0xA7EA466Du},
		{"a", 0x401370B1u},
		{"Vortaq", 0xA4E71647u},
		{"abcdefghijk", 0xA78EF3D3u},
		{"abcdefghijkl", 0xA1763AD4u},
		{"abcdefghijklm", 0x1830C6D0u},
		{"The quick brown fox jumps over the lazy dog", 0xCEAE6AC7u},
	};

	for (const Case &c : cases)
		EXPECT_EQ(hash_any(c.text, (int) strlen(c.text)), c.hash) << '"' << c.text << '"';

	/* The empty key is the final step over three copies of the start value. */
	uint32		a = 0x9E735650u, b = a, c = a;

	ref_final(a, b, c);
	EXPECT_EQ(hash_any("", 0), c);
}

TEST(HashUint32, EqualsHashOfTheFourBytes)
{
	const struct
	{
		uint32		value;
		uint32		hash;
	}			cases[] = {
		{0u, 0xEFBEC0AFu},
		{1u, 0x8E731746u},
		{42u, 0x59FCFEC8u},
		{0x80000000u, 0xA5243FB7u},
		{0xFFFFFFFFu, 0x16FE094Au},
	};

	for (const auto &c : cases)
		EXPECT_EQ(hash_uint32(c.value), c.hash) << c.value;

	std::mt19937 rng(11);

	for (int i = 0; i < 1000; i++)
	{
		uint32		v = rng();
		uint8		bytes[4];

		memcpy(bytes, &v, 4);
		ASSERT_EQ(hash_uint32(v), reference_hash_any(bytes, 4)) << v;
		ASSERT_EQ(hash_uint32(v), hash_any(&v, 4)) << v;
	}
}

namespace
{

class HashSupportTest : public ContextTest
{
};

/* The reference over any bytes, and over one 32-bit word (its 4 bytes, little-endian). */
uint32
ref_bytes(const void *p, size_t n)
{
	return reference_hash_any(static_cast<const uint8 *>(p), n);
}

uint32
ref_word(uint32 w)
{
	uint8		b[4] = {static_cast<uint8>(w), static_cast<uint8>(w >> 8), static_cast<uint8>(w >> 16),
						static_cast<uint8>(w >> 24)};

	return reference_hash_any(b, 4);
}

uint32
call(VqFunction f, Datum arg)
{
	return DatumGetUInt32(DirectFunctionCall1Coll(f, InvalidOid, arg));
}

/* The reference over the value's bytes, as the rule says. */
template <typename T>
uint32
bytes_hash(T v)
{
	return ref_bytes(&v, sizeof(v));
}

/* A one-dimensional vector value: 24-byte header with the count at 16, then the elements. */
template <typename T>
std::vector<char>
vector_value(const std::vector<T> &elems)
{
	std::vector<char> v(24 + elems.size() * sizeof(T), 0);
	int32		len = static_cast<int32>(v.size()) << 2;
	int32		ndim = 1;
	int32		n = static_cast<int32>(elems.size());

	memcpy(v.data(), &len, 4);
	memcpy(v.data() + 4, &ndim, 4);
	memcpy(v.data() + 16, &n, 4);
	if (!elems.empty())
		memcpy(v.data() + 24, elems.data(), elems.size() * sizeof(T));
	return v;
}

}								/* namespace */

TEST_F(HashSupportTest, IntegerWidthsHashAlike)
{
	const int64 values[] = {0, 1, -1, 42, -42, 32767, -32768, 2147483647, -2147483648LL};

	for (int64 v : values)
	{
		uint32		h4 = call(hashint4, Int32GetDatum(static_cast<int32>(v)));

		EXPECT_EQ(h4, ref_word(static_cast<uint32>(v))) << v;
		EXPECT_EQ(call(hashint8, Int64GetDatum(v)), h4) << v;
		if (v >= -32768 && v <= 32767)
		{
			EXPECT_EQ(call(hashint2, Int16GetDatum(static_cast<int16>(v))), h4) << v;
		}
	}

	/* beyond the int4 range the high half is folded in, inverted for negatives */
	const int64 wide[] = {1LL << 40, -(1LL << 40), INT64_MAX, INT64_MIN, 0x123456789ALL};

	for (int64 v : wide)
	{
		uint32		lo = static_cast<uint32>(v);
		uint32		hi = static_cast<uint32>(static_cast<uint64>(v) >> 32);

		EXPECT_EQ(call(hashint8, Int64GetDatum(v)), ref_word(lo ^ (v >= 0 ? hi : ~hi))) << v;
	}

	EXPECT_EQ(call(hashoid, ObjectIdGetDatum(4000000000u)), ref_word(4000000000u));
	EXPECT_EQ(call(hashenum, ObjectIdGetDatum(16384)), ref_word(16384));
	/* "char" is sign-extended */
	EXPECT_EQ(call(hashchar, CharGetDatum(static_cast<char>(0xFF))), ref_word(0xFFFFFFFFu));
	EXPECT_EQ(call(hashchar, CharGetDatum('a')), ref_word('a'));
}

TEST_F(HashSupportTest, FloatsZerosAndNaNs)
{
	EXPECT_EQ(call(hashfloat8, Float8GetDatum(0.0)), 0u);
	EXPECT_EQ(call(hashfloat8, Float8GetDatum(-0.0)), 0u);
	EXPECT_EQ(call(hashfloat4, Float4GetDatum(0.0f)), 0u);
	EXPECT_EQ(call(hashfloat4, Float4GetDatum(-0.0f)), 0u);

	for (double v : {1.5, -2.25, 1e300, 3.0e-310})
		EXPECT_EQ(call(hashfloat8, Float8GetDatum(v)), bytes_hash(v)) << v;
	for (float v : {1.5f, -7.0f, 1e30f})
		ASSERT_EQ(call(hashfloat4, Float4GetDatum(v)), call(hashfloat8, Float8GetDatum(static_cast<double>(v))))
			<< "equal float4 and float8 values hash alike: " << v;

	/* every NaN, whatever its sign or payload and in either width, hashes as one */
	uint64		bits[] = {0x7FF8000000000000ULL, 0xFFF8000000000000ULL, 0x7FF0000000000001ULL, 0x7FFFFFFFFFFFFFFFULL};
	uint32		fbits[] = {0x7FC00000u, 0xFFC00000u, 0x7F800001u};
	uint32		canonical = call(hashfloat8, Float8GetDatum(std::numeric_limits<double>::quiet_NaN()));

	for (uint64 b : bits)
	{
		double		d;

		memcpy(&d, &b, sizeof(d));
		ASSERT_TRUE(std::isnan(d));
		EXPECT_EQ(call(hashfloat8, Float8GetDatum(d)), canonical) << std::hex << b;
	}
	for (uint32 b : fbits)
	{
		float		f;

		memcpy(&f, &b, sizeof(f));
		EXPECT_EQ(call(hashfloat4, Float4GetDatum(f)), canonical) << std::hex << b;
	}
	EXPECT_NE(canonical, 0u);
}

TEST_F(HashSupportTest, VectorsNamesAndVariableLengthValues)
{
	std::vector<Oid> oids = {23, 25, 4000000000u};
	std::vector<char> ov = vector_value(oids);

	EXPECT_EQ(call(hashoidvector, PointerGetDatum(ov.data())), ref_bytes(oids.data(), 12));

	std::vector<int16> ints = {1, -2, 3, 4, 5};
	std::vector<char> iv = vector_value(ints);

	EXPECT_EQ(call(hashint2vector, PointerGetDatum(iv.data())), ref_bytes(ints.data(), 10));
	EXPECT_EQ(call(hashoidvector, PointerGetDatum(vector_value(std::vector<Oid>{}).data())), ref_bytes("", 0));

	/* a name hashes up to its terminator; the padding does not count */
	NameData	name;

	memset(&name, 0, sizeof(name));
	strcpy(name.data, "relname");
	EXPECT_EQ(call(hashname, PointerGetDatum(&name)), ref_bytes("relname", 7));
	memset(name.data, 'n', NAMEDATALEN);	/* no terminator: never more than 64 bytes */
	EXPECT_EQ(call(hashname, PointerGetDatum(&name)), ref_bytes(name.data, NAMEDATALEN));

	/* short and 4-byte headers of the same text hash alike */
	text	   *longform = cstring_to_text("hello world");
	char		shortform[12];

	shortform[0] = static_cast<char>((12 << 1) | 1);
	memcpy(shortform + 1, "hello world", 11);
	EXPECT_EQ(call(hashtext, PointerGetDatum(longform)), ref_bytes("hello world", 11));
	EXPECT_EQ(call(hashtext, PointerGetDatum(shortform)), ref_bytes("hello world", 11));
	EXPECT_EQ(call(hashvarlena, PointerGetDatum(shortform)), ref_bytes("hello world", 11));
	EXPECT_EQ(call(hashvarlena, PointerGetDatum(cstring_to_text(""))), ref_bytes("", 0));
}

TEST_F(HashSupportTest, TimestampsAndIntervalsHashAsInt8)
{
	for (int64 micros : {0LL, 86400000000LL, -1LL, 1LL << 50})
		EXPECT_EQ(call(timestamp_hash, Int64GetDatum(micros)), call(hashint8, Int64GetDatum(micros))) << micros;

	/* equal intervals (1 month = 30 days) hash alike, as the int8 of their linear value */
	Interval   *month = palloc0_object<Interval>();
	Interval   *days = palloc0_object<Interval>();

	month->month_count = 1;
	days->day_count = 30;
	EXPECT_EQ(call(interval_hash, PointerGetDatum(month)), call(interval_hash, PointerGetDatum(days)));
	EXPECT_EQ(call(interval_hash, PointerGetDatum(days)), call(hashint8, Int64GetDatum(30LL * 86400000000LL)));
}
