/*
 * Replay of the sequence WAL record: whatever block 0 of the sequence
 * held (no file at all, an empty file, a page of garbage, an older
 * sequence page), replay leaves the whole page rebuilt: the magic in the
 * special space at 8184, the logged row at line pointer 1 and nothing
 * else, the page stamped with the record's end.  An unknown kind stops
 * replay; the record's description names the relation's file.
 */
#include "wal_buffer_support.h"
#include "vq_test_wal.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "access/htup.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/vq_builtin_oids.h"
#include "commands/sequence.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/md.h"
#include "storage/smgr.h"

namespace
{

constexpr Oid kDb = 5;

/* The row as nextval logs it: a frozen header without nulls and the ten columns. */
std::string
logged_row(int64 last_value)
{
	HeapTupleHeaderData header = {};
	SequenceTuple data = {};

	heap_set_xmin(&header, FrozenTransactionId);
	header.t_infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID;
	header.t_infomask2 = SEQUENCE_COLUMN_COUNT;
	header.t_hoff = SizeofHeapTupleHeader;
	strcpy(data.sequence_name.data, "s");
	data.last_value = last_value;
	data.start_value = 1;
	data.increment_by = 1;
	data.max_value = INT64_MAX;
	data.min_value = 1;
	data.cache_value = 1;
	data.is_called = true;

	std::string out(reinterpret_cast<const char *>(&header), SizeofHeapTupleHeader);

	out.append(reinterpret_cast<const char *>(&data), offsetof(SequenceTuple, is_called) + 1);
	return out;
}

class SequenceRedoTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		wal_test_buffer_setup();
		(void) mkdir("base", 0700);
		(void) mkdir("base/5", 0700);
	}
	void TearDown() override
	{
		/* Leave no page of the test's files to the next test, nor a sync request for them. */
		XLogDropDatabase(kDb);
		ForgetDatabaseFsyncRequests(kDb);
		InRecovery = false;
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* Replays a record of that kind for the file with this row, ending at lsn. */
	static void replay(uint8 info, RelFileNode node, const std::string &row, WalPosition lsn)
	{
		SequenceWalRecord xlrec{node};
		std::string body(reinterpret_cast<const char *>(&xlrec), sizeof xlrec);

		body += row;

		WalRecordHeader header = {};

		header.xl_tot_len = static_cast<uint32>(SizeOfWalRecordHeader + body.size());
		header.xl_len = static_cast<uint32>(body.size());
		header.xl_info = info;
		header.xl_rmid = RM_SEQ_ID;

		std::string record(reinterpret_cast<const char *>(&header), sizeof header);

		record += body;
		alignas(8) char aligned[1024];

		memcpy(aligned, record.data(), record.size());
		InRecovery = true;
		seq_redo(lsn, reinterpret_cast<WalRecordHeader *>(aligned));
		InRecovery = false;
	}
};

TEST_F(SequenceRedoTest, ReplayRebuildsTheWholePageWhateverBlockZeroHeld)
{
	enum class Before { no_file, empty_file, garbage, older_page };
	const Before cases[] = {Before::no_file, Before::empty_file, Before::garbage, Before::older_page};
	Oid			relnode = 20000;

	for (Before before : cases)
	{
		SCOPED_TRACE(static_cast<int>(before));
		const RelFileNode node{tablespace_oid::vq_default, kDb, relnode++};
		const WalPosition lsn = GetXLogInsertRecPtr();

		if (before != Before::no_file)
		{
			SMgrRelation smgr = smgropen(node, InvalidBackendId);

			smgrcreate(smgr, MAIN_FORKNUM, false);
			if (before == Before::garbage)
			{
				alignas(8) char junk[BLCKSZ];

				memset(junk, 0xAB, sizeof junk);
				smgrextend(smgr, MAIN_FORKNUM, 0, junk, true);
			}
		}
		if (before == Before::older_page)
			replay(SEQUENCE_WAL_LOG, node, logged_row(7), lsn);

		const std::string row = logged_row(42);

		replay(SEQUENCE_WAL_LOG, node, row, lsn);

		Buffer		buf = ReadBufferWithoutRelcache(node, MAIN_FORKNUM, 0, RBM_NORMAL, nullptr);
		Page		page = BufferGetPage(buf);
		uint32		magic;

		memcpy(&magic, page + SEQUENCE_SPECIAL_OFFSET, sizeof magic);
		EXPECT_EQ(magic, SEQUENCE_PAGE_MAGIC);
		EXPECT_EQ(PageGetSpecialPointer(page), page + SEQUENCE_SPECIAL_OFFSET);
		EXPECT_EQ(PageGetLSN(page), lsn);
		ASSERT_EQ(PageGetMaxOffsetNumber(page), 1);

		const ItemIdData *lp = PageGetItemId(page, FirstOffsetNumber);

		ASSERT_EQ(ItemIdGetLength(lp), row.size());
		EXPECT_EQ(std::string(PageGetItem(page, lp), row.size()), row);
		ReleaseBuffer(buf);
	}
}

using SequenceRedoDeathTest = SequenceRedoTest;

TEST_F(SequenceRedoDeathTest, AnUnknownKindStopsReplay)
{
	const RelFileNode node{tablespace_oid::vq_default, kDb, 20100};

	EXPECT_DEATH(replay(0x10, node, logged_row(1), GetXLogInsertRecPtr()), "PANIC: +seq_redo: unknown op code 16");
}

TEST(SequenceDescTest, TheRecordNamesTheFile)
{
	const struct
	{
		uint8		info;
		const char *text;
	}			cases[] = {
		{SEQUENCE_WAL_LOG, "log: rel 1663/5/16384"},
		{SEQUENCE_WAL_LOG | XLR_BKP_BLOCK(0), "log: rel 1663/5/16384"},
		{0x10, "UNKNOWN"},
	};
	SequenceWalRecord rec{RelFileNode{1663, 5, 16384}};

	for (const auto &c : cases)
	{
		StringInfoData buf;

		initStringInfo(&buf);
		seq_desc(&buf, c.info, reinterpret_cast<char *>(&rec));
		EXPECT_STREQ(buf.data, c.text) << int(c.info);
	}
}

}								/* namespace */
