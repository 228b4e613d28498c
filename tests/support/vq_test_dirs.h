/*
 * vq_test_dirs.h
 *	  Scratch directories for tests that work with files, for server and
 *	  frontend test programs alike (header only, no server code).
 */
#ifndef VQ_TEST_DIRS_H
#define VQ_TEST_DIRS_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

/* A new empty directory under the test area (VQ_TEST_TMPDIR); "" on failure. */
inline std::string
make_scratch_dir(const char *tag)
{
	const char *base = getenv("VQ_TEST_TMPDIR");
	std::string root = base ? base : "/tmp";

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

#endif							/* VQ_TEST_DIRS_H */
