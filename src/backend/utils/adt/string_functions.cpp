/*
 * string_functions.cpp
 *	  SQL string functions that work character by character in the database
 *	  encoding: case mapping under the call's collation, padding to a length,
 *	  trimming a set of characters from either end, character-for-character
 *	  translation, the code of the first character, the character of a code,
 *	  and repetition.
 *
 * Lengths given by the user count characters, and a multibyte character is
 * never split.  Sizes that grow with a user's length are worked out in 64
 * bits and refused with "requested length too large" when they do not fit
 * the 32-bit sizes of values.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/formatting.h"

vq_attribute_noreturn static void
requested_length_too_large(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
			 errmsg("requested length too large")));
	__builtin_unreachable();
}

/* A text of nbytes (at most INT32_MAX) to be filled by the caller. */
static text *
new_text(int64 nbytes)
{
	text	   *t = static_cast<text *>(palloc(static_cast<Size>(nbytes) + kVarHdrSz));

	SET_VARSIZE(t, static_cast<Size>(nbytes) + kVarHdrSz);
	return t;
}

/* The bytes of the character at p, never past end. */
static int
char_len(const char *p, const char *end)
{
	int			l = vq_mblen(p);

	return l > end - p ? static_cast<int>(end - p) : l;
}

/* ---------- case mapping ---------- */

using CaseMapper = char *(*) (const char *, size_t, Oid);

static Datum
map_case(FunctionCallFrame *fcinfo, CaseMapper mapper)
{
	text	   *in = VQ_GETARG_TEXT_PP(0);
	char	   *out = mapper(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), VQ_GET_COLLATION());
	text	   *result = cstring_to_text(out);

	pfree(out);
	VQ_RETURN_TEXT_P(result);
}

Datum
lower(VQ_FUNCTION_ARGS)
{
	return map_case(fcinfo, str_tolower);
}

Datum
upper(VQ_FUNCTION_ARGS)
{
	return map_case(fcinfo, str_toupper);
}

Datum
initcap(VQ_FUNCTION_ARGS)
{
	return map_case(fcinfo, str_initcap);
}

/* ---------- padding ---------- */

/*
 * Pads string with fill to length characters on the left or the right, or
 * cuts it to its first length characters.
 */
static text *
pad_text(text *string, int32 length, text *fill, bool left)
{
	const char *s = VARDATA_ANY(string);
	int			s_bytes = static_cast<int>(VARSIZE_ANY_EXHDR(string));
	const char *f = VARDATA_ANY(fill);
	int			f_bytes = static_cast<int>(VARSIZE_ANY_EXHDR(fill));
	int			max_len = vq_database_encoding_max_length();

	if (length < 0)
		length = 0;

	int32		n = vq_mbstrlen_with_len(s, s_bytes);

	if (n > length)
		n = length;
	if (f_bytes <= 0)
		length = n;

	int64		bytes = static_cast<int64>(max_len) * length;

	if (bytes > INT32_MAX)
		requested_length_too_large();

	text	   *result = new_text(bytes);
	char	   *dst = VARDATA(result);
	const char *s_end = s + s_bytes;
	const char *f_end = f + f_bytes;

	auto copy_string = [&] {
		const char *p = s;

		for (int32 i = 0; i < n; i++)
			p += char_len(p, s_end);
		memcpy(dst, s, p - s);
		dst += p - s;
	};
	auto copy_fill = [&] {
		const char *p = f;

		for (int32 i = n; i < length; i++)
		{
			int			l = char_len(p, f_end);

			memcpy(dst, p, l);
			dst += l;
			p += l;
			if (p >= f_end)
				p = f;
		}
	};

	if (left)
	{
		copy_fill();
		copy_string();
	}
	else
	{
		copy_string();
		copy_fill();
	}
	SET_VARSIZE(result, (dst - VARDATA(result)) + kVarHdrSz);
	return result;
}

Datum
lpad(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(pad_text(VQ_GETARG_TEXT_PP(0), VQ_GETARG_INT32(1), VQ_GETARG_TEXT_PP(2),
							  true));
}

Datum
rpad(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(pad_text(VQ_GETARG_TEXT_PP(0), VQ_GETARG_INT32(1), VQ_GETARG_TEXT_PP(2),
							  false));
}

/* ---------- trimming ---------- */

/* The characters of a string: where each starts and how many bytes it has. */
struct CharTable
{
	const char **start;
	int		   *len;
	int			count;
};

static CharTable
char_table(const char *s, int nbytes)
{
	CharTable	t;
	const char *end = s + nbytes;

	t.start = palloc_array<const char *>(nbytes);
	t.len = palloc_array<int>(nbytes);
	t.count = 0;
	while (s < end)
	{
		int			l = char_len(s, end);

		t.start[t.count] = s;
		t.len[t.count] = l;
		t.count++;
		s += l;
	}
	return t;
}

static bool
char_in_set(const char *c, int len, const CharTable &set)
{
	for (int i = 0; i < set.count; i++)
		if (set.len[i] == len && memcmp(set.start[i], c, len) == 0)
			return true;
	return false;
}

/* string with the characters of set removed from its start and/or end. */
static text *
trim_text(text *string, const char *set, int set_bytes, bool from_start, bool from_end)
{
	const char *s = VARDATA_ANY(string);
	int			s_bytes = static_cast<int>(VARSIZE_ANY_EXHDR(string));

	if (s_bytes <= 0 || set_bytes <= 0)
		return cstring_to_text_with_len(s, s_bytes);

	const char *begin = s;
	const char *end = s + s_bytes;

	if (vq_database_encoding_max_length() == 1)
	{
		if (from_start)
			while (begin < end && memchr(set, *begin, set_bytes) != nullptr)
				begin++;
		if (from_end)
			while (end > begin && memchr(set, end[-1], set_bytes) != nullptr)
				end--;
		return cstring_to_text_with_len(begin, static_cast<int>(end - begin));
	}

	CharTable	chars = char_table(s, s_bytes);
	CharTable	set_chars = char_table(set, set_bytes);
	int			lo = 0;
	int			hi = chars.count;

	if (from_start)
		while (lo < hi && char_in_set(chars.start[lo], chars.len[lo], set_chars))
			lo++;
	if (from_end)
		while (hi > lo && char_in_set(chars.start[hi - 1], chars.len[hi - 1], set_chars))
			hi--;

	text	   *result = lo == hi
		? cstring_to_text_with_len("", 0)
		: cstring_to_text_with_len(chars.start[lo],
								   static_cast<int>(chars.start[hi - 1] + chars.len[hi - 1] -
													chars.start[lo]));

	pfree(chars.start);
	pfree(chars.len);
	pfree(set_chars.start);
	pfree(set_chars.len);
	return result;
}

static Datum
trim_with_set(FunctionCallFrame *fcinfo, bool from_start, bool from_end)
{
	text	   *set = VQ_GETARG_TEXT_PP(1);

	VQ_RETURN_TEXT_P(trim_text(VQ_GETARG_TEXT_PP(0), VARDATA_ANY(set),
							   static_cast<int>(VARSIZE_ANY_EXHDR(set)), from_start, from_end));
}

static Datum
trim_blanks(FunctionCallFrame *fcinfo, bool from_start, bool from_end)
{
	VQ_RETURN_TEXT_P(trim_text(VQ_GETARG_TEXT_PP(0), " ", 1, from_start, from_end));
}

Datum
btrim(VQ_FUNCTION_ARGS)
{
	return trim_with_set(fcinfo, true, true);
}

Datum
btrim1(VQ_FUNCTION_ARGS)
{
	return trim_blanks(fcinfo, true, true);
}

Datum
ltrim(VQ_FUNCTION_ARGS)
{
	return trim_with_set(fcinfo, true, false);
}

Datum
ltrim1(VQ_FUNCTION_ARGS)
{
	return trim_blanks(fcinfo, true, false);
}

Datum
rtrim(VQ_FUNCTION_ARGS)
{
	return trim_with_set(fcinfo, false, true);
}

Datum
rtrim1(VQ_FUNCTION_ARGS)
{
	return trim_blanks(fcinfo, false, true);
}

Datum
byteatrim(VQ_FUNCTION_ARGS)
{
	bytea	   *string = VQ_GETARG_BYTEA_PP(0);
	bytea	   *set = VQ_GETARG_BYTEA_PP(1);
	const char *begin = VARDATA_ANY(string);
	const char *end = begin + VARSIZE_ANY_EXHDR(string);
	const char *s = VARDATA_ANY(set);
	size_t		set_bytes = VARSIZE_ANY_EXHDR(set);

	if (begin == end || set_bytes == 0)
		VQ_RETURN_BYTEA_P(string);
	while (begin < end && memchr(s, *begin, set_bytes) != nullptr)
		begin++;
	while (end > begin && memchr(s, end[-1], set_bytes) != nullptr)
		end--;
	VQ_RETURN_BYTEA_P(cstring_to_text_with_len(begin, static_cast<int>(end - begin)));
}

/* ---------- translate ---------- */

Datum
translate(VQ_FUNCTION_ARGS)
{
	text	   *string = VQ_GETARG_TEXT_PP(0);
	text	   *from = VQ_GETARG_TEXT_PP(1);
	text	   *to = VQ_GETARG_TEXT_PP(2);
	const char *s = VARDATA_ANY(string);
	int			s_bytes = static_cast<int>(VARSIZE_ANY_EXHDR(string));

	if (s_bytes <= 0)
		VQ_RETURN_TEXT_P(string);

	int64		worst = static_cast<int64>(vq_database_encoding_max_length()) * s_bytes;

	if (worst > INT32_MAX)
		requested_length_too_large();

	const char *f = VARDATA_ANY(from);
	const char *f_end = f + VARSIZE_ANY_EXHDR(from);
	const char *t = VARDATA_ANY(to);
	const char *t_end = t + VARSIZE_ANY_EXHDR(to);
	const char *s_end = s + s_bytes;
	text	   *result = new_text(worst);
	char	   *dst = VARDATA(result);

	while (s < s_end)
	{
		int			len = char_len(s, s_end);
		int			index = 0;
		const char *fp = f;

		/* The first from character with the same bytes decides. */
		while (fp < f_end)
		{
			int			fl = char_len(fp, f_end);

			if (fl == len && memcmp(fp, s, len) == 0)
				break;
			fp += fl;
			index++;
		}
		if (fp < f_end)
		{
			const char *tp = t;

			for (int i = 0; i < index && tp < t_end; i++)
				tp += char_len(tp, t_end);
			if (tp < t_end)
			{
				int			tl = char_len(tp, t_end);

				memcpy(dst, tp, tl);
				dst += tl;
			}
		}
		else
		{
			memcpy(dst, s, len);
			dst += len;
		}
		s += len;
	}
	SET_VARSIZE(result, (dst - VARDATA(result)) + kVarHdrSz);
	VQ_RETURN_TEXT_P(result);
}

/* ---------- ascii, chr and repeat ---------- */

Datum
ascii(VQ_FUNCTION_ARGS)
{
	text	   *string = VQ_GETARG_TEXT_PP(0);
	const unsigned char *s = reinterpret_cast<const unsigned char *>(VARDATA_ANY(string));
	int			nbytes = static_cast<int>(VARSIZE_ANY_EXHDR(string));

	if (nbytes <= 0)
		VQ_RETURN_INT32(0);

	if (GetDatabaseEncoding() == VQ_UTF8 && s[0] >= 128)
	{
		/* The code point of the first character, read as its lead byte says. */
		int			continuation;
		int32		code;

		if (s[0] >= 0xF0)
		{
			code = s[0] & 0x07;
			continuation = 3;
		}
		else if (s[0] >= 0xE0)
		{
			code = s[0] & 0x0F;
			continuation = 2;
		}
		else
		{
			code = s[0] & 0x1F;
			continuation = 1;
		}
		for (int i = 1; i <= continuation && i < nbytes; i++)
			code = (code << 6) + (s[i] & 0x3F);
		VQ_RETURN_INT32(code);
	}
	if (vq_database_encoding_max_length() > 1 && s[0] >= 128)
	{
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("requested character too large")));
		__builtin_unreachable();
	}
	VQ_RETURN_INT32(static_cast<int32>(s[0]));
}

/* The refusal of a code the database encoding cannot hold (printed as a signed number). */
vq_attribute_noreturn static void
character_refused(bool too_large, uint32 code)
{
	if (too_large)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("requested character too large for encoding: %d",
						static_cast<int>(code))));
	else
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("requested character not valid for encoding: %d",
						static_cast<int>(code))));
	__builtin_unreachable();
}

Datum
chr(VQ_FUNCTION_ARGS)
{
	uint32		code = VQ_GETARG_UINT32(0);

	if (GetDatabaseEncoding() == VQ_UTF8 && code > 127)
	{
		/* Only scalar values: nothing the UTF-8 check of stored text rejects. */
		if (code > 0x10FFFF)
			character_refused(true, code);
		if (code >= 0xD800 && code <= 0xDFFF)
			character_refused(false, code);

		unsigned char buf[4];
		int			len;

		if (code <= 0x7FF)
		{
			buf[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
			len = 2;
		}
		else if (code <= 0xFFFF)
		{
			buf[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
			len = 3;
		}
		else
		{
			buf[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
			len = 4;
		}
		for (int i = 1; i < len; i++)
			buf[i] = static_cast<unsigned char>(0x80 | ((code >> (6 * (len - 1 - i))) & 0x3F));
		VQ_RETURN_TEXT_P(cstring_to_text_with_len(reinterpret_cast<char *>(buf), len));
	}

	if (code == 0)
	{
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("null character not permitted")));
		__builtin_unreachable();
	}
	if (code > (vq_database_encoding_max_length() > 1 ? 127u : 255u))
		character_refused(true, code);

	char		c = static_cast<char>(code);

	VQ_RETURN_TEXT_P(cstring_to_text_with_len(&c, 1));
}

Datum
repeat(VQ_FUNCTION_ARGS)
{
	text	   *string = VQ_GETARG_TEXT_PP(0);
	int32		count = VQ_GETARG_INT32(1);
	const char *s = VARDATA_ANY(string);
	int			s_bytes = static_cast<int>(VARSIZE_ANY_EXHDR(string));

	/* An empty string needs no loop over the count. */
	if (count < 0 || s_bytes == 0)
		count = 0;

	int64		total = static_cast<int64>(count) * s_bytes;

	if (total > INT32_MAX - VARHDRSZ)
		requested_length_too_large();

	text	   *result = new_text(total);
	char	   *dst = VARDATA(result);

	/* A result of up to a gigabyte takes seconds: a cancel must not wait for it. */
	for (int32 i = 0; i < count; i++)
	{
		memcpy(dst, s, s_bytes);
		dst += s_bytes;
		InterruptCheck();
	}
	VQ_RETURN_TEXT_P(result);
}
