/*
 * multixact_test.cpp
 *	  Multi-transactions: the layout of the two logs, members across pages
 *	  and across the wrap of the offset space, the member cache, expansion
 *	  and running members, the oldest multixact in use and prepared
 *	  transactions, the id and member limits (in a single-user process and
 *	  in a session), truncation, start-up, replay and the SQL function.
 */
#include "transam_test_support.h"
#include "vq_test_srf.h"
#include "vq_test_xact.h"

#include "access/htup.h"
#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc.h"
#include "fmgr.h"
#include "port/vq_strings.h"
#include "storage/backendid.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/vqmsignal.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr Oid kTemplateDb = database_oid::template1;

/* The first offset of the last members page, which holds 1036 offsets. */
constexpr MultiXactOffset kLastMembersPage = 4294966260u;
constexpr uint32 kMembersPerSegment = 52352;

const char kVacuumHint[] = "Execute a database-wide VACUUM in that database.\n"
	"You might also need to commit or roll back old prepared transactions.";
const char kLimitHint[] = "To avoid a database shutdown, execute a database-wide VACUUM in that database.\n"
	"You might also need to commit or roll back old prepared transactions.";

/* Limits of oldest multixact 1: wrap 2^31, stop 100 before it, warn 10,000,000 before that. */
constexpr MultiXactId kWrap = 2147483648u;
constexpr MultiXactId kStop = 2147483548u;
constexpr MultiXactId kWarn = 2137483548u;
/* The member stop limit while the oldest multixact starts at offset 0: one segment before it. */
constexpr MultiXactOffset kMemberStop = 0u - kMembersPerSegment;

std::string
segment_path(const char *log, int pageno)
{
	char		name[64];

	snprintf(name, sizeof(name), "vq_multixact/%s/%04X", log, pageno / 32);
	return name;
}

/* Makes the segment file of a page hold all its 32 pages (zeros where nothing was written). */
void
ensure_page_on_disk(const char *log, int pageno)
{
	std::string path = segment_path(log, pageno);
	int			fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
	struct stat st;

	ASSERT_GE(fd, 0) << path;
	ASSERT_EQ(fstat(fd, &st), 0);
	if (st.st_size < 32 * 8192)
	{
		ASSERT_EQ(ftruncate(fd, 32 * 8192), 0);
	}
	close(fd);
}

void
ensure_offsets_page(MultiXactId multi)
{
	ensure_page_on_disk("offsets", static_cast<int>(multi / 2048));
}

void
ensure_members_page(MultiXactOffset offset)
{
	ensure_page_on_disk("members", static_cast<int>(offset / 1636));
}

uint32
word_at(const std::string &bytes, size_t at)
{
	uint32		w = 0;

	if (at + 4 <= bytes.size())
		memcpy(&w, bytes.data() + at, 4);
	return w;
}

using Members = std::vector<std::pair<TransactionId, MultiXactMemberMode>>;

Members
members_of(MultiXactId multi, bool tolerate_old = false)
{
	MultiXactMember *m;
	int			n = GetMultiXactIdMembers(multi, &m, tolerate_old);
	Members		result;

	for (int i = 0; i < n; i++)
		result.emplace_back(m[i].xid, m[i].mode);
	if (m != nullptr)
		pfree(m);
	return result;
}

MultiXactId
create(const Members &members)
{
	std::vector<MultiXactMember> m;

	for (const auto &[xid, mode] : members)
		m.push_back({xid, mode});
	return MultiXactIdCreateFromMembers(static_cast<int>(m.size()), m.data());
}

/* n members with ids from first on, all key-share lockers. */
Members
lockers(TransactionId first, int n)
{
	Members		m;

	for (int i = 0; i < n; i++)
		m.emplace_back(first + i, MXMODE_FOR_KEY_SHARE);
	return m;
}

class MultiXactTest : public StatusLogTest
{
protected:
	MultiXactTest() { onCluster_ = true; }
	void SetUp() override
	{
		StatusLogTest::SetUp();
		/*
		 * The cluster's start-up has finished the log already (its trim
		 * fixed the oldest offset and the member stop limit); the cases
		 * here start from the log as start-up finds it, before that.
		 */
		LWLockAcquire(MultiXactStateLWLock, LW_EXCLUSIVE);
		MultiXactShared->startup_finished = false;
		MultiXactShared->oldest_offset = 0;
		MultiXactShared->oldest_offset_known = false;
		MultiXactShared->member_stop_limit = 0;
		MultiXactShared->member_stop_limit_known = false;
		LWLockRelease(MultiXactStateLWLock);
		saved_backend_ = MyBackendId;
		register_wrap_database();
		MyBackendId = 1;
	}
	void TearDown() override
	{
		AtEOXact_MultiXact();
		MyBackendId = saved_backend_;
		release_wrap_database();
		IsBinaryUpgrade = false;
		twophase_record_store = nullptr;
		StatusLogTest::TearDown();
	}

	/* A new transaction of this process: empty cache, no slots. */
	static void NextTransaction() { AtEOXact_MultiXact(); }

	BackendId	saved_backend_ = InvalidBackendId;
};

TEST_F(MultiXactTest, NewClusterHasOneZeroPageOfEachLog)
{
	for (const char *file : {"vq_multixact/offsets/0000", "vq_multixact/members/0000"})
		EXPECT_EQ(read_file(file), std::string(8192, '\0')) << file;

	MultiXactId next;
	MultiXactOffset offset;
	MultiXactId oldest;
	Oid			db;

	MultiXactGetCheckptMulti(true, &next, &offset, &oldest, &db);
	EXPECT_EQ(next, 1u);
	EXPECT_EQ(offset, 0u);
	EXPECT_EQ(oldest, 1u);
	EXPECT_EQ(db, kTemplateDb);
	EXPECT_EQ(ReadNextMultiXactId(), 1u);
	EXPECT_EQ(GetOldestMultiXactId(), 1u);
}

/*
 * The first multixact starts at offset 1; members are sorted and lie in
 * groups of a flag word (one mode byte per member) and four ids.
 */
TEST_F(MultiXactTest, EntriesAndMembersAreStoredInTheirPageLayout)
{
	MultiXactIdSetOldestMember();

	MultiXactMember five[] = {{300, MXMODE_UPDATE}, {100, MXMODE_FOR_KEY_SHARE}, {200, MXMODE_FOR_SHARE},
							  {100, MXMODE_FOR_SHARE}, {50, MXMODE_FOR_NO_KEY_UPDATE}};
	MultiXactId first = MultiXactIdCreateFromMembers(5, five);
	MultiXactId second = MultiXactIdCreate(401, MXMODE_FOR_KEY_SHARE, 400, MXMODE_FOR_UPDATE);

	EXPECT_EQ(first, 1u);
	EXPECT_EQ(second, 2u);
	EXPECT_EQ(five[0].xid, 50u) << "sorted in place";
	EXPECT_EQ(five[2].xid, 100u);
	EXPECT_EQ(five[2].mode, MXMODE_FOR_SHARE);
	EXPECT_EQ(ReadNextMultiXactId(), 3u);

	CheckPointMultiXact();

	std::string offsets = read_file("vq_multixact/offsets/0000");
	std::string members = read_file("vq_multixact/members/0000");

	/* Entries 0 to 3: none, 1 (offset 0 is never a start), 6, not written. */
	EXPECT_EQ(offsets.substr(0, 16), std::string("\0\0\0\0\1\0\0\0\6\0\0\0\0\0\0\0", 16));

	/* Group 0: offsets 0 (unused) to 3; group 1: offsets 4 to 7; each a flag word and four ids. */
	const uint32 groups[] = {0x01000200u, 0, 50, 100, 100, 0x00030501u, 200, 300, 400, 401, 0, 0};

	for (size_t i = 0; i < std::size(groups); i++)
		EXPECT_EQ(word_at(members, 4 * i), groups[i]) << "byte " << 4 * i;

	/* Read back from the logs, not the cache: the length comes from the next entry, or the next offset. */
	NextTransaction();
	EXPECT_EQ(members_of(first), (Members{{50, MXMODE_FOR_NO_KEY_UPDATE}, {100, MXMODE_FOR_KEY_SHARE},
										  {100, MXMODE_FOR_SHARE}, {200, MXMODE_FOR_SHARE},
										  {300, MXMODE_UPDATE}}));
	EXPECT_EQ(members_of(second), (Members{{400, MXMODE_FOR_UPDATE}, {401, MXMODE_FOR_KEY_SHARE}}));
}

TEST_F(MultiXactTest, TheSameMemberSetInOneTransactionReusesItsIdWithoutWal)
{
	MultiXactId first = MultiXactIdCreate(10, MXMODE_FOR_SHARE, 11, MXMODE_FOR_KEY_SHARE);
	WalPosition after_first = GetXLogInsertRecPtr();

	EXPECT_EQ(MultiXactIdCreate(11, MXMODE_FOR_KEY_SHARE, 10, MXMODE_FOR_SHARE), first);
	EXPECT_EQ(GetXLogInsertRecPtr(), after_first) << "nothing logged";
	EXPECT_NE(MultiXactIdCreate(11, MXMODE_FOR_SHARE, 10, MXMODE_FOR_SHARE), first) << "another mode";

	NextTransaction();
	EXPECT_NE(MultiXactIdCreate(10, MXMODE_FOR_SHARE, 11, MXMODE_FOR_KEY_SHARE), first)
		<< "the cache ends with the transaction";
}

TEST_F(MultiXactTest, AtMostOneMemberUpdates)
{
	WalPosition before = GetXLogInsertRecPtr();
	CaughtError e = catch_error([] {
		(void) MultiXactIdCreate(10, MXMODE_NO_KEY_UPDATE, 11, MXMODE_UPDATE);
	});

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "new multixact has more than one updating member");
	EXPECT_EQ(ReadNextMultiXactId(), 1u);
	EXPECT_EQ(GetXLogInsertRecPtr(), before);
}

/* Ids across an offsets page, members across a members page; each new page is zeroed and logged. */
TEST_F(MultiXactTest, EntriesAndMembersAcrossPages)
{
	MultiXactSetNextMXact(2047, 1630);

	WalPosition before = GetXLogInsertRecPtr();
	MultiXactId last_of_page = create(lockers(1000, 10));
	MultiXactId first_of_page = create(lockers(2000, 3));

	EXPECT_EQ(last_of_page, 2047u);
	EXPECT_EQ(first_of_page, 2048u);

	std::vector<std::pair<uint8, int>> zeroed;

	for (const StoredRecord &rec : wal_records_of(RM_MULTIXACT_ID, before, GetXLogInsertRecPtr()))
		if ((rec.header.xl_info & ~XLR_INFO_MASK) != MULTIXACT_CREATE)
			zeroed.emplace_back(rec.header.xl_info & ~XLR_INFO_MASK, static_cast<int>(word_at(rec.body, 0)));
	EXPECT_EQ(zeroed, (std::vector<std::pair<uint8, int>>{{MULTIXACT_ZERO_MEMBERS_PAGE, 1},
														  {MULTIXACT_ZERO_OFFSETS_PAGE, 1}}));

	NextTransaction();
	EXPECT_EQ(members_of(last_of_page), lockers(1000, 10));
	EXPECT_EQ(members_of(first_of_page), lockers(2000, 3));

	CheckPointMultiXact();

	std::string members = read_file("vq_multixact/members/0000");

	ASSERT_EQ(members.size(), 2 * 8192u);
	EXPECT_EQ(word_at(members, 8176), 1005u) << "offset 1635: the last slot of page 0";
	EXPECT_EQ(word_at(members, 8192 + 4), 1006u) << "offset 1636: the first slot of page 1";
	EXPECT_EQ(word_at(read_file("vq_multixact/offsets/0000"), 8192), 1640u) << "id 2048's entry";
}

/*
 * Near the end of the member space: a range may run past the last offset
 * into offset 0 (zeroing page 0 in the walk), but no multixact starts at
 * 0; the one that would starts at 1, and a reader skips the unused slot.
 */
TEST_F(MultiXactTest, TheOffsetSpaceWrapsAndSkipsOffsetZero)
{
	ensure_members_page(0u - 2);
	MultiXactSetNextMXact(10, 0u - 2);

	MultiXactId before_wrap = create(lockers(100, 2));
	WalPosition before = GetXLogInsertRecPtr();
	MultiXactId after_wrap = create(lockers(200, 3));

	EXPECT_EQ(before_wrap, 10u);
	EXPECT_EQ(after_wrap, 11u);

	std::vector<StoredRecord> records = wal_records_of(RM_MULTIXACT_ID, before, GetXLogInsertRecPtr());

	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[0].header.xl_info & ~XLR_INFO_MASK, MULTIXACT_ZERO_MEMBERS_PAGE);
	EXPECT_EQ(word_at(records[0].body, 0), 0u);
	ASSERT_EQ(word_at(records[1].body, 4), 1u) << "the create record's start offset";

	NextTransaction();
	EXPECT_EQ(members_of(before_wrap), lockers(100, 2)) << "the unused slot 0 is skipped";
	EXPECT_EQ(members_of(after_wrap), lockers(200, 3));

	/* A range over the whole last page goes on at offset 0 (a wrap that the member limits prevent). */
	MultiXactId whole_last_page;

	MultiXactSetNextMXact(20, kLastMembersPage);
	before = GetXLogInsertRecPtr();
	whole_last_page = create(lockers(5000, 1040));

	std::vector<int> zeroed;

	for (const StoredRecord &rec : wal_records_of(RM_MULTIXACT_ID, before, GetXLogInsertRecPtr()))
		if ((rec.header.xl_info & ~XLR_INFO_MASK) == MULTIXACT_ZERO_MEMBERS_PAGE)
			zeroed.push_back(static_cast<int>(word_at(rec.body, 0)));
	EXPECT_EQ(zeroed, (std::vector<int>{2625285, 0}));

	NextTransaction();
	EXPECT_EQ(members_of(whole_last_page), lockers(5000, 1040));

	MultiXactId next;
	MultiXactOffset offset;
	MultiXactId oldest;
	Oid			db;

	MultiXactGetCheckptMulti(false, &next, &offset, &oldest, &db);
	EXPECT_EQ(next, 21u);
	EXPECT_EQ(offset, 4u);
}

/* The cache keeps 256 multixacts in most-recently-used order; a hit skips the log. */
TEST_F(MultiXactTest, TheLeastRecentlyUsedOfTwoHundredFiftySevenIsEvicted)
{
	for (int i = 0; i < 257; i++)
		ASSERT_EQ(create(lockers(1000 + i, 1)), static_cast<MultiXactId>(i + 1));
	NextTransaction();

	for (MultiXactId multi = 1; multi <= 256; multi++)
		ASSERT_EQ(members_of(multi).size(), 1u);
	ASSERT_EQ(members_of(1), lockers(1000, 1)) << "a hit moves 1 to the front";
	ASSERT_EQ(members_of(257), lockers(1256, 1));

	/* With everything older than the next id gone from the logs, only cached multixacts read. */
	SetMultiXactIdLimit(258, kTemplateDb);
	log_.clear();
	EXPECT_EQ(members_of(1, true), lockers(1000, 1));
	EXPECT_EQ(members_of(3, true), lockers(1002, 1));
	EXPECT_EQ(members_of(257, true), lockers(1256, 1));

	MultiXactMember *m = nullptr;

	EXPECT_EQ(GetMultiXactIdMembers(2, &m, true), -1) << "2 was the least recently used";
	EXPECT_EQ(m, nullptr);
	EXPECT_NE(log_.find("MultiXactId 2 does no longer exist -- apparent wraparound"), nullptr);
}

TEST_F(MultiXactTest, IdsOutsideTheLiveRange)
{
	SetMultiXactIdLimit(5, kTemplateDb);
	MultiXactSetNextMXact(10, 0);

	struct
	{
		MultiXactId multi;
		bool		tolerate_old;
		const char *error;		/* null: -1 without an error */
	} cases[] = {
		{0, false, nullptr},
		{4, true, nullptr},
		{4294967295u, true, nullptr},
		{4, false, "MultiXactId 4 does no longer exist -- apparent wraparound"},
		{10, true, "MultiXactId 10 has not been created yet -- apparent wraparound"},
		{12, false, "MultiXactId 12 has not been created yet -- apparent wraparound"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.multi);
		log_.clear();

		int			n = 0;
		MultiXactMember *m = nullptr;
		CaughtError e = catch_error([&] { n = GetMultiXactIdMembers(c.multi, &m, c.tolerate_old); });

		LWLockReleaseAll();
		EXPECT_EQ(e.raised, c.error != nullptr);
		if (c.error != nullptr)
		{
			EXPECT_EQ(e.message, c.error);
			EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
			continue;
		}
		EXPECT_EQ(n, -1);
		EXPECT_EQ(m, nullptr);
		if (c.multi != 0)
		{
			const LoggedReport *r = log_.find("MultiXactId " + std::to_string(c.multi) +
											  " does no longer exist -- apparent wraparound");

			ASSERT_NE(r, nullptr);
			EXPECT_EQ(r->elevel, DEBUG1);
		}
	}
}

/*
 * Transactions of other sessions, as the process array sees them: the
 * running ones are published in process records and are newer than the
 * latest completed id; the ended ones are older and have their outcome in
 * the commit log.
 */
class OtherTransactions
{
public:
	static constexpr TransactionId kLocker = 700;	/* committed, only locked */
	static constexpr TransactionId kUpdater = 701;	/* committed, updated */
	static constexpr TransactionId kAborted = 702;	/* aborted, updated */
	static constexpr TransactionId kRunning = 900;
	static constexpr TransactionId kRunning2 = 901;

	OtherTransactions()
	{
		ShmemVariableCache->nextXid = 1000;
		ShmemVariableCache->latestCompletedXid = kRunning - 1;
		TransactionIdCommitTree(kLocker, 0, nullptr);
		TransactionIdCommitTree(kUpdater, 0, nullptr);
		TransactionIdAbortTree(kAborted, 0, nullptr);
		publish(0, kRunning);
		publish(1, kRunning2);
	}
	~OtherTransactions()
	{
		publish(0, InvalidTransactionId);
		publish(1, InvalidTransactionId);
	}

private:
	static void publish(int i, TransactionId xid) { ProcGlobal->allVqXact[MaxBackends - 1 - i].xid = xid; }
};

TEST_F(MultiXactTest, ExpansionKeepsRunningMembersAndCommittedUpdaters)
{
	using T = OtherTransactions;
	T			others;

	ASSERT_TRUE(TransactionIdIsInProgress(T::kRunning));
	ASSERT_FALSE(TransactionIdIsInProgress(T::kLocker));

	MultiXactId running = create({{T::kRunning, MXMODE_FOR_KEY_SHARE}, {T::kLocker, MXMODE_FOR_SHARE}});
	MultiXactId ended = create({{T::kLocker, MXMODE_FOR_SHARE}, {T::kUpdater, MXMODE_NO_KEY_UPDATE}});
	MultiXactId aborted = create({{T::kAborted, MXMODE_UPDATE}, {T::kRunning, MXMODE_FOR_KEY_SHARE}});

	struct
	{
		const char *desc;
		MultiXactId multi;
		TransactionId xid;
		MultiXactMemberMode mode;
		Members		expected;	/* empty: the same id */
	} cases[] = {
		{"member present in that mode", running, T::kRunning, MXMODE_FOR_KEY_SHARE, {}},
		{"member present in another mode", running, T::kRunning, MXMODE_FOR_SHARE,
		 {{T::kRunning, MXMODE_FOR_KEY_SHARE}, {T::kRunning, MXMODE_FOR_SHARE}}},
		{"ended locker dropped, committed updater kept", ended, T::kRunning2, MXMODE_FOR_UPDATE,
		 {{T::kUpdater, MXMODE_NO_KEY_UPDATE}, {T::kRunning2, MXMODE_FOR_UPDATE}}},
		{"aborted updater dropped", aborted, T::kRunning2, MXMODE_FOR_SHARE,
		 {{T::kRunning, MXMODE_FOR_KEY_SHARE}, {T::kRunning2, MXMODE_FOR_SHARE}}},
		{"no multixact yet", InvalidMultiXactId, T::kRunning, MXMODE_UPDATE, {{T::kRunning, MXMODE_UPDATE}}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);

		MultiXactId expanded = MultiXactIdExpand(c.multi, c.xid, c.mode);

		if (c.expected.empty())
		{
			EXPECT_EQ(expanded, c.multi);
			continue;
		}
		EXPECT_NE(expanded, c.multi);
		EXPECT_EQ(members_of(expanded), c.expected);
	}
}

TEST_F(MultiXactTest, RunningMembers)
{
	using T = OtherTransactions;
	T			others;

	MultiXactId running = create({{T::kRunning, MXMODE_FOR_KEY_SHARE}, {T::kLocker, MXMODE_FOR_SHARE}});
	MultiXactId ended = create({{T::kLocker, MXMODE_FOR_SHARE}, {T::kUpdater, MXMODE_UPDATE}});

	EXPECT_TRUE(MultiXactIdIsRunning(running));
	EXPECT_TRUE(MultiXactHasRunningRemoteMembers(running));
	EXPECT_FALSE(MultiXactIdIsRunning(ended));
	EXPECT_FALSE(MultiXactHasRunningRemoteMembers(ended));
	EXPECT_FALSE(MultiXactIdIsRunning(InvalidMultiXactId));

	/* Once older than the oldest multixact: unreadable, which only the remote test tolerates. */
	NextTransaction();
	SetMultiXactIdLimit(ReadNextMultiXactId(), kTemplateDb);
	EXPECT_FALSE(MultiXactHasRunningRemoteMembers(running));

	CaughtError e = catch_error([&] { (void) MultiXactIdIsRunning(running); });

	LWLockReleaseAll();
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "MultiXactId " + std::to_string(running) + " does no longer exist -- apparent wraparound");
}

/* The oldest multixact in use: the next id lowered to every member and visible slot. */
TEST_F(MultiXactTest, OldestMultiXactFollowsTheSlots)
{
	MultiXactSetNextMXact(40, 0);

	MultiXactId first = create(lockers(100, 1));
	MultiXactId second = create(lockers(101, 1));

	EXPECT_EQ(GetOldestMultiXactId(), 42u) << "no slot set";

	MultiXactIdSetOldestMember();
	(void) create(lockers(102, 1));
	MultiXactIdSetOldestMember();
	EXPECT_EQ(MultiXactShared->oldest_member[0].load(), 42u) << "set once, at the next id then";
	EXPECT_EQ(GetOldestMultiXactId(), 42u);

	MultiXactShared->oldest_member[2].store(41);		/* backend 3 */
	EXPECT_EQ(GetOldestMultiXactId(), 41u);
	MultiXactShared->oldest_visible[3].store(40);		/* backend 4 */
	EXPECT_EQ(GetOldestMultiXactId(), 40u);
	MultiXactShared->oldest_visible[3].store(0);

	/* The first read of a transaction fixes how far back it may look: the oldest membership then. */
	NextTransaction();
	EXPECT_EQ(MultiXactShared->oldest_member[0].load(), 0u);
	MultiXactIdSetOldestMember();
	(void) members_of(first);
	EXPECT_EQ(MultiXactShared->oldest_visible[0].load(), 41u);
	MultiXactShared->oldest_member[2].store(0);
	(void) members_of(second);
	EXPECT_EQ(MultiXactShared->oldest_visible[0].load(), 41u) << "set once";
	EXPECT_EQ(GetOldestMultiXactId(), 41u);

	NextTransaction();
	EXPECT_EQ(MultiXactShared->oldest_visible[0].load(), 0u);
	EXPECT_EQ(GetOldestMultiXactId(), 43u);
}

/* A prepared transaction keeps the membership in its placeholder's slot until it ends. */
TEST_F(MultiXactTest, PreparedTransactionsKeepTheirMembership)
{
	std::vector<std::pair<TwoPhaseRmgrId, std::string>> records;

	twophase_record_store = [&records](TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len) {
		EXPECT_EQ(info, 0);
		records.emplace_back(rmid, std::string(static_cast<const char *>(data), len));
	};

	AtPrepare_MultiXact();
	EXPECT_TRUE(records.empty()) << "no membership, no record";

	MultiXactSetNextMXact(30, 0);
	MultiXactIdSetOldestMember();
	(void) create(lockers(100, 1));
	AtPrepare_MultiXact();
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].first, TWOPHASE_RM_MULTIXACT_ID);
	EXPECT_EQ(word_at(records[0].second, 0), 30u);
	EXPECT_EQ(records[0].second.size(), 4u);

	/* An entry of the prepared-transaction table stands for the prepared transaction. */
	const TransactionId prepared = 77;

	(void) MarkAsPreparing(prepared, "multixact-test", 0, 10, MyDatabaseId);

	BackendId	dummy = TwoPhaseGetDummyBackendId(prepared);

	EXPECT_GT(dummy, MaxBackends);
	EXPECT_LE(dummy, MaxBackends + max_prepared_xacts);
	PostPrepare_MultiXact(prepared);
	EXPECT_EQ(MultiXactShared->oldest_member[0].load(), 0u);
	EXPECT_EQ(MultiXactShared->oldest_member[dummy - 1].load(), 30u);
	EXPECT_EQ(GetOldestMultiXactId(), 30u);

	multixact_twophase_postcommit(prepared, 0, nullptr, 0);
	EXPECT_EQ(GetOldestMultiXactId(), 31u);

	/* Start-up rebuilds it from the state file's record; rolling back clears it again. */
	MultiXactId recorded = 25;

	multixact_twophase_recover(prepared, 0, &recorded, sizeof(recorded));
	EXPECT_EQ(GetOldestMultiXactId(), 25u);
	multixact_twophase_postabort(prepared, 0, nullptr, 0);
	EXPECT_EQ(GetOldestMultiXactId(), 31u);
	AtAbort_Twophase();			/* never valid: the entry goes back to the free list */
}

TEST_F(MultiXactTest, LimitsFromTheOldestMultiXact)
{
	struct
	{
		MultiXactId oldest;
		MultiXactId wrap;
		MultiXactId stop;
		MultiXactId warn;
		MultiXactId vacuum;
	} cases[] = {
		{1, 2147483648u, 2147483548u, 2137483548u, 400000001u},
		{2147483649u, 1u, 4294967197u, 4284967197u, 2547483649u},			/* wrap on 0 */
		{2147483749u, 100u, 4294967295u, 4284967295u, 2547483749u},			/* stop on 0 */
		{2157483749u, 10000100u, 10000000u, 4294967295u, 2557483749u},		/* warn on 0 */
		{3894967296u, 1747483647u, 1747483547u, 1737483547u, 1u},			/* vacuum on 0 */
	};

	ASSERT_EQ(autovacuum_multixact_freeze_max_age, 400000000);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.oldest);
		MultiXactSetNextMXact(c.oldest, 0);
		log_.clear();
		SetMultiXactIdLimit(c.oldest, 77);

		EXPECT_EQ(MultiXactShared->oldest_multi, c.oldest);
		EXPECT_EQ(MultiXactShared->oldest_multi_db, 77u);
		EXPECT_EQ(MultiXactShared->wrap_limit, c.wrap);
		EXPECT_EQ(MultiXactShared->stop_limit, c.stop);
		EXPECT_EQ(MultiXactShared->warn_limit, c.warn);
		EXPECT_EQ(MultiXactShared->vacuum_limit, c.vacuum);

		const LoggedReport *r = log_.find("MultiXactId wrap limit is " + std::to_string(c.wrap) +
										  ", limited by database with OID 77");

		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->elevel, DEBUG1);
		EXPECT_EQ(log_.find_prefix("database"), nullptr);
	}
}

TEST_F(MultiXactTest, SetLimitWarnsPastTheWarnLimitOutsideRecovery)
{
	struct
	{
		MultiXactId next;
		bool		in_transaction;
		bool		in_recovery;
		const char *warning;	/* null: none */
	} cases[] = {
		{kWarn, false, false, nullptr},
		{kWarn + 5, false, false, "database with OID 16400 must be vacuumed before 10000095 more MultiXactIds are used"},
		{kWarn + 5, true, false, "database \"wrapdb\" must be vacuumed before 10000095 more MultiXactIds are used"},
		{kWrap - 1, true, false, "database \"wrapdb\" must be vacuumed before 1 more MultiXactId is used"},
		{kWarn + 5, true, true, nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next);
		InRecovery = c.in_recovery;
		MultiXactSetNextMXact(c.next, 0);
		log_.clear();
		if (c.in_transaction)
			vq_test_start_command();
		SetMultiXactIdLimit(1, kWrapDb);
		if (c.in_transaction)
			vq_test_commit_command();
		InRecovery = false;

		expect_warning(log_, c.warning, "database", kLimitHint);
	}
}

/*
 * A single-user process (the place to run the vacuum that helps) is
 * warned for every id past the warn limit, also past the stop limit, but
 * refused at the wrap limit: ids from there on would read as newer than
 * the ones they follow.
 */
TEST_F(MultiXactTest, SingleUserProcessIsWarnedAndStoppedAtTheWrapLimit)
{
	struct
	{
		MultiXactId next;
		Oid			database;
		const char *warning;	/* null: none */
		bool		refused;
	} cases[] = {
		{400000001u, kWrapDb, nullptr, false},	/* at the vacuum limit */
		{kWarn - 1, kWrapDb, nullptr, false},
		{kWarn, kWrapDb, "database \"wrapdb\" must be vacuumed before 10000100 more MultiXactIds are used", false},
		{kStop + 10, kWrapDb, "database \"wrapdb\" must be vacuumed before 90 more MultiXactIds are used", false},
		{kWrap - 1, kWrapDb, "database \"wrapdb\" must be vacuumed before 1 more MultiXactId is used", false},
		{kWrap, kWrapDb, nullptr, true},
		{kWrap + 5, 99999, nullptr, true},
		{kWarn + 1, 99999, "database with OID 99999 must be vacuumed before 10000099 more MultiXactIds are used",
		 false},
	};
	TransactionId xid = 1000;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next);
		ensure_offsets_page(c.next);
		SetMultiXactIdLimit(1, c.database);
		MultiXactSetNextMXact(c.next, 0);
		log_.clear();

		MultiXactId got = InvalidMultiXactId;
		CaughtError e = catch_error([&] { got = create(lockers(xid++, 1)); });

		LWLockReleaseAll();
		EXPECT_EQ(e.raised, c.refused);
		if (c.refused)
		{
			std::string where = c.database == kWrapDb ? "in database \"wrapdb\"" : "in database with OID 99999";

			EXPECT_EQ(e.message, "database is not accepting commands that generate new MultiXactIds to avoid "
					  "wraparound data loss " + where);
			EXPECT_EQ(e.hint, kVacuumHint);
			EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
			EXPECT_EQ(ReadNextMultiXactId(), c.next) << "no id is consumed";
			continue;
		}
		EXPECT_EQ(got, c.next);
		EXPECT_EQ(ReadNextMultiXactId(), c.next + 1);
		expect_warning(log_, c.warning, "database", kVacuumHint);
	}
}

/* What a session child saw when it created a multixact. */
struct CreateArea
{
	MultiXactId multi;
	ChildError	error;
};

VQ_MULTIPROC_ROLE(create_one_multixact)
{
	auto	   *area = static_cast<CreateArea *>(multiproc_shared_area());
	TransactionId xid = static_cast<TransactionId>(atoi(argv[1]));

	register_wrap_database();
	MyBackendId = 2;
	catch_child_error(&area->error, [area, xid] {
		MultiXactIdSetOldestMember();
		area->multi = MultiXactIdCreate(xid, MXMODE_FOR_SHARE, xid + 1, MXMODE_FOR_SHARE);
	});
	AtEOXact_MultiXact();
	return 0;
}

/*
 * A session under the supervisor is stopped at the stop limit.  Past the
 * vacuum limit every id whose low 16 bits are 0 asks for the autovacuum
 * launcher, and so does a range that enters a new members segment while
 * the oldest member offset is not known.
 */
TEST_F(MultiXactTest, SessionIsStoppedAtTheStopLimitAndAsksForAutovacuum)
{
	struct
	{
		MultiXactId next;
		MultiXactOffset next_offset;
		bool		refused;
		bool		autovacuum;
	} cases[] = {
		{400000002u, 0, false, false},			/* past the vacuum limit */
		{6104 * 65536u, 0, false, true},		/* past it, low bits 0 */
		{6103 * 65536u, 0, false, false},		/* before it, low bits 0 */
		{100, kMembersPerSegment - 2, false, true},	/* into the next members segment */
		{kStop - 1, 0, false, false},
		{kStop, 0, true, true},
		{kWrap, 0, true, true},
	};
	int			xid = 1000;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next);
		ensure_offsets_page(c.next);
		ensure_members_page(c.next_offset);
		SetMultiXactIdLimit(1, kWrapDb);
		MultiXactSetNextMXact(c.next, c.next_offset);
		(void) CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
		memset(area_, 0, sizeof(CreateArea));

		StartRole("create_one_multixact", {std::to_string(xid)});
		xid += 2;
		for (const RoleResult &r : WaitAll())
			EXPECT_EQ(r.exit_code, 0);

		auto	   *area = static_cast<CreateArea *>(area_);

		EXPECT_EQ(area->error.raised, c.refused);
		EXPECT_EQ(CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER), c.autovacuum);
		if (c.refused)
		{
			EXPECT_STREQ(area->error.message, "database is not accepting commands that generate new MultiXactIds "
						 "to avoid wraparound data loss in database \"wrapdb\"");
			EXPECT_STREQ(area->error.hint, kVacuumHint);
			EXPECT_EQ(area->error.sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
			EXPECT_EQ(ReadNextMultiXactId(), c.next);
		}
		else
		{
			EXPECT_EQ(area->multi, c.next);
			EXPECT_EQ(ReadNextMultiXactId(), c.next + 1);
		}
	}
}

VQ_MULTIPROC_ROLE(set_multixact_limit)
{
	/* The launcher's setting: a child does not read the configuration. */
	autovacuum_multixact_freeze_max_age = atoi(argv[1]);
	register_wrap_database();
	SetMultiXactIdLimit(1, kWrapDb);
	return 0;
}

/* Under the supervisor, new limits that the next id has passed ask for autovacuum (not in recovery). */
TEST_F(MultiXactTest, SessionSettingLimitsPastTheVacuumLimitAsksForAutovacuum)
{
	struct
	{
		MultiXactId next;
		bool		autovacuum;
	} cases[] = {
		{400000001u, false},	/* at the vacuum limit */
		{400000002u, true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next);
		MultiXactSetNextMXact(c.next, 0);
		(void) CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
		StartRole("set_multixact_limit", {std::to_string(autovacuum_multixact_freeze_max_age)});
		for (const RoleResult &r : WaitAll())
			EXPECT_EQ(r.exit_code, 0);
		EXPECT_EQ(CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER), c.autovacuum);
	}
}

/*
 * Member space: with protections on (after start-up), a range that would
 * reach the segment before the oldest multixact's members is refused, and
 * one within 20 segments of it warns with the members that will be left.
 */
TEST_F(MultiXactTest, MemberSpaceIsRefusedAtTheMemberStopLimit)
{
	MultiXactSetSafeTruncate(1);
	TrimMultiXact();
	ASSERT_TRUE(MultiXactShared->member_stop_limit_known);
	ASSERT_EQ(MultiXactShared->member_stop_limit, kMemberStop);

	struct
	{
		MultiXactOffset next_offset;
		int			count;
		const char *detail;		/* refused with this detail */
		const char *warning;	/* else this warning, or none */
	} cases[] = {
		{kMemberStop - 10, 20, "This command would create a multixact with 20 members, but the remaining space is "
		 "only enough for 9 members.", nullptr},
		{kMemberStop - 2, 5, "This command would create a multixact with 5 members, but the remaining space is "
		 "only enough for 1 member.", nullptr},
		{kMemberStop - 1047040 - 300, 200, nullptr, nullptr},
		{kMemberStop - 1047040 - 100, 200, nullptr,
		 "database with OID 1 must be vacuumed before 1046939 more multixact members are used"},
	};
	TransactionId xid = 1000;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next_offset);
		ensure_members_page(c.next_offset);
		MultiXactSetNextMXact(ReadNextMultiXactId(), c.next_offset);
		log_.clear();

		MultiXactId next = ReadNextMultiXactId();
		CaughtError e = catch_error([&] { (void) create(lockers(xid, c.count)); });

		xid += c.count;
		LWLockReleaseAll();
		EXPECT_EQ(e.raised, c.detail != nullptr);
		if (c.detail != nullptr)
		{
			EXPECT_EQ(e.message, "multixact \"members\" limit exceeded");
			EXPECT_EQ(e.detail, c.detail);
			EXPECT_EQ(e.hint, "Execute a database-wide VACUUM in database with OID 1 with reduced "
					  "vacuum_multixact_freeze_min_age and vacuum_multixact_freeze_table_age settings.");
			EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
			EXPECT_EQ(ReadNextMultiXactId(), next);
			EXPECT_EQ(MultiXactShared->next_offset, c.next_offset);
			continue;
		}
		EXPECT_EQ(MultiXactShared->next_offset, c.next_offset + c.count);
		expect_warning(log_, c.warning, "database",
					   "Execute a database-wide VACUUM in that database with reduced "
					   "vacuum_multixact_freeze_min_age and vacuum_multixact_freeze_table_age settings.");
	}
}

/* Past half the member space, vacuum freezes more multixacts, all of them at three quarters. */
TEST_F(MultiXactTest, FreezeThresholdFallsAsMemberSpaceRunsShort)
{
	struct
	{
		bool		known;
		uint32		members;
		int			threshold;
	} cases[] = {
		{false, 10, 0},
		{true, 0x7FFFFFFFu, 400000000},
		{true, 0x80000000u, 1000000},
		{true, 0x7FFFFFFFu + 536870912u, 500001},
		{true, 3221225472u, 0},
		{true, 3221225472u + 1000, 0},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.members);
		MultiXactShared->oldest_multi = 1000;
		MultiXactShared->next_multi = 1001000;
		MultiXactShared->oldest_offset = 5;
		MultiXactShared->oldest_offset_known = c.known;
		MultiXactShared->next_offset = 5 + c.members;
		EXPECT_EQ(MultiXactMemberFreezeThreshold(), c.threshold);
	}
}

/*
 * A cluster with multixacts in offsets segments 0, 2 and 3 and members
 * segments 0, 2 and 3 (plus an empty members segment 5 ahead of the next
 * offset), flushed; the oldest multixact as of the last checkpoint is the
 * first one of offsets segment 3.
 */
class MultiXactTruncateTest : public MultiXactTest
{
protected:
	static constexpr MultiXactId kOldest = 3 * 65536;

	void SetUp() override
	{
		MultiXactTest::SetUp();
		(void) create(lockers(500, 2));
		for (int seg : {2, 3})
		{
			MultiXactSetNextMXact(seg * 65536, seg * kMembersPerSegment);
			(void) create(lockers(500 + seg * 10, 2));
		}
		MultiXactSetNextMXact(kOldest + 1, 3 * kMembersPerSegment + 4 * 1636);
		(void) create(lockers(600, 2));
		CheckPointMultiXact();
		write_bytes("vq_multixact/members/0005", std::string(8192, '\0'));
		MultiXactSetSafeTruncate(kOldest);
	}

	static std::vector<std::string> segments(const char *log)
	{
		std::vector<std::string> names;

		for (const char *name : {"0000", "0001", "0002", "0003", "0004", "0005"})
			if (file_size(std::string("vq_multixact/") + log + "/" + name) >= 0)
				names.push_back(name);
		return names;
	}
};

TEST_F(MultiXactTruncateTest, SegmentsBeforeTheOldestGo)
{
	TruncateMultiXact();
	EXPECT_EQ(segments("offsets"), (std::vector<std::string>{"0002", "0003"}))
		<< "segment 2 holds the id before the oldest";
	EXPECT_EQ(segments("members"), (std::vector<std::string>{"0003"}))
		<< "a segment ahead of the next offset is outside the live range too";
	EXPECT_EQ(log_.find_prefix("oldest MultiXact"), nullptr);
}

/* The live range is refreshed before a segment goes: one that the next offset reached meanwhile stays. */
emit_log_hook_type collector_hook = nullptr;

void
advance_into_segment_five(ErrorData *edata)
{
	if (edata->message != nullptr &&
		strcmp(edata->message, "SlruScanDirectory invoking callback on vq_multixact/members/0005") == 0)
		MultiXactShared->next_offset = 5 * kMembersPerSegment + 10;
	collector_hook(edata);
}

TEST_F(MultiXactTruncateTest, ASegmentCreatedDuringTheScanStays)
{
	collector_hook = emit_log_hook;
	emit_log_hook = advance_into_segment_five;
	TruncateMultiXact();
	emit_log_hook = collector_hook;
	EXPECT_EQ(segments("members"), (std::vector<std::string>{"0003", "0005"}));
	EXPECT_EQ(segments("offsets"), (std::vector<std::string>{"0002", "0003"}));
}

TEST_F(MultiXactTruncateTest, NothingGoesWithoutTheOldestOnDiskOrBeforeTheEarliest)
{
	struct
	{
		MultiXactId oldest;
		bool		remove_first_offsets_segment;
		const char *log;		/* null: none */
	} cases[] = {
		{5 * 65536 + 7, false, "oldest MultiXact 327687 not found, earliest MultiXact 1, skipping truncation"},
		{5, true, nullptr},		/* the earliest is then 2 * 65536 */
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.oldest);
		if (c.remove_first_offsets_segment)
		{
			ASSERT_EQ(unlink("vq_multixact/offsets/0000"), 0);
		}
		MultiXactSetSafeTruncate(c.oldest);
		log_.clear();
		TruncateMultiXact();
		EXPECT_EQ(segments("members"), (std::vector<std::string>{"0000", "0002", "0003", "0005"}));
		if (c.log != nullptr)
		{
			const LoggedReport *r = log_.find(c.log);

			ASSERT_NE(r, nullptr);
			EXPECT_EQ(r->elevel, LOG);
		}
		else
			EXPECT_EQ(log_.find_prefix("oldest MultiXact"), nullptr);
	}
}

/*
 * End of recovery: what a crash left behind the next id and the next
 * offset is cleared (the next id's own entry included), and member
 * protections come on from the oldest checkpointed multixact.
 */
TEST_F(MultiXactTest, TrimClearsWhatLiesPastTheCountersAndEnablesProtections)
{
	MultiXactId kept = create(lockers(100, 5));		/* offsets 1 to 5 */
	MultiXactId lost = create({{200, MXMODE_FOR_SHARE}, {201, MXMODE_FOR_SHARE}, {202, MXMODE_FOR_SHARE}});

	CheckPointMultiXact();
	NextTransaction();

	/* As if the crash came before the second one was logged. */
	MultiXactSetNextMXact(lost, 6);
	MultiXactSetSafeTruncate(1);
	log_.clear();
	TrimMultiXact();
	CheckPointMultiXact();

	std::string offsets = read_file("vq_multixact/offsets/0000");
	std::string members = read_file("vq_multixact/members/0000");

	EXPECT_EQ(word_at(offsets, 4 * kept), 1u);
	EXPECT_EQ(word_at(offsets, 4 * lost), 0u);
	EXPECT_EQ(word_at(members, 24), 103u) << "offset 4, before the next offset";
	EXPECT_EQ(word_at(members, 28), 104u) << "offset 5";
	EXPECT_EQ(word_at(members, 32), 0u) << "offset 6, the next offset";
	EXPECT_EQ(word_at(members, 44), 0u) << "offset 8";
	EXPECT_EQ(word_at(members, 20), 0x01010000u) << "the flag word of the next offset's group stays";
	EXPECT_EQ(members_of(kept), lockers(100, 5));

	EXPECT_TRUE(MultiXactShared->startup_finished);
	EXPECT_TRUE(MultiXactShared->oldest_offset_known);
	EXPECT_EQ(MultiXactShared->oldest_offset, 1u);
	EXPECT_TRUE(MultiXactShared->member_stop_limit_known);
	EXPECT_EQ(MultiXactShared->member_stop_limit, kMemberStop);
	EXPECT_NE(log_.find("oldest MultiXactId member is at offset 1"), nullptr);
	EXPECT_NE(log_.find("MultiXact member stop limit is now 4294914944 based on MultiXact 1"), nullptr);
	EXPECT_EQ(log_.find("MultiXact member wraparound protections are now enabled"), nullptr)
		<< "said only under the supervisor";
}

TEST_F(MultiXactTest, ProtectionsStayOffWithoutTheOldestOnDisk)
{
	(void) create(lockers(100, 2));
	MultiXactSetSafeTruncate(5 * 65536 + 1);
	TrimMultiXact();

	const LoggedReport *r = log_.find("MultiXact member wraparound protections are disabled because oldest "
									  "checkpointed MultiXact 327681 does not exist on disk");

	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->elevel, LOG);
	EXPECT_FALSE(MultiXactShared->member_stop_limit_known);
	EXPECT_TRUE(MultiXactShared->startup_finished);
}

TEST_F(MultiXactTest, ReplayMovesCountersForwardOnly)
{
	struct
	{
		MultiXactId next;
		MultiXactOffset offset;
		MultiXactId given_next;
		MultiXactOffset given_offset;
		MultiXactId want_next;
		MultiXactOffset want_offset;
	} cases[] = {
		{10, 100, 20, 50, 20, 100},
		{10, 100, 5, 200, 10, 200},
		{10, 100, 0xFFFFFFF0u, 100, 10, 100},	/* far behind, not ahead */
		{0xFFFFFFF0u, 0xFFFFFF00u, 2, 5, 2, 5},	/* ahead across the wrap */
	};

	for (const auto &c : cases)
	{
		MultiXactSetNextMXact(c.next, c.offset);
		MultiXactAdvanceNextMXact(c.given_next, c.given_offset);
		EXPECT_EQ(MultiXactShared->next_multi, c.want_next) << c.given_next;
		EXPECT_EQ(MultiXactShared->next_offset, c.want_offset) << c.given_offset;
	}

	MultiXactAdvanceOldest(1, 77);
	EXPECT_EQ(MultiXactShared->oldest_multi_db, kTemplateDb) << "not newer: limits unchanged";
	MultiXactAdvanceOldest(3, 77);
	EXPECT_EQ(MultiXactShared->oldest_multi, 3u);
	EXPECT_EQ(MultiXactShared->oldest_multi_db, 77u);
}

TEST_F(MultiXactTest, BinaryUpgradeMakesTheNextIdsOffsetsPage)
{
	MultiXactSetNextMXact(7 * 65536 + 5, 0);
	EXPECT_LT(file_size("vq_multixact/offsets/0007"), 0) << "only in binary-upgrade mode";

	IsBinaryUpgrade = true;
	MultiXactSetNextMXact(7 * 65536 + 5, 0);
	EXPECT_EQ(file_size("vq_multixact/offsets/0007"), 8192);
	EXPECT_EQ(create(lockers(100, 1)), 7 * 65536u + 5);
}

/*
 * Replay: the records written while creating rebuild the logs byte for
 * byte (the zero-page records clear the pages first) and move the next
 * multixact, offset and transaction id past what the records name.
 */
TEST_F(MultiXactTest, ReplayOfTheRecordsRebuildsTheLogs)
{
	MultiXactSetNextMXact(1, 1630);

	WalPosition before = GetXLogInsertRecPtr();
	MultiXactId first = create(lockers(4000, 3));
	MultiXactId across = create(lockers(5000, 10));		/* into members page 1 */

	std::vector<StoredRecord> records = wal_records_of(RM_MULTIXACT_ID, before, GetXLogInsertRecPtr());

	ASSERT_EQ(records.size(), 4u) << "zero offsets page 0, create, zero members page 1, create";

	const StoredRecord &create_first = records[1];
	std::string body = create_first.body;

	ASSERT_EQ(body.size(), 12 + 3 * 8u);
	EXPECT_EQ(word_at(body, 0), first);
	EXPECT_EQ(word_at(body, 4), 1630u);
	EXPECT_EQ(word_at(body, 8), 3u);
	EXPECT_EQ(word_at(body, 12), 4000u);
	EXPECT_EQ(word_at(body, 16), static_cast<uint32>(MXMODE_FOR_KEY_SHARE));
	EXPECT_EQ(word_at(body, 28), 4002u);

	CheckPointMultiXact();

	std::string offsets = read_file("vq_multixact/offsets/0000");
	std::string members = read_file("vq_multixact/members/0000");

	NextTransaction();
	MultiXactSetNextMXact(1, 0);
	ShmemVariableCache->nextXid = 4500;
	InRecovery = true;

	auto		replay = [](const StoredRecord &rec) {
		std::string bytes(reinterpret_cast<const char *>(&rec.header), sizeof(rec.header));

		bytes += rec.body;
		RmgrTable[RM_MULTIXACT_ID].rm_redo(rec.start, reinterpret_cast<WalRecordHeader *>(bytes.data()));
	};

	for (const StoredRecord &rec : records)
		if ((rec.header.xl_info & ~XLR_INFO_MASK) != MULTIXACT_CREATE)
			replay(rec);
	EXPECT_EQ(read_file("vq_multixact/offsets/0000"), std::string(8192, '\0')) << "zeroed and written";
	EXPECT_EQ(read_file("vq_multixact/members/0000").substr(8192), std::string(8192, '\0'));

	for (const StoredRecord &rec : records)
		if ((rec.header.xl_info & ~XLR_INFO_MASK) == MULTIXACT_CREATE)
			replay(rec);
	InRecovery = false;

	EXPECT_EQ(ReadNextMultiXactId(), across + 1);
	EXPECT_EQ(MultiXactShared->next_offset, 1643u);
	EXPECT_EQ(ShmemVariableCache->nextXid, 5010u) << "past the newest member";
	CheckPointMultiXact();
	EXPECT_EQ(read_file("vq_multixact/offsets/0000"), offsets);
	EXPECT_EQ(read_file("vq_multixact/members/0000"), members);
	EXPECT_EQ(members_of(across), lockers(5000, 10));

	/* An older transaction counter is not moved back. */
	ShmemVariableCache->nextXid = 9000;
	InRecovery = true;
	replay(records[3]);
	InRecovery = false;
	EXPECT_EQ(ShmemVariableCache->nextXid, 9000u);

	StoredRecord other = records[0];

	other.header.xl_info = 0x30;
	EXPECT_EXIT({
		emit_log_hook = nullptr;
		replay(other);
	}, ::testing::KilledBySignal(SIGABRT), death_pattern({"PANIC:  multixact_redo: unknown op code 48"}));
}

TEST_F(MultiXactTest, Texts)
{
	struct
	{
		MultiXactMemberMode mode;
		const char *text;
	} modes[] = {
		{MXMODE_FOR_KEY_SHARE, "keysh"}, {MXMODE_FOR_SHARE, "sh"}, {MXMODE_FOR_NO_KEY_UPDATE, "fornokeyupd"},
		{MXMODE_FOR_UPDATE, "forupd"}, {MXMODE_NO_KEY_UPDATE, "nokeyupd"}, {MXMODE_UPDATE, "upd"},
	};

	for (const auto &m : modes)
		EXPECT_STREQ(mxstatus_to_string(m.mode), m.text);

	CaughtError e = catch_error([] { (void) mxstatus_to_string(static_cast<MultiXactMemberMode>(7)); });

	EXPECT_EQ(e.message, "unrecognized multixact status 7");

	MultiXactMember members[] = {{10, MXMODE_FOR_SHARE}, {11, MXMODE_UPDATE}};

	EXPECT_STREQ(mxid_to_string(5, 2, members), "5 2[10 (sh), 11 (upd)]");
	EXPECT_STREQ(mxid_to_string(6, 1, members), "6 1[10 (sh)]");
}

/* The rows of vq_get_multixact_members, decoded; or the error. */
std::vector<std::string>
sql_members(MultiXactId multi)
{
	std::vector<std::string> rows;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		SetCall call;
		TupleDesc	desc = CreateTemplateTupleDesc(2, false);

		TupleDescInitEntry(desc, 1, "xid", 28, -1, 0);
		TupleDescInitEntry(desc, 2, "mode", 25, -1, 0);
		fmgr_info(fn_oid::vq_get_multixact_members, &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, call.resultinfo());
		frame.arg[0] = UInt32GetDatum(multi);
		frame.argnull[0] = false;
		call.run(&frame, [](FunctionCallFrame *) {}, [&](Datum row, bool) {
			auto	   *header = reinterpret_cast<HeapTupleHeaderData *>(DatumGetPointer(row));
			HeapTupleData tuple{};
			Datum		values[2];
			bool		nulls[2];

			EXPECT_GE(header->t_choice.t_datum.datum_typmod, 0) << "a registered record type";
			tuple.t_len = HeapTupleHeaderGetDatumLength(header);
			tuple.t_data = header;
			heap_deform_tuple(&tuple, desc, values, nulls);
			rows.push_back(std::to_string(DatumGetUInt32(values[0])) + " " +
						   text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[1]))));
		}, 100);
	});

	if (e.raised)
		rows.push_back("ERROR " + std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message);
	return rows;
}

TEST_F(MultiXactTest, SqlFunctionListsTheMembers)
{
	MultiXactId multi = MultiXactIdCreate(31, MXMODE_UPDATE, 30, MXMODE_FOR_KEY_SHARE);

	NextTransaction();
	EXPECT_EQ(sql_members(multi), (std::vector<std::string>{"30 keysh", "31 upd"}));
	EXPECT_EQ(sql_members(0), (std::vector<std::string>{"ERROR 22023: invalid MultiXactId: 0"}));
	EXPECT_EQ(sql_members(multi + 5), (std::vector<std::string>{
		"ERROR XX000: MultiXactId " + std::to_string(multi + 5) + " has not been created yet -- apparent wraparound"}));
}

}								/* namespace */
