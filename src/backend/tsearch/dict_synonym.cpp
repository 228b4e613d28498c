/*
 * dict_synonym.cpp
 *	  The synonym dictionary template: a word replaced by the one a file
 *	  gives for it.  Each line of the file is a word and its replacement;
 *	  a replacement ending in '*' matches as a prefix in queries.
 */
#include "vortaq.h"

#include <stdlib.h>
#include <string.h>

#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "port/vq_strings.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
// One line of the synonym file. Both words are lower-cased unless match_case is set, and a
// trailing '*' is already removed from to_word and turned into TSL_PREFIX in lexeme_flags.
struct SynonymEntry
{
	char	   *from_word;
	char	   *to_word;
	int			to_len;			/* bytes of the replacement as written */
	uint16		lexeme_flags;
};

// After dsynonym_init, rules is sorted by from_word, which the bsearch in dsynonym_lexize depends
// on. With no usable line in the file, rules stays null and rule_count 0.
struct SynonymDictData
{
	int			rule_count;
	SynonymEntry *rules;
	bool		match_case;
};

/* Skips white space; returns the first character of the word there, or null. */
char *
word_start(char *p)
{
	while (*p != '\0' && t_isspace(p))
		p += vq_mblen(p);
	return *p != '\0' ? p : nullptr;
}

char *
word_end(char *p)
{
	while (*p != '\0' && !t_isspace(p))
		p += vq_mblen(p);
	return p;
}

// Reads from_word alone, so a search key needs no other field set. The order is plain byte order,
// the same for sorting and searching.
int
compare_rules(const void *a, const void *b)
{
	return strcmp(static_cast<const SynonymEntry *>(a)->from_word, static_cast<const SynonymEntry *>(b)->from_word);
}
}							/* namespace */

Datum
dsynonym_init(VQ_FUNCTION_ARGS)
{
	List	   *options = reinterpret_cast<List *>(VQ_GETARG_POINTER(0));
	SynonymDictData *d = static_cast<SynonymDictData *>(palloc0(sizeof(SynonymDictData)));
	const char *filename = nullptr;
	ListElement *lc;

	foreach(lc, options)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(lc));

		// A repeated option is not an error here: the last one wins.
		if (vq_strcasecmp("Synonyms", def->defname) == 0)
			filename = defGetString(def);
		else if (vq_strcasecmp("CaseSensitive", def->defname) == 0)
			d->match_case = defGetBoolean(def);
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized synonym parameter: \"%s\"", def->defname)));
	}
	if (filename == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing Synonyms parameter")));

	// The file is read only after the option loop, because match_case decides how its words are
	// stored and CaseSensitive may come after Synonyms.
	char	   *path = get_tsearch_config_filename(filename, "syn");
	ConfigLineReader reader;

	if (!tsearch_readline_begin(&reader, path))
		ereport(ERROR,
				(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open synonym file \"%s\": %m", path)));

	int			capacity = 0;
	char	   *line;

	while ((line = tsearch_readline(&reader)) != nullptr)
	{
		char	   *from = word_start(line);
		char	   *end;

		// Blank lines, and lines that end right after their first word, are skipped without an
		// error.
		if (from == nullptr || *(end = word_end(from)) == '\0')
		{
			pfree(line);
			continue;
		}
		*end = '\0';

		char	   *to = word_start(end + 1);

		if (to == nullptr)
		{
			pfree(line);
			continue;
		}
		// Text after the second word is cut off by the terminator written at end and so ignored.
		end = word_end(to);

		uint16		flags = 0;

		/* A single-byte '*' as the last character: the replacement matches as a prefix. */
		char	   *last = to;

		// Walks whole characters so that last is the start of the final one; a trailing byte of a
		// multibyte character is then not taken for '*'. For "indic*", last stops at the '*', end
		// moves back onto it, and "indic" is stored with TSL_PREFIX.
		for (char *p = to; p < end; p += vq_mblen(p))
			last = p;
		if (*last == '*' && last + 1 == end)
		{
			end = last;
			flags = TSL_PREFIX;
		}
		*end = '\0';

		if (d->rule_count >= capacity)
		{
			capacity = capacity == 0 ? 64 : capacity * 2;
			d->rules = d->rules == nullptr
				? static_cast<SynonymEntry *>(palloc(sizeof(SynonymEntry) * static_cast<size_t>(capacity)))
				: static_cast<SynonymEntry *>(repalloc(d->rules, sizeof(SynonymEntry) * static_cast<size_t>(capacity)));
		}

		// Taken after the growth above, since repalloc may move the array.
		SynonymEntry *e = &d->rules[d->rule_count++];

		e->from_word = d->match_case ? pstrdup(from) : lowerstr(from);
		e->to_word = d->match_case ? pstrdup(to) : lowerstr(to);
		e->to_len = static_cast<int>(strlen(to));
		e->lexeme_flags = flags;
		pfree(line);
	}
	tsearch_readline_end(&reader);
	if (d->rule_count > 1)
		qsort(d->rules, static_cast<size_t>(d->rule_count), sizeof(SynonymEntry), compare_rules);
	VQ_RETURN_POINTER(d);
}

Datum
dsynonym_lexize(VQ_FUNCTION_ARGS)
{
	const SynonymDictData *d = reinterpret_cast<const SynonymDictData *>(VQ_GETARG_POINTER(0));
	const char *in = reinterpret_cast<const char *>(VQ_GETARG_POINTER(1));
	int32		len = VQ_GETARG_INT32(2);

	if (len <= 0 || d->rule_count == 0)
		VQ_RETURN_POINTER(nullptr);

	SynonymEntry key;

	// The key is folded exactly as the stored words were; otherwise the search would miss them.
	key.from_word = d->match_case ? pnstrdup(in, static_cast<size_t>(len)) : lowerstr_with_len(in, len);

	const SynonymEntry *found = static_cast<const SynonymEntry *>(
		bsearch(&key, d->rules, static_cast<size_t>(d->rule_count), sizeof(SynonymEntry), compare_rules));

	pfree(key.from_word);
	if (found == nullptr)
		VQ_RETURN_POINTER(nullptr);

	TSDictLexeme *res = static_cast<TSDictLexeme *>(palloc0(sizeof(TSDictLexeme) * 2));

	// A copy, because the caller may free the lexemes it is given (ts_lexize does) while the rule
	// must survive for later calls.
	res[0].lexeme = pnstrdup(found->to_word, strnlen(found->to_word, static_cast<size_t>(found->to_len)));
	res[0].flags = found->lexeme_flags;
	VQ_RETURN_POINTER(res);
}
