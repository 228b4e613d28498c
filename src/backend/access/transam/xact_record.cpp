/*
 * xact_record.cpp
 *	  The WAL records that make a transaction's outcome durable, the
 *	  commit-log update that follows them, the choice between a synchronous
 *	  and an asynchronous commit, and the replay of these records
 *	  (resource manager "Transaction").
 *
 * Commit order: commit record, flush (or the asynchronous position),
 * commit log; the caller then clears the process array entry and only
 * afterwards releases the locks.  The checkpoint-delay flag is set from
 * before the record until the commit log is written, so no checkpoint can
 * complete in between.
 */
#include "vortaq.h"

#include "xact_internal.h"

#include <cstring>

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact_pending_services.h"
#include "replication/syncrep.h"
#include "catalog/storage.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinval.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/inval.h"
#include "utils/timestamp.h"

namespace
{
/* A piece of record data from a buffer of ours (XLogInsert only reads it). */
WalRecordPiece
piece(const void *data, size_t len)
{
	return {const_cast<char *>(static_cast<const char *>(data)), static_cast<uint32>(len), 0, false,
			nullptr};
}

/* Chains the pieces of non-zero length in order; returns the head. */
WalRecordPiece *
chain(WalRecordPiece *pieces, int n)
{
	WalRecordPiece *head = nullptr;
	WalRecordPiece **link = &head;

	for (int i = 0; i < n; i++)
	{
		if (pieces[i].len == 0)
			continue;
		*link = &pieces[i];
		link = &pieces[i].next;
	}
	*link = nullptr;
	return head;
}

/* The process's checkpoint-delay flag (none without a process record). */
void
set_delay_checkpoint(bool on)
{
	if (MyVqXact != nullptr)
		MyVqXact->delayChkpt = on;
}
}

TransactionId
RecordTransactionCommit(void)
{
	const TransactionId xid = GetTopTransactionIdIfAny();
	const bool	markXidCommitted = TransactionIdIsValid(xid);
	RelFileNode *rels = nullptr;
	TransactionId *children = nullptr;
	SharedInvalidMessage *invalMessages = nullptr;
	bool		RelcacheInitFileInval = false;
	const int	nrels = smgrGetPendingDeletes(true, &rels);
	const int	nchildren = xactGetCommittedChildren(&children);
	int			nmsgs = 0;

	if (XLogStandbyInfoActive())
		nmsgs = xactGetCommittedInvalidationMessages(&invalMessages, &RelcacheInitFileInval);
	const bool	wrote_xlog = (XactLastRecEnd != 0);

	if (!markXidCommitted)
	{
		if (nrels != 0)
		{
			elog(ERROR, "cannot commit a transaction that deleted files but has no xid");
			__builtin_unreachable();
		}
		/* Nothing to record and nothing to flush. */
		if (!wrote_xlog)
			return InvalidTransactionId;
	}
	else
	{
		BufmgrCommit();

		/* Listed until removed: a checkpoint between the commit record and the removal names them. */
		smgr_list_dropped_files(xid, nrels, rels);

		START_CRIT_SECTION();
		set_delay_checkpoint(true);

		SetCurrentTransactionStopTimestamp();

		if (nrels > 0 || nmsgs > 0 || RelcacheInitFileInval || forceSyncCommit)
		{
			xl_xact_commit xlrec;

			memset(&xlrec, 0, sizeof xlrec);
			xlrec.xact_time = xactStopTimestamp;
			xlrec.xinfo = 0;
			if (RelcacheInitFileInval)
				xlrec.xinfo |= XACT_COMPLETION_UPDATE_RELCACHE_FILE;
			if (forceSyncCommit)
				xlrec.xinfo |= XACT_COMPLETION_FORCE_SYNC_COMMIT;
			xlrec.nrels = nrels;
			xlrec.nsubxacts = nchildren;
			xlrec.nmsgs = nmsgs;
			xlrec.dbId = MyDatabaseId;
			xlrec.tsId = MyDatabaseTableSpace;

			WalRecordPiece pieces[4] = {
				piece(&xlrec, MinSizeOfXactCommit),
				piece(rels, static_cast<size_t>(nrels) * sizeof(RelFileNode)),
				piece(children, static_cast<size_t>(nchildren) * sizeof(TransactionId)),
				piece(invalMessages, static_cast<size_t>(nmsgs) * sizeof(SharedInvalidMessage)),
			};

			(void) XLogInsert(RM_XACT_ID, XLOG_XACT_COMMIT, chain(pieces, 4));
		}
		else
		{
			char		fixed[MinSizeOfXactCommitCompact];
			const int32 nsub = nchildren;

			memcpy(fixed, &xactStopTimestamp, 8);
			memcpy(fixed + 8, &nsub, 4);

			WalRecordPiece pieces[2] = {
				piece(fixed, sizeof fixed),
				piece(children, static_cast<size_t>(nchildren) * sizeof(TransactionId)),
			};

			(void) XLogInsert(RM_XACT_ID, XLOG_XACT_COMMIT_COMPACT, chain(pieces, 2));
		}
	}

	/*
	 * Flush at once when the commit must be durable before we return;
	 * otherwise let the WAL writer flush it, and keep the commit-log page
	 * from being written before the WAL up to the commit is.
	 */
	if ((wrote_xlog && markXidCommitted && synchronous_commit > 0) || forceSyncCommit || nrels > 0)
	{
		XLogFlush(XactLastRecEnd);
		if (markXidCommitted)
			TransactionIdCommitTree(xid, nchildren, children);
	}
	else
	{
		XLogSetAsyncXactLSN(XactLastRecEnd);
		if (markXidCommitted)
			TransactionIdAsyncCommitTree(xid, nchildren, children, XactLastRecEnd);
	}

	if (markXidCommitted)
	{
		set_delay_checkpoint(false);
		END_CRIT_SECTION();
	}

	const TransactionId latestXid = TransactionIdLatest(xid, nchildren, children);

	if (wrote_xlog && markXidCommitted)
		SyncRepWaitForLSN(XactLastRecEnd);

	XactLastRecEnd = 0;

	if (rels != nullptr)
		pfree(rels);
	return latestXid;
}

TransactionId
RecordTransactionAbort(bool isSubXact)
{
	const TransactionId xid = GetCurrentTransactionIdIfAny();

	if (!TransactionIdIsValid(xid))
	{
		if (!isSubXact)
			XactLastRecEnd = 0;
		return InvalidTransactionId;
	}

	if (TransactionIdDidCommit(xid))
		elog(PANIC, "cannot abort transaction %u, it was already committed", xid);

	RelFileNode *rels = nullptr;
	TransactionId *children = nullptr;
	const int	nrels = smgrGetPendingDeletes(false, &rels);
	const int	nchildren = xactGetCommittedChildren(&children);

	START_CRIT_SECTION();

	xl_xact_abort xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	if (isSubXact)
		xlrec.xact_time = GetCurrentTimestamp();
	else
	{
		SetCurrentTransactionStopTimestamp();
		xlrec.xact_time = xactStopTimestamp;
	}
	xlrec.nrels = nrels;
	xlrec.nsubxacts = nchildren;

	WalRecordPiece pieces[3] = {
		piece(&xlrec, MinSizeOfXactAbort),
		piece(rels, static_cast<size_t>(nrels) * sizeof(RelFileNode)),
		piece(children, static_cast<size_t>(nchildren) * sizeof(TransactionId)),
	};

	(void) XLogInsert(RM_XACT_ID, XLOG_XACT_ABORT, chain(pieces, 3));

	/* An abort is never flushed synchronously: the WAL writer gets to it. */
	if (!isSubXact)
		XLogSetAsyncXactLSN(XactLastRecEnd);

	TransactionIdAbortTree(xid, nchildren, children);

	END_CRIT_SECTION();

	const TransactionId latestXid = TransactionIdLatest(xid, nchildren, children);

	if (isSubXact)
		XidCacheRemoveRunningXids(xid, nchildren, children, latestXid);
	else
		XactLastRecEnd = 0;

	if (rels != nullptr)
		pfree(rels);
	return latestXid;
}

/* ---- replay ---- */

namespace
{
/* Moves the next transaction id past max when replay shows a later one. */
void
advance_next_xid(TransactionId max_xid)
{
	if (TransactionIdFollowsOrEquals(max_xid, ShmemVariableCache->nextXid))
	{
		LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
		ShmemVariableCache->nextXid = max_xid;
		TransactionIdAdvance(ShmemVariableCache->nextXid);
		LWLockRelease(XidCounterLWLock);
	}
}

/* Unlinks the relation files a replayed commit or abort lists, forgetting their invalid pages. */
void
drop_relation_files(const RelFileNode *rels, int nrels)
{
	for (int i = 0; i < nrels; i++)
	{
		RelFileNode node;

		memcpy(&node, &rels[i], sizeof node);

		SMgrRelation srel = smgropen(node, InvalidBackendId);

		for (int fork = 0; fork <= MAX_FORKNUM; fork++)
			XLogDropRelation(node, static_cast<ForkId>(fork));
		smgrdounlink(srel, true);
		smgrclose(srel);
	}
}

/* The parts of a commit body, whichever form it has. */
struct CommitParts
{
	TransactionId *subxacts = nullptr;
	int			nsubxacts = 0;
	RelFileNode *rels = nullptr;
	int			nrels = 0;
	SharedInvalidMessage *msgs = nullptr;
	int			nmsgs = 0;
	uint32		xinfo = 0;
	Oid			dbId = InvalidOid;
	Oid			tsId = InvalidOid;
};

void
xact_redo_commit_internal(TransactionId xid, WalPosition lsn, const CommitParts &c)
{
	const TransactionId max_xid = TransactionIdLatest(xid, c.nsubxacts, c.subxacts);

	advance_next_xid(max_xid);

	if (standbyState == 0)
		TransactionIdCommitTree(xid, c.nsubxacts, c.subxacts);
	else
	{
		RecordKnownAssignedTransactionIds(max_xid);
		TransactionIdAsyncCommitTree(xid, c.nsubxacts, c.subxacts, lsn);
		ExpireTreeKnownAssignedTransactionIds(xid, c.nsubxacts, c.subxacts, max_xid);
		ProcessCommittedInvalidationMessages(c.msgs, c.nmsgs,
											 (c.xinfo & XACT_COMPLETION_UPDATE_RELCACHE_FILE) != 0,
											 c.dbId, c.tsId);
		/* Locks are held by the top-level id only. */
		StandbyReleaseLockTree(xid, 0, nullptr);
	}

	smgr_redo_transaction_ended(xid, c.nsubxacts, c.subxacts, lsn);
	if (c.nrels > 0)
	{
		/* The files go only once the commit is durable (the minimum recovery point covers it). */
		XLogFlush(lsn);
		drop_relation_files(c.rels, c.nrels);
	}

	if (c.xinfo & XACT_COMPLETION_FORCE_SYNC_COMMIT)
		XLogFlush(lsn);
}

/* Reads a full commit body; false when the record is too short for its counts. */
bool
read_commit(char *data, uint32 len, CommitParts *c)
{
	xl_xact_commit xlrec;

	if (len < MinSizeOfXactCommit)
		return false;
	memcpy(&xlrec, data, sizeof xlrec);
	if (xlrec.nrels < 0 || xlrec.nsubxacts < 0 || xlrec.nmsgs < 0)
		return false;

	const uint64 need = MinSizeOfXactCommit + static_cast<uint64>(xlrec.nrels) * sizeof(RelFileNode) +
		static_cast<uint64>(xlrec.nsubxacts) * sizeof(TransactionId) +
		static_cast<uint64>(xlrec.nmsgs) * sizeof(SharedInvalidMessage);

	if (need > len)
		return false;

	char	   *p = data + MinSizeOfXactCommit;

	c->xinfo = xlrec.xinfo;
	c->dbId = xlrec.dbId;
	c->tsId = xlrec.tsId;
	c->nrels = xlrec.nrels;
	c->rels = reinterpret_cast<RelFileNode *>(p);
	p += static_cast<size_t>(xlrec.nrels) * sizeof(RelFileNode);
	c->nsubxacts = xlrec.nsubxacts;
	c->subxacts = reinterpret_cast<TransactionId *>(p);
	p += static_cast<size_t>(xlrec.nsubxacts) * sizeof(TransactionId);
	c->nmsgs = xlrec.nmsgs;
	c->msgs = reinterpret_cast<SharedInvalidMessage *>(p);
	return true;
}

bool
read_commit_compact(char *data, uint32 len, CommitParts *c)
{
	int32		nsub;

	if (len < MinSizeOfXactCommitCompact)
		return false;
	memcpy(&nsub, data + 8, 4);
	if (nsub < 0 || MinSizeOfXactCommitCompact + static_cast<uint64>(nsub) * sizeof(TransactionId) > len)
		return false;
	c->nsubxacts = nsub;
	c->subxacts = reinterpret_cast<TransactionId *>(data + MinSizeOfXactCommitCompact);
	return true;
}

void
xact_redo_abort(TransactionId xid, char *data, uint32 len)
{
	xl_xact_abort xlrec;

	if (len < MinSizeOfXactAbort)
		elog(PANIC, "xact_redo: abort record too short");
	memcpy(&xlrec, data, sizeof xlrec);
	if (xlrec.nrels < 0 || xlrec.nsubxacts < 0 ||
		MinSizeOfXactAbort + static_cast<uint64>(xlrec.nrels) * sizeof(RelFileNode) +
		static_cast<uint64>(xlrec.nsubxacts) * sizeof(TransactionId) > len)
		elog(PANIC, "xact_redo: abort record too short");

	auto	   *rels = reinterpret_cast<RelFileNode *>(data + MinSizeOfXactAbort);
	auto	   *subxacts = reinterpret_cast<TransactionId *>(
		data + MinSizeOfXactAbort + static_cast<size_t>(xlrec.nrels) * sizeof(RelFileNode));
	const TransactionId max_xid = TransactionIdLatest(xid, xlrec.nsubxacts, subxacts);

	advance_next_xid(max_xid);

	if (standbyState == 0)
		TransactionIdAbortTree(xid, xlrec.nsubxacts, subxacts);
	else
	{
		RecordKnownAssignedTransactionIds(max_xid);
		TransactionIdAbortTree(xid, xlrec.nsubxacts, subxacts);
		ExpireTreeKnownAssignedTransactionIds(xid, xlrec.nsubxacts, subxacts, max_xid);
		/* An aborted subtransaction releases its own locks. */
		StandbyReleaseLockTree(xid, xlrec.nsubxacts, subxacts);
	}

	smgr_redo_transaction_ended(xid, xlrec.nsubxacts, subxacts, 0);
	drop_relation_files(rels, xlrec.nrels);
}
}

void
xact_redo(WalPosition lsn, WalRecordHeader *record)
{
	const uint8 info = record->xl_info & ~XLR_INFO_MASK;
	char	   *data = XLogRecGetData(record);
	const uint32 len = record->xl_len;
	CommitParts c;
	TransactionId prepared_xid;

	switch (info)
	{
		case XLOG_XACT_COMMIT_COMPACT:
			if (!read_commit_compact(data, len, &c))
				elog(PANIC, "xact_redo: commit record too short");
			xact_redo_commit_internal(record->xl_xid, lsn, c);
			return;
		case XLOG_XACT_COMMIT:
			if (!read_commit(data, len, &c))
				elog(PANIC, "xact_redo: commit record too short");
			xact_redo_commit_internal(record->xl_xid, lsn, c);
			return;
		case XLOG_XACT_ABORT:
			xact_redo_abort(record->xl_xid, data, len);
			return;
		case XLOG_XACT_COMMIT_PREPARED:
			if (len < SizeOfXactPreparedPrefix ||
				!read_commit(data + SizeOfXactPreparedPrefix, len - SizeOfXactPreparedPrefix, &c))
				elog(PANIC, "xact_redo: commit record too short");
			memcpy(&prepared_xid, data, 4);
			xact_redo_commit_internal(prepared_xid, lsn, c);
			RemoveTwoPhaseFile(prepared_xid, false);
			return;
		case XLOG_XACT_ABORT_PREPARED:
			if (len < SizeOfXactPreparedPrefix)
				elog(PANIC, "xact_redo: abort record too short");
			memcpy(&prepared_xid, data, 4);
			xact_redo_abort(prepared_xid, data + SizeOfXactPreparedPrefix,
							len - SizeOfXactPreparedPrefix);
			RemoveTwoPhaseFile(prepared_xid, false);
			return;
		case XLOG_XACT_PREPARE:
			RecreateTwoPhaseFile(record->xl_xid, data, len);
			return;
		case XLOG_XACT_ASSIGNMENT:
			if (standbyState >= 1)
			{
				TransactionId top;
				int32		count;

				if (len < 8)
					elog(PANIC, "xact_redo: assignment record too short");
				memcpy(&top, data, 4);
				memcpy(&count, data + 4, 4);
				if (count < 0 || 8 + static_cast<uint64>(count) * sizeof(TransactionId) > len)
					elog(PANIC, "xact_redo: assignment record too short");
				ProcArrayApplyXidAssignment(top, count, reinterpret_cast<TransactionId *>(data + 8));
			}
			return;
		default:
			break;
	}
	RedoUnknownOpCode("xact_redo", info);
}
