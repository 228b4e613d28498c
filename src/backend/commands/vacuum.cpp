/*
 * vacuum.cpp
 *	  Services of the vacuum command used by the access methods' passes.
 */
#include "vortaq.h"

#include "commands/vacuum.h"
#include "tcop/utility.h"
#include "miscadmin.h"

/*
 * A pending cancel or termination is served here.
 * The cost-based sleep is missing (no cost is counted).
 * stand-in [vacuum-cost-delay] until the vacuum command
 */
void
vacuum_delay_point(void)
{
	InterruptCheck();
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
vacuum(VacuumAnalyzeStmt *stmt, Oid, bool, BufferRing *, bool, bool)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}
