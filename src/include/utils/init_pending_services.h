/*
 * init_pending_services.h
 *	  Services that the start-up of a server process calls and that are not
 *	  part of the server yet, with their final names: shared-memory
 *	  registration, the caches, transactions, authentication, and the
 *	  statistics entry.
 *
 * Temporary: each declaration moves to its subsystem's header when that
 * subsystem provides it, and this header and init_pending_services.cpp go
 * away with the last of them.  Until then every stand-in records its call
 * in the start-up trace (when one is installed), so that the order of the
 * start-up sequence can be tested.
 */
#ifndef VQ_UTILS_INIT_PENDING_SERVICES_H
#define VQ_UTILS_INIT_PENDING_SERVICES_H

#include "c.h"

#include "access/xlog.h"
#include "storage/backendid.h"
#include "utils/guc.h"

#include <functional>

struct Port;
struct RelationData;

/* What tests observe of the stand-ins. */
/* stand-in [startup-stand-ins] until their own subsystems */
struct StartupStandIns
{
	/* Called (when set) for each stand-in, with its name. */
	std::function<void(const char *)> trace;
};
extern StartupStandIns startup_stand_ins;

/* Transactions and WAL: StartupXLOG, ShutdownXLOG and RecoveryInProgress are declared in access/xlog.h. */

/* Catalogs and caches. */
extern void ApplySetting(Oid databaseid, Oid roleid, RelationData *relsetting, GucSource source);

/* Sessions, encodings and statistics. */

/* Kinds of process that start-up treats apart. */
extern bool am_walsender;

#endif							/* VQ_UTILS_INIT_PENDING_SERVICES_H */
