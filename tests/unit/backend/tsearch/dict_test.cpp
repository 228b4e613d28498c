/*
 * dict_test.cpp
 *	  The simple and synonym dictionaries through their init and lexize
 *	  routines, over stop-word and synonym files in the share directory,
 *	  and the writer and reader of stored dictionary options (white space
 *	  between options is ASCII only, whatever the locale says).
 */
#include "ts_data_file_test.h"
#include "vq_test.h"
#include "vq_test_child.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "commands/defrem.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "port/path.h"
#include "tsearch/ts_public.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"

namespace
{
// Each dictionary is driven through its init and lexize functions by direct function calls, with
// no catalog row involved. A case installs a data file, passes its base name as an option, and
// hands the pointer that init yields to lexize, which renders the result as a string that a table
// of cases can compare. The option reader is tested apart, through read_options, which folds a
// list or an error into one string. The last case changes the locale of the whole process, so it
// runs in a fresh one.
class DictTest : public TsDataFileTest
{
protected:
	/* Puts bytes at <share>/tsearch_data/<base(tag)>.<ext>; returns the base name. */
	std::string install(const char *tag, const char *ext, const std::string &bytes)
	{
		(void) write_data_file(tag, ext, bytes);
		return base(tag);
	}

	// A fixture that cannot be opened reads as an empty string; it shows up only later, when the
	// lookups miss.
	static std::string fixture(const char *name)
	{
		std::ifstream in(std::string(VQ_TSEARCH_FIXTURES) + "/" + name, std::ios::binary);
		std::stringstream s;

		s << in.rdbuf();
		return s.str();
	}

	// Names keep the case they are given and duplicates stay in the list, so cases can test both.
	// The strings are copied, so the nodes do not point into the caller's buffers.
	static List *options(std::initializer_list<std::pair<const char *, const char *>> pairs)
	{
		List	   *l = NIL;

		for (auto [name, value] : pairs)
			l = lappend(l, makeDefElem(pstrdup(name), reinterpret_cast<Node *>(makeString(pstrdup(value)))));
		return l;
	}

	/* What lexize gives: "null", or the lexemes as "a,b" with "*" after a prefix one. */
	static std::string lexize(VqFunction fn, void *data, const char *word)
	{
		// A zeroed state for each call, so nothing carries over from one word to the next.
		DictCallState state = {};
		TSDictLexeme *res = reinterpret_cast<TSDictLexeme *>(DatumGetPointer(
			DirectFunctionCall4Coll(fn, InvalidOid, PointerGetDatum(data), PointerGetDatum(word),
								Int32GetDatum(static_cast<int32>(strlen(word))), PointerGetDatum(&state))));

		// A null result (word not known) must stay distinct from an empty array (stop word), which
		// comes out as "{}".
		if (res == nullptr)
			return "null";

		std::string out = "{";

		// The array has no count; an entry with a null lexeme ends it. If the first entry is that
		// one, the loop does not run.
		for (TSDictLexeme *p = res; p->lexeme != nullptr; p++)
			out += std::string(p != res ? "," : "") + p->lexeme + ((p->flags & TSL_PREFIX) ? "*" : "");
		return out + "}";
	}

	// On an error the assignment is never reached, so *data keeps the value the caller gave it.
	static CaughtError init(VqFunction fn, List *opts, void **data)
	{
		return catch_error([&] { *data = DatumGetPointer(DirectFunctionCall1(fn, PointerGetDatum(opts))); });
	}

};

TEST_F(DictTest, SimpleDictionary)
{
	std::string stop = install("stop", "stop", "The\nand\n");
	void	   *plain = nullptr;
	void	   *stopping = nullptr;
	void	   *strict = nullptr;

	ASSERT_FALSE(init(dsimple_init, NIL, &plain).raised);
	ASSERT_FALSE(init(dsimple_init, options({{"stopwords", stop.c_str()}}), &stopping).raised);
	// Option names are matched in any letter case.
	ASSERT_FALSE(init(dsimple_init, options({{"StopWords", stop.c_str()}, {"ACCEPT", "false"}}), &strict).raised);

	// With Accept false an ordinary word gives null instead of its folded form, yet a stop word
	// still gives "{}". The file holds "The", and "THE" matches it, so case is folded on both
	// sides.
	const struct
	{
		void	   *dict;
		const char *word;
		const char *expected;
	}			cases[] = {
		{plain, "FooBar", "{foobar}"},
		{plain, "the", "{the}"},
		{plain, "", "{}"},
		{stopping, "THE", "{}"},
		{stopping, "Rats", "{rats}"},
		{strict, "rats", "null"},
		{strict, "And", "{}"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(lexize(dsimple_lexize, c.dict, c.word), c.expected) << c.word;
}

TEST_F(DictTest, OptionErrors)
{
	// The file has to exist for the duplicate StopWords case, so that the first option cannot fail
	// on opening it before the second is seen.
	std::string stop = install("stop", "stop", "the\n");
	// No file named x is installed, yet the error expected for "Synonyms" with "bar" is about
	// "bar": option names are checked before the synonym file is opened.
	const struct
	{
		VqFunction	fn;
		List	   *opts;
		int			sqlstate;
		std::string message;
	}			cases[] = {
		{dsimple_init, options({{"foo", "1"}}), ERRCODE_INVALID_PARAMETER_VALUE,
			"unrecognized simple dictionary parameter: \"foo\""},
		{dsimple_init, options({{"StopWords", stop.c_str()}, {"stopwords", stop.c_str()}}),
			ERRCODE_INVALID_PARAMETER_VALUE, "multiple StopWords parameters"},
		{dsimple_init, options({{"Accept", "true"}, {"accept", "false"}}), ERRCODE_INVALID_PARAMETER_VALUE,
			"multiple Accept parameters"},
		{dsynonym_init, NIL, ERRCODE_INVALID_PARAMETER_VALUE, "missing Synonyms parameter"},
		{dsynonym_init, options({{"CaseSensitive", "true"}}), ERRCODE_INVALID_PARAMETER_VALUE,
			"missing Synonyms parameter"},
		{dsynonym_init, options({{"Synonyms", "x"}, {"bar", "1"}}), ERRCODE_INVALID_PARAMETER_VALUE,
			"unrecognized synonym parameter: \"bar\""},
		{dsynonym_init, options({{"Synonyms", "vq_no_such_file"}}), ERRCODE_CONFIG_FILE_ERROR,
			"could not open synonym file \"" + data_dir() + "/vq_no_such_file.syn\": No such file or directory"},
	};

	for (const auto &c : cases)
	{
		void	   *data = nullptr;
		CaughtError e = init(c.fn, c.opts, &data);

		EXPECT_TRUE(e.raised) << c.message;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.message;
		EXPECT_EQ(e.message, c.message);
	}
}

TEST_F(DictTest, SynonymDictionary)
{
	std::string syn = install("syn", "syn", fixture("vq_synonyms.syn"));
	void	   *folded = nullptr;
	void	   *exact = nullptr;

	ASSERT_FALSE(init(dsynonym_init, options({{"SYNONYMS", syn.c_str()}}), &folded).raised);
	ASSERT_FALSE(init(dsynonym_init, options({{"Synonyms", syn.c_str()}, {"CaseSensitive", "on"}}), &exact).raised);

	// Folding covers both columns of the file: "supernova" gives "sn" in the folded dictionary,
	// while the exact one knows only "Supernova" and gives "SN".
	const struct
	{
		void	   *dict;
		const char *word;
		const char *expected;
	}			cases[] = {
		{folded, "vortaq", "{vqdb}"},
		{folded, "VORTAQ", "{vqdb}"},
		{folded, "supernova", "{sn}"},
		{folded, "indices", "{index*}"},
		{folded, "spaced", "{out}"},
		{folded, "lonely", "null"},
		{folded, "lonely2", "null"},
		{folded, "", "null"},
		{folded, "nothing", "null"},
		{exact, "Supernova", "{SN}"},
		{exact, "supernova", "null"},
		{exact, "VORTAQ", "null"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(lexize(dsynonym_lexize, c.dict, c.word), c.expected) << c.word;
}

/* name=value;... or the error message. */
std::string
read_options(const std::string &text)
{
	List	   *opts = NIL;
	CaughtError e = catch_error([&] { opts = deserialize_deflist(PointerGetDatum(cstring_to_text(text.c_str()))); });

	// Any other error code becomes "?", so a right message with a wrong code still fails the
	// comparison.
	if (e.raised)
		return (e.sqlerrcode == ERRCODE_SYNTAX_ERROR ? "42601 " : "? ") + e.message;

	std::string out;
	ListElement *lc;

	foreach(lc, opts)
	{
		auto	   *def = static_cast<DefElem *>(lfirst(lc));

		// The closing semicolon keeps an empty value visible, as in "e=;".
		out += std::string(def->defname) + "=" + strVal(def->arg) + ";";
	}
	return out;
}

struct DeflistCase
{
	const char *text;
	const char *expected;
};

// White space alone may separate options, as the fourth entry shows. In the third, the reader sees
// two backslashes inside E'...' and gives back one.
const DeflistCase deflist_cases[] = {
	{"Synonyms = my_syn, CaseSensitive = true", "Synonyms=my_syn;CaseSensitive=true;"},
	{"a='it''s' b=\"x\"\"y\"", "a=it's;b=x\"y;"},
	{"\"Odd Name\" = E'c:\\\\d'", "Odd Name=c:\\d;"},
	{"a=1\t\v\f\r\nb=2", "a=1;b=2;"},
	{"a = 'open", "42601 invalid parameter list format: \"a = 'open\""},
	{"a b", "42601 invalid parameter list format: \"a b\""},
	{"lonely", "42601 invalid parameter list format: \"lonely\""},
};

TEST_F(DictTest, StoredOptionLists)
{
	for (const DeflistCase &c : deflist_cases)
		EXPECT_EQ(read_options(c.text), c.expected) << c.text;
}

/*
 * The writer quotes names only where they must be, doubles quotes and
 * backslashes, marks a value with a backslash by an E; the reader gives
 * every option back as it was written.
 */
TEST_F(DictTest, StoredOptionsWrittenAndReadBack)
{
	// Each pair needs a different treatment: an upper-case letter, a quote inside a name, an empty
	// value, a key word as a name, separators inside a value. The last value is a backslash and a
	// quote; both are doubled, giving E'\\'''.
	const std::pair<const char *, const char *> options[] = {
		{"a", "x"},
		{"b", "y\\z"},
		{"MixedCase", "it's"},
		{"odd \"name\"", "a,b \"c\""},
		{"e", ""},
		{"select", "kw"},
		{"sp", " lead = trail "},
		{"q", "\\'"},
	};
	List	   *list = NIL;
	std::string expected_read;

	for (const auto &[name, value] : options)
	{
		list = lappend(list, makeDefElem(pstrdup(name), reinterpret_cast<Node *>(makeString(pstrdup(value)))));
		expected_read += std::string(name) + "=" + value + ";";
	}

	char	   *stored = text_to_cstring(serialize_deflist(list));

	EXPECT_STREQ(stored, R"(a = 'x', b = E'y\\z', "MixedCase" = 'it''s', "odd ""name""" = 'a,b "c"', )"
				 R"(e = '', "select" = 'kw', sp = ' lead = trail ', q = E'\\''')");
	EXPECT_EQ(read_options(stored), expected_read);
}

/*
 * A locale whose classification calls 0xA0 white space: the byte stays
 * part of the value, as in every other database.  The locale is built
 * with localedef into a directory of the test's own (the process keeps
 * it, so the case runs on its own).
 */
TEST_F(DictTest, NoBreakSpaceIsNoSeparator)
{
	// Everything below changes LOCPATH and LC_CTYPE for the whole process, which would reach other
	// cases.
	if (!vq_test_in_fresh_process())
		return;

	std::string dir = std::filesystem::temp_directory_path().string() + "/" + base("locale");
	std::error_code ec;

	std::filesystem::create_directories(dir, ec);
	{
		// The inner block closes the stream, so the file is complete on disk before localedef
		// reads it.
		std::ofstream src(dir + "/nbsp");

		src << "LC_CTYPE\n"
			   "upper <U0041>..<U005A>\nlower <U0061>..<U007A>\ndigit <U0030>..<U0039>\n"
			   "space <U0020>;<U000C>;<U000A>;<U000D>;<U0009>;<U000B>;<U00A0>\n"
			   "blank <U0020>;<U0009>;<U00A0>\n"
			   "toupper (<U0061>,<U0041>)\ntolower (<U0041>,<U0061>)\n"
			   "END LC_CTYPE\n";
	}

	// The -c option makes localedef write the locale even when it has warnings about this minimal
	// source.
	std::string cmd = "localedef -c -i " + dir + "/nbsp -f ISO-8859-1 " + dir + "/vq_nbsp.ISO-8859-1 >/dev/null 2>&1";
	int			rc = std::system(cmd.c_str());

	// Must be set before setlocale, which looks for the locale in this directory.
	setenv("LOCPATH", dir.c_str(), 1);

	// Whether the locale loads decides, not the exit status, which can be nonzero for mere
	// warnings.
	bool		have = std::setlocale(LC_CTYPE, "vq_nbsp.ISO-8859-1") != nullptr;

	if (!have)
	{
		std::filesystem::remove_all(dir, ec);
		GTEST_SKIP() << "localedef could not build the locale (status " << rc << ")";
	}
	// Without this the checks below could pass under a locale that does not exercise them.
	ASSERT_NE(isspace(0xA0), 0) << "the locale calls 0xA0 white space";
	// A reader that split at 0xA0 would find a stray y after the value x; the next check covers
	// the byte at the end of a value.
	EXPECT_EQ(read_options("a = x\xa0y, b = 2"), "a=x\xa0y;b=2;");
	EXPECT_EQ(read_options("a = 1\xa0"), "a=1\xa0;");
	for (const DeflistCase &c : deflist_cases)
		EXPECT_EQ(read_options(c.text), c.expected) << c.text;
	std::setlocale(LC_CTYPE, "C");
	std::filesystem::remove_all(dir, ec);
}
}							/* namespace */
