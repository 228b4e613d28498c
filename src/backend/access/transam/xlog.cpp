/*
 * xlog.cpp
 *	  The write-ahead log: shared state and buffers, writing and flushing,
 *	  segment files, the control file and bootstrap.
 */
#include "vortaq.h"

#include <algorithm>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/vq_control.h"
#include "utils/elog.h"

#define NOT_YET() elog(ERROR, "%s is not available yet", __func__)

TimeLineID	ThisTimeLineID = 0;
WalPosition XactLastRecEnd = 0;
bool		InRecovery = false;
bool		ArchiveRecoveryRequested = false;
bool		InArchiveRecovery = false;
bool		StandbyMode = false;
bool		reachedConsistency = false;
int			standbyState = 0;
uint32		bootstrap_data_checksum_version = 0;
ControlFileData *ControlFile = nullptr;
WalSegmentCounts CheckpointSegmentCounts;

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

void
assign_xlog_sync_method(int new_sync_method, void *extra)
{
}

bool
DataChecksumsEnabled(void)
{
	Assert(ControlFile != nullptr);
	return ControlFile->data_checksum_version != 0;
}

Size XLOGShmemSize(void) { return 0; }
void XLOGShmemInit(void) {}
bool XLogInsertAllowed(void) { NOT_YET(); return false; }
void AllowLocalWalInsert(void) { NOT_YET(); }
void InitXLOGAccess(void) { NOT_YET(); }
WalPosition GetRedoRecPtr(void) { NOT_YET(); return 0; }
void XLogFlush(WalPosition) { NOT_YET(); }
bool XLogBackgroundFlush(void) { NOT_YET(); return false; }
bool XLogNeedsFlush(WalPosition) { NOT_YET(); return false; }
void XLogSetAsyncXactLSN(WalPosition) { NOT_YET(); }
void SetWalWriterSleeping(bool) { NOT_YET(); }
WalPosition GetFlushRecPtr(void) { NOT_YET(); return 0; }
WalPosition GetXLogWriteRecPtr(void) { NOT_YET(); return 0; }
WalPosition GetInsertRecPtr(void) { NOT_YET(); return 0; }
WalPosition GetXLogInsertRecPtr(void) { NOT_YET(); return 0; }
uint64 GetFakeLSNForUnloggedRel(void) { NOT_YET(); return 0; }
void issue_xlog_fsync(int, WalSegmentNumber) { NOT_YET(); }
int get_sync_bit(int) { NOT_YET(); return 0; }
bool CheckpointDistanceReached(WalSegmentNumber) { NOT_YET(); return false; }
void UpdateMinRecoveryPoint(WalPosition, bool) { NOT_YET(); }
int XLogFileInit(WalSegmentNumber, bool *, bool) { NOT_YET(); return -1; }
int XLogFileOpen(WalSegmentNumber) { NOT_YET(); return -1; }
void XLogFileClose(void) { NOT_YET(); }
void XLogFileCopy(WalSegmentNumber, TimeLineID, WalSegmentNumber) { NOT_YET(); }
bool InstallXLogFileSegment(WalSegmentNumber *, const char *, bool, int *, bool) { NOT_YET(); return false; }
int XLogFileRead(WalSegmentNumber, int, TimeLineID, int, bool) { NOT_YET(); return -1; }
int XLogFileReadAnyTLI(WalSegmentNumber, int, int) { NOT_YET(); return -1; }
void RemoveOldXlogFiles(WalSegmentNumber, WalPosition) { NOT_YET(); }
void RemoveXlogFile(const char *, WalPosition) { NOT_YET(); }
void RemoveNonParentXlogFiles(WalPosition, TimeLineID) { NOT_YET(); }
void PreallocateNextSegment(WalPosition) { NOT_YET(); }
void RetainSegmentsForStandbys(WalPosition, WalSegmentNumber *) { NOT_YET(); }
void NoteRemovedSegment(const char *) { NOT_YET(); }
void CheckXLogRemoved(WalSegmentNumber, TimeLineID) { NOT_YET(); }
WalSegmentNumber XLogGetLastRemovedSegno(void) { NOT_YET(); return 0; }
void ValidateXLOGDirectoryStructure(void) { NOT_YET(); }
void CleanupBackupHistory(void) { NOT_YET(); }
char *XLogFileNameP(TimeLineID, WalSegmentNumber) { NOT_YET(); return nullptr; }
void BootStrapXLOG(void) { NOT_YET(); }
void WriteControlFile(void) { NOT_YET(); }
void ReadControlFile(void) { NOT_YET(); }
void UpdateControlFile(void) { NOT_YET(); }
uint64 GetSystemIdentifier(void) { NOT_YET(); return 0; }
void GetOldestRestartPoint(WalPosition *, TimeLineID *) { NOT_YET(); }
void XLogStartInsertionStandIn(void) { NOT_YET(); }
void XLogPutNextOid(Oid) { NOT_YET(); }
WalPosition RequestXLogSwitch(void) { NOT_YET(); return 0; }
