/*
 * snapmgr_export_test.cpp
 *	  Exported snapshots between processes of the multi-process harness:
 *	  a repeatable-read transaction exports its snapshot, another imports
 *	  it (and is refused under read committed, with a lower-case id, and a
 *	  second time), the exporter's commit removes the file, and a late
 *	  importer is refused both without the file and with a copy of it.
 */
#include "multiproc.h"
#include "time_test_support.h"
#include "vq_test_wal.h"

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "access/transam.h"
#include "access/xact.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/proc.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kDatabase = 5;
constexpr TransactionId kExporterXid = 1000;
constexpr TransactionId kLatestCompleted = 1005;	/* others' ids up to here have ended */
constexpr int kMaxIds = 8;

struct Outcome
{
	int			sqlstate;
	char		message[160];
	char		detail[160];

	void		set(const CaughtError &e)
	{
		sqlstate = e.sqlerrcode;
		vq_snprintf(message, sizeof message, "%s", e.message.c_str());
		vq_snprintf(detail, sizeof detail, "%s", e.detail.c_str());
	}
};

struct SeenSnapshot
{
	TransactionId xmin;
	TransactionId xmax;
	uint32		xcnt;
	TransactionId xip[kMaxIds];

	void		set(Snapshot s)
	{
		xmin = s->xmin;
		xmax = s->xmax;
		xcnt = s->xcnt;
		for (uint32 i = 0; i < s->xcnt && i < kMaxIds; i++)
			xip[i] = s->xip[i];
	}
};

/* What the roles tell each other and the test, in the harness's shared area. */
struct ExportArea
{
	std::atomic<int> has_xid;	/* exporter: its id is assigned */
	std::atomic<int> go;		/* test: the other ids have ended, take the snapshot */
	std::atomic<int> exported;	/* exporter: the file is there */
	std::atomic<int> imported;	/* importer: done, the exporter may commit */
	char		name[32];
	char		file[1024];
	SeenSnapshot exporter;

	Outcome		read_committed;
	Outcome		lower_case;
	Outcome		import;
	Outcome		second_import;
	SeenSnapshot importer;
	TransactionId importer_transaction_xmin;
	TransactionId importer_published_xmin;

	Outcome		late_without_file;
	Outcome		late_with_file;
};

ExportArea *
area(void)
{
	return static_cast<ExportArea *>(multiproc_shared_area());
}

/* The role's process works in the test database, as a session connected to it would. */
void
connect_to_test_database(void)
{
	MyDatabaseId = kDatabase;
	MyProc->databaseId = kDatabase;
}

std::string
export_file(const char *name)
{
	std::ifstream in(std::string("vq_snapshots/") + name, std::ios::binary);
	std::stringstream text;

	text << in.rdbuf();
	return text.str();
}

VQ_MULTIPROC_ROLE(snapshot_exporter)
{
	ExportArea *a = area();

	connect_to_test_database();

	TestTransaction xact(2);

	CHILD_CHECK(GetTopTransactionId() == kExporterXid);
	a->has_xid = 1;
	CHILD_CHECK(poll_until([&] { return a->go.load() == 1; }, 10000));

	Snapshot	snapshot = GetTransactionSnapshot();

	a->exporter.set(snapshot);
	PushActiveSnapshot(snapshot);

	Datum		name = OidFunctionCall0Coll(fn_oid::vq_export_snapshot, InvalidOid);

	vq_snprintf(a->name, sizeof a->name, "%s", text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(name))));
	vq_snprintf(a->file, sizeof a->file, "%s", export_file(a->name).c_str());
	CHILD_CHECK(XactHasExportedSnapshots());
	a->exported = 1;

	CHILD_CHECK(poll_until([&] { return a->imported.load() == 1; }, 10000));
	PopActiveSnapshot();
	xact.commit();
	return 0;
}

VQ_MULTIPROC_ROLE(snapshot_importer)
{
	ExportArea *a = area();

	CHILD_CHECK(poll_until([&] { return a->exported.load() == 1; }, 10000));
	connect_to_test_database();
	{
		TestTransaction xact(1);
		std::string lower = a->name;

		for (char &ch : lower)
			ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
		a->read_committed.set(catch_error([&] { ImportSnapshot(a->name); }));
		XactIsoLevel = 2;
		a->lower_case.set(catch_error([&] { ImportSnapshot(lower.c_str()); }));
		a->import.set(catch_error([&] { ImportSnapshot(a->name); }));
		a->importer.set(GetTransactionSnapshot());
		a->importer_transaction_xmin = TransactionXmin;
		a->importer_published_xmin = MyVqXact->xmin;
		a->second_import.set(catch_error([&] { ImportSnapshot(a->name); }));
		xact.commit();
	}
	a->imported = 1;
	return 0;
}

/* After the exporter ended: its file is gone, and a copy put back names a transaction that ended. */
VQ_MULTIPROC_ROLE(late_snapshot_importer)
{
	ExportArea *a = area();

	connect_to_test_database();

	TestTransaction xact(2);

	a->late_without_file.set(catch_error([&] { ImportSnapshot(a->name); }));
	std::ofstream(std::string("vq_snapshots/") + a->name, std::ios::binary) << a->file;
	a->late_with_file.set(catch_error([&] { ImportSnapshot(a->name); }));
	return 0;
}

class SnapshotExportTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(ExportArea);
		StartWal();
		ASSERT_EQ(mkdir("vq_snapshots", 0700), 0);
	}
};

TEST_F(SnapshotExportTest, AnotherTransactionImportsTheExportedSnapshot)
{
	ExportArea *a = static_cast<ExportArea *>(area_);

	ShmemVariableCache->nextXid = kExporterXid;

	int			exporter = StartRole("snapshot_exporter");

	ASSERT_TRUE(poll_until([&] { return a->has_xid.load() == 1; }, 10000));
	/* Ids up to 1005 were handed out and ended meanwhile. */
	ShmemVariableCache->nextXid = kLatestCompleted + 1;
	ShmemVariableCache->latestCompletedXid = kLatestCompleted;
	a->go = 1;
	StartRole("snapshot_importer");
	EXPECT_EQ(WaitOne(exporter).exit_code, 0);

	EXPECT_TRUE(std::regex_match(a->name, std::regex("^[0-9A-F]{8}-1$"))) << a->name;
	EXPECT_STREQ(a->name, "000003E8-1");
	/* The exporter's own id precedes xmax: listed as running for the importer. */
	EXPECT_STREQ(a->file, "xid:1000\ndbid:5\niso:2\nro:0\nxmin:1000\nxmax:1006\nxcnt:1\nxip:1000\n"
				 "sof:0\nsxcnt:0\nrec:0\n");
	EXPECT_EQ(a->exporter.xcnt, 0u) << "a snapshot does not list its own transaction";
	EXPECT_NE(access("vq_snapshots/000003E8-1", F_OK), 0) << "the exporter's commit removes the file";

	EXPECT_EQ(a->read_committed.sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_STREQ(a->read_committed.message,
				 "a snapshot-importing transaction must have isolation level SERIALIZABLE or REPEATABLE READ");
	EXPECT_EQ(a->lower_case.sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_STREQ(a->lower_case.message, "invalid snapshot identifier: \"000003e8-1\"");
	EXPECT_EQ(a->import.sqlstate, 0) << a->import.message;
	EXPECT_EQ(a->importer.xmin, 1000u);
	EXPECT_EQ(a->importer.xmax, 1006u);
	ASSERT_EQ(a->importer.xcnt, 1u);
	EXPECT_EQ(a->importer.xip[0], kExporterXid);
	EXPECT_EQ(a->importer_transaction_xmin, 1000u);
	EXPECT_EQ(a->importer_published_xmin, 1000u) << "the importer holds the exporter's horizon";
	EXPECT_EQ(a->second_import.sqlstate, ERRCODE_ACTIVE_SQL_TRANSACTION);
	EXPECT_STREQ(a->second_import.message, "SET TRANSACTION SNAPSHOT must be called before any query");

	StartRole("late_snapshot_importer");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(a->late_without_file.sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_STREQ(a->late_without_file.message, "invalid snapshot identifier: \"000003E8-1\"");
	EXPECT_EQ(a->late_with_file.sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
	EXPECT_STREQ(a->late_with_file.message, "could not import the requested snapshot");
	EXPECT_STREQ(a->late_with_file.detail, "The source transaction 1000 is not running anymore.");
}

}								/* namespace */
