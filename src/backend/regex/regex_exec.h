/*
 * regex_exec.h
 *	  Program building and matching of the regular-expression engine.
 */
#ifndef VQ_REGEX_EXEC_H
#define VQ_REGEX_EXEC_H

#include "regex_compile.h"

namespace vqre
{

/* Builds (once) the program of a node; -1 with *err set on failure. */
extern int	node_program(RegexInternals *ri, int node, int *err);

/* Estimated program size of a subtree, saturating at MAX_INSTRUCTIONS + 1. */
extern size_t program_size(const RegexInternals *ri, int node);

extern bool set_contains(const RegexInternals *ri, int set, chr c);

/* One run over one string. */
struct Run
{
	RegexInternals *ri;
	const RegexOps *ops;
	const chr  *s;
	size_t		n;
	int			eflags;
	int			err = REG_OKAY;
	uint64_t	steps = 0;
	/* The step budget applies to the superlinear parts: dissection, backtracking. */
	bool		limit_steps = false;
	int			depth = 0;
	/* Lookahead results per constraint node and position: 0 unknown, 1 true, 2 false. */
	Vec<uint8_t> look_memo;
	Vec<int>	look_slot;		/* node -> slot in look_memo / (n + 1), or -1 */
	int			nlook = 0;

	/* Simulation work areas. */
	Vec<int>	cur_pc, cur_start, next_pc, next_start, stack;
	Vec<uint32_t> mark;
	uint32_t	generation = 0;

	bool		poll();
	bool		assertion(int kind, size_t p);
	int			lookahead(int node, size_t p);
	/* Leftmost match of program `pc` starting at or after `from`. */
	int			search(int pc, size_t from, bool longest, size_t &ms, size_t &me);
	/* Marks in ends[k - from] each k in [from, limit] where the program can end. */
	int			ends(int pc, size_t from, size_t limit, Vec<uint8_t> &ends);
	bool		exact(int node, size_t from, size_t to);
	void		add_thread(Vec<int> &pcs, Vec<int> &starts, int pc, int start, size_t p);
	/* Group positions for a non-backreference pattern. */
	void		dissect(int node, size_t i, size_t j, RegexMatch *m, size_t nm);
	bool		rest_matches(int rep, int count, size_t k, size_t j);
	/* Backtracking for backreference patterns. */
	bool		bt_exact(int root, size_t from, size_t to, RegexMatch *caps, size_t ncaps);

	struct Cont;
	size_t		bt_target = 0;
	RegexMatch *bt_caps = nullptr;
	size_t		bt_ncaps = 0;
	bool		bt(int node, size_t p, const Cont *k);
	bool		bt_cont(const Cont *k, size_t p);
	bool		bt_rep(int node, int count, size_t p, long itstart, const Cont *k);
};

extern int	preference_of(const RegexInternals *ri, int node);

}							/* namespace vqre */

#endif
