/*
 * string_concat.cpp
 *	  Assembling strings from several values and taking them apart into
 *	  arrays: concatenation of any arguments with or without a separator
 *	  (and of text with a value of any other type, the || operators),
 *	  splitting text into a text array by a separator or into its
 *	  characters, joining the elements of any array into text, and the
 *	  string-concatenating aggregate.
 */
#include "vortaq.h"

#include "access/tupmacs.h"
#include "catalog/vq_type_oids.h"
#include "executor/aggcontext.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "parser/parse_coerce.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/string_search.h"

/* ---------- text to array ---------- */

/*
 * Adds the field of len bytes at p to the array being built, as a null when
 * its bytes equal the null-string.
 */
static ArrayBuildAccumulator *
add_field(ArrayBuildAccumulator *astate, const char *p, int len, const text *null_string)
{
	bool		isnull = null_string != nullptr &&
		static_cast<int>(VARSIZE_ANY_EXHDR(null_string)) == len &&
		memcmp(VARDATA_ANY(null_string), p, len) == 0;
	text	   *field = cstring_to_text_with_len(p, len);

	astate = accumArrayResult(astate, PointerGetDatum(field), isnull, type_oid::text,
							  CurrentMemoryContext);
	pfree(field);
	return astate;
}

static Datum
split_to_array(FunctionCallFrame *fcinfo)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();

	text	   *input = VQ_GETARG_TEXT_PP(0);
	const text *null_string = VQ_NARGS() > 2 && !VQ_ARGISNULL(2) ? VQ_GETARG_TEXT_PP(2)
		: nullptr;
	const char *start = VARDATA_ANY(input);
	const char *end = start + VARSIZE_ANY_EXHDR(input);
	ArrayBuildAccumulator *astate = nullptr;

	if (VQ_ARGISNULL(1))
	{
		/* No separator: one element per character. */
		if (start == end)
			VQ_RETURN_POINTER(construct_empty_array(type_oid::text));
		while (start < end)
		{
			InterruptCheck();

			int			len = vq_mblen(start);

			if (len > end - start)
				len = static_cast<int>(end - start);
			astate = add_field(astate, start, len, null_string);
			start += len;
		}
		VQ_RETURN_DATUM(makeArrayResult(astate, CurrentMemoryContext));
	}

	text	   *sep = VQ_GETARG_TEXT_PP(1);
	int			sep_bytes = static_cast<int>(VARSIZE_ANY_EXHDR(sep));
	SubstringSearch state;

	substring_search_init(input, sep, &state);
	if (state.haystack_len < 1)
	{
		substring_search_free(&state);
		VQ_RETURN_POINTER(construct_empty_array(type_oid::text));
	}
	if (state.needle_len < 1)
	{
		/* An empty separator: the whole input is the one element. */
		substring_search_free(&state);
		astate = add_field(nullptr, start, static_cast<int>(end - start), null_string);
		VQ_RETURN_DATUM(makeArrayResult(astate, CurrentMemoryContext));
	}

	int32		start_pos = 1;

	for (;;)
	{
		InterruptCheck();

		int32		pos = substring_search_next(start_pos, &state);
		int			len = pos > 0 ? chars_to_bytes(start, pos - start_pos)
			: static_cast<int>(end - start);

		astate = add_field(astate, start, len, null_string);
		if (pos == 0)
			break;
		start += len + sep_bytes;
		start_pos = pos + state.needle_len;
	}
	substring_search_free(&state);
	VQ_RETURN_DATUM(makeArrayResult(astate, CurrentMemoryContext));
}

Datum
text_to_array(VQ_FUNCTION_ARGS)
{
	return split_to_array(fcinfo);
}

Datum
text_to_array_null(VQ_FUNCTION_ARGS)
{
	return split_to_array(fcinfo);
}

/* ---------- array to text ---------- */

/*
 * The elements of array in storage order as text, sep between written
 * items; a null element is skipped without a null-string, else written as
 * it.  The element type's output function stays in the call's cache.
 */
static text *
join_array(FunctionCallFrame *fcinfo, ArrayHeader *array, const char *sep,
		   const char *null_string)
{
	int			nitems = ArrayGetNItems(array->dim_count, ARR_DIMS(array));

	if (nitems == 0)
		return cstring_to_text_with_len("", 0);

	ArrayIoCache *cache = array_output_cache(fcinfo, array->element_oid);
	char	   *p = ARR_DATA_PTR(array);
	const bits8 *bitmap = ARR_NULLBITMAP(array);
	bool		printed = false;
	StringInfoData buf;

	initStringInfo(&buf);
	for (int i = 0; i < nitems; i++)
	{
		if (bitmap != nullptr && (bitmap[i / 8] & (1 << (i % 8))) == 0)
		{
			if (null_string != nullptr)
			{
				if (printed)
					appendStringInfoString(&buf, sep);
				appendStringInfoString(&buf, null_string);
				printed = true;
			}
			continue;
		}

		Datum		value = fetch_att(p, cache->typbyval, cache->typlen);
		char	   *out = OutputFunctionCall(&cache->proc, value);

		if (printed)
			appendStringInfoString(&buf, sep);
		appendStringInfoString(&buf, out);
		printed = true;
		pfree(out);
		p = reinterpret_cast<char *>(att_align_nominal(
			reinterpret_cast<uintptr_t>(p) + array_element_size(PointerGetDatum(p), cache->typlen),
			cache->typalign));
	}

	text	   *result = cstring_to_text_with_len(buf.data, buf.content_length);

	pfree(buf.data);
	return result;
}

Datum
array_to_text(VQ_FUNCTION_ARGS)
{
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
	char	   *sep = text_to_cstring(VQ_GETARG_TEXT_PP(1));

	VQ_RETURN_TEXT_P(join_array(fcinfo, array, sep, nullptr));
}

Datum
array_to_text_null(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0) || VQ_ARGISNULL(1))
		VQ_RETURN_NULL();

	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(0));
	char	   *sep = text_to_cstring(VQ_GETARG_TEXT_PP(1));
	char	   *null_string = VQ_ARGISNULL(2) ? nullptr : text_to_cstring(VQ_GETARG_TEXT_PP(2));

	VQ_RETURN_TEXT_P(join_array(fcinfo, array, sep, null_string));
}

/* ---------- concatenation ---------- */

vq_attribute_noreturn static void
concat_type_unknown(void)
{
	elog(ERROR, "could not determine data type of concat() input");
	__builtin_unreachable();
}

/*
 * The text forms of the arguments from first_arg on, nulls skipped, sep
 * between them; null for a null variadic array.
 */
static text *
concat_arguments(FunctionCallFrame *fcinfo, const char *sep, int first_arg)
{
	if (get_fn_expr_variadic(fcinfo->flinfo))
	{
		if (VQ_ARGISNULL(first_arg))
			return nullptr;

		Oid			arr_type = get_fn_expr_argtype(fcinfo->flinfo, first_arg);

		if (!OidIsValid(arr_type))
			concat_type_unknown();
		if (!OidIsValid(get_base_element_type(arr_type)))
		{
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("VARIADIC argument must be an array")));
			__builtin_unreachable();
		}
		return join_array(fcinfo,
						  reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(first_arg)), sep,
						  nullptr);
	}

	StringInfoData buf;
	bool		printed = false;

	initStringInfo(&buf);
	for (int i = first_arg; i < VQ_NARGS(); i++)
	{
		if (VQ_ARGISNULL(i))
			continue;
		if (printed)
			appendStringInfoString(&buf, sep);
		printed = true;

		Oid			value_type = get_fn_expr_argtype(fcinfo->flinfo, i);
		Oid			output;
		bool		is_varlena;

		if (!OidIsValid(value_type))
			concat_type_unknown();
		getTypeOutputInfo(value_type, &output, &is_varlena);
		appendStringInfoString(&buf, OidOutputFunctionCall(output, VQ_GETARG_DATUM(i)));
	}

	text	   *result = cstring_to_text_with_len(buf.data, buf.content_length);

	pfree(buf.data);
	return result;
}

Datum
text_concat(VQ_FUNCTION_ARGS)
{
	text	   *result = concat_arguments(fcinfo, "", 0);

	if (result == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(result);
}

Datum
text_concat_ws(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();

	text	   *result = concat_arguments(fcinfo, text_to_cstring(VQ_GETARG_TEXT_PP(0)), 1);

	if (result == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(result);
}

/* How a value of one type becomes text for the || operators, kept in the call's cache. */
struct NonarrayTextCache
{
	Oid			type;
	VqCoercionPath path;		/* cast function, relabelling or output function */
	FunctionLookupInfo proc;
};

/*
 * The text of argument argno, a value of a type that is not an array, as
 * value::text gives it: the type's cast to text where it has one (a bool
 * is "true"), else its output function.
 */
static text *
nonarray_as_text(FunctionCallFrame *fcinfo, int argno)
{
	const Oid	type = get_fn_expr_argtype(fcinfo->flinfo, argno);

	if (!OidIsValid(type))
		concat_type_unknown();

	auto	   *cache = static_cast<NonarrayTextCache *>(fcinfo->flinfo->fn_extra);

	if (cache == nullptr || cache->type != type)
	{
		cache = static_cast<NonarrayTextCache *>(MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt,
																		sizeof(NonarrayTextCache)));
		Oid			func = InvalidOid;

		cache->type = type;
		cache->path = find_coercion_pathway(type_oid::text, type, COERCION_EXPLICIT, &func);
		if (cache->path != VQ_PATH_FUNCTION && cache->path != VQ_PATH_RELABEL)
		{
			bool		is_varlena;

			cache->path = VQ_PATH_VIA_IO;
			getTypeOutputInfo(type, &func, &is_varlena);
		}
		if (OidIsValid(func))
			fmgr_info_cxt(func, &cache->proc, fcinfo->flinfo->fn_mcxt);
		fcinfo->flinfo->fn_extra = cache;
	}

	const Datum value = VQ_GETARG_DATUM(argno);

	switch (cache->path)
	{
		case VQ_PATH_FUNCTION:
			return static_cast<text *>(VQ_DETOAST_DATUM_PACKED(FunctionCall1(&cache->proc, value)));
		case VQ_PATH_RELABEL:
			return static_cast<text *>(VQ_DETOAST_DATUM_PACKED(value));
		default:
			return cstring_to_text(OutputFunctionCall(&cache->proc, value));
	}
}

/* text || value and value || text (both strict, so neither is null). */
Datum
text_cat_nonarray(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(text_concat_pair(VQ_GETARG_TEXT_PP(0), nonarray_as_text(fcinfo, 1)));
}

Datum
nonarray_cat_text(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(text_concat_pair(nonarray_as_text(fcinfo, 0), VQ_GETARG_TEXT_PP(1)));
}

/* ---------- the string aggregate ---------- */

/* The aggregate's state, a buffer in the aggregate's memory context. */
static StringInfo
make_string_agg_state(FunctionCallFrame *fcinfo)
{
	MemoryContext aggcontext;

	if (!AggCheckCallContext(fcinfo, &aggcontext))
	{
		elog(ERROR, "string_agg_transfn called in non-aggregate context");
		__builtin_unreachable();
	}

	MemoryContext old = SwitchToMemoryContext(aggcontext);
	StringInfo	state = makeStringInfo();

	SwitchToMemoryContext(old);
	return state;
}

Datum
string_agg_transfn(VQ_FUNCTION_ARGS)
{
	StringInfo	state = VQ_ARGISNULL(0) ? nullptr
		: reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));

	/* A null value leaves the state alone, its delimiter included. */
	if (!VQ_ARGISNULL(1))
	{
		text	   *value = VQ_GETARG_TEXT_PP(1);

		if (state == nullptr)
			state = make_string_agg_state(fcinfo);
		else if (!VQ_ARGISNULL(2))
		{
			text	   *delimiter = VQ_GETARG_TEXT_PP(2);

			appendBinaryStringInfo(state, VARDATA_ANY(delimiter),
								   static_cast<int>(VARSIZE_ANY_EXHDR(delimiter)));
		}
		appendBinaryStringInfo(state, VARDATA_ANY(value),
							   static_cast<int>(VARSIZE_ANY_EXHDR(value)));
	}

	if (state == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_POINTER(state);
}

Datum
string_agg_finalfn(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();

	StringInfo	state = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));

	VQ_RETURN_TEXT_P(cstring_to_text_with_len(state->data, state->content_length));
}
