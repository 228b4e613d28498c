/*
 * fuzz_session.h
 *	  A fuzz target whose inputs reach type, function or operator lookups,
 *	  which read the catalogs: its process becomes a session of template1
 *	  on a copy of the run's cluster of its own (VQ_TEST_CLUSTER, made by
 *	  the test fixture cluster_template1; the copy goes under
 *	  VQ_TEST_TMPDIR and is removed when the process exits), as the unit
 *	  tests below the catalogs have it.  A transaction stays open for the
 *	  whole run, so that the lookups of every input read the catalogs
 *	  through the caches.
 */
#ifndef VQ_FUZZ_SESSION_H
#define VQ_FUZZ_SESSION_H

#include "utils/palloc.h"

/*
 * For LLVMFuzzerInitialize: the terminate handler, the root memory
 * context, the session and its open transaction.  Returns the memory
 * context for the work of one input, which the target resets after each.
 * Ends the process with a message when there is no cluster to copy.
 */
MemoryContext vq_fuzz_become_catalog_session(void);

/*
 * After an input ended in an ERROR (in the catch block): forgets the
 * error, aborts the transaction, which gives back whatever the failed
 * work held (buffer pins, cache references, locks), and opens a new one.
 * The input's memory context is current afterwards.
 */
void		vq_fuzz_recover(MemoryContext input_context);

#endif							/* VQ_FUZZ_SESSION_H */
