/*
 * planmain.h
 *	  The join-tree planning entry: base relations, their target lists and
 *	  lateral references, the deconstruction of the join tree into
 *	  qualifier lists and outer-join constraints.
 */
#ifndef VQ_OPTIMIZER_PLANMAIN_H
#define VQ_OPTIMIZER_PLANMAIN_H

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

/*
 * Marks the column references and placeholders of vars as needed by the
 * relations where_needed (non-empty), adding columns to their relations'
 * target lists on first need.
 */
extern void add_vars_to_targetlist(PlannerInfo *root, List *vars, Relids where_needed,
								   bool create_new_ph);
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

/* A Result node over subplan (none: an input-less Result). */
extern Result *make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan);
/* A Material node above a finished plan, with its costs and parameter sets. */
extern Plan *materialize_finished_plan(Plan *subplan);
/* The modification node over one plan per result relation. */
extern ModifyTable *make_modifytable(PlannerInfo *root, CmdType operation, bool canSetTag,
									 List *resultRelations, List *subplans, List *returningLists,
									 List *rowMarks, int epqParam);

#endif							/* VQ_OPTIMIZER_PLANMAIN_H */
