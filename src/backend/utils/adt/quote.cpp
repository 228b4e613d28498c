/*
 * quote.cpp
 *	  Turning strings into SQL identifiers and SQL string literals that can
 *	  be pasted into a command, replacing the accented letters of four
 *	  single-byte encodings by plain ASCII look-alikes, and a bounded copy
 *	  that keeps only printable ASCII.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

/* ---------- quoting ---------- */

/*
 * Writes the literal form of the len bytes at raw into dst (room for
 * 2 * len + 3 bytes plus a terminator): E when a backslash occurs, then the
 * bytes in apostrophes with every apostrophe and backslash doubled.
 * Returns the number of bytes written, terminator excluded.
 */
static size_t
quote_literal_into(char *dst, const char *raw, size_t len)
{
	char	   *out = dst;

	if (memchr(raw, '\\', len) != nullptr)
		*out++ = 'E';
	*out++ = '\'';
	for (size_t i = 0; i < len; i++)
	{
		if (raw[i] == '\'' || raw[i] == '\\')
			*out++ = raw[i];
		*out++ = raw[i];
	}
	*out++ = '\'';
	*out = '\0';
	return static_cast<size_t>(out - dst);
}

char *
quote_literal_cstr(const char *rawstr)
{
	size_t		len = strlen(rawstr);
	char	   *result = static_cast<char *>(palloc(len * 2 + 3 + 1));

	quote_literal_into(result, rawstr, len);
	return result;
}

Datum
quote_ident(VQ_FUNCTION_ARGS)
{
	char	   *ident = text_to_cstring(VQ_GETARG_TEXT_PP(0));

	VQ_RETURN_TEXT_P(cstring_to_text(quote_identifier(ident)));
}

Datum
quote_literal(VQ_FUNCTION_ARGS)
{
	text	   *t = VQ_GETARG_TEXT_P(0);
	size_t		len = VARSIZE(t) - VARHDRSZ;
	text	   *result = static_cast<text *>(palloc(len * 2 + 3 + 1 + VARHDRSZ));
	size_t		written = quote_literal_into(VARDATA(result), VARDATA(t), len);

	SET_VARSIZE(result, written + VARHDRSZ);
	VQ_RETURN_TEXT_P(result);
}

Datum
quote_nullable(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_TEXT_P(cstring_to_text("NULL"));
	return DirectFunctionCall1(quote_literal, VQ_GETARG_DATUM(0));
}

/* ---------- to_ascii ---------- */

namespace
{

/* The replacement of every byte from lower to 0xFF in one encoding. */
struct AsciiTable
{
	unsigned char lower;
	const char *map;			/* 0x100 - lower bytes */
};

/* LATIN1 from 0xA0 */
constexpr char kLatin1[] =
	"  cL Y  \"Ca  -R "
	"    'u .,      ?"
	"AAAAAAACEEEEIIII"
	" NOOOOOxOUUUUYTB"
	"aaaaaaaceeeeiiii"
	" nooooo/ouuuuyty";

/* LATIN2 from 0xA0 */
constexpr char kLatin2[] =
	" A L LS \"SSTZ-ZZ"
	" a,l'ls ,sstz\"zz"
	"RAAAALCCCEEEEIID"
	"DNNOOOOxRUUUUYTB"
	"raaaalccceeeeiid"
	"dnnoooo/ruuuuyt.";

/* WIN1250 from 0x80 */
constexpr char kWin1250[] =
	"  ' \"    %S<STZZ"
	" `'\"\".--  s>stzz"
	"   L A  \"CS  -RZ"
	"  ,l'u .,as L\"lz"
	"RAAAALCCCEEEEIID"
	"DNNOOOOxRUUUUYTB"
	"raaaalccceeeeiid"
	"dnnoooo/ruuuuyt ";

static_assert(sizeof(kLatin1) == 0x60 + 1 && sizeof(kLatin2) == 0x60 + 1 &&
			  sizeof(kWin1250) == 0x80 + 1);

/* LATIN9's table: LATIN1's with the letters that LATIN9 puts in place of symbols. */
struct Latin9Map
{
	char		map[sizeof(kLatin1)];

	constexpr Latin9Map() : map()
	{
		constexpr struct
		{
			unsigned char byte;
			char		ascii;
		}			changes[] = {{0xA6, 'S'}, {0xA8, 's'}, {0xB4, 'Z'}, {0xB8, 'z'},
								 {0xBC, 'E'}, {0xBD, 'e'}, {0xBE, 'Y'}};

		for (size_t i = 0; i < sizeof(kLatin1); i++)
			map[i] = kLatin1[i];
		for (const auto &c : changes)
			map[c.byte - 0xA0] = c.ascii;
	}
};

constexpr Latin9Map kLatin9;

/* Rewrites the text in place from the encoding to ASCII. */
text *
convert_to_ascii(text *data, int encoding)
{
	AsciiTable	table;

	switch (encoding)
	{
		case VQ_LATIN1:
			table = {0xA0, kLatin1};
			break;
		case VQ_LATIN2:
			table = {0xA0, kLatin2};
			break;
		case VQ_LATIN9:
			table = {0xA0, kLatin9.map};
			break;
		case VQ_WIN1250:
			table = {0x80, kWin1250};
			break;
		default:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("encoding conversion from %s to ASCII not supported",
							vq_encoding_to_char(encoding))));
			__builtin_unreachable();
	}

	unsigned char *p = reinterpret_cast<unsigned char *>(VARDATA(data));
	unsigned char *end = reinterpret_cast<unsigned char *>(data) + VARSIZE(data);

	for (; p < end; p++)
	{
		if (*p < 0x80)
			continue;
		if (*p < table.lower)
			*p = ' ';
		else
			*p = static_cast<unsigned char>(table.map[*p - table.lower]);
	}
	return data;
}

}	// namespace

Datum
to_ascii_default(VQ_FUNCTION_ARGS)
{
	text	   *data = VQ_GETARG_TEXT_P_COPY(0);

	VQ_RETURN_TEXT_P(convert_to_ascii(data, GetDatabaseEncoding()));
}

Datum
to_ascii_enc(VQ_FUNCTION_ARGS)
{
	text	   *data = VQ_GETARG_TEXT_P_COPY(0);
	int32		encoding = VQ_GETARG_INT32(1);

	if (!VQ_VALID_ENCODING(encoding))
	{
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("%d is not a valid encoding code", encoding)));
		__builtin_unreachable();
	}
	VQ_RETURN_TEXT_P(convert_to_ascii(data, encoding));
}

Datum
to_ascii_encname(VQ_FUNCTION_ARGS)
{
	text	   *data = VQ_GETARG_TEXT_P_COPY(0);
	const char *name = NameStr(*VQ_GETARG_NAME(1));
	int			encoding = vq_char_to_encoding(name);

	if (encoding < 0)
	{
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("%s is not a valid encoding name", name)));
		__builtin_unreachable();
	}
	VQ_RETURN_TEXT_P(convert_to_ascii(data, encoding));
}

void
ascii_safe_strlcpy(char *dest, const char *src, size_t destsiz)
{
	if (destsiz == 0)
		return;
	while (--destsiz > 0)
	{
		unsigned char ch = static_cast<unsigned char>(*src++);

		if (ch == '\0')
			break;
		if ((ch >= 0x20 && ch <= 0x7F) || ch == '\t' || ch == '\n' || ch == '\r')
			*dest = static_cast<char>(ch);
		else
			*dest = '?';
		dest++;
	}
	*dest = '\0';
}
