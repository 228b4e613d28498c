/*
 * print.cpp
 *	  The table printing framework: building a table cell by cell, turning
 *	  a query result into one, choosing the printer and the pager.
 *
 * The table stores borrowed pointers except for the cells marked
 * must-free (localized numbers); every text is validated for the client
 * encoding as it is added, so the printers can trust that a UTF-8 text
 * holds only whole characters.
 */
#include "c.h"

#include "print.h"

#include "mbprint.h"
#include "print_aligned.h"
#include "print_formats.h"

#include "catalog/vq_type_oids.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

// Atomic because it is set asynchronously. The printing functions here only read it;
// read_eval_loop clears it for interactive input.
std::atomic<bool> cancel_requested{false};

// The pointer arrays have one zeroed slot more than they need, which stays null and ends the list:
// 2 columns and 3 rows give 6 cells in 7 slots. table_line_estimate walks the cells up to that
// null. The options are kept by pointer, not copied, so they must outlive the table.
void
table_begin(PrintTableData *table, const PrintTableOptions *options, const char *title,
			int column_count, int row_count)
{
	table->options = options;
	table->title = title;
	table->column_count = column_count;
	table->row_count = row_count;
	table->header_texts = static_cast<const char **>(palloc0((column_count + 1) * sizeof(char *)));
	table->next_header = table->header_texts;
	Size		cells = static_cast<Size>(column_count) * static_cast<Size>(row_count);

	table->cell_texts = static_cast<const char **>(palloc0((cells + 1) * sizeof(char *)));
	table->next_cell = table->cell_texts;
	table->cells_added = 0;
	table->cell_must_free = nullptr;
	table->first_footer = nullptr;
	table->last_footer = nullptr;
	table->alignments = static_cast<char *>(palloc0(column_count + 1));
	table->next_align = table->alignments;
}

void
table_add_header(PrintTableData *table, char *text, bool translate, char align)
{
	(void) translate;			/* no message catalogue is installed */
	if (table->next_header >= table->header_texts + table->column_count)
	{
		vq_fprintf(stderr, "Cannot add header to table content: column count of %d exceeded.\n",
				   table->column_count);
		exit(1);
	}
	*table->next_header++ = text_validate(text, table->options->encoding_id);
	*table->next_align++ = align;
}

// Cells arrive row by row, left to right. One cell more than columns times rows ends the program
// before anything is written past the array.
void
table_add_cell(PrintTableData *table, char *text, bool translate, bool must_free)
{
	(void) translate;
	int64_t		total = static_cast<int64_t>(table->column_count) * table->row_count;

	if (table->cells_added >= total)
	{
		vq_fprintf(stderr, "Cannot add cell to table content: total cell count of %d exceeded.\n",
				   static_cast<int>(total));
		exit(1);
	}
	*table->next_cell++ = text_validate(text, table->options->encoding_id);
	// The flag array is made only for the first must-free cell; its zeroed entries mark the cells
	// added earlier as borrowed. cells_added is still this cell's index, so it may be raised only
	// afterwards.
	if (must_free)
	{
		if (table->cell_must_free == nullptr)
			table->cell_must_free = static_cast<bool *>(palloc0(total + 1));
		table->cell_must_free[table->cells_added] = true;
	}
	table->cells_added++;
}

void
table_add_footer(PrintTableData *table, const char *text)
{
	TableFooter *footer = static_cast<TableFooter *>(palloc0(sizeof(TableFooter)));

	footer->text = pstrdup(text);
	if (table->last_footer)
		table->last_footer->next = footer;
	else
		table->first_footer = footer;
	table->last_footer = footer;
}

void
table_replace_footer(PrintTableData *table, const char *text)
{
	if (table->last_footer == nullptr)
	{
		table_add_footer(table, text);
		return;
	}
	pfree(table->last_footer->text);
	table->last_footer->text = pstrdup(text);
}

// Frees the arrays, the footer copies and the marked cells; borrowed texts stay with the caller.
// The table ends up zeroed, so table_begin must run before it is used again.
void
table_release(PrintTableData *table)
{
	if (table->cell_must_free)
	{
		for (int64_t i = 0; i < table->cells_added; i++)
			if (table->cell_must_free[i])
				pfree(const_cast<char *>(table->cell_texts[i]));
		pfree(table->cell_must_free);
	}
	for (TableFooter *f = table->first_footer; f != nullptr;)
	{
		TableFooter *next = f->next;

		pfree(f->text);
		pfree(f);
		f = next;
	}
	pfree(table->header_texts);
	pfree(table->cell_texts);
	pfree(table->alignments);
	memset(table, 0, sizeof(*table));
}

/* The row-count footer, used when a table has no footers of its own. */
static char default_footer_text[100];
// Static and never linked into a table, so table_release does not free it. The next table that
// needs a row count overwrites the text.
static TableFooter default_footer = {default_footer_text, nullptr};

// The table's own footers win even when the footer option is off. Otherwise the count includes the
// records printed before this part: 20 before and 5 rows here give "(25 rows)".
const TableFooter *
effective_footers(const PrintTableData *table)
{
	if (table->first_footer)
		return table->first_footer;
	if (!table->options->footer)
		return nullptr;
	unsigned long rows = table->options->records_before + static_cast<unsigned long>(table->row_count);

	vq_snprintf(default_footer_text, sizeof(default_footer_text),
				rows == 1 ? "(%lu row)" : "(%lu rows)", rows);
	return &default_footer;
}

const LineStyle *
line_style_in_use(const PrintTableOptions *options)
{
	return options->linestyle ? options->linestyle : &line_style_ascii;
}

/*
 * A pager for output of about the given number of lines.  With the pager
 * on, output that fits on the console (its height from the terminal
 * driver) is written directly; with "always", everything is paged.
 */
FILE *
pager_open(int lines, unsigned short pager_setting)
{
	if (pager_setting != 0 && isatty(fileno(stdin)) && isatty(fileno(stdout)))
	{
		struct winsize size;

		if (pager_setting == 1 && ioctl(fileno(stdout), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
			lines <= size.ws_row)
			return stdout;
		const char *pager = getenv("PAGER");

		if (pager == nullptr)
			pager = "more";
		// Text still buffered must come out before the pager starts writing to the same terminal.
		fflush(stdout);
		FILE	   *pipe = popen(pager, "w");

		if (pipe)
			return pipe;
	}
	return stdout;
}

static int
text_line_count(const char *text)
{
	int			lines = 1;

	for (const char *p = text; *p; p++)
		lines += *p == '\n';
	return lines;
}

// Counts title, header, rows and footers, plus one line more. For a table that opens and closes
// here, two columns and three rows of one-line cells with no title and the row-count footer give 2
// + 3 + 1 + 1 = 7. In expanded form each record adds a heading line instead: 6 + 3 + 1 + 1 = 11.
int
table_line_estimate(const PrintTableData *table)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	int64_t		lines = 0;
	int64_t		i = 0;
	int			row_height = 0;

	if (options->opens_table && !options->tuples_only)
		lines += (table->title ? 1 : 0) + (options->expanded == 1 ? 0 : 2);
	for (const char *const *cell = table->cell_texts; *cell && ncolumns > 0; cell++, i++)
	{
		int			height = text_line_count(*cell);

		if (options->expanded == 1)
			lines += height + (i % ncolumns == 0 ? 1 : 0);
		else
		{
			row_height = std::max(row_height, height);
			if ((i + 1) % ncolumns == 0)
			{
				lines += row_height;
				row_height = 0;
			}
		}
	}
	if (options->closes_table)
		for (const TableFooter *f = effective_footers(table); f; f = f->next)
			lines += text_line_count(f->text);
	return static_cast<int>(std::min<int64_t>(lines + 1, INT_MAX));
}

void
pager_close(FILE *stream)
{
	if (stream == nullptr || stream == stdout)
		return;
	if (cancel_requested)
		vq_fprintf(stream, "Interrupted\n");
	// pclose waits for the pager to end, so the prompt does not come back while the pager still
	// holds the screen.
	pclose(stream);
}

using TablePrinter = void (*)(const PrintTableData *table, FILE *out);

// A pair's position in format_printers is its PrintFormat value, so the array and the enum must
// keep the same order. The first pair is null and never called, because table_print returns early
// for PRINT_NOTHING.
struct FormatPrinters
{
	TablePrinter normal;
	TablePrinter expanded;
};

/* The printers by format number. */
static const FormatPrinters format_printers[] = {
	{nullptr, nullptr},
	{emit_unaligned, emit_unaligned_expanded},
	{emit_aligned, emit_aligned_expanded},
	{emit_aligned, emit_aligned_expanded},
	{emit_html, emit_html_expanded},
	{emit_latex, emit_latex_expanded},
	{emit_latex_longtable, emit_latex_expanded},
	{emit_troff, emit_troff_expanded},
};

void
table_print(PrintTableData *table, FILE *out, FILE *log)
{
	const PrintTableOptions *options = table->options;

	if (cancel_requested || options->format == PRINT_NOTHING)
		return;
	if (options->format < PRINT_UNALIGNED || options->format > PRINT_TROFF_MS)
	{
		vq_fprintf(stderr, "invalid output format (internal error): %d", static_cast<int>(options->format));
		exit(1);
	}
	bool		opened_pager = false;

	// The aligned and wrapped formats get standard output as it is; no pager is opened for them
	// here.
	if (options->format != PRINT_ALIGNED && options->format != PRINT_WRAPPED && out == stdout)
	{
		out = pager_open(table_line_estimate(table), options->pager);
		opened_pager = out != stdout;
	}
	// The log gets the aligned form whatever format was chosen for out.
	if (log)
		emit_aligned(table, log);
	// Only an expanded value of 1 picks the expanded printer here; 2 (auto) goes to the normal
	// one.
	const FormatPrinters &printers = format_printers[options->format];

	(options->expanded == 1 ? printers.expanded : printers.normal) (table, out);
	if (opened_pager)
		pager_close(out);
}

/* Types whose values are right-aligned: the numbers. */
static bool
is_numeric_type(uint32_t type)
{
	static constexpr Oid kRightAligned[] = {
		type_oid::int8, type_oid::int2, type_oid::int4, type_oid::oid, type_oid::xid,
		type_oid::cid, type_oid::float4, type_oid::float8, type_oid::money, type_oid::numeric,
	};

	for (Oid t : kRightAligned)
		if (t == type)
			return true;
	return false;
}

void
result_print(const ResultTable *result, const PrintQueryOptions *options, FILE *out, FILE *log)
{
	if (cancel_requested)
		return;
	PrintTableData table;

	table_begin(&table, &options->table, options->title, result->column_count, result->row_count);
	for (int c = 0; c < result->column_count; c++)
		table_add_header(&table, result->column_names[c], options->translate_headers,
						 is_numeric_type(result->column_types[c]) ? 'r' : 'l');
	for (int r = 0; r < result->row_count; r++)
	{
		for (int c = 0; c < result->column_count; c++)
		{
			// Values are row-major: row 2, column 1 of a 3-column result is at 2 * 3 + 1 = 7.
			char	   *value = result->values[static_cast<Size>(r) * result->column_count + c];
			bool		must_free = false;
			bool		translate = options->translated_columns && options->translated_columns[c];

			if (value == nullptr)
				value = const_cast<char *>(options->null ? options->null : "");
			else if (table.alignments[c] == 'r' && options->table.numericlocale)
			{
				// numeric_localize returns a new string even when it changes nothing, so the table
				// must free it. With the default separators 1234567.5 becomes 1,234,567.5.
				value = numeric_localize(value);
				must_free = true;
			}
			table_add_cell(&table, value, translate, must_free);
		}
	}
	// One footer line here is enough to replace the row count, since effective_footers falls back
	// to it only for a table without footers.
	if (options->footer_lines)
		for (const char *const *line = options->footer_lines; *line; line++)
			table_add_footer(&table, *line);
	table_print(&table, out, log);
	table_release(&table);
}
