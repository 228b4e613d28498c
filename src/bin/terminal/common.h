/*
 * common.h
 *	  Sending SQL to the server and printing what comes back, the cancel
 *	  thread, and the query output.
 */
#ifndef VQ_TERMINAL_COMMON_H
#define VQ_TERMINAL_COMMON_H

#include "c.h"

#include "libwq.h"

extern void notice_printer(void *arg, const char *message);
extern void install_cancel_handler(void);
extern void arm_cancel(void);
extern void disarm_cancel(void);
extern bool check_connection(void);
extern bool check_result(const WQresult *result);
extern WQresult *run_internal_query(const char *sql, bool start_transaction);

/* The same, echoing (ECHO_HIDDEN) and logging the text shown instead of the statement. */
extern WQresult *run_internal_query_shown(const char *sql, const char *shown, bool start_transaction);
extern bool send_user_query(const char *sql);
extern bool process_results(WQresult **result);
extern bool print_results(WQresult *result);

struct PrintQueryOptions;

/* A result's rows printed with the options given. */
extern void print_rows_with(const WQresult *result, const PrintQueryOptions *options, FILE *out);

/* The one row of a result stored into variables named by the \gset prefix. */
extern bool store_row(const WQresult *result);
extern bool set_query_output(const char *name);
extern void report_notifications(void);

/* Removes trailing white space and semicolons from a command's argument in place. */
extern void strip_trailing_semicolons(char *text);

extern void publish_connection_variables(void);
extern void withdraw_connection_variables(void);

#endif							/* VQ_TERMINAL_COMMON_H */
