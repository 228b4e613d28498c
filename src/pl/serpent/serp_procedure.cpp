/*
 * serp_procedure.cpp
 *	  The procedure cache and compilation: every Python function is compiled
 *	  once per process into a SerpProcedureRecord, kept by function and (for
 *	  triggers) by table, and rebuilt when its catalog row or the row type of
 *	  one of its arguments changes.
 */
#include "serp.h"

#include "catalog/vq_class.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "utils/builtins.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

#include <cstdio>
#include <cstring>

namespace
{

// The key is hashed as raw bytes by tag_hash. A trigger function has one entry per table: function
// 100 on tables 200 and 300 occupies (100, 200) and (100, 300), each with its own record and its
// own SD dictionary.
struct SerpProcCacheKey
{
	uint32		fn_oid;
	uint32		fn_rel;
};

struct SerpProcCacheEntry
{
	SerpProcCacheKey key;
	SerpProcedureRecord *proc;
};

DynaHashTable *serp_procedure_cache = nullptr;

// Only a SERP_ROW_READY type that belongs to a relation can be found stale here; anything else
// counts as valid. The relation's catalog row is compared by xmin and tid with the values kept in
// the type info, so a change to that row shows up as a mismatch.
bool
serp_procedure_argument_valid(SerpTypeInfo *arg)
{
	if (arg->is_rowtype != SERP_ROW_READY || arg->typ_relid == InvalidOid)
		return true;

	HeapTuple	relTup = SearchSysCache(RelationByOid, ObjectIdGetDatum(arg->typ_relid));

	if (relTup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", arg->typ_relid);
	const bool	valid = arg->typrel_xmin == heap_xmin(relTup->t_data) &&
		ItemPointerEquals(&arg->typrel_tid, &relTup->t_self);

	ReleaseSysCache(relTup);
	return valid;
}

// An update writes a new version of a catalog row, so a different xmin or tid means the function
// was redefined. The argument types and the result type are tested only when the function's own
// row is unchanged.
bool
serp_procedure_is_current(SerpProcedureRecord *proc, HeapTuple procTup)
{
	if (proc->fn_xmin != heap_xmin(procTup->t_data) || !ItemPointerEquals(&proc->fn_tid, &procTup->t_self))
		return false;
	for (int i = 0; i < proc->nargs; i++)
		if (!serp_procedure_argument_valid(&proc->args[i]))
			return false;
	return serp_procedure_argument_valid(&proc->result);
}

// Never returns null, as a failed lookup raises an error. The caller must give the row back with
// ReleaseSysCache.
HeapTuple
serp_type_row(Oid typeOid)
{
	HeapTuple	typeTup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typeOid));

	if (typeTup == nullptr)
		elog(ERROR, "cache lookup failed for type %u", typeOid);
	return typeTup;
}

// Of the pseudo-types only void and record get through. Trigger is refused because this runs only
// for calls that are not trigger calls.
void
serp_procedure_set_result(SerpProcedureRecord *proc, Oid rettype)
{
	HeapTuple	rvTypeTup = serp_type_row(rettype);
	const auto *rvTypeStruct = vq_row_fixed_part<FormData_vq_type>(rvTypeTup);

	if (rvTypeStruct->typtype == TYPTYPE_PSEUDO)
	{
		if (rettype == type_oid::trigger)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("trigger functions can only be called as triggers")));
		else if (rettype != type_oid::void_ && rettype != type_oid::record)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("Serpent functions cannot return type %s", format_type_be(rettype))));
	}
	// For row types just the type OID is noted here and SERP_ROW_LATER postpones the rest. Record
	// is a pseudo-type, so it has to be tested by OID beside the composite types.
	if (rvTypeStruct->typtype == TYPTYPE_COMPOSITE || rettype == type_oid::record)
	{
		proc->result.out_d.typoid = rettype;
		proc->result.out_d.typmod = -1;
		proc->result.is_rowtype = SERP_ROW_LATER;
	}
	else
	{
		/* void keeps its type to be checked at return */
		Serp_output_datum_func(&proc->result, rvTypeTup);
	}
	ReleaseSysCache(rvTypeTup);
}

// Reads the declared arguments and keeps those that carry input, so nargs can be smaller than the
// declared total. A null modes array means that every argument is an input.
void
serp_procedure_set_args(SerpProcedureRecord *proc, HeapTuple procTup)
{
	Oid		   *types;
	char	  **names;
	char	   *modes;
	const int	total = get_func_arg_info(procTup, &types, &names, &modes);

	proc->nargs = 0;
	if (modes == nullptr)
		proc->nargs = total;
	else
		for (int i = 0; i < total; i++)
			if (modes[i] != PROARGMODE_OUT && modes[i] != PROARGMODE_TABLE)
				proc->nargs++;
	// Zeroed memory lets Serp_procedure_delete walk the names even if a later argument raises an
	// error. The extra slot keeps the size above zero when no argument is an input.
	proc->argnames = static_cast<char **>(Serp_malloc0(sizeof(char *) * static_cast<size_t>(proc->nargs + 1)));

	// Position among the inputs, while i runs over all declared arguments. With modes in, out, in,
	// nargs is 2 and types[2] is stored in args[1].
	int			pos = 0;

	for (int i = 0; i < total; i++)
	{
		if (modes != nullptr && (modes[i] == PROARGMODE_OUT || modes[i] == PROARGMODE_TABLE))
			continue;
		HeapTuple	argTypeTup = serp_type_row(types[i]);
		const auto *argTypeStruct = vq_row_fixed_part<FormData_vq_type>(argTypeTup);

		switch (argTypeStruct->typtype)
		{
			case TYPTYPE_PSEUDO:
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("Serpent functions cannot accept type %s", format_type_be(types[i]))));
				break;
			case TYPTYPE_COMPOSITE:
				proc->args[pos].is_rowtype = SERP_ROW_LATER;
				break;
			default:
				Serp_input_datum_func(&proc->args[pos], types[i], argTypeTup);
				break;
		}
		proc->argnames[pos] = names != nullptr && names[i] != nullptr ? Serp_strdup(names[i]) : nullptr;
		ReleaseSysCache(argTypeTup);
		pos++;
	}
}

// Builds a record from the catalog row, or raises an error after releasing what was built inside
// the VQ_TRY block. The record is not entered into the cache here; that is left to
// Serp_procedure_get.
SerpProcedureRecord *
serp_procedure_create(HeapTuple procTup, Oid fn_oid, bool is_trigger)
{
	const auto *procStruct = vq_row_fixed_part<FormData_vq_proc>(procTup);
	char		procName[320];
	const int	rv = snprintf(procName, sizeof(procName), "__serpent_procedure_%s_%u", NameStr(procStruct->proname),
							  fn_oid);

	if (rv >= static_cast<int>(sizeof(procName)) || rv < 0)
		elog(ERROR, "procedure name would overrun buffer");
	// The name must be a valid Python identifier, so every byte other than an ASCII letter or
	// digit becomes an underscore. For "my-func" with OID 16385 the result is
	// __serpent_procedure_my_func_16385; the OID keeps names apart that the replacement makes
	// alike.
	for (char *p = procName; *p != '\0'; p++)
		if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')))
			*p = '_';

	auto	   *proc = static_cast<SerpProcedureRecord *>(Serp_malloc(sizeof(SerpProcedureRecord)));

	proc->proname = Serp_strdup(NameStr(procStruct->proname));
	proc->pyname = Serp_strdup(procName);
	proc->fn_xmin = heap_xmin(procTup->t_data);
	proc->fn_tid = procTup->t_self;
	proc->fn_readonly = procStruct->provolatile != 'v';
	Serp_typeinfo_init(&proc->result);
	for (int i = 0; i < FUNC_MAX_ARGS; i++)
		Serp_typeinfo_init(&proc->args[i]);
	// These fields must hold null or zero before the VQ_TRY block, because the error path passes a
	// half-built record to Serp_procedure_delete, which tests them to see what exists.
	proc->nargs = 0;
	proc->code = nullptr;
	proc->statics = nullptr;
	proc->globals = nullptr;
	proc->is_setof = procStruct->proretset;
	proc->setof = nullptr;
	proc->src = nullptr;
	proc->argnames = nullptr;

	char	   *procSource = nullptr;

	VQ_TRY();
	{
		if (!is_trigger)
			serp_procedure_set_result(proc, procStruct->prorettype);
		if (procStruct->pronargs != 0)
			serp_procedure_set_args(proc, procTup);

		bool		isnull;
		const Datum prosrcdatum = SysCacheGetAttr(FunctionByOid, procTup, Anum_vq_proc_prosrc, &isnull);

		if (isnull)
			elog(ERROR, "null prosrc");
		procSource = text_to_cstring(reinterpret_cast<const text *>(VQ_DETOAST_DATUM(prosrcdatum)));
		Serp_procedure_compile(proc, procSource);
		pfree(procSource);
		procSource = nullptr;
	}
	VQ_CATCH();
	{
		// Serp_procedure_delete releases only what the record points to, so the record itself is
		// freed separately.
		Serp_procedure_delete(proc);
		Serp_free(proc);
		if (procSource != nullptr)
			pfree(procSource);
		vq_re_throw();
	}
	VQ_END_TRY();
	return proc;
}

}								/* namespace */

void
init_procedure_caches(void)
{
	DynaHashControl hash_ctl;

	memset(&hash_ctl, 0, sizeof(hash_ctl));
	hash_ctl.key_size = sizeof(SerpProcCacheKey);
	hash_ctl.entry_size = sizeof(SerpProcCacheEntry);
	hash_ctl.hash = tag_hash;
	serp_procedure_cache = hash_create("Serpent procedures", 32, &hash_ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
}

// The string belongs to the record and is gone after Serp_procedure_delete.
const char *
Serp_procedure_name(SerpProcedureRecord *proc)
{
	if (proc == nullptr)
		return "<unknown procedure>";
	return proc->proname;
}

// Returns a record that matches the current catalog row, compiling it on a miss or when the cached
// one is stale. The catalog row stays held until the end because both the comparison and the
// compilation read it.
SerpProcedureRecord *
Serp_procedure_get(Oid fn_oid, Oid fn_rel, bool is_trigger)
{
	// A trigger function asked for without a table has no usable key, so its record is compiled
	// afresh and never cached.
	const bool	use_cache = !(is_trigger && fn_rel == InvalidOid);
	HeapTuple	procTup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(fn_oid));

	if (procTup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", fn_oid);

	SerpProcCacheKey key;
	SerpProcCacheEntry *entry = nullptr;
	bool		found = false;

	memset(&key, 0, sizeof(key));
	key.fn_oid = fn_oid;
	key.fn_rel = fn_rel;
	// A new entry is inserted before its record exists, so entry->proc has no meaningful value
	// until serp_procedure_create returns.
	if (use_cache)
		entry = static_cast<SerpProcCacheEntry *>(hash_search(serp_procedure_cache, &key, HASH_ACTION_ENTER,
															   &found));

	SerpProcedureRecord *proc = nullptr;

	VQ_TRY();
	{
		if (!found)
		{
			proc = serp_procedure_create(procTup, fn_oid, is_trigger);
			if (use_cache)
				entry->proc = proc;
		}
		else if (!serp_procedure_is_current(entry->proc, procTup))
		{
			// The old record goes before the new one is built. Its SD dictionary goes with it, so
			// a rebuilt function starts with an empty one.
			Serp_procedure_delete(entry->proc);
			Serp_free(entry->proc);
			entry->proc = nullptr;
			proc = serp_procedure_create(procTup, fn_oid, is_trigger);
			entry->proc = proc;
		}
		else
			proc = entry->proc;
	}
	VQ_CATCH();
	{
		// Without this removal a failed compilation would leave an entry with no valid record, and
		// the next call would find it and use it. Removing it makes the next call compile again.
		if (use_cache)
			(void) hash_search(serp_procedure_cache, &key, HASH_ACTION_REMOVE, nullptr);
		vq_re_throw();
	}
	VQ_END_TRY();

	ReleaseSysCache(procTup);
	return proc;
}

// Wraps the function text in a def by putting a tab after each line break. With name "f" and text
// "a\nb" the result is "def f():\n\ta\n\tb\n\n". The caller frees the palloc'd string.
char *
Serp_procedure_munge_source(const char *name, const char *src)
{
	// In the worst case each source byte is a line break and becomes two. The fixed text takes 12
	// bytes: 9 around the name, 2 closing newlines and the terminator, which the 16 covers.
	const size_t mlen = 2 * strlen(src) + strlen(name) + 16;
	char	   *mrc = static_cast<char *>(palloc(mlen));
	int			plen = snprintf(mrc, mlen, "def %s():\n\t", name);
	char	   *mp = mrc + plen;

	for (const char *sp = src; *sp != '\0'; sp++)
	{
		// Dropping the carriage return of a CR LF pair leaves one line break instead of two. A
		// lone carriage return is turned into a newline below.
		if (sp[0] == '\r' && sp[1] == '\n')
			continue;
		if (*sp == '\n' || *sp == '\r')
		{
			*mp++ = '\n';
			*mp++ = '\t';
		}
		else
			*mp++ = *sp;
	}
	*mp++ = '\n';
	*mp++ = '\n';
	*mp = '\0';
	if (mp > mrc + mlen)
		elog(FATAL, "buffer overrun in Serp_munge_source");
	return mrc;
}

// Compiles in two steps: running the wrapped source defines the function in the record's own
// globals, then a small call expression is compiled into proc->code. Working on a copy of the
// interpreter globals keeps one function's global names out of another's.
void
Serp_procedure_compile(SerpProcedureRecord *proc, const char *src)
{
	proc->globals = PyDict_Copy(Serp_interp_globals);
	proc->statics = PyDict_New();
	if (proc->globals != nullptr && proc->statics != nullptr)
		PyDict_SetItemString(proc->globals, "SD", proc->statics);

	char	   *msrc = Serp_procedure_munge_source(proc->pyname, src);

	proc->src = Serp_strdup(msrc);

	PyObject   *crv = nullptr;

	// The result of PyDict_SetItemString is not tested above; the PyErr_Occurred test catches its
	// failure.
	if (proc->globals != nullptr && proc->statics != nullptr && !PyErr_Occurred())
	{
		SerpPythonSection python;

		crv = PyRun_String(msrc, Py_file_input, proc->globals, nullptr);
	}
	pfree(msrc);

	if (crv != nullptr)
	{
		char		call[320];
		const int	clen = snprintf(call, sizeof(call), "%s()", proc->pyname);

		Py_DECREF(crv);
		if (clen >= static_cast<int>(sizeof(call)) || clen < 0)
			elog(ERROR, "string would overflow buffer");
		// The code object holds just the call, such as __serpent_procedure_f_16385(), so it must
		// be evaluated with proc->globals, where that name is bound.
		proc->code = Py_CompileString(call, "<string>", Py_eval_input);
		if (proc->code != nullptr && !PyErr_Occurred())
			return;
	}
	// Reached on failure of either step. A null proname marks an anonymous block, and the sequence
	// relies on Serp_elog_error not returning.
	if (proc->proname != nullptr)
		Serp_elog_error("could not compile Serpent function \"%s\"", proc->proname);
	Serp_elog_error("could not compile anonymous Serpent code block");
}

// Accepts a partly built record, which is why each pointer is tested or dropped with Py_XDECREF.
// The caller still has to free the record.
void
Serp_procedure_delete(SerpProcedureRecord *proc)
{
	Py_XDECREF(proc->code);
	Py_XDECREF(proc->statics);
	Py_XDECREF(proc->globals);
	Py_XDECREF(proc->setof);
	proc->code = proc->statics = proc->globals = proc->setof = nullptr;
	if (proc->proname != nullptr)
		Serp_free(proc->proname);
	if (proc->pyname != nullptr)
		Serp_free(proc->pyname);
	proc->proname = proc->pyname = nullptr;
	// Names are freed before the array that holds them.
	for (int i = 0; i < proc->nargs; i++)
	{
		if (proc->args[i].is_rowtype == SERP_ROW_READY)
			Serp_typeinfo_dealloc(&proc->args[i]);
		if (proc->argnames != nullptr && proc->argnames[i] != nullptr)
			Serp_free(proc->argnames[i]);
	}
	if (proc->src != nullptr)
		Serp_free(proc->src);
	if (proc->argnames != nullptr)
		Serp_free(proc->argnames);
	proc->src = nullptr;
	proc->argnames = nullptr;
}
