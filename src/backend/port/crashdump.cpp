/*
 * crashdump.cpp
 *	  The crash-dump handler of the server's port layer.
 *
 * For now a crash takes the platform's default action (a core file where
 * the system allows one); the handler that writes a backtrace into the
 * "crashdumps" directory comes with the rest of the port layer.
 */
#include "vortaq.h"

#include "port/win32_security.h"

void
vqwin32_install_crashdump_handler(void)
{
}
