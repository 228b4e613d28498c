/*
 * heap.h
 *	  Creation and removal of relations with their catalog rows: the class,
 *	  column and row-type rows of tables, TOAST tables and (through index.h)
 *	  indexes; the system columns; the column checks every creator of a row
 *	  type uses; truncation.
 */
#ifndef VQ_CATALOG_HEAP_H
#define VQ_CATALOG_HEAP_H

#include "c.h"

#include "access/tupdesc.h"
#include "catalog/indexing.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "utils/relcache.h"



/*
 * The column values of a catalog row's fixed part (the first nfixed
 * columns, none of variable length) from its row record, which holds them
 * at the offsets a stored row has them.
 */
extern void vq_fixed_part_values(TupleDesc desc, int nfixed, const void *row, Datum *values, bool *isnull);

/* The fixed record of a system column (-7..-1); "invalid system attribute number %d" else. */
extern const AttributeRecord *SystemAttributeDefinition(int16 attno, bool relhasoids);
/* The system column of that name, or null (oid only when the relation has OIDs). */
extern const AttributeRecord *SystemAttributeByName(const char *attname, bool relhasoids);

/*
 * The relation-cache entry of a relation that has no catalog rows yet and,
 * when its kind has storage and relfilenode is 0, its main fork.
 */
extern Relation heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
							Oid relfilenode, TupleDesc tupDesc, char relkind, char relpersistence,
							bool shared_relation, bool mapped_relation,
							bool allow_system_table_mods);

/*
 * Creates a table-like relation with its class, column and row-type rows;
 * returns its OID.  cooked_constraints: a list of prepared defaults and
 * CHECK constraints (none until they are supported).
 */
extern Oid	heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace,
									 Oid relid, Oid reltypeid, Oid reloftypeid, Oid ownerid,
									 TupleDesc tupdesc, List *cooked_constraints, char relkind,
									 char relpersistence, bool shared_relation,
									 bool mapped_relation, bool oidislocal, int32 oidinhcount,
									 OnCommitBehaviour oncommit, Datum reloptions,
									 bool use_user_acl, bool allow_system_table_mods,
									 bool is_internal);

/* The empty init fork of an unlogged relation. */
extern void heap_create_init_fork(Relation rel);

extern void CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind, bool allow_system_table_mods);
extern void CheckAttributeType(const char *attname, Oid atttypid, Oid attcollation,
							   List *containing_rowtypes, bool allow_system_table_mods);

/* Inserts a vq_attribute row with its index entries (indstate null: open them for this row). */
extern void InsertVqAttributeTuple(Relation vq_attribute_rel,
								   const AttributeRecord *new_attribute,
								   CatalogIndexSet indstate);
/* Inserts the new relation's vq_class row (relacl, reloptions null when 0) with its index entries. */
extern void InsertVqClassTuple(Relation vq_class_desc, Relation new_rel_desc, Oid new_rel_oid,
							   Datum relacl, Datum reloptions);

extern void heap_drop_with_catalog(Oid relid);
extern void DeleteRelationTuple(Oid relid);
extern void DeleteAttributeTuples(Oid relid);
extern void DeleteSystemAttributeTuples(Oid relid);
extern void RemoveAttributeById(Oid relid, int16 attnum);
extern void RemoveAttrDefaultById(Oid attrdefId);
extern void RemoveStatistics(Oid relid, int16 attnum);

extern void heap_truncate(List *relids);
extern void heap_truncate_one_rel(Relation rel);
extern void heap_truncate_check_FKs(List *relations, bool tempTables);
extern List *heap_truncate_find_FKs(List *relationIds);

#endif							/* VQ_CATALOG_HEAP_H */
