/*
 * regex_parse.cpp
 *	  Scanner and parser of the regular-expression engine: reads the director
 *	  and embedded options, then the pattern in advanced, extended, basic or
 *	  literal syntax, into the expression tree of the compiled pattern.
 *
 * Scanning and parsing are one recursive descent over the characters; every
 * recursive step asks the stack test first, and the first recorded error
 * wins and stops the parse.
 */
#include "regex_parse.h"

#include <algorithm>

namespace vqre
{

static const chr NEWLINE = 10;

void
Parser::fail(int code)
{
	if (err == REG_OKAY)
		err = code;
}

bool
Parser::stack_ok()
{
	if (ops && ops->is_stack_exhausted && ops->is_stack_exhausted())
	{
		fail(REG_ETOOBIG);
		return false;
	}
	return true;
}

int
Parser::new_node(NodeKind kind, int a, int b)
{
	Node		n = {kind, a, b, 1, 1, PREF_NONE, 0, false, false};
	if (a >= 0)
	{
		n.has_capture |= ri->nodes[a].has_capture;
		n.has_backref |= ri->nodes[a].has_backref;
	}
	if (b >= 0)
	{
		n.has_capture |= ri->nodes[b].has_capture;
		n.has_backref |= ri->nodes[b].has_backref;
	}
	if (kind == N_GROUP)
		n.has_capture = true;
	if (kind == N_BACKREF)
		n.has_backref = true;
	if (!ri->nodes.push(n))
	{
		fail(REG_ESPACE);
		return -1;
	}
	return (int) ri->nodes.size - 1;
}

/* Sorts and merges the ranges of `work` into a new set of the pattern. */
int
Parser::commit_set(Vec<CharRange> &work, bool negate)
{
	std::sort(work.data, work.data + work.size,
			  [](const CharRange &x, const CharRange &y) { return x.lo < y.lo; });
	Vec<CharRange> merged;
	for (size_t i = 0; i < work.size; i++)
	{
		if (!merged.empty() && work[i].lo <= merged.back().hi + 1 && merged.back().hi != CHR_MAX)
			merged.back().hi = std::max(merged.back().hi, work[i].hi);
		else if (!merged.empty() && merged.back().hi == CHR_MAX)
			continue;
		else
			merged.push(work[i]);
	}
	if (negate)
	{
		Vec<CharRange> comp;
		chr			next = 0;
		bool		done = false;
		for (size_t i = 0; i < merged.size; i++)
		{
			if (merged[i].lo > next)
				comp.push({next, merged[i].lo - 1});
			if (merged[i].hi >= CHR_MAX)
			{
				done = true;
				break;
			}
			next = merged[i].hi + 1;
		}
		if (!done)
			comp.push({next, CHR_MAX});
		if (comp.failed)
		{
			fail(REG_ESPACE);
			return -1;
		}
		merged.clear();
		for (size_t i = 0; i < comp.size; i++)
			merged.push(comp[i]);
	}
	SetRef		s = {ri->pool.size, merged.size, {0, 0}};
	for (size_t i = 0; i < merged.size; i++)
	{
		ri->pool.push(merged[i]);
		for (chr c = merged[i].lo; c <= merged[i].hi && c < 128; c++)
			s.ascii[c >> 6] |= (uint64_t) 1 << (c & 63);
	}
	if (merged.failed || ri->pool.failed || !ri->sets.push(s))
	{
		fail(REG_ESPACE);
		return -1;
	}
	return (int) ri->sets.size - 1;
}

int
Parser::set_node(Vec<CharRange> &work, bool negate)
{
	int			s = commit_set(work, negate);
	if (s < 0)
		return -1;
	int			n = new_node(N_SET, -1, -1);
	if (n >= 0)
		ri->nodes[n].value = s;
	return n;
}

void
Parser::add_char(Vec<CharRange> &work, chr c)
{
	if (!work.push({c, c}))
		fail(REG_ESPACE);
	if (flags & REG_ICASE)
	{
		chr			lo = char_to_lower(c);
		chr			up = char_to_upper(c);
		if (lo != c)
			work.push({lo, lo});
		if (up != c && up != lo)
			work.push({up, up});
	}
}

void
Parser::add_range(Vec<CharRange> &work, chr lo, chr hi)
{
	if (lo > hi)
	{
		fail(REG_ERANGE);
		return;
	}
	work.push({lo, hi});
	if (!(flags & REG_ICASE))
		return;
	/* Case variants outside the range, at most 100,000 of them. */
	uint64_t	len = (uint64_t) hi - lo + 1;
	size_t		room = len > 100000 ? 100000 : (size_t) len;
	size_t		added = 0;
	for (uint64_t c = lo; c <= hi && err == REG_OKAY; c++)
	{
		chr			v[2] = {char_to_lower((chr) c), char_to_upper((chr) c)};
		for (chr x : v)
			if (x != c && (x < lo || x > hi))
			{
				if (++added > room)
				{
					fail(REG_ETOOBIG);
					return;
				}
				work.push({x, x});
			}
		if (ops && ops->is_cancel_pending && ops->is_cancel_pending())
			fail(REG_CANCEL);
	}
	if (work.failed)
		fail(REG_ESPACE);
}

void
Parser::add_class(Vec<CharRange> &work, const chr *name, size_t len)
{
	static const char *const names[] = {"alnum", "alpha", "ascii", "blank", "cntrl",
										"digit", "graph", "lower", "print", "punct",
										"space", "upper", "xdigit"};
	int			which = -1;
	for (int i = 0; i < 13 && which < 0; i++)
	{
		size_t		nl = strlen(names[i]);
		if (nl != len)
			continue;
		size_t		k = 0;
		while (k < len && name[k] == (chr) names[i][k])
			k++;
		if (k == len)
			which = i;
	}
	if (which < 0)
	{
		fail(REG_ECTYPE);
		return;
	}
	info |= INFO_LOCALE;
	ClassProbe	probe;
	switch (which)
	{
		case 2:
			work.push({0, 127});
			return;
		case 3:
			work.push({9, 9});
			work.push({32, 32});
			return;
		case 4:
			work.push({0, 31});
			work.push({127, 159});
			return;
		case 12:
			work.push({'0', '9'});
			work.push({'a', 'f'});
			work.push({'A', 'F'});
			return;
		case 0:
			probe = PROBE_ALNUM;
			break;
		case 1:
			probe = PROBE_ALPHA;
			break;
		case 5:
			probe = PROBE_DIGIT;
			break;
		case 6:
			probe = PROBE_GRAPH;
			break;
		case 7:
			probe = (flags & REG_ICASE) ? PROBE_ALPHA : PROBE_LOWER;
			break;
		case 8:
			probe = PROBE_PRINT;
			break;
		case 9:
			probe = PROBE_PUNCT;
			break;
		case 10:
			probe = PROBE_SPACE;
			break;
		default:
			probe = (flags & REG_ICASE) ? PROBE_ALPHA : PROBE_UPPER;
			break;
	}
	const ClassMembers *m = class_cache_lookup(probe);
	if (m == nullptr)
	{
		fail(REG_ESPACE);
		return;
	}
	for (size_t i = 0; i < m->count; i++)
		work.push(m->ranges[i]);
	if (work.failed)
		fail(REG_ESPACE);
}

bool
Parser::advanced() const
{
	return (flags & REG_ADVANCED) == REG_ADVANCED;
}

/* White space and # comments of the expanded syntax. */
void
Parser::skip_blanks()
{
	if (!(flags & REG_COMMENTS))
		return;
	while (pos < end)
	{
		if (char_probe(PROBE_SPACE, *pos))
			pos++;
		else if (*pos == '#')
		{
			while (pos < end && *pos != NEWLINE)
				pos++;
		}
		else
			break;
		info |= INFO_NONPOSIX;
	}
}

static int hexval(chr c)
{
	if (c >= '0' && c <= '9')
		return (int) (c - '0');
	if (c >= 'a' && c <= 'f')
		return (int) (c - 'a' + 10);
	if (c >= 'A' && c <= 'F')
		return (int) (c - 'A' + 10);
	return 99;
}

/* Reads at most `maximum` digits of `base`; fewer than `minimum` is an error. */
chr
Parser::read_number(int base, int minimum, int maximum)
{
	uint64_t	v = 0;
	int			n = 0;
	while (n < maximum && pos < end && hexval(*pos) < base)
	{
		v = v * base + hexval(*pos);
		if (v > 0xFFFFFFFFu)
			v = 0xFFFFFFFFu;
		pos++;
		n++;
	}
	if (n < minimum)
		fail(REG_EESCAPE);
	return (chr) v;
}

/*
 * An escape of the advanced syntax, after the backslash.  Returns the kind
 * of what it stands for and fills in `c` (character, class letter, group
 * number or assertion).
 */
Parser::Escape
Parser::read_escape(chr &c, bool in_bracket)
{
	if (pos >= end)
	{
		fail(REG_EESCAPE);
		return E_NONE;
	}
	chr			e = *pos++;
	if (!char_probe(PROBE_ALNUM, e) && !(e < 128 && ((e >= '0' && e <= '9') || (e | 0x20) - 'a' < 26)))
	{
		c = e;
		return E_CHAR;
	}
	info |= INFO_NONPOSIX;
	switch (e)
	{
		case 'a':
			info |= INFO_LOCALE;
			c = 7;
			return E_CHAR;
		case 'b':
			c = 8;
			return E_CHAR;
		case 'B':
			c = '\\';
			return E_CHAR;
		case 'c':
			info |= INFO_UNPORTABLE;
			if (pos >= end)
			{
				fail(REG_EESCAPE);
				return E_NONE;
			}
			c = *pos++ & 0x1F;
			return E_CHAR;
		case 'd':
		case 'D':
		case 's':
		case 'S':
		case 'w':
		case 'W':
			info |= INFO_LOCALE;
			c = e;
			return E_CLASS;
		case 'e':
			info |= INFO_LOCALE | INFO_UNPORTABLE;
			c = 27;
			return E_CHAR;
		case 'f':
			c = 12;
			return E_CHAR;
		case 'n':
			c = 10;
			return E_CHAR;
		case 'r':
			c = 13;
			return E_CHAR;
		case 't':
			c = 9;
			return E_CHAR;
		case 'v':
			c = 11;
			return E_CHAR;
		case 'u':
		case 'U':
		case 'x':
		{
			int			digits = e == 'u' ? 4 : e == 'U' ? 8 : 255;
			if (e == 'x')
				info |= INFO_UNPORTABLE;
			uint64_t	v = 0;
			int			n = 0;
			while (n < digits && pos < end && hexval(*pos) < 16)
			{
				v = v * 16 + hexval(*pos++);
				if (v > 0xFFFFFFFFu)
					v = 0xFFFFFFFFu;
				n++;
			}
			if (n < (e == 'x' ? 1 : digits) || v > CHR_MAX)
			{
				fail(REG_EESCAPE);
				return E_NONE;
			}
			c = (chr) v;
			return E_CHAR;
		}
		case 'm':
		case 'M':
		case 'y':
		case 'Y':
		case 'A':
		case 'Z':
			if (in_bracket)
				break;
			if (e == 'y' || e == 'Y')
				info |= INFO_LOCALE;
			c = e == 'm' ? A_WORD_START : e == 'M' ? A_WORD_END : e == 'y' ? A_WORD_BOUNDARY
				: e == 'Y' ? A_NOT_WORD_BOUNDARY : e == 'A' ? A_BOS : A_EOS;
			return E_ASSERT;
		case '0':
			info |= INFO_UNPORTABLE;
			pos--;
			c = read_number(8, 1, 3);
			return E_CHAR;
		default:
			if (e >= '1' && e <= '9')
			{
				const chr  *first = pos - 1;
				pos = first;
				int			ndig = 0;
				uint64_t	v = 0;
				while (ndig < 255 && pos < end && *pos >= '0' && *pos <= '9')
				{
					v = v * 10 + (*pos++ - '0');
					if (v > 100000)
						v = 100000;
					ndig++;
				}
				if (!in_bracket && (ndig == 1 || (v > 0 && v <= (uint64_t) groups_opened)))
				{
					info |= INFO_BACKREF;
					c = (chr) v;
					return E_BACKREF;
				}
				pos = first;
				info |= INFO_UNPORTABLE;
				c = read_number(8, 1, 3);
				return E_CHAR;
			}
			break;
	}
	fail(REG_EESCAPE);
	return E_NONE;
}

/* The members of a class escape letter: digit, space or word characters. */
void
Parser::add_class_escape(Vec<CharRange> &work, chr letter)
{
	static const chr digit[] = {'d', 'i', 'g', 'i', 't'};
	static const chr space[] = {'s', 'p', 'a', 'c', 'e'};
	static const chr alnum[] = {'a', 'l', 'n', 'u', 'm'};
	chr			l = letter | 0x20;
	int			saved = flags;
	flags &= ~REG_ICASE;
	if (l == 'd')
		add_class(work, digit, 5);
	else if (l == 's')
		add_class(work, space, 5);
	else
	{
		add_class(work, alnum, 5);
		work.push({'_', '_'});
	}
	flags = saved;
}

bool
Parser::at_bracket_word(AssertKind &kind)
{
	/* [[:<:]] and [[:>:]] after the opening [ */
	if (end - pos < 6 || pos[0] != '[' || pos[1] != ':' || (pos[2] != '<' && pos[2] != '>') ||
		pos[3] != ':' || pos[4] != ']' || pos[5] != ']')
		return false;
	kind = pos[2] == '<' ? A_WORD_START : A_WORD_END;
	pos += 6;
	info |= INFO_NONPOSIX;
	return true;
}

/* Reads the name of [. .], [= =] or [: :] up to its closer. */
bool
Parser::read_name(chr closer, const chr *&start, size_t &len)
{
	start = pos;
	while (pos < end && !(pos[0] == closer && pos + 1 < end && pos[1] == ']'))
		pos++;
	if (pos >= end)
	{
		fail(REG_EBRACK);
		return false;
	}
	len = (size_t) (pos - start);
	pos += 2;
	return true;
}

/* One endpoint of a range: a character or a collating element. */
bool
Parser::bracket_char(chr &c, bool &is_class)
{
	is_class = false;
	if (pos >= end)
	{
		fail(REG_EBRACK);
		return false;
	}
	if (pos[0] == '[' && pos + 1 < end && pos[1] == '.')
	{
		pos += 2;
		const chr  *name;
		size_t		len;
		if (!read_name('.', name, len))
			return false;
		if (len == 0)
		{
			fail(REG_ECOLLATE);
			return false;
		}
		if (len == 1)
		{
			c = name[0];
			return true;
		}
		info |= INFO_LOCALE;
		int			code = collating_element_code(name, len);
		if (code < 0)
		{
			fail(REG_ECOLLATE);
			return false;
		}
		c = (chr) code;
		return true;
	}
	if (pos[0] == '\\' && advanced())
	{
		info |= INFO_BRACKET_ESCAPE | INFO_NONPOSIX;
		pos++;
		Escape		k = read_escape(c, true);
		if (k == E_CLASS)
		{
			is_class = true;
			return true;
		}
		return k == E_CHAR;
	}
	if (pos[0] == '\\')
		info |= INFO_BRACKET_ESCAPE;
	c = *pos++;
	return true;
}

int
Parser::parse_bracket()
{
	bool		negate = false;
	if (pos < end && *pos == '^')
	{
		negate = true;
		pos++;
	}
	Vec<CharRange> work;
	bool		first = true;
	for (;;)
	{
		if (err != REG_OKAY)
			return -1;
		if (pos >= end)
		{
			fail(REG_EBRACK);
			return -1;
		}
		chr			c = *pos;
		if (c == ']' && !first)
		{
			pos++;
			break;
		}
		if (c == '-' && !first && !(pos + 1 < end && pos[1] == ']'))
		{
			fail(REG_ERANGE);
			return -1;
		}
		first = false;
		if (c == '[' && pos + 1 < end && (pos[1] == ':' || pos[1] == '='))
		{
			chr			closer = pos[1];
			pos += 2;
			const chr  *name;
			size_t		len;
			if (!read_name(closer, name, len))
				return -1;
			info |= INFO_LOCALE;
			if (len == 0)
			{
				fail(closer == ':' ? REG_ECTYPE : REG_ECOLLATE);
				return -1;
			}
			if (closer == ':')
				add_class(work, name, len);
			else
			{
				chr			e;
				if (len == 1)
					e = name[0];
				else
				{
					int			code = collating_element_code(name, len);
					if (code < 0)
					{
						fail(REG_ECOLLATE);
						return -1;
					}
					e = (chr) code;
				}
				if ((flags & REG_TEST_EQUIVALENCE) && e == 'x')
				{
					add_char(work, 'x');
					add_char(work, 'y');
				}
				else
					add_char(work, e);
			}
			continue;
		}
		chr			lo;
		bool		is_class;
		if (!bracket_char(lo, is_class))
			return -1;
		if (is_class)
		{
			if (lo == 'D' || lo == 'S' || lo == 'W')
			{
				fail(REG_EESCAPE);
				return -1;
			}
			add_class_escape(work, lo);
			continue;
		}
		if (pos + 1 < end && pos[0] == '-' && pos[1] != ']')
		{
			pos++;
			chr			hi;
			if (!bracket_char(hi, is_class))
				return -1;
			if (is_class)
			{
				fail(REG_ERANGE);
				return -1;
			}
			if (hi != lo)
				info |= INFO_UNPORTABLE;
			add_range(work, lo, hi);
		}
		else
			add_char(work, lo);
	}
	if (negate && (flags & REG_LINE_DOT))
		work.push({NEWLINE, NEWLINE});
	if (work.failed)
	{
		fail(REG_ESPACE);
		return -1;
	}
	return set_node(work, negate);
}

int
Parser::char_node(chr c)
{
	Vec<CharRange> work;
	add_char(work, c);
	return set_node(work, false);
}

int
Parser::assert_node(int kind)
{
	int			n = new_node(N_ASSERT, -1, -1);
	if (n >= 0)
		ri->nodes[n].value = kind;
	if (kind >= A_WORD_START)
		ri->uses_word_set = true;
	return n;
}

/* A bound's number: digits while the value stays at most 255. */
int
Parser::bound_number()
{
	int			v = 0;
	int			n = 0;
	while (pos < end && *pos >= '0' && *pos <= '9')
	{
		v = v * 10 + (int) (*pos++ - '0');
		n++;
		if (v > BOUND_MAX)
		{
			fail(REG_BADBR);
			return -1;
		}
	}
	return n == 0 ? -1 : v;
}

/* Reads {m}, {m,} or {m,n} after the opening brace. */
bool
Parser::parse_bound(int &m, int &n, int &pref, bool basic)
{
	skip_blanks();
	m = bound_number();
	if (err != REG_OKAY)
		return false;
	if (m < 0)
	{
		fail(pos >= end ? REG_EBRACE : REG_BADBR);
		return false;
	}
	n = m;
	if (pos < end && *pos == ',')
	{
		pos++;
		int			x = bound_number();
		if (err != REG_OKAY)
			return false;
		n = x < 0 ? BOUND_INFINITE : x;
	}
	if (pos >= end)
	{
		fail(REG_EBRACE);
		return false;
	}
	if (basic)
	{
		if (!(pos[0] == '\\' && pos + 1 < end && pos[1] == '}'))
		{
			fail(pos + 1 >= end && pos[0] == '\\' ? REG_EBRACE : REG_BADBR);
			return false;
		}
		pos += 2;
		pref = n == m ? PREF_NONE : PREF_LONGEST;
	}
	else
	{
		if (*pos != '}')
		{
			fail(REG_BADBR);
			return false;
		}
		pos++;
		pref = n == m ? PREF_NONE : PREF_LONGEST;
		if (advanced() && pos < end && *pos == '?')
		{
			pos++;
			pref = PREF_SHORTEST;
			info |= INFO_NONPOSIX;
		}
	}
	if (m > n)
	{
		fail(REG_BADBR);
		return false;
	}
	return true;
}

/*
 * Applies a quantifier, if one follows, to atom `at`.  Returns the new node.
 */
int
Parser::parse_quantifier(int at, bool quantifiable)
{
	if (err != REG_OKAY)
		return -1;
	skip_blanks();
	int			m,
				n,
				pref;
	bool		basic = !(flags & REG_EXTENDED);
	if (pos >= end)
		return at;
	chr			c = *pos;
	if (c == '*' || (!basic && (c == '+' || c == '?')))
	{
		pos++;
		m = c == '+' ? 1 : 0;
		n = c == '?' ? 1 : BOUND_INFINITE;
		pref = PREF_LONGEST;
		if (advanced() && pos < end && *pos == '?')
		{
			pos++;
			pref = PREF_SHORTEST;
			info |= INFO_NONPOSIX;
		}
	}
	else if (!basic && c == '{')
	{
		const chr  *after = pos + 1;
		if (flags & REG_COMMENTS)
			while (after < end && char_probe(PROBE_SPACE, *after))
				after++;
		if (!(after < end && char_probe(PROBE_DIGIT, *after)))
			return at;			/* a brace standing for itself */
		info |= INFO_BOUNDS;
		pos++;
		if (!parse_bound(m, n, pref, false))
			return -1;
	}
	else if (basic && c == '\\' && pos + 1 < end && pos[1] == '{')
	{
		info |= INFO_BOUNDS;
		pos += 2;
		if (!parse_bound(m, n, pref, true))
			return -1;
	}
	else
		return at;
	if (!quantifiable)
	{
		fail(REG_BADRPT);
		return -1;
	}
	int			r;
	if (m == 0 && n == 0)
	{
		/* x{0} matches the empty string; its groups take no part */
		r = new_node(N_EMPTY, -1, -1);
		if (r >= 0)
			ri->nodes[r].has_capture = false;
	}
	else
	{
		r = new_node(N_REP, at, -1);
		if (r < 0)
			return -1;
		ri->nodes[r].min = m;
		ri->nodes[r].max = n;
		ri->nodes[r].pref = pref;
	}
	/* A quantifier directly after a quantifier has no operand. */
	skip_blanks();
	if (pos < end && (*pos == '*' || (!basic && (*pos == '+' || *pos == '?'))))
	{
		fail(REG_BADRPT);
		return -1;
	}
	if (pos < end && !basic && *pos == '{' && pos + 1 < end && char_probe(PROBE_DIGIT, pos[1]))
	{
		fail(REG_BADRPT);
		return -1;
	}
	return r;
}

/* Is the group `g` closed and visible here? */
bool
Parser::group_closed(int g) const
{
	return g >= 1 && (size_t) g < closed.size && closed[g];
}

int
Parser::parse_atom(bool in_look, bool &last_was_start)
{
	if (!stack_ok())
		return -1;
	bool		basic = !(flags & REG_EXTENDED);
	bool		at_start = last_was_start;
	last_was_start = false;
	chr			c = *pos;
	if (flags & REG_LITERAL)
	{
		pos++;
		return char_node(c);
	}
	if (basic)
	{
		if (c == '*' && at_start)
		{
			pos++;
			return parse_quantifier(char_node('*'), true);
		}
		if (c == '^' && at_start)
		{
			pos++;
			last_was_start = true;
			return assert_node(A_BOL);
		}
		if (c == '$')
		{
			if (pos + 1 == end || (pos + 2 < end && pos[1] == '\\' && pos[2] == ')'))
			{
				pos++;
				return assert_node(A_EOL);
			}
			pos++;
			return parse_quantifier(char_node('$'), true);
		}
		if (c == '\\')
		{
			if (pos + 1 >= end)
			{
				fail(REG_EESCAPE);
				return -1;
			}
			chr			e = pos[1];
			pos += 2;
			if (e == '(')
				return parse_group(in_look, true, last_was_start);
			if (e >= '1' && e <= '9')
			{
				info |= INFO_BACKREF;
				return parse_quantifier(backref_node((int) (e - '0'), in_look), true);
			}
			if (e == '<' || e == '>')
			{
				info |= INFO_NONPOSIX;
				return assert_node(e == '<' ? A_WORD_START : A_WORD_END);
			}
			if (e == '{')
			{
				fail(REG_BADRPT);
				return -1;
			}
			if (char_probe(PROBE_ALNUM, e))
				info |= INFO_ESCAPED_ALNUM | INFO_UNSPECIFIED;
			return parse_quantifier(char_node(e), true);
		}
	}
	else
	{
		switch (c)
		{
			case '^':
				pos++;
				return assert_node(A_BOL);
			case '$':
				pos++;
				return assert_node(A_EOL);
			case '*':
			case '+':
			case '?':
				fail(REG_BADRPT);
				return -1;
			case '{':
				if (pos + 1 < end && char_probe(PROBE_DIGIT, pos[1]))
				{
					fail(REG_BADRPT);
					return -1;
				}
				info |= INFO_BRACES | INFO_UNSPECIFIED;
				pos++;
				return parse_quantifier(char_node('{'), true);
			case '(':
				pos++;
				return parse_group(in_look, false, last_was_start);
			case ')':
				if (!advanced())
				{
					info |= INFO_PAREN_MISMATCH;
					pos++;
					return parse_quantifier(char_node(')'), true);
				}
				fail(REG_EPAREN);
				return -1;
			case '\\':
			{
				pos++;
				if (pos >= end)
				{
					fail(REG_EESCAPE);
					return -1;
				}
				if (!advanced())
				{
					chr			e = *pos++;
					if (char_probe(PROBE_ALNUM, e))
						info |= INFO_ESCAPED_ALNUM | INFO_UNSPECIFIED;
					return parse_quantifier(char_node(e), true);
				}
				chr			v;
				Escape		k = read_escape(v, false);
				switch (k)
				{
					case E_CHAR:
						return parse_quantifier(char_node(v), true);
					case E_CLASS:
					{
						Vec<CharRange> work;
						add_class_escape(work, v);
						bool		neg = v == 'D' || v == 'S' || v == 'W';
						if (neg && (flags & REG_LINE_DOT))
							work.push({NEWLINE, NEWLINE});
						return parse_quantifier(set_node(work, neg), true);
					}
					case E_ASSERT:
						return assert_node((int) v);
					case E_BACKREF:
						return parse_quantifier(backref_node((int) v, in_look), true);
					default:
						return -1;
				}
			}
			default:
				break;
		}
	}
	if (c == '.')
	{
		pos++;
		Vec<CharRange> work;
		if (flags & REG_LINE_DOT)
			work.push({NEWLINE, NEWLINE});
		return parse_quantifier(set_node(work, true), true);
	}
	if (c == '[')
	{
		pos++;
		AssertKind	wk;
		if (at_bracket_word(wk))
			return assert_node(wk);
		return parse_quantifier(parse_bracket(), true);
	}
	pos++;
	return parse_quantifier(char_node(c), true);
}

int
Parser::backref_node(int g, bool in_look)
{
	if (in_look || !group_closed(g))
	{
		fail(REG_ESUBREG);
		return -1;
	}
	int			n = new_node(N_BACKREF, -1, -1);
	if (n >= 0)
		ri->nodes[n].value = g;
	return n;
}

int
Parser::parse_group(bool in_look, bool basic, bool &last_was_start)
{
	bool		capturing = true;
	int			look = -1;
	if (!basic && advanced() && pos < end && *pos == '?')
	{
		info |= INFO_NONPOSIX;
		pos++;
		if (pos >= end)
		{
			fail(REG_BADRPT);
			return -1;
		}
		chr			k = *pos++;
		if (k == ':')
			capturing = false;
		else if (k == '#')
		{
			while (pos < end && *pos != ')')
				pos++;
			if (pos < end)
				pos++;
			return -2;			/* a comment: no atom */
		}
		else if (k == '=' || k == '!')
		{
			info |= INFO_LOOKAHEAD;
			look = k == '=' ? 1 : 0;
		}
		else
		{
			fail(REG_BADRPT);
			return -1;
		}
	}
	if (!basic && (flags & REG_NOSUB))
		capturing = false;
	if (in_look || look >= 0)
		capturing = false;
	int			g = 0;
	if (capturing)
		g = ++groups_opened;
	last_was_start = true;
	int			body = parse_alt(in_look || look >= 0, basic ? P_BASIC_CLOSE : P_CLOSE);
	last_was_start = false;
	if (err != REG_OKAY)
		return -1;
	if (look >= 0)
	{
		int			n = new_node(N_LOOK, body, -1);
		if (n >= 0)
		{
			ri->nodes[n].value = look;
			ri->nodes[n].has_capture = false;
		}
		return n;
	}
	if (!capturing)
		return parse_quantifier(body, true);
	if (!closed.resize((size_t) g + 1 > closed.size ? (size_t) g + 1 : closed.size, false))
	{
		fail(REG_ESPACE);
		return -1;
	}
	closed[g] = true;
	int			n = new_node(N_GROUP, body, -1);
	if (n < 0)
		return -1;
	ri->nodes[n].value = g;
	if (!ri->group_nodes.resize(closed.size, -1))
	{
		fail(REG_ESPACE);
		return -1;
	}
	ri->group_nodes[g] = n;
	return parse_quantifier(n, true);
}

int
Parser::cat(int left, int right)
{
	if (left < 0)
		return right;
	if (right < 0)
		return left;
	return new_node(N_CAT, left, right);
}

bool
Parser::at_terminator(Terminator term)
{
	skip_blanks();
	if (pos >= end)
		return true;
	if (flags & REG_LITERAL)
		return false;
	if (term == P_CLOSE && *pos == ')')
		return true;
	if (term == P_BASIC_CLOSE && *pos == '\\' && pos + 1 < end && pos[1] == ')')
		return true;
	if ((flags & REG_EXTENDED) && *pos == '|')
		return true;
	return false;
}

int
Parser::parse_seq(bool in_look, Terminator term)
{
	if (!stack_ok())
		return -1;
	/* Atoms are collected first and joined from the right, so that a
	 * sequence a b c becomes a (b c): the first part is split off first. */
	Vec<int>	atoms;
	bool		last_was_start = true;
	while (err == REG_OKAY && !at_terminator(term))
	{
		int			a = parse_atom(in_look, last_was_start);
		if (a == -2)
			continue;
		if (a < 0)
			break;
		if (!atoms.push(a))
			fail(REG_ESPACE);
	}
	if (err != REG_OKAY)
		return -1;
	if (atoms.empty())
		return new_node(N_EMPTY, -1, -1);
	int			r = atoms.back();
	for (size_t i = atoms.size - 1; i-- > 0 && r >= 0;)
		r = cat(atoms[i], r);
	return r;
}

/*
 * Deepest nesting of parentheses.  Every routine over the tree recurses
 * only into nested parts (chains of concatenations and alternatives are
 * walked), so this bounds their stack use where no stack test is installed.
 */
constexpr int MAX_NESTING = 1000;

int
Parser::parse_alt(bool in_look, Terminator term)
{
	if (!stack_ok())
		return -1;
	if (++nesting > MAX_NESTING)
	{
		fail(REG_ETOOBIG);
		return -1;
	}
	int			r = parse_alt_body(in_look, term);
	nesting--;
	return r;
}

int
Parser::parse_alt_body(bool in_look, Terminator term)
{
	Vec<int>	branches;
	for (;;)
	{
		int			b = parse_seq(in_look, term);
		if (b < 0 || !branches.push(b))
		{
			fail(REG_ESPACE);
			return -1;
		}
		if (pos < end && (flags & REG_EXTENDED) && !(flags & REG_LITERAL) && *pos == '|')
		{
			pos++;
			continue;
		}
		break;
	}
	if (term == P_CLOSE)
	{
		if (pos >= end)
		{
			fail(REG_EPAREN);
			return -1;
		}
		pos++;
	}
	else if (term == P_BASIC_CLOSE)
	{
		if (pos >= end)
		{
			fail(REG_EPAREN);
			return -1;
		}
		pos += 2;
	}
	int			r = branches.back();
	for (size_t i = branches.size - 1; i-- > 0 && r >= 0;)
		r = new_node(N_ALT, branches[i], r);
	return r;
}

/* The director and the embedded options group at the start. */
void
Parser::begin()
{
	if (flags & REG_LITERAL)
		return;
	if (end - pos >= 4 && pos[0] == '*' && pos[1] == '*' && pos[2] == '*')
	{
		chr			d = pos[3];
		if (d == ':')
		{
			flags |= REG_ADVANCED;
			info |= INFO_NONPOSIX;
			pos += 4;
		}
		else if (d == '=')
		{
			flags |= REG_LITERAL;
			flags &= ~(REG_ADVANCED | REG_COMMENTS | REG_NEWLINE);
			info |= INFO_NONPOSIX;
			pos += 4;
			return;
		}
		else if (d == '?')
		{
			fail(REG_BADPAT);
			return;
		}
		else
		{
			fail(REG_BADRPT);
			return;
		}
	}
	if (advanced() && end - pos >= 3 && pos[0] == '(' && pos[1] == '?' && char_probe(PROBE_ALPHA, pos[2]))
	{
		info |= INFO_NONPOSIX;
		pos += 2;
		while (pos < end && char_probe(PROBE_ALPHA, *pos))
		{
			switch (*pos)
			{
				case 'b':
					flags &= ~(REG_ADVANCED | REG_LITERAL);
					break;
				case 'c':
					flags &= ~REG_ICASE;
					break;
				case 'e':
					flags |= REG_EXTENDED;
					flags &= ~(REG_ADVANCED_FEATURES | REG_LITERAL);
					break;
				case 'i':
					flags |= REG_ICASE;
					break;
				case 'm':
				case 'n':
					flags |= REG_NEWLINE;
					break;
				case 'p':
					flags |= REG_LINE_DOT;
					flags &= ~REG_LINE_ANCHORS;
					break;
				case 'q':
					flags |= REG_LITERAL;
					flags &= ~REG_ADVANCED;
					break;
				case 's':
					flags &= ~REG_NEWLINE;
					break;
				case 't':
					flags &= ~REG_COMMENTS;
					break;
				case 'w':
					flags &= ~REG_LINE_DOT;
					flags |= REG_LINE_ANCHORS;
					break;
				case 'x':
					flags |= REG_COMMENTS;
					break;
				default:
					fail(REG_BADOPT);
					return;
			}
			pos++;
		}
		if (pos >= end || *pos != ')')
		{
			fail(REG_BADOPT);
			return;
		}
		pos++;
		if (flags & REG_LITERAL)
			flags &= ~(REG_COMMENTS | REG_NEWLINE);
	}
}

int
Parser::parse()
{
	begin();
	if (err != REG_OKAY)
		return -1;
	/* The word-character set for the word assertions. */
	{
		Vec<CharRange> work;
		add_class_escape(work, 'w');
		ri->word_set = commit_set(work, false);
		Vec<CharRange> nl;
		nl.push({NEWLINE, NEWLINE});
		ri->newline_set = commit_set(nl, false);
	}
	int			root = parse_alt(false, P_END);
	if (err != REG_OKAY)
		return -1;
	if (flags & REG_START_ANCHORED)
	{
		int			a = assert_node(A_BOS);
		root = cat(a, root);
	}
	return root;
}

}							/* namespace vqre */
