/*
 * regex_optimize.cpp
 *	  NFA optimisation and compaction: clean-up of useless states, removal
 *	  of empty arcs, breaking of loops made only of constraints, pull-back
 *	  of start constraints and push-forward of end constraints onto the
 *	  boundary pseudo-colours, the search prefix of the whole pattern, and
 *	  the read-only compact NFA the DFA matcher runs.
 */
#include "regex_internal.h"

#include <algorithm>

namespace vqre
{

/* ---------------- clean-up ---------------- */

static void
mark_reachable(NfaGraph *nfa, NfaState *s, NfaState *okay, NfaState *mark)
{
	if (s->tmp != okay || compile_stack_deep(nfa->v))
		return;
	s->tmp = mark;
	for (NfaArc *a = s->outs; a != nullptr && !has_error(nfa->v); a = a->outchain)
		mark_reachable(nfa, a->to, okay, mark);
}

static void
mark_can_reach(NfaGraph *nfa, NfaState *s, NfaState *okay, NfaState *mark)
{
	if (s->tmp != okay || compile_stack_deep(nfa->v))
		return;
	s->tmp = mark;
	for (NfaArc *a = s->ins; a != nullptr && !has_error(nfa->v); a = a->inchain)
		mark_can_reach(nfa, a->from, okay, mark);
}

// This is a single sweep: dropping a state can leave an earlier one without arcs, which then stays
// until the next cleanup.
static void
drop_useless(NfaGraph *nfa)
{
	NfaState   *next;
	for (NfaState *s = nfa->states; s != nullptr && !has_error(nfa->v); s = next)
	{
		next = s->next;
		if (!s->flag && (s->nins == 0 || s->nouts == 0))
			nfa_drop_state(nfa, s);
	}
}

// Keeps the states on a path from origin to terminus, plus the flagged ones. The forward pass
// turns null marks into origin; the backward pass enters just states so marked and turns them into
// terminus. Marks must therefore be null on entry, and are null again afterwards. The states are
// numbered from 0 without gaps, which nfa_compact needs.
static void
cleanup(NfaGraph *nfa)
{
	if (has_error(nfa->v))
		return;
	mark_reachable(nfa, nfa->origin, nullptr, nfa->origin);
	mark_can_reach(nfa, nfa->terminus, nfa->origin, nfa->terminus);
	NfaState   *next;
	if (!has_error(nfa->v))
		for (NfaState *s = nfa->states; s != nullptr; s = next)
		{
			next = s->next;
			if (s->tmp != nfa->terminus && !s->flag)
				nfa_drop_state(nfa, s);
		}
	int			n = 0;
	for (NfaState *s = nfa->states; s != nullptr; s = s->next)
	{
		s->no = n++;
		s->tmp = nullptr;
	}
	nfa->nstates = n;
}

/* ---------------- empty arcs ---------------- */

static NfaState *
empty_reachable(NfaGraph *nfa, NfaState *s, NfaState *lastfound, NfaArc **inarcsorig)
{
	if (compile_stack_deep(nfa->v))
		return lastfound;
	// Threads the states found into a list through tmp, latest first, ending at the start state,
	// which points to itself. If p and then q are found from s, the result is q, with q leading to
	// p and p to s. A non-null tmp also keeps a state from being listed twice.
	s->tmp = lastfound;
	lastfound = s;
	for (NfaArc *a = inarcsorig[s->no]; a != nullptr && !has_error(nfa->v); a = a->inchain)
		if (a->type == ARC_EMPTY && a->from->tmp == nullptr)
			lastfound = empty_reachable(nfa, a->from, lastfound, inarcsorig);
	return lastfound;
}

// Two cheap sweeps first merge states whose sole way out or in is an empty arc with their
// neighbour. Each remaining state then receives the labelled in-arcs of the states that reach it
// through empty arcs: with p -x- q and q -empty- s, s gains p -x- s. After that the empty arcs can
// go.
static void
remove_empty_arcs(NfaGraph *nfa)
{
	CompileState *v = nfa->v;
	if (has_error(v))
		return;
	NfaState   *next;
	for (NfaState *s = nfa->states; s != nullptr && !has_error(v); s = next)
	{
		next = s->next;
		if (s->flag || s->nouts != 1 || s->outs->type != ARC_EMPTY)
			continue;
		if (s->outs->to != s)
			nfa_move_in_arcs(nfa, s, s->outs->to);
		nfa_drop_state(nfa, s);
	}
	for (NfaState *s = nfa->states; s != nullptr && !has_error(v); s = next)
	{
		next = s->next;
		if (s->flag || s->nins != 1 || s->ins->type != ARC_EMPTY)
			continue;
		if (s->ins->from != s)
			nfa_move_out_arcs(nfa, s, s->ins->from);
		nfa_drop_state(nfa, s);
	}
	if (has_error(v))
		return;

	int			maxno = 0;
	size_t		totalinarcs = 0;
	for (NfaState *s = nfa->states; s != nullptr; s = s->next)
	{
		maxno = std::max(maxno, s->no + 1);
		totalinarcs += s->nins;
	}
	NfaArc	  **inarcsorig = (NfaArc **) malloc((maxno + 1) * sizeof(NfaArc *));
	// The sum of the in-arcs is enough for one round, because a round visits a state's original
	// in-chain at most once.
	NfaArc	  **arcarray = (NfaArc **) malloc((totalinarcs + 1) * sizeof(NfaArc *));
	if (inarcsorig == nullptr || arcarray == nullptr)
	{
		free(inarcsorig);
		free(arcarray);
		set_error(v, REG_ESPACE);
		return;
	}
	for (NfaState *s = nfa->states; s != nullptr; s = s->next)
		inarcsorig[s->no] = s->ins;

	for (NfaState *s = nfa->states; s != nullptr && !has_error(v); s = s->next)
	{
		// An unflagged state with nothing but empty out-arcs will have none after the deletion
		// below, and drop_useless removes it, so gathering arcs for it would be wasted work.
		if (!s->flag && !nfa_has_real_out_arc(s))
			continue;
		int			count = 0;
		s->tmp = s;
		NfaState   *snext;
		for (NfaState *s2 = empty_reachable(nfa, s, s, inarcsorig); s2 != s; s2 = snext)
		{
			for (NfaArc *a = inarcsorig[s2->no]; a != nullptr; a = a->inchain)
				if (a->type != ARC_EMPTY)
					arcarray[count++] = a;
			snext = s2->tmp;
			s2->tmp = nullptr;
		}
		s->tmp = nullptr;
		if (has_error(v))
			break;
		int			prevnins = s->nins;
		nfa_merge_in_arcs(nfa, s, arcarray, count);
		/* the new arcs are at the head of the (sorted) chain: skip them */
		int			nskip = s->nins - prevnins;
		NfaArc	   *a = s->ins;
		while (nskip-- > 0)
			a = a->inchain;
		// The merge may have re-sorted the chain, so the recorded head moves to the first original
		// arc. Later rounds then read original arcs alone and do not gather the ones just added.
		inarcsorig[s->no] = a;
	}
	free(inarcsorig);
	free(arcarray);
	if (has_error(v))
	{
		nfa_clear_all_scratch(nfa);
		return;
	}
	for (NfaState *s = nfa->states; s != nullptr; s = s->next)
	{
		NfaArc	   *nexta;
		for (NfaArc *a = s->outs; a != nullptr; a = nexta)
		{
			nexta = a->outchain;
			if (a->type == ARC_EMPTY)
				nfa_release_arc(nfa, a);
		}
	}
	drop_useless(nfa);
}

/* ---------------- constraint loops ---------------- */

static bool
has_constraint_out(const NfaState *s)
{
	for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
		if (is_constraint_arc(a->type))
			return true;
	return false;
}

// Copies below sclone what follows ssource, leaving out constraint arcs to states marked in the
// donemap, so that the copy does not close the loop again. Arcs that are not constraints, or whose
// target has no constraint out-arc, go to the original target, as no constraint loop passes
// through them. A null curdonemap starts a new clone; otherwise ssource is merged into the clone
// in progress and shares its map.
static void
clone_successors(NfaGraph *nfa, NfaState *ssource, NfaState *sclone, NfaState *spredecessor,
				 NfaArc *refarc, char *curdonemap, char *outerdonemap, int nstates)
{
	CompileState *v = nfa->v;
	if (compile_stack_deep(v))
		return;
	char	   *donemap = curdonemap;
	if (donemap == nullptr)
	{
		donemap = (char *) malloc(nstates);
		if (donemap == nullptr)
		{
			set_error(v, REG_ESPACE);
			return;
		}
		// States barred at the outer levels stay barred here, while marks made at this level do
		// not spread to sibling clones.
		if (outerdonemap != nullptr)
			memcpy(donemap, outerdonemap, nstates);
		else
		{
			memset(donemap, 0, nstates);
			donemap[spredecessor->no] = 1;
		}
	}
	donemap[ssource->no] = 1;

	for (NfaArc *a = ssource->outs; a != nullptr && !has_error(v); a = a->outchain)
	{
		NfaState   *sto = a->to;
		if (!is_constraint_arc(a->type) || !has_constraint_out(sto))
		{
			nfa_copy_arc(nfa, a, sclone, sto);
			continue;
		}
		if (sto->no < nstates && donemap[sto->no])
			continue;
		NfaState   *prevclone = nullptr;
		// A child clone carries the state it copies in tmp, so several arcs to one state can share
		// a single clone. Original states have a null tmp here.
		for (NfaArc *a2 = sclone->outs; a2 != nullptr; a2 = a2->outchain)
			if (a2->to->tmp == sto)
			{
				prevclone = a2->to;
				break;
			}
		// To stand at sclone, a path has already passed refarc, if given, and the sole in-arc of
		// clones on the way. A constraint with the same type and number adds nothing, so its
		// target's arcs can be merged into sclone without another state.
		bool		canmerge = false;
		if (refarc != nullptr && a->type == refarc->type && a->co == refarc->co)
			canmerge = true;
		else
			for (NfaState *s = sclone; s->ins != nullptr; s = s->ins->from)
				if (s->nins == 1 && a->type == s->ins->type && a->co == s->ins->co)
				{
					canmerge = true;
					break;
				}
		if (canmerge)
		{
			// An earlier arc with a different constraint led to a clone of the same state. It is
			// superfluous now that the state's arcs join sclone itself, and dropping it releases
			// the arcs to it too.
			if (prevclone != nullptr)
				nfa_drop_state(nfa, prevclone);
			clone_successors(nfa, sto, sclone, spredecessor, refarc, donemap, outerdonemap, nstates);
		}
		else if (prevclone != nullptr)
			nfa_copy_arc(nfa, a, sclone, prevclone);
		else
		{
			NfaState   *stoclone = nfa_new_state(nfa);
			if (stoclone == nullptr)
				break;
			stoclone->tmp = sto;
			nfa_copy_arc(nfa, a, sclone, stoclone);
		}
	}
	if (curdonemap == nullptr)
	{
		// Children are filled in once the out-arcs of sclone are complete, because the merge test
		// reads a child's in-arcs. Clearing tmp first makes a child with several in-arcs be
		// visited once.
		for (NfaArc *a = sclone->outs; a != nullptr && !has_error(v); a = a->outchain)
		{
			NfaState   *stoclone = a->to;
			NfaState   *sto = stoclone->tmp;
			if (sto != nullptr)
			{
				stoclone->tmp = nullptr;
				clone_successors(nfa, sto, stoclone, spredecessor, refarc, nullptr, donemap, nstates);
			}
		}
		free(donemap);
	}
}

// On entry tmp leads from state to state around the loop. A pair of neighbours joined by a single
// constraint arc is preferred, since refarc is then known to hold on entering the clone. The
// constraint arcs from shead to stail are redirected to a clone of stail; arcs of other types
// between them stay.
static void
break_constraint_loop(NfaGraph *nfa, NfaState *sinitial)
{
	NfaState   *shead = nullptr;
	NfaState   *stail = nullptr;
	NfaArc	   *refarc = nullptr;
	NfaState   *s = sinitial;
	do
	{
		NfaState   *nexts = s->tmp;
		int			n = 0;
		NfaArc	   *found = nullptr;
		for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
			if (a->to == nexts && is_constraint_arc(a->type))
			{
				found = a;
				n++;
			}
		if (n == 1)
		{
			shead = s;
			stail = nexts;
			refarc = found;
			break;
		}
		s = nexts;
	} while (s != sinitial);
	if (shead == nullptr)
	{
		refarc = nullptr;
		shead = sinitial;
		stail = sinitial->tmp;
	}
	/* forget every mark: the search starts over after the break */
	nfa_clear_all_scratch(nfa);

	// The marks had to be cleared before this, since clone_successors takes a non-null tmp as the
	// sign of a child clone.
	NfaState   *sclone = nfa_new_state(nfa);
	if (sclone == nullptr)
		return;
	clone_successors(nfa, stail, sclone, shead, refarc, nullptr, nullptr, nfa->nstates);
	if (has_error(nfa->v))
		return;
	// A clone without out-arcs is a dead end, so the constraint arcs below are released without a
	// replacement.
	if (sclone->nouts == 0)
	{
		nfa_drop_state(nfa, sclone);
		sclone = nullptr;
	}
	NfaArc	   *nexta;
	for (NfaArc *a = shead->outs; a != nullptr; a = nexta)
	{
		nexta = a->outchain;
		if (a->to == stail && is_constraint_arc(a->type))
		{
			if (sclone != nullptr)
				nfa_copy_arc(nfa, a, shead, sclone);
			nfa_release_arc(nfa, a);
			if (has_error(nfa->v))
				break;
		}
	}
}

/* Depth-first search along constraint arcs; true when a loop was broken. */
static bool
find_constraint_loop(NfaGraph *nfa, NfaState *s)
{
	// Returning true here unwinds the recursion at once; the caller tells this case from a broken
	// loop by the error state.
	if (compile_stack_deep(nfa->v))
		return true;
	// Null means not visited yet, and s itself means searched without finding a loop. Another
	// value is the next state on the path being searched, so meeting it means that the path has
	// closed on itself.
	if (s->tmp != nullptr)
	{
		if (s->tmp == s)
			return false;
		break_constraint_loop(nfa, s);
		return true;
	}
	for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
		if (is_constraint_arc(a->type))
		{
			NfaState   *sto = a->to;
			s->tmp = sto;
			if (find_constraint_loop(nfa, sto))
				return true;
		}
	s->tmp = s;
	return false;
}

static void
remove_constraint_loops(NfaGraph *nfa)
{
	CompileState *v = nfa->v;
	if (has_error(v))
		return;
	bool		remaining = false;
	NfaState   *next;
	for (NfaState *s = nfa->states; s != nullptr && !has_error(v); s = next)
	{
		next = s->next;
		NfaArc	   *nexta;
		for (NfaArc *a = s->outs; a != nullptr; a = nexta)
		{
			nexta = a->outchain;
			if (is_constraint_arc(a->type))
			{
				// A constraint reads no character, so passing one from a state to itself changes
				// nothing and the arc can go.
				if (a->to == s)
					nfa_release_arc(nfa, a);
				else
					remaining = true;
			}
		}
		if (s->nouts == 0 && !s->flag)
			nfa_drop_state(nfa, s);
	}
	if (remaining)
	{
	restart:
		for (NfaState *s = nfa->states; s != nullptr && !has_error(v); s = s->next)
			if (find_constraint_loop(nfa, s))
			{
				if (has_error(v))
					break;
				nfa_clear_all_scratch(nfa);
				goto restart;
			}
	}
	nfa_clear_all_scratch(nfa);
	drop_useless(nfa);
}

/* ---------------- pull-back and push-forward ---------------- */

enum Combination
{
	INCOMPATIBLE,
	SATISFIED,
	COMPATIBLE
};

// Tells what happens when con has to cross arc a. INCOMPATIBLE means that the two cannot both
// hold, SATISFIED that a already implies con, and COMPATIBLE that both are needed and swap places.
// A BEHIND of colour 5 is SATISFIED by a plain arc of colour 5 and INCOMPATIBLE with one of colour
// 6.
static Combination
combine(const NfaArc *con, const NfaArc *a)
{
	int			ct = con->type;
	int			at = a->type;
	if (at == ARC_PLAIN)
	{
		if (ct == ARC_START_ANCHOR || ct == ARC_END_ANCHOR)
			return INCOMPATIBLE;
		if (ct == ARC_AHEAD || ct == ARC_BEHIND)
			return con->co == a->co ? SATISFIED : INCOMPATIBLE;
		return INCOMPATIBLE;
	}
	if (ct == at && ct != ARC_LOOKAHEAD)
		return con->co == a->co ? SATISFIED : INCOMPATIBLE;
	if (at == ARC_LOOKAHEAD)
		return (ct == ARC_START_ANCHOR || ct == ARC_END_ANCHOR || ct == ARC_AHEAD || ct == ARC_BEHIND)
			? COMPATIBLE : INCOMPATIBLE;
	// Constraints on the same side of a position, such as a start anchor and BEHIND, exclude each
	// other; those on opposite sides are independent.
	switch (ct)
	{
		case ARC_START_ANCHOR:
		case ARC_BEHIND:
			return (at == ARC_END_ANCHOR || at == ARC_AHEAD) ? COMPATIBLE : INCOMPATIBLE;
		case ARC_END_ANCHOR:
		case ARC_AHEAD:
			return (at == ARC_START_ANCHOR || at == ARC_BEHIND) ? COMPATIBLE : INCOMPATIBLE;
	}
	return INCOMPATIBLE;
}

/*
 * The two directions a constraint moves in.  Pulling moves start
 * constraints back towards the origin, across the arcs that enter the
 * constraint's source; pushing moves end constraints forward towards the
 * terminus, across the arcs that leave its target.  "Base" is the state
 * the constraint leaves, "behind" the arcs it moves across, and
 * link(a, x, y) copies a as if it ran from x to y in the pulling direction.
 */
struct Pull
{
	static NfaState *base(const NfaArc *con) { return con->from; }
	static NfaState *dest(const NfaArc *con) { return con->to; }
	static NfaArc *behind(const NfaState *s) { return s->ins; }
	static NfaArc *next_behind(const NfaArc *a) { return a->inchain; }
	static NfaState *behind_end(const NfaArc *a) { return a->from; }
	static int	nbehind(const NfaState *s) { return s->nins; }
	static NfaArc *ahead(const NfaState *s) { return s->outs; }
	static NfaArc *next_ahead(const NfaArc *a) { return a->outchain; }
	static NfaState *ahead_end(const NfaArc *a) { return a->to; }
	static int	nahead(const NfaState *s) { return s->nouts; }
	static void link(NfaGraph *nfa, const NfaArc *a, NfaState *x, NfaState *y) { nfa_copy_arc(nfa, a, x, y); }
	static void copy_behind(NfaGraph *nfa, NfaState *o, NfaState *n) { nfa_copy_in_arcs(nfa, o, n); }
	static void move_behind(NfaGraph *nfa, NfaState *o, NfaState *n) { nfa_move_in_arcs(nfa, o, n); }
	static bool moves(int type) { return type == ARC_START_ANCHOR || type == ARC_BEHIND; }
	static constexpr int ANCHOR = ARC_START_ANCHOR;
	static NfaState *boundary(const NfaGraph *nfa) { return nfa->origin; }
	static const color *boundary_colors(const NfaGraph *nfa) { return nfa->start_colors; }
};

struct Push
{
	static NfaState *base(const NfaArc *con) { return con->to; }
	static NfaState *dest(const NfaArc *con) { return con->from; }
	static NfaArc *behind(const NfaState *s) { return s->outs; }
	static NfaArc *next_behind(const NfaArc *a) { return a->outchain; }
	static NfaState *behind_end(const NfaArc *a) { return a->to; }
	static int	nbehind(const NfaState *s) { return s->nouts; }
	static NfaArc *ahead(const NfaState *s) { return s->ins; }
	static NfaArc *next_ahead(const NfaArc *a) { return a->inchain; }
	static NfaState *ahead_end(const NfaArc *a) { return a->from; }
	static int	nahead(const NfaState *s) { return s->nins; }
	static void link(NfaGraph *nfa, const NfaArc *a, NfaState *x, NfaState *y) { nfa_copy_arc(nfa, a, y, x); }
	static void copy_behind(NfaGraph *nfa, NfaState *o, NfaState *n) { nfa_copy_out_arcs(nfa, o, n); }
	static void move_behind(NfaGraph *nfa, NfaState *o, NfaState *n) { nfa_move_out_arcs(nfa, o, n); }
	static bool moves(int type) { return type == ARC_END_ANCHOR || type == ARC_AHEAD; }
	static constexpr int ANCHOR = ARC_END_ANCHOR;
	static NfaState *boundary(const NfaGraph *nfa) { return nfa->terminus; }
	static const color *boundary_colors(const NfaGraph *nfa) { return nfa->end_colors; }
};

/* Moves the constraint con across the arcs behind its base state; false when it cannot. */
template<typename Dir>
bool
move_constraint(NfaGraph *nfa, NfaArc *con, NfaState **intermediates)
{
	// No existing state is dropped here, and of the arcs already ahead of the base state just con
	// is released. The loops in move_constraints depend on this for the successors they have
	// saved. At a flagged state the constraint has arrived and stays.
	NfaState   *base = Dir::base(con);
	NfaState   *dest = Dir::dest(con);
	if (base->flag)
		return false;
	if (Dir::nbehind(base) == 0)
	{
		nfa_release_arc(nfa, con);
		return true;
	}
	if (Dir::nahead(base) > 1)
	{
		/* base has other arcs ahead: move from a private copy of it */
		NfaState   *s = nfa_new_state(nfa);
		if (s == nullptr)
			return false;
		Dir::copy_behind(nfa, base, s);
		Dir::link(nfa, con, s, dest);
		nfa_release_arc(nfa, con);
		if (has_error(nfa->v))
			return false;
		base = s;
		con = Dir::ahead(base);
	}
	NfaArc	   *nexta;
	for (NfaArc *a = Dir::behind(base); a != nullptr && !has_error(nfa->v); a = nexta)
	{
		nexta = Dir::next_behind(a);
		switch (combine(con, a))
		{
			case INCOMPATIBLE:
				nfa_release_arc(nfa, a);
				break;
			case SATISFIED:
				break;
			case COMPATIBLE:
				{
					NfaState   *beyond = Dir::behind_end(a);
					NfaState   *s;
					// A state made for the same two ends is used again. Two constraints and two
					// arcs between the same ends then need one new state, with two arcs on either
					// side, instead of four states.
					for (s = *intermediates; s != nullptr; s = s->tmp)
						if (Dir::behind_end(Dir::behind(s)) == beyond && Dir::ahead_end(Dir::ahead(s)) == dest)
							break;
					if (s == nullptr)
					{
						s = nfa_new_state(nfa);
						if (s == nullptr)
							return false;
						s->tmp = *intermediates;
						*intermediates = s;
					}
					Dir::link(nfa, con, beyond, s);
					Dir::link(nfa, a, s, dest);
					nfa_release_arc(nfa, a);
				}
				break;
		}
	}
	// The arcs still behind the base satisfy the constraint, so they may go straight to dest. Base
	// and dest must differ for this, one reason why remove_constraint_loops runs earlier.
	Dir::move_behind(nfa, base, dest);
	nfa_release_arc(nfa, con);
	return true;
}

static void
clear_intermediates(NfaState *s)
{
	while (s != nullptr)
	{
		NfaState   *n = s->tmp;
		s->tmp = nullptr;
		s = n;
	}
}

/*
 * Moves every constraint of the direction as far as it goes, then turns
 * the anchors that reached the boundary state into arcs of its colours.
 */
template<typename Dir>
void
move_constraints(NfaGraph *nfa)
{
	CompileState *v = nfa->v;
	bool		progress;
	// New states are appended at the tail, and if s was the last one, next is already null.
	// Another round picks them up; the loop ends after a round in which nothing moved.
	do
	{
		progress = false;
		NfaState   *next;
		for (NfaState *s = nfa->states; s != nullptr && !has_error(v); s = next)
		{
			next = s->next;
			NfaState   *intermediates = nullptr;
			NfaArc	   *nexta;
			for (NfaArc *a = Dir::ahead(s); a != nullptr && !has_error(v); a = nexta)
			{
				nexta = Dir::next_ahead(a);
				if (Dir::moves(a->type) && move_constraint<Dir>(nfa, a, &intermediates))
					progress = true;
			}
			// The list fits the constraints ahead of one state, and its links must be gone before
			// cleanup, which expects null marks.
			clear_intermediates(intermediates);
			if ((s->nins == 0 || s->nouts == 0) && !s->flag)
				nfa_drop_state(nfa, s);
		}
	} while (progress && !has_error(v));
	if (has_error(v))
		return;
	NfaArc	   *nexta;
	for (NfaArc *a = Dir::ahead(Dir::boundary(nfa)); a != nullptr; a = nexta)
	{
		nexta = Dir::next_ahead(a);
		if (a->type == Dir::ANCHOR)
		{
			// The anchor's number selects the colour: a start anchor numbered 1 at origin becomes
			// a plain arc of start_colors[1].
			nfa_add_arc(nfa, ARC_PLAIN, Dir::boundary_colors(nfa)[a->co], a->from, a->to);
			nfa_release_arc(nfa, a);
		}
	}
}

// The first arc out of origin stands for what precedes the match and the last one into terminus
// for what follows it, as nfa_create laid them out. A path of just these two arcs therefore
// matches the empty string.
static int
analyze(NfaGraph *nfa)
{
	if (nfa->origin->outs == nullptr)
		return INFO_IMPOSSIBLE;
	for (NfaArc *a = nfa->origin->outs; a != nullptr; a = a->outchain)
		for (NfaArc *aa = a->to->outs; aa != nullptr; aa = aa->outchain)
			if (aa->to == nfa->terminus)
				return INFO_EMPTY_MATCH;
	return 0;
}

// The order matters. combine calls an empty arc INCOMPATIBLE, which would delete it, so empty arcs
// go before constraints move; constraint loops go too, as a constraint could circle in them
// without end. The final cleanup removes leftovers and renumbers the states for nfa_compact. The
// boundary colours must be set beforehand.
int
nfa_optimize(NfaGraph *nfa)
{
	cleanup(nfa);
	remove_empty_arcs(nfa);
	remove_constraint_loops(nfa);
	if (!has_error(nfa->v))
		move_constraints<Pull>(nfa);
	if (!has_error(nfa->v))
		move_constraints<Push>(nfa);
	cleanup(nfa);
	if (has_error(nfa->v))
		return 0;
	return analyze(nfa);
}

// Gives origin loops to skip text before a match, unless its out-arcs all carry a start colour,
// which means the pattern is anchored there. States entered both from origin and from elsewhere
// are then split, so that the NO_PROGRESS flag nfa_compact sets is not given to a state reached
// after progress.
void
nfa_add_search_loop(NfaGraph *nfa)
{
	CompileState *v = nfa->v;
	if (has_error(v))
		return;
	NfaState   *pre = nfa->origin;
	NfaArc	   *a;
	for (a = pre->outs; a != nullptr; a = a->outchain)
		if (!pair_has(nfa->start_colors, a->co))
			break;
	if (a != nullptr)
	{
		colors_all_arcs(nfa, nfa->cm, ARC_PLAIN, COLOR_NONE, pre, pre);
		nfa_add_arc(nfa, ARC_PLAIN, nfa->start_colors[0], pre, pre);
		nfa_add_arc(nfa, ARC_PLAIN, nfa->start_colors[1], pre, pre);
	}
	NfaState   *slist = nullptr;
	for (a = pre->outs; a != nullptr; a = a->outchain)
	{
		NfaState   *s = a->to;
		NfaArc	   *b;
		for (b = s->ins; b != nullptr; b = b->inchain)
			if (b->from != pre)
				break;
		if (b != nullptr && s->tmp == nullptr)
		{
			// The first entry points to itself, so that a non-null tmp means listed for it too;
			// the walk below reads that self-pointer as the end.
			s->tmp = slist != nullptr ? slist : s;
			slist = s;
		}
	}
	NfaState   *snext;
	for (NfaState *s = slist; s != nullptr; s = snext)
	{
		snext = s->tmp != s ? s->tmp : nullptr;
		s->tmp = nullptr;
		if (has_error(v))
			continue;
		NfaState   *s2 = nfa_new_state(nfa);
		if (s2 == nullptr)
			continue;
		// s keeps the in-arcs from origin, and s2 takes the others with the same ways on. Copying
		// the out-arcs first also handles a loop on s: it is copied as s2 to s, and the
		// redirection then makes it s to s2 and s2 to s2.
		nfa_copy_out_arcs(nfa, s, s2);
		NfaArc	   *nb;
		for (NfaArc *x = s->ins; x != nullptr && !has_error(v); x = nb)
		{
			nb = x->inchain;
			if (x->from != pre)
			{
				nfa_copy_arc(nfa, x, x->from, s2);
				nfa_release_arc(nfa, x);
			}
		}
	}
}

/* ---------------- compaction ---------------- */

void
cnfa_free(CompactNfa *cnfa)
{
	// Nulling the pointers allows another call on the same object, and free accepts the nulls left
	// when one of the allocations in nfa_compact fails.
	free(cnfa->stflags);
	free(cnfa->states);
	free(cnfa->arcs);
	cnfa->stflags = nullptr;
	cnfa->states = nullptr;
	cnfa->arcs = nullptr;
	cnfa->nstates = 0;
}

// Stores the out-arcs of the states in one shared array, each list sorted by colour and then
// target and closed by a COLOR_NONE entry. State numbers serve as indexes, so they must run
// without gaps from 0; nfa_optimize leaves them so, and the states added by nfa_add_search_loop
// continue the count.
void
nfa_compact(NfaGraph *nfa, CompactNfa *cnfa)
{
	CompileState *v = nfa->v;
	memset(cnfa, 0, sizeof(CompactNfa));
	if (has_error(v))
		return;
	int			nstates = 0;
	size_t		narcs = 0;
	for (NfaState *s = nfa->states; s != nullptr; s = s->next)
	{
		nstates++;
		narcs += s->nouts + 1;
	}
	cnfa->stflags = (unsigned char *) malloc(nstates);
	cnfa->states = (CompactArc **) malloc(nstates * sizeof(CompactArc *));
	cnfa->arcs = (CompactArc *) malloc(narcs * sizeof(CompactArc));
	if (cnfa->stflags == nullptr || cnfa->states == nullptr || cnfa->arcs == nullptr)
	{
		cnfa_free(cnfa);
		set_error(v, REG_ESPACE);
		return;
	}
	cnfa->nstates = nstates;
	cnfa->origin = nfa->origin->no;
	cnfa->terminus = nfa->terminus->no;
	for (int i = 0; i < 2; i++)
	{
		cnfa->start_colors[i] = nfa->start_colors[i];
		cnfa->end_colors[i] = nfa->end_colors[i];
	}
	cnfa->color_count = color_max(nfa->cm) + 1;
	cnfa->flags = 0;
	CompactArc *ca = cnfa->arcs;
	for (NfaState *s = nfa->states; s != nullptr; s = s->next)
	{
		cnfa->stflags[s->no] = 0;
		cnfa->states[s->no] = ca;
		CompactArc *first = ca;
		for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
		{
			if (a->type == ARC_PLAIN)
				ca->co = a->co;
			else if (a->type == ARC_LOOKAHEAD)
			{
				/* a constraint's number must fit a colour above the real ones */
				if (cnfa->color_count + a->co > MAX_COLOR)
				{
					cnfa_free(cnfa);
					set_error(v, REG_ETOOBIG);
					return;
				}
				// With real colours up to 7, color_count is 8, and look-ahead constraint number 2
				// is stored as colour 10.
				ca->co = (color) (cnfa->color_count + a->co);
				cnfa->flags |= HAS_LOOKAHEAD;
			}
			else
			{
				cnfa_free(cnfa);
				set_error(v, REG_ASSERT);
				return;
			}
			ca->to = a->to->no;
			ca++;
		}
		if (ca - first > 1)
			std::sort(first, ca, [](const CompactArc &x, const CompactArc &y) {
				return x.co != y.co ? x.co < y.co : x.to < y.to;
			});
		ca->co = COLOR_NONE;
		ca->to = 0;
		ca++;
	}
	// This follows the main loop because that loop zeroes the flags as it goes. Being in a state
	// next to origin shows merely that a match may be starting.
	for (NfaArc *a = nfa->origin->outs; a != nullptr; a = a->outchain)
		cnfa->stflags[a->to->no] = NO_PROGRESS;
	cnfa->stflags[nfa->origin->no] = NO_PROGRESS;
}

// Copies the node's stretch of the main graph into a graph of its own, so that optimisation can
// rework it while the main graph keeps its arcs. The boundary colours come before nfa_optimize,
// which uses them. The result is the INFO_ bits, or 0 after an error.
int
compile_node_nfa(CompileState *v, SubexprNode *t)
{
	if (has_error(v))
		return 0;
	NfaGraph   *nfa = nfa_create(v, v->cm, v->nfa);
	if (nfa == nullptr)
		return 0;
	nfa_copy_subgraph(nfa, t->begin, t->end, nfa->pattern_start, nfa->pattern_end);
	nfa_add_boundary_colors(nfa);
	int			bits = 0;
	if (!has_error(v))
	{
		bits = nfa_optimize(nfa);
		nfa_compact(nfa, &t->cnfa);
	}
	nfa_destroy(nfa);
	return bits;
}

/*
 * Compiles every node's automaton; the result is the root's.  Right
 * children are taken by the loop, so a chain of alternatives as long as the
 * pattern costs no stack; the recursion into left children is bounded by
 * the stack test.
 */
int
compile_tree_nfas(CompileState *v, SubexprNode *t)
{
	if (compile_stack_deep(v))
		return 0;
	for (SubexprNode *r = t->right; r != nullptr && !has_error(v); r = r->right)
	{
		if (r->left != nullptr)
			compile_tree_nfas(v, r->left);
		// The bits of nodes below the root are dropped; their compact NFAs stay in the nodes.
		compile_node_nfa(v, r);
	}
	if (t->left != nullptr)
		compile_tree_nfas(v, t->left);
	return compile_node_nfa(v, t);
}

}							/* namespace vqre */
