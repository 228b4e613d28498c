/*
 * multixact.cpp
 *	  Multi-transactions.  Not built yet: cluster creation and start-up call
 *	  the bootstrap and the counter setters, which have no state to set.
 */
#include "vortaq.h"

#include "access/multixact.h"

/* stand-in [multixact] until multixacts */
void
BootStrapMultiXact(void)
{
}

void
MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset)
{
	(void) nextMulti;
	(void) nextMultiOffset;
}

void
SetMultiXactIdLimit(MultiXactId oldest_datminmxid, Oid oldest_datoid)
{
	(void) oldest_datminmxid;
	(void) oldest_datoid;
}

void
MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset)
{
	(void) minMulti;
	(void) minMultiOffset;
}

void
MultiXactAdvanceOldest(MultiXactId oldestMulti, Oid oldestMultiDB)
{
	(void) oldestMulti;
	(void) oldestMultiDB;
}

void
MultiXactSetSafeTruncate(MultiXactId safeTruncateMulti)
{
	(void) safeTruncateMulti;
}
