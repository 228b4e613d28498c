/*
 * vq_exec.h
 *	  Locating the running executable, and the start-up set-up of message
 *	  translation and of the environment variables that tell child
 *	  programs where the installation lies.
 *
 * All installation directories are derived from the executable's own
 * location (port/path.h), so a program finds its executable first.
 * Failures are reported on standard error (in the server, through the
 * reporter it installs, at level LOG) and returned; nothing here raises an
 * error.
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

/*
 * The sibling program `target` beside the running one, into retpath
 * (MAXVQPATH bytes): 0 when it exists, can be run and prints versionstr
 * (newline included) as the first line of its "-V" output within 10
 * seconds; -1 when it cannot be found or run or prints nothing; -2 when
 * its version line differs.
 */
extern int	find_other_exec(const char *argv0, const char *target,
							const char *versionstr, char *retpath);

/*
 * Runs `path arg` without a shell and reads the first line of its output
 * (standard output and error), waiting at most timeout_ms for each read.
 * The line ends in a newline ("\r\n" becomes "\n"; one is added when
 * missing).  False when the program cannot be started or prints nothing.
 */
extern bool vq_read_command_line(const char *path, const char *arg, char *line,
								 size_t size, int timeout_ms);

/* Closes a pipe from popen; the command's status, reported when not 0. */
extern int	pclose_check(FILE *stream);

/*
 * A wait status in words ("child process exited with exit code 1"), into
 * buf; common/wait_error.h has the same in new storage.
 */
extern void vq_describe_wait_status(int exitstatus, char *buf, size_t size);

/* Nothing to do here: processes have no token access lists.  Always true. */
extern bool AddUserToTokenDacl(void *token);

/*
 * Where the reports of these routines go instead of standard error: the
 * server installs a reporter that logs them.
 */
typedef void (*vq_exec_reporter) (const char *message);
extern void vq_set_exec_reporter(vq_exec_reporter reporter);

#endif /* VQ_PORT_VQ_EXEC_H */
