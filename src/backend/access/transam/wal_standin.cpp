/*
 * wal_standin.cpp
 *	  Stand-ins of the WAL calls of the status logs (access/wal_standin.h).
 */
#include "vortaq.h"

#include "access/wal_standin.h"
#include "port/vq_snprintf.h"
#include "utils/guc.h"

// Formats WAL segment and timeline history file names, and notes log calls in globals of this
// process: inserts, flush requests and next-OID records are counted or remembered here, and no
// function here writes a log file.
TimeLineID	ThisTimeLineID = 0;

bool
XLogArchivingActive(void)
{
	return XLogArchiveMode && wal_level >= 1;
}

void
XLogFileName(char *fname, TimeLineID tli, XLogSegNo segno)
{
	// Segments per 4 GB of log. With 16 MB segments this is 256, so segment 257 on timeline 1 is
	// named 000000010000000100000001.
	constexpr uint64 per_id = UINT64_C(0x100000000) / XLogSegSize;

	vq_snprintf(fname, MAXVQPATH, "%08X%08X%08X", tli, static_cast<uint32>(segno / per_id),
				static_cast<uint32>(segno % per_id));
}

void
TLHistoryFileName(char *fname, TimeLineID tli)
{
	vq_snprintf(fname, MAXVQPATH, "%08X.history", tli);
}

void
TLHistoryFilePath(char *path, TimeLineID tli)
{
	vq_snprintf(path, MAXVQPATH, XLOGDIR "/%08X.history", tli);
}

WalPosition wal_standin_flushed = 0;
int			wal_standin_inserted = 0;
uint8		wal_standin_last_info = 0;
int32		wal_standin_last_int = 0;

void
XLogFlush(WalPosition record)
{
	// An older position leaves the mark where it is.
	wal_standin_flushed = Max(wal_standin_flushed, record);
}

WalPosition
wal_standin_insert(uint8 rmid, uint8 info, const void *data, int len)
{
	wal_standin_inserted++;
	wal_standin_last_info = info;
	if (len == sizeof(int32))
		memcpy(&wal_standin_last_int, data, sizeof(int32));
	// Counted first, so the first record gets 64, not 0.
	return static_cast<WalPosition>(wal_standin_inserted) * 64;
}

int			wal_standin_next_oid_records = 0;
Oid			wal_standin_last_next_oid = 0;

void
XLogPutNextOid(Oid nextOid)
{
	wal_standin_next_oid_records++;
	wal_standin_last_next_oid = nextOid;
}
