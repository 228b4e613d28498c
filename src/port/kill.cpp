/*
 * kill.cpp
 *	  Sending a signal to one process, and error texts.
 */
#include "c.h"

#include "port/vq_process.h"
#include "port/vq_strings.h"

#include <csignal>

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

char *
wqStrerror(int errnum, char *buf, size_t buflen)
{
	char		tmp[256];

	strlcpy(buf, strerror_r(errnum, tmp, sizeof tmp), buflen);
	return buf;
}
