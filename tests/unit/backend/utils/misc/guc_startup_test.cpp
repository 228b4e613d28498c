/*
 * guc_startup_test.cpp
 *	  Finding the configuration at start: the files of a -D directory, a
 *	  data directory named by the configuration file, and the refusals.
 */
#include "guc_test_support.h"
#include "vq_test_dirs.h"

#include "miscadmin.h"
#include "utils/guc.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// Runs SelectConfigFiles against a scratch directory and compares the settings, DataDir and the
// exact text on standard error. Each test goes through select(), which leaves the captured text in
// err_. DataDir and VQDATA are process-wide, so SetUp puts both in a known state and TearDown
// gives the earlier DataDir pointer back.
class SelectConfigFilesTest : public GucTest
{
protected:
	void SetUp() override
	{
		GucTest::SetUp();
		dir_ = make_scratch_dir("config");
		ASSERT_FALSE(dir_.empty());
		// An inherited VQDATA would stand in for a missing -D, and the null-option cases would
		// then find a directory.
		unsetenv("VQDATA");
		/* SelectConfigFiles replaces (and frees) DataDir: start from none */
		saved_data_dir_ = DataDir;
		DataDir = nullptr;
	}
	void TearDown() override
	{
		for (const char *name : {"config_file", "data_directory", "hba_file", "ident_file",
								 "port", "timezone_abbreviations"})
			guc_restore_boot(name);
		// Frees the string the test left in DataDir; after a refusal that set none this is
		// free(nullptr), which does nothing.
		free(DataDir);
		DataDir = saved_data_dir_;
		remove_scratch_dir(dir_);
		GucTest::TearDown();
	}

	/* SelectConfigFiles with standard error in err_. */
	bool select(const char *data_dir_option)
	{
		const std::string errfile = dir_ + "/stderr";
		// Redirecting descriptor 2 itself catches output however it is written; the duplicate is
		// what allows it to be restored.
		const int	saved = dup(2);
		const int	fd = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

		dup2(fd, 2);
		close(fd);
		const bool	ok = SelectConfigFiles(data_dir_option, "vortaq");

		dup2(saved, 2);
		close(saved);
		FILE	   *f = fopen(errfile.c_str(), "r");
		// Room for 1023 bytes; a longer report would be cut and fail the comparison.
		char		buf[1024] = "";
		const size_t n = fread(buf, 1, sizeof buf - 1, f);

		fclose(f);
		err_.assign(buf, n);
		return ok;
	}

	std::string dir_;
	char	   *saved_data_dir_ = nullptr;
	std::string err_;
};
}

TEST_F(SelectConfigFilesTest, FilesOfTheDataDirectory)
{
	write_file(dir_ + "/vortaq.conf", "port = 5433\n");
	ASSERT_TRUE(select(dir_.c_str())) << err_;
	EXPECT_EQ(guc_value("config_file"), dir_ + "/vortaq.conf");
	EXPECT_EQ(guc_value("hba_file"), dir_ + "/vq_hba.conf");
	EXPECT_EQ(guc_value("ident_file"), dir_ + "/vq_ident.conf");
	EXPECT_EQ(guc_value("data_directory"), dir_);
	EXPECT_STREQ(DataDir, dir_.c_str());
	EXPECT_EQ(guc_source("data_directory"), VQC_S_OVERRIDE);
	// The port comes from the file written above, so the file was read and not just located.
	EXPECT_EQ(guc_value("port"), "5433");
	EXPECT_EQ(guc_value("timezone_abbreviations"), "Default");
	EXPECT_EQ(err_, "");
}

TEST_F(SelectConfigFilesTest, DataDirectoryFromTheFileNeedsTheHbaFile)
{
	const std::string conf = dir_ + "/elsewhere.conf";

	write_file(conf, ("data_directory = '" + dir_ + "'\n").c_str());
	SetConfigOption("config_file", conf.c_str(), VQC_VQMASTER, VQC_S_ARGV);
	EXPECT_FALSE(select(nullptr));
	// DataDir is already set from the file when the missing hba_file causes the refusal.
	EXPECT_STREQ(DataDir, dir_.c_str());
	EXPECT_EQ(err_, "vortaq does not know where to find the \"hba\" configuration file.\n"
			  "This can be specified as \"hba_file\" in \"" + conf +
			  "\", or by the -D invocation option, or by the VQDATA environment variable.\n");
}

TEST_F(SelectConfigFilesTest, Refusals)
{
	EXPECT_FALSE(select(nullptr));
	EXPECT_EQ(err_, "vortaq does not know where to find the server configuration file.\n"
			  "You must specify the --config-file or -D invocation option or set the VQDATA environment variable.\n");

	/* VQDATA stands in for -D. */
	setenv("VQDATA", (dir_ + "/missing").c_str(), 1);
	// The directory was never created, so the error names vortaq.conf inside it.
	EXPECT_FALSE(select(nullptr));
	unsetenv("VQDATA");
	EXPECT_EQ(err_, "vortaq cannot access the server configuration file \"" + dir_ +
			  "/missing/vortaq.conf\": No such file or directory\n");
}
