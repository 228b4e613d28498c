/*
 * sql_keywords.cpp
 *	  The client programs' copy of the SQL keyword table and its lookup.
 *	  The rows are generated from the grammar's keyword list
 *	  (src/backend/parser/keywords.list) by the server's generator, so both
 *	  tables hold the same keywords with the same categories.
 */
#include "c.h"

#include <string.h>

#include "sql_quoting.h"

const ScanKeyword ScanKeywords[] = {
#include "kwlist_fe.gen.inc"
};

const int32 NumScanKeywords = lengthof(ScanKeywords);

/*
 * Only ASCII letters are folded; a word of 64 bytes or more is no keyword.
 */
const ScanKeyword *
ScanKeywordLookup(const char *text, const ScanKeyword *keywords, int num_keywords)
{
	char		word[64];
	size_t		len = strlen(text);

	if (len >= sizeof(word))
		return nullptr;
	for (size_t i = 0; i < len; i++)
	{
		char		ch = text[i];

		if (ch >= 'A' && ch <= 'Z')
			ch += 'a' - 'A';
		word[i] = ch;
	}
	word[len] = '\0';

	int			low = 0;
	int			high = num_keywords - 1;

	while (low <= high)
	{
		int			middle = low + (high - low) / 2;
		int			difference = strcmp(keywords[middle].name, word);

		if (difference == 0)
			return &keywords[middle];
		if (difference < 0)
			low = middle + 1;
		else
			high = middle - 1;
	}
	return nullptr;
}
