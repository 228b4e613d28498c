/*
 * xact_pending_services.cpp
 *	  Stand-ins for the end-of-transaction hooks of subsystems that are not
 *	  built yet (see access/xact_pending_services.h): each records its call
 *	  and does nothing else, which is all there is to do while the state it
 *	  would end (caches, large objects, ...) does not exist.
 */
#include "vortaq.h"

#include "access/xact_pending_services.h"

/* stand-in [xact-pending-hooks] until the hooks' own subsystems */
XactStandIns xact_stand_ins = {nullptr};

void
xact_stand_ins_trace(const char *name)
{
	if (xact_stand_ins.trace)
		xact_stand_ins.trace(name);
}

#define TRACED_STAND_IN(name, params) \
	void name params { xact_stand_ins_trace(#name); }

TRACED_STAND_IN(SyncRepWaitForLSN, (WalPosition))
