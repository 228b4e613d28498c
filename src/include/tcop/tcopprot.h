/*
 * tcopprot.h
 *	  The per-connection command loop and its process state.
 */
#ifndef VQ_TCOPPROT_H
#define VQ_TCOPPROT_H

#include "utils/guc.h"

/* Text of the statement being executed; null when idle. */
extern const char *debug_query_string;

/* True while the session waits for the client's next command. */
extern bool DoingCommandRead;

/* Handlers of the cancel (SIGINT) and termination (SIGTERM) requests. */
extern void StatementCancelHandler(int signo);
extern void die(int signo);
/*
 * Handler of the quit signal (SIGQUIT) that the supervisor sends when
 * another server process crashed: warns and exits at once with status 2.
 */
vq_attribute_noreturn extern void quickdie(int signo);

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
 * (arg handed to it) and rewritten; and the plain query inside a utility
 * statement that holds one (EXPLAIN, CREATE TABLE AS, through nested
 * ones), null for any other.
 */
#include "nodes/params.h"
#include "nodes/parsenodes.h"

extern List *vq_parse_query(const char *query_string);
extern List *vq_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
										   ParserSetupHook parserSetup, void *parserSetupArg);
extern Query *UtilityContainsQuery(Node *parsetree);

#endif /* VQ_TCOPPROT_H */
