/*
 * sequence.cpp
 *	  Sequences: CREATE and ALTER SEQUENCE, the reset of TRUNCATE ...
 *	  RESTART IDENTITY, nextval, currval, lastval, setval, the parameter
 *	  query, and the replay and description of the sequence WAL record.
 *
 * A sequence is a relation of kind 'S' with exactly one page holding one
 * row.  Its changes are made in place under the page's exclusive lock and
 * are not undone by a rollback (only the reset, which gives the relation a
 * new file, is).  Each session keeps a list of the sequences it used: the
 * values it took from the page but has not handed out yet (CACHE), and the
 * value currval returns.  nextval writes a WAL record that covers 32
 * values beyond the ones it takes, so that most calls write no record;
 * after a crash the sequence resumes beyond the logged value, never
 * repeating one.  A value handed out is used outside the database, so the
 * record covering it is flushed before the reply that carries it leaves
 * (XLogNoteReplyDependency), and at the latest when the transaction ends.
 */
#include "vortaq.h"

#include "commands/sequence.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/gramstmts.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"

namespace
{

/* One sequence this session used (see the file's opening comment). */
struct SessionSequenceEntry
{
	SessionSequenceEntry *next;
	Oid			relid;
	Oid			filenode;		/* relation file number last seen */
	LocalTransactionId lxid;	/* transaction that last locked the sequence */
	bool		last_valid;		/* currval is defined */
	int64		last;			/* value last returned */
	int64		cached;			/* value last taken from the page for this session */
	int64		increment;		/* copied from the row at each page read */
};

SessionSequenceEntry *SessionSequences = nullptr;
/* The entry of this session's last nextval, for lastval. */
SessionSequenceEntry *LastUsedSequence = nullptr;

/*
 * The end of the newest WAL record of a sequence page a value handed out in
 * this transaction depends on.  A value served from the range an earlier
 * record covers writes nothing itself, and that record may belong to a
 * transaction that rolls back or has not ended: the transaction's end
 * flushes up to here so that no acknowledged value is handed out again
 * after a crash.
 */
WalPosition RelyOnSequenceWal = 0;

/* Notes the page's last record as one a value just handed out depends on. */
void
rely_on_sequence_page(Relation rel, Page page)
{
	if (!RelationNeedsWAL(rel))
		return;

	const WalPosition lsn = PageGetLSN(page);

	if (lsn > RelyOnSequenceWal)
		RelyOnSequenceWal = lsn;
	/* The value may reach the client before the transaction ends, or never end it. */
	XLogNoteReplyDependency(lsn);
}

/* Printed 64-bit numbers for the messages. */
struct Int64Text
{
	char		buf[100];

	explicit Int64Text(int64 v) { snprintf(buf, sizeof buf, "%" PRId64, v); }
};

SessionSequenceEntry *
find_or_make_entry(Oid relid)
{
	for (SessionSequenceEntry *e = SessionSequences; e != nullptr; e = e->next)
		if (e->relid == relid)
			return e;

	/* Lives as long as the session, outside every memory context. */
	auto	   *e = static_cast<SessionSequenceEntry *>(calloc(1, sizeof(SessionSequenceEntry)));

	if (e == nullptr)
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	e->relid = relid;
	e->next = SessionSequences;
	SessionSequences = e;
	return e;
}

/*
 * Takes AccessShareLock on the sequence once per transaction, held by the
 * top-level transaction so that it lasts to its end even when taken inside
 * a subtransaction.
 */
void
LockSequenceForTransaction(SessionSequenceEntry *e)
{
	const LocalTransactionId thislxid = MyProc->lxid;

	if (e->lxid == thislxid)
		return;

	ResourceOwner saved = CurrentResourceOwner;

	CurrentResourceOwner = TopTransactionResourceOwner;
	LockRelationOid(e->relid, AccessShareLock);
	CurrentResourceOwner = saved;
	e->lxid = thislxid;
}

/* The session's entry for the sequence, with the sequence open (its lock taken). */
SessionSequenceEntry *
init_sequence(Oid relid, Relation *seqrel)
{
	SessionSequenceEntry *e = find_or_make_entry(relid);

	LockSequenceForTransaction(e);

	Relation	rel = relation_open(relid, NoLock);

	if (rel->classRow->relkind != RELKIND_SEQUENCE)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a sequence", RelationGetRelationName(rel))));

	/* A new file (a reset): the values this session took from the old one are gone. */
	if (rel->fileLocator.relNode != e->filenode)
	{
		e->filenode = rel->fileLocator.relNode;
		e->cached = e->last;
	}
	*seqrel = rel;
	return e;
}

/*
 * Locks block 0 exclusively and finds the row; a reader that finds an xmax
 * on it clears it as a hint change (the row is never deleted or locked).
 */
SequenceTuple *
read_seq_tuple(Relation rel, Buffer *buf, HeapTupleData *seqtuple)
{
	*buf = ReadBuffer(rel, 0);
	LockBuffer(*buf, BUFFER_LOCK_EXCLUSIVE);

	Page		page = BufferGetPage(*buf);
	const auto *special = reinterpret_cast<const SequencePageSpecial *>(PageGetSpecialPointer(page));

	if (special->magic != SEQUENCE_PAGE_MAGIC)
		elog(ERROR, "bad magic number in sequence \"%s\": %08X", RelationGetRelationName(rel), special->magic);

	ItemId		lp = PageGetItemId(page, FirstOffsetNumber);

	seqtuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
	seqtuple->t_len = ItemIdGetLength(lp);
	ItemPointerSet(&seqtuple->t_self, 0, FirstOffsetNumber);
	seqtuple->t_tableOid = RelationGetRelid(rel);

	HeapTupleHeader tup = seqtuple->t_data;

	if (heap_raw_xmax(tup) != InvalidTransactionId)
	{
		heap_set_xmax(tup, InvalidTransactionId);
		tup->t_infomask &= ~HEAP_XMAX_COMMITTED;
		tup->t_infomask |= HEAP_XMAX_INVALID;
		MarkBufferDirtyHint(*buf, true);
	}
	return reinterpret_cast<SequenceTuple *>(reinterpret_cast<char *>(tup) + tup->t_hoff);
}

/* Writes the WAL record of the row and stamps the page; inside the caller's critical section. */
void
log_sequence_row(Relation rel, Page page, const HeapTupleData *tuple)
{
	SequenceWalRecord xlrec;

	xlrec.node = rel->fileLocator;

	WalRecordPiece pieces[2];

	pieces[0] = {reinterpret_cast<char *>(&xlrec), sizeof xlrec, 0, false, &pieces[1]};
	pieces[1] = {reinterpret_cast<char *>(tuple->t_data), tuple->t_len, 0, false, nullptr};

	const WalPosition end = XLogInsert(RM_SEQ_ID, SEQUENCE_WAL_LOG, pieces);

	PageSetLSN(page, end);
}

/* The user holds one of the privileges on the sequence, else 42501. */
void
check_sequence_privilege(Relation rel, PrivilegeMask mode)
{
	if (vq_class_aclcheck(RelationGetRelid(rel), GetUserId(), mode) != ACLCHECK_OK)
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied for sequence %s", RelationGetRelationName(rel))));
}

/* Refuses in a read-only transaction unless the sequence is a temporary one of this session. */
void
prevent_if_read_only(Relation rel, const char *cmdname)
{
	if (!rel->isLocalTemp)
		PreventCommandIfReadOnly(cmdname);
}

int64
default_max(int64 increment)
{
	return increment > 0 ? INT64_MAX : -1;
}

int64
default_min(int64 increment)
{
	return increment > 0 ? 1 : -INT64_MAX;
}

/* Stores the option of that name, refusing a second one. */
void
take_option(DefElem *&slot, DefElem *defel)
{
	if (slot != nullptr)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
	slot = defel;
}

/* The start value lies within the bounds. */
void
check_start_bounds(const SequenceTuple *seq)
{
	if (seq->start_value < seq->min_value)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("START value (%s) cannot be less than MINVALUE (%s)", Int64Text(seq->start_value).buf,
							   Int64Text(seq->min_value).buf)));
	if (seq->start_value > seq->max_value)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("START value (%s) cannot be greater than MAXVALUE (%s)",
							   Int64Text(seq->start_value).buf, Int64Text(seq->max_value).buf)));
}

/* Applies an option list to the row (all of it when creating); OWNED BY comes back through owned_by. */
void
init_params(List *options, bool creating, SequenceTuple *seq, List **owned_by)
{
	DefElem    *increment = nullptr;
	DefElem    *start = nullptr;
	DefElem    *restart = nullptr;
	DefElem    *maxvalue = nullptr;
	DefElem    *minvalue = nullptr;
	DefElem    *cache = nullptr;
	DefElem    *cycle = nullptr;
	ListElement *cell;

	*owned_by = NIL;
	foreach(cell, options)
	{
		auto	   *defel = static_cast<DefElem *>(lfirst(cell));
		const char *name = defel->defname;

		if (strcmp(name, "increment") == 0)
			take_option(increment, defel);
		else if (strcmp(name, "start") == 0)
			take_option(start, defel);
		else if (strcmp(name, "restart") == 0)
			take_option(restart, defel);
		else if (strcmp(name, "maxvalue") == 0)
			take_option(maxvalue, defel);
		else if (strcmp(name, "minvalue") == 0)
			take_option(minvalue, defel);
		else if (strcmp(name, "cache") == 0)
			take_option(cache, defel);
		else if (strcmp(name, "cycle") == 0)
			take_option(cycle, defel);
		else if (strcmp(name, "owned_by") == 0)
		{
			if (*owned_by != NIL)
				ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
			*owned_by = defGetQualifiedName(defel);
		}
		else
			elog(ERROR, "option \"%s\" not recognized", name);
	}

	if (creating)
		seq->log_cnt = 0;

	if (increment != nullptr)
	{
		seq->increment_by = defGetInt64(increment);
		if (seq->increment_by == 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("INCREMENT must not be zero")));
		seq->log_cnt = 0;
	}
	else if (creating)
		seq->increment_by = 1;

	if (cycle != nullptr)
	{
		seq->is_cycled = intVal(cycle->arg) != 0;
		seq->log_cnt = 0;
	}
	else if (creating)
		seq->is_cycled = false;

	if (maxvalue != nullptr || creating)
	{
		seq->max_value = maxvalue != nullptr && maxvalue->arg != nullptr ? defGetInt64(maxvalue)
																		   : default_max(seq->increment_by);
		seq->log_cnt = 0;
	}
	if (minvalue != nullptr || creating)
	{
		seq->min_value = minvalue != nullptr && minvalue->arg != nullptr ? defGetInt64(minvalue)
																		   : default_min(seq->increment_by);
		seq->log_cnt = 0;
	}

	if (seq->min_value >= seq->max_value)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("MINVALUE (%s) must be less than MAXVALUE (%s)", Int64Text(seq->min_value).buf,
							   Int64Text(seq->max_value).buf)));

	if (start != nullptr)
		seq->start_value = defGetInt64(start);
	else if (creating)
		seq->start_value = seq->increment_by > 0 ? seq->min_value : seq->max_value;

	if (start != nullptr || creating)
		check_start_bounds(seq);

	if (restart != nullptr)
	{
		seq->last_value = restart->arg != nullptr ? defGetInt64(restart) : seq->start_value;
		seq->is_called = false;
		seq->log_cnt = 0;
	}
	else if (creating)
	{
		seq->last_value = seq->start_value;
		seq->is_called = false;
	}

	if (seq->last_value < seq->min_value)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("RESTART value (%s) cannot be less than MINVALUE (%s)", Int64Text(seq->last_value).buf,
							   Int64Text(seq->min_value).buf)));
	if (seq->last_value > seq->max_value)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("RESTART value (%s) cannot be greater than MAXVALUE (%s)",
							   Int64Text(seq->last_value).buf, Int64Text(seq->max_value).buf)));

	/* An ALTER that narrows the bounds past the unchanged start value. */
	if (start == nullptr && !creating)
		check_start_bounds(seq);

	if (cache != nullptr)
	{
		seq->cache_value = defGetInt64(cache);
		if (seq->cache_value <= 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("CACHE (%s) must be greater than zero", Int64Text(seq->cache_value).buf)));
		seq->log_cnt = 0;
	}
	else if (creating)
		seq->cache_value = 1;
}

/* OWNED BY table.column or OWNED BY NONE. */
void
process_owned_by(Relation seqrel, List *owned_by)
{
	const int	nnames = list_length(owned_by);
	Relation	tablerel = nullptr;
	AttrNumber	attnum = 0;

	if (nnames == 1)
	{
		if (strcmp(strVal(list_nth(owned_by, 0)), "none") != 0)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid OWNED BY option"),
							errhint("Specify OWNED BY table.column or OWNED BY NONE.")));
	}
	else
	{
		List	   *relname = list_truncate(list_copy(owned_by), nnames - 1);
		const char *attrname = strVal(list_nth(owned_by, nnames - 1));

		tablerel = relation_openrv(makeRangeVarFromNameList(relname), AccessShareLock);

		const char	kind = tablerel->classRow->relkind;

		if (kind != RELKIND_RELATION && kind != RELKIND_FOREIGN_TABLE)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("referenced relation \"%s\" is not a table or foreign table",
								   RelationGetRelationName(tablerel))));
		if (seqrel->classRow->relowner != tablerel->classRow->relowner)
			ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
							errmsg("sequence must have same owner as table it is linked to")));
		if (RelationGetNamespace(seqrel) != RelationGetNamespace(tablerel))
			ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
							errmsg("sequence must be in same schema as table it is linked to")));

		attnum = get_attnum(RelationGetRelid(tablerel), attrname);
		if (attnum == 0)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("column \"%s\" of relation \"%s\" does not exist", attrname,
								   RelationGetRelationName(tablerel))));
	}

	markSequenceUnowned(RelationGetRelid(seqrel));

	if (tablerel != nullptr)
	{
		const ObjectAddress depender{relation_oid::vq_class, RelationGetRelid(seqrel), 0};
		const ObjectAddress referenced{relation_oid::vq_class, RelationGetRelid(tablerel), attnum};

		recordDependencyOn(&depender, &referenced, DEPENDENCY_AUTO);
		relation_close(tablerel, NoLock);
	}
}

/* Block 0 of a relation that has no block yet: the page with its magic and the row. */
void
WriteSequencePage(Relation rel, HeapTuple tuple)
{
	Buffer		buf = ReadBuffer(rel, InvalidBlockNumber);

	if (BufferGetBlockNumber(buf) != 0)
		elog(ERROR, "sequence \"%s\" already has a page", RelationGetRelationName(rel));

	Page		page = BufferGetPage(buf);

	PageInit(page, BLCKSZ, sizeof(SequencePageSpecial));
	reinterpret_cast<SequencePageSpecial *>(PageGetSpecialPointer(page))->magic = SEQUENCE_PAGE_MAGIC;

	/* The row goes to the page just made. */
	RelationSetTargetBlock(rel, 0);
	simple_heap_insert(rel, tuple);

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	if (RelationNeedsWAL(rel))
		(void) GetTopTransactionId();

	/*
	 * VACUUM never visits a sequence, and its row must stay visible to every
	 * transaction whatever becomes of the creating one's status: freeze it.
	 */
	START_CRIT_SECTION();
	HeapTupleHeader on_page = reinterpret_cast<HeapTupleHeader>(
		PageGetItem(page, PageGetItemId(page, FirstOffsetNumber)));

	for (HeapTupleHeader tup : {on_page, tuple->t_data})
	{
		heap_set_xmin(tup, FrozenTransactionId);
		tup->t_infomask |= HEAP_XMIN_COMMITTED;
	}
	MarkBufferDirty(buf);
	if (RelationNeedsWAL(rel))
		log_sequence_row(rel, page, tuple);
	END_CRIT_SECTION();

	UnlockReleaseBuffer(buf);
}

/* The row with the sequence's name and the values of seq, ready for WriteSequencePage. */
HeapTuple
form_sequence_row(Relation rel, const SequenceTuple &seq)
{
	Datum		values[SEQUENCE_COLUMN_COUNT];
	bool		nulls[SEQUENCE_COLUMN_COUNT] = {};
	NameData	name;

	namestrcpy(&name, RelationGetRelationName(rel));
	values[0] = PointerGetDatum(&name);
	values[1] = Int64GetDatum(seq.last_value);
	values[2] = Int64GetDatum(seq.start_value);
	values[3] = Int64GetDatum(seq.increment_by);
	values[4] = Int64GetDatum(seq.max_value);
	values[5] = Int64GetDatum(seq.min_value);
	values[6] = Int64GetDatum(seq.cache_value);
	values[7] = Int64GetDatum(seq.log_cnt);
	values[8] = BoolGetDatum(seq.is_cycled);
	values[9] = BoolGetDatum(seq.is_called);
	return heap_form_tuple(RelationGetDescr(rel), values, nulls);
}

ColumnDef *
sequence_column(const char *name, Oid type)
{
	auto	   *col = makeNode(ColumnDef);

	col->colname = pstrdup(name);
	col->typeName = makeTypeNameFromOid(type, -1);
	col->is_local = true;
	col->is_not_null = true;
	return col;
}

/* One step of nextval from next; false when it would pass the bound. */
bool
sequence_step(const SequenceTuple *seq, int64 *next)
{
	const int64 incby = seq->increment_by;
	const int64 v = *next;

	if (incby > 0)
	{
		if ((seq->max_value >= 0 && v > seq->max_value - incby) || (seq->max_value < 0 && v + incby > seq->max_value))
			return false;
	}
	else if ((seq->min_value < 0 && v < seq->min_value - incby) || (seq->min_value >= 0 && v + incby < seq->min_value))
		return false;
	*next = v + incby;
	return true;
}

int64
nextval_internal(Oid relid)
{
	Relation	seqrel;
	SessionSequenceEntry *elm = init_sequence(relid, &seqrel);

	check_sequence_privilege(seqrel, ACL_USAGE | ACL_UPDATE);
	prevent_if_read_only(seqrel, "nextval()");

	if (elm->last != elm->cached)
	{
		/* A value this session took from the page earlier. */
		elm->last += elm->increment;
		relation_close(seqrel, NoLock);
		LastUsedSequence = elm;
		return elm->last;
	}

	Buffer		buf;
	HeapTupleData seqtuple;
	SequenceTuple *seq = read_seq_tuple(seqrel, &buf, &seqtuple);
	Page		page = BufferGetPage(buf);

	elm->increment = seq->increment_by;

	int64		next = seq->last_value;
	int64		last = next;
	int64		result = next;
	int64		fetch = seq->cache_value;
	int64		log = seq->log_cnt;
	int64		count = 0;

	if (!seq->is_called)
	{
		count = 1;
		fetch--;
	}

	/* A new record when the last one is used up or a checkpoint has passed since it. */
	bool		logit = false;

	if (log < fetch || !seq->is_called || PageGetLSN(page) <= GetRedoRecPtr())
	{
		fetch = log = fetch + SEQUENCE_LOG_VALUES;
		logit = true;
	}

	while (fetch > 0)
	{
		if (!sequence_step(seq, &next))
		{
			if (count > 0)
				break;
			if (!seq->is_cycled)
			{
				const bool	up = seq->increment_by > 0;

				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								up ? errmsg("nextval: reached maximum value of sequence \"%s\" (%s)",
											RelationGetRelationName(seqrel), Int64Text(seq->max_value).buf)
								   : errmsg("nextval: reached minimum value of sequence \"%s\" (%s)",
											RelationGetRelationName(seqrel), Int64Text(seq->min_value).buf)));
			}
			next = seq->increment_by > 0 ? seq->min_value : seq->max_value;
		}
		fetch--;
		if (count < seq->cache_value)
		{
			log--;
			count++;
			last = next;
			if (count == 1)
				result = next;
		}
	}
	log -= fetch;

	elm->last = result;
	elm->cached = last;
	elm->last_valid = true;
	LastUsedSequence = elm;

	const bool	needs_wal = logit && RelationNeedsWAL(seqrel);

	if (needs_wal)
		(void) GetTopTransactionId();

	START_CRIT_SECTION();
	MarkBufferDirty(buf);
	if (needs_wal)
	{
		/* The record describes the state after all the values it covers. */
		seq->last_value = next;
		seq->is_called = true;
		seq->log_cnt = 0;
		log_sequence_row(seqrel, page, &seqtuple);
	}
	seq->last_value = last;
	seq->is_called = true;
	seq->log_cnt = log;
	END_CRIT_SECTION();

	rely_on_sequence_page(seqrel, page);
	UnlockReleaseBuffer(buf);
	relation_close(seqrel, NoLock);
	return result;
}

void
do_setval(Oid relid, int64 next, bool iscalled)
{
	Relation	seqrel;
	SessionSequenceEntry *elm = init_sequence(relid, &seqrel);

	check_sequence_privilege(seqrel, ACL_UPDATE);
	prevent_if_read_only(seqrel, "setval()");

	Buffer		buf;
	HeapTupleData seqtuple;
	SequenceTuple *seq = read_seq_tuple(seqrel, &buf, &seqtuple);

	if (next < seq->min_value || next > seq->max_value)
		ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						errmsg("setval: value %s is out of bounds for sequence \"%s\" (%s..%s)", Int64Text(next).buf,
							   RelationGetRelationName(seqrel), Int64Text(seq->min_value).buf,
							   Int64Text(seq->max_value).buf)));

	if (iscalled)
	{
		elm->last = next;
		elm->last_valid = true;
	}
	elm->cached = elm->last;

	if (RelationNeedsWAL(seqrel))
		(void) GetTopTransactionId();

	START_CRIT_SECTION();
	seq->last_value = next;
	seq->is_called = iscalled;
	seq->log_cnt = 0;
	MarkBufferDirty(buf);
	if (RelationNeedsWAL(seqrel))
		log_sequence_row(seqrel, BufferGetPage(buf), &seqtuple);
	END_CRIT_SECTION();

	rely_on_sequence_page(seqrel, BufferGetPage(buf));

	UnlockReleaseBuffer(buf);
	relation_close(seqrel, NoLock);
}

} // namespace

void
end_sequence_wal_reliance(bool flush)
{
	const WalPosition upto = RelyOnSequenceWal;

	RelyOnSequenceWal = 0;
	if (flush && upto != 0)
		XLogFlush(upto);
}

void
DefineSequence(CreateSequenceDefStmt *stmt)
{
	if (stmt->sequence->relpersistence == RELPERSISTENCE_UNLOGGED)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("unlogged sequences are not supported")));

	SequenceTuple seq{};
	List	   *owned_by;

	init_params(stmt->options, true, &seq, &owned_by);

	static const struct
	{
		const char *name;
		Oid			type;
	}			columns[SEQUENCE_COLUMN_COUNT] = {
		{"sequence_name", type_oid::name}, {"last_value", type_oid::int8}, {"start_value", type_oid::int8},
		{"increment_by", type_oid::int8},  {"max_value", type_oid::int8},  {"min_value", type_oid::int8},
		{"cache_value", type_oid::int8},   {"log_cnt", type_oid::int8},    {"is_cycled", type_oid::bool_},
		{"is_called", type_oid::bool_},
	};
	auto	   *create = makeNode(CreateStmt);

	for (const auto &c : columns)
		create->tableElts = lappend(create->tableElts, sequence_column(c.name, c.type));
	create->relation = stmt->sequence;
	create->oncommit = ONCOMMIT_NOOP;

	const Oid	seqoid = DefineRelation(create, RELKIND_SEQUENCE, stmt->owner_id);
	Relation	rel = relation_open(seqoid, AccessExclusiveLock);

	seq.log_cnt = 0;
	seq.is_called = false;
	WriteSequencePage(rel, form_sequence_row(rel, seq));

	if (owned_by != NIL)
		process_owned_by(rel, owned_by);
	relation_close(rel, NoLock);
}

void
AlterSequence(AlterSequenceOptionsStmt *stmt)
{
	const Oid	relid = RangeVarGetRelidExtended(stmt->sequence, AccessShareLock, stmt->if_exists, false, nullptr,
												 nullptr);

	if (!OidIsValid(relid))
	{
		ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->sequence->relname)));
		return;
	}

	Relation	seqrel;
	SessionSequenceEntry *elm = init_sequence(relid, &seqrel);

	if (!vq_class_ownercheck(relid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_SEQUENCE, stmt->sequence->relname);

	Buffer		buf;
	HeapTupleData seqtuple;
	SequenceTuple *seq = read_seq_tuple(seqrel, &buf, &seqtuple);
	SequenceTuple changed = *seq;
	List	   *owned_by;

	/* An error here leaves the page untouched; the buffer is released by the abort. */
	init_params(stmt->options, false, &changed, &owned_by);

	elm->cached = elm->last;
	if (RelationNeedsWAL(seqrel))
		(void) GetTopTransactionId();

	START_CRIT_SECTION();
	*seq = changed;
	MarkBufferDirty(buf);
	if (RelationNeedsWAL(seqrel))
		log_sequence_row(seqrel, BufferGetPage(buf), &seqtuple);
	END_CRIT_SECTION();

	rely_on_sequence_page(seqrel, BufferGetPage(buf));
	UnlockReleaseBuffer(buf);

	if (owned_by != NIL)
		process_owned_by(seqrel, owned_by);
	InvokeObjectPostAlterHook(relation_oid::vq_class, relid, 0);
	relation_close(seqrel, NoLock);
}

void
ResetSequence(Oid seq_relid)
{
	Relation	seqrel;
	SessionSequenceEntry *elm = init_sequence(seq_relid, &seqrel);
	Buffer		buf;
	HeapTupleData seqtuple;
	SequenceTuple seq = *read_seq_tuple(seqrel, &buf, &seqtuple);

	UnlockReleaseBuffer(buf);

	seq.last_value = seq.start_value;
	seq.is_called = false;
	seq.log_cnt = 0;

	/* A new file: the old one is dropped at commit, so a rollback brings it back. */
	RelationSetNewRelfilenode(seqrel, InvalidTransactionId, InvalidMultiXactId);
	WriteSequencePage(seqrel, form_sequence_row(seqrel, seq));

	elm->filenode = seqrel->fileLocator.relNode;
	elm->cached = elm->last;
	relation_close(seqrel, NoLock);
}

Datum
nextval_oid(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(nextval_internal(VQ_GETARG_OID(0)));
}

Datum
currval_oid(VQ_FUNCTION_ARGS)
{
	Relation	seqrel;
	SessionSequenceEntry *elm = init_sequence(VQ_GETARG_OID(0), &seqrel);

	check_sequence_privilege(seqrel, ACL_SELECT | ACL_USAGE);
	if (!elm->last_valid)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("currval of sequence \"%s\" is not yet defined in this session",
							   RelationGetRelationName(seqrel))));

	const int64 result = elm->last;

	relation_close(seqrel, NoLock);
	VQ_RETURN_INT64(result);
}

Datum
lastval(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	if (LastUsedSequence == nullptr || get_rel_relkind(LastUsedSequence->relid) == '\0')
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("lastval is not yet defined in this session")));

	LockSequenceForTransaction(LastUsedSequence);

	Relation	seqrel = relation_open(LastUsedSequence->relid, NoLock);

	check_sequence_privilege(seqrel, ACL_SELECT | ACL_USAGE);

	const int64 result = LastUsedSequence->last;

	relation_close(seqrel, NoLock);
	VQ_RETURN_INT64(result);
}

Datum
setval_oid(VQ_FUNCTION_ARGS)
{
	const int64 next = VQ_GETARG_INT64(1);

	do_setval(VQ_GETARG_OID(0), next, true);
	VQ_RETURN_INT64(next);
}

Datum
setval3_oid(VQ_FUNCTION_ARGS)
{
	const int64 next = VQ_GETARG_INT64(1);

	do_setval(VQ_GETARG_OID(0), next, VQ_GETARG_BOOL(2));
	VQ_RETURN_INT64(next);
}

Datum
vq_sequence_parameters(VQ_FUNCTION_ARGS)
{
	Relation	seqrel;

	(void) init_sequence(VQ_GETARG_OID(0), &seqrel);
	check_sequence_privilege(seqrel, ACL_SELECT | ACL_UPDATE | ACL_USAGE);

	TupleDesc	tupdesc = CreateTemplateTupleDesc(5, false);

	TupleDescInitEntry(tupdesc, 1, "start_value", type_oid::int8, -1, 0);
	TupleDescInitEntry(tupdesc, 2, "minimum_value", type_oid::int8, -1, 0);
	TupleDescInitEntry(tupdesc, 3, "maximum_value", type_oid::int8, -1, 0);
	TupleDescInitEntry(tupdesc, 4, "increment", type_oid::int8, -1, 0);
	TupleDescInitEntry(tupdesc, 5, "cycle_option", type_oid::bool_, -1, 0);
	BlessTupleDesc(tupdesc);

	Buffer		buf;
	HeapTupleData seqtuple;
	const SequenceTuple *seq = read_seq_tuple(seqrel, &buf, &seqtuple);
	Datum		values[5] = {Int64GetDatum(seq->start_value), Int64GetDatum(seq->min_value),
							 Int64GetDatum(seq->max_value), Int64GetDatum(seq->increment_by),
							 BoolGetDatum(seq->is_cycled)};
	bool		nulls[5] = {};

	UnlockReleaseBuffer(buf);
	relation_close(seqrel, NoLock);
	return HeapTupleHeaderGetDatum(heap_form_tuple(tupdesc, values, nulls)->t_data);
}

void
seq_redo(WalPosition lsn, WalRecordHeader *record)
{
	const uint8 info = record->xl_info & ~XLR_INFO_MASK;

	if (info != SEQUENCE_WAL_LOG)
		RedoUnknownOpCode("seq_redo", info);

	SequenceWalRecord xlrec;
	char	   *data = XLogRecGetData(record);

	memcpy(&xlrec, data, sizeof xlrec);

	Buffer		buffer = XLogReadBuffer(xlrec.node, 0, true);

	/* The whole page is rebuilt from the record, whatever the block held. */
	char	   *localpage = static_cast<char *>(palloc(BLCKSZ));

	PageInit(localpage, BLCKSZ, sizeof(SequencePageSpecial));
	reinterpret_cast<SequencePageSpecial *>(PageGetSpecialPointer(localpage))->magic = SEQUENCE_PAGE_MAGIC;

	const Size	itemsz = record->xl_len - sizeof(SequenceWalRecord);

	if (PageAddItem(localpage, data + sizeof(SequenceWalRecord), itemsz, FirstOffsetNumber, false, false) ==
		InvalidOffsetNumber)
		elog(PANIC, "seq_redo: failed to add item to page");

	PageSetLSN(localpage, lsn);
	memcpy(BufferGetPage(buffer), localpage, BLCKSZ);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);
	pfree(localpage);
}

void
seq_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	if (info != SEQUENCE_WAL_LOG)
	{
		appendStringInfoString(buf, "UNKNOWN");
		return;
	}

	SequenceWalRecord xlrec;

	memcpy(&xlrec, rec, sizeof xlrec);
	appendStringInfo(buf, "log: rel %u/%u/%u", xlrec.node.spcNode, xlrec.node.dbNode, xlrec.node.relNode);
}
