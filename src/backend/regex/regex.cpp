/*
 * regex.cpp
 *	  The exported calls of the regular-expression engine: compile, run,
 *	  result texts, free, the fixed prefix of an anchored pattern and the
 *	  read-only export of the search NFA and its colours.  Compilation
 *	  scans and parses the pattern into the main NFA and the subexpression
 *	  tree, compacts one NFA per tree node and lookahead constraint and the
 *	  search NFA; every failure frees what the compile built.
 */
#include "regex_internal.h"

#include <cstdint>
#include <cstdio>

using namespace vqre;

namespace
{

bool		no_cancel(void)
{
	// Stands in until vq_regex_install_ops supplies a cancel test, so a compile or match without
	// one runs to its end.
	return false;
}

/*
 * Without the server's stack test, recursion is bounded against the stack
 * address noted when the engine was entered.
 */
uintptr_t	stack_base = 0;
constexpr uintptr_t DEFAULT_STACK_LIMIT = 2u << 20;

bool		default_stack_exhausted(void)
{
	char		here;
	// Before the first entry there is no base to measure from, so the test reports that stack is
	// left.
	if (stack_base == 0)
		return false;
	uintptr_t	a = stack_base;
	uintptr_t	b = (uintptr_t) &here;
	// The difference is taken whichever address is larger, so the test does not depend on the
	// direction the stack grows. The limit is 2u << 20 = 2097152 bytes: a frame 3 MiB from the
	// noted base reports exhaustion, one 1 MiB away does not.
	return (a > b ? a - b : b - a) > DEFAULT_STACK_LIMIT;
}

void
note_stack_base(void)
{
	// The address of a local marks the current depth. Each entry that can recurse must note it
	// afresh, because callers enter the engine at different depths.
	char		here;
	stack_base = (uintptr_t) &here;
}

void		release_handle(RegexHandle *handle);

// One table serves all handles: vq_regcomp stores its address, not a copy, so hooks installed
// later also apply to patterns compiled before.
RegexOps	engine_ops = {release_handle, no_cancel, default_stack_exhausted};

void
free_lacons(SubexprNode *lacons, int n)
{
	// Slot 0 is never used for a constraint; the compile loop in vq_regcomp starts at 1 too. With
	// a null array and n of 0 this does nothing.
	for (int i = 1; i < n; i++)
		cnfa_free(&lacons[i].cnfa);
	free(lacons);
}

// Takes ownership of g and frees the structure itself, so the caller must have dropped its
// pointer, as both callers do.
void
free_internals(RegexInternals *g)
{
	g->magic = 0;
	colormap_free(&g->cmap);
	free_subexpr_tree(nullptr, g->tree);
	free_lacons(g->lacons, g->nlacons);
	cnfa_free(&g->search);
	free(g);
}

// Frees what the handle holds but not the handle, which belongs to the caller. The cleared magic
// makes a repeated release return at once and makes vq_regexec answer REG_INVARG.
void
release_handle(RegexHandle *handle)
{
	if (handle->magic != REGEX_HANDLE_MAGIC)
		return;
	RegexInternals *g = handle->internals;
	handle->magic = 0;
	handle->internals = nullptr;
	handle->ops = nullptr;
	if (g != nullptr)
		free_internals(g);
}

/* Frees the compile state; on failure also everything compiled and the handle's contents. */
int
finish_compile(CompileState *v, int err)
{
	RegexHandle *re = v->re;
	// The table starts as the array inside the compile state and is heap memory only if it was
	// replaced since.
	if (v->subs != v->sub10)
		free(v->subs);
	if (v->nfa != nullptr)
		nfa_destroy(v->nfa);
	// On success vq_regcomp has already moved the tree and the constraints to the internals and
	// nulled these pointers, so only a failed compile frees them here.
	if (v->tree != nullptr)
		free_subexpr_tree(v, v->tree);
	if (v->treechain != nullptr)
		sweep_dead_nodes(v);
	if (v->lacons != nullptr)
		free_lacons(v->lacons, v->nlacons);
	free(v->cv);
	if (err != REG_OKAY)
	{
		RegexInternals *g = re->internals;
		re->magic = 0;
		re->internals = nullptr;
		re->ops = nullptr;
		if (g != nullptr)
		{
			// Ownership moves to g only after the last failure check, so what v held was freed
			// above. Clearing these fields keeps free_internals from touching it a second time.
			g->tree = nullptr;
			g->lacons = nullptr;
			g->nlacons = 0;
			free_internals(g);
		}
	}
	return err;
}

struct ErrorRow
{
	int			code;
	const char *name;
	const char *message;
};

// The lookups in vq_regerror stop at the row with the negative code, so that row must stay last
// and every real code must be zero or more.
const ErrorRow error_table[] = {
	{REG_OKAY, "REG_OKAY", "no errors detected"},
	{REG_NOMATCH, "REG_NOMATCH", "failed to match"},
	{REG_BADPAT, "REG_BADPAT", "invalid regexp (reg version 0.8)"},
	{REG_ECOLLATE, "REG_ECOLLATE", "invalid collating element"},
	{REG_ECTYPE, "REG_ECTYPE", "invalid character class"},
	{REG_EESCAPE, "REG_EESCAPE", "invalid escape \\ sequence"},
	{REG_ESUBREG, "REG_ESUBREG", "invalid backreference number"},
	{REG_EBRACK, "REG_EBRACK", "brackets [] not balanced"},
	{REG_EPAREN, "REG_EPAREN", "parentheses () not balanced"},
	{REG_EBRACE, "REG_EBRACE", "braces {} not balanced"},
	{REG_BADBR, "REG_BADBR", "invalid repetition count(s)"},
	{REG_ERANGE, "REG_ERANGE", "invalid character range"},
	{REG_ESPACE, "REG_ESPACE", "out of memory"},
	{REG_BADRPT, "REG_BADRPT", "quantifier operand invalid"},
	{REG_ASSERT, "REG_ASSERT", "\"cannot happen\" -- you found a bug"},
	{REG_INVARG, "REG_INVARG", "invalid argument to regex function"},
	{REG_MIXED, "REG_MIXED", "character widths of regex and string differ"},
	{REG_BADOPT, "REG_BADOPT", "invalid embedded option"},
	{REG_ETOOBIG, "REG_ETOOBIG", "regular expression is too complex"},
	{REG_ECOLORS, "REG_ECOLORS", "too many colors"},
	{REG_CANCEL, "REG_CANCEL", "operation cancelled"},
	{-1, "", "oops"},
};


}							/* namespace */

namespace vqre
{

void
set_error(CompileState *v, int code)
{
	// The first error is the one reported; later ones, often its consequences, do not replace it.
	// The token becomes the end token in either case, so the parser sees no more input and
	// unwinds.
	if (v->err == REG_OKAY)
		v->err = code;
	v->token = TOK_END;
}

bool
compile_cancel(CompileState *v)
{
	if (v->ops->is_cancel_pending())
	{
		set_error(v, REG_CANCEL);
		return true;
	}
	return false;
}

bool
compile_stack_deep(CompileState *v)
{
	// Running out of stack during a compile is reported as a pattern that is too complex, not as a
	// crash or a memory failure.
	if (v->ops->is_stack_exhausted())
	{
		set_error(v, REG_ETOOBIG);
		return true;
	}
	return false;
}

}							/* namespace vqre */

void
vq_regex_install_ops(bool (*is_cancel_pending) (void), bool (*is_stack_exhausted) (void))
{
	// A null argument puts the built-in test back, so the table never holds a null hook and
	// callers need no check.
	engine_ops.is_cancel_pending = is_cancel_pending ? is_cancel_pending : no_cancel;
	engine_ops.is_stack_exhausted = is_stack_exhausted ? is_stack_exhausted : default_stack_exhausted;
}

int
vq_regcomp(RegexHandle *re, const vq_regex_char *pattern, size_t length, int flags,
		   vq_regex_oid collation)
{
	if (re == nullptr || pattern == nullptr)
		return REG_INVARG;
	if ((flags & REG_LITERAL) && (flags & 0x00E3))
		return REG_INVARG;
	if ((flags & REG_ADVANCED_FEATURES) && !(flags & REG_EXTENDED))
		return REG_INVARG;
	note_stack_base();
	// The collation is set per call, not per handle; vq_regexec and vq_regprefix set it again from
	// the value saved in the handle.
	vq_set_regex_collation(collation);

	CompileState state;
	CompileState *v = &state;
	memset(v, 0, sizeof(CompileState));
	v->re = re;
	v->ops = &engine_ops;
	v->scan_pos = pattern;
	v->scan_end = pattern + length;
	v->cflags = flags;
	// Ten subexpression slots come with the state itself; finish_compile compares against this
	// address to decide whether to free the table.
	v->subs = v->sub10;
	v->nsubs = 10;
	v->nlcolor = COLOR_NONE;
	v->token = TOK_START;

	// The handle is marked valid before anything is built. From here on every return must go
	// through finish_compile, which takes the mark back on failure.
	re->ops = &engine_ops;
	re->magic = REGEX_HANDLE_MAGIC;
	re->info = 0;
	re->char_size = sizeof(chr);
	re->collation = collation;
	re->subexpression_count = 0;
	re->internals = nullptr;

	RegexInternals *g = (RegexInternals *) malloc(sizeof(RegexInternals));
	if (g == nullptr)
		return finish_compile(v, REG_ESPACE);
	memset(g, 0, sizeof(RegexInternals));
	re->internals = g;
	colormap_init(v, &g->cmap);
	v->cm = &g->cmap;

	v->nfa = nfa_create(v, v->cm, nullptr);
	if (has_error(v))
		return finish_compile(v, v->err);
	v->cv = charvec_new(100, 20);
	if (v->cv == nullptr)
		return finish_compile(v, REG_ESPACE);

	lex_begin(v);
	if (has_error(v))
		return finish_compile(v, v->err);
	// Newline needs a colour of its own before parsing starts, since dots and line anchors in the
	// pattern are built against nlcolor.
	if (v->cflags & (REG_LINE_DOT | REG_LINE_ANCHORS))
	{
		v->nlcolor = color_split_char(v->cm, lex_newline());
		colors_commit(v->nfa);
		if (has_error(v))
			return finish_compile(v, v->err);
	}
	v->tree = parse_alternation(v, TOK_END, PARSE_PLAIN, v->nfa->pattern_start, v->nfa->pattern_end);
	if (has_error(v))
		return finish_compile(v, v->err);
	nfa_add_boundary_colors(v->nfa);
	if (has_error(v))
		return finish_compile(v, v->err);
	// Nodes are numbered from 1, and the result, kept as g->ntree, sizes the per-node matcher
	// array in vq_regexec.
	v->ntree = number_tree(v->tree, 1);
	// Marking has to precede the sweep, which would otherwise take nodes of the finished tree for
	// dead ones.
	mark_tree_in_use(v->tree);
	sweep_dead_nodes(v);
	int			bits = compile_tree_nfas(v, v->tree);
	if (has_error(v))
		return finish_compile(v, v->err);
	re->info |= bits & (INFO_IMPOSSIBLE | INFO_EMPTY_MATCH);
	for (int i = 1; i < v->nlacons; i++)
		compile_node_nfa(v, &v->lacons[i]);
	if (has_error(v))
		return finish_compile(v, v->err);
	if (v->tree->flags & PREFER_SHORTEST)
		re->info |= INFO_SHORTEST;
	// The tree nodes have their own compact NFAs by now, so the main NFA can be altered. The added
	// loop lets it find a match starting anywhere, and the result becomes g->search.
	nfa_optimize(v->nfa);
	nfa_add_search_loop(v->nfa);
	nfa_compact(v->nfa, &g->search);
	if (has_error(v))
		return finish_compile(v, v->err);

	g->magic = REGEX_INTERNALS_MAGIC;
	g->cflags = v->cflags;
	g->info = re->info;
	g->nsub = re->subexpression_count = (size_t) v->nsubexp;
	g->tree = v->tree;
	// Clearing v's pointers completes the handover; otherwise finish_compile would free the tree
	// and constraints that g now owns.
	v->tree = nullptr;
	g->ntree = v->ntree;
	g->compare = (v->cflags & REG_ICASE) ? compare_nocase : compare_exact;
	g->lacons = v->lacons;
	g->nlacons = v->nlacons;
	v->lacons = nullptr;
	v->nlacons = 0;
	return finish_compile(v, REG_OKAY);
}

int
vq_regexec(RegexHandle *re, const vq_regex_char *string, size_t length, size_t search_offset,
		   RegexMatchDetails *details, size_t match_count, RegexMatch *matches, int eflags)
{
	if (re == nullptr || string == nullptr || re->magic != REGEX_HANDLE_MAGIC)
		return REG_INVARG;
	if (re->char_size != sizeof(chr))
		return REG_MIXED;
	if (search_offset > length)
		return REG_INVARG;
	note_stack_base();
	vq_set_regex_collation(re->collation);
	RegexInternals *g = re->internals;
	if ((g->cflags & REG_REPORT_EXTENT) && details == nullptr)
		return REG_INVARG;
	if (g->info & INFO_IMPOSSIBLE)
		return REG_NOMATCH;
	// The caller's array is then left unwritten, whatever size was passed.
	if (g->cflags & REG_NOSUB)
		match_count = 0;

	MatchState *ms = (MatchState *) malloc(sizeof(MatchState));
	if (ms == nullptr)
		return REG_ESPACE;
	RegexMatch	local[20];
	DfaMatcher *local_dfas[40];
	ms->re = re;
	ms->g = g;
	ms->eflags = eflags;
	ms->details = details;
	ms->start = string;
	ms->search_start = string + search_offset;
	ms->stop = string + length;
	ms->err = REG_OKAY;
	ms->pmatch = matches;
	ms->nmatch = match_count;
	bool		backref = (g->info & INFO_BACKREF) != 0;
	// Back references need every group's position during matching, even if the caller asked for
	// fewer. With 19 groups the 20 entries fit in the local array; with 25 groups, 26 entries are
	// allocated.
	if (backref)
	{
		ms->nmatch = g->nsub + 1;
		ms->pmatch = ms->nmatch <= 20 ? local : (RegexMatch *) malloc(ms->nmatch * sizeof(RegexMatch));
	}
	ms->subdfas = g->ntree <= 40 ? local_dfas : (DfaMatcher **) malloc(g->ntree * sizeof(DfaMatcher *));
	int			st;
	if (ms->pmatch == nullptr && ms->nmatch > 0)
		st = REG_ESPACE;
	else if (ms->subdfas == nullptr)
		st = REG_ESPACE;
	else
	{
		for (int i = 0; i < g->ntree; i++)
			ms->subdfas[i] = nullptr;
		st = match_run(ms);
		// An error noted in the match state overrides an apparent success.
		if (st == REG_OKAY && ms->err != REG_OKAY)
			st = ms->err;
	}
	if (st == REG_OKAY && ms->pmatch != matches && match_count > 0)
	{
		// Only a private array needs copying back. With 2 groups and match_count 5, ms->nmatch is
		// 3: entries 1 to 4 are first set to -1, then entries 0 to 2 are copied, leaving 3 and 4
		// as unset.
		for (size_t i = 1; i < match_count; i++)
			matches[i].start = matches[i].end = -1;
		size_t		n = match_count < ms->nmatch ? match_count : ms->nmatch;
		memcpy(matches, ms->pmatch, n * sizeof(RegexMatch));
	}
	if (ms->subdfas != nullptr)
	{
		for (int i = 0; i < g->ntree; i++)
			dfa_destroy(ms->subdfas[i]);
		if (ms->subdfas != local_dfas)
			free(ms->subdfas);
	}
	if (backref && ms->pmatch != local)
		free(ms->pmatch);
	free(ms);
	return st;
}

// After a failed compile or an earlier free the ops pointer is null, and the call does nothing.
void
vq_regfree(RegexHandle *handle)
{
	if (handle != nullptr && handle->ops != nullptr)
		handle->ops->release(handle);
}

// Returns the size the full text needs, terminator included, even when the buffer is smaller. For
// the name and code conversions the buffer is also the input and is overwritten by the answer.
size_t
vq_regerror(int code, const RegexHandle *, char *buffer, size_t buffer_size)
{
	char		convbuf[64];
	const char *text = nullptr;
	const ErrorRow *row;
	if (code == REG_NAME_TO_CODE)
	{
		for (row = error_table; row->code >= 0; row++)
			if (buffer && strcmp(row->name, buffer) == 0)
				break;
		// An unknown name ends on the last row and yields "-1".
		snprintf(convbuf, sizeof(convbuf), "%d", row->code);
		text = convbuf;
	}
	else if (code == REG_CODE_TO_NAME)
	{
		int			icode = buffer ? atoi(buffer) : 0;
		for (row = error_table; row->code >= 0; row++)
			if (row->code == icode)
				break;
		if (row->code >= 0)
			text = row->name;
		else
		{
			// The code is printed unsigned, so an unknown -1 becomes REG_4294967295.
			snprintf(convbuf, sizeof(convbuf), "REG_%u", (unsigned) icode);
			text = convbuf;
		}
	}
	else
	{
		for (row = error_table; row->code >= 0; row++)
			if (row->code == code)
				break;
		if (row->code >= 0)
			text = row->message;
		else
		{
			snprintf(convbuf, sizeof(convbuf), "*** unknown regex error code 0x%x ***", code);
			text = convbuf;
		}
	}
	size_t		len = strlen(text) + 1;
	if (buffer_size > 0)
	{
		// "out of memory" needs 14 bytes: a buffer of 14 gets it whole, while a buffer of 8 gets
		// the first 7 characters and a terminator, and 14 is still returned.
		size_t		copy = len <= buffer_size ? len - 1 : buffer_size - 1;
		memmove(buffer, text, copy);
		buffer[copy] = '\0';
	}
	return len;
}

/* The literal text every match begins with, from the root's compact NFA. */
static int
find_prefix(const CompactNfa *cnfa, const RegexColorMap *cm, chr *string, size_t *slength)
{
	auto		is_begin = [cnfa](color co) { return pair_has(cnfa->start_colors, co); };
	auto		is_end = [cnfa](color co) { return pair_has(cnfa->end_colors, co); };
	int			st = cnfa->origin;
	int			nextst = -1;
	for (const CompactArc *ca = cnfa->states[st]; ca->co != COLOR_NONE; ca++)
	{
		// An ordinary colour leaving the origin means that a match may begin after other text, so
		// the pattern is not anchored and has no fixed prefix.
		if (!is_begin(ca->co))
			return REG_NOMATCH;
		if (nextst == -1)
			nextst = ca->to;
		else if (nextst != ca->to)
			return REG_NOMATCH;
	}
	if (nextst == -1)
		return REG_NOMATCH;
	// Each round follows one state and adds at most one character. It goes on while a single
	// colour leads on to a single state, so for ^abc it collects a, b and c.
	do
	{
		st = nextst;
		nextst = -1;
		color		thiscolor = COLOR_NONE;
		for (const CompactArc *ca = cnfa->states[st]; ca->co != COLOR_NONE; ca++)
		{
			if (is_begin(ca->co))
				continue;
			// If the text may end here, or the arc carries no colour of the map, the next
			// character is not certain and the prefix stops before it.
			if (is_end(ca->co) || ca->co >= cnfa->color_count)
			{
				thiscolor = COLOR_NONE;
				break;
			}
			// Two arcs of one colour to different states still fix the character but not the way
			// on: it is appended and the loop then ends. Two different colours fix nothing.
			if (thiscolor == COLOR_NONE)
			{
				thiscolor = ca->co;
				nextst = ca->to;
			}
			else if (thiscolor == ca->co)
				nextst = -1;
			else
			{
				thiscolor = COLOR_NONE;
				break;
			}
		}
		if (thiscolor == COLOR_NONE)
			break;
		const ColorDescriptor *cd = &cm->cd[thiscolor];
		// A colour shared by several characters, as for [ab], leaves a choice and ends the prefix.
		if (cd->nchrs != 1 || (cd->flags & COLOR_PSEUDO))
			break;
		chr			c = cd->firstchr;
		// The recorded first character counts only if the map still gives it this colour. The
		// length test keeps the write inside the buffer, which vq_regprefix sizes to nstates
		// characters.
		if (color_get(cm, c) != thiscolor || *slength >= (size_t) cnfa->nstates)
			break;
		string[(*slength)++] = c;
	} while (nextst != -1);
	nextst = -1;
	for (const CompactArc *ca = cnfa->states[st]; ca->co != COLOR_NONE; ca++)
	{
		if (!is_end(ca->co))
		{
			nextst = -1;
			break;
		}
		if (nextst == -1)
			nextst = ca->to;
		else if (nextst != ca->to)
		{
			nextst = -1;
			break;
		}
	}
	// The prefix is the whole match only if every arc out of the last state is on an end colour
	// and leads to the final state. So ^abc$ is exact, and ^$ is exact with length 0.
	if (nextst == cnfa->terminus)
		return REG_PREFIX_EXACT;
	return *slength > 0 ? REG_PREFIX_ONLY : REG_NOMATCH;
}

// On either prefix result the caller owns the buffer and must free it, even at length 0; it has no
// terminator, so the length must be used. On other results that get past the first check, the
// outputs stay null and 0.
int
vq_regprefix(RegexHandle *re, vq_regex_char **prefix_out, size_t *length_out)
{
	if (prefix_out == nullptr || length_out == nullptr)
		return REG_INVARG;
	*prefix_out = nullptr;
	*length_out = 0;
	if (re == nullptr || re->magic != REGEX_HANDLE_MAGIC)
		return REG_INVARG;
	if (re->char_size != sizeof(chr))
		return REG_MIXED;
	note_stack_base();
	vq_set_regex_collation(re->collation);
	RegexInternals *g = re->internals;
	if (g->info & INFO_IMPOSSIBLE)
		return REG_NOMATCH;
	// The root's NFA is used because the search NFA has the added loop and would look unanchored.
	const CompactNfa *cnfa = &g->tree->cnfa;
	chr		   *buf = (chr *) malloc(cnfa->nstates * sizeof(chr));
	if (buf == nullptr)
		return REG_ESPACE;
	size_t		len = 0;
	int			st = find_prefix(cnfa, &g->cmap, buf, &len);
	if (st == REG_PREFIX_ONLY || st == REG_PREFIX_EXACT)
	{
		*prefix_out = buf;
		*length_out = len;
	}
	else
		free(buf);
	return st;
}

// Makes no check, so the export calls need a successfully compiled handle; the pointer is valid
// only until that handle is freed.
static const CompactNfa *
search_nfa(const RegexHandle *handle)
{
	return &handle->internals->search;
}

int
vq_reg_getnumstates(const RegexHandle *handle)
{
	return search_nfa(handle)->nstates;
}

int
vq_reg_getinitialstate(const RegexHandle *handle)
{
	return search_nfa(handle)->origin;
}

int
vq_reg_getfinalstate(const RegexHandle *handle)
{
	return search_nfa(handle)->terminus;
}

int
vq_reg_getnumoutarcs(const RegexHandle *handle, int state)
{
	const CompactNfa *cnfa = search_nfa(handle);
	if (state < 0 || state >= cnfa->nstates)
		return 0;
	int			n = 0;
	// Arcs at or above color_count carry no colour of the map and are left out. vq_reg_getoutarcs
	// applies the same test, so this count is the limit that fetches all its arcs.
	for (const CompactArc *ca = cnfa->states[state]; ca->co != COLOR_NONE; ca++)
		if (ca->co < cnfa->color_count)
			n++;
	return n;
}

void
vq_reg_getoutarcs(const RegexHandle *handle, int state, int *arcs, int limit)
{
	const CompactNfa *cnfa = search_nfa(handle);
	if (state < 0 || state >= cnfa->nstates || limit < 1)
		return;
	int			n = 0;
	for (const CompactArc *ca = cnfa->states[state]; ca->co != COLOR_NONE && n < limit; ca++)
		if (ca->co < cnfa->color_count)
		{
			// Each arc takes two ints, colour then target state, so the array must hold 2 * limit:
			// the second arc goes to elements 2 and 3.
			arcs[2 * n] = ca->co;
			arcs[2 * n + 1] = ca->to;
			n++;
		}
}

int
vq_reg_getnumcolors(const RegexHandle *handle)
{
	// Colours run from 0 to max, so the count can include pseudo colours, for which
	// vq_reg_getnumcharacters returns -1.
	return (int) handle->internals->cmap.max + 1;
}

bool
vq_reg_colorisbegin(const RegexHandle *handle, int colour)
{
	const CompactNfa *cnfa = search_nfa(handle);
	return colour == cnfa->start_colors[0] || colour == cnfa->start_colors[1];
}

bool
vq_reg_colorisend(const RegexHandle *handle, int colour)
{
	const CompactNfa *cnfa = search_nfa(handle);
	return colour == cnfa->end_colors[0] || colour == cnfa->end_colors[1];
}

static bool
real_colour(const RegexColorMap *cm, int colour)
{
	// The range is tested before the descriptor is read. Refusing colour 0 is also what lets
	// vq_reg_getcharacters skip the shared fill blocks.
	return colour > 0 && (size_t) colour <= cm->max && !(cm->cd[colour].flags & COLOR_PSEUDO);
}

int
vq_reg_getnumcharacters(const RegexHandle *handle, int colour)
{
	const RegexColorMap *cm = &handle->internals->cmap;
	if (!real_colour(cm, colour))
		return -1;
	return (int) cm->cd[colour].nchrs;
}

void
vq_reg_getcharacters(const RegexHandle *handle, int colour, vq_regex_char *chars, int limit)
{
	const RegexColorMap *cm = &handle->internals->cmap;
	if (!real_colour(cm, colour) || limit < 1)
		return;
	int			n = 0;
	/* ascending order; shared fill blocks hold only white */
	for (int i = 0; i < 256; i++)
	{
		const ColorTree *t1 = cm->tree[0].tptr[i];
		// Pointer equality identifies a shared block, and skipping it here passes over 16777216
		// code points at once; without these tests the walk would cover the full 32-bit range.
		if (t1 == &cm->tree[1])
			continue;
		for (int j = 0; j < 256; j++)
		{
			const ColorTree *t2 = t1->tptr[j];
			if (t2 == &cm->tree[2])
				continue;
			for (int k = 0; k < 256; k++)
			{
				const ColorTree *t3 = t2->tptr[k];
				if (t3 == &cm->tree[3])
					continue;
				for (int l = 0; l < 256; l++)
					if (t3->tcolor[l] == colour)
					{
						// Each tree level supplies one byte of the character: indexes 0, 0, 4 and
						// 22 give 4 * 256 + 22 = 1046.
						chars[n++] = ((chr) i << 24) | ((chr) j << 16) | ((chr) k << 8) | (chr) l;
						if (n >= limit)
							return;
					}
			}
		}
	}
}
