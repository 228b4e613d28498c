/*
 * quote_test.cpp
 *	  Quoting strings as identifiers and literals, to_ascii over each of
 *	  its encodings, and the sanitising bounded copy.
 */
#include "array_test_support.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/ruleutils.h"
#include "lib/stringinfo.h"

namespace
{

// Checks how strings are quoted as SQL literals and identifiers, how to_ascii maps single-byte
// encodings, and how ascii_safe_strlcpy copies within a bound. SQL-callable functions mostly run
// through call_typed, which takes arguments as text and returns the result or the error as text;
// the C helpers are called directly. Some tests change process-wide settings, namely the database
// encoding and two quoting flags. The flags are put back by the test that sets them, the encoding
// by TearDown.
class QuoteTest : public ArrayTestBase
{
protected:
	void TearDown() override
	{
		// ToAscii leaves the database encoding at UTF8; the reset comes before the base teardown
		// so that later tests in the process do not inherit it.
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ArrayTestBase::TearDown();
	}
};

struct QuoteCase
{
	Oid			fn;
	// A null text pointer stands for an SQL null.
	std::vector<TArg> args;
	const char *expected;
};

TEST_F(QuoteTest, Quoting)
{
	const Oid	t = type_oid::text;
	// One backslash is enough to switch to the E'' form, in which backslashes are doubled as well
	// as quotes: a\b becomes E'a\\b'. For a null, quote_nullable returns the word NULL as text,
	// ready to be put into a statement.
	const std::vector<QuoteCase> cases = {
		{fn_oid::quote_literal, {{t, "O'Reilly"}}, "'O''Reilly'"},
		{fn_oid::quote_literal, {{t, "a\\b"}}, "E'a\\\\b'"},
		{fn_oid::quote_literal, {{t, "\\'"}}, "E'\\\\'''"},
		{fn_oid::quote_literal, {{t, ""}}, "''"},
		{fn_oid::quote_literal, {{t, nullptr}}, "NULL"},
		{fn_oid::quote_nullable, {{t, nullptr}}, "NULL"},
		{fn_oid::quote_nullable, {{t, ""}}, "''"},
		{fn_oid::quote_nullable, {{t, "it's"}}, "'it''s'"},
		{fn_oid::quote_ident, {{t, "plain_name"}}, "plain_name"},
		{fn_oid::quote_ident, {{t, "Mixed"}}, "\"Mixed\""},
		{fn_oid::quote_ident, {{t, "select"}}, "\"select\""},
		{fn_oid::quote_ident, {{t, "a\"b"}}, "\"a\"\"b\""},
	};

	for (const QuoteCase &c : cases)
		EXPECT_EQ(call_typed(c.fn, c.args, t), c.expected) << c.args[0].text;

	/* the C-string form follows the same rule */
	EXPECT_STREQ(quote_literal_cstr("x'\\y"), "E'x''\\\\y'");
	EXPECT_STREQ(quote_literal_cstr(""), "''");
}

/*
 * Identifiers stand bare only when they read back unchanged: lower-case
 * letters, digits and '_', not first a digit, and no keyword but an
 * unreserved one.  A bare result is the argument itself.
 */
TEST_F(QuoteTest, IdentifiersAreQuotedWhenTheyWouldNotReadBack)
{
	struct IdentCase
	{
		const char *ident;
		const char *expected;
	};
	// Bytes above 0x7F and "$" force quotes too, although the lexer would accept both after a
	// first letter.
	const IdentCase cases[] = {
		{"abc", "abc"},
		{"a1_b", "a1_b"},
		{"_x", "_x"},
		{"abort", "abort"},				/* unreserved keyword */
		{"Abc", "\"Abc\""},
		{"1a", "\"1a\""},
		{"a-b", "\"a-b\""},
		{"a$", "\"a$\""},
		{"a b", "\"a b\""},
		{"select", "\"select\""},		/* reserved */
		{"between", "\"between\""},		/* not a function or type name */
		{"left", "\"left\""},			/* reserved but a function or type name */
		{"caf\xC3\xA9", "\"caf\xC3\xA9\""},
		{"", "\"\""},
		{"a\"b", "\"a\"\"b\""},
	};

	for (const IdentCase &c : cases)
	{
		const char *quoted = quote_identifier(c.ident);

		EXPECT_STREQ(quoted, c.expected) << c.ident;
		// Compares pointers, not text: a bare result is the caller's own string, so it must not be
		// freed or changed as if it were a fresh copy.
		EXPECT_EQ(quoted == c.ident, strcmp(c.ident, c.expected) == 0) << c.ident << ": returned as is";
	}

	// Without a qualifier the dot is dropped as well; otherwise each part is quoted on its own
	// merits.
	EXPECT_STREQ(quote_qualified_identifier(nullptr, "Tab"), "\"Tab\"");
	EXPECT_STREQ(quote_qualified_identifier("Sch", "tab"), "\"Sch\".tab");

	const bool	saved = quote_all_identifiers;

	// The flag is global. The checks before the restore are EXPECTs, which carry on after a
	// failure; an ASSERT would return and leave it set.
	quote_all_identifiers = true;
	EXPECT_STREQ(quote_identifier("abc"), "\"abc\"");
	quote_all_identifiers = saved;
}

/* Literals of generated text double quotes, and backslashes too while strings do not conform. */
TEST_F(QuoteTest, QuotedLiteralsFollowStandardConformingStrings)
{
	const bool	saved = standard_conforming_strings;
	const auto	quoted = [](const char *val) {
		StringInfoData buf;

		initStringInfo(&buf);
		// Text already in the buffer shows that the literal is appended, not written over it.
		appendStringInfoString(&buf, "x=");
		append_quoted_literal(&buf, val);
		return std::string(buf.data);
	};

	standard_conforming_strings = true;
	EXPECT_EQ(quoted("it's a\\b"), "x='it''s a\\b'");
	EXPECT_EQ(quoted(""), "x=''");
	standard_conforming_strings = false;
	// The backslash is doubled but no E prefix is added, unlike the quote_literal_cstr result.
	EXPECT_EQ(quoted("it's a\\b"), "x='it''s a\\\\b'");
	standard_conforming_strings = saved;
}

/* to_ascii_enc of the bytes in the encoding, or the error. */
std::string
to_ascii_bytes(const std::string &bytes, const char *encoding)
{
	// The bytes pass as a C string, so a case cannot contain a zero byte.
	return call_typed(fn_oid::to_ascii_enc, {{type_oid::text, bytes.c_str()},
											 {type_oid::int4, encoding}}, type_oid::text);
}

TEST_F(QuoteTest, ToAscii)
{
	struct AsciiCase
	{
		const char *encoding;
		std::string bytes;
		const char *expected;
	};
	// Bytes below 0x80 pass through, even 0x7F, and a high byte without an ASCII counterpart
	// becomes a blank. The encoding decides the letter: 0xA6 is a blank in LATIN1 but "S" in
	// LATIN9. UTF8 is a valid code without a mapping and so gets a different error from 42 and -1,
	// which are no codes at all.
	const std::vector<AsciiCase> cases = {
		{"8", "\xE9\x41\x9F", "eA "},					/* LATIN1 */
		{"8", "\xA0\xA6\xC6\xD0\xDF\xFF", "  A By"},
		{"16", "\xA6\xA8\xB4\xB8\xBC\xBD\xBE\xE9", "SsZzEeYe"},	/* LATIN9 */
		{"9", "\xA1\xB1\xE8\xF9", "Aacu"},				/* LATIN2 */
		{"29", "\x8A\x80\x9A\xFF\x7F", "S s \x7F"},		/* WIN1250 */
		{"6", "abc", "ERROR 0A000: encoding conversion from UTF8 to ASCII not supported"},
		{"42", "abc", "ERROR 42704: 42 is not a valid encoding code"},
		{"-1", "abc", "ERROR 42704: -1 is not a valid encoding code"},
	};

	for (const AsciiCase &c : cases)
		EXPECT_EQ(to_ascii_bytes(c.bytes, c.encoding), c.expected) << c.encoding;

	/* by encoding name, and from the database encoding */
	EXPECT_EQ(call_typed(fn_oid::to_ascii_encname, {{type_oid::text, "\xE9"},
													{type_oid::name, "LATIN1"}}, type_oid::text),
			  "e");
	EXPECT_EQ(call_typed(fn_oid::to_ascii_encname, {{type_oid::text, "x"},
													{type_oid::name, "no_such"}}, type_oid::text),
			  "ERROR 42704: no_such is not a valid encoding name");
	// The one-argument form takes the encoding from the database, so 0xA3 0xE8 reads as LATIN2 and
	// gives "Lc".
	SetDatabaseEncoding(VQ_LATIN2);
	EXPECT_EQ(call_typed(fn_oid::to_ascii_default, {{type_oid::text, "\xA3\xE8"}}, type_oid::text),
			  "Lc");
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_EQ(call_typed(fn_oid::to_ascii_default, {{type_oid::text, "x"}}, type_oid::text),
			  "ERROR 0A000: encoding conversion from UTF8 to ASCII not supported");
}

TEST_F(QuoteTest, ToAsciiLeavesItsArgumentAlone)
{
	text	   *arg = cstring_to_text("\xE9t\xE9");
	Datum		r = DirectFunctionCall2(to_ascii_enc, PointerGetDatum(arg), Int32GetDatum(VQ_LATIN1));

	EXPECT_EQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(r))), std::string("ete"));
	// The direct call passes the pointer itself, so a conversion done in place would show up in
	// arg.
	EXPECT_EQ(text_to_cstring(arg), std::string("\xE9t\xE9"));
}

TEST_F(QuoteTest, AsciiSafeCopy)
{
	struct CopyCase
	{
		const char *src;
		size_t		size;
		const char *expected;
	};
	// The size counts the terminator: 3 leaves room for "?a", and 1 for the empty string only.
	// Tab, newline, carriage return and 0x7F are kept, while other control bytes and high bytes
	// turn into "?". The literal is split after \x80 because the hex escape would otherwise
	// swallow "ab".
	const std::vector<CopyCase> cases = {
		{"\x80" "ab", 3, "?a"},
		{"\x80" "ab", 10, "?ab"},
		{"a\tb\nc\rd\x7F", 20, "a\tb\nc\rd\x7F"},
		{"\x01\x1F\xFF", 20, "???"},
		{"abc", 1, ""},
	};

	for (const CopyCase &c : cases)
	{
		char		dst[32];

		// The fill makes a stray write visible: after "?a" and its zero, dst[3] must still be 'Z',
		// so the copy does not pad the buffer either.
		memset(dst, 'Z', sizeof(dst));
		ascii_safe_strlcpy(dst, c.src, c.size);
		EXPECT_STREQ(dst, c.expected) << c.src;
		EXPECT_EQ(dst[strlen(c.expected) + 1], 'Z') << "wrote past the terminator";
	}

	char		untouched = 'Z';

	// With size 0 there is no room even for the terminator, so nothing may be written.
	ascii_safe_strlcpy(&untouched, "abc", 0);
	EXPECT_EQ(untouched, 'Z');
}

}	// namespace
