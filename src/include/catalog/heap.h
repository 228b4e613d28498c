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

#include "access/skey.h"
#include "access/tupdesc.h"
#include "catalog/indexing.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "utils/relcache.h"

struct ParseState;
enum ConstrType : int32;
enum DropBehavior : int32;

/*
 * One analysed column default or CHECK constraint, as AddRelationNewConstraints
 * returns them and relation creation takes them.
 */
struct ResolvedConstraint
{
	ConstrType	kind;			/* CONSTR_DEFAULT or CONSTR_CHECK */
	char	   *name;			/* a CHECK constraint's name; null for a default */
	AttrNumber	attnum;			/* a default's column; 0 for a CHECK constraint */
	Node	   *expr;			/* the cooked expression */
	bool		skip_validation;	/* CHECK: existing rows are not verified now */
	bool		is_local;		/* defined on this relation itself */
	int32		inhcount;		/* 0 when local, 1 otherwise */
	bool		is_no_inherit;	/* CHECK: not passed on to children */
};

/* A raw default for one column. */
struct PendingColumnDefault
{
	AttrNumber	attnum;
	Node	   *raw_default;
};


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
 * returns its OID.  cooked_constraints: a list of ResolvedConstraint
 * (defaults and CHECK constraints, stored once the columns exist).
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

/*
 * Cooks and stores the new defaults (PendingColumnDefault) and CHECK
 * constraints (Constraint nodes; other kinds are passed over) of an open
 * relation; returns what was stored as ResolvedConstraint.
 */
extern List *AddRelationNewConstraints(Relation rel, List *newColDefaults, List *newConstraints,
									   bool allow_merge, bool is_local, bool is_internal);
/* A column default analysed and coerced to the column type (atttypid 0: not coerced). */
extern Node *cookDefault(ParseState *pstate, Node *raw_default, Oid atttypid, int32 atttypmod,
						 const char *attname);
/* A CHECK expression analysed over the parse state's one relation and made boolean. */
extern Node *cookConstraint(ParseState *pstate, Node *raw_constraint, const char *relname);
/* The vq_attrdef row of the column's default, atthasdef and the default's dependencies. */
extern void StoreAttrDefault(Relation rel, AttrNumber attnum, Node *expr, bool is_internal);
/* The vq_constraint row of a CHECK constraint on its columns; returns its OID. */
extern Oid	StoreCheckConstraint(Relation rel, const char *ccname, Node *expr, bool is_validated,
								 bool is_local, int32 inhcount, bool is_no_inherit, bool is_internal);
/*
 * Whether the relation already has the CHECK constraint of that name and
 * expression, which then counts this definition too; an ERROR for another
 * constraint of the name, or when merging is not allowed.
 */
extern bool MergeWithExistingConstraint(Relation rel, const char *ccname, Node *expr, bool allow_merge,
										bool is_local, bool is_no_inherit);
/* Sets relchecks of the relation's class row (its cache entry is invalidated either way). */
extern void SetRelationNumChecks(Relation rel, int numchecks);
/* Stores prepared defaults and CHECK constraints of a new relation. */
extern void StoreConstraints(Relation rel, List *cooked_constraints, bool is_internal);
/* Drops the column's default through the dependency walk (internal: done by the system). */
extern void RemoveAttrDefault(Oid relid, AttrNumber attnum, DropBehavior behavior, bool complain,
							  bool internal);
/* Deletes the vq_attrdef row and clears atthasdef of its column. */
extern void RemoveAttrDefaultById(Oid attrdefId);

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

/*
 * Binary-upgrade presets (0: none): the OID of the next table (kinds r, S,
 * v, m, c, f) and of the next TOAST table, each taken once by
 * heap_create_with_catalog.
 */
extern Oid	binary_upgrade_next_heap_vq_class_oid;
extern Oid	binary_upgrade_next_toast_vq_class_oid;

#endif							/* VQ_CATALOG_HEAP_H */
