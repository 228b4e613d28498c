/*
 * wal_buffer_support.h
 *	  Buffers for the tests of WAL insertion and replay: a pin needs the
 *	  file layer and storage manager (set up once per process), the buffer
 *	  pool's process state and a resource owner.  Also a whole session of a
 *	  test database for harness children that change relations.
 */
#ifndef VQ_TEST_WAL_BUFFER_SUPPORT_H
#define VQ_TEST_WAL_BUFFER_SUPPORT_H

#include "../../storage/file/file_test_support.h"

#include "vq_test_xact.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/resowner.h"
#include "utils/timeout.h"

/* After shared memory exists. */
inline void
wal_test_buffer_setup()
{
	ensure_storage_manager();
	InitBufferPoolAccess();
	CurrentResourceOwner = ResourceOwnerCreate(nullptr, "wal test");
}

/* Releases what the test still pins or locks. */
inline void
wal_test_buffer_teardown()
{
	ResourceOwner owner = CurrentResourceOwner;

	LWLockReleaseAll();
	ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
	CurrentResourceOwner = nullptr;
	ResourceOwnerDelete(owner);
	smgrcloseall();
}

/*
 * After the process record exists: a process of database db that reads
 * the invalidation queue and pins buffers.
 */
inline void
vq_test_join_database(Oid db)
{
	SharedInvalBackendInit(false);
	MyDatabaseId = db;
	MyProc->databaseId = db;
	wal_test_buffer_setup();
}

/*
 * The same as a whole session: it also inserts WAL, runs transactions and,
 * with lock_waits, can wait for heavyweight locks (the deadlock check's
 * time-out).
 */
inline void
vq_test_become_session(Oid db, bool lock_waits = true)
{
	if (lock_waits)
	{
		InitializeTimeouts();
		RegisterTimeout(TIMEOUT_DEADLOCK_CHECK, CheckDeadLock);
	}
	InitXLOGAccess();
	vq_test_enable_portals();
	vq_test_join_database(db);
}

#endif							/* VQ_TEST_WAL_BUFFER_SUPPORT_H */
