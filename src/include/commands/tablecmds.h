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
#include "utils/relcache.h"

/* Remembers the table's ON COMMIT action (no action and preserve rows are not remembered). */
extern void register_on_commit_action(Oid relid, OnCommitBehaviour action);
/* Forgets it, as of the current subtransaction. */
extern void remove_on_commit_action(Oid relid);

/*
 * 55006 "cannot <stmt> ..." when this process uses the relation in a
 * running query, or when it has pending trigger events.
 */
extern void CheckTableNotInUse(Relation rel, const char *stmt);

/* The OID of a new array type. */
extern Oid	AssignTypeArrayOid(void);

/* Entry points of the utility statements (the dispatcher's calls). */
extern LOCKMODE AlterTableGetLockLevel(List *cmds);
extern Oid AlterTableLookupRelation(AlterTableStmt *stmt, LOCKMODE lockmode);
extern void AlterTable(Oid relid, LOCKMODE lockmode, AlterTableStmt *stmt);
extern Oid DefineRelation(CreateStmt *stmt, char relkind, Oid ownerId);
extern void RemoveRelations(DropObjectsStmt *drop);
extern void ExecuteTruncate(TruncateTableStmt *stmt);

/* RangeVarGetRelidExtended's check that the current user owns the relation (42501 otherwise). */
/* Refuses (42809) a type that is not a stand-alone composite type. */
extern void check_of_type(HeapTuple typetuple);
extern void RangeVarCallbackOwnsRelation(const RangeVar *relation, Oid relId, Oid oldRelId, void *arg);

#endif							/* VQ_COMMANDS_TABLECMDS_H */
