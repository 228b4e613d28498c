/*
 * xlogarchive_test.cpp
 *	  Archive status markers (alone, with archiving on and off, and with a
 *	  concurrent archiver renaming them), the placeholders of the recovery
 *	  commands, the outcomes of the restore command, and installing a
 *	  restored file.
 */
#include "transam_test_support.h"

#include <thread>
#include <unistd.h>

#include "access/xlog.h"
#include "access/xlogarchive.h"
#include "catalog/vq_control.h"
#include "replication/walsender.h"
#include "storage/lwlock.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "vqmaster/startup.h"

namespace
{

// The 24 hex digits are three groups of eight: timeline 1, log 0, segment 7. The tests spell this
// name out again in their expected messages, so a change here must be repeated there.
constexpr char kSeg[] = "000000010000000000000007";

// Gives the path of a segment's status marker. It is relative, as are the other paths in these
// tests, so it only resolves while the current directory is the one that holds vq_xlog.
std::string
marker(const std::string &name, const char *suffix)
{
	return std::string("vq_xlog/archive_status/") + name + suffix;
}

class ArchiveTest : public StatusLogTest
{
protected:
	void SetUp() override
	{
		StatusLogTest::SetUp();
		XLogArchiveMode = true;
		wal_level = 1;
	}
	void TearDown() override
	{
		// These are globals that outlive the fixture, so whatever a test changed is put back for
		// the next one. recoveryRestoreCommand matters most: it may point into restore_command_,
		// which is destroyed with the fixture.
		XLogArchiveMode = false;
		wal_level = 0;
		StandbyMode = false;
		recoveryRestoreCommand = nullptr;
		StatusLogTest::TearDown();
	}

	/* Sets restore_command (kept in the fixture, which outlives every call). */
	void set_restore_command(const std::string &command)
	{
		// The string is assigned before its data pointer is taken, since assignment may move the
		// buffer. Changing restore_command_ in any other way would leave recoveryRestoreCommand
		// stale.
		restore_command_ = command;
		recoveryRestoreCommand = restore_command_.data();
	}

	/* The oldest restart point, as the control file tells it. */
	static void set_restart_point(WalPosition redo, TimeLineID tli)
	{
		// Position and timeline together name one restart point, so both are set under a single
		// exclusive hold of the lock.
		LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
		ControlFile->checkPointCopy.redo = redo;
		ControlFile->checkPointCopy.ThisTimeLineID = tli;
		LWLockRelease(ControlFileLWLock);
	}

	std::string restore_command_;
};

/* What each test answers for each combination of markers. */
TEST_F(ArchiveTest, MarkerStates)
{
	// The first four fields set the scene and the last four are expected answers. A ".done"
	// outweighs a ".ready" beside it. With no marker, XLogArchiveIsBusy depends on whether the
	// segment file still exists, while XLogArchiveCheckDone writes a new ".ready" even when the
	// file is gone. With archiving off, XLogArchiveCheckDone answers true and writes nothing.
	struct
	{
		const char *name;
		bool		ready;
		bool		done;
		bool		wal_file;
		bool		archiving;
		bool		check_done;
		bool		busy;
		bool		ready_afterwards;	/* after XLogArchiveCheckDone */
	} cases[] = {
		{"waiting", true, false, true, true, false, true, true},
		{"archived", false, true, true, true, true, false, false},
		{"both markers", true, true, true, true, true, false, true},
		{"lost marker", false, false, true, true, false, true, true},
		{"lost marker, file gone", false, false, false, true, false, false, true},
		{"waiting, archiving off", true, false, true, false, true, true, true},
		{"no marker, archiving off", false, false, true, false, true, true, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		// An earlier case may leave a ".ready" that XLogArchiveCheckDone wrote, so both markers
		// and the segment go before the next scene is set.
		for (const char *suffix : {".ready", ".done"})
			(void) unlink(marker(kSeg, suffix).c_str());
		(void) unlink((std::string("vq_xlog/") + kSeg).c_str());
		if (c.ready)
			write_bytes(marker(kSeg, ".ready"), "");
		if (c.done)
			write_bytes(marker(kSeg, ".done"), "");
		if (c.wal_file)
			write_bytes(std::string("vq_xlog/") + kSeg, "x");
		XLogArchiveMode = c.archiving;

		// XLogArchiveCheckDone has to come after the two other questions because it can create
		// ".ready". In the "lost marker" case XLogArchiveIsReady must still say false, although
		// the marker exists one step later.
		EXPECT_EQ(XLogArchiveIsBusy(kSeg), c.busy);
		EXPECT_EQ(XLogArchiveIsReady(kSeg), c.ready);
		EXPECT_EQ(XLogArchiveCheckDone(kSeg), c.check_done);
		EXPECT_EQ(path_exists(marker(kSeg, ".ready")), c.ready_afterwards);
	}

	XLogArchiveCleanup(kSeg);
	EXPECT_FALSE(path_exists(marker(kSeg, ".ready")));
	EXPECT_FALSE(path_exists(marker(kSeg, ".done")));
}

TEST_F(ArchiveTest, NotifyAndForceDone)
{
	XLogArchiveNotify(kSeg);
	EXPECT_TRUE(path_exists(marker(kSeg, ".ready")));

	ThisTimeLineID = 3;
	// The segment number is split at 256 segments per log: 0x1FF is log 1, segment 0xFF. The
	// timeline part of the name comes from ThisTimeLineID, hence the 3 in front.
	XLogArchiveNotifySeg(0x1FF);
	EXPECT_TRUE(path_exists(marker("0000000300000001000000FF", ".ready")));

	struct
	{
		const char *name;
		bool		ready;
		bool		done;
	} cases[] = {{"ready becomes done", true, false}, {"no marker", false, false}, {"already done", false, true}};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Removes both markers, so neither the ".ready" made by the notify above nor the ".done"
		// of the previous case leaks into this one.
		XLogArchiveCleanup(kSeg);
		if (c.ready)
			write_bytes(marker(kSeg, ".ready"), "");
		if (c.done)
			write_bytes(marker(kSeg, ".done"), "kept");
		XLogArchiveForceDone(kSeg);
		EXPECT_FALSE(path_exists(marker(kSeg, ".ready")));
		// The text "kept" tells an untouched ".done" from one that was written anew: an existing
		// marker must survive with its content, while one made by XLogArchiveForceDone is empty.
		EXPECT_EQ(read_file(marker(kSeg, ".done")), c.done ? "kept" : "");
	}

	/* Marker problems are logged, not raised. */
	ASSERT_EQ(system("rm -rf vq_xlog/archive_status"), 0);
	// The status directory is gone from here on, so anything that needs markers belongs above this
	// step. The call must return normally for the checks below to be reached at all.
	XLogArchiveNotify(kSeg);
	const LoggedReport *r = log_.find("could not create archive status file \"vq_xlog/archive_status/" +
									  std::string(kSeg) + ".ready\": No such file or directory");

	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->elevel, LOG);
}

// Body of the child process that StartRole launches by this name; the return value 0 is what the
// parent expects as exit code.
VQ_MULTIPROC_ROLE(notify_archiver)
{
	XLogArchiveNotify(kSeg);
	return 0;
}

// The result of the first signal check is dropped, as it only serves to use up a request that is
// already pending. The child is waited for before the last check, so its notification has been
// sent by then.
TEST_F(ArchiveTest, NotifyUnderTheSupervisorWakesTheArchiver)
{
	(void) CheckVqmasterSignal(VQMSIGNAL_WAKEN_ARCHIVER);
	XLogArchiveNotify(kSeg);
	EXPECT_FALSE(CheckVqmasterSignal(VQMSIGNAL_WAKEN_ARCHIVER)) << "a stand-alone process has no archiver";

	StartRole("notify_archiver");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	EXPECT_TRUE(CheckVqmasterSignal(VQMSIGNAL_WAKEN_ARCHIVER));
}

/*
 * The archiver renames ".ready" to ".done" while the server asks: a file
 * that was just renamed is found done on the second look, so no ".ready"
 * is ever made again for an archived file.
 */
TEST_F(ArchiveTest, ConcurrentArchiverNeverLeadsToASecondReadyMarker)
{
	constexpr int kFiles = 300;
	std::vector<std::string> names;

	for (int i = 0; i < kFiles; i++)
	{
		char		name[32];

		// Sixteen fixed digits and eight from the counter give 24 characters, which fit the buffer
		// with their terminator. The last name, for i = 299, ends in 0000012B.
		snprintf(name, sizeof name, "0000000100000000%08X", i);
		names.push_back(name);
		write_bytes(std::string("vq_xlog/") + name, "x");
		write_bytes(marker(name, ".ready"), "");
	}

	// The thread reads names by reference without a lock, which holds only because the vector is
	// complete and no longer changes. It renames in the order in which the loop below asks, so
	// both work on the same files at about the same time.
	std::thread archiver([&] {
		for (const std::string &name : names)
			(void) rename(marker(name, ".ready").c_str(), marker(name, ".done").c_str());
	});

	for (const std::string &name : names)
	{
		// Neither loop sleeps or gives up. They end because the archiver gets to every file; a
		// ".ready" that was never renamed would keep XLogArchiveIsBusy true and the test spinning.
		while (XLogArchiveIsBusy(name.c_str()))
			;
		while (!XLogArchiveCheckDone(name.c_str()))
			;
	}
	// Joining comes before the final look at the markers, so that no rename is still under way. A
	// thread that is destroyed unjoined would also terminate the program.
	archiver.join();

	for (const std::string &name : names)
	{
		EXPECT_FALSE(path_exists(marker(name, ".ready"))) << name;
		EXPECT_TRUE(path_exists(marker(name, ".done"))) << name;
	}
}

/* The placeholders, as the restore command is run (its text is logged at debug3). */
TEST_F(ArchiveTest, RestoreCommandPlaceholders)
{
	// With 16 MB segments, 0x3000123 lies in segment 3 and the offset 0x123 drops out. On timeline
	// 2 this makes %r expand to 000000020000000000000003.
	set_restart_point(0x3000123, 2);

	// The cleanup flag decides %r: true takes the restart point from the control file, false gives
	// a name of all zeros. Expansion runs left to right, so "%%p" is a percent sign and a plain p,
	// while "%%%f" is a percent sign and the file name. Unknown letters and a lone trailing
	// percent sign are copied as they stand.
	struct
	{
		const char *command;
		bool		cleanup;
		const char *expanded;
	} cases[] = {
		{"cp /arch/%f %p", true, "cp /arch/000000010000000000000007 vq_xlog/RECOVERYXLOG"},
		{"keep %r", true, "keep 000000020000000000000003"},
		{"keep %r", false, "keep 000000000000000000000000"},
		{"100%% sure %%p", true, "100% sure %p"},
		{"a%zb %x", true, "a%zb %x"},
		{"trailing %", true, "trailing %"},
		{"%%%f", true, "%000000010000000000000007"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.command);
		// The leading colon is the shell's no-op, so the sample commands are expanded and logged
		// but not carried out. No file appears, which is why the result of the restore is ignored.
		set_restore_command(std::string(": ") + c.command);
		log_.clear();
		char		path[MAXVQPATH];

		(void) RestoreArchivedFile(path, kSeg, "RECOVERYXLOG", 0, c.cleanup);
		EXPECT_NE(log_.find(std::string("executing restore command \": ") + c.expanded + "\""), nullptr);
	}
}

/* Placeholders expand into a buffer that grows: a long command runs whole. */
TEST_F(ArchiveTest, LongCommandIsNeverCut)
{
	std::string payload(3000, 'a');

	// The %s is not a placeholder and reaches the shell's printf unchanged. The redirection stands
	// behind the 3000 characters, so a command cut inside the payload would leave no file. Each %f
	// grows from 2 to 24 characters, which adds 220 more, and the part after the semicolon does
	// nothing but take up room.
	set_restore_command("printf '%s' " + payload + " > %p; : %f %f %f %f %f %f %f %f %f %f");
	char		path[MAXVQPATH];

	ASSERT_TRUE(RestoreArchivedFile(path, kSeg, "RECOVERYXLOG", 0, false));
	EXPECT_EQ(read_file(path), payload);
}

/* What the restore command's outcome makes of the restore. */
TEST_F(ArchiveTest, RestoreOutcomes)
{
	// An expected size of 0 turns the size check off: the first case accepts 3 bytes. Return codes
	// are raw wait statuses, the exit status times 256, so 1 is reported as 256 and 125 as 32000.
	// Status 125 is the highest that still counts as "not restored"; 126 is fatal in the next
	// test.
	struct
	{
		const char *name;
		const char *command;
		off_t		expected_size;
		bool		standby;
		bool		restored;
		const char *message;
		int			elevel;
	} cases[] = {
		{"file restored", "printf abc > %p", 0, false, true,
		 "restored log file \"000000010000000000000007\" from archive", LOG},
		{"size as expected", "printf abc > %p", 3, false, true,
		 "restored log file \"000000010000000000000007\" from archive", LOG},
		{"status 0 without a file", "true", 0, false, false,
		 "could not restore file \"000000010000000000000007\" from archive: return code 0", DEBUG2},
		{"status 1", "exit 1", 0, false, false,
		 "could not restore file \"000000010000000000000007\" from archive: return code 256", DEBUG2},
		{"status 125", "exit 125", 0, false, false,
		 "could not restore file \"000000010000000000000007\" from archive: return code 32000", DEBUG2},
		{"short file in standby mode", "printf abc > %p", 10, true, false,
		 "archive file \"000000010000000000000007\" has wrong size: 3 instead of 10", DEBUG1},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		set_restore_command(c.command);
		StandbyMode = c.standby;
		// Two cases expect the same message, so an old report must not satisfy the search.
		log_.clear();
		char		path[MAXVQPATH];

		EXPECT_EQ(RestoreArchivedFile(path, kSeg, "RECOVERYXLOG", c.expected_size, true), c.restored);
		// The path is filled in on failure too: it then names the segment's own place in vq_xlog
		// instead of the temporary file.
		EXPECT_STREQ(path, c.restored ? "vq_xlog/RECOVERYXLOG" : "vq_xlog/000000010000000000000007");
		const LoggedReport *r = log_.find(c.message);

		ASSERT_NE(r, nullptr) << c.message;
		EXPECT_EQ(r->elevel, c.elevel);
	}

	/* No restore command: nothing is run. */
	recoveryRestoreCommand = nullptr;
	char		path[MAXVQPATH];

	EXPECT_FALSE(RestoreArchivedFile(path, kSeg, "RECOVERYXLOG", 0, true));
	EXPECT_STREQ(path, "vq_xlog/000000010000000000000007");

	/* A leftover of an earlier restore never passes for this one's result. */
	write_bytes("vq_xlog/RECOVERYXLOG", "old");
	// The command succeeds without writing anything, so the old file would be taken for the result
	// unless it is removed before the command runs.
	set_restore_command("true");
	EXPECT_FALSE(RestoreArchivedFile(path, kSeg, "RECOVERYXLOG", 0, true));
	EXPECT_FALSE(path_exists("vq_xlog/RECOVERYXLOG"));
}

/* A failure beyond "not in the archive" stops recovery. */
TEST_F(ArchiveTest, RestoreFailuresThatAreFatal)
{
	// Statuses 126 and 127 give 32256 and 32512. In "kill -9 $$" the shell kills itself, and the
	// raw status is the bare signal number 9. Standby mode excuses only a file that is too short:
	// 3 bytes instead of 2 is fatal there as well.
	struct
	{
		const char *name;
		const char *command;
		off_t		expected_size;
		bool		standby;
		const char *message;
	} cases[] = {
		{"status 126", "exit 126", 0, false,
		 "FATAL:  could not restore file \"000000010000000000000007\" from archive: return code 32256"},
		{"command not found", "no-such-command-for-restore", 0, false,
		 "FATAL:  could not restore file \"000000010000000000000007\" from archive: return code 32512"},
		{"ended by a signal", "kill -9 $$", 0, false,
		 "FATAL:  could not restore file \"000000010000000000000007\" from archive: return code 9"},
		{"wrong size", "printf abc > %p", 10, false,
		 "FATAL:  archive file \"000000010000000000000007\" has wrong size: 3 instead of 10"},
		{"too long in standby mode", "printf abc > %p", 2, true,
		 "FATAL:  archive file \"000000010000000000000007\" has wrong size: 3 instead of 2"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		set_restore_command(c.command);
		StandbyMode = c.standby;
		// The block runs in a child process, so neither the exit nor the cleared hook touches this
		// one. Without the hook the report is left to go to stderr, where the pattern is matched.
		EXPECT_EXIT({
			emit_log_hook = nullptr;
			char		path[MAXVQPATH];

			(void) RestoreArchivedFile(path, kSeg, "RECOVERYXLOG", c.expected_size, true);
		}, ::testing::ExitedWithCode(1), death_pattern({c.message}));
	}

	/* A termination request that came before the restore ends the start-up process then. */
	set_restore_command("true");
	// The command itself would succeed. If the restore returned, exit(0) would give the wrong
	// status, so status 1 shows that the process ended inside the call.
	EXPECT_EXIT({
		emit_log_hook = nullptr;
		StartupProcShutdownRequest();
		char		path[MAXVQPATH];

		(void) RestoreArchivedFile(path, kSeg, "RECOVERYXLOG", 0, true);
		exit(0);
	}, ::testing::ExitedWithCode(1), "");
}

TEST_F(ArchiveTest, OtherRecoveryCommands)
{
	set_restart_point(0x5000000, 4);
	// ExecuteRecoveryCommand expands only %r and %%; %p and %f reach the shell as written.
	// Position 0x5000000 on timeline 4 gives segment 5. The log, unlike that of the restore
	// command, shows the text before expansion.
	std::string command = "echo %p %f %r %% > cleanup.out";

	log_.clear();
	ExecuteRecoveryCommand(command.c_str(), "archive_cleanup_command", true);
	EXPECT_EQ(read_file("cleanup.out"), "%p %f 000000040000000000000005 %\n");
	EXPECT_NE(log_.find("executing archive_cleanup_command \"" + command + "\""), nullptr);

	// The flag changes the outcome only for severe failures: "exit 1" stays a warning with it set,
	// while "exit 127" is a warning without it and fatal with it, as the last check shows.
	struct
	{
		const char *command;
		bool		fail_on_signal;
		const char *warning;
	} warnings[] = {
		{"exit 1", true, "recovery_end_command \"exit 1\": return code 256"},
		{"exit 127", false, "recovery_end_command \"exit 127\": return code 32512"},
		{"kill -9 $$", false, "recovery_end_command \"kill -9 $$\": return code 9"},
	};

	for (const auto &w : warnings)
	{
		log_.clear();
		ExecuteRecoveryCommand(w.command, "recovery_end_command", w.fail_on_signal);
		const LoggedReport *r = log_.find(w.warning);

		ASSERT_NE(r, nullptr) << w.warning;
		EXPECT_EQ(r->elevel, WARNING);
	}

	EXPECT_EXIT({
		emit_log_hook = nullptr;
		ExecuteRecoveryCommand("exit 127", "recovery_end_command", true);
	}, ::testing::ExitedWithCode(1), death_pattern({"FATAL:  recovery_end_command \"exit 127\": return code 32512"}));
}

TEST_F(ArchiveTest, KeepingARestoredFileReplacesTheOldOneAndMarksItDone)
{
	struct
	{
		const char *name;
		bool		existing;
		int			reloads;
	} cases[] = {{"replaces a file", true, 1}, {"new file", false, 0}};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		XLogArchiveCleanup(kSeg);
		(void) unlink((std::string("vq_xlog/") + kSeg).c_str());
		if (c.existing)
			write_bytes(std::string("vq_xlog/") + kSeg, "old");
		write_bytes("vq_xlog/RECOVERYXLOG", "new");
		// The counters keep running across cases, so only the difference made by this one call is
		// compared. Each call wakes the senders once, but a reload is requested only when an
		// existing file was replaced.
		int			reloads = walsnd_reload_requests;
		int			wakeups = walsnd_wakeups;

		KeepFileRestoredFromArchive("vq_xlog/RECOVERYXLOG", kSeg);

		EXPECT_EQ(read_file(std::string("vq_xlog/") + kSeg), "new");
		EXPECT_FALSE(path_exists("vq_xlog/RECOVERYXLOG"));
		// The ".done" marker makes XLogArchiveCheckDone answer true, so a file that came from the
		// archive is not queued for it again.
		EXPECT_TRUE(path_exists(marker(kSeg, ".done")));
		EXPECT_FALSE(path_exists(marker(kSeg, ".ready")));
		EXPECT_EQ(walsnd_reload_requests - reloads, c.reloads);
		EXPECT_EQ(walsnd_wakeups - wakeups, 1);
		// A replaced file must not linger under a ".deleted" name with a number; suffixes 1 to 3
		// are looked at.
		for (int i = 1; i < 4; i++)
			EXPECT_FALSE(path_exists(std::string("vq_xlog/") + kSeg + ".deleted" + std::to_string(i)));
	}
}

}								/* namespace */
