/*
 * cash.h
 *	  The money type: a signed 64-bit count of the smallest currency unit
 *	  of lc_monetary.  The routines of the built-in function table are
 *	  declared in utils/fmgrprotos.h; these are called directly only.
 */
#ifndef VQ_UTILS_CASH_H
#define VQ_UTILS_CASH_H

#include "fmgr.h"

typedef int64 Cash;

/* money times int8 and money divided by int8 (truncated toward zero). */
extern Datum cash_mul_int8(VQ_FUNCTION_ARGS);
extern Datum int8_mul_cash(VQ_FUNCTION_ARGS);
extern Datum cash_div_int8(VQ_FUNCTION_ARGS);

#endif							/* VQ_UTILS_CASH_H */
