/*
 * mbutils_test.cpp
 *	  The database encoding, counting and clipping, and the database
 *	  encoding's character routines.
 */
#include "vq_test.h"

#include "mb/vq_wchar.h"

#include <libintl.h>

namespace
{

// The database encoding outlives a test, so TearDown puts SQL_ASCII back; the first check of
// DatabaseEncoding relies on starting from it.
class Encodings : public ContextTest
{
protected:
	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ContextTest::TearDown();
	}
};

}							/* namespace */

TEST_F(Encodings, DatabaseEncoding)
{
	EXPECT_EQ(GetDatabaseEncoding(), VQ_SQL_ASCII);
	SetDatabaseEncoding(VQ_KOI8U);
	EXPECT_STREQ(GetDatabaseEncodingName(), "KOI8U");

	// A refused encoding must leave the previous one, KOI8U, in force.
	CaughtError err = catch_error([] { SetDatabaseEncoding(VQ_SJIS); });

	EXPECT_EQ(err.message, "invalid database encoding: 35");
	EXPECT_EQ(GetDatabaseEncoding(), VQ_KOI8U);
	EXPECT_GE(GetPlatformEncoding(), 0);
}

TEST_F(Encodings, CountingAndClipping)
{
	/* Three 2-byte characters. */
	const char *three = "\xc3\xa9\xc3\xa9\xc3\xa9";

	SetDatabaseEncoding(VQ_UTF8);
	// The last argument counts characters here, but bytes in vq_mbcliplen: a limit of 3 bytes
	// keeps one whole 2-byte character and drops the half.
	EXPECT_EQ(vq_mbcharcliplen(three, 6, 2), 4);
	EXPECT_EQ(vq_mbcliplen(three, 6, 3), 2);
	EXPECT_EQ(vq_mbcliplen(three, 6, 4), 4);
	EXPECT_EQ(vq_mbcliplen(three, 6, 100), 6);
	// The second character starts at byte 2, inside the length of 3, and is counted whole, giving
	// 4.
	EXPECT_EQ(vq_mbcliplen(three, 3, 100), 4);	/* whole characters even past len */
	EXPECT_EQ(vq_mbcharcliplen(three, 6, 10), 6);
	EXPECT_EQ(vq_mbstrlen(three), 3);
	EXPECT_EQ(vq_mbstrlen_with_len(three, 4), 2);
	EXPECT_EQ(vq_mbstrlen_with_len("a\0bc", 4), 1);
	EXPECT_EQ(vq_mblen(three), 2);
	EXPECT_EQ(vq_dsplen("\xe4\xb8\x80"), 2);
	EXPECT_EQ(vq_database_encoding_max_length(), 4);

	/* Single-byte shortcuts: bytes up to the first NUL. */
	SetDatabaseEncoding(VQ_LATIN1);
	EXPECT_EQ(vq_mbcliplen("abc\0de", 6, 5), 3);
	EXPECT_EQ(vq_mbcliplen("abcdef", 6, 4), 4);
	EXPECT_EQ(vq_mbcharcliplen("abcdef", 6, 2), 2);
	EXPECT_EQ(vq_mbstrlen("abc"), 3);
	// Here the given length is returned without looking for a NUL, unlike the UTF8 case above,
	// which stops at it and gives 1.
	EXPECT_EQ(vq_mbstrlen_with_len("ab\0cd", 5), 5);
	// The encoding is passed in, so the LATIN1 database encoding plays no part.
	EXPECT_EQ(vq_encoding_mbcliplen(VQ_UTF8, three, 6, 5), 4);
}

TEST_F(Encodings, DatabaseWideRoutines)
{
	SetDatabaseEncoding(VQ_UTF8);

	vq_wchar	wide[8];
	char		back[32];

	EXPECT_EQ(vq_mb2wchar("a\xe2\x82\xac", wide), 2);
	EXPECT_EQ(wide[1], 0x20acu);
	// No length is passed, so this depends on vq_mb2wchar having ended wide with a zero.
	EXPECT_EQ(vq_wchar2mb(wide, back), 4);
	EXPECT_STREQ(back, "a\xe2\x82\xac");
	EXPECT_EQ(vq_mb2wchar_with_len("abc", wide, 2), 2);
	EXPECT_EQ(vq_wchar2mb_with_len(wide, back, 1), 1);
	// back still held a longer string, so the match shows that a terminator was written after one
	// character.
	EXPECT_STREQ(back, "a");
}

TEST_F(Encodings, MessageCatalogCodeSet)
{
	SetDatabaseEncoding(VQ_LATIN9);
	vq_bind_textdomain_codeset("vq_test_domain");
	// A null code set only queries the current binding.
	EXPECT_STREQ(bind_textdomain_codeset("vq_test_domain", nullptr), "LATIN-9");

	/* An encoding without a code-set name changes nothing. */
	SetDatabaseEncoding(VQ_MULE_INTERNAL);
	vq_bind_textdomain_codeset("vq_test_domain");
	EXPECT_STREQ(bind_textdomain_codeset("vq_test_domain", nullptr), "LATIN-9");
}
