/*
 * wait_error.cpp
 *	  A child process's exit status in words (common/wait_error.h).
 *
 * On this system a status is an exit code or the signal that ended the
 * process (the place where the other platform has exception codes).
 */
#include "c.h"

#include "common/wait_error.h"
#include "port/vq_snprintf.h"
#ifdef FRONTEND
#include "common/fe_memutils.h"
#else
#include "utils/palloc.h"
#endif

#include <csignal>
#include <libintl.h>
#include <sys/wait.h>

char *
wait_result_to_str(int exitstatus)
{
	char		str[512];

	if (WIFEXITED(exitstatus))
	{
		switch (WEXITSTATUS(exitstatus))
		{
			case 126:
				vq_snprintf(str, sizeof str, "%s", gettext("command not executable"));
				break;
			case 127:
				vq_snprintf(str, sizeof str, "%s", gettext("command not found"));
				break;
			default:
				vq_snprintf(str, sizeof str, gettext("child process exited with exit code %d"),
							WEXITSTATUS(exitstatus));
				break;
		}
	}
	else if (WIFSIGNALED(exitstatus))
		vq_snprintf(str, sizeof str, gettext("child process was terminated by signal %d: %s"),
					WTERMSIG(exitstatus), strsignal(WTERMSIG(exitstatus)));
	else
		vq_snprintf(str, sizeof str, gettext("child process exited with unrecognized status %d"),
					exitstatus);
	return pstrdup(str);
}
