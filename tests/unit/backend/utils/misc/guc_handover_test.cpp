/*
 * guc_handover_test.cpp
 *	  The hand-over file of non-default settings: its exact bytes for a
 *	  given set of settings, its mode, a reader that gets back the same
 *	  values, sources, contexts and source files, and the handling of
 *	  damaged files and failed writes.
 */
#include "guc_test_support.h"
#include "vq_test_death.h"

#include "storage/fd_fault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

namespace
{

std::string
read_bytes(const char *path)
{
	std::ifstream in(path, std::ios::binary);

	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void
write_bytes(const char *path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);

	out << bytes;
}

std::string
le32(int32 v)
{
	const uint32 u = static_cast<uint32>(v);

	return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
					   static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
}

std::string
record(const char *name, const char *value, const char *file, int line, GucSource source,
	   GucContext context)
{
	return std::string(name) + '\0' + value + '\0' + file + '\0' + le32(line) + le32(source) +
		le32(context);
}

/* Runs each test in a data directory of its own, with only chosen settings non-default. */
class HandoverTest : public GucTest
{
protected:
	void SetUp() override
	{
		GucTest::SetUp();
		const char *base = getenv("VQ_TEST_TMPDIR");
		std::string templ = std::string(base != nullptr ? base : "/tmp") + "/guc_handover_XXXXXX";

		mkdir(base != nullptr ? base : "/tmp", 0700);
		std::vector<char> buf(templ.begin(), templ.end());

		buf.push_back('\0');
		ASSERT_NE(mkdtemp(buf.data()), nullptr);
		dir_ = buf.data();
		ASSERT_EQ(getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
		ASSERT_EQ(chdir(dir_.c_str()), 0);
		ASSERT_EQ(mkdir("global", 0700), 0);

		/* Hide the settings that start-up made non-default; put them back after. */
		ConfigVariableCommon **vars = get_guc_variables();

		for (int i = 0; i < GetNumConfigOptions(); i++)
		{
			if (vars[i]->source != VQC_S_DEFAULT)
			{
				hidden_[vars[i]] = vars[i]->source;
				vars[i]->source = VQC_S_DEFAULT;
			}
		}
	}
	void TearDown() override
	{
		for (const char *name : chosen_)
		{
			if (find_config_variable(name, false, ERROR) != nullptr)
				guc_restore_boot(name);
		}
		for (auto &[gconf, source] : hidden_)
			gconf->source = source;
		EXPECT_EQ(chdir(saved_cwd_), 0);
		std::string cmd = "rm -rf '" + dir_ + "'";

		EXPECT_EQ(system(cmd.c_str()), 0);
		GucTest::TearDown();
	}

	/* A configuration like a supervisor's: command line, file, environment. */
	void		set_chosen()
	{
		SetConfigOption("work_mem", "2MB", VQC_SIGHUP, VQC_S_FILE);
		set_config_sourcefile("work_mem", "/data/vortaq.conf", 7);
		SetConfigOption("cursor_tuple_fraction", "0.1", VQC_VQMASTER, VQC_S_ARGV);
		SetConfigOption("log_line_prefix", "%m [%p] ", VQC_SIGHUP, VQC_S_FILE);
		set_config_sourcefile("log_line_prefix", "/data/conf.d/log.conf", 2);
		SetConfigOption("wal_level", "hot_standby", VQC_VQMASTER, VQC_S_ARGV);
		SetConfigOption("fsync", "off", VQC_SIGHUP, VQC_S_ENV_VAR);
		SetConfigOption("regtest_handover.opt", "x", VQC_SIGHUP, VQC_S_FILE);
	}

	std::string dir_;
	char		saved_cwd_[MAXVQPATH];
	std::map<ConfigVariableCommon *, GucSource> hidden_;
	std::vector<const char *> chosen_ = {"work_mem", "cursor_tuple_fraction", "log_line_prefix",
										 "wal_level", "fsync", "regtest_handover.opt"};
};

TEST_F(HandoverTest, AllDefaultsGiveAnEmptyFile)
{
	write_nondefault_variables(VQC_VQMASTER);
	EXPECT_EQ(read_bytes("global/config_exec_params"), "");
	EXPECT_NE(access("global/config_exec_params.new", F_OK), 0);
}

TEST_F(HandoverTest, ExactBytesInRegistryOrderReadableByTheOwnerOnly)
{
	set_chosen();
	/* A leftover temporary file with a wider mode is narrowed too. */
	write_bytes("global/config_exec_params.new", "junk");
	chmod("global/config_exec_params.new", 0644);
	write_nondefault_variables(VQC_VQMASTER);

	const std::string expected =
		record("cursor_tuple_fraction", "0.10000000000000001", "", 0, VQC_S_ARGV, VQC_VQMASTER) +
		record("fsync", "false", "", 0, VQC_S_ENV_VAR, VQC_SIGHUP) +
		record("log_line_prefix", "%m [%p] ", "/data/conf.d/log.conf", 2, VQC_S_FILE,
			   VQC_SIGHUP) +
		record("regtest_handover.opt", "x", "", 0, VQC_S_FILE, VQC_SIGHUP) +
		record("wal_level", "hot_standby", "", 0, VQC_S_ARGV, VQC_VQMASTER) +
		record("work_mem", "2048", "/data/vortaq.conf", 7, VQC_S_FILE, VQC_SIGHUP);

	EXPECT_EQ(read_bytes("global/config_exec_params"), expected);

	struct stat st;

	ASSERT_EQ(stat("global/config_exec_params", &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HandoverTest, AChildGetsTheSameValuesSourcesAndFiles)
{
	set_chosen();
	write_nondefault_variables(VQC_VQMASTER);

	struct Seen
	{
		std::string value;
		GucSource	source;
		GucContext	scontext;
		std::string sourcefile;
		int			sourceline;
	};
	auto seen = [](const char *name) {
		ConfigVariableCommon *r = guc_record(name);

		return Seen{guc_value(name), r->source, r->scontext,
					r->sourcefile ? r->sourcefile : "", r->sourceline};
	};
	std::map<std::string, Seen> before;

	for (const char *name : chosen_)
		before[name] = seen(name);
	const double fraction = cursor_tuple_fraction;

	/* The child starts from boot values and reads the file. */
	for (const char *name : chosen_)
		guc_restore_boot(name);
	EXPECT_EQ(work_mem, 1024);
	IsUnderVqmaster = true;
	read_nondefault_variables();
	IsUnderVqmaster = false;

	for (const char *name : chosen_)
	{
		const Seen	now = seen(name);

		EXPECT_EQ(now.value, before[name].value) << name;
		EXPECT_EQ(now.source, before[name].source) << name;
		EXPECT_EQ(now.scontext, before[name].scontext) << name;
		EXPECT_EQ(now.sourcefile, before[name].sourcefile) << name;
		EXPECT_EQ(now.sourceline, before[name].sourceline) << name;
	}
	EXPECT_EQ(cursor_tuple_fraction, fraction);	/* exactly the same double */
}

TEST_F(HandoverTest, NoFileMeansNothingToApply)
{
	read_nondefault_variables();
	EXPECT_EQ(work_mem, 1024);
}

TEST_F(HandoverTest, FailedWritesAreReported)
{
	set_chosen();
	ReportRecorder rec;

	/* Renaming onto a directory fails: logged, and the old file stays in place. */
	ASSERT_EQ(mkdir("global/config_exec_params", 0700), 0);
	write_nondefault_variables(VQC_SIGHUP);
	ASSERT_EQ(rec.reports.size(), 1u);
	EXPECT_EQ(rec.reports[0].elevel, LOG);
	EXPECT_EQ(rec.reports[0].message,
			  "could not rename file \"global/config_exec_params.new\" to "
			  "\"global/config_exec_params\": Is a directory");
	rmdir("global/config_exec_params");

	/*
	 * Through the file layer's fault seam: a failed rename leaves the
	 * previous file in place, a failed close (where the stream writes out
	 * what it buffered) or change of mode renames nothing.
	 */
	write_nondefault_variables(VQC_SIGHUP);
	const std::string before = read_bytes("global/config_exec_params");

	ASSERT_FALSE(before.empty());
	SetConfigOption("work_mem", "3MB", VQC_SIGHUP, VQC_S_FILE);
	struct
	{
		FdFaultOp	op;
		const char *path;
		const char *message;
	}			faults[] = {
		{FdFaultOp::Unlink, "global/config_exec_params",
		 "could not rename file \"global/config_exec_params.new\" to \"global/config_exec_params\": "
		 "Input/output error"},
		{FdFaultOp::Close, "global/config_exec_params.new",
		 "could not write to file \"global/config_exec_params.new\": Input/output error"},
		/* the mode of a file left over from an earlier run cannot be narrowed */
		{FdFaultOp::Attr, "global/config_exec_params.new",
		 "could not write to file \"global/config_exec_params.new\": Input/output error"},
	};

	for (const auto &f : faults)
	{
		SCOPED_TRACE(f.message);
		rec.reports.clear();
		fd_fault_arm(f.op, 1, EIO, f.path);
		write_nondefault_variables(VQC_SIGHUP);
		fd_fault_clear();
		ASSERT_EQ(rec.reports.size(), 1u);
		EXPECT_EQ(rec.reports[0].elevel, LOG);
		EXPECT_EQ(rec.reports[0].message, f.message);
		EXPECT_EQ(read_bytes("global/config_exec_params"), before);
	}
	rec.reports.clear();
	write_nondefault_variables(VQC_SIGHUP);
	EXPECT_TRUE(rec.reports.empty());
	EXPECT_NE(read_bytes("global/config_exec_params"), before);

	/* Without the directory the file cannot be opened: LOG after a reload, ERROR at start. */
	ASSERT_EQ(system("rm -rf global"), 0);
	rec.reports.clear();
	write_nondefault_variables(VQC_SIGHUP);
	ASSERT_EQ(rec.reports.size(), 1u);
	EXPECT_EQ(rec.reports[0].elevel, LOG);
	EXPECT_EQ(rec.reports[0].message,
			  "could not write to file \"global/config_exec_params.new\": No such file or directory");

	const CaughtError e = catch_error([] { write_nondefault_variables(VQC_VQMASTER); });

	EXPECT_EQ(e.elevel, ERROR);
	EXPECT_EQ(e.message,
			  "could not write to file \"global/config_exec_params.new\": No such file or directory");
	ASSERT_EQ(mkdir("global", 0700), 0);
}

using HandoverDeathTest = HandoverTest;

TEST_F(HandoverDeathTest, DamagedFilesEndTheChild)
{
	ScopedDeathTestStyle death_style("threadsafe");
	const std::string good = record("work_mem", "2048", "", 0, VQC_S_ARGV, VQC_VQMASTER);
	const struct
	{
		std::string bytes;
		const char *message;
	}			cases[] = {
		{good.substr(0, good.size() - 6), "invalid format of exec config params file"},
		{std::string("work_mem\0" "20", 11), "invalid format of exec config params file"},
		{record("work_mem", "2048", "", 0, static_cast<GucSource>(99), VQC_VQMASTER),
		 "invalid format of exec config params file"},
		{record("nosuchsetting", "1", "", 0, VQC_S_ARGV, VQC_VQMASTER),
		 "failed to locate variable \"nosuchsetting\" in exec config params file"},
	};

	for (const auto &c : cases)
	{
		write_bytes("global/config_exec_params", c.bytes);
		EXPECT_EXIT(read_nondefault_variables(), ::testing::ExitedWithCode(1), c.message);
	}
}

}							/* namespace */
