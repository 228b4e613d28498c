/*
 * ts_utils.cpp
 *	  The text-search data files of the share directory and the stop-word
 *	  lists read from them.
 *
 * A data file is named by a base name of lower-case letters, digits and
 * underscores (so that no name reaches outside tsearch_data) and an
 * extension.  A stop-word file holds one word per line: the line is cut at
 * its first white space and what remains, transformed, is a stop word; the
 * list is kept sorted bytewise for binary search.
 */
#include "vortaq.h"

#include <errno.h>
#include <string.h>

#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_qsort.h"
#include "port/vq_snprintf.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/elog.h"
#include "utils/palloc.h"

char *
get_tsearch_config_filename(const char *basename, const char *extension)
{
	if (strspn(basename, "abcdefghijklmnopqrstuvwxyz0123456789_") != strlen(basename))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid text search configuration file name \"%s\"", basename)));

	char		sharepath[MAXVQPATH];
	constexpr size_t kPathSize = 1024;
	char	   *result = static_cast<char *>(palloc(kPathSize));

	get_share_path(my_exec_path, sharepath);
	vq_snprintf(result, kPathSize, "%s/tsearch_data/%s.%s", sharepath, basename, extension);
	return result;
}

void
readstoplist(const char *basename, StopWordList *list, char *(*transform) (const char *))
{
	list->word_count = 0;
	list->word_list = nullptr;
	if (basename == nullptr || *basename == '\0')
		return;

	char	   *filename = get_tsearch_config_filename(basename, "stop");
	ConfigLineReader reader;

	if (!tsearch_readline_begin(&reader, filename))
		ereport(ERROR,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("could not open stop-word file \"%s\": %m", filename)));

	int			reserved = 0;
	char	   **words = nullptr;
	char	   *line;

	while ((line = tsearch_readline(&reader)) != nullptr)
	{
		char	   *p = line;

		while (*p != '\0' && !t_isspace(p))
			p += vq_mblen(p);
		*p = '\0';
		if (*line == '\0')
		{
			pfree(line);
			continue;
		}

		if (list->word_count >= reserved)
		{
			reserved = reserved == 0 ? 64 : reserved * 2;
			words = words == nullptr ? palloc_array<char *>(static_cast<size_t>(reserved))
				: static_cast<char **>(repalloc(words, sizeof(char *) * static_cast<size_t>(reserved)));
		}

		if (transform != nullptr)
		{
			char	   *word = transform(line);

			if (word != line)
				pfree(line);
			words[list->word_count++] = word;
		}
		else
			words[list->word_count++] = line;
	}

	tsearch_readline_end(&reader);
	pfree(filename);
	list->word_list = words;
	if (words != nullptr)
		vq_qsort(words, static_cast<size_t>(list->word_count), sizeof(char *), vq_qsort_strcmp);
}

bool
searchstoplist(const StopWordList *list, const char *word)
{
	if (list->word_list == nullptr || list->word_count == 0)
		return false;

	int			lo = 0;
	int			hi = list->word_count;

	while (lo < hi)
	{
		int			mid = lo + (hi - lo) / 2;
		int			c = strcmp(word, list->word_list[mid]);

		if (c == 0)
			return true;
		if (c < 0)
			hi = mid;
		else
			lo = mid + 1;
	}
	return false;
}
