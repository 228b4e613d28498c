/*
 * vqmaster_deathwatch.cpp
 *	  Watching the supervisor's death from its children.
 *
 * A pidfd refers to one process for its whole life (a process id may be
 * reused, a pidfd is not), becomes readable when the process ends, and is
 * inherited like any descriptor; so it serves both the test without waiting
 * and the latch wait.
 */
#include "vortaq.h"

#include "storage/vqmaster_deathwatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

int			VqmasterHandle = -1;

void
InitVqmasterDeathWatchHandle(void)
{
	int			fd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));

	/* pidfd_open sets close-on-exec; every child needs this one. */
	if (fd < 0 || fcntl(fd, F_SETFD, 0) != 0)
		ereport(FATAL,
				(errmsg_internal("could not duplicate vqmaster handle: error code %d", errno)));
	VqmasterHandle = fd;
}

bool
VqmasterIsAlive(void)
{
	if (VqmasterHandle < 0)
		return true;

	struct pollfd pfd = {VqmasterHandle, POLLIN, 0};
	int			rc;

	do
		rc = poll(&pfd, 1, 0);
	while (rc < 0 && errno == EINTR);
	return rc == 0;
}
