/*
 * json.h
 *	  The JSON reader of the server: a tokenizer over the bytes of one
 *	  document and a recursive-descent parser that drives a table of
 *	  optional callbacks.  Type input, the JSON processing functions and
 *	  the number check of JSON output all read documents through it.
 */
#ifndef VQ_UTILS_JSON_H
#define VQ_UTILS_JSON_H

#include "c.h"

#include "lib/stringinfo.h"

struct varlena;

/* Kinds of token; the scalar callback receives the kind of its token. */
enum JsonTokenKind
{
	JTK_INVALID = 0,			/* never produced */
	JTK_STRING,
	JTK_NUMBER,
	JTK_OBJECT_BEGIN,
	JTK_OBJECT_END,
	JTK_ARRAY_BEGIN,
	JTK_ARRAY_END,
	JTK_COMMA,
	JTK_COLON,
	JTK_TRUE,
	JTK_FALSE,
	JTK_NULL,
	JTK_END						/* end of input */
};

/*
 * The reading position over one document.  The document is not copied: it
 * must stay in memory while it is read.
 */
struct JsonLexContext
{
	const char *doc_start;		/* first byte of the document */
	int32		doc_length;		/* number of bytes */
	const char *token_begin;	/* current token; null at the end of input */
	const char *token_end;		/* one past the current token */
	const char *previous_token_end; /* one past the previous token */
	JsonTokenKind token_kind;
	int32		depth;			/* nesting level, 0 outside any container */
	StringInfo	unescaped;		/* de-escaped last string; null when not
								 * de-escaping */
};

typedef void (*JsonStructAction) (void *state);
typedef void (*JsonMemberAction) (void *state, char *name, bool is_null);
typedef void (*JsonElementAction) (void *state, bool is_null);
typedef void (*JsonScalarAction) (void *state, char *token_text, JsonTokenKind kind);

/*
 * Callbacks of one parse; a null slot is skipped.  A member's name is the
 * de-escaped key (null when the context does not de-escape), owned by the
 * parser and freed after on_member_end.  A scalar's token_text is a fresh
 * allocation the callback may keep: the de-escaped value of a string (null
 * when not de-escaping) or the raw bytes of any other scalar.
 */
struct JsonParseCallbacks
{
	void	   *state;
	JsonStructAction on_object_begin;
	JsonStructAction on_object_end;
	JsonStructAction on_array_begin;
	JsonStructAction on_array_end;
	JsonMemberAction on_member_begin;
	JsonMemberAction on_member_end;
	JsonElementAction on_element_begin;
	JsonElementAction on_element_end;
	JsonScalarAction on_scalar;
};

/* Every slot null: the parse only validates. */
extern const JsonParseCallbacks json_validation_callbacks;

/*
 * A zero-filled context over the payload of a json or text value in plain
 * 4-byte-header form (callers detoast first); de_escape asks for the
 * de-escaped values of string tokens.
 */
extern JsonLexContext *makeJsonLexContext(struct varlena *json, bool de_escape);

/* Reads the next token into the context; raises on an invalid token. */
extern void json_next_token(JsonLexContext *lex);

/* Parses one value and requires the end of input; raises on bad input. */
extern void vq_parse_json(JsonLexContext *lex, const JsonParseCallbacks *callbacks);

/* True when the len bytes at str are exactly one JSON number. */
extern bool IsValidJsonNumber(const char *str, int len);

/* ---------- output ---------- */

/* Appends str as a JSON string literal, quotes included. */
extern void escape_json(StringInfo buf, const char *str);

/* How a value of a type is written as JSON. */
enum JsonValueCategory
{
	JVC_BOOLEAN = 1,			/* true or false */
	JVC_NUMBER,					/* the output text, unquoted when it is a JSON number */
	JVC_JSON,					/* the stored text unchanged */
	JVC_ARRAY,					/* a JSON array */
	JVC_COMPOSITE,				/* a JSON object */
	JVC_CAST,					/* the text of the type's cast to json */
	JVC_OTHER					/* the output text as a JSON string */
};

/*
 * The category of a type (a domain by its base type) and the function that
 * writes it: the base type's output function, or the cast for JVC_CAST.
 */
extern void json_value_category(Oid type, JsonValueCategory *category, Oid *function);

/* Appends a value as JSON (null for is_null); containers on one line. */
extern void json_append_datum(Datum value, bool is_null, StringInfo buf,
							  JsonValueCategory category, Oid function);
/* Appends a composite value as a JSON object; line_feeds between columns. */
extern void json_append_row(Datum composite, StringInfo buf, bool line_feeds);
/* Appends an array as nested JSON arrays; line_feeds on the outer level only. */
extern void json_append_array(Datum array, StringInfo buf, bool line_feeds);

#endif							/* VQ_UTILS_JSON_H */
