/*
 * jsonfuncs.cpp
 *	  Reading inside json values: the top-level keys, one member, one array
 *	  element or the value at a path (in a json and a text flavour), the
 *	  length of an array, objects and arrays expanded into rows, and objects
 *	  turned into rows of a composite type.
 *
 * Nothing parsed is kept: every function runs the parser over the whole
 * document with callbacks of its own, which work from the parser's nesting
 * level and token positions and cut their results out of the document's
 * text.  So a syntax error anywhere is raised even when the wanted value
 * was already found.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/executor.h"
#include "fmgr.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/json.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"
#include "vq_varlena.h"

namespace
{

[[noreturn]] void
raise_22023(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
	__builtin_unreachable();
}

/* A parse of the whole document with these callbacks. */
void
parse_with(JsonLexContext *lex, void *state, JsonParseCallbacks cb)
{
	cb.state = state;
	vq_parse_json(lex, &cb);
}

/* The document's bytes [start, end) as a new text or json value. */
text *
raw_text(const char *start, const char *end)
{
	return cstring_to_text_with_len(start, static_cast<int>(end - start));
}

/* ---------- extraction of one value ---------- */

enum JsonSearchMode
{
	JSM_FIELD,
	JSM_INDEX,
	JSM_PATH
};

struct JsonSearchState
{
	JsonLexContext *context;
	JsonSearchMode mode;
	int32		wanted_index;
	int32		element_counter;
	const char *wanted_name;
	const char *result_start;
	text	   *result;
	bool		text_flavour;
	bool		take_next_scalar;
	char	  **path_names;
	int32	   *path_indexes;
	bool	   *path_ok;
	int32	   *level_counters;
	int32		path_length;
};

/* The chosen value begins: its de-escaped string later, or its raw text from here. */
void
choose_value(JsonSearchState *s)
{
	if (s->text_flavour && s->context->token_kind == JTK_STRING)
		s->take_next_scalar = true;
	else
		s->result_start = s->context->token_begin;
}

/* The chosen value ends. */
void
take_value(JsonSearchState *s, bool is_null)
{
	if (s->result_start == nullptr)
		return;
	s->result = is_null && s->text_flavour ? nullptr
		: raw_text(s->result_start, s->context->previous_token_end);
	s->result_start = nullptr;
}

void
get_object_start(void *state)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);

	if (s->context->depth == 0 && s->mode == JSM_INDEX)
		raise_22023("cannot extract array element from a non-array");
}

void
get_array_start(void *state)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);
	int			level = s->context->depth;

	if (level == 0 && s->mode == JSM_FIELD)
		raise_22023("cannot extract field from a non-object");
	if (s->mode == JSM_PATH && level < s->path_length)
		s->level_counters[level] = -1;
}

void
get_scalar(void *state, char *token_text, JsonTokenKind kind)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);

	if (s->context->depth == 0 && s->mode != JSM_PATH)
		raise_22023("cannot extract element from a scalar");
	if (s->take_next_scalar)
	{
		s->result = cstring_to_text(token_text);
		s->take_next_scalar = false;
	}
}

/* Which member test holds at this level: 0 none, 1 the wanted field, 2 a path step. */
int
member_match(const JsonSearchState *s, const char *name, int level)
{
	if (level == 1 && s->mode == JSM_FIELD && strcmp(name, s->wanted_name) == 0)
		return 1;
	if (s->mode == JSM_PATH && level <= s->path_length && s->path_ok[level - 1] &&
		strcmp(name, s->path_names[level - 1]) == 0)
		return 2;
	return 0;
}

void
get_member_begin(void *state, char *name, bool is_null)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);
	int			level = s->context->depth;
	int			match = member_match(s, name, level);

	if (match == 0)
		return;
	/* a later duplicate overrides an earlier one */
	s->result = nullptr;
	s->result_start = nullptr;
	s->take_next_scalar = false;
	if (match == 2 && level < s->path_length)
		s->path_ok[level] = true;
	else
		choose_value(s);
}

void
get_member_end(void *state, char *name, bool is_null)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);
	int			level = s->context->depth;
	int			match = member_match(s, name, level);

	if (match == 0)
		return;
	if (match == 2 && level < s->path_length)
		s->path_ok[level] = false;
	else
		take_value(s, is_null);
}

void
get_element_begin(void *state, bool is_null)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);
	int			level = s->context->depth;

	if (s->mode == JSM_INDEX)
	{
		if (level == 1 && ++s->element_counter == s->wanted_index)
			choose_value(s);
	}
	else if (level <= s->path_length && s->path_ok[level - 1] &&
			 ++s->level_counters[level - 1] == s->path_indexes[level - 1])
	{
		if (level == s->path_length)
			choose_value(s);
		else
			s->path_ok[level] = true;
	}
}

void
get_element_end(void *state, bool is_null)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);
	int			level = s->context->depth;

	if (s->mode == JSM_INDEX)
	{
		if (level == 1 && s->element_counter == s->wanted_index)
			take_value(s, is_null);
	}
	else if (level <= s->path_length && s->path_ok[level - 1] &&
			 s->level_counters[level - 1] == s->path_indexes[level - 1])
	{
		if (level < s->path_length)
			s->path_ok[level] = false;
		else
			take_value(s, is_null);
	}
}

text *
json_search_worker(text *json, const char *name, int32 index, char **path_names,
				   int32 *path_indexes, int32 path_length, bool text_flavour)
{
	JsonSearchState *s = palloc0_object<JsonSearchState>();
	JsonParseCallbacks cb = {};

	s->context = makeJsonLexContext(json, true);
	s->text_flavour = text_flavour;
	cb.on_object_begin = get_object_start;
	cb.on_array_begin = get_array_start;
	cb.on_scalar = get_scalar;
	if (name != nullptr)
	{
		s->mode = JSM_FIELD;
		s->wanted_name = name;
	}
	else if (path_names != nullptr)
	{
		s->mode = JSM_PATH;
		s->path_names = path_names;
		s->path_indexes = path_indexes;
		s->path_length = path_length;
		s->path_ok = static_cast<bool *>(palloc0(sizeof(bool) * static_cast<size_t>(path_length)));
		s->path_ok[0] = true;
		s->level_counters = static_cast<int32 *>(palloc0(sizeof(int32) * static_cast<size_t>(path_length)));
	}
	else
	{
		s->mode = JSM_INDEX;
		s->wanted_index = index;
		s->element_counter = -1;
	}
	if (s->mode != JSM_INDEX)
	{
		cb.on_member_begin = get_member_begin;
		cb.on_member_end = get_member_end;
	}
	if (s->mode != JSM_FIELD)
	{
		cb.on_element_begin = get_element_begin;
		cb.on_element_end = get_element_end;
	}
	parse_with(s->context, s, cb);
	return s->result;
}

/* A path element as an array position: a whole base-10 integer >= 0, else -1. */
int32
path_position(const char *element)
{
	char	   *end;

	errno = 0;

	long		v = strtol(element, &end, 10);

	if (end == element || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX)
		return -1;
	return static_cast<int32>(v);
}

Datum
get_path_all(FunctionCallFrame *fcinfo, bool text_flavour)
{
	text	   *json = VQ_GETARG_TEXT_P(0);
	ArrayHeader *path = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(1)));

	if (array_contains_nulls(path))
		raise_22023("cannot call function with null path elements");

	Datum	   *elems;
	int			n;

	deconstruct_array(path, type_oid::text, -1, false, 'i', &elems, nullptr, &n);
	if (n <= 0)
		VQ_RETURN_NULL();

	char	  **names = static_cast<char **>(palloc(sizeof(char *) * static_cast<size_t>(n)));
	int32	   *indexes = static_cast<int32 *>(palloc(sizeof(int32) * static_cast<size_t>(n)));

	for (int i = 0; i < n; i++)
	{
		names[i] = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(elems[i])));
		if (names[i][0] == '\0')
			raise_22023("cannot call function with empty path elements");
		indexes[i] = path_position(names[i]);
	}

	text	   *result = json_search_worker(json, nullptr, -1, names, indexes, n, text_flavour);

	if (result == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(result);
}

Datum
search_result(FunctionCallFrame *fcinfo, text *result)
{
	if (result == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(result);
}

}							/* namespace */

Datum
json_object_field(VQ_FUNCTION_ARGS)
{
	return search_result(fcinfo, json_search_worker(VQ_GETARG_TEXT_P(0),
													text_to_cstring(VQ_GETARG_TEXT_PP(1)), -1,
													nullptr, nullptr, 0, false));
}

Datum
json_object_field_text(VQ_FUNCTION_ARGS)
{
	return search_result(fcinfo, json_search_worker(VQ_GETARG_TEXT_P(0),
													text_to_cstring(VQ_GETARG_TEXT_PP(1)), -1,
													nullptr, nullptr, 0, true));
}

Datum
json_array_element(VQ_FUNCTION_ARGS)
{
	return search_result(fcinfo, json_search_worker(VQ_GETARG_TEXT_P(0), nullptr,
													VQ_GETARG_INT32(1), nullptr, nullptr, 0,
													false));
}

Datum
json_array_element_text(VQ_FUNCTION_ARGS)
{
	return search_result(fcinfo, json_search_worker(VQ_GETARG_TEXT_P(0), nullptr,
													VQ_GETARG_INT32(1), nullptr, nullptr, 0,
													true));
}

Datum
json_extract_path(VQ_FUNCTION_ARGS)
{
	return get_path_all(fcinfo, false);
}

Datum
json_extract_path_text(VQ_FUNCTION_ARGS)
{
	return get_path_all(fcinfo, true);
}

/* ---------- keys and array length ---------- */

namespace
{

struct ObjectKeysState
{
	JsonLexContext *context;
	char	  **keys;
	int32		capacity;
	int32		count;
	int32		returned;
};

void
okeys_member_begin(void *state, char *name, bool is_null)
{
	ObjectKeysState *s = static_cast<ObjectKeysState *>(state);

	if (s->context->depth != 1)
		return;
	if (s->count == s->capacity)
	{
		s->capacity *= 2;
		s->keys = static_cast<char **>(repalloc(s->keys, sizeof(char *) * static_cast<size_t>(s->capacity)));
	}
	s->keys[s->count++] = pstrdup(name);
}

void
okeys_array_start(void *state)
{
	if (static_cast<ObjectKeysState *>(state)->context->depth == 0)
		raise_22023("cannot call json_object_keys on an array");
}

void
okeys_scalar(void *state, char *, JsonTokenKind)
{
	if (static_cast<ObjectKeysState *>(state)->context->depth == 0)
		raise_22023("cannot call json_object_keys on a scalar");
}

struct ArrayLengthState
{
	JsonLexContext *context;
	int32		count;
};

void
alen_element_begin(void *state, bool)
{
	ArrayLengthState *s = static_cast<ArrayLengthState *>(state);

	if (s->context->depth == 1)
		s->count++;
}

void
alen_object_start(void *state)
{
	if (static_cast<ArrayLengthState *>(state)->context->depth == 0)
		raise_22023("cannot get array length of a non-array");
}

void
alen_scalar(void *state, char *, JsonTokenKind)
{
	if (static_cast<ArrayLengthState *>(state)->context->depth == 0)
		raise_22023("cannot get array length of a scalar");
}

}							/* namespace */

Datum
json_object_keys(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		ObjectKeysState *s = palloc0_object<ObjectKeysState>();
		JsonParseCallbacks cb = {};

		s->context = makeJsonLexContext(VQ_GETARG_TEXT_P(0), true);
		s->capacity = 256;
		s->keys = static_cast<char **>(palloc(sizeof(char *) * static_cast<size_t>(s->capacity)));
		cb.on_member_begin = okeys_member_begin;
		cb.on_array_begin = okeys_array_start;
		cb.on_scalar = okeys_scalar;
		parse_with(s->context, s, cb);
		pfree(s->context->unescaped->data);
		pfree(s->context->unescaped);
		pfree(s->context);
		s->context = nullptr;
		funcctx->user_fctx = s;
		SwitchToMemoryContext(old);
	}
	funcctx = SRF_PERCALL_SETUP();

	ObjectKeysState *s = static_cast<ObjectKeysState *>(funcctx->user_fctx);

	if (s->returned < s->count)
		SRF_RETURN_NEXT(funcctx, PointerGetDatum(cstring_to_text(s->keys[s->returned++])));
	for (int i = 0; i < s->count; i++)
		pfree(s->keys[i]);
	pfree(s->keys);
	pfree(s);
	SRF_RETURN_DONE(funcctx);
}

Datum
json_array_length(VQ_FUNCTION_ARGS)
{
	ArrayLengthState s{};
	JsonParseCallbacks cb = {};

	s.context = makeJsonLexContext(VQ_GETARG_TEXT_P(0), false);
	cb.on_element_begin = alen_element_begin;
	cb.on_object_begin = alen_object_start;
	cb.on_scalar = alen_scalar;
	parse_with(s.context, &s, cb);
	VQ_RETURN_INT32(s.count);
}

/* ---------- rows ---------- */

namespace
{

/*
 * The caller's set-result information, checked to take a materialised
 * set; the function reports that mode.
 */
SetResultInfo *
materialise_result_info(FunctionCallFrame *fcinfo)
{
	SetResultInfo *rsi = IsSetResultInfo(fcinfo->resultinfo)
		? reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo) : nullptr;

	if (rsi == nullptr || (rsi->allowedModes & SETRET_MATERIALIZE) == 0 ||
		rsi->expectedDesc == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("set-valued function called in context that cannot accept a set")));
	rsi->returnMode = SETRET_MATERIALIZE;
	return rsi;
}

/* A registered copy of desc and a new store, both in the caller's per-query memory. */
Tuplestorestate *
begin_result_store(SetResultInfo *rsi, TupleDesc desc, TupleDesc *copy_out)
{
	MemoryContext old = SwitchToMemoryContext(rsi->econtext->ecxt_per_query_memory);
	TupleDesc	copy = CreateTupleDescCopy(desc);

	(void) BlessTupleDesc(copy);

	Tuplestorestate *store = tuplestore_begin_heap((rsi->allowedModes & SETRET_MATERIALIZE_RANDOM) != 0,
												   false, work_mem);

	SwitchToMemoryContext(old);
	*copy_out = copy;
	return store;
}

struct EachRowsState
{
	JsonLexContext *context;
	Tuplestorestate *store;
	TupleDesc	desc;
	MemoryContext temporary;
	bool		text_flavour;
	bool		take_next_scalar;
	char	   *scalar;
	const char *result_start;
};

/* Forms the row in the temporary context, stores it and resets the context. */
void
store_row(Tuplestorestate *store, TupleDesc desc, MemoryContext temporary, Datum *values,
		  bool *nulls)
{
	HeapTuple	row = heap_form_tuple(desc, values, nulls);

	tuplestore_puttuple(store, row);
	MemoryContextReset(temporary);
}

void
each_member_begin(void *state, char *name, bool is_null)
{
	EachRowsState *s = static_cast<EachRowsState *>(state);

	if (s->context->depth != 1)
		return;
	if (s->text_flavour && s->context->token_kind == JTK_STRING)
		s->take_next_scalar = true;
	else
		s->result_start = s->context->token_begin;
}

void
each_member_end(void *state, char *name, bool is_null)
{
	EachRowsState *s = static_cast<EachRowsState *>(state);

	if (s->context->depth != 1)
		return;

	MemoryContext old = SwitchToMemoryContext(s->temporary);
	Datum		values[2];
	bool		nulls[2] = {false, false};

	values[0] = PointerGetDatum(cstring_to_text(name));
	if (is_null && s->text_flavour)
		nulls[1] = true;
	else if (s->scalar != nullptr)
	{
		values[1] = PointerGetDatum(cstring_to_text(s->scalar));
		s->scalar = nullptr;
	}
	else
		values[1] = PointerGetDatum(raw_text(s->result_start, s->context->previous_token_end));
	s->take_next_scalar = false;
	SwitchToMemoryContext(old);
	store_row(s->store, s->desc, s->temporary, values, nulls);
}

void
each_scalar(void *state, char *token_text, JsonTokenKind)
{
	EachRowsState *s = static_cast<EachRowsState *>(state);

	if (s->context->depth == 0)
		raise_22023("cannot deconstruct a scalar");
	if (s->take_next_scalar)
		s->scalar = token_text;
}

void
each_array_start(void *state)
{
	if (static_cast<EachRowsState *>(state)->context->depth == 0)
		raise_22023("cannot deconstruct an array as an object");
}

MemoryContext
temporary_context(const char *name)
{
	return AllocSetContextCreate(CurrentMemoryContext, name, 0, 8192, 8388608);
}

Datum
each_worker(FunctionCallFrame *fcinfo, bool text_flavour)
{
	text	   *json = VQ_GETARG_TEXT_P(0);
	SetResultInfo *rsi = materialise_result_info(fcinfo);
	TupleDesc	desc = CreateTemplateTupleDesc(2, false);

	/* the function's result row: (key text, value json or text) */
	TupleDescInitEntry(desc, 1, "key", type_oid::text, -1, 0);
	TupleDescInitEntry(desc, 2, "value", text_flavour ? type_oid::text : type_oid::json, -1, 0);

	EachRowsState *s = palloc0_object<EachRowsState>();
	JsonParseCallbacks cb = {};

	s->store = begin_result_store(rsi, desc, &s->desc);
	s->context = makeJsonLexContext(json, true);
	s->temporary = temporary_context("json_each temporary cxt");
	s->text_flavour = text_flavour;
	cb.on_member_begin = each_member_begin;
	cb.on_member_end = each_member_end;
	cb.on_scalar = each_scalar;
	cb.on_array_begin = each_array_start;
	parse_with(s->context, s, cb);
	MemoryContextDelete(s->temporary);
	rsi->result_store = s->store;
	rsi->result_desc = s->desc;
	VQ_RETURN_NULL();
}

struct ElementRowsState
{
	JsonLexContext *context;
	Tuplestorestate *store;
	TupleDesc	desc;
	MemoryContext temporary;
	const char *result_start;
};

void
elements_element_begin(void *state, bool)
{
	ElementRowsState *s = static_cast<ElementRowsState *>(state);

	if (s->context->depth == 1)
		s->result_start = s->context->token_begin;
}

void
elements_element_end(void *state, bool)
{
	ElementRowsState *s = static_cast<ElementRowsState *>(state);

	if (s->context->depth != 1)
		return;

	MemoryContext old = SwitchToMemoryContext(s->temporary);
	Datum		value = PointerGetDatum(raw_text(s->result_start, s->context->previous_token_end));
	bool		isnull = false;

	SwitchToMemoryContext(old);
	store_row(s->store, s->desc, s->temporary, &value, &isnull);
}

void
elements_object_start(void *state)
{
	if (static_cast<ElementRowsState *>(state)->context->depth == 0)
		raise_22023("cannot call json_array_elements on a non-array");
}

void
elements_scalar(void *state, char *, JsonTokenKind)
{
	if (static_cast<ElementRowsState *>(state)->context->depth == 0)
		raise_22023("cannot call json_array_elements on a scalar");
}

}							/* namespace */

Datum
json_each(VQ_FUNCTION_ARGS)
{
	return each_worker(fcinfo, false);
}

Datum
json_each_text(VQ_FUNCTION_ARGS)
{
	return each_worker(fcinfo, true);
}

Datum
json_array_elements(VQ_FUNCTION_ARGS)
{
	text	   *json = VQ_GETARG_TEXT_P(0);
	SetResultInfo *rsi = materialise_result_info(fcinfo);
	ElementRowsState *s = palloc0_object<ElementRowsState>();
	JsonParseCallbacks cb = {};

	s->store = begin_result_store(rsi, rsi->expectedDesc, &s->desc);
	s->context = makeJsonLexContext(json, false);
	s->temporary = temporary_context("json_array_elements temporary cxt");
	cb.on_element_begin = elements_element_begin;
	cb.on_element_end = elements_element_end;
	cb.on_object_begin = elements_object_start;
	cb.on_scalar = elements_scalar;
	parse_with(s->context, s, cb);
	MemoryContextDelete(s->temporary);
	rsi->result_store = s->store;
	rsi->result_desc = s->desc;
	VQ_RETURN_NULL();
}
