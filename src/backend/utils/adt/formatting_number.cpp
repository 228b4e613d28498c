/*
 * formatting_number.cpp
 *	  to_char of numbers and to_number through number templates such as
 *	  '9,999.99', 'S0000', '99.9EEEE' and 'RN'.
 *
 * Each value becomes a digit string, a sign and a count of leading blanks;
 * one engine then walks the template and writes the result, or reads the
 * input text into a digit string for numeric input.  The result grows as
 * it is written, so locale strings of any length fit.
 */
#include "vortaq.h"

#include <cctype>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstring>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "port/vq_math.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/formatting.h"
#include "utils/formatting_template.h"
#include "utils/numeric.h"
#include "utils/vq_locale.h"

namespace
{
/* Keyword ids of the number table. */
enum NumberKeywordId : int32
{
	// Upper and lower case roman and ordinal keywords have separate ids, because the engine picks
	// the letter case of its output from the id alone.
	COMMA = 0, DEC = 1, ZERO = 2, NINE = 3, B = 4, C = 5, D = 6, E = 7, FM = 8, G = 9, L = 10,
	MI = 11, PL = 12, PR = 13, RN = 14, SG = 15, SP = 16, S = 17, TH = 18, V = 19,
	rn = 30, th = 34
};

/* Templates of this length or more are refused (empty result). */
constexpr int kNumberTemplateLimit = 268435455;

// Raises ERROR and so does not come back; the callers below rely on that and have no return after
// it. The message goes through "%s" so that a percent sign in it is never read as a format.
void
template_error(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", message)));
}

/* One run of the engine. */
struct NumberFormatState
{
	bool		to_char;
	NumberFormatDesc *desc;
	char		sign;			/* '-', '+' or 0 */
	// Also set at the start when digit positions must not write a sign at all, for instance
	// because a MI or SG keyword writes it.
	bool		sign_wrote;
	// Starts as the digit positions less one; write_number_digit builds the index of the last
	// position from it.
	int			num_count;
	// Whether the most recent digit position wrote a digit. It is reset at each position, and
	// group separators are shown only while it is true.
	bool		num_in;
	// Positions handled so far, where the decimal point counts as one too.
	int			num_curr;
	// Integer positions the template has beyond the digits of the value; these become blanks or
	// filled zeros.
	int			out_pre_spaces;
	bool		read_dec;
	int			read_post;
	int			read_pre;
	const char *number;			/* to_char: the digit text */
	const char *number_p;
	// Byte 0 is kept for the sign and holds a blank until one is found, so a blank there also
	// means "still look for a sign".
	StringInfo	number_out;		/* to_number: the digit text being built */
	StringInfo	out;			/* to_char: the result */
	const char *in;				/* to_number: the input */
	int			in_len;
	int			in_p;
	// In fill mode, the last character worth showing; null when trailing zeros are not to be
	// dropped.
	const char *last_relevant;
	const char *negative_sign;
	const char *positive_sign;
	const char *decimal;
	const char *thousands_sep;
	const char *currency_symbol;
};

inline bool
has(const NumberFormatDesc *d, int32 bit)
{
	return (d->flag & bit) != 0;
}
}							/* namespace */

// Folds one template node into the description. It must see the nodes in template order, since
// each check looks only at flags that earlier nodes have set, and pre, post and multi depend on
// whether a point or V has already passed.
void
NUMDesc_prepare(NumberFormatDesc *num, const TemplateNode *n)
{
	if (n->kind != kNodeKeyword)
		return;

	int			id = n->key->id;

	// A second EEEE is let through here so that its own case can report it. Literal text never
	// gets this far.
	if (has(num, kNumScientific) && id != E)
		template_error("\"EEEE\" must be the last pattern used");

	switch (id)
	{
		case NINE:
			if (has(num, kNumBrackets))
				template_error("\"9\" must be ahead of \"PR\"");
			// Nines after V count the powers of ten to multiply by and are not yet part of pre;
			// the to_char routines add them to pre once the value is scaled. '99V99' gives pre 2
			// and multi 2.
			if (has(num, kNumMultiply))
				num->multi++;
			else if (has(num, kNumDecimal))
				num->post++;
			else
				num->pre++;
			break;
		case ZERO:
			if (has(num, kNumBrackets))
				template_error("\"0\" must be ahead of \"PR\"");
			// Only the first zero ahead of the point starts zero filling. zero_start is counted
			// from 1, with 0 for none: '9909' gives 3, which NUM_processor turns into index 2.
			if (!has(num, kNumZeroFill) && !has(num, kNumDecimal))
			{
				num->flag |= kNumZeroFill;
				num->zero_start = num->pre + 1;
			}
			if (!has(num, kNumDecimal))
				num->pre++;
			else
				num->post++;
			// Moves on with each zero, so it ends up as the count of digit positions up to the
			// last one. Fill mode uses it to keep zeros the template asks for: '99.90' gives 4.
			num->zero_end = num->pre + num->post;
			break;
		case B:
			if (num->pre == 0 && num->post == 0 && !has(num, kNumZeroFill))
				num->flag |= kNumBlank;
			break;
		case D:
		case DEC:
			if (id == D)
			{
				num->flag |= kNumLocaleDecimal;
				num->need_locale = 1;
			}
			if (has(num, kNumDecimal))
				template_error("multiple decimal points");
			if (has(num, kNumMultiply))
				template_error("cannot use \"V\" and decimal point together");
			num->flag |= kNumDecimal;
			break;
		case FM:
			num->flag |= kNumFillMode;
			break;
		case S:
			if (has(num, kNumLocaleSign))
				template_error("cannot use \"S\" twice");
			if (has(num, kNumPlus) || has(num, kNumMinus) || has(num, kNumBrackets))
				template_error("cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together");
			// Before the point the sign is taken as leading for now, with the integer digits
			// already passed noted beside it. NUM_processor makes it trailing when no integer
			// digit follows: '999S' has 3 of 3, 'S999' has 0 of 3.
			if (!has(num, kNumDecimal))
			{
				num->lsign = -1;
				num->pre_lsign_num = num->pre;
			}
			else
				num->lsign = 1;
			num->need_locale = 1;
			num->flag |= kNumLocaleSign;
			break;
		case MI:
			if (has(num, kNumLocaleSign))
				template_error("cannot use \"S\" and \"MI\" together");
			num->flag |= kNumMinus;
			if (has(num, kNumDecimal))
				num->flag |= kNumMinusAfterPoint;
			break;
		case PL:
			if (has(num, kNumLocaleSign))
				template_error("cannot use \"S\" and \"PL\" together");
			num->flag |= kNumPlus;
			if (has(num, kNumDecimal))
				num->flag |= kNumPlusAfterPoint;
			break;
		case SG:
			if (has(num, kNumLocaleSign))
				template_error("cannot use \"S\" and \"SG\" together");
			// Both bits together tell the engine that the keyword writes either sign, so the digit
			// positions write none.
			num->flag |= kNumMinus | kNumPlus;
			break;
		case PR:
			if (has(num, kNumLocaleSign) || has(num, kNumPlus) || has(num, kNumMinus))
				template_error("cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together");
			num->flag |= kNumBrackets;
			break;
		case RN:
		case rn:
			num->flag |= kNumRoman;
			break;
		case L:
		case G:
			num->need_locale = 1;
			break;
		case V:
			if (has(num, kNumDecimal))
				template_error("cannot use \"V\" and decimal point together");
			num->flag |= kNumMultiply;
			break;
		case E:
			if (has(num, kNumScientific))
				template_error("cannot use \"EEEE\" twice");
			// The engine copies a scientific value out whole without walking the template, so
			// keywords that place signs, blanks or scaling could have no effect.
			if (has(num, kNumBlank) || has(num, kNumFillMode) || has(num, kNumLocaleSign) ||
				has(num, kNumBrackets) || has(num, kNumMinus) || has(num, kNumPlus) ||
				has(num, kNumRoman) || has(num, kNumMultiply))
				ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
								errmsg("\"EEEE\" is incompatible with other formats"),
								errdetail("\"EEEE\" may only be used together with digit and "
										  "decimal point patterns.")));
			num->flag |= kNumScientific;
			break;
		default:
			break;
	}
}

namespace
{
/* A palloc'd text printed by our formatting engine. */
char *
text_printf(const char *fmt, ...) vq_attribute_printf(1, 2);

// Tries to print, and enlarges the buffer until the text fits. The caller owns the result and may
// pfree it.
char *
text_printf(const char *fmt, ...)
{
	StringInfoData s;
	va_list		args;

	initStringInfo(&s);
	for (;;)
	{
		// The argument list is used up by each attempt, so it has to be started afresh on every
		// pass.
		va_start(args, fmt);

		bool		done = appendStringInfoVA(&s, fmt, args);

		va_end(args);
		if (done)
			break;
		// Asks for as much room again as the buffer has, so the number of passes stays small even
		// for long texts.
		enlargeStringInfo(&s, s.capacity);
	}
	return s.data;
}

const char *
nonempty_or(const char *s, const char *fallback)
{
	return s != nullptr && *s != '\0' ? s : fallback;
}

void
set_number_locale(NumberFormatState *np)
{
	// Any of S, D, L and G sets need_locale. Without them the fixed C-style strings do, and the
	// locale is not consulted.
	if (np->desc->need_locale)
	{
		struct lconv *lc = VQLC_localeconv();

		np->negative_sign = nonempty_or(lc->negative_sign, "-");
		np->positive_sign = nonempty_or(lc->positive_sign, "+");
		// The locale's point is used only if the template has D; a plain '.' stays a '.'. This has
		// to be settled before the separator below, whose fallback depends on it.
		np->decimal = nonempty_or(lc->decimal_point, ".");
		if (!has(np->desc, kNumLocaleDecimal))
			np->decimal = ".";
		// When the locale has no separator, the fallback is chosen to differ from the decimal
		// point in use.
		np->thousands_sep = nonempty_or(lc->thousands_sep,
										strcmp(np->decimal, ",") == 0 ? "." : ",");
		np->currency_symbol = nonempty_or(lc->currency_symbol, " ");
	}
	else
	{
		np->negative_sign = "-";
		np->positive_sign = "+";
		np->decimal = ".";
		np->thousands_sep = ",";
		np->currency_symbol = " ";
	}
}

/* The last non-'0' after the point, the point itself when only zeros follow, or null. */
const char *
last_relevant_decimal(const char *num)
{
	const char *p = strchr(num, '.');
	const char *result = p;

	if (p == nullptr)
		return nullptr;
	// "12.0500" ends at the '5', so a zero between the point and a later digit is kept.
	for (p++; *p != '\0'; p++)
		if (*p != '0')
			result = p;
	return result;
}

/* Roman numerals of 1 .. 3999; fifteen '#' otherwise. */
char *
int_to_roman_text(int32 number)
{
	static const char *const hundreds[] = {"C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
	static const char *const tens[] = {"X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
	static const char *const units[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
	// Sixteen bytes hold the longest numeral, MMMDCCCLXXXVIII for 3888, and its terminator. The
	// zeroed memory is an empty string for strcat to extend.
	char	   *result = static_cast<char *>(palloc0(16));

	if (number > 3999 || number < 1)
	{
		memset(result, '#', 15);
		return result;
	}

	int			th = number / 1000;
	// Each decimal digit picks its own numeral, and zero adds nothing: 1994 gives M, CM, XC and
	// IV.
	int			h = number / 100 % 10;
	int			t = number / 10 % 10;
	int			u = number % 10;

	for (int i = 0; i < th; i++)
		strcat(result, "M");
	if (h > 0)
		strcat(result, hundreds[h - 1]);
	if (t > 0)
		strcat(result, tens[t - 1]);
	if (u > 0)
		strcat(result, units[u - 1]);
	return result;
}

/* Writes one digit position of to_char. */
void
write_number_digit(NumberFormatState *np, int id)
{
	// A position first writes the sign if it is due, then a blank, a filled zero or the next
	// character of the number, and last any closing sign. For 12 in '9999' two blanks come first,
	// then the sign's blank with '1', then '2', which makes "   12".
	NumberFormatDesc *d = np->desc;

	if (has(d, kNumRoman))
		return;
	np->num_in = false;

	// The lone zero of a value below one is shown as a blank when decimals follow, and the sign
	// waits for the point: -0.5 in '9.99' gives " -.50". If fill mode leaves nothing after the
	// point, the zero is kept, so 0 in 'FM9.99' gives "0.".
	bool		pre_point_blank = !has(d, kNumZeroFill) && np->number_p == np->number &&
		np->number[0] == '0' && d->post > 0;
	bool		last_is_point = np->last_relevant != nullptr && *np->last_relevant == '.';

	// The sign goes directly before the first digit shown, be it a real one or a filled zero: -12
	// in '0000' becomes "-0012".
	if (!np->sign_wrote &&
		(np->num_curr >= np->out_pre_spaces ||
		 (has(d, kNumZeroFill) && d->zero_start == np->num_curr)) &&
		(!pre_point_blank || last_is_point))
	{
		if (d->lsign == -1)
		{
			appendStringInfoString(np->out, np->sign == '-' ? np->negative_sign : np->positive_sign);
			np->sign_wrote = true;
		}
		else if (d->lsign == 1)
		{
			/* a trailing locale sign is written after the last digit */
		}
		else if (has(d, kNumBrackets))
		{
			appendStringInfoChar(np->out, np->sign == '-' ? '<' : ' ');
			np->sign_wrote = true;
		}
		else if (np->sign == '+')
		{
			// A blank stands in for the plus sign so that positive and negative values take the
			// same width.
			if (!has(d, kNumFillMode))
				appendStringInfoChar(np->out, ' ');
			np->sign_wrote = true;
		}
		else if (np->sign == '-')
		{
			appendStringInfoChar(np->out, '-');
			np->sign_wrote = true;
		}
	}

	// Positions left of the value's digits are blank until zero filling begins. They do not
	// consume a character of the number.
	if (np->num_curr < np->out_pre_spaces &&
		(d->zero_start > np->num_curr || !has(d, kNumZeroFill)))
	{
		if (!has(d, kNumFillMode))
			appendStringInfoChar(np->out, ' ');
	}
	else if (has(d, kNumZeroFill) && np->num_curr < np->out_pre_spaces &&
			 d->zero_start <= np->num_curr)
	{
		appendStringInfoChar(np->out, '0');
		np->num_in = true;
	}
	else
	{
		// The point in the digit text is always '.', and the locale's form replaces it only here.
		if (*np->number_p == '.')
			appendStringInfoString(np->out, np->decimal);
		else if (*np->number_p != '\0')
		{
			if (np->last_relevant != nullptr && np->number_p > np->last_relevant && id != ZERO)
			{
				/* trailing zeros are dropped in fill mode */
			}
			else if (pre_point_blank)
			{
				if (!has(d, kNumFillMode))
					appendStringInfoChar(np->out, ' ');
				else if (last_is_point)
					appendStringInfoChar(np->out, '0');
			}
			else
			{
				appendStringInfoChar(np->out, *np->number_p);
				np->num_in = true;
			}
		}
		// Moves on even when the character was suppressed, to stay in step with the template, but
		// never past the terminator. Positions left over after that write nothing.
		if (*np->number_p != '\0')
			np->number_p++;
	}

	// Works out to the number of digit and point positions, so the test below is true at the last
	// one. For -12 in '999PR' it is 3, and '>' follows the '2' to give " <12>".
	int			end = np->num_count + (np->out_pre_spaces ? 1 : 0) + (has(d, kNumDecimal) ? 1 : 0);

	if (np->last_relevant != nullptr && np->last_relevant == np->number_p)
		end = np->num_curr;
	if (np->num_curr + 1 == end)
	{
		if (np->sign_wrote && has(d, kNumBrackets))
			appendStringInfoChar(np->out, np->sign == '-' ? '>' : ' ');
		else if (d->lsign == 1)
			appendStringInfoString(np->out, np->sign == '-' ? np->negative_sign : np->positive_sign);
	}
	np->num_curr++;
}

/* True when the input at position pos holds the whole of s (non-empty). */
bool
input_has(const NumberFormatState *np, int pos, const char *s)
{
	// The input is a counted text without a terminator, so the length is checked before comparing.
	// pos must not be beyond in_len, since the difference is converted to an unsigned size.
	size_t		len = strlen(s);

	return len > 0 && pos >= 0 && static_cast<size_t>(np->in_len - pos) >= len &&
		strncmp(np->in + pos, s, len) == 0;
}

/* Reads one digit position of to_number. */
void
read_number_digit(NumberFormatState *np, int id)
{
	// On return in_p stands on the last byte used, and NUM_processor then steps over it. Any
	// position takes a digit or the point, whichever the input holds; the id matters only for a
	// leading sign.
	NumberFormatDesc *d = np->desc;
	bool		isread = false;

	for (int i = 0; i < 2 && np->in_p < np->in_len && np->in[np->in_p] == ' '; i++)
		np->in_p++;
	if (np->in_p >= np->in_len)
		return;

	// A leading sign is looked for only before the first digit and only while none has been found.
	// With S it must match the locale's strings; otherwise '-', '+' and, for PR, '<' are
	// recognised.
	if (np->number_out->data[0] == ' ' && (id == NINE || id == ZERO) &&
		np->read_pre + np->read_post == 0)
	{
		if (has(d, kNumLocaleSign) && d->lsign == -1)
		{
			if (input_has(np, np->in_p, np->negative_sign))
			{
				np->in_p += static_cast<int>(strlen(np->negative_sign));
				np->number_out->data[0] = '-';
			}
			else if (input_has(np, np->in_p, np->positive_sign))
			{
				np->in_p += static_cast<int>(strlen(np->positive_sign));
				np->number_out->data[0] = '+';
			}
		}
		else
		{
			char		c = np->in[np->in_p];

			if (c == '-' || (has(d, kNumBrackets) && c == '<'))
			{
				np->number_out->data[0] = '-';
				np->in_p++;
			}
			else if (c == '+')
			{
				np->number_out->data[0] = '+';
				np->in_p++;
			}
		}
	}
	if (np->in_p >= np->in_len)
		return;

	char		c = np->in[np->in_p];

	if (isdigit(static_cast<unsigned char>(c)))
	{
		// Decimals beyond the template's count are dropped, not rounded: ".55" read with '9.9'
		// yields ".5".
		if (np->read_dec && np->read_post == d->post)
			return;
		appendStringInfoChar(np->number_out, c);
		if (np->read_dec)
			np->read_post++;
		else
			np->read_pre++;
		isread = true;
	}
	else if (has(d, kNumDecimal) && !np->read_dec && input_has(np, np->in_p, np->decimal))
	{
		// Stops on the last byte of a decimal string that may be longer than one, because the
		// caller adds the final step.
		np->in_p += static_cast<int>(strlen(np->decimal)) - 1;
		appendStringInfoChar(np->number_out, '.');
		np->read_dec = true;
		isread = true;
	}

	// From here on a trailing sign is sought, which makes sense only after some digit and when no
	// sign has been seen.
	if (np->number_out->data[0] != ' ' || np->read_pre + np->read_post == 0 ||
		np->in_p >= np->in_len)
		return;

	if (has(d, kNumLocaleSign))
	{
		// The sign must come right after the digit or point just read. With '99S' and "12-",
		// reading the '2' finds the '-' behind it, and in_p moves onto that sign so that the
		// caller's step passes both.
		int			next = np->in_p + 1;
		bool		next_digit = next < np->in_len &&
			isdigit(static_cast<unsigned char>(np->in[next]));

		if (isread && !next_digit)
		{
			if (input_has(np, next, np->negative_sign))
			{
				np->in_p = next + static_cast<int>(strlen(np->negative_sign)) - 1;
				np->number_out->data[0] = '-';
			}
			else if (input_has(np, next, np->positive_sign))
			{
				np->in_p = next + static_cast<int>(strlen(np->positive_sign)) - 1;
				np->number_out->data[0] = '+';
			}
		}
	}
	else if (!isread && (has(d, kNumPlus) || has(d, kNumMinus)))
	{
		// This position found no digit or point, so the character itself may be the trailing sign.
		char		s = np->in[np->in_p];

		if (s == '-' || s == '+')
			np->number_out->data[0] = s;
	}
}

/* Moves the input position by count, stopping at the end of the input. */
void
advance_input(NumberFormatState *np, int count)
{
	// Comparing with what is left keeps in_p at or below in_len, which the engine's loop and
	// input_has depend on.
	np->in_p = np->in_len - np->in_p < count ? np->in_len : np->in_p + count;
}

/*
 * The engine: to_char writes the number text through the template into
 * out; to_number reads in (in_len bytes) into the returned digit text.
 */
char *
NUM_processor(const TemplateNode *nodes, NumberFormatDesc *desc, StringInfo out, const char *in,
			  int in_len, const char *number, int out_pre_spaces, char sign, bool to_char)
{
	NumberFormatState np;
	StringInfoData digits;

	// The run also changes desc: zero_start, the flags and lsign are adjusted in place, and for
	// input post becomes the decimals read. A description therefore serves one run only.
	memset(&np, 0, sizeof np);
	np.to_char = to_char;
	np.desc = desc;
	np.out = out;
	np.in = in;
	np.in_len = in_len;

	// Becomes an index comparable with num_curr. A fill from the very first position is then 0,
	// the same as no fill, so users of it also test kNumZeroFill.
	if (desc->zero_start)
		desc->zero_start--;

	// The prepared text is the entire result; no other node of the template is written.
	if (has(desc, kNumScientific))
	{
		if (!to_char)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("\"EEEE\" not supported for input")));
		appendStringInfoString(out, number);
		return nullptr;
	}
	if (has(desc, kNumRoman))
	{
		if (!to_char)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("\"RN\" not supported for input")));
		// Only fill mode survives next to a roman numeral, and digit positions see the roman flag
		// and write nothing.
		desc->lsign = desc->pre_lsign_num = desc->post = desc->pre = 0;
		desc->flag = kNumRoman | (has(desc, kNumFillMode) ? kNumFillMode : 0);
	}

	if (to_char)
	{
		np.sign = sign;
		// MI and SG write the minus themselves, so digit positions are told the sign is done. PL
		// alone can write only '+', which leaves a minus to the digit positions: -5 in 'PL99'
		// gives "  -5".
		if (has(desc, kNumPlus) || has(desc, kNumMinus))
			np.sign_wrote = !(has(desc, kNumPlus) && !has(desc, kNumMinus));
		else
		{
			// In fill mode a value that is not negative gets no brackets, as they would be mere
			// blanks.
			if (sign != '-' && has(desc, kNumFillMode))
				desc->flag &= ~kNumBrackets;
			np.sign_wrote = sign == '+' && has(desc, kNumFillMode) && !has(desc, kNumLocaleSign);
			// All integer digits stand before the S, so the sign belongs after the last position.
			if (desc->lsign == -1 && desc->pre_lsign_num == desc->pre)
				desc->lsign = 1;
		}
		np.number = number;
		np.number_p = number;
	}
	else
	{
		initStringInfo(&digits);
		// Reserves the sign byte; the blank stays if the input has no sign.
		appendStringInfoChar(&digits, ' ');
		np.number_out = &digits;
	}

	np.num_count = desc->post + desc->pre - 1;
	if (to_char)
	{
		np.out_pre_spaces = out_pre_spaces;
		if (has(desc, kNumFillMode) && has(desc, kNumDecimal))
		{
			// Fill mode drops zeros after this character, so 1.5 in 'FM99.99' gives "1.5".
			np.last_relevant = last_relevant_decimal(number);
			if (np.last_relevant != nullptr && desc->zero_end > out_pre_spaces)
			{
				// A zero in the template keeps its position. For 1.5 in 'FM99.90' the text is
				// "1.50" and at is 4 - 1 = 3, the final '0', so that digit is shown. The clamp
				// covers a text shorter than the template.
				size_t		at = static_cast<size_t>(desc->zero_end - out_pre_spaces);
				size_t		len = strlen(number);

				if (at >= len)
					at = len - 1;
				if (number + at > np.last_relevant)
					np.last_relevant = number + at;
			}
		}
		// Makes up for the one that write_number_digit adds only when there are leading blanks, so
		// both cases end at the same position.
		if (!np.sign_wrote && out_pre_spaces == 0)
			np.num_count++;
	}
	set_number_locale(&np);

	for (const TemplateNode *n = nodes; n->kind != kNodeEnd; n++)
	{
		// Running out of input ends the reading quietly. It also lets the sign cases below look at
		// the current byte without a check of their own.
		if (!to_char && np.in_p >= np.in_len)
			break;
		if (n->kind != kNodeKeyword)
		{
			// For input a literal character stands for one byte to skip, whatever that byte is.
			if (to_char)
				appendStringInfoChar(out, n->character);
			else
				advance_input(&np, 1);
			continue;
		}

		bool		fm = has(desc, kNumFillMode);

		switch (n->key->id)
		{
			case NINE:
			case ZERO:
			case DEC:
			case D:
				if (to_char)
					write_number_digit(&np, n->key->id);
				else
				{
					// A character that is neither digit, point nor sign is stepped over as well:
					// "1x2" read with '999' yields "12".
					read_number_digit(&np, n->key->id);
					advance_input(&np, 1);
				}
				break;
			case COMMA:
				if (to_char)
				{
					// A separator with no digit before it turns into a blank, or into nothing in
					// fill mode: 12 in '9,999' shows no comma.
					if (np.num_in)
						appendStringInfoChar(out, ',');
					else if (!fm)
						appendStringInfoChar(out, ' ');
				}
				else if (!fm)
					advance_input(&np, 1);
				break;
			case G:
				if (to_char)
				{
					// Works like the comma, but the blanks match the byte length of the locale's
					// separator.
					if (np.num_in)
						appendStringInfoString(out, np.thousands_sep);
					else if (!fm)
						appendStringInfoSpaces(out, static_cast<int>(strlen(np.thousands_sep)));
				}
				else if (!fm)
					advance_input(&np, static_cast<int>(strlen(np.thousands_sep)));
				break;
			case L:
				if (to_char)
					appendStringInfoString(out, np.currency_symbol);
				else
					advance_input(&np, static_cast<int>(strlen(np.currency_symbol)));
				break;
			case RN:
			case rn:
				{
					char	   *roman = n->key->id == rn ? ascii_lower_copy(number) : pstrdup(number);

					// Outside fill mode the numeral is right-aligned to 15 characters, the length
					// of the longest one.
					if (fm)
						appendStringInfoString(out, roman);
					else
						appendStringInfo(out, "%15s", roman);
					pfree(roman);
				}
				break;
			case TH:
			case th:
				// Negative, overflowing, roman and decimal values get no ordinal suffix. On input
				// the suffix is skipped as two bytes without looking at them.
				if (has(desc, kNumRoman) || (to_char && (number[0] == '#' || np.sign == '-')) ||
					has(desc, kNumDecimal))
					break;
				if (to_char)
					appendStringInfoString(out, get_th(number, n->key->id == TH ? kThUpper
													   : kThLower));
				else
					advance_input(&np, 2);
				break;
			case MI:
			case PL:
				{
					/* the one sign each writes or reads: '-' for MI, '+' for PL */
					char		mark = n->key->id == MI ? '-' : '+';

					if (to_char)
					{
						if (np.sign == mark)
							appendStringInfoChar(out, mark);
						else if (!fm)
							appendStringInfoChar(out, ' ');
					}
					else
					{
						if (np.in[np.in_p] == mark)
							digits.data[0] = mark;
						advance_input(&np, 1);
					}
				}
				break;
			case SG:
				if (to_char)
					appendStringInfoChar(out, np.sign);
				else
				{
					if (np.in[np.in_p] == '-' || np.in[np.in_p] == '+')
						digits.data[0] = np.in[np.in_p];
					advance_input(&np, 1);
				}
				break;
			default:
				break;
		}
	}

	if (to_char)
		return nullptr;
	// A point with no decimals after it is removed; the length test leaves the sign byte alone.
	if (digits.content_length > 1 && digits.data[digits.content_length - 1] == '.')
		digits.data[--digits.content_length] = '\0';
	// Tells numeric_to_number how many decimals were really read, in place of the template's
	// count.
	desc->post = np.read_post;
	return digits.data;
}

/* The '#' text of a value that does not fit: pre + post + 1 characters, '.' at pre. */
char *
overflow_text(const NumberFormatDesc *d)
{
	// Two integer and two decimal positions give "##.##". A template without a point simply never
	// reaches the '.' at the end.
	int			len = d->pre + d->post + 1;
	char	   *s = static_cast<char *>(palloc(static_cast<size_t>(len) + 1));

	memset(s, '#', static_cast<size_t>(len));
	s[len] = '\0';
	s[d->pre] = '.';
	return s;
}

/* The '#' text of a scientific value that cannot be shown. */
char *
scientific_overflow_text(const NumberFormatDesc *d)
{
	// Room for the sign's blank, the digits, the point and four characters of exponent: '9.99EEEE'
	// gives " #.######".
	int			len = d->pre + d->post + 6;
	char	   *s = static_cast<char *>(palloc(static_cast<size_t>(len) + 1));

	memset(s, '#', static_cast<size_t>(len));
	s[len] = '\0';
	s[0] = ' ';
	s[d->pre + 1] = '.';
	return s;
}

/*
 * The sign and leading blanks of a plain digit text (a leading '-' taken
 * off); a text with more integer digits than the template shows becomes
 * '#' in every position.
 */
const char *
split_digits(const char *orgnum, NumberFormatDesc *d, char *sign, int *pre_spaces)
{
	const char *numstr = orgnum;

	// The sign travels separately because its place depends on the template. It is set before the
	// overflow check, so a negative value that does not fit still shows its minus.
	if (*numstr == '-')
	{
		*sign = '-';
		numstr++;
	}
	else
		*sign = '+';

	const char *point = strchr(numstr, '.');
	int			before = point ? static_cast<int>(point - numstr) : static_cast<int>(strlen(numstr));

	*pre_spaces = 0;
	// "12" in '9999' leaves two leading positions. On overflow the count stays 0, as the '#' text
	// fills every integer position.
	if (before < d->pre)
		*pre_spaces = d->pre - before;
	else if (before > d->pre)
		numstr = overflow_text(d);
	return numstr;
}

/* The engine's text for a prepared value, as a text datum. */
Datum
finish_to_char(const TemplateNode *nodes, NumberFormatDesc *desc, const char *number,
			   int pre_spaces, char sign, bool must_free)
{
	StringInfoData out;

	initStringInfo(&out);
	NUM_processor(nodes, desc, &out, nullptr, 0, number, pre_spaces, sign, true);
	// The nodes are released only when the template lookup handed them over, and only after the
	// engine has walked them.
	if (must_free)
		pfree(const_cast<TemplateNode *>(nodes));

	text	   *result = cstring_to_text_with_len(out.data, out.content_length);

	pfree(out.data);
	return PointerGetDatum(result);
}

/* The template of a to_char call, or null for a refused length (empty result). */
TemplateNode *
number_template_of(text *fmt, NumberFormatDesc *desc, bool *must_free)
{
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(fmt));

	// On this path desc and must_free are left unset, so a caller has to return before using
	// either.
	if (len <= 0 || len >= kNumberTemplateLimit)
		return nullptr;
	return get_number_template(len, desc, VARDATA_ANY(fmt), must_free);
}

Datum
empty_text()
{
	return PointerGetDatum(cstring_to_text(""));
}

/* Digit text of a float with at most max_digits significant digits before cutting. */
char *
float_digits(double value, NumberFormatDesc *d, int max_digits)
{
	// The integer digits are counted first, and the decimals get what remains of max_digits. With
	// 6 digits, 12345.678 in '99999.99' has 5 before the point, so post drops from 2 to 1 and the
	// text is "12345.7". Changing desc also tells the engine where the digits now end.
	char	   *whole = text_printf("%.0f", fabs(value));
	int			l = static_cast<int>(strlen(whole));

	pfree(whole);
	if (l >= max_digits)
		d->post = 0;
	else if (l + d->post > max_digits)
		d->post = max_digits - l;
	return text_printf("%.*f", d->post, value);
}

/* "%+.*e" with a leading '+' turned into a blank. */
char *
float_scientific(double value, int post)
{
	char	   *s = text_printf("%+.*e", post, value);

	if (*s == '+')
		*s = ' ';
	return s;
}

/* A double rounded half away from zero to int32; 0 (shown as '#') when it does not fit. */
int32
roman_value_of_double(double value)
{
	// The range is tested while the value is still a double, because converting one that does not
	// fit into int32 is undefined.
	double		r = vq_rint(value);

	if (std::isnan(r) || r < INT_MIN || r > INT_MAX)
		return 0;
	return static_cast<int32>(r);
}

/* What a to_char routine makes of its value: the text, its sign and leading blanks. */
struct PreparedNumber
{
	const char *number = nullptr;
	// Stays 0 for roman and scientific values, whose text already says everything.
	char		sign = 0;
	int			pre_spaces = 0;
};

/*
 * The frame shared by the to_char routines: the template (an empty text
 * for a refused length), the value prepared by prepare, then the engine.
 */
template <typename Prepare>
Datum
number_to_char(FunctionCallFrame *fcinfo, Prepare prepare)
{
	NumberFormatDesc desc;
	bool		must_free;
	TemplateNode *nodes = number_template_of(VQ_GETARG_TEXT_PP(1), &desc, &must_free);

	if (nodes == nullptr)
		return empty_text();

	PreparedNumber p;

	// Runs between parsing and the engine because it needs the template's counts and may change
	// them, as when V widens pre.
	prepare(&desc, &p);
	return finish_to_char(nodes, &desc, p.number, p.pre_spaces, p.sign, must_free);
}

/* numeric_out_sci's text with a blank for the sign of a value that is not negative. */
const char *
numeric_scientific(Numeric n, const NumberFormatDesc *desc)
{
	char	   *orgnum = numeric_out_sci(n, desc->post);

	if (strcmp(orgnum, "NaN") == 0)
		return scientific_overflow_text(desc);
	return *orgnum != '-' ? text_printf(" %s", orgnum) : orgnum;
}

/* The int4 and int8 digit text: the value's digits, a point and post zeros. */
const char *
integer_digits(const char *orgnum, NumberFormatDesc *desc, PreparedNumber *p)
{
	const char *text = orgnum;

	// The engine takes one character for each point and decimal position, so 12 with post 2 has to
	// be "12.00".
	if (desc->post > 0)
	{
		StringInfoData s;

		initStringInfo(&s);
		appendStringInfo(&s, "%s.", orgnum);
		for (int i = 0; i < desc->post; i++)
			appendStringInfoChar(&s, '0');
		text = s.data;
	}
	return split_digits(text, desc, &p->sign, &p->pre_spaces);
}
}							/* namespace */

Datum
numeric_to_char(VQ_FUNCTION_ARGS)
{
	Numeric		value = VQ_GETARG_NUMERIC(0);

	return number_to_char(fcinfo, [&](NumberFormatDesc *desc, PreparedNumber *p) {
		if (has(desc, kNumRoman))
		{
			Datum		rounded = DirectFunctionCall2(numeric_round, NumericGetDatum(value),
													  Int32GetDatum(0));

			p->number = int_to_roman_text(DatumGetInt32(DirectFunctionCall1(numeric_int4,
																			rounded)));
			return;
		}
		if (has(desc, kNumScientific))
		{
			p->number = numeric_scientific(value, desc);
			return;
		}

		Datum		v = NumericGetDatum(value);

		if (has(desc, kNumMultiply))
		{
			// Scaling comes before rounding so that V brings decimals into view: 12.34 in '99V99'
			// becomes 1234, and pre grows from 2 to 4 to make room. V excludes a decimal point, so
			// post is 0 here.
			Datum		ten = DirectFunctionCall1(int4_numeric, Int32GetDatum(10));
			Datum		power = DirectFunctionCall1(int4_numeric, Int32GetDatum(desc->multi));

			v = DirectFunctionCall2(numeric_mul, v,
									DirectFunctionCall2(numeric_power, ten, power));
			desc->pre += desc->multi;
		}

		// Rounding to post gives the text as many decimals as the template has positions for.
		Datum		rounded = DirectFunctionCall2(numeric_round, v, Int32GetDatum(desc->post));

		p->number = split_digits(DatumGetCString(DirectFunctionCall1(numeric_out, rounded)), desc,
								 &p->sign, &p->pre_spaces);
	});
}

Datum
int4_to_char(VQ_FUNCTION_ARGS)
{
	int32		value = VQ_GETARG_INT32(0);

	return number_to_char(fcinfo, [&](NumberFormatDesc *desc, PreparedNumber *p) {
		if (has(desc, kNumRoman))
			p->number = int_to_roman_text(value);
		else if (has(desc, kNumScientific))
			p->number = float_scientific(static_cast<double>(value), desc->post);
		else
		{
			int32		v = value;

			if (has(desc, kNumMultiply))
			{
				/* checked: a product beyond 32 bits is an error, never a wrapped value */
				double		scale = pow(10.0, desc->multi);

				// The double is compared first, since a scale such as 10^10 could not be converted
				// to int32 for the multiplication.
				if (scale > INT_MAX || __builtin_mul_overflow(v, static_cast<int32>(scale), &v))
				{
					if (value != 0)
						ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
										errmsg("integer out of range")));
					// Zero times any power of ten is zero, so it is no error even when the scale
					// itself does not fit.
					v = 0;
				}
				desc->pre += desc->multi;
			}
			p->number = integer_digits(DatumGetCString(DirectFunctionCall1(int4out,
																		   Int32GetDatum(v))),
									   desc, p);
		}
	});
}

Datum
int8_to_char(VQ_FUNCTION_ARGS)
{
	Datum		value = VQ_GETARG_DATUM(0);

	return number_to_char(fcinfo, [&](NumberFormatDesc *desc, PreparedNumber *p) {
		// The scientific form goes through numeric, which holds every int8 exactly; a double is
		// exact only up to 2^53.
		if (has(desc, kNumRoman))
			p->number = int_to_roman_text(DatumGetInt32(DirectFunctionCall1(int84, value)));
		else if (has(desc, kNumScientific))
			p->number = numeric_scientific(DatumGetNumeric(DirectFunctionCall1(int8_numeric, value)),
										   desc);
		else
		{
			Datum		v = value;

			if (has(desc, kNumMultiply))
			{
				Datum		scale = DirectFunctionCall1(dtoi8,
														Float8GetDatum(pow(10.0, desc->multi)));

				v = DirectFunctionCall2(int8mul, v, scale);
				desc->pre += desc->multi;
			}
			p->number = integer_digits(DatumGetCString(DirectFunctionCall1(int8out, v)), desc, p);
		}
	});
}

/* float4 and float8 share one path; float4 works in single precision. */
static Datum
float_to_char(FunctionCallFrame *fcinfo, double value, bool single)
{
	return number_to_char(fcinfo, [&](NumberFormatDesc *desc, PreparedNumber *p) {
		if (has(desc, kNumRoman))
			p->number = int_to_roman_text(roman_value_of_double(value));
		else if (has(desc, kNumScientific))
		{
			// NaN and infinity have no digits and exponent to show, so they get the '#' text.
			if (std::isnan(value) || std::isinf(value))
				p->number = scientific_overflow_text(desc);
			else
				p->number = float_scientific(value, desc->post);
		}
		else
		{
			double		v = value;

			if (has(desc, kNumMultiply))
			{
				// The value arrived widened to double, so narrowing it again loses nothing, and
				// the product is rounded as float4.
				if (single)
					v = static_cast<float>(v) * static_cast<float>(pow(10.0, desc->multi));
				else
					v *= pow(10.0, desc->multi);
				desc->pre += desc->multi;
			}
			// Six and fifteen are the decimal digits that float4 and float8 can be relied on to
			// carry. float_digits may lower post, and it finishes before split_digits reads the
			// description.
			p->number = split_digits(float_digits(v, desc, single ? 6 : 15), desc, &p->sign,
									 &p->pre_spaces);
		}
	});
}

Datum
float4_to_char(VQ_FUNCTION_ARGS)
{
	return float_to_char(fcinfo, VQ_GETARG_FLOAT4(0), true);
}

Datum
float8_to_char(VQ_FUNCTION_ARGS)
{
	return float_to_char(fcinfo, VQ_GETARG_FLOAT8(0), false);
}

Datum
numeric_to_number(VQ_FUNCTION_ARGS)
{
	text	   *input = VQ_GETARG_TEXT_PP(0);
	text	   *fmt = VQ_GETARG_TEXT_PP(1);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(fmt));

	// A refused template gives null here, while the to_char routines return an empty text.
	if (len <= 0 || len >= kNumberTemplateLimit)
		VQ_RETURN_NULL();

	NumberFormatDesc desc;
	bool		must_free;
	TemplateNode *nodes = get_number_template(len, &desc, VARDATA_ANY(fmt), &must_free);
	char	   *digits = NUM_processor(nodes, &desc, nullptr, VARDATA_ANY(input),
									   static_cast<int>(VARSIZE_ANY_EXHDR(input)), nullptr, 0, 0,
									   false);
	// Must be read after the engine has run: post now holds the decimals found in the input, while
	// pre is still the template's. "12.5" with '999.99' gives scale 1 and precision 4, so the
	// result keeps one decimal.
	int			scale = desc.post;
	int			precision = (desc.pre > 0 ? desc.pre : 0) + scale;

	if (must_free)
		pfree(nodes);

	/*
	 * A template with more digit positions than a numeric type modifier can
	 * name reads the digits without one: packed into 16 bits, the precision
	 * would come out as another, smaller one.
	 */
	int32		typmod = precision <= NUMERIC_MAX_PRECISION ? ((precision << 16) | scale) + 4 : -1;
	Datum		result = DirectFunctionCall3(numeric_in, CStringGetDatum(digits),
											 ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));

	pfree(digits);
	return result;
}
