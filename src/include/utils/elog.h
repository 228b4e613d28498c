/*
 * elog.h
 *	  Error reporting: levels, the report record, the report-building
 *	  routines, and recovery points.
 *
 * A report is opened by errstart, filled by setters and closed by errfinish:
 *
 *		ereport(ERROR,
 *				(errcode(ERRCODE_DIVISION_BY_ZERO),
 *				 errmsg("division by zero")));
 *
 * Setters are evaluated left to right (they are joined by the comma
 * operator).  A report of level ERROR unwinds to the innermost recovery
 * point; FATAL ends the process; PANIC aborts it.
 *
 * Recovery points.  ERROR unwinds by throwing ErrorUnwind, the one internal
 * exception type of the server; it carries nothing, because the report stays
 * on the error stack for the catcher.  A recovery point is written
 *
 *		VQ_TRY();
 *		{
 *			... code that may raise ERROR ...
 *		}
 *		VQ_CATCH();
 *		{
 *			... restore own state; then either CopyErrorData() and
 *			FlushErrorState(), or vq_re_throw() ...
 *		}
 *		VQ_END_TRY();
 *
 * The body's guard saves VQ_exception_stack and error_context_stack, installs
 * the new recovery point and restores both when the body is left by any path
 * (normal end, return, break or an ERROR), so the handler runs with the outer
 * recovery point and context stack already in force.  It also saves the
 * interrupt hold-off counts and, when an ERROR leaves the body of a nested
 * recovery point, puts them back as they were on entry (errfinish zeroes
 * them before unwinding), so that HOLD_INTERRUPTS() ... VQ_TRY() ...
 * VQ_CATCH() ... RESUME_INTERRUPTS() balances; the outermost recovery point
 * of a process recovers with the counts at zero.  VQ_exception_stack is null
 * exactly when no recovery point is active; an ERROR raised then becomes
 * FATAL.
 *
 * Destructors never raise ERROR.  An ERROR raised while another exception is
 * unwinding towards the innermost recovery point (in a destructor, or in
 * anything a destructor calls) cannot be thrown: it is made a PANIC that
 * names both errors, and so is an ERROR passed on (vq_re_throw) by a
 * handler that runs then.  What a destructor may call is in
 * docs/conventions.md.  An ERROR thrown where C++ cannot unwind (out of a
 * noexcept function, through a C library's frames) ends in std::terminate,
 * whose handler (port/vq_terminate.h, EmitTerminateReport below) writes the
 * pending report to the log as a PANIC.  Callbacks handed to C libraries
 * catch at that boundary instead (utils/c_callback.h).
 */
#ifndef VQ_ELOG_H
#define VQ_ELOG_H

#include "c.h"

/* Error levels. */
#define DEBUG5 10
#define DEBUG4 11
#define DEBUG3 12
#define DEBUG2 13
#define DEBUG1 14
#define LOG 15
#define COMMERROR 16			/* logged like LOG, never sent to the client */
#define INFO 17					/* always sent to a remote client */
#define NOTICE 18
#define WARNING 19
#define ERROR 20				/* unwinds to the innermost recovery point */
#define FATAL 21				/* ends the process */
#define PANIC 22				/* aborts the process */

/* SQLSTATE packing: character i as (c - '0') & 0x3F in bits 6i to 6i+5. */
#define VQSIXBIT(ch) (((ch) - '0') & 0x3F)
#define VQUNSIXBIT(val) (((val) & 0x3F) + '0')
#define MAKE_SQLSTATE(ch1, ch2, ch3, ch4, ch5) \
	(VQSIXBIT(ch1) + (VQSIXBIT(ch2) << 6) + (VQSIXBIT(ch3) << 12) + \
	 (VQSIXBIT(ch4) << 18) + (VQSIXBIT(ch5) << 24))
#define ERRCODE_TO_CATEGORY(ec) ((ec) & ((1 << 12) - 1))
#define ERRCODE_IS_CATEGORY(ec) (((ec) & ~((1 << 12) - 1)) == 0)

typedef int32 PackedSqlState;

#include "utils/errcodes.h"

#define ERRORDATA_STACK_SIZE 5

/* One report. */
struct ErrorData
{
	int32		elevel;			/* level after promotion */
	bool		output_to_server;
	bool		output_to_client;
	bool		show_funcname;	/* prefix the function name (protocol 2) */
	bool		hide_stmt;		/* no STATEMENT line or column in the log */
	const char *filename;		/* after its last '/' */
	int32		lineno;
	const char *funcname;
	const char *domain;			/* message catalog domain */
	const char *context_domain; /* catalog domain for context lines */
	PackedSqlState sqlerrcode;
	char	   *message;
	char	   *detail;
	char	   *detail_log;		/* shown in the log instead of detail */
	char	   *hint;
	char	   *context;		/* context lines, newline separated */
	char	   *schema_name;
	char	   *table_name;
	char	   *column_name;
	char	   *datatype_name;
	char	   *constraint_name;
	int32		cursorpos;		/* 0 when none */
	int32		internalpos;	/* 0 when none */
	char	   *internalquery;
	int32		saved_errno;	/* errno at errstart, for %m */
};

/* Error-context callbacks, innermost first. */
struct ErrorContextEntry
{
	ErrorContextEntry *previous;
	void		(*callback) (void *arg);
	void	   *arg;
};

extern ErrorContextEntry *error_context_stack;

/* Recovery points (see the comment at the top of this file). */
namespace vq
{
/*
 * The one internal exception type.  Plug-ins throw and catch it too, so its
 * type information must be one object for the whole process: the virtual
 * destructor is its key function, defined in the server (elog.cpp), which
 * therefore holds the only copy of the vtable and type_info, exported with
 * default visibility.
 */
struct __attribute__((visibility("default"))) ErrorUnwind
{
	virtual ~ErrorUnwind();
};

/*
 * The guard of one error-catching block: it installs the block as the
 * innermost recovery point (its address is what VQ_exception_stack holds)
 * and puts back what it saved when the body is left by any path; the
 * interrupt hold-off counts only when an exception leaves the body and an
 * outer recovery point exists.
 */
struct __attribute__((visibility("default"))) ErrorTryBlock
{
	ErrorTryBlock	*saved_exception_stack;
	ErrorContextEntry *saved_context_stack;
	uint32		saved_interrupt_holdoff;
	uint32		saved_cancel_holdoff;
	int			unwinding_at_entry; /* std::uncaught_exceptions() on entry */

	ErrorTryBlock() noexcept;
	~ErrorTryBlock();
	ErrorTryBlock(const ErrorTryBlock &) = delete;
	ErrorTryBlock &operator=(const ErrorTryBlock &) = delete;
};
}

extern vq::ErrorTryBlock *VQ_exception_stack;

/*
 * Whether an ERROR raised now ends the process as FATAL: no recovery point
 * is set up (a session still starting), or the process is exiting.
 */
extern bool vq_error_ends_process(void);

#define VQ_TRY() \
	try \
	{ \
		::vq::ErrorTryBlock vq_recovery_point_;
#define VQ_CATCH() \
	} \
	catch (const ::vq::ErrorUnwind &) \
	{
#define VQ_END_TRY() }

/* Domain of the code being compiled: null means the server's own domain. */
#ifndef TEXTDOMAIN
#define TEXTDOMAIN nullptr
#endif

/*
 * After a FATAL or PANIC report the compiler may take the rest of the path
 * as unreachable (the process ends there).  After an ERROR it may not,
 * although an ERROR never returns either: it unwinds, and to the optimiser
 * a destructor whose every path ended in a report it took to end the path
 * would be one that never finishes.  A cleanup that never finishes cannot
 * reach the handler behind it, so g++ (from -O1 on) drops the catch of
 * every recovery point whose body holds such an object; the ERROR then
 * finds no handler and ends in std::terminate before the destructor runs,
 * and neither report is written.  Code that must tell the compiler that an
 * ERROR ended the path (a [[noreturn]] reporting routine, a value-returning
 * function ending in a report) says so itself with __builtin_unreachable().
 */
#define ereport_domain(elevel, domain, ...) \
	do { \
		const int vq_elevel_ = (elevel); \
		if (errstart(vq_elevel_, __FILE__, __LINE__, __func__, (domain))) \
		{ \
			(void) (__VA_ARGS__); \
			errfinish(0); \
		} \
		if (__builtin_constant_p(elevel) && (elevel) > ERROR) \
			__builtin_unreachable(); \
	} while (0)

#define ereport(elevel, ...) ereport_domain((elevel), TEXTDOMAIN, __VA_ARGS__)

/*
 * The one-line form is an ereport with an untranslated message in the
 * server's domain; like every report, its arguments are evaluated only
 * when someone wants the report.
 */
#define elog(elevel, ...) \
	ereport_domain((elevel), nullptr, errmsg_internal(__VA_ARGS__))

/* Report construction.  Setters return 0: the value only carries them. */
extern bool errstart(int elevel, const char *filename, int lineno,
					 const char *funcname, const char *domain);
extern void errfinish(int dummy);

extern int	errcode(int sqlerrcode);
extern int	errcode_for_file_access(void);
extern int	errcode_for_socket_access(void);

extern int	errmsg(const char *fmt, ...) vq_attribute_printf(1, 2);
extern int	errmsg_internal(const char *fmt, ...) vq_attribute_printf(1, 2);
extern int	errmsg_plural(const char *fmt_singular, const char *fmt_plural,
						  unsigned long n, ...) vq_attribute_printf(1, 4) vq_attribute_printf(2, 4);
extern int	errdetail(const char *fmt, ...) vq_attribute_printf(1, 2);
extern int	errdetail_internal(const char *fmt, ...) vq_attribute_printf(1, 2);
extern int	errdetail_log(const char *fmt, ...) vq_attribute_printf(1, 2);
extern int	errdetail_plural(const char *fmt_singular, const char *fmt_plural,
							 unsigned long n, ...) vq_attribute_printf(1, 4) vq_attribute_printf(2, 4);
extern int	errhint(const char *fmt, ...) vq_attribute_printf(1, 2);
extern int	errcontext_msg(const char *fmt, ...) vq_attribute_printf(1, 2);
extern int	set_errcontext_domain(const char *domain);

/* errcontext(...) adds a context line in the domain of the calling code. */
#define errcontext set_errcontext_domain(TEXTDOMAIN), errcontext_msg

extern int	errhidestmt(bool hide_stmt);
extern int	errfunction(const char *funcname);
extern int	errposition(int cursorpos);
extern int	internalerrposition(int cursorpos);
extern int	internalerrquery(const char *query);
extern int	err_generic_string(int field, const char *str);

extern int	geterrcode(void);
extern int	geterrposition(void);
extern int	getinternalerrposition(void);

/* The two halves of a one-line report for callers that pass their own place. */
extern void elog_start(const char *filename, int lineno, const char *funcname);
extern void elog_finish(int elevel, const char *fmt, ...) vq_attribute_printf(2, 3);

/* Formatting a message outside a report. */
extern void pre_format_elog_string(int errnumber, const char *domain);
extern char *format_elog_string(const char *fmt, ...) vq_attribute_printf(1, 2);

/* Handling caught reports. */
extern void EmitErrorReport(void);
extern ErrorData *CopyErrorData(void);
extern void FreeErrorData(ErrorData *edata);
extern void FlushErrorState(void);
vq_attribute_noreturn extern void ReThrowError(ErrorData *edata);
vq_attribute_noreturn extern void vq_re_throw(void);

/*
 * The report of a process that reached std::terminate: the ERROR that could
 * not be unwound (its report is still on the stack), or the foreign
 * exception that escaped, written to the log as a PANIC; then abort.
 * Returns without reporting before the memory contexts exist.  Every program
 * entry of the server installs it with vq_install_terminate_handler.
 */
extern void EmitTerminateReport(void);

extern bool in_error_recursion_trouble(void);
extern char *unpack_sql_state(int sql_state);
extern int	trace_recovery(int trace_level);

/*
 * The severity text of a level ("???" outside DEBUG5..PANIC), translated
 * unless the reporter is in recursion trouble.
 */
extern const char *error_severity(int elevel);

/*
 * The server-log filter: whether a report of elevel passes the threshold
 * log_min_level (log_min_messages, log_min_error_statement).  LOG and
 * COMMERROR rank between ERROR and FATAL here.
 */
extern bool is_log_level_output(int elevel, int log_min_level);

/* Hook called before a report goes to the server log; may clear output_to_server. */
typedef void (*emit_log_hook_type) (ErrorData *edata);
extern emit_log_hook_type emit_log_hook;

/* Server log output. */
extern void send_message_to_server_log(ErrorData *edata);
extern void write_stderr(const char *fmt, ...) vq_attribute_printf(1, 2);
extern void DebugFileOpen(void);

/* Log destinations (bit set in Log_destination). */
#define LOG_DESTINATION_STDERR 1
#define LOG_DESTINATION_EVENTLOG 4
#define LOG_DESTINATION_CSVLOG 8

/* Log_error_verbosity values. */
enum VqErrorVerbosity
{
	VQERROR_TERSE = 0,
	VQERROR_DEFAULT = 1,
	VQERROR_VERBOSE = 2,
};

extern int	Log_error_verbosity;
extern char *Log_line_prefix;
extern int	Log_destination;
extern char DebugOutputFileName[MAXVQPATH];

#endif /* VQ_ELOG_H */
