/*
 * dict_simple.cpp
 *	  The simple dictionary template: a word lower-cased, unless it is in
 *	  the stop list; with Accept = false a word that is not a stop word is
 *	  left to the next dictionary.
 */
#include "vortaq.h"

#include <string.h>

#include "commands/defrem.h"
#include "fmgr.h"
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
// Filled by dsimple_init and only read by dsimple_lexize.
struct SimpleDictData
{
	StopWordList stop_words;
	bool		accept_all;
};
}							/* namespace */

Datum
dsimple_init(VQ_FUNCTION_ARGS)
{
	List	   *options = reinterpret_cast<List *>(VQ_GETARG_POINTER(0));
	SimpleDictData *d = static_cast<SimpleDictData *>(palloc0(sizeof(SimpleDictData)));
	bool		stop_seen = false;
	bool		accept_seen = false;
	ListElement *lc;

	// Must follow palloc0, which leaves it false: without an Accept option, words are accepted.
	d->accept_all = true;
	foreach(lc, options)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(lc));

		if (vq_strcasecmp("StopWords", def->defname) == 0)
		{
			if (stop_seen)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple StopWords parameters")));
			// The list is read with lowerstr, to match the lower-casing dsimple_lexize applies
			// before it searches.
			readstoplist(defGetString(def), &d->stop_words, lowerstr);
			stop_seen = true;
		}
		else if (vq_strcasecmp("Accept", def->defname) == 0)
		{
			if (accept_seen)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple Accept parameters")));
			d->accept_all = defGetBoolean(def);
			accept_seen = true;
		}
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized simple dictionary parameter: \"%s\"", def->defname)));
	}
	VQ_RETURN_POINTER(d);
}

Datum
dsimple_lexize(VQ_FUNCTION_ARGS)
{
	const SimpleDictData *d = reinterpret_cast<const SimpleDictData *>(VQ_GETARG_POINTER(0));
	const char *in = reinterpret_cast<const char *>(VQ_GETARG_POINTER(1));
	int32		len = VQ_GETARG_INT32(2);
	char	   *word = lowerstr_with_len(in, len);

	// The stop list comes before accept_all, so a stop word is discarded even with Accept = false.
	// A word that lower-cases to nothing is treated the same way.
	if (*word == '\0' || searchstoplist(&d->stop_words, word))
	{
		pfree(word);
		// Zeroed, so the first lexeme is null: the word is known but yields nothing. The null
		// pointer returned further down means the word is not known here.
		VQ_RETURN_POINTER(palloc0(sizeof(TSDictLexeme) * 2));
	}
	if (!d->accept_all)
	{
		pfree(word);
		VQ_RETURN_POINTER(nullptr);
	}

	TSDictLexeme *res = static_cast<TSDictLexeme *>(palloc0(sizeof(TSDictLexeme) * 2));

	// word is not freed on this path: the result takes it over, and ts_lexize frees the lexemes it
	// receives. The second, zeroed element ends the array.
	res[0].lexeme = word;
	VQ_RETURN_POINTER(res);
}
