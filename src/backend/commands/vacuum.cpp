/*
 * vacuum.cpp
 *	  Services of the vacuum command used by the access methods' passes.
 */
#include "vortaq.h"

#include "commands/vacuum.h"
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
