/*
 * elog.cpp
 *	  The error reporter: building reports, deciding what a level does, and
 *	  sending reports to the server log and the client.
 *
 * A report is opened by errstart, which decides from the level and the
 * settings whether anyone wants it and pushes a record on the report stack;
 * setters (errmsg, errdetail, errcode, ...) fill the top record; errfinish
 * adds the context lines of the error-context callbacks and then, by level,
 * returns, unwinds to the innermost recovery point (ERROR), ends the process
 * (FATAL) or aborts it (PANIC).  Reports that return or end the process are
 * emitted by errfinish; an ERROR stays on the stack for the catcher, which
 * emits it, copies it or passes it on.
 *
 * Every string of an open report lives in ErrorContext, a memory context
 * kept for this purpose so that reporting "out of memory" still works.  Up
 * to ERRORDATA_STACK_SIZE reports can be open at once: a report raised while
 * another is being built or emitted stacks on top of it.  recursion_depth
 * counts the invocations of this machinery that are running; when reports
 * nest more than two deep the reporter is "in recursion trouble" and drops
 * everything that could fail again: translation, encoding conversion of
 * client text, context callbacks and the statement text.
 *
 * Unwinding is a C++ exception (vq::ErrorUnwind) caught by the recovery
 * points of utils/elog.h.  Nothing here unwinds without a recovery point to
 * catch it: VQ_exception_stack is null exactly when there is none, and an
 * ERROR raised then is made FATAL.  Nor does anything here throw while
 * another exception unwinds (C++ would terminate): such an ERROR is made a
 * PANIC that names the error being unwound.  What still reaches
 * std::terminate (an ERROR out of a noexcept function or through C frames)
 * is reported by EmitTerminateReport.
 */
#include "vortaq.h"

#include <libintl.h>

#include <exception>

#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"
#include "storage/ipc.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/c_callback.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/reports_emitted.h"
#include "vqmaster/vqmaster.h"

ErrorContextEntry *error_context_stack = nullptr;
vq::ErrorTryBlock *VQ_exception_stack = nullptr;
emit_log_hook_type emit_log_hook = nullptr;

/* The key function: the vtable and type_info of ErrorUnwind live here only. */
vq::ErrorUnwind::~ErrorUnwind() = default;

vq::ErrorTryBlock::ErrorTryBlock() noexcept
	: saved_exception_stack(VQ_exception_stack),
	  saved_context_stack(error_context_stack),
	  saved_interrupt_holdoff(InterruptHoldoffCount),
	  saved_cancel_holdoff(QueryCancelHoldoffCount),
	  unwinding_at_entry(std::uncaught_exceptions())
{
	VQ_exception_stack = this;
}

vq::ErrorTryBlock::~ErrorTryBlock()
{
	VQ_exception_stack = saved_exception_stack;
	error_context_stack = saved_context_stack;

	/*
	 * Left by an ERROR: errfinish zeroed the hold-off counts, which is what
	 * the outermost recovery point of a process wants (it recovers with no
	 * hold-off in force, whatever was leaked below it), but a catcher inside
	 * a hold-off section that carries on must find the section still in
	 * force.
	 */
	if (saved_exception_stack != nullptr && std::uncaught_exceptions() > unwinding_at_entry)
	{
		InterruptHoldoffCount = saved_interrupt_holdoff;
		QueryCancelHoldoffCount = saved_cancel_holdoff;
	}
}

namespace
{
ErrorData	errordata[ERRORDATA_STACK_SIZE];
int			errordata_stack_depth = -1;	/* index of the top report; -1 none */
int			recursion_depth = 0;	/* invocations of the reporter running */

/*
 * Marks the reports that errstart made PANICs because they were raised while
 * an exception was unwinding; errfinish then says so in the message.
 */
bool		raised_while_unwinding[ERRORDATA_STACK_SIZE];

/* What pre_format_elog_string remembered for format_elog_string. */
int			save_format_errnumber;
const char *save_format_domain;

const char *
domain_or_server(const char *domain)
{
	return domain != nullptr ? domain : VQ_TEXTDOMAIN_SERVER;
}

/* Texts of the reporter itself, translated unless in recursion trouble. */
__attribute__((format_arg(1))) const char *
server_text(const char *text)
{
	if (in_error_recursion_trouble())
		return text;
	return dgettext(VQ_TEXTDOMAIN_SERVER, text);
}

/*
 * The report being built.  With no report open the caller is misusing the
 * reporter: that is an ERROR of its own (which opens a report to carry it).
 */
ErrorData *
current_report(void)
{
	if (errordata_stack_depth < 0)
	{
		errordata_stack_depth = -1;
		ereport(ERROR, (errmsg_internal("errstart was not called")));
	}
	return &errordata[errordata_stack_depth];
}

/* Pushes a record; a sixth open report means the reporter itself is looping. */
ErrorData *
push_report(void)
{
	if (++errordata_stack_depth >= ERRORDATA_STACK_SIZE)
	{
		/* Empty the stack first, so that this report can be made. */
		errordata_stack_depth = -1;
		ereport(PANIC, (errmsg_internal("ERRORDATA_STACK_SIZE exceeded")));
	}
	raised_while_unwinding[errordata_stack_depth] = false;
	return &errordata[errordata_stack_depth];
}

/*
 * An ERROR that errstart made a PANIC because an exception was unwinding:
 * the message says so, and the message of the error being unwound (still
 * open below it, and never to be reported otherwise) becomes a context line.
 */
void
name_unwinding_cause(const ErrorData *edata)
{
	errmsg_internal(server_text("error raised while an earlier error was being unwound: %s"),
					edata->message != nullptr ? edata->message : server_text("missing error text"));
	if (errordata_stack_depth > 0 && errordata[errordata_stack_depth - 1].message != nullptr)
	{
		set_errcontext_domain(nullptr);
		errcontext_msg("earlier error: %s", errordata[errordata_stack_depth - 1].message);
	}
}

/*
 * True while an exception unwinds towards the innermost recovery point: code
 * run now runs in a destructor (or something it calls), and a throw from it
 * would end in std::terminate with nothing reported.
 */
bool
unwinding_towards_recovery_point(void)
{
	return VQ_exception_stack != nullptr &&
		std::uncaught_exceptions() > VQ_exception_stack->unwinding_at_entry;
}

/* Raises the open report edata to FATAL or PANIC, for whoever wants that level. */
void
promote_open_report(ErrorData *edata, int elevel)
{
	edata->elevel = elevel;
	edata->output_to_server = is_log_level_output(elevel, log_min_messages);
	if (whereToSendOutput == DestRemote)
		edata->output_to_client = ClientAuthInProgress || elevel >= client_min_messages;
}

/* Exit for reports made before the memory contexts exist. */
[[noreturn]] void
report_before_memory_contexts(const char *filename, int lineno)
{
	write_stderr("error occurred at %s:%d before error message processing is available\n",
				 filename != nullptr ? filename : "(unknown file)", lineno);
	exit(2);
}

/* The part of a source path after its last '/'. */
const char *
source_file_name(const char *filename)
{
	if (filename == nullptr)
		return nullptr;

	const char *slash = strrchr(filename, '/');

	return slash != nullptr ? slash + 1 : filename;
}

/* Symbolic names of the common errno values, for libraries without texts. */
struct ErrnoName
{
	int			number;
	const char *name;
};

#define ERRNO_NAME(e) {e, #e}
constexpr ErrnoName errno_names[] = {
	ERRNO_NAME(E2BIG), ERRNO_NAME(EACCES), ERRNO_NAME(EADDRINUSE),
	ERRNO_NAME(EADDRNOTAVAIL), ERRNO_NAME(EAFNOSUPPORT), ERRNO_NAME(EAGAIN),
	ERRNO_NAME(EALREADY), ERRNO_NAME(EBADF), ERRNO_NAME(EBADMSG),
	ERRNO_NAME(EBUSY), ERRNO_NAME(ECHILD), ERRNO_NAME(ECONNABORTED),
	ERRNO_NAME(ECONNREFUSED), ERRNO_NAME(ECONNRESET), ERRNO_NAME(EDEADLK),
	ERRNO_NAME(EDOM), ERRNO_NAME(EEXIST), ERRNO_NAME(EFAULT),
	ERRNO_NAME(EFBIG), ERRNO_NAME(EHOSTUNREACH), ERRNO_NAME(EIDRM),
	ERRNO_NAME(EINPROGRESS), ERRNO_NAME(EINTR), ERRNO_NAME(EINVAL),
	ERRNO_NAME(EIO), ERRNO_NAME(EISCONN), ERRNO_NAME(EISDIR),
	ERRNO_NAME(ELOOP), ERRNO_NAME(EMFILE), ERRNO_NAME(EMLINK),
	ERRNO_NAME(EMSGSIZE), ERRNO_NAME(ENAMETOOLONG), ERRNO_NAME(ENFILE),
	ERRNO_NAME(ENOBUFS), ERRNO_NAME(ENODEV), ERRNO_NAME(ENOENT),
	ERRNO_NAME(ENOEXEC), ERRNO_NAME(ENOMEM), ERRNO_NAME(ENOSPC),
	ERRNO_NAME(ENOSYS), ERRNO_NAME(ENOTCONN), ERRNO_NAME(ENOTDIR),
	ERRNO_NAME(ENOTEMPTY), ERRNO_NAME(ENOTSOCK), ERRNO_NAME(ENOTSUP),
	ERRNO_NAME(ENOTTY), ERRNO_NAME(ENXIO), ERRNO_NAME(EOPNOTSUPP),
	ERRNO_NAME(EOVERFLOW), ERRNO_NAME(EPERM), ERRNO_NAME(EPIPE),
	ERRNO_NAME(EPROTONOSUPPORT), ERRNO_NAME(ERANGE), ERRNO_NAME(EROFS),
	ERRNO_NAME(ESRCH), ERRNO_NAME(ETIMEDOUT), ERRNO_NAME(ETXTBSY),
	ERRNO_NAME(EXDEV),
};
#undef ERRNO_NAME

const char *
errno_symbol(int errnum)
{
	for (const ErrnoName &entry : errno_names)
	{
		if (entry.number == errnum)
			return entry.name;
	}
	return nullptr;
}

/*
 * The %m text of an operating-system error number.  The result is valid
 * until the next call.
 */
const char *
useful_strerror(int errnum)
{
	static char strerror_buf[256];
	static char unknown_buf[48];

	/* The GNU strerror_r: returns the text, which may or may not be in the buffer. */
	const char *text = strerror_r(errnum, strerror_buf, sizeof(strerror_buf));

	if (text == nullptr || text[0] == '\0' || text[0] == '?')
		text = errno_symbol(errnum);
	if (text == nullptr)
	{
		vq_snprintf(unknown_buf, sizeof(unknown_buf), server_text("operating system error %d"),
					errnum);
		text = unknown_buf;
	}
	return text;
}

/*
 * Copies fmt into the current memory context with every "%m" replaced by the
 * error text of saved_errno, whose own '%' signs are doubled so that the
 * formatter prints them.  Any other '%' is copied together with the character
 * after it, so "%%m" stays a literal "%m".
 */
char *
expand_fmt_string(const char *fmt, int saved_errno)
{
	StringInfoData buf;
	const char *errtext = nullptr;

	initStringInfo(&buf);
	for (const char *cp = fmt; *cp != '\0'; cp++)
	{
		if (cp[0] == '%' && cp[1] != '\0')
		{
			cp++;
			if (*cp == 'm')
			{
				if (errtext == nullptr)
					errtext = useful_strerror(saved_errno);
				for (const char *p = errtext; *p != '\0'; p++)
				{
					if (*p == '%')
						appendStringInfoChar(&buf, '%');
					appendStringInfoChar(&buf, *p);
				}
			}
			else
			{
				appendStringInfoChar(&buf, '%');
				appendStringInfoChar(&buf, *cp);
			}
		}
		else
			appendStringInfoChar(&buf, *cp);
	}
	return buf.data;
}

/* Formats into a new string of the current memory context. */
vq_attribute_printf(1, 0) char *
format_message_va(const char *fmt, va_list args)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (;;)
	{
		va_list		attempt;

		va_copy(attempt, args);
		VaListEnd	end(attempt);

		if (appendStringInfoVA(&buf, fmt, attempt))
			break;
		enlargeStringInfo(&buf, buf.capacity);
	}
	return buf.data;
}

/*
 * What one message setter fills: the field, the report's member naming the
 * catalog domain its format is translated in (null: never translated), and
 * whether the text is one more line of the field (context) or replaces it.
 */
struct MessageTarget
{
	char	   *ErrorData::*field;
	const char *ErrorData::*domain;
	bool		append_line;
};

constexpr MessageTarget kMessage = {&ErrorData::message, &ErrorData::domain, false};
constexpr MessageTarget kMessageInternal = {&ErrorData::message, nullptr, false};
constexpr MessageTarget kDetail = {&ErrorData::detail, &ErrorData::domain, false};
constexpr MessageTarget kDetailInternal = {&ErrorData::detail, nullptr, false};
constexpr MessageTarget kDetailLog = {&ErrorData::detail_log, &ErrorData::domain, false};
constexpr MessageTarget kHint = {&ErrorData::hint, &ErrorData::domain, false};
constexpr MessageTarget kContext = {&ErrorData::context, &ErrorData::context_domain, true};

/* The format a setter was given: one, or a singular and plural pair chosen by n. */
struct MessageFormat
{
	const char *fmt;
	const char *fmt_plural = nullptr;
	unsigned long n = 0;
};

/* Translation happens inside the reporter, after its recursion depth was raised. */
const char *
choose_format(const char *domain, const MessageFormat &message)
{
	const bool	untranslated = domain == nullptr || in_error_recursion_trouble();

	if (message.fmt_plural != nullptr)
	{
		if (untranslated)
			return message.n == 1 ? message.fmt : message.fmt_plural;
		return dngettext(domain, message.fmt, message.fmt_plural, message.n);
	}
	return untranslated ? message.fmt : dgettext(domain, message.fmt);
}

/*
 * The one formatting routine of every message text: translate the format in
 * domain (null: not at all), expand %m with the text of saved_errno and
 * format the arguments, into a new string of the current memory context.
 */
char *
format_message(const char *domain, const MessageFormat &message, int saved_errno, va_list args)
{
	char	   *expanded = expand_fmt_string(choose_format(domain, message), saved_errno);
	char	   *text = format_message_va(expanded, args);

	pfree(expanded);
	return text;
}

/*
 * The common body of the message setters: format the text and store it in
 * the target field of the current report, in ErrorContext.
 */
void
set_message_field(const MessageTarget &target, const MessageFormat &message, va_list args)
{
	ErrorData  *edata = current_report();

	recursion_depth++;

	MemoryContext oldcontext = SwitchToMemoryContext(ErrorContext);
	const char *domain = target.domain != nullptr ? edata->*target.domain : nullptr;
	char	   *text = format_message(domain, message, edata->saved_errno, args);
	char	  **field = &(edata->*target.field);

	if (target.append_line && *field != nullptr)
	{
		StringInfoData buf;

		initStringInfo(&buf);
		appendStringInfoString(&buf, *field);
		appendStringInfoChar(&buf, '\n');
		appendStringInfoString(&buf, text);
		pfree(text);
		text = buf.data;
	}
	if (*field != nullptr)
		pfree(*field);
	*field = text;

	SwitchToMemoryContext(oldcontext);
	recursion_depth--;
}

/* Replaces *field with a copy of text in ErrorContext (null stays null). */
void
set_string_field(char **field, const char *text)
{
	if (*field != nullptr)
	{
		pfree(*field);
		*field = nullptr;
	}
	if (text != nullptr)
		*field = MemoryContextStrdup(ErrorContext, text);
}

/* The eleven strings a report owns. */
constexpr char *ErrorData::*const owned_strings[] = {
	&ErrorData::message, &ErrorData::detail, &ErrorData::detail_log,
	&ErrorData::hint, &ErrorData::context, &ErrorData::schema_name,
	&ErrorData::table_name, &ErrorData::column_name, &ErrorData::datatype_name,
	&ErrorData::constraint_name, &ErrorData::internalquery,
};
static_assert(lengthof(owned_strings) == 11);

/* Duplicates the owned strings of *edata in the current memory context. */
void
duplicate_strings(ErrorData *edata)
{
	for (char *ErrorData::*field : owned_strings)
	{
		if (edata->*field != nullptr)
			edata->*field = pstrdup(edata->*field);
	}
}

void
free_strings(ErrorData *edata)
{
	for (char *ErrorData::*field : owned_strings)
	{
		if (edata->*field != nullptr)
		{
			pfree(edata->*field);
			edata->*field = nullptr;
		}
	}
}

/* Client text: converted to the client encoding, or plain ASCII in trouble. */
void
err_sendstring(StringInfo buf, const char *str)
{
	if (in_error_recursion_trouble())
		wq_send_ascii_string(buf, str);
	else
		wq_sendstring(buf, str);
}

void
send_field(StringInfo buf, char code, const char *value)
{
	wq_sendbyte(buf, code);
	err_sendstring(buf, value);
}

void
send_int_field(StringInfo buf, char code, int value)
{
	char		text[12];

	vq_snprintf(text, sizeof(text), "%d", value);
	send_field(buf, code, text);
}

/* Sends the report to the client as one 'E' or 'N' message and flushes. */
void
send_message_to_frontend(const ErrorData *edata)
{
	StringInfoData msgbuf;

	wq_beginmessage(&msgbuf, edata->elevel < ERROR ? 'N' : 'E');

	if (VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 3)
	{
		send_field(&msgbuf, 'S', error_severity(edata->elevel));
		send_field(&msgbuf, 'C', unpack_sql_state(edata->sqlerrcode));
		send_field(&msgbuf, 'M', edata->message != nullptr ? edata->message
				   : server_text("missing error text"));

		const struct
		{
			char		code;
			const char *value;
		}			optional[] = {
			{'D', edata->detail},
			{'H', edata->hint},
			{'W', edata->context},
			{'s', edata->schema_name},
			{'t', edata->table_name},
			{'c', edata->column_name},
			{'d', edata->datatype_name},
			{'n', edata->constraint_name},
		};

		for (const auto &field : optional)
		{
			if (field.value != nullptr)
				send_field(&msgbuf, field.code, field.value);
		}
		if (edata->cursorpos > 0)
			send_int_field(&msgbuf, 'P', edata->cursorpos);
		if (edata->internalpos > 0)
			send_int_field(&msgbuf, 'p', edata->internalpos);
		if (edata->internalquery != nullptr)
			send_field(&msgbuf, 'q', edata->internalquery);
		if (edata->filename != nullptr)
			send_field(&msgbuf, 'F', edata->filename);
		if (edata->lineno > 0)
			send_int_field(&msgbuf, 'L', edata->lineno);
		if (edata->funcname != nullptr)
			send_field(&msgbuf, 'R', edata->funcname);

		wq_sendbyte(&msgbuf, '\0');
	}
	else
	{
		/* The old protocol has room for one line only. */
		StringInfoData buf;

		initStringInfo(&buf);
		appendStringInfo(&buf, "%s:  ", error_severity(edata->elevel));
		if (edata->show_funcname && edata->funcname != nullptr)
			appendStringInfo(&buf, "%s: ", edata->funcname);
		appendStringInfoString(&buf, edata->message != nullptr ? edata->message
							   : server_text("missing error text"));
		if (edata->cursorpos > 0)
			appendStringInfo(&buf, server_text(" at character %d"), edata->cursorpos);
		else if (edata->internalpos > 0)
			appendStringInfo(&buf, server_text(" at character %d"), edata->internalpos);
		appendStringInfoChar(&buf, '\n');
		err_sendstring(&msgbuf, buf.data);
		pfree(buf.data);
	}

	wq_endmessage(&msgbuf);
	(void) wq_flush();
}
}

bool
is_log_level_output(int elevel, int log_min_level)
{
	if (elevel == LOG || elevel == COMMERROR)
		return log_min_level == LOG || log_min_level <= ERROR;
	if (log_min_level == LOG)
		return elevel >= FATAL;
	return elevel >= log_min_level;
}

const char *
error_severity(int elevel)
{
	const char *text;

	switch (elevel)
	{
		case DEBUG1:
		case DEBUG2:
		case DEBUG3:
		case DEBUG4:
		case DEBUG5:
			text = gettext_noop("DEBUG");
			break;
		case LOG:
		case COMMERROR:
			text = gettext_noop("LOG");
			break;
		case INFO:
			text = gettext_noop("INFO");
			break;
		case NOTICE:
			text = gettext_noop("NOTICE");
			break;
		case WARNING:
			text = gettext_noop("WARNING");
			break;
		case ERROR:
			text = gettext_noop("ERROR");
			break;
		case FATAL:
			text = gettext_noop("FATAL");
			break;
		case PANIC:
			text = gettext_noop("PANIC");
			break;
		default:
			text = "???";
			break;
	}
	return server_text(text);
}

bool
in_error_recursion_trouble(void)
{
	return recursion_depth > 2;
}

char *
unpack_sql_state(int sql_state)
{
	static char buf[12];

	for (int i = 0; i < 5; i++)
	{
		buf[i] = static_cast<char>(VQUNSIXBIT(sql_state));
		sql_state >>= 6;
	}
	buf[5] = '\0';
	return buf;
}

int
trace_recovery(int trace_level)
{
	if (trace_level <= DEBUG1 && trace_level >= trace_recovery_messages)
		return LOG;
	return trace_level;
}

bool
vq_error_ends_process(void)
{
	return VQ_exception_stack == nullptr || ExitOnAnyError || proc_exit_inprogress;
}

bool
errstart(int elevel, const char *filename, int lineno, const char *funcname, const char *domain)
{
	const int	saved_errno = errno;

	/* Decide what the level really is. */
	bool		unwinding = false;

	if (elevel >= ERROR)
	{
		if (CritSectionCount > 0)
			elevel = PANIC;
		else if (elevel == ERROR && vq_error_ends_process())
			elevel = FATAL;
		else if (elevel == ERROR && unwinding_towards_recovery_point())
		{
			/*
			 * Raised by code that runs while an exception unwinds towards
			 * the innermost recovery point (a destructor): throwing now
			 * would terminate the process with neither error reported.
			 */
			elevel = PANIC;
			unwinding = true;
		}

		/* A report made while a more severe one is open is at least as severe. */
		for (int i = 0; i <= errordata_stack_depth; i++)
			elevel = Max(elevel, errordata[i].elevel);
	}

	/* Who wants it? */
	const bool	output_to_server = is_log_level_output(elevel, log_min_messages);
	bool		output_to_client = false;

	if (whereToSendOutput == DestRemote && elevel != COMMERROR)
	{
		if (ClientAuthInProgress)
			output_to_client = (elevel >= ERROR);
		else
			output_to_client = (elevel >= client_min_messages || elevel == INFO);
	}
	if (elevel < ERROR && !output_to_server && !output_to_client)
		return false;

	if (ErrorContext == nullptr)
		report_before_memory_contexts(filename, lineno);

	if (recursion_depth++ > 0 && elevel >= ERROR)
	{
		/*
		 * An error while another report is being processed: whatever that
		 * report held in ErrorContext may be what failed, so drop it.  Deeper
		 * still, stop calling the context callbacks and printing the
		 * statement, which may be what keeps failing.
		 */
		MemoryContextReset(ErrorContext);
		if (in_error_recursion_trouble())
		{
			error_context_stack = nullptr;
			debug_query_string = nullptr;
		}
	}

	ErrorData  *edata = push_report();

	*edata = ErrorData{};
	edata->elevel = elevel;
	edata->output_to_server = output_to_server;
	edata->output_to_client = output_to_client;
	edata->filename = source_file_name(filename);
	edata->lineno = lineno;
	edata->funcname = funcname;
	edata->domain = domain_or_server(domain);
	edata->context_domain = edata->domain;
	if (elevel >= ERROR)
		edata->sqlerrcode = ERRCODE_INTERNAL_ERROR;
	else if (elevel == WARNING)
		edata->sqlerrcode = ERRCODE_WARNING;
	else
		edata->sqlerrcode = ERRCODE_SUCCESSFUL_COMPLETION;
	edata->saved_errno = saved_errno;
	raised_while_unwinding[errordata_stack_depth] = unwinding;

	recursion_depth--;
	return true;
}

void
errfinish(int dummy)
{
	ErrorData  *edata = current_report();
	const int	elevel = edata->elevel;

	recursion_depth++;

	const bool	save_ImmediateInterruptOK = ImmediateInterruptOK;

	ImmediateInterruptOK = false;

	MemoryContext oldcontext = SwitchToMemoryContext(ErrorContext);

	/* Let every operation in progress say what it was doing, innermost first. */
	for (ErrorContextEntry *entry = error_context_stack; entry != nullptr; entry = entry->previous)
		entry->callback(entry->arg);

	if (elevel == ERROR)
	{
		/*
		 * The catcher gets the report on the stack, with ErrorContext current
		 * and ImmediateInterruptOK cleared; restoring both is its business.
		 * Unwinding leaves every hold-off and critical section.
		 */
		recursion_depth--;
		InterruptHoldoffCount = 0;
		QueryCancelHoldoffCount = 0;
		CritSectionCount = 0;
		vq_re_throw();
	}

	if (raised_while_unwinding[errordata_stack_depth])
		name_unwinding_cause(edata);

	/* A client in the middle of a COPY OUT must be told that no more data comes. */
	if (elevel >= FATAL && whereToSendOutput == DestRemote)
		wq_endcopyout(true);

	EmitErrorReport();

	free_strings(edata);
	errordata_stack_depth--;
	recursion_depth--;
	SwitchToMemoryContext(oldcontext);

	/*
	 * With no report left open, nothing in ErrorContext is needed any more:
	 * empty it, so that whatever context callbacks and the log writers left
	 * there does not pile up over the life of the process.  (Not while the
	 * caller itself works in ErrorContext.)
	 */
	if (errordata_stack_depth < 0 && recursion_depth == 0 && oldcontext != ErrorContext)
		MemoryContextReset(ErrorContext);

	if (elevel == FATAL)
	{
		/*
		 * Without a recovery point the session is over: later exit code must
		 * not try to talk to the client.
		 */
		if (VQ_exception_stack == nullptr && whereToSendOutput == DestRemote)
			whereToSendOutput = DestNone;
		fflush(stdout);
		fflush(stderr);
		proc_exit(1);
	}
	if (elevel >= PANIC)
	{
		/* Abort, so that the supervisor restarts everything. */
		fflush(stdout);
		fflush(stderr);
		abort();
	}

	ImmediateInterruptOK = save_ImmediateInterruptOK;
	InterruptCheck();
}

int
errcode(int sqlerrcode)
{
	current_report()->sqlerrcode = sqlerrcode;
	return 0;
}

int
errcode_for_file_access(void)
{
	ErrorData  *edata = current_report();

	switch (edata->saved_errno)
	{
		case EPERM:
		case EACCES:
		case EROFS:
			edata->sqlerrcode = ERRCODE_INSUFFICIENT_PRIVILEGE;
			break;
		case ENOENT:
			edata->sqlerrcode = ERRCODE_UNDEFINED_FILE;
			break;
		case EEXIST:
			edata->sqlerrcode = ERRCODE_DUPLICATE_FILE;
			break;
		case ENOTDIR:
		case EISDIR:
		case ENOTEMPTY:
			edata->sqlerrcode = ERRCODE_WRONG_OBJECT_TYPE;
			break;
		case ENOSPC:
			edata->sqlerrcode = ERRCODE_DISK_FULL;
			break;
		case ENFILE:
		case EMFILE:
			edata->sqlerrcode = ERRCODE_INSUFFICIENT_RESOURCES;
			break;
		case EIO:
			edata->sqlerrcode = ERRCODE_IO_ERROR;
			break;
		default:
			edata->sqlerrcode = ERRCODE_INTERNAL_ERROR;
			break;
	}
	return 0;
}

int
errcode_for_socket_access(void)
{
	ErrorData  *edata = current_report();

	switch (edata->saved_errno)
	{
		case EPIPE:
		case ECONNRESET:
			edata->sqlerrcode = ERRCODE_CONNECTION_FAILURE;
			break;
		default:
			edata->sqlerrcode = ERRCODE_INTERNAL_ERROR;
			break;
	}
	return 0;
}

/*
 * The message setters differ only in their target.  va_end runs on every
 * way out, including an ERROR from a bad format.
 */
#define MESSAGE_SETTER(name, target) \
	int \
	name(const char *fmt, ...) \
	{ \
		va_list		args; \
		va_start(args, fmt); \
		VaListEnd	end(args); \
		set_message_field((target), {fmt}, args); \
		return 0; \
	}
#define PLURAL_MESSAGE_SETTER(name, target) \
	int \
	name(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...) \
	{ \
		va_list		args; \
		va_start(args, n); \
		VaListEnd	end(args); \
		set_message_field((target), {fmt_singular, fmt_plural, n}, args); \
		return 0; \
	}

MESSAGE_SETTER(errmsg, kMessage)
MESSAGE_SETTER(errmsg_internal, kMessageInternal)
PLURAL_MESSAGE_SETTER(errmsg_plural, kMessage)
MESSAGE_SETTER(errdetail, kDetail)
MESSAGE_SETTER(errdetail_internal, kDetailInternal)
MESSAGE_SETTER(errdetail_log, kDetailLog)
PLURAL_MESSAGE_SETTER(errdetail_plural, kDetail)
MESSAGE_SETTER(errhint, kHint)
MESSAGE_SETTER(errcontext_msg, kContext)

#undef MESSAGE_SETTER
#undef PLURAL_MESSAGE_SETTER

int
set_errcontext_domain(const char *domain)
{
	current_report()->context_domain = domain_or_server(domain);
	return 0;
}

int
errhidestmt(bool hide_stmt)
{
	current_report()->hide_stmt = hide_stmt;
	return 0;
}

int
errfunction(const char *funcname)
{
	ErrorData  *edata = current_report();

	edata->funcname = funcname;
	edata->show_funcname = true;
	return 0;
}

int
errposition(int cursorpos)
{
	current_report()->cursorpos = cursorpos;
	return 0;
}

int
internalerrposition(int cursorpos)
{
	current_report()->internalpos = cursorpos;
	return 0;
}

int
internalerrquery(const char *query)
{
	set_string_field(&current_report()->internalquery, query);
	return 0;
}

int
err_generic_string(int field, const char *str)
{
	ErrorData  *edata = current_report();
	char	  **target;

	switch (field)
	{
		case 's':
			target = &edata->schema_name;
			break;
		case 't':
			target = &edata->table_name;
			break;
		case 'c':
			target = &edata->column_name;
			break;
		case 'd':
			target = &edata->datatype_name;
			break;
		case 'n':
			target = &edata->constraint_name;
			break;
		default:
			elog(ERROR, "unsupported ErrorData field id: %d", field);
			__builtin_unreachable();
	}
	set_string_field(target, str);
	return 0;
}

int
geterrcode(void)
{
	return current_report()->sqlerrcode;
}

int
geterrposition(void)
{
	return current_report()->cursorpos;
}

int
getinternalerrposition(void)
{
	return current_report()->internalpos;
}

void
elog_start(const char *filename, int lineno, const char *funcname)
{
	const int	saved_errno = errno;

	if (ErrorContext == nullptr)
		report_before_memory_contexts(filename, lineno);

	ErrorData  *edata = push_report();

	/*
	 * Only the place is known yet.  Clear the rest, so that a report raised
	 * while the arguments of elog_finish are computed does not mistake a
	 * stale level in this entry for an open report's.
	 */
	*edata = ErrorData{};
	edata->filename = source_file_name(filename);
	edata->lineno = lineno;
	edata->funcname = funcname;
	edata->saved_errno = saved_errno;
}

void
elog_finish(int elevel, const char *fmt, ...)
{
	const ErrorData place = *current_report();

	errordata_stack_depth--;
	errno = place.saved_errno;
	if (!errstart(elevel, place.filename, place.lineno, place.funcname, nullptr))
		return;

	va_list		args;

	va_start(args, fmt);
	{
		VaListEnd	end(args);

		set_message_field(kMessageInternal, {fmt}, args);
	}
	errfinish(0);
}

void
pre_format_elog_string(int errnumber, const char *domain)
{
	save_format_errnumber = errnumber;
	save_format_domain = domain;
}

char *
format_elog_string(const char *fmt, ...)
{
	const char *domain = domain_or_server(save_format_domain);
	MemoryContext oldcontext = SwitchToMemoryContext(ErrorContext);
	va_list		args;

	va_start(args, fmt);
	VaListEnd	end(args);

	char	   *result = format_message(domain, {fmt}, save_format_errnumber, args);

	SwitchToMemoryContext(oldcontext);
	return result;
}

uint64		vq_reports_emitted = 0;

void
EmitErrorReport(void)
{
	ErrorData  *edata = current_report();

	recursion_depth++;
	vq_reports_emitted++;

	MemoryContext oldcontext = SwitchToMemoryContext(ErrorContext);

	/* The server log always comes first: the client may be gone. */
	if (edata->output_to_server)
	{
		if (emit_log_hook != nullptr)
			emit_log_hook(edata);
		if (edata->output_to_server)
			send_message_to_server_log(edata);
	}
	if (edata->output_to_client)
		send_message_to_frontend(edata);

	SwitchToMemoryContext(oldcontext);
	recursion_depth--;
}

ErrorData *
CopyErrorData(void)
{
	const ErrorData *edata = current_report();
	ErrorData  *copy = static_cast<ErrorData *>(palloc(sizeof(ErrorData)));

	*copy = *edata;
	duplicate_strings(copy);
	return copy;
}

void
FreeErrorData(ErrorData *edata)
{
	free_strings(edata);
	pfree(edata);
}

void
FlushErrorState(void)
{
	errordata_stack_depth = -1;
	recursion_depth = 0;
	MemoryContextResetAndDeleteChildren(ErrorContext);
}

/*
 * Puts a copy of a report (strings duplicated into ErrorContext) on the
 * stack, ready to be thrown; leaves ErrorContext current, as errfinish does.
 */
static void
push_copy_of_report(const ErrorData *edata)
{
	recursion_depth++;
	SwitchToMemoryContext(ErrorContext);

	ErrorData  *newedata = push_report();

	*newedata = *edata;
	duplicate_strings(newedata);

	recursion_depth--;
}

void
ReThrowError(ErrorData *edata)
{
	push_copy_of_report(edata);
	vq_re_throw();
}

/*
 * Kept by a CallbackBoundary when there was no memory to copy the report
 * it caught: the strings are constants, and the record is never freed.
 */
static char out_of_memory_text[] = "out of memory";
static ErrorData boundary_out_of_memory = {
	.elevel = ERROR,
	.output_to_server = true,
	.filename = "elog.cpp",
	.funcname = "keep_report",
	.domain = VQ_TEXTDOMAIN_SERVER,
	.context_domain = VQ_TEXTDOMAIN_SERVER,
	.sqlerrcode = ERRCODE_OUT_OF_MEMORY,
	.message = out_of_memory_text,
};

static void
free_kept_report(ErrorData *report)
{
	if (report != nullptr && report != &boundary_out_of_memory)
		FreeErrorData(report);
}

vq::CallbackBoundary::~CallbackBoundary()
{
	free_kept_report(report_);
}

void
vq::CallbackBoundary::keep_report(MemoryContext caller_context) noexcept
{
	SwitchToMemoryContext(context_);
	VQ_TRY();
	{
		report_ = CopyErrorData();
	}
	VQ_CATCH();
	{
		report_ = &boundary_out_of_memory;
	}
	VQ_END_TRY();
	FlushErrorState();
	SwitchToMemoryContext(caller_context);
}

void
vq::CallbackBoundary::rethrow_if_failed()
{
	if (report_ == nullptr)
		return;

	ErrorData  *report = report_;

	report_ = nullptr;
	push_copy_of_report(report);
	free_kept_report(report);
	vq_re_throw();
}

void
EmitTerminateReport(void)
{
	static bool reporting = false;

	/* Before the memory contexts exist the port's own description must do. */
	if (ErrorContext == nullptr || reporting)
		return;
	reporting = true;

	if (vq_handling_exception_of_type(typeid(vq::ErrorUnwind)) && errordata_stack_depth >= 0)
	{
		/* The ERROR that could not be unwound is still on the stack. */
		ErrorData  *edata = &errordata[errordata_stack_depth];

		promote_open_report(edata, PANIC);
		errmsg_internal(server_text("error raised where it cannot be unwound: %s"),
						edata->message != nullptr ? edata->message
						: server_text("missing error text"));
		EmitErrorReport();
		fflush(stdout);
		fflush(stderr);
		abort();
	}

	char		description[512];

	vq_describe_current_exception(description, sizeof(description));
	ereport(PANIC, (errmsg_internal("%s", description)));
}

void
vq_re_throw(void)
{
	if (VQ_exception_stack != nullptr)
	{
		/*
		 * A destructor's own handler passing its ERROR on while another
		 * exception unwinds: the throw would end in std::terminate.  It is
		 * the PANIC of an ERROR raised there, naming the error being
		 * unwound (its context lines were added when it was raised).
		 */
		if (unwinding_towards_recovery_point() && errordata_stack_depth >= 0)
		{
			promote_open_report(&errordata[errordata_stack_depth], PANIC);
			raised_while_unwinding[errordata_stack_depth] = true;
			error_context_stack = nullptr;
			errfinish(0);
		}
		throw vq::ErrorUnwind{};
	}

	/*
	 * The ERROR has left the last recovery point: it ends the process as a
	 * FATAL, reported to whoever wants a FATAL.  The context callbacks ran
	 * already.
	 */
	if (errordata_stack_depth >= 0)
		promote_open_report(&errordata[errordata_stack_depth], FATAL);
	error_context_stack = nullptr;
	errfinish(0);

	ExceptionalCondition("vq_re_throw tried to return", "FailedAssertion", __FILE__, __LINE__);
}
