/*
 * bytea.cpp
 *	  The binary string type bytea: text input and output in the hex and
 *	  escape forms, binary send and receive, the byte-wise comparisons, and
 *	  the functions over bytes (length, concatenation, substring, overlay,
 *	  position, byte and bit access, MD5 and the concatenating aggregate).
 *
 * A bytea has the layout of a text value; every value built here has the
 * plain 4-byte header.  Positions of the SQL functions count bytes from 1;
 * the byte and bit accessors count from 0, bit k being bit k mod 8 (from
 * the least significant) of byte k div 8.
 */
#include "vortaq.h"

#include "access/tuptoaster.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "common/md5.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/encode.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/string_search.h"

namespace
{

enum ByteaOutputForm
{
	kByteaOutputEscape = 0,
	kByteaOutputHex = 1,
};

bytea *
new_bytea(Size len)
{
	bytea	   *result = static_cast<bytea *>(palloc(len + kVarHdrSz));

	SET_VARSIZE(result, len + kVarHdrSz);
	return result;
}

/* A byte that the escape output writes as a backslash and three octal digits. */
bool
prints_as_octal(unsigned char c)
{
	return c < 0x20 || c > 0x7e;
}

char *
escape_output(const unsigned char *data, Size len)
{
	Size		outlen = 1;

	for (Size i = 0; i < len; i++)
		outlen += data[i] == '\\' ? 2 : prints_as_octal(data[i]) ? 4 : 1;

	char	   *result = static_cast<char *>(palloc(outlen));
	char	   *p = result;

	for (Size i = 0; i < len; i++)
	{
		unsigned char c = data[i];

		if (c == '\\')
		{
			*p++ = '\\';
			*p++ = '\\';
		}
		else if (prints_as_octal(c))
		{
			*p++ = '\\';
			*p++ = static_cast<char>('0' + (c >> 6));
			*p++ = static_cast<char>('0' + ((c >> 3) & 7));
			*p++ = static_cast<char>('0' + (c & 7));
		}
		else
			*p++ = static_cast<char>(c);
	}
	*p = '\0';
	return result;
}

[[noreturn]] void
index_out_of_range(int32 n, int64 last)
{
	ereport(ERROR,
			(errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
			 errmsg("index %d out of valid range, 0..%d", n, static_cast<int>(last))));
	__builtin_unreachable();
}

/*
 * The bytes from 1-based position start on, count of them when
 * length_given.  The end is computed in 64 bits, so a huge count reaches
 * the end of the value instead of wrapping round.
 */
bytea *
bytea_substring(Datum value, int32 start, int32 count, bool length_given)
{
	struct varlena *raw = reinterpret_cast<struct varlena *>(DatumGetPointer(value));
	int64		first = Max(start, 1);
	int32		nbytes = -1;

	if (length_given)
	{
		int64		end = static_cast<int64>(start) + count;

		if (end < start)
			negative_substring_length();
		if (end < 1)
			return new_bytea(0);
		nbytes = clamp_int32(end - first);
	}
	return static_cast<bytea *>(vq_detoast_datum_slice(raw, static_cast<int32>(first - 1),
													   nbytes));
}

bytea *
bytea_overlay(Datum value, bytea *replacement, int32 start, int32 count)
{
	return overlay_through(bytea_substring, value, replacement, start, count);
}

/* The byte order of the two arguments, their copies freed. */
int
compare_args(FunctionCallFrame *fcinfo)
{
	bytea	   *b1 = VQ_GETARG_BYTEA_PP(0);
	bytea	   *b2 = VQ_GETARG_BYTEA_PP(1);
	int			r = text_byte_compare(b1, b2);

	VQ_FREE_IF_COPY(b1, 0);
	VQ_FREE_IF_COPY(b2, 1);
	return r;
}

/* Byte equality, decided on the raw sizes alone when they differ. */
bool
equal_args(FunctionCallFrame *fcinfo)
{
	if (toast_raw_datum_size(VQ_GETARG_DATUM(0)) != toast_raw_datum_size(VQ_GETARG_DATUM(1)))
		return false;
	return compare_args(fcinfo) == 0;
}

}							/* namespace */

/* ---------- input and output ---------- */

Datum
byteain(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);
	size_t		len = strlen(s);
	bytea	   *result;

	if (s[0] == '\\' && s[1] == 'x')
	{
		result = new_bytea((len - 2) / 2);
		uint32		n = hex_decode(s + 2, static_cast<uint32>(len - 2), VARDATA(result));

		SET_VARSIZE(result, n + kVarHdrSz);
	}
	else
	{
		/* the escape form: the count pass checks the syntax first */
		uint32		n = esc_dec_len(s, static_cast<uint32>(len));

		result = new_bytea(n);
		esc_decode(s, static_cast<uint32>(len), VARDATA(result));
	}
	VQ_RETURN_BYTEA_P(result);
}

Datum
byteaout(VQ_FUNCTION_ARGS)
{
	bytea	   *value = VQ_GETARG_BYTEA_PP(0);
	const unsigned char *data = reinterpret_cast<const unsigned char *>(VARDATA_ANY(value));
	Size		len = VARSIZE_ANY_EXHDR(value);
	char	   *result;

	switch (bytea_output)
	{
		case kByteaOutputHex:
			result = static_cast<char *>(palloc(len * 2 + 3));
			result[0] = '\\';
			result[1] = 'x';
			hex_encode(reinterpret_cast<const char *>(data), static_cast<uint32>(len), result + 2);
			result[len * 2 + 2] = '\0';
			break;
		case kByteaOutputEscape:
			result = escape_output(data, len);
			break;
		default:
			elog(ERROR, "unrecognized bytea_output setting: %d", bytea_output);
			__builtin_unreachable();
	}
	VQ_RETURN_CSTRING(result);
}

Datum
bytearecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int			nbytes = buf->content_length - buf->cursor;
	bytea	   *result = new_bytea(static_cast<Size>(nbytes));

	wq_copymsgbytes(buf, VARDATA(result), nbytes);
	VQ_RETURN_BYTEA_P(result);
}

Datum
byteasend(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(VQ_DETOAST_DATUM_COPY(VQ_GETARG_DATUM(0)));
}

/* ---------- length, concatenation, substring, overlay, position ---------- */

Datum
byteaoctetlen(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(static_cast<int32>(toast_raw_datum_size(VQ_GETARG_DATUM(0)) - kVarHdrSz));
}

Datum
byteacat(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(text_concat_pair(VQ_GETARG_BYTEA_PP(0), VQ_GETARG_BYTEA_PP(1)));
}

Datum
bytea_substr(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(bytea_substring(VQ_GETARG_DATUM(0), VQ_GETARG_INT32(1),
									  VQ_GETARG_INT32(2), true));
}

Datum
bytea_substr_no_len(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(bytea_substring(VQ_GETARG_DATUM(0), VQ_GETARG_INT32(1), -1, false));
}

Datum
byteaoverlay(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(bytea_overlay(VQ_GETARG_DATUM(0), VQ_GETARG_BYTEA_PP(1),
									VQ_GETARG_INT32(2), VQ_GETARG_INT32(3)));
}

Datum
byteaoverlay_no_len(VQ_FUNCTION_ARGS)
{
	bytea	   *replacement = VQ_GETARG_BYTEA_PP(1);

	VQ_RETURN_BYTEA_P(bytea_overlay(VQ_GETARG_DATUM(0), replacement, VQ_GETARG_INT32(2),
									static_cast<int32>(VARSIZE_ANY_EXHDR(replacement))));
}

Datum
byteapos(VQ_FUNCTION_ARGS)
{
	bytea	   *haystack = VQ_GETARG_BYTEA_PP(0);
	bytea	   *needle = VQ_GETARG_BYTEA_PP(1);
	int			hlen = static_cast<int>(VARSIZE_ANY_EXHDR(haystack));
	int			nlen = static_cast<int>(VARSIZE_ANY_EXHDR(needle));
	const char *h = VARDATA_ANY(haystack);
	const char *n = VARDATA_ANY(needle);

	if (nlen == 0)
		VQ_RETURN_INT32(1);
	for (int p = 0; p <= hlen - nlen; p++)
		if (h[p] == n[0] && memcmp(h + p, n, static_cast<size_t>(nlen)) == 0)
			VQ_RETURN_INT32(p + 1);
	VQ_RETURN_INT32(0);
}

/* ---------- bytes and bits ---------- */

Datum
byteaGetByte(VQ_FUNCTION_ARGS)
{
	bytea	   *value = VQ_GETARG_BYTEA_PP(0);
	int32		n = VQ_GETARG_INT32(1);
	int64		len = static_cast<int64>(VARSIZE_ANY_EXHDR(value));

	if (n < 0 || n >= len)
		index_out_of_range(n, len - 1);
	VQ_RETURN_INT32(reinterpret_cast<const unsigned char *>(VARDATA_ANY(value))[n]);
}

Datum
byteaGetBit(VQ_FUNCTION_ARGS)
{
	bytea	   *value = VQ_GETARG_BYTEA_PP(0);
	int32		n = VQ_GETARG_INT32(1);
	int64		bits = static_cast<int64>(VARSIZE_ANY_EXHDR(value)) * 8;

	if (n < 0 || n >= bits)
		index_out_of_range(n, bits - 1);

	unsigned char byte = reinterpret_cast<const unsigned char *>(VARDATA_ANY(value))[n / 8];

	VQ_RETURN_INT32((byte >> (n % 8)) & 1);
}

Datum
byteaSetByte(VQ_FUNCTION_ARGS)
{
	bytea	   *value = static_cast<bytea *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(0)));
	int32		n = VQ_GETARG_INT32(1);
	int32		newbyte = VQ_GETARG_INT32(2);
	int64		len = static_cast<int64>(VARSIZE(value) - kVarHdrSz);

	if (n < 0 || n >= len)
		index_out_of_range(n, len - 1);

	bytea	   *result = static_cast<bytea *>(palloc(VARSIZE(value)));

	memcpy(result, value, VARSIZE(value));
	reinterpret_cast<unsigned char *>(VARDATA(result))[n] = static_cast<unsigned char>(newbyte);
	VQ_RETURN_BYTEA_P(result);
}

Datum
byteaSetBit(VQ_FUNCTION_ARGS)
{
	bytea	   *value = static_cast<bytea *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(0)));
	int32		n = VQ_GETARG_INT32(1);
	int32		newbit = VQ_GETARG_INT32(2);
	int64		bits = static_cast<int64>(VARSIZE(value) - kVarHdrSz) * 8;

	if (n < 0 || n >= bits)
		index_out_of_range(n, bits - 1);
	if (newbit != 0 && newbit != 1)
	{
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("new bit must be 0 or 1")));
		__builtin_unreachable();
	}

	bytea	   *result = static_cast<bytea *>(palloc(VARSIZE(value)));

	memcpy(result, value, VARSIZE(value));

	unsigned char *byte = reinterpret_cast<unsigned char *>(VARDATA(result)) + n / 8;
	unsigned char mask = static_cast<unsigned char>(1 << (n % 8));

	*byte = newbit != 0 ? (*byte | mask) : static_cast<unsigned char>(*byte & ~mask);
	VQ_RETURN_BYTEA_P(result);
}

/* ---------- comparison ---------- */

Datum
byteaeq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(equal_args(fcinfo));
}

Datum
byteane(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!equal_args(fcinfo));
}

Datum
bytealt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) < 0);
}

Datum
byteale(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) <= 0);
}

Datum
byteagt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) > 0);
}

Datum
byteage(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) >= 0);
}

Datum
byteacmp(VQ_FUNCTION_ARGS)
{
	int			r = compare_args(fcinfo);

	VQ_RETURN_INT32(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

/* ---------- digest and aggregate ---------- */

Datum
md5_bytea(VQ_FUNCTION_ARGS)
{
	bytea	   *value = VQ_GETARG_BYTEA_PP(0);
	char		hexsum[33];

	if (!vq_md5_hash(VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value), hexsum))
	{
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory")));
		__builtin_unreachable();
	}
	VQ_RETURN_TEXT_P(cstring_to_text(hexsum));
}

/* The aggregate collects bytes in the same state as the text aggregate. */
Datum
bytea_string_agg_transfn(VQ_FUNCTION_ARGS)
{
	return string_agg_transfn(fcinfo);
}

Datum
bytea_string_agg_finalfn(VQ_FUNCTION_ARGS)
{
	return string_agg_finalfn(fcinfo);
}
