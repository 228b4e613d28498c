/*
 * xlog_backup_test.cpp
 *	  Base backups on a freshly bootstrapped cluster: the label of exclusive
 *	  and non-exclusive backups, the refusals of start and stop, the
 *	  backup-end record and the history file, the schedule of the reports
 *	  while stop waits for the archiver (through the sleep seam, so no test
 *	  sleeps), reading the label back at start-up, and cancelling an
 *	  exclusive backup.
 */
#include "transam_test_support.h"
#include "vq_test.h"
#include "vq_test_death.h"
#include "vq_test_storage.h"

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_shared.h"
#include "catalog/vq_control.h"
#include "storage/fd_fault.h"
#include "storage/md.h"
#include "storage/lwlock.h"
#include "port/vq_strings.h"
#include "utils/guc.h"

namespace
{

void
expect_error(const CaughtError &e, int sqlstate, const std::string &message, const std::string &hint = "")
{
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.sqlerrcode, sqlstate) << unpack_sql_state(e.sqlerrcode);
	EXPECT_EQ(e.message, message);
	EXPECT_EQ(e.hint, hint);
}

std::string
pos_text(WalPosition pos)
{
	char		buf[32];

	snprintf(buf, sizeof(buf), "%X/%X", WAL_POS_FORMAT_ARGS(pos));
	return buf;
}

std::string
segment_name(WalPosition pos)
{
	char		name[MAXFNAMELEN];

	XLogFileName(name, 1, XLByteToSeg(pos));
	return name;
}

std::vector<std::string>
split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t		at = 0;

	for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
		lines.push_back(text.substr(at, nl - at));
	EXPECT_EQ(at, text.size()) << "the last line ends without a line break";
	return lines;
}

const char kStandbyHint[] =
	"This means that the backup being taken on the standby is corrupt and should not be used. Enable "
	"full_page_writes and run CHECKPOINT on the master, and then try an online backup again.";
const char kTimeRegex[] = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [A-Za-z0-9+-]+";

class BackupTest : public StatusLogTest
{
protected:
	void SetUp() override
	{
		StatusLogTest::SetUp();
		saved_wal_level_ = wal_level;
		saved_archive_mode_ = XLogArchiveMode;
		saved_sleep_ = BackupArchiveWaitSleep;
		wal_level = WAL_LEVEL_ARCHIVE;
		XLogArchiveMode = false;
		/*
		 * The start's checkpoint syncs the relation files this process (no
		 * checkpointer) queued; what earlier tests of the process queued
		 * belongs to their clusters, which are gone, and is dropped unsynced.
		 */
		ensure_storage_manager();
		const bool	saved_fsync = enableFsync;

		enableFsync = false;
		mdsync();
		enableFsync = saved_fsync;
	}
	void TearDown() override
	{
		wal_level = saved_wal_level_;
		XLogArchiveMode = saved_archive_mode_;
		BackupArchiveWaitSleep = saved_sleep_;
		StatusLogTest::TearDown();
	}

	static WalInsertState &insert() { return XLogCtl->Insert; }

	/* The label an exclusive backup left in "backup_label". */
	static std::string label_file() { return read_file(BACKUP_LABEL_FILE); }

	/* Checks the six lines of a label against what the cluster says of the backup. */
	static void expect_label(const std::string &text, WalPosition startpoint, const char *method,
							 const std::string &label)
	{
		std::vector<std::string> lines = split_lines(text);

		ASSERT_EQ(lines.size(), 6u) << text;
		EXPECT_EQ(lines[0], "START WAL LOCATION: " + pos_text(startpoint) + " (file " +
				  segment_name(startpoint) + ")");
		EXPECT_EQ(lines[1], "CHECKPOINT LOCATION: " + pos_text(ControlFile->checkPoint));
		EXPECT_EQ(lines[2], std::string("BACKUP METHOD: ") + method);
		EXPECT_EQ(lines[3], "BACKUP FROM: master");
		EXPECT_TRUE(std::regex_match(lines[4], std::regex(std::string("START TIME: ") + kTimeRegex)))
			<< lines[4];
		EXPECT_EQ(lines[5], "LABEL: " + label);
	}

	int			saved_wal_level_ = 0;
	bool		saved_archive_mode_ = false;
	void		(*saved_sleep_)(long) = nullptr;
};

}								/* namespace */

/* The label of each kind of backup, and the registration it makes while it runs. */
TEST_F(BackupTest, LabelOfEachKind)
{
	struct
	{
		bool		exclusive;
		const char *method;
	} cases[] = {{true, "vq_start_backup"}, {false, "streamed"}};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.method);
		TimeLineID	tli = 0;
		char	   *text = nullptr;
		WalPosition start = do_vq_start_backup("nightly", false, &tli, c.exclusive ? nullptr : &text);

		EXPECT_EQ(tli, 1u);
		EXPECT_EQ(start, ControlFile->checkPointCopy.redo);
		EXPECT_EQ(insert().lastBackupStart, start);
		EXPECT_TRUE(insert().forcePageWrites);
		EXPECT_EQ(insert().exclusiveBackup, c.exclusive);
		EXPECT_EQ(insert().nonExclusiveBackups, c.exclusive ? 0 : 1);
		EXPECT_EQ(BackupInProgress(), c.exclusive);
		expect_label(c.exclusive ? label_file() : std::string(text), start, c.method, "nightly");

		(void) do_vq_stop_backup(text, false, &tli);
		EXPECT_FALSE(insert().forcePageWrites);
		EXPECT_FALSE(insert().exclusiveBackup);
		EXPECT_EQ(insert().nonExclusiveBackups, 0);
		EXPECT_FALSE(BackupInProgress());
	}
}

/*
 * Non-exclusive backups started together get checkpoints of their own
 * (the second forces another), so their start positions, and the history
 * files named after them, differ.
 */
TEST_F(BackupTest, NonExclusiveBackupsGetCheckpointsOfTheirOwn)
{
	char	   *first = nullptr;
	char	   *second = nullptr;
	WalPosition a = do_vq_start_backup("one", true, nullptr, &first);
	WalPosition b = do_vq_start_backup("two", true, nullptr, &second);

	EXPECT_LT(a, b);
	EXPECT_NE(split_lines(first)[1], split_lines(second)[1]);
	EXPECT_EQ(insert().nonExclusiveBackups, 2);
	EXPECT_EQ(insert().lastBackupStart, b);

	/* The process that ran one of them goes away; images stay forced for the other. */
	do_vq_abort_backup();
	EXPECT_EQ(insert().nonExclusiveBackups, 1);
	EXPECT_TRUE(insert().forcePageWrites);

	(void) do_vq_stop_backup(second, false, nullptr);
	EXPECT_EQ(insert().nonExclusiveBackups, 0);
	EXPECT_FALSE(insert().forcePageWrites);
}

/*
 * Backups on a standby, in child processes that see recovery in progress
 * (the fixture's cluster pretends to be one): what each refusal says, and
 * the label and stop position of a backup from a standby.
 */
namespace
{

struct StandbyBackupArea
{
	int			step;			/* what the role does (a StandbyBackupStep) */
	ChildError	error;
	WalPosition start;
	WalPosition stop;
	TimeLineID	stop_tli;
	char		from_line[64];
};

enum StandbyBackupStep
{
	kStartExclusive = 0,
	kStartAndStop = 1,
	kFpwOffBeforeStart = 2,
	kFpwOffDuringBackup = 3,
	kPromotedDuringBackup = 4,
};

}								/* namespace */

VQ_MULTIPROC_ROLE(backup_on_a_standby)
{
	auto	   *area = static_cast<StandbyBackupArea *>(multiproc_shared_area());

	/* No checkpointer runs here: the role makes the backup's restart point itself. */
	IsUnderVqmaster = false;
	wal_level = WAL_LEVEL_ARCHIVE;
	catch_child_error(&area->error, [area] {
		char	   *label = nullptr;

		if (area->step == kStartExclusive)
		{
			(void) do_vq_start_backup("x", false, nullptr, nullptr);
			return;
		}
		if (area->step == kFpwOffBeforeStart)
			XLogCtl->lastFpwDisableRecPtr = GetXLogInsertRecPtr();
		area->start = do_vq_start_backup("standby", true, nullptr, &label);
		const char *from = strstr(label, "BACKUP FROM: ");

		strlcpy(area->from_line, from, std::min<size_t>(sizeof(area->from_line), strcspn(from, "\n") + 1));
		if (area->step == kFpwOffDuringBackup)
			XLogCtl->lastFpwDisableRecPtr = area->start;
		if (area->step == kPromotedDuringBackup)
			XLogCtl->SharedRecoveryInProgress = false;
		area->stop = do_vq_stop_backup(label, false, &area->stop_tli);
	});
	return 0;
}

TEST_F(BackupTest, BackupsOnAStandby)
{
	struct
	{
		const char *name;
		StandbyBackupStep step;
		const char *message;	/* null: it succeeds */
		const char *hint;
	} cases[] = {
		{"exclusive", kStartExclusive, "recovery is in progress",
		 "WAL control functions cannot be executed during recovery."},
		{"full_page_writes off before the start", kFpwOffBeforeStart,
		 "WAL generated with full_page_writes=off was replayed since last restartpoint", kStandbyHint},
		{"full_page_writes off during the backup", kFpwOffDuringBackup,
		 "WAL generated with full_page_writes=off was replayed during online backup", kStandbyHint},
		{"promoted", kPromotedDuringBackup, "the standby was promoted during online backup",
		 "This means that the backup being taken is corrupt and should not be used. Try taking another online backup."},
		{"taken and ended", kStartAndStop, nullptr, ""},
	};
	auto	   *area = static_cast<StandbyBackupArea *>(area_);

	LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
	ControlFile->minRecoveryPoint = GetXLogInsertRecPtr();
	ControlFile->minRecoveryPointTLI = 1;
	LWLockRelease(ControlFileLWLock);

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		*area = StandbyBackupArea{};
		area->step = c.step;
		XLogCtl->SharedRecoveryInProgress = true;
		XLogCtl->lastFpwDisableRecPtr = 0;
		WalPosition insert_before = GetXLogInsertRecPtr();

		StartRole("backup_on_a_standby");
		for (const RoleResult &r : WaitAll())
			EXPECT_EQ(r.exit_code, 0) << r.role;

		if (c.message != nullptr)
		{
			EXPECT_TRUE(area->error.raised);
			EXPECT_EQ(area->error.sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
			EXPECT_STREQ(area->error.message, c.message);
			EXPECT_STREQ(area->error.hint, c.hint);
		}
		else
		{
			EXPECT_FALSE(area->error.raised) << area->error.message;
			EXPECT_STREQ(area->from_line, "BACKUP FROM: standby");
			/* A standby writes nothing: the backup ends at the minimum recovery point. */
			EXPECT_EQ(area->stop, ControlFile->minRecoveryPoint);
			EXPECT_EQ(area->stop_tli, 1u);
			EXPECT_EQ(GetXLogInsertRecPtr(), insert_before);
		}
		EXPECT_FALSE(insert().forcePageWrites);
		EXPECT_EQ(insert().nonExclusiveBackups, 0);
	}
	XLogCtl->SharedRecoveryInProgress = false;
}

TEST_F(BackupTest, LabelLengthLimit)
{
	CaughtError e = catch_error([] { (void) do_vq_start_backup(std::string(1025, 'x').c_str(), true, nullptr, nullptr); });

	expect_error(e, ERRCODE_INVALID_PARAMETER_VALUE, "backup label too long (max 1024 bytes)");
	EXPECT_FALSE(insert().forcePageWrites);
	EXPECT_FALSE(BackupInProgress());

	std::string longest(1024, 'y');
	WalPosition start = do_vq_start_backup(longest.c_str(), true, nullptr, nullptr);

	expect_label(label_file(), start, "vq_start_backup", longest);
}

/* Start and stop refuse what cannot be a backup, and a refused start leaves nothing registered. */
TEST_F(BackupTest, Refusals)
{
	const char kNotInProgress[] = "a backup is not in progress";

	expect_error(catch_error([] { (void) do_vq_stop_backup(nullptr, false, nullptr); }),
				 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, kNotInProgress);

	wal_level = WAL_LEVEL_MINIMAL;
	for (bool start : {true, false})
	{
		SCOPED_TRACE(start ? "start" : "stop");
		CaughtError e = catch_error([start] {
			if (start)
				(void) do_vq_start_backup("x", false, nullptr, nullptr);
			else
				(void) do_vq_stop_backup(nullptr, false, nullptr);
		});

		expect_error(e, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE,
					 "WAL level not sufficient for making an online backup",
					 "wal_level must be set to \"archive\" or \"hot_standby\" at server start.");
	}
	wal_level = WAL_LEVEL_ARCHIVE;

	/* A label left behind by a backup this server does not know of. */
	write_bytes(BACKUP_LABEL_FILE, "left over\n");
	expect_error(catch_error([] { (void) do_vq_start_backup("x", false, nullptr, nullptr); }),
				 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "a backup is already in progress",
				 "If you're sure there is no backup in progress, remove file \"backup_label\" and try again.");
	EXPECT_FALSE(insert().exclusiveBackup);
	EXPECT_FALSE(insert().forcePageWrites);
	EXPECT_EQ(label_file(), "left over\n");

	/* A label that is not a label. */
	expect_error(catch_error([] { (void) do_vq_stop_backup(nullptr, false, nullptr); }),
				 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "invalid data in file \"backup_label\"");
	EXPECT_FALSE(BackupInProgress());
}

/* A label that does not reach the disk is no backup: the start fails and unregisters it. */
TEST_F(BackupTest, LabelThatCannotBeSyncedFailsTheStart)
{
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO, BACKUP_LABEL_FILE);
	CaughtError e = catch_error([] { (void) do_vq_start_backup("x", false, nullptr, nullptr); });

	fd_fault_clear();
	EXPECT_EQ(e.message, "could not write file \"backup_label\": Input/output error");
	EXPECT_FALSE(insert().exclusiveBackup);
	EXPECT_FALSE(insert().forcePageWrites);
}

/*
 * A process that ends in the middle of the start (here: every ERROR is
 * FATAL, which unwinds nothing) leaves it to the exit callback to take the
 * backup off the registration.
 */
VQ_MULTIPROC_ROLE(start_backup_and_fail)
{
	wal_level = WAL_LEVEL_ARCHIVE;
	ExitOnAnyError = true;
	(void) do_vq_start_backup("x", false, nullptr, nullptr);
	return 0;
}

TEST_F(BackupTest, ProcessEndingInTheStartUnregistersTheBackup)
{
	write_bytes(BACKUP_LABEL_FILE, "left over\n");
	StartRole("start_backup_and_fail");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 1) << r.role;
	EXPECT_FALSE(insert().exclusiveBackup);
	EXPECT_FALSE(insert().forcePageWrites);
}

TEST_F(BackupTest, OneExclusiveBackupAtATime)
{
	(void) do_vq_start_backup("first", false, nullptr, nullptr);
	std::string label = label_file();

	expect_error(catch_error([] { (void) do_vq_start_backup("second", false, nullptr, nullptr); }),
				 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "a backup is already in progress",
				 "Run vq_stop_backup() and try again.");
	EXPECT_TRUE(insert().exclusiveBackup);
	EXPECT_TRUE(insert().forcePageWrites);
	EXPECT_EQ(label_file(), label);
}

/* The end of a backup: its record, the segment switch and the history file. */
TEST_F(BackupTest, StopWritesRecordAndHistoryFile)
{
	XLogArchiveMode = true;
	WalPosition start = do_vq_start_backup("weekly", false, nullptr, nullptr);
	std::string label = label_file();
	TimeLineID	tli = 0;
	WalPosition stop = do_vq_stop_backup(nullptr, false, &tli);

	EXPECT_EQ(tli, 1u);
	EXPECT_FALSE(BackupInProgress());
	EXPECT_EQ(log_.find_prefix("vq_stop_backup"), nullptr);

	/*
	 * The backup-end record ends at the stop position and names the start;
	 * its segment began with the switch at the start of the backup, so no
	 * record runs into it from before.
	 */
	WalPosition stop_segment = XLogSegNoOffsetToRecPtr(XLByteToPrevSeg(stop), 0);
	std::vector<StoredRecord> records = wal_records_of(RM_XLOG_ID, stop_segment, stop);
	const StoredRecord *end_record = nullptr;

	for (const StoredRecord &r : records)
		if ((r.header.xl_info & ~XLR_INFO_MASK) == XLOG_BACKUP_END)
			end_record = &r;
	ASSERT_NE(end_record, nullptr);
	EXPECT_EQ(end_record->end, stop);
	ASSERT_EQ(end_record->body.size(), sizeof(WalPosition));
	EXPECT_EQ(memcmp(end_record->body.data(), &start, sizeof(start)), 0);

	/* A segment switch follows it: insertion goes on in the next segment. */
	EXPECT_EQ(XLByteToSeg(GetXLogInsertRecPtr()), XLByteToPrevSeg(stop) + 1);

	char		histname[MAXFNAMELEN];

	snprintf(histname, sizeof(histname), "%s.%08X.backup", segment_name(start).c_str(),
			 XLogSegmentOffset(start));
	std::vector<std::string> hist = split_lines(read_file(std::string("vq_xlog/") + histname));
	std::vector<std::string> lines = split_lines(label);

	ASSERT_EQ(hist.size(), 8u);
	EXPECT_EQ(hist[0], lines[0]);
	EXPECT_EQ(hist[1], "STOP WAL LOCATION: " + pos_text(stop) + " (file " + segment_name(stop - 1) + ")");
	for (size_t i = 1; i < lines.size(); i++)
		EXPECT_EQ(hist[i + 1], lines[i]);
	EXPECT_TRUE(std::regex_match(hist[7], std::regex(std::string("STOP TIME: ") + kTimeRegex))) << hist[7];
	/* The archiver is told of the history file. */
	EXPECT_TRUE(XLogArchiveIsReady(histname));
}

/* A history file that cannot be made fails the stop, after the backup-end record is written. */
TEST_F(BackupTest, HistoryFileThatCannotBeCreatedFailsTheStop)
{
	XLogArchiveMode = true;
	WalPosition start = do_vq_start_backup("no history", false, nullptr, nullptr);
	char		histpath[MAXVQPATH];

	snprintf(histpath, sizeof(histpath), "vq_xlog/%s.%08X.backup", segment_name(start).c_str(),
			 XLogSegmentOffset(start));
	fd_fault_arm(FdFaultOp::Open, 1, ENOSPC, ".backup");
	CaughtError e = catch_error([] { (void) do_vq_stop_backup(nullptr, false, nullptr); });

	fd_fault_clear();
	EXPECT_EQ(e.message, std::string("could not create file \"") + histpath + "\": No space left on device");
	EXPECT_EQ(file_size(histpath), -1);
	EXPECT_FALSE(BackupInProgress());
	EXPECT_FALSE(insert().forcePageWrites);
}

/* Without archiving nobody takes the history file, and waiting is only a reminder. */
TEST_F(BackupTest, StopWithoutArchiving)
{
	WalPosition start = do_vq_start_backup("unarchived", false, nullptr, nullptr);

	BackupArchiveWaitSleep = [](long) { ADD_FAILURE() << "stop waited without archiving"; };
	(void) do_vq_stop_backup(nullptr, true, nullptr);

	const LoggedReport *notice = log_.find(
		"WAL archiving is not enabled; you must ensure that all required WAL segments are copied "
		"through other means to complete the backup");

	ASSERT_NE(notice, nullptr);
	EXPECT_EQ(notice->elevel, NOTICE);

	char		histname[MAXFNAMELEN];

	snprintf(histname, sizeof(histname), "vq_xlog/%s.%08X.backup", segment_name(start).c_str(),
			 XLogSegmentOffset(start));
	EXPECT_EQ(file_size(histname), -1);
}

/*
 * While the archiver does not take the backup's WAL, stop reports once
 * after six seconds and warns after 60, 120 and 240; the clock is the
 * sleep seam, and the "archiver" finishes at 250 seconds.
 */
namespace
{

struct WaitClock
{
	int			seconds = 0;
	size_t		reports_seen = 0;
	std::vector<std::pair<int, LoggedReport>> reports;	/* (seconds waited, report) */
	const ReportCollector *log = nullptr;
	std::vector<std::string> archived;	/* file names the archiver marks done at 250 s */

	void		take_reports()
	{
		for (; reports_seen < log->reports.size(); reports_seen++)
			if (log->reports[reports_seen].elevel >= NOTICE)
				reports.emplace_back(seconds, log->reports[reports_seen]);
	}
};

WaitClock *wait_clock = nullptr;

void
fake_sleep(long microseconds)
{
	EXPECT_EQ(microseconds, 1000000L);
	wait_clock->take_reports();
	wait_clock->seconds++;
	if (wait_clock->seconds == 250)
		for (const std::string &name : wait_clock->archived)
		{
			std::string ready = "vq_xlog/archive_status/" + name + ".ready";

			ASSERT_EQ(rename(ready.c_str(), ("vq_xlog/archive_status/" + name + ".done").c_str()), 0)
				<< name;
		}
}

}								/* namespace */

TEST_F(BackupTest, StopWaitsForTheArchiver)
{
	XLogArchiveMode = true;
	WalPosition start = do_vq_start_backup("archived", true, nullptr, nullptr);

	WaitClock clock;
	char		histname[MAXFNAMELEN];

	snprintf(histname, sizeof(histname), "%s.%08X.backup", segment_name(start).c_str(),
			 XLogSegmentOffset(start));
	clock.log = &log_;
	clock.archived = {histname};
	wait_clock = &clock;
	BackupArchiveWaitSleep = fake_sleep;
	log_.clear();

	/* The stop segment's marker appears when the switch writes it; it is archived with the rest. */
	WalPosition stop = 0;

	clock.archived.push_back(segment_name(GetXLogInsertRecPtr()));
	stop = do_vq_stop_backup(nullptr, true, nullptr);
	clock.take_reports();
	wait_clock = nullptr;

	EXPECT_EQ(segment_name(stop - 1), clock.archived[1]);
	EXPECT_EQ(clock.seconds, 250);

	const char kHint[] =
		"Check that your archive_command is executing properly.  vq_stop_backup can be canceled "
		"safely, but the database backup will not be usable without all the WAL segments.";
	struct
	{
		int			seconds;
		int			elevel;
		std::string message;
		const char *hint;
	} expected[] = {
		{6, NOTICE, "vq_stop_backup cleanup done, waiting for required WAL segments to be archived", ""},
		{60, WARNING, "vq_stop_backup still waiting for all required WAL segments to be archived (60 seconds elapsed)", kHint},
		{120, WARNING, "vq_stop_backup still waiting for all required WAL segments to be archived (120 seconds elapsed)", kHint},
		{240, WARNING, "vq_stop_backup still waiting for all required WAL segments to be archived (240 seconds elapsed)", kHint},
		{250, NOTICE, "vq_stop_backup complete, all required WAL segments have been archived", ""},
	};

	ASSERT_EQ(clock.reports.size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); i++)
	{
		SCOPED_TRACE(expected[i].message);
		EXPECT_EQ(clock.reports[i].first, expected[i].seconds);
		EXPECT_EQ(clock.reports[i].second.elevel, expected[i].elevel);
		EXPECT_EQ(clock.reports[i].second.message, expected[i].message);
		EXPECT_EQ(clock.reports[i].second.hint, expected[i].hint);
	}
}

/* The wait can be cancelled; the backup is over by then, only the archiving is not awaited. */
TEST_F(BackupTest, WaitForTheArchiverCanBeCancelled)
{
	XLogArchiveMode = true;
	(void) do_vq_start_backup("cancelled", true, nullptr, nullptr);

	static int	seconds;

	seconds = 0;
	BackupArchiveWaitSleep = [](long) {
		if (++seconds == 10)
		{
			QueryCancelPending = true;
			InterruptPending = true;
		}
	};
	log_.clear();
	CaughtError e = catch_error([] { (void) do_vq_stop_backup(nullptr, true, nullptr); });

	expect_error(e, ERRCODE_QUERY_CANCELED, "canceling statement due to user request");
	EXPECT_EQ(seconds, 10);
	EXPECT_NE(log_.find("vq_stop_backup cleanup done, waiting for required WAL segments to be archived"), nullptr);
	EXPECT_EQ(log_.find_prefix("vq_stop_backup still waiting"), nullptr);
	EXPECT_FALSE(BackupInProgress());
	EXPECT_FALSE(insert().forcePageWrites);
}

/* What start-up reads from a label. */
TEST_F(BackupTest, ReadBackupLabel)
{
	struct
	{
		const char *name;
		const char *text;
		WalPosition redo;
		WalPosition checkpoint;
		bool		end_required;
		bool		from_standby;
	} cases[] = {
		{"exclusive from a primary",
		 "START WAL LOCATION: 0/2000028 (file 000000010000000000000002)\n"
		 "CHECKPOINT LOCATION: 0/2000060\nBACKUP METHOD: vq_start_backup\nBACKUP FROM: master\n"
		 "START TIME: 2026-12-28 10:00:00 GMT\nLABEL: a\n",
		 0x2000028, 0x2000060, false, false},
		{"streamed from a standby",
		 "START WAL LOCATION: 1/A0000028 (file 00000003000000010000000A)\n"
		 "CHECKPOINT LOCATION: 1/A1000000\nBACKUP METHOD: streamed\nBACKUP FROM: standby\n"
		 "START TIME: 2026-12-28 10:00:00 GMT\nLABEL: b\n",
		 0x1A0000028, 0x1A1000000, true, true},
		{"without method and origin",
		 "START WAL LOCATION: 0/3000020 (file 000000010000000000000003)\n"
		 "CHECKPOINT LOCATION: 0/3000058\nSTART TIME: 2026-12-28 10:00:00 GMT\nLABEL: c\n",
		 0x3000020, 0x3000058, false, false},
	};
	WalPosition saved_redo_start = RedoStartLSN;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		write_bytes(BACKUP_LABEL_FILE, c.text);

		WalPosition checkpoint = 0;
		bool		end_required = !c.end_required;
		bool		from_standby = !c.from_standby;

		ASSERT_TRUE(read_backup_label(&checkpoint, &end_required, &from_standby));
		EXPECT_EQ(checkpoint, c.checkpoint);
		EXPECT_EQ(RedoStartLSN, c.redo);
		EXPECT_EQ(end_required, c.end_required);
		EXPECT_EQ(from_standby, c.from_standby);
	}

	/* And the label a backup writes. */
	(void) unlink(BACKUP_LABEL_FILE);
	WalPosition start = do_vq_start_backup("round trip", false, nullptr, nullptr);
	WalPosition checkpoint = 0;
	bool		end_required = true;
	bool		from_standby = true;

	ASSERT_TRUE(read_backup_label(&checkpoint, &end_required, &from_standby));
	EXPECT_EQ(RedoStartLSN, start);
	EXPECT_EQ(checkpoint, ControlFile->checkPoint);
	EXPECT_FALSE(end_required);
	EXPECT_FALSE(from_standby);

	(void) unlink(BACKUP_LABEL_FILE);
	EXPECT_FALSE(read_backup_label(&checkpoint, &end_required, &from_standby));
	RedoStartLSN = saved_redo_start;
}

namespace
{

std::string expected_fatal;

void
expect_fatal_hook(ErrorData *edata)
{
	if (edata->elevel < FATAL)
		return;
	bool		ok = edata->elevel == FATAL && edata->message == expected_fatal &&
		edata->sqlerrcode == ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE;

	if (!ok)
		fprintf(stderr, "got level %d: %s\n", edata->elevel, edata->message);
	_exit(ok ? 42 : 43);
}

}								/* namespace */

TEST_F(BackupTest, ReadBackupLabelRefusesDamage)
{
	ScopedDeathTestStyle style("fast");
	const char *cases[] = {
		"START WAL LOCATION: 0/2000028\nCHECKPOINT LOCATION: 0/2000060\n",
		"START WAL LOCATION: 0/2000028 (file 000000010000000000000002) \nCHECKPOINT LOCATION: 0/2000060\n",
		"START WAL LOCATION: 0/2000028 (file 000000010000000000000002)\nCHECKPOINT LOCATION: 0/2000060",
		"START WAL LOCATION: 0/2000028 (file 000000010000000000000002)\nLABEL: x\n",
		"",
	};

	expected_fatal = "invalid data in file \"backup_label\"";
	for (const char *text : cases)
	{
		SCOPED_TRACE(text);
		write_bytes(BACKUP_LABEL_FILE, text);
		EXPECT_EXIT({
			emit_log_hook = expect_fatal_hook;
			WalPosition checkpoint;
			bool		a;
			bool		b;

			(void) read_backup_label(&checkpoint, &a, &b);
			_exit(0);
		}, testing::ExitedWithCode(42), "");
	}
}

TEST_F(BackupTest, CancelBackup)
{
	/* Nothing to cancel: nothing happens. */
	CancelBackup();
	EXPECT_EQ(log_.find_prefix("online backup mode"), nullptr);

	write_bytes(BACKUP_LABEL_OLD, "older\n");
	write_bytes(BACKUP_LABEL_FILE, "current\n");
	CancelBackup();
	const LoggedReport *r = log_.find("online backup mode canceled");

	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->elevel, LOG);
	EXPECT_EQ(r->detail, "\"backup_label\" was renamed to \"backup_label.old\".");
	EXPECT_FALSE(BackupInProgress());
	EXPECT_EQ(read_file(BACKUP_LABEL_OLD), "current\n");

	/* The rename fails (the unlink of the old label is the first call there). */
	write_bytes(BACKUP_LABEL_FILE, "again\n");
	fd_fault_arm(FdFaultOp::Unlink, 2, EACCES, BACKUP_LABEL_OLD);
	log_.clear();
	CancelBackup();
	fd_fault_clear();
	r = log_.find("online backup mode was not canceled");
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->elevel, WARNING);
	EXPECT_EQ(r->detail, "Could not rename \"backup_label\" to \"backup_label.old\": Permission denied.");
	EXPECT_TRUE(BackupInProgress());
	EXPECT_EQ(log_.find("online backup mode canceled"), nullptr);
}
