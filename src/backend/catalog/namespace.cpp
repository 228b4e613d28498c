/*
 * namespace.cpp
 *	  The session's search state and the resolution of schema and relation
 *	  names.
 *
 * Every session keeps one search state: the base path worked out from the
 * search_path setting (with vq_catalog and the temporary schema put in
 * front unless the setting places them), the override paths pushed by
 * commands that resolve names under a fixed path, and the session's
 * temporary schemas.  Every invalidation route (a new setting value, a
 * changed schema row, a temporary schema created or forgotten) only clears
 * the validity flag; the next lookup recomputes the path, so the common
 * case costs three tests.  The lookups of other schema objects along the
 * path are in namespace_objects.cpp.
 */
#include "vortaq.h"

#include "catalog/namespace.h"

#include <cstdio>
#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "parser/gramstmts.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/sinval.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache_internal.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* Columns of the schema and role rows. */

/* The bootstrap superuser owns every temporary schema. */
constexpr Oid kBootstrapSuperuser = role_oid::bootstrap_superuser;

// The alias stands for whatever temporary schema the session has. The real names are a prefix and
// the backend number: backend 3 uses vq_temp_3 and vq_toast_temp_3.
constexpr const char kTempSchemaAlias[] = "vq_temp";
constexpr const char kTempPrefix[] = "vq_temp_";
constexpr const char kToastTempPrefix[] = "vq_toast_temp_";

// One pushed override. The entry and its list live in TopMemoryContext until pop_top_entry frees
// both.
struct OverrideStackEntry
{
	List	   *searchPath;		/* with the implicit schemas, in TopMemoryContext */
	// The first schema listed by the pusher, taken before the implicit ones go in front; invalid
	// when none was listed.
	Oid			creationNamespace;
	// The transaction nesting level at the push. A pop must come from the same level, and the end
	// of a subtransaction discards entries of its level or deeper.
	int			nestLevel;
};

// The base fields hold the path from the setting; the active fields are what lookups read, copied
// from the base or from the newest override. activePath owns no memory: it points at basePath or
// at an entry's list, so whoever frees one of those must activate again.
struct SearchPathState
{
	List	   *basePath = nullptr;
	Oid			baseCreationNamespace = InvalidOid;
	// Set when the setting names vq_temp ahead of any usable schema while the session has no
	// temporary schema; the first creation under the path then makes one.
	bool		baseTempCreationPending = false;
	// The role the base path was computed for; "$user" and the privilege tests make the path
	// depend on it.
	Oid			pathRole = InvalidOid;
	List	   *overrideStack = nullptr;	/* of OverrideStackEntry, newest first */
	List	   *activePath = nullptr;
	Oid			activeCreationNamespace = InvalidOid;
	bool		activeTempCreationPending = false;
	Oid			tempNamespace = InvalidOid;
	Oid			tempToastNamespace = InvalidOid;
	// The subtransaction that set up the temporary schema, moved to the parent as subtransactions
	// commit; 0 when no such set-up awaits the end of its transaction.
	SubTransactionId tempCreator = 0;
	bool		exitCleanupRegistered = false;
};

SearchPathState state;

/* A copy of a name column of a cached row. */
char *
name_column(int cacheId, HeapTuple tup, AttrNumber attno)
{
	bool		isnull;
	Datum		d = SysCacheGetAttr(cacheId, tup, attno, &isnull);

	return isnull ? nullptr : pstrdup(NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(d))));
}

// Accepts a missing database name or the current one and raises an error for any other. The return
// value carries no answer: it is InvalidOid whenever the function returns.
Oid
current_database_check(const char *catalogname, const char *schemaname, const char *relname)
{
	if (catalogname == nullptr)
		return InvalidOid;
	char	   *dbname = get_database_name(MyDatabaseId);

	if (dbname == nullptr || strcmp(catalogname, dbname) != 0)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cross-database references are not implemented: \"%s.%s.%s\"", catalogname,
							   schemaname, relname)));
	return InvalidOid;
}

/* The schema's OID when the role may use it and the namespace-search hook allows it. */
bool
usable_schema(Oid nspid, Oid roleid)
{
	if (vq_namespace_aclcheck(nspid, roleid, ACL_USAGE) != ACLCHECK_OK)
		return false;
	return object_access_hook == nullptr || RunNamespaceSearchHook(nspid, false);
}

// Copies only the pointer to the list, so it must run again each time basePath is replaced.
void
activate_base(void)
{
	state.activePath = state.basePath;
	state.activeCreationNamespace = state.baseCreationNamespace;
	state.activeTempCreationPending = state.baseTempCreationPending;
}

void
activate_top(void)
{
	if (state.overrideStack == nullptr)
	{
		activate_base();
		return;
	}

	auto	   *entry = static_cast<OverrideStackEntry *>(lfirst(list_head(state.overrideStack)));

	state.activePath = entry->searchPath;
	state.activeCreationNamespace = entry->creationNamespace;
	// An override never asks for a temporary schema to be made: PushOverrideSearchPath leaves out
	// one that does not exist.
	state.activeTempCreationPending = false;
}

// The stack must not be empty. Afterwards activePath may point at the freed list, so the caller
// must activate another path before any lookup.
void
pop_top_entry(void)
{
	auto	   *entry = static_cast<OverrideStackEntry *>(lfirst(list_head(state.overrideStack)));

	state.overrideStack = list_delete_first(state.overrideStack);
	list_free(entry->searchPath);
	pfree(entry);
}

/* The schema of the role's name, or invalid. */
Oid
user_schema(Oid roleid)
{
	HeapTuple	tup = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tup == nullptr)
		return InvalidOid;

	// name_column copies the name, so it stays usable after the row is released.
	char	   *rname = name_column(RoleByOid, tup, Anum_vq_authid_rolname);

	ReleaseSysCache(tup);
	return get_namespace_oid(rname, true);
}

}								/* namespace */

// Does not look at which schema changed: any change makes the next lookup recompute the whole
// path.
void
schema_cache_callback(Datum arg, int cacheid, uint32 hashvalue)
{
	(void) arg;
	(void) cacheid;
	(void) hashvalue;
	baseSearchPathValid = false;
}

namespace
{

/* Drops everything that depends on the temporary schema, but not the schema. */
void
drop_temp_schema_contents(Oid nspid)
{
	const ObjectAddress schema = {relation_oid::vq_namespace, nspid, 0};

	deleteWhatDependsOn(&schema, false);
}

// Runs at backend exit, when a transaction may still be open. That one is aborted first, and the
// drop then gets a transaction of its own to commit in.
void
temp_schema_exit_cleanup(int code, Datum arg)
{
	(void) code;
	(void) arg;
	if (!OidIsValid(state.tempNamespace))
		return;
	AbortOutOfAnyTransaction();
	StartTransactionCommand();
	drop_temp_schema_contents(state.tempNamespace);
	CommitTransactionCommand();
}

/* The temporary schema, made first when the session has none. */
Oid
temp_namespace_created(void)
{
	// InitTempTableNamespace either sets the schema or raises an error, so the value returned is
	// valid.
	if (!OidIsValid(state.tempNamespace))
		InitTempTableNamespace();
	return state.tempNamespace;
}

}								/* namespace */

// Starts true, yet the first lookup still computes the path, because basePath is null until then.
bool		baseSearchPathValid = true;

bool
check_search_path(char **newval, void **extra, GucSource source)
{
	(void) extra;
	(void) source;
	/* The schemas named need not exist: a missing one is skipped at use. */
	if (!IdentifierListIsValid(*newval, ','))
	{
		GUC_check_errdetail("List syntax is invalid.");
		return false;
	}
	return true;
}

// Resolves nothing here; recomputeNamespacePath reads the setting at the next lookup.
void
assign_search_path(const char *newval, void *extra)
{
	(void) newval;
	(void) extra;
	baseSearchPathValid = false;
}

// Under bootstrap the path is vq_catalog alone, set directly without reading the setting.
// Otherwise only the flag is cleared and the first lookup does the work.
void
InitializeSearchPath(void)
{
	if (IsBootstrapProcessingMode())
	{
		// The list must outlive the current transaction, hence the long-lived context.
		MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

		state.basePath = lappend_oid(NIL, namespace_oid::vq_catalog);
		SwitchToMemoryContext(old);
		state.baseCreationNamespace = namespace_oid::vq_catalog;
		state.baseTempCreationPending = false;
		baseSearchPathValid = true;
		state.pathRole = GetUserId();
		activate_base();
		return;
	}
	/* A schema's change reaches schema_cache_callback through the kept answers' table. */
	baseSearchPathValid = false;
}

/* Brings the base path up to date; every lookup calls it first. */
static void
recomputeNamespacePath(void)
{
	// The current role is fetched on each call, so a change of role is noticed without an
	// invalidation.
	const Oid	roleid = GetUserId();

	// An override stays fixed while it is pushed. A cleared flag stays cleared, so the base path
	// is recomputed at the first lookup after the last override is gone.
	if (state.overrideStack != nullptr)
		return;
	/* Bootstrap resolves every name in vq_catalog, whether or not start-up set the path. */
	if (IsBootstrapProcessingMode() && state.basePath == nullptr)
	{
		InitializeSearchPath();
		return;
	}
	if (baseSearchPathValid && state.pathRole == roleid && state.basePath != nullptr)
		return;

	// The splitting works on a copy, which leaves the string of the setting untouched.
	char	   *rawname = pstrdup(namespace_search_path != nullptr ? namespace_search_path : "");
	List	   *namelist = NIL;

	if (!SplitIdentifierString(rawname, ',', &namelist))
		elog(ERROR, "invalid list syntax");

	List	   *oidlist = NIL;
	bool		temp_missing = false;
	ListElement *l;

	foreach(l, namelist)
	{
		const char *curname = static_cast<const char *>(lfirst(l));
		Oid			nspid;

		// Gives InvalidOid when no schema bears the role's name, and the entry is then skipped
		// below like any missing schema.
		if (strcmp(curname, "$user") == 0)
			nspid = user_schema(roleid);
		else if (strcmp(curname, kTempSchemaAlias) == 0)
		{
			// With a temporary schema, the alias places it at this point of the path. Without one,
			// it matters only if no usable schema came before it, since only then would new
			// objects go there.
			if (OidIsValid(state.tempNamespace))
			{
				if (!list_member_oid(oidlist, state.tempNamespace) &&
					(object_access_hook == nullptr || RunNamespaceSearchHook(state.tempNamespace, false)))
					oidlist = lappend_oid(oidlist, state.tempNamespace);
			}
			else if (oidlist == NIL)
				temp_missing = true;
			continue;
		}
		else
			nspid = get_namespace_oid(curname, true);
		// Missing schemas, repeats and schemas the role may not use are dropped silently, so a
		// stale setting does not make lookups fail.
		if (OidIsValid(nspid) && !list_member_oid(oidlist, nspid) && usable_schema(nspid, roleid))
			oidlist = lappend_oid(oidlist, nspid);
	}

	// Must be read before the implicit schemas go in front, or new objects would land in
	// vq_catalog. For the setting "a, b", with both usable, this is a.
	const Oid	firstNS = oidlist == NIL ? InvalidOid : lfirst_oid(list_head(oidlist));

	// vq_catalog goes in front first and the temporary schema after it, so the temporary one ends
	// up ahead. With temporary schema t, "a, b" becomes t, vq_catalog, a, b.
	if (!list_member_oid(oidlist, namespace_oid::vq_catalog))
		oidlist = lcons_oid(namespace_oid::vq_catalog, oidlist);
	if (OidIsValid(state.tempNamespace) && !list_member_oid(oidlist, state.tempNamespace))
		oidlist = lcons_oid(state.tempNamespace, oidlist);

	// The work lists belong to the caller's context; only the final copy goes to the long-lived
	// one. The search state is untouched until that copy exists, so an earlier error leaves the
	// old path in place.
	MemoryContext old = SwitchToMemoryContext(TopMemoryContext);
	List	   *newpath = list_copy(oidlist);

	SwitchToMemoryContext(old);
	list_free(state.basePath);
	state.basePath = newpath;
	state.baseCreationNamespace = firstNS;
	state.baseTempCreationPending = temp_missing;
	baseSearchPathValid = true;
	state.pathRole = roleid;
	// activePath still points at the list just freed, so it must be reset here.
	activate_base();

	list_free(oidlist);
	list_free(namelist);
	pfree(rawname);
}

/* The active path, brought up to date; the list belongs to the search state. */
List *
vq_active_search_path(void)
{
	recomputeNamespacePath();
	return state.activePath;
}

// Returns a copy the caller owns. Without the implicit schemas it starts at the creation schema:
// vq_catalog, a, b gives a, b. With no creation schema the result is then empty.
List *
fetch_search_path(bool includeImplicit)
{
	recomputeNamespacePath();
	if (state.activeTempCreationPending)
	{
		(void) temp_namespace_created();
		// Making the temporary schema cleared the flag, so this call puts it into the path and
		// makes it the creation schema.
		recomputeNamespacePath();
	}

	List	   *result = list_copy(state.activePath);

	if (!includeImplicit)
	{
		while (result != NIL && lfirst_oid(list_head(result)) != state.activeCreationNamespace)
			result = list_delete_first(result);
	}
	return result;
}

// Returns the number of schemas on the path without the temporary one, even when that exceeds the
// array: with five schemas and room for three, it stores three and returns 5. The caller must
// compare the result with sarray_len.
int
fetch_search_path_array(Oid *sarray, int sarray_len)
{
	int			count = 0;
	ListElement *l;

	recomputeNamespacePath();
	foreach(l, state.activePath)
	{
		const Oid	nspid = lfirst_oid(l);

		if (nspid == state.tempNamespace)
			continue;
		if (count < sarray_len)
			sarray[count] = nspid;
		count++;
	}
	return count;
}

// Splits the active path into the schemas from the creation schema onward and two flags for what
// precedes it. The temporary schema is kept as a flag and not as an OID, so a later push uses the
// one existing then.
OverrideSearchPath *
GetOverrideSearchPath(MemoryContext context)
{
	recomputeNamespacePath();

	MemoryContext old = SwitchToMemoryContext(context);
	auto	   *result = static_cast<OverrideSearchPath *>(palloc0(sizeof(OverrideSearchPath)));
	List	   *schemas = list_copy(state.activePath);

	// With no creation schema the loop consumes the whole list: a path of vq_catalog alone gives
	// addCatalog and no schemas.
	while (schemas != NIL && lfirst_oid(list_head(schemas)) != state.activeCreationNamespace)
	{
		if (lfirst_oid(list_head(schemas)) == state.tempNamespace)
			result->addTemp = true;
		else
			result->addCatalog = true;
		schemas = list_delete_first(schemas);
	}
	result->schemas = schemas;
	SwitchToMemoryContext(old);
	return result;
}

// The list is copied too, so the result shares nothing with the original; both are allocated in
// the current context.
OverrideSearchPath *
CopyOverrideSearchPath(OverrideSearchPath *path)
{
	auto	   *result = static_cast<OverrideSearchPath *>(palloc(sizeof(OverrideSearchPath)));

	result->schemas = list_copy(path->schemas);
	result->addCatalog = path->addCatalog;
	result->addTemp = path->addTemp;
	return result;
}

/*
 * Compared with the active path in place, as GetOverrideSearchPath would
 * describe it (the schemas before the creation schema are the implicit
 * ones), without making that description: every use of a saved plan asks.
 */
bool
OverrideSearchPathMatchesCurrent(OverrideSearchPath *path)
{
	recomputeNamespacePath();

	bool		addTemp = false;
	bool		addCatalog = false;
	ListElement *a = list_head(state.activePath);

	// Leaves the cursor at the creation schema, or at the end if there is none; the comparison of
	// listed schemas goes on from there.
	for (; a != nullptr && lfirst_oid(a) != state.activeCreationNamespace; a = lnext(a))
	{
		if (lfirst_oid(a) == state.tempNamespace)
			addTemp = true;
		else
			addCatalog = true;
	}
	if (addCatalog != path->addCatalog || addTemp != path->addTemp)
		return false;

	ListElement *b = list_head(path->schemas);

	for (; a != nullptr && b != nullptr; a = lnext(a), b = lnext(b))
		if (lfirst_oid(a) != lfirst_oid(b))
			return false;
	// Both lists must end together: a, b does not match a, b, c.
	return a == nullptr && b == nullptr;
}

// The caller keeps newpath, since its list is copied. The push must be matched by a pop at the
// same transaction level.
void
PushOverrideSearchPath(OverrideSearchPath *newpath)
{
	MemoryContext old = SwitchToMemoryContext(TopMemoryContext);
	List	   *oidlist = list_copy(newpath->schemas);
	// Taken before the implicit schemas are added, for the same reason as in the base path.
	const Oid	firstNS = oidlist == NIL ? InvalidOid : lfirst_oid(list_head(oidlist));

	if (newpath->addCatalog)
		oidlist = lcons_oid(namespace_oid::vq_catalog, oidlist);
	// A temporary schema asked for but not existing is left out rather than created.
	if (newpath->addTemp && OidIsValid(state.tempNamespace))
		oidlist = lcons_oid(state.tempNamespace, oidlist);

	auto	   *entry = static_cast<OverrideStackEntry *>(palloc(sizeof(OverrideStackEntry)));

	entry->searchPath = oidlist;
	entry->creationNamespace = firstNS;
	entry->nestLevel = GetCurrentTransactionNestLevel();
	state.overrideStack = lcons(entry, state.overrideStack);
	SwitchToMemoryContext(old);
	activate_top();
}

// Raises an error on an empty stack or when the top entry was pushed at another nesting level,
// which means pushes and pops are out of step.
void
PopOverrideSearchPath(void)
{
	if (state.overrideStack == nullptr)
		elog(ERROR, "bogus PopOverrideSearchPath call");

	auto	   *entry = static_cast<OverrideStackEntry *>(lfirst(list_head(state.overrideStack)));

	if (entry->nestLevel != GetCurrentTransactionNestLevel())
		elog(ERROR, "bogus PopOverrideSearchPath call");
	pop_top_entry();
	// Brings back the next older override or, if none is left, the base path; this also replaces
	// the pointer to the list just freed.
	activate_top();
}

/* ---------------- temporary schemas ---------------- */

void
InitTempTableNamespace(void)
{
	Assert(!OidIsValid(state.tempNamespace));

	if (vq_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE_TEMP) != ACLCHECK_OK)
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied to create temporary tables in database \"%s\"",
							   get_database_name(MyDatabaseId))));
	if (RecoveryInProgress())
		ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
						errmsg("cannot create temporary tables during recovery")));

	char		namespaceName[NAMEDATALEN];

	// The name depends only on the backend number, so a schema by this name may remain from an
	// earlier session with the same number. It is reused once its contents are dropped.
	snprintf(namespaceName, sizeof(namespaceName), "%s%d", kTempPrefix, MyBackendId);

	Oid			namespaceId = get_namespace_oid(namespaceName, true);

	if (!OidIsValid(namespaceId))
	{
		namespaceId = NamespaceCreate(namespaceName, kBootstrapSuperuser, true);
		// Makes the new row visible to the later commands of this transaction.
		CommandCounterIncrement();
	}
	else
		drop_temp_schema_contents(namespaceId);

	snprintf(namespaceName, sizeof(namespaceName), "%s%d", kToastTempPrefix, MyBackendId);

	Oid			toastspaceId = get_namespace_oid(namespaceName, true);

	if (!OidIsValid(toastspaceId))
	{
		toastspaceId = NamespaceCreate(namespaceName, kBootstrapSuperuser, true);
		CommandCounterIncrement();
	}

	// Set only after both schemas exist, so an error above leaves the session without a temporary
	// schema rather than with half of one.
	state.tempNamespace = namespaceId;
	state.tempToastNamespace = toastspaceId;
	// Lets the end-of-transaction routines forget the schemas if this subtransaction rolls back,
	// because rows it created vanish with it.
	state.tempCreator = GetCurrentSubTransactionId();
	baseSearchPathValid = false;
}

// Keeps the schema itself, so its OID and the search path remain valid.
void
ResetTempTableNamespace(void)
{
	if (OidIsValid(state.tempNamespace))
		drop_temp_schema_contents(state.tempNamespace);
}

// Settles a temporary schema set up in this transaction, then clears any overrides still pushed.
void
AtEOXact_Namespace(bool isCommit)
{
	if (state.tempCreator != 0)
	{
		if (isCommit)
		{
			// Registered only once the schema is committed, and once per session, so that the exit
			// drops the contents a single time.
			if (!state.exitCleanupRegistered)
			{
				on_shmem_exit(temp_schema_exit_cleanup, 0);
				state.exitCleanupRegistered = true;
			}
		}
		else
		{
			// The OIDs may belong to rows that were rolled back, so they are forgotten and the
			// path is computed without them.
			state.tempNamespace = InvalidOid;
			state.tempToastNamespace = InvalidOid;
			baseSearchPathValid = false;
		}
		state.tempCreator = 0;
	}
	if (state.overrideStack != nullptr)
	{
		// Leftover overrides are normal after an error, which skips the pops; after a commit they
		// mean a missing pop, hence the warning.
		if (isCommit)
			elog(WARNING, "leaked override search path");
		while (state.overrideStack != nullptr)
			pop_top_entry();
		activate_base();
	}
}

// On commit, responsibility for a new temporary schema passes to the parent, which may still roll
// back; on abort the schema is forgotten at once.
void
AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
	if (state.tempCreator == mySubid)
	{
		if (isCommit)
			state.tempCreator = parentSubid;
		else
		{
			state.tempCreator = 0;
			state.tempNamespace = InvalidOid;
			state.tempToastNamespace = InvalidOid;
			baseSearchPathValid = false;
		}
	}

	const int	level = GetCurrentTransactionNestLevel();
	bool		popped = false;

	// Entries of outer levels have a lower nestLevel and stay. At level 3, entries pushed at 3 go
	// and one pushed at 2 becomes active again.
	while (state.overrideStack != nullptr &&
		   static_cast<OverrideStackEntry *>(lfirst(list_head(state.overrideStack)))->nestLevel >= level)
	{
		if (isCommit)
			elog(WARNING, "leaked override search path");
		pop_top_entry();
		popped = true;
	}
	if (popped)
		activate_top();
}

bool
isTempNamespace(Oid namespaceId)
{
	// The validity test keeps InvalidOid from matching while the session has no temporary schema.
	return OidIsValid(state.tempNamespace) && state.tempNamespace == namespaceId;
}

bool
isTempToastNamespace(Oid namespaceId)
{
	return OidIsValid(state.tempToastNamespace) && state.tempToastNamespace == namespaceId;
}

bool
isTempOrToastNamespace(Oid namespaceId)
{
	return isTempNamespace(namespaceId) || isTempToastNamespace(namespaceId);
}

// Goes by the schema's name, so it also recognises the temporary schemas of other sessions. A
// schema that no longer exists gives false.
bool
isAnyTempNamespace(Oid namespaceId)
{
	char	   *nspname = get_namespace_name(namespaceId);

	if (nspname == nullptr)
		return false;

	const bool	result = strncmp(nspname, kTempPrefix, strlen(kTempPrefix)) == 0 ||
		strncmp(nspname, kToastTempPrefix, strlen(kToastTempPrefix)) == 0;

	pfree(nspname);
	return result;
}

bool
isOtherTempNamespace(Oid namespaceId)
{
	// The session's own schemas match the name test too, so they must be ruled out first.
	if (isTempOrToastNamespace(namespaceId))
		return false;
	return isAnyTempNamespace(namespaceId);
}

// Reads the backend number back from the name: vq_temp_12 and vq_toast_temp_12 both give 12. Any
// other name, one without digits, or a missing schema gives InvalidBackendId.
BackendId
GetTempNamespaceBackendId(Oid namespaceId)
{
	char	   *nspname = get_namespace_name(namespaceId);

	if (nspname == nullptr)
		return InvalidBackendId;

	const char *digits = nullptr;

	if (strncmp(nspname, kTempPrefix, strlen(kTempPrefix)) == 0)
		digits = nspname + strlen(kTempPrefix);
	else if (strncmp(nspname, kToastTempPrefix, strlen(kToastTempPrefix)) == 0)
		digits = nspname + strlen(kToastTempPrefix);

	BackendId	result = InvalidBackendId;

	if (digits != nullptr && *digits != '\0')
	{
		int64		n = 0;

		// The bound is tested before each digit, so the 64-bit value cannot overflow: 2147483648
		// goes one past INT32_MAX, ends the loop and is rejected below.
		for (const char *p = digits; *p != '\0' && n <= INT32_MAX; p++)
		{
			if (*p < '0' || *p > '9')
			{
				// A single character that is not a digit spoils the whole name: vq_temp_3x gives
				// no backend number.
				n = -1;
				break;
			}
			n = n * 10 + (*p - '0');
		}
		if (n >= 0 && n <= INT32_MAX)
			result = static_cast<BackendId>(n);
	}
	pfree(nspname);
	return result;
}

// InvalidOid until the session has set up its temporary schemas.
Oid
GetTempToastNamespace(void)
{
	return state.tempToastNamespace;
}

// Inserts the schema row and records its owner, returning the new OID. Privileges are not tested
// here, so that is left to the caller, as InitTempTableNamespace does.
Oid
NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp)
{
	if (nspName == nullptr)
		elog(ERROR, "no namespace name supplied");
	if (SearchSysCacheExists(SchemaByName, CStringGetDatum(nspName)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_SCHEMA), errmsg("schema \"%s\" already exists", nspName)));

	Relation	nspdesc = heap_open(relation_oid::vq_namespace, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(nspdesc);
	NameData	nname;
	Datum		values[Natts_vq_namespace];
	bool		nulls[Natts_vq_namespace] = {};

	namestrcpy(&nname, nspName);
	values[Anum_vq_namespace_nspname - 1] = PointerGetDatum(&nname);
	values[Anum_vq_namespace_nspowner - 1] = ObjectIdGetDatum(ownerId);
	values[Anum_vq_namespace_nspacl - 1] = 0;
	// No access list is stored; a null column stands for the default privileges.
	nulls[Anum_vq_namespace_nspacl - 1] = true;

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);
	const Oid	nspoid = simple_heap_insert(nspdesc, tup);

	// Must follow the insert, since the index entries point at the place where the row was stored.
	CatalogUpdateIndexes(nspdesc, tup);
	heap_freetuple(tup);
	relation_close(nspdesc, RowExclusiveLock);

	recordDependencyOnOwner(relation_oid::vq_namespace, nspoid, ownerId);
	// A temporary schema belongs to the session, so it must not become a member of an extension
	// whose script happens to create the first temporary object.
	if (!isTemp)
	{
		ObjectAddress myself = {relation_oid::vq_namespace, nspoid, 0};

		recordDependencyOnCurrentExtension(&myself, false);
	}
	InvokeObjectPostCreateHook(relation_oid::vq_namespace, nspoid, 0);
	return nspoid;
}

/* ---------------- qualified names ---------------- */

void
DeconstructQualifiedName(List *names, char **nspname_p, char **objname_p)
{
	char	   *schemaname = nullptr;
	char	   *objname = nullptr;

	switch (list_length(names))
	{
		case 1:
			objname = strVal(list_nth(names, 0));
			break;
		case 2:
			schemaname = strVal(list_nth(names, 0));
			objname = strVal(list_nth(names, 1));
			break;
		case 3:
		{
			const char *catalogname = strVal(list_nth(names, 0));
			char	   *dbname = get_database_name(MyDatabaseId);

			schemaname = strVal(list_nth(names, 1));
			objname = strVal(list_nth(names, 2));
			if (dbname == nullptr || strcmp(catalogname, dbname) != 0)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cross-database references are not implemented: %s",
									   NameListToString(names))));
			break;
		}
		default:
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("improper qualified name (too many dotted names): %s", NameListToString(names))));
	}
	*nspname_p = schemaname;
	*objname_p = objname;
}

// Joins the parts with dots for messages, without quoting. A star is allowed, so a, b and * give
// a.b.*.
char *
NameListToString(List *names)
{
	StringInfoData string;
	ListElement *l;

	initStringInfo(&string);
	foreach(l, names)
	{
		Node	   *name = (Node *) lfirst(l);

		if (l != list_head(names))
			appendStringInfoChar(&string, '.');
		if (IsA(name, String))
			appendStringInfoString(&string, strVal(name));
		else if (IsA(name, A_Star))
			appendStringInfoString(&string, "*");
		else
			elog(ERROR, "unexpected node type in name list: %d", (int) nodeTag(name));
	}
	return string.data;
}

// Like NameListToString, but each part is quoted where needed, so the text can be parsed again: My
// Table in schema a gives a."My Table". A star is not handled.
char *
NameListToQuotedString(List *names)
{
	StringInfoData string;
	ListElement *l;

	initStringInfo(&string);
	foreach(l, names)
	{
		if (l != list_head(names))
			appendStringInfoChar(&string, '.');
		appendStringInfoString(&string, quote_identifier(strVal(lfirst(l))));
	}
	return string.data;
}

// Only distributes the parts; a database name is not compared with the current one here, but when
// the relation is resolved.
RangeVar *
makeRangeVarFromNameList(List *names)
{
	RangeVar   *rel = makeRangeVar(nullptr, nullptr, -1);

	switch (list_length(names))
	{
		case 1:
			rel->relname = strVal(list_nth(names, 0));
			break;
		case 2:
			rel->schemaname = strVal(list_nth(names, 0));
			rel->relname = strVal(list_nth(names, 1));
			break;
		case 3:
			rel->dbname = strVal(list_nth(names, 0));
			rel->schemaname = strVal(list_nth(names, 1));
			rel->relname = strVal(list_nth(names, 2));
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("improper relation name (too many dotted names): %s", NameListToString(names))));
	}
	return rel;
}

/* ---------------- schemas by name ---------------- */

Oid
get_namespace_oid(const char *nspname, bool missing_ok)
{
	Oid			oid = GetSysCacheOid(SchemaByName, CStringGetDatum(nspname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_INVALID_SCHEMA_NAME), errmsg("schema \"%s\" does not exist", nspname)));
	return oid;
}

// Understands the vq_temp alias but does not test USAGE; a missing schema, or an alias without a
// temporary schema, gives InvalidOid.
Oid
LookupNamespaceNoError(const char *nspname)
{
	if (strcmp(nspname, kTempSchemaAlias) == 0)
	{
		if (OidIsValid(state.tempNamespace))
		{
			if (object_access_hook != nullptr)
				(void) RunNamespaceSearchHook(state.tempNamespace, true);
			return state.tempNamespace;
		}
		return InvalidOid;
	}
	return get_namespace_oid(nspname, true);
}

// For names the user wrote with a schema: raises an error unless the current role has USAGE on it.
// The session's own temporary schema is returned without that test.
Oid
LookupExplicitNamespace(const char *nspname, bool missing_ok)
{
	if (strcmp(nspname, kTempSchemaAlias) == 0 && OidIsValid(state.tempNamespace))
		return state.tempNamespace;

	Oid			namespaceId = get_namespace_oid(nspname, missing_ok);

	// Must precede the privilege test, which needs an existing schema.
	if (missing_ok && !OidIsValid(namespaceId))
		return InvalidOid;

	AclResult	aclresult = vq_namespace_aclcheck(namespaceId, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, nspname);
	if (object_access_hook != nullptr)
		(void) RunNamespaceSearchHook(namespaceId, true);
	return namespaceId;
}

// Unlike the lookups for reading, this makes the temporary schema when vq_temp is named and none
// exists, and it asks for CREATE instead of USAGE.
Oid
LookupCreationNamespace(const char *nspname)
{
	if (strcmp(nspname, kTempSchemaAlias) == 0)
		return temp_namespace_created();

	Oid			namespaceId = get_namespace_oid(nspname, false);
	AclResult	aclresult = vq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, nspname);
	return namespaceId;
}

/* The creation schema of an object named without a schema. */
static Oid
default_creation_namespace(void)
{
	recomputeNamespacePath();
	// Comes before the creation schema is read: with "vq_temp, a" and no temporary schema yet,
	// that field holds a, but the object belongs in the temporary schema.
	if (state.activeTempCreationPending)
		return temp_namespace_created();
	if (!OidIsValid(state.activeCreationNamespace))
		ereport(ERROR, (errcode(ERRCODE_INVALID_SCHEMA_NAME), errmsg("no schema has been selected to create in")));
	return state.activeCreationNamespace;
}

// Returns the schema and stores the bare name through objname_p. The CREATE privilege is not
// tested here.
Oid
QualifiedNameGetCreationNamespace(List *names, char **objname_p)
{
	char	   *schemaname;

	DeconstructQualifiedName(names, &schemaname, objname_p);
	if (schemaname != nullptr)
	{
		if (strcmp(schemaname, kTempSchemaAlias) == 0)
			return temp_namespace_created();
		return get_namespace_oid(schemaname, false);
	}
	return default_creation_namespace();
}

// An explicit schema wins over the TEMP marking; RangeVarAdjustRelationPersistence later rejects a
// pair that does not fit.
Oid
RangeVarGetCreationNamespace(const RangeVar *newRelation)
{
	current_database_check(newRelation->dbname, newRelation->schemaname, newRelation->relname);
	if (newRelation->schemaname != nullptr)
	{
		if (strcmp(newRelation->schemaname, kTempSchemaAlias) == 0)
			return temp_namespace_created();
		return get_namespace_oid(newRelation->schemaname, false);
	}
	if (newRelation->relpersistence == RELPERSISTENCE_TEMP)
		return temp_namespace_created();
	return default_creation_namespace();
}

// Reconciles the persistence asked for with the schema chosen, and may change newRelation.
void
RangeVarAdjustRelationPersistence(RangeVar *newRelation, Oid nspid)
{
	switch (newRelation->relpersistence)
	{
		case RELPERSISTENCE_TEMP:
			if (!isTempOrToastNamespace(nspid))
			{
				// Picks the more exact message; both branches raise an error.
				if (isAnyTempNamespace(nspid))
					ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
									errmsg("cannot create relations in temporary schemas of other sessions")));
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("cannot create temporary relation in non-temporary schema")));
			}
			break;
		case RELPERSISTENCE_PERMANENT:
			// A plain creation in the session's own temporary schema quietly becomes temporary, so
			// naming vq_temp is enough.
			if (isTempOrToastNamespace(nspid))
				newRelation->relpersistence = RELPERSISTENCE_TEMP;
			else if (isAnyTempNamespace(nspid))
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("cannot create relations in temporary schemas of other sessions")));
			break;
		// Any other persistence is refused in every temporary schema, the session's own included.
		default:
			if (isAnyTempNamespace(nspid))
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("only temporary relations may be created in temporary schemas")));
	}
}

// Resolves the creation schema, and an existing relation of the same name if asked, then locks
// them and repeats until no invalidation arrived in between. On return the schema holds an
// AccessShareLock that keeps it from being dropped, except under bootstrap, which takes no locks.
Oid
RangeVarGetAndCheckCreationNamespace(RangeVar *relation, int32 lockmode, Oid *existing_relation_id)
{
	uint64		inval_count;
	Oid			relid = InvalidOid;
	Oid			oldrelid = InvalidOid;
	Oid			nspid = InvalidOid;
	Oid			oldnspid = InvalidOid;
	bool		retry = false;

	current_database_check(relation->dbname, relation->schemaname, relation->relname);
	for (;;)
	{
		// Read before the names are resolved, so a change arriving at any point after that shows
		// as a difference below.
		inval_count = receivedInvalCount;
		nspid = RangeVarGetCreationNamespace(relation);
		relid = existing_relation_id != nullptr ? get_relname_relid(relation->relname, nspid) : InvalidOid;

		if (IsBootstrapProcessingMode())
			break;

		AclResult	aclresult = vq_namespace_aclcheck(nspid, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(nspid));

		if (retry)
		{
			// The same answer as last time, whose locks are already held, so it is final.
			if (relid == oldrelid && nspid == oldnspid)
				break;
			// The name now leads elsewhere; the locks on the old objects are released before the
			// new ones are locked.
			if (nspid != oldnspid)
				UnlockDatabaseObject(relation_oid::vq_namespace, oldnspid, 0, AccessShareLock);
			if (relid != oldrelid && OidIsValid(oldrelid) && lockmode != NoLock)
				UnlockRelationOid(oldrelid, lockmode);
		}

		if (nspid != oldnspid)
			LockDatabaseObject(relation_oid::vq_namespace, nspid, 0, AccessShareLock);

		if (lockmode != NoLock && OidIsValid(relid))
		{
			// Ownership is tested before locking, so a role that may not replace the relation does
			// not queue for its lock and hold up others.
			if (!vq_class_ownercheck(relid, GetUserId()))
				aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, relation->relname);
			if (relid != oldrelid)
				LockRelationOid(relid, lockmode);
		}

		// Nothing changed while waiting for the locks, so the names still mean the objects now
		// locked.
		if (inval_count == receivedInvalCount)
			break;
		retry = true;
		oldrelid = relid;
		oldnspid = nspid;
	}

	RangeVarAdjustRelationPersistence(relation, nspid);
	if (existing_relation_id != nullptr)
		*existing_relation_id = relid;
	return nspid;
}

/* ---------------- relations by name ---------------- */

Oid
RelnameGetRelid(const char *relname)
{
	ListElement *l;

	recomputeNamespacePath();
	foreach(l, state.activePath)
	{
		Oid			relid = get_relname_relid(relname, lfirst_oid(l));

		if (OidIsValid(relid))
			return relid;
	}
	return InvalidOid;
}

/* One resolution of the name, without locking. */
static Oid
resolve_relation_name(const RangeVar *relation, bool missing_ok)
{
	if (relation->relpersistence == RELPERSISTENCE_TEMP)
	{
		// Without a temporary schema there can be no temporary relation, so nothing is searched.
		if (!OidIsValid(state.tempNamespace))
			return InvalidOid;
		if (relation->schemaname != nullptr)
		{
			Oid			namespaceId = LookupExplicitNamespace(relation->schemaname, missing_ok);

			if (namespaceId != state.tempNamespace)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("temporary tables cannot specify a schema name")));
		}
		return get_relname_relid(relation->relname, state.tempNamespace);
	}
	if (relation->schemaname != nullptr)
	{
		// Raises an error for a missing schema unless missing_ok is set, so InvalidOid below means
		// it was allowed to be missing.
		Oid			namespaceId = LookupExplicitNamespace(relation->schemaname, missing_ok);

		if (!OidIsValid(namespaceId))
			return InvalidOid;
		return get_relname_relid(relation->relname, namespaceId);
	}
	return RelnameGetRelid(relation->relname);
}

// Resolves the name, locks the result and resolves again if invalidations arrived meanwhile, so
// the OID returned is the one the name means under the lock. Without this, a relation dropped and
// recreated during the wait would leave the caller with the old OID.
Oid
RangeVarGetRelidExtended(const RangeVar *relation, int32 lockmode, bool missing_ok, bool nowait,
						 RangeVarGetRelidCallback callback, void *callback_arg)
{
	Oid			relId = InvalidOid;
	Oid			oldRelId = InvalidOid;
	bool		retry = false;

	current_database_check(relation->dbname, relation->schemaname, relation->relname);
	for (;;)
	{
		const uint64 inval_count = receivedInvalCount;

		relId = resolve_relation_name(relation, missing_ok);
		// During bootstrap the catalog lookup may find nothing, so the relation cache is searched
		// by name instead.
		if (!OidIsValid(relId) && IsBootstrapProcessingMode())
			relId = RelationCacheFindByName(relation->relname);
		// Called on each pass and before the lock, so the callback can refuse a relation before
		// anyone waits for it. It also gets the OID of the previous pass, and must be ready for an
		// invalid OID and for repeated calls.
		if (callback != nullptr)
			callback(relation, relId, oldRelId, callback_arg);
		// Without a lock nothing holds the answer still, so repeating would gain nothing.
		if (lockmode == NoLock)
			break;
		if (retry)
		{
			// Still the relation locked on the last pass, or still none: the answer stands.
			if (relId == oldRelId)
				break;
			if (OidIsValid(oldRelId))
				UnlockRelationOid(oldRelId, lockmode);
		}
		// With no relation to lock, pending invalidations are taken in directly; if one arrives,
		// the name is tried once more before it is reported missing.
		if (!OidIsValid(relId))
			AcceptInvalidationMessages();
		else if (!nowait)
			LockRelationOid(relId, lockmode);
		else if (!ConditionalLockRelationOid(relId, lockmode))
		{
			if (relation->schemaname != nullptr)
				ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
								errmsg("could not obtain lock on relation \"%s.%s\"", relation->schemaname,
									   relation->relname)));
			ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
							errmsg("could not obtain lock on relation \"%s\"", relation->relname)));
		}
		if (inval_count == receivedInvalCount)
			break;
		retry = true;
		oldRelId = relId;
	}

	if (!OidIsValid(relId) && !missing_ok)
	{
		if (relation->schemaname != nullptr)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
							errmsg("relation \"%s.%s\" does not exist", relation->schemaname, relation->relname)));
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation \"%s\" does not exist", relation->relname)));
	}
	return relId;
}

// Takes a dotted name such as a.t, splits it and opens the relation. The caller gets a copy of the
// descriptor that stays valid after the relation is closed.
TupleDesc
RelationNameGetTupleDesc(const char *relname)
{
	char	   *rawname = pstrdup(relname);
	List	   *parts = NIL;
	List	   *relname_list = NIL;
	ListElement *l;

	if (!SplitIdentifierString(rawname, '.', &parts))
		ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax")));
	foreach(l, parts)
		relname_list = lappend(relname_list, makeString(static_cast<char *>(lfirst(l))));

	RangeVar   *relvar = makeRangeVarFromNameList(relname_list);
	Relation	rel = relation_openrv(relvar, AccessShareLock);
	TupleDesc	tupdesc = CreateTupleDescCopy(RelationGetDescr(rel));

	relation_close(rel, AccessShareLock);
	return tupdesc;
}

/* ---------------- SQL-callable functions ---------------- */

Datum
vq_my_temp_schema(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	// Gives 0 when the session has not made a temporary schema.
	VQ_RETURN_OID(state.tempNamespace);
}

Datum
vq_is_other_temp_schema(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(isOtherTempNamespace(VQ_GETARG_OID(0)));
}
