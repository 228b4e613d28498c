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

/*
 * What the function-property tests make of each node kind: the tables are
 * data (clauses.cpp), read by the tests' walkers; kinds not listed take
 * the rule's default (walk on, or leaky for the leak test).
 */
enum VqVolatilityRule : int32
{
	VQ_VOLATILITY_WALK = 0,			/* nothing here, look at the children */
	VQ_VOLATILITY_FUNCTION,			/* the called function */
	VQ_VOLATILITY_OPERATOR,			/* the operator's function */
	VQ_VOLATILITY_ARRAY_OPERATOR,	/* the operator's function of ANY/ALL */
	VQ_VOLATILITY_IO_COERCION,		/* result type's input and argument type's output function */
	VQ_VOLATILITY_ELEMENT_FUNCTION,	/* the element function, when set */
	VQ_VOLATILITY_ROW_OPERATORS,	/* every operator of the row comparison */
};

enum VqNonstrictRule : int32
{
	VQ_NONSTRICT_WALK = 0,
	VQ_NONSTRICT_ALWAYS,			/* may yield non-null from a null input */
	VQ_NONSTRICT_FUNCTION,			/* when the function is not strict */
	VQ_NONSTRICT_OPERATOR,			/* when the operator's function is not strict */
	VQ_NONSTRICT_ARRAY_OPERATOR,	/* unless a strict array operation */
	VQ_NONSTRICT_ASSIGNMENT,		/* an array element assignment */
	VQ_NONSTRICT_AND_OR,			/* AND and OR; NOT walks on */
};

enum VqLeakRule : int32
{
	VQ_LEAK_LEAKY = 0,				/* a kind outside the accepted set */
	VQ_LEAK_ACCEPTED,				/* walk on */
	VQ_LEAK_FUNCTION,				/* walk on when the function is leakproof */
	VQ_LEAK_OPERATOR,				/* the same for the operator's function */
	VQ_LEAK_ARRAY_OPERATOR,
	VQ_LEAK_ROW_OPERATORS,			/* every operator's function */
	VQ_LEAK_IO_COERCION,			/* both I/O functions */
	VQ_LEAK_ELEMENT_FUNCTION,		/* the element function, when set */
};

enum VqNonnullableRule : int32
{
	VQ_NONNULLABLE_NOTHING = 0,
	VQ_NONNULLABLE_VAR,				/* a Var of this level */
	VQ_NONNULLABLE_LIST,			/* union over the items */
	VQ_NONNULLABLE_STRICT_CALL,		/* the arguments of a strict call */
	VQ_NONNULLABLE_ARRAY_OPERATOR,	/* the arguments of a strict array operation */
	VQ_NONNULLABLE_BOOL,			/* AND, OR, NOT */
	VQ_NONNULLABLE_INNER,			/* the inner expression, same level flag */
	VQ_NONNULLABLE_IO_COERCION,		/* the argument */
	VQ_NONNULLABLE_NOT_NULL_TEST,	/* IS NOT NULL at the top level */
	VQ_NONNULLABLE_BOOLEAN_TEST,	/* IS TRUE, IS FALSE, IS NOT UNKNOWN at the top level */
};

struct VqVolatilityRuleEntry
{
	NodeTag		tag;
	VqVolatilityRule rule;
};

struct VqNonstrictRuleEntry
{
	NodeTag		tag;
	VqNonstrictRule rule;
};

struct VqLeakRuleEntry
{
	NodeTag		tag;
	VqLeakRule	rule;
};

struct VqNonnullableRuleEntry
{
	NodeTag		tag;
	VqNonnullableRule rule;
};

extern const VqVolatilityRuleEntry vq_volatility_rules[];
extern const int vq_nvolatility_rules;
extern const VqNonstrictRuleEntry vq_nonstrict_rules[];
extern const int vq_nnonstrict_rules;
extern const VqLeakRuleEntry vq_leak_rules[];
extern const int vq_nleak_rules;
extern const VqNonnullableRuleEntry vq_nonnullable_rules[];
extern const int vq_nnonnullable_rules;

/* The rule of a node kind in each table. */
extern VqVolatilityRule vq_volatility_rule(NodeTag tag);
extern VqNonstrictRule vq_nonstrict_rule(NodeTag tag);
extern VqLeakRule vq_leak_rule(NodeTag tag);
extern VqNonnullableRule vq_nonnullable_rule(NodeTag tag);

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
/* Whether folding the tree would only copy it: column references, constants, their target entries and lists. */
extern bool folding_changes_nothing(const Node *node);
/* The query that can stand in FROM for a function entry's set-returning SQL function, or null. */
extern Query *inline_set_returning_function(PlannerInfo *root, RangeTblEntry *rte);
/* The expression reduced as far as planning can go, for estimates (parameters with known values become constants). */
extern Node *estimate_expression_value(PlannerInfo *root, Node *node);

#endif /* VQ_CLAUSES_H */
