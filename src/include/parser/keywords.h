/*
 * keywords.h
 *	  The SQL keyword table: one row per keyword with its grammar token and
 *	  reservation category, sorted by name, and its lookup.
 *
 * The rows are generated from src/backend/parser/keywords.list, which also
 * gives the grammar its keyword tokens, so the two share one numbering.
 */
#ifndef VQ_PARSER_KEYWORDS_H
#define VQ_PARSER_KEYWORDS_H

#include "c.h"

/* Reservation categories (what the keyword-listing function shows). */
#define UNRESERVED_KEYWORD 0
#define COL_NAME_KEYWORD 1
#define TYPE_FUNC_NAME_KEYWORD 2
#define RESERVED_KEYWORD 3

struct ScanKeyword
{
	const char *name;			/* lower case, ASCII */
	int16		token;			/* grammar token number */
	int16		category;		/* one of the codes above */
};

extern const ScanKeyword ScanKeywords[];
extern const int32 NumScanKeywords;

/* The row of the word (any case) in the table, or null. */
extern const ScanKeyword *ScanKeywordLookup(const char *text, const ScanKeyword *keywords,
											int num_keywords);

#endif /* VQ_PARSER_KEYWORDS_H */
