/*
 * foreign.cpp
 *	  Foreign-data wrappers, foreign servers, user mappings and foreign
 *	  tables: their catalog rows as plain records, the routine table of a
 *	  foreign table's wrapper (kept in the relation cache after the first
 *	  call, so the handler runs once per cache entry), and two SQL-callable
 *	  functions: the built-in validator of connection options and the
 *	  listing of an options array as rows.
 */
#include "vortaq.h"

#include "access/reloptions.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_foreign_data_wrapper.h"
#include "catalog/vq_foreign_server.h"
#include "catalog/vq_foreign_table.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_user_mapping.h"
#include "executor/execstate.h"
#include "fmgr.h"
#include "funcapi.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"

/* Columns after the fixed parts of the rows, by number. */

/* The options array of a catalog row as DefElems; a null column gives none. */
static List *
options_of_row(int cacheId, HeapTuple tup, AttrNumber column)
{
	bool		isnull;
	Datum		datum = SysCacheGetAttr(cacheId, tup, column, &isnull);

	return isnull ? NIL : untransformRelOptions(datum);
}

// The text is copied into a C string of its own, so the result stays usable after the caller
// releases the row. A null column gives a null pointer, which keeps it apart from an empty string.
static char *
text_column_or_null(int cacheId, HeapTuple tup, AttrNumber column)
{
	bool		isnull;
	Datum		datum = SysCacheGetAttr(cacheId, tup, column, &isnull);

	return isnull ? nullptr : text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(datum)));
}

// Builds a record that does not depend on the cached row: the scalars are copied, the name is
// duplicated and the options become a list, all before the row is released. An unknown OID is an
// error here, not a null result.
ForeignWrapperInfo *
GetForeignDataWrapper(Oid fdwid)
{
	HeapTuple	tup = SearchSysCache(ForeignDataWrapperByOid, ObjectIdGetDatum(fdwid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for foreign-data wrapper %u", fdwid);
		__builtin_unreachable();
	}

	// This points into the cached row, so it must not be used once ReleaseSysCache has run.
	const FormData_vq_foreign_data_wrapper *form = vq_row_fixed_part<FormData_vq_foreign_data_wrapper>(tup);
	ForeignWrapperInfo *fdw = palloc0_object<ForeignWrapperInfo>();

	fdw->fdwid = fdwid;
	fdw->owner = form->fdwowner;
	fdw->fdwname = pstrdup(NameStr(form->fdwname));
	fdw->fdwhandler = form->fdwhandler;
	fdw->fdwvalidator = form->fdwvalidator;
	fdw->options = options_of_row(ForeignDataWrapperByOid, tup, Anum_vq_foreign_data_wrapper_fdwoptions);
	ReleaseSysCache(tup);
	return fdw;
}

// Resolves the name to an OID first and then reads the row by OID. A null result is possible only
// with missing_ok; otherwise the name lookup has already raised the error.
ForeignWrapperInfo *
GetForeignDataWrapperByName(const char *fdwname, bool missing_ok)
{
	const Oid	fdwid = get_foreign_data_wrapper_oid(fdwname, missing_ok);

	return OidIsValid(fdwid) ? GetForeignDataWrapper(fdwid) : nullptr;
}

ForeignServerInfo *
GetForeignServer(Oid serverid)
{
	HeapTuple	tup = SearchSysCache(ForeignServerByOid, ObjectIdGetDatum(serverid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for foreign server %u", serverid);
		__builtin_unreachable();
	}

	const FormData_vq_foreign_server *form = vq_row_fixed_part<FormData_vq_foreign_server>(tup);
	ForeignServerInfo *server = palloc0_object<ForeignServerInfo>();

	server->serverid = serverid;
	server->fdwid = form->srvfdw;
	server->owner = form->srvowner;
	server->servername = pstrdup(NameStr(form->srvname));
	// Type and version may be null, so they are fetched through the cache's attribute access and
	// not through the fixed-part struct.
	server->servertype = text_column_or_null(ForeignServerByOid, tup, Anum_vq_foreign_server_srvtype);
	server->serverversion = text_column_or_null(ForeignServerByOid, tup, Anum_vq_foreign_server_srvversion);
	server->options = options_of_row(ForeignServerByOid, tup, Anum_vq_foreign_server_srvoptions);
	ReleaseSysCache(tup);
	return server;
}

ForeignServerInfo *
GetForeignServerByName(const char *servername, bool missing_ok)
{
	const Oid	serverid = get_foreign_server_oid(servername, missing_ok);

	return OidIsValid(serverid) ? GetForeignServer(serverid) : nullptr;
}

// Looks for the user's own mapping first and falls back to the public one, so a user's own mapping
// wins when both exist. The error is raised only after both lookups have missed.
UserMappingInfo *
GetUserMapping(Oid userid, Oid serverid)
{
	HeapTuple	tup = SearchSysCache(UserMappingByUserServer, ObjectIdGetDatum(userid), ObjectIdGetDatum(serverid));

	/* The server's mapping for every user (public, user 0). */
	if (tup == nullptr)
		tup = SearchSysCache(UserMappingByUserServer, ObjectIdGetDatum(InvalidOid), ObjectIdGetDatum(serverid));
	if (tup == nullptr)
	{
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("user mapping not found for \"%s\"",
						OidIsValid(userid) ? GetUserNameFromId(userid) : "public")));
		__builtin_unreachable();
	}

	UserMappingInfo *um = palloc0_object<UserMappingInfo>();

	// This is the user asked for, even when the public row matched: a lookup for user 10 that
	// falls back to public still reports 10, not 0.
	um->userid = userid;
	um->serverid = serverid;
	um->options = options_of_row(UserMappingByUserServer, tup, Anum_vq_user_mapping_umoptions);
	ReleaseSysCache(tup);
	return um;
}

ForeignTableInfo *
GetForeignTable(Oid relid)
{
	HeapTuple	tup = SearchSysCache(ForeignTableByRelation, ObjectIdGetDatum(relid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for foreign table %u", relid);
		__builtin_unreachable();
	}

	ForeignTableInfo *ft = palloc0_object<ForeignTableInfo>();

	ft->relid = relid;
	ft->serverid = vq_row_fixed_part<FormData_vq_foreign_table>(tup)->ftserver;
	ft->options = options_of_row(ForeignTableByRelation, tup, Anum_vq_foreign_table_ftoptions);
	ReleaseSysCache(tup);
	return ft;
}

// Gives NIL when the column has no options; a column number without a catalog row is an error. The
// list is built before the row is released, since the array it is read from belongs to that row.
List *
GetForeignColumnOptions(Oid relid, int16 attnum)
{
	HeapTuple	tup = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(relid), Int16GetDatum(attnum));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
		__builtin_unreachable();
	}

	List	   *options = options_of_row(AttributeByNumber, tup, Anum_vq_attribute_attfdwoptions);

	ReleaseSysCache(tup);
	return options;
}

// With missing_ok an unknown name comes back as InvalidOid, so such callers must test the result
// before using it.
Oid
get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(ForeignDataWrapperByName, CStringGetDatum(fdwname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("foreign-data wrapper \"%s\" does not exist", fdwname)));
	return oid;
}

Oid
get_foreign_server_oid(const char *servername, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(ForeignServerByName, CStringGetDatum(servername));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("server \"%s\" does not exist", servername)));
	return oid;
}

/* ---- routine tables ---- */

FdwRoutine *
GetFdwRoutine(Oid fdwhandler)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame fcinfo;

	// The handler is called with no arguments, hence the count of 0 and no collation in the frame.
	fmgr_info(fdwhandler, &flinfo);
	InitFunctionCallFrame(&fcinfo, &flinfo, 0, InvalidOid, nullptr, nullptr);

	Datum		result = FunctionCallInvoke(&fcinfo);
	FdwRoutine *routine = fcinfo.isnull ? nullptr : reinterpret_cast<FdwRoutine *>(DatumGetPointer(result));

	// The null test has to come first, because IsA reads the node tag through the pointer. A
	// handler that returns some other kind of node is refused before its fields can be used as
	// callbacks.
	if (routine == nullptr || !IsA(routine, FdwRoutine))
	{
		elog(ERROR, "foreign-data wrapper handler function %u did not return an FdwRoutine struct", fdwhandler);
		__builtin_unreachable();
	}
	return routine;
}

// Follows the chain from table to server to wrapper and runs the wrapper's handler on every call.
// It neither reads nor fills the relation cache; GetFdwRoutineForRelation does that around it.
FdwRoutine *
GetFdwRoutineByRelId(Oid relid)
{
	const ForeignTableInfo *table = GetForeignTable(relid);
	const ForeignServerInfo *server = GetForeignServer(table->serverid);
	const ForeignWrapperInfo *fdw = GetForeignDataWrapper(server->fdwid);

	// Checked before the handler is looked up, so that the error can name the wrapper.
	if (!OidIsValid(fdw->fdwhandler))
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("foreign-data wrapper \"%s\" has no handler", fdw->fdwname)));
	return GetFdwRoutine(fdw->fdwhandler);
}

// The struct assignment overwrites the whole allocation, so the memory needs no clearing first.
// The copy is shallow: pointers in the table are shared with the source.
static FdwRoutine *
copy_routine_table(const FdwRoutine *routine, MemoryContext context)
{
	FdwRoutine *copy = static_cast<FdwRoutine *>(MemoryContextAlloc(context, sizeof(FdwRoutine)));

	*copy = *routine;
	return copy;
}

FdwRoutine *
GetFdwRoutineForRelation(Relation relation, bool makecopy)
{
	// On the first call the handler's table lies in whatever context was current, which may be
	// reset long before the cache entry goes. The entry therefore keeps its own copy in
	// CacheMemoryContext.
	if (relation->cached_fdw_routine == nullptr)
	{
		FdwRoutine *routine = GetFdwRoutineByRelId(RelationGetRelid(relation));

		/* The handler's own table is already the caller's, whatever makecopy says. */
		relation->cached_fdw_routine = copy_routine_table(routine, CacheMemoryContext);
		return routine;
	}
	// A caller that wants to change the table, or keep it beyond the life of the cache entry, asks
	// for a copy, which is made in its current memory context.
	if (makecopy)
		return copy_routine_table(relation->cached_fdw_routine, CurrentMemoryContext);
	// This is the cache entry's own table, shared by later callers, so it must not be modified or
	// freed.
	return relation->cached_fdw_routine;
}

/* ---- SQL-callable functions ---- */

/*
 * The options of the built-in validator and the catalog each is valid in
 * (foreign servers or user mappings), in the order the hint lists them.
 */
struct ConnectionOption
{
	const char *name;
	Oid			catalog;
};

static constexpr ConnectionOption kConnectionOptions[] = {
	{"authtype", relation_oid::vq_foreign_server},
	{"service", relation_oid::vq_foreign_server},
	{"user", relation_oid::vq_user_mapping},
	{"password", relation_oid::vq_user_mapping},
	{"connect_timeout", relation_oid::vq_foreign_server},
	{"dbname", relation_oid::vq_foreign_server},
	{"host", relation_oid::vq_foreign_server},
	{"hostaddr", relation_oid::vq_foreign_server},
	{"port", relation_oid::vq_foreign_server},
	{"tty", relation_oid::vq_foreign_server},
	{"options", relation_oid::vq_foreign_server},
	{"requiressl", relation_oid::vq_foreign_server},
	{"sslmode", relation_oid::vq_foreign_server},
	{"gsslib", relation_oid::vq_foreign_server},
};

// Name and catalog must both match, and the name comparison is case-sensitive: "user" is accepted
// for a user mapping but not for a foreign server.
static bool
is_valid_connection_option(const char *option, Oid catalog)
{
	for (const ConnectionOption &opt : kConnectionOptions)
	{
		if (opt.catalog == catalog && strcmp(opt.name, option) == 0)
			return true;
	}
	return false;
}

// Takes the options array and the OID of the catalog the options are meant for. The first option
// that does not fit ends the check with an error; an empty list passes. For a catalog that has no
// entry in the table, any option is refused.
Datum
vortaq_fdw_validator(VQ_FUNCTION_ARGS)
{
	List	   *options = untransformRelOptions(VQ_GETARG_DATUM(0));
	const Oid	catalog = VQ_GETARG_OID(1);
	ListElement *l;

	foreach(l, options)
	{
		const DefElem *def = static_cast<const DefElem *>(lfirst(l));

		if (is_valid_connection_option(def->defname, catalog))
			continue;

		StringInfoData valid;

		initStringInfo(&valid);
		// Collects the names allowed in this catalog for the hint; for user mappings that gives
		// "user, password".
		for (const ConnectionOption &opt : kConnectionOptions)
		{
			if (opt.catalog != catalog)
				continue;
			// The separator goes in front of each name but the first, which is recognised by the
			// buffer still being empty.
			if (valid.content_length > 0)
				appendStringInfoString(&valid, ", ");
			appendStringInfoString(&valid, opt.name);
		}
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("invalid option \"%s\"", def->defname),
				 errhint("Valid options in this context are: %s", valid.data)));
	}
	VQ_RETURN_BOOL(true);
}

/* Fills a tuple store with one row (name, value or null) per option and hands it to the caller. */
static void
deflist_to_tuplestore(FunctionCallFrame *fcinfo, List *options)
{
	SetResultInfo *rsinfo = vq_materialize_result_info(fcinfo);
	// The row descriptor and the store are read after this function has returned, so both are
	// created in the per-query context.
	MemoryContext oldcontext = SwitchToMemoryContext(rsinfo->context->per_query_memory);
	TupleDesc	tupdesc;

	// The caller's expected row type takes precedence, and it is copied so that the result has a
	// descriptor of its own. Without one the type comes from the function's declaration, which
	// must be a row type.
	if (rsinfo->expected_desc != nullptr)
		tupdesc = CreateTupleDescCopy(rsinfo->expected_desc);
	else if (get_call_result_type(fcinfo, nullptr, &tupdesc) != TYPEFUNC_COMPOSITE)
		elog(ERROR, "result type of vq_options_to_table is not a row type");

	TupleStoreHandle *store = tuplestore_begin_heap(true, false, work_mem);

	// Back in the caller's context, so the text values made for each row do not pile up in
	// per-query memory.
	SwitchToMemoryContext(oldcontext);

	ListElement *l;

	foreach(l, options)
	{
		const DefElem *def = static_cast<const DefElem *>(lfirst(l));
		Datum		values[2];
		bool		nulls[2] = {false, false};

		values[0] = PointerGetDatum(cstring_to_text(def->defname));
		// An option without a value becomes a row with a null second column: host=a gives (host,
		// a), a bare host gives (host, null).
		if (def->arg != nullptr)
			values[1] = PointerGetDatum(cstring_to_text(strVal(def->arg)));
		else
		{
			values[1] = 0;
			nulls[1] = true;
		}
		tuplestore_putvalues(store, tupdesc, values, nulls);
	}

	// These three fields are how the rows reach the caller, so they are set once the store is
	// filled.
	rsinfo->return_mode = SETRET_MATERIALIZE;
	rsinfo->result_store = store;
	rsinfo->result_desc = tupdesc;
}

Datum
vq_options_to_table(VQ_FUNCTION_ARGS)
{
	deflist_to_tuplestore(fcinfo, untransformRelOptions(VQ_GETARG_DATUM(0)));
	// The rows travel in the result store, so the direct return value carries nothing.
	VQ_RETURN_NULL();
}
