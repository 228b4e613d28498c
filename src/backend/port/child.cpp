/*
 * child.cpp
 *	  Starting child processes with their signals blocked (port/vq_child.h).
 *
 * posix_spawn with a full signal mask and every signal at its default
 * action: the child runs no handler of ours before it has its own, and
 * nothing it inherits from us is ignored.  A descriptor to hand over is
 * duplicated onto itself in the child, which clears its close-on-exec flag
 * there only.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_child.h"
#include "port/vq_signal.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

/*
 * posix_spawn with every signal at its default action and `mask` blocked;
 * add_actions adds the file actions and returns 0 or an error number.
 */
template <typename F>
pid_t
spawn_with(const char *path, char *const argv[], const sigset_t &mask, F add_actions)
{
	posix_spawnattr_t attr;
	posix_spawn_file_actions_t actions;
	sigset_t	all;
	pid_t		pid = -1;
	int			rc;

	sigfillset(&all);
	if ((rc = posix_spawnattr_init(&attr)) != 0)
	{
		errno = rc;
		return -1;
	}
	if ((rc = posix_spawn_file_actions_init(&actions)) != 0)
	{
		posix_spawnattr_destroy(&attr);
		errno = rc;
		return -1;
	}
	rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	if (rc == 0)
		rc = posix_spawnattr_setsigmask(&attr, &mask);
	if (rc == 0)
		rc = posix_spawnattr_setsigdefault(&attr, &all);
	if (rc == 0)
		rc = add_actions(&actions);
	if (rc == 0)
		rc = posix_spawn(&pid, path, &actions, &attr, argv, environ);

	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attr);
	if (rc != 0)
	{
		errno = rc;
		return -1;
	}
	return pid;
}

}								/* namespace */

pid_t
vq_exec_child(const char *path, char *const argv[], const int *handover_fds, int nfds)
{
	sigset_t	all;

	sigfillset(&all);
	return spawn_with(path, argv, all, [&](posix_spawn_file_actions_t *actions) {
		int			rc = 0;

		for (int i = 0; rc == 0 && i < nfds; i++)
			rc = posix_spawn_file_actions_adddup2(actions, handover_fds[i], handover_fds[i]);
		return rc;
	});
}

pid_t
vq_fork_child(void)
{
	sigset_t	all;
	sigset_t	saved;

	sigfillset(&all);
	sigprocmask(SIG_SETMASK, &all, &saved);

	pid_t		pid = fork();

	if (pid == 0)
	{
		MyProcPid = getpid();
		vqwin32_signal_initialize();
		return 0;
	}

	int			save_errno = errno;

	sigprocmask(SIG_SETMASK, &saved, nullptr);
	errno = save_errno;
	return pid;
}

pid_t
vq_spawn_shell(const char *command, int dup_from, int dup_to)
{
	sigset_t	none;
	char		sh[] = "sh";
	char		dashc[] = "-c";
	char	   *argv[] = {sh, dashc, const_cast<char *>(command), nullptr};

	sigemptyset(&none);
	return spawn_with("/bin/sh", argv, none, [&](posix_spawn_file_actions_t *actions) {
		int			rc = 0;

		if (dup_from >= 0)
			rc = posix_spawn_file_actions_adddup2(actions, dup_from, dup_to);
		if (rc == 0)
			rc = posix_spawn_file_actions_addclosefrom_np(actions, 3);
		return rc;
	});
}

int
vq_run_shell(const char *command)
{
	fflush(stdout);
	fflush(stderr);

	pid_t		pid = vq_spawn_shell(command, -1, -1);

	if (pid < 0)
		return -1;

	int			status;

	while (waitpid(pid, &status, 0) < 0)
	{
		if (errno != EINTR)
			return -1;
	}
	return status;
}
