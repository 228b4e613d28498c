/*
 * mbprint.h
 *	  Character widths and the display form of values for the terminal's
 *	  printers, in any client encoding, and the rewriting of numbers with
 *	  the locale's decimal point and thousands grouping.
 *
 * A value's display form shows a carriage return as "\r", a tab as spaces
 * up to the next multiple of 8 and a character that cannot be shown as
 * "\xNN" (one byte) or "\uNNNN" (several bytes); text_measure counts
 * exactly what text_split_lines writes.
 */
#ifndef VQ_TERMINAL_MBPRINT_H
#define VQ_TERMINAL_MBPRINT_H

#include "c.h"

/* One display line of a value: a pointer into the caller's buffer. */
struct TextLine
{
	char	   *text;
	int			display_width;
};

extern int	text_display_width(const char *text, int nbytes, int encoding);
extern void text_measure(const char *text, int nbytes, int encoding,
						 int *width, int *height, int *bytes);
extern void text_split_lines(const char *text, int nbytes, int encoding,
							 TextLine *lines, int max_lines);
extern int	text_prefix_within_width(const char *text, int *width, int encoding);
extern char *text_validate(char *text, int encoding);
extern int	utf8_valid_char_length(const unsigned char *bytes);
extern void utf8_strip_invalid(char *text);

extern void numeric_locale_init(void);
/* The same from given locale conventions (what numeric_locale_init reads). */
extern void numeric_locale_init_from(const char *decimal_point, const char *thousands_sep,
									 const char *grouping);
extern char *numeric_localize(const char *text);

#endif							/* VQ_TERMINAL_MBPRINT_H */
