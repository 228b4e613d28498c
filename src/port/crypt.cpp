/*
 * crypt.cpp
 *	  DES (FIPS 46) and the crypt(3) password hash built on it.
 *
 * The hash encrypts a block of zero bits with the key, then the result
 * again, as many times as the iteration count says, with the salt swapping
 * pairs of bits of the expansion output.  Because each encryption's output
 * is the next one's input, the initial and final permutations cancel
 * between iterations: the chain runs in the permuted domain and the final
 * permutation is applied once at the end.
 *
 * Bit numbering follows the standard: bit 1 is the most significant bit of
 * a block.  All tables are the standard's, and the derived tables (the
 * S-boxes combined with the P permutation) are computed at compile time.
 * Part of the portability library.
 */
#include "c.h"

#include "port/vq_crypt.h"

#include <array>

namespace
{

/* Initial permutation: output bit i is input bit IP[i]. */
constexpr uint8 IP[64] = {
	58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
	62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
	57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
	61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

/* Permuted choice 1: the 56 key bits, C half then D half. */
constexpr uint8 PC1[56] = {
	57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
	10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
	63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
	14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4,
};

/* Permuted choice 2: the 48 bits of a round key from C and D. */
constexpr uint8 PC2[48] = {
	14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
	23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
	41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
	44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

/* Left rotations of C and D before each round. */
constexpr uint8 KEY_SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

/* Permutation of the S-box outputs. */
constexpr uint8 P[32] = {
	16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
	2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25,
};

/* The eight selection functions, by row (outer input bits) and column. */
constexpr uint8 SBOX[8][4][16] = {
	{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
	 {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
	 {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
	 {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
	{{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
	 {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
	 {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
	 {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
	{{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
	 {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
	 {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
	 {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
	{{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
	 {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
	 {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
	 {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
	{{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
	 {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
	 {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
	 {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
	{{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
	 {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
	 {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
	 {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
	{{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
	 {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
	 {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
	 {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
	{{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
	 {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
	 {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
	 {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

/* Every row of every selection function is a permutation of 0..15. */
constexpr bool
sboxes_are_permutations()
{
	for (const auto &box : SBOX)
		for (const auto &row : box)
		{
			unsigned	seen = 0;

			for (uint8 v : row)
				seen |= 1u << v;
			if (seen != 0xFFFF)
				return false;
		}
	return true;
}
static_assert(sboxes_are_permutations(), "DES S-box table damaged");

/* Applies a permutation table to an nbits_in-bit value (bit 1 = MSB). */
template<size_t N>
constexpr uint64
permute(uint64 in, int nbits_in, const uint8 (&table)[N])
{
	uint64		out = 0;

	for (size_t i = 0; i < N; i++)
		out = (out << 1) | ((in >> (nbits_in - table[i])) & 1);
	return out;
}

/* The final permutation is the inverse of the initial one. */
constexpr std::array<uint8, 64>
make_final_permutation()
{
	std::array<uint8, 64> fp{};

	for (int i = 0; i < 64; i++)
		fp[IP[i] - 1] = static_cast<uint8>(i + 1);
	return fp;
}
constexpr std::array<uint8, 64> FP_ARRAY = make_final_permutation();

uint64
final_permute(uint64 in)
{
	uint64		out = 0;

	for (int i = 0; i < 64; i++)
		out = (out << 1) | ((in >> (64 - FP_ARRAY[i])) & 1);
	return out;
}

/*
 * SP[k][v]: the output of selection function k for the six-bit group v
 * (most significant bit first), already placed and passed through P.
 */
using SpTable = std::array<std::array<uint32, 64>, 8>;

constexpr SpTable
make_sp_table()
{
	SpTable		sp{};

	for (int k = 0; k < 8; k++)
		for (int v = 0; v < 64; v++)
		{
			int			row = ((v >> 4) & 2) | (v & 1);
			int			col = (v >> 1) & 15;
			uint64		s = static_cast<uint64>(SBOX[k][row][col]) << (28 - 4 * k);

			sp[k][v] = static_cast<uint32>(permute(s, 32, P));
		}
	return sp;
}
constexpr SpTable SP = make_sp_table();

/* The 16 round keys of one key, 48 bits each, first key bit most significant. */
struct KeySchedule
{
	uint64		subkey[16];
};

void
set_key(KeySchedule &ks, uint64 key)
{
	uint64		cd = permute(key, 64, PC1);
	uint32		c = static_cast<uint32>(cd >> 28) & 0x0FFFFFFF;
	uint32		d = static_cast<uint32>(cd) & 0x0FFFFFFF;

	for (int round = 0; round < 16; round++)
	{
		for (int s = 0; s < KEY_SHIFTS[round]; s++)
		{
			c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
			d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
		}
		ks.subkey[round] = permute((static_cast<uint64>(c) << 28) | d, 56, PC2);
	}
}

/*
 * The expansion of a 32-bit half to 48 bits: group k takes bits 4k to 4k+5
 * (circularly, bit 0 being bit 32).  The salt then swaps output bits j and
 * j + 24 for every set salt bit j; saltmask has those bits at the positions
 * of the second half.
 */
inline uint64
expand(uint32 r, uint64 saltmask)
{
	/* 34-bit window: bit 32, bits 1..32, bit 1. */
	uint64		w = (static_cast<uint64>(r & 1) << 33) | (static_cast<uint64>(r) << 1) | (r >> 31);
	uint64		e = 0;

	for (int k = 0; k < 8; k++)
		e = (e << 6) | ((w >> (28 - 4 * k)) & 63);

	uint64		t = ((e >> 24) ^ e) & saltmask;

	return e ^ t ^ (t << 24);
}

/*
 * Salt bit j swaps expansion bits j and j + 24 (numbered from 0 at the MSB);
 * the traditional form has a 12-bit salt, the extended form a 24-bit one.
 */
uint64
make_saltmask(uint32 salt)
{
	uint64		mask = 0;

	for (int j = 0; j < 24; j++)
		if (salt & (1u << j))
			mask |= UINT64_C(1) << (23 - j);
	return mask;
}

/*
 * count encryptions in a chain, in the permuted domain: (l, r) is the
 * initially permuted input and receives the initially permuted form of the
 * output, ready for final_permute.
 */
void
des_chain(const KeySchedule &ks, uint64 saltmask, uint32 &l, uint32 &r, uint32 count)
{
	while (count-- > 0)
	{
		for (int round = 0; round < 16; round++)
		{
			uint64		x = expand(r, saltmask) ^ ks.subkey[round];
			uint32		f = 0;

			for (int k = 0; k < 8; k++)
				f |= SP[k][(x >> (42 - 6 * k)) & 63];

			uint32		next_r = l ^ f;

			l = r;
			r = next_r;
		}
		/* The output block is R16 L16; the next input starts from it. */
		uint32		t = l;

		l = r;
		r = t;
	}
}

/* One plain DES encryption of a 64-bit block, salt 0. */
uint64
des_encrypt_block(const KeySchedule &ks, uint64 block)
{
	uint64		ip = permute(block, 64, IP);
	uint32		l = static_cast<uint32>(ip >> 32);
	uint32		r = static_cast<uint32>(ip);

	des_chain(ks, 0, l, r, 1);
	return final_permute((static_cast<uint64>(l) << 32) | r);
}

constexpr char ITOA64[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/* The value of a six-bit digit; characters outside the alphabet read as 0. */
uint32
ascii_to_bin(char ch)
{
	if (ch >= 'a' && ch <= 'z')
		return static_cast<uint32>(ch - 'a' + 38);
	if (ch >= 'A' && ch <= 'Z')
		return static_cast<uint32>(ch - 'A' + 12);
	if (ch >= '.' && ch <= '9')
		return static_cast<uint32>(ch - '.');
	return 0;
}

/*
 * Up to 8 bytes of key text, each shifted left by one bit, as a block; the
 * bytes after the end of the text are 0.  *consumed is how many bytes were
 * taken.
 */
uint64
key_block(const char *key, size_t *consumed)
{
	uint64		block = 0;
	size_t		i = 0;

	for (int b = 0; b < 8; b++)
	{
		uint8		ch = key[i] ? static_cast<uint8>(key[i]) : 0;

		block = (block << 8) | static_cast<uint8>(ch << 1);
		if (key[i])
			i++;
	}
	*consumed = i;
	return block;
}

/* Process-wide result buffer: "_" + 4 + 4 + 11 characters and a terminator. */
char		crypt_output[21];

}								/* namespace */

char *
vq_crypt(const char *key, const char *setting)
{
	KeySchedule ks;
	size_t		used;
	uint64		keybits = key_block(key, &used);

	set_key(ks, keybits);
	key += used;

	uint32		count;
	uint32		salt;
	char	   *p = crypt_output;

	if (setting[0] == '_')
	{
		/* Fold the rest of a long key into the key, 8 bytes at a time. */
		while (*key)
		{
			keybits = des_encrypt_block(ks, keybits);

			uint64		next = 0;
			int			taken = 0;

			for (; taken < 8 && *key; taken++, key++)
				next |= static_cast<uint64>(static_cast<uint8>(static_cast<uint8>(*key) << 1)) << (56 - 8 * taken);
			keybits ^= next;
			set_key(ks, keybits);
		}

		/* Count and salt: 4 digits each, first character lowest. */
		*p++ = '_';
		count = 0;
		salt = 0;

		bool		ended = false;

		for (int i = 0; i < 8; i++)
		{
			char		ch = ended ? '\0' : setting[1 + i];

			if (ch == '\0')
			{
				ended = true;
				ch = '.';
			}
			if (i < 4)
				count |= ascii_to_bin(ch) << (6 * i);
			else
				salt |= ascii_to_bin(ch) << (6 * (i - 4));
			*p++ = ch;
		}
		if (count == 0)
			return nullptr;
	}
	else
	{
		char		s0 = setting[0] ? setting[0] : '.';
		char		s1 = setting[0] && setting[1] ? setting[1] : '.';

		count = 25;
		salt = (ascii_to_bin(s1) << 6) | ascii_to_bin(s0);
		*p++ = s0;
		*p++ = s1;
	}

	/* The zero block is its own initial permutation. */
	uint32		l = 0;
	uint32		r = 0;

	des_chain(ks, make_saltmask(salt), l, r, count);

	uint64		out = final_permute((static_cast<uint64>(l) << 32) | r);
	uint32		hi = static_cast<uint32>(out >> 32);
	uint32		lo = static_cast<uint32>(out);

	/* Bytes 0-2, bytes 3-5, then bytes 6-7 shifted left by 2 bits. */
	uint32		groups[3] = {hi >> 8, ((hi & 0xFF) << 16) | (lo >> 16), (lo & 0xFFFF) << 2};

	for (int shift = 18; shift >= 0; shift -= 6)
		*p++ = ITOA64[(groups[0] >> shift) & 63];
	for (int shift = 18; shift >= 0; shift -= 6)
		*p++ = ITOA64[(groups[1] >> shift) & 63];
	for (int shift = 12; shift >= 0; shift -= 6)
		*p++ = ITOA64[(groups[2] >> shift) & 63];
	*p = '\0';

	return crypt_output;
}
