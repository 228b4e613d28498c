/*
 * xlogdesc.cpp
 *	  The one-line descriptions of the records of the log itself, of the
 *	  transaction records and of the multi-transaction records, as the
 *	  error context of a failed replay shows them.
 */
#include "vortaq.h"

#include <cstring>

#include "access/multixact.h"
#include "access/rmgrdesc.h"
#include "access/xact.h"
#include "access/xlog_redo.h"
#include "access/xlogrecord.h"
#include "catalog/vq_control.h"
#include "common/relpath.h"
#include "storage/backendid.h"
#include "storage/sinval.h"
#include "utils/palloc.h"
#include "utils/timestamp.h"

namespace
{

/* wal_level's names by value (the setting's options). */
const char *
wal_level_name(int level)
{
	// The array is indexed by the numeric level, so the order of the names is part of its meaning:
	// 0 is minimal, 1 archive, 2 hot_standby.
	static const char *const names[] = {"minimal", "archive", "hot_standby"};

	// A level read from a record may lie outside the table, so both ends are tested before
	// indexing; 3 or -1 gives "?".
	return level >= 0 && level < static_cast<int>(lengthof(names)) ? names[level] : "?";
}

void
append_rel_paths(StringInfo buf, const char *rels, int nrels)
{
	appendStringInfoString(buf, "; rels:");
	for (int i = 0; i < nrels; i++)
	{
		// The nodes are packed one after another, so entry i lies i * sizeof(RelFileNode) bytes
		// in. InvalidBackendId asks for the path of an ordinary relation, not of a backend's
		// temporary one.
		char	   *path = relpathbackend(desc_field<RelFileNode>(rels, i * sizeof(RelFileNode)), InvalidBackendId,
										  MAIN_FORKNUM);

		appendStringInfo(buf, " %s", path);
		// Each path is a separate allocation, already copied into buf; freeing it here keeps a
		// record with many relations from piling them up.
		pfree(path);
	}
}

void
append_xids(StringInfo buf, const char *label, const char *xids, int n)
{
	// The label goes in as a plain string and is never read as a format. It carries its own
	// separator, because callers differ on whether text comes before it.
	appendStringInfoString(buf, label);
	for (int i = 0; i < n; i++)
		appendStringInfo(buf, " %u", desc_field<TransactionId>(xids, i * sizeof(TransactionId)));
}

/* The full commit body at rec. */
void
commit_text(StringInfo buf, const char *rec)
{
	const xl_xact_commit c = desc_field<xl_xact_commit>(rec);
	// Three arrays follow the fixed part without gaps: relations, subtransaction ids, invalidation
	// messages. p has to pass them in that order, since only the counts tell where the next
	// begins. With nrels 2 and nsubxacts 3, the messages start 2 * sizeof(RelFileNode) + 3 *
	// sizeof(TransactionId) after this point.
	const char *p = rec + MinSizeOfXactCommit;

	appendStringInfoString(buf, timestamptz_to_str(c.xact_time));
	if (c.nrels > 0)
		append_rel_paths(buf, p, c.nrels);
	// The step is taken even when nothing was printed. Max keeps a negative count from turning
	// into a huge size_t and throwing p far off the record.
	p += static_cast<size_t>(Max(c.nrels, 0)) * sizeof(RelFileNode);
	if (c.nsubxacts > 0)
		append_xids(buf, "; subxacts:", p, c.nsubxacts);
	p += static_cast<size_t>(Max(c.nsubxacts, 0)) * sizeof(TransactionId);
	if (c.nmsgs > 0)
	{
		// The flag is looked at only inside this branch, so a commit with no messages shows
		// nothing about the relcache init file.
		if (c.xinfo & XACT_COMPLETION_UPDATE_RELCACHE_FILE)
			appendStringInfo(buf, "; relcache init file inval dbid %u tsid %u", c.dbId, c.tsId);
		appendStringInfoString(buf, "; inval msgs:");
		for (int i = 0; i < c.nmsgs; i++)
		{
			const char *msg = p + i * sizeof(SharedInvalidMessage);
			// The first byte, read as signed, selects the kind of message: zero and above is
			// itself the catalog cache's number, negative values are the other kinds. For -1 and
			// -2 the Oid shown is read 8 bytes into the message.
			const int8	id = desc_field<int8>(msg);

			if (id >= 0)
				appendStringInfo(buf, " catcache %d", id);
			else if (id == -1)
				appendStringInfo(buf, " catalog %u", desc_field<Oid>(msg, 8));
			else if (id == -2)
				appendStringInfo(buf, " relcache %u", desc_field<Oid>(msg, 8));
			else if (id == -3)
				appendStringInfoString(buf, " smgr");
			else if (id == -4)
				appendStringInfoString(buf, " relmap");
			else
				appendStringInfo(buf, " unknown id %d", id);
		}
	}
}

void
abort_text(StringInfo buf, const char *rec)
{
	const xl_xact_abort a = desc_field<xl_xact_abort>(rec);
	// Laid out like the commit body but with its own fixed size, and the text ends with the
	// subtransactions; no messages are read for an abort.
	const char *p = rec + MinSizeOfXactAbort;

	appendStringInfoString(buf, timestamptz_to_str(a.xact_time));
	if (a.nrels > 0)
		append_rel_paths(buf, p, a.nrels);
	p += static_cast<size_t>(Max(a.nrels, 0)) * sizeof(RelFileNode);
	if (a.nsubxacts > 0)
		append_xids(buf, "; subxacts:", p, a.nsubxacts);
}

}								/* namespace */

void
xlog_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	// XLogInsert accepts only an info byte with these bits clear, and append_images then sets
	// image bits in it. They must be masked off again, or a record carrying a page image would
	// match no case.
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	switch (info)
	{
		case XLOG_CHECKPOINT_SHUTDOWN:
		case XLOG_CHECKPOINT_ONLINE:
		{
			const CheckPoint c = desc_field<CheckPoint>(rec);

			// The 64-bit redo position is printed as two 32-bit halves in hexadecimal. Both kinds
			// of checkpoint share this text, and only the last word tells them apart.
			appendStringInfo(buf,
							 "checkpoint: redo %X/%X; tli %u; prev tli %u; fpw %s; xid %u/%u; oid %u; multi %u; "
							 "offset %u; oldest xid %u in DB %u; oldest multi %u in DB %u; "
							 "oldest running xid %u; %s",
							 static_cast<uint32>(c.redo >> 32), static_cast<uint32>(c.redo), c.ThisTimeLineID,
							 c.PrevTimeLineID, c.fullPageWrites ? "true" : "false", c.nextXidEpoch, c.nextXid,
							 c.nextOid, c.nextMulti, c.nextMultiOffset, c.oldestXid, c.oldestXidDB,
							 c.oldestMulti, c.oldestMultiDB, c.oldestActiveXid,
							 info == XLOG_CHECKPOINT_SHUTDOWN ? "shutdown" : "online");
			break;
		}
		case XLOG_NOOP:
			appendStringInfoString(buf, "xlog no-op");
			break;
		case XLOG_NEXTOID:
			appendStringInfo(buf, "nextOid: %u", desc_field<Oid>(rec));
			break;
		case XLOG_SWITCH:
			appendStringInfoString(buf, "xlog switch");
			break;
		case XLOG_BACKUP_END:
		{
			const WalPosition start = desc_field<WalPosition>(rec);

			appendStringInfo(buf, "backup end: %X/%X", static_cast<uint32>(start >> 32), static_cast<uint32>(start));
			break;
		}
		case XLOG_PARAMETER_CHANGE:
		{
			const xl_parameter_change p = desc_field<xl_parameter_change>(rec);

			appendStringInfo(buf,
							 "parameter change: max_connections=%d max_prepared_xacts=%d max_locks_per_xact=%d "
							 "wal_level=%s",
							 p.MaxConnections, p.max_prepared_xacts, p.max_locks_per_xact,
							 wal_level_name(p.wal_level));
			break;
		}
		case XLOG_RESTORE_POINT:
		{
			// One byte more than the field, so that a name filling all kRestorePointNameSize bytes
			// still gets a terminator before it is printed with %s.
			char		name[kRestorePointNameSize + 1];

			memcpy(name, rec + offsetof(xl_restore_point, rp_name), kRestorePointNameSize);
			name[kRestorePointNameSize] = '\0';
			appendStringInfo(buf, "restore point: %s", name);
			break;
		}
		case XLOG_FPW_CHANGE:
			appendStringInfo(buf, "full_page_writes: %s", desc_field<bool>(rec) ? "true" : "false");
			break;
		case XLOG_END_OF_RECOVERY:
		{
			const xl_end_of_recovery e = desc_field<xl_end_of_recovery>(rec);

			appendStringInfo(buf, "end_of_recovery: tli %u; prev tli %u; time %s", e.ThisTimeLineID,
							 e.PrevTimeLineID, timestamptz_to_str(e.end_time));
			break;
		}
		case XLOG_FPI:
		{
			// XLogSaveBufferForHint puts the backup-block header first in its record, so the
			// page's identity can be read from the start of rec; the image behind it is not
			// touched.
			const WalBackupBlock b = desc_field<WalBackupBlock>(rec);
			char	   *path = relpathbackend(b.node, InvalidBackendId, b.fork);

			appendStringInfo(buf, "full-page image: %s block %u", path, b.block);
			pfree(path);
			break;
		}
		default:
			// An unrecognised code is described rather than raised as an error, since this text is
			// itself wanted while an error is being reported.
			appendStringInfoString(buf, "UNKNOWN");
			break;
	}
}

void
xact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & XLOG_XACT_OPMASK;

	switch (info)
	{
		case XLOG_XACT_COMMIT:
			appendStringInfoString(buf, "commit: ");
			commit_text(buf, rec);
			break;
		case XLOG_XACT_PREPARE:
			appendStringInfoString(buf, "prepare");
			break;
		case XLOG_XACT_ABORT:
			appendStringInfoString(buf, "abort: ");
			abort_text(buf, rec);
			break;
		case XLOG_XACT_COMMIT_PREPARED:
			appendStringInfo(buf, "commit prepared %u: ", desc_field<TransactionId>(rec));
			// A prepared transaction's own id comes first, then the same body as in a plain
			// commit, so commit_text only needs a pointer moved past the prefix.
			commit_text(buf, rec + SizeOfXactPreparedPrefix);
			break;
		case XLOG_XACT_ABORT_PREPARED:
			appendStringInfo(buf, "abort prepared %u: ", desc_field<TransactionId>(rec));
			abort_text(buf, rec + SizeOfXactPreparedPrefix);
			break;
		case XLOG_XACT_ASSIGNMENT:
			appendStringInfo(buf, "xid assignment xtop %u: ", desc_field<TransactionId>(rec));
			// The top-level id is at offset 0, the count at 4 and the ids from 8 on. A count of
			// zero or less prints the label alone, because the loop never runs.
			append_xids(buf, "subxacts:", rec + 8, desc_field<int32>(rec, 4));
			break;
		case XLOG_XACT_COMMIT_COMPACT:
		{
			// The compact form holds a timestamp at 0, a count at 8 and then the ids, with no
			// relations or messages. It prints the same "commit: " as the full form, so the text
			// does not show which of the two was written.
			const int32 nsub = desc_field<int32>(rec, 8);

			appendStringInfoString(buf, "commit: ");
			appendStringInfoString(buf, timestamptz_to_str(desc_field<TimestampTz>(rec)));
			if (nsub > 0)
				append_xids(buf, "; subxacts:", rec + MinSizeOfXactCommitCompact, nsub);
			break;
		}
		default:
			appendStringInfoString(buf, "UNKNOWN");
			break;
	}
}

void
multixact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	switch (info)
	{
		case MULTIXACT_ZERO_OFFSETS_PAGE:
			appendStringInfo(buf, "zero offsets page: %d", desc_field<int32>(rec));
			break;
		case MULTIXACT_ZERO_MEMBERS_PAGE:
			appendStringInfo(buf, "zero members page: %d", desc_field<int32>(rec));
			break;
		case MULTIXACT_CREATE:
		{
			const MultiXactCreateRecord c = desc_field<MultiXactCreateRecord>(rec);
			// Indexed by the member's mode, so the order must follow the mode values: 0 prints
			// (keysh), 5 prints (upd).
			static const char *const modes[] = {"(keysh) ", "(sh) ", "(fornokeyupd) ",
												"(forupd) ", "(nokeyupd) ", "(upd) "};

			appendStringInfo(buf, "create mxid %u offset %u nmembers %d: ", c.multi, c.start, c.nmembers);
			for (int i = 0; i < c.nmembers; i++)
			{
				// The members follow the fixed header directly, hence the offset of sizeof c plus
				// i whole members.
				const MultiXactMember m = desc_field<MultiXactMember>(rec, sizeof c + i * sizeof(MultiXactMember));
				// As an unsigned number a negative mode becomes very large (-1 is 4294967295), so
				// the single comparison below catches values off either end and prints (unk).
				const uint32 mode = static_cast<uint32>(m.mode);

				appendStringInfo(buf, "%u ", m.xid);
				appendStringInfoString(buf, mode < lengthof(modes) ? modes[mode] : "(unk) ");
			}
			break;
		}
		default:
			appendStringInfoString(buf, "UNKNOWN");
			break;
	}
}
