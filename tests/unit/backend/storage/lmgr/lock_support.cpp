/*
 * lock_support.cpp
 *	  Helpers shared by the lock-manager tests (lock_support.h).
 */
#include "lock_support.h"

#include "miscadmin.h"
#include "port/vq_process.h"
#include "port/vq_signal.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "tcop/tcopprot.h"
#include "utils/timeout.h"

#include <csignal>

namespace
{
/* The lock timeout cancels the statement, as a session's does. */
void
lock_timeout_handler(void)
{
	(void) vqkill(MyProcPid, SIGINT);
}
}								/* namespace */

void
become_lock_taker(void)
{
	SharedInvalBackendInit(false);
	MyDatabaseId = kTestDatabase;
	MyProc->databaseId = kTestDatabase;
	MyProc->lxid = 1;			/* a running transaction: a valid virtual transaction id */
	// The timeout machinery is set up before the two handlers are registered with it.
	InitializeTimeouts();
	RegisterTimeout(TIMEOUT_DEADLOCK_CHECK, CheckDeadLock);
	RegisterTimeout(TIMEOUT_LOCK, lock_timeout_handler);
	// A lock timeout and a cancel sent by another process both arrive as SIGINT, so this one
	// handler serves both; under the signal's default action either would end the process.
	wqsignal(SIGINT, StatementCancelHandler);
}

LockTag
tag_of(const std::string &name)
{
	LockTag		tag;
	// Everything after the first letter must start with a number: "r100" gives 100, while "r"
	// alone makes stoul throw.
	uint32		id = static_cast<uint32>(std::stoul(name.substr(1)));

	switch (name[0])
	{
		case 'r':
			SET_LOCKTAG_RELATION(tag, kTestDatabase, id);
			break;
		case 'o':
			SET_LOCKTAG_OBJECT(tag, kTestDatabase, 2615, id, 0);
			break;
		case 'p':
			SET_LOCKTAG_PAGE(tag, kTestDatabase, 16384, id);
			break;
		// "x101" lands here, as does any letter other than r, o and p.
		default:
			SET_LOCKTAG_TRANSACTION(tag, id);
			break;
	}
	return tag;
}

std::vector<LockHolderInfo>
status_rows(const LockTag *tag)
{
	LockData   *data = GetLockStatusData();
	std::vector<LockHolderInfo> rows;

	for (int i = 0; i < data->nelements; i++)
		if (tag == nullptr || memcmp(&data->locks[i].locktag, tag, sizeof(LockTag)) == 0)
			rows.push_back(data->locks[i]);
	// The rows were copied into the vector, so they outlive this; the array goes first because its
	// pointer lives in data.
	pfree(data->locks);
	pfree(data);
	return rows;
}
