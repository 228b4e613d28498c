/*
 * xlog_redo.h
 *	  The WAL's own resource manager (XLOG): the records it writes beyond
 *	  checkpoints and switches (restore points, full-page-writes changes,
 *	  parameter changes), their replay, and the restoring of the full-page
 *	  images that any redo routine finds in its record.
 */
#ifndef VQ_ACCESS_XLOG_REDO_H
#define VQ_ACCESS_XLOG_REDO_H

#include "access/xlogrecord.h"

struct CheckPoint;

/* Body of a parameter-change record: 16 bytes. */
struct xl_parameter_change
{
	int32		MaxConnections;
	int32		max_prepared_xacts;
	int32		max_locks_per_xact;
	int32		wal_level;
};
static_assert(sizeof(xl_parameter_change) == 16);

/* Body of a restore-point record: 72 bytes. */
constexpr int kRestorePointNameSize = 64;
struct xl_restore_point
{
	int64		rp_time;		/* TimestampTz */
	char		rp_name[kRestorePointNameSize];	/* zero-terminated, at most 63 characters */
};
static_assert(sizeof(xl_restore_point) == 72);

/* Body of an end-of-recovery record: 16 bytes. */
struct xl_end_of_recovery
{
	int64		end_time;		/* TimestampTz */
	TimeLineID	ThisTimeLineID;
	TimeLineID	PrevTimeLineID;
};
static_assert(sizeof(xl_end_of_recovery) == 16);

extern void xlog_redo(WalPosition lsn, WalRecordHeader *record);

/*
 * Restores backup block block_index (0 to 3) of the record and returns its
 * buffer: locked and pinned with keep_buffer, else already released.
 */
extern Buffer RestoreBackupBlock(WalPosition lsn, WalRecordHeader *record, int block_index,
								 bool get_cleanup_lock, bool keep_buffer);

extern WalPosition XLogRestorePoint(const char *rpName);
extern void UpdateFullPageWrites(void);
extern void LogServerParameters(void);

/* Start of the record read last (ReadRecord sets it; during redo, the record being replayed). */
extern WalPosition ReadRecPtr;

/* The last full_page_writes value replay has seen (applied to insertion when recovery ends). */
extern bool lastFullPageWrites;

/*
 * The restart point a replayed checkpoint record offers (the checkpoint
 * code), and the check of the primary's parameters against this server's
 * (a stand-in until the recovery settings exist).
 */
extern void RecoveryRestartPoint(const CheckPoint *checkPoint);
extern void CheckRequiredParameterValues(void);

/* In the start-up process: hot standby is active (queries may run beside replay). */
extern bool HotStandbyActiveInReplay(void);

#endif /* VQ_ACCESS_XLOG_REDO_H */
