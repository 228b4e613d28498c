/*
 * alter.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_ALTER_H
#define VQ_COMMANDS_ALTER_H

#include "nodes/parsenodes.h"
#include "utils/relcache.h"

struct HeapTupleData;
struct ObjectAddresses;

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExecRenameStmt(RenameStmt *stmt);
extern void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt);
extern void ExecAlterOwnerStmt(AlterOwnerStmt *stmt);

/*
 * Changes the owner of the object of the open catalog (found through the
 * object property table), with the permission checks of a non-superuser,
 * the access list rewritten for the new owner and the owner dependency
 * moved; REASSIGN OWNED calls it for the kinds without a routine of their own.
 */
extern void AlterObjectOwner_internal(Relation catalog, Oid objectId, Oid newOwnerId);

/*
 * Moves the object of the open catalog to schema nspOid, with the checks
 * of a non-superuser and the name check in the new schema; returns the
 * old schema.
 */
extern Oid	AlterObjectNamespace_internal(Relation catalog, Oid objectId, Oid nspOid);

/*
 * Moves any object that lives in a schema to nspOid, by its class; the
 * old schema, or 0 for a class without one (which is left alone).
 */
extern Oid	AlterObjectNamespace_oid(Oid classId, Oid objid, Oid nspOid, ObjectAddresses *objsMoved);

/*
 * The common last step of the owner changes: writes newOwnerId into the
 * owner column of a copy of oldtup (a row of catalog), rewrites a non-null
 * access list for it, updates the row and its index entries and moves the
 * owner dependency recorded under dependClassId (none when that is 0).
 * No permission checks.
 */
extern void vq_store_new_owner(Relation catalog, HeapTupleData *oldtup, Oid dependClassId, Oid newOwnerId);

#endif /* VQ_COMMANDS_ALTER_H */
