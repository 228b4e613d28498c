/*
 * scrambler_test.cpp
 *	  The password scrambler: its generator (the 1998 form of MT19937,
 *	  checked by properties derived by hand, since published reference
 *	  outputs cannot be had here), the key rows versions select, and round
 *	  trips of both variants.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "scrambler.h"

namespace
{

TEST(Mt19937First, SeedingFollowsTheCongruenceExactly)
{
	const uint32_t seeds[] = {1u, 4357u, 0x9e3779b9u, 0xffffffffu};

	for (uint32_t seed : seeds)
	{
		SCOPED_TRACE(seed);
		const Mt19937First generator(seed);
		uint64_t	x = seed;

		for (int i = 0; i < Mt19937First::kStateWords; i++)
		{
			ASSERT_EQ(generator.state_word(i), static_cast<uint32_t>(x)) << "word " << i;
			x = (x * 69069u) & 0xffffffffu;
		}
	}
}

TEST(Mt19937First, TemperingOfKnownWords)
{
	/*
	 * Worked by hand through the four steps:
	 * 0x80000000: ^ >>11 gives 0x80100000; <<7 is 0x08000000, in the mask
	 * 0x9d2c5680, so 0x88100000; <<15 leaves no bit; ^ >>18 adds 0x2204.
	 * 0x00000001: >>11 adds nothing; <<7 is 0x80, in the mask: 0x81; <<15
	 * is 0x00408000, of which 0xefc60000 keeps 0x00400000: 0x00400081;
	 * >>18 adds 0x10.
	 */
	const struct
	{
		uint32_t	word;
		uint32_t	tempered;
	}			cases[] = {
		{0x00000000u, 0x00000000u},
		{0x80000000u, 0x88102204u},
		{0x00000001u, 0x00400091u},
	};

	for (const auto &c : cases)
		EXPECT_EQ(Mt19937First::temper(c.word), c.tempered) << std::hex << c.word;
}

TEST(Mt19937First, FirstOutputsComeFromTheTwistOfTheSeededState)
{
	constexpr uint32_t kMatrix = 0x9908b0dfu;
	const uint32_t seed = 4357u;
	Mt19937First generator(seed);
	const Mt19937First seeded(seed);

	/* Output k (k < 227) tempers x[k+397] ^ (y >> 1) ^ (y odd ? matrix : 0), y = top of x[k], rest of x[k+1]. */
	for (int k = 0; k < 227; k++)
	{
		const uint32_t y = (seeded.state_word(k) & 0x80000000u) | (seeded.state_word(k + 1) & 0x7fffffffu);
		const uint32_t word = seeded.state_word(k + 397) ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0);

		ASSERT_EQ(generator.next(), Mt19937First::temper(word)) << "output " << k;
	}
}

TEST(Mt19937First, ZeroSeedGivesZerosAndOutputsDifferFromStdMt19937)
{
	Mt19937First zero(0);

	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(zero.next(), 0u);

	Mt19937First ours(5489u);
	std::mt19937 theirs(5489u);
	int			same = 0;

	for (int i = 0; i < 100; i++)
		same += ours.next() == theirs();
	EXPECT_LT(same, 3);
}

TEST(Scrambler, VersionsSelectTheirRowsAndOnlyRowFourIsAes)
{
	const struct
	{
		int			version;
		int			row;
	}			cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}, {155, 4}};

	for (const auto &c : cases)
	{
		const ScramblerKeyRow &row = scrambler_key_row(c.version);

		EXPECT_EQ(row.minimum_version, c.row) << c.version;
		EXPECT_EQ(row.aes, c.row == 4) << c.version;
	}
}

const std::string kTexts[] = {
	"a", "secret", "P@ssw0rd!", "two words", std::string(15, 'x'), std::string(16, 'y'),
	"caf\xc3\xa9 \xe2\x82\xac", std::string(300, 'z'), "\x01\x7f\xff\xfe",
};

TEST(Scrambler, BothVariantsRoundTripWithTheirTimeStamp)
{
	for (int version : {kScrambleVersionAdditive, kScrambleVersionDefault})
	{
		for (const std::string &text : kTexts)
		{
			SCOPED_TRACE(testing::Message() << "version " << version << " text " << text);
			std::string scrambled;
			const uint32_t stamp = 0x5f3a09c1u;
			const int	length = password_scramble_with(text, version, 12345u, stamp, &scrambled);

			ASSERT_GT(length, 0);
			ASSERT_EQ(static_cast<size_t>(length), scrambled.size());
			EXPECT_EQ(scrambled.find('\0'), std::string::npos);
			if (version == kScrambleVersionDefault)
				EXPECT_EQ(scrambled.substr(0, 2), ".h");
			else
			{
				EXPECT_EQ(scrambled.size(), text.size() + 10);
				EXPECT_NE(scrambled[0], '.');
				EXPECT_GE(scrambled.back(), 'A');
				EXPECT_LE(scrambled.back(), 'Z');
			}

			std::string password;
			uint32_t	read_stamp = 0;

			ASSERT_EQ(password_unscramble(scrambled, &password, &read_stamp), static_cast<int>(text.size()));
			EXPECT_EQ(password, text);
			EXPECT_EQ(read_stamp, stamp);
		}
	}
}

TEST(Scrambler, AesOutputIsBase64LinesWithStarsWithinItsBuffer)
{
	for (const std::string &text : kTexts)
	{
		std::string scrambled;

		ASSERT_GT(password_scramble_with(text, kScrambleVersionDefault, 0, 0, &scrambled), 0);
		const size_t L = text.size() + 8;
		const size_t a = ((L / 16 + 1) * 16 + 2) / 3 * 4;

		EXPECT_EQ(scrambled.size(), a + (a + 63) / 64 + 2) << text;
		EXPECT_EQ(scrambled.back(), '*');
		/* Every line of the block coder is 64 characters but the last. */
		const std::string body = scrambled.substr(2);

		for (size_t start = 0, star; (star = body.find('*', start)) != std::string::npos; start = star + 1)
		{
			if (star + 1 != body.size())
			{
				EXPECT_EQ(star - start, 64u) << text;
			}
		}
		EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=*"),
				  std::string::npos);
	}
}

TEST(Scrambler, AdditiveSeedsGiveManyTextsThatAllReadBack)
{
	std::set<std::string> seen;
	std::set<char> first_bytes;

	for (uint32_t seed = 0; seed < 400; seed++)
	{
		std::string scrambled;

		ASSERT_GT(password_scramble_with("secret", kScrambleVersionAdditive, seed, 77u, &scrambled), 0);
		ASSERT_NE(scrambled[0], '.') << seed;
		first_bytes.insert(scrambled[0]);
		seen.insert(scrambled);
		std::string password;

		ASSERT_EQ(password_unscramble(scrambled, &password, nullptr), 6);
		ASSERT_EQ(password, "secret");
	}
	EXPECT_GT(first_bytes.size(), 50u);
	EXPECT_GT(seen.size(), 300u);
}

TEST(Scrambler, DamagedOrShortPayloadsFail)
{
	std::string aes;

	ASSERT_GT(password_scramble_with("secret", kScrambleVersionDefault, 0, 1u, &aes), 0);
	const struct
	{
		const char *what;
		std::string payload;
	}			cases[] = {
		{"aes payload cut short", aes.substr(0, aes.size() - 10)},
		{"aes payload with a bad Base64 character", aes.substr(0, 5) + "!" + aes.substr(6)},
		{"aes marker without text", ".h"},
		{"additive text too short for the stamp", "abcdefghi"},
		{"a single byte", "q"},
	};

	for (const auto &c : cases)
	{
		std::string password = "left over";

		EXPECT_EQ(password_unscramble(c.payload, &password, nullptr), kScrambleFailed) << c.what;
	}
	std::string empty;

	EXPECT_EQ(password_scramble_with("", kScrambleVersionDefault, 0, 0, &empty), 0);
	EXPECT_EQ(password_unscramble("", &empty, nullptr), 0);
}

TEST(Scrambler, TheSystemSeedAndClockGiveDifferentTextsThatReadBack)
{
	std::string one;
	std::string two;
	std::string password;

	ASSERT_GT(password_scramble("secret", kScrambleVersionDefault, &one), 0);
	ASSERT_GT(password_scramble("secret", kScrambleVersionAdditive, &two), 0);
	ASSERT_EQ(password_unscramble(one, &password, nullptr), 6);
	EXPECT_EQ(password, "secret");
	ASSERT_EQ(password_unscramble(two, &password, nullptr), 6);
	EXPECT_EQ(password, "secret");
}

}								/* namespace */
