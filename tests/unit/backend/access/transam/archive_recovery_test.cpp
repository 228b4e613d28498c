/*
 * archive_recovery_test.cpp
 *	  Archive recovery end to end: a stand-alone server takes a base backup
 *	  of itself (start, copy of the directory, stop) and commits a few
 *	  transactions with a restore point among them; the test archives its
 *	  WAL segments itself and recovers copies of the backup with
 *	  "restore_command = 'cp <archive>/%f %p'": to each kind of target,
 *	  inclusive or not, to the end of the WAL, and as a standby that
 *	  replays segments as they appear in the archive until it is promoted.
 *	  Each recovered server says which transactions it finds committed.
 */
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_dirs.h"
#include "vq_test_wal.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "utils/palloc.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "catalog/vq_control.h"
#include "storage/ipc.h"
#include "port/vq_signal.h"
#include "utils/timestamp.h"
#include "vqmaster/checkpointer.h"

namespace
{

namespace fs = std::filesystem;

void
append_line(const char *path, const std::string &line)
{
	std::ofstream out(path, std::ios::app);

	out << line << "\n";
}

std::string
pos_text(WalPosition pos)
{
	char		buf[32];

	snprintf(buf, sizeof(buf), "%X/%X", WAL_POS_FORMAT_ARGS(pos));
	return buf;
}

/*
 * Copies a data directory as a base backup does: everything but the WAL
 * files, their archive markers and the lock file of the running server.
 */
bool
copy_data_directory(const std::string &from, const std::string &to)
{
	std::error_code ec;

	fs::copy(from, to, fs::copy_options::recursive, ec);
	if (ec)
		return false;
	for (const char *dir : {"/vq_xlog", "/vq_xlog/archive_status"})
		for (const fs::directory_entry &e : fs::directory_iterator(to + dir))
			if (e.is_regular_file())
				fs::remove(e.path());
	fs::remove(to + "/vqmaster.pid", ec);
	return true;
}

/*
 * The time at the start of the body of the first record at or after
 * before that is of resource manager rmid and, for transactions, of xid
 * (commit and restore-point records both begin with their time).
 */
TimestampTz
record_time(WalPosition before, RmgrId rmid, TransactionId xid)
{
	for (WalPosition pos = wal_skip_page_header(before);;)
	{
		StoredRecord rec = wal_record_at(pos);

		if (!rec.crc_ok)
			return 0;
		if (rec.header.xl_rmid == rmid && (rmid != RM_XACT_ID || rec.header.xl_xid == xid) &&
			(rmid != RM_XLOG_ID || (rec.header.xl_info & ~XLR_INFO_MASK) == XLOG_RESTORE_POINT))
		{
			TimestampTz t;

			memcpy(&t, rec.body.data(), sizeof(t));
			return t;
		}
		pos = wal_skip_page_header(MAXALIGN(rec.end));
	}
}

/*
 * argv: data directory, log, results file, then the steps:
 * "backup-start:<copy>" (an exclusive base backup, copied to <copy>),
 * "backup-stop", "xact" (a transaction with an id, committed),
 * "restore-point:<name>", "checkpoint", "switch" (to the next segment).  Each step
 * appends what it did to the results file.
 */
VQ_TEST_CHILD(archive_workload_child)
{
	const char *results = argv[3];

	vq_test_start_standalone(argv[1], argv[2]);
	for (int i = 4; i < argc; i++)
	{
		const std::string step = argv[i];

		if (step.rfind("backup-start:", 0) == 0)
		{
			TimeLineID	tli = 0;
			WalPosition start = do_vq_start_backup("base", true, &tli, nullptr);

			CHILD_CHECK(copy_data_directory(argv[1], step.substr(strlen("backup-start:"))));
			append_line(results, "backup-start " + std::to_string(start));
		}
		else if (step == "backup-stop")
		{
			TimeLineID	tli = 0;
			WalPosition stop = do_vq_stop_backup(nullptr, false, &tli);

			append_line(results, "backup-stop " + std::to_string(stop));
		}
		else if (step == "xact")
		{
			/* The stand-alone start made the portal manager already: the commands are the session's own. */
			MemoryContext mine = CurrentMemoryContext;

			SetCurrentStatementStartTimestamp();
			StartTransactionCommand();
			SwitchToMemoryContext(mine);
			TransactionId xid = GetTopTransactionId();
			WalPosition before = GetXLogInsertRecPtr();

			CommitTransactionCommand();
			SwitchToMemoryContext(mine);

			/* A transaction that wrote nothing but its commit commits asynchronously. */
			WalPosition end = GetXLogInsertRecPtr();

			XLogFlush(end);
			TimestampTz t = record_time(before, RM_XACT_ID, xid);

			CHILD_CHECK(t != 0);
			append_line(results, "xact " + std::to_string(xid) + " " + timestamptz_to_str(t) + " " +
						std::to_string(end));
		}
		else if (step.rfind("restore-point:", 0) == 0)
		{
			WalPosition before = GetXLogInsertRecPtr();
			WalPosition end = XLogRestorePoint(step.substr(strlen("restore-point:")).c_str());

			XLogFlush(end);
			TimestampTz t = record_time(before, RM_XLOG_ID, InvalidTransactionId);

			CHILD_CHECK(t != 0);
			append_line(results, std::string("restore-point ") + timestamptz_to_str(t));
		}
		else if (step == "checkpoint")
		{
			RequestCheckpoint(CHECKPOINT_FORCE | CHECKPOINT_WAIT | CHECKPOINT_IMMEDIATE);
			append_line(results, "checkpoint " + std::to_string(ControlFile->checkPointCopy.redo));
		}
		else if (step == "switch")
		{
			WalPosition end = RequestXLogSwitch();

			XLogFlush(end);
			append_line(results, "switch " + std::to_string(end));
		}
		else
			CHILD_CHECK(!"unknown step");
	}
	proc_exit(0);
	return 0;
}

/*
 * A stand-alone standby has no checkpointer to make its restart points:
 * SIGUSR2 asks for one, as the checkpointer's own timer would.  The
 * handler runs at the standby's wait for WAL, where it holds nothing.
 */
void
request_restart_point(int)
{
	RequestCheckpoint(CHECKPOINT_CAUSE_XLOG);
}

/*
 * argv: data directory, log, then transaction ids.  Starts the server
 * (which recovers) and logs its timeline and which of the transactions it
 * finds committed.
 */
VQ_TEST_CHILD(archive_check_child)
{
	vqwin32_signal_initialize();
	(void) wqsignal(SIGUSR2, request_restart_point);
	vq_test_start_standalone(argv[1], argv[2]);
	elog(LOG, "test: timeline %u", ThisTimeLineID);
	for (int i = 3; i < argc; i++)
	{
		TransactionId xid = (TransactionId) strtoul(argv[i], nullptr, 10);

		elog(LOG, "test: transaction %u %s", xid, TransactionIdDidCommit(xid) ? "committed" : "not committed");
	}
	proc_exit(0);
	return 0;
}

/* One transaction of the workload. */
struct WorkloadXact
{
	TransactionId xid = 0;
	std::string time;			/* its commit time as text, with microseconds */
	WalPosition end = 0;		/* end of its commit record */
};

/* What the primary did, in order. */
struct Workload
{
	WalPosition backup_start = 0;
	WalPosition backup_stop = 0;
	std::vector<WorkloadXact> xacts;
	std::vector<WalPosition> switches;
	WalPosition checkpoint_redo = 0;
	std::string restore_point_time;
};

Workload
read_workload(const std::string &path)
{
	Workload w;
	std::ifstream in(path);
	std::string line;

	while (std::getline(in, line))
	{
		std::istringstream fields(line);
		std::string kind;

		fields >> kind;
		if (kind == "backup-start")
			fields >> w.backup_start;
		else if (kind == "backup-stop")
			fields >> w.backup_stop;
		else if (kind == "xact")
		{
			WorkloadXact x;
			std::string date;
			std::string clock;

			fields >> x.xid >> date >> clock >> x.end;
			x.time = date + " " + clock;
			w.xacts.push_back(x);
		}
		else if (kind == "checkpoint")
			fields >> w.checkpoint_redo;
		else if (kind == "restore-point")
		{
			std::string date;
			std::string clock;

			fields >> date >> clock;
			w.restore_point_time = date + " " + clock;
		}
		else if (kind == "switch")
		{
			WalPosition end;

			fields >> end;
			w.switches.push_back(end);
		}
	}
	return w;
}

std::string
segment_name(TimeLineID tli, WalSegmentNumber segno)
{
	char		name[MAXFNAMELEN];

	XLogFileName(name, tli, segno);
	return name;
}

/*
 * Copies the named file of the primary's WAL directory into the archive,
 * where it appears whole (a standby may be restoring from there meanwhile).
 */
void
archive_file(const std::string &primary, const std::string &archive, const std::string &name)
{
	std::error_code ec;
	const std::string part = archive + "/.part";

	fs::copy_file(primary + "/vq_xlog/" + name, part, fs::copy_options::overwrite_existing, ec);
	ASSERT_FALSE(ec) << name << ": " << ec.message();
	fs::rename(part, archive + "/" + name, ec);
	ASSERT_FALSE(ec) << name << ": " << ec.message();
}

/* The restore_command line of "recovery.conf" over an archive directory. */
std::string
restore_command(const std::string &archive)
{
	return "restore_command = 'cp " + archive + "/%f %p'\n";
}

/*
 * The primary, made once for the whole program: a cluster that took a base
 * backup of itself, then committed four transactions with a checkpoint and
 * a restore point "before_third" after the second and a segment switch
 * after the third.
 */
class ArchiveRecoveryTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		scratch_ = make_scratch_dir("archive_recovery");
		ASSERT_FALSE(scratch_.empty());
		primary_ = scratch_ + "/primary";
		base_ = scratch_ + "/base";
		archive_ = scratch_ + "/archive";
		ASSERT_EQ(mkdir(archive_.c_str(), 0700), 0);
		/* archive_mode keeps every segment (nothing archives them but this test). */
		ASSERT_TRUE(vq_test_make_datadir(primary_, "wal_level = archive\narchive_mode = on\n"));

		const std::string results = scratch_ + "/workload";
		VqStandaloneRun run = vq_test_run_standalone(
			primary_, "archive_workload_child",
			{results, "backup-start:" + base_, "backup-stop", "xact", "xact", "checkpoint",
			 "restore-point:before_third", "xact", "switch", "xact"});

		ASSERT_EQ(run.exit_code, 0) << run.text();
		workload_ = read_workload(results);
		ASSERT_EQ(workload_.xacts.size(), 4u);
		ASSERT_NE(workload_.backup_stop, 0u);
		ASSERT_GE(workload_.checkpoint_redo, workload_.xacts[1].end);

		for (const fs::directory_entry &e : fs::directory_iterator(primary_ + "/vq_xlog"))
			if (e.is_regular_file())
				archive_file(primary_, archive_, e.path().filename());
	}
	static void TearDownTestSuite() { remove_scratch_dir(scratch_); }

	/* A fresh copy of the base backup with this recovery.conf. */
	std::string restored_copy(const std::string &name, const std::string &conf)
	{
		const std::string dir = scratch_ + "/" + name;
		std::error_code ec;

		fs::remove_all(dir, ec);
		fs::copy(base_, dir, fs::copy_options::recursive, ec);
		EXPECT_FALSE(ec) << ec.message();
		write_file(dir + "/" RECOVERY_COMMAND_FILE, conf.c_str());
		return dir;
	}

	static std::vector<std::string> xid_args()
	{
		std::vector<std::string> args;

		for (const WorkloadXact &x : workload_.xacts)
			args.push_back(std::to_string(x.xid));
		return args;
	}

	/* What a recovered cluster must show whatever its target: a new timeline, the files renamed. */
	static void expect_recovered(const std::string &dir, const VqStandaloneRun &run, const std::string &start,
								 const std::string &reason)
	{
		EXPECT_TRUE(run.logged("LOG", start)) << run.text();
		EXPECT_TRUE(run.logged("LOG", "consistent recovery state reached at " + pos_text(workload_.backup_stop)))
			<< run.text();
		EXPECT_TRUE(run.logged("LOG", "selected new timeline ID: 2")) << run.text();
		EXPECT_TRUE(run.logged("LOG", "archive recovery complete")) << run.text();
		EXPECT_TRUE(run.logged("LOG", "test: timeline 2")) << run.text();
		EXPECT_FALSE(path_exists(dir + "/" RECOVERY_COMMAND_FILE));
		EXPECT_TRUE(path_exists(dir + "/" RECOVERY_COMMAND_DONE));
		EXPECT_FALSE(path_exists(dir + "/" BACKUP_LABEL_FILE));
		EXPECT_TRUE(path_exists(dir + "/" BACKUP_LABEL_OLD));

		/* The new timeline's history names its parent, timeline 1, and why it was left. */
		std::string history = read_whole_file(dir + "/vq_xlog/00000002.history");

		EXPECT_EQ(history.compare(0, 2, "1\t"), 0) << history;
		EXPECT_NE(history.find("\t" + reason), std::string::npos) << history;
	}

	static void expect_committed(const VqStandaloneRun &run, const std::vector<bool> &committed)
	{
		ASSERT_EQ(committed.size(), workload_.xacts.size());
		for (size_t i = 0; i < committed.size(); i++)
			EXPECT_TRUE(run.logged("LOG", "test: transaction " + std::to_string(workload_.xacts[i].xid) +
								   (committed[i] ? " committed" : " not committed")))
				<< "transaction " << i << "\n" << run.text();
	}

	static std::string scratch_;
	static std::string primary_;
	static std::string base_;
	static std::string archive_;
	static Workload workload_;
};

std::string ArchiveRecoveryTest::scratch_;
std::string ArchiveRecoveryTest::primary_;
std::string ArchiveRecoveryTest::base_;
std::string ArchiveRecoveryTest::archive_;
Workload	ArchiveRecoveryTest::workload_;

}								/* namespace */

/* Each kind of target stops replay at its record, before or after it. */
TEST_F(ArchiveRecoveryTest, TargetsStopAtTheirRecord)
{
	const std::vector<WorkloadXact> &x = workload_.xacts;
	const std::string xid1 = std::to_string(x[1].xid);
	const std::string &rp_time = workload_.restore_point_time;
	struct
	{
		const char *name;
		std::string target;
		std::string start;		/* what recovery says it aims at */
		std::string stop;		/* start of the message that says where replay stopped */
		std::string reason;		/* the new timeline's reason in its history file */
		std::vector<bool> committed;
	} cases[] = {
		{"xid", "recovery_target_xid = '" + xid1 + "'\n", "starting point-in-time recovery to XID " + xid1,
		 "recovery stopping after commit of transaction " + xid1 + ", time " + x[1].time,
		 "after transaction " + xid1, {true, true, false, false}},
		{"xid_exclusive", "recovery_target_xid = '" + xid1 + "'\nrecovery_target_inclusive = false\n",
		 "starting point-in-time recovery to XID " + xid1,
		 "recovery stopping before commit of transaction " + xid1 + ", time " + x[1].time,
		 "before transaction " + xid1, {true, false, false, false}},
		/*
		 * A time target stops before the first commit or restore point past
		 * the time (at it, when not inclusive): the restore point follows
		 * the second commit.
		 */
		{"time", "recovery_target_time = '" + x[1].time + "'\n", "starting point-in-time recovery to " + x[1].time,
		 "recovery stopping at restore point \"before_third\", time " + rp_time, "before " + rp_time + "\n",
		 {true, true, false, false}},
		{"time_exclusive", "recovery_target_time = '" + x[1].time + "'\nrecovery_target_inclusive = false\n",
		 "starting point-in-time recovery to " + x[1].time,
		 "recovery stopping before commit of transaction " + xid1 + ", time " + x[1].time,
		 "before " + x[1].time + "\n", {true, false, false, false}},
		{"time_of_the_restore_point", "recovery_target_time = '" + rp_time + "'\n",
		 "starting point-in-time recovery to " + rp_time,
		 "recovery stopping before commit of transaction " + std::to_string(x[2].xid) + ", time " + x[2].time,
		 "before " + x[2].time + "\n", {true, true, false, false}},
		/* A restore point is never applied: inclusive or not, replay stops at it. */
		{"name", "recovery_target_name = 'before_third'\n", "starting point-in-time recovery to \"before_third\"",
		 "recovery stopping at restore point \"before_third\", time " + rp_time,
		 "at restore point \"before_third\"", {true, true, false, false}},
		{"name_not_inclusive", "recovery_target_name = 'before_third'\nrecovery_target_inclusive = false\n",
		 "starting point-in-time recovery to \"before_third\"",
		 "recovery stopping at restore point \"before_third\", time " + rp_time,
		 "at restore point \"before_third\"", {true, true, false, false}},
		{"end", "", "starting archive recovery", "", "no recovery target specified", {true, true, true, true}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string dir = restored_copy(c.name, restore_command(archive_) + c.target);
		VqStandaloneRun run = vq_test_run_standalone(dir, "archive_check_child", xid_args());

		ASSERT_EQ(run.exit_code, 0) << run.text();
		expect_recovered(dir, run, c.start, c.reason);
		if (c.stop.empty())
			EXPECT_EQ(run.find("recovery stopping"), nullptr) << run.text();
		else
			EXPECT_TRUE(run.logged("LOG", c.stop)) << run.text();
		expect_committed(run, c.committed);
	}
}

/*
 * A standby restores each segment when it appears in the archive, waits
 * for the next, and ends recovery when the promote file appears.  Its
 * restore command notes every file asked for, so that the test puts each
 * segment into the archive only after the standby has looked for it.
 */
TEST_F(ArchiveRecoveryTest, StandbyReplaysSegmentsAsTheyAppear)
{
	const std::string archive = scratch_ + "/standby_archive";
	const std::string asked = scratch_ + "/standby_asked";
	std::error_code ec;

	fs::remove_all(archive, ec);
	ASSERT_EQ(mkdir(archive.c_str(), 0700), 0);
	(void) unlink(asked.c_str());

	const std::string dir = restored_copy(
		"standby", "standby_mode = on\nrestore_command = 'echo %f >> " + asked + " && cp " + archive +
		"/%f %p'\n");
	const std::string log = dir + ".log";
	{
		std::ofstream conf(dir + "/vortaq.conf", std::ios::app);

		conf << "log_checkpoints = on\n";
	}
	const WalSegmentNumber backup_end = XLByteToPrevSeg(workload_.backup_stop);
	const WalSegmentNumber last = XLByteToSeg(workload_.xacts.back().end);

	/* The segments up to the end of the backup are there from the start. */
	for (WalSegmentNumber seg = XLByteToSeg(workload_.backup_start); seg <= backup_end; seg++)
		archive_file(primary_, archive, segment_name(1, seg));

	std::vector<std::string> args = {dir, log};

	for (const std::string &xid : xid_args())
		args.push_back(xid);
	(void) unlink(log.c_str());
	VqTestChildGuard child(vq_test_start_child("archive_check_child", args));

	/* How often the standby has asked for the file, and a wait until it has asked that often. */
	auto		times_asked = [&asked](const std::string &name) {
		std::istringstream lines(read_whole_file(asked));
		int			n = 0;

		for (std::string line; std::getline(lines, line);)
			n += line == name;
		return n;
	};
	auto		wait_asked = [&times_asked](const std::string &name, int times = 1) {
		for (long deadline = vq_test_deadline(30000); monotonic_ms() < deadline; usleep(20000))
			if (times_asked(name) >= times)
				return true;
		return false;
	};

	/* Waits until the standby's log has the message. */
	auto		wait_logged = [&log](const std::string &message) {
		for (long deadline = vq_test_deadline(30000); monotonic_ms() < deadline; usleep(20000))
			for (const VqLogLine &l : vq_test_read_log(log))
				if (l.message == message)
					return true;
		return false;
	};
	const WalSegmentNumber checkpoint_seg = XLByteToSeg(workload_.checkpoint_redo);

	for (WalSegmentNumber seg = backup_end + 1; seg <= last; seg++)
	{
		const std::string name = segment_name(1, seg);

		ASSERT_TRUE(wait_asked(name)) << name << "\n" << read_whole_file(asked);
		/*
		 * The primary's checkpoint is replayed: a restart point there lets
		 * a restart of the standby begin from it.
		 */
		if (seg == checkpoint_seg + 1)
		{
			ASSERT_EQ(kill(child.pid(), SIGUSR2), 0);
			ASSERT_TRUE(wait_logged("recovery restart point at " + pos_text(workload_.checkpoint_redo)))
				<< VqStandaloneRun{0, 0, vq_test_read_log(log)}.text();
			ControlFileData cf;
			std::string bytes = read_whole_file(dir + "/" XLOG_CONTROL_FILE);

			ASSERT_GE(bytes.size(), sizeof(cf));
			memcpy(&cf, bytes.data(), sizeof(cf));
			EXPECT_EQ(cf.checkPointCopy.redo, workload_.checkpoint_redo);
			EXPECT_EQ(cf.state, DB_IN_ARCHIVE_RECOVERY);
		}
		archive_file(primary_, archive, name);
	}
	/*
	 * The last segment ends inside: once it is restored and replayed, the
	 * standby asks for it again, for more.  Time to promote it.
	 */
	const int	asked_before = times_asked(segment_name(1, last));

	ASSERT_TRUE(wait_asked(segment_name(1, last), asked_before + 1)) << read_whole_file(asked);
	ASSERT_TRUE(wait_logged("restored log file \"" + segment_name(1, last) + "\" from archive"));
	ASSERT_TRUE(wait_asked(segment_name(1, last), times_asked(segment_name(1, last)) + 1))
		<< read_whole_file(asked);
	write_file(dir + "/" PROMOTE_SIGNAL_FILE, "");

	VqStandaloneRun run;

	run.exit_code = vq_test_exit_code(child.wait(60000));
	run.log = vq_test_read_log(log);
	ASSERT_EQ(run.exit_code, 0) << run.text();
	for (WalSegmentNumber seg = backup_end + 1; seg <= last; seg++)
		EXPECT_TRUE(run.logged("LOG", "restored log file \"" + segment_name(1, seg) + "\" from archive"))
			<< run.text();
	EXPECT_NE(run.find("restartpoint complete: "), nullptr) << run.text();
	EXPECT_TRUE(run.logged("LOG", "received promote request")) << run.text();
	expect_recovered(dir, run, "entering standby mode", "no recovery target specified");
	expect_committed(run, {true, true, true, true});
	EXPECT_FALSE(path_exists(dir + "/" PROMOTE_SIGNAL_FILE));
}
