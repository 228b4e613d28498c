/*
 * misc.cpp
 *	  Small information and administration functions of SQL: the connected
 *	  database and the running statement; signalling another server
 *	  process (cancelling its statement, terminating it), the supervisor
 *	  (rereading the configuration) and the log collector (a new log file);
 *	  the databases and the directory of a tablespace; sleeping; the SQL
 *	  keyword list; the type and collation of an argument; and whether a
 *	  relation or column accepts data changes.
 *
 * A signal to another server process goes through a descriptor of that
 * process (pidfd), opened after the process-array lookup and confirmed by
 * a second look at the record, so that it can never reach a process that
 * was given the same number after the target ended.  The receiving
 * process acts at its next interrupt check.  The sleep waits on this
 * process's own latch and runs the interrupt check at every wake-up, so a
 * cancel or termination ends it with that error.
 */
#include "vortaq.h"

#include <libintl.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "catalog/catversion.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/dbcommands.h"
#include "commands/tablespace.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "parser/keywords.h"
#include "port/vq_dirmod.h"
#include "port/vq_process.h"
#include "port/vq_socket.h"
#include "port/vq_strings.h"
#include "rewrite/rewriteHandler.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/vqmsignal.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/ruleutils.h"
#include "utils/signal_backend.h"
#include "utils/superuser.h"
#include "utils/timestamp.h"
#include "utils/vq_test_fault.h"
#include "vqmaster/vqmaster.h"

void		(*vq_signal_backend_lookup_hook) (int pid) = nullptr;

namespace
{

/* A text of the server's message catalogue. */
__attribute__((format_arg(1))) const char *
_(const char *msgid)
{
	return dgettext(VQ_TEXTDOMAIN_SERVER, msgid);
}

enum class SignalResult
{
	Success,
	Failure,
	NoPermission,
};

void
warn_not_server_process(int pid)
{
	ereport(WARNING,
			(errmsg("PID %d is not a Vortaq server process", pid)));
}

/*
 * Sends `sig` to the server process `pid`, after checking that it is one
 * and that the caller may signal it (a superuser any, others only their
 * own role's); the existence test comes first.
 *
 * Any process may be given a pid that has just been freed, so the signal
 * never goes to the bare number: the process is opened by descriptor
 * first, and the record is then checked, under the process array's lock,
 * to still hold that pid and the role the permission test saw.  The
 * descriptor names the process that had the pid when it was opened; a
 * record that still names the pid afterwards shows that this process is
 * the server process (a record gives up its pid before its process ends),
 * and a later end of it makes the signal fail rather than go astray.  A
 * target gone or changed on the way is reported as no server process.
 */
SignalResult
vq_signal_backend(int pid, int sig)
{
	VQPROC	   *proc = BackendPidGetProc(pid);

	if (proc == nullptr)
	{
		warn_not_server_process(pid);
		return SignalResult::Failure;
	}

	const Oid	role = proc->roleId;

	if (!superuser() && role != GetUserId())
		return SignalResult::NoPermission;

	if (vq_signal_backend_lookup_hook != nullptr)
		vq_signal_backend_lookup_hook(pid);

	const int	pidfd = vq_pidfd_open(pid);

	if (pidfd < 0)
	{
		if (errno == ESRCH)
			warn_not_server_process(pid);
		else
			ereport(WARNING,
					(errmsg("could not send signal to process %d: %m", pid)));
		return SignalResult::Failure;
	}

	LWLockAcquire(ProcArrayLWLock, LW_SHARED);
	const bool	unchanged = proc->pid.load(std::memory_order_relaxed) == pid && proc->roleId == role;

	LWLockRelease(ProcArrayLWLock);

	/* A cancel sent now is meant for the statement the target runs now. */
	if (unchanged && sig == SIGINT)
		vq_note_cancel_request(pid, vq_receive_clock_now());

	/* The descriptor is closed before any report, which could fail. */
	const int	rc = unchanged ? vqkill_pidfd(pidfd, sig) : 0;
	const int	save_errno = errno;

	close(pidfd);
	/* A target that has ended since it was opened is gone as well. */
	if (!unchanged || (rc != 0 && save_errno == ESRCH))
	{
		warn_not_server_process(pid);
		return SignalResult::Failure;
	}
	if (rc != 0)
	{
		errno = save_errno;
		ereport(WARNING,
				(errmsg("could not send signal to process %d: %m", pid)));
		return SignalResult::Failure;
	}
	return SignalResult::Success;
}

}							/* namespace */

Datum
current_database(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	char	   *dbname = get_database_name(MyDatabaseId);

	/* Dropped under the session: nothing to name. */
	if (dbname == nullptr)
		VQ_RETURN_NULL();

	Name		result = palloc0_object<NameData>();

	namestrcpy(result, dbname);
	VQ_RETURN_NAME(result);
}

Datum
current_query(VQ_FUNCTION_ARGS)
{
	if (debug_query_string == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(cstring_to_text(debug_query_string));
}

Datum
vq_cancel_backend(VQ_FUNCTION_ARGS)
{
	const SignalResult r = vq_signal_backend(VQ_GETARG_INT32(0), SIGINT);

	if (r == SignalResult::NoPermission)
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser or have the same role to cancel queries running in other server processes")));

	VQ_RETURN_BOOL(r == SignalResult::Success);
}

Datum
vq_terminate_backend(VQ_FUNCTION_ARGS)
{
	const SignalResult r = vq_signal_backend(VQ_GETARG_INT32(0), SIGTERM);

	if (r == SignalResult::NoPermission)
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser or have the same role to terminate other server processes")));

	VQ_RETURN_BOOL(r == SignalResult::Success);
}

/* The supervisor rereads its configuration files and passes the reload on to every child. */
Datum
vq_reload_conf(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	if (!superuser())
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser to signal the vqmaster")));

	if (vqkill(VqmasterPid, SIGHUP) != 0)
	{
		ereport(WARNING,
				(errmsg("failed to send signal to vqmaster: %m")));
		VQ_RETURN_BOOL(false);
	}
	VQ_RETURN_BOOL(true);
}

/* The supervisor asks the log collector to switch to a new file. */
Datum
vq_rotate_logfile(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	if (!superuser())
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser to rotate log files")));

	if (!Logging_collector)
	{
		ereport(WARNING,
				(errmsg("rotation not possible because log collection not active")));
		VQ_RETURN_BOOL(false);
	}
	SendVqmasterSignal(VQMSIGNAL_ROTATE_LOGFILE);
	VQ_RETURN_BOOL(true);
}

namespace
{

/* What vq_tablespace_databases keeps between rows. */
struct TablespaceDirScan
{
	char		location[MAXVQPATH];	/* the tablespace's directory, relative to the data directory */
	DIR		   *dirdesc;
};

/* The value of the leading decimal digits of a directory entry's name; 0 when there are none. */
Oid
leading_oid(const char *name)
{
	if (!isdigit(static_cast<unsigned char>(name[0])))
		return InvalidOid;
	return static_cast<Oid>(strtoul(name, nullptr, 10));
}

}							/* namespace */

/*
 * The databases with files in the tablespace: every entry of its directory
 * whose name starts with a database oid and that is a directory with
 * something in it.
 */
Datum
vq_tablespace_databases(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		const Oid	tablespace = VQ_GETARG_OID(0);

		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		TablespaceDirScan *scan = palloc0_object<TablespaceDirScan>();

		funcctx->user_fctx = scan;
		if (tablespace == tablespace_oid::vq_global)
			ereport(WARNING,
					(errmsg("global tablespace never has databases")));
		else
		{
			if (tablespace == tablespace_oid::vq_default)
				strlcpy(scan->location, "base", sizeof(scan->location));
			else
				snprintf(scan->location, sizeof(scan->location), "vq_tblspc/%u/%s", tablespace,
						 TABLESPACE_VERSION_DIRECTORY);

			scan->dirdesc = AllocateDir(scan->location);
			if (scan->dirdesc == nullptr)
			{
				if (errno != ENOENT)
					ereport(ERROR,
							(errcode_for_file_access(),
							 errmsg("could not open directory \"%s\": %m", scan->location)));
				ereport(WARNING,
						(errmsg("%u is not a tablespace OID", tablespace)));
			}
		}
		SwitchToMemoryContext(old);
	}

	funcctx = SRF_PERCALL_SETUP();

	TablespaceDirScan *scan = static_cast<TablespaceDirScan *>(funcctx->user_fctx);

	if (scan->dirdesc == nullptr)
		SRF_RETURN_DONE(funcctx);

	struct dirent *de;

	while ((de = ReadDir(scan->dirdesc, scan->location)) != nullptr)
	{
		const Oid	database = leading_oid(de->d_name);

		if (database == InvalidOid)
			continue;

		char		subdir[MAXVQPATH * 2];

		snprintf(subdir, sizeof(subdir), "%s/%s", scan->location, de->d_name);
		if (directory_is_empty(subdir))
			continue;
		SRF_RETURN_NEXT(funcctx, ObjectIdGetDatum(database));
	}

	FreeDir(scan->dirdesc);
	scan->dirdesc = nullptr;
	SRF_RETURN_DONE(funcctx);
}

/* The directory the tablespace's link points to; empty for the two built-in ones. */
Datum
vq_tablespace_location(VQ_FUNCTION_ARGS)
{
	Oid			tablespace = VQ_GETARG_OID(0);

	if (tablespace == InvalidOid)
		tablespace = MyDatabaseTableSpace;
	if (tablespace == tablespace_oid::vq_default || tablespace == tablespace_oid::vq_global)
		VQ_RETURN_TEXT_P(cstring_to_text(""));

	char		sourcepath[MAXVQPATH];
	char		targetpath[1024];

	snprintf(sourcepath, sizeof(sourcepath), "vq_tblspc/%u", tablespace);

	const int	rllen = vqreadlink(sourcepath, targetpath, sizeof(targetpath));

	if (rllen < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INTERNAL_ERROR),
				 errmsg("could not read symbolic link \"%s\": %m", sourcepath)));
	if (rllen >= static_cast<int>(sizeof(targetpath)))
		ereport(ERROR,
				(errcode(ERRCODE_INTERNAL_ERROR),
				 errmsg("symbolic link \"%s\" target is too long", sourcepath)));
	targetpath[rllen] = '\0';
	VQ_RETURN_TEXT_P(cstring_to_text(targetpath));
}

/* Seconds since the epoch of TimestampTz, as float8. */
static double
now_seconds(void)
{
	return (double) GetCurrentTimestamp() / 1000000.0;
}

/*
 * The longest single wait is 600 s, so that a very long sleep still wakes
 * now and then; the end is fixed once, so early wake-ups (the latch set, a
 * signal) never shorten the total.  A zero, negative or NaN argument
 * returns at once, an infinite one sleeps until interrupted.
 */
Datum
vq_sleep(VQ_FUNCTION_ARGS)
{
	const double secs = VQ_GETARG_FLOAT8(0);
	const double endtime = now_seconds() + secs;

	/*
	 * The tests' stand-in for a long loop without interrupt checks
	 * (utils/vq_test_fault.h); the notice tells the client it has begun.
	 */
	if (vq_test_fault_named("sleep-without-interrupts"))
	{
		ereport(NOTICE, (errmsg_internal("sleeping without interrupt checks")));
		while (now_seconds() < endtime)
			(void) poll(nullptr, 0, 10);
		VQ_RETURN_VOID();
	}

	for (;;)
	{
		InterruptCheck();

		const double delay = endtime - now_seconds();
		long		delay_ms;

		if (delay >= 600.0)
			delay_ms = 600000;
		else if (delay > 0.0)
			delay_ms = (long) std::ceil(delay * 1000.0);
		else
			break;

		(void) WaitLatch(&MyProc->procLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, delay_ms);
		ResetLatch(&MyProc->procLatch);
	}

	VQ_RETURN_VOID();
}

namespace
{

/* The reservation categories of the keyword table, by their number. */
struct KeywordCategory
{
	const char *code;
	const char *description;	/* translated when shown */
};

constexpr KeywordCategory keyword_categories[] = {
	{"U", gettext_noop("unreserved")},	/* UNRESERVED_KEYWORD */
	{"C", gettext_noop("unreserved (cannot be function or type name)")},	/* COL_NAME_KEYWORD */
	{"T", gettext_noop("reserved (can be function or type name)")},	/* TYPE_FUNC_NAME_KEYWORD */
	{"R", gettext_noop("reserved")},	/* RESERVED_KEYWORD */
};
static_assert(UNRESERVED_KEYWORD == 0 && COL_NAME_KEYWORD == 1 && TYPE_FUNC_NAME_KEYWORD == 2 &&
			  RESERVED_KEYWORD == 3);

}							/* namespace */

/* Every SQL keyword in the table's order, with its reservation category. */
Datum
vq_get_keywords(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		TupleDesc	desc = CreateTemplateTupleDesc(3, false);

		TupleDescInitEntry(desc, 1, "word", type_oid::text, -1, 0);
		TupleDescInitEntry(desc, 2, "catcode", type_oid::char_, -1, 0);
		TupleDescInitEntry(desc, 3, "catdesc", type_oid::text, -1, 0);
		funcctx->attinmeta = TupleDescGetAttInMetadata(desc);
		SwitchToMemoryContext(old);
	}

	funcctx = SRF_PERCALL_SETUP();

	if (funcctx->call_cntr >= static_cast<uint32>(NumScanKeywords))
		SRF_RETURN_DONE(funcctx);

	const ScanKeyword &kw = ScanKeywords[funcctx->call_cntr];
	char	   *values[3] = {const_cast<char *>(kw.name), nullptr, nullptr};

	/* An unknown category gives a null code and description. */
	if (kw.category >= 0 && kw.category < static_cast<int>(lengthof(keyword_categories)))
	{
		values[1] = const_cast<char *>(keyword_categories[kw.category].code);
		values[2] = const_cast<char *>(_(keyword_categories[kw.category].description));
	}

	HeapTuple	tuple = BuildTupleFromCStrings(funcctx->attinmeta, values);

	SRF_RETURN_NEXT(funcctx, HeapTupleHeaderGetDatum(tuple->t_data));
}

/* The type the argument's expression was resolved to (also for a null). */
Datum
vq_typeof(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(get_fn_expr_argtype(fcinfo->flinfo, 0));
}

/* The name of the argument's collation, quoted and qualified where needed. */
Datum
vq_collation_for(VQ_FUNCTION_ARGS)
{
	const Oid	type = get_fn_expr_argtype(fcinfo->flinfo, 0);

	if (type == InvalidOid)
		VQ_RETURN_NULL();
	if (!type_is_collatable(type) && type != type_oid::unknown)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("collations are not supported by type %s", format_type_be(type))));

	const Oid	collation = VQ_GET_COLLATION();

	if (collation == InvalidOid)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(cstring_to_text(generate_collation_name(collation)));
}

/* The commands the relation accepts, as bits 1 << command type. */
Datum
vq_relation_is_updatable(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(relation_is_updatable(VQ_GETARG_OID(0), VQ_GETARG_BOOL(1)));
}

/*
 * Whether the column can be updated: it is a user column, and the relation
 * accepts both UPDATE and DELETE.
 */
Datum
vq_column_is_updatable(VQ_FUNCTION_ARGS)
{
	const Oid	reloid = VQ_GETARG_OID(0);
	const int16 attnum = VQ_GETARG_INT16(1);
	const bool	include_triggers = VQ_GETARG_BOOL(2);
	constexpr int needed = VQ_UPDATABLE_UPDATE | VQ_UPDATABLE_DELETE;

	if (attnum <= 0)
		VQ_RETURN_BOOL(false);
	VQ_RETURN_BOOL((relation_is_updatable(reloid, include_triggers) & needed) == needed);
}
