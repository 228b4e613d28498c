/*
 * rangetypes.cpp
 *	  Range values: packing two bounds and the flags byte into the stored
 *	  form and unpacking them again, the ordering of bounds, the canonical
 *	  forms of the discrete built-in range types, the text and binary forms
 *	  and the constructors named after each range type.
 *
 * Every range routine works through range_serialize, range_deserialize and
 * range_cmp_bounds: the bound values are stored in their element type's
 * own storage form (aligned from the start of the value, short headers
 * unaligned), so unpacking a bound of a by-reference type gives a pointer
 * into the range value itself.  The element type's facts, comparison,
 * canonical and difference functions come from the range type's
 * type-cache entry, which callers keep in their lookup record.
 */
#include "vortaq.h"

#include <cstring>

#include "access/tupmacs.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/rangetypes.h"
#include "utils/timestamp.h"
#include "utils/typcache.h"

namespace
{

/* What the four I/O routines keep between calls: the element's I/O function for their direction. */
struct RangeIOCache
{
	TypeCacheRecord *typcache;
	Oid			typiofunc;
	Oid			typioparam;
	FunctionLookupInfo proc;
};

TypeCacheRecord *
range_typcache_of(Oid rngtypid)
{
	TypeCacheRecord *typcache = lookup_type_cache(rngtypid, TYPECACHE_RANGE_INFO);

	if (typcache->rngelemtype == nullptr)
		elog(ERROR, "type %u is not a range type", rngtypid);
	return typcache;
}

void
fill_range_io_data(RangeIOCache *cache, Oid rngtypid, IOFuncSelector func, MemoryContext mcxt)
{
	int16		typlen;
	bool		typbyval;
	char		typalign;
	char		typdelim;

	cache->typcache = range_typcache_of(rngtypid);
	get_type_io_data(cache->typcache->rngelemtype->type_id, func, &typlen, &typbyval, &typalign, &typdelim,
					 &cache->typioparam, &cache->typiofunc);
	if (!OidIsValid(cache->typiofunc))
	{
		if (func == IOFunc_receive)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
							errmsg("no binary input function available for type %s",
								   format_type_be(cache->typcache->rngelemtype->type_id))));
		if (func == IOFunc_send)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
							errmsg("no binary output function available for type %s",
								   format_type_be(cache->typcache->rngelemtype->type_id))));
		elog(ERROR, "type %u has no text I/O function", cache->typcache->rngelemtype->type_id);
	}
	fmgr_info_cxt(cache->typiofunc, &cache->proc, mcxt);
}

/* The I/O cache of the call, rebuilt when the range type changed; a direct call gets a fresh one. */
RangeIOCache *
get_range_io_data(FunctionCallFrame *fcinfo, Oid rngtypid, IOFuncSelector func)
{
	FunctionLookupInfo *flinfo = fcinfo->flinfo;

	if (flinfo == nullptr)
	{
		auto	   *cache = palloc0_object<RangeIOCache>();

		fill_range_io_data(cache, rngtypid, func, CurrentMemoryContext);
		return cache;
	}

	auto	   *cache = static_cast<RangeIOCache *>(flinfo->fn_extra);

	if (cache == nullptr || cache->typcache->type_id != rngtypid)
	{
		if (cache == nullptr)
			cache = static_cast<RangeIOCache *>(MemoryContextAllocZero(flinfo->fn_mcxt, sizeof(RangeIOCache)));
		fill_range_io_data(cache, rngtypid, func, flinfo->fn_mcxt);
		flinfo->fn_extra = cache;
	}
	return cache;
}

/* ---------- storage of one bound ---------- */

/* A 4-byte-header value of a packable type that a 1-byte header can hold. */
bool
can_store_short(Datum value, char typstorage)
{
	const void *p = DatumGetPointer(value);

	return typstorage != 'p' && VARATT_IS_4B_U(p) && VARSIZE(p) - kVarHdrSz + 1 <= 127;
}

/* The offset after a bound stored at data_length (alignment included). */
Size
bound_storage_size(Size data_length, Datum val, bool typbyval, char typalign, int16 typlen, char typstorage)
{
	if (!typbyval && typlen == -1)
	{
		const void *p = DatumGetPointer(val);

		if (VARATT_IS_EXTERNAL(p))
			elog(ERROR, "cannot store a toast pointer inside a range");
		if (VARATT_IS_SHORT(p))
			return data_length + VARSIZE_1B(p);
		if (can_store_short(val, typstorage))
			return data_length + (VARSIZE(p) - kVarHdrSz + 1);
		return att_align_nominal(data_length, typalign) + VARSIZE(p);
	}
	if (typlen == -2)
		return data_length + strlen(DatumGetCString(val)) + 1;
	return att_align_nominal(data_length, typalign) + typlen;
}

/* Writes one bound at offset off of base (zeroed beforehand); returns the offset after it. */
Size
datum_write(char *base, Size off, Datum datum, bool typbyval, char typalign, int16 typlen, char typstorage)
{
	if (typbyval)
	{
		off = att_align_nominal(off, typalign);
		store_att_byval(base + off, datum, typlen);
		return off + typlen;
	}
	if (typlen == -1)
	{
		const char *val = DatumGetPointer(datum);

		if (VARATT_IS_EXTERNAL(val))
			elog(ERROR, "cannot store a toast pointer inside a range");
		if (VARATT_IS_SHORT(val))
		{
			Size		len = VARSIZE_1B(val);

			memcpy(base + off, val, len);
			return off + len;
		}
		if (can_store_short(datum, typstorage))
		{
			Size		len = VARSIZE(val) - kVarHdrSz + 1;

			SET_VARSIZE_1B(base + off, len);
			memcpy(base + off + 1, val + kVarHdrSz, len - 1);
			return off + len;
		}
		off = att_align_nominal(off, typalign);
		memcpy(base + off, val, VARSIZE(val));
		return off + VARSIZE(val);
	}
	if (typlen == -2)
	{
		Size		len = strlen(DatumGetCString(datum)) + 1;

		memcpy(base + off, DatumGetPointer(datum), len);
		return off + len;
	}
	off = att_align_nominal(off, typalign);
	memcpy(base + off, DatumGetPointer(datum), typlen);
	return off + typlen;
}

/* Reads the bound stored at *off of base and moves *off past it. */
Datum
datum_fetch(const char *base, Size *off, bool typbyval, char typalign, int16 typlen)
{
	Size		at = typlen == -2 ? *off : att_align_pointer(*off, typalign, typlen, base + *off);
	Datum		d = fetch_att(base + at, typbyval, typlen);

	*off = att_addlength_pointer(at, typlen, base + at);
	return d;
}

/* A variable-length bound expanded out of line or out of compression; 1-byte headers are kept. */
Datum
bound_for_storage(Datum val, int16 typlen)
{
	if (typlen == -1)
		return PointerGetDatum(vq_detoast_datum_packed(reinterpret_cast<struct varlena *>(DatumGetPointer(val))));
	return val;
}

/* ---------- text form ---------- */

bool
range_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void
malformed_range(const char *string, const char *detail)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					errmsg("malformed range literal: \"%s\"", string), errdetail("%s", detail)));
	__builtin_unreachable();
}

bool
bound_terminator(char c)
{
	return c == ',' || c == ')' || c == ']';
}

/*
 * One bound's text from ptr: null (infinite) when it is empty, else the
 * characters up to the unquoted terminator, quotes and backslashes
 * resolved.  Returns the position of the terminator.
 */
const char *
range_parse_bound(const char *string, const char *ptr, char **bound_str, bool *infinite)
{
	if (bound_terminator(*ptr))
	{
		*bound_str = nullptr;
		*infinite = true;
		return ptr;
	}

	StringInfoData buf;
	bool		inquote = false;

	initStringInfo(&buf);
	while (inquote || !bound_terminator(*ptr))
	{
		char		ch = *ptr++;

		if (ch == '\0')
			malformed_range(string, "Unexpected end of input.");
		if (ch == '\\')
		{
			if (*ptr == '\0')
				malformed_range(string, "Unexpected end of input.");
			appendStringInfoChar(&buf, *ptr++);
		}
		else if (ch == '"')
		{
			if (!inquote)
				inquote = true;
			else if (*ptr == '"')
			{
				/* two quotes in a row inside quotes are one quote */
				appendStringInfoChar(&buf, *ptr++);
			}
			else
				inquote = false;
		}
		else
			appendStringInfoChar(&buf, ch);
	}
	*bound_str = buf.data;
	*infinite = false;
	return ptr;
}

/* The flags and bound texts of a range literal (bound texts null where infinite or empty). */
void
range_parse(const char *string, uint8 *flags, char **lbound_str, char **ubound_str)
{
	const char *ptr = string;
	bool		infinite;

	*flags = 0;
	*lbound_str = nullptr;
	*ubound_str = nullptr;
	while (range_space(*ptr))
		ptr++;

	if (vq_strncasecmp(ptr, "empty", 5) == 0)
	{
		*flags = RV_EMPTY;
		ptr += 5;
		while (range_space(*ptr))
			ptr++;
		if (*ptr != '\0')
			malformed_range(string, "Junk after \"empty\" key word.");
		return;
	}

	if (*ptr == '[')
		*flags |= RV_LOWER_INCLUSIVE;
	else if (*ptr != '(')
		malformed_range(string, "Missing left parenthesis or bracket.");
	ptr++;

	ptr = range_parse_bound(string, ptr, lbound_str, &infinite);
	if (infinite)
		*flags |= RV_LOWER_INFINITE;
	if (*ptr != ',')
		malformed_range(string, "Missing comma after lower bound.");
	ptr++;

	ptr = range_parse_bound(string, ptr, ubound_str, &infinite);
	if (infinite)
		*flags |= RV_UPPER_INFINITE;
	if (*ptr == ']')
		*flags |= RV_UPPER_INCLUSIVE;
	else if (*ptr != ')')
		malformed_range(string, "Too many commas.");
	ptr++;

	while (range_space(*ptr))
		ptr++;
	if (*ptr != '\0')
		malformed_range(string, "Junk after right parenthesis or bracket.");
}

/* Appends one bound's text, in double quotes when it would not read back bare. */
void
append_bound_text(StringInfo buf, const char *value)
{
	bool		quote = value[0] == '\0';

	for (const char *p = value; *p; p++)
	{
		char		ch = *p;

		if (ch == '"' || ch == '\\' || ch == '(' || ch == ')' || ch == '[' || ch == ']' || ch == ',' ||
			range_space(ch))
		{
			quote = true;
			break;
		}
	}
	if (quote)
		appendStringInfoChar(buf, '"');
	for (const char *p = value; *p; p++)
	{
		if (*p == '"' || *p == '\\')
			appendStringInfoChar(buf, *p);
		appendStringInfoChar(buf, *p);
	}
	if (quote)
		appendStringInfoChar(buf, '"');
}

/* The flags of the three-argument constructor's text: "[]", "[)", "(]" or "()". */
uint8
range_parse_flags(const char *flags_str)
{
	uint8		flags = 0;

	if (flags_str[0] == '\0' || flags_str[1] == '\0' || flags_str[2] != '\0' ||
		(flags_str[0] != '[' && flags_str[0] != '(') || (flags_str[1] != ']' && flags_str[1] != ')'))
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid range bound flags"),
						errhint("Valid values are \"[]\", \"[)\", \"(]\", and \"()\".")));
	if (flags_str[0] == '[')
		flags |= RV_LOWER_INCLUSIVE;
	if (flags_str[1] == ']')
		flags |= RV_UPPER_INCLUSIVE;
	return flags;
}

/* Bounds of a constructor's arguments: a null argument is an infinite bound. */
RangeBoundValue
constructor_bound(FunctionCallFrame *fcinfo, int arg, bool inclusive, bool lower)
{
	RangeBoundValue b;

	b.infinite = VQ_ARGISNULL(arg);
	b.val = b.infinite ? Datum(0) : VQ_GETARG_DATUM(arg);
	b.inclusive = inclusive;
	b.lower = lower;
	return b;
}

/*
 * The range type a constructor builds: the result type of its call, or,
 * called without an expression, its row's own result type (each
 * constructor row names one range type, so the two agree).
 */
TypeCacheRecord *
constructor_typcache(FunctionCallFrame *fcinfo)
{
	Oid			rngtypid = get_fn_expr_rettype(fcinfo->flinfo);

	if (!OidIsValid(rngtypid) && fcinfo->flinfo != nullptr)
		rngtypid = get_func_rettype(fcinfo->flinfo->fn_oid);
	return range_get_typcache(fcinfo, rngtypid);
}

/*
 * The canonical form of a discrete range: a finite exclusive lower bound
 * becomes inclusive one step up, a finite inclusive upper bound exclusive
 * one step up; built without canonicalising again, so (1,2) becomes empty.
 */
Datum
canonical_discrete(FunctionCallFrame *fcinfo, VqFunction plus, Datum one)
{
	RangeValue *r = VQ_GETARG_RANGE(0);
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, r->rangetypid);
	RangeBoundValue lower;
	RangeBoundValue upper;
	bool		empty;

	range_deserialize(typcache, r, &lower, &upper, &empty);
	if (empty)
		VQ_RETURN_RANGE(r);
	if (!lower.infinite && !lower.inclusive)
	{
		lower.val = DirectFunctionCall2(plus, lower.val, one);
		lower.inclusive = true;
	}
	if (!upper.infinite && upper.inclusive)
	{
		upper.val = DirectFunctionCall2(plus, upper.val, one);
		upper.inclusive = false;
	}
	VQ_RETURN_RANGE(range_serialize(typcache, &lower, &upper, false));
}

}								/* namespace */

/* ---------- representation ---------- */

TypeCacheRecord *
range_get_typcache(FunctionCallFrame *fcinfo, Oid rngtypid)
{
	FunctionLookupInfo *flinfo = fcinfo->flinfo;
	auto	   *typcache = flinfo ? static_cast<TypeCacheRecord *>(flinfo->fn_extra) : nullptr;

	if (typcache == nullptr || typcache->type_id != rngtypid)
	{
		typcache = range_typcache_of(rngtypid);
		if (flinfo)
			flinfo->fn_extra = typcache;
	}
	return typcache;
}

RangeValue *
range_serialize(TypeCacheRecord *typcache, RangeBoundValue *lower, RangeBoundValue *upper, bool empty)
{
	uint8		flags = 0;

	if (!empty)
	{
		int			cmp = range_cmp_bound_values(typcache, lower, upper);

		if (cmp > 0)
			ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
							errmsg("range lower bound must be less than or equal to range upper bound")));
		if (cmp == 0 && !(lower->inclusive && upper->inclusive))
			empty = true;
	}
	if (empty)
		flags = RV_EMPTY;
	else
	{
		flags |= lower->infinite ? RV_LOWER_INFINITE : (lower->inclusive ? RV_LOWER_INCLUSIVE : 0);
		flags |= upper->infinite ? RV_UPPER_INFINITE : (upper->inclusive ? RV_UPPER_INCLUSIVE : 0);
	}

	const TypeCacheRecord *elem = typcache->rngelemtype;
	const int16 typlen = elem->typlen;
	const bool	typbyval = elem->typbyval;
	const char	typalign = elem->typalign;
	const char	typstorage = elem->typstorage;
	Datum		lval = 0;
	Datum		uval = 0;
	Size		msize = sizeof(RangeValue);

	if (range_has_lower(flags))
	{
		lval = bound_for_storage(lower->val, typlen);
		msize = bound_storage_size(msize, lval, typbyval, typalign, typlen, typstorage);
	}
	if (range_has_upper(flags))
	{
		uval = bound_for_storage(upper->val, typlen);
		msize = bound_storage_size(msize, uval, typbyval, typalign, typlen, typstorage);
	}
	msize += sizeof(uint8);

	auto	   *range = static_cast<RangeValue *>(palloc0(msize));
	char	   *base = reinterpret_cast<char *>(range);
	Size		off = sizeof(RangeValue);

	SET_VARSIZE(range, msize);
	range->rangetypid = typcache->type_id;
	if (range_has_lower(flags))
		off = datum_write(base, off, lval, typbyval, typalign, typlen, typstorage);
	if (range_has_upper(flags))
		off = datum_write(base, off, uval, typbyval, typalign, typlen, typstorage);
	Assert(off + 1 == msize);
	base[msize - 1] = static_cast<char>(flags);
	return range;
}

void
range_deserialize(TypeCacheRecord *typcache, const RangeValue *range, RangeBoundValue *lower,
				  RangeBoundValue *upper, bool *empty)
{
	Assert(range->rangetypid == typcache->type_id);

	const TypeCacheRecord *elem = typcache->rngelemtype;
	const char *base = reinterpret_cast<const char *>(range);
	const uint8 flags = range_get_flags(range);
	Size		off = sizeof(RangeValue);
	Datum		lval = 0;
	Datum		uval = 0;

	if (range_has_lower(flags))
		lval = datum_fetch(base, &off, elem->typbyval, elem->typalign, elem->typlen);
	if (range_has_upper(flags))
		uval = datum_fetch(base, &off, elem->typbyval, elem->typalign, elem->typlen);

	*empty = (flags & RV_EMPTY) != 0;
	lower->val = lval;
	lower->infinite = (flags & RV_LOWER_INFINITE) != 0;
	lower->inclusive = (flags & RV_LOWER_INCLUSIVE) != 0;
	lower->lower = true;
	upper->val = uval;
	upper->infinite = (flags & RV_UPPER_INFINITE) != 0;
	upper->inclusive = (flags & RV_UPPER_INCLUSIVE) != 0;
	upper->lower = false;
}

uint8
range_get_flags(const RangeValue *range)
{
	return static_cast<uint8>(reinterpret_cast<const char *>(range)[VARSIZE(range) - 1]);
}

void
range_set_contain_empty(RangeValue *range)
{
	reinterpret_cast<char *>(range)[VARSIZE(range) - 1] |= static_cast<char>(RV_HOLDS_EMPTY);
}

RangeValue *
make_range(TypeCacheRecord *typcache, RangeBoundValue *lower, RangeBoundValue *upper, bool empty)
{
	RangeValue *range = range_serialize(typcache, lower, upper, empty);

	if (OidIsValid(typcache->rng_canonical_finfo.fn_oid) && !(range_get_flags(range) & RV_EMPTY))
		range = DatumGetRangeValue(FunctionCall1(&typcache->rng_canonical_finfo, RangeValueGetDatum(range)));
	return range;
}

RangeValue *
make_empty_range(TypeCacheRecord *typcache)
{
	RangeBoundValue lower = {0, false, false, true};
	RangeBoundValue upper = {0, false, false, false};

	return make_range(typcache, &lower, &upper, true);
}

int
range_cmp_bound_values(TypeCacheRecord *typcache, const RangeBoundValue *b1, const RangeBoundValue *b2)
{
	if (b1->infinite && b2->infinite)
	{
		if (b1->lower == b2->lower)
			return 0;
		return b1->lower ? -1 : 1;
	}
	if (b1->infinite)
		return b1->lower ? -1 : 1;
	if (b2->infinite)
		return b2->lower ? 1 : -1;
	return DatumGetInt32(FunctionCall2Coll(&typcache->rng_cmp_proc_finfo, typcache->rng_collation, b1->val,
										   b2->val));
}

int
range_cmp_bounds(TypeCacheRecord *typcache, const RangeBoundValue *b1, const RangeBoundValue *b2)
{
	int			result = range_cmp_bound_values(typcache, b1, b2);

	if (result != 0 || (b1->infinite && b2->infinite) || b1->infinite || b2->infinite)
		return result;

	/* Equal values: an exclusive lower bound sorts after, an exclusive upper bound before, an inclusive one. */
	if (!b1->inclusive && !b2->inclusive)
	{
		if (b1->lower == b2->lower)
			return 0;
		return b1->lower ? 1 : -1;
	}
	if (!b1->inclusive)
		return b1->lower ? 1 : -1;
	if (!b2->inclusive)
		return b2->lower ? -1 : 1;
	return 0;
}

/* ---------- text and binary forms ---------- */

Datum
range_in(VQ_FUNCTION_ARGS)
{
	char	   *input = VQ_GETARG_CSTRING(0);
	Oid			rngtypid = VQ_GETARG_OID(1);
	int32		typmod = VQ_GETARG_INT32(2);

	check_stack_depth();

	RangeIOCache *cache = get_range_io_data(fcinfo, rngtypid, IOFunc_input);
	uint8		flags;
	char	   *lbound_str;
	char	   *ubound_str;

	range_parse(input, &flags, &lbound_str, &ubound_str);

	RangeBoundValue lower = {0, (flags & RV_LOWER_INFINITE) != 0, (flags & RV_LOWER_INCLUSIVE) != 0, true};
	RangeBoundValue upper = {0, (flags & RV_UPPER_INFINITE) != 0, (flags & RV_UPPER_INCLUSIVE) != 0, false};

	if (lbound_str != nullptr)
		lower.val = InputFunctionCall(&cache->proc, lbound_str, cache->typioparam, typmod);
	if (ubound_str != nullptr)
		upper.val = InputFunctionCall(&cache->proc, ubound_str, cache->typioparam, typmod);
	VQ_RETURN_RANGE(make_range(cache->typcache, &lower, &upper, (flags & RV_EMPTY) != 0));
}

Datum
range_out(VQ_FUNCTION_ARGS)
{
	RangeValue *range = VQ_GETARG_RANGE(0);

	check_stack_depth();

	RangeIOCache *cache = get_range_io_data(fcinfo, range->rangetypid, IOFunc_output);
	RangeBoundValue lower;
	RangeBoundValue upper;
	bool		empty;

	range_deserialize(cache->typcache, range, &lower, &upper, &empty);
	if (empty)
		VQ_RETURN_CSTRING(pstrdup("empty"));

	const uint8 flags = range_get_flags(range);
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfoChar(&buf, (flags & RV_LOWER_INCLUSIVE) ? '[' : '(');
	if (range_has_lower(flags))
		append_bound_text(&buf, OutputFunctionCall(&cache->proc, lower.val));
	appendStringInfoChar(&buf, ',');
	if (range_has_upper(flags))
		append_bound_text(&buf, OutputFunctionCall(&cache->proc, upper.val));
	appendStringInfoChar(&buf, (flags & RV_UPPER_INCLUSIVE) ? ']' : ')');
	VQ_RETURN_CSTRING(buf.data);
}

namespace
{

/* One bound of a binary message: its length, then that many bytes for the element's receive function. */
Datum
receive_bound(StringInfo msg, RangeIOCache *cache, int32 typmod)
{
	int			len = static_cast<int>(wq_getmsgint(msg, 4));
	const char *data = wq_getmsgbytes(msg, len);
	StringInfoData bound;

	initStringInfo(&bound);
	appendBinaryStringInfo(&bound, data, len);

	Datum		val = ReceiveFunctionCall(&cache->proc, &bound, cache->typioparam, typmod);

	pfree(bound.data);
	return val;
}

void
send_bound(StringInfo buf, RangeIOCache *cache, Datum val)
{
	bytea	   *bytes = SendFunctionCall(&cache->proc, val);
	int			len = static_cast<int>(VARSIZE(bytes) - kVarHdrSz);

	wq_sendint(buf, len, 4);
	wq_sendbytes(buf, VARDATA(bytes), len);
}

}								/* namespace */

Datum
range_recv(VQ_FUNCTION_ARGS)
{
	auto	   *msg = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	Oid			rngtypid = VQ_GETARG_OID(1);
	int32		typmod = VQ_GETARG_INT32(2);

	check_stack_depth();

	RangeIOCache *cache = get_range_io_data(fcinfo, rngtypid, IOFunc_receive);
	/* the reserved bits are dropped: only these five have a meaning on the wire */
	const uint8 flags = static_cast<uint8>(wq_getmsgbyte(msg)) &
		(RV_EMPTY | RV_LOWER_INCLUSIVE | RV_UPPER_INCLUSIVE | RV_LOWER_INFINITE | RV_UPPER_INFINITE);
	RangeBoundValue lower = {0, (flags & RV_LOWER_INFINITE) != 0, (flags & RV_LOWER_INCLUSIVE) != 0, true};
	RangeBoundValue upper = {0, (flags & RV_UPPER_INFINITE) != 0, (flags & RV_UPPER_INCLUSIVE) != 0, false};

	if (!(flags & (RV_EMPTY | RV_LOWER_INFINITE)))
		lower.val = receive_bound(msg, cache, typmod);
	if (!(flags & (RV_EMPTY | RV_UPPER_INFINITE)))
		upper.val = receive_bound(msg, cache, typmod);
	wq_getmsgend(msg);
	VQ_RETURN_RANGE(make_range(cache->typcache, &lower, &upper, (flags & RV_EMPTY) != 0));
}

Datum
range_send(VQ_FUNCTION_ARGS)
{
	RangeValue *range = VQ_GETARG_RANGE(0);

	check_stack_depth();

	RangeIOCache *cache = get_range_io_data(fcinfo, range->rangetypid, IOFunc_send);
	RangeBoundValue lower;
	RangeBoundValue upper;
	bool		empty;
	const uint8 flags = range_get_flags(range);
	StringInfoData buf;

	range_deserialize(cache->typcache, range, &lower, &upper, &empty);
	wq_begintypsend(&buf);
	wq_sendbyte(&buf, flags);
	if (range_has_lower(flags))
		send_bound(&buf, cache, lower.val);
	if (range_has_upper(flags))
		send_bound(&buf, cache, upper.val);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* ---------- constructors ---------- */

Datum
range_constructor2(VQ_FUNCTION_ARGS)
{
	TypeCacheRecord *typcache = constructor_typcache(fcinfo);
	RangeBoundValue lower = constructor_bound(fcinfo, 0, true, true);
	RangeBoundValue upper = constructor_bound(fcinfo, 1, false, false);

	VQ_RETURN_RANGE(make_range(typcache, &lower, &upper, false));
}

Datum
range_constructor3(VQ_FUNCTION_ARGS)
{
	TypeCacheRecord *typcache = constructor_typcache(fcinfo);

	if (VQ_ARGISNULL(2))
		ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
						errmsg("range constructor flags argument must not be null")));

	const uint8 flags = range_parse_flags(text_to_cstring(VQ_GETARG_TEXT_PP(2)));
	RangeBoundValue lower = constructor_bound(fcinfo, 0, (flags & RV_LOWER_INCLUSIVE) != 0, true);
	RangeBoundValue upper = constructor_bound(fcinfo, 1, (flags & RV_UPPER_INCLUSIVE) != 0, false);

	VQ_RETURN_RANGE(make_range(typcache, &lower, &upper, false));
}

/* ---------- canonical functions and subtype differences of the built-in range types ---------- */

Datum
int4range_canonical(VQ_FUNCTION_ARGS)
{
	return canonical_discrete(fcinfo, int4pl, Int32GetDatum(1));
}

Datum
int8range_canonical(VQ_FUNCTION_ARGS)
{
	return canonical_discrete(fcinfo, int8pl, Int64GetDatum(1));
}

Datum
daterange_canonical(VQ_FUNCTION_ARGS)
{
	return canonical_discrete(fcinfo, date_pli, Int32GetDatum(1));
}

Datum
int4range_subdiff(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(static_cast<double>(VQ_GETARG_INT32(0)) - static_cast<double>(VQ_GETARG_INT32(1)));
}

Datum
int8range_subdiff(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(static_cast<double>(VQ_GETARG_INT64(0)) - static_cast<double>(VQ_GETARG_INT64(1)));
}

Datum
numrange_subdiff(VQ_FUNCTION_ARGS)
{
	Datum		diff = DirectFunctionCall2(numeric_sub, VQ_GETARG_DATUM(0), VQ_GETARG_DATUM(1));

	return DirectFunctionCall1(numeric_float8, diff);
}

Datum
daterange_subdiff(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(static_cast<double>(static_cast<int64>(VQ_GETARG_INT32(0)) - VQ_GETARG_INT32(1)));
}

namespace
{

/* Seconds from b to a; the difference of two int64 microsecond counts may not fit an int64. */
double
timestamp_seconds_between(Timestamp a, Timestamp b)
{
	int64		diff;

	if (__builtin_sub_overflow(a, b, &diff))
		return (static_cast<double>(a) - static_cast<double>(b)) / 1000000.0;
	return static_cast<double>(diff) / 1000000.0;
}

}								/* namespace */

Datum
tsrange_subdiff(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(timestamp_seconds_between(VQ_GETARG_INT64(0), VQ_GETARG_INT64(1)));
}

Datum
tstzrange_subdiff(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(timestamp_seconds_between(VQ_GETARG_INT64(0), VQ_GETARG_INT64(1)));
}

/* ---------- element accessors ---------- */

namespace
{

/* The range argument unpacked with its type entry. */
struct UnpackedRange
{
	RangeValue *range;
	RangeBoundValue lower;
	RangeBoundValue upper;
	bool		empty;
};

UnpackedRange
unpack_arg(FunctionCallFrame *fcinfo, int n)
{
	UnpackedRange u;

	u.range = VQ_GETARG_RANGE(n);
	range_deserialize(range_get_typcache(fcinfo, u.range->rangetypid), u.range, &u.lower, &u.upper, &u.empty);
	return u;
}

}								/* namespace */

Datum
range_lower(VQ_FUNCTION_ARGS)
{
	UnpackedRange u = unpack_arg(fcinfo, 0);

	if (u.empty || u.lower.infinite)
		VQ_RETURN_NULL();
	VQ_RETURN_DATUM(u.lower.val);
}

Datum
range_upper(VQ_FUNCTION_ARGS)
{
	UnpackedRange u = unpack_arg(fcinfo, 0);

	if (u.empty || u.upper.infinite)
		VQ_RETURN_NULL();
	VQ_RETURN_DATUM(u.upper.val);
}

namespace
{

/* Whether the range argument's flags byte has the bit (none but 0x01 is set on an empty range). */
Datum
flag_of_arg(FunctionCallFrame *fcinfo, uint8 bit)
{
	VQ_RETURN_BOOL((range_get_flags(VQ_GETARG_RANGE(0)) & bit) != 0);
}

}								/* namespace */

Datum
range_empty(VQ_FUNCTION_ARGS)
{
	return flag_of_arg(fcinfo, RV_EMPTY);
}

Datum
range_lower_inc(VQ_FUNCTION_ARGS)
{
	return flag_of_arg(fcinfo, RV_LOWER_INCLUSIVE);
}

Datum
range_upper_inc(VQ_FUNCTION_ARGS)
{
	return flag_of_arg(fcinfo, RV_UPPER_INCLUSIVE);
}

Datum
range_lower_inf(VQ_FUNCTION_ARGS)
{
	return flag_of_arg(fcinfo, RV_LOWER_INFINITE);
}

Datum
range_upper_inf(VQ_FUNCTION_ARGS)
{
	return flag_of_arg(fcinfo, RV_UPPER_INFINITE);
}
