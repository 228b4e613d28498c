/*
 * dict.cpp
 *	  ts_lexize: one dictionary's answer for one word, as an array of text
 *	  (empty for a stop word, null for a word it does not know).
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

Datum
ts_lexize(VQ_FUNCTION_ARGS)
{
	Oid			dict_id = VQ_GETARG_OID(0);
	text	   *in = VQ_GETARG_TEXT_P(1);
	TextSearchDictionaryEntry *dict = lookup_ts_dictionary_cache(dict_id);
	DictCallState call_state = {};
	auto		lexize = [&] {
		return reinterpret_cast<TSDictLexeme *>(DatumGetPointer(
			FunctionCall4Coll(&dict->lexize, InvalidOid, PointerGetDatum(dict->dictData), PointerGetDatum(VARDATA_ANY(in)),
						  Int32GetDatum(static_cast<int32>(VARSIZE_ANY_EXHDR(in))), PointerGetDatum(&call_state))));
	};
	TSDictLexeme *res = lexize();

	/* A multi-word dictionary that wants more is told there is no more. */
	if (call_state.want_next)
	{
		call_state.at_end = true;

		TSDictLexeme *last = lexize();

		if (last != nullptr)
			res = last;
	}
	VQ_FREE_IF_COPY(in, 1);
	if (res == nullptr)
		VQ_RETURN_NULL();

	int			n = 0;

	while (res[n].lexeme != nullptr)
		n++;

	ArrayHeader *a;

	if (n == 0)
		a = construct_empty_array(type_oid::text);
	else
	{
		Datum	   *elems = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<size_t>(n)));

		for (int i = 0; i < n; i++)
			elems[i] = PointerGetDatum(cstring_to_text(res[i].lexeme));
		a = construct_array(elems, n, type_oid::text, -1, false, 'i');
		for (int i = 0; i < n; i++)
		{
			pfree(DatumGetPointer(elems[i]));
			pfree(res[i].lexeme);
		}
		pfree(elems);
	}
	pfree(res);
	VQ_RETURN_POINTER(a);
}
