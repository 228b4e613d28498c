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
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "vortaq.h"

#include "access/hash.h"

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
