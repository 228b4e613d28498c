/*
 * xlog_recovery_settings.cpp
 *	  Archive recovery as "recovery.conf" asks for it: reading the settings,
 *	  deciding where replay stops (a transaction, a time or a restore point),
 *	  pausing replay, checking that the primary's parameters allow hot
 *	  standby, and standby mode: the loop that keeps looking for the next
 *	  segment in the archive, the WAL directory and the stream from a
 *	  primary until a promotion is asked for.
 *
 * Everything here runs in the startup process (or a stand-alone server
 * during its start-up), except the small shared accessors (pause flag,
 * replayed transaction time, chunk start time, wake-up latch, promotion
 * signal files), which other processes call too.
 */
#include "vortaq.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/timeline.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_recovery_settings.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xlogarchive.h"
#include "catalog/vq_control.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "port/vq_signal.h"
#include "port/vq_strings.h"
#include "replication/walreceiver.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/latch.h"
#include "storage/spin.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "vqmaster/startup.h"

/* restore_command of the settings (declared with the restore code, access/xlogarchive.h). */
char	   *recoveryRestoreCommand = nullptr;

bool		promoteTriggered = false;
int64		lastSourceFailTime = 0;

namespace
{

int64
standby_clock_now(void)
{
	return (int64) time(nullptr);
}

/*
 * The loop's sleep.  A standby waits on the recovery latch, which the
 * promote signal, a shutdown or reload request and the WAL receiver set:
 * each ends the sleep early, and the caller looks again.  Without standby
 * mode the latch is nobody's and the sleep is a plain one.
 */
void
standby_sleep(long microseconds)
{
	if (!StandbyModeRequested)
	{
		vq_usleep(microseconds);
		return;
	}
	(void) WaitLatch(&XLogCtl->recoveryWakeupLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, (microseconds + 999) / 1000);
	ResetLatch(&XLogCtl->recoveryWakeupLatch);
}

}								/* namespace */

VqStandbyClock vq_standby_clock = standby_clock_now;
VqStandbySleep vq_standby_sleep = standby_sleep;

namespace
{

/* Seconds between the starts of two rounds in which every source failed. */
constexpr int64 kFailureRoundSeconds = 5;
/* How long the standby loop waits on its latch for streamed WAL. */
constexpr long kStreamWaitMs = 5000;
/* What the settings report shows instead of a password. */
constexpr char kMaskedValue[] = "********";

/* ---- reading "recovery.conf" ---- */

/*
 * A transaction id or timeline: a number as strtoul reads it (base 0:
 * decimal, 0x hexadecimal, 0 octal) that fits in 32 bits, with nothing
 * before it but blanks and nothing after it.  strtoul would take a sign
 * (and turn "-1" into the largest value) and ignore what follows the
 * digits; neither is a valid id.
 */
bool
parse_uint32_setting(const char *value, uint32 *result)
{
	const char *p = value;

	while (isspace((unsigned char) *p))
		p++;
	if (!isdigit((unsigned char) *p))
		return false;

	char	   *end = nullptr;

	errno = 0;
	unsigned long long parsed = strtoull(p, &end, 0);

	if (errno != 0 || end == p || *end != '\0' || parsed > UINT32_MAX)
		return false;
	*result = (uint32) parsed;
	return true;
}

bool
parse_bool_setting(const ConfigVariable *item)
{
	bool		result = false;

	if (!parse_bool(item->value, &result))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("parameter \"%s\" requires a Boolean value", item->name)));
	return result;
}

char *
keep_setting(const char *value)
{
	return MemoryContextStrdup(TopMemoryContext, value);
}

/*
 * The connection string as the settings report shows it: each "key=value"
 * pair as written, except that the value of a password keyword is masked.
 * Values may be single-quoted (a backslash escapes the next character) and
 * blanks may stand around the '='.  From a point that cannot be read as a
 * pair on, the rest is masked too: it might hold a password.
 */
char *
conninfo_for_report(const char *conninfo)
{
	StringInfoData buf;
	const char *p = conninfo;

	initStringInfo(&buf);
	while (*p)
	{
		if (isspace((unsigned char) *p))
		{
			appendStringInfoChar(&buf, *p++);
			continue;
		}

		const char *key = p;

		while (*p && *p != '=' && !isspace((unsigned char) *p))
			p++;

		const size_t keylen = (size_t) (p - key);

		while (isspace((unsigned char) *p))
			p++;
		if (*p != '=' || keylen == 0)
		{
			appendStringInfoString(&buf, kMaskedValue);
			break;
		}
		p++;
		while (isspace((unsigned char) *p))
			p++;
		/* Everything up to the value, as written. */
		appendBinaryStringInfo(&buf, key, (int) (p - key));

		const char *val = p;

		if (*p == '\'')
		{
			p++;
			while (*p && *p != '\'')
				p += (p[0] == '\\' && p[1]) ? 2 : 1;
			if (*p == '\'')
				p++;
		}
		else
		{
			while (*p && !isspace((unsigned char) *p))
				p += (p[0] == '\\' && p[1]) ? 2 : 1;
		}
		if (keylen == 8 && strncmp(key, "password", 8) == 0)
			appendStringInfoString(&buf, kMaskedValue);
		else
			appendBinaryStringInfo(&buf, val, (int) (p - val));
	}
	return buf.data;
}

/* ---- where replay stops ---- */

/* A 64-bit time stored at offset bytes into a record's data. */
TimestampTz
record_time_at(const char *data, size_t offset)
{
	TimestampTz t;

	memcpy(&t, data + offset, sizeof t);
	return t;
}

/* ---- the standby loop ---- */

const char *const kSourceNames[] = {"any", "archive", "vq_xlog", "stream"};

const char *
source_name(int source)
{
	if (source >= 0 && source < (int) lengthof(kSourceNames))
		return kSourceNames[source];
	return "unknown";
}

/*
 * Sleeps until kFailureRoundSeconds have passed since the last failure
 * round ended, unless a promotion was asked for: a promotion seen already
 * (the stream was given up for it) is not kept waiting, and the promote
 * signal ends the sleep, so that either is acted on at once rather than
 * at the next round.  A sleep ended early for another reason goes on for
 * the rest.
 */
void
wait_for_next_round(void)
{
	int64		now = vq_standby_clock();

	while (lastSourceFailTime != 0 && now >= lastSourceFailTime &&
		   now - lastSourceFailTime < kFailureRoundSeconds && !promoteTriggered && !IsPromoteTriggered())
	{
		vq_standby_sleep((long) ((kFailureRoundSeconds - (now - lastSourceFailTime)) * 1000000));
		now = vq_standby_clock();
	}
	lastSourceFailTime = now;
}

/* Deletes a signal file; true when it was there. */
bool
remove_if_present(const char *path)
{
	return fd_sys_unlink(path) == 0;
}

bool
file_exists(const char *path)
{
	return access(path, F_OK) == 0;
}

}								/* namespace */

void
readRecoveryCommandFile(void)
{
	FILE	   *fd = AllocateFile(RECOVERY_COMMAND_FILE, "r");

	if (fd == nullptr)
	{
		if (errno == ENOENT)
			return;
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not open recovery command file \"%s\": %m", RECOVERY_COMMAND_FILE)));
	}

	ConfigVariable *head = nullptr;
	ConfigVariable *tail = nullptr;

	/* Every failure of the parser is reported at FATAL: it returns only with the items. */
	const bool	parsed = ParseConfigFp(fd, RECOVERY_COMMAND_FILE, 0, FATAL, &head, &tail);

	Assert(parsed);
	(void) parsed;
	FreeFile(fd);

	bool		rtliGiven = false;
	TimeLineID	rtli = 0;

	for (ConfigVariable *item = head; item; item = item->next)
	{
		if (strcmp(item->name, "restore_command") == 0)
		{
			recoveryRestoreCommand = keep_setting(item->value);
			ereport(DEBUG2, (errmsg_internal("restore_command = '%s'", recoveryRestoreCommand)));
		}
		else if (strcmp(item->name, "recovery_end_command") == 0)
		{
			recoveryEndCommand = keep_setting(item->value);
			ereport(DEBUG2, (errmsg_internal("recovery_end_command = '%s'", recoveryEndCommand)));
		}
		else if (strcmp(item->name, "archive_cleanup_command") == 0)
		{
			archiveCleanupCommand = keep_setting(item->value);
			ereport(DEBUG2, (errmsg_internal("archive_cleanup_command = '%s'", archiveCleanupCommand)));
		}
		else if (strcmp(item->name, "pause_at_recovery_target") == 0)
		{
			recoveryPauseAtTarget = parse_bool_setting(item);
			ereport(DEBUG2, (errmsg_internal("pause_at_recovery_target = '%s'", item->value)));
		}
		else if (strcmp(item->name, "recovery_target_timeline") == 0)
		{
			rtliGiven = true;
			if (strcmp(item->value, "latest") == 0)
				rtli = 0;
			else if (!parse_uint32_setting(item->value, &rtli))
				ereport(FATAL,
						(errmsg("recovery_target_timeline is not a valid number: \"%s\"", item->value)));
			if (rtli)
				ereport(DEBUG2, (errmsg_internal("recovery_target_timeline = %u", rtli)));
			else
				ereport(DEBUG2, (errmsg_internal("recovery_target_timeline = latest")));
		}
		else if (strcmp(item->name, "recovery_target_xid") == 0)
		{
			uint32		xid = 0;

			if (!parse_uint32_setting(item->value, &xid))
				ereport(FATAL,
						(errmsg("recovery_target_xid is not a valid number: \"%s\"", item->value)));
			recoveryTargetXid = xid;
			ereport(DEBUG2, (errmsg_internal("recovery_target_xid = %u", recoveryTargetXid)));
			recoveryTarget = RECOVERY_TARGET_XID;
		}
		else if (strcmp(item->name, "recovery_target_time") == 0)
		{
			/* A transaction id or a restore point name takes precedence. */
			if (recoveryTarget == RECOVERY_TARGET_XID || recoveryTarget == RECOVERY_TARGET_NAME)
				continue;
			recoveryTarget = RECOVERY_TARGET_TIME;
			recoveryTargetTime = DatumGetInt64(DirectFunctionCall3(timestamptz_in,
																   CStringGetDatum(item->value),
																   ObjectIdGetDatum(InvalidOid),
																   Int32GetDatum(-1)));
			ereport(DEBUG2, (errmsg_internal("recovery_target_time = '%s'",
											 timestamptz_to_str(recoveryTargetTime))));
		}
		else if (strcmp(item->name, "recovery_target_name") == 0)
		{
			/* A transaction id takes precedence. */
			if (recoveryTarget == RECOVERY_TARGET_XID)
				continue;
			if (strlen(item->value) > (size_t) kRecoveryTargetNameMax)
				ereport(FATAL,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("recovery_target_name is too long (maximum %d characters)",
								kRecoveryTargetNameMax)));
			recoveryTarget = RECOVERY_TARGET_NAME;
			strlcpy(recoveryTargetName, item->value, sizeof recoveryTargetName);
			ereport(DEBUG2, (errmsg_internal("recovery_target_name = '%s'", recoveryTargetName)));
		}
		else if (strcmp(item->name, "recovery_target_inclusive") == 0)
		{
			recoveryTargetInclusive = parse_bool_setting(item);
			ereport(DEBUG2, (errmsg_internal("recovery_target_inclusive = %s", item->value)));
		}
		else if (strcmp(item->name, "standby_mode") == 0)
		{
			StandbyModeRequested = parse_bool_setting(item);
			ereport(DEBUG2, (errmsg_internal("standby_mode = '%s'", item->value)));
		}
		else if (strcmp(item->name, "primary_conninfo") == 0)
		{
			/* The WAL receiver's copy holds MAXCONNINFO - 1 bytes: a cut string would drop its last options. */
			if (strlen(item->value) >= MAXCONNINFO)
				ereport(FATAL,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("primary_conninfo is too long (maximum %d characters)", MAXCONNINFO - 1)));
			PrimaryConnInfo = keep_setting(item->value);
			ereport(DEBUG2, (errmsg_internal("primary_conninfo = '%s'",
											 conninfo_for_report(PrimaryConnInfo))));
		}
		else if (strcmp(item->name, "trigger_file") == 0)
		{
			TriggerFile = keep_setting(item->value);
			ereport(DEBUG2, (errmsg_internal("trigger_file = '%s'", TriggerFile)));
		}
		else
			ereport(FATAL,
					(errmsg("unrecognized recovery parameter \"%s\"", item->name)));
	}

	const bool	haveRestoreCommand = recoveryRestoreCommand != nullptr;

	if (StandbyModeRequested)
	{
		if (PrimaryConnInfo == nullptr && !haveRestoreCommand)
			ereport(WARNING,
					(errmsg("recovery command file \"%s\" specified neither primary_conninfo nor restore_command",
							RECOVERY_COMMAND_FILE),
					 errhint("The database server will regularly poll the vq_xlog subdirectory to check for files placed there.")));
	}
	else if (!haveRestoreCommand)
		ereport(FATAL,
				(errmsg("recovery command file \"%s\" must specify restore_command when standby mode is not enabled",
						RECOVERY_COMMAND_FILE)));

	/* The file is valid: archive recovery is asked for. */
	ArchiveRecoveryRequested = true;

	if (rtliGiven)
	{
		if (rtli)
		{
			/* Timeline 1 has no history file. */
			if (rtli != 1 && !existsTimeLineHistory(rtli))
				ereport(FATAL,
						(errmsg("recovery target timeline %u does not exist", rtli)));
			recoveryTargetTLI = rtli;
			recoveryTargetIsLatest = false;
		}
		else
		{
			recoveryTargetTLI = findNewestTimeLine(recoveryTargetTLI);
			recoveryTargetIsLatest = true;
		}
	}

	FreeConfigVariables(head);
}

bool
recoveryStopsHere(WalRecordHeader *record, bool *includeThis)
{
	const uint8 record_info = record->xl_info & ~XLR_INFO_MASK;
	const char *data = XLogRecGetData(record);
	bool		isTransaction = false;
	bool		isCommit = false;
	TransactionId recordXid = 0;
	TimestampTz recordXtime = 0;
	char		recordRPName[kRestorePointNameSize] = "";

	if (record->xl_rmid == RM_XACT_ID)
	{
		isTransaction = true;
		switch (record_info)
		{
			case XLOG_XACT_COMMIT:
			case XLOG_XACT_COMMIT_COMPACT:
				isCommit = true;
				recordXid = record->xl_xid;
				recordXtime = record_time_at(data, 0);
				break;
			case XLOG_XACT_ABORT:
				recordXid = record->xl_xid;
				recordXtime = record_time_at(data, 0);
				break;
			case XLOG_XACT_COMMIT_PREPARED:
				isCommit = true;
				memcpy(&recordXid, data, sizeof recordXid);
				recordXtime = record_time_at(data, 8);
				break;
			case XLOG_XACT_ABORT_PREPARED:
				memcpy(&recordXid, data, sizeof recordXid);
				recordXtime = record_time_at(data, 8);
				break;
			default:
				return false;
		}
	}
	else if (record->xl_rmid == RM_XLOG_ID && record_info == XLOG_RESTORE_POINT)
	{
		xl_restore_point rp;

		memcpy(&rp, data, sizeof rp);
		recordXtime = rp.rp_time;
		memcpy(recordRPName, rp.rp_name, sizeof recordRPName);
		recordRPName[sizeof recordRPName - 1] = '\0';
	}
	else
		return false;

	if (recoveryTarget == RECOVERY_TARGET_UNSET)
	{
		if (isTransaction)
			SetLastReplayedXactTime(recordXtime);
		return false;
	}

	bool		stopsHere = false;

	switch (recoveryTarget)
	{
		case RECOVERY_TARGET_XID:
			stopsHere = recordXid == recoveryTargetXid;
			if (stopsHere)
				*includeThis = recoveryTargetInclusive;
			break;
		case RECOVERY_TARGET_NAME:
			stopsHere = !isTransaction && strcmp(recordRPName, recoveryTargetName) == 0;
			if (stopsHere)
				*includeThis = false;
			break;
		case RECOVERY_TARGET_TIME:
			stopsHere = recoveryTargetInclusive ? recordXtime > recoveryTargetTime
				: recordXtime >= recoveryTargetTime;
			if (stopsHere)
				*includeThis = false;
			break;
		case RECOVERY_TARGET_UNSET:
			break;
	}

	if (stopsHere)
	{
		recoveryStopXid = recordXid;
		recoveryStopTime = recordXtime;
		recoveryStopAfter = *includeThis;

		if (!isTransaction)
		{
			strlcpy(recoveryStopName, recordRPName, sizeof recoveryStopName);
			ereport(LOG,
					(errmsg("recovery stopping at restore point \"%s\", time %s",
							recoveryStopName, timestamptz_to_str(recoveryStopTime))));
		}
		else if (isCommit)
		{
			if (recoveryStopAfter)
				ereport(LOG,
						(errmsg("recovery stopping after commit of transaction %u, time %s",
								recoveryStopXid, timestamptz_to_str(recoveryStopTime))));
			else
				ereport(LOG,
						(errmsg("recovery stopping before commit of transaction %u, time %s",
								recoveryStopXid, timestamptz_to_str(recoveryStopTime))));
		}
		else
		{
			if (recoveryStopAfter)
				ereport(LOG,
						(errmsg("recovery stopping after abort of transaction %u, time %s",
								recoveryStopXid, timestamptz_to_str(recoveryStopTime))));
			else
				ereport(LOG,
						(errmsg("recovery stopping before abort of transaction %u, time %s",
								recoveryStopXid, timestamptz_to_str(recoveryStopTime))));
		}

		if (isTransaction && recoveryStopAfter)
			SetLastReplayedXactTime(recordXtime);
	}
	else if (isTransaction)
		SetLastReplayedXactTime(recordXtime);

	return stopsHere;
}

void
recoveryPausesHere(void)
{
	if (!HotStandbyActiveInReplay())
		return;

	ereport(LOG,
			(errmsg("recovery has paused"),
			 errhint("Execute vq_xlog_replay_resume() to continue.")));

	while (RecoveryIsPaused())
	{
		vq_standby_sleep(1000000L);
		HandleStartupProcInterrupts();
	}
}

namespace
{

/* A field of the shared WAL state that is read and written under info_lck. */
template <typename T>
T
read_shared(const T &field)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	const T		value = field;

	SpinLockRelease(&XLogCtl->info_lck);
	return value;
}

template <typename T>
void
write_shared(T &field, T value)
{
	SpinLockAcquire(&XLogCtl->info_lck);
	field = value;
	SpinLockRelease(&XLogCtl->info_lck);
}

}								/* namespace */

bool
RecoveryIsPaused(void)
{
	return read_shared(XLogCtl->recoveryPause);
}

void
SetRecoveryPause(bool recoveryPause)
{
	write_shared(XLogCtl->recoveryPause, recoveryPause);
}

void
SetLastReplayedXactTime(TimestampTz xtime)
{
	write_shared(XLogCtl->recoveryLastXTime, (int64) xtime);
}

int64
GetLatestXTime(void)
{
	return read_shared(XLogCtl->recoveryLastXTime);
}

void
SetChunkReplayStartTime(TimestampTz xtime)
{
	write_shared(XLogCtl->currentChunkStartTime, (int64) xtime);
}

int64
GetCurrentChunkReplayStartTime(void)
{
	return read_shared(XLogCtl->currentChunkStartTime);
}

void
GetXLogReceiptTime(int64 *rtime, bool *fromStream)
{
	/* What the startup process knows of the WAL it replays. */
	*rtime = XLogReceiptTime;
	*fromStream = XLogReceiptSource == XLOG_FROM_STREAM;
}

void
CheckRequiredParameterValues(void)
{
	if (!ArchiveRecoveryRequested)
		return;

	if (ControlFile->wal_level == WAL_LEVEL_MINIMAL)
		ereport(WARNING,
				(errmsg("WAL was generated with wal_level=minimal, data may be missing"),
				 errhint("This happens if you temporarily set wal_level=minimal without taking a new base backup.")));

	if (!EnableHotStandby)
		return;

	if (ControlFile->wal_level < WAL_LEVEL_HOT_STANDBY)
		ereport(ERROR,
				(errmsg("hot standby is not possible because wal_level was not set to \"hot_standby\" on the master server"),
				 errhint("Either set wal_level to \"hot_standby\" on the master, or turn off hot_standby here.")));

	const struct
	{
		const char *name;
		int			local;
		int			primary;
	}			checks[] = {
		{"max_connections", MaxConnections, ControlFile->MaxConnections},
		{"max_prepared_transactions", max_prepared_xacts, ControlFile->max_prepared_xacts},
		{"max_locks_per_transaction", max_locks_per_xact, ControlFile->max_locks_per_xact},
	};

	for (const auto &check : checks)
		if (check.local < check.primary)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("hot standby is not possible because %s = %d is a lower setting than on the master server (its value was %d)",
							check.name, check.local, check.primary)));
}

bool
WaitForWALToBecomeAvailable(WalPosition RecPtr, bool randAccess, bool fetching_ckpt,
							WalPosition tliRecPtr)
{
	/*
	 * The segment wanted is the caller's (readSegNo, the page's segment):
	 * RecPtr is the end of the bytes needed and may be the next segment's
	 * start.
	 */
	if (!InArchiveRecovery)
		currentSource = XLOG_FROM_VQ_XLOG;
	else if (currentSource == 0)
		currentSource = XLOG_FROM_ARCHIVE;

	for (;;)
	{
		const int	oldSource = currentSource;

		if (lastSourceFailed)
		{
			switch (currentSource)
			{
				case XLOG_FROM_ARCHIVE:
				case XLOG_FROM_VQ_XLOG:
					if (!StandbyMode)
						return false;
					if (CheckForStandbyTrigger())
					{
						ShutdownWalRcv();
						return false;
					}
					if (PrimaryConnInfo)
					{
						WalPosition ptr;
						TimeLineID	tli;

						if (fetching_ckpt)
						{
							ptr = RedoStartLSN;
							tli = ControlFile->checkPointCopy.ThisTimeLineID;
						}
						else
						{
							ptr = RecPtr;
							tli = tliOfPointInHistory(tliRecPtr, expectedTLEs);
							if (tli < curFileTLI)
								ereport(ERROR,
										(errmsg("according to history file, WAL location %X/%X belongs to timeline %u, but previous recovered WAL file came from timeline %u",
												(uint32) (tliRecPtr >> 32), (uint32) tliRecPtr, tli,
												curFileTLI)));
						}
						curFileTLI = tli;
						RequestXLogStreaming(tli, ptr, PrimaryConnInfo);
						receivedUpto = 0;
					}
					/* Without a WAL receiver the stream fails at once and the round goes on. */
					currentSource = XLOG_FROM_STREAM;
					break;

				case XLOG_FROM_STREAM:
					if (WalRcvStreaming())
						ShutdownWalRcv();
					/* A new timeline to follow: look in the archive at once. */
					if (recoveryTargetIsLatest && rescanLatestTimeLine())
					{
						currentSource = XLOG_FROM_ARCHIVE;
						break;
					}
					/* Every source failed: rounds start at least five seconds apart. */
					wait_for_next_round();
					currentSource = XLOG_FROM_ARCHIVE;
					break;

				default:
					elog(ERROR, "unexpected WAL source %d", currentSource);
			}
		}
		else if (currentSource == XLOG_FROM_VQ_XLOG && InArchiveRecovery)
		{
			/* The next segment is looked for in the archive first. */
			currentSource = XLOG_FROM_ARCHIVE;
		}

		if (currentSource != oldSource)
			elog(DEBUG2, "switched WAL source from %s to %s after %s", source_name(oldSource),
				 source_name(currentSource), lastSourceFailed ? "failure" : "success");

		lastSourceFailed = false;

		switch (currentSource)
		{
			case XLOG_FROM_ARCHIVE:
			case XLOG_FROM_VQ_XLOG:
				close_read_file();
				if (randAccess)
					curFileTLI = 0;
				readFile = XLogFileReadAnyTLI(readSegNo, DEBUG2,
											  currentSource == XLOG_FROM_ARCHIVE ? XLOG_FROM_ANY
											  : currentSource);
				if (readFile >= 0)
					return true;
				lastSourceFailed = true;
				break;

			case XLOG_FROM_STREAM:
			{
				if (!WalRcvStreaming())
				{
					lastSourceFailed = true;
					break;
				}

				bool		havedata = false;

				if (RecPtr < receivedUpto)
					havedata = true;
				else
				{
					WalPosition latestChunkStart = 0;

					receivedUpto = GetWalRcvWriteRecPtr(&latestChunkStart, &receiveTLI);
					if (RecPtr < receivedUpto && receiveTLI == curFileTLI)
					{
						havedata = true;
						if (latestChunkStart <= RecPtr)
						{
							XLogReceiptTime = GetCurrentTimestamp();
							SetChunkReplayStartTime(XLogReceiptTime);
						}
					}
				}

				if (havedata)
				{
					if (readFile >= 0)
					{
						readSource = XLOG_FROM_STREAM;
						XLogReceiptSource = XLOG_FROM_STREAM;
						return true;
					}
					if (expectedTLEs == nullptr)
						expectedTLEs = readTimeLineHistory(receiveTLI);
					readFile = XLogFileRead(readSegNo, PANIC, receiveTLI, XLOG_FROM_STREAM, false);
					Assert(readFile >= 0);
					break;
				}

				if (CheckForStandbyTrigger())
				{
					/* What was received is replayed first, from the WAL directory. */
					lastSourceFailed = true;
					break;
				}
				(void) WaitLatch(&XLogCtl->recoveryWakeupLatch, WAKE_LATCH_SET | WAKE_TIMEOUT,
								 kStreamWaitMs);
				ResetLatch(&XLogCtl->recoveryWakeupLatch);
				break;
			}

			default:
				elog(ERROR, "unexpected WAL source %d", currentSource);
		}

		HandleStartupProcInterrupts();
	}
}

bool
rescanLatestTimeLine(void)
{
	const TimeLineID newtarget = findNewestTimeLine(recoveryTargetTLI);

	if (newtarget == recoveryTargetTLI)
		return false;

	List	   *newExpectedTLEs = readTimeLineHistory(newtarget);

	if (!tliInHistory(recoveryTargetTLI, newExpectedTLEs))
	{
		ereport(LOG,
				(errmsg("new timeline %u is not a child of database system timeline %u",
						newtarget, recoveryTargetTLI)));
		list_free_deep(newExpectedTLEs);
		return false;
	}

	/* The new timeline must not have forked off before the point replay has reached. */
	const WalPosition switchpoint = tliSwitchPoint(recoveryTargetTLI, newExpectedTLEs, nullptr);

	if (switchpoint < EndRecPtr)
	{
		ereport(LOG,
				(errmsg("new timeline %u forked off current database system timeline %u before current recovery point %X/%X",
						newtarget, recoveryTargetTLI, (uint32) (EndRecPtr >> 32), (uint32) EndRecPtr)));
		list_free_deep(newExpectedTLEs);
		return false;
	}

	const TimeLineID oldtarget = recoveryTargetTLI;

	recoveryTargetTLI = newtarget;
	if (expectedTLEs)
		list_free_deep(expectedTLEs);
	expectedTLEs = newExpectedTLEs;

	restoreTimeLineHistoryFiles(oldtarget + 1, newtarget);

	ereport(LOG, (errmsg("new target timeline is %u", recoveryTargetTLI)));
	return true;
}

bool
CheckForStandbyTrigger(void)
{
	if (promoteTriggered)
		return true;

	if (IsPromoteTriggered())
	{
		if (remove_if_present(PROMOTE_SIGNAL_FILE))
		{
			(void) remove_if_present(FALLBACK_PROMOTE_SIGNAL_FILE);
			fast_promote = true;
		}
		else if (remove_if_present(FALLBACK_PROMOTE_SIGNAL_FILE))
			fast_promote = false;

		ereport(LOG, (errmsg("received promote request")));
		ResetPromoteTriggered();
		promoteTriggered = true;
		return true;
	}

	if (TriggerFile == nullptr)
		return false;

	if (file_exists(TriggerFile))
	{
		ereport(LOG, (errmsg("trigger file found: %s", TriggerFile)));
		(void) fd_sys_unlink(TriggerFile);
		promoteTriggered = true;
		fast_promote = true;
		return true;
	}
	return false;
}

bool
CheckPromoteSignal(void)
{
	return file_exists(PROMOTE_SIGNAL_FILE) || file_exists(FALLBACK_PROMOTE_SIGNAL_FILE);
}

void
RemovePromoteSignalFiles(void)
{
	(void) fd_sys_unlink(PROMOTE_SIGNAL_FILE);
	(void) fd_sys_unlink(FALLBACK_PROMOTE_SIGNAL_FILE);
}

void
WakeupRecovery(void)
{
	SetLatch(&XLogCtl->recoveryWakeupLatch);
}
