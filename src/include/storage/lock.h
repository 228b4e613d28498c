/*
 * lock.h
 *	  The heavyweight lock manager: what the resource owners ask of it.
 */
#ifndef VQ_STORAGE_LOCK_H
#define VQ_STORAGE_LOCK_H

#include "c.h"

/* A lock as this process holds it (its local lock table entry). */
struct LOCALLOCK;

/*
 * Hands the listed locks (with none, all locks of CurrentResourceOwner)
 * to the owner's parent: remembered there, forgotten here.
 */
extern void LockReassignCurrentOwner(LOCALLOCK **locallocks, int nlocks);
/* Releases the listed locks (with none, all of CurrentResourceOwner's) and forgets them. */
extern void LockReleaseCurrentOwner(LOCALLOCK **locallocks, int nlocks);
/* Releases every lock of the top-level transaction. */
extern void ProcReleaseLocks(bool isCommit);

#endif /* VQ_STORAGE_LOCK_H */
