/*
 * aclchk_grant.cpp
 *	  GRANT and REVOKE on objects, ALTER DEFAULT PRIVILEGES, and the
 *	  default privileges that new objects get.
 *
 * A statement becomes a GrantRequest: the objects as OIDs, the privilege
 * bits, the grantees as role OIDs (0 for PUBLIC).  Each object kind has an
 * executor that reads the object's current list (or the kind's built-in
 * list when the column is null), picks the role to grant as, narrows the
 * privileges to the grant options that role holds (warning when that drops
 * some), applies the change item by item and writes the list back, keeping
 * the access-list rows of vq_shdepend in step.  Default privileges are rows
 * of vq_default_acl, kept only while they differ from what they replace.
 */
#include "vortaq.h"

#include "utils/acl.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_class.h"
#include "catalog/vq_database.h"
#include "catalog/vq_default_acl.h"
#include "catalog/vq_foreign_data_wrapper.h"
#include "catalog/vq_foreign_server.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_language.h"
#include "catalog/vq_largeobject_metadata.h"
#include "catalog/vq_largeobject_rows.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_tablespace.h"
#include "catalog/vq_type.h"
#include "commands/dbcommands.h"
#include "commands/proclang.h"
#include "commands/tablespace.h"
#include "fmgr.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_func.h"
#include "parser/parse_type.h"
#include "port/vq_snprintf.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <vector>

namespace
{

/* The full privilege set of each object kind. */
constexpr PrivilegeMask kRightsColumn = ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_REFERENCES;
// Bits 0 to 6, so 0x7F. USAGE is bit 8 and lies outside it, which is what lets the relation
// executor tell a USAGE request made through the table form from one a table can carry out.
constexpr PrivilegeMask kRightsRelation = ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE |
	ACL_REFERENCES | ACL_TRIGGER;
constexpr PrivilegeMask kRightsSequence = ACL_SELECT | ACL_UPDATE | ACL_USAGE;
constexpr PrivilegeMask kRightsDatabase = ACL_CREATE | ACL_CREATE_TEMP | ACL_CONNECT;
constexpr PrivilegeMask kRightsFunction = ACL_EXECUTE;
constexpr PrivilegeMask kRightsUsage = ACL_USAGE;
constexpr PrivilegeMask kRightsLargeObject = ACL_SELECT | ACL_UPDATE;
constexpr PrivilegeMask kRightsNamespace = ACL_USAGE | ACL_CREATE;
constexpr PrivilegeMask kRightsTablespace = ACL_CREATE;
// The values pin the bit positions that privilege_to_string relies on through its array order:
// 0x27 is INSERT 0x1, SELECT 0x2, UPDATE 0x4 and REFERENCES 0x20, and 0x106 is SELECT, UPDATE and
// USAGE 0x100. Renumbering a bit breaks the build here instead of mislabelling messages.
static_assert(kRightsColumn == 0x27 && kRightsRelation == 0x7F && kRightsSequence == 0x106);
static_assert(kRightsDatabase == 0xE00 && kRightsNamespace == 0x300);

/* The internal form of a GRANT or REVOKE. */
struct GrantRequest
{
	bool		granting;
	AclObjectType objtype;
	List	   *objects;		/* OIDs */
	// True when the statement named no privilege. The privileges field then stays 0 until an
	// executor puts in the full set of the kind, and the "not all privileges" warnings are
	// suppressed.
	bool		allPrivileges;
	PrivilegeMask privileges;
	// Kept apart from the privileges field because column names can be resolved only once the
	// relation is known. With nothing but column items, privileges is 0 and the relation's own
	// list is left alone.
	List	   *columnPrivileges;	/* AccessPriv items naming columns */
	List	   *recipients;		/* role OIDs, 0 for PUBLIC */
	// On REVOKE this means GRANT OPTION FOR: merge_acl_with_grant then takes the options and
	// leaves the privileges.
	bool		withGrantOption;
	DropBehavior behavior;
};

/* The internal form of ALTER DEFAULT PRIVILEGES for one role and schema. */
struct DefaultAclRequest
{
	Oid			roleid;
	Oid			nspid;			/* 0: database-wide */
	// From here on the fields mean what they do in GrantRequest. There is no object list and no
	// column list, because the request is about objects yet to be created.
	bool		granting;
	AclObjectType objtype;
	bool		allPrivileges;
	PrivilegeMask privileges;
	List	   *recipients;
	bool		withGrantOption;
	DropBehavior behavior;
};

/* A privilege set and the message for a privilege outside it. */
struct AllowedPrivileges
{
	PrivilegeMask rights;
	// Used as a format string by invalid_privilege, so it needs exactly one %s, which receives the
	// privilege's name.
	const char *message;		/* "invalid privilege type %s for ..." */
};

// Gives the privileges that may be named in a GRANT or REVOKE on the kind. This is only a check of
// the statement's wording; whether the current user may hand them out is settled per object in
// restrict_and_check_grant.
AllowedPrivileges
statement_privileges(AclObjectType objtype)
{
	switch (objtype)
	{
		case ACL_OBJECT_RELATION:
			/* Narrowed per relation by the relation executor. */
			return {kRightsRelation | kRightsSequence, "invalid privilege type %s for relation"};
		case ACL_OBJECT_SEQUENCE:
			return {kRightsSequence, "invalid privilege type %s for sequence"};
		case ACL_OBJECT_DATABASE:
			return {kRightsDatabase, "invalid privilege type %s for database"};
		case ACL_OBJECT_DOMAIN:
			return {kRightsUsage, "invalid privilege type %s for domain"};
		case ACL_OBJECT_FDW:
			return {kRightsUsage, "invalid privilege type %s for foreign-data wrapper"};
		case ACL_OBJECT_FOREIGN_SERVER:
			return {kRightsUsage, "invalid privilege type %s for foreign server"};
		case ACL_OBJECT_FUNCTION:
			return {kRightsFunction, "invalid privilege type %s for function"};
		case ACL_OBJECT_LANGUAGE:
			return {kRightsUsage, "invalid privilege type %s for language"};
		case ACL_OBJECT_LARGEOBJECT:
			return {kRightsLargeObject, "invalid privilege type %s for large object"};
		case ACL_OBJECT_NAMESPACE:
			return {kRightsNamespace, "invalid privilege type %s for schema"};
		case ACL_OBJECT_TABLESPACE:
			return {kRightsTablespace, "invalid privilege type %s for tablespace"};
		case ACL_OBJECT_TYPE:
			return {kRightsUsage, "invalid privilege type %s for type"};
		default:
			elog(ERROR, "unrecognized GrantStmt.objtype: %d", static_cast<int>(objtype));
	}
	// elog(ERROR) does not return, but the compiler cannot tell that here; this keeps it from
	// warning about a missing return value.
	__builtin_unreachable();
}

// The priv argument must be a single bit. privilege_to_string raises its own error for zero or for
// a combination, which would hide the intended message.
[[noreturn]] void
invalid_privilege(const char *message, PrivilegeMask priv)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION), errmsg(message, privilege_to_string(priv))));
	__builtin_unreachable();
}

/* The role OIDs of the grantees, 0 for PUBLIC. */
List *
grantee_oids(List *grantees)
{
	// Order and duplicates are kept, so a role named twice is applied twice by
	// merge_acl_with_grant.
	List	   *result = NIL;
	ListElement *cell;

	foreach(cell, grantees)
	{
		const GranteeSpec *grantee = static_cast<const GranteeSpec *>(lfirst(cell));

		result = lappend_oid(result, grantee->role_name == nullptr ? InvalidOid
							 : get_role_oid(grantee->role_name, false));
	}
	return result;
}

/* The full set of a kind of privilege messages, for restricting a grant. */
PrivilegeMask
whole_mask_of(PrivilegeObjectKind objkind)
{
	switch (objkind)
	{
		case VQ_PRIVKIND_COLUMN:
			return kRightsColumn;
		case VQ_PRIVKIND_RELATION:
			return kRightsRelation;
		case VQ_PRIVKIND_SEQUENCE:
			return kRightsSequence;
		case VQ_PRIVKIND_DATABASE:
			return kRightsDatabase;
		case VQ_PRIVKIND_FUNCTION:
			return kRightsFunction;
		case VQ_PRIVKIND_LANGUAGE:
		case VQ_PRIVKIND_TYPE:
		case VQ_PRIVKIND_FDW:
		case VQ_PRIVKIND_FOREIGN_SERVER:
			return kRightsUsage;
		case VQ_PRIVKIND_LARGEOBJECT:
			return kRightsLargeObject;
		case VQ_PRIVKIND_NAMESPACE:
			return kRightsNamespace;
		case VQ_PRIVKIND_TABLESPACE:
			return kRightsTablespace;
		case VQ_PRIVKIND_EVENT_TRIGGER:
			elog(ERROR, "grantable rights not supported for event triggers");
			break;
		default:
			elog(ERROR, "unrecognized object kind: %d", static_cast<int>(objkind));
	}
	__builtin_unreachable();
}

/*
 * The privileges the grantor may grant or revoke: those it holds the
 * grant option of; a grantor holding nothing at all on the object is
 * refused, one holding less than asked is warned.
 */
PrivilegeMask
restrict_and_check_grant(bool granting, PrivilegeMask availGoptions, bool allPrivileges, PrivilegeMask privileges,
						 Oid objectId, Oid grantorId, PrivilegeObjectKind objkind, const char *objname,
						 AttrNumber attNumber, const char *colname)
{
	const PrivilegeMask wholeMask = whole_mask_of(objkind);

	// Refusal takes two findings: no usable grant option and no privilege or option of the whole
	// kind. A role that may, say, only SELECT from a table and tries to grant SELECT passes this
	// test, ends with an effective set of 0 and gets a warning instead of an error.
	if (availGoptions == 0 &&
		vq_aclmask(objkind, objectId, attNumber, grantorId, wholeMask | ACL_GRANT_OPTION_FOR(wholeMask),
				   PRIVILEGE_MASK_ANY) == 0)
	{
		if (objkind == VQ_PRIVKIND_COLUMN && colname != nullptr)
			aclcheck_error_col(ACLCHECK_NO_PRIV, objkind, objname, colname);
		else
			aclcheck_error(ACLCHECK_NO_PRIV, objkind, objname);
	}

	// The grant options held are turned into the matching plain privileges and intersected with
	// the request. Asking for INSERT and SELECT (0x3) while holding the option for SELECT alone
	// gives 0x3 & 0x2 = 0x2, which leads to the "not all privileges" warning.
	const PrivilegeMask effective = privileges & ACL_OPTION_TO_PRIVS(availGoptions);
	const bool	column = objkind == VQ_PRIVKIND_COLUMN;

	// Both branches make the same two tests and differ in wording and error code. ALL silences the
	// partial warning, since it asks for whatever can be given, but not the one for an empty
	// result.
	if (granting)
	{
		if (effective == 0)
		{
			if (column)
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
								  errmsg("no privileges were granted for column \"%s\" of relation \"%s\"", colname,
										 objname)));
			else
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
								  errmsg("no privileges were granted for \"%s\"", objname)));
		}
		else if (!allPrivileges && effective != privileges)
		{
			if (column)
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
								  errmsg("not all privileges were granted for column \"%s\" of relation \"%s\"",
										 colname, objname)));
			else
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
								  errmsg("not all privileges were granted for \"%s\"", objname)));
		}
	}
	else
	{
		if (effective == 0)
		{
			if (column)
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
								  errmsg("no privileges could be revoked for column \"%s\" of relation \"%s\"",
										 colname, objname)));
			else
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
								  errmsg("no privileges could be revoked for \"%s\"", objname)));
		}
		else if (!allPrivileges && effective != privileges)
		{
			if (column)
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
								  errmsg("not all privileges could be revoked for column \"%s\" of relation \"%s\"",
										 colname, objname)));
			else
				ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
								  errmsg("not all privileges could be revoked for \"%s\"", objname)));
		}
	}
	// A result of 0 is not an error. The relation and object executors carry on with it and still
	// write the list back, so even a grant without effect can replace a null column by an explicit
	// copy of the built-in list.
	return effective;
}

/* Applies the grant or revoke of privileges to each recipient in turn; the new list. */
Acl *
merge_acl_with_grant(Acl *oldAcl, bool granting, bool withGrantOption, DropBehavior behavior, List *recipients,
					 PrivilegeMask privileges, Oid grantorId, Oid ownerId)
{
	// Takes over oldAcl: it is freed after the first recipient, and the caller must use only the
	// returned list. With no recipients the same pointer comes back.
	Acl		   *acl = oldAcl;
	ListElement *cell;

	foreach(cell, recipients)
	{
		const Oid	grantee = lfirst_oid(cell);

		// The test sits inside the loop, so PUBLIC is refused wherever it stands among the
		// recipients. The error ends the statement, so changes made for earlier recipients are not
		// written.
		if (granting && withGrantOption && grantee == InvalidOid)
			ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
							errmsg("grant options can only be granted to roles")));

		/* REVOKE GRANT OPTION FOR takes the options only; any REVOKE takes them with the privileges. */
		const PrivilegeMask privs = (granting || !withGrantOption) ? privileges : 0;
		// For SELECT (0x2), the pair of privileges and options is (2, 0) for a plain GRANT, (2, 2)
		// for GRANT WITH GRANT OPTION, (2, 2) for a plain REVOKE and (0, 2) for REVOKE GRANT
		// OPTION FOR.
		const PrivilegeMask options = (!granting || withGrantOption) ? privileges : 0;
		const AclItem item = {grantee, grantorId, privs | ACL_GRANT_OPTION_FOR(options)};
		// Each step builds a new list from the previous one, so a later recipient sees what the
		// earlier ones changed. The behavior argument matters when a revoked option has been used
		// to grant further.
		Acl		   *newAcl = aclupdate(acl, &item, granting ? ACL_UPDATE_ADD : ACL_UPDATE_DELETE, ownerId, behavior);

		pfree(acl);
		acl = newAcl;
	}
	return acl;
}

/* Replaces one column of a row of the open catalog (isnull stores null) and its index entries. */
void
update_row_column(Relation rel, HeapTuple tup, AttrNumber attno, Datum value, bool isnull)
{
	TupleDesc	desc = RelationGetDescr(rel);
	std::vector<Datum> values(desc->natts);
	// Bytes rather than std::vector<bool>, which packs its elements and has no array of bool to
	// point at. heap_modify_tuple needs one flag per column laid out contiguously, hence the casts
	// below.
	std::vector<uint8> nulls(desc->natts);
	std::vector<uint8> replace(desc->natts);

	// Attribute numbers start at 1 and the arrays at 0. Columns whose replace flag stays 0 keep
	// the old row's value, so their zeroed entries in the other two arrays do not matter.
	values[attno - 1] = value;
	nulls[attno - 1] = isnull;
	replace[attno - 1] = true;

	HeapTuple	newtup = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<const bool *>(nulls.data()),
										   reinterpret_cast<const bool *>(replace.data()));

	// The old row's t_self says which row to replace, so tup must be a copy of the stored row. The
	// index entries come second because they need the position that the update gives newtup.
	simple_heap_update(rel, &tup->t_self, newtup);
	CatalogUpdateIndexes(rel, newtup);
	heap_freetuple(newtup);
}

/*
 * The current list of a row's access-list column with its member roles,
 * or the built-in list of defaultKind with no members when it is null.
 */
Acl *
current_acl(HeapTuple tup, TupleDesc desc, AttrNumber aclAttno, AclObjectType defaultKind, Oid ownerId,
			int *nmembers, Oid **members, bool *wasNull)
{
	bool		isnull = false;
	Datum		aclDatum = heap_getattr(tup, aclAttno, desc, &isnull);

	*wasNull = isnull;
	if (isnull)
	{
		*nmembers = 0;
		*members = nullptr;
		// Reporting no members is deliberate: a built-in list has no rows in vq_shdepend yet. When
		// the changed list is stored, updateAclDependencies thus gets all its members as new ones.
		return acldefault(defaultKind, ownerId);
	}

	// The list is a private copy, so it may be changed and freed without touching the row it came
	// from.
	Acl		   *acl = vq_acl_from_datum(aclDatum);

	*nmembers = aclmembers(acl, members);
	return acl;
}

/*
 * One column's grant: the grantor is chosen over the table's list and the
 * column's together, so rights held on the table count for its columns.
 */
void
ExecGrant_Attribute(const GrantRequest *request, Oid relOid, const char *relname, AttrNumber attnum, Oid ownerId,
					PrivilegeMask colPrivileges, Relation attRelation, const Acl *oldRelAcl)
{
	// A copy, not a cache reference, because the row is the base of the update below. It is freed
	// last, since attname points into it.
	HeapTuple	attTuple = SearchSysCacheCopy(AttributeByNumber, ObjectIdGetDatum(relOid), Int16GetDatum(attnum));

	if (attTuple == nullptr)
		elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relOid);

	const char *attname = vq_row_fixed_part<AttributeRecord>(attTuple)->attname;
	int			noldmembers = 0;
	Oid		   *oldmembers = nullptr;
	bool		wasNull = false;
	Acl		   *oldAcl = current_acl(attTuple, RelationGetDescr(attRelation), Anum_vq_attribute_attacl,
									 ACL_OBJECT_COLUMN, ownerId, &noldmembers, &oldmembers, &wasNull);
	// The joined list serves only to choose the grantor and its options. The change itself is
	// applied to oldAcl, so table-level items are not copied into the column's list.
	Acl		   *merged = aclconcat(oldRelAcl, oldAcl);
	Oid			grantorId = InvalidOid;
	PrivilegeMask availGoptions = 0;

	select_best_grantor(GetUserId(), colPrivileges, merged, ownerId, &grantorId, &availGoptions);
	pfree(merged);

	// Whether this counts as ALL is judged by the bits, not by the statement. A request for 0x27
	// cut down to 0x2 passes without the "not all privileges" warning, while a request for 0x3 cut
	// to 0x2 gives it.
	colPrivileges = restrict_and_check_grant(request->granting, availGoptions, colPrivileges == kRightsColumn,
											 colPrivileges, relOid, grantorId, VQ_PRIVKIND_COLUMN, relname, attnum,
											 attname);

	Acl		   *newAcl = merge_acl_with_grant(oldAcl, request->granting, request->withGrantOption,
											  request->behavior, request->recipients, colPrivileges, grantorId,
											  ownerId);
	// Tested together with wasNull: a REVOKE on a whole table visits each live column, and most
	// tables have columns without a list. Skipping null columns that stay empty avoids rewriting
	// their rows.
	const bool	empty = vq_acl_count(newAcl) == 0;

	/* An emptied list is stored as null; a column that never had one is left alone. */
	if (!empty || !wasNull)
	{
		Oid		   *newmembers = nullptr;
		const int	nnewmembers = aclmembers(newAcl, &newmembers);

		// When empty is true the value is ignored and null is stored. The dependency rows are
		// updated under vq_class with the column number as sub-object, which separates them from
		// those of the table, kept under 0.
		update_row_column(attRelation, attTuple, Anum_vq_attribute_attacl, PointerGetDatum(newAcl), empty);
		updateAclDependencies(relation_oid::vq_class, relOid, attnum, ownerId, noldmembers, oldmembers,
							  nnewmembers, newmembers);
	}
	else if (oldmembers != nullptr)
		pfree(oldmembers);
	pfree(newAcl);
	heap_freetuple(attTuple);
}

/* ORs the column privileges of the request's column items into the per-column array. */
void
expand_column_privileges(List *columnPrivileges, Oid relOid, const char *relname, bool isSequence,
						 PrivilegeMask *colPrivileges, int numColumns)
{
	ListElement *cell;

	foreach(cell, columnPrivileges)
	{
		const AccessPriv *priv = static_cast<const AccessPriv *>(lfirst(cell));
		// An item without a name is ALL on the listed columns. The word "rule" gives 0 and adds
		// nothing to the array.
		PrivilegeMask bits = priv->privilege_name == nullptr ? kRightsColumn
			: string_to_privilege(priv->privilege_name);

		if (bits & ~kRightsColumn)
			invalid_privilege("invalid privilege type %s for column", bits);
		// Comes after the general check, so INSERT on a sequence's column is a warning and is
		// dropped, whereas DELETE is an error for any relation.
		if (isSequence && (bits & ~ACL_SELECT))
		{
			ereport(WARNING, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
							  errmsg("sequence \"%s\" only supports SELECT column privileges", relname)));
			bits &= ACL_SELECT;
		}

		ListElement *colCell;

		foreach(colCell, priv->columns)
		{
			const char *colname = strVal(lfirst(colCell));
			// Looked up by name without regard to sign, so system columns can be named as well as
			// ordinary ones.
			const AttrNumber attnum = get_attnum(relOid, colname);

			if (attnum == 0)
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
								errmsg("column \"%s\" of relation \"%s\" does not exist", colname, relname)));

			// The same offset as in ExecGrant_Relation: column 1 goes to entry 9 and column -7 to
			// entry 1.
			const int	slot = attnum + 8;

			if (slot < 0 || slot >= numColumns)
				elog(ERROR, "column number out of range");
			// Collecting first means one update for each column however often it is named: SELECT
			// (a), UPDATE (a) gives 0x2 | 0x4 = 0x6 in a single entry.
			colPrivileges[slot] |= bits;
		}
	}
}

/* For REVOKE on the relation: the same column rights are revoked from every live column. */
void
expand_all_column_privileges(Oid relOid, const FormData_vq_class *form, PrivilegeMask bits,
							 PrivilegeMask *colPrivileges)
{
	// Starts at the lowest system column. Number 0 is no column, the OID column exists only where
	// relhasoids is set, and views have no system columns; looking any of these up would end in
	// the cache error below.
	for (int attnum = -7; attnum <= form->relnatts; attnum++)
	{
		if (attnum == 0 || (attnum == ObjectIdAttributeNumber && !form->relhasoids) ||
			(attnum < 0 && form->relkind == 'v'))
			continue;

		HeapTuple	attTuple = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(relOid), Int16GetDatum(attnum));

		if (attTuple == nullptr)
			elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relOid);
		// Dropped columns keep their number and their row, so the lookup succeeds for them and
		// they have to be left out here.
		if (!vq_row_fixed_part<AttributeRecord>(attTuple)->attisdropped)
			colPrivileges[attnum + 8] |= bits;
		ReleaseSysCache(attTuple);
	}
}

/* Relations and sequences, their columns included. */
void
ExecGrant_Relation(GrantRequest *request)
{
	Relation	classRel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	Relation	attRel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	ListElement *cell;

	foreach(cell, request->objects)
	{
		const Oid	relOid = lfirst_oid(cell);
		// Fetched anew for each object, so that a relation listed twice starts the second time
		// from the list stored the first time. relname and form point into this copy, which is why
		// it is freed at the end of the loop body.
		HeapTuple	tuple = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relOid));

		if (tuple == nullptr)
			elog(ERROR, "cache lookup failed for relation %u", relOid);

		const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tuple);
		const char *relname = NameStr(form->relname);
		const bool	isSequence = form->relkind == 'S';

		if (form->relkind == 'i')
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is an index", relname)));
		if (form->relkind == 'c')
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a composite type", relname)));
		// Applies only to the SEQUENCE form. The table form accepts sequences and narrows the
		// privileges further down.
		if (request->objtype == ACL_OBJECT_SEQUENCE && !isSequence)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a sequence", relname)));

		// A local copy, because the set depends on the relation: GRANT ALL over a table and a
		// sequence uses 0x7F for the first and 0x106 for the second. Writing it into the request
		// would carry one relation's set over to the next.
		PrivilegeMask privileges = request->privileges;

		if (request->allPrivileges && privileges == 0)
			privileges = isSequence ? kRightsSequence : kRightsRelation;

		if (request->objtype == ACL_OBJECT_RELATION)
		{
			// The statement check let through the union of both sets. On a sequence the excess is
			// dropped with a warning: SELECT and INSERT (0x3) become SELECT (0x2). On other
			// relations USAGE is the one bit of the union that remains outside, which is why the
			// error can name it.
			if (isSequence && (privileges & ~kRightsSequence))
			{
				ereport(WARNING, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
								  errmsg("sequence \"%s\" only supports USAGE, SELECT, and UPDATE privileges",
										 relname)));
				privileges &= kRightsSequence;
			}
			else if (!isSequence && (privileges & ~kRightsRelation))
				ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
								errmsg("invalid privilege type USAGE for table")));
		}

		/* Entry i is column number i - 8: the system columns down to -7 have entries too. */
		const int	numColumns = form->relnatts + 9;
		// Zeroed, since both expansion functions OR into it and a zero entry means that the column
		// is not touched.
		PrivilegeMask *colPrivileges = palloc0_array<PrivilegeMask>(numColumns);
		bool		haveColPrivileges = false;

		// Revoking a right on the table must also remove grants made on single columns, or a role
		// could keep reading through them. A GRANT on the table needs no such step, since it
		// covers the columns by itself.
		if (!request->granting && (privileges & kRightsColumn))
		{
			expand_all_column_privileges(relOid, form, privileges & kRightsColumn, colPrivileges);
			haveColPrivileges = true;
		}

		const Oid	ownerId = form->relowner;
		int			noldmembers = 0;
		Oid		   *oldmembers = nullptr;
		bool		wasNull = false;
		Acl		   *oldAcl = current_acl(tuple, RelationGetDescr(classRel), Anum_vq_class_relacl,
										 isSequence ? ACL_OBJECT_SEQUENCE : ACL_OBJECT_RELATION, ownerId,
										 &noldmembers, &oldmembers, &wasNull);
		// merge_acl_with_grant frees oldAcl, but the columns are handled afterwards and need the
		// table's list as it was before this statement. Otherwise a REVOKE could take away the
		// very options that allow the column part.
		Acl		   *oldRelAcl = aclcopy(oldAcl);

		// Skipped when the statement has only column items. Without this test such a statement
		// would store a list for the table itself and raise a warning about granting nothing.
		if (privileges != 0)
		{
			Oid			grantorId = InvalidOid;
			PrivilegeMask availGoptions = 0;

			// The role chosen here becomes the grantor recorded in the new items, and
			// availGoptions is what it may pass on. It need not be the current user.
			select_best_grantor(GetUserId(), privileges, oldAcl, ownerId, &grantorId, &availGoptions);

			const PrivilegeMask effective = restrict_and_check_grant(
				request->granting, availGoptions, request->allPrivileges, privileges, relOid, grantorId,
				isSequence ? VQ_PRIVKIND_SEQUENCE : VQ_PRIVKIND_RELATION, relname, 0, nullptr);
			Acl		   *newAcl = merge_acl_with_grant(oldAcl, request->granting, request->withGrantOption,
													  request->behavior, request->recipients, effective, grantorId,
													  ownerId);
			Oid		   *newmembers = nullptr;
			const int	nnewmembers = aclmembers(newAcl, &newmembers);

			// Stored as a list even if it is empty or equal to the built-in one. Null would mean
			// the built-in list, so an owner who revoked everything would get the rights back.
			update_row_column(classRel, tuple, Anum_vq_class_relacl, PointerGetDatum(newAcl), false);
			updateAclDependencies(relation_oid::vq_class, relOid, 0, ownerId, noldmembers, oldmembers,
								  nnewmembers, newmembers);
			pfree(newAcl);
		}
		else
		{
			pfree(oldAcl);
			if (oldmembers != nullptr)
				pfree(oldmembers);
		}

		// Adds to what a table-wide REVOKE has already entered, so both sources end up in the same
		// pass over the columns.
		if (request->columnPrivileges != NIL)
		{
			expand_column_privileges(request->columnPrivileges, relOid, relname, isSequence, colPrivileges,
									 numColumns);
			haveColPrivileges = true;
		}
		if (haveColPrivileges)
		{
			// Runs after the relation's own list is written. The index is turned back into a
			// column number by subtracting 8, the reverse of the slot computed in the expansion
			// functions.
			for (int i = 0; i < numColumns; i++)
			{
				if (colPrivileges[i] != 0)
					ExecGrant_Attribute(request, relOid, relname, static_cast<AttrNumber>(i - 8), ownerId,
										colPrivileges[i], attRel, oldRelAcl);
			}
		}

		pfree(oldRelAcl);
		pfree(colPrivileges);
		heap_freetuple(tuple);
		/* A relation named twice in one statement is changed twice. */
		CommandCounterIncrement();
	}
	relation_close(attRel, RowExclusiveLock);
	relation_close(classRel, RowExclusiveLock);
}

/* Where one of the other kinds keeps its name, owner and list. */
struct GrantCatalog
{
	AclObjectType objtype;
	Oid			catalog;
	// The scan is the path for large objects, the one entry here with -1; fetch_grant_row makes
	// the choice.
	int			cacheId;		/* -1: found by a scan of the OID index */
	AttrNumber	name;			/* 0: "large object %u" */
	AttrNumber	owner;
	AttrNumber	acl;
	PrivilegeMask rights;
	PrivilegeObjectKind kind;
	// Differs from the catalog field for large objects: their row is in vq_largeobject_metadata,
	// but their dependency rows use vq_largeobject, the class that RemoveRoleFromObjectACL expects
	// back.
	Oid			dependClass;	/* the class of the object's shared-dependency rows */
	// A format string with one %u for the OID, used when the row cannot be found.
	const char *missing;
};

// One entry per kind handled by ExecGrant_Object. A new kind also needs a case in
// statement_privileges, whole_mask_of, ExecGrantStmt_oids and objectNamesToOids, and in
// RemoveRoleFromObjectACL so that its grants can be taken back from a role. Relations and
// sequences are not here because of their columns.
constexpr GrantCatalog kGrantCatalogs[] = {
	{ACL_OBJECT_DATABASE, relation_oid::vq_database, DatabaseByOid, Anum_vq_database_datname,
	 Anum_vq_database_datdba, Anum_vq_database_datacl, kRightsDatabase, VQ_PRIVKIND_DATABASE,
	 relation_oid::vq_database, "cache lookup failed for database %u"},
	{ACL_OBJECT_FDW, relation_oid::vq_foreign_data_wrapper, ForeignDataWrapperByOid,
	 Anum_vq_foreign_data_wrapper_fdwname, Anum_vq_foreign_data_wrapper_fdwowner,
	 Anum_vq_foreign_data_wrapper_fdwacl, kRightsUsage, VQ_PRIVKIND_FDW, relation_oid::vq_foreign_data_wrapper,
	 "cache lookup failed for foreign-data wrapper %u"},
	{ACL_OBJECT_FOREIGN_SERVER, relation_oid::vq_foreign_server, ForeignServerByOid,
	 Anum_vq_foreign_server_srvname, Anum_vq_foreign_server_srvowner, Anum_vq_foreign_server_srvacl,
	 kRightsUsage, VQ_PRIVKIND_FOREIGN_SERVER, relation_oid::vq_foreign_server,
	 "cache lookup failed for foreign server %u"},
	{ACL_OBJECT_FUNCTION, relation_oid::vq_proc, FunctionByOid, Anum_vq_proc_proname, Anum_vq_proc_proowner,
	 Anum_vq_proc_proacl, kRightsFunction, VQ_PRIVKIND_FUNCTION, relation_oid::vq_proc,
	 "cache lookup failed for function %u"},
	{ACL_OBJECT_LANGUAGE, relation_oid::vq_language, LanguageByOid, Anum_vq_language_lanname,
	 Anum_vq_language_lanowner, Anum_vq_language_lanacl, kRightsUsage, VQ_PRIVKIND_LANGUAGE,
	 relation_oid::vq_language, "cache lookup failed for language %u"},
	{ACL_OBJECT_LARGEOBJECT, relation_oid::vq_largeobject_metadata, -1, 0, Anum_vq_largeobject_metadata_lomowner,
	 Anum_vq_largeobject_metadata_lomacl, kRightsLargeObject, VQ_PRIVKIND_LARGEOBJECT,
	 relation_oid::vq_largeobject, "cache lookup failed for large object %u"},
	{ACL_OBJECT_NAMESPACE, relation_oid::vq_namespace, SchemaByOid, Anum_vq_namespace_nspname,
	 Anum_vq_namespace_nspowner, Anum_vq_namespace_nspacl, kRightsNamespace, VQ_PRIVKIND_NAMESPACE,
	 relation_oid::vq_namespace, "cache lookup failed for namespace %u"},
	{ACL_OBJECT_TABLESPACE, relation_oid::vq_tablespace, TablespaceByOid, Anum_vq_tablespace_spcname,
	 Anum_vq_tablespace_spcowner, Anum_vq_tablespace_spcacl, kRightsTablespace, VQ_PRIVKIND_TABLESPACE,
	 relation_oid::vq_tablespace, "cache lookup failed for tablespace %u"},
	{ACL_OBJECT_TYPE, relation_oid::vq_type, TypeByOid, Anum_vq_type_typname, Anum_vq_type_typowner,
	 Anum_vq_type_typacl, kRightsUsage, VQ_PRIVKIND_TYPE, relation_oid::vq_type, "cache lookup failed for type %u"},
};

const GrantCatalog &
grant_catalog_of(AclObjectType objtype)
{
	/* A domain's list is a type's. */
	const AclObjectType kind = objtype == ACL_OBJECT_DOMAIN ? ACL_OBJECT_TYPE : objtype;

	for (const GrantCatalog &cat : kGrantCatalogs)
	{
		if (cat.objtype == kind)
			return cat;
	}
	// The message shows the kind as requested, not the one it was mapped to.
	elog(ERROR, "unrecognized GrantStmt.objtype: %d", static_cast<int>(objtype));
	__builtin_unreachable();
}

/* A copy of the object's row. */
HeapTuple
fetch_grant_row(const GrantCatalog &cat, Relation rel, Oid objectId)
{
	// Both paths hand back a row that the caller frees with heap_freetuple after the update.
	HeapTuple	tuple;

	if (cat.cacheId >= 0)
		tuple = SearchSysCacheCopy(cat.cacheId, ObjectIdGetDatum(objectId));
	else
		tuple = get_catalog_object_by_oid(rel, objectId);
	if (tuple == nullptr)
		elog(ERROR, cat.missing, objectId);
	return tuple;
}

/* The refusals of languages and types that no list can change. */
void
check_grant_object(const GrantRequest *request, const GrantCatalog &cat, HeapTuple tuple, const char *name)
{
	// Tests the catalog entry's kind, so the type checks also run for a request on a domain.
	if (cat.objtype == ACL_OBJECT_LANGUAGE)
	{
		bool		isnull = false;

		if (!DatumGetBool(SysCacheGetAttr(LanguageByOid, tuple, Anum_vq_language_lanpltrusted, &isnull)))
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("language \"%s\" is not trusted", name),
							errhint("Only superusers can use untrusted languages.")));
	}
	else if (cat.objtype == ACL_OBJECT_TYPE)
	{
		const FormData_vq_type *form = vq_row_fixed_part<FormData_vq_type>(tuple);

		// The two conditions belong together: a type with an element type but a fixed length is
		// not treated as an array here and may have privileges of its own.
		if (form->typelem != InvalidOid && form->typlen == -1)
			ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION), errmsg("cannot set privileges of array types"),
							errhint("Set the privileges of the element type instead.")));
		if (request->objtype == ACL_OBJECT_DOMAIN && form->typtype != 'd')
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a domain", name)));
	}
}

/* Databases, wrappers, servers, functions, languages, large objects, schemas, tablespaces and types. */
void
ExecGrant_Object(GrantRequest *request)
{
	const GrantCatalog &cat = grant_catalog_of(request->objtype);

	// Filled in once for the whole request, unlike in ExecGrant_Relation, because all the objects
	// are of one kind and share the same set. allPrivileges stays true, so the warnings still
	// treat it as ALL.
	if (request->allPrivileges && request->privileges == 0)
		request->privileges = cat.rights;

	Relation	rel = heap_open(cat.catalog, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	ListElement *cell;

	foreach(cell, request->objects)
	{
		const Oid	objectId = lfirst_oid(cell);
		HeapTuple	tuple = fetch_grant_row(cat, rel, objectId);
		// Declared inside the loop because name may point into it; the text has to last until the
		// messages and the update of this object are done.
		char		number[32];
		bool		isnull = false;
		const char *name = number;

		if (cat.name != 0)
			name = NameStr(*reinterpret_cast<Name>(DatumGetPointer(heap_getattr(tuple, cat.name, desc, &isnull))));
		else
			vq_snprintf(number, sizeof(number), "large object %u", objectId);
		// Comes before any list is read or changed, so a refused object gives its specific error
		// rather than a complaint about missing privileges.
		check_grant_object(request, cat, tuple, name);

		const Oid	ownerId = DatumGetObjectId(heap_getattr(tuple, cat.owner, desc, &isnull));
		int			noldmembers = 0;
		Oid		   *oldmembers = nullptr;
		bool		wasNull = false;
		// The built-in list is asked for by the requested kind, so a domain passes as a domain
		// here although its row is a type's.
		Acl		   *oldAcl = current_acl(tuple, desc, cat.acl, request->objtype, ownerId, &noldmembers, &oldmembers,
										 &wasNull);
		Oid			grantorId = InvalidOid;
		PrivilegeMask availGoptions = 0;

		select_best_grantor(GetUserId(), request->privileges, oldAcl, ownerId, &grantorId, &availGoptions);

		// The name goes into the warnings and the refusal. Column number 0 and the null column
		// name mark the object as a whole.
		const PrivilegeMask effective = restrict_and_check_grant(request->granting, availGoptions,
																 request->allPrivileges, request->privileges,
																 objectId, grantorId, cat.kind, name, 0, nullptr);
		Acl		   *newAcl = merge_acl_with_grant(oldAcl, request->granting, request->withGrantOption,
												  request->behavior, request->recipients, effective, grantorId,
												  ownerId);
		Oid		   *newmembers = nullptr;
		const int	nnewmembers = aclmembers(newAcl, &newmembers);

		/* An emptied list stays an empty list here, not null. */
		update_row_column(rel, tuple, cat.acl, PointerGetDatum(newAcl), false);
		// Runs after the row is written, with the members before and after the change, so the
		// dependency rows can follow the difference. Skipping it would leave roles looking unused
		// while a stored list still names them.
		updateAclDependencies(cat.dependClass, objectId, 0, ownerId, noldmembers, oldmembers, nnewmembers,
							  newmembers);
		pfree(newAcl);
		heap_freetuple(tuple);
		// Makes the new row visible to the next round. An object listed twice would otherwise be
		// updated from its outdated row.
		CommandCounterIncrement();
	}
	relation_close(rel, RowExclusiveLock);
}

// Shared end of both routes into this code: ExecuteGrantStmt with names resolved, and
// RemoveRoleFromObjectACL with an OID it was given. The request must already be checked for
// privileges that do not fit the kind.
void
ExecGrantStmt_oids(GrantRequest *request)
{
	switch (request->objtype)
	{
		case ACL_OBJECT_RELATION:
		case ACL_OBJECT_SEQUENCE:
			ExecGrant_Relation(request);
			break;
		case ACL_OBJECT_DATABASE:
		case ACL_OBJECT_DOMAIN:
		case ACL_OBJECT_FDW:
		case ACL_OBJECT_FOREIGN_SERVER:
		case ACL_OBJECT_FUNCTION:
		case ACL_OBJECT_LANGUAGE:
		case ACL_OBJECT_LARGEOBJECT:
		case ACL_OBJECT_NAMESPACE:
		case ACL_OBJECT_TABLESPACE:
		case ACL_OBJECT_TYPE:
			ExecGrant_Object(request);
			break;
		default:
			elog(ERROR, "unrecognized GrantStmt.objtype: %d", static_cast<int>(request->objtype));
	}
}

/* The OIDs of the named objects of the kind; a missing one is its lookup's error. */
List *
objectNamesToOids(AclObjectType objtype, List *objnames)
{
	List	   *objects = NIL;
	ListElement *cell;

	foreach(cell, objnames)
	{
		// What the node really is depends on objtype: a RangeVar, a name list, a function
		// signature, a numeric value or a plain string. Each case below casts accordingly, so a
		// kind put into the wrong group would misread the node.
		Node	   *item = static_cast<Node *>(lfirst(cell));
		Oid			oid = InvalidOid;

		switch (objtype)
		{
			case ACL_OBJECT_RELATION:
			case ACL_OBJECT_SEQUENCE:
				// No lock is taken on the relation itself; the executor locks only the catalogs
				// that it updates.
				oid = RangeVarGetRelidExtended(reinterpret_cast<RangeVar *>(item), NoLock, false, false, nullptr,
											   nullptr);
				break;
			case ACL_OBJECT_DATABASE:
				oid = get_database_oid(strVal(item), false);
				break;
			case ACL_OBJECT_DOMAIN:
			case ACL_OBJECT_TYPE:
				oid = typenameTypeId(nullptr, makeTypeNameFromNameList(reinterpret_cast<List *>(item)));
				break;
			case ACL_OBJECT_FDW:
				oid = get_foreign_data_wrapper_oid(strVal(item), false);
				break;
			case ACL_OBJECT_FOREIGN_SERVER:
				oid = get_foreign_server_oid(strVal(item), false);
				break;
			case ACL_OBJECT_FUNCTION:
			{
				const FunctionSignature *func = reinterpret_cast<const FunctionSignature *>(item);

				oid = LookupFuncNameTypeNames(func->name, func->argument_types, false);
				break;
			}
			case ACL_OBJECT_LANGUAGE:
				oid = get_language_oid(strVal(item), false);
				break;
			case ACL_OBJECT_LARGEOBJECT:
				// A large object has no name to look up. The number in the statement is the OID,
				// so its existence has to be tested separately.
				oid = oidparse(item);
				if (!LargeObjectExists(oid))
					ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
									errmsg("large object %u does not exist", oid)));
				break;
			case ACL_OBJECT_NAMESPACE:
				oid = get_namespace_oid(strVal(item), false);
				break;
			case ACL_OBJECT_TABLESPACE:
				oid = get_tablespace_oid(strVal(item), false);
				break;
			default:
				elog(ERROR, "unrecognized GrantStmt.objtype: %d", static_cast<int>(objtype));
		}
		objects = lappend_oid(objects, oid);
	}
	return objects;
}

/* The OIDs of the catalog's rows whose schema column (and kind column, unless 0) match, in scan order. */
List *
rows_in_schema(Oid catalog, AttrNumber nspAttno, Oid nspid, AttrNumber kindAttno, char kind)
{
	ScanKeyData keys[2];
	int			nkeys = 1;

	ScanKeyInit(&keys[0], nspAttno, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(nspid));
	// The second key is added only when a kind column is given; nkeys then becomes 2. Functions
	// pass 0 for both arguments and are matched by schema alone.
	if (kindAttno != 0)
		ScanKeyInit(&keys[nkeys++], kindAttno, BTREE_EQUAL, fn_oid::chareq, CharGetDatum(kind));

	// Reads the whole catalog and tests the keys row by row, without an index. The OIDs are
	// collected before any change is made, so the later updates cannot disturb the scan.
	Relation	rel = heap_open(catalog, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, nkeys, keys);
	HeapTuple	tuple;
	List	   *result = NIL;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		result = lappend_oid(result, HeapTupleGetOid(tuple));
	heap_endscan(scan);
	relation_close(rel, AccessShareLock);
	return result;
}

/* ALL TABLES / SEQUENCES / FUNCTIONS IN SCHEMA: the objects of each schema, schema by schema. */
List *
objectsInSchemaToOids(AclObjectType objtype, List *nspnames)
{
	List	   *objects = NIL;
	ListElement *cell;

	foreach(cell, nspnames)
	{
		// An unknown schema is the lookup's error, whereas an existing schema without matching
		// objects simply adds nothing.
		const Oid	nspid = LookupExplicitNamespace(strVal(lfirst(cell)), false);

		switch (objtype)
		{
			case ACL_OBJECT_RELATION:
				// One scan per relation kind, so the result is grouped by these letters within
				// each schema. Sequences are left out here and have their own form.
				for (char kind : {'r', 'v', 'm', 'f'})
					objects = list_concat(objects, rows_in_schema(relation_oid::vq_class, Anum_vq_class_relnamespace,
																  nspid, Anum_vq_class_relkind, kind));
				break;
			case ACL_OBJECT_SEQUENCE:
				objects = list_concat(objects, rows_in_schema(relation_oid::vq_class, Anum_vq_class_relnamespace,
															  nspid, Anum_vq_class_relkind, 'S'));
				break;
			case ACL_OBJECT_FUNCTION:
				objects = list_concat(objects,
									  rows_in_schema(relation_oid::vq_proc, Anum_vq_proc_pronamespace, nspid, 0, 0));
				break;
			default:
				elog(ERROR, "unrecognized GrantStmt.objtype: %d", static_cast<int>(objtype));
		}
	}
	return objects;
}

/* ---------- default privileges ---------- */

/* The letter of vq_default_acl.defaclobjtype and the full set of a kind of default privileges. */
struct DefaultAclKind
{
	// Part of the lookup key of vq_default_acl. RemoveRoleFromObjectACL holds the reverse mapping,
	// and the two must agree.
	char		letter;
	PrivilegeMask rights;
};

// Supplies the stored letter and the meaning of ALL. A new kind needs to be added here, in
// default_privileges_of, in get_user_default_acl and in RemoveRoleFromObjectACL.
DefaultAclKind
default_acl_kind(AclObjectType objtype)
{
	switch (objtype)
	{
		case ACL_OBJECT_RELATION:
			return {'r', kRightsRelation};
		case ACL_OBJECT_SEQUENCE:
			return {'S', kRightsSequence};
		case ACL_OBJECT_FUNCTION:
			return {'f', kRightsFunction};
		case ACL_OBJECT_TYPE:
			return {'T', kRightsUsage};
		default:
			elog(ERROR, "unrecognized objtype: %d", static_cast<int>(objtype));
	}
	__builtin_unreachable();
}

/* The stored list of (role, schema, letter), copied, or null when there is no row or no list. */
Acl *
fetch_default_acl_row(Oid roleId, Oid nspId, char letter)
{
	HeapTuple	tuple = SearchSysCache(DefaultAclByRoleSchemaType, ObjectIdGetDatum(roleId),
									   ObjectIdGetDatum(nspId), CharGetDatum(letter));

	if (tuple == nullptr)
		return nullptr;

	bool		isnull = false;
	Datum		aclDatum = SysCacheGetAttr(DefaultAclByRoleSchemaType, tuple, Anum_vq_default_acl_defaclacl, &isnull);
	// Copied before the cache entry is released, because the datum points into that entry. The
	// caller owns the result.
	Acl		   *result = isnull ? nullptr : vq_acl_from_datum(aclDatum);

	ReleaseSysCache(tuple);
	return result;
}

/* Whether two lists hold the same items in any order (both are sorted in place). */
bool
same_items(Acl *left, Acl *right)
{
	// aclequal compares item by item in order, so without sorting two lists with the same grants
	// made in a different sequence would count as different.
	aclitemsort(left);
	aclitemsort(right);
	return aclequal(left, right);
}

// Changes the row for one role, schema and kind, or creates or deletes it. The starting point is
// the stored list, or the list the row is measured against if there is none. The result is stored
// only while it differs from that list.
void
SetDefaultACL(DefaultAclRequest *request)
{
	Relation	rel = heap_open(relation_oid::vq_default_acl, RowExclusiveLock);
	const DefaultAclKind kind = default_acl_kind(request->objtype);
	/* A database-wide row stands against the built-in list, a schema's against the empty one. */
	Acl		   *def = request->nspid == InvalidOid ? acldefault(request->objtype, request->roleid)
		: make_empty_acl();

	if (request->allPrivileges && request->privileges == 0)
		request->privileges = kind.rights;

	HeapTuple	tuple = SearchSysCacheCopy(DefaultAclByRoleSchemaType, ObjectIdGetDatum(request->roleid),
										   ObjectIdGetDatum(request->nspid), CharGetDatum(kind.letter));
	Acl		   *oldAcl = nullptr;
	int			noldmembers = 0;
	Oid		   *oldmembers = nullptr;

	if (tuple != nullptr)
	{
		bool		isnull = false;
		Datum		aclDatum = heap_getattr(tuple, Anum_vq_default_acl_defaclacl, RelationGetDescr(rel), &isnull);

		if (!isnull)
		{
			oldAcl = vq_acl_from_datum(aclDatum);
			noldmembers = aclmembers(oldAcl, &oldmembers);
		}
	}
	// A copy, because merge_acl_with_grant frees its input while def is still needed for the
	// comparison below.
	if (oldAcl == nullptr)
		oldAcl = aclcopy(def);

	// No grantor is chosen and nothing is narrowed: the role acts as both grantor and owner of its
	// future objects, so it can hand out the full requested set.
	Acl		   *newAcl = merge_acl_with_grant(oldAcl, request->granting, request->withGrantOption,
											  request->behavior, request->recipients, request->privileges,
											  request->roleid, request->roleid);

	// Example for a schema: granting SELECT to a role makes the list differ from the empty one and
	// stores a row; revoking it again leaves no items and the row is deleted. The comparison sorts
	// newAcl in place, so a list that is stored goes in sorted.
	if (same_items(newAcl, def))
	{
		/* Back to what it replaces: the row goes, with its dependency rows. */
		if (tuple != nullptr)
		{
			// Goes through performDeletion, not a plain row delete, since other catalogs hold rows
			// pointing at this one.
			const ObjectAddress myself = {relation_oid::vq_default_acl, HeapTupleGetOid(tuple), 0};

			performDeletion(&myself, DROP_RESTRICT, 0);
		}
		if (oldmembers != nullptr)
			pfree(oldmembers);
	}
	else
	{
		Oid			rowOid;
		// Fixed before the branches because it is needed once more at the end to pick the creation
		// or the alteration hook.
		const bool	isNew = tuple == nullptr;

		if (isNew)
		{
			Datum		values[Natts_vq_default_acl];
			bool		nulls[Natts_vq_default_acl] = {};

			values[Anum_vq_default_acl_defaclrole - 1] = ObjectIdGetDatum(request->roleid);
			values[Anum_vq_default_acl_defaclnamespace - 1] = ObjectIdGetDatum(request->nspid);
			values[Anum_vq_default_acl_defaclobjtype - 1] = CharGetDatum(kind.letter);
			values[Anum_vq_default_acl_defaclacl - 1] = PointerGetDatum(newAcl);

			HeapTuple	newtup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

			// The insert returns the row's OID, which the dependency rows and the hook below need.
			rowOid = simple_heap_insert(rel, newtup);
			CatalogUpdateIndexes(rel, newtup);
			heap_freetuple(newtup);

			// Ties the row to its role as owner. The roles named in the list are recorded
			// separately, through updateAclDependencies.
			recordDependencyOnOwner(relation_oid::vq_default_acl, rowOid, request->roleid);
			if (request->nspid != InvalidOid)
			{
				/* Dropping the schema drops its default privileges. */
				const ObjectAddress myself = {relation_oid::vq_default_acl, rowOid, 0};
				const ObjectAddress schema = {relation_oid::vq_namespace, request->nspid, 0};

				recordDependencyOn(&myself, &schema, DEPENDENCY_AUTO);
			}
		}
		else
		{
			rowOid = HeapTupleGetOid(tuple);
			update_row_column(rel, tuple, Anum_vq_default_acl_defaclacl, PointerGetDatum(newAcl), false);
		}

		Oid		   *newmembers = nullptr;
		const int	nnewmembers = aclmembers(newAcl, &newmembers);

		// For a new row there are no old members, so all the members in the list are passed as
		// additions.
		updateAclDependencies(relation_oid::vq_default_acl, rowOid, 0, request->roleid, noldmembers, oldmembers,
							  nnewmembers, newmembers);
		if (isNew)
			InvokeObjectPostCreateHook(relation_oid::vq_default_acl, rowOid, 0);
		else
			InvokeObjectPostAlterHook(relation_oid::vq_default_acl, rowOid, 0);
	}

	if (tuple != nullptr)
		heap_freetuple(tuple);
	pfree(newAcl);
	pfree(def);
	relation_close(rel, RowExclusiveLock);
}

/* The set and message of ALTER DEFAULT PRIVILEGES for its kind. */
AllowedPrivileges
default_privileges_of(AclObjectType objtype)
{
	switch (objtype)
	{
		case ACL_OBJECT_RELATION:
			return {kRightsRelation, "invalid privilege type %s for relation"};
		case ACL_OBJECT_SEQUENCE:
			return {kRightsSequence, "invalid privilege type %s for sequence"};
		case ACL_OBJECT_FUNCTION:
			return {kRightsFunction, "invalid privilege type %s for function"};
		case ACL_OBJECT_TYPE:
			return {kRightsUsage, "invalid privilege type %s for type"};
		default:
			elog(ERROR, "unrecognized GrantStmt.objtype: %d", static_cast<int>(objtype));
	}
	__builtin_unreachable();
}

/* One role's default privileges, database-wide or in each named schema. */
void
set_default_acl_in_schemas(DefaultAclRequest *request, List *nspnames)
{
	// No schema list means one database-wide row, stored under schema 0. Otherwise the same
	// request is reused with only nspid changed, so each schema gets its own row.
	if (nspnames == NIL)
	{
		request->nspid = InvalidOid;
		SetDefaultACL(request);
		return;
	}

	ListElement *cell;

	foreach(cell, nspnames)
	{
		/* No right on the schema is needed: the privileges are the role's own business. */
		request->nspid = get_namespace_oid(strVal(lfirst(cell)), false);
		SetDefaultACL(request);
	}
}

/* Calls fn with the default-privileges row of that OID, found through the OID index. */
template<typename Fn>
void
with_default_acl_row(Relation rel, Oid defaclOid, Fn fn)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(defaclOid));

	// Index order is irrelevant, as an OID matches at most one row. A missing row is an internal
	// error, because the callers got the OID from the catalogs.
	SysScanDescriptor scan = systable_beginscan(rel, index_oid::vq_default_acl_oid_index, true, SnapshotNow, 1, &key);
	HeapTuple	tuple = systable_getnext(scan);

	if (tuple == nullptr)
		elog(ERROR, "could not find tuple for default ACL %u", defaclOid);
	// The tuple belongs to the scan and is valid only until systable_endscan. A callback must copy
	// what it wants to keep and must not hold on to the pointer.
	fn(tuple);
	systable_endscan(scan);
}

}								/* namespace */

// Returns a list the caller owns and may pfree, whether the stored value was compressed, moved out
// of line or plain. Without the forced copy, freeing it could hit memory inside a row.
Acl *
vq_acl_from_datum(Datum aclDatum)
{
	return reinterpret_cast<Acl *>(vq_detoast_datum_copy(reinterpret_cast<struct varlena *>(DatumGetPointer(aclDatum))));
}

// The comparison is exact and in lower case, so the caller must pass the word already folded.
PrivilegeMask
string_to_privilege(const char *privname)
{
	struct Word
	{
		const char *word;
		PrivilegeMask bit;
	};
	// Two words, "temporary" and "temp", share a bit. The word "rule" is accepted but maps to 0,
	// so it passes any check against an allowed set and grants nothing.
	static constexpr Word kWords[] = {
		{"insert", ACL_INSERT}, {"select", ACL_SELECT}, {"update", ACL_UPDATE},
		{"delete", ACL_DELETE}, {"truncate", ACL_TRUNCATE}, {"references", ACL_REFERENCES},
		{"trigger", ACL_TRIGGER}, {"execute", ACL_EXECUTE}, {"usage", ACL_USAGE},
		{"create", ACL_CREATE}, {"temporary", ACL_CREATE_TEMP}, {"temp", ACL_CREATE_TEMP},
		{"connect", ACL_CONNECT}, {"rule", 0},
	};

	for (const Word &w : kWords)
	{
		if (strcmp(privname, w.word) == 0)
			return w.bit;
	}
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized privilege type \"%s\"", privname)));
	__builtin_unreachable();
}

// The reverse of string_to_privilege for error messages, in upper case, with TEMP for both
// spellings.
const char *
privilege_to_string(PrivilegeMask privilege)
{
	static constexpr const char *kNames[VQ_ACL_PRIVILEGE_COUNT] = {
		"INSERT", "SELECT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES",
		"TRIGGER", "EXECUTE", "USAGE", "CREATE", "TEMP", "CONNECT",
	};

	// Entry i is the name of bit i, so 0x100 is entry 8, USAGE. Zero or several bits match nothing
	// and end in the error.
	for (int i = 0; i < VQ_ACL_PRIVILEGE_COUNT; i++)
	{
		if (privilege == (PrivilegeMask{1} << i))
			return kNames[i];
	}
	elog(ERROR, "unrecognized privilege: %d", static_cast<int>(privilege));
	__builtin_unreachable();
}

// Turns the parsed statement into a GrantRequest and hands it on. All names and privileges are
// checked before the first object is changed, with object errors coming before those about
// grantees and privileges.
void
ExecuteGrantStmt(GrantStmt *stmt)
{
	// Zeroed, so privileges starts at 0 and the lists at NIL; the OR and the appends below depend
	// on it.
	GrantRequest request = {};

	request.granting = stmt->granting;
	request.objtype = stmt->objtype;
	if (stmt->targtype == ACL_TARGET_OBJECT)
		request.objects = objectNamesToOids(stmt->objtype, stmt->objects);
	else if (stmt->targtype == ACL_TARGET_ALL_IN_SCHEMA)
		request.objects = objectsInSchemaToOids(stmt->objtype, stmt->objects);
	else
		elog(ERROR, "unrecognized GrantStmt.targtype: %d", static_cast<int>(stmt->targtype));
	request.recipients = grantee_oids(stmt->grantees);

	const AllowedPrivileges allowed = statement_privileges(stmt->objtype);

	// The privileges field is left at 0 on purpose. The right set may differ between the objects
	// of one statement, so the executors fill it in.
	if (stmt->privileges == NIL)
		request.allPrivileges = true;
	else
	{
		ListElement *cell;

		foreach(cell, stmt->privileges)
		{
			AccessPriv *priv = static_cast<AccessPriv *>(lfirst(cell));

			// A column item is set aside whole, even when it has no privilege name: ALL on named
			// columns is valid and is resolved in expand_column_privileges.
			if (priv->columns != NIL)
			{
				if (stmt->objtype != ACL_OBJECT_RELATION)
					ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
									errmsg("column privileges are only valid for relations")));
				request.columnPrivileges = lappend(request.columnPrivileges, priv);
				continue;
			}
			// Without columns a missing name has no meaning here, since a table-wide ALL arrives
			// as an empty privilege list.
			if (priv->privilege_name == nullptr)
				elog(ERROR, "AccessPriv node must specify privilege or columns");

			const PrivilegeMask bit = string_to_privilege(priv->privilege_name);

			// For relations the allowed set is the union with the sequence rights, so USAGE passes
			// here and is judged per relation later.
			if (bit & ~allowed.rights)
				invalid_privilege(allowed.message, bit);
			request.privileges |= bit;
		}
	}
	request.withGrantOption = stmt->with_grant_option;
	request.behavior = stmt->drop_behaviour;

	ExecGrantStmt_oids(&request);
}

// Runs one action over each pairing of roles and schemas. Two roles with two schemas lead to four
// calls of SetDefaultACL, each for one row; without schemas there is one call per role.
void
ExecAlterDefaultPrivilegesStmt(AlterDefaultPrivilegesStmt *stmt)
{
	GrantStmt  *action = stmt->action;
	DefElem    *schemasOption = nullptr;
	DefElem    *rolesOption = nullptr;
	ListElement *cell;

	foreach(cell, stmt->options)
	{
		DefElem    *option = static_cast<DefElem *>(lfirst(cell));
		DefElem   **slot = nullptr;

		if (strcmp(option->defname, "schemas") == 0)
			slot = &schemasOption;
		else if (strcmp(option->defname, "roles") == 0)
			slot = &rolesOption;
		else
			elog(ERROR, "option \"%s\" not recognized", option->defname);
		// Each option may be given once. The slot is still null at its first appearance, so a
		// second one is caught here instead of replacing the first.
		if (*slot != nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
		*slot = option;
	}

	DefaultAclRequest request = {};

	request.granting = action->granting;
	request.objtype = action->objtype;
	request.withGrantOption = action->with_grant_option;
	request.behavior = action->drop_behaviour;
	request.recipients = grantee_oids(action->grantees);

	const AllowedPrivileges allowed = default_privileges_of(action->objtype);

	if (action->privileges == NIL)
		request.allPrivileges = true;
	else
	{
		foreach(cell, action->privileges)
		{
			// Stricter than ExecuteGrantStmt: columns are refused outright, and the allowed set
			// for relations does not include USAGE.
			const AccessPriv *priv = static_cast<const AccessPriv *>(lfirst(cell));

			if (priv->columns != NIL)
				ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
								errmsg("default privileges cannot be set for columns")));
			if (priv->privilege_name == nullptr)
				elog(ERROR, "AccessPriv node must specify privilege");

			const PrivilegeMask bit = string_to_privilege(priv->privilege_name);

			if (bit & ~allowed.rights)
				invalid_privilege(allowed.message, bit);
			request.privileges |= bit;
		}
	}

	// Stays NIL without a schema option, which set_default_acl_in_schemas takes as database-wide.
	List	   *nspnames = schemasOption == nullptr ? NIL : reinterpret_cast<List *>(schemasOption->arg);

	if (rolesOption == nullptr)
	{
		// Without a role list the current user changes its own defaults, so no membership test is
		// needed.
		request.roleid = GetUserId();
		set_default_acl_in_schemas(&request, nspnames);
		return;
	}
	foreach(cell, reinterpret_cast<List *>(rolesOption->arg))
	{
		request.roleid = get_role_oid(strVal(lfirst(cell)), false);
		// Done before this role's rows are touched. Since defaults shape who gets access to the
		// role's future objects, only a member of the role may set them.
		check_is_member_of_role(GetUserId(), request.roleid);
		set_default_acl_in_schemas(&request, nspnames);
	}
}

// Takes one role out of one object's list by building a REVOKE ALL ... CASCADE from a dependency's
// class and object OID, and running it through the normal code. The list and its dependency rows
// therefore change together.
void
RemoveRoleFromObjectACL(Oid roleid, Oid classid, Oid objid)
{
	if (classid == relation_oid::vq_default_acl)
	{
		Relation	rel = heap_open(relation_oid::vq_default_acl, AccessShareLock);
		DefaultAclRequest request = {};

		// Copies role, schema and kind out of the row while the scan is open. SetDefaultACL finds
		// the row again by these three values rather than by its OID.
		with_default_acl_row(rel, objid, [&](HeapTuple tuple) {
			const FormData_vq_default_acl *form = vq_row_fixed_part<FormData_vq_default_acl>(tuple);

			request.roleid = form->defaclrole;
			request.nspid = form->defaclnamespace;
			switch (form->defaclobjtype)
			{
				case 'r':
					request.objtype = ACL_OBJECT_RELATION;
					break;
				case 'S':
					request.objtype = ACL_OBJECT_SEQUENCE;
					break;
				case 'f':
					request.objtype = ACL_OBJECT_FUNCTION;
					break;
				case 'T':
					request.objtype = ACL_OBJECT_TYPE;
					break;
				default:
					elog(ERROR, "unexpected default ACL type: %d", static_cast<int>(form->defaclobjtype));
			}
		});
		relation_close(rel, AccessShareLock);

		// With allPrivileges set and privileges at 0, SetDefaultACL fills in the kind's full set.
		// If removing the role brings the list back to what it replaces, the row itself goes.
		request.granting = false;
		request.allPrivileges = true;
		request.recipients = lappend_oid(NIL, roleid);
		request.behavior = DROP_CASCADE;
		SetDefaultACL(&request);
		return;
	}

	GrantRequest request = {};

	switch (classid)
	{
		// Also covers sequences, for which the relation executor picks the sequence rights, and
		// column lists, since a table-wide REVOKE reaches every live column.
		case relation_oid::vq_class:
			request.objtype = ACL_OBJECT_RELATION;
			break;
		case relation_oid::vq_database:
			request.objtype = ACL_OBJECT_DATABASE;
			break;
		case relation_oid::vq_type:
			request.objtype = ACL_OBJECT_TYPE;
			break;
		case relation_oid::vq_proc:
			request.objtype = ACL_OBJECT_FUNCTION;
			break;
		case relation_oid::vq_language:
			request.objtype = ACL_OBJECT_LANGUAGE;
			break;
		// Matches dependClass in kGrantCatalogs; the metadata catalog's own OID would fall into
		// the error below.
		case relation_oid::vq_largeobject:
			request.objtype = ACL_OBJECT_LARGEOBJECT;
			break;
		case relation_oid::vq_namespace:
			request.objtype = ACL_OBJECT_NAMESPACE;
			break;
		case relation_oid::vq_tablespace:
			request.objtype = ACL_OBJECT_TABLESPACE;
			break;
		case relation_oid::vq_foreign_server:
			request.objtype = ACL_OBJECT_FOREIGN_SERVER;
			break;
		case relation_oid::vq_foreign_data_wrapper:
			request.objtype = ACL_OBJECT_FDW;
			break;
		default:
			elog(ERROR, "unexpected object class %u", classid);
	}
	request.granting = false;
	request.objects = lappend_oid(NIL, objid);
	request.allPrivileges = true;
	request.recipients = lappend_oid(NIL, roleid);
	// Cascading also removes what the role has passed on using its grant options; otherwise such
	// grants would stand in the way of the REVOKE.
	request.behavior = DROP_CASCADE;
	ExecGrantStmt_oids(&request);
}

// Works out the list a new object should start with, or null when the built-in privileges apply
// and nothing has to be stored. The database-wide row replaces the built-in list, while the
// schema's row only adds to the outcome.
Acl *
get_user_default_acl(AclObjectType objtype, Oid ownerId, Oid nsp_oid)
{
	// The catalogs read below cannot be relied on while they are still being created.
	if (IsBootstrapProcessingMode())
		return nullptr;

	char		letter;

	switch (objtype)
	{
		case ACL_OBJECT_RELATION:
		case ACL_OBJECT_SEQUENCE:
		case ACL_OBJECT_FUNCTION:
		case ACL_OBJECT_TYPE:
			letter = default_acl_kind(objtype).letter;
			break;
		default:
			// Kinds without default privileges are not an error here, so callers may ask for any
			// kind.
			return nullptr;
	}

	Acl		   *globalAcl = fetch_default_acl_row(ownerId, InvalidOid, letter);
	Acl		   *schemaAcl = fetch_default_acl_row(ownerId, nsp_oid, letter);

	// The common case: neither row exists, so the built-in list need not even be built.
	if (globalAcl == nullptr && schemaAcl == nullptr)
		return nullptr;

	Acl		   *def = acldefault(objtype, ownerId);

	// A copy, so that def and globalAcl can be freed separately and def is still intact for the
	// comparison.
	if (globalAcl == nullptr)
		globalAcl = aclcopy(def);

	// Example: PUBLIC has EXECUTE on functions database-wide and the schema's row adds EXECUTE for
	// one role; the new function gets both. A schema row cannot take away what the first list
	// grants.
	Acl		   *result = aclmerge(globalAcl, schemaAcl, ownerId);

	/* A database-wide list that revoked everything stays an empty list: nothing is granted. */
	if (result == nullptr)
		result = make_empty_acl();
	// Equal to the built-in list means null, which spares the new object a stored list and its
	// dependency rows.
	if (same_items(result, def))
	{
		pfree(result);
		result = nullptr;
	}
	pfree(def);
	pfree(globalAcl);
	if (schemaAcl != nullptr)
		pfree(schemaAcl);
	return result;
}

// Deletes just the row. Its dependency rows are not handled here, so code that wants to drop
// default privileges as an object should go through performDeletion, as SetDefaultACL does.
void
RemoveDefaultACLById(Oid defaclOid)
{
	Relation	rel = heap_open(relation_oid::vq_default_acl, RowExclusiveLock);

	// The delete happens inside the callback because t_self is read from a tuple that is valid
	// only while the scan is open.
	with_default_acl_row(rel, defaclOid, [&](HeapTuple tuple) { simple_heap_delete(rel, &tuple->t_self); });
	relation_close(rel, RowExclusiveLock);
}
