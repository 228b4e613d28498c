/*
 * vqstatfuncs.cpp
 *	  SQL accessors of the server's statistics: the counters of tables,
 *	  functions and databases and the cluster-wide ones from the statistics
 *	  snapshot, this process's counters not yet sent to the collector, the
 *	  server processes of the backend snapshot (who they are, what they are
 *	  doing, since when, from where), and the calls that drop the snapshot
 *	  or ask the collector to reset counters.
 *
 * Every value comes from this process's snapshot (the statistics files
 * and a copy of the status array, taken at first use and kept until the
 * transaction ends), so repeated calls in one transaction agree.
 *
 * The accessors read the statistics snapshot, this process's pending
 * counters and the local copy of the backend status array (lockfuncs.cpp
 * lists the locks).  A set-returning function whose row is declared by
 * output columns of its vq_proc.dat row (vq_lock_status,
 * vq_stat_get_activity) gets its row type with vq_declared_row_descriptor
 * (funcapi.h). A materialising one with a declared row type
 * (vq_stat_get_wal_senders, vq_event_trigger_dropped_objects) takes its
 * store and descriptor from vq_materialize_declared_store and hands them
 * back with vq_materialize_return.
 *
 * The input of vq_stat_get_activity is named procpid, since its output has
 * a pid column.
 */
#include "vortaq.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "fmgr.h"
#include "funcapi.h"
#include "libwq/netaddr.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/memutils.h"
#include "utils/superuser.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_bestatus.h"
#include "vqmaster/vqstat_file.h"

namespace
{

/* ---- tables, functions, databases and the cluster ---- */

/* A table's counter; 0 when the table has no entry. */
Datum
table_counter(FunctionCallFrame *fcinfo, int64 StatTabEntry::*field)
{
	const StatTabEntry *tab = vqstat_fetch_stat_tabentry(VQ_GETARG_OID(0));

	return Int64GetDatum(tab != nullptr ? tab->*field : 0);
}

/* A time (0: never) as timestamptz, or null. */
Datum
time_or_null(FunctionCallFrame *fcinfo, TimestampTz t)
{
	if (t == 0)
		VQ_RETURN_NULL();
	return Int64GetDatum(t);
}

/* A table's last vacuum or analyze time; null without entry or when it never happened. */
Datum
table_time(FunctionCallFrame *fcinfo, int64 StatTabEntry::*field)
{
	const StatTabEntry *tab = vqstat_fetch_stat_tabentry(VQ_GETARG_OID(0));

	return time_or_null(fcinfo, tab != nullptr ? tab->*field : 0);
}

/* A function's entry in the snapshot, or none. */
const StatFuncEntry *
function_entry(FunctionCallFrame *fcinfo)
{
	return vqstat_fetch_stat_funcentry(VQ_GETARG_OID(0));
}

/* A function's time in milliseconds (stored in microseconds); null without entry. */
Datum
function_time(FunctionCallFrame *fcinfo, int64 StatFuncEntry::*field)
{
	const StatFuncEntry *func = function_entry(fcinfo);

	if (func == nullptr)
		VQ_RETURN_NULL();
	return Float8GetDatum(static_cast<double>(func->*field) / 1000.0);
}

/* A database's entry in the snapshot, or none. */
const StatDbEntry *
database_entry(FunctionCallFrame *fcinfo)
{
	return vqstat_fetch_stat_dbentry(VQ_GETARG_OID(0));
}

/* A database's counter; 0 when the database has no entry. */
Datum
database_counter(FunctionCallFrame *fcinfo, int64 StatDbEntry::*field)
{
	const StatDbEntry *db = database_entry(fcinfo);

	return Int64GetDatum(db != nullptr ? db->*field : 0);
}

/* A database's block read or write time in milliseconds (stored in microseconds). */
Datum
database_time(FunctionCallFrame *fcinfo, int64 StatDbEntry::*field)
{
	const StatDbEntry *db = database_entry(fcinfo);

	return Float8GetDatum(db != nullptr ? static_cast<double>(db->*field) / 1000.0 : 0.0);
}

/* A cluster-wide counter. */
Datum
global_counter(int64 StatGlobal::*field)
{
	return Int64GetDatum(vqstat_fetch_global()->*field);
}

/* ---- this process's pending counters ---- */

/* A pending table counter; 0 when the table has no pending entry. */
Datum
pending_table_counter(FunctionCallFrame *fcinfo, int64 TableCounters::*field)
{
	const TableStatus *stats = find_tabstat_entry(VQ_GETARG_OID(0));

	return Int64GetDatum(stats != nullptr ? stats->*field : 0);
}

/*
 * Pending inserted, updated or deleted rows: those already folded into the
 * table's counters plus those of every (sub)transaction level still open.
 */
Datum
pending_changed_rows(FunctionCallFrame *fcinfo, int64 TableCounters::*field, int64 TableXactCounts::*level_field)
{
	const TableStatus *stats = find_tabstat_entry(VQ_GETARG_OID(0));
	int64		n = 0;

	if (stats != nullptr)
	{
		n = stats->*field;
		for (const TableXactCounts *t = stats->trans; t != nullptr; t = t->upper)
			n += t->*level_field;
	}
	return Int64GetDatum(n);
}

/* A pending function time in milliseconds (kept in performance-counter ticks); null without entry. */
Datum
pending_function_time(FunctionCallFrame *fcinfo, int64 PendingFunctionCounts::*field)
{
	const PendingFunctionCounts *fs = find_funcstat_entry(VQ_GETARG_OID(0));

	if (fs == nullptr)
		VQ_RETURN_NULL();
	return Float8GetDatum(static_cast<double>(fs->*field) * 1000.0 / VQSTAT_PERF_COUNTER_FREQUENCY);
}

/* ---- server processes ---- */

/* Whether the caller may see what a process does: a superuser, or the process's own user. */
bool
may_see_details(const BackendStatus *slot)
{
	return superuser() || slot->userid == GetUserId();
}

/* The slot of the backend number given as the first argument, or none. */
const BackendStatus *
backend_slot(FunctionCallFrame *fcinfo)
{
	return vqstat_fetch_stat_beentry(VQ_GETARG_INT32(0));
}

/* The slot the caller may see the details of, or none. */
const BackendStatus *
visible_backend_slot(FunctionCallFrame *fcinfo)
{
	const BackendStatus *slot = backend_slot(fcinfo);

	return slot != nullptr && may_see_details(slot) ? slot : nullptr;
}

/* A visible slot's time; null without permission or when 0. */
Datum
backend_time(FunctionCallFrame *fcinfo, TimestampTz BackendStatus::*field)
{
	const BackendStatus *slot = visible_backend_slot(fcinfo);

	return time_or_null(fcinfo, slot != nullptr ? slot->*field : 0);
}

/* What the client columns of a slot say. */
struct ClientColumns
{
	Datum		addr;
	Datum		port;
	bool		addr_null;
	bool		port_null;
};

/*
 * The client address and port of a slot: all null for an all-zero address,
 * another family than IPv4, IPv6 and local sockets, or a failed numeric
 * lookup; a local socket has no address and port -1.
 */
ClientColumns
client_columns(const BackendStatus *slot)
{
	ClientColumns c = {0, 0, true, true};
	const BackendClientAddr &ca = slot->clientaddr;
	static const BackendClientAddr zero{};

	if (memcmp(&ca, &zero, sizeof(zero)) == 0)
		return c;
	if (ca.addr.ss_family == AF_UNIX)
	{
		c.port = Int32GetDatum(-1);
		c.port_null = false;
		return c;
	}
	if (ca.addr.ss_family != AF_INET && ca.addr.ss_family != AF_INET6)
		return c;

	char		host[NI_MAXHOST];
	char		service[NI_MAXSERV];

	if (vq_getnameinfo_all(&ca.addr, ca.salen, host, sizeof host, service, sizeof service,
						   NI_NUMERICHOST | NI_NUMERICSERV) != 0)
		return c;
	clean_ipv6_addr(ca.addr.ss_family, host);
	c.addr = DirectFunctionCall1(inet_in, CStringGetDatum(host));
	c.addr_null = false;
	c.port = DirectFunctionCall1(int4in, CStringGetDatum(service));
	c.port_null = false;
	return c;
}

/* The texts of the state codes; 0 (undefined) has none. */
const char *
state_text(int32 state)
{
	switch (state)
	{
		case VQ_ACTIVITY_IDLE:
			return "idle";
		case VQ_ACTIVITY_RUNNING:
			return "active";
		case VQ_ACTIVITY_IDLE_IN_TRANSACTION:
			return "idle in transaction";
		case VQ_ACTIVITY_FASTPATH:
			return "fastpath function call";
		case VQ_ACTIVITY_IDLE_IN_TRANSACTION_ABORTED:
			return "idle in transaction (aborted)";
		case VQ_ACTIVITY_DISABLED:
			return "disabled";
		default:
			return nullptr;
	}
}

/* The columns of a row of vq_stat_get_activity. */
enum ActivityColumn
{
	ACT_DATID,
	ACT_PID,
	ACT_USESYSID,
	ACT_APPLICATION_NAME,
	ACT_STATE,
	ACT_QUERY,
	ACT_WAITING,
	ACT_XACT_START,
	ACT_QUERY_START,
	ACT_BACKEND_START,
	ACT_STATE_CHANGE,
	ACT_CLIENT_ADDR,
	ACT_CLIENT_HOSTNAME,
	ACT_CLIENT_PORT,
	NUM_ACTIVITY_COLUMNS
};

/* A time column: null when 0. */
void
set_time_column(Datum *values, bool *nulls, int column, TimestampTz t)
{
	nulls[column] = t == 0;
	if (t != 0)
		values[column] = Int64GetDatum(t);
}

void
set_text_column(Datum *values, bool *nulls, int column, const char *s)
{
	values[column] = PointerGetDatum(cstring_to_text(s));
	nulls[column] = false;
}

/* One row of vq_stat_get_activity for a slot (none: a slot without data). */
void
activity_row(const BackendStatus *slot, Datum *values, bool *nulls)
{
	for (int i = 0; i < NUM_ACTIVITY_COLUMNS; i++)
		nulls[i] = true;
	if (slot == nullptr)
	{
		set_text_column(values, nulls, ACT_QUERY, "<backend information not available>");
		return;
	}
	values[ACT_DATID] = ObjectIdGetDatum(slot->databaseid);
	values[ACT_PID] = Int32GetDatum(slot->procpid.load(std::memory_order_relaxed));
	values[ACT_USESYSID] = ObjectIdGetDatum(slot->userid);
	nulls[ACT_DATID] = nulls[ACT_PID] = nulls[ACT_USESYSID] = false;
	if (slot->appname != nullptr && slot->appname[0] != '\0')
		set_text_column(values, nulls, ACT_APPLICATION_NAME, slot->appname);
	if (!may_see_details(slot))
	{
		set_text_column(values, nulls, ACT_QUERY, "<insufficient privilege>");
		return;
	}

	const char *state = state_text(slot->state);

	if (state != nullptr)
		set_text_column(values, nulls, ACT_STATE, state);
	set_text_column(values, nulls, ACT_QUERY, slot->activity);
	values[ACT_WAITING] = BoolGetDatum(slot->waiting.load(std::memory_order_relaxed) != 0);
	nulls[ACT_WAITING] = false;
	set_time_column(values, nulls, ACT_XACT_START, slot->xact_start);
	set_time_column(values, nulls, ACT_QUERY_START, slot->activity_start);
	set_time_column(values, nulls, ACT_BACKEND_START, slot->proc_start);
	set_time_column(values, nulls, ACT_STATE_CHANGE, slot->state_change);

	const ClientColumns c = client_columns(slot);

	values[ACT_CLIENT_ADDR] = c.addr;
	nulls[ACT_CLIENT_ADDR] = c.addr_null;
	values[ACT_CLIENT_PORT] = c.port;
	nulls[ACT_CLIENT_PORT] = c.port_null;
	/* The host name goes with an IP address only. */
	if (!c.addr_null && slot->clienthostname != nullptr && slot->clienthostname[0] != '\0')
		set_text_column(values, nulls, ACT_CLIENT_HOSTNAME, slot->clienthostname);
}

/* The slots a call of vq_stat_get_activity lists: all, or the first of one process. */
struct ActivityCall
{
	int			next;			/* backend number of the next row */
	int			last;			/* the last one to list */
};

}								/* namespace */

Datum
vq_backend_pid(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(MyProcPid);
}

Datum
vq_stat_get_numscans(VQ_FUNCTION_ARGS)
{
	const StatTabEntry *tab = vqstat_fetch_stat_tabentry(VQ_GETARG_OID(0));

	VQ_RETURN_INT64(tab != nullptr ? tab->scans : 0);
}

Datum
vq_stat_get_backend_idset(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();
		funcctx->max_calls = static_cast<uint32>(vqstat_fetch_stat_numbackends());
	}
	funcctx = SRF_PERCALL_SETUP();
	if (funcctx->call_cntr < funcctx->max_calls)
	{
		/* Numbered from 1 (taken before the return counts this row). */
		const Datum n = Int32GetDatum(static_cast<int32>(funcctx->call_cntr + 1));

		SRF_RETURN_NEXT(funcctx, n);
	}
	SRF_RETURN_DONE(funcctx);
}

Datum
vq_stat_get_backend_pid(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = vqstat_fetch_stat_beentry(VQ_GETARG_INT32(0));

	if (slot == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_INT32(slot->procpid.load(std::memory_order_relaxed));
}

Datum
vq_stat_get_backend_activity(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = vqstat_fetch_stat_beentry(VQ_GETARG_INT32(0));
	const char *activity;

	if (slot == nullptr)
		activity = "<backend information not available>";
	else if (!may_see_details(slot))
		activity = "<insufficient privilege>";
	else if (slot->activity[0] == '\0')
		activity = "<command string not enabled>";
	else
		activity = slot->activity;
	VQ_RETURN_TEXT_P(cstring_to_text(activity));
}

Datum
vq_stat_clear_snapshot(VQ_FUNCTION_ARGS)
{
	vqstat_clear_snapshot();
	VQ_RETURN_VOID();
}

/* Table counters. */

Datum
vq_stat_get_tuples_returned(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::rows_returned);
}

Datum
vq_stat_get_tuples_fetched(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::rows_fetched);
}

Datum
vq_stat_get_tuples_inserted(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::rows_inserted);
}

Datum
vq_stat_get_tuples_updated(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::rows_updated);
}

Datum
vq_stat_get_tuples_deleted(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::rows_deleted);
}

Datum
vq_stat_get_tuples_hot_updated(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::rows_hot_updated);
}

Datum
vq_stat_get_live_tuples(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::live_rows);
}

Datum
vq_stat_get_dead_tuples(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::dead_rows);
}

Datum
vq_stat_get_blocks_fetched(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::blocks_fetched);
}

Datum
vq_stat_get_blocks_hit(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::blocks_hit);
}

Datum
vq_stat_get_vacuum_count(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::vacuum_count);
}

Datum
vq_stat_get_autovacuum_count(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::autovacuum_count);
}

Datum
vq_stat_get_analyze_count(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::analyze_count);
}

Datum
vq_stat_get_autoanalyze_count(VQ_FUNCTION_ARGS)
{
	return table_counter(fcinfo, &StatTabEntry::autoanalyze_count);
}

/* Table times. */

Datum
vq_stat_get_last_vacuum_time(VQ_FUNCTION_ARGS)
{
	return table_time(fcinfo, &StatTabEntry::vacuum_time);
}

Datum
vq_stat_get_last_autovacuum_time(VQ_FUNCTION_ARGS)
{
	return table_time(fcinfo, &StatTabEntry::autovacuum_time);
}

Datum
vq_stat_get_last_analyze_time(VQ_FUNCTION_ARGS)
{
	return table_time(fcinfo, &StatTabEntry::analyze_time);
}

Datum
vq_stat_get_last_autoanalyze_time(VQ_FUNCTION_ARGS)
{
	return table_time(fcinfo, &StatTabEntry::autoanalyze_time);
}

/* Function counters. */

Datum
vq_stat_get_function_calls(VQ_FUNCTION_ARGS)
{
	const StatFuncEntry *func = function_entry(fcinfo);

	if (func == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_INT64(func->calls);
}

Datum
vq_stat_get_function_total_time(VQ_FUNCTION_ARGS)
{
	return function_time(fcinfo, &StatFuncEntry::total_time);
}

Datum
vq_stat_get_function_self_time(VQ_FUNCTION_ARGS)
{
	return function_time(fcinfo, &StatFuncEntry::self_time);
}

/* Database counters. */

Datum
vq_stat_get_db_numbackends(VQ_FUNCTION_ARGS)
{
	const Oid	dbid = VQ_GETARG_OID(0);
	const int	n = vqstat_fetch_stat_numbackends();
	int32		count = 0;

	for (int i = 1; i <= n; i++)
	{
		const BackendStatus *slot = vqstat_fetch_stat_beentry(i);

		if (slot != nullptr && slot->databaseid == dbid)
			count++;
	}
	VQ_RETURN_INT32(count);
}

Datum
vq_stat_get_db_xact_commit(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::commits);
}

Datum
vq_stat_get_db_xact_rollback(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::rollbacks);
}

Datum
vq_stat_get_db_blocks_fetched(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::blocks_fetched);
}

Datum
vq_stat_get_db_blocks_hit(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::blocks_hit);
}

Datum
vq_stat_get_db_tuples_returned(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::rows_returned);
}

Datum
vq_stat_get_db_tuples_fetched(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::rows_fetched);
}

Datum
vq_stat_get_db_tuples_inserted(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::rows_inserted);
}

Datum
vq_stat_get_db_tuples_updated(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::rows_updated);
}

Datum
vq_stat_get_db_tuples_deleted(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::rows_deleted);
}

Datum
vq_stat_get_db_conflict_tablespace(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::conflicts_tablespace);
}

Datum
vq_stat_get_db_conflict_lock(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::conflicts_lock);
}

Datum
vq_stat_get_db_conflict_snapshot(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::conflicts_snapshot);
}

Datum
vq_stat_get_db_conflict_bufferpin(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::conflicts_bufferpin);
}

Datum
vq_stat_get_db_conflict_startup_deadlock(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::conflicts_startup_deadlock);
}

Datum
vq_stat_get_db_conflict_all(VQ_FUNCTION_ARGS)
{
	const StatDbEntry *db = database_entry(fcinfo);

	if (db == nullptr)
		VQ_RETURN_INT64(0);
	VQ_RETURN_INT64(db->conflicts_tablespace + db->conflicts_lock + db->conflicts_snapshot
					+ db->conflicts_bufferpin + db->conflicts_startup_deadlock);
}

Datum
vq_stat_get_db_temp_files(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::temp_files);
}

Datum
vq_stat_get_db_temp_bytes(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::temp_bytes);
}

Datum
vq_stat_get_db_deadlocks(VQ_FUNCTION_ARGS)
{
	return database_counter(fcinfo, &StatDbEntry::deadlocks);
}

Datum
vq_stat_get_db_blk_read_time(VQ_FUNCTION_ARGS)
{
	return database_time(fcinfo, &StatDbEntry::block_read_time);
}

Datum
vq_stat_get_db_blk_write_time(VQ_FUNCTION_ARGS)
{
	return database_time(fcinfo, &StatDbEntry::block_write_time);
}

Datum
vq_stat_get_db_stat_reset_time(VQ_FUNCTION_ARGS)
{
	const StatDbEntry *db = database_entry(fcinfo);

	return time_or_null(fcinfo, db != nullptr ? db->reset_time : 0);
}

/* Cluster-wide counters. */

Datum
vq_stat_get_bgwriter_timed_checkpoints(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::timed_checkpoints);
}

Datum
vq_stat_get_bgwriter_requested_checkpoints(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::requested_checkpoints);
}

Datum
vq_stat_get_bgwriter_buf_written_checkpoints(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::buffers_by_checkpoints);
}

Datum
vq_stat_get_bgwriter_buf_written_clean(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::buffers_by_cleaning);
}

Datum
vq_stat_get_bgwriter_maxwritten_clean(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::cleaning_stops);
}

Datum
vq_stat_get_checkpoint_write_time(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(static_cast<double>(vqstat_fetch_global()->checkpoint_write_time));
}

Datum
vq_stat_get_checkpoint_sync_time(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(static_cast<double>(vqstat_fetch_global()->checkpoint_sync_time));
}

Datum
vq_stat_get_buf_written_backend(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::buffers_by_backends);
}

Datum
vq_stat_get_buf_fsync_backend(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::backend_file_syncs);
}

Datum
vq_stat_get_buf_alloc(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::buffers_allocated);
}

Datum
vq_stat_get_bgwriter_stat_reset_time(VQ_FUNCTION_ARGS)
{
	return global_counter(&StatGlobal::reset_time);
}

/* This process's counters not yet sent. */

Datum
vq_stat_get_xact_numscans(VQ_FUNCTION_ARGS)
{
	return pending_table_counter(fcinfo, &TableCounters::t_numscans);
}

Datum
vq_stat_get_xact_tuples_returned(VQ_FUNCTION_ARGS)
{
	return pending_table_counter(fcinfo, &TableCounters::t_tuples_returned);
}

Datum
vq_stat_get_xact_tuples_fetched(VQ_FUNCTION_ARGS)
{
	return pending_table_counter(fcinfo, &TableCounters::t_tuples_fetched);
}

Datum
vq_stat_get_xact_tuples_inserted(VQ_FUNCTION_ARGS)
{
	return pending_changed_rows(fcinfo, &TableCounters::t_tuples_inserted, &TableXactCounts::tuples_inserted);
}

Datum
vq_stat_get_xact_tuples_updated(VQ_FUNCTION_ARGS)
{
	return pending_changed_rows(fcinfo, &TableCounters::t_tuples_updated, &TableXactCounts::tuples_updated);
}

Datum
vq_stat_get_xact_tuples_deleted(VQ_FUNCTION_ARGS)
{
	return pending_changed_rows(fcinfo, &TableCounters::t_tuples_deleted, &TableXactCounts::tuples_deleted);
}

Datum
vq_stat_get_xact_tuples_hot_updated(VQ_FUNCTION_ARGS)
{
	return pending_table_counter(fcinfo, &TableCounters::t_tuples_hot_updated);
}

Datum
vq_stat_get_xact_blocks_fetched(VQ_FUNCTION_ARGS)
{
	return pending_table_counter(fcinfo, &TableCounters::t_blocks_fetched);
}

Datum
vq_stat_get_xact_blocks_hit(VQ_FUNCTION_ARGS)
{
	return pending_table_counter(fcinfo, &TableCounters::t_blocks_hit);
}

Datum
vq_stat_get_xact_function_calls(VQ_FUNCTION_ARGS)
{
	const PendingFunctionCounts *fs = find_funcstat_entry(VQ_GETARG_OID(0));

	if (fs == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_INT64(fs->f_numcalls);
}

Datum
vq_stat_get_xact_function_total_time(VQ_FUNCTION_ARGS)
{
	return pending_function_time(fcinfo, &PendingFunctionCounts::f_total_time);
}

Datum
vq_stat_get_xact_function_self_time(VQ_FUNCTION_ARGS)
{
	return pending_function_time(fcinfo, &PendingFunctionCounts::f_self_time);
}

/* Server processes. */

Datum
vq_stat_get_activity(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		funcctx->tuple_desc = vq_declared_row_descriptor(fcinfo, NUM_ACTIVITY_COLUMNS, "vq_stat_get_activity");

		ActivityCall *call = palloc0_object<ActivityCall>();
		const int	n = vqstat_fetch_stat_numbackends();

		call->next = 1;
		call->last = n;
		if (!VQ_ARGISNULL(0))
		{
			/* Only the first slot of that process, or none. */
			const int32 pid = VQ_GETARG_INT32(0);

			call->last = 0;
			for (int i = 1; i <= n; i++)
			{
				const BackendStatus *slot = vqstat_fetch_stat_beentry(i);

				if (slot != nullptr && slot->procpid.load(std::memory_order_relaxed) == pid)
				{
					call->next = call->last = i;
					break;
				}
			}
		}
		funcctx->user_fctx = call;
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	auto	   *call = static_cast<ActivityCall *>(funcctx->user_fctx);

	if (call->next > call->last)
		SRF_RETURN_DONE(funcctx);

	Datum		values[NUM_ACTIVITY_COLUMNS] = {};
	bool		nulls[NUM_ACTIVITY_COLUMNS];

	activity_row(vqstat_fetch_stat_beentry(call->next++), values, nulls);

	HeapTuple	tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);

	SRF_RETURN_NEXT(funcctx, heap_copy_tuple_as_datum(tuple, funcctx->tuple_desc));
}

Datum
vq_stat_get_backend_dbid(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = backend_slot(fcinfo);

	if (slot == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_OID(slot->databaseid);
}

Datum
vq_stat_get_backend_userid(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = backend_slot(fcinfo);

	if (slot == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_OID(slot->userid);
}

Datum
vq_stat_get_backend_waiting(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = visible_backend_slot(fcinfo);

	if (slot == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_BOOL(slot->waiting.load(std::memory_order_relaxed) != 0);
}

Datum
vq_stat_get_backend_activity_start(VQ_FUNCTION_ARGS)
{
	return backend_time(fcinfo, &BackendStatus::activity_start);
}

Datum
vq_stat_get_backend_xact_start(VQ_FUNCTION_ARGS)
{
	return backend_time(fcinfo, &BackendStatus::xact_start);
}

Datum
vq_stat_get_backend_start(VQ_FUNCTION_ARGS)
{
	return backend_time(fcinfo, &BackendStatus::proc_start);
}

Datum
vq_stat_get_backend_client_addr(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = visible_backend_slot(fcinfo);

	if (slot == nullptr)
		VQ_RETURN_NULL();

	const ClientColumns c = client_columns(slot);

	if (c.addr_null)
		VQ_RETURN_NULL();
	return c.addr;
}

Datum
vq_stat_get_backend_client_port(VQ_FUNCTION_ARGS)
{
	const BackendStatus *slot = visible_backend_slot(fcinfo);

	if (slot == nullptr)
		VQ_RETURN_NULL();

	const ClientColumns c = client_columns(slot);

	if (c.port_null)
		VQ_RETURN_NULL();
	return c.port;
}

/* Resets: the collector does the work; each call is for superusers only. */

Datum
vq_stat_reset(VQ_FUNCTION_ARGS)
{
	vqstat_reset_counters();
	VQ_RETURN_VOID();
}

Datum
vq_stat_reset_shared(VQ_FUNCTION_ARGS)
{
	vqstat_reset_shared_counters(text_to_cstring(VQ_GETARG_TEXT_PP(0)));
	VQ_RETURN_VOID();
}

Datum
vq_stat_reset_single_table_counters(VQ_FUNCTION_ARGS)
{
	vqstat_reset_single_counter(VQ_GETARG_OID(0), VQSTAT_RESET_TABLE);
	VQ_RETURN_VOID();
}

Datum
vq_stat_reset_single_function_counters(VQ_FUNCTION_ARGS)
{
	vqstat_reset_single_counter(VQ_GETARG_OID(0), VQSTAT_RESET_FUNCTION);
	VQ_RETURN_VOID();
}
