/*
 * cluster.h
 *	  CLUSTER and VACUUM FULL: the statement's entry point and the rewrite
 *	  of one table.
 */
#ifndef VQ_COMMANDS_CLUSTER_H
#define VQ_COMMANDS_CLUSTER_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void cluster(ClusterTableStmt *stmt, bool isTopLevel);

/*
 * Rewrites table tableOid (in the order of index indexOid when valid) with
 * the freeze ages given; the caller holds AccessExclusiveLock on it.
 */
extern void cluster_rel(Oid tableOid, Oid indexOid, bool recheck, bool verbose, int freeze_min_age,
						int freeze_table_age, int multixact_freeze_min_age, int multixact_freeze_table_age);

#endif /* VQ_COMMANDS_CLUSTER_H */
