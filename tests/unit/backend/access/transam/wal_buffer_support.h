/*
 * wal_buffer_support.h
 *	  Buffers for the tests of WAL insertion and replay: a pin needs the
 *	  file layer and storage manager (set up once per process), the buffer
 *	  pool's process state and a resource owner.
 */
#ifndef VQ_TEST_WAL_BUFFER_SUPPORT_H
#define VQ_TEST_WAL_BUFFER_SUPPORT_H

#include "../../storage/file/file_test_support.h"

#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "utils/resowner.h"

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

#endif							/* VQ_TEST_WAL_BUFFER_SUPPORT_H */
