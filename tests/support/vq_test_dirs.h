/*
 * vq_test_dirs.h
 *	  Scratch directories for tests that work with files, for server and
 *	  frontend test programs alike (header only, no server code).
 */
#ifndef VQ_TEST_DIRS_H
#define VQ_TEST_DIRS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

/* A new empty directory under the test area (VQ_TEST_TMPDIR); "" on failure. */
inline std::string
make_scratch_dir(const char *tag)
{
	const char *base = getenv("VQ_TEST_TMPDIR");
	std::string root = base && *base ? base : "/tmp";

	mkdir(root.c_str(), 0700);
	std::string tmpl = root + "/" + tag + "_XXXXXX";
	std::vector<char> buf(tmpl.begin(), tmpl.end());

	buf.push_back('\0');
	if (mkdtemp(buf.data()) == nullptr)
		return "";
	return buf.data();
}

/* Removes a scratch directory and everything in it, without following links. */
inline void
remove_scratch_dir(const std::string &dir)
{
	std::error_code ec;

	if (!dir.empty())
		std::filesystem::remove_all(dir, ec);
}

/* Writes `text` as the whole contents of the file. */
inline void
write_file(const std::string &path, const char *text)
{
	FILE	   *f = fopen(path.c_str(), "w");

	ASSERT_NE(f, nullptr);
	fputs(text, f);
	fclose(f);
}

/* The whole contents of a file, "" when it cannot be read. */
inline std::string
read_whole_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;

	ss << in.rdbuf();
	return ss.str();
}

/* True when the path exists itself (a dangling link exists). */
inline bool
path_exists(const std::string &path)
{
	struct stat st;

	return lstat(path.c_str(), &st) == 0;
}

/* Each test gets a scratch directory of its own, removed afterwards. */
class ScratchDirTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		dir_ = make_scratch_dir("scratch");
		ASSERT_FALSE(dir_.empty());
	}
	void TearDown() override { remove_scratch_dir(dir_); }
	std::string dir_;
};

#endif							/* VQ_TEST_DIRS_H */
