/*
 * vq_test_datadir.cpp
 *	  Test data directories and stand-alone starts over them
 *	  (vq_test_datadir.h).
 */
#include "vq_test_datadir.h"

#include <gtest/gtest.h>

#include "vortaq.h"

#include "small_cluster.h"
#include "vq_test_fixture.h"
#include "vq_test_child.h"
#include "vq_test_wal.h"

#include "../unit/backend/access/transam/wal_buffer_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/relmapper.h"
#include "utils/timeout.h"

namespace
{

/* The superuser the stand-alone process runs as: the run's cluster's. */
constexpr const char kSuperuserName[] = "vqsuper";

bool
write_text(const std::string &path, const std::string &text)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);

	out << text;
	return static_cast<bool>(out);
}

/* The settings of a small cluster as configuration-file lines. */
std::string
small_cluster_conf()
{
	const SmallClusterSettings s;

	return "max_connections = " + std::to_string(s.max_connections) + "\n" +
		"autovacuum_max_workers = " + std::to_string(s.autovacuum_max_workers) + "\n" +
		"max_prepared_transactions = " + std::to_string(s.max_prepared_transactions) + "\n" +
		"shared_buffers = " + std::to_string(s.shared_buffers) + "\n" +
		"max_locks_per_transaction = " + std::to_string(s.max_locks_per_transaction) + "\n" +
		"wal_buffers = " + std::to_string(s.wal_buffers) + "\n" +
		/* Tests kill processes, they do not cut the power; one that needs it turns it on. */
		"fsync = off\n";
}

/* Backslash, tab and line breaks escaped, so that one report stays one line. */
std::string
escape_field(const char *text)
{
	std::string out;

	for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++)
	{
		switch (*p)
		{
			case '\\':
				out += "\\\\";
				break;
			case '\t':
				out += "\\t";
				break;
			case '\n':
				out += "\\n";
				break;
			default:
				out += *p;
		}
	}
	return out;
}

std::vector<std::string>
split_fields(const std::string &line)
{
	std::vector<std::string> fields(1);

	for (size_t i = 0; i < line.size(); i++)
	{
		if (line[i] == '\t')
			fields.emplace_back();
		else if (line[i] == '\\' && i + 1 < line.size())
		{
			const char next = line[++i];

			fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
		}
		else
			fields.back() += line[i];
	}
	return fields;
}

int			log_fd = -1;

/* Appends the report to the log file in one write, and keeps it out of standard error. */
void
append_report(ErrorData *edata)
{
	const std::string line = escape_field(error_severity(edata->elevel)) + "\t" +
		escape_field(edata->message) + "\t" + escape_field(edata->detail) + "\t" +
		escape_field(edata->hint) + "\n";

	if (log_fd >= 0)
		(void) !write(log_fd, line.data(), line.size());
	if (edata->elevel < WARNING)
		edata->output_to_server = false;
}

/* argv: the data directory, the log path.  Starts, then shuts down at once. */
VQ_TEST_CHILD(vq_test_standalone_child)
{
	vq_test_start_standalone(argv[1], argv[2]);
	proc_exit(0);
	return 0;
}

}								/* namespace */

bool
vq_test_make_datadir(const std::string &dir, const std::string &extra_conf)
{
	if (!vq_test_fixture_copy(dir))
		return false;
	/* The cluster's own settings give way to a small cluster's. */
	EXPECT_TRUE(write_text(dir + "/vortaq.conf", small_cluster_conf() + extra_conf)) << "writing " << dir << "/vortaq.conf";
	return !::testing::Test::HasFailure();
}

void
vq_test_start_standalone(const char *datadir, const char *log_path)
{
	/* A PANIC aborts: no core file for that. */
	struct rlimit no_core = {0, 0};

	(void) setrlimit(RLIMIT_CORE, &no_core);

	log_fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND, 0600);
	if (log_fd < 0)
	{
		fprintf(stderr, "could not open \"%s\": %s\n", log_path, strerror(errno));
		_exit(98);
	}
	emit_log_hook = append_report;

	/* As a stand-alone server starts: settings, the data directory, shared memory, the process. */
	InitializeGUCOptions();
	if (!SelectConfigFiles(datadir, "vq_test"))
		_exit(97);
	log_min_messages = DEBUG1;
	MyProcPid = getpid();
	IsUnderVqmaster = false;
	if (chdir(DataDir) != 0)
		elog(FATAL, "could not change directory to \"%s\": %m", DataDir);
	MaxBackends = 0;
	InitializeMaxBackends();
	BaseInit();
	InitProcess();
	InitializeTimeouts();

	InitVortaq(kVqDatadirDbName, InvalidOid, kSuperuserName, nullptr);
}

std::vector<VqLogLine>
vq_test_read_log(const std::string &log_path)
{
	std::vector<VqLogLine> lines;
	std::ifstream in(log_path);
	std::string line;

	while (std::getline(in, line))
	{
		std::vector<std::string> f = split_fields(line);

		f.resize(4);
		lines.push_back({f[0], f[1], f[2], f[3]});
	}
	return lines;
}

bool
VqStandaloneRun::logged(const std::string &severity, const std::string &message) const
{
	for (const VqLogLine &l : log)
		if (l.severity == severity && l.message == message)
			return true;
	return false;
}

const VqLogLine *
VqStandaloneRun::find(const std::string &prefix) const
{
	for (const VqLogLine &l : log)
		if (l.message.compare(0, prefix.size(), prefix) == 0)
			return &l;
	return nullptr;
}

std::string
VqStandaloneRun::text() const
{
	std::string out;

	for (const VqLogLine &l : log)
		out += l.severity + ": " + l.message + "\n";
	return out;
}

VqStandaloneRun
vq_test_run_standalone(const std::string &datadir, const char *child,
					   const std::vector<std::string> &more_args)
{
	VqStandaloneRun run;
	const std::string log_path = datadir + ".log";
	std::vector<std::string> args = {datadir, log_path};

	(void) unlink(log_path.c_str());
	args.insert(args.end(), more_args.begin(), more_args.end());

	VqTestChildGuard guard(vq_test_start_child(child, args));
	const int	status = guard.wait(60000);

	run.exit_code = vq_test_exit_code(status);
	if (status != -1 && WIFSIGNALED(status))
		run.term_signal = WTERMSIG(status);
	run.log = vq_test_read_log(log_path);
	return run;
}
