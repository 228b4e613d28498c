/*
 * regex.cpp
 *	  The exported calls of the regular-expression engine: compile, run,
 *	  result texts, free, the fixed prefix of an anchored pattern and the
 *	  read-only export of the search automaton and its colours.
 */
#include "regex_exec.h"
#include "regex_parse.h"

#include <algorithm>
#include <cstdio>
#include <new>

using namespace vqre;

namespace
{

bool		no_cancel(void)
{
	return false;
}

bool		no_stack_limit(void)
{
	return false;
}

void		release_handle(RegexHandle *handle);

RegexOps	engine_ops = {release_handle, no_cancel, no_stack_limit};

RegexInternals *
new_internals(void)
{
	void	   *mem = malloc(sizeof(RegexInternals));
	if (mem == nullptr)
		return nullptr;
	RegexInternals *ri = new (mem) RegexInternals();
	ri->magic = 0;
	ri->flags = 0;
	ri->info = 0;
	ri->ncapture = 0;
	ri->root = -1;
	ri->word_set = -1;
	ri->uses_word_set = false;
	ri->newline_set = -1;
	ri->search_prog = -1;
	ri->ncolours = 1;
	ri->export_states = 0;
	return ri;
}

void
free_internals(RegexInternals *ri)
{
	ri->magic = 0;
	ri->~RegexInternals();
	free(ri);
}

void
release_handle(RegexHandle *handle)
{
	if (handle->magic != REGEX_HANDLE_MAGIC)
		return;
	RegexInternals *ri = handle->internals;
	handle->magic = 0;
	handle->internals = nullptr;
	handle->ops = nullptr;
	if (ri)
		free_internals(ri);
}

/* Can the subtree match at all?  Does it match the empty string? */
bool
possible(const RegexInternals *ri, int node)
{
	const Node &x = ri->nodes[node];
	switch (x.kind)
	{
		case N_SET:
			return ri->sets[x.value].count > 0;
		case N_CAT:
		case N_ALT:
		{
			int			c = node;
			while (ri->nodes[c].kind == x.kind)
			{
				bool		p = possible(ri, ri->nodes[c].a);
				if (x.kind == N_CAT ? !p : p)
					return p;
				c = ri->nodes[c].b;
			}
			return possible(ri, c);
		}
		case N_REP:
			return x.min == 0 || possible(ri, x.a);
		case N_GROUP:
			return possible(ri, x.a);
		case N_BACKREF:
			return possible(ri, ri->group_nodes[x.value]);
		default:
			return true;
	}
}

bool
nullable(const RegexInternals *ri, int node)
{
	const Node &x = ri->nodes[node];
	switch (x.kind)
	{
		case N_SET:
			return false;
		case N_CAT:
		case N_ALT:
		{
			int			c = node;
			while (ri->nodes[c].kind == x.kind)
			{
				bool		p = nullable(ri, ri->nodes[c].a);
				if (x.kind == N_CAT ? !p : p)
					return p;
				c = ri->nodes[c].b;
			}
			return nullable(ri, c);
		}
		case N_REP:
			return x.min == 0 || nullable(ri, x.a);
		case N_GROUP:
			return nullable(ri, x.a);
		case N_BACKREF:
			return nullable(ri, ri->group_nodes[x.value]);
		default:
			return true;
	}
}

uint64_t
set_hash(const RegexInternals *ri, int set)
{
	const SetRef &s = ri->sets[set];
	uint64_t	h = 1469598103934665603ull;
	for (size_t i = 0; i < s.count; i++)
	{
		h = (h ^ ri->pool[s.off + i].lo) * 1099511628211ull;
		h = (h ^ ri->pool[s.off + i].hi) * 1099511628211ull;
	}
	/* spread the bits, so that the exclusive or of several stays distinct */
	h ^= h >> 33;
	h *= 0xff51afd7ed558ccdull;
	h ^= h >> 33;
	return h | 1;
}

struct Event
{
	chr			at;
	uint64_t	hash;
};

/*
 * Colours: the character intervals that no set of the pattern tells apart
 * share a colour.  Intervals are found by sweeping the sets' boundaries;
 * an interval's signature is the exclusive or of the hashes of the distinct
 * sets holding it.  Colour 0 (white) is every character in no set.
 */
int
build_colours(RegexInternals *ri)
{
	Vec<uint64_t> hashes;
	Vec<int>	distinct;
	auto		skipped = [ri](size_t i) {
		return (int) i == ri->newline_set || ((int) i == ri->word_set && !ri->uses_word_set);
	};
	for (size_t i = 0; i < ri->sets.size; i++)
		if (!skipped(i) && !hashes.push(set_hash(ri, (int) i)))
			return REG_ESPACE;
	/* each distinct content once */
	Vec<Event>	events;
	{
		Vec<uint64_t> seen;
		for (size_t i = 0, h = 0; i < ri->sets.size; i++)
		{
			if (skipped(i))
				continue;
			uint64_t	hv = hashes[h++];
			if (!seen.push(hv))
				return REG_ESPACE;
		}
		std::sort(seen.data, seen.data + seen.size);
		Vec<uint8_t> used;
		if (!used.resize(seen.size, 0))
			return REG_ESPACE;
		for (size_t i = 0, h = 0; i < ri->sets.size; i++)
		{
			if (skipped(i))
				continue;
			uint64_t	hv = hashes[h++];
			size_t		idx = (size_t) (std::lower_bound(seen.data, seen.data + seen.size, hv) - seen.data);
			if (used[idx])
				continue;
			used[idx] = 1;
			const SetRef &s = ri->sets[i];
			for (size_t r = 0; r < s.count; r++)
			{
				events.push({ri->pool[s.off + r].lo, hv});
				if (ri->pool[s.off + r].hi < CHR_MAX)
					events.push({ri->pool[s.off + r].hi + 1, hv});
			}
		}
	}
	if (events.failed)
		return REG_ESPACE;
	std::sort(events.data, events.data + events.size,
			  [](const Event &a, const Event &b) { return a.at < b.at; });
	Vec<chr>	starts;
	Vec<uint64_t> sigs;
	uint64_t	sig = 0;
	starts.push(0);
	sigs.push(0);
	for (size_t i = 0; i < events.size;)
	{
		chr			at = events[i].at;
		while (i < events.size && events[i].at == at)
			sig ^= events[i++].hash;
		if (starts.back() == at)
			sigs.back() = sig;
		else
		{
			starts.push(at);
			sigs.push(sig);
		}
	}
	if (starts.failed || sigs.failed)
		return REG_ESPACE;
	Vec<uint64_t> order;
	for (size_t i = 0; i < sigs.size; i++)
		if (sigs[i] != 0)
			order.push(sigs[i]);
	std::sort(order.data, order.data + order.size);
	size_t		u = (size_t) (std::unique(order.data, order.data + order.size) - order.data);
	if (u + 1 > (size_t) MAX_COLORS)
		return REG_ECOLORS;
	if (!ri->colour_of.resize(sigs.size, 0) || order.failed)
		return REG_ESPACE;
	for (size_t i = 0; i < sigs.size; i++)
		ri->colour_of[i] = sigs[i] == 0 ? 0 :
			1 + (int) (std::lower_bound(order.data, order.data + u, sigs[i]) - order.data);
	for (size_t i = 0; i < starts.size; i++)
		if (!ri->colour_lo.push(starts[i]))
			return REG_ESPACE;
	ri->ncolours = (int) u + 1;
	return REG_OKAY;
}

/* The colours whose characters belong to a set. */
int
set_colours(const RegexInternals *ri, int set, Vec<int> &out)
{
	out.clear();
	for (size_t i = 0; i < ri->colour_lo.size; i++)
	{
		int			c = ri->colour_of[i];
		if (c != 0 && set_contains(ri, set, ri->colour_lo[i]))
		{
			bool		dup = false;
			for (size_t k = 0; k < out.size && !dup; k++)
				dup = out[k] == c;
			if (!dup && !out.push(c))
				return REG_ESPACE;
		}
	}
	return REG_OKAY;
}

/* Instructions reachable from pc without consuming: sets and the match. */
int
closure(const RegexInternals *ri, int pc, Vec<int> &out)
{
	out.clear();
	Vec<int>	stack;
	Vec<uint8_t> seen;
	if (!seen.resize(ri->prog.size, 0))
		return REG_ESPACE;
	stack.push(pc);
	while (!stack.empty())
	{
		int			q = stack.back();
		stack.size--;
		if (seen[q])
			continue;
		seen[q] = 1;
		const Instr &in = ri->prog[q];
		switch (in.op)
		{
			case OP_SET:
			case OP_MATCH:
				out.push(q);
				break;
			case OP_JMP:
				stack.push(in.x);
				break;
			case OP_SPLIT:
				stack.push(in.y);
				stack.push(in.x);
				break;
			default:
				stack.push(q + 1);
				break;
		}
	}
	return out.failed || stack.failed ? REG_ESPACE : REG_OKAY;
}

constexpr size_t MAX_EXPORT_ARCS = 1000000;

/*
 * The search automaton for export: state 0 is the origin, 1 the terminus,
 * 2 the leading loop that lets a match start anywhere, and one state per
 * character-consuming instruction of the search program (entered by
 * consuming it).  Zero-width tests are not represented.
 */
int
build_export(RegexInternals *ri)
{
	int			pc = ri->search_prog;
	Vec<int>	state_of;
	if (!state_of.resize(ri->prog.size, -1))
		return REG_ESPACE;
	int			nstates = 3;
	for (size_t q = (size_t) pc; q < ri->prog.size && ri->prog[q].op != OP_MATCH; q++)
		;
	for (size_t q = 0; q < ri->prog.size; q++)
		if (ri->prog[q].op == OP_SET)
			state_of[q] = nstates++;
	int			R = ri->ncolours;
	Vec<int>	targets,
				cols;
	Vec<Vec<ExportArc> *> unused;
	(void) unused;
	ri->export_first.clear();
	ri->export_arcs.clear();
	auto		arcs_to = [&](int from_pc) -> int {
		if (closure(ri, from_pc, targets) != REG_OKAY)
			return REG_ESPACE;
		for (size_t t = 0; t < targets.size; t++)
		{
			const Instr &in = ri->prog[targets[t]];
			if (in.op == OP_MATCH)
			{
				ri->export_arcs.push({R + 2, 1});
				ri->export_arcs.push({R + 3, 1});
				continue;
			}
			if (set_colours(ri, in.x, cols) != REG_OKAY)
				return REG_ESPACE;
			for (size_t c = 0; c < cols.size; c++)
				ri->export_arcs.push({cols[c], state_of[targets[t]]});
			if (ri->export_arcs.size > MAX_EXPORT_ARCS)
				return REG_ETOOBIG;
		}
		return ri->export_arcs.failed ? REG_ESPACE : REG_OKAY;
	};
	int			rc;
	/* origin */
	ri->export_first.push(0);
	ri->export_arcs.push({R, 2});
	ri->export_arcs.push({R + 1, 2});
	/* terminus */
	ri->export_first.push((int) ri->export_arcs.size);
	/* leading loop */
	ri->export_first.push((int) ri->export_arcs.size);
	for (int c = 0; c < R; c++)
		ri->export_arcs.push({c, 2});
	if ((rc = arcs_to(pc)) != REG_OKAY)
		return rc;
	for (size_t q = 0; q < ri->prog.size; q++)
		if (ri->prog[q].op == OP_SET)
		{
			ri->export_first.push((int) ri->export_arcs.size);
			if ((rc = arcs_to((int) q + 1)) != REG_OKAY)
				return rc;
		}
	ri->export_first.push((int) ri->export_arcs.size);
	if (ri->export_first.failed || ri->export_arcs.failed)
		return REG_ESPACE;
	ri->export_states = nstates;
	return REG_OKAY;
}

/* Programs for every subtree that dissection or lookahead will run. */
int
build_programs(RegexInternals *ri)
{
	int			err = REG_OKAY;
	for (size_t i = 0; i < ri->nodes.size && err == REG_OKAY; i++)
	{
		const Node x = ri->nodes[i];
		if (x.kind == N_LOOK)
			node_program(ri, x.a, &err);
		else if (x.has_capture)
		{
			if (x.a >= 0)
				node_program(ri, x.a, &err);
			if (x.b >= 0 && err == REG_OKAY)
				node_program(ri, x.b, &err);
		}
		if (ri->prog.size > 4 * MAX_INSTRUCTIONS)
			err = REG_ETOOBIG;
	}
	return err;
}

struct ErrorRow
{
	int			code;
	const char *name;
	const char *message;
};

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

void
vq_regex_install_ops(bool (*is_cancel_pending) (void), bool (*is_stack_exhausted) (void))
{
	engine_ops.is_cancel_pending = is_cancel_pending ? is_cancel_pending : no_cancel;
	engine_ops.is_stack_exhausted = is_stack_exhausted ? is_stack_exhausted : no_stack_limit;
}

int
vq_regcomp(RegexHandle *handle, const vq_regex_char *pattern, size_t length, int flags,
		   vq_regex_oid collation)
{
	if (handle == nullptr || pattern == nullptr)
		return REG_INVARG;
	if ((flags & REG_LITERAL) && (flags & 0x00E3))
		return REG_INVARG;
	if ((flags & REG_ADVANCED_FEATURES) && !(flags & REG_EXTENDED))
		return REG_INVARG;
	vq_set_regex_collation(collation);

	handle->ops = &engine_ops;
	handle->magic = REGEX_HANDLE_MAGIC;
	handle->info = 0;
	handle->char_size = sizeof(vq_regex_char);
	handle->collation = collation;
	handle->subexpression_count = 0;
	handle->internals = nullptr;

	RegexInternals *ri = new_internals();
	if (ri == nullptr)
	{
		handle->magic = 0;
		handle->ops = nullptr;
		return REG_ESPACE;
	}
	handle->internals = ri;
	ri->flags = flags;

	Parser		p;
	p.ri = ri;
	p.ops = &engine_ops;
	p.pos = pattern;
	p.end = pattern + length;
	p.flags = flags;
	int			root = p.parse();
	int			err = p.err;
	if (err == REG_OKAY && root < 0)
		err = REG_ASSERT;
	if (err == REG_OKAY)
	{
		ri->root = root;
		ri->flags = p.flags;
		ri->ncapture = (size_t) p.groups_opened;
		ri->info = p.info;
		if (!ri->group_nodes.resize((size_t) p.groups_opened + 1, -1) ||
			!ri->node_prog.resize(ri->nodes.size, -1))
			err = REG_ESPACE;
	}
	if (err == REG_OKAY && program_size(ri, root) > MAX_INSTRUCTIONS)
		err = REG_ETOOBIG;
	if (err == REG_OKAY)
		err = build_colours(ri);
	if (err == REG_OKAY)
	{
		ri->search_prog = node_program(ri, root, &err);
		if (err == REG_OKAY)
			err = build_programs(ri);
	}
	if (err == REG_OKAY)
	{
		if (!possible(ri, root))
			ri->info |= INFO_IMPOSSIBLE;
		if (nullable(ri, root))
			ri->info |= INFO_EMPTY_MATCH;
		if (preference_of(ri, root) == PREF_SHORTEST)
			ri->info |= INFO_SHORTEST;
		err = build_export(ri);
	}
	if (err != REG_OKAY)
	{
		free_internals(ri);
		handle->magic = 0;
		handle->internals = nullptr;
		handle->ops = nullptr;
		return err;
	}
	ri->magic = REGEX_INTERNALS_MAGIC;
	handle->info = ri->info;
	handle->subexpression_count = ri->ncapture;
	return REG_OKAY;
}

int
vq_regexec(RegexHandle *handle, const vq_regex_char *string, size_t length, size_t search_offset,
		   RegexMatchDetails *details, size_t match_count, RegexMatch *matches, int eflags)
{
	if (handle == nullptr || string == nullptr || handle->magic != REGEX_HANDLE_MAGIC)
		return REG_INVARG;
	if (handle->char_size != sizeof(vq_regex_char))
		return REG_MIXED;
	RegexInternals *ri = handle->internals;
	if (ri == nullptr || ri->magic != REGEX_INTERNALS_MAGIC)
		return REG_INVARG;
	vq_set_regex_collation(handle->collation);
	if ((ri->flags & REG_REPORT_EXTENT) && details == nullptr)
		return REG_INVARG;
	if (ri->info & INFO_IMPOSSIBLE)
		return REG_NOMATCH;
	if (ri->flags & REG_NOSUB)
		match_count = 0;
	if (search_offset > length)
		return REG_NOMATCH;

	Run			run;
	run.ri = ri;
	run.ops = handle->ops;
	run.s = string;
	run.n = length;
	run.eflags = eflags;

	bool		longest = preference_of(ri, ri->root) != PREF_SHORTEST;
	size_t		ms = 0,
				me = 0;
	int			rc;
	size_t		ngroups = ri->ncapture + 1;
	RegexMatch	local[20];
	RegexMatch *caps = local;
	if ((ri->info & INFO_BACKREF) && ngroups > 20)
	{
		caps = (RegexMatch *) malloc(ngroups * sizeof(RegexMatch));
		if (caps == nullptr)
			return REG_ESPACE;
	}
	if (ri->info & INFO_BACKREF)
	{
		/* candidates from the relaxed program, verified by backtracking */
		size_t		from = search_offset;
		run.limit_steps = true;
		rc = REG_NOMATCH;
		while (from <= length)
		{
			int			r = run.search(ri->search_prog, from, true, ms, me);
			if (r != REG_OKAY)
			{
				rc = r;
				break;
			}
			Vec<uint8_t> e;
			if (run.ends(ri->search_prog, ms, length, e) != REG_OKAY)
			{
				rc = run.err;
				break;
			}
			bool		found = false;
			for (size_t t = 0; t < e.size && !found; t++)
			{
				size_t		end = longest ? ms + (e.size - 1 - t) : ms + t;
				if (e[end - ms] && run.bt_exact(ri->root, ms, end, caps, ngroups))
				{
					me = end;
					found = true;
				}
				if (run.err != REG_OKAY)
					break;
			}
			if (run.err != REG_OKAY)
			{
				rc = run.err;
				break;
			}
			if (found)
			{
				rc = REG_OKAY;
				break;
			}
			from = ms + 1;
		}
		if (rc == REG_OKAY && match_count > 0)
		{
			caps[0] = {(int32_t) ms, (int32_t) me};
			for (size_t i = 0; i < match_count; i++)
				matches[i] = i < ngroups ? caps[i] : RegexMatch{-1, -1};
		}
	}
	else
	{
		rc = run.search(ri->search_prog, search_offset, longest, ms, me);
		if (rc == REG_OKAY && match_count > 0)
		{
			matches[0] = {(int32_t) ms, (int32_t) me};
			for (size_t i = 1; i < match_count; i++)
				matches[i] = {-1, -1};
			if (match_count > 1)
			{
				run.limit_steps = true;
				run.dissect(ri->root, ms, me, matches, match_count);
				rc = run.err;
			}
		}
	}
	if (caps != local)
		free(caps);
	if (rc == REG_OKAY && details)
		details->extent = {(int32_t) ms, (int32_t) me};
	return rc;
}

void
vq_regfree(RegexHandle *handle)
{
	if (handle != nullptr && handle->ops != nullptr)
		handle->ops->release(handle);
}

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
		size_t		copy = len <= buffer_size ? len - 1 : buffer_size - 1;
		memmove(buffer, text, copy);
		buffer[copy] = '\0';
	}
	return len;
}

/* Flattens the concatenations and groups of a subtree into a sequence. */
static void
flatten(const RegexInternals *ri, int node, Vec<int> &out)
{
	while (ri->nodes[node].kind == N_CAT)
	{
		flatten(ri, ri->nodes[node].a, out);
		node = ri->nodes[node].b;
	}
	const Node &x = ri->nodes[node];
	if (x.kind == N_CAT)
		return;
	else if (x.kind == N_GROUP)
		flatten(ri, x.a, out);
	else if (x.kind != N_EMPTY)
		out.push(node);
}

/* The character a subtree must begin with, when it is one single character. */
static bool
first_char(const RegexInternals *ri, int node, chr &c)
{
	Vec<int>	seq;
	flatten(ri, node, seq);
	if (seq.empty())
		return false;
	const Node &x = ri->nodes[seq[0]];
	if (x.kind == N_SET)
	{
		const SetRef &s = ri->sets[x.value];
		if (s.count != 1 || ri->pool[s.off].lo != ri->pool[s.off].hi)
			return false;
		c = ri->pool[s.off].lo;
		return true;
	}
	if (x.kind == N_ALT)
	{
		chr			a,
					b;
		if (!first_char(ri, x.a, a) || !first_char(ri, x.b, b) || a != b)
			return false;
		c = a;
		return true;
	}
	return false;
}

int
vq_regprefix(RegexHandle *handle, vq_regex_char **prefix_out, size_t *length_out)
{
	if (prefix_out == nullptr || length_out == nullptr)
		return REG_INVARG;
	*prefix_out = nullptr;
	*length_out = 0;
	if (handle == nullptr || handle->magic != REGEX_HANDLE_MAGIC)
		return REG_INVARG;
	if (handle->char_size != sizeof(vq_regex_char))
		return REG_MIXED;
	vq_set_regex_collation(handle->collation);
	RegexInternals *ri = handle->internals;
	if (ri->info & INFO_IMPOSSIBLE)
		return REG_NOMATCH;
	Vec<int>	seq;
	flatten(ri, ri->root, seq);
	if (seq.failed)
		return REG_ESPACE;
	bool		line = (ri->flags & REG_LINE_ANCHORS) != 0;
	size_t		i = 0;
	auto		is_start = [&](int node) {
		const Node &x = ri->nodes[node];
		return x.kind == N_ASSERT && (x.value == A_BOS || (x.value == A_BOL && !line));
	};
	auto		is_end = [&](int node) {
		const Node &x = ri->nodes[node];
		return x.kind == N_ASSERT && (x.value == A_EOS || (x.value == A_EOL && !line));
	};
	if (seq.empty() || !is_start(seq[0]))
		return REG_NOMATCH;
	while (i < seq.size && is_start(seq[i]))
		i++;
	Vec<chr>	prefix;
	bool		stopped_inside = false;
	for (; i < seq.size; i++)
	{
		const Node &x = ri->nodes[seq[i]];
		chr			c;
		if (x.kind == N_SET && first_char(ri, seq[i], c))
		{
			prefix.push(c);
			continue;
		}
		if (x.kind == N_ALT && first_char(ri, seq[i], c))
		{
			prefix.push(c);
			stopped_inside = true;
		}
		break;
	}
	if (prefix.failed)
		return REG_ESPACE;
	bool		exact = !stopped_inside && i < seq.size;
	for (size_t k = i; k < seq.size && exact; k++)
		exact = is_end(seq[k]);
	if (exact)
	{
		*length_out = prefix.size;
		*prefix_out = prefix.size ? prefix.release() : (chr *) malloc(sizeof(chr));
		if (*prefix_out == nullptr)
		{
			*length_out = 0;
			return REG_ESPACE;
		}
		return REG_PREFIX_EXACT;
	}
	if (prefix.empty())
		return REG_NOMATCH;
	*length_out = prefix.size;
	*prefix_out = prefix.release();
	return REG_PREFIX_ONLY;
}

int
vq_reg_getnumstates(const RegexHandle *handle)
{
	return handle->internals->export_states;
}

int
vq_reg_getinitialstate(const RegexHandle *)
{
	return 0;
}

int
vq_reg_getfinalstate(const RegexHandle *)
{
	return 1;
}

int
vq_reg_getnumoutarcs(const RegexHandle *handle, int state)
{
	const RegexInternals *ri = handle->internals;
	if (state < 0 || state >= ri->export_states)
		return 0;
	return ri->export_first[state + 1] - ri->export_first[state];
}

void
vq_reg_getoutarcs(const RegexHandle *handle, int state, int *arcs, int limit)
{
	const RegexInternals *ri = handle->internals;
	if (state < 0 || state >= ri->export_states || limit < 1)
		return;
	int			k = 0;
	for (int a = ri->export_first[state]; a < ri->export_first[state + 1] && k < limit; a++, k++)
	{
		arcs[2 * k] = ri->export_arcs[a].colour;
		arcs[2 * k + 1] = ri->export_arcs[a].target;
	}
}

int
vq_reg_getnumcolors(const RegexHandle *handle)
{
	return handle->internals->ncolours + 4;
}

bool
vq_reg_colorisbegin(const RegexHandle *handle, int colour)
{
	int			r = handle->internals->ncolours;
	return colour == r || colour == r + 1;
}

bool
vq_reg_colorisend(const RegexHandle *handle, int colour)
{
	int			r = handle->internals->ncolours;
	return colour == r + 2 || colour == r + 3;
}

int
vq_reg_getnumcharacters(const RegexHandle *handle, int colour)
{
	const RegexInternals *ri = handle->internals;
	if (colour <= 0 || colour >= ri->ncolours)
		return -1;
	uint64_t	count = 0;
	for (size_t i = 0; i < ri->colour_lo.size; i++)
		if (ri->colour_of[i] == colour)
		{
			uint64_t	hi = i + 1 < ri->colour_lo.size ? ri->colour_lo[i + 1] : (uint64_t) CHR_MAX + 1;
			count += hi - ri->colour_lo[i];
		}
	return count > 0x7FFFFFFF ? 0x7FFFFFFF : (int) count;
}

void
vq_reg_getcharacters(const RegexHandle *handle, int colour, vq_regex_char *chars, int limit)
{
	const RegexInternals *ri = handle->internals;
	if (colour <= 0 || colour >= ri->ncolours || limit < 1)
		return;
	int			k = 0;
	for (size_t i = 0; i < ri->colour_lo.size && k < limit; i++)
		if (ri->colour_of[i] == colour)
		{
			uint64_t	hi = i + 1 < ri->colour_lo.size ? ri->colour_lo[i + 1] : (uint64_t) CHR_MAX + 1;
			for (uint64_t c = ri->colour_lo[i]; c < hi && k < limit; c++)
				chars[k++] = (chr) c;
		}
}
