/*
 * wparser_headline.cpp
 *	  The default parser's headline routine: it reads the headline options
 *	  and marks which tokens of a parsed document form the excerpt and
 *	  which of them are highlighted.
 *
 * A cover is a shortest stretch of tokens whose matches satisfy the query.
 * Without MaxFragments one excerpt is built around the best cover, grown
 * or shrunk towards MinWords to MaxWords words so that it neither begins
 * nor ends on a short word or a token that is not a plain word; with it,
 * the covers are cut into fragments of at most MaxWords words, and the
 * fragments with the most query words are chosen and stretched.
 */
#include "vortaq.h"

#include <limits.h>
#include <string.h>

#include "commands/defrem.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "port/vq_strings.h"
#include "tsearch/ts_headline.h"
#include "tsearch/vq_wparser.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
/* Tokens that are not counted as words: their parts are, or they hold none. */
bool
non_word(const HeadlineWord &w)
{
	switch (w.token_type)
	{
		case VQ_TOK_BLANK:
		case VQ_TOK_TAG:
		case VQ_TOK_URL:
		case VQ_TOK_NUMHWORD:
		case VQ_TOK_ASCIIHWORD:
		case VQ_TOK_HWORD:
			return true;
		default:
			return false;
	}
}

/* Tokens that may not begin or end an excerpt. */
bool
no_end(const HeadlineWord &w)
{
	switch (w.token_type)
	{
		case VQ_TOK_SFLOAT:
		case VQ_TOK_VERSION:
		case VQ_TOK_FLOAT:
		case VQ_TOK_INT:
		case VQ_TOK_UINT:
		case VQ_TOK_PROTOCOL:
		case VQ_TOK_ENTITY:
			return true;
		default:
			return non_word(w);
	}
}

/* Written as their parts, which follow them as separate tokens. */
bool
skipped(const HeadlineWord &w)
{
	return w.token_type != VQ_TOK_TAG && non_word(w) && w.token_type != VQ_TOK_BLANK;
}

bool
query_word(const HeadlineWord &w)
{
	return w.operand != nullptr && !w.extra_match;
}

struct HeadlineMarker
{
	HeadlineDocument *doc;
	TSQuery		query;
	bool		highlight_all;
	int			short_word;
	int			min_words;
	int			max_words;

	HeadlineWord &at(int i) const { return doc->tokens[i]; }

	bool good_end(int i) const
	{
		return !no_end(at(i)) && static_cast<int>(at(i).length) > short_word;
	}

	/* Adds (delta 1) or takes away (-1) token i from the two counts. */
	void count(int i, int delta, int *words, int *query_words) const
	{
		if (!non_word(at(i)))
			*words += delta;
		if (query_word(at(i)))
			*query_words += delta;
	}

	bool find_cover(int *p, int *q) const;
	void mark_stretch(int start, int end) const;
	void mark_first_words() const;
	void mark_words() const;
	void next_fragment(int *first, int *last, int *word_count, int *query_words) const;
	void mark_fragments(int fragment_limit) const;
};

struct CoverCheck
{
	const HeadlineMarker *marker;
	int			first;
	int			last;
};

/* An operand holds over a stretch when some token of it, extra entries included, matches it. */
bool
stretch_has_operand(void *checkval, QueryOperand *operand)
{
	const CoverCheck *c = static_cast<const CoverCheck *>(checkval);

	for (int i = c->first; i <= c->last; i++)
	{
		if (c->marker->at(i).operand == operand)
			return true;
	}
	return false;
}

/*
 * The next cover at or after *p: *q becomes the last first occurrence of
 * any operand, *p the earliest last occurrence before it; when the query
 * does not hold over p to q, the search starts again after p.
 */
bool
HeadlineMarker::find_cover(int *p, int *q) const
{
	QueryItem  *items = tsq_items(query);
	int			from = *p;

	for (;;)
	{
		/* A long document with many matches takes a while: let it be cancelled. */
		InterruptCheck();
		*q = -1;
		*p = INT_MAX;
		for (int j = 0; j < query->size; j++)
		{
			if (items[j].type != VQ_QI_OPERAND)
				continue;
			for (int i = from; i < doc->count; i++)
			{
				if (at(i).operand == &items[j].operand)
				{
					*q = Max(*q, i);
					break;
				}
			}
		}
		if (*q < 0)
			return false;
		for (int j = 0; j < query->size; j++)
		{
			if (items[j].type != VQ_QI_OPERAND)
				continue;
			for (int i = *q; i >= from; i--)
			{
				if (at(i).operand == &items[j].operand)
				{
					*p = Min(*p, i);
					break;
				}
			}
		}
		if (*p > *q)
			return false;

		CoverCheck	check = {this, *p, *q};

		if (TS_execute(items, &check, false, stretch_has_operand))
			return true;
		from = *p + 1;
	}
}

/* Puts the tokens start to end into the excerpt, highlighting the matches. */
void
HeadlineMarker::mark_stretch(int start, int end) const
{
	for (int i = start; i <= end; i++)
	{
		HeadlineWord &w = at(i);

		if (w.operand != nullptr)
			w.is_match = 1;
		if (!highlight_all && w.token_type == VQ_TOK_TAG)
			w.as_blank = 1;
		if (skipped(w))
			w.omit = 1;
		w.in_excerpt = w.extra_match ? 0 : 1;
	}
}

/* The excerpt when nothing matches: the first MinWords words. */
void
HeadlineMarker::mark_first_words() const
{
	int			words = 0;
	int			i;

	for (i = 0; i < doc->count && words < min_words; i++)
	{
		if (!non_word(at(i)))
			words++;
	}
	mark_stretch(0, i - 1);
}

/* One excerpt around the best cover. */
void
HeadlineMarker::mark_words() const
{
	if (highlight_all)
	{
		mark_stretch(0, doc->count - 1);
		return;
	}

	int			best_begin = -1;
	int			best_end = -1;
	int			best_query_words = -1;
	int			p = 0;
	int			q = 0;

	for (; find_cover(&p, &q); p++)
	{
		int			words = 0;
		int			query_words = 0;
		int			i;

		for (i = p; i <= q && words < max_words; i++)
			count(i, 1, &words, &query_words);

		int			end = i - 1;

		if (query_words < best_query_words && good_end(best_end))
			continue;

		int			begin = p;

		if (words < max_words)
		{
			/* Grow forwards to a good end once MinWords are there. */
			for (i = end; i < doc->count && words < max_words; i++)
			{
				if (i != q)
					count(i, 1, &words, &query_words);
				end = i;
				if (good_end(i) && words >= min_words)
					break;
			}
			if (words < min_words && i >= doc->count)
			{
				/* The text ran out: grow backwards. */
				for (i = p - 1; i >= 0; i--)
				{
					count(i, 1, &words, &query_words);
					if (words >= max_words)
						break;
					if (good_end(i) && words >= min_words)
						break;
				}
				begin = i >= 0 ? i : 0;
			}
		}
		else
		{
			/*
			 * Too long: shrink from the token after the last counted one
			 * (the last token when the cover ends the document) to a good
			 * end.
			 */
			for (i = Min(i, doc->count - 1); words > min_words && i >= 0; i--)
			{
				count(i, -1, &words, &query_words);
				end = i;
				if (good_end(i))
					break;
			}
		}

		if (best_query_words < 0 || (query_words > best_query_words && good_end(end)) ||
			(good_end(end) && !good_end(best_end)))
		{
			best_begin = begin;
			best_end = end;
			best_query_words = query_words;
		}
	}

	if (best_query_words < 0)
		mark_first_words();
	else
		mark_stretch(best_begin, best_end);
}

/*
 * The next fragment of a cover: from its first query word, at most
 * MaxWords words, ending on a query word.
 */
void
HeadlineMarker::next_fragment(int *first, int *last, int *word_count, int *query_words) const
{
	int			i;

	for (i = *first; i <= *last && !query_word(at(i)); i++)
		;
	*first = Min(i, *last);
	*word_count = 0;
	*query_words = 0;
	for (i = *first; i <= *last && *word_count < max_words; i++)
		count(i, 1, word_count, query_words);
	if (i <= *last)
	{
		for (*last = i; *last > *first && !query_word(at(*last)); (*last)--)
		{
			if (!non_word(at(*last)))
				(*word_count)--;
		}
	}
}

struct CoverFragment
{
	int32		first;
	int32		last;
	int32		query_words;
	int32		word_count;
	int16		chosen;
	int16		overlapped;
};

/* Up to fragment_limit fragments with the most query words. */
void
HeadlineMarker::mark_fragments(int fragment_limit) const
{
	int			capacity = 32;
	int			n = 0;
	CoverFragment *frags = static_cast<CoverFragment *>(palloc(sizeof(CoverFragment) * static_cast<size_t>(capacity)));
	int			p = 0;
	int			q = 0;

	for (; find_cover(&p, &q); p++)
	{
		int			first = p;
		int			last = q;

		while (first <= last)
		{
			int			word_count;
			int			query_words;

			next_fragment(&first, &last, &word_count, &query_words);
			if (n >= capacity)
			{
				capacity *= 2;
				frags = static_cast<CoverFragment *>(repalloc(frags, sizeof(CoverFragment) * static_cast<size_t>(capacity)));
			}
			frags[n++] = CoverFragment{first, last, query_words, word_count, 0, 0};
			first = last + 1;
			last = q;
		}
	}

	bool		any_chosen = false;

	for (int f = 0; f < fragment_limit; f++)
	{
		int			pick = -1;

		for (int i = 0; i < n; i++)
		{
			if (frags[i].chosen || frags[i].overlapped)
				continue;
			if (pick < 0 || frags[i].query_words > frags[pick].query_words ||
				(frags[i].query_words == frags[pick].query_words && frags[i].word_count < frags[pick].word_count))
				pick = i;
		}
		if (pick < 0)
			break;

		int			start = frags[pick].first;
		int			end = frags[pick].last;
		int			words = frags[pick].word_count;

		if (words < max_words)
		{
			const int	max_stretch = (max_words - words) / 2;
			int			stretch = 0;
			int			mark = start;
			int			i;

			/* Backwards over up to half the missing words. */
			for (i = start - 1; i >= 0 && stretch < max_stretch && !at(i).in_excerpt; i--)
			{
				if (!non_word(at(i)))
				{
					words++;
					stretch++;
				}
				mark = i;
			}
			/* Forwards again to a good beginning. */
			for (i = mark; i < start && !good_end(i); i++)
			{
				if (!non_word(at(i)))
					words--;
			}
			start = i;
			/* Forwards as far as MaxWords allows. */
			mark = end;
			for (i = end + 1; i < doc->count && words < max_words && !at(i).in_excerpt; i++)
			{
				if (!non_word(at(i)))
					words++;
				mark = i;
			}
			/* Backwards again to a good end. */
			for (i = mark; i > end && !good_end(i); i--)
			{
				if (!non_word(at(i)))
					words--;
			}
			end = i;
		}
		mark_stretch(start, end);
		frags[pick].chosen = 1;
		any_chosen = true;
		for (int i = 0; i < n; i++)
		{
			if (!frags[i].chosen && ((frags[i].first >= start && frags[i].first <= end) ||
									 (frags[i].last >= start && frags[i].last <= end)))
				frags[i].overlapped = 1;
		}
	}

	if (!any_chosen)
		mark_first_words();
	pfree(frags);
}

[[noreturn]] void
option_error(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
	__builtin_unreachable();
}

bool
true_option(const char *value)
{
	static const char *const true_values[] = {"1", "on", "true", "t", "y", "yes"};

	for (const char *t : true_values)
	{
		if (vq_strcasecmp(value, t) == 0)
			return true;
	}
	return false;
}

int32
int_option(DefElem *def)
{
	return vq_atoi(defGetString(def), sizeof(int32), 0);
}
}							/* namespace */

Datum
prsd_headline(VQ_FUNCTION_ARGS)
{
	HeadlineDocument *doc = reinterpret_cast<HeadlineDocument *>(VQ_GETARG_POINTER(0));
	List	   *options = reinterpret_cast<List *>(VQ_GETARG_POINTER(1));
	/* The query whose operands the document's words point to: never a copy. */
	TSQuery		query = reinterpret_cast<TSQuery>(VQ_GETARG_POINTER(2));
	HeadlineMarker marker = {doc, query, false, 3, 15, 35};
	int			max_fragments = 0;
	ListElement *lc;

	doc->start_sel = nullptr;
	doc->stop_sel = nullptr;
	foreach(lc, options)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(lc));
		const char *name = def->defname;

		if (vq_strcasecmp(name, "MaxWords") == 0)
			marker.max_words = int_option(def);
		else if (vq_strcasecmp(name, "MinWords") == 0)
			marker.min_words = int_option(def);
		else if (vq_strcasecmp(name, "ShortWord") == 0)
			marker.short_word = int_option(def);
		else if (vq_strcasecmp(name, "MaxFragments") == 0)
			max_fragments = int_option(def);
		else if (vq_strcasecmp(name, "StartSel") == 0)
			doc->start_sel = pstrdup(defGetString(def));
		else if (vq_strcasecmp(name, "StopSel") == 0)
			doc->stop_sel = pstrdup(defGetString(def));
		else if (vq_strcasecmp(name, "FragmentDelimiter") == 0)
			doc->frag_delim = pstrdup(defGetString(def));
		else if (vq_strcasecmp(name, "HighlightAll") == 0)
			marker.highlight_all = true_option(defGetString(def));
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized headline parameter: \"%s\"", name)));
	}

	if (!marker.highlight_all)
	{
		if (marker.min_words >= marker.max_words)
			option_error("MinWords should be less than MaxWords");
		if (marker.min_words <= 0)
			option_error("MinWords should be positive");
		if (marker.short_word < 0)
			option_error("ShortWord should be >= 0");
		if (max_fragments < 0)
			option_error("MaxFragments should be >= 0");
	}

	if (max_fragments == 0)
		marker.mark_words();
	else
		marker.mark_fragments(max_fragments);

	if (doc->start_sel == nullptr)
		doc->start_sel = pstrdup("<b>");
	if (doc->stop_sel == nullptr)
		doc->stop_sel = pstrdup("</b>");
	if (doc->frag_delim == nullptr)
		doc->frag_delim = pstrdup(" ... ");
	doc->start_sel_len = static_cast<int32>(strlen(doc->start_sel));
	doc->stop_sel_len = static_cast<int32>(strlen(doc->stop_sel));
	doc->frag_delim_len = static_cast<int32>(strlen(doc->frag_delim));

	VQ_RETURN_POINTER(doc);
}
