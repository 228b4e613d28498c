/*
 * regex_lex.cpp
 *	  The scanner: turns the wide-character pattern into tokens for the
 *	  parser, one token of lookahead.  It handles the director and embedded
 *	  options, the advanced, extended and basic syntaxes and literal mode,
 *	  bracket expressions, bounds, escapes and the expanded syntax's blanks
 *	  and comments.  Class escapes are rewritten as bracket texts that the
 *	  scanner reads in place of the escape.
 */
#include "regex_internal.h"

namespace vqre
{

namespace
{

/* Fixed texts of the engine as wide characters. */
template<size_t N>
struct WideText
{
	// N counts the literal's terminating zero, which is left out here, so end() points just past
	// the last visible character: "ESC" has N = 4 and stores three characters.
	chr			s[N - 1];
	constexpr	WideText(const char (&t)[N]):s{}
	{
		for (size_t i = 0; i < N - 1; i++)
			s[i] = (unsigned char) t[i];
	}
	constexpr const chr *begin() const { return s; }
	constexpr const chr *end() const { return s + (N - 1); }
};

// These six are whole bracket expressions, read in place of a class escape that stands outside
// brackets.
constexpr WideText back_d("[[:digit:]]");
constexpr WideText back_D("[^[:digit:]]");
constexpr WideText back_s("[[:space:]]");
constexpr WideText back_S("[^[:space:]]");
constexpr WideText back_w("[[:alnum:]_]");
constexpr WideText back_W("[^[:alnum:]_]");
// Without outer brackets, because these are read while the scanner is already inside a bracket
// expression. There is no complemented form: lex_bracket rejects \D, \S and \W.
constexpr WideText brback_d("[:digit:]");
constexpr WideText brback_s("[:space:]");
constexpr WideText brback_w("[:alnum:]_");
constexpr WideText name_alert("alert");
constexpr WideText name_esc("ESC");

bool
at_end(const CompileState *v)
{
	return v->scan_pos >= v->scan_end;
}

bool
have(const CompileState *v, int n)
{
	// Compares a distance instead of advancing scan_pos, so no pointer beyond the end of the text
	// is ever formed.
	return v->scan_end - v->scan_pos >= n;
}

bool
next1(const CompileState *v, chr c)
{
	return !at_end(v) && *v->scan_pos == c;
}

bool
next2(const CompileState *v, chr a, chr b)
{
	return have(v, 2) && v->scan_pos[0] == a && v->scan_pos[1] == b;
}

// The result is constantly true, so a scanning function can end with "return ret(...)" for a token
// and "return fail(...)" for an error.
bool
ret(CompileState *v, int token, int value)
{
	v->token = token;
	v->token_value = value;
	return true;
}

bool
fail(CompileState *v, int code)
{
	set_error(v, code);
	return false;
}

bool
advanced(const CompileState *v)
{
	return (v->cflags & REG_ADVANCED_FEATURES) != 0;
}

// Blanks and '#' comments may alternate, hence the outer loop. A comment stops in front of its
// newline, which the next round then skips as a blank.
void
skip_blanks(CompileState *v)
{
	const chr  *start = v->scan_pos;
	for (;;)
	{
		while (!at_end(v) && char_probe(PROBE_SPACE, *v->scan_pos))
			v->scan_pos++;
		if (at_end(v) || *v->scan_pos != '#')
			break;
		while (!at_end(v) && *v->scan_pos != '\n')
			v->scan_pos++;
	}
	// The pattern is marked non-POSIX just when something was really skipped.
	if (v->scan_pos != start)
		note_info(v, INFO_NONPOSIX);
}

// Accepts hexadecimal digits whatever the base; lex_number does the check against its base, so '9'
// ends an octal number.
int
digit_value(chr c)
{
	if (c >= '0' && c <= '9')
		return (int) (c - '0');
	if (c >= 'a' && c <= 'f')
		return (int) (c - 'a' + 10);
	if (c >= 'A' && c <= 'F')
		return (int) (c - 'A' + 10);
	return -1;
}

// Reads at most maximum digits and stops at the first character that is no digit of the base,
// leaving it unread. Too few digits set REG_EESCAPE but a value is still returned, so callers test
// has_error() before they use it.
chr
lex_number(CompileState *v, int base, int minimum, int maximum)
{
	uint32_t	n = 0;
	int			len;
	for (len = 0; len < maximum && !at_end(v); len++)
	{
		int			d = digit_value(*v->scan_pos);
		if (d < 0 || d >= base)
			break;
		v->scan_pos++;
		n = n * (uint32_t) base + (uint32_t) d;
	}
	if (len < minimum)
		set_error(v, REG_EESCAPE);
	return n;
}

/* Looks a control character up by name, noting the locale dependence. */
template<size_t N>
chr
named(CompileState *v, const WideText<N> &name, chr last_resort)
{
	// The error state is set aside so that a failed lookup can be told from an earlier error. Such
	// a failure yields last_resort and does not end the compilation.
	int			saved = v->err;
	v->err = REG_OKAY;
	chr			c = collating_element(v, name.begin(), name.end());
	int			e = v->err;
	v->err = saved;
	return e != REG_OKAY ? last_resort : c;
}

/* An escape of the advanced syntax, read after its backslash. */
bool
lex_backslash(CompileState *v)
{
	// The caller must have checked that a character follows the backslash; there is no end test
	// here.
	chr			c = *v->scan_pos++;
	// An escaped character that is neither letter nor digit stands for itself: \. gives a plain
	// '.'.
	if (!char_probe(PROBE_ALNUM, c))
		return ret(v, TOK_CHAR, (int) c);
	note_info(v, INFO_NONPOSIX);
	switch (c)
	{
		case 'a':
			return ret(v, TOK_CHAR, (int) named(v, name_alert, 7));
		case 'A':
			return ret(v, TOK_STRING_BEGIN, 0);
		case 'b':
			// In this syntax \b is the backspace character and \B a backslash; the word boundary
			// tests are \y and \Y.
			return ret(v, TOK_CHAR, 8);
		case 'B':
			return ret(v, TOK_CHAR, '\\');
		case 'c':
			note_info(v, INFO_UNPORTABLE);
			if (at_end(v))
				return fail(v, REG_EESCAPE);
			// Keeps the low five bits of the next character: for \cA, 65 & 0x1F is 1.
			return ret(v, TOK_CHAR, (int) (*v->scan_pos++ & 0x1F));
		case 'd':
		case 'D':
		case 's':
		case 'S':
		case 'w':
		case 'W':
			note_info(v, INFO_LOCALE);
			// The letter travels as the token value. The callers turn it into a bracket text,
			// since the right text depends on whether the escape stands inside brackets.
			return ret(v, TOK_CLASS_ESCAPE, (int) c);
		case 'e':
			note_info(v, INFO_UNPORTABLE);
			return ret(v, TOK_CHAR, (int) named(v, name_esc, 27));
		case 'f':
			return ret(v, TOK_CHAR, 12);
		case 'm':
			return ret(v, TOK_WORD_START, 0);
		case 'M':
			return ret(v, TOK_WORD_END, 0);
		case 'n':
			return ret(v, TOK_CHAR, 10);
		case 'r':
			return ret(v, TOK_CHAR, 13);
		case 't':
			return ret(v, TOK_CHAR, 9);
		case 'u':
		case 'U':
		case 'x':
			{
				if (c == 'x')
					note_info(v, INFO_UNPORTABLE);
				int			digits = c == 'u' ? 4 : 8;
				chr			n = c == 'x' ? lex_number(v, 16, 1, 255) : lex_number(v, 16, digits, digits);
				if (has_error(v) || n > CHR_MAX)
					return fail(v, REG_EESCAPE);
				return ret(v, TOK_CHAR, (int) n);
			}
		case 'v':
			return ret(v, TOK_CHAR, 11);
		case 'y':
			note_info(v, INFO_LOCALE);
			return ret(v, TOK_WORD_BOUNDARY, 0);
		case 'Y':
			note_info(v, INFO_LOCALE);
			return ret(v, TOK_NOT_WORD_BOUNDARY, 0);
		case 'Z':
			return ret(v, TOK_STRING_END, 0);
		case '1':
		case '2':
		case '3':
		case '4':
		case '5':
		case '6':
		case '7':
		case '8':
		case '9':
			{
				// save lies behind the first digit, which is then given back so that lex_number
				// reads the whole number.
				const chr  *save = v->scan_pos;
				v->scan_pos--;
				chr			n = lex_number(v, 10, 1, 255);
				if (has_error(v))
					return fail(v, REG_EESCAPE);
				// A single digit is a backreference in any case; a longer number must not exceed
				// nsubexp. With nsubexp at 12, \12 refers to group 12; with nsubexp at 3 it is
				// read again as octal and gives character 10.
				if (v->scan_pos == save || (n > 0 && (int) n <= v->nsubexp))
				{
					note_info(v, INFO_BACKREF);
					return ret(v, TOK_BACKREF, (int) n);
				}
				// Back to the state after the first digit, which is what the octal branch expects.
				// For \81 that branch finds no octal digit and reports REG_EESCAPE.
				v->scan_pos = save;
			}
			/* not a backreference: an octal escape */
			/* FALLTHROUGH */
		case '0':
			{
				note_info(v, INFO_UNPORTABLE);
				v->scan_pos--;
				// The digit already consumed counts among the three, so \0123 is character 10
				// followed by a plain '3'.
				chr			n = lex_number(v, 8, 1, 3);
				if (has_error(v))
					return fail(v, REG_EESCAPE);
				return ret(v, TOK_CHAR, (int) n);
			}
		default:
			return fail(v, REG_EESCAPE);
	}
}

// Switches the scanner to a replacement text and returns that text's first token in place of the
// escape.
template<size_t N>
bool
push_and_read(CompileState *v, const WideText<N> &text)
{
	lex_push_text(v, text.begin(), text.end());
	// lex_next copies token into last_token. Putting the earlier token back first makes the escape
	// invisible to the tests that look at last_token.
	v->token = v->last_token;
	return lex_next(v);
}

/* "[[:<:]]" and "[[:>:]]", the leading '[' already read. */
bool
word_bracket(CompileState *v)
{
	const chr  *p = v->scan_pos;
	// The six characters after the leading '[' are compared as a whole, so the construct gives one
	// word token and the bracket context is never entered.
	if (have(v, 6) && p[0] == '[' && p[1] == ':' && (p[2] == '<' || p[2] == '>') && p[3] == ':' &&
		p[4] == ']' && p[5] == ']')
	{
		chr			c = p[2];
		v->scan_pos += 6;
		note_info(v, INFO_NONPOSIX);
		return ret(v, c == '<' ? TOK_WORD_START : TOK_WORD_END, 0);
	}
	// From here on characters are read as bracket members. The token value tells the two kinds
	// apart: 1 for a plain bracket expression, 0 for one complemented by '^'.
	v->lex_context = CTX_BRACKET;
	if (next1(v, '^'))
	{
		v->scan_pos++;
		return ret(v, '[', 0);
	}
	return ret(v, '[', 1);
}

bool
lex_bracket(CompileState *v, chr c)
{
	switch (c)
	{
		case ']':
			// Directly after the opening, a ']' is a member and does not close. "[^" also comes
			// out as a '[' token, so this covers "[]a]" and "[^]a]" alike.
			if (v->last_token == '[')
				return ret(v, TOK_CHAR, (int) c);
			// Both syntaxes enter brackets through word_bracket, so the context to return to is
			// derived from the flags.
			v->lex_context = (v->cflags & REG_EXTENDED) ? CTX_EXTENDED : CTX_BASIC;
			return ret(v, ']', 0);
		case '\\':
			note_info(v, INFO_BRACKET_ESCAPE);
			if (!advanced(v))
				return ret(v, TOK_CHAR, (int) c);
			note_info(v, INFO_NONPOSIX);
			if (at_end(v))
				return fail(v, REG_EESCAPE);
			if (!lex_backslash(v))
				return false;
			// Inside brackets an escape may stand for a character or be \d, \s or \w. Anything
			// else lex_backslash accepts, such as \y or a backreference, ends in REG_EESCAPE
			// below.
			if (v->token == TOK_CHAR)
				return true;
			if (v->token == TOK_CLASS_ESCAPE)
			{
				switch (v->token_value)
				{
					case 'd':
						return push_and_read(v, brback_d);
					case 's':
						return push_and_read(v, brback_s);
					case 'w':
						return push_and_read(v, brback_w);
				}
			}
			return fail(v, REG_EESCAPE);
		case '-':
			// A dash next to either bracket is a member: in "[a-]" it is a character, in "[a-z]"
			// it forms a range.
			if (v->last_token == '[' || next1(v, ']'))
				return ret(v, TOK_CHAR, (int) c);
			return ret(v, TOK_RANGE_DASH, (int) c);
		case '[':
			if (at_end(v))
				return fail(v, REG_EBRACK);
			switch (*v->scan_pos++)
			{
				case '.':
					v->lex_context = CTX_COLLATING;
					return ret(v, TOK_COLLATING, (int) c);
				case '=':
					v->lex_context = CTX_EQUIV;
					note_info(v, INFO_LOCALE);
					return ret(v, TOK_EQUIV_CLASS, (int) c);
				case ':':
					v->lex_context = CTX_CLASS;
					note_info(v, INFO_LOCALE);
					return ret(v, TOK_CHAR_CLASS, (int) c);
				default:
					// The character after '[' opened no special construct, so it is given back and
					// '[' itself becomes a member.
					v->scan_pos--;
					return ret(v, TOK_CHAR, (int) c);
			}
		default:
			return ret(v, TOK_CHAR, (int) c);
	}
}

bool
lex_extended(CompileState *v, chr c)
{
	switch (c)
	{
		case '|':
		case '.':
		case '^':
		case '$':
			return ret(v, (int) c, (int) c);
		case '*':
		case '+':
		case '?':
			// A '?' behind the quantifier belongs to it and makes it non-greedy, reported as value
			// 0; the plain quantifier has value 1.
			if (advanced(v) && next1(v, '?'))
			{
				v->scan_pos++;
				note_info(v, INFO_NONPOSIX);
				return ret(v, (int) c, 0);
			}
			return ret(v, (int) c, 1);
		case '{':
			// The test below looks at the very next character, so in the expanded syntax blanks
			// must go first for "a{ 3}" to open a bound.
			if (v->cflags & REG_COMMENTS)
				skip_blanks(v);
			if (!at_end(v) && char_probe(PROBE_DIGIT, *v->scan_pos))
			{
				note_info(v, INFO_BOUNDS);
				v->lex_context = CTX_EXT_BOUND;
				return ret(v, '{', 0);
			}
			// Without a digit behind it the brace is an ordinary character, as in "a{b" or
			// "a{,5}".
			note_info(v, INFO_BRACES | INFO_UNSPECIFIED);
			return ret(v, TOK_CHAR, (int) c);
		case '(':
			if (advanced(v) && next1(v, '?'))
			{
				note_info(v, INFO_NONPOSIX);
				v->scan_pos++;
				if (at_end(v))
					return fail(v, REG_BADRPT);
				switch (*v->scan_pos++)
				{
					case ':':
						return ret(v, '(', 0);
					case '#':
						// The comment runs to the first ')' or, if there is none, to the end of
						// the pattern. No token was stored for it, so last_token stays the same
						// across the comment.
						while (!at_end(v) && *v->scan_pos != ')')
							v->scan_pos++;
						if (!at_end(v))
							v->scan_pos++;
						return lex_next(v);
					case '=':
						note_info(v, INFO_LOOKAHEAD);
						return ret(v, TOK_LOOKAHEAD, 1);
					case '!':
						note_info(v, INFO_LOOKAHEAD);
						return ret(v, TOK_LOOKAHEAD, 0);
					default:
						return fail(v, REG_BADRPT);
				}
			}
			// Value 1 asks for a capturing group; "(?:" above and REG_NOSUB give 0.
			return ret(v, '(', (v->cflags & REG_NOSUB) ? 0 : 1);
		case ')':
			if (v->last_token == '(')
				note_info(v, INFO_UNSPECIFIED);
			return ret(v, ')', (int) c);
		case '[':
			return word_bracket(v);
		case '\\':
			break;
		default:
			return ret(v, TOK_CHAR, (int) c);
	}
	if (at_end(v))
		return fail(v, REG_EESCAPE);
	if (!advanced(v))
	{
		// Without the advanced features a backslash just takes away the next character's special
		// meaning; before a letter or digit the usage is also noted as unspecified.
		chr			e = *v->scan_pos++;
		if (char_probe(PROBE_ALNUM, e))
			note_info(v, INFO_ESCAPED_ALNUM | INFO_UNSPECIFIED);
		return ret(v, TOK_CHAR, (int) e);
	}
	if (!lex_backslash(v))
		return false;
	if (v->token == TOK_CLASS_ESCAPE)
	{
		switch (v->token_value)
		{
			case 'd':
				return push_and_read(v, back_d);
			case 'D':
				return push_and_read(v, back_D);
			case 's':
				return push_and_read(v, back_s);
			case 'S':
				return push_and_read(v, back_S);
			case 'w':
				return push_and_read(v, back_w);
			// Must be 'W', the one value left of the six that lex_backslash can deliver.
			default:
				return push_and_read(v, back_W);
		}
	}
	return true;
}

bool
lex_basic(CompileState *v, chr c)
{
	switch (c)
	{
		case '*':
			// With nothing before it to repeat, a '*' is an ordinary character: at the start,
			// after "\(" and after an anchoring '^'.
			if (v->last_token == TOK_START || v->last_token == '(' || v->last_token == '^')
				return ret(v, TOK_CHAR, (int) c);
			return ret(v, '*', 1);
		case '[':
			return word_bracket(v);
		case '.':
			return ret(v, '.', (int) c);
		case '^':
			// '^' anchors at the start of the pattern or of a group; in "a^b" it is a plain
			// character.
			if (v->last_token == TOK_START)
				return ret(v, '^', (int) c);
			if (v->last_token == '(')
			{
				note_info(v, INFO_UNSPECIFIED);
				return ret(v, '^', (int) c);
			}
			return ret(v, TOK_CHAR, (int) c);
		case '$':
			// Blanks are skipped before the end test, or a '$' followed by trailing blanks would
			// be taken for a character.
			if (v->cflags & REG_COMMENTS)
				skip_blanks(v);
			if (at_end(v))
				return ret(v, '$', (int) c);
			if (next2(v, '\\', ')'))
			{
				note_info(v, INFO_UNSPECIFIED);
				return ret(v, '$', (int) c);
			}
			return ret(v, TOK_CHAR, (int) c);
		case '\\':
			break;
		default:
			return ret(v, TOK_CHAR, (int) c);
	}
	if (at_end(v))
		return fail(v, REG_EESCAPE);
	c = *v->scan_pos++;
	switch (c)
	{
		case '(':
			return ret(v, '(', 1);
		case ')':
			return ret(v, ')', (int) c);
		case '1':
		case '2':
		case '3':
		case '4':
		case '5':
		case '6':
		case '7':
		case '8':
		case '9':
			note_info(v, INFO_BACKREF);
			// One digit is all a backreference has in this syntax, so \12 is group 1 followed by
			// the character '2'.
			return ret(v, TOK_BACKREF, (int) (c - '0'));
		case '<':
			note_info(v, INFO_NONPOSIX);
			return ret(v, TOK_WORD_START, 0);
		case '>':
			note_info(v, INFO_NONPOSIX);
			return ret(v, TOK_WORD_END, 0);
		case '{':
			note_info(v, INFO_BOUNDS);
			v->lex_context = CTX_BASIC_BOUND;
			return ret(v, '{', 0);
		default:
			if (char_probe(PROBE_ALNUM, c))
				note_info(v, INFO_ESCAPED_ALNUM | INFO_UNSPECIFIED);
			return ret(v, TOK_CHAR, (int) c);
	}
}

bool
lex_bound(CompileState *v, chr c)
{
	// Each digit is a token of its own: "{12}" delivers 1 and then 2, and the number is left for
	// the reader of the tokens to put together.
	if (c >= '0' && c <= '9')
		return ret(v, TOK_DIGIT, (int) (c - '0'));
	if (c == ',')
		return ret(v, ',', 0);
	if (v->lex_context == CTX_EXT_BOUND && c == '}')
	{
		// The bound is over, so the context goes back before the closing token is returned and the
		// next character is read by lex_extended.
		v->lex_context = CTX_EXTENDED;
		if (advanced(v) && next1(v, '?'))
		{
			v->scan_pos++;
			note_info(v, INFO_NONPOSIX);
			return ret(v, '}', 0);
		}
		return ret(v, '}', 1);
	}
	if (v->lex_context == CTX_BASIC_BOUND && c == '\\' && next1(v, '}'))
	{
		v->scan_pos++;
		v->lex_context = CTX_BASIC;
		return ret(v, '}', 1);
	}
	return fail(v, REG_BADBR);
}

/* The director and the embedded options at the start of the pattern. */
void
lex_prefixes(CompileState *v)
{
	if (v->cflags & REG_LITERAL)
		return;
	// The director needs a fourth character. A pattern of just "***" is not caught here and goes
	// to the normal scanner.
	if (have(v, 4) && v->scan_pos[0] == '*' && v->scan_pos[1] == '*' && v->scan_pos[2] == '*')
	{
		switch (v->scan_pos[3])
		{
			case '?':
				set_error(v, REG_BADPAT);
				return;
			case '=':
				note_info(v, INFO_NONPOSIX);
				v->cflags |= REG_LITERAL;
				// The rest of the pattern is plain text, so the syntax flags go, and returning at
				// once keeps a following "(?i)" literal too.
				v->cflags &= ~(REG_EXTENDED | REG_ADVANCED_FEATURES | REG_COMMENTS | REG_NEWLINE);
				v->scan_pos += 4;
				return;
			case ':':
				note_info(v, INFO_NONPOSIX);
				v->cflags |= REG_EXTENDED | REG_ADVANCED_FEATURES;
				v->scan_pos += 4;
				// Leaves just the switch: embedded options may follow this director, as in
				// "***:(?i)abc".
				break;
			default:
				set_error(v, REG_BADRPT);
				return;
		}
	}
	// The letter after "(?" tells options from groups such as "(?:" and "(?=", which are left for
	// lex_extended.
	if ((v->cflags & REG_ADVANCED) != REG_ADVANCED || !have(v, 3) || !next2(v, '(', '?') ||
		!char_probe(PROBE_ALPHA, v->scan_pos[2]))
		return;
	note_info(v, INFO_NONPOSIX);
	v->scan_pos += 2;
	// Letters take effect from left to right, so a later one overrides an earlier one: "(?xt)"
	// ends with REG_COMMENTS cleared.
	for (; !at_end(v) && char_probe(PROBE_ALPHA, *v->scan_pos); v->scan_pos++)
	{
		switch (*v->scan_pos)
		{
			case 'b':
				v->cflags &= ~(REG_EXTENDED | REG_ADVANCED_FEATURES | REG_LITERAL);
				break;
			case 'c':
				v->cflags &= ~REG_ICASE;
				break;
			case 'e':
				v->cflags |= REG_EXTENDED;
				v->cflags &= ~(REG_ADVANCED_FEATURES | REG_LITERAL);
				break;
			case 'i':
				v->cflags |= REG_ICASE;
				break;
			case 'm':
			case 'n':
				v->cflags |= REG_NEWLINE;
				break;
			case 'p':
				v->cflags |= REG_LINE_DOT;
				v->cflags &= ~REG_LINE_ANCHORS;
				break;
			case 'q':
				v->cflags |= REG_LITERAL;
				v->cflags &= ~(REG_EXTENDED | REG_ADVANCED_FEATURES);
				break;
			case 's':
				v->cflags &= ~REG_NEWLINE;
				break;
			case 't':
				v->cflags &= ~REG_COMMENTS;
				break;
			case 'w':
				v->cflags &= ~REG_LINE_DOT;
				v->cflags |= REG_LINE_ANCHORS;
				break;
			case 'x':
				v->cflags |= REG_COMMENTS;
				break;
			default:
				set_error(v, REG_BADOPT);
				return;
		}
	}
	if (!next1(v, ')'))
	{
		set_error(v, REG_BADOPT);
		return;
	}
	v->scan_pos++;
	// Done after the loop because the letters come in any order: "(?qx)" would otherwise leave
	// REG_COMMENTS set beside REG_LITERAL.
	if (v->cflags & REG_LITERAL)
		v->cflags &= ~(REG_COMMENTS | REG_NEWLINE);
}

}							/* namespace */

void
lex_begin(CompileState *v)
{
	// Must come first, since the director and the options change the flags from which the context
	// is chosen. On an error no token is read.
	lex_prefixes(v);
	if (has_error(v))
		return;
	if (v->cflags & REG_LITERAL)
		v->lex_context = CTX_LITERAL;
	else if (v->cflags & REG_EXTENDED)
		v->lex_context = CTX_EXTENDED;
	else
		v->lex_context = CTX_BASIC;
	// lex_next moves this into last_token, where it marks the start of the pattern for the tests
	// on '*' and '^'.
	v->token = TOK_START;
	lex_next(v);
}

bool
lex_next(CompileState *v)
{
	if (has_error(v))
		return false;
	v->last_token = v->token;
	// Delivers the anchor before the pattern's first character without consuming input. It happens
	// once, as token is no longer TOK_START on the next call.
	if (v->last_token == TOK_START && (v->cflags & REG_START_ANCHORED))
		return ret(v, TOK_STRING_BEGIN, 0);
	// A pushed text is used up, so reading goes on behind the escape it replaced. This has to
	// precede the end tests below, which would otherwise take its end for the end of the pattern.
	if (v->saved_pos != nullptr && at_end(v))
	{
		v->scan_pos = v->saved_pos;
		v->scan_end = v->saved_end;
		v->saved_pos = v->saved_end = nullptr;
	}
	if (v->cflags & REG_COMMENTS)
	{
		// Blanks and '#' are skipped between tokens and within bounds; inside brackets and in
		// literal mode they are ordinary characters.
		switch (v->lex_context)
		{
			case CTX_EXTENDED:
			case CTX_BASIC:
			case CTX_EXT_BOUND:
			case CTX_BASIC_BOUND:
				skip_blanks(v);
				break;
			default:
				break;
		}
	}
	if (at_end(v))
	{
		// The context decides whether the pattern may end here: an open bound lacks its brace, and
		// the remaining contexts lack a closing bracket.
		switch (v->lex_context)
		{
			case CTX_EXTENDED:
			case CTX_BASIC:
			case CTX_LITERAL:
				return ret(v, TOK_END, 0);
			case CTX_EXT_BOUND:
			case CTX_BASIC_BOUND:
				return fail(v, REG_EBRACE);
			default:
				return fail(v, REG_EBRACK);
		}
	}
	chr			c = *v->scan_pos++;
	switch (v->lex_context)
	{
		case CTX_LITERAL:
			return ret(v, TOK_CHAR, (int) c);
		case CTX_EXT_BOUND:
		case CTX_BASIC_BOUND:
			return lex_bound(v, c);
		case CTX_BRACKET:
			return lex_bracket(v, c);
		case CTX_COLLATING:
		case CTX_EQUIV:
		case CTX_CLASS:
			{
				chr			closer = v->lex_context == CTX_COLLATING ? '.' : v->lex_context == CTX_EQUIV ? '=' : ':';
				// The name ends at the closing character followed by ']'. In "[:a:b:]" the middle
				// colon is therefore a character of the name.
				if (c == closer && next1(v, ']'))
				{
					v->scan_pos++;
					v->lex_context = CTX_BRACKET;
					return ret(v, TOK_NAME_END, (int) c);
				}
				return ret(v, TOK_CHAR, (int) c);
			}
		case CTX_EXTENDED:
			return lex_extended(v, c);
		default:
			return lex_basic(v, c);
	}
}

// There is room for one suspended position, so a pushed text must not cause another push; the
// fixed texts contain no backslash. The text is not copied and must live until it has been read.
void
lex_push_text(CompileState *v, const chr *start, const chr *end)
{
	v->saved_pos = v->scan_pos;
	v->saved_end = v->scan_end;
	v->scan_pos = start;
	v->scan_end = end;
}

chr
lex_newline(void)
{
	return '\n';
}

/* The bracket text of the word characters, \w's own, for the parser's word tests. */
const chr  *
word_set_text(size_t *len)
{
	*len = (size_t) (back_w.end() - back_w.begin());
	// Points into a constant of static duration, so the caller must not free it. The length is 12,
	// without a terminating zero.
	return back_w.begin();
}

}							/* namespace vqre */
