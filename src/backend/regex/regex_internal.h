/*
 * regex_internal.h
 *	  The engine's own structures: colour maps, the NFA graph the compiler
 *	  builds, the compact NFAs the matcher runs, the subexpression tree, the
 *	  compile state, character vectors and the collation selection, the lazy
 *	  DFA and the per-run match state.
 *
 * Everything here is allocated with malloc/realloc/free and reports
 * failures through the compile or match state's error code; nothing throws.
 *
 * src/backend/regex is the library vqregex, which the server library
 * links; a program links it alone (tests/unit/backend/regex does). Its only
 * contacts with the server are the operations table
 * (vq_regex_install_ops: cancel test and stack test) and the collation
 * hooks (vq_regex_install_collation_hooks), which the server installs
 * with RE_install_server_hooks (src/backend/utils/adt/regexp.cpp); a
 * server process calls it before its first pattern: RE_compile_and_cache
 * does so once per process, as must any later direct caller of the engine.
 * Without them, 950 and 951 are plain, 100 follows the process's LC_CTYPE
 * and the database is taken to be UTF8. Without an installed stack test the
 * engine bounds its recursion to 2 MB below the stack address noted when a
 * compile, run or prefix call was entered. Files: scanner regex_lex.cpp,
 * parser regex_parse.cpp, colour maps regex_color.cpp, NFA graph
 * regex_nfa.cpp, optimisation and compact NFAs regex_optimize.cpp,
 * character classes and collations regex_locale.cpp, lazy DFA
 * regex_dfa.cpp, match driver regex_exec.cpp, exported calls with
 * prefix and export regex.cpp; every structure is declared once in
 * regex_internal.h. The space budget of a compile is 100,000 states plus
 * 100,000 arc batches by allocated size (about 150 MB on 64-bit Linux),
 * which is what a compile may take before it fails with REG_ETOOBIG.
 *
 * The engine allocates only with malloc, realloc and free (its Vec never
 * throws), raises no error and frees everything of a failed compile or run.
 *
 * Compiled form: an expression tree; every subtree that matching or
 * dissection needs gets an instruction program, simulated breadth-first
 * (all states at once). The whole match is leftmost, then longest or
 * shortest as the pattern prefers; groups are found by dissecting the match
 * along the tree; patterns with backreferences are verified by backtracking
 * inside the extents the relaxed program (each backreference replaced by
 * its group's expression) allows. A program beyond 150,000 instructions is
 * REG_ETOOBIG, found from the tree before anything is built; dissection or
 * backtracking beyond 50 million steps, or backtracking deeper than 4,000
 * levels, is REG_ETOOBIG too, so every run ends (the plain search is linear
 * and has no budget); parentheses nest at most 1,000 deep (REG_ETOOBIG),
 * and the routines over the tree walk chains of concatenations and
 * alternatives, so no pattern exhausts the stack.
 *
 * Colours are the character intervals that no set of the pattern tells
 * apart (white, colour 0, is the characters of no set), then four
 * pseudo-colours: string begin, line begin, string end, line end. More than
 * 32,767 is REG_ECOLORS.
 */
#ifndef VQ_REGEX_INTERNAL_H
#define VQ_REGEX_INTERNAL_H

#include "regex/regex.h"

#include <cstdlib>
#include <cstring>

namespace vqre
{

typedef vq_regex_char chr;
typedef int16_t color;

/* Highest character the engine knows. */
constexpr chr CHR_MAX = 0x7FFFFFFE;

constexpr color COLOR_WHITE = 0;
constexpr color COLOR_NONE = -1;
constexpr int MAX_COLOR = 32767;

/* Whether co is one of a pair of boundary colours (start or end of string). */
inline bool
pair_has(const color (&pair)[2], color co)
{
	return co == pair[0] || co == pair[1];
}

struct CompileState;
struct NfaArc;
struct NfaState;
struct NfaGraph;

/* ---------------- colour maps ---------------- */

constexpr int COLORMAP_MAGIC = 0x876;
constexpr int COLOR_FREE = 1;
constexpr int COLOR_PSEUDO = 2;

/* One level of the lookup tree: pointers to the next level, or colours. */
union ColorTree
{
	color		tcolor[256];
	ColorTree  *tptr[256];
};

struct ColorDescriptor
{
	uint32_t	nchrs;
	color		sub;			/* open subcolour, or the next free colour */
	int			flags;
	chr			firstchr;
	NfaArc	   *arcs;
	ColorTree  *block;			/* bottom table wholly of this colour */
};

struct RegexColorMap
{
	int			magic;
	CompileState *v;
	size_t		ncds;
	size_t		max;
	color		free_head;		/* 0: no free colour (white is never free) */
	ColorDescriptor *cd;
	ColorDescriptor cdspace[10];
	/* tree[0] is the top table; tree[1..3] are the fills of the levels below */
	ColorTree	tree[4];
};

inline color
color_get(const RegexColorMap *cm, chr c)
{
	return cm->tree[0].tptr[(c >> 24) & 0xFF]->tptr[(c >> 16) & 0xFF]->tptr[(c >> 8) & 0xFF]->tcolor[c & 0xFF];
}

extern void colormap_init(CompileState *v, RegexColorMap *cm);
extern void colormap_free(RegexColorMap *cm);
extern color color_set(RegexColorMap *cm, chr c, color co);
extern int	color_max(const RegexColorMap *cm);
extern color color_new(RegexColorMap *cm);
extern void color_free(RegexColorMap *cm, color co);
extern color color_new_pseudo(RegexColorMap *cm);
extern color color_open_subcolor(RegexColorMap *cm, color co);
extern color color_split_char(RegexColorMap *cm, chr c);
extern void color_split_range(NfaGraph *nfa, RegexColorMap *cm, chr from, chr to, NfaState *left,
							  NfaState *right);
extern void colors_commit(NfaGraph *nfa);
extern void colors_all_arcs(NfaGraph *nfa, RegexColorMap *cm, int type, color except, NfaState *from,
							NfaState *to);
extern void colors_missing_arcs(NfaGraph *nfa, RegexColorMap *cm, int type, NfaState *source,
								NfaState *from, NfaState *to);
extern void color_link_arc(RegexColorMap *cm, NfaArc *a);
extern void color_unlink_arc(RegexColorMap *cm, NfaArc *a);

/* ---------------- NFA graph ---------------- */

enum ArcType
{
	ARC_PLAIN = 1,
	ARC_EMPTY,
	ARC_START_ANCHOR,
	ARC_END_ANCHOR,
	ARC_AHEAD,
	ARC_BEHIND,
	ARC_LOOKAHEAD
};

inline bool
is_constraint_arc(int type)
{
	return type == ARC_START_ANCHOR || type == ARC_END_ANCHOR || type == ARC_AHEAD ||
		type == ARC_BEHIND || type == ARC_LOOKAHEAD;
}

struct NfaArc
{
	int			type;			/* 0 while free */
	color		co;
	NfaState   *from;
	NfaState   *to;
	NfaArc	   *outchain;		/* also the free chain */
	NfaArc	   *outchainRev;
	NfaArc	   *inchain;
	NfaArc	   *inchainRev;
	NfaArc	   *colorchain;
	NfaArc	   *colorchainRev;
};

constexpr int ARCS_INLINE = 10;

struct ArcBatch
{
	ArcBatch   *next;
	NfaArc		a[ARCS_INLINE];
};

struct NfaState
{
	int			no;				/* -1 while free */
	int			flag;
	int			nins;
	int			nouts;
	NfaArc	   *ins;
	NfaArc	   *outs;
	NfaArc	   *free;
	NfaState   *tmp;
	NfaState   *next;
	NfaState   *prev;
	ArcBatch   *batches;
	int			noas;
	NfaArc		oas[ARCS_INLINE];
};

constexpr int FLAG_ORIGIN = '>';
constexpr int FLAG_TERMINUS = '@';

struct NfaGraph
{
	NfaState   *origin;
	NfaState   *pattern_start;
	NfaState   *pattern_end;
	NfaState   *terminus;
	int			nstates;
	NfaState   *states;
	NfaState   *slast;
	NfaState   *free;
	RegexColorMap *cm;
	CompileState *v;
	NfaGraph   *parent;
	color		start_colors[2];
	color		end_colors[2];
};

/* The space budget: this many states and this many arc batches. */
constexpr size_t COMPILE_SPACE_LIMIT = 100000 * sizeof(NfaState) + 100000 * sizeof(ArcBatch);

extern NfaGraph *nfa_create(CompileState *v, RegexColorMap *cm, NfaGraph *parent);
extern void nfa_destroy(NfaGraph *nfa);
extern NfaState *nfa_new_state(NfaGraph *nfa);
extern NfaState *nfa_new_flagged_state(NfaGraph *nfa, int flag);
extern void nfa_drop_state(NfaGraph *nfa, NfaState *s);
extern void nfa_add_arc(NfaGraph *nfa, int type, color co, NfaState *from, NfaState *to);
extern void nfa_insert_arc(NfaGraph *nfa, int type, color co, NfaState *from, NfaState *to);
extern void nfa_release_arc(NfaGraph *nfa, NfaArc *a);
extern void nfa_change_target(NfaGraph *nfa, NfaArc *a, NfaState *to);
extern void nfa_copy_arc(NfaGraph *nfa, const NfaArc *a, NfaState *from, NfaState *to);
extern bool nfa_has_real_out_arc(const NfaState *s);
extern NfaArc *nfa_lookup_out_arc(NfaState *s, int type, color co);
extern void nfa_move_in_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst);
extern void nfa_copy_in_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst);
extern void nfa_move_out_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst);
extern void nfa_copy_out_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *newst);
extern void nfa_merge_in_arcs(NfaGraph *nfa, NfaState *s, NfaArc **arcs, int n);
extern void nfa_clone_out_arcs(NfaGraph *nfa, NfaState *oldst, NfaState *from, NfaState *to, int type);
extern void nfa_copy_subgraph(NfaGraph *nfa, NfaState *start, NfaState *stop, NfaState *from,
							  NfaState *to);
extern void nfa_delete_subgraph(NfaGraph *nfa, NfaState *left, NfaState *right);
extern void nfa_add_boundary_colors(NfaGraph *nfa);
extern void nfa_clear_scratch(NfaGraph *nfa, NfaState *s);
extern void nfa_clear_all_scratch(NfaGraph *nfa);

/* ---------------- compact NFA ---------------- */

constexpr int HAS_LOOKAHEAD = 1;
constexpr unsigned char NO_PROGRESS = 1;

struct CompactArc
{
	color		co;
	int			to;
};

struct CompactNfa
{
	int			nstates;
	int			color_count;
	int			flags;
	int			origin;
	int			terminus;
	color		start_colors[2];
	color		end_colors[2];
	unsigned char *stflags;
	CompactArc **states;
	CompactArc *arcs;
};

extern void cnfa_free(CompactNfa *cnfa);

/* ---------------- subexpression tree ---------------- */

constexpr int PREFER_LONGEST = 0x01;
constexpr int PREFER_SHORTEST = 0x02;
constexpr int MIXED_PREFERENCE = 0x04;
constexpr int HAS_CAPTURE = 0x08;
constexpr int HAS_BACKREF = 0x10;
constexpr int NODE_IN_USE = 0x40;

constexpr int BOUND_MAX = 255;
constexpr int BOUND_INFINITE = 256;

struct SubexprNode
{
	char		op;
	uint8_t		flags;
	short		id;
	int			group_number;
	short		min;
	short		max;
	SubexprNode *left;
	SubexprNode *right;
	NfaState   *begin;
	NfaState   *end;
	CompactNfa	cnfa;
	SubexprNode *chain;
};

inline int
preference(int f)
{
	return f & (PREFER_LONGEST | PREFER_SHORTEST);
}

inline int
flags_up(int f)
{
	return (f & ~(PREFER_LONGEST | PREFER_SHORTEST)) |
		(((f & PREFER_LONGEST) && (f & PREFER_SHORTEST)) ? MIXED_PREFERENCE : 0);
}

inline bool
flags_messy(int f)
{
	return (f & (MIXED_PREFERENCE | HAS_CAPTURE | HAS_BACKREF)) != 0;
}

inline int
merge_flags(int f1, int f2)
{
	return flags_up(f1 | f2) | (preference(f1) ? preference(f1) : preference(f2));
}

/* ---------------- character vectors ---------------- */

struct CharVector
{
	int			nchrs;
	int			chrspace;
	int			nranges;
	int			rangespace;
	chr		   *chrs;
	chr		   *ranges;			/* pairs: first, last */
};

extern CharVector *charvec_new(int nchrs, int nranges);
extern CharVector *charvec_get(CompileState *v, int nchrs, int nranges);
inline void
charvec_push_char(CharVector *cv, chr c)
{
	cv->chrs[cv->nchrs++] = c;
}
inline void
charvec_push_range(CharVector *cv, chr from, chr to)
{
	cv->ranges[cv->nranges * 2] = from;
	cv->ranges[cv->nranges * 2 + 1] = to;
	cv->nranges++;
}

/* ---------------- collation selection and classes ---------------- */

enum Strategy
{
	STRATEGY_ASCII,
	STRATEGY_WIDE,
	STRATEGY_BYTE,
	STRATEGY_WIDE_LOCALE,
	STRATEGY_BYTE_LOCALE
};

enum ClassProbe
{
	PROBE_DIGIT,
	PROBE_ALPHA,
	PROBE_ALNUM,
	PROBE_UPPER,
	PROBE_LOWER,
	PROBE_GRAPH,
	PROBE_PRINT,
	PROBE_PUNCT,
	PROBE_SPACE,
	PROBE_COUNT
};

extern Strategy current_strategy;
extern vq_regex_oid current_collation;

extern bool char_probe(ClassProbe probe, chr c);
extern chr	char_to_upper(chr c);
extern chr	char_to_lower(chr c);
extern const CharVector *class_cache_lookup(ClassProbe probe);

extern chr	collating_element(CompileState *v, const chr *start, const chr *end);
extern CharVector *char_range(CompileState *v, chr first, chr last, bool fold);
extern CharVector *equivalence_class(CompileState *v, chr c, bool fold);
extern CharVector *char_class(CompileState *v, const chr *start, const chr *end, bool fold);
extern CharVector *case_variants(CompileState *v, chr c);
extern int	compare_exact(const chr *a, const chr *b, size_t len);
extern int	compare_nocase(const chr *a, const chr *b, size_t len);

/* ---------------- compile state ---------------- */

struct CompileState
{
	RegexHandle *re;
	const RegexOps *ops;
	/* scanner */
	const chr  *scan_pos;
	const chr  *scan_end;
	const chr  *saved_pos;
	const chr  *saved_end;
	int			token;
	int			token_value;
	int			last_token;
	int			lex_context;
	int			cflags;
	int			err;
	/* parser */
	int			nsubexp;
	SubexprNode **subs;
	size_t		nsubs;
	SubexprNode *sub10[10];
	NfaGraph   *nfa;
	RegexColorMap *cm;
	color		nlcolor;
	NfaState   *wordchrs;
	SubexprNode *tree;
	SubexprNode *treechain;
	SubexprNode *treefree;
	int			ntree;
	CharVector *cv;
	SubexprNode *lacons;
	int			nlacons;
	size_t		spaceused;
};

/* First error wins; an error makes the scanner report the end of input. */
extern void set_error(CompileState *v, int code);
inline bool
has_error(const CompileState *v)
{
	return v->err != REG_OKAY;
}
extern bool compile_cancel(CompileState *v);
extern bool compile_stack_deep(CompileState *v);

/* scanner */
enum Token
{
	TOK_START = 256,
	TOK_END,
	TOK_CHAR,
	TOK_DIGIT,
	TOK_BACKREF,
	TOK_COLLATING,
	TOK_EQUIV_CLASS,
	TOK_CHAR_CLASS,
	TOK_NAME_END,
	TOK_RANGE_DASH,
	TOK_LOOKAHEAD,
	TOK_CLASS_ESCAPE,
	TOK_STRING_BEGIN,
	TOK_STRING_END,
	TOK_WORD_BOUNDARY,
	TOK_NOT_WORD_BOUNDARY,
	TOK_WORD_START,
	TOK_WORD_END
	/* operators are their own characters */
};

enum LexContext
{
	CTX_EXTENDED,
	CTX_BASIC,
	CTX_LITERAL,
	CTX_EXT_BOUND,
	CTX_BASIC_BOUND,
	CTX_BRACKET,
	CTX_COLLATING,
	CTX_EQUIV,
	CTX_CLASS
};

extern void lex_begin(CompileState *v);
extern bool lex_next(CompileState *v);
extern void lex_push_text(CompileState *v, const chr *start, const chr *end);
extern chr	lex_newline(void);
extern const chr *word_set_text(size_t *len);
inline void
note_info(CompileState *v, uint32_t bits)
{
	v->re->info |= bits;
}

/* parser */
extern SubexprNode *parse_alternation(CompileState *v, int terminator, int kind, NfaState *first,
									  NfaState *last);
extern void free_subexpr_tree(CompileState *v, SubexprNode *t);
extern int	number_tree(SubexprNode *t, int start);
extern void mark_tree_in_use(SubexprNode *t);
extern void sweep_dead_nodes(CompileState *v);
constexpr int PARSE_PLAIN = 0;
constexpr int PARSE_LOOKAHEAD = 1;

/* optimisation and compaction */
extern int	nfa_optimize(NfaGraph *nfa);
extern void nfa_add_search_loop(NfaGraph *nfa);
extern void nfa_compact(NfaGraph *nfa, CompactNfa *cnfa);
extern int	compile_node_nfa(CompileState *v, SubexprNode *t);
extern int	compile_tree_nfas(CompileState *v, SubexprNode *t);

}							/* namespace vqre */

/* The compiled pattern a handle owns. */
struct RegexInternals
{
	uint32_t	magic;
	int			cflags;
	uint32_t	info;
	size_t		nsub;
	vqre::SubexprNode *tree;
	int			ntree;
	vqre::RegexColorMap cmap;
	int			(*compare) (const vqre::chr *a, const vqre::chr *b, size_t len);
	vqre::CompactNfa search;
	vqre::SubexprNode *lacons;
	int			nlacons;
};

namespace vqre
{

/* ---------------- DFA ---------------- */

struct StateSet;
struct MatchState;

struct ArcPair
{
	StateSet   *ss;
	color		co;
};

constexpr int SET_STARTER = 1;
constexpr int SET_POST = 2;
constexpr int SET_LOCKED = 4;
constexpr int SET_NO_PROGRESS = 8;

struct StateSet
{
	unsigned   *states;
	unsigned	hash;
	int			flags;
	ArcPair		ins;
	const chr  *seen_at;
	StateSet  **outs;
	ArcPair    *inchain;
};

struct DfaMatcher
{
	int			slot_count;
	int			nssused;
	int			nstates;
	int			ncolors;
	int			wordsper;
	StateSet   *ssets;
	unsigned   *statesarea;
	unsigned   *work;
	StateSet  **outsarea;
	ArcPair    *incarea;
	const CompactNfa *cnfa;
	const RegexColorMap *cm;
	const chr  *post_seen_at;
	const chr  *no_progress_seen_at;
	StateSet   *search;
	bool		arrays_malloced;
	bool		dfa_malloced;
};

constexpr int FEW_STATES = 20;	/* slots of the small layout */
constexpr int FEW_COLORS = 15;

struct SmallDfa
{
	DfaMatcher	dfa;
	StateSet	ssets[FEW_STATES * 2];
	unsigned	statesarea[FEW_STATES * 2 + 1];
	StateSet   *outsarea[FEW_STATES * 2 * FEW_COLORS];
	ArcPair		incarea[FEW_STATES * 2 * FEW_COLORS];
};

struct MatchState
{
	RegexHandle *re;
	RegexInternals *g;
	int			eflags;
	size_t		nmatch;
	RegexMatch *pmatch;
	RegexMatchDetails *details;
	const chr  *start;
	const chr  *search_start;
	const chr  *stop;
	int			err;
	DfaMatcher **subdfas;
	SmallDfa	dfa1;
	SmallDfa	dfa2;
};

extern DfaMatcher *dfa_create(MatchState *ms, const CompactNfa *cnfa, const RegexColorMap *cm,
							  SmallDfa *small);
extern void dfa_destroy(DfaMatcher *d);
extern const chr *dfa_longest(MatchState *ms, DfaMatcher *d, const chr *start, const chr *stop,
							  int *reached_end);
extern const chr *dfa_shortest(MatchState *ms, DfaMatcher *d, const chr *start, const chr *min,
							   const chr *max, const chr **cold, int *reached_end);
extern const chr *dfa_cold_position(MatchState *ms, DfaMatcher *d);

extern int	match_run(MatchState *ms);

}							/* namespace vqre */

#endif
