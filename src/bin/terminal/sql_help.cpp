/*
 * sql_help.cpp
 *	  \h: without a topic the names of all SQL commands in two columns;
 *	  with one, every command whose name begins with it.  A topic that
 *	  matches nothing is tried again with its first two words, then with
 *	  its first word, so "\h drop table foo" still finds DROP TABLE.
 */
#include "c.h"

#include "sql_help.h"

#include "print.h"

#include "port/vq_snprintf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sql_syntax_table.inc"

namespace
{

void
print_listing(FILE *out)
{
	const int	screen_width = 80;
	const int	name_width = 33;
	int			columns = (screen_width - 3) / name_width;

	if (columns < 1)
		columns = 1;
	const int	rows = (sqlHelpCount + columns - 1) / columns;

	vq_fprintf(out, "Available help:\n");
	for (int i = 0; i < rows; i++)
	{
		vq_fprintf(out, "  ");
		for (int j = 0; j < columns - 1; j++)
		{
			int			entry = i + j * rows;

			vq_fprintf(out, "%-*s", name_width, entry < sqlHelpCount ? sqlHelpTable[entry].command : "");
		}
		int			last = i + (columns - 1) * rows;

		if (last < sqlHelpCount)
			vq_fprintf(out, "%s", sqlHelpTable[last].command);
		vq_fprintf(out, "\n");
	}
}

void
print_entry(const SqlHelpEntry &entry, FILE *out)
{
	WQbuffer	synopsis = WQbufferCreate();

	entry.buildSynopsis(synopsis);
	vq_fprintf(out, "Command:     %s\nDescription: %s\nSyntax:\n%s\n\n", entry.command, entry.description,
			   synopsis->data);
	WQbufferDestroy(synopsis);
}

/* The length of the topic up to the end of its first (words 1) or second (words 2) word. */
size_t
words_length(const char *topic, int words)
{
	const char *blank = strchr(topic + 1, ' ');

	if (!blank)
		return strlen(topic);
	if (words == 1)
		return static_cast<size_t>(blank - topic);
	const char *next = strchr(blank + 1, ' ');

	return next ? static_cast<size_t>(next - topic) : strlen(topic);
}

/*
 * Prints the commands matching the first length characters of the topic;
 * an exact hit ends the search.
 */
bool
print_matches(const char *topic, size_t length, FILE *out)
{
	bool		printed = false;
	bool		all = strcmp(topic, "*") == 0;

	for (const SqlHelpEntry *entry = sqlHelpTable; entry->command; entry++)
	{
		if (!all && strncasecmp(topic, entry->command, length) != 0)
			continue;
		print_entry(*entry, out);
		printed = true;
		if (strcasecmp(topic, entry->command) == 0)
			break;
	}
	return printed;
}

/* Writes what the search found, or the no-help message, to out. */
void
search_help(const char *topic, FILE *out)
{
	size_t		length = strlen(topic);

	for (int attempt = 1; attempt <= 3; attempt++)
	{
		if (attempt > 1)
		{
			size_t		shorter = words_length(topic, attempt == 2 ? 2 : 1);

			if (shorter >= length)
				break;
			length = shorter;
		}
		if (print_matches(topic, length, out))
			return;
	}
	vq_fprintf(out, "No help available for \"%s\".\nTry \\h with no arguments to see available help.\n", topic);
}

}								/* namespace */

void
printSqlHelp(const char *topic, unsigned short pager_setting)
{
	/* The text is built first so that the pager sees how long it is. */
	char	   *text = nullptr;
	size_t		size = 0;
	FILE	   *memory = open_memstream(&text, &size);

	if (!memory)
		return;
	if (!topic || !*topic)
		print_listing(memory);
	else
		search_help(topic, memory);
	fclose(memory);
	int			lines = 0;

	for (size_t i = 0; i < size; i++)
		lines += text[i] == '\n';
	FILE	   *out = pager_open(lines, pager_setting);

	fwrite(text, 1, size, out);
	pager_close(out);
	free(text);
}
