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
 *
 * The JSON functions (src/backend/utils/adt/json.cpp for output,
 * jsonfuncs.cpp for processing and records) give json_each and
 * json_each_text their result row (key text, value json or text)
 * themselves, since the built-in function table carries no output-argument
 * names; json_array_elements takes the caller's expected row and
 * json_populate_recordset the call's resolved result type. Of the two
 * identifiers of json_extract_path (and of json_extract_path_text) the
 * first backs the #> (#>>) operator and the second is the VARIADIC
 * form.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "fmgr.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/json.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"
#include "vq_varlena.h"

namespace
{

[[noreturn]] void
raise_22023(const char *message)
{
	// The message is passed as an argument to "%s", so a percent sign inside it is printed and not
	// read as a format directive.
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
	// An ereport at ERROR level does not return. This line only tells the compiler so, which the
	// [[noreturn]] promise needs.
	__builtin_unreachable();
}

/* A parse of the whole document with these callbacks. */
void
parse_with(JsonLexContext *lex, void *state, JsonParseCallbacks cb)
{
	// cb is this function's own copy, so the caller's struct keeps its state pointer unset.
	// Callers start from a zeroed struct and fill in the callbacks they need.
	cb.state = state;
	vq_parse_json(lex, &cb);
}

/* The document's bytes [start, end) as a new text or json value. */
text *
raw_text(const char *start, const char *end)
{
	// With previous_token_end as the end, spacing inside a value survives but spacing after it
	// does not: the member a of {"a": [1, 2] , "b": 3} gives "[1, 2]".
	return cstring_to_text_with_len(start, static_cast<int>(end - start));
}

/* ---------- extraction of one value ---------- */

enum JsonSearchMode
{
	JSM_FIELD,
	JSM_INDEX,
	JSM_PATH
};

// The state shared by the three searches. element_counter and wanted_index serve the index search,
// wanted_name the field search, and the path members the path search; the rest is common to them.
struct JsonSearchState
{
	// The callbacks read the nesting depth from here. A container's begin callback sees the depth
	// outside it, while member and element callbacks see the depth inside, so the outermost
	// container begins at 0 and its members are at 1.
	JsonLexContext *context;
	JsonSearchMode mode;
	int32		wanted_index;
	int32		element_counter;
	const char *wanted_name;
	// Set while a chosen value that is to be cut out as raw text is still open, and null
	// otherwise.
	const char *result_start;
	text	   *result;
	bool		text_flavour;
	// True from the start of a chosen string until its scalar callback, which supplies the
	// de-escaped text.
	bool		take_next_scalar;
	char	  **path_names;
	// Holds -1 for a path element that is not an array position.
	int32	   *path_indexes;
	// Entry i is true while the parser is inside a value reached by the first i path steps. Entry
	// 0 stands for the whole document and stays true.
	bool	   *path_ok;
	// Entry i is the position of the current element in the array opened at depth i, or -1 before
	// its first element.
	int32	   *level_counters;
	int32		path_length;
};

/* The chosen value begins: its de-escaped string later, or its raw text from here. */
void
choose_value(JsonSearchState *s)
{
	// For the member a of {"a":"b"}, the text flavour returns b, while the json flavour returns
	// the raw token with its quotes. Numbers, booleans and containers are cut out raw in both
	// flavours.
	if (s->text_flavour && s->context->token_kind == JTK_STRING)
		s->take_next_scalar = true;
	else
		s->result_start = s->context->token_begin;
}

/* The chosen value ends. */
void
take_value(JsonSearchState *s, bool is_null)
{
	// A string in the text flavour has already been delivered by get_scalar, so there is no raw
	// range to cut and the result must be left alone.
	if (s->result_start == nullptr)
		return;
	// A JSON null becomes an SQL NULL in the text flavour, but stays the four-character value null
	// in the json flavour.
	s->result = is_null && s->text_flavour ? nullptr
		: raw_text(s->result_start, s->context->previous_token_end);
	s->result_start = nullptr;
}

void
get_object_start(void *state)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);

	// Depth 0 means the outermost container. An object nested deeper may well be part of the
	// wanted element. A path search raises nothing here, because its first step may name a member.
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
	// The count restarts for each array that a path step could index, so that a second array at
	// the same depth does not carry on from the first. The bound keeps deeper arrays from writing
	// past the counters.
	if (s->mode == JSM_PATH && level < s->path_length)
		s->level_counters[level] = -1;
}

void
get_scalar(void *state, char *token_text, JsonTokenKind kind)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);

	// A path search over a bare scalar is no error: no step can match, so the result is NULL.
	if (s->context->depth == 0 && s->mode != JSM_PATH)
		raise_22023("cannot extract element from a scalar");
	// For a chosen string this is the callback that directly follows choose_value, so the token is
	// the value itself and not something nested in it.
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
	// The name is compared byte for byte and at depth 1 alone, so a member of the same name in a
	// nested object is not taken.
	if (level == 1 && s->mode == JSM_FIELD && strcmp(name, s->wanted_name) == 0)
		return 1;
	// The member at depth n is tested against path element n - 1, and only when the steps before
	// it have matched. The length test comes first because it keeps the array accesses in range.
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
	// The reset is also done at an inner step: for the path {a,b} in {"a":{"b":1},"a":2} the
	// second a discards the 1 already found, and the answer is NULL.
	s->result_start = nullptr;
	s->take_next_scalar = false;
	// Before the last step the member only opens the way for the next one; at the last step its
	// value is the answer.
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
	// Leaving the member closes the step again. Otherwise a later sibling's members could match
	// the rest of the path.
	if (match == 2 && level < s->path_length)
		s->path_ok[level] = false;
	else
		take_value(s, is_null);
}

// For the path {a,1} in {"a":[10,20]}, the member a sets path_ok[1] and the array start sets
// level_counters[1] to -1. The elements then raise it to 0 and 1; the second equals
// path_indexes[1], and as its depth is the path length, 20 is chosen.
void
get_element_begin(void *state, bool is_null)
{
	JsonSearchState *s = static_cast<JsonSearchState *>(state);
	int			level = s->context->depth;

	if (s->mode == JSM_INDEX)
	{
		// The depth test comes first, so elements of nested arrays are not counted: in [[5,6],7]
		// the element at index 1 is 7.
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
		// The counter is not advanced here. It still holds the position given at the element's
		// start, so the same comparison finds the same element.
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

// The arguments pick the search: a non-null name means a field, otherwise non-null path_names
// means a path, otherwise the index is used. The result is null when nothing matched, and in the
// text flavour also when the match is a JSON null.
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
		// path_length must be at least 1, since entry 0 is written next; get_path_all returns
		// before this point for an empty path.
		s->path_ok = static_cast<bool *>(palloc0(sizeof(bool) * static_cast<size_t>(path_length)));
		s->path_ok[0] = true;
		s->level_counters = static_cast<int32 *>(palloc0(sizeof(int32) * static_cast<size_t>(path_length)));
	}
	else
	{
		s->mode = JSM_INDEX;
		s->wanted_index = index;
		// The counter is raised before it is compared, so starting at -1 gives the first element
		// position 0. A negative wanted index therefore matches nothing.
		s->element_counter = -1;
	}
	// Just the callbacks that the mode can use are installed. The element callbacks in particular
	// take any mode but JSM_INDEX to be a path search and would read path arrays that a field
	// search does not have.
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

	// strtol sets errno on overflow but does not clear it on success, so an old value would look
	// like a failure.
	errno = 0;

	long		v = strtol(element, &end, 10);

	// "12" gives 12, while "2x" fails on the leftover character and "-3" on the sign. The
	// INT32_MAX test matters where long is wider than 32 bits. Since element counters never fall
	// below 0 once an element is seen, the -1 returned here matches no element.
	if (end == element || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX)
		return -1;
	return static_cast<int32>(v);
}

Datum
get_path_all(FunctionCallFrame *fcinfo, bool text_flavour)
{
	text	   *json = VQ_GETARG_TEXT_P(0);
	ArrayHeader *path = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(1)));

	// This has to come before the array is taken apart, because deconstruct_array is given no
	// place to report nulls.
	if (array_contains_nulls(path))
		raise_22023("cannot call function with null path elements");

	Datum	   *elems;
	int			n;

	deconstruct_array(path, type_oid::text, -1, false, 'i', &elems, nullptr, &n);
	// An empty path selects nothing and gives NULL, not the whole document.
	if (n <= 0)
		VQ_RETURN_NULL();

	char	  **names = static_cast<char **>(palloc(sizeof(char *) * static_cast<size_t>(n)));
	int32	   *indexes = static_cast<int32 *>(palloc(sizeof(int32) * static_cast<size_t>(n)));

	for (int i = 0; i < n; i++)
	{
		names[i] = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(elems[i])));
		if (names[i][0] == '\0')
			raise_22023("cannot call function with empty path elements");
		// Both readings of the element are kept, because the document decides which applies: "1"
		// matches a member named 1 in an object and the second element in an array.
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
	// The search reports "not found" as a null pointer, which must become an SQL NULL and not a
	// datum.
	if (result == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(result);
}

}							/* namespace */

// The non-null name selects the field search; the -1 passed as the index is not used.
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

// An index past the end of the array, or a negative one, gives NULL and no error.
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

// Lives across the calls of the set-returning function: the first call fills keys, and later calls
// advance returned until it reaches count.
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

	// Members of nested objects are left out. A repeated name is not filtered, so {"a":1,"a":2}
	// gives two rows.
	if (s->context->depth != 1)
		return;
	if (s->count == s->capacity)
	{
		// The array doubles when full, from 256 to 512 and so on, so that adding a key stays cheap
		// on average.
		s->capacity *= 2;
		s->keys = static_cast<char **>(repalloc(s->keys, sizeof(char *) * static_cast<size_t>(s->capacity)));
	}
	// The copy keeps the key valid after the parse. It is made in the multi-call context, to which
	// json_object_keys has switched.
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

	// Elements of nested arrays are at a greater depth and are skipped: [[1,2],3] has length 2,
	// and an empty array never gets here and has length 0.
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

		// The state and the keys must outlive this call, so they are allocated in the context that
		// lasts until the set is finished. The parse has to run before switching back.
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
		// The keys are copies, so the lexer's buffers can go now and need not be held while the
		// rows are handed out. The inner data must be freed before the struct that points to it.
		pfree(s->context->unescaped->data);
		pfree(s->context->unescaped);
		pfree(s->context);
		s->context = nullptr;
		funcctx->user_fctx = s;
		SwitchToMemoryContext(old);
	}
	funcctx = SRF_PERCALL_SETUP();

	ObjectKeysState *s = static_cast<ObjectKeysState *>(funcctx->user_fctx);

	// One key per call; the macro returns from the function, so the clean-up below is reached only
	// once the keys have run out.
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

	// Only depths and element starts are used here, so no de-escaped strings are asked for.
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

	// The null test must come first, as the other two read through the pointer.
	if (rsi == nullptr || (rsi->allowed_modes & SETRET_MATERIALIZE) == 0 ||
		rsi->expected_desc == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("set-valued function called in context that cannot accept a set")));
	// This tells the caller to take the rows from result_store and result_desc, which is why the
	// functions themselves return a null datum.
	rsi->return_mode = SETRET_MATERIALIZE;
	return rsi;
}

/* A registered copy of desc and a new store, both in the caller's per-query memory. */
TupleStoreHandle *
begin_result_store(SetResultInfo *rsi, TupleDesc desc, TupleDesc *copy_out)
{
	// The caller reads the store and the descriptor after the function has returned, so neither
	// may live in the function's own short-lived memory.
	MemoryContext old = SwitchToMemoryContext(rsi->context->per_query_memory);
	TupleDesc	copy = CreateTupleDescCopy(desc);

	(void) BlessTupleDesc(copy);

	TupleStoreHandle *store = tuplestore_begin_heap((rsi->allowed_modes & SETRET_MATERIALIZE_RANDOM) != 0,
												   false, work_mem);

	SwitchToMemoryContext(old);
	*copy_out = copy;
	return store;
}

struct EachRowsState
{
	JsonLexContext *context;
	TupleStoreHandle *store;
	TupleDesc	desc;
	MemoryContext temporary;
	bool		text_flavour;
	bool		take_next_scalar;
	// The de-escaped string of the current member in the text flavour; null when the value is to
	// be cut out as raw text.
	char	   *scalar;
	const char *result_start;
};

/*
 * Forms the row in the temporary context, stores it (the store copies it
 * into its own memory) and resets the context, so that the function's
 * memory does not grow with the number of rows.
 */
void
store_row(TupleStoreHandle *store, TupleDesc desc, MemoryContext temporary, Datum *values,
		  bool *nulls)
{
	MemoryContext old = SwitchToMemoryContext(temporary);
	HeapTuple	row = heap_form_tuple(desc, values, nulls);

	// Going back before anything else is allocated keeps other memory out of the context that is
	// about to be reset.
	SwitchToMemoryContext(old);
	tuplestore_puttuple(store, row);
	// The reset must follow the store's copy, since the row lives in this context. It also frees
	// the key and value texts that the callers built there.
	MemoryContextReset(temporary);
}

void
each_member_begin(void *state, char *name, bool is_null)
{
	EachRowsState *s = static_cast<EachRowsState *>(state);

	// Members of nested objects belong to the text of a top-level value and make no rows of their
	// own.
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

	// The key and value texts are made here so that the reset in store_row frees them along with
	// the row.
	MemoryContext old = SwitchToMemoryContext(s->temporary);
	Datum		values[2];
	bool		nulls[2] = {false, false};

	values[0] = PointerGetDatum(cstring_to_text(name));
	// The order of the tests matters. Null comes first so that json_each_text gives an SQL NULL;
	// scalar comes before the raw text because result_start may still point at an earlier member.
	if (is_null && s->text_flavour)
		nulls[1] = true;
	else if (s->scalar != nullptr)
	{
		values[1] = PointerGetDatum(cstring_to_text(s->scalar));
		pfree(s->scalar);
		s->scalar = nullptr;
	}
	else
		values[1] = PointerGetDatum(raw_text(s->result_start, s->context->previous_token_end));
	s->take_next_scalar = false;
	// The parser goes on allocating after this callback returns, and that memory must not be lost
	// in the next reset.
	SwitchToMemoryContext(old);
	store_row(s->store, s->desc, s->temporary, values, nulls);
}

void
each_scalar(void *state, char *token_text, JsonTokenKind)
{
	EachRowsState *s = static_cast<EachRowsState *>(state);

	if (s->context->depth == 0)
		raise_22023("cannot deconstruct a scalar");
	/* The parser hands over its copy of the token: keep it only for the row it belongs to. */
	if (s->take_next_scalar)
		s->scalar = token_text;
	else if (token_text != nullptr)
		pfree(token_text);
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
	// Made as a child of the current context, so if the parse raises an error it is freed together
	// with its parent.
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
	// The store is handed over after the parse has ended, so a document with a syntax error yields
	// an error and no partial set.
	rsi->result_store = s->store;
	rsi->result_desc = s->desc;
	VQ_RETURN_NULL();
}

struct ElementRowsState
{
	JsonLexContext *context;
	TupleStoreHandle *store;
	TupleDesc	desc;
	MemoryContext temporary;
	const char *result_start;
};

void
elements_element_begin(void *state, bool)
{
	ElementRowsState *s = static_cast<ElementRowsState *>(state);

	// Without the depth test the elements of a nested array would overwrite the start: [1,[2,3]]
	// must give the rows 1 and [2,3].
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
	// A JSON null element is not turned into an SQL NULL: its row holds the json value null.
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
elements_scalar(void *state, char *token_text, JsonTokenKind)
{
	if (static_cast<ElementRowsState *>(state)->context->depth == 0)
		raise_22023("cannot call json_array_elements on a scalar");
	/* The row is the raw text: the parser's copy of the token is not needed. */
	if (token_text != nullptr)
		pfree(token_text);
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

	// The row takes its column name and type from what the caller expects. Since the value is
	// always raw JSON text, no separate text flavour is needed here.
	s->store = begin_result_store(rsi, rsi->expected_desc, &s->desc);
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

/* ---------- objects to records ---------- */

namespace
{

/* One member of an object, keyed by its name padded to the name length. */
struct FieldMapEntry
{
	// The hash table looks for the key at the start of the entry, so this member must stay first.
	char		key[NAMEDATALEN];
	// A zero-terminated string for the column's input function: de-escaped text for a scalar, raw
	// JSON for an object or array. It is not read when is_null is set.
	char	   *value;
	bool		is_null;
};

DynaHashTable *
make_field_map(void)
{
	DynaHashControl ctl{};

	ctl.key_size = NAMEDATALEN;
	ctl.entry_size = sizeof(FieldMapEntry);
	// The table belongs to the context current at this moment; its users destroy it when the row
	// is done.
	ctl.context = CurrentMemoryContext;
	return hash_create("json object hashtable", 100, &ctl,
					   DHC_ENTRY_SIZES | DHC_MEMORY_CONTEXT);
}

/* Enters a member (a later duplicate overwrites); a name too long for a column is ignored. */
void
enter_member(DynaHashTable *map, const char *name, bool is_null, const char *container_start,
			 const JsonLexContext *lex, const char *saved_scalar)
{
	size_t		len = strlen(name);

	// A column name has at most NAMEDATALEN - 1 bytes, so a longer member name can match no
	// column. Cutting it short instead could make it match the wrong one.
	if (len >= NAMEDATALEN)
		return;

	// The zero padding makes equal names equal over the whole key size; fill_row pads its column
	// names in the same way.
	char		key[NAMEDATALEN] = {};
	bool		found;

	memcpy(key, name, len);

	// found is not looked at, because the value and the null flag are overwritten whether the
	// entry is new or not.
	FieldMapEntry *e = static_cast<FieldMapEntry *>(hash_search(map, key, HASH_ACTION_ENTER, &found));

	e->is_null = is_null;
	// The container is tested first because saved_scalar may still hold an earlier member's value.
	// For {"a":[1,2]} this copies the 5 bytes "[1,2]" and adds the terminator.
	if (container_start != nullptr)
	{
		size_t		n = static_cast<size_t>(lex->previous_token_end - container_start);

		e->value = static_cast<char *>(palloc(n + 1));
		memcpy(e->value, container_start, n);
		e->value[n] = '\0';
	}
	else
		e->value = saved_scalar != nullptr ? pstrdup(saved_scalar) : nullptr;
}

struct FieldMapState
{
	const char *function_name;
	DynaHashTable *map;
	JsonLexContext *context;
	bool		json_as_text;
	// Start of the current member's value if it is an object or array, else null; enter_member
	// uses it to choose between raw text and saved_scalar.
	const char *container_start;
	char	   *saved_scalar;
};

[[noreturn]] void
raise_on(const char *what, const char *function_name)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("cannot call %s on %s", function_name, what)));
	__builtin_unreachable();
}

void
hash_array_start(void *state)
{
	FieldMapState *s = static_cast<FieldMapState *>(state);

	if (s->context->depth == 0)
		raise_on("an array", s->function_name);
}

void
hash_scalar(void *state, char *token_text, JsonTokenKind)
{
	FieldMapState *s = static_cast<FieldMapState *>(state);

	if (s->context->depth == 0)
		raise_on("a scalar", s->function_name);
	// Depth 1 means the scalar is itself a member's value. Scalars further down are part of a
	// container that is copied as raw text.
	if (s->context->depth == 1)
		s->saved_scalar = token_text;
}

bool
value_is_container(const JsonLexContext *lex)
{
	return lex->token_kind == JTK_OBJECT_BEGIN || lex->token_kind == JTK_ARRAY_BEGIN;
}

void
hash_object_field_start(void *state, char *, bool)
{
	FieldMapState *s = static_cast<FieldMapState *>(state);

	if (s->context->depth != 1)
		return;
	if (value_is_container(s->context))
	{
		// Without json_as_text an array is refused here just like an object. With it, the raw JSON
		// text is later given to the column's input function.
		if (!s->json_as_text)
			raise_on("a nested object", s->function_name);
		s->container_start = s->context->token_begin;
	}
	else
		s->container_start = nullptr;
}

void
hash_object_field_done(void *state, char *name, bool is_null)
{
	FieldMapState *s = static_cast<FieldMapState *>(state);

	// The end of a member inside a nested object must not enter that member as if it were a
	// column.
	if (s->context->depth != 1)
		return;
	enter_member(s->map, name, is_null, s->container_start, s->context, s->saved_scalar);
}

// The map is made in the current memory context and handed to the caller, who destroys it.
DynaHashTable *
json_object_to_field_map(text *json, const char *function_name, bool json_as_text)
{
	FieldMapState *s = palloc0_object<FieldMapState>();
	JsonParseCallbacks cb = {};

	s->function_name = function_name;
	s->map = make_field_map();
	s->context = makeJsonLexContext(json, true);
	s->json_as_text = json_as_text;
	cb.on_array_begin = hash_array_start;
	cb.on_scalar = hash_scalar;
	cb.on_member_begin = hash_object_field_start;
	cb.on_member_end = hash_object_field_done;
	parse_with(s->context, s, cb);
	return s->map;
}

/* Per column: its type and its input function, looked up once. */
struct ColumnIo
{
	Oid			column_type;
	Oid			typiofunc;
	Oid			typioparam;
	FunctionLookupInfo proc;
};

struct RecordIoCache
{
	Oid			record_type;
	int32		record_typmod;
	int			ncolumns;
	ColumnIo	columns[1];		/* ncolumns entries */
};

/* The column I/O cache of the call, made or re-stamped for this row type. */
RecordIoCache *
record_io_cache(FunctionLookupInfo *flinfo, Oid type, int32 typmod, int ncolumns)
{
	RecordIoCache *cache = static_cast<RecordIoCache *>(flinfo->fn_extra);
	// The struct already has room for one column, so this allocates one entry more than is used:
	// for 3 columns there is space for 4.
	size_t		size = sizeof(RecordIoCache) + sizeof(ColumnIo) * static_cast<size_t>(ncolumns);

	// The cache hangs on the call's lookup information and is reused from call to call. Another
	// column count needs another size, so a new block is made.
	if (cache == nullptr || cache->ncolumns != ncolumns)
	{
		cache = static_cast<RecordIoCache *>(MemoryContextAlloc(flinfo->fn_mcxt, size));
		// An invalid type makes the next test succeed before the still unset record_typmod is
		// read, so a new block is always cleared.
		cache->record_type = InvalidOid;
		flinfo->fn_extra = cache;
	}
	if (cache->record_type != type || cache->record_typmod != typmod)
	{
		// Clearing resets the column types to zero, which makes fill_row look up the input
		// functions again. The size is right because the block above has ensured that the column
		// count agrees.
		memset(cache, 0, size);
		cache->record_type = type;
		cache->record_typmod = typmod;
		cache->ncolumns = ncolumns;
	}
	return cache;
}

/* One row from the map, over the base record's values when there is one. */
HeapTuple
fill_row(TupleDesc desc, HeapTupleHeader base, DynaHashTable *map, RecordIoCache *cache,
		 MemoryContext fn_mcxt)
{
	int			n = desc->natts;
	Datum	   *values = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<size_t>(n)));
	bool	   *nulls = static_cast<bool *>(palloc(sizeof(bool) * static_cast<size_t>(n)));

	if (base != nullptr)
	{
		// A composite datum is a bare header, while heap_deform_tuple wants a tuple, so a
		// temporary one is wrapped around it without copying the data.
		HeapTupleData tuple{};

		tuple.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(base));
		tuple.t_data = base;
		heap_deform_tuple(&tuple, desc, values, nulls);
	}
	else
		for (int i = 0; i < n; i++)
		{
			values[i] = Datum(0);
			nulls[i] = true;
		}

	for (int i = 0; i < n; i++)
	{
		const AttributeRecord *att = desc->attrs[i];
		ColumnIo   *io = &cache->columns[i];

		// A dropped column keeps its place in the row, so it is set to null and not skipped in the
		// numbering.
		if (att->attisdropped)
		{
			nulls[i] = true;
			continue;
		}

		char		key[NAMEDATALEN] = {};

		memcpy(key, att->attname, strnlen(att->attname, NAMEDATALEN - 1));

		FieldMapEntry *e = static_cast<FieldMapEntry *>(hash_search(map, key, HASH_ACTION_FIND, nullptr));

		// Keeps the base value of a column that the object does not mention: over the base (1, x)
		// for columns a and b, {"b":"y"} gives (1, y), and {"b":null} gives (1, NULL).
		if (base != nullptr && e == nullptr)
			continue;
		// The lookup is made once per column and kept in memory that lasts as long as the cache,
		// so further rows do without it.
		if (io->column_type != att->atttypid)
		{
			getTypeInputInfo(att->atttypid, &io->typiofunc, &io->typioparam);
			fmgr_info_cxt(io->typiofunc, &io->proc, fn_mcxt);
			io->column_type = att->atttypid;
		}
		if (e == nullptr || e->is_null)
		{
			// The input function is called even for a null, which lets a type such as a domain
			// with a NOT NULL constraint reject it.
			values[i] = InputFunctionCall(&io->proc, nullptr, io->typioparam, att->atttypmod);
			nulls[i] = true;
		}
		else
		{
			values[i] = InputFunctionCall(&io->proc, e->value, io->typioparam, att->atttypmod);
			nulls[i] = false;
		}
	}

	HeapTuple	row = heap_form_tuple(desc, values, nulls);

	// heap_form_tuple has copied the values into the row, so the work arrays can be freed.
	pfree(values);
	pfree(nulls);
	return row;
}

/* The first argument's type from the call, which must be a row type. */
Oid
row_type_argument(FunctionCallFrame *fcinfo, const char *function_name)
{
	// The type comes from the call expression and not from the value, because the argument may be
	// NULL and used just to name the row type.
	Oid			type = get_fn_expr_argtype(fcinfo->flinfo, 0);

	if (!type_is_rowtype(type))
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("first argument of %s must be a row type", function_name)));
	return type;
}

HeapTupleHeader
composite_argument(FunctionCallFrame *fcinfo, int argnum)
{
	return reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(argnum)));
}

// The outer array begins at depth 0, its objects at depth 1, and their members are at depth 2. The
// map exists while one of these objects is being read; the cache and the base record serve all of
// them.
struct RecordsetFillState
{
	JsonLexContext *context;
	DynaHashTable *map;
	TupleStoreHandle *store;
	TupleDesc	desc;
	HeapTupleHeader base;
	bool		json_as_text;
	RecordIoCache *cache;
	MemoryContext fn_mcxt;
	const char *container_start;
	char	   *saved_scalar;
};

constexpr const char *kRecordset = "json_populate_recordset";

void
populate_recordset_object_start(void *state)
{
	RecordsetFillState *s = static_cast<RecordsetFillState *>(state);

	if (s->context->depth == 0)
		raise_on("an object", kRecordset);
	// A fresh map per row keeps members of one object from showing up in the next. Nested objects
	// begin deeper and get no map.
	if (s->context->depth == 1)
		s->map = make_field_map();
}

void
populate_recordset_object_done(void *state)
{
	RecordsetFillState *s = static_cast<RecordsetFillState *>(state);

	// The depth has already dropped back when an object ends, so a row object is seen here at
	// depth 1, the same as at its start.
	if (s->context->depth > 1)
		return;

	// An empty object still makes a row: a copy of the base record, or nulls when there is none.
	HeapTuple	row = fill_row(s->desc, s->base, s->map, s->cache, s->fn_mcxt);

	tuplestore_puttuple(s->store, row);
	// The store has its own copy, so the row and the map are freed at once and do not pile up over
	// a long array.
	heap_freetuple(row);
	hash_destroy(s->map);
	s->map = nullptr;
}

void
populate_recordset_array_element_start(void *state, bool)
{
	RecordsetFillState *s = static_cast<RecordsetFillState *>(state);

	// This refuses scalars and nested arrays as rows before their contents are read. Elements of
	// arrays inside a member are deeper and pass.
	if (s->context->depth == 1 && s->context->token_kind != JTK_OBJECT_BEGIN)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("must call %s on an array of objects", kRecordset)));
}

void
populate_recordset_scalar(void *state, char *token_text, JsonTokenKind)
{
	RecordsetFillState *s = static_cast<RecordsetFillState *>(state);

	if (s->context->depth == 0)
		raise_on("a scalar", kRecordset);
	// Depth 2 is a scalar that is directly a member's value in a row object.
	if (s->context->depth == 2)
		s->saved_scalar = token_text;
}

void
populate_recordset_object_field_start(void *state, char *, bool)
{
	RecordsetFillState *s = static_cast<RecordsetFillState *>(state);

	// Deeper members belong to a nested value that is taken as a whole, so they must not disturb
	// container_start.
	if (s->context->depth > 2)
		return;
	if (value_is_container(s->context))
	{
		if (!s->json_as_text)
			raise_on("a nested object", kRecordset);
		s->container_start = s->context->token_begin;
	}
	else
		s->container_start = nullptr;
}

void
populate_recordset_object_field_done(void *state, char *name, bool is_null)
{
	RecordsetFillState *s = static_cast<RecordsetFillState *>(state);

	if (s->context->depth > 2)
		return;
	enter_member(s->map, name, is_null, s->container_start, s->context, s->saved_scalar);
}

}							/* namespace */

Datum
json_populate_record(VQ_FUNCTION_ARGS)
{
	constexpr const char *name = "json_populate_record";
	Oid			type = row_type_argument(fcinfo, name);
	// A NULL flag counts as false, so nested values are then refused.
	bool		json_as_text = !VQ_ARGISNULL(2) && VQ_GETARG_BOOL(2);
	HeapTupleHeader base = nullptr;
	int32		typmod = -1;

	if (VQ_ARGISNULL(0))
	{
		// With neither a base nor a document there is nothing to build a row from; with a base
		// alone, the base is returned unchanged below.
		if (VQ_ARGISNULL(1))
			VQ_RETURN_NULL();
	}
	else
	{
		base = composite_argument(fcinfo, 0);
		if (VQ_ARGISNULL(1))
			VQ_RETURN_POINTER(base);
		// The value's own header names its exact row type, which may be more precise than the
		// declared argument type.
		type = base->t_choice.t_datum.datum_typeid;
		typmod = base->t_choice.t_datum.datum_typmod;
	}

	DynaHashTable *map = json_object_to_field_map(VQ_GETARG_TEXT_P(1), name, json_as_text);

	// With no member entered, each column would keep its base value, so the base is returned
	// without forming a new row. Without a base the row is still built, so that the input
	// functions see the nulls.
	if (hash_get_num_entries(map) == 0 && base != nullptr)
	{
		hash_destroy(map);
		VQ_RETURN_POINTER(base);
	}

	TupleDesc	desc = lookup_rowtype_tupdesc_copy(type, typmod);
	RecordIoCache *cache = record_io_cache(fcinfo->flinfo, type, typmod, desc->natts);
	HeapTuple	row = fill_row(desc, base, map, cache, fcinfo->flinfo->fn_mcxt);
	// The copy as a datum needs the descriptor, so it must come before FreeTupleDesc.
	Datum		result = heap_copy_tuple_as_datum(row, desc);

	FreeTupleDesc(desc);
	hash_destroy(map);
	VQ_RETURN_DATUM(result);
}

Datum
json_populate_recordset(VQ_FUNCTION_ARGS)
{
	(void) row_type_argument(fcinfo, kRecordset);

	SetResultInfo *rsi = materialise_result_info(fcinfo);
	TupleDesc	result_desc;

	// Here the first argument supplies default values and a type check; the columns of the rows
	// come from the call's result type.
	if (get_call_result_type(fcinfo, nullptr, &result_desc) != TYPEFUNC_COMPOSITE)
		elog(ERROR, "result type of %s is not a row type", kRecordset);

	RecordsetFillState *s = palloc0_object<RecordsetFillState>();

	s->store = begin_result_store(rsi, result_desc, &s->desc);
	rsi->result_desc = s->desc;
	// A NULL document ends the function before any parsing, with the row descriptor set and no
	// store handed over.
	if (VQ_ARGISNULL(1))
		VQ_RETURN_NULL();

	JsonParseCallbacks cb = {};

	s->base = VQ_ARGISNULL(0) ? nullptr : composite_argument(fcinfo, 0);
	s->json_as_text = !VQ_ARGISNULL(2) && VQ_GETARG_BOOL(2);
	// The key is the type of the registered descriptor copy, which is the same descriptor that
	// fill_row walks, so the cache entries line up with its columns.
	s->cache = record_io_cache(fcinfo->flinfo, s->desc->tdtypeid, s->desc->tdtypmod, s->desc->natts);
	s->fn_mcxt = fcinfo->flinfo->fn_mcxt;
	s->context = makeJsonLexContext(VQ_GETARG_TEXT_P(1), true);
	cb.on_object_begin = populate_recordset_object_start;
	cb.on_object_end = populate_recordset_object_done;
	cb.on_element_begin = populate_recordset_array_element_start;
	cb.on_scalar = populate_recordset_scalar;
	cb.on_member_begin = populate_recordset_object_field_start;
	cb.on_member_end = populate_recordset_object_field_done;
	parse_with(s->context, s, cb);
	// As in each_worker, the store is handed over only once the whole array has been read without
	// an error.
	rsi->result_store = s->store;
	VQ_RETURN_NULL();
}
