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
 *
 * The covers are found in one sweep over the document (CoverFinder), and
 * the fragments are chosen through an order sorted once, prefix counts of
 * words and marks of what the excerpt holds already, so that the work grows
 * with the document about linearly, however many fragments are asked for.
 */
#include "vortaq.h"

#include <limits.h>
#include <string.h>

#include <algorithm>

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

uint64		headline_steps = 0;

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

	HeadlineWord &at(int i) const
	{
		headline_steps++;
		return doc->tokens[i];
	}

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

	void mark_stretch(int start, int end) const;
	void mark_first_words() const;
	void mark_words() const;
	void next_fragment(int *first, int *last, int *word_count, int *query_words) const;
	void mark_fragments(int fragment_limit) const;
};

/*
 * Finds the covers of a document in order.  A cover searched for from a
 * token "from" on ends at q, the last of the first occurrences after from
 * of the operands that occur after from at all, and begins at p, the
 * earliest of those operands' last occurrences up to q; when the query does
 * not hold over p to q the search starts again after p.  Both ends only
 * move forwards as from does, so two windows over the tokens, with a count
 * per operand, find every cover in one sweep: "ahead" counts from to q,
 * "inside" counts p to q.
 */
struct CoverFinder
{
	QueryItem  *items;
	int			count;			/* tokens */
	int		   *operand_of;		/* per token: its operand's item, or -1 */
	int		   *last_at;		/* per item: the last token with its operand, or -1 */
	int		   *ahead;			/* per item: its tokens from "from" to q */
	int		   *inside;			/* per item: its tokens from p to q */
	int			from = 0;
	int			q = -1;
	int			p = 0;
	int			needed = 0;		/* items with a token at or after from */
	int			covered = 0;	/* items with a token from "from" to q */

	explicit CoverFinder(const HeadlineMarker *m);
	~CoverFinder();
	CoverFinder(const CoverFinder &) = delete;
	CoverFinder &operator=(const CoverFinder &) = delete;

	bool next(int *cover_begin, int *cover_end);

private:
	void start_at(int f);
	void take(int i);
};

CoverFinder::CoverFinder(const HeadlineMarker *m)
	: items(tsq_items(m->query)), count(m->doc->count)
{
	const int	n_items = m->query->size;

	operand_of = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(Max(count, 1))));
	last_at = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(Max(n_items, 1))));
	ahead = static_cast<int *>(palloc0(sizeof(int) * static_cast<size_t>(Max(n_items, 1))));
	inside = static_cast<int *>(palloc0(sizeof(int) * static_cast<size_t>(Max(n_items, 1))));
	for (int j = 0; j < n_items; j++)
		last_at[j] = -1;
	for (int i = 0; i < count; i++)
	{
		const QueryOperand *op = m->at(i).operand;
		int			j = -1;

		if (op != nullptr)
		{
			/* The operand is an item of the query itself: its index, by address. */
			const QueryItem *item = reinterpret_cast<const QueryItem *>(op);

			if (item >= items && item < items + n_items && items[item - items].type == VQ_QI_OPERAND)
				j = static_cast<int>(item - items);
		}
		operand_of[i] = j;
		if (j >= 0)
		{
			if (last_at[j] < 0)
				needed++;
			last_at[j] = i;
		}
	}
}

CoverFinder::~CoverFinder()
{
	pfree(operand_of);
	pfree(last_at);
	pfree(ahead);
	pfree(inside);
}

/* Token i joins both windows at their end. */
void
CoverFinder::take(int i)
{
	const int	j = operand_of[i];

	headline_steps++;
	if (j < 0)
		return;
	if (ahead[j]++ == 0)
		covered++;
	inside[j]++;
}

/* Moves "from" forwards to f: the tokens passed leave both windows. */
void
CoverFinder::start_at(int f)
{
	for (; from < f; from++)
	{
		const int	j = operand_of[from];

		headline_steps++;
		if (j < 0)
			continue;
		if (from <= q && --ahead[j] == 0)
			covered--;
		if (last_at[j] == from)
			needed--;
	}
	for (; p < f; p++)
	{
		const int	j = operand_of[p];

		headline_steps++;
		if (p <= q && j >= 0)
			inside[j]--;
	}
	if (q < f - 1)
		q = f - 1;
}

struct CoverCheck
{
	const int  *inside;
	const QueryItem *items;
};

/* An operand holds over the cover when some token of it, extra entries included, lies there. */
bool
cover_has_operand(void *checkval, QueryOperand *operand)
{
	const CoverCheck *c = static_cast<const CoverCheck *>(checkval);

	return c->inside[reinterpret_cast<const QueryItem *>(operand) - c->items] > 0;
}

/* The next cover at or after *cover_begin (a token not before the last call's). */
bool
CoverFinder::next(int *cover_begin, int *cover_end)
{
	int			f = Max(*cover_begin, from);

	for (;;)
	{
		/* A long document with many matches takes a while: let it be cancelled. */
		InterruptCheck();
		start_at(f);
		if (needed == 0)
			return false;
		while (covered < needed)
			take(++q);
		/* p: the last token that is the only one of its operand from p to q. */
		while (p < q && (operand_of[p] < 0 || inside[operand_of[p]] > 1))
		{
			headline_steps++;
			if (operand_of[p] >= 0)
				inside[operand_of[p]]--;
			p++;
		}

		CoverCheck	check = {inside, items};

		if (TS_execute(items, &check, false, cover_has_operand))
		{
			*cover_begin = p;
			*cover_end = q;
			return true;
		}
		f = p + 1;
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

/*
 * Prefix counts over the document's tokens: the words and query words
 * before each token and the nearest good ends, so that how far a stretch
 * of an excerpt goes is found by a search instead of a walk.
 */
struct TokenCounts
{
	int			count;
	int		   *words_before;	/* [i]: the words among tokens 0 to i - 1 */
	int		   *query_before;	/* [i]: the query words among them */
	int		   *good_from;		/* [i]: the first good end at or after i (count: none) */
	int		   *good_upto;		/* [i]: the last good end at or before i (-1: none) */

	explicit TokenCounts(const HeadlineMarker *m) : count(m->doc->count)
	{
		words_before = alloc();
		query_before = alloc();
		good_from = alloc();
		good_upto = alloc();
		words_before[0] = query_before[0] = 0;
		for (int i = 0; i < count; i++)
		{
			const HeadlineWord &w = m->at(i);
			const bool	good = m->good_end(i);

			words_before[i + 1] = words_before[i] + (non_word(w) ? 0 : 1);
			query_before[i + 1] = query_before[i] + (query_word(w) ? 1 : 0);
			good_upto[i] = good ? i : (i > 0 ? good_upto[i - 1] : -1);
			good_from[i] = good ? i : -1;
		}
		good_from[count] = count;
		for (int i = count - 1; i >= 0; i--)
			if (good_from[i] < 0)
				good_from[i] = good_from[i + 1];
	}
	~TokenCounts()
	{
		pfree(words_before);
		pfree(query_before);
		pfree(good_from);
		pfree(good_upto);
	}
	TokenCounts(const TokenCounts &) = delete;
	TokenCounts &operator=(const TokenCounts &) = delete;

	/* The words and query words among tokens from to to - 1. */
	int			words(int from, int to) const { return words_before[to] - words_before[from]; }
	int			query_words(int from, int to) const { return query_before[to] - query_before[from]; }
	/* The first k from lo to hi with at least target words before it; hi + 1 when none. */
	int			first_reaching(int lo, int hi, int target) const
	{
		return static_cast<int>(std::lower_bound(words_before + lo, words_before + hi + 1, target) - words_before);
	}
	/* The first k from lo to hi with more than target words before it; hi + 1 when none. */
	int			first_above(int lo, int hi, int target) const
	{
		return static_cast<int>(std::upper_bound(words_before + lo, words_before + hi + 1, target) - words_before);
	}

private:
	int		   *alloc() const
	{
		return static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(count + 1)));
	}
};

/*
 * One excerpt around the best cover.  For each cover the excerpt is
 * counted from its first token, grown forwards (and, when the text runs
 * out, backwards) to MinWords and a good end, or shrunk back from MaxWords
 * to a good end; every walk of that stops at the first token where a
 * prefix count or the nearest good end says it stops, so each is found by
 * a search over the counts (TokenCounts) and a cover costs a few searches,
 * not a walk of up to MinWords tokens.
 */
void
HeadlineMarker::mark_words() const
{
	if (highlight_all)
	{
		mark_stretch(0, doc->count - 1);
		return;
	}

	const int	n = doc->count;
	int			best_begin = -1;
	int			best_end = -1;
	int			best_query_words = -1;
	CoverFinder covers(this);
	TokenCounts tc(this);
	int			p = 0;
	int			q = 0;

	for (; covers.next(&p, &q); p++)
	{
		/* Counted from p while the tokens are in the cover and fewer than MaxWords words are. */
		int			i = Min(q + 1, tc.first_reaching(p, q + 1, tc.words_before[p] + max_words));
		int			words = tc.words(p, i);
		int			query_words = tc.query_words(p, i);
		int			end = i - 1;

		if (query_words < best_query_words && good_end(best_end))
			continue;

		int			begin = p;

		if (words < max_words)
		{
			/*
			 * Grow forwards from q (counted, i is q + 1): token k joins while
			 * fewer than MaxWords words come before it (k = q always), and
			 * the walk stops after the first good end with MinWords words
			 * counted through it.
			 */
			const int	enough = tc.first_reaching(q + 1, n, tc.words_before[p] + min_words) - 1;
			const int	good = enough < n ? tc.good_from[Max(q, enough)] : n;
			const int	full = tc.first_reaching(q + 1, n, tc.words_before[p] + max_words);

			if (good < full && good < n)
				i = end = good;
			else if (full < n)
			{
				i = full;
				end = full - 1;
			}
			else
			{
				i = n;
				end = n - 1;
			}
			words = tc.words(p, end + 1);
			query_words = tc.query_words(p, end + 1);
			if (words < min_words && i >= n)
			{
				/*
				 * The text ran out: grow backwards from p - 1, stopping at the
				 * first token with MaxWords words counted through it, or at a
				 * good end with MinWords.
				 */
				const int	total = tc.words_before[n];
				const int	at_max = tc.first_above(0, p - 1, total - max_words) - 1;
				const int	at_min = tc.first_above(0, p - 1, total - min_words) - 1;
				const int	stop = Max(at_max, at_min >= 0 ? tc.good_upto[at_min] : -1);

				begin = Max(stop, 0);
				query_words += tc.query_words(begin, p);
			}
		}
		else
		{
			/*
			 * Too long: shrink from the token after the last counted one
			 * (the last token when the cover ends the document) to a good
			 * end.  Tokens s down to k are taken away while more than
			 * MinWords words are left before k's turn: that holds down to
			 * the first token "lowest" (words_before[k + 1] above the
			 * bound); the walk stops at the last good end from there.
			 */
			const int	s = Min(i, n - 1);
			const int	lowest = tc.first_above(1, s + 1, tc.words_before[s + 1] - words + min_words) - 1;

			if (lowest <= s)
			{
				const int	good = tc.good_upto[s];

				end = good >= lowest ? good : lowest;
				query_words -= tc.query_before[s + 1] - tc.query_before[end];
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
};

/*
 * Skips over positions taken out of a sequence: find(k) is the first
 * position from k on still in, remove(k) takes k out (a union-find with
 * path halving, so every position is passed over about once).
 */
struct SkipList
{
	int		   *next_in;
	int			size;

	explicit SkipList(int n) : size(n)
	{
		next_in = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(n + 1)));
		for (int k = 0; k <= n; k++)
			next_in[k] = k;
	}
	~SkipList() { pfree(next_in); }
	SkipList(const SkipList &) = delete;
	SkipList &operator=(const SkipList &) = delete;

	int find(int k) const
	{
		while (next_in[k] != k)
		{
			headline_steps++;
			next_in[k] = next_in[next_in[k]];
			k = next_in[k];
		}
		return k;
	}
	void remove(int k) { next_in[k] = k + 1; }
};

/*
 * The tokens already in the excerpt: the nearest one before or after a
 * token, through two Fenwick trees of the largest index (one over the
 * tokens reversed, for the nearest after).
 */
struct ExcerptIndex
{
	int			count;
	int		   *before;			/* prefix maxima of the tokens' indexes */
	int		   *after;			/* the same of their reversed indexes */

	explicit ExcerptIndex(int n) : count(n)
	{
		before = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(n + 1)));
		after = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(n + 1)));
		for (int k = 0; k <= n; k++)
			before[k] = after[k] = -1;
	}
	~ExcerptIndex()
	{
		pfree(before);
		pfree(after);
	}
	ExcerptIndex(const ExcerptIndex &) = delete;
	ExcerptIndex &operator=(const ExcerptIndex &) = delete;

	static void put(int *tree, int n, int at, int value)
	{
		for (int k = at + 1; k <= n; k += k & -k)
			tree[k] = Max(tree[k], value);
	}
	static int largest(const int *tree, int upto)	/* over positions 0 to upto - 1 */
	{
		int			best = -1;

		for (int k = upto; k > 0; k -= k & -k)
			best = Max(best, tree[k]);
		return best;
	}
	void add(int i)
	{
		put(before, count, i, i);
		put(after, count, count - 1 - i, count - 1 - i);
	}
	/* The last token before i in the excerpt, or -1. */
	int last_before(int i) const { return largest(before, i); }
	/* The first token after i in the excerpt, or count. */
	int first_after(int i) const
	{
		const int	r = largest(after, count - 1 - i);

		return r < 0 ? count : count - 1 - r;
	}
};

/*
 * Up to fragment_limit fragments with the most query words.  Each cover is
 * cut into fragments; the one chosen next is the first in the order of
 * most query words, then fewest words, then position among those neither
 * chosen nor overlapping an excerpt part chosen before (one whose first or
 * last token lies in it).  The chosen fragment is stretched towards
 * MaxWords words, backwards by up to half the missing words and then
 * forwards, never into the excerpt, and both ends are drawn in to good
 * ends; prefix counts of words find how far each stretch goes.
 */
void
HeadlineMarker::mark_fragments(int fragment_limit) const
{
	const int	n_tokens = doc->count;
	int			capacity = 32;
	int			n = 0;
	CoverFragment *frags = static_cast<CoverFragment *>(palloc(sizeof(CoverFragment) * static_cast<size_t>(capacity)));

	{
		CoverFinder covers(this);
		int			p = 0;
		int			q = 0;

		for (; covers.next(&p, &q); p++)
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
				frags[n++] = CoverFragment{first, last, query_words, word_count};
				first = last + 1;
				last = q;
			}
		}
	}

	TokenCounts tc(this);
	const int  *words_before = tc.words_before;
	const int  *good_from = tc.good_from;
	const int  *good_upto = tc.good_upto;

	/* The order of choice, and the fragments by first and by last token. */
	int		   *order = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(Max(n, 1))));
	int		   *by_first = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(Max(n, 1))));
	int		   *by_last = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(Max(n, 1))));
	int		   *rank_first = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(Max(n, 1))));
	int		   *rank_last = static_cast<int *>(palloc(sizeof(int) * static_cast<size_t>(Max(n, 1))));
	bool	   *out = static_cast<bool *>(palloc0(sizeof(bool) * static_cast<size_t>(Max(n, 1))));

	for (int i = 0; i < n; i++)
		order[i] = by_first[i] = by_last[i] = i;
	std::sort(order, order + n, [frags](int a, int b) {
		if (frags[a].query_words != frags[b].query_words)
			return frags[a].query_words > frags[b].query_words;
		if (frags[a].word_count != frags[b].word_count)
			return frags[a].word_count < frags[b].word_count;
		return a < b;
	});
	std::sort(by_first, by_first + n, [frags](int a, int b) {
		return frags[a].first != frags[b].first ? frags[a].first < frags[b].first : a < b;
	});
	std::sort(by_last, by_last + n, [frags](int a, int b) {
		return frags[a].last != frags[b].last ? frags[a].last < frags[b].last : a < b;
	});
	for (int k = 0; k < n; k++)
	{
		rank_first[by_first[k]] = k;
		rank_last[by_last[k]] = k;
	}

	SkipList	first_left(n);
	SkipList	last_left(n);
	SkipList	unmarked(n_tokens);
	ExcerptIndex excerpt(n_tokens);
	auto		take_out = [&](int f) {
		out[f] = true;
		first_left.remove(rank_first[f]);
		last_left.remove(rank_last[f]);
	};
	/* The fragments whose first (or last) token lies from start to end. */
	auto		take_out_within = [&](const int *sorted, SkipList &left, bool by_first_token, int start, int end) {
		int			lo = 0;
		int			hi = n;

		while (lo < hi)
		{
			const int	mid = (lo + hi) / 2;
			const int	at_mid = by_first_token ? frags[sorted[mid]].first : frags[sorted[mid]].last;

			if (at_mid < start)
				lo = mid + 1;
			else
				hi = mid;
		}
		for (int k = left.find(lo); k < n; k = left.find(k + 1))
		{
			const int	f = sorted[k];

			headline_steps++;
			if ((by_first_token ? frags[f].first : frags[f].last) > end)
				break;
			take_out(f);
		}
	};

	bool		any_chosen = false;
	int			next_in_order = 0;

	for (int chosen = 0; chosen < fragment_limit; chosen++)
	{
		InterruptCheck();
		while (next_in_order < n && out[order[next_in_order]])
		{
			headline_steps++;
			next_in_order++;
		}
		if (next_in_order >= n)
			break;

		const int	pick = order[next_in_order];
		int			start = frags[pick].first;
		int			end = frags[pick].last;
		int			words = frags[pick].word_count;

		if (words < max_words)
		{
			const int	max_stretch = (max_words - words) / 2;
			int			mark = start;

			/* Backwards over up to half the missing words, not into the excerpt. */
			if (max_stretch > 0)
			{
				const int	lowest = excerpt.last_before(start) + 1;
				/* The earliest token with fewer than max_stretch words after it before start. */
				const int	limit = words_before[start] - max_stretch;
				const int	k = static_cast<int>(std::upper_bound(words_before + 1, words_before + start + 1, limit) - words_before);

				mark = Max(lowest, k - 1);
				if (mark > start)
					mark = start;
			}
			words += words_before[start] - words_before[mark];
			/* Forwards again to a good beginning. */
			{
				const int	begin = Min(good_from[mark], start);

				words -= words_before[begin] - words_before[mark];
				start = begin;
			}
			/* Forwards as far as MaxWords allows, not into the excerpt. */
			mark = end;
			{
				const int	upper = Min(n_tokens - 1, excerpt.first_after(end) - 1);

				if (upper > end)
				{
					const int	limit = max_words - words + words_before[end + 1];
					const int	k = static_cast<int>(std::lower_bound(words_before + end + 1, words_before + upper + 1, limit) - words_before);

					if (k - 1 > end)
						mark = k - 1;
				}
			}
			/* Backwards again to a good end. */
			end = Max(good_upto[mark], end);
		}

		/* Into the excerpt; a token already there is left as it is. */
		for (int i = unmarked.find(start); i <= end && i < n_tokens; i = unmarked.find(i + 1))
		{
			mark_stretch(i, i);
			if (at(i).in_excerpt)
				excerpt.add(i);
			unmarked.remove(i);
		}
		take_out(pick);
		any_chosen = true;
		take_out_within(by_first, first_left, true, start, end);
		take_out_within(by_last, last_left, false, start, end);
	}

	if (!any_chosen)
		mark_first_words();
	pfree(order);
	pfree(by_first);
	pfree(by_last);
	pfree(rank_first);
	pfree(rank_last);
	pfree(out);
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
