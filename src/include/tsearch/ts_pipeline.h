/*
 * ts_pipeline.h
 *	  Parsing a document with a text-search configuration: the lexize
 *	  pipeline that offers each token to the dictionaries mapped to its
 *	  type, and the parsed document that to_tsvector and the query
 *	  conversions build their values from.
 */
#ifndef VQ_TSEARCH_TS_PIPELINE_H
#define VQ_TSEARCH_TS_PIPELINE_H

#include "c.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_type.h"

/* A token waiting in the pipeline; type 0 marks the end of the text. */
struct PendingToken
{
	int			token_type;
	const char *bytes;			/* inside the document, not copied */
	int			nbytes;
	PendingToken *link;
};

struct PendingTokenList
{
	PendingToken *first;
	PendingToken *last;
};

struct LexizeState
{
	TextSearchConfigEntry *config;
	Oid			active_dict;	/* the multi-word dictionary collecting tokens, or 0 */
	int			next_dict;		/* next dictionary of the head token's list */
	DictCallState call_state;
	PendingToken *feed;			/* the next token for the multi-word dictionary */
	PendingTokenList pending;
	PendingTokenList used;
	PendingToken *tentative_token;
	TSDictLexeme *tentative;	/* owned by the pipeline */
};

/* One lexeme of a parsed document. */
struct ParsedDocWord
{
	uint16		length;
	uint16		variant;
	union
	{
		uint16		position;	/* while parsing */
		uint16	   *positions;	/* after collapsing: count, then the positions */
	}			pos;
	uint16		lexeme_flags;	/* TSL_PREFIX only */
	char	   *lexeme;
	uint32		positions_capacity;	/* 0 while the word holds one position */
};

struct ParsedDocument
{
	ParsedDocWord *entries;
	int32		capacity;
	int32		count;
	int32		position;
};

extern void lexize_init(LexizeState *state, TextSearchConfigEntry *config);
extern void lexize_add_token(LexizeState *state, int token_type, const char *bytes, int nbytes);
extern TSDictLexeme *lexize_next(LexizeState *state, PendingToken **consumed);

extern void parsetext(Oid config_id, ParsedDocument *document, const char *doc, int doc_len);
extern TSVector make_tsvector(ParsedDocument *document);

/*
 * A query from its text, each operand pushed by pushval; operands that gave
 * nothing are dropped with the operators that joined them.
 */
extern TSQuery tsquery_with_operands(char *text, PushValueCallback pushval, Datum opaque, bool plain);
/* Pushes an operand's parsed words (consumed): variants joined by OR, the rest by AND. */
extern void push_parsed_operand(QueryParseContext *context, ParsedDocument *doc, int16 weight, bool prefix);

#endif /* VQ_TSEARCH_TS_PIPELINE_H */
