/*
 * Tests of the redo helpers: reading buffers by relation file identity
 * during replay, the minimal relation-cache entry, and the table of
 * invalid pages (tolerated and forgotten before the consistent point, a
 * PANIC after it).
 */
#include "vq_test_wal.h"
#include "wal_buffer_support.h"

#include <cstring>
#include <functional>

#include "access/xlog.h"
#include "access/xlogutils.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_control.h"
#include "storage/bufmgr.h"
#include "storage/buf_internals.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "utils/guc.h"

namespace
{

// Fixture that puts the process into the state of replay before the consistent point, and collects
// the text of each log message raised during a test, so that tests can check what the helpers
// logged as well as what they returned.
class XLogUtilsTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		wal_test_buffer_setup();
		(void) mkdir("base", 0700);
		// With InRecovery set and consistency not yet reached, a reference to a missing page is
		// recorded instead of ending in a PANIC. A test that wants the PANIC on reference sets
		// reachedConsistency itself.
		InRecovery = true;
		reachedConsistency = false;
		saved_log_level_ = log_min_messages;
		// The lowered level lets DEBUG2 messages through to the hook. ForgettingIsLoggedAtDebug2
		// depends on this.
		log_min_messages = DEBUG2;
		saved_hook_ = emit_log_hook;
		// Must be set before the hook is installed, since the hook dereferences current_ without a
		// check.
		current_ = this;
		// The hook is a plain function pointer, so the lambda can't capture the fixture and goes
		// through the static current_. Clearing output_to_server keeps the collected messages out
		// of the server log.
		emit_log_hook = [](ErrorData *edata) {
			current_->reports.push_back(edata->message ? edata->message : "");
			edata->output_to_server = false;
		};
	}
	void TearDown() override
	{
		// The hook goes back first, so the messages of the clean-up below no longer land in
		// reports.
		emit_log_hook = saved_hook_;
		log_min_messages = saved_log_level_;
		/* Leave no table behind for the next test, nor a sync request for its files. */
		reachedConsistency = false;
		for (Oid db : {kDb, kOtherDb})
		{
			XLogDropDatabase(db);
			ForgetDatabaseFsyncRequests(db);
		}
		// Both databases that node() is used with have been dropped above, so the table is empty
		// here and the check passes without a PANIC. An entry under a third database OID would
		// survive the loop and fail at this point.
		XLogCheckInvalidPages();
		InRecovery = false;
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	bool reported(const std::string &message) const
	{
		// Compares whole messages, not substrings, so callers must build the complete text
		// including the relation path.
		for (const std::string &r : reports)
			if (r == message)
				return true;
		return false;
	}

	static constexpr Oid kDb = 5;
	static constexpr Oid kOtherDb = 6;

	static RelFileNode node(Oid rel, Oid db = kDb)
	{
		// Everything lives in the default tablespace, which is why the death tests can spell out
		// paths such as base/5/700 for node(700).
		return RelFileNode{tablespace_oid::vq_default, db, rel};
	}
	/* Creates the main fork with nblocks initialised pages, each with prune id `mark`. */
	static void make_relation(RelFileNode rnode, BlockNumber nblocks, TransactionId mark = 0)
	{
		// Pages are written through the storage manager and not through shared buffers, so a later
		// read of the relation by the redo helpers has to fetch them from the file.
		SMgrRelation reln = smgropen(rnode, InvalidBackendId);
		char		page[BLCKSZ];

		smgrcreate(reln, MAIN_FORKNUM, false);
		for (BlockNumber b = 0; b < nblocks; b++)
		{
			memset(page, 0, sizeof page);
			PageInit(page, BLCKSZ, 0);
			// The prune id serves purely as a label here: a test reads it back to tell which
			// version of a page, or which relation's page, a buffer holds.
			PageHeaderOf(page)->pd_prune_xid = mark;
			// Computed last, because the checksum has to cover the mark set just above. It also
			// takes the block number, so a page image can't be reused for another block without
			// computing it again.
			PageSetChecksumInplace(page, b);
			smgrextend(reln, MAIN_FORKNUM, b, page, false);
		}
	}
	static BlockNumber nblocks(RelFileNode rnode)
	{
		return smgrnblocks(smgropen(rnode, InvalidBackendId), MAIN_FORKNUM);
	}
	int			saved_log_level_ = WARNING;
	emit_log_hook_type saved_hook_ = nullptr;
	std::vector<std::string> reports;
	static inline XLogUtilsTest *current_ = nullptr;
};

TEST_F(XLogUtilsTest, ExistingPageIsReadPinned)
{
	make_relation(node(100), 3);

	// Block 2 is the last of the three blocks. The false argument asks for the existing contents,
	// not for a page to be initialised.
	Buffer		buf = XLogReadBuffer(node(100), 2, false);

	ASSERT_NE(buf, InvalidBuffer);
	EXPECT_EQ(BufferGetBlockNumber(buf), 2u);
	EXPECT_FALSE(PageIsNew(BufferGetPage(buf)));
	// The buffer comes back both locked and pinned, so both have to be given up.
	UnlockReleaseBuffer(buf);
	EXPECT_FALSE(XLogHaveInvalidPages());
}

TEST_F(XLogUtilsTest, MissingPageIsRecordedAndForgottenByLaterTruncationOrDrop)
{
	/* How the reference is made, and what forgets it. */
	struct Case
	{
		const char *what;
		BlockNumber existing;	/* blocks the relation has */
		BlockNumber referenced;
		std::function<void(RelFileNode)> forget;
		// True if the forget step must leave the table of invalid pages empty.
		bool		forgotten;
	};
	// Truncation to N blocks forgets the references to blocks N and up. With block 5 referenced,
	// truncating to 5 removes the entry (5 >= 5), while truncating to 6 keeps it (5 < 6). The
	// cases that expect false each miss the entry in one respect: the length, the fork, the
	// relation, the database or the tablespace.
	const Case	cases[] = {
		{"missing block, relation dropped", 1, 5,
		 [](RelFileNode n) { XLogDropRelation(n, MAIN_FORKNUM); }, true},
		{"missing block, truncated below it", 1, 5,
		 [](RelFileNode n) { XLogTruncateRelation(n, MAIN_FORKNUM, 5); }, true},
		{"missing block, truncated above it", 1, 5,
		 [](RelFileNode n) { XLogTruncateRelation(n, MAIN_FORKNUM, 6); }, false},
		{"missing block, other fork dropped", 1, 5,
		 [](RelFileNode n) { XLogDropRelation(n, FSM_FORKNUM); }, false},
		{"missing block, other relation dropped", 1, 5,
		 [](RelFileNode n) { XLogDropRelation(node(n.relNode + 1), MAIN_FORKNUM); }, false},
		{"missing block, database dropped", 1, 5,
		 [](RelFileNode n) { XLogDropDatabase(n.dbNode); }, true},
		{"missing block, other database dropped", 1, 5,
		 [](RelFileNode) { XLogDropDatabase(kOtherDb); }, false},
		{"missing block, database dropped in its tablespace", 1, 5,
		 [](RelFileNode n) { XLogDropDatabaseInTablespace(n.dbNode, n.spcNode); }, true},
		{"missing block, database dropped in another tablespace", 1, 5,
		 [](RelFileNode n) { XLogDropDatabaseInTablespace(n.dbNode, n.spcNode + 1); }, false},
		{"file missing altogether", 0, 0,
		 [](RelFileNode n) { XLogDropRelation(n, MAIN_FORKNUM); }, true},
	};
	Oid			rel = 200;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// A new relation number per case (200, 201, ...) keeps the files left by one case from
		// changing what the next one finds.
		RelFileNode n = node(rel++);

		// With existing at 0 no file is made here. The read below creates the empty fork, and the
		// later length check then sees 0 blocks.
		if (c.existing > 0)
			make_relation(n, c.existing);
		// Dropped so that the message looked for below can only come from this case's read.
		reports.clear();
		EXPECT_EQ(XLogReadBuffer(n, c.referenced, false), InvalidBuffer);
		EXPECT_TRUE(XLogHaveInvalidPages());
		char	   *path = relpathbackend(n, InvalidBackendId, MAIN_FORKNUM);

		EXPECT_TRUE(reported(std::string("page ") + std::to_string(c.referenced) +
							 " of relation " + path + " does not exist"));
		pfree(path);
		/* The fork file was created for records that come before a drop. */
		EXPECT_EQ(nblocks(n), c.existing);

		c.forget(n);
		EXPECT_EQ(XLogHaveInvalidPages(), !c.forgotten);
		// Cases that expect false still have their entry at this point. Dropping the right
		// relation removes it, so the next case starts with an empty table; for the other cases
		// this is a no-op.
		XLogDropRelation(n, MAIN_FORKNUM);
		EXPECT_FALSE(XLogHaveInvalidPages());
	}
}

TEST_F(XLogUtilsTest, UninitialisedPageIsRecordedAsPresent)
{
	RelFileNode n = node(300);
	SMgrRelation reln = smgropen(n, InvalidBackendId);
	char		zero[BLCKSZ] = {};

	make_relation(n, 1);
	// Block 1 now lies inside the file, after the initialised block 0, but is all zeros. It is
	// therefore reported as uninitialized and not as missing.
	smgrextend(reln, MAIN_FORKNUM, 1, zero, false);	/* a never-initialised page */

	EXPECT_EQ(XLogReadBuffer(n, 1, false), InvalidBuffer);
	EXPECT_TRUE(XLogHaveInvalidPages());

	char	   *path = relpathbackend(n, InvalidBackendId, MAIN_FORKNUM);

	EXPECT_TRUE(reported(std::string("page 1 of relation ") + path + " is uninitialized"));
	pfree(path);
	// Truncating to one block keeps block 0 and cuts off block 1, so the entry for block 1 goes
	// away.
	XLogTruncateRelation(n, MAIN_FORKNUM, 1);
	EXPECT_FALSE(XLogHaveInvalidPages());
}

TEST_F(XLogUtilsTest, NormalWithoutWalCheckRecordsNothing)
{
	make_relation(node(400), 1);
	// Block 3 is beyond the single existing block. This mode just returns InvalidBuffer: it
	// neither records the reference nor extends the file, which the two checks below confirm.
	EXPECT_EQ(XLogReadBufferExtended(node(400), MAIN_FORKNUM, 3, RBM_NORMAL_NO_LOG), InvalidBuffer);
	EXPECT_FALSE(XLogHaveInvalidPages());
	EXPECT_EQ(nblocks(node(400)), 1u);
}

TEST_F(XLogUtilsTest, InitExtendsWithZeroPagesUpToTheBlock)
{
	RelFileNode n = node(500);

	make_relation(n, 1);

	// The relation has one block and block 4 is asked for with init, so blocks 1 to 4 are added
	// and the length becomes 5. The returned page is still zero; initialising it is left to the
	// caller.
	Buffer		buf = XLogReadBuffer(n, 4, true);

	ASSERT_NE(buf, InvalidBuffer);
	EXPECT_EQ(BufferGetBlockNumber(buf), 4u);
	EXPECT_EQ(nblocks(n), 5u);
	EXPECT_TRUE(PageIsNew(BufferGetPage(buf)));
	/* Returned exclusively locked: a cleanup-lock request would fail only on pins, not on locks. */
	PageInit(BufferGetPage(buf), BLCKSZ, 0);
	// Without the dirty mark the flush below would not write the initialised page, and the read of
	// block 4 at the end would find zeros.
	MarkBufferDirty(buf);
	UnlockReleaseBuffer(buf);
	EXPECT_FALSE(XLogHaveInvalidPages());
	// The checks below read the file through smgrread, which doesn't look at shared buffers, so
	// the page has to be written out first.
	FlushDatabaseBuffers(kDb);

	/* The pages in between are zero, the initialised one reads back. */
	SMgrRelation reln = smgropen(n, InvalidBackendId);
	char		page[BLCKSZ];
	const char	zero[BLCKSZ] = {};

	for (BlockNumber b = 1; b < 4; b++)
	{
		smgrread(reln, MAIN_FORKNUM, b, page);
		EXPECT_EQ(memcmp(page, zero, BLCKSZ), 0) << "block " << b;
	}
	smgrread(reln, MAIN_FORKNUM, 4, page);
	EXPECT_FALSE(PageIsNew(page));
}

/*
 * Redo tries the buffer it found last for a fork before the mapping lookup.
 * That buffer may hold another page by the next record: the relation was
 * dropped (and made again), or the buffer was reused for another page.
 */
TEST_F(XLogUtilsTest, RememberedBufferIsUsedOnlyWhileItHoldsThePage)
{
	const RelFileNode n = node(600);
	const RelFileNode other = node(601);
	// Three distinct marks, so that a wrong page shows which mistake was made: kFirst after a
	// remake means a stale buffer, kOther means the page of the other relation.
	constexpr TransactionId kFirst = 1111, kSecond = 2222, kOther = 3333;

	struct Case
	{
		const char *what;
		/* Leaves the remembered buffer without n's block 0; returns the mark the block must show. */
		std::function<TransactionId(Buffer remembered)> change;
	};
	const Case	cases[] = {
		{"same block read again", [](Buffer) { return kFirst; }},
		{"relation dropped and made again",
		 [&](Buffer) {
			 // The new relation has the same identity and block number as the old one, so only the
			 // mark (2222 in place of 1111) tells whether the old page was served.
			 smgrdounlink(smgropen(n, InvalidBackendId), true);
			 make_relation(n, 1, kSecond);
			 return kSecond;
		 }},
		{"buffer reused for another relation's page",
		 [&](Buffer remembered) {
			 RelFileNodeWithBackend rnode{n, InvalidBackendId};

			 // Frees the remembered buffer but leaves the file of n alone, so block 0 must still
			 // read back with kFirst afterwards.
			 DropRelFileNodesAllBuffers(&rnode, 1);
			 // One page more than the buffer pool holds, so that reading them all puts enough
			 // pressure on the pool to reach the remembered buffer.
			 make_relation(other, static_cast<BlockNumber>(NBuffers) + 1, kOther);
			 /* Outside redo, so the remembered buffer stays n's; read until the buffer is taken. */
			 bool		taken = false;

			 for (BlockNumber b = 0; b <= static_cast<BlockNumber>(NBuffers) && !taken; b++)
			 {
				 Buffer		buf = ReadBufferWithoutRelcache(other, MAIN_FORKNUM, b, RBM_NORMAL, nullptr);

				 taken = buf == remembered;
				 // Released at once; pins kept through the loop would use up the pool before the
				 // wanted buffer came round.
				 ReleaseBuffer(buf);
			 }
			 EXPECT_TRUE(taken) << "the remembered buffer was never reused";
			 return kFirst;
		 }},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		make_relation(n, 1, kFirst);

		Buffer		first = XLogReadBuffer(n, 0, false);

		ASSERT_NE(first, InvalidBuffer);
		EXPECT_EQ(PageHeaderOf(BufferGetPage(first))->pd_prune_xid, kFirst);
		// The pin has to go before the change step, which drops or replaces this buffer. From here
		// on, first is just a buffer number with no claim on its contents.
		UnlockReleaseBuffer(first);

		const TransactionId expected = c.change(first);
		Buffer		again = XLogReadBuffer(n, 0, false);

		ASSERT_NE(again, InvalidBuffer);

		RelFileNode tag_node;
		ForkId		tag_fork;
		BlockNumber tag_block;

		// The buffer number alone proves nothing, since it may be the same or a different one. The
		// tag shows which page the buffer is mapped to, and the mark below shows that the contents
		// belong to it.
		BufferGetTag(again, &tag_node, &tag_fork, &tag_block);
		EXPECT_EQ(tag_node.relNode, n.relNode);
		EXPECT_EQ(tag_fork, MAIN_FORKNUM);
		EXPECT_EQ(tag_block, 0u);
		EXPECT_EQ(PageHeaderOf(BufferGetPage(again))->pd_prune_xid, expected);
		UnlockReleaseBuffer(again);

		// The next case makes n again from block 0, so its file has to be gone. The other relation
		// exists only after the last case, so this unlink must put up with a missing file.
		for (RelFileNode gone : {n, other})
			smgrdounlink(smgropen(gone, InvalidBackendId), true);
	}
}

/* vq_pin_remembered_buffer pins only a buffer that holds exactly the valid page asked for. */
TEST_F(XLogUtilsTest, RecentBufferIsPinnedOnlyForItsOwnValidPage)
{
	const RelFileNode n = node(610);

	make_relation(n, 2);

	Buffer		buf = ReadBufferWithoutRelcache(n, MAIN_FORKNUM, 1, RBM_NORMAL, nullptr);

	// The page stays valid and mapped in the buffer after this, just without a pin. The calls
	// below then differ from the right one in a single argument: the block, the fork, the
	// relation, or a buffer number below or above the valid range.
	ReleaseBuffer(buf);
	EXPECT_FALSE(vq_pin_remembered_buffer(n, MAIN_FORKNUM, 0, buf));
	EXPECT_FALSE(vq_pin_remembered_buffer(n, FSM_FORKNUM, 1, buf));
	EXPECT_FALSE(vq_pin_remembered_buffer(node(611), MAIN_FORKNUM, 1, buf));
	EXPECT_FALSE(vq_pin_remembered_buffer(n, MAIN_FORKNUM, 1, InvalidBuffer));
	EXPECT_FALSE(vq_pin_remembered_buffer(n, MAIN_FORKNUM, 1, NBuffers + 1));
	// A refused attempt must not leave a pin behind. Buffer numbers start at 1 and the descriptor
	// array at 0, hence the subtraction.
	EXPECT_EQ(BufferDescriptors[buf - 1].refcount, 0u);
	ASSERT_TRUE(vq_pin_remembered_buffer(n, MAIN_FORKNUM, 1, buf));
	EXPECT_EQ(BufferDescriptors[buf - 1].refcount, 1u);
	ReleaseBuffer(buf);
	EXPECT_EQ(BufferDescriptors[buf - 1].refcount, 0u);

	RelFileNodeWithBackend rnode{n, InvalidBackendId};

	DropRelFileNodesAllBuffers(&rnode, 1);
	// Same arguments as the successful call above, but the buffer no longer holds a valid page, so
	// it must be refused.
	EXPECT_FALSE(vq_pin_remembered_buffer(n, MAIN_FORKNUM, 1, buf));
	smgrdounlink(smgropen(n, InvalidBackendId), true);
}

TEST_F(XLogUtilsTest, DroppingADatabaseForgetsThePagesOfAllItsRelations)
{
	// None of these relations has a file, so block 7 is missing in each and three entries are made
	// under one database.
	for (Oid rel : {600u, 601u, 602u})
		EXPECT_EQ(XLogReadBuffer(node(rel), 7, false), InvalidBuffer);
	EXPECT_EQ(XLogReadBuffer(node(603, kOtherDb), 7, false), InvalidBuffer);

	XLogDropDatabase(kDb);
	EXPECT_TRUE(XLogHaveInvalidPages());	/* the other database's page stays */
	XLogDropDatabase(kOtherDb);
	EXPECT_FALSE(XLogHaveInvalidPages());
}

TEST_F(XLogUtilsTest, ForgettingIsLoggedAtDebug2)
{
	RelFileNode n = node(650);

	EXPECT_EQ(XLogReadBuffer(n, 2, false), InvalidBuffer);
	XLogDropRelation(n, MAIN_FORKNUM);

	char	   *path = relpathbackend(n, InvalidBackendId, MAIN_FORKNUM);

	EXPECT_TRUE(reported(std::string("page 2 of relation ") + path + " has been dropped"));
	pfree(path);
}

using XLogUtilsDeathTest = XLogUtilsTest;

TEST_F(XLogUtilsDeathTest, RemainingInvalidPageAtConsistencyPanics)
{
	RelFileNode n = node(700);

	/* The first reference decides the flag: missing, then seen again. */
	EXPECT_EQ(XLogReadBuffer(n, 3, false), InvalidBuffer);
	// The repeated reference must return InvalidBuffer again without a PANIC, as consistency is
	// still not reached.
	EXPECT_EQ(XLogReadBuffer(n, 3, false), InvalidBuffer);
	// The block runs in a child process. The saved hook is put back there because the fixture's
	// hook would keep the messages off the server log, and the pattern is matched against what the
	// child prints.
	EXPECT_DEATH({
		emit_log_hook = saved_hook_;
		XLogCheckInvalidPages();
	}, "WARNING: +page 3 of relation base/5/700 does not exist(.|\n)*PANIC: +WAL contains references to invalid pages");
	// The child's death doesn't touch the table in this process, so the entry is still here and
	// has to be dropped.
	XLogDropRelation(n, MAIN_FORKNUM);
}

TEST_F(XLogUtilsDeathTest, ReferenceAfterConsistencyPanicsAtOnce)
{
	EXPECT_DEATH({
		emit_log_hook = saved_hook_;
		reachedConsistency = true;
		(void) XLogReadBuffer(node(800), 0, false);
	}, "WARNING: +page 0 of relation base/5/800 does not exist(.|\n)*PANIC: +WAL contains references to invalid pages");
	// The flag was set and the page referenced in the child alone, so this process has nothing
	// recorded.
	EXPECT_FALSE(XLogHaveInvalidPages());
}

TEST_F(XLogUtilsTest, CheckWithNothingRecordedPasses)
{
	EXPECT_EQ(XLogReadBuffer(node(900), 1, false), InvalidBuffer);
	XLogDropRelation(node(900), MAIN_FORKNUM);
	XLogCheckInvalidPages();	/* an empty table is destroyed, no panic */
	EXPECT_FALSE(XLogHaveInvalidPages());
}

TEST_F(XLogUtilsTest, FakeRelcacheEntry)
{
	RelFileNode n = node(4242);
	Relation	rel = CreateFakeRelcacheEntry(n);

	// The entry has no catalog row to take a name from, so the relation number in decimal stands
	// in for it.
	EXPECT_STREQ(RelationGetRelationName(rel), "4242");
	EXPECT_EQ(rel->classRow->relpersistence, RELPERSISTENCE_PERMANENT);
	EXPECT_EQ(rel->tempBackend, InvalidBackendId);
	EXPECT_EQ(rel->lockInfo.lockRelId.dbId, kDb);
	EXPECT_EQ(rel->lockInfo.lockRelId.relId, 4242u);
	EXPECT_EQ(rel->fileLocator.relNode, 4242u);
	// No storage handle is attached on creation; the test attaches one itself below.
	EXPECT_EQ(rel->storage, nullptr);

	/* Freeing detaches the storage handle it owns. */
	SMgrRelation reln = smgropen(n, InvalidBackendId);

	// Links the two both ways: rel->storage points to the handle and the handle's smgr_owner
	// points back at that field. Freeing the entry must clear the back link, or the handle would
	// be left pointing into freed memory.
	smgrsetowner(&rel->storage, reln);
	FreeFakeRelcacheEntry(rel);
	EXPECT_EQ(reln->smgr_owner, nullptr);
}

}								/* namespace */
