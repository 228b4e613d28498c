/*
 * tsvector_parser.cpp
 *	  The tokenizer of tsvector text: words, quoted or with backslash
 *	  escapes, each with an optional list of positions and weights.  The
 *	  tsquery parser runs it in query mode, where the operator characters
 *	  end a word and a colon ends it without positions being read.
 */
#include "vortaq.h"

#include <string.h>

#include "mb/vq_wchar.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_type.h"
#include "utils/elog.h"
#include "utils/palloc.h"

struct VectorTokenizer
{
	char	   *cursor;			/* the cursor */
	char	   *input_start;		/* the whole input, for messages */
	char	   *word;			/* the current token, NUL-terminated */
	int			word_size;		/* allocated size of word */
	int			max_char_len;			/* the encoding's maximum character length */
	bool		operators_delimit;
	bool		query_mode;
};

namespace
{
enum class TokState
{
	wait_for_word,
	unquoted_word,
	escaped_char,
	quoted_word,
	after_quote,
	wait_for_positions,
	position_number,
	position_delimiter,
};

bool
is_operator_char(const char *p)
{
	return *p == '!' || *p == '&' || *p == '|' || *p == '(' || *p == ')';
}

[[noreturn]] void
prssyntaxerror(const VectorTokenizer *state)
{
	if (state->query_mode)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("syntax error in tsquery: \"%s\"", state->input_start)));
	ereport(ERROR,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg("syntax error in tsvector: \"%s\"", state->input_start)));
	__builtin_unreachable();
}

/* Makes room for one more character at cur; returns the cursor in the new buffer. */
char *
reserve_char(VectorTokenizer *state, char *cur)
{
	int			used = static_cast<int>(cur - state->word);

	if (used + state->max_char_len >= state->word_size)
	{
		state->word_size *= 2;
		state->word = static_cast<char *>(repalloc(state->word, static_cast<size_t>(state->word_size)));
		cur = state->word + used;
	}
	return cur;
}

/* Copies the character at the cursor into the word and steps over it. */
char *
copy_char(VectorTokenizer *state, char *cur)
{
	cur = reserve_char(state, cur);

	int			clen = vq_mblen(state->cursor);

	memcpy(cur, state->cursor, static_cast<size_t>(clen));
	return cur + clen;
}

/* Reads the decimal number at p (digits only), capped at the highest position. */
int
read_position(const char *p)
{
	long		v = 0;

	while (*p >= '0' && *p <= '9')
	{
		v = v * 10 + (*p - '0');
		if (v > VQ_MAX_POSITION)
			return VQ_MAX_POSITION;
		p++;
	}
	return static_cast<int>(v);
}
}							/* namespace */

VectorTokenizer *
init_tsvector_parser(char *input, bool operators_delimit, bool query_mode)
{
	VectorTokenizer *state = palloc_object<VectorTokenizer>();

	state->cursor = input;
	state->input_start = input;
	state->word_size = 32;
	state->word = static_cast<char *>(palloc(static_cast<size_t>(state->word_size)));
	state->max_char_len = vq_database_encoding_max_length();
	state->operators_delimit = operators_delimit;
	state->query_mode = query_mode;
	return state;
}

void
reset_tsvector_parser(VectorTokenizer *state, char *input)
{
	state->cursor = input;
}

void
close_tsvector_parser(VectorTokenizer *state)
{
	pfree(state->word);
	pfree(state);
}

/*
 * The next token; false when only white space is left.  The state table is
 * the one of the type's text form; positions are collected into an array
 * that starts at 4 items and doubles.
 */
bool
gettoken_tsvector(VectorTokenizer *state, char **word_out, int *length_out, LexemePos **positions_out,
				  int *count_out, char **end_out)
{
	TokState	state_now = TokState::wait_for_word;
	TokState	return_state = TokState::wait_for_word;
	char	   *out = state->word;
	int			npos = 0;
	int			pos_reserved = 0;
	LexemePos  *pos = nullptr;

	auto		finish = [&](bool withpos) {
		*out = '\0';
		if (word_out != nullptr)
			*word_out = state->word;
		if (length_out != nullptr)
			*length_out = static_cast<int>(out - state->word);
		if (withpos && npos > 0)
		{
			if (positions_out != nullptr)
				*positions_out = pos;
			else
				pfree(pos);
		}
		else if (positions_out != nullptr)
			*positions_out = nullptr;
		if (count_out != nullptr)
			*count_out = withpos ? npos : 0;
		if (end_out != nullptr)
			*end_out = state->cursor;
		return true;
	};

	for (;;)
	{
		char	   *p = state->cursor;

		switch (state_now)
		{
			case TokState::wait_for_word:
				if (*p == '\0')
					return false;
				else if (*p == '\'')
					state_now = TokState::quoted_word;
				else if (*p == '\\')
				{
					state_now = TokState::escaped_char;
					return_state = TokState::unquoted_word;
				}
				else if (*p == ':' || (state->operators_delimit && is_operator_char(p)))
					prssyntaxerror(state);	/* a colon with no word before it */
				else if (!t_isspace(p))
				{
					out = copy_char(state, out);
					state_now = TokState::unquoted_word;
				}
				break;
			case TokState::escaped_char:
				if (*p == '\0')
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("there is no escaped character: \"%s\"", state->input_start)));
				out = copy_char(state, out);
				state_now = return_state;
				break;
			case TokState::unquoted_word:
				if (*p == '\\')
				{
					state_now = TokState::escaped_char;
					return_state = TokState::unquoted_word;
				}
				else if (*p == '\0' || t_isspace(p) || (state->operators_delimit && is_operator_char(p)))
				{
					if (out == state->word)
						prssyntaxerror(state);
					return finish(false);
				}
				else if (*p == ':')
				{
					if (out == state->word)
						prssyntaxerror(state);
					*out = '\0';
					if (state->operators_delimit)
						return finish(false);
					state_now = TokState::position_number;
				}
				else
					out = copy_char(state, out);
				break;
			case TokState::quoted_word:
				if (*p == '\'')
					state_now = TokState::after_quote;
				else if (*p == '\\')
				{
					state_now = TokState::escaped_char;
					return_state = TokState::quoted_word;
				}
				else if (*p == '\0')
					prssyntaxerror(state);
				else
					out = copy_char(state, out);
				break;
			case TokState::after_quote:
				if (*p == '\'')
				{
					out = copy_char(state, out);
					state_now = TokState::quoted_word;
				}
				else
				{
					*out = '\0';
					if (out == state->word)
						prssyntaxerror(state);
					if (state->operators_delimit)
						return finish(false);
					state_now = TokState::wait_for_positions;
					continue;	/* the character is not consumed */
				}
				break;
			case TokState::wait_for_positions:
				if (*p == ':')
					state_now = TokState::position_number;
				else
					return finish(false);
				break;
			case TokState::position_number:
				if (t_isdigit(p))
				{
					if (pos_reserved == 0)
					{
						pos_reserved = 4;
						pos = palloc_array<LexemePos>(static_cast<size_t>(pos_reserved));
					}
					else if (npos + 1 >= pos_reserved)
					{
						pos_reserved *= 2;
						pos = static_cast<LexemePos *>(
							repalloc(pos, sizeof(LexemePos) * static_cast<size_t>(pos_reserved)));
					}

					int			v = read_position(p);

					if (v == 0)
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("wrong position info in tsvector: \"%s\"", state->input_start)));
					pos[npos++] = make_lexpos(v, 0);
					state_now = TokState::position_delimiter;
				}
				else
					prssyntaxerror(state);
				break;
			case TokState::position_delimiter:
			{
				int			weight = -1;

				if (*p == ',')
					state_now = TokState::position_number;
				else if (*p == 'a' || *p == 'A' || *p == '*')
					weight = 3;
				else if (*p == 'b' || *p == 'B')
					weight = 2;
				else if (*p == 'c' || *p == 'C')
					weight = 1;
				else if (*p == 'd' || *p == 'D')
					weight = 0;
				else if (*p == '\0' || t_isspace(p))
					return finish(true);
				else if (!t_isdigit(p))
					prssyntaxerror(state);
				if (weight >= 0)
				{
					if (lexpos_weight(pos[npos - 1]) != 0)
						prssyntaxerror(state);
					pos[npos - 1] = make_lexpos(lexpos_position(pos[npos - 1]), weight);
				}
				break;
			}
			default:
				elog(ERROR, "unrecognized state in gettoken_tsvector: %d", static_cast<int>(state_now));
		}

		/* step over the character just handled */
		state->cursor += vq_mblen(state->cursor);
	}
}
