/*
 * vq_process.h
 *	  Signalling other processes, error texts and reading a password.
 *
 * The time of day and the CPU times of the process are the C library's
 * gettimeofday and getrusage; nothing is needed for them here.
 */
#ifndef VQ_PORT_VQ_PROCESS_H
#define VQ_PORT_VQ_PROCESS_H

#include "c.h"

#include <sys/types.h>

/*
 * Sends signal `sig` (0 to 31; 0 only tests that the process exists) to the
 * single process `pid`: 0, or -1 with errno (EINVAL for a signal out of
 * range or a process id of 0 or less, which would reach a whole group;
 * ESRCH when there is no such process; EPERM when it is not ours).
 */
extern int	vqkill(pid_t pid, int sig);

/*
 * A descriptor that names the process `pid` itself rather than its number,
 * so that a signal sent through it can never reach a later process that
 * was given the same number: the descriptor (close it), or -1 with errno
 * (EINVAL for a process id of 0 or less, ESRCH when there is none).
 */
extern int	vq_pidfd_open(pid_t pid);

/*
 * Sends `sig` (0 to 31, as for vqkill) to the process of the descriptor
 * from vq_pidfd_open: 0, or -1 with errno (ESRCH when that process has
 * ended, even if its number is in use again).
 */
extern int	vqkill_pidfd(int pidfd, int sig);

/* The system's text of error `errnum` in buf, bounded by strlcpy; returns buf. */
extern char *wqStrerror(int errnum, char *buf, size_t buflen);

/*
 * Prompts on the terminal (standard error and input when there is none) and
 * reads one line of at most `maxlen` bytes, without echo when asked; the
 * rest of a longer line is read and dropped, the newline removed.  Returns
 * a malloc'd buffer of maxlen + 1 bytes, or none when memory runs out.
 */
extern char *simple_prompt(const char *prompt, int maxlen, bool echo);

#endif /* VQ_PORT_VQ_PROCESS_H */
