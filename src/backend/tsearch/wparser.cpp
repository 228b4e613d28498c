/*
 * wparser.cpp
 *	  The parser SQL functions: a text-search parser's token types, and the
 *	  raw token stream of a text, every token in document order (blanks
 *	  too), and headlines of a document for a query with a configuration.
 *	  The two set-returning functions compute all rows on the first call
 *	  and hand them out one per call.
 */
#include "vortaq.h"

#include <stdio.h>
#include <string.h>

#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "funcapi.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_headline.h"
#include "tsearch/vq_wparser.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
// The text is a NUL-terminated copy in the multi-call context, so it outlives the parser state,
// which is ended before the first row goes out. It is freed as its row is returned.
struct ParsedToken
{
	int32		type;
	char	   *text;
};

// Carried from call to call in user_fctx. Only the token stream fills in row_count; a token-type
// list is ended by an entry whose code is 0, so there row_count stays 0.
struct TokenListState
{
	int			next_row;
	int			row_count;
	void	   *rows;			/* TokenTypeDescr list, or ParsedToken array */
};

Oid
parser_by_name(text *name)
{
	return get_ts_parser_oid(textToQualifiedNameList(name), false);
}

void
start_token_types(VQ_FUNCTION_ARGS, Oid prs_id)
{
	MultiFuncCallContext *funcctx = SRF_FIRSTCALL_INIT();
	// The state, the rows and the tuple metadata are read again on later calls, so they are
	// allocated in the context that lasts for the whole set, not in the per-call one.
	MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
	TextSearchParserEntry *prs = lookup_ts_parser_cache(prs_id);

	if (!OidIsValid(prs->lextypeOid))
		elog(ERROR, "method lextype isn't defined for text search parser %u", prs_id);

	TokenListState *st = static_cast<TokenListState *>(palloc0(sizeof(TokenListState)));

	// The method takes one argument, passed as a plain 0. It runs while the multi-call context is
	// current, because next_token_type walks its list on later calls and frees it at the end.
	st->rows = DatumGetPointer(OidFunctionCall1Coll(prs->lextypeOid, InvalidOid, Datum(0)));
	funcctx->user_fctx = st;

	TupleDesc	desc = CreateTemplateTupleDesc(3, false);

	TupleDescInitEntry(desc, 1, "tokid", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "alias", type_oid::text, -1, 0);
	TupleDescInitEntry(desc, 3, "description", type_oid::text, -1, 0);
	funcctx->attinmeta = TupleDescGetAttInMetadata(desc);
	SwitchToMemoryContext(old);
}

Datum
next_token_type(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx = SRF_PERCALL_SETUP();
	TokenListState *st = static_cast<TokenListState *>(funcctx->user_fctx);
	TokenTypeDescr *list = static_cast<TokenTypeDescr *>(st->rows);
	TokenTypeDescr *cur = &list[st->next_row];

	if (cur->code != 0)
	{
		// Values go in as C strings, so the number is printed first. Sixteen bytes are enough for
		// any int32: "-2147483648" takes 11 characters and the NUL.
		char		code[16];
		char	   *values[3] = {code, cur->alias, cur->description};

		snprintf(code, sizeof(code), "%d", cur->code);

		HeapTuple	tuple = BuildTupleFromCStrings(funcctx->attinmeta, values);

		pfree(cur->alias);
		pfree(cur->description);
		// The step forward must come before SRF_RETURN_NEXT, which returns from the function;
		// otherwise the next call would read strings already freed.
		st->next_row++;
		SRF_RETURN_NEXT(funcctx, HeapTupleHeaderGetDatum(tuple->t_data));
	}
	pfree(list);
	pfree(st);
	funcctx->user_fctx = nullptr;
	SRF_RETURN_DONE(funcctx);
}

// Runs the whole parse in one call: prsstart, prstoken until it returns 0 or less, then prsend.
// Each token is copied, so the caller may release doc as soon as this returns.
void
start_parse(VQ_FUNCTION_ARGS, Oid prs_id, text *doc)
{
	MultiFuncCallContext *funcctx = SRF_FIRSTCALL_INIT();
	MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
	TextSearchParserEntry *prs = lookup_ts_parser_cache(prs_id);
	TokenListState *st = static_cast<TokenListState *>(palloc0(sizeof(TokenListState)));
	int			capacity = 16;
	ParsedToken *rows = static_cast<ParsedToken *>(palloc(sizeof(ParsedToken) * static_cast<size_t>(capacity)));
	Datum		state = FunctionCall2(&prs->prsstart, PointerGetDatum(VARDATA_ANY(doc)),
									  Int32GetDatum(static_cast<int32>(VARSIZE_ANY_EXHDR(doc))));
	char	   *token = nullptr;
	int			len = 0;
	int			type;

	while ((type = DatumGetInt32(FunctionCall3(&prs->prstoken, state, PointerGetDatum(&token),
											   PointerGetDatum(&len)))) > 0)
	{
		// Doubles when full: the 17th token finds row_count 16 equal to capacity 16 and grows the
		// array to 32.
		if (st->row_count >= capacity)
		{
			capacity *= 2;
			rows = static_cast<ParsedToken *>(repalloc(rows, sizeof(ParsedToken) * static_cast<size_t>(capacity)));
		}
		rows[st->row_count].type = type;
		// The parser gives a pointer and a length; the copy adds the NUL that building a tuple
		// from C strings relies on.
		rows[st->row_count].text = pnstrdup(token, static_cast<size_t>(len));
		st->row_count++;
	}
	FunctionCall1(&prs->prsend, state);
	st->rows = rows;
	funcctx->user_fctx = st;

	TupleDesc	desc = CreateTemplateTupleDesc(2, false);

	TupleDescInitEntry(desc, 1, "tokid", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "token", type_oid::text, -1, 0);
	funcctx->attinmeta = TupleDescGetAttInMetadata(desc);
	SwitchToMemoryContext(old);
}

Datum
next_parsed_token(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx = SRF_PERCALL_SETUP();
	TokenListState *st = static_cast<TokenListState *>(funcctx->user_fctx);
	ParsedToken *rows = static_cast<ParsedToken *>(st->rows);

	// A text without tokens has row_count 0 and ends on the first call; rows was allocated even
	// so, and the pfree below holds for it too.
	if (st->next_row < st->row_count)
	{
		ParsedToken *cur = &rows[st->next_row++];
		char		code[16];
		char	   *values[2] = {code, cur->text};

		snprintf(code, sizeof(code), "%d", cur->type);

		HeapTuple	tuple = BuildTupleFromCStrings(funcctx->attinmeta, values);

		pfree(cur->text);
		SRF_RETURN_NEXT(funcctx, HeapTupleHeaderGetDatum(tuple->t_data));
	}
	pfree(rows);
	pfree(st);
	funcctx->user_fctx = nullptr;
	SRF_RETURN_DONE(funcctx);
}
}							/* namespace */

Datum
ts_token_type_byid(VQ_FUNCTION_ARGS)
{
	// The first call sets up and then goes on to the row step, so it already returns the first
	// row, or the end of an empty set.
	if (SRF_IS_FIRSTCALL())
		start_token_types(fcinfo, VQ_GETARG_OID(0));
	return next_token_type(fcinfo);
}

Datum
ts_token_type_byname(VQ_FUNCTION_ARGS)
{
	if (SRF_IS_FIRSTCALL())
		start_token_types(fcinfo, parser_by_name(VQ_GETARG_TEXT_P(0)));
	return next_token_type(fcinfo);
}

Datum
ts_parse_byid(VQ_FUNCTION_ARGS)
{
	if (SRF_IS_FIRSTCALL())
	{
		text	   *doc = VQ_GETARG_TEXT_P(1);

		start_parse(fcinfo, VQ_GETARG_OID(0), doc);
		VQ_FREE_IF_COPY(doc, 1);
	}
	return next_parsed_token(fcinfo);
}

Datum
ts_parse_byname(VQ_FUNCTION_ARGS)
{
	if (SRF_IS_FIRSTCALL())
	{
		text	   *doc = VQ_GETARG_TEXT_P(1);

		start_parse(fcinfo, parser_by_name(VQ_GETARG_TEXT_P(0)), doc);
		VQ_FREE_IF_COPY(doc, 1);
	}
	return next_parsed_token(fcinfo);
}

// The other headline functions all end up here. The document is parsed into words marked with the
// query operands they match, the parser's headline method picks the excerpt, and generateHeadline
// writes it out.
Datum
ts_headline_byid_opt(VQ_FUNCTION_ARGS)
{
	const Oid	config_id = VQ_GETARG_OID(0);
	text	   *doc = VQ_GETARG_TEXT_P(1);
	TSQuery		query = VQ_GETARG_TSQUERY(2);
	// The argument count is tested first, since ts_headline_byid and ts_headline pass only three
	// arguments.
	text	   *opt = VQ_NARGS() > 3 && !VQ_ARGISNULL(3) ? VQ_GETARG_TEXT_P(3) : nullptr;
	TextSearchConfigEntry *cfg = lookup_ts_config_cache(config_id);
	TextSearchParserEntry *prs = lookup_ts_parser_cache(cfg->prsId);

	if (!OidIsValid(prs->headlineOid))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("text search parser does not support headline creation")));

	HeadlineDocument hl;

	memset(&hl, 0, sizeof(hl));
	// The capacity must start above zero because the array grows by doubling. With 30 words and a
	// query of 5 items, 30 + 5 reaches 32, so it becomes 64 before matches are marked.
	hl.capacity = 32;
	hl.tokens = static_cast<HeadlineWord *>(palloc(sizeof(HeadlineWord) * static_cast<size_t>(hl.capacity)));
	hlparsetext(config_id, &hl, query, VARDATA_ANY(doc), static_cast<int>(VARSIZE_ANY_EXHDR(doc)));

	List	   *options = opt != nullptr ? deserialize_deflist(PointerGetDatum(opt)) : NIL;

	// Must run between parsing and output: words arrive with in_excerpt clear, and
	// generateHeadline drops such words. The selection marks and the fragment delimiter are still
	// zero here as well.
	FunctionCall3(&prs->prsheadline, PointerGetDatum(&hl), PointerGetDatum(options), PointerGetDatum(query));

	text	   *out = generateHeadline(&hl);

	VQ_FREE_IF_COPY(doc, 1);
	// The operand pointers in hl.tokens point into query, so it is released only once the headline
	// is built.
	VQ_FREE_IF_COPY(query, 2);
	if (opt != nullptr)
		VQ_FREE_IF_COPY(opt, 3);
	pfree(hl.tokens);
	pfree(hl.start_sel);
	pfree(hl.stop_sel);
	VQ_RETURN_TEXT_P(out);
}

Datum
ts_headline_byid(VQ_FUNCTION_ARGS)
{
	return DirectFunctionCall3(ts_headline_byid_opt, VQ_GETARG_DATUM(0), VQ_GETARG_DATUM(1), VQ_GETARG_DATUM(2));
}

Datum
ts_headline(VQ_FUNCTION_ARGS)
{
	// The arguments move up by one to make room for the configuration: the document goes from 0 to
	// 1 and the query from 1 to 2.
	return DirectFunctionCall3(ts_headline_byid_opt, ObjectIdGetDatum(getTSCurrentConfig(true)),
							   VQ_GETARG_DATUM(0), VQ_GETARG_DATUM(1));
}

Datum
ts_headline_opt(VQ_FUNCTION_ARGS)
{
	return DirectFunctionCall4Coll(ts_headline_byid_opt, InvalidOid, ObjectIdGetDatum(getTSCurrentConfig(true)),
								   VQ_GETARG_DATUM(0), VQ_GETARG_DATUM(1), VQ_GETARG_DATUM(2));
}
