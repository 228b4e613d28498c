/*
 * vq_terminate.h
 *	  What a program of this system says when it reaches std::terminate.
 *
 * C++ calls std::terminate when an exception cannot be unwound: thrown out
 * of a destructor or another noexcept function, through frames without
 * unwind tables (a C library's), or with nobody to catch it.  The C++
 * library's default handler prints only the exception's type and aborts, so
 * whatever the program was reporting is lost.  Every program entry installs
 * the handler below first thing instead.
 *
 * The handler calls the program's reporter, which may write the report in
 * flight (the server writes the pending error report to its log as a PANIC,
 * EmitTerminateReport in utils/elog.h) and abort itself.  If the reporter
 * returns (or there is none) the handler writes a description of the
 * exception to standard error.  Either way the process ends by abort(),
 * so that a supervisor sees a crash.  A second entry into the handler (the
 * reporter itself failed) skips the reporter.
 */
#ifndef VQ_PORT_VQ_TERMINATE_H
#define VQ_PORT_VQ_TERMINATE_H

#include "c.h"

#include <typeinfo>

typedef void (*vq_terminate_reporter) (void);

/* Makes the handler the process's terminate handler; reporter may be null. */
extern void vq_install_terminate_handler(vq_terminate_reporter reporter);

/*
 * Whether the exception being handled (as in a terminate handler or a catch
 * clause) is exactly of the given type.
 */
extern bool vq_handling_exception_of_type(const std::type_info &type);

/*
 * Describes the exception being handled into buf (always terminated):
 * "uncaught exception of type T: what()" (the what() part for standard
 * exceptions only), or "terminate called without an active exception".
 */
extern void vq_describe_current_exception(char *buf, size_t size);

#endif /* VQ_PORT_VQ_TERMINATE_H */
