/*
 * varchar.cpp
 *	  char(n) and varchar(n): blank-padded and length-limited character
 *	  strings laid out as text values.  Their modifiers, input and output,
 *	  the length coercions of assignments and casts, the planner's removal
 *	  of varchar coercions that change nothing, and the char(n) operators,
 *	  which ignore trailing blanks.
 *
 * A modifier is the declared length in characters plus the 4-byte header;
 * a modifier below that header size means no limit.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "access/tuptoaster.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

namespace
{

/* The largest declared length of char(n) and varchar(n). */
constexpr int32 kMaxDeclaredLength = 10485760;

/* ---------- modifiers ---------- */

int32
anychar_typmodin(ArrayHeader *ta, const char *typname)
{
	int			n;
	int32	   *tl = ArrayGetIntegerTypmods(ta, &n);

	if (n != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid type modifier")));
	if (*tl < 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("length for type %s must be at least 1", typname)));
	if (*tl > kMaxDeclaredLength)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("length for type %s cannot exceed %d", typname,
							   static_cast<int>(kMaxDeclaredLength))));
	return *tl + static_cast<int32>(VARHDRSZ);
}

/* "(n)" for a modifier counting n characters plus the 4-byte header, else empty. */
char *
anychar_typmodout(int32 typmod)
{
	char	   *res = static_cast<char *>(palloc(64));

	if (typmod > static_cast<int32>(VARHDRSZ))
		vq_snprintf(res, 64, "(%d)", static_cast<int>(typmod - VARHDRSZ));
	else
		*res = '\0';
	return res;
}

/* ---------- cutting and padding ---------- */

/* True when the bytes s[from .. len) are all blanks. */
bool
only_blanks(const char *s, int from, int len)
{
	for (int i = from; i < len; i++)
		if (s[i] != ' ')
			return false;
	return true;
}

/* Characters in len bytes of the database encoding. */
int
char_count(const char *s, int len)
{
	return vq_mbstrlen_with_len(s, len);
}

/* A new value of the len bytes of s followed by pad blanks. */
text *
padded_value(const char *s, int len, int pad)
{
	text	   *result = static_cast<text *>(palloc(static_cast<Size>(len) + pad + VARHDRSZ));

	SET_VARSIZE(result, static_cast<Size>(len) + pad + VARHDRSZ);
	memcpy(VARDATA(result), s, len);
	memset(VARDATA(result) + len, ' ', pad);
	return result;
}

[[noreturn]] void
too_long(const char *typname, int32 limit)
{
	ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
					errmsg("value too long for type %s(%d)", typname, static_cast<int>(limit))));
	__builtin_unreachable();
}

/*
 * The bytes of the first limit characters of s; unless silently is set,
 * every byte cut off must be a blank.
 */
int
clipped_length(const char *s, int len, int32 limit, bool silently, const char *typname)
{
	int			clip = vq_mbcharcliplen(s, len, limit);

	if (!silently && !only_blanks(s, clip, len))
		too_long(typname, limit);
	return clip;
}

/* char(n) input of len bytes: cut to n characters (blanks only) or padded to n. */
text *
bpchar_input(const char *s, int len, int32 typmod)
{
	if (typmod < static_cast<int32>(VARHDRSZ))
		return cstring_to_text_with_len(s, len);

	int32		limit = typmod - static_cast<int32>(VARHDRSZ);
	int			nchars = char_count(s, len);

	if (nchars > limit)
		return cstring_to_text_with_len(s, clipped_length(s, len, limit, false, "character"));
	return padded_value(s, len, limit - nchars);
}

/* varchar(n) input of len bytes: cut to n characters (blanks only), never padded. */
text *
varchar_input(const char *s, int len, int32 typmod)
{
	if (typmod >= static_cast<int32>(VARHDRSZ) && len > typmod - static_cast<int32>(VARHDRSZ))
		len = clipped_length(s, len, typmod - static_cast<int32>(VARHDRSZ), false,
							 "character varying");
	return cstring_to_text_with_len(s, len);
}

/* The rest of a receive buffer as text of the database encoding. */
char *
received_text(FunctionCallFrame *fcinfo, int *nbytes)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));

	return wq_getmsgtext(buf, buf->content_length - buf->cursor, nbytes);
}

/* ---------- trimmed comparisons ---------- */

/* The payload length without the run of trailing blanks. */
int
trimmed_length(const text *t)
{
	const char *s = VARDATA_ANY(t);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(t));

	while (len > 0 && s[len - 1] == ' ')
		len--;
	return len;
}

/* Byte order of the trimmed strings: the common part, then the shorter first. */
int
pattern_compare(const text *a, const text *b)
{
	int			alen = trimmed_length(a);
	int			blen = trimmed_length(b);
	int			r = memcmp(VARDATA_ANY(a), VARDATA_ANY(b), static_cast<size_t>(Min(alen, blen)));

	if (r != 0)
		return r;
	return alen < blen ? -1 : (alen > blen ? 1 : 0);
}

/* The collation order of the trimmed strings. */
int
collation_compare(const text *a, const text *b, Oid collation)
{
	return varstr_cmp(VARDATA_ANY(a), trimmed_length(a), VARDATA_ANY(b), trimmed_length(b),
					  collation);
}

enum class Order
{
	lt,
	le,
	gt,
	ge
};

bool
holds(int cmp, Order o)
{
	switch (o)
	{
		case Order::lt:
			return cmp < 0;
		case Order::le:
			return cmp <= 0;
		case Order::gt:
			return cmp > 0;
		case Order::ge:
			return cmp >= 0;
	}
	return false;
}

/* An ordering of two char(n) arguments, their expanded copies freed. */
Datum
ordered(FunctionCallFrame *fcinfo, Order o, bool by_bytes)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);
	int			cmp = by_bytes ? pattern_compare(a, b) : collation_compare(a, b, VQ_GET_COLLATION());

	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	VQ_RETURN_BOOL(holds(cmp, o));
}

bool
trimmed_equal(FunctionCallFrame *fcinfo)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);
	int			alen = trimmed_length(a);
	bool		eq = alen == trimmed_length(b) &&
		memcmp(VARDATA_ANY(a), VARDATA_ANY(b), static_cast<size_t>(alen)) == 0;

	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	return eq;
}

}							/* namespace */

/* ---------- modifier routines ---------- */

Datum
bpchartypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anychar_typmodin(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)), "char"));
}

Datum
bpchartypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(anychar_typmodout(VQ_GETARG_INT32(0)));
}

Datum
varchartypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anychar_typmodin(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)),
									 "varchar"));
}

Datum
varchartypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(anychar_typmodout(VQ_GETARG_INT32(0)));
}

/* ---------- char(n) ---------- */

Datum
bpcharin(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);

	VQ_RETURN_TEXT_P(bpchar_input(s, static_cast<int>(strlen(s)), VQ_GETARG_INT32(2)));
}

Datum
bpcharout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(text_to_cstring(reinterpret_cast<text *>(VQ_GETARG_POINTER(0))));
}

Datum
bpcharrecv(VQ_FUNCTION_ARGS)
{
	int			nbytes;
	char	   *s = received_text(fcinfo, &nbytes);
	text	   *result = bpchar_input(s, nbytes, VQ_GETARG_INT32(2));

	pfree(s);
	VQ_RETURN_TEXT_P(result);
}

Datum
bpcharsend(VQ_FUNCTION_ARGS)
{
	return textsend(fcinfo);
}

/* The length coercion: cut (blanks only, unless explicit) or pad to the modifier's length. */
Datum
bpchar(VQ_FUNCTION_ARGS)
{
	int32		typmod = VQ_GETARG_INT32(1);

	if (typmod < static_cast<int32>(VARHDRSZ))
		VQ_RETURN_DATUM(VQ_GETARG_DATUM(0));

	text	   *source = VQ_GETARG_TEXT_PP(0);
	const char *s = VARDATA_ANY(source);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(source));
	int32		limit = typmod - static_cast<int32>(VARHDRSZ);
	int			nchars = char_count(s, len);

	if (nchars == limit)
		VQ_RETURN_TEXT_P(source);
	if (nchars > limit)
		VQ_RETURN_TEXT_P(cstring_to_text_with_len(
			s, clipped_length(s, len, limit, VQ_GETARG_BOOL(2), "character")));
	VQ_RETURN_TEXT_P(padded_value(s, len, limit - nchars));
}

Datum
char_bpchar(VQ_FUNCTION_ARGS)
{
	char		c = VQ_GETARG_CHAR(0);

	VQ_RETURN_TEXT_P(cstring_to_text_with_len(&c, 1));
}

Datum
bpchar_name(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	const char *p = VARDATA_ANY(s);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(s));

	if (len >= NAMEDATALEN)
		len = vq_mbcliplen(p, len, NAMEDATALEN - 1);
	while (len > 0 && p[len - 1] == ' ')
		len--;

	Name		result = static_cast<Name>(palloc0(NAMEDATALEN));

	memcpy(NameStr(*result), p, len);
	VQ_RETURN_NAME(result);
}

Datum
name_bpchar(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(cstring_to_text(NameStr(*VQ_GETARG_NAME(0))));
}

/* Characters without the trailing blanks (bytes in a single-byte encoding). */
Datum
bpcharlen(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	int			len = trimmed_length(s);

	if (vq_database_encoding_max_length() != 1)
		len = char_count(VARDATA_ANY(s), len);
	VQ_FREE_IF_COPY(s, 0);
	VQ_RETURN_INT32(len);
}

Datum
bpcharoctetlen(VQ_FUNCTION_ARGS)
{
	/* From the header or pointer: the value is neither fetched nor expanded. */
	VQ_RETURN_INT32(static_cast<int32>(toast_raw_datum_size(VQ_GETARG_DATUM(0)) - VARHDRSZ));
}

Datum
bpchareq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(trimmed_equal(fcinfo));
}

Datum
bpcharne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!trimmed_equal(fcinfo));
}

Datum
bpcharlt(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::lt, false);
}

Datum
bpcharle(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::le, false);
}

Datum
bpchargt(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::gt, false);
}

Datum
bpcharge(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::ge, false);
}

Datum
bpcharcmp(VQ_FUNCTION_ARGS)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);
	int			cmp = collation_compare(a, b, VQ_GET_COLLATION());

	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	VQ_RETURN_INT32(cmp);
}

Datum
hashbpchar(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	uint32		h = hash_any(VARDATA_ANY(s), trimmed_length(s));

	VQ_FREE_IF_COPY(s, 0);
	VQ_RETURN_UINT32(h);
}

/* The larger and smaller of two values return one of the arguments themselves. */
Datum
bpchar_larger(VQ_FUNCTION_ARGS)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);

	VQ_RETURN_TEXT_P(collation_compare(a, b, VQ_GET_COLLATION()) >= 0 ? a : b);
}

Datum
bpchar_smaller(VQ_FUNCTION_ARGS)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);

	VQ_RETURN_TEXT_P(collation_compare(a, b, VQ_GET_COLLATION()) <= 0 ? a : b);
}

Datum
bpchar_pattern_lt(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::lt, true);
}

Datum
bpchar_pattern_le(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::le, true);
}

Datum
bpchar_pattern_ge(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::ge, true);
}

Datum
bpchar_pattern_gt(VQ_FUNCTION_ARGS)
{
	return ordered(fcinfo, Order::gt, true);
}

Datum
btbpchar_pattern_cmp(VQ_FUNCTION_ARGS)
{
	text	   *a = VQ_GETARG_TEXT_PP(0);
	text	   *b = VQ_GETARG_TEXT_PP(1);
	int			cmp = pattern_compare(a, b);

	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	VQ_RETURN_INT32(cmp);
}

/* ---------- varchar(n) ---------- */

Datum
varcharin(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);

	VQ_RETURN_TEXT_P(varchar_input(s, static_cast<int>(strlen(s)), VQ_GETARG_INT32(2)));
}

Datum
varcharout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(text_to_cstring(reinterpret_cast<text *>(VQ_GETARG_POINTER(0))));
}

Datum
varcharrecv(VQ_FUNCTION_ARGS)
{
	int			nbytes;
	char	   *s = received_text(fcinfo, &nbytes);
	text	   *result = varchar_input(s, nbytes, VQ_GETARG_INT32(2));

	pfree(s);
	VQ_RETURN_TEXT_P(result);
}

Datum
varcharsend(VQ_FUNCTION_ARGS)
{
	return textsend(fcinfo);
}

/*
 * The length coercion: a value no longer in bytes than the limit cannot
 * have more characters than that, so it is returned without counting.
 */
Datum
varchar(VQ_FUNCTION_ARGS)
{
	text	   *source = VQ_GETARG_TEXT_PP(0);
	int32		limit = VQ_GETARG_INT32(1) - static_cast<int32>(VARHDRSZ);
	const char *s = VARDATA_ANY(source);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(source));

	if (limit < 0 || len <= limit)
		VQ_RETURN_TEXT_P(source);

	int			clip = clipped_length(s, len, limit, VQ_GETARG_BOOL(2), "character varying");

	if (clip == len)
		VQ_RETURN_TEXT_P(source);
	VQ_RETURN_TEXT_P(cstring_to_text_with_len(s, clip));
}

/*
 * A varchar coercion to a constant modifier that is no limit, or no
 * smaller than the source's own limit, changes no value: the planner
 * gets the source relabelled to the new modifier instead.
 */
Datum
varchar_transform(VQ_FUNCTION_ARGS)
{
	Node	   *source;
	int32		new_typmod;

	if (!coercion_call_target(reinterpret_cast<Node *>(VQ_GETARG_POINTER(0)), &source, &new_typmod))
		VQ_RETURN_POINTER(nullptr);

	int32		old_typmod = exprTypmod(source);
	int32		old_max = old_typmod - static_cast<int32>(VARHDRSZ);
	int32		new_max = new_typmod - static_cast<int32>(VARHDRSZ);

	if (new_typmod < 0 || (old_typmod >= 0 && old_max <= new_max))
		VQ_RETURN_POINTER(relabel_to_typmod(source, new_typmod));
	VQ_RETURN_POINTER(nullptr);
}
