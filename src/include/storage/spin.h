/*
 * spin.h
 *	  The spinlock operations that code outside the lock layer uses.
 *
 *	SpinLockInit(lock)		make the lock free
 *	SpinLockAcquire(lock)	take it, spinning and sleeping while another holds it
 *	SpinLockRelease(lock)	release it (earlier writes become visible first)
 *	SpinLockFree(lock)		true when nobody holds it (a snapshot, for asserts)
 */
#ifndef VQ_SPIN_H
#define VQ_SPIN_H

#include "storage/s_lock.h"

#define SpinLockInit(lock) S_INIT_LOCK(lock)
#define SpinLockAcquire(lock) S_LOCK(lock)
#define SpinLockRelease(lock) S_UNLOCK(lock)
#define SpinLockFree(lock) S_LOCK_FREE(lock)

#endif /* VQ_SPIN_H */
