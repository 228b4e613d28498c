/*
 * The record descriptions of the resource managers, as a golden table: one
 * crafted record body per record type (and the edge cases of the flag
 * bytes, member modes, counts and unknown types), described through the
 * resource-manager table as the redo error context does it.
 */
#include "vq_test.h"

#include <cstring>
#include <string>

#include "access/heapam_xlog.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog_redo.h"
#include "access/xlogrecord.h"
#include "catalog/vq_control.h"
#include "lib/stringinfo.h"
#include "storage/lock.h"
#include "storage/sinval.h"
#include "storage/standby.h"
#include "utils/timestamp.h"

namespace
{

// Builds record bodies byte by byte and checks that each resource manager's description routine
// turns them into an exact expected text. Body appends raw fields to a string, while checkpoint,
// commit_fixed and abort_fixed fill the larger fixed structs that go through the same put. The
// test lists resource manager, info byte, body and text in one table, and describe sends each row
// through RmgrTable with some zero bytes added behind the body. The rows share no state beyond
// constant inputs, so they may be reordered or extended freely.
constexpr RelFileNode kRel = {1663, 16384, 16500};
// Differs from kRel only in its last number. The btree delete row prints both an index and a heap,
// so a description that swapped the two would not match.
constexpr RelFileNode kHeap = {1663, 16384, 16400};
constexpr TimestampTz kTime = 0;

/* A record body built field by field, little-endian as in memory. */
class Body
{
public:
	// Copies the object's bytes as they are, so T must be trivially copyable and any padding
	// inside it goes along. Nothing is aligned between calls: the caller adds the gaps a C struct
	// would have. In the heap delete row, node takes 12 bytes and tid 6, so zeros(2) moves the xid
	// from offset 18 to 20.
	template <typename T>
	Body &put(const T &v)
	{
		s_.append(reinterpret_cast<const char *>(&v), sizeof v);
		return *this;
	}
	// The parameter type fixes how many bytes are written, whatever the type of the argument:
	// u32(7) adds four bytes and u16(7) two. Picking the wrong width shifts every field after it.
	Body &u32(uint32 v) { return put(v); }
	Body &u16(uint16 v) { return put(v); }
	Body &u8(uint8 v) { return put(v); }
	Body &node(const RelFileNode &n) { return put(n); }
	Body &tid(BlockNumber blk, OffsetNumber off)
	{
		ItemPointerData t;

		// Filled through ItemPointerSet rather than with u32 and u16, so the test doesn't depend
		// on how the block number is laid out inside an item pointer.
		ItemPointerSet(&t, blk, off);
		return put(t);
	}
	// Stands for struct padding. In the running-xacts rows two counts and a one-byte flag end at
	// offset 9, and zeros(3) brings the next xid to 12.
	Body &zeros(size_t n)
	{
		s_.append(n, '\0');
		return *this;
	}
	/* An invalidation message of that id naming oid. */
	Body &message(int8 id, Oid oid)
	{
		SharedInvalidMessage m;

		// Clears the bytes that are not set below, so the whole message that put copies has known
		// contents.
		memset(&m, 0, sizeof m);
		// The first byte selects the kind of message. Negative ids keep their bit pattern through
		// the cast: -1 is stored as 0xFF and reads back as -1 through a signed byte.
		m.data[0] = static_cast<unsigned char>(id);
		// Offset 8 is where the catalog and relcache kinds hold the oid that gets printed, 1259
		// and 16500 in the full commit. memcpy avoids any demand on the alignment of data.
		memcpy(m.data + 8, &oid, sizeof oid);
		return put(m);
	}
	// Returns a copy because the Body is usually a temporary that dies at the end of the chained
	// expression; a reference would dangle when stored.
	std::string str() const { return s_; }

private:
	// Holds binary data with embedded zero bytes, so its length comes from size() and not from a
	// terminator.
	std::string s_;
};

// Takes the body by value, so the padding added here leaves the table's own string unchanged. The
// info byte is passed on unmasked, and rm is not range-checked: it must index an entry that has a
// description routine.
std::string
describe(RmgrId rm, uint8 info, std::string body)
{
	StringInfoData buf;

	// An empty body becomes 64 zero bytes, so the rows without data still hand over a readable
	// pointer.
	body.resize(body.size() + 64, '\0');	/* a short body must not be read past */
	initStringInfo(&buf);
	RmgrTable[rm].rm_desc(&buf, info, body.data());

	// Copies by length rather than up to the first zero byte, so a stray zero in the output would
	// fail the comparison instead of cutting the text short. The copy has to precede the pfree.
	std::string out(buf.data, buf.content_length);

	pfree(buf.data);
	return out;
}

CheckPoint
checkpoint(bool fpw)
{
	CheckPoint c;

	// The struct is later copied whole into a body, so fields not assigned here and padding must
	// not be left indeterminate.
	memset(&c, 0, sizeof c);
	// Shown as two hexadecimal halves, "1/28": the high 32 bits are 1 and the low ones 0x28. The
	// cast must come before the shift, since shifting a plain int by 32 bits is undefined.
	c.redo = (static_cast<WalPosition>(1) << 32) | 0x28;
	// Neighbouring fields get different numbers, so that two of them printed in the wrong order
	// change the text.
	c.ThisTimeLineID = 2;
	c.PrevTimeLineID = 1;
	c.fullPageWrites = fpw;
	// Epoch and xid are printed together, as "3/1000".
	c.nextXidEpoch = 3;
	c.nextXid = 1000;
	c.nextOid = 24576;
	c.nextMulti = 5;
	c.nextMultiOffset = 9;
	c.oldestXid = 700;
	c.oldestXidDB = 1;
	c.oldestMulti = 4;
	c.oldestMultiDB = 12;
	c.oldestActiveXid = 990;
	return c;
}

// Builds only the fixed part. The counts tell the description how many array entries follow, so
// the caller must append exactly nrels file nodes, nsub xids and nmsgs messages, in that order.
xl_xact_commit
commit_fixed(uint32 xinfo, int nrels, int nsub, int nmsgs)
{
	xl_xact_commit c;

	memset(&c, 0, sizeof c);
	c.xact_time = kTime;
	c.xinfo = xinfo;
	c.nrels = nrels;
	c.nsubxacts = nsub;
	c.nmsgs = nmsgs;
	// Printed together with the relcache init file note. The row that sets that flag but has no
	// messages expects only the time, so the flag alone brings out none of this.
	c.dbId = 16384;
	c.tsId = 1663;
	return c;
}

// The same contract as commit_fixed with two arrays only: nrels file nodes, then nsub xids.
xl_xact_abort
abort_fixed(int nrels, int nsub)
{
	xl_xact_abort a;

	memset(&a, 0, sizeof a);
	a.xact_time = kTime;
	a.nrels = nrels;
	a.nsubxacts = nsub;
	return a;
}

}								/* namespace */

TEST(RecordDescriptions, GoldenTable)
{
	// Computed at run time because the text of a timestamp depends on the time zone setting. The
	// std::string keeps its own copy, whatever later calls format.
	const std::string ts = timestamptz_to_str(kTime);
	// One relation, two subtransactions and six messages, matching the counts 1, 2, 6. The last
	// id, -7, belongs to no known kind and must be reported without spoiling the rest. The
	// prepared-commit row reuses these bytes behind an xid and four zero bytes, eight in all,
	// which keeps the alignment of the commit part.
	const std::string full_commit =
		Body().put(commit_fixed(XACT_COMPLETION_UPDATE_RELCACHE_FILE, 1, 2, 6)).node(kRel).u32(801).u32(802)
			.message(3, 0).message(-1, 1259).message(-2, 16500).message(-3, 0).message(-4, 0).message(-7, 0).str();
	// Leaves out the leading "commit: " so that the prepared form can share it. Relations appear
	// here as file paths, with tablespace 1663 as "base", whereas the heap and btree rows print
	// the three raw numbers, "1663/16384/16500".
	const std::string commit_text = ts + "; rels: base/16384/16500; subxacts: 801 802; relcache init file inval "
										 "dbid 16384 tsid 1663; inval msgs: catcache 3 catalog 1259 relcache 16500 "
										 "smgr relmap unknown id -7";
	const std::string abort_body = Body().put(abort_fixed(1, 1)).node(kRel).u32(803).str();

	xl_parameter_change params = {100, 2, 64, 2};
	// Level 7 has no name, so the description must fall back to "?" rather than look up a name out
	// of range.
	xl_parameter_change odd_level = {10, 0, 64, 7};
	xl_restore_point rp;

	memset(&rp, 0, sizeof rp);
	strcpy(rp.rp_name, "before upgrade");

	xl_end_of_recovery eor = {kTime, 3, 2};
	WalBackupBlock fpi;

	memset(&fpi, 0, sizeof fpi);
	fpi.node = kRel;
	// A fork other than the main one, so that the path must carry a suffix, "_fsm". No page image
	// follows the block header in this row: the description has to manage with the header alone.
	fpi.fork = FSM_FORKNUM;
	fpi.block = 3;

	// A new record type needs a row here. Every manager but hash also has a row with an unknown
	// kind, which must give "UNKNOWN"; hash gives an empty text for both of its rows.
	const struct
	{
		RmgrId		rm;
		// The kind, sometimes with extra bits. The online checkpoint row sets 0x01 and still
		// expects the usual text, so low bits must not hide the kind, while XLOG_HEAP_INIT_PAGE
		// must change the wording to an "init" form.
		uint8		info;
		// Counts and array lengths must agree. The first running-xacts row has counts 2 and 1
		// followed by 801, 802 and 803; only the first two are listed, as the third is a
		// subtransaction.
		std::string body;
		// Compared exactly, trailing blanks included. Heap lock flags each end in a blank: 0x06 is
		// 2 + 4 and gives "LOCK_ONLY EXCL_LOCK ", and 0x1F gives all five names. Multixact members
		// also end in a blank, and modes 6 and 7 read "unk".
		std::string expected;
	} cases[] = {
		/* XLOG */
		{RM_XLOG_ID, XLOG_CHECKPOINT_SHUTDOWN, Body().put(checkpoint(true)).str(),
		 "checkpoint: redo 1/28; tli 2; prev tli 1; fpw true; xid 3/1000; oid 24576; multi 5; offset 9; "
		 "oldest xid 700 in DB 1; oldest multi 4 in DB 12; oldest running xid 990; shutdown"},
		{RM_XLOG_ID, XLOG_CHECKPOINT_ONLINE | 0x01, Body().put(checkpoint(false)).str(),
		 "checkpoint: redo 1/28; tli 2; prev tli 1; fpw false; xid 3/1000; oid 24576; multi 5; offset 9; "
		 "oldest xid 700 in DB 1; oldest multi 4 in DB 12; oldest running xid 990; online"},
		{RM_XLOG_ID, XLOG_NOOP, "", "xlog no-op"},
		{RM_XLOG_ID, XLOG_NEXTOID, Body().u32(16390).str(), "nextOid: 16390"},
		{RM_XLOG_ID, XLOG_SWITCH, "", "xlog switch"},
		{RM_XLOG_ID, XLOG_BACKUP_END, Body().put(static_cast<WalPosition>(0x2000028)).str(), "backup end: 0/2000028"},
		{RM_XLOG_ID, XLOG_PARAMETER_CHANGE, Body().put(params).str(),
		 "parameter change: max_connections=100 max_prepared_xacts=2 max_locks_per_xact=64 wal_level=hot_standby"},
		{RM_XLOG_ID, XLOG_PARAMETER_CHANGE, Body().put(odd_level).str(),
		 "parameter change: max_connections=10 max_prepared_xacts=0 max_locks_per_xact=64 wal_level=?"},
		{RM_XLOG_ID, XLOG_RESTORE_POINT, Body().put(rp).str(), "restore point: before upgrade"},
		{RM_XLOG_ID, XLOG_FPW_CHANGE, Body().u8(0).str(), "full_page_writes: false"},
		{RM_XLOG_ID, XLOG_FPW_CHANGE, Body().u8(1).str(), "full_page_writes: true"},
		{RM_XLOG_ID, XLOG_END_OF_RECOVERY, Body().put(eor).str(), "end_of_recovery: tli 3; prev tli 2; time " + ts},
		{RM_XLOG_ID, XLOG_FPI, Body().put(fpi).str(), "full-page image: base/16384/16500_fsm block 3"},
		{RM_XLOG_ID, 0xB0, "", "UNKNOWN"},
		/* Transaction */
		{RM_XACT_ID, XLOG_XACT_COMMIT, full_commit, "commit: " + commit_text},
		{RM_XACT_ID, XLOG_XACT_COMMIT, Body().put(commit_fixed(XACT_COMPLETION_UPDATE_RELCACHE_FILE, 0, 0, 0)).str(),
		 "commit: " + ts},
		{RM_XACT_ID, XLOG_XACT_PREPARE, Body().u32(0x57F94532).str(), "prepare"},
		{RM_XACT_ID, XLOG_XACT_ABORT, abort_body, "abort: " + ts + "; rels: base/16384/16500; subxacts: 803"},
		{RM_XACT_ID, XLOG_XACT_ABORT, Body().put(abort_fixed(0, 0)).str(), "abort: " + ts},
		{RM_XACT_ID, XLOG_XACT_COMMIT_PREPARED, Body().u32(900).u32(0).str() + full_commit,
		 "commit prepared 900: " + commit_text},
		{RM_XACT_ID, XLOG_XACT_ABORT_PREPARED, Body().u32(901).u32(0).str() + abort_body,
		 "abort prepared 901: " + ts + "; rels: base/16384/16500; subxacts: 803"},
		{RM_XACT_ID, XLOG_XACT_ASSIGNMENT, Body().u32(800).u32(2).u32(801).u32(802).str(),
		 "xid assignment xtop 800: subxacts: 801 802"},
		{RM_XACT_ID, XLOG_XACT_COMMIT_COMPACT, Body().put(kTime).u32(1).u32(801).str(), "commit: " + ts + "; subxacts: 801"},
		{RM_XACT_ID, XLOG_XACT_COMMIT_COMPACT, Body().put(kTime).u32(0).str(), "commit: " + ts},
		{RM_XACT_ID, 0x70, "", "UNKNOWN"},
		/* Storage */
		{RM_SMGR_ID, 0x10, Body().node(kRel).u32(VISIBILITYMAP_FORKNUM).str(), "file create: base/16384/16500_vm"},
		{RM_SMGR_ID, 0x20, Body().u32(7).node(kRel).str(), "file truncate: base/16384/16500 to 7 blocks"},
		{RM_SMGR_ID, 0x00, "", "UNKNOWN"},
		/* MultiXact */
		{RM_MULTIXACT_ID, MULTIXACT_ZERO_OFFSETS_PAGE, Body().u32(3).str(), "zero offsets page: 3"},
		{RM_MULTIXACT_ID, MULTIXACT_ZERO_MEMBERS_PAGE, Body().u32(4).str(), "zero members page: 4"},
		{RM_MULTIXACT_ID, MULTIXACT_CREATE,
		 Body().u32(12).u32(40).u32(8).u32(801).u32(0).u32(802).u32(1).u32(803).u32(2).u32(804).u32(3).u32(805)
			 .u32(4).u32(806).u32(5).u32(807).u32(7).u32(808).u32(6).str(),
		 "create mxid 12 offset 40 nmembers 8: 801 (keysh) 802 (sh) 803 (fornokeyupd) 804 (forupd) "
		 "805 (nokeyupd) 806 (upd) 807 (unk) 808 (unk) "},
		{RM_MULTIXACT_ID, 0x30, "", "UNKNOWN"},
		/* RelMap */
		{RM_RELMAP_ID, 0x00, Body().u32(16384).u32(1663).u32(512).str(),
		 "update relmap: database 16384 tablespace 1663 size 512"},
		{RM_RELMAP_ID, 0x10, "", "UNKNOWN"},
		/* Standby */
		{RM_STANDBY_ID, XLOG_STANDBY_LOCK, Body().u32(2).u32(801).u32(16384).u32(16500).u32(802).u32(16384).u32(16501).str(),
		 "AccessExclusive locks: xid 801 db 16384 rel 16500 xid 802 db 16384 rel 16501"},
		{RM_STANDBY_ID, XLOG_STANDBY_LOCK, Body().u32(0).str(), "AccessExclusive locks:"},
		{RM_STANDBY_ID, XLOG_RUNNING_XACTS,
		 Body().u32(2).u32(1).u8(0).zeros(3).u32(900).u32(801).u32(899).u32(801).u32(802).u32(803).str(),
		 "running xacts: nextXid 900 latestCompletedXid 899 oldestRunningXid 801; 2 xacts: 801 802"},
		{RM_STANDBY_ID, XLOG_RUNNING_XACTS, Body().u32(0).u32(0).u8(1).zeros(3).u32(900).u32(900).u32(899).str(),
		 "running xacts: nextXid 900 latestCompletedXid 899 oldestRunningXid 900; subxid ovf"},
		{RM_STANDBY_ID, 0x20, "", "UNKNOWN"},
		/* Heap2 */
		{RM_HEAP2_ID, XLOG_HEAP2_FREEZE, Body().node(kRel).u32(4).u32(700).u32(3).str(),
		 "freeze: rel 1663/16384/16500; blk 4; cutoff xid 700 multi 3"},
		{RM_HEAP2_ID, XLOG_HEAP2_CLEAN, Body().node(kRel).u32(4).u32(710).u16(1).u16(2).str(),
		 "clean: rel 1663/16384/16500; blk 4 remxid 710"},
		{RM_HEAP2_ID, XLOG_HEAP2_FREEZE_PAGE, Body().node(kRel).u32(4).u32(700).u16(9).zeros(2).str(),
		 "freeze_page: rel 1663/16384/16500; blk 4; cutoff xid 700 ntuples 9"},
		{RM_HEAP2_ID, XLOG_HEAP2_CLEANUP_INFO, Body().node(kRel).u32(711).str(), "cleanup info: remxid 711"},
		{RM_HEAP2_ID, XLOG_HEAP2_VISIBLE, Body().node(kRel).u32(4).u32(712).str(), "visible: rel 1663/16384/16500; blk 4"},
		{RM_HEAP2_ID, XLOG_HEAP2_MULTI_INSERT, Body().node(kRel).u32(4).u8(0).u8(0).u16(5).str(),
		 "multi-insert: rel 1663/16384/16500; blk 4; 5 tuples"},
		{RM_HEAP2_ID, XLOG_HEAP2_MULTI_INSERT | XLOG_HEAP_INIT_PAGE, Body().node(kRel).u32(4).u8(0).u8(0).u16(5).str(),
		 "multi-insert (init): rel 1663/16384/16500; blk 4; 5 tuples"},
		{RM_HEAP2_ID, XLOG_HEAP2_LOCK_UPDATED, Body().node(kRel).tid(5, 3).zeros(2).u32(801).u8(0x0A).str(),
		 "lock updated: xmax 801 msk 000a; rel 1663/16384/16500; tid 5/3"},
		{RM_HEAP2_ID, 0x70, "", "UNKNOWN"},
		/* Heap */
		{RM_HEAP_ID, XLOG_HEAP_INSERT, Body().node(kRel).tid(5, 3).str(), "insert: rel 1663/16384/16500; tid 5/3"},
		{RM_HEAP_ID, XLOG_HEAP_INSERT | XLOG_HEAP_INIT_PAGE, Body().node(kRel).tid(5, 1).str(),
		 "insert(init): rel 1663/16384/16500; tid 5/1"},
		{RM_HEAP_ID, XLOG_HEAP_DELETE, Body().node(kRel).tid(5, 3).zeros(2).u32(801).u8(0x10).str(),
		 "delete: rel 1663/16384/16500; tid 5/3 KEYS_UPDATED "},
		{RM_HEAP_ID, XLOG_HEAP_UPDATE,
		 Body().node(kRel).tid(5, 3).zeros(2).u32(801).u32(0).tid(6, 1).u8(0x03).str(),
		 "update: rel 1663/16384/16500; tid 5/3 xmax 801 IS_MULTI LOCK_ONLY ; new tid 6/1 xmax 0"},
		{RM_HEAP_ID, XLOG_HEAP_UPDATE | XLOG_HEAP_INIT_PAGE,
		 Body().node(kRel).tid(5, 3).zeros(2).u32(801).u32(802).tid(6, 1).u8(0).str(),
		 "update(init): rel 1663/16384/16500; tid 5/3 xmax 801 ; new tid 6/1 xmax 802"},
		{RM_HEAP_ID, XLOG_HEAP_HOT_UPDATE,
		 Body().node(kRel).tid(5, 3).zeros(2).u32(801).u32(0).tid(5, 4).u8(0x1F).str(),
		 "hot_update: rel 1663/16384/16500; tid 5/3 xmax 801 IS_MULTI LOCK_ONLY EXCL_LOCK KEYSHR_LOCK KEYS_UPDATED "
		 "; new tid 5/4 xmax 0"},
		{RM_HEAP_ID, XLOG_HEAP_HOT_UPDATE | XLOG_HEAP_INIT_PAGE,
		 Body().node(kRel).tid(5, 3).zeros(2).u32(801).u32(0).tid(5, 4).u8(0).str(),
		 "hot_update(init): rel 1663/16384/16500; tid 5/3 xmax 801 ; new tid 5/4 xmax 0"},
		{RM_HEAP_ID, XLOG_HEAP_NEWPAGE, Body().node(kRel).u32(MAIN_FORKNUM).u32(8).str(),
		 "newpage: rel 1663/16384/16500; fork 0, blk 8"},
		{RM_HEAP_ID, XLOG_HEAP_LOCK, Body().node(kRel).tid(5, 3).zeros(2).u32(801).u8(0x06).str(),
		 "lock 801: rel 1663/16384/16500; tid 5/3 LOCK_ONLY EXCL_LOCK "},
		{RM_HEAP_ID, XLOG_HEAP_INPLACE, Body().node(kRel).tid(0, 7).str(), "inplace: rel 1663/16384/16500; tid 0/7"},
		{RM_HEAP_ID, 0x30, "", "UNKNOWN"},
		/* Btree */
		{RM_BTREE_ID, VQ_BTREE_INSERT, Body().node(kRel).tid(1, 2).str(), "insert: rel 1663/16384/16500; tid 1/2"},
		{RM_BTREE_ID, VQ_BTREE_INSERT_UPPER, Body().node(kRel).tid(3, 4).str(), "insert_upper: rel 1663/16384/16500; tid 3/4"},
		{RM_BTREE_ID, VQ_BTREE_INSERT_META, Body().node(kRel).tid(3, 5).str(), "insert_meta: rel 1663/16384/16500; tid 3/5"},
		{RM_BTREE_ID, VQ_BTREE_SPLIT_L, Body().node(kRel).u32(1).u32(9).u32(0).u32(0).u16(120).str(),
		 "split_l: rel 1663/16384/16500 left 1, right 9, next 0, level 0, firstright 120"},
		{RM_BTREE_ID, VQ_BTREE_SPLIT_R, Body().node(kRel).u32(1).u32(9).u32(4).u32(1).u16(7).str(),
		 "split_r: rel 1663/16384/16500 left 1, right 9, next 4, level 1, firstright 7"},
		{RM_BTREE_ID, VQ_BTREE_SPLIT_L_ROOT, Body().node(kRel).u32(1).u32(2).u32(0).u32(0).u16(3).str(),
		 "split_l_root: rel 1663/16384/16500 left 1, right 2, next 0, level 0, firstright 3"},
		{RM_BTREE_ID, VQ_BTREE_SPLIT_R_ROOT, Body().node(kRel).u32(1).u32(2).u32(0).u32(2).u16(3).str(),
		 "split_r_root: rel 1663/16384/16500 left 1, right 2, next 0, level 2, firstright 3"},
		{RM_BTREE_ID, VQ_BTREE_DELETE, Body().node(kRel).u32(6).node(kHeap).u32(2).str(),
		 "delete: index 1663/16384/16500; iblk 6, heap 1663/16384/16400;"},
		{RM_BTREE_ID, VQ_BTREE_DELETE_PAGE, Body().node(kRel).tid(3, 2).zeros(2).u32(7).u32(6).u32(8).u32(0).str(),
		 "delete_page: rel 1663/16384/16500; tid 3/2; dead 7; left 6; right 8"},
		{RM_BTREE_ID, VQ_BTREE_DELETE_PAGE_META, Body().node(kRel).tid(3, 2).zeros(2).u32(7).u32(0).u32(8).u32(0).str(),
		 "delete_page: rel 1663/16384/16500; tid 3/2; dead 7; left 0; right 8"},
		{RM_BTREE_ID, VQ_BTREE_DELETE_PAGE_HALF, Body().node(kRel).tid(3, 2).zeros(2).u32(7).u32(6).u32(8).u32(0).str(),
		 "delete_page: rel 1663/16384/16500; tid 3/2; dead 7; left 6; right 8"},
		{RM_BTREE_ID, VQ_BTREE_NEWROOT, Body().node(kRel).u32(10).u32(2).str(), "newroot: rel 1663/16384/16500; root 10 lev 2"},
		{RM_BTREE_ID, VQ_BTREE_VACUUM, Body().node(kRel).u32(12).u32(11).str(),
		 "vacuum: rel 1663/16384/16500; blk 12, lastBlockVacuumed 11"},
		{RM_BTREE_ID, VQ_BTREE_REUSE_PAGE, Body().node(kRel).u32(12).u32(713).str(),
		 "reuse_page: rel 1663/16384/16500; latestRemovedXid 713"},
		{RM_BTREE_ID, 0xE0, "", "UNKNOWN"},
		/* Hash: no text at all. */
		{RM_HASH_ID, 0x00, Body().node(kRel).str(), ""},
		{RM_HASH_ID, 0x50, "", ""},
	};

	for (const auto &c : cases)
	{
		// All rows fail at the same source line, so the trace identifies the row. The info byte is
		// shown in decimal: 0xB0 appears as 176.
		SCOPED_TRACE(std::string(RmgrTable[c.rm].rm_name) + " info " + std::to_string(c.info));
		// EXPECT rather than ASSERT, so one wrong text doesn't keep the remaining rows from being
		// checked.
		EXPECT_EQ(describe(c.rm, c.info, c.body), c.expected);
	}
}
