/*
 * text_compare.cpp
 *	  Ordering and equality of text: the collation-aware comparison every
 *	  string comparison of the server goes through, the text operators and
 *	  B-tree support built on it, and the byte-order ("pattern") operators
 *	  that serve prefix searches whatever the collation.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "access/tuptoaster.h"
#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/vq_locale.h"

namespace
{
/* Strings shorter than this are copied for the collation without a heap allocation. */
constexpr int COLLATE_STACK_BYTES = 1024;

/* memcmp over the common length, then the shorter string first. */
int
byte_order(const char *a, int alen, const char *b, int blen)
{
	int			r = memcmp(a, b, (size_t) Min(alen, blen));

	if (r == 0 && alen != blen)
		r = alen < blen ? -1 : 1;
	return r;
}

/* A NUL-terminated copy of a string for the collation functions. */
class CollateCopy
{
  public:
	CollateCopy(const char *s, int len)
		: str_(len < COLLATE_STACK_BYTES ? stack_ : static_cast<char *>(palloc((size_t) len + 1)))
	{
		memcpy(str_, s, (size_t) len);
		str_[len] = '\0';
	}
	~CollateCopy()
	{
		if (str_ != stack_)
			pfree(str_);
	}
	CollateCopy(const CollateCopy &) = delete;
	CollateCopy &operator=(const CollateCopy &) = delete;

	const char *get() const { return str_; }

  private:
	char		stack_[COLLATE_STACK_BYTES];
	char	   *str_;
};
}							/* namespace */

int
varstr_cmp(const char *a, int alen, const char *b, int blen, Oid collation)
{
	if (lc_collate_is_c(collation))
		return byte_order(a, alen, b, blen);

	CollationLocale loc = (locale_t) 0;

	if (collation != collation_oid::default_)
	{
		if (collation == InvalidOid)
		{
			ereport(ERROR,
					(errcode(ERRCODE_INDETERMINATE_COLLATION),
					 errmsg("could not determine which collation to use for string comparison"),
					 errhint("Use the COLLATE clause to set the collation explicitly.")));
			__builtin_unreachable();
		}
		loc = vq_newlocale_from_collation(collation);
	}

	/*
	 * The C library collates the database encoding directly (UTF-8 too) on
	 * NUL-terminated copies.
	 */
	CollateCopy a_copy(a, alen);
	CollateCopy b_copy(b, blen);
	int			result = loc != (locale_t) 0 ? strcoll_l(a_copy.get(), b_copy.get(), loc)
		: strcoll(a_copy.get(), b_copy.get());

	/* Strings the locale calls equal are still ordered when their bytes differ. */
	if (result == 0)
		result = byte_order(a, alen, b, blen);
	return result;
}

int
text_collate_compare(const text *t1, const text *t2, Oid collation)
{
	return varstr_cmp(VARDATA_ANY(t1), (int) VARSIZE_ANY_EXHDR(t1),
					  VARDATA_ANY(t2), (int) VARSIZE_ANY_EXHDR(t2), collation);
}

int
text_byte_compare(const text *t1, const text *t2)
{
	int			len1 = (int) VARSIZE_ANY_EXHDR(t1);
	int			len2 = (int) VARSIZE_ANY_EXHDR(t2);
	int			r = memcmp(VARDATA_ANY(t1), VARDATA_ANY(t2), (size_t) Min(len1, len2));

	if (r != 0)
		return r;
	return len1 < len2 ? -1 : (len1 > len2 ? 1 : 0);
}

namespace
{
/* Byte equality, deciding on the stored sizes alone when they differ. */
bool
text_equal(FunctionCallFrame *fcinfo)
{
	Datum		d1 = VQ_GETARG_DATUM(0);
	Datum		d2 = VQ_GETARG_DATUM(1);

	if (toast_raw_datum_size(d1) != toast_raw_datum_size(d2))
		return false;

	text	   *t1 = VQ_GETARG_TEXT_PP(0);
	text	   *t2 = VQ_GETARG_TEXT_PP(1);
	bool		equal = memcmp(VARDATA_ANY(t1), VARDATA_ANY(t2), VARSIZE_ANY_EXHDR(t1)) == 0;

	VQ_FREE_IF_COPY(t1, 0);
	VQ_FREE_IF_COPY(t2, 1);
	return equal;
}

/* The collation order of the two arguments, their copies freed. */
int
collate_args(FunctionCallFrame *fcinfo)
{
	text	   *t1 = VQ_GETARG_TEXT_PP(0);
	text	   *t2 = VQ_GETARG_TEXT_PP(1);
	int			r = text_collate_compare(t1, t2, VQ_GET_COLLATION());

	VQ_FREE_IF_COPY(t1, 0);
	VQ_FREE_IF_COPY(t2, 1);
	return r;
}

/* The byte order of the two arguments, their copies freed. */
int
byte_args(FunctionCallFrame *fcinfo)
{
	text	   *t1 = VQ_GETARG_TEXT_PP(0);
	text	   *t2 = VQ_GETARG_TEXT_PP(1);
	int			r = text_byte_compare(t1, t2);

	VQ_FREE_IF_COPY(t1, 0);
	VQ_FREE_IF_COPY(t2, 1);
	return r;
}
}							/* namespace */

Datum
texteq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(text_equal(fcinfo));
}

Datum
textne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!text_equal(fcinfo));
}

Datum
text_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(collate_args(fcinfo) < 0);
}

Datum
text_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(collate_args(fcinfo) <= 0);
}

Datum
text_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(collate_args(fcinfo) > 0);
}

Datum
text_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(collate_args(fcinfo) >= 0);
}

Datum
bttextcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(collate_args(fcinfo));
}

/* The larger and smaller of two texts: one of the arguments, as fetched. */
Datum
text_larger(VQ_FUNCTION_ARGS)
{
	text	   *t1 = VQ_GETARG_TEXT_PP(0);
	text	   *t2 = VQ_GETARG_TEXT_PP(1);

	VQ_RETURN_TEXT_P(text_collate_compare(t1, t2, VQ_GET_COLLATION()) > 0 ? t1 : t2);
}

Datum
text_smaller(VQ_FUNCTION_ARGS)
{
	text	   *t1 = VQ_GETARG_TEXT_PP(0);
	text	   *t2 = VQ_GETARG_TEXT_PP(1);

	VQ_RETURN_TEXT_P(text_collate_compare(t1, t2, VQ_GET_COLLATION()) < 0 ? t1 : t2);
}

Datum
text_pattern_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(byte_args(fcinfo) < 0);
}

Datum
text_pattern_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(byte_args(fcinfo) <= 0);
}

Datum
text_pattern_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(byte_args(fcinfo) >= 0);
}

Datum
text_pattern_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(byte_args(fcinfo) > 0);
}

Datum
bttext_pattern_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(byte_args(fcinfo));
}
