/*
 * sequence.h
 *	  Sequences: one-page relations that hand out 64-bit integers.
 *
 * A sequence's block 0 holds one row (SequenceTuple) and a 4-byte magic in
 * the special space.  nextval, setval and ALTER SEQUENCE change that row in
 * place under the buffer's exclusive lock and write one "Sequence" WAL
 * record (the relation's file identity and the whole row); replay always
 * rebuilds the whole page from it.
 */
#ifndef VQ_COMMANDS_SEQUENCE_H
#define VQ_COMMANDS_SEQUENCE_H

#include <cstddef>

#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/parsenodes.h"

struct WalRecordHeader;

/* The data area of the sequence row: ten columns, all NOT NULL. */
struct SequenceTuple
{
	NameData	sequence_name;
	int64		last_value;
	int64		start_value;
	int64		increment_by;
	int64		max_value;
	int64		min_value;
	int64		cache_value;
	int64		log_cnt;
	bool		is_cycled;
	bool		is_called;
};

static_assert(offsetof(SequenceTuple, sequence_name) == 0 && sizeof(NameData) == 64, "sequence name bytes 0-63");
static_assert(offsetof(SequenceTuple, last_value) == 64 && offsetof(SequenceTuple, start_value) == 72 &&
			  offsetof(SequenceTuple, increment_by) == 80 && offsetof(SequenceTuple, max_value) == 88 &&
			  offsetof(SequenceTuple, min_value) == 96 && offsetof(SequenceTuple, cache_value) == 104 &&
			  offsetof(SequenceTuple, log_cnt) == 112, "sequence bigints bytes 64-119");
static_assert(offsetof(SequenceTuple, is_cycled) == 120 && offsetof(SequenceTuple, is_called) == 121,
			  "sequence booleans bytes 120-121");

/* Number of columns of the sequence row. */
constexpr int SEQUENCE_COLUMN_COUNT = 10;

/* The special space of a sequence page. */
struct SequencePageSpecial
{
	uint32		magic;
};

static_assert(sizeof(SequencePageSpecial) == 4, "sequence special space");

constexpr uint32 SEQUENCE_PAGE_MAGIC = 0x1717;
/* The special space starts here once the page layout rounds 4 bytes up to 8. */
constexpr Size SEQUENCE_SPECIAL_OFFSET = 8184;

/* Body of the one kind of "Sequence" WAL record; the whole row follows. */
struct SequenceWalRecord
{
	RelFileNode node;
};

static_assert(sizeof(SequenceWalRecord) == 12 && offsetof(SequenceWalRecord, node) == 0, "sequence WAL record");

/* Info code of that record, the only one. */
constexpr uint8 SEQUENCE_WAL_LOG = 0x00;

/* Extra values each WAL record of nextval covers beyond those it hands out. */
constexpr int64 SEQUENCE_LOG_VALUES = 32;

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DefineSequence(CreateSequenceDefStmt *stmt);
extern void AlterSequence(AlterSequenceOptionsStmt *stmt);
/* Puts the sequence back to its start value, as TRUNCATE ... RESTART IDENTITY does. */
extern void ResetSequence(Oid seq_relid);

/*
 * At the end of a transaction: with flush, flushes the WAL up to the newest
 * sequence record a value the transaction handed out depends on, so that
 * the value is never handed out again after a crash; then forgets it.
 */
extern void end_sequence_wal_reliance(bool flush);

/* Replay and description of the "Sequence" WAL records. */
extern void seq_redo(WalPosition lsn, WalRecordHeader *record);
extern void seq_desc(StringInfo buf, uint8 xl_info, char *rec);

#endif /* VQ_COMMANDS_SEQUENCE_H */
