/*
 * vq_test_replay.cpp
 *	  The replay harness (vq_test_replay.h).
 */
#include "vortaq.h"

#include "vq_test_replay.h"

#include "small_cluster.h"
#include "vq_test_child.h"
#include "vq_test_dirs.h"
#include "vq_test_wal.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/timeline.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xlogreader.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/spin.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"

bool
vq_test_copy_tree(const std::string &src, const std::string &dst)
{
	std::error_code ec;

	std::filesystem::copy(src, dst, std::filesystem::copy_options::recursive, ec);
	return !ec;
}

int
vq_test_run_on_copy(const char *tag, const char *child, int timeout_ms, const std::vector<std::string> &args)
{
	const std::string copy = make_scratch_dir(tag) + "/data";
	int			code = -2;

	const bool	copied = vq_test_copy_tree(".", copy);

	EXPECT_TRUE(copied) << "copying the data directory to " << copy;
	if (copied)
	{
		std::vector<std::string> argv{copy};

		argv.insert(argv.end(), args.begin(), args.end());
		VqTestChildGuard guard(vq_test_start_child(child, argv));

		code = vq_test_exit_code(guard.wait(timeout_ms));
	}
	std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
	return code;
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

/* Records from start up to and including the one at last (a reader of its own, over the segment files). */
static int
count_records(WalPosition start, WalPosition last)
{
	WalReaderState *reader = XLogReaderAllocate(vq_test_read_wal_page, nullptr);
	char	   *errormsg = nullptr;
	int			count = 0;

	reader->system_identifier = GetSystemIdentifier();
	for (WalRecordHeader *record = XLogReadRecord(reader, start, &errormsg); record != nullptr;
		 record = XLogReadRecord(reader, 0, &errormsg))
	{
		count++;
		if (reader->ReadRecPtr >= last)
			break;
	}
	XLogReaderFree(reader);
	return count;
}

ReplayResult
vq_test_replay_wal(void)
{
	ReplayResult result;
	const CheckPoint checkpoint = ControlFile->checkPointCopy;

	/* As start-up does before replay: the counters as the checkpoint left them. */
	XLogSetCountersFromCheckpoint(&checkpoint);
	XLogCtl->ckptXidEpoch = checkpoint.nextXidEpoch;
	XLogCtl->ckptXid = checkpoint.nextXid;
	XLogCtl->unloggedLSN = ControlFile->state == DB_SHUTDOWNED ? ControlFile->unloggedLSN : 1;
	RedoRecPtr = XLogCtl->Insert.RedoRecPtr = checkpoint.redo;
	ThisTimeLineID = checkpoint.ThisTimeLineID;
	StartupCLOG();
	StartupSUBTRANS(checkpoint.nextXid);

	/* As start-up sets up crash recovery: the checkpoint's timeline, nothing open yet. */
	recoveryTargetTLI = checkpoint.ThisTimeLineID;
	expectedTLEs = readTimeLineHistory(recoveryTargetTLI);
	curFileTLI = 0;
	readFile = -1;
	readSource = XLOG_FROM_ANY;
	currentSource = XLOG_FROM_ANY;
	minRecoveryPoint = ControlFile->minRecoveryPoint;
	minRecoveryPointTLI = ControlFile->minRecoveryPointTLI;

	WalPageReadContext context{};
	WalReaderState *reader = XLogReaderAllocate(XLogPageRead, &context);
	/* A replay that fails (a test's injected fault) still gives the reader back. */
	struct ReaderGuard
	{
		WalReaderState *reader;
		~ReaderGuard()
		{
			if (reader != nullptr)
				XLogReaderFree(reader);
		}
	}			guard{reader};

	reader->system_identifier = GetSystemIdentifier();
	InRecovery = true;
	/* Writes during replay raise the minimum recovery point (through the shared flag). */
	XLogCtl->SharedRecoveryInProgress = true;

	WalRecordHeader *record = ReadRecord(reader, checkpoint.redo, PANIC, false);

	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->replayEndRecPtr = ReadRecPtr;
	XLogCtl->replayEndTLI = ThisTimeLineID;
	XLogCtl->lastReplayedEndRecPtr = ReadRecPtr;
	XLogCtl->lastReplayedTLI = ThisTimeLineID;
	SpinLockRelease(&XLogCtl->info_lck);

	(void) RunRedoLoop(reader, record);
	result.stopped_by = reader->errormsg_buf;

	/*
	 * As the end of recovery does: the end of valid WAL is the end of the
	 * last record applied, read again so that the reader holds its page.
	 */
	(void) ReadRecord(reader, LastRec, PANIC, false);
	result.end = EndRecPtr;
	result.last = LastRec;
	result.end_page.assign(reader->readBuf, XLOG_BLCKSZ);
	if (readFile >= 0)
	{
		close(readFile);
		readFile = -1;
	}
	result.records = count_records(checkpoint.redo, LastRec);

	/* As the end of recovery does: the timeline insertion goes on with is shared. */
	XLogCtl->ThisTimeLineID = ThisTimeLineID;
	XLogCtl->PrevTimeLineID = ThisTimeLineID;
	XLogCtl->SharedRecoveryInProgress = false;
	InRecovery = false;
	guard.reader = nullptr;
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
	/* Insertion goes on at the end of the log, on the page the reader held. */
	XLogPrepareInsertionAtEnd(replay.end, replay.last,
							  replay.end % XLOG_BLCKSZ != 0 ? replay.end_page.data() : nullptr);
	XLogCtl->Insert.fullPageWrites = ControlFile->checkPointCopy.fullPageWrites;
	LocalXLogInsertAllowed = 1;
	UpdateFullPageWrites();
	LocalXLogInsertAllowed = -1;

	/*
	 * The replay left the control file as the crash did (in production):
	 * there is no recovery state in it to end.
	 */
	XLogCtl->lastSegSwitchTime = (int64) time(nullptr);
	InitXLOGAccess();
}
