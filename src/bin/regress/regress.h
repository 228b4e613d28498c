/*
 * regress.h
 *	  The core shared by the three regression drivers.
 *
 * Each driver program gives driverMain an init routine (its default
 * database list) and a test-start routine (how one test is started and
 * which files it writes); the core does everything else: the command line,
 * the environment of the children, a temporary installation with its own
 * server, the schedules with their parallel groups, the comparison of
 * results and the summary.  Every other program is reached through
 * /bin/sh -c; every path and text placed in such a command is quoted with
 * vq_shell_quote.  Setup failures end the run with status 2.
 */
#ifndef VQ_BIN_REGRESS_REGRESS_H
#define VQ_BIN_REGRESS_REGRESS_H

#include "c.h"

#include <libintl.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

/* A message in the drivers' text domain. */
__attribute__((format_arg(1))) inline const char *
_(const char *msgid)
{
	return gettext(msgid);
}

/* A list of owned texts, kept in order. */
using TextList = std::vector<std::string>;

/* Appends every piece of `text` cut at any of `delimiters`; empty pieces are dropped. */
extern void textListSplit(const char *text, const char *delimiters, TextList *list);

/*
 * Starts one test and returns its process id; appends one result file and
 * one expected file per output of the test (pairwise) and may append one
 * tag per pair.
 */
typedef pid_t (*TestStartRoutine) (const char *testname, TextList *resultfiles,
								   TextList *expectfiles, TextList *tags);
/* Called before option parsing; sets the default database list. */
typedef void (*DriverInitRoutine) (void);

/* Exit statuses of the drivers. */
constexpr int REGRESS_ALL_PASSED = 0;
constexpr int REGRESS_SOME_FAILED = 1;
constexpr int REGRESS_COULD_NOT_RUN = 2;

struct RegressSettings
{
	std::string bindir;			/* the installation's programs */
	std::string libdir;
	std::string datadir;
	const char *host_platform = "x86_64-pc-linux-gnu";
	const char *basic_diff_opts = "-w";
	std::string pretty_diff_opts = "-w -C3";
	std::string inputdir = ".";
	std::string outputdir = ".";
	std::string vqtermdir;
	int			port = -1;
	bool		port_specified_by_user = false;
	std::string dlpath;
	std::string hostname = "localhost";
	TextList	dblist;
	TextList	extraroles;
	TextList	loadlanguage;
	TextList	loadextension;
	TextList	schedulelist;
	TextList	extra_tests;
	TextList	extra_install;
	int			max_connections = 0;
	std::string encoding;
	std::string user;
	std::string launcher;
	std::string temp_install;
	std::string top_builddir;
	std::string temp_config;
	std::string config_auth_datadir;
	bool		debug = false;
	bool		nolocale = false;
	bool		use_existing = false;
	pid_t		server_pid = 0;
	bool		server_running = false;
	int			success_count = 0;
	int			fail_count = 0;
	int			fail_ignore_count = 0;
	std::string logfilename;
	FILE	   *logfile = nullptr;
	std::string difffilename;
	const char *progname = "vq_regress";
};

extern RegressSettings regress;

extern int	driverMain(int argc, char *argv[], DriverInitRoutine ifunc, TestStartRoutine tfunc);

/* Runs `command` through /bin/sh -c in the background; exits with 2 when it cannot start. */
extern pid_t startTestProcess(const std::string &command);
/* A path made absolute against the working directory and cleaned. */
extern std::string absolutePath(const std::string &path);
/* Prints a setup error on standard error and ends the run with status 2. */
[[noreturn]] extern void regress_fatal(const char *fmt,...) vq_attribute_printf(1, 2);

/* Console output (schedule.cpp). */
extern void printBanner(const char *fmt,...) vq_attribute_printf(1, 2);
extern void printStatus(const char *fmt,...) vq_attribute_printf(1, 2);
extern void endStatusLine();
extern void reportChildFailure(int exitstatus);
extern void runScheduleFile(const char *schedule, TestStartRoutine tfunc);
extern void runSingleTest(const char *test, TestStartRoutine tfunc);
extern void printSummary();

/* Result comparison and files (compare.cpp). */
extern bool compareTestResults(const char *testname, const char *resultsfile,
							   const char *default_expectfile);
extern void createOutputFiles();
extern void readResultMapFile();
extern bool platformPatternMatches(const char *text, const char *pattern);
extern void convertAllSourceFiles();
extern std::string replaceAllInLine(const std::string &line, const std::string &placeholder,
									const std::string &replacement);
extern long fileSizeOf(const char *path);
extern int	countFileLines(const char *path);
extern bool fileIsReadable(const char *path);
extern bool isDirectory(const char *path);
extern void createDirectoryOrExit(const char *path);
/* "name_N.ext" from "name.ext"; empty when the name has no '.'. */
extern std::string alternativeExpectedName(const char *expectfile, int n);
/* The file of that name in the output directory if readable, else in the input directory. */
extern std::string outputOrInputFile(const char *subdir, const char *name);

#endif							/* VQ_BIN_REGRESS_REGRESS_H */
