/*
 * clauses.h
 *	  The planner's routines over qualifier clauses.
 */
#ifndef VQ_CLAUSES_H
#define VQ_CLAUSES_H

#include "nodes/primnodes.h"

/* The first and second argument of an operator call, or null when it has none. */
extern Node *get_leftop(const Expr *clause);
extern Node *get_rightop(const Expr *clause);

#endif /* VQ_CLAUSES_H */
