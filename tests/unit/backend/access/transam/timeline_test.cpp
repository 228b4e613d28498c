/*
 * timeline_test.cpp
 *	  Timeline history files: reading a history, each parse error, writing
 *	  a child's file from its parent's (with or without a final line
 *	  break), installing received contents, fetching files from the archive,
 *	  and the questions asked of a history.
 */
#include "transam_test_support.h"

#include <unistd.h>

#include "access/timeline.h"
#include "access/xlog.h"
#include "access/xlogarchive.h"
#include "storage/fd_fault.h"
#include "utils/guc.h"

namespace
{

struct Entry
{
	TimeLineID	tli;
	WalPosition begin;
	WalPosition end;

	bool operator==(const Entry &o) const { return tli == o.tli && begin == o.begin && end == o.end; }
};

std::ostream &
operator<<(std::ostream &os, const Entry &e)
{
	return os << "(" << e.tli << ", " << std::hex << e.begin << ", " << e.end << std::dec << ")";
}

std::vector<Entry>
entries(List *history)
{
	std::vector<Entry> result;
	ListElement *cell;

	foreach(cell, history)
	{
		auto	   *tle = static_cast<TimeLineHistoryEntry *>(lfirst(cell));

		result.push_back({tle->tli, tle->begin, tle->end});
	}
	return result;
}

std::string
history_path(TimeLineID tli)
{
	char		path[MAXVQPATH];

	TLHistoryFilePath(path, tli);
	return path;
}

class TimelineTest : public StatusLogTest
{
protected:
	void TearDown() override
	{
		ArchiveRecoveryRequested = false;
		recoveryRestoreCommand = nullptr;
		XLogArchiveMode = false;
		wal_level = 0;
		StatusLogTest::TearDown();
	}
};

TEST_F(TimelineTest, ReadsAHistoryNewestFirst)
{
	write_bytes(history_path(5), "# switched twice\n\n1\t0/3000000\tno recovery target specified\n"
				"   \n3\t0/5000000\tat restore point \"x\"\n");

	EXPECT_EQ(entries(readTimeLineHistory(5)),
			  (std::vector<Entry>{{5, 0x5000000, 0}, {3, 0x3000000, 0x5000000}, {1, 0, 0x3000000}}));
	EXPECT_EQ(entries(readTimeLineHistory(7)), (std::vector<Entry>{{7, 0, 0}})) << "no file: no ancestors";
	EXPECT_EQ(entries(readTimeLineHistory(1)), (std::vector<Entry>{{1, 0, 0}}));

	write_bytes(history_path(9), "8\tA/12345678\tr\n");
	EXPECT_EQ(entries(readTimeLineHistory(9)),
			  (std::vector<Entry>{{9, 0xA12345678, 0}, {8, 0, 0xA12345678}})) << "high and low halves";
}

/* Every malformed file stops the process with its message and hint. */
TEST_F(TimelineTest, EachParseErrorIsFatal)
{
	struct
	{
		TimeLineID	tli;
		const char *contents;
		const char *message;
		const char *hint;
	} cases[] = {
		{3, "abc\n", "FATAL:  syntax error in history file: abc", "Expected a numeric timeline ID."},
		{3, "1\n", "FATAL:  syntax error in history file: 1", "Expected a transaction log switchpoint location."},
		{3, "1\t0\treason\n", "FATAL:  syntax error in history file: 1\t0\treason",
		 "Expected a transaction log switchpoint location."},
		{3, "2\t0/100\tr\n2\t0/200\tr\n", "FATAL:  invalid data in history file: 2\t0/200\tr",
		 "Timeline IDs must be in increasing sequence."},
		{5, "1\t0/100\tr\n5\t0/200\tr\n", "FATAL:  invalid data in history file \"vq_xlog/00000005.history\"",
		 "Timeline IDs must be less than child timeline's ID."},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.contents);
		write_bytes(history_path(c.tli), c.contents);
		EXPECT_EXIT({
			emit_log_hook = nullptr;
			(void) readTimeLineHistory(c.tli);
		}, ::testing::ExitedWithCode(1), death_pattern({c.message, std::string("HINT:  ") + c.hint}));
	}
}

TEST_F(TimelineTest, ChildFileCopiesItsParentsAndEndsAnUnterminatedLastLine)
{
	struct
	{
		const char *name;
		const char *parent_file;	/* null: the parent has none */
		const char *child_file;
	} cases[] = {
		{"parent without a final line break", "1\t0/100\tfirst", "1\t0/100\tfirst\n2\t0/200\tsecond\n"},
		{"parent with one", "1\t0/100\tfirst\n", "1\t0/100\tfirst\n\n2\t0/200\tsecond\n"},
		{"parent without a file", nullptr, "2\t0/200\tsecond\n"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		(void) unlink(history_path(2).c_str());
		(void) unlink(history_path(3).c_str());
		if (c.parent_file != nullptr)
			write_bytes(history_path(2), c.parent_file);

		writeTimeLineHistory(3, 2, 0x200, "second");

		EXPECT_EQ(read_file(history_path(3)), c.child_file);
		std::vector<Entry> expected = {{3, 0x200, 0}, {2, c.parent_file ? 0x100u : 0u, 0x200}};

		if (c.parent_file != nullptr)
			expected.push_back({1, 0, 0x100});
		EXPECT_EQ(entries(readTimeLineHistory(3)), expected);
		EXPECT_FALSE(path_exists(std::string("vq_xlog/xlogtemp.") + std::to_string(getpid())));
		EXPECT_FALSE(path_exists("vq_xlog/archive_status/00000003.history.ready")) << "archiving is off";
	}

	XLogArchiveMode = true;
	wal_level = 1;
	writeTimeLineHistory(4, 3, 0x300, "third");
	EXPECT_TRUE(path_exists("vq_xlog/archive_status/00000004.history.ready"));
}

TEST_F(TimelineTest, FailedWriteLeavesNoFile)
{
	write_bytes(history_path(2), "1\t0/100\tfirst\n");
	fd_fault_arm(FdFaultOp::Write, 2, ENOSPC, "xlogtemp");

	CaughtError e = catch_error([] { writeTimeLineHistory(3, 2, 0x200, "second"); });

	std::string tmp = std::string("vq_xlog/xlogtemp.") + std::to_string(getpid());

	EXPECT_EQ(e.message, "could not write to file \"" + tmp + "\": No space left on device");
	EXPECT_FALSE(path_exists(tmp));
	EXPECT_FALSE(path_exists(history_path(3)));
}

TEST_F(TimelineTest, ReceivedContentsAreInstalled)
{
	const std::string contents = "1\t0/100\tfrom the primary\n";

	writeTimeLineHistoryFile(2, contents.data(), static_cast<int>(contents.size()));
	EXPECT_EQ(read_file(history_path(2)), contents);
	EXPECT_EQ(entries(readTimeLineHistory(2)), (std::vector<Entry>{{2, 0x100, 0}, {1, 0, 0x100}}));
}

TEST_F(TimelineTest, QuestionsAboutAHistory)
{
	write_bytes(history_path(5), "1\t0/3000000\ta\n3\t0/5000000\tb\n");
	List	   *history = readTimeLineHistory(5);

	struct
	{
		TimeLineID	tli;
		WalPosition end;
		TimeLineID	next;
	} switches[] = {{5, 0, 0}, {3, 0x5000000, 5}, {1, 0x3000000, 3}};

	for (const auto &s : switches)
	{
		TimeLineID	next = 99;

		EXPECT_EQ(tliSwitchPoint(s.tli, history, &next), s.end) << s.tli;
		EXPECT_EQ(next, s.next) << s.tli;
		EXPECT_TRUE(tliInHistory(s.tli, history));
	}
	EXPECT_FALSE(tliInHistory(2, history));
	CaughtError e = catch_error([&] { (void) tliSwitchPoint(2, history, nullptr); });

	EXPECT_EQ(e.message, "requested timeline 2 is not in this server's history");

	struct
	{
		WalPosition ptr;
		TimeLineID	tli;
	} points[] = {{0, 1}, {0x2FFFFFF, 1}, {0x3000000, 3}, {0x4FFFFFF, 3}, {0x5000000, 5}, {0xFFFFFFFF0, 5}};

	for (const auto &p : points)
		EXPECT_EQ(tliOfPointInHistory(p.ptr, history), p.tli) << std::hex << p.ptr;

	/* A gap between two timelines. */
	write_bytes(history_path(6), "1\t0/100\ta\n");
	List	   *gap = readTimeLineHistory(6);

	static_cast<TimeLineHistoryEntry *>(lfirst(list_head(gap)))->begin = 0x200;
	e = catch_error([&] { (void) tliOfPointInHistory(0x150, gap); });
	EXPECT_EQ(e.message, "timeline history was not contiguous");
}

TEST_F(TimelineTest, NewestTimelineFollowsConsecutiveFiles)
{
	for (TimeLineID tli : {2u, 3u, 5u})
		write_bytes(history_path(tli), "1\t0/100\tr\n");

	struct
	{
		TimeLineID	start;
		TimeLineID	newest;
	} cases[] = {{1, 3}, {2, 3}, {4, 5}, {5, 5}, {7, 7}};

	for (const auto &c : cases)
		EXPECT_EQ(findNewestTimeLine(c.start), c.newest) << c.start;
	EXPECT_FALSE(existsTimeLineHistory(1));
	EXPECT_TRUE(existsTimeLineHistory(2));
	EXPECT_FALSE(existsTimeLineHistory(4));
}

/* During archive recovery the archive's copy is read and installed, marked as archived. */
TEST_F(TimelineTest, ArchiveRecoveryFetchesHistoryFiles)
{
	mkdir("archive", 0700);
	write_bytes("archive/00000004.history", "1\t0/100\ta\n3\t0/200\tb\n");
	write_bytes("archive/00000002.history", "1\t0/80\tz\n");
	write_bytes(history_path(4), "stale local copy\n");
	ArchiveRecoveryRequested = true;
	char		command[] = "cp archive/%f %p";

	recoveryRestoreCommand = command;

	EXPECT_EQ(entries(readTimeLineHistory(4)),
			  (std::vector<Entry>{{4, 0x200, 0}, {3, 0x100, 0x200}, {1, 0, 0x100}}));
	EXPECT_EQ(read_file(history_path(4)), "1\t0/100\ta\n3\t0/200\tb\n") << "the archive's copy replaced it";
	EXPECT_TRUE(path_exists("vq_xlog/archive_status/00000004.history.done"));
	EXPECT_FALSE(path_exists("vq_xlog/RECOVERYHISTORY"));

	restoreTimeLineHistoryFiles(1, 4);
	EXPECT_EQ(read_file(history_path(2)), "1\t0/80\tz\n");
	EXPECT_FALSE(path_exists(history_path(3))) << "not in the archive";
	EXPECT_TRUE(path_exists("vq_xlog/archive_status/00000002.history.done"));
}

}								/* namespace */
