/*
 * file_test.cpp
 *	  Opening files, directory tests and creation, links, renaming and
 *	  removing trees; and which descriptors a child process gets.
 */
#include "ipc_test_support.h"

#include "common/rmtree.h"
#include "port/vq_dirmod.h"
#include "port/vq_file.h"
#include "port/vq_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{

void
write_file(const std::string &path, const char *text)
{
	FILE	   *f = fopen(path.c_str(), "w");

	ASSERT_NE(f, nullptr);
	fputs(text, f);
	fclose(f);
}

bool
exists(const std::string &path)
{
	struct stat st;

	return lstat(path.c_str(), &st) == 0;
}

}								/* namespace */

class FileTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		vq_install_server_port_reporter();
		dir_ = make_scratch_dir("files");
		ASSERT_FALSE(dir_.empty());
	}
	void TearDown() override
	{
		rmtree(dir_.c_str(), true);
		ContextTest::TearDown();
	}
	std::string dir_;
};

/* argv: name, descriptor that must be open, descriptor that must not. */
VQ_TEST_CHILD(descriptor_child)
{
	CHILD_CHECK(fcntl(atoi(argv[1]), F_GETFD) >= 0);
	CHILD_CHECK(fcntl(atoi(argv[2]), F_GETFD) == -1 && errno == EBADF);
	return 0;
}

TEST_F(FileTest, DescriptorsReachChildrenOnlyWhenHandedOver)
{
	std::string path = dir_ + "/f";
	int			kept = vqwin32_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
	int			private_fd = vqwin32_open(path.c_str(), O_RDONLY | VQ_O_SEQUENTIAL);

	ASSERT_GE(kept, 0);
	ASSERT_GE(private_fd, 0);
	EXPECT_TRUE(fcntl(private_fd, F_GETFD) & FD_CLOEXEC);
	pid_t		child = vq_test_start_child("descriptor_child",
											{std::to_string(kept), std::to_string(private_fd)},
											{kept});

	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(child)), 0);
	/* Handing it over changed nothing here. */
	EXPECT_TRUE(fcntl(kept, F_GETFD) & FD_CLOEXEC);

	/* Create with exclusive fails at once on an existing file. */
	errno = 0;
	EXPECT_EQ(vqwin32_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL), -1);
	EXPECT_EQ(errno, EEXIST);
	close(kept);
	close(private_fd);
}

TEST_F(FileTest, StatusReportsSizesBeyondFourGigabytes)
{
	std::string path = dir_ + "/big";
	int			fd = vqwin32_open(path.c_str(), O_RDWR | O_CREAT, 0600);
	const off_t size = (off_t{5} << 30) + 7;

	ASSERT_GE(fd, 0);
	ASSERT_EQ(ftruncate(fd, size), 0);
	close(fd);

	struct stat st;

	ASSERT_EQ(vqwin32_safestat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, size);
}

TEST_F(FileTest, StreamModes)
{
	std::string path = dir_ + "/s";
	FILE	   *f = vqwin32_fopen(path.c_str(), "w");

	ASSERT_NE(f, nullptr);
	fputs("one\n", f);
	fclose(f);

	/* "a+" appends and reads. */
	f = vqwin32_fopen(path.c_str(), "a+");
	ASSERT_NE(f, nullptr);
	fputs("two\n", f);
	fflush(f);
	rewind(f);
	char		line[16];

	ASSERT_NE(fgets(line, sizeof line, f), nullptr);
	EXPECT_STREQ(line, "one\n");
	fclose(f);

	/* "r" cannot write. */
	f = vqwin32_fopen(path.c_str(), "r");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(fputs("x", f) == EOF || fflush(f) == EOF, true);
	fclose(f);
	EXPECT_EQ(vqwin32_fopen((dir_ + "/missing").c_str(), "r"), nullptr);
}

TEST_F(FileTest, CheckDirAndMkdirP)
{
	std::string sub = dir_ + "/a";

	EXPECT_EQ(vq_check_dir(sub.c_str()), 0);
	std::string deep = dir_ + "/a/b/c";
	std::vector<char> buf(deep.begin(), deep.end());

	buf.push_back('\0');
	ASSERT_EQ(vq_mkdir_p(buf.data(), 0700), 0);
	EXPECT_EQ(vq_check_dir((dir_ + "/a/b/c").c_str()), 1);
	EXPECT_EQ(vq_check_dir(sub.c_str()), 4);

	/* A file in the way: ENOTDIR, the path cut after it. */
	write_file(dir_ + "/a/file", "x");
	std::string blocked = dir_ + "/a/file/d/e";
	std::vector<char> buf2(blocked.begin(), blocked.end());

	buf2.push_back('\0');
	errno = 0;
	EXPECT_EQ(vq_mkdir_p(buf2.data(), 0700), -1);
	EXPECT_EQ(errno, ENOTDIR);
	EXPECT_EQ(std::string(buf2.data()), dir_ + "/a/file");

	/* The last component being a file: EEXIST. */
	std::string last = dir_ + "/a/file";
	std::vector<char> buf3(last.begin(), last.end());

	buf3.push_back('\0');
	EXPECT_EQ(vq_mkdir_p(buf3.data(), 0700), -1);
	EXPECT_EQ(errno, EEXIST);
}

TEST_F(FileTest, RmtreeRemovesALinkButNotWhatItPointsTo)
{
	std::string outside = make_scratch_dir("tablespace");
	std::string tree = dir_ + "/tree";

	ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
	ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
	write_file(tree + "/sub/f1", "1");
	write_file(outside + "/keep", "keep");
	ASSERT_EQ(vqsymlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
	EXPECT_TRUE(vqwin32_is_junction((tree + "/sub/link").c_str()));

	EXPECT_TRUE(rmtree(tree.c_str(), false));
	EXPECT_TRUE(exists(tree));
	EXPECT_EQ(vq_check_dir(tree.c_str()), 1);
	EXPECT_TRUE(exists(outside + "/keep"));

	EXPECT_TRUE(rmtree(tree.c_str(), true));
	EXPECT_FALSE(exists(tree));
	rmtree(outside.c_str(), true);
}

TEST_F(FileTest, LinksRenameAndUnlink)
{
	std::string target = dir_ + "/target";
	std::string link = dir_ + "/link";
	char		buf[MAXVQPATH];

	ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
	ASSERT_EQ(vqsymlink(target.c_str(), link.c_str()), 0);
	EXPECT_EQ(vqreadlink(link.c_str(), buf, sizeof buf), static_cast<int>(target.size()));
	EXPECT_EQ(std::string(buf), target);
	errno = 0;
	EXPECT_EQ(vqreadlink(target.c_str(), buf, sizeof buf), -1);
	EXPECT_EQ(errno, EINVAL);
	EXPECT_FALSE(vqwin32_is_junction(target.c_str()));

	write_file(dir_ + "/old", "new contents");
	write_file(dir_ + "/new", "old contents");
	EXPECT_EQ(vqrename((dir_ + "/old").c_str(), (dir_ + "/new").c_str()), 0);
	EXPECT_FALSE(exists(dir_ + "/old"));

	errno = 0;
	EXPECT_EQ(vqunlink((dir_ + "/old").c_str()), -1);
	EXPECT_EQ(errno, ENOENT);

	/* A directory that cannot be listed is a warning and a false result. */
	EXPECT_FALSE(rmtree((dir_ + "/missing").c_str(), true));
	EXPECT_EQ(vqfnames((dir_ + "/missing").c_str()), nullptr);
}
