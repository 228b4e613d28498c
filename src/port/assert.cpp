/*
 * assert.cpp
 *	  The failed-assertion report: one TRAP line on standard error, then
 *	  abort.  It lives in the portability library so that the server, the
 *	  client programs and this library itself share one definition; it
 *	  allocates nothing and uses no server state, since whatever failed may
 *	  have been the memory or error machinery itself.
 */
#include "c.h"

#include <unistd.h>

#include "port/vq_snprintf.h"

void
ExceptionalCondition(const char *conditionName, const char *errorType, const char *fileName,
					 int lineNumber)
{
	char		buf[2048];		/* longer output is cut */
	int			len;

	if (conditionName == nullptr || errorType == nullptr || fileName == nullptr)
		len = vq_snprintf(buf, sizeof(buf), "TRAP: ExceptionalCondition: bad arguments\n");
	else
		len = vq_snprintf(buf, sizeof(buf), "TRAP: %s(\"%s\", File: \"%s\", Line: %d)\n",
						  errorType, conditionName, fileName, lineNumber);
	if (len < 0)
		len = 0;
	if (len > (int) sizeof(buf) - 1)
		len = (int) sizeof(buf) - 1;
	fflush(stderr);
	ssize_t		ignored = write(STDERR_FILENO, buf, len);

	(void) ignored;
	abort();
}
