/*
 * bool.cpp
 *	  The boolean type: the parsing of boolean words, which the
 *	  configuration code and option parsers also use, text and binary input
 *	  and output, comparisons and the transitions of the logical aggregates.
 *
 * A bool is 0 or 1 in the low byte of the Datum; any non-zero byte that
 * arrives counts as true, and only 0 or 1 is produced.
 */
#include "vortaq.h"

#include <ctype.h>

#include "fmgr.h"
#include "libwq/message_format.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

bool
parse_bool(const char *value, bool *result)
{
	return parse_bool_with_len(value, strlen(value), result);
}

bool
parse_bool_with_len(const char *value, size_t len, bool *result)
{
	/* A word matches when the text is a prefix of it at least min_len long. */
	struct Word
	{
		const char *word;
		size_t		min_len;
		bool		meaning;
	};
	static constexpr Word words[] = {
		{"true", 1, true}, {"false", 1, false}, {"yes", 1, true}, {"no", 1, false},
		{"on", 2, true}, {"off", 2, false},
	};
	bool		found = false;
	bool		meaning = false;

	if (len == 1 && (value[0] == '1' || value[0] == '0'))
	{
		found = true;
		meaning = (value[0] == '1');
	}
	for (const Word &w : words)
	{
		if (found)
			break;
		if (len >= w.min_len && len <= strlen(w.word) &&
			vq_strncasecmp(value, w.word, len) == 0)
		{
			found = true;
			meaning = w.meaning;
		}
	}
	if (result != nullptr)
		*result = meaning;
	return found;
}

Datum
boolin(VQ_FUNCTION_ARGS)
{
	const char *in_str = VQ_GETARG_CSTRING(0);
	const char *str = in_str;

	while (isspace(static_cast<unsigned char>(*str)))
		str++;
	size_t		len = strlen(str);

	while (len > 0 && isspace(static_cast<unsigned char>(str[len - 1])))
		len--;

	bool		result;

	if (parse_bool_with_len(str, len, &result))
		VQ_RETURN_BOOL(result);
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for type boolean: \"%s\"", in_str)));
	VQ_RETURN_BOOL(false);
}

Datum
boolout(VQ_FUNCTION_ARGS)
{
	char	   *result = static_cast<char *>(palloc(2));

	result[0] = VQ_GETARG_BOOL(0) ? 't' : 'f';
	result[1] = '\0';
	VQ_RETURN_CSTRING(result);
}

Datum
boolrecv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(wq_getmsgbyte(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0))) != 0);
}

Datum
boolsend(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendbyte(&buf, VQ_GETARG_BOOL(0) ? 1 : 0);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
booltext(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(cstring_to_text(VQ_GETARG_BOOL(0) ? "true" : "false"));
}

/* Comparisons of the truth values, false ordering before true. */
#define BOOL_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(VQ_GETARG_BOOL(0) op VQ_GETARG_BOOL(1)); \
}

BOOL_CMP(booleq, ==)
BOOL_CMP(boolne, !=)
BOOL_CMP(boollt, <)
BOOL_CMP(boolgt, >)
BOOL_CMP(boolle, <=)
BOOL_CMP(boolge, >=)

Datum
booland_statefunc(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_BOOL(0) && VQ_GETARG_BOOL(1));
}

Datum
boolor_statefunc(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_BOOL(0) || VQ_GETARG_BOOL(1));
}
