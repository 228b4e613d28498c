/*
 * scansup_test.cpp
 *	  Truncation of over-long identifiers at a character boundary, case
 *	  folding by the database encoding, literal unescaping and the
 *	  scanner's white space.
 */
#include "parser_test.h"
#include "vq_test_locale.h"

#include <clocale>
#include <string>
#include <vector>

#include "mb/vq_wchar.h"
#include "parser/scansup.h"
#include "utils/errcodes.h"
#include "utils/guc.h"

TEST(TruncateIdentifier, CutsAtACharacterBoundary)
{
	/* 62 ASCII bytes and then two-byte characters: byte 63 would split one. */
	std::string ident = std::string(62, 'a') + "\xc3\xa9\xc3\xa9";

	SetDatabaseEncoding(VQ_UTF8);

	std::string copy = ident;

	truncate_identifier(copy.data(), static_cast<int>(copy.size()), false);
	EXPECT_EQ(std::string(copy.c_str()), std::string(62, 'a'));

	/* A single-byte encoding cuts at 63 bytes. */
	SetDatabaseEncoding(VQ_LATIN1);
	copy = ident;
	truncate_identifier(copy.data(), static_cast<int>(copy.size()), false);
	EXPECT_EQ(strlen(copy.c_str()), 63u);

	/* Short identifiers stay. */
	copy = "short";
	truncate_identifier(copy.data(), 5, true);
	EXPECT_EQ(std::string(copy.c_str()), "short");
	SetDatabaseEncoding(VQ_SQL_ASCII);
}

/* The notices raised while f runs, as "<SQLSTATE> <message>". */
template <typename F>
std::vector<std::string>
notices_of(F &&f)
{
	std::vector<std::string> out;
	emit_log_hook_type saved = emit_log_hook;
	int			saved_log = log_min_messages;
	int			saved_client = client_min_messages;
	static std::vector<std::string> *sink;

	/* every report reaches the hook; none goes to a client */
	log_min_messages = DEBUG5;
	client_min_messages = ERROR;
	sink = &out;
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel == NOTICE)
			sink->push_back(std::string(unpack_sql_state(edata->sqlerrcode)) + " " + edata->message);
	};
	f();
	emit_log_hook = saved;
	log_min_messages = saved_log;
	client_min_messages = saved_client;
	return out;
}

using ScanSupportTest = ParserTest;

TEST_F(ScanSupportTest, LongIdentifiersAreCutWithANotice)
{
	std::string seventy(70, 'x');
	char	   *folded = nullptr;

	std::vector<std::string> notices = notices_of([&] {
		folded = downcase_truncate_identifier(seventy.c_str(), 70, true);
	});
	EXPECT_EQ(std::string(folded), std::string(63, 'x'));
	EXPECT_EQ(notices, (std::vector<std::string>{"42622 identifier \"" + seventy +
												 "\" will be truncated to \"" + std::string(63, 'x') +
												 "\""}));

	/* 64 bytes whose 63rd and 64th form one character: cut to 62 */
	std::string split = std::string(62, 'y') + "\xC3\xA9";

	notices = notices_of([&] { folded = downcase_truncate_identifier(split.c_str(), 64, false); });
	EXPECT_EQ(std::string(folded), std::string(62, 'y'));
	EXPECT_TRUE(notices.empty());

	/* 63 bytes stay whole, without a notice */
	std::string fits(63, 'Z');

	notices = notices_of([&] { folded = downcase_truncate_identifier(fits.c_str(), 63, true); });
	EXPECT_EQ(std::string(folded), std::string(63, 'z'));
	EXPECT_TRUE(notices.empty());
}

TEST_F(ScanSupportTest, CaseFoldingFollowsTheEncoding)
{
	/* only A-Z fold in a multi-byte encoding; the bytes of É (C3 89) stay */
	EXPECT_STREQ(downcase_truncate_identifier("AbC_\xC3\x89", 6, false), "abc_\xC3\x89");

	/* in a single-byte encoding the platform's lower-casing folds an upper-case É (C9) */
	std::string dir = vq_test_compile_locales({{"en_US", "ISO-8859-1", "en_US.ISO-8859-1"}});

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [&] {
				  if (setlocale(LC_CTYPE, "en_US.ISO-8859-1") == nullptr)
					  return false;
				  SetDatabaseEncoding(VQ_LATIN1);
				  EXPECT_STREQ(downcase_truncate_identifier("\xC9T\xE9", 3, false), "\xE9t\xE9");
				  /* the same bytes in UTF8 are not single characters: only the T folds */
				  SetDatabaseEncoding(VQ_UTF8);
				  EXPECT_STREQ(downcase_truncate_identifier("\xC9T", 2, false), "\xC9t");
				  return true;
			  }),
			  0);
}

TEST_F(ScanSupportTest, LiteralUnescaping)
{
	const struct
	{
		const char *input;
		std::string expected;
	}			cases[] = {
		{"", ""},
		{"plain", "plain"},
		{"\\101", "A"},
		{"\\8", "8"},
		{"\\0", std::string(1, '\0')},
		{"\\1011", "A1"},			/* three digits at most */
		{"\\777", "\xFF"},			/* 511 modulo 256 */
		{"a\\12b", "a\nb"},
		{"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
		{"\\q\\\\", "q\\"},
		{"it''s", "it's"},
		{"'x", "x"},				/* a quote copies the character after it */
		{"end\\", "end\\"},		/* a trailing backslash stays */
	};

	for (const auto &c : cases)
	{
		char	   *out = scanstr(c.input);

		/* the result may hold a zero byte: compare what the input could give */
		EXPECT_EQ(std::string(out, c.expected.size()), c.expected) << c.input;
		EXPECT_EQ(out[c.expected.size()], '\0') << c.input;
	}
	EXPECT_STREQ(scanstr(nullptr), "");
}

TEST_F(ScanSupportTest, ScannerSpace)
{
	/* the five characters the scanner skips; vertical tab and no-break space are not among them */
	const std::pair<char, bool> cases[] = {
		{' ', true}, {'\t', true}, {'\n', true}, {'\r', true}, {'\f', true},
		{'\v', false}, {'\0', false}, {'a', false}, {'_', false}, {'\xA0', false},
	};

	for (const auto &[ch, space] : cases)
		EXPECT_EQ(scanner_isspace(ch), space) << static_cast<int>(static_cast<unsigned char>(ch));
}
