/*
 * vq_exec.h
 *	  Locating the running executable, and the start-up set-up of message
 *	  translation and of the environment variables that tell child
 *	  programs where the installation lies.
 *
 * All installation directories are derived from the executable's own
 * location (port/path.h), so a program finds its executable first.
 * Failures are reported on standard error and returned; nothing here
 * raises an error.
 */
#ifndef VQ_PORT_VQ_EXEC_H
#define VQ_PORT_VQ_EXEC_H

#include "c.h"

/* 0 usable; -1 missing, not a regular file or not executable; -2 not readable. */
extern int	check_exec_file(const char *path);

/*
 * The running program's path from argv[0] into retpath (MAXVQPATH bytes):
 * a name with a separator is taken relative to the current directory, a
 * bare name is searched along PATH.  0 when found, -1 otherwise.
 * Symbolic links are not resolved.
 */
extern int	find_my_exec(const char *argv0, char *retpath);

/*
 * Binds the message domain `app` to the installation's locale directory and
 * makes it the default domain; exports VQLOCALEDIR and VQSYSCONFDIR (when
 * not set already) for child programs.  Programs other than the server also
 * adopt the whole locale from the environment first.
 */
extern void set_vqlocale_vqservice(const char *argv0, const char *app);

#endif /* VQ_PORT_VQ_EXEC_H */
