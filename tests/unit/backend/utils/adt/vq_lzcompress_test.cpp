/*
 * vq_lzcompress_test.cpp
 *	  The LZ compressor and expander: the exact bytes of known inputs, the
 *	  strategy limits, the history window, round trips of random and
 *	  structured data, and corrupt values, which must be reported without
 *	  reading or writing outside either buffer.
 */
#include "vq_test.h"

#include <random>
#include <string>
#include <vector>

#include "utils/vq_lzcompress.h"

namespace
{

class LzTest : public ContextTest
{
protected:
	/* The compressed value of input, or an empty vector when refused. */
	static std::vector<unsigned char> compress(const std::string &input,
											   const VQLZ_strategy *strategy)
	{
		std::vector<unsigned char> buf(input.size() + 12);
		auto	   *lz = reinterpret_cast<LzCompressedHeader *>(buf.data());

		if (!vqlz_compress(input.data(), static_cast<int32>(input.size()), lz, strategy))
			return {};
		buf.resize(vqlz_total_length(lz));
		return buf;
	}

	static std::string expand(const std::vector<unsigned char> &value)
	{
		if (value.empty())
			return "(not compressed)";

		int32		rawsize;

		memcpy(&rawsize, value.data() + 4, 4);
		std::string out(rawsize, '\0');

		vqlz_decompress(reinterpret_cast<const LzCompressedHeader *>(value.data()), out.data());
		return out;
	}

	/* A value made of a raw size and a stream, with its header word. */
	static std::vector<unsigned char> value_of(int32 rawsize,
											   const std::vector<unsigned char> &stream)
	{
		std::vector<unsigned char> v(8 + stream.size());
		uint32		word = (static_cast<uint32>(v.size()) << 2) | 0x2;

		memcpy(v.data(), &word, 4);
		memcpy(v.data() + 4, &rawsize, 4);
		if (!stream.empty())
			memcpy(v.data() + 8, stream.data(), stream.size());
		return v;
	}

	static std::string expand_error(const std::vector<unsigned char> &value)
	{
		/* heap copies of exact size, so that the sanitizers see any stray access */
		auto	   *src = new unsigned char[value.size()];
		int32		rawsize;

		memcpy(src, value.data(), value.size());
		memcpy(&rawsize, value.data() + 4, 4);
		char	   *dst = new char[rawsize > 0 ? rawsize : 1];
		CaughtError e = catch_error([&] {
			vqlz_decompress(reinterpret_cast<const LzCompressedHeader *>(src), dst);
		});

		delete[] src;
		delete[] dst;
		return e.raised ? std::string(unpack_sql_state(e.sqlerrcode)) + " " + e.message : "";
	}
};

TEST_F(LzTest, ThirtyTwoLettersExactly)
{
	std::vector<unsigned char> v = compress(std::string(32, 'a'), nullptr);
	const std::vector<unsigned char> want = {0x36, 0, 0, 0, 0x20, 0, 0, 0,
											 0x02, 0x61, 0x0F, 0x01, 0x0D};

	EXPECT_EQ(v, want);
	EXPECT_EQ(expand(v), std::string(32, 'a'));
	/* below the default strategy's minimum nothing is written */
	EXPECT_TRUE(compress(std::string(31, 'a'), VQLZ_strategy_default).empty());
	EXPECT_TRUE(compress("", VQLZ_strategy_always).empty());
}

TEST_F(LzTest, TagForms)
{
	/* "ab" then a repeat of n bytes at offset 2 */
	auto stream_of = [](int n) {
		std::string s = "ab";

		while (static_cast<int>(s.size()) < 2 + n)
			s += s[s.size() - 2];
		return compress(s, VQLZ_strategy_always);
	};
	std::vector<unsigned char> v17 = stream_of(17);

	ASSERT_EQ(v17.size(), 8u + 1 + 2 + 2);
	EXPECT_EQ(v17[8], 0x04);	/* items: literal, literal, tag */
	EXPECT_EQ(v17[11], 0x0E);
	EXPECT_EQ(v17[12], 0x02);

	std::vector<unsigned char> v18 = stream_of(18);

	ASSERT_EQ(v18.size(), 8u + 1 + 2 + 3);
	EXPECT_EQ(v18[11], 0x0F);
	EXPECT_EQ(v18[13], 0x00);

	std::vector<unsigned char> v273 = stream_of(273);

	ASSERT_EQ(v273.size(), 8u + 1 + 2 + 3);
	EXPECT_EQ(v273[13], 0xFF);

	/* a longer repeat takes several tags */
	std::vector<unsigned char> v300 = stream_of(300);

	EXPECT_EQ(v300[8], 0x0C);
	EXPECT_EQ(expand(v300).size(), 302u);
}

TEST_F(LzTest, RepeatingHundredBytes)
{
	std::string input;

	for (int i = 0; i < 10000; i++)
		input += static_cast<char>(i % 100);

	std::vector<unsigned char> v = compress(input, VQLZ_strategy_default);

	ASSERT_EQ(v.size(), 237u);

	/* 100 literals, then 36 tags of 273 and one of 72, all at offset 100 */
	const unsigned char *p = v.data() + 8;
	int			literals = 0;
	std::vector<int> lengths;

	while (p < v.data() + v.size())
	{
		unsigned char ctrl = *p++;

		for (int i = 0; i < 8 && p < v.data() + v.size(); i++, ctrl >>= 1)
		{
			if (ctrl & 1)
			{
				int			len = (p[0] & 0x0F) + 3;
				int			off = ((p[0] & 0xF0) << 4) | p[1];

				EXPECT_EQ(off, 100);
				p += 2;
				if (len == 18)
					len += *p++;
				lengths.push_back(len);
			}
			else
			{
				literals++;
				p++;
			}
		}
	}
	EXPECT_EQ(literals, 100);
	ASSERT_EQ(lengths.size(), 37u);
	for (int i = 0; i < 36; i++)
		EXPECT_EQ(lengths[i], 273);
	EXPECT_EQ(lengths[36], 72);
	EXPECT_EQ(expand(v), input);
}

TEST_F(LzTest, HistoryWindow)
{
	/* compressible filler of letters, so that only the planted copy holds digits */
	auto filler = [](size_t n) {
		std::string s;

		for (size_t i = 0; i < n; i++)
			s += static_cast<char>('A' + i % 26);
		return s;
	};
	const std::string probe = "0123456789!@#$%^";
	auto probe_tag_offset = [&](int distance) {
		std::string input = probe + filler(distance - probe.size()) + probe;

		std::vector<unsigned char> v = compress(input, VQLZ_strategy_always);
		EXPECT_EQ(expand(v), input);
		return v;
	};
	std::vector<unsigned char> near = probe_tag_offset(4094);
	std::vector<unsigned char> far = probe_tag_offset(4095);

	/* a 16-byte copy 4094 back is one tag (2 bytes) instead of 16 literals */
	EXPECT_LT(near.size() + 10, far.size());

	/* more than 4096 positions recycle the oldest entries and still expand */
	std::mt19937 rng(7);
	std::string longer;

	while (longer.size() < 12000)
	{
		std::string word;

		for (int i = 0; i < 40; i++)
			word += static_cast<char>('a' + rng() % 26);
		longer += word + word;
	}
	std::vector<unsigned char> v = compress(longer, VQLZ_strategy_always);

	EXPECT_EQ(expand(v), longer);
}

TEST_F(LzTest, StrategyLimits)
{
	std::mt19937 rng(11);
	std::string noise;

	for (int i = 0; i < 5000; i++)
		noise += static_cast<char>(rng());
	EXPECT_TRUE(compress(noise, VQLZ_strategy_default).empty());

	VQLZ_strategy never = *VQLZ_strategy_always;

	never.good_match_length = 0;
	EXPECT_TRUE(compress(std::string(100, 'a'), &never).empty());

	/* clamped fields: a negative saving acts as 0, so nothing may grow */
	VQLZ_strategy lax = *VQLZ_strategy_always;

	lax.min_saving_percent = -50;
	EXPECT_TRUE(compress(noise, &lax).empty());

	/* a good-match length beyond 273 acts as 273 */
	VQLZ_strategy wide = *VQLZ_strategy_always;
	VQLZ_strategy capped = *VQLZ_strategy_always;

	wide.good_match_length = 100000;
	capped.good_match_length = 273;
	std::string text;

	for (int i = 0; i < 3000; i++)
		text += static_cast<char>('a' + (i * i) % 7);
	EXPECT_EQ(compress(text, &wide), compress(text, &capped));
	EXPECT_FALSE(compress(text, &wide).empty());
}

TEST_F(LzTest, RoundTrips)
{
	std::mt19937 rng(3);
	int			written = 0;

	for (int round = 0; round < 200; round++)
	{
		const size_t n = rng() % 20000 + 1;
		const int	alphabet = 1 + static_cast<int>(rng() % 256);
		std::string input;

		/* runs, copies of earlier text and small alphabets: every tag form */
		while (input.size() < n)
		{
			switch (rng() % 3)
			{
				case 0:
					input += std::string(rng() % 300 + 1, static_cast<char>(rng() % alphabet));
					break;
				case 1:
					if (!input.empty())
					{
						size_t		from = rng() % input.size();

						input += input.substr(from, rng() % 400);
						break;
					}
					[[fallthrough]];
				default:
					input += static_cast<char>(rng() % alphabet);
			}
		}
		input.resize(n);

		std::vector<unsigned char> v = compress(input, VQLZ_strategy_always);

		/* a refusal is allowed; a value that was written must expand exactly */
		ASSERT_TRUE(v.empty() || expand(v) == input) << "round " << round;
		written += !v.empty();
		v = compress(input, VQLZ_strategy_default);
		ASSERT_TRUE(v.empty() || expand(v) == input) << "round " << round;
		written += !v.empty();
	}
	/* the inputs are built to be compressible: most of them must be */
	EXPECT_GT(written, 300);
}

TEST_F(LzTest, CorruptValues)
{
	const std::string corrupt = "XX000 compressed data is corrupt";
	/* "a" then a tag of 31 at offset 1: 32 bytes */
	const std::vector<unsigned char> good = {0x02, 0x61, 0x0F, 0x01, 0x0D};

	EXPECT_EQ(expand_error(value_of(32, good)), "");

	std::vector<unsigned char> extra = good;

	extra.push_back(0x00);
	EXPECT_EQ(expand_error(value_of(32, extra)), corrupt);
	EXPECT_EQ(expand_error(value_of(32, {0x02, 0x61, 0x0F, 0x01})), corrupt);
	EXPECT_EQ(expand_error(value_of(33, good)), corrupt);
	EXPECT_EQ(expand_error(value_of(31, good)), corrupt);
	/* a tag at offset 0, and one reaching before the start of the output */
	EXPECT_EQ(expand_error(value_of(4, {0x02, 0x61, 0x00, 0x00})), corrupt);
	EXPECT_EQ(expand_error(value_of(4, {0x02, 0x61, 0x00, 0x02})), corrupt);
	EXPECT_EQ(expand_error(value_of(20, {0x01, 0xF0, 0xFF})), corrupt);
	/* a tag cut off in its middle */
	EXPECT_EQ(expand_error(value_of(32, {0x02, 0x61, 0x0F})), corrupt);
	/* a header shorter than itself, and a negative raw size */
	std::vector<unsigned char> tiny = value_of(0, {});
	uint32		word = (4u << 2) | 2;

	memcpy(tiny.data(), &word, 4);
	EXPECT_EQ(expand_error(tiny), corrupt);
	EXPECT_EQ(expand_error(value_of(-1, good)), corrupt);

	/* a control byte announcing more items than the stream holds: fine when full */
	EXPECT_EQ(expand_error(value_of(2, {0xFC, 0x61, 0x62})), "");
}

}							/* namespace */
