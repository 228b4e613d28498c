/*
 * execGrouping.h
 *	  Row-level machinery the plan nodes share: comparing and hashing rows
 *	  on key columns and the hash table of row groups; the junk filter that
 *	  takes internal columns off a row; the lookup behind WHERE CURRENT OF;
 *	  and the generic scan loop (fetch, qualify, project) of every scan node.
 */
#ifndef VQ_EXECUTOR_EXECGROUPING_H
#define VQ_EXECUTOR_EXECGROUPING_H

#include "nodes/execnodes.h"
#include "nodes/primnodes.h"
#include "storage/itemptr.h"

/*
 * Grouping support.  Key columns are compared from the last to the first;
 * two nulls are equal, a null and a value are not.
 */
extern bool execTuplesMatch(TupleTableSlot *first, TupleTableSlot *second, int32 count,
							int16 *columns, FunctionLookupInfo *eq_functions, MemoryContext temp);
/* True only when some key column is non-null in both rows and its equality is false. */
extern bool execTuplesUnequal(TupleTableSlot *first, TupleTableSlot *second, int32 count,
							  int16 *columns, FunctionLookupInfo *eq_functions, MemoryContext temp);
extern FunctionLookupInfo *execTuplesMatchPrepare(int32 count, Oid *eq_operators);
extern void execTuplesHashPrepare(int32 count, Oid *eq_operators, FunctionLookupInfo **eq_functions,
								  FunctionLookupInfo **hash_functions);

/*
 * A hash table of row groups in table_memory; entries are entry_size
 * bytes, the first row's copy first, the caller's data (zeroed) behind it.
 */
extern TupleHashTable *BuildTupleHashTable(int32 count, int16 *columns, FunctionLookupInfo *eq_functions,
										   FunctionLookupInfo *hash_functions, int32 buckets,
										   Size entry_size, MemoryContext table_memory,
										   MemoryContext temp_memory);
/* The group of the row; with created given, made when missing. */
extern TupleHashEntry *LookupTupleHashEntry(TupleHashTable *table, TupleTableSlot *slot, bool *created);
/* Finds only, with functions for a row of another type than the stored rows. */
extern TupleHashEntry *FindTupleHashEntry(TupleHashTable *table, TupleTableSlot *slot,
										  FunctionLookupInfo *eq_functions,
										  FunctionLookupInfo *hash_functions);

/* Junk filter (execJunk.cpp). */
extern JunkFilter *ExecInitJunkFilter(List *target_list, bool has_oid, TupleTableSlot *slot);
extern JunkFilter *ExecInitJunkFilterConversion(List *target_list, TupleDesc clean, TupleTableSlot *slot);
/* The resno of the first junk entry named name, or 0. */
extern int16 ExecFindJunkAttribute(JunkFilter *filter, const char *name);
extern int16 ExecFindJunkAttributeInTlist(List *target_list, const char *name);
extern Datum ExecGetJunkAttribute(TupleTableSlot *slot, int16 column, bool *is_null);
/* The row without its junk columns, in the filter's result slot. */
extern TupleTableSlot *ExecFilterJunk(JunkFilter *filter, TupleTableSlot *slot);

/*
 * WHERE CURRENT OF (execCurrent.cpp): true and the tuple id of the row the
 * cursor stands on in table, or false when it stands on no row of it.
 */
extern bool execCurrentOf(CurrentOfExpr *expr, ExprContext *econtext, Oid table, ItemPointer out);

/*
 * The scan loop (execScan.cpp).  The fetch function returns the node's
 * next raw row in its scan slot (empty at the end); the recheck function
 * tests a substituted row of a recheck against the node's access
 * conditions.
 */
typedef TupleTableSlot *(*ScanFetchFunction) (ScanState *node);
typedef bool (*ScanRecheckFunction) (ScanState *node, TupleTableSlot *slot);

extern TupleTableSlot *ExecScan(ScanState *node, ScanFetchFunction fetch, ScanRecheckFunction recheck);
extern void ExecScanReScan(ScanState *node);
extern void ExecAssignScanProjectionInfo(ScanState *node);
/* Whether the node's target list returns its scan row unchanged (so it needs no projection). */
extern bool vq_scan_returns_scan_row(ScanState *node);

/*
 * What every scan node does first and last: the head of the state (tag,
 * plan, executor state), its expression context, target list and
 * qualification states and its result and scan slots; and at the end the
 * context unlinked and both slots cleared.
 */
extern void vq_scan_init_head(ScanState *scanstate, NodeTag tag, Scan *plan, ExecutorState *estate);
extern void vq_scan_end_head(ScanState *scanstate);
/* The recheck of a scan whose rows carry no access condition of its own: every row passes. */
extern bool vq_scan_recheck_accepts(ScanState *node, TupleTableSlot *slot);

#endif /* VQ_EXECUTOR_EXECGROUPING_H */
