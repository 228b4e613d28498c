/*
 * head.y: the first fragment of the SQL grammar.  Parser options, the C++
 * prologue shared by every fragment's actions, the value types of the stack
 * and the scanner's non-keyword tokens.  The keyword tokens follow in the
 * generated keyword fragment, the precedence table in statements.y.  The
 * joiner adds the global %expect (docs/parser.md).
 */
%define api.pure full
%define api.prefix {base_yy}
%define api.token.prefix {TOK_}
%define api.header.include {"parser/gram.h"}
%locations
%parse-param {core_yyscan_t yyscanner}
%lex-param {core_yyscan_t yyscanner}

%code top {
#include "vortaq.h"
}

%code requires {
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/scanner.h"

/* A location is a byte offset into the SQL text; -1 means none. */
#define BASE_YYLTYPE int
#define BASE_YYLTYPE_IS_DECLARED 1
}

%code {
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "parser/gramparse.h"
#include "utils/palloc.h"

/*
 * The location of a nonterminal is that of its first symbol; an empty
 * alternative has none.
 */
#define YYLLOC_DEFAULT(Current, Rhs, N) \
	do { (Current) = (N) > 0 ? (Rhs)[1] : -1; } while (0)

/*
 * Stacks: 200 entries in the parser's frame, grown by doubling to 10,000
 * entries.  A grown set of the three stacks is one block of the current
 * memory context; the block grown before it is released.
 */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define yyoverflow(msg, ss, ss_bytes, vs, vs_bytes, ls, ls_bytes, size) \
	grow_parser_stacks(yyscanner, msg, ss, ss_bytes, vs, vs_bytes, ls, ls_bytes, size)

template <typename State, typename Value, typename Location, typename Size>
static void
grow_parser_stacks(core_yyscan_t yyscanner, const char *msg, State **ss, Size ss_bytes,
				   Value **vs, Size vs_bytes, Location **ls, Size ls_bytes, Size *stacksize)
{
	base_yy_extra_type *extra = vq_yyget_extra(yyscanner);

	if (*stacksize >= YYMAXDEPTH)
		scanner_yyerror(msg, yyscanner);

	Size		capacity = *stacksize * 2 > YYMAXDEPTH ? YYMAXDEPTH : *stacksize * 2;
	Size		states = MAXALIGN((capacity + 1) * sizeof(State));
	Size		values = (capacity + 1) * sizeof(Value);
	char	   *block = (char *) palloc(states + values + (capacity + 1) * sizeof(Location));

	/* the states come first, so that the block starts where they do */
	memcpy(block, *ss, ss_bytes);
	memcpy(block + states, *vs, vs_bytes);
	memcpy(block + states + values, *ls, ls_bytes);
	if (extra->grown_stacks != nullptr)
		pfree(extra->grown_stacks);
	extra->grown_stacks = block;
	*ss = (State *) block;
	*vs = (Value *) (block + states);
	*ls = (Location *) (block + states + values);
	*stacksize = capacity;
}

static void base_yyerror(YYLTYPE *yylloc, core_yyscan_t yyscanner, const char *msg);
}

/*
 * Every value is one pointer-sized slot.  The first member overlays the
 * scanner's token value, so the look-ahead filter can fill it directly.
 * A fragment may add members with a %union of its own (bison concatenates
 * them); keep each member pointer-sized.
 */
%union {
	TokenValue core_yystype;
	int32 ival;
	char *str;
	const char *keyword;
	bool boolean;
	Node *node;
	List *list;
	Value *value;
}

/* The scanner's other tokens; keywords follow from 269 on. */
%token <str> IDENTIFIER 258 NUMERIC_LITERAL 259 STRING_LITERAL 260
%token <str> BIT_STRING_LITERAL 261 HEX_STRING_LITERAL 262 OPERATOR_SYMBOL 263
%token <ival> INTEGER_LITERAL 264 PARAMETER 265
%token DOUBLE_COLON 266 DOUBLE_DOT 267 COLON_ASSIGN 268
