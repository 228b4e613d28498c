/*
 * xlogfuncs.cpp
 *	  The SQL functions of WAL and backup control: starting and stopping an
 *	  exclusive base backup, switching segments, restore points, the
 *	  current positions, pausing replay, and the segment file names of
 *	  positions.  Each checks its caller's rights and the server's state,
 *	  then hands over to the WAL machinery.
 *
 * A position's text form is "%X/%X" (high and low 32 bits); a text given
 * as a position must be 1 to 8 hexadecimal digits, a slash, 1 to 8 more.
 */
#include "vortaq.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "replication/walreceiver.h"
#include "storage/fd.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/superuser.h"

namespace
{

/* The longest restore point name (the record's field holds it with its terminator). */
constexpr int kMaxRestorePointName = MAXFNAMELEN - 1;

text *
position_text(WalPosition pos)
{
	// Neither half is padded with zeros: position 4294967456, which is 2^32 + 160, gives "1/A0".
	// The longest result is 17 characters, well within the buffer.
	char		buf[64];

	vq_snprintf(buf, sizeof buf, "%X/%X", static_cast<uint32>(pos >> 32), static_cast<uint32>(pos));
	return cstring_to_text(buf);
}

void
refuse_during_recovery(const char *hint)
{
	// The hint is passed through "%s", so a percent sign in a caller's text is not taken as a
	// format.
	if (RecoveryInProgress())
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("recovery is in progress"),
						errhint("%s", hint)));
}

constexpr const char *kControlHint = "WAL control functions cannot be executed during recovery.";

void
require_superuser(const char *message)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}

void
require_backup_rights(void)
{
	// Either right is enough, so a replication role can run a backup without being superuser; the
	// other control functions here ask for a superuser.
	if (!superuser() && !has_rolreplication(GetUserId()))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser or replication role to run a backup")));
}

/* The checks of the replay controls: a superuser, and a server in recovery. */
void
require_recovery_control(void)
{
	// The right is tested before the state, so an ordinary user gets the privilege error whether
	// or not the server is in recovery.
	require_superuser("must be superuser to control recovery");
	if (!RecoveryInProgress())
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("recovery is not in progress"),
						errhint("Recovery control functions can only be executed during recovery.")));
}

/* 1 to 8 hexadecimal digits, "/", 1 to 8 more, and nothing else. */
bool
validate_xlog_location(const char *str)
{
	const char *p = str;

	// Two passes, with the slash expected only after the first. For "1/A0" the first pass counts
	// one digit and steps over the slash, the second counts two and stops at the terminator.
	// "123456789/0" fails at nine digits, and "/A0" at none.
	for (int part = 0; part < 2; part++)
	{
		int			digits = 0;

		// isxdigit is undefined for negative values other than EOF, so a byte above 127 must
		// become unsigned first.
		while (isxdigit(static_cast<unsigned char>(*p)))
		{
			p++;
			digits++;
		}
		if (digits < 1 || digits > 8)
			return false;
		if (part == 0)
		{
			if (*p != '/')
				return false;
			p++;
		}
	}
	// Anything left over, even a trailing space, makes the text invalid.
	return *p == '\0';
}

WalPosition
parse_position(text *location)
{
	char	   *str = text_to_cstring(location);
	uint32		hi;
	uint32		lo;

	// The check has to come before sscanf, which by itself would accept leading blanks, a sign, an
	// 0x prefix or trailing characters. At most 8 digits also means that each half fits a uint32.
	if (!validate_xlog_location(str))
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						errmsg("invalid input syntax for transaction log location: \"%s\"", str)));
	if (sscanf(str, "%X/%X", &hi, &lo) != 2)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("could not parse transaction log location \"%s\"", str)));
	// Freed only now because both error messages above quote it.
	pfree(str);
	// The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
	// "1/A0" gives 4294967296 + 160 = 4294967456.
	return (static_cast<WalPosition>(hi) << 32) | lo;
}

/* A position as a numeric: every 64-bit position is a non-negative number. */
Datum
position_numeric(WalPosition pos)
{
	// The largest position, 18446744073709551615, has 20 digits, so 32 bytes leave room for the
	// terminator.
	char		digits[32];

	vq_snprintf(digits, sizeof digits, "%" PRIu64, static_cast<uint64>(pos));
	// The value goes through numeric's own input function; a type modifier of -1 means no limit on
	// precision or scale.
	return DirectFunctionCall3(numeric_in, CStringGetDatum(digits), ObjectIdGetDatum(InvalidOid),
							   Int32GetDatum(-1));
}

}								/* namespace */

Datum
vq_start_backup(VQ_FUNCTION_ARGS)
{
	text	   *label = VQ_GETARG_TEXT_PP(0);
	const bool	fast = VQ_GETARG_BOOL(1);

	require_backup_rights();

	char	   *backupid = text_to_cstring(label);
	// Only the rights are checked in this function; a refusal because of the server's state has to
	// come from do_vq_start_backup.
	const WalPosition start = do_vq_start_backup(backupid, fast, nullptr, nullptr);

	VQ_RETURN_TEXT_P(position_text(start));
}

Datum
vq_stop_backup(VQ_FUNCTION_ARGS)
{
	require_backup_rights();
	VQ_RETURN_TEXT_P(position_text(do_vq_stop_backup(nullptr, true, nullptr)));
}

Datum
vq_switch_xlog(VQ_FUNCTION_ARGS)
{
	require_superuser("must be superuser to switch transaction log files");
	refuse_during_recovery(kControlHint);
	// The result is the end of the switch record. If insertion already stands at the start of a
	// segment, XLogInsert adds no record and returns that start, so a second call with no WAL in
	// between gives the new segment's beginning and wastes no segment.
	VQ_RETURN_TEXT_P(position_text(RequestXLogSwitch()));
}

Datum
vq_create_restore_point(VQ_FUNCTION_ARGS)
{
	text	   *name = VQ_GETARG_TEXT_PP(0);

	require_superuser("must be superuser to create a restore point");
	refuse_during_recovery(kControlHint);
	if (!XLogIsNeeded())
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("WAL level not sufficient for creating a restore point"),
						errhint("wal_level must be set to \"archive\" or \"hot_standby\" at server start.")));

	char	   *str = text_to_cstring(name);

	// A name that is too long is refused, not cut, so the stored name is the one the caller gave.
	// strlen counts bytes, without the terminator.
	if (strlen(str) > static_cast<size_t>(kMaxRestorePointName))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("value too long for restore point (maximum %d characters)", kMaxRestorePointName)));
	VQ_RETURN_TEXT_P(position_text(XLogRestorePoint(str)));
}

Datum
vq_current_xlog_location(VQ_FUNCTION_ARGS)
{
	refuse_during_recovery(kControlHint);
	// This is how far WAL has been written out; the insert location below can be ahead of it by
	// records still in the page buffers.
	VQ_RETURN_TEXT_P(position_text(GetXLogWriteRecPtr()));
}

Datum
vq_current_xlog_insert_location(VQ_FUNCTION_ARGS)
{
	refuse_during_recovery(kControlHint);
	VQ_RETURN_TEXT_P(position_text(GetXLogInsertRecPtr()));
}

Datum
vq_last_xlog_receive_location(VQ_FUNCTION_ARGS)
{
	const WalPosition pos = GetWalRcvWriteRecPtr(nullptr, nullptr);

	// Zero stands for no position at all and becomes NULL, not "0/0". No check of rights or
	// recovery state comes first, so the function can be called on any server.
	if (pos == 0)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(position_text(pos));
}

Datum
vq_last_xlog_replay_location(VQ_FUNCTION_ARGS)
{
	const WalPosition pos = GetXLogReplayRecPtr(nullptr);

	if (pos == 0)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(position_text(pos));
}

Datum
vq_xlog_replay_pause(VQ_FUNCTION_ARGS)
{
	require_recovery_control();
	SetRecoveryPause(true);
	VQ_RETURN_VOID();
}

Datum
vq_xlog_replay_resume(VQ_FUNCTION_ARGS)
{
	require_recovery_control();
	SetRecoveryPause(false);
	VQ_RETURN_VOID();
}

Datum
vq_is_xlog_replay_paused(VQ_FUNCTION_ARGS)
{
	require_recovery_control();
	VQ_RETURN_BOOL(RecoveryIsPaused());
}

Datum
vq_last_xact_replay_timestamp(VQ_FUNCTION_ARGS)
{
	const int64 xtime = GetLatestXTime();

	// Zero means that no transaction time is known, and returning it would show a real-looking
	// timestamp.
	if (xtime == 0)
		VQ_RETURN_NULL();
	VQ_RETURN_INT64(xtime);
}

Datum
vq_is_in_recovery(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(RecoveryInProgress());
}

Datum
vq_is_in_backup(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(BackupInProgress());
}

Datum
vq_backup_start_time(VQ_FUNCTION_ARGS)
{
	const char *const path = BACKUP_LABEL_FILE;
	FILE	   *f = AllocateFile(path, "r");

	if (f == nullptr)
	{
		// A missing label file is an ordinary answer, NULL for no such backup; only other failures
		// to open it are errors. errno is read before any other call can change it.
		if (errno == ENOENT)
			VQ_RETURN_NULL();
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path)));
	}

	char		line[1024];
	// Room for the 25 characters that the scan below takes at most, plus the terminator.
	char		start_time[26];
	bool		found = false;

	// Lines are read until one matches. start_time is filled only by a match, which is why found
	// must be tested before it is used.
	while (!found && fgets(line, sizeof line, f) != nullptr)
		found = sscanf(line, "START TIME: %25[^\n]\n", start_time) == 1;

	// fgets returns null at the end of the file and on a read error alike, so ferror tells them
	// apart. It must be asked before FreeFile, while the stream still exists.
	if (ferror(f))
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path)));
	if (FreeFile(f) != 0)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", path)));
	if (!found)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("invalid data in file \"%s\"", path)));
	// The label holds the time as text, so the type's input function parses it, and text that is
	// no valid timestamp raises its error there.
	VQ_RETURN_DATUM(DirectFunctionCall3(timestamptz_in, CStringGetDatum(start_time),
										ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
}

Datum
vq_xlogfile_name_offset(VQ_FUNCTION_ARGS)
{
	text	   *location = VQ_GETARG_TEXT_PP(0);

	refuse_during_recovery("vq_xlogfile_name_offset() cannot be executed during recovery.");

	const WalPosition pos = parse_position(location);
	char		fname[MAXFNAMELEN];

	XLogFileName(fname, ThisTimeLineID, XLByteToPrevSeg(pos));

	// The row's shape comes from the function's declared result, and the two columns must be
	// filled in its order: file name, then byte offset.
	TupleDesc	desc = vq_declared_row_descriptor(fcinfo, 2, "vq_xlogfile_name_offset");
	Datum		values[2];
	bool		nulls[2] = {false, false};

	values[0] = PointerGetDatum(cstring_to_text(fname));
	values[1] = Int32GetDatum(static_cast<int32>(pos % XLOG_SEG_SIZE));

	HeapTuple	tuple = heap_form_tuple(desc, values, nulls);

	// The tuple is turned into a self-contained row value, the form in which a composite result is
	// returned.
	VQ_RETURN_DATUM(heap_copy_tuple_as_datum(tuple, desc));
}

Datum
vq_xlogfile_name(VQ_FUNCTION_ARGS)
{
	text	   *location = VQ_GETARG_TEXT_PP(0);

	refuse_during_recovery("vq_xlogfile_name() cannot be executed during recovery.");

	const WalPosition pos = parse_position(location);
	char		fname[MAXFNAMELEN];

	XLogFileName(fname, ThisTimeLineID, XLByteToPrevSeg(pos));
	VQ_RETURN_TEXT_P(cstring_to_text(fname));
}

Datum
vq_xlog_location_diff(VQ_FUNCTION_ARGS)
{
	const WalPosition a = parse_position(VQ_GETARG_TEXT_PP(0));
	const WalPosition b = parse_position(VQ_GETARG_TEXT_PP(1));

	// Subtracting as numeric keeps the sign and the full range: "0/0" against "1/0" gives
	// -4294967296, where unsigned 64-bit arithmetic would wrap round and a signed result could
	// overflow for distant positions.
	VQ_RETURN_DATUM(DirectFunctionCall2(numeric_sub, position_numeric(a), position_numeric(b)));
}
