/*
 * conversion_test.cpp
 *	  Client and server encodings: the client-encoding cache, conversion to
 *	  and from the database encoding through conversion procedures, the
 *	  SQL_ASCII database, and conversions that do not exist.
 */
#include "vq_test.h"

#include "access/xact.h"
#include "mb/conversion_standin.h"
#include "mb/vq_wchar.h"

#include <vector>

namespace
{

constexpr Oid kLatin1ToUtf8 = 9001;
constexpr Oid kUtf8ToLatin1 = 9002;
constexpr Oid kSjisToUtf8 = 9003;
constexpr Oid kUtf8ToSjis = 9004;

std::vector<vq_local_to_utf> latin1_to_utf;
std::vector<vq_utf_to_local> utf_to_latin1;

void
build_maps()
{
	if (!latin1_to_utf.empty())
		return;
	for (uint32 c = 0xa0; c <= 0xff; c++)
	{
		uint32		utf = (0xc0u | (c >> 6)) << 8 | (0x80u | (c & 0x3f));

		latin1_to_utf.push_back({c, utf});
		utf_to_latin1.push_back({utf, c});
	}
}

int			calls = 0;

Datum
latin1_to_utf8(Datum src_enc, Datum dest_enc, Datum src, Datum dest, Datum len)
{
	calls++;
	check_encoding_conversion_args(static_cast<int>(src_enc), static_cast<int>(dest_enc),
								   static_cast<int>(len), VQ_LATIN1, VQ_UTF8);
	LocalToUtf(reinterpret_cast<const unsigned char *>(src), reinterpret_cast<unsigned char *>(dest),
			   latin1_to_utf.data(), nullptr, static_cast<int>(latin1_to_utf.size()), 0, VQ_LATIN1,
			   static_cast<int>(len));
	return 0;
}

Datum
utf8_to_latin1(Datum src_enc, Datum dest_enc, Datum src, Datum dest, Datum len)
{
	calls++;
	check_encoding_conversion_args(static_cast<int>(src_enc), static_cast<int>(dest_enc),
								   static_cast<int>(len), VQ_UTF8, VQ_LATIN1);
	UtfToLocal(reinterpret_cast<const unsigned char *>(src), reinterpret_cast<unsigned char *>(dest),
			   utf_to_latin1.data(), nullptr, static_cast<int>(utf_to_latin1.size()), 0, VQ_LATIN1,
			   static_cast<int>(len));
	return 0;
}

/* A stand-in for SJIS: only its presence in the cache matters. */
Datum
copy_bytes(Datum, Datum, Datum src, Datum dest, Datum len)
{
	memcpy(reinterpret_cast<char *>(dest), reinterpret_cast<const char *>(src), len);
	reinterpret_cast<char *>(dest)[len] = '\0';
	return 0;
}

class Conversion : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		build_maps();
		vq_register_conversion_proc(VQ_LATIN1, VQ_UTF8, kLatin1ToUtf8, latin1_to_utf8);
		vq_register_conversion_proc(VQ_UTF8, VQ_LATIN1, kUtf8ToLatin1, utf8_to_latin1);
		vq_register_conversion_proc(VQ_SJIS, VQ_UTF8, kSjisToUtf8, copy_bytes);
		vq_register_conversion_proc(VQ_UTF8, VQ_SJIS, kUtf8ToSjis, copy_bytes);
		SetDatabaseEncoding(VQ_UTF8);

		static bool started = false;

		if (!started)
		{
			InitializeClientEncoding();
			started = true;
		}
		vq_provisional_in_transaction = true;
	}
	void TearDown() override
	{
		vq_provisional_in_transaction = false;
		(void) SetClientEncoding(VQ_UTF8);
		ContextTest::TearDown();
	}
};

/* vq_convert_bytes as a string. */
std::string
convert(const char *s, int len, const char *from, const char *to)
{
	int			n = -1;
	char	   *out = vq_convert_bytes(s, len, from, to, &n);

	EXPECT_EQ(out[n], '\0');
	return std::string(out, n);
}

}							/* namespace */

TEST_F(Conversion, ClientEncodingCache)
{
	EXPECT_EQ(PrepareClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(SetClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SJIS);
	EXPECT_STREQ(vq_get_client_encoding_name(), "SJIS");

	/* Outside a transaction (an aborted one) the cached pair still serves. */
	vq_provisional_in_transaction = false;
	EXPECT_EQ(PrepareClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(SetClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(PrepareClientEncoding(VQ_LATIN1), -1);
	EXPECT_EQ(SetClientEncoding(VQ_LATIN1), -1);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SJIS);

	/* No procedure for the pair. */
	vq_provisional_in_transaction = true;
	EXPECT_EQ(PrepareClientEncoding(VQ_KOI8R), -1);
	EXPECT_EQ(PrepareClientEncoding(42), -1);
	EXPECT_EQ(SetClientEncoding(-1), -1);

	/* The same encoding, and SQL_ASCII, need no procedures. */
	EXPECT_EQ(PrepareClientEncoding(VQ_UTF8), 0);
	EXPECT_EQ(SetClientEncoding(VQ_SQL_ASCII), 0);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SQL_ASCII);

	/* Repeated prepares for one pair, then one set: it still works after. */
	EXPECT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	EXPECT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	EXPECT_EQ(SetClientEncoding(VQ_LATIN1), 0);
	EXPECT_EQ(SetClientEncoding(VQ_LATIN1), 0);
}

TEST_F(Conversion, ClientBoundary)
{
	ASSERT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	ASSERT_EQ(SetClientEncoding(VQ_LATIN1), 0);

	calls = 0;

	char	   *in = vq_client_to_server("caf\xe9", 4);

	EXPECT_STREQ(in, "caf\xc3\xa9");
	EXPECT_EQ(calls, 1);

	char	   *out = vq_server_to_client("\xc3\xa9t\xc3\xa9", 5);

	EXPECT_STREQ(out, "\xe9t\xe9");

	/* Untranslatable text is an error, never passed on. */
	CaughtError err = catch_error([] { (void) vq_server_to_client("\xe2\x82\xac", 3); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_UNTRANSLATABLE_CHARACTER);

	/* Text already in the database encoding is only verified. */
	const char *utf = "\xc3\xa9";

	EXPECT_EQ(vq_any_to_server(utf, 2, VQ_UTF8), utf);
	err = catch_error([] { (void) vq_any_to_server("\xc3", 1, VQ_UTF8); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"UTF8\": 0xc3");
	err = catch_error([] { (void) vq_any_to_server("\xc3", 1, VQ_SQL_ASCII); });
	EXPECT_EQ(err.sqlerrcode, ERRCODE_CHARACTER_NOT_IN_REPERTOIRE);

	/* Empty input is returned as it is. */
	EXPECT_EQ(vq_any_to_server(utf, 0, VQ_LATIN1), utf);
	EXPECT_EQ(vq_server_to_any(utf, 2, VQ_UTF8), utf);
	EXPECT_EQ(vq_server_to_any(utf, 2, VQ_SQL_ASCII), utf);
}

TEST_F(Conversion, ConversionsThatDoNotExist)
{
	/* Into the database encoding: an error, not the bytes under the wrong name. */
	CaughtError err = catch_error([] { (void) vq_any_to_server("\xe9", 1, VQ_KOI8R); });

	EXPECT_EQ(err.message, "conversion between KOI8R and UTF8 is not supported");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);

	int			n;

	err = catch_error([&] { (void) vq_convert_bytes("\xe9", 1, "LATIN2", "UTF8", &n); });
	EXPECT_EQ(err.message, "conversion between LATIN2 and UTF8 is not supported");

	/* Outside a transaction no procedure can be found either. */
	vq_provisional_in_transaction = false;
	err = catch_error([&] { (void) vq_convert_bytes("\xe9", 1, "LATIN1", "UTF8", &n); });
	EXPECT_EQ(err.message, "conversion between LATIN1 and UTF8 is not supported");
	vq_provisional_in_transaction = true;

	/* The general routine logs and hands back its input. */
	unsigned char text[] = "abc\xe9";

	testing::internal::CaptureStderr();
	EXPECT_EQ(vq_do_encoding_conversion(text, 4, VQ_LATIN2, VQ_UTF8), text);

	std::string log = testing::internal::GetCapturedStderr();

	EXPECT_NE(log.find("default conversion function for encoding \"LATIN2\" to \"UTF8\" does not exist"),
			  std::string::npos) << log;

	/* Too long for any conversion. */
	err = catch_error([&] { (void) vq_do_encoding_conversion(text, 268435455, VQ_LATIN1, VQ_UTF8); });
	EXPECT_EQ(err.message, "out of memory");
	EXPECT_EQ(err.detail, "String of 268435455 bytes is too long for encoding conversion.");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

TEST_F(Conversion, SqlConversionFunctions)
{
	int			n = -1;

	calls = 0;
	EXPECT_EQ(convert("", 0, "LATIN1", "UTF8"), "");
	EXPECT_EQ(calls, 0);
	EXPECT_EQ(convert("caf\xe9", 4, "latin-1", "utf8"), "caf\xc3\xa9");
	EXPECT_EQ(convert("caf\xc3\xa9", 5, "UTF8", "LATIN1"), "caf\xe9");
	EXPECT_EQ(convert("abc", 3, "UTF8", "UTF8"), "abc");

	CaughtError err = catch_error([&] { (void) vq_convert_bytes("a", 1, "nope", "UTF8", &n); });

	EXPECT_EQ(err.message, "invalid source encoding name \"nope\"");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	err = catch_error([&] { (void) vq_convert_bytes("a", 1, "UTF8", "nope", &n); });
	EXPECT_EQ(err.message, "invalid destination encoding name \"nope\"");
	err = catch_error([&] { (void) vq_convert_bytes("\xc3", 1, "UTF8", "LATIN1", &n); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"UTF8\": 0xc3");

	EXPECT_EQ(vq_length_in_encoding("\xc3\xa9x", 3, "UTF8"), 2);
	EXPECT_EQ(vq_length_in_encoding("\xc3\xa9x", 3, "LATIN1"), 3);
	err = catch_error([] { (void) vq_length_in_encoding("x", 1, "nope"); });
	EXPECT_EQ(err.message, "invalid encoding name \"nope\"");
}

TEST_F(Conversion, SqlAsciiDatabase)
{
	SetDatabaseEncoding(VQ_SQL_ASCII);

	/* A server encoding is verified; others must be plain ASCII. */
	const char *latin = "caf\xe9";

	EXPECT_EQ(vq_any_to_server(latin, 4, VQ_LATIN1), latin);

	CaughtError err = catch_error([] { (void) vq_any_to_server("ab\x82\xa0", 4, VQ_SJIS); });

	EXPECT_EQ(err.message, "invalid byte value for encoding \"SQL_ASCII\": 0x82");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_CHARACTER_NOT_IN_REPERTOIRE);
	EXPECT_STREQ(vq_any_to_server("plain", 5, VQ_SJIS), "plain");
	EXPECT_EQ(vq_server_to_any(latin, 4, VQ_UTF8), latin);
	EXPECT_EQ(PrepareClientEncoding(VQ_SJIS), 0);
	SetDatabaseEncoding(VQ_UTF8);
}

TEST(ClientEncodingStart, UnsupportedPendingEncodingIsFatal)
{
	/* A fresh process: start-up must not have completed in it yet. */
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			SetDatabaseEncoding(VQ_UTF8);
			(void) SetClientEncoding(VQ_KOI8U);	/* only remembered */
			InitializeClientEncoding();
			_exit(0);
		},
		testing::ExitedWithCode(1), "conversion between KOI8U and UTF8 is not supported");
}
