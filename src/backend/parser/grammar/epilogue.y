/*
 * epilogue.y: the C++ code after the rules of the SQL grammar.
 */

/* The grammar's syntax errors, positioned at the current token. */
static void
base_yyerror(YYLTYPE *yylloc, core_yyscan_t yyscanner, const char *msg)
{
	scanner_yyerror(msg, yyscanner);
}

void
parser_init(base_yy_extra_type *yyext)
{
	yyext->grown_stacks = nullptr;
	yyext->parsetree = NIL;
}
