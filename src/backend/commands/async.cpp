/*
 * async.cpp
 *	  LISTEN/NOTIFY: the signal-time side of the notify interrupt.
 *
 * The handler only records that notifications may be waiting; the session
 * reads the queue at its next idle point.
 */
#include "vortaq.h"

#include "commands/async.h"
#include "storage/procsignal.h"

#include <csignal>

/* Set when a notify signal arrived and has not been serviced. */
volatile sig_atomic_t notifyInterruptOccurred = 0;

/* stand-in [notify-interrupt] until notifications */
void
HandleNotifyInterrupt(void)
{
	notifyInterruptOccurred = 1;
}

static volatile sig_atomic_t notifyInterruptEnabled = 0;

bool
DisableNotifyInterrupt(void)
{
	bool		result = (notifyInterruptEnabled != 0);

	notifyInterruptEnabled = 0;
	return result;
}

void
EnableNotifyInterrupt(void)
{
	notifyInterruptEnabled = 1;
}

/* stand-in [completed-notifies] until notifications */
void
ProcessCompletedNotifies(void)
{
}
