/*
 * vq_child.h
 *	  Starting a child process of the server: what the start guarantees.
 *
 * A child is either a new instance of a program (vq_exec_child, the way the
 * supervisor's "--fork..." children are started) or a copy of this process
 * (vq_fork_child).  Both start with every signal blocked in the kernel, so
 * a signal sent to the child before it has its own handlers stays pending
 * and is queued once the child initialises its signal layer
 * (port/vq_signal.h); the blocked set survives execve.
 *
 * Descriptors: every descriptor the server opens is close-on-exec, so a new
 * instance inherits only
 *	- those listed in `handover_fds`, at the same numbers;
 *	- those created on purpose without close-on-exec for every child: the
 *	  shared-memory segment, the shared latches and the supervisor's pidfd.
 * A program that is not the server must be started with every descriptor
 * above 2 closed, so that it does not keep the segment in use.
 */
#ifndef VQ_PORT_VQ_CHILD_H
#define VQ_PORT_VQ_CHILD_H

#include "c.h"

#include <sys/types.h>

/*
 * Starts `path` with `argv` (terminated by none) and the current
 * environment, every signal blocked and at its default action.  Returns the
 * child's process id, or -1 with errno set.
 */
extern pid_t vq_exec_child(const char *path, char *const argv[], const int *handover_fds,
						   int nfds);

/*
 * fork() with every signal blocked around it.  In the parent the signal
 * mask is restored; the child re-initialises its signal layer (its own
 * signal event, every handler SIG_DFL) before fork returns there.  Returns
 * as fork does.
 */
extern pid_t vq_fork_child(void);

/*
 * Starts `command` under /bin/sh -c with only descriptors 0-2 open (after
 * dup_from is duplicated onto dup_to, when dup_from is 0 or more), every
 * signal at its default action and none blocked.  Returns the child's
 * process id, or -1 with errno set.
 */
extern pid_t vq_spawn_shell(const char *command, int dup_from, int dup_to);

/*
 * Runs `command` as vq_spawn_shell does and waits for it.  Returns its wait
 * status (decode with WIFEXITED, WEXITSTATUS, WIFSIGNALED), or -1 with
 * errno set when it could not be started.
 */
extern int	vq_run_shell(const char *command);

#endif /* VQ_PORT_VQ_CHILD_H */
