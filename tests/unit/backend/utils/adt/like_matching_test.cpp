/*
 * like_matching_test.cpp
 *	  LIKE and ILIKE over text, name and bytea in single-byte, UTF-8 and
 *	  other multibyte databases, the trailing-escape error that only a
 *	  reached end raises, case folding by collation, and the rewrite of a
 *	  pattern with an ESCAPE character.
 */
#include "builtin_call.h"
#include "../cache/fixture_session.h"
#include "vq_test_locale.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_builtin_rows.h"
#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/vq_locale.h"

namespace
{

const char *const kTrailingEscape =
	"ERROR 22025: LIKE pattern must not end with escape character";

class LikeTest : public ContextTest
{
protected:
	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ContextTest::TearDown();
	}
};

/*
 * Collations of their own: rows written into the collation catalog of a
 * copy of the run's cluster, in the session's transaction, which the locale
 * children inherit.
 */
class LikeCollationTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		begin();
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		SetDatabaseEncoding(VQ_SQL_ASCII);
		VqFixtureSessionTest::TearDown();
	}

	static void add_collation(Oid oid, const char *name, const char *locale)
	{
		vq_fixture_add_collation(oid, name, locale);
	}
};

/* A call of a two-argument routine over raw byte strings under a collation. */
std::string
call2(const char *fn, const std::string &a, const std::string &b, Oid collation,
	  bool text_result = false, bool name_first = false)
{
	std::string result;
	CaughtError e = catch_error([&] {
		Datum		first;

		if (name_first)
		{
			Name		n = static_cast<Name>(palloc0(NAMEDATALEN));

			memcpy(NameStr(*n), a.data(), a.size());
			first = PointerGetDatum(n);
		}
		else
			first = PointerGetDatum(cstring_to_text_with_len(a.data(), static_cast<int>(a.size())));

		Datum		r = OidFunctionCall2Coll(builtin_oid(fn), collation, first,
											 PointerGetDatum(cstring_to_text_with_len(
												 b.data(), static_cast<int>(b.size()))));

		if (text_result)
		{
			text	   *t = reinterpret_cast<text *>(DatumGetPointer(r));

			result.assign(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
		}
		else
			result = DatumGetBool(r) ? "t" : "f";
	});

	return e.raised ? error_text(e) : result;
}

struct MatchCase
{
	std::string text;
	std::string pattern;
	const char *expected;		/* "t", "f" or the error text */
};

/* Checks textlike (and textnlike as its negation, errors alike) over the cases. */
void
check_like(const std::vector<MatchCase> &cases, const char *where)
{
	for (const MatchCase &c : cases)
	{
		std::string got = call2("textlike", c.text, c.pattern, InvalidOid);

		EXPECT_EQ(got, c.expected) << where << ": '" << c.text << "' LIKE '" << c.pattern << "'";

		std::string negated = call2("textnlike", c.text, c.pattern, InvalidOid);
		std::string want = std::string(c.expected) == "t" ? "f"
			: std::string(c.expected) == "f" ? "t" : c.expected;

		EXPECT_EQ(negated, want) << where << ": '" << c.text << "' NOT LIKE '" << c.pattern << "'";
	}
}

/* Runs body with LOCPATH pointing at dir, the variable restored after. */
}							/* namespace */

/* Patterns of ASCII characters match alike in every kind of encoding. */
TEST_F(LikeTest, AsciiPatternsInEveryEncoding)
{
	const std::vector<MatchCase> cases = {
		{"abc", "a%", "t"},
		{"abc", "%c", "t"},
		{"abc", "_b_", "t"},
		{"abc", "ab", "f"},
		{"ab", "abc", "f"},
		{"", "%", "t"},
		{"", "_", "f"},
		{"", "", "t"},
		{"a", "", "f"},
		{"ab", "%%", "t"},
		{"a", "%_%_", "f"},
		{"abcabd", "%ab_", "t"},
		{"abcabd", "%abc", "f"},
		{"aXbXc", "%X%X%", "t"},
		{"aXbc", "%X%X%", "f"},
		{"a%c", "a\\%c", "t"},
		{"abc", "a\\%c", "f"},
		{"a_c", "a\\_c", "t"},
		{"abc", "a\\_c", "f"},
		{"\\", "\\\\", "t"},
		{"xa%", "%\\%", "t"},
		{"xab", "%\\%", "f"},
		/* the trailing escape is an error only where matching reaches it */
		{"abc", "ab\\", kTrailingEscape},
		{"ab", "ab\\", "f"},
		{"xbc", "ab\\", "f"},
		{"abc", "%\\", kTrailingEscape},
		{"", "%\\", "f"},
	};

	SetDatabaseEncoding(VQ_LATIN1);
	check_like(cases, "LATIN1");
	SetDatabaseEncoding(VQ_UTF8);
	check_like(cases, "UTF8");
	SetDatabaseEncoding(VQ_EUC_JP);
	check_like(cases, "EUC_JP");
}

/*
 * A wildcard steps over whole characters of the encoding; elsewhere bytes
 * of literal characters match one for one.
 */
TEST_F(LikeTest, WildcardsStepOverWholeCharacters)
{
	const std::string e_acute = "\xc3\xa9";
	const std::string hiragana_a = "\xa4\xa2";
	const std::string hiragana_i = "\xa4\xa4";

	SetDatabaseEncoding(VQ_UTF8);
	check_like({
		{e_acute, "_", "t"},
		{e_acute, "__", "f"},
		{e_acute + "a", "_a", "t"},
		{"a" + e_acute, "%" + e_acute, "t"},
		{"x" + e_acute + "y", "%_y", "t"},
		{e_acute + e_acute, "%_" + e_acute, "t"},
		/* a continuation byte is never the start of a character */
		{e_acute, "%\xa9", "f"},
		{e_acute, "%\xa9%", "f"},
	}, "UTF8");

	SetDatabaseEncoding(VQ_EUC_JP);
	check_like({
		{hiragana_a, "_", "t"},
		{hiragana_a, "__", "f"},
		{hiragana_a + hiragana_i, "%" + hiragana_i, "t"},
		/* the bytes a2 a4 straddle two characters: no character starts with them */
		{hiragana_a + hiragana_i, "%\xa2\xa4%", "f"},
		{hiragana_a + hiragana_i, "_" + hiragana_i, "t"},
	}, "EUC_JP");

	/* in a single-byte database each byte is a character */
	SetDatabaseEncoding(VQ_LATIN1);
	check_like({
		{e_acute, "_", "f"},
		{e_acute, "__", "t"},
		{e_acute, "%\xa9", "t"},
	}, "LATIN1");
}

TEST_F(LikeTest, NamesAndBytea)
{
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_EQ(call2("namelike", "vq_class", "vq\\_%", InvalidOid, false, true), "t");
	EXPECT_EQ(call2("namelike", "vqxclass", "vq\\_%", InvalidOid, false, true), "f");
	EXPECT_EQ(call2("namenlike", "vqxclass", "vq\\_%", InvalidOid, false, true), "t");
	EXPECT_EQ(call2("namelike", "\xc3\xa9", "_", InvalidOid, false, true), "t");

	/* bytea counts bytes whatever the database encoding */
	EXPECT_EQ(call2("bytealike", "\xc3\xa9", "_", InvalidOid), "f");
	EXPECT_EQ(call2("bytealike", "\xc3\xa9", "__", InvalidOid), "t");
	EXPECT_EQ(call2("byteanlike", "\xc3\xa9", "_", InvalidOid), "t");
	EXPECT_EQ(call2("bytealike", std::string("a\0b", 3), "a_b", InvalidOid), "t");
	EXPECT_EQ(call2("bytealike", "abc", "ab\\", InvalidOid), kTrailingEscape);
}

TEST_F(LikeTest, EscapeRewrite)
{
	const char *const invalid =
		"ERROR 22025: invalid escape string";

	for (int encoding : {VQ_LATIN1, VQ_UTF8})
	{
		SetDatabaseEncoding(encoding);
		const std::vector<std::vector<std::string>> cases = {
			{"a#%b", "#", "a\\%b"},
			{"a\\b", "#", "a\\\\b"},
			{"##", "#", "\\#"},
			{"###%", "#", "\\#\\%"},
			{"#\\", "#", "\\\\"},
			{"a\\b\\", "", "a\\\\b\\\\"},
			{"a%b", "", "a%b"},
			{"a\\%b", "\\", "a\\%b"},
			{"", "#", ""},
		};

		for (const auto &c : cases)
			EXPECT_EQ(call2("like_escape", c[0], c[1], InvalidOid, true), c[2])
				<< encoding << " like_escape('" << c[0] << "', '" << c[1] << "')";

		CaughtError e = catch_error([&] {
			DirectFunctionCall2(like_escape, PointerGetDatum(cstring_to_text("a")),
								PointerGetDatum(cstring_to_text("##")));
		});

		EXPECT_EQ(error_text(e), invalid) << encoding;
		EXPECT_EQ(e.hint, "Escape string must be empty or one character.");
	}

	/* a multibyte escape is one character of a multibyte database, two bytes of bytea */
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_EQ(call2("like_escape", "a\xc2\xa7%b\xc2\xa7", "\xc2\xa7", InvalidOid, true),
			  "a\\%b\\");
	EXPECT_EQ(call2("like_escape_bytea", "a\xc2\xa7%", "\xc2\xa7", InvalidOid, true), invalid);
	EXPECT_EQ(call2("like_escape_bytea", "a#%b", "#", InvalidOid, true), "a\\%b");
	SetDatabaseEncoding(VQ_LATIN1);
	EXPECT_EQ(call2("like_escape", "a%", "\xc2\xa7", InvalidOid, true), invalid);

	/* the rewritten pattern means what the escaped one did */
	SetDatabaseEncoding(VQ_UTF8);
	std::string rewritten = call2("like_escape", "100#%", "#", InvalidOid, true);
	EXPECT_EQ(call2("textlike", "100%", rewritten, InvalidOid), "t");
	EXPECT_EQ(call2("textlike", "1000", rewritten, InvalidOid), "f");
}

/* In a single-byte database ILIKE folds byte by byte as the collation says. */
TEST_F(LikeCollationTest, SingleByteCaseFolding)
{
	SetDatabaseEncoding(VQ_LATIN1);
	const std::string E_acute = "\xc9";
	const std::string e_acute = "\xe9";

	EXPECT_EQ(call2("texticlike", "ABC", "a%", collation_oid::C), "t");
	EXPECT_EQ(call2("texticlike", "abc", "A_C", collation_oid::C), "t");
	EXPECT_EQ(call2("texticlike", "abc", "%B", collation_oid::C), "f");
	EXPECT_EQ(call2("texticnlike", "ABC", "a%", collation_oid::C), "f");
	EXPECT_EQ(call2("texticlike", "xAb", "%\\a_", collation_oid::C), "t");
	/* only ASCII letters fold under C */
	EXPECT_EQ(call2("texticlike", E_acute, e_acute, collation_oid::C), "f");
	EXPECT_EQ(call2("texticlike", E_acute, e_acute, collation_oid::POSIX), "f");
	EXPECT_EQ(call2("nameiclike", "VQ_CLASS", "vq%", collation_oid::C, false, true), "t");
	EXPECT_EQ(call2("nameicnlike", "VQ_CLASS", "vq%", collation_oid::C, false, true), "f");

	CaughtError e = catch_error([&] {
		DirectFunctionCall2Coll(texticlike, InvalidOid, PointerGetDatum(cstring_to_text("A")),
								PointerGetDatum(cstring_to_text("a")));
	});

	EXPECT_EQ(error_text(e), "ERROR 42P22: could not determine which collation to use for ILIKE");
	EXPECT_EQ(e.hint, "Use the COLLATE clause to set the collation explicitly.");

	/* the default collation folds ASCII letters at least */
	EXPECT_EQ(call2("texticlike", "ABC", "abc", collation_oid::default_), "t");

	/* a collation of its own folds with its locale object */
	std::string dir = vq_test_compile_locales({{"en_US", "ISO-8859-1", "en_US.ISO-8859-1"}});
	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";

	/* in a child: the locale object it makes lives with the process */
	add_collation(20101, "en_latin1", "en_US.ISO-8859-1");
	EXPECT_EQ(vq_test_in_locale_child(dir, [&] {
				  EXPECT_EQ(call2("texticlike", E_acute + "COLE", e_acute + "cole", 20101), "t");
				  EXPECT_EQ(call2("texticlike", e_acute + "cole", "_COLE", 20101), "t");
				  return true;
			  }),
			  0);
}

/* In a multibyte database ILIKE matches the lower-cased strings. */
TEST_F(LikeCollationTest, MultibyteCaseFolding)
{
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_EQ(call2("texticlike", "ABC", "a%", collation_oid::C), "t");
	EXPECT_EQ(call2("texticlike", "xAb\xc3\xa9", "%a__", collation_oid::C), "t");
	EXPECT_EQ(call2("texticnlike", "ABC", "%d", collation_oid::C), "t");
	EXPECT_EQ(call2("texticlike", "\xc3\x89", "\xc3\xa9", collation_oid::C), "f");
	EXPECT_EQ(call2("texticlike", "abc", "ab\\", collation_oid::C), kTrailingEscape);

	SetDatabaseEncoding(VQ_EUC_JP);
	EXPECT_EQ(call2("texticlike", "\xa4\xa2" "ABC", "_abc", collation_oid::C), "t");
	EXPECT_EQ(call2("texticlike", "\xa4\xa2\xa4\xa4", "%\xa2\xa4%", collation_oid::C), "f");

	SetDatabaseEncoding(VQ_UTF8);
	std::string dir = vq_test_compile_locales({{"en_US", "UTF-8", "en_US.UTF-8"}});
	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";

	add_collation(20102, "en_utf8", "en_US.UTF-8");
	EXPECT_EQ(vq_test_in_locale_child(dir, [&] {
				  EXPECT_EQ(call2("texticlike", "\xc3\x89" "COLE", "\xc3\xa9%", 20102), "t");
				  return true;
			  }),
			  0);
}

/* Matching deep patterns ends in the stack-depth error, not a crash. */
TEST_F(LikeTest, DeepRecursionIsAnError)
{
	SetDatabaseEncoding(VQ_LATIN1);
	std::string pattern;

	for (int i = 0; i < 200000; i++)
		pattern += "%a";
	pattern += "b";

	std::string got = call2("textlike", std::string(200000, 'a'), pattern, InvalidOid);

	EXPECT_EQ(got.rfind("ERROR 54001", 0), 0u) << got.substr(0, 80);
}

/* The LIKE operators reach the matchers with their sense and negation. */
TEST_F(LikeTest, OperatorsCallTheirMatchers)
{
	SetDatabaseEncoding(VQ_UTF8);
	struct Case
	{
		const char *op;
		Oid			left;
		Oid			right;
		const char *expected;	/* 'ABC' against 'a%', then 'abc' against 'a%' */
	};
	const std::vector<Case> cases = {
		{"~~", type_oid::text, type_oid::text, "ft"},
		{"!~~", type_oid::text, type_oid::text, "tf"},
		{"~~*", type_oid::text, type_oid::text, "tt"},
		{"!~~*", type_oid::text, type_oid::text, "ff"},
		{"~~", type_oid::name, type_oid::text, "ft"},
		{"!~~", type_oid::name, type_oid::text, "tf"},
		{"~~*", type_oid::name, type_oid::text, "tt"},
		{"!~~*", type_oid::name, type_oid::text, "ff"},
		{"~~", type_oid::bytea, type_oid::bytea, "ft"},
		{"!~~", type_oid::bytea, type_oid::bytea, "tf"},
	};

	for (const Case &c : cases)
	{
		const BuiltinOperatorRow *op = builtin_operator(c.op, c.left, c.right);

		ASSERT_NE(op, nullptr) << c.op;
		EXPECT_EQ(op->oprresult, type_oid::bool_) << c.op;

		std::string got;

		for (const char *s : {"ABC", "abc"})
		{
			Datum		first;

			if (c.left == type_oid::name)
			{
				Name		n = static_cast<Name>(palloc0(NAMEDATALEN));

				strcpy(NameStr(*n), s);
				first = PointerGetDatum(n);
			}
			else
				first = PointerGetDatum(cstring_to_text(s));
			got += DatumGetBool(OidFunctionCall2Coll(op->oprcode, collation_oid::C, first,
													 PointerGetDatum(cstring_to_text("a%"))))
				? "t" : "f";
		}
		EXPECT_EQ(got, c.expected) << c.op;
	}
}
