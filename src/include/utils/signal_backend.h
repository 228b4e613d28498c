/*
 * signal_backend.h
 *	  The test seam of the signalling functions (vq_cancel_backend,
 *	  vq_terminate_backend).
 */
#ifndef VQ_UTILS_SIGNAL_BACKEND_H
#define VQ_UTILS_SIGNAL_BACKEND_H

#include "c.h"

/*
 * A test seam, null in the server: called with the target's pid once its
 * record has been found and the permission test passed, before the process
 * is opened by descriptor and the record checked again.  A test ends the
 * target here (and may give its pid to another process) to show that the
 * signal then reaches nobody.
 */
extern void (*vq_signal_backend_lookup_hook) (int pid);

#endif							/* VQ_UTILS_SIGNAL_BACKEND_H */
