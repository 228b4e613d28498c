/*
 * ts_pipeline_test.cpp
 *	  Documents through configurations of a cluster's own catalog rows:
 *	  stop words leave gaps, the thesaurus replaces phrases (two-word
 *	  phrases, the longer of two phrases that begin alike, "?" for a stop
 *	  word, words kept as written, the later of two equal phrases), a
 *	  phrase given up when a token of another mapping comes between leaves
 *	  nothing of its attempt behind, a headline over a replaced phrase, and
 *	  the thesaurus's errors.
 */
#include "fixture_session.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "port/path.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace
{
// The parser and the two templates are only referred to by the rows below, so the cluster's
// catalog must already hold them. The five 919xx OIDs belong to rows that SetUp adds itself.
constexpr Oid kParser = 9710;			/* default */
constexpr Oid kSimpleTemplate = 9711;
constexpr Oid kThesaurusTemplate = 9714;
constexpr Oid kConfig = 91950;
constexpr Oid kStopConfig = 91951;
constexpr Oid kStopDict = 91960;
constexpr Oid kThesaurus = 91961;

// SetUp writes the data files first, then adds catalog rows whose options name those files, and
// commits. Each test then opens a transaction of its own and reaches the dictionaries through
// these rows, or calls thesaurus_init directly with a list from options().
class TsPipelineTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A fatal assertion in the base SetUp returns only from that function, so it has to be
		// asked for here before the session is used.
		if (HasFatalFailure())
			return;
		// Every test uses the same OIDs again, so nothing cached under them by an earlier test may
		// answer for the new rows.
		flush();
		stop_ = install("stop", "stop", "the\n");
		// Substitutes pass through vq_stop_simple, which turns SN into sn, while the star keeps
		// OTT as written. The "?" needs a stop word in its place: "a the b" becomes ab, but "a b"
		// stays two words.
		rules_ = install("rules", "ths",
						 "# phrases and what they become\n"
						 "Supernovae stars : SN\n"
						 "supernovae : sne\n"
						 "one two three : *OTT\n"
						 "one two : onetwo\n"
						 "a ? b : ab\n"
						 "same phrase : first\n"
						 "same phrase : second\n"
						 "\n");
		begin();
		add_config(kConfig, "vq_thes_cfg");
		add_config(kStopConfig, "vq_stop_cfg");
		add_dict(kStopDict, "vq_stop_simple", kSimpleTemplate, "StopWords = " + stop_);
		add_dict(kThesaurus, "vq_thes", kThesaurusTemplate, "DictFile = " + rules_ + ", Dictionary = vq_stop_simple");
		// Words arrive as token type 1 and try the thesaurus first, then the stop dictionary. A
		// number arrives as type 22, which has no thesaurus mapping, and that is what breaks off a
		// phrase in "one two 5".
		add_mapping(kConfig, 1, 1, kThesaurus);
		add_mapping(kConfig, 1, 2, kStopDict);
		add_mapping(kConfig, 22, 1, kStopDict);
		add_mapping(kStopConfig, 1, 1, kStopDict);
		commit();
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		flush();
		std::error_code ec;

		// With an error_code, remove reports a failure there instead of throwing, so the remaining
		// files and the base TearDown still get their turn.
		for (const std::string &f : written_)
			std::filesystem::remove(f, ec);
		VqFixtureSessionTest::TearDown();
	}

	// Runs the callbacks registered for the three syscaches directly, without any catalog change;
	// by PostgreSQL's convention a hash value of 0 stands for all entries.
	static void flush()
	{
		for (int id : {TextSearchParserByOid, TextSearchDictionaryByOid, TextSearchConfigByOid})
			CallSyscacheCallbacks(id, 0);
	}

	// Returns the bare name, without directory or extension, because that is the form the
	// dictionary options take: tag "stop" in process 123 gives vqtest_123_stop. The temporary
	// stream is destroyed at the end of its statement, so the file is complete before the name is
	// handed out.
	std::string install(const char *tag, const char *ext, const std::string &bytes)
	{
		char		share[MAXVQPATH];
		std::error_code ec;

		get_share_path(my_exec_path, share);

		std::string dir = std::string(share) + "/tsearch_data";
		std::string name = std::string("vqtest_") + std::to_string(static_cast<long>(getpid())) + "_" + tag;

		std::filesystem::create_directories(dir, ec);
		std::ofstream(dir + "/" + name + "." + ext, std::ios::binary) << bytes;
		written_.push_back(dir + "/" + name + "." + ext);
		return name;
	}

	static void add_config(Oid oid, const char *name)
	{
		// The row's Datum points at this local buffer, which must therefore live until the add
		// call has returned.
		NameData	n;

		namestrcpy(&n, name);
		vq_test_catalog_add_row(relation_oid::vq_ts_config, oid,
								{{"cfgname", PointerGetDatum(&n)},
								 {"cfgnamespace", ObjectIdGetDatum(namespace_oid::public_)},
								 {"cfgowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
								 {"cfgparser", ObjectIdGetDatum(kParser)}});
	}

	// The options are stored as one text of "name = value" pairs separated by commas. The file
	// names from install consist of letters, digits and underscores, so they stand there without
	// quotes.
	static void add_dict(Oid oid, const char *name, Oid tmpl, const std::string &options)
	{
		NameData	n;

		namestrcpy(&n, name);
		vq_test_catalog_add_row(relation_oid::vq_ts_dict, oid,
								{{"dictname", PointerGetDatum(&n)},
								 {"dictnamespace", ObjectIdGetDatum(namespace_oid::public_)},
								 {"dictowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
								 {"dicttemplate", ObjectIdGetDatum(tmpl)},
								 {"dictinitoption", PointerGetDatum(cstring_to_text(options.c_str()))}});
	}

	// The sequence number sets the order in which the dictionaries of one token type are tried.
	static void add_mapping(Oid cfg, int tokentype, int seqno, Oid dict)
	{
		vq_test_catalog_add_row(relation_oid::vq_ts_config_map, InvalidOid,
								{{"mapcfg", ObjectIdGetDatum(cfg)},
								 {"maptokentype", Int32GetDatum(tokentype)},
								 {"mapseqno", Int32GetDatum(seqno)},
								 {"mapdict", ObjectIdGetDatum(dict)}});
	}

	// The output lists lexemes in their sort order, not by position, which is why "one two four"
	// is expected as 'four':2 before 'onetwo':1.
	static std::string vector(Oid cfg, const char *doc)
	{
		Datum		v = DirectFunctionCall2(to_tsvector_byid, ObjectIdGetDatum(cfg),
											PointerGetDatum(cstring_to_text(doc)));

		return DatumGetCString(DirectFunctionCall1(tsvectorout, v));
	}

	// Keeps the pairs in order and repeated names too, which the case of a doubled parameter
	// needs. The strings are copied because the caller's temporaries end with its expression.
	static List *options(std::initializer_list<std::pair<const char *, std::string>> pairs)
	{
		List	   *l = NIL;

		for (const auto &[name, value] : pairs)
			l = lappend(l, makeDefElem(pstrdup(name), reinterpret_cast<Node *>(makeString(pstrdup(value.c_str())))));
		return l;
	}

	std::string stop_;
	std::string rules_;
	std::vector<std::string> written_;
};
}							/* namespace */

// A stop word yields no lexeme but still counts as a position: in "The fat the rats the", fat is 2
// and rats is 4. The capitalized "The" is dropped as well, though the list holds only "the".
TEST_F(TsPipelineTest, StopWordsLeaveGaps)
{
	begin();
	EXPECT_EQ(vector(kStopConfig, "the fat rats"), "'fat':2 'rats':3");
	EXPECT_EQ(vector(kStopConfig, "The fat the rats the"), "'fat':2 'rats':4");
	EXPECT_EQ(vector(kStopConfig, "the the"), "");
	commit();
}

// A replaced phrase takes a single position, so in "one two three four" the last word is at 2. An
// abandoned phrase gives its positions back: "one two 5" has 1, 2 and 3.
TEST_F(TsPipelineTest, ThesaurusPhrases)
{
	const struct
	{
		const char *doc;
		const char *expected;
	}			cases[] = {
		{"Supernovae stars are", "'are':2 'sn':1"},
		{"supernovae are", "'are':2 'sne':1"},
		{"supernovae", "'sne':1"},
		{"stars", "'stars':1"},
		{"one two three four", "'OTT':1 'four':2"},
		{"one two four", "'four':2 'onetwo':1"},
		{"one two", "'onetwo':1"},
		{"one four", "'four':2 'one':1"},
		{"a the b c", "'ab':1 'c':2"},
		{"a b", "'a':1 'b':2"},
		{"same phrase", "'second':1"},
		/* a number comes between: the attempt is given up and its words stay themselves */
		{"one two 5", "'5':3 'one':1 'two':2"},
		{"one two 5 one four", "'5':3 'four':5 'one':1,4 'two':2"},
		{"x one two", "'onetwo':2 'x':1"},
	};

	begin();
	for (const auto &c : cases)
		EXPECT_EQ(vector(kConfig, c.doc), c.expected) << c.doc;

	/* Alone, a phrase's first word gives its own rule when there is one. */
	Datum		a = DirectFunctionCall2(ts_lexize, ObjectIdGetDatum(kThesaurus),
										PointerGetDatum(cstring_to_text("supernovae")));

	EXPECT_EQ(std::string(DatumGetCString(DirectFunctionCall1(array_out, a))), "{sne}");
	commit();
}

/*
 * A headline marks every token a phrase consumed with the phrase's
 * lexemes, the blanks between its words too; a stop word matches nothing.
 */
TEST_F(TsPipelineTest, HeadlineOfThesaurusPhrase)
{
	begin();

	// The operator & binds tighter than |, so this reads (sn & are) | the.
	Datum		query = DirectFunctionCall1(tsqueryin, CStringGetDatum("sn & are | the"));
	Datum		hl = DirectFunctionCall3(ts_headline_byid, ObjectIdGetDatum(kConfig),
										 PointerGetDatum(cstring_to_text("x Supernovae stars are the end")), query);

	EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(hl)))),
			  "x <b>Supernovae</b><b> </b><b>stars</b> <b>are</b> the end");
	commit();
}

// Each option list goes straight to thesaurus_init, so the faulty files need no dictionary rows of
// their own.
TEST_F(TsPipelineTest, ThesaurusErrors)
{
	// The second line has its colon before any sample word; the first is a valid rule.
	std::string no_sample = install("nosample", "ths", "good : fine\n: x\n");
	std::string no_subst = install("nosubst", "ths", "a b :\n");
	// The word "the" is in the stop list of vq_stop_simple, and a sample has to write "?" in such
	// a place.
	std::string stop_sample = install("stopsample", "ths", "a the : x\n");
	const struct
	{
		List	   *opts;
		int			sqlstate;
		std::string message;
	}			cases[] = {
		{options({{"DictFile", no_sample}, {"Dictionary", "vq_stop_simple"}}), ERRCODE_CONFIG_FILE_ERROR,
			"unexpected delimiter"},
		{options({{"DictFile", no_subst}, {"Dictionary", "vq_stop_simple"}}), ERRCODE_CONFIG_FILE_ERROR,
			"unexpected end of line"},
		{options({{"DictFile", stop_sample}, {"Dictionary", "vq_stop_simple"}}), ERRCODE_CONFIG_FILE_ERROR,
			"thesaurus sample word \"the\" is a stop word (rule 1)"},
		{options({{"DictFile", rules_}, {"Dictionary", "vq_thes"}}), ERRCODE_INTERNAL_ERROR,
			"forbidden call of thesaurus or nested call"},
		{options({{"Dictionary", "vq_stop_simple"}}), ERRCODE_INVALID_PARAMETER_VALUE, "missing DictFile parameter"},
		{options({{"DictFile", rules_}}), ERRCODE_INVALID_PARAMETER_VALUE, "missing Dictionary parameter"},
		{options({{"DictFile", rules_}, {"Dictionary", "vq_stop_simple"}, {"dictionary", "simple"}}),
			ERRCODE_INVALID_PARAMETER_VALUE, "multiple Dictionary parameters"},
		{options({{"Lexicon", "x"}}), ERRCODE_INVALID_PARAMETER_VALUE, "unrecognized Thesaurus parameter: \"Lexicon\""},
	};

	begin();
	for (const auto &c : cases)
	{
		// The error is caught for each case, so one loop and one transaction serve them all.
		CaughtError e = catch_error([&] { DirectFunctionCall1(thesaurus_init, PointerGetDatum(c.opts)); });

		EXPECT_TRUE(e.raised) << c.message;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.message;
		EXPECT_EQ(e.message, c.message);
	}
	commit();
}
