/*
 * wparser_test.cpp
 *	  The default text-search parser through prsd_start, prsd_nexttoken and
 *	  prsd_end: a table of documents and the tokens they split into, every
 *	  state and action of the table reached by those documents, the
 *	  token-type list, and a UTF-8 word kept whole across a spacing mark.
 */
#include "vq_test.h"
#include "vq_test_child.h"

#include <clocale>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "tsearch/vq_wparser.h"
#include "utils/fmgrprotos.h"
#include "utils/vq_locale.h"

namespace
{
using Tokens = std::vector<std::pair<int, std::string>>;

/* Every token of doc, checked to lie inside it; every byte must be in some token. */
Tokens
parse(const std::string &doc)
{
	Tokens		out;
	Datum		prs = DirectFunctionCall2(prsd_start, PointerGetDatum(doc.data()),
										  Int32GetDatum(static_cast<int32>(doc.size())));
	const char *tok = nullptr;
	int			len = 0;
	int			type;
	std::vector<bool> covered(doc.size(), false);

	while ((type = DatumGetInt32(DirectFunctionCall3(prsd_nexttoken, prs, PointerGetDatum(&tok),
													 PointerGetDatum(&len)))) != 0)
	{
		EXPECT_GE(tok, doc.data());
		EXPECT_LE(tok + len, doc.data() + doc.size());
		out.emplace_back(type, std::string(tok, static_cast<size_t>(len)));
		for (int i = 0; i < len; i++)
			covered[static_cast<size_t>(tok - doc.data() + i)] = true;
		if (out.size() > 4 * doc.size() + 4)
		{
			ADD_FAILURE() << "parser does not end on " << doc;
			break;
		}
	}
	DirectFunctionCall1(prsd_end, prs);
	for (size_t i = 0; i < covered.size(); i++)
		EXPECT_TRUE(covered[i]) << "byte " << i << " of " << doc << " is in no token";
	return out;
}

std::string
show(const Tokens &t)
{
	std::string s;

	for (const auto &[type, text] : t)
		s += std::to_string(type) + ":" + text + "|";
	return s;
}

class WparserTest : public ContextTest
{
};

struct ParseCase
{
	const char *doc;
	Tokens		expected;
};

const ParseCase parse_cases[] = {
	{"", {}},
	{"fat", {{1, "fat"}}},
	{"The fat  rats", {{1, "The"}, {12, " "}, {1, "fat"}, {12, "  "}, {1, "rats"}}},
	{"foo-bar", {{16, "foo-bar"}, {11, "foo"}, {12, "-"}, {11, "bar"}}},
	{"foo-bar-baz", {{16, "foo-bar-baz"}, {11, "foo"}, {12, "-"}, {11, "bar"}, {12, "-"}, {11, "baz"}}},
	{"abc-12x", {{15, "abc-12x"}, {11, "abc"}, {12, "-"}, {9, "12x"}}},
	{"x2-y", {{15, "x2-y"}, {9, "x2"}, {12, "-"}, {11, "y"}}},
	{"foo.bar", {{6, "foo.bar"}}},
	{"www.example.com:8080", {{6, "www.example.com:8080"}}},
	{"my-host.example.com", {{6, "my-host.example.com"}}},
	{"http://www.example.com/path/x.html",
		{{14, "http://"}, {5, "www.example.com/path/x.html"}, {6, "www.example.com"}, {18, "/path/x.html"}}},
	{"user@example.com", {{4, "user@example.com"}}},
	{"123", {{22, "123"}}},
	{"-12", {{21, "-12"}}},
	{"+7", {{21, "+7"}}},
	{"1.5", {{20, "1.5"}}},
	{"-1.5", {{20, "-1.5"}}},
	{"1e5", {{7, "1e5"}}},
	{"2.5E-3", {{7, "2.5E-3"}}},
	{"-3e+2", {{7, "-3e+2"}}},
	{"1.2.3", {{8, "1.2.3"}}},
	{"-1.2.3", {{12, "-"}, {8, "1.2.3"}}},
	{"12abc", {{3, "12abc"}}},
	{"abc12", {{3, "abc12"}}},
	{"/usr/local/bin", {{19, "/usr/local/bin"}}},
	{"~/notes.txt", {{19, "~/notes.txt"}}},
	{"../up", {{19, "../up"}}},
	{"a/b.c", {{19, "a/b.c"}}},
	{"   ", {{12, "   "}}},
	{"<b>", {{13, "<b>"}}},
	{"</b>", {{13, "</b>"}}},
	{"<br/>", {{13, "<br/>"}}},
	{"<a href=\"x y\" title='z\\'q'>", {{13, "<a href=\"x y\" title='z\\'q'>"}}},
	{"<!-- note -- -->", {{13, "<!-- note -- -->"}}},
	{"<!DOCTYPE html>", {{13, "<!DOCTYPE html>"}}},
	{"<?xml v='1'?>", {{13, "<?xml v='1'?>"}}},
	{"<5", {{12, "<"}, {22, "5"}}},
	{"&amp;", {{23, "&amp;"}}},
	{"&#65;", {{23, "&#65;"}}},
	{"&#x4A;", {{23, "&#x4A;"}}},
	{"& x", {{12, "& "}, {1, "x"}}},
	{"<script>var x = 1;</script>after", {{13, "<script>"}, {12, "var x = 1;"}, {13, "</script>"}, {1, "after"}}},
	{"<style>b{}</style>", {{13, "<style>"}, {12, "b{}"}, {13, "</style>"}}},
	{"a+b", {{1, "a"}, {12, "+"}, {1, "b"}}},
	/* an escape inside a quoted attribute that the document ends in */
	{"<b \"\\:", {{12, "<"}, {1, "b"}, {12, " \"\\:"}}},
	{"<b x=\"\\\"\\\\\">y", {{13, "<b x=\"\\\"\\\\\">"}, {1, "y"}}},
};

TEST_F(WparserTest, DocumentsSplitIntoTokens)
{
	ASSERT_EQ(vq_database_encoding_max_length(), 1);
	for (const ParseCase &c : parse_cases)
		EXPECT_EQ(show(parse(c.doc)), show(c.expected)) << "document: " << c.doc;
}

std::set<std::pair<int, int>> *taken_items = nullptr;

void
record_item(int state_no, int item_index)
{
	taken_items->insert({state_no, item_index});
}

/*
 * The documents of the case table together with these reach every state
 * and every action of the table, so that a wrong item anywhere changes
 * some token of some document.
 */
TEST_F(WparserTest, EveryStateAndActionIsReached)
{
	if (!vq_test_in_fresh_process())
		return;
	if (vq_perm_setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
		GTEST_SKIP() << "no C.UTF-8 locale";
	SetDatabaseEncoding(VQ_UTF8);

	/* U+0301 has no width; U+093E is a spacing mark. */
	static const char *const extra[] = {
		"\xcc\x81", "\xc3\xa9\xcc\x81", "1\xcc\x81", "x\xcc\x81", "x-\xc3\xa9\xcc\x81", "x-1\xcc\x81",
		"\xc3\xa9-\xc3\xa9\xcc\x81", "x1-y\xcc\x81", "x-y\xcc\x81", "x-1y\xcc\x81", "\xc3\xa9-1\xcc\x81",
		"x-\xc3\xa9\x31\xcc\x81", "x-1-\xcc\x81", "x1-\xcc\x81", "x-y-\xcc\x81", "\xe0\xa4\xbe",
		"x\xc3\xa9", "!+", "!&", "1.23", "&#X4A;", "<!doctype x>", "x-y\xc3\xa9", "x-y\xc3\xa9-z",
		"x-\xc3\xa9-y", "\xc3\xa9-\xc3\xa9-\xc3\xa9", "x-\xc3\xa9", "\xc3\xa9\xc3\xa9", "x-1\xc3\xa9",
		"ab.", "ab-", "ab_c", "ab_", "ab:x", "ab:/x", "ab/", "ab1", "ab1.", "ab@", "ab@x", "1a@b.cd",
		"ab.1", "ab.c", "ab.c.", "ab.cd_e", "ab.cd-", "ab.c1", "ab.c-", "ab.c_", "ab.c@x.yz", "ab.c.d",
		"ab.cd1", "ab.cd:", "ab.cd:1/", "ab.cd:1x", "ab.cd:x", "ab.cd/", "ab.cd/x", "ab.cd/ ", "ab.cd.",
		"ab.cd@e.fg", "ab.cd-e", "ab.cd_", "ab.cd!", "ab1-", "ab1-x", "ab1-2", "ab1-2x", "ab1-2-", "ab1-!",
		"a1-2!", "a1-x2-y", "ab1/", "ab1.x", "ab1.", "ab1@e.fg", "ab1@", "ab1é", "1é", "1", "1.", "1.x", "1.2.",
		"1.2.x", "1.2.3.4", "1e", "1e+", "1e+x", "1ex", "1E5", "1.5e3", "1.5e", "1.5E2", "1.2e", "1a",
		"1.5x", "1/", "1/x", "1x", "1é2", "1-", "-", "-x", "-1", "-1.", "-1.x", "-1.2", "-1.2.", "-1.2.x",
		"-1.2e3", "-1.2E3", "-1e3", "-1E3", "-1x", "+", "&", "&#", "&#x", "&#xg", "&#xa", "&#xa!", "&#1",
		"&#1!", "&#!", "&a", "&a!", "&:a;", "&_a;", "&a:b_c.d-e1;", "&!", "~", "~x", "~1", "~_", "~/",
		"~!", "/", "/.", "/..", "/../", "/...", "/..x", "/.x", "/.1", "/._", "/./", "/.!", "/1", "/_",
		"/~", "/~/x", "/!", ".", "..", "../", "../.", ".. ", "..x", "./", "./x", ".!", "a/b", "a/b.",
		"a/b.1", "a/b._", "a/b.!", "a/b_c-d", "a/b/", "a/b!", "<", "</", "</a", "</1", "<!", "<!-", "<!--",
		"<!--x", "<!---", "<!-- -", "<!-- --", "<!-- --x", "<!-- ---", "<!-- ---x", "<!-- --->", "<!x",
		"<?", "<?x", "<?y", "<a", "<a/", "<a/x", "<a ", "<a:b_c.d-e1>", "<a!", "<:a>", "<_a>", "<1",
		"<a x", "<a '", "<a '\\", "<a '\\x'>", "<a \"", "<a \"\\", "<a \"\\\"\">", "<a \"x\">",
		"<a x=1-_#/:.&?%~>", "<a !", "<a\t>", "<a '\\", "<a 'x", "<a \"x",
		"é", "ab-é", "ab-éx", "ab-1é", "ab-1", "ab-x1", "ab-x-", "ab-x-y", "ab-x!", "é-", "é-é", "é-1",
		"é-1é", "é-!", "é-é1", "é-é-", "é-é-é", "éx", "é1", "x-1", "x-1!", "x-1x", "x-1-2y", "x--y", "x-y--z",
		"x-y-!", "x-é", "x-1é", "x-y1z", "éé-é1é", "é-x1", "1-2a-b", "x-1-y", "x-y1-", "a:", "a://",
		"a:/", "a:/x", "a://b.cd/e f", "a://b.cd:1/e", "a.bc/", "a.bc/\"", "a.bc:1/\"", "x@y", "x@y.z",
		"x@1", "x@a.bc.", "x@a.bc@", "ab.cd:1", "ab.cd:1@", "ab.c1.d", "ab.c1@d.ef", "ab.c1-d", "ab.c1_d",
		"ab.1-", "ab.1x!", "ab-c.de", "ab_c.de", "ab-1", "ab_1", "ab-", "ab-!", "ab_!", "1.2.3x", "1.2x",
		"<b x='\\'", "<b x=\"\\\"", "</b", "</b x", "a-1-", "a-1-b", "a-1x-", "a-é1-", "a-é-", "x-y-z1",
		"-1.2.3", "1.5.", "1.5.x", "1.5.5.", "1.2.3.", "&#12;", "&#xAf;", "x&y", "x/y", "x-", "x+", "x<",
		"1-x", "1-1", "x-1.", "<b>-", "ab.cd:1:", "ab.cd:12", "ab.cd:12 ", "a1.b", "1.a", "1.ab", "x_1.cd",
	};
	std::set<std::pair<int, int>> seen;

	taken_items = &seen;
	vq_parser_action_observer = record_item;
	for (const ParseCase &c : parse_cases)
		parse(c.doc);
	for (const char *doc : extra)
	{
		parse(doc);
		parse(std::string(doc) + " ");
		parse(std::string(doc) + "x");
		parse(std::string(doc) + "1");
	}
	vq_parser_action_observer = nullptr;
	taken_items = nullptr;

	std::string missing;

	for (int s = 0; s < VQ_PARSER_STATES; s++)
	{
		EXPECT_EQ(vq_parser_states[s].state_no, s);
		for (int i = 0; i < vq_parser_states[s].action_count; i++)
			if (seen.count({s, i}) == 0)
				missing += " " + std::to_string(s) + "." + std::to_string(i);
	}
	/*
	 * No input reaches these: a hyphenated word's parts and a signed
	 * version are scanned again over text already seen to continue
	 * (71.0, hence 0.0; 13.0; 76.4), a URL path is tried only before a
	 * character (57.0), and under "C" every character above 127 is a
	 * letter, so none is a mark after the letters-and-digits test (1.2).
	 */
	EXPECT_EQ(missing, " 0.0 1.2 13.0 57.0 71.0 76.4") << "state.item pairs never taken";
}

TEST_F(WparserTest, TokenTypes)
{
	const TokenTypeDescr *list = reinterpret_cast<const TokenTypeDescr *>(
		DatumGetPointer(DirectFunctionCall1(prsd_lextype, PointerGetDatum(nullptr))));
	int			n = 0;

	while (list[n].code != 0)
	{
		EXPECT_EQ(list[n].code, n + 1);
		n++;
	}
	ASSERT_EQ(n, 23);
	EXPECT_STREQ(list[0].alias, "asciiword");
	EXPECT_STREQ(list[11].alias, "blank");
	EXPECT_STREQ(list[11].description, "Space symbols");
	EXPECT_STREQ(list[17].alias, "url_path");
	EXPECT_STREQ(list[22].description, "XML entity");
}

/*
 * In a UTF-8 database a Devanagari word holding the vowel sign U+093E is
 * one word (the process keeps its encoding, so it runs on its own).
 */
TEST_F(WparserTest, Utf8Words)
{
	if (!vq_test_in_fresh_process())
		return;
	if (vq_perm_setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
		GTEST_SKIP() << "no C.UTF-8 locale";
	SetDatabaseEncoding(VQ_UTF8);

	/* bha, the sign aa (U+093E), ra, ta */
	const std::string bharat = "\xe0\xa4\xad\xe0\xa4\xbe\xe0\xa4\xb0\xe0\xa4\xa4";

	EXPECT_EQ(show(parse(bharat)), show({{2, bharat}}));
	EXPECT_EQ(show(parse("caf\xc3\xa9 bar")), show({{2, "caf\xc3\xa9"}, {12, " "}, {1, "bar"}}));
	EXPECT_EQ(show(parse("x-\xc3\xa9")), show({{17, "x-\xc3\xa9"}, {11, "x"}, {12, "-"}, {10, "\xc3\xa9"}}));
}
}							/* namespace */
