/*
 * cash.cpp
 *	  The money type: a signed 64-bit count of the smallest currency unit.
 *	  Its text form follows the monetary conventions of lc_monetary
 *	  (symbol, decimal mark, grouping, sign placement), read afresh on
 *	  every call; binary form, order, arithmetic, the conversions from and
 *	  to numeric, int4 and int8, and the amount in English words.
 *
 * Every result that does not fit in 64 bits raises 22003 "money out of
 * range" (floats are range-checked before they are converted), and text
 * input beyond 64 bits raises its own out-of-range error: nothing wraps.
 */
#include "vortaq.h"

#include <ctype.h>
#include <limits.h>
#include <locale.h>
#include <string.h>

#include <cmath>
#include <string>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "port/vq_math.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/cash.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/palloc.h"
#include "utils/vq_locale.h"

namespace
{

/* The monetary conventions of lc_monetary with the defaults filled in. */
struct MoneyFormat
{
	int			points;			/* fractional digits, 0 to 10 */
	int			grouping;		/* digits per group, 1 to 6 */
	char		dsymbol;		/* decimal mark */
	// Never empty, since money_format falls back to a comma or a full stop; cash_in steps over it
	// by its length minus one and needs that length to be at least 1.
	const char *ssymbol;		/* group separator */
	const char *csymbol;		/* currency symbol */
	// May be empty: cash_out then prints no sign, while cash_in looks for "+" in its place.
	const char *psymbol;		/* positive sign as the locale gives it */
	const char *nsymbol;		/* negative sign */
	// Kept for the sign position, symbol placement and spacing that cash_out reads. The strings
	// above may point into the same locale data, so the struct owns none of them and nothing here
	// is to be freed.
	const struct lconv *lc;
};

MoneyFormat
money_format()
{
	MoneyFormat f;
	const struct lconv *lc = VQLC_localeconv();

	f.lc = lc;
	// The C locale reports CHAR_MAX for an unspecified count, which fails the range test and
	// becomes 2. The upper bound also keeps money_scale far from overflow.
	f.points = lc->frac_digits;
	if (f.points < 0 || f.points > 10)
		f.points = 2;
	// Only the first group size is used, for all groups. An empty mon_grouping reads as 0 and
	// gives 3.
	f.grouping = *lc->mon_grouping;
	if (f.grouping <= 0 || f.grouping > 6)
		f.grouping = 3;
	// The mark is compared and written as a single char, so a locale mark that is empty or longer
	// than one byte is replaced by a full stop.
	f.dsymbol = (lc->mon_decimal_point[0] != '\0' && lc->mon_decimal_point[1] == '\0')
		? lc->mon_decimal_point[0] : '.';
	// The fallback separator is chosen to differ from the decimal mark: a comma normally, a full
	// stop when the mark is itself a comma. Otherwise grouped output would be ambiguous to read.
	if (*lc->mon_thousands_sep != '\0')
		f.ssymbol = lc->mon_thousands_sep;
	else
		f.ssymbol = f.dsymbol != ',' ? "," : ".";
	f.csymbol = *lc->currency_symbol != '\0' ? lc->currency_symbol : "$";
	f.psymbol = lc->positive_sign;
	f.nsymbol = *lc->negative_sign != '\0' ? lc->negative_sign : "-";
	return f;
}

/* 10 to the power of the fractional digits. */
int64
money_scale(int points)
{
	// With points at most 10 the result is at most 10^10, so the product needs no overflow check.
	int64		scale = 1;

	for (int i = 0; i < points; i++)
		scale *= 10;
	return scale;
}

// An empty prefix never matches. Callers advance by the prefix length after a match, so matching
// an empty locale string would leave the trailing loop of cash_in at the same place forever.
bool
starts_with(const char *s, const char *prefix)
{
	size_t		len = strlen(prefix);

	return len > 0 && strncmp(s, prefix, len) == 0;
}

const char *
skip_space(const char *s)
{
	while (isspace(static_cast<unsigned char>(*s)))
		s++;
	return s;
}

[[noreturn]] void
money_out_of_range()
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("money out of range")));
	__builtin_unreachable();
}

[[noreturn]] void
division_by_zero()
{
	ereport(ERROR,
			(errcode(ERRCODE_DIVISION_BY_ZERO),
			 errmsg("division by zero")));
	__builtin_unreachable();
}

Cash
arg_cash(FunctionCallFrame *fcinfo, int n)
{
	return VQ_GETARG_INT64(n);
}

Datum
return_cash(Cash value)
{
	return Int64GetDatum(value);
}

/*
 * A double result as money; out of range (or not a number) is an error.
 * -2^63 is exactly representable and 2^63 is the first value beyond.
 */
Cash
double_to_cash(double d)
{
	// Written as a negated range test so that NaN, for which both comparisons are false, is
	// rejected too. The cast drops any fraction, so callers round or truncate first.
	if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
		money_out_of_range();
	return static_cast<Cash>(d);
}

Cash
float_to_cash(float f)
{
	if (!(f >= -9223372036854775808.0f && f < 9223372036854775808.0f))
		money_out_of_range();
	return static_cast<Cash>(f);
}

Cash
checked_mul(Cash a, int64 b)
{
	Cash		result;

	if (__builtin_mul_overflow(a, b, &result))
		money_out_of_range();
	return result;
}

Cash
checked_div(Cash a, int64 b)
{
	if (b == 0)
		division_by_zero();
	// INT64_MIN / -1 is the one quotient of 64-bit integers that does not fit and may trap in
	// hardware, so -1 is handled by negation. Other divisors truncate toward zero: -7 / 2 gives
	// -3.
	if (b == -1)
	{
		if (a == INT64_MIN)
			money_out_of_range();
		return -a;
	}
	return a / b;
}

/* Words of a number 0 to 999. */
const char *const kSmall[] = {
	"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
	"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
	"seventeen", "eighteen", "nineteen", "twenty", "thirty", "forty", "fifty",
	"sixty", "seventy", "eighty", "ninety"};

// Takes n from 0 to 999. "and" appears only before a remainder below 20: 115 gives "one hundred
// and fifteen", 120 "one hundred twenty" and 121 "one hundred twenty one".
std::string
group_words(unsigned n)
{
	const char *tens;
	unsigned	r = n % 100;

	if (n <= 20)
		return kSmall[n];
	if (n % 100 == 0)
		return std::string(kSmall[n / 100]) + " hundred";
	// From index 20 on the table goes up in tens, so 45 reads index 18 + 4 = 22, "forty". For a
	// remainder below 20 the word fetched here is meaningless, and the branches below use
	// kSmall[r] instead.
	tens = kSmall[18 + r / 10];
	if (n < 100)
	{
		if (r % 10 == 0 && r > 10)
			return tens;
		if (r < 20)
			return kSmall[r];
		return std::string(tens) + " " + kSmall[r % 10];
	}

	std::string hundreds = std::string(kSmall[n / 100]) + " hundred";

	if (r % 10 == 0 && r > 10)
		return hundreds + " " + tens;
	if (r < 20)
		return hundreds + " and " + kSmall[r];
	return hundreds + " " + tens + " " + kSmall[r % 10];
}

}							/* namespace */

/* ---------- text and binary forms ---------- */

Datum
cash_in(VQ_FUNCTION_ARGS)
{
	const char *str = VQ_GETARG_CSTRING(0);
	MoneyFormat f = money_format();
	const char *psymbol = *f.psymbol != '\0' ? f.psymbol : "+";
	const char *s = str;
	bool		negative = false;
	bool		seen_dot = false;
	int			dec = 0;
	uint64		magnitude = 0;
	/* the magnitude may reach 2^63 until the sign is known */
	const uint64 limit = static_cast<uint64>(INT64_MAX) + 1;

	auto out_of_range = [&]() {
		ereport(ERROR,
				(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
				 errmsg("value \"%s\" is out of range for type money", str)));
	};
	auto add_digit = [&](unsigned d) {
		// Tests before multiplying, so magnitude never passes 2^63. At 922337203685477580 a
		// further 8 is accepted and lands exactly on the limit, while a 9 is refused.
		if (magnitude > (limit - d) / 10)
			out_of_range();
		magnitude = magnitude * 10 + d;
	};

	// The symbol is tried both before and after the sign, so "$-5" and "-$5" read alike.
	s = skip_space(s);
	if (starts_with(s, f.csymbol))
		s += strlen(f.csymbol);
	s = skip_space(s);

	if (starts_with(s, f.nsymbol))
	{
		negative = true;
		s += strlen(f.nsymbol);
	}
	else if (*s == '(')
	{
		negative = true;
		s++;
	}
	else if (starts_with(s, psymbol))
		s += strlen(psymbol);

	s = skip_space(s);
	if (starts_with(s, f.csymbol))
		s += strlen(f.csymbol);
	s = skip_space(s);

	// Collects digits without regard to the decimal mark, counting in dec those after it.
	// Separators are skipped wherever they stand, so group sizes are not checked. With 2
	// fractional digits, "1,234.567" stops at the 7 with magnitude 123456.
	for (;; s++)
	{
		if (isdigit(static_cast<unsigned char>(*s)) && (!seen_dot || dec < f.points))
		{
			add_digit(static_cast<unsigned>(*s - '0'));
			if (seen_dot)
				dec++;
		}
		else if (*s == f.dsymbol && !seen_dot)
			seen_dot = true;
		else if (starts_with(s, f.ssymbol))
			s += strlen(f.ssymbol) - 1;
		else
			break;
	}

	/* the first dropped fractional digit rounds */
	if (*s >= '5' && *s <= '9')
	{
		// One more would exceed even the most negative amount. Rounding acts on the magnitude, so
		// it goes away from zero: with 2 fractional digits "-1.235" becomes -124.
		if (magnitude == limit)
			out_of_range();
		magnitude++;
	}
	// Supplies the fractional digits the text left out: with 2 of them, "12" becomes 1200. This
	// never follows a rounding, since the loop above stops at a digit only once dec has reached
	// points.
	for (; dec < f.points; dec++)
		add_digit(0);

	while (isdigit(static_cast<unsigned char>(*s)))
		s++;
	// A sign, symbol or closing parenthesis may follow the number, as cash_out writes them for
	// some locales. A negative sign found here counts as much as a leading one, so "12.50-" is
	// negative.
	while (*s != '\0')
	{
		if (isspace(static_cast<unsigned char>(*s)) || *s == ')')
			s++;
		else if (starts_with(s, f.nsymbol))
		{
			negative = true;
			s += strlen(f.nsymbol);
		}
		else if (starts_with(s, psymbol))
			s += strlen(psymbol);
		else if (starts_with(s, f.csymbol))
			s += strlen(f.csymbol);
		else
		{
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("invalid input syntax for type money: \"%s\"", str)));
			__builtin_unreachable();
		}
	}

	if (!negative && magnitude == limit)
		out_of_range();
	// The negation is done in unsigned arithmetic, where 2^63 maps to the bit pattern of
	// INT64_MIN; negating after the cast would overflow.
	return return_cash(negative ? static_cast<Cash>(0 - magnitude) : static_cast<Cash>(magnitude));
}

Datum
cash_out(VQ_FUNCTION_ARGS)
{
	Cash		value = arg_cash(fcinfo, 0);
	MoneyFormat f = money_format();
	/* the magnitude as unsigned, so the most negative amount prints too */
	uint64		uvalue = value < 0 ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value);
	const char *signsymbol;
	int			sign_posn;
	int			cs_precedes;
	int			sep_by_space;

	if (value < 0)
	{
		signsymbol = f.nsymbol;
		sign_posn = f.lc->n_sign_posn;
		cs_precedes = f.lc->n_cs_precedes;
		sep_by_space = f.lc->n_sep_by_space;
	}
	else
	{
		signsymbol = f.psymbol;
		sign_posn = f.lc->p_sign_posn;
		cs_precedes = f.lc->p_cs_precedes;
		sep_by_space = f.lc->p_sep_by_space;
	}

	/* the digits, built from the right */
	std::string rev;
	// The whole digit string is reversed at the end, so a separator of several bytes must go in
	// backwards to come out in order.
	std::string ssym_rev(f.ssymbol);

	ssym_rev.assign(ssym_rev.rbegin(), ssym_rev.rend());
	// digit_pos is positive for fractional digits, 0 for the units digit and negative beyond it.
	// Running on until it drops below 0 pads small amounts: with 2 fractional digits, 5 prints as
	// 0.05. With groups of 3, a separator goes in at -3, -6 and so on, so 123456789 gives
	// 1,234,567.89.
	for (int digit_pos = f.points; uvalue != 0 || digit_pos >= 0; digit_pos--)
	{
		if (f.points != 0 && digit_pos == 0)
			rev += f.dsymbol;
		else if (digit_pos < 0 && digit_pos % f.grouping == 0)
			rev += ssym_rev;
		rev += static_cast<char>('0' + uvalue % 10);
		uvalue /= 10;
	}

	std::string digits(rev.rbegin(), rev.rend());
	// sp1 separates the symbol side from the amount and sp2 the sign from its neighbour. At most
	// one of them is a space, and an unspecified value of CHAR_MAX leaves both empty.
	const char *sp1 = sep_by_space == 1 ? " " : "";
	const char *sp2 = sep_by_space == 2 ? " " : "";
	std::string sym(f.csymbol);
	std::string sign(signsymbol);
	std::string out;

	// Position 0 shows parentheses instead of the sign string. An unspecified CHAR_MAX falls to
	// the default, and being non-zero in cs_precedes it also puts the symbol first, which gives
	// "-$1.00" with the default symbols.
	switch (sign_posn)
	{
		case 0:
			out = cs_precedes ? "(" + sym + sp1 + digits + ")" : "(" + digits + sp1 + sym + ")";
			break;
		case 2:
			out = cs_precedes ? sym + sp1 + digits + sp2 + sign : digits + sp1 + sym + sp2 + sign;
			break;
		case 3:
			out = cs_precedes ? sign + sp2 + sym + sp1 + digits : digits + sp1 + sign + sp2 + sym;
			break;
		case 4:
			out = cs_precedes ? sym + sp2 + sign + sp1 + digits : digits + sp1 + sym + sp2 + sign;
			break;
		case 1:
		default:
			out = cs_precedes ? sign + sp2 + sym + sp1 + digits : sign + sp2 + digits + sp1 + sym;
			break;
	}
	VQ_RETURN_CSTRING(pstrdup(out.c_str()));
}

Datum
cash_recv(VQ_FUNCTION_ARGS)
{
	// The binary form is the bare count without its scale, so it is independent of lc_monetary;
	// both ends must agree on the number of fractional digits.
	return return_cash(wq_getmsgint64(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0))));
}

Datum
cash_send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint64(&buf, arg_cash(fcinfo, 0));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* ---------- order ---------- */

#define CASH_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(arg_cash(fcinfo, 0) op arg_cash(fcinfo, 1)); \
}

CASH_CMP(cash_eq, ==)
CASH_CMP(cash_ne, !=)
CASH_CMP(cash_lt, <)
CASH_CMP(cash_le, <=)
CASH_CMP(cash_gt, >)
CASH_CMP(cash_ge, >=)

Datum
cash_cmp(VQ_FUNCTION_ARGS)
{
	Cash		a = arg_cash(fcinfo, 0);
	Cash		b = arg_cash(fcinfo, 1);

	VQ_RETURN_INT32(a > b ? 1 : (a == b ? 0 : -1));
}

Datum
cashlarger(VQ_FUNCTION_ARGS)
{
	Cash		a = arg_cash(fcinfo, 0);
	Cash		b = arg_cash(fcinfo, 1);

	return return_cash(a > b ? a : b);
}

Datum
cashsmaller(VQ_FUNCTION_ARGS)
{
	Cash		a = arg_cash(fcinfo, 0);
	Cash		b = arg_cash(fcinfo, 1);

	return return_cash(a < b ? a : b);
}

/* ---------- arithmetic ---------- */

Datum
cash_pl(VQ_FUNCTION_ARGS)
{
	Cash		result;

	if (__builtin_add_overflow(arg_cash(fcinfo, 0), arg_cash(fcinfo, 1), &result))
		money_out_of_range();
	return return_cash(result);
}

Datum
cash_mi(VQ_FUNCTION_ARGS)
{
	Cash		result;

	if (__builtin_sub_overflow(arg_cash(fcinfo, 0), arg_cash(fcinfo, 1), &result))
		money_out_of_range();
	return return_cash(result);
}

Datum
cash_div_cash(VQ_FUNCTION_ARGS)
{
	Cash		a = arg_cash(fcinfo, 0);
	Cash		b = arg_cash(fcinfo, 1);

	if (b == 0)
		division_by_zero();
	// The ratio of two amounts is a plain number, so the scale cancels out. Counts beyond 2^53 may
	// be rounded on conversion to double.
	VQ_RETURN_FLOAT8(static_cast<double>(a) / static_cast<double>(b));
}

Datum
cash_mul_flt8(VQ_FUNCTION_ARGS)
{
	// Products drop the fraction toward zero: 101 times 0.5 is 50.5 and gives 50. An infinite or
	// NaN product is reported as out of range by double_to_cash.
	return return_cash(double_to_cash(std::trunc(static_cast<double>(arg_cash(fcinfo, 0)) *
												 VQ_GETARG_FLOAT8(1))));
}

Datum
flt8_mul_cash(VQ_FUNCTION_ARGS)
{
	return return_cash(double_to_cash(std::trunc(VQ_GETARG_FLOAT8(0) *
												 static_cast<double>(arg_cash(fcinfo, 1)))));
}

Datum
cash_div_flt8(VQ_FUNCTION_ARGS)
{
	Cash		c = arg_cash(fcinfo, 0);
	double		d = VQ_GETARG_FLOAT8(1);

	if (d == 0.0)
		division_by_zero();
	// Unlike the products, the quotient goes through vq_rint before the range check, not through
	// trunc.
	return return_cash(double_to_cash(vq_rint(static_cast<double>(c) / d)));
}

Datum
cash_mul_flt4(VQ_FUNCTION_ARGS)
{
	// Computed in single precision, which holds 24 significant bits: a count of 16777217 already
	// becomes 16777216 before the multiplication.
	float		product = static_cast<float>(arg_cash(fcinfo, 0)) * VQ_GETARG_FLOAT4(1);

	return return_cash(float_to_cash(std::trunc(product)));
}

Datum
flt4_mul_cash(VQ_FUNCTION_ARGS)
{
	float		product = VQ_GETARG_FLOAT4(0) * static_cast<float>(arg_cash(fcinfo, 1));

	return return_cash(float_to_cash(std::trunc(product)));
}

Datum
cash_div_flt4(VQ_FUNCTION_ARGS)
{
	Cash		c = arg_cash(fcinfo, 0);
	float		f = VQ_GETARG_FLOAT4(1);

	if (f == 0.0f)
		division_by_zero();

	float		quotient = static_cast<float>(c) / f;

	// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
	return return_cash(float_to_cash(std::round(quotient)));
}

/*
 * money with an integer of each width: the products (either operand
 * order) and the quotient, all in 64-bit integers.
 */
#define CASH_INT_ARITH(width, getarg) \
Datum \
cash_mul_##width(VQ_FUNCTION_ARGS) \
{ \
	return return_cash(checked_mul(arg_cash(fcinfo, 0), getarg(1))); \
} \
\
Datum \
width##_mul_cash(VQ_FUNCTION_ARGS) \
{ \
	return return_cash(checked_mul(arg_cash(fcinfo, 1), getarg(0))); \
} \
\
Datum \
cash_div_##width(VQ_FUNCTION_ARGS) \
{ \
	return return_cash(checked_div(arg_cash(fcinfo, 0), getarg(1))); \
}

// The narrower integers widen to int64 as they are passed on, so the overflow, zero and -1 checks
// of checked_mul and checked_div cover each width.
CASH_INT_ARITH(int8, VQ_GETARG_INT64)
CASH_INT_ARITH(int4, VQ_GETARG_INT32)
CASH_INT_ARITH(int2, VQ_GETARG_INT16)

/* ---------- the amount in words ---------- */

Datum
cash_words(VQ_FUNCTION_ARGS)
{
	Cash		value = arg_cash(fcinfo, 0);
	std::string buf;
	uint64		v;

	if (value < 0)
	{
		buf = "minus ";
		v = 0 - static_cast<uint64>(value);
	}
	else
		v = static_cast<uint64>(value);

	// Marks where the number begins, after any "minus ", so that the test for an empty number
	// below also works for negative amounts.
	size_t		start = buf.size();
	struct
	{
		// Counted in hundredths, so each divisor is 100 times the value its suffix names: 100000
		// stands for a thousand units.
		uint64		divisor;
		const char *suffix;
	}			groups[] = {
		{100000000000000000ULL, " quadrillion "},
		{100000000000000ULL, " trillion "},
		{100000000000ULL, " billion "},
		{100000000ULL, " million "},
		{100000ULL, " thousand "},
		{100ULL, ""},
	};

	// Each step takes three decimal digits and omits a zero group. For 123456 the thousands give 1
	// and the last group 234, so the text reads "One thousand two hundred thirty four dollars and
	// fifty six cents".
	for (const auto &g : groups)
	{
		unsigned	n = static_cast<unsigned>((v / g.divisor) % 1000);

		if (n != 0)
			buf += group_words(n) + g.suffix;
	}
	if (buf.size() == start)
		buf += "zero";
	// The split is always at 100; the fractional digits of lc_monetary are not consulted here.
	buf += (v / 100 == 1) ? " dollar and " : " dollars and ";

	unsigned	cents = static_cast<unsigned>(v % 100);

	buf += group_words(cents);
	buf += cents == 1 ? " cent" : " cents";
	buf[0] = static_cast<char>(vq_toupper(static_cast<unsigned char>(buf[0])));
	VQ_RETURN_TEXT_P(cstring_to_text(buf.c_str()));
}

/* ---------- conversions ---------- */

Datum
cash_numeric(VQ_FUNCTION_ARGS)
{
	Cash		value = arg_cash(fcinfo, 0);
	int			points = money_format().points;
	Datum		amount = DirectFunctionCall1(int8_numeric, Int64GetDatum(value));
	Datum		scale = DirectFunctionCall1(int8_numeric, Int64GetDatum(money_scale(points)));
	Datum		quotient = DirectFunctionCall2(numeric_div, amount, scale);

	// Rounding to points fixes the number of decimals shown, whatever scale the division chose:
	// with 2 fractional digits, 12345 becomes 123.45.
	return DirectFunctionCall2(numeric_round, quotient, Int32GetDatum(points));
}

Datum
numeric_cash(VQ_FUNCTION_ARGS)
{
	Datum		amount = VQ_GETARG_DATUM(0);
	int			points = money_format().points;
	Datum		scale = DirectFunctionCall1(int8_numeric, Int64GetDatum(money_scale(points)));
	// Scaled while still numeric, so the fractional digits are carried into the count before
	// numeric_int8 makes it an integer: 123.45 times 100 is 12345.
	Datum		product = DirectFunctionCall2(numeric_mul, amount, scale);

	return DirectFunctionCall1(numeric_int8, product);
}

/* A whole number of currency units as money; int8mul reports an overflow. */
static Datum
units_to_cash(int64 value)
{
	// With 2 fractional digits the scale is 100, so the integer 5 becomes a count of 500.
	int64		scale = money_scale(money_format().points);

	return DirectFunctionCall2(int8mul, Int64GetDatum(value), Int64GetDatum(scale));
}

Datum
int4_cash(VQ_FUNCTION_ARGS)
{
	return units_to_cash(VQ_GETARG_INT32(0));
}

Datum
int8_cash(VQ_FUNCTION_ARGS)
{
	return units_to_cash(VQ_GETARG_INT64(0));
}
