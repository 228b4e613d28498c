/*
 * ts_public.h
 *	  The text-search data files of the share directory, the stop-word
 *	  lists the dictionaries read from them, and what a dictionary's lexize
 *	  routine is given and returns.
 */
#ifndef VQ_TSEARCH_TS_PUBLIC_H
#define VQ_TSEARCH_TS_PUBLIC_H

#include "c.h"

/* The stop words of one dictionary, transformed and sorted bytewise. */
struct StopWordList
{
	int32		word_count;
	char	  **word_list;		/* null when there are none */
};

/* <share>/tsearch_data/<basename>.<extension>; the base name is [a-z0-9_]+. */
extern char *get_tsearch_config_filename(const char *basename, const char *extension);

extern void readstoplist(const char *basename, StopWordList *list, char *(*transform) (const char *));
extern bool searchstoplist(const StopWordList *list, const char *word);

/*
 * What a dictionary's lexize routine returns: an array ended by an element
 * with a null lexeme (an array whose first element has none means a stop
 * word).  Lexemes of one variant together stand for the token; different
 * variants are alternatives.
 */
constexpr uint16 TSL_ADDPOS = 0x01;	/* advance the position before this lexeme */
constexpr uint16 TSL_PREFIX = 0x02;	/* matches as a prefix in queries */
constexpr uint16 TSL_FILTER = 0x04;	/* pass the lexeme on to the next dictionary */

struct TSDictLexeme
{
	uint16		variant;
	uint16		flags;
	char	   *lexeme;
};

/* The fourth argument of every lexize call, owned by the caller. */
struct DictCallState
{
	bool		at_end;			/* the token given is the end-of-text marker */
	bool		want_next;		/* set by a dictionary that wants the next token first */
	void	   *dict_private;	/* the dictionary's, kept across one multi-word attempt */
};

#endif /* VQ_TSEARCH_TS_PUBLIC_H */
