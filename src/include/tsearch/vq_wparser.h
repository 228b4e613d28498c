/*
 * vq_wparser.h
 *	  The default text-search parser: a table-driven state machine with a
 *	  stack of saved positions that splits a document into 23 token types.
 *	  Its five SQL-callable routines (prsd_start, prsd_nexttoken, prsd_end,
 *	  prsd_lextype, prsd_headline) take and return these records as
 *	  internal values.
 */
#ifndef VQ_TSEARCH_VQ_WPARSER_H
#define VQ_TSEARCH_VQ_WPARSER_H

#include <wchar.h>

#include "c.h"
#include "mb/vq_wchar.h"

/* Token type codes of the default parser. */
enum VqTokenType : int
{
	VQ_TOK_ASCIIWORD = 1,
	VQ_TOK_WORD = 2,
	VQ_TOK_NUMWORD = 3,
	VQ_TOK_EMAIL = 4,
	VQ_TOK_URL = 5,
	VQ_TOK_HOST = 6,
	VQ_TOK_SFLOAT = 7,
	VQ_TOK_VERSION = 8,
	VQ_TOK_HWORD_NUMPART = 9,
	VQ_TOK_HWORD_PART = 10,
	VQ_TOK_HWORD_ASCIIPART = 11,
	VQ_TOK_BLANK = 12,
	VQ_TOK_TAG = 13,
	VQ_TOK_PROTOCOL = 14,
	VQ_TOK_NUMHWORD = 15,
	VQ_TOK_ASCIIHWORD = 16,
	VQ_TOK_HWORD = 17,
	VQ_TOK_URL_PATH = 18,
	VQ_TOK_FILE = 19,
	VQ_TOK_FLOAT = 20,
	VQ_TOK_INT = 21,
	VQ_TOK_UINT = 22,
	VQ_TOK_ENTITY = 23,
};
constexpr int VQ_TOK_LAST = VQ_TOK_ENTITY;

/* One element of a token-type list; a list ends with code 0. */
struct TokenTypeDescr
{
	int32		code;
	char	   *alias;
	char	   *description;
};

/* Action flags of a state's action item. */
constexpr uint16 ACT_EMIT = 0x01;
constexpr uint16 ACT_POP = 0x02;
constexpr uint16 ACT_PUSH = 0x04;
constexpr uint16 ACT_RERUN = 0x08;
constexpr uint16 ACT_CLEAR = 0x10;
constexpr uint16 ACT_MERGE = 0x20;
constexpr uint16 ACT_CLEAR_ALL = 0x40;

/* Number of states; as a next state it means "stay". */
constexpr int VQ_PARSER_STATES = 77;

struct TextParser;
struct ParserActionItem;

struct ParserPosition
{
	int			byte_pos;
	int			char_pos;
	int			char_len;		/* bytes of the current character, 0 at the end */
	int			scanned_bytes;	/* of the token in progress */
	int			scanned_chars;
	int			state_no;
	ParserPosition *below;
	const ParserActionItem *pushed_at;
};

typedef int (*ParserCharTest) (TextParser *prs);
typedef void (*ParserHandler) (TextParser *prs);

struct ParserActionItem
{
	ParserCharTest test;		/* null for the last item of a state */
	char		test_char;
	uint16		action_flags;
	int			next_state;		/* VQ_PARSER_STATES: no change */
	int			emit_type;
	ParserHandler handler;
};

struct ParserStateEntry
{
	const ParserActionItem *actions;
	int			action_count;
	int			state_no;
};

struct TextParser
{
	const char *doc;
	int			doc_len;
	wchar_t    *wide_text;		/* when wide tests run under a locale */
	vq_wchar   *code_points;	/* when wide tests run under "C" */
	bool		use_wide;
	int			max_char_len;
	ParserPosition *top;
	bool		in_ignored;		/* inside a script or style element */
	bool		want_host;
	char		test_char;
	const char *token_start;
	int			token_bytes;
	int			token_chars;
	int			token_type;
};

/* The state table, indexed by state number. */
extern const ParserStateEntry vq_parser_states[VQ_PARSER_STATES];

/*
 * Scans the next token; true when one was emitted (token_start,
 * token_bytes, token_chars and token_type describe it).
 */
extern bool vq_parser_get(TextParser *prs);

/*
 * Called, when set, with the state and the index of every action item
 * taken (tests use it to see which parts of the table a document reaches).
 */
extern void (*vq_parser_action_observer) (int state_no, int item_index);

#endif /* VQ_TSEARCH_VQ_WPARSER_H */
