/*
 * platform_errors.cpp
 *	  errno values for the error codes of the Windows platform layer
 *	  (port/vq_platform_errors.h).
 */
#include "c.h"

#include <cerrno>

#include "port/vq_platform_errors.h"
#include "port/vq_report.h"

namespace
{

struct ErrorCodeRow
{
	unsigned long code;
	int			errnum;
};

/* Searched in order, the first match wins (code 6 is listed twice). */
constexpr ErrorCodeRow kErrorCodes[] = {
	{1, EINVAL},			/* invalid function */
	{2, ENOENT},			/* file not found */
	{3, ENOENT},			/* path not found */
	{4, EMFILE},			/* too many open files */
	{5, EACCES},			/* access denied */
	{6, EBADF},				/* invalid handle */
	{7, ENOMEM},			/* arena trashed */
	{8, ENOMEM},			/* not enough memory */
	{9, ENOMEM},			/* invalid block */
	{10, E2BIG},			/* bad environment */
	{11, ENOEXEC},			/* bad format */
	{12, EINVAL},			/* invalid access */
	{13, EINVAL},			/* invalid data */
	{15, ENOENT},			/* invalid drive */
	{16, EACCES},			/* current directory */
	{17, EXDEV},			/* not same device */
	{18, ENOENT},			/* no more files */
	{32, EACCES},			/* sharing violation */
	{33, EACCES},			/* lock violation */
	{53, ENOENT},			/* bad network path */
	{65, EACCES},			/* network access denied */
	{67, ENOENT},			/* bad network name */
	{80, EEXIST},			/* file exists */
	{82, EACCES},			/* cannot make */
	{83, EACCES},			/* failure on interrupt 24 */
	{87, EINVAL},			/* invalid parameter */
	{89, EAGAIN},			/* no process slots */
	{108, EACCES},			/* drive locked */
	{109, EPIPE},			/* broken pipe */
	{112, ENOSPC},			/* disk full */
	{114, EBADF},			/* invalid target handle */
	{6, EBADF},				/* invalid handle, again */
	{128, ECHILD},			/* no children to wait for */
	{129, ECHILD},			/* child not complete */
	{130, EBADF},			/* direct-access handle */
	{131, EINVAL},			/* negative seek */
	{132, EACCES},			/* seek on device */
	{145, ENOTEMPTY},		/* directory not empty */
	{158, EACCES},			/* not locked */
	{161, ENOENT},			/* bad path name */
	{164, EAGAIN},			/* too many threads */
	{167, EACCES},			/* lock failed */
	{183, EEXIST},			/* already exists */
	{206, ENOENT},			/* file name too long */
	{215, EAGAIN},			/* nesting not allowed */
	{1816, ENOMEM},			/* not enough quota */
};

/*
 * Socket-layer numbers with the native errno of the same meaning; the
 * unlisted invalid-argument numbers give EINVAL.
 */
constexpr ErrorCodeRow kSocketErrors[] = {
	{10004, EINTR},				/* interrupted */
	{10013, EACCES},			/* access denied */
	{10024, EMFILE},			/* too many open sockets */
	{10035, EWOULDBLOCK},		/* would block */
	{10038, ENOTSOCK},			/* not a socket */
	{10041, EPROTONOSUPPORT},	/* wrong protocol type */
	{10043, EPROTONOSUPPORT},	/* protocol not supported */
	{10045, EOPNOTSUPP},		/* operation not supported */
	{10047, EAFNOSUPPORT},		/* address family not supported */
	{10052, ECONNREFUSED},		/* network reset */
	{10053, ECONNREFUSED},		/* connection aborted */
	{10054, ECONNREFUSED},		/* connection reset */
	{10057, ECONNREFUSED},		/* not connected */
	{10058, ECONNREFUSED},		/* shut down */
	{10061, ECONNREFUSED},		/* refused */
	{10101, ECONNREFUSED},		/* graceful disconnect */
	{10055, ENOBUFS},			/* no buffer space */
	{10014, EINVAL},
	{10022, EINVAL},
	{10036, EINVAL},
	{10040, EINVAL},
	{10044, EINVAL},
	{10050, EINVAL},
	{10093, EINVAL},
	{10104, EINVAL},
	{10105, EINVAL},
};

/* The errno of the first row for code, or 0 when no row has it. */
template <size_t N>
int
errno_for(const ErrorCodeRow (&rows)[N], unsigned long code)
{
	for (const ErrorCodeRow &row : rows)
	{
		if (row.code == code)
			return row.errnum;
	}
	return 0;
}

}								/* namespace */

void
_dosmaperr(unsigned long e)
{
	if (e == 0)
	{
		errno = 0;
		return;
	}

	const int	errnum = errno_for(kErrorCodes, e);

	if (errnum == 0)
	{
		vq_port_report(VQ_REPORT_LOG, "unrecognized win32 error code: %lu", e);
		errno = EINVAL;
		return;
	}
	/* a client program shows only the unrecognised codes */
	if (vq_port_report_hook != nullptr)
		vq_port_report(VQ_REPORT_DEBUG5, "mapped win32 error code %lu to %d", e, errnum);
	errno = errnum;
}

void
TranslateSocketError(int socket_error)
{
	const int	errnum = socket_error < 0 ? 0 : errno_for(kSocketErrors, static_cast<unsigned long>(socket_error));

	if (errnum == 0)
	{
		vq_port_report(VQ_REPORT_NOTICE, "unrecognized win32 socket error code: %d", socket_error);
		errno = EINVAL;
		return;
	}
	errno = errnum;
}
