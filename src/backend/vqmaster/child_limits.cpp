/*
 * child_limits.cpp
 *	  How many children the supervisor can have alive at once: each
 *	  connection, autovacuum worker, the launcher and each background worker
 *	  counts twice, so that a child that is still ending does not keep a new
 *	  one from getting a slot.
 */
#include "vortaq.h"

#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/bgworker.h"

int
MaxLiveVqmasterChildren(void)
{
	return 2 * (MaxConnections + autovacuum_max_workers + 1 + GetNumShmemAttachedBgworkers());
}
