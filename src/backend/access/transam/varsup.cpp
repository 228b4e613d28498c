/*
 * varsup.cpp
 *	  Handing out transaction ids and OIDs from the shared counters, and the
 *	  limits that guard the 32-bit id space against wraparound.
 *
 * Past the vacuum limit the id generator asks for autovacuum; past the warn
 * limit every new id warns; past the stop limit sessions get no new id
 * until the oldest database is vacuumed.  A single-user process (the way
 * to do that vacuum) may go on past the stop limit, but not to within
 * 1,000 ids of the wrap limit, where ids would start to look like ids of
 * the future.
 */
#include "vortaq.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "utils/init_pending_services.h"

namespace
{

/* Ids between the stop limit and the wrap limit, and between the warn and stop limits. */
constexpr TransactionId kStopMargin = 1000000;
constexpr TransactionId kWarnMargin = 10000000;
/* A single-user process stops this close to the wrap limit. */
constexpr TransactionId kSingleUserMargin = 1000;
/* Past the vacuum limit, every this many ids asks for the autovacuum launcher again. */
constexpr TransactionId kAutovacRequestInterval = 65536;

/* id + n, moved 3 further up when it lands on a special id. */
TransactionId
add_skipping_up(TransactionId id, TransactionId n)
{
	TransactionId result = id + n;

	if (result < FirstNormalTransactionId)
		result += FirstNormalTransactionId;
	return result;
}

/* id - n, moved 3 further down when it lands on a special id. */
TransactionId
subtract_skipping_down(TransactionId id, TransactionId n)
{
	TransactionId result = id - n;

	if (result < FirstNormalTransactionId)
		result -= FirstNormalTransactionId;
	return result;
}

[[noreturn]] void
refuse_wraparound(const char *datname, Oid datoid)
{
	if (datname != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("database is not accepting commands to avoid wraparound data loss in database \"%s\"",
						datname),
				 errhint("Stop the vqmaster and use a standalone backend to vacuum that database.\n"
						 "You might also need to commit or roll back old prepared transactions.")));
	ereport(ERROR,
			(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
			 errmsg("database is not accepting commands to avoid wraparound data loss in database with OID %u",
					datoid),
			 errhint("Stop the vqmaster and use a standalone backend to vacuum that database.\n"
					 "You might also need to commit or roll back old prepared transactions.")));
}

void
warn_wraparound(const char *datname, Oid datoid, TransactionId remaining)
{
	if (datname != nullptr)
		ereport(WARNING,
				(errmsg("database \"%s\" must be vacuumed within %u transactions", datname, remaining),
				 errhint("To avoid a database shutdown, execute a database-wide VACUUM in that database.\n"
						 "You might also need to commit or roll back old prepared transactions.")));
	else
		ereport(WARNING,
				(errmsg("database with OID %u must be vacuumed within %u transactions", datoid, remaining),
				 errhint("To avoid a database shutdown, execute a database-wide VACUUM in that database.\n"
						 "You might also need to commit or roll back old prepared transactions.")));
}

/*
 * Publishes a new id in the process's entry, under XidCounterLWLock: the
 * snapshot code relies on seeing every id below the next id published.
 * A process without a record (a tool working on the files alone) has no
 * entry to publish in.
 */
/* stand-in [publish-new-xid] until the process array */
void
publish_new_xid(TransactionId xid, bool isSubXact)
{
	if (MyVqXact == nullptr || MyProc == nullptr)
		return;
	if (!isSubXact)
	{
		MyVqXact->xid = xid;
		return;
	}

	int			nxids = MyVqXact->nxids;

	if (nxids < PGPROC_MAX_CACHED_SUBXIDS)
	{
		MyProc->subxids.xids[nxids] = xid;
		MyVqXact->nxids = static_cast<uint8>(nxids + 1);
	}
	else
		MyVqXact->overflowed = true;
}

}								/* namespace */

TransactionId
GetNewTransactionId(bool isSubXact)
{
	if (Mode == PROCESSING_BOOTSTRAP)
	{
		Assert(!isSubXact);
		if (MyVqXact != nullptr)
			MyVqXact->xid = BootstrapTransactionId;
		return BootstrapTransactionId;
	}

	if (RecoveryInProgress())
		elog(ERROR, "cannot assign TransactionIds during recovery");

	LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);

	TransactionId xid = ShmemVariableCache->nextXid;

	if (TransactionIdFollowsOrEquals(xid, ShmemVariableCache->xidVacLimit))
	{
		/* Signals and catalog lookups happen without the lock. */
		TransactionId xidWarnLimit = ShmemVariableCache->xidWarnLimit;
		TransactionId xidStopLimit = ShmemVariableCache->xidStopLimit;
		TransactionId xidWrapLimit = ShmemVariableCache->xidWrapLimit;
		Oid			oldest_datoid = ShmemVariableCache->oldestXidDB;

		LWLockRelease(XidCounterLWLock);

		if (IsUnderVqmaster && (xid % kAutovacRequestInterval) == 0)
			SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);

		bool		refuse;

		if (IsUnderVqmaster)
			refuse = TransactionIdFollowsOrEquals(xid, xidStopLimit);
		else
			refuse = TransactionIdFollowsOrEquals(xid, subtract_skipping_down(xidWrapLimit, kSingleUserMargin));

		if (refuse)
			refuse_wraparound(get_database_name(oldest_datoid), oldest_datoid);
		if (TransactionIdFollowsOrEquals(xid, xidWarnLimit))
			warn_wraparound(get_database_name(oldest_datoid), oldest_datoid, xidWrapLimit - xid);

		LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
		xid = ShmemVariableCache->nextXid;
	}

	/* The pages of the new id exist before anyone can use the id. */
	ExtendCLOG(xid);
	ExtendSUBTRANS(xid);

	TransactionIdAdvance(ShmemVariableCache->nextXid);

	publish_new_xid(xid, isSubXact);

	LWLockRelease(XidCounterLWLock);
	return xid;
}

TransactionId
ReadNewTransactionId(void)
{
	LWLockAcquire(XidCounterLWLock, LW_SHARED);

	TransactionId xid = ShmemVariableCache->nextXid;

	LWLockRelease(XidCounterLWLock);
	return xid;
}

void
SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid)
{
	Assert(TransactionIdIsNormal(oldest_datfrozenxid));

	TransactionId xidWrapLimit = add_skipping_up(oldest_datfrozenxid, MaxTransactionId >> 1);
	TransactionId xidStopLimit = subtract_skipping_down(xidWrapLimit, kStopMargin);
	TransactionId xidWarnLimit = subtract_skipping_down(xidStopLimit, kWarnMargin);
	TransactionId xidVacLimit = add_skipping_up(oldest_datfrozenxid,
												static_cast<TransactionId>(autovacuum_freeze_max_age));

	LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
	ShmemVariableCache->oldestXid = oldest_datfrozenxid;
	ShmemVariableCache->xidVacLimit = xidVacLimit;
	ShmemVariableCache->xidWarnLimit = xidWarnLimit;
	ShmemVariableCache->xidStopLimit = xidStopLimit;
	ShmemVariableCache->xidWrapLimit = xidWrapLimit;
	ShmemVariableCache->oldestXidDB = oldest_datoid;

	TransactionId curXid = ShmemVariableCache->nextXid;

	LWLockRelease(XidCounterLWLock);

	ereport(DEBUG1,
			(errmsg("transaction ID wrap limit is %u, limited by database with OID %u",
					xidWrapLimit, oldest_datoid)));

	if (TransactionIdFollowsOrEquals(curXid, xidVacLimit) && IsUnderVqmaster && !InRecovery)
		SendVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);

	if (TransactionIdFollowsOrEquals(curXid, xidWarnLimit) && !InRecovery)
	{
		/* The catalog can be read only inside a transaction. */
		char	   *oldest_datname = IsTransactionState() ? get_database_name(oldest_datoid) : nullptr;

		warn_wraparound(oldest_datname, oldest_datoid, xidWrapLimit - curXid);
	}
}

bool
ForceTransactionIdLimitUpdate(void)
{
	LWLockAcquire(XidCounterLWLock, LW_SHARED);

	TransactionId nextXid = ShmemVariableCache->nextXid;
	TransactionId xidVacLimit = ShmemVariableCache->xidVacLimit;
	TransactionId oldestXid = ShmemVariableCache->oldestXid;
	Oid			oldestXidDB = ShmemVariableCache->oldestXidDB;

	LWLockRelease(XidCounterLWLock);

	if (!TransactionIdIsNormal(oldestXid))
		return true;
	if (!TransactionIdIsValid(xidVacLimit))
		return true;
	if (TransactionIdFollowsOrEquals(nextXid, xidVacLimit))
		return true;

	char	   *datname = get_database_name(oldestXidDB);

	if (datname == nullptr)
		return true;
	pfree(datname);
	return false;
}

Oid
GetNewObjectId(void)
{
	if (RecoveryInProgress())
		elog(ERROR, "cannot assign OIDs during recovery");

	LWLockAcquire(OidCounterLWLock, LW_EXCLUSIVE);

	/*
	 * Below the first normal OID (at the start, or after the counter
	 * wrapped): a running cluster skips to 16384; a stand-alone process,
	 * which may still be initialising the cluster, only skips the range of
	 * the bootstrap catalogs, so that objects made after bootstrap take
	 * 10000 to 16383.
	 */
	if (ShmemVariableCache->nextOid < FirstNormalObjectId)
	{
		if (IsUnderVqmaster)
		{
			ShmemVariableCache->nextOid = FirstNormalObjectId;
			ShmemVariableCache->oidCount = 0;
		}
		else if (ShmemVariableCache->nextOid < FirstBootstrapObjectId)
		{
			ShmemVariableCache->nextOid = FirstBootstrapObjectId;
			ShmemVariableCache->oidCount = 0;
		}
	}

	if (ShmemVariableCache->oidCount == 0)
	{
		XLogPutNextOid(ShmemVariableCache->nextOid + VAR_OID_PREFETCH);
		ShmemVariableCache->oidCount = VAR_OID_PREFETCH;
	}

	Oid			result = ShmemVariableCache->nextOid;

	ShmemVariableCache->nextOid++;
	ShmemVariableCache->oidCount--;

	LWLockRelease(OidCounterLWLock);
	return result;
}
