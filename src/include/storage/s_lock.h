/*
 * s_lock.h
 *	  Spinlocks: one 32-bit word in shared memory, 0 free and 1 taken, set by
 *	  an atomic compare-and-exchange.
 *
 * The uncontended acquire is the inline compare-and-exchange below; only on
 * contention is s_lock entered, which spins with the processor's pause hint
 * and sleeps for growing random times.  A spinlock guards a few instructions:
 * nothing that can raise an error, allocate or wait may run while one is
 * held, because error recovery never releases spinlocks.  Most code uses the
 * SpinLock* wrappers of storage/spin.h.
 *
 * Every access to the word is an atomic builtin, so processes that spin on
 * it while another releases it do not race in the language's sense.
 */
#ifndef VQ_S_LOCK_H
#define VQ_S_LOCK_H

#include "c.h"

typedef int32 slock_t;

static_assert(__atomic_always_lock_free(sizeof(slock_t), 0),
			  "a spinlock in shared memory needs an address-free atomic word");

/* Slow path of acquiring: returns the number of sleeps it needed. */
extern int	s_lock(volatile slock_t *lock, const char *file, int line);

/* One try: true when the lock was NOT obtained (it was taken already). */
static inline bool
TAS(volatile slock_t *lock)
{
	slock_t		expected = 0;

	return !__atomic_compare_exchange_n(lock, &expected, 1, false,
										__ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

#define S_LOCK(lock) \
	do { \
		if (TAS(lock)) \
			s_lock((lock), __FILE__, __LINE__); \
	} while (0)
#define S_UNLOCK(lock) __atomic_store_n((lock), 0, __ATOMIC_RELEASE)
#define S_INIT_LOCK(lock) S_UNLOCK(lock)
#define S_LOCK_FREE(lock) (__atomic_load_n((lock), __ATOMIC_RELAXED) == 0)

/* Spins between two sleeps: this process's own value, from the shared estimate. */
extern void set_spins_per_delay(int shared_estimate);
/* The new shared estimate: (shared × 15 + own) / 16, stored by the caller at exit. */
extern int	update_spins_per_delay(int shared_estimate);
/* This process's current value (diagnostics and tests). */
extern int	current_spins_per_delay(void);

/* Spinlocks are atomic instructions: they need no semaphores. */
static inline int
SpinlockSemas(void)
{
	return 0;
}

#endif /* VQ_S_LOCK_H */
