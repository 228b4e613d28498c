/*
 * lmgr.h
 *	  Lock calls on database objects: relations, the right to extend a
 *	  relation, pages, row versions, transaction ids and catalog objects,
 *	  and the text that names a lock in messages.
 */
#ifndef VQ_STORAGE_LMGR_H
#define VQ_STORAGE_LMGR_H

#include "c.h"

#include "lib/stringinfo.h"
#include "storage/itemptr.h"
#include "storage/lock.h"
#include "utils/rel.h"

/* Relations. */
extern void RelationInitLockInfo(Relation relation);
extern void LockRelationOid(Oid relid, LOCKMODE lockmode);
extern bool ConditionalLockRelationOid(Oid relid, LOCKMODE lockmode);
extern void UnlockRelationId(LockRelId *lockrelid, LOCKMODE lockmode);
extern void UnlockRelationOid(Oid relid, LOCKMODE lockmode);
extern void LockRelation(Relation relation, LOCKMODE lockmode);
extern bool ConditionalLockRelation(Relation relation, LOCKMODE lockmode);
extern void UnlockRelation(Relation relation, LOCKMODE lockmode);
extern bool LockHasWaitersRelation(Relation relation, LOCKMODE lockmode);
extern void LockRelationIdForSession(LockRelId *lockrelid, LOCKMODE lockmode);
extern void UnlockRelationIdForSession(LockRelId *lockrelid, LOCKMODE lockmode);

/* The right to extend a relation. */
extern void LockRelationForExtension(Relation relation, LOCKMODE lockmode);
extern void UnlockRelationForExtension(Relation relation, LOCKMODE lockmode);

/* Pages and row versions. */
extern void LockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode);
extern bool ConditionalLockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode);
extern void UnlockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode);
extern void LockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode);
extern bool ConditionalLockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode);
extern void UnlockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode);

/* Transaction ids. */
extern void XactLockTableInsert(TransactionId xid);
extern void XactLockTableDelete(TransactionId xid);
extern void XactLockTableWait(TransactionId xid);
extern bool ConditionalXactLockTableWait(TransactionId xid);

/* Catalog objects of this database and shared ones. */
extern void LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
extern void UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
extern void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
extern void UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
extern void LockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid,
									   LOCKMODE lockmode);
extern void UnlockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid,
										 LOCKMODE lockmode);

/* Appends the description of the lock ("relation %u of database %u", ...). */
extern void DescribeLockTag(StringInfo buf, const LockTag *tag);

#endif /* VQ_STORAGE_LMGR_H */
