/*
 * heap.cpp
 *	  Creation and removal of relations with their catalog rows.
 *
 * heap_create makes the relation-cache entry of a relation that has no
 * catalog rows yet and, when its kind has storage, its main fork;
 * heap_create_with_catalog does everything a new table-like relation
 * needs: the column checks, its OID, its row type and array type, its
 * class and column rows, its dependencies and, for an unlogged table, the
 * init fork.  Removal covers a whole relation, one column, statistics
 * and truncation.  Defaults and CHECK constraints are stored by
 * heap_constraints.cpp.
 */
#include "vortaq.h"

#include "catalog/heap.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/transam.h"
#include "access/tupmacs.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/storage.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_inherits.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_statistic.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "commands/tablecmds.h"
#include "commands/typecmds.h"
#include "commands/vq_remove_rows.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "port/vq_snprintf.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* Most user columns a relation may have. */
constexpr int kMaxUserColumns = 1600;

/* The system columns, in the order -1, -2, ... -7. */
const AttributeRecord kSystemColumns[] = {
	{0, "ctid", 27, 0, 6, -1, 0, -1, -1, false, 'p', 's', true, false, false, true, 0, 0},
	{0, "oid", 26, 0, 4, -2, 0, -1, -1, true, 'p', 'i', true, false, false, true, 0, 0},
	{0, "xmin", 28, 0, 4, -3, 0, -1, -1, true, 'p', 'i', true, false, false, true, 0, 0},
	{0, "cmin", 29, 0, 4, -4, 0, -1, -1, true, 'p', 'i', true, false, false, true, 0, 0},
	{0, "xmax", 28, 0, 4, -5, 0, -1, -1, true, 'p', 'i', true, false, false, true, 0, 0},
	{0, "cmax", 29, 0, 4, -6, 0, -1, -1, true, 'p', 'i', true, false, false, true, 0, 0},
	{0, "tableoid", 26, 0, 4, -7, 0, -1, -1, true, 'p', 'i', true, false, false, true, 0, 0},
};
// The count follows the table, seven entries now, and gives SystemAttributeDefinition its lower
// bound of -7. An added column must take the next lower number, because lookups by number go by
// position.
constexpr int kNumSystemColumns = sizeof(kSystemColumns) / sizeof(kSystemColumns[0]);

// Used when a relation is dropped. The three kinds named here must match the ones for which
// heap_create clears create_storage; otherwise a drop would leave files behind or schedule the
// removal of files that were never made.
bool
relkind_has_storage(char relkind)
{
	return relkind != RELKIND_VIEW && relkind != RELKIND_COMPOSITE_TYPE && relkind != RELKIND_FOREIGN_TABLE;
}

/* The relation's row type, and the array type when one is asked for. */
Oid
AddNewRelationType(const char *typeName, Oid typeNamespace, Oid new_rel_oid, char new_rel_kind, Oid ownerid,
				   Oid new_row_type, Oid new_array_type)
{
	// The row type stores the relation's OID and the OID of its array type, although the array
	// type itself is created only afterwards. Callers must go on with the returned OID, not with
	// new_row_type, which may be InvalidOid.
	return TypeCreate(new_row_type, typeName, typeNamespace, new_rel_oid, new_rel_kind, ownerid, -1,
					  TYPTYPE_COMPOSITE, 'C', false, ',', fn_oid::record_in, fn_oid::record_out,
					  fn_oid::record_recv, fn_oid::record_send, InvalidOid, InvalidOid, InvalidOid, InvalidOid, false,
					  new_array_type, InvalidOid, nullptr, nullptr, false, 'd', 'x', -1, 0, false,
					  InvalidOid);
}

// Completes the class row held in the relation's cache entry and then writes that same row to
// vq_class, so the open entry and the catalog agree. The row type must exist already, since its
// OID goes into reltype.
void
StoreNewClassRow(Relation vq_class_desc, Relation new_rel_desc, Oid new_rel_oid, Oid new_type_oid,
				 Oid reloftype, Oid relowner, char relkind, Datum relacl, Datum reloptions)
{
	FormData_vq_class *new_rel_reltup = new_rel_desc->classRow;

	if (relkind == RELKIND_SEQUENCE)
	{
		// A sequence is counted as one page with one row from the start; other kinds begin empty.
		new_rel_reltup->relpages = 1;
		new_rel_reltup->reltuples = 1;
	}
	else
	{
		new_rel_reltup->relpages = 0;
		new_rel_reltup->reltuples = 0;
	}
	new_rel_reltup->relallvisible = 0;

	/* Only kinds with rows of their own have transaction ids to freeze. */
	if (relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW || relkind == RELKIND_TOASTVALUE)
	{
		// The table is still empty and no transaction older than RecentXmin is running, so no row
		// stored later can carry an older id. An earlier value would only bring the next freezing
		// scan forward.
		new_rel_reltup->relfrozenxid = RecentXmin;
		new_rel_reltup->relminmxid = GetOldestMultiXactId();
	}
	else
	{
		new_rel_reltup->relfrozenxid = InvalidTransactionId;
		new_rel_reltup->relminmxid = InvalidMultiXactId;
	}
	new_rel_reltup->relowner = relowner;
	new_rel_reltup->reltype = new_type_oid;
	new_rel_reltup->reloftype = reloftype;
	// The descriptor must name the row type too, or rows described by it would not be recognised
	// as values of that type.
	new_rel_desc->tupleDesc->tdtypeid = new_type_oid;

	InsertVqClassTuple(vq_class_desc, new_rel_desc, new_rel_oid, relacl, reloptions);
}

// Writes one vq_attribute row for each user column, with its dependencies, and then the system
// columns the relation has. The indexes are opened once and shared by all the inserts.
void
StoreNewColumnRows(Relation rel, Oid new_rel_oid, TupleDesc tupdesc, char relkind, bool oidislocal,
				   int32 oidinhcount)
{
	Relation	vq_attribute = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	CatalogIndexSet indstate = CatalogOpenIndexes(vq_attribute);

	(void) rel;
	for (int i = 0; i < tupdesc->natts; i++)
	{
		// This points into the caller's descriptor, so the assignments below change it in place.
		// attnum is not set here: the descriptor must already number its columns 1, 2, 3 and so
		// on, because the dependency entries use i + 1.
		AttributeRecord *attr = tupdesc->attrs[i];

		attr->attrelid = new_rel_oid;
		// -1 selects the default statistics target, and a cached offset of -1 means not yet
		// computed.
		attr->attstattarget = -1;
		attr->attcacheoff = -1;
		InsertVqAttributeTuple(vq_attribute, attr, indstate);

		// The sub-id i + 1 ties the entry to the column rather than to the whole relation, so
		// dropping the type can take the one column with it instead of the table.
		const ObjectAddress myself = {relation_oid::vq_class, new_rel_oid, i + 1};
		const ObjectAddress referenced = {relation_oid::vq_type, attr->atttypid, 0};

		recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
		// Only a collation other than the default gets an entry; a column of a non-collatable type
		// has InvalidOid here and is skipped as well.
		if (OidIsValid(attr->attcollation) && attr->attcollation != collation_oid::default_)
		{
			const ObjectAddress collation = {relation_oid::vq_collation, attr->attcollation, 0};

			recordDependencyOn(&myself, &collation, DEPENDENCY_NORMAL);
		}
	}

	/* Views and composite types have no stored rows, so no system columns. */
	if (relkind != RELKIND_VIEW && relkind != RELKIND_COMPOSITE_TYPE)
	{
		for (int i = 0; i < kNumSystemColumns; i++)
		{
			// Work on a copy, since the table is constant and shared by all relations; attrelid is
			// 0 there and is filled in for this relation.
			AttributeRecord attStruct = kSystemColumns[i];

			if (attStruct.attnum == ObjectIdAttributeNumber)
			{
				// A relation without OIDs therefore gets six system rows instead of seven.
				if (!tupdesc->tdhasoid)
					continue;
				// Of the system columns only oid can be inherited, so it alone takes these two
				// values from the caller; the others keep the table's true and 0.
				attStruct.attislocal = oidislocal;
				attStruct.attinhcount = oidinhcount;
			}
			attStruct.attrelid = new_rel_oid;
			InsertVqAttributeTuple(vq_attribute, &attStruct, indstate);
		}
	}

	CatalogCloseIndexes(indstate);
	relation_close(vq_attribute, RowExclusiveLock);
}

/* Deletes the relation's vq_inherits rows. */
void
DeleteInheritanceRows(Oid relid)
{
	ScanKeyData key;

	// The key is the child side, so the rows that link this relation to its parents go. Rows that
	// name it as a parent are not matched.
	ScanKeyInit(&key, Anum_vq_inherits_inhrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
	(void) vq_remove_rows_by_key(relation_oid::vq_inherits, index_oid::vq_inherits_inhrelid_inhseqno_index, 1, &key);
}

/* Empties each index of the relation and builds it again (empty). */
void
TruncateAndRebuildIndexes(Relation heapRelation)
{
	// The heap must be truncated before this is called: index_build reads the heap, and the
	// indexes come out empty only because it finds no rows there.
	List	   *indexes = RelationGetIndexList(heapRelation);
	ListElement *cell;

	foreach(cell, indexes)
	{
		Relation	indexRelation = index_open(lfirst_oid(cell), AccessExclusiveLock);
		// Gathered before the index is emptied, as index_build needs the description of its
		// columns, expressions and predicate.
		IndexInfo  *indexInfo = BuildIndexInfo(indexRelation);

		RelationTruncate(indexRelation, 0);
		index_build(heapRelation, indexRelation, indexInfo, false, true);
		// NoLock keeps the exclusive lock until the transaction ends, so no other session can use
		// the index before the outcome is settled.
		index_close(indexRelation, NoLock);
	}
}

}								/* namespace */

// Splits a C struct into column values by walking it with the catalog's own descriptor. The
// struct's fields must match the first nfixed columns in order, size and alignment. Values passed
// by reference point into row, which must therefore outlive the values array.
void
vq_fixed_part_values(TupleDesc desc, int nfixed, const void *row, Datum *values, bool *isnull)
{
	const char *data = static_cast<const char *>(row);
	uintptr_t	off = 0;

	for (int i = 0; i < nfixed; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		// A variable-length column has a negative attlen, which would send the offset backwards,
		// so nfixed must stop before the first such column.
		Assert(att->attlen > 0);
		// Padding is skipped the way the compiler inserted it: if a one-byte field ends at offset
		// 5 and a four-byte field aligned to 4 follows, off rises to 8, the value is read there,
		// and the next field starts from 12.
		off = att_align_nominal(off, att->attalign);
		values[i] = fetch_att(data + off, att->attbyval, att->attlen);
		isnull[i] = false;
		off += static_cast<uintptr_t>(att->attlen);
	}
}

// Returns a pointer into the constant table, which the caller must not free. Numbers outside -1 to
// -7 raise an error, and so does the oid column's number when the relation has no OIDs.
const AttributeRecord *
SystemAttributeDefinition(int16 attno, bool relhasoids)
{
	if (attno >= 0 || attno < -kNumSystemColumns)
		elog(ERROR, "invalid system attribute number %d", attno);
	if (attno == ObjectIdAttributeNumber && !relhasoids)
		elog(ERROR, "invalid system attribute number %d", attno);
	// The negated number less one is the index: -1 gives entry 0, and -7 gives entry 6.
	return &kSystemColumns[-attno - 1];
}

// Looks a system column up by exact name and returns null when there is none, so unlike
// SystemAttributeDefinition it can be used as a test.
const AttributeRecord *
SystemAttributeByName(const char *attname, bool relhasoids)
{
	for (const AttributeRecord &att : kSystemColumns)
	{
		if (strcmp(att.attname, attname) == 0)
		{
			// Without OIDs the name is treated as unknown, which lets CheckAttributeNamesTypes
			// accept a user column called oid in such a table.
			if (att.attnum == ObjectIdAttributeNumber && !relhasoids)
				continue;
			return &att;
		}
	}
	return nullptr;
}

// Returns the new relation open; the caller closes it. No catalog row is written here, so the
// caller must see to those. relid must be valid, because it doubles as the file number when
// relfilenode is not given.
Relation
heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid relfilenode,
			TupleDesc tupDesc, char relkind, char relpersistence, bool shared_relation, bool mapped_relation,
			bool allow_system_table_mods)
{
	// The check applies only in normal processing mode; in any other mode a relation in a system
	// schema is accepted even with allow_system_table_mods false.
	if (!allow_system_table_mods && (IsSystemNamespace(relnamespace) || IsToastNamespace(relnamespace)) &&
		Mode == PROCESSING_NORMAL)
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied to create \"%s.%s\"", get_namespace_name(relnamespace),
							   relname),
						errdetail("System catalog modifications are currently disallowed.")));

	bool		create_storage;

	switch (relkind)
	{
		case RELKIND_VIEW:
		case RELKIND_COMPOSITE_TYPE:
		case RELKIND_FOREIGN_TABLE:
			create_storage = false;
			// Without a file a tablespace has no meaning, so a requested one is dropped rather
			// than recorded.
			reltablespace = InvalidOid;
			break;
		case RELKIND_SEQUENCE:
			create_storage = true;
			// Sequences have a file, but a requested tablespace is ignored and they are placed in
			// the database's default one.
			reltablespace = InvalidOid;
			break;
		default:
			create_storage = true;
			break;
	}

	/* A file number given means the file exists already. */
	if (OidIsValid(relfilenode))
		create_storage = false;
	else
		relfilenode = relid;

	/* The database's default tablespace is stored as 0, so that the relation follows the database. */
	if (reltablespace == MyDatabaseTableSpace)
		reltablespace = InvalidOid;

	// The entry must exist before the file, since the file's location is read from it below.
	Relation	rel = RelationBuildLocalRelation(relname, relnamespace, tupDesc, relid, relfilenode,
												 reltablespace, shared_relation, mapped_relation,
												 relpersistence, relkind);

	if (create_storage)
	{
		RelationOpenSmgr(rel);
		RelationCreateStorage(rel->fileLocator, relpersistence);
	}
	return rel;
}

// Raises an error at the first column that breaks a rule and returns normally if all pass. Names
// are compared first, then the type of each column is examined.
void
CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind, bool allow_system_table_mods)
{
	const int	natts = tupdesc->natts;

	// The limit is inclusive: 1600 columns pass and 1601 do not. A relation with no columns is
	// allowed.
	if (natts < 0 || natts > kMaxUserColumns)
		ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
						errmsg("tables can have at most %d columns", kMaxUserColumns)));

	/* Views and composite types have no system columns to clash with. */
	if (relkind != RELKIND_VIEW && relkind != RELKIND_COMPOSITE_TYPE)
	{
		for (int i = 0; i < natts; i++)
			if (SystemAttributeByName(tupdesc->attrs[i]->attname, tupdesc->tdhasoid) != nullptr)
				ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
								errmsg("column name \"%s\" conflicts with a system column name",
									   tupdesc->attrs[i]->attname)));
	}

	// Each pair is compared once, as j stays below i: column 2 is checked against 0 and 1. At the
	// limit of 1600 columns that makes 1,279,200 comparisons.
	for (int i = 1; i < natts; i++)
		for (int j = 0; j < i; j++)
			if (strcmp(tupdesc->attrs[j]->attname, tupdesc->attrs[i]->attname) == 0)
				ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
								errmsg("column name \"%s\" specified more than once",
									   tupdesc->attrs[j]->attname)));

	// Every column starts with an empty chain of enclosing row types; CheckAttributeType extends
	// it as it descends.
	for (int i = 0; i < natts; i++)
		CheckAttributeType(tupdesc->attrs[i]->attname, tupdesc->attrs[i]->atttypid,
						   tupdesc->attrs[i]->attcollation, NIL, allow_system_table_mods);
}

// Decides whether a type may be used for a column by descending through domains, row types and
// arrays to what they are built from. containing_rowtypes holds the row types now being expanded,
// innermost first, and is what stops the recursion on a type that contains itself.
void
CheckAttributeType(const char *attname, Oid atttypid, Oid attcollation, List *containing_rowtypes,
				   bool allow_system_table_mods)
{
	const char	att_typtype = get_typtype(atttypid);
	Oid			att_typelem;

	if (atttypid == type_oid::unknown)
	{
		/* Allowed for compatibility, though nothing can read such a column well. */
		ereport(WARNING, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						  errmsg("column \"%s\" has type \"unknown\"", attname),
						  errdetail("Proceeding with relation creation anyway.")));
	}
	else if (att_typtype == TYPTYPE_PSEUDO)
	{
		/* anyarray columns exist only in the statistics catalog. */
		if (atttypid != type_oid::anyarray || !allow_system_table_mods)
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
							errmsg("column \"%s\" has pseudo-type %s", attname, format_type_be(atttypid))));
	}
	else if (att_typtype == TYPTYPE_DOMAIN)
	{
		// A domain is as acceptable as its base type, so a domain over a row type is expanded like
		// the row type itself.
		CheckAttributeType(attname, getBaseType(atttypid), attcollation, containing_rowtypes,
						   allow_system_table_mods);
	}
	else if (att_typtype == TYPTYPE_COMPOSITE)
	{
		// If a has a column of type b and b has one of type a, the chain is (a), then (b a), and
		// the second a is found in it. Without this test the descent would never end.
		if (list_member_oid(containing_rowtypes, atttypid))
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
							errmsg("composite type %s cannot be made a member of itself",
								   format_type_be(atttypid))));

		containing_rowtypes = lcons_oid(atttypid, containing_rowtypes);

		// The row type's columns live in its relation, and the lock keeps them from changing while
		// they are read.
		Relation	relation = relation_open(get_typ_typrelid(atttypid), AccessShareLock);
		TupleDesc	tupdesc = RelationGetDescr(relation);

		for (int i = 0; i < tupdesc->natts; i++)
		{
			const AttributeRecord *attr = tupdesc->attrs[i];

			// RemoveAttributeById clears atttypid in a dropped column's row, so there is no type
			// left to check.
			if (attr->attisdropped)
				continue;
			CheckAttributeType(attr->attname, attr->atttypid, attr->attcollation, containing_rowtypes,
							   allow_system_table_mods);
		}
		relation_close(relation, AccessShareLock);
		// The type leaves the chain once its columns are done. Two neighbouring columns of the
		// same row type are therefore fine; only nesting is refused.
		containing_rowtypes = list_delete_first(containing_rowtypes);
	}
	else if (OidIsValid((att_typelem = get_element_type(atttypid))))
	{
		// The chain is passed on unchanged, so a row type that contains an array of itself is
		// caught too.
		CheckAttributeType(attname, att_typelem, attcollation, containing_rowtypes, allow_system_table_mods);
	}

	// Runs at every level of the descent for that level's type. An integer column passes with no
	// collation, while a text column whose collation is InvalidOid is refused.
	if (!OidIsValid(attcollation) && type_is_collatable(atttypid))
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("no collation was derived for column \"%s\" with collatable type %s", attname,
							   format_type_be(atttypid)),
						errhint("Use the COLLATE clause to set the collation explicitly.")));
}

// Stores one column's row and its index entries. Callers with many rows pass an open index set;
// with a null indstate the indexes are handled for this one row alone.
void
InsertVqAttributeTuple(Relation vq_attribute_rel, const AttributeRecord *new_attribute, CatalogIndexSet indstate)
{
	TupleDesc	desc = RelationGetDescr(vq_attribute_rel);
	Datum	   *values = palloc0_array<Datum>(static_cast<Size>(desc->natts));
	bool	   *nulls = palloc_array<bool>(static_cast<Size>(desc->natts));

	// Column numbers start at 1 and array indexes at 0, so the number of attacl less one is both
	// the count of fixed columns before it and its own index.
	vq_fixed_part_values(desc, Anum_vq_attribute_attacl - 1, new_attribute, values, nulls);
	/* attacl, attoptions, attfdwoptions */
	for (int i = Anum_vq_attribute_attacl - 1; i < desc->natts; i++)
		nulls[i] = true;

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);

	// The insert must come first: it sets the tuple's t_self, which the index entries point to.
	simple_heap_insert(vq_attribute_rel, tup);
	if (indstate != nullptr)
		CatalogIndexInsert(indstate, tup);
	else
		CatalogUpdateIndexes(vq_attribute_rel, tup);
	heap_freetuple(tup);
	pfree(values);
	pfree(nulls);
}

// Builds the vq_class row from the fixed part in the cache entry plus the two optional values,
// stores it and updates the indexes.
void
InsertVqClassTuple(Relation vq_class_desc, Relation new_rel_desc, Oid new_rel_oid, Datum relacl,
				   Datum reloptions)
{
	TupleDesc	desc = RelationGetDescr(vq_class_desc);
	/* relacl and reloptions follow the fixed part. */
	const int	nfixed = desc->natts - 2;
	Datum	   *values = palloc0_array<Datum>(static_cast<Size>(desc->natts));
	bool	   *nulls = palloc_array<bool>(static_cast<Size>(desc->natts));

	vq_fixed_part_values(desc, nfixed, new_rel_desc->classRow, values, nulls);
	values[nfixed] = relacl;
	// A zero datum stands for an absent value and is stored as NULL, so a null ACL pointer handed
	// down by heap_create_with_catalog ends up as a NULL relacl.
	nulls[nfixed] = relacl == 0;
	values[nfixed + 1] = reloptions;
	nulls[nfixed + 1] = reloptions == 0;

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);

	// The OID is kept in the tuple header, not in a column, so it is set after forming the tuple
	// and before the insert; later it would miss both the stored row and the index on it.
	HeapTupleHeaderSetOid(tup->t_data, new_rel_oid);
	simple_heap_insert(vq_class_desc, tup);
	CatalogUpdateIndexes(vq_class_desc, tup);
	heap_freetuple(tup);
	pfree(values);
	pfree(nulls);
}

// InvalidOid means that nothing is preset. heap_create_with_catalog clears the variable when it
// takes the value, so it must be set again for each relation.
Oid			binary_upgrade_next_heap_vq_class_oid = InvalidOid;
// Kept apart from the one above because a table and its TOAST table are created one after the
// other and each needs its own OID.
Oid			binary_upgrade_next_toast_vq_class_oid = InvalidOid;

// The order of the steps follows from what each one needs: the relation's OID is stored in the row
// type, the type's OID in the class row, and the constraints refer to columns that must have their
// rows. Returns the new relation's OID with the relation closed. An error at any step leaves the
// cleanup to the transaction's abort.
Oid
heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid reltypeid,
						 Oid reloftypeid, Oid ownerid, TupleDesc tupdesc, List *cooked_constraints,
						 char relkind, char relpersistence, bool shared_relation, bool mapped_relation,
						 bool oidislocal, int32 oidinhcount, OnCommitBehaviour oncommit, Datum reloptions,
						 bool use_user_acl, bool allow_system_table_mods, bool is_internal)
{
	Relation	vq_class_desc = heap_open(relation_oid::vq_class, RowExclusiveLock);

	/* Every check comes before anything is written. */
	CheckAttributeNamesTypes(tupdesc, relkind, allow_system_table_mods);

	// The name is looked up within its schema only, so the same name in another schema is no
	// conflict.
	if (OidIsValid(get_relname_relid(relname, relnamespace)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE), errmsg("relation \"%s\" already exists", relname)));

	/* The row type takes the relation's name: an automatically named array type moves out of its way. */
	const Oid	old_type_oid = GetSysCacheOid(TypeByNameSchema, CStringGetDatum(relname),
											  ObjectIdGetDatum(relnamespace));

	// If _item is the array type made for item, creating a relation called _item renames that
	// array type and goes on. A type that cannot be moved aside ends in the error.
	if (OidIsValid(old_type_oid) && !moveArrayTypeName(old_type_oid, relname, relnamespace))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("type \"%s\" already exists", relname),
						errhint("A relation has an associated type of the same name, so you must use a name "
								"that doesn't conflict with any existing type.")));

	if (shared_relation && reltablespace != tablespace_oid::vq_global)
		elog(ERROR, "shared relations must be placed in vq_global tablespace");

	/*
	 * In binary-upgrade mode the upgrade presets the OIDs of the next table
	 * and TOAST table, each used once.  Otherwise the OID must be free both
	 * as a row OID of vq_class and as a file name.
	 */
	if (!OidIsValid(relid) && IsBinaryUpgrade)
	{
		// Indexes are in neither group, so they never use up an OID meant for a table.
		const bool	heap_kind = relkind == RELKIND_RELATION || relkind == RELKIND_SEQUENCE ||
			relkind == RELKIND_VIEW || relkind == RELKIND_MATVIEW || relkind == RELKIND_COMPOSITE_TYPE ||
			relkind == RELKIND_FOREIGN_TABLE;

		if (heap_kind && OidIsValid(binary_upgrade_next_heap_vq_class_oid))
		{
			relid = binary_upgrade_next_heap_vq_class_oid;
			binary_upgrade_next_heap_vq_class_oid = InvalidOid;
		}
		else if (relkind == RELKIND_TOASTVALUE && OidIsValid(binary_upgrade_next_toast_vq_class_oid))
		{
			relid = binary_upgrade_next_toast_vq_class_oid;
			binary_upgrade_next_toast_vq_class_oid = InvalidOid;
		}
	}
	if (!OidIsValid(relid))
		relid = GetNewRelFileNode(reltablespace, vq_class_desc, relpersistence);

	// Stays null, and is stored as NULL, when use_user_acl is false, for kinds not listed below
	// such as TOAST tables, and when no default privileges apply.
	Acl		   *relacl = nullptr;

	if (use_user_acl)
	{
		switch (relkind)
		{
			case RELKIND_RELATION:
			case RELKIND_VIEW:
			case RELKIND_MATVIEW:
			case RELKIND_FOREIGN_TABLE:
				relacl = get_user_default_acl(ACL_OBJECT_RELATION, ownerid, relnamespace);
				break;
			case RELKIND_SEQUENCE:
				relacl = get_user_default_acl(ACL_OBJECT_SEQUENCE, ownerid, relnamespace);
				break;
			default:
				break;
		}
	}

	// InvalidOid as the file number makes heap_create use relid for it and create the file if the
	// kind has one.
	Relation	new_rel_desc = heap_create(relname, relnamespace, reltablespace, relid, InvalidOid, tupdesc,
										   relkind, relpersistence, shared_relation, mapped_relation,
										   allow_system_table_mods);

	/* Array types of row types exist only in a running cluster (not in bootstrap or single-user mode). */
	Oid			new_array_oid = InvalidOid;

	// The array type's OID is reserved before either type exists because each one stores the
	// other's. Sequences and TOAST tables get no array type.
	if (IsUnderVqmaster && (relkind == RELKIND_RELATION || relkind == RELKIND_VIEW ||
							relkind == RELKIND_MATVIEW || relkind == RELKIND_FOREIGN_TABLE ||
							relkind == RELKIND_COMPOSITE_TYPE))
		new_array_oid = AssignTypeArrayOid();

	const Oid	new_type_oid = AddNewRelationType(relname, relnamespace, relid, relkind, ownerid, reltypeid,
												  new_array_oid);

	if (OidIsValid(new_array_oid))
	{
		char	   *relarrayname = makeArrayTypeName(relname, relnamespace);

		(void) TypeCreate(new_array_oid, relarrayname, relnamespace, InvalidOid, 0, ownerid, -1, TYPTYPE_BASE,
						  'A', false, ',', fn_oid::array_in, fn_oid::array_out, fn_oid::array_recv,
						  fn_oid::array_send, InvalidOid, InvalidOid, fn_oid::array_typanalyze, new_type_oid, true,
						  InvalidOid, InvalidOid, nullptr, nullptr, false, 'd', 'x', -1, 0, false,
						  InvalidOid);
		pfree(relarrayname);
	}

	StoreNewClassRow(vq_class_desc, new_rel_desc, relid, new_type_oid, reloftypeid, ownerid, relkind,
					 PointerGetDatum(relacl), reloptions);
	StoreNewColumnRows(new_rel_desc, relid, tupdesc, relkind, oidislocal, oidinhcount);

	/* Bootstrap mode records no dependencies: everything it makes is pinned later. */
	if (relkind != RELKIND_COMPOSITE_TYPE && relkind != RELKIND_TOASTVALUE && !IsBootstrapProcessingMode())
	{
		// Sub-id 0 stands for the relation as a whole, in contrast to the column entries written
		// by StoreNewColumnRows.
		const ObjectAddress myself = {relation_oid::vq_class, relid, 0};
		const ObjectAddress nsp = {relation_oid::vq_namespace, relnamespace, 0};

		recordDependencyOn(&myself, &nsp, DEPENDENCY_NORMAL);
		recordDependencyOnOwner(relation_oid::vq_class, relid, ownerid);
		// A temporary table does not become a member of an extension whose script creates it.
		if (relpersistence != RELPERSISTENCE_TEMP)
			recordDependencyOnCurrentExtension(&myself, false);
		if (OidIsValid(reloftypeid))
		{
			const ObjectAddress oftype = {relation_oid::vq_type, reloftypeid, 0};

			recordDependencyOn(&myself, &oftype, DEPENDENCY_NORMAL);
		}
		/* Initial privileges come from the owner's default privileges: the roles they name. */
		if (relacl != nullptr)
		{
			Oid		   *members = nullptr;
			const int	nmembers = aclmembers(relacl, &members);

			// The relation is new, so the list of former members is empty and every role in the
			// ACL counts as added.
			updateAclDependencies(relation_oid::vq_class, relid, 0, ownerid, 0, nullptr, nmembers, members);
		}
	}

	InvokeObjectPostCreateHookArg(relation_oid::vq_class, relid, 0, is_internal);

	StoreConstraints(new_rel_desc, cooked_constraints, is_internal);

	// heap_drop_with_catalog takes this registration back, so a table dropped before commit is not
	// acted on.
	if (oncommit != ONCOMMIT_NOOP)
		register_on_commit_action(relid, oncommit);

	if (relpersistence == RELPERSISTENCE_UNLOGGED)
	{
		Assert(relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW || relkind == RELKIND_TOASTVALUE);
		heap_create_init_fork(new_rel_desc);
	}

	// This gives up only the reference; whatever lock is held on the new relation stays until the
	// transaction ends.
	relation_close(new_rel_desc, NoLock);
	relation_close(vq_class_desc, RowExclusiveLock);
	return relid;
}

// Crash recovery resets an unlogged relation by copying its init fork over the main one. For a
// heap an empty file is enough, but it must be on disk and known to standbys.
void
heap_create_init_fork(Relation rel)
{
	RelationOpenSmgr(rel);
	smgrcreate(rel->storage, INIT_FORKNUM, false);
	if (XLogIsNeeded())
		log_smgrcreate(&rel->fileLocator, INIT_FORKNUM);
	// The file bypasses the shared buffers, so no checkpoint is sure to write it out. One could
	// move the redo point past the record logged above, and a crash would then lose the fork.
	smgrimmedsync(rel->storage, INIT_FORKNUM);
}

// Raises an error if the relation has no vq_class row, unlike the deletions by key, which accept
// finding nothing.
void
DeleteRelationTuple(Oid relid)
{
	vq_remove_cached_row(relation_oid::vq_class, RelationByOid, relid, "cache lookup failed for relation %u");
}

void
DeleteAttributeTuples(Oid relid)
{
	ScanKeyData key;

	// With attrelid as the only key the rows of user, dropped and system columns all match.
	ScanKeyInit(&key, Anum_vq_attribute_attrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
	(void) vq_remove_rows_by_key(relation_oid::vq_attribute, index_oid::vq_attribute_attrelid_attnum_index, 1, &key);
}

void
DeleteSystemAttributeTuples(Oid relid)
{
	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_attribute_attrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
	// User columns start at 1, so attnum <= 0 picks just the system columns.
	ScanKeyInit(&keys[1], Anum_vq_attribute_attnum, BTREE_LESS_EQUAL, fn_oid::int2le, Int16GetDatum(0));
	(void) vq_remove_rows_by_key(relation_oid::vq_attribute, index_oid::vq_attribute_attrelid_attnum_index, 2, keys);
}

// Removes one column. A system column's row is deleted, while a user column's row is turned into a
// placeholder.
void
RemoveAttributeById(Oid relid, int16 attnum)
{
	/* Kept to the end of the transaction. */
	Relation	rel = relation_open(relid, AccessExclusiveLock);
	Relation	attr_rel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	// A private copy is needed because the row is edited in place below; the cached tuple must not
	// change under its other readers.
	HeapTuple	tuple = SearchSysCacheCopy(AttributeByNumber, ObjectIdGetDatum(relid), Int16GetDatum(attnum));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);

	if (attnum < 0)
		simple_heap_delete(attr_rel, &tuple->t_self);
	else
	{
		// The struct is laid over the fixed part of the row, which begins t_hoff bytes into the
		// tuple. Only fixed-size fields are written, so the tuple keeps its length.
		AttributeRecord *attStruct = reinterpret_cast<AttributeRecord *>(
			reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
		char		newattname[NAMEDATALEN];

		/* The row stays, so that the columns after it keep their numbers. */
		attStruct->attisdropped = true;
		// The type may be dropped later, so the row must no longer refer to it. attlen and
		// attalign are left as they are, since existing table rows still hold the column's values
		// and readers have to step over them.
		attStruct->atttypid = InvalidOid;
		attStruct->attnotnull = false;
		attStruct->attstattarget = 0;
		// The number keeps placeholders distinct: column 3 becomes ........vq.dropped.3........,
		// and its old name is free for a new column.
		vq_snprintf(newattname, sizeof(newattname), "........vq.dropped.%d........", attnum);
		namestrcpy(reinterpret_cast<Name>(attStruct->attname), newattname);

		/* The update itself invalidates the relation's cache entry. */
		simple_heap_update(attr_rel, &tuple->t_self, tuple);
		CatalogUpdateIndexes(attr_rel, tuple);
	}
	relation_close(attr_rel, RowExclusiveLock);

	if (attnum > 0)
		RemoveStatistics(relid, attnum);
	relation_close(rel, NoLock);
}

// Deletes the statistics of one column, or of all columns when attnum is 0. Finding none is not an
// error.
void
RemoveStatistics(Oid relid, int16 attnum)
{
	ScanKeyData keys[2];
	int			nkeys = 1;

	ScanKeyInit(&keys[0], Anum_vq_statistic_starelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
	// keys[1] is filled only here, so nkeys must stay 1 when it is not.
	if (attnum != 0)
	{
		ScanKeyInit(&keys[1], Anum_vq_statistic_staattnum, BTREE_EQUAL, fn_oid::int2eq, Int16GetDatum(attnum));
		nkeys = 2;
	}
	/* Rows of inherited and of plain statistics alike. */
	(void) vq_remove_rows_by_key(relation_oid::vq_statistic,
								 index_oid::vq_statistic_starelid_staattnum_stainherit_index, nkeys, keys);
}

// Removes the relation's files, cache entry and its rows in the catalogs named below. The row type
// and the dependency entries are not removed here, so this is one part of a full drop.
void
heap_drop_with_catalog(Oid relid)
{
	Relation	rel = relation_open(relid, AccessExclusiveLock);

	// The exclusive lock shuts out other sessions but not this one, which may still have the table
	// open, for example in a cursor.
	CheckTableNotInUse(rel, "DROP TABLE");
	// A drop counts as a write to the whole table for serializable transactions that have read it.
	CheckTableForSerializableConflictIn(rel);

	const char	relkind = rel->classRow->relkind;

	if (relkind == RELKIND_FOREIGN_TABLE)
		vq_remove_cached_row(relation_oid::vq_foreign_table, ForeignTableByRelation, relid,
							 "cache lookup failed for foreign table %u");

	/* The files go when the transaction commits. */
	if (relkind_has_storage(relkind))
		RelationDropStorage(rel);

	// The reference has to be given up before RelationForgetRelation, which cannot discard an
	// entry still in use; the lock stays.
	relation_close(rel, NoLock);
	remove_on_commit_action(relid);

	/* The entry goes before its rows, so that nothing rebuilds it from half-deleted rows. */
	RelationForgetRelation(relid);

	DeleteInheritanceRows(relid);
	RemoveStatistics(relid, 0);
	DeleteAttributeTuples(relid);
	DeleteRelationTuple(relid);
}

// Locks every relation first, then checks the foreign keys of the whole set, and only then empties
// anything, so a refused combination leaves all the tables as they were.
void
heap_truncate(List *relids)
{
	List	   *relations = NIL;
	ListElement *cell;

	foreach(cell, relids)
		relations = lappend(relations, relation_open(lfirst_oid(cell), AccessExclusiveLock));

	heap_truncate_check_FKs(relations, true);

	foreach(cell, relations)
	{
		Relation	rel = static_cast<Relation>(lfirst(cell));

		heap_truncate_one_rel(rel);
		relation_close(rel, NoLock);
	}
}

// The caller must hold an exclusive lock on rel and have checked its foreign keys. The files are
// cut in place, so a rollback does not bring the rows back.
void
heap_truncate_one_rel(Relation rel)
{
	RelationTruncate(rel, 0);
	TruncateAndRebuildIndexes(rel);

	const Oid	toastrelid = rel->classRow->reltoastrelid;

	if (OidIsValid(toastrelid))
	{
		// The TOAST table holds the large values of the rows just removed, so it is emptied in the
		// same way, with its indexes.
		Relation	toastrel = relation_open(toastrelid, AccessExclusiveLock);

		RelationTruncate(toastrel, 0);
		TruncateAndRebuildIndexes(toastrel);
		relation_close(toastrel, NoLock);
	}
}

// Raises an error if a table outside the set references one inside it, and returns quietly
// otherwise. tempTables only selects the wording for ON COMMIT.
void
heap_truncate_check_FKs(List *relations, bool tempTables)
{
	List	   *oids = NIL;
	ListElement *cell;

	/* Only a relation with triggers can be referenced by a foreign key. */
	foreach(cell, relations)
	{
		Relation	rel = static_cast<Relation>(lfirst(cell));

		if (rel->classRow->relhastriggers)
			oids = lappend_oid(oids, RelationGetRelid(rel));
	}
	if (oids == NIL)
		return;

	// One pass over the whole set settles the usual case. The loop below runs only when an error
	// is due, to find the names for it.
	List	   *dependents = heap_truncate_find_FKs(oids);

	if (dependents == NIL)
		return;

	/* Find the first referenced relation whose referencing table is outside the set, to name both. */
	foreach(cell, oids)
	{
		const Oid	relid = lfirst_oid(cell);
		List	   *one = lappend_oid(NIL, relid);
		List	   *referencing = heap_truncate_find_FKs(one);
		ListElement *cell2;

		foreach(cell2, referencing)
		{
			const Oid	relid2 = lfirst_oid(cell2);

			// Asked about a single table, the search also returns members of the set. With 10 and
			// 20 being truncated, a reference from 10 to 20 is harmless, while one from 30 to 20
			// is reported.
			if (list_member_oid(oids, relid2))
				continue;

			char	   *relname = get_rel_name(relid);
			char	   *relname2 = get_rel_name(relid2);

			if (tempTables)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("unsupported ON COMMIT and foreign key combination"),
								errdetail("Table \"%s\" references \"%s\", but they do not have the same "
										  "ON COMMIT setting.", relname2, relname)));
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot truncate a table referenced in a foreign key constraint"),
							errdetail("Table \"%s\" references \"%s\".", relname2, relname),
							errhint("Truncate table \"%s\" at the same time, or use TRUNCATE ... CASCADE.",
									relname2)));
		}
	}
}

// Returns the tables outside relationIds that reference a member directly. Tables that reference
// those in turn are not included, so a cascade has to repeat the call with the enlarged set.
List *
heap_truncate_find_FKs(List *relationIds)
{
	List	   *result = NIL;
	Relation	fkeyRel = heap_open(relation_oid::vq_constraint, AccessShareLock);
	// No index and no keys are given, so each call reads all of vq_constraint.
	SysScanDescriptor fkeyScan = systable_beginscan(fkeyRel, InvalidOid, false, SnapshotNow, 0, nullptr);
	TupleDesc	desc = RelationGetDescr(fkeyRel);
	HeapTuple	tuple;

	while ((tuple = systable_getnext(fkeyScan)) != nullptr)
	{
		bool		isnull;

		if (DatumGetChar(heap_getattr(tuple, Anum_vq_constraint_contype, desc, &isnull)) != 'f')
			continue;
		const Oid	confrelid = DatumGetObjectId(heap_getattr(tuple, Anum_vq_constraint_confrelid, desc, &isnull));
		const Oid	conrelid = DatumGetObjectId(heap_getattr(tuple, Anum_vq_constraint_conrelid, desc, &isnull));

		// A table that references itself is on both sides and drops out here, so it never blocks
		// its own truncation.
		if (!list_member_oid(relationIds, confrelid) || list_member_oid(relationIds, conrelid))
			continue;

		/* Keep the result ascending without duplicates. */
		ListElement *prev = nullptr;
		// With the result at (10 30), 20 stops at 30 with prev on 10 and goes between them; a
		// second 30 is skipped; 5 leaves prev null and goes to the front, as does the first entry
		// of an empty list.
		ListElement *cell = list_head(result);

		while (cell != nullptr && lfirst_oid(cell) < conrelid)
		{
			prev = cell;
			cell = lnext(cell);
		}
		if (cell != nullptr && lfirst_oid(cell) == conrelid)
			continue;
		if (prev == nullptr)
			result = lcons_oid(conrelid, result);
		else
			(void) lappend_cell_oid(result, prev, conrelid);
	}
	systable_endscan(fkeyScan);
	relation_close(fkeyRel, AccessShareLock);
	return result;
}
