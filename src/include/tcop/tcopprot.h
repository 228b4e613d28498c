/*
 * tcopprot.h
 *	  The per-connection command loop and its process state.
 */
#ifndef VQ_TCOPPROT_H
#define VQ_TCOPPROT_H

#include "utils/guc.h"

#include <csignal>

/* Text of the statement being executed; null when idle. */
extern const char *debug_query_string;

/* True while the session waits for the client's next command. */
extern bool DoingCommandRead;

/* Set by the reload handler; the command loop rereads the configuration file. */
extern volatile sig_atomic_t ReloadPending;

/*
 * Signal handlers of a session.  They run at signal dispatch in the main
 * thread, keep errno, and only record the request (and end a latch wait),
 * except where ImmediateInterruptOK lets them act at once:
 *	die: termination (SIGTERM; quit in single-user mode);
 *	StatementCancelHandler: cancel of the running statement (SIGINT);
 *	session_reload_handler: reread the configuration (SIGHUP);
 *	FloatExceptionHandler: a floating-point exception sent by a process
 *	(one raised by an instruction never reaches it): ERROR 22P01;
 *	quickdie: the supervisor's quit after a crash of another process
 *	(SIGQUIT): warns the client and exits at once with status 2.
 */
extern void StatementCancelHandler(int signo);
extern void die(int signo);
extern void session_reload_handler(int signo);
extern void FloatExceptionHandler(int signo);
vq_attribute_noreturn extern void quickdie(int signo);

/*
 * The signal masks of a session (bit n - 1 for signal n, native numbers),
 * set by wqinitmask: nothing blocked; the signals a session blocks while
 * it must not be disturbed; and those blocked during authentication
 * (termination, quit and the alarm get through).
 */
extern int	SignalMaskUnblocked;
extern int	SignalMaskBlocked;
extern int	SignalMaskDuringAuthentication;
extern void wqinitmask(void);

/*
 * Around every blocking read from the client: while a command is awaited
 * (DoingCommandRead) a termination, cancel or notification acts at once.
 */
extern void prepare_for_client_read(void);
extern void client_read_ended(void);

/*
 * Recovery conflicts: one awaits action; whether the client may retry
 * (false after a conflict over a dropped database); the last reason
 * (a BackendSignalReason).
 */
extern volatile bool ConflictCancelRequested;
extern volatile bool ConflictMayRetry;
extern volatile int32 ConflictReasonInForce;
/* The detail line of a recovery-conflict reason (2 to 7); none for others. */
extern const char *recovery_conflict_detail(int32 reason);

/*
 * Duration logging of a finished statement: 0 nothing to log, 1 log the
 * duration, 2 log the duration with the statement (it exceeded
 * log_min_duration_statement and was not logged already).  For 1 and 2
 * msec_str receives the milliseconds as "%ld.%03d".
 */
#define VQ_DURATION_TEXT_SIZE 32
extern int	check_log_duration(char msec_str[VQ_DURATION_TEXT_SIZE], bool was_logged);

/* The command loop of a session (and of single-user mode); never returns. */
vq_attribute_noreturn extern void VortaqMain(int argc, char *argv[], const char *dbname,
											 const char *username);

/*
 * The process stack limit in bytes; LONG_MAX when unlimited, -1 when unknown.
 * max_stack_depth may not come closer than STACK_DEPTH_SLOP to it.
 */
extern long get_stack_depth_rlimit(void);
#define STACK_DEPTH_SLOP (512 * 1024L)

extern bool check_max_stack_depth(int *newval, void **extra, GucSource source);
extern void assign_max_stack_depth(int newval, void *extra);

/* The stack-depth limit in bytes that max_stack_depth sets. */
extern long max_stack_depth_bytes;

/*
 * The road of a query string into the analysed and rewritten queries:
 * the raw statements of a string; the queries of one raw statement,
 * analysed with parameters resolved by the hooks that parserSetup installs
 * (arg handed to it) and rewritten.
 */
#include "nodes/params.h"
#include "nodes/parsenodes.h"

extern List *vq_parse_query(const char *query_string);
extern List *vq_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
										   ParserSetupHook parserSetup, void *parserSetupArg);

#endif /* VQ_TCOPPROT_H */
