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

/* Copies one regular file, all of it, into a new file of mode 0600. */
std::string
copy_file(const std::string &from, const std::string &to)
{
	const int	in = open(from.c_str(), O_RDONLY | O_CLOEXEC);

	if (in < 0)
		return "could not open \"" + from + "\": " + strerror(errno);

	const int	out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

	if (out < 0)
	{
		const std::string why = strerror(errno);

		close(in);
		return "could not create \"" + to + "\": " + why;
	}

	std::vector<char> buf(1 << 16);
	std::string problem;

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
	if (close(out) != 0 && problem.empty())
		problem = "could not close \"" + to + "\": " + strerror(errno);
	return problem;
}

/* Copies the directory tree from into the new directory to; "" or what went wrong. */
std::string
copy_tree(const std::string &from, const std::string &to)
{
	if (mkdir(to.c_str(), 0700) != 0)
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
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;

		const std::string src = from + "/" + de->d_name;
		const std::string dst = to + "/" + de->d_name;
		struct stat st;

		if (lstat(src.c_str(), &st) != 0)
			problem = "could not stat \"" + src + "\": " + strerror(errno);
		else if (S_ISDIR(st.st_mode))
			problem = copy_tree(src, dst);
		else if (S_ISREG(st.st_mode))
			problem = copy_file(src, dst);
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
