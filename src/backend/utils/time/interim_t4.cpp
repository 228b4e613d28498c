/*
 * interim_t4.cpp
 *	  The least of the snapshot manager and the combo command ids that the
 *	  transaction manager calls, until they are built.
 */
#include "vortaq.h"

#include "utils/combocid.h"
#include "utils/snapmgr.h"

/* interim: replaced by src/backend/utils/time/snapmgr.cpp */
void
SnapshotSetCommandId(CommandId curcid)
{
	(void) curcid;
}

/* interim: replaced by src/backend/utils/time/snapmgr.cpp */
void
AtSubCommit_Snapshot(int level)
{
	(void) level;
}

/* interim: replaced by src/backend/utils/time/snapmgr.cpp */
void
AtSubAbort_Snapshot(int level)
{
	(void) level;
}

/* interim: replaced by src/backend/utils/time/snapmgr.cpp */
void
AtEOXact_Snapshot(bool committing)
{
	(void) committing;
}

/* interim: replaced by src/backend/utils/time/snapmgr.cpp */
bool
XactHasExportedSnapshots(void)
{
	return false;
}

/* interim: replaced by src/backend/utils/time/combocid.cpp */
void
AtEOXact_ComboCid(void)
{
}
