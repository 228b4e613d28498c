/*
 * index.h
 *	  Index creation and building: the catalog rows of a new index, its
 *	  build through the access method over a scan of the table, the key
 *	  values of a table row, the statistics in the class rows; and the
 *	  process's record of the index being rebuilt, which catalog scans
 *	  consult so that they never read an index whose contents are replaced.
 */
#ifndef VQ_CATALOG_INDEX_H
#define VQ_CATALOG_INDEX_H

#include "c.h"

#include "access/htup.h"
#include "nodes/execnodes.h"
#include "nodes/vq_list.h"
#include "utils/relcache.h"

struct ExecutorState;
struct TupleTableSlot;

/* What an access method's build procedure returns. */
struct IndexBuildCounts
{
	double		heap_tuples;	/* heap rows seen */
	double		index_tuples;	/* index entries made */
};

/*
 * Called by IndexBuildHeapScan for every row to index: the row (whose item
 * pointer is the one to index), its key values and null flags, whether it
 * is alive (takes part in uniqueness checks).
 */
typedef void (*IndexBuildCallback) (Relation index, HeapTuple htup, Datum *values, bool *isnull,
									bool tupleIsAlive, void *state);

/* Creates an index with its catalog rows and builds it (see the flags); returns its OID. */
extern Oid	index_create(Relation heapRelation, const char *indexRelationName, Oid indexRelationId,
						 Oid relFileNode, IndexInfo *indexInfo, List *indexColNames,
						 Oid accessMethodObjectId, Oid tableSpaceId, const Oid *collationObjectId,
						 const Oid *classObjectId, const int16 *coloptions, Datum reloptions,
						 bool isprimary, bool isconstraint, bool deferrable, bool initdeferred,
						 bool allow_system_table_mods, bool skip_build, bool concurrent,
						 bool is_internal);

/* Makes the constraint row of an index that implements PRIMARY KEY, UNIQUE or EXCLUDE. */
extern void index_constraint_create(Relation heapRelation, Oid indexRelationId, IndexInfo *indexInfo,
									const char *constraintName, char constraintType,
									bool deferrable, bool initdeferred, bool mark_as_primary,
									bool update_index_row, bool remove_old_dependencies,
									bool allow_system_table_mods, bool is_internal);

extern void index_check_primary_key(Relation heapRel, IndexInfo *indexInfo, bool is_alter_table);

/* The IndexInfo of an open index. */
/* Removes the index: its catalog rows, its file at commit, its cache entry (concurrent: in steps that commit). */
extern void index_drop(Oid indexId, bool concurrent);

extern IndexInfo *BuildIndexInfo(Relation index);

/* The key values of the row in the slot, one per index column. */
extern void FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, ExecutorState *estate,
						   Datum *values, bool *isnull);

/* Fills the index through its access method and updates both class rows' statistics. */
extern void index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo,
						bool isprimary, bool isreindex);

/* Scans the table and hands each row to index to the callback; returns the rows counted. */
extern double IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo,
								 bool allow_sync, IndexBuildCallback callback, void *callback_state);

/*
 * Updates relhasindex, relhaspkey, reltoastidxid and (reltuples >= 0) the
 * page and row counts of the relation's class row in place.
 */
extern void index_update_stats(Relation rel, bool hasindex, bool isprimary, Oid reltoastidxid,
							   double reltuples);

/* The change index_set_state_flags makes to an index's live, ready and valid flags. */
enum IndexStateChange : int32
{
	VQ_INDEX_SET_READY = 0,		/* indisready */
	VQ_INDEX_SET_VALID = 1,		/* indisvalid */
	VQ_INDEX_CLEAR_VALID = 2,	/* neither indisvalid nor indisclustered */
	VQ_INDEX_SET_DEAD = 3,		/* neither indisready nor indislive */
};

/* Applies the change to the index's vq_index row in place (it outlives an abort). */
extern void index_set_state_flags(Oid indexId, IndexStateChange action);
/*
 * Adds to an index built concurrently (ready for inserts by now) the rows
 * visible to snapshot that it has no entry for: the rows written between
 * its build and the moment it became ready.
 */
extern void validate_index(Oid heapId, Oid indexId, Snapshot snapshot);

/* The table of the index; 0 when there is no such index and missing_ok. */
extern Oid	IndexGetRelation(Oid indexId, bool missing_ok);

/*
 * Removes the index with its file and catalog rows (its dependency rows
 * are the caller's); concurrent: without blocking writers of the table,
 * committing the transaction twice on the way.
 */
extern void index_drop(Oid indexId, bool concurrent);

/* Whether the index is the one this process is rebuilding. */
extern bool ReindexIsProcessingIndex(Oid indexOid);
/* Whether the table is the one whose index this process is rebuilding. */
extern bool ReindexIsProcessingHeap(Oid heapOid);

/* Records the table and index being rebuilt ("cannot reindex while reindexing" when one is). */
extern void SetReindexProcessing(Oid heapOid, Oid indexOid);
/* Records that none is. */
extern void ClearReindexProcessing(void);
/* Records the indexes a reindex_relation will rebuild ("cannot reindex while reindexing" when some are). */
extern void SetReindexPending(List *indexes);
/* Takes the index off the pending list. */
extern void DropReindexPending(Oid indexOid);
/* Empties the pending list. */
extern void ClearReindexPending(void);

/*
 * Rebuilds the index from its table into a new file; skip_constraint_checks:
 * uniqueness and exclusion are not enforced (and the index's flags stay).
 */
extern void reindex_index(Oid indexId, bool skip_constraint_checks);

/* Flags of reindex_relation. */
enum : int
{
	REINDEX_REL_PROCESS_TOAST = 0x1,	/* the TOAST table's indexes too */
	REINDEX_REL_SUPPRESS_INDEX_USE = 0x2,	/* no index of the table is used until rebuilt */
	REINDEX_REL_CHECK_CONSTRAINTS = 0x4,	/* enforce unique and exclusion constraints */
};

/* Rebuilds every index of the table; whether it (or its TOAST table) had any. */
extern bool reindex_relation(Oid relid, int flags);

/* Binary-upgrade preset (0: none): the OID of the next index, taken once by index_create. */
extern Oid	binary_upgrade_next_index_vq_class_oid;

#endif /* VQ_CATALOG_INDEX_H */
