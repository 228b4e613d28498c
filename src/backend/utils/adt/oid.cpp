/*
 * oid.cpp
 *	  The object identifier type oid: an unsigned 32-bit number with text
 *	  and binary input and output and unsigned comparisons; the oid text
 *	  parser also reads the elements of oid vectors.
 *
 * The parser reads like a 32-bit strtoul (vq_scan_decimal): the C
 * library's strtoul reads 64 bits here.
 */
#include "vortaq.h"

#include <ctype.h>

#include "fmgr.h"
#include "libwq/pqformat.h"
#include "nodes/value.h"
#include "port/vq_snprintf.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

static void
invalid_oid_syntax(const char *s)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for type oid: \"%s\"", s)));
}

Oid
oidin_subr(const char *s, char **endloc)
{
	if (*s == '\0')
		invalid_oid_syntax(s);

	DecimalScan scan;

	if (!vq_scan_decimal(s, UINT32_MAX, &scan))
		invalid_oid_syntax(s);
	if (scan.overflow)
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("value \"%s\" is out of range for type oid", s)));

	const char *p = scan.end;
	const bool	neg = scan.neg;
	const uint64 mag = scan.magnitude;

	/* A minus sign negates modulo 2^32: "-1" is the largest oid. */
	Oid			result = static_cast<Oid>(mag);

	if (neg)
		result = static_cast<Oid>(0u - result);

	if (endloc != nullptr)
	{
		*endloc = const_cast<char *>(p);
		return result;
	}
	while (*p && isspace(static_cast<unsigned char>(*p)))
		p++;
	if (*p != '\0')
		invalid_oid_syntax(s);
	return result;
}

Oid
oidparse(Node *node)
{
	switch (nodeTag(node))
	{
		case T_Integer:
			return static_cast<Oid>(intVal(node));
		case T_Float:
			/* A number too large for an integer, kept as its text. */
			return oidin_subr(strVal(node), nullptr);
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
	}
	return InvalidOid;			/* keep the compiler quiet */
}

Datum
oidin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(oidin_subr(VQ_GETARG_CSTRING(0), nullptr));
}

Datum
oidout(VQ_FUNCTION_ARGS)
{
	char	   *result = static_cast<char *>(palloc(12));

	vq_snprintf(result, 12, "%u", VQ_GETARG_OID(0));
	VQ_RETURN_CSTRING(result);
}

Datum
oidrecv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(static_cast<Oid>(
		wq_getmsgint(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0)), sizeof(Oid))));
}

Datum
oidsend(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, static_cast<int>(VQ_GETARG_OID(0)), sizeof(Oid));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

#define OID_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(VQ_GETARG_OID(0) op VQ_GETARG_OID(1)); \
}

OID_CMP(oideq, ==)
OID_CMP(oidne, !=)
OID_CMP(oidlt, <)
OID_CMP(oidle, <=)
OID_CMP(oidge, >=)
OID_CMP(oidgt, >)

Datum
oidlarger(VQ_FUNCTION_ARGS)
{
	Oid			a = VQ_GETARG_OID(0);
	Oid			b = VQ_GETARG_OID(1);

	VQ_RETURN_OID(a > b ? a : b);
}

Datum
oidsmaller(VQ_FUNCTION_ARGS)
{
	Oid			a = VQ_GETARG_OID(0);
	Oid			b = VQ_GETARG_OID(1);

	VQ_RETURN_OID(a < b ? a : b);
}
