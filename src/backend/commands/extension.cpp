/*
 * extension.cpp
 *	  Extension commands: CREATE EXTENSION, ALTER EXTENSION UPDATE, SET
 *	  SCHEMA, ADD and DROP of a member, the catalog row of an installed
 *	  extension, the registry of its configuration tables
 *	  (vq_extension_config_dump), and the removal of the row, which the
 *	  dependency walk calls after the extension's members have gone.
 *
 * What lies on disk (control files, versions, scripts) is
 * extension_files.cpp.  A script runs inside the command's transaction,
 * so an error anywhere, or a crash, leaves none of what it made.
 */
#include "vortaq.h"

#include "commands/extension.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/dependency_scan.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_extension.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/alter.h"
#include "commands/comment.h"
#include "commands/defrem.h"
#include "commands/schemacmds.h"
#include "commands/vq_remove_rows.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

// Works on the catalog row of one extension together with the dependency records that tie it to
// its schema, its required extensions and its members. CREATE inserts the row first and then runs
// the script against its OID; CREATE and ALTER UPDATE both end in ApplyExtensionUpdates, which
// moves the row one version at a time, ahead of that version's script. SET SCHEMA, ADD and DROP
// walk or change the membership records, while extconfig and extcondition are kept as parallel
// arrays in the row. The two globals below are only read here: to refuse nested commands, to
// refuse removing the extension in progress, and to find the row a configuration table is
// registered in.
bool		creating_extension = false;
// Has a meaning only while creating_extension is true, so the flag is tested before this OID is
// compared or used.
Oid			CurrentExtensionObject = InvalidOid;

namespace
{

/* The extension catalog opened with a row found by OID or by name; null row when there is none. */
struct ExtensionRow
{
	Relation	catalog;
	SysScanDescriptor scan;
	// Belongs to the open scan. Pointers into it, such as the one extension_form returns, end with
	// close(), so callers copy out what they need first.
	HeapTuple	tuple;

	// Must run on the not-found path too, since the scan and the relation are open even when tuple
	// is null. Pass the lock mode the row was opened with, because that is the lock given up here.
	// Paths that raise an error skip it and leave the cleanup to the transaction abort.
	void		close(LOCKMODE lockmode)
	{
		systable_endscan(scan);
		relation_close(catalog, lockmode);
	}
};

// The name wins when it is not null and extOid is then ignored, which is why a lookup by name
// passes InvalidOid.
ExtensionRow
open_extension_row(Oid extOid, const char *extName, LOCKMODE lockmode)
{
	ExtensionRow row;
	ScanKeyData key;

	row.catalog = heap_open(relation_oid::vq_extension, lockmode);
	if (extName != nullptr)
		ScanKeyInit(&key, Anum_vq_extension_extname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(extName));
	else
		ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(extOid));
	// The index has to match the column chosen for the key above, so both choices hang on the same
	// test of extName.
	row.scan = systable_beginscan(row.catalog, extName != nullptr ? index_oid::vq_extension_extname_index
								  : index_oid::vq_extension_oid_index, true, SnapshotNow, 1, &key);
	row.tuple = systable_getnext(row.scan);
	return row;
}

/* The row of an extension that must exist (the internal error of a damaged catalog otherwise). */
ExtensionRow
existing_extension_row(Oid extOid, LOCKMODE lockmode)
{
	ExtensionRow row = open_extension_row(extOid, nullptr, lockmode);

	if (row.tuple == nullptr)
	{
		elog(ERROR, "extension with oid %u does not exist", extOid);
		// elog(ERROR) does not return, so callers of this function use row.tuple without a null
		// test.
		__builtin_unreachable();
	}
	return row;
}

const FormData_vq_extension *
extension_form(HeapTuple tuple)
{
	// Reaches the fixed-width leading columns only, such as the name, the schema and the
	// relocatable flag. The version and the two configuration columns vary in length or may be
	// null and are read with heap_getattr.
	return vq_row_fixed_part<FormData_vq_extension>(tuple);
}

/* Replaces the given columns of the row (replace[i] set) and updates its index entries. */
void
update_extension_row(ExtensionRow &row, const Datum *values, const bool *nulls, const bool *replace)
{
	// Builds a new tuple that takes column i from values and nulls where replace[i] is set and
	// from the old row elsewhere. The new tuple carries over the old row's t_self, which is how
	// the update below finds the row to replace.
	HeapTuple	newtup = heap_modify_tuple(row.tuple, RelationGetDescr(row.catalog), values, nulls, replace);

	simple_heap_update(row.catalog, &newtup->t_self, newtup);
	// Comes after the update, because the index entries must point at the place where the new row
	// version was stored. row.tuple still shows the old contents afterwards.
	CatalogUpdateIndexes(row.catalog, newtup);
	heap_freetuple(newtup);
}

void
require_extension_owner(Oid extOid, const char *extName)
{
	if (!vq_extension_ownercheck(extOid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_EXTENSION, extName);
}

/* The extensions a control requires, each installed; their OIDs and, in *schemas, their schemas. */
List *
required_extensions(const ExtensionControlData *control, List **schemas)
{
	// The two result lists run in parallel: entry i of *schemas is the schema of the extension at
	// entry i of the returned list. Both are NIL when the control requires nothing.
	List	   *oids = NIL;
	ListElement *cell;

	*schemas = NIL;
	foreach(cell, control->requires_)
	{
		const char *reqname = static_cast<const char *>(lfirst(cell));
		// The lookup tolerates a missing name so that the error below can say it was a requirement
		// that failed.
		const Oid	reqid = get_extension_oid(reqname, true);

		if (!OidIsValid(reqid))
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("required extension \"%s\" is not installed", reqname)));
		oids = lappend_oid(oids, reqid);
		*schemas = lappend_oid(*schemas, extension_schema_oid(reqid));
	}
	return oids;
}

void
record_required_extensions(Oid extOid, List *requiredExtensions)
{
	const ObjectAddress myself = {relation_oid::vq_extension, extOid, 0};
	ListElement *cell;

	foreach(cell, requiredExtensions)
	{
		const ObjectAddress other = {relation_oid::vq_extension, lfirst_oid(cell), 0};

		// The dependent comes first: this extension needs the other one. A normal dependency makes
		// a plain DROP of the required extension fail while this one exists, and CASCADE take
		// both.
		recordDependencyOn(&myself, &other, DEPENDENCY_NORMAL);
	}
}

/* Reads an option that may be given once; the value of the one given before is in *seen. */
const char *
single_option(DefElem *def, const char *seen)
{
	// A null seen means the option has not come up yet. With new_version given twice, the first
	// call returns its string, the caller stores it, and the second call finds it here and fails.
	if (seen != nullptr)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
	return strVal(def->arg);
}

/* The version an option or the control names; validated. */
const char *
target_version(const char *option, const ExtensionControlData *control)
{
	// An explicit option beats the control's default. The default may be absent, so null is still
	// possible after this line.
	const char *version = option != nullptr ? option : control->default_version;

	if (version == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("version to install must be specified")));
	// Checks the name whichever source it came from, the statement or the control file.
	check_valid_version_name(version);
	return version;
}

/* The schema CREATE EXTENSION installs into; created when the control names one that is missing. */
Oid
choose_schema(const char *extName, const ExtensionControlData *control, const char *schemaOption,
			  const char **schemaName)
{
	if (schemaOption != nullptr)
	{
		// A schema fixed by the control may be repeated but not overridden: with "a" in the
		// control, the option "a" passes and "b" is an error.
		if (control->schema != nullptr && strcmp(control->schema, schemaOption) != 0)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("extension \"%s\" must be installed in schema \"%s\"", extName, control->schema)));
		*schemaName = schemaOption;
		// A schema named by the user has to exist already; only one named by the control is
		// created on demand.
		return get_namespace_oid(schemaOption, false);
	}
	if (control->schema != nullptr)
	{
		*schemaName = control->schema;

		Oid			schemaOid = get_namespace_oid(control->schema, true);

		if (!OidIsValid(schemaOid))
		{
			CreateSchemaStmt *csstmt = makeNode(CreateSchemaStmt);

			csstmt->schema_name = pstrdup(control->schema);
			(void) CreateSchemaCommand(csstmt, nullptr);
			// Looks the new schema up by name again, this time treating its absence as an error,
			// so the OID returned is valid.
			schemaOid = get_namespace_oid(control->schema, false);
		}
		return schemaOid;
	}

	// With neither an option nor a control schema, the first schema of the search path is the
	// target. The false leaves out schemas that are searched implicitly, such as the system
	// catalog.
	List	   *path = fetch_search_path(false);
	// An empty path and a first entry whose schema no longer has a name both give null here and
	// end in the same error.
	const char *first = path != NIL ? get_namespace_name(list_nth_oid(path, 0)) : nullptr;

	if (first == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_SCHEMA_NAME),
				 errmsg("no schema has been selected to create in")));
	*schemaName = first;
	return list_nth_oid(path, 0);
}

/* The members of an extension, in the order of the dependency catalog's reference index. */
List *
extension_members(Oid extOid)
{
	Relation	depRel = heap_open(relation_oid::vq_depend, AccessShareLock);
	ScanKeyData keys[3];
	const int	nkeys = depend_keys(keys, true, relation_oid::vq_extension, extOid, true, 0);
	SysScanDescriptor scan = systable_beginscan(depRel, kDependReferenceIndex, true, SnapshotNow, nkeys, keys);
	List	   *members = NIL;
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(tup);

		// Other extensions that require this one also refer to it, through normal dependencies.
		// They are not members and must not be moved along with it.
		if (dep->deptype != DEPENDENCY_EXTENSION)
			continue;
		// Membership is recorded for whole objects, so a reference from a column or other part
		// means the catalog is damaged.
		if (dep->objsubid != 0)
			elog(ERROR, "extension should not have a sub-object dependency");

		// Copied into its own allocation because dep points into the scan, which ends before the
		// list is used.
		auto	   *member = static_cast<ObjectAddress *>(palloc(sizeof(ObjectAddress)));

		*member = {dep->classid, dep->objid, 0};
		members = lappend(members, member);
	}
	systable_endscan(scan);
	relation_close(depRel, AccessShareLock);
	return members;
}

/* The elements of a one-dimensional array column without nulls, or the internal error named. */
void
array_elements(Datum value, Oid elemtype, const char *fault, Datum **elems, int *nelems)
{
	// The elements handed back may point into this detoasted array, so it must outlive them and is
	// not freed here.
	auto	   *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));

	// The dimension count is tested first because the lower bound exists only if there is a
	// dimension. An empty array has zero dimensions and is rejected as well, so a row with no
	// entries must hold null instead.
	if (array->dim_count != 1 || ARR_LBOUND(array)[0] != 1 || ARR_HASNULL(array) || array->element_oid != elemtype)
		elog(ERROR, "%s", fault);
	// OIDs are fixed-width and passed by value, text is variable-length and passed by reference;
	// the layout given has to fit the element type. The null-flag output can be omitted since
	// arrays with nulls were refused above.
	if (elemtype == type_oid::oid)
		deconstruct_array(array, elemtype, sizeof(Oid), true, 'i', elems, nullptr, nelems);
	else
		deconstruct_array(array, elemtype, -1, false, 'i', elems, nullptr, nelems);
}

Datum
oid_array(Datum *elems, int n)
{
	// Gives a one-dimensional array with lower bound 1, the form array_elements accepts, provided
	// n is at least 1. With n of 0 the array would have no dimension and be refused on the next
	// read.
	return PointerGetDatum(construct_array(elems, n, type_oid::oid, sizeof(Oid), true, 'i'));
}

Datum
text_array(Datum *elems, int n)
{
	return PointerGetDatum(construct_array(elems, n, type_oid::text, -1, false, 'i'));
}

constexpr const char *kConfigFault = "extconfig is not a 1-D Oid array";
constexpr const char *kConditionFault = "extcondition is not a 1-D text array";
constexpr const char *kMismatchFault = "extconfig and extcondition arrays do not match";

}								/* namespace */

char *
get_extension_name(Oid ext_oid)
{
	ExtensionRow row = open_extension_row(ext_oid, nullptr, AccessShareLock);
	// The copy is needed because the name lies inside the row that close() lets go. An unknown OID
	// yields null rather than an error, so callers decide what that means.
	char	   *name = row.tuple != nullptr ? pstrdup(NameStr(extension_form(row.tuple)->extname)) : nullptr;

	row.close(AccessShareLock);
	return name;
}

Oid
extension_schema_oid(Oid ext_oid)
{
	ExtensionRow row = open_extension_row(ext_oid, nullptr, AccessShareLock);
	// An unknown OID gives InvalidOid, not an error.
	const Oid	nspOid = row.tuple != nullptr ? extension_form(row.tuple)->extnamespace : InvalidOid;

	row.close(AccessShareLock);
	return nspOid;
}

Oid
InsertExtensionTuple(const char *extName, Oid extOwner, Oid schemaOid, bool relocatable, const char *extVersion,
					 Datum extConfig, bool configNull, Datum extCondition, bool conditionNull,
					 List *requiredExtensions)
{
	Relation	rel = heap_open(relation_oid::vq_extension, RowExclusiveLock);
	Datum		values[Natts_vq_extension];
	bool		nulls[Natts_vq_extension] = {};
	NameData	name;

	// The column is a fixed-width name, so the string goes through a full NameData buffer.
	// heap_form_tuple copies it, which lets the buffer live on the stack.
	namestrcpy(&name, extName);
	values[Anum_vq_extension_extname - 1] = PointerGetDatum(&name);
	values[Anum_vq_extension_extrole - 1] = ObjectIdGetDatum(extOwner);
	values[Anum_vq_extension_extnamespace - 1] = ObjectIdGetDatum(schemaOid);
	values[Anum_vq_extension_extrelocatable - 1] = BoolGetDatum(relocatable);
	values[Anum_vq_extension_extversion - 1] = PointerGetDatum(cstring_to_text(extVersion));
	values[Anum_vq_extension_extconfig - 1] = configNull ? 0 : extConfig;
	nulls[Anum_vq_extension_extconfig - 1] = configNull;
	values[Anum_vq_extension_extcondition - 1] = conditionNull ? 0 : extCondition;
	nulls[Anum_vq_extension_extcondition - 1] = conditionNull;

	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	// The insert assigns the OID, so the dependency records below cannot be written any earlier.
	const Oid	extOid = simple_heap_insert(rel, tuple);

	CatalogUpdateIndexes(rel, tuple);
	heap_freetuple(tuple);
	relation_close(rel, RowExclusiveLock);

	const ObjectAddress myself = {relation_oid::vq_extension, extOid, 0};
	const ObjectAddress nsp = {relation_oid::vq_namespace, schemaOid, 0};

	recordDependencyOnOwner(relation_oid::vq_extension, extOid, extOwner);
	// The extension depends on its schema, so dropping the schema without CASCADE fails while the
	// extension is installed.
	recordDependencyOn(&myself, &nsp, DEPENDENCY_NORMAL);
	record_required_extensions(extOid, requiredExtensions);
	// Runs last so that a hook finds the row and its dependencies already recorded.
	InvokeObjectPostCreateHook(relation_oid::vq_extension, extOid, 0);
	return extOid;
}

void
RemoveExtensionById(Oid extId)
{
	// A script may not remove its own extension, since the commands around it still need the row.
	// Removing a different extension passes this test.
	if (creating_extension && extId == CurrentExtensionObject)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("cannot drop extension \"%s\" because it is being modified", get_extension_name(extId))));
	vq_remove_row_by_oid(relation_oid::vq_extension, index_oid::vq_extension_oid_index, extId,
						 "could not find tuple for extension %u");
}

Oid
CreateExtension(CreateExtensionDefStmt *stmt)
{
	const char *extName = stmt->extension_name;
	const Oid	extowner = GetUserId();

	check_valid_extension_name(extName);
	// Comes before the nesting test, so IF NOT EXISTS for an installed extension gives the notice
	// even inside a running script.
	if (OidIsValid(get_extension_oid(extName, true)))
	{
		if (stmt->if_not_exists)
		{
			ereport(NOTICE,
					(errcode(ERRCODE_DUPLICATE_OBJECT),
					 errmsg("extension \"%s\" already exists, skipping", extName)));
			// InvalidOid tells the caller that nothing was created.
			return InvalidOid;
		}
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("extension \"%s\" already exists", extName)));
	}
	if (creating_extension)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("nested CREATE EXTENSION is not supported")));

	const ExtensionControlData *pcontrol = load_primary_control(extName);
	const char *schemaOption = nullptr;
	const char *versionOption = nullptr;
	const char *oldVersion = nullptr;
	ListElement *cell;

	foreach(cell, stmt->options)
	{
		auto	   *def = static_cast<DefElem *>(lfirst(cell));

		if (strcmp(def->defname, "schema") == 0)
			schemaOption = single_option(def, schemaOption);
		else if (strcmp(def->defname, "new_version") == 0)
			versionOption = single_option(def, versionOption);
		else if (strcmp(def->defname, "old_version") == 0)
			oldVersion = single_option(def, oldVersion);
		else
			elog(ERROR, "unrecognized option: %s", def->defname);
	}

	const char *versionName = target_version(versionOption, pcontrol);
	List	   *updateVersions = NIL;

	if (oldVersion != nullptr)
	{
		check_valid_version_name(oldVersion);
		// The code below takes the first step of the path, and a version leads to itself in no
		// steps, so equal versions are refused here.
		if (strcmp(oldVersion, versionName) == 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("FROM version must be different from installation target version \"%s\"",
							versionName)));

		// For example, FROM 1.0 to target 1.2 by way of 1.1 gives the path 1.1, 1.2. versionName
		// becomes 1.1 and updateVersions keeps 1.2, so the row is first inserted as 1.1 after
		// which ApplyExtensionUpdates takes it from 1.1 to 1.2.
		List	   *path = identify_update_path(pcontrol, oldVersion, versionName);

		/* The first script goes from the FROM version to the first step; the rest are later updates. */
		versionName = static_cast<const char *>(list_nth(path, 0));
		updateVersions = list_delete_first(path);
	}

	// The schema, the relocatable flag, the requirements and the comment come from the control for
	// this version. The primary control is kept because each later update step derives its own
	// from it.
	const ExtensionControlData *control = load_version_control(pcontrol, versionName);
	const char *schemaName;
	const Oid	schemaOid = choose_schema(extName, control, schemaOption, &schemaName);
	List	   *requiredSchemas;
	List	   *requiredExtensions = required_extensions(control, &requiredSchemas);
	// The row has to be in place before the script runs: the script's objects become members of
	// this OID, and vq_extension_config_dump updates this row. Both configuration columns start as
	// null, meaning no tables.
	const Oid	extOid = InsertExtensionTuple(control->name, extowner, schemaOid, control->relocatable, versionName,
											  0, true, 0, true, requiredExtensions);

	if (control->comment != nullptr)
		CreateComments(extOid, relation_oid::vq_extension, 0, control->comment);

	// oldVersion is null for a plain installation and names the FROM version otherwise.
	execute_extension_script(extOid, control, oldVersion, versionName, requiredSchemas, schemaName);
	// Does nothing when updateVersions is NIL, which is the case without FROM and also when the
	// FROM path has a single step.
	ApplyExtensionUpdates(extOid, pcontrol, versionName, updateVersions);
	return extOid;
}

Oid
ExecAlterExtensionStmt(AlterExtensionStmt *stmt)
{
	if (creating_extension)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("nested ALTER EXTENSION is not supported")));

	ExtensionRow row = open_extension_row(InvalidOid, stmt->extension_name, AccessShareLock);

	if (row.tuple == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("extension \"%s\" does not exist", stmt->extension_name)));

	const Oid	extOid = HeapTupleGetOid(row.tuple);
	bool		isnull;
	const Datum versionDatum = heap_getattr(row.tuple, Anum_vq_extension_extversion, RelationGetDescr(row.catalog),
											&isnull);

	if (isnull)
		elog(ERROR, "extversion is null");

	// Makes a separate string, so the version stays usable after the row is closed just below.
	const char *oldVersion = text_to_cstring(reinterpret_cast<text *>(VQ_DETOAST_DATUM(versionDatum)));

	row.close(AccessShareLock);
	require_extension_owner(extOid, stmt->extension_name);

	const ExtensionControlData *pcontrol = load_primary_control(stmt->extension_name);
	const char *versionOption = nullptr;
	ListElement *cell;

	foreach(cell, stmt->options)
	{
		auto	   *def = static_cast<DefElem *>(lfirst(cell));

		if (strcmp(def->defname, "new_version") != 0)
			elog(ERROR, "unrecognized option: %s", def->defname);
		versionOption = single_option(def, versionOption);
	}

	const char *versionName = target_version(versionOption, pcontrol);

	// An update to the installed version is a notice and not an error; InvalidOid reports that
	// nothing changed.
	if (strcmp(oldVersion, versionName) == 0)
	{
		ereport(NOTICE,
				(errmsg("version \"%s\" of extension \"%s\" is already installed", versionName,
						stmt->extension_name)));
		return InvalidOid;
	}
	// The path begins after the installed version: with 1.0 installed and 1.2 wanted by way of
	// 1.1, the steps are 1.1 and then 1.2.
	ApplyExtensionUpdates(extOid, pcontrol, oldVersion, identify_update_path(pcontrol, oldVersion, versionName));
	return extOid;
}

void
ApplyExtensionUpdates(Oid extensionOid, const ExtensionControlData *pcontrol, const char *initialVersion,
					  List *updateVersions)
{
	const char *oldVersion = initialVersion;
	ListElement *cell;

	foreach(cell, updateVersions)
	{
		const char *versionName = static_cast<const char *>(lfirst(cell));
		const ExtensionControlData *control = load_version_control(pcontrol, versionName);
		// Opened anew for each step, because the previous step replaced the row and its script may
		// have changed it again. Updating from an older copy would clash with those changes.
		ExtensionRow row = existing_extension_row(extensionOid, RowExclusiveLock);
		// The schema is taken from the row and not from the control, so an update leaves the
		// extension where it was installed.
		const char *schemaName = get_namespace_name(extension_form(row.tuple)->extnamespace);
		Datum		values[Natts_vq_extension] = {};
		bool		nulls[Natts_vq_extension] = {};
		bool		replace[Natts_vq_extension] = {};

		values[Anum_vq_extension_extrelocatable - 1] = BoolGetDatum(control->relocatable);
		replace[Anum_vq_extension_extrelocatable - 1] = true;
		values[Anum_vq_extension_extversion - 1] = PointerGetDatum(cstring_to_text(versionName));
		replace[Anum_vq_extension_extversion - 1] = true;
		// The row shows the new version before its script runs. If the script fails, the abort
		// takes this change back too.
		update_extension_row(row, values, nulls, replace);
		row.close(RowExclusiveLock);

		List	   *requiredSchemas;
		List	   *requiredExtensions = required_extensions(control, &requiredSchemas);

		(void) deleteDependencyRecordsForClass(relation_oid::vq_extension, extensionOid, relation_oid::vq_extension,
											   DEPENDENCY_NORMAL);
		// The old requirement records were deleted just above. That deletion was limited to normal
		// dependencies on extensions, so the one on the schema stays. If 1.0 required a and 1.1
		// requires b, only b is recorded after this step.
		record_required_extensions(extensionOid, requiredExtensions);
		InvokeObjectPostAlterHook(relation_oid::vq_extension, extensionOid, 0);
		execute_extension_script(extensionOid, control, oldVersion, versionName, requiredSchemas, schemaName);
		// The next step starts from the version this one reached, which selects the script that
		// joins the two.
		oldVersion = versionName;
	}
}

Oid
AlterExtensionNamespace(List *names, const char *newschema)
{
	if (list_length(names) != 1)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("extension name cannot be qualified")));

	const char *extName = strVal(list_nth(names, 0));
	const Oid	extOid = get_extension_oid(extName, false);
	const Oid	nspOid = LookupCreationNamespace(newschema);

	require_extension_owner(extOid, extName);

	const AclResult aclresult = vq_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, newschema);
	// The extension depends on its schema and a member depends on its extension, so this move
	// would make the two depend on each other.
	if (getExtensionOfObject(relation_oid::vq_namespace, nspOid) == extOid)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("cannot move extension \"%s\" into schema \"%s\" because the extension contains the schema",
						extName, newschema)));

	ExtensionRow row = existing_extension_row(extOid, RowExclusiveLock);
	const FormData_vq_extension *form = extension_form(row.tuple);
	// Copied out because form points into the row, while the dependency change at the end needs
	// the old schema after the row is closed.
	const Oid	rowNspOid = form->extnamespace;

	// Tested ahead of the relocatable flag, so naming the current schema is a no-op even for an
	// extension that cannot be moved.
	if (rowNspOid == nspOid)
	{
		row.close(RowExclusiveLock);
		return InvalidOid;
	}
	if (!form->extrelocatable)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("extension \"%s\" does not support SET SCHEMA", extName)));

	// One collection is shared by the calls for all members, so an object already moved along with
	// an earlier member can be recognised when its own turn comes.
	ObjectAddresses *objsMoved = new_object_addresses();
	Oid			oldNspOid = InvalidOid;
	ListElement *cell;

	foreach(cell, extension_members(extOid))
	{
		const auto *member = static_cast<const ObjectAddress *>(lfirst(cell));
		const Oid	memberOldNsp = AlterObjectNamespace_oid(member->classId, member->objectId, nspOid, objsMoved);

		// Kinds of object that live in no schema report InvalidOid and take no part in the
		// comparison.
		if (!OidIsValid(memberOldNsp))
			continue;
		// The first member with a schema sets the one the others must match. With members in s1,
		// s1 and s2, the third raises the error, and the abort undoes the two moves already made.
		if (!OidIsValid(oldNspOid))
			oldNspOid = memberOldNsp;
		else if (memberOldNsp != oldNspOid)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("extension \"%s\" does not support SET SCHEMA", extName),
					 errdetail("%s is not in the extension's schema \"%s\"", getObjectDescription(member),
							   get_namespace_name(oldNspOid))));
	}
	free_object_addresses(objsMoved);

	Datum		values[Natts_vq_extension] = {};
	bool		nulls[Natts_vq_extension] = {};
	bool		replace[Natts_vq_extension] = {};

	values[Anum_vq_extension_extnamespace - 1] = ObjectIdGetDatum(nspOid);
	replace[Anum_vq_extension_extnamespace - 1] = true;
	update_extension_row(row, values, nulls, replace);
	row.close(RowExclusiveLock);

	/* The schema dependency follows the row, whether or not a member had a schema. */
	(void) changeDependencyFor(relation_oid::vq_extension, extOid, relation_oid::vq_namespace, rowNspOid, nspOid);
	InvokeObjectPostAlterHook(relation_oid::vq_extension, extOid, 0);
	return extOid;
}

Oid
ExecAlterExtensionContentsStmt(AlterExtensionContentsStmt *stmt)
{
	const Oid	extOid = get_extension_oid(stmt->extension_name, false);

	require_extension_owner(extOid, stmt->extension_name);

	// Filled in by the lookup when the object is a relation and left null for other kinds, which
	// is why the close at the end is conditional.
	Relation	relation = nullptr;
	const ObjectAddress object = get_object_address(stmt->object_type, stmt->object_name, stmt->object_arguments,
													&relation, ShareUpdateExclusiveLock, false);

	// Owning the extension is not enough; the user must own the object as well.
	check_object_ownership(GetUserId(), stmt->object_type, object, stmt->object_name, stmt->object_arguments,
						   relation);

	const Oid	oldExtension = getExtensionOfObject(object.classId, object.objectId);

	// A positive action means ADD, anything else means DROP.
	if (stmt->action > 0)
	{
		// An object belongs to one extension at most, so even being a member of this same
		// extension is an error.
		if (OidIsValid(oldExtension))
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("%s is already a member of extension \"%s\"", getObjectDescription(&object),
							get_extension_name(oldExtension))));
		// The same circle that SET SCHEMA refuses, reached from the other side: a schema cannot be
		// a member of an extension that is installed in it.
		if (object.classId == relation_oid::vq_namespace && object.objectId == extension_schema_oid(extOid))
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("cannot add schema \"%s\" to extension \"%s\" because the schema contains the extension",
							get_namespace_name(object.objectId), stmt->extension_name)));

		const ObjectAddress extension = {relation_oid::vq_extension, extOid, 0};

		recordDependencyOn(&object, &extension, DEPENDENCY_EXTENSION);
	}
	else
	{
		// Covers an object in no extension, where oldExtension is InvalidOid, as well as one that
		// belongs to another extension.
		if (oldExtension != extOid)
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("%s is not a member of extension \"%s\"", getObjectDescription(&object),
							stmt->extension_name)));
		// One membership record is expected, as ADD refuses a second; any other count points to a
		// damaged catalog.
		if (deleteDependencyRecordsForClass(object.classId, object.objectId, relation_oid::vq_extension,
											DEPENDENCY_EXTENSION) != 1)
			elog(ERROR, "unexpected number of extension dependency records");
		// extconfig lists relations only. The entry must go with the membership, or the row would
		// keep naming a table the extension no longer has.
		if (object.classId == relation_oid::vq_class)
			extension_config_remove(extOid, object.objectId);
	}

	InvokeObjectPostAlterHook(relation_oid::vq_extension, extOid, 0);
	// NoLock keeps the lock taken by the lookup until the transaction ends, so the relation stays
	// protected until the change commits.
	if (relation != nullptr)
		relation_close(relation, NoLock);
	return extOid;
}

Datum
vq_extension_config_dump(VQ_FUNCTION_ARGS)
{
	const Oid	tableoid = VQ_GETARG_OID(0);
	text	   *condition = VQ_GETARG_TEXT_P(1);

	if (!creating_extension)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s can only be called from an SQL script executed by CREATE EXTENSION",
						"vq_extension_config_dump()")));

	const char *tablename = get_rel_name(tableoid);

	if (tablename == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_TABLE),
				 errmsg("OID %u does not refer to a table", tableoid)));
	// The table must already be a member, so the script has to create it before registering it. A
	// table in no extension fails here too.
	if (getExtensionOfObject(relation_oid::vq_class, tableoid) != CurrentExtensionObject)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("table \"%s\" is not a member of the extension being created", tablename)));

	ExtensionRow row = existing_extension_row(CurrentExtensionObject, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(row.catalog);
	bool		configNull;
	bool		conditionNull;
	const Datum configDatum = heap_getattr(row.tuple, Anum_vq_extension_extconfig, desc, &configNull);
	const Datum conditionDatum = heap_getattr(row.tuple, Anum_vq_extension_extcondition, desc, &conditionNull);
	Datum	   *configs = nullptr;
	int			nconfigs = 0;
	// With extconfig null, no entries and position 0 together say "not listed, goes first", so the
	// code below needs no separate case for it.
	int			position = 0;	/* 0-based */

	if (!configNull)
	{
		array_elements(configDatum, type_oid::oid, kConfigFault, &configs, &nconfigs);
		// Stops at the table's entry, or at nconfigs when the table is not listed.
		while (position < nconfigs && DatumGetObjectId(configs[position]) != tableoid)
			position++;
	}

	Datum	   *conditions = nullptr;
	int			nconditions = 0;

	if (conditionNull)
	{
		// Both columns must be null together; a table without its condition means the row is
		// damaged.
		if (nconfigs != 0)
			elog(ERROR, "%s", kMismatchFault);
	}
	else
	{
		array_elements(conditionDatum, type_oid::text, kConditionFault, &conditions, &nconditions);
		if (nconditions != nconfigs)
			elog(ERROR, "%s", kMismatchFault);
	}

	/* A table listed already keeps its place; a new one goes at the end of both arrays. */
	const int	n = position < nconfigs ? nconfigs : nconfigs + 1;
	// With tables 16400 and 16410 listed, adding 16420 gives position 2 and n 3, and the new entry
	// fills the last slot. Registering 16410 again gives position 1 and n 2, so just its condition
	// changes.
	Datum	   *newConfigs = static_cast<Datum *>(palloc(sizeof(Datum) * n));
	Datum	   *newConditions = static_cast<Datum *>(palloc(sizeof(Datum) * n));

	for (int i = 0; i < nconfigs; i++)
	{
		newConfigs[i] = configs[i];
		newConditions[i] = conditions[i];
	}
	// Written after the copy loop so that, for a table listed already, the new condition replaces
	// the copied one.
	newConfigs[position] = ObjectIdGetDatum(tableoid);
	newConditions[position] = PointerGetDatum(condition);

	Datum		values[Natts_vq_extension] = {};
	bool		nulls[Natts_vq_extension] = {};
	bool		replace[Natts_vq_extension] = {};

	values[Anum_vq_extension_extconfig - 1] = oid_array(newConfigs, n);
	replace[Anum_vq_extension_extconfig - 1] = true;
	values[Anum_vq_extension_extcondition - 1] = text_array(newConditions, n);
	replace[Anum_vq_extension_extcondition - 1] = true;
	update_extension_row(row, values, nulls, replace);
	row.close(RowExclusiveLock);
	VQ_RETURN_VOID();
}

void
extension_config_remove(Oid extensionoid, Oid tableoid)
{
	ExtensionRow row = existing_extension_row(extensionoid, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(row.catalog);
	bool		configNull;
	bool		conditionNull;
	const Datum configDatum = heap_getattr(row.tuple, Anum_vq_extension_extconfig, desc, &configNull);
	Datum	   *configs;
	int			nconfigs;
	int			position = 0;

	// Null means no table was registered. A table without an entry is no error, since DROP calls
	// this for any relation.
	if (configNull)
	{
		row.close(RowExclusiveLock);
		return;
	}
	array_elements(configDatum, type_oid::oid, kConfigFault, &configs, &nconfigs);
	while (position < nconfigs && DatumGetObjectId(configs[position]) != tableoid)
		position++;
	if (position == nconfigs)
	{
		row.close(RowExclusiveLock);
		return;
	}

	const Datum conditionDatum = heap_getattr(row.tuple, Anum_vq_extension_extcondition, desc, &conditionNull);
	Datum	   *conditions;
	int			nconditions;

	if (conditionNull)
		elog(ERROR, "%s", kMismatchFault);
	array_elements(conditionDatum, type_oid::text, kConditionFault, &conditions, &nconditions);
	if (nconditions != nconfigs)
		elog(ERROR, "%s", kMismatchFault);

	// Closes the gap in both arrays at once so the pairs stay aligned. With 16400, 16410 and 16420
	// and position 1, slot 2 moves into slot 1; the stale last slot is cut off by n, which is then
	// 2.
	for (int i = position; i + 1 < nconfigs; i++)
	{
		configs[i] = configs[i + 1];
		conditions[i] = conditions[i + 1];
	}

	const int	n = nconfigs - 1;
	Datum		values[Natts_vq_extension] = {};
	bool		nulls[Natts_vq_extension] = {};
	bool		replace[Natts_vq_extension] = {};

	replace[Anum_vq_extension_extconfig - 1] = true;
	replace[Anum_vq_extension_extcondition - 1] = true;
	// Removing the last entry stores null in both columns, because array_elements refuses an empty
	// array and the readers take null as no tables.
	nulls[Anum_vq_extension_extconfig - 1] = n == 0;
	nulls[Anum_vq_extension_extcondition - 1] = n == 0;
	if (n > 0)
	{
		values[Anum_vq_extension_extconfig - 1] = oid_array(configs, n);
		values[Anum_vq_extension_extcondition - 1] = text_array(conditions, n);
	}
	update_extension_row(row, values, nulls, replace);
	row.close(RowExclusiveLock);
}
