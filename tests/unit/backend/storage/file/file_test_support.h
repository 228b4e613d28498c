/*
 * Helpers of the file-layer tests: a fixture that runs each test in a
 * scratch data directory with the file layer initialised and a resource
 * owner current (the one a transaction would have, which registers its
 * transaction-temporary files), collects the reports below ERROR, and
 * disarms the fault seam afterwards.
 */
#ifndef VQ_TEST_FILE_SUPPORT_H
#define VQ_TEST_FILE_SUPPORT_H

#include "vq_test.h"
#include "vq_test_dirs.h"
#include "vq_test_storage.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/resowner.h"

struct Report
{
	int			elevel;
	std::string message;
};

class DataDirTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		MyProcPid = getpid();
		ensure_file_access();
		dir_ = make_scratch_dir("fd");
		ASSERT_FALSE(dir_.empty());
		ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
		ASSERT_EQ(chdir(dir_.c_str()), 0);
		mkdir("base", 0700);
		saved_hook_ = emit_log_hook;
		current_ = this;
		emit_log_hook = [](ErrorData *edata) {
			current_->reports.push_back({edata->elevel, edata->message ? edata->message : ""});
			edata->output_to_server = false;
		};
		enableFsync = true;
		max_files_per_process = 1000;
		temp_file_limit = -1;
		log_temp_files = -1;
		saved_owner_ = CurrentResourceOwner;
		owner_ = ResourceOwnerCreate(nullptr, "file test");
		CurrentResourceOwner = owner_;
	}
	void TearDown() override
	{
		AtEOXact_Files();
		CurrentResourceOwner = saved_owner_;
		ResourceOwnerDelete(owner_);
		fd_fault_clear();
		emit_log_hook = saved_hook_;
		EXPECT_EQ(chdir(saved_cwd_), 0);
		remove_scratch_dir(dir_);
		ContextTest::TearDown();
	}

	bool reported(const std::string &message) const
	{
		for (const Report &r : reports)
			if (r.message == message)
				return true;
		return false;
	}

	static void write_file(const std::string &path, const std::string &contents)
	{
		std::ofstream out(path, std::ios::binary);

		out << contents;
	}
	static std::string read_file(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream ss;

		ss << in.rdbuf();
		return ss.str();
	}
	static bool exists(const std::string &path) { return path_exists(path); }

	std::vector<Report> reports;
	std::string dir_;
	char		saved_cwd_[4096];
	emit_log_hook_type saved_hook_ = nullptr;
	ResourceOwner owner_ = nullptr;
	ResourceOwner saved_owner_ = nullptr;
	static inline DataDirTest *current_ = nullptr;
};

#endif							/* VQ_TEST_FILE_SUPPORT_H */
