/*
 * sharded_run_test.cpp
 *	  A program run as one shard of several (GTEST_TOTAL_SHARDS,
 *	  GTEST_SHARD_INDEX) runs its share of the cases, and what those cases
 *	  start of the program again runs in full: the shard variables are gone
 *	  once the share is picked.
 */
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* The probes, run by ShardedRun below as shards of a run of the program; alone they pass as well. */
TEST(ShardProbe, TheShardVariablesAreGoneOnceTheCasesArePicked)
{
	EXPECT_EQ(getenv("GTEST_TOTAL_SHARDS"), nullptr);
	EXPECT_EQ(getenv("GTEST_SHARD_INDEX"), nullptr);
}

/* Run again alone in a fresh instance, it leaves the file named by VQ_TEST_SHARD_PROBE. */
TEST(ShardProbe, ATestInAFreshProcessRuns)
{
	if (!vq_test_in_fresh_process())
		return;

	const char *marker = getenv("VQ_TEST_SHARD_PROBE");

	if (marker != nullptr)
	{
		FILE	   *f = fopen(marker, "w");

		ASSERT_NE(f, nullptr);
		fclose(f);
	}
}

TEST(ShardedRun, EachShardRunsItsCasesInFull)
{
	char		self[4096];
	ssize_t		n = readlink("/proc/self/exe", self, sizeof self - 1);

	ASSERT_GT(n, 0);
	self[n] = '\0';

	std::string dir = make_scratch_dir("shards");

	ASSERT_FALSE(dir.empty());
	for (int shard = 0; shard < 2; shard++)
	{
		std::string marker = dir + "/marker" + std::to_string(shard);
		std::string cmd = "GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=" + std::to_string(shard) +
			" VQ_TEST_SHARD_PROBE=" + marker + " " + self + " --gtest_filter='ShardProbe.*' >" +
			dir + "/out 2>&1";
		struct stat st;

		EXPECT_EQ(system(cmd.c_str()), 0) << "shard " << shard << ":\n" << read_whole_file(dir + "/out");
		/* The fresh-process case is the second one: it belongs to shard 1. */
		EXPECT_EQ(stat(marker.c_str(), &st) == 0, shard == 1) << "shard " << shard;
	}
	remove_scratch_dir(dir);
}

}								/* namespace */
