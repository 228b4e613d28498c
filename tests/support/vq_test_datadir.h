/*
 * vq_test_datadir.h
 *	  Whole data directories for the tests, and stand-alone server starts
 *	  over them.
 *
 * vq_test_make_datadir makes a copy of the run's cluster (vq_test_fixture.h)
 * whose "vortaq.conf" holds the settings of a small cluster: a cleanly shut
 * down cluster whose control file names its last checkpoint and says
 * state "shut down"; its superuser is role 10, "vqsuper".
 *
 * vq_test_start_standalone, in a child process, becomes a stand-alone server
 * over such a directory and runs the process start (InitVortaq), which runs
 * start-up with its recovery when the process is not the supervisor's child.
 * Every report of the process from DEBUG1 up is appended to a log file as it
 * is made, so that a start that ends in FATAL or PANIC still leaves its
 * lines.  vq_test_run_standalone does the whole in a child and hands back
 * how the child ended and what it logged.
 */
#ifndef VQ_TEST_DATADIR_H
#define VQ_TEST_DATADIR_H

#include <string>
#include <vector>

#include "c.h"
#include "catalog/vq_builtin_oids.h"

/* The database a stand-alone start opens. */
constexpr Oid kVqDatadirDb = database_oid::template1;
constexpr const char kVqDatadirDbName[] = "template1";

/*
 * Makes the data directory dir (which must not exist yet; its parent must);
 * extra_conf is appended to its vortaq.conf (say "fsync = on\n").  Returns
 * false, after a failed expectation, when the copy failed.
 */
bool		vq_test_make_datadir(const std::string &dir, const std::string &extra_conf = "");

/*
 * In a test child (the process's settings and shared memory are still
 * untouched): becomes a stand-alone server process over datadir and starts
 * it as far as InitVortaq goes, logging to log_path (see above).  Returns
 * with the process a session of kVqDatadirDb outside any transaction; its
 * exit (proc_exit) shuts the server down as a stand-alone server does.
 * Start-up failures end the process (FATAL: exit status 1; PANIC: abort).
 */
void		vq_test_start_standalone(const char *datadir, const char *log_path);

/* One report a stand-alone process made. */
struct VqLogLine
{
	std::string severity;		/* "LOG", "NOTICE", "FATAL", "PANIC", "DEBUG", ... */
	std::string message;
	std::string detail;
	std::string hint;
};

/* How a child ended and what it logged. */
struct VqStandaloneRun
{
	int			exit_code = -1;	/* -1 when it did not exit normally */
	int			term_signal = 0;	/* the signal that ended it, 0 when none did */
	std::vector<VqLogLine> log;

	/* Whether a report of that severity with exactly that message was made. */
	bool		logged(const std::string &severity, const std::string &message) const;
	/* The first report whose message starts with prefix, or null. */
	const VqLogLine *find(const std::string &prefix) const;
	/* Every report, one "SEVERITY: message" line each, for failure output. */
	std::string text() const;
};

/* The reports vq_test_start_standalone appended to log_path. */
std::vector<VqLogLine> vq_test_read_log(const std::string &log_path);

/*
 * Starts datadir as a stand-alone server in a child, which exits at once
 * after a successful start (shutting the server down), and waits for it.
 * The log file is "<datadir>.log", emptied first.  Another child routine may
 * be named: it gets the data directory and the log path as its arguments
 * and is expected to call vq_test_start_standalone itself.
 */
VqStandaloneRun vq_test_run_standalone(const std::string &datadir,
									   const char *child = "vq_test_standalone_child",
									   const std::vector<std::string> &more_args = {});

#endif							/* VQ_TEST_DATADIR_H */
