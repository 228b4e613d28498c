/*
 * win32_security.h
 *	  Rights checks and the crash-dump handler of the server's port layer.
 *
 * "Administrative rights" on this platform means an effective user id of
 * 0: the server refuses to run as root, because a compromised server
 * process would then own the whole machine.
 */
#ifndef VQ_PORT_WIN32_SECURITY_H
#define VQ_PORT_WIN32_SECURITY_H

#include "c.h"

/* True when the process runs with administrative rights (euid 0). */
extern bool vqwin32_is_admin(void);

/*
 * 1 when the process runs as a system service, 0 when not, -1 when that
 * cannot be told.  A server process here is never a service: its messages
 * always go to standard error.
 */
extern int	vqwin32_is_service(void);

/*
 * Installs the handler that writes a text backtrace of a crashing server
 * process (fault or abort) into the "crashdumps" directory of the working
 * directory, when there is one, before the signal's default action runs.
 * Called by the program entry at start.
 */
extern void vqwin32_install_crashdump_handler(void);

/*
 * Writes the crash report of signal signo (when "crashdumps" exists) and
 * returns; async-signal-safe.  For a handler of another layer that takes a
 * fault signal over (an instruction-raised SIGFPE) before it lets the
 * default action end the process.
 */
extern void vqwin32_write_crash_report(int signo);

#endif /* VQ_PORT_WIN32_SECURITY_H */
