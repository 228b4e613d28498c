/*
 * async.cpp
 *	  LISTEN/NOTIFY: the signal-time side of the notify interrupt.
 *
 * The handler only records that notifications may be waiting; the session
 * reads the queue at its next idle point.
 */
#include "vortaq.h"

#include "commands/async.h"
#include "tcop/utility.h"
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

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
Async_Notify(const char *, const char *)
{
	vq_command_not_available("NOTIFY");
}

void
Async_Listen(const char *)
{
	vq_command_not_available("LISTEN");
}

void
Async_Unlisten(const char *)
{
	vq_command_not_available("UNLISTEN");
}

/*
 * No LISTEN can register a channel yet, so there is nothing to give up.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
Async_UnlistenAll(void)
{
}

/* stand-in [completed-notifies] until notifications */
void
ProcessCompletedNotifies(void)
{
}
