/*
 * scanner.h
 *	  The SQL scanner's interface: its per-scan state, the value of a token
 *	  and the routines that create, run and finish a scan.
 *
 * The grammar's own per-parse state (parser/gramparse.h) embeds the
 * scanner's state as its first member; the scanner handle reaches both.
 */
#ifndef VQ_PARSER_SCANNER_H
#define VQ_PARSER_SCANNER_H

#include "parser/keywords.h"

/*
 * The value of a token: an integer (INTEGER_LITERAL, PARAMETER), a new
 * string (identifiers, literals, operators) or, for a keyword, the
 * keyword's text in the keyword table (not a copy).
 */
union TokenValue
{
	int32		ival;
	char	   *str;
	const char *keyword;
};

/* The state of one scan; fields in the order of the scanner's design. */
struct ScannerState
{
	char	   *scan_text;		/* copy of the input plus two NULs */
	int32		scan_length;	/* input length without the NULs */
	const ScanKeyword *keywords;
	int32		keyword_count;
	char	   *literal_buffer;	/* a literal or quoted identifier being read */
	int32		literal_length;
	int32		literal_capacity;
	int32		comment_depth;	/* nested openers inside the outermost comment */
	char	   *dollar_tag;		/* opening delimiter of a dollar string, or null */
	int32		utf16_first_half;	/* first half of a surrogate pair */
	bool		escape_warning_pending;	/* next escape may draw the warning */
	bool		has_non_ascii;	/* an escape made a byte to verify */
	/* Bytes the automaton has read, each rescan counted again (for tests). */
	int64		bytes_examined;
};

/* The scanner handle (the generated automaton's own state). */
typedef void *core_yyscan_t;

extern core_yyscan_t scanner_init(const char *str, ScannerState *state,
								  const ScanKeyword *keywords, int num_keywords);
extern void scanner_finish(core_yyscan_t yyscanner);
extern int	core_yylex(TokenValue *lvalp, int *llocp, core_yyscan_t yyscanner);
extern int	scanner_errposition(int location, core_yyscan_t yyscanner);
vq_attribute_noreturn extern void scanner_yyerror(const char *message, core_yyscan_t yyscanner);

/* The extra state the scanner handle carries. */
extern ScannerState *core_yyget_extra(core_yyscan_t yyscanner);

#endif /* VQ_PARSER_SCANNER_H */
