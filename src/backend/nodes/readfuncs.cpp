/*
 * readfuncs.cpp
 *	  The node text form, reading side: stringToNode.
 *
 * Stored expressions and rules come back from the catalogs through here.
 * The reader trusts the order of the fields (each kind's fields stand in
 * the writer's order; a field's name token is skipped, never compared) but
 * not the text itself: every token it needs must be there, a datum's bytes
 * must agree with its length and its type, and any failure is an ERROR, so
 * that a damaged or hostile text never makes it read past its end.
 *
 * The readers of the 52 readable kinds are generated from
 * nodes/nodekinds.decl (readfuncs.gen.inc); here are the tokenizer, the
 * reading of lists, value nodes, bitmapsets and datums, and BoolExpr's
 * operator word.
 */
#include "vortaq.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/readfuncs.h"
#include "nodes/relation.h"
#include "utils/datum.h"

/*
 * The text being read: the position of the next token, its end, and the
 * start of the innermost node being read (shown in the error for a node cut
 * short).  stringToNode saves and restores all three, so reads nest.
 */
static const char *vq_strtok_ptr = nullptr;
static const char *vq_strtok_end = nullptr;
static const char *vq_node_start = nullptr;

static bool
is_token_space(char c)
{
	return c == ' ' || c == '\n' || c == '\t';
}

static bool
is_token_delimiter(char c)
{
	return is_token_space(c) || c == '(' || c == ')' || c == '{' || c == '}';
}

const char *
vq_strtok(int *length)
{
	const char *local_str = vq_strtok_ptr;
	const char *ret_str;

	while (*local_str && is_token_space(*local_str))
		local_str++;

	if (*local_str == '\0')
	{
		*length = 0;
		vq_strtok_ptr = local_str;
		return nullptr;
	}

	ret_str = local_str;
	if (is_token_delimiter(*local_str))
		local_str++;			/* a bracket is a token of its own */
	else
	{
		while (*local_str && !is_token_delimiter(*local_str))
		{
			/* an escaped character belongs to the token, whatever it is */
			if (*local_str == '\\' && local_str[1] != '\0')
				local_str++;
			local_str++;
		}
	}

	*length = (int) (local_str - ret_str);
	if (*length == 2 && ret_str[0] == '<' && ret_str[1] == '>')
		*length = 0;

	vq_strtok_ptr = local_str;
	return ret_str;
}

char *
debackslash(const char *token, int length)
{
	char	   *result = (char *) palloc(length + 1);
	char	   *ptr = result;

	while (length > 0)
	{
		if (*token == '\\' && length > 1)
			token++, length--;
		*ptr++ = *token++;
		length--;
	}
	*ptr = '\0';
	return result;
}

/*
 * The next token of a node's fields.  The text must not end here: a node
 * cut short is reported with the text from its label on.
 */
static const char *
field_token(int *length)
{
	const char *token = vq_strtok(length);

	if (token == nullptr)
		elog(ERROR, "badly formatted node string \"%.32s\"...", vq_node_start);
	return token;
}

/* Conversions of a value token: leading digits, as the writer's "%d"/"%u". */
static int32
token_int(const char *token)
{
	return (int32) strtol(token, nullptr, 10);
}

static uint32
token_uint(const char *token)
{
	return (uint32) strtoul(token, nullptr, 10);
}

/* Whether the whole token is a signed 32-bit decimal; its value in *value. */
static bool
token_whole_int(const char *token, int length, int32 *value)
{
	char	   *endptr;
	long		val;

	errno = 0;
	val = strtol(token, &endptr, 10);
	if (endptr != token + length || errno == ERANGE || val != (long) (int32) val)
		return false;
	*value = (int32) val;
	return true;
}

/* Classes of tokens where a node is expected. */
enum class TokenClass
{
	Integer,
	Float,
	String,
	BitString,
	LeftParen,
	RightParen,
	LeftBrace,
	Other,
};

static TokenClass
node_token_class(const char *token, int length)
{
	const char *numptr = token;
	int			numlen = length;
	int32		ignored;

	if (length == 0)
		return TokenClass::Other;
	if (*numptr == '+' || *numptr == '-')
		numptr++, numlen--;
	if ((numlen > 0 && isdigit((unsigned char) *numptr)) ||
		(numlen > 1 && *numptr == '.' && isdigit((unsigned char) numptr[1])))
		return token_whole_int(token, length, &ignored) ? TokenClass::Integer : TokenClass::Float;
	if (*token == '"' && length > 1 && token[length - 1] == '"')
		return TokenClass::String;
	if (*token == 'b')
		return TokenClass::BitString;
	if (length == 1 && *token == '(')
		return TokenClass::LeftParen;
	if (length == 1 && *token == ')')
		return TokenClass::RightParen;
	if (length == 1 && *token == '{')
		return TokenClass::LeftBrace;
	return TokenClass::Other;
}

/* A list after its "(": integers, OIDs or nodes up to ")". */
static List *
read_list(void)
{
	List	   *l = NIL;
	int			tok_len;
	const char *token = vq_strtok(&tok_len);

	if (token == nullptr)
		elog(ERROR, "unterminated List structure");

	if (tok_len == 1 && (token[0] == 'i' || token[0] == 'o'))
	{
		bool		oids = token[0] == 'o';

		for (;;)
		{
			token = vq_strtok(&tok_len);
			if (token == nullptr)
				elog(ERROR, "unterminated List structure");
			if (tok_len == 1 && token[0] == ')')
				break;

			char	   *endptr;

			errno = 0;
			if (oids)
			{
				unsigned long val = strtoul(token, &endptr, 10);

				if (endptr != token + tok_len || errno == ERANGE || val > UINT_MAX)
					elog(ERROR, "unrecognized OID: \"%.*s\"", tok_len, token);
				l = lappend_oid(l, (Oid) val);
			}
			else
			{
				int32		val;

				if (!token_whole_int(token, tok_len, &val))
				{
					elog(ERROR, "unrecognized integer: \"%.*s\"", tok_len, token);
					__builtin_unreachable();
				}
				l = lappend_int(l, val);
			}
		}
		return l;
	}

	for (;;)
	{
		if (tok_len == 1 && token[0] == ')')
			break;
		l = lappend(l, nodeRead(token, tok_len));
		token = vq_strtok(&tok_len);
		if (token == nullptr)
			elog(ERROR, "unterminated List structure");
	}
	return l;
}

void *
nodeRead(const char *token, int tok_len)
{
	if (token == nullptr)
	{
		token = vq_strtok(&tok_len);
		if (token == nullptr)
			return nullptr;
	}

	/* Nesting beyond the stack limit fails instead of overflowing. */
	check_stack_depth();

	switch (node_token_class(token, tok_len))
	{
		case TokenClass::LeftBrace:
			{
				Node	   *result = parseNodeString();

				token = vq_strtok(&tok_len);
				if (token == nullptr || tok_len != 1 || token[0] != '}')
					elog(ERROR, "did not find '}' at end of input node");
				return result;
			}
		case TokenClass::LeftParen:
			return read_list();
		case TokenClass::RightParen:
			elog(ERROR, "unexpected right parenthesis");
			return nullptr;
		case TokenClass::Other:
			if (tok_len == 0)
				return nullptr;
			elog(ERROR, "unrecognized token: \"%.*s\"", tok_len, token);
			return nullptr;
		case TokenClass::Integer:
			return makeInteger(token_int(token));
		case TokenClass::Float:
			return makeFloat(pnstrdup(token, tok_len));
		case TokenClass::String:
			return makeString(debackslash(token + 1, tok_len - 2));
		case TokenClass::BitString:
			return makeBitString(pnstrdup(token + 1, tok_len - 1));
	}
	elog(ERROR, "unrecognized node type: %d", (int) node_token_class(token, tok_len));
	return nullptr;
}

/* A relid set: "(b", the members, ")". */
static Bitmapset *
_readBitmapset(void)
{
	Bitmapset  *result = nullptr;
	int			length;
	const char *token = vq_strtok(&length);

	if (token == nullptr)
		elog(ERROR, "incomplete Bitmapset structure");
	if (length != 1 || token[0] != '(')
		elog(ERROR, "unrecognized token: \"%.*s\"", length, token);
	token = vq_strtok(&length);
	if (token == nullptr)
		elog(ERROR, "incomplete Bitmapset structure");
	if (length != 1 || token[0] != 'b')
		elog(ERROR, "unrecognized token: \"%.*s\"", length, token);

	for (;;)
	{
		int32		val;

		token = vq_strtok(&length);
		if (token == nullptr)
			elog(ERROR, "unterminated Bitmapset structure");
		if (length == 1 && token[0] == ')')
			break;
		if (!token_whole_int(token, length, &val))
		{
			elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
			__builtin_unreachable();
		}
		result = bms_add_member(result, val);
	}
	return result;
}

/* The token shown by the datum errors: the token itself, or "[NULL]". */
#define DATUM_TOKEN(token, length) ((token) ? (length) : 6), ((token) ? (token) : "[NULL]")

static Datum
read_datum(bool typbyval, Size *length_out)
{
	Datum		res;
	int			tokenLength;
	const char *token = field_token(&tokenLength);
	Size		length = strtoul(token, nullptr, 10);

	token = vq_strtok(&tokenLength);
	if (token == nullptr || token[0] != '[')
		elog(ERROR, "expected \"[\" to start datum, but got \"%.*s\"; length = %lu",
			 DATUM_TOKEN(token, tokenLength), (unsigned long) length);

	if (typbyval)
	{
		uint64		word = 0;

		if (length > sizeof(Datum))
			elog(ERROR, "byval datum but length = %lu", (unsigned long) length);
		for (Size i = 0; i < sizeof(Datum); i++)
		{
			token = vq_strtok(&tokenLength);
			if (token == nullptr || token[0] == ']')
				elog(ERROR, "datum length %lu does not match its contents",
					 (unsigned long) length);
			word |= (uint64) (unsigned char) token_int(token) << (8 * i);
		}
		res = (Datum) word;
	}
	else if (length == 0)
		res = (Datum) 0;
	else
	{
		/*
		 * Each byte takes at least two characters of text; a length beyond
		 * what is left cannot be right, and is refused before allocating.
		 */
		if (length > (Size) (vq_strtok_end - vq_strtok_ptr) / 2)
			elog(ERROR, "datum length %lu does not match its contents", (unsigned long) length);

		char	   *s = (char *) palloc(length);

		for (Size i = 0; i < length; i++)
		{
			token = vq_strtok(&tokenLength);
			if (token == nullptr || token[0] == ']')
				elog(ERROR, "datum length %lu does not match its contents",
					 (unsigned long) length);
			s[i] = (char) token_int(token);
		}
		res = (Datum) s;
	}

	token = vq_strtok(&tokenLength);
	if (token == nullptr || token[0] != ']')
		elog(ERROR, "expected \"]\" to end datum, but got \"%.*s\"; length = %lu",
			 DATUM_TOKEN(token, tokenLength), (unsigned long) length);
	*length_out = length;
	return res;
}

Datum
readDatum(bool typbyval)
{
	Size		length;

	return read_datum(typbyval, &length);
}

/*
 * A by-reference value must be exactly as long as its type says: the type's
 * length, the size in a variable-length value's own header, or a string and
 * its terminating zero.  Anything else would make later code that measures
 * the value read past the block.
 */
static void
check_datum_contents(Datum value, Size length, int typlen)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(value);
	bool		ok;

	if (p == nullptr)
		return;
	if (typlen > 0)
		ok = length == (Size) typlen;
	else if (typlen == -1)
	{
		/* the header itself: 1 byte short form, 2 for an external pointer, else 4 */
		Size		header = (p[0] == 0x01) ? 2 : (p[0] & 0x01) ? 1 : 4;

		ok = length >= header && datumGetSize(value, false, typlen) == length;
	}
	else if (typlen == -2)
		ok = memchr(p, '\0', length) == p + length - 1;
	else
		ok = false;
	if (!ok)
		elog(ERROR, "datum length %lu does not match its contents", (unsigned long) length);
}

/* The field readers the generated kind readers use. */
#define READ_LOCALS(T) \
	T		   *local_node = makeNode(T); \
	const char *token; \
	int			length; \
	(void) token; \
	(void) length
#define READ_SKIP_NAME() (void) field_token(&length)
#define READ_VALUE() (READ_SKIP_NAME(), token = field_token(&length))
#define READ_INT_FIELD(fld, T) (READ_VALUE(), local_node->fld = (T) token_int(token))
#define READ_UINT_FIELD(fld, T) (READ_VALUE(), local_node->fld = (T) token_uint(token))
#define READ_BOOL_FIELD(fld) (READ_VALUE(), local_node->fld = (length > 0 && token[0] == 't'))
#define READ_CHAR_FIELD(fld) (READ_VALUE(), local_node->fld = (length == 0) ? '\0' : token[0])
#define READ_LOCATION_FIELD(fld) (READ_VALUE(), local_node->fld = -1)
#define READ_STRING_FIELD(fld) \
	(READ_VALUE(), local_node->fld = (length == 0) ? nullptr : debackslash(token, length))
#define READ_NODE_FIELD(fld, T) (READ_SKIP_NAME(), local_node->fld = (T) nodeRead(nullptr, 0))
#define READ_BITMAPSET_FIELD(fld) (READ_SKIP_NAME(), local_node->fld = _readBitmapset())
#define READ_DATUM_FIELD(fld, len, byval, isnull) \
	do { \
		READ_SKIP_NAME(); \
		if (local_node->isnull) \
			(void) field_token(&length);	/* the writer's "<>" */ \
		else \
		{ \
			Size		datum_length; \
			local_node->fld = read_datum(local_node->byval, &datum_length); \
			if (!local_node->byval) \
				check_datum_contents(local_node->fld, datum_length, local_node->len); \
		} \
	} while (0)

/* BoolExpr.boolop: the words and, or, not, compared by prefix. */
static BoolExprType
_readBoolop(void)
{
	int			length;
	const char *token = field_token(&length);

	if (length >= 3 && strncmp(token, "and", 3) == 0)
		return AND_EXPR;
	if (length >= 2 && strncmp(token, "or", 2) == 0)
		return OR_EXPR;
	if (length >= 3 && strncmp(token, "not", 3) == 0)
		return NOT_EXPR;
	elog(ERROR, "unrecognized boolop \"%.*s\"", length, token);
	return AND_EXPR;
}

#include "nodes/readfuncs.gen.inc"

/* The labels of the readable kinds, with their readers. */
static const struct
{
	const char *label;
	int			length;
	Node	   *(*reader) (void);
}			readable_kinds[] = {
#include "nodes/readfuncs.table.gen.inc"
};

Node *
parseNodeString(void)
{
	int			length;
	const char *token = field_token(&length);

	for (const auto &k : readable_kinds)
	{
		if (k.length == length && memcmp(k.label, token, length) == 0)
		{
			const char *outer = vq_node_start;

			vq_node_start = token;
			Node	   *result = k.reader();

			vq_node_start = outer;
			return result;
		}
	}
	elog(ERROR, "badly formatted node string \"%.32s\"...", token);
	return nullptr;
}

void *
stringToNode(const char *str)
{
	const char *save_ptr = vq_strtok_ptr;
	const char *save_end = vq_strtok_end;
	const char *save_start = vq_node_start;
	void	   *retval;

	vq_strtok_ptr = str;
	vq_strtok_end = str + strlen(str);
	vq_node_start = str;
	retval = nodeRead(nullptr, 0);
	vq_strtok_ptr = save_ptr;
	vq_strtok_end = save_end;
	vq_node_start = save_start;
	return retval;
}
