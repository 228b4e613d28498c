/*
 * ts_parse.cpp
 *	  The lexize pipeline and document parsing with a configuration.
 *
 * Tokens wait in a list until a dictionary has decided about them.  In
 * normal mode the head token is offered to the dictionaries of its type in
 * order; the first that recognises it gives the result (a filtering
 * dictionary instead replaces the token's text for the next one).  A
 * multi-word dictionary may ask for the following tokens before deciding;
 * the pipeline then feeds it token after token, keeps its latest tentative
 * result, and either returns one result for the whole phrase or gives up
 * and lets the head token go on to the dictionaries after it.
 *
 * A headline parses the document the same way but keeps every token, not
 * only the lexemes, and marks the tokens whose lexemes match the query.
 */
#include "vortaq.h"

#include <string.h>

#include "fmgr.h"
#include "miscadmin.h"
#include "tsearch/ts_headline.h"
#include "tsearch/ts_pipeline.h"
#include "utils/elog.h"
#include "utils/palloc.h"

namespace
{
void
list_append(PendingTokenList *list, PendingToken *t)
{
	t->link = nullptr;
	if (list->last != nullptr)
		list->last->link = t;
	else
		list->first = t;
	list->last = t;
}

PendingToken *
list_take_first(PendingTokenList *list)
{
	PendingToken *t = list->first;

	if (t != nullptr)
	{
		list->first = t->link;
		if (list->first == nullptr)
			list->last = nullptr;
		t->link = nullptr;
	}
	return t;
}

/* The head of pending is done with: it joins the tokens the next result used. */
void
finish_head(LexizeState *ls)
{
	PendingToken *t = list_take_first(&ls->pending);

	if (t != nullptr)
		list_append(&ls->used, t);
	ls->next_dict = 0;
}

void
hand_over_used(LexizeState *ls, PendingToken **consumed)
{
	if (consumed != nullptr)
		*consumed = ls->used.first;
	else
	{
		PendingToken *t = ls->used.first;

		while (t != nullptr)
		{
			PendingToken *next = t->link;

			pfree(t);
			t = next;
		}
	}
	ls->used.first = ls->used.last = nullptr;
}

void
free_lexemes(TSDictLexeme *res)
{
	for (TSDictLexeme *p = res; p->lexeme != nullptr; p++)
		pfree(p->lexeme);
	pfree(res);
}

void
set_tentative(LexizeState *ls, TSDictLexeme *res, PendingToken *token)
{
	if (ls->tentative != nullptr)
		free_lexemes(ls->tentative);
	ls->tentative = res;
	ls->tentative_token = token;
}

/* A given-up attempt's tentative result is never returned for a later phrase. */
void
give_up_phrase(LexizeState *ls)
{
	ls->active_dict = InvalidOid;
	set_tentative(ls, nullptr, nullptr);
}

/* The dictionaries of a token type, or null for the end marker and unmapped types. */
const TextSearchDictionaryList *
dictionaries_of(const LexizeState *ls, int token_type)
{
	if (token_type <= 0 || token_type >= ls->config->lenmap)
		return nullptr;

	const TextSearchDictionaryList *map = &ls->config->map[token_type];

	return map->len > 0 ? map : nullptr;
}

TSDictLexeme *
call_lexize(LexizeState *ls, Oid dict_id, const char *text, int len)
{
	TextSearchDictionaryEntry *dict = lookup_ts_dictionary_cache(dict_id);

	return reinterpret_cast<TSDictLexeme *>(DatumGetPointer(
		FunctionCall4Coll(&dict->lexize, InvalidOid, PointerGetDatum(dict->dictData), PointerGetDatum(text), Int32GetDatum(len),
					  PointerGetDatum(&ls->call_state))));
}

/*
 * Feeds the multi-word dictionary.  True with *result set when it decided
 * on a phrase; false when it waits for more tokens (active_dict still set)
 * or gave up (active_dict cleared).
 */
bool
feed_phrase(LexizeState *ls, TSDictLexeme **result)
{
	while (ls->feed != nullptr)
	{
		PendingToken *cur = ls->feed;

		if (cur->token_type != 0)
		{
			const TextSearchDictionaryList *map = dictionaries_of(ls, cur->token_type);

			if (map == nullptr)
			{
				ls->feed = cur->link;
				continue;
			}

			bool		listed = false;

			for (int i = 0; i < map->len && !listed; i++)
				listed = map->dictIds[i] == ls->active_dict;
			if (!listed)
			{
				give_up_phrase(ls);
				return false;
			}
		}

		ls->call_state.at_end = cur->token_type == 0;
		ls->call_state.want_next = false;

		TSDictLexeme *res = call_lexize(ls, ls->active_dict, cur->bytes, cur->nbytes);

		/* Past the end marker there is nothing more to give. */
		if (ls->call_state.want_next && cur->token_type != 0)
		{
			ls->feed = cur->link;
			if (res != nullptr)
				set_tentative(ls, res, cur);
			continue;
		}
		if (res == nullptr && ls->tentative == nullptr)
		{
			give_up_phrase(ls);
			return false;
		}

		PendingToken *last = cur;

		if (res == nullptr)
		{
			res = ls->tentative;
			last = ls->tentative_token;
		}
		else if (ls->tentative != nullptr)
			free_lexemes(ls->tentative);
		ls->tentative = nullptr;
		ls->tentative_token = nullptr;
		for (;;)
		{
			PendingToken *moved = ls->pending.first;

			finish_head(ls);
			if (moved == last || ls->pending.first == nullptr)
				break;
		}
		ls->feed = ls->pending.first;
		ls->active_dict = InvalidOid;
		ls->next_dict = 0;
		*result = res;
		return true;
	}
	return false;
}

/*
 * Fetches the parser's next token into the pipeline and returns its type
 * (0 at the end).  A token too long for a lexeme is reported and left out.
 */
int
next_document_token(TextSearchParserEntry *prs, Datum prsdata, LexizeState *ls)
{
	char	   *token = nullptr;
	int			len = 0;
	int			type = DatumGetInt32(FunctionCall3(&prs->prstoken, prsdata, PointerGetDatum(&token), PointerGetDatum(&len)));

	if (type > 0 && len >= VQ_LEXEME_MAX_LEN)
	{
		ereport(NOTICE,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("word is too long to be indexed"),
				 errdetail("Words longer than %d characters are ignored.", VQ_LEXEME_MAX_LEN)));
		return type;
	}
	lexize_add_token(ls, type, token, len);
	return type;
}

/* Appends a token as the document's next word (its bytes copied). */
void
headline_add_word(HeadlineDocument *doc, const char *bytes, int length, int token_type)
{
	while (doc->count >= doc->capacity)
	{
		doc->capacity *= 2;
		doc->tokens = static_cast<HeadlineWord *>(
			repalloc(doc->tokens, sizeof(HeadlineWord) * static_cast<size_t>(doc->capacity)));
	}

	HeadlineWord *w = &doc->tokens[doc->count];

	memset(w, 0, sizeof(*w));
	w->token_type = static_cast<uint32>(token_type) & 0xFF;
	w->length = static_cast<uint32>(length) & 0xFFFF;
	w->bytes = static_cast<char *>(palloc(static_cast<size_t>(length) + 1));
	memcpy(w->bytes, bytes, static_cast<size_t>(length));
	doc->count++;
}

/*
 * Marks the query operands that a lexeme matches (a prefix operand every
 * lexeme that begins with it) on the last word: the first match becomes
 * its operand, each further one an extra entry after it.
 */
void
headline_mark_query_items(HeadlineDocument *doc, TSQuery query, const char *lexeme, int length)
{
	if (doc->count == 0)
		return;
	while (doc->count + query->size >= doc->capacity)
	{
		doc->capacity *= 2;
		doc->tokens = static_cast<HeadlineWord *>(
			repalloc(doc->tokens, sizeof(HeadlineWord) * static_cast<size_t>(doc->capacity)));
	}

	const int	word = doc->count - 1;
	QueryItem  *items = tsq_items(query);
	const char *operands = tsq_operands(query);

	/* Every lexeme of the document meets every operand: a long query over a long text takes a while. */
	InterruptCheck();
	for (int i = 0; i < query->size; i++)
	{
		QueryOperand *op = &items[i].operand;

		if (items[i].type != VQ_QI_OPERAND ||
			tsCompareString(operands + operand_offset(*op), operand_len(*op), lexeme, length, op->prefix != 0) != 0)
			continue;
		if (doc->tokens[word].operand != nullptr)
		{
			HeadlineWord *extra = &doc->tokens[doc->count++];

			*extra = doc->tokens[word];
			extra->operand = op;
			extra->extra_match = 1;
		}
		else
			doc->tokens[word].operand = op;
	}
}

/* The tokens one lexize call consumed become words, each marked with the call's lexemes. */
void
headline_take_consumed(HeadlineDocument *doc, TSQuery query, PendingToken *consumed, const TSDictLexeme *norms)
{
	while (consumed != nullptr)
	{
		PendingToken *next = consumed->link;

		if (consumed->token_type > 0)
			headline_add_word(doc, consumed->bytes, consumed->nbytes, consumed->token_type);
		for (const TSDictLexeme *p = norms; p != nullptr && p->lexeme != nullptr; p++)
			headline_mark_query_items(doc, query, p->lexeme, static_cast<int>(strlen(p->lexeme)));
		pfree(consumed);
		consumed = next;
	}
}
}							/* namespace */

void
lexize_init(LexizeState *state, TextSearchConfigEntry *config)
{
	memset(state, 0, sizeof(*state));
	state->config = config;
}

void
lexize_add_token(LexizeState *state, int token_type, const char *bytes, int nbytes)
{
	PendingToken *t = static_cast<PendingToken *>(palloc0(sizeof(PendingToken)));

	t->token_type = token_type;
	t->bytes = bytes;
	t->nbytes = nbytes;
	list_append(&state->pending, t);
	state->feed = t;
}

TSDictLexeme *
lexize_next(LexizeState *ls, PendingToken **consumed)
{
	for (;;)
	{
		if (ls->active_dict != InvalidOid)
		{
			TSDictLexeme *res = nullptr;

			if (feed_phrase(ls, &res))
			{
				hand_over_used(ls, consumed);
				return res;
			}
			if (ls->active_dict != InvalidOid)
				break;			/* waits for tokens not parsed yet */
		}

		PendingToken *cur = ls->pending.first;

		if (cur == nullptr)
			break;

		const TextSearchDictionaryList *map = dictionaries_of(ls, cur->token_type);

		if (map == nullptr)
		{
			finish_head(ls);
			continue;
		}

		const char *text = cur->bytes;
		int			len = cur->nbytes;
		char	   *filtered = nullptr;
		bool		to_phrase = false;

		while (ls->next_dict < map->len)
		{
			Oid			dict_id = map->dictIds[ls->next_dict++];

			ls->call_state.at_end = false;
			ls->call_state.want_next = false;
			ls->call_state.dict_private = nullptr;

			TSDictLexeme *res = call_lexize(ls, dict_id, text, len);

			if (ls->call_state.want_next)
			{
				ls->active_dict = dict_id;
				ls->feed = cur->link;
				if (res != nullptr)
					set_tentative(ls, res, cur);
				to_phrase = true;
				break;
			}
			if (res == nullptr)
				continue;
			if (res[0].lexeme != nullptr && (res[0].flags & TSL_FILTER) != 0)
			{
				/* The filter's lexeme replaces the token's text for the next dictionary. */
				if (filtered != nullptr)
					pfree(filtered);
				filtered = res[0].lexeme;
				for (TSDictLexeme *p = res + 1; p->lexeme != nullptr; p++)
					pfree(p->lexeme);
				pfree(res);
				text = filtered;
				len = static_cast<int>(strlen(filtered));
				continue;
			}
			if (filtered != nullptr)
				pfree(filtered);
			finish_head(ls);
			hand_over_used(ls, consumed);
			return res;
		}
		if (filtered != nullptr)
			pfree(filtered);
		if (to_phrase)
			continue;
		finish_head(ls);		/* no dictionary recognised it */
	}
	hand_over_used(ls, consumed);
	return nullptr;
}

namespace
{
/*
 * Runs a document through the configuration's parser and the lexize
 * pipeline, handing each result with the tokens it consumed (when asked
 * for) to on_result; the tokens consumed without a result come last, with
 * a null result.
 */
template <typename OnResult>
void
parse_document(Oid config_id, const char *text, int text_len, bool want_consumed, OnResult on_result)
{
	TextSearchConfigEntry *cfg = lookup_ts_config_cache(config_id);
	TextSearchParserEntry *prs = lookup_ts_parser_cache(cfg->prsId);
	Datum		prsdata = FunctionCall2(&prs->prsstart, PointerGetDatum(text), Int32GetDatum(text_len));
	LexizeState ls;
	int			type;

	lexize_init(&ls, cfg);
	do
	{
		/* A document of megabytes takes seconds: let it be cancelled. */
		InterruptCheck();
		type = next_document_token(prs, prsdata, &ls);

		TSDictLexeme *norms;
		PendingToken *consumed = nullptr;
		PendingToken **take = want_consumed ? &consumed : nullptr;

		while ((norms = lexize_next(&ls, take)) != nullptr)
		{
			on_result(norms, consumed);
			consumed = nullptr;
		}
		if (want_consumed)
			on_result(nullptr, consumed);
	} while (type > 0);

	give_up_phrase(&ls);
	FunctionCall1(&prs->prsend, prsdata);
}
}							/* namespace */

void
parsetext(Oid config_id, ParsedDocument *document, const char *doc, int doc_len)
{
	parse_document(config_id, doc, doc_len, false, [document](TSDictLexeme *norms, PendingToken *) {
		document->position++;
		for (TSDictLexeme *p = norms; p->lexeme != nullptr; p++)
		{
			if (document->count >= document->capacity)
			{
				document->capacity *= 2;
				document->entries = static_cast<ParsedDocWord *>(
					repalloc(document->entries, sizeof(ParsedDocWord) * static_cast<size_t>(document->capacity)));
			}
			if (p->flags & TSL_ADDPOS)
				document->position++;

			ParsedDocWord *w = &document->entries[document->count++];

			w->length = static_cast<uint16>(strlen(p->lexeme));
			w->lexeme = p->lexeme;
			w->variant = p->variant;
			w->lexeme_flags = p->flags & TSL_PREFIX;
			w->positions_capacity = 0;
			w->pos.position = static_cast<uint16>(Min(document->position, VQ_MAX_POSITION));
		}
		pfree(norms);
	});
}

void
hlparsetext(Oid config_id, HeadlineDocument *doc, TSQuery query, const char *text, int text_len)
{
	parse_document(config_id, text, text_len, true, [doc, query](TSDictLexeme *norms, PendingToken *consumed) {
		headline_take_consumed(doc, query, consumed, norms);
		if (norms == nullptr)
			return;
		for (TSDictLexeme *p = norms; p->lexeme != nullptr; p++)
			pfree(p->lexeme);
		pfree(norms);
	});
}

text *
generateHeadline(HeadlineDocument *doc)
{
	const size_t extra = static_cast<size_t>(doc->start_sel_len) + static_cast<size_t>(doc->stop_sel_len) +
		static_cast<size_t>(doc->frag_delim_len);
	size_t		allocated = 128;
	text	   *out = static_cast<text *>(palloc(allocated));
	size_t		used = VARHDRSZ;
	bool		in_fragment = false;
	int			fragments = 0;

	auto		put = [&](const char *bytes, size_t n) {
		memcpy(reinterpret_cast<char *>(out) + used, bytes, n);
		used += n;
	};

	for (int i = 0; i < doc->count; i++)
	{
		HeadlineWord *w = &doc->tokens[i];

		if (w->extra_match)
			continue;
		if (!w->in_excerpt)
		{
			in_fragment = false;
			pfree(w->bytes);
			w->bytes = nullptr;
			continue;
		}
		while (used + w->length + extra >= allocated)
		{
			allocated *= 2;
			out = static_cast<text *>(repalloc(out, allocated));
		}
		if (!in_fragment)
		{
			in_fragment = true;
			if (++fragments > 1)
				put(doc->frag_delim, static_cast<size_t>(doc->frag_delim_len));
		}
		if (w->as_blank)
			put(" ", 1);
		else if (!w->omit)
		{
			if (w->is_match)
				put(doc->start_sel, static_cast<size_t>(doc->start_sel_len));
			put(w->bytes, w->length);
			if (w->is_match)
				put(doc->stop_sel, static_cast<size_t>(doc->stop_sel_len));
		}
	}
	SET_VARSIZE(out, used);
	return out;
}
