/*
 * print_aligned.cpp
 *	  The aligned and wrapped formats, normal and expanded.
 *
 * Every value is measured once for its column's maxima and split into
 * display lines into a per-column buffer sized from them, so nothing is
 * allocated per cell while rows are printed.  A display line of a row shows
 * one piece of every column; a value continues on the next display line
 * after one of its own newlines or, in the wrapped format, when it is wider
 * than its column, and the marks and dividers of the line style show which.
 */
#include "c.h"

#include "print_aligned.h"

#include "mbprint.h"

#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

#include <cstring>
#include <unistd.h>
#include <vector>

// The strings follow LineStyle's member order: three rules, the bars, the three dividers, then the
// header, newline and wrap marks as left and right pairs. A piece cut by wrapping ends with a dot,
// while one that ends at the value's own newline ends with a plus.
const LineStyle line_style_ascii = {
	"ascii",
	{"-", "+", "+", "+"},
	{"-", "+", "+", "+"},
	{"-", "+", "+", "+"},
	{"", "|", "|", "|"},
	"|", "|", "|",
	" ", "+",
	" ", "+",
	".", ".",
	true,
};

// Continuation of a row's value shows in the divider before its column: a colon after a newline, a
// semicolon after a wrap, a blank once the value has ended. With the flag false, header lines at
// border 0 carry their mark to the left of every column but the first and none to the right.
const LineStyle line_style_old_ascii = {
	"old-ascii",
	{"-", "+", "+", "+"},
	{"-", "+", "+", "+"},
	{"-", "+", "+", "+"},
	{"", "|", "|", "|"},
	":", ";", " ",
	"+", " ",
	" ", " ",
	" ", " ",
	false,
};

// The drawing strings are several bytes long but fill one screen column, so a rule has to be drawn
// by repeating whole strings, not bytes.
const LineStyle line_style_unicode = {
	"unicode",
	{"\u2500", "\u250c", "\u252c", "\u2510"},
	{"\u2500", "\u251c", "\u253c", "\u2524"},
	{"\u2500", "\u2514", "\u2534", "\u2518"},
	{"", "\u2502", "\u2502", "\u2502"},
	"\u2502", "\u2502", "\u2502",
	" ", "\u21b5",
	" ", "\u21b5",
	"\u2026", "\u2026",
	true,
};

static const RuleChars &
rule_of(const LineStyle *style, RulePosition which)
{
	switch (which)
	{
		case RulePosition::top:
			return style->top;
		case RulePosition::middle:
			return style->middle;
		case RulePosition::bottom:
			break;
	}
	return style->bottom;
}

// A count of zero or less writes nothing; emit_record_header relies on this when a label is longer
// than its column.
static void
repeat(const char *piece, int times, FILE *out)
{
	for (int i = 0; i < times; i++)
		fputs(piece, out);
}

// Writes whole chunks and then the remainder. A zero or negative count writes nothing, so a caller
// can pass a difference of widths unchecked.
static void
spaces(int count, FILE *out)
{
	static const char kBlanks[] = "                                                                ";
	// sizeof counts the terminating zero byte, which must not reach the output.
	constexpr int kChunk = sizeof(kBlanks) - 1;

	for (; count > kChunk; count -= kChunk)
		fwrite(kBlanks, 1, kChunk, out);
	if (count > 0)
		fwrite(kBlanks, 1, count, out);
}

static unsigned short
clamped_border(const PrintTableData *table)
{
	return table->options->border > 2 ? 2 : table->options->border;
}

/* The lines of one value: a TextLine array and the buffer it points into. */
struct DisplayLines
{
	std::vector<TextLine> lines;
	// The entries of lines point into this buffer, so size_for has to run before split, and a new
	// split overwrites the lines of the value before.
	std::vector<char> buffer;

	void		size_for(int height, int bytes)
	{
		// One entry more than the tallest value needs, because the printing loops find the end of
		// a value by an entry whose text is null.
		lines.assign(height + 1, TextLine{nullptr, 0});
		buffer.assign(bytes + 1, '\0');
	}
	void		split(const char *text, int encoding)
	{
		// The first entry tells text_split_lines where its output starts. It is set on every call
		// because the array is reused from value to value.
		lines[0].text = buffer.data();
		text_split_lines(text, static_cast<int>(strlen(text)), encoding, lines.data(),
						 static_cast<int>(lines.size()));
	}
};

// Draws a rule as wide as the rows of the same border. For widths 3 and 2 in the ASCII style,
// border 0 gives "--- --", border 1 "-----+----" and border 2 "+-----+----+".
void
emit_rule_line(int ncolumns, const int *widths, unsigned short border, RulePosition which,
			   const LineStyle *style, FILE *out)
{
	const RuleChars &r = rule_of(style, which);

	if (border == 1)
		fputs(r.horizontal, out);
	else if (border == 2)
	{
		fputs(r.left, out);
		fputs(r.horizontal, out);
	}
	for (int i = 0; i < ncolumns; i++)
	{
		repeat(r.horizontal, widths[i], out);
		if (i < ncolumns - 1)
		{
			// At border 0 the gap is a single blank, standing over the one mark position a row has
			// between two columns.
			if (border == 0)
				fputc(' ', out);
			else
			{
				fputs(r.horizontal, out);
				fputs(r.middle, out);
				fputs(r.horizontal, out);
			}
		}
	}
	if (border == 2)
	{
		fputs(r.horizontal, out);
		fputs(r.right, out);
	}
	else if (border == 1)
		fputs(r.horizontal, out);
	fputc('\n', out);
}

namespace
{

// Why a column's value goes on to the next display line: wrap when it was cut at the column's
// width, newline when one of its own lines ended.
enum class WrapState
{
	none,
	wrap,
	newline,
};

/* What emit_aligned knows of one column. */
struct ColumnState
{
	int			header_width = 0;
	// The sum of the cell widths divided by the row count and rounded down, so a column of mostly
	// empty cells can have 0. The header is not part of it.
	int			average_width = 0;
	int			max_width = 0;
	// The width the column is printed in. It starts at max_width, and narrow_columns may lower it,
	// but not below header_width.
	int			wrap_width = 0;
	int			max_lines = 1;
	int			max_bytes = 1;
	int64_t		width_sum = 0;
	// The position in the value being printed: a line of display, and the bytes of that line
	// already written. A nonzero byte count means the line was cut by wrapping.
	int			current_line = 0;
	int			bytes_written = 0;
	bool		header_done = false;
	WrapState	state = WrapState::none;
	DisplayLines display;

	// Valid to print from only while has_line is true; at the end of a value it yields the
	// terminating entry.
	const TextLine &line() const { return display.lines[current_line]; }
	bool		has_line() const { return display.lines[current_line].text != nullptr; }
};

}								/* namespace */

/* The target width: \pset columns, or the terminal's width from COLUMNS. */
static int
target_width(const PrintTableOptions *options, FILE *out)
{
	if (options->columns > 0)
		return options->columns;
	// Without a set width, one is taken only for output that goes straight to a terminal. A file
	// or pipe gets 0, which turns off both wrapping and the switch to expanded form.
	if (out == stdout && isatty(fileno(stdout)) && options->env_width > 0)
		return options->env_width;
	return 0;
}

/* Narrows the columns of the wrapped format until the total fits. */
static void
narrow_columns(std::vector<ColumnState> &cols, int target, int *total)
{
	// Each pass takes one position from one column, so the widths shrink gradually and the choice
	// is made afresh as the ratios change.
	while (*total > target)
	{
		int			chosen = -1;
		double		best = 0;

		for (size_t i = 0; i < cols.size(); i++)
		{
			// An average of 0 would be a division by zero below, and a column already at its
			// header's width may not shrink, since headers are not wrapped.
			if (cols[i].average_width == 0 || cols[i].wrap_width <= cols[i].header_width)
				continue;
			// The column widest in relation to its average cell gives way first, with a small
			// extra for a large maximum. Maximum 40 and average 10 score 4.4, maximum 20 and
			// average 10 score 2.2, so the first column is narrowed.
			double		value = static_cast<double>(cols[i].wrap_width) / cols[i].average_width +
				cols[i].max_width * 0.01;

			if (chosen < 0 || value > best)
			{
				chosen = static_cast<int>(i);
				best = value;
			}
		}
		// No column can shrink further. The total then stays above the target, which emit_aligned
		// checks afterwards.
		if (chosen < 0)
			break;
		cols[chosen].wrap_width--;
		(*total)--;
	}
}

static void
emit_title(const char *title, int total, int encoding, FILE *out)
{
	int			width = text_display_width(title, static_cast<int>(strlen(title)), encoding);

	// Half the free space goes to the left: a title of width 7 over a total of 20 gets 6 blanks. A
	// wider title starts at the left edge.
	if (width < total)
		spaces((total - width) / 2, out);
	fputs(title, out);
	fputc('\n', out);
}

static void
emit_header_lines(const PrintTableData *table, std::vector<ColumnState> &cols, unsigned short border,
				  const LineStyle *style, FILE *out)
{
	int			ncol = table->column_count;
	// Counts the headers that still have lines to print. With no columns it is 0 at once and no
	// header line is written.
	int			pending = ncol;

	for (int i = 0; i < ncol; i++)
	{
		cols[i].display.split(table->header_texts[i], table->options->encoding_id);
		cols[i].header_done = false;
	}
	for (int k = 0; pending > 0; k++)
	{
		if (border == 2)
			fputs(style->data.left, out);
		for (int i = 0; i < ncol; i++)
		{
			ColumnState &col = cols[i];

			if (border != 0 || (!style->border_holds_wrap_mark && i > 0))
				fputs(k > 0 ? style->header_newline_left : " ", out);
			if (!col.header_done)
			{
				const TextLine &line = col.display.lines[k];
				// Not negative, because wrap_width never falls below the header's width. An odd
				// rest puts the extra blank on the right: 5 becomes 2 and 3.
				int			n = col.wrap_width - line.display_width;

				spaces(n / 2, out);
				fputs(line.text, out);
				spaces((n + 1) / 2, out);
				// Looking one entry ahead settles header_done before the right mark is chosen, so
				// the mark appears only if another line follows.
				if (col.display.lines[k + 1].text == nullptr)
				{
					col.header_done = true;
					pending--;
				}
			}
			else
				spaces(col.wrap_width, out);
			if (border != 0 || style->border_holds_wrap_mark)
				fputs(col.header_done ? " " : style->header_newline_right, out);
			if (border != 0 && i < ncol - 1)
				fputs(style->data.middle, out);
		}
		if (border == 2)
			fputs(style->data.right, out);
		fputc('\n', out);
	}
}

/* Prints the display lines of one row; the cells are split already. */
static void
emit_row_lines(const PrintTableData *table, std::vector<ColumnState> &cols, unsigned short border,
			   const LineStyle *style, FILE *out)
{
	int			ncol = table->column_count;
	int			encoding = table->options->encoding_id;
	bool		more = true;

	while (more)
	{
		more = false;
		if (border == 2)
			fputs(style->data.left, out);
		for (int j = 0; j < ncol; j++)
		{
			ColumnState &col = cols[j];
			int			w = col.wrap_width;
			bool		pad = border == 2 || j < ncol - 1;

			// The state is still the one left by the previous display line, so the left mark tells
			// how this piece continues the value.
			if (border != 0)
				fputs(col.state == WrapState::wrap ? style->wrap_mark_left :
					  col.state == WrapState::newline ? style->newline_left : " ", out);
			if (!col.has_line())
			{
				if (pad)
					spaces(w, out);
				col.state = WrapState::none;
			}
			else
			{
				const char *rest = col.line().text + col.bytes_written;
				// Passed in as the width allowed and read back as the width used.
				int			c = w;
				int			nbytes = text_prefix_within_width(rest, &c, encoding);

				// The width used can exceed the column's, as when one wide character does not fit,
				// and the padding must not become negative.
				if (c > w)
					c = w;
				if (table->alignments[j] == 'r')
					spaces(w - c, out);
				fwrite(rest, 1, nbytes, out);
				col.bytes_written += nbytes;
				// For width 5 and the value "abcdefgh", the first display line writes "abcde" and
				// stays on the same text line with bytes_written at 5; the second writes "fgh" and
				// moves on.
				if (rest[nbytes] != '\0')
					more = true;
				else
				{
					col.current_line++;
					col.bytes_written = 0;
					if (col.has_line())
						more = true;
				}
				// Now the state describes what follows this piece. The end of the value is tested
				// first, because current_line is above 0 there too.
				col.state = !col.has_line() ? WrapState::none :
					col.bytes_written > 0 ? WrapState::wrap :
					col.current_line > 0 ? WrapState::newline : WrapState::none;
				// The last column is left unpadded at border 0 and 1 to avoid trailing blanks,
				// unless a mark has to stand at the column's edge.
				if (table->alignments[j] != 'r' && (pad || col.state != WrapState::none))
					spaces(w - c, out);
			}
			if (col.state == WrapState::wrap)
				fputs(style->wrap_mark_right, out);
			else if (col.state == WrapState::newline)
				fputs(style->newline_right, out);
			else if (pad)
				fputc(' ', out);
			if (border != 0 && j < ncol - 1)
			{
				// The next column has not been printed on this display line yet, so its state
				// still tells how its coming piece begins, and the divider before it shows that.
				const ColumnState &next = cols[j + 1];

				fputs(next.state == WrapState::wrap ? style->divider_wrap :
					  next.state == WrapState::newline ? style->divider_newline :
					  !next.has_line() ? style->divider_blank : style->data.middle, out);
			}
		}
		if (border == 2)
			fputs(style->data.right, out);
		fputc('\n', out);
	}
}

void
emit_aligned(const PrintTableData *table, FILE *out)
{
	if (cancel_requested)
		return;
	const PrintTableOptions *options = table->options;
	const LineStyle *style = line_style_in_use(options);
	unsigned short border = clamped_border(table);
	int			ncol = table->column_count;
	int			encoding = options->encoding_id;
	std::vector<ColumnState> cols(ncol);

	for (int i = 0; i < ncol; i++)
	{
		const char *h = table->header_texts[i];
		ColumnState &col = cols[i];

		// The header's measurements start the column's maxima, and the cells below can only raise
		// them.
		text_measure(h, static_cast<int>(strlen(h)), encoding, &col.max_width, &col.max_lines, &col.max_bytes);
		col.header_width = col.max_width;
	}
	int64_t		ncells = 0;

	// The cells lie row after row in one array ended by a null pointer, so the index modulo ncol
	// gives the column. A table without columns must have no cells.
	for (const char *const *cell = table->cell_texts; *cell; cell++, ncells++)
	{
		ColumnState &col = cols[ncells % ncol];
		int			w, h, b;

		text_measure(*cell, static_cast<int>(strlen(*cell)), encoding, &w, &h, &b);
		col.max_width = std::max(col.max_width, w);
		col.max_lines = std::max(col.max_lines, h);
		col.max_bytes = std::max(col.max_bytes, b);
		col.width_sum += w;
	}
	if (ncol > 0 && ncells > 0)
		for (ColumnState &col : cols)
			col.average_width = static_cast<int>(col.width_sum / table->row_count);

	// Border 0 has one mark position per column; border 1 has two per column and a divider between
	// columns; border 2 adds the outer bars. For 3 columns that makes 3, 8 and 10.
	int			total = border == 0 ? ncol : border == 1 ? (ncol > 0 ? 3 * ncol - 1 : 0) : 3 * ncol + 1;
	int			header_total = total;

	for (ColumnState &col : cols)
	{
		total += col.max_width;
		header_total += col.header_width;
		col.display.size_for(col.max_lines, col.max_bytes);
		col.wrap_width = col.max_width;
	}

	// Has to be found before the pager is opened, because target_width compares out with stdout.
	int			target = target_width(options, out);

	// If even the headers do not fit, narrowing could not help, and the columns keep their full
	// widths.
	if (options->format == PRINT_WRAPPED && target > 0 && target >= header_total)
		narrow_columns(cols, target, &total);
	bool		too_wide = target > 0 && (target < header_total || target < total);

	// This switch comes before pager_open, so the expanded printer still receives the caller's
	// stream and opens a pager itself.
	if (options->expanded == 2 && too_wide)
	{
		emit_aligned_expanded(table, out);
		return;
	}
	bool		opened_pager = false;

	if (out == stdout)
	{
		out = pager_open(table_line_estimate(table), options->pager);
		opened_pager = out != stdout;
	}

	std::vector<int> widths(ncol);

	for (int i = 0; i < ncol; i++)
		widths[i] = cols[i].wrap_width;
	if (options->opens_table && !options->tuples_only)
	{
		if (table->title)
			emit_title(table->title, total, encoding, out);
		if (border == 2)
			emit_rule_line(ncol, widths.data(), border, RulePosition::top, style, out);
		// Headers are split into the same column buffers as the cells, so they must be printed
		// completely before the first row is split.
		emit_header_lines(table, cols, border, style, out);
		emit_rule_line(ncol, widths.data(), border, RulePosition::middle, style, out);
	}

	for (int64_t first = 0; first < ncells; first += ncol)
	{
		if (cancel_requested)
			break;
		for (int j = 0; j < ncol; j++)
		{
			cols[j].display.split(table->cell_texts[first + j], encoding);
			cols[j].current_line = 0;
			cols[j].bytes_written = 0;
			cols[j].state = WrapState::none;
		}
		emit_row_lines(table, cols, border, style, out);
	}

	if (options->closes_table)
	{
		if (border == 2 && !cancel_requested)
			emit_rule_line(ncol, widths.data(), border, RulePosition::bottom, style, out);
		if (!options->tuples_only && !cancel_requested)
			for (const TableFooter *f = effective_footers(table); f; f = f->next)
				vq_fprintf(out, "%s\n", f->text);
		// Written after a cancel too, unlike the bottom rule and the footers.
		fputc('\n', out);
	}
	if (opened_pager)
		pager_close(out);
}

// Draws the line above a record, or a plain rule when record is 0. The label lies over the rule
// and may run past the header column, so n tracks how much of the rule it has replaced.
void
emit_record_header(const PrintTableData *table, unsigned long record, int header_width,
				   int data_width, RulePosition which, FILE *out)
{
	unsigned short border = clamped_border(table);
	const RuleChars &r = rule_of(line_style_in_use(table->options), which);
	const char *fill = border > 0 ? r.horizontal : " ";

	if (border == 2)
	{
		fputs(r.left, out);
		fputs(r.horizontal, out);
	}
	else if (border == 1)
		fputs(r.horizontal, out);
	int			n = 0;

	if (record != 0)
		n = vq_fprintf(out, border == 0 ? "* Record %lu" : "[ RECORD %lu ]", record);
	// At border 1 the horizontal already written stands in the header column and counts. At border
	// 2 the opening pair stands above the bar and blank of a field line and does not.
	if (border != 2)
		n++;
	if (n < 0)
		n = 0;
	repeat(fill, header_width - n, out);
	// From here n is how far the label reaches beyond the header column. "[ RECORD 1 ]" at border
	// 1 takes 13 places, so over a header column of 8 it leaves 5.
	n -= header_width;
	if (border > 0)
	{
		// The joint has three places, each written only if the label has not covered it. With 5
		// left over all three are skipped, and 2 more places come off the data part.
		if (n <= 0)
			fputs(r.horizontal, out);
		if (n - 1 <= 0)
			fputs(r.middle, out);
		if (n - 2 <= 0)
			fputs(r.horizontal, out);
		n -= 3;
	}
	else
	{
		if (n <= 0)
			fputc(' ', out);
		n -= 1;
	}
	repeat(fill, data_width - std::max(n, 0), out);
	if (border == 2)
	{
		fputs(r.horizontal, out);
		fputs(r.right, out);
	}
	fputc('\n', out);
}

/* Writes one line of a value padded with spaces to width. */
static void
emit_padded(const TextLine *line, int width, FILE *out)
{
	if (line && line->text)
	{
		fputs(line->text, out);
		spaces(width - line->display_width, out);
	}
	else
		spaces(width, out);
}

void
emit_aligned_expanded(const PrintTableData *table, FILE *out)
{
	if (cancel_requested)
		return;
	const PrintTableOptions *options = table->options;
	const LineStyle *style = line_style_in_use(options);
	unsigned short border = clamped_border(table);
	int			ncol = table->column_count;
	int			encoding = options->encoding_id;

	// Only a result that consists of this one table gets the message; an empty batch of a longer
	// result goes on to the normal path.
	if (table->cell_texts[0] == nullptr && options->opens_table && options->closes_table)
	{
		if (!options->tuples_only)
			vq_fprintf(out, "(No rows)\n");
		return;
	}
	bool		opened_pager = false;

	if (out == stdout)
	{
		out = pager_open(table_line_estimate(table), options->pager);
		opened_pager = out != stdout;
	}

	int			hw = 0, hh = 1, hb = 1, dw = 0, dh = 1, db = 1;

	for (int i = 0; i < ncol; i++)
	{
		int			w, h, b;
		const char *text = table->header_texts[i];

		text_measure(text, static_cast<int>(strlen(text)), encoding, &w, &h, &b);
		hw = std::max(hw, w);
		hh = std::max(hh, h);
		hb = std::max(hb, b);
	}
	int64_t		ncells = 0;

	for (const char *const *cell = table->cell_texts; *cell; cell++, ncells++)
	{
		int			w, h, b;

		text_measure(*cell, static_cast<int>(strlen(*cell)), encoding, &w, &h, &b);
		dw = std::max(dw, w);
		dh = std::max(dh, h);
		db = std::max(db, b);
	}
	// One pair of buffers serves every field, so the sizes are maxima over all headers and all
	// cells.
	DisplayLines header_lines, data_lines;

	header_lines.size_for(hh, hb);
	data_lines.size_for(dh, db);

	if (options->opens_table && table->title && !options->tuples_only)
		vq_fprintf(out, "%s\n", table->title);

	// Numbering continues from the batches printed before this one.
	unsigned long record = options->records_before + 1;

	for (int64_t i = 0; i < ncells; i++)
	{
		if (cancel_requested)
			break;
		RulePosition pos = i == 0 ? RulePosition::top :
			i == ncells - 1 ? RulePosition::bottom : RulePosition::middle;

		if (i % ncol == 0)
		{
			// With tuples only, records are separated by a rule without a number. It is left out
			// before the very first record unless border 2 needs it as the top of the box.
			if (!options->tuples_only)
				emit_record_header(table, record++, hw, dw, pos, out);
			else if (!(i == 0 && options->opens_table && border != 2))
				emit_record_header(table, 0, hw, dw, pos, out);
		}
		header_lines.split(table->header_texts[i % ncol], encoding);
		data_lines.split(table->cell_texts[i], encoding);
		const TextLine *h = header_lines.lines.data();
		const TextLine *d = data_lines.lines.data();

		// Header and value advance separately, and each stays on its null entry once finished, so
		// the shorter one is filled with blanks until the longer one ends.
		while (h->text || d->text)
		{
			if (border == 2)
			{
				fputs(style->data.left, out);
				fputc(' ', out);
			}
			emit_padded(h, hw, out);
			if (border > 0)
			{
				fputc(' ', out);
				fputs(style->data.middle, out);
				fputc(' ', out);
			}
			else
				fputc(' ', out);
			// Without a right-hand bar the value is not padded, so no trailing blanks are written.
			if (border < 2)
			{
				if (d->text)
					fputs(d->text, out);
			}
			else
			{
				emit_padded(d, dw, out);
				fputc(' ', out);
				fputs(style->data.right, out);
			}
			fputc('\n', out);
			if (h->text)
				h++;
			if (d->text)
				d++;
		}
	}

	if (options->closes_table)
	{
		if (border == 2 && !cancel_requested)
			emit_record_header(table, 0, hw, dw, RulePosition::bottom, out);
		if (!options->tuples_only && table->first_footer && !cancel_requested)
		{
			// At border 2 the closing rule already sets the footers apart; otherwise a blank line
			// does.
			if (border < 2)
				fputc('\n', out);
			for (const TableFooter *f = table->first_footer; f; f = f->next)
				vq_fprintf(out, "%s\n", f->text);
		}
		fputc('\n', out);
	}
	// The pager is closed only if it was opened here; a stream passed in by the caller stays open.
	if (opened_pager)
		pager_close(out);
}
