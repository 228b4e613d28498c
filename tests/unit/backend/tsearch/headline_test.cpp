/*
 * headline_test.cpp
 *	  The default parser's headline routine over documents built token by
 *	  token: the single excerpt grown forwards and backwards, shrunk to a
 *	  good end (also when the cover ends the document exactly at MaxWords),
 *	  fragments chosen by their query words and stretched, a stretched
 *	  fragment taking in the candidates inside it, and the writing of
 *	  blanks for tags and of hyphenated words through their parts; and the
 *	  routine's work (the steps it counts) growing about linearly with the
 *	  document in both forms.
 */
#include "vq_test.h"

#include <sstream>
#include <string>
#include <vector>

#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "tsearch/ts_headline.h"
#include "tsearch/vq_wparser.h"
#include "utils/fmgrprotos.h"

namespace
{
class HeadlineTest : public ContextTest
{
};

struct Token
{
	int			type;
	std::string text;
};

/*
 * Words separated by single blanks; a word in angle brackets is a tag, one
 * with a hyphen a hyphenated word followed by its parts.  A word matches
 * the first operand of the query with its text.
 */
std::vector<Token>
tokens_of(const std::string &doc)
{
	std::vector<Token> out;
	std::istringstream in(doc);
	std::string word;

	while (in >> word)
	{
		if (!out.empty())
			out.push_back({VQ_TOK_BLANK, " "});
		if (word.front() == '<')
			out.push_back({VQ_TOK_TAG, word});
		else if (size_t dash = word.find('-'); dash != std::string::npos)
		{
			out.push_back({VQ_TOK_ASCIIHWORD, word});
			out.push_back({VQ_TOK_HWORD_ASCIIPART, word.substr(0, dash)});
			out.push_back({VQ_TOK_BLANK, "-"});
			out.push_back({VQ_TOK_HWORD_ASCIIPART, word.substr(dash + 1)});
		}
		else
			out.push_back({VQ_TOK_ASCIIWORD, word});
	}
	return out;
}

std::string
headline(const std::string &doc, const char *query_text, const std::vector<std::pair<const char *, const char *>> &options)
{
	TSQuery		query = DatumGetTSQuery(DirectFunctionCall1(tsqueryin, CStringGetDatum(query_text)));
	std::vector<Token> toks = tokens_of(doc);
	HeadlineDocument hl = {};

	/* Exactly as many entries as tokens: a read past the last one is out of bounds. */
	hl.capacity = static_cast<int32>(toks.size());
	hl.tokens = static_cast<HeadlineWord *>(palloc0(sizeof(HeadlineWord) * toks.size()));
	for (const Token &t : toks)
	{
		HeadlineWord *w = &hl.tokens[hl.count++];

		w->token_type = static_cast<uint32>(t.type);
		w->length = static_cast<uint32>(t.text.size());
		w->bytes = pnstrdup(t.text.data(), t.text.size());
		for (int i = 0; i < query->size && t.type != VQ_TOK_BLANK; i++)
		{
			QueryOperand *op = &tsq_items(query)[i].operand;

			if (op->type == VQ_QI_OPERAND &&
				t.text == std::string(tsq_operands(query) + operand_offset(*op), static_cast<size_t>(operand_len(*op))))
			{
				w->operand = op;
				break;
			}
		}
	}

	List	   *opts = NIL;

	for (const auto &[name, value] : options)
		opts = lappend(opts, makeDefElem(pstrdup(name), reinterpret_cast<Node *>(makeString(pstrdup(value)))));
	DirectFunctionCall3(prsd_headline, PointerGetDatum(&hl), PointerGetDatum(opts), PointerGetDatum(query));

	text	   *out = generateHeadline(&hl);

	return std::string(VARDATA(out), VARSIZE(out) - VARHDRSZ);
}

TEST_F(HeadlineTest, SingleExcerpt)
{
	struct Case
	{
		const char *doc;
		const char *query;
		const char *max_words;
		const char *min_words;
		const char *expected;
	} cases[] = {
		/* The cover ends the document with MaxWords counted: shrinking starts at the last token. */
		{"xxxx wwww vvvv yyyy", "xxxx & yyyy", "4", "2", "<b>xxxx</b> wwww vvvv <b>yyyy</b>"},
		/* Counting stops inside the cover: shrunk back from the token after it to a good end. */
		{"xxxx wwww vvvv yyyy", "xxxx & yyyy", "3", "2", "<b>xxxx</b> wwww vvvv"},
		/* Grown forwards past short words to a good end. */
		{"xxxx ab cd efgh ij klmn", "xxxx", "10", "2", "<b>xxxx</b> ab cd efgh"},
		/* The text runs out: grown backwards to a good beginning. */
		{"aaaa bbbb cccc dddd", "dddd", "5", "3", "bbbb cccc <b>dddd</b>"},
		{"aaaa bb cccc dddd", "dddd", "5", "3", "aaaa bb cccc <b>dddd</b>"},
		/* A cover is the shortest stretch with every operand that occurs: the later kkkk. */
		{"kkkk ffff ffff ffff ffff ffff ffff kkkk llll ffff", "kkkk | llll", "4", "2",
		 "<b>kkkk</b> <b>llll</b>"},
		/* A tag becomes one blank; a hyphenated word is written through its parts. */
		{"aaaa <br/> good-word zzzz", "good", "10", "4", "aaaa   <b>good</b>-word zzzz"},
		/* No cover: the first MinWords words. */
		{"aaaa bbbb cccc dddd", "zzzz", "5", "2", "aaaa bbbb"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(headline(c.doc, c.query, {{"MaxWords", c.max_words}, {"MinWords", c.min_words}}), c.expected)
			<< c.doc << " / " << c.query << " / " << c.max_words;
}

/*
 * Documents of long, short and hyphenated words and tags under the options
 * together; the excerpts are those of the token-by-token walk that the
 * searches over prefix counts replaced.
 */
TEST_F(HeadlineTest, SingleExcerptOfMixedDocuments)
{
	struct Case
	{
		const char *doc;
		const char *query;
		const char *max_words;
		const char *min_words;
		const char *short_word;
		const char *expected;
	} cases[] = {
		{"xy xy abcd p-q another abcd abcd b abcd zz xy longword c of", "longword", "9", "4", "0",
		 "xy <b>longword</b> c of"},
		{"c qqqq xy qqqq p-q longword of zz c mid-dle p-q mid-dle of b", "longword", "16", "2", "2",
		 "<b>longword</b> of zz c mid"},
		{"a longword of qqqq mid-dle of c longword b xy xy a", "a & b", "13", "11", "4",
		 "<b>a</b> longword of qqqq mid-dle of c longword <b>b</b> xy xy <b>a</b>"},
		{"another qqqq mid-dle xy b mid-dle <t> qqqq a zz b", "a & b", "2", "1", "3", "<b>b</b> mid"},
		{"zz b zz qqqq abcd a qqqq a qqqq another another of b mid-dle", "a & !b", "25", "18", "0",
		 "zz <b>b</b> zz qqqq abcd <b>a</b> qqqq <b>a</b> qqqq another another of <b>b</b> mid-dle"},
		{"qqqq another a of <t> qqqq zz of of xy b zz", "(a | b) & c", "7", "5", "2",
		 "qqqq another <b>a</b> of   qqqq"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(headline(c.doc, c.query,
						   {{"MaxWords", c.max_words}, {"MinWords", c.min_words}, {"ShortWord", c.short_word}}),
				  c.expected)
			<< c.doc << " / " << c.query;
}

TEST_F(HeadlineTest, Fragments)
{
	const std::string doc = "aaaa ffff ffff ffff ffff ffff ffff ffff bbbb ffff ffff ffff ffff ffff cccc";

	/* Each fragment stretched by half the missing words backwards, the rest forwards. */
	EXPECT_EQ(headline(doc, "aaaa | bbbb | cccc", {{"MaxFragments", "2"}, {"MaxWords", "3"}, {"MinWords", "1"}}),
			  "<b>aaaa</b> ffff ffff ... ffff <b>bbbb</b> ffff");
	EXPECT_EQ(headline(doc, "cccc | bbbb", {{"MaxFragments", "5"}, {"MaxWords", "3"}, {"MinWords", "1"},
											{"FragmentDelimiter", "|"}}),
			  "ffff <b>bbbb</b> ffff|ffff <b>cccc</b>");
	/* More query words first; a fragment inside a chosen one is not chosen again. */
	EXPECT_EQ(headline("aaaa ffff bbbb ffff ffff ffff ffff cccc", "aaaa | bbbb | cccc",
					   {{"MaxFragments", "3"}, {"MaxWords", "5"}, {"MinWords", "1"}}),
			  "<b>aaaa</b> ffff <b>bbbb</b> ffff ffff ... ffff ffff <b>cccc</b>");
	EXPECT_EQ(headline("ffff aaaa bbbb ffff ffff cccc ffff", "aaaa & bbbb | cccc",
					   {{"MaxFragments", "1"}, {"MaxWords", "3"}, {"MinWords", "1"}}),
			  "<b>aaaa</b> <b>bbbb</b> ffff");
	/* Nothing matches: the first MinWords words. */
	EXPECT_EQ(headline(doc, "zzzz", {{"MaxFragments", "2"}, {"MaxWords", "5"}, {"MinWords", "3"}}),
			  "aaaa ffff ffff");
}

TEST_F(HeadlineTest, HighlightAllKeepsTagsAndSkipsTheChecks)
{
	EXPECT_EQ(headline("<p> aaaa bbbb </p>", "bbbb", {{"HighlightAll", "Y"}, {"MinWords", "0"}}),
			  "<p> aaaa <b>bbbb</b> </p>");
	EXPECT_EQ(headline("<p> aaaa bbbb </p>", "bbbb", {{"HighlightAll", "no"}, {"StartSel", "*"}, {"StopSel", "*"}}),
			  "  aaaa *bbbb*  ");
}

/*
 * The steps the routine counts (headline_steps) for a document of n and of
 * 4n repeats of a text grow by about 4, not by 16 as a walk from every
 * cover to MinWords words, or a re-scan of the fragments for each one
 * chosen, would.  A count, not a time: the machine's load cannot move it.
 */
TEST_F(HeadlineTest, WorkGrowsAboutLinearlyWithTheDocument)
{
	struct Case
	{
		const char *form;
		const char *repeated;
		const char *query;
		std::vector<std::pair<const char *, const char *>> options;
	} cases[] = {
		{"one excerpt, MinWords beyond the document", "word other ", "word & other",
		 {{"MaxWords", "1000000"}, {"MinWords", "500000"}}},
		{"one excerpt, shrunk from MaxWords", "word ab other cd ", "word & other",
		 {{"MaxWords", "3"}, {"MinWords", "1"}, {"ShortWord", "2"}}},
		{"one excerpt, grown backwards", "aaaa bbbb ", "bbbb",
		 {{"MaxWords", "1000000"}, {"MinWords", "500000"}}},
		{"fragments, all of them", "word other filler ", "word & other",
		 {{"MaxFragments", "1000000"}, {"MaxWords", "5"}, {"MinWords", "2"}}},
		{"fragments, a few long ones", "word other filler ", "word | other",
		 {{"MaxFragments", "3"}, {"MaxWords", "100000"}, {"MinWords", "2"}}},
	};
	constexpr int n = 2000;

	for (const Case &c : cases)
	{
		uint64		steps[2];

		for (int k = 0; k < 2; k++)
		{
			std::string doc;

			for (int i = 0; i < (k == 0 ? n : 4 * n); i++)
				doc += c.repeated;
			/* It ends on a short word, which an excerpt may not end on: no cover's excerpt wins outright. */
			doc += "x";
			const uint64 before = headline_steps;

			(void) headline(doc, c.query, c.options);
			steps[k] = headline_steps - before;
		}
		EXPECT_GT(steps[0], static_cast<uint64>(n)) << c.form;
		EXPECT_LE(static_cast<double>(steps[1]), 5.0 * static_cast<double>(steps[0]))
			<< c.form << ": " << steps[0] << " steps at " << n << " repeats, " << steps[1] << " at " << 4 * n;
		RecordProperty(c.form, std::to_string(steps[0]) + " steps at " + std::to_string(n) + " repeats, " +
					   std::to_string(steps[1]) + " at " + std::to_string(4 * n));
	}
}
}							/* namespace */
