/*
 * plan_cluster.cpp
 *	  CLUSTER's choice between reading the table through its index and a
 *	  sequential scan followed by a sort.
 */
#include "vortaq.h"

#include "optimizer/planner.h"

/*
 * Always the index: without the cluster sort there is nothing to compare
 * its cost with.  Costing both ways is missing.
 * stand-in [cluster-sort-choice] until window planning and the CLUSTER sort choice
 */
bool
plan_cluster_use_sort(Oid tableOid, Oid indexOid)
{
	(void) tableOid;
	(void) indexOid;
	return false;
}
