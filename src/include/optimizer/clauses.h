/*
 * clauses.h
 *	  The planner's routines over qualifier clauses: construction and
 *	  inspection of operator and boolean clauses, and the tests and
 *	  collectors over expressions that analysis and planning ask.
 */
#ifndef VQ_CLAUSES_H
#define VQ_CLAUSES_H

#include "nodes/primnodes.h"
#include "nodes/relation.h"

struct PlannerInfo;

/* Aggregate counts and costs of a query level; the caller zeroes it, calls add to it. */
struct AggregateCostSummary
{
	int32		aggregate_count;	/* aggregate calls */
	int32		ordered_aggregate_count;	/* with ORDER BY or DISTINCT inputs */
	EvalCost	transition_cost;	/* start-up and per input row */
	Cost		final_cost;			/* per group */
	uint64		transition_space;	/* bytes of transition state per group */
};

/* The window functions of an expression, by window reference number. */
struct WindowFunctionLists
{
	int32		function_count;		/* total number of window functions */
	uint32		max_winref;			/* highest window reference allowed */
	List	  **by_winref;			/* max_winref + 1 lists of WindowFunc */
};

/* Constructors and accessors. */
extern Expr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop,
						   Expr *rightop, Oid opcollid, Oid inputcollid);
/* The first and second argument of an operator call, or null when it has none. */
extern Node *get_leftop(const Expr *clause);
extern Node *get_rightop(const Expr *clause);
extern bool not_clause(Node *clause);
extern bool or_clause(Node *clause);
extern bool and_clause(Node *clause);
extern Expr *make_notclause(Expr *notclause);
extern Expr *get_notclausearg(Expr *notclause);
extern Expr *make_orclause(List *orclauses);
extern Expr *make_andclause(List *andclauses);
extern Node *make_and_qual(Node *qual1, Node *qual2);
extern Expr *make_ands_explicit(List *andclauses);
/*
 * The clause as an implicit-AND list: empty for null or a non-null constant
 * TRUE, the arguments of a top-level AND, else the clause alone.
 */
extern List *make_ands_implicit(Expr *clause);
extern void CommuteOpExpr(OpExpr *clause);
extern void CommuteRowCompareExpr(RowCompareExpr *clause);
extern Node *strip_implicit_coercions(Node *node);
extern bool row_field_type_matches(Oid rowtypeid, int fieldnum, Oid expectedtype,
								   int32 expectedtypmod, Oid expectedcollation);

/* Tests and collectors. */
extern bool contain_agg_clause(Node *clause);
extern bool contain_window_function(Node *clause);
extern WindowFunctionLists *find_window_functions(Node *clause, uint32 maxWinRef);
extern void count_agg_clauses(PlannerInfo *root, Node *clause, AggregateCostSummary *costs);
extern double expression_returns_set_rows(Node *clause);
extern double tlist_returns_set_rows(List *tlist);
extern bool contain_subplans(Node *clause);
extern bool contain_mutable_functions(Node *clause);
extern bool contain_volatile_functions(Node *clause);
extern bool contain_nonstrict_functions(Node *clause);
extern bool contain_leaky_functions(Node *clause);
extern Relids find_nonnullable_rels(Node *clause);
extern List *find_nonnullable_vars(Node *clause);
extern Var *find_forced_null_var(Node *clause);
extern List *find_forced_null_vars(Node *clause);
extern bool is_pseudo_constant_clause(Node *clause);
extern bool is_pseudo_constant_clause_relids(Node *clause, Relids relids);
extern int	NumRelids(Node *clause);

extern Node *eval_const_expressions(PlannerInfo *root, Node *node);

#endif /* VQ_CLAUSES_H */
