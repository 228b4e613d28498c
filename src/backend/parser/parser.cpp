/*
 * parser.cpp
 *	  The raw-parse entry and the grammar's token source, which merges the
 *	  keyword pairs NULLS FIRST, NULLS LAST and WITH TIME into single tokens
 *	  so that the grammar stays LALR(1).
 */
#include "vortaq.h"

#include "parser/gramparse.h"
#include "parser/parser.h"

List *
raw_parser(const char *str)
{
	base_yy_extra_type yyextra;

	core_yyscan_t yyscanner = scanner_init(str, &yyextra.core_yy_extra, ScanKeywords,
										   NumScanKeywords);
	yyextra.have_lookahead = false;
	parser_init(&yyextra);

	int			yyresult = base_yyparse(yyscanner);

	scanner_finish(yyscanner);
	if (yyresult != 0)
		return NIL;
	return yyextra.parsetree;
}

/*
 * After NULLS or WITH one more token is read: a merging pair becomes one
 * token with the second word's value and location; otherwise the second
 * token is kept for the next call, and while it waits a NUL ends the text
 * after the current token, so that an error report at the current token
 * shows that token alone.
 */
int
merge_keyword_pair(int cur_token, BASE_YYSTYPE *lvalp, BASE_YYLTYPE *llocp,
				   core_yyscan_t yyscanner)
{
	base_yy_extra_type *yyextra = vq_yyget_extra(yyscanner);
	int			cur_token_length = cur_token == TOK_NULLS ? 5 : 4;
	TokenValue	cur_yylval = lvalp->core_yystype;
	BASE_YYLTYPE cur_yylloc = *llocp;
	char	   *cur_end = yyextra->core_yy_extra.scan_text + cur_yylloc + cur_token_length;

	int			next_token = core_yylex(&lvalp->core_yystype, llocp, yyscanner);

	switch (cur_token)
	{
		case TOK_NULLS:
			if (next_token == TOK_FIRST)
				return TOK_NULLS_FIRST;
			if (next_token == TOK_LAST)
				return TOK_NULLS_LAST;
			break;
		case TOK_WITH:
			if (next_token == TOK_TIME)
				return TOK_WITH_TIME;
			break;
	}

	yyextra->lookahead_token = next_token;
	yyextra->lookahead_yylval = lvalp->core_yystype;
	yyextra->lookahead_yylloc = *llocp;
	yyextra->lookahead_end = cur_end;
	yyextra->lookahead_hold_char = *cur_end;
	*cur_end = '\0';
	yyextra->have_lookahead = true;

	lvalp->core_yystype = cur_yylval;
	*llocp = cur_yylloc;
	return cur_token;
}
