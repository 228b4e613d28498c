/*
 * signal.cpp
 *	  The queue of received signals and its dispatch in the main thread.
 *
 * Handlers of the server never run asynchronously: a signal is recorded as
 * a bit of vq_signal_queue and its handler runs at the next interrupt check
 * that finds it unblocked.  No handlers can be installed yet, so every
 * signal has its default meaning here, which is to be consumed without
 * effect; the installation of handlers and the wake-up of waits come with
 * the rest of the signal layer.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"

volatile int vq_signal_queue = 0;
int			vq_signal_mask = 0;

void
vqwin32_signal_initialize(void)
{
	vq_signal_queue = 0;
	vq_signal_mask = 0;
}

void
vqwin32_dispatch_queued_signals(void)
{
	/* Unblocked signals without a handler are consumed; blocked ones stay. */
	vq_signal_queue = vq_signal_queue & vq_signal_mask;
}
