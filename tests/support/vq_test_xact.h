/*
 * vq_test_xact.h
 *	  Running code inside a transaction in a test, with the transaction
 *	  manager itself: a command is started and committed as the session
 *	  loop does it, while the test keeps working in its own memory context
 *	  (a transaction command would otherwise leave it in the transaction's
 *	  context, which goes away at commit).
 *
 * In a process without a process record, the transaction takes no
 * virtual-transaction lock; without shared memory it must not ask for a
 * transaction id.
 */
#ifndef VQ_TEST_XACT_H
#define VQ_TEST_XACT_H

#include "access/xact.h"
#include "utils/palloc.h"
#include "utils/portal.h"
#include "utils/resowner.h"

/* The portal manager, which every transaction's end visits; once per process (the server does it at start). */
inline void
vq_test_enable_portals(void)
{
	static bool enabled = false;

	if (!enabled)
	{
		EnablePortalManager();
		enabled = true;
	}
}

/* Starts a transaction command (a single-statement transaction when none runs). */
inline void
vq_test_start_command(void)
{
	MemoryContext mine = CurrentMemoryContext;

	vq_test_enable_portals();
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	SwitchToMemoryContext(mine);
}

/* Ends the command: commits a single-statement transaction. */
inline void
vq_test_commit_command(void)
{
	MemoryContext mine = CurrentMemoryContext;

	CommitTransactionCommand();
	SwitchToMemoryContext(mine);
}

/* Aborts as error recovery does. */
inline void
vq_test_abort_command(void)
{
	MemoryContext mine = CurrentMemoryContext;

	AbortCurrentTransaction();
	SwitchToMemoryContext(mine);
}

/* Leaves whatever transaction a test left open (for tear-downs). */
inline void
vq_test_leave_transaction(void)
{
	MemoryContext mine = CurrentMemoryContext;

	AbortOutOfAnyTransaction();
	SwitchToMemoryContext(mine);
}

/* A subtransaction of server code, and its end. */
inline void
vq_test_begin_subtransaction(const char *name = nullptr)
{
	MemoryContext mine = CurrentMemoryContext;

	BeginInternalSubTransaction(name);
	SwitchToMemoryContext(mine);
}

inline void
vq_test_end_subtransaction(bool commit)
{
	MemoryContext mine = CurrentMemoryContext;

	if (commit)
		ReleaseCurrentSubTransaction();
	else
		RollbackAndReleaseCurrentSubTransaction();
	SwitchToMemoryContext(mine);
}

/*
 * Transaction commands of a test fixture that keeps its own resource owner
 * between transactions (its pins and references outlive them): each command
 * ends with that owner current again.  The fixture sets owner_ in SetUp.
 */
class VqTestTransactions
{
protected:
	void begin() { vq_test_start_command(); }
	void commit()
	{
		vq_test_commit_command();
		CurrentResourceOwner = owner_;
	}
	void abort()
	{
		vq_test_abort_command();
		CurrentResourceOwner = owner_;
	}

	ResourceOwner owner_ = nullptr;
};

#endif							/* VQ_TEST_XACT_H */
