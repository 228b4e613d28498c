/*
 * keywords.h
 *	  The row of an SQL keyword table and its lookup, shared by the server's
 *	  table (parser/keywords.h) and the client programs' copy of it, both
 *	  generated from src/backend/parser/keywords.list.
 */
#ifndef VQ_COMMON_KEYWORDS_H
#define VQ_COMMON_KEYWORDS_H

#include "c.h"

/* Reservation categories (what the keyword-listing function shows). */
#define UNRESERVED_KEYWORD 0
#define COL_NAME_KEYWORD 1
#define TYPE_FUNC_NAME_KEYWORD 2
#define RESERVED_KEYWORD 3

struct ScanKeyword
{
	const char *name;			/* lower case, ASCII */
	int16		token;			/* grammar token number; 0 in the client copy */
	int16		category;		/* one of the codes above */
};

/* The row of the word (any case) in a table sorted by name, or null. */
extern const ScanKeyword *ScanKeywordLookup(const char *text, const ScanKeyword *keywords,
											int num_keywords);

#endif /* VQ_COMMON_KEYWORDS_H */
