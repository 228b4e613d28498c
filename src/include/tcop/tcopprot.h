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
 * The life of a session after its start-up packet was read, and the whole
 * of single-user mode (destination DestDebug, commands from standard
 * input): process set-up, the connection to the database, then the
 * command loop with its error-recovery point.  Never returns; the process
 * ends through proc_exit.
 */
vq_attribute_noreturn extern void VortaqMain(int argc, char *argv[], const char *dbname,
											 const char *username);

/*
 * Applies the command-line switches of a session.  With the supervisor
 * context (VQMASTER) they are trusted: all apply, settings get the
 * command-line source, and a first argument "--single" is skipped; with
 * any other context (the start-up packet's options) the trusted-only ones
 * (-b -D -E -j -r -v) are ignored and settings get the client source.
 * When dbname points at a null name, the first argument left becomes it;
 * any other argument left is FATAL.
 */
extern void process_vortaq_switches(int argc, char *argv[], GucContext ctx, const char **dbname);

/* -d level: log_min_messages and the debug-print settings that go with it. */
extern void set_debug_options(int debug_flag, GucContext context, GucSource source);
/* -f letter: turns one plan kind off; false for an unknown letter. */
extern bool set_plan_disabling_options(const char *arg, GucContext context, GucSource source);
/* -t pa / pl / e...: the statistics setting it names, or null. */
extern const char *get_stats_option_name(const char *arg);

/*
 * The transaction command around each message: start_xact_command opens
 * one (with the statement timeout armed) unless one is open,
 * finish_xact_command commits it.  TransactionCommandOpen says which.
 */
extern bool TransactionCommandOpen;
extern void start_xact_command(void);
extern void finish_xact_command(void);

/* Drops the unnamed prepared statement, if there is one. */
extern void discard_unnamed_statement(void);

/* The plan source of the unnamed prepared statement, or null. */
struct CachedPlanSource;
extern CachedPlanSource *UnnamedStatement;

/*
 * The extended query protocol's messages: Parse (parameter types 0 are
 * inferred), Bind (reads its own body), Execute (a row limit of 0 or less
 * runs to the end) and the two Describes.
 */
struct StringInfoData;
extern void exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes,
							   int numParams);
extern void exec_bind_message(StringInfoData *input_message);
extern void exec_execute_message(const char *portal_name, int32 max_rows);
extern void exec_describe_statement_message(const char *stmt_name);
extern void exec_describe_portal_message(const char *portal_name);

/* The cancel key of this session (BackendKeyData). */
extern int32 SessionCancelKey;

/* Runs the statements of one 'Q' message. */
extern void exec_simple_query(const char *query_string);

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

#include "nodes/params.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"

/*
 * The road of a query string to the statements a portal runs: the raw
 * statements of a string; the analysed and rewritten queries of one raw
 * statement, with fixed parameter types or with parameters resolved by the
 * hooks that parserSetup installs (arg handed to it); the rewriting of one
 * analysed query (a utility query stays alone); the plan of one query (none
 * for a utility query) and the runnable list of a query list (utility
 * queries give their utility statements).  Each stage reports its resource
 * use when the matching log_*_stats setting is on.
 */
extern List *vq_parse_query(const char *query_string);
extern List *vq_analyze_and_rewrite(Node *parsetree, const char *query_string, Oid *paramTypes,
									int numParams);
extern List *vq_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
										   ParserSetupHook parserSetup, void *parserSetupArg);
extern List *rewrite_analyzed_query(Query *query);
extern PlannedStmt *vq_plan_query(Query *querytree, int cursorOptions, ParamList *boundParams);
extern List *vq_plan_queries(List *querytrees, int cursorOptions, ParamList *boundParams);
extern bool vq_analysis_needs_snapshot(Node *parsetree);

/*
 * Duration logging of a finished statement: 0 nothing to log, 1 log the
 * duration, 2 log the duration with the statement (it exceeded
 * log_min_duration_statement and was not logged already).  For 1 and 2
 * msec_str receives the milliseconds as "%ld.%03d".
 */
#define VQ_DURATION_TEXT_SIZE 32
extern int	check_log_duration(char msec_str[VQ_DURATION_TEXT_SIZE], bool was_logged);

/*
 * Logs the duration of what just ran as check_log_duration decides: the
 * bare "duration: ... ms" line, or the caller's own line with the
 * statement, which log_with_statement(msec_str) reports.
 */
template <typename LogWithStatement>
inline void
log_duration_as_asked(bool was_logged, bool hide_statement, LogWithStatement log_with_statement)
{
	char		msec_str[VQ_DURATION_TEXT_SIZE];

	switch (check_log_duration(msec_str, was_logged))
	{
		case 1:
			ereport(LOG,
					(errmsg("duration: %s ms", msec_str),
					 errhidestmt(hide_statement)));
			break;
		case 2:
			log_with_statement(msec_str);
			break;
	}
}

/* Whether log_statement asks for a statement of this (raw or analysed) list to be logged. */
extern bool should_log_statements(List *stmt_list);

/*
 * Detail lines of the report being built (they return 0 like the errdetail
 * setters): the source text of the prepared statement the first EXECUTE of
 * the raw list names; the bound parameter values; the recovery conflict
 * that aborted the transaction.
 */
extern int	add_prepared_statement_detail(List *raw_parsetree_list);
extern int	add_parameters_detail(ParamList *params);
extern int	add_abort_reason_detail(void);

/*
 * The transaction-control statements: one that ends a block (COMMIT,
 * ROLLBACK, ROLLBACK TO SAVEPOINT, PREPARE TRANSACTION), and lists of
 * exactly one such statement (raw or as an analysed utility query).
 */
extern bool ends_transaction_block(Node *parsetree);
extern bool list_ends_transaction_block(List *stmt_list);
extern bool list_is_transaction_control(List *stmt_list);

/*
 * Resource statistics: ResetUsage records the process CPU times and the
 * time of day; ShowUsage logs what was used since then under the title.
 */
extern void ResetUsage(void);
extern void ShowUsage(const char *title);


#endif /* VQ_TCOPPROT_H */
