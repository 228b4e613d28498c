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

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "libwq/message_format.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "vq_vectors.h"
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

	(void) vq_write_decimal_u64(VQ_GETARG_OID(0), result);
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

/* ---------- oid vectors ---------- */

ArrayHeader *
build_vector(Oid element_type, int width, const void *values, int n)
{
	const int	lbound = 0;
	ArrayHeader *result = array_make_shell(1, &n, &lbound,
										   ARR_OVERHEAD_NONULLS(1) + static_cast<Size>(n) * width,
										   element_type, 0);

	if (n > 0 && values != nullptr)
		memcpy(ARR_DATA_PTR(result), values, static_cast<Size>(n) * width);
	return result;
}

/* The vectors' fixed header is the one-dimensional array header without a null bitmap. */
static_assert(offsetof(oidvector, values) == 24 && offsetof(int2vector, values) == 24);
static_assert(offsetof(oidvector, dim1) == 16 && offsetof(oidvector, elemtype) == 12);

oidvector *
buildoidvector(const Oid *oids, int n)
{
	return reinterpret_cast<oidvector *>(build_vector(type_oid::oid, sizeof(Oid), oids, n));
}

void
vector_too_many_elements(const char *type_name)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("%s has too many elements", type_name)));
	__builtin_unreachable();
}

ArrayHeader *
vector_input_end(ArrayHeader *v, int n, int width, const char *rest, const char *type_name)
{
	while (*rest && isspace(static_cast<unsigned char>(*rest)))
		rest++;
	if (*rest)
		vector_too_many_elements(type_name);
	SET_VARSIZE(v, ARR_OVERHEAD_NONULLS(1) + n * width);
	ARR_DIMS(v)[0] = n;
	return v;
}

ArrayHeader *
vector_recv(FunctionCallFrame *fcinfo, Oid element_type, const char *type_name)
{
	FunctionCallFrame locfcinfo;

	/* The caller's lookup record, so that the array routine keeps its cache there. */
	InitFunctionCallFrame(&locfcinfo, fcinfo->flinfo, 3, InvalidOid, nullptr, nullptr);
	locfcinfo.arg[0] = VQ_GETARG_DATUM(0);
	locfcinfo.arg[1] = ObjectIdGetDatum(element_type);
	locfcinfo.arg[2] = Int32GetDatum(-1);
	locfcinfo.argnull[0] = locfcinfo.argnull[1] = locfcinfo.argnull[2] = false;

	ArrayHeader *result = reinterpret_cast<ArrayHeader *>(DatumGetPointer(array_recv(&locfcinfo)));

	/*
	 * An empty vector is sent as one dimension of length 0, which the array
	 * input reads as the zero-dimension empty array: it is the empty vector.
	 */
	if (result->dim_count == 0)
		return build_vector(element_type, element_type == type_oid::oid ? sizeof(Oid) : sizeof(int16),
							nullptr, 0);
	if (result->dim_count != 1 || ARR_HASNULL(result) || result->element_oid != element_type ||
		ARR_LBOUND(result)[0] != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid %s data", type_name)));
	if (ARR_DIMS(result)[0] > kMaxVectorItems)
		vector_too_many_elements(type_name);
	return result;
}

Datum
oidvectorin(VQ_FUNCTION_ARGS)
{
	char	   *s = VQ_GETARG_CSTRING(0);
	oidvector  *result = buildoidvector(nullptr, kMaxVectorItems);
	Oid		   *values = result->values;
	int			n;

	for (n = 0; n < kMaxVectorItems; n++)
	{
		while (*s && isspace(static_cast<unsigned char>(*s)))
			s++;
		if (*s == '\0')
			break;
		values[n] = oidin_subr(s, &s);
	}
	VQ_RETURN_POINTER(vector_input_end(reinterpret_cast<ArrayHeader *>(result), n, sizeof(Oid), s, "oidvector"));
}

Datum
oidvectorout(VQ_FUNCTION_ARGS)
{
	const auto *v = reinterpret_cast<const oidvector *>(VQ_GETARG_POINTER(0));
	const int	n = v->dim1;
	const Oid  *values = v->values;
	char	   *result = static_cast<char *>(palloc(12 * static_cast<Size>(n) + 1));
	char	   *p = result;

	*p = '\0';
	for (int i = 0; i < n; i++)
	{
		if (i > 0)
			*p++ = ' ';
		p += vq_write_decimal_u64(values[i], p);
	}
	VQ_RETURN_CSTRING(result);
}

Datum
oidvectorrecv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(vector_recv(fcinfo, type_oid::oid, "oidvector"));
}

Datum
oidvectorsend(VQ_FUNCTION_ARGS)
{
	return array_send(fcinfo);
}

/* The B-tree order of oid vectors. */
static int32
oidvector_cmp(FunctionCallFrame *fcinfo)
{
	return DatumGetInt32(DirectFunctionCall2(btoidvectorcmp, VQ_GETARG_DATUM(0), VQ_GETARG_DATUM(1)));
}

#define OIDVECTOR_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(oidvector_cmp(fcinfo) op 0); \
}

OIDVECTOR_CMP(oidvectoreq, ==)
OIDVECTOR_CMP(oidvectorne, !=)
OIDVECTOR_CMP(oidvectorlt, <)
OIDVECTOR_CMP(oidvectorle, <=)
OIDVECTOR_CMP(oidvectorge, >=)
OIDVECTOR_CMP(oidvectorgt, >)
