/*
 * twophase.h
 *	  Two-phase commit: prepared transactions, their state files, finishing
 *	  them, and rebuilding them at start-up.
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

/*
 * Resource-manager ids of the two-phase records: 0 ends a state file's
 * list, 1 locks, 2 statistics, 3 multi-transactions, 4 predicate locks.
 */
typedef uint8 TwoPhaseRmgrId;
constexpr TwoPhaseRmgrId TWOPHASE_RM_END_ID = 0;
constexpr TwoPhaseRmgrId TWOPHASE_RM_MAX_ID = 4;

/* A resource manager's callback for one record of a prepared transaction. */
typedef void (*TwoPhaseCallback)(TransactionId xid, uint16 info, void *recdata, uint32 len);

extern const TwoPhaseCallback twophase_recover_callbacks[TWOPHASE_RM_MAX_ID + 1];
extern const TwoPhaseCallback twophase_postcommit_callbacks[TWOPHASE_RM_MAX_ID + 1];
extern const TwoPhaseCallback twophase_postabort_callbacks[TWOPHASE_RM_MAX_ID + 1];
extern const TwoPhaseCallback twophase_standby_recover_callbacks[TWOPHASE_RM_MAX_ID + 1];

/* The shared table of prepared transactions. */
extern Size TwoPhaseShmemSize(void);
extern void TwoPhaseShmemInit(void);

/* Adds a record of resource manager rmid to the state of the transaction being prepared. */
extern void RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len);

/* The placeholder process record that holds the locks of prepared transaction xid. */
extern VQPROC *TwoPhaseGetDummyProc(TransactionId xid);
/* The backend id of that placeholder: above every live process's. */
extern BackendId TwoPhaseGetDummyBackendId(TransactionId xid);

/*
 * A test seam: when set, sees every registered record (also outside a
 * prepare, where nothing else keeps it).
 */
extern std::function<void(TwoPhaseRmgrId, uint16, const void *, uint32)> twophase_record_store;

/*
 * Scans the prepared transactions' state files: returns the oldest
 * prepared transaction id (the next id when there is none) and, in a
 * palloc'd array, all their ids.
 */
extern TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p);
/* The ids of the prepared transactions and of their subtransactions; the count, *xids_p newly allocated. */
extern int	PreparedTransactionTrees(TransactionId **xids_p);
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

/* COMMIT PREPARED (isCommit) and ROLLBACK PREPARED. */
extern void FinishPreparedTransaction(const char *gid, bool isCommit);

/* At the end of recovery: rebuilds the prepared transactions from their state files. */
extern void RecoverPreparedTransactions(void);
/* Whether a valid state file of xid exists (read without warnings). */
extern bool StandbyTransactionIdIsPrepared(TransactionId xid);

/*
 * Reads and checks a state file; null when it is missing, of a wrong size,
 * or its magic, length or CRC do not match (warnings only for failing
 * system calls, and only when asked).  *len_out gets the file's size.
 */
extern char *ReadTwoPhaseFile(TransactionId xid, bool give_warnings, uint32 *len_out);

#endif /* VQ_ACCESS_TWOPHASE_H */
