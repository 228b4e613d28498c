/*
 * aux_common.h
 *	  What the checkpointer, the background writer and the WAL writer share:
 *	  the signals they all treat alike and the loop that survives an error
 *	  in one of its passes.
 */
#ifndef VQ_VQMASTER_AUX_COMMON_H
#define VQ_VQMASTER_AUX_COMMON_H

#include "c.h"

#include "utils/palloc.h"

#include <atomic>

/*
 * SIGQUIT ends the process at once with 2 (no exit callbacks: shared memory
 * may be damaged), SIGUSR1 does nothing, SIGALRM and SIGPIPE are ignored,
 * and SIGCHLD, SIGTTIN, SIGTTOU, SIGCONT and SIGWINCH take their defaults.
 * The caller installs its own handlers afterwards.
 */
extern void vq_aux_common_signals(void);

/* For signal handlers: sets `flag`, then the process latch. */
extern void vq_aux_raise(std::atomic<bool> &flag);

/* A handler that does nothing but interrupt a wait. */
extern void vq_aux_wake_only(int signo);

/*
 * Runs `pass` for ever.  An ERROR in a pass is reported, every resource the
 * pass held is released, `after_error` runs (when given), `context` is reset,
 * and after a one-second pause (so that a persistent fault does not fill the
 * log) the next pass starts with all storage files closed.
 */
vq_attribute_noreturn extern void vq_aux_run_passes(MemoryContext context, void (*pass)(void),
													 void (*after_error)(void));

/* Creates the process's resource owner and memory context, which becomes current. */
extern MemoryContext vq_aux_process_context(const char *name);

#endif /* VQ_VQMASTER_AUX_COMMON_H */
