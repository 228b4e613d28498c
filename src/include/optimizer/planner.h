/*
 * planner.h
 *	  The planner's entry: one planning run per query (`planner`), one query
 *	  level at a time (`subquery_planner`), the preprocessing every
 *	  expression of a level goes through, and the row marks of a level.
 */
#ifndef VQ_OPTIMIZER_PLANNER_H
#define VQ_OPTIMIZER_PLANNER_H

#include "nodes/relation.h"

/* Kinds of the per-expression preprocessing of one query level. */
enum VqExprKind : int32
{
	VQ_EXPRKIND_QUAL = 0,		/* WHERE, JOIN/ON, HAVING */
	VQ_EXPRKIND_TARGET = 1,		/* target list, RETURNING list */
	VQ_EXPRKIND_RTFUNC = 2,		/* call of a non-lateral function entry */
	VQ_EXPRKIND_RTFUNC_LATERAL = 3,
	VQ_EXPRKIND_VALUES = 4,		/* lists of a non-lateral VALUES entry */
	VQ_EXPRKIND_VALUES_LATERAL = 5,
	VQ_EXPRKIND_LIMIT = 6,		/* LIMIT, OFFSET, window frame offsets */
	VQ_EXPRKIND_APPINFO = 7,	/* translated_vars of append_rel_list */
	VQ_EXPRKIND_PHV = 8,		/* placeholder out of a lateral subquery */
};

/* Replaces standard_planner when set. */
typedef PlannedStmt *(*planner_hook_type) (Query *parse, int cursorOptions,
										   ParamList *boundParams);
extern planner_hook_type planner_hook;

extern PlannedStmt *planner(Query *parse, int cursorOptions, ParamList *boundParams);
extern PlannedStmt *standard_planner(Query *parse, int cursorOptions, ParamList *boundParams);

/*
 * Plans one query level under glob; parent_info is the enclosing level
 * (null at the top).  tuple_fraction: 0 all rows, below 1 a fraction, 1 or
 * more an absolute count.  When out_info is given the level's PlannerInfo
 * is stored there.  The Query is rewritten in place.
 */
extern Plan *subquery_planner(PlannerGlobal *glob, Query *parse, PlannerInfo *parent_info,
							  bool hasRecursion, double tuple_fraction,
							  PlannerInfo **out_info);

/* The preprocessing of one expression of the level; null gives null. */
extern Node *prepare_query_expression(PlannerInfo *root, Node *expr, VqExprKind kind);
/* Preprocesses the quals of every FromExpr and JoinExpr below jtnode, in place. */
extern void preprocess_qual_conditions(PlannerInfo *root, Node *jtnode);
/* The placeholder kind of preprocessing (placeholders of lateral subqueries). */
extern Expr *preprocess_phv_expression(PlannerInfo *root, Expr *expr);

/* Constant folding and operator function identifiers, for expressions outside queries. */
extern Expr *expression_planner(Expr *expr);

/* True only for a Result whose constant qual is one non-null constant false. */
extern bool is_dummy_plan(Plan *plan);

/* UPDATE or DELETE of an inheritance set: each member planned as the target. */
extern Plan *plan_inherited_modification(PlannerInfo *root);

/* Builds root->rowMarks for the level (locking clauses, UPDATE, DELETE). */
extern void build_plan_rowmarks(PlannerInfo *root);
/* The first mark of rowmarks with that range-table index, or null. */
extern PlanRowMark *get_plan_rowmark(List *rowmarks, uint32 rtindex);

/* Whether a sequential scan and a sort of the table beat a full scan of the index (CLUSTER's choice). */
extern bool plan_cluster_use_sort(Oid tableOid, Oid indexOid);

#endif							/* VQ_OPTIMIZER_PLANNER_H */
