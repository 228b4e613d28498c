/*
 * twophase.h
 *	  Two-phase commit: what the components that keep state across PREPARE
 *	  use (registering their records, the placeholder record of a prepared
 *	  transaction).
 */
#ifndef VQ_ACCESS_TWOPHASE_H
#define VQ_ACCESS_TWOPHASE_H

#include "c.h"

#include <functional>

struct VQPROC;

/* Resource-manager ids of the two-phase records. */
typedef uint8 TwoPhaseRmgrId;

/* Adds a record of resource manager rmid to the state of the transaction being prepared. */
extern void RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len);

/* The placeholder process record that holds the locks of prepared transaction xid. */
extern VQPROC *TwoPhaseGetDummyProc(TransactionId xid);

/* Until the state files exist: where registered records go (tests install a store). */
extern std::function<void(TwoPhaseRmgrId, uint16, const void *, uint32)> twophase_record_store;

#endif /* VQ_ACCESS_TWOPHASE_H */
