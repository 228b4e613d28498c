/*
 * logtape_test.cpp
 *	  Logical tapes in a session of the test cluster: contents read back
 *	  whole (empty tapes, whole blocks, tapes long enough for a second
 *	  index level), frozen tapes read again, backspaced and sought across
 *	  the index arrays, the reuse of released blocks and what forgetting
 *	  free space changes, and the temporary file's end with the set.
 */
#include "vq_test_cluster.h"

#include <filesystem>
#include <string>
#include <vector>

#include "utils/logtape.h"

namespace
{

constexpr size_t kBlock = 8192;
/* Data blocks one index array lists: a tape longer than this has a second level. */
constexpr size_t kIndexSlots = 2048;

/* The byte at offset i of tape t: tapes and positions differ, so a misplaced block shows. */
unsigned char
byte_at(int tape, size_t i)
{
	return static_cast<unsigned char>((i * 7 + i / kBlock * 13 + static_cast<size_t>(tape) * 101) % 251);
}

/* Appends bytes [from, to) of the tape's pattern. */
void
write_pattern(TapeSetHandle *lts, int tape, size_t from, size_t to, size_t chunk = 1000)
{
	std::vector<unsigned char> buf(chunk);

	for (size_t done = from; done < to;)
	{
		const size_t n = std::min(chunk, to - done);

		for (size_t i = 0; i < n; i++)
			buf[i] = byte_at(tape, done + i);
		LogicalTapeWrite(lts, tape, buf.data(), n);
		done += n;
	}
}

/* Reads n bytes from the tape's position and checks them against the pattern at offset from. */
::testing::AssertionResult
reads_pattern(TapeSetHandle *lts, int tape, size_t from, size_t n)
{
	std::vector<unsigned char> buf(n);
	const size_t got = LogicalTapeRead(lts, tape, buf.data(), n);

	if (got != n)
		return ::testing::AssertionFailure() << "read " << got << " of " << n << " bytes at " << from;
	for (size_t i = 0; i < n; i++)
		if (buf[i] != byte_at(tape, from + i))
			return ::testing::AssertionFailure() << "byte " << from + i << " differs";
	return ::testing::AssertionSuccess();
}

/* Reads the whole tape from its position in chunks; true when it holds exactly the pattern of size bytes. */
::testing::AssertionResult
reads_whole(TapeSetHandle *lts, int tape, size_t size)
{
	for (size_t done = 0; done < size;)
	{
		const size_t n = std::min<size_t>(3000, size - done);
		::testing::AssertionResult r = reads_pattern(lts, tape, done, n);

		if (!r)
			return r;
		done += n;
	}

	unsigned char extra;

	if (LogicalTapeRead(lts, tape, &extra, 1) != 0)
		return ::testing::AssertionFailure() << "bytes after the end";
	return ::testing::AssertionSuccess();
}

class LogicalTapeTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		begin();
	}
	void TearDown() override
	{
		abort();
		VqClusterSessionTest::TearDown();
	}

	static int temp_files()
	{
		int			n = 0;

		if (std::filesystem::exists("base/vqsql_tmp"))
			for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("base/vqsql_tmp"))
				n++;
		return n;
	}
};

}								/* namespace */

TEST_F(LogicalTapeTest, ContentsReadBackWholeAfterARewindOrAFreeze)
{
	const struct
	{
		const char *what;
		size_t		size;
	}			cases[] = {
		{"never written", 0},
		{"one byte", 1},
		{"exactly one block", kBlock},
		{"exactly three blocks", 3 * kBlock},
		{"a block and a bit", kBlock + 17},
		{"past one index array", (kIndexSlots + 3) * kBlock + 100},
	};

	for (const auto &c : cases)
		for (bool freeze : {false, true})
		{
			SCOPED_TRACE(std::string(c.what) + (freeze ? ", frozen" : ", rewound"));

			TapeSetHandle *lts = LogicalTapeSetCreate(3);

			/* Tape 2 written in between, so tape 0's blocks are not contiguous in the file. */
			write_pattern(lts, 0, 0, c.size / 2, 5000);
			write_pattern(lts, 2, 0, 3 * kBlock, 5000);
			write_pattern(lts, 0, c.size / 2, c.size, 7000);
			if (freeze)
				LogicalTapeFreeze(lts, 0);
			else
				LogicalTapeRewind(lts, 0, false);
			LogicalTapeRewind(lts, 1, false);
			LogicalTapeRewind(lts, 2, false);
			EXPECT_TRUE(reads_whole(lts, 1, 0)) << "tape 1 was never written";
			EXPECT_TRUE(reads_whole(lts, 0, c.size));
			EXPECT_TRUE(reads_whole(lts, 2, 3 * kBlock));
			if (freeze)
			{
				/* A frozen tape released nothing: it reads the same again. */
				LogicalTapeRewind(lts, 0, false);
				EXPECT_TRUE(reads_whole(lts, 0, c.size));
			}
			LogicalTapeSetClose(lts);
		}
}

TEST_F(LogicalTapeTest, FrozenTapesBackspaceAndSeekAcrossIndexArrays)
{
	constexpr size_t kBlocks = kIndexSlots + 40;
	constexpr size_t kSize = kBlocks * kBlock + 333;
	TapeSetHandle *lts = LogicalTapeSetCreate(2);

	write_pattern(lts, 0, 0, kSize, 8000);
	LogicalTapeFreeze(lts, 0);

	/* Forward to block 2050, offset 10. */
	const size_t here = (kIndexSlots + 2) * kBlock + 10;

	ASSERT_TRUE(reads_pattern(lts, 0, 0, here));

	int32		block;
	int			offset;

	LogicalTapeTell(lts, 0, &block, &offset);
	EXPECT_EQ(block, static_cast<int32>(kIndexSlots + 2));
	EXPECT_EQ(offset, 10);

	/* One step at a time, in the table's order; each reads a little and checks where it landed. */
	const struct
	{
		const char *what;
		char		op;				/* 'b' backspace, 's' seek */
		size_t		bytes;			/* backspace: bytes back */
		int32		block;			/* seek: target */
		int			offset;
		bool		ok;
		size_t		expect_pos;		/* the tape's byte offset after the step (unchanged when refused) */
	}			steps[] = {
		{"backspace within the block", 'b', 5, 0, 0, true, here - 5},
		{"backspace over the 2048th block", 'b', 4 * kBlock + 100, 0, 0, true, here - 5 - 4 * kBlock - 100},
		/* from block 2045, offset 8097 */
		{"backspace exactly to a block start", 'b', 8097 + 2 * kBlock, 0, 0, true, (kIndexSlots - 5) * kBlock},
		{"seek to the last block of the first array", 's', 0, static_cast<int32>(kIndexSlots - 1), 100, true,
		 (kIndexSlots - 1) * kBlock + 100},
		{"seek forward into the second array", 's', 0, static_cast<int32>(kIndexSlots + 30), 8000, true,
		 (kIndexSlots + 30) * kBlock + 8000},
		{"seek to the very end", 's', 0, static_cast<int32>(kBlocks), 333, true, kSize},
		{"seek past the end of the last block", 's', 0, static_cast<int32>(kBlocks), 334, false, kSize},
		{"seek beyond the last block", 's', 0, static_cast<int32>(kBlocks + 1), 0, false, kSize},
		{"seek before the start", 's', 0, -1, 0, false, kSize},
		{"seek back to the start", 's', 0, 0, 0, true, 0},
		{"backspace past the start", 'b', 1, 0, 0, false, 0},
		{"seek to block 1", 's', 0, 1, 7, true, kBlock + 7},
		{"backspace more than precedes", 'b', kBlock + 8, 0, 0, false, kBlock + 7},
		{"backspace all that precedes", 'b', kBlock + 7, 0, 0, true, 0},
	};
	size_t		pos = here;

	for (const auto &s : steps)
	{
		SCOPED_TRACE(s.what);

		const bool	ok = s.op == 'b' ? LogicalTapeBackspace(lts, 0, s.bytes)
			: LogicalTapeSeek(lts, 0, s.block, s.offset);

		EXPECT_EQ(ok, s.ok);
		if (ok)
			pos = s.expect_pos;
		LogicalTapeTell(lts, 0, &block, &offset);
		EXPECT_EQ(static_cast<size_t>(block) * kBlock + static_cast<size_t>(offset), s.expect_pos);
		if (pos < kSize)
		{
			const size_t n = std::min<size_t>(50, kSize - pos);

			EXPECT_TRUE(reads_pattern(lts, 0, pos, n));
			ASSERT_TRUE(LogicalTapeBackspace(lts, 0, n));
		}
	}
	LogicalTapeSetClose(lts);
}

TEST_F(LogicalTapeTest, ReadBlocksServeLaterWritesUnlessFreeSpaceIsForgotten)
{
	for (bool forget : {false, true})
	{
		SCOPED_TRACE(forget ? "free space forgotten" : "free space kept");

		TapeSetHandle *lts = LogicalTapeSetCreate(3);

		write_pattern(lts, 0, 0, 6 * kBlock);
		LogicalTapeRewind(lts, 0, false);
		EXPECT_EQ(LogicalTapeSetBlocks(lts), 6);

		/*
		 * Reading tape 0 releases its blocks as it goes (the rewind already
		 * released the first); tape 1 then writes into them.
		 */
		if (forget)
			LogicalTapeSetForgetFreeSpace(lts);
		ASSERT_TRUE(reads_whole(lts, 0, 6 * kBlock));
		write_pattern(lts, 1, 0, 4 * kBlock);
		LogicalTapeRewind(lts, 1, false);
		EXPECT_EQ(LogicalTapeSetBlocks(lts), forget ? 9 : 6);

		/*
		 * Tape 0 again, after a rewind for writing: the two blocks tape 1 left
		 * free and the one its rewind read and released.
		 */
		LogicalTapeRewind(lts, 0, true);
		write_pattern(lts, 0, 0, 2 * kBlock + 1);
		LogicalTapeRewind(lts, 0, false);
		EXPECT_EQ(LogicalTapeSetBlocks(lts), forget ? 12 : 6);
		EXPECT_TRUE(reads_whole(lts, 1, 4 * kBlock));
		EXPECT_TRUE(reads_whole(lts, 0, 2 * kBlock + 1));
		LogicalTapeSetClose(lts);
	}
}

TEST_F(LogicalTapeTest, TheFileGoesWithTheSetOrWithTheTransaction)
{
	const int	before = temp_files();
	TapeSetHandle *lts = LogicalTapeSetCreate(2);

	write_pattern(lts, 0, 0, 3 * kBlock);
	LogicalTapeRewind(lts, 0, false);
	EXPECT_EQ(temp_files(), before + 1);
	LogicalTapeSetClose(lts);
	EXPECT_EQ(temp_files(), before);

	/* A set left open is removed when the transaction's resource owner lets go. */
	lts = LogicalTapeSetCreate(2);
	write_pattern(lts, 1, 0, 3 * kBlock);
	LogicalTapeRewind(lts, 1, false);
	EXPECT_EQ(temp_files(), before + 1);
	abort();
	EXPECT_EQ(temp_files(), before);
	begin();
}
