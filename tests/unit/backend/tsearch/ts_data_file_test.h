/*
 * ts_data_file_test.h
 *	  The fixture of the text-search tests that put files of their own into
 *	  <share>/tsearch_data: each under a name of this process (test programs
 *	  running at once do not meet), removed at the end of the test.
 */
#ifndef VQ_TS_DATA_FILE_TEST_H
#define VQ_TS_DATA_FILE_TEST_H

#include "vq_test.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "miscadmin.h"
#include "port/path.h"

class TsDataFileTest : public ContextTest
{
protected:
	void TearDown() override
	{
		std::error_code ec;

		for (const std::string &f : written_)
			std::filesystem::remove(f, ec);
		written_.clear();
		ContextTest::TearDown();
	}

	static std::string data_dir()
	{
		char		share[MAXVQPATH];

		get_share_path(my_exec_path, share);
		return std::string(share) + "/tsearch_data";
	}

	/* A base name of this process. */
	static std::string base(const char *tag)
	{
		return std::string("vqtest_") + std::to_string(static_cast<long>(getpid())) + "_" + tag;
	}

	/* Writes <share>/tsearch_data/<base(tag)>.<ext>; its path. */
	std::string write_data_file(const char *tag, const char *ext, const std::string &bytes)
	{
		std::error_code ec;

		std::filesystem::create_directories(data_dir(), ec);

		std::string path = data_dir() + "/" + base(tag) + "." + ext;

		std::ofstream(path, std::ios::binary) << bytes;
		written_.push_back(path);
		return path;
	}

	std::vector<std::string> written_;
};

#endif							/* VQ_TS_DATA_FILE_TEST_H */
