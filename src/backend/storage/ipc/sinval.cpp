/*
 * sinval.cpp
 *	  Sending and receiving shared invalidation messages, and the catch-up
 *	  interrupt.
 *
 * Messages are fetched 32 at a time into a buffer that survives nested
 * calls: applying one message may itself read the queue (a cache rebuild
 * that takes a lock), and the inner call first applies what the outer one
 * fetched and has not applied yet, so no message is applied twice or
 * skipped.
 *
 * A process that is idle does not read the queue, so the queue's clean-up
 * signals the reader farthest behind; the catch-up interrupt then reads the
 * queue (inside a transaction, or in an empty one) and passes the signal on
 * to the next reader that is far behind.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/sinvaladt.h"
#include "utils/inval.h"

uint64		receivedInvalCount = 0;

/*
 * catchupEnabled: the idle loop is waiting and the interrupt may
 * run the catch-up at once.  catchupPending: a catch-up signal
 * arrived and was not serviced yet.
 */
static volatile sig_atomic_t catchupEnabled = 0;
volatile sig_atomic_t catchupPending = 0;

void
SendSharedInvalidMessages(const SharedInvalidMessage *msgs, int n)
{
	SIInsertDataEntries(msgs, n);
}

void
ReceiveSharedInvalidMessages(void (*invalFunction) (SharedInvalidMessage *msg),
							 void (*resetFunction) (void))
{
	/* Kept across nested calls: see the head of the file. */
	static SharedInvalidMessage messages[MAXINVALMSGS];
	static int nextmsg = 0;
	static int nummsgs = 0;

	while (nextmsg < nummsgs)
	{
		SharedInvalidMessage msg = messages[nextmsg++];

		receivedInvalCount++;
		invalFunction(&msg);
	}

	do
	{
		int			getResult;

		nextmsg = nummsgs = 0;
		getResult = SIGetDataEntries(messages, MAXINVALMSGS);
		if (getResult < 0)
		{
			elog(DEBUG4, "cache state reset");
			receivedInvalCount++;
			resetFunction();
			break;
		}
		nummsgs = getResult;
		while (nextmsg < nummsgs)
		{
			SharedInvalidMessage msg = messages[nextmsg++];

			receivedInvalCount++;
			invalFunction(&msg);
		}
	} while (nummsgs == MAXINVALMSGS);

	if (catchupPending)
	{
		catchupPending = 0;
		elog(DEBUG4, "sinval catchup complete, cleaning queue");
		SICleanupQueue(false, 0);
	}
}

static void
ProcessCatchupEvent(void)
{
	bool		notify_enabled = DisableNotifyInterrupt();

	if (IsTransactionOrTransactionBlock())
	{
		elog(DEBUG4, "ProcessCatchupEvent inside transaction");
		AcceptInvalidationMessages();
	}
	else
	{
		elog(DEBUG4, "ProcessCatchupEvent outside transaction");
		StartTransactionCommand();
		CommitTransactionCommand();
	}

	if (notify_enabled)
		EnableNotifyInterrupt();
}

/* Runs the catch-up while it is pending; enabled is clear while it runs, so it never nests. */
static void
catchup_loop(void)
{
	for (;;)
	{
		catchupEnabled = 1;
		if (!catchupPending)
			break;
		catchupEnabled = 0;
		if (catchupPending)
			ProcessCatchupEvent();
	}
}

void
HandleCatchupInterrupt(void)
{
	if (proc_exit_inprogress)
		return;

	if (!catchupEnabled)
	{
		catchupPending = 1;
		return;
	}

	bool		save_ImmediateInterruptOK = ImmediateInterruptOK;

	ImmediateInterruptOK = false;
	HOLD_INTERRUPTS();
	catchupEnabled = 0;
	catchupPending = 1;
	catchup_loop();
	RESUME_INTERRUPTS();
	ImmediateInterruptOK = save_ImmediateInterruptOK;
	if (save_ImmediateInterruptOK && InterruptPending)
		ProcessInterrupts();
}

void
EnableCatchupInterrupt(void)
{
	catchup_loop();
}

bool
DisableCatchupInterrupt(void)
{
	bool		result = (catchupEnabled != 0);

	catchupEnabled = 0;
	return result;
}
