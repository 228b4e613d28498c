/*
 * Tests of buffered temporary files across the 1 GB boundary between their
 * files.  The files are sparse: only the bytes near the boundary are
 * written.
 */
#include "file_test_support.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "storage/buffile.h"
#include "utils/resowner.h"

namespace
{

using BufFileTest = DataDirTest;

// Size at which a set moves on to its next file; position (0, kSeg) and position (1, 0) name the
// same byte.
constexpr off_t kSeg = MAX_PHYSICAL_FILESIZE;

// Returns the position as a (file number, offset in that file) pair, so that one EXPECT_EQ checks
// both halves.
std::pair<int, off_t>
tell(BufFile *f)
{
	int			fileno;
	off_t		offset;

	BufFileTell(f, &fileno, &offset);
	return {fileno, offset};
}

/* A set whose first file is full and whose second holds 10 bytes "0123456789". */
BufFile *
two_file_set()
{
	BufFile    *f = BufFileCreateTemp(false);
	std::string tail(8192, 'z');

	tail += "0123456789";
	// Starting 8192 bytes before the boundary lets the 'z' run end exactly at kSeg, so of the 8202
	// bytes written the 10 digits alone fall into the second file.
	EXPECT_EQ(BufFileSeek(f, 0, kSeg - 8192, SEEK_SET), 0);
	EXPECT_EQ(BufFileWrite(f, tail.data(), tail.size()), tail.size());
	/* Not written out yet: the position is past the first file's end. */
	EXPECT_EQ(tell(f), std::make_pair(0, kSeg + 10));
	// Offset 0 lies outside the buffered bytes, so this seek writes them out and thereby creates
	// the second file. Callers can then inspect both files on disk.
	EXPECT_EQ(BufFileSeek(f, 0, 0, SEEK_SET), 0);
	return f;
}

/*
 * The paths of the two files of the one set in the scratch directory,
 * numbered on from the process's counter (which earlier tests may have
 * advanced).
 */
std::pair<std::string, std::string>
set_file_paths()
{
	std::vector<std::string> files;

	// Directory order is unspecified, so the names are collected first and ordered by number
	// below.
	for (const auto &entry : std::filesystem::directory_iterator("base/vqsql_tmp"))
		files.push_back(entry.path().filename().string());
	EXPECT_EQ(files.size(), 2u);

	std::string prefix = "vqsql_tmp" + std::to_string(getpid()) + ".";
	unsigned long n = ULONG_MAX;

	// The smallest suffix marks the first file. It is compared as a number because text order
	// would put "10" before "9": suffixes 10 and 9 give n = 9 and the paths ending in .9 and .10.
	for (const std::string &name : files)
	{
		EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
		// The expectation above does not stop the test, so this check keeps std::stoul away from a
		// name without the prefix.
		if (name.compare(0, prefix.size(), prefix) == 0)
			n = std::min(n, std::stoul(name.substr(prefix.size())));
	}
	return {"base/vqsql_tmp/" + prefix + std::to_string(n), "base/vqsql_tmp/" + prefix + std::to_string(n + 1)};
}

TEST_F(BufFileTest, WritePastOneGigabyteOpensSecondFile)
{
	BufFile    *f = two_file_set();
	const auto [first, second] = set_file_paths();
	struct stat st;

	ASSERT_EQ(stat(first.c_str(), &st), 0);
	// Only the last 8192 bytes were written, yet the size counts the hole before them.
	EXPECT_EQ(st.st_size, kSeg);
	EXPECT_EQ(read_file(second), "0123456789");

	char		buf[16];

	ASSERT_EQ(BufFileSeek(f, 0, kSeg - 5, SEEK_SET), 0);
	// 5 bytes remain in the first file and 10 in the second, so one read crosses the boundary and
	// comes back one byte short of 16.
	ASSERT_EQ(BufFileRead(f, buf, 16), 15u) << "stops at the end of the data";
	EXPECT_EQ(std::string(buf, 15), "zzzzz0123456789");
	BufFileClose(f);
	EXPECT_FALSE(exists(first));
	EXPECT_FALSE(exists(second));
}

TEST_F(BufFileTest, SeekTable)
{
	BufFile    *f = two_file_set();
	struct Case
	{
		const char *name;
		int			fileno;
		off_t		offset;
		int			whence;
		int			result;
		std::pair<int, off_t> position;	/* after a successful seek */
	};
	// The rows run in order on one set, and a SEEK_CUR row starts where the row before it ended:
	// from (1, 2), -5 gives -3 in file 1, which is kSeg - 3 in file 0; +8 from there gives kSeg +
	// 5, which is (1, 5). The EOF rows repeat (1, kSeg) because a failed seek must not move the
	// position.
	const Case	cases[] = {
		{"start", 0, 0, SEEK_SET, 0, {0, 0}},
		{"second file", 1, 2, SEEK_SET, 0, {1, 2}},
		{"relative back across the boundary", 0, -5, SEEK_CUR, 0, {0, kSeg - 3}},
		{"relative forward across the boundary", 0, 8, SEEK_CUR, 0, {1, 5}},
		{"offset beyond a file moves on", 0, kSeg + 4, SEEK_SET, 0, {1, 4}},
		{"end of the last file", 2, 0, SEEK_SET, 0, {1, kSeg}},
		{"beyond the last file", 2, 1, SEEK_SET, EOF, {1, kSeg}},
		{"negative file", -1, 0, SEEK_SET, EOF, {1, kSeg}},
		{"before the first file", 0, -2 * kSeg - 1, SEEK_CUR, EOF, {1, kSeg}},
		{"set before file 0", 1, -kSeg - 1, SEEK_SET, EOF, {1, kSeg}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(BufFileSeek(f, c.fileno, c.offset, c.whence), c.result);
		EXPECT_EQ(tell(f), c.position);
	}
	// Block numbers run through the whole set: block BUFFILE_SEG_SIZE is the first of file 1, and
	// the one before it starts 8192 bytes short of the boundary.
	EXPECT_EQ(BufFileSeekBlock(f, BUFFILE_SEG_SIZE), 0);
	EXPECT_EQ(tell(f), std::make_pair(1, off_t(0)));
	EXPECT_EQ(BufFileSeekBlock(f, BUFFILE_SEG_SIZE - 1), 0);
	EXPECT_EQ(tell(f), std::make_pair(0, kSeg - 8192));

	// A bad whence raises an error, unlike an unreachable position, which returns EOF.
	CaughtError e = catch_error([&] { BufFileSeek(f, 0, 0, 2); });

	EXPECT_EQ(e.message, "invalid whence: 2");
	BufFileClose(f);
}

TEST_F(BufFileTest, SeekInsideBufferDoesNotWrite)
{
	BufFile    *f = BufFileCreateTemp(false);

	EXPECT_EQ(BufFileWrite(f, std::string(100, 'a').data(), 100), 100u);
	// Counted after the write, while the 100 bytes are still only in the buffer.
	int			writes = fd_fault_calls(FdFaultOp::Write);

	EXPECT_EQ(BufFileSeek(f, 0, 50, SEEK_SET), 0);
	// Offset 100 is the end of the buffered data and still counts as inside it.
	EXPECT_EQ(BufFileSeek(f, 0, 100, SEEK_SET), 0);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), writes);
	EXPECT_EQ(BufFileSeek(f, 0, 101, SEEK_SET), 0) << "just outside: written out";
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), writes + 1);

	char		buf[100];

	EXPECT_EQ(BufFileSeek(f, 0, 0, SEEK_SET), 0);
	EXPECT_EQ(BufFileRead(f, buf, 100), 100u);
	EXPECT_EQ(std::string(buf, 100), std::string(100, 'a'));
	BufFileClose(f);
}

TEST_F(BufFileTest, FailedWriteLeavesBufferDirty)
{
	BufFile    *f = BufFileCreateTemp(false);

	EXPECT_EQ(BufFileWrite(f, std::string(8192, 'a').data(), 8192), 8192u);
	// The 8192 bytes above just fill the buffer without writing it out, so the first write call to
	// fail is the one that the next byte forces.
	fd_fault_arm(FdFaultOp::Write, 1, EIO);
	EXPECT_EQ(BufFileWrite(f, "b", 1), 0u) << "the full buffer cannot be written out";
	EXPECT_EQ(BufFileWrite(f, "b", 1), 1u) << "the retry writes it";

	char		buf[8193];

	EXPECT_EQ(BufFileSeek(f, 0, 0, SEEK_SET), 0);
	// The full count of 8193 shows that the byte accepted on the retry landed after the 8192 bytes
	// kept from before the failure.
	EXPECT_EQ(BufFileRead(f, buf, sizeof buf), sizeof buf);
	EXPECT_EQ(buf[8192], 'b');
	BufFileClose(f);
}

/*
 * A set that grows while another owner is current still belongs to the
 * owner of its creation: releasing the other owner takes no file of it, and
 * releasing the set's owner takes them all.
 */
TEST_F(BufFileTest, FurtherFilesBelongToTheSetsOwner)
{
	ResourceOwner saved = CurrentResourceOwner;
	ResourceOwner creator = ResourceOwnerCreate(nullptr, "creator");
	ResourceOwner other = ResourceOwnerCreate(nullptr, "other");
	CurrentResourceOwner = creator;

	BufFile    *f = BufFileCreateTemp(false);

	CurrentResourceOwner = other;
	EXPECT_EQ(BufFileSeek(f, 0, kSeg - 4, SEEK_SET), 0);
	// The 8 bytes straddle the boundary: "abcd" ends the first file and "efgh" begins the second,
	// which is created while the other owner is current.
	EXPECT_EQ(BufFileWrite(f, "abcdefgh", 8), 8u);
	EXPECT_EQ(BufFileSeek(f, 0, 0, SEEK_SET), 0) << "written out into a second file";
	EXPECT_EQ(CurrentResourceOwner, other) << "the owner current before the growth is back";

	const auto [first, second] = set_file_paths();

	ASSERT_EQ(read_file(second), "efgh");

	// Released before the set is read again, so a second file registered with the wrong owner
	// would already be gone.
	ResourceOwnerRelease(other, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
	EXPECT_TRUE(exists(second)) << "the other owner held no file of the set";

	char		buf[8];

	EXPECT_EQ(BufFileSeek(f, 0, kSeg - 4, SEEK_SET), 0);
	EXPECT_EQ(BufFileRead(f, buf, 8), 8u);
	EXPECT_EQ(std::string(buf, 8), "abcdefgh");

	// There is no BufFileClose in this test: releasing the creator is what must delete both files.
	ResourceOwnerRelease(creator, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
	EXPECT_FALSE(exists(first));
	EXPECT_FALSE(exists(second));
	// Restored before the deletions so that the global does not keep pointing at a deleted owner.
	CurrentResourceOwner = saved;
	ResourceOwnerDelete(other);
	ResourceOwnerDelete(creator);
}

}							/* namespace */
