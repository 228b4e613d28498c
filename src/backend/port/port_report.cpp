/*
 * port_report.cpp
 *	  The server's receiver of the portability library's reports.
 */
#include "vortaq.h"

#include "port/vq_report.h"

// Forwards the portability library's reports to ereport through a hook; levels pass through
// unconverted, so both sets of constants must agree.
static_assert(VQ_REPORT_DEBUG5 == DEBUG5 && VQ_REPORT_LOG == LOG && VQ_REPORT_NOTICE == NOTICE &&
			  VQ_REPORT_WARNING == WARNING && VQ_REPORT_ERROR == ERROR);

namespace
{

void
server_port_report(int elevel, int saved_errno, const char *message)
{
	// Must precede ereport: errcode_for_file_access() picks the error code from errno.
	errno = saved_errno;
	ereport(elevel, (errcode_for_file_access(), errmsg_internal("%s", message)));
}

}								/* namespace */

void
vq_install_server_port_reporter(void)
{
	vq_port_report_hook = server_port_report;
}
