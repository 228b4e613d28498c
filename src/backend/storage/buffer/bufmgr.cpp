/*
 * bufmgr.cpp
 *	  The shared buffer pool: pins and their release.
 *
 * The pool does not exist yet; a pin is only its record in the resource
 * owner, so releasing one forgets it there.
 */
#include "vortaq.h"

#include "storage/bufmgr.h"
#include "utils/elog.h"
#include "utils/resowner.h"

void
ReleaseBuffer(Buffer buffer)
{
	ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);
}

void
PrintBufferLeakWarning(Buffer buffer)
{
	elog(WARNING,
		 "buffer refcount leak: [%03d] (rel=%s, blockNum=%u, flags=0x%x, refcount=%u %d)",
		 buffer, "(unknown)", 0u, 0u, 0u, 1);
}
