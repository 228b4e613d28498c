/*
 * print_formats.h
 *	  The unaligned, HTML, LaTeX, LaTeX longtable and troff-ms printers and
 *	  their expanded forms, and the escapers of the markup languages.
 */
#ifndef VQ_TERMINAL_PRINT_FORMATS_H
#define VQ_TERMINAL_PRINT_FORMATS_H

#include "print.h"

extern void emit_unaligned(const PrintTableData *table, FILE *out);
extern void emit_unaligned_expanded(const PrintTableData *table, FILE *out);
extern void emit_html(const PrintTableData *table, FILE *out);
extern void emit_html_expanded(const PrintTableData *table, FILE *out);
extern void emit_latex(const PrintTableData *table, FILE *out);
extern void emit_latex_longtable(const PrintTableData *table, FILE *out);
extern void emit_latex_expanded(const PrintTableData *table, FILE *out);
extern void emit_troff(const PrintTableData *table, FILE *out);
extern void emit_troff_expanded(const PrintTableData *table, FILE *out);

extern void emit_escaped_html(const char *text, FILE *out);
extern void emit_escaped_latex(const char *text, FILE *out);
extern void emit_escaped_troff(const char *text, FILE *out);

#endif							/* VQ_TERMINAL_PRINT_FORMATS_H */
