/*
 * encnames_test.cpp
 *	  Encoding names: alias matching, client and server validity, the
 *	  canonical names and the tables' invariants.
 */
#include "vq_test.h"

#include "mb/vq_wchar.h"

// Matching ignores case and punctuation: "utf 8." and "utf_8" both reduce to "utf8". The rest must
// match a whole alias, so "latin11" does not fall back to LATIN1, and "-", which reduces to
// nothing, gives -1 like the empty name.
TEST(EncodingNames, AliasesMatchAfterNormalisation)
{
	const std::pair<const char *, int> cases[] = {
		{"Unicode", VQ_UTF8}, {"UNICODE", VQ_UTF8}, {"utf-8", VQ_UTF8}, {"utf_8", VQ_UTF8},
		{"Utf8", VQ_UTF8}, {"LATIN-1", VQ_LATIN1}, {"iso_8859_1", VQ_LATIN1},
		{"ISO-8859-15", VQ_LATIN9}, {"Windows-1251", VQ_WIN1251}, {"win", VQ_WIN1251},
		{"KOI8", VQ_KOI8R}, {"koi8-u", VQ_KOI8U}, {"sql_ascii", VQ_SQL_ASCII},
		{"abc", VQ_WIN1258}, {"windows950", VQ_BIG5}, {"Shift_JIS_2004", VQ_SHIFT_JIS_2004},
		{"mule_internal", VQ_MULE_INTERNAL}, {"EUC-JIS-2004", VQ_EUC_JIS_2004},
		{"utf 8.", VQ_UTF8}, {"utf16", -1}, {"latin11", -1}, {"", -1}, {"-", -1},
	};

	for (const auto &[name, expected] : cases)
		EXPECT_EQ(vq_char_to_encoding(name), expected) << name;
	EXPECT_EQ(vq_char_to_encoding(nullptr), -1);
	EXPECT_EQ(vq_char_to_encname_struct(""), nullptr);

	/* Every alias finds itself, so the table is sorted as the bisection needs. */
	for (unsigned i = 0; i < vq_encname_tbl_sz; i++)
		EXPECT_EQ(vq_char_to_encoding(vq_encname_tbl[i].name), vq_encname_tbl[i].encoding)
			<< vq_encname_tbl[i].name;
	// The count leaves out the closing entry with a null name, so a new alias must change this
	// number as well as go into its sorted place.
	EXPECT_EQ(vq_encname_tbl_sz, 81u);
	EXPECT_EQ(vq_encname_tbl[vq_encname_tbl_sz].name, nullptr);
}

TEST(EncodingNames, TooLongNamesAreAnError)
{
	// The names are 4 + 59 = 63 and 4 + 60 = 64 characters long. Both would reduce to "utf8", so
	// the limit applies to the name as given, before the dashes are dropped.
	std::string name63 = "utf8" + std::string(59, '-');
	std::string name64 = "utf8" + std::string(60, '-');

	EXPECT_EQ(vq_char_to_encoding(name63.c_str()), VQ_UTF8);

	// Excess length raises an error, unlike an unknown name, which just returns -1.
	CaughtError err = catch_error([&] { (void) vq_char_to_encoding(name64.c_str()); });

	EXPECT_EQ(err.message, "encoding name too long");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_NAME_TOO_LONG);
}

TEST(EncodingNames, ClientAndServerEncodings)
{
	// SJIS is known by name in both calls, but the server lookup refuses it because it is a
	// client-only encoding.
	EXPECT_EQ(vq_valid_client_encoding("SJIS"), VQ_SJIS);
	EXPECT_EQ(vq_valid_server_encoding("SJIS"), -1);
	EXPECT_EQ(vq_valid_server_encoding("koi8u"), VQ_KOI8U);
	EXPECT_EQ(vq_valid_client_encoding("nonsense"), -1);
	EXPECT_TRUE(vq_valid_server_encoding_id(0));
	// Server encodings are numbered 0 to 34 without a gap at the end, so 35 is the first number
	// refused.
	EXPECT_TRUE(vq_valid_server_encoding_id(34));
	EXPECT_FALSE(vq_valid_server_encoding_id(35));
	EXPECT_FALSE(vq_valid_server_encoding_id(-1));

	EXPECT_STREQ(vq_encoding_to_char(VQ_UTF8), "UTF8");
	EXPECT_STREQ(vq_encoding_to_char(41), "SHIFT_JIS_2004");
	// 41 is the last encoding; a number outside the table gives an empty string, not a null
	// pointer.
	EXPECT_STREQ(vq_encoding_to_char(42), "");
	EXPECT_STREQ(vq_encoding_to_char(-1), "");

	/* Each canonical name is an alias of its own encoding and sits at its row. */
	for (int e = 0; e < _VQ_LAST_ENCODING_; e++)
	{
		EXPECT_EQ(vq_enc2name_tbl[e].encoding, e);
		EXPECT_EQ(vq_char_to_encoding(vq_enc2name_tbl[e].name), e) << vq_enc2name_tbl[e].name;
	}
	EXPECT_EQ(vq_enc2name_tbl[VQ_WIN1252].codepage, 1252u);
	EXPECT_EQ(vq_enc2name_tbl[VQ_UHC].codepage, 0u);
}
