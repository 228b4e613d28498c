/*
 * lookahead_test.cpp
 *	  The grammar's token source: NULLS FIRST, NULLS LAST and WITH TIME
 *	  become single tokens at the second word's location; after NULLS or
 *	  WITH followed by anything else both tokens come out in turn, each with
 *	  its own value and location.
 */
#include "parser_test.h"

#include <vector>

namespace
{

using LookaheadTest = ParserTest;

/* The tokens base_yylex gives for sql, with the lookahead flag cleared as raw_parser does. */
std::vector<ScannedToken>
filtered_tokens(const char *sql)
{
	std::vector<ScannedToken> tokens;
	base_yy_extra_type yyextra;
	core_yyscan_t scanner = scanner_init(sql, &yyextra.core_yy_extra, ScanKeywords, NumScanKeywords);

	yyextra.have_lookahead = false;
	for (;;)
	{
		BASE_YYSTYPE value;
		BASE_YYLTYPE location;
		int			code = base_yylex(&value, &location, scanner);

		if (code == 0)
			break;
		ScannedToken t = scanned_token(code, value.core_yystype, location);

		/* the merged tokens are not keywords: no value to show */
		if (code == TOK_NULLS_FIRST || code == TOK_NULLS_LAST || code == TOK_WITH_TIME)
			t.text.clear();
		tokens.push_back(t);
	}
	scanner_finish(scanner);
	return tokens;
}

/* One line per token: code, value and location. */
std::string
render(const std::vector<ScannedToken> &tokens)
{
	std::string out;

	for (const ScannedToken &t : tokens)
		out += std::to_string(t.code) + " '" + t.text + "' @" + std::to_string(t.location) + "\n";
	return out;
}

}								/* namespace */

TEST_F(LookaheadTest, PairsMergeOrComeOutInTurn)
{
	const struct
	{
		const char *sql;
		std::vector<ScannedToken> tokens;
	}			cases[] = {
		{"nulls first", {{TOK_NULLS_FIRST, "", 6}}},
		{"NULLS  LAST x", {{TOK_NULLS_LAST, "", 7}, {TOK_IDENTIFIER, "x", 12}}},
		{"with time", {{TOK_WITH_TIME, "", 5}}},
		{"nulls x", {{TOK_NULLS, "nulls", 0}, {TOK_IDENTIFIER, "x", 6}}},
		{"with recursive", {{TOK_WITH, "with", 0}, {TOK_RECURSIVE, "recursive", 5}}},
		/* the buffered token is itself looked at again */
		{"with nulls last", {{TOK_WITH, "with", 0}, {TOK_NULLS_LAST, "", 11}}},
		{"nulls nulls first", {{TOK_NULLS, "nulls", 0}, {TOK_NULLS_FIRST, "", 12}}},
		{"nulls", {{TOK_NULLS, "nulls", 0}}},
		{"first last time", {{TOK_FIRST, "first", 0}, {TOK_LAST, "last", 6}, {TOK_TIME, "time", 11}}},
	};

	for (const auto &c : cases)
		EXPECT_EQ(render(filtered_tokens(c.sql)), render(c.tokens)) << c.sql;
}
