/*
 * twophase.cpp
 *	  Two-phase commit: the services other components use while the
 *	  prepared-transaction machinery is not built.
 *
 * A registered record goes to the store a caller installed (nothing keeps
 * it otherwise), and prepared transaction xid is held by placeholder record
 * xid mod max_prepared_transactions, the same in every process, with the
 * backend id MaxBackends + 1 + that index.  There are no prepared
 * transactions yet, so the scan of replay finds none, and PREPARE
 * TRANSACTION is refused as with max_prepared_transactions 0.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "access/twophase.h"
#include "tcop/utility.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "port/vq_snprintf.h"
#include "storage/backendid.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "utils/guc.h"

std::function<void(TwoPhaseRmgrId, uint16, const void *, uint32)> twophase_record_store;

/* stand-in [two-phase-records] until two-phase commit */
void
RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len)
{
	if (twophase_record_store)
		twophase_record_store(rmid, info, data, len);
}

VQPROC *
TwoPhaseGetDummyProc(TransactionId xid)
{
	if (max_prepared_xacts <= 0)
		elog(ERROR, "no placeholder record for prepared transaction %u", xid);
	return &PreparedXactProcs[xid % static_cast<uint32>(max_prepared_xacts)];
}

BackendId
TwoPhaseGetDummyBackendId(TransactionId xid)
{
	return static_cast<BackendId>(TwoPhaseGetDummyProc(xid) - PreparedXactProcs) + MaxBackends + 1;
}

TransactionId
PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p)
{
	LWLockAcquire(XidCounterLWLock, LW_SHARED);
	TransactionId next = ShmemVariableCache->nextXid;

	LWLockRelease(XidCounterLWLock);
	*xids_p = nullptr;
	*nxids_p = 0;
	return next;
}

void
StandbyRecoverPreparedTransactions(bool overwriteOK)
{
	(void) overwriteOK;
}

/* No transaction is ever prepared yet, so no state file waits for a sync. */
/* stand-in [checkpoint-two-phase] until two-phase commit */
void
CheckPointTwoPhase(WalPosition redo_horizon)
{
	(void) redo_horizon;
}

/* The global identifier's field: at most 199 bytes and the terminator. */
constexpr size_t kGidSize = 200;

/* stand-in [prepare-refused] until two-phase commit */
GlobalTransaction
MarkAsPreparing(TransactionId xid, const char *gid, int64 prepared_at, Oid owner, Oid databaseid)
{
	(void) xid;
	(void) prepared_at;
	(void) owner;
	(void) databaseid;
	/* The identifier is checked first: its length is refused whatever the setting. */
	if (strlen(gid) >= kGidSize)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("transaction identifier \"%s\" is too long", gid)));
	ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					errmsg("prepared transactions are disabled"),
					errhint("Set max_prepared_transactions to a nonzero value.")));
	__builtin_unreachable();
}

void
StartPrepare(GlobalTransaction gxact)
{
	(void) gxact;
}

void
EndPrepare(GlobalTransaction gxact)
{
	(void) gxact;
}

void
PostPrepare_Twophase(void)
{
}

void
AtAbort_Twophase(void)
{
}

void
RecreateTwoPhaseFile(TransactionId xid, void *content, int len)
{
	(void) content;
	(void) len;
	ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					errmsg("could not recreate two-phase state file of transaction %u: prepared "
						   "transactions are disabled", xid)));
}

void
RemoveTwoPhaseFile(TransactionId xid, bool giveWarning)
{
	char		path[MAXVQPATH];

	vq_snprintf(path, sizeof path, "vq_twophase/%08X", xid);
	if (unlink(path) != 0 && (errno != ENOENT || giveWarning))
		ereport(WARNING, (errcode_for_file_access(),
						  errmsg("could not remove two-phase state file \"%s\": %m", path)));
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
FinishPreparedTransaction(const char *, bool isCommit)
{
	vq_command_not_available(isCommit ? "COMMIT PREPARED" : "ROLLBACK PREPARED");
}
