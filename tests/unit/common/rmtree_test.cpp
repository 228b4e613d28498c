/*
 * rmtree_test.cpp
 *	  Listing and removing directory trees, which never follow a symbolic
 *	  link, and exit statuses in words; in the server build of the shared code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "c.h"
#include "utils/palloc.h"
#include "common/rmtree.h"
#include "common/wait_error.h"
#include "port/vq_dirmod.h"
#include "port/vq_file.h"
#include "vq_test_dirs.h"


using RmtreeTest = ScratchDirTest;

TEST_F(RmtreeTest, RmtreeRemovesALinkButNotWhatItPointsTo)
{
	// The link's target lies outside the tree, so the file in it can still be looked for after
	// each removal.
	std::string outside = make_scratch_dir("tablespace");
	std::string tree = dir_ + "/tree";

	ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
	ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
	write_file(tree + "/sub/f1", "1");
	write_file(outside + "/keep", "keep");
	ASSERT_EQ(vqsymlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
	EXPECT_TRUE(vqwin32_is_junction((tree + "/sub/link").c_str()));

	// With false the contents go but the top directory stays; vq_check_dir then returns 1, its
	// result for a directory that exists and is empty.
	EXPECT_TRUE(rmtree(tree.c_str(), false));
	EXPECT_TRUE(path_exists(tree));
	EXPECT_EQ(vq_check_dir(tree.c_str()), 1);
	EXPECT_TRUE(path_exists(outside + "/keep"));

	// With true the now empty top directory is removed as well.
	EXPECT_TRUE(rmtree(tree.c_str(), true));
	EXPECT_FALSE(path_exists(tree));
	// The target was never part of the tree, so it has to be removed separately.
	rmtree(outside.c_str(), true);
}

TEST_F(RmtreeTest, UnreadableDirectoryIsAWarningAndAFalseResult)
{
	std::string missing = dir_ + "/missing";

	// Capturing starts before both calls because each of them tries to open the missing directory;
	// the text is searched for the warning, not compared whole.
	testing::internal::CaptureStderr();
	EXPECT_FALSE(rmtree(missing.c_str(), true));
	EXPECT_EQ(vqfnames(missing.c_str()), nullptr);
	std::string err = testing::internal::GetCapturedStderr();

	EXPECT_NE(err.find("could not open directory \"" + missing + "\": No such file or directory\n"),
			  std::string::npos)
		<< err;

	/* A name that vanished meanwhile is no problem; the listing skips "." and "..". */
	write_file(dir_ + "/a", "1");
	write_file(dir_ + "/b", "2");
	char	  **names = vqfnames(dir_.c_str());

	ASSERT_NE(names, nullptr);
	int			n = 0;

	// The array ends with a null pointer, and the count of 2 relies on the scratch directory
	// holding just the two files written above.
	for (char **p = names; *p != nullptr; p++)
		n++;
	EXPECT_EQ(n, 2);
	vqfnames_cleanup(names);
}

TEST(WaitResult, StatusInWords)
{
	struct Case
	{
		// This is a raw wait status: an exit code sits in the second byte, so 1 << 8 = 256 means
		// exit code 1, while a bare signal number in the low bits means death by that signal.
		int			status;
		const char *text;
	} cases[] = {
		{1 << 8, "child process exited with exit code 1"},
		{126 << 8, "command not executable"},
		{127 << 8, "command not found"},
		{SIGKILL, "child process was terminated by signal 9: Killed"},
	};

	for (const Case &c : cases)
	{
		char	   *text = wait_result_to_str(c.status);

		EXPECT_STREQ(text, c.text);
		// The caller owns the returned text and frees it with pfree.
		pfree(text);
	}
}
