/*
 * ts_files_test.cpp
 *	  The text-search data files: names under the share directory, line
 *	  reading with its error context (whole lines, the UTF-8 check), stop
 *	  lists, lower-casing and the character tests in a UTF-8 locale.
 */
#include "ts_data_file_test.h"
#include "vq_test.h"
#include "vq_test_child.h"

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <wctype.h>
#include <unistd.h>
#include <vector>

#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/path.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/elog.h"
#include "utils/vq_locale.h"

namespace
{
class TsFilesTest : public TsDataFileTest
{
protected:
	/* Every line tsearch_readline returns, or the error with its context. */
	static std::vector<std::string> read_lines(const std::string &path, std::string *error)
	{
		std::vector<std::string> lines;
		ConfigLineReader reader;
		CaughtError e = catch_error([&] {
			EXPECT_TRUE(tsearch_readline_begin(&reader, path.c_str()));

			char	   *line;

			while ((line = tsearch_readline(&reader)) != nullptr)
			{
				lines.emplace_back(line);
				pfree(line);
			}
			tsearch_readline_end(&reader);
		});

		*error = e.raised ? error_string(e) : "";
		return lines;
	}

	static std::string error_string(const CaughtError &e)
	{
		return std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message + " / " + e.context;
	}

};

TEST_F(TsFilesTest, ConfigFileNames)
{
	char	   *path = get_tsearch_config_filename("english", "stop");

	EXPECT_EQ(std::string(path), data_dir() + "/english.stop");
	pfree(path);

	for (const char *bad : {"English", "../x", "a-b", "a.b", "a/b", "caf\xc3\xa9"})
	{
		CaughtError e = catch_error([&] { get_tsearch_config_filename(bad, "stop"); });

		EXPECT_EQ(e.raised ? std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message : "",
				  std::string("22023: invalid text search configuration file name \"") + bad + "\"");
	}
}

TEST_F(TsFilesTest, LinesAreReadWhole)
{
	std::string error;

	/* a line beyond any fixed buffer comes back as one line, with its newline */
	std::string long_line(5000, 'x');
	std::vector<std::string> lines = read_lines(
		write_data_file("long", "syn", long_line + "\nnext\nlast without newline"), &error);

	EXPECT_EQ(error, "");
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], long_line + "\n");
	EXPECT_EQ(lines[1], "next\n");
	EXPECT_EQ(lines[2], "last without newline");

	/* a two-byte character across byte 4,095 is one valid character, not a broken one */
	std::string straddling = std::string(4094, 'y') + "\xc3\xa9" + "z\n";

	lines = read_lines(write_data_file("straddle", "syn", straddling), &error);
	EXPECT_EQ(error, "");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], straddling);
}

TEST_F(TsFilesTest, ErrorContextNamesTheLine)
{
	std::string error;

	/* invalid UTF-8 fails while the line is read: the context has no line text yet */
	std::string latin1 = write_data_file("latin1", "syn", "\xe9");

	read_lines(latin1, &error);
	EXPECT_EQ(error, "22021: invalid byte sequence for encoding \"UTF8\": 0xe9 / line 1 of configuration file \"" +
			  latin1 + "\"");

	std::string second_bad = write_data_file("second", "syn", "good\nbad \xff\n");

	read_lines(second_bad, &error);
	EXPECT_EQ(error, "22021: invalid byte sequence for encoding \"UTF8\": 0xff / line 2 of configuration file \"" +
			  second_bad + "\"");

	/* an error of the file's reader names the line just read */
	std::string path = write_data_file("context", "syn", "one\ntwo words\n");
	ConfigLineReader reader;
	ErrorContextEntry *before = error_context_stack;
	CaughtError e = catch_error([&] {
		ASSERT_TRUE(tsearch_readline_begin(&reader, path.c_str()));
		pfree(tsearch_readline(&reader));
		tsearch_readline(&reader);
		ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("bad entry")));
	});

	EXPECT_EQ(error_string(e), "F0000: bad entry / line 2 of configuration file \"" + path +
			  "\": \"two words\n\"");
	EXPECT_EQ(error_context_stack, before);

	/* the end of a reader takes its context away */
	ASSERT_TRUE(tsearch_readline_begin(&reader, path.c_str()));
	EXPECT_NE(error_context_stack, before);
	tsearch_readline_end(&reader);
	EXPECT_EQ(error_context_stack, before);

	EXPECT_FALSE(tsearch_readline_begin(&reader, (data_dir() + "/" + base("missing") + ".syn").c_str()));
	EXPECT_EQ(error_context_stack, before);
}

TEST_F(TsFilesTest, StopLists)
{
	write_data_file("words", "stop", "  leading\nWord # a comment\nbeta\n\nalpha\tafter tab\n");
	write_data_file("empty", "stop", "\n\n\n");

	std::string words = base("words");
	StopWordList list;

	readstoplist(words.c_str(), &list, lowerstr);
	ASSERT_EQ(list.word_count, 3);
	EXPECT_STREQ(list.word_list[0], "alpha");
	EXPECT_STREQ(list.word_list[1], "beta");
	EXPECT_STREQ(list.word_list[2], "word");

	struct
	{
		const char *word;
		bool		found;
	}			searches[] = {{"alpha", true}, {"beta", true}, {"word", true}, {"Word", false},
						  {"leading", false}, {"", false}, {"alph", false}, {"zeta", false}};

	for (const auto &s : searches)
		EXPECT_EQ(searchstoplist(&list, s.word), s.found) << s.word;

	/* without a transform the words are kept as written */
	readstoplist(words.c_str(), &list, nullptr);
	ASSERT_EQ(list.word_count, 3);
	EXPECT_STREQ(list.word_list[0], "Word");
	EXPECT_TRUE(searchstoplist(&list, "Word"));
	EXPECT_FALSE(searchstoplist(&list, "word"));

	/* only empty lines: an empty list, which finds nothing */
	std::string empty = base("empty");

	readstoplist(empty.c_str(), &list, lowerstr);
	EXPECT_EQ(list.word_count, 0);
	EXPECT_FALSE(searchstoplist(&list, ""));

	/* no file name: no stop words, and no file is read */
	for (const char *none : {"", static_cast<const char *>(nullptr)})
	{
		readstoplist(none, &list, lowerstr);
		EXPECT_EQ(list.word_count, 0);
		EXPECT_EQ(list.word_list, nullptr);
	}

	std::string missing = base("missing");
	CaughtError e = catch_error([&] { readstoplist(missing.c_str(), &list, lowerstr); });

	EXPECT_EQ(error_string(e), "F0000: could not open stop-word file \"" + data_dir() + "/" + missing +
			  ".stop\": No such file or directory / ");
}

TEST_F(TsFilesTest, SingleByteLowerCasing)
{
	ASSERT_EQ(vq_database_encoding_max_length(), 1);

	char	   *s = lowerstr_with_len("ABC\0DEF", 7);

	EXPECT_STREQ(s, "abc");
	EXPECT_STREQ(lowerstr_with_len("XYZ", 0), "");
	EXPECT_STREQ(lowerstr("MiXeD 42"), "mixed 42");

	EXPECT_NE(t_isdigit("7"), 0);
	EXPECT_EQ(t_isdigit("x"), 0);
	EXPECT_NE(t_isspace("\t"), 0);
	EXPECT_NE(t_isalpha("q"), 0);
	EXPECT_EQ(t_isprint("\x01"), 0);
}

/*
 * In a UTF-8 database the tests and lower-casing take each character as
 * one wide character, outside the BMP too (the process keeps its locale
 * and encoding for good, so the case runs in a process of its own).
 */
TEST_F(TsFilesTest, WideCharacters)
{
	if (!vq_test_in_fresh_process())
		return;
	if (vq_perm_setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
		GTEST_SKIP() << "no C.UTF-8 locale";
	SetDatabaseEncoding(VQ_UTF8);

	struct
	{
		const char *text;
		int			(*test) (const char *);
		bool		expected;
		const char *what;
	}			cases[] = {
		{"\xc3\xa9", t_isalpha, true, "e acute is a letter"},
		{"\xe3\x80\x80", t_isspace, true, "ideographic space"},
		{"\xe3\x80\x80", t_isalpha, false, "ideographic space is no letter"},
		{"\xf0\x90\x90\xa8", t_isalpha, true, "U+10428 is one letter"},
		{"\xf0\x9f\x98\x80", t_isalpha, false, "U+1F600 is no letter"},
		{"\xf0\x9f\x98\x80", t_isprint, true, "U+1F600 is printable"},
		{"\xd9\xa3", t_isdigit, false, "only ASCII digits are digits"},
		{"5", t_isdigit, true, "a digit"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.test(c.text) != 0, c.expected) << c.what;

	EXPECT_STREQ(lowerstr("\xc3\x89" "COLE \xf0\x90\x90\x80"), "\xc3\xa9" "cole \xf0\x90\x90\xa8");
	EXPECT_STREQ(lowerstr_with_len("AB\xc3\x89", 2), "ab");

	/*
	 * Words of ASCII alone take the locale's table, the others the wide
	 * characters: both give each character's towlower, up to a NUL.
	 */
	std::string all_ascii;

	for (int c = 1; c < 128; c++)
		all_ascii += static_cast<char>(c);
	std::string expected;

	for (char c : all_ascii)
		expected += static_cast<char>(towlower(static_cast<unsigned char>(c)));
	EXPECT_EQ(lowerstr(all_ascii.c_str()), expected);
	EXPECT_EQ(lowerstr((all_ascii + "\xc3\x89").c_str()), expected + "\xc3\xa9");
	EXPECT_STREQ(lowerstr_with_len("WORD\0MORE", 9), "word");
	EXPECT_STREQ(lowerstr_with_len("WORDS", 3), "wor");
}
}							/* namespace */
