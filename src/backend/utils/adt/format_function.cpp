/*
 * format_function.cpp
 *	  format(): a string built from a format string and arguments of any
 *	  types, in the manner of a restricted printf.  Each conversion takes one
 *	  argument, writes it with its type's output routine and inserts it as
 *	  is (%s), quoted as an identifier (%I) or quoted as a literal (%L),
 *	  padded to an optional width; arguments may be addressed by position
 *	  and the width may come from an argument.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_types.h"

namespace
{

vq_attribute_noreturn void
unterminated_specifier()
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("unterminated format specifier")));
	__builtin_unreachable();
}

vq_attribute_noreturn void
number_out_of_range()
{
	ereport(ERROR,
			(errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
			 errmsg("number is out of range")));
	__builtin_unreachable();
}

vq_attribute_noreturn void
argument_zero()
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("format specifies argument 0, but arguments are numbered from 1")));
	__builtin_unreachable();
}

vq_attribute_noreturn void
too_few_arguments()
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("too few arguments for format")));
	__builtin_unreachable();
}

vq_attribute_noreturn void
type_unknown()
{
	elog(ERROR, "could not determine data type of format() input");
	__builtin_unreachable();
}

/* Steps the cursor, which must not reach the end of the format. */
inline void
advance(const char *&cp, const char *end)
{
	if (++cp >= end)
		unterminated_specifier();
}

/*
 * Reads the decimal digits at the cursor into *value; false when there are
 * none.  The cursor stops on the first byte after them.
 */
bool
read_digits(const char *&cp, const char *end, int *value)
{
	int			v = 0;
	bool		found = false;

	while (*cp >= '0' && *cp <= '9')
	{
		int			next;

		if (__builtin_mul_overflow(v, 10, &next) ||
			__builtin_add_overflow(next, *cp - '0', &next))
			number_out_of_range();
		v = next;
		found = true;
		advance(cp, end);
	}
	*value = v;
	return found;
}

/* The parsed conversion specification (between "%" and the letter). */
struct Spec
{
	int			value_pos = -1;	/* -1: the next argument */
	int			width_pos = -1;	/* -1: no "*"; 0: the next argument; k: argument k */
	bool		left_justify = false;
	int			width = 0;
};

/* Parses the specification after "%"; returns the cursor on the conversion letter. */
const char *
parse_spec(const char *cp, const char *end, Spec *spec)
{
	int			number;

	if (read_digits(cp, end, &number))
	{
		if (*cp != '$')
		{
			spec->width = number;
			return cp;
		}
		if (number == 0)
			argument_zero();
		spec->value_pos = number;
		advance(cp, end);
	}

	while (*cp == '-')
	{
		spec->left_justify = true;
		advance(cp, end);
	}

	if (*cp == '*')
	{
		advance(cp, end);
		if (read_digits(cp, end, &number))
		{
			if (*cp != '$')
			{
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("width argument position must be ended by \"$\"")));
				__builtin_unreachable();
			}
			if (number == 0)
				argument_zero();
			spec->width_pos = number;
			advance(cp, end);
		}
		else
			spec->width_pos = 0;
	}
	else
		read_digits(cp, end, &spec->width);
	return cp;
}

/* One argument of the call, as the caller passed it or as an array element. */
struct Argument
{
	Datum		value;
	bool		isnull;
	Oid			type;
};

/* Where the arguments come from: the call itself, or a variadic array's elements. */
class ArgumentSource
{
public:
	explicit ArgumentSource(FunctionCallFrame *fcinfo) : fcinfo_(fcinfo)
	{
		count_ = VQ_NARGS();
		if (!get_fn_expr_variadic(fcinfo->flinfo))
			return;
		variadic_ = true;
		if (VQ_ARGISNULL(1))
		{
			count_ = 1;			/* a null array counts as no arguments */
			return;
		}

		Oid			array_type = get_fn_expr_argtype(fcinfo->flinfo, 1);

		if (!OidIsValid(array_type))
			type_unknown();
		element_type_ = get_base_element_type(array_type);
		if (!OidIsValid(element_type_))
		{
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("VARIADIC argument must be an array")));
			__builtin_unreachable();
		}

		int16		elmlen;
		bool		elmbyval;
		char		elmalign;
		int			nitems;

		get_typlenbyvalalign(element_type_, &elmlen, &elmbyval, &elmalign);
		deconstruct_array(reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(1)),
						  element_type_, elmlen, elmbyval, elmalign, &elements_, &nulls_,
						  &nitems);
		count_ = nitems + 1;
	}

	~ArgumentSource()
	{
		if (elements_ != nullptr)
			pfree(elements_);
		if (nulls_ != nullptr)
			pfree(nulls_);
	}

	ArgumentSource(const ArgumentSource &) = delete;
	ArgumentSource &operator=(const ArgumentSource &) = delete;

	/* Arguments are numbered from 1 to count() - 1 (0 is the format). */
	int			count() const { return count_; }

	Argument	fetch(int n) const
	{
		Argument	a;

		if (variadic_)
		{
			a.value = elements_[n - 1];
			a.isnull = nulls_[n - 1];
			a.type = element_type_;
		}
		else
		{
			FunctionCallFrame *fcinfo = fcinfo_;

			a.value = VQ_GETARG_DATUM(n);
			a.isnull = VQ_ARGISNULL(n);
			a.type = get_fn_expr_argtype(fcinfo->flinfo, n);
		}
		if (!OidIsValid(a.type))
			type_unknown();
		return a;
	}

private:
	FunctionCallFrame *fcinfo_;
	int			count_ = 0;
	bool		variadic_ = false;
	Oid			element_type_ = InvalidOid;
	Datum	   *elements_ = nullptr;
	bool	   *nulls_ = nullptr;
};

/* The output routine of the last type seen, kept for the rest of the call. */
class OutputCache
{
public:
	char	   *print(Oid type, Datum value)
	{
		if (type != type_)
		{
			Oid			output;
			bool		is_varlena;

			getTypeOutputInfo(type, &output, &is_varlena);
			fmgr_info(output, &flinfo_);
			type_ = type;
		}
		return OutputFunctionCall(&flinfo_, value);
	}

private:
	Oid			type_ = InvalidOid;
	FunctionLookupInfo flinfo_;
};

/* The width given by an argument. */
int
width_from(const Argument &a, OutputCache *cache)
{
	if (a.isnull)
		return 0;
	if (a.type == type_oid::int4)
		return DatumGetInt32(a.value);
	if (a.type == type_oid::int2)
		return DatumGetInt16(a.value);

	char	   *str = cache->print(a.type, a.value);
	int			width = vq_atoi(str, sizeof(int32), '\0');

	pfree(str);
	return width;
}

/* Appends str, padded with blanks to width characters. */
void
append_padded(StringInfo buf, const char *str, int width, bool left_justify)
{
	if (width == 0)
	{
		appendStringInfoString(buf, str);
		return;
	}
	if (width < 0)
	{
		if (width == INT32_MIN)
			number_out_of_range();
		width = -width;
		left_justify = true;
	}

	int			len = vq_mbstrlen(str);
	int			pad = width > len ? width - len : 0;

	if (left_justify)
	{
		appendStringInfoString(buf, str);
		appendStringInfoSpaces(buf, pad);
	}
	else
	{
		appendStringInfoSpaces(buf, pad);
		appendStringInfoString(buf, str);
	}
}

/* Appends one converted argument. */
void
append_argument(StringInfo buf, const Argument &a, char letter, const Spec &spec,
				OutputCache *cache)
{
	if (a.isnull)
	{
		if (letter == 'I')
		{
			ereport(ERROR,
					(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
					 errmsg("null values cannot be formatted as an SQL identifier")));
			__builtin_unreachable();
		}
		append_padded(buf, letter == 'L' ? "NULL" : "", spec.width, spec.left_justify);
		return;
	}

	char	   *str = cache->print(a.type, a.value);

	if (letter == 'I')
		append_padded(buf, quote_identifier(str), spec.width, spec.left_justify);
	else if (letter == 'L')
	{
		char	   *quoted = quote_literal_cstr(str);

		append_padded(buf, quoted, spec.width, spec.left_justify);
		pfree(quoted);
	}
	else
		append_padded(buf, str, spec.width, spec.left_justify);
	pfree(str);
}

text *
format_text(FunctionCallFrame *fcinfo)
{
	const text *fmt = VQ_GETARG_TEXT_PP(0);
	const char *cp = VARDATA_ANY(fmt);
	const char *end = cp + VARSIZE_ANY_EXHDR(fmt);
	ArgumentSource args(fcinfo);
	OutputCache values;
	OutputCache widths;
	int			arg = 1;
	StringInfoData buf;

	initStringInfo(&buf);
	for (; cp < end; cp++)
	{
		if (*cp != '%')
		{
			appendStringInfoChar(&buf, *cp);
			continue;
		}
		advance(cp, end);
		if (*cp == '%')
		{
			appendStringInfoChar(&buf, '%');
			continue;
		}

		Spec		spec;

		cp = parse_spec(cp, end, &spec);
		if (*cp != 's' && *cp != 'I' && *cp != 'L')
		{
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized conversion type specifier \"%c\"", *cp)));
			__builtin_unreachable();
		}

		if (spec.width_pos >= 0)
		{
			if (spec.width_pos > 0)
				arg = spec.width_pos;
			if (arg >= args.count())
				too_few_arguments();
			spec.width = width_from(args.fetch(arg), &widths);
			arg++;
		}

		if (spec.value_pos > 0)
			arg = spec.value_pos;
		if (arg >= args.count())
			too_few_arguments();
		append_argument(&buf, args.fetch(arg), *cp, spec, &values);
		arg++;
	}


	text	   *result = cstring_to_text_with_len(buf.data, buf.content_length);

	pfree(buf.data);
	return result;
}

}	// namespace

Datum
text_format(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(format_text(fcinfo));
}

/* format() with the format string alone: the same routine. */
Datum
text_format_nv(VQ_FUNCTION_ARGS)
{
	return text_format(fcinfo);
}
