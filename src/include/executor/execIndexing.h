/*
 * execIndexing.h
 *	  The indexes of a result relation (execIndexing.cpp).
 */
#ifndef VQ_EXECUTOR_EXECINDEXING_H
#define VQ_EXECUTOR_EXECINDEXING_H

#include "c.h"

#include "access/skey.h"
#include "nodes/vq_list.h"
#include "utils/relcache.h"

struct ExecutorState;
struct IndexInfo;
struct ResultRelInfo;
struct TupleTableSlot;

/*
 * Opens the result relation's indexes (row-exclusive) with their
 * descriptions; closes them again.
 */
extern void ExecOpenIndices(ResultRelInfo *resultRelInfo);
extern void ExecCloseIndices(ResultRelInfo *resultRelInfo);

/*
 * Makes the index entries of a new row (tupleid) of the state's active
 * result relation, checking immediate unique and exclusion constraints;
 * returns the OIDs of the indexes whose deferrable constraint may be
 * violated and must be checked again later.
 */
extern List *ExecInsertIndexTuples(TupleTableSlot *slot, ItemPointer tupleid, ExecutorState *estate);

/*
 * True when no other row conflicts with the index values of row tupleid
 * under the index's exclusion constraint.  A conflict is an ERROR 23P01
 * (worded for a new constraint when newIndex) unless errorOK, which
 * only makes the result false.  Waits for a transaction in progress that
 * wrote a conflicting row.
 */
extern bool check_exclusion_constraint(Relation heap, Relation index, IndexInfo *indexInfo, ItemPointer tupleid,
									   Datum *values, bool *isnull, ExecutorState *estate, bool newIndex,
									   bool errorOK);

#endif							/* VQ_EXECUTOR_EXECINDEXING_H */
