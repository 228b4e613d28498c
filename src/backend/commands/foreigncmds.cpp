/*
 * foreigncmds.cpp
 *	  Foreign-data objects: CREATE and ALTER of foreign-data wrappers,
 *	  foreign servers and user mappings, DROP USER MAPPING, the catalog row
 *	  of a new foreign table, the removal routines the dependency walk
 *	  calls, and the one merge of generic option lists that all of them
 *	  (and ALTER FOREIGN TABLE ... OPTIONS, and column options) use.
 *
 * Generic options are stored as a text array of "name=value" items, null
 * when there are none.  The wrapper's validator, when it has one, sees the
 * complete merged list of every change, old items included.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_foreign_data_wrapper.h"
#include "catalog/vq_foreign_server.h"
#include "catalog/vq_foreign_table.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_user_mapping.h"
#include "commands/vq_remove_rows.h"
#include "fmgr.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "port/vq_snprintf.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/rel.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

/* The options as a text array of "name=value" items; none gives null (0). */
Datum
options_to_text_array(List *options)
{
	// No options gives a null column and not an empty array; options_column() turns the null back
	// into 0 when the row is read.
	if (options == NIL)
		return 0;

	Datum	   *items = palloc_array<Datum>(list_length(options));
	int			n = 0;
	ListElement *cell;

	foreach(cell, options)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));
		const char *value = defGetString(def);
		// Room for the "=" is counted here and for the terminator in the allocation: host and db
		// give 4 + 1 + 2 = 7 characters in 8 bytes.
		const size_t len = strlen(def->defname) + 1 + strlen(value);
		char	   *item = static_cast<char *>(palloc(len + 1));

		vq_snprintf(item, len + 1, "%s=%s", def->defname, value);
		items[n++] = PointerGetDatum(cstring_to_text(item));
	}
	return PointerGetDatum(construct_array(items, n, type_oid::text, -1, false, 'i'));
}

/* The cell of the option named name (exact comparison), or null. */
ListElement *
find_option(List *options, const char *name)
{
	// The cell is returned, and not its item, so that transformGenericOptions() can put a new item
	// in its place.
	ListElement *cell;

	foreach(cell, options)
	{
		if (strcmp(static_cast<DefElem *>(lfirst(cell))->defname, name) == 0)
			return cell;
	}
	return nullptr;
}

[[noreturn]] void
error_option_not_found(const char *name)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("option \"%s\" not found", name)));
	__builtin_unreachable();
}

/* A text column of a catalog row: the string, or null (0) for none. */
Datum
text_or_null(const char *value, bool *isnull)
{
	*isnull = value == nullptr;
	return value == nullptr ? 0 : PointerGetDatum(cstring_to_text(value));
}

/* The value of an options column, 0 when the column is null. */
Datum
options_column(int cacheId, HeapTuple tuple, AttrNumber column)
{
	bool		isnull;
	const Datum datum = SysCacheGetAttr(cacheId, tuple, column, &isnull);

	// 0 can stand for null because a stored array is passed as a pointer and so is not 0.
	return isnull ? 0 : datum;
}

/* Stores options (0: null) as the column of the row being written. */
void
set_options_value(Datum options, AttrNumber column, Datum *values, bool *nulls, bool *replaces)
{
	// Column numbers count from 1 and the arrays from 0: column 5 goes to index 4. New rows pass
	// null for replaces, since heap_form_tuple() takes no such list.
	values[column - 1] = options;
	nulls[column - 1] = options == 0;
	if (replaces != nullptr)
		replaces[column - 1] = true;
}

/* Writes the changed columns of a catalog row back. */
void
update_row(Relation rel, HeapTuple tuple, const Datum *values, const bool *nulls, const bool *replaces)
{
	// Columns not marked in replaces keep their old values. tuple has to be a copy that still
	// carries the row's position in t_self, which tells simple_heap_update() the row version to
	// replace; it stays the caller's and is freed in finish_alter().
	HeapTuple	newtuple = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replaces);

	simple_heap_update(rel, &tuple->t_self, newtuple);
	CatalogUpdateIndexes(rel, newtuple);
	heap_freetuple(newtuple);
}

Oid
insert_row(Relation rel, const Datum *values, const bool *nulls)
{
	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	// The insert comes before the index update because it sets the tuple's position, which the
	// index entries point to.
	const Oid	oid = simple_heap_insert(rel, tuple);

	CatalogUpdateIndexes(rel, tuple);
	heap_freetuple(tuple);
	return oid;
}

/*
 * The end of every CREATE here: the normal dependency on the object the
 * new one belongs to (a server's wrapper, a mapping's server), when given;
 * the owner dependency (none for a mapping of PUBLIC), the membership in
 * the running extension, the post-create hook; the catalog is closed.
 */
Oid
finish_create(Relation rel, Oid objectId, Oid ownerId, Oid refClassId = InvalidOid, Oid refObjectId = InvalidOid)
{
	// The catalog's own OID serves as the class of the new object, so rel must be the catalog that
	// holds its row. The caller must not use rel afterwards.
	const Oid	classId = RelationGetRelid(rel);
	const ObjectAddress myself = {classId, objectId, 0};

	if (OidIsValid(refClassId))
	{
		const ObjectAddress referenced = {refClassId, refObjectId, 0};

		recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
	}
	// For a mapping, ownerId is the role it is for; a PUBLIC mapping arrives with the invalid OID
	// and gets no such record.
	if (OidIsValid(ownerId))
		recordDependencyOnOwner(classId, objectId, ownerId);
	recordDependencyOnCurrentExtension(&myself, false);
	InvokeObjectPostCreateHook(classId, objectId, 0);
	relation_close(rel, RowExclusiveLock);
	return objectId;
}

/* The end of every ALTER here: the post-alter hook; the row copy is freed and the catalog closed. */
Oid
finish_alter(Relation rel, HeapTuple tuple, Oid objectId)
{
	// The tuple must be a copy from SearchSysCacheCopy(), because it is freed here. Pointers into
	// it, such as form in AlterForeignDataWrapper(), end with it.
	InvokeObjectPostAlterHook(RelationGetRelid(rel), objectId, 0);
	heap_freetuple(tuple);
	relation_close(rel, RowExclusiveLock);
	return objectId;
}

/* ---- wrapper functions ---- */

/* The function the handler option names: no arguments, result fdw_handler; none for NO HANDLER. */
Oid
lookup_fdw_handler_func(DefElem *handler)
{
	// A null handler means that the option was not given, a null arg that it was given as NO
	// HANDLER. Both end in the invalid OID here, and handler_given in WrapperFunctions keeps them
	// apart.
	if (handler == nullptr || handler->arg == nullptr)
		return InvalidOid;

	List	   *name = reinterpret_cast<List *>(handler->arg);
	const Oid	handlerOid = LookupFuncName(name, 0, nullptr, false);

	// The lookup matches the name and the empty argument list but not the result type, so that is
	// tested here.
	if (get_func_rettype(handlerOid) != type_oid::fdw_handler)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("function %s must return type \"fdw_handler\"", NameListToString(name))));
	return handlerOid;
}

/* The function the validator option names, taking (text[], oid); none for NO VALIDATOR. */
Oid
find_fdw_validator(DefElem *validator)
{
	if (validator == nullptr || validator->arg == nullptr)
		return InvalidOid;

	static constexpr Oid argtypes[2] = {type_oid::_text, type_oid::oid};

	// The last argument makes an unknown function an error, so an invalid OID from here means that
	// no validator was named.
	return LookupFuncName(reinterpret_cast<List *>(validator->arg), 2, argtypes, false);
}

// The flags tell an option that was not given from one given as NO HANDLER or NO VALIDATOR; the
// OID is invalid in both cases. CREATE can ignore them, while ALTER leaves a column alone when its
// flag is false.
struct WrapperFunctions
{
	bool		handler_given = false;
	Oid			handler = InvalidOid;
	bool		validator_given = false;
	Oid			validator = InvalidOid;
};

WrapperFunctions
parse_func_options(List *func_options)
{
	WrapperFunctions result;
	DefElem    *handler = nullptr;
	DefElem    *validator = nullptr;
	ListElement *cell;

	foreach(cell, func_options)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));
		// slot points at the variable for this option, so one test covers repeats of either. It
		// receives the item and not its argument, so HANDLER f together with NO HANDLER is a
		// conflict as well.
		DefElem   **slot;

		if (strcmp(def->defname, "handler") == 0)
			slot = &handler;
		else if (strcmp(def->defname, "validator") == 0)
			slot = &validator;
		else
		{
			elog(ERROR, "option \"%s\" not recognized", def->defname);
			__builtin_unreachable();
		}
		if (*slot != nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
		*slot = def;
	}

	result.handler_given = handler != nullptr;
	// The lookups wait until the list is read through, so a repeated or unknown option is reported
	// before a missing function.
	result.handler = lookup_fdw_handler_func(handler);
	result.validator_given = validator != nullptr;
	result.validator = find_fdw_validator(validator);
	return result;
}

/* The wrapper's normal dependencies on its handler and validator. */
void
record_wrapper_function_dependencies(Oid fdwId, Oid handler, Oid validator)
{
	const ObjectAddress myself = {relation_oid::vq_foreign_data_wrapper, fdwId, 0};

	for (const Oid func : {handler, validator})
	{
		if (!OidIsValid(func))
			continue;

		const ObjectAddress referenced = {relation_oid::vq_proc, func, 0};

		recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
	}
}

/* ---- user mappings ---- */

/*
 * The role a mapping is for: PUBLIC (no name) is the invalid OID.  A role
 * that does not exist is an error, or with missing_ok the invalid OID and
 * *missing set.
 */
Oid
mapping_role_oid(const char *username, bool missing_ok, bool *missing)
{
	*missing = false;
	// The invalid OID has two meanings in the result, PUBLIC and a role that was not found.
	// *missing is set for the second alone, so callers that allow missing roles must test it and
	// not the OID.
	if (username == nullptr)
		return InvalidOid;
	if (strcmp(username, "current_user") == 0)
		return GetUserId();

	const Oid	roleid = get_role_oid(username, missing_ok);

	*missing = !OidIsValid(roleid);
	return roleid;
}

/* The name a mapping is shown by: its role's, or "public". */
const char *
mapping_role_name(Oid roleid)
{
	return OidIsValid(roleid) ? GetUserNameFromId(roleid) : "public";
}

/*
 * The owner of the server may change any mapping of it; anybody else only
 * the mapping of the current user, with USAGE on the server.
 */
void
check_mapping_ddl_rights(Oid umuserid, Oid serverid, const char *servername)
{
	const Oid	curuserid = GetUserId();

	if (vq_foreign_server_ownercheck(serverid, curuserid))
		return;
	// PUBLIC has the invalid OID, which is not the current user's, so its mapping is open to the
	// server's owner alone, who has already returned above.
	if (umuserid == curuserid)
	{
		const AclResult aclresult = vq_foreign_server_aclcheck(serverid, curuserid, ACL_USAGE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_FOREIGN_SERVER, servername);
		return;
	}
	aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_FOREIGN_SERVER, servername);
}

[[noreturn]] void
error_mapping_missing(Oid roleid)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
					errmsg("user mapping \"%s\" does not exist for the server", mapping_role_name(roleid))));
	__builtin_unreachable();
}

/* The validator of the server's wrapper (invalid when it has none). */
Oid
server_validator(const ForeignServerInfo *server)
{
	return GetForeignDataWrapper(server->fdwid)->fdwvalidator;
}

}								/* namespace */

// Applies the changes in list order to the old options and returns the new array, or 0 when none
// is left. Old host=a, port=1 with SET host b, DROP port, ADD user c gives host=b, user=c. A
// CREATE passes 0 as oldOptions, so a leading SET or DROP finds nothing and is an error.
Datum
transformGenericOptions(Oid catalogId, Datum oldOptions, List *options, Oid fdwvalidator)
{
	List	   *result = oldOptions != 0 ? untransformRelOptions(oldOptions) : NIL;
	ListElement *cell;

	foreach(cell, options)
	{
		DefElem    *od = static_cast<DefElem *>(lfirst(cell));
		// The search looks at the list as changed so far: DROP x followed by ADD x works and moves
		// x to the end, and ADD x twice fails on the second.
		ListElement *found = find_option(result, od->defname);

		switch (od->defaction)
		{
			case DEFELEM_DROP:
				if (found == nullptr)
					error_option_not_found(od->defname);
				// The item is removed by its pointer, so list_delete_ptr() needs the found item
				// itself and not od, which merely has the same name.
				result = list_delete_ptr(result, lfirst(found));
				break;
			case DEFELEM_SET:
				if (found == nullptr)
					error_option_not_found(od->defname);
				// Replacing the item within its cell keeps the option's place in the stored array.
				lfirst(found) = od;
				break;
			case DEFELEM_ADD:
			case DEFELEM_UNSPEC:
				if (found != nullptr)
					ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
									errmsg("option \"%s\" provided more than once", od->defname)));
				result = lappend(result, od);
				break;
			default:
				elog(ERROR, "unrecognized action %d on option \"%s\"", static_cast<int>(od->defaction),
					 od->defname);
				__builtin_unreachable();
		}
	}

	const Datum array = options_to_text_array(result);

	if (OidIsValid(fdwvalidator))
	{
		// The validator gets an empty array in place of null when there are no options. It runs
		// even then, and its result is thrown away: it refuses a list by raising an error, which
		// ends the command before the callers here write the row.
		const Datum valarg = array != 0 ? array : PointerGetDatum(construct_empty_array(type_oid::text));

		(void) OidFunctionCall2Coll(fdwvalidator, InvalidOid, valarg, ObjectIdGetDatum(catalogId));
	}
	return array;
}

Oid
CreateForeignDataWrapper(CreateForeignDataWrapperDefStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_foreign_data_wrapper, RowExclusiveLock);
	const Oid	ownerId = GetUserId();

	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied to create foreign-data wrapper \"%s\"", stmt->wrapper_name),
						errhint("Must be superuser to create a foreign-data wrapper.")));
	if (OidIsValid(get_foreign_data_wrapper_oid(stmt->wrapper_name, true)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("foreign-data wrapper \"%s\" already exists", stmt->wrapper_name)));

	const WrapperFunctions funcs = parse_func_options(stmt->function_options);
	Datum		values[Natts_vq_foreign_data_wrapper] = {};
	bool		nulls[Natts_vq_foreign_data_wrapper] = {};
	// values holds a pointer to this local, so it has to live until insert_row() has formed the
	// tuple.
	NameData	fdwname;

	namestrcpy(&fdwname, stmt->wrapper_name);
	values[Anum_vq_foreign_data_wrapper_fdwname - 1] = PointerGetDatum(&fdwname);
	values[Anum_vq_foreign_data_wrapper_fdwowner - 1] = ObjectIdGetDatum(ownerId);
	values[Anum_vq_foreign_data_wrapper_fdwhandler - 1] = ObjectIdGetDatum(funcs.handler);
	values[Anum_vq_foreign_data_wrapper_fdwvalidator - 1] = ObjectIdGetDatum(funcs.validator);
	// A null access list stands for the default privileges.
	nulls[Anum_vq_foreign_data_wrapper_fdwacl - 1] = true;
	set_options_value(transformGenericOptions(relation_oid::vq_foreign_data_wrapper, 0, stmt->options,
											  funcs.validator),
					  Anum_vq_foreign_data_wrapper_fdwoptions, values, nulls, nullptr);

	const Oid	fdwId = insert_row(rel, values, nulls);

	// The dependencies need the OID that the insert has given out, so they come after it.
	record_wrapper_function_dependencies(fdwId, funcs.handler, funcs.validator);
	return finish_create(rel, fdwId, ownerId);
}

Oid
AlterForeignDataWrapper(AlterForeignDataWrapperOptionsStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_foreign_data_wrapper, RowExclusiveLock);

	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied to alter foreign-data wrapper \"%s\"", stmt->wrapper_name),
						errhint("Must be superuser to alter a foreign-data wrapper.")));

	HeapTuple	tuple = SearchSysCacheCopy(ForeignDataWrapperByName, CStringGetDatum(stmt->wrapper_name));

	if (tuple == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("foreign-data wrapper \"%s\" does not exist", stmt->wrapper_name)));

	const FormData_vq_foreign_data_wrapper *form = vq_row_fixed_part<FormData_vq_foreign_data_wrapper>(tuple);
	const Oid	fdwId = HeapTupleGetOid(tuple);
	Datum		values[Natts_vq_foreign_data_wrapper] = {};
	bool		nulls[Natts_vq_foreign_data_wrapper] = {};
	bool		replaces[Natts_vq_foreign_data_wrapper] = {};
	const WrapperFunctions funcs = parse_func_options(stmt->function_options);
	// Both start from the stored OIDs, so an option not given keeps its function, for the check of
	// the options as well as for the dependency records.
	Oid			handler = form->fdwhandler;
	Oid			validator = form->fdwvalidator;

	if (funcs.handler_given)
	{
		handler = funcs.handler;
		values[Anum_vq_foreign_data_wrapper_fdwhandler - 1] = ObjectIdGetDatum(handler);
		replaces[Anum_vq_foreign_data_wrapper_fdwhandler - 1] = true;
		ereport(WARNING, (errmsg("changing the foreign-data wrapper handler can change behavior of existing "
								 "foreign tables")));
	}
	if (funcs.validator_given)
	{
		validator = funcs.validator;
		values[Anum_vq_foreign_data_wrapper_fdwvalidator - 1] = ObjectIdGetDatum(validator);
		replaces[Anum_vq_foreign_data_wrapper_fdwvalidator - 1] = true;
		// Dropping the validator gives no warning, since options are then no longer checked.
		if (OidIsValid(validator))
			ereport(WARNING, (errmsg("changing the foreign-data wrapper validator can cause the options for "
									 "dependent objects to become invalid")));
	}
	// A validator changed by the same command is the one that judges the merged options. Without
	// an OPTIONS clause the validator is not called, and the stored options stay as they are.
	if (stmt->options != NIL)
		set_options_value(transformGenericOptions(relation_oid::vq_foreign_data_wrapper,
												  options_column(ForeignDataWrapperByOid, tuple,
																 Anum_vq_foreign_data_wrapper_fdwoptions),
												  stmt->options, validator),
						  Anum_vq_foreign_data_wrapper_fdwoptions, values, nulls, replaces);

	update_row(rel, tuple, values, nulls, replaces);

	// The delete takes away the records of both functions, so both are written again, including
	// one the command did not change. With a new handler and an old validator, the validator's OID
	// comes from the row read above.
	if (funcs.handler_given || funcs.validator_given)
	{
		(void) deleteDependencyRecordsForClass(relation_oid::vq_foreign_data_wrapper, fdwId, relation_oid::vq_proc,
											   DEPENDENCY_NORMAL);
		record_wrapper_function_dependencies(fdwId, handler, validator);
	}
	return finish_alter(rel, tuple, fdwId);
}

void
RemoveForeignDataWrapperById(Oid fdwId)
{
	vq_remove_cached_row(relation_oid::vq_foreign_data_wrapper, ForeignDataWrapperByOid, fdwId,
						 "cache lookup failed for foreign-data wrapper %u");
}

Oid
CreateForeignServer(CreateForeignServerDefStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_foreign_server, RowExclusiveLock);
	const Oid	ownerId = GetUserId();

	if (OidIsValid(get_foreign_server_oid(stmt->server_name, true)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("server \"%s\" already exists", stmt->server_name)));

	const ForeignWrapperInfo *fdw = GetForeignDataWrapperByName(stmt->wrapper_name, false);
	// Creating a server takes USAGE on the wrapper, not superuser rights as creating the wrapper
	// itself does.
	const AclResult aclresult = vq_foreign_data_wrapper_aclcheck(fdw->fdwid, ownerId, ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FDW, fdw->fdwname);

	Datum		values[Natts_vq_foreign_server] = {};
	bool		nulls[Natts_vq_foreign_server] = {};
	NameData	srvname;

	namestrcpy(&srvname, stmt->server_name);
	values[Anum_vq_foreign_server_srvname - 1] = PointerGetDatum(&srvname);
	values[Anum_vq_foreign_server_srvowner - 1] = ObjectIdGetDatum(ownerId);
	values[Anum_vq_foreign_server_srvfdw - 1] = ObjectIdGetDatum(fdw->fdwid);
	values[Anum_vq_foreign_server_srvtype - 1] = text_or_null(stmt->server_type,
															  &nulls[Anum_vq_foreign_server_srvtype - 1]);
	values[Anum_vq_foreign_server_srvversion - 1] = text_or_null(stmt->server_version,
																 &nulls[Anum_vq_foreign_server_srvversion - 1]);
	nulls[Anum_vq_foreign_server_srvacl - 1] = true;
	set_options_value(transformGenericOptions(relation_oid::vq_foreign_server, 0, stmt->options, fdw->fdwvalidator),
					  Anum_vq_foreign_server_srvoptions, values, nulls, nullptr);

	// The row is inserted while the arguments are worked out, so it exists before the dependencies
	// are recorded.
	return finish_create(rel, insert_row(rel, values, nulls), ownerId, relation_oid::vq_foreign_data_wrapper,
						 fdw->fdwid);
}

Oid
AlterForeignServer(AlterForeignServerOptionsStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_foreign_server, RowExclusiveLock);
	HeapTuple	tuple = SearchSysCacheCopy(ForeignServerByName, CStringGetDatum(stmt->server_name));

	if (tuple == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("server \"%s\" does not exist", stmt->server_name)));

	const Oid	srvId = HeapTupleGetOid(tuple);

	if (!vq_foreign_server_ownercheck(srvId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_FOREIGN_SERVER, stmt->server_name);

	Datum		values[Natts_vq_foreign_server] = {};
	bool		nulls[Natts_vq_foreign_server] = {};
	bool		replaces[Natts_vq_foreign_server] = {};

	// version_given separates a command without a version from one that sets it to null; in the
	// second case the column is marked for replacement and becomes null.
	if (stmt->version_given)
	{
		values[Anum_vq_foreign_server_srvversion - 1] =
			text_or_null(stmt->server_version, &nulls[Anum_vq_foreign_server_srvversion - 1]);
		replaces[Anum_vq_foreign_server_srvversion - 1] = true;
	}
	if (stmt->options != NIL)
	{
		const Oid	fdwId = vq_row_fixed_part<FormData_vq_foreign_server>(tuple)->srvfdw;

		set_options_value(transformGenericOptions(relation_oid::vq_foreign_server,
												  options_column(ForeignServerByOid, tuple,
																 Anum_vq_foreign_server_srvoptions),
												  stmt->options, GetForeignDataWrapper(fdwId)->fdwvalidator),
						  Anum_vq_foreign_server_srvoptions, values, nulls, replaces);
	}

	update_row(rel, tuple, values, nulls, replaces);
	return finish_alter(rel, tuple, srvId);
}

void
RemoveForeignServerById(Oid srvId)
{
	vq_remove_cached_row(relation_oid::vq_foreign_server, ForeignServerByOid, srvId,
						 "cache lookup failed for foreign server %u");
}

Oid
CreateUserMapping(CreateUserMappingDefStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_user_mapping, RowExclusiveLock);
	bool		missing;
	// With false an unknown role is an error, so missing is not looked at afterwards and an
	// invalid useId means PUBLIC.
	const Oid	useId = mapping_role_oid(stmt->user_name, false, &missing);
	const ForeignServerInfo *server = GetForeignServerByName(stmt->server_name, false);

	check_mapping_ddl_rights(useId, server->serverid, server->servername);

	// A role has at most one mapping on a server. PUBLIC is looked up under the invalid OID like a
	// role, so its mapping can stand beside those of single roles.
	if (OidIsValid(GetSysCacheOid(UserMappingByUserServer, ObjectIdGetDatum(useId),
								  ObjectIdGetDatum(server->serverid))))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("user mapping \"%s\" already exists for server %s", mapping_role_name(useId),
							   stmt->server_name)));

	Datum		values[Natts_vq_user_mapping] = {};
	bool		nulls[Natts_vq_user_mapping] = {};

	values[Anum_vq_user_mapping_umrole - 1] = ObjectIdGetDatum(useId);
	values[Anum_vq_user_mapping_umsrv - 1] = ObjectIdGetDatum(server->serverid);
	set_options_value(transformGenericOptions(relation_oid::vq_user_mapping, 0, stmt->options,
											  server_validator(server)),
					  Anum_vq_user_mapping_umoptions, values, nulls, nullptr);

	// useId goes in as the owner: for a named role this records the dependency on that role, for
	// PUBLIC none.
	return finish_create(rel, insert_row(rel, values, nulls), useId, relation_oid::vq_foreign_server,
						 server->serverid);
}

Oid
AlterUserMapping(AlterUserMappingOptionsStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_user_mapping, RowExclusiveLock);
	bool		missing;
	const Oid	useId = mapping_role_oid(stmt->user_name, false, &missing);
	const ForeignServerInfo *server = GetForeignServerByName(stmt->server_name, false);
	const Oid	umId = GetSysCacheOid(UserMappingByUserServer, ObjectIdGetDatum(useId),
									  ObjectIdGetDatum(server->serverid));

	if (!OidIsValid(umId))
		error_mapping_missing(useId);

	check_mapping_ddl_rights(useId, server->serverid, server->servername);

	// The first lookup gave just the OID; the row itself is fetched as a copy that can be changed
	// and freed. Not finding it now is an internal error, not a user's mistake.
	HeapTuple	tuple = SearchSysCacheCopy(UserMappingByOid, ObjectIdGetDatum(umId));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for user mapping %u", umId);
		__builtin_unreachable();
	}

	Datum		values[Natts_vq_user_mapping] = {};
	bool		nulls[Natts_vq_user_mapping] = {};
	bool		replaces[Natts_vq_user_mapping] = {};

	if (stmt->options != NIL)
		set_options_value(transformGenericOptions(relation_oid::vq_user_mapping,
												  options_column(UserMappingByOid, tuple,
																 Anum_vq_user_mapping_umoptions),
												  stmt->options, server_validator(server)),
						  Anum_vq_user_mapping_umoptions, values, nulls, replaces);

	update_row(rel, tuple, values, nulls, replaces);
	return finish_alter(rel, tuple, umId);
}

Oid
RemoveUserMapping(DropUserMappingByNameStmt *stmt)
{
	bool		missing;
	const Oid	useId = mapping_role_oid(stmt->user_name, stmt->if_exists, &missing);

	// missing is tested and not useId, because an invalid useId is also what PUBLIC gives, and a
	// PUBLIC mapping must go on to be dropped.
	if (missing)
	{
		ereport(NOTICE, (errmsg("role \"%s\" does not exist, skipping", stmt->user_name)));
		return InvalidOid;
	}

	// The lookup is told to accept an unknown server, so that the choice between error and notice
	// is made here from IF EXISTS.
	const ForeignServerInfo *server = GetForeignServerByName(stmt->server_name, true);

	if (server == nullptr)
	{
		if (!stmt->if_exists)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("server \"%s\" does not exist", stmt->server_name)));
		ereport(NOTICE, (errmsg("server does not exist, skipping")));
		return InvalidOid;
	}

	const Oid	umId = GetSysCacheOid(UserMappingByUserServer, ObjectIdGetDatum(useId),
									  ObjectIdGetDatum(server->serverid));

	if (!OidIsValid(umId))
	{
		if (!stmt->if_exists)
			error_mapping_missing(useId);
		ereport(NOTICE, (errmsg("user mapping \"%s\" does not exist for the server, skipping",
								mapping_role_name(useId))));
		return InvalidOid;
	}

	check_mapping_ddl_rights(useId, server->serverid, server->servername);

	const ObjectAddress object = {relation_oid::vq_user_mapping, umId, 0};

	// The deletion goes through the dependency code rather than straight at the catalog row, so
	// that objects depending on the mapping are handled too. The OID is returned although the
	// mapping is gone; the skipped cases return the invalid OID.
	performDeletion(&object, DROP_CASCADE, 0);
	return umId;
}

void
RemoveUserMappingById(Oid umId)
{
	vq_remove_cached_row(relation_oid::vq_user_mapping, UserMappingByOid, umId,
						 "cache lookup failed for user mapping %u");
}

void
CreateForeignTable(CreateForeignTableStmt *stmt, Oid relid)
{
	// The new relation must be visible to the lookups below.
	CommandCounterIncrement();

	Relation	rel = heap_open(relation_oid::vq_foreign_table, RowExclusiveLock);
	const ForeignServerInfo *server = GetForeignServerByName(stmt->servername, false);
	// The right needed is USAGE on the server; the wrapper's rights are not looked at here.
	const AclResult aclresult = vq_foreign_server_aclcheck(server->serverid, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FOREIGN_SERVER, server->servername);

	Datum		values[Natts_vq_foreign_table] = {};
	bool		nulls[Natts_vq_foreign_table] = {};

	// ftrelid ties the row to the table's vq_class entry, and that OID identifies the table from
	// here on, so the result of insert_row() is dropped.
	values[Anum_vq_foreign_table_ftrelid - 1] = ObjectIdGetDatum(relid);
	values[Anum_vq_foreign_table_ftserver - 1] = ObjectIdGetDatum(server->serverid);
	set_options_value(transformGenericOptions(relation_oid::vq_foreign_table, 0, stmt->options,
											  server_validator(server)),
					  Anum_vq_foreign_table_ftoptions, values, nulls, nullptr);
	(void) insert_row(rel, values, nulls);

	// The dependent object is the relation, under vq_class, and not the row in vq_foreign_table.
	// finish_create() takes the class from rel and would name the wrong object, so the dependency
	// is recorded and the catalog closed directly.
	const ObjectAddress myself = {relation_oid::vq_class, relid, 0};
	const ObjectAddress referenced = {relation_oid::vq_foreign_server, server->serverid, 0};

	recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
	relation_close(rel, RowExclusiveLock);
}
