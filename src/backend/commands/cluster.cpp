/*
 * cluster.cpp
 *	  The statements of this command family.
 */
#include "vortaq.h"

#include "commands/cluster.h"

#include "tcop/utility.h"

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
cluster(ClusterTableStmt *, bool)
{
	vq_command_not_available("CLUSTER");
}

/* stand-in [command-entry-points] until the schema, data and session commands */
void
cluster_rel(Oid, Oid, bool, bool, int, int, int, int)
{
	vq_command_not_available("VACUUM FULL");
}
