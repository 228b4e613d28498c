/*
 * planmain.h
 *	  The join-tree planning entry: base relations, their target lists and
 *	  lateral references, the deconstruction of the join tree into
 *	  qualifier lists and outer-join constraints.
 */
#ifndef VQ_OPTIMIZER_PLANMAIN_H
#define VQ_OPTIMIZER_PLANMAIN_H

#include "nodes/plannodes.h"
#include "nodes/relation.h"

/* Bounds on how much of the written join structure one join search sees. */
extern int	from_collapse_limit;
extern int	join_collapse_limit;

/* Sets the wanted sort orders of the level once equivalence classes are complete. */
typedef void (*query_pathkeys_callback) (PlannerInfo *root, void *extra);

/*
 * Plans the join tree of one query level: the cheapest path, the cheapest
 * path already in query_pathkeys order (none when that is the cheapest one
 * or sorting the cheapest is cheaper) and the estimated number of groups.
 */
extern void query_planner(PlannerInfo *root, List *tlist, double tuple_fraction,
						  double limit_tuples, query_pathkeys_callback qp_callback,
						  void *qp_extra, Path **cheapest_path, Path **sorted_path,
						  double *num_groups);

/* ---- base relations, target lists and lateral references ---- */

extern void add_base_rels_to_query(PlannerInfo *root, Node *jtnode);
extern void build_base_rel_tlists(PlannerInfo *root, List *final_tlist);

struct AggregateCostSummary;
struct WindowFunctionLists;

/* The plan of a path tree, in planner form. */
extern Plan *create_plan(PlannerInfo *root, Path *best_path);
/*
 * The same, for a caller that puts its own target list on the top node
 * whenever that node can project: a scan at the top is then given no
 * target list at all, since the caller's takes its place.
 */
extern Plan *create_plan_for_new_tlist(PlannerInfo *root, Path *best_path);

/*
 * The plan of the parts of one query level above its join tree (grouping,
 * DISTINCT, ORDER BY, row locking, LIMIT); root's query_pathkeys is left as
 * the plan's output order.
 */
extern Plan *grouping_planner(PlannerInfo *root, double tuple_fraction);
/* The tuple fraction LIMIT and OFFSET call for, and their estimates (-1: not estimable). */
extern double estimate_limit_fraction(PlannerInfo *root, double tuple_fraction, int64 *offset_est,
									  int64 *count_est);
extern bool query_needs_limit_node(Query *query);
/* Whether GROUP BY (DISTINCT) is better done by hashing than over sorted input. */
extern bool choose_hashed_grouping(PlannerInfo *root, double tuple_fraction, double limit_tuples,
								   double path_rows, int path_width, Path *cheapest_path, Path *sorted_path,
								   double dNumGroups, const AggregateCostSummary *agg_costs);
extern bool choose_hashed_distinct(PlannerInfo *root, double tuple_fraction, double limit_tuples,
								   double path_rows, int path_width, Cost cheapest_startup_cost,
								   Cost cheapest_total_cost, Cost sorted_startup_cost, Cost sorted_total_cost,
								   List *sorted_pathkeys, double dNumDistinctRows);
/* What compute_query_pathkeys_callback reads: the final target list and the active windows. */
struct QueryPathkeysInput
{
	List	   *tlist;
	List	   *activeWindows;
};
extern void compute_query_pathkeys_callback(PlannerInfo *root, void *extra);
/* The target list of the plan below the grouping node, with the grouping columns' positions. */
extern List *build_grouping_input_tlist(PlannerInfo *root, List *tlist, int16 **groupColIdx,
										bool *need_tlist_eval);
extern void locate_grouping_columns(PlannerInfo *root, List *tlist, List *sub_tlist, int16 *groupColIdx);
extern List *postprocess_setop_tlist(List *new_tlist, List *orig_tlist);
/* Reorders groupClause to share a prefix with ORDER BY, where that is possible. */
extern void align_groupclause_with_order(PlannerInfo *root);
/* 0-based position of tle's grouping clause in groupClause, or -1. */
extern int	find_grouping_column_position(Query *query, TargetEntry *tle);

/*
 * Window functions: the window clauses in use, in evaluation order (equal
 * orders next to each other); the target list of the plan below the
 * lowest WindowAgg; a window's sort order (partitioning, then ordering
 * columns); that order split back into partitioning and ordering columns
 * of the sort built for it; and the stack of WindowAgg nodes (with their
 * sorts) over plan, current_pathkeys following its output order.
 */
extern List *collect_active_windows(PlannerInfo *root, WindowFunctionLists *wflists);
extern List *build_window_input_tlist(PlannerInfo *root, List *tlist, List *activeWindows);
extern List *make_pathkeys_for_window(PlannerInfo *root, WindowClause *wc, List *tlist);
extern void get_column_info_for_window(PlannerInfo *root, WindowClause *wc, List *tlist, int numSortCols,
									   const int16 *sortColIdx, const Oid *sortOperators, int *partNumCols,
									   int16 **partColIdx,
									   Oid **partOperators, int *ordNumCols, int16 **ordColIdx,
									   Oid **ordOperators);
extern Plan *add_window_nodes(PlannerInfo *root, Plan *plan, List *tlist, List *activeWindows,
							  WindowFunctionLists *wflists, List **current_pathkeys);

/*
 * Constructors of the plan nodes that sit above a finished input plan.
 * Each fills the node's fields from its arguments and its cost head
 * (startup_cost, total_cost, plan_rows, plan_width) from the input's head.
 */
extern Result *make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan);
extern Append *make_append(List *appendplans, List *tlist);
extern RecursiveUnion *make_recursive_union(List *tlist, Plan *lefttree, Plan *righttree, int wtParam,
											List *distinctList, long numGroups);
extern SubqueryScan *make_subqueryscan(List *tlist, List *qpqual, uint32 scanrelid, Plan *subplan);
extern ForeignScan *make_foreignscan(List *tlist, List *qpqual, uint32 scanrelid, List *fdw_exprs,
									 List *fdw_private);
extern Sort *make_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, double limit_tuples);
extern Sort *make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree);
extern Sort *make_sort_from_groupcols(PlannerInfo *root, List *groupcls, int16 *grpColIdx, Plan *lefttree);
extern Sort *new_sort_node(PlannerInfo *root, Plan *lefttree, int numCols, int16 *sortColIdx,
						   Oid *sortOperators, Oid *collations, bool *nullsFirst, double limit_tuples);
extern Material *new_material_node(Plan *lefttree);
extern Plan *materialize_finished_plan(Plan *subplan);
extern Agg *make_agg(PlannerInfo *root, List *tlist, List *qual, AggStrategy aggstrategy,
					 const AggregateCostSummary *aggcosts, int numGroupCols, int16 *grpColIdx,
					 Oid *grpOperators, long numGroups, Plan *lefttree);
extern Group *make_group(PlannerInfo *root, List *tlist, List *qual, int numGroupCols, int16 *grpColIdx,
						 Oid *grpOperators, double numGroups, Plan *lefttree);
extern WindowAgg *make_windowagg(PlannerInfo *root, List *tlist, List *windowFuncs, uint32 winref,
								 int partNumCols, int16 *partColIdx, Oid *partOperators, int ordNumCols,
								 int16 *ordColIdx, Oid *ordOperators, int frameOptions, Node *startOffset,
								 Node *endOffset, Plan *lefttree);
extern Unique *make_unique(Plan *lefttree, List *distinctList);
extern SetOp *make_setop(SetOpCmd cmd, SetOpStrategy strategy, Plan *lefttree, List *distinctList,
						 int16 flagColIdx, int firstFlag, long numGroups, double outputRows);
extern LockRows *make_lockrows(Plan *lefttree, List *rowMarks, int epqParam);
extern Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int64 offset_est,
						 int64 count_est);
extern ModifyTable *make_modifytable(PlannerInfo *root, CmdType operation, bool canSetTag,
									 List *resultRelations, List *subplans, List *returningLists,
									 List *rowMarks, int epqParam);
extern Hash *new_hash_node(Plan *lefttree, Oid skewTable, int16 skewColumn, bool skewInherit,
						   Oid skewColType, int32 skewColTypmod);

/*
 * Sort columns for pathkeys over lefttree's output; returns the input plan,
 * which may be a new Result (or lefttree with resjunk entries added) when a
 * key is computed rather than found in the target list.
 */
extern Plan *prepare_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, Relids relids,
										const int16 *reqColIdx, bool adjust_tlist_in_place, int *p_numsortkeys,
										int16 **p_sortColIdx, Oid **p_sortOperators, Oid **p_collations,
										bool **p_nullsFirst);
/* Whether the node can compute a target list of its own (else a Result goes above it). */
extern bool is_projection_capable_plan(Plan *plan);

/*
 * Adds the evaluation cost of tlist, and the row growth of a set-returning
 * target list, to the plan node.
 */
extern void add_tlist_costs_to_plan(PlannerInfo *root, Plan *plan, List *tlist);
/* Whether every entry of tlist is a plain column or a constant, which add_tlist_costs_to_plan charges nothing. */
extern bool tlist_costs_nothing(List *tlist);

/*
 * Marks the column references and placeholders of vars as needed by the
 * relations where_needed (non-empty), adding columns to their relations'
 * target lists on first need.
 */
extern void add_vars_to_targetlist(PlannerInfo *root, List *vars, Relids where_needed,
								   bool create_new_ph);
extern void add_var_needed_as_first_member(PlannerInfo *root, Var *var, EquivalenceClass *ec, Relids earlier);
extern void find_lateral_references(PlannerInfo *root);
extern void create_lateral_join_info(PlannerInfo *root);
extern void record_lateral_reference(PlannerInfo *root, Relids lhs, Relids rhs);

/* ---- join-tree deconstruction and qualifier distribution ---- */

extern List *deconstruct_jointree(PlannerInfo *root);
extern void distribute_qual_to_rels(PlannerInfo *root, Node *clause, bool is_deduced,
									bool below_outer_join, JoinType jointype, Relids qualscope,
									Relids ojscope, Relids outerjoin_nonnullable,
									Relids deduced_nullable_relids, List **deferred);
extern SpecialJoinInfo *make_outerjoininfo(PlannerInfo *root, Relids left_rels,
										   Relids right_rels, Relids inner_join_rels,
										   JoinType jointype, List *clause);
extern void distribute_restrictinfo_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo);
extern void process_implied_equality(PlannerInfo *root, Oid opno, Oid collation, Expr *item1,
									 Expr *item2, Relids qualscope, Relids nullable_relids,
									 bool below_outer_join, bool both_const);
extern RestrictInfo *build_implied_join_equality(Oid opno, Oid collation, Expr *item1,
												 Expr *item2, Relids qualscope,
												 Relids nullable_relids);
extern void mark_mergejoinable(RestrictInfo *restrictinfo);
extern void mark_hashjoinable(RestrictInfo *restrictinfo);
extern bool compute_outerjoin_delay(PlannerInfo *root, Relids *relids_p,
									Relids *nullable_relids_p, bool is_pushed_down);
extern bool equivalence_sides_undelayed(PlannerInfo *root, RestrictInfo *rinfo);
extern bool is_redundant_antijoin_null_test(PlannerInfo *root, Node *clause);

/* ---- removal of useless left joins ---- */

extern List *remove_useless_joins(PlannerInfo *root, List *joinlist);

struct AggregateCostSummary;

/* Plan creation: what the builders of every path kind share. */
extern Plan *create_plan_recurse(PlannerInfo *root, Path *best_path);
extern List *path_target_list(PlannerInfo *root, Path *path);
extern void narrow_scan_tlist(PlannerInfo *root, Plan *plan, Path *path);
extern List *sort_quals_by_cost(PlannerInfo *root, List *clauses);
extern Plan *add_gating_result(PlannerInfo *root, Plan *plan, List *clauses);
extern void costs_from_path(Plan *dest, Path *src);
extern void costs_from_plan(Plan *dest, Plan *src);

/*
 * Join plans and outer references of parameterised paths; index, index-only
 * and bitmap scans.
 */
extern Plan *create_join_plan(PlannerInfo *root, JoinPath *best_path);
extern Node *substitute_outer_refs(PlannerInfo *root, Node *expr);
extern void process_subquery_nestloop_params(PlannerInfo *root, List *subplan_params);
/* Bare clauses with the outer input's operand on the left (commuted copies where needed). */
extern List *outer_side_left_clauses(List *clauses, Relids outer_relids);
extern NestLoop *new_nestloop_node(List *tlist, List *joinclauses, List *otherclauses, List *nestParams,
								   Plan *lefttree, Plan *righttree, JoinType jointype);
extern MergeJoin *new_mergejoin_node(List *tlist, List *joinclauses, List *otherclauses, List *mergeclauses,
									 Oid *mergeFamilies, Oid *mergeCollations, int32 *mergeStrategies,
									 bool *mergeNullsFirst, Plan *lefttree, Plan *righttree, JoinType jointype);
extern HashJoin *new_hashjoin_node(List *tlist, List *joinclauses, List *otherclauses, List *hashclauses,
								   Plan *lefttree, Plan *righttree, JoinType jointype);
extern Plan *build_indexscan(PlannerInfo *root, IndexPath *best_path, List *tlist, List *scan_clauses,
							 bool indexonly);
extern Plan *build_bitmap_heapscan(PlannerInfo *root, BitmapHeapPath *best_path, List *tlist,
								   List *scan_clauses);
/*
 * The plan of one node of a bitmap tree, with the conditions a row of a
 * lossy page must be rechecked against (*qual), the index conditions it
 * enforces (*indexqual) and the classes of the latter (*indexECs).
 */
extern Plan *create_bitmap_subplan(PlannerInfo *root, Path *bitmapqual, List **qual, List **indexqual,
								   List **indexECs);

#endif							/* VQ_OPTIMIZER_PLANMAIN_H */
