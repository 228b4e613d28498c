/*
 * regex_exec.cpp
 *	  Matching: each subtree of a pattern compiles to a small instruction
 *	  program that is simulated breadth-first over the string (every state
 *	  at once, so the time is linear in the string for a fixed pattern).
 *	  The whole match is leftmost, then longest or shortest as the pattern
 *	  prefers; groups are then found by dissecting the match along the tree,
 *	  the earlier part of a concatenation taking the share its preference
 *	  asks for.  Patterns with backreferences are verified by backtracking
 *	  over the tree inside the extents that the relaxed program allows.
 */
#include "regex_exec.h"

namespace vqre
{

static const chr NEWLINE = 10;

/* Steps a run may take before it is called too complex. */
constexpr uint64_t STEP_BUDGET = 50000000;
constexpr int BACKTRACK_DEPTH = 4000;

bool
set_contains(const RegexInternals *ri, int set, chr c)
{
	const SetRef &s = ri->sets[set];
	if (c < 128)
		return (s.ascii[c >> 6] >> (c & 63)) & 1;
	const CharRange *r = ri->pool.data + s.off;
	size_t		lo = 0,
				hi = s.count;
	while (lo < hi)
	{
		size_t		mid = (lo + hi) / 2;
		if (c < r[mid].lo)
			hi = mid;
		else if (c > r[mid].hi)
			lo = mid + 1;
		else
			return true;
	}
	return false;
}

int
preference_of(const RegexInternals *ri, int node)
{
	const Node &n = ri->nodes[node];
	switch (n.kind)
	{
		case N_REP:
			if (n.pref != PREF_NONE)
				return n.pref;
			return preference_of(ri, n.a);
		case N_CAT:
		{
			/* the first part that has a preference; the chain leans right */
			int			c = node;
			while (ri->nodes[c].kind == N_CAT)
			{
				int			p = preference_of(ri, ri->nodes[c].a);
				if (p != PREF_NONE)
					return p;
				c = ri->nodes[c].b;
			}
			return preference_of(ri, c);
		}
		case N_GROUP:
			return preference_of(ri, n.a);
		case N_ALT:
			return PREF_LONGEST;
		default:
			return PREF_NONE;
	}
}

static size_t sat_add(size_t a, size_t b)
{
	size_t		r = a + b;
	return r > MAX_INSTRUCTIONS ? MAX_INSTRUCTIONS + 1 : r;
}

static size_t sat_mul(size_t a, size_t b)
{
	if (a == 0 || b == 0)
		return 0;
	if (a > (MAX_INSTRUCTIONS + 1) / b)
		return MAX_INSTRUCTIONS + 1;
	return sat_add(a * b, 0);
}

size_t
program_size(const RegexInternals *ri, int node)
{
	const Node &n = ri->nodes[node];
	switch (n.kind)
	{
		case N_EMPTY:
			return 0;
		case N_SET:
		case N_ASSERT:
		case N_LOOK:
			return 1;
		case N_CAT:
		case N_ALT:
		{
			/* chains lean right: walk them instead of recursing */
			size_t		total = 0;
			int			c = node;
			while (ri->nodes[c].kind == n.kind)
			{
				total = sat_add(total, sat_add(program_size(ri, ri->nodes[c].a), n.kind == N_ALT ? 2 : 0));
				c = ri->nodes[c].b;
			}
			return sat_add(total, program_size(ri, c));
		}
		case N_GROUP:
			return program_size(ri, n.a);
		case N_BACKREF:
			return program_size(ri, ri->group_nodes[n.value]);
		case N_REP:
		{
			size_t		body = sat_add(program_size(ri, n.a), 2);
			size_t		copies = n.max == BOUND_INFINITE ? (size_t) n.min + 1 : (size_t) n.max;
			return sat_mul(body, copies);
		}
	}
	return 0;
}

static bool emit(RegexInternals *ri, OpCode op, int x, int y)
{
	return ri->prog.push({op, x, y});
}

static bool emit_node(RegexInternals *ri, int node)
{
	const Node n = ri->nodes[node];
	switch (n.kind)
	{
		case N_EMPTY:
			return true;
		case N_SET:
			return emit(ri, OP_SET, n.value, 0);
		case N_ASSERT:
			return emit(ri, OP_ASSERT, n.value, 0);
		case N_LOOK:
			return emit(ri, OP_LOOK, node, n.value);
		case N_CAT:
		{
			int			c = node;
			while (ri->nodes[c].kind == N_CAT)
			{
				if (!emit_node(ri, ri->nodes[c].a))
					return false;
				c = ri->nodes[c].b;
			}
			return emit_node(ri, c);
		}
		case N_GROUP:
			return emit_node(ri, n.a);
		case N_BACKREF:
			return emit_node(ri, ri->group_nodes[n.value]);
		case N_ALT:
		{
			/* a | (b | (c ...)): one split per branch, jumps to the common end */
			Vec<size_t> jumps;
			int			c = node;
			while (ri->nodes[c].kind == N_ALT)
			{
				size_t		split = ri->prog.size;
				if (!emit(ri, OP_SPLIT, (int) split + 1, 0) || !emit_node(ri, ri->nodes[c].a) ||
					!jumps.push(ri->prog.size) || !emit(ri, OP_JMP, 0, 0))
					return false;
				ri->prog[split].y = (int) ri->prog.size;
				c = ri->nodes[c].b;
			}
			if (!emit_node(ri, c))
				return false;
			for (size_t i = 0; i < jumps.size; i++)
				ri->prog[jumps[i]].x = (int) ri->prog.size;
			return true;
		}
		case N_REP:
		{
			for (int i = 0; i < n.min; i++)
				if (!emit_node(ri, n.a))
					return false;
			if (n.max == BOUND_INFINITE)
			{
				size_t		loop = ri->prog.size;
				if (!emit(ri, OP_SPLIT, (int) loop + 1, 0) || !emit_node(ri, n.a) ||
					!emit(ri, OP_JMP, (int) loop, 0))
					return false;
				ri->prog[loop].y = (int) ri->prog.size;
				return true;
			}
			/* max - min optional copies, each skipping to the end */
			Vec<size_t> splits;
			for (int i = n.min; i < n.max; i++)
			{
				if (!splits.push(ri->prog.size) || !emit(ri, OP_SPLIT, (int) ri->prog.size + 1, 0) ||
					!emit_node(ri, n.a))
					return false;
			}
			for (size_t i = 0; i < splits.size; i++)
				ri->prog[splits[i]].y = (int) ri->prog.size;
			return true;
		}
	}
	return false;
}

int
node_program(RegexInternals *ri, int node, int *err)
{
	if (ri->node_prog[node] >= 0)
		return ri->node_prog[node];
	if (program_size(ri, node) > MAX_INSTRUCTIONS)
	{
		*err = REG_ETOOBIG;
		return -1;
	}
	size_t		start = ri->prog.size;
	if (!emit_node(ri, node) || !emit(ri, OP_MATCH, 0, 0))
	{
		*err = ri->prog.failed ? REG_ESPACE : REG_ASSERT;
		return -1;
	}
	ri->node_prog[node] = (int) start;
	return (int) start;
}

bool
Run::poll()
{
	if (err != REG_OKAY)
		return false;
	if ((++steps & 255) == 0)
	{
		if (ops->is_cancel_pending())
		{
			err = REG_CANCEL;
			return false;
		}
		if (limit_steps && steps > STEP_BUDGET)
		{
			err = REG_ETOOBIG;
			return false;
		}
	}
	return true;
}

static bool is_word(const RegexInternals *ri, const chr *s, size_t n, size_t p)
{
	return p < n && set_contains(ri, ri->word_set, s[p]);
}

bool
Run::assertion(int kind, size_t p)
{
	bool		line = (ri->flags & REG_LINE_ANCHORS) != 0;
	bool		before_word = p > 0 && is_word(ri, s, n, p - 1);
	bool		after_word = is_word(ri, s, n, p);
	switch (kind)
	{
		case A_BOL:
			return (p == 0 && !(eflags & REG_NOTBOL)) || (line && p > 0 && s[p - 1] == NEWLINE);
		case A_EOL:
			return (p == n && !(eflags & REG_NOTEOL)) || (line && p < n && s[p] == NEWLINE);
		case A_BOS:
			return p == 0 && !(eflags & REG_NOTBOL);
		case A_EOS:
			return p == n && !(eflags & REG_NOTEOL);
		case A_WORD_START:
			return !before_word && after_word;
		case A_WORD_END:
			return before_word && !after_word;
		case A_WORD_BOUNDARY:
			return before_word != after_word;
		case A_NOT_WORD_BOUNDARY:
			return before_word == after_word;
	}
	return false;
}

/* 1 when the constraint at `node` holds at p, 0 when not, -1 on error. */
int
Run::lookahead(int node, size_t p)
{
	if (look_slot.empty() && !look_slot.resize(ri->nodes.size, -1))
	{
		err = REG_ESPACE;
		return -1;
	}
	if (look_slot[node] < 0)
	{
		look_slot[node] = nlook++;
		if (!look_memo.resize((size_t) nlook * (n + 1), 0))
		{
			err = REG_ESPACE;
			return -1;
		}
	}
	uint8_t    &memo = look_memo[(size_t) look_slot[node] * (n + 1) + p];
	if (memo == 0)
	{
		if (ops->is_stack_exhausted() || depth > 100)
		{
			err = REG_ETOOBIG;
			return -1;
		}
		int			pc = node_program(ri, ri->nodes[node].a, &err);
		if (pc < 0)
			return -1;
		Run			sub;
		sub.ri = ri;
		sub.ops = ops;
		sub.s = s;
		sub.n = n;
		sub.eflags = eflags;
		sub.depth = depth + 1;
		sub.limit_steps = limit_steps;
		Vec<uint8_t> e;
		if (sub.ends(pc, p, n, e) != REG_OKAY)
		{
			err = sub.err;
			return -1;
		}
		steps += sub.steps;
		bool		any = false;
		for (size_t i = 0; i < e.size && !any; i++)
			any = e[i] != 0;
		bool		holds = ri->nodes[node].value ? any : !any;
		memo = holds ? 1 : 2;
	}
	return memo == 1;
}

/*
 * Adds the thread (pc, start) and everything reachable from it without
 * consuming a character at position p.  A state already in the list keeps
 * its earlier (smaller) start.
 */
void
Run::add_thread(Vec<int> &pcs, Vec<int> &starts, int pc, int start, size_t p)
{
	stack.clear();
	stack.push(pc);
	while (!stack.empty() && err == REG_OKAY)
	{
		int			q = stack.back();
		stack.size--;
		if (mark[q] == generation)
			continue;
		mark[q] = generation;
		const Instr &in = ri->prog[q];
		switch (in.op)
		{
			case OP_SET:
			case OP_MATCH:
				pcs.push(q);
				starts.push(start);
				break;
			case OP_JMP:
				stack.push(in.x);
				break;
			case OP_SPLIT:
				stack.push(in.y);
				stack.push(in.x);
				break;
			case OP_ASSERT:
				if (assertion(in.x, p))
					stack.push(q + 1);
				break;
			case OP_LOOK:
			{
				int			r = lookahead(in.x, p);
				if (r > 0)
					stack.push(q + 1);
				break;
			}
			case OP_BACKREF:
				break;
		}
	}
	if (pcs.failed || starts.failed || stack.failed)
		err = REG_ESPACE;
}

int
Run::search(int pc, size_t from, bool longest, size_t &ms, size_t &me)
{
	if (!mark.resize(ri->prog.size, 0))
		return err = REG_ESPACE;
	long		best_start = -1;
	size_t		best_end = 0;
	cur_pc.clear();
	cur_start.clear();
	for (size_t p = from;; p++)
	{
		if (!poll())
			return err;
		generation++;
		next_pc.clear();
		next_start.clear();
		/* carry over the threads that consumed s[p - 1] */
		for (size_t t = 0; t < cur_pc.size; t++)
			add_thread(next_pc, next_start, cur_pc[t] + 1, cur_start[t], p);
		if (best_start < 0)
			add_thread(next_pc, next_start, pc, (int) p, p);
		if (err != REG_OKAY)
			return err;
		/* look for matches, dropping threads that cannot do better */
		cur_pc.clear();
		cur_start.clear();
		for (size_t t = 0; t < next_pc.size; t++)
		{
			int			st = next_start[t];
			if (ri->prog[next_pc[t]].op == OP_MATCH)
			{
				if (best_start < 0 || st < best_start)
				{
					best_start = st;
					best_end = p;
				}
				else if (st == best_start && longest)
					best_end = p;
				continue;
			}
			if (best_start >= 0 && (st > best_start || (st == best_start && !longest)))
				continue;
			if (p < n && set_contains(ri, ri->prog[next_pc[t]].x, s[p]))
			{
				cur_pc.push(next_pc[t]);
				cur_start.push(st);
			}
		}
		if (best_start >= 0)
		{
			/* threads of a later start than the best are no longer wanted */
			size_t		k = 0;
			for (size_t t = 0; t < cur_pc.size; t++)
				if (cur_start[t] <= best_start)
				{
					cur_pc[k] = cur_pc[t];
					cur_start[k++] = cur_start[t];
				}
			cur_pc.size = cur_start.size = k;
		}
		if (p >= n || (cur_pc.empty() && best_start >= 0))
			break;
	}
	if (best_start < 0)
		return REG_NOMATCH;
	ms = (size_t) best_start;
	me = best_end;
	return REG_OKAY;
}

/*
 * The array covers only the positions the simulation reached, so that a
 * short anchored run costs nothing in the length of the string.
 */
int
Run::ends(int pc, size_t from, size_t limit, Vec<uint8_t> &out)
{
	out.clear();
	if (!mark.resize(ri->prog.size, 0))
		return err = REG_ESPACE;
	cur_pc.clear();
	cur_start.clear();
	for (size_t p = from; p <= limit; p++)
	{
		if (!poll())
			return err;
		if (!out.push(0))
			return err = REG_ESPACE;
		generation++;
		next_pc.clear();
		next_start.clear();
		if (p == from)
			add_thread(next_pc, next_start, pc, 0, p);
		for (size_t t = 0; t < cur_pc.size; t++)
			add_thread(next_pc, next_start, cur_pc[t] + 1, 0, p);
		if (err != REG_OKAY)
			return err;
		cur_pc.clear();
		cur_start.clear();
		for (size_t t = 0; t < next_pc.size; t++)
		{
			const Instr &in = ri->prog[next_pc[t]];
			if (in.op == OP_MATCH)
				out[p - from] = 1;
			else if (p < limit && p < n && set_contains(ri, in.x, s[p]))
			{
				cur_pc.push(next_pc[t]);
				cur_start.push(0);
			}
		}
		if (cur_pc.empty())
			break;
	}
	return REG_OKAY;
}

static bool
ends_at(const Vec<uint8_t> &e, size_t i)
{
	return i < e.size && e[i] != 0;
}

bool
Run::exact(int node, size_t from, size_t to)
{
	int			pc = node_program(ri, node, &err);
	if (pc < 0)
		return false;
	Vec<uint8_t> e;
	if (ends(pc, from, to, e) != REG_OKAY)
		return false;
	return ends_at(e, to - from);
}

/* Marks every group of a subtree as taking no part. */
static void clear_groups(const RegexInternals *ri, int node, RegexMatch *m, size_t nm)
{
	Vec<int>	todo;
	todo.push(node);
	while (!todo.empty())
	{
		const Node &x = ri->nodes[todo.back()];
		todo.size--;
		if (!x.has_capture)
			continue;
		if (x.kind == N_GROUP && (size_t) x.value < nm)
			m[x.value] = {-1, -1};
		if (x.a >= 0)
			todo.push(x.a);
		if (x.b >= 0)
			todo.push(x.b);
	}
}

void
Run::dissect(int node, size_t i, size_t j, RegexMatch *m, size_t nm)
{
	if (err != REG_OKAY)
		return;
	const Node x = ri->nodes[node];
	if (!x.has_capture)
		return;
	if (ops->is_stack_exhausted() || !poll())
	{
		if (err == REG_OKAY)
			err = REG_ETOOBIG;
		return;
	}
	switch (x.kind)
	{
		case N_GROUP:
			if ((size_t) x.value < nm)
				m[x.value] = {(int32_t) i, (int32_t) j};
			dissect(x.a, i, j, m, nm);
			return;
		case N_ALT:
		{
			/* the first branch that matches the whole extent */
			int			c = node;
			while (ri->nodes[c].kind == N_ALT && err == REG_OKAY)
			{
				const Node y = ri->nodes[c];
				if (exact(y.a, i, j))
				{
					clear_groups(ri, y.b, m, nm);
					dissect(y.a, i, j, m, nm);
					return;
				}
				clear_groups(ri, y.a, m, nm);
				c = y.b;
			}
			dissect(c, i, j, m, nm);
			return;
		}
		case N_CAT:
		{
			/* split off one part after the other along the right-leaning chain */
			int			c = node;
			while (ri->nodes[c].kind == N_CAT && ri->nodes[c].has_capture && err == REG_OKAY)
			{
				const Node y = ri->nodes[c];
				int			pc = node_program(ri, y.a, &err);
				if (pc < 0)
					return;
				Vec<uint8_t> e;
				if (ends(pc, i, j, e) != REG_OKAY)
					return;
				bool		shortest = preference_of(ri, c) == PREF_SHORTEST;
				bool		split = false;
				for (size_t t = 0; t <= j - i && err == REG_OKAY && !split; t++)
				{
					size_t		k = shortest ? i + t : j - t;
					if (ends_at(e, k - i) && exact(y.b, k, j))
					{
						dissect(y.a, i, k, m, nm);
						i = k;
						split = true;
					}
				}
				if (!split)
				{
					if (err == REG_OKAY)
						err = REG_ASSERT;
					return;
				}
				c = y.b;
			}
			dissect(c, i, j, m, nm);
			return;
		}
		case N_REP:
		{
			/*
			 * Split into iterations: each takes the share its preference asks
			 * for while the rest can still be matched; the groups report the
			 * last iteration.
			 */
			bool		shortest = preference_of(ri, node) == PREF_SHORTEST;
			int			pc = node_program(ri, x.a, &err);
			if (pc < 0)
				return;
			size_t		p = i;
			int			count = 0;
			size_t		last_start = i;
			bool		any = false;
			/* remaining (p, count) reachable to j: checked by a program of the rest */
			while (err == REG_OKAY)
			{
				if (p == j && count >= x.min)
					break;
				Vec<uint8_t> e;
				if (ends(pc, p, j, e) != REG_OKAY)
					return;
				bool		moved = false;
				for (size_t t = 0; t <= j - p && err == REG_OKAY; t++)
				{
					size_t		k = shortest ? p + t : j - t;
					if (!ends_at(e, k - p))
						continue;
					if (k == p && !(count < x.min))
						continue;
					if (rest_matches(node, count + 1, k, j))
					{
						last_start = p;
						p = k;
						count++;
						any = true;
						moved = true;
						break;
					}
				}
				if (!moved)
				{
					if (err == REG_OKAY)
						err = REG_ASSERT;
					return;
				}
				if (x.max != BOUND_INFINITE && count >= x.max)
					break;
			}
			if (any)
				dissect(x.a, last_start, p, m, nm);
			return;
		}
		default:
			return;
	}
}

/* Can iterations number `count` onward of `rep` run from k exactly to j? */
bool
Run::rest_matches(int rep, int count, size_t k, size_t j)
{
	const Node x = ri->nodes[rep];
	int			pc = node_program(ri, x.a, &err);
	if (pc < 0)
		return false;
	size_t		width = j - k + 1;
	Vec<uint8_t> cur,
				next,
				seen,
				e;
	if (!cur.resize(width, 0) || !seen.resize(width, 0))
	{
		err = REG_ESPACE;
		return false;
	}
	cur[0] = 1;
	for (int c = count;; c++)
	{
		if (err != REG_OKAY)
			return false;
		if (c >= x.min && cur[width - 1])
			return true;
		if (x.max != BOUND_INFINITE && c >= x.max)
			return false;
		if (!next.resize(width, 0))
		{
			err = REG_ESPACE;
			return false;
		}
		for (size_t t = 0; t < width; t++)
			next[t] = 0;
		bool		any = false;
		for (size_t t = 0; t < width; t++)
		{
			if (!cur[t])
				continue;
			if (ends(pc, k + t, j, e) != REG_OKAY)
				return false;
			for (size_t u = 0; u < e.size; u++)
				if (e[u] && (u > 0 || c < x.min))
				{
					size_t		pos = t + u;
					/* past the minimum, a position seen before adds nothing */
					if (c + 1 > x.min && x.max == BOUND_INFINITE && seen[pos])
						continue;
					next[pos] = 1;
					any = true;
				}
		}
		if (!any)
			return false;
		for (size_t t = 0; t < width; t++)
		{
			cur[t] = next[t];
			if (next[t] && c + 1 >= x.min)
				seen[t] = 1;
		}
	}
}

/* Continuations of the backtracking matcher. */
struct Run::Cont
{
	enum Kind
	{
		K_NODE,					/* match `node`, then `next` */
		K_CLOSE,				/* group `node` ends here; it began at `start` */
		K_REP,					/* one iteration of `node` done; `count` so far */
		K_FINAL					/* the match must end at the target */
	}			kind;
	int			node;
	int			count;
	long		start;
	const Cont *next;
};

bool
Run::bt(int node, size_t p, const Cont *k)
{
	if (err != REG_OKAY || !poll())
		return false;
	if (++depth > BACKTRACK_DEPTH || ops->is_stack_exhausted())
	{
		err = REG_ETOOBIG;
		depth--;
		return false;
	}
	const Node &x = ri->nodes[node];
	bool		r = false;
	switch (x.kind)
	{
		case N_EMPTY:
			r = bt_cont(k, p);
			break;
		case N_SET:
			r = p < n && set_contains(ri, x.value, s[p]) && bt_cont(k, p + 1);
			break;
		case N_CAT:
		{
			Cont		kb = {Cont::K_NODE, x.b, 0, 0, k};
			r = bt(x.a, p, &kb);
			break;
		}
		case N_ALT:
			r = bt(x.a, p, k) || (err == REG_OKAY && bt(x.b, p, k));
			break;
		case N_GROUP:
		{
			Cont		kc = {Cont::K_CLOSE, node, 0, (long) p, k};
			r = bt(x.a, p, &kc);
			break;
		}
		case N_BACKREF:
		{
			size_t		g = (size_t) x.value;
			if (g < bt_ncaps && bt_caps[g].start >= 0)
			{
				size_t		len = (size_t) (bt_caps[g].end - bt_caps[g].start);
				const chr  *ref = s + bt_caps[g].start;
				bool		same = p + len <= n;
				bool		icase = (ri->flags & REG_ICASE) != 0;
				for (size_t i = 0; same && i < len; i++)
					same = ref[i] == s[p + i] ||
						(icase && char_to_lower(ref[i]) == char_to_lower(s[p + i]));
				r = same && bt_cont(k, p + len);
			}
			break;
		}
		case N_ASSERT:
			r = assertion(x.value, p) && bt_cont(k, p);
			break;
		case N_LOOK:
		{
			int			l = lookahead(node, p);
			r = l > 0 && bt_cont(k, p);
			break;
		}
		case N_REP:
			r = bt_rep(node, 0, p, -1, k);
			break;
	}
	depth--;
	return r;
}

bool
Run::bt_rep(int node, int count, size_t p, long itstart, const Cont *k)
{
	const Node &x = ri->nodes[node];
	/* an empty iteration past the minimum makes no progress */
	if (itstart >= 0 && (size_t) itstart == p && count > x.min)
		return false;
	bool		more = x.max == BOUND_INFINITE || count < x.max;
	bool		enough = count >= x.min;
	Cont		kr = {Cont::K_REP, node, count + 1, (long) p, k};
	if (preference_of(ri, node) == PREF_SHORTEST)
		return (enough && bt_cont(k, p)) || (err == REG_OKAY && more && bt(x.a, p, &kr));
	return (more && bt(x.a, p, &kr)) || (err == REG_OKAY && enough && bt_cont(k, p));
}

bool
Run::bt_cont(const Cont *k, size_t p)
{
	switch (k->kind)
	{
		case Cont::K_NODE:
			return bt(k->node, p, k->next);
		case Cont::K_CLOSE:
		{
			size_t		g = (size_t) ri->nodes[k->node].value;
			RegexMatch	saved = g < bt_ncaps ? bt_caps[g] : RegexMatch{-1, -1};
			if (g < bt_ncaps)
				bt_caps[g] = {(int32_t) k->start, (int32_t) p};
			if (bt_cont(k->next, p))
				return true;
			if (g < bt_ncaps)
				bt_caps[g] = saved;
			return false;
		}
		case Cont::K_REP:
			return bt_rep(k->node, k->count, p, k->start, k->next);
		case Cont::K_FINAL:
			return p == bt_target;
	}
	return false;
}

bool
Run::bt_exact(int root, size_t from, size_t to, RegexMatch *caps, size_t ncaps)
{
	for (size_t i = 0; i < ncaps; i++)
		caps[i] = {-1, -1};
	bt_target = to;
	bt_caps = caps;
	bt_ncaps = ncaps;
	Cont		fin = {Cont::K_FINAL, 0, 0, 0, nullptr};
	return bt(root, from, &fin);
}

}							/* namespace vqre */
