/*
 * vq_signal.h
 *	  Start-up of the server's signal layer.
 *
 * Signals are queued as bits of vq_signal_queue and their handlers run in
 * the main thread at the interrupt check (InterruptCheck, miscadmin.h) and
 * inside the interruptible waits, never asynchronously; vq_signal_mask holds
 * the blocked ones, which stay queued until unblocked.
 */
#ifndef VQ_PORT_VQ_SIGNAL_H
#define VQ_PORT_VQ_SIGNAL_H

#include "c.h"

/*
 * Run once at process start, before any handler is installed: clears the
 * queue and the mask.  The program entry calls it for every mode except a
 * supervisor's child, whose start-up calls it itself.
 */
extern void vqwin32_signal_initialize(void);

#endif /* VQ_PORT_VQ_SIGNAL_H */
