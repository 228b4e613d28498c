/*
 * nodeIndexscan.h
 *	  The index scan: the table rows an index finds for the scan's
 *	  conditions, in index order; and the building of index scan keys from
 *	  index conditions, with the keys whose values are computed at run time
 *	  and the array keys stepped through by the executor, which the bitmap
 *	  index scan shares.
 */
#ifndef VQ_EXECUTOR_NODEINDEXSCAN_H
#define VQ_EXECUTOR_NODEINDEXSCAN_H

#include "access/genam.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/*
 * A scan key whose comparison value is not a constant: the key it fills,
 * the expression that computes the value, and whether the value may be
 * compressed or out of line (it is then detoasted before the index sees
 * it).
 */
struct RuntimeScanKey
{
	ScanKey		scan_key;
	ExpressionState *key_expr;
	bool		may_be_toasted;
};

/*
 * An array condition the index method cannot search itself: the key that
 * takes one element at a time, the array's expression, the next element
 * to take, the element count and the elements with their null flags.
 */
struct ArrayScanKey
{
	ScanKey		scan_key;
	ExpressionState *array_expr;
	int32		next_element;
	int32		element_count;
	Datum	   *elements;
	bool	   *element_nulls;
};

/*
 * What the index scan and the index-only scan share: the keys, the
 * run-time keys with their context, the index and its scan.
 */
struct VqIndexScanHead : ScanState
{
	ScanKey		scan_keys;
	int32		scan_key_count;
	ScanKey		order_keys;		/* ORDER BY operators */
	int32		order_key_count;
	RuntimeScanKey *runtime_keys;
	int32		runtime_key_count;
	bool		runtime_keys_ready; /* the run-time keys hold current values */
	ExprContext *runtime_context;	/* reset only at rescans; null without run-time keys */
	RelationData *index_relation;	/* null when only explaining */
	IndexScanDescriptor index_scan; /* null when only explaining */
};

struct IndexScanExec : VqIndexScanHead
{
	List	   *indexqualorig_states;	/* re-tests a row the index only possibly matched */
	bool		indexqualorig_ready;	/* indexqualorig_states made (at the first recheck) */
};

extern IndexScanExec *ExecInitIndexScan(IndexScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecIndexScan(IndexScanExec *node);
extern void ExecEndIndexScan(IndexScanExec *node);
extern void ExecReScanIndexScan(IndexScanExec *node);
extern void ExecIndexMarkPos(IndexScanExec *node);
extern void ExecIndexRestrPos(IndexScanExec *node);

/*
 * The scan keys of the index conditions quals (ordering operators when
 * is_order_by): one key per condition into *scan_keys and *scan_key_count;
 * keys with computed values are appended to *runtime_keys (of
 * *runtime_key_count, both in and out); array keys go to *array_keys, or
 * are refused when array_keys is null.
 */
extern void ExecIndexBuildScanKeys(PlanState *planstate, RelationData *index, List *quals, bool is_order_by,
								   ScanKey *scan_keys, int *scan_key_count, RuntimeScanKey **runtime_keys,
								   int *runtime_key_count, ArrayScanKey **array_keys, int *array_key_count);
/* Computes every run-time key's value in the context's per-row memory. */
extern void ExecIndexEvalRuntimeKeys(ExprContext *econtext, RuntimeScanKey *runtime_keys, int runtime_key_count);
/* Computes the arrays and sets each key to its first element; false when an array is null or empty. */
extern bool ExecIndexEvalArrayKeys(ExprContext *econtext, ArrayScanKey *array_keys, int array_key_count);
/* Steps to the next combination of elements, the last key fastest; false when all were taken. */
extern bool ExecIndexAdvanceArrayKeys(ArrayScanKey *array_keys, int array_key_count);

/* The direction an index plan of the given order is read in when the executor runs in direction. */
extern ScanDirection vq_index_scan_direction(ScanDirection direction, ScanDirection index_order);

/*
 * For both index scan kinds, once the common state is built: opens the
 * index, makes the condition and ordering keys, a run-time context when
 * there are run-time keys, begins the index scan (asking for the index
 * entries when want_index_tuple) and, when every key is constant, gives it
 * its keys.
 */
extern void vq_begin_index_scan(VqIndexScanHead *node, Oid indexid, List *indexqual, List *indexorderby,
								bool want_index_tuple);
/* Recomputes the run-time keys (when there are) and restarts the index scan with the keys. */
extern void vq_rescan_index_scan(VqIndexScanHead *node);
/* Whether the condition holds for the row in slot, evaluated in the node's own context. */
extern bool vq_index_recheck_row(ScanState *node, List *qual_states, TupleTableSlot *slot);
/* Ends the index scan, closes the index keeping its lock, and the table. */
extern void vq_end_index_scan(VqIndexScanHead *node);
/* Ends the scan and closes the index keeping its lock, each when there is one; both are forgotten. */
extern void vq_close_index_scan(IndexScanDescriptor *index_scan, RelationData **index_relation);

#endif							/* VQ_EXECUTOR_NODEINDEXSCAN_H */
