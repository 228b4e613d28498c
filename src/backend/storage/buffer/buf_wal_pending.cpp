/* TEMPORARY stand-ins of the WAL calls until the WAL stream is merged. */
#include "vortaq.h"

#include "buf_wal.h"

void
XLogFlush(uint64 record)
{
	(void) record;
}

bool
XLogNeedsFlush(uint64 record)
{
	(void) record;
	return false;
}

uint64
XLogSaveBufferForHint(Buffer buffer, bool buffer_std)
{
	(void) buffer;
	(void) buffer_std;
	return 0;
}
