/*
 * encode.cpp
 *	  encode(bytea, text) and decode(text, text): binary strings to text and
 *	  back in the encodings hex, base64 and escape.
 *
 * Each encoding has a length estimate for each direction; the caller
 * allocates the estimate, the coder writes at most that many bytes and
 * returns what it wrote.  Writing more would have overrun the buffer, so
 * it ends the session instead of going on with a damaged heap.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/encode.h"
#include "utils/fmgrprotos.h"

namespace
{

struct BinaryEncoding
{
	const char *name;
	uint32		(*encode_len) (const char *data, uint32 len);
	uint32		(*decode_len) (const char *data, uint32 len);
	uint32		(*encode) (const char *data, uint32 len, char *res);
	uint32		(*decode) (const char *data, uint32 len, char *res);
};

/* ---------- hex ---------- */

const char kHexDigits[] = "0123456789abcdef";

bool
is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int
get_hex(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("invalid hexadecimal digit: \"%c\"", c)));
	__builtin_unreachable();
}

uint32
hex_enc_len(const char *, uint32 srclen)
{
	return srclen << 1;
}

uint32
hex_dec_len(const char *, uint32 srclen)
{
	return srclen >> 1;
}

/* ---------- base64 ---------- */

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* The 6-bit value of each alphabet character, -1 for the others. */
struct Base64Table
{
	int8		value[256];

	Base64Table()
	{
		memset(value, -1, sizeof(value));
		for (int i = 0; i < 64; i++)
			value[static_cast<unsigned char>(kBase64[i])] = static_cast<int8>(i);
	}
};

const Base64Table kBase64Values;

/* Output lines hold 76 characters, the encoding of 57 input bytes. */
constexpr int kBase64LineLength = 76;

uint32
base64_encode_bytes(const char *src, uint32 len, char *dst)
{
	char	   *p = dst;
	char	   *line_start = dst;
	const char *end = src + len;
	uint32		buf = 0;
	int			pos = 2;

	for (const char *s = src; s < end; s++)
	{
		buf |= static_cast<uint32>(static_cast<unsigned char>(*s)) << (pos << 3);
		pos--;
		if (pos < 0)
		{
			*p++ = kBase64[(buf >> 18) & 0x3f];
			*p++ = kBase64[(buf >> 12) & 0x3f];
			*p++ = kBase64[(buf >> 6) & 0x3f];
			*p++ = kBase64[buf & 0x3f];
			pos = 2;
			buf = 0;
		}
		if (p - line_start >= kBase64LineLength)
		{
			*p++ = '\n';
			line_start = p;
		}
	}
	if (pos != 2)
	{
		*p++ = kBase64[(buf >> 18) & 0x3f];
		*p++ = kBase64[(buf >> 12) & 0x3f];
		*p++ = pos == 0 ? kBase64[(buf >> 6) & 0x3f] : '=';
		*p++ = '=';
	}
	return static_cast<uint32>(p - dst);
}

uint32
b64_decode(const char *src, uint32 len, char *dst)
{
	const char *end = src + len;
	char	   *p = dst;
	uint32		buf = 0;
	int			pos = 0;
	int			end_mark = 0;	/* bytes the group holding the end mark yields, 0 before it */

	for (const char *s = src; s < end; s++)
	{
		char		c = *s;
		int			b;

		if (is_blank(c))
			continue;
		if (c == '=')
		{
			if (end_mark == 0)
			{
				if (pos == 2)
					end_mark = 1;
				else if (pos == 3)
					end_mark = 2;
				else
				{
					ereport(ERROR,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("unexpected \"=\"")));
					__builtin_unreachable();
				}
			}
			b = 0;
		}
		else
		{
			b = kBase64Values.value[static_cast<unsigned char>(c)];
			if (b < 0)
			{
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("invalid symbol")));
				__builtin_unreachable();
			}
		}
		buf = (buf << 6) + static_cast<uint32>(b);
		if (++pos == 4)
		{
			*p++ = static_cast<char>((buf >> 16) & 0xff);
			if (end_mark == 0 || end_mark > 1)
				*p++ = static_cast<char>((buf >> 8) & 0xff);
			if (end_mark == 0 || end_mark > 2)
				*p++ = static_cast<char>(buf & 0xff);
			buf = 0;
			pos = 0;
		}
	}
	if (pos != 0)
	{
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid end sequence")));
		__builtin_unreachable();
	}
	return static_cast<uint32>(p - dst);
}

uint32
b64_enc_len(const char *, uint32 srclen)
{
	/* three bytes give four characters, and each line of 57 bytes a newline */
	return (srclen + 2) * 4 / 3 + srclen / (kBase64LineLength / 4 * 3);
}

uint32
b64_dec_len(const char *, uint32 srclen)
{
	return (srclen * 3) >> 2;
}

/* ---------- escape ---------- */

bool
is_octal(char c, char max)
{
	return c >= '0' && c <= max;
}

/* Whether the four bytes at s are a backslash and three octal digits of one byte. */
bool
is_octal_escape(const char *s, const char *end)
{
	return end - s >= 4 && is_octal(s[1], '3') && is_octal(s[2], '7') && is_octal(s[3], '7');
}

[[noreturn]] void
bad_escape(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for type %s", "bytea")));
	__builtin_unreachable();
}

uint32
escape_encode_bytes(const char *src, uint32 srclen, char *dst)
{
	const char *end = src + srclen;
	char	   *p = dst;

	for (const char *s = src; s < end; s++)
	{
		unsigned char c = static_cast<unsigned char>(*s);

		if (c == '\0' || (c & 0x80) != 0)
		{
			*p++ = '\\';
			*p++ = static_cast<char>('0' + (c >> 6));
			*p++ = static_cast<char>('0' + ((c >> 3) & 7));
			*p++ = static_cast<char>('0' + (c & 7));
		}
		else if (c == '\\')
		{
			*p++ = '\\';
			*p++ = '\\';
		}
		else
			*p++ = static_cast<char>(c);
	}
	return static_cast<uint32>(p - dst);
}

uint32
escape_encoded_length(const char *src, uint32 srclen)
{
	const char *end = src + srclen;
	uint32		len = 0;

	for (const char *s = src; s < end; s++)
	{
		unsigned char c = static_cast<unsigned char>(*s);

		if (c == '\0' || (c & 0x80) != 0)
			len += 4;
		else if (c == '\\')
			len += 2;
		else
			len++;
	}
	return len;
}

const BinaryEncoding kBinaryEncodingTable[] = {
	{"hex", hex_enc_len, hex_dec_len, hex_encode, hex_decode},
	{"base64", b64_enc_len, b64_dec_len, base64_encode_bytes, b64_decode},
	{"escape", escape_encoded_length, esc_dec_len, escape_encode_bytes, esc_decode},
};

const BinaryEncoding *
find_binary_encoding(const char *name)
{
	for (const BinaryEncoding &e : kBinaryEncodingTable)
		if (vq_strcasecmp(e.name, name) == 0)
			return &e;
	return nullptr;
}

/* The row of the encoding named by the text; an unknown name raises. */
const BinaryEncoding *
encoding_of(text *name)
{
	char	   *namestr = text_to_cstring(name);
	const BinaryEncoding *enc = find_binary_encoding(namestr);

	if (enc == nullptr)
	{
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("unrecognized encoding: \"%s\"", namestr)));
		__builtin_unreachable();
	}
	pfree(namestr);
	return enc;
}

/* Runs a coder into a new varlena sized by its estimate; direction names it in the overflow message. */
text *
run_coder(const char *data, uint32 datalen, uint32 (*estimate) (const char *, uint32),
		  uint32 (*coder) (const char *, uint32, char *), const char *direction)
{
	uint32		resultlen = estimate(data, datalen);
	text	   *result = static_cast<text *>(palloc(static_cast<Size>(resultlen) + kVarHdrSz));
	uint32		written = coder(data, datalen, VARDATA(result));

	if (written > resultlen)
	{
		elog(FATAL, "overflow - %s estimate too small", direction);
		__builtin_unreachable();
	}
	SET_VARSIZE(result, written + kVarHdrSz);
	return result;
}

}							/* namespace */

uint32
hex_encode(const char *src, uint32 len, char *dst)
{
	const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
	const unsigned char *end = s + len;

	for (; s < end; s++)
	{
		*dst++ = kHexDigits[*s >> 4];
		*dst++ = kHexDigits[*s & 0xf];
	}
	return len * 2;
}

uint32
hex_decode(const char *src, uint32 len, char *dst)
{
	const char *s = src;
	const char *end = src + len;
	char	   *p = dst;

	while (s < end)
	{
		if (is_blank(*s))
		{
			s++;
			continue;
		}
		int			hi = get_hex(*s++);

		if (s >= end)
		{
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("invalid hexadecimal data: odd number of digits")));
			__builtin_unreachable();
		}
		int			lo = get_hex(*s++);

		*p++ = static_cast<char>((hi << 4) | lo);
	}
	return static_cast<uint32>(p - dst);
}

uint32
esc_dec_len(const char *src, uint32 srclen)
{
	const char *end = src + srclen;
	const char *s = src;
	uint32		len = 0;

	while (s < end)
	{
		if (*s != '\\')
			s++;
		else if (is_octal_escape(s, end))
			s += 4;
		else if (end - s >= 2 && s[1] == '\\')
			s += 2;
		else
			bad_escape();
		len++;
	}
	return len;
}

uint32
esc_decode(const char *src, uint32 srclen, char *dst)
{
	const char *end = src + srclen;
	const char *s = src;
	char	   *p = dst;

	while (s < end)
	{
		if (*s != '\\')
			*p++ = *s++;
		else if (is_octal_escape(s, end))
		{
			*p++ = static_cast<char>(((s[1] - '0') << 6) | ((s[2] - '0') << 3) | (s[3] - '0'));
			s += 4;
		}
		else if (end - s >= 2 && s[1] == '\\')
		{
			*p++ = '\\';
			s += 2;
		}
		else
			bad_escape();
	}
	return static_cast<uint32>(p - dst);
}

/* Runs the named coder of the second argument over the first, which it expands in full. */
static text *
code_argument(FunctionCallFrame *fcinfo, bool encoding)
{
	text	   *data = static_cast<text *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(0)));
	const BinaryEncoding *enc = encoding_of(VQ_GETARG_TEXT_PP(1));
	uint32		datalen = static_cast<uint32>(VARSIZE(data) - kVarHdrSz);

	if (encoding)
		return run_coder(VARDATA(data), datalen, enc->encode_len, enc->encode, "encode");
	return run_coder(VARDATA(data), datalen, enc->decode_len, enc->decode, "decode");
}

Datum
binary_encode(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(code_argument(fcinfo, true));
}

Datum
binary_decode(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(code_argument(fcinfo, false));
}
