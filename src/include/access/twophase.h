/*
 * twophase.h
 *	  Two-phase commit, as far as other components call it so far:
 *	  registering the records of a transaction being prepared, the
 *	  placeholder record of a prepared transaction, and what replay asks.
 */
#ifndef VQ_ACCESS_TWOPHASE_H
#define VQ_ACCESS_TWOPHASE_H

#include "c.h"

#include "access/xlogdefs.h"

#include "storage/backendid.h"

#include <functional>

struct VQPROC;
struct GlobalTransactionData;
typedef GlobalTransactionData *GlobalTransaction;

/* Resource-manager ids of the two-phase records. */
typedef uint8 TwoPhaseRmgrId;

/* Adds a record of resource manager rmid to the state of the transaction being prepared. */
extern void RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len);

/* The placeholder process record that holds the locks of prepared transaction xid. */
extern VQPROC *TwoPhaseGetDummyProc(TransactionId xid);
/* The backend id of that placeholder: above every live process's. */
extern BackendId TwoPhaseGetDummyBackendId(TransactionId xid);

/* Until the state files exist: where registered records go (tests install a store). */
extern std::function<void(TwoPhaseRmgrId, uint16, const void *, uint32)> twophase_record_store;

/*
 * Scans the prepared transactions' state files: returns the oldest
 * prepared transaction id (the next id when there is none) and, in a
 * palloc'd array, all their ids.
 */
extern TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p);
/* Gives the prepared transactions to the standby's lock and known-id tracking. */
extern void StandbyRecoverPreparedTransactions(bool overwriteOK);
/* At a checkpoint: syncs the state files of the transactions prepared before its redo position. */
extern void CheckPointTwoPhase(WalPosition redo_horizon);

/*
 * PREPARE TRANSACTION, in the order the transaction manager calls them:
 * reserve the global transaction, build and write its state, then let it
 * go.  AtAbort_Twophase runs in every top-level abort.
 */
extern GlobalTransaction MarkAsPreparing(TransactionId xid, const char *gid, int64 prepared_at,
										 Oid owner, Oid databaseid);
extern void StartPrepare(GlobalTransaction gxact);
extern void EndPrepare(GlobalTransaction gxact);
extern void PostPrepare_Twophase(void);
extern void AtAbort_Twophase(void);

/* Replay: the state file of a prepare record; removal after commit or abort prepared. */
extern void RecreateTwoPhaseFile(TransactionId xid, void *content, int len);
extern void RemoveTwoPhaseFile(TransactionId xid, bool giveWarning);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void FinishPreparedTransaction(const char *gid, bool isCommit);

#endif /* VQ_ACCESS_TWOPHASE_H */
