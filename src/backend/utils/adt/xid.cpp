/*
 * xid.cpp
 *	  Transaction identifiers (xid) and command identifiers (cid) as SQL
 *	  values: text and binary input and output, equality, the age of a
 *	  transaction identifier, and the comparator that sorts arrays of
 *	  transaction identifiers.
 */
#include "vortaq.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include "access/transam.h"
#include "access/xact.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/vq_strtol32.h"
#include "utils/xid.h"

/* The 4-byte network-order binary forms that xid and cid share. */
static Datum
uint32_recv(FunctionCallFrame *fcinfo)
{
	VQ_RETURN_UINT32(wq_getmsgint(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0)),
								  sizeof(uint32)));
}

static Datum
uint32_send(FunctionCallFrame *fcinfo)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, static_cast<int>(VQ_GETARG_UINT32(0)), sizeof(uint32));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* Unsigned decimal in an allocation of the given size. */
static Datum
uint32_out(FunctionCallFrame *fcinfo, size_t size)
{
	char	   *result = static_cast<char *>(palloc(size));

	(void) vq_write_decimal_u64(VQ_GETARG_UINT32(0), result);
	VQ_RETURN_CSTRING(result);
}

/*
 * Decimal, "0x" hexadecimal or leading-zero octal; never an error:
 * unreadable text is 0 and a number past 32 bits 4294967295.
 */
Datum
xidin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_UINT32(vq_strtoul32(VQ_GETARG_CSTRING(0), nullptr, 0));
}

Datum
xidout(VQ_FUNCTION_ARGS)
{
	return uint32_out(fcinfo, 11);
}

Datum
xidrecv(VQ_FUNCTION_ARGS)
{
	return uint32_recv(fcinfo);
}

Datum
xidsend(VQ_FUNCTION_ARGS)
{
	return uint32_send(fcinfo);
}

Datum
xideq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_UINT32(0) == VQ_GETARG_UINT32(1));
}

int
xidComparator(const void *arg1, const void *arg2)
{
	TransactionId a = *static_cast<const TransactionId *>(arg1);
	TransactionId b = *static_cast<const TransactionId *>(arg2);

	return (a > b) - (a < b);
}

/*
 * An optional sign and decimal digits, read as a 32-bit number (a negative
 * one modulo 2^32); text without digits is 0.  A number that fits neither
 * int32 nor uint32 is an error rather than an unspecified value.
 */
Datum
cidin(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);
	const char *p = s;

	while (isspace(static_cast<unsigned char>(*p)))
		p++;

	char	   *stop;

	errno = 0;
	long long	v = strtoll(p, &stop, 10);

	if (stop == p)
		VQ_RETURN_UINT32(0);
	if (errno == ERANGE || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("value \"%s\" is out of range for type cid", s)));
	VQ_RETURN_UINT32(static_cast<CommandId>(v));
}

Datum
cidout(VQ_FUNCTION_ARGS)
{
	return uint32_out(fcinfo, 16);
}

Datum
cidrecv(VQ_FUNCTION_ARGS)
{
	return uint32_recv(fcinfo);
}

Datum
cidsend(VQ_FUNCTION_ARGS)
{
	return uint32_send(fcinfo);
}

Datum
cideq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_UINT32(0) == VQ_GETARG_UINT32(1));
}

/*
 * How many transactions ago xid started, counted from the latest id this
 * transaction has seen (the same all through it); the special ids are
 * older than everything.
 */
Datum
xid_age(VQ_FUNCTION_ARGS)
{
	const TransactionId xid = VQ_GETARG_UINT32(0);

	if (!TransactionIdIsNormal(xid))
		VQ_RETURN_INT32(INT32_MAX);
	VQ_RETURN_INT32(static_cast<int32>(GetStableLatestTransactionId() - xid));
}
