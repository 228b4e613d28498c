/*
 * geo_selfuncs.cpp
 *	  The fixed selectivity estimators of the geometric operators: area
 *	  (overlap), position (left of, above, ...) and containment.  They know
 *	  nothing of the data and return constants, the restriction and join
 *	  forms alike.
 */
#include "vortaq.h"

#include "utils/fmgrprotos.h"

Datum
areasel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(0.005);
}

Datum
areajoinsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(0.005);
}

Datum
positionsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(0.1);
}

Datum
positionjoinsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(0.1);
}

Datum
contsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(0.001);
}

Datum
contjoinsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(0.001);
}
