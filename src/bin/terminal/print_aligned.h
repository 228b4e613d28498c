/*
 * print_aligned.h
 *	  The aligned and wrapped output formats and their expanded forms, with
 *	  the three line styles the borders are drawn in.
 */
#ifndef VQ_TERMINAL_PRINT_ALIGNED_H
#define VQ_TERMINAL_PRINT_ALIGNED_H

#include "print.h"

/* The pieces of one horizontal rule, or of the vertical bars of a line. */
struct RuleChars
{
	const char *horizontal;
	const char *left;
	const char *middle;
	const char *right;
};

struct LineStyle
{
	const char *style_name;
	RuleChars	top;
	RuleChars	middle;
	RuleChars	bottom;
	RuleChars	data;
	const char *divider_newline;
	const char *divider_wrap;
	const char *divider_blank;
	const char *header_newline_left;
	const char *header_newline_right;
	const char *newline_left;
	const char *newline_right;
	const char *wrap_mark_left;
	const char *wrap_mark_right;
	bool		border_holds_wrap_mark;
};

extern const LineStyle line_style_ascii;
extern const LineStyle line_style_old_ascii;
extern const LineStyle line_style_unicode;

enum class RulePosition
{
	top,
	middle,
	bottom,
};

extern void emit_aligned(const PrintTableData *table, FILE *out);
extern void emit_aligned_expanded(const PrintTableData *table, FILE *out);
extern void emit_rule_line(int ncolumns, const int *widths, unsigned short border,
						   RulePosition which, const LineStyle *style, FILE *out);
extern void emit_record_header(const PrintTableData *table, unsigned long record,
							   int header_width, int data_width, RulePosition which, FILE *out);

#endif							/* VQ_TERMINAL_PRINT_ALIGNED_H */
