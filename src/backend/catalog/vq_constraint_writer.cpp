/*
 * vq_constraint_writer.cpp
 *	  Writing vq_constraint rows.
 *
 * A constraint row is written with the dependencies that keep it alive
 * exactly as long as what it constrains: automatic ones on its columns
 * (or its table, or its domain), normal ones on a referenced table and on
 * the operators of a foreign key and on whatever a CHECK expression
 * mentions.  The index of a unique, primary-key or exclusion constraint
 * depends on the constraint, not the other way round (index.cpp records
 * that).  Names are not unique in the catalog: ChooseConstraintName
 * avoids every name of the schema, and the by-name lookups report
 * duplicates.
 */
#include "vortaq.h"

#include "catalog/vq_constraint_writer.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "nodes/primnodes.h"
#include "port/vq_snprintf.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{


/* The longest name a name field holds. */
constexpr int kMaxNameLen = NAMEDATALEN - 1;

// Builds the int2 array for conkey and confkey. The length, by-value flag and alignment passed to
// construct_array describe int2 and must match the element type.
Datum
int2_array(const int16 *values, int n)
{
	Datum	   *elems = palloc_array<Datum>(static_cast<Size>(n));

	for (int i = 0; i < n; i++)
		elems[i] = Int16GetDatum(values[i]);
	return PointerGetDatum(construct_array(elems, n, type_oid::int2, 2, true, 's'));
}

// The same for OIDs, which are four bytes wide and aligned as integers; it serves the operator
// columns.
Datum
oid_array(const Oid *values, int n)
{
	Datum	   *elems = palloc_array<Datum>(static_cast<Size>(n));

	for (int i = 0; i < n; i++)
		elems[i] = ObjectIdGetDatum(values[i]);
	return PointerGetDatum(construct_array(elems, n, type_oid::oid, 4, true, 'i'));
}

/* The fixed part of a constraint row. */
FormData_vq_constraint *
constraint_struct(HeapTuple tuple)
{
	// The columns begin t_hoff bytes into the row, after its header and null bitmap. The pointer
	// is writable and refers to the tuple itself, so a caller that changes a field must hold its
	// own copy, as RenameConstraintById does.
	return reinterpret_cast<FormData_vq_constraint *>(reinterpret_cast<char *>(tuple->t_data) +
													  tuple->t_data->t_hoff);
}

/* Whether any constraint of the namespace has that name, whatever it belongs to. */
bool
name_used_in_namespace(Relation conDesc, const char *conname, Oid namespaceid)
{
	// One matching row is enough, and its owner is not looked at, so a table's constraint makes
	// the name taken for a domain as well.
	ScanKeyData keys[2];
	SysScanDescriptor scan = vq_constraint_name_scan(conDesc, conname, namespaceid, keys);
	const bool	found = systable_getnext(scan) != nullptr;

	systable_endscan(scan);
	return found;
}

/* A dependency on each of the relation's columns, or on the whole relation when there are none. */
void
record_on_columns(const ObjectAddress *depender, Oid relid, const int16 *columns, int ncolumns,
				  DependencyKind behavior)
{
	// A sub-object number of 0 means the whole relation. With no columns the loop below does
	// nothing, so exactly one of the two forms is recorded.
	if (ncolumns == 0)
	{
		const ObjectAddress relobject = {relation_oid::vq_class, relid, 0};

		recordDependencyOn(depender, &relobject, behavior);
	}
	for (int i = 0; i < ncolumns; i++)
	{
		const ObjectAddress relobject = {relation_oid::vq_class, relid, columns[i]};

		recordDependencyOn(depender, &relobject, behavior);
	}
}

/* The dependencies of a new constraint row, in the order the catalog keeps them. */
void
record_constraint_dependencies(Oid conOid, char constraintType, Oid relId, const int16 *constraintKey,
							   int constraintNKeys, Oid domainId, Oid indexRelId, Oid foreignRelId,
							   const int16 *foreignKey, const Oid *pfEqOp, const Oid *ppEqOp, const Oid *ffEqOp,
							   int foreignNKeys, Node *conExpr)
{
	// Object numbers of 0 among the arguments mean that the part does not apply, and each block
	// skips it. A domain's CHECK, for example, has domainId set and relId 0.
	const ObjectAddress conobject = {relation_oid::vq_constraint, conOid, 0};

	// Automatic dependencies make the constraint go away with any one of its columns, without a
	// cascade being asked for.
	if (OidIsValid(relId))
		record_on_columns(&conobject, relId, constraintKey, constraintNKeys, DEPENDENCY_AUTO);

	if (OidIsValid(domainId))
	{
		const ObjectAddress domobject = {relation_oid::vq_type, domainId, 0};

		recordDependencyOn(&conobject, &domobject, DEPENDENCY_AUTO);
	}

	// These are normal dependencies, unlike those on the constraint's own table, so dropping the
	// referenced table or key column is refused unless it cascades.
	if (OidIsValid(foreignRelId))
		record_on_columns(&conobject, foreignRelId, foreignKey, foreignNKeys, DEPENDENCY_NORMAL);

	/* A key constraint's index depends on the constraint instead. */
	if (OidIsValid(indexRelId) && constraintType == 'f')
	{
		const ObjectAddress relobject = {relation_oid::vq_class, indexRelId, 0};

		recordDependencyOn(&conobject, &relobject, DEPENDENCY_NORMAL);
	}

	// The three operator arrays run in parallel, one entry per key column. An operator equal to
	// the first is not recorded again: with pf 96, pp 96 and ff 94, the column gives two
	// dependencies, on 96 and on 94.
	for (int i = 0; i < foreignNKeys; i++)
	{
		ObjectAddress oprobject = {relation_oid::vq_operator, pfEqOp[i], 0};

		recordDependencyOn(&conobject, &oprobject, DEPENDENCY_NORMAL);
		if (ppEqOp[i] != pfEqOp[i])
		{
			oprobject.objectId = ppEqOp[i];
			recordDependencyOn(&conobject, &oprobject, DEPENDENCY_NORMAL);
		}
		if (ffEqOp[i] != pfEqOp[i])
		{
			oprobject.objectId = ffEqOp[i];
			recordDependencyOn(&conobject, &oprobject, DEPENDENCY_NORMAL);
		}
	}

	// relId tells which table the expression's column references belong to, so that they become
	// dependencies on those columns.
	if (conExpr != nullptr)
		recordDependencyOnSingleRelExpr(&conobject, conExpr, relId, DEPENDENCY_NORMAL, DEPENDENCY_NORMAL);
}

}								/* namespace */

// Starts a scan of the rows with this name in this schema. The caller supplies room for two keys,
// keeps conname valid while the scan runs, since the key holds only a pointer to it, and ends the
// scan itself. The index is not unique, so several rows may come back.
SysScanDescriptor
vq_constraint_name_scan(Relation conDesc, const char *conname, Oid namespaceId, ScanKeyData *keys)
{
	ScanKeyInit(&keys[0], Anum_vq_constraint_conname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(conname));
	ScanKeyInit(&keys[1], Anum_vq_constraint_connamespace, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(namespaceId));
	return systable_beginscan(conDesc, index_oid::vq_constraint_conname_connamespace_index, true, SnapshotNow, 2, keys);
}

// Writes one constraint row and its dependencies and returns its OID. No check for an existing
// name is made here; callers that care use ConstraintNameIsUsed or ChooseConstraintName first. The
// table's relchecks count is not changed here either, though RemoveConstraintById lowers it for a
// CHECK.
Oid
CreateConstraintEntry(const char *constraintName, Oid constraintNamespace, char constraintType,
					  bool isDeferrable, bool isDeferred, bool isValidated, Oid relId,
					  const int16 *constraintKey, int constraintNKeys, Oid domainId, Oid indexRelId,
					  Oid foreignRelId, const int16 *foreignKey, const Oid *pfEqOp, const Oid *ppEqOp,
					  const Oid *ffEqOp, int foreignNKeys, char foreignUpdateType, char foreignDeleteType,
					  char foreignMatchType, const Oid *exclOp, Node *conExpr, const char *conBin,
					  const char *conSrc, bool conIsLocal, int conInhCount, bool conNoInherit,
					  bool is_internal)
{
	Relation	conDesc = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	NameData	cname;
	Datum		values[Natts_vq_constraint] = {};
	bool		nulls[Natts_vq_constraint] = {};

	// The name column has a fixed width, so the string is copied into a padded buffer, which must
	// live until the row is formed.
	namestrcpy(&cname, constraintName);
	values[Anum_vq_constraint_conname - 1] = PointerGetDatum(&cname);
	values[Anum_vq_constraint_connamespace - 1] = ObjectIdGetDatum(constraintNamespace);
	values[Anum_vq_constraint_contype - 1] = CharGetDatum(constraintType);
	values[Anum_vq_constraint_condeferrable - 1] = BoolGetDatum(isDeferrable);
	values[Anum_vq_constraint_condeferred - 1] = BoolGetDatum(isDeferred);
	values[Anum_vq_constraint_convalidated - 1] = BoolGetDatum(isValidated);
	values[Anum_vq_constraint_conrelid - 1] = ObjectIdGetDatum(relId);
	values[Anum_vq_constraint_contypid - 1] = ObjectIdGetDatum(domainId);
	values[Anum_vq_constraint_conindid - 1] = ObjectIdGetDatum(indexRelId);
	values[Anum_vq_constraint_confrelid - 1] = ObjectIdGetDatum(foreignRelId);
	values[Anum_vq_constraint_confupdtype - 1] = CharGetDatum(foreignUpdateType);
	values[Anum_vq_constraint_confdeltype - 1] = CharGetDatum(foreignDeleteType);
	values[Anum_vq_constraint_confmatchtype - 1] = CharGetDatum(foreignMatchType);
	values[Anum_vq_constraint_conislocal - 1] = BoolGetDatum(conIsLocal);
	values[Anum_vq_constraint_coninheritcount - 1] = Int32GetDatum(conInhCount);
	values[Anum_vq_constraint_conlocalonly - 1] = BoolGetDatum(conNoInherit);

	// The columns from conkey to the end are the nullable ones. They all start as null and the
	// blocks below clear the flag for each one they fill, so a nullable column must not be placed
	// before conkey.
	for (int i = Anum_vq_constraint_conkey - 1; i < Natts_vq_constraint; i++)
		nulls[i] = true;
	if (constraintNKeys > 0)
	{
		values[Anum_vq_constraint_conkey - 1] = int2_array(constraintKey, constraintNKeys);
		nulls[Anum_vq_constraint_conkey - 1] = false;
	}
	// The four foreign-key columns are set together or stay null together; each array must hold
	// foreignNKeys entries.
	if (foreignNKeys > 0)
	{
		values[Anum_vq_constraint_confkey - 1] = int2_array(foreignKey, foreignNKeys);
		values[Anum_vq_constraint_conpfeqop - 1] = oid_array(pfEqOp, foreignNKeys);
		values[Anum_vq_constraint_conppeqop - 1] = oid_array(ppEqOp, foreignNKeys);
		values[Anum_vq_constraint_conffeqop - 1] = oid_array(ffEqOp, foreignNKeys);
		nulls[Anum_vq_constraint_confkey - 1] = nulls[Anum_vq_constraint_conpfeqop - 1] = false;
		nulls[Anum_vq_constraint_conppeqop - 1] = nulls[Anum_vq_constraint_conffeqop - 1] = false;
	}
	// An exclusion constraint has one operator per constrained column, so the length is
	// constraintNKeys, and exclOp must hold that many.
	if (exclOp != nullptr)
	{
		values[Anum_vq_constraint_conexclop - 1] = oid_array(exclOp, constraintNKeys);
		nulls[Anum_vq_constraint_conexclop - 1] = false;
	}
	if (conBin != nullptr)
	{
		values[Anum_vq_constraint_conbin - 1] = PointerGetDatum(cstring_to_text(conBin));
		nulls[Anum_vq_constraint_conbin - 1] = false;
	}
	if (conSrc != nullptr)
	{
		values[Anum_vq_constraint_consrc - 1] = PointerGetDatum(cstring_to_text(conSrc));
		nulls[Anum_vq_constraint_consrc - 1] = false;
	}

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(conDesc), values, nulls);
	// The insert assigns the OID under which the dependencies are recorded, so it has to come
	// first.
	const Oid	conOid = simple_heap_insert(conDesc, tup);

	CatalogUpdateIndexes(conDesc, tup);
	heap_freetuple(tup);
	relation_close(conDesc, RowExclusiveLock);

	record_constraint_dependencies(conOid, constraintType, relId, constraintKey, constraintNKeys, domainId,
								   indexRelId, foreignRelId, foreignKey, pfEqOp, ppEqOp, ffEqOp, foreignNKeys,
								   conExpr);

	// The hook runs last, when the row and its dependencies have all been written.
	InvokeObjectPostCreateHookArg(relation_oid::vq_constraint, conOid, 0, is_internal);
	return conOid;
}

// Whether this one table or domain already has a constraint of that name in the schema. A match on
// another owner does not count, unlike in name_used_in_namespace.
bool
ConstraintNameIsUsed(ConstraintCategory conCat, Oid objId, Oid objNamespace, const char *conname)
{
	bool		found = false;
	Relation	conDesc = heap_open(relation_oid::vq_constraint, AccessShareLock);
	ScanKeyData keys[2];
	SysScanDescriptor scan = vq_constraint_name_scan(conDesc, conname, objNamespace, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_constraint *con = constraint_struct(tup);

		// The category decides which owner column is compared, since a table and a domain could
		// have the same OID number in their separate catalogs.
		if ((conCat == CONSTRAINT_RELATION && con->conrelid == objId) ||
			(conCat == CONSTRAINT_DOMAIN && con->contypid == objId))
		{
			found = true;
			break;
		}
	}
	systable_endscan(scan);
	relation_close(conDesc, AccessShareLock);
	return found;
}

// Returns a newly allocated name that no constraint of the schema and no entry of others uses. The
// caller passes in others the names it has already picked but not yet written, which the catalog
// scan cannot find. The name is only chosen, not reserved.
char *
ChooseConstraintName(const char *name1, const char *name2, const char *label, Oid namespaceid, List *others)
{
	char		modlabel[NAMEDATALEN];
	int			pass = 0;
	char	   *conname = nullptr;
	Relation	conDesc = heap_open(relation_oid::vq_constraint, AccessShareLock);

	vq_snprintf(modlabel, sizeof(modlabel), "%s", label);
	// kMaxNameLen is the buffer's last index, so a longer label is cut to fit.
	modlabel[kMaxNameLen] = '\0';

	for (;;)
	{
		// The label is passed separately so that makeObjectName can shorten the other parts and
		// keep the counter intact; cutting the counter off would yield the same name again.
		conname = makeObjectName(name1, name2, modlabel);

		bool		found = false;
		const ListElement *cell;

		foreach(cell, others)
		{
			if (strcmp(static_cast<const char *>(lfirst(cell)), conname) == 0)
			{
				found = true;
				break;
			}
		}
		// The list is searched first, which saves a catalog scan when the name is already taken
		// there.
		if (!found)
			found = name_used_in_namespace(conDesc, conname, namespaceid);
		if (!found)
			break;

		/* Taken: the label gets the next counter. */
		pfree(conname);
		// The counter is added to the original label, not to the previous attempt: label "key"
		// gives key, key1, key2, and never key12 from key1.
		vq_snprintf(modlabel, sizeof(modlabel), "%s%d", label, ++pass);
	}

	relation_close(conDesc, AccessShareLock);
	return conname;
}

// Deletes the constraint row and, for a CHECK on a table, lowers that table's relchecks.
// Dependency records are not touched here.
void
RemoveConstraintById(Oid conId)
{
	Relation	conDesc = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	HeapTuple	tup = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(conId));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for constraint %u", conId);

	// con points into the cached row, which is therefore released only after the last use of con
	// and of tup.
	const FormData_vq_constraint *con = constraint_struct(tup);

	// A constraint must belong to a table or a domain. A domain's needs no work beyond deleting
	// the row, and one with neither owner is an error.
	if (OidIsValid(con->conrelid))
	{
		/* Kept to the end of the transaction. */
		Relation	rel = heap_open(con->conrelid, AccessExclusiveLock);

		// relchecks counts only CHECK constraints, so the other kinds leave the table's vq_class
		// row alone.
		if (con->contype == 'c')
		{
			Relation	vq_class = heap_open(relation_oid::vq_class, RowExclusiveLock);
			// The count is changed in place, so a private copy is needed; the cached row is shared
			// with other readers.
			HeapTuple	relTup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(con->conrelid));

			if (relTup == nullptr)
				elog(ERROR, "cache lookup failed for relation %u", con->conrelid);

			FormData_vq_class *classForm = const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(relTup));

			// Lowering a count of 0 would store a number that no longer matches the constraint
			// rows, so the mismatch is raised as an error.
			if (classForm->relchecks == 0)
				elog(ERROR, "relation \"%s\" has relchecks = 0", RelationGetRelationName(rel));
			classForm->relchecks--;

			/* The update invalidates the table's cache entry too. */
			simple_heap_update(vq_class, &relTup->t_self, relTup);
			CatalogUpdateIndexes(vq_class, relTup);
			heap_freetuple(relTup);
			relation_close(vq_class, RowExclusiveLock);
		}
		// Closing with NoLock drops the reference only; the exclusive lock taken above remains, so
		// others cannot use the table with the old constraint list before commit.
		relation_close(rel, NoLock);
	}
	else if (!OidIsValid(con->contypid))
		elog(ERROR, "constraint %u is not of a known type", conId);

	simple_heap_delete(conDesc, &tup->t_self);
	ReleaseSysCache(tup);
	relation_close(conDesc, RowExclusiveLock);
}

// Gives the constraint a new name unless its table or domain already uses it. Renaming a
// constraint to the name it already has fails too, because the check finds the constraint's own
// row.
void
RenameConstraintById(Oid conId, const char *newname)
{
	Relation	conDesc = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	// A copy is taken because the new name is written straight into the row.
	HeapTuple	tup = SearchSysCacheCopy(ConstraintByOid, ObjectIdGetDatum(conId));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for constraint %u", conId);

	FormData_vq_constraint *con = constraint_struct(tup);

	// The schema searched is the one stored in the constraint's own row.
	if (OidIsValid(con->conrelid) &&
		ConstraintNameIsUsed(CONSTRAINT_RELATION, con->conrelid, con->connamespace, newname))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("constraint \"%s\" for relation \"%s\" already exists", newname,
							   get_rel_name(con->conrelid))));
	if (OidIsValid(con->contypid) &&
		ConstraintNameIsUsed(CONSTRAINT_DOMAIN, con->contypid, con->connamespace, newname))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("constraint \"%s\" for domain %s already exists", newname,
							   format_type_be(con->contypid))));

	// The name field has a fixed width, so the new name overwrites it in place without changing
	// the row's size.
	namestrcpy(&con->conname, newname);
	simple_heap_update(conDesc, &tup->t_self, tup);
	CatalogUpdateIndexes(conDesc, tup);
	InvokeObjectPostAlterHook(relation_oid::vq_constraint, conId, 0);
	heap_freetuple(tup);
	relation_close(conDesc, RowExclusiveLock);
}

// Moves the constraints of one table, or of one domain when isType is set, to another schema.
// objsMoved is shared with the caller and collects what has been handled, so that a constraint
// reached twice is moved once.
void
AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType, ObjectAddresses *objsMoved)
{
	Relation	conRel = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	ScanKeyData key;

	// isType selects both the key column here and the index below; the two must name the same
	// column.
	ScanKeyInit(&key, isType ? Anum_vq_constraint_contypid : Anum_vq_constraint_conrelid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(ownerId));

	const Oid	index = isType ? index_oid::vq_constraint_contypid_index : index_oid::vq_constraint_conrelid_index;
	SysScanDescriptor scan = systable_beginscan(conRel, index, true, SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const ObjectAddress thisobj = {relation_oid::vq_constraint, HeapTupleGetOid(tup), 0};

		// Skipping comes before any change, so a constraint already in the list gets neither a
		// second update nor a second hook call.
		if (object_address_present(&thisobj, objsMoved))
			continue;

		/* Constraints have no dependency on their schema: only the row changes. */
		if (constraint_struct(tup)->connamespace == oldNspId)
		{
			// The scan's row must not be altered, so the schema is changed in a copy, whose t_self
			// still names the old row for the update.
			HeapTuple	copy = heap_copytuple(tup);

			constraint_struct(copy)->connamespace = newNspId;
			simple_heap_update(conRel, &copy->t_self, copy);
			CatalogUpdateIndexes(conRel, copy);
			heap_freetuple(copy);
		}
		// A constraint that was not in oldNspId still gets the hook call and is put in the list,
		// even though its row did not change.
		InvokeObjectPostAlterHook(relation_oid::vq_constraint, thisobj.objectId, 0);
		add_exact_object_address(&thisobj, objsMoved);
	}
	systable_endscan(scan);
	relation_close(conRel, RowExclusiveLock);
}
