/*
 * lockfuncs.cpp
 *	  The lock status listing (every held and awaited heavyweight lock mode,
 *	  then every predicate lock) and the advisory lock functions, which
 *	  take and release user-method locks on numbers chosen by applications.
 *
 * The advisory lock functions are called by SQL names without the argument
 * kind (vq_advisory_lock(bigint) and vq_advisory_lock(integer, integer)).
 *
 * vq_lock_status reports the held modes of one lock record lowest first,
 * then the mode it waits for; the records themselves come in the lock
 * manager's order (fast-path holds of each process first, then the shared
 * table in hash order), so tests order or compare the rows as sets.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/itemptr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

namespace
{

/* The columns of a lock status row. */
enum LockStatusColumn
{
	COL_LOCKTYPE,
	COL_DATABASE,
	COL_RELATION,
	COL_PAGE,
	COL_TUPLE,
	COL_VIRTUALXID,
	COL_TRANSACTIONID,
	COL_CLASSID,
	COL_OBJID,
	COL_OBJSUBID,
	COL_VIRTUALTRANSACTION,
	COL_PID,
	COL_MODE,
	COL_GRANTED,
	COL_FASTPATH,
	NUM_LOCK_STATUS_COLUMNS
};

/* Both snapshots, taken at the first call, and how far each has been reported. */
struct LockStatusCall
{
	LockData   *locks;
	int			lock_cursor;
	PredicateLockData *predicates;
	int			predicate_cursor;
};

/* "backend/local transaction", the form of a virtual transaction id. */
text *
vxid_text(BackendId backend, LocalTransactionId lxid)
{
	char		buf[32];

	vq_snprintf(buf, sizeof buf, "%d/%u", backend, lxid);
	return cstring_to_text(buf);
}

/* The kind's name, or "unknown N" for a kind this server does not name. */
text *
locktype_text(uint8 kind)
{
	if (kind <= LOCKTAG_LAST_TYPE)
		return cstring_to_text(LockTagTypeNames[kind]);

	char		buf[32];

	vq_snprintf(buf, sizeof buf, "unknown %d", static_cast<int>(kind));
	return cstring_to_text(buf);
}

/* The tag's columns (2 to 10) of a heavyweight lock; the others stay null. */
void
fill_lock_tag_columns(const LockTag &tag, Datum *values, bool *nulls)
{
	switch (tag.kind)
	{
		case LOCKTAG_RELATION:
		case LOCKTAG_RELATION_EXTEND:
			values[COL_DATABASE] = ObjectIdGetDatum(tag.field1);
			values[COL_RELATION] = ObjectIdGetDatum(tag.field2);
			nulls[COL_DATABASE] = nulls[COL_RELATION] = false;
			break;
		case LOCKTAG_PAGE:
			values[COL_DATABASE] = ObjectIdGetDatum(tag.field1);
			values[COL_RELATION] = ObjectIdGetDatum(tag.field2);
			values[COL_PAGE] = UInt32GetDatum(tag.field3);
			nulls[COL_DATABASE] = nulls[COL_RELATION] = nulls[COL_PAGE] = false;
			break;
		case LOCKTAG_TUPLE:
			values[COL_DATABASE] = ObjectIdGetDatum(tag.field1);
			values[COL_RELATION] = ObjectIdGetDatum(tag.field2);
			values[COL_PAGE] = UInt32GetDatum(tag.field3);
			values[COL_TUPLE] = Int16GetDatum(static_cast<int16>(tag.field4));
			nulls[COL_DATABASE] = nulls[COL_RELATION] = nulls[COL_PAGE] = nulls[COL_TUPLE] = false;
			break;
		case LOCKTAG_TRANSACTION:
			values[COL_TRANSACTIONID] = UInt32GetDatum(tag.field1);
			nulls[COL_TRANSACTIONID] = false;
			break;
		case LOCKTAG_VIRTUALTRANSACTION:
			values[COL_VIRTUALXID] =
				PointerGetDatum(vxid_text(static_cast<BackendId>(tag.field1), tag.field2));
			nulls[COL_VIRTUALXID] = false;
			break;
		default:
			/* Objects, user locks, advisory locks and any later kind. */
			values[COL_DATABASE] = ObjectIdGetDatum(tag.field1);
			values[COL_CLASSID] = ObjectIdGetDatum(tag.field2);
			values[COL_OBJID] = ObjectIdGetDatum(tag.field3);
			values[COL_OBJSUBID] = Int16GetDatum(static_cast<int16>(tag.field4));
			nulls[COL_DATABASE] = nulls[COL_CLASSID] = nulls[COL_OBJID] = nulls[COL_OBJSUBID] = false;
			break;
	}
}

/*
 * The next row of the heavyweight locks into values and nulls: each held
 * mode of an element, lowest first (its bit is cleared in the copy, so the
 * element is looked at again), then the mode it waits for.  False when the
 * copy is used up.
 */
bool
next_lock_row(LockStatusCall *call, Datum *values, bool *nulls)
{
	while (call->lock_cursor < call->locks->nelements)
	{
		LockHolderInfo *instance = &call->locks->locks[call->lock_cursor];
		LOCKMODE	mode = NoLock;
		bool		granted = false;

		if (instance->holdMask != 0)
		{
			for (mode = 0; mode < MAX_LOCKMODES; mode++)
			{
				if (instance->holdMask & LOCKBIT_ON(mode))
					break;
			}
			instance->holdMask &= LOCKBIT_OFF(mode);
			granted = true;
		}
		else
		{
			call->lock_cursor++;
			if (instance->waitLockMode == NoLock)
				continue;
			mode = instance->waitLockMode;
		}

		values[COL_LOCKTYPE] = PointerGetDatum(locktype_text(instance->locktag.kind));
		nulls[COL_LOCKTYPE] = false;
		fill_lock_tag_columns(instance->locktag, values, nulls);
		values[COL_VIRTUALTRANSACTION] = PointerGetDatum(vxid_text(instance->backend, instance->lxid));
		nulls[COL_VIRTUALTRANSACTION] = false;
		values[COL_PID] = Int32GetDatum(instance->pid);
		nulls[COL_PID] = instance->pid == 0;
		values[COL_MODE] = PointerGetDatum(
			cstring_to_text(GetLockmodeName(instance->locktag.method_id, mode)));
		nulls[COL_MODE] = false;
		values[COL_GRANTED] = BoolGetDatum(granted);
		nulls[COL_GRANTED] = false;
		values[COL_FASTPATH] = BoolGetDatum(instance->fastpath);
		nulls[COL_FASTPATH] = false;
		return true;
	}
	return false;
}

/* The next predicate lock's row; false when the copy is used up. */
bool
next_predicate_row(LockStatusCall *call, Datum *values, bool *nulls)
{
	if (call->predicate_cursor >= call->predicates->nelements)
		return false;

	const int	i = call->predicate_cursor++;
	const PredicateTargetTag &target = call->predicates->targets[i];
	const PredicateLockHolder &holder = call->predicates->holders[i];
	const char *locktype;

	if (target.offset != 0)
		locktype = "tuple";
	else if (target.block != InvalidBlockNumber)
		locktype = "page";
	else
		locktype = "relation";

	values[COL_LOCKTYPE] = PointerGetDatum(cstring_to_text(locktype));
	nulls[COL_LOCKTYPE] = false;
	values[COL_DATABASE] = ObjectIdGetDatum(target.database);
	values[COL_RELATION] = ObjectIdGetDatum(target.relation);
	nulls[COL_DATABASE] = nulls[COL_RELATION] = false;
	if (target.offset != 0 || target.block != InvalidBlockNumber)
	{
		values[COL_PAGE] = UInt32GetDatum(target.block);
		nulls[COL_PAGE] = false;
	}
	if (target.offset != 0)
	{
		values[COL_TUPLE] = Int16GetDatum(static_cast<int16>(target.offset));
		nulls[COL_TUPLE] = false;
	}
	values[COL_VIRTUALTRANSACTION] =
		PointerGetDatum(vxid_text(holder.vxid.backendId, holder.vxid.localTransactionId));
	nulls[COL_VIRTUALTRANSACTION] = false;
	values[COL_PID] = Int32GetDatum(holder.pid);
	nulls[COL_PID] = holder.pid == 0;
	values[COL_MODE] = PointerGetDatum(cstring_to_text("SIReadLock"));
	nulls[COL_MODE] = false;
	values[COL_GRANTED] = BoolGetDatum(true);
	nulls[COL_GRANTED] = false;
	values[COL_FASTPATH] = BoolGetDatum(false);
	nulls[COL_FASTPATH] = false;
	return true;
}

/* The advisory lock of one bigint key, in the current database. */
LockTag
int8_key_tag(int64 key)
{
	LockTag		tag;
	const uint64 k = static_cast<uint64>(key);

	SET_LOCKTAG_ADVISORY(tag, MyDatabaseId, static_cast<uint32>(k >> 32), static_cast<uint32>(k), 1);
	return tag;
}

/* The advisory lock of a pair of integer keys: never the lock of a bigint key. */
LockTag
int4_keys_tag(int32 key1, int32 key2)
{
	LockTag		tag;

	SET_LOCKTAG_ADVISORY(tag, MyDatabaseId, static_cast<uint32>(key1), static_cast<uint32>(key2), 2);
	return tag;
}

/* A waiting lock: it returns once the lock is held (or the wait fails with the lock manager's error). */
void
take_lock(const LockTag &tag, LOCKMODE mode, bool session)
{
	(void) LockAcquire(&tag, mode, session, false);
}

/* A lock only when it is free at once (held already counts, with one more hold). */
bool
try_lock(const LockTag &tag, LOCKMODE mode, bool session)
{
	return LockAcquire(&tag, mode, session, true) != LOCKACQUIRE_NOT_AVAIL;
}

/* One session-level hold given back; false (after the lock manager's warning) when none was held. */
bool
release_lock(const LockTag &tag, LOCKMODE mode)
{
	return LockRelease(&tag, mode, true);
}

}								/* namespace */

Datum
vq_lock_status(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		funcctx->tuple_desc = vq_declared_row_descriptor(fcinfo, NUM_LOCK_STATUS_COLUMNS, "vq_lock_status");

		LockStatusCall *call = palloc0_object<LockStatusCall>();

		call->locks = GetLockStatusData();
		call->predicates = GetPredicateLockStatusData();
		funcctx->user_fctx = call;
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	auto	   *call = static_cast<LockStatusCall *>(funcctx->user_fctx);
	Datum		values[NUM_LOCK_STATUS_COLUMNS] = {};
	bool		nulls[NUM_LOCK_STATUS_COLUMNS];

	for (bool &n : nulls)
		n = true;
	if (next_lock_row(call, values, nulls) || next_predicate_row(call, values, nulls))
	{
		HeapTuple	tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);

		SRF_RETURN_NEXT(funcctx, heap_copy_tuple_as_datum(tuple, funcctx->tuple_desc));
	}
	SRF_RETURN_DONE(funcctx);
}

/* Session-level advisory locks, waiting. */

Datum
vq_advisory_lock_int8(VQ_FUNCTION_ARGS)
{
	take_lock(int8_key_tag(VQ_GETARG_INT64(0)), ExclusiveLock, true);
	VQ_RETURN_VOID();
}

Datum
vq_advisory_lock_shared_int8(VQ_FUNCTION_ARGS)
{
	take_lock(int8_key_tag(VQ_GETARG_INT64(0)), ShareLock, true);
	VQ_RETURN_VOID();
}

Datum
vq_advisory_lock_int4(VQ_FUNCTION_ARGS)
{
	take_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ExclusiveLock, true);
	VQ_RETURN_VOID();
}

Datum
vq_advisory_lock_shared_int4(VQ_FUNCTION_ARGS)
{
	take_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ShareLock, true);
	VQ_RETURN_VOID();
}

/* Transaction-level advisory locks, waiting; released only when the transaction ends. */

Datum
vq_advisory_xact_lock_int8(VQ_FUNCTION_ARGS)
{
	take_lock(int8_key_tag(VQ_GETARG_INT64(0)), ExclusiveLock, false);
	VQ_RETURN_VOID();
}

Datum
vq_advisory_xact_lock_shared_int8(VQ_FUNCTION_ARGS)
{
	take_lock(int8_key_tag(VQ_GETARG_INT64(0)), ShareLock, false);
	VQ_RETURN_VOID();
}

Datum
vq_advisory_xact_lock_int4(VQ_FUNCTION_ARGS)
{
	take_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ExclusiveLock, false);
	VQ_RETURN_VOID();
}

Datum
vq_advisory_xact_lock_shared_int4(VQ_FUNCTION_ARGS)
{
	take_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ShareLock, false);
	VQ_RETURN_VOID();
}

/* The same without waiting: true when the lock is now held. */

Datum
vq_try_advisory_lock_int8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int8_key_tag(VQ_GETARG_INT64(0)), ExclusiveLock, true));
}

Datum
vq_try_advisory_lock_shared_int8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int8_key_tag(VQ_GETARG_INT64(0)), ShareLock, true));
}

Datum
vq_try_advisory_xact_lock_int8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int8_key_tag(VQ_GETARG_INT64(0)), ExclusiveLock, false));
}

Datum
vq_try_advisory_xact_lock_shared_int8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int8_key_tag(VQ_GETARG_INT64(0)), ShareLock, false));
}

Datum
vq_try_advisory_lock_int4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ExclusiveLock, true));
}

Datum
vq_try_advisory_lock_shared_int4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ShareLock, true));
}

Datum
vq_try_advisory_xact_lock_int4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ExclusiveLock, false));
}

Datum
vq_try_advisory_xact_lock_shared_int4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(try_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ShareLock, false));
}

/* Session-level unlocks. */

Datum
vq_advisory_unlock_int8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(release_lock(int8_key_tag(VQ_GETARG_INT64(0)), ExclusiveLock));
}

Datum
vq_advisory_unlock_shared_int8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(release_lock(int8_key_tag(VQ_GETARG_INT64(0)), ShareLock));
}

Datum
vq_advisory_unlock_int4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(release_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ExclusiveLock));
}

Datum
vq_advisory_unlock_shared_int4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(release_lock(int4_keys_tag(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)), ShareLock));
}

/* Every session-level advisory lock of this process; transaction-level ones stay. */
Datum
vq_advisory_unlock_all(VQ_FUNCTION_ARGS)
{
	LockReleaseSession(USER_LOCKMETHOD);
	VQ_RETURN_VOID();
}
