/*
 * float.h
 *	  Helpers of the floating-point types that other types call: the special
 *	  values, the total order, the range checks and the text conversions.
 */
#ifndef VQ_UTILS_FLOAT_H
#define VQ_UTILS_FLOAT_H

#include "c.h"

extern double get_float8_infinity(void);
extern float get_float4_infinity(void);
extern double get_float8_nan(void);
extern float get_float4_nan(void);

/* 1 for +Infinity, -1 for -Infinity, 0 otherwise (NaN included). */
extern int	is_infinite(double val);

/*
 * The end of the decimal number at p: an optional sign, digits with an
 * optional point, and an exponent when one follows; null when the number
 * has no digit.  What lies between p and the end is all strtod may read.
 */
extern const char *float_decimal_end(const char *p);

/* Three-way orders in which NaN equals NaN and sorts after everything. */
extern int	float8_order_cmp(double a, double b);
extern int	float4_order_cmp(float a, float b);

/* "value out of range: overflow" / "underflow" (22003). */
vq_attribute_noreturn extern void float_overflow_error(void);
vq_attribute_noreturn extern void float_underflow_error(void);

/*
 * The check after an operation: an infinite result is an overflow unless
 * inf_is_valid (an input was infinite); a zero result is an underflow unless
 * zero_is_valid.
 */
extern void check_float8_val(double val, bool inf_is_valid, bool zero_is_valid);

/*
 * The text the conversion "%.*g" gives for value at precision (1 to
 * VQ_DOUBLE_G_MAX_PRECISION) significant digits, written with a NUL into
 * buf, which holds VQ_DOUBLE_G_BUFSIZE bytes; returns the length before the
 * NUL.  Byte for byte what the formatting routine (vq_snprintf) writes: the
 * exactly rounded digits without trailing zeros, the exponent form below
 * 1e-4 and from 10^precision on, a "-" for every negative value and -0,
 * "nan", "inf" and "-inf".
 */
#define VQ_DOUBLE_G_MAX_PRECISION 32
#define VQ_DOUBLE_G_BUFSIZE (VQ_DOUBLE_G_MAX_PRECISION + 8)
extern int	vq_format_double_g(double value, int precision, char *buf);

/* Text input and output, with the messages of float8in/float4in/float8out. */
extern double float8in_internal(const char *num);
extern float float4in_internal(const char *num);
extern char *float8out_internal(double num);

#endif /* VQ_UTILS_FLOAT_H */
