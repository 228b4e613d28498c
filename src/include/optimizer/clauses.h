/*
 * clauses.h
 *	  The planner's routines over qualifier clauses.
 */
#ifndef VQ_CLAUSES_H
#define VQ_CLAUSES_H

#include "nodes/primnodes.h"

struct PlannerInfo;

/* The first and second argument of an operator call, or null when it has none. */
extern Node *get_leftop(const Expr *clause);
extern Node *get_rightop(const Expr *clause);

/*
 * The clause as an implicit-AND list: empty for null or a non-null constant
 * TRUE, the arguments of a top-level AND, else the clause alone.
 */
extern List *make_ands_implicit(Expr *clause);

/* A constant-folded copy of the expression (root may be null). */
extern Node *eval_const_expressions(PlannerInfo *root, Node *node);

#endif /* VQ_CLAUSES_H */
