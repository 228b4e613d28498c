/*
 * Helpers of the status-log tests (transam_test_support.h).
 */
#include "transam_test_support.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "access/clog.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "utils/guc.h"

SlruControl TestSlruCtl;

namespace
{

ReportCollector *current_collector = nullptr;
emit_log_hook_type saved_hook = nullptr;
int			saved_log_min_messages = WARNING;

void
collect(ErrorData *edata)
{
	current_collector->reports.push_back({edata->elevel, edata->message ? edata->message : "",
										  edata->detail ? edata->detail : "",
										  edata->hint ? edata->hint : ""});
	edata->output_to_server = false;
}

/* Room for the test cache, asked for before the first segment of this program is made. */
const bool test_slru_space_requested = [] {
	RequestAddinShmemSpace(SimpleLruShmemSize(kTestSlruMaxSlots, kTestSlruGroups));
	return true;
}();

}								/* namespace */

ReportCollector::ReportCollector()
{
	saved_hook = emit_log_hook;
	saved_log_min_messages = log_min_messages;
	current_collector = this;
	emit_log_hook = collect;
	log_min_messages = DEBUG5;
}

ReportCollector::~ReportCollector()
{
	emit_log_hook = saved_hook;
	log_min_messages = saved_log_min_messages;
	current_collector = nullptr;
}

const LoggedReport *
ReportCollector::find(const std::string &message) const
{
	for (const LoggedReport &r : reports)
		if (r.message == message)
			return &r;
	return nullptr;
}

const LoggedReport *
ReportCollector::find_prefix(const std::string &prefix) const
{
	for (const LoggedReport &r : reports)
		if (r.message.compare(0, prefix.size(), prefix) == 0)
			return &r;
	return nullptr;
}

std::string
death_pattern(const std::vector<std::string> &texts)
{
	std::string pattern;

	for (const std::string &text : texts)
	{
		if (!pattern.empty())
			pattern += ".*";
		for (char c : text)
		{
			if (strchr(".[]()*+?{}|^$\\", c) != nullptr)
				pattern += '\\';
			pattern += c;
		}
	}
	return pattern;
}

bool
test_page_precedes(int page1, int page2)
{
	return SlruIdPagePrecedes(page1, page2, CLOG_XACTS_PER_PAGE);
}

void
init_test_slru(int nslots, int ngroups)
{
	(void) test_slru_space_requested;
	TestSlruCtl.PagePrecedes = test_page_precedes;
	/* Only the creator assigns locks: a child finds the cache with its locks. */
	SimpleLruInit(&TestSlruCtl, "Test SLRU Ctl", nslots, ngroups, IsUnderVqmaster ? 0 : LWLockAssign(),
				  kTestSlruDir);
}

void
StatusLogTest::SetUp()
{
	WalTest::SetUp();
	/* The first set-up in a process initialises the settings, the log level with them. */
	log_min_messages = DEBUG5;
	dir_ = DataDir;
	mkdir(kTestSlruDir, 0700);
	InRecovery = false;
	StartWal();
	/* The status logs' syncs are observed at the file seam. */
	enableFsync = true;
}

void
StatusLogTest::TearDown()
{
	LWLockReleaseAll();
	fd_fault_clear();
	AtEOXact_Files();
	InRecovery = false;
	WalTest::TearDown();
}

std::string
StatusLogTest::read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;

	ss << in.rdbuf();
	return ss.str();
}

void
StatusLogTest::write_bytes(const std::string &path, const std::string &contents)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);

	out << contents;
}

long
StatusLogTest::file_size(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}
