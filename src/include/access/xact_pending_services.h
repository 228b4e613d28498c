/*
 * xact_pending_services.h
 *	  End-of-transaction hooks of subsystems that are not part of the server
 *	  yet, with their final names: caches and invalidation,
 *	  on-commit actions, notifications, the namespace search path,
 *	  statistics and synchronous replication.
 *
 * Temporary: each declaration moves to its subsystem's header when that
 * subsystem provides it, and this header and xact_pending_services.cpp go
 * away with the last of them.  Until then every stand-in records its call
 * in xact_stand_ins.trace (when one is installed), so that tests can check the
 * order in which the transaction manager calls them.
 */
#ifndef VQ_ACCESS_XACT_PENDING_SERVICES_H
#define VQ_ACCESS_XACT_PENDING_SERVICES_H

#include "c.h"

#include "access/xlogdefs.h"

#include <functional>

/* What the stand-ins do beyond nothing; tests fill it. */
struct XactStandIns
{
	/* Called (when set) by each stand-in below, with its name. */
	std::function<void(const char *)> trace;
};
extern XactStandIns xact_stand_ins;

/* Records a hook's call in xact_stand_ins.trace, when a test set it. */
extern void xact_stand_ins_trace(const char *name);

/*
 * The notification hooks (commands/async.h) and the after-trigger hooks
 * (commands/trigger.h) are built; they too report their calls through
 * xact_stand_ins_trace, so that the order tests see them.
 */


/*
 * The serializable-transaction hooks (storage/predicate.h) are built; they
 * too report their calls through xact_stand_ins_trace.
 */

/* Synchronous replication: waits for the standbys to confirm the position. */
extern void SyncRepWaitForLSN(WalPosition XactCommitLSN);

#endif							/* VQ_ACCESS_XACT_PENDING_SERVICES_H */
