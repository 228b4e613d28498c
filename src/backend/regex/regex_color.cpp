/*
 * regex_color.cpp
 *	  Colour maps: every character has a colour, a class of characters the
 *	  pattern never tells apart, so that the automata run over a small
 *	  alphabet.  The map is a four-level tree indexed by the bytes of the
 *	  character, with shared fill blocks for untouched ranges and one solid
 *	  bottom block per colour for runs of 256 characters of that colour.
 *	  Splitting a set of characters off its colours creates open subcolours,
 *	  which committing turns into colours of their own, duplicating arcs.
 */
#include "regex_internal.h"

namespace vqre
{

// The fill table of a level stands for a range nobody has touched. The code recognises it by
// comparing pointers, so a fill table below the root must never be written through: a store there
// would recolour every range that shares it.
static ColorTree *
fill_of(RegexColorMap *cm, int level)
{
	return &cm->tree[level];
}

void
colormap_init(CompileState *v, RegexColorMap *cm)
{
	cm->magic = COLORMAP_MAGIC;
	cm->v = v;
	// ncds is the capacity of cd, not the number of colours in use. cd starts out pointing into cm
	// itself, so a plain copy of the struct would still refer to the old one's descriptors.
	cm->ncds = 10;
	cm->max = 0;
	cm->free_head = 0;
	cm->cd = cm->cdspace;
	memset(cm->cdspace, 0, sizeof(cm->cdspace));
	// Each entry leads to the shared table one level down, so a fresh map resolves every character
	// to white without a single allocation.
	for (int level = 0; level < 3; level++)
		for (int i = 0; i < 256; i++)
			cm->tree[level].tptr[i] = &cm->tree[level + 1];
	for (int i = 0; i < 256; i++)
		cm->tree[3].tcolor[i] = COLOR_WHITE;
	ColorDescriptor *w = &cm->cd[COLOR_WHITE];
	w->nchrs = CHR_MAX + 1;
	w->sub = COLOR_NONE;
	w->flags = 0;
	w->firstchr = 0;
	w->arcs = nullptr;
	// White's solid block is the bottom fill table, which lies inside cm. That is why
	// colormap_free starts releasing blocks at colour 1.
	w->block = &cm->tree[3];
}

static void
free_tree_level(RegexColorMap *cm, ColorTree *t, int level)
{
	for (int i = 0; i < 256; i++)
	{
		ColorTree  *p = t->tptr[i];
		if (p == fill_of(cm, level + 1))
			continue;
		if (level + 1 < 3)
		{
			free_tree_level(cm, p, level + 1);
			free(p);
		}
		else
		{
			// A solid block holds one colour throughout, so its first entry is enough to find the
			// descriptor that owns it. Many slots may point to such a block, so it is left for
			// colormap_free to release once.
			color		co = p->tcolor[0];
			if (p != cm->cd[co].block)
				free(p);
		}
	}
}

void
colormap_free(RegexColorMap *cm)
{
	if (cm->magic != COLORMAP_MAGIC)
		return;
	cm->magic = 0;
	// The tree goes first, because the walk reads the solid blocks and the descriptors to tell
	// which bottom tables are private.
	free_tree_level(cm, &cm->tree[0], 0);
	for (size_t co = 1; co <= cm->max; co++)
		if (!(cm->cd[co].flags & COLOR_FREE) && cm->cd[co].block != nullptr)
			free(cm->cd[co].block);
	if (cm->cd != cm->cdspace)
		free(cm->cd);
	cm->cd = nullptr;
}

/* Replaces the table *slot by a private copy of itself. */
static bool
private_copy(RegexColorMap *cm, ColorTree **slot)
{
	ColorTree  *n = (ColorTree *) malloc(sizeof(ColorTree));
	if (n == nullptr)
	{
		set_error(cm->v, REG_ESPACE);
		return false;
	}
	// The old table is not freed, since other slots may share it. If the allocation fails, *slot
	// still points to the shared table.
	memcpy(n, *slot, sizeof(ColorTree));
	*slot = n;
	return true;
}

// Gives c the colour co and returns its former colour, or COLOR_NONE on failure. Character counts
// are not touched here; color_split_char adjusts them afterwards.
color
color_set(RegexColorMap *cm, chr c, color co)
{
	if (has_error(cm->v) || co == COLOR_NONE)
		return COLOR_NONE;
	ColorTree  *t = &cm->tree[0];
	for (int level = 0; level < 3; level++)
	{
		// The top three bytes pick the path and the low byte picks the entry: 0x0001F642 goes
		// through 0x00, 0x01 and 0xF6, then to entry 0x42.
		int			b = (c >> (24 - 8 * level)) & 0xFF;
		ColorTree **slot = &t->tptr[b];
		if (*slot == fill_of(cm, level + 1) && !private_copy(cm, slot))
			return COLOR_NONE;
		if (level == 2)
		{
			ColorTree  *bottom = *slot;
			color		prev = bottom->tcolor[c & 0xFF];
			// A solid block serves all runs of its colour, so changing one character in place
			// would change it in each of those runs. The slot gets its own copy first.
			if ((bottom == fill_of(cm, 3) || bottom == cm->cd[prev].block) && !private_copy(cm, slot))
				return COLOR_NONE;
			(*slot)->tcolor[c & 0xFF] = co;
			return prev;
		}
		t = *slot;
	}
	return COLOR_NONE;
}

int
color_max(const RegexColorMap *cm)
{
	if (has_error(cm->v))
		return -1;
	return (int) cm->max;
}

color
color_new(RegexColorMap *cm)
{
	if (has_error(cm->v))
		return COLOR_NONE;
	color		co;
	// Freed numbers are chained through their sub fields, with 0 as the end marker, and are reused
	// before max grows.
	if (cm->free_head != 0)
	{
		co = cm->free_head;
		cm->free_head = cm->cd[co].sub;
	}
	else if (cm->max < cm->ncds - 1)
		co = (color) ++cm->max;
	else
	{
		if (cm->max >= (size_t) MAX_COLOR)
		{
			set_error(cm->v, REG_ECOLORS);
			return COLOR_NONE;
		}
		// Capacity doubles, 10 to 20 to 40, and is clipped to MAX_COLOR + 1 because colour numbers
		// start at 0.
		size_t		n = cm->ncds * 2;
		if (n > (size_t) MAX_COLOR + 1)
			n = MAX_COLOR + 1;
		ColorDescriptor *nd;
		// The first array is part of cm and cannot be given to realloc, so the first growth copies
		// it to the heap.
		if (cm->cd == cm->cdspace)
		{
			nd = (ColorDescriptor *) malloc(n * sizeof(ColorDescriptor));
			if (nd != nullptr)
				memcpy(nd, cm->cdspace, sizeof(cm->cdspace));
		}
		else
			nd = (ColorDescriptor *) realloc(cm->cd, n * sizeof(ColorDescriptor));
		if (nd == nullptr)
		{
			set_error(cm->v, REG_ESPACE);
			return COLOR_NONE;
		}
		// The array may have moved, so a ColorDescriptor pointer taken before a call to color_new
		// must not be used after it.
		cm->cd = nd;
		cm->ncds = n;
		co = (color) ++cm->max;
	}
	ColorDescriptor *cd = &cm->cd[co];
	cd->nchrs = 0;
	cd->sub = COLOR_NONE;
	cd->arcs = nullptr;
	cd->firstchr = 0;
	cd->flags = 0;
	cd->block = nullptr;
	return co;
}

void
color_free(RegexColorMap *cm, color co)
{
	if (co == COLOR_WHITE)
		return;
	ColorDescriptor *cd = &cm->cd[co];
	cd->flags = COLOR_FREE;
	if (cd->block != nullptr)
	{
		free(cd->block);
		cd->block = nullptr;
	}
	// Freeing the top colour also lowers max past free colours just below it. With 5 and 6 free,
	// freeing 7 takes max from 7 to 4, and 5 and 6 then have to leave the free list, or color_new
	// would hand them out while they lie above max.
	if ((size_t) co == cm->max)
	{
		while (cm->max > 0 && (cm->cd[cm->max].flags & COLOR_FREE))
			cm->max--;
		/* drop from the free list every colour now above max */
		color	   *link = &cm->free_head;
		while (*link != 0)
		{
			if ((size_t) *link > cm->max)
				*link = cm->cd[*link].sub;
			else
				link = &cm->cd[*link].sub;
		}
	}
	else
	{
		cd->sub = cm->free_head;
		cm->free_head = co;
	}
}

color
color_new_pseudo(RegexColorMap *cm)
{
	color		co = color_new(cm);
	if (co == COLOR_NONE)
		return COLOR_NONE;
	// No character maps to a pseudocolour. The count of 1 makes color_open_subcolor return it
	// unchanged instead of splitting it.
	cm->cd[co].nchrs = 1;
	cm->cd[co].flags = COLOR_PSEUDO;
	return co;
}

color
color_open_subcolor(RegexColorMap *cm, color co)
{
	if (has_error(cm->v))
		return COLOR_NONE;
	ColorDescriptor *cd = &cm->cd[co];
	// An open subcolour has itself as sub, so a character already split off since the last commit
	// stays where it is when a later range covers it again.
	if (cd->sub != COLOR_NONE)
		return cd->sub;
	// A colour with a single character has nothing to be split from and serves as its own
	// subcolour.
	if (cd->nchrs == 1)
		return co;
	color		sco = color_new(cm);
	if (sco == COLOR_NONE)
		return COLOR_NONE;
	// Indexed afresh through cm->cd, as color_new may have moved the descriptors and left cd
	// stale.
	cm->cd[co].sub = sco;
	cm->cd[sco].sub = sco;
	return sco;
}

color
color_split_char(RegexColorMap *cm, chr c)
{
	color		co = color_get(cm, c);
	color		sco = color_open_subcolor(cm, co);
	if (sco == COLOR_NONE)
		return COLOR_NONE;
	if (sco == co)
		return co;
	if (color_set(cm, c, sco) == COLOR_NONE)
		return COLOR_NONE;
	// The parent's count may drop to 0 here. The colour stays in place until colors_commit moves
	// its arcs over and frees it.
	cm->cd[co].nchrs--;
	if (cm->cd[sco].nchrs == 0)
		cm->cd[sco].firstchr = c;
	cm->cd[sco].nchrs++;
	return sco;
}

/* Gives a whole aligned block of 256 characters its subcolours. */
static void
color_split_block(NfaGraph *nfa, RegexColorMap *cm, chr base, NfaState *left, NfaState *right)
{
	ColorTree  *t = &cm->tree[0];
	ColorTree **slot = nullptr;
	for (int level = 0; level < 3; level++)
	{
		int			b = (base >> (24 - 8 * level)) & 0xFF;
		slot = &t->tptr[b];
		// Only the upper levels need private tables. The slot of the last level is examined as it
		// stands, since a uniform block is replaced by changing the pointer alone.
		if (level < 2)
		{
			if (*slot == fill_of(cm, level + 1) && !private_copy(cm, slot))
				return;
			t = *slot;
		}
	}
	ColorTree  *bottom = *slot;
	color		col = bottom->tcolor[0];
	if (bottom == fill_of(cm, 3) || bottom == cm->cd[col].block)
	{
		color		sco = color_open_subcolor(cm, col);
		if (sco == COLOR_NONE)
			return;
		// The solid block is built once per colour and then shared, so a run of 65536 characters
		// costs one table rather than 256.
		if (cm->cd[sco].block == nullptr)
		{
			ColorTree  *blk = (ColorTree *) malloc(sizeof(ColorTree));
			if (blk == nullptr)
			{
				set_error(cm->v, REG_ESPACE);
				return;
			}
			for (int i = 0; i < 256; i++)
				blk->tcolor[i] = sco;
			cm->cd[sco].block = blk;
		}
		*slot = cm->cd[sco].block;
		nfa_add_arc(nfa, ARC_PLAIN, sco, left, right);
		if (cm->cd[sco].nchrs == 0)
			cm->cd[sco].firstchr = base;
		// When col is itself an open subcolour, sco equals col and the two adjustments cancel out.
		cm->cd[col].nchrs -= 256;
		cm->cd[sco].nchrs += 256;
		return;
	}
	// A mixed block is private to its slot, so it can be changed in place. It is handled by runs
	// of equal colour: 10 entries of one colour followed by 246 of another take two rounds and two
	// arc requests.
	for (int i = 0; i < 256;)
	{
		color		rc = bottom->tcolor[i];
		int			j = i;
		while (j < 256 && bottom->tcolor[j] == rc)
			j++;
		color		sco = color_open_subcolor(cm, rc);
		if (sco == COLOR_NONE)
			return;
		nfa_add_arc(nfa, ARC_PLAIN, sco, left, right);
		if (sco != rc)
		{
			if (cm->cd[sco].nchrs == 0)
				cm->cd[sco].firstchr = base + i;
			for (int k = i; k < j; k++)
				bottom->tcolor[k] = sco;
			cm->cd[rc].nchrs -= j - i;
			cm->cd[sco].nchrs += j - i;
		}
		i = j;
	}
}

void
color_split_range(NfaGraph *nfa, RegexColorMap *cm, chr from, chr to, NfaState *left, NfaState *right)
{
	// The 64-bit counter can step past the largest chr. A counter of type chr could wrap to 0 and
	// never end the loop.
	uint64_t	last = to;
	/* whole aligned blocks of 256 at once, single characters around them */
	for (uint64_t c = from; c <= last && !has_error(cm->v);)
	{
		// At least 256 characters must remain from an aligned start. For 0x1F0 to 0x305, 16 single
		// characters lead up to 0x200, one block covers 0x200 to 0x2FF, and 6 single characters
		// finish.
		if ((c & 0xFF) == 0 && last - c + 1 > 255)
		{
			color_split_block(nfa, cm, (chr) c, left, right);
			c += 256;
		}
		else
		{
			nfa_add_arc(nfa, ARC_PLAIN, color_split_char(cm, (chr) c), left, right);
			c++;
		}
	}
}

void
color_link_arc(RegexColorMap *cm, NfaArc *a)
{
	ColorDescriptor *cd = &cm->cd[a->co];
	a->colorchainRev = nullptr;
	a->colorchain = cd->arcs;
	if (cd->arcs != nullptr)
		cd->arcs->colorchainRev = a;
	cd->arcs = a;
}

// a->co must still be the colour the arc was linked under, because the head of that colour's chain
// may need changing. The back link makes a walk along the chain unnecessary.
void
color_unlink_arc(RegexColorMap *cm, NfaArc *a)
{
	ColorDescriptor *cd = &cm->cd[a->co];
	if (a->colorchainRev == nullptr)
		cd->arcs = a->colorchain;
	else
		a->colorchainRev->colorchain = a->colorchain;
	if (a->colorchain != nullptr)
		a->colorchain->colorchainRev = a->colorchainRev;
	a->colorchain = a->colorchainRev = nullptr;
}

/*
 * Whether the subcolour already has an arc like a, looking through its
 * colour chain only as far as the duplicate check of nfa_add_arc would
 * look at the ends' chains, so that the cheaper of the two searches wins.
 */
enum ArcPresence
{
	ARC_ABSENT,
	ARC_PRESENT,
	ARC_UNKNOWN
};

static ArcPresence
subcolor_has_arc(RegexColorMap *cm, color sco, const NfaArc *a)
{
	// The budget is the smaller of the two end chains. With a budget of 2, a third arc that does
	// not match gives ARC_UNKNOWN, while a chain that ends after two gives ARC_ABSENT.
	int			budget = a->from->nouts < a->to->nins ? a->from->nouts : a->to->nins;
	for (NfaArc *b = cm->cd[sco].arcs; b != nullptr; b = b->colorchain)
	{
		if (b->type == a->type && b->from == a->from && b->to == a->to)
			return ARC_PRESENT;
		if (--budget < 0)
			return ARC_UNKNOWN;
	}
	return ARC_ABSENT;
}

// Closes the open subcolours. After splitting three characters off a fresh map, white keeps the
// rest and each arc on white gains a twin on the new colour, so older arcs still accept the same
// characters.
void
colors_commit(NfaGraph *nfa)
{
	RegexColorMap *cm = nfa->cm;
	for (size_t co = 0; co <= cm->max; co++)
	{
		if (has_error(cm->v))
			return;
		ColorDescriptor *cd = &cm->cd[co];
		if (cd->flags & COLOR_FREE)
			continue;
		color		sco = cd->sub;
		if (sco == COLOR_NONE || (size_t) sco == co)
			continue;
		// Both links are cleared, so the next split of either colour opens a new subcolour.
		cd->sub = COLOR_NONE;
		cm->cd[sco].sub = COLOR_NONE;
		if (cd->nchrs > 0)
		{
			for (NfaArc *a = cd->arcs; a != nullptr; a = a->colorchain)
			{
				ArcPresence p = subcolor_has_arc(cm, sco, a);
				if (p == ARC_UNKNOWN)
					nfa_add_arc(nfa, a->type, sco, a->from, a->to);
				else if (p == ARC_ABSENT && !compile_cancel(cm->v))
					nfa_insert_arc(nfa, a->type, sco, a->from, a->to);
				if (has_error(cm->v))
					return;
			}
		}
		else
		{
			NfaArc	   *a;
			// The parent has no characters left, so its arcs are moved rather than copied.
			// Unlinking removes the head each time, which ends the loop, and it must come before
			// a->co changes.
			while ((a = cd->arcs) != nullptr)
			{
				color_unlink_arc(cm, a);
				a->co = sco;
				color_link_arc(cm, a);
			}
			// The arcs are gone by now, so the number can be reused. For white, color_free does
			// nothing and the colour stays, empty.
			color_free(cm, (color) co);
		}
	}
}

void
colors_all_arcs(NfaGraph *nfa, RegexColorMap *cm, int type, color except, NfaState *from, NfaState *to)
{
	for (size_t co = 0; co <= cm->max && !has_error(cm->v); co++)
	{
		const ColorDescriptor *cd = &cm->cd[co];
		// Open subcolours are passed over because the arc on their parent is carried over to them
		// by colors_commit.
		if ((cd->flags & (COLOR_FREE | COLOR_PSEUDO)) || (color) co == except || (size_t) cd->sub == co)
			continue;
		nfa_add_arc(nfa, type, (color) co, from, to);
	}
}

void
colors_missing_arcs(NfaGraph *nfa, RegexColorMap *cm, int type, NfaState *source, NfaState *from,
					NfaState *to)
{
	for (size_t co = 0; co <= cm->max && !has_error(cm->v); co++)
	{
		const ColorDescriptor *cd = &cm->cd[co];
		if (cd->flags & (COLOR_FREE | COLOR_PSEUDO))
			continue;
		// Builds the complement of source: with colours 0, 1 and 2 and a plain arc out of source
		// on 1 only, arcs on 0 and 2 are added between from and to.
		if (nfa_lookup_out_arc(source, ARC_PLAIN, (color) co) == nullptr)
			nfa_add_arc(nfa, type, (color) co, from, to);
	}
}

}							/* namespace vqre */
