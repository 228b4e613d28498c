/*
 * ts_locale.h
 *	  What the text-search file parsers share: the character tests and
 *	  lower-casing in the database's locale, and reading a data file line
 *	  by line with the file's line as error context.
 */
#ifndef VQ_TSEARCH_TS_LOCALE_H
#define VQ_TSEARCH_TS_LOCALE_H

#include <stdio.h>

#include "utils/elog.h"

/*
 * A data file being read: opened by tsearch_readline_begin, whose error
 * context names the line last read, closed by tsearch_readline_end.
 */
struct ConfigLineReader
{
	FILE	   *stream;
	const char *path;
	int			line_number;	/* of the line last read, from 1 */
	char	   *line_text;		/* that line, or null while a read is under way */
	ErrorContextEntry error_context;
};

extern bool tsearch_readline_begin(ConfigLineReader *reader, const char *path);
extern char *tsearch_readline(ConfigLineReader *reader);
extern void tsearch_readline_end(ConfigLineReader *reader);

/* One whole line, checked as UTF-8 and converted to the database encoding; null at the end. */
extern char *t_readline(FILE *stream);

/* Tests of the character at p (one character in the database encoding). */
extern int	t_isdigit(const char *p);
extern int	t_isspace(const char *p);
extern int	t_isalpha(const char *p);
extern int	t_isprint(const char *p);

extern char *lowerstr(const char *s);
extern char *lowerstr_with_len(const char *s, int nbytes);

#endif /* VQ_TSEARCH_TS_LOCALE_H */
