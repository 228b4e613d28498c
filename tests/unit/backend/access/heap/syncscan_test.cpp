/*
 * syncscan_test.cpp
 *	  Shared start points of sequential scans: where a new scan starts after
 *	  another one reported, truncation, the reporting interval, the
 *	  replacement of the least recently used relation, reports that skip a
 *	  busy list instead of waiting, across processes, and which scans take
 *	  a shared start point at all.
 */
#include "multiproc.h"
#include "vq_test_relation.h"

#include "access/syncscan.h"
#include "storage/lwlock.h"
#include "utils/guc.h"

#include <string>

namespace
{

/* A relation entry with only the file identity the list keys on. */
RelationData
relation_with_file(Oid relNode)
{
	RelationData rel = {};

	rel.fileLocator = RelFileNode{1663, 16384, relNode};
	rel.classRow = vq_test_class_row("t");
	return rel;
}

} // namespace

/* argv: relation file number, block; reports the block and ends. */
VQ_MULTIPROC_ROLE(report_location)
{
	CHILD_CHECK(argc == 3);
	RelationData rel = relation_with_file(static_cast<Oid>(std::stoul(argv[1])));

	ss_report_location(&rel, static_cast<BlockNumber>(std::stoul(argv[2])));
	CHILD_CHECK(!LWLockHeldByMe(SyncScanLWLock));
	return 0;
}

class SyncScanTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		settings_.shared_buffers = 128;		/* a quarter of the pool is 32 blocks */
		StartSharedMemory();
	}
};

TEST_F(SyncScanTest, ListTakesTwentyRelationsInItsSize)
{
	EXPECT_EQ(SyncScanShmemSize(), 656u);
}

TEST_F(SyncScanTest, NewScanStartsAtTheReportedBlockUnlessTheTableShrank)
{
	RelationData rel = relation_with_file(20000);

	/* Not in the list yet: the first scan starts at the beginning. */
	EXPECT_EQ(ss_get_location(&rel, 100), 0u);

	ss_report_location(&rel, 32);

	struct
	{
		BlockNumber nblocks;
		BlockNumber start;
	}			cases[] = {
		{100, 32},
		{33, 32},
		{32, 0},				/* the reported block is past the end now */
		{20, 0},
		{100, 32},				/* a shrunken view does not forget the location */
	};
	for (const auto &c : cases)
		EXPECT_EQ(ss_get_location(&rel, c.nblocks), c.start) << "nblocks " << c.nblocks;
}

TEST_F(SyncScanTest, SecondScanOfALargeTableStartsWhereTheFirstIs)
{
	RelationData rel = relation_with_file(20001);
	const BlockNumber nblocks = 1000;

	/* A first scan starts and reports each block it moves to, up to block 57. */
	BlockNumber first_start = ss_get_location(&rel, nblocks);

	ASSERT_EQ(first_start, 0u);
	for (BlockNumber block = first_start + 1; block <= 57; block++)
		ss_report_location(&rel, block);

	/* The second scan joins it at the last reported block. */
	EXPECT_EQ(ss_get_location(&rel, nblocks), 48u);

	/* A scan that started there wraps at the end and keeps reporting. */
	for (BlockNumber block = 990; block < nblocks; block++)
		ss_report_location(&rel, block);
	ss_report_location(&rel, 0);
	for (BlockNumber block = 1; block < 10; block++)
		ss_report_location(&rel, block);
	EXPECT_EQ(ss_get_location(&rel, nblocks), 0u);
	ss_report_location(&rel, 16);
	EXPECT_EQ(ss_get_location(&rel, nblocks), 16u);
}

TEST_F(SyncScanTest, OnlyEverySixteenthBlockIsRecorded)
{
	RelationData rel = relation_with_file(20002);

	ss_report_location(&rel, 64);

	struct
	{
		BlockNumber reported;
		BlockNumber start;		/* where a new scan starts afterwards */
	}			cases[] = {
		{1, 64}, {15, 64}, {16, 16}, {17, 16}, {31, 16}, {33, 16}, {48, 48}, {0, 0},
	};
	for (const auto &c : cases)
	{
		ss_report_location(&rel, c.reported);
		EXPECT_EQ(ss_get_location(&rel, 1000), c.start) << "after reporting " << c.reported;
	}
}

TEST_F(SyncScanTest, TwentyFirstRelationReplacesTheLeastRecentlyUsed)
{
	constexpr int kRelations = 21;
	RelationData rels[kRelations];

	for (int i = 0; i < kRelations; i++)
		rels[i] = relation_with_file(static_cast<Oid>(30000 + i));

	/* Twenty relations fill the list, the first one entered least recently. */
	for (int i = 0; i < 20; i++)
		ss_report_location(&rels[i], 16 * static_cast<BlockNumber>(i + 1));

	/* Using the first again makes the second the least recently used. */
	EXPECT_EQ(ss_get_location(&rels[0], 1000), 16u);

	/* A new relation starts at 0 and takes the second one's place. */
	EXPECT_EQ(ss_get_location(&rels[20], 1000), 0u);

	/* Every other relation kept its location (asking for them evicts nothing). */
	EXPECT_EQ(ss_get_location(&rels[0], 1000), 16u);
	for (int i = 2; i < 20; i++)
		EXPECT_EQ(ss_get_location(&rels[i], 1000), 16u * static_cast<BlockNumber>(i + 1))
			<< "relation " << i;
	ss_report_location(&rels[20], 160);
	EXPECT_EQ(ss_get_location(&rels[20], 1000), 160u);

	/* The second one was forgotten. */
	EXPECT_EQ(ss_get_location(&rels[1], 1000), 0u);
}

TEST_F(SyncScanTest, ReportSkipsABusyListWithoutWaiting)
{
	RelationData rel = relation_with_file(20003);

	/* While this process holds the list, another one's report must not wait for it. */
	LWLockAcquire(SyncScanLWLock, LW_EXCLUSIVE);
	int			busy = StartRole("report_location", {"20003", "32"});
	RoleResult	r = WaitOne(busy, 5000);

	LWLockRelease(SyncScanLWLock);
	EXPECT_EQ(r.exit_code, 0) << "the report waited for the busy list";
	EXPECT_EQ(ss_get_location(&rel, 100), 0u) << "a report to a busy list was recorded";

	/* With the list free the same report from another process is recorded. */
	StartRole("report_location", {"20003", "32"});
	for (const RoleResult &result : WaitAll())
		EXPECT_EQ(result.exit_code, 0) << result.role;
	EXPECT_EQ(ss_get_location(&rel, 100), 32u);
}

TEST_F(SyncScanTest, OnlyLargeAllowedScansOfSharedTablesStartAtTheSharedLocation)
{
	ASSERT_EQ(NBuffers / 4, 32);
	const bool	saved_setting = synchronize_seqscans;

	struct
	{
		const char *what;
		char		persistence;
		BlockNumber nblocks;
		bool		large;
		bool		allow_sync;
		bool		setting;
		bool		synchronized;
		BlockNumber start;
	}			cases[] = {
		{"a quarter of the pool", 'p', 32, false, true, true, false, 0},
		{"one block more", 'p', 33, true, true, true, true, 32},
		{"unlogged", 'u', 33, true, true, true, true, 32},
		{"temporary", 't', 1000, false, true, true, false, 0},
		{"caller does not allow it", 'p', 1000, true, false, true, false, 0},
		{"setting off", 'p', 1000, true, true, false, false, 0},
		{"large", 'p', 1000, true, true, true, true, 32},
	};
	for (const auto &c : cases)
	{
		RelationData rel = relation_with_file(20004);

		rel.classRow->relpersistence = c.persistence;
		ss_report_location(&rel, 32);	/* a first scan is at block 32 */
		synchronize_seqscans = c.setting;
		bool		synchronized = !c.synchronized;

		EXPECT_EQ(vq_sync_scan_start(&rel, c.nblocks, c.allow_sync, &synchronized), c.start)
			<< c.what;
		EXPECT_EQ(synchronized, c.synchronized) << c.what;
		EXPECT_EQ(vq_scan_is_large(&rel, c.nblocks), c.large) << c.what;
	}
	synchronize_seqscans = saved_setting;
}
