/*
 * plankinds.h
 *	  Every plan kind in one row: what the executor calls for it, what the
 *	  planner may ask of it, and how EXPLAIN shows it.  The switches of the
 *	  executor's dispatch, of the planner's questions and EXPLAIN's table of
 *	  kinds are expanded from these rows.  docs/nodes.md lists what else a
 *	  new kind needs.
 *
 * No header is included: the rows name tags, records and routines that
 * each expanding file brings in itself.
 */
#ifndef VQ_NODES_PLANKINDS_H
#define VQ_NODES_PLANKINDS_H

/*
 * X(Kind, Fetch, Projects, Materializes, TextName, NodeType, Head, Details, Relation, Members, Output),
 * in tag order.  The plan record is Kind (tag T_Kind), its state record
 * KindExec (tag T_KindState); every kind has ExecInitKind, ExecEndKind and
 * ExecReScanKind.
 *   Fetch         row: the state hands out rows with ExecKind; multi: its
 *                 whole output at once with MultiExecKind; both: either.
 *   Projects      yes when the node can compute its own output list (the
 *                 planner adds a Result above a kind that cannot).
 *   Materializes  yes when the node keeps its whole output anyway, so a
 *                 rescan reads it again cheaply.
 *   TextName      EXPLAIN's name of the node in the text format; nullptr
 *                 where the node's operation or strategy chooses it.
 *   NodeType      EXPLAIN's "Node Type" in the other formats.
 *   Head          what EXPLAIN writes after the name (a NodeHead).
 *   Details       which conditions EXPLAIN lists, in order (a NodeDetails).
 *   Relation      yes when EXPLAIN collects the scanned relation's name.
 *   Members       yes when member plans, or a sub-plan, are children.
 *   Output        yes when EXPLAIN VERBOSE writes the output list.
 */
#define VQ_PLAN_KINDS(X) \
	X(Result, row, yes, no, "Result", "Result", none, result, no, no, yes) \
	X(ModifyTable, row, no, no, nullptr, "ModifyTable", modify_target, none, no, yes, yes) \
	X(Append, row, no, no, "Append", "Append", none, none, no, yes, no) \
	X(MergeAppend, row, no, no, "Merge Append", "Merge Append", none, merge_append, no, yes, no) \
	X(RecursiveUnion, row, no, no, "Recursive Union", "Recursive Union", none, none, no, no, no) \
	X(BitmapAnd, multi, yes, no, "BitmapAnd", "BitmapAnd", none, none, no, yes, yes) \
	X(BitmapOr, multi, yes, no, "BitmapOr", "BitmapOr", none, none, no, yes, yes) \
	X(SeqScan, row, yes, no, "Seq Scan", "Seq Scan", scan_target, scan_filter, yes, no, yes) \
	X(IndexScan, row, yes, no, "Index Scan", "Index Scan", index_scan, index_scan, yes, no, yes) \
	X(IndexOnlyScan, row, yes, no, "Index Only Scan", "Index Only Scan", index_scan, index_only_scan, yes, no, yes) \
	X(BitmapIndexScan, multi, yes, no, "Bitmap Index Scan", "Bitmap Index Scan", bitmap_index, bitmap_index_scan, \
	  no, no, yes) \
	X(BitmapHeapScan, row, yes, no, "Bitmap Heap Scan", "Bitmap Heap Scan", scan_target, bitmap_heap_scan, yes, no, \
	  yes) \
	X(TidScan, row, yes, no, "Tid Scan", "Tid Scan", scan_target, tid_scan, yes, no, yes) \
	X(SubqueryScan, row, yes, no, "Subquery Scan", "Subquery Scan", scan_target, scan_filter, yes, yes, yes) \
	X(FunctionScan, row, yes, yes, "Function Scan", "Function Scan", scan_target, function_scan, yes, no, yes) \
	X(ValuesScan, row, yes, no, "Values Scan", "Values Scan", scan_target, scan_filter, yes, no, yes) \
	X(CteScan, row, yes, yes, "CTE Scan", "CTE Scan", scan_target, scan_filter, yes, no, yes) \
	X(WorkTableScan, row, yes, yes, "WorkTable Scan", "WorkTable Scan", scan_target, scan_filter, yes, no, yes) \
	X(ForeignScan, row, yes, no, "Foreign Scan", "Foreign Scan", scan_target, foreign_scan, yes, no, yes) \
	X(NestLoop, row, yes, no, "Nested Loop", "Nested Loop", join, nest_loop, no, no, yes) \
	X(MergeJoin, row, yes, no, "Merge", "Merge Join", join, merge_join, no, no, yes) \
	X(HashJoin, row, yes, no, "Hash", "Hash Join", join, hash_join, no, no, yes) \
	X(Material, row, no, yes, "Materialize", "Materialize", none, none, no, no, yes) \
	X(Sort, row, no, yes, "Sort", "Sort", none, sort, no, no, yes) \
	X(Group, row, yes, no, "Group", "Group", none, upper_filter, no, no, yes) \
	X(Agg, row, yes, no, nullptr, "Aggregate", none, upper_filter, no, no, yes) \
	X(WindowAgg, row, yes, no, "WindowAgg", "WindowAgg", none, none, no, no, yes) \
	X(Unique, row, no, no, "Unique", "Unique", none, none, no, no, yes) \
	X(Hash, both, no, no, "Hash", "Hash", none, hash, no, no, yes) \
	X(SetOp, row, no, no, nullptr, "SetOp", set_op, none, no, no, yes) \
	X(LockRows, row, no, no, "LockRows", "LockRows", none, none, no, no, yes) \
	X(Limit, row, no, no, "Limit", "Limit", none, none, no, no, yes)

/*
 * X(Kind, Infix, Planner): the kinds whose state keeps a position, with
 * the infix of their Exec<Infix>MarkPos and Exec<Infix>RestrPos; Planner
 * yes when the planner may rely on it (the inner side of a merge join).
 */
#define VQ_MARK_PLAN_KINDS(X) \
	X(Result, Result, no) X(SeqScan, Seq, yes) X(IndexScan, Index, yes) X(IndexOnlyScan, IndexOnly, yes) \
	X(TidScan, Tid, yes) X(ValuesScan, Values, yes) X(Material, Material, yes) X(Sort, Sort, yes)

/*
 * Expansion on a column: VQ_PLAN_IF(yes, text) is text, VQ_PLAN_IF(no,
 * text) nothing, VQ_PLAN_UNLESS the other way round; VQ_PLAN_IF_ROW and
 * VQ_PLAN_IF_MULTI test a Fetch column; VQ_PLAN_BOOL turns yes and no into
 * true and false.
 */
#define VQ_PLAN_IF(flag, ...) VQ_PLAN_IF_##flag(__VA_ARGS__)
#define VQ_PLAN_IF_yes(...) __VA_ARGS__
#define VQ_PLAN_IF_no(...)
#define VQ_PLAN_UNLESS(flag, ...) VQ_PLAN_UNLESS_##flag(__VA_ARGS__)
#define VQ_PLAN_UNLESS_yes(...)
#define VQ_PLAN_UNLESS_no(...) __VA_ARGS__
#define VQ_PLAN_IF_ROW(fetch, ...) VQ_PLAN_ROW_##fetch(__VA_ARGS__)
#define VQ_PLAN_ROW_row(...) __VA_ARGS__
#define VQ_PLAN_ROW_multi(...)
#define VQ_PLAN_ROW_both(...) __VA_ARGS__
#define VQ_PLAN_IF_MULTI(fetch, ...) VQ_PLAN_MULTI_##fetch(__VA_ARGS__)
#define VQ_PLAN_MULTI_row(...)
#define VQ_PLAN_MULTI_multi(...) __VA_ARGS__
#define VQ_PLAN_MULTI_both(...) __VA_ARGS__
#define VQ_PLAN_BOOL(flag) VQ_PLAN_BOOL_##flag
#define VQ_PLAN_BOOL_yes true
#define VQ_PLAN_BOOL_no false

#endif							/* VQ_NODES_PLANKINDS_H */
