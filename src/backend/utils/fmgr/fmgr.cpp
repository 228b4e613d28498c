/*
 * fmgr.cpp
 *	  The function manager: looking functions up and calling them.
 *
 * fmgr_info decides once per lookup record how a function is reached: the
 * built-in table (no catalog access), a plug-in library, the SQL-language
 * executor, a procedural language's call handler, or the security wrapper
 * that switches identity and settings around the call.  Every call then goes
 * through the record's address with one FunctionCallFrame.
 *
 * Plug-in functions are resolved once per catalog row version and kept in a
 * process-local cache, so repeated lookups neither search the library path
 * nor call the loader again.
 */
#include "vortaq.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "access/tuptoaster.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_language.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "executor/functions.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/superuser.h"
#include "vqmaster/vqstat.h"
#include "utils/syscache.h"

extern "C"
{
// Asked by fmgr_info_cxt_security only when neither prosecdef nor proconfig already calls for the
// wrapper. A true answer routes the function through fmgr_security_definer, which is the one place
// fmgr_hook is called from, so a plug-in that sets fmgr_hook alone sees just the functions wrapped
// for another reason.
needs_fmgr_hook_type needs_fmgr_hook = nullptr;
// Called with FHET_START once identity and settings are switched, and with FHET_END or FHET_ABORT
// after they have been put back.
fmgr_hook_type fmgr_hook = nullptr;
}

/* Old-style plug-in routines take their arguments as separate parameters. */
constexpr int kOldStyleMaxArgs = 16;

/* The per-call state of an old-style plug-in function. */
struct OldStyleCallInfo
{
	// Held as a generic pointer; fmgr_oldstyle converts it to the type that fits the argument
	// count before calling it.
	VqFunctionPtr func;			/* the plug-in's routine */
	// Filled from the declared parameter types for the first pronargs entries; the rest stay false
	// because the struct is allocated zeroed.
	bool		arg_toastable[FUNC_MAX_ARGS];	/* type may arrive expanded-able */
};

/* One resolved plug-in function of the cache "CFuncHash". */
struct CFuncHashTabEntry
{
	// record_C_func assigns the other members but not this one: it relies on hash_search to store
	// the key when it enters a row.
	Oid			fn_oid;			/* the key */
	// The transaction alone does not identify a row version: one transaction may update the same
	// row twice, and then only the block and offset tell the two versions apart. So all three are
	// kept and compared.
	TransactionId fn_xmin;		/* the row version it was resolved from */
	BlockNumber fn_tid_block;
	OffsetNumber fn_tid_offset;
	VqFunctionPtr user_fn;
	// Points either at the shared default record or at one inside the plug-in. Libraries stay
	// loaded for the life of the process, so the pointer remains valid without a copy.
	const FunctionInfoRecord *inforec;
};

// Null until the first plug-in function is resolved, and again after clear_external_function_hash,
// so users of the table must test it first.
static DynaHashTable *CFuncHash = nullptr;

static Datum fmgr_oldstyle(FunctionCallFrame *fcinfo);
static Datum fmgr_security_definer(FunctionCallFrame *fcinfo);

/* ---------- the built-in table ---------- */

const BuiltinFunctionRow *
fmgr_isbuiltin(Oid id)
{
	// Binary search, which requires fmgr_builtins to be sorted by ascending foid; a row out of
	// order could not be found reliably. With 5 rows the first probe is index 2, and a larger id
	// moves on to low = 3, so index 3 is next. An empty table gives high = -1 and the loop is
	// skipped.
	int			low = 0;
	int			high = fmgr_nbuiltins - 1;

	while (low <= high)
	{
		int			i = (low + high) / 2;
		const BuiltinFunctionRow *ptr = &fmgr_builtins[i];

		if (id == ptr->foid)
			return ptr;
		else if (id > ptr->foid)
			low = i + 1;
		else
			high = i - 1;
	}
	return nullptr;
}

const BuiltinFunctionRow *
fmgr_lookupByName(const char *name)
{
	// The table is ordered by OID, not by name, so this has to be a linear scan. If two rows share
	// a name, the first one wins.
	for (int i = 0; i < fmgr_nbuiltins; i++)
	{
		if (strcmp(name, fmgr_builtins[i].funcName) == 0)
			return &fmgr_builtins[i];
	}
	return nullptr;
}

// Gives InvalidOid rather than an error for a name that is not in the table, so the caller has to
// test the result.
Oid
fmgr_internal_function(const char *proname)
{
	const BuiltinFunctionRow *fbp = fmgr_lookupByName(proname);

	return fbp ? fbp->foid : InvalidOid;
}

/* ---------- lookup ---------- */

void
fmgr_info(Oid functionId, FunctionLookupInfo *finfo)
{
	// The current context becomes fn_mcxt, where per-function state is allocated. A record that
	// must outlive that context needs fmgr_info_cxt with a longer-lived one.
	fmgr_info_cxt_security(functionId, finfo, CurrentMemoryContext, false);
}

void
fmgr_info_cxt(Oid functionId, FunctionLookupInfo *finfo, MemoryContext mcxt)
{
	fmgr_info_cxt_security(functionId, finfo, mcxt, false);
}

// Null means "resolve it again", whether the cache does not exist yet, the function is not in it,
// or its entry belongs to another row version. A stale entry is left in place for record_C_func to
// overwrite.
static const CFuncHashTabEntry *
lookup_C_func(HeapTuple procedureTuple)
{
	if (CFuncHash == nullptr)
		return nullptr;

	Oid			fn_oid = HeapTupleGetOid(procedureTuple);
	auto	   *entry = static_cast<CFuncHashTabEntry *>(
		hash_search(CFuncHash, &fn_oid, HASH_ACTION_FIND, nullptr));

	if (entry == nullptr)
		return nullptr;
	if (entry->fn_xmin == heap_xmin(procedureTuple->t_data) &&
		entry->fn_tid_block == ItemPointerGetBlockNumber(&procedureTuple->t_self) &&
		entry->fn_tid_offset == ItemPointerGetOffsetNumber(&procedureTuple->t_self))
		return entry;
	return nullptr;				/* the row was updated: resolve again */
}

// The table is keyed by function OID alone, so there is at most one entry per function and a new
// row version replaces the older one.
static void
record_C_func(HeapTuple procedureTuple, VqFunctionPtr user_fn,
			  const FunctionInfoRecord *inforec)
{
	if (CFuncHash == nullptr)
	{
		DynaHashControl hash_ctl = {};

		hash_ctl.key_size = sizeof(Oid);
		hash_ctl.entry_size = sizeof(CFuncHashTabEntry);
		hash_ctl.hash = oid_hash;
		CFuncHash = hash_create("CFuncHash", 100, &hash_ctl,
								DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	}

	Oid			fn_oid = HeapTupleGetOid(procedureTuple);
	bool		found;
	// Whether the entry is new or stale makes no difference, since the assignments below rewrite
	// all of its members apart from the key.
	auto	   *entry = static_cast<CFuncHashTabEntry *>(
		hash_search(CFuncHash, &fn_oid, HASH_ACTION_ENTER, &found));

	entry->fn_xmin = heap_xmin(procedureTuple->t_data);
	entry->fn_tid_block = ItemPointerGetBlockNumber(&procedureTuple->t_self);
	entry->fn_tid_offset = ItemPointerGetOffsetNumber(&procedureTuple->t_self);
	entry->user_fn = user_fn;
	entry->inforec = inforec;
}

// The handle is not consulted: the whole cache goes, whichever library the entries came from. The
// next lookup of a plug-in function resolves it again and recreates the table. Lookup records
// already filled in keep their own copy of the address and are not affected.
void
clear_external_function_hash(void *filehandle)
{
	if (CFuncHash)
		hash_destroy(CFuncHash);
	CFuncHash = nullptr;
}

/* The plug-in step: resolve the symbol once per row version. */
static void
fmgr_info_C_lang(Oid functionId, FunctionLookupInfo *finfo, HeapTuple procedureTuple)
{
	const auto *procedureStruct = vq_row_fixed_part<FormData_vq_proc>(procedureTuple);
	// On a hit neither the prosrc and probin texts nor the library loader is needed.
	const CFuncHashTabEntry *hashentry = lookup_C_func(procedureTuple);
	VqFunctionPtr user_fn;
	const FunctionInfoRecord *inforec;

	if (hashentry)
	{
		user_fn = hashentry->user_fn;
		inforec = hashentry->inforec;
	}
	else
	{
		void	   *libraryhandle;

		// For a plug-in function prosrc is the symbol to look up and probin, read below, names the
		// library file.
		char	   *prosrc = SysCacheGetText(FunctionByOid, procedureTuple, Anum_vq_proc_prosrc);

		if (prosrc == nullptr)
			elog(ERROR, "null prosrc for C function %u", functionId);

		char	   *probin = SysCacheGetText(FunctionByOid, procedureTuple, Anum_vq_proc_probin);

		if (probin == nullptr)
			elog(ERROR, "null probin for C function %u", functionId);
		// Passing true makes a missing symbol an error, so user_fn is not null afterwards. The
		// first load of a library in this process also runs its _VQ_init here.
		user_fn = load_external_function(probin, prosrc, true, &libraryhandle);
		inforec = fetch_finfo_record(libraryhandle, prosrc);
		// Recorded only after both the symbol and its info record were obtained, so a failure on
		// the way leaves no half-resolved entry behind.
		record_C_func(procedureTuple, user_fn, inforec);
		pfree(prosrc);
		pfree(probin);
	}

	// Version 0 also covers plug-in functions that export no info function, because
	// fetch_finfo_record hands back the zeroed default record for them. That function has already
	// refused other versions, so the default case is a backstop.
	switch (inforec->api_version)
	{
		case 0:
			{
				// Allocated in fn_mcxt because it has to live as long as the lookup record that
				// points to it.
				auto	   *fnextra = static_cast<OldStyleCallInfo *>(
					MemoryContextAllocZero(finfo->fn_mcxt, sizeof(OldStyleCallInfo)));

				finfo->fn_addr = fmgr_oldstyle;
				finfo->fn_extra = fnextra;
				fnextra->func = user_fn;
				// Storage 'p' marks types that are never toasted. Their arguments must skip the
				// check in fmgr_oldstyle, which follows the word as a pointer: an integer argument
				// of 5 would be read as address 5.
				for (int i = 0; i < procedureStruct->pronargs; i++)
					fnextra->arg_toastable[i] =
						get_typstorage(procedureStruct->proargtypes.values[i]) != 'p';
				break;
			}
		case 1:
			// The routine takes a FunctionCallFrame itself, so it is called with nothing in
			// between, and fn_extra stays null for its own use.
			finfo->fn_addr = reinterpret_cast<VqFunction>(user_fn);
			break;
		default:
			elog(ERROR, "unrecognized function API version: %d", inforec->api_version);
			break;
	}
}

/* A procedural language's function: reached through the language's handler. */
static void
fmgr_info_other_lang(Oid functionId, FunctionLookupInfo *finfo,
					 const FormData_vq_proc *procedureStruct)
{
	Oid			language = procedureStruct->prolang;
	const FormData_vq_language *languageStruct = vq_language_row(language);
	FunctionLookupInfo plfinfo;

	if (languageStruct == nullptr)
		elog(ERROR, "cache lookup failed for language %u", language);

	// The security step is skipped so that fn_addr is the handler itself. The wrapper's address
	// would be useless here: it works from the record's fn_oid, which will name the target
	// function and not the handler.
	fmgr_info_cxt_security(languageStruct->lanplcallfoid, &plfinfo, CurrentMemoryContext, true);
	// Only the address is taken over. The handler learns which function to run from the fn_oid
	// that the caller stores in finfo.
	finfo->fn_addr = plfinfo.fn_addr;

	/* A handler with per-call state would be called the old way, which no handler may be. */
	if (plfinfo.fn_extra != nullptr)
		elog(ERROR, "language %u has old-style handler", language);
}

void
fmgr_info_cxt_security(Oid functionId, FunctionLookupInfo *finfo, MemoryContext mcxt,
					   bool ignore_security)
{
	// Stays invalid until the rest of the record is filled in, so a lookup that ends in an error
	// does not leave a record that looks complete.
	finfo->fn_oid = InvalidOid;
	finfo->fn_extra = nullptr;
	finfo->fn_mcxt = mcxt;
	finfo->fn_expr = nullptr;

	/* Built-in functions never read the catalog. */
	if (const BuiltinFunctionRow *fbp = fmgr_isbuiltin(functionId))
	{
		// This path returns before the security test, so prosecdef, proconfig and needs_fmgr_hook
		// have no effect on a function found in the built-in table.
		finfo->fn_nargs = fbp->nargs;
		finfo->fn_strict = fbp->strict;
		finfo->fn_retset = fbp->retset;
		finfo->fn_stats = 2;
		finfo->fn_addr = fbp->func;
		finfo->fn_oid = functionId;
		return;
	}

	// The tuple is a reference into the system cache; both ways out below must release it, and
	// procedureStruct must not be used after that.
	HeapTuple	procedureTuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(functionId));

	if (procedureTuple == nullptr)
		elog(ERROR, "cache lookup failed for function %u", functionId);

	const auto *procedureStruct = vq_row_fixed_part<FormData_vq_proc>(procedureTuple);

	finfo->fn_nargs = procedureStruct->pronargs;
	finfo->fn_strict = procedureStruct->proisstrict;
	finfo->fn_retset = procedureStruct->proretset;

	// The hook is asked last, only when the catalog row does not already decide.
	// fmgr_security_definer passes ignore_security as true when it looks up its own target;
	// without that it would get itself back without end.
	if (!ignore_security &&
		(procedureStruct->prosecdef || !heap_attisnull(procedureTuple, Anum_vq_proc_proconfig) ||
		 (needs_fmgr_hook && (*needs_fmgr_hook) (functionId))))
	{
		// fn_extra is left null, which tells the wrapper to build its state on the first call. The
		// function's language is not examined until then, so a missing plug-in library is reported
		// at the first call and not at lookup.
		finfo->fn_addr = fmgr_security_definer;
		finfo->fn_stats = 2;
		finfo->fn_oid = functionId;
		ReleaseSysCache(procedureTuple);
		return;
	}

	switch (procedureStruct->prolang)
	{
		// Reached by functions of the internal language whose own OID is not in the built-in
		// table: prosrc gives the name of the table row whose code they share.
		case language_oid::internal:
			{
				char	   *prosrc = SysCacheGetText(FunctionByOid, procedureTuple, Anum_vq_proc_prosrc);

				if (prosrc == nullptr)
					elog(ERROR, "null prosrc");

				const BuiltinFunctionRow *fbp = fmgr_lookupByName(prosrc);

				if (fbp == nullptr)
					ereport(ERROR,
							(errcode(ERRCODE_UNDEFINED_FUNCTION),
							 errmsg("internal function \"%s\" is not in internal lookup table", prosrc)));
				pfree(prosrc);
				finfo->fn_addr = fbp->func;
				finfo->fn_stats = 2;
				break;
			}
		case language_oid::c:
			fmgr_info_C_lang(functionId, finfo, procedureTuple);
			finfo->fn_stats = 1;
			break;
		case language_oid::sql:
			finfo->fn_addr = fmgr_sql;
			finfo->fn_stats = 1;
			break;
		default:
			fmgr_info_other_lang(functionId, finfo, procedureStruct);
			finfo->fn_stats = 0;
			break;
	}
	// Set last, once the address and the other members are valid.
	finfo->fn_oid = functionId;
	ReleaseSysCache(procedureTuple);
}

// Makes a record that can outlive the source's memory context. fn_expr is copied as a pointer
// only, so the expression it points to must live long enough for both records.
void
fmgr_info_copy(FunctionLookupInfo *dstinfo, FunctionLookupInfo *srcinfo, MemoryContext destcxt)
{
	memcpy(dstinfo, srcinfo, sizeof(FunctionLookupInfo));
	dstinfo->fn_mcxt = destcxt;
	// Old-style state is made at lookup time and fmgr_oldstyle cannot work without it, so it must
	// be duplicated; it owns no further memory, so a flat copy is enough. For other functions
	// fn_extra is a private cache in the source's context. It is reset to null so that the two
	// records do not share it, and the function builds a new one when it needs it.
	if (dstinfo->fn_addr == fmgr_oldstyle)
	{
		auto	   *fnextra = static_cast<OldStyleCallInfo *>(
			MemoryContextAlloc(destcxt, sizeof(OldStyleCallInfo)));

		memcpy(fnextra, srcinfo->fn_extra, sizeof(OldStyleCallInfo));
		dstinfo->fn_extra = fnextra;
	}
	else
		dstinfo->fn_extra = nullptr;
}

/* ---------- old-style calls ---------- */

/*
 * Calls an old-style routine with exactly nargs separate parameters: the
 * routine's address is converted to a pointer of exactly its arity, never
 * called through a wider one.
 */
template <size_t... I>
static Datum
call_oldstyle_exact(VqFunctionPtr func, const Datum *args, std::index_sequence<I...>)
{
	using Routine = Datum (*)(decltype((void) I, Datum())...);

	// The decltype expression yields Datum for each index in I. With three arguments Routine is
	// Datum (*)(Datum, Datum, Datum) and the call becomes func(args[0], args[1], args[2]).
	return reinterpret_cast<Routine>(func)(args[I]...);
}

// Turns a plain count into the index sequence that call_oldstyle_exact expands, which gives each
// count a function of the same type that can go in a table.
template <size_t N>
static Datum
call_oldstyle_n(VqFunctionPtr func, const Datum *args)
{
	return call_oldstyle_exact(func, args, std::make_index_sequence<N>());
}

using OldStyleCaller = Datum (*)(VqFunctionPtr, const Datum *);

// Builds the dispatch table at compile time: element k is the caller that passes exactly k
// arguments.
template <size_t... N>
static constexpr std::array<OldStyleCaller, sizeof...(N)>
make_oldstyle_callers(std::index_sequence<N...>)
{
	return {{call_oldstyle_n<N>...}};
}

static Datum
fmgr_oldstyle(FunctionCallFrame *fcinfo)
{
	// One more than the maximum because counts start at zero: 17 entries serve 0 to 16 arguments.
	// Entry 1 is not reached, since one-argument calls are handled separately below.
	static constexpr auto callers =
		make_oldstyle_callers(std::make_index_sequence<kOldStyleMaxArgs + 1>());
	OldStyleCallInfo *fnextra;
	int			n_arguments = fcinfo->nargs;

	// direct_call fills its frame without a lookup record, so an old-style function cannot be
	// reached that way; the routine's address is known only through fn_extra.
	if (fcinfo->flinfo == nullptr || fcinfo->flinfo->fn_extra == nullptr)
		elog(ERROR, "fmgr_oldstyle received NULL pointer");
	fnextra = static_cast<OldStyleCallInfo *>(fcinfo->flinfo->fn_extra);

	/*
	 * An old-style routine cannot be told that an argument is null: it would
	 * take the null's zero word for a value (and dereference it, for a type
	 * passed by reference).  Such a call is refused rather than made.
	 */
	for (int i = 0; i < n_arguments; i++)
	{
		if (fcinfo->argnull[i])
			ereport(ERROR,
					(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
					 errmsg("old-style function %u cannot be called with a null argument",
							fcinfo->flinfo->fn_oid)));
		// The expanded value replaces the argument in the caller's frame, because an old-style
		// routine expects plain data and does no detoasting itself.
		if (fnextra->arg_toastable[i] &&
			VARATT_IS_EXTENDED(DatumGetPointer(fcinfo->arg[i])))
			fcinfo->arg[i] = PointerGetDatum(VQ_DETOAST_DATUM(fcinfo->arg[i]));
	}
	// Cleared before the call because routines with no argument or with several have no way to set
	// it; their result counts as not null.
	fcinfo->isnull = false;

	// Must come before callers is indexed, as that array ends at kOldStyleMaxArgs.
	if (n_arguments > kOldStyleMaxArgs)
		ereport(ERROR,
				(errcode(ERRCODE_TOO_MANY_ARGUMENTS),
				 errmsg("function %u has too many arguments (%d, maximum is %d)",
						fcinfo->flinfo->fn_oid, n_arguments, kOldStyleMaxArgs)));

	/* With one argument the routine also gets the address of the null flag. */
	if (n_arguments == 1)
	{
		using OneArgRoutine = Datum (*)(Datum, bool *);

		// Through the second parameter the routine can report a null result, which the caller then
		// finds in the frame.
		return reinterpret_cast<OneArgRoutine>(fnextra->func) (fcinfo->arg[0], &fcinfo->isnull);
	}
	return callers[n_arguments] (fnextra->func, fcinfo->arg);
}

/* ---------- the security wrapper ---------- */

/* Per-lookup-record state of a function called through the wrapper. */
struct fmgr_security_definer_cache
{
	// Separate from the record the wrapper was called with: the wrapper's state occupies the outer
	// fn_extra, while the target is free to use the fn_extra in here.
	FunctionLookupInfo flinfo;	/* the function itself, security step skipped */
	// Set only for prosecdef functions. A function wrapped just for its settings or for the hook
	// runs as the caller.
	Oid			userid;			/* user to run as, or 0 for no change */
	ArrayHeader *proconfig;		/* text array of "name=value" settings, or null */
	// Starts as zero and is passed to fmgr_hook by address, so a plug-in can keep something here
	// from one event or call to the next.
	Datum		arg;			/* private state of fmgr_hook */
};


static Datum
fmgr_security_definer(FunctionCallFrame *fcinfo)
{
	Datum		result;
	fmgr_security_definer_cache *fcache;
	FunctionLookupInfo *save_flinfo;
	Oid			save_userid;
	int			save_sec_context;
	int			save_nestlevel = 0;
	FunctionUsageCounters fcusage;

	// The state is built on the first call through a record and reused by later ones. It is
	// attached to fn_extra only when complete, so an error half way makes the next call start
	// afresh.
	if (!fcinfo->flinfo->fn_extra)
	{
		fcache = static_cast<fmgr_security_definer_cache *>(
			MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(*fcache)));
		fmgr_info_cxt_security(fcinfo->flinfo->fn_oid, &fcache->flinfo,
							   fcinfo->flinfo->fn_mcxt, true);
		// The inner lookup cleared fn_expr; the target needs the call expression that belongs to
		// the outer record.
		fcache->flinfo.fn_expr = fcinfo->flinfo->fn_expr;

		HeapTuple	tuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(fcinfo->flinfo->fn_oid));

		if (tuple == nullptr)
			elog(ERROR, "cache lookup failed for function %u", fcinfo->flinfo->fn_oid);

		const auto *procedureStruct = vq_row_fixed_part<FormData_vq_proc>(tuple);

		if (procedureStruct->prosecdef)
			fcache->userid = procedureStruct->proowner;

		bool		isnull;
		Datum		datum = SysCacheGetAttr(FunctionByOid, tuple, Anum_vq_proc_proconfig, &isnull);

		/* The settings are kept where the wrapper state lives. */
		if (!isnull)
		{
			MemoryContext old = SwitchToMemoryContext(fcinfo->flinfo->fn_mcxt);

			// A copy is needed even for a plain value, since the datum may point into the cached
			// tuple, which is released just below.
			fcache->proconfig = reinterpret_cast<ArrayHeader *>(
				vq_detoast_datum_copy(reinterpret_cast<varlena *>(DatumGetPointer(datum))));
			SwitchToMemoryContext(old);
		}
		ReleaseSysCache(tuple);
		fcinfo->flinfo->fn_extra = fcache;
	}
	else
		fcache = static_cast<fmgr_security_definer_cache *>(fcinfo->flinfo->fn_extra);

	// Read on each call and kept in locals, not in the cached state, because the same record may
	// be called by different users or recursively.
	GetUserIdAndSecContext(&save_userid, &save_sec_context);
	// The nest level is opened before any setting changes, so that closing it later undoes exactly
	// what was set for this call.
	if (fcache->proconfig)
		save_nestlevel = NewGUCNestLevel();
	// Existing security flags are kept and the local change is added to them. This comes before
	// the settings are applied, so superuser() below is asked with the function's user already in
	// place.
	if (OidIsValid(fcache->userid))
		SetUserIdAndSecContext(fcache->userid, save_sec_context | SEC_LOCAL_USERID_CHANGE);
	if (fcache->proconfig)
		ProcessGUCArray(fcache->proconfig, superuser() ? VQC_SUSET : VQC_USERSET,
						VQC_S_SESSION, GUC_ACTION_SAVE);
	if (fmgr_hook)
		(*fmgr_hook) (FHET_START, &fcache->flinfo, &fcache->arg);

	save_flinfo = fcinfo->flinfo;
	VQ_TRY();
	{
		// The target must see its own record while it runs, both for its address and for its
		// private fn_extra.
		fcinfo->flinfo = &fcache->flinfo;
		vqstat_init_function_usage(fcinfo, &fcusage);
		result = FunctionCallInvoke(fcinfo);

		// A set-returning function that reports SET_MORE will be called again for its next row, so
		// its usage is not marked final until the call that ends the set.
		bool		more_follow = IsSetResultInfo(fcinfo->resultinfo) &&
			reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo)->done == SET_MORE;

		vqstat_end_function_usage(&fcusage, !more_follow);
	}
	VQ_CATCH();
	{
		/*
		 * Undo the switch before the error travels on: a caller that catches
		 * it without a subtransaction must not go on as the function's owner
		 * or with its settings.
		 */
		fcinfo->flinfo = save_flinfo;
		// False marks the error path; the normal path below passes true. Either way the nest level
		// opened for this call is closed.
		if (fcache->proconfig)
			AtEOXact_GUC(false, save_nestlevel);
		if (OidIsValid(fcache->userid))
			SetUserIdAndSecContext(save_userid, save_sec_context);
		if (fmgr_hook)
			(*fmgr_hook) (FHET_ABORT, &fcache->flinfo, &fcache->arg);
		vq_re_throw();
	}
	VQ_END_TRY();

	// The caller may use the same frame again, for example for the next row of a set, and must
	// then enter through the wrapper's record, whose fn_extra holds the cached state.
	fcinfo->flinfo = save_flinfo;
	if (fcache->proconfig)
		AtEOXact_GUC(true, save_nestlevel);
	if (OidIsValid(fcache->userid))
		SetUserIdAndSecContext(save_userid, save_sec_context);
	if (fmgr_hook)
		(*fmgr_hook) (FHET_END, &fcache->flinfo, &fcache->arg);
	return result;
}

/* ---------- call front ends ---------- */

/* Fills a frame with nargs non-null arguments. */
static void
fill_frame(FunctionCallFrame *fcinfo, FunctionLookupInfo *flinfo, Oid collation,
		   std::initializer_list<Datum> args)
{
	// The length of the list becomes the frame's argument count, so it must match what the
	// function expects and fit the frame's argument array.
	int			i = 0;

	InitFunctionCallFrame(fcinfo, flinfo, static_cast<int>(args.size()), collation,
						  nullptr, nullptr);
	for (Datum a : args)
	{
		fcinfo->arg[i] = a;
		fcinfo->argnull[i] = false;
		i++;
	}
}

// Calls a C++ function by address with no lookup record: flinfo is null, so the function must not
// depend on fn_extra, fn_mcxt or fn_expr. A bare Datum cannot express null, so a null result is an
// error; the message shows the address because no OID is known.
static Datum
direct_call(VqFunction func, Oid collation, std::initializer_list<Datum> args)
{
	FunctionCallFrame fcinfo;
	Datum		result;

	fill_frame(&fcinfo, nullptr, collation, args);
	result = (*func) (&fcinfo);
	if (fcinfo.isnull)
		elog(ERROR, "function %p returned NULL", reinterpret_cast<void *>(func));
	return result;
}

// The record belongs to the caller and survives the call, so whatever the function caches in
// fn_extra is there for the next one.
static Datum
record_call(FunctionLookupInfo *flinfo, Oid collation, std::initializer_list<Datum> args)
{
	FunctionCallFrame fcinfo;
	Datum		result;

	fill_frame(&fcinfo, flinfo, collation, args);
	result = FunctionCallInvoke(&fcinfo);
	if (fcinfo.isnull)
		elog(ERROR, "function %u returned NULL", flinfo->fn_oid);
	return result;
}

// Looks the function up on each call and keeps the record on the stack, so state cached in
// fn_extra is lost on return. For repeated calls it is cheaper to do one lookup and use the
// FunctionCall family.
static Datum
oid_call(Oid functionId, Oid collation, std::initializer_list<Datum> args)
{
	FunctionLookupInfo flinfo;

	fmgr_info(functionId, &flinfo);
	return record_call(&flinfo, collation, args);
}

// In this family the number in the name is the argument count. The arguments must not be null,
// since fill_frame marks them all as present.
Datum
DirectFunctionCall1Coll(VqFunction func, Oid collation, Datum arg1)
{
	return direct_call(func, collation, {arg1});
}
Datum
DirectFunctionCall2Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2)
{
	return direct_call(func, collation, {arg1, arg2});
}
Datum
DirectFunctionCall3Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3)
{
	return direct_call(func, collation, {arg1, arg2, arg3});
}
Datum
DirectFunctionCall4Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
						Datum arg4)
{
	return direct_call(func, collation, {arg1, arg2, arg3, arg4});
}
Datum
DirectFunctionCall5Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
						Datum arg4, Datum arg5)
{
	return direct_call(func, collation, {arg1, arg2, arg3, arg4, arg5});
}
Datum
DirectFunctionCall6Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
						Datum arg4, Datum arg5, Datum arg6)
{
	return direct_call(func, collation, {arg1, arg2, arg3, arg4, arg5, arg6});
}
Datum
DirectFunctionCall7Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
						Datum arg4, Datum arg5, Datum arg6, Datum arg7)
{
	return direct_call(func, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7});
}
Datum
DirectFunctionCall8Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
						Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8)
{
	return direct_call(func, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8});
}
Datum
DirectFunctionCall9Coll(VqFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
						Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9)
{
	return direct_call(func, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9});
}

// Same rules as the direct family, but through a lookup record that the caller has filled and can
// use again.
Datum
FunctionCall1Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1)
{
	return record_call(flinfo, collation, {arg1});
}
Datum
FunctionCall2Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2)
{
	return record_call(flinfo, collation, {arg1, arg2});
}
Datum
FunctionCall3Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3)
{
	return record_call(flinfo, collation, {arg1, arg2, arg3});
}
Datum
FunctionCall4Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3, Datum arg4)
{
	return record_call(flinfo, collation, {arg1, arg2, arg3, arg4});
}
Datum
FunctionCall5Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3, Datum arg4, Datum arg5)
{
	return record_call(flinfo, collation, {arg1, arg2, arg3, arg4, arg5});
}
Datum
FunctionCall6Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3, Datum arg4, Datum arg5, Datum arg6)
{
	return record_call(flinfo, collation, {arg1, arg2, arg3, arg4, arg5, arg6});
}
Datum
FunctionCall7Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7)
{
	return record_call(flinfo, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7});
}
Datum
FunctionCall8Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8)
{
	return record_call(flinfo, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8});
}
Datum
FunctionCall9Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1, Datum arg2,
				  Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8,
				  Datum arg9)
{
	return record_call(flinfo, collation,
					   {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9});
}

// One-off calls by OID; the empty list gives a frame with zero arguments.
Datum
OidFunctionCall0Coll(Oid functionId, Oid collation)
{
	return oid_call(functionId, collation, {});
}
Datum
OidFunctionCall1Coll(Oid functionId, Oid collation, Datum arg1)
{
	return oid_call(functionId, collation, {arg1});
}
Datum
OidFunctionCall2Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2)
{
	return oid_call(functionId, collation, {arg1, arg2});
}
Datum
OidFunctionCall3Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3)
{
	return oid_call(functionId, collation, {arg1, arg2, arg3});
}
Datum
OidFunctionCall4Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
					 Datum arg4)
{
	return oid_call(functionId, collation, {arg1, arg2, arg3, arg4});
}
Datum
OidFunctionCall5Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
					 Datum arg4, Datum arg5)
{
	return oid_call(functionId, collation, {arg1, arg2, arg3, arg4, arg5});
}
Datum
OidFunctionCall6Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
					 Datum arg4, Datum arg5, Datum arg6)
{
	return oid_call(functionId, collation, {arg1, arg2, arg3, arg4, arg5, arg6});
}
Datum
OidFunctionCall7Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
					 Datum arg4, Datum arg5, Datum arg6, Datum arg7)
{
	return oid_call(functionId, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7});
}
Datum
OidFunctionCall8Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
					 Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8)
{
	return oid_call(functionId, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8});
}
Datum
OidFunctionCall9Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
					 Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9)
{
	return oid_call(functionId, collation,
					{arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9});
}

// The argument count comes from the catalog or the built-in table, not from the caller. The caller
// must pass at least fn_nargs values, as reading more than were passed is undefined behaviour.
char *
fmgr(Oid procedureId, ...)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame fcinfo;
	int			n_arguments;
	Datum		result;

	fmgr_info(procedureId, &flinfo);
	n_arguments = flinfo.fn_nargs;
	// Checked before the loop writes into the frame's fixed-size argument array.
	if (n_arguments > FUNC_MAX_ARGS)
		ereport(ERROR,
				(errcode(ERRCODE_TOO_MANY_ARGUMENTS),
				 errmsg("function %u has too many arguments (%d, maximum is %d)",
						flinfo.fn_oid, n_arguments, FUNC_MAX_ARGS)));

	InitFunctionCallFrame(&fcinfo, &flinfo, n_arguments, InvalidOid, nullptr, nullptr);
	va_list		pvar;

	va_start(pvar, procedureId);
	for (int i = 0; i < n_arguments; i++)
	{
		// Each value is fetched as a pointer, so a caller has to pass pointer-sized arguments; a
		// plain int would not match.
		fcinfo.arg[i] = reinterpret_cast<Datum>(va_arg(pvar, char *));
		fcinfo.argnull[i] = false;
	}
	va_end(pvar);

	result = FunctionCallInvoke(&fcinfo);
	if (fcinfo.isnull)
		elog(ERROR, "function %u returned NULL", flinfo.fn_oid);
	return reinterpret_cast<char *>(result);
}

/* ---------- type input and output ---------- */

/* A three-argument I/O call: the input (maybe null), the I/O parameter, the modifier. */
static Datum
io_input_call(FunctionLookupInfo *flinfo, Datum input, bool input_null, Oid typioparam,
			  int32 typmod, bool *isnull)
{
	FunctionCallFrame fcinfo;
	Datum		result;
	// The result says whether a push took place, and is handed to the matching pop so that only
	// this call's own push is undone.
	bool		pushed = SPI_push_conditional();

	// Three arguments are supplied whatever the function declares; one that needs only the text
	// reads just the first.
	InitFunctionCallFrame(&fcinfo, flinfo, 3, InvalidOid, nullptr, nullptr);
	fcinfo.arg[0] = input;
	fcinfo.arg[1] = ObjectIdGetDatum(typioparam);
	fcinfo.arg[2] = Int32GetDatum(typmod);
	fcinfo.argnull[0] = input_null;
	fcinfo.argnull[1] = false;
	fcinfo.argnull[2] = false;

	result = FunctionCallInvoke(&fcinfo);
	*isnull = fcinfo.isnull;
	SPI_pop_conditional(pushed);
	return result;
}

Datum
InputFunctionCall(FunctionLookupInfo *flinfo, char *str, Oid typioparam, int32 typmod)
{
	Datum		result;
	bool		isnull;

	// A strict function is not called for a null input. A non-strict one is, which gives it the
	// chance to reject the null with an error of its own.
	if (str == nullptr && flinfo->fn_strict)
		return 0;				/* a null value, without calling */

	result = io_input_call(flinfo, CStringGetDatum(str), str == nullptr, typioparam, typmod,
						   &isnull);
	// Null must go with null: a null input has to give a null result and a real string a non-null
	// one. Callers rely on this, as the returned Datum does not say whether it is null.
	if (str == nullptr)
	{
		if (!isnull)
			elog(ERROR, "input function %u returned non-NULL", flinfo->fn_oid);
	}
	else if (isnull)
		elog(ERROR, "input function %u returned NULL", flinfo->fn_oid);
	return result;
}

// The binary counterpart of InputFunctionCall, with the same null rules; a null buffer stands for
// a null value.
Datum
ReceiveFunctionCall(FunctionLookupInfo *flinfo, StringInfoData *buf, Oid typioparam,
					int32 typmod)
{
	Datum		result;
	bool		isnull;

	if (buf == nullptr && flinfo->fn_strict)
		return 0;

	result = io_input_call(flinfo, PointerGetDatum(buf), buf == nullptr, typioparam, typmod,
						   &isnull);
	if (buf == nullptr)
	{
		if (!isnull)
			elog(ERROR, "receive function %u returned non-NULL", flinfo->fn_oid);
	}
	else if (isnull)
		elog(ERROR, "receive function %u returned NULL", flinfo->fn_oid);
	return result;
}

// The value must not be null, and FunctionCall1 raises an error if the function returns null, so
// the string can be used without a test.
char *
OutputFunctionCall(FunctionLookupInfo *flinfo, Datum val)
{
	bool		pushed = SPI_push_conditional();
	char	   *result = DatumGetCString(FunctionCall1(flinfo, val));

	SPI_pop_conditional(pushed);
	return result;
}

bytea *
SendFunctionCall(FunctionLookupInfo *flinfo, Datum val)
{
	bool		pushed = SPI_push_conditional();
	// Expanded if necessary, so the caller can read the length and the bytes directly.
	bytea	   *result = reinterpret_cast<bytea *>(
		vq_detoast_datum(reinterpret_cast<struct varlena *>(
			DatumGetPointer(FunctionCall1(flinfo, val)))));

	SPI_pop_conditional(pushed);
	return result;
}

// This and the three wrappers after it repeat the lookup on each call; for many values, look up
// once and use the version that takes a record.
Datum
OidInputFunctionCall(Oid functionId, char *str, Oid typioparam, int32 typmod)
{
	FunctionLookupInfo flinfo;

	fmgr_info(functionId, &flinfo);
	return InputFunctionCall(&flinfo, str, typioparam, typmod);
}

char *
OidOutputFunctionCall(Oid functionId, Datum val)
{
	FunctionLookupInfo flinfo;

	fmgr_info(functionId, &flinfo);
	return OutputFunctionCall(&flinfo, val);
}

Datum
OidReceiveFunctionCall(Oid functionId, StringInfoData *buf, Oid typioparam, int32 typmod)
{
	FunctionLookupInfo flinfo;

	fmgr_info(functionId, &flinfo);
	return ReceiveFunctionCall(&flinfo, buf, typioparam, typmod);
}

bytea *
OidSendFunctionCall(Oid functionId, Datum val)
{
	FunctionLookupInfo flinfo;

	fmgr_info(functionId, &flinfo);
	return SendFunctionCall(&flinfo, val);
}

/* ---------- 8-byte values by reference ---------- */

Datum
Int64GetDatum(int64 value)
{
	// The Datum is a pointer to memory in the current context, so the value is gone once that
	// context is reset.
	int64	   *retval = static_cast<int64 *>(palloc(sizeof(int64)));

	*retval = value;
	return PointerGetDatum(retval);
}

Datum
Float8GetDatum(double value)
{
	double	   *retval = static_cast<double *>(palloc(sizeof(double)));

	*retval = value;
	return PointerGetDatum(retval);
}

/* ---------- variable-length values ---------- */

struct varlena *
vq_detoast_datum(struct varlena *datum)
{
	// A plain value comes back as the same pointer. A caller must compare it with the original
	// before freeing it, and must not modify it as if it were a private copy.
	if (VARATT_IS_EXTENDED(datum))
		return heap_tuple_untoast_attr(datum);
	return datum;
}

// For callers that want to modify the value or outlive its source: the result is newly allocated
// in the current context even when nothing had to be expanded.
struct varlena *
vq_detoast_datum_copy(struct varlena *datum)
{
	if (VARATT_IS_EXTENDED(datum))
		return heap_tuple_untoast_attr(datum);

	// VARSIZE counts the length header too, so a 4-byte header with 10 bytes of data copies 14
	// bytes.
	Size		len = VARSIZE(datum);
	struct varlena *result = static_cast<struct varlena *>(palloc(len));

	memcpy(result, datum, len);
	return result;
}

struct varlena *
vq_detoast_datum_slice(struct varlena *datum, int32 first, int32 count)
{
	return heap_tuple_untoast_attr_slice(datum, first, count);
}

struct varlena *
vq_detoast_datum_packed(struct varlena *datum)
{
	// Unlike vq_detoast_datum this leaves a value with a short header as it is, which saves a
	// copy. The caller must then use access macros that accept either header form and not assume
	// alignment.
	if (VARATT_IS_COMPRESSED(datum) || VARATT_IS_EXTERNAL(datum))
		return heap_tuple_untoast_attr(datum);
	return datum;
}

/* ---------- validators ---------- */

/* The name of a language, for a refusal. */
static char *
language_name(Oid langid)
{
	HeapTuple	tup = SearchSysCache(LanguageByOid, ObjectIdGetDatum(langid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for language %u", langid);

	bool		isnull = false;
	Datum		name = SysCacheGetAttr(LanguageByOid, tup, Anum_vq_language_lanname, &isnull);
	// Copied because the name points into the cached tuple, which is released next.
	char	   *result = pstrdup(NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(name))));

	ReleaseSysCache(tup);
	return result;
}

// Refusals are raised as errors, so a caller that gets an answer at all gets true.
bool
CheckFunctionValidatorAccess(Oid validatorOid, Oid functionOid)
{
	HeapTuple	procTup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(functionOid));
	const FormData_vq_language *langStruct;

	if (procTup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", functionOid);

	// Both values are taken out before the tuple is released; the name is needed only for a
	// refusal at the end.
	const Oid	prolang = vq_row_fixed_part<FormData_vq_proc>(procTup)->prolang;
	char	   *proname = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_proc>(procTup)->proname));

	ReleaseSysCache(procTup);
	langStruct = vq_language_row(prolang);
	if (langStruct == nullptr)
		elog(ERROR, "cache lookup failed for language %u", prolang);
	// Stops a validator from being run by hand on a function of some other language, whose source
	// it would misread.
	if (langStruct->lanvalidator != validatorOid)
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("language validation function %u called for language %u instead of %u",
						validatorOid, prolang, langStruct->lanvalidator)));

	/* The validator runs with the rights of the user who makes the function. */
	AclResult	aclresult = vq_language_aclcheck(prolang, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_LANGUAGE, language_name(prolang));
	// Both rights are needed: USAGE on the language, checked above, and EXECUTE on the function
	// itself.
	aclresult = vq_proc_aclcheck(functionOid, GetUserId(), ACL_EXECUTE);
	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, proname);
	return true;
}
