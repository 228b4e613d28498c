/*
 * kill.cpp
 *	  Sending a signal to one process, by its number or through a
 *	  descriptor of the process, and error texts.
 */
#include "c.h"

#include "port/vq_process.h"
#include "port/vq_strings.h"

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

int
vqkill(pid_t pid, int sig)
{
	if (sig < 0 || sig > 31 || pid <= 0)
	{
		errno = EINVAL;
		return -1;
	}
	return kill(pid, sig);
}

int
vq_pidfd_open(pid_t pid)
{
	if (pid <= 0)
	{
		errno = EINVAL;
		return -1;
	}
	return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int
vqkill_pidfd(int pidfd, int sig)
{
	if (sig < 0 || sig > 31 || pidfd < 0)
	{
		errno = EINVAL;
		return -1;
	}
	return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

char *
wqStrerror(int errnum, char *buf, size_t buflen)
{
	char		tmp[256];

	strlcpy(buf, strerror_r(errnum, tmp, sizeof tmp), buflen);
	return buf;
}
