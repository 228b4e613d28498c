/*
 * prep.h
 *	  The planner's preprocessing of qualifiers.
 */
#ifndef VQ_OPTIMIZER_PREP_H
#define VQ_OPTIMIZER_PREP_H

#include "nodes/relation.h"

/*
 * The qualifier simplified after constant folding: constant arms of AND and
 * OR removed, AND/OR kept flat, conditions common to every arm of an OR
 * factored out; null for null.
 */
extern Expr *canonicalize_qual(Expr *qual);
/* An expression equivalent to NOT node, with the NOT pushed down where it can go. */
extern Node *negate_clause(Node *node);
/* The list with the arguments of nested AND (OR) nodes spliced in, recursively. */
extern List *flatten_and_args(List *andlist);
extern List *flatten_or_args(List *orlist);

/*
 * The target list of a query level completed for the executor: one entry per
 * column of the result table for INSERT and UPDATE, the junk columns of the
 * row marks, and the other relations' variables that RETURNING needs.
 */
extern List *preprocess_targetlist(PlannerInfo *root, List *tlist);
/* The target list with one entry per column of the result table, in column order. */
extern List *expand_targetlist(List *tlist, int command_type, uint32 result_relation,
							   List *range_table);

/*
 * The range-table indexes of the relations below a join-tree node: base
 * relations, and with include_joins the joins' own indexes too.
 */
extern Relids get_relids_in_jointree(Node *jtnode, bool include_joins);
/* The base relations below the join whose range-table index is joinrelid. */
extern Relids get_relids_for_join(PlannerInfo *root, int joinrelid);

/* Pull-up of sub-links in the level's join tree (the result is a FromExpr). */
extern void pull_up_sublinks(PlannerInfo *root);
/* Function entries whose set-returning SQL function can be inlined become subqueries. */
extern void inline_set_returning_functions(PlannerInfo *root);
/* The join tree with simple subqueries in FROM pulled up into it. */
extern Node *pull_up_subqueries(PlannerInfo *root, Node *jointree);
/* A query that is a simple UNION ALL becomes an append relation. */
extern void flatten_simple_union_all(PlannerInfo *root);
/* Outer joins whose nullable side is filtered by strict quals become plainer joins. */
extern void reduce_outer_joins(PlannerInfo *root);

/* Every inheritance entry present at the call becomes an append relation of its members. */
extern void expand_inherited_tables(PlannerInfo *root);

/* An expression or Query translated from the parent relation to the member of appinfo. */
extern Node *adjust_appendrel_attrs(PlannerInfo *root, Node *node, AppendRelInfo *appinfo);
/* The same through every level of nested append parents of a member relation. */
extern Node *adjust_appendrel_attrs_multilevel(PlannerInfo *root, Node *node, RelOptInfo *child_rel);

/*
 * The plan of the level's UNION, INTERSECT or EXCEPT tree; *sortClauses
 * receives the order of its result (empty when unordered).
 */
extern Plan *plan_set_operations(PlannerInfo *root, double tuple_fraction, List **sortClauses);

#endif /* VQ_OPTIMIZER_PREP_H */
