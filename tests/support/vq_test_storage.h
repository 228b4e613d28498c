/*
 * vq_test_storage.h
 *	  The file layer and the storage manager of a test process.  A server
 *	  process sets each up once when it starts, and a second set-up is an
 *	  error; in a test program whichever test needs them first sets them up,
 *	  once for the whole process, through these.
 */
#ifndef VQ_TEST_STORAGE_H
#define VQ_TEST_STORAGE_H

#include "storage/fd.h"
#include "storage/smgr.h"

inline void
ensure_file_access()
{
	static bool initialised = false;

	if (!initialised)
	{
		InitFileAccess();
		initialised = true;
	}
}

/* The storage manager, with the file layer it needs. */
inline void
ensure_storage_manager()
{
	static bool initialised = false;

	ensure_file_access();
	if (!initialised)
	{
		smgrinit();
		initialised = true;
	}
}

#endif							/* VQ_TEST_STORAGE_H */
