/*
 * keywords.h
 *	  The SQL keyword table: one row per keyword with its grammar token and
 *	  reservation category, sorted by name (common/keywords.h has the row
 *	  and the lookup).
 *
 * The rows are generated from src/backend/parser/keywords.list, which also
 * gives the grammar its keyword tokens, so the two share one numbering.
 */
#ifndef VQ_PARSER_KEYWORDS_H
#define VQ_PARSER_KEYWORDS_H

#include "common/keywords.h"

extern const ScanKeyword ScanKeywords[];
extern const int32 NumScanKeywords;

/*
 * The row of ScanKeywords for the word of len bytes, or null: the answer of
 * ScanKeywordLookup over this table, found through a hash.
 */
extern const ScanKeyword *find_server_keyword(const char *text, int len);

#endif /* VQ_PARSER_KEYWORDS_H */
