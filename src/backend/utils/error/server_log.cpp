/*
 * server_log.cpp
 *	  Writing error reports to the server log.
 *
 * EmitErrorReport hands every report that passed the server-log filter to
 * send_message_to_server_log, which renders it as plain text (each line
 * starting with the expanded log_line_prefix) and, when CSV logging is on,
 * as one 23-column CSV line, and delivers both to the configured
 * destinations:
 *
 *	- standard error: straight to the console before the log collector runs;
 *	  once the supervisor has pointed standard error at the collector's pipe
 *	  (redirection_done), as LogPipeChunks that the collector reassembles;
 *	- the CSV log: only through the collector, which owns the files;
 *	- the event log, which is syslog(3) on this platform.
 *
 * The collector process writes its own reports straight into its files.
 *
 * Also here: write_stderr, the formatted message on standard error used by
 * code that runs before (or outside) the error reporter, and DebugFileOpen,
 * which sends standard error of a standalone process to the "-r" file.
 *
 * Nothing here raises a report of its own while writing: results of the
 * writes to the console, the pipe and syslog are deliberately not checked,
 * since the only place left to complain would be the log itself.
 */
#include "vortaq.h"

#include <fcntl.h>
#include <libintl.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "access/xact.h"
#include "lib/stringinfo.h"
#include "libwq/libwq-be.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/fd_fault.h"
#include "storage/proc.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "vqmaster/syslogger.h"
#include "vqtime.h"

char		DebugOutputFileName[MAXVQPATH];

/* Size of the cached time stamps; ample for date, time, milliseconds and zone. */
#define FORMATTED_TS_LEN 128

/*
 * Per-process caches.  A process started by fork() inherits them from its
 * parent, so each counter remembers the process it counts for and restarts
 * (with the cached start time cleared) when MyProcPid changes.
 */
static char formatted_log_time[FORMATTED_TS_LEN];
static char formatted_start_time[FORMATTED_TS_LEN];

static long log_line_number = 0;
static int	log_line_pid = 0;
static long csv_line_number = 0;
static int	csv_line_pid = 0;

static const char *
server_translate(const char *text) __attribute__((format_arg(1)));

/* Messages of the log itself are translated unless the reporter is in trouble. */
static const char *
server_translate(const char *text)
{
	if (in_error_recursion_trouble())
		return text;
	return dgettext(VQ_TEXTDOMAIN_SERVER, text);
}

/* Appends text, putting a tab after every newline so continuation lines stand out. */
static void
append_with_tabs(StringInfo buf, const char *text)
{
	for (const char *p = text; *p != '\0'; p++)
	{
		appendStringInfoChar(buf, *p);
		if (*p == '\n')
			appendStringInfoChar(buf, '\t');
	}
}

/* Appends a CSV field: between double quotes, each double quote doubled; nothing for none. */
static void
append_csv_literal(StringInfo buf, const char *text)
{
	if (text == nullptr)
		return;

	appendStringInfoChar(buf, '"');
	for (const char *p = text; *p != '\0'; p++)
	{
		if (*p == '"')
			appendStringInfoChar(buf, '"');
		appendStringInfoChar(buf, *p);
	}
	appendStringInfoChar(buf, '"');
}

/*
 * Formats t in the log zone by format into buffer (FORMATTED_TS_LEN bytes);
 * an empty text when the time cannot be broken down or does not fit.
 */
static void
format_log_zone_time(char *buffer, ZoneSeconds t, const char *format)
{
	BrokenDownTime *tm = vq_localtime(t, log_timezone);

	buffer[0] = '\0';
	if (tm == nullptr)
		return;
	if (vq_strftime(buffer, FORMATTED_TS_LEN, format, tm) == 0)
		buffer[0] = '\0';
}

/*
 * The current time with milliseconds into formatted_log_time.  The seconds
 * are formatted with five blanks in place of the fraction, which is then
 * written over the first four of them.
 */
static void
setup_formatted_log_time(void)
{
	struct timeval tv;
	char		msbuf[8];

	gettimeofday(&tv, nullptr);
	format_log_zone_time(formatted_log_time, (ZoneSeconds) tv.tv_sec,
						 "%Y-%m-%d %H:%M:%S     %Z");
	if (strlen(formatted_log_time) < 23)
		return;
	vq_snprintf(msbuf, sizeof(msbuf), ".%03d", (int) (tv.tv_usec / 1000));
	memcpy(formatted_log_time + 19, msbuf, 4);
}

/* The process start time into formatted_start_time. */
static void
setup_formatted_start_time(void)
{
	format_log_zone_time(formatted_start_time, (ZoneSeconds) MyStartTime,
						 "%Y-%m-%d %H:%M:%S %Z");
}

/* Session id: start time (its low 32 bits) and process id in hexadecimal. */
static void
append_session_id(StringInfo buf)
{
	appendStringInfo(buf, "%lx.%x", (unsigned long) (uint32) MyStartTime,
					 (unsigned int) MyProcPid);
}

/* Virtual transaction id, when this process has a record with a backend id. */
static void
append_virtual_xid(StringInfo buf)
{
	if (MyProc != nullptr && MyProc->backendId != InvalidBackendId)
		appendStringInfo(buf, "%d/%u", MyProc->backendId, MyProc->lxid);
}

/* In a client session whose remote host is known (it is empty until then). */
static bool
have_remote_host(void)
{
	return MyProcPort != nullptr && MyProcPort->peer_host_text != nullptr &&
		MyProcPort->peer_host_text[0] != '\0';
}

/* Appends the expanded log_line_prefix for one line of a text report. */
static void
log_line_prefix(StringInfo buf, const ErrorData *edata)
{
	if (log_line_pid != MyProcPid)
	{
		log_line_number = 0;
		log_line_pid = MyProcPid;
		formatted_start_time[0] = '\0';
	}
	log_line_number++;

	if (Log_line_prefix == nullptr)
		return;

	for (const char *p = Log_line_prefix; *p != '\0'; p++)
	{
		if (*p != '%')
		{
			appendStringInfoChar(buf, *p);
			continue;
		}
		p++;
		if (*p == '\0')
			break;				/* a lone '%' at the end is dropped */

		switch (*p)
		{
			case 'a':
				if (MyProcPort != nullptr)
				{
					const char *appname = application_name;

					if (appname == nullptr || *appname == '\0')
						appname = server_translate("[unknown]");
					appendStringInfoString(buf, appname);
				}
				break;
			case 'c':
				append_session_id(buf);
				break;
			case 'd':
				if (MyProcPort != nullptr)
				{
					const char *dbname = MyProcPort->requested_database;

					if (dbname == nullptr || *dbname == '\0')
						dbname = "[unknown]";
					appendStringInfoString(buf, dbname);
				}
				break;
			case 'e':
				appendStringInfoString(buf, unpack_sql_state(edata->sqlerrcode));
				break;
			case 'h':
				if (have_remote_host())
					appendStringInfoString(buf, MyProcPort->peer_host_text);
				break;
			case 'i':
				if (MyProcPort != nullptr)
				{
					int			displen;
					const char *psdisp = get_ps_display(&displen);

					appendBinaryStringInfo(buf, psdisp, displen);
				}
				break;
			case 'l':
				appendStringInfo(buf, "%ld", log_line_number);
				break;
			case 'm':
				setup_formatted_log_time();
				appendStringInfoString(buf, formatted_log_time);
				break;
			case 'p':
				appendStringInfo(buf, "%d", MyProcPid);
				break;
			case 'q':
				/* the rest of the prefix is only for client sessions */
				if (MyProcPort == nullptr)
					return;
				break;
			case 'r':
				if (have_remote_host())
				{
					appendStringInfoString(buf, MyProcPort->peer_host_text);
					if (MyProcPort->peer_port_text != nullptr && MyProcPort->peer_port_text[0] != '\0')
						appendStringInfo(buf, "(%s)", MyProcPort->peer_port_text);
				}
				break;
			case 's':
				if (formatted_start_time[0] == '\0')
					setup_formatted_start_time();
				appendStringInfoString(buf, formatted_start_time);
				break;
			case 't':
				{
					char		strfbuf[FORMATTED_TS_LEN];

					format_log_zone_time(strfbuf, (ZoneSeconds) time(nullptr),
										 "%Y-%m-%d %H:%M:%S %Z");
					appendStringInfoString(buf, strfbuf);
				}
				break;
			case 'u':
				if (MyProcPort != nullptr)
				{
					const char *username = MyProcPort->requested_user;

					if (username == nullptr || *username == '\0')
						username = "[unknown]";
					appendStringInfoString(buf, username);
				}
				break;
			case 'v':
				append_virtual_xid(buf);
				break;
			case 'x':
				appendStringInfo(buf, "%u", GetTopTransactionIdIfAny());
				break;
			case '%':
				appendStringInfoChar(buf, '%');
				break;
			default:
				/* unknown escapes print nothing */
				break;
		}
	}
}

/* Whether the statement text belongs in the log for this report. */
static bool
statement_is_logged(const ErrorData *edata)
{
	return is_log_level_output(edata->elevel, log_min_error_statement) &&
		debug_query_string != nullptr && !edata->hide_stmt;
}

/*
 * Writes n bytes to standard error as pipe chunks for the collector: full
 * chunks marked 'f' ('F' for CSV) while more than one chunk's worth is left,
 * then the rest marked 't' ('T').  Each chunk is one write(2), which a pipe
 * keeps whole.
 */
static void
write_pipe_chunks(const char *data, int len, int dest)
{
	LogPipeChunk p;
	const bool	csv = (dest == LOG_DESTINATION_CSVLOG);
	ssize_t		rc;

	Assert(len > 0);

	p.nuls[0] = p.nuls[1] = '\0';
	p.pid = MyProcPid;

	while (len > PIPE_MAX_PAYLOAD)
	{
		p.is_last = csv ? 'F' : 'f';
		p.len = (uint16) PIPE_MAX_PAYLOAD;
		memcpy(p.data, data, PIPE_MAX_PAYLOAD);
		rc = write(STDERR_FILENO, &p, PIPE_HEADER_SIZE + PIPE_MAX_PAYLOAD);
		(void) rc;
		data += PIPE_MAX_PAYLOAD;
		len -= PIPE_MAX_PAYLOAD;
	}

	p.is_last = csv ? 'T' : 't';
	p.len = (uint16) len;
	memcpy(p.data, data, (size_t) len);
	rc = write(STDERR_FILENO, &p, PIPE_HEADER_SIZE + (size_t) len);
	(void) rc;
}

/* Writes the bytes to standard error, riding out interrupted and short writes. */
static void
write_console(const char *line, int len)
{
	while (len > 0)
	{
		ssize_t		rc = write(STDERR_FILENO, line, (size_t) len);

		if (rc < 0)
		{
			if (errno == EINTR)
				continue;
			return;
		}
		line += rc;
		len -= (int) rc;
	}
}

/*
 * The event log is syslog here.  The ident is copied because openlog keeps
 * the pointer, and event_source may be replaced by a configuration reload.
 */
static void
write_eventlog(int level, const char *line, int len)
{
	static bool opened = false;
	static char ident[NAMEDATALEN * 2];
	int			priority;

	if (!opened)
	{
		const char *source = (event_source != nullptr) ? event_source : "Vortaq";
		size_t		n = strnlen(source, sizeof(ident) - 1);

		memcpy(ident, source, n);
		ident[n] = '\0';
		openlog(ident, LOG_PID, LOG_USER);
		opened = true;
	}

	if (level >= DEBUG5 && level <= NOTICE)
		priority = LOG_INFO;
	else if (level == WARNING)
		priority = LOG_WARNING;
	else
		priority = LOG_ERR;

	syslog(priority, "%.*s", len, line);
}

/* The CSV line of a report, to the collector. */
static void
write_csvlog(const ErrorData *edata)
{
	StringInfoData buf;
	bool		print_stmt = false;

	initStringInfo(&buf);

	if (csv_line_pid != MyProcPid)
	{
		csv_line_number = 0;
		csv_line_pid = MyProcPid;
		formatted_start_time[0] = '\0';
	}
	csv_line_number++;

	/* 1: time with milliseconds; the text report may have set it already */
	if (formatted_log_time[0] == '\0')
		setup_formatted_log_time();
	appendStringInfoString(&buf, formatted_log_time);
	appendStringInfoChar(&buf, ',');

	/* 2, 3: user and database */
	if (MyProcPort != nullptr)
		append_csv_literal(&buf, MyProcPort->requested_user);
	appendStringInfoChar(&buf, ',');
	if (MyProcPort != nullptr)
		append_csv_literal(&buf, MyProcPort->requested_database);
	appendStringInfoChar(&buf, ',');

	/* 4: process id */
	if (MyProcPid != 0)
		appendStringInfo(&buf, "%d", MyProcPid);
	appendStringInfoChar(&buf, ',');

	/*
	 * 5: remote host and port.  The host is quoted like every other text
	 * column: a name that contains a double quote would otherwise end the
	 * field early and shift every column after it.
	 */
	if (have_remote_host())
	{
		StringInfoData host;

		initStringInfo(&host);
		appendStringInfoString(&host, MyProcPort->peer_host_text);
		if (MyProcPort->peer_port_text != nullptr && MyProcPort->peer_port_text[0] != '\0')
		{
			appendStringInfoChar(&host, ':');
			appendStringInfoString(&host, MyProcPort->peer_port_text);
		}
		append_csv_literal(&buf, host.data);
		pfree(host.data);
	}
	appendStringInfoChar(&buf, ',');

	/* 6, 7: session id and CSV line number */
	append_session_id(&buf);
	appendStringInfoChar(&buf, ',');
	appendStringInfo(&buf, "%ld", csv_line_number);
	appendStringInfoChar(&buf, ',');

	/* 8: activity part of the process title */
	if (MyProcPort != nullptr)
	{
		StringInfoData msgbuf;
		int			displen;
		const char *psdisp = get_ps_display(&displen);

		initStringInfo(&msgbuf);
		appendBinaryStringInfo(&msgbuf, psdisp, displen);
		append_csv_literal(&buf, msgbuf.data);
		pfree(msgbuf.data);
	}
	appendStringInfoChar(&buf, ',');

	/* 9: process start time */
	if (formatted_start_time[0] == '\0')
		setup_formatted_start_time();
	appendStringInfoString(&buf, formatted_start_time);
	appendStringInfoChar(&buf, ',');

	/* 10, 11: virtual and top-level transaction ids */
	append_virtual_xid(&buf);
	appendStringInfoChar(&buf, ',');
	appendStringInfo(&buf, "%u", GetTopTransactionIdIfAny());
	appendStringInfoChar(&buf, ',');

	/* 12, 13: severity and SQLSTATE */
	appendStringInfoString(&buf, error_severity(edata->elevel));
	appendStringInfoChar(&buf, ',');
	appendStringInfoString(&buf, unpack_sql_state(edata->sqlerrcode));
	appendStringInfoChar(&buf, ',');

	/* 14 - 17: message, detail, hint, internal query */
	append_csv_literal(&buf, edata->message);
	appendStringInfoChar(&buf, ',');
	append_csv_literal(&buf, edata->detail_log != nullptr ? edata->detail_log : edata->detail);
	appendStringInfoChar(&buf, ',');
	append_csv_literal(&buf, edata->hint);
	appendStringInfoChar(&buf, ',');
	append_csv_literal(&buf, edata->internalquery);
	appendStringInfoChar(&buf, ',');

	/* 18: internal position */
	if (edata->internalpos > 0 && edata->internalquery != nullptr)
		appendStringInfo(&buf, "%d", edata->internalpos);
	appendStringInfoChar(&buf, ',');

	/* 19: context */
	append_csv_literal(&buf, edata->context);
	appendStringInfoChar(&buf, ',');

	/* 20, 21: statement and cursor position */
	if (statement_is_logged(edata))
	{
		append_csv_literal(&buf, debug_query_string);
		print_stmt = true;
	}
	appendStringInfoChar(&buf, ',');
	if (print_stmt && edata->cursorpos > 0)
		appendStringInfo(&buf, "%d", edata->cursorpos);
	appendStringInfoChar(&buf, ',');

	/* 22: location */
	if (Log_error_verbosity >= VQERROR_VERBOSE)
	{
		StringInfoData msgbuf;

		initStringInfo(&msgbuf);
		if (edata->funcname != nullptr && edata->filename != nullptr)
			appendStringInfo(&msgbuf, "%s, %s:%d",
							 edata->funcname, edata->filename, edata->lineno);
		else if (edata->filename != nullptr)
			appendStringInfo(&msgbuf, "%s:%d", edata->filename, edata->lineno);
		if (msgbuf.content_length > 0)
			append_csv_literal(&buf, msgbuf.data);
		pfree(msgbuf.data);
	}
	appendStringInfoChar(&buf, ',');

	/* 23: application name */
	if (application_name != nullptr)
		append_csv_literal(&buf, application_name);

	appendStringInfoChar(&buf, '\n');

	if (am_syslogger)
		write_syslogger_file(buf.data, buf.content_length, LOG_DESTINATION_CSVLOG);
	else
		write_pipe_chunks(buf.data, buf.content_length, LOG_DESTINATION_CSVLOG);

	pfree(buf.data);
}

/* One labelled line of a text report: prefix, label, text with tabs, newline. */
static void
append_labelled_line(StringInfo buf, const ErrorData *edata,
					 const char *label, const char *text)
{
	log_line_prefix(buf, edata);
	appendStringInfoString(buf, label);
	append_with_tabs(buf, text);
	appendStringInfoChar(buf, '\n');
}

void
send_message_to_server_log(ErrorData *edata)
{
	StringInfoData buf;

	initStringInfo(&buf);

	/* every report takes a fresh time stamp, shared by its text and CSV forms */
	formatted_log_time[0] = '\0';

	log_line_prefix(&buf, edata);
	appendStringInfo(&buf, "%s:  ", error_severity(edata->elevel));
	if (Log_error_verbosity >= VQERROR_VERBOSE)
		appendStringInfo(&buf, "%s: ", unpack_sql_state(edata->sqlerrcode));

	if (edata->message != nullptr)
		append_with_tabs(&buf, edata->message);
	else
		append_with_tabs(&buf, server_translate("missing error text"));

	if (edata->cursorpos > 0)
		appendStringInfo(&buf, server_translate(" at character %d"), edata->cursorpos);
	else if (edata->internalpos > 0)
		appendStringInfo(&buf, server_translate(" at character %d"), edata->internalpos);
	appendStringInfoChar(&buf, '\n');

	if (Log_error_verbosity >= VQERROR_DEFAULT)
	{
		if (edata->detail_log != nullptr)
			append_labelled_line(&buf, edata, server_translate("DETAIL:  "), edata->detail_log);
		else if (edata->detail != nullptr)
			append_labelled_line(&buf, edata, server_translate("DETAIL:  "), edata->detail);
		if (edata->hint != nullptr)
			append_labelled_line(&buf, edata, server_translate("HINT:  "), edata->hint);
		if (edata->internalquery != nullptr)
			append_labelled_line(&buf, edata, server_translate("QUERY:  "), edata->internalquery);
		if (edata->context != nullptr)
			append_labelled_line(&buf, edata, server_translate("CONTEXT:  "), edata->context);
		if (Log_error_verbosity >= VQERROR_VERBOSE)
		{
			if (edata->funcname != nullptr && edata->filename != nullptr)
			{
				log_line_prefix(&buf, edata);
				appendStringInfo(&buf, server_translate("LOCATION:  %s, %s:%d\n"),
								 edata->funcname, edata->filename, edata->lineno);
			}
			else if (edata->filename != nullptr)
			{
				log_line_prefix(&buf, edata);
				appendStringInfo(&buf, server_translate("LOCATION:  %s:%d\n"),
								 edata->filename, edata->lineno);
			}
		}
	}

	if (statement_is_logged(edata))
		append_labelled_line(&buf, edata, server_translate("STATEMENT:  "), debug_query_string);

	/* Deliver the text, then the CSV line. */
	if (Log_destination & LOG_DESTINATION_EVENTLOG)
		write_eventlog(edata->elevel, buf.data, buf.content_length);

	const bool	to_stderr = (Log_destination & LOG_DESTINATION_STDERR) ||
		whereToSendOutput == DestDebug;

	if (to_stderr)
	{
		if (redirection_done && !am_syslogger)
			write_pipe_chunks(buf.data, buf.content_length, LOG_DESTINATION_STDERR);
		else
			write_console(buf.data, buf.content_length);
	}

	if (am_syslogger)
		write_syslogger_file(buf.data, buf.content_length, LOG_DESTINATION_STDERR);

	if (Log_destination & LOG_DESTINATION_CSVLOG)
	{
		if (redirection_done || am_syslogger)
		{
			pfree(buf.data);
			buf.data = nullptr;
			write_csvlog(edata);
		}
		else if (!to_stderr)
		{
			/* without the collector there is no CSV file: show the text instead */
			write_console(buf.data, buf.content_length);
		}
	}

	if (buf.data != nullptr)
		pfree(buf.data);
}

void
write_stderr(const char *fmt, ...)
{
	const char *format = server_translate(fmt);
	char		errbuf[2048];	/* longer output is cut */
	va_list		ap;
	int			len;

	errbuf[0] = '\0';
	va_start(ap, fmt);
	len = vq_vsnprintf(errbuf, sizeof(errbuf), format, ap);
	va_end(ap);

	if (len < 0)
		len = 0;
	if (len > (int) sizeof(errbuf) - 1)
		len = (int) sizeof(errbuf) - 1;

	write_console(errbuf, len);
	fflush(stderr);
}

/*
 * Points an already open standard stream at the file, keeping its
 * descriptor number: the log writers use descriptor 2 directly.
 */
static bool
reopen_stream_on_file(FILE *stream, const char *path)
{
	int			fd;
	int			rc;

	fflush(stream);
	fd = fd_sys_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
	if (fd < 0)
		return false;
	rc = fd_sys_dup2(fd, fileno(stream), path);
	if (rc < 0)
	{
		int			save_errno = errno;

		(void) fd_sys_close(fd, path);
		errno = save_errno;
		return false;
	}
	(void) fd_sys_close(fd, path);
	return true;
}

void
DebugFileOpen(void)
{
	int			fd;
	bool		istty;

	if (DebugOutputFileName[0] == '\0')
		return;

	/* Make sure the file can be opened (and created) before committing to it. */
	fd = fd_sys_open(DebugOutputFileName, O_CREAT | O_APPEND | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
	if (fd < 0)
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", DebugOutputFileName)));
	istty = isatty(fd);
	(void) fd_sys_close(fd, DebugOutputFileName);

	/*
	 * The file opened a moment ago, so a failure to reopen it is the
	 * process's own trouble, not the file's: it keeps the default SQLSTATE
	 * (internal error) rather than one derived from errno.
	 */
	if (!reopen_stream_on_file(stderr, DebugOutputFileName))
		ereport(FATAL,
				(errmsg("could not reopen file \"%s\" as stderr: %m",
						DebugOutputFileName)));

	/* A terminal under the supervisor gets our standard output as well. */
	if (istty && IsUnderVqmaster)
		if (!reopen_stream_on_file(stdout, DebugOutputFileName))
			ereport(FATAL,
					(errmsg("could not reopen file \"%s\" as stdout: %m",
							DebugOutputFileName)));
}
