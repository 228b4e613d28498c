/*
 * regex_match_test.cpp
 *	  Compile-and-run cases of the engine, one table per area: syntax and
 *	  scanning, parsing, matching preferences and groups, backreferences,
 *	  lookahead, anchors and word tests.
 */
#include <gtest/gtest.h>

#include "regex_test_support.h"

namespace
{

// Runs tables of patterns through the engine and compares return codes, match positions and info
// bits. A row of the three match tables goes through check, which calls compile_and_run, compares
// the compile code first and the run code next, and looks at group positions only when both
// succeeded. The info test has rows of its own and compares the bits left by compilation, not the
// result of the run. Rows share no state, because compile_and_run builds a fresh handle on each
// call.
constexpr int ARE = REG_ADVANCED;
constexpr int ERE = REG_EXTENDED;
// Basic syntax is the lack of both other flags, so its rows pass 0.
constexpr int BRE = 0;

// The two codes gate what is read after them: when compile_rc is an error, exec_rc and g are
// ignored, and such rows put 0 and NOCHECK there.
struct Case
{
	const char *pattern;
	int			flags;
	const char *subject;
	// Counted in characters of the decoded subject. Positions still count from its start: "abc"
	// searched in "abcabc" from 2 is expected at 3,6.
	size_t		offset;
	int			compile_rc;
	int			exec_rc;
	/* whole match then groups 1..3 as start,end; -2 means "not checked" */
	int			g[8];
};

// -2 has to differ from -1, the expected position of a group that took no part, and from the -7
// with which compile_and_run fills the groups before the run.
#define NOCHECK {-2, -2, -2, -2, -2, -2, -2, -2}

// A failing ASSERT returns from this helper alone, so the loops in the tests go on to their next
// row.
void
check(const Case &c)
{
	// Four slots are as many pairs as g holds. In the row with twelve groups the later ones are
	// tested only through the length of the whole match.
	RunResult	r = compile_and_run(c.pattern, c.flags, c.subject, c.offset, 4);
	SCOPED_TRACE(std::string("pattern ") + c.pattern + " subject " + c.subject);
	ASSERT_EQ(r.compile_rc, c.compile_rc);
	// compile_and_run returns before it sizes groups when compilation fails, so without this
	// return the loop below would index an empty vector.
	if (c.compile_rc != REG_OKAY)
		return;
	ASSERT_EQ(r.exec_rc, c.exec_rc);
	if (c.exec_rc != REG_OKAY)
		return;
	for (int i = 0; i < 4; i++)
	{
		// Only the start of a pair is tested. In the row for ((a)|b)+\2 group 1 is skipped, while
		// group 2 is compared with g[4] and g[5], which are 2 and 3.
		if (c.g[2 * i] == -2)
			continue;
		EXPECT_EQ(r.groups[i].start, c.g[2 * i]) << "group " << i;
		EXPECT_EQ(r.groups[i].end, c.g[2 * i + 1]) << "group " << i;
	}
}

// Hex escapes go on past two digits: \x41b is the one character 0x41B, whose UTF-8 bytes are d0
// 9b, so "Ab" does not match. Without groups \12 is octal for a newline.
const Case scanner_cases[] = {
	{"***:a+?", ERE, "aaa", 0, REG_OKAY, REG_OKAY, {0, 1, -1, -1, -1, -1, -1, -1}},
	{"***=a.b", ARE, "axb a.b", 0, REG_OKAY, REG_OKAY, {4, 7, -1, -1, -1, -1, -1, -1}},
	{"***?", ARE, "", 0, REG_BADPAT, 0, NOCHECK},
	{"***x", ARE, "", 0, REG_BADRPT, 0, NOCHECK},
	{"(?i)ABC", ARE, "xabc", 0, REG_OKAY, REG_OKAY, {1, 4, -1, -1, -1, -1, -1, -1}},
	{"(?z)a", ARE, "", 0, REG_BADOPT, 0, NOCHECK},
	{"(?i", ARE, "", 0, REG_BADOPT, 0, NOCHECK},
	{"a(?i)b", ARE, "", 0, REG_BADRPT, 0, NOCHECK},
	{"(?x)a b # comment\nc", ARE, "abc", 0, REG_OKAY, REG_OKAY, {0, 3, -1, -1, -1, -1, -1, -1}},
	{"\\x41", ARE, "A", 0, REG_OKAY, REG_OKAY, {0, 1, -2, -2, -2, -2, -2, -2}},
	{"\\x41b", ARE, "Ab", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"\\x41b", ARE, "\xd0\x9b", 0, REG_OKAY, REG_OKAY, {0, 1, -2, -2, -2, -2, -2, -2}},
	{"\\u00e9", ARE, "\xc3\xa9", 0, REG_OKAY, REG_OKAY, {0, 1, -2, -2, -2, -2, -2, -2}},
	{"\\u0e9", ARE, "", 0, REG_EESCAPE, 0, NOCHECK},
	{"\\12", ARE, "a\nb", 0, REG_OKAY, REG_OKAY, {1, 2, -2, -2, -2, -2, -2, -2}},
	/* with twelve groups opened, \12 refers to the twelfth */
	{"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)\\12", ARE, "xabcdefghijkll", 0, REG_OKAY, REG_OKAY,
	 {1, 14, 1, 2, 2, 3, 3, 4}},
	{"a{,3}", ERE, "a{,3}", 0, REG_OKAY, REG_OKAY, {0, 5, -2, -2, -2, -2, -2, -2}},
	{"a{3", ERE, "", 0, REG_EBRACE, 0, NOCHECK},
	{"a{3x}", ERE, "", 0, REG_BADBR, 0, NOCHECK},
	{"*a", BRE, "x*a", 0, REG_OKAY, REG_OKAY, {1, 3, -2, -2, -2, -2, -2, -2}},
	{"\\(*a\\)", BRE, "*a", 0, REG_OKAY, REG_OKAY, {0, 2, 0, 2, -2, -2, -2, -2}},
	{"a\\{2,10\\}", BRE, "aaaaa", 0, REG_OKAY, REG_OKAY, {0, 5, -2, -2, -2, -2, -2, -2}},
	{"[]a]*", ARE, "]a]b", 0, REG_OKAY, REG_OKAY, {0, 3, -2, -2, -2, -2, -2, -2}},
	{"[a-]*", ARE, "a-a", 0, REG_OKAY, REG_OKAY, {0, 3, -2, -2, -2, -2, -2, -2}},
	{"[\\d]+", ARE, "x123", 0, REG_OKAY, REG_OKAY, {1, 4, -2, -2, -2, -2, -2, -2}},
	{"[\\D]", ARE, "", 0, REG_EESCAPE, 0, NOCHECK},
	{"a\\", ARE, "", 0, REG_EESCAPE, 0, NOCHECK},
	{"\\q", ARE, "", 0, REG_EESCAPE, 0, NOCHECK},
	{"[abc", ARE, "", 0, REG_EBRACK, 0, NOCHECK},
	{"a.b", REG_LITERAL, "axb a.b", 0, REG_OKAY, REG_OKAY, {4, 7, -2, -2, -2, -2, -2, -2}},
};

// For (a|ab)(c|bcd)(d*) on "abcd" two splits cover all four characters, a with bcd or ab with c
// and d. The longer first group wins, giving 0,2 then 2,3 then 3,4. An earlier start beats a
// longer match: a| on "xa" is empty at 0.
const Case parser_cases[] = {
	{"a**", ARE, "", 0, REG_BADRPT, 0, NOCHECK},
	{"*a", ARE, "", 0, REG_BADRPT, 0, NOCHECK},
	{"(a)\\2", ARE, "", 0, REG_ESUBREG, 0, NOCHECK},
	{"(a\\1)", ARE, "", 0, REG_ESUBREG, 0, NOCHECK},
	{"(a)\\1", ARE, "xaa", 0, REG_OKAY, REG_OKAY, {1, 3, 1, 2, -1, -1, -1, -1}},
	{"(?=(a))\\1", ARE, "", 0, REG_ESUBREG, 0, NOCHECK},
	{"x{256}", ARE, "", 0, REG_BADBR, 0, NOCHECK},
	{"x{3,2}", ARE, "", 0, REG_BADBR, 0, NOCHECK},
	{"x{255}", ARE, "x", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"a{0}b", ARE, "ab", 0, REG_OKAY, REG_OKAY, {1, 2, -2, -2, -2, -2, -2, -2}},
	{"(a", ARE, "", 0, REG_EPAREN, 0, NOCHECK},
	{"a)", ERE, "a)", 0, REG_OKAY, REG_OKAY, {0, 2, -2, -2, -2, -2, -2, -2}},
	{"a)", ARE, "", 0, REG_EPAREN, 0, NOCHECK},
	{"a|", ARE, "xa", 0, REG_OKAY, REG_OKAY, {0, 0, -2, -2, -2, -2, -2, -2}},
	{"a|", ARE, "ab", 0, REG_OKAY, REG_OKAY, {0, 1, -2, -2, -2, -2, -2, -2}},
	{"[z-a]", ARE, "", 0, REG_ERANGE, 0, NOCHECK},
	{"[a-c-e]", ARE, "", 0, REG_ERANGE, 0, NOCHECK},
	{"(a*)*", ARE, "aaa", 0, REG_OKAY, REG_OKAY, {0, 3, 0, 3, -2, -2, -2, -2}},
	{"(a|ab)(c|bcd)(d*)", ARE, "abcd", 0, REG_OKAY, REG_OKAY, {0, 4, 0, 2, 2, 3, 3, 4}},
	{"\\ya\\y", ARE, "x a y", 0, REG_OKAY, REG_OKAY, {2, 3, -2, -2, -2, -2, -2, -2}},
	{"\\ya\\y", ARE, "xay", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"[[:foo:]]", ARE, "", 0, REG_ECTYPE, 0, NOCHECK},
	{"[[.hyphen.]]", ARE, "a-", 0, REG_OKAY, REG_OKAY, {1, 2, -2, -2, -2, -2, -2, -2}},
	{"[[.nosuch.]]", ARE, "", 0, REG_ECOLLATE, 0, NOCHECK},
	{"(?i)[a-z]+", ARE, "ABc", 0, REG_OKAY, REG_OKAY, {0, 3, -2, -2, -2, -2, -2, -2}},
	{"(?i)[[:upper:]]+", ARE, "aB", 0, REG_OKAY, REG_OKAY, {0, 2, -2, -2, -2, -2, -2, -2}},
	{"[[:alpha:]]+", ARE, "1aZ\xc3\xa9", 0, REG_OKAY, REG_OKAY, {1, 3, -2, -2, -2, -2, -2, -2}},
};

// In (a+?)(a*) on "aaa" the first quantifier makes the whole match short, so it ends at 1. Between
// x and y the length is forced to three a's: group 1 takes one, group 2 the other two. An offset
// does not move the ^ anchor, so ^b fails on "ab" from 1.
const Case matching_cases[] = {
	{"(a|b)*", ARE, "abba", 0, REG_OKAY, REG_OKAY, {0, 4, 3, 4, -2, -2, -2, -2}},
	{"(.*?)x", ARE, "axbx", 0, REG_OKAY, REG_OKAY, {0, 2, 0, 1, -2, -2, -2, -2}},
	{"(.*)x", ARE, "axbx", 0, REG_OKAY, REG_OKAY, {0, 4, 0, 3, -2, -2, -2, -2}},
	{"abc", ARE, "abcabc", 2, REG_OKAY, REG_OKAY, {3, 6, -2, -2, -2, -2, -2, -2}},
	{"(a)|(b)", ARE, "b", 0, REG_OKAY, REG_OKAY, {0, 1, -1, -1, 0, 1, -1, -1}},
	{"(a)(b)?", ARE, "a", 0, REG_OKAY, REG_OKAY, {0, 1, 0, 1, -1, -1, -1, -1}},
	{"([ab]{2}){2}", ARE, "abba", 0, REG_OKAY, REG_OKAY, {0, 4, 2, 4, -2, -2, -2, -2}},
	{"(a+)(a*)", ARE, "aaa", 0, REG_OKAY, REG_OKAY, {0, 3, 0, 3, 3, 3, -2, -2}},
	{"(a+?)(a*)", ARE, "aaa", 0, REG_OKAY, REG_OKAY, {0, 1, 0, 1, 1, 1, -2, -2}},
	{"x(a+?)(a*)y", ARE, "xaaay", 0, REG_OKAY, REG_OKAY, {0, 5, 1, 2, 2, 4, -2, -2}},
	{"(\\w+)\\s+\\1", ARE, "hello hello world", 0, REG_OKAY, REG_OKAY, {0, 11, 0, 5, -2, -2, -2, -2}},
	{"(a*)\\1b", ARE, "aaaab", 0, REG_OKAY, REG_OKAY, {0, 5, 0, 2, -2, -2, -2, -2}},
	{"((a)|b)+\\2", ARE, "abaa", 0, REG_OKAY, REG_OKAY, {0, 4, -2, -2, 2, 3, -2, -2}},
	{"(?i)(a)\\1", ARE, "aA", 0, REG_OKAY, REG_OKAY, {0, 2, 0, 1, -2, -2, -2, -2}},
	{"\\(a\\)\\1", BRE, "aa", 0, REG_OKAY, REG_OKAY, {0, 2, 0, 1, -2, -2, -2, -2}},
	{"foo(?=bar)", ARE, "foobaz foobar", 0, REG_OKAY, REG_OKAY, {7, 10, -2, -2, -2, -2, -2, -2}},
	{"foo(?!bar)", ARE, "foobar foobaz", 0, REG_OKAY, REG_OKAY, {7, 10, -2, -2, -2, -2, -2, -2}},
	{"^b", ARE, "ab", 1, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"^b", ARE | REG_NEWLINE, "a\nb", 0, REG_OKAY, REG_OKAY, {2, 3, -2, -2, -2, -2, -2, -2}},
	{"a$", ARE | REG_NEWLINE, "a\nb", 0, REG_OKAY, REG_OKAY, {0, 1, -2, -2, -2, -2, -2, -2}},
	{"a.b", ARE | REG_NEWLINE, "a\nb", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"a[^x]b", ARE | REG_NEWLINE, "a\nb", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"\\Aa", ARE | REG_NEWLINE, "b\na", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"\\mab\\M", ARE, "cab ab", 0, REG_OKAY, REG_OKAY, {4, 6, -2, -2, -2, -2, -2, -2}},
	{"[[:<:]]ab[[:>:]]", ARE, "cab ab", 0, REG_OKAY, REG_OKAY, {4, 6, -2, -2, -2, -2, -2, -2}},
	{"a\\Yb", ARE, "ab", 0, REG_OKAY, REG_OKAY, {0, 2, -2, -2, -2, -2, -2, -2}},
	{"[^a]", ARE, "a", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"a", ARE, "", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"", ARE, "abc", 1, REG_OKAY, REG_OKAY, {1, 1, -2, -2, -2, -2, -2, -2}},
	{"b", ARE | REG_START_ANCHORED, "ab", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"a", ARE | REG_START_ANCHORED, "ab", 0, REG_OKAY, REG_OKAY, {0, 1, -2, -2, -2, -2, -2, -2}},
	{"[[=x=]]", ARE | REG_TEST_EQUIVALENCE, "ay", 0, REG_OKAY, REG_OKAY, {1, 2, -2, -2, -2, -2, -2, -2}},
	{"[[=x=]]", ARE, "ay", 0, REG_OKAY, REG_NOMATCH, NOCHECK},
	{"(a)\\1", ARE | REG_ICASE, "Aa", 0, REG_OKAY, REG_OKAY, {0, 2, 0, 1, -2, -2, -2, -2}},
	{"AB", ARE | REG_ICASE, "xab", 0, REG_OKAY, REG_OKAY, {1, 3, -2, -2, -2, -2, -2, -2}},
	{"a b", ARE | REG_COMMENTS, "ab", 0, REG_OKAY, REG_OKAY, {0, 2, -2, -2, -2, -2, -2, -2}},
};

TEST(RegexMatch, Scanner)
{
	for (const Case &c : scanner_cases)
		check(c);
}

TEST(RegexMatch, Parser)
{
	for (const Case &c : parser_cases)
		check(c);
}

TEST(RegexMatch, MatchingAndGroups)
{
	for (const Case &c : matching_cases)
		check(c);
}

struct InfoCase
{
	const char *pattern;
	int			flags;
	// Bits that must be set, not the complete set expected.
	uint32_t	bits;
};

TEST(RegexMatch, InfoBits)
{
	const InfoCase cases[] = {
		{"(a)\\1", ARE, INFO_BACKREF},
		{"a(?=b)", ARE, INFO_LOOKAHEAD | INFO_NONPOSIX},
		{"a{2}", ARE, INFO_BOUNDS},
		{"a{x", ERE, INFO_BRACES | INFO_UNSPECIFIED},
		{"a)", ERE, INFO_PAREN_MISMATCH},
		{"[[:alpha:]]", ARE, INFO_LOCALE},
		{"a*", ARE, INFO_EMPTY_MATCH},
		{"a*?b", ARE, INFO_SHORTEST},
		{"a^b", ARE, INFO_IMPOSSIBLE},
		{"\\x41", ARE, INFO_UNPORTABLE},
	};
	for (const InfoCase &c : cases)
	{
		// With zero groups compile_and_run passes a null group array.
		RunResult	r = compile_and_run(c.pattern, c.flags, "", 0, 0);
		// info is copied from the handle only after a successful compile and is 0 otherwise.
		// Unlike in check, a failure here ends the whole test.
		ASSERT_EQ(r.compile_rc, REG_OKAY) << c.pattern;
		EXPECT_EQ(r.info & c.bits, c.bits) << c.pattern;
	}
	// The counter-case: "abc" needs three characters, can match and has no non-greedy quantifier,
	// so none of the three bits may appear.
	RunResult	r = compile_and_run("abc", ARE, "", 0, 0);
	EXPECT_EQ(r.info & (INFO_EMPTY_MATCH | INFO_IMPOSSIBLE | INFO_SHORTEST), 0u);
}

}							/* namespace */
