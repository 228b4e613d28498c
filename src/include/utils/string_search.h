/*
 * string_search.h
 *	  Searching one text value for another by character position, and the
 *	  character-position substring that the search, replace and split
 *	  routines share (string_search.cpp).
 *
 * In a single-byte database encoding the search runs over bytes; otherwise
 * both strings are converted to 32-bit wide characters first, so that every
 * position found is a character position.
 */
#ifndef VQ_UTILS_STRING_SEARCH_H
#define VQ_UTILS_STRING_SEARCH_H

#include "c.h"

#include "mb/vq_wchar.h"
#include "vq_varlena.h"

/* The state of one search; lives on the caller's stack. */
struct SubstringSearch
{
	bool		use_wide;		/* the strings were converted to wide characters */
	const char *haystack_bytes;	/* payloads, when use_wide is false */
	const char *needle_bytes;
	vq_wchar   *haystack_wide;	/* conversions, when use_wide is true */
	vq_wchar   *needle_wide;
	int32		haystack_len;	/* bytes, or characters when use_wide */
	int32		needle_len;
	int32		skip_mask;		/* 2^k - 1: the skip-table entries in use */
	int32		skip_table[256];
};

/* Sets up a search of needle in haystack (both in any header form but out of line). */
extern void substring_search_init(const text *haystack, const text *needle,
								  SubstringSearch *state);

/*
 * The 1-based position of the first occurrence at or after start (>= 1), or
 * 0 when there is none; start itself for an empty needle.
 */
extern int32 substring_search_next(int32 start, SubstringSearch *state);
extern void substring_search_free(SubstringSearch *state);

/* The bytes spanned by count characters from p. */
extern int32 chars_to_bytes(const char *p, int32 count);

/*
 * The characters of value from position start on, count of them when
 * length_given (a negative count is the 22011 error), else to the end.
 * value may be compressed; only the bytes a result can need are expanded.
 */
extern text *text_substring_at(Datum value, int32 start, int32 count, bool length_given);

/* value with count characters from position start replaced by replacement. */
extern text *text_overlay_at(text *value, text *replacement, int32 start, int32 count);

/* A substring routine: characters for text, bytes for bytea. */
typedef text *(*SubstringRoutine) (Datum value, int32 start, int32 count, bool length_given);

/*
 * value with count units from position start replaced by replacement, the
 * units being those substring counts in (start below 1 is the 22011 error,
 * start + count beyond 32 bits "integer out of range").
 */
extern text *overlay_through(SubstringRoutine substring, Datum value, text *replacement,
							 int32 start, int32 count);

/* The 22011 error of a negative substring length. */
[[noreturn]] extern void negative_substring_length(void);
/* A length that fits the 32-bit slice routines (larger means "all"). */
extern int32 clamp_int32(int64 v);

#endif							/* VQ_UTILS_STRING_SEARCH_H */
