/*
 * varsup_test.cpp
 *	  Handing out transaction ids and OIDs: the wrap past 4294967295, the
 *	  publication of new ids, the four limits, the warnings and the stop
 *	  error (in a session under the supervisor and in a single-user
 *	  process), the autovacuum request, and OIDs with their logged blocks.
 */
#include "transam_test_support.h"
#include "vq_test_xact.h"

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "port/vq_strings.h"
#include "storage/proc.h"
#include "storage/vqmsignal.h"
#include "utils/errcodes.h"
#include "utils/guc.h"

#include <atomic>

namespace
{

/* Number of records of a resource manager and kind between two positions (after a flush). */
int
count_records(WalPosition from, WalPosition to, RmgrId rmid, uint8 info)
{
	int			n = 0;

	for (const StoredRecord &rec : wal_records_of(rmid, from, to))
		if ((rec.header.xl_info & ~XLR_INFO_MASK) == info)
			n++;
	return n;
}

class VarsupTest : public StatusLogTest
{
protected:
	VarsupTest() { onCluster_ = true; }
	void SetUp() override
	{
		StatusLogTest::SetUp();
		saved_freeze_max_age_ = autovacuum_freeze_max_age;
		autovacuum_freeze_max_age = 200000000;
		register_wrap_database();
	}
	void TearDown() override
	{
		autovacuum_freeze_max_age = saved_freeze_max_age_;
		release_wrap_database();
		vq_test_leave_transaction();
		Mode = PROCESSING_NORMAL;
		StatusLogTest::TearDown();
	}

	int			saved_freeze_max_age_ = 0;
};

TEST_F(VarsupTest, IdsWrapFromTheLastIdToThree)
{
	SetTransactionIdLimit(4294967195u, kWrapDb);
	ShmemVariableCache->nextXid = 4294967294u;

	TransactionId got[4];

	for (TransactionId &xid : got)
		xid = GetNewTransactionId(false);
	EXPECT_EQ(got[0], 4294967294u);
	EXPECT_EQ(got[1], 4294967295u);
	EXPECT_EQ(got[2], 3u);
	EXPECT_EQ(got[3], 4u);
	EXPECT_EQ(ReadNewTransactionId(), 5u);
	EXPECT_EQ(log_.find_prefix("database"), nullptr) << "nowhere near a limit";
}

TEST_F(VarsupTest, BootstrapProcessingUsesTheBootstrapId)
{
	TransactionId before = ReadNewTransactionId();

	Mode = PROCESSING_BOOTSTRAP;
	EXPECT_EQ(GetNewTransactionId(false), BootstrapTransactionId);
	Mode = PROCESSING_NORMAL;
	EXPECT_EQ(ReadNewTransactionId(), before);
}

/* The limits of an oldest frozen id; a result on 0, 1 or 2 moves 3 further the same way. */
TEST_F(VarsupTest, LimitsFromTheOldestFrozenId)
{
	struct
	{
		TransactionId oldest;
		int			freeze_max_age;
		TransactionId wrap;
		TransactionId stop;
		TransactionId warn;
		TransactionId vac;
	} cases[] = {
		{3, 200000000, 2147483650u, 2146483650u, 2136483650u, 200000003u},
		{3, 100000, 2147483650u, 2146483650u, 2136483650u, 100003u},
		{2147483649u, 200000000, 3u, 4293967299u, 4283967299u, 2347483649u},			/* wrap on 0 */
		{2147483650u, 200000000, 4u, 4293967300u, 4283967300u, 2347483650u},			/* wrap on 1 */
		{2148483650u, 200000000, 1000001u, 4294967294u, 4284967294u, 2348483650u},	/* stop on 1 */
		{2158483649u, 200000000, 11000000u, 10000000u, 4294967293u, 2358483649u},	/* warn on 0 */
		{4094967296u, 200000000, 1947483647u, 1946483647u, 1936483647u, 3u},		/* vacuum on 0 */
		{4094967297u, 200000000, 1947483648u, 1946483648u, 1936483648u, 4u},		/* vacuum on 1 */
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.oldest);
		autovacuum_freeze_max_age = c.freeze_max_age;
		ShmemVariableCache->nextXid = c.oldest;
		log_.clear();
		SetTransactionIdLimit(c.oldest, 77);

		EXPECT_EQ(ShmemVariableCache->oldestXid, c.oldest);
		EXPECT_EQ(ShmemVariableCache->oldestXidDB, 77u);
		EXPECT_EQ(ShmemVariableCache->xidWrapLimit, c.wrap);
		EXPECT_EQ(ShmemVariableCache->xidStopLimit, c.stop);
		EXPECT_EQ(ShmemVariableCache->xidWarnLimit, c.warn);
		EXPECT_EQ(ShmemVariableCache->xidVacLimit, c.vac);
		const LoggedReport *r = log_.find("transaction ID wrap limit is " + std::to_string(c.wrap) +
										  ", limited by database with OID 77");

		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->elevel, DEBUG1);
	}
}

const char kWarnHint[] = "To avoid a database shutdown, execute a database-wide VACUUM in that database.\n"
	"You might also need to commit or roll back old prepared transactions.";
const char kStopHint[] = "Stop the vqmaster and use a standalone backend to vacuum that database.\n"
	"You might also need to commit or roll back old prepared transactions.";

/* Limits of oldest frozen id 3: wrap 2147483650, stop 2146483650, warn 2136483650. */
constexpr TransactionId kWrap = 2147483650u;
constexpr TransactionId kStop = 2146483650u;
constexpr TransactionId kWarn = 2136483650u;

TEST_F(VarsupTest, SetLimitWarnsWhenTheNextIdIsPastTheWarnLimit)
{
	struct
	{
		bool		in_transaction;
		const char *message;
	} cases[] = {
		{false, "database with OID 16400 must be vacuumed within 10999995 transactions"},
		{true, "database \"wrapdb\" must be vacuumed within 10999995 transactions"},
	};

	for (const auto &c : cases)
	{
		if (c.in_transaction)
			vq_test_start_command();
		ShmemVariableCache->nextXid = kWarn + 5;
		log_.clear();
		SetTransactionIdLimit(3, kWrapDb);
		if (c.in_transaction)
			vq_test_commit_command();

		const LoggedReport *r = log_.find(c.message);

		ASSERT_NE(r, nullptr) << c.message;
		EXPECT_EQ(r->elevel, WARNING);
		EXPECT_EQ(r->hint, kWarnHint);
	}
}

/*
 * A single-user process is warned for every id past the warn limit, also
 * past the stop limit, and refused only within 1,000 ids of the wrap limit.
 */
TEST_F(VarsupTest, SingleUserProcessIsWarnedAndStoppedJustBeforeTheWrapLimit)
{
	struct
	{
		TransactionId next;
		Oid			database;
		const char *warning;	/* null: none */
		bool		refused;
	} cases[] = {
		{kWarn - 1, kWrapDb, nullptr, false},
		{kWarn, kWrapDb, "database \"wrapdb\" must be vacuumed within 11000000 transactions", false},
		{kStop + 10, kWrapDb, "database \"wrapdb\" must be vacuumed within 999990 transactions", false},
		{kWrap - 1001, kWrapDb, "database \"wrapdb\" must be vacuumed within 1001 transactions", false},
		{kWrap - 1000, kWrapDb, nullptr, true},
		{kWrap - 1, 99999, nullptr, true},
		{kWarn + 1, 99999, "database with OID 99999 must be vacuumed within 10999999 transactions", false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next);
		ShmemVariableCache->nextXid = c.next;
		SetTransactionIdLimit(3, c.database);
		ShmemVariableCache->nextXid = c.next;
		log_.clear();

		CaughtError e = catch_error([&] { (void) GetNewTransactionId(false); });

		LWLockReleaseAll();
		EXPECT_EQ(e.raised, c.refused);
		if (c.refused)
		{
			std::string where = c.database == kWrapDb ? "in database \"wrapdb\"" : "in database with OID 99999";

			EXPECT_EQ(e.message, "database is not accepting commands to avoid wraparound data loss " + where);
			EXPECT_EQ(e.hint, kStopHint);
			EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
			EXPECT_EQ(ReadNewTransactionId(), c.next) << "no id is consumed";
			continue;
		}
		EXPECT_EQ(ReadNewTransactionId(), c.next + 1);
		expect_warning(log_, c.warning, "database", kWarnHint);
	}
}

/* What a session child saw when it asked for an id. */
struct AssignArea
{
	TransactionId xid;
	ChildError	error;
	bool		published;
};

VQ_MULTIPROC_ROLE(assign_one_id)
{
	auto	   *area = static_cast<AssignArea *>(multiproc_shared_area());

	register_wrap_database();
	catch_child_error(&area->error, [area] {
		area->xid = GetNewTransactionId(false);
		area->published = MyVqXact->xid == area->xid;
	});
	return 0;
}

/*
 * A session under the supervisor is stopped at the stop limit; past the
 * vacuum limit, each id that is a multiple of 65536 asks the supervisor
 * for the autovacuum launcher.
 */
TEST_F(VarsupTest, SessionIsStoppedAtTheStopLimitAndAsksForAutovacuum)
{
	struct
	{
		TransactionId next;
		bool		refused;
		bool		autovacuum;
	} cases[] = {
		{200000003u + 1, false, false},		/* past the vacuum limit, not a multiple */
		{3052 * 65536u, false, true},		/* past the vacuum limit, a multiple of 65536 */
		{1000 * 65536u, false, false},		/* before the vacuum limit */
		{kStop - 1, false, false},
		{kStop, true, false},
		{32768 * 65536u, true, true},		/* past the stop limit and a multiple */
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next);
		SetTransactionIdLimit(3, kWrapDb);
		ShmemVariableCache->nextXid = c.next;
		(void) CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
		memset(area_, 0, sizeof(AssignArea));

		StartRole("assign_one_id");
		for (const RoleResult &r : WaitAll())
			EXPECT_EQ(r.exit_code, 0);

		auto	   *area = static_cast<AssignArea *>(area_);

		EXPECT_EQ(area->error.raised, c.refused);
		EXPECT_EQ(CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER), c.autovacuum);
		if (c.refused)
		{
			EXPECT_STREQ(area->error.message,
						 "database is not accepting commands to avoid wraparound data loss in database \"wrapdb\"");
			EXPECT_STREQ(area->error.hint, kStopHint);
			EXPECT_EQ(area->error.sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
			EXPECT_EQ(ReadNewTransactionId(), c.next);
		}
		else
		{
			EXPECT_EQ(area->xid, c.next);
			EXPECT_TRUE(area->published) << "the id is the process's published transaction id";
			EXPECT_EQ(ReadNewTransactionId(), c.next + 1);
		}
	}
}

/* Subtransaction ids fill the record's cache of 64; the next one only marks it overflowed. */
VQ_MULTIPROC_ROLE(assign_subtransaction_ids)
{
	TransactionId top = GetNewTransactionId(false);

	CHILD_CHECK(MyVqXact->xid == top);
	for (int i = 0; i < VQPROC_MAX_CACHED_SUBXIDS; i++)
	{
		TransactionId sub = GetNewTransactionId(true);

		CHILD_CHECK(MyVqXact->nxids == i + 1);
		CHILD_CHECK(MyProc->subxids.xids[i] == sub);
		CHILD_CHECK(!MyVqXact->overflowed);
	}
	TransactionId extra = GetNewTransactionId(true);

	CHILD_CHECK(MyVqXact->overflowed);
	CHILD_CHECK(MyVqXact->nxids == VQPROC_MAX_CACHED_SUBXIDS);
	CHILD_CHECK(MyVqXact->xid == top && extra == top + 65);
	return 0;
}

TEST_F(VarsupTest, SubtransactionIdsArePublishedUntilTheCacheOverflows)
{
	StartRole("assign_subtransaction_ids");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
}

TEST_F(VarsupTest, ForceLimitUpdate)
{
	struct
	{
		const char *name;
		TransactionId oldest;
		TransactionId vac_limit;
		TransactionId next;
		Oid			database;
		bool		force;
	} cases[] = {
		{"all fine", 1000, 5000, 2000, kWrapDb, false},
		{"oldest not normal", 2, 5000, 2000, kWrapDb, true},
		{"no vacuum limit yet", 1000, 0, 2000, kWrapDb, true},
		{"next past the vacuum limit", 1000, 5000, 5000, kWrapDb, true},
		{"database gone", 1000, 5000, 2000, 99999, true},
	};

	for (const auto &c : cases)
	{
		ShmemVariableCache->oldestXid = c.oldest;
		ShmemVariableCache->xidVacLimit = c.vac_limit;
		ShmemVariableCache->nextXid = c.next;
		ShmemVariableCache->oldestXidDB = c.database;
		EXPECT_EQ(ForceTransactionIdLimitUpdate(), c.force) << c.name;
	}
}

/* OIDs: where the counter restarts, and one next-OID record per block of 8192. */
struct OidArea
{
	Oid			first;
	Oid			second;
	Oid			last;
};

Oid
take_oids(int n, OidArea *area)
{
	Oid			oid = InvalidOid;

	for (int i = 0; i < n; i++)
	{
		oid = GetNewObjectId();
		if (i == 0)
			area->first = oid;
		if (i == 1)
			area->second = oid;
	}
	area->last = oid;
	return oid;
}

VQ_MULTIPROC_ROLE(take_oids_in_session)
{
	(void) take_oids(atoi(argv[1]), static_cast<OidArea *>(multiproc_shared_area()));
	return 0;
}

TEST_F(VarsupTest, OidsRestartAt16384AndLogOneRecordPerBlock)
{
	struct
	{
		const char *name;
		bool		session;	/* in a running cluster (else a stand-alone process) */
		Oid			next;
		uint32		left;
		int			calls;
		Oid			first;
		Oid			second;
		Oid			last;
		int			records;
	} cases[] = {
		{"cluster: fresh counter", true, 0, 0, 1, 16384, 0, 16384, 1},
		{"cluster: one block", true, 0, 0, 8192, 16384, 16385, 16384 + 8191, 1},
		{"cluster: one more", true, 0, 0, 8193, 16384, 16385, 16384 + 8192, 2},
		{"cluster: counter wraps", true, 4294967295u, 5, 2, 4294967295u, 16384, 16384, 1},
		{"cluster: reserved range skipped", true, 12000, 5, 1, 16384, 0, 16384, 1},
		{"cluster: within a block", true, 20000, 5, 5, 20000, 20001, 20004, 0},
		{"stand-alone: below 10000", false, 500, 3, 2, 10000, 10001, 10001, 1},
		{"stand-alone: post-bootstrap range", false, 12000, 3, 2, 12000, 12001, 12001, 0},
		{"stand-alone: after the bootstrap checkpoint", false, 10000, 0, 1, 10000, 0, 10000, 1},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		ShmemVariableCache->nextOid = c.next;
		ShmemVariableCache->oidCount = c.left;
		memset(area_, 0, sizeof(OidArea));

		WalPosition before = GetXLogInsertRecPtr();

		if (c.session)
		{
			StartRole("take_oids_in_session", {std::to_string(c.calls)});
			for (const RoleResult &r : WaitAll())
				EXPECT_EQ(r.exit_code, 0);
		}
		else
			(void) take_oids(c.calls, static_cast<OidArea *>(area_));

		auto	   *area = static_cast<OidArea *>(area_);

		EXPECT_EQ(area->first, c.first);
		EXPECT_EQ(c.calls > 1 ? area->second : 0u, c.second);
		EXPECT_EQ(area->last, c.last);
		EXPECT_EQ(count_records(before, GetXLogInsertRecPtr(), RM_XLOG_ID, XLOG_NEXTOID), c.records);
	}
}

}								/* namespace */
