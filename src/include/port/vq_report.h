/*
 * vq_report.h
 *	  Where the portability library's own reports go.
 *
 * A few routines of the portability library report a problem besides
 * returning it (the directory listing, tree removal, link creation).  In a
 * client program the text goes to standard error with a newline; the server
 * installs a hook that turns it into a report of the error reporter at the
 * given level, with the file-access SQLSTATE of the saved errno.  At ERROR
 * the server's hook does not return.
 */
#ifndef VQ_PORT_VQ_REPORT_H
#define VQ_PORT_VQ_REPORT_H

#include "c.h"

/* The levels used here; the same numbers as the server's error levels. */
#define VQ_REPORT_DEBUG5 10
#define VQ_REPORT_LOG 15
#define VQ_REPORT_NOTICE 18
#define VQ_REPORT_WARNING 19
#define VQ_REPORT_ERROR 20

/* Receives the finished, translated text and the errno of the failure. */
typedef void (*vq_port_report_hook_type) (int elevel, int saved_errno, const char *message);

/* Null: standard error. */
extern vq_port_report_hook_type vq_port_report_hook;

/*
 * Translates and formats a report ("%m" is the text of errno at the call)
 * and hands it to the hook.
 */
extern void vq_port_report(int elevel, const char *fmt, ...) vq_attribute_printf(2, 3);

/* In the server: routes the portability library's reports to the error reporter. */
extern void vq_install_server_port_reporter(void);

#endif /* VQ_PORT_VQ_REPORT_H */
