/*
 * rmgr_standins.cpp
 *	  Stand-ins for the replay and describe routines of resource managers
 *	  whose subsystems are not built yet.
 *
 * No record of these resource managers can be replayed yet: a stand-in
 * redo routine stops replay with the PANIC the real routine gives for a
 * record kind it does not know, rather than skipping a change.  A
 * stand-in describe routine says only that it does not know the record.
 * Each subsystem replaces its routines with its own.
 */
#include "vortaq.h"

#include "access/rmgr_standins.h"
#include "access/rmgrdesc.h"
#include "access/xlogrecord.h"

void
xact_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "xact_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
smgr_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "smgr_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
dbase_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "dbase_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
tblspc_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "tblspc_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
multixact_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "multixact_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
relmap_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "relmap_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
standby_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "standby_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
heap2_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "heap2_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
heap_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "heap_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
btree_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "btree_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
btree_xlog_startup(void)
{
}

void
btree_xlog_cleanup(void)
{
}

/* Nothing is left half done while nothing is replayed. */
bool
btree_safe_restartpoint(void)
{
	return true;
}

void
hash_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "hash_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
gin_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "gin_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
gin_xlog_startup(void)
{
}

void
gin_xlog_cleanup(void)
{
}

/* Nothing is left half done while nothing is replayed. */
bool
gin_safe_restartpoint(void)
{
	return true;
}

void
gist_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "gist_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
gist_xlog_startup(void)
{
}

void
gist_xlog_cleanup(void)
{
}

void
seq_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "seq_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
spg_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;
	elog(PANIC, "spg_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK);
}

void
spg_xlog_startup(void)
{
}

void
spg_xlog_cleanup(void)
{
}

void
xlog_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
xact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
smgr_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
dbase_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
tblspc_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
multixact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
relmap_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
standby_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
heap2_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
heap_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
btree_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
hash_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
gin_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
gist_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
seq_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}

void
spg_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	(void) xl_info;
	(void) rec;
	appendStringInfoString(buf, "UNKNOWN");
}
