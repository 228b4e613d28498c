/*
 * tsquery.cpp
 *	  The text-search query type tsquery: the operand checksum, the query
 *	  parser with its push-value callback, text output, the binary forms
 *	  and tsquerytree.
 *
 * The parser turns the text into postfix order by operator precedence
 * (NOT over AND over OR, AND and OR from the left) and prepends every new
 * item to a list, so the list read from its head is the prefix order the
 * value stores: an operator, its right subtree, then its left subtree.
 * Binary input checks the declared count against the bytes the message
 * still holds (every item takes at least two) before it allocates.
 */
#include "vortaq.h"

#include <string.h>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
// Runs the eight shift-and-xor steps for one byte value: 128 is only shifted for seven steps, down
// to 1, and the eighth gives 0xEDB88320.
constexpr uint32
crc_table_entry(uint32 i)
{
	uint32		c = i;

	for (int k = 0; k < 8; k++)
		c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
	return c;
}

// The constexpr constructor fills the table at compile time, so the static_assert below can check
// it.
struct CrcTable
{
	uint32		v[256];

	constexpr CrcTable() : v()
	{
		for (uint32 i = 0; i < 256; i++)
			v[i] = crc_table_entry(i);
	}
};

constexpr CrcTable kCrcTable;
static_assert(kCrcTable.v[1] == 0x77073096u, "the reflected CRC-32 table");
}							/* namespace */

// Feeds the bytes through a register indexed by its top byte and inverts the result; length 0
// gives 0. The parser and tsqueryrecv both store this value, so changing the arithmetic would make
// stored queries disagree with newly parsed ones.
int32
lexeme_checksum(const char *bytes, int length)
{
	uint32		c = 0xFFFFFFFFu;

	for (int i = 0; i < length; i++)
		c = kCrcTable.v[((c >> 24) ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c << 8);
	return static_cast<int32>(~c);
}

// What gettoken_query accepts next. The first operand has its own state because only there may the
// text run out, which gives an empty query. wait_single_operand takes the whole text as one value.
enum class QueryState
{
	wait_first_operand,
	wait_operand,
	wait_operator,
	wait_single_operand
};

// Shared by the tokenizer, makepol and the push functions during one parse. Items refer to texts
// in operand_buf by offset, since the buffer can move when it grows.
struct QueryParseContext
{
	char	   *input;			/* the whole text, for messages */
	char	   *cursor;
	QueryState	state;
	int			depth;			/* open parentheses */
	List	   *items;			/* new items prepended */
	char	   *operand_buf;	/* operand texts with their zero bytes */
	int			operand_used;
	int			operand_size;
	int			operand_total;
	VectorTokenizer *value_tokenizer;
};

namespace
{
enum class QueryToken
{
	end,
	error,
	value,
	oper,
	open,
	close
};

[[noreturn]] void
query_syntax_error(const QueryParseContext *state)
{
	ereport(ERROR,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg("syntax error in tsquery: \"%s\"", state->input)));
	__builtin_unreachable();
}

/* The weight letters and the prefix mark after an operand's colon. */
void
read_modifiers(QueryParseContext *state, int16 *weight, bool *prefix)
{
	// Letters may come in any order or case and may repeat: a:bA* gives weight 4 | 8 = 12 and sets
	// prefix.
	if (*state->cursor != ':')
		return;
	state->cursor++;
	for (;;)
	{
		if (vq_mblen(state->cursor) != 1)
			return;
		switch (*state->cursor)
		{
			case 'a':
			case 'A':
				*weight |= 1 << 3;
				break;
			case 'b':
			case 'B':
				*weight |= 1 << 2;
				break;
			case 'c':
			case 'C':
				*weight |= 1 << 1;
				break;
			case 'd':
			case 'D':
				*weight |= 1;
				break;
			case '*':
				*prefix = true;
				break;
			default:
				return;
		}
		state->cursor++;
	}
}

QueryToken
gettoken_query(QueryParseContext *state, int8 *oper, int *lenval, char **strval, int16 *weight,
			   bool *prefix)
{
	*weight = 0;
	*prefix = false;

	for (;;)
	{
		char	   *p = state->cursor;

		switch (state->state)
		{
			case QueryState::wait_first_operand:
			case QueryState::wait_operand:
				if (*p == '!')
				{
					state->cursor++;
					state->state = QueryState::wait_operand;
					*oper = VQ_TSOP_NOT;
					return QueryToken::oper;
				}
				if (*p == '(')
				{
					state->cursor++;
					state->state = QueryState::wait_operand;
					state->depth++;
					return QueryToken::open;
				}
				if (*p == ':')
					query_syntax_error(state);
				if (*p == '\0' || !t_isspace(p))
				{
					reset_tsvector_parser(state->value_tokenizer, p);
					if (gettoken_tsvector(state->value_tokenizer, strval, lenval, nullptr, nullptr,
										  &state->cursor))
					{
						read_modifiers(state, weight, prefix);
						state->state = QueryState::wait_operator;
						return QueryToken::value;
					}
					// No word was found. A blank text ends the parse with no items; after an
					// operator, as in "a &", it is an error.
					if (state->state == QueryState::wait_first_operand)
						return QueryToken::end;
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("no operand in tsquery: \"%s\"", state->input)));
				}
				break;
			case QueryState::wait_operator:
				if (*p == '&' || *p == '|')
				{
					state->cursor++;
					state->state = QueryState::wait_operand;
					*oper = *p == '&' ? VQ_TSOP_AND : VQ_TSOP_OR;
					return QueryToken::oper;
				}
				if (*p == ')')
				{
					state->cursor++;
					state->depth--;
					return state->depth < 0 ? QueryToken::error : QueryToken::close;
				}
				// The text may end only with all parentheses closed: "( a" ends at depth 1 and
				// fails.
				if (*p == '\0')
					return state->depth != 0 ? QueryToken::error : QueryToken::end;
				if (!t_isspace(p))
					return QueryToken::error;
				break;
			case QueryState::wait_single_operand:
				// Taking the value moves the cursor to the end of the text, so the second call
				// stops here. An empty text yields no value at all.
				if (*p == '\0')
					return QueryToken::end;
				*strval = p;
				*lenval = static_cast<int>(strlen(p));
				state->cursor += *lenval;
				state->depth++;
				return QueryToken::value;
		}
		// Only a blank gets here, and it may be longer than one byte.
		state->cursor += vq_mblen(state->cursor);
	}
}

// Prepends an operand item that finds its text by offset and length. The caller has to put the
// text at that same distance, as pushValue does right after the call.
void
pushValue_internal(QueryParseContext *state, int32 checksum, int distance, int lenval,
				   int16 weight, bool prefix)
{
	if (distance >= VQ_QUERY_MAX_OPERAND_AREA)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("value is too big in tsquery: \"%s\"", state->input)));
	if (lenval >= VQ_QUERY_MAX_OPERAND_LEN)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("operand is too long in tsquery: \"%s\"", state->input)));

	QueryItem  *item = palloc0_object<QueryItem>();

	item->operand.type = VQ_QI_OPERAND;
	item->operand.weight = static_cast<uint8>(weight);
	item->operand.prefix = prefix ? 1 : 0;
	item->operand.checksum = checksum;
	set_operand_lenoff(&item->operand, lenval, distance);
	state->items = lcons(item, state->items);
}

/* Moves the operators on top of the stack that bind tighter than OR to the output. */
void
pop_tight_operators(QueryParseContext *state, int8 *opstack, int *lenstack)
{
	// Runs after each complete operand. It stops at an OR because a tighter operator may still
	// follow: in a | b & c the OR has to wait for b & c. Popping from the top applies a NOT before
	// the AND below it, so a & !b gives a b ! &.
	while (*lenstack > 0 &&
		   (opstack[*lenstack - 1] == VQ_TSOP_AND || opstack[*lenstack - 1] == VQ_TSOP_NOT))
	{
		(*lenstack)--;
		pushOperator(state, opstack[*lenstack]);
	}
}

// Parses up to the end of the text or the parenthesis closing this level, each level with its own
// operator stack. For a | b & c the items are pushed as a, b, c, &, |. Each pushval call must add
// exactly one complete subtree (a stop placeholder counts), or later operators take the wrong
// operands.
void
makepol(QueryParseContext *state, PushValueCallback pushval, Datum opaque)
{
	constexpr int kStackSize = 32;
	int8		oper = 0;
	int16		weight = 0;
	bool		prefix = false;
	char	   *strval = nullptr;
	int			lenval = 0;
	int8		opstack[kStackSize];
	int			lenstack = 0;
	QueryToken	type;

	check_stack_depth();

	while ((type = gettoken_query(state, &oper, &lenval, &strval, &weight, &prefix)) != QueryToken::end)
	{
		switch (type)
		{
			case QueryToken::value:
				pushval(opaque, state, strval, lenval, weight, prefix);
				pop_tight_operators(state, opstack, &lenstack);
				break;
			case QueryToken::oper:
				// Tighter operators were popped after the last operand, so what is still stacked
				// is an earlier OR. It goes out now and its slot serves for the new one, which
				// groups from the left: a | b | c becomes a b | c |.
				if (lenstack > 0 && oper == VQ_TSOP_OR)
					pushOperator(state, VQ_TSOP_OR);
				else
				{
					// A level stacks at most one OR and one AND, so it takes a run of NOTs to fill
					// the stack.
					if (lenstack == kStackSize)
						elog(ERROR, "tsquery stack too small");
					opstack[lenstack++] = oper;
				}
				break;
			case QueryToken::open:
				makepol(state, pushval, opaque);
				pop_tight_operators(state, opstack, &lenstack);
				break;
			case QueryToken::close:
				while (lenstack > 0)
				{
					lenstack--;
					pushOperator(state, opstack[lenstack]);
				}
				return;
			case QueryToken::error:
			default:
				query_syntax_error(state);
		}
	}
	while (lenstack > 0)
	{
		lenstack--;
		pushOperator(state, opstack[lenstack]);
	}
}

/*
 * Fills the left offsets from *pos on: the right operand is the next item,
 * the left one follows the right subtree.  Left operands are walked by the
 * loop, so a long chain of ANDs costs no stack.
 */
void
findoprnd_recurse(QueryItem *ptr, uint32 *pos, int nnodes)
{
	for (;;)
	{
		check_stack_depth();
		// An operator whose operands run out, such as a lone NOT, is stopped here before the array
		// is read past its end.
		if (*pos >= static_cast<uint32>(nnodes))
			elog(ERROR, "malformed tsquery: operand not found");

		QueryItem  *item = &ptr[*pos];

		if (item->type != VQ_QI_OPERATOR)
		{
			(*pos)++;
			return;
		}
		if (item->oper.oper == VQ_TSOP_NOT)
		{
			item->oper.left = 1;
			(*pos)++;
			continue;
		}

		// For a & b, stored as &, b, a, the operator is at 0; the recursion takes b and leaves
		// *pos at 2, so left becomes 2 and the loop goes on with a.
		uint32		self = *pos;

		(*pos)++;
		findoprnd_recurse(ptr, pos, nnodes);
		ptr[self].oper.left = *pos - self;
	}
}

// Doubles quotes and backslashes inside the quoted text, so don't becomes 'don''t', and writes
// modifiers as read_modifiers accepts them: weight 9 with a prefix gives :*AD.
void
infix_operand(StringInfo buf, const QueryOperand &operand, const char *operands)
{
	const char *s = operands + operand_offset(operand);
	const char *end = s + operand_len(operand);

	appendStringInfoChar(buf, '\'');
	while (s < end)
	{
		// Capped at the bytes left, so a cut-off multibyte character can't carry the copy past the
		// operand.
		int			clen = Min(vq_mblen(s), static_cast<int>(end - s));

		if (*s == '\'' || *s == '\\')
			appendStringInfoChar(buf, *s);
		appendBinaryStringInfo(buf, s, clen);
		s += clen;
	}
	appendStringInfoChar(buf, '\'');
	if (operand.weight != 0 || operand.prefix)
	{
		appendStringInfoChar(buf, ':');
		if (operand.prefix)
			appendStringInfoChar(buf, '*');
		if (operand.weight & (1 << 3))
			appendStringInfoChar(buf, 'A');
		if (operand.weight & (1 << 2))
			appendStringInfoChar(buf, 'B');
		if (operand.weight & (1 << 1))
			appendStringInfoChar(buf, 'C');
		if (operand.weight & 1)
			appendStringInfoChar(buf, 'D');
	}
}

/* Writes the subtree at *cur into buf and moves *cur past it. */
void
infix(QueryItem **cur, const char *operands, StringInfo buf, bool first)
{
	check_stack_depth();

	QueryItem  *item = *cur;

	if (item->type == VQ_QI_OPERAND)
	{
		infix_operand(buf, item->operand, operands);
		(*cur)++;
		return;
	}
	if (item->oper.oper == VQ_TSOP_NOT)
	{
		(*cur)++;
		appendStringInfoChar(buf, '!');
		// NOT binds tightest, so an operator below it needs parentheses. They are written here,
		// and first = true keeps an OR inside from adding its own.
		if ((*cur)->type == VQ_QI_OPERATOR)
		{
			appendStringInfoString(buf, "( ");
			infix(cur, operands, buf, true);
			appendStringInfoString(buf, " )");
		}
		else
			infix(cur, operands, buf, false);
		return;
	}

	int8		op = item->oper.oper;

	if (op != VQ_TSOP_AND && op != VQ_TSOP_OR)
		elog(ERROR, "unrecognized operator type: %d", op);

	/*
	 * A chain of the same operator down the left operands (what a & b & c
	 * parses to) is written by a loop: the innermost left operand first,
	 * then each operator with its right operand from the inside out.  Each
	 * level is written as the recursive form would (first only for the
	 * outermost), so a long chain takes no stack.
	 */
	int			reserved = 8;
	int			depth = 0;
	QueryItem **chain = palloc_array<QueryItem *>(static_cast<size_t>(reserved));
	QueryItem  *node = item;

	for (;;)
	{
		if (depth == reserved)
		{
			reserved *= 2;
			chain = static_cast<QueryItem **>(repalloc(chain, sizeof(QueryItem *) * static_cast<size_t>(reserved)));
		}
		chain[depth++] = node;

		// Follows the stored offset, so findoprnd or a clean-up pass must have set it before any
		// output.
		QueryItem  *left = node + node->oper.left;

		if (left->type != VQ_QI_OPERATOR || left->oper.oper != op)
			break;
		node = left;
	}

	// An OR is parenthesized unless it is the outermost, an AND never is. For a | b | c the chain
	// holds two operators, one parenthesis opens here, and the result is ( 'a' | 'b' ) | 'c'.
	for (int i = 0; i < depth; i++)
		if (op == VQ_TSOP_OR && (i > 0 || !first))
			appendStringInfoString(buf, "( ");

	QueryItem  *left = node + node->oper.left;

	infix(&left, operands, buf, false);
	*cur = left;				/* the left operand ends the whole subtree */
	for (int i = depth - 1; i >= 0; i--)
	{
		QueryItem  *right = chain[i] + 1;

		appendStringInfoString(buf, op == VQ_TSOP_AND ? " & " : " | ");
		infix(&right, operands, buf, false);
		if (op == VQ_TSOP_OR && (i > 0 || !first))
			appendStringInfoString(buf, " )");
	}
	pfree(chain);
}

// Returns a palloc'd string for the caller to free. There must be at least one item, since infix
// reads the first unchecked, and no stop placeholders, since infix takes whatever isn't an operand
// for an operator.
char *
items_to_text(QueryItem *items, const char *operands)
{
	StringInfoData buf;
	QueryItem  *cur = items;

	initStringInfo(&buf);
	infix(&cur, operands, &buf, true);
	return buf.data;
}

void
push_plain_value(Datum, QueryParseContext *state, char *word, int length, int16 weight, bool prefix)
{
	pushValue(state, word, length, weight, prefix);
}
}							/* namespace */

// Sets the left offsets and checks that the items form exactly one tree. An empty array raises an
// error, as position 0 is already past its end.
void
findoprnd(QueryItem *items, int size)
{
	uint32		pos = 0;

	findoprnd_recurse(items, &pos, size);
	if (pos != static_cast<uint32>(size))
		elog(ERROR, "malformed tsquery: extra nodes");
}

void
pushValue(QueryParseContext *state, char *word, int length, int16 weight, bool prefix)
{
	if (length >= VQ_QUERY_MAX_OPERAND_LEN)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("word is too long in tsquery: \"%s\"", state->input)));

	// Must come before the copy below: operand_used is still the offset where this text will
	// start.
	pushValue_internal(state, lexeme_checksum(word, length), state->operand_used, length, weight, prefix);

	// Doubles until the text and its zero byte fit with a byte to spare: in an empty buffer of 64,
	// a word of 62 bytes fits and one of 63 forces 128.
	while (state->operand_used + length + 1 >= state->operand_size)
	{
		state->operand_size *= 2;
		state->operand_buf = static_cast<char *>(
			repalloc(state->operand_buf, static_cast<size_t>(state->operand_size)));
	}
	memcpy(state->operand_buf + state->operand_used, word, static_cast<size_t>(length));
	state->operand_used += length;
	state->operand_buf[state->operand_used++] = '\0';
	state->operand_total += length + 1;
}

void
pushOperator(QueryParseContext *state, int8 oper)
{
	QueryItem  *item = palloc0_object<QueryItem>();

	item->oper.type = VQ_QI_OPERATOR;
	item->oper.oper = oper;
	state->items = lcons(item, state->items);
}

// Stands in for a word without a lexeme so that its operator still has an operand; clean_fakeval
// removes it.
void
pushStop(QueryParseContext *state)
{
	QueryItem  *item = palloc0_object<QueryItem>();

	item->type = VQ_QI_STOP;
	state->items = lcons(item, state->items);
}

// Runs the parser, then copies the list into one contiguous value of header, items and operand
// texts. Placeholders pushed by the callback are still in the result, and tsquerysend raises an
// error on them, so they have to be cleaned out first.
TSQuery
parse_tsquery(char *text, PushValueCallback pushval, Datum opaque, bool plain)
{
	QueryParseContext state;

	state.input = text;
	state.cursor = text;
	state.state = plain ? QueryState::wait_single_operand : QueryState::wait_first_operand;
	state.depth = 0;
	state.items = NIL;
	state.value_tokenizer = init_tsvector_parser(text, true, true);
	state.operand_size = 64;
	state.operand_used = 0;
	state.operand_total = 0;
	state.operand_buf = static_cast<char *>(palloc(static_cast<size_t>(state.operand_size)));

	makepol(&state, pushval, opaque);
	close_tsvector_parser(state.value_tokenizer);

	int			n = list_length(state.items);

	if (n == 0)
	{
		ereport(NOTICE,
				(errmsg("text-search query doesn't contain lexemes: \"%s\"", state.input)));

		TSQuery		query = static_cast<TSQuery>(palloc0(VQ_TSQUERY_HDRSIZE));

		SET_VARSIZE(query, VQ_TSQUERY_HDRSIZE);
		return query;
	}
	if (tsquery_too_big(n, static_cast<size_t>(state.operand_total)))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("tsquery is too large")));

	size_t		commonlen = tsquery_calc_size(n, static_cast<size_t>(state.operand_total));
	TSQuery		query = static_cast<TSQuery>(palloc0(commonlen));

	SET_VARSIZE(query, commonlen);
	query->size = n;

	QueryItem  *ptr = tsq_items(query);
	int			i = 0;
	ListElement *cell;

	// For a & b the list grew from a to b a to & b a, and is copied in that last order.
	foreach(cell, state.items)
	{
		const QueryItem *item = static_cast<const QueryItem *>(lfirst(cell));

		switch (item->type)
		{
			case VQ_QI_OPERAND:
				ptr[i] = *item;
				break;
			case VQ_QI_STOP:
				ptr[i].type = VQ_QI_STOP;
				break;
			case VQ_QI_OPERATOR:
				ptr[i].oper.type = VQ_QI_OPERATOR;
				ptr[i].oper.oper = item->oper.oper;
				break;
			default:
				elog(ERROR, "unrecognized QueryItem type: %d", item->type);
		}
		i++;
	}
	memcpy(tsq_operands(query), state.operand_buf, static_cast<size_t>(state.operand_total));
	pfree(state.operand_buf);
	// The offsets are distances between array positions, so they can be set only after the items
	// are in place.
	findoprnd(ptr, query->size);
	return query;
}

Datum
tsqueryin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TSQUERY(parse_tsquery(VQ_GETARG_CSTRING(0), push_plain_value, Datum(0), false));
}

Datum
tsqueryout(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);

	if (query->size == 0)
	{
		VQ_FREE_IF_COPY(query, 0);
		VQ_RETURN_CSTRING(pstrdup(""));
	}

	char	   *text = items_to_text(tsq_items(query), tsq_operands(query));

	VQ_FREE_IF_COPY(query, 0);
	VQ_RETURN_CSTRING(text);
}

// Sends the count, then the items in stored order. Left offsets and checksums are left out because
// tsqueryrecv computes them again.
Datum
tsquerysend(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);
	QueryItem  *item = tsq_items(query);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, query->size, 4);
	for (int i = 0; i < query->size; i++, item++)
	{
		wq_sendint(&buf, item->type, 1);
		switch (item->type)
		{
			case VQ_QI_OPERAND:
				wq_sendint(&buf, item->operand.weight, 1);
				wq_sendint(&buf, item->operand.prefix, 1);
				wq_sendtext(&buf, tsq_operands(query) + operand_offset(item->operand),
							operand_len(item->operand));
				wq_sendbyte(&buf, '\0');
				break;
			case VQ_QI_OPERATOR:
				wq_sendint(&buf, item->oper.oper, 1);
				break;
			default:
				elog(ERROR, "unrecognized tsquery node type: %d", item->type);
		}
	}
	VQ_FREE_IF_COPY(query, 0);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

// Works in two passes, as the size of the operand area is known only after the last item: the
// first fills the items and remembers the text pointers, the second copies the texts.
Datum
tsqueryrecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	// Unsigned, so a negative count turns into a huge one and fails the test below.
	uint32		size = wq_getmsgint(buf, 4);

	/* every item takes at least its type byte and one more */
	if (size > VQ_TSQUERY_MAX_COUNT || size > static_cast<uint32>(buf->content_length - buf->cursor) / 2)
		elog(ERROR, "invalid size of tsquery");

	int			n = static_cast<int>(size);
	size_t		len = tsquery_calc_size(n, 0);
	TSQuery		query = static_cast<TSQuery>(palloc0(len));
	const char **operands = palloc0_array<const char *>(Max(size, 1u));
	int			datalen = 0;

	query->size = n;
	for (int i = 0; i < n; i++)
	{
		QueryItem  *item = &tsq_items(query)[i];
		int8		type = static_cast<int8>(wq_getmsgint(buf, 1));

		if (type == VQ_QI_OPERAND)
		{
			uint8		weight = static_cast<uint8>(wq_getmsgint(buf, 1));
			uint8		prefix = static_cast<uint8>(wq_getmsgint(buf, 1));
			const char *val = wq_getmsgstring(buf);
			size_t		val_len = strlen(val);

			if (weight > 0xF)
				elog(ERROR, "invalid tsquery: invalid weight bitmap");
			if (val_len > static_cast<size_t>(VQ_QUERY_MAX_OPERAND_LEN))
				elog(ERROR, "invalid tsquery: operand too long");
			if (datalen > VQ_QUERY_MAX_OPERAND_AREA)
				elog(ERROR, "invalid tsquery: total operand length exceeded");
			item->operand.type = VQ_QI_OPERAND;
			item->operand.weight = weight;
			item->operand.prefix = prefix != 0 ? 1 : 0;
			item->operand.checksum = lexeme_checksum(val, static_cast<int>(val_len));
			set_operand_lenoff(&item->operand, static_cast<int>(val_len), datalen);
			operands[i] = val;
			datalen += static_cast<int>(val_len) + 1;
		}
		else if (type == VQ_QI_OPERATOR)
		{
			int8		oper = static_cast<int8>(wq_getmsgint(buf, 1));

			if (oper != VQ_TSOP_NOT && oper != VQ_TSOP_AND && oper != VQ_TSOP_OR)
				elog(ERROR, "invalid tsquery: unrecognized operator type %d", oper);
			if (i == n - 1)
				elog(ERROR, "invalid pointer to right operand");
			item->oper.type = VQ_QI_OPERATOR;
			item->oper.oper = oper;
		}
		else
			elog(ERROR, "unrecognized tsquery node type: %d", type);
	}

	// The block may move, so item pointers from the loop are invalid from here on. The added bytes
	// aren't zeroed; the second pass fills them, each text with its zero byte.
	query = static_cast<TSQuery>(repalloc(query, len + static_cast<size_t>(datalen)));
	// Also rejects items that don't form one tree. An empty query is skipped because findoprnd
	// would refuse it.
	if (n > 0)
		findoprnd(tsq_items(query), n);

	char	   *dst = tsq_operands(query);

	for (int i = 0; i < n; i++)
	{
		const QueryItem *item = &tsq_items(query)[i];

		if (item->type != VQ_QI_OPERAND)
			continue;
		memcpy(dst + operand_offset(item->operand), operands[i], static_cast<size_t>(operand_len(item->operand)) + 1);
	}
	pfree(operands);
	SET_VARSIZE(query, len + static_cast<size_t>(datalen));
	VQ_RETURN_TSQUERY(query);
}

// Shows what clean_NOT leaves: a & !b gives 'a', while !a and a | !b leave nothing and give T. An
// empty query gives an empty text.
Datum
tsquerytree(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);
	text	   *res;

	if (query->size == 0)
		res = cstring_to_text("");
	else
	{
		int			len;
		QueryItem  *cleaned = clean_NOT(tsq_items(query), &len);

		if (cleaned == nullptr)
			res = cstring_to_text("T");
		else
		{
			// The cleaned items still point into the query's operand area, so the query may be
			// freed only after this.
			char	   *out = items_to_text(cleaned, tsq_operands(query));

			res = cstring_to_text(out);
			pfree(out);
			pfree(cleaned);
		}
	}
	VQ_FREE_IF_COPY(query, 0);
	VQ_RETURN_TEXT_P(res);
}
