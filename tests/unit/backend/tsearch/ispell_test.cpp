/*
 * ispell_test.cpp
 *	  The Ispell dictionary over the word list and the two affix files
 *	  beside this file and small files the cases write: both affix-file
 *	  formats and their detection, the three kinds of rule condition,
 *	  flags of a word listed twice, flag texts cut at 15 bytes, rules that
 *	  only strip, prefixes combined with suffixes, compound words, the
 *	  length limit, base forms longer than the lookup's old buffers, the
 *	  errors, and ts_lexize over a dictionary row of the catalog.
 */
#include "fixture_session.h"
#include "vq_test_child.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "port/path.h"
#include "tsearch/spell.h"
#include "tsearch/ts_public.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/inval.h"
#include "utils/syscache.h"
#include "utils/vq_locale.h"

namespace
{
constexpr Oid kIspellTemplate = 9713;
constexpr Oid kIspellDict = 91970;

class IspellTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		words_ = install("words", "dict", fixture("vq_words.dict"));
		classic_ = install("classic", "affix", fixture("vq_classic.affix"));
		hunspell_ = install("hunspell", "affix", fixture("vq_hunspell.affix"));
		begin();
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CallSyscacheCallbacks(TextSearchDictionaryByOid, 0);
		std::error_code ec;

		for (const std::string &f : written_)
			std::filesystem::remove(f, ec);
		VqFixtureSessionTest::TearDown();
	}

	static std::string fixture(const char *name)
	{
		std::ifstream in(std::string(VQ_TSEARCH_FIXTURES) + "/" + name, std::ios::binary);
		std::stringstream s;

		s << in.rdbuf();
		return s.str();
	}

	static std::string data_dir()
	{
		char		share[MAXVQPATH];

		get_share_path(my_exec_path, share);
		return std::string(share) + "/tsearch_data";
	}

	/* Puts bytes at <share>/tsearch_data/<name>.<ext>, a name of this process; returns the name. */
	std::string install(const char *tag, const char *ext, const std::string &bytes)
	{
		std::error_code ec;
		std::string dir = data_dir();
		std::string name = std::string("vqtest_") + std::to_string(static_cast<long>(getpid())) + "_" + tag;

		std::filesystem::create_directories(dir, ec);
		std::ofstream(dir + "/" + name + "." + ext, std::ios::binary) << bytes;
		written_.push_back(dir + "/" + name + "." + ext);
		return name;
	}

	static List *options(std::initializer_list<std::pair<const char *, std::string>> pairs)
	{
		List	   *l = NIL;

		for (const auto &[name, value] : pairs)
			l = lappend(l, makeDefElem(pstrdup(name), reinterpret_cast<Node *>(makeString(pstrdup(value.c_str())))));
		return l;
	}

	static CaughtError init(List *opts, void **data)
	{
		return catch_error([&] { *data = DatumGetPointer(DirectFunctionCall1(dispell_init, PointerGetDatum(opts))); });
	}

	void *dictionary(const std::string &dict, const std::string &affix, const std::string &stop = "")
	{
		void	   *data = nullptr;
		List	   *opts = stop.empty() ? options({{"DictFile", dict}, {"AffFile", affix}})
			: options({{"DictFile", dict}, {"AffFile", affix}, {"StopWords", stop}});
		CaughtError e = init(opts, &data);

		EXPECT_FALSE(e.raised) << e.message << " " << e.context;
		return data;
	}

	/* "null", or each lexeme as lexeme:variant, blank-separated. */
	static std::string lexize(void *data, const std::string &word)
	{
		DictCallState state = {};
		auto	   *res = reinterpret_cast<TSDictLexeme *>(DatumGetPointer(
			DirectFunctionCall4Coll(dispell_lexize, InvalidOid, PointerGetDatum(data), PointerGetDatum(word.c_str()),
									Int32GetDatum(static_cast<int32>(word.size())), PointerGetDatum(&state))));

		if (res == nullptr)
			return "null";

		std::string out;

		for (TSDictLexeme *p = res; p->lexeme != nullptr; p++)
			out += std::string(p != res ? " " : "") + p->lexeme + ":" + std::to_string(p->variant);
		return out;
	}

	struct LexizeCase
	{
		const char *word;
		const char *expected;
	};

	static void expect_all(void *data, std::initializer_list<LexizeCase> cases, const char *what)
	{
		for (const LexizeCase &c : cases)
			EXPECT_EQ(lexize(data, c.word), c.expected) << what << ": " << c.word;
	}

	std::string words_;
	std::string classic_;
	std::string hunspell_;
	std::vector<std::string> written_;
};

/* The same word list under the new format: every condition kind, flags, cross products, compounds. */
TEST_F(IspellTest, NewFormatAffixes)
{
	void	   *d = dictionary(words_, hunspell_);

	ASSERT_NE(d, nullptr);
	expect_all(d, {
		{"book", "book:1"},
		{"BOOKS", "book:1"},
		{"unbook", "book:1"},
		/* both rules cross products: the base word need not carry the prefix flag */
		{"unbooks", "book:1"},
		/* the suffix rule is none: the base word must carry the prefix flag */
		{"unwalked", "walk:1"},
		{"unbaked", "null"},
		/* letters and groups */
		{"cries", "cry:1"},
		{"crys", "null"},
		{"walked", "walk:1"},
		{"baked", "bake:1"},
		{"bakeed", "null"},
		/* a condition with a dot among letters goes to the regular-expression engine */
		{"baking", "bake:1"},
		{"joking", "null"},
		/* append field 0: the rule only strips */
		{"bak", "bake:1"},
		/* a word listed twice has both flag sets */
		{"rats", "rat:1"},
		{"rated", "rat:1"},
		/* flag text cut at 15 bytes: S is the 17th flag */
		{"cuted", "cut:1"},
		{"cuts", "null"},
		/* a rule under the header of another flag is ignored */
		{"cutzz", "null"},
		/* the flag text ends at white space */
		{"runs", "run:1"},
		{"plain", "plain:1"},
		{"walking", "null"},
		{"", "null"},
		/* compounds: the parts, then the last part reduced */
		{"football", "foot:1 ball:1"},
		{"footballs", "foot:1 ball:1"},
		{"bar", "null"},
		{"footbar", "foot:1 bar:1"},
		/* a word only for compounds may stand anywhere in one */
		{"barfoot", "bar:1 foot:1"},
		{"handbag", "handbag:1 hand:2 bag:2"},
		{"footxyz", "null"},
	}, "new format");
}

TEST_F(IspellTest, ClassicFormatAffixes)
{
	void	   *d = dictionary(words_, classic_);

	ASSERT_NE(d, nullptr);
	expect_all(d, {
		{"books", "book:1"},
		{"unbooks", "book:1"},
		{"unwalked", "walk:1"},
		{"unbaked", "null"},
		{"cries", "cry:1"},
		{"crys", "null"},
		{"baked", "bake:1"},
		{"baking", "bake:1"},
		{"joking", "null"},
		{"rated", "rat:1"},
		/* no compound flags in this file: no splitting */
		{"football", "null"},
		{"bak", "null"},
	}, "classic format");

	std::string compound = install("ccompound", "affix", "compoundwords controlled Z\nsuffixes\nflag S:\n . > s\n");
	std::string loose = install("loose", "affix", "flag S:\n . > s\n");
	void	   *c = dictionary(words_, compound);
	void	   *l = dictionary(words_, loose);

	expect_all(c, {{"football", "foot:1 ball:1"}, {"balls", "ball:1"}}, "classic compounds");
	/* rules outside a section are no rules */
	expect_all(l, {{"books", "null"}, {"book", "book:1"}}, "rules outside a section");
}

TEST_F(IspellTest, StopWordsAndLength)
{
	std::string stop = install("stop", "stop", "ball\nBook\n");
	std::string w256(256, 'w');
	std::string w257(257, 'w');
	std::string longdict = install("long", "dict", w256 + "/S\n" + w257 + "\n");
	void	   *d = dictionary(words_, hunspell_, stop);
	void	   *l = dictionary(longdict, hunspell_);

	expect_all(d, {{"books", ""}, {"football", "foot:1"}, {"walked", "walk:1"}}, "stop words");
	EXPECT_EQ(lexize(l, w256), w256 + ":1");
	EXPECT_EQ(lexize(l, w257), "null");
	EXPECT_EQ(lexize(l, w256 + "s"), "null") << "a derived word of 257 bytes";
}

/* A long word with a long strip text: the base form is built whole. */
TEST_F(IspellTest, LongBaseForms)
{
	std::string stem(200, 'q');
	std::string strip(400, 'x');
	std::string affix = install("longstrip", "affix", "SFX L N 1\nSFX L " + strip + " l .\n");
	std::string dict = install("longstrip", "dict", stem + strip + "/L\n");
	void	   *d = dictionary(dict, affix);

	EXPECT_EQ(lexize(d, stem + "l"), stem + strip + ":1");
	EXPECT_EQ(lexize(d, stem + "m"), "null");
}

TEST_F(IspellTest, FormatDetection)
{
	std::string sfx_first = install("sfxfirst", "affix", "SFX S Y 1\nSFX S 0 s .\nsuffixes\n");
	std::string mixed = install("mixed", "affix", "suffixes\nflag S:\n . > s\nSFX S Y 1\nSFX S 0 s .\n");
	std::string flag_long = install("flaglong", "affix", "FLAG long\nSFX S Y 1\n");
	std::string bad_entry = install("badentry", "affix", "suffixes\nflag S:\n . > 1s\n");
	std::string bad_regex = install("badregex", "affix", "SFX S Y 1\nSFX S 0 s a(b\n");
	std::string no_flag = install("noflag", "affix", "COMPOUNDFLAG\n");

	expect_all(dictionary(words_, sfx_first), {{"books", "book:1"}, {"runs", "run:1"}}, "new format first");

	const struct
	{
		List	   *opts;
		int			sqlstate;
		std::string message;
	}			cases[] = {
		{options({{"DictFile", words_}, {"AffFile", mixed}}), ERRCODE_CONFIG_FILE_ERROR,
			"affix file contains both old-style and new-style commands"},
		{options({{"DictFile", words_}, {"AffFile", flag_long}}), ERRCODE_CONFIG_FILE_ERROR,
			"Ispell dictionary supports only default flag value"},
		{options({{"DictFile", words_}, {"AffFile", bad_entry}}), ERRCODE_CONFIG_FILE_ERROR, "syntax error"},
		{options({{"DictFile", words_}, {"AffFile", bad_regex}}), ERRCODE_INVALID_REGULAR_EXPRESSION,
			"invalid regular expression: parentheses () not balanced"},
		{options({{"DictFile", words_}, {"AffFile", no_flag}}), ERRCODE_CONFIG_FILE_ERROR, "syntax error"},
		{NIL, ERRCODE_INVALID_PARAMETER_VALUE, "missing AffFile parameter"},
		{options({{"AffFile", hunspell_}}), ERRCODE_INVALID_PARAMETER_VALUE, "missing DictFile parameter"},
		{options({{"DictFile", words_}, {"dictfile", words_}}), ERRCODE_INVALID_PARAMETER_VALUE,
			"multiple DictFile parameters"},
		{options({{"AffFile", hunspell_}, {"AFFFILE", hunspell_}}), ERRCODE_INVALID_PARAMETER_VALUE,
			"multiple AffFile parameters"},
		{options({{"StopWords", "english"}, {"stopwords", "english"}}), ERRCODE_INVALID_PARAMETER_VALUE,
			"multiple StopWords parameters"},
		{options({{"Lexicon", "x"}}), ERRCODE_INVALID_PARAMETER_VALUE, "unrecognized Ispell parameter: \"Lexicon\""},
		{options({{"DictFile", "vq_no_such_file"}}), ERRCODE_CONFIG_FILE_ERROR,
			"could not open dictionary file \"" + data_dir() + "/vq_no_such_file.dict\": No such file or directory"},
		{options({{"DictFile", words_}, {"AffFile", "vq_no_such_file"}}), ERRCODE_CONFIG_FILE_ERROR,
			"could not open affix file \"" + data_dir() + "/vq_no_such_file.affix\": No such file or directory"},
	};

	for (const auto &c : cases)
	{
		void	   *data = nullptr;
		CaughtError e = init(c.opts, &data);

		EXPECT_TRUE(e.raised) << c.message;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.message;
		EXPECT_EQ(e.message, c.message);
	}

	/* The errors of a file name its line. */
	void	   *data = nullptr;
	CaughtError e = init(options({{"DictFile", words_}, {"AffFile", mixed}}), &data);

	EXPECT_NE(e.context.find("line 4 of configuration file"), std::string::npos) << e.context;
}

TEST_F(IspellTest, SimplePatterns)
{
	const struct
	{
		const char *mask;
		bool		simple;
	}			kinds[] = {
		{"y", true}, {"[^aeiou]y", true}, {"[sx]", true}, {"ab[cd]e", true},
		{"a.e", false}, {"[", false}, {"[]", false}, {"[ab", false}, {"a]", false}, {"[a-z]", false}, {"^a", false},
	};

	for (const auto &k : kinds)
		EXPECT_EQ(RS_isRegis(k.mask), k.simple) << k.mask;

	const struct
	{
		const char *mask;
		bool		is_suffix;
		const char *word;
		bool		matches;
	}			runs[] = {
		{"[^aeiou]y", true, "cry", true},
		{"[^aeiou]y", true, "boy", false},
		{"[^aeiou]y", true, "y", false},
		{"[^sxy]", true, "book", true},
		{"[^sxy]", true, "box", false},
		{"[sx]", false, "sun", true},
		{"[sx]", false, "bus", false},
		{"ab", false, "abc", true},
		{"ab", true, "abc", false},
	};

	for (const auto &r : runs)
	{
		SimplePattern p;

		RS_compile(&p, r.is_suffix, r.mask);
		EXPECT_EQ(RS_execute(&p, r.word), r.matches) << r.mask << " " << r.word;
		RS_free(&p);
	}
}

/* Under UTF-8: multibyte letters in patterns are whole characters; flags must be single bytes. */
TEST_F(IspellTest, MultibyteCharacters)
{
	if (!vq_test_in_fresh_process())
		return;
	if (vq_perm_setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
		GTEST_SKIP() << "no C.UTF-8 locale";
	SetDatabaseEncoding(VQ_UTF8);

	const struct
	{
		const char *word;
		bool		matches;
	}			runs[] = {
		{"caf\xc3\xa9\xc3\xa8", true},
		{"caf\xc3\xa9\xc3\xa9", false},
		{"\xc3\xa8", false},
		{"x\xc3\xa9\xc3\xa0", true},
	};
	SimplePattern p;

	ASSERT_TRUE(RS_isRegis("\xc3\xa9[\xc3\xa0\xc3\xa8]"));
	RS_compile(&p, true, "\xc3\xa9[\xc3\xa0\xc3\xa8]");
	EXPECT_EQ(p.element_count, 2);
	for (const auto &r : runs)
		EXPECT_EQ(RS_execute(&p, r.word), r.matches) << r.word;
	RS_free(&p);

	std::string mb_flag = install("mbflag", "affix", "COMPOUNDFLAG \xc3\xa9\n");
	std::string accents = install("accents", "affix", "SFX E N 1\nSFX E 0 \xc3\xa9 [^\xc3\xa9]\n");
	std::string adict = install("accents", "dict", "caf/E\n");
	void	   *data = nullptr;
	CaughtError e = init(options({{"DictFile", words_}, {"AffFile", mb_flag}}), &data);

	EXPECT_EQ(e.sqlerrcode, ERRCODE_CONFIG_FILE_ERROR);
	EXPECT_EQ(e.message, "multibyte flag character is not allowed");
	expect_all(dictionary(adict, accents), {{"caf\xc3\xa9", "caf:1"}, {"caf\xc3\xa9\xc3\xa9", "null"}}, "multibyte affix");
}

TEST_F(IspellTest, LexizeThroughCatalog)
{
	NameData	n;
	std::string opts = "DictFile = " + words_ + ", AffFile = " + hunspell_;

	namestrcpy(&n, "vq_ispell");
	vq_test_catalog_add_row(relation_oid::vq_ts_dict, kIspellDict,
							{{"dictname", PointerGetDatum(&n)},
							 {"dictnamespace", ObjectIdGetDatum(namespace_oid::public_)},
							 {"dictowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
							 {"dicttemplate", ObjectIdGetDatum(kIspellTemplate)},
							 {"dictinitoption", PointerGetDatum(cstring_to_text(opts.c_str()))}});
	commit();
	begin();

	const LexizeCase cases[] = {
		{"Books", "{book}"},
		{"football", "{foot,ball}"},
		{"handbag", "{handbag,hand,bag}"},
	};

	for (const LexizeCase &c : cases)
	{
		Datum		a = DirectFunctionCall2(ts_lexize, ObjectIdGetDatum(kIspellDict),
											PointerGetDatum(cstring_to_text(c.word)));

		EXPECT_EQ(std::string(DatumGetCString(DirectFunctionCall1(array_out, a))), c.expected) << c.word;
	}
	commit();
}
}							/* namespace */
