/*
 * regex_dfa.cpp
 *	  The lazy DFA over a compact NFA: each DFA state is a set of NFA
 *	  states, computed the first time a colour leads out of another set and
 *	  kept in a fixed number of slots with a replacement rule, so memory is
 *	  bounded while known transitions cost one table read.  It answers the
 *	  longest and the shortest match from a start, and the cold position
 *	  before which no match can begin.
 */
#include "regex_internal.h"

namespace vqre
{

namespace
{

inline bool
bit_is_set(const unsigned *v, int n)
{
	// State 37 is bit 5 of word 1.
	return (v[n / 32] >> (n % 32)) & 1;
}

inline void
bit_set(unsigned *v, int n)
{
	v[n / 32] |= 1u << (n % 32);
}

// With a single word the hash is the set itself, which lets dfa_transition skip the memcmp in that
// case.
unsigned
hash_words(const unsigned *v, int n)
{
	unsigned	h = 0;
	for (int i = 0; i < n; i++)
		h ^= v[i];
	return h;
}

void
set_match_error(MatchState *ms, int code)
{
	// The first error wins; later ones that follow from it do not replace it.
	if (ms->err == REG_OKAY)
		ms->err = code;
}

/* Moves *latest up to at, a position a state set was last seen at. */
inline void
note_later(const chr **latest, const chr *at)
{
	if (at != nullptr && (*latest == nullptr || *latest < at))
		*latest = at;
}

// Hands out unused slots until slot_count is reached, then looks for a set that has not been seen
// lately. Returns null with an error set if no slot qualifies.
StateSet *
pick_slot(MatchState *ms, DfaMatcher *d, const chr *cp, const chr *start)
{
	if (d->nssused < d->slot_count)
	{
		int			i = d->nssused++;
		StateSet   *ss = &d->ssets[i];
		// Each slot owns a fixed slice of the shared arrays, so recycling a slot allocates
		// nothing.
		ss->states = &d->statesarea[i * d->wordsper];
		ss->flags = 0;
		ss->ins.ss = nullptr;
		ss->ins.co = COLOR_WHITE;
		ss->outs = &d->outsarea[i * d->ncolors];
		ss->inchain = &d->incarea[i * d->ncolors];
		ss->seen_at = nullptr;
		for (int c = 0; c < d->ncolors; c++)
		{
			ss->outs[c] = nullptr;
			ss->inchain[c].ss = nullptr;
		}
		return ss;
	}
	const chr  *ancient;
	// Sets seen within the last two thirds of slot_count positions are kept: with 7 slots the
	// window is 4. This also protects the set the scan is stepping from, seen one position back.
	// Near the start of a scan, only sets not seen since start qualify.
	int			window = d->slot_count * 2 / 3;
	if (cp - start > window)
		ancient = cp - window;
	else
		ancient = start;
	/* round-robin from where the last search stopped */
	int			first = (int) (d->search - d->ssets);
	for (int i = 0; i < d->slot_count; i++)
	{
		// search may point one past the last slot, so the index wraps: with 7 slots and first at
		// 7, the first slot tried is 0.
		int			k = first + i < d->slot_count ? first + i : first + i - d->slot_count;
		StateSet   *ss = &d->ssets[k];
		if ((ss->seen_at == nullptr || ss->seen_at < ancient) && !(ss->flags & SET_LOCKED))
		{
			d->search = ss + 1;
			return ss;
		}
	}
	set_match_error(ms, REG_ASSERT);
	return nullptr;
}

// Returns a slot cut loose from the transition graph. The caller must fill in its states, hash and
// flags.
StateSet *
dfa_vacant_set(MatchState *ms, DfaMatcher *d, const chr *cp, const chr *start)
{
	StateSet   *ss = pick_slot(ms, d, cp, start);
	if (ss == nullptr)
		return nullptr;
	/* forget the transitions that lead here, including its own */
	ArcPair		ap = ss->ins;
	// The incoming transitions form a list threaded through the sets they come from: ins names a
	// set and a colour, and inchain at that colour in that set names the next pair. Each matching
	// outs entry must be cleared, or a known transition would lead to whatever set takes over the
	// slot.
	StateSet   *p;
	while ((p = ap.ss) != nullptr)
	{
		color		co = ap.co;
		p->outs[co] = nullptr;
		ap = p->inchain[co];
		p->inchain[co].ss = nullptr;
	}
	ss->ins.ss = nullptr;
	/* and take it off the in-chains of the sets it leads to */
	for (int i = 0; i < d->ncolors; i++)
	{
		p = ss->outs[i];
		if (p == nullptr)
			continue;
		// The list is singly linked, so an entry that is not at its head needs a walk to find the
		// one before it.
		if (p->ins.ss == ss && p->ins.co == i)
			p->ins = ss->inchain[i];
		else
		{
			ArcPair		last = {nullptr, 0};
			for (ap = p->ins; ap.ss != nullptr && !(ap.ss == ss && ap.co == i); ap = ap.ss->inchain[ap.co])
				last = ap;
			if (ap.ss != nullptr && last.ss != nullptr)
				last.ss->inchain[last.co] = ss->inchain[i];
		}
		ss->outs[i] = nullptr;
		ss->inchain[i].ss = nullptr;
	}
	// The position of an evicted accepting set is saved in the matcher. Without it dfa_longest
	// would lose a match end as soon as the slot was reused.
	if (ss->flags & SET_POST)
		note_later(&d->post_seen_at, ss->seen_at);
	if (ss->flags & SET_NO_PROGRESS)
		note_later(&d->no_progress_seen_at, ss->seen_at);
	return ss;
}

StateSet *
dfa_initial_set(MatchState *ms, DfaMatcher *d, const chr *start)
{
	StateSet   *ss;
	// On a new matcher the starter is the first set made, so it lands in slot 0, and its lock
	// keeps it there for later scans.
	if (d->nssused > 0 && (d->ssets[0].flags & SET_STARTER))
		ss = &d->ssets[0];
	else
	{
		ss = dfa_vacant_set(ms, d, start, start);
		if (ss == nullptr)
			return nullptr;
		for (int i = 0; i < d->wordsper; i++)
			ss->states[i] = 0;
		bit_set(ss->states, d->cnfa->origin);
		ss->hash = hash_words(ss->states, d->wordsper);
		ss->flags = SET_STARTER | SET_LOCKED | SET_NO_PROGRESS;
	}
	// Positions from an earlier scan would be mistaken for match ends of this one. The sets and
	// their transitions stay, as they depend on the automaton and not on the position.
	for (int i = 0; i < d->nssused; i++)
		d->ssets[i].seen_at = nullptr;
	ss->seen_at = start;
	d->post_seen_at = nullptr;
	d->no_progress_seen_at = nullptr;
	return ss;
}

// Declared ahead because the calls are recursive: a transition may test a lookahead, which runs
// dfa_longest on another automaton, which makes transitions of its own.
bool dfa_check_lookahead(MatchState *ms, const CompactNfa *pcnfa, const chr *cp, color co);

// Computes the set reached from css over co, where cp is the position after the consumed
// character. Null means either a dead end or an error, so callers have to look at ms->err to tell
// them apart.
StateSet *
dfa_transition(MatchState *ms, DfaMatcher *d, StateSet *css, color co, const chr *cp, const chr *start)
{
	if (css->outs[co] != nullptr)
		return css->outs[co];
	// Cancellation is polled only when a transition is not yet known, which keeps the table read
	// cheap.
	if (ms->re->ops->is_cancel_pending())
	{
		set_match_error(ms, REG_CANCEL);
		return nullptr;
	}
	const CompactNfa *cnfa = d->cnfa;
	for (int i = 0; i < d->wordsper; i++)
		d->work[i] = 0;
	bool		ispost = false;
	bool		noprogress = true;
	bool		gotstate = false;
	// A single non-progress-free state is enough to clear noprogress, whereas reaching the
	// terminus once is enough to set ispost.
	auto		reach = [&](int to) {
		bit_set(d->work, to);
		if (to == cnfa->terminus)
			ispost = true;
		if (!(cnfa->stflags[to] & NO_PROGRESS))
			noprogress = false;
	};
	for (int i = 0; i < d->nstates; i++)
		if (bit_is_set(css->states, i))
			for (const CompactArc *ca = cnfa->states[i]; ca->co != COLOR_NONE; ca++)
				if (ca->co == co)
				{
					reach(ca->to);
					gotstate = true;
				}
	// A dead end is not recorded: a null in outs means only that the transition is not known.
	if (!gotstate)
		return nullptr;
	bool		dolacons = (cnfa->flags & HAS_LOOKAHEAD) != 0;
	bool		sawlacons = false;
	// Adds the states reachable over lookahead arcs, whose colours start at color_count. The pass
	// repeats until nothing is added, since a new state may have lookahead arcs of its own and a
	// lower number than the one just examined.
	while (dolacons)
	{
		dolacons = false;
		for (int i = 0; i < d->nstates; i++)
			if (bit_is_set(d->work, i))
				for (const CompactArc *ca = cnfa->states[i]; ca->co != COLOR_NONE; ca++)
				{
					// A target already in the set cannot change the result, so its lookahead is
					// not run.
					if (ca->co < cnfa->color_count || bit_is_set(d->work, ca->to))
						continue;
					sawlacons = true;
					bool		holds = dfa_check_lookahead(ms, cnfa, cp, ca->co);
					if (ms->err != REG_OKAY)
						return nullptr;
					if (!holds)
						continue;
					reach(ca->to);
					dolacons = true;
				}
	}
	unsigned	h = hash_words(d->work, d->wordsper);
	StateSet   *p = nullptr;
	for (int i = 0; i < d->nssused; i++)
	{
		StateSet   *s = &d->ssets[i];
		if (s->hash == h &&
			(d->wordsper == 1 || memcmp(s->states, d->work, d->wordsper * sizeof(unsigned)) == 0))
		{
			p = s;
			break;
		}
	}
	if (p == nullptr)
	{
		p = dfa_vacant_set(ms, d, cp, start);
		if (p == nullptr)
			return nullptr;
		for (int i = 0; i < d->wordsper; i++)
			p->states[i] = d->work[i];
		p->hash = h;
		p->flags = ispost ? SET_POST : 0;
		if (noprogress)
			p->flags |= SET_NO_PROGRESS;
	}
	// Once a lookahead was tested, the result depends on the text after cp and not just on css and
	// co. The set may keep its slot, but the transition must be worked out again each time.
	if (!sawlacons)
	{
		css->outs[co] = p;
		// The old head of the list has to be saved in inchain before ins is overwritten.
		css->inchain[co] = p->ins;
		p->ins.ss = css;
		p->ins.co = co;
	}
	return p;
}

bool
dfa_check_lookahead(MatchState *ms, const CompactNfa *pcnfa, const chr *cp, color co)
{
	// Lookaheads can nest and each level uses more stack, so the depth is checked before going
	// further.
	if (ms->re->ops->is_stack_exhausted())
	{
		set_match_error(ms, REG_ETOOBIG);
		return false;
	}
	// With 5 ordinary colours, lookahead colour 7 refers to lacons[2].
	int			n = co - pcnfa->color_count;
	const SubexprNode *sub = &ms->g->lacons[n];
	SmallDfa	sd;
	DfaMatcher *d = dfa_create(ms, &sub->cnfa, &ms->g->cmap, &sd);
	if (d == nullptr)
		return false;
	const chr  *end = dfa_longest(ms, d, cp, ms->stop, nullptr);
	dfa_destroy(d);
	if (ms->err != REG_OKAY)
		return false;
	// Only whether a match exists counts, not where it ends. A nonzero group_number here asks for
	// a match, zero for the absence of one.
	return sub->group_number ? end != nullptr : end == nullptr;
}

/* The colour consumed before the first character of a scan from start. */
color
first_color(MatchState *ms, DfaMatcher *d, const chr *start)
{
	// There is no character before the start of the text, so a colour from start_colors takes its
	// place: entry 0 under REG_NOTBOL, entry 1 otherwise.
	if (start == ms->start)
		return d->cnfa->start_colors[(ms->eflags & REG_NOTBOL) ? 0 : 1];
	return color_get(d->cm, start[-1]);
}

color
end_color(MatchState *ms, DfaMatcher *d)
{
	return d->cnfa->end_colors[(ms->eflags & REG_NOTEOL) ? 0 : 1];
}

/* The initial set and the first step of a scan, over the colour before start. */
StateSet *
scan_begin(MatchState *ms, DfaMatcher *d, const chr *start)
{
	StateSet   *css = dfa_initial_set(ms, d, start);
	if (css == nullptr)
		return nullptr;
	css = dfa_transition(ms, d, css, first_color(ms, d, start), start, start);
	if (css != nullptr)
		css->seen_at = start;
	return css;
}

/* The set after the character at cp: one table read when already known. */
inline StateSet *
step(MatchState *ms, DfaMatcher *d, StateSet *css, const chr *cp, const chr *start)
{
	color		co = color_get(d->cm, *cp);
	StateSet   *ss = css->outs[co];
	if (ss == nullptr)
		ss = dfa_transition(ms, d, css, co, cp + 1, start);
	return ss;
}

/* The latest position a set with the flag was seen at, from a known one. */
const chr  *
latest_seen(const DfaMatcher *d, int flag, const chr *latest)
{
	// Covers only sets still in slots; the caller passes in the position saved from evicted ones.
	for (int i = 0; i < d->nssused; i++)
		if (d->ssets[i].flags & flag)
			note_later(&latest, d->ssets[i].seen_at);
	return latest;
}

}							/* namespace */

DfaMatcher *
dfa_create(MatchState *ms, const CompactNfa *cnfa, const RegexColorMap *cm, SmallDfa *small)
{
	// Two slots are planned per NFA state. For 40 states that makes 80 slots of 2 words each,
	// unless REG_SMALL_CACHE limits them to 7.
	int			nss = cnfa->nstates * 2;
	int			wordsper = (cnfa->nstates + 31) / 32;
	int			ncolors = cnfa->color_count;
	int			slots = (ms->eflags & REG_SMALL_CACHE) ? 7 : nss;
	DfaMatcher *d;
	if (nss <= FEW_STATES && ncolors <= FEW_COLORS)
	{
		bool		allocated = small == nullptr;
		if (allocated)
		{
			small = (SmallDfa *) malloc(sizeof(SmallDfa));
			if (small == nullptr)
			{
				set_match_error(ms, REG_ESPACE);
				return nullptr;
			}
		}
		// dfa_destroy frees an allocated SmallDfa through this pointer, so dfa must remain the
		// first member of SmallDfa.
		d = &small->dfa;
		d->dfa_malloced = allocated;
		d->arrays_malloced = false;
		d->ssets = small->ssets;
		d->statesarea = small->statesarea;
		d->work = &d->statesarea[slots * wordsper];
		d->outsarea = small->outsarea;
		d->incarea = small->incarea;
	}
	else
	{
		d = (DfaMatcher *) malloc(sizeof(DfaMatcher));
		if (d == nullptr)
		{
			set_match_error(ms, REG_ESPACE);
			return nullptr;
		}
		d->dfa_malloced = true;
		d->arrays_malloced = true;
		d->ssets = (StateSet *) malloc(slots * sizeof(StateSet));
		// The extra set past the last slot is the work area in which dfa_transition assembles its
		// result.
		d->statesarea = (unsigned *) malloc((size_t) (slots + 1) * wordsper * sizeof(unsigned));
		d->work = d->statesarea ? &d->statesarea[slots * wordsper] : nullptr;
		d->outsarea = (StateSet **) malloc((size_t) slots * ncolors * sizeof(StateSet *));
		d->incarea = (ArcPair *) malloc((size_t) slots * ncolors * sizeof(ArcPair));
		if (d->ssets == nullptr || d->statesarea == nullptr || d->outsarea == nullptr || d->incarea == nullptr)
		{
			// The malloced flags are already set, and free accepts null, so a partial allocation
			// is released by the ordinary path.
			dfa_destroy(d);
			set_match_error(ms, REG_ESPACE);
			return nullptr;
		}
	}
	d->slot_count = slots;
	d->nssused = 0;
	d->nstates = cnfa->nstates;
	d->ncolors = ncolors;
	d->wordsper = wordsper;
	d->cnfa = cnfa;
	d->cm = cm;
	d->post_seen_at = nullptr;
	d->no_progress_seen_at = nullptr;
	d->search = d->ssets;
	return d;
}

void
dfa_destroy(DfaMatcher *d)
{
	if (d == nullptr)
		return;
	if (d->arrays_malloced)
	{
		free(d->ssets);
		free(d->statesarea);
		free(d->outsarea);
		free(d->incarea);
	}
	if (d->dfa_malloced)
		free(d);
}

const chr *
dfa_longest(MatchState *ms, DfaMatcher *d, const chr *start, const chr *stop, int *reached_end)
{
	// An accepting set appears one character after the match ends, so the scan reads one character
	// past stop. At the end of the text there is none, and end_color is used instead.
	const chr  *realstop = stop == ms->stop ? stop : stop + 1;
	if (reached_end != nullptr)
		*reached_end = 0;
	StateSet   *css = scan_begin(ms, d, start);
	if (css == nullptr)
		return nullptr;
	const chr  *cp = start;
	// The scan does not stop at an accepting set, since a longer match may follow. It runs until a
	// dead end, an error or realstop.
	while (cp < realstop)
	{
		StateSet   *ss = step(ms, d, css, cp, start);
		if (ss == nullptr)
			break;
		cp++;
		ss->seen_at = cp;
		css = ss;
	}
	if (ms->err != REG_OKAY)
		return nullptr;
	if (cp == ms->stop && stop == ms->stop)
	{
		if (reached_end != nullptr)
			*reached_end = 1;
		StateSet   *ss = dfa_transition(ms, d, css, end_color(ms, d), cp, start);
		if (ms->err != REG_OKAY)
			return nullptr;
		// The end colour consumed no character, so the match ends at cp itself and no correction
		// by one is needed.
		if (ss != nullptr && (ss->flags & SET_POST))
			return cp;
		if (ss != nullptr)
			ss->seen_at = cp;
	}
	const chr  *post = latest_seen(d, SET_POST, d->post_seen_at);
	// If an accepting set was last seen after three characters, the match is two characters long.
	return post != nullptr ? post - 1 : nullptr;
}

const chr *
dfa_cold_position(MatchState *ms, DfaMatcher *d)
{
	// While a set without progress is current, a match could still begin later, so the last such
	// position bounds the start. ms->start is the fallback when none was recorded.
	const chr  *nopr = d->no_progress_seen_at;
	return latest_seen(d, SET_NO_PROGRESS, nopr != nullptr ? nopr : ms->start);
}

const chr *
dfa_shortest(MatchState *ms, DfaMatcher *d, const chr *start, const chr *min, const chr *max,
			 const chr **cold, int *reached_end)
{
	// Both bounds move by one for the same reason as realstop in dfa_longest, unless they lie at
	// the end of the text.
	const chr  *realmin = min == ms->stop ? min : min + 1;
	const chr  *realmax = max == ms->stop ? max : max + 1;
	if (cold != nullptr)
		*cold = nullptr;
	if (reached_end != nullptr)
		*reached_end = 0;
	StateSet   *css = scan_begin(ms, d, start);
	if (css == nullptr)
		return nullptr;
	const chr  *cp = start;
	StateSet   *ss = css;
	while (cp < realmax)
	{
		ss = step(ms, d, css, cp, start);
		if (ss == nullptr)
			break;
		cp++;
		ss->seen_at = cp;
		css = ss;
		// An accepting set seen before realmin would mean a match shorter than allowed, so the
		// scan goes on.
		if ((ss->flags & SET_POST) && cp >= realmin)
			break;
	}
	if (ss == nullptr)
		return nullptr;
	if (cold != nullptr)
		*cold = dfa_cold_position(ms, d);
	// Steps back over the character that revealed the match. When min is the end of the text, cp
	// cannot exceed it, and the end colour decides instead.
	if ((ss->flags & SET_POST) && cp > min)
		cp--;
	else if (cp == ms->stop && max == ms->stop)
	{
		ss = dfa_transition(ms, d, css, end_color(ms, d), cp, start);
		// Reports that the scan used up the text without finding a match, as opposed to stopping
		// at a dead end.
		if ((ss == nullptr || !(ss->flags & SET_POST)) && reached_end != nullptr)
			*reached_end = 1;
	}
	if (ss == nullptr || !(ss->flags & SET_POST))
		return nullptr;
	return cp;
}

}							/* namespace vqre */
