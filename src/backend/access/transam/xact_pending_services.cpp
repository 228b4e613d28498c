/*
 * xact_pending_services.cpp
 *	  The trace of the transaction manager's end-of-transaction hooks: each
 *	  hook reports its call here, so that tests can check the order in which
 *	  the hooks run.
 */
#include "vortaq.h"

#include "access/xact_pending_services.h"

XactStandIns xact_stand_ins = {nullptr};

void
xact_stand_ins_trace(const char *name)
{
	if (xact_stand_ins.trace)
		xact_stand_ins.trace(name);
}
