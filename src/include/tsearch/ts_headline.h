/*
 * ts_headline.h
 *	  Headlines: a document kept token by token, with the tokens whose
 *	  lexemes match query operands marked, so that a parser's headline
 *	  routine can choose the excerpt and the highlighted words and
 *	  generateHeadline can write them out.
 */
#ifndef VQ_TSEARCH_TS_HEADLINE_H
#define VQ_TSEARCH_TS_HEADLINE_H

#include "c.h"
#include "tsearch/ts_type.h"

/* One token of the document. */
struct HeadlineWord
{
	uint32		is_match:1;		/* matches the query: highlighted */
	uint32		in_excerpt:1;	/* part of the excerpt */
	uint32		as_blank:1;		/* written as one blank */
	uint32		extra_match:1;	/* one more query match of the token before it */
	uint32		omit:1;			/* not written */
	uint32		unused:3;
	uint32		token_type:8;
	uint32		length:16;		/* bytes */
	char	   *bytes;			/* a copy of the token, not NUL-terminated */
	QueryOperand *operand;		/* the query operand it matches, or null */
};

struct HeadlineDocument
{
	HeadlineWord *tokens;
	int32		capacity;		/* allocated entries */
	int32		count;			/* entries used */
	char	   *start_sel;
	char	   *stop_sel;
	char	   *frag_delim;
	/* Lengths of the three strings; a selector may be longer than an int16 holds. */
	int32		start_sel_len;
	int32		stop_sel_len;
	int32		frag_delim_len;
};

/*
 * Fills doc (tokens allocated with capacity entries, the rest zero) from a
 * document parsed with the configuration, marking the operands of query
 * that each token's lexemes match.
 */
extern void hlparsetext(Oid config_id, HeadlineDocument *doc, TSQuery query, const char *text, int text_len);

/* The marked tokens written out with the selectors and fragment delimiters. */
extern text *generateHeadline(HeadlineDocument *doc);

/*
 * The steps the default parser's headline routine has taken in this
 * process: each look at a token, each move of its cover windows, each
 * fragment passed over while choosing.  A measure of its work that does
 * not depend on the machine's load, read by the tests of how it grows
 * with the document.
 */
extern uint64 headline_steps;

#endif /* VQ_TSEARCH_TS_HEADLINE_H */
