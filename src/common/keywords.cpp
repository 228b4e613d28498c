/*
 * keywords.cpp
 *	  The lookup of a word in an SQL keyword table, for the server's table
 *	  and the client programs' copy alike.
 */
#include "c.h"

#include <string.h>

#include "common/keywords.h"

/*
 * Only ASCII letters are folded: a keyword never matches a word with a
 * non-ASCII letter, whatever the locale.
 */
const ScanKeyword *
ScanKeywordLookup(const char *text, const ScanKeyword *keywords, int num_keywords)
{
	char		word[NAMEDATALEN];
	size_t		len = strlen(text);

	/* No keyword is that long. */
	if (len >= NAMEDATALEN)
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
		const char *name = keywords[middle].name;

		/* Most probes differ in the first letter: tell those apart without strcmp. */
		int			difference = name[0] != word[0]
			? static_cast<unsigned char>(name[0]) - static_cast<unsigned char>(word[0])
			: strcmp(name, word);

		if (difference == 0)
			return &keywords[middle];
		if (difference < 0)
			low = middle + 1;
		else
			high = middle - 1;
	}
	return nullptr;
}
