/*
 * wchar_test.cpp
 *	  The per-encoding character routines: valid and invalid byte sequences
 *	  of every encoding family, character lengths, display widths, and the
 *	  wide-character conversions.
 */
#include "vq_test.h"

#include "mb/vq_wchar.h"

#include <vector>

namespace
{

// One byte sequence to verify. Each accepted sequence in the table is exactly one character, so
// its expected result equals its byte count.
struct VerifyCase
{
	int			encoding;
	std::string bytes;
	// The character's length in bytes, or -1 when the sequence is invalid or cut short.
	int			expected;		/* verifier result on all the bytes */
};

// Builds a string from byte values one at a time, so a zero byte is kept as data. A plain literal
// turned into a std::string would end at that byte, and the BIG5 and GB18030 cases with 0x00 would
// become truncated input instead.
std::string
B(std::initializer_list<int> bytes)
{
	std::string s;

	for (int b : bytes)
		s.push_back(static_cast<char>(b));
	return s;
}

}							/* namespace */

TEST(CharacterRoutines, VerifierTables)
{
	// The lead byte decides how many bytes are needed, and the later bytes are then checked by the
	// encoding's own rules. In UTF-8, 0xe2 needs three bytes: e2 82 ac gives 3, e2 82 fails for
	// length, and e2 28 a1 fails because 0x28 is no continuation byte. Cases just inside and
	// outside a limit stand together, such as f4 8f bf bf and f4 90 80 80 around U+10FFFF.
	const VerifyCase cases[] = {
		/* UTF-8 */
		{VQ_UTF8, B({0xc3, 0xa9}), 2},
		{VQ_UTF8, B({0xe2, 0x82, 0xac}), 3},
		{VQ_UTF8, B({0xf0, 0x9f, 0x98, 0x80}), 4},
		{VQ_UTF8, B({0xf4, 0x8f, 0xbf, 0xbf}), 4},
		{VQ_UTF8, B({0xc0, 0x80}), -1},			/* overlong */
		{VQ_UTF8, B({0xc1, 0xbf}), -1},
		{VQ_UTF8, B({0xe0, 0x80, 0x80}), -1},		/* overlong */
		{VQ_UTF8, B({0xed, 0xa0, 0x80}), -1},		/* surrogate */
		{VQ_UTF8, B({0xf0, 0x80, 0x80, 0x80}), -1},
		{VQ_UTF8, B({0xf4, 0x90, 0x80, 0x80}), -1},	/* above U+10FFFF */
		{VQ_UTF8, B({0xf5, 0x80, 0x80, 0x80}), -1},
		{VQ_UTF8, B({0xff}), -1},
		{VQ_UTF8, B({0x80}), -1},					/* continuation as lead */
		{VQ_UTF8, B({0xe2, 0x28, 0xa1}), -1},
		{VQ_UTF8, B({0xe2, 0x82}), -1},			/* short */
		/* EUC_JP and EUC_JIS_2004 */
		{VQ_EUC_JP, B({0xa4, 0xa2}), 2},
		{VQ_EUC_JP, B({0x8e, 0xb1}), 2},
		{VQ_EUC_JP, B({0x8e, 0xe0}), -1},
		{VQ_EUC_JP, B({0x8f, 0xa1, 0xa1}), 3},
		{VQ_EUC_JP, B({0x8f, 0xa1, 0x20}), -1},
		{VQ_EUC_JP, B({0xa4, 0x20}), -1},
		{VQ_EUC_JP, B({0xff, 0xa1}), -1},
		{VQ_EUC_JIS_2004, B({0x8f, 0xfe, 0xfe}), 3},
		/* EUC_KR and EUC_CN */
		{VQ_EUC_KR, B({0xb0, 0xa1}), 2},
		{VQ_EUC_KR, B({0xb0, 0x41}), -1},
		{VQ_EUC_KR, B({0xb0}), -1},
		{VQ_EUC_CN, B({0xd6, 0xd0}), 2},
		{VQ_EUC_CN, B({0x8e, 0xa1}), -1},
		/* EUC_TW */
		{VQ_EUC_TW, B({0xc4, 0xa1}), 2},
		{VQ_EUC_TW, B({0x80, 0xa1}), 2},			/* lead byte unrestricted */
		{VQ_EUC_TW, B({0x8e, 0xa2, 0xa1, 0xa1}), 4},
		{VQ_EUC_TW, B({0x8e, 0xa8, 0xa1, 0xa1}), -1},
		{VQ_EUC_TW, B({0x8f, 0xa1, 0xa1}), -1},
		/* MULE */
		{VQ_MULE_INTERNAL, B({0x81, 0xe9}), 2},
		{VQ_MULE_INTERNAL, B({0x92, 0xb0, 0xa1}), 3},
		{VQ_MULE_INTERNAL, B({0x9a, 0xa0, 0xb0}), 3},
		{VQ_MULE_INTERNAL, B({0x9d, 0xf5, 0xa1, 0xa1}), 4},
		{VQ_MULE_INTERNAL, B({0x81, 0x41}), -1},
		{VQ_MULE_INTERNAL, B({0x9c, 0xf0, 0xa1}), -1},
		/* SJIS and SHIFT_JIS_2004 */
		{VQ_SJIS, B({0x81, 0x40}), 2},
		{VQ_SJIS, B({0x81, 0x7f}), -1},
		{VQ_SJIS, B({0xe0, 0xfc}), 2},
		{VQ_SJIS, B({0xfd, 0x40}), -1},
		{VQ_SJIS, B({0xb1}), 1},					/* half-width katakana */
		{VQ_SHIFT_JIS_2004, B({0x9f, 0x80}), 2},
		/* Double-byte client encodings refuse only a NUL */
		{VQ_BIG5, B({0xa4, 0x40}), 2},
		{VQ_BIG5, B({0xa4, 0x00}), -1},
		{VQ_GBK, B({0x81, 0x01}), 2},
		{VQ_UHC, B({0x81}), -1},
		/* GB18030 */
		{VQ_GB18030, B({0x81, 0x30, 0x81, 0x30}), 4},
		{VQ_GB18030, B({0x81, 0x30, 0x00, 0x30}), -1},
		{VQ_GB18030, B({0x81, 0x40}), 2},
		{VQ_GB18030, B({0x81, 0x30, 0x81}), -1},
		{VQ_GB18030, B({0x81}), -1},
		/* JOHAB */
		{VQ_JOHAB, B({0x88, 0xa1}), 2},
		{VQ_JOHAB, B({0x8f, 0xa1, 0xa1}), 3},
		{VQ_JOHAB, B({0x88, 0x61}), -1},
		/* Single-byte encodings accept any byte */
		{VQ_LATIN1, B({0xe9}), 1},
		{VQ_SQL_ASCII, B({0xff}), 1},
		{VQ_KOI8U, B({0x80}), 1},
	};

	// The size is passed explicitly since the bytes may hold a NUL. On failure the zero-based
	// position in the table is printed, as several cases share an encoding.
	for (const VerifyCase &c : cases)
		EXPECT_EQ(vq_encoding_verifymb(c.encoding, c.bytes.data(), static_cast<int>(c.bytes.size())),
				  c.expected)
			<< vq_encoding_to_char(c.encoding) << " case " << (&c - cases);
}

TEST(CharacterRoutines, LengthsAndWidths)
{
	/* Character lengths by the first byte. */
	const struct
	{
		// May also lie outside the table: 42, -1 and 1000 are all expected to behave as a
		// single-byte encoding.
		int			encoding;
		int			byte;
		int			length;
	}			lengths[] = {
		{VQ_EUC_JP, 0x8e, 2}, {VQ_EUC_JP, 0x8f, 3}, {VQ_EUC_JP, 0xb0, 2}, {VQ_EUC_JP, 0x41, 1},
		{VQ_EUC_TW, 0x8e, 4}, {VQ_EUC_TW, 0x8f, 3}, {VQ_EUC_CN, 0x8e, 2},
		{VQ_SJIS, 0xa1, 1}, {VQ_SJIS, 0xdf, 1}, {VQ_SJIS, 0xe0, 2}, {VQ_SJIS, 0x80, 2},
		{VQ_MULE_INTERNAL, 0x81, 2}, {VQ_MULE_INTERNAL, 0x8d, 2}, {VQ_MULE_INTERNAL, 0x90, 3},
		{VQ_MULE_INTERNAL, 0x9a, 3}, {VQ_MULE_INTERNAL, 0x9c, 4}, {VQ_MULE_INTERNAL, 0x9e, 1},
		{VQ_UTF8, 0x7f, 1}, {VQ_UTF8, 0xc3, 2}, {VQ_UTF8, 0xe2, 3}, {VQ_UTF8, 0xf0, 4},
		{VQ_UTF8, 0xf8, 1}, {VQ_UTF8, 0x80, 1}, {VQ_LATIN1, 0xe9, 1},
		{42, 0xe2, 1}, {-1, 0xc3, 1}, {1000, 0x8e, 1},
	};

	for (const auto &l : lengths)
	{
		// Only the lead byte varies; the 0xa1 bytes after it keep any read past the lead inside
		// the array.
		char		s[4] = {static_cast<char>(l.byte), static_cast<char>(0xa1), static_cast<char>(0xa1), 0};

		// The length is not a validity check. The stray UTF-8 bytes 0x80 and 0xf8 still give 1, so
		// a loop stepping by this length keeps moving forward over bad input.
		EXPECT_EQ(vq_encoding_mblen(l.encoding, s), l.length) << l.encoding << " " << l.byte;
	}

	/* GB18030 lengths depend on the second byte. */
	EXPECT_EQ(vq_encoding_mblen(VQ_GB18030, "\x81\x30"), 4);
	// Only a digit byte, 0x30 to 0x39, in second place marks a four-byte code; 0x7e is an ordinary
	// trail byte.
	EXPECT_EQ(vq_encoding_mblen(VQ_GB18030, "\x81\x7e"), 2);
	// 0x20 is not a legal trail byte, yet the length is still 2 because validity is left to the
	// verifier.
	EXPECT_EQ(vq_encoding_mblen(VQ_GB18030, "\x81\x20"), 2);

	/* Unicode widths. */
	const std::pair<vq_wchar, int> widths[] = {
		{0x0000, 0}, {0x0009, -1}, {0x007f, -1}, {0x0085, -1}, {0x00a0, 1}, {0x0041, 1},
		{0x00e9, 1}, {0x0301, 0}, {0x0300, 0}, {0x034f, 1}, {0x200b, 0}, {0xfeff, 0},
		{0xfffb, 0}, {0x1100, 2}, {0x115f, 2}, {0x1160, 0}, {0x4e00, 2}, {0x3008, 2},
		{0x300a, 1}, {0x300b, 1}, {0x301a, 1}, {0x301b, 1}, {0x303f, 1}, {0x3099, 0},
		{0xac00, 2}, {0xd7a3, 2}, {0xff01, 2}, {0xffe6, 2}, {0xffe7, 1}, {0x1f600, 1},
		{0x20000, 2}, {0x2ffff, 2}, {0x10ffff, 1}, {0x110000, -1},
	};

	// -1 stands for control characters and values above U+10FFFF, 0 for NUL and characters that
	// take no column, and 2 for wide East Asian ones. Neighbouring values pin the range edges:
	// 0xffe6 is 2 but 0xffe7 is 1.
	for (const auto &[ucs, width] : widths)
		EXPECT_EQ(unicode_display_width(ucs), width) << std::hex << ucs;

	/* Display widths through the table. */
	EXPECT_EQ(vq_encoding_dsplen(VQ_UTF8, "\xcc\x81"), 0);		/* U+0301 */
	EXPECT_EQ(vq_encoding_dsplen(VQ_UTF8, "\xe4\xb8\x80"), 2);	/* U+4E00 */
	// The two bytes decode to a control character, so the width is judged on the code point and
	// not on the bytes.
	EXPECT_EQ(vq_encoding_dsplen(VQ_UTF8, "\xc2\x85"), -1);		/* U+0085 */
	// Columns do not follow bytes: 0x8e introduces a half-width katakana, two bytes long but one
	// column wide, while the three bytes after 0x8f make up two columns.
	EXPECT_EQ(vq_encoding_dsplen(VQ_EUC_JP, "\x8e\xb1"), 1);
	EXPECT_EQ(vq_encoding_dsplen(VQ_EUC_JP, "\x8f\xa1\xa1"), 2);
	// In EUC_KR 0x8e has no special role, so it counts as any other two-byte lead.
	EXPECT_EQ(vq_encoding_dsplen(VQ_EUC_KR, "\x8e\xa1"), 2);
	EXPECT_EQ(vq_encoding_dsplen(VQ_SJIS, "\xb1"), 1);
	EXPECT_EQ(vq_encoding_dsplen(VQ_LATIN1, "\x1b"), -1);
	EXPECT_EQ(vq_encoding_dsplen(VQ_LATIN1, "\xe9"), 1);
	EXPECT_EQ(vq_encoding_dsplen(VQ_MULE_INTERNAL, "\x9a\xa0\xb0"), 1);
	EXPECT_EQ(vq_encoding_dsplen(VQ_MULE_INTERNAL, "\x92\xb0\xa1"), 2);
	// A control character has width 1 here, where LATIN1 gives -1 for one.
	EXPECT_EQ(vq_encoding_dsplen(VQ_MULE_INTERNAL, "\x01"), 1);		/* controls too */

	/* Walking a MULE string: a 9A lead byte starts a 3-byte, 1-column character. */
	const char *mule = "a\x9a\xa0\xb0" "b";
	int			chars = 0;
	int			columns = 0;

	// The offsets visited are 0, 1 and 4, and the loop ends at the NUL at offset 5. A wrong length
	// for 0x9a would land inside the character and change both totals.
	for (const char *p = mule; *p != '\0'; p += vq_encoding_mblen(VQ_MULE_INTERNAL, p))
	{
		chars++;
		columns += vq_encoding_dsplen(VQ_MULE_INTERNAL, p);
	}
	EXPECT_EQ(chars, 3);
	EXPECT_EQ(columns, 3);

	// These are the longest characters of each encoding, as needed for sizing buffers, not the
	// length of a particular character.
	EXPECT_EQ(vq_encoding_max_length(VQ_UTF8), 4);
	EXPECT_EQ(vq_encoding_max_length(VQ_EUC_CN), 2);
	EXPECT_EQ(vq_encoding_max_length(VQ_EUC_TW), 4);
	EXPECT_EQ(vq_encoding_max_length(VQ_GB18030), 4);
	EXPECT_EQ(vq_encoding_max_length(VQ_JOHAB), 3);
	EXPECT_EQ(vq_encoding_max_length(VQ_WIN1250), 1);
}

// The loop takes each code point below 0x3000, which covers all one- and two-byte forms and the
// first three-byte ones, then every 37th to keep the run short.
TEST(CharacterRoutines, Utf8Primitives)
{
	/* Every code point survives encoding and decoding; the legality test agrees. */
	for (vq_wchar c = 1; c <= 0x10ffff; c += (c < 0x3000 ? 1 : 37))
	{
		// Four bytes hold the longest form; no terminator is written, so the length has to come
		// from the lead byte.
		unsigned char buf[4];

		unicode_to_utf8(c, buf);

		int			l = vq_utf_mblen(buf);

		ASSERT_EQ(utf8_to_unicode(buf), c);
		// Surrogates survive the round trip because encoding and decoding just move bits; only the
		// legality test refuses them.
		bool		surrogate = c >= 0xd800 && c <= 0xdfff;

		ASSERT_EQ(vq_utf8_islegal(buf, l), !surrogate) << std::hex << c;
	}
	// 0xf8 starts no UTF-8 character, and the decoder reports that with a value no code point can
	// have.
	EXPECT_EQ(utf8_to_unicode(reinterpret_cast<const unsigned char *>("\xf8")), 0xffffffffu);
	// A length outside 1 to 4 is refused whatever the bytes are.
	EXPECT_FALSE(vq_utf8_islegal(reinterpret_cast<const unsigned char *>("abcde"), 5));
	EXPECT_FALSE(vq_utf8_islegal(reinterpret_cast<const unsigned char *>(""), 0));
}

TEST(CharacterRoutines, WideConversionsRoundTrip)
{
	const std::pair<int, std::string> texts[] = {
		{VQ_UTF8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"},
		{VQ_EUC_JP, "a\xa4\xa2\x8e\xb1\x8f\xa1\xa1z"},
		{VQ_EUC_JIS_2004, "\xa4\xa2"},
		{VQ_EUC_KR, "\xb0\xa1x"},
		{VQ_EUC_TW, "\xc4\xa1\x8e\xa2\xa1\xa1"},
		{VQ_MULE_INTERNAL, "a\x81\xe9\x92\xb0\xa1\x9a\xa0\xb0\x9c\xf0\xa1\xa1\x9d\xf5\xa1\xa1"},
		{VQ_LATIN1, "caf\xe9"},
		{VQ_SQL_ASCII, "\x80\xff"},
	};

	for (const auto &[encoding, text] : texts)
	{
		// There is at most one wide character per source byte, plus the closing zero.
		std::vector<vq_wchar> wide(text.size() + 1);
		// Each wide character may take up to four bytes, plus the terminator.
		std::vector<char> back(text.size() * 4 + 1);
		int			n = vq_encoding_mb2wchar_with_len(encoding, text.data(), wide.data(),
													  static_cast<int>(text.size()));

		// The returned count leaves out the closing zero, which is written right after the last
		// character.
		EXPECT_EQ(wide[n], 0u);

		// The length passed here counts wide characters, while the result counts bytes.
		int			m = vq_encoding_wchar2mb_with_len(encoding, wide.data(), back.data(), n);

		EXPECT_EQ(std::string(back.data(), m), text) << vq_encoding_to_char(encoding);
	}

	/* Known wide values. */
	vq_wchar	w[8];

	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_EUC_JP, "\x8e\xb1\x8f\xa1\xa2", w, 5), 2);
	// The bytes are packed with the first one highest: 8e b1 becomes 0x8eb1, and 8f a1 a2 becomes
	// 0x8fa1a2.
	EXPECT_EQ(w[0], 0x8eb1u);
	EXPECT_EQ(w[1], 0x8fa1a2u);
	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_EUC_CN, "\x8e\xa1\xa2", w, 3), 1);
	EXPECT_EQ(w[0], 0x8ea1a2u);
	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_EUC_TW, "\x8e\xa2\xa1\xa3", w, 4), 1);
	EXPECT_EQ(w[0], 0x8ea2a1a3u);
	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_MULE_INTERNAL, "\x9a\xa0\xb0\x81\xe9", w, 5), 2);
	// MULE is packed differently. The character set byte goes to bits 16 to 23 and the 0x9a prefix
	// is dropped, so 9a a0 b0 becomes 0xa000b0; converting back has to put the prefix in again, as
	// the round trip above checks.
	EXPECT_EQ(w[0], 0xa000b0u);
	EXPECT_EQ(w[1], 0x8100e9u);
	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_UTF8, "\xc3\xa9", w, 2), 1);
	EXPECT_EQ(w[0], 0xe9u);

	/* Stops at a NUL and at a character cut off by the length. */
	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_UTF8, "ab\0cd", w, 5), 2);
	// 0xe2 needs three bytes but two remain, so the conversion ends after "a" and the closing zero
	// takes the next place.
	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_UTF8, "a\xe2\x82", w, 3), 1);
	EXPECT_EQ(w[1], 0u);
	/* A short EUC sequence yields the lead byte alone. */
	EXPECT_EQ(vq_encoding_mb2wchar_with_len(VQ_EUC_JP, "\x8f\xa1", w, 2), 2);
	// Unlike UTF-8, nothing is dropped: the count of 2 shows that the byte after the lead becomes
	// a wide character too.
	EXPECT_EQ(w[0], 0x8fu);
}

TEST(CharacterRoutines, WideStringComparisons)
{
	const vq_wchar abc[] = {'a', 'b', 'c', 0};
	const vq_wchar abd[] = {'a', 'b', 'd', 0};
	const vq_wchar ab[] = {'a', 'b', 0};
	const vq_wchar high[] = {0xe9, 0};

	EXPECT_EQ(vq_char_and_wchar_strcmp("abc", abc), 0);
	EXPECT_LT(vq_char_and_wchar_strcmp("abc", abd), 0);
	EXPECT_GT(vq_char_and_wchar_strcmp("abc", ab), 0);
	// Were the byte taken as signed, 0xe9 would widen to a negative value and never equal the wide
	// 0xe9.
	EXPECT_EQ(vq_char_and_wchar_strcmp("\xe9", high), 0);	/* bytes are unsigned */
	// The difference is in the third character, so a limit of 2 hides it and a limit of 3 shows
	// it.
	EXPECT_EQ(vq_char_and_wchar_strncmp("abx", abc, 2), 0);
	EXPECT_NE(vq_char_and_wchar_strncmp("abx", abc, 3), 0);
	// The comparison stops at the common terminator and does not read on to the limit of 10.
	EXPECT_EQ(vq_char_and_wchar_strncmp("ab", ab, 10), 0);
	EXPECT_EQ(vq_wchar_strncmp(abc, abd, 2), 0);
	EXPECT_EQ(vq_wchar_strncmp(abc, abd, 3), -1);
	EXPECT_EQ(vq_wchar_strncmp(ab, ab, 100), 0);
	// A limit of zero compares nothing and counts as equal.
	EXPECT_EQ(vq_wchar_strncmp(abc, abd, 0), 0);
	EXPECT_EQ(vq_wchar_strlen(abc), 3u);
	// abc + 3 points at the closing zero itself, which makes it an empty string.
	EXPECT_EQ(vq_wchar_strlen(abc + 3), 0u);
}
