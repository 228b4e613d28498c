/*
 * xact_pending_services.h
 *	  The trace of the transaction manager's end-of-transaction hooks
 *	  (notifications, after-trigger events, serializable transactions):
 *	  every hook records its call in
 *	  xact_stand_ins.trace (when a test installed one), so that tests can
 *	  check the order in which the transaction manager calls them.
 */
#ifndef VQ_ACCESS_XACT_PENDING_SERVICES_H
#define VQ_ACCESS_XACT_PENDING_SERVICES_H

#include "c.h"

#include "access/xlogdefs.h"

#include <functional>

/* What the hooks report to; tests fill it. */
struct XactStandIns
{
	/* Called (when set) by each hook, with its name. */
	std::function<void(const char *)> trace;
};
extern XactStandIns xact_stand_ins;

/* Records a hook's call in xact_stand_ins.trace, when a test set it. */
extern void xact_stand_ins_trace(const char *name);

#endif							/* VQ_ACCESS_XACT_PENDING_SERVICES_H */
