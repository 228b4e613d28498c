/*
 * kill.cpp
 *	  Sending a signal to one process.
 */
#include "c.h"

#include "port/vq_process.h"

#include <cerrno>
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
