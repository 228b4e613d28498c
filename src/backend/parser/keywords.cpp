/*
 * keywords.cpp
 *	  The server's SQL keyword table.  The rows are generated from
 *	  keywords.list (gen_keywords.py), sorted by name; common/keywords.cpp
 *	  looks words up in it.
 *
 *	  The scanner looks up every identifier it reads, so it uses a hashed
 *	  lookup of its own over the same rows: one hash of the word and, for
 *	  most words, one comparison, instead of a binary search that compares
 *	  the word with about nine names.  It gives exactly the answers of
 *	  ScanKeywordLookup (a test compares the two for every keyword and for
 *	  words that nearly are one).
 */
#include "vortaq.h"

#include <cstring>

#include "parser/keywords.h"

const ScanKeyword ScanKeywords[] = {
#include "parser/kwlist.gen.inc"
};

const int32 NumScanKeywords = lengthof(ScanKeywords);

namespace
{

/* A slot of the hashed lookup: a row of ScanKeywords and its name's length, or -1. */
struct KeywordSlot
{
	int16		position;
	uint8		length;
};

#include "parser/kwhash.gen.inc"

static_assert((kKeywordHashSlots & (kKeywordHashSlots - 1)) == 0, "the slot count is a power of two");

/* The byte with an ASCII capital made small; keywords are written in small letters. */
inline char
fold_ascii_letter(char ch)
{
	return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
}

}							/* namespace */

/*
 * The row of the word of len bytes (any case of its ASCII letters), or
 * null.  The hash is 32-bit FNV-1a over the lower-cased bytes, as
 * gen_keywords.py computes it when it places each keyword in the slot of
 * its hash or, when that is taken, in the next free one: so a keyword is
 * found in the run of used slots that starts at its hash, and a free slot
 * ends the search.  Only ASCII letters are folded, as in ScanKeywordLookup.
 */
const ScanKeyword *
find_server_keyword(const char *text, int len)
{
	uint32		hash = 2166136261U;
	char		folded[NAMEDATALEN];

	/* No keyword is that long. */
	if (len >= NAMEDATALEN)
		return nullptr;
	/* the word is folded once, for the hash and for the comparison */
	for (int i = 0; i < len; i++)
	{
		folded[i] = fold_ascii_letter(text[i]);
		hash = (hash ^ static_cast<unsigned char>(folded[i])) * 16777619U;
	}

	for (uint32 slot = hash & (kKeywordHashSlots - 1);; slot = (slot + 1) & (kKeywordHashSlots - 1))
	{
		const KeywordSlot &entry = keyword_slots[slot];

		if (entry.position < 0)
			return nullptr;
		if (entry.length != len)
			continue;

		/* the name has len bytes too */
		if (memcmp(ScanKeywords[entry.position].name, folded, static_cast<size_t>(len)) == 0)
			return &ScanKeywords[entry.position];
	}
}
