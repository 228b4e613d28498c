/*
 * ts_public.h
 *	  The text-search data files of the share directory and the stop-word
 *	  lists the dictionaries read from them.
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

#endif /* VQ_TSEARCH_TS_PUBLIC_H */
