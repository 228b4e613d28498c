/*
 * xlog.cpp
 *	  The write-ahead log.  For now only the configuration hooks of its
 *	  settings: the automatic size of the WAL buffers and the change of the
 *	  sync method.
 */
#include "vortaq.h"

#include <algorithm>

#include "access/xlog.h"

/*
 * -1 asks for a size derived from shared_buffers (1/32 of it, 8 to 2048
 * pages).  While the current value is still -1 the request stays -1: shared
 * memory sizing fixes it later with source override, once shared_buffers
 * is final.  Fewer than 4 buffers cannot work and are raised to 4.
 */
bool
check_wal_buffers(int *newval, void **extra, GucSource source)
{
	if (*newval == -1)
	{
		if (XLOGbuffers == -1)
			return true;
		*newval = std::clamp(NBuffers / 32, 8, 2048);
	}
	if (*newval < 4)
		*newval = 4;
	return true;
}

/* No log segment is open before the WAL exists, so nothing needs a sync first. */
void
assign_xlog_sync_method(int new_sync_method, void *extra)
{
}

bool		DataChecksumsStandIn = false;

bool
DataChecksumsEnabled(void)
{
	return DataChecksumsStandIn;
}

bool		InRecovery = false;
