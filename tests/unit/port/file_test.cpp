/*
 * file_test.cpp
 *	  Opening files and streams, 64-bit file status, directory tests and
 *	  creation, links, renaming and removing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "c.h"
#include "port/vq_dirmod.h"
#include "port/vq_file.h"
#include "vq_test_dirs.h"


using FileTest = ScratchDirTest;

TEST_F(FileTest, OpenIsCloseOnExecAndExclusiveCreateFailsOnExistingFile)
{
	std::string path = dir_ + "/f";
	int			fd = vqwin32_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
	int			hinted = vqwin32_open(path.c_str(), O_RDONLY | VQ_O_SEQUENTIAL | VQ_O_RANDOM);

	ASSERT_GE(fd, 0);
	ASSERT_GE(hinted, 0);
	EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
	EXPECT_TRUE(fcntl(hinted, F_GETFD) & FD_CLOEXEC);
	errno = 0;
	EXPECT_EQ(vqwin32_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL), -1);
	EXPECT_EQ(errno, EEXIST);
	close(fd);
	close(hinted);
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

	/* "rb+" reads and writes in place. */
	f = vqwin32_fopen(path.c_str(), "rb+");
	ASSERT_NE(f, nullptr);
	EXPECT_GE(fputs("ONE", f), 0);
	fclose(f);
	f = vqwin32_fopen(path.c_str(), "r");
	ASSERT_NE(f, nullptr);
	ASSERT_NE(fgets(line, sizeof line, f), nullptr);
	EXPECT_STREQ(line, "ONE\n");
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
	EXPECT_FALSE(path_exists(dir_ + "/old"));

	errno = 0;
	EXPECT_EQ(vqunlink((dir_ + "/old").c_str()), -1);
	EXPECT_EQ(errno, ENOENT);
}
