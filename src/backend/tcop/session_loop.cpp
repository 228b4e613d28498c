/*
 * session_loop.cpp
 *	  The command loop of a session and of single-user mode, with its
 *	  start-up, its readers (the client's messages, or command lines from
 *	  standard input), its error-recovery point and the command-line
 *	  switches of a session; the servicing of interrupts at safe points,
 *	  the session's signal handlers and masks, the stack-depth check and
 *	  duration logging.
 *
 * Signal handlers run at signal dispatch in the main thread and only set
 * flags (and the process latch, so that a wait ends); ProcessInterrupts,
 * reached from every interrupt check, turns the flags into FATAL (the
 * session ends) or ERROR (the statement is cancelled) in a fixed order of
 * precedence.  Only while the session blocks waiting for its client
 * (ImmediateInterruptOK) may a handler act at once.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "commands/async.h"
#include "commands/prepare.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/libwq-be.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_signal.h"
#include "port/vq_socket.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/sinval.h"
#include "tcop/dest.h"
#include "tcop/fastpath.h"
#include "replication/walsender.h"
#include "tcop/tcopprot.h"
#include "utils/init_pending_services.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster.h"
#include "vqmaster/vqstat.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

const char *debug_query_string = nullptr;
bool		DoingCommandRead = false;
volatile sig_atomic_t ReloadPending = false;
bool		TransactionCommandOpen = false;

/* The cancel key the supervisor chose for this session; 0 without one. */
int32		SessionCancelKey = 0;

int			SignalMaskUnblocked = 0;
int			SignalMaskBlocked = 0;
int			SignalMaskDuringAuthentication = 0;

/* After an error in an extended-protocol message, everything up to Sync is dropped. */
static bool SkipUntilSync = false;

/* The message being handled is one of B, C, D, E, H, P. */
static bool InExtendedMessage = false;

/*
 * When the last client message, and the first message after the last
 * ReadyForQuery (the statement running now), reached the server: the
 * kernel's arrival stamps (port/vq_socket.h), 0 when unknown.  A cancel
 * request that arrived before the statement did is dropped (vqmaster.h).
 */
static int64 MessageArrivedAt = 0;
static int64 StatementArrivedAt = 0;

/* Single-user switches: -E echoes each command, -j reads the whole input as one. */
static bool EchoInput = false;
static bool NewlineTerminates = true;

/* The -D directory of a session without a supervisor. */
static char *DataDirOption = nullptr;

/* What the loop reads: a client message's type byte, or this at end of input. */
constexpr int kEndOfInput = -1;

/* ---------- transaction command brackets ---------- */

void
start_xact_command(void)
{
	if (TransactionCommandOpen)
		return;
	elog(DEBUG3, "StartTransactionCommand");
	StartTransactionCommand();
	if (StatementTimeout > 0)
		enable_timeout_after(TIMEOUT_STATEMENT, StatementTimeout);
	else
		disable_timeout(TIMEOUT_STATEMENT, false);
	TransactionCommandOpen = true;
}

void
finish_xact_command(void)
{
	if (!TransactionCommandOpen)
		return;
	disable_timeout(TIMEOUT_STATEMENT, false);
	elog(DEBUG3, "CommitTransactionCommand");
	CommitTransactionCommand();
	TransactionCommandOpen = false;
}

/* ---------- command-line switches ---------- */

void
set_debug_options(int debug_flag, GucContext context, GucSource source)
{
	if (debug_flag > 0)
	{
		char		level[32];

		snprintf(level, sizeof(level), "debug%d", debug_flag);
		SetConfigOption("log_min_messages", level, context, source);
	}
	else
		SetConfigOption("log_min_messages", "notice", context, source);

	if (debug_flag >= 1 && context == VQC_VQMASTER)
	{
		SetConfigOption("log_connections", "true", context, source);
		SetConfigOption("log_disconnections", "true", context, source);
	}
	if (debug_flag >= 2)
		SetConfigOption("log_statement", "all", context, source);
	if (debug_flag >= 3)
		SetConfigOption("debug_print_parse", "true", context, source);
	if (debug_flag >= 4)
		SetConfigOption("debug_print_plan", "true", context, source);
	if (debug_flag >= 5)
		SetConfigOption("debug_print_rewritten", "true", context, source);
}

bool
set_plan_disabling_options(const char *arg, GucContext context, GucSource source)
{
	static const struct
	{
		char		letter;
		const char *setting;
	}			plan_switches[] = {
		{'s', "enable_seqscan"},
		{'i', "enable_indexscan"},
		{'o', "enable_indexonlyscan"},
		{'b', "enable_bitmapscan"},
		{'t', "enable_tidscan"},
		{'n', "enable_nestloop"},
		{'m', "enable_mergejoin"},
		{'h', "enable_hashjoin"},
	};

	for (const auto &sw : plan_switches)
	{
		if (arg[0] == sw.letter)
		{
			SetConfigOption(sw.setting, "false", context, source);
			return true;
		}
	}
	return false;
}

const char *
get_stats_option_name(const char *arg)
{
	if (arg[0] == 'p' && arg[1] == 'a')
		return "log_parser_stats";
	if (arg[0] == 'p' && arg[1] == 'l')
		return "log_planner_stats";
	if (arg[0] == 'e')
		return "log_executor_stats";
	return nullptr;
}

/* The end of a switch scan that found something it cannot use. */
vq_attribute_noreturn static void
invalid_switch_argument(const char *progname, const char *what)
{
	if (IsUnderVqmaster)
		ereport(FATAL,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("invalid command-line argument for server process: %s", what),
				 errhint("Try \"%s --help\" for more information.", progname)));
	ereport(FATAL,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg("%s: invalid command-line argument: %s", progname, what),
			 errhint("Try \"%s --help\" for more information.", progname)));
}

void
process_vortaq_switches(int argc, char *argv[], GucContext ctx, const char **dbname)
{
	const bool	secure = ctx == VQC_VQMASTER;
	const GucSource source = secure ? VQC_S_ARGV : VQC_S_CLIENT;
	const char *progname = ServerProgramName != nullptr ? ServerProgramName : argv[0];
	const char *bad_switch = nullptr;
	char		bad_text[8];
	int			flag;

	/* The mode switch is the program entry's, not a setting. */
	if (secure && argc > 1 && strcmp(argv[1], "--single") == 0)
	{
		argv++;
		argc--;
	}

	vq_opterr = 1;
	vq_optind = 1;
	while (bad_switch == nullptr &&
		   (flag = vq_getopt(argc, argv, "A:B:bc:C:D:d:EeFf:h:ijk:lN:nOo:Pp:r:S:sTt:v:W:-:")) != -1)
	{
		switch (flag)
		{
			case 'A':
				SetConfigOption("debug_assertions", vq_optarg, ctx, source);
				break;
			case 'B':
				SetConfigOption("shared_buffers", vq_optarg, ctx, source);
				break;
			case 'b':
				if (secure)
					IsBinaryUpgrade = true;
				break;
			case 'C':
			case 'T':
			case 'n':
				break;
			case 'D':
				if (secure)
				{
					free(DataDirOption);
					DataDirOption = strdup(vq_optarg);
				}
				break;
			case 'd':
				set_debug_options(atoi(vq_optarg), ctx, source);
				break;
			case 'E':
				if (secure)
					EchoInput = true;
				break;
			case 'e':
				SetConfigOption("datestyle", "euro", ctx, source);
				break;
			case 'F':
				SetConfigOption("fsync", "false", ctx, source);
				break;
			case 'f':
				if (!set_plan_disabling_options(vq_optarg, ctx, source))
					bad_switch = "-f";
				break;
			case 'h':
				SetConfigOption("listen_addresses", vq_optarg, ctx, source);
				break;
			case 'i':
				SetConfigOption("listen_addresses", "*", ctx, source);
				break;
			case 'j':
				if (secure)
					NewlineTerminates = false;
				break;
			case 'k':
				SetConfigOption("unix_socket_directories", vq_optarg, ctx, source);
				break;
			case 'l':
				SetConfigOption("ssl", "true", ctx, source);
				break;
			case 'N':
				SetConfigOption("max_connections", vq_optarg, ctx, source);
				break;
			case 'O':
				SetConfigOption("allow_system_table_mods", "true", ctx, source);
				break;
			case 'o':
				bad_switch = "-o";
				break;
			case 'P':
				SetConfigOption("ignore_system_indexes", "true", ctx, source);
				break;
			case 'p':
				SetConfigOption("port", vq_optarg, ctx, source);
				break;
			case 'r':
				if (secure)
				{
					/* The output file name may not be longer than the buffer holds. */
					strncpy(DebugOutputFileName, vq_optarg, MAXVQPATH - 1);
					DebugOutputFileName[MAXVQPATH - 1] = '\0';
				}
				break;
			case 'S':
				SetConfigOption("work_mem", vq_optarg, ctx, source);
				break;
			case 's':
				SetConfigOption("log_statement_stats", "true", ctx, source);
				break;
			case 't':
				{
					const char *name = get_stats_option_name(vq_optarg);

					if (name == nullptr)
						bad_switch = "-t";
					else
						SetConfigOption(name, "true", ctx, source);
					break;
				}
			case 'v':
				if (secure)
					ClientProtocolVersion = static_cast<ProtocolVersion>(atoi(vq_optarg));
				break;
			case 'W':
				SetConfigOption("post_auth_delay", vq_optarg, ctx, source);
				break;
			case 'c':
			case '-':
				SetConfigOptionArgument(flag, vq_optarg, ctx, source);
				break;
			default:
				snprintf(bad_text, sizeof(bad_text), "-%c", vq_optopt);
				bad_switch = bad_text;
				break;
		}
	}

	if (bad_switch != nullptr)
	{
		vq_optind = 1;
		invalid_switch_argument(progname, bad_switch);
	}

	if (dbname != nullptr && *dbname == nullptr && vq_optind < argc)
		*dbname = strdup(argv[vq_optind++]);

	if (vq_optind < argc)
	{
		const char *extra = argv[vq_optind];

		vq_optind = 1;
		invalid_switch_argument(progname, extra);
	}
	vq_optind = 1;
}

/* ---------- reading commands ---------- */

/*
 * Whether the next character of standard input is already in the stream's
 * buffer (the C library's read pointer is short of its end), so that
 * getting it cannot wait.
 */
static bool
stdin_char_buffered(void)
{
	return stdin->_IO_read_ptr < stdin->_IO_read_end;
}

/*
 * One character of standard input, with interrupts served while it waits;
 * EOF only at the end of input.  The signal layer's handlers do not restart
 * system calls, so a signal that arrives while the read blocks ends it with
 * EINTR: its handler runs and the read starts again.  Interrupts are served
 * at the first character of a command and at every read that may wait (the
 * buffer is empty); any other character is at hand.
 */
static int
read_stdin_char(bool command_start)
{
	if (!command_start && stdin_char_buffered())
		return getc(stdin);
	for (;;)
	{
		prepare_for_client_read();
		errno = 0;

		const int	c = getc(stdin);
		const int	read_errno = errno;

		client_read_ended();
		if (c != EOF || feof(stdin) || !ferror(stdin) || read_errno != EINTR)
			return c;
		clearerr(stdin);
		InterruptCheck();
	}
}

/*
 * Appends to buf the characters of standard input that are already in the
 * stream's buffer, up to the first `stop` character (which stays unread) or,
 * for EOF, all of them.  Taking a run at once costs one search and one copy
 * instead of a library call per character.  None of these characters can
 * wait, so no interrupt is served for them: the next character that may
 * wait (the buffer is empty) is read by read_stdin_char, as before.
 */
static void
append_buffered_run(StringInfo buf, int stop)
{
	const char *start = stdin->_IO_read_ptr;
	const size_t buffered = static_cast<size_t>(stdin->_IO_read_end - start);

	if (buffered == 0)
		return;

	const void *found = stop == EOF ? nullptr : memchr(start, stop, buffered);
	const size_t run = found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - start) : buffered;

	if (run == 0)
		return;
	enlargeStringInfo(buf, static_cast<int>(run));
	memcpy(buf->data + buf->content_length, start, run);
	buf->content_length += static_cast<int>(run);
	buf->data[buf->content_length] = '\0';

	/* Consumed as getc consumes a character: the stream's read pointer moves past it. */
	stdin->_IO_read_ptr += run;
}

/* The single-user reader: one command from standard input into buf, as a 'Q' message. */
static int
read_interactive_command(StringInfo buf)
{
	printf("backend> ");
	fflush(stdout);
	resetStringInfo(buf);

	int			c;
	bool		command_start = true;

	if (NewlineTerminates)
	{
		while ((c = read_stdin_char(command_start)) != EOF)
		{
			command_start = false;
			if (c == '\n')
			{
				/* A backslash at the end of a line joins the next line to it. */
				if (buf->content_length > 0 && buf->data[buf->content_length - 1] == '\\')
				{
					buf->data[--buf->content_length] = '\0';
					continue;
				}
				appendStringInfoChar(buf, '\n');
				break;
			}
			appendStringInfoChar(buf, static_cast<char>(c));
			append_buffered_run(buf, '\n');
		}
		/* A line cut off by the end of input is not run. */
		if (c == EOF)
			return kEndOfInput;
	}
	else
	{
		while ((c = read_stdin_char(command_start)) != EOF)
		{
			command_start = false;
			appendStringInfoChar(buf, static_cast<char>(c));
			append_buffered_run(buf, EOF);
		}
		if (buf->content_length == 0)
			return kEndOfInput;
	}

	/* The message's body is the text and its terminator. */
	appendStringInfoChar(buf, '\0');
	if (EchoInput)
		printf("statement: %s\n", buf->data);
	fflush(stdout);
	return 'Q';
}

/* The end of input from the client: logged, and the client is gone. */
static int
client_end_of_input(void)
{
	if (IsTransactionOrTransactionBlock())
		ereport(COMMERROR,
				(errcode(ERRCODE_CONNECTION_FAILURE),
				 errmsg("unexpected EOF on client connection with an open transaction")));
	else
	{
		whereToSendOutput = DestNone;
		ereport(DEBUG1,
				(errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST),
				 errmsg("unexpected EOF on client connection")));
	}
	return kEndOfInput;
}

/* The client reader: one message's type byte, its body into buf. */
static int
SocketBackend(StringInfo buf)
{
	const bool	protocol3 = VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 3;

	QueryCancelHoldoffCount = QueryCancelHoldoffCount + 1;
	wq_startmsgread();

	const int	qtype = wq_getbyte();

	if (qtype == EOF)
	{
		QueryCancelHoldoffCount = QueryCancelHoldoffCount - 1;
		return client_end_of_input();
	}
	MessageArrivedAt = vq_last_receive_stamp();

	bool		known = true;
	bool		protocol3_only = false;

	InExtendedMessage = false;
	switch (qtype)
	{
		case 'B':
		case 'C':
		case 'D':
		case 'E':
		case 'H':
		case 'P':
			InExtendedMessage = true;
			protocol3_only = true;
			break;
		case 'S':
			SkipUntilSync = false;
			protocol3_only = true;
			break;
		case 'X':
			SkipUntilSync = false;
			break;
		case 'c':
		case 'd':
		case 'f':
			protocol3_only = true;
			break;
		case 'Q':
		case 'F':
			break;
		default:
			known = false;
			break;
	}
	if (!known || (protocol3_only && !protocol3))
		ereport(FATAL,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid frontend message type %d", qtype)));

	if (protocol3)
	{
		if (wq_getmessage(buf, 0) != 0)
		{
			QueryCancelHoldoffCount = QueryCancelHoldoffCount - 1;
			return kEndOfInput;
		}
	}
	else
	{
		int			got = 0;

		if (qtype == 'Q')
			got = wq_getstring(buf);
		else if (qtype == 'F')
			got = GetOldFunctionMessage(buf);
		if (got != 0)
		{
			QueryCancelHoldoffCount = QueryCancelHoldoffCount - 1;
			return client_end_of_input();
		}
		wq_endmsgread();
	}

	QueryCancelHoldoffCount = QueryCancelHoldoffCount - 1;
	return qtype;
}

static int
fetch_next_command(StringInfo buf)
{
	if (whereToSendOutput == DestRemote)
		return SocketBackend(buf);
	return read_interactive_command(buf);
}

/* ---------- the loop ---------- */

/* Parse: statement name, text, parameter type OIDs. */
static void
handle_parse(StringInfo buf)
{
	const char *stmt_name = wq_getmsgstring(buf);
	const char *query_string = wq_getmsgstring(buf);
	const int	numParams = static_cast<int>(wq_getmsgint(buf, 2));
	Oid		   *paramTypes = nullptr;

	if (numParams > 0)
	{
		paramTypes = static_cast<Oid *>(palloc(numParams * sizeof(Oid)));
		for (int i = 0; i < numParams; i++)
			paramTypes[i] = static_cast<Oid>(wq_getmsgint(buf, 4));
	}
	wq_getmsgend(buf);
	exec_parse_message(query_string, stmt_name, paramTypes, numParams);
}

static void
handle_execute(StringInfo buf)
{
	const char *portal_name = wq_getmsgstring(buf);
	const int32 max_rows = static_cast<int32>(wq_getmsgint(buf, 4));

	wq_getmsgend(buf);
	exec_execute_message(portal_name, max_rows);
}

/* The kind byte of Describe and Close: 'S' statement, 'P' portal. */
static int
read_object_kind(StringInfo buf, const char *message)
{
	const int	kind = static_cast<int>(wq_getmsgint(buf, 1));

	if (kind != 'S' && kind != 'P')
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid %s message subtype %d", message, kind)));
	return kind;
}

static void
handle_describe(StringInfo buf)
{
	const int	kind = read_object_kind(buf, "DESCRIBE");
	const char *name = wq_getmsgstring(buf);

	wq_getmsgend(buf);
	if (kind == 'S')
		exec_describe_statement_message(name);
	else
		exec_describe_portal_message(name);
}

/* Close: a missing statement or portal is no error. */
static void
handle_close(StringInfo buf)
{
	const int	kind = read_object_kind(buf, "CLOSE");
	const char *name = wq_getmsgstring(buf);

	wq_getmsgend(buf);
	if (kind == 'S')
	{
		if (name[0] != '\0')
			DropPreparedStatement(name, false);
		else
			discard_unnamed_statement();
	}
	else
	{
		Portal		portal = GetPortalByName(name);

		if (PortalIsValid(portal))
			PortalDrop(portal, false);
	}
	if (whereToSendOutput == DestRemote)
		wq_putemptymessage('3');
}

/* The WAL sender refuses most messages before it looks at them. */
static void
forbidden_in_wal_sender(char qtype)
{
	if (!am_walsender)
		return;
	if (qtype == 'F')
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("fastpath function calls not supported in a replication connection")));
	ereport(ERROR,
			(errcode(ERRCODE_PROTOCOL_VIOLATION),
			 errmsg("extended query protocol not supported in a replication connection")));
}

/* Logs the length of a session at its end. */
static void
log_disconnections(int code, Datum arg)
{
	(void) code;
	(void) arg;
	Port	   *port = MyProcPort;

	if (port == nullptr)
		return;

	long		secs;
	int			usecs;

	TimestampDifference(port->connected_at, GetCurrentTimestamp(), &secs, &usecs);

	const long	msecs = usecs / 1000;
	const long	hours = secs / 3600;
	const long	minutes = (secs % 3600) / 60;
	const long	seconds = secs % 60;
	const char *port_text = port->peer_port_text != nullptr ? port->peer_port_text : "";

	ereport(LOG,
			(errmsg("disconnection: session time: %d:%02d:%02d.%03d user=%s database=%s host=%s%s%s",
					static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds),
					static_cast<int>(msecs),
					port->requested_user != nullptr ? port->requested_user : "",
					port->requested_database != nullptr ? port->requested_database : "",
					port->peer_host_text != nullptr ? port->peer_host_text : "",
					port_text[0] != '\0' ? " port=" : "", port_text)));
}

/* Ready for the next command: the idle state shown and reported, then ReadyForQuery. */
static void
report_idle_and_ready(void)
{
	if (IsAbortedTransactionBlockState())
	{
		set_ps_display("idle in transaction (aborted)", false);
		vqstat_report_activity(VQ_ACTIVITY_IDLE_IN_TRANSACTION_ABORTED, nullptr);
	}
	else if (IsTransactionOrTransactionBlock())
	{
		set_ps_display("idle in transaction", false);
		vqstat_report_activity(VQ_ACTIVITY_IDLE_IN_TRANSACTION, nullptr);
	}
	else
	{
		ProcessCompletedNotifies();
		vqstat_report_stat(false);
		set_ps_display("idle", false);
		vqstat_report_activity(VQ_ACTIVITY_IDLE, nullptr);
	}
	ReadyForQuery(whereToSendOutput);
}

/* The end of the session on terminate or end of input. */
vq_attribute_noreturn static void
end_session(void)
{
	if (whereToSendOutput == DestRemote)
		whereToSendOutput = DestNone;
	proc_exit(0);
}

/* Handles one message; what it read is in buf. */
static void
dispatch_message(int qtype, StringInfo buf, bool *ready_pending)
{
	switch (qtype)
	{
		case 'Q':
			{
				SetCurrentStatementStartTimestamp();

				const char *query_string = wq_getmsgstring(buf);

				wq_getmsgend(buf);
				if (am_walsender)
					exec_replication_command(query_string);
				else
					exec_simple_query(query_string);
				*ready_pending = true;
				break;
			}
		case 'P':
			forbidden_in_wal_sender('P');
			SetCurrentStatementStartTimestamp();
			handle_parse(buf);
			break;
		case 'B':
			forbidden_in_wal_sender('B');
			SetCurrentStatementStartTimestamp();
			exec_bind_message(buf);
			break;
		case 'E':
			forbidden_in_wal_sender('E');
			SetCurrentStatementStartTimestamp();
			handle_execute(buf);
			break;
		case 'D':
			forbidden_in_wal_sender('D');
			SetCurrentStatementStartTimestamp();
			handle_describe(buf);
			break;
		case 'C':
			forbidden_in_wal_sender('C');
			handle_close(buf);
			break;
		case 'F':
			forbidden_in_wal_sender('F');
			SetCurrentStatementStartTimestamp();
			vqstat_report_activity(VQ_ACTIVITY_FASTPATH, nullptr);
			set_ps_display("<FASTPATH>", false);
			start_xact_command();
			(void) SwitchToMemoryContext(MessageContext);
			(void) HandleFunctionRequest(buf);
			finish_xact_command();
			*ready_pending = true;
			break;
		case 'H':
			wq_getmsgend(buf);
			if (whereToSendOutput == DestRemote)
				(void) wq_flush();
			break;
		case 'S':
			wq_getmsgend(buf);
			finish_xact_command();
			*ready_pending = true;
			break;
		case 'X':
		case kEndOfInput:
			end_session();
		case 'c':
		case 'd':
		case 'f':
			break;
		default:
			ereport(FATAL,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("invalid frontend message type %d", qtype)));
	}
}

/*
 * The error-recovery point's work: the session is put back into a state in
 * which it can read the next message.
 */
static void
recover_from_error(void)
{
	error_context_stack = nullptr;
	HOLD_INTERRUPTS();

	disable_all_timeouts(false);
	QueryCancelPending = false;
	(void) vq_take_cancel_request();
	DoingCommandRead = false;
	ImmediateInterruptOK = false;
	(void) DisableNotifyInterrupt();
	(void) DisableCatchupInterrupt();

	/* Whether a client message was being read when the error came. */
	const bool	reading_message = wq_is_reading_msg();

	wq_comm_reset();

	EmitErrorReport();
	debug_query_string = nullptr;

	AbortCurrentTransaction();
	if (am_walsender)
		WalSndErrorCleanup();

	(void) SwitchToMemoryContext(TopMemoryContext);
	FlushErrorState();

	if (InExtendedMessage)
		SkipUntilSync = true;
	TransactionCommandOpen = false;

	/* The rest of that message cannot be found again in the stream. */
	if (reading_message)
		ereport(FATAL,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("terminating connection because protocol sync was lost")));

	RESUME_INTERRUPTS();
}

vq_attribute_noreturn static void
command_loop(void)
{
	StringInfoData input_message;
	bool		ready_pending = !SkipUntilSync;

	for (;;)
	{
		VQ_TRY();
		{
			for (;;)
			{
				InExtendedMessage = false;
				(void) SwitchToMemoryContext(MessageContext);
				MemoryContextResetAndDeleteChildren(MessageContext);
				initStringInfo(&input_message);

				const bool	begins_statement = ready_pending;

				if (ready_pending)
				{
					report_idle_and_ready();
					ready_pending = false;
				}

				DoingCommandRead = true;
				MessageArrivedAt = 0;

				const int	qtype = fetch_next_command(&input_message);

				if (begins_statement)
					StatementArrivedAt = MessageArrivedAt;

				InterruptCheck();
				DoingCommandRead = false;

				if (ReloadPending)
				{
					ReloadPending = false;
					ProcessConfigFile(VQC_SIGHUP);
				}

				if (SkipUntilSync && qtype != kEndOfInput)
					continue;

				dispatch_message(qtype, &input_message, &ready_pending);
			}
		}
		VQ_CATCH();
		{
			recover_from_error();
			ready_pending = !SkipUntilSync;
		}
		VQ_END_TRY();
	}
}

void
VortaqMain(int argc, char *argv[], const char *dbname, const char *username)
{
	const char *progname = ServerProgramName != nullptr ? ServerProgramName : argv[0];
	const char *database = dbname;

	(void) set_stack_base();

	if (!IsUnderVqmaster)
	{
		MyProcPid = getpid();
		MyStartTime = time(nullptr);
		VqmasterStartTime = GetCurrentTimestamp();
	}
	Mode = PROCESSING_INIT;

	if (my_exec_path[0] == '\0' && find_my_exec(argv[0], my_exec_path) < 0)
		elog(FATAL, "%s: could not locate my own executable path", argv[0]);
	if (pkglib_path[0] == '\0')
		get_pkglib_path(my_exec_path, pkglib_path);

	if (!IsUnderVqmaster)
		InitializeGUCOptions();

	process_vortaq_switches(argc, argv, VQC_VQMASTER, &database);

	if (database == nullptr)
	{
		database = username;
		if (database == nullptr)
			ereport(FATAL,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("%s: no database nor user name specified", progname)));
	}

	if (!IsUnderVqmaster && !SelectConfigFiles(DataDirOption, progname))
		proc_exit(1);

	if (am_walsender)
		WalSndSignals();
	else
	{
		wqsignal(SIGHUP, session_reload_handler);
		wqsignal(SIGINT, StatementCancelHandler);
		wqsignal(SIGTERM, die);
		wqsignal(SIGQUIT, IsUnderVqmaster ? quickdie : die);
		InitializeTimeouts();
		wqsignal(SIGPIPE, SIG_IGN);
		wqsignal(SIGUSR1, procsignal_sigusr1_handler);
		wqsignal(SIGUSR2, SIG_IGN);
		wqsignal(SIGFPE, FloatExceptionHandler);
		wqsignal(SIGCHLD, SIG_DFL);
	}

	wqinitmask();
	if (IsUnderVqmaster)
		SignalMaskBlocked &= ~vq_sigmask(SIGQUIT);
	wqsigsetmask(SignalMaskBlocked);

	if (!IsUnderVqmaster)
	{
		ValidateVqVersion(DataDir);
		ChangeToDataDir();
		CreateDataDirLockFile(false);
		InitializeMaxBackends();
	}

	BaseInit();
	if (!IsUnderVqmaster)
		InitProcess();

	wqsigsetmask(SignalMaskUnblocked);

	InitVortaq(database, InvalidOid, username, nullptr);

	if (VqmasterContext != nullptr)
	{
		MemoryContextDelete(VqmasterContext);
		VqmasterContext = nullptr;
	}
	Mode = PROCESSING_NORMAL;
	BeginReportingGUCOptions();

	if (IsUnderVqmaster && Log_disconnections)
		on_proc_exit(log_disconnections, 0);
	if (am_walsender)
		InitWalSender();
	process_local_preload_libraries();

	if (whereToSendOutput == DestRemote && VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 2)
	{
		StringInfoData buf;

		wq_beginmessage(&buf, 'K');
		wq_sendint(&buf, MyProcPid, 4);
		wq_sendint(&buf, static_cast<int>(SessionCancelKey), 4);
		wq_endmessage(&buf);
	}

	if (whereToSendOutput == DestDebug)
		printf("\nVortaq stand-alone backend %s\n", "9.3.12");

	MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);

	command_loop();
}

/* Ends whatever the interrupted code was waiting for, before the error is raised. */
static void
interrupt_cleanup(void)
{
	ImmediateInterruptOK = false;
	LockErrorCleanup();
	(void) DisableNotifyInterrupt();
	(void) DisableCatchupInterrupt();
}

/* While the client has not authenticated, nothing more goes to it. */
static void
stop_output_during_authentication(void)
{
	if (ClientAuthInProgress && whereToSendOutput == DestRemote)
		whereToSendOutput = DestNone;
}

/* A termination request: the session ends with FATAL. */
static void
process_termination(void)
{
	ProcDiePending = false;
	QueryCancelPending = false;
	interrupt_cleanup();
	stop_output_during_authentication();
	/* A termination that came between two sends to a client that stopped reading. */
	wq_drop_output_if_client_stalled();
	if (IsAutoVacuumWorkerProcess())
		ereport(FATAL,
				(errcode(ERRCODE_ADMIN_SHUTDOWN),
				 errmsg("terminating autovacuum process due to administrator command")));
	if (ConflictCancelRequested)
	{
		vqstat_report_recovery_conflict(ConflictReasonInForce);
		ereport(FATAL,
				(errcode(ConflictMayRetry ? ERRCODE_T_R_SERIALIZATION_FAILURE : ERRCODE_DATABASE_DROPPED),
				 errmsg("terminating connection due to conflict with recovery"),
				 errdetail_internal("%s", recovery_conflict_detail(ConflictReasonInForce))));
	}
	ereport(FATAL,
			(errcode(ERRCODE_ADMIN_SHUTDOWN),
			 errmsg("terminating connection due to administrator command")));
}

/* A cancel request, from the client, a timer or a recovery conflict: the statement ends with ERROR. */
static void
process_cancel(void)
{
	/* A cancel waits until the message being read is complete. */
	if (QueryCancelHoldoffCount != 0)
	{
		InterruptPending = true;
		return;
	}
	QueryCancelPending = false;

	/* A cancel request that reached the server before this statement did was meant for an earlier one. */
	const int64 requested_at = vq_take_cancel_request();
	const bool	for_earlier_statement = requested_at != 0 && requested_at < StatementArrivedAt;

	if (ClientAuthInProgress)
	{
		interrupt_cleanup();
		stop_output_during_authentication();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling authentication due to timeout")));
	}
	/* A lock timeout wins over a statement timeout that fired with it. */
	if (get_timeout_indicator(TIMEOUT_LOCK, true))
	{
		(void) get_timeout_indicator(TIMEOUT_STATEMENT, true);
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_LOCK_NOT_AVAILABLE),
				 errmsg("canceling statement due to lock timeout")));
	}
	if (get_timeout_indicator(TIMEOUT_STATEMENT, true))
	{
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling statement due to statement timeout")));
	}
	if (IsAutoVacuumWorkerProcess())
	{
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling autovacuum task")));
	}
	if (ConflictCancelRequested)
	{
		ConflictCancelRequested = false;
		interrupt_cleanup();
		vqstat_report_recovery_conflict(ConflictReasonInForce);
		ereport(ERROR,
				(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
				 errmsg("canceling statement due to conflict with recovery"),
				 errdetail_internal("%s", recovery_conflict_detail(ConflictReasonInForce))));
	}
	/* A cancel that arrives while the session waits for a command is dropped. */
	if (!DoingCommandRead && !for_earlier_statement)
	{
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling statement due to user request")));
	}
}

void
ProcessInterrupts(void)
{
	/* Never inside a critical section or while interrupts are held off. */
	if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
		return;
	InterruptPending = false;

	if (ProcDiePending)
		process_termination();

	if (ClientConnectionLost)
	{
		QueryCancelPending = false;
		interrupt_cleanup();
		whereToSendOutput = DestNone;
		ereport(FATAL,
				(errcode(ERRCODE_CONNECTION_FAILURE),
				 errmsg("connection to client lost")));
	}

	/*
	 * A conflict that would cancel a statement of a transaction that is
	 * over (the statement finished before the interrupt was taken, and the
	 * session now waits for a command outside any transaction) is settled:
	 * the session holds no snapshot, lock or pin that recovery waits for.
	 * Ending it would end a session that is in nobody's way.
	 */
	if (ConflictCancelRequested && DoingCommandRead && !IsTransactionOrTransactionBlock())
		ConflictCancelRequested = false;

	/*
	 * A conflict that would cancel a statement while the session is idle in
	 * a transaction would be lost with the dropped cancel, and one that
	 * comes while the session is still starting (nothing to cancel, an
	 * ERROR would end it anyway): end the session instead, saying so.
	 */
	if (ConflictCancelRequested && (DoingCommandRead || vq_error_ends_process()))
	{
		QueryCancelPending = false;
		ConflictCancelRequested = false;
		interrupt_cleanup();
		vqstat_report_recovery_conflict(ConflictReasonInForce);
		ereport(FATAL,
				(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
				 errmsg("terminating connection due to conflict with recovery"),
				 errdetail_internal("%s", recovery_conflict_detail(ConflictReasonInForce)),
				 errhint("In a moment you should be able to reconnect to the database and repeat your command.")));
	}

	if (QueryCancelPending)
		process_cancel();
}

/* Shared by both handlers: note the request, act at once where allowed, end a latch wait. */
static void
note_interrupt(volatile sig_atomic_t *flag)
{
	int			save_errno = errno;

	if (!proc_exit_inprogress)
	{
		InterruptPending = true;
		*flag = true;
		if (ImmediateInterruptOK)
			ProcessInterrupts();
	}
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
	errno = save_errno;
}

void
StatementCancelHandler(int signo)
{
	(void) signo;
	note_interrupt(&QueryCancelPending);
}

void
die(int signo)
{
	(void) signo;
	note_interrupt(&ProcDiePending);
}

void
session_reload_handler(int signo)
{
	(void) signo;
	int			save_errno = errno;

	ReloadPending = true;
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
	errno = save_errno;
}

void
FloatExceptionHandler(int signo)
{
	(void) signo;
	ereport(ERROR,
			(errcode(ERRCODE_FLOATING_POINT_EXCEPTION),
			 errmsg("floating-point exception"),
			 errdetail("An invalid floating-point operation was signaled. "
					   "This probably means an out-of-range result or an "
					   "invalid operation, such as division by zero.")));
}

void
quickdie(int signo)
{
	(void) signo;
	wqsigsetmask(vq_signal_mask | vq_sigmask(SIGQUIT));
	HOLD_INTERRUPTS();
	stop_output_during_authentication();
	ereport(WARNING,
			(errcode(ERRCODE_CRASH_SHUTDOWN),
			 errmsg("terminating connection because of crash of another server process"),
			 errdetail("The vqmaster has commanded this server process to roll back"
					   " the current transaction and exit, because another"
					   " server process exited abnormally and possibly corrupted"
					   " shared memory."),
			 errhint("In a moment you should be able to reconnect to the"
					 " database and repeat your command.")));

	/* Nothing of the process may run on the way out: shared memory may be damaged. */
	on_exit_reset();
	_exit(2);
}

void
wqinitmask(void)
{
	SignalMaskUnblocked = 0;
	SignalMaskBlocked = vq_sigmask(SIGHUP) | vq_sigmask(SIGINT) | vq_sigmask(SIGQUIT) |
		vq_sigmask(SIGFPE) | vq_sigmask(SIGALRM) | vq_sigmask(SIGTERM) | vq_sigmask(SIGCHLD) |
		vq_sigmask(SIGWINCH) | vq_sigmask(SIGUSR1) | vq_sigmask(SIGUSR2);
	/* Authentication may be ended by termination, quit and its time-out alarm. */
	SignalMaskDuringAuthentication = SignalMaskBlocked &
		~(vq_sigmask(SIGTERM) | vq_sigmask(SIGQUIT) | vq_sigmask(SIGALRM));
}

void
prepare_for_client_read(void)
{
	if (DoingCommandRead)
	{
		EnableNotifyInterrupt();
		EnableCatchupInterrupt();
		ImmediateInterruptOK = true;
		InterruptCheck();
	}
}

void
client_read_ended(void)
{
	if (DoingCommandRead)
	{
		ImmediateInterruptOK = false;
		(void) DisableNotifyInterrupt();
		(void) DisableCatchupInterrupt();
	}
}

/*
 * The stack-depth check.  The limit in bytes follows the max_stack_depth
 * setting (2048 kB until the settings registry assigns it); the base is the
 * stack position recorded at process start.
 */
char	   *stack_base_ptr = nullptr;
long		max_stack_depth_bytes = 2048L * 1024L;	/* set by assign_max_stack_depth */

char *
set_stack_base(void)
{
	char	   *old = stack_base_ptr;

	stack_base_ptr = static_cast<char *>(__builtin_frame_address(0));
	return old;
}

void
restore_stack_base(char *base)
{
	stack_base_ptr = base;
}

/*
 * The distance between the recorded base and `here`, whichever way the
 * stack grows.  The whole addresses are compared: on this platform the
 * stack need not lie within one 4 GB span, so their low halves alone could
 * wrap.
 */
static long
stack_depth_at(const char *here)
{
	long		depth = static_cast<long>(stack_base_ptr - here);

	return depth < 0 ? -depth : depth;
}

/*
 * True when the stack has grown more than the limit beyond the recorded
 * base; false while no base is recorded.  The regular-expression engine
 * asks this instead of raising the error itself.
 */
bool
stack_is_too_deep(void)
{
	if (stack_base_ptr == nullptr)
		return false;
	return stack_depth_at(static_cast<const char *>(__builtin_frame_address(0))) > max_stack_depth_bytes;
}

/* A process whose entry recorded no base (bootstrap, test programs) takes its first check as the base. */
void
check_stack_depth_fully(void)
{
	if (stack_base_ptr == nullptr)
	{
		stack_base_ptr = static_cast<char *>(__builtin_frame_address(0));
		return;
	}
	if (stack_is_too_deep())
		ereport(ERROR,
				(errcode(ERRCODE_STATEMENT_TOO_COMPLEX),
				 errmsg("stack depth limit exceeded"),
				 errhint("Increase the configuration parameter \"max_stack_depth\" (currently %dkB), "
						 "after ensuring the platform's stack depth limit is adequate.",
						 static_cast<int>(max_stack_depth_bytes / 1024L))));
}
