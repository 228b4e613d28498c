/*
 * conv_test.cpp
 *	  The table-driven conversion routines: code maps with and without
 *	  combined pairs, MULE leading bytes, and their failures.
 */
#include "vq_test.h"

#include "mb/vq_wchar.h"

#include <vector>

namespace
{

/* A little map in the style of a conversion library's: EUC_JP <-> UTF-8. */
const vq_utf_to_local kToLocal[] = {
	{0xc3a9, 0x8fabb1},			/* U+00E9 */
	{0xe3818b, 0xa4ab},			/* U+304B ka */
	{0xe3829a, 0xa4f7},			/* combining semi-voiced mark alone */
	{0xefbda1, 0x8ea1},			/* half-width full stop */
};
// A row holds two packed UTF-8 characters and the packed code that replaces both. The first
// character also has a row of its own in kToLocal, so it still converts when the mark does not
// follow it.
const vq_utf_to_local_combined kToLocalPairs[] = {
	{0xe3818b, 0xe3829a, 0xa4f7a4f7},	/* ka + mark -> one made-up code */
};
// Rows ascend by the packed code as an integer, not by first byte: three-byte 0x8fabb1 is larger
// than 0xa4ab, so it comes last.
const vq_local_to_utf kToUtf[] = {
	{0x8ea1, 0xefbda1},
	{0xa4ab, 0xe3818b},
	{0x8fabb1, 0xc3a9},
};
// 0xa4f7 has no row in kToUtf, so a correct result for it can come from this map alone.
const vq_local_to_utf_combined kToUtfPairs[] = {
	{0xa4f7, 0xe3818b, 0xe3829a},
};

std::string
to_local(const std::string &utf, bool pairs = true)
{
	// Four output bytes for each input byte, plus one, so empty input still has room for a
	// terminator. The vector starts zero-filled.
	std::vector<unsigned char> out(utf.size() * 4 + 1);

	// With pairs off the map pointer is null while its count stays 1, so the null pointer alone
	// must switch the pair lookup off.
	UtfToLocal(reinterpret_cast<const unsigned char *>(utf.data()), out.data(), kToLocal,
			   pairs ? kToLocalPairs : nullptr, lengthof(kToLocal), lengthof(kToLocalPairs),
			   VQ_EUC_JP, static_cast<int>(utf.size()));
	// The result is read up to its first NUL, so this helper cannot show output that holds one.
	return reinterpret_cast<char *>(out.data());
}

std::string
to_utf(const std::string &local)
{
	// One local code can grow a lot: the two bytes a4 f7 become six bytes of UTF-8, within the 2 *
	// 4 + 1 = 9 reserved.
	std::vector<unsigned char> out(local.size() * 4 + 1);

	LocalToUtf(reinterpret_cast<const unsigned char *>(local.data()), out.data(), kToUtf,
			   kToUtfPairs, lengthof(kToUtf), lengthof(kToUtfPairs), VQ_EUC_JP,
			   static_cast<int>(local.size()));
	return reinterpret_cast<char *>(out.data());
}

}							/* namespace */

TEST(TableConversion, UtfToLocal)
{
	EXPECT_EQ(to_local("abc"), "abc");
	EXPECT_EQ(to_local("\xc3\xa9"), "\x8f\xab\xb1");
	EXPECT_EQ(to_local("\xef\xbd\xa1"), "\x8e\xa1");		/* 8E00A1 would skip the zero */
	/* A listed pair becomes its one code; the same first character before a letter does not. */
	EXPECT_EQ(to_local("\xe3\x81\x8b\xe3\x82\x9a"), "\xa4\xf7\xa4\xf7");
	EXPECT_EQ(to_local("\xe3\x81\x8b" "x"), "\xa4\xab" "x");
	// The first character may start a pair, but this second one completes none, so each is looked
	// up alone: a4ab, then 8fabb1.
	EXPECT_EQ(to_local("\xe3\x81\x8b\xc3\xa9"), "\xa4\xab\x8f\xab\xb1");	/* no such pair */
	EXPECT_EQ(to_local("\xe3\x81\x8b\xe3\x82\x9a", false), "\xa4\xab\xa4\xf7");
	EXPECT_EQ(to_local("\xe3\x81\x8b"), "\xa4\xab");		/* last character */

	struct Case
	{
		// A std::string with an explicit length, because two of the cases contain a NUL that a C
		// string would end at.
		std::string utf;
		const char *message;
	};
	// Well-formed characters without a row are reported as having no equivalent, malformed bytes
	// as invalid. In the second case the report names the unmapped second character only, not the
	// possible pair.
	const Case	cases[] = {
		{"\xe2\x82\xac", "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has no equivalent in encoding \"EUC_JP\""},
		{"\xe3\x81\x8b\xe2\x82\xac", "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has no equivalent in encoding \"EUC_JP\""},
		{std::string("a\0b", 3), "invalid byte sequence for encoding \"UTF8\": 0x00"},
		{std::string("\xe3\x81\x8b\0", 4), "invalid byte sequence for encoding \"UTF8\": 0x00"},
		{"a\xc3", "invalid byte sequence for encoding \"UTF8\": 0xc3"},
		{"\xc3\xa9\xff", "invalid byte sequence for encoding \"UTF8\": 0xff"},
		{"\xed\xa0\x80", "invalid byte sequence for encoding \"UTF8\": 0xed 0xa0 0x80"},
	};

	for (const Case &c : cases)
	{
		CaughtError err = catch_error([&] { (void) to_local(c.utf); });

		EXPECT_EQ(err.message, c.message);
	}

	/* A NUL exactly after the length is never looked at. */
	std::vector<unsigned char> out(16);
	const char *text = "ab\0";

	UtfToLocal(reinterpret_cast<const unsigned char *>(text), out.data(), kToLocal, nullptr,
			   lengthof(kToLocal), 0, VQ_EUC_JP, 2);
	EXPECT_STREQ(reinterpret_cast<char *>(out.data()), "ab");
}

TEST(TableConversion, LocalToUtfAndBack)
{
	EXPECT_EQ(to_utf("x\xa4\xab\x8e\xa1\x8f\xab\xb1"), "x\xe3\x81\x8b\xef\xbd\xa1\xc3\xa9");
	EXPECT_EQ(to_utf("\xa4\xf7"), "\xe3\x81\x8b\xe3\x82\x9a");	/* from the combined map */

	/* Round trip of everything the maps hold. */
	std::string utf = "a\xc3\xa9\xe3\x81\x8b\xef\xbd\xa1z";

	EXPECT_EQ(to_utf(to_local(utf)), utf);

	// b0 a1 is a complete EUC_JP character that no map lists, while a4 below is a lead byte
	// without its second byte, hence the two different messages.
	CaughtError err = catch_error([] { (void) to_utf("\xb0\xa1"); });

	EXPECT_EQ(err.message, "character with byte sequence 0xb0 0xa1 in encoding \"EUC_JP\" has no equivalent in encoding \"UTF8\"");
	err = catch_error([] { (void) to_utf("\xa4"); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"EUC_JP\": 0xa4");

	err = catch_error([] {
		unsigned char out[8];

		// The text is plain ASCII and would need no lookup, yet the bad encoding number is still
		// an error.
		LocalToUtf(reinterpret_cast<const unsigned char *>("a"), out, kToUtf, nullptr, 3, 0, 42, 1);
	});
	EXPECT_EQ(err.message, "invalid encoding number: 42");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
}

TEST(TableConversion, MuleLeadingBytes)
{
	unsigned char out[32];
	const unsigned char latin[] = {'a', 0xe9, 'b', 0};

	// Each high byte gains the leading byte 0x81 and ASCII gains nothing, so three bytes become
	// four.
	latin2mic(latin, out, 3, 0x81, VQ_LATIN1);
	// The literal is split because b is a hex digit and would otherwise be read as part of the
	// \xe9 escape.
	EXPECT_STREQ(reinterpret_cast<char *>(out), "a\x81\xe9" "b");

	unsigned char back[32];

	// The length is now 4, since the leading byte counts as input and is dropped on the way back.
	mic2latin(out, back, 4, 0x81, VQ_LATIN1);
	EXPECT_STREQ(reinterpret_cast<char *>(back), "a\xe9" "b");

	/* A character of another character set has no equivalent. */
	CaughtError err = catch_error([&] {
		mic2latin(reinterpret_cast<const unsigned char *>("\x82\xe9"), back, 2, 0x81, VQ_LATIN1);
	});

	EXPECT_EQ(err.message, "character with byte sequence 0x82 0xe9 in encoding \"MULE_INTERNAL\" has no equivalent in encoding \"LATIN1\"");
	err = catch_error([&] {
		mic2latin(reinterpret_cast<const unsigned char *>("\x92\xb0\xa1"), back, 3, 0x81, VQ_LATIN1);
	});
	EXPECT_EQ(err.sqlerrcode, ERRCODE_UNTRANSLATABLE_CHARACTER);
	// A leading byte with nothing after it is a malformed sequence, not an untranslatable
	// character.
	err = catch_error([&] { mic2latin(reinterpret_cast<const unsigned char *>("\x81"), back, 1, 0x81, VQ_LATIN1); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"MULE_INTERNAL\": 0x81");
	err = catch_error([&] { latin2mic(reinterpret_cast<const unsigned char *>("a\0"), out, 2, 0x81, VQ_LATIN1); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"LATIN1\": 0x00");

	/* Through a table: 0xE9 maps to 0xC9; 0xFF has no equivalent. */
	unsigned char table[128] = {};

	// The table covers the high half only and is indexed by the byte minus 0x80, here 0x69. A zero
	// entry means no equivalent, so the zero-filled rest makes 0xFF (index 127) fail.
	table[0xe9 - 0x80] = 0xc9;
	latin2mic_with_table(latin, out, 3, 0x8b, VQ_WIN1251, table);
	EXPECT_STREQ(reinterpret_cast<char *>(out), "a\x8b\xc9" "b");
	// This call must fail before it writes anything, because the contents of out are the input of
	// the reverse conversion below.
	err = catch_error([&] {
		latin2mic_with_table(reinterpret_cast<const unsigned char *>("\xff"), out, 1, 0x8b, VQ_WIN1251, table);
	});
	EXPECT_EQ(err.message, "character with byte sequence 0xff in encoding \"WIN1251\" has no equivalent in encoding \"MULE_INTERNAL\"");

	unsigned char reverse[128] = {};

	// The reverse table is indexed by the byte after the leading byte: 0xc9 - 0x80 = 0x49.
	reverse[0xc9 - 0x80] = 0xe9;
	mic2latin_with_table(out, back, 4, 0x8b, VQ_WIN1251, reverse);
	EXPECT_STREQ(reinterpret_cast<char *>(back), "a\xe9" "b");

	/* ASCII both ways. */
	vq_ascii2mic(reinterpret_cast<const unsigned char *>("hi"), out, 2);
	EXPECT_STREQ(reinterpret_cast<char *>(out), "hi");
	err = catch_error([&] { vq_ascii2mic(reinterpret_cast<const unsigned char *>("\x80"), out, 1); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"SQL_ASCII\": 0x80");
	err = catch_error([&] { vq_mic2ascii(reinterpret_cast<const unsigned char *>("\x81\xe9"), out, 2); });
	EXPECT_EQ(err.message, "character with byte sequence 0x81 0xe9 in encoding \"MULE_INTERNAL\" has no equivalent in encoding \"SQL_ASCII\"");
}
