/*
 * Helpers of the status-log tests (transam_test_support.h).
 */
#include "transam_test_support.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "access/clog.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "utils/guc.h"
#include "utils/catcache.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"

// Support code for the status-log tests: it captures reports, turns a process into a database
// session and back, passes a child's error to its parent, reads back stored WAL records and sets
// up a small test cache. The report hook and the session helpers keep what they replaced in
// file-level variables, one set per process, so each must be undone before it is started again.
// StatusLogTest ties the parts together: its collector lives as long as the fixture, and its
// set-up starts the WAL that the other helpers rely on.
SlruControl TestSlruCtl;

namespace
{

ReportCollector *current_collector = nullptr;
emit_log_hook_type saved_hook = nullptr;
int			saved_log_min_messages = WARNING;

// Runs as the log hook and appends to whichever collector is current. Null detail and hint become
// empty strings, so tests compare them with "".
void
collect(ErrorData *edata)
{
	current_collector->reports.push_back({edata->elevel, edata->message ? edata->message : "",
										  edata->detail ? edata->detail : "",
										  edata->hint ? edata->hint : ""});
	edata->output_to_server = false;
}

/*
 * Room for the test cache, and its control lock and buffer locks, asked for
 * before the first segment of this program is made.
 */
const bool test_slru_space_requested = [] {
	// Sized for the largest cache a test may ask for: 4 slots need 4 buffer locks and 1 control
	// lock, so 5 locks. Raising the slot count in a test means raising kTestSlruMaxSlots too.
	RequestAddinShmemSpace(SimpleLruShmemSize(kTestSlruMaxSlots, kTestSlruGroups));
	RequestAddinLWLocks(kTestSlruMaxSlots + 1);
	return true;
}();

}								/* namespace */

ReportCollector::ReportCollector()
{
	saved_hook = emit_log_hook;
	saved_log_min_messages = log_min_messages;
	// Set before the hook is installed, because collect dereferences it without a check.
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

void
expect_warning(const ReportCollector &log, const char *warning, const char *none_prefix, const char *hint)
{
	if (warning == nullptr)
	{
		EXPECT_EQ(log.find_prefix(none_prefix), nullptr);
		return;
	}

	const LoggedReport *r = log.find(warning);

	// A fatal assertion returns from this function, so the lines below never dereference null. The
	// hint must be non-null; pass "" for a warning without one.
	ASSERT_NE(r, nullptr) << warning;
	EXPECT_EQ(r->elevel, WARNING);
	EXPECT_EQ(r->hint, hint);
}

namespace
{
/* What the test process's session replaced, given back by release_wrap_database. */
struct WrapSession
{
	bool		active = false;
	ResourceOwner owner = nullptr;
	DynaHashTable *savedTable = nullptr;
	bool		savedCritical = false;
	bool		savedCriticalShared = false;
	BackendId	savedBackendId = InvalidBackendId;
	Oid			savedDatabaseId = InvalidOid;
	Oid			savedTablespace = InvalidOid;
};

WrapSession wrap_session;
}

void
register_wrap_database(void)
{
	// The test process writes the cluster and must later undo its session; a child under the
	// master only reads, and leaves active false.
	const bool	writer = !IsUnderVqmaster;

	if (writer)
	{
		wrap_session.savedBackendId = MyBackendId;
		wrap_session.savedDatabaseId = MyDatabaseId;
		wrap_session.savedTablespace = MyDatabaseTableSpace;
		InitProcess();
		InitProcessPhase2();
		wrap_session.savedTable = RelationIdCache;
		wrap_session.savedCritical = criticalRelcachesBuilt;
		wrap_session.savedCriticalShared = criticalSharedRelcachesBuilt;
		criticalRelcachesBuilt = false;
		criticalSharedRelcachesBuilt = false;
	}
	vq_test_become_session(kWrapDb, false);
	wrap_session.owner = CurrentResourceOwner;
	vq_test_cluster_database(kWrapDb);
	if (writer)
		wrap_session.active = true;
	else
		RelationMapInitialize();
	vq_test_start_relation_cache(writer);
	if (writer)
		vq_test_catalog_in_bootstrap([] { vq_test_catalog_add_database({.oid = kWrapDb, .name = "wrapdb"}); });
}

void
release_wrap_database(void)
{
	// Makes the call harmless in a child, or when nothing was registered or it was already
	// released.
	if (!wrap_session.active)
		return;
	wrap_session.active = false;
	vq_test_leave_transaction();
	CurrentResourceOwner = wrap_session.owner;
	LockReleaseAll(DEFAULT_LOCKMETHOD, true);
	vq_test_drop_relation_cache(wrap_session.savedTable);
	ResetCatalogCaches();
	criticalRelcachesBuilt = wrap_session.savedCritical;
	criticalSharedRelcachesBuilt = wrap_session.savedCriticalShared;
	RelationMapInitialize();
	pfree(DatabasePath);
	DatabasePath = nullptr;
	wal_test_buffer_teardown();
	/* The queue slot and the database go with the shared memory of the test. */
	MyBackendId = wrap_session.savedBackendId;
	MyDatabaseId = wrap_session.savedDatabaseId;
	MyDatabaseTableSpace = wrap_session.savedTablespace;
}

// Writes *out only when f raises, so the caller must have cleared raised beforehand. Texts longer
// than 255 bytes are cut to fit the fixed arrays.
void
catch_child_error(ChildError *out, const std::function<void()> &f)
{
	VQ_TRY();
	{
		f();
	}
	VQ_CATCH();
	{
		// The copy has to be taken before FlushErrorState discards the original, and in a context
		// that outlives the error.
		MemoryContext saved = SwitchToMemoryContext(TopMemoryContext);
		ErrorData  *edata = CopyErrorData();

		SwitchToMemoryContext(saved);
		FlushErrorState();
		LWLockReleaseAll();
		out->raised = true;
		out->sqlstate = edata->sqlerrcode;
		strlcpy(out->message, edata->message, sizeof(out->message));
		strlcpy(out->hint, edata->hint ? edata->hint : "", sizeof(out->hint));
	}
	VQ_END_TRY();
}

// Escapes regex metacharacters and joins the texts with ".*": {"a.b", "c"} gives a\.b.*c.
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

std::vector<StoredRecord>
wal_records_of(RmgrId rmid, WalPosition from, WalPosition to)
{
	std::vector<StoredRecord> records;

	XLogFlush(to);
	for (WalPosition pos = from; pos < to;)
	{
		StoredRecord rec = wal_record_at(wal_skip_page_header(pos));

		// A record that fails its CRC ends the walk quietly, so the result can stop short of the
		// end position.
		if (!rec.crc_ok)
			break;
		if (rec.header.xl_rmid == rmid)
			records.push_back(rec);
		// Records start on aligned boundaries: with 8-byte alignment, one ending at 100 is
		// followed by one at 104.
		pos = MAXALIGN(rec.end);
	}
	return records;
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
	// Function pointers belong to the process, so every process sets this, a child included.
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
	// Read here, so a derived fixture must set onCluster_ before this set-up runs.
	if (onCluster_)
		ASSERT_TRUE(StartClusterWal(kWrapDb));
	else
		StartWal();
	/* What the cluster's start-up reported is not the cases' concern. */
	log_.clear();
	/* The status logs' syncs are observed at the file seam. */
	enableFsync = true;
}

void
StatusLogTest::TearDown()
{
	LWLockReleaseAll();
	// Disarmed before files are closed and the base class cleans up, so that a fault left armed by
	// a test cannot fire there.
	fd_fault_clear();
	AtEOXact_Files();
	InRecovery = false;
	WalTest::TearDown();
}

// A file that cannot be opened reads as an empty string, the same as an empty file; file_size
// tells them apart with -1.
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
