/*
 * xlog_startup_test.cpp
 *	  Start-up of a stand-alone server over a whole data directory: what it
 *	  reports for each state the control file can be in, the checkpoint it
 *	  starts from, the end of the WAL it finds, and each process's view of
 *	  whether recovery is running.
 */
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_dirs.h"

#include <sys/stat.h>

namespace
{

class StartupTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		scratch_ = make_scratch_dir("startup");
		ASSERT_FALSE(scratch_.empty());
		datadir_ = scratch_ + "/data";
	}
	void TearDown() override { remove_scratch_dir(scratch_); }

	std::string scratch_;
	std::string datadir_;
};

TEST_F(StartupTest, TheDataDirectoryHasTheSkeletonOfANewCluster)
{
	ASSERT_TRUE(vq_test_make_datadir(datadir_));
	for (const char *sub : {"base/1", "global", "vq_xlog/archive_status", "vq_clog",
							"vq_subtrans", "vq_multixact/offsets", "vq_multixact/members",
							"vq_notify", "vq_serial", "vq_snapshots", "vq_twophase",
							"vq_tblspc", "vq_stat", "vq_stat_tmp"})
	{
		struct stat st;

		ASSERT_EQ(stat((datadir_ + "/" + sub).c_str(), &st), 0) << sub;
		EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
		EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
	}
	EXPECT_EQ(read_whole_file(datadir_ + "/VQ_VERSION"), "9.3\n");
	EXPECT_NE(read_whole_file(datadir_ + "/vortaq.conf").find("max_connections = 8\n"), std::string::npos);
	EXPECT_FALSE(read_whole_file(datadir_ + "/global/vq_control").empty());
	EXPECT_FALSE(read_whole_file(datadir_ + "/vq_xlog/000000010000000000000001").empty());
	EXPECT_FALSE(read_whole_file(datadir_ + "/global/vq_filenode.map").empty());
	EXPECT_FALSE(read_whole_file(datadir_ + "/base/1/vq_filenode.map").empty());
}

}								/* namespace */
