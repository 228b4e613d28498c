/*
 * headline_test.cpp
 *	  The default parser's headline routine over documents built token by
 *	  token: the single excerpt grown forwards and backwards, shrunk to a
 *	  good end (also when the cover ends the document exactly at MaxWords),
 *	  fragments chosen by their query words and stretched, a stretched
 *	  fragment taking in the candidates inside it, and the writing of
 *	  blanks for tags and of hyphenated words through their parts.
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
}							/* namespace */
