/*
 * to_tsany.cpp
 *	  Documents and query texts into tsvector and tsquery values with a
 *	  text-search configuration, and the text forms of the match operator.
 *
 * A document is parsed into its lexemes with their positions; the vector
 * keeps one entry per distinct lexeme with at most 255 ascending positions.
 * Each operand of a query text goes through the same parsing, so that it
 * becomes the lexemes a document would have given: alternatives (variants)
 * joined by OR, the words of one variant and the positions of one operand
 * joined by AND; an operand that gives nothing is dropped together with
 * the operator that joined it.
 */
#include "vortaq.h"

#include <algorithm>

#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_pipeline.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
constexpr int MAX_POSITIONS_KEPT = VQ_MAX_POSITIONS - 1;

/*
 * Lexeme order, then position order.  The lexemes compare as
 * tsCompareString compares them (their bytes as unsigned, then the shorter
 * first), here without a call: they are short, and a document's sort
 * compares them many times.
 */
inline bool
word_precedes(const ParsedDocWord &x, const ParsedDocWord &y)
{
	const int	n = Min(x.length, y.length);

	for (int i = 0; i < n; i++)
		if (x.lexeme[i] != y.lexeme[i])
			return static_cast<unsigned char>(x.lexeme[i]) < static_cast<unsigned char>(y.lexeme[i]);
	if (x.length != y.length)
		return x.length < y.length;
	return x.pos.position < y.pos.position;
}

/* A position list of one element: the count, then the position. */
void
start_positions(ParsedDocWord *w)
{
	uint16		p = static_cast<uint16>(Min(w->pos.position, VQ_MAX_POSITION));

	w->positions_capacity = 2;
	w->pos.positions = static_cast<uint16 *>(palloc(sizeof(uint16) * 2));
	w->pos.positions[0] = 1;
	w->pos.positions[1] = p;
}

/* Sorts the words and merges equal lexemes; returns the number of distinct ones. */
int
unique_words(ParsedDocWord *words, int count)
{
	if (count == 1)
	{
		start_positions(&words[0]);
		return 1;
	}
	/* Stable: of words equal in both, the first one parsed is the one kept below. */
	std::stable_sort(words, words + count,
					 [](const ParsedDocWord &x, const ParsedDocWord &y) { return word_precedes(x, y); });

	ParsedDocWord *cur = words;

	start_positions(cur);
	for (int i = 1; i < count; i++)
	{
		ParsedDocWord *w = &words[i];

		if (w->length == cur->length && memcmp(w->lexeme, cur->lexeme, w->length) == 0)
		{
			uint16		p = static_cast<uint16>(Min(w->pos.position, VQ_MAX_POSITION));
			uint16		n = cur->pos.positions[0];

			pfree(w->lexeme);
			if (n < MAX_POSITIONS_KEPT && cur->pos.positions[n] != VQ_MAX_POSITION &&
				cur->pos.positions[n] != p)
			{
				if (static_cast<uint32>(n) + 1 >= cur->positions_capacity)
				{
					cur->positions_capacity *= 2;
					cur->pos.positions = static_cast<uint16 *>(
						repalloc(cur->pos.positions, sizeof(uint16) * cur->positions_capacity));
				}
				cur->pos.positions[n + 1] = p;
				cur->pos.positions[0] = static_cast<uint16>(n + 1);
			}
			continue;
		}
		cur++;
		if (cur != w)
			*cur = *w;
		start_positions(cur);
	}
	return static_cast<int>(cur - words) + 1;
}

TSVector
empty_vector()
{
	TSVector	v = static_cast<TSVector>(palloc0(VQ_TSVECTOR_HDRSIZE));

	SET_VARSIZE(v, VQ_TSVECTOR_HDRSIZE);
	return v;
}

Oid
current_config()
{
	return getTSCurrentConfig(true);
}

/* Runs each operand of a query text through the configuration's dictionaries. */
void
push_morphed_operand(Datum opaque, QueryParseContext *context, char *word, int length, int16 weight,
					 bool prefix)
{
	ParsedDocument doc;

	doc.capacity = 4;
	doc.count = 0;
	doc.position = 0;
	doc.entries = static_cast<ParsedDocWord *>(palloc(sizeof(ParsedDocWord) * 4));
	parsetext(DatumGetObjectId(opaque), &doc, word, length);
	push_parsed_operand(context, &doc, weight, prefix);
}

TSVector
vector_with_config(Oid cfg, text *in)
{
	ParsedDocument doc;
	const int	len = static_cast<int>(VARSIZE_ANY_EXHDR(in));

	doc.capacity = len / 6;
	if (doc.capacity < 2)
		doc.capacity = 2;
	doc.count = 0;
	doc.position = 0;
	doc.entries = static_cast<ParsedDocWord *>(palloc(sizeof(ParsedDocWord) * static_cast<size_t>(doc.capacity)));
	parsetext(cfg, &doc, VARDATA_ANY(in), len);
	if (doc.count > 0)
		return make_tsvector(&doc);
	pfree(doc.entries);
	return empty_vector();
}

TSQuery
query_with_config(Oid cfg, text *in, bool plain)
{
	char	   *s = text_to_cstring(in);
	TSQuery		query = tsquery_with_operands(s, push_morphed_operand, ObjectIdGetDatum(cfg), plain);

	pfree(s);
	return query;
}
}							/* namespace */

void
push_parsed_operand(QueryParseContext *context, ParsedDocument *doc, int16 weight, bool prefix)
{
	if (doc->count == 0)
	{
		pushStop(context);
		pfree(doc->entries);
		return;
	}

	int			i = 0;
	bool		first_position = true;

	while (i < doc->count)
	{
		const uint16 position = doc->entries[i].pos.position;
		bool		first_variant = true;

		while (i < doc->count && doc->entries[i].pos.position == position)
		{
			const uint16 variant = doc->entries[i].variant;
			bool		first_lexeme = true;

			while (i < doc->count && doc->entries[i].pos.position == position && doc->entries[i].variant == variant)
			{
				ParsedDocWord *w = &doc->entries[i];

				pushValue(context, w->lexeme, w->length, weight,
						  (w->lexeme_flags & TSL_PREFIX) != 0 || prefix);
				pfree(w->lexeme);
				if (!first_lexeme)
					pushOperator(context, VQ_TSOP_AND);
				first_lexeme = false;
				i++;
			}
			if (!first_variant)
				pushOperator(context, VQ_TSOP_OR);
			first_variant = false;
		}
		if (!first_position)
			pushOperator(context, VQ_TSOP_AND);
		first_position = false;
	}
	pfree(doc->entries);
}

TSQuery
tsquery_with_operands(char *text, PushValueCallback pushval, Datum opaque, bool plain)
{
	TSQuery		query = parse_tsquery(text, pushval, opaque, plain);

	if (query->size == 0)
		return query;

	int			len;
	QueryItem  *res = clean_fakeval(tsq_items(query), &len);

	if (res == nullptr)
	{
		SET_VARSIZE(query, VQ_TSQUERY_HDRSIZE);
		query->size = 0;
		return query;
	}
	memcpy(tsq_items(query), res, sizeof(QueryItem) * static_cast<size_t>(len));
	if (len != query->size)
	{
		char	   *oldstr = tsq_operands(query);
		const int	removed = query->size - len;
		const size_t strsize = VARSIZE(query) - static_cast<size_t>(oldstr - reinterpret_cast<char *>(query));

		query->size = len;
		memmove(tsq_operands(query), oldstr, strsize);
		SET_VARSIZE(query, VARSIZE(query) - sizeof(QueryItem) * static_cast<size_t>(removed));
	}
	pfree(res);
	return query;
}

TSVector
make_tsvector(ParsedDocument *document)
{
	const int	count = unique_words(document->entries, document->count);
	size_t		area = 0;

	document->count = count;
	for (int i = 0; i < count; i++)
	{
		const ParsedDocWord *w = &document->entries[i];

		area += w->length;
		area += area & 1;
		area += sizeof(uint16) * (static_cast<size_t>(w->pos.positions[0]) + 1);
	}
	if (area > static_cast<size_t>(VQ_TSVECTOR_MAX_STRING))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("string is too long for tsvector (%d bytes, max %d bytes)", static_cast<int>(area),
						VQ_TSVECTOR_MAX_STRING)));

	const size_t total = tsvector_calc_size(count, area);
	TSVector	v = static_cast<TSVector>(palloc0(total));

	SET_VARSIZE(v, total);
	v->size = count;

	char	   *str = tsv_strings(v);
	int			off = 0;

	for (int i = 0; i < count; i++)
	{
		ParsedDocWord *w = &document->entries[i];
		uint16		n = w->pos.positions[0];

		memcpy(str + off, w->lexeme, w->length);
		v->entries[i] = make_lexeme_entry(true, w->length, off);
		off += w->length;
		off += off & 1;
		memcpy(str + off, &n, sizeof(uint16));
		for (int j = 1; j <= n; j++)
		{
			LexemePos	p = make_lexpos(w->pos.positions[j], 0);

			memcpy(str + off + static_cast<int>(sizeof(uint16)) * j, &p, sizeof(LexemePos));
		}
		off += static_cast<int>(sizeof(uint16)) * (n + 1);
		pfree(w->lexeme);
		pfree(w->pos.positions);
	}
	pfree(document->entries);
	return v;
}

Datum
get_current_ts_config(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(current_config());
}

Datum
to_tsvector_byid(VQ_FUNCTION_ARGS)
{
	text	   *in = VQ_GETARG_TEXT_P(1);
	TSVector	v = vector_with_config(VQ_GETARG_OID(0), in);

	VQ_FREE_IF_COPY(in, 1);
	VQ_RETURN_TSVECTOR(v);
}

Datum
to_tsvector(VQ_FUNCTION_ARGS)
{
	text	   *in = VQ_GETARG_TEXT_P(0);
	TSVector	v = vector_with_config(current_config(), in);

	VQ_FREE_IF_COPY(in, 0);
	VQ_RETURN_TSVECTOR(v);
}

Datum
to_tsquery_byid(VQ_FUNCTION_ARGS)
{
	text	   *in = VQ_GETARG_TEXT_P(1);
	TSQuery		q = query_with_config(VQ_GETARG_OID(0), in, false);

	VQ_FREE_IF_COPY(in, 1);
	VQ_RETURN_TSQUERY(q);
}

Datum
to_tsquery(VQ_FUNCTION_ARGS)
{
	text	   *in = VQ_GETARG_TEXT_P(0);
	TSQuery		q = query_with_config(current_config(), in, false);

	VQ_FREE_IF_COPY(in, 0);
	VQ_RETURN_TSQUERY(q);
}

Datum
plainto_tsquery_byid(VQ_FUNCTION_ARGS)
{
	text	   *in = VQ_GETARG_TEXT_P(1);
	TSQuery		q = query_with_config(VQ_GETARG_OID(0), in, true);

	VQ_FREE_IF_COPY(in, 1);
	VQ_RETURN_TSQUERY(q);
}

Datum
plainto_tsquery(VQ_FUNCTION_ARGS)
{
	text	   *in = VQ_GETARG_TEXT_P(0);
	TSQuery		q = query_with_config(current_config(), in, true);

	VQ_FREE_IF_COPY(in, 0);
	VQ_RETURN_TSQUERY(q);
}

Datum
ts_match_tt(VQ_FUNCTION_ARGS)
{
	Oid			cfg = current_config();
	text	   *a = VQ_GETARG_TEXT_P(0);
	text	   *b = VQ_GETARG_TEXT_P(1);
	TSVector	v = vector_with_config(cfg, a);
	TSQuery		q = query_with_config(cfg, b, true);
	bool		res = DatumGetBool(DirectFunctionCall2(ts_match_vq, PointerGetDatum(v), PointerGetDatum(q)));

	pfree(v);
	pfree(q);
	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	VQ_RETURN_BOOL(res);
}

Datum
ts_match_tq(VQ_FUNCTION_ARGS)
{
	text	   *a = VQ_GETARG_TEXT_P(0);
	TSVector	v = vector_with_config(current_config(), a);
	bool		res = DatumGetBool(DirectFunctionCall2(ts_match_vq, PointerGetDatum(v), VQ_GETARG_DATUM(1)));

	pfree(v);
	VQ_FREE_IF_COPY(a, 0);
	VQ_RETURN_BOOL(res);
}
