/*
 * uuid.cpp
 *	  The 16-byte identifier type uuid: text input (hyphens optional after
 *	  every four digits, an optional pair of braces) and output, binary
 *	  input and output, byte-wise ordering and hashing.
 */
#include "vortaq.h"

#include <ctype.h>
#include <string.h>

#include "access/hash.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/hex_digit.h"
#include "utils/uuid.h"

// Converts identifiers between text, the wire form and 16 raw bytes, and orders and hashes those
// bytes. Text input goes through one strict parser, which fills a buffer its caller allocated and
// raises an error on malformed input. The comparison operators and the three-way routine share one
// byte comparison, so they cannot disagree.
static void
string_to_uuid(const char *source, VqUuid *uuid)
{
	const char *src = source;
	bool		braces = false;

	if (*src == '{')
	{
		src++;
		braces = true;
	}
	for (int i = 0; i < VQ_UUID_LEN; i++)
	{
		int			hi = hex_digit_value(src[0]);
		// A failed first digit, which includes the terminator, keeps src[1] from being read past
		// the end of the string.
		int			lo = hi < 0 ? -1 : hex_digit_value(src[1]);

		if (lo < 0)
			goto syntax_error;
		uuid->data[i] = static_cast<unsigned char>(hi << 4 | lo);
		src += 2;
		// An odd i means four more digits are done, so "a0ee-bc99" passes but "a0-ee" fails. A
		// hyphen after the last byte is left unconsumed and rejected below.
		if (src[0] == '-' && (i % 2) == 1 && i < VQ_UUID_LEN - 1)
			src++;
	}
	if (braces)
	{
		if (*src != '}')
			goto syntax_error;
		src++;
	}
	// Catches trailing characters, including a closing brace that had no opening one.
	if (*src != '\0')
		goto syntax_error;
	return;

syntax_error:
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for uuid: \"%s\"", source)));
}

Datum
uuid_in(VQ_FUNCTION_ARGS)
{
	VqUuid	   *uuid = static_cast<VqUuid *>(palloc(sizeof(VqUuid)));

	string_to_uuid(VQ_GETARG_CSTRING(0), uuid);
	VQ_RETURN_POINTER(uuid);
}

Datum
uuid_out(VQ_FUNCTION_ARGS)
{
	static const char digits[] = "0123456789abcdef";
	const VqUuid *uuid = reinterpret_cast<const VqUuid *>(VQ_GETARG_POINTER(0));
	// 32 digits, 4 hyphens and the terminator make 37 bytes.
	char	   *result = static_cast<char *>(palloc(2 * VQ_UUID_LEN + 5));
	char	   *p = result;

	for (int i = 0; i < VQ_UUID_LEN; i++)
	{
		// Hyphens before these bytes give digit groups of 8-4-4-4-12.
		if (i == 4 || i == 6 || i == 8 || i == 10)
			*p++ = '-';
		*p++ = digits[uuid->data[i] >> 4];
		*p++ = digits[uuid->data[i] & 0x0F];
	}
	*p = '\0';
	VQ_RETURN_CSTRING(result);
}

Datum
uuid_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	VqUuid	   *uuid = static_cast<VqUuid *>(palloc(sizeof(VqUuid)));

	memcpy(uuid->data, wq_getmsgbytes(buf, VQ_UUID_LEN), VQ_UUID_LEN);
	VQ_RETURN_POINTER(uuid);
}

Datum
uuid_send(VQ_FUNCTION_ARGS)
{
	const VqUuid *uuid = reinterpret_cast<const VqUuid *>(VQ_GETARG_POINTER(0));
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendbytes(&buf, reinterpret_cast<const char *>(uuid->data), VQ_UUID_LEN);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

static int
uuid_compare(FunctionCallFrame *fcinfo)
{
	int			c = memcmp(reinterpret_cast<const VqUuid *>(VQ_GETARG_POINTER(0))->data,
						   reinterpret_cast<const VqUuid *>(VQ_GETARG_POINTER(1))->data,
						   VQ_UUID_LEN);

	// memcmp promises only a sign, so the result is reduced to -1, 0 or 1.
	return (c > 0) - (c < 0);
}

#define UUID_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(uuid_compare(fcinfo) op 0); \
}

UUID_CMP(uuid_lt, <)
UUID_CMP(uuid_le, <=)
UUID_CMP(uuid_eq, ==)
UUID_CMP(uuid_ge, >=)
UUID_CMP(uuid_gt, >)
UUID_CMP(uuid_ne, !=)

Datum
uuid_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(uuid_compare(fcinfo));
}

Datum
uuid_hash(VQ_FUNCTION_ARGS)
{
	// Hashing the same 16 bytes that uuid_compare reads gives equal values equal hashes.
	VQ_RETURN_UINT32(hash_any(reinterpret_cast<const VqUuid *>(VQ_GETARG_POINTER(0))->data,
							  VQ_UUID_LEN));
}
