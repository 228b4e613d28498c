/*
 * numeric.cpp
 *	  The numeric type: stored form, working records, rounding, text I/O,
 *	  type modifiers, hashing, and the exact arithmetic (comparison, the four
 *	  operations, remainder, rounding functions, integer conversions).
 *
 * Every result is built in fresh storage and installed at the end, so a
 * result record may be one of the inputs.  Records made by unpack_numeric
 * point into a stored value and are never written.
 */
#include "vortaq.h"

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "access/hash.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

/* Header word of the stored form. */
constexpr uint16 kSignMask = 0xC000;
constexpr uint16 kShortForm = 0x8000;
constexpr uint16 kShortSignNeg = 0x2000;
constexpr uint16 kShortScaleMask = 0x1F80;
constexpr int kShortScaleShift = 7;
constexpr uint16 kShortWeightSign = 0x0040;
constexpr uint16 kShortWeightMask = 0x003F;
constexpr int kShortScaleMax = 63;
constexpr int kShortWeightMax = 63;
constexpr int kShortWeightMin = -64;
constexpr uint16 kLongScaleMask = 0x3FFF;
constexpr int kNumericHdrSz = 6;		/* length word + header word */
constexpr int kNumericLongHdrSz = 8;	/* + int16 weight */

/* Carries are deferred in int32 cells until this many units could pile up. */
constexpr int kCarryLimit = INT_MAX / kNumericBase;
// Extra base digits that div_var_fast computes beyond the requested scale, to absorb the error of
// its floating-point estimates.
constexpr int kDivGuardDigits = 4;

/* Rounding divisors of the last kept base digit by decimal places kept. */
static const int round_powers[4] = {0, 1000, 100, 10};

// Running total of digit products, advanced by multiply_vars and both division routines through
// count_digit_products.
uint64		numeric_digit_products = 0;
// When nonzero, a cancel request is raised once the running total reaches this value; zero turns
// that off.
uint64		numeric_cancel_after_products = 0;

/*
 * Counts the digit products of one row of a multiplication or division;
 * every 2^16 of them (about 50 microseconds of work) run the interrupt
 * check, so that a cancel or a statement timeout stops even one long
 * operation.
 */
static inline void
count_digit_products(int n)
{
	uint64		before = numeric_digit_products;

	numeric_digit_products = before + n;
	// The XOR has a bit at or above 16 exactly when the addition crossed a multiple of 65536.
	// Going from 65530 to 65540 crosses one and continues below; going from 10 to 20 returns here.
	if (likely(((before ^ numeric_digit_products) >> 16) == 0))
		return;
	// The threshold is tested only when a 65536 boundary is crossed, so the cancel can come up to
	// one block late. It is cleared before the flags are set, so it fires once, and the
	// InterruptCheck that follows sees the flags at once.
	if (numeric_cancel_after_products != 0 && numeric_digit_products >= numeric_cancel_after_products)
	{
		numeric_cancel_after_products = 0;
		QueryCancelPending = true;
		InterruptPending = true;
	}
	InterruptCheck();
}

/* ---------- stored-form accessors ---------- */

static inline uint16
stored_header(Numeric n)
{
	uint16		h;

	// The header word sits at byte 4, right behind the length word. Copying it with memcpy makes
	// no demand on the alignment of the stored value.
	memcpy(&h, reinterpret_cast<const char *>(n) + 4, 2);
	return h;
}

static inline bool
header_is_short(uint16 h)
{
	return (h & kSignMask) == kShortForm;
}

// The digit count is not stored; it follows from the total length, at two bytes a digit. 12.5 is
// held as {12, 5000} in 10 bytes, giving (10 - 6) / 2 = 2. A NaN has 6 bytes and so no digits.
static inline int
stored_ndigits(Numeric n)
{
	uint16		h = stored_header(n);

	/* bit 15 set: short form or NaN, both with the 6-byte header */
	if (h & kShortForm)
		return (static_cast<int>(VARSIZE(n)) - kNumericHdrSz) / 2;
	return (static_cast<int>(VARSIZE(n)) - kNumericLongHdrSz) / 2;
}

static inline int
stored_sign(Numeric n)
{
	uint16		h = stored_header(n);

	if (header_is_short(h))
		return (h & kShortSignNeg) ? kNumericNeg : kNumericPos;
	// In the long form and for NaN the top two bits are the sign code itself, so they are returned
	// undecoded.
	return h & kSignMask;
}

static inline int
stored_weight(Numeric n)
{
	uint16		h = stored_header(n);

	if (header_is_short(h))
	{
		int			w = h & kShortWeightMask;

		// The short weight is a seven-bit two's complement number, with bit 6 counting as -64.
		// Field value 63 with the sign bit set therefore reads as 63 - 64 = -1.
		return (h & kShortWeightSign) ? w - 64 : w;
	}
	/* A NaN is the 6-byte header alone: it has no weight field to read. */
	if ((h & kSignMask) == kNumericNaN)
		return 0;
	int16		w;

	memcpy(&w, reinterpret_cast<const char *>(n) + 6, 2);
	return w;
}

static inline int
stored_dscale(Numeric n)
{
	uint16		h = stored_header(n);

	if (header_is_short(h))
		return (h & kShortScaleMask) >> kShortScaleShift;
	return h & kLongScaleMask;
}

// The digits start at byte 6 or byte 8 depending on bit 15 of the header, so the header must be
// set before this is used on a value under construction, as make_result does.
static inline NumericDigit *
stored_digits(Numeric n)
{
	char	   *p = reinterpret_cast<char *>(n);

	return reinterpret_cast<NumericDigit *>(p + ((stored_header(n) & kShortForm) ? kNumericHdrSz : kNumericLongHdrSz));
}

static inline void
set_stored_header(Numeric n, uint16 h)
{
	memcpy(reinterpret_cast<char *>(n) + 4, &h, 2);
}

bool
numeric_is_nan(Numeric num)
{
	return (stored_header(num) & kSignMask) == kNumericNaN;
}

// Upper bound in bytes for a value that satisfies the type modifier, or -1 when the modifier sets
// no limit.
int32
numeric_maximum_size(int32 typmod)
{
	if (typmod < static_cast<int32>(VARHDRSZ))
		return -1;
	// A type modifier is (precision << 16 | scale) + VARHDRSZ, so a value below VARHDRSZ cannot
	// carry a precision and means unconstrained.
	int			precision = ((typmod - VARHDRSZ) >> 16) & 0xffff;

	// Decimal digits need not line up with base digits, so up to three more places are allowed for
	// before rounding up. Precision 6 gives 12 / 4 = 3 base digits, which 1.23456 needs: {1, 2345,
	// 6000}. The longer header is assumed, so the bound holds for both forms.
	return kNumericLongHdrSz + 2 * ((precision + 6) / kDecDigits);
}

/* ---------- constant records ---------- */

static NumericDigit const_one_data[1] = {1};
static NumericDigit const_two_data[1] = {2};
static NumericDigit const_ten_data[1] = {10};
// At weight -1 a base digit counts ten-thousandths, so 0.5 is 5000, 0.01 is 100, and 1.1 is the
// pair {1, 1000}.
static NumericDigit const_zero_point_five_data[1] = {5000};
static NumericDigit const_zero_point_nine_data[1] = {9000};
static NumericDigit const_zero_point_01_data[1] = {100};
static NumericDigit const_one_point_one_data[2] = {1, 1000};

// The constants have a null digit_buffer, which marks their digits as not owned: nothing will
// pfree them, and the rounding routines assert against modifying such a record. Copy one with
// copy_var before changing it.
const UnpackedNumeric const_zero = {0, 0, kNumericPos, 0, nullptr, nullptr};
const UnpackedNumeric const_one = {1, 0, kNumericPos, 0, nullptr, const_one_data};
const UnpackedNumeric const_two = {1, 0, kNumericPos, 0, nullptr, const_two_data};
const UnpackedNumeric const_ten = {1, 0, kNumericPos, 0, nullptr, const_ten_data};
const UnpackedNumeric const_zero_point_five = {1, -1, kNumericPos, 1, nullptr, const_zero_point_five_data};
const UnpackedNumeric const_zero_point_nine = {1, -1, kNumericPos, 1, nullptr, const_zero_point_nine_data};
const UnpackedNumeric const_zero_point_01 = {1, -1, kNumericPos, 2, nullptr, const_zero_point_01_data};
const UnpackedNumeric const_one_point_one = {2, 0, kNumericPos, 1, nullptr, const_one_point_one_data};
const UnpackedNumeric const_nan = {0, 0, kNumericNaN, 0, nullptr, nullptr};

/* ---------- record storage ---------- */

/* A fresh buffer of n digits behind one spare zero digit. */
static NumericDigit *
new_digit_buffer(int ndigits)
{
	// The spare digit gives round_var_to_scale a place for a carry out of the top, as when 9999.9
	// rounds to 10000. Only that digit is zeroed; the caller must fill all the others.
	NumericDigit *buf = palloc_array<NumericDigit>(ndigits + 1);

	buf[0] = 0;
	return buf;
}

/* Installs buf (made by new_digit_buffer) as var's digits. */
static void
install_digits(UnpackedNumeric *var, NumericDigit *buf, int ndigits)
{
	// Weight, sign and display scale are left as they were, so callers set them afterwards. If var
	// is also an input, its old digits are gone after this point and must already have been read.
	if (var->digit_buffer)
		pfree(var->digit_buffer);
	var->digit_buffer = buf;
	var->first_digit = buf + 1;
	var->digit_count = ndigits;
}

// The new digits are uninitialised apart from the spare one, and the old contents of var are
// dropped rather than carried over.
void
alloc_var_digits(UnpackedNumeric *var, int ndigits)
{
	install_digits(var, new_digit_buffer(ndigits), ndigits);
}

void
release_var(UnpackedNumeric *var)
{
	if (var->digit_buffer)
		pfree(var->digit_buffer);
	var->digit_buffer = nullptr;
	var->first_digit = nullptr;
	var->digit_count = 0;
	// A released record reads as NaN rather than as zero, which sets it apart from one emptied by
	// clear_var.
	var->sign = kNumericNaN;
}

// Turns the record into a positive zero and frees what it owned. The display scale is kept, which
// is why zero_var_scale sets it separately.
void
clear_var(UnpackedNumeric *var)
{
	if (var->digit_buffer)
		pfree(var->digit_buffer);
	var->digit_buffer = nullptr;
	var->first_digit = nullptr;
	var->digit_count = 0;
	var->weight = 0;
	var->sign = kNumericPos;
}

// Makes dest an owner of its own digits, which is what rounding and truncation need. The copy is
// complete before install_digits frees dest's old buffer, so src and dest may be the same record.
void
copy_var(const UnpackedNumeric *src, UnpackedNumeric *dest)
{
	int			n = src->digit_count;
	NumericDigit *buf = new_digit_buffer(n);

	if (n > 0)
		memcpy(buf + 1, src->first_digit, n * sizeof(NumericDigit));
	int32		weight = src->weight,
				sign = src->sign,
				dscale = src->display_scale;

	install_digits(dest, buf, n);
	dest->weight = weight;
	dest->sign = sign;
	dest->display_scale = dscale;
}

/* Zero with the given display scale. */
static void
zero_var_scale(UnpackedNumeric *var, int dscale)
{
	clear_var(var);
	var->display_scale = dscale;
}

// Makes dest a view that owns nothing: its digits lie inside the stored value, which must outlive
// it. The old fields are overwritten without freeing, so dest may be uninitialised but must not
// own a buffer.
void
unpack_numeric(Numeric num, UnpackedNumeric *dest)
{
	dest->digit_count = stored_ndigits(num);
	dest->weight = stored_weight(num);
	dest->sign = stored_sign(num);
	dest->display_scale = stored_dscale(num);
	dest->digit_buffer = nullptr;
	dest->first_digit = stored_digits(num);
}

// Unlike unpack_numeric, this needs an initialised dest, because copy_var ends by freeing whatever
// buffer dest already has.
void
unpack_numeric_copy(Numeric num, UnpackedNumeric *dest)
{
	UnpackedNumeric view;

	unpack_numeric(num, &view);
	copy_var(&view, dest);
}

// Drops zero base digits at both ends, lowering the weight for each leading one: {0, 12, 5000, 0}
// at weight 1 becomes {12, 5000} at weight 0. Only first_digit moves, so digit_buffer still points
// to what must be freed. A value with no digits left becomes positive with weight 0, so there is
// no negative zero.
void
trim_var(UnpackedNumeric *var)
{
	NumericDigit *digits = var->first_digit;
	int			n = var->digit_count;

	while (n > 0 && *digits == 0)
	{
		digits++;
		var->weight--;
		n--;
	}
	while (n > 0 && digits[n - 1] == 0)
		n--;
	if (n == 0)
	{
		var->weight = 0;
		var->sign = kNumericPos;
	}
	var->first_digit = digits;
	var->digit_count = n;
}

// Packs a record into a new stored value, choosing the shorter header when scale and weight fit
// it. Zeros are stripped through local variables rather than trim_var, since var is const and may
// be one of the shared constants.
Numeric
make_result(const UnpackedNumeric *var)
{
	if (var->sign == kNumericNaN)
	{
		Numeric		result = static_cast<Numeric>(palloc(kNumericHdrSz));

		SET_VARSIZE(result, kNumericHdrSz);
		set_stored_header(result, kNumericNaN);
		return result;
	}

	const NumericDigit *digits = var->first_digit;
	int			n = var->digit_count;
	int			weight = var->weight;
	int			sign = var->sign;

	while (n > 0 && *digits == 0)
	{
		digits++;
		weight--;
		n--;
	}
	while (n > 0 && digits[n - 1] == 0)
		n--;
	if (n == 0)
	{
		weight = 0;
		sign = kNumericPos;
	}

	int			dscale = var->display_scale;
	Numeric		result;

	if (dscale <= kShortScaleMax && weight >= kShortWeightMin && weight <= kShortWeightMax)
	{
		Size		len = kNumericHdrSz + n * sizeof(NumericDigit);
		uint16		h = kShortForm;

		result = static_cast<Numeric>(palloc(len));
		SET_VARSIZE(result, len);
		if (sign == kNumericNeg)
			h |= kShortSignNeg;
		h |= static_cast<uint16>(dscale << kShortScaleShift);
		if (weight < 0)
			h |= kShortWeightSign;
		h |= static_cast<uint16>(weight & kShortWeightMask);
		set_stored_header(result, h);
	}
	else
	{
		Size		len = kNumericLongHdrSz + n * sizeof(NumericDigit);
		// The weight is narrowed without a test here; the read-back at the end is what catches a
		// loss. A weight of 40000 would be stored as -25536, differ from the original and raise
		// the overflow error.
		int16		w = static_cast<int16>(weight);

		result = static_cast<Numeric>(palloc(len));
		SET_VARSIZE(result, len);
		set_stored_header(result, static_cast<uint16>(sign | (dscale & kLongScaleMask)));
		memcpy(reinterpret_cast<char *>(result) + 6, &w, 2);
	}
	if (n > 0)
		memcpy(stored_digits(result), digits, n * sizeof(NumericDigit));

	/* what did not fit the fields reads back differently */
	if (stored_weight(result) != weight || stored_dscale(result) != dscale)
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("value overflows numeric format")));
	return result;
}

/* ---------- rounding and truncation ---------- */

void
round_var_to_scale(UnpackedNumeric *var, int rscale)
{
	NumericDigit *digits = var->first_digit;
	int			di;
	int			ndigits;
	int			carry;

	var->display_scale = rscale;
	// di is the number of decimal places kept, counted from the top of the first base digit. For
	// 12.345, held as {12, 3450}, at scale 2 it is 4 + 2 = 6: two base digits, with two places of
	// the second kept. Then 3450 splits into 3400 and 50, and since 50 is at least half of 100 the
	// result is 12.35.
	di = (var->weight + 1) * kDecDigits + rscale;
	// Below zero, the cut lies more than one decimal place above the first base digit, so even a
	// leading 9 is under half a unit and the result is zero. A di of exactly 0 goes on, because a
	// carry may still appear: 0.7 at scale 0 becomes 1.
	if (di < 0)
	{
		var->digit_count = 0;
		var->weight = 0;
		var->sign = kNumericPos;
		return;
	}
	ndigits = (di + kDecDigits - 1) / kDecDigits;
	di %= kDecDigits;
	if (ndigits < var->digit_count || (ndigits == var->digit_count && di > 0))
	{
		Assert(var->digit_buffer != nullptr);
		// Rounding looks at the magnitude alone, so halves move away from zero for both signs. The
		// condition above ensures that the digit deciding the carry exists, and that a partly kept
		// digit is inside the array.
		var->digit_count = ndigits;
		if (di == 0)
			carry = (digits[ndigits] >= kNumericHalfBase) ? 1 : 0;
		else
		{
			int			pow10 = round_powers[di];
			int			extra;

			ndigits--;
			extra = digits[ndigits] % pow10;
			digits[ndigits] = static_cast<NumericDigit>(digits[ndigits] - extra);
			carry = 0;
			if (extra >= pow10 / 2)
			{
				int			sum = digits[ndigits] + pow10;

				// Rounding up can fill the base digit: 9999 with two places kept becomes 9900 +
				// 100 = 10000, which is stored as 0 with a carry to the left.
				if (sum >= kNumericBase)
				{
					sum -= kNumericBase;
					carry = 1;
				}
				digits[ndigits] = static_cast<NumericDigit>(sum);
			}
		}
		// A carry passes through digits of 9999 and stops at the first smaller one. If all of them
		// are 9999 it ends in the zero digit before first_digit, so that digit has to exist and be
		// zero.
		while (carry)
		{
			ndigits--;
			carry += digits[ndigits];
			if (carry >= kNumericBase)
			{
				digits[ndigits] = static_cast<NumericDigit>(carry - kNumericBase);
				carry = 1;
			}
			else
			{
				digits[ndigits] = static_cast<NumericDigit>(carry);
				carry = 0;
			}
		}
		if (ndigits < 0)
		{
			/* the carry went into the spare leading digit */
			Assert(ndigits == -1 && var->first_digit > var->digit_buffer);
			var->first_digit--;
			var->digit_count++;
			var->weight++;
		}
	}
}

// Cuts toward zero without rounding: -12.39 at scale 1 keeps five places, reduces 3900 to 3000 and
// gives -12.3. Zero digits may remain at the end, so callers that need a tidy record run trim_var
// afterwards.
void
truncate_var_to_scale(UnpackedNumeric *var, int rscale)
{
	int			di;
	int			ndigits;

	var->display_scale = rscale;
	di = (var->weight + 1) * kDecDigits + rscale;
	// Unlike in rounding, di equal to 0 also means zero here, because no carry can bring anything
	// back.
	if (di <= 0)
	{
		var->digit_count = 0;
		var->weight = 0;
		var->sign = kNumericPos;
		return;
	}
	ndigits = (di + kDecDigits - 1) / kDecDigits;
	if (ndigits <= var->digit_count)
	{
		var->digit_count = ndigits;
		di %= kDecDigits;
		// When the cut falls between two base digits only the count changes. The digits are
		// written to only for a cut inside one, hence the ownership assertion in this branch
		// alone.
		if (di > 0)
		{
			Assert(var->digit_buffer != nullptr);
			NumericDigit *last = &var->first_digit[ndigits - 1];

			*last = static_cast<NumericDigit>(*last - *last % round_powers[di]);
		}
	}
}

/* ---------- text forms ---------- */

[[noreturn]] static void
numeric_syntax_error(const char *str)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for type numeric: \"%s\"", str)));
	__builtin_unreachable();
}

// Parses one number starting at cp and returns the first character it did not use; str serves only
// for the error message. The caller decides what may follow, as numeric_in does by allowing white
// space alone.
const char *
set_var_from_str(const char *str, const char *cp, UnpackedNumeric *dest)
{
	bool		have_dp = false;
	int			sign = kNumericPos;
	// dweight is the power of ten of the first digit read, so it stays at -1 when no digit comes
	// before the decimal point.
	int			dweight = -1;
	int			dscale = 0;

	if (*cp == '+')
		cp++;
	else if (*cp == '-')
	{
		sign = kNumericNeg;
		cp++;
	}
	if (*cp == '.')
	{
		have_dp = true;
		cp++;
	}
	if (!isdigit(static_cast<unsigned char>(*cp)))
		numeric_syntax_error(str);

	// The digits are kept one per byte with four zeros in front and three behind, so that grouping
	// them in fours can read past either end and find zeros.
	unsigned char *decdigits = static_cast<unsigned char *>(palloc(strlen(cp) + kDecDigits * 2));
	int			i = kDecDigits;

	memset(decdigits, 0, kDecDigits);
	while (*cp)
	{
		if (isdigit(static_cast<unsigned char>(*cp)))
		{
			decdigits[i++] = static_cast<unsigned char>(*cp++ - '0');
			if (!have_dp)
				dweight++;
			else
				dscale++;
		}
		else if (*cp == '.')
		{
			if (have_dp)
				numeric_syntax_error(str);
			have_dp = true;
			cp++;
		}
		else
			break;
	}
	int			ddigits = i - kDecDigits;

	memset(decdigits + i, 0, kDecDigits - 1);

	if (*cp == 'e' || *cp == 'E')
	{
		char	   *endptr;
		long		exponent;

		cp++;
		exponent = strtol(cp, &endptr, 10);
		if (endptr == cp)
			numeric_syntax_error(str);
		cp = endptr;
		// An exponent too large for a long is clamped by strtol to the end of its range, so this
		// test rejects it too.
		if (exponent > NUMERIC_MAX_PRECISION || exponent < -NUMERIC_MAX_PRECISION)
			numeric_syntax_error(str);
		// The exponent just moves the decimal point. For 1.5e3 dweight goes from 0 to 3 and the
		// scale from 1 to -2, which is raised to 0, giving 1500.
		dweight += static_cast<int>(exponent);
		dscale -= static_cast<int>(exponent);
		if (dscale < 0)
			dscale = 0;
	}

	int			weight;

	// The base weight is dweight / 4 rounded down. Integer division rounds toward zero, so
	// negative values need their own formula: 5 gives 1, -4 gives -1 and -5 gives -2.
	if (dweight >= 0)
		weight = (dweight + 1 + kDecDigits - 1) / kDecDigits - 1;
	else
		weight = -((-dweight - 1) / kDecDigits + 1);
	// offset is how many zeros the first group needs in front. For 12345.678 the weight is 1 and
	// offset is 8 - 5 = 3, so the three groups are 0001, 2345 and 6780.
	int			offset = (weight + 1) * kDecDigits - (dweight + 1);
	int			ndigits = (ddigits + offset + kDecDigits - 1) / kDecDigits;

	alloc_var_digits(dest, ndigits);
	dest->sign = sign;
	dest->weight = weight;
	dest->display_scale = dscale;

	NumericDigit *digits = dest->first_digit;

	i = kDecDigits - offset;
	while (ndigits-- > 0)
	{
		*digits++ = static_cast<NumericDigit>(((decdigits[i] * 10 + decdigits[i + 1]) * 10 +
											   decdigits[i + 2]) * 10 + decdigits[i + 3]);
		i += kDecDigits;
	}
	pfree(decdigits);
	// Input such as 000 or -0 loses all its digits here and becomes a positive zero.
	trim_var(dest);
	return cp;
}

void
apply_typmod(UnpackedNumeric *var, int32 typmod)
{
	if (typmod < static_cast<int32>(VARHDRSZ))
		return;
	typmod -= VARHDRSZ;
	int			precision = (typmod >> 16) & 0xffff;
	int			scale = typmod & 0xffff;
	int			maxdigits = precision - scale;

	// Rounding has to come before the range test because it can lengthen the integer part. 99.99
	// for precision 3, scale 1 rounds to 100.0, which has three integer digits where two are
	// allowed, and is rejected.
	round_var_to_scale(var, scale);

	int			ddigits = (var->weight + 1) * kDecDigits;

	// ddigits starts as an upper bound in whole groups of four. Only if that is too large is the
	// first nonzero base digit examined for leading decimal zeros: 12 at weight 0 brings 4 down to
	// 2. A value of zero runs through the loop without an error.
	if (ddigits > maxdigits)
	{
		for (int i = 0; i < var->digit_count; i++)
		{
			NumericDigit dig = var->first_digit[i];

			if (dig)
			{
				if (dig < 10)
					ddigits -= 3;
				else if (dig < 100)
					ddigits -= 2;
				else if (dig < 1000)
					ddigits -= 1;
				if (ddigits > maxdigits)
					ereport(ERROR,
							(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
							 errmsg("numeric field overflow"),
							 errdetail("A field with precision %d, scale %d must round to an absolute value less than %s%d.",
									   precision, scale,
									   maxdigits ? "10^" : "",
									   maxdigits ? maxdigits : 1)));
				break;
			}
			ddigits -= kDecDigits;
		}
	}
}

/* Writes the four decimal characters of one base digit. */
static inline char *
put_digit4(char *cp, int dig, bool all)
{
	// Without all, leading zeros are left out, but the last character is written regardless: 47
	// gives 47, or 0047 with all, and 0 gives a single 0.
	int			d1;
	bool		putit = all;

	d1 = dig / 1000;
	dig -= d1 * 1000;
	putit |= (d1 > 0);
	if (putit)
		*cp++ = static_cast<char>(d1 + '0');
	d1 = dig / 100;
	dig -= d1 * 100;
	putit |= (d1 > 0);
	if (putit)
		*cp++ = static_cast<char>(d1 + '0');
	d1 = dig / 10;
	dig -= d1 * 10;
	putit |= (d1 > 0);
	if (putit)
		*cp++ = static_cast<char>(d1 + '0');
	*cp++ = static_cast<char>(dig + '0');
	return cp;
}

// Prints the digits as they are, cutting at the display scale without rounding, so the record must
// already be rounded to that scale. The sign code for NaN is not looked at, so callers deal with
// NaN first.
char *
var_to_text(const UnpackedNumeric *var)
{
	int			dscale = var->display_scale;
	int			i = (var->weight + 1) * kDecDigits;
	int			d;

	if (i <= 0)
		i = 1;
	// Room for the integer part, the fraction with up to three characters of its last group beyond
	// dscale, the sign, the point and the terminator.
	char	   *str = static_cast<char *>(palloc(i + dscale + kDecDigits + 2));
	char	   *cp = str;

	if (var->sign == kNumericNeg)
		*cp++ = '-';
	if (var->weight < 0)
	{
		// d is the index of the first base digit after the point, and it is negative when the
		// fraction starts with whole groups of zeros. 0.00001234 is {1234} at weight -2, so d
		// starts at -1 and prints 0000 before 1234.
		d = var->weight + 1;
		*cp++ = '0';
	}
	else
	{
		for (d = 0; d <= var->weight; d++)
			cp = put_digit4(cp, (d < var->digit_count) ? var->first_digit[d] : 0, d > 0);
	}
	if (dscale > 0)
	{
		*cp++ = '.';
		// Groups are written four characters at a time and then cut back to dscale: 12.35 writes
		// 3500, and the terminator goes after 35.
		char	   *endcp = cp + dscale;

		for (i = 0; i < dscale; d++, i += kDecDigits)
			cp = put_digit4(cp, (d >= 0 && d < var->digit_count) ? var->first_digit[d] : 0, true);
		cp = endcp;
	}
	*cp = '\0';
	return str;
}

Datum
numeric_in(VQ_FUNCTION_ARGS)
{
	char	   *str = VQ_GETARG_CSTRING(0);
	int32		typmod = VQ_GETARG_INT32(2);
	const char *cp = str;

	while (*cp && isspace(static_cast<unsigned char>(*cp)))
		cp++;
	if (vq_strncasecmp(cp, "NaN", 3) == 0)
	{
		cp += 3;
		while (*cp)
		{
			if (!isspace(static_cast<unsigned char>(*cp)))
				numeric_syntax_error(str);
			cp++;
		}
		VQ_RETURN_NUMERIC(make_result(&const_nan));
	}

	UnpackedNumeric value = INIT_UNPACKED_NUMERIC;

	cp = set_var_from_str(str, cp, &value);
	while (*cp)
	{
		if (!isspace(static_cast<unsigned char>(*cp)))
			numeric_syntax_error(str);
		cp++;
	}
	apply_typmod(&value, typmod);
	Numeric		res = make_result(&value);

	release_var(&value);
	VQ_RETURN_NUMERIC(res);
}

Datum
numeric_out(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);

	if (numeric_is_nan(num))
		VQ_RETURN_CSTRING(pstrdup("NaN"));

	UnpackedNumeric x;

	unpack_numeric(num, &x);
	VQ_RETURN_CSTRING(var_to_text(&x));
}

Datum
numerictypmodout(VQ_FUNCTION_ARGS)
{
	int32		typmod = VQ_GETARG_INT32(0);
	char	   *res = static_cast<char *>(palloc(64));

	// This reverses the packing of the modifier: 655366 less 4 is 10 << 16 | 2, which prints as
	// (10,2). A negative modifier prints as an empty string.
	if (typmod >= 0)
		vq_snprintf(res, 64, "(%d,%d)",
					((typmod - VARHDRSZ) >> 16) & 0xffff,
					(typmod - VARHDRSZ) & 0xffff);
	else
		*res = '\0';
	VQ_RETURN_CSTRING(res);
}

/* Length coercion to a column's modifier. */
Datum
numeric(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);
	int32		typmod = VQ_GETARG_INT32(1);

	if (numeric_is_nan(num))
		VQ_RETURN_NUMERIC(make_result(&const_nan));
	if (typmod < static_cast<int32>(VARHDRSZ))
	{
		Numeric		copy = static_cast<Numeric>(palloc(VARSIZE(num)));

		memcpy(copy, num, VARSIZE(num));
		VQ_RETURN_NUMERIC(copy);
	}

	int32		tmp = typmod - VARHDRSZ;
	int			precision = (tmp >> 16) & 0xffff;
	int			scale = tmp & 0xffff;
	int			maxdigits = precision - scale;
	int			weight = stored_weight(num);
	uint16		h = stored_header(num);

	// If the whole integer part fits by weight alone and the scale does not shrink, no digit can
	// change and patching the scale in a byte copy is enough. A short header must also be able to
	// hold the new scale. The weight test is cautious: 12 for precision 3, scale 0 fails it, as 4
	// > 3, and takes the full route below.
	if ((weight + 1) * kDecDigits <= maxdigits && scale >= stored_dscale(num) &&
		((scale <= kShortScaleMax && weight >= kShortWeightMin && weight <= kShortWeightMax) ||
		 !header_is_short(h)))
	{
		Numeric		copy = static_cast<Numeric>(palloc(VARSIZE(num)));

		memcpy(copy, num, VARSIZE(num));
		// 0xE07F is every bit outside kShortScaleMask, so form, sign and weight are kept while the
		// scale is replaced.
		if (header_is_short(h))
			set_stored_header(copy, static_cast<uint16>((h & 0xE07F) | (scale << kShortScaleShift)));
		else
			set_stored_header(copy, static_cast<uint16>((h & kSignMask) | (scale & kLongScaleMask)));
		VQ_RETURN_NUMERIC(copy);
	}

	UnpackedNumeric var = INIT_UNPACKED_NUMERIC;

	unpack_numeric_copy(num, &var);
	apply_typmod(&var, typmod);
	Numeric		res = make_result(&var);

	release_var(&var);
	VQ_RETURN_NUMERIC(res);
}

/*
 * Planner simplification of numeric(value, typmod) calls: a call that cannot
 * change the value (target unconstrained, or same scale and no smaller
 * precision) becomes a relabelling of the value; otherwise nothing.
 */
Datum
numeric_transform(VQ_FUNCTION_ARGS)
{
	Node	   *source;
	int32		new_typmod;

	if (!coercion_call_target(reinterpret_cast<Node *>(VQ_GETARG_POINTER(0)), &source, &new_typmod))
		VQ_RETURN_POINTER(nullptr);

	int32		old_typmod = exprTypmod(source);
	// These fields mean nothing when the modifier is unconstrained, so the test below looks at the
	// whole modifiers before relying on them.
	int32		old_scale = (old_typmod - VARHDRSZ) & 0xffff;
	int32		new_scale = (new_typmod - VARHDRSZ) & 0xffff;
	int32		old_precision = ((old_typmod - VARHDRSZ) >> 16) & 0xffff;
	int32		new_precision = ((new_typmod - VARHDRSZ) >> 16) & 0xffff;

	// Going from (10,2) to (12,2) can be relabelled. Going to (12,3) cannot, because the stored
	// display scale would have to change.
	if (new_typmod < static_cast<int32>(VARHDRSZ) ||
		(old_typmod >= static_cast<int32>(VARHDRSZ) && new_scale == old_scale &&
		 new_precision >= old_precision))
		VQ_RETURN_POINTER(relabel_to_typmod(source, new_typmod));
	VQ_RETURN_POINTER(nullptr);
}

Datum
hash_numeric(VQ_FUNCTION_ARGS)
{
	// Values that compare equal must hash equally, so the display scale is left out and zeros at
	// both ends are skipped: 1.0 and 1.00 hash alike. NaN and zero each get a fixed result.
	Numeric		key = VQ_GETARG_NUMERIC(0);

	if (numeric_is_nan(key))
		VQ_RETURN_UINT32(0);

	int			weight = stored_weight(key);
	int			ndigits = stored_ndigits(key);
	const NumericDigit *digits = stored_digits(key);
	int			start = 0;
	int			end = ndigits;

	while (start < ndigits && digits[start] == 0)
	{
		start++;
		weight--;
	}
	if (start == ndigits)
		VQ_RETURN_UINT32(0xFFFFFFFFu);
	while (end > start && digits[end - 1] == 0)
		end--;

	uint32		h = hash_any(digits + start, (end - start) * static_cast<int>(sizeof(NumericDigit)));

	// The weight tells apart values with the same digits, such as 1 and 10000, which are both {1}.
	VQ_RETURN_UINT32(h ^ static_cast<uint32>(weight));
}

/* ---------- comparison ---------- */

static int
compare_magnitude_digits(const NumericDigit *d1, int n1, int w1,
						 const NumericDigit *d2, int n2, int w2)
{
	// Leading digits of the operand with the higher weight are consumed until both stand at the
	// same power of the base; a nonzero one among them decides. 10000 ({1}, weight 1) beats 9999
	// (weight 0) at its first digit. Zeros at either end do not disturb the result, which is
	// exactly -1, 0 or 1, as the switch in add_signed expects.
	int			i1 = 0;
	int			i2 = 0;

	while (w1 > w2 && i1 < n1)
	{
		if (d1[i1++] != 0)
			return 1;
		w1--;
	}
	while (w2 > w1 && i2 < n2)
	{
		if (d2[i2++] != 0)
			return -1;
		w2--;
	}
	if (w1 == w2)
	{
		while (i1 < n1 && i2 < n2)
		{
			int			stat = d1[i1++] - d2[i2++];

			if (stat)
				return stat > 0 ? 1 : -1;
		}
	}
	// One operand has run out, or the weights never met because it ran out while being aligned.
	// The other is larger if anything nonzero remains in it.
	while (i1 < n1)
		if (d1[i1++] != 0)
			return 1;
	while (i2 < n2)
		if (d2[i2++] != 0)
			return -1;
	return 0;
}

static int
compare_signed_digits(const NumericDigit *d1, int n1, int w1, int s1,
					  const NumericDigit *d2, int n2, int w2, int s2)
{
	// An operand without digits is zero whatever its sign field says, so these cases come before
	// the signs are compared.
	if (n1 == 0)
	{
		if (n2 == 0)
			return 0;
		return s2 == kNumericNeg ? 1 : -1;
	}
	if (n2 == 0)
		return s1 == kNumericPos ? 1 : -1;
	if (s1 == kNumericPos)
	{
		if (s2 == kNumericNeg)
			return 1;
		return compare_magnitude_digits(d1, n1, w1, d2, n2, w2);
	}
	if (s2 == kNumericPos)
		return -1;
	// Of two negative values the one with the larger magnitude is smaller, so the operands are
	// swapped.
	return compare_magnitude_digits(d2, n2, w2, d1, n1, w1);
}

int
compare_var_magnitudes(const UnpackedNumeric *a, const UnpackedNumeric *b)
{
	return compare_magnitude_digits(a->first_digit, a->digit_count, a->weight,
									b->first_digit, b->digit_count, b->weight);
}

int
compare_vars(const UnpackedNumeric *a, const UnpackedNumeric *b)
{
	return compare_signed_digits(a->first_digit, a->digit_count, a->weight, a->sign,
								 b->first_digit, b->digit_count, b->weight, b->sign);
}

// NaN equals NaN and sorts above every number. This gives a total order, which sorting and
// indexing need.
int
compare_stored_numerics(Numeric a, Numeric b)
{
	if (numeric_is_nan(a))
		return numeric_is_nan(b) ? 0 : 1;
	if (numeric_is_nan(b))
		return -1;
	return compare_signed_digits(stored_digits(a), stored_ndigits(a), stored_weight(a), stored_sign(a),
								 stored_digits(b), stored_ndigits(b), stored_weight(b), stored_sign(b));
}

/* ---------- addition and subtraction ---------- */

/*
 * |x| + |y|, or |x| - |y| (which requires |x| >= |y|), aligned on the
 * larger number of fractional digits and exact; display scale the larger.
 */
static void
combine_magnitudes(const UnpackedNumeric *x, const UnpackedNumeric *y, bool subtract,
				   UnpackedNumeric *result)
{
	// A sum may carry into one more base digit; a difference with |x| >= |y| cannot exceed x's
	// weight.
	int			res_weight = subtract ? x->weight : Max(x->weight, y->weight) + 1;
	int			res_dscale = Max(x->display_scale, y->display_scale);
	// This counts base digits after the point, not decimals. It can be negative, since whole
	// numbers may lack trailing zero digits: 10000 is {1} at weight 1 and gives -1.
	int			res_rscale = Max(x->digit_count - x->weight - 1, y->digit_count - y->weight - 1);
	int			res_ndigits = res_rscale + res_weight + 1;

	if (res_ndigits <= 0)
		res_ndigits = 1;

	NumericDigit *buf = new_digit_buffer(res_ndigits);
	NumericDigit *res = buf + 1;
	// i1 and i2 map result positions to operand digits, and indexes outside an operand count as
	// zero. For 12.5 + 0.75 there are three result digits: 5000 + 7500 leaves 2500 and carries 1,
	// then 12 + 1 = 13, giving {0, 13, 2500}, which trims to 13.25.
	int			i1 = res_rscale + x->weight + 1;
	int			i2 = res_rscale + y->weight + 1;
	int			carry = 0;		/* a borrow is a carry of -1 */

	for (int i = res_ndigits - 1; i >= 0; i--)
	{
		i1--;
		i2--;
		if (i1 >= 0 && i1 < x->digit_count)
			carry += x->first_digit[i1];
		if (i2 >= 0 && i2 < y->digit_count)
			carry += subtract ? -y->first_digit[i2] : y->first_digit[i2];
		if (carry >= kNumericBase)
		{
			res[i] = static_cast<NumericDigit>(carry - kNumericBase);
			carry = 1;
		}
		else if (carry < 0)
		{
			res[i] = static_cast<NumericDigit>(carry + kNumericBase);
			carry = -1;
		}
		else
		{
			res[i] = static_cast<NumericDigit>(carry);
			carry = 0;
		}
	}
	// No carry or borrow is left over here, thanks to the extra leading digit of a sum and the |x|
	// >= |y| rule for a difference. The sign is left for add_signed to set.
	install_digits(result, buf, res_ndigits);
	result->weight = res_weight;
	result->display_scale = res_dscale;
	trim_var(result);
}

static void
add_magnitudes(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result)
{
	combine_magnitudes(x, y, false, result);
}

static void
subtract_magnitudes(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result)
{
	combine_magnitudes(x, y, true, result);
}

/*
 * x + sy where sy is y's sign (flipped for subtraction): the one routine
 * behind add_vars and subtract_vars.
 */
static void
add_signed(const UnpackedNumeric *x, const UnpackedNumeric *y, int ysign, UnpackedNumeric *result)
{
	// Saved before any arithmetic because result may be x itself; ysign is passed by value for the
	// same reason.
	int			xsign = x->sign;

	if (xsign == ysign)
	{
		add_magnitudes(x, y, result);
		result->sign = xsign;
	}
	else switch (compare_var_magnitudes(x, y))
	{
		case 0:
			zero_var_scale(result, Max(x->display_scale, y->display_scale));
			break;
		case 1:
			subtract_magnitudes(x, y, result);
			result->sign = xsign;
			break;
		default:
			subtract_magnitudes(y, x, result);
			result->sign = ysign;
			break;
	}
	/* an exact zero difference carries no sign */
	if (result->digit_count == 0)
		result->sign = kNumericPos;
}

void
add_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result)
{
	add_signed(x, y, y->sign, result);
}

void
subtract_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result)
{
	add_signed(x, y, y->sign == kNumericPos ? kNumericNeg : kNumericPos, result);
}

/* ---------- multiplication ---------- */

void
multiply_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result, int rscale)
{
	int			n1 = x->digit_count;
	int			n2 = y->digit_count;

	if (n1 == 0 || n2 == 0)
	{
		zero_var_scale(result, rscale);
		return;
	}

	int			res_sign = (x->sign == y->sign) ? kNumericPos : kNumericNeg;
	// The top digits' product has weight x->weight + y->weight. The result starts two places
	// higher, one for that product's own carry and one that gives the accumulated carries room.
	int			res_weight = x->weight + y->weight + 2;
	int			res_ndigits = n1 + n2 + 1;
	int			maxdigits = res_weight + 1 + rscale * kDecDigits + 2;

	if (res_ndigits > maxdigits)
	{
		// With rscale 0 this means res_weight is at most -1, so the product is below 1/10000 and
		// rounds to zero.
		if (maxdigits < 3)
		{
			zero_var_scale(result, rscale);
			return;
		}
		// An odd limit makes n1 + n2 even after the cut, so both operands can be halved to equal
		// length exactly. With 5 and 4 digits and a limit of 5, n1 drops to 0, both become (0 + 4)
		// / 2 = 2, and 2 + 2 + 1 is 5 again.
		if ((maxdigits & 1) == 0)
			maxdigits++;
		if (n1 > n2)
		{
			n1 -= res_ndigits - maxdigits;
			if (n1 < n2)
				n1 = n2 = (n1 + n2) / 2;
		}
		else
		{
			n2 -= res_ndigits - maxdigits;
			if (n2 < n1)
				n1 = n2 = (n1 + n2) / 2;
		}
		res_ndigits = maxdigits;
	}

	int		   *dig = static_cast<int *>(palloc0(res_ndigits * sizeof(int)));
	int			maxdig = 0;
	const NumericDigit *d1 = x->first_digit;
	const NumericDigit *d2 = y->first_digit;

	for (int i1 = n1 - 1; i1 >= 0; i1--)
	{
		int			xd = d1[i1];

		if (xd == 0)
			continue;
		// A row adds at most xd * 9999 to a cell, so no cell exceeds maxdig * 9999. At the limit
		// of 214748 that is 2147265252, which still leaves room in an int for the incoming carry
		// of at most 214748.
		maxdig += xd;
		if (maxdig > kCarryLimit)
		{
			int			carry = 0;

			for (int i = res_ndigits - 1; i >= 0; i--)
			{
				int			newdig = dig[i] + carry;

				if (newdig >= kNumericBase)
				{
					carry = newdig / kNumericBase;
					newdig -= carry * kNumericBase;
				}
				else
					carry = 0;
				dig[i] = newdig;
			}
			// After the carry pass each cell is at most 9999, which counts as one unit, and the
			// row about to be added contributes xd.
			maxdig = 1 + xd;
		}
		// Digits i1 and i2 multiply into cell i1 + i2 + 2, matching the two extra places at the
		// top. The last cell used is n1 + n2, the final one of an uncut product.
		int		   *cell = &dig[i1 + 2];

		for (int i2 = 0; i2 < n2; i2++)
			cell[i2] += xd * d2[i2];
		count_digit_products(n2);
	}

	NumericDigit *buf = new_digit_buffer(res_ndigits);
	int			carry = 0;

	for (int i = res_ndigits - 1; i >= 0; i--)
	{
		int			newdig = dig[i] + carry;

		if (newdig >= kNumericBase)
		{
			carry = newdig / kNumericBase;
			newdig -= carry * kNumericBase;
		}
		else
			carry = 0;
		buf[i + 1] = static_cast<NumericDigit>(newdig);
	}
	Assert(carry == 0);
	pfree(dig);

	install_digits(result, buf, res_ndigits);
	result->weight = res_weight;
	result->sign = res_sign;
	round_var_to_scale(result, rscale);
	trim_var(result);
}

/* ---------- division ---------- */

[[noreturn]] static void
division_by_zero(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_DIVISION_BY_ZERO),
			 errmsg("division by zero")));
	__builtin_unreachable();
}

/* Installs a quotient and rounds or truncates it to rscale. */
static void
finish_quotient(UnpackedNumeric *result, NumericDigit *buf, int ndigits, int weight, int sign,
				int rscale, bool round)
{
	install_digits(result, buf, ndigits);
	result->weight = weight;
	result->sign = sign;
	if (round)
		round_var_to_scale(result, rscale);
	else
		truncate_var_to_scale(result, rscale);
	trim_var(result);
}

// Schoolbook long division in base 10000 that gives exact quotient digits. The divisor's first
// digit must be nonzero, since a leading zero is reported as division by zero, so it has to be
// trimmed beforehand.
void
div_var(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result, int rscale, bool round)
{
	int			n1 = x->digit_count;
	int			n2 = y->digit_count;

	if (n2 == 0 || y->first_digit[0] == 0)
		division_by_zero();
	if (n1 == 0)
	{
		zero_var_scale(result, rscale);
		return;
	}

	int			res_sign = (x->sign == y->sign) ? kNumericPos : kNumericNeg;
	// When x's leading digits are smaller than y's this is one too high. The quotient then starts
	// with a zero digit, which trim_var removes at the end.
	int			res_weight = x->weight - y->weight;
	int			res_ndigits = res_weight + 1 + (rscale + kDecDigits - 1) / kDecDigits;

	res_ndigits = Max(res_ndigits, 1);
	if (round)
		res_ndigits++;

	// One allocation holds both working arrays, each with a zero cell in front. That cell takes
	// the carry from scaling, and the zero cells behind the dividend feed the quotient's
	// fractional digits.
	int			div_ndigits = Max(res_ndigits + n2, n1);
	NumericDigit *dividend = static_cast<NumericDigit *>(
		palloc0((div_ndigits + n2 + 2) * sizeof(NumericDigit)));
	NumericDigit *divisor = dividend + (div_ndigits + 1);

	memcpy(dividend + 1, x->first_digit, n1 * sizeof(NumericDigit));
	memcpy(divisor + 1, y->first_digit, n2 * sizeof(NumericDigit));

	NumericDigit *buf = new_digit_buffer(res_ndigits);
	NumericDigit *res = buf + 1;

	if (n2 == 1)
	{
		int			d = divisor[1];
		int			carry = 0;

		for (int i = 0; i < res_ndigits; i++)
		{
			// carry is a remainder below d, so the product stays under 10^8. For 1 / 3 rounded to
			// scale 2 three digits are produced, {0, 3333, 3333}, and finish_quotient turns them
			// into 0.33.
			carry = carry * kNumericBase + dividend[i + 1];
			res[i] = static_cast<NumericDigit>(carry / d);
			carry = carry % d;
		}
		count_digit_products(res_ndigits);
	}
	else
	{
		// Both numbers are multiplied by f, which leaves the quotient unchanged but lifts the
		// first divisor digit to at least half the base. Without that the estimate from two
		// dividend digits could be far too large. A first digit of 12 gives f = 10000 / 13 = 769
		// and becomes at least 9228.
		if (divisor[1] < kNumericHalfBase)
		{
			int			f = kNumericBase / (divisor[1] + 1);
			int			carry = 0;

			for (int i = n2; i > 0; i--)
			{
				carry += divisor[i] * f;
				divisor[i] = static_cast<NumericDigit>(carry % kNumericBase);
				carry /= kNumericBase;
			}
			carry = 0;
			for (int i = n1; i >= 0; i--)
			{
				carry += dividend[i] * f;
				dividend[i] = static_cast<NumericDigit>(carry % kNumericBase);
				carry /= kNumericBase;
			}
		}
		int			divisor1 = divisor[1];
		int			divisor2 = divisor[2];

		for (int j = 0; j < res_ndigits; j++)
		{
			int			next2digits = dividend[j] * kNumericBase + dividend[j + 1];
			int			qhat;

			if (next2digits == 0)
			{
				res[j] = 0;
				continue;
			}
			// Plain division would give 10000 or more here, which is not a base digit, so the
			// estimate is capped at 9999.
			if (dividend[j] == divisor1)
				qhat = kNumericBase - 1;
			else
				qhat = next2digits / divisor1;
			// Testing the second divisor digit removes nearly all overestimates, leaving qhat
			// exact or one too large. The latter shows up as a borrow after the subtraction.
			while (divisor2 * qhat > (next2digits - qhat * divisor1) * kNumericBase + dividend[j + 2])
				qhat--;
			if (qhat > 0)
			{
				int			carry = 0;
				int			borrow = 0;

				count_digit_products(n2 + 1);
				// Subtracts qhat times the divisor from the current dividend window. carry holds
				// the high part of the products and borrow is 0 or -1; divisor[0] is zero, so the
				// last step only settles what is still pending.
				for (int i = n2; i >= 0; i--)
				{
					carry += divisor[i] * qhat;
					borrow -= carry % kNumericBase;
					carry /= kNumericBase;
					borrow += dividend[j + i];
					if (borrow < 0)
					{
						dividend[j + i] = static_cast<NumericDigit>(borrow + kNumericBase);
						borrow = -1;
					}
					else
					{
						dividend[j + i] = static_cast<NumericDigit>(borrow);
						borrow = 0;
					}
				}
				if (borrow)
				{
					/* qhat was one too large: add the divisor back */
					qhat--;
					carry = 0;
					// The carry out of the top cell cancels the earlier borrow, so it is dropped.
					for (int i = n2; i >= 0; i--)
					{
						carry += dividend[j + i] + divisor[i];
						if (carry >= kNumericBase)
						{
							dividend[j + i] = static_cast<NumericDigit>(carry - kNumericBase);
							carry = 1;
						}
						else
						{
							dividend[j + i] = static_cast<NumericDigit>(carry);
							carry = 0;
						}
					}
				}
			}
			res[j] = static_cast<NumericDigit>(qhat);
		}
	}
	pfree(dividend);
	finish_quotient(result, buf, res_ndigits, res_weight, res_sign, rscale, round);
}

/*
 * floor() of a quotient estimate; the estimates are bounded by the digit
 * arithmetic (far inside int range), the assertion documents it.
 */
static inline int
estimate_digit(double q)
{
	double		f = floor(q);

	Assert(f > -static_cast<double>(INT_MAX) && f < static_cast<double>(INT_MAX));
	return static_cast<int>(f);
}

/* Normalises cells div[hi..lo+1] into 0..9999 right to left; returns the carry out. */
static int
normalise_cells(int *div, int hi, int lo)
{
	int			carry = 0;

	for (int i = hi; i > lo; i--)
	{
		int			newdig = div[i] + carry;

		if (newdig < 0)
		{
			// Integer division rounds toward zero while a borrow must round down, hence the shift
			// by one: -1 borrows 1 and leaves 9999, and -10000 borrows 1 and leaves 0.
			carry = -((-newdig - 1) / kNumericBase) - 1;
			newdig -= carry * kNumericBase;
		}
		else if (newdig >= kNumericBase)
		{
			carry = newdig / kNumericBase;
			newdig -= carry * kNumericBase;
		}
		else
			carry = 0;
		div[i] = newdig;
	}
	return carry;
}

// Estimates each quotient digit in floating point and postpones carries, which saves work but
// makes the result approximate in its last digits. numeric_div and modulo_vars need exact
// quotients and use div_var instead.
void
div_var_fast(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result, int rscale,
			 bool round)
{
	int			n1 = x->digit_count;
	int			n2 = y->digit_count;
	const NumericDigit *d2 = y->first_digit;

	if (n2 == 0 || d2[0] == 0)
		division_by_zero();
	if (n1 == 0)
	{
		zero_var_scale(result, rscale);
		return;
	}

	int			res_sign = (x->sign == y->sign) ? kNumericPos : kNumericNeg;
	// One place higher than in div_var, because the dividend is stored from cell 1 and cell 0
	// starts out as zero.
	int			res_weight = x->weight - y->weight + 1;
	int			div_ndigits = res_weight + 1 + (rscale + kDecDigits - 1) / kDecDigits + kDivGuardDigits;

	div_ndigits = Max(div_ndigits, kDivGuardDigits);
	div_ndigits = Max(div_ndigits, n1);

	int		   *div = static_cast<int *>(palloc0((div_ndigits + 1) * sizeof(int)));

	for (int i = 0; i < n1; i++)
		div[i + 1] = x->first_digit[i];

	// The divisor is represented by its four leading base digits, with zeros standing in for
	// absent ones. estimate reads four cells of the dividend in the same way, so their ratio is
	// one quotient digit.
	double		fdivisor = d2[0];

	for (int i = 1; i < 4; i++)
	{
		fdivisor *= kNumericBase;
		if (i < n2)
			fdivisor += d2[i];
	}
	double		inverse = 1.0 / fdivisor;
	auto		estimate = [&](int qi) {
		double		fdividend = div[qi];

		for (int i = 1; i < 4; i++)
		{
			fdividend *= kNumericBase;
			if (qi + i <= div_ndigits)
				fdividend += div[qi + i];
		}
		return estimate_digit(fdividend * inverse);
	};

	// maxdiv bounds the size of any untreated cell in units of 9999, just as maxdig does in
	// multiply_vars.
	int			maxdiv = 1;
	int			qi;

	for (qi = 0; qi < div_ndigits; qi++)
	{
		int			qdigit = estimate(qi);

		if (qdigit != 0)
		{
			maxdiv += Abs(qdigit);
			if (maxdiv > kCarryLimit)
			{
				// Cells right of qi are normalised and the remaining carry goes into div[qi],
				// which may stay outside 0..9999 and so sets the new bound. The digit is then
				// estimated again from the updated cells and may now be zero.
				div[qi] += normalise_cells(div, div_ndigits, qi);
				maxdiv = Max(Abs(div[qi]) / (kNumericBase - 1), 1);
				qdigit = estimate(qi);
				maxdiv += Abs(qdigit);
			}
			if (qdigit != 0)
			{
				// Products that would fall beyond the last cell are left out; the guard digits
				// cover that loss.
				int			istop = Min(n2, div_ndigits - qi + 1);

				for (int i = 0; i < istop; i++)
					div[qi + i] -= qdigit * d2[i];
				count_digit_products(istop);
			}
		}
		// What remains in this cell moves to the next one at 10000 times the value, and the slot
		// is reused for the quotient digit. A digit estimated too high or too low is thus made
		// good by later ones, which may be negative or above 9999 until the final normalise_cells.
		div[qi + 1] += div[qi] * kNumericBase;
		div[qi] = qdigit;
	}
	/* the last digit from what is left over */
	div[qi] = estimate_digit(static_cast<double>(div[qi]) * kNumericBase * kNumericBase * kNumericBase * inverse);

	NumericDigit *buf = new_digit_buffer(div_ndigits + 1);
	int			carry = normalise_cells(div, div_ndigits, -1);

	Assert(carry == 0);
	(void) carry;
	for (int i = 0; i <= div_ndigits; i++)
		buf[i + 1] = static_cast<NumericDigit>(div[i]);
	pfree(div);
	finish_quotient(result, buf, div_ndigits + 1, res_weight, res_sign, rscale, round);
}

// Picks a scale that gives the quotient at least NUMERIC_MIN_SIG_DIGITS significant digits,
// without going below either operand's display scale, within the fixed limits.
int
division_scale(const UnpackedNumeric *x, const UnpackedNumeric *y)
{
	int			weight1 = 0,
				weight2 = 0;
	int			first1 = 0,
				first2 = 0;

	for (int i = 0; i < x->digit_count; i++)
	{
		first1 = x->first_digit[i];
		if (first1 != 0)
		{
			weight1 = x->weight - i;
			break;
		}
	}
	for (int i = 0; i < y->digit_count; i++)
	{
		first2 = y->first_digit[i];
		if (first2 != 0)
		{
			weight2 = y->weight - i;
			break;
		}
	}
	int			qweight = weight1 - weight2;

	// With a first digit no larger than the divisor's, the quotient may start one base digit
	// lower, so the lower weight is assumed. 1 / 3 gets weight -1 and therefore four more
	// decimals.
	if (first1 <= first2)
		qweight--;
	int			rscale = NUMERIC_MIN_SIG_DIGITS - qweight * kDecDigits;

	rscale = Max(rscale, x->display_scale);
	rscale = Max(rscale, y->display_scale);
	rscale = Max(rscale, NUMERIC_MIN_DISPLAY_SCALE);
	rscale = Min(rscale, NUMERIC_MAX_DISPLAY_SCALE);
	return rscale;
}

// Computes x - trunc(x / y) * y. The quotient is an integer, so multiplying at y's display scale
// loses nothing. Truncation gives the remainder the sign of x: for -7 and 3 the quotient is -2 and
// the result -7 + 6 = -1.
void
modulo_vars(const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *result)
{
	UnpackedNumeric q = INIT_UNPACKED_NUMERIC;

	div_var(x, y, &q, 0, false);
	multiply_vars(y, &q, &q, y->display_scale);
	subtract_vars(x, &q, result);
	release_var(&q);
}

void
ceil_of_var(const UnpackedNumeric *var, UnpackedNumeric *result)
{
	UnpackedNumeric tmp = INIT_UNPACKED_NUMERIC;

	copy_var(var, &tmp);
	truncate_var_to_scale(&tmp, 0);
	// Truncation already moves negative values up, so only a positive value that lost a fraction
	// needs 1 added: 2.1 becomes 3 and -2.1 becomes -2.
	if (var->sign == kNumericPos && compare_vars(var, &tmp) != 0)
		add_vars(&tmp, &const_one, &tmp);
	copy_var(&tmp, result);
	release_var(&tmp);
}

void
floor_of_var(const UnpackedNumeric *var, UnpackedNumeric *result)
{
	UnpackedNumeric tmp = INIT_UNPACKED_NUMERIC;

	copy_var(var, &tmp);
	truncate_var_to_scale(&tmp, 0);
	// The mirror image of ceil_of_var: only a negative value that lost a fraction moves down, so
	// -2.1 becomes -3.
	if (var->sign == kNumericNeg && compare_vars(var, &tmp) != 0)
		subtract_vars(&tmp, &const_one, &tmp);
	copy_var(&tmp, result);
	release_var(&tmp);
}

/* ---------- conversions ---------- */

/*
 * var = the integer of magnitude uval, negative when negative is set; a
 * magnitude of that type has at most max_digits base-10000 digits.
 */
template <typename Magnitude, int max_digits>
static void
var_from_magnitude(Magnitude uval, bool negative, UnpackedNumeric *var)
{
	NumericDigit *buf = new_digit_buffer(max_digits);
	NumericDigit *ptr = buf + max_digits + 1;

	// The whole buffer is zeroed because the digits fill it from the end: 12345 takes the last two
	// cells as {1, 2345}. The cell before first_digit must be zero for a rounding carry.
	memset(buf, 0, (max_digits + 1) * sizeof(NumericDigit));
	int			ndigits = 0;

	while (uval != 0)
	{
		*--ptr = static_cast<NumericDigit>(uval % kNumericBase);
		uval /= kNumericBase;
		ndigits++;
	}
	/* digits sit at the end of the buffer; keep the spare one before them */
	install_digits(var, buf, max_digits);
	var->first_digit = ptr;
	var->digit_count = ndigits;
	var->sign = negative ? kNumericNeg : kNumericPos;
	var->weight = ndigits == 0 ? 0 : ndigits - 1;
	var->display_scale = 0;
}

void
var_from_int64(int64 val, UnpackedNumeric *var)
{
	// The negation is done on the unsigned type, where it is defined for the most negative value
	// as well.
	var_from_magnitude<uint64, 5>(val < 0 ? 0 - static_cast<uint64>(val) : static_cast<uint64>(val), val < 0, var);
}

void
var_from_int128(__int128 val, UnpackedNumeric *var)
{
	using Magnitude = unsigned __int128;

	var_from_magnitude<Magnitude, 10>(val < 0 ? 0 - static_cast<Magnitude>(val) : static_cast<Magnitude>(val),
									  val < 0, var);
}

// Rounds to the nearest integer, halves away from zero, and returns false without touching *result
// when the value does not fit. The argument is copied first because rounding writes to the digits.
bool
var_to_int64(const UnpackedNumeric *var, int64 *result)
{
	UnpackedNumeric rounded = INIT_UNPACKED_NUMERIC;

	copy_var(var, &rounded);
	round_var_to_scale(&rounded, 0);
	trim_var(&rounded);

	int			ndigits = rounded.digit_count;

	if (ndigits == 0)
	{
		release_var(&rounded);
		*result = 0;
		return true;
	}

	/*
	 * Accumulate the magnitude negated, so that the most negative int64 is
	 * reachable; every step is overflow-checked.
	 */
	bool		neg = rounded.sign == kNumericNeg;
	int64		val = -static_cast<int64>(rounded.first_digit[0]);
	bool		ok = true;

	for (int i = 1; i <= rounded.weight && ok; i++)
	{
		// Stripped trailing digits count as zero: 20000 is {2} at weight 1 and accumulates as -2 *
		// 10000 - 0.
		int64		dig = i < ndigits ? rounded.first_digit[i] : 0;

		ok = !__builtin_mul_overflow(val, static_cast<int64>(kNumericBase), &val) &&
			!__builtin_sub_overflow(val, dig, &val);
	}
	release_var(&rounded);
	if (!ok)
		return false;
	if (!neg)
	{
		// The magnitude of INT64_MIN is one more than the largest positive int64, so it cannot be
		// negated.
		if (val == INT64_MIN)
			return false;
		val = -val;
	}
	*result = val;
	return true;
}

int32
numericvar_to_int4(const UnpackedNumeric *var)
{
	int64		val;

	// val is set only when the conversion succeeds, so that test has to come first.
	if (!var_to_int64(var, &val) || val < INT32_MIN || val > INT32_MAX)
		int4_out_of_range();
	return static_cast<int32>(val);
}

/* Reads the decimal text of a number as a double; range excess is no error. */
static double
decimal_text_to_double(char *text)
{
	// Takes ownership of text and frees it after a successful parse.
	char	   *endptr;
	double		val = strtod(text, &endptr);

	if (*endptr != '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid input syntax for type double precision: \"%s\"", text)));
	pfree(text);
	return val;
}

double
numericvar_to_double_no_overflow(const UnpackedNumeric *var)
{
	return decimal_text_to_double(var_to_text(var));
}

double
numeric_to_double_no_overflow(Numeric num)
{
	// NaN must be handled here because var_to_text would print its empty digits as a zero.
	if (numeric_is_nan(num))
		return strtod("NaN", nullptr);
	UnpackedNumeric x;

	unpack_numeric(num, &x);
	return numericvar_to_double_no_overflow(&x);
}

/* ---------- SQL-callable arithmetic ---------- */

/* A byte copy of a stored value. */
static Numeric
copy_stored(Numeric num)
{
	Numeric		res = static_cast<Numeric>(palloc(VARSIZE(num)));

	memcpy(res, num, VARSIZE(num));
	return res;
}

/* Applies a two-operand record routine to stored values; NaN in, NaN out. */
template <typename Op>
static Datum
numeric_binary(VQ_FUNCTION_ARGS, Op op)
{
	Numeric		num1 = VQ_GETARG_NUMERIC(0);
	Numeric		num2 = VQ_GETARG_NUMERIC(1);

	if (numeric_is_nan(num1) || numeric_is_nan(num2))
		VQ_RETURN_NUMERIC(make_result(&const_nan));

	UnpackedNumeric x,
				y,
				result = INIT_UNPACKED_NUMERIC;

	// x and y are views into the arguments and own nothing, so only result has to be released.
	unpack_numeric(num1, &x);
	unpack_numeric(num2, &y);
	op(&x, &y, &result);

	Numeric		res = make_result(&result);

	release_var(&result);
	VQ_RETURN_NUMERIC(res);
}

Datum
numeric_add(VQ_FUNCTION_ARGS)
{
	return numeric_binary(fcinfo, add_vars);
}

Datum
numeric_sub(VQ_FUNCTION_ARGS)
{
	return numeric_binary(fcinfo, subtract_vars);
}

Datum
numeric_mul(VQ_FUNCTION_ARGS)
{
	return numeric_binary(fcinfo, [](const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *r) {
		// The exact product has at most as many decimals as both operands together, so this scale
		// loses nothing.
		multiply_vars(x, y, r, x->display_scale + y->display_scale);
	});
}

Datum
numeric_div(VQ_FUNCTION_ARGS)
{
	return numeric_binary(fcinfo, [](const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *r) {
		div_var(x, y, r, division_scale(x, y), true);
	});
}

Datum
numeric_div_trunc(VQ_FUNCTION_ARGS)
{
	return numeric_binary(fcinfo, [](const UnpackedNumeric *x, const UnpackedNumeric *y, UnpackedNumeric *r) {
		div_var(x, y, r, 0, false);
	});
}

Datum
numeric_mod(VQ_FUNCTION_ARGS)
{
	return numeric_binary(fcinfo, modulo_vars);
}

/* Applies a one-operand record routine to a stored value; NaN in, NaN out. */
template <typename Op>
static Datum
numeric_unary(Datum arg, Op op)
{
	Numeric		num = DatumGetNumeric(arg);

	if (numeric_is_nan(num))
		return NumericGetDatum(make_result(&const_nan));

	UnpackedNumeric result = INIT_UNPACKED_NUMERIC;

	// The operation works in place, so it gets a private copy instead of a view into the argument.
	unpack_numeric_copy(num, &result);
	op(&result);

	Numeric		res = make_result(&result);

	release_var(&result);
	return NumericGetDatum(res);
}

Datum
numeric_inc(VQ_FUNCTION_ARGS)
{
	return numeric_unary(VQ_GETARG_DATUM(0), [](UnpackedNumeric *v) { add_vars(v, &const_one, v); });
}

Datum
numeric_ceil(VQ_FUNCTION_ARGS)
{
	return numeric_unary(VQ_GETARG_DATUM(0), [](UnpackedNumeric *v) { ceil_of_var(v, v); });
}

Datum
numeric_floor(VQ_FUNCTION_ARGS)
{
	return numeric_unary(VQ_GETARG_DATUM(0), [](UnpackedNumeric *v) { floor_of_var(v, v); });
}

Datum
numeric_sign(VQ_FUNCTION_ARGS)
{
	return numeric_unary(VQ_GETARG_DATUM(0), [](UnpackedNumeric *v) {
		if (v->digit_count == 0)
			zero_var_scale(v, 0);
		else
		{
			// Saved first because copy_var overwrites it with the sign of the constant.
			int			sign = v->sign;

			copy_var(&const_one, v);
			v->sign = sign;
		}
	});
}

// Bounds the user's scale before it enters the digit arithmetic, where an extreme int32 could
// overflow.
static int
clamp_scale_argument(int32 scale)
{
	return Min(Max(scale, -NUMERIC_MAX_RESULT_SCALE), NUMERIC_MAX_RESULT_SCALE);
}

Datum
numeric_round(VQ_FUNCTION_ARGS)
{
	int			scale = clamp_scale_argument(VQ_GETARG_INT32(1));

	return numeric_unary(VQ_GETARG_DATUM(0), [scale](UnpackedNumeric *v) {
		round_var_to_scale(v, scale);
		// A negative scale rounds left of the point, as 1250 at -2 gives 1300, but leaves a
		// negative display scale behind, which the stored form cannot hold.
		if (scale < 0)
			v->display_scale = 0;
	});
}

Datum
numeric_trunc(VQ_FUNCTION_ARGS)
{
	int			scale = clamp_scale_argument(VQ_GETARG_INT32(1));

	return numeric_unary(VQ_GETARG_DATUM(0), [scale](UnpackedNumeric *v) {
		truncate_var_to_scale(v, scale);
		if (scale < 0)
			v->display_scale = 0;
	});
}

Datum
numeric_uplus(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_NUMERIC(copy_stored(VQ_GETARG_NUMERIC(0)));
}

Datum
numeric_uminus(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);

	if (numeric_is_nan(num))
		VQ_RETURN_NUMERIC(make_result(&const_nan));

	Numeric		res = copy_stored(num);

	// Zero is stored without digits and keeps its sign bits, so negating it does not make a
	// negative zero.
	if (stored_ndigits(num) != 0)
	{
		uint16		h = stored_header(res);

		if (header_is_short(h))
			h ^= kShortSignNeg;
		else if ((h & kSignMask) == kNumericPos)
			h = static_cast<uint16>(kNumericNeg | (h & kLongScaleMask));
		else
			h = static_cast<uint16>(h & kLongScaleMask);
		set_stored_header(res, h);
	}
	VQ_RETURN_NUMERIC(res);
}

Datum
numeric_abs(VQ_FUNCTION_ARGS)
{
	Numeric		num = VQ_GETARG_NUMERIC(0);

	if (numeric_is_nan(num))
		VQ_RETURN_NUMERIC(make_result(&const_nan));

	Numeric		res = copy_stored(num);
	uint16		h = stored_header(res);

	// Clearing the sign bits is enough in both forms, since positive is coded as zero bits.
	if (header_is_short(h))
		h = static_cast<uint16>(h & ~kShortSignNeg);
	else
		h = static_cast<uint16>(h & kLongScaleMask);
	set_stored_header(res, h);
	VQ_RETURN_NUMERIC(res);
}

Datum
numeric_fac(VQ_FUNCTION_ARGS)
{
	int64		num = VQ_GETARG_INT64(0);

	// Negative arguments fall in here too and give 1.
	if (num <= 1)
		VQ_RETURN_NUMERIC(make_result(&const_one));
	if (num > 32177)
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("value overflows numeric format")));

	UnpackedNumeric fact = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric factor = INIT_UNPACKED_NUMERIC;

	var_from_int64(num, &fact);
	// Multiplies downward and stops at 2, so 5 gives 5 * 4 * 3 * 2 = 120. fact is both input and
	// result, which multiply_vars allows.
	for (num = num - 1; num > 1; num--)
	{
		InterruptCheck();
		var_from_int64(num, &factor);
		multiply_vars(&fact, &factor, &fact, 0);
	}
	Numeric		res = make_result(&fact);

	release_var(&fact);
	release_var(&factor);
	VQ_RETURN_NUMERIC(res);
}

/* ---------- comparisons ---------- */

/* Compares two arguments and frees the expanded copies. */
static int
compare_args(VQ_FUNCTION_ARGS)
{
	Numeric		num1 = VQ_GETARG_NUMERIC(0);
	Numeric		num2 = VQ_GETARG_NUMERIC(1);
	int			result = compare_stored_numerics(num1, num2);

	// A pointer that differs from the argument means fetching it made an expanded copy. Freeing it
	// at once keeps long sorts and index scans from piling up memory.
	if (reinterpret_cast<Datum>(num1) != VQ_GETARG_DATUM(0))
		pfree(num1);
	if (reinterpret_cast<Datum>(num2) != VQ_GETARG_DATUM(1))
		pfree(num2);
	return result;
}

Datum
numeric_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(compare_args(fcinfo));
}

Datum
numeric_eq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) == 0);
}

Datum
numeric_ne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) != 0);
}

Datum
numeric_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) > 0);
}

Datum
numeric_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) >= 0);
}

Datum
numeric_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) < 0);
}

Datum
numeric_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_args(fcinfo) <= 0);
}

Datum
numeric_smaller(VQ_FUNCTION_ARGS)
{
	Numeric		num1 = VQ_GETARG_NUMERIC(0);
	Numeric		num2 = VQ_GETARG_NUMERIC(1);

	// NaN sorts highest, so the other operand is returned when just one is NaN. Equal values such
	// as 1.0 and 1.00 yield the second argument, with its display scale.
	VQ_RETURN_NUMERIC(compare_stored_numerics(num1, num2) < 0 ? num1 : num2);
}

Datum
numeric_larger(VQ_FUNCTION_ARGS)
{
	Numeric		num1 = VQ_GETARG_NUMERIC(0);
	Numeric		num2 = VQ_GETARG_NUMERIC(1);

	// NaN wins over any number here, and a tie again returns the second argument.
	VQ_RETURN_NUMERIC(compare_stored_numerics(num1, num2) > 0 ? num1 : num2);
}
