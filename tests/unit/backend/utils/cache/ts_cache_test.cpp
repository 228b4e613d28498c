/*
 * ts_cache_test.cpp
 *	  The text-search caches (parsers, configurations with their token-type
 *	  maps, dictionaries, the reader of stored dictionary options) and the
 *	  setting default_text_search_config over a cluster with text-search
 *	  configurations of its own: inside a transaction a name is resolved
 *	  along the search path and stored schema-qualified and quoted; a
 *	  missing one is refused, or only noted when the value is being tested
 *	  for storage; outside a transaction every name is kept as given.
 */
#include "fixture_session.h"
#include "guc_test_support.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_ts_dict.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_ts_config.h"
#include "catalog/vq_ts_template.h"
#include "commands/defrem.h"
#include "nodes/value.h"
#include "tsearch/ts_cache.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "vq_test_acl.h"

namespace
{

// Commits two configurations into the public schema, one of them with a name that needs quoting,
// and gives the tests set() to try a value and get back the error it raised, if any.
class TsConfigSettingTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A fatal assertion returns only from the function it is in, so a failed base setup has to
		// be noticed here before anything is written.
		if (HasFatalFailure())
			return;
		// set_config_option finds the setting by name, so the registry has to be there before a
		// test calls set().
		ensure_guc_registry();
		begin();
		for (auto [oid, name] : {std::pair{Oid{91900}, "plain_cfg"}, std::pair{Oid{91901}, "Mixed Cfg"}})
		{
			// The row's datum is a pointer to this buffer, so the buffer has to live until the add
			// call returns.
			NameData	cfgname;

			namestrcpy(&cfgname, name);
			vq_test_catalog_add_row(relation_oid::vq_ts_config, oid,
									{{"cfgname", PointerGetDatum(&cfgname)},
									 {"cfgnamespace", ObjectIdGetDatum(namespace_oid::public_)},
									 {"cfgowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)}});
		}
		// The rows are committed, so a test can abort its own transaction and still have them.
		commit();
	}

	void TearDown() override
	{
		// A failed assertion can return from a test in the middle of its transaction, so that is
		// ended first. The setting belongs to the process and not to the cluster, so it is put
		// back before the next test.
		vq_test_leave_transaction();
		guc_restore_boot("default_text_search_config");
		VqFixtureSessionTest::TearDown();
	}

	// With changeVal false the value is checked but not stored.
	static CaughtError set(const char *value, GucSource source = VQC_S_SESSION, bool changeVal = true)
	{
		// The level ERROR makes a refused value raise, and catch_error hands the error back for
		// the test to inspect.
		return catch_error([&] {
			(void) set_config_option("default_text_search_config", value, VQC_USERSET, source, GUC_ACTION_SET,
									 changeVal, ERROR);
		});
	}
};

}								/* namespace */

TEST_F(TsConfigSettingTest, NamesAreResolvedInsideATransaction)
{
	const struct
	{
		const char *value;
		GucSource	source;
		// The empty string in the tested row only means accepted; it is not compared, as nothing
		// is stored for that case.
		const char *stored;		/* null: refused */
		const char *notice;		/* null: none */
	}			cases[] = {
		{"plain_cfg", VQC_S_SESSION, "public.plain_cfg", nullptr},
		{"\"Mixed Cfg\"", VQC_S_SESSION, "public.\"Mixed Cfg\"", nullptr},
		{"public.plain_cfg", VQC_S_SESSION, "public.plain_cfg", nullptr},
		{"nope", VQC_S_SESSION, nullptr, nullptr},
		{"vq_catalog.plain_cfg", VQC_S_SESSION, nullptr, nullptr},
		{"nope", VQC_S_TEST, "", "text search configuration \"nope\" does not exist"},
	};

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.value);
		// A recorder per case keeps the notices of one case out of the next. It already listens
		// during the reset below, so that must not send a notice either.
		ReportRecorder rec;
		/* A tested value is only checked, as ALTER ROLE ... SET checks one. */
		const bool	test_only = c.source == VQC_S_TEST;

		// Every case starts from the same stored value, so a refusal can be shown to leave
		// public.plain_cfg in place.
		ASSERT_FALSE(set("plain_cfg").raised);

		CaughtError e = set(c.value, c.source, !test_only);

		if (c.stored == nullptr)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
			EXPECT_EQ(e.message,
					  std::string("invalid value for parameter \"default_text_search_config\": \"") + c.value + "\"");
			EXPECT_EQ(guc_value("default_text_search_config"), "public.plain_cfg");
			continue;
		}
		EXPECT_FALSE(e.raised) << e.message;
		if (!test_only)
		{
			EXPECT_EQ(guc_value("default_text_search_config"), c.stored);
		}
		// Only accepted values get this far. The list must match in full, so an unexpected notice
		// fails the case as well as a missing one.
		EXPECT_EQ(rec.messages_at(NOTICE),
				  c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
	}
	commit();

	/* Outside a transaction there is no catalog to read: the name stays as it was given. */
	CaughtError e = set("nope");

	EXPECT_FALSE(e.raised) << e.message;
	EXPECT_EQ(guc_value("default_text_search_config"), "nope");
}

namespace
{

constexpr Oid kParser = 91910;
constexpr Oid kNoStartParser = 91911;
constexpr Oid kConfig = 91920;
constexpr Oid kTemplate = 91930;
constexpr Oid kDict = 91940;
constexpr Oid kOtherDict = 91941;

/* Parsers, configurations and dictionaries of a cluster of their own. */
class TsCacheTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		/* Entries kept from an earlier cluster in this process are not this one's. */
		flush();
		begin();
		add_parser(kParser, "vq_prs", fn_oid::prsd_start, fn_oid::prsd_headline);
		// The start and headline functions are stored as 0; the missing start function is what
		// makes the lookup of this parser fail.
		add_parser(kNoStartParser, "vq_nostart", InvalidOid, InvalidOid);
		// One buffer serves all the rows below. That works because each row is added before the
		// next namestrcpy overwrites the name.
		NameData	name;

		namestrcpy(&name, "vq_cfg");
		vq_test_catalog_add_row(relation_oid::vq_ts_config, kConfig,
								{{"cfgname", PointerGetDatum(&name)},
								 {"cfgnamespace", ObjectIdGetDatum(namespace_oid::public_)},
								 {"cfgowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
								 {"cfgparser", ObjectIdGetDatum(kParser)}});
		namestrcpy(&name, "vq_tmpl");
		// No init function is given, so dictionaries of this template load without dictData until
		// a test sets one.
		vq_test_catalog_add_row(relation_oid::vq_ts_template, kTemplate,
								{{"tmplname", PointerGetDatum(&name)},
								 {"tmplnamespace", ObjectIdGetDatum(namespace_oid::public_)},
								 {"tmpllexize", ObjectIdGetDatum(fn_oid::dsimple_lexize)}});
		// Both dictionaries share the template, so one change to it affects both.
		for (auto [oid, dname] : {std::pair{kDict, "vq_dict"}, std::pair{kOtherDict, "vq_other_dict"}})
		{
			namestrcpy(&name, dname);
			vq_test_catalog_add_row(relation_oid::vq_ts_dict, oid,
									{{"dictname", PointerGetDatum(&name)},
									 {"dictnamespace", ObjectIdGetDatum(namespace_oid::public_)},
									 {"dictowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
									 {"dicttemplate", ObjectIdGetDatum(kTemplate)}});
		}
		commit();
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		guc_restore_boot("default_text_search_config");
		// The caches outlive the cluster, so the entries are invalidated again before the next
		// test uses the same OIDs for other rows.
		flush();
		VqFixtureSessionTest::TearDown();
	}

	// The hash value 0 stands for the whole cache and not a single row, so every entry kept under
	// these three ids is marked for reload.
	static void flush()
	{
		for (int id : {TextSearchParserByOid, TextSearchDictionaryByOid, TextSearchConfigByOid})
			CallSyscacheCallbacks(id, 0);
	}

	// Only the start and headline functions vary; the other three are the default parser's in each
	// row.
	static void add_parser(Oid oid, const char *name, Oid start, Oid headline)
	{
		NameData	prsname;

		namestrcpy(&prsname, name);
		vq_test_catalog_add_row(relation_oid::vq_ts_parser, oid,
								{{"prsname", PointerGetDatum(&prsname)},
								 {"prsnamespace", ObjectIdGetDatum(namespace_oid::public_)},
								 {"prsstart", ObjectIdGetDatum(start)},
								 {"prstoken", ObjectIdGetDatum(fn_oid::prsd_nexttoken)},
								 {"prsend", ObjectIdGetDatum(fn_oid::prsd_end)},
								 {"prsheadline", ObjectIdGetDatum(headline)},
								 {"prslextype", ObjectIdGetDatum(fn_oid::prsd_lextype)}});
	}

	// Map rows have no OID of their own, hence InvalidOid. The new row is not visible to the
	// current command, so callers run CommandCounterIncrement before they look the configuration
	// up. seqno sets the order of the dictionaries within one token type.
	static void add_mapping(int tokentype, int seqno, Oid dict)
	{
		vq_test_catalog_add_row(relation_oid::vq_ts_config_map, InvalidOid,
								{{"mapcfg", ObjectIdGetDatum(kConfig)},
								 {"maptokentype", Int32GetDatum(tokentype)},
								 {"mapseqno", Int32GetDatum(seqno)},
								 {"mapdict", ObjectIdGetDatum(dict)}});
	}

	/* The map as "type:dict,dict type:..." over every slot, empty ones too. */
	static std::string map_text(const TextSearchConfigEntry *cfg)
	{
		std::string out;

		for (int t = 0; t < cfg->lenmap; t++)
		{
			// An empty slot still prints its number and colon, so gaps show: a map with only type
			// 1 filled reads "0: 1:91940".
			out += (t > 0 ? " " : "") + std::to_string(t) + ":";
			for (int i = 0; i < cfg->map[t].len; i++)
				out += (i > 0 ? "," : "") + std::to_string(cfg->map[t].dictIds[i]);
		}
		return out;
	}
};

}								/* namespace */

TEST_F(TsCacheTest, ParsersCarryTheirMethods)
{
	begin();
	TextSearchParserEntry *prs = lookup_ts_parser_cache(kParser);

	EXPECT_TRUE(prs->isvalid);
	EXPECT_EQ(prs->startOid, fn_oid::prsd_start);
	EXPECT_EQ(prs->prsstart.fn_oid, fn_oid::prsd_start);
	EXPECT_EQ(prs->prstoken.fn_oid, fn_oid::prsd_nexttoken);
	EXPECT_EQ(prs->prsend.fn_oid, fn_oid::prsd_end);
	EXPECT_EQ(prs->prsheadline.fn_oid, fn_oid::prsd_headline);
	EXPECT_EQ(prs->lextypeOid, fn_oid::prsd_lextype);
	// The pointers are compared, not the contents, so a second entry built for the same parser
	// would fail.
	EXPECT_EQ(lookup_ts_parser_cache(kParser), prs) << "a repeated lookup answers the same entry";

	CaughtError e = catch_error([] { (void) lookup_ts_parser_cache(kNoStartParser); });

	EXPECT_EQ(e.message, "text search parser " + std::to_string(kNoStartParser) + " has no prsstart method");
	// No parser was added under 91919, so this is the error for a missing row and not for a
	// missing method.
	e = catch_error([] { (void) lookup_ts_parser_cache(91919); });
	EXPECT_EQ(e.message, "cache lookup failed for text search parser 91919");
	commit();
}

TEST_F(TsCacheTest, ConfigurationMapsHaveASlotPerTokenType)
{
	begin();
	TextSearchConfigEntry *cfg = lookup_ts_config_cache(kConfig);

	EXPECT_EQ(cfg->prsId, kParser);
	// Without rows there is no array at all: the length is 0 and the pointer null, so the map may
	// only be read within lenmap.
	EXPECT_EQ(cfg->lenmap, 0) << "no mapping rows yet";
	EXPECT_EQ(cfg->map, nullptr);

	/* Rows of token types 1, 3 and 5, written out of order; the second dictionary of 3 comes second. */
	add_mapping(5, 1, kDict);
	add_mapping(3, 2, kDict);
	add_mapping(3, 1, kOtherDict);
	add_mapping(1, 1, kDict);
	// Makes the new rows visible inside this transaction and delivers their invalidations, so that
	// the lookup below rebuilds the empty entry cached above.
	CommandCounterIncrement();

	cfg = lookup_ts_config_cache(kConfig);
	EXPECT_TRUE(cfg->isvalid);
	// The array is indexed directly by token type, so its length is the highest type plus one: 5 +
	// 1 = 6, with slots 0, 2 and 4 empty.
	EXPECT_EQ(cfg->lenmap, 6);
	EXPECT_EQ(map_text(cfg), "0: 1:91940 2: 3:91941,91940 4: 5:91940");
	commit();
}

TEST_F(TsCacheTest, OneTokenTypeTakesAtMostAHundredDictionaries)
{
	// The two cases sit on either side of the limit.
	const struct
	{
		int			rows;
		const char *error;		/* null: accepted */
	}			cases[] = {
		{100, nullptr},
		{101, "too many vq_ts_config_map entries for one token type"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.rows);
		begin();
		// All rows share token type 2 and one dictionary and differ only in seqno, so the limit
		// counts rows and not distinct dictionaries.
		for (int i = 1; i <= c.rows; i++)
			add_mapping(2, i, kDict);
		CommandCounterIncrement();

		// Stays null when the lookup raises, so it is read only after the assertion that nothing
		// was raised.
		TextSearchConfigEntry *cfg = nullptr;
		CaughtError e = catch_error([&] { cfg = lookup_ts_config_cache(kConfig); });

		if (c.error == nullptr)
		{
			ASSERT_FALSE(e.raised) << e.message;
			// Type 2 is the highest, so there are 2 + 1 = 3 slots.
			EXPECT_EQ(cfg->lenmap, 3);
			EXPECT_EQ(cfg->map[2].len, c.rows);
		}
		else
			EXPECT_EQ(e.message, c.error);
		// Drops this case's rows; otherwise the second case would add its 101 to the 100 already
		// there.
		abort();
	}

	/* A token type outside 1 .. 256 is refused. */
	begin();
	add_mapping(257, 1, kDict);
	CommandCounterIncrement();
	CaughtError e = catch_error([] { (void) lookup_ts_config_cache(kConfig); });

	EXPECT_EQ(e.message, "maptokentype value 257 is out of range");
	abort();
}

TEST_F(TsCacheTest, DictionariesReloadInTheirOwnContext)
{
	begin();
	TextSearchDictionaryEntry *dict = lookup_ts_dictionary_cache(kDict);

	EXPECT_TRUE(dict->isvalid);
	EXPECT_EQ(dict->lexizeOid, fn_oid::dsimple_lexize);
	EXPECT_EQ(dict->lexize.fn_oid, fn_oid::dsimple_lexize);
	EXPECT_EQ(dict->dictData, nullptr) << "the template has no init function";

	// Kept for comparison after the reload, which must reuse this context and not make another.
	const MemoryContext ctx = dict->dictCtx;

	ASSERT_NE(ctx, nullptr);
	EXPECT_STREQ(ctx->name, "vq_dict");
	EXPECT_EQ(lookup_ts_dictionary_cache(kOtherDict)->dictCtx->name, std::string("vq_other_dict"));

	/* A change of the template invalidates every dictionary; the reload keeps the context. */
	vq_test_set_column(TextSearchTemplateByOid, relation_oid::vq_ts_template, Anum_vq_ts_template_tmplinit,
					   ObjectIdGetDatum(InvalidOid), false, ObjectIdGetDatum(kTemplate));
	// The old pointer is still readable: an invalidation clears the flag and leaves the entry
	// where it is. The template had no init function before the change either, so it is the update
	// of the row that counts and not a new value.
	EXPECT_FALSE(dict->isvalid);

	TextSearchDictionaryEntry *again = lookup_ts_dictionary_cache(kDict);

	// The reload fills the same entry, so a pointer taken before the change stays good, provided
	// the entry is looked up again before use.
	EXPECT_EQ(again, dict);
	EXPECT_TRUE(again->isvalid);
	EXPECT_EQ(again->dictCtx, ctx);

	/* A template without a lexize function cannot serve. */
	vq_test_set_column(TextSearchTemplateByOid, relation_oid::vq_ts_template, Anum_vq_ts_template_tmpllexize,
					   ObjectIdGetDatum(InvalidOid), false, ObjectIdGetDatum(kTemplate));
	CaughtError e = catch_error([] { (void) lookup_ts_dictionary_cache(kDict); });

	EXPECT_EQ(e.message, "text search template " + std::to_string(kTemplate) + " has no lexize method");
	// Takes back both changes to the template.
	abort();
}

TEST_F(TsCacheTest, TheTemplatesInitRunsInTheDictionarysContext)
{
	/*
	 * An init function whose answer is memory of the context it runs in: a
	 * built-in that returns a new text (it takes no notice of the options).
	 */
	constexpr Oid kInit = 91950;

	begin();
	// For an internal-language function the source text is the name of the built-in to call. The
	// internal argument type gives it the signature of an init function.
	vq_test_catalog_add_function({.oid = kInit, .name = "vq_dict_init", .lang = language_oid::internal,
								  .argtypes = {type_oid::internal}, .rettype = type_oid::text, .src = "timeofday"});
	// These options are well formed, so the load gets past parsing them and reaches the init call.
	vq_test_set_column(TextSearchDictionaryByOid, relation_oid::vq_ts_dict, Anum_vq_ts_dict_dictinitoption,
					   PointerGetDatum(cstring_to_text("StopWords = english")), false, ObjectIdGetDatum(kDict));
	vq_test_set_column(TextSearchTemplateByOid, relation_oid::vq_ts_template, Anum_vq_ts_template_tmplinit,
					   ObjectIdGetDatum(kInit), false, ObjectIdGetDatum(kTemplate));

	TextSearchDictionaryEntry *dict = lookup_ts_dictionary_cache(kDict);

	// GetMemoryChunkContext reads the bookkeeping stored just before the chunk, so a null pointer
	// has to be ruled out first.
	ASSERT_NE(dict->dictData, nullptr);
	// Data in the dictionary's own context lasts as long as the entry and is not lost with the
	// context of the caller.
	EXPECT_EQ(GetMemoryChunkContext(dict->dictData), dict->dictCtx);

	/* A malformed options text stops the load; the entry stays invalid and the next lookup tries again. */
	vq_test_set_column(TextSearchDictionaryByOid, relation_oid::vq_ts_dict, Anum_vq_ts_dict_dictinitoption,
					   PointerGetDatum(cstring_to_text("StopWords english")), false, ObjectIdGetDatum(kDict));

	CaughtError e = catch_error([] { (void) lookup_ts_dictionary_cache(kDict); });

	EXPECT_EQ(e.message, "invalid parameter list format: \"StopWords english\"");
	// dict still points at the same entry, so this reads the state the failed load left behind.
	EXPECT_FALSE(dict->isvalid);
	// The value 0 with the null flag set removes the options, and the lookup after it must then
	// load the entry in full.
	vq_test_set_column(TextSearchDictionaryByOid, relation_oid::vq_ts_dict, Anum_vq_ts_dict_dictinitoption, 0, true,
					   ObjectIdGetDatum(kDict));
	EXPECT_TRUE(lookup_ts_dictionary_cache(kDict)->isvalid);
	abort();
}

TEST_F(TsCacheTest, TheCurrentConfigurationIsResolvedOnceAndForgottenOnChanges)
{
	begin();
	// Unlike the setting's own fixture, this one does not prepare the registry in SetUp.
	ensure_guc_registry();
	ASSERT_FALSE(catch_error([] {
		(void) set_config_option("default_text_search_config", "vq_cfg", VQC_USERSET, VQC_S_SESSION,
								 GUC_ACTION_SET, true, ERROR);
	}).raised);
	EXPECT_EQ(getTSCurrentConfig(true), kConfig);

	/* A renamed configuration no longer answers to the name, once the change is seen. */
	NameData	renamed;

	namestrcpy(&renamed, "vq_cfg_renamed");
	vq_test_set_column(TextSearchConfigByOid, relation_oid::vq_ts_config, Anum_vq_ts_config_cfgname,
					   PointerGetDatum(&renamed), false, ObjectIdGetDatum(kConfig));
	// The argument chooses what happens when the name finds nothing: false answers InvalidOid,
	// true raises an error. A configuration OID still remembered from the call above would show
	// here as kConfig.
	EXPECT_EQ(getTSCurrentConfig(false), InvalidOid);

	CaughtError e = catch_error([] { (void) getTSCurrentConfig(true); });

	EXPECT_TRUE(e.raised);
	// Takes back the new name, so the committed configuration is vq_cfg again.
	abort();

	/* An empty setting (accepted outside a transaction) names nothing: 0, or an error when one is wanted. */
	ASSERT_FALSE(catch_error([] {
		(void) set_config_option("default_text_search_config", "", VQC_USERSET, VQC_S_SESSION, GUC_ACTION_SET,
								 true, ERROR);
	}).raised);
	begin();
	EXPECT_EQ(getTSCurrentConfig(false), InvalidOid);
	e = catch_error([] { (void) getTSCurrentConfig(true); });
	EXPECT_EQ(e.message, "text search configuration isn't set");
	commit();
}

TEST_F(TsCacheTest, StoredOptionsReadBack)
{
	const struct
	{
		// The C++ escapes come off first: the second case is stored as b = E'y\\z', and the E
		// string then reduces the pair to one backslash, y\z. In the same way "q""k" is a quoted
		// name with a doubled quote and reads back as q"k.
		const char *text;
		const char *expected;	/* "name=value;..."; null: a format error */
	}			cases[] = {
		{"", ""},
		{"a = 'x', b = E'y\\\\z'", "a=x;b=y\\z;"},
		{"a = 1 ,b=2", "a=1;b=2;"},
		{"StopWords = english", "StopWords=english;"},
		{"\"q\"\"k\" = \"v\"\"w\"", "q\"k=v\"w;"},
		{"a = 'it''s'", "a=it's;"},
		{"a 1", nullptr},
		{"a = 'x", nullptr},
		{"a", nullptr},
	};

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.text);
		// An empty text leaves the list empty, so the loop below adds nothing and the result is
		// the expected empty string.
		List	   *options = NIL;
		CaughtError e = catch_error([&] { options = deserialize_deflist(PointerGetDatum(cstring_to_text(c.text))); });

		if (c.expected == nullptr)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR);
			// The message repeats the whole options text and not only the place where parsing
			// stopped.
			EXPECT_EQ(e.message, std::string("invalid parameter list format: \"") + c.text + "\"");
			continue;
		}
		ASSERT_FALSE(e.raised) << e.message;
		std::string got;
		ListElement *lc;

		foreach(lc, options)
		{
			auto	   *def = static_cast<DefElem *>(lfirst(lc));

			// The pairs are joined in list order, so options that come back in another order than
			// they were written fail the comparison.
			got += std::string(def->defname) + "=" + strVal(def->arg) + ";";
		}
		EXPECT_EQ(got, c.expected);
	}
	commit();
}
