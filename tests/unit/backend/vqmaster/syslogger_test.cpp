/*
 * syslogger_test.cpp
 *	  The log collector: reassembly of chunked messages (in this process,
 *	  byte for byte, and with real writer processes on a real pipe), file
 *	  names, the rotation deadline, size and failed rotations, and the mode
 *	  of a new log file.
 */
#include "guc_test_support.h"
#include "multiproc.h"
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_dirs.h"
#include "vq_test_logger.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "vqmaster/syslogger.h"
#include "vqtime.h"

#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* Every setting the collector reads, put back after each test. */
class LogCollectorTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		dir_ = make_scratch_dir("syslogger");
		ASSERT_FALSE(dir_.empty());
		saved_directory_ = Log_directory;
		saved_filename_ = Log_filename;
		saved_mode_ = Log_file_mode;
		saved_size_ = Log_RotationSize;
		saved_age_ = Log_RotationAge;
		saved_truncate_ = Log_truncate_on_rotation;
		saved_zone_ = log_timezone;
		directory_ = dir_;
		Log_directory = directory_.data();
		SetFilename("plain.log");
		Log_file_mode = 0600;
		Log_RotationSize = 0;
		Log_RotationAge = 0;
		Log_truncate_on_rotation = false;
		log_timezone = nullptr;
	}

	void TearDown() override
	{
		syslogger_reset_state();
		Log_directory = saved_directory_;
		Log_filename = saved_filename_;
		Log_file_mode = saved_mode_;
		Log_RotationSize = saved_size_;
		Log_RotationAge = saved_age_;
		Log_truncate_on_rotation = saved_truncate_;
		log_timezone = saved_zone_;
		remove_scratch_dir(dir_);
		ContextTest::TearDown();
	}

	void SetFilename(const std::string &name)
	{
		filename_ = name;
		Log_filename = filename_.data();
	}

	/* Opens the plain file the way the collector's start does. */
	void OpenPlain()
	{
		char	   *name = log_file_name(time(nullptr), nullptr);

		syslogFile = logfile_open(name, "a", false);
		ASSERT_NE(syslogFile, nullptr);
	}

	std::string File(const std::string &name) { return read_whole_file(dir_ + "/" + name); }

	/* Feeds bytes to the collector in reads of at most `read_size` bytes. */
	void Feed(const std::string &bytes, size_t read_size = LOGGER_READ_BUF_SIZE)
	{
		size_t		pos = 0;

		while (pos < bytes.size())
		{
			const size_t room = LOGGER_READ_BUF_SIZE - held_;
			const size_t n = std::min({read_size, room, bytes.size() - pos});

			ASSERT_GT(n, 0u) << "the collector kept a full buffer";
			memcpy(buffer_ + held_, bytes.data() + pos, n);
			held_ += static_cast<int>(n);
			pos += n;
			consume_log_pipe_bytes(buffer_, &held_);
		}
	}

	std::string dir_;
	std::string directory_;
	std::string filename_;
	char		buffer_[LOGGER_READ_BUF_SIZE];
	int			held_ = 0;

private:
	char	   *saved_directory_ = nullptr;
	char	   *saved_filename_ = nullptr;
	int			saved_mode_ = 0;
	int			saved_size_ = 0;
	int			saved_age_ = 0;
	bool		saved_truncate_ = false;
	vq_tz	   *saved_zone_ = nullptr;
};

std::string
text_of(char fill, size_t n, const std::string &tag)
{
	return tag + std::string(n, fill) + "\n";
}

/* Interleaves the chunk lists of several messages one chunk at a time. */
std::string
interleave(const std::vector<std::vector<std::string>> &messages)
{
	std::string out;

	for (size_t i = 0;; i++)
	{
		bool		any = false;

		for (const auto &m : messages)
			if (i < m.size())
			{
				out += m[i];
				any = true;
			}
		if (!any)
			return out;
	}
}

TEST_F(LogCollectorTest, InterleavedChunksOfTwoSendersArriveWhole)
{
	OpenPlain();
	/* 257 lands in the same list as 1: the sender id, not the list, tells them apart. */
	const std::string a = text_of('a', 1400, "first:");
	const std::string b = text_of('b', 1100, "second:");
	const std::string c = text_of('c', 40, "third:");

	struct Case
	{
		const char *name;
		size_t		read_size;
	};
	const Case	cases[] = {
		{"whole reads", LOGGER_READ_BUF_SIZE},
		{"headers split across reads", 5},
		{"one byte at a time", 1},
	};

	std::string expected;

	for (const Case &k : cases)
	{
		SCOPED_TRACE(k.name);
		Feed(interleave({vq_test_log_chunks(1, false, a), vq_test_log_chunks(257, false, b),
						 vq_test_log_chunks(2, false, c)}), k.read_size);
		EXPECT_EQ(held_, 0);
		/* Each is written when its last chunk arrives: the one-chunk message first. */
		expected += c + a + b;
		EXPECT_EQ(File("plain.log"), expected);
	}
}

TEST_F(LogCollectorTest, NonProtocolBytesPassThrough)
{
	OpenPlain();
	const std::string chunk = vq_test_log_chunk(7, 't', "chunked\n");
	/* A stray zero byte starts a new look at the bytes from there. */
	const std::string stray = std::string("plain text ") + '\0' + "after zero\n";

	Feed("some output of a plug-in\n" + chunk + stray + chunk);
	EXPECT_EQ(held_, 0);
	EXPECT_EQ(File("plain.log"),
			  "some output of a plug-in\nchunked\n" + stray + "chunked\n");
}

TEST_F(LogCollectorTest, FewerThanAHeaderAreHeldUntilMoreArrive)
{
	OpenPlain();
	const std::string chunk = vq_test_log_chunk(9, 't', "x\n");

	/* Eleven bytes: not examined, even though they hold a whole chunk. */
	Feed(chunk);
	EXPECT_EQ(held_, static_cast<int>(chunk.size()));
	EXPECT_EQ(File("plain.log"), "");

	Feed(vq_test_log_chunk(9, 't', "second\n"));
	EXPECT_EQ(File("plain.log"), "x\nsecond\n");
}

TEST_F(LogCollectorTest, CsvChunksGoToTheCsvFileNamedAfterThePlainOne)
{
	SetFilename("vortaq-%Y-%m-%d_%H%M%S.log");
	OpenPlain();
	const std::string line = text_of('z', 700, "csv,");

	Feed(interleave({vq_test_log_chunks(3, true, line), vq_test_log_chunks(4, false, "plain\n")}));

	const std::vector<std::string> files = vq_test_log_files(dir_);

	ASSERT_EQ(files.size(), 2u);
	const std::string &csv = files[0].size() > 4 && files[0].ends_with(".csv") ? files[0] : files[1];
	const std::string &plain = &csv == &files[0] ? files[1] : files[0];

	EXPECT_TRUE(plain.ends_with(".log")) << plain;
	EXPECT_EQ(csv, plain.substr(0, plain.size() - 4) + ".csv");
	EXPECT_EQ(File(csv), line);
	EXPECT_EQ(File(plain), "plain\n");
}

TEST_F(LogCollectorTest, PartialMessagesAreFlushedAtTheEnd)
{
	OpenPlain();
	std::vector<std::string> chunks = vq_test_log_chunks(5, true, text_of('p', 600, "cut:"));

	/* The last chunk never comes; a few bytes of a header are left over. */
	chunks.pop_back();
	const std::string rest = vq_test_log_chunk(6, 't', "zz").substr(0, 6);

	Feed(interleave({chunks}) + rest);
	EXPECT_EQ(File("plain.log"), "");
	flush_partial_log_messages(buffer_, &held_);
	EXPECT_EQ(held_, 0);
	/* Whatever their destination, partial messages go to the plain file. */
	EXPECT_EQ(File("plain.log"), "cut:" + std::string(PIPE_MAX_PAYLOAD - 4, 'p') + rest);
}

TEST_F(LogCollectorTest, FileNames)
{
	struct Case
	{
		const char *pattern;
		const char *suffix;
		const char *expected;	/* after the directory and "/" */
	};
	const Case	cases[] = {
		{"vortaq-%Y-%m-%d_%H%M%S.log", nullptr, "vortaq-2026-03-04_050607.log"},
		{"vortaq-%Y-%m-%d_%H%M%S.log", ".csv", "vortaq-2026-03-04_050607.csv"},
		{"server-%H.txt", ".csv", "server-05.txt.csv"},
		{"x.LOG", ".csv", "x.LOG.csv"},
		{"a.log", ".csv", "a.csv"},
	};
	/* 2026-03-04 05:06:07 UTC */
	const time_t t = 1772600767;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.pattern);
		SetFilename(c.pattern);
		EXPECT_EQ(std::string(log_file_name(t, c.suffix)), dir_ + "/" + c.expected);
	}
}

TEST_F(LogCollectorTest, RotationDeadlineFollowsTheLogZone)
{
	/* Two hours east of Greenwich (the offset is given west). */
	log_timezone = vq_tzset_offset(-7200);
	ASSERT_NE(log_timezone, nullptr);

	struct Case
	{
		int			age_minutes;
		time_t		now;
		time_t		expected;
	};
	/* 2026-03-04 00:00:00 UTC is 1772582400; local midnight there is 22:00 UTC. */
	const time_t day = 1772582400;
	const Case	cases[] = {
		{1440, day + 3600, day + 22 * 3600},	/* 01:00 UTC = 03:00 local */
		{1440, day + 22 * 3600, day + 46 * 3600},	/* on midnight: a full day on */
		{60, day + 90 * 60, day + 2 * 3600},
		{15, day + 60, day + 15 * 60},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.age_minutes);
		Log_RotationAge = c.age_minutes;
		EXPECT_EQ(compute_rotation_deadline(c.now), c.expected);
	}
}

TEST_F(LogCollectorTest, NewFilesGetTheConfiguredModeWhateverTheMask)
{
	struct Case
	{
		int			file_mode;
		mode_t		process_mask;
	};
	const Case	cases[] = {
		{0600, 0},
		{0600, 077},
		{0640, 0},
		{0640, 077},
		{0644, 022},
		{0400, 0},
	};
	const mode_t saved_mask = umask(0);

	int			n = 0;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(::testing::Message() << std::oct << c.file_mode << " under mask " << c.process_mask);
		const std::string path = dir_ + "/mode" + std::to_string(n++) + ".log";

		Log_file_mode = c.file_mode;
		umask(c.process_mask);
		FILE	   *f = logfile_open(path.c_str(), "a", true);

		ASSERT_NE(f, nullptr);
		fclose(f);

		struct stat st;

		ASSERT_EQ(stat(path.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(c.file_mode));
		/* The process's own mask is back. */
		EXPECT_EQ(umask(c.process_mask), c.process_mask);
	}
	umask(saved_mask);
}

TEST_F(LogCollectorTest, SizeRotation)
{
	struct Case
	{
		int			size_kb;
		size_t		written;
		bool		rotates;
	};
	const Case	cases[] = {
		{1, 1023, false},
		{1, 1024, true},
		{2, 3000, true},
		{0, 100000, false},		/* off */
	};

	int			n = 0;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(::testing::Message() << c.size_kb << " kB after " << c.written);
		syslogger_reset_state();
		const std::string first = "first" + std::to_string(n) + ".log";
		const std::string second = "second" + std::to_string(n) + ".log";

		n++;
		SetFilename(first);
		OpenPlain();
		Log_RotationSize = c.size_kb;
		write_syslogger_file(std::string(c.written, 's').data(), static_cast<int>(c.written),
							 LOG_DESTINATION_STDERR);

		const int	due = size_rotation_due();

		EXPECT_EQ(due, c.rotates ? LOG_DESTINATION_STDERR : 0);
		SetFilename(second);
		if (due != 0)
			logfile_rotate(false, due);
		write_syslogger_file("after\n", 6, LOG_DESTINATION_STDERR);

		EXPECT_EQ(File(first), std::string(c.written, 's') + (c.rotates ? "" : "after\n"));
		EXPECT_EQ(path_exists(dir_ + "/" + second), c.rotates);
		if (c.rotates)
		{
			EXPECT_EQ(File(second), "after\n");
		}
	}
}

TEST_F(LogCollectorTest, TimeBasedRotationTruncatesOnlyANewName)
{
	Log_RotationAge = 1;
	Log_truncate_on_rotation = true;
	OpenPlain();
	write_syslogger_file("old\n", 4, LOG_DESTINATION_STDERR);
	/* The first rotation names the open file; a time-based one to the same name appends. */
	logfile_rotate(false, LOG_DESTINATION_STDERR);
	logfile_rotate(true, 0);
	write_syslogger_file("kept\n", 5, LOG_DESTINATION_STDERR);
	EXPECT_EQ(File("plain.log"), "old\nkept\n");

	/* A stale file of a new name is truncated by a time-based rotation. */
	SetFilename("rot-%M.log");
	const time_t due = compute_rotation_deadline(time(nullptr));
	std::vector<std::string> candidates;

	/* The due minute, or the next one should a minute end meanwhile. */
	for (time_t t : {due, due + 60})
	{
		candidates.push_back(std::string(log_file_name(t, nullptr)).substr(dir_.size() + 1));
		write_file(dir_ + "/" + candidates.back(), "stale\n");
	}
	logfile_rotate(true, 0);
	write_syslogger_file("fresh\n", 6, LOG_DESTINATION_STDERR);
	int			fresh = 0;

	for (const std::string &c : candidates)
	{
		EXPECT_NE(File(c), "stale\nfresh\n") << c << " was appended to";
		fresh += File(c) == "fresh\n";
	}
	EXPECT_EQ(fresh, 1);

	/* Without truncation the same rotation appends. */
	Log_truncate_on_rotation = false;
	SetFilename("plain.log");
	logfile_rotate(true, 0);
	write_syslogger_file("more\n", 5, LOG_DESTINATION_STDERR);
	EXPECT_EQ(File("plain.log"), "old\nkept\nmore\n");
}

TEST_F(LogCollectorTest, UnusableDirectoryKeepsTheOldFileAndStopsSizeRotation)
{
	OpenPlain();
	Log_RotationSize = 1;
	write_syslogger_file(std::string(2048, 'x').data(), 2048, LOG_DESTINATION_STDERR);
	ASSERT_EQ(size_rotation_due(), LOG_DESTINATION_STDERR);

	std::string missing = dir_ + "/gone";

	Log_directory = missing.data();
	logfile_rotate(false, LOG_DESTINATION_STDERR);
	/* Disabled: no further attempt by size, and the old file goes on. */
	EXPECT_EQ(size_rotation_due(), 0);
	write_syslogger_file("still\n", 6, LOG_DESTINATION_STDERR);
	EXPECT_EQ(File("plain.log"), std::string(2048, 'x') + "still\n");
}

/* ---- the collector process ---- */

/*
 * argv: log directory, file name pattern, the pipe's read and write ends,
 * the first log file's descriptor.  Runs the collector as its start does.
 */
VQ_TEST_CHILD(run_log_collector)
{
	CHILD_CHECK(argc == 6);
	Log_directory = strdup(argv[1]);
	Log_filename = strdup(argv[2]);
	syslogPipe[0] = atoi(argv[3]);
	syslogPipe[1] = atoi(argv[4]);
	first_syslogger_file_time = time(nullptr);
	vqwin32_signal_initialize();
	wqinitmask();
	wqsigsetmask(SignalMaskBlocked);

	char		prog[] = "vortaq";
	char		role[] = "--forklog";
	char		handle[] = "0";
	char	   *av[] = {prog, role, handle, argv[5], nullptr};

	SysLoggerMain(4, av);
}

/* The text of message `i` of writer `tag`: several chunks long. */
std::string
writer_message(const std::string &tag, int i)
{
	std::string text = tag + "-" + std::to_string(i) + ":";

	for (int k = 0; k < 300; k++)
		text += static_cast<char>('a' + (k + i) % 26);
	return text + std::string(1200, tag[0]);
}

/* argv: the pipe's write end, a tag, the number of messages.  Logs through the pipe. */
VQ_TEST_CHILD(write_log_messages)
{
	CHILD_CHECK(argc == 4);
	const int	fd = atoi(argv[1]);
	const int	count = atoi(argv[3]);

	MyProcPid = getpid();
	CHILD_CHECK(dup2(fd, STDERR_FILENO) == STDERR_FILENO);
	close(fd);
	redirection_done = true;
	for (int i = 0; i < count; i++)
		ereport(LOG, (errmsg("%s", writer_message(argv[2], i).c_str())));
	return 0;
}

class LogCollectorProcessTest : public LogCollectorTest
{
};

TEST_F(LogCollectorProcessTest, TwoWritersInterleavedMessagesArriveWhole)
{
	constexpr int kMessages = 150;
	int			fds[2];

	/* Inheritable on purpose: the collector and the writers get both ends. */
	ASSERT_EQ(pipe(fds), 0);
	char	   *first = log_file_name(time(nullptr), nullptr);
	FILE	   *logfile = logfile_open(first, "a", false);

	ASSERT_NE(logfile, nullptr);
	const int	logfd = fileno(logfile);

	ASSERT_EQ(fcntl(logfd, F_SETFD, 0), 0);

	const pid_t collector = vq_test_start_child(
		"run_log_collector",
		{dir_, filename_, std::to_string(fds[0]), std::to_string(fds[1]), std::to_string(logfd)},
		{fds[0], fds[1], logfd});
	const pid_t w1 = vq_test_start_child("write_log_messages",
										 {std::to_string(fds[1]), "P", std::to_string(kMessages)},
										 {fds[1]});
	const pid_t w2 = vq_test_start_child("write_log_messages",
										 {std::to_string(fds[1]), "Q", std::to_string(kMessages)},
										 {fds[1]});

	/* Only the writers keep the write end: their exits end the collector. */
	close(fds[0]);
	close(fds[1]);
	fclose(logfile);
	ASSERT_GT(collector, 0);
	EXPECT_EQ(vq_test_wait_child(w1), 0);
	EXPECT_EQ(vq_test_wait_child(w2), 0);
	EXPECT_EQ(vq_test_wait_child(collector), 0) << "the collector ends with the pipe";

	std::multiset<std::string> expected;

	for (int i = 0; i < kMessages; i++)
	{
		expected.insert(writer_message("P", i));
		expected.insert(writer_message("Q", i));
	}

	std::multiset<std::string> seen;
	std::istringstream in(File("plain.log"));
	std::string line;

	while (std::getline(in, line))
	{
		const size_t at = line.find("LOG:  ");

		if (at == std::string::npos)
			continue;
		seen.insert(line.substr(at + 6));
	}
	EXPECT_TRUE(seen == expected) << "got " << seen.size() << " whole messages of "
		<< expected.size();
}

/*
 * argv: the configuration file (log_directory, log_filename), the pipe's
 * read and write ends, the first log file's descriptor.  Reads the file,
 * then runs the collector, which reads it again on SIGHUP.
 */
VQ_TEST_CHILD(run_configured_collector)
{
	CHILD_CHECK(argc == 5);
	ensure_guc_registry();
	ConfigFileName = strdup(argv[1]);
	ProcessConfigFile(VQC_SIGHUP);
	syslogPipe[0] = atoi(argv[2]);
	syslogPipe[1] = atoi(argv[3]);
	first_syslogger_file_time = time(nullptr);
	vqwin32_signal_initialize();
	wqinitmask();
	wqsigsetmask(SignalMaskBlocked);

	char		prog[] = "vortaq";
	char		role[] = "--forklog";
	char		handle[] = "0";
	char	   *av[] = {prog, role, handle, argv[4], nullptr};

	SysLoggerMain(4, av);
}

TEST_F(LogCollectorProcessTest, AReloadWithANewFileNameSwitchesFiles)
{
	const std::string conf = dir_ + "/collector.conf";
	const std::string logdir = dir_ + "/log";
	const auto write_conf = [&](const char *filename) {
		write_file(conf, ("log_directory = '" + logdir + "'\nlog_filename = '" + filename +
						  "'\n").c_str());
	};

	ASSERT_EQ(mkdir(logdir.c_str(), 0700), 0);
	write_conf("first.log");
	int			fds[2];

	ASSERT_EQ(pipe(fds), 0);
	const std::string first_path = logdir + "/first.log";
	FILE	   *first = logfile_open(first_path.c_str(), "a", false);

	ASSERT_NE(first, nullptr);
	ASSERT_EQ(fcntl(fileno(first), F_SETFD, 0), 0);
	const pid_t collector = vq_test_start_child(
		"run_configured_collector",
		{conf, std::to_string(fds[0]), std::to_string(fds[1]), std::to_string(fileno(first))},
		{fds[0], fds[1], fileno(first)});

	close(fds[0]);
	fclose(first);
	ASSERT_GT(collector, 0);

	const auto send = [&](const std::string &text) {
		const std::string chunk = vq_test_log_chunk(getpid(), 't', text);

		return write(fds[1], chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
	};

	ASSERT_TRUE(send("one\n"));
	EXPECT_TRUE(poll_until([&] { return read_whole_file(first_path) == "one\n"; }, 5000));

	write_conf("second.log");
	ASSERT_EQ(kill(collector, SIGHUP), 0);
	/* Messages go on arriving; once one lands in the new file, every later one does. */
	int			ticks = 0;
	const bool	switched = poll_until([&] {
		ticks += send("tick\n");
		return read_whole_file(logdir + "/second.log").find("tick\n") != std::string::npos;
	}, 5000);

	EXPECT_TRUE(switched);
	close(fds[1]);
	EXPECT_EQ(vq_test_wait_child(collector), 0);

	const std::string in_first = read_whole_file(first_path);
	const std::string in_second = read_whole_file(logdir + "/second.log");
	std::string all_ticks;

	for (int i = 0; i < ticks; i++)
		all_ticks += "tick\n";
	ASSERT_EQ(in_first.substr(0, 4), "one\n");
	/* Nothing lost or doubled, and none written back to the old file after the switch. */
	EXPECT_EQ(in_first.substr(4) + in_second, all_ticks);
}

}							/* namespace */
