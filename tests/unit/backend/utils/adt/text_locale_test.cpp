/*
 * text_locale_test.cpp
 *	  Locale data, collations, text comparison and case conversion.  Tests
 *	  that adopt a locale run in a child with locales compiled for them, as
 *	  the default collation is decided once per process.
 */
#include "adt_test_support.h"
#include "../cache/fixture_session.h"
#include "guc_test_support.h"
#include "vq_test_locale.h"

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "access/tuptoaster.h"
#include "catalog/vq_builtin_oids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/formatting.h"
#include "utils/guc.h"
#include "utils/vq_locale.h"

namespace
{

const Oid	C_COLL = collation_oid::C;
const Oid	DEFAULT_COLL = collation_oid::default_;

/* Collations registered by the tests. */
const Oid	EN_UTF8 = 30001;
const Oid	TR_UTF8 = 30002;
const Oid	EN_LATIN1 = 30003;
const Oid	MIXED = 30004;			/* collate and ctype differ */

std::string
locales_for_tests()
{
	return vq_test_compile_locales({{"en_US", "UTF-8", "en_US.UTF-8"},
									{"tr_TR", "UTF-8", "tr_TR.UTF-8"},
									{"de_DE", "UTF-8", "de_DE.UTF-8"},
									{"en_US", "ISO-8859-1", "en_US.ISO-8859-1"}});
}

/* The collation rows of the tests, written into the catalog of the session's cluster copy. */
void
register_collations()
{
	vq_fixture_add_collation(EN_UTF8, "en_utf8", "en_US.UTF-8");
	vq_fixture_add_collation(TR_UTF8, "tr_utf8", "tr_TR.UTF-8");
	vq_fixture_add_collation(EN_LATIN1, "en_latin1", "en_US.ISO-8859-1");
	vq_fixture_add_collation(MIXED, "mixed", "C", "en_US.UTF-8");
}

Datum
text_datum(const std::string &s)
{
	return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size()));
}

/* A text routine of one or two text arguments under a collation: its result or its error. */
std::string
call_case(const char *fn, Oid collation, const std::string &arg)
{
	std::string out;
	CaughtError e = catch_error([&] {
		Datum		r = OidFunctionCall1Coll(builtin_oid(fn), collation, text_datum(arg));

		out = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(r)));
	});

	return e.raised ? error_text(e) : out;
}

/* bttextcmp's sign under a collation, or 99 when it raised. */
int
text_cmp_sign(const std::string &a, const std::string &b, Oid collation)
{
	int			r = 0;
	CaughtError e = catch_error([&] {
		r = DatumGetInt32(OidFunctionCall2Coll(builtin_oid("bttextcmp"), collation,
											   text_datum(a), text_datum(b)));
	});

	if (e.raised)
		return 99;
	return (r > 0) - (r < 0);
}

bool
text_bool(const char *fn, const std::string &a, const std::string &b, Oid collation)
{
	return DatumGetBool(OidFunctionCall2Coll(builtin_oid(fn), collation, text_datum(a), text_datum(b)));
}

/* Every comparison routine agrees with the sign bttextcmp gives. */
void
expect_consistent_order(const std::string &a, const std::string &b, Oid collation, int sign)
{
	EXPECT_EQ(text_cmp_sign(a, b, collation), sign) << a << " / " << b;
	EXPECT_EQ(text_cmp_sign(b, a, collation), -sign) << b << " / " << a;
	EXPECT_EQ(text_bool("text_lt", a, b, collation), sign < 0);
	EXPECT_EQ(text_bool("text_le", a, b, collation), sign <= 0);
	EXPECT_EQ(text_bool("text_gt", a, b, collation), sign > 0);
	EXPECT_EQ(text_bool("text_ge", a, b, collation), sign >= 0);
	EXPECT_EQ(text_bool("texteq", a, b, collation), sign == 0);
	EXPECT_EQ(text_bool("textne", a, b, collation), sign != 0);
}

/*
 * A session on a copy of the run's cluster whose collation catalog holds the
 * tests' collations; the tests run in its transaction (and so do the locale
 * children, which inherit it).
 */
class TextLocaleTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		SetDatabaseEncoding(VQ_UTF8);
		begin();
		register_collations();
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		SetDatabaseEncoding(VQ_SQL_ASCII);
		VqFixtureSessionTest::TearDown();
	}
};

}							/* namespace */

/* ---- Collations ---- */

TEST_F(TextLocaleTest, CollationFlags)
{
	EXPECT_FALSE(lc_collate_is_c(InvalidOid));
	EXPECT_FALSE(lc_ctype_is_c(InvalidOid));
	EXPECT_TRUE(lc_collate_is_c(collation_oid::C));
	EXPECT_TRUE(lc_collate_is_c(collation_oid::POSIX));
	EXPECT_TRUE(lc_ctype_is_c(collation_oid::POSIX));
	EXPECT_EQ(vq_newlocale_from_collation(DEFAULT_COLL), (locale_t) 0);
	/* in a child: the default collation's flags are decided once per process */
	EXPECT_EQ(vq_test_in_locale_child(vq_test_locale_dir(), [] {
		EXPECT_STREQ(setlocale(LC_COLLATE, nullptr), "C");
		EXPECT_TRUE(lc_collate_is_c(DEFAULT_COLL));
		EXPECT_TRUE(lc_ctype_is_c(DEFAULT_COLL));
		/* and kept when the process locale changes */
		setlocale(LC_COLLATE, "C.UTF-8");
		EXPECT_TRUE(lc_collate_is_c(DEFAULT_COLL));
		return true;
	}), 0);
	/* the test is exact: C.UTF-8 is not the C collation */
	EXPECT_EQ(vq_test_in_locale_child(vq_test_locale_dir(), [] {
		if (setlocale(LC_COLLATE, "C.UTF-8") == nullptr)
			return true;
		EXPECT_FALSE(lc_collate_is_c(DEFAULT_COLL));
		return true;
	}), 0);

	/* collate and ctype are told apart; only the locale object refuses the mix */
	EXPECT_TRUE(lc_collate_is_c(MIXED));
	EXPECT_FALSE(lc_ctype_is_c(MIXED));
	EXPECT_FALSE(lc_collate_is_c(EN_UTF8));
	CaughtError mixed = catch_error([] { (void) vq_newlocale_from_collation(MIXED); });

	EXPECT_EQ(mixed.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(mixed.message, "collations with different collate and ctype values are not supported on this platform");

	CaughtError unknown = catch_error([] { (void) lc_collate_is_c(39999); });

	EXPECT_EQ(unknown.message, "cache lookup failed for collation 39999");

	/* the same error again, though the C library then remembers the name */
	vq_fixture_add_collation(30009, "nowhere", "xx_NOWHERE.UTF-8");
	for (int attempt = 0; attempt < 2; attempt++)
	{
		CaughtError missing = catch_error([] { (void) vq_newlocale_from_collation(30009); });

		EXPECT_EQ(missing.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
		EXPECT_EQ(missing.message, "could not create locale \"xx_NOWHERE.UTF-8\": No such file or directory");
		EXPECT_EQ(missing.detail,
				  "The operating system could not find any locale data for the locale name \"xx_NOWHERE.UTF-8\".");
	}
}

TEST_F(TextLocaleTest, MessageLocaleHooks)
{
	char		empty[] = "";
	char		other[] = "xx_NOWHERE";
	char	   *value = empty;

	EXPECT_TRUE(check_locale_messages(&value, nullptr, VQC_S_DEFAULT));
	EXPECT_FALSE(check_locale_messages(&value, nullptr, VQC_S_SESSION));
	value = other;
	EXPECT_TRUE(check_locale_messages(&value, nullptr, VQC_S_SESSION));

	char	   *canon = nullptr;

	EXPECT_TRUE(check_locale(LC_TIME, "POSIX", &canon));
	ASSERT_NE(canon, nullptr);
	EXPECT_STREQ(canon, "C");
	EXPECT_FALSE(check_locale(LC_TIME, "xx_NOWHERE", &canon));
	EXPECT_EQ(canon, nullptr);
	EXPECT_STREQ(setlocale(LC_TIME, nullptr), "C");

	/* "posix" in any case is exported as "C"; an empty value changes nothing */
	const char *saved = getenv("LC_MESSAGES");
	std::string saved_value = saved != nullptr ? saved : "";

	assign_locale_messages("posix", nullptr);
	EXPECT_STREQ(getenv("LC_MESSAGES"), "C");
	assign_locale_messages("", nullptr);
	EXPECT_STREQ(getenv("LC_MESSAGES"), "C");
	setlocale(LC_MESSAGES, "C");
	if (saved != nullptr)
		setenv("LC_MESSAGES", saved_value.c_str(), 1);
	else
		unsetenv("LC_MESSAGES");
}

/* ---- The formatting caches ---- */

namespace
{
int			strdup_calls = 0;
int			strdup_fail_at = -1;	/* the call that fails; -1: none */

char *
counting_strdup(const char *s)
{
	if (strdup_calls++ == strdup_fail_at)
		return nullptr;
	return strdup(s);
}

void
count_copies(int fail_at)
{
	strdup_calls = 0;
	strdup_fail_at = fail_at;
	vq_locale_strdup = counting_strdup;
}

void
set_setting(const char *name, const char *value)
{
	SetConfigOption(name, value, VQC_USERSET, VQC_S_SESSION);
}

/* The process and thread locales are what they were before a failed build. */
void
expect_no_locale_switched(const std::string &before)
{
	EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
	EXPECT_EQ(uselocale((locale_t) 0), LC_GLOBAL_LOCALE);
}
}							/* namespace */

TEST_F(TextLocaleTest, FormattingRecord)
{
	std::string dir = locales_for_tests();

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		set_setting("lc_numeric", "de_DE.UTF-8");
		set_setting("lc_monetary", "en_US.UTF-8");
		std::string before = setlocale(LC_ALL, nullptr);

		/* two calls after the change build the record once */
		count_copies(-1);
		struct lconv *first = VQLC_localeconv();
		int			copies = strdup_calls;
		const char *point = first->decimal_point;

		EXPECT_EQ(VQLC_localeconv(), first);
		EXPECT_EQ(first->decimal_point, point);
		EXPECT_EQ(strdup_calls, copies);
		EXPECT_EQ(copies, 10);
		EXPECT_STREQ(first->decimal_point, ",");
		EXPECT_STREQ(first->thousands_sep, ".");
		EXPECT_STREQ(first->currency_symbol, "$");
		EXPECT_STREQ(first->int_curr_symbol, "USD ");
		EXPECT_STREQ(first->mon_decimal_point, ".");
		EXPECT_STREQ(first->negative_sign, "-");
		EXPECT_EQ(first->frac_digits, 2);
		EXPECT_EQ(first->grouping[0], 3);
		expect_no_locale_switched(before);

		/* a failed copy part way: an error, nothing switched, the next call builds it */
		set_setting("lc_numeric", "C");
		for (int fail_at : {0, 4, 9})
		{
			count_copies(fail_at);
			CaughtError e = catch_error([] { (void) VQLC_localeconv(); });

			EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY) << fail_at;
			EXPECT_EQ(e.message, "out of memory");
			EXPECT_FALSE(CurrentLocaleConvValid);
			expect_no_locale_switched(before);
		}
		count_copies(-1);
		EXPECT_STREQ(VQLC_localeconv()->decimal_point, ".");
		EXPECT_STREQ(VQLC_localeconv()->currency_symbol, "$");
		EXPECT_EQ(strdup_calls, 10);
		return true;
	}), 0);
}

TEST_F(TextLocaleTest, TimeNames)
{
	std::string dir = locales_for_tests();

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		std::string before = setlocale(LC_ALL, nullptr);

		set_setting("lc_time", "C");
		cache_locale_time();
		EXPECT_STREQ(lc_time_day_abbrevs[0], "Sun");
		EXPECT_STREQ(lc_time_day_names[6], "Saturday");
		EXPECT_STREQ(lc_time_month_abbrevs[11], "Dec");
		EXPECT_STREQ(lc_time_month_names[0], "January");

		set_setting("lc_time", "de_DE.UTF-8");
		cache_locale_time();
		EXPECT_STREQ(lc_time_month_names[2], "M\xc3\xa4rz");
		EXPECT_STREQ(lc_time_day_names[0], "Sonntag");
		EXPECT_STREQ(lc_time_day_abbrevs[1], "Mo");

		/* a failed copy keeps the names there were, and switches nothing */
		set_setting("lc_time", "C");
		count_copies(20);
		CaughtError e = catch_error([] { cache_locale_time(); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
		EXPECT_FALSE(CurrentLCTimeValid);
		EXPECT_STREQ(lc_time_month_names[2], "M\xc3\xa4rz");
		expect_no_locale_switched(before);
		count_copies(-1);
		cache_locale_time();
		EXPECT_STREQ(lc_time_month_names[2], "March");
		return true;
	}), 0);
}

/* ---- Wide characters ---- */

TEST_F(TextLocaleTest, WideConversionsInUtf8)
{
	wchar_t		wide[8];

	wide[0] = L'x';
	EXPECT_EQ(char2wchar(wide, 8, "", 0, nullptr), 0u);
	EXPECT_EQ(wide[0], 0);

	/* one unit per character, up to the fourth plane and beyond */
	const char *mixed = "a\xc3\xa9\xe2\x82\xac\xf0\x90\x8c\xb0";
	ASSERT_EQ(char2wchar(wide, 8, mixed, strlen(mixed), nullptr), 4u);
	EXPECT_EQ(wide[1], 0xE9);
	EXPECT_EQ(wide[2], 0x20AC);
	EXPECT_EQ(wide[3], 0x10330);
	EXPECT_EQ(wide[4], 0);

	char		back[16];

	EXPECT_EQ(wchar2char(back, wide, sizeof(back), nullptr), strlen(mixed));
	EXPECT_STREQ(back, mixed);
	/* no room for the last character and the terminator */
	EXPECT_EQ(wchar2char(back, wide, strlen(mixed), nullptr), (size_t) -1);
	EXPECT_EQ(wchar2char(back, wide, 0, nullptr), 0u);
	const wchar_t surrogate[] = {0xD800, 0};

	EXPECT_EQ(wchar2char(back, surrogate, sizeof(back), nullptr), (size_t) -1);

	/* invalid input is the encoding's error */
	CaughtError bad = catch_error([&] { (void) char2wchar(wide, 8, "a\xc3", 2, nullptr); });

	EXPECT_EQ(bad.sqlerrcode, ERRCODE_CHARACTER_NOT_IN_REPERTOIRE);
	EXPECT_EQ(bad.message.rfind("invalid byte sequence for encoding \"UTF8\"", 0), 0u) << bad.message;
}

TEST_F(TextLocaleTest, WideConversionsInASingleByteLocale)
{
	std::string dir = locales_for_tests();

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		SetDatabaseEncoding(VQ_LATIN1);

		locale_t	loc = vq_newlocale_from_collation(EN_LATIN1);
		wchar_t		wide[4];
		char		back[4];

		EXPECT_EQ(char2wchar(wide, 4, "\xe9t\xe9", 3, loc), 3u);
		EXPECT_EQ(wide[0], 0xE9);
		EXPECT_EQ(wchar2char(back, wide, sizeof(back), loc), 3u);
		EXPECT_STREQ(back, "\xe9t\xe9");

		/* the process locale (C) cannot read the byte: the locale's error */
		CaughtError e = catch_error([&] { (void) char2wchar(wide, 4, "\xe9", 1, nullptr); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_CHARACTER_NOT_IN_REPERTOIRE);
		EXPECT_EQ(e.message, "invalid multibyte character for locale");
		EXPECT_EQ(e.hint, "The server's LC_CTYPE locale is probably incompatible with the database encoding.");
		EXPECT_EQ(uselocale((locale_t) 0), LC_GLOBAL_LOCALE);
		return true;
	}), 0);
}

/* ---- Comparison ---- */

TEST_F(TextLocaleTest, ByteOrderComparisons)
{
	expect_consistent_order("a", "B", C_COLL, 1);		/* 'B' = 0x42 < 'a' = 0x61 */
	expect_consistent_order("ab", "a", collation_oid::POSIX, 1);
	expect_consistent_order("abc", "abc", C_COLL, 0);
	expect_consistent_order("", "a", C_COLL, -1);

	struct
	{
		const char *a;
		const char *b;
		int			expected;
	}			pattern[] = {{"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"abc", "abc", 0}};

	for (const auto &c : pattern)
	{
		int			r = DatumGetInt32(OidFunctionCall2Coll(builtin_oid("bttext_pattern_cmp"), InvalidOid,
														   text_datum(c.a), text_datum(c.b)));

		EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " / " << c.b;
		if (c.expected != -1 || strlen(c.a) != 2)
			continue;
		EXPECT_EQ(r, -1);		/* a prefix is exactly -1 */
		EXPECT_TRUE(text_bool("text_pattern_lt", c.a, c.b, InvalidOid));
		EXPECT_TRUE(text_bool("text_pattern_le", c.a, c.b, InvalidOid));
		EXPECT_FALSE(text_bool("text_pattern_ge", c.a, c.b, InvalidOid));
		EXPECT_FALSE(text_bool("text_pattern_gt", c.a, c.b, InvalidOid));
	}
	EXPECT_EQ(DatumGetInt32(OidFunctionCall2Coll(builtin_oid("bttext_pattern_cmp"), InvalidOid,
												 text_datum("abc"), text_datum("ab"))), 1);
}

TEST_F(TextLocaleTest, BlankPaddedComparisonAndHash)
{
	auto		cmp = [](const char *a, const char *b) {
		return DatumGetInt32(OidFunctionCall2Coll(builtin_oid("bpcharcmp"), C_COLL, text_datum(a), text_datum(b)));
	};
	auto		hash = [](const char *a) {
		return DatumGetUInt32(OidFunctionCall1Coll(builtin_oid("hashbpchar"), InvalidOid, text_datum(a)));
	};

	EXPECT_EQ(cmp("a ", "a"), 0);
	EXPECT_EQ(cmp("", "   "), 0);
	EXPECT_LT(cmp("a", "a b"), 0);
	EXPECT_GT(cmp("b  ", "a"), 0);
	EXPECT_EQ(hash("a"), hash("a  "));
	EXPECT_NE(hash("a"), hash(" a"));
}

TEST_F(TextLocaleTest, IndeterminateCollation)
{
	CaughtError e = catch_error([] {
		(void) OidFunctionCall2Coll(builtin_oid("text_lt"), InvalidOid, text_datum("a"), text_datum("a"));
	});

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INDETERMINATE_COLLATION);
	EXPECT_EQ(e.message, "could not determine which collation to use for string comparison");
	EXPECT_EQ(e.hint, "Use the COLLATE clause to set the collation explicitly.");
	/* equality needs no collation */
	EXPECT_TRUE(text_bool("texteq", "a", "a", InvalidOid));
	EXPECT_FALSE(text_bool("textne", "a", "a", InvalidOid));
}

TEST_F(TextLocaleTest, LargerAndSmallerReturnAnArgument)
{
	Datum		a = text_datum("same");
	Datum		b = text_datum("same");
	Datum		z = text_datum("zz");

	EXPECT_EQ(OidFunctionCall2Coll(builtin_oid("text_larger"), C_COLL, a, b), b);
	EXPECT_EQ(OidFunctionCall2Coll(builtin_oid("text_smaller"), C_COLL, a, b), b);
	EXPECT_EQ(OidFunctionCall2Coll(builtin_oid("text_larger"), C_COLL, z, a), z);
	EXPECT_EQ(OidFunctionCall2Coll(builtin_oid("text_smaller"), C_COLL, z, a), a);
}

TEST_F(TextLocaleTest, EqualityOfCompressedValues)
{
	std::string long_text(4000, 'q');
	Datum		plain = text_datum(long_text);
	Datum		compressed = toast_compress_datum(plain);

	ASSERT_NE(compressed, (Datum) 0);
	ASSERT_TRUE(VARATT_IS_COMPRESSED(DatumGetPointer(compressed)));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2Coll(builtin_oid("texteq"), InvalidOid, compressed, plain)));
	EXPECT_FALSE(DatumGetBool(OidFunctionCall2Coll(builtin_oid("textne"), InvalidOid, plain, compressed)));

	/* a different raw size is unequal, whatever the stored form holds */
	Datum		shorter = text_datum(std::string(3999, 'q'));

	EXPECT_FALSE(DatumGetBool(OidFunctionCall2Coll(builtin_oid("texteq"), InvalidOid, compressed, shorter)));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2Coll(builtin_oid("textne"), InvalidOid, shorter, compressed)));
}

/*
 * Under en_US.UTF-8, the default collation and a collation of its own
 * order by the locale; strings the locale calls equal (unassigned code
 * points) are ordered by their bytes, also past the copy's stack buffer.
 */
TEST_F(TextLocaleTest, LocaleComparisons)
{
	std::string dir = locales_for_tests();

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		if (vq_perm_setlocale(LC_COLLATE, "en_US.UTF-8") == nullptr)
			return false;
		SetDatabaseEncoding(VQ_UTF8);
		EXPECT_FALSE(lc_collate_is_c(DEFAULT_COLL));

		const std::string u378 = "\xcd\xb8", u379 = "\xcd\xb9";

		for (Oid coll : {DEFAULT_COLL, EN_UTF8})
		{
			expect_consistent_order("a", "B", coll, -1);
			expect_consistent_order("a", "A", coll, -1);
			expect_consistent_order("x" + u378, "x" + u379, coll, -1);
			expect_consistent_order(u379, u378, coll, 1);
			for (size_t len : {1022u, 1023u, 1024u, 1025u, 3000u})
			{
				std::string pad(len - 2, 'm');

				expect_consistent_order(pad + u378, pad + u379, coll, -1);
				expect_consistent_order(pad + "ab", pad + "aB", coll, -1);
				expect_consistent_order(pad + "b", pad + "B" + "c", coll, -1);
				expect_consistent_order(pad + u378, pad + u378, coll, 0);
			}
		}
		return true;
	}), 0);
}

/* ---- Case conversion ---- */

TEST_F(TextLocaleTest, CaseUnderC)
{
	struct
	{
		const char *fn;
		const char *in;
		const char *expected;
	}			cases[] = {
		{"lower", "\xc3\x89" "COLE", "\xc3\x89" "cole"},		/* only ASCII letters change */
		{"upper", "\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9"},
		{"initcap", "hello wORLD 2nd-place", "Hello World 2nd-Place"},
		{"initcap", "", ""},
		{"lower", "", ""},
	};

	for (const auto &c : cases)
		EXPECT_EQ(call_case(c.fn, C_COLL, c.in), c.expected) << c.fn << " " << c.in;

	EXPECT_EQ(str_tolower(nullptr, 0, InvalidOid), nullptr);
	EXPECT_STREQ(asc_initcap("mIXed 9lives", 12), "Mixed 9lives");
	EXPECT_STREQ(ascii_upper_copy("abc\xc3\xa9"), "ABC\xc3\xa9");
	EXPECT_STREQ(asc_tolower("ABCDEF", 3), "abc");
	/* the copy stops at an embedded terminator */
	EXPECT_STREQ(str_toupper(std::string("ab\0cd", 5).data(), 5, C_COLL), "AB");

	for (const char *fn : {"lower", "upper", "initcap"})
		EXPECT_EQ(call_case(fn, InvalidOid, "x"),
				  std::string("ERROR 42P22: could not determine which collation to use for ") + fn +
				  "() function") << fn;
}

TEST_F(TextLocaleTest, CaseUnderLocales)
{
	std::string dir = locales_for_tests();

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	EXPECT_EQ(vq_test_in_locale_child(dir, [] {
		if (vq_perm_setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr)
			return false;
		SetDatabaseEncoding(VQ_UTF8);

		struct
		{
			const char *fn;
			Oid			coll;
			const char *in;
			const char *expected;
		}			cases[] = {
			{"lower", DEFAULT_COLL, "\xc3\x89" "COLE", "\xc3\xa9" "cole"},
			{"upper", EN_UTF8, "stra\xc3\x9f" "e", "STRA\xc3\x9f" "E"},	/* no one-character upper ß */
			{"upper", TR_UTF8, "i", "\xc4\xb0"},
			{"upper", EN_UTF8, "i", "I"},
			{"lower", TR_UTF8, "I", "\xc4\xb1"},
			{"initcap", EN_UTF8, "hello wORLD 2nd-place", "Hello World 2nd-Place"},
			{"initcap", DEFAULT_COLL, "\xc3\xa9T\xc3\xa9 \xc3\x89T\xc3\x89", "\xc3\x89t\xc3\xa9 \xc3\x89t\xc3\xa9"},
			{"upper", EN_UTF8, "\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},	/* U+10428 -> U+10400 */
			{"lower", EN_UTF8, "", ""},
			{"lower", InvalidOid, "x", "ERROR 42P22: could not determine which collation to use for lower() function"},
			{"upper", EN_UTF8, "a\xc3", "ERROR 22021: invalid byte sequence for encoding \"UTF8\": 0xc3"},
		};

		for (const auto &c : cases)
			EXPECT_EQ(call_case(c.fn, c.coll, c.in), c.expected) << c.fn << " " << c.in << " " << c.coll;

		/* a single-byte database converts byte by byte under the collation's locale */
		SetDatabaseEncoding(VQ_LATIN1);
		EXPECT_EQ(call_case("upper", EN_LATIN1, "\xe9t\xe9"), "\xc9T\xc9");
		EXPECT_EQ(call_case("initcap", EN_LATIN1, "\xe9T\xe9 x"), "\xc9t\xe9 X");
		EXPECT_EQ(call_case("lower", EN_LATIN1, ""), "");
		return true;
	}), 0);
}
