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
 * Installs the handler that records a crash of a server process in the
 * "crashdumps" directory of the working directory, when there is one.
 * Called by the program entry at start.
 */
extern void vqwin32_install_crashdump_handler(void);

#endif /* VQ_PORT_WIN32_SECURITY_H */
