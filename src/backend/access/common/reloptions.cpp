/*
 * reloptions.cpp
 *	  Storage parameters ("reloptions"): the registry of known options, the
 *	  merge of a statement's option list into the stored text array, and the
 *	  parse of that array into the fixed binary records of the storage code.
 *
 * The built-in options are four static tables (bool, int, real, string);
 * options added at run time (by index methods) live in a growable array in
 * the top memory context.  A flat array of pointers to all of them is
 * rebuilt lazily before the next parse whenever an option was added.
 * Values are parsed like settings: booleans by parse_bool, integers by
 * parse_int without units, reals by parse_real.
 */
#include "vortaq.h"

#include <cfloat>
#include <cstring>

#include "access/gist_private.h"
#include "access/reloptions.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"

// The code keeps a registry of storage options, merges option lists into a stored array of
// "name=value" texts, and turns such an array into a binary record. Parsing starts in
// parseRelOptions, which rebuilds the flat registry if needed and returns one slot for each option
// of the requested kind. allocateReloptStruct then sizes a record from those slots and
// fillRelOptions writes the values or defaults into it, so both must be given the same slots. The
// per-object functions at the end choose the kind and the record layout. The registry and the
// added options are backend-wide state in the top memory context.
static RelOptionBool boolRelOpts[] = {
	{{"autovacuum_enabled", "Enables autovacuum in this relation", RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0,
	  RELOPT_TYPE_BOOL}, true},
	{{"fastupdate", "Enables \"fast update\" feature for this GIN index", RELOPT_KIND_GIN, 0, RELOPT_TYPE_BOOL},
	 true},
	{{"security_barrier", "View acts as a row security barrier", RELOPT_KIND_VIEW, 0, RELOPT_TYPE_BOOL}, false},
};

// The numbers are default, minimum and maximum. A name may appear several times as long as the
// kinds do not overlap, which is how fillfactor gets a default of 100 for heaps but 75 for hash
// indexes. Defaults are not checked against the bounds: -1 lies below each minimum used with it,
// so a validated setting cannot be mistaken for "not set".
static RelOptionInt intRelOpts[] = {
	{{"fillfactor", "Packs table pages only to this percentage", RELOPT_KIND_HEAP, 0, RELOPT_TYPE_INT},
	 100, 10, 100},
	{{"fillfactor", "Packs btree index pages only to this percentage", RELOPT_KIND_BTREE, 0, RELOPT_TYPE_INT},
	 90, 10, 100},
	{{"fillfactor", "Packs hash index pages only to this percentage", RELOPT_KIND_HASH, 0, RELOPT_TYPE_INT},
	 75, 10, 100},
	{{"fillfactor", "Packs gist index pages only to this percentage", RELOPT_KIND_GIST, 0, RELOPT_TYPE_INT},
	 90, 10, 100},
	{{"fillfactor", "Packs spgist index pages only to this percentage", RELOPT_KIND_SPGIST, 0, RELOPT_TYPE_INT},
	 80, 10, 100},
	{{"autovacuum_vacuum_threshold", "Minimum number of tuple updates or deletes prior to vacuum",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 0, INT_MAX},
	{{"autovacuum_analyze_threshold", "Minimum number of tuple inserts, updates or deletes prior to analyze",
	  RELOPT_KIND_HEAP, 0, RELOPT_TYPE_INT}, -1, 0, INT_MAX},
	{{"autovacuum_vacuum_cost_delay", "Vacuum cost delay in milliseconds, for autovacuum",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 0, 100},
	{{"autovacuum_vacuum_cost_limit", "Vacuum cost amount available before napping, for autovacuum",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 1, 10000},
	{{"autovacuum_freeze_min_age", "Minimum age at which VACUUM should freeze a table row, for autovacuum",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 0, 1000000000},
	{{"autovacuum_multixact_freeze_min_age",
	  "Minimum multixact age at which VACUUM should freeze a row multixact's, for autovacuum",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 0, 1000000000},
	{{"autovacuum_freeze_max_age", "Age at which to autovacuum a table to prevent transaction ID wraparound",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 100000, 2000000000},
	{{"autovacuum_multixact_freeze_max_age",
	  "Multixact age at which to autovacuum a table to prevent multixact wraparound",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 10000, 2000000000},
	{{"autovacuum_freeze_table_age",
	  "Age at which VACUUM should perform a full table sweep to replace old Xid values with FrozenXID",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 0, 2000000000},
	{{"autovacuum_multixact_freeze_table_age",
	  "Age of multixact at which VACUUM should perform a full table sweep to replace old multixact values with newer ones",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT}, -1, 0, 2000000000},
};

// The layout is the same as for the integers: default, minimum, maximum. For the two n_distinct
// options -1 is an accepted setting, so their default is 0 instead of -1.
static RelOptionReal realRelOpts[] = {
	{{"autovacuum_vacuum_scale_factor", "Number of tuple updates or deletes prior to vacuum as a fraction of reltuples",
	  RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_REAL}, -1, 0.0, 100.0},
	{{"autovacuum_analyze_scale_factor",
	  "Number of tuple inserts, updates or deletes prior to analyze as a fraction of reltuples",
	  RELOPT_KIND_HEAP, 0, RELOPT_TYPE_REAL}, -1, 0.0, 100.0},
	{{"seq_page_cost", "Sets the planner's estimate of the cost of a sequentially fetched disk page.",
	  RELOPT_KIND_TABLESPACE, 0, RELOPT_TYPE_REAL}, -1, 0.0, DBL_MAX},
	{{"random_page_cost", "Sets the planner's estimate of the cost of a nonsequentially fetched disk page.",
	  RELOPT_KIND_TABLESPACE, 0, RELOPT_TYPE_REAL}, -1, 0.0, DBL_MAX},
	{{"n_distinct",
	  "Sets the planner's estimate of the number of distinct values appearing in a column (excluding child relations).",
	  RELOPT_KIND_ATTRIBUTE, 0, RELOPT_TYPE_REAL}, 0, -1.0, DBL_MAX},
	{{"n_distinct_inherited",
	  "Sets the planner's estimate of the number of distinct values appearing in a column (including child relations).",
	  RELOPT_KIND_ATTRIBUTE, 0, RELOPT_TYPE_REAL}, 0, -1.0, DBL_MAX},
};

// The fields after the generic part are default length, null flag, validator and default text. The
// length must equal strlen of the default, here 4 for "auto", because allocateReloptStruct
// reserves space by the length while fillRelOptions copies the text itself.
static RelOptionString stringRelOpts[] = {
	{{"buffering", "Enables buffering build for this GiST index", RELOPT_KIND_GIST, 0, RELOPT_TYPE_STRING},
	 4, false, gistValidateBufferingOption, "auto"},
};

// Null-terminated and holding pointers into the static tables and to the added definitions. It is
// up to date only while need_initialization is false, so code reading it must first do the check
// that parseRelOptions does.
static RelOptionDef **relOpts = nullptr;
static bool need_initialization = true;
// The highest kind bit handed out so far; it starts at the last built-in kind, so that added kinds
// cannot collide with built-in ones.
static relopt_kind last_assigned_kind = RELOPT_KIND_LAST_DEFAULT;

// Growable array of pointers to the options added at run time. It is separate from relOpts, which
// is thrown away and rebuilt, whereas this one is the lasting list.
static RelOptionDef **custom_options = nullptr;
static int	num_custom_options = 0;
static int	max_custom_options = 0;

/* Rebuilds the flat array: built-ins in table order bool, int, real, string, then the added ones. */
static void
initialize_reloptions(void)
{
	// Counts the entries only; the allocation below adds one more slot for the terminating null.
	int			n = static_cast<int>(lengthof(boolRelOpts) + lengthof(intRelOpts) + lengthof(realRelOpts) +
									 lengthof(stringRelOpts)) + num_custom_options;
	RelOptionDef **table = static_cast<RelOptionDef **>(
		MemoryContextAlloc(TopMemoryContext, (n + 1) * sizeof(RelOptionDef *)));
	int			j = 0;

	// The static tables leave namelen at 0, so it has to be computed here before an element can be
	// matched against the name.
	auto		add = [&](RelOptionDef *gen, relopt_type type) {
		gen->type = type;
		gen->namelen = static_cast<int>(strlen(gen->name));
		table[j++] = gen;
	};

	for (RelOptionBool &opt : boolRelOpts)
		add(&opt.gen, RELOPT_TYPE_BOOL);
	for (RelOptionInt &opt : intRelOpts)
		add(&opt.gen, RELOPT_TYPE_INT);
	for (RelOptionReal &opt : realRelOpts)
		add(&opt.gen, RELOPT_TYPE_REAL);
	for (RelOptionString &opt : stringRelOpts)
		add(&opt.gen, RELOPT_TYPE_STRING);
	// Added options need no completion, since allocate_reloption has already set their type and
	// name length.
	for (int i = 0; i < num_custom_options; i++)
		table[j++] = custom_options[i];
	table[j] = nullptr;

	// The old array is released only after the new one is complete, so an error during the
	// allocation leaves the previous registry in place.
	if (relOpts)
		pfree(relOpts);
	relOpts = table;
	need_initialization = false;
}

// Hands out a fresh kind bit by doubling the last one, so kinds can be combined with | and tested
// with &. The limit is tested before the shift, and a refused request leaves last_assigned_kind
// unchanged.
relopt_kind
add_reloption_kind(void)
{
	if (last_assigned_kind >= RELOPT_KIND_MAX)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("user-defined relation parameter types limit exceeded")));
	last_assigned_kind <<= 1;
	return last_assigned_kind;
}

// Takes over the pointer without copying, so the definition must live as long as the registry;
// allocate_reloption ensures that by using the top memory context. Duplicate names are not looked
// for here.
static void
add_reloption(RelOptionDef *newoption)
{
	if (num_custom_options >= max_custom_options)
	{
		// Capacity runs 8, 16, 32 and so on, which keeps the copying cheap when many options are
		// added one by one.
		int			newmax = max_custom_options == 0 ? 8 : max_custom_options * 2;
		RelOptionDef **grown = static_cast<RelOptionDef **>(
			MemoryContextAlloc(TopMemoryContext, newmax * sizeof(RelOptionDef *)));

		for (int i = 0; i < num_custom_options; i++)
			grown[i] = custom_options[i];
		if (custom_options)
			pfree(custom_options);
		custom_options = grown;
		max_custom_options = newmax;
	}
	custom_options[num_custom_options++] = newoption;
	// The flat array is merely marked stale, so a series of additions costs one rebuild at the
	// next parse.
	need_initialization = true;
}

/* A new definition of the type's record size, in the top memory context. */
static RelOptionDef *
allocate_reloption(relopt_kind kinds, relopt_type type, const char *name, const char *desc)
{
	Size		size;

	// The size must be that of the full typed record, because the add_*_reloption callers cast the
	// result to it. The cast relies on the generic part being the first member of each of those
	// records.
	switch (type)
	{
		case RELOPT_TYPE_BOOL:
			size = sizeof(RelOptionBool);
			break;
		case RELOPT_TYPE_INT:
			size = sizeof(RelOptionInt);
			break;
		case RELOPT_TYPE_REAL:
			size = sizeof(RelOptionReal);
			break;
		case RELOPT_TYPE_STRING:
			size = sizeof(RelOptionString);
			break;
		default:
			elog(ERROR, "unsupported option type");
			return nullptr;
	}

	RelOptionDef *newoption = static_cast<RelOptionDef *>(MemoryContextAllocZero(TopMemoryContext, size));

	// Name and description are copied, so the caller may pass strings that live in a shorter-lived
	// context.
	newoption->name = MemoryContextStrdup(TopMemoryContext, name);
	newoption->desc = desc ? MemoryContextStrdup(TopMemoryContext, desc) : nullptr;
	newoption->kinds = kinds;
	newoption->namelen = static_cast<int>(strlen(name));
	newoption->type = type;
	return newoption;
}

void
add_bool_reloption(relopt_kind kinds, const char *name, const char *desc, bool default_val)
{
	RelOptionBool *newoption = reinterpret_cast<RelOptionBool *>(
		allocate_reloption(kinds, RELOPT_TYPE_BOOL, name, desc));

	newoption->default_val = default_val;
	add_reloption(&newoption->gen);
}

void
add_int_reloption(relopt_kind kinds, const char *name, const char *desc, int default_val, int min_val,
				  int max_val)
{
	RelOptionInt *newoption = reinterpret_cast<RelOptionInt *>(
		allocate_reloption(kinds, RELOPT_TYPE_INT, name, desc));

	newoption->default_val = default_val;
	newoption->min = min_val;
	newoption->max = max_val;
	add_reloption(&newoption->gen);
}

void
add_real_reloption(relopt_kind kinds, const char *name, const char *desc, double default_val,
				   double min_val, double max_val)
{
	RelOptionReal *newoption = reinterpret_cast<RelOptionReal *>(
		allocate_reloption(kinds, RELOPT_TYPE_REAL, name, desc));

	newoption->default_val = default_val;
	newoption->min = min_val;
	newoption->max = max_val;
	add_reloption(&newoption->gen);
}

void
add_string_reloption(relopt_kind kinds, const char *name, const char *desc, const char *default_val,
					 validate_string_relopt validator)
{
	/* The default must pass the validator too. */
	if (validator)
		validator(default_val);

	RelOptionString *newoption = reinterpret_cast<RelOptionString *>(
		allocate_reloption(kinds, RELOPT_TYPE_STRING, name, desc));

	// The validator is kept so that parse_one_reloption can run it on user-supplied values when
	// validating.
	newoption->validate_cb = validator;
	if (default_val)
	{
		newoption->default_val = MemoryContextStrdup(TopMemoryContext, default_val);
		newoption->default_len = static_cast<int>(strlen(default_val));
		newoption->default_isnull = false;
	}
	else
	{
		// An empty text stands in for the missing default, and default_isnull tells this case from
		// a real empty default. fillRelOptions looks at the flag and writes offset 0 for a null
		// default.
		newoption->default_val = "";
		newoption->default_len = 0;
		newoption->default_isnull = true;
	}
	add_reloption(&newoption->gen);
}

/* ---------- the stored text array ---------- */

/* The elements of a stored options array (text values), or none for 0. */
static void
option_texts(Datum options, Datum **elems, int *nelems)
{
	*elems = nullptr;
	*nelems = 0;
	// A zero datum means that no options are stored, so callers can loop over zero elements
	// without a special case.
	if (options == 0)
		return;
	/* read from a catalog row, the array may have a short header */
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(
		vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(options))));

	// The elements are text: variable length (-1), passed by reference, int-aligned. The resulting
	// datums point into the array, so it has to stay allocated while they are in use.
	deconstruct_array(array, type_oid::text, -1, false, 'i', elems, nullptr, nelems);
}

/* Whether the element "name=..." names the option (letter case ignored). */
static bool
element_names(const char *text_str, Size text_len, const char *name, Size name_len)
{
	// The length test comes first so that the byte at name_len lies inside the text, which has no
	// terminating zero. For "fillfactor=70" and a name of length 10, byte 10 is the '='. The same
	// test keeps n_distinct from matching "n_distinct_inherited=5", where byte 10 is '_'.
	return text_len > name_len && text_str[name_len] == '=' &&
		vq_strncasecmp(text_str, name, name_len) == 0;
}

/* Whether the definition belongs to the requested namespace (none or one). */
static bool
in_namespace(const DefElem *def, const char *namspace)
{
	// Without a requested namespace only unqualified definitions match; a qualified one is not
	// treated as a fallback.
	if (namspace == nullptr)
		return def->defnamespace == nullptr;
	return def->defnamespace != nullptr && vq_strcasecmp(def->defnamespace, namspace) == 0;
}

// Builds the new stored array from the old one and a SET or RESET list. With old
// {fillfactor=70,autovacuum_enabled=false}, setting fillfactor to 80 gives
// {autovacuum_enabled=false,fillfactor=80}: the replaced element is dropped and the new one
// appended. Resetting fillfactor gives {autovacuum_enabled=false}. Option names and values are not
// checked here; that happens when the result is parsed with validate on.
Datum
transformRelOptions(Datum oldOptions, List *defList, const char *namspace, const char *const validNamespaces[],
					bool ignoreOids, bool isReset)
{
	// An empty list changes nothing, and the caller gets the very datum it passed in, not a copy.
	if (defList == NIL)
		return oldOptions;

	Datum	   *oldelems;
	int			noldelems;
	int			maxelems = list_length(defList);
	int			nresult = 0;
	ListElement *cell;

	option_texts(oldOptions, &oldelems, &noldelems);
	// An upper bound: each old element and each list entry yields at most one result element, so
	// the loops below need no bounds check.
	maxelems += noldelems;

	Datum	   *result = palloc_array<Datum>(Max(maxelems, 1));

	/* Old elements stay unless the list sets or resets them. */
	for (int i = 0; i < noldelems; i++)
	{
		const text *t = reinterpret_cast<const text *>(DatumGetPointer(oldelems[i]));
		const char *text_str = VARDATA_ANY(t);
		Size		text_len = VARSIZE_ANY_EXHDR(t);
		bool		replaced = false;

		foreach(cell, defList)
		{
			const DefElem *def = static_cast<const DefElem *>(lfirst(cell));

			if (in_namespace(def, namspace) &&
				element_names(text_str, text_len, def->defname, strlen(def->defname)))
			{
				replaced = true;
				break;
			}
		}
		if (!replaced)
			result[nresult++] = oldelems[i];
	}

	foreach(cell, defList)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));

		// The loop above has already removed the elements being reset. What is left for RESET is
		// to reject entries that carry a value.
		if (isReset)
		{
			if (def->arg != nullptr)
				ereport(ERROR,
						(errcode(ERRCODE_SYNTAX_ERROR),
						 errmsg("RESET must not include values for parameters")));
			continue;
		}

		if (def->defnamespace != nullptr)
		{
			bool		valid = false;

			// The list ends with a null pointer. If validNamespaces itself is null, no qualifier
			// is accepted and any qualified option raises the error below.
			for (int i = 0; validNamespaces && validNamespaces[i]; i++)
			{
				if (vq_strcasecmp(def->defnamespace, validNamespaces[i]) == 0)
				{
					valid = true;
					break;
				}
			}
			if (!valid)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("unrecognized parameter namespace \"%s\"", def->defnamespace)));
		}
		if (ignoreOids && strcmp(def->defname, "oids") == 0)
			continue;
		// An option of another accepted namespace is passed over without an error, so the same
		// list can be given to one call per namespace, each picking its own part.
		if (!in_namespace(def, namspace))
			continue;

		// An option named without a value counts as switched on: a bare fastupdate is stored as
		// "fastupdate=true".
		const char *value = def->arg != nullptr ? defGetString(def) : "true";
		Size		len = strlen(def->defname) + 1 + strlen(value);
		text	   *t = static_cast<text *>(palloc(len + kVarHdrSz + 1));	/* room for the formatter's zero */

		// The recorded length leaves out the formatter's zero byte. For "fillfactor=80" len is 10
		// + 1 + 2 = 13, and the text is the header plus 13 bytes.
		SET_VARSIZE(t, len + kVarHdrSz);
		vq_snprintf(VARDATA(t), len + 1, "%s=%s", def->defname, value);
		result[nresult++] = PointerGetDatum(t);
	}

	// When nothing remains the result is 0 rather than an empty array, the same "no options" form
	// that option_texts accepts.
	if (nresult == 0)
		return 0;
	return PointerGetDatum(construct_array(result, nresult, type_oid::text, -1, false, 'i'));
}

// The reverse direction: turns the stored array into a list of definitions, in array order. Values
// come back as strings whatever the option's type, and a zero datum gives NIL.
List *
untransformRelOptions(Datum options)
{
	Datum	   *elems;
	int			nelems;
	List	   *result = NIL;

	option_texts(options, &elems, &nelems);
	for (int i = 0; i < nelems; i++)
	{
		char	   *s = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(elems[i])));
		char	   *p = strchr(s, '=');
		Node	   *val = nullptr;

		// The split is at the first '=', so a value may itself contain that character. An element
		// without one yields a definition with a null argument.
		if (p)
		{
			*p++ = '\0';
			val = reinterpret_cast<Node *>(makeString(pstrdup(p)));
		}
		result = lappend(result, makeDefElem(pstrdup(s), val));
	}
	return result;
}

/* ---------- parsing ---------- */

static void
parse_one_reloption(RelOptionValue *option, const char *text_str, int text_len, bool validate)
{
	// A repeated option is an error only when validating. Otherwise parsing goes on, and a later
	// value that parses replaces the earlier one.
	if (option->isset && validate)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("parameter \"%s\" specified more than once", option->gen->name)));

	// The caller has matched "name=" already, so the result cannot be negative: "fillfactor=70"
	// gives 13 - 10 - 1 = 2, and "fillfactor=" gives 0, an empty value.
	int			value_len = text_len - option->gen->namelen - 1;
	char	   *value = static_cast<char *>(palloc(value_len + 1));
	bool		parsed;
	bool		nofree = false;

	// The stored text is not zero-terminated, while the parse functions and validators take C
	// strings, hence the terminated copy.
	memcpy(value, text_str + option->gen->namelen + 1, value_len);
	value[value_len] = '\0';

	switch (option->gen->type)
	{
		case RELOPT_TYPE_BOOL:
			parsed = parse_bool(value, &option->values.bool_val);
			if (validate && !parsed)
				ereport(ERROR,
						(errmsg("invalid value for boolean option \"%s\": %s", option->gen->name, value)));
			break;
		case RELOPT_TYPE_INT:
		{
			const RelOptionInt *optint = reinterpret_cast<const RelOptionInt *>(option->gen);

			parsed = parse_int(value, &option->values.int_val, 0, nullptr);
			if (validate && !parsed)
				ereport(ERROR,
						(errmsg("invalid value for integer option \"%s\": %s", option->gen->name, value)));
			// Both bounds are inclusive, so 10 and 100 are valid fill factors and 9 is not.
			// Without validate the bounds are not applied and a parsed number is taken as it is.
			if (validate && (option->values.int_val < optint->min || option->values.int_val > optint->max))
				ereport(ERROR,
						(errmsg("value %s out of bounds for option \"%s\"", value, option->gen->name),
						 errdetail("Valid values are between \"%d\" and \"%d\".", optint->min, optint->max)));
			break;
		}
		case RELOPT_TYPE_REAL:
		{
			const RelOptionReal *optreal = reinterpret_cast<const RelOptionReal *>(option->gen);

			parsed = parse_real(value, &option->values.real_val);
			if (validate && !parsed)
				ereport(ERROR,
						(errmsg("invalid value for floating point option \"%s\": %s", option->gen->name, value)));
			if (validate && (option->values.real_val < optreal->min || option->values.real_val > optreal->max))
				ereport(ERROR,
						(errmsg("value %s out of bounds for option \"%s\"", value, option->gen->name),
						 errdetail("Valid values are between \"%f\" and \"%f\".", optreal->min, optreal->max)));
			break;
		}
		case RELOPT_TYPE_STRING:
		{
			const RelOptionString *optstring = reinterpret_cast<const RelOptionString *>(option->gen);

			option->values.string_val = value;
			// The slot keeps pointing at the copy until fillRelOptions has put the text into the
			// record, so the pfree at the end must be skipped.
			nofree = true;
			if (validate && optstring->validate_cb)
				optstring->validate_cb(value);
			parsed = true;
			break;
		}
		default:
			elog(ERROR, "unsupported reloption type %d", option->gen->type);
			parsed = true;
			break;
	}

	// An unparsable value gets this far only with validate off. It does not set isset, so an
	// option with no other value falls back to its default in fillRelOptions.
	if (parsed)
		option->isset = true;
	if (!nofree)
		pfree(value);
}

// Returns one slot for every registered option of the kind, in registry order, whether or not the
// array sets it; isset tells which were given. The result is null, with *numOptions 0, when the
// kind has no options. With validate off, unknown elements are ignored instead of raising an
// error.
RelOptionValue *
parseRelOptions(Datum options, bool validate, relopt_kind kind, int *numOptions)
{
	if (need_initialization)
		initialize_reloptions();

	int			numoptions = 0;

	// The count and the fill loop below must apply the same kind test, or the slots would overrun
	// the array or stay partly unset.
	for (int i = 0; relOpts[i]; i++)
		if (relOpts[i]->kinds & kind)
			numoptions++;
	*numOptions = numoptions;
	if (numoptions == 0)
		return nullptr;

	RelOptionValue *reloptions = palloc_array<RelOptionValue>(numoptions);

	for (int i = 0, j = 0; relOpts[i]; i++)
	{
		if (relOpts[i]->kinds & kind)
		{
			reloptions[j].gen = relOpts[i];
			reloptions[j].isset = false;
			j++;
		}
	}

	Datum	   *elems;
	int			nelems;

	option_texts(options, &elems, &nelems);
	for (int i = 0; i < nelems; i++)
	{
		const text *t = reinterpret_cast<const text *>(DatumGetPointer(elems[i]));
		const char *text_str = VARDATA_ANY(t);
		int			text_len = static_cast<int>(VARSIZE_ANY_EXHDR(t));
		int			j;

		// The first slot with a matching name takes the element, so a name must be unique among
		// the options of one kind.
		for (j = 0; j < numoptions; j++)
		{
			int			kw_len = reloptions[j].gen->namelen;

			if (element_names(text_str, text_len, reloptions[j].gen->name, kw_len))
			{
				parse_one_reloption(&reloptions[j], text_str, text_len, validate);
				break;
			}
		}

		// Reached without a match also by an element that has no '=', since element_names requires
		// one.
		if (j >= numoptions && validate)
		{
			char	   *s = text_to_cstring(t);
			char	   *p = strchr(s, '=');

			// Cuts off the value so that the message quotes just the parameter name.
			if (p)
				*p = '\0';
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized parameter \"%s\"", s)));
		}
	}
	return reloptions;
}

// Allocates the fixed record plus room behind it for the string values. An unset "buffering" adds
// strlen("auto") + 1 = 5 bytes, and one set to "off" adds 4.
void *
allocateReloptStruct(Size baseSize, RelOptionValue *options, int numOptions)
{
	Size		size = baseSize;

	for (int i = 0; i < numOptions; i++)
	{
		if (options[i].gen->type != RELOPT_TYPE_STRING)
			continue;

		const RelOptionString *optstr = reinterpret_cast<const RelOptionString *>(options[i].gen);

		size += (options[i].isset ? strlen(options[i].values.string_val) : optstr->default_len) + 1;
	}
	// Zeroing matters: record fields whose options do not belong to the parsed kind are not
	// written by fillRelOptions and read as 0 or false.
	return palloc0(size);
}

// Writes each slot's value, or its default if unset, at the offset given by the parse table. The
// record must come from allocateReloptStruct with the same base size and slots, because strings
// are appended without a space check.
void
fillRelOptions(void *rdopts, Size baseSize, RelOptionValue *options, int numOptions, bool validate,
			   const RelOptionParseEntry *parseTable, int numEntries)
{
	Size		offset = baseSize;
	char	   *record = static_cast<char *>(rdopts);

	for (int i = 0; i < numOptions; i++)
	{
		bool		found = false;

		for (int j = 0; j < numEntries; j++)
		{
			if (vq_strcasecmp(options[i].gen->name, parseTable[j].optname) != 0)
				continue;

			char	   *itempos = record + parseTable[j].offset;

			// The option's own type decides how many bytes are written; the type column of the
			// parse table is not consulted. The field at the given offset must therefore be a
			// bool, an int32 or a double to match, and an int32 for a string option.
			switch (options[i].gen->type)
			{
				case RELOPT_TYPE_BOOL:
				{
					bool		v = options[i].isset ? options[i].values.bool_val :
						reinterpret_cast<const RelOptionBool *>(options[i].gen)->default_val;

					memcpy(itempos, &v, sizeof(v));
					break;
				}
				case RELOPT_TYPE_INT:
				{
					int32		v = options[i].isset ? options[i].values.int_val :
						reinterpret_cast<const RelOptionInt *>(options[i].gen)->default_val;

					memcpy(itempos, &v, sizeof(v));
					break;
				}
				case RELOPT_TYPE_REAL:
				{
					double		v = options[i].isset ? options[i].values.real_val :
						reinterpret_cast<const RelOptionReal *>(options[i].gen)->default_val;

					memcpy(itempos, &v, sizeof(v));
					break;
				}
				case RELOPT_TYPE_STRING:
				{
					const RelOptionString *optstring = reinterpret_cast<const RelOptionString *>(options[i].gen);
					const char *string_val = options[i].isset ? options[i].values.string_val :
						(optstring->default_isnull ? nullptr : optstring->default_val);
					// Position 0 means a null string. It cannot be confused with a real one, as
					// strings start at baseSize or later.
					int32		pos = 0;

					if (string_val)
					{
						strcpy(record + offset, string_val);
						pos = static_cast<int32>(offset);
						offset += strlen(string_val) + 1;
					}
					// The field holds a distance from the start of the record, not a pointer, so
					// the record stays valid when copied as a block. With a base size of 16,
					// "auto" is put at 16 and the next string at 21.
					memcpy(itempos, &pos, sizeof(pos));
					break;
				}
				default:
					elog(ERROR, "unrecognized reloption type %c", options[i].gen->type);
					break;
			}
			found = true;
			break;
		}
		// This points to a mismatch between the registry and the code, not to user input: an
		// option added to a kind must also get an entry in the parse table used for that kind.
		if (validate && !found)
			elog(ERROR, "reloption \"%s\" not found in parse table", options[i].gen->name);
	}
	// The length goes in last because it includes the appended strings. It is written at the start
	// of the record, so each record struct must begin with the varlena header.
	SET_VARSIZE(rdopts, offset);
}

/* ---------- the records ---------- */

#define STD_OPTION(name, type) {#name, type, static_cast<int>(offsetof(StandardRelOptions, name))}

// One table serves heaps, TOAST tables and views, which share StandardRelOptions; entries without
// a slot for the parsed kind are simply not used. STD_OPTION makes the option name from the member
// name, so the two must be spelled alike.
static const RelOptionParseEntry standard_parse_table[] = {
	STD_OPTION(fillfactor, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_enabled, RELOPT_TYPE_BOOL),
	STD_OPTION(autovacuum_vacuum_threshold, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_analyze_threshold, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_vacuum_cost_delay, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_vacuum_cost_limit, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_freeze_min_age, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_freeze_max_age, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_freeze_table_age, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_multixact_freeze_min_age, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_multixact_freeze_max_age, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_multixact_freeze_table_age, RELOPT_TYPE_INT),
	STD_OPTION(autovacuum_vacuum_scale_factor, RELOPT_TYPE_REAL),
	STD_OPTION(autovacuum_analyze_scale_factor, RELOPT_TYPE_REAL),
	STD_OPTION(security_barrier, RELOPT_TYPE_BOOL),
};

/* Parses with the kind and fills a record of the given size from the table. */
static bytea *
build_options_record(Datum reloptions, bool validate, relopt_kind kind, Size basesize,
					 const RelOptionParseEntry *table, int nentries)
{
	int			numoptions;
	RelOptionValue *options = parseRelOptions(reloptions, validate, kind, &numoptions);

	// A kind without options produces no record at all, which differs from a record full of
	// defaults.
	if (numoptions == 0)
		return nullptr;

	void	   *rdopts = allocateReloptStruct(basesize, options, numoptions);

	fillRelOptions(rdopts, basesize, options, numoptions, validate, table, nentries);
	pfree(options);
	return static_cast<bytea *>(rdopts);
}

// With a zero datum the result is still a full record of defaults, provided the kind has options.
bytea *
default_reloptions(Datum reloptions, bool validate, relopt_kind kind)
{
	return build_options_record(reloptions, validate, kind, sizeof(StandardRelOptions), standard_parse_table,
								static_cast<int>(lengthof(standard_parse_table)));
}

bytea *
heap_reloptions(char relkind, Datum reloptions, bool validate)
{
	switch (relkind)
	{
		case 't':
		{
			StandardRelOptions *rdopts = reinterpret_cast<StandardRelOptions *>(
				default_reloptions(reloptions, validate, RELOPT_KIND_TOAST));

			/* A TOAST table has no fill factor and is never analysed. */
			if (rdopts != nullptr)
			{
				// These three options are not registered for the TOAST kind, so the zeroed record
				// holds 0 in their fields. The values set here are the ones a heap gets by default
				// for fillfactor and the two analyze settings.
				rdopts->fillfactor = 100;
				rdopts->autovacuum_analyze_threshold = -1;
				rdopts->autovacuum_analyze_scale_factor = -1;
			}
			return reinterpret_cast<bytea *>(rdopts);
		}
		case 'r':
		case 'm':
			return default_reloptions(reloptions, validate, RELOPT_KIND_HEAP);
		case 'v':
			return default_reloptions(reloptions, validate, RELOPT_KIND_VIEW);
		// Other relation kinds have no options handled here; indexes go through index_reloptions
		// instead.
		default:
			return nullptr;
	}
}

bytea *
attribute_reloptions(Datum reloptions, bool validate)
{
	static const RelOptionParseEntry tab[] = {
		{"n_distinct", RELOPT_TYPE_REAL, static_cast<int>(offsetof(ColumnOptions, n_distinct))},
		{"n_distinct_inherited", RELOPT_TYPE_REAL, static_cast<int>(offsetof(ColumnOptions, n_distinct_inherited))},
	};

	return build_options_record(reloptions, validate, RELOPT_KIND_ATTRIBUTE, sizeof(ColumnOptions), tab,
								static_cast<int>(lengthof(tab)));
}

bytea *
tablespace_reloptions(Datum reloptions, bool validate)
{
	static const RelOptionParseEntry tab[] = {
		{"random_page_cost", RELOPT_TYPE_REAL, static_cast<int>(offsetof(TablespaceOptions, random_page_cost))},
		{"seq_page_cost", RELOPT_TYPE_REAL, static_cast<int>(offsetof(TablespaceOptions, seq_page_cost))},
	};

	return build_options_record(reloptions, validate, RELOPT_KIND_TABLESPACE, sizeof(TablespaceOptions), tab,
								static_cast<int>(lengthof(tab)));
}

// The options of an index are parsed by its access method's own function, called through the
// function manager with the array and the validate flag. If nothing is stored that function is not
// called and the result is null, so no defaults are filled in.
bytea *
index_reloptions(Oid amoptions, Datum reloptions, bool validate)
{
	if (reloptions == 0)
		return nullptr;

	FunctionLookupInfo flinfo;
	FunctionCallFrame fcinfo;

	fmgr_info(amoptions, &flinfo);
	InitFunctionCallFrame(&fcinfo, &flinfo, 2, InvalidOid, nullptr, nullptr);
	fcinfo.arg[0] = reloptions;
	fcinfo.arg[1] = BoolGetDatum(validate);
	fcinfo.argnull[0] = false;
	fcinfo.argnull[1] = false;

	Datum		result = FunctionCallInvoke(&fcinfo);

	// The function may report "no options" either by the null flag or by a null pointer; both
	// become a null result.
	if (fcinfo.isnull || DatumGetPointer(result) == nullptr)
		return nullptr;
	return reinterpret_cast<bytea *>(vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(result))));
}

/* The columns of a vq_class row that the options depend on. */

bytea *
extractRelOptions(HeapTuple classTuple, TupleDesc classDesc, Oid amoptions)
{
	// A null column ends the work before relkind is read, so a relation without stored options
	// yields null, not a record of defaults, and the caller has to supply its own.
	bool		isnull;
	Datum		datum = heap_getattr(classTuple, Anum_vq_class_reloptions, classDesc, &isnull);

	if (isnull)
		return nullptr;

	char		relkind = DatumGetChar(heap_getattr(classTuple, Anum_vq_class_relkind, classDesc, &isnull));

	switch (relkind)
	{
		case 'r':
		case 't':
		case 'v':
		case 'm':
			// Validation is off because the text comes from the catalog: an unknown or unparsable
			// element is then skipped instead of raising an error while the row is being read.
			return heap_reloptions(relkind, datum, false);
		case 'i':
			return index_reloptions(amoptions, datum, false);
		default:
			return nullptr;
	}
}
