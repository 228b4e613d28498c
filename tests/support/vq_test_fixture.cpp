/*
 * vq_test_fixture.cpp
 *	  The run's cluster and copies of it (vq_test_fixture.h).
 */
#include "vq_test_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

/* The relation-cache init files: a copy leaves them out, so that its first session writes its own. */
bool
is_init_file(const char *name)
{
	return strncmp(name, "vq_internal.init", strlen("vq_internal.init")) == 0;
}

/*
 * Copies one regular file, all of it, into a new file of mode 0600; with
 * replace a file already there of that name goes first.  Blocks of zeros
 * are left as holes (the WAL segment is mostly unwritten).
 */
std::string
copy_file(const std::string &from, const std::string &to, bool replace = false)
{
	const int	in = open(from.c_str(), O_RDONLY | O_CLOEXEC);

	if (in < 0)
		return "could not open \"" + from + "\": " + strerror(errno);
	if (replace && unlink(to.c_str()) != 0 && errno != ENOENT)
	{
		const std::string why = strerror(errno);

		close(in);
		return "could not remove \"" + to + "\": " + why;
	}

	const int	out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

	if (out < 0)
	{
		const std::string why = strerror(errno);

		close(in);
		return "could not create \"" + to + "\": " + why;
	}

	std::vector<char> buf(1 << 16);
	std::string problem;
	off_t		size = 0;

	for (;;)
	{
		const ssize_t n = read(in, buf.data(), buf.size());

		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
		{
			problem = "could not read \"" + from + "\": " + strerror(errno);
			break;
		}
		if (n == 0)
			break;
		size += n;
		if (buf[0] == 0 && memcmp(buf.data(), buf.data() + 1, static_cast<size_t>(n - 1)) == 0)
		{
			if (lseek(out, n, SEEK_CUR) < 0)
			{
				problem = "could not seek in \"" + to + "\": " + strerror(errno);
				break;
			}
			continue;
		}
		for (ssize_t done = 0; done < n;)
		{
			const ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));

			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
			{
				problem = "could not write \"" + to + "\": " + strerror(errno);
				break;
			}
			done += w;
		}
		if (!problem.empty())
			break;
	}
	close(in);
	if (problem.empty() && ftruncate(out, size) != 0)
		problem = "could not extend \"" + to + "\": " + strerror(errno);
	if (close(out) != 0 && problem.empty())
		problem = "could not close \"" + to + "\": " + strerror(errno);
	return problem;
}

/*
 * Copies the directory tree from into the new directory to; "" or what went
 * wrong.  With merge the directories may exist already and files of the
 * same names are replaced.  Relation-cache init files are left out.
 */
std::string
copy_tree(const std::string &from, const std::string &to, bool merge = false)
{
	if (mkdir(to.c_str(), 0700) != 0 && !(merge && errno == EEXIST))
		return "could not create directory \"" + to + "\": " + strerror(errno);
	/* The creation mask must not take anything from 0700. */
	if (chmod(to.c_str(), 0700) != 0)
		return "could not set the mode of \"" + to + "\": " + strerror(errno);

	DIR		   *dir = opendir(from.c_str());

	if (dir == nullptr)
		return "could not open directory \"" + from + "\": " + strerror(errno);

	std::string problem;
	struct dirent *de;

	while (problem.empty() && (de = readdir(dir)) != nullptr)
	{
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0 || is_init_file(de->d_name))
			continue;

		const std::string src = from + "/" + de->d_name;
		const std::string dst = to + "/" + de->d_name;
		struct stat st;

		if (lstat(src.c_str(), &st) != 0)
			problem = "could not stat \"" + src + "\": " + strerror(errno);
		else if (S_ISDIR(st.st_mode))
			problem = copy_tree(src, dst, merge);
		else if (S_ISREG(st.st_mode))
			problem = copy_file(src, dst, merge);
		else
			/* A fresh cluster has no tablespace links nor anything else. */
			problem = "\"" + src + "\" is neither a directory nor a regular file";
	}
	closedir(dir);
	return problem;
}

}								/* namespace */

std::string
vq_test_fixture_path()
{
	const char *path = getenv("VQ_TEST_CLUSTER");

	return path != nullptr ? path : "";
}

bool
vq_test_fixture_copy(const std::string &dir)
{
	const std::string from = vq_test_fixture_path();

	if (from.empty())
	{
		ADD_FAILURE() << "VQ_TEST_CLUSTER names no cluster: run the tests through ctest";
		return false;
	}

	const std::string problem = copy_tree(from, dir);

	EXPECT_EQ(problem, "") << "copying the test cluster " << from << " to " << dir;
	return problem.empty();
}

bool
vq_test_fixture_copy_here(unsigned int db)
{
	const std::string from = vq_test_fixture_path();

	if (from.empty())
	{
		ADD_FAILURE() << "VQ_TEST_CLUSTER names no cluster: run the tests through ctest";
		return false;
	}

	std::string problem = copy_tree(from, ".", true);

	if (problem.empty() && db != 1)
		problem = copy_tree(from + "/base/1", "base/" + std::to_string(db), true);
	EXPECT_EQ(problem, "") << "copying the test cluster " << from << " into the current directory";
	return problem.empty();
}
