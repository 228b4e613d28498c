/*
 * cluster.h
 *	  CLUSTER and VACUUM FULL: the statement's entry point and the rewrite
 *	  of one table.
 */
#ifndef VQ_COMMANDS_CLUSTER_H
#define VQ_COMMANDS_CLUSTER_H

#include "access/multixact.h"
#include "nodes/parsenodes.h"

struct HeapTupleData;
struct RelationData;

/* Entry points of the utility statements (the dispatcher's calls). */
extern void cluster(ClusterTableStmt *stmt, bool isTopLevel);

/*
 * Rewrites table tableOid (in the order of index indexOid when valid) with
 * the freeze ages given; the caller holds AccessExclusiveLock on it.
 */
extern void cluster_rel(Oid tableOid, Oid indexOid, bool recheck, bool verbose, int freeze_min_age,
						int freeze_table_age, int multixact_freeze_min_age, int multixact_freeze_table_age);

/* The checks an index must pass before a table is clustered on it; the index stays locked in lockmode. */
extern void check_index_is_clusterable(RelationData *OldHeap, Oid indexOid, bool recheck, int32 lockmode);
/* Marks the index as the table's clustered one (none: clears every mark). */
extern void mark_index_clustered(RelationData *rel, Oid indexOid, bool is_internal);

/*
 * The transient table of a rewrite ("vq_temp_<OID>"): the old table's
 * columns, kind, persistence and options, with a TOAST table when the old
 * one has one; returns its OID.
 */
/* A copy of the class row of relid, to change and write back ("cache lookup failed" when missing). */
extern HeapTupleData *vq_class_row_copy(Oid relid);

extern Oid	make_new_heap(Oid OIDOldHeap, Oid NewTableSpace);
/*
 * Swaps the transient table's storage in under the old table's OID,
 * rebuilds the indexes and drops the transient table with the old files.
 */
extern void finish_heap_swap(Oid OIDOldHeap, Oid OIDNewHeap, bool is_system_catalog, bool swap_toast_by_content,
							 bool check_constraints, bool is_internal, TransactionId frozenXid,
							 MultiXactId cutoffMulti);

#endif /* VQ_COMMANDS_CLUSTER_H */
