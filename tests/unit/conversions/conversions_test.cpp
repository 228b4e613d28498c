/*
 * conversions_test.cpp
 *	  The conversion plug-in's two procedures over its real maps: encodings
 *	  of each kind (single-byte, EUC with its single shifts, double-byte,
 *	  GB18030's four-byte codes, characters written as two code points,
 *	  MULE internal code), their edge bytes and failures, and every row of
 *	  every map read back through the table-driven routines.
 */
#include "vq_test.h"

#include "encoding_maps.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "utils/elog.h"

#include <string>
#include <vector>

namespace
{

const char kLibrary[] = "$libdir/vq_conversions";

/*
 * The plug-in resolves the table-driven routines from this program, which
 * otherwise has no use for them: naming them here links them in.
 */
[[gnu::used]] const void *const kRoutinesForThePlugin[] = {reinterpret_cast<const void *>(&UtfToLocal),
														   reinterpret_cast<const void *>(&LocalToUtf)};

VqFunction
procedure(const char *name)
{
	return reinterpret_cast<VqFunction>(load_external_function(kLibrary, name, true, nullptr));
}

/* A call of a procedure as the server makes it: a buffer of 4 bytes per source byte and one. */
std::string
call(const char *name, int src, int dest, const std::string &in)
{
	std::vector<char> out(in.size() * MAX_CONVERSION_GROWTH + 1, 'x');

	(void) DirectFunctionCall5Coll(procedure(name), InvalidOid, Int32GetDatum(src), Int32GetDatum(dest),
								   CStringGetDatum(in.data()), CStringGetDatum(out.data()),
								   Int32GetDatum(static_cast<int32>(in.size())));
	return out.data();
}

std::string
to_utf8(int encoding, const std::string &local)
{
	return call("local_to_utf8", encoding, VQ_UTF8, local);
}

std::string
from_utf8(int encoding, const std::string &utf)
{
	return call("utf8_to_local", VQ_UTF8, encoding, utf);
}

std::string
bytes_of(uint32 packed)
{
	std::string s;

	for (int shift = 24; shift >= 0; shift -= 8)
		if ((packed >> shift) & 0xff)
			s += static_cast<char>((packed >> shift) & 0xff);
	return s;
}

}							/* namespace */

TEST(ConversionPlugin, CharactersBothWays)
{
	struct Case
	{
		int			encoding;
		std::string local;
		std::string utf;
	};
	const Case	cases[] = {
		{VQ_LATIN1, "caf\xe9\x80\xff", "caf\xc3\xa9\xc2\x80\xc3\xbf"},
		{VQ_WIN1252, "\x80\x9f", "€Ÿ"},
		{VQ_KOI8R, "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
		{VQ_ISO_8859_7, "\xe1\xe2\xe3", "αβγ"},
		/* JIS X 0208, half-width katakana behind single shift 2, JIS X 0212 behind single shift 3 */
		{VQ_EUC_JP, "\xc6\xfc\x8e\xb1\x8f\xb0\xa1", "日ｱ丂"},
		{VQ_SJIS, "\x93\xfa\xb1\x87\x40", "日ｱ①"},
		{VQ_EUC_CN, "\xd6\xd0", "中"},
		{VQ_EUC_KR, "\xc7\xd1", "한"},
		/* CNS 11643 plane 1, and plane 2 behind single shift 2 */
		{VQ_EUC_TW, "\xc4\xe3\x8e\xa2\xa1\xa1", "中乂"},
		{VQ_BIG5, "\xa4\xa4\xa3\xe1", "中€"},
		{VQ_GBK, "\xd6\xd0\x81\x40", "中丂"},
		{VQ_UHC, "\xc7\xd1\x8c\x63", "한똠"},
		{VQ_JOHAB, "\x88\xa1", "갸"},
		/*
		 * GB18030: two bytes, four bytes in the basic plane, the first and
		 * last codes beyond it, and a character beyond it that has a
		 * two-byte code
		 */
		{VQ_GB18030, "\xd6\xd0\x81\x30\x81\x30\x90\x30\x81\x30\xe3\x32\x9a\x35\xfe\x51",
		 "中\xc2\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\xf0\xa0\x82\x87"},
		/* one code for a kana with a combining mark, and the kana alone */
		{VQ_EUC_JIS_2004, "\xa4\xf7\xa4\xab", "か\xe3\x82\x9aか"},
		{VQ_SHIFT_JIS_2004, "\x82\xf5\x82\xa9", "か\xe3\x82\x9aか"},
		/* ISO 8859-1, ISO 8859-5, GB 2312 and CNS 11643 plane 3 */
		{VQ_MULE_INTERNAL, "\x81\xe9\x8c\xb6\x91\xc8\xd5\x9d\xf5\xa2\xb1", "éЖ日\xe5\x8f\xb4"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(vq_encoding_to_char(c.encoding));
		EXPECT_EQ(to_utf8(c.encoding, "<" + c.local + ">"), "<" + c.utf + ">");
		EXPECT_EQ(from_utf8(c.encoding, "<" + c.utf + ">"), "<" + c.local + ">");
		EXPECT_EQ(to_utf8(c.encoding, ""), "");
	}
	/* A kana and a combining mark that have no one code are written one by one. */
	EXPECT_EQ(from_utf8(VQ_EUC_JIS_2004, "\xe3\x81\x8b" "a"), "\xa4\xab" "a");
	/* Another code of a character that has several is read, and written as the preferred one. */
	EXPECT_EQ(to_utf8(VQ_EUC_TW, "\x8e\xa1\xc4\xe3"), "中");
	EXPECT_EQ(from_utf8(VQ_EUC_TW, "中"), "\xc4\xe3");
}

TEST(ConversionPlugin, Failures)
{
	struct Case
	{
		const char *procedure;
		int			src;
		int			dest;
		std::string in;
		int			sqlerrcode;
		const char *message;
	};
	const Case	cases[] = {
		{"utf8_to_local", VQ_UTF8, VQ_LATIN1, "a€", ERRCODE_UNTRANSLATABLE_CHARACTER,
		 "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\""},
		{"utf8_to_local", VQ_UTF8, VQ_MULE_INTERNAL, "\xf0\x9f\x98\x80", ERRCODE_UNTRANSLATABLE_CHARACTER,
		 "character with byte sequence 0xf0 0x9f 0x98 0x80 in encoding \"UTF8\" has no equivalent in encoding \"MULE_INTERNAL\""},
		{"local_to_utf8", VQ_WIN1252, VQ_UTF8, "\x81", ERRCODE_UNTRANSLATABLE_CHARACTER,
		 "character with byte sequence 0x81 in encoding \"WIN1252\" has no equivalent in encoding \"UTF8\""},
		{"local_to_utf8", VQ_EUC_JP, VQ_UTF8, "\xc6", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"EUC_JP\": 0xc6"},
		{"local_to_utf8", VQ_EUC_JP, VQ_UTF8, "\x8e\xe0", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"EUC_JP\": 0x8e 0xe0"},
		{"local_to_utf8", VQ_SJIS, VQ_UTF8, "\x81\x7f", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"SJIS\": 0x81 0x7f"},
		{"local_to_utf8", VQ_MULE_INTERNAL, VQ_UTF8, "\x81", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"MULE_INTERNAL\": 0x81"},
		/* a four-byte GB18030 code cut short, after a character and after one beyond the basic plane */
		{"local_to_utf8", VQ_GB18030, VQ_UTF8, "\xd6\xd0\x90\x30\x81", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"GB18030\": 0x90 0x30 0x81"},
		{"local_to_utf8", VQ_GB18030, VQ_UTF8, std::string("\x90\x30\x81\x30\0A", 6),
		 ERRCODE_CHARACTER_NOT_IN_REPERTOIRE, "invalid byte sequence for encoding \"GB18030\": 0x00"},
		/* past the last code point */
		{"local_to_utf8", VQ_GB18030, VQ_UTF8, "\xe3\x32\x9a\x36", ERRCODE_UNTRANSLATABLE_CHARACTER,
		 "character with byte sequence 0xe3 0x32 0x9a 0x36 in encoding \"GB18030\" has no equivalent in encoding \"UTF8\""},
		{"utf8_to_local", VQ_UTF8, VQ_GB18030, "\xf0\x9f\x98\x80\xc3", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"UTF8\": 0xc3"},
		{"utf8_to_local", VQ_UTF8, VQ_GB18030, "\xf0\x9f\x98", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"UTF8\": 0xf0 0x9f 0x98"},
		{"utf8_to_local", VQ_UTF8, VQ_EUC_KR, "\xed\xa0\x80", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
		 "invalid byte sequence for encoding \"UTF8\": 0xed 0xa0 0x80"},
		/* pairs a procedure does not serve, as creating a conversion would try them */
		{"local_to_utf8", VQ_UTF8, VQ_UTF8, "", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "conversion between UTF8 and UTF8 is not supported"},
		{"local_to_utf8", VQ_SQL_ASCII, VQ_UTF8, "", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "conversion between SQL_ASCII and UTF8 is not supported"},
		{"local_to_utf8", VQ_LATIN1, VQ_LATIN2, "", ERRCODE_INTERNAL_ERROR,
		 "expected destination encoding \"UTF8\", but got \"LATIN2\""},
		{"utf8_to_local", VQ_LATIN1, VQ_UTF8, "", ERRCODE_INTERNAL_ERROR,
		 "expected source encoding \"UTF8\", but got \"LATIN1\""},
	};

	for (const Case &c : cases)
	{
		CaughtError e = catch_error([&] { (void) call(c.procedure, c.src, c.dest, c.in); });

		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.message;
	}
}

/*
 * Every character a map writes from UTF-8 is read back to the same UTF-8,
 * except where the encoding's byte check refuses its bytes: the maps are
 * sorted as the routines search them, and the code chosen among several
 * for a character is one of that character's.
 */
TEST(ConversionPlugin, EveryMapRowReadsBack)
{
	const auto *maps = reinterpret_cast<const VqEncodingMaps *const *>(
		load_external_function(kLibrary, "vq_encoding_maps", true, nullptr));
	int			checked = 0;

	for (int enc = 0; enc < _VQ_LAST_ENCODING_; enc++)
	{
		const VqEncodingMaps *m = maps[enc];

		EXPECT_EQ(m == nullptr, enc == VQ_SQL_ASCII || enc == VQ_UTF8) << enc;
		if (m == nullptr)
			continue;
		SCOPED_TRACE(vq_encoding_to_char(enc));
		for (int i = 0; i < m->from_utf_size; i++)
		{
			std::string utf = bytes_of(m->from_utf[i].utf);
			std::string local = bytes_of(m->from_utf[i].code);

			ASSERT_EQ(from_utf8(enc, utf), local) << i;
			if (vq_encoding_verifymb(enc, local.data(), static_cast<int>(local.size())) ==
				static_cast<int>(local.size()))
			{
				ASSERT_EQ(to_utf8(enc, local), utf) << i;
				checked++;
			}
		}
		for (int i = 0; i < m->from_utf_combined_size; i++)
		{
			const vq_utf_to_local_combined &r = m->from_utf_combined[i];
			std::string utf = bytes_of(r.utf1) + bytes_of(r.utf2);

			ASSERT_EQ(from_utf8(enc, utf), bytes_of(r.code)) << i;
			ASSERT_EQ(to_utf8(enc, bytes_of(r.code)), utf) << i;
			checked++;
		}
	}
	/* All but JOHAB's refused characters: far more than the CJK encodings alone hold. */
	EXPECT_GT(checked, 250000);
}
