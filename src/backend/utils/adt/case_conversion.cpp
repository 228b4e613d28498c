/*
 * case_conversion.cpp
 *	  Lower, upper and title case of strings in the database encoding,
 *	  following the character classification of a collation, and the
 *	  ASCII-only forms that fixed English words use.
 *
 * Single-byte encodings convert byte by byte; multibyte ones go through
 * wide characters (wchar_t, one unit per character), so characters of
 * every plane convert as whole characters.
 */
#include "vortaq.h"

#include <cctype>
#include <cwctype>

#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/formatting.h"
#include "utils/vq_locale.h"

namespace
{
// The conversions share one test per loop: a letter is raised for upper, raised for initcap only
// outside a word, and lowered otherwise. A new operation has to be fitted into that test in
// ascii_convert and in both loops of convert_case.
enum class CaseOp
{
	lower,
	upper,
	initcap
};

/* The SQL function whose collation error names it. */
const char *
function_name(CaseOp op)
{
	switch (op)
	{
		case CaseOp::lower:
			return "lower()";
		case CaseOp::upper:
			return "upper()";
		case CaseOp::initcap:
			break;
	}
	return "initcap()";
}

// Converts in place on a fresh copy, so the caller's buffer stays as it was. The loop ends at the
// first NUL rather than at nbytes and so depends on the copy being terminated. A null buff gives
// null.
char *
ascii_convert(const char *buff, size_t nbytes, CaseOp op)
{
	if (buff == nullptr)
		return nullptr;

	char	   *result = pnstrdup(buff, nbytes);
	bool		in_word = false;

	for (unsigned char *p = reinterpret_cast<unsigned char *>(result); *p != '\0'; p++)
	{
		// Here in_word still describes the previous byte. For initcap, "ab 3cd" becomes "Ab 3cd":
		// the space clears in_word, the 3 sets it again, and the c after it is therefore lowered.
		bool		to_upper = op == CaseOp::upper || (op == CaseOp::initcap && !in_word);

		*p = to_upper ? vq_ascii_toupper(*p) : vq_ascii_tolower(*p);
		in_word = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9');
	}
	return result;
}

// A zero loc selects the vq_ routines instead of a collation's own locale. The byte is passed as
// unsigned char because the C library's case functions are undefined for negative values other
// than EOF.
unsigned char
convert_byte(unsigned char c, bool to_upper, locale_t loc)
{
	if (loc != (locale_t) 0)
		return (unsigned char) (to_upper ? toupper_l(c, loc) : tolower_l(c, loc));
	return to_upper ? vq_toupper(c) : vq_tolower(c);
}

wchar_t
convert_wide(wchar_t c, bool to_upper, locale_t loc)
{
	if (loc != (locale_t) 0)
		return (wchar_t) (to_upper ? towupper_l((wint_t) c, loc) : towlower_l((wint_t) c, loc));
	return (wchar_t) (to_upper ? towupper((wint_t) c) : towlower((wint_t) c));
}

char *
convert_case(const char *buff, size_t nbytes, Oid collid, CaseOp op)
{
	if (buff == nullptr)
		return nullptr;
	// This comes before the encoding is looked at, so a C collation takes the byte loop even in a
	// multibyte database and needs neither a locale nor a wide buffer.
	if (lc_ctype_is_c(collid))
		return ascii_convert(buff, nbytes, op);

	// Stays zero for the default collation, which the convert helpers take as the sign to use the
	// routines without a locale argument.
	CollationLocale loc = (locale_t) 0;

	if (collid != collation_oid::default_)
	{
		if (collid == InvalidOid)
		{
			ereport(ERROR,
					(errcode(ERRCODE_INDETERMINATE_COLLATION),
					 errmsg("could not determine which collation to use for %s function", function_name(op)),
					 errhint("Use the COLLATE clause to set the collation explicitly.")));
			__builtin_unreachable();
		}
		loc = vq_newlocale_from_collation(collid);
	}

	bool		in_word = false;

	if (vq_database_encoding_max_length() < 2)
	{
		char	   *result = pnstrdup(buff, nbytes);

		for (unsigned char *p = reinterpret_cast<unsigned char *>(result); *p != '\0'; p++)
		{
			*p = convert_byte(*p, op == CaseOp::upper || (op == CaseOp::initcap && !in_word), loc);
			in_word = loc != (locale_t) 0 ? isalnum_l(*p, loc) != 0 : isalnum(*p) != 0;
		}
		return result;
	}

	/*
	 * The wide copy (a unit per input byte at most) must stay under the
	 * 1 GB allocation limit.
	 */
	if (nbytes + 1 > (size_t) 0x3FFFFFFF / sizeof(wchar_t))
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

	// A character takes at least one byte, so a unit per byte and one for the terminator is
	// enough. The loop below stops at that zero unit.
	size_t		units = nbytes + 1;
	wchar_t    *wide = static_cast<wchar_t *>(palloc(units * sizeof(wchar_t)));

	char2wchar(wide, units, buff, nbytes, loc);

	size_t		converted = 0;

	for (wchar_t *w = wide; *w != 0; w++, converted++)
	{
		*w = convert_wide(*w, op == CaseOp::upper || (op == CaseOp::initcap && !in_word), loc);
		in_word = iswalnum((wint_t) *w) != 0;
	}

	// Sized from the character count and not from nbytes, because a converted character may need
	// more bytes than the original. With a maximum of 4 bytes, 3 characters get 13.
	size_t		result_size = converted * (size_t) vq_database_encoding_max_length() + 1;
	char	   *result = static_cast<char *>(palloc(result_size));

	if (wchar2char(result, wide, result_size, loc) == (size_t) -1)
		result[0] = '\0';
	pfree(wide);
	return result;
}
}							/* namespace */

char *
str_tolower(const char *buff, size_t nbytes, Oid collid)
{
	return convert_case(buff, nbytes, collid, CaseOp::lower);
}

char *
str_toupper(const char *buff, size_t nbytes, Oid collid)
{
	return convert_case(buff, nbytes, collid, CaseOp::upper);
}

char *
str_initcap(const char *buff, size_t nbytes, Oid collid)
{
	return convert_case(buff, nbytes, collid, CaseOp::initcap);
}

// buff must not be null here: strlen reads it before the null test in convert_case is reached. The
// same holds for the other forms that take no length.
char *
str_tolower_nul(const char *buff, Oid collid)
{
	return str_tolower(buff, strlen(buff), collid);
}

char *
str_toupper_nul(const char *buff, Oid collid)
{
	return str_toupper(buff, strlen(buff), collid);
}

char *
str_initcap_nul(const char *buff, Oid collid)
{
	return str_initcap(buff, strlen(buff), collid);
}

// No collation enters this path, so the result does not change with the database's locale or
// encoding settings.
char *
asc_tolower(const char *buff, size_t nbytes)
{
	return ascii_convert(buff, nbytes, CaseOp::lower);
}

char *
asc_toupper(const char *buff, size_t nbytes)
{
	return ascii_convert(buff, nbytes, CaseOp::upper);
}

char *
asc_initcap(const char *buff, size_t nbytes)
{
	return ascii_convert(buff, nbytes, CaseOp::initcap);
}

char *
ascii_lower_copy(const char *buff)
{
	return asc_tolower(buff, strlen(buff));
}

char *
ascii_upper_copy(const char *buff)
{
	return asc_toupper(buff, strlen(buff));
}
