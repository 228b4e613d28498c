/*
 * Helpers of the status-log tests: a fixture that bootstraps a cluster's
 * WAL, commit log and subtransaction map in a scratch data directory (the
 * working directory), offers a small test cache of a few slots, collects
 * every report, and puts the process-wide switches back afterwards.
 */
#ifndef VQ_TEST_TRANSAM_SUPPORT_H
#define VQ_TEST_TRANSAM_SUPPORT_H

#include "multiproc.h"
#include "vq_test_dirs.h"
#include "vq_test_wal.h"

#include <functional>
#include <string>
#include <vector>

#include "access/slru.h"

/* One report that reached the server log. */
struct LoggedReport
{
	int			elevel;
	std::string message;
	std::string detail;
	std::string hint;
};

/* Collects every report (all levels) while it lives, and keeps them off standard error. */
class ReportCollector
{
public:
	ReportCollector();
	~ReportCollector();
	ReportCollector(const ReportCollector &) = delete;
	ReportCollector &operator=(const ReportCollector &) = delete;

	/* The first report with this message, or null. */
	const LoggedReport *find(const std::string &message) const;
	/* The first report whose message starts with this text, or null. */
	const LoggedReport *find_prefix(const std::string &prefix) const;
	void		clear() { reports.clear(); }

	std::vector<LoggedReport> reports;
};

/*
 * Expects the report of a warning (its message, level and hint) or, with
 * warning null, no report whose message starts with none_prefix.
 */
void		expect_warning(const ReportCollector &log, const char *warning, const char *none_prefix,
						   const char *hint);

/*
 * The database the wraparound limits name, "wrapdb".  register_wrap_database
 * makes this process a session of it whose catalog caches read the test
 * cluster: the test process (after StartWal) writes the cluster with the
 * database's row into the data directory, a session child reads the one
 * its test wrote.  release_wrap_database, in the test process at the end of
 * the test, drops what the session built.
 */
constexpr Oid kWrapDb = 16400;
void		register_wrap_database(void);
void		release_wrap_database(void);

/* An ERROR that a child caught, as it left it in shared memory for the test. */
struct ChildError
{
	bool		raised;
	int			sqlstate;
	char		message[256];
	char		hint[256];
};

/* Runs f in a child; an ERROR it raises is copied into *out and cleared (with the locks). */
void		catch_child_error(ChildError *out, const std::function<void()> &f);

/*
 * A death-test pattern that matches the texts in this order anywhere in the
 * output (each taken literally).
 */
std::string death_pattern(const std::vector<std::string> &texts);

/*
 * The records of one resource manager stored between two positions (the
 * WAL is flushed to the end first), in order.
 */
std::vector<StoredRecord> wal_records_of(RmgrId rmid, WalPosition from, WalPosition to);

/* The test cache: directory, name and the largest number of slots a test uses. */
constexpr char kTestSlruDir[] = "vq_test_slru";
constexpr int kTestSlruMaxSlots = 4;
constexpr int kTestSlruGroups = 8;

/* The test cache's per-process part (the shared part is found by name). */
extern SlruControl TestSlruCtl;

/* Creates (or, in a child, finds) the test cache with n slots and groups per page. */
void		init_test_slru(int nslots, int ngroups);

/* Page order of the test cache: the commit log's circular order over pages of 32768 ids. */
bool		test_page_precedes(int page1, int page2);

class StatusLogTest : public WalTest
{
protected:
	void		SetUp() override;
	void		TearDown() override;

	/* Path of a file in the data directory. */
	std::string path(const std::string &rel) const { return dir_ + "/" + rel; }
	static std::string read_file(const std::string &path);
	static void write_bytes(const std::string &path, const std::string &contents);
	static long file_size(const std::string &path);

	std::string dir_;
	ReportCollector log_;
	/* Over a copy of the run's cluster with kWrapDb cloned from template1 (register_wrap_database needs one). */
	bool		onCluster_ = false;
};

#endif							/* VQ_TEST_TRANSAM_SUPPORT_H */
