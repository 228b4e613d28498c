/*
 * aclchk.cpp
 *	  Privilege and ownership checks on database objects, and the default
 *	  privileges of new objects.
 *
 * Each object kind keeps its owner and its access list in a column of its
 * catalog row; the tables below say which, together with the built-in list
 * a null column stands for and the error a missing row gives.  The list is
 * evaluated by aclmask; the rules that no list carries live here: a
 * superuser holds everything, the system catalogs refuse changes to roles
 * without the catalog-update right, the session's temporary schema grants
 * by the database's TEMPORARY right, and an array type has its element
 * type's rights.  The check routines only answer; callers raise the
 * refusal with aclcheck_error and the object's name.
 */
#include "vortaq.h"

#include "utils/acl.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_conversion.h"
#include "catalog/vq_database.h"
#include "catalog/vq_event_trigger.h"
#include "catalog/vq_extension.h"
#include "catalog/vq_foreign_data_wrapper.h"
#include "catalog/vq_foreign_server.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_language.h"
#include "catalog/vq_largeobject_metadata.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_tablespace.h"
#include "catalog/vq_ts_config.h"
#include "catalog/vq_ts_dict.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

/* Where a kind with an access list keeps it, and what a missing row says. */
struct AclCatalog
{
	// Serves both the row lookup and the column reads, so it has to be the cache of the same
	// catalog that the two column numbers below belong to, keyed by the OID alone.
	int			cacheId;		/* the by-OID cache of the catalog */
	AttrNumber	owner;			/* the owner column */
	AttrNumber	acl;			/* the access-list column */
	// Handed to acldefault together with the row's owner, so two objects of one kind with null
	// columns can still stand for different lists.
	AclObjectType defaultKind;	/* the built-in list of a null column */
	int			missingCode;
	// Must hold exactly one %u, because report_missing passes the OID as the sole argument of the
	// format.
	const char *missingMessage; /* "... %u ..." with the object's OID */
};

constexpr AclCatalog kDatabaseAcl = {DatabaseByOid, Anum_vq_database_datdba, Anum_vq_database_datacl,
									 ACL_OBJECT_DATABASE, ERRCODE_INVALID_CATALOG_NAME,
									 "database with OID %u does not exist"};
constexpr AclCatalog kProcAcl = {FunctionByOid, Anum_vq_proc_proowner, Anum_vq_proc_proacl,
								 ACL_OBJECT_FUNCTION, ERRCODE_UNDEFINED_FUNCTION,
								 "function with OID %u does not exist"};
constexpr AclCatalog kLanguageAcl = {LanguageByOid, Anum_vq_language_lanowner, Anum_vq_language_lanacl,
									 ACL_OBJECT_LANGUAGE, ERRCODE_UNDEFINED_OBJECT,
									 "language with OID %u does not exist"};
// Consulted after vq_namespace_aclmask has dealt with superusers and with the session's temporary
// schema.
constexpr AclCatalog kNamespaceAcl = {SchemaByOid, Anum_vq_namespace_nspowner, Anum_vq_namespace_nspacl,
									  ACL_OBJECT_NAMESPACE, ERRCODE_INVALID_SCHEMA_NAME,
									  "schema with OID %u does not exist"};
constexpr AclCatalog kTablespaceAcl = {TablespaceByOid, Anum_vq_tablespace_spcowner,
									   Anum_vq_tablespace_spcacl, ACL_OBJECT_TABLESPACE,
									   ERRCODE_UNDEFINED_OBJECT, "tablespace with OID %u does not exist"};
// A missing wrapper or server gives an internal error here but ERRCODE_UNDEFINED_OBJECT in the
// ownership tables below, so the SQLSTATE a caller sees depends on which check runs first.
constexpr AclCatalog kFdwAcl = {ForeignDataWrapperByOid, Anum_vq_foreign_data_wrapper_fdwowner,
								Anum_vq_foreign_data_wrapper_fdwacl, ACL_OBJECT_FDW, ERRCODE_INTERNAL_ERROR,
								"foreign-data wrapper with OID %u does not exist"};
constexpr AclCatalog kServerAcl = {ForeignServerByOid, Anum_vq_foreign_server_srvowner,
								   Anum_vq_foreign_server_srvacl, ACL_OBJECT_FOREIGN_SERVER,
								   ERRCODE_INTERNAL_ERROR, "foreign server with OID %u does not exist"};
// Not used through generic_aclmask, since an array type must first be exchanged for its element
// type. vq_type_aclmask does its own lookup and then hands this entry to mask_of_row.
constexpr AclCatalog kTypeAcl = {TypeByOid, Anum_vq_type_typowner, Anum_vq_type_typacl, ACL_OBJECT_TYPE,
								 ERRCODE_INTERNAL_ERROR, "type with OID %u does not exist"};

/* The rights that a system catalog refuses to a role without the catalog-update right. */
constexpr PrivilegeMask kCatalogChangeRights = ACL_INSERT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_USAGE;
// Pins the five bits: 0x100 + 0x10 + 0x8 + 0x4 + 0x1 = 0x11D. If the values of these rights are
// renumbered so that the sum changes, the build stops here.
static_assert(kCatalogChangeRights == 0x11D);

// Raises the error and does not come back, which is why callers go on to read the row after a null
// test without an else branch.
[[noreturn]] void
report_missing(int code, const char *message, Oid objectOid)
{
	ereport(ERROR, (errcode(code), errmsg(message, objectOid)));
	__builtin_unreachable();
}

// Reads through SysCacheGetAttr instead of a struct field, so one routine serves owner columns at
// different positions in different catalogs. A null column gives InvalidOid; for the element type
// of vq_type_aclmask that means "not an array".
Oid
oid_column(int cacheId, HeapTuple tup, AttrNumber attno)
{
	bool		isnull = false;
	Datum		value = SysCacheGetAttr(cacheId, tup, attno, &isnull);

	return isnull ? InvalidOid : DatumGetObjectId(value);
}

/*
 * aclmask over a stored list, or over the kind's built-in list when the
 * column is null; a detoasted copy is freed afterwards.
 */
PrivilegeMask
mask_of_list(Datum aclDatum, bool isnull, AclObjectType defaultKind, Oid roleid, Oid ownerId, PrivilegeMask mask,
			 PrivilegeMaskHow how)
{
	if (isnull)
	{
		// The built-in list depends on the owner, so it is built anew for each call and freed once
		// aclmask has reduced it to a plain bit mask.
		Acl		   *acl = acldefault(defaultKind, ownerId);
		PrivilegeMask		result = aclmask(acl, roleid, ownerId, mask, how);

		pfree(acl);
		return result;
	}

	struct varlena *stored = reinterpret_cast<struct varlena *>(DatumGetPointer(aclDatum));
	// A long list may be stored compressed or out of line, and aclmask needs the plain array. For
	// a value that is already plain, the same pointer comes back.
	struct varlena *plain = vq_detoast_datum(stored);
	PrivilegeMask		result = aclmask(reinterpret_cast<const Acl *>(plain), roleid, ownerId, mask, how);

	// Equal pointers mean the list still lies inside the caller's row, and freeing it would
	// corrupt memory that this function does not own.
	if (plain != stored)
		pfree(plain);
	return result;
}

/* The mask of a row of a kind of the table above. */
PrivilegeMask
mask_of_row(const AclCatalog &cat, HeapTuple tup, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	// Neither the owner nor the list is copied out of the row for the caller: the list datum may
	// point into tup, so the row must stay held until this function returns.
	Oid			ownerId = oid_column(cat.cacheId, tup, cat.owner);
	bool		isnull = false;
	Datum		aclDatum = SysCacheGetAttr(cat.cacheId, tup, cat.acl, &isnull);

	return mask_of_list(aclDatum, isnull, cat.defaultKind, roleid, ownerId, mask, how);
}

// The common path for kinds without special rules. A superuser gets the whole mask before the row
// is looked up, so for a superuser a nonexistent OID raises no error, while another role gets the
// kind's missing-row error.
PrivilegeMask
generic_aclmask(const AclCatalog &cat, Oid objectOid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	if (superuser_arg(roleid))
		return mask;

	HeapTuple	tup = SearchSysCache(cat.cacheId, ObjectIdGetDatum(objectOid));

	if (tup == nullptr)
		report_missing(cat.missingCode, cat.missingMessage, objectOid);

	// The row is released only after the mask is computed, because the access list may be read in
	// place from it.
	PrivilegeMask		result = mask_of_row(cat, tup, roleid, mask, how);

	ReleaseSysCache(tup);
	return result;
}

// A single held bit is enough. With mode SELECT|UPDATE and a role that holds just SELECT, the
// answer is ACLCHECK_OK; a caller that needs both must call the mask routine with the "all" mode
// and compare the result itself. An empty mode gives ACLCHECK_NO_PRIV, even for a superuser, since
// no bit can be held.
AclResult
check_of(PrivilegeMask held)
{
	return held != 0 ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

/* Where a kind keeps its owner, and what a missing row says, for the ownership checks. */
struct OwnerCatalog
{
	int			cacheId;		/* -1: found through the OID index below */
	// This and the index OID are read only when cacheId is negative; the entries that have a cache
	// put 0 in both.
	Oid			catalog;
	Oid			oidIndex;
	// Used on both paths: as a cache attribute when there is a cache, otherwise with the tuple
	// descriptor of the opened catalog.
	AttrNumber	owner;
	int			missingCode;
	const char *missingMessage;
};

// The two zeros stand in the catalog and index fields, which generic_ownercheck does not read for
// an entry with a cache.
constexpr OwnerCatalog kClassOwnerRow = {RelationByOid, 0, 0, Anum_vq_class_relowner, ERRCODE_UNDEFINED_TABLE,
										 "relation with OID %u does not exist"};
constexpr OwnerCatalog kTypeOwnerRow = {TypeByOid, 0, 0, Anum_vq_type_typowner, ERRCODE_UNDEFINED_OBJECT,
										"type with OID %u does not exist"};
constexpr OwnerCatalog kOperOwnerRow = {OperatorByOid, 0, 0, Anum_vq_operator_oprowner,
										ERRCODE_UNDEFINED_FUNCTION, "operator with OID %u does not exist"};
constexpr OwnerCatalog kProcOwnerRow = {FunctionByOid, 0, 0, Anum_vq_proc_proowner,
										ERRCODE_UNDEFINED_FUNCTION, "function with OID %u does not exist"};
constexpr OwnerCatalog kLanguageOwnerRow = {LanguageByOid, 0, 0, Anum_vq_language_lanowner,
											ERRCODE_UNDEFINED_FUNCTION,
											"language with OID %u does not exist"};
// Has no cache to go through, so the row is found by an index scan. The access list of the same
// catalog is read by vq_largeobject_aclmask_snapshot, which takes its snapshot from the caller.
constexpr OwnerCatalog kLargeObjectOwnerRow = {-1, relation_oid::vq_largeobject_metadata,
											   index_oid::vq_largeobject_metadata_oid_index,
											   Anum_vq_largeobject_metadata_lomowner,
											   ERRCODE_UNDEFINED_OBJECT, "large object %u does not exist"};
constexpr OwnerCatalog kNamespaceOwnerRow = {SchemaByOid, 0, 0, Anum_vq_namespace_nspowner,
											 ERRCODE_INVALID_SCHEMA_NAME,
											 "schema with OID %u does not exist"};
constexpr OwnerCatalog kTablespaceOwnerRow = {TablespaceByOid, 0, 0, Anum_vq_tablespace_spcowner,
											  ERRCODE_UNDEFINED_OBJECT,
											  "tablespace with OID %u does not exist"};
constexpr OwnerCatalog kOpclassOwnerRow = {OperatorClassByOid, 0, 0, Anum_vq_opclass_opcowner,
										   ERRCODE_UNDEFINED_OBJECT,
										   "operator class with OID %u does not exist"};
constexpr OwnerCatalog kOpfamilyOwnerRow = {OperatorFamilyByOid, 0, 0, Anum_vq_opfamily_opfowner,
											ERRCODE_UNDEFINED_OBJECT,
											"operator family with OID %u does not exist"};
constexpr OwnerCatalog kTsDictOwnerRow = {TextSearchDictionaryByOid, 0, 0, Anum_vq_ts_dict_dictowner,
										  ERRCODE_UNDEFINED_OBJECT,
										  "text search dictionary with OID %u does not exist"};
constexpr OwnerCatalog kTsConfigOwnerRow = {TextSearchConfigByOid, 0, 0, Anum_vq_ts_config_cfgowner,
											ERRCODE_UNDEFINED_OBJECT,
											"text search configuration with OID %u does not exist"};
constexpr OwnerCatalog kFdwOwnerRow = {ForeignDataWrapperByOid, 0, 0, Anum_vq_foreign_data_wrapper_fdwowner,
									   ERRCODE_UNDEFINED_OBJECT,
									   "foreign-data wrapper with OID %u does not exist"};
constexpr OwnerCatalog kServerOwnerRow = {ForeignServerByOid, 0, 0, Anum_vq_foreign_server_srvowner,
										  ERRCODE_UNDEFINED_OBJECT,
										  "foreign server with OID %u does not exist"};
constexpr OwnerCatalog kEventTriggerOwnerRow = {EventTriggerByOid, 0, 0, Anum_vq_event_trigger_evtowner,
												ERRCODE_UNDEFINED_OBJECT,
												"event trigger with OID %u does not exist"};
constexpr OwnerCatalog kDatabaseOwnerRow = {DatabaseByOid, 0, 0, Anum_vq_database_datdba,
											ERRCODE_INVALID_CATALOG_NAME,
											"database with OID %u does not exist"};
constexpr OwnerCatalog kCollationOwnerRow = {CollationByOid, 0, 0, Anum_vq_collation_collowner,
											 ERRCODE_UNDEFINED_OBJECT,
											 "collation with OID %u does not exist"};
constexpr OwnerCatalog kConversionOwnerRow = {ConversionByOid, 0, 0, Anum_vq_conversion_conowner,
											  ERRCODE_UNDEFINED_OBJECT,
											  "conversion with OID %u does not exist"};
// Extensions have an owner but no entry among the access-list tables above, so ownership is the
// one check offered for them here.
constexpr OwnerCatalog kExtensionOwnerRow = {-1, relation_oid::vq_extension,
											 index_oid::vq_extension_oid_index, Anum_vq_extension_extrole,
											 ERRCODE_UNDEFINED_OBJECT,
											 "extension with OID %u does not exist"};

/*
 * The row of a catalog without a cache, found through its OID index under
 * the snapshot; the scan is left open for the caller to read and end.
 */
HeapTuple
scan_by_oid(Relation rel, Oid oidIndex, Oid objectOid, Snapshot snapshot, SysScanDescriptor *scan)
{
	ScanKeyData key;

	// The key is on the row's system OID column, so the index passed in must be the one on that
	// column of the same catalog.
	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(objectOid));
	*scan = systable_beginscan(rel, oidIndex, true, snapshot, 1, &key);
	// One fetch is enough, since the OID identifies the row. A null result means that no row is
	// visible under the snapshot. The tuple belongs to the scan, so it must be read before
	// systable_endscan.
	return systable_getnext(*scan);
}

// Answers whether roleid may act as the owner. Superusers pass before any lookup, so they get true
// even for an OID that has no row; for other roles a missing row is an error, not a false.
bool
generic_ownercheck(const OwnerCatalog &cat, Oid objectOid, Oid roleid)
{
	if (superuser_arg(roleid))
		return true;

	Oid			ownerId;

	if (cat.cacheId < 0)
	{
		Relation	rel = heap_open(cat.catalog, AccessShareLock);
		SysScanDescriptor scan;
		// SnapshotNow judges the ownership by the currently committed row, not by the snapshot of
		// the running query.
		HeapTuple	tup = scan_by_oid(rel, cat.oidIndex, objectOid, SnapshotNow, &scan);

		if (tup == nullptr)
			report_missing(cat.missingCode, cat.missingMessage, objectOid);

		bool		isnull = false;

		// The owner is copied out as a plain OID before the scan ends, because the tuple is not
		// valid after that.
		ownerId = DatumGetObjectId(heap_getattr(tup, cat.owner, RelationGetDescr(rel), &isnull));
		systable_endscan(scan);
		relation_close(rel, AccessShareLock);
	}
	else
	{
		HeapTuple	tup = SearchSysCache(cat.cacheId, ObjectIdGetDatum(objectOid));

		if (tup == nullptr)
			report_missing(cat.missingCode, cat.missingMessage, objectOid);
		// As on the scan path, the owner is taken out by value first, so the row can be released
		// before the membership test.
		ownerId = oid_column(cat.cacheId, tup, cat.owner);
		ReleaseSysCache(tup);
	}
	// Not a comparison of OIDs: a role that has the rights of the owning role through membership
	// passes too, so members of an owning group role count as owners.
	return has_privs_of_role(roleid, ownerId);
}

/* The messages of a refusal, by kind: no privilege, and not the owner (a column's is its relation's). */
struct KindMessages
{
	// Both strings are used as formats with the object's name as their single argument, so each
	// must hold exactly one %s.
	const char *noPrivilege;
	const char *notOwner;
};

// Indexed directly by PrivilegeObjectKind, so the rows must stand in the order of that enum. A new
// kind needs its row at the matching position; too few rows would compile and leave null messages
// at the end, while too many would not compile.
constexpr KindMessages kKindMessages[VQ_PRIVKIND_COUNT] = {
	{"permission denied for column %s", "must be owner of relation %s"},
	{"permission denied for relation %s", "must be owner of relation %s"},
	{"permission denied for sequence %s", "must be owner of sequence %s"},
	{"permission denied for database %s", "must be owner of database %s"},
	{"permission denied for function %s", "must be owner of function %s"},
	{"permission denied for operator %s", "must be owner of operator %s"},
	{"permission denied for type %s", "must be owner of type %s"},
	{"permission denied for language %s", "must be owner of language %s"},
	{"permission denied for large object %s", "must be owner of large object %s"},
	{"permission denied for schema %s", "must be owner of schema %s"},
	{"permission denied for operator class %s", "must be owner of operator class %s"},
	{"permission denied for operator family %s", "must be owner of operator family %s"},
	{"permission denied for collation %s", "must be owner of collation %s"},
	{"permission denied for conversion %s", "must be owner of conversion %s"},
	{"permission denied for tablespace %s", "must be owner of tablespace %s"},
	{"permission denied for text search dictionary %s", "must be owner of text search dictionary %s"},
	{"permission denied for text search configuration %s", "must be owner of text search configuration %s"},
	{"permission denied for foreign-data wrapper %s", "must be owner of foreign-data wrapper %s"},
	{"permission denied for foreign server %s", "must be owner of foreign server %s"},
	{"permission denied for event trigger %s", "must be owner of event trigger %s"},
	{"permission denied for extension %s", "must be owner of extension %s"},
};

// The range test guards the array access below: a value outside the enum raises an error instead
// of reading past the table.
const KindMessages &
messages_of(PrivilegeObjectKind objectkind)
{
	if (objectkind < 0 || objectkind >= VQ_PRIVKIND_COUNT)
	{
		elog(ERROR, "unrecognized objkind: %d", static_cast<int>(objectkind));
		__builtin_unreachable();
	}
	return kKindMessages[objectkind];
}

}								/* namespace */

/* ---------- mask routines ---------- */

PrivilegeMask
vq_attribute_aclmask(Oid table_oid, int16 attnum, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	// Computes what the column's own list grants, without adding the table's rights. There is no
	// superuser shortcut here: a column with a null list gives 0 even for a superuser, so a caller
	// must also ask vq_class_aclmask, as the column case of vq_aclmask does.
	HeapTuple	attTuple = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(table_oid), Int16GetDatum(attnum));

	if (attTuple == nullptr)
	{
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("attribute %d of relation with OID %u does not exist", attnum, table_oid)));
		__builtin_unreachable();
	}
	// A dropped column keeps its catalog row and number, so finding the row does not prove that
	// the column exists. It is reported with the same message as a number that was never used.
	if (vq_row_fixed_part<FormData_vq_attribute>(attTuple)->attisdropped)
	{
		ReleaseSysCache(attTuple);
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("attribute %d of relation with OID %u does not exist", attnum, table_oid)));
		__builtin_unreachable();
	}

	bool		isnull = false;
	// The datum may point into attTuple, which is therefore held until the mask has been computed
	// near the end.
	Datum		aclDatum = SysCacheGetAttr(AttributeByNumber, attTuple, Anum_vq_attribute_attacl, &isnull);

	/* A column without a list of its own grants nothing; the table's rights are asked separately. */
	if (isnull)
	{
		ReleaseSysCache(attTuple);
		return 0;
	}

	/* A relation dropped meanwhile grants nothing rather than failing. */
	HeapTuple	classTuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(table_oid));

	if (classTuple == nullptr)
	{
		ReleaseSysCache(attTuple);
		return 0;
	}

	// A column has no owner of its own; the owner of its table is the one whose rights are weighed
	// against the list. The OID is a copy, so the class row can go at once.
	Oid			ownerId = oid_column(RelationByOid, classTuple, Anum_vq_class_relowner);

	ReleaseSysCache(classTuple);

	/* The column default is never used: a null list returned above. */
	PrivilegeMask		result = mask_of_list(aclDatum, false, ACL_OBJECT_RELATION, roleid, ownerId, mask, how);

	ReleaseSysCache(attTuple);
	return result;
}

// Unlike generic_aclmask, this looks up the row before the superuser test, because the catalog
// rule needs it. A missing relation is therefore an error for superusers too.
PrivilegeMask
vq_class_aclmask(Oid table_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(table_oid));

	if (tup == nullptr)
		report_missing(ERRCODE_UNDEFINED_TABLE, "relation with OID %u does not exist", table_oid);

	// Points into the cached row, so it must not be used after tup is released.
	const FormData_vq_class *classForm = vq_row_fixed_part<FormData_vq_class>(tup);

	/*
	 * Changing a system catalog takes the catalog-update right, even for a
	 * superuser; a system view may still be granted those rights.
	 */
	if ((mask & kCatalogChangeRights) != 0 && IsSystemClass(classForm) && classForm->relkind != RELKIND_VIEW &&
		!has_rolcatupdate(roleid) && !allowSystemTableMods)
		mask &= ~kCatalogChangeRights;

	// Must follow the catalog rule above. A superuser without the catalog-update right who asks
	// for SELECT|INSERT on a catalog table is left with SELECT, and one who asks for INSERT alone
	// gets 0, which the check routine turns into a refusal.
	if (superuser_arg(roleid))
	{
		ReleaseSysCache(tup);
		return mask;
	}

	bool		isnull = false;
	Datum		aclDatum = SysCacheGetAttr(RelationByOid, tup, Anum_vq_class_relacl, &isnull);
	// Matters when the list is null: sequences and other relations have different built-in lists.
	AclObjectType defaultKind = classForm->relkind == RELKIND_SEQUENCE ? ACL_OBJECT_SEQUENCE : ACL_OBJECT_RELATION;
	PrivilegeMask		result = mask_of_list(aclDatum, isnull, defaultKind, roleid, classForm->relowner, mask, how);

	ReleaseSysCache(tup);
	return result;
}

PrivilegeMask
vq_database_aclmask(Oid db_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return generic_aclmask(kDatabaseAcl, db_oid, roleid, mask, how);
}

PrivilegeMask
vq_proc_aclmask(Oid proc_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return generic_aclmask(kProcAcl, proc_oid, roleid, mask, how);
}

PrivilegeMask
vq_language_aclmask(Oid lang_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return generic_aclmask(kLanguageAcl, lang_oid, roleid, mask, how);
}

// Large objects have no cache, so the row is read with an index scan. The caller's snapshot
// decides which version of the owner and list counts, so the rights can be judged as of the same
// moment as the data being read.
PrivilegeMask
vq_largeobject_aclmask_snapshot(Oid lobj_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how, Snapshot snapshot)
{
	if (superuser_arg(roleid))
		return mask;

	Relation	rel = heap_open(relation_oid::vq_largeobject_metadata, AccessShareLock);
	SysScanDescriptor scan;
	HeapTuple	tup = scan_by_oid(rel, index_oid::vq_largeobject_metadata_oid_index, lobj_oid, snapshot, &scan);

	if (tup == nullptr)
		report_missing(ERRCODE_UNDEFINED_OBJECT, "large object %u does not exist", lobj_oid);

	TupleDesc	desc = RelationGetDescr(rel);
	bool		isnull = false;
	// Owner and list come from the same row version, so they cannot disagree. The list may lie
	// inside that tuple, which is why the scan is ended after the mask is computed.
	Oid			ownerId = DatumGetObjectId(heap_getattr(tup, Anum_vq_largeobject_metadata_lomowner, desc, &isnull));
	Datum		aclDatum = heap_getattr(tup, Anum_vq_largeobject_metadata_lomacl, desc, &isnull);
	PrivilegeMask		result = mask_of_list(aclDatum, isnull, ACL_OBJECT_LARGEOBJECT, roleid, ownerId, mask, how);

	systable_endscan(scan);
	relation_close(rel, AccessShareLock);
	return result;
}

// Superusers are answered first, because the temporary-schema branch would otherwise cut their
// mask down.
PrivilegeMask
vq_namespace_aclmask(Oid nsp_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	if (superuser_arg(roleid))
		return mask;

	/*
	 * The session's temporary schema belongs to whoever may make temporary
	 * objects in the database; its own list does not count.
	 */
	if (isTempNamespace(nsp_oid))
	{
		// For a mask of USAGE|CREATE, a role that may make temporary objects keeps both bits, and
		// one that may not keeps USAGE, so a check for CREATE fails. The right is taken from the
		// current database, and how plays no part in this branch.
		if (vq_database_aclcheck(MyDatabaseId, roleid, ACL_CREATE_TEMP) == ACLCHECK_OK)
			return mask & (ACL_USAGE | ACL_CREATE);
		return mask & ACL_USAGE;
	}
	return generic_aclmask(kNamespaceAcl, nsp_oid, roleid, mask, how);
}

PrivilegeMask
vq_tablespace_aclmask(Oid spc_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return generic_aclmask(kTablespaceAcl, spc_oid, roleid, mask, how);
}

PrivilegeMask
vq_foreign_data_wrapper_aclmask(Oid fdw_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return generic_aclmask(kFdwAcl, fdw_oid, roleid, mask, how);
}

PrivilegeMask
vq_foreign_server_aclmask(Oid srv_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return generic_aclmask(kServerAcl, srv_oid, roleid, mask, how);
}

// Finds the row whose list counts, either the type's own or that of its element type, and
// evaluates that one. The swap goes one level deep: the element's own element type is not looked
// at.
PrivilegeMask
vq_type_aclmask(Oid type_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how)
{
	if (superuser_arg(roleid))
		return mask;

	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(type_oid));

	if (tup == nullptr)
		report_missing(kTypeAcl.missingCode, kTypeAcl.missingMessage, type_oid);

	/* An array type has the rights of its element type. */
	Oid			elemType = oid_column(TypeByOid, tup, Anum_vq_type_typelem);
	bool		isnull = false;
	int16		typlen = DatumGetInt16(SysCacheGetAttr(TypeByOid, tup, Anum_vq_type_typlen, &isnull));

	// Both tests are needed. A type of fixed length can also name an element type, and it keeps
	// its own rights; a valid element type together with the variable length -1 marks a true
	// array.
	if (OidIsValid(elemType) && typlen == -1)
	{
		// The array's row is released before tup is reused, so that the single release at the end
		// matches whichever row is held by then. elemType is a copy and stays valid.
		ReleaseSysCache(tup);
		tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(elemType));
		// The error names the type the caller asked about, not the element type that was not
		// found.
		if (tup == nullptr)
			report_missing(kTypeAcl.missingCode, kTypeAcl.missingMessage, type_oid);
	}

	PrivilegeMask		result = mask_of_row(kTypeAcl, tup, roleid, mask, how);

	ReleaseSysCache(tup);
	return result;
}

// Picks the mask routine by kind. table_oid carries the OID of whatever object the kind names, not
// just of a table, and attnum is read for columns alone.
PrivilegeMask
vq_aclmask(PrivilegeObjectKind objkind, Oid table_oid, int16 attnum, Oid roleid, PrivilegeMask mask,
		   PrivilegeMaskHow how)
{
	switch (objkind)
	{
		case VQ_PRIVKIND_COLUMN:
			// A right on the whole table covers its columns, so the two results are joined: if the
			// table grants SELECT and the column's list grants UPDATE, a request for both with the
			// "all" mode gives both. The table's part is also what gives superusers their rights
			// on a column without a list.
			return vq_class_aclmask(table_oid, roleid, mask, how) |
				vq_attribute_aclmask(table_oid, attnum, roleid, mask, how);
		case VQ_PRIVKIND_RELATION:
		case VQ_PRIVKIND_SEQUENCE:
			return vq_class_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_DATABASE:
			return vq_database_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_FUNCTION:
			return vq_proc_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_LANGUAGE:
			return vq_language_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_LARGEOBJECT:
			// No snapshot comes in through this interface, so the currently committed row is used;
			// a caller with a snapshot of its own calls the large-object routine directly.
			return vq_largeobject_aclmask_snapshot(table_oid, roleid, mask, how, SnapshotNow);
		case VQ_PRIVKIND_NAMESPACE:
			return vq_namespace_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_TABLESPACE:
			return vq_tablespace_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_FDW:
			return vq_foreign_data_wrapper_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_FOREIGN_SERVER:
			return vq_foreign_server_aclmask(table_oid, roleid, mask, how);
		case VQ_PRIVKIND_TYPE:
			return vq_type_aclmask(table_oid, roleid, mask, how);
		// Event triggers have an owner but no access list, so a question about grants is refused
		// with a message of its own.
		case VQ_PRIVKIND_EVENT_TRIGGER:
			elog(ERROR, "grantable rights not supported for event triggers");
			__builtin_unreachable();
		// Also reached by kinds that have refusal messages above but no access list here, such as
		// operators and collations.
		default:
			elog(ERROR, "unrecognized objkind: %d", static_cast<int>(objkind));
			__builtin_unreachable();
	}
}

/* ---------- check routines ---------- */

AclResult
vq_attribute_aclcheck(Oid table_oid, int16 attnum, Oid roleid, PrivilegeMask mode)
{
	// Covers the column's own list alone: ACLCHECK_NO_PRIV does not mean that the role lacks the
	// right, since it may hold it on the whole table.
	return check_of(vq_attribute_aclmask(table_oid, attnum, roleid, mode, PRIVILEGE_MASK_ANY));
}

// Asks the column question for a whole table: with PRIVILEGE_MASK_ANY one passing column is
// enough, otherwise each live column must pass. A relation that is gone gives ACLCHECK_NO_PRIV
// instead of an error.
AclResult
vq_attribute_aclcheck_all(Oid table_oid, Oid roleid, PrivilegeMask mode, PrivilegeMaskHow how)
{
	HeapTuple	classTuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(table_oid));

	if (classTuple == nullptr)
		return ACLCHECK_NO_PRIV;

	// Counts dropped columns as well, so it is an upper bound for the column numbers, not the
	// number of live columns.
	int16		nattrs = vq_row_fixed_part<FormData_vq_class>(classTuple)->relnatts;

	ReleaseSysCache(classTuple);

	/* A table without live columns grants nothing either way. */
	AclResult	result = ACLCHECK_NO_PRIV;

	// Numbering starts at 1, which leaves out the system columns with their negative numbers.
	for (int16 attnum = 1; attnum <= nattrs; attnum++)
	{
		HeapTuple	attTuple = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(table_oid),
											  Int16GetDatum(attnum));

		if (attTuple == nullptr)
			continue;
		// Skipped before result is touched, so a dropped column neither spoils an "all" answer nor
		// decides an "any" one. The test is also needed because vq_attribute_aclmask raises an
		// error for such a column.
		if (vq_row_fixed_part<FormData_vq_attribute>(attTuple)->attisdropped)
		{
			ReleaseSysCache(attTuple);
			continue;
		}

		bool		isnull = false;

		(void) SysCacheGetAttr(AttributeByNumber, attTuple, Anum_vq_attribute_attacl, &isnull);
		ReleaseSysCache(attTuple);

		// A null list grants nothing, which is already known here, so the second lookup is saved.
		// The mode is tested bit by bit with "any" whatever how says: how combines columns, not
		// rights.
		AclResult	column = isnull ? ACLCHECK_NO_PRIV
			: check_of(vq_attribute_aclmask(table_oid, attnum, roleid, mode, PRIVILEGE_MASK_ANY));

		// Holds the answer of the latest live column, so the loop can end at any point with the
		// right result. With columns OK, NO_PRIV, OK, the "any" mode stops at the first with OK
		// and the "all" mode stops at the second with NO_PRIV.
		result = column;
		if (how == PRIVILEGE_MASK_ANY ? column == ACLCHECK_OK : column != ACLCHECK_OK)
			break;
	}
	return result;
}

// May refuse a superuser: changing a system catalog table without the catalog-update right leaves
// an empty mask, unless allowSystemTableMods is set.
AclResult
vq_class_aclcheck(Oid table_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_class_aclmask(table_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

AclResult
vq_database_aclcheck(Oid db_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_database_aclmask(db_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

AclResult
vq_proc_aclcheck(Oid proc_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_proc_aclmask(proc_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

AclResult
vq_language_aclcheck(Oid lang_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_language_aclmask(lang_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

// Should be given the snapshot the large object itself is read with, if the answer is to match the
// data seen.
AclResult
vq_largeobject_aclcheck_snapshot(Oid lobj_oid, Oid roleid, PrivilegeMask mode, Snapshot snapshot)
{
	return check_of(vq_largeobject_aclmask_snapshot(lobj_oid, roleid, mode, PRIVILEGE_MASK_ANY, snapshot));
}

AclResult
vq_namespace_aclcheck(Oid nsp_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_namespace_aclmask(nsp_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

AclResult
vq_tablespace_aclcheck(Oid spc_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_tablespace_aclmask(spc_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

AclResult
vq_foreign_data_wrapper_aclcheck(Oid fdw_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_foreign_data_wrapper_aclmask(fdw_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

AclResult
vq_foreign_server_aclcheck(Oid srv_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_foreign_server_aclmask(srv_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

// For an array type the answer is that of its element type; aclcheck_error_type names the element
// in the refusal for the same reason.
AclResult
vq_type_aclcheck(Oid type_oid, Oid roleid, PrivilegeMask mode)
{
	return check_of(vq_type_aclmask(type_oid, roleid, mode, PRIVILEGE_MASK_ANY));
}

/* ---------- ownership ---------- */

bool
vq_class_ownercheck(Oid class_oid, Oid roleid)
{
	// The catalog-update rule of vq_class_aclmask is not applied here, so a superuser counts as
	// owner of a system catalog too.
	return generic_ownercheck(kClassOwnerRow, class_oid, roleid);
}

// Reads the owner from the type's own row. Unlike the rights, the ownership of an array type is
// not taken from its element type.
bool
vq_type_ownercheck(Oid type_oid, Oid roleid)
{
	return generic_ownercheck(kTypeOwnerRow, type_oid, roleid);
}

bool
vq_oper_ownercheck(Oid oper_oid, Oid roleid)
{
	return generic_ownercheck(kOperOwnerRow, oper_oid, roleid);
}

bool
vq_proc_ownercheck(Oid proc_oid, Oid roleid)
{
	return generic_ownercheck(kProcOwnerRow, proc_oid, roleid);
}

bool
vq_language_ownercheck(Oid lan_oid, Oid roleid)
{
	return generic_ownercheck(kLanguageOwnerRow, lan_oid, roleid);
}

bool
vq_largeobject_ownercheck(Oid lobj_oid, Oid roleid)
{
	return generic_ownercheck(kLargeObjectOwnerRow, lobj_oid, roleid);
}

// The session's temporary schema gets no special treatment here: the owner stored in its row
// decides, not the TEMPORARY right.
bool
vq_namespace_ownercheck(Oid nsp_oid, Oid roleid)
{
	return generic_ownercheck(kNamespaceOwnerRow, nsp_oid, roleid);
}

bool
vq_tablespace_ownercheck(Oid spc_oid, Oid roleid)
{
	return generic_ownercheck(kTablespaceOwnerRow, spc_oid, roleid);
}

bool
vq_opclass_ownercheck(Oid opc_oid, Oid roleid)
{
	return generic_ownercheck(kOpclassOwnerRow, opc_oid, roleid);
}

bool
vq_opfamily_ownercheck(Oid opf_oid, Oid roleid)
{
	return generic_ownercheck(kOpfamilyOwnerRow, opf_oid, roleid);
}

bool
vq_ts_dict_ownercheck(Oid dict_oid, Oid roleid)
{
	return generic_ownercheck(kTsDictOwnerRow, dict_oid, roleid);
}

bool
vq_ts_config_ownercheck(Oid cfg_oid, Oid roleid)
{
	return generic_ownercheck(kTsConfigOwnerRow, cfg_oid, roleid);
}

// The OID passed in is looked up as that of a foreign-data wrapper, not of a server.
bool
vq_foreign_data_wrapper_ownercheck(Oid srv_oid, Oid roleid)
{
	return generic_ownercheck(kFdwOwnerRow, srv_oid, roleid);
}

bool
vq_foreign_server_ownercheck(Oid srv_oid, Oid roleid)
{
	return generic_ownercheck(kServerOwnerRow, srv_oid, roleid);
}

bool
vq_event_trigger_ownercheck(Oid et_oid, Oid roleid)
{
	return generic_ownercheck(kEventTriggerOwnerRow, et_oid, roleid);
}

bool
vq_database_ownercheck(Oid db_oid, Oid roleid)
{
	return generic_ownercheck(kDatabaseOwnerRow, db_oid, roleid);
}

bool
vq_collation_ownercheck(Oid coll_oid, Oid roleid)
{
	return generic_ownercheck(kCollationOwnerRow, coll_oid, roleid);
}

bool
vq_conversion_ownercheck(Oid conv_oid, Oid roleid)
{
	return generic_ownercheck(kConversionOwnerRow, conv_oid, roleid);
}

bool
vq_extension_ownercheck(Oid ext_oid, Oid roleid)
{
	return generic_ownercheck(kExtensionOwnerRow, ext_oid, roleid);
}

/* ---------- role attributes ---------- */

bool
has_createrole_privilege(Oid roleid)
{
	// Superusers pass without the attribute being set on their role.
	if (superuser_arg(roleid))
		return true;

	HeapTuple	tup = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	// An unknown role is simply denied, whereas has_rolcatupdate raises an error for it.
	if (tup == nullptr)
		return false;

	bool		result = vq_row_fixed_part<FormData_vq_authid>(tup)->rolcreaterole;

	ReleaseSysCache(tup);
	return result;
}

// Reports the bare attribute and makes no exception for superusers. vq_class_aclmask relies on
// that to hold superusers to the catalog rule, so a shortcut added here would switch the rule off
// for them.
bool
has_rolcatupdate(Oid roleid)
{
	HeapTuple	tup = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tup == nullptr)
		report_missing(ERRCODE_UNDEFINED_OBJECT, "role with OID %u does not exist", roleid);

	bool		result = vq_row_fixed_part<FormData_vq_authid>(tup)->rolcatupdate;

	ReleaseSysCache(tup);
	return result;
}

/* ---------- reporting ---------- */

void
aclcheck_error(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname)
{
	// ACLCHECK_OK returns quietly, so a caller may pass on a check result without testing it
	// first. The other results end in an error and do not return.
	switch (aclerr)
	{
		case ACLCHECK_OK:
			return;
		case ACLCHECK_NO_PRIV:
		{
			// The message comes from the table by kind and serves as the format for the object's
			// name, so the kind passed in must match the object that was checked.
			const char *message = messages_of(objectkind).noPrivilege;

			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg(message, objectname)));
			break;
		}
		case ACLCHECK_NOT_OWNER:
		{
			const char *message = messages_of(objectkind).notOwner;

			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg(message, objectname)));
			break;
		}
		default:
			elog(ERROR, "unrecognized AclResult: %d", static_cast<int>(aclerr));
			break;
	}
}

// Like aclcheck_error, for a refusal that concerns one column: objectname is the relation and
// colname the column.
void
aclcheck_error_col(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname, const char *colname)
{
	switch (aclerr)
	{
		case ACLCHECK_OK:
			return;
		case ACLCHECK_NO_PRIV:
			// The fixed text names both column and relation, so objectkind has no influence on
			// this case.
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("permission denied for column \"%s\" of relation \"%s\"", colname,
								   objectname)));
			break;
		case ACLCHECK_NOT_OWNER:
		{
			// Ownership belongs to the relation, so colname is left out. With the column kind and
			// a table t the message reads "must be owner of relation t".
			const char *message = messages_of(objectkind).notOwner;

			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg(message, objectname)));
			break;
		}
		default:
			elog(ERROR, "unrecognized AclResult: %d", static_cast<int>(aclerr));
			break;
	}
}

// Takes an OID instead of a name, and returns before any lookup when there is nothing to report.
void
aclcheck_error_type(AclResult aclerr, Oid typeOid)
{
	if (aclerr == ACLCHECK_OK)
		return;

	// Zero when the type is not an array, in which case the type itself is named below.
	Oid			element_type = get_element_type(typeOid);

	// The rights of an array are those of its element type, so that is the type the user has to be
	// granted. A refusal on integer[] reads "permission denied for type integer".
	aclcheck_error(aclerr, VQ_PRIVKIND_TYPE, format_type_be(element_type ? element_type : typeOid));
}
