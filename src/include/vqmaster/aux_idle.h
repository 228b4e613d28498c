/*
 * aux_idle.h
 *	  The common body of the auxiliary processes that have no work of
 *	  their own yet: wait on the process latch until told to stop.
 */
#ifndef VQ_VQMASTER_AUX_IDLE_H
#define VQ_VQMASTER_AUX_IDLE_H

#include "c.h"

/*
 * Waits on the process latch, rereading the configuration on SIGHUP,
 * until `stop_signal` arrives; then runs `at_stop` (when given) and exits
 * with 0.  SIGQUIT ends the process at once with 2, without its exit
 * callbacks; the supervisor's death ends it with 1.  Outside the
 * supervisor (nobody could stop it) the process `name` refuses to run
 * (FATAL).  Never returns.
 */
vq_attribute_noreturn extern void aux_process_idle_main(const char *name, int stop_signal,
														 void (*at_stop)(void));

#endif /* VQ_VQMASTER_AUX_IDLE_H */
