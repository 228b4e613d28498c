/*
 * The records GIN writes, read back from the log of a session of the test
 * cluster: the bodies of the record kinds byte by byte, with reserved
 * bytes and the unused tail of split payloads zero; and a workload of
 * pending-list inserts, a clean-up, direct inserts that split entry and
 * posting pages, and a vacuum that deletes posting pages, replayed onto
 * the index as the build left it, gives the same pages with LSNs and hint
 * bits masked, twice.
 */
#include "gin_test_support.h"

#include "access/rmgr.h"
#include "access/xlogutils.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{

bool
is_dead(ItemPointer tid, void *state)
{
	const std::set<uint32> *dead = static_cast<const std::set<uint32> *>(state);

	return dead->count(ItemPointerGetBlockNumber(tid) * 100 + ItemPointerGetOffsetNumber(tid) - 1) != 0;
}

/*
 * What replay need not reproduce: the LSN, the header's hint flags, unused
 * space, and where on a slotted page its tuples stand (a vacuumed entry
 * leaf is rebuilt in another order of free space).
 */
std::string
masked(std::string page)
{
	Page		p = page.data();
	PageHeaderData *ph = reinterpret_cast<PageHeaderData *>(p);

	PageSetLSN(p, 0);
	ph->pd_flags = 0;
	if (PageIsNew(p))
		return page;
	if (!GinPageIsData(p) && !GinPageIsDeleted(p) && GinPageGetOpaque(p)->flags != GIN_META)
	{
		/* Slotted pages: the tuples in offset order, wherever on the page they stand. */
		std::string canonical(reinterpret_cast<const char *>(GinPageGetOpaque(p)), sizeof(GinPageSpecial));

		for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(p); off++)
		{
			ItemId		id = PageGetItemId(p, off);

			canonical += std::to_string(ItemIdGetLength(id)) + ":";
			canonical.append(PageGetItem(p, id), ItemIdGetLength(id));
		}
		return canonical;
	}
	if (GinPageIsData(p) && !GinPageIsDeleted(p))
	{
		Size		used = GinDataPageItemsOffset + GinPageGetOpaque(p)->maxoff * GinSizeOfDataPageItem(p);

		memset(p + used, 0, BLCKSZ - sizeof(GinPageSpecial) - used);
	}
	if (GinPageIsDeleted(p))
	{
		/* A deleted page's content is not read again. */
		GinPageSpecial s = *GinPageGetOpaque(p);

		memset(p + SizeOfPageHeaderData, 0, BLCKSZ - SizeOfPageHeaderData - sizeof(GinPageSpecial));
		s.rightlink = 0;
		s.maxoff = 0;
		*GinPageGetOpaque(p) = s;
		ph->pd_lower = ph->pd_upper = 0;
	}
	return page;
}

/* Where two pages first differ, for the failure message. */
std::string
first_difference(const std::string &a, const std::string &b)
{
	for (size_t i = 0; i < a.size() && i < b.size(); i++)
		if (a[i] != b[i])
			return "byte " + std::to_string(i) + ": " + std::to_string(static_cast<unsigned char>(a[i])) + " vs " +
				std::to_string(static_cast<unsigned char>(b[i]));
	return "equal";
}

/*
 * The log of 1500 direct inserts cut after the last split below the root,
 * so that its downlink insert is lost; and the index's pages as the build
 * left them, on which it replays.
 */
struct CutLog
{
	std::vector<StoredRecord> records;
	std::vector<std::string> base;
	GinWalSplit split;
};

/* The fixture with the steps of the cases of an incomplete split. */
class GinReplayTest : public GinIndexTest
{
protected:
	CutLog log_cut_after_a_split()
	{
		CutLog	cut;
		const std::vector<std::string> built = btree_test::snapshot_pages(index_, 2);
		const WalPosition start = btree_test::BTreeTestBase::next_record_start();

		begin();
		for (int32 k = 0; k < 1500; k++)
			insert_key(k, static_cast<uint32>(k), 1);
		commit();
		size_t		last_split = 0;

		for (const StoredRecord &rec : btree_test::records_since(start))
			if (rec.header.xl_rmid == RM_GIN_ID)
			{
				cut.records.push_back(rec);
				GinWalSplit d;

				memcpy(&d, rec.body.data(), std::min(sizeof d, rec.body.size()));
				if ((rec.header.xl_info & ~XLR_INFO_MASK) == XLOG_GIN_SPLIT && !d.isRootSplit)
					last_split = cut.records.size();
			}
		EXPECT_GT(last_split, 0u) << "a split below the root";
		cut.records.resize(last_split);
		if (!cut.records.empty())
			memcpy(&cut.split, cut.records.back().body.data(), sizeof cut.split);

		cut.base.assign(RelationGetNumberOfBlocks(index_), std::string(BLCKSZ, '\0'));
		cut.base[0] = built[0];
		cut.base[1] = built[1];
		return cut;
	}

	/* Replays the cut log onto the built pages; the split is left incomplete. */
	void replay_cut_log(const CutLog &cut)
	{
		btree_test::restore_pages(index_, cut.base);
		InRecovery = true;
		gin_xlog_startup();
		for (const StoredRecord &rec : cut.records)
		{
			btree_test::RedoRecord r = btree_test::redo_record(rec.header, rec.body);

			gin_redo(MAXALIGN(rec.end), r.header());
		}
	}
};

TEST_F(GinReplayTest, RecordBodiesAreLaidOutAsDocumentedWithZeroReserves)
{
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();

	begin();
	insert_row({1, 2}, 0);
	insert_key(7, 0, 5000);		/* a posting tree of five leaves */
	for (int32 k = 0; k < 600; k++)
		insert_key(1000 + k, static_cast<uint32>(k), 1);	/* entry-leaf splits */
	commit();
	begin();
	GinState	state;

	initGinState(&state, index_);
	ginInsertCleanup(&state, false, nullptr);
	std::set<uint32> dead;

	for (uint32 i = 1300; i < 2800; i++)
		dead.insert(i);	/* the second leaf empties */
	IndexVacuumRequest req{index_, false, false, DEBUG2, 0, nullptr};
	IndexVacuumStats *stats = index_bulk_delete(&req, nullptr, is_dead, &dead);

	(void) index_vacuum_cleanup(&req, stats);
	commit();

	std::map<uint8, int> kinds;
	const RelFileNode node = index_->fileLocator;

	for (const StoredRecord &rec : btree_test::records_since(start))
	{
		if (rec.header.xl_rmid != RM_GIN_ID)
			continue;
		const uint8 kind = rec.header.xl_info & ~XLR_INFO_MASK;
		const char *b = rec.body.data();

		kinds[kind]++;
		SCOPED_TRACE(testing::Message() << "kind " << int(kind));
		ASSERT_GE(rec.body.size(), sizeof(RelFileNode));
		EXPECT_EQ(memcmp(b, &node, sizeof node), 0);
		switch (kind)
		{
			case XLOG_GIN_CREATE_PTREE:
			{
				GinWalCreatePostingTree d;

				memcpy(&d, b, sizeof d);
				EXPECT_EQ(rec.body.size(), sizeof d + d.nitem * sizeof(ItemPointerData));
				EXPECT_LE(d.nitem, GinMaxLeafDataItems);
				break;
			}
			case XLOG_GIN_INSERT:
			{
				GinWalInsert d;

				memcpy(&d, b, sizeof d);
				EXPECT_EQ(d.reserved, 0);
				EXPECT_LE(d.isDelete, 1);
				if (d.isData)
					EXPECT_EQ(rec.body.size(), sizeof d + d.nitem * (d.isLeaf ? 6u : 10u));
				else
				{
					IndexTupleData t;

					memcpy(&t, b + sizeof d, sizeof t);
					EXPECT_EQ(rec.body.size(), sizeof d + IndexTupleSize(&t));
				}
				break;
			}
			case XLOG_GIN_SPLIT:
			{
				GinWalSplit d;

				memcpy(&d, b, sizeof d);
				EXPECT_EQ(d.reserved1, 0);
				EXPECT_EQ(d.reserved2, 0);
				EXPECT_NE(d.rootBlkno, InvalidBlockNumber);
				EXPECT_LT(d.separator, d.nitem);
				if (d.isData)
					EXPECT_EQ(rec.body.size(), sizeof d + MAXALIGN(d.nitem * (d.isLeaf ? 6u : 10u)));
				else
				{
					/* Tuples at 8-byte steps, then zeros to the end of the payload. */
					size_t		pos = sizeof d;

					for (int i = 0; i < d.nitem; i++)
					{
						IndexTupleData t;

						memcpy(&t, b + pos, sizeof t);
						pos += MAXALIGN(IndexTupleSize(&t));
					}
					ASSERT_LE(pos, rec.body.size());
					EXPECT_EQ(std::string(b + pos, rec.body.size() - pos),
							  std::string(rec.body.size() - pos, '\0'));
				}
				break;
			}
			case XLOG_GIN_UPDATE_META_PAGE:
			{
				GinWalUpdateMeta d;

				memcpy(&d, b, sizeof d);
				EXPECT_EQ(d.reserved1, 0u);
				EXPECT_EQ(d.reserved2, 0u);
				EXPECT_EQ(d.metadata.reserved1, 0u);
				EXPECT_EQ(d.metadata.ginVersion, 1);
				break;
			}
			case XLOG_GIN_INSERT_LISTPAGE:
			{
				GinWalListPage d;

				memcpy(&d, b, sizeof d);
				EXPECT_GT(d.ntuples, 0);
				break;
			}
			case XLOG_GIN_DELETE_LISTPAGE:
			{
				GinWalDeleteListPages d;

				ASSERT_EQ(rec.body.size(), sizeof d);
				memcpy(&d, b, sizeof d);
				EXPECT_EQ(d.reserved1, 0u);
				EXPECT_EQ(d.reserved2, 0u);
				EXPECT_EQ(d.metadata.head, InvalidBlockNumber);
				for (int i = d.ndeleted; i < GIN_NDELETE_AT_ONCE; i++)
					EXPECT_EQ(d.toDelete[i], 0u);
				break;
			}
			case XLOG_GIN_VACUUM_PAGE:
			{
				GinWalVacuumPage d;

				memcpy(&d, b, sizeof d);
				EXPECT_EQ(d.reserved, 0);
				break;
			}
			case XLOG_GIN_DELETE_PAGE:
			{
				GinWalDeletePage d;

				ASSERT_EQ(rec.body.size(), sizeof d);
				memcpy(&d, b, sizeof d);
				EXPECT_EQ(d.reserved, 0);
				EXPECT_NE(d.leftBlkno, InvalidBlockNumber);
				break;
			}
			default:
				ADD_FAILURE() << "unexpected kind";
		}
	}
	for (uint8 kind : {XLOG_GIN_CREATE_PTREE, XLOG_GIN_INSERT, XLOG_GIN_SPLIT, XLOG_GIN_VACUUM_PAGE,
					   XLOG_GIN_DELETE_PAGE, XLOG_GIN_UPDATE_META_PAGE, XLOG_GIN_INSERT_LISTPAGE,
					   XLOG_GIN_DELETE_LISTPAGE})
		EXPECT_GT(kinds[kind], 0) << "kind " << int(kind);
}

TEST_F(GinReplayTest, AWorkloadReplaysToTheSamePagesTwice)
{
	const std::vector<std::string> built = btree_test::snapshot_pages(index_, 2);
	const WalPosition start = btree_test::BTreeTestBase::next_record_start();

	begin();
	for (uint32 row = 0; row < 300; row++)
		insert_row({static_cast<int32>(row % 40), static_cast<int32>(row % 7 + 100)}, row);
	GinState	state;

	initGinState(&state, index_);
	ginInsertCleanup(&state, false, nullptr);
	insert_key(5, 1000, 3000);
	for (int32 k = 0; k < 700; k++)
		insert_key(2000 + k, static_cast<uint32>(k), 2);
	commit();

	begin();
	std::set<uint32> dead;

	for (uint32 i = 1000; i < 3500; i++)
		dead.insert(i);
	for (uint32 i = 0; i < 300; i += 3)
		dead.insert(i);
	IndexVacuumRequest req{index_, false, false, DEBUG2, 0, nullptr};

	(void) index_bulk_delete(&req, nullptr, is_dead, &dead);
	commit();

	const BlockNumber nblocks = RelationGetNumberOfBlocks(index_);

	ASSERT_GT(nblocks, 8u);
	const std::vector<std::string> after = btree_test::snapshot_pages(index_, nblocks);
	const std::vector<StoredRecord> records = btree_test::records_since(start);
	std::vector<std::string> base(nblocks, std::string(BLCKSZ, '\0'));

	base[0] = built[0];
	base[1] = built[1];
	btree_test::restore_pages(index_, base);
	for (int round = 0; round < 2; round++)
	{
		SCOPED_TRACE(round == 0 ? "first replay" : "replayed again");
		InRecovery = true;
		gin_xlog_startup();
		for (const StoredRecord &rec : records)
		{
			if (rec.header.xl_rmid != RM_GIN_ID)
				continue;
			btree_test::RedoRecord r = btree_test::redo_record(rec.header, rec.body);

			gin_redo(MAXALIGN(rec.end), r.header());
		}
		EXPECT_TRUE(gin_safe_restartpoint()) << "every split's downlink was replayed";
		gin_xlog_cleanup();
		InRecovery = false;

		const std::vector<std::string> replayed = btree_test::snapshot_pages(index_, nblocks);

		for (BlockNumber blk = 0; blk < nblocks; blk++)
		{
			SCOPED_TRACE(testing::Message() << "block " << blk);
			EXPECT_TRUE(masked(replayed[blk]) == masked(after[blk]))
				<< first_difference(masked(replayed[blk]), masked(after[blk]));
		}
	}
}

/* A split whose parent insert never came is finished by the end of recovery. */
TEST_F(GinReplayTest, TheEndOfRecoveryInsertsAMissingDownlink)
{
	const CutLog cut = log_cut_after_a_split();

	ASSERT_FALSE(cut.records.empty());
	replay_cut_log(cut);
	EXPECT_FALSE(gin_safe_restartpoint());
	gin_xlog_cleanup();
	InRecovery = false;
	EXPECT_TRUE(gin_safe_restartpoint());

	/* The root now holds downlinks to both halves. */
	Buffer		b = ReadBuffer(index_, GIN_ROOT_BLKNO);
	Page		p = BufferGetPage(b);
	std::set<BlockNumber> children;

	for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(p); off++)
		children.insert(GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(p, PageGetItemId(p, off)))));
	ReleaseBuffer(b);
	EXPECT_EQ(children.count(cut.split.lblkno), 1u);
	EXPECT_EQ(children.count(cut.split.rblkno), 1u);
}

/*
 * Replay that removes or truncates the index's file forgets the split, so
 * that the end of recovery never looks for its pages; other files and
 * truncations that keep its pages leave it to be finished.
 */
TEST_F(GinReplayTest, RemovingTheFileOrItsPagesForgetsAnIncompleteSplit)
{
	const CutLog cut = log_cut_after_a_split();

	ASSERT_FALSE(cut.records.empty());
	const RelFileNode node = index_->fileLocator;
	const BlockNumber lowest = std::min({cut.split.lblkno, cut.split.rblkno, cut.split.rootBlkno});
	const RelFileNode other = {node.spcNode, node.dbNode, node.relNode + 1};
	const RelFileNode database = {InvalidOid, node.dbNode, InvalidOid};
	const RelFileNode other_database = {InvalidOid, node.dbNode + 1, InvalidOid};
	struct
	{
		const char *what;
		RelFileNode rnode;
		BlockNumber nblocks;
		bool		forgotten;
	}			cases[] = {
		{"the file removed", node, 0, true},
		{"truncated to below a page of the split", node, lowest, true},
		{"truncated past every page", node, static_cast<BlockNumber>(cut.base.size()), false},
		{"another file removed", other, 0, false},
		{"its database dropped", database, 0, true},
		{"another database dropped", other_database, 0, false},
	};

	for (const auto &c : cases)
	{
		replay_cut_log(cut);
		if (c.rnode.relNode == InvalidOid)
			RmgrTable[RM_GIN_ID].rm_forget(c.rnode, c.nblocks);
		else
			XLogTruncateRelation(c.rnode, MAIN_FORKNUM, c.nblocks);
		EXPECT_EQ(gin_safe_restartpoint(), c.forgotten) << c.what;
		gin_xlog_cleanup();
		InRecovery = false;
		EXPECT_TRUE(gin_safe_restartpoint()) << c.what;
	}
}

}							/* namespace */
