/*
 * vq_test_replay.cpp
 *	  The replay harness (vq_test_replay.h).
 */
#include "vortaq.h"

#include "vq_test_replay.h"

#include "small_cluster.h"
#include "vq_test_wal.h"

#include <filesystem>
#include <unistd.h>

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"

bool
vq_test_copy_tree(const std::string &src, const std::string &dst)
{
	std::error_code ec;

	std::filesystem::copy(src, dst, std::filesystem::copy_options::recursive, ec);
	return !ec;
}

void
vq_test_become_standalone(const char *datadir)
{
	InitializeGUCOptions();
	apply_small_cluster_settings(SmallClusterSettings{});
	MyProcPid = getpid();
	DataDir = const_cast<char *>(datadir);
	if (chdir(datadir) != 0)
		elog(FATAL, "could not change to \"%s\": %m", datadir);
	IsUnderVqmaster = false;
	CreateSharedMemoryAndSemaphores(true, 0);
	InitProcess();
}

ReplayResult
vq_test_replay_wal(void)
{
	ReplayResult result;
	const CheckPoint checkpoint = ControlFile->checkPointCopy;

	ShmemVariableCache->nextXid = checkpoint.nextXid;
	ShmemVariableCache->nextOid = checkpoint.nextOid;
	ShmemVariableCache->oidCount = 0;
	ThisTimeLineID = checkpoint.ThisTimeLineID;
	StartupCLOG();
	StartupSUBTRANS(checkpoint.nextXid);

	WalReaderState *reader = XLogReaderAllocate(vq_test_read_wal_page, nullptr);

	reader->system_identifier = GetSystemIdentifier();
	InRecovery = true;

	char	   *errormsg = nullptr;
	WalRecordHeader *record = XLogReadRecord(reader, checkpoint.redo, &errormsg);

	while (record != nullptr)
	{
		/* As the redo loop does: the next id passes every id a record carries. */
		if (TransactionIdFollowsOrEquals(record->xl_xid, ShmemVariableCache->nextXid))
		{
			ShmemVariableCache->nextXid = record->xl_xid;
			TransactionIdAdvance(ShmemVariableCache->nextXid);
		}
		RmgrTable[record->xl_rmid].rm_redo(reader->EndRecPtr, record);
		result.records++;
		result.end = reader->EndRecPtr;
		result.last = reader->ReadRecPtr;
		record = XLogReadRecord(reader, 0, &errormsg);
	}
	if (errormsg != nullptr)
		result.stopped_by = errormsg;

	InRecovery = false;
	XLogReaderFree(reader);

	/* As the end of recovery does: every id before the next one has finished, by commit, abort or crash. */
	TransactionId latest_completed = ShmemVariableCache->nextXid;

	TransactionIdRetreat(latest_completed);
	ShmemVariableCache->latestCompletedXid = latest_completed;
	return result;
}

void
vq_test_start_insertion_after_replay(const ReplayResult &replay)
{
	XLogStartInsertionAfterReplay(replay.end, replay.last);
}
