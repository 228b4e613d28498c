/*
 * pset.cpp
 *	  \pset: one printing option changed or shown.  The shortcuts \a, \C,
 *	  \f, \H, \t, \T and \x and the command-line option -P come through
 *	  set_print_option as well.
 *
 * Separator, title and table-attribute texts replaced here are not freed:
 * the defaults are static texts, and the few bytes a changed option leaves
 * behind are not worth telling the two apart.
 */
#include "c.h"

#include "pset.h"

#include "print_aligned.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"
#include "port/vq_strings.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

const char *const format_names[] = {"unaligned", "aligned", "wrapped", "html", "latex",
									 "latex-longtable", "troff-ms"};
const PrintFormat format_values[] = {PRINT_UNALIGNED, PRINT_ALIGNED, PRINT_WRAPPED, PRINT_HTML,
									 PRINT_LATEX, PRINT_LATEX_LONGTABLE, PRINT_TROFF_MS};

/* The index of the first name the value is a prefix of, ignoring case; -1 for none. */
int
prefix_match(const char *value, const char *const *names, int count)
{
	size_t		length = strlen(value);

	for (int i = 0; i < count; i++)
		if (strncasecmp(value, names[i], length) == 0)
			return i;
	return -1;
}

bool
option_is(const char *name, const char *a, const char *b = nullptr, const char *c = nullptr)
{
	return strcmp(name, a) == 0 || (b && strcmp(name, b) == 0) || (c && strcmp(name, c) == 0);
}

/* A boolean option: the value's truth, or the opposite of the current one without a value. */
bool
boolean_or_toggle(const char *value, bool current, const char *name)
{
	return value ? parse_bool_value(value, name) : !current;
}

/*
 * A three-way option (off 0, on 1, and a third word as 2): the word, a
 * boolean, or without a value on from off or the third state and off
 * from on.
 */
uint16_t
three_way(const char *value, uint16_t current, const char *word, const char *name)
{
	if (!value)
		return current == 1 ? 0 : 1;
	if (strcasecmp(value, word) == 0)
		return 2;
	return parse_bool_value(value, name) ? 1 : 0;
}

/*
 * fieldsep and recordsep: a text (none leaves it) or, for the _zero name,
 * the zero byte.  A record separator that is one newline shows as such.
 */
void
set_separator(Separator *separator, const char *which, bool zero, const char *value, bool quiet)
{
	if (zero)
	{
		tool_free(const_cast<char *>(separator->text));
		separator->text = nullptr;
		separator->zero = true;
	}
	else if (value)
	{
		tool_free(const_cast<char *>(separator->text));
		separator->text = tool_strdup(value);
		separator->zero = false;
	}
	if (quiet)
		return;
	if (separator->zero)
		printf("%s separator is zero byte.\n", which);
	else if (which[0] == 'R' && separator->text && strcmp(separator->text, "\n") == 0)
		puts("Record separator is <newline>.");
	else
		printf("%s separator is \"%s\".\n", which, separator->text ? separator->text : "");
}

}								/* namespace */

const char *
format_display_name(PrintFormat format)
{
	switch (format)
	{
		case PRINT_NOTHING:
			return "nothing";
		case PRINT_UNALIGNED:
			return "unaligned";
		case PRINT_ALIGNED:
			return "aligned";
		case PRINT_WRAPPED:
			return "wrapped";
		case PRINT_HTML:
			return "html";
		case PRINT_LATEX:
			return "latex";
		case PRINT_LATEX_LONGTABLE:
			return "latex-longtable";
		case PRINT_TROFF_MS:
			return "troff-ms";
	}
	return "unknown";
}

bool
set_print_option(const char *name, const char *value, PrintQueryOptions *options, bool quiet)
{
	PrintTableOptions &table = options->table;

	if (option_is(name, "format"))
	{
		if (value)
		{
			int			i = prefix_match(value, format_names, lengthof(format_names));

			if (i < 0)
			{
				print_terminal_error("\\pset: allowed formats are unaligned, aligned, wrapped, "
									 "html, latex, latex-longtable, troff-ms\n");
				return false;
			}
			table.format = format_values[i];
		}
		if (!quiet)
			printf("Output format is %s.\n", format_display_name(table.format));
	}
	else if (option_is(name, "linestyle"))
	{
		if (value)
		{
			static const char *const names[] = {"ascii", "old-ascii", "unicode"};
			static const LineStyle *const styles[] = {&line_style_ascii, &line_style_old_ascii,
													  &line_style_unicode};
			int			i = prefix_match(value, names, lengthof(names));

			if (i < 0)
			{
				print_terminal_error("\\pset: allowed line styles are ascii, old-ascii, unicode\n");
				return false;
			}
			table.linestyle = styles[i];
		}
		if (!quiet)
			printf("Line style is %s.\n", line_style_in_use(&table)->style_name);
	}
	else if (option_is(name, "border"))
	{
		if (value)
			table.border = static_cast<uint16_t>(atoi(value));
		if (!quiet)
			printf("Border style is %d.\n", table.border);
	}
	else if (option_is(name, "x", "expanded", "vertical"))
	{
		table.expanded = three_way(value, table.expanded, "auto", name);
		if (!quiet)
			puts(table.expanded == 1 ? "Expanded display is on." :
				 table.expanded == 2 ? "Expanded display is used automatically." :
				 "Expanded display is off.");
	}
	else if (option_is(name, "numericlocale"))
	{
		table.numericlocale = boolean_or_toggle(value, table.numericlocale, name);
		if (!quiet)
			puts(table.numericlocale ? "Showing locale-adjusted numeric output." :
				 "Locale-adjusted numeric output is off.");
	}
	else if (option_is(name, "null"))
	{
		if (value)
		{
			tool_free(const_cast<char *>(options->null));
			options->null = tool_strdup(value);
		}
		if (!quiet)
			printf("Null display is \"%s\".\n", options->null ? options->null : "");
	}
	else if (option_is(name, "fieldsep", "fieldsep_zero"))
		set_separator(&table.fieldsep, "Field", strcmp(name, "fieldsep_zero") == 0, value, quiet);
	else if (option_is(name, "recordsep", "recordsep_zero"))
		set_separator(&table.recordsep, "Record", strcmp(name, "recordsep_zero") == 0, value, quiet);
	else if (option_is(name, "t", "tuples_only"))
	{
		table.tuples_only = boolean_or_toggle(value, table.tuples_only, name);
		if (!quiet)
			puts(table.tuples_only ? "Showing only tuples." : "Tuples only is off.");
	}
	else if (option_is(name, "title"))
	{
		tool_free(const_cast<char *>(options->title));
		options->title = value ? tool_strdup(value) : nullptr;
		if (quiet)
			;
		else if (options->title)
			printf("Title is \"%s\".\n", options->title);
		else
			puts("Title is unset.");
	}
	else if (option_is(name, "T", "tableattr"))
	{
		tool_free(const_cast<char *>(table.tableattr));
		table.tableattr = value ? tool_strdup(value) : nullptr;
		if (quiet)
			;
		else if (table.tableattr)
			printf("Table attribute is \"%s\".\n", table.tableattr);
		else
			puts("Table attributes unset.");
	}
	else if (option_is(name, "pager"))
	{
		table.pager = three_way(value, table.pager, "always", name);
		if (!quiet)
			puts(table.pager == 1 ? "Pager is used for long output." :
				 table.pager == 2 ? "Pager is always used." : "Pager usage is off.");
	}
	else if (option_is(name, "footer"))
	{
		table.footer = boolean_or_toggle(value, table.footer, name);
		if (!quiet)
			puts(table.footer ? "Default footer is on." : "Default footer is off.");
	}
	else if (option_is(name, "columns"))
	{
		if (value)
			table.columns = atoi(value);
		if (!quiet)
			printf("Target width is %d.\n", table.columns);
	}
	else
	{
		print_terminal_error("\\pset: unknown option: %s\n", name);
		return false;
	}
	return true;
}
