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

/*
 * Called by the socket read routines around every blocking read from the
 * client: while a command is awaited, interrupts are served at once.
 */
extern void prepare_for_client_read(void);
extern void client_read_ended(void);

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

#endif /* VQ_TCOPPROT_H */
