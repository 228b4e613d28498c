/*
 * wait_error.cpp
 *	  A child process's exit status in words (common/wait_error.h).
 *
 * On this system a status is an exit code or the signal that ended the
 * process (the place where the other platform has exception codes).  The
 * words come from the portability library, which pclose_check reports
 * with; here they are copied into the caller's memory.
 */
#include "c.h"

#include "common/wait_error.h"
#include "port/vq_exec.h"
#ifdef FRONTEND
#include "common/fe_memutils.h"
#else
#include "utils/palloc.h"
#endif

char *
wait_result_to_str(int exitstatus)
{
	char		str[512];

	vq_describe_wait_status(exitstatus, str, sizeof str);
	return pstrdup(str);
}
