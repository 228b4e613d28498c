/*
 * user.cpp
 *	  Roles and role membership: CREATE, ALTER, RENAME and DROP ROLE with
 *	  their attribute options and passwords, ALTER ROLE ... SET, GRANT and
 *	  REVOKE of membership, and the entry checks of DROP OWNED and
 *	  REASSIGN OWNED.
 *
 *	  A password is kept either as given or in the MD5 form ("md5" and the
 *	  hex digest of the password followed by the role name); the role name
 *	  is the salt, so a rename clears an MD5 password.  Membership rows are
 *	  written one pair at a time with a command-counter increment between
 *	  pairs, so that the loop test of each pair sees the ones before it.
 */
#include "vortaq.h"

#include "commands/user.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_auth_members.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_db_role_setting_writer.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/comment.h"
#include "commands/dbcommands.h"
#include "commands/seclabel.h"
#include "common/md5.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "storage/lmgr.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

check_password_hook_type check_password_hook = nullptr;
Oid			binary_upgrade_next_vq_authid_oid = InvalidOid;

namespace
{

/* The options of CREATE and ALTER ROLE, as one statement gave them. */
struct RoleOptions
{
	DefElem    *password = nullptr;	/* any of the three password options */
	bool		encrypt = false;	/* store the MD5 form */
	DefElem    *superuser = nullptr;
	DefElem    *inherit = nullptr;
	DefElem    *createrole = nullptr;
	DefElem    *createdb = nullptr;
	DefElem    *canlogin = nullptr;
	DefElem    *isreplication = nullptr;
	DefElem    *connlimit = nullptr;
	DefElem    *addroleto = nullptr;
	DefElem    *rolemembers = nullptr;
	DefElem    *adminmembers = nullptr;
	DefElem    *validuntil = nullptr;
};

void
redundant_options()
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
}

void
take_option(DefElem *&slot, DefElem *option)
{
	if (slot != nullptr)
		redundant_options();
	slot = option;
}

/*
 * The options that take one slot each.  ALTER ROLE lacks the ones marked
 * for CREATE only, and takes "rolemembers" only with a member action.
 */
enum class RoleOptionUse
{
	both,
	create_only,
	with_members
};

struct RoleOptionSlot
{
	const char *name;
	DefElem    *RoleOptions::*member;
	RoleOptionUse use;
};

constexpr RoleOptionSlot kRoleOptionSlots[] = {
	{"superuser", &RoleOptions::superuser, RoleOptionUse::both},
	{"inherit", &RoleOptions::inherit, RoleOptionUse::both},
	{"createrole", &RoleOptions::createrole, RoleOptionUse::both},
	{"createdb", &RoleOptions::createdb, RoleOptionUse::both},
	{"canlogin", &RoleOptions::canlogin, RoleOptionUse::both},
	{"isreplication", &RoleOptions::isreplication, RoleOptionUse::both},
	{"connectionlimit", &RoleOptions::connlimit, RoleOptionUse::both},
	{"addroleto", &RoleOptions::addroleto, RoleOptionUse::create_only},
	{"rolemembers", &RoleOptions::rolemembers, RoleOptionUse::with_members},
	{"adminmembers", &RoleOptions::adminmembers, RoleOptionUse::create_only},
	{"validUntil", &RoleOptions::validuntil, RoleOptionUse::both},
};

/* The slot of an option this statement accepts, or null. */
const RoleOptionSlot *
find_role_option(const char *name, bool creating, int action)
{
	for (const auto &slot : kRoleOptionSlots)
	{
		if (strcmp(slot.name, name) != 0)
			continue;
		const bool	allowed = creating || slot.use == RoleOptionUse::both
			|| (slot.use == RoleOptionUse::with_members && action != 0);

		return allowed ? &slot : nullptr;
	}
	return nullptr;
}

/*
 * Reads the option list; creating tells CREATE ROLE's list from ALTER
 * ROLE's (which lacks "sysid", "addroleto" and "adminmembers", and takes
 * "rolemembers" only with a member action).
 */
RoleOptions
read_role_options(List *options, bool creating, int action)
{
	RoleOptions opts;
	ListElement *cell;

	opts.encrypt = Password_encryption;
	foreach(cell, options)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));
		const char *name = defel->defname;

		if (strcmp(name, "password") == 0 || strcmp(name, "encryptedPassword") == 0
			|| strcmp(name, "unencryptedPassword") == 0)
		{
			take_option(opts.password, defel);
			if (strcmp(name, "encryptedPassword") == 0)
				opts.encrypt = true;
			else if (strcmp(name, "unencryptedPassword") == 0)
				opts.encrypt = false;
		}
		else if (creating && strcmp(name, "sysid") == 0)
			ereport(NOTICE, (errmsg("SYSID can no longer be specified")));
		else
		{
			const RoleOptionSlot *slot = find_role_option(name, creating, action);

			if (slot == nullptr)
				elog(ERROR, "option \"%s\" not recognized", name);
			take_option(opts.*(slot->member), defel);
		}
	}
	if (opts.connlimit != nullptr && intVal(opts.connlimit->arg) < -1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid connection limit: %d", static_cast<int>(intVal(opts.connlimit->arg)))));
	return opts;
}

/* A flag option's value: non-zero is true. */
bool
flag_value(const DefElem *option)
{
	return intVal(option->arg) != 0;
}

/* The given password text, or null for none or PASSWORD NULL. */
const char *
password_text(const RoleOptions &opts)
{
	return opts.password != nullptr && opts.password->arg != nullptr ? strVal(opts.password->arg) : nullptr;
}

/* A text that is already the MD5 form is kept as it is. */
bool
is_md5_form(const char *password)
{
	return strncmp(password, "md5", 3) == 0 && strlen(password) == VQ_MD5_PASSWD_LEN;
}

/* The stored form of a given password, salted with the role name. */
Datum
stored_password(const char *password, const char *rolename, bool encrypt)
{
	if (!encrypt || is_md5_form(password))
		return PointerGetDatum(cstring_to_text(password));

	char		encrypted[VQ_MD5_PASSWD_LEN + 1];

	if (!vq_md5_encrypt(password, rolename, strlen(rolename), encrypted))
		elog(ERROR, "password encryption failed");
	return PointerGetDatum(cstring_to_text(encrypted));
}

/* Hands a new password to a plug-in's check, when one is set. */
void
run_password_check(const char *rolename, const char *password, Datum validuntil, bool validuntil_null)
{
	if (check_password_hook != nullptr && password != nullptr)
		(*check_password_hook) (rolename, password, is_md5_form(password) ? PASSWORD_TYPE_MD5
								: PASSWORD_TYPE_PLAINTEXT, validuntil, validuntil_null);
}

Datum
read_valid_until(const DefElem *option)
{
	return DirectFunctionCall3(timestamptz_in, CStringGetDatum(strVal(option->arg)), ObjectIdGetDatum(InvalidOid),
							   Int32GetDatum(-1));
}

/* The current user needs CREATEROLE (or superuser) for message's action. */
void
require_createrole(const char *message)
{
	if (!has_createrole_privilege(GetUserId()))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}

void
insufficient(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}

void
refuse_reserved_name(const char *name)
{
	if (strcmp(name, "public") == 0 || strcmp(name, "none") == 0)
		ereport(ERROR, (errcode(ERRCODE_RESERVED_NAME), errmsg("role name \"%s\" is reserved", name)));
}

[[noreturn]] void
role_missing(const char *name)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role \"%s\" does not exist", name)));
	__builtin_unreachable();
}

/* The names of a role-name list. */
List *
list_or_nil(const DefElem *option)
{
	return option != nullptr ? reinterpret_cast<List *>(option->arg) : NIL;
}

}								/* namespace */

List *
role_names_to_oids(List *names)
{
	List	   *result = NIL;
	ListElement *cell;

	foreach(cell, names)
		result = lappend_oid(result, get_role_oid(strVal(lfirst(cell)), false));
	return result;
}

void
CreateRole(CreateRoleDefStmt *stmt)
{
	RoleOptions opts = read_role_options(stmt->options, true, 0);
	const char *rolename = stmt->role_name;
	const bool	issuper = opts.superuser != nullptr && flag_value(opts.superuser);
	const bool	isreplication = opts.isreplication != nullptr && flag_value(opts.isreplication);

	if (issuper)
	{
		if (!superuser())
			insufficient("must be superuser to create superusers");
	}
	else if (isreplication)
	{
		if (!superuser())
			insufficient("must be superuser to create replication users");
	}
	else
		require_createrole("permission denied to create role");

	refuse_reserved_name(rolename);

	Relation	rel = heap_open(relation_oid::vq_authid, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);

	if (OidIsValid(get_role_oid(rolename, true)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("role \"%s\" already exists", rolename)));

	Datum		validuntil = opts.validuntil != nullptr ? read_valid_until(opts.validuntil) : 0;
	const char *password = password_text(opts);

	run_password_check(rolename, password, validuntil, opts.validuntil == nullptr);

	Datum		values[Natts_vq_authid] = {};
	bool		nulls[Natts_vq_authid] = {};

	values[Anum_vq_authid_rolname - 1] = DirectFunctionCall1(namein, CStringGetDatum(rolename));
	values[Anum_vq_authid_rolsuper - 1] = BoolGetDatum(issuper);
	values[Anum_vq_authid_rolinherit - 1] = BoolGetDatum(opts.inherit == nullptr || flag_value(opts.inherit));
	values[Anum_vq_authid_rolcreaterole - 1] =
		BoolGetDatum(opts.createrole != nullptr && flag_value(opts.createrole));
	values[Anum_vq_authid_rolcreatedb - 1] = BoolGetDatum(opts.createdb != nullptr && flag_value(opts.createdb));
	values[Anum_vq_authid_rolcatupdate - 1] = BoolGetDatum(issuper);
	values[Anum_vq_authid_rolcanlogin - 1] =
		BoolGetDatum(opts.canlogin != nullptr ? flag_value(opts.canlogin) : stmt->statement_kind == ROLESTMT_USER);
	values[Anum_vq_authid_rolreplication - 1] = BoolGetDatum(isreplication);
	values[Anum_vq_authid_rolconnlimit - 1] =
		Int32GetDatum(opts.connlimit != nullptr ? static_cast<int32>(intVal(opts.connlimit->arg)) : -1);
	if (password != nullptr)
		values[Anum_vq_authid_rolpassword - 1] = stored_password(password, rolename, opts.encrypt);
	else
		nulls[Anum_vq_authid_rolpassword - 1] = true;
	values[Anum_vq_authid_rolvaliduntil - 1] = validuntil;
	nulls[Anum_vq_authid_rolvaliduntil - 1] = opts.validuntil == nullptr;

	HeapTuple	tuple = heap_form_tuple(desc, values, nulls);

	if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_vq_authid_oid))
	{
		HeapTupleHeaderSetOid(tuple->t_data, binary_upgrade_next_vq_authid_oid);
		binary_upgrade_next_vq_authid_oid = InvalidOid;
	}

	const Oid	roleid = simple_heap_insert(rel, tuple);

	CatalogUpdateIndexes(rel, tuple);

	if (opts.addroleto != nullptr || opts.rolemembers != nullptr || opts.adminmembers != nullptr)
		CommandCounterIncrement();

	ListElement *cell;

	foreach(cell, list_or_nil(opts.addroleto))
	{
		const char *groupname = strVal(lfirst(cell));
		const Oid	groupid = get_role_oid(groupname, false);

		AddRoleMems(groupname, groupid, lappend(NIL, makeString(const_cast<char *>(rolename))), lappend_oid(NIL, roleid),
					GetUserId(), false);
	}
	AddRoleMems(rolename, roleid, list_or_nil(opts.adminmembers),
				role_names_to_oids(list_or_nil(opts.adminmembers)), GetUserId(), true);
	AddRoleMems(rolename, roleid, list_or_nil(opts.rolemembers), role_names_to_oids(list_or_nil(opts.rolemembers)),
				GetUserId(), false);

	InvokeObjectPostCreateHook(relation_oid::vq_authid, roleid, 0);
	relation_close(rel, NoLock);
}

namespace
{

/* The rights of ALTER ROLE on the role's row, the first matching rule deciding. */
void
check_alter_role_rights(Oid roleid, const FormData_vq_authid *form, const RoleOptions &opts)
{
	if (form->rolsuper || opts.superuser != nullptr)
	{
		if (!superuser())
			insufficient("must be superuser to alter superusers");
	}
	else if (form->rolreplication || opts.isreplication != nullptr)
	{
		if (!superuser())
			insufficient("must be superuser to alter replication users");
	}
	else if (!has_createrole_privilege(GetUserId()))
	{
		/* Without CREATEROLE a role may only change its own password. */
		const bool	only_password = opts.password != nullptr && opts.inherit == nullptr
			&& opts.createrole == nullptr && opts.createdb == nullptr && opts.canlogin == nullptr
			&& opts.connlimit == nullptr && opts.rolemembers == nullptr && opts.validuntil == nullptr;

		if (!only_password || roleid != GetUserId())
			insufficient("permission denied");
	}
}

/* Sets the value of one replaced column of the new row. */
void
replace_column(Datum *values, bool *replace, int16 attno, Datum value)
{
	values[attno - 1] = value;
	replace[attno - 1] = true;
}

}								/* namespace */

void
AlterRole(AlterRoleOptionsStmt *stmt)
{
	RoleOptions opts = read_role_options(stmt->options, false, stmt->action);
	Relation	rel = heap_open(relation_oid::vq_authid, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	HeapTuple	tuple = SearchSysCache(RoleByName, CStringGetDatum(stmt->role_name));

	if (tuple == nullptr)
		role_missing(stmt->role_name);

	const Oid	roleid = HeapTupleGetOid(tuple);
	const FormData_vq_authid *form = vq_row_fixed_part<FormData_vq_authid>(tuple);

	check_alter_role_rights(roleid, form, opts);

	bool		validuntil_null = false;
	Datum		validuntil = opts.validuntil != nullptr ? read_valid_until(opts.validuntil)
		: SysCacheGetAttr(RoleByName, tuple, Anum_vq_authid_rolvaliduntil, &validuntil_null);
	const char *password = password_text(opts);

	run_password_check(stmt->role_name, password, validuntil, validuntil_null);

	Datum		values[Natts_vq_authid] = {};
	bool		nulls[Natts_vq_authid] = {};
	bool		replace[Natts_vq_authid] = {};

	struct
	{
		const DefElem *option;
		int16		attno;
	}			flags[] = {
		{opts.superuser, Anum_vq_authid_rolsuper},
		{opts.superuser, Anum_vq_authid_rolcatupdate},
		{opts.inherit, Anum_vq_authid_rolinherit},
		{opts.createrole, Anum_vq_authid_rolcreaterole},
		{opts.createdb, Anum_vq_authid_rolcreatedb},
		{opts.canlogin, Anum_vq_authid_rolcanlogin},
		{opts.isreplication, Anum_vq_authid_rolreplication},
	};

	for (const auto &flag : flags)
	{
		if (flag.option != nullptr)
			replace_column(values, replace, flag.attno, BoolGetDatum(flag_value(flag.option)));
	}
	if (opts.connlimit != nullptr)
		replace_column(values, replace, Anum_vq_authid_rolconnlimit,
					   Int32GetDatum(static_cast<int32>(intVal(opts.connlimit->arg))));
	if (opts.password != nullptr)
	{
		if (password != nullptr)
			replace_column(values, replace, Anum_vq_authid_rolpassword,
						   stored_password(password, stmt->role_name, opts.encrypt));
		else
		{
			replace[Anum_vq_authid_rolpassword - 1] = true;
			nulls[Anum_vq_authid_rolpassword - 1] = true;
		}
	}
	replace_column(values, replace, Anum_vq_authid_rolvaliduntil, validuntil);
	nulls[Anum_vq_authid_rolvaliduntil - 1] = validuntil_null;

	HeapTuple	newtuple = heap_modify_tuple(tuple, desc, values, nulls, replace);

	simple_heap_update(rel, &tuple->t_self, newtuple);
	CatalogUpdateIndexes(rel, newtuple);
	InvokeObjectPostAlterHook(relation_oid::vq_authid, roleid, 0);
	ReleaseSysCache(tuple);
	heap_freetuple(newtuple);

	if (opts.rolemembers != nullptr)
	{
		List	   *names = list_or_nil(opts.rolemembers);

		CommandCounterIncrement();
		if (stmt->action == +1)
			AddRoleMems(stmt->role_name, roleid, names, role_names_to_oids(names), GetUserId(), false);
		else if (stmt->action == -1)
			DelRoleMems(stmt->role_name, roleid, names, role_names_to_oids(names), false);
	}
	relation_close(rel, NoLock);
}

void
AlterRoleSet(AlterRoleSettingStmt *stmt)
{
	Oid			roleid = InvalidOid;

	if (stmt->role_name != nullptr)
	{
		HeapTuple	tuple = SearchSysCache(RoleByName, CStringGetDatum(stmt->role_name));

		if (tuple == nullptr)
			role_missing(stmt->role_name);
		roleid = HeapTupleGetOid(tuple);
		const bool	issuper = vq_row_fixed_part<FormData_vq_authid>(tuple)->rolsuper;

		ReleaseSysCache(tuple);
		shdepLockAndCheckObject(relation_oid::vq_authid, roleid);
		if (issuper)
		{
			if (!superuser())
				insufficient("must be superuser to alter superusers");
		}
		else if (!has_createrole_privilege(GetUserId()) && roleid != GetUserId())
			insufficient("permission denied");
	}

	Oid			databaseid = InvalidOid;

	if (stmt->database_name != nullptr)
	{
		databaseid = get_database_oid(stmt->database_name, false);
		shdepLockAndCheckObject(relation_oid::vq_database, databaseid);
		if (!OidIsValid(roleid) && !vq_database_ownercheck(databaseid, GetUserId()))
			aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_DATABASE, stmt->database_name);
	}
	else if (!OidIsValid(roleid) && !superuser())
		insufficient("must be superuser to alter settings globally");

	AlterSetting(databaseid, roleid, stmt->setting);
}

namespace
{

/* Deletes every membership row in which roleid stands in the column of the index. */
void
delete_memberships(Relation rel, Oid indexid, int16 attno, Oid roleid)
{
	ScanKeyData key;

	ScanKeyInit(&key, attno, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(roleid));

	SysScanDescriptor scan = systable_beginscan(rel, indexid, true, SnapshotNow, 1, &key);
	HeapTuple	tuple;

	while ((tuple = systable_getnext(scan)) != nullptr)
		simple_heap_delete(rel, &tuple->t_self);
	systable_endscan(scan);
}

/* Drops one role of DROP ROLE's list; false when it was missing and that is allowed. */
void
drop_one_role(Relation authrel, Relation membersrel, const char *rolename, bool missing_ok)
{
	HeapTuple	tuple = SearchSysCache(RoleByName, CStringGetDatum(rolename));

	if (tuple == nullptr)
	{
		if (!missing_ok)
			role_missing(rolename);
		ereport(NOTICE, (errmsg("role \"%s\" does not exist, skipping", rolename)));
		return;
	}

	const Oid	roleid = HeapTupleGetOid(tuple);

	if (roleid == GetUserId() || roleid == GetOuterUserId())
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("current user cannot be dropped")));
	if (roleid == GetSessionUserId())
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("session user cannot be dropped")));
	if (vq_row_fixed_part<FormData_vq_authid>(tuple)->rolsuper && !superuser())
		insufficient("must be superuser to drop superusers");

	if (object_access_hook != nullptr)
		RunObjectDropHook(relation_oid::vq_authid, roleid, 0, 0);
	LockSharedObject(relation_oid::vq_authid, roleid, 0, AccessExclusiveLock);

	char	   *detail = nullptr;
	char	   *detail_log = nullptr;

	if (checkSharedDependencies(relation_oid::vq_authid, roleid, &detail, &detail_log))
		ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
						errmsg("role \"%s\" cannot be dropped because some objects depend on it", rolename),
						errdetail_internal("%s", detail), errdetail_log("%s", detail_log)));

	simple_heap_delete(authrel, &tuple->t_self);
	ReleaseSysCache(tuple);
	delete_memberships(membersrel, index_oid::vq_auth_members_roleid_member_index, Anum_vq_auth_members_roleid,
					   roleid);
	delete_memberships(membersrel, index_oid::vq_auth_members_member_roleid_index, Anum_vq_auth_members_member,
					   roleid);
	DeleteSharedComments(roleid, relation_oid::vq_authid);
	DeleteSharedSecurityLabel(roleid, relation_oid::vq_authid);
	DropSetting(InvalidOid, roleid);
	CommandCounterIncrement();
}

}								/* namespace */

void
DropRole(DropRolesStmt *stmt)
{
	require_createrole("permission denied to drop role");

	Relation	authrel = heap_open(relation_oid::vq_authid, RowExclusiveLock);
	Relation	membersrel = heap_open(relation_oid::vq_auth_members, RowExclusiveLock);
	ListElement *cell;

	foreach(cell, stmt->roles)
		drop_one_role(authrel, membersrel, strVal(lfirst(cell)), stmt->if_exists);
	relation_close(membersrel, NoLock);
	relation_close(authrel, NoLock);
}

Oid
RenameRole(const char *oldname, const char *newname)
{
	Relation	rel = heap_open(relation_oid::vq_authid, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	HeapTuple	tuple = SearchSysCache(RoleByName, CStringGetDatum(oldname));

	if (tuple == nullptr)
		role_missing(oldname);

	const Oid	roleid = HeapTupleGetOid(tuple);

	if (roleid == GetSessionUserId())
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("session user cannot be renamed")));
	if (roleid == GetOuterUserId())
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("current user cannot be renamed")));
	if (OidIsValid(get_role_oid(newname, true)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("role \"%s\" already exists", newname)));
	refuse_reserved_name(newname);
	if (vq_row_fixed_part<FormData_vq_authid>(tuple)->rolsuper)
	{
		if (!superuser())
			insufficient("must be superuser to rename superusers");
	}
	else
		require_createrole("permission denied to rename role");

	Datum		values[Natts_vq_authid] = {};
	bool		nulls[Natts_vq_authid] = {};
	bool		replace[Natts_vq_authid] = {};

	replace_column(values, replace, Anum_vq_authid_rolname, DirectFunctionCall1(namein, CStringGetDatum(newname)));

	bool		isnull = false;
	Datum		password = SysCacheGetAttr(RoleByName, tuple, Anum_vq_authid_rolpassword, &isnull);

	/* An MD5 password is salted with the old name and can no longer match. */
	if (!isnull && is_md5_form(text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(password)))))
	{
		replace[Anum_vq_authid_rolpassword - 1] = true;
		nulls[Anum_vq_authid_rolpassword - 1] = true;
		ereport(NOTICE, (errmsg("MD5 password cleared because of role rename")));
	}

	HeapTuple	newtuple = heap_modify_tuple(tuple, desc, values, nulls, replace);

	simple_heap_update(rel, &tuple->t_self, newtuple);
	CatalogUpdateIndexes(rel, newtuple);
	InvokeObjectPostAlterHook(relation_oid::vq_authid, roleid, 0);
	ReleaseSysCache(tuple);
	relation_close(rel, NoLock);
	return roleid;
}

namespace
{

/* The rights shared by adding and removing members; the admin option is checked for admin_holder. */
void
check_membership_rights(const char *rolename, Oid roleid, Oid admin_holder)
{
	if (superuser_arg(roleid))
	{
		if (!superuser())
			insufficient("must be superuser to alter superusers");
	}
	else if (!has_createrole_privilege(GetUserId()) && !is_admin_of_role(admin_holder, roleid))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must have admin option on role \"%s\"", rolename)));
}

}								/* namespace */

void
AddRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds, Oid grantorId, bool admin_opt)
{
	if (memberIds == NIL)
		return;
	check_membership_rights(rolename, roleid, grantorId);
	if (grantorId != GetUserId() && !superuser())
		insufficient("must be superuser to set grantor");

	Relation	rel = heap_open(relation_oid::vq_auth_members, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	ListElement *namecell = list_head(memberNames);
	ListElement *idcell = list_head(memberIds);

	for (; namecell != nullptr && idcell != nullptr; namecell = lnext(namecell), idcell = lnext(idcell))
	{
		const char *membername = strVal(lfirst(namecell));
		const Oid	memberid = lfirst_oid(idcell);

		if (is_member_of_role_nosuper(roleid, memberid))
			ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
							errmsg("role \"%s\" is a member of role \"%s\"", rolename, membername)));

		HeapTuple	existing = SearchSysCache(RoleMembershipByRole, ObjectIdGetDatum(roleid),
											  ObjectIdGetDatum(memberid));

		if (existing != nullptr
			&& (!admin_opt || vq_row_fixed_part<FormData_vq_auth_members>(existing)->admin_option))
		{
			ereport(NOTICE, (errmsg("role \"%s\" is already a member of role \"%s\"", membername, rolename)));
			ReleaseSysCache(existing);
			continue;
		}

		Datum		values[Natts_vq_auth_members] = {};
		bool		nulls[Natts_vq_auth_members] = {};
		bool		replace[Natts_vq_auth_members] = {};

		replace_column(values, replace, Anum_vq_auth_members_roleid, ObjectIdGetDatum(roleid));
		replace_column(values, replace, Anum_vq_auth_members_member, ObjectIdGetDatum(memberid));
		replace_column(values, replace, Anum_vq_auth_members_grantor, ObjectIdGetDatum(grantorId));
		replace_column(values, replace, Anum_vq_auth_members_admin_option, BoolGetDatum(admin_opt));

		HeapTuple	tuple;

		if (existing != nullptr)
		{
			tuple = heap_modify_tuple(existing, desc, values, nulls, replace);
			simple_heap_update(rel, &existing->t_self, tuple);
			ReleaseSysCache(existing);
		}
		else
		{
			tuple = heap_form_tuple(desc, values, nulls);
			simple_heap_insert(rel, tuple);
		}
		CatalogUpdateIndexes(rel, tuple);
		CommandCounterIncrement();
	}
	relation_close(rel, NoLock);
}

void
DelRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds, bool admin_opt)
{
	if (memberIds == NIL)
		return;
	check_membership_rights(rolename, roleid, GetUserId());

	Relation	rel = heap_open(relation_oid::vq_auth_members, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	ListElement *namecell = list_head(memberNames);
	ListElement *idcell = list_head(memberIds);

	for (; namecell != nullptr && idcell != nullptr; namecell = lnext(namecell), idcell = lnext(idcell))
	{
		const char *membername = strVal(lfirst(namecell));
		HeapTuple	existing = SearchSysCache(RoleMembershipByRole, ObjectIdGetDatum(roleid),
											  ObjectIdGetDatum(lfirst_oid(idcell)));

		if (existing == nullptr)
		{
			ereport(WARNING, (errmsg("role \"%s\" is not a member of role \"%s\"", membername, rolename)));
			continue;
		}
		if (admin_opt)
		{
			Datum		values[Natts_vq_auth_members] = {};
			bool		nulls[Natts_vq_auth_members] = {};
			bool		replace[Natts_vq_auth_members] = {};

			replace_column(values, replace, Anum_vq_auth_members_admin_option, BoolGetDatum(false));

			HeapTuple	tuple = heap_modify_tuple(existing, desc, values, nulls, replace);

			simple_heap_update(rel, &existing->t_self, tuple);
			CatalogUpdateIndexes(rel, tuple);
		}
		else
			simple_heap_delete(rel, &existing->t_self);
		ReleaseSysCache(existing);
		CommandCounterIncrement();
	}
	relation_close(rel, NoLock);
}

void
GrantRole(GrantRoleMembershipStmt *stmt)
{
	const Oid	grantor = stmt->grantor != nullptr ? get_role_oid(stmt->grantor, false) : GetUserId();
	List	   *grantee_ids = role_names_to_oids(stmt->receiving_roles);
	Relation	rel = heap_open(relation_oid::vq_authid, AccessShareLock);
	ListElement *cell;

	foreach(cell, stmt->roles_granted)
	{
		const AccessPriv *priv = static_cast<const AccessPriv *>(lfirst(cell));

		if (priv->privilege_name == nullptr || priv->columns != NIL)
			ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
							errmsg("column names cannot be included in GRANT/REVOKE ROLE")));

		const Oid	roleid = get_role_oid(priv->privilege_name, false);

		if (stmt->granting)
			AddRoleMems(priv->privilege_name, roleid, stmt->receiving_roles, grantee_ids, grantor,
						stmt->admin_option);
		else
			DelRoleMems(priv->privilege_name, roleid, stmt->receiving_roles, grantee_ids, stmt->admin_option);
	}
	relation_close(rel, NoLock);
}

namespace
{

/* The current user must have the privileges of every role of the list. */
void
check_privileges_of_roles(List *roleids, const char *message)
{
	ListElement *cell;

	foreach(cell, roleids)
	{
		if (!has_privs_of_role(GetUserId(), lfirst_oid(cell)))
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
	}
}

}								/* namespace */

void
DropOwnedObjects(DropOwnedByStmt *stmt)
{
	List	   *roleids = role_names_to_oids(stmt->roles);

	check_privileges_of_roles(roleids, "permission denied to drop objects");
	shdepDropOwned(roleids, stmt->drop_behaviour);
}

void
ReassignOwnedObjects(ReassignOwnedByStmt *stmt)
{
	List	   *roleids = role_names_to_oids(stmt->roles);
	const Oid	newrole = get_role_oid(stmt->new_owner, false);

	check_privileges_of_roles(roleids, "permission denied to reassign objects");
	if (!has_privs_of_role(GetUserId(), newrole))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied to reassign objects")));
	shdepReassignOwned(roleids, newrole);
}
