/*
 * tablecmds.h
 *	  Services of the table commands that catalog writers call: the
 *	  ON COMMIT actions of temporary tables, the in-use check before a
 *	  relation is dropped or rewritten, and the OID of a new array type.
 */
#ifndef VQ_COMMANDS_TABLECMDS_H
#define VQ_COMMANDS_TABLECMDS_H

#include "access/htup.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"

#include "c.h"

#include "nodes/primnodes.h"
#include "common/relpath.h"
#include "utils/relcache.h"

struct ObjectAddresses;
struct SMgrRelationData;
struct IndexStmt;
struct TypeName;
struct RangeVar;

/* Remembers the table's ON COMMIT action (no action and preserve rows are not remembered). */
extern void register_on_commit_action(Oid relid, OnCommitBehaviour action);
/* Forgets it, as of the current subtransaction. */
extern void remove_on_commit_action(Oid relid);
/* Before commit and PREPARE: empties the DELETE ROWS tables, drops the DROP tables. */
extern void PreCommit_on_commit_actions(void);
/* At the end of the top-level transaction: forgets dropped (commit) or new (abort) entries. */
extern void AtEOXact_on_commit_actions(bool isCommit);
/* At the end of a subtransaction: hands its entries to the parent, or forgets them on abort. */
extern void AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid,
										  SubTransactionId parentSubid);

/*
 * 55006 "cannot <stmt> ..." when this process uses the relation in a
 * running query, or when it has pending trigger events.
 */
extern void CheckTableNotInUse(Relation rel, const char *stmt);

/* Entry points of the utility statements (the dispatcher's calls). */
/*
 * Changes a relation's owner and that of its indexes, TOAST table, owned
 * sequences and row type; recursing is set for those dependent parts (and
 * by callers that change them themselves), which skips the refusals and
 * permission checks of a direct change.
 */
extern void ATExecChangeOwner(Oid relid, Oid newOwnerId, bool recursing, LOCKMODE lockmode);
/* Rewrites the non-null column access lists of the relation for the new owner. */
extern void ReownColumnPrivileges(Oid relid, Oid oldOwnerId, Oid newOwnerId);
/* Gives the sequences owned by the relation's columns the new owner. */
extern void ReownOwnedSequences(Oid relid, Oid newOwnerId, LOCKMODE lockmode);

extern LOCKMODE AlterTableGetLockLevel(List *cmds);
extern Oid AlterTableLookupRelation(AlterTableStmt *stmt, LOCKMODE lockmode);
extern void AlterTable(Oid relid, LOCKMODE lockmode, AlterTableStmt *stmt);
/* Lookup callback of ALTER TABLE and its relatives, renames included: ownership and kind checks. */
extern void RangeVarCallbackForAlterRelation(const RangeVar *rv, Oid relid, Oid oldrelid, void *arg);
/* Fails (42701) when the relation has a column, system columns included, of that name. */
extern void check_for_column_name_collision(Relation rel, const char *colname);
/* ALTER ... RENAME COLUMN; the relation's OID, 0 when IF EXISTS found nothing. */
extern Oid	renameatt(RenameStmt *stmt);
/* ALTER ... RENAME TO; the relation's OID, 0 when IF EXISTS found nothing. */
extern Oid	RenameRelation(RenameStmt *stmt);
/* ALTER TABLE ... RENAME CONSTRAINT; the constraint's OID. */
extern Oid	RenameConstraint(RenameStmt *stmt);
/* ALTER TABLE sub-commands the system issues itself (no in-use check). */
extern void AlterTableInternal(Oid relid, List *cmds, bool recurse);
extern Oid DefineRelation(CreateStmt *stmt, char relkind, Oid ownerId);
extern void RemoveRelations(DropObjectsStmt *drop);
extern void ExecuteTruncate(TruncateTableStmt *stmt);

/* Refuses (42809) a type that is not a stand-alone composite type. */
extern void check_of_type(HeapTuple typetuple);
/*
 * Refuses a change of the row type typeOid while a stored column of a
 * table or materialized view holds its values, directly or nested; the
 * message names origTypeName when given, else origRelation.
 */
extern void find_composite_type_dependencies(Oid typeOid, Relation origRelation, const char *origTypeName);

/*
 * The declared columns merged with those of the parents (defaults, NOT
 * NULL, storage); the parents' OIDs in declaration order, their inherited
 * CHECK constraints (ResolvedConstraint) and the number of parents with
 * OIDs come back through the out-parameters.
 */
extern List *MergeAttributes(List *schema, List *supers, char relpersistence, List **supOids,
							 List **supconstr, int *supOidCount);
/* The name of a storage letter in messages ("PLAIN", ...; "???" for another). */
extern const char *StorageModeName(char storage);
/* 1-based position of the column definition of that name, 0 when absent. */
extern int	ColumnPositionInList(const char *colname, List *columns);
/* Stores one vq_inherits row of the child with its dependency; marks the parent as having children. */
extern void InsertInheritanceLink(Oid relationId, Oid parentOid, int32 seqNumber, Relation inhRelation);
/* Sets vq_class.relhassubclass of the relation. */
extern void SetRelationHasSubclass(Oid relationId, bool relhassubclass);

/* RangeVarGetRelidExtended's check that the current user owns the relation (42501 otherwise). */
extern void RangeVarCallbackOwnsRelation(const RangeVar *relation, Oid relId, Oid oldRelId, void *arg);
/* Renames a relation (and its row type, and an index's constraint) without permission checks. */
extern void RenameRelationInternal(Oid myrelid, const char *newrelname, bool is_internal);
/* The check of CLUSTER, REINDEX TABLE and REFRESH: a table or materialized view the user owns. */
extern void RangeVarCallbackOwnsTable(const RangeVar *relation, Oid relId, Oid oldRelId, void *arg);

/* ALTER TABLE ... SET TABLESPACE without a rewrite: every fork, then the TOAST table and its index, copied. */
extern void ATExecSetTableSpace(Oid tableOid, Oid newTableSpace, LOCKMODE lockmode);
/* Appends every page of one fork of src to dst (WAL-logged when needed), then syncs it when durable. */
extern void copy_relation_data(SMgrRelationData *src, SMgrRelationData *dst, ForkId forkNum, char relpersistence);
/* SET (...), RESET (...) and the replacement of all storage options; toast.* go to the TOAST table. */
extern void ATExecSetRelOptions(Relation rel, List *defList, AlterTableSubcommandKind operation, LOCKMODE lockmode);
/* CLUSTER ON index, and SET WITHOUT CLUSTER. */
extern void ATExecClusterOn(Relation rel, const char *indexName, LOCKMODE lockmode);
extern void ATExecClearCluster(Relation rel);
/*
 * The tables typed by the composite type typeOid (named typeName); under
 * RESTRICT the first one found is an error (2BP01).
 */
extern List *find_typed_table_dependencies(Oid typeOid, const char *typeName, DropBehavior behavior);
/* The common refusals of a move to another schema (same schema, temporary or TOAST schemas). */
extern void CheckSetNamespace(Oid oldNspOid, Oid nspOid, Oid classid, Oid objid);
/* ALTER TABLE/SEQUENCE/VIEW/... SET SCHEMA; the relation's OID, 0 when IF EXISTS found nothing. */
extern Oid	AlterTableNamespace(AlterObjectSchemaStmt *stmt);
/* Moves rel with its row type and, for tables and materialized views, indexes, sequences and constraints. */
extern void AlterTableNamespaceInternal(Relation rel, Oid oldNspOid, Oid nspOid, ObjectAddresses *objsMoved);
/* Moves one class row to the schema unless already moved; hasDependEntry: move its schema dependency too. */
extern void AlterRelationNamespaceInternal(Relation classRel, Oid relOid, Oid oldNspOid, Oid newNspOid,
										   bool hasDependEntry, ObjectAddresses *objsMoved);

/* Per-table checks of TRUNCATE (kind, privilege, system catalog, other session, in use). */
extern void truncate_check_rel(Relation rel);

/*
 * The missing-relation report of a DROP of that relation kind: ERROR, or
 * the NOTICE "..., skipping" when missing_ok.
 */
extern void DropErrorMsgNonExistent(const char *relname, char rightkind, bool missing_ok);
/* 42809 "... is not a ..." with the hint naming the DROP command of the actual kind. */
extern void DropErrorMsgWrongType(const char *relname, char wrongkind, char rightkind);

/* ALTER TABLE's permission test for a table: kind, owner, system catalog. */
extern void ATCheckAlterTableTarget(Relation rel);
/* Copies of the vq_constraint rows of the relation (conrel open). */
extern List *vq_relation_constraints(Relation conrel, Oid relid);
/* Copies of the vq_constraint rows of the domain (conrel open). */
extern List *vq_domain_constraints(Relation conrel, Oid domainoid);
/* A copy of the relation's constraint of that name (checkOnly: CHECK constraints alone), or null. */
extern HeapTuple vq_relation_constraint_copy(Relation conrel, Oid relid, const char *conname, bool checkOnly);
/* The stored expression of a constraint row; an ERROR when it has none. */
extern char *vq_constraint_conbin(Relation conrel, HeapTuple contuple);
/* Fails (23514) at the first stored row of rel that the CHECK constraint's row refuses. */
extern void validateCheckConstraint(Relation rel, Relation conrel, HeapTuple contuple);
/*
 * ADD FOREIGN KEY: the constraint row and its triggers; the referenced
 * table and its unique index come back, and *needsCheck tells whether the
 * existing rows must still be checked (oldDesc, the descriptor before a
 * column type change, or null).  Returns the constraint's OID.
 */
extern Oid	ATAddForeignKeyConstraint(Relation rel, Constraint *fk, TupleDesc oldDesc, Oid *referencedOid,
									  Oid *indexOid, bool *needsCheck);
/* Fails (23503) at a stored row of rel without its referenced row. */
extern void validateForeignKeyConstraint(const char *conname, Relation rel, Relation pkrel, Oid pkindOid,
										 Oid constraintOid);
/* VALIDATE CONSTRAINT: tests the rows of rel (and of its descendants), then marks it validated. */
extern void ATExecValidateConstraint(Relation rel, const char *constrName, bool recurse, bool recursing,
									 LOCKMODE lockmode);
/* DROP CONSTRAINT, with the inherited copies of a CHECK constraint in the children. */
extern void ATExecDropConstraint(Relation rel, const char *constrName, DropBehavior behavior, bool recurse,
								 bool recursing, bool missing_ok, LOCKMODE lockmode);
/* ADD CONSTRAINT ... USING INDEX: the index becomes the constraint's, renamed after it. */
extern void ATExecAddIndexConstraint(Relation rel, IndexStmt *stmt);
/* INHERIT parent and NO INHERIT parent of an existing table. */
extern void ATExecAddInherit(Relation child_rel, const RangeVar *parent);
extern void ATExecDropInherit(Relation rel, const RangeVar *parent);
/* OF type and NOT OF of an existing table. */
extern void ATExecAddOf(Relation rel, const TypeName *ofTypename);
extern void ATExecDropOf(Relation rel);
/* Deletes the normal dependencies of the relation as a whole on the object as a whole. */
extern void RemoveNormalDependencyOn(Oid relid, Oid refclassId, Oid refobjId);

#endif							/* VQ_COMMANDS_TABLECMDS_H */
