/*
 * char.cpp
 *	  The single-byte "char" type of the catalogs' one-letter codes: input
 *	  and output, comparisons as unsigned bytes, and the conversions to and
 *	  from int4 (as a signed byte) and text.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

// These functions convert, compare and send a single byte, keeping no state between calls. The
// zero byte stands for empty input: an empty string or text yields it, and it turns back into
// empty text. Because ordering is unsigned but integer conversion is signed, byte 0x80 sorts above
// 0x7F yet converts to -128.
Datum
charin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CHAR(VQ_GETARG_CSTRING(0)[0]);
}

Datum
charout(VQ_FUNCTION_ARGS)
{
	char	   *result = static_cast<char *>(palloc(2));

	result[0] = VQ_GETARG_CHAR(0);
	result[1] = '\0';
	VQ_RETURN_CSTRING(result);
}

Datum
charrecv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CHAR(static_cast<char>(
		wq_getmsgbyte(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0)))));
}

Datum
charsend(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendbyte(&buf, static_cast<unsigned char>(VQ_GETARG_CHAR(0)));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

#define CHAR_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(static_cast<uint8>(VQ_GETARG_CHAR(0)) op \
				   static_cast<uint8>(VQ_GETARG_CHAR(1))); \
}

CHAR_CMP(chareq, ==)
CHAR_CMP(charne, !=)
CHAR_CMP(charlt, <)
CHAR_CMP(charle, <=)
CHAR_CMP(chargt, >)
CHAR_CMP(charge, >=)

Datum
chartoi4(VQ_FUNCTION_ARGS)
{
	// Plain char may be unsigned on some platforms; passing through int8 makes byte 0xFF give -1
	// on all of them.
	VQ_RETURN_INT32(static_cast<int32>(static_cast<int8>(VQ_GETARG_CHAR(0))));
}

Datum
i4tochar(VQ_FUNCTION_ARGS)
{
	int32		arg = VQ_GETARG_INT32(0);

	// Checked before narrowing, since a cast alone would turn 200 into -56.
	if (arg < INT8_MIN || arg > INT8_MAX)
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("\"char\" out of range")));
	VQ_RETURN_CHAR(static_cast<char>(arg));
}

Datum
text_char(VQ_FUNCTION_ARGS)
{
	text	   *arg = VQ_GETARG_TEXT_PP(0);
	char		result = VARSIZE_ANY_EXHDR(arg) > 0 ? *VARDATA_ANY(arg) : '\0';

	VQ_RETURN_CHAR(result);
}

Datum
char_text(VQ_FUNCTION_ARGS)
{
	char		arg = VQ_GETARG_CHAR(0);

	VQ_RETURN_TEXT_P(cstring_to_text_with_len(&arg, arg != '\0' ? 1 : 0));
}
