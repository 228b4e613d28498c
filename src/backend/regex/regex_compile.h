/*
 * regex_compile.h
 *	  The compiled form of a pattern: the expression tree the parser builds,
 *	  the instruction programs the matcher runs, and the colours (classes of
 *	  characters that the pattern cannot tell apart).
 */
#ifndef VQ_REGEX_COMPILE_H
#define VQ_REGEX_COMPILE_H

#include "regex_internal.h"

namespace vqre
{

constexpr int BOUND_MAX = 255;
constexpr int BOUND_INFINITE = 256;

/* Largest program the engine builds; beyond it a pattern is too complex. */
constexpr size_t MAX_INSTRUCTIONS = 150000;
constexpr int MAX_COLORS = 32767;

enum NodeKind
{
	N_EMPTY,
	N_SET,						/* one character of a set */
	N_CAT,						/* a then b */
	N_ALT,						/* a or b */
	N_REP,						/* a repeated min..max times */
	N_GROUP,					/* capturing group around a */
	N_BACKREF,					/* the text group `group` matched */
	N_ASSERT,					/* a zero-width test */
	N_LOOK						/* lookahead constraint on a */
};

enum AssertKind
{
	A_BOL,						/* ^ */
	A_EOL,						/* $ */
	A_BOS,						/* \A */
	A_EOS,						/* \Z */
	A_WORD_START,
	A_WORD_END,
	A_WORD_BOUNDARY,
	A_NOT_WORD_BOUNDARY
};

enum Preference
{
	PREF_NONE = 0,
	PREF_LONGEST = 1,
	PREF_SHORTEST = 2
};

struct Node
{
	NodeKind	kind;
	int			a;				/* first child, -1 for none */
	int			b;				/* second child */
	int			min;
	int			max;
	int			pref;			/* own preference of a quantifier */
	int			value;			/* set, group number, assertion, lookahead sense */
	bool		has_capture;
	bool		has_backref;
};

/* A character set: a slice of the range pool plus a bitmap of 0..127. */
struct SetRef
{
	size_t		off;
	size_t		count;
	uint64_t	ascii[2];
};

enum OpCode
{
	OP_SET,						/* consume a character of set x */
	OP_SPLIT,					/* continue at x, then y */
	OP_JMP,
	OP_ASSERT,					/* zero-width assertion x */
	OP_LOOK,					/* lookahead: node x, sense y */
	OP_BACKREF,					/* only in the relaxed form: never used */
	OP_MATCH
};

struct Instr
{
	OpCode		op;
	int			x;
	int			y;
};

struct ExportArc
{
	int			colour;
	int			target;
};

}							/* namespace vqre */

struct RegexInternals
{
	uint32_t	magic;
	int			flags;
	uint32_t	info;
	size_t		ncapture;
	int			root;
	vqre::Vec<vqre::Node> nodes;
	vqre::Vec<vqre::CharRange> pool;
	vqre::Vec<vqre::SetRef> sets;
	int			word_set;
	bool		uses_word_set;	/* a word test needs the set's colours */
	vqre::Vec<int> group_nodes;	/* node of each group number, -1 when none */
	int			newline_set;
	/* Program of each node (start index in prog), built on demand at run. */
	vqre::Vec<vqre::Instr> prog;
	vqre::Vec<int> node_prog;
	int			search_prog;	/* the whole pattern, with backrefs relaxed */
	/* Colours: boundaries of character intervals and their colour. */
	vqre::Vec<vqre::chr> colour_lo;
	vqre::Vec<int> colour_of;
	int			ncolours;		/* real colours, white included */
	/* Export graph of the search NFA. */
	vqre::Vec<int> export_first;	/* per state: first arc; size states + 1 */
	vqre::Vec<vqre::ExportArc> export_arcs;
	int			export_states;
};

#endif
