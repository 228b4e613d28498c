/*
 * regex_parse.cpp
 *	  The parser: reads the scanner's tokens and builds, at once, the main
 *	  NFA of the pattern between the graph's pattern_start and pattern_end
 *	  states, and the subexpression tree that tells the matcher where a
 *	  match must be dissected (captures, backreferences, quantified parts
 *	  whose preferences clash).  Where nothing needs dissecting only the NFA
 *	  is built.  Lookahead constraints go into a table of their own.
 */
#include "regex_internal.h"

namespace vqre
{

namespace
{

bool
see(const CompileState *v, int token)
{
	return v->token == token;
}

void
next(CompileState *v)
{
	lex_next(v);
}

bool
eat(CompileState *v, int token)
{
	if (v->token != token)
		return false;
	lex_next(v);
	return true;
}

void
empty_arc(CompileState *v, NfaState *from, NfaState *to)
{
	nfa_add_arc(v->nfa, ARC_EMPTY, 0, from, to);
}

SubexprNode *
new_subexpr_node(CompileState *v, int op, int flags, NfaState *begin, NfaState *end)
{
	if (compile_stack_deep(v))
		return nullptr;
	SubexprNode *t = v->treefree;
	if (t != nullptr)
		v->treefree = t->left;
	else
	{
		t = (SubexprNode *) malloc(sizeof(SubexprNode));
		if (t == nullptr)
		{
			set_error(v, REG_ESPACE);
			return nullptr;
		}
		t->chain = v->treechain;
		v->treechain = t;
	}
	t->op = (char) op;
	t->flags = (uint8_t) flags;
	t->id = 0;
	t->group_number = 0;
	t->min = t->max = 1;
	t->left = t->right = nullptr;
	t->begin = begin;
	t->end = end;
	memset(&t->cnfa, 0, sizeof(CompactNfa));
	return t;
}

void
grow_captures(CompileState *v, int wanted)
{
	size_t		n = (size_t) wanted * 3 / 2 + 1;
	SubexprNode **p;
	if (v->subs == v->sub10)
	{
		p = (SubexprNode **) malloc(n * sizeof(SubexprNode *));
		if (p != nullptr)
			memcpy(p, v->subs, v->nsubs * sizeof(SubexprNode *));
	}
	else
		p = (SubexprNode **) realloc(v->subs, n * sizeof(SubexprNode *));
	if (p == nullptr)
	{
		set_error(v, REG_ESPACE);
		return;
	}
	v->subs = p;
	for (size_t i = v->nsubs; i < n; i++)
		v->subs[i] = nullptr;
	v->nsubs = n;
}

int
new_lookahead(CompileState *v, NfaState *begin, NfaState *end, int sense)
{
	int			n;
	SubexprNode *p;
	if (v->nlacons == 0)
	{
		p = (SubexprNode *) malloc(2 * sizeof(SubexprNode));
		n = 1;
		if (p != nullptr)
			v->nlacons = 2;
	}
	else
	{
		p = (SubexprNode *) realloc(v->lacons, (v->nlacons + 1) * sizeof(SubexprNode));
		n = v->nlacons;
		if (p != nullptr)
			v->nlacons++;
	}
	if (p == nullptr)
	{
		set_error(v, REG_ESPACE);
		return 0;
	}
	v->lacons = p;
	SubexprNode *sub = &p[n];
	memset(sub, 0, sizeof(SubexprNode));
	memset(&p[0], 0, sizeof(SubexprNode));
	sub->begin = begin;
	sub->end = end;
	sub->group_number = sense;
	return n;
}

/* ---- characters, vectors and brackets ---- */

void
add_char_vector(CompileState *v, const CharVector *cv, NfaState *lp, NfaState *rp)
{
	for (int i = 0; i < cv->nchrs && !has_error(v); i++)
		nfa_add_arc(v->nfa, ARC_PLAIN, color_split_char(v->cm, cv->chrs[i]), lp, rp);
	for (int i = 0; i < cv->nranges && !has_error(v); i++)
	{
		chr			from = cv->ranges[i * 2];
		chr			to = cv->ranges[i * 2 + 1];
		if (from <= to)
			color_split_range(v->nfa, v->cm, from, to, lp, rp);
	}
}

void
add_literal_char(CompileState *v, chr c, NfaState *lp, NfaState *rp)
{
	if (!(v->cflags & REG_ICASE))
	{
		nfa_add_arc(v->nfa, ARC_PLAIN, color_split_char(v->cm, c), lp, rp);
		return;
	}
	CharVector *cv = case_variants(v, c);
	if (cv != nullptr)
		add_char_vector(v, cv, lp, rp);
}

/* Reads the name of [. .], [= =] or [: :]; the opener is the current token. */
void
scan_name(CompileState *v, const chr **startp, const chr **endp)
{
	*startp = v->scan_pos;
	next(v);
	*endp = *startp;
	while (see(v, TOK_CHAR))
	{
		*endp = v->scan_pos;
		next(v);
	}
	next(v);
}

/* Reads a name and checks it is not empty; false after an error. */
bool
scan_nonempty_name(CompileState *v, int empty_code, const chr **startp, const chr **endp)
{
	scan_name(v, startp, endp);
	if (*startp >= *endp)
		set_error(v, empty_code);
	return !has_error(v);
}

/* [.name.]: the collating element it names; false after an error. */
bool
scan_collating_element(CompileState *v, chr *c)
{
	const chr  *startp;
	const chr  *endp;
	if (!scan_nonempty_name(v, REG_ECOLLATE, &startp, &endp))
		return false;
	*c = collating_element(v, startp, endp);
	return !has_error(v);
}

void
bracket_part(CompileState *v, NfaState *lp, NfaState *rp)
{
	const chr  *startp;
	const chr  *endp;
	chr			startc;
	chr			endc;
	bool		fold = (v->cflags & REG_ICASE) != 0;
	switch (v->token)
	{
		case TOK_RANGE_DASH:
			set_error(v, REG_ERANGE);
			return;
		case TOK_CHAR:
			{
				chr			c = (chr) v->token_value;
				next(v);
				if (!see(v, TOK_RANGE_DASH))
				{
					add_literal_char(v, c, lp, rp);
					return;
				}
				startc = c;
			}
			break;
		case TOK_COLLATING:
			if (!scan_collating_element(v, &startc))
				return;
			break;
		case TOK_EQUIV_CLASS:
			{
				if (!scan_collating_element(v, &startc))
					return;
				CharVector *cv = equivalence_class(v, startc, fold);
				if (cv != nullptr)
					add_char_vector(v, cv, lp, rp);
				return;
			}
		case TOK_CHAR_CLASS:
			{
				if (!scan_nonempty_name(v, REG_ECTYPE, &startp, &endp))
					return;
				CharVector *cv = char_class(v, startp, endp, fold);
				if (cv != nullptr)
					add_char_vector(v, cv, lp, rp);
				return;
			}
		default:
			set_error(v, REG_ASSERT);
			return;
	}
	if (see(v, TOK_RANGE_DASH))
	{
		next(v);
		switch (v->token)
		{
			case TOK_CHAR:
			case TOK_RANGE_DASH:
				endc = (chr) v->token_value;
				next(v);
				break;
			case TOK_COLLATING:
				if (!scan_collating_element(v, &endc))
					return;
				break;
			default:
				set_error(v, REG_ERANGE);
				return;
		}
	}
	else
		endc = startc;
	if (startc != endc)
		note_info(v, INFO_UNPORTABLE);
	CharVector *cv = char_range(v, startc, endc, fold);
	if (cv != nullptr)
		add_char_vector(v, cv, lp, rp);
}

/* The current token is the '['; ends with the ']' as current token. */
void
parse_bracket(CompileState *v, NfaState *lp, NfaState *rp)
{
	next(v);
	while (!see(v, ']') && !see(v, TOK_END) && !has_error(v))
		bracket_part(v, lp, rp);
	colors_commit(v->nfa);
}

void
parse_bracket_negated(CompileState *v, NfaState *lp, NfaState *rp)
{
	NfaState   *left = nfa_new_state(v->nfa);
	NfaState   *right = nfa_new_state(v->nfa);
	if (has_error(v))
		return;
	parse_bracket(v, left, right);
	if (v->cflags & REG_LINE_DOT)
		nfa_add_arc(v->nfa, ARC_PLAIN, v->nlcolor, left, right);
	if (!has_error(v))
		colors_missing_arcs(v->nfa, v->cm, ARC_PLAIN, left, lp, rp);
	nfa_drop_state(v->nfa, left);
	nfa_drop_state(v->nfa, right);
}

/* Builds the word-character set once and reads the token after the word test. */
void
word_set(CompileState *v)
{
	if (v->wordchrs != nullptr)
	{
		next(v);
		return;
	}
	NfaState   *left = nfa_new_state(v->nfa);
	NfaState   *right = nfa_new_state(v->nfa);
	if (has_error(v))
		return;
	size_t		len;
	const chr  *text = word_set_text(&len);
	lex_push_text(v, text, text + len);
	next(v);
	parse_bracket(v, left, right);
	next(v);
	if (!has_error(v))
		v->wordchrs = left;
}

void
word_arcs(CompileState *v, int dir, NfaState *lp, NfaState *rp)
{
	nfa_clone_out_arcs(v->nfa, v->wordchrs, lp, rp, dir);
}

void
nonword_arcs(CompileState *v, int dir, NfaState *lp, NfaState *rp)
{
	int			anchor = dir == ARC_AHEAD ? ARC_END_ANCHOR : ARC_START_ANCHOR;
	nfa_add_arc(v->nfa, anchor, 1, lp, rp);
	nfa_add_arc(v->nfa, anchor, 0, lp, rp);
	colors_missing_arcs(v->nfa, v->cm, dir, v->wordchrs, lp, rp);
}

/* lp to rp through a new state: a word or non-word character before, and after. */
void
word_test(CompileState *v, bool word_before, bool word_after, NfaState *lp, NfaState *rp)
{
	NfaState   *s = nfa_new_state(v->nfa);
	if (has_error(v))
		return;
	(word_before ? word_arcs : nonword_arcs)(v, ARC_BEHIND, lp, s);
	(word_after ? word_arcs : nonword_arcs)(v, ARC_AHEAD, s, rp);
}

int
scan_bound_number(CompileState *v)
{
	int			n = 0;
	while (see(v, TOK_DIGIT) && n < BOUND_MAX)
	{
		n = n * 10 + v->token_value;
		next(v);
	}
	if (see(v, TOK_DIGIT) || n > BOUND_MAX)
	{
		set_error(v, REG_BADBR);
		return 0;
	}
	return n;
}

void build_repetition(CompileState *v, NfaState *lp, NfaState *rp, int m, int n);
SubexprNode *parse_sequence(CompileState *v, int stopper, int kind, NfaState *left, NfaState *right,
							bool partial);

/* An atom just parsed: its tree node (none for most), the token that began it, and its group number. */
struct Atom
{
	SubexprNode *node;
	int			type;
	int			subno;
};

/* The bounds of a quantifier and its preference. */
struct Bounds
{
	int			m;
	int			n;
	int			prefer;
};

/* A lookahead constraint: its body in the table, and an arc naming its entry. */
void
parse_lookahead(CompileState *v, NfaState *lp, NfaState *rp)
{
	NfaGraph   *nfa = v->nfa;
	int			sense = v->token_value;
	next(v);
	NfaState   *s = nfa_new_state(nfa);
	NfaState   *s2 = nfa_new_state(nfa);
	if (has_error(v))
		return;
	SubexprNode *t = parse_alternation(v, ')', PARSE_LOOKAHEAD, s, s2);
	free_subexpr_tree(v, t);
	next(v);
	if (has_error(v))
		return;
	int			index = new_lookahead(v, s, s2, sense);
	if (has_error(v))
		return;
	nfa_add_arc(nfa, ARC_LOOKAHEAD, (color) index, lp, rp);
}

/*
 * The anchors, word tests and lookahead constraints, which take no
 * quantifier: whether the token was one of them.
 */
bool
parse_constraint(CompileState *v, NfaState *lp, NfaState *rp)
{
	NfaGraph   *nfa = v->nfa;

	switch (v->token)
	{
		case '^':
			nfa_add_arc(nfa, ARC_START_ANCHOR, 1, lp, rp);
			if (v->cflags & REG_LINE_ANCHORS)
				nfa_add_arc(nfa, ARC_BEHIND, v->nlcolor, lp, rp);
			next(v);
			return true;
		case '$':
			nfa_add_arc(nfa, ARC_END_ANCHOR, 1, lp, rp);
			if (v->cflags & REG_LINE_ANCHORS)
				nfa_add_arc(nfa, ARC_AHEAD, v->nlcolor, lp, rp);
			next(v);
			return true;
		case TOK_STRING_BEGIN:
			nfa_add_arc(nfa, ARC_START_ANCHOR, 1, lp, rp);
			nfa_add_arc(nfa, ARC_START_ANCHOR, 0, lp, rp);
			next(v);
			return true;
		case TOK_STRING_END:
			nfa_add_arc(nfa, ARC_END_ANCHOR, 1, lp, rp);
			nfa_add_arc(nfa, ARC_END_ANCHOR, 0, lp, rp);
			next(v);
			return true;
		case TOK_WORD_START:
			word_set(v);
			word_test(v, false, true, lp, rp);
			return true;
		case TOK_WORD_END:
			word_set(v);
			word_test(v, true, false, lp, rp);
			return true;
		case TOK_WORD_BOUNDARY:
			word_set(v);
			word_test(v, false, true, lp, rp);
			word_test(v, true, false, lp, rp);
			return true;
		case TOK_NOT_WORD_BOUNDARY:
			word_set(v);
			word_test(v, true, true, lp, rp);
			word_test(v, false, false, lp, rp);
			return true;
		case TOK_LOOKAHEAD:
			parse_lookahead(v, lp, rp);
			return true;
		default:
			return false;
	}
}

/*
 * A group: its body between two new states joined to lp and rp.  A
 * capturing group takes the next number and is wrapped in a '(' node; any
 * other is treated as an ordinary atom, with no node of its own.
 */
void
parse_group(CompileState *v, int kind, NfaState *lp, NfaState *rp, Atom *a)
{
	NfaGraph   *nfa = v->nfa;
	bool		cap = kind != PARSE_LOOKAHEAD && v->token_value == 1;
	if (cap)
	{
		a->subno = ++v->nsubexp;
		if ((size_t) a->subno >= v->nsubs)
			grow_captures(v, a->subno);
	}
	else
		a->type = TOK_CHAR;
	next(v);
	NfaState   *s = nfa_new_state(nfa);
	NfaState   *s2 = nfa_new_state(nfa);
	if (has_error(v))
		return;
	empty_arc(v, lp, s);
	empty_arc(v, s2, rp);
	if (has_error(v))
		return;
	a->node = parse_alternation(v, ')', kind, s, s2);
	next(v);
	if (has_error(v))
		return;
	if (cap)
	{
		v->subs[a->subno] = a->node;
		SubexprNode *t = new_subexpr_node(v, '(', a->node->flags | HAS_CAPTURE, lp, rp);
		if (has_error(v))
			return;
		t->group_number = a->subno;
		t->left = a->node;
		a->node = t;
	}
}

/* A backreference to a closed group: a 'b' node and a placeholder empty arc. */
void
parse_backref(CompileState *v, int kind, NfaState *lp, NfaState *rp, Atom *a)
{
	if (kind == PARSE_LOOKAHEAD || (size_t) v->token_value >= v->nsubs ||
		v->subs[v->token_value] == nullptr)
	{
		set_error(v, REG_ESUBREG);
		return;
	}
	a->node = new_subexpr_node(v, 'b', HAS_BACKREF, lp, rp);
	if (has_error(v))
		return;
	a->subno = v->token_value;
	a->node->group_number = a->subno;
	empty_arc(v, lp, rp);
	next(v);
}

/* An atom that may take a quantifier, between lp and rp. */
Atom
parse_quantifiable(CompileState *v, int kind, NfaState *lp, NfaState *rp)
{
	NfaGraph   *nfa = v->nfa;
	Atom		a = {nullptr, v->token, 0};

	switch (v->token)
	{
		case '*':
		case '+':
		case '?':
		case '{':
			set_error(v, REG_BADRPT);
			break;
		case ')':
			if ((v->cflags & REG_ADVANCED) != REG_EXTENDED)
			{
				set_error(v, REG_EPAREN);
				break;
			}
			note_info(v, INFO_PAREN_MISMATCH);
			add_literal_char(v, ')', lp, rp);
			colors_commit(nfa);
			next(v);
			break;
		case TOK_CHAR:
			add_literal_char(v, (chr) v->token_value, lp, rp);
			colors_commit(nfa);
			if (has_error(v))
				break;
			next(v);
			break;
		case '[':
			if (v->token_value == 1)
				parse_bracket(v, lp, rp);
			else
				parse_bracket_negated(v, lp, rp);
			next(v);
			break;
		case '.':
			colors_all_arcs(nfa, v->cm, ARC_PLAIN, (v->cflags & REG_LINE_DOT) ? v->nlcolor : COLOR_NONE, lp, rp);
			next(v);
			break;
		case '(':
			parse_group(v, kind, lp, rp, &a);
			break;
		case TOK_BACKREF:
			parse_backref(v, kind, lp, rp, &a);
			break;
		default:
			set_error(v, REG_ASSERT);
			break;
	}
	return a;
}

/* The quantifier after an atom; none means 1 to 1 with no preference. */
Bounds
parse_quantifier(CompileState *v)
{
	Bounds		q = {1, 1, 0};

	switch (v->token)
	{
		case '*':
		case '+':
		case '?':
			q.m = v->token == '+' ? 1 : 0;
			q.n = v->token == '?' ? 1 : BOUND_INFINITE;
			q.prefer = v->token_value ? PREFER_LONGEST : PREFER_SHORTEST;
			next(v);
			break;
		case '{':
			next(v);
			q.m = scan_bound_number(v);
			if (eat(v, ','))
			{
				q.n = see(v, TOK_DIGIT) ? scan_bound_number(v) : BOUND_INFINITE;
				if (q.m > q.n)
				{
					set_error(v, REG_BADBR);
					break;
				}
				q.prefer = v->token_value ? PREFER_LONGEST : PREFER_SHORTEST;
			}
			else
				q.n = q.m;
			if (!see(v, '}'))
			{
				set_error(v, REG_BADBR);
				break;
			}
			next(v);
			break;
		default:
			break;
	}
	return q;
}

/* Bounds {0} and {0,0}: the atom goes, leaving one empty arc. */
void
drop_atom(CompileState *v, const Atom *a, NfaState *lp, NfaState *rp)
{
	if (a->node != nullptr)
		free_subexpr_tree(v, a->node);
	if (a->type == '(')
		v->subs[a->subno] = nullptr;
	nfa_delete_subgraph(v->nfa, lp, rp);
	empty_arc(v, lp, rp);
}

/*
 * An atom that needs a place in the tree: it gets a node of its own
 * between two new states, a start state *s0 is made behind lp, a '.' node
 * over lp to rp takes the atom as its left child, and top becomes a '.'
 * node of the branch so far and that node, which is returned (null on an
 * error).
 */
SubexprNode *
place_in_tree(CompileState *v, NfaState *lp, NfaState *rp, SubexprNode *top, Atom *a, int prefer,
			  NfaState **s0)
{
	NfaGraph   *nfa = v->nfa;

	if (a->node == nullptr)
	{
		a->node = new_subexpr_node(v, '=', 0, lp, rp);
		if (has_error(v))
			return nullptr;
	}

	SubexprNode *atom = a->node;
	NfaState   *s = nfa_new_state(nfa);
	NfaState   *s2 = nfa_new_state(nfa);
	if (has_error(v))
		return nullptr;
	nfa_move_out_arcs(nfa, lp, s);
	nfa_move_in_arcs(nfa, rp, s2);
	if (has_error(v))
		return nullptr;
	atom->begin = s;
	atom->end = s2;
	*s0 = nfa_new_state(nfa);
	if (has_error(v))
		return nullptr;
	empty_arc(v, lp, *s0);
	if (has_error(v))
		return nullptr;

	SubexprNode *t = new_subexpr_node(v, '.', merge_flags(prefer, atom->flags), lp, rp);
	if (has_error(v))
		return nullptr;
	t->left = atom;

	top->left = new_subexpr_node(v, '=', top->flags, top->begin, lp);
	if (has_error(v))
		return nullptr;
	top->op = '.';
	top->right = t;
	return t;
}

/*
 * A quantified backreference: the referenced group's subgraph, as finally
 * built, copied in place of the placeholder and repeated.  Returns the
 * state the branch continues from.
 */
NfaState *
repeat_backref(CompileState *v, const Atom *a, const Bounds *q, NfaState *s0)
{
	NfaGraph   *nfa = v->nfa;
	SubexprNode *atom = a->node;

	nfa_delete_subgraph(nfa, atom->begin, atom->end);
	nfa_copy_subgraph(nfa, v->subs[a->subno]->begin, v->subs[a->subno]->end, atom->begin, atom->end);
	if (has_error(v))
		return nullptr;
	empty_arc(v, s0, atom->begin);
	build_repetition(v, atom->begin, atom->end, q->m, q->n);
	atom->min = (short) q->m;
	atom->max = (short) q->n;
	atom->flags |= merge_flags(q->prefer, atom->flags);
	return atom->end;
}

/*
 * x{m,n} with m >= 1 and no backreference inside becomes x{m-1,n-1}
 * followed by x, so that captures live only in the last copy.  Returns the
 * state the branch continues from.
 */
NfaState *
repeat_peeled(CompileState *v, SubexprNode *t, const Atom *a, const Bounds *q, NfaState *s0)
{
	SubexprNode *atom = a->node;

	nfa_copy_subgraph(v->nfa, atom->begin, atom->end, s0, atom->begin);
	build_repetition(v, s0, atom->begin, q->m - 1, q->n == BOUND_INFINITE ? q->n : q->n - 1);
	int			f = merge_flags(q->prefer, atom->flags);
	SubexprNode *cat = new_subexpr_node(v, '.', f, s0, atom->end);
	if (has_error(v))
		return nullptr;
	cat->left = new_subexpr_node(v, '=', preference(f), s0, atom->begin);
	if (has_error(v))
		return nullptr;
	cat->right = atom;
	t->left = cat;
	return atom->end;
}

/*
 * Bounds from 0, or a backreference inside: a '*' node over a repeated
 * copy of the atom.  Returns the state the branch continues from.
 */
NfaState *
repeat_iteration(CompileState *v, SubexprNode *t, const Atom *a, const Bounds *q, NfaState *s0)
{
	NfaGraph   *nfa = v->nfa;
	SubexprNode *atom = a->node;
	NfaState   *s3 = nfa_new_state(nfa);
	if (has_error(v))
		return nullptr;
	nfa_move_out_arcs(nfa, atom->end, s3);
	if (has_error(v))
		return nullptr;
	nfa_copy_subgraph(nfa, atom->begin, atom->end, s0, s3);
	build_repetition(v, s0, s3, q->m, q->n);
	int			f = merge_flags(q->prefer, atom->flags);
	SubexprNode *it = new_subexpr_node(v, '*', f, s0, s3);
	if (has_error(v))
		return nullptr;
	it->min = (short) q->m;
	it->max = (short) q->n;
	it->left = atom;
	t->left = it;
	return s3;
}

/*
 * The rest of the branch, from the state after the atom to rp, becomes the
 * right child of top's '.' node; the flags go up to it and to top.
 */
void
finish_branch(CompileState *v, int stopper, int kind, NfaState *from, NfaState *rp, SubexprNode *top)
{
	SubexprNode *t = top->right;
	if (!(see(v, '|') || see(v, stopper) || see(v, TOK_END)))
		t->right = parse_sequence(v, stopper, kind, from, rp, true);
	else
	{
		empty_arc(v, from, rp);
		t->right = new_subexpr_node(v, '=', 0, from, rp);
	}
	if (has_error(v))
		return;
	t->flags |= merge_flags(t->flags, t->right->flags);
	top->flags |= merge_flags(top->flags, t->flags);
}

void
parse_atom(CompileState *v, int stopper, int kind, NfaState *lp, NfaState *rp, SubexprNode *top)
{
	if (parse_constraint(v, lp, rp))
		return;

	Atom		a = parse_quantifiable(v, kind, lp, rp);
	if (has_error(v))
		return;
	const Bounds q = parse_quantifier(v);
	if (has_error(v))
		return;

	if (q.m == 0 && q.n == 0)
	{
		drop_atom(v, &a, lp, rp);
		return;
	}

	/* Simple: nothing to record in the tree, only the NFA rewritten for the bounds. */
	const int	f = top->flags | q.prefer | (a.node != nullptr ? a.node->flags : 0);
	if (a.type != '(' && a.type != TOK_BACKREF && !flags_messy(flags_up(f)))
	{
		if (!(q.m == 1 && q.n == 1))
			build_repetition(v, lp, rp, q.m, q.n);
		if (a.node != nullptr)
			free_subexpr_tree(v, a.node);
		top->flags = (uint8_t) f;
		return;
	}

	/* A capture, a backreference or mixed preferences: the atom gets its place in the tree. */
	NfaState   *s0;
	SubexprNode *t = place_in_tree(v, lp, rp, top, &a, q.prefer, &s0);
	if (t == nullptr)
		return;

	NfaState   *after;
	if (a.type == TOK_BACKREF)
		after = repeat_backref(v, &a, &q, s0);
	else if (q.m == 1 && q.n == 1)
	{
		empty_arc(v, s0, a.node->begin);
		after = a.node->end;
	}
	else if (q.m > 0 && !(a.node->flags & HAS_BACKREF))
		after = repeat_peeled(v, t, &a, &q, s0);
	else
		after = repeat_iteration(v, t, &a, &q, s0);
	if (has_error(v))
		return;

	finish_branch(v, stopper, kind, after, rp, top);
}

SubexprNode *
parse_sequence(CompileState *v, int stopper, int kind, NfaState *left, NfaState *right, bool partial)
{
	NfaState   *lp = left;
	bool		seencontent = false;
	SubexprNode *t = new_subexpr_node(v, '=', 0, left, right);
	if (has_error(v))
		return nullptr;
	while (!see(v, '|') && !see(v, stopper) && !see(v, TOK_END))
	{
		if (seencontent)
		{
			lp = nfa_new_state(v->nfa);
			if (has_error(v))
				return nullptr;
			nfa_move_in_arcs(v->nfa, right, lp);
		}
		seencontent = true;
		parse_atom(v, stopper, kind, lp, right, t);
		if (has_error(v))
			return nullptr;
	}
	if (!seencontent)
	{
		if (!partial)
			note_info(v, INFO_UNSPECIFIED);
		empty_arc(v, left, right);
	}
	return t;
}

void
build_repetition(CompileState *v, NfaState *lp, NfaState *rp, int m, int n)
{
	enum
	{
		ZERO, ONE, SOME, INF
	};
	auto		reduce = [](int x) { return x == BOUND_INFINITE ? INF : x > 1 ? SOME : x == 1 ? ONE : ZERO; };
	int			rm = reduce(m);
	int			rn = reduce(n);
	NfaGraph   *nfa = v->nfa;
	NfaState   *s;
	NfaState   *s2;
	if (has_error(v))
		return;
	switch (rm * 4 + rn)
	{
		case ZERO * 4 + ZERO:
			nfa_delete_subgraph(nfa, lp, rp);
			empty_arc(v, lp, rp);
			break;
		case ZERO * 4 + ONE:
			empty_arc(v, lp, rp);
			break;
		case ZERO * 4 + SOME:
			build_repetition(v, lp, rp, 1, n);
			empty_arc(v, lp, rp);
			break;
		case ZERO * 4 + INF:
			s = nfa_new_state(nfa);
			if (s == nullptr)
				return;
			nfa_move_out_arcs(nfa, lp, s);
			nfa_move_in_arcs(nfa, rp, s);
			empty_arc(v, lp, s);
			empty_arc(v, s, rp);
			break;
		case ONE * 4 + ONE:
			break;
		case ONE * 4 + SOME:
			s = nfa_new_state(nfa);
			if (s == nullptr)
				return;
			nfa_move_out_arcs(nfa, lp, s);
			nfa_copy_subgraph(nfa, s, rp, lp, s);
			build_repetition(v, lp, s, 1, n - 1);
			empty_arc(v, lp, s);
			break;
		case ONE * 4 + INF:
			s = nfa_new_state(nfa);
			s2 = nfa_new_state(nfa);
			if (has_error(v))
				return;
			nfa_move_out_arcs(nfa, lp, s);
			nfa_move_in_arcs(nfa, rp, s2);
			empty_arc(v, lp, s);
			empty_arc(v, s2, rp);
			empty_arc(v, s2, s);
			break;
		case SOME * 4 + SOME:
		case SOME * 4 + INF:
			s = nfa_new_state(nfa);
			if (s == nullptr)
				return;
			nfa_move_out_arcs(nfa, lp, s);
			nfa_copy_subgraph(nfa, s, rp, lp, s);
			build_repetition(v, lp, s, m - 1, rn == INF ? n : n - 1);
			break;
		default:
			set_error(v, REG_ASSERT);
			break;
	}
}

}							/* namespace */

SubexprNode *
parse_alternation(CompileState *v, int stopper, int kind, NfaState *init, NfaState *final)
{
	SubexprNode *branches = new_subexpr_node(v, '|', PREFER_LONGEST, init, final);
	if (has_error(v))
		return nullptr;
	SubexprNode *branch = branches;
	bool		first = true;
	do
	{
		if (!first)
		{
			branch->right = new_subexpr_node(v, '|', PREFER_LONGEST, init, final);
			if (has_error(v))
				return nullptr;
			branch = branch->right;
		}
		first = false;
		NfaState   *left = nfa_new_state(v->nfa);
		NfaState   *right = nfa_new_state(v->nfa);
		if (has_error(v))
			return nullptr;
		empty_arc(v, init, left);
		empty_arc(v, right, final);
		if (has_error(v))
			return nullptr;
		branch->left = parse_sequence(v, stopper, kind, left, right, false);
		if (has_error(v))
			return nullptr;
		branch->flags |= flags_up(branch->flags | branch->left->flags);
		if ((branch->flags & ~branches->flags) != 0)
			for (SubexprNode *t = branches; t != branch; t = t->right)
				t->flags |= branch->flags;
	} while (eat(v, '|'));
	if (!see(v, stopper))
		set_error(v, REG_EPAREN);
	if (has_error(v))
		return nullptr;
	if (branch == branches)
	{
		SubexprNode *t = branch->left;
		branch->left = nullptr;
		free_subexpr_tree(v, branch);
		branches = t;
	}
	else if (!flags_messy(branches->flags))
	{
		free_subexpr_tree(v, branches->left);
		branches->left = nullptr;
		free_subexpr_tree(v, branches->right);
		branches->right = nullptr;
		branches->op = '=';
	}
	return branches;
}

/*
 * Frees a tree in constant stack space: the chains of alternatives and
 * concatenations are as long as the pattern, far deeper than recursion
 * could follow.  A node with a left child is rotated right until it has
 * none; then it goes, and its right subtree is next.
 */
void
free_subexpr_tree(CompileState *v, SubexprNode *t)
{
	while (t != nullptr)
	{
		if (t->left != nullptr)
		{
			SubexprNode *l = t->left;

			t->left = l->right;
			l->right = t;
			t = l;
			continue;
		}
		SubexprNode *next = t->right;

		cnfa_free(&t->cnfa);
		t->flags = 0;
		t->left = t->right = nullptr;
		if (v != nullptr && v->treechain != nullptr)
		{
			t->left = v->treefree;
			v->treefree = t;
		}
		else
			free(t);
		t = next;
	}
}

/* Numbers in preorder; the right child is followed by the loop, so a chain costs no stack. */
int
number_tree(SubexprNode *t, int start)
{
	int			i = start;

	for (; t != nullptr; t = t->right)
	{
		t->id = (short) i++;
		if (t->left != nullptr)
			i = number_tree(t->left, i);
	}
	return i;
}

void
mark_tree_in_use(SubexprNode *t)
{
	for (; t != nullptr; t = t->right)
	{
		t->flags |= NODE_IN_USE;
		if (t->left != nullptr)
			mark_tree_in_use(t->left);
	}
}

void
sweep_dead_nodes(CompileState *v)
{
	SubexprNode *next;
	for (SubexprNode *t = v->treechain; t != nullptr; t = next)
	{
		next = t->chain;
		if (!(t->flags & NODE_IN_USE))
		{
			cnfa_free(&t->cnfa);
			free(t);
		}
	}
	v->treechain = nullptr;
	v->treefree = nullptr;
}

}							/* namespace vqre */
