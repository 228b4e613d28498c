/*
 * lmgr.cpp
 *	  Lock calls on database objects: each builds the object's lock tag and
 *	  takes or gives back a heavyweight lock; relation and object locks then
 *	  bring the caches up to date, since the object may have changed while
 *	  this process waited.
 */
#include "vortaq.h"

#include "access/subtrans.h"
#include "catalog/catalog.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/procarray.h"
#include "utils/inval.h"

namespace
{

// Builds the tag from an OID alone, for callers that have no open relation. A shared relation gets
// InvalidOid as its database, so processes connected to different databases compute the same tag
// and meet on one lock; with MyDatabaseId there they would not see each other.
LockTag
relation_tag(Oid relid)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, IsSharedRelation(relid) ? InvalidOid : MyDatabaseId, relid);
	return tag;
}

// Reads the ids kept in lockInfo, so RelationInitLockInfo must have run on the relation first.
// Both overloads follow the same rule for shared relations, which lets a lock taken by OID be
// released through the open relation and the reverse.
LockTag
relation_tag(const Relation relation)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, relation->lockInfo.lockRelId.dbId,
						 relation->lockInfo.lockRelId.relId);
	return tag;
}

/* Takes a relation lock; false when not available without waiting. */
bool
lock_relation_tag(const LockTag &tag, LOCKMODE lockmode, bool dont_wait)
{
	// The false makes this a transaction-level hold, charged to CurrentResourceOwner.
	// LOCKACQUIRE_NOT_AVAIL can come back just with dont_wait set; otherwise a conflict sleeps
	// inside the call.
	LockAcquireResult res = LockAcquire(&tag, lockmode, false, dont_wait);

	if (res == LOCKACQUIRE_NOT_AVAIL)
		return false;
	/* A first hold: another process may have changed the relation meanwhile. */
	if (res != LOCKACQUIRE_ALREADY_HELD)
		AcceptInvalidationMessages();
	return true;
}

LockTag
page_tag(Relation relation, BlockNumber blkno)
{
	LockTag		tag;

	SET_LOCKTAG_PAGE(tag, relation->lockInfo.lockRelId.dbId,
					 relation->lockInfo.lockRelId.relId, blkno);
	return tag;
}

LockTag
tuple_tag(Relation relation, const ItemPointerData *tid)
{
	LockTag		tag;

	SET_LOCKTAG_TUPLE(tag, relation->lockInfo.lockRelId.dbId,
					  relation->lockInfo.lockRelId.relId, ItemPointerGetBlockNumber(tid),
					  ItemPointerGetOffsetNumber(tid));
	return tag;
}

// dboid is MyDatabaseId for an object of one database and InvalidOid for a shared one. Lock and
// unlock must make the same choice, or the release looks up a different tag, warns and returns
// false.
LockTag
object_tag(Oid dboid, Oid classid, Oid objid, uint16 objsubid)
{
	LockTag		tag;

	SET_LOCKTAG_OBJECT(tag, dboid, classid, objid, objsubid);
	return tag;
}

LockTag
xact_tag(TransactionId xid)
{
	LockTag		tag;

	SET_LOCKTAG_TRANSACTION(tag, xid);
	return tag;
}

/* Waits for xid and, while only a subtransaction of it ended, for its parents. */
bool
wait_for_xact(TransactionId xid, bool dont_wait)
{
	for (;;)
	{
		// A running transaction holds ExclusiveLock on its own xid (see XactLockTableInsert),
		// which conflicts with ShareLock, so the request below sleeps until that lock is given
		// back. ShareLock does not conflict with itself, so several waiters wake together; it is
		// released at once because it has served its purpose.
		LockTag		tag = xact_tag(xid);

		if (LockAcquire(&tag, ShareLock, false, dont_wait) == LOCKACQUIRE_NOT_AVAIL)
			return false;
		LockRelease(&tag, ShareLock, false);
		// The lock of a subtransaction can be gone while its outcome still depends on the parent.
		// Example: waiting for 105, a child of 100, the lock on 105 is granted but 105 still
		// counts as in progress, so the next round waits on 100.
		if (!TransactionIdIsInProgress(xid))
			return true;
		xid = SubTransGetParent(xid);
	}
}

}								/* namespace */

// Must run before the relation goes to the functions below that read lockInfo, and needs relId
// already set. The InvalidOid rule has to stay the same as in relation_tag.
void
RelationInitLockInfo(Relation relation)
{
	relation->lockInfo.lockRelId.relId = relation->relId;
	relation->lockInfo.lockRelId.dbId =
		IsSharedRelation(relation->relId) ? InvalidOid : MyDatabaseId;
}

void
LockRelationOid(Oid relid, LOCKMODE lockmode)
{
	(void) lock_relation_tag(relation_tag(relid), lockmode, false);
}

bool
ConditionalLockRelationOid(Oid relid, LOCKMODE lockmode)
{
	return lock_relation_tag(relation_tag(relid), lockmode, true);
}

// Needs just the saved pair of ids, not an open relation. The pair must be the one the lock was
// taken with.
void
UnlockRelationId(LockRelId *lockrelid, LOCKMODE lockmode)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, lockrelid->dbId, lockrelid->relId);
	LockRelease(&tag, lockmode, false);
}

void
UnlockRelationOid(Oid relid, LOCKMODE lockmode)
{
	LockTag		tag = relation_tag(relid);

	LockRelease(&tag, lockmode, false);
}

void
LockRelation(Relation relation, LOCKMODE lockmode)
{
	(void) lock_relation_tag(relation_tag(relation), lockmode, false);
}

bool
ConditionalLockRelation(Relation relation, LOCKMODE lockmode)
{
	return lock_relation_tag(relation_tag(relation), lockmode, true);
}

void
UnlockRelation(Relation relation, LOCKMODE lockmode)
{
	LockTag		tag = relation_tag(relation);

	LockRelease(&tag, lockmode, false);
}

// Asks about a lock this process holds; for a mode it does not hold, LockHasWaiters warns and
// returns false. The answer can be out of date on return, as the partition lock is released by
// then.
bool
LockHasWaitersRelation(Relation relation, LOCKMODE lockmode)
{
	LockTag		tag = relation_tag(relation);

	return LockHasWaiters(&tag, lockmode, false);
}

// A session-level hold is charged to no resource owner and outlives the transaction, so it has to
// be given back with UnlockRelationIdForSession. Unlike lock_relation_tag this processes no
// invalidation messages.
void
LockRelationIdForSession(LockRelId *lockrelid, LOCKMODE lockmode)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, lockrelid->dbId, lockrelid->relId);
	(void) LockAcquire(&tag, lockmode, true, false);
}

void
UnlockRelationIdForSession(LockRelId *lockrelid, LOCKMODE lockmode)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, lockrelid->dbId, lockrelid->relId);
	LockRelease(&tag, lockmode, true);
}

// The tag has a kind of its own, so this lock does not conflict with ordinary locks on the same
// relation.
void
LockRelationForExtension(Relation relation, LOCKMODE lockmode)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION_EXTEND(tag, relation->lockInfo.lockRelId.dbId,
								relation->lockInfo.lockRelId.relId);
	(void) LockAcquire(&tag, lockmode, false, false);
}

void
UnlockRelationForExtension(Relation relation, LOCKMODE lockmode)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION_EXTEND(tag, relation->lockInfo.lockRelId.dbId,
								relation->lockInfo.lockRelId.relId);
	LockRelease(&tag, lockmode, false);
}

void
LockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode)
{
	LockTag		tag = page_tag(relation, blkno);

	(void) LockAcquire(&tag, lockmode, false, false);
}

bool
ConditionalLockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode)
{
	LockTag		tag = page_tag(relation, blkno);

	return LockAcquire(&tag, lockmode, false, true) != LOCKACQUIRE_NOT_AVAIL;
}

void
UnlockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode)
{
	LockTag		tag = page_tag(relation, blkno);

	LockRelease(&tag, lockmode, false);
}

void
LockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode)
{
	LockTag		tag = tuple_tag(relation, tid);

	(void) LockAcquire(&tag, lockmode, false, false);
}

bool
ConditionalLockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode)
{
	LockTag		tag = tuple_tag(relation, tid);

	return LockAcquire(&tag, lockmode, false, true) != LOCKACQUIRE_NOT_AVAIL;
}

void
UnlockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode)
{
	LockTag		tag = tuple_tag(relation, tid);

	LockRelease(&tag, lockmode, false);
}

// Others learn of the transaction's end by waiting for this lock. If it were missing while xid is
// in progress, wait_for_xact would get its ShareLock at once and go on to ask for a parent.
void
XactLockTableInsert(TransactionId xid)
{
	LockTag		tag = xact_tag(xid);

	(void) LockAcquire(&tag, ExclusiveLock, false, false);
}

void
XactLockTableDelete(TransactionId xid)
{
	LockTag		tag = xact_tag(xid);

	LockRelease(&tag, ExclusiveLock, false);
}

void
XactLockTableWait(TransactionId xid)
{
	(void) wait_for_xact(xid, false);
}

// False means that xid, or a parent reached from it, is still locked by its transaction.
bool
ConditionalXactLockTableWait(TransactionId xid)
{
	return wait_for_xact(xid, true);
}

void
LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
	LockTag		tag = object_tag(MyDatabaseId, classid, objid, objsubid);

	(void) LockAcquire(&tag, lockmode, false, false);
	/* Always: the object may have changed even while this process held the lock earlier. */
	AcceptInvalidationMessages();
}

void
UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
	LockTag		tag = object_tag(MyDatabaseId, classid, objid, objsubid);

	LockRelease(&tag, lockmode, false);
}

void
LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
	LockTag		tag = object_tag(InvalidOid, classid, objid, objsubid);

	(void) LockAcquire(&tag, lockmode, false, false);
	AcceptInvalidationMessages();
}

void
UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
	LockTag		tag = object_tag(InvalidOid, classid, objid, objsubid);

	LockRelease(&tag, lockmode, false);
}

void
LockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
	LockTag		tag = object_tag(InvalidOid, classid, objid, objsubid);

	(void) LockAcquire(&tag, lockmode, true, false);
}

void
UnlockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
	LockTag		tag = object_tag(InvalidOid, classid, objid, objsubid);

	LockRelease(&tag, lockmode, true);
}

// Appends to buf without resetting it, so DeadLockReport resets its buffer before each call. The
// meaning of the fields depends on the kind: field1 is a database for a relation lock but the xid
// for a transaction lock.
void
DescribeLockTag(StringInfo buf, const LockTag *tag)
{
	switch (static_cast<LockTargetKind>(tag->kind))
	{
		case LOCKTAG_RELATION:
			appendStringInfo(buf, "relation %u of database %u", tag->field2, tag->field1);
			break;
		case LOCKTAG_RELATION_EXTEND:
			appendStringInfo(buf, "extension of relation %u of database %u", tag->field2,
							 tag->field1);
			break;
		case LOCKTAG_PAGE:
			appendStringInfo(buf, "page %u of relation %u of database %u", tag->field3,
							 tag->field2, tag->field1);
			break;
		case LOCKTAG_TUPLE:
			appendStringInfo(buf, "tuple (%u,%u) of relation %u of database %u", tag->field3,
							 static_cast<unsigned>(tag->field4), tag->field2, tag->field1);
			break;
		case LOCKTAG_TRANSACTION:
			appendStringInfo(buf, "transaction %u", tag->field1);
			break;
		case LOCKTAG_VIRTUALTRANSACTION:
			appendStringInfo(buf, "virtual transaction %d/%u", static_cast<int>(tag->field1),
							 tag->field2);
			break;
		case LOCKTAG_OBJECT:
			appendStringInfo(buf, "object %u of class %u of database %u", tag->field3,
							 tag->field2, tag->field1);
			break;
		case LOCKTAG_USERLOCK:
			appendStringInfo(buf, "user lock [%u,%u,%u]", tag->field1, tag->field2, tag->field3);
			break;
		case LOCKTAG_ADVISORY:
			appendStringInfo(buf, "advisory lock [%u,%u,%u,%u]", tag->field1, tag->field2,
							 tag->field3, static_cast<unsigned>(tag->field4));
			break;
		default:
			appendStringInfo(buf, "unrecognized locktag type %d", static_cast<int>(tag->kind));
			break;
	}
}
