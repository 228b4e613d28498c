/*
 * init_pending_services.cpp
 *	  Stand-ins for the services that process start-up calls before their
 *	  subsystems provide them (see utils/init_pending_services.h).
 */
#include "vortaq.h"

#include "utils/init_pending_services.h"

bool		am_walsender = false;

StartupStandIns startup_stand_ins = {nullptr};

static void
trace(const char *name)
{
	if (startup_stand_ins.trace)
		startup_stand_ins.trace(name);
}

/* stand-in [startup-stand-ins] until their own subsystems */
#define TRACED_STAND_IN(name, params) \
	void name params { trace(#name); }

TRACED_STAND_IN(ApplySetting, (Oid, Oid, RelationData *, GucSource))
