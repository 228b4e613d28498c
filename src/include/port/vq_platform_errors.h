/*
 * vq_platform_errors.h
 *	  errno values for the error codes of the Windows platform layer.
 *
 * The server and its programs run on the native POSIX interfaces, whose
 * failures already carry errno; these two tables translate the error
 * numbers the Windows file, process and socket calls give, for code that
 * reads such numbers (for example from a file written there).
 */
#ifndef VQ_PORT_VQ_PLATFORM_ERRORS_H
#define VQ_PORT_VQ_PLATFORM_ERRORS_H

#include "c.h"

/*
 * Sets errno from a platform error code: 0 for 0, the table's value for a
 * known code (reported at DEBUG5), EINVAL for any other (reported at LOG).
 */
extern void _dosmaperr(unsigned long e);

/*
 * Sets errno from a socket-layer error number, with the native errno of
 * the same meaning; an unknown number gives EINVAL after a NOTICE.
 */
extern void TranslateSocketError(int socket_error);

#endif /* VQ_PORT_VQ_PLATFORM_ERRORS_H */
