/*
 * numeric.h
 *	  The arbitrary-precision decimal type: its stored form, the unpacked
 *	  working record all arithmetic runs on, and the record routines shared by
 *	  the I/O, arithmetic, transcendental and aggregate code.
 *
 * Digits are base 10000, four decimal digits in each int16, most significant
 * first; a value is sign * sum(digit[i] * 10000^(weight - i)).
 */
#ifndef VQ_UTILS_NUMERIC_H
#define VQ_UTILS_NUMERIC_H

#include "fmgr.h"
#include "vq_varlena.h"

typedef int16 NumericDigit;

/* Sign codes of the stored header and of the working record. */
constexpr int kNumericPos = 0x0000;
constexpr int kNumericNeg = 0x4000;
constexpr int kNumericNaN = 0xC000;

constexpr int kNumericBase = 10000;
constexpr int kNumericHalfBase = 5000;
constexpr int kDecDigits = 4;

#define NUMERIC_MAX_PRECISION 1000
#define NUMERIC_MAX_DISPLAY_SCALE NUMERIC_MAX_PRECISION
#define NUMERIC_MIN_DISPLAY_SCALE 0
#define NUMERIC_MAX_RESULT_SCALE (NUMERIC_MAX_PRECISION * 2)
#define NUMERIC_MIN_SIG_DIGITS 16

/* A stored value: a varlena with the header word at offset 4. */
typedef struct varlena *Numeric;

/* The working record of one operand, result or temporary. */
struct UnpackedNumeric
{
	int32		digit_count;	/* digits in use */
	int32		weight;			/* weight of the first digit, power of 10000 */
	int32		sign;			/* kNumericPos, kNumericNeg or kNumericNaN */
	int32		display_scale;	/* decimal places shown, >= 0 */
	NumericDigit *digit_buffer; /* owned buffer (with a spare leading digit), or null */
	NumericDigit *first_digit;	/* first digit in use */
};

/* An empty record: zero fields, no buffer. */
#define INIT_UNPACKED_NUMERIC {0, 0, 0, 0, nullptr, nullptr}

static inline Numeric
DatumGetNumeric(Datum d)
{
	return reinterpret_cast<Numeric>(vq_detoast_datum(reinterpret_cast<struct varlena *>(d)));
}

static inline Datum
NumericGetDatum(Numeric n)
{
	return reinterpret_cast<Datum>(n);
}

#define VQ_GETARG_NUMERIC(n) DatumGetNumeric(VQ_GETARG_DATUM(n))
#define VQ_RETURN_NUMERIC(x) return NumericGetDatum(x)

/* Constant records (read-only). */
extern const UnpackedNumeric const_zero, const_one, const_two, const_ten, const_zero_point_five,
	const_zero_point_nine, const_zero_point_01, const_one_point_one, const_nan;

/*
 * Digit products computed by the multiplications and divisions of this
 * process; every 2^16 of them run the interrupt check.  For tests that bound
 * the work of a computation: once the count has reached
 * numeric_cancel_after_products (0: never) a query cancel is raised at the
 * next of those checks, as a statement timeout would, and the setting goes
 * back to 0.
 */
extern uint64 numeric_digit_products;
extern uint64 numeric_cancel_after_products;

/* Direct-call helpers. */
extern int32 numeric_maximum_size(int32 typmod);
extern bool numeric_is_nan(Numeric num);
extern char *numeric_out_sci(Numeric num, int scale);

/* numeric -> float8 without range errors (selectivity estimation calls it directly). */
extern Datum numeric_float8_no_overflow(FunctionCallFrame *fcinfo);

/* Record routines. */
extern void alloc_var_digits(UnpackedNumeric *var, int ndigits);
extern void release_var(UnpackedNumeric *var);
extern void clear_var(UnpackedNumeric *var);
extern void copy_var(const UnpackedNumeric *src, UnpackedNumeric *dest);
extern void unpack_numeric(Numeric num, UnpackedNumeric *dest);
extern void unpack_numeric_copy(Numeric num, UnpackedNumeric *dest);
extern Numeric make_result(const UnpackedNumeric *var);
extern const char *set_var_from_str(const char *str, const char *cp, UnpackedNumeric *dest);
extern void apply_typmod(UnpackedNumeric *var, int32 typmod);
extern char *var_to_text(const UnpackedNumeric *var);
extern void trim_var(UnpackedNumeric *var);
extern void round_var_to_scale(UnpackedNumeric *var, int rscale);
extern void truncate_var_to_scale(UnpackedNumeric *var, int rscale);

extern int	compare_vars(const UnpackedNumeric *a, const UnpackedNumeric *b);
extern int	compare_var_magnitudes(const UnpackedNumeric *a, const UnpackedNumeric *b);
extern int	compare_stored_numerics(Numeric a, Numeric b);
extern void add_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result);
extern void subtract_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result);
extern void multiply_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result,
						  int rscale);
extern void div_var(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result,
					int rscale, bool round);
extern void div_var_fast(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result,
						 int rscale, bool round);
extern int	division_scale(const UnpackedNumeric *x, const UnpackedNumeric *y);
extern void modulo_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result);
extern void ceil_of_var(const UnpackedNumeric *var, UnpackedNumeric *result);
extern void floor_of_var(const UnpackedNumeric *var, UnpackedNumeric *result);

extern void var_from_int64(int64 val, UnpackedNumeric *var);
extern void var_from_int128(__int128 val, UnpackedNumeric *var);
extern bool var_to_int64(const UnpackedNumeric *var, int64 *result);
extern int32 numericvar_to_int4(const UnpackedNumeric *var);
extern double numericvar_to_double_no_overflow(const UnpackedNumeric *var);
extern double numeric_to_double_no_overflow(Numeric num);

extern void sqrt_var(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale);
extern void exp_var(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale);
extern void exp_series(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale);
extern void ln_var(const UnpackedNumeric *arg, UnpackedNumeric *result, int rscale);
extern void log_in_base(const UnpackedNumeric *base, const UnpackedNumeric *num, UnpackedNumeric *result);
extern void power_general(const UnpackedNumeric *base, const UnpackedNumeric *exp, UnpackedNumeric *result);
extern void power_var_int(const UnpackedNumeric *base, int32 exp, UnpackedNumeric *result, int rscale);

#endif /* VQ_UTILS_NUMERIC_H */
