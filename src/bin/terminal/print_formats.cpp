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
 */
#include "c.h"

#include "print_formats.h"

#include <cstring>

namespace
{

void
emit_separator(const Separator &separator, FILE *out)
{
	if (separator.zero)
		fputc('\0', out);
	else if (separator.text)
		fputs(separator.text, out);
}

/* The end of unaligned output: a zero-byte record separator, else a newline. */
void
emit_unaligned_end(const PrintTableOptions *options, FILE *out)
{
	if (options->recordsep.zero)
		fputc('\0', out);
	else
		fputc('\n', out);
}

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
	fprintf(out, "    <td align=\"%s\">", align == 'r' ? "right" : "left");
	if (is_blank(text))
		fputs("&nbsp; ", out);
	else
		emit_escaped_html(text, out);
	fputs("</td>\n", out);
}

void
emit_html_table_start(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;

	fprintf(out, "<table border=\"%d\"", options->border);
	if (options->tableattr)
		fprintf(out, " %s", options->tableattr);
	fputs(">\n", out);
	if (!options->tuples_only && table->title)
	{
		fputs("  <caption>", out);
		emit_escaped_html(table->title, out);
		fputs("</caption>\n", out);
	}
}

void
emit_html_table_end(const TableFooter *footers, bool show, FILE *out)
{
	fputs("</table>\n", out);
	if (show && footers)
	{
		fputs("<p>", out);
		for (const TableFooter *f = footers; f; f = f->next)
		{
			emit_escaped_html(f->text, out);
			fputs("<br />\n", out);
		}
		fputs("</p>", out);
	}
	fputc('\n', out);
}

void
emit_latex_title(const PrintTableData *table, FILE *out)
{
	if (!table->options->tuples_only && table->title)
	{
		fputs("\\begin{center}\n", out);
		emit_escaped_latex(table->title, out);
		fputs("\n\\end{center}\n\n", out);
	}
}

void
emit_latex_end(const TableFooter *footers, bool show, FILE *out)
{
	fputs("\\end{tabular}\n\n\\noindent ", out);
	if (show)
		for (const TableFooter *f = footers; f; f = f->next)
		{
			emit_escaped_latex(f->text, out);
			fputs(" \\\\\n", out);
		}
	fputc('\n', out);
}

void
emit_troff_start(const PrintTableData *table, unsigned short border, FILE *out)
{
	if (!table->options->tuples_only && table->title)
	{
		fputs(".LP\n.DS C\n", out);
		emit_escaped_troff(table->title, out);
		fputs("\n.DE\n", out);
	}
	fputs(".LP\n.TS\n", out);
	fputs(border == 2 ? "center box;\n" : "center;\n", out);
}

void
emit_troff_end(const TableFooter *footers, bool show, FILE *out)
{
	fputs(".TE\n.DS L\n", out);
	if (show)
		for (const TableFooter *f = footers; f; f = f->next)
		{
			emit_escaped_troff(f->text, out);
			fputc('\n', out);
		}
	fputs(".DE\n", out);
}

/* The next word of a width list separated by spaces, tabs or newlines; null at its end. */
const char *
next_width_word(const char **cursor, size_t *length)
{
	const char *p = *cursor + strspn(*cursor, " \t\n");

	if (*p == '\0')
		return nullptr;
	*length = strcspn(p, " \t\n");
	*cursor = p + *length;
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
			fputs(separator, out);
		fputs(before, out);
		escape(table->header_texts[i], out);
		fputs(after, out);
	}
}

/* The columns' alignment letters, with " | " between them unless the border is 0. */
void
emit_alignment_letters(const PrintTableData *table, unsigned short border, FILE *out)
{
	for (int i = 0; i < table->column_count; i++)
	{
		fputc(table->alignments[i], out);
		if (border != 0 && i < table->column_count - 1)
			fputs(" | ", out);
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
			fputs(separator, out);
		else
		{
			fputs(row_end, out);
			if (cancel_requested)
				return true;
		}
	}
	return false;
}

}								/* namespace */

void
emit_escaped_html(const char *text, FILE *out)
{
	bool		leading = true;

	for (const char *p = text; *p; p++)
	{
		if (*p != ' ')
			leading = false;
		switch (*p)
		{
			case '&':
				fputs("&amp;", out);
				break;
			case '<':
				fputs("&lt;", out);
				break;
			case '>':
				fputs("&gt;", out);
				break;
			case '"':
				fputs("&quot;", out);
				break;
			case '\n':
				fputs("<br />\n", out);
				break;
			case ' ':
				fputs(leading ? "&nbsp;" : " ", out);
				break;
			default:
				fputc(*p, out);
				break;
		}
	}
}

void
emit_escaped_latex(const char *text, FILE *out)
{
	for (const char *p = text; *p; p++)
	{
		switch (*p)
		{
			case '$':
				fputs("\\$", out);
				break;
			case '%':
				fputs("\\%", out);
				break;
			case '&':
				fputs("\\&", out);
				break;
			case '_':
				fputs("\\_", out);
				break;
			case '{':
				fputs("\\{", out);
				break;
			case '}':
				fputs("\\}", out);
				break;
			case '\\':
				fputs("\\backslash", out);
				break;
			case '\n':
				fputs("\\\\", out);
				break;
			default:
				fputc(*p, out);
				break;
		}
	}
}

void
emit_escaped_troff(const char *text, FILE *out)
{
	for (const char *p = text; *p; p++)
	{
		if (*p == '\\')
			fputs("\\(rs", out);
		else
			fputc(*p, out);
	}
}

void
emit_unaligned(const PrintTableData *table, FILE *out)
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
		if (!options->tuples_only)
		{
			if (table->title)
			{
				fputs(table->title, out);
				emit_separator(options->recordsep, out);
			}
			for (int i = 0; i < ncolumns; i++)
			{
				if (i > 0)
					emit_separator(options->fieldsep, out);
				fputs(table->header_texts[i], out);
			}
			pending = true;
		}
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (pending)
		{
			emit_separator(options->recordsep, out);
			pending = false;
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
		}
		fputs(*cell, out);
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
				fputs(f->text, out);
				pending = true;
			}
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
			fputs(table->title, out);
			pending = true;
		}
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (pending)
		{
			emit_separator(options->recordsep, out);
			emit_separator(options->recordsep, out);
			pending = false;
			if (cancel_requested)
			{
				cancelled = true;
				break;
			}
		}
		fputs(table->header_texts[i % ncolumns], out);
		emit_separator(options->fieldsep, out);
		fputs(*cell, out);
		if ((i + 1) % ncolumns != 0)
			emit_separator(options->recordsep, out);
		else
			pending = true;
	}
	if (options->closes_table)
	{
		if (shows_footers(options, cancelled) && table->first_footer)
		{
			emit_separator(options->recordsep, out);
			for (const TableFooter *f = table->first_footer; f; f = f->next)
			{
				emit_separator(options->recordsep, out);
				fputs(f->text, out);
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
	if (options->opens_table)
	{
		emit_html_table_start(table, out);
		if (!options->tuples_only)
		{
			fputs("  <tr>\n", out);
			emit_headers(table, "", "    <th align=\"center\">", "</th>\n", emit_escaped_html, out);
			fputs("  </tr>\n", out);
		}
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
			fputs("  <tr valign=\"top\">\n", out);
		}
		emit_html_cell(*cell, table->alignments[i % ncolumns], out);
		if ((i + 1) % ncolumns == 0)
			fputs("  </tr>\n", out);
	}
	if (options->closes_table)
		emit_html_table_end(effective_footers(table), shows_footers(options, cancelled), out);
}

void
emit_html_expanded(const PrintTableData *table, FILE *out)
{
	const PrintTableOptions *options = table->options;
	const int	ncolumns = table->column_count;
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
				fputs("\n  <tr><td colspan=\"2\">&nbsp;</td></tr>\n", out);
			else
				fprintf(out, "\n  <tr><td colspan=\"2\" align=\"center\">Record %lu</td></tr>\n", record++);
		}
		fputs("  <tr valign=\"top\">\n    <th>", out);
		emit_escaped_html(table->header_texts[i % ncolumns], out);
		fputs("</th>\n", out);
		emit_html_cell(*cell, table->alignments[i % ncolumns], out);
		fputs("  </tr>\n", out);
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
		fputs("\\begin{tabular}{", out);
		if (border >= 2)
			fputs("| ", out);
		emit_alignment_letters(table, border, out);
		if (border >= 2)
			fputs(" |", out);
		fputs("}\n", out);
		if (!options->tuples_only)
		{
			if (border >= 2)
				fputs("\\hline\n", out);
			emit_headers(table, " & ", "\\textit{", "}", emit_escaped_latex, out);
			fputs(" \\\\\n", out);
			fputs("\\hline\n", out);
		}
	}
	bool		cancelled = emit_rows(table, " & ", border == 3 ? " \\\\\n\\hline\n" : " \\\\\n",
									  emit_escaped_latex, out);

	if (options->closes_table)
	{
		if (border == 2)
			fputs("\\hline\n", out);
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
		fputs("\\begin{longtable}{", out);
		if (border >= 2)
			fputs("| ", out);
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
				if (last_word)
					fprintf(out, "p{%.*s\\textwidth}", static_cast<int>(last_length), last_word);
				else
					fputc('l', out);
			}
			else
				fputc(table->alignments[i], out);
			if (border != 0 && i < ncolumns - 1)
				fputs(" | ", out);
		}
		if (border >= 2)
			fputs(" |", out);
		fputs("}\n", out);
		if (!options->tuples_only)
		{
			for (int copy = 0; copy < 2; copy++)
			{
				if (border >= 2)
					fputs("\\toprule\n", out);
				emit_headers(table, " & ", "\\small\\textbf{\\textit{", "}}", emit_escaped_latex, out);
				fputs(" \\\\\n", out);
				if (copy == 0)
					fputs("\\midrule\n\\endfirsthead\n", out);
				else
				{
					if (border != 3)
						fputs("\\midrule\n", out);
					fputs("\\endhead\n", out);
				}
			}
			if (table->title)
			{
				if (border == 2)
					fputs("\\bottomrule\n", out);
				fputs("\\caption[", out);
				emit_escaped_latex(table->title, out);
				fputs(" (Continued)]{", out);
				emit_escaped_latex(table->title, out);
				fputs("}\n\\endfoot\n", out);
				if (border == 2)
					fputs("\\bottomrule\n", out);
				fputs("\\caption[", out);
				emit_escaped_latex(table->title, out);
				fputs("]{", out);
				emit_escaped_latex(table->title, out);
				fputs("}\n\\endlastfoot\n", out);
			}
			else if (border >= 2)
				fputs("\\bottomrule\n\\endfoot\n\\bottomrule\n\\endlastfoot\n", out);
		}
	}
	int64_t		i = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, i++)
	{
		if (i % ncolumns != 0)
			fputs("\n&\n", out);
		fputs("\\raggedright{", out);
		emit_escaped_latex(*cell, out);
		fputc('}', out);
		if ((i + 1) % ncolumns == 0)
		{
			fputs(" \\tabularnewline\n", out);
			if (border == 3)
				fputs(" \\hline\n", out);
		}
		if (cancel_requested)
			break;
	}
	if (options->closes_table)
		fputs("\\end{longtable}\n", out);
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
		fputs("\\begin{tabular}{", out);
		fputs(border == 0 ? "cl" : border == 1 ? "c|l" : "|c|l|", out);
		fputs("}\n", out);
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
					fputs("\\hline\n", out);
					fprintf(out, "\\multicolumn{2}{|c|}{\\textit{Record %lu}} \\\\\n", record++);
				}
				else
					fprintf(out, "\\multicolumn{2}{c}{\\textit{Record %lu}} \\\\\n", record++);
			}
			if (border >= 1)
				fputs("\\hline\n", out);
		}
		emit_escaped_latex(table->header_texts[i % ncolumns], out);
		fputs(" & ", out);
		emit_escaped_latex(*cell, out);
		fputs(" \\\\\n", out);
	}
	if (options->closes_table)
	{
		if (border == 2)
			fputs("\\hline\n", out);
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
		fputs(".\n", out);
		if (!options->tuples_only)
		{
			emit_headers(table, "\t", "\\fI", "\\fP", emit_escaped_troff, out);
			fputs("\n_\n", out);
		}
	}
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
		FORMAT_FIELD
	}			state = FORMAT_FIELD;

	if (cancel_requested)
		return;
	if (options->opens_table)
	{
		emit_troff_start(table, border, out);
		if (options->tuples_only)
			fputs("c l;\n", out);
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
				if (state != FORMAT_RECORD)
				{
					if (border == 2 && record > 1)
						fputs("_\n", out);
					if (state != FORMAT_NONE)
						fputs(".T&\n", out);
					fputs("c s.\n", out);
				}
				fprintf(out, "\\fIRecord %lu\\fP\n", record++);
				state = FORMAT_RECORD;
			}
			if (border >= 1)
				fputs("_\n", out);
		}
		if (!options->tuples_only && state != FORMAT_FIELD)
		{
			if (state != FORMAT_NONE)
				fputs(".T&\n", out);
			fputs(border == 1 ? "c | l.\n" : "c l.\n", out);
			state = FORMAT_FIELD;
		}
		emit_escaped_troff(table->header_texts[i % ncolumns], out);
		fputc('\t', out);
		emit_escaped_troff(*cell, out);
		fputc('\n', out);
	}
	if (options->closes_table)
		emit_troff_end(table->first_footer, shows_footers(options, cancelled), out);
}
