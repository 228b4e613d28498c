/*
 * regex_exec.cpp
 *	  The match driver: the search NFA finds where a match can begin, the
 *	  DFA of the whole pattern finds the match (earliest start, then the
 *	  longest or shortest end), and, where group positions are wanted or
 *	  backreferences must be checked, the subexpression tree is walked over
 *	  the match: concatenations split, iterations divided into repetitions,
 *	  alternatives chosen, each candidate tested with its node's DFA.
 */
#include "regex_internal.h"

namespace vqre
{

namespace
{

int
offset_of(const MatchState *ms, const chr *p)
{
	// Offsets count characters, not bytes, from the start of the whole string, even when the
	// search began further in.
	return (int) (p - ms->start);
}

void
set_span(MatchState *ms, size_t i, const chr *begin, const chr *end)
{
	ms->pmatch[i].start = offset_of(ms, begin);
	ms->pmatch[i].end = offset_of(ms, end);
}

/* Where a match of d from begin ends, no earlier than min nor later than max. */
const chr  *
match_end(MatchState *ms, DfaMatcher *d, bool shorter, const chr *begin, const chr *min, const chr *max,
		  int *reached_end)
{
	// Only the shortest search takes min. A caller wanting a longest match narrows max instead.
	return shorter ? dfa_shortest(ms, d, begin, min, max, nullptr, reached_end)
		: dfa_longest(ms, d, begin, max, reached_end);
}

DfaMatcher *
node_dfa(MatchState *ms, SubexprNode *t)
{
	// Built on first use and kept under the node's id, so later candidates reuse it. On failure
	// the result is null and callers look at ms->err.
	if (ms->subdfas[t->id] == nullptr)
		ms->subdfas[t->id] = dfa_create(ms, &t->cnfa, &ms->g->cmap, nullptr);
	return ms->subdfas[t->id];
}

void
clear_all_captures(RegexMatch *p, size_t n)
{
	// With n of 0, n - 1 would wrap round to a huge unsigned index. Entry 0, the whole match, is
	// left as it is.
	if (n == 0)
		return;
	for (size_t i = n - 1; i > 0; i--)
		p[i].start = p[i].end = -1;
}

/* Right children are taken by the loop: a chain of alternatives costs no stack. */
void
clear_captures(MatchState *ms, const SubexprNode *t)
{
	for (; t != nullptr; t = t->right)
	{
		// Groups at or beyond nmatch have no slot in pmatch and are skipped.
		if (t->op == '(' && (size_t) t->group_number < ms->nmatch)
			ms->pmatch[t->group_number].start = ms->pmatch[t->group_number].end = -1;
		if (t->left != nullptr)
			clear_captures(ms, t->left);
	}
}

int			dissect_node(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end);

// Compares the span with repetitions of the text the group holds now, so the group must have been
// dissected earlier in the same attempt.
int
dissect_backref(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end)
{
	int			n = t->group_number;
	int			min = t->min;
	int			max = t->max;
	if (ms->pmatch[n].start == -1)
		return REG_NOMATCH;
	const chr  *brstring = ms->start + ms->pmatch[n].start;
	size_t		brlen = (size_t) (ms->pmatch[n].end - ms->pmatch[n].start);
	// An empty group text repeated any number of times is still empty, so the count needs no
	// check. Leaving here also keeps brlen from being a zero divisor below.
	if (brlen == 0)
		return (begin == end && min <= max) ? REG_OKAY : REG_NOMATCH;
	if (begin == end)
		return min == 0 ? REG_OKAY : REG_NOMATCH;
	size_t		tlen = (size_t) (end - begin);
	if (tlen % brlen != 0)
		return REG_NOMATCH;
	// With the group at "ab" and a span of "ababab", 6 / 2 gives 3 repetitions, which must lie
	// within min..max. BOUND_INFINITE is a marker and not a limit, hence its exemption.
	size_t		numreps = tlen / brlen;
	if (numreps < (size_t) min || (numreps > (size_t) max && max != BOUND_INFINITE))
		return REG_NOMATCH;
	for (const chr *p = begin; numreps-- > 0; p += brlen)
		if (ms->g->compare(brstring, p, brlen) != 0)
			return REG_NOMATCH;
	return REG_OKAY;
}

// Tries split points in the order the left child prefers. For a* followed by ab over "aab", the
// left first takes 2 characters, the right cannot match "b", and the next longest left end, 1,
// leaves "ab" and succeeds.
int
dissect_concat(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end)
{
	bool		shorter = (t->left->flags & PREFER_SHORTEST) != 0;
	DfaMatcher *d = node_dfa(ms, t->left);
	DfaMatcher *d2 = node_dfa(ms, t->right);
	// One check covers both DFAs, since either creation reports through ms->err.
	if (ms->err != REG_OKAY)
		return ms->err;
	const chr  *mid = match_end(ms, d, shorter, begin, begin, end, nullptr);
	if (ms->err != REG_OKAY)
		return ms->err;
	if (mid == nullptr)
		return REG_NOMATCH;
	for (;;)
	{
		// The longest match limited to end equals end exactly when the right child can cover all
		// of mid..end. This test spares the recursion for hopeless splits.
		if (dfa_longest(ms, d2, mid, end, nullptr) == end)
		{
			int			er = dissect_node(ms, t->left, begin, mid);
			if (er == REG_OKAY)
			{
				// The left side goes first so that a backreference on the right finds the groups
				// the left has just set.
				er = dissect_node(ms, t->right, mid, end);
				if (er == REG_OKAY)
					return REG_OKAY;
			}
			if (er != REG_NOMATCH)
				return er;
		}
		if (ms->err != REG_OKAY)
			return ms->err;
		if (shorter)
		{
			if (mid == end)
				return REG_NOMATCH;
			// Asking for an end at least one character later moves to the next candidate. The
			// greedy branch below mirrors this with an end at least one character earlier.
			mid = dfa_shortest(ms, d, begin, mid + 1, end, nullptr, nullptr);
		}
		else
		{
			if (mid == begin)
				return REG_NOMATCH;
			mid = dfa_longest(ms, d, begin, mid - 1, nullptr);
		}
		if (ms->err != REG_OKAY)
			return ms->err;
		if (mid == nullptr)
			return REG_NOMATCH;
		// The rejected split may have set groups; left in place, they could satisfy a
		// backreference or be reported for the next split.
		clear_captures(ms, t->left);
		clear_captures(ms, t->right);
	}
}

int
dissect_alternation(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end)
{
	// The chain runs through right, with each branch in left. The first branch that covers the
	// whole span and dissects wins, so branch order decides the groups.
	for (; t != nullptr; t = t->right)
	{
		DfaMatcher *d = node_dfa(ms, t->left);
		if (ms->err != REG_OKAY)
			return ms->err;
		if (dfa_longest(ms, d, begin, end, nullptr) == end)
		{
			int			er = dissect_node(ms, t->left, begin, end);
			if (er != REG_NOMATCH)
				return er;
		}
		if (ms->err != REG_OKAY)
			return ms->err;
	}
	return REG_NOMATCH;
}

/* Verifies sub-matches nverified+1..k; returns the first that failed, k+1 when all held. */
int
verify_pieces(MatchState *ms, SubexprNode *t, const chr **endpts, int &nverified, int k, int *er)
{
	int			i;
	*er = REG_OKAY;
	// Pieces up to nverified are unchanged since they last passed and are not dissected again.
	// With nverified 2 and k 4, only pieces 3 and 4 are tested.
	for (i = nverified + 1; i <= k; i++)
	{
		// Each repetition starts with its groups unset, so after success they hold what the last
		// repetition matched.
		clear_captures(ms, t->left);
		int			r = dissect_node(ms, t->left, endpts[i - 1], endpts[i]);
		if (r == REG_OKAY)
		{
			nverified = i;
			continue;
		}
		if (r != REG_NOMATCH)
			*er = r;
		break;
	}
	return i;
}

/*
 * The endpoint array of an iteration over begin..end, sized by the number
 * of sub-matches it may be divided into, and the child's DFA; null with
 * *er set on failure.
 */
const chr **
iteration_setup(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end, int min_matches,
				size_t *max_matches, DfaMatcher **d, int *er)
{
	size_t		n = (size_t) (end - begin);
	// Non-empty pieces cannot outnumber the characters, so 10 characters with a max of 3 give 3. A
	// minimum above the length needs room for empty pieces: 2 characters with a min of 5 give 5.
	if (t->max != BOUND_INFINITE && n > (size_t) t->max)
		n = t->max;
	if (n < (size_t) min_matches)
		n = min_matches;
	*max_matches = n;
	// Piece i runs from endpts[i - 1] to endpts[i], hence one extra entry for begin. The caller
	// frees the array.
	const chr **endpts = (const chr **) malloc((n + 1) * sizeof(chr *));
	if (endpts == nullptr)
	{
		*er = REG_ESPACE;
		return nullptr;
	}
	endpts[0] = begin;
	*d = node_dfa(ms, t->left);
	if (ms->err != REG_OKAY)
	{
		free(endpts);
		*er = ms->err;
		return nullptr;
	}
	return endpts;
}

// Backtracks over the ends of successive pieces, longest first. k is the piece being placed and
// limit the furthest it may end. The span is divided completely before any piece is dissected.
int
dissect_iteration_greedy(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end)
{
	// At least one piece is attempted even when min is 0; zero repetitions over an empty span are
	// accepted at the very end.
	int			min_matches = t->min > 1 ? t->min : 1;
	size_t		max_matches;
	DfaMatcher *d;
	int			er;
	const chr **endpts = iteration_setup(ms, t, begin, end, min_matches, &max_matches, &d, &er);
	if (endpts == nullptr)
		return er;
	int			nverified = 0;
	int			k = 1;
	const chr  *limit = end;
	while (k > 0)
	{
		endpts[k] = dfa_longest(ms, d, endpts[k - 1], limit, nullptr);
		if (ms->err != REG_OKAY)
		{
			free(endpts);
			return ms->err;
		}
		if (endpts[k] == nullptr)
		{
			k--;
			goto backtrack;
		}
		// Piece k has just been given a new end, so an earlier verification of it or of later
		// pieces no longer counts.
		if (nverified >= k)
			nverified = k - 1;
		if (endpts[k] != end)
		{
			if ((size_t) k >= max_matches)
			{
				k--;
				goto backtrack;
			}
			// An empty piece makes no progress. It is kept only while the repetitions still owed
			// are at least as many as the characters left, so that the minimum can be reached.
			if (endpts[k] == endpts[k - 1] && (k >= min_matches || min_matches - k < end - endpts[k]))
				goto backtrack;
			k++;
			limit = end;
			continue;
		}
		if (k < min_matches)
			goto backtrack;
		{
			int			i = verify_pieces(ms, t, endpts, nverified, k, &er);
			if (er != REG_OKAY)
			{
				free(endpts);
				return er;
			}
			if (i > k)
			{
				free(endpts);
				return REG_OKAY;
			}
			// Piece i itself failed, so altering later pieces could not help; backtracking resumes
			// from i.
			k = i;
		}
backtrack:
		while (k > 0)
		{
			const chr  *prev_end = endpts[k - 1];
			if (endpts[k] > prev_end)
			{
				// Shortens piece k by one character at least: a piece from 0 to 3 is retried with
				// limit 2. If that could only leave it empty and no empty piece is needed, the
				// previous piece is tried. Reaching k = 0 means every division is exhausted.
				limit = endpts[k] - 1;
				if (limit > prev_end || (k < min_matches && min_matches - k >= end - prev_end))
					break;
			}
			k--;
		}
	}
	free(endpts);
	return (t->min == 0 && begin == end) ? REG_OKAY : REG_NOMATCH;
}

// Same search as the greedy form with the order reversed: limit is the earliest end allowed for
// piece k, and backtracking lengthens pieces.
int
dissect_iteration_lazy(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end)
{
	int			min_matches = t->min;
	if (min_matches <= 0)
	{
		if (begin == end)
			return REG_OKAY;
		min_matches = 1;
	}
	size_t		max_matches;
	DfaMatcher *d;
	int			er;
	const chr **endpts = iteration_setup(ms, t, begin, end, min_matches, &max_matches, &d, &er);
	if (endpts == nullptr)
		return er;
	int			nverified = 0;
	int			k = 1;
	const chr  *limit = begin;
	while (k > 0)
	{
		// Starts by demanding one character, unless the owed repetitions are numerous enough to
		// require an empty piece.
		if (limit == endpts[k - 1] && limit != end && (k >= min_matches || min_matches - k < end - limit))
			limit++;
		// The last permitted piece has to reach end, so shorter ends are not tried.
		if ((size_t) k >= max_matches)
			limit = end;
		endpts[k] = dfa_shortest(ms, d, endpts[k - 1], limit, end, nullptr, nullptr);
		if (ms->err != REG_OKAY)
		{
			free(endpts);
			return ms->err;
		}
		if (endpts[k] == nullptr)
		{
			k--;
			goto backtrack;
		}
		if (nverified >= k)
			nverified = k - 1;
		if (endpts[k] != end)
		{
			if ((size_t) k >= max_matches)
			{
				k--;
				goto backtrack;
			}
			k++;
			limit = endpts[k - 1];
			continue;
		}
		if (k < min_matches)
			goto backtrack;
		{
			int			i = verify_pieces(ms, t, endpts, nverified, k, &er);
			if (er != REG_OKAY)
			{
				free(endpts);
				return er;
			}
			if (i > k)
			{
				free(endpts);
				return REG_OKAY;
			}
			k = i;
		}
backtrack:
		while (k > 0)
		{
			// A piece already at end cannot grow, so the one before it is lengthened instead.
			if (endpts[k] < end)
			{
				limit = endpts[k] + 1;
				break;
			}
			k--;
		}
	}
	free(endpts);
	return REG_NOMATCH;
}

// Expects the node's DFA to have accepted begin..end already; the work here is to place groups and
// check backreferences.
int
dissect_node(MatchState *ms, SubexprNode *t, const chr *begin, const chr *end)
{
	// Both tests run at every level, because recursion follows the pattern's nesting and
	// backtracking can take long.
	if (ms->re->ops->is_cancel_pending())
		return REG_CANCEL;
	if (ms->re->ops->is_stack_exhausted())
		return REG_ETOOBIG;
	switch (t->op)
	{
		case '=':
			return REG_OKAY;
		case '(':
			{
				int			er = dissect_node(ms, t->left, begin, end);
				// Recorded only after the body succeeds, so a failed body does not set its own
				// group.
				if (er == REG_OKAY && (size_t) t->group_number < ms->nmatch)
					set_span(ms, (size_t) t->group_number, begin, end);
				return er;
			}
		case 'b':
			return dissect_backref(ms, t, begin, end);
		case '|':
			return dissect_alternation(ms, t, begin, end);
		case '.':
			return dissect_concat(ms, t, begin, end);
		case '*':
			// The repeated child's preference, not the iteration node's own, picks the order of
			// trial.
			if (t->left->flags & PREFER_SHORTEST)
				return dissect_iteration_lazy(ms, t, begin, end);
			return dissect_iteration_greedy(ms, t, begin, end);
		default:
			return REG_ASSERT;
	}
}

void
set_extent(MatchState *ms, const chr *from)
{
	// With no start known, the extent is the empty span at the end of the string.
	ms->details->extent.start = offset_of(ms, from != nullptr ? from : ms->stop);
	ms->details->extent.end = offset_of(ms, ms->stop);
}

int
match_find(MatchState *ms, CompactNfa *search, CompactNfa *cnfa)
{
	bool		shorter = (ms->g->tree->flags & PREFER_SHORTEST) != 0;
	bool		expect = (ms->g->cflags & REG_REPORT_EXTENT) != 0;
	DfaMatcher *s = dfa_create(ms, search, &ms->g->cmap, &ms->dfa1);
	if (s == nullptr)
		return ms->err;
	const chr  *cold = nullptr;
	const chr  *close = dfa_shortest(ms, s, ms->search_start, ms->search_start, ms->stop, &cold, nullptr);
	// The next DFA uses the same dfa1 storage, so this one must be finished with first.
	dfa_destroy(s);
	if (ms->err != REG_OKAY)
		return ms->err;
	if (expect)
		set_extent(ms, cold);
	if (close == nullptr)
		return REG_NOMATCH;
	if (ms->nmatch == 0)
		return REG_OKAY;
	const chr  *open = cold;
	cold = nullptr;
	DfaMatcher *d = dfa_create(ms, cnfa, &ms->g->cmap, &ms->dfa1);
	if (d == nullptr)
		return ms->err;
	const chr  *begin;
	const chr  *end = nullptr;
	// The search left cold and close as the bounds for the start. Going upwards, the first start
	// that yields an end is the leftmost match.
	for (begin = open; begin <= close; begin++)
	{
		int			hitend = 0;
		end = match_end(ms, d, shorter, begin, begin, ms->stop, &hitend);
		if (ms->err != REG_OKAY)
		{
			dfa_destroy(d);
			return ms->err;
		}
		// Remembers the earliest start whose scan ran into the end of the string; the reported
		// extent begins there.
		if (hitend && cold == nullptr)
			cold = begin;
		if (end != nullptr)
			break;
	}
	dfa_destroy(d);
	// The search NFA promised a match within these bounds, so finding none is an internal
	// inconsistency.
	if (end == nullptr)
		return REG_ASSERT;
	set_span(ms, 0, begin, end);
	if (expect)
		set_extent(ms, cold);
	if (ms->nmatch == 1)
		return REG_OKAY;
	clear_all_captures(ms->pmatch, ms->nmatch);
	return dissect_node(ms, ms->g->tree, begin, end);
}

// A DFA cannot check backreferences, so its match is only a candidate. For each start, ends are
// tried in order of preference until one dissects, then later starts, then the search resumes
// beyond close.
int
find_backref_loop(MatchState *ms, DfaMatcher *d, DfaMatcher *s, const chr **coldp)
{
	bool		shorter = (ms->g->tree->flags & PREFER_SHORTEST) != 0;
	const chr  *cold = nullptr;
	const chr  *close = ms->search_start;
	do
	{
		close = dfa_shortest(ms, s, close, close, ms->stop, &cold, nullptr);
		if (ms->err != REG_OKAY)
		{
			*coldp = cold;
			return ms->err;
		}
		if (close == nullptr)
			break;
		const chr  *open = cold;
		cold = nullptr;
		for (const chr *begin = open; begin <= close; begin++)
		{
			const chr  *estart = begin;
			const chr  *estop = ms->stop;
			for (;;)
			{
				int			hitend = 0;
				const chr  *end = match_end(ms, d, shorter, begin, estart, estop, &hitend);
				if (ms->err != REG_OKAY)
				{
					*coldp = cold;
					return ms->err;
				}
				if (hitend && cold == nullptr)
					cold = begin;
				if (end == nullptr)
					break;
				clear_all_captures(ms->pmatch, ms->nmatch);
				int			er = dissect_node(ms, ms->g->tree, begin, end);
				if (er == REG_OKAY)
				{
					if (ms->nmatch > 0)
						set_span(ms, 0, begin, end);
					*coldp = cold;
					return REG_OKAY;
				}
				if (er != REG_NOMATCH)
				{
					*coldp = cold;
					return er;
				}
				if (shorter)
				{
					if (end == estop)
						break;
					// Excludes the rejected end, so the window estart..estop shrinks each time and
					// the loop finishes.
					estart = end + 1;
				}
				else
				{
					if (end == begin)
						break;
					estop = end - 1;
				}
			}
		}
		close++;
	} while (close < ms->stop);
	*coldp = cold;
	return REG_NOMATCH;
}

int
match_find_backref(MatchState *ms, CompactNfa *search, CompactNfa *cnfa)
{
	DfaMatcher *s = dfa_create(ms, search, &ms->g->cmap, &ms->dfa1);
	if (s == nullptr)
		return ms->err;
	// Both DFAs are in use at the same time, so each needs its own small work area.
	DfaMatcher *d = dfa_create(ms, cnfa, &ms->g->cmap, &ms->dfa2);
	if (d == nullptr)
	{
		dfa_destroy(s);
		return ms->err;
	}
	const chr  *cold = nullptr;
	int			ret = find_backref_loop(ms, d, s, &cold);
	dfa_destroy(d);
	dfa_destroy(s);
	// The loop hands cold back on every exit, so the extent is set whatever the result.
	if (ms->g->cflags & REG_REPORT_EXTENT)
		set_extent(ms, cold);
	return ret;
}

}							/* namespace */

int
match_run(MatchState *ms)
{
	if (ms->g->info & INFO_BACKREF)
		return match_find_backref(ms, &ms->g->search, &ms->g->tree->cnfa);
	return match_find(ms, &ms->g->search, &ms->g->tree->cnfa);
}

}							/* namespace vqre */
