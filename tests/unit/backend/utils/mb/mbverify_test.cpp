/*
 * mbverify_test.cpp
 *	  Whole-string verification and its error reports, the conversion
 *	  argument check and the character incrementers.
 */
#include "vq_test.h"

#include "mb/vq_wchar.h"

namespace
{

class DatabaseEncoding : public ContextTest
{
protected:
	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ContextTest::TearDown();
	}
};

// Returns the number of characters, or -1 for bad input; with noError false, bad input raises an
// error instead. The length comes from the string's size, so embedded NULs are checked too.
int
verify(int encoding, const std::string &s, bool noError = true)
{
	return vq_verify_mbstr_len(encoding, s.data(), static_cast<int>(s.size()), noError);
}

}							/* namespace */

TEST_F(DatabaseEncoding, VerifyWholeStrings)
{
	EXPECT_EQ(verify(VQ_UTF8, "a\xc3\xa9z"), 3);
	// Empty input is valid and gives 0, which is distinct from the failure value -1.
	EXPECT_EQ(verify(VQ_UTF8, ""), 0);
	EXPECT_EQ(verify(VQ_UTF8, "a\xc3"), -1);
	EXPECT_EQ(verify(VQ_EUC_TW, "\x8f\xa1\xa1"), -1);
	EXPECT_EQ(verify(VQ_EUC_KR, "\xb0\xa1\xb0\xa1"), 2);
	EXPECT_EQ(verify(VQ_LATIN1, std::string("A\0B", 3)), -1);
	EXPECT_EQ(verify(VQ_UTF8, std::string("A\0B", 3)), -1);

	/* Single-byte encodings take every byte but NUL. */
	std::string all;

	// Starts at 1 to leave out NUL, which makes 255 one-byte characters.
	for (int b = 1; b < 256; b++)
		all.push_back(static_cast<char>(b));
	for (int e : {VQ_SQL_ASCII, VQ_LATIN1, VQ_WIN1252, VQ_KOI8U})
		EXPECT_EQ(verify(e, all), 255) << e;

	/* The reports: at most 8 bytes of the offending character. */
	struct Case
	{
		int			encoding;
		std::string bytes;
		const char *message;
	};
	// The report shows as many bytes as the lead byte announces, cut at the end of the input: e2
	// 28 a1 is printed whole though 28 is already wrong, while a lone e2 prints one byte.
	const Case	cases[] = {
		{VQ_LATIN1, std::string("A\0B", 3), "invalid byte sequence for encoding \"LATIN1\": 0x00"},
		{VQ_UTF8, "x\xe2\x28\xa1", "invalid byte sequence for encoding \"UTF8\": 0xe2 0x28 0xa1"},
		{VQ_UTF8, "x\xe2", "invalid byte sequence for encoding \"UTF8\": 0xe2"},
		{VQ_UTF8, std::string("ab\0", 3), "invalid byte sequence for encoding \"UTF8\": 0x00"},
		{VQ_EUC_JP, "\x8f\xa1\x20", "invalid byte sequence for encoding \"EUC_JP\": 0x8f 0xa1 0x20"},
	};

	for (const Case &c : cases)
	{
		CaughtError err = catch_error([&] { (void) verify(c.encoding, c.bytes, false); });

		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_CHARACTER_NOT_IN_REPERTOIRE);
	}

	CaughtError err = catch_error([] {
		report_untranslatable_char(VQ_UTF8, VQ_LATIN1, "\xe2\x82\xac", 3);
	});

	EXPECT_EQ(err.message, "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\"");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_UNTRANSLATABLE_CHARACTER);

	/* An identifier outside the table measures by the SQL_ASCII rule and names no encoding. */
	err = catch_error([] { report_untranslatable_char(99, VQ_UTF8, "\xe2\x82", 2); });
	EXPECT_EQ(err.message, "character with byte sequence 0xe2 in encoding \"\" has no equivalent in encoding \"UTF8\"");

	/* The database encoding's verification. */
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_TRUE(vq_verifymbstr("\xc3\xa9", 2, true));
	EXPECT_FALSE(vq_verifymbstr("\xc3", 1, true));
	// The same lone byte that fails under UTF8 just above passes here, because the encoding is an
	// argument and not the database encoding.
	EXPECT_TRUE(vq_verify_mbstr(VQ_LATIN1, "\xc3", 1, true));
}

TEST_F(DatabaseEncoding, ConversionArgumentCheck)
{
	// An expected encoding of -1 accepts any, and a length of zero is allowed.
	EXPECT_FALSE(catch_error([] { check_encoding_conversion_args(VQ_UTF8, VQ_LATIN1, 0, VQ_UTF8, -1); }).raised);

	// Each row has one unacceptable argument, so the message can come from that check alone.
	const std::pair<std::function<void()>, const char *> cases[] = {
		{[] { check_encoding_conversion_args(42, VQ_LATIN1, 1, -1, -1); }, "invalid source encoding ID: 42"},
		{[] { check_encoding_conversion_args(VQ_UTF8, VQ_LATIN1, 1, VQ_SJIS, -1); },
		 "expected source encoding \"SJIS\", but got \"UTF8\""},
		{[] { check_encoding_conversion_args(VQ_UTF8, -3, 1, -1, -1); }, "invalid destination encoding ID: -3"},
		{[] { check_encoding_conversion_args(VQ_UTF8, VQ_LATIN1, 1, -1, VQ_LATIN2); },
		 "expected destination encoding \"LATIN2\", but got \"LATIN1\""},
		{[] { check_encoding_conversion_args(VQ_UTF8, VQ_LATIN1, -1, -1, -1); },
		 "encoding conversion length must not be negative"},
	};

	for (const auto &[call, message] : cases)
	{
		CaughtError err = catch_error(call);

		EXPECT_EQ(err.message, message);
		// A mismatch here is reported as an internal error, not as bad user data.
		EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	}
}

TEST_F(DatabaseEncoding, CharacterIncrementers)
{
	// after is the buffer's content whatever the result. A failed increment may leave the bytes
	// changed, as the last EUC_KR case shows, so a caller that needs the old text must keep a
	// copy.
	struct Case
	{
		int			encoding;
		std::string before;
		bool		result;
		std::string after;
	};
	// The length never changes: 7f does not become a two-byte character, nor ef bf bf a four-byte
	// one. When the last byte is at its maximum the carry goes to the byte before it, and the last
	// byte is not reset: e2 82 bf becomes e2 83 bf, not e2 83 80. In EUC_JP, 8e 80 jumps to the
	// first valid second byte, a1, and 8e df moves on to a1 a1.
	const Case	cases[] = {
		{VQ_UTF8, "\xc3\xa9", true, "\xc3\xaa"},
		{VQ_UTF8, "a", true, "b"},
		{VQ_UTF8, "\x7f", false, "\x7f"},
		{VQ_UTF8, "\xef\xbf\xbf", false, "\xef\xbf\xbf"},
		{VQ_UTF8, "\xe2\x82\xbf", true, "\xe2\x83\xbf"},
		{VQ_UTF8, "\xed\x9f\xbf", true, "\xee\x9f\xbf"},		/* never into the surrogates */
		{VQ_UTF8, "\xf4\x8f\xbf\xbf", false, "\xf4\x8f\xbf\xbf"},
		{VQ_UTF8, "\xc3\xbf", true, "\xc4\xbf"},
		{VQ_EUC_JP, "\x8e\xdf", true, "\xa1\xa1"},
		{VQ_EUC_JP, "\x8e\x80", true, "\x8e\xa1"},
		{VQ_EUC_JP, "\x8e\xb0", true, "\x8e\xb1"},
		{VQ_EUC_JP, "\x8f\xa1\xfe", true, "\x8f\xa2\xfe"},
		{VQ_EUC_JP, "\x8f\xfe\xfe", false, "\x8f\xfe\xfe"},
		{VQ_EUC_JP, "\xb0\xa1", true, "\xb0\xa2"},
		{VQ_EUC_JP, "\xb0\xfe", true, "\xb1\xfe"},
		{VQ_EUC_JP, "A", true, "B"},
		{VQ_EUC_JP, "\x7f", false, "\x7f"},
		{VQ_EUC_JP, "\xb0", false, "\xb0"},				/* wrong length */
		{VQ_LATIN1, "a", true, "b"},
		{VQ_LATIN1, "\xff", false, "\xff"},
		{VQ_EUC_KR, "\xb0\xa1", true, "\xb0\xa2"},
		{VQ_EUC_KR, "\xb0\xfe", false, "\xb0\xff"},			/* no valid byte after FE */
	};

	for (const Case &c : cases)
	{
		// The incrementer is picked by the database encoding, so this must come before it is
		// fetched.
		SetDatabaseEncoding(c.encoding);

		// The incrementer works in place, so it gets a copy and the table stays intact.
		std::string s = c.before;

		EXPECT_EQ(vq_database_encoding_character_incrementer()(
					  reinterpret_cast<unsigned char *>(s.data()), static_cast<int>(s.size())),
				  c.result)
			<< vq_encoding_to_char(c.encoding) << " case " << (&c - cases);
		EXPECT_EQ(s, c.after) << (&c - cases);
	}
}
