/*
 * print.h
 *	  The terminal's table printing: the options that \pset fills and every
 *	  printer reads, a table built cell by cell, and the printing of a
 *	  query result given as rows of texts.
 *
 * A caller either hands over a whole result (result_print over a
 * ResultTable) or builds a table with table_begin, table_add_header,
 * table_add_cell and table_add_footer, prints it with table_print and frees
 * it with table_release.  Headers and cells are borrowed unless marked
 * must-free; a borrowed string may be shortened in place (invalid UTF-8
 * bytes are removed before it is stored), so callers pass writable text.
 */
#ifndef VQ_TERMINAL_PRINT_H
#define VQ_TERMINAL_PRINT_H

#include "c.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

/* Output formats; the numbers are shared by \pset and the printers. */
enum PrintFormat : int32_t
{
	PRINT_NOTHING = 0,
	PRINT_UNALIGNED = 1,
	PRINT_ALIGNED = 2,
	PRINT_WRAPPED = 3,
	PRINT_HTML = 4,
	PRINT_LATEX = 5,
	PRINT_LATEX_LONGTABLE = 6,
	PRINT_TROFF_MS = 7,
};

struct Separator
{
	const char *text;
	bool		zero;
};

struct LineStyle;

struct PrintTableOptions
{
	PrintFormat format;
	uint16_t	expanded;		/* 0 off, 1 on, 2 auto */
	uint16_t	border;
	uint16_t	pager;			/* 0 off, 1 on, 2 always */
	bool		tuples_only;
	bool		opens_table;
	bool		closes_table;
	bool		footer;
	uint32_t	records_before;
	const LineStyle *linestyle; /* null: "ascii" */
	Separator	fieldsep;
	Separator	recordsep;
	bool		numericlocale;
	const char *tableattr;
	int			encoding_id;
	int			env_width;
	int			columns;
};

struct PrintQueryOptions
{
	PrintTableOptions table;
	const char *null;
	const char *title;
	const char *const *footer_lines;
	bool		translate_headers;
	const bool *translated_columns;
};

struct TableFooter
{
	char	   *text;
	TableFooter *next;
};

struct PrintTableData
{
	const PrintTableOptions *options;
	const char *title;
	int32_t		column_count;
	int32_t		row_count;
	const char **header_texts;
	const char **next_header;
	const char **cell_texts;
	const char **next_cell;
	int64_t		cells_added;
	bool	   *cell_must_free;
	TableFooter *first_footer;
	TableFooter *last_footer;
	char	   *alignments;
	char	   *next_align;
};

/*
 * A query result as the printer takes it: column names and type
 * identifiers, and row-major cell texts where a null pointer is an SQL
 * null.  The texts stay the caller's; they must be writable (see above).
 */
struct ResultTable
{
	int			column_count;
	int			row_count;
	char *const *column_names;
	const uint32_t *column_types;
	char	  **values;
};

/*
 * Set asynchronously when the user presses the interrupt key; every
 * printer stops at the next row boundary once it is set.
 */
extern std::atomic<bool> cancel_requested;

extern void table_begin(PrintTableData *table, const PrintTableOptions *options,
						const char *title, int column_count, int row_count);
extern void table_add_header(PrintTableData *table, char *text, bool translate, char align);
extern void table_add_cell(PrintTableData *table, char *text, bool translate, bool must_free);
extern void table_add_footer(PrintTableData *table, const char *text);
extern void table_replace_footer(PrintTableData *table, const char *text);
extern void table_print(PrintTableData *table, FILE *out, FILE *log);
extern void table_release(PrintTableData *table);
extern const TableFooter *effective_footers(const PrintTableData *table);

extern void result_print(const ResultTable *result, const PrintQueryOptions *options,
						 FILE *out, FILE *log);

/*
 * A pager for output of about the given number of lines (standard output
 * when none is wanted or it cannot be started).
 */
extern FILE *pager_open(int lines, unsigned short pager_setting);

/* How many lines a table prints, for the pager's decision. */
extern int	table_line_estimate(const PrintTableData *table);
extern void pager_close(FILE *stream);

extern const LineStyle *line_style_in_use(const PrintTableOptions *options);

#endif							/* VQ_TERMINAL_PRINT_H */
