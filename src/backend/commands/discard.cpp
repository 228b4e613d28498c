/*
 * discard.cpp
 *	  DISCARD: giving back the state a session has built up: every
 *	  cursor, setting, prepared statement, notification registration,
 *	  advisory lock, cached plan and temporary table (ALL), or only the
 *	  plans (PLANS) or the temporary tables (TEMP).
 */
#include "vortaq.h"

#include "commands/discard.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/async.h"
#include "commands/prepare.h"
#include "commands/trigger.h"
#include "storage/lock.h"
#include "tcop/kept_statements.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/plancache.h"
#include "utils/portal.h"

/* DISCARD ALL: the session as it was after connecting, but for its connection settings. */
static void
DiscardEverything(bool isTopLevel)
{
	PreventTransactionChain(isTopLevel, "DISCARD ALL");

	PortalHashTableDeleteAll();
	SetVQVariable("session_authorization", NIL, false);
	ResetAllOptions();
	DropAllPreparedStatements();
	Async_UnlistenAll();
	LockReleaseAll(USER_LOCKMETHOD, true);
	ResetPlanCache();
	vq_forget_kept_statements();
	ResetTempTableNamespace();
	ResetLegacyTriggerGroups();
}

void
DiscardCommand(DiscardStateStmt *stmt, bool isTopLevel)
{
	switch (stmt->target)
	{
		case DISCARD_ALL:
			DiscardEverything(isTopLevel);
			break;
		case DISCARD_PLANS:
			ResetPlanCache();
			vq_forget_kept_statements();
			break;
		case DISCARD_TEMP:
			ResetTempTableNamespace();
			break;
		default:
			elog(ERROR, "unrecognized DISCARD target: %d", static_cast<int>(stmt->target));
	}
}
