/*
 * Property test of the WAL stream: records of random sizes (larger than a
 * page, with headers split over pages) and random buffer references are
 * inserted with XLogInsert, flushed to the segment files and read back by
 * the reader from those files, identical, across segment switches; a
 * switch record ends its segment.
 */
#include "multiproc.h"
#include "vq_test_wal.h"
#include "wal_buffer_support.h"

#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xlogutils.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "utils/guc.h"

namespace
{

/* The end of a record of a bare header starting at pos (its header may go on after a page header). */
WalPosition
header_only_record_end(WalPosition pos)
{
	const uint64 room = XLOG_BLCKSZ - pos % XLOG_BLCKSZ;

	if (room >= SizeOfWalRecordHeader)
		return pos + SizeOfWalRecordHeader;

	const WalPosition next_page = pos + room;

	return wal_skip_page_header(next_page) + (SizeOfWalRecordHeader - room);
}

/* What one inserted record must read back as. */
struct Expected
{
	WalPosition end;			/* XLogInsert's result */
	RmgrId		rmid;
	uint8		info;			/* without the backup-block flags */
	std::string data;			/* main data */
	std::vector<std::string> blocks;	/* backup blocks as stored */
	bool		is_switch;
};

class WalRoundTripTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		fullPageWrites = true;
		StartWal();
		wal_test_buffer_setup();
		(void) mkdir("base", 0700);
	}
	void TearDown() override
	{
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* Block 10 * (i + 1) of relation 16385 + i, pinned and exclusively locked for the whole test. */
	void pin_test_buffers()
	{
		for (int i = 0; i < kBuffers; i++)
			buffers_[i] = ReadBufferWithoutRelcache(test_node(i), MAIN_FORKNUM, test_block(i),
													RBM_ZERO_AND_LOCK, nullptr);
	}
	static RelFileNode test_node(int i) { return RelFileNode{tablespace_oid::vq_default, 5, 16385u + i}; }
	static BlockNumber test_block(int i) { return static_cast<BlockNumber>(10 * (i + 1)); }

	static constexpr int kBuffers = 6;
	Buffer		buffers_[kBuffers] = {};
};

/* A page: standard layout with a hole [lower, upper), or patterned throughout. */
void
make_page(char *page, std::mt19937 &rng, bool standard, uint64 lsn)
{
	for (int i = 0; i < BLCKSZ; i++)
		page[i] = static_cast<char>(rng());
	if (standard)
	{
		uint16		lower = static_cast<uint16>(24 + rng() % 4000);
		uint16		upper = static_cast<uint16>(lower + rng() % (BLCKSZ - lower));

		PageHeaderOf(page)->pd_lower = lower;
		PageHeaderOf(page)->pd_upper = upper;
		memset(page + lower, 0, upper - lower);
	}
	PageSetLSN(page, lsn);
}

TEST_F(WalRoundTripTest, RandomRecordsReadBackIdenticalAcrossSegmentSwitches)
{
	const unsigned seed = 20261227;
	std::mt19937 rng(seed);
	std::vector<Expected> expected;
	WalPosition redo = GetRedoRecPtr();

	SCOPED_TRACE(seed);
	pin_test_buffers();

	int			switches = 0;
	int			images = 0;
	int			kept_buffer_pieces = 0;
	bool		last_was_switch = true;	/* no switch right after the bootstrap checkpoint */

	for (int n = 0; n < 500; n++)
	{
		Expected	e;
		int			shape = rng() % 20;

		/*
		 * Half-way, fill the current segment up to its last few pages with
		 * large records, so that records go on across a segment boundary
		 * (a continuation after a long page header).
		 */
		if (n == 250)
		{
			const size_t kFill = 40000;
			std::string fill(kFill, 'f');

			while (XLOG_SEG_SIZE - XLogSegmentOffset(GetXLogInsertRecPtr()) > 3 * kFill)
			{
				WalRecordPiece piece = {fill.data(), static_cast<uint32>(kFill), InvalidBuffer, false, nullptr};
				Expected	f = {XLogInsert(RM_HEAP_ID, 0x10, &piece), RM_HEAP_ID, 0x10, fill, {}, false};

				expected.push_back(f);
			}
			shape = 15;
		}
		/* At most a few switches (each writes out the rest of its segment), never two in a row. */
		if (shape == 0 && (last_was_switch || switches == 3))
			shape = 1;
		last_was_switch = shape == 0;

		e.rmid = RM_HEAP_ID;
		e.info = static_cast<uint8>((rng() % 16) << 4);
		e.is_switch = false;

		if (shape == 0)
		{
			/* A segment switch. */
			WalRecordPiece piece = {nullptr, 0, InvalidBuffer, false, nullptr};

			e.rmid = RM_XLOG_ID;
			e.info = XLOG_SWITCH;
			e.is_switch = true;
			e.end = XLogInsert(RM_XLOG_ID, XLOG_SWITCH, &piece);
			expected.push_back(e);
			switches++;
			continue;
		}

		/* Sizes: small, around a page, several pages; sometimes to split the next header. */
		size_t		len;

		if (shape < 8)
			len = 1 + rng() % 200;
		else if (shape < 14)
			len = 4000 + rng() % 9000;
		else if (shape < 17)
			len = 20000 + rng() % 30000;
		else
		{
			/* Leave 8 to 31 bytes on the page for the next record's header. */
			WalPosition pos = GetXLogInsertRecPtr();
			uint64		left = XLOG_BLCKSZ - pos % XLOG_BLCKSZ;
			uint64		want = 8 + 8 * (rng() % 3);

			len = left > SizeOfWalRecordHeader + want + 8 ? left - SizeOfWalRecordHeader - want : 8;
		}

		/* Pieces: data alone or naming one of the buffers. */
		std::vector<std::string> chunks;
		std::vector<WalRecordPiece> pieces;

		chunks.reserve(8);		/* pieces point into the strings: they must not move */
		std::vector<Buffer> distinct;
		std::vector<bool> imaged;
		std::vector<bool> std_layout;
		const int	npieces = 1 + rng() % 4;

		for (int p = 0; p < npieces; p++)
		{
			size_t		plen = p == npieces - 1 ? len : len * (rng() % 50) / 100;

			len -= plen;
			chunks.push_back(std::string(plen, '\0'));
			for (char &c : chunks.back())
				c = static_cast<char>(rng());

			Buffer		buf = InvalidBuffer;

			if (rng() % 3 == 0)
			{
				const int	slot = rng() % kBuffers;

				buf = buffers_[slot];
				bool		known = false;

				for (Buffer d : distinct)
					known |= d == buf;
				if (!known && distinct.size() < 4)
				{
					/* A page written before the redo position gets an image. */
					bool		want_image = rng() % 2 == 0;
					bool		standard = rng() % 2 == 0;

					char	   *page = BufferGetPage(buf);

					make_page(page, rng, standard, want_image ? 0 : redo + 1000000);
					distinct.push_back(buf);
					imaged.push_back(want_image);
					std_layout.push_back(standard);
					e.blocks.push_back(std::string());
					if (want_image)
					{
						images++;
						WalBackupBlock bkpb;
						const PageHeaderData *ph = reinterpret_cast<PageHeaderData *>(page);

						memset(&bkpb, 0, sizeof bkpb);
						bkpb.node = test_node(slot);
						bkpb.fork = MAIN_FORKNUM;
						bkpb.block = test_block(slot);
						if (standard && ph->pd_lower >= 24 && ph->pd_lower < ph->pd_upper)
						{
							bkpb.hole_offset = ph->pd_lower;
							bkpb.hole_length = ph->pd_upper - ph->pd_lower;
						}
						e.blocks.back().assign(reinterpret_cast<char *>(&bkpb), sizeof bkpb);
						e.blocks.back().append(page, bkpb.hole_offset);
						e.blocks.back().append(page + bkpb.hole_offset + bkpb.hole_length,
											   BLCKSZ - bkpb.hole_offset - bkpb.hole_length);
					}
				}
				else if (!known)
					buf = InvalidBuffer;	/* at most four buffers per record */
			}

			bool		dropped = false;
			bool		buffer_std = false;

			for (size_t d = 0; d < distinct.size(); d++)
				if (distinct[d] == buf)
				{
					dropped = imaged[d];
					buffer_std = std_layout[d];
				}
			if (!dropped)
				e.data += chunks.back();
			if (buf != InvalidBuffer && !dropped && !chunks.back().empty())
				kept_buffer_pieces++;
			/* Only the first piece of a buffer decides whether its hole is cut. */
			pieces.push_back(WalRecordPiece{chunks.back().data(), static_cast<uint32>(chunks.back().size()),
											buf, buffer_std, nullptr});
		}
		if (e.data.empty())
		{
			/* A record needs main data: add a piece without a buffer. */
			chunks.push_back("d");
			pieces.push_back(WalRecordPiece{chunks.back().data(), 1, InvalidBuffer, false, nullptr});
			e.data += "d";
		}
		for (size_t p = 0; p + 1 < pieces.size(); p++)
			pieces[p].next = &pieces[p + 1];
		e.end = XLogInsert(e.rmid, e.info, pieces.data());
		expected.push_back(e);
	}
	XLogFlush(expected.back().end);

	/* Read everything back from the files. */
	WalReaderState *reader = XLogReaderAllocate(vq_test_read_wal_page, nullptr);

	ASSERT_NE(reader, nullptr);
	reader->system_identifier = GetSystemIdentifier();

	char	   *errormsg = nullptr;

	/* The bootstrap checkpoint first, then every record in order. */
	ASSERT_NE(XLogReadRecord(reader, ControlFile->checkPoint, &errormsg), nullptr)
		<< (errormsg ? errormsg : "(no message)");
	int			split_headers = 0;
	int			segments_crossed = 0;
	bool		after_switch = false;

	for (size_t i = 0; i < expected.size(); i++)
	{
		SCOPED_TRACE(i);
		WalRecordHeader *rec = XLogReadRecord(reader, 0, &errormsg);

		ASSERT_NE(rec, nullptr) << (errormsg ? errormsg : "(no message)");
		const Expected &e = expected[i];

		EXPECT_EQ(rec->xl_rmid, e.rmid);
		EXPECT_EQ(rec->xl_info & ~XLR_INFO_MASK, e.info);
		ASSERT_EQ(rec->xl_len, e.data.size());
		EXPECT_TRUE(memcmp(XLogRecGetData(rec), e.data.data(), e.data.size()) == 0);

		std::string stored(XLogRecGetData(rec) + rec->xl_len, rec->xl_tot_len - SizeOfWalRecordHeader - rec->xl_len);
		std::string want;

		for (const std::string &b : e.blocks)
			want += b;
		EXPECT_TRUE(stored == want);
		if (e.is_switch)
		{
			/* Ends its segment: the insert result is the record's own end, reading goes on at the next segment. */
			EXPECT_EQ(reader->EndRecPtr % XLOG_SEG_SIZE, 0u);
			EXPECT_EQ(e.end, header_only_record_end(reader->ReadRecPtr));
		}
		else
			EXPECT_EQ(reader->EndRecPtr, e.end);
		/* A switch ends its segment: the next record is the first of the next segment. */
		if (after_switch)
		{
			EXPECT_EQ(XLogSegmentOffset(reader->ReadRecPtr), SizeOfWalLongPHD);
		}
		after_switch = e.is_switch;
		if (XLOG_BLCKSZ - reader->ReadRecPtr % XLOG_BLCKSZ < SizeOfWalRecordHeader)
			split_headers++;
		if (!e.is_switch && XLByteToSeg(reader->ReadRecPtr) != XLByteToSeg(reader->EndRecPtr - 1))
			segments_crossed++;
	}
	/* Nothing follows the last record. */
	EXPECT_EQ(XLogReadRecord(reader, 0, &errormsg), nullptr);
	XLogReaderFree(reader);

	/* The shapes the property is about did occur. */
	EXPECT_GE(split_headers, 5);
	EXPECT_GE(segments_crossed, 1);
	EXPECT_GE(switches, 1);
	EXPECT_GE(images, 10);
	EXPECT_GE(kept_buffer_pieces, 10);
}

}								/* namespace */

namespace
{

/* A record read back: its resource manager, kind and main data. */
struct ReadBack
{
	RmgrId		rmid;
	uint8		info;
	std::string data;
};

/* Flushes and reads every record after `from` (the end of an earlier record). */
std::vector<ReadBack>
records_after(WalPosition from)
{
	std::vector<ReadBack> out;

	XLogFlush(GetXLogInsertRecPtr());

	WalReaderState *reader = XLogReaderAllocate(vq_test_read_wal_page, nullptr);
	char	   *errormsg;
	WalRecordHeader *rec;

	/* Reading at the end of the previous record finds the next one. */
	for (rec = XLogReadRecord(reader, from, &errormsg); rec != nullptr;
		 rec = XLogReadRecord(reader, 0, &errormsg))
		out.push_back({rec->xl_rmid, static_cast<uint8>(rec->xl_info & ~XLR_INFO_MASK),
					   std::string(XLogRecGetData(rec), rec->xl_len)});
	XLogReaderFree(reader);
	return out;
}

/* The insert position, as the position where the next record will be found. */
WalPosition
next_record_position()
{
	return wal_skip_page_header(GetXLogInsertRecPtr());
}

using XLogRecordWriterTest = WalRoundTripTest;

TEST_F(XLogRecordWriterTest, RestorePointNamesAreCutTo63Characters)
{
	std::vector<std::string> logged;
	emit_log_hook_type saved_hook = emit_log_hook;
	static std::vector<std::string> *sink;

	sink = &logged;
	emit_log_hook = [](ErrorData *edata) {
		sink->push_back(edata->message ? edata->message : "");
		edata->output_to_server = false;
	};

	const std::string longname(80, 'n');
	WalPosition start = next_record_position();
	WalPosition end1 = XLogRestorePoint("before upgrade");
	WalPosition end2 = XLogRestorePoint(longname.c_str());

	emit_log_hook = saved_hook;

	std::vector<ReadBack> recs = records_after(start);

	ASSERT_EQ(recs.size(), 2u);
	for (const ReadBack &r : recs)
	{
		EXPECT_EQ(r.rmid, RM_XLOG_ID);
		EXPECT_EQ(r.info, XLOG_RESTORE_POINT);
		ASSERT_EQ(r.data.size(), sizeof(xl_restore_point));
	}

	xl_restore_point rp;

	memcpy(&rp, recs[1].data.data(), sizeof rp);
	EXPECT_EQ(std::string(rp.rp_name), longname.substr(0, 63));
	memcpy(&rp, recs[0].data.data(), sizeof rp);
	EXPECT_STREQ(rp.rp_name, "before upgrade");

	char		expected[200];

	vq_snprintf(expected, sizeof expected, "restore point \"before upgrade\" created at %X/%X",
				WAL_POS_FORMAT_ARGS(end1));
	ASSERT_EQ(logged.size(), 2u);
	EXPECT_EQ(logged[0], expected);
	EXPECT_NE(logged[1].find(longname.substr(0, 63) + "\" created at"), std::string::npos);
	EXPECT_LT(end1, end2);
}

TEST_F(XLogRecordWriterTest, ServerParametersAreLoggedOnlyWhenTheyChange)
{
	struct Case
	{
		const char *what;
		int			wal_level_setting;
		int			connections;
		bool		logged;		/* a parameter-change record is written */
	};
	const Case	cases[] = {
		{"nothing changed", -1, -1, false},
		{"connections changed, wal_level minimal", -1, 77, false},
		{"wal_level changed", WAL_LEVEL_HOT_STANDBY, -1, true},
		{"connections changed above minimal", -1, 78, true},
	};
	const int	saved_level = wal_level;
	const int	saved_connections = MaxConnections;

	/* Start from the values the control file has, at wal_level minimal. */
	ControlFile->wal_level = WAL_LEVEL_MINIMAL;
	wal_level = WAL_LEVEL_MINIMAL;
	MaxConnections = ControlFile->MaxConnections;
	max_prepared_xacts = ControlFile->max_prepared_xacts;
	max_locks_per_xact = ControlFile->max_locks_per_xact;
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		if (c.wal_level_setting >= 0)
			wal_level = c.wal_level_setting;
		if (c.connections >= 0)
			MaxConnections = c.connections;

		WalPosition start = next_record_position();

		LogServerParameters();

		std::vector<ReadBack> recs = records_after(start);

		ASSERT_EQ(recs.size(), c.logged ? 1u : 0u);
		if (c.logged)
		{
			xl_parameter_change xlrec;

			memcpy(&xlrec, recs[0].data.data(), sizeof xlrec);
			EXPECT_EQ(recs[0].info, XLOG_PARAMETER_CHANGE);
			EXPECT_EQ(xlrec.wal_level, wal_level);
			EXPECT_EQ(xlrec.MaxConnections, MaxConnections);
		}
		EXPECT_EQ(ControlFile->wal_level, wal_level);
		EXPECT_EQ(ControlFile->MaxConnections, MaxConnections);
	}
	wal_level = saved_level;
	MaxConnections = saved_connections;
}

TEST_F(XLogRecordWriterTest, FullPageWritesChangesAreLoggedAtHotStandby)
{
	const int	saved_level = wal_level;

	wal_level = WAL_LEVEL_HOT_STANDBY;
	ASSERT_TRUE(XLogCtl->Insert.fullPageWrites);

	for (bool setting : {false, false, true})
	{
		SCOPED_TRACE(setting);
		const bool	changes = XLogCtl->Insert.fullPageWrites != setting;
		WalPosition start = next_record_position();

		fullPageWrites = setting;
		UpdateFullPageWrites();
		EXPECT_EQ(XLogCtl->Insert.fullPageWrites, setting);

		std::vector<ReadBack> recs = records_after(start);

		ASSERT_EQ(recs.size(), changes ? 1u : 0u);
		if (changes)
		{
			EXPECT_EQ(recs[0].info, XLOG_FPW_CHANGE);
			EXPECT_EQ(recs[0].data, std::string(1, setting ? '\1' : '\0'));
		}
	}
	wal_level = saved_level;
}

}								/* namespace */

namespace
{

using WalReplayTest = WalRoundTripTest;

/*
 * A hint-bit page image written by XLogSaveBufferForHint, read back from
 * the segment file and replayed through the resource-manager table, lands
 * in the relation file: the page with zeros in its hole, stamped with the
 * record's end.
 */
TEST_F(WalReplayTest, PageImageRecordIsReplayedIntoTheRelationFile)
{
	const RelFileNode node = {tablespace_oid::vq_default, 5, 16500};
	alignas(8) char page[BLCKSZ];
	std::mt19937 rng(7);
	Buffer		buf = XLogReadBuffer(node, 3, true);	/* created, zeroed and locked */

	make_page(BufferGetPage(buf), rng, true, 0);
	memcpy(page, BufferGetPage(buf), BLCKSZ);
	LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	LockBuffer(buf, BUFFER_LOCK_SHARE);	/* as before a hint-bit change */

	const uint16 lower = PageHeaderOf(page)->pd_lower;
	const uint16 upper = PageHeaderOf(page)->pd_upper;
	WalPosition start = next_record_position();
	WalPosition end = XLogSaveBufferForHint(buf, true);

	UnlockReleaseBuffer(buf);
	ASSERT_NE(end, 0u);
	XLogFlush(end);

	/* Forget the buffered page: replay must bring it back from the record alone. */
	RelFileNodeWithBackend rnode = {node, InvalidBackendId};

	DropRelFileNodeBuffers(rnode, MAIN_FORKNUM, 0);

	WalReaderState *reader = XLogReaderAllocate(vq_test_read_wal_page, nullptr);
	char	   *errormsg;
	WalRecordHeader *rec = XLogReadRecord(reader, start, &errormsg);

	ASSERT_NE(rec, nullptr) << (errormsg ? errormsg : "(no message)");
	ASSERT_EQ(rec->xl_rmid, RM_XLOG_ID);
	ASSERT_EQ(rec->xl_info & ~XLR_INFO_MASK, XLOG_FPI);
	ReadRecPtr = reader->ReadRecPtr;
	RmgrTable[rec->xl_rmid].rm_redo(reader->EndRecPtr, rec);
	EXPECT_EQ(reader->EndRecPtr, end);
	XLogReaderFree(reader);

	char		stored[BLCKSZ];

	FlushDatabaseBuffers(node.dbNode);
	smgrread(smgropen(node, InvalidBackendId), MAIN_FORKNUM, 3, stored);
	EXPECT_EQ(PageGetLSN(stored), end);
	EXPECT_EQ(memcmp(stored + 8, page + 8, lower - 8), 0);	/* all but the LSN */
	EXPECT_EQ(memcmp(stored + upper, page + upper, BLCKSZ - upper), 0);
	for (int i = lower; i < upper; i++)
		ASSERT_EQ(stored[i], 0) << i;
}

}								/* namespace */
