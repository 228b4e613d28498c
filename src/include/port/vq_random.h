/*
 * vq_random.h
 *	  The 48-bit linear congruential generator of the drand48 family,
 *	  X <- (0x5DEECE66D * X + 0xB) mod 2^48, with a process-wide state and a
 *	  caller-held form.
 *
 * This generator is for the statistical uses of the system only: the
 * random() of SQL and setseed(), the planner's randomised join search,
 * sampling, and the B-tree's choice among equal-key pages.  It is fully
 * predictable from a few outputs, so nothing security-relevant may use it:
 * not cancel keys, not salts or nonces of authentication, not names of
 * temporary files or objects that another user could guess.  Those take
 * their bytes from the operating system's cryptographic source.
 *
 * The process state starts at 0x1234ABCD330E; it is not guarded, so only
 * the main thread of a process uses it.  The C library's random() and
 * srandom() are a different generator: the system calls vq_random() and
 * vq_srandom() wherever it means this one.
 */
#ifndef VQ_PORT_VQ_RANDOM_H
#define VQ_PORT_VQ_RANDOM_H

#include "c.h"

/* Steps the caller's state (three 16-bit words, low word first); [0, 1). */
extern double vq_erand48(uint16 xseed[3]);

/* Steps the process state; the top 31 of its 48 bits (0 .. 0x7FFFFFFF). */
extern int32 vq_lrand48(void);

/* Process state = (seed mod 2^32) * 2^16 + 0x330E. */
extern void vq_srand48(uint32 seed);

/* The names the rest of the system uses for the process generator. */
static inline int32
vq_random(void)
{
	return vq_lrand48();
}

static inline void
vq_srandom(uint32 seed)
{
	vq_srand48(seed);
}

#endif /* VQ_PORT_VQ_RANDOM_H */
