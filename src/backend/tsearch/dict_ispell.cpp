/*
 * dict_ispell.cpp
 *	  The Ispell dictionary template: a word reduced to its base forms by
 *	  a word list and affix rules (and split into compound parts where the
 *	  affix file allows), less the words of an optional stop list.
 */
#include "vortaq.h"

#include <string.h>

#include "commands/defrem.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "port/vq_strings.h"
#include "tsearch/spell.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
// Built once by dispell_init and handed back to dispell_lexize as its first argument. palloc0
// leaves stop_words zeroed when no StopWords option is given, and the search still runs against
// it.
struct IspellTemplateData
{
	StopWordList stop_words;
	IspellDictionary dict;
};

// The abort() is not reached, since ereport(ERROR) does not return; it keeps the [[noreturn]]
// promise on the path the compiler sees.
[[noreturn]] void
repeated_option(const char *name)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple %s parameters", name)));
	abort();
}
}							/* namespace */

Datum
dispell_init(VQ_FUNCTION_ARGS)
{
	List	   *options = reinterpret_cast<List *>(VQ_GETARG_POINTER(0));
	auto	   *d = static_cast<IspellTemplateData *>(palloc0(sizeof(IspellTemplateData)));
	bool		dict_seen = false;
	bool		affix_seen = false;
	bool		stop_seen = false;
	ListElement *lc;

	// The build calls have an order: start before any import, both sorts after the last import,
	// finish last. Options may come in any order because each file is imported as its option is
	// met.
	NIStartBuild(&d->dict);
	foreach(lc, options)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(lc));

		if (vq_strcasecmp("DictFile", def->defname) == 0)
		{
			if (dict_seen)
				repeated_option("DictFile");
			NIImportDictionary(&d->dict, get_tsearch_config_filename(defGetString(def), "dict"));
			dict_seen = true;
		}
		else if (vq_strcasecmp("AffFile", def->defname) == 0)
		{
			if (affix_seen)
				repeated_option("AffFile");
			NIImportAffixes(&d->dict, get_tsearch_config_filename(defGetString(def), "affix"));
			affix_seen = true;
		}
		else if (vq_strcasecmp("StopWords", def->defname) == 0)
		{
			if (stop_seen)
				repeated_option("StopWords");
			readstoplist(defGetString(def), &d->stop_words, lowerstr);
			stop_seen = true;
		}
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized Ispell parameter: \"%s\"", def->defname)));
	}

	// With neither file given, the AffFile message is the one raised, since that flag is tested
	// first.
	if (dict_seen && affix_seen)
	{
		NISortDictionary(&d->dict);
		NISortAffixes(&d->dict);
	}
	else if (!affix_seen)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing AffFile parameter")));
	else
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing DictFile parameter")));

	NIFinishBuild(&d->dict);
	VQ_RETURN_POINTER(d);
}

Datum
dispell_lexize(VQ_FUNCTION_ARGS)
{
	auto	   *d = reinterpret_cast<IspellTemplateData *>(VQ_GETARG_POINTER(0));
	const char *in = reinterpret_cast<const char *>(VQ_GETARG_POINTER(1));
	int32		len = VQ_GETARG_INT32(2);

	if (len <= 0)
		VQ_RETURN_POINTER(nullptr);

	char	   *word = lowerstr_with_len(in, len);
	TSDictLexeme *res = NINormalizeWord(&d->dict, word);

	pfree(word);
	if (res == nullptr)
		VQ_RETURN_POINTER(nullptr);

	// Stop words are squeezed out in place: kept trails p, so {a, the, b} with "the" listed
	// becomes {a, b}. If nothing survives, the array's first lexeme is null, which means a stop
	// word, unlike the null pointer that means an unknown word.
	TSDictLexeme *kept = res;

	for (TSDictLexeme *p = res; p->lexeme != nullptr; p++)
	{
		if (searchstoplist(&d->stop_words, p->lexeme))
			pfree(p->lexeme);
		else
			*kept++ = *p;
	}
	kept->lexeme = nullptr;
	VQ_RETURN_POINTER(res);
}
