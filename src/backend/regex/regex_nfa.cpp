/*
 * regex_nfa.cpp
 *	  The NFA graph the compiler builds: states and arcs labelled with
 *	  colours or constraints, each arc threaded on its source's out-chain,
 *	  its target's in-chain and (in the main graph) its colour's chain.
 *	  Arcs live with their source state, ten inline and then in batches;
 *	  states and batches count against the compile's space budget.
 */
#include "regex_internal.h"

#include <algorithm>

namespace vqre
{

// Takes a dropped state from the free list before asking malloc, and appends it to the state list.
// A recycled state keeps its batches, whose memory is already counted, so it skips the limit test.
// Null comes back after an error or a cancel.
NfaState *
nfa_new_state(NfaGraph *nfa)
{
	CompileState *v = nfa->v;
	if (has_error(v) || compile_cancel(v))
		return nullptr;
	NfaState   *s;
	if (nfa->free != nullptr)
	{
		s = nfa->free;
		nfa->free = s->next;
	}
	else
	{
		if (v->spaceused >= COMPILE_SPACE_LIMIT)
		{
			set_error(v, REG_ETOOBIG);
			return nullptr;
		}
		s = (NfaState *) malloc(sizeof(NfaState));
		if (s == nullptr)
		{
			set_error(v, REG_ESPACE);
			return nullptr;
		}
		v->spaceused += sizeof(NfaState);
		s->batches = nullptr;
	}
	s->noas = 0;
	s->free = nullptr;
	// Dropping a state does not turn this counter back, so numbers stay distinct but may have gaps
	// until cleanup renumbers them. cmp_arcs relies on the distinctness.
	s->no = nfa->nstates++;
	s->flag = 0;
	s->nins = s->nouts = 0;
	s->ins = s->outs = nullptr;
	s->tmp = nullptr;
	s->next = nullptr;
	s->prev = nfa->slast;
	if (nfa->slast != nullptr)
		nfa->slast->next = s;
	else
		nfa->states = s;
	nfa->slast = s;
	/* arcs of reused batches go back on the free chain */
	for (ArcBatch *b = s->batches; b != nullptr; b = b->next)
		for (int i = 0; i < ARCS_INLINE; i++)
		{
			b->a[i].type = 0;
			b->a[i].outchain = s->free;
			s->free = &b->a[i];
		}
	return s;
}

NfaState *
nfa_new_flagged_state(NfaGraph *nfa, int flag)
{
	NfaState   *s = nfa_new_state(nfa);
	if (s != nullptr)
		s->flag = flag;
	return s;
}

static void
destroy_state(NfaGraph *nfa, NfaState *s)
{
	ArcBatch   *b = s->batches;
	while (b != nullptr)
	{
		ArcBatch   *n = b->next;
		free(b);
		nfa->v->spaceused -= sizeof(ArcBatch);
		b = n;
	}
	free(s);
	nfa->v->spaceused -= sizeof(NfaState);
}

// Releases the arcs at both ends and parks the state on the free list with its memory, which
// therefore stays charged to the budget. As next now leads into the free list, a sweep over the
// states has to save it before calling.
void
nfa_drop_state(NfaGraph *nfa, NfaState *s)
{
	while (s->ins != nullptr)
		nfa_release_arc(nfa, s->ins);
	while (s->outs != nullptr)
		nfa_release_arc(nfa, s->outs);
	if (s->next != nullptr)
		s->next->prev = s->prev;
	else
		nfa->slast = s->prev;
	if (s->prev != nullptr)
		s->prev->next = s->next;
	else
		nfa->states = s->next;
	s->prev = nullptr;
	s->no = -1;
	s->next = nfa->free;
	nfa->free = s;
}

// Builds the four fixed states and the arcs from origin to pattern_start and from pattern_end to
// terminus; the pattern goes between the middle two later. A null parent makes this the main
// graph. A graph that fails halfway is destroyed again.
NfaGraph *
nfa_create(CompileState *v, RegexColorMap *cm, NfaGraph *parent)
{
	if (has_error(v))
		return nullptr;
	NfaGraph   *nfa = (NfaGraph *) malloc(sizeof(NfaGraph));
	if (nfa == nullptr)
	{
		set_error(v, REG_ESPACE);
		return nullptr;
	}
	memset(nfa, 0, sizeof(NfaGraph));
	nfa->cm = cm;
	nfa->v = v;
	nfa->parent = parent;
	for (int i = 0; i < 2; i++)
		nfa->start_colors[i] = nfa->end_colors[i] = COLOR_NONE;
	nfa->origin = nfa_new_flagged_state(nfa, FLAG_ORIGIN);
	nfa->pattern_start = nfa_new_state(nfa);
	nfa->pattern_end = nfa_new_state(nfa);
	nfa->terminus = nfa_new_flagged_state(nfa, FLAG_TERMINUS);
	if (has_error(v))
	{
		nfa_destroy(nfa);
		return nullptr;
	}
	colors_all_arcs(nfa, cm, ARC_PLAIN, COLOR_NONE, nfa->origin, nfa->pattern_start);
	// The anchor's number, 1 or 0, is later used by move_constraints as an index into start_colors
	// or end_colors, so both values get an arc.
	nfa_add_arc(nfa, ARC_START_ANCHOR, 1, nfa->origin, nfa->pattern_start);
	nfa_add_arc(nfa, ARC_START_ANCHOR, 0, nfa->origin, nfa->pattern_start);
	colors_all_arcs(nfa, cm, ARC_PLAIN, COLOR_NONE, nfa->pattern_end, nfa->terminus);
	nfa_add_arc(nfa, ARC_END_ANCHOR, 1, nfa->pattern_end, nfa->terminus);
	nfa_add_arc(nfa, ARC_END_ANCHOR, 0, nfa->pattern_end, nfa->terminus);
	if (has_error(v))
	{
		nfa_destroy(nfa);
		return nullptr;
	}
	return nfa;
}

// Linking and unlinking both ask this function, which keeps them in step. A graph with a parent
// stays off the colour chains, so it can be built and destroyed without changing them.
static bool
in_color_chain(const NfaGraph *nfa, int type)
{
	return nfa->parent == nullptr && (type == ARC_PLAIN || type == ARC_AHEAD || type == ARC_BEHIND);
}

static void
destroy_states(NfaGraph *nfa, NfaState *s)
{
	while (s != nullptr)
	{
		NfaState   *n = s->next;
		destroy_state(nfa, s);
		s = n;
	}
}

void
nfa_destroy(NfaGraph *nfa)
{
	if (nfa == nullptr)
		return;
	/* unhook colour chains first: the arcs vanish with their states */
	if (nfa->cm != nullptr && nfa->cm->magic == COLORMAP_MAGIC)
		for (NfaState *s = nfa->states; s != nullptr; s = s->next)
			for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
				if (in_color_chain(nfa, a->type))
					color_unlink_arc(nfa->cm, a);
	destroy_states(nfa, nfa->states);
	destroy_states(nfa, nfa->free);
	free(nfa);
}

// Hands out the source state's inline slots first, then arcs from its free chain, then a new
// batch. The count noas does not go down on release, so a released inline slot comes back through
// the free chain instead.
static NfaArc *
alloc_arc(NfaGraph *nfa, NfaState *s)
{
	if (s->noas < ARCS_INLINE)
		return &s->oas[s->noas++];
	if (s->free != nullptr)
	{
		NfaArc	   *a = s->free;
		s->free = a->outchain;
		return a;
	}
	CompileState *v = nfa->v;
	if (v->spaceused >= COMPILE_SPACE_LIMIT)
	{
		set_error(v, REG_ETOOBIG);
		return nullptr;
	}
	ArcBatch   *b = (ArcBatch *) malloc(sizeof(ArcBatch));
	if (b == nullptr)
	{
		set_error(v, REG_ESPACE);
		return nullptr;
	}
	v->spaceused += sizeof(ArcBatch);
	b->next = s->batches;
	s->batches = b;
	// Slots are pushed from the last down to 1, so slot 1 is handed out next; slot 0 stays off the
	// chain because it is returned now.
	for (int i = ARCS_INLINE - 1; i > 0; i--)
	{
		b->a[i].type = 0;
		b->a[i].outchain = s->free;
		s->free = &b->a[i];
	}
	return &b->a[0];
}

// Does not look for a duplicate; nfa_add_arc does. The arc goes to the head of both chains, so a
// walk already under way does not meet it and a sorted chain stays in order behind it.
void
nfa_insert_arc(NfaGraph *nfa, int type, color co, NfaState *from, NfaState *to)
{
	if (has_error(nfa->v))
		return;
	NfaArc	   *a = alloc_arc(nfa, from);
	if (a == nullptr)
		return;
	a->type = type;
	a->co = co;
	a->from = from;
	a->to = to;
	a->outchainRev = nullptr;
	a->outchain = from->outs;
	if (from->outs != nullptr)
		from->outs->outchainRev = a;
	from->outs = a;
	a->inchainRev = nullptr;
	a->inchain = to->ins;
	if (to->ins != nullptr)
		to->ins->inchainRev = a;
	to->ins = a;
	from->nouts++;
	to->nins++;
	a->colorchain = a->colorchainRev = nullptr;
	if (in_color_chain(nfa, type))
		color_link_arc(nfa->cm, a);
}

/* Whether from already has such an arc to to, searching the shorter chain. */
static bool
arc_exists(const NfaState *from, const NfaState *to, int type, color co)
{
	if (from->nouts <= to->nins)
	{
		for (NfaArc *a = from->outs; a != nullptr; a = a->outchain)
			if (a->to == to && a->co == co && a->type == type)
				return true;
	}
	else
	{
		for (NfaArc *a = to->ins; a != nullptr; a = a->inchain)
			if (a->from == from && a->co == co && a->type == type)
				return true;
	}
	return false;
}

void
nfa_add_arc(NfaGraph *nfa, int type, color co, NfaState *from, NfaState *to)
{
	if (has_error(nfa->v) || compile_cancel(nfa->v))
		return;
	if (!arc_exists(from, to, type, co))
		nfa_insert_arc(nfa, type, co, from, to);
}

static void
unlink_in(NfaArc *a)
{
	NfaState   *to = a->to;
	if (a->inchainRev == nullptr)
		to->ins = a->inchain;
	else
		a->inchainRev->inchain = a->inchain;
	if (a->inchain != nullptr)
		a->inchain->inchainRev = a->inchainRev;
	to->nins--;
}

// The colour chain is dealt with first, while type still tells whether the arc is on one. The arc
// then joins its source's free chain through outchain, so a loop over arcs has to fetch the
// successor before releasing the current one.
void
nfa_release_arc(NfaGraph *nfa, NfaArc *a)
{
	NfaState   *from = a->from;
	if (in_color_chain(nfa, a->type))
		color_unlink_arc(nfa->cm, a);
	if (a->outchainRev == nullptr)
		from->outs = a->outchain;
	else
		a->outchainRev->outchain = a->outchain;
	if (a->outchain != nullptr)
		a->outchain->outchainRev = a->outchainRev;
	from->nouts--;
	unlink_in(a);
	a->type = 0;
	a->from = a->to = nullptr;
	a->outchain = from->free;
	a->outchainRev = a->inchain = a->inchainRev = nullptr;
	from->free = a;
}

// The arc keeps its storage and its places on the out-chain and colour chain, as source and label
// stay the same. There is no duplicate test; bulk_arcs has ruled one out by comparing the sorted
// chains.
void
nfa_change_target(NfaGraph *, NfaArc *a, NfaState *to)
{
	unlink_in(a);
	a->to = to;
	a->inchainRev = nullptr;
	a->inchain = to->ins;
	if (to->ins != nullptr)
		to->ins->inchainRev = a;
	to->ins = a;
	to->nins++;
}

void
nfa_copy_arc(NfaGraph *nfa, const NfaArc *a, NfaState *from, NfaState *to)
{
	nfa_add_arc(nfa, a->type, a->co, from, to);
}

bool
nfa_has_real_out_arc(const NfaState *s)
{
	for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
		if (a->type != ARC_EMPTY)
			return true;
	return false;
}

NfaArc *
nfa_lookup_out_arc(NfaState *s, int type, color co)
{
	for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
		if (a->type == type && a->co == co)
			return a;
	return nullptr;
}

/* ---- sorting of arc chains for the merge paths ---- */

/* The two chains of a state: in-arcs ordered by source, out-arcs by target. */
struct InChain
{
	static NfaArc *&head(NfaState *s) { return s->ins; }
	static int	count(const NfaState *s) { return s->nins; }
	static NfaArc *&next(NfaArc *a) { return a->inchain; }
	static NfaArc *&prev(NfaArc *a) { return a->inchainRev; }
	static const NfaState *far(const NfaArc *a) { return a->from; }
	/* an arc's in-end can be moved in place; its out-end cannot */
	static constexpr bool can_retarget = true;
	static void add_at(NfaGraph *nfa, const NfaArc *a, NfaState *s) { nfa_add_arc(nfa, a->type, a->co, a->from, s); }
	static void insert_at(NfaGraph *nfa, const NfaArc *a, NfaState *s) { nfa_insert_arc(nfa, a->type, a->co, a->from, s); }
};

// The mirror image of InChain. An arc is stored with its source state, so an out-arc cannot simply
// change owner: it is inserted anew and the old one released.
struct OutChain
{
	static NfaArc *&head(NfaState *s) { return s->outs; }
	static int	count(const NfaState *s) { return s->nouts; }
	static NfaArc *&next(NfaArc *a) { return a->outchain; }
	static NfaArc *&prev(NfaArc *a) { return a->outchainRev; }
	static const NfaState *far(const NfaArc *a) { return a->to; }
	static constexpr bool can_retarget = false;
	static void add_at(NfaGraph *nfa, const NfaArc *a, NfaState *s) { nfa_add_arc(nfa, a->type, a->co, s, a->to); }
	static void insert_at(NfaGraph *nfa, const NfaArc *a, NfaState *s) { nfa_insert_arc(nfa, a->type, a->co, s, a->to); }
};

/* Orders arcs by the state at their far end, then colour, then type. */
template<typename Chain>
int
cmp_arcs(const NfaArc *a, const NfaArc *b)
{
	// Two arcs compare equal exactly when arc_exists would take them for the same arc, which is
	// how the merges recognise duplicates.
	if (Chain::far(a)->no != Chain::far(b)->no)
		return Chain::far(a)->no < Chain::far(b)->no ? -1 : 1;
	if (a->co != b->co)
		return a->co < b->co ? -1 : 1;
	if (a->type != b->type)
		return a->type < b->type ? -1 : 1;
	return 0;
}

static int
cmp_in(const NfaArc *a, const NfaArc *b)
{
	return cmp_arcs<InChain>(a, b);
}

/* Rebuilds one chain of s in sorted order. */
template<typename Chain>
bool
sort_chain(NfaGraph *nfa, NfaState *s)
{
	int			n = Chain::count(s);
	if (n < 2)
		return true;
	NfaArc	  **arr = (NfaArc **) malloc(n * sizeof(NfaArc *));
	if (arr == nullptr)
	{
		set_error(nfa->v, REG_ESPACE);
		return false;
	}
	int			k = 0;
	for (NfaArc *a = Chain::head(s); a != nullptr; a = Chain::next(a))
		arr[k++] = a;
	std::sort(arr, arr + n, [](const NfaArc *a, const NfaArc *b) { return cmp_arcs<Chain>(a, b) < 0; });
	Chain::head(s) = arr[0];
	Chain::prev(arr[0]) = nullptr;
	for (int i = 0; i < n; i++)
	{
		Chain::next(arr[i]) = i + 1 < n ? arr[i + 1] : nullptr;
		if (i > 0)
			Chain::prev(arr[i]) = arr[i - 1];
	}
	free(arr);
	return true;
}

// Here n arcs are to be added to a chain of m. Adding 3 to 500 or 32 to 32 is done one by one;
// adding 4 to 33 goes by sorting and merging.
static bool
use_merge_path(int n, int m)
{
	return !(n < 4 || (n <= 32 && m <= 32));
}

/*
 * Moves (move true) or copies the arcs of one chain of oldst to newst:
 * in-arcs come to end at newst, out-arcs to start there.  Large chains are
 * sorted and merged so that duplicates cost no search.
 */
template<typename Chain>
void
bulk_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst, bool move)
{
	// The two states must differ: on one and the same state a move would find each arc already
	// present and then release it.
	if (has_error(nfa->v))
		return;
	if (!use_merge_path(Chain::count(oldst), Chain::count(newst)))
	{
		NfaArc	   *a = Chain::head(oldst);
		while (a != nullptr && !has_error(nfa->v))
		{
			NfaArc	   *next = Chain::next(a);
			Chain::add_at(nfa, a, newst);
			if (move)
				nfa_release_arc(nfa, a);
			a = next;
		}
		return;
	}
	if (compile_cancel(nfa->v) || !sort_chain<Chain>(nfa, oldst) || !sort_chain<Chain>(nfa, newst))
		return;
	// With both chains in order, one pass with two cursors is enough. Above 0, b is behind and
	// moves on; at 0, newst already has the arc; below 0, it cannot turn up later in newst, so it
	// is added. Additions go to the head and leave b undisturbed.
	NfaArc	   *a = Chain::head(oldst);
	NfaArc	   *b = Chain::head(newst);
	while (a != nullptr && !has_error(nfa->v))
	{
		NfaArc	   *next = Chain::next(a);
		int			c = b == nullptr ? -1 : cmp_arcs<Chain>(a, b);
		if (c > 0)
		{
			b = Chain::next(b);
			continue;
		}
		if (c == 0)
		{
			if (move)
				nfa_release_arc(nfa, a);
		}
		else if (move && Chain::can_retarget)
			nfa_change_target(nfa, a, newst);
		else
		{
			Chain::insert_at(nfa, a, newst);
			if (move)
				nfa_release_arc(nfa, a);
		}
		a = next;
	}
}

void
nfa_move_in_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst)
{
	bulk_arcs<InChain>(nfa, oldst, newst, true);
}

void
nfa_copy_in_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst)
{
	bulk_arcs<InChain>(nfa, oldst, newst, false);
}

void
nfa_move_out_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst)
{
	bulk_arcs<OutChain>(nfa, oldst, newst, true);
}

void
nfa_copy_out_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst)
{
	bulk_arcs<OutChain>(nfa, oldst, newst, false);
}

// Sorts the caller's array and strips its duplicates in place, and sorts the in-chain of s as
// well. New arcs end up in front of the old ones, which remove_empty_arcs uses to find where the
// old ones start.
void
nfa_merge_in_arcs(NfaGraph *nfa, NfaState *s, NfaArc **arcs, int n)
{
	if (has_error(nfa->v) || n == 0 || compile_cancel(nfa->v) || !sort_chain<InChain>(nfa, s))
		return;
	std::sort(arcs, arcs + n, [](const NfaArc *a, const NfaArc *b) { return cmp_in(a, b) < 0; });
	int			k = 0;
	for (int i = 0; i < n; i++)
		if (k == 0 || cmp_in(arcs[k - 1], arcs[i]) != 0)
			arcs[k++] = arcs[i];
	NfaArc	   *b = s->ins;
	for (int i = 0; i < k && !has_error(nfa->v);)
	{
		int			c = b == nullptr ? -1 : cmp_in(arcs[i], b);
		if (c > 0)
			b = b->inchain;
		else
		{
			if (c < 0)
				nfa_insert_arc(nfa, arcs[i]->type, arcs[i]->co, arcs[i]->from, s);
			i++;
		}
	}
}

void
nfa_clone_out_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *from, NfaState *to, int type)
{
	for (NfaArc *a = oldst->outs; a != nullptr && !has_error(nfa->v); a = a->outchain)
	{
		if (compile_cancel(nfa->v))
			return;
		if (!arc_exists(from, to, type, a->co))
			nfa_insert_arc(nfa, type, a->co, from, to);
	}
}

// Clearing the mark before recursing ends the walk at loops. It also stops at unmarked states, so
// marks that lie behind one are not reached.
void
nfa_clear_scratch(NfaGraph *nfa, NfaState *s)
{
	if (s->tmp == nullptr)
		return;
	if (compile_stack_deep(nfa->v))
		return;
	s->tmp = nullptr;
	for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
	{
		nfa_clear_scratch(nfa, a->to);
		if (has_error(nfa->v))
			return;
	}
}

// Gives each state it enters a counterpart, held in tmp, and copies the out-arcs between
// counterparts. tmp is set before the recursion, so a loop finds the counterpart instead of
// recursing again; a mark set beforehand stops the walk in the same way.
static void
copy_traverse(NfaGraph *nfa, NfaState *s, NfaState *stmp)
{
	if (s->tmp != nullptr)
		return;
	if (compile_stack_deep(nfa->v))
		return;
	s->tmp = stmp != nullptr ? stmp : nfa_new_state(nfa);
	if (s->tmp == nullptr)
		return;
	for (NfaArc *a = s->outs; a != nullptr && !has_error(nfa->v); a = a->outchain)
	{
		copy_traverse(nfa, a->to, nullptr);
		if (has_error(nfa->v))
			return;
		nfa_copy_arc(nfa, a, s->tmp, a->to->tmp);
	}
}

/* Clears every state's scratch pointer, without recursion. */
void
nfa_clear_all_scratch(NfaGraph *nfa)
{
	for (NfaState *s = nfa->states; s != nullptr; s = s->next)
		s->tmp = nullptr;
}

// Presetting stop's mark to the new end makes arcs into stop land there and keeps the walk from
// leaving through stop. For start -x- p -y- stop, the result is from -x- p' -y- to, with one new
// state p'. Marks must be null on entry.
void
nfa_copy_subgraph(NfaGraph *nfa, NfaState *start, NfaState *stop, NfaState *from, NfaState *to)
{
	if (has_error(nfa->v))
		return;
	// The traversal would return at once on the mark of stop and leave the two new ends
	// unconnected, hence the empty arc.
	if (start == stop)
	{
		nfa_add_arc(nfa, ARC_EMPTY, 0, from, to);
		return;
	}
	stop->tmp = to;
	copy_traverse(nfa, start, from);
	stop->tmp = nullptr;
	if (has_error(nfa->v))
		nfa_clear_all_scratch(nfa);
	else
	{
		nfa_clear_scratch(nfa, start);
		if (has_error(nfa->v))
			nfa_clear_all_scratch(nfa);
	}
}

// A state under way is marked with itself, which ends the recursion at loops and keeps the state
// from being dropped while a caller still works on it. A target is dropped once its last in-arc is
// gone.
static void
delete_traverse(NfaGraph *nfa, NfaState *s)
{
	if (s->nouts == 0 || s->tmp != nullptr)
		return;
	if (compile_stack_deep(nfa->v))
		return;
	s->tmp = s;
	NfaArc	   *a;
	while ((a = s->outs) != nullptr)
	{
		NfaState   *to = a->to;
		delete_traverse(nfa, to);
		if (has_error(nfa->v))
			return;
		nfa_release_arc(nfa, a);
		if (to->nins == 0 && to->tmp == nullptr)
			nfa_drop_state(nfa, to);
	}
	s->tmp = nullptr;
}

// Both end states survive: right is marked beforehand, so the walk neither enters nor drops it.
// States in between should have no in-arcs from elsewhere, as they would lose their out-arcs yet
// stay in the graph.
void
nfa_delete_subgraph(NfaGraph *nfa, NfaState *left, NfaState *right)
{
	if (has_error(nfa->v))
		return;
	right->tmp = right;
	delete_traverse(nfa, left);
	left->tmp = nullptr;
	right->tmp = nullptr;
	if (has_error(nfa->v))
		nfa_clear_all_scratch(nfa);
}

// A graph with a parent takes over the parent's four colours, so the parent's must be set first.
// It has to run before nfa_optimize, which puts these colours on the anchor arcs.
void
nfa_add_boundary_colors(NfaGraph *nfa)
{
	if (nfa->parent == nullptr)
	{
		nfa->start_colors[0] = color_new_pseudo(nfa->cm);
		nfa->start_colors[1] = color_new_pseudo(nfa->cm);
		nfa->end_colors[0] = color_new_pseudo(nfa->cm);
		nfa->end_colors[1] = color_new_pseudo(nfa->cm);
	}
	else
	{
		for (int i = 0; i < 2; i++)
		{
			nfa->start_colors[i] = nfa->parent->start_colors[i];
			nfa->end_colors[i] = nfa->parent->end_colors[i];
		}
	}
}

}							/* namespace vqre */
