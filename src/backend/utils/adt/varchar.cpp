/*
 * varchar.cpp
 *	  char(n) and varchar(n): for now only the modifier output routines,
 *	  which type display names call.
 */
#include "vortaq.h"

#include "port/vq_snprintf.h"
#include "utils/fmgrprotos.h"

/* "(n)" for a modifier counting n characters plus the 4-byte header, else empty. */
static char *
anychar_typmodout(int32 typmod)
{
	char	   *res = static_cast<char *>(palloc(64));

	if (typmod > VARHDRSZ)
		vq_snprintf(res, 64, "(%d)", static_cast<int>(typmod - VARHDRSZ));
	else
		*res = '\0';
	return res;
}

Datum
bpchartypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(anychar_typmodout(VQ_GETARG_INT32(0)));
}

Datum
varchartypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(anychar_typmodout(VQ_GETARG_INT32(0)));
}
