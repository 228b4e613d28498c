/*
 * print_formats.cpp
 *	  The unaligned, HTML, LaTeX, LaTeX longtable and troff-ms output
 *	  formats, each with its expanded form, and the escaping of text for
 *	  the markup languages.
 *
 * A result printed in batches (FETCH_COUNT) arrives as several tables of
 * one result: only the first has opens_table set and only the last
 * closes_table, so each printer writes its opening and closing parts only
 * then, and the unaligned printers carry a pending record separator from
 * one batch to the next.  A cancel stops a printer at the next record; its
 * closing part is still written, without footers.
 *
 * The output stream belongs to the printing thread alone, so the printers
 * write through the stdio calls that skip the stream's lock.
 */
#include "c.h"

#include "print_formats.h"

#include <cstring>

namespace
{

// The zero flag takes precedence over the text, and a separator with neither writes nothing.
void
emit_separator(const Separator &separator, FILE *out)
{
	if (separator.zero)
		fputc_unlocked('\0', out);
	else if (separator.text)
		fputs_unlocked(separator.text, out);
}

/* The end of unaligned output: a zero-byte record separator, else a newline. */
void
emit_unaligned_end(const PrintTableOptions *options, FILE *out)
{
	if (options->recordsep.zero)
		fputc_unlocked('\0', out);
	else
		fputc_unlocked('\n', out);
}

// A border above what the format can draw is treated as its highest. The plain and longtable LaTeX
// printers pass 3, the expanded LaTeX and both troff printers 2.
unsigned short
clamped_border(const PrintTableOptions *options, unsigned short highest)
{
	return options->border > highest ? highest : options->border;
}

/* Whether the closing footers are written: not for tuples only or after a cancel. */
bool
shows_footers(const PrintTableOptions *options, bool cancelled)
{
	return !options->tuples_only && !cancelled;
}

// An empty string counts as blank. A newline does not, so a cell holding one is escaped and
// printed as a line break.
bool
is_blank(const char *text)
{
	for (const char *p = text; *p; p++)
		if (*p != ' ' && *p != '\t')
			return false;
	return true;
}

void
emit_html_cell(const char *text, char align, FILE *out)
{
	// Any alignment letter other than 'r' gives a left-aligned cell.
	fputs_unlocked(align == 'r' ? "    <td align=\"right\">" : "    <td align=\"left\">", out);
	// A blank cell gets a non-breaking space, so that it still has visible content when the table
	// is rendered.
	if (is_blank(text))
		fputs_unlocked("&nbsp; ", out);
	else
		emit_escaped_html(text, out);
	fputs_unlocked("</td>\n", out);
}

void
emit_html_table_start(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;

	// HTML takes the border as a plain number, so it is not limited here as in the other formats.
	fprintf(out, "<table border=\"%d\"", options->border);
	if (options->tableattr)
		fprintf(out, " %s", options->tableattr);
	fputs_unlocked(">\n", out);
	if (!options->tuples_only && table->title)
	{
		fputs_unlocked("  <caption>", out);
		emit_escaped_html(table->title, out);
		fputs_unlocked("</caption>\n", out);
	}
}

void
emit_html_table_end(const TableFooter *footers, bool show, FILE *out)
{
	fputs_unlocked("</table>\n", out);
	// The paragraph is opened only when there is a footer to put in it; the final newline is
	// written in either case.
	if (show && footers)
	{
		fputs_unlocked("<p>", out);
		for (const TableFooter *f = footers; f; f = f->next)
		{
			emit_escaped_html(f->text, out);
			fputs_unlocked("<br />\n", out);
		}
		fputs_unlocked("</p>", out);
	}
	fputc_unlocked('\n', out);
}

void
emit_latex_title(const PrintTableData *table, FILE *out)
{
	if (!table->options->tuples_only && table->title)
	{
		fputs_unlocked("\\begin{center}\n", out);
		emit_escaped_latex(table->title, out);
		fputs_unlocked("\n\\end{center}\n\n", out);
	}
}

void
emit_latex_end(const TableFooter *footers, bool show, FILE *out)
{
	// Closes the tabular environment that the LaTeX printers opened in their first batch. The
	// footers follow it as ordinary text, one to a line, so they are not bound to the table's
	// columns.
	fputs_unlocked("\\end{tabular}\n\n\\noindent ", out);
	if (show)
		for (const TableFooter *f = footers; f; f = f->next)
		{
			emit_escaped_latex(f->text, out);
			fputs_unlocked(" \\\\\n", out);
		}
	fputc_unlocked('\n', out);
}

// Leaves the table's format section open: after the options line, which ends in a semicolon, the
// caller must write the format lines, the last one ending in a period.
void
emit_troff_start(const PrintTableData *table, unsigned short border, FILE *out)
{
	if (!table->options->tuples_only && table->title)
	{
		fputs_unlocked(".LP\n.DS C\n", out);
		emit_escaped_troff(table->title, out);
		fputs_unlocked("\n.DE\n", out);
	}
	fputs_unlocked(".LP\n.TS\n", out);
	fputs_unlocked(border == 2 ? "center box;\n" : "center;\n", out);
}

void
emit_troff_end(const TableFooter *footers, bool show, FILE *out)
{
	// The table has to be ended before the display block opens, since the footers are text outside
	// it. The block is written even when it stays empty.
	fputs_unlocked(".TE\n.DS L\n", out);
	if (show)
		for (const TableFooter *f = footers; f; f = f->next)
		{
			emit_escaped_troff(f->text, out);
			fputc_unlocked('\n', out);
		}
	fputs_unlocked(".DE\n", out);
}

/* The next word of a width list separated by spaces, tabs or newlines; null at its end. */
const char *
next_width_word(const char **cursor, size_t *length)
{
	const char *p = *cursor + strspn(*cursor, " \t\n");

	// The cursor does not move and length is not set here, so further calls keep returning null,
	// and a caller must test the word before using the length.
	if (*p == '\0')
		return nullptr;
	*length = strcspn(p, " \t\n");
	*cursor = p + *length;
	// The word is not zero-terminated, so it has to be printed with its length.
	return p;
}

using Escaper = void (*)(const char *text, FILE *out);

/* Every header, escaped and wrapped in before and after, with separator between them. */
void
emit_headers(const PrintTableData *table, const char *separator, const char *before, const char *after,
			 Escaper escape, FILE *out)
{
	for (int i = 0; i < table->column_count; i++)
	{
		if (i > 0)
			fputs_unlocked(separator, out);
		// The text in before and after is markup and is written unescaped; only the header itself
		// goes through escape.
		fputs_unlocked(before, out);
		escape(table->header_texts[i], out);
		fputs_unlocked(after, out);
	}
}

/* The columns' alignment letters, with " | " between them unless the border is 0. */
void
emit_alignment_letters(const PrintTableData *table, unsigned short border, FILE *out)
{
	for (int i = 0; i < table->column_count; i++)
	{
		fputc_unlocked(table->alignments[i], out);
		// The bars stand between columns only; a caller that wants outer bars adds them itself.
		// Two columns 'l' and 'r' give "l | r", or "lr" at border 0.
		if (border != 0 && i < table->column_count - 1)
			fputs_unlocked(" | ", out);
	}
}

/*
 * The cells escaped, separator between the cells of a row and row_end
 * after each row; stops after a row once a cancel is requested.  True when
 * it stopped so.
 */
bool
emit_rows(const PrintTableData *table, const char *separator, const char *row_end, Escaper escape, FILE *out)
{
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		escape(*cell, out);
		if ((i + 1) % table->column_count != 0)
			fputs_unlocked(separator, out);
		else
		{
			fputs_unlocked(row_end, out);
			// Tested only after row_end has been written, so a cancelled table never ends in the
			// middle of a row. A cancel seen after the last row also returns true and so
			// suppresses the footers.
			if (cancel_requested)
				return true;
		}
	}
	return false;
}

}								/* namespace */

/*
 * The escapers write each run of characters that need no escape with one
 * call, so that plain text costs about what writing it does.
 */
namespace
{

/*
 * Writes text with each character of specials replaced by what escape
 * writes for it; the runs between them go out in one write.
 */
void
emit_with_escapes(const char *p, const char *specials, void (*escape)(char c, FILE *out), FILE *out)
{
	// "a<b" in HTML goes out as "a", then "&lt;", then "b". Where two special characters meet, the
	// run between them is empty and the write does nothing.
	while (*p)
	{
		const size_t plain = strcspn(p, specials);

		fwrite_unlocked(p, 1, plain, out);
		p += plain;
		if (*p == '\0')
			return;
		escape(*p, out);
		p++;
	}
}

// The default case is the newline: emit_escaped_html passes exactly the four characters named here
// and the newline as specials. A character added to that list needs its own case, or it would come
// out as a line break.
void
escape_html(char c, FILE *out)
{
	switch (c)
	{
		case '&':
			fputs_unlocked("&amp;", out);
			break;
		case '<':
			fputs_unlocked("&lt;", out);
			break;
		case '>':
			fputs_unlocked("&gt;", out);
			break;
		case '"':
			fputs_unlocked("&quot;", out);
			break;
		default:
			fputs_unlocked("<br />\n", out);
			break;
	}
}

// The default case serves the characters LaTeX accepts with a backslash before them, so "5%"
// becomes "5\%". Backslash and newline need cases of their own, because a backslash before them
// means something else in LaTeX.
void
escape_latex(char c, FILE *out)
{
	switch (c)
	{
		case '\\':
			fputs_unlocked("\\backslash", out);
			break;
		case '\n':
			fputs_unlocked("\\\\", out);
			break;
		default:
			fputc_unlocked('\\', out);
			fputc_unlocked(c, out);
			break;
	}
}

// The character is ignored because emit_escaped_troff names only the backslash as special.
void
escape_troff(char, FILE *out)
{
	fputs_unlocked("\\(rs", out);
}

}								/* namespace */

void
emit_escaped_html(const char *text, FILE *out)
{
	const char *p = text;

	/* Leading spaces are kept visible; later ones are ordinary. */
	for (; *p == ' '; p++)
		fputs_unlocked("&nbsp;", out);
	// The loop above has used up the leading spaces, so "  a b" becomes two "&nbsp;" followed by
	// "a b" with its inner space unchanged.
	emit_with_escapes(p, "&<>\"\n", escape_html, out);
}

void
emit_escaped_latex(const char *text, FILE *out)
{
	emit_with_escapes(text, "$%&_{}\\\n", escape_latex, out);
}

void
emit_escaped_troff(const char *text, FILE *out)
{
	emit_with_escapes(text, "\\", escape_troff, out);
}

void
emit_unaligned(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	// True while a record has been written whose separator is still owed. It starts true because
	// an earlier batch leaves its last record without one.
	bool		pending = true;
	bool		cancelled = false;

	// A batch that starts after a cancel writes nothing at all, not even its closing part.
	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		// Nothing precedes the first output of a result. With tuples only this stays false, so the
		// first row gets no separator in front.
		pending = false;
		if (!options->tuples_only)
		{
			if (table->title)
			{
				fputs_unlocked(table->title, out);
				emit_separator(options->recordsep, out);
			}
			// The header line counts as a record. With "|" and newline as separators, headers a
			// and b over the row 1, 2 give "a|b", a newline, "1|2", and the ending newline.
			for (int i = 0; i < ncolumns; i++)
			{
				if (i > 0)
					emit_separator(options->fieldsep, out);
				fputs_unlocked(table->header_texts[i], out);
			}
			pending = true;
		}
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (pending)
		{
			// The separator is written before the cancel test, so a cancelled output ends after a
			// complete record. With pending already false, nothing more is added at the end.
			emit_separator(options->recordsep, out);
			pending = false;
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
		}
		fputs_unlocked(*cell, out);
		if ((i + 1) % ncolumns != 0)
			emit_separator(options->fieldsep, out);
		else
			pending = true;
	}
	if (options->closes_table)
	{
		const TableFooter *footers = effective_footers(table);

		if (shows_footers(options, cancelled))
			for (const TableFooter *f = footers; f; f = f->next)
			{
				if (pending)
					emit_separator(options->recordsep, out);
				fputs_unlocked(f->text, out);
				pending = true;
			}
		// If nothing was written, as for tuples only without rows, no ending is owed and the
		// output stays empty.
		if (pending)
			emit_unaligned_end(options, out);
	}
}

void
emit_unaligned_expanded(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	bool		pending = true;
	bool		cancelled = false;

	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		pending = false;
		if (!options->tuples_only && table->title)
		{
			fputs_unlocked(table->title, out);
			// The title is followed by two separators, like a record, and not by one as in
			// emit_unaligned.
			pending = true;
		}
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (pending)
		{
			// The first separator ends the last line of the record before, the second leaves an
			// empty line between the records.
			emit_separator(options->recordsep, out);
			emit_separator(options->recordsep, out);
			pending = false;
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
		}
		fputs_unlocked(table->header_texts[i % ncolumns], out);
		emit_separator(options->fieldsep, out);
		fputs_unlocked(*cell, out);
		// Inside a record each field is a line of its own, so the record separator stands between
		// fields and the field separator between a header and its value.
		if ((i + 1) % ncolumns != 0)
			emit_separator(options->recordsep, out);
		else
			pending = true;
	}
	if (options->closes_table)
	{
		if (shows_footers(options, cancelled) && table->first_footer)
		{
			// Together with the separator before the first footer, this sets the footers off by an
			// empty line.
			emit_separator(options->recordsep, out);
			for (const TableFooter *f = table->first_footer; f; f = f->next)
			{
				emit_separator(options->recordsep, out);
				fputs_unlocked(f->text, out);
			}
		}
		if (pending)
			emit_unaligned_end(options, out);
	}
}

void
emit_html(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	bool		cancelled = false;

	if (cancel_requested)
		return;
	// Only the first batch writes the table tag and the headers; later batches go on adding rows
	// to the table that is still open.
	if (options->opens_table)
	{
		emit_html_table_start(table, out);
		if (!options->tuples_only)
		{
			fputs_unlocked("  <tr>\n", out);
			emit_headers(table, "", "    <th align=\"center\">", "</th>\n", emit_escaped_html, out);
			fputs_unlocked("  </tr>\n", out);
		}
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (i % ncolumns == 0)
		{
			// Tested before the row's tag is opened, so every opened row is also closed.
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
			fputs_unlocked("  <tr valign=\"top\">\n", out);
		}
		emit_html_cell(*cell, table->alignments[i % ncolumns], out);
		if ((i + 1) % ncolumns == 0)
			fputs_unlocked("  </tr>\n", out);
	}
	if (options->closes_table)
		emit_html_table_end(effective_footers(table), shows_footers(options, cancelled), out);
}

void
emit_html_expanded(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	// Counts on from the records of earlier batches. With tuples only the number is not printed,
	// and a blank row spanning both columns separates the records.
	unsigned long record = options->records_before + 1;
	bool		cancelled = false;

	if (cancel_requested)
		return;
	if (options->opens_table)
		emit_html_table_start(table, out);
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (i % ncolumns == 0)
		{
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
			if (options->tuples_only)
				fputs_unlocked("\n  <tr><td colspan=\"2\">&nbsp;</td></tr>\n", out);
			else
				fprintf(out, "\n  <tr><td colspan=\"2\" align=\"center\">Record %lu</td></tr>\n", record++);
		}
		fputs_unlocked("  <tr valign=\"top\">\n    <th>", out);
		emit_escaped_html(table->header_texts[i % ncolumns], out);
		fputs_unlocked("</th>\n", out);
		// Each field is a table row of its own. The value keeps the alignment of its original
		// column, although all values now stand in one column.
		emit_html_cell(*cell, table->alignments[i % ncolumns], out);
		fputs_unlocked("  </tr>\n", out);
	}
	if (options->closes_table)
		emit_html_table_end(table->first_footer, shows_footers(options, cancelled), out);
}

void
emit_latex(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const unsigned short border = clamped_border(options, 3);

	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		emit_latex_title(table, out);
		fputs_unlocked("\\begin{tabular}{", out);
		// Border 1 has bars between columns only, 2 adds the outer bars and rules, and 3 also
		// draws a line after each row.
		if (border >= 2)
			fputs_unlocked("| ", out);
		emit_alignment_letters(table, border, out);
		if (border >= 2)
			fputs_unlocked(" |", out);
		fputs_unlocked("}\n", out);
		if (!options->tuples_only)
		{
			if (border >= 2)
				fputs_unlocked("\\hline\n", out);
			emit_headers(table, " & ", "\\textit{", "}", emit_escaped_latex, out);
			fputs_unlocked(" \\\\\n", out);
			fputs_unlocked("\\hline\n", out);
		}
	}
	// At border 3 the line is part of the row ending, so it follows the last row too.
	bool		cancelled = emit_rows(table, " & ", border == 3 ? " \\\\\n\\hline\n" : " \\\\\n",
									  emit_escaped_latex, out);

	if (options->closes_table)
	{
		// Border 3 is left out because its last row has already drawn the line; including it would
		// double the rule.
		if (border == 2)
			fputs_unlocked("\\hline\n", out);
		emit_latex_end(effective_footers(table), shows_footers(options, cancelled), out);
	}
}

void
emit_latex_longtable(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	const unsigned short border = clamped_border(options, 3);

	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		fputs_unlocked("\\begin{longtable}{", out);
		if (border >= 2)
			fputs_unlocked("| ", out);
		// Here tableattr is a list of column widths, given as fractions of the text width. It is
		// read with a moving cursor, so the words go to the left-aligned columns in order.
		const char *widths = options->tableattr;
		const char *last_word = nullptr;
		size_t		last_length = 0;

		for (int i = 0; i < ncolumns; i++)
		{
			if (table->alignments[i] == 'l' && options->tableattr)
			{
				size_t		length;
				const char *word = next_width_word(&widths, &length);

				if (word)
				{
					last_word = word;
					last_length = length;
				}
				// When the list runs out, its last word serves the remaining left-aligned columns:
				// "0.2 0.5" with three of them gives 0.2, 0.5 and 0.5. A list without words leaves
				// the column a plain 'l'.
				if (last_word)
					fprintf(out, "p{%.*s\\textwidth}", static_cast<int>(last_length), last_word);
				else
					fputc_unlocked('l', out);
			}
			else
				fputc_unlocked(table->alignments[i], out);
			if (border != 0 && i < ncolumns - 1)
				fputs_unlocked(" | ", out);
		}
		if (border >= 2)
			fputs_unlocked(" |", out);
		fputs_unlocked("}\n", out);
		if (!options->tuples_only)
		{
			// A longtable needs its heading twice: the part before \endfirsthead appears on the
			// first page, the part before \endhead on the pages after it.
			for (int copy = 0; copy < 2; copy++)
			{
				if (border >= 2)
					fputs_unlocked("\\toprule\n", out);
				emit_headers(table, " & ", "\\small\\textbf{\\textit{", "}}", emit_escaped_latex, out);
				fputs_unlocked(" \\\\\n", out);
				if (copy == 0)
					fputs_unlocked("\\midrule\n\\endfirsthead\n", out);
				else
				{
					if (border != 3)
						fputs_unlocked("\\midrule\n", out);
					fputs_unlocked("\\endhead\n", out);
				}
			}
			if (table->title)
			{
				if (border == 2)
					fputs_unlocked("\\bottomrule\n", out);
				// The caption belongs to the foot. Up to \endfoot it is the one for pages that are
				// continued, marked as such, and the one up to \endlastfoot stands on the last
				// page.
				fputs_unlocked("\\caption[", out);
				emit_escaped_latex(table->title, out);
				fputs_unlocked(" (Continued)]{", out);
				emit_escaped_latex(table->title, out);
				fputs_unlocked("}\n\\endfoot\n", out);
				if (border == 2)
					fputs_unlocked("\\bottomrule\n", out);
				fputs_unlocked("\\caption[", out);
				emit_escaped_latex(table->title, out);
				fputs_unlocked("]{", out);
				emit_escaped_latex(table->title, out);
				fputs_unlocked("}\n\\endlastfoot\n", out);
			}
			else if (border >= 2)
				fputs_unlocked("\\bottomrule\n\\endfoot\n\\bottomrule\n\\endlastfoot\n", out);
		}
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (i % ncolumns != 0)
			fputs_unlocked("\n&\n", out);
		fputs_unlocked("\\raggedright{", out);
		emit_escaped_latex(*cell, out);
		fputc_unlocked('}', out);
		if ((i + 1) % ncolumns == 0)
		{
			// \raggedright changes the meaning of the double backslash inside a cell, so the row
			// is ended with \tabularnewline instead.
			fputs_unlocked(" \\tabularnewline\n", out);
			if (border == 3)
				fputs_unlocked(" \\hline\n", out);
		}
		if (cancel_requested)
			break;
	}
	// This format writes no footers; the title is already part of the page feet.
	if (options->closes_table)
		fputs_unlocked("\\end{longtable}\n", out);
}

void
emit_latex_expanded(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	const unsigned short border = clamped_border(options, 2);
	unsigned long record = options->records_before + 1;
	bool		cancelled = false;

	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		emit_latex_title(table, out);
		fputs_unlocked("\\begin{tabular}{", out);
		// The table has two columns, field name and value, whatever the number of columns in the
		// result. Only the bars depend on the border.
		fputs_unlocked(border == 0 ? "cl" : border == 1 ? "c|l" : "|c|l|", out);
		fputs_unlocked("}\n", out);
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (i % ncolumns == 0)
		{
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
			if (!options->tuples_only)
			{
				if (border == 2)
				{
					fputs_unlocked("\\hline\n", out);
					// \multicolumn replaces the bars of the columns it spans, so at border 2 they
					// must be repeated here or the box would have gaps beside the heading.
					fprintf(out, "\\multicolumn{2}{|c|}{\\textit{Record %lu}} \\\\\n", record++);
				}
				else
					fprintf(out, "\\multicolumn{2}{c}{\\textit{Record %lu}} \\\\\n", record++);
			}
			// Separates the record's heading from its fields. With tuples only there is no
			// heading, and the line separates the records themselves.
			if (border >= 1)
				fputs_unlocked("\\hline\n", out);
		}
		emit_escaped_latex(table->header_texts[i % ncolumns], out);
		fputs_unlocked(" & ", out);
		emit_escaped_latex(*cell, out);
		fputs_unlocked(" \\\\\n", out);
	}
	if (options->closes_table)
	{
		// Closes the box, since a rule is otherwise drawn only at the start of a record.
		if (border == 2)
			fputs_unlocked("\\hline\n", out);
		emit_latex_end(table->first_footer, shows_footers(options, cancelled), out);
	}
}

void
emit_troff(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const unsigned short border = clamped_border(options, 2);

	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		emit_troff_start(table, border, out);
		emit_alignment_letters(table, border, out);
		// The period ends the format section; everything after it is table data.
		fputs_unlocked(".\n", out);
		if (!options->tuples_only)
		{
			emit_headers(table, "\t", "\\fI", "\\fP", emit_escaped_troff, out);
			// A line holding only an underscore makes tbl draw a horizontal rule across the table,
			// here below the headers.
			fputs_unlocked("\n_\n", out);
		}
	}
	// Cells are separated by tabs, the separator tbl expects when no other is set.
	bool		cancelled = emit_rows(table, "\t", "\n", emit_escaped_troff, out);

	if (options->closes_table)
		emit_troff_end(effective_footers(table), shows_footers(options, cancelled), out);
}

void
emit_troff_expanded(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
	const unsigned short border = clamped_border(options, 2);
	unsigned long record = options->records_before + 1;
	bool		cancelled = false;

	/* Which format line is in force: none yet, the record title's or the fields'. */
	enum
	{
		FORMAT_NONE,
		FORMAT_RECORD,
		// A continuing batch follows field lines of the batch before, so the fields' format is the
		// one in force at the start.
		FORMAT_FIELD
	}			state = FORMAT_FIELD;

	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		emit_troff_start(table, border, out);
		if (options->tuples_only)
			fputs_unlocked("c l;\n", out);
		// After the table's opening no format line has been written yet, so the first one must not
		// be introduced by ".T&".
		state = FORMAT_NONE;
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (i % ncolumns == 0)
		{
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
			if (!options->tuples_only)
			{
				// The heading spans both columns and the fields do not, so the format switches
				// twice per record. Without it a heading would be set as the first field of two.
				if (state != FORMAT_RECORD)
				{
					// Closes off the record before. The number tells whether there was one, even
					// if it was printed in an earlier batch.
					if (border == 2 && record > 1)
						fputs_unlocked("_\n", out);
					// ".T&" lets tbl take a new format in the middle of a table; directly after
					// the opening the format line stands alone.
					if (state != FORMAT_NONE)
						fputs_unlocked(".T&\n", out);
					fputs_unlocked("c s.\n", out);
				}
				fprintf(out, "\\fIRecord %lu\\fP\n", record++);
				state = FORMAT_RECORD;
			}
			if (border >= 1)
				fputs_unlocked("_\n", out);
		}
		// True for the first field of a record only, as the fields after it find the state already
		// set. With tuples only the format is never switched.
		if (!options->tuples_only && state != FORMAT_FIELD)
		{
			if (state != FORMAT_NONE)
				fputs_unlocked(".T&\n", out);
			fputs_unlocked(border == 1 ? "c | l.\n" : "c l.\n", out);
			state = FORMAT_FIELD;
		}
		emit_escaped_troff(table->header_texts[i % ncolumns], out);
		fputc_unlocked('\t', out);
		emit_escaped_troff(*cell, out);
		fputc_unlocked('\n', out);
	}
	// A cancel leaves the loop between records, so the end of the table always follows a complete
	// one.
	if (options->closes_table)
		emit_troff_end(table->first_footer, shows_footers(options, cancelled), out);
}
