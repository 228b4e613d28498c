/*
 * tsginidx.cpp
 *	  Support functions of the GIN operator class of tsvector: one text key
 *	  per lexeme, the keys of a query's operands (a prefix operand as a
 *	  partial-match key), and the consistency of a query with the keys a row
 *	  holds.  Weights are not in the index: an operand with a weight mask
 *	  makes the row be rechecked against its vector, and its presence is
 *	  only a maybe, which NOT leaves a maybe.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
/* Search modes of the GIN method's query extraction. */
constexpr int32 kGinSearchModeDefault = 0;
constexpr int32 kGinSearchModeAll = 2;

struct GinCheckContext
{
	QueryItem  *first_item;
	bool	   *check;
	int		   *map_item_operand;
	bool	   *need_recheck;
};

/*
 * A found key says the lexeme is in the row; with a weight mask the row may
 * still lack it at those weights, so the answer is unsure (and NOT of it
 * must not rule the row out).
 */
VqTsAnswer
gin_operand_present(void *checkval, QueryOperand *val)
{
	auto	   *gcv = static_cast<GinCheckContext *>(checkval);
	int			j = gcv->map_item_operand[reinterpret_cast<QueryItem *>(val) - gcv->first_item];

	if (val->weight != 0)
		*gcv->need_recheck = true;
	if (!gcv->check[j])
		return VQ_TS_FALSE;
	return val->weight != 0 ? VQ_TS_UNSURE : VQ_TS_TRUE;
}

Datum
extract_tsvector(FunctionCallFrame *fcinfo)
{
	TSVector	vector = VQ_GETARG_TSVECTOR(0);
	int32	   *nentries = reinterpret_cast<int32 *>(VQ_GETARG_POINTER(1));
	Datum	   *entries = nullptr;

	*nentries = vector->size;
	if (vector->size > 0)
	{
		LexemeEntry *we = tsv_entries(vector);

		entries = static_cast<Datum *>(palloc(sizeof(Datum) * vector->size));
		for (int i = 0; i < vector->size; i++)
			entries[i] = PointerGetDatum(
				cstring_to_text_with_len(tsv_strings(vector) + lexeme_offset(we[i]), lexeme_len(we[i])));
	}
	VQ_FREE_IF_COPY(vector, 0);
	VQ_RETURN_POINTER(entries);
}

Datum
extract_tsquery(FunctionCallFrame *fcinfo)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);
	int32	   *nentries = reinterpret_cast<int32 *>(VQ_GETARG_POINTER(1));
	bool	  **ptr_partialmatch = reinterpret_cast<bool **>(VQ_GETARG_POINTER(3));
	Pointer   **extra_data = reinterpret_cast<Pointer **>(VQ_GETARG_POINTER(4));
	int32	   *search_mode = reinterpret_cast<int32 *>(VQ_GETARG_POINTER(6));
	Datum	   *entries = nullptr;

	*nentries = 0;
	if (query->size > 0)
	{
		QueryItem  *item = tsq_items(query);

		*search_mode = tsquery_requires_match(item) ? kGinSearchModeDefault : kGinSearchModeAll;

		int			noperands = 0;

		for (int i = 0; i < query->size; i++)
			if (item[i].type == VQ_QI_OPERAND)
				noperands++;

		entries = static_cast<Datum *>(palloc(sizeof(Datum) * noperands));
		bool	   *partialmatch = static_cast<bool *>(palloc(sizeof(bool) * noperands));

		*ptr_partialmatch = partialmatch;
		*extra_data = static_cast<Pointer *>(palloc(sizeof(Pointer) * noperands));

		int		   *map_item_operand = static_cast<int *>(palloc0(sizeof(int) * query->size));
		int			j = 0;

		for (int i = 0; i < query->size; i++)
		{
			if (item[i].type != VQ_QI_OPERAND)
				continue;

			QueryOperand *val = &item[i].operand;

			entries[j] = PointerGetDatum(
				cstring_to_text_with_len(tsq_operands(query) + operand_offset(*val), operand_len(*val)));
			partialmatch[j] = val->prefix != 0;
			(*extra_data)[j] = reinterpret_cast<Pointer>(map_item_operand);
			map_item_operand[i] = j;
			j++;
		}
		*nentries = j;
	}
	VQ_FREE_IF_COPY(query, 0);
	VQ_RETURN_POINTER(entries);
}

Datum
tsquery_consistent(FunctionCallFrame *fcinfo)
{
	bool	   *check = reinterpret_cast<bool *>(VQ_GETARG_POINTER(0));
	TSQuery		query = VQ_GETARG_TSQUERY(2);
	Pointer    *extra_data = reinterpret_cast<Pointer *>(VQ_GETARG_POINTER(4));
	const int32 nkeys = VQ_GETARG_INT32(3);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(5));
	bool		res = false;

	*recheck = false;
	if (query->size > 0)
	{
		/* every key's extra data is the same item-to-key map */
		GinCheckContext gcv{tsq_items(query), check, reinterpret_cast<int *>(extra_data[0]), recheck};

		VqTsAnswer	answer = vq_ts_eval3(tsq_items(query), &gcv, gin_operand_present);

		res = answer != VQ_TS_FALSE;
		if (answer == VQ_TS_UNSURE)
			*recheck = true;

		/*
		 * A row holding none of the keys may be an empty vector, which
		 * matches no query, not even !a: only the vector itself can tell.
		 */
		bool		any_found = false;

		for (int32 i = 0; i < nkeys && !any_found; i++)
			any_found = check[i];
		if (res && !any_found)
			*recheck = true;
	}
	VQ_RETURN_BOOL(res);
}
}	/* namespace */

Datum
gin_cmp_tslexeme(VQ_FUNCTION_ARGS)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);
	int32		cmp = tsCompareString(VARDATA_ANY(a), static_cast<int>(VARSIZE_ANY_EXHDR(a)), VARDATA_ANY(b),
									  static_cast<int>(VARSIZE_ANY_EXHDR(b)), false);

	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	VQ_RETURN_INT32(cmp);
}

Datum
gin_cmp_prefix(VQ_FUNCTION_ARGS)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);
	int32		cmp = tsCompareString(VARDATA_ANY(a), static_cast<int>(VARSIZE_ANY_EXHDR(a)), VARDATA_ANY(b),
									  static_cast<int>(VARSIZE_ANY_EXHDR(b)), true);

	if (cmp < 0)
		cmp = 1;				/* the index key sorts before the prefix: end the scan */
	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	VQ_RETURN_INT32(cmp);
}

Datum gin_extract_tsvector(VQ_FUNCTION_ARGS) { return extract_tsvector(fcinfo); }
Datum gin_extract_tsquery(VQ_FUNCTION_ARGS) { return extract_tsquery(fcinfo); }
Datum gin_tsquery_consistent(VQ_FUNCTION_ARGS) { return tsquery_consistent(fcinfo); }

/* The entries of older catalogs, which declared fewer arguments. */
Datum
gin_extract_tsvector_2args(VQ_FUNCTION_ARGS)
{
	if (fcinfo->nargs < 3)
		elog(ERROR, "gin_extract_tsvector requires three arguments");
	return extract_tsvector(fcinfo);
}

Datum
gin_extract_tsquery_5args(VQ_FUNCTION_ARGS)
{
	if (fcinfo->nargs < 7)
		elog(ERROR, "gin_extract_tsquery requires seven arguments");
	return extract_tsquery(fcinfo);
}

Datum
gin_tsquery_consistent_6args(VQ_FUNCTION_ARGS)
{
	if (fcinfo->nargs < 8)
		elog(ERROR, "gin_tsquery_consistent requires eight arguments");
	return tsquery_consistent(fcinfo);
}
