/*
 * var.h
 *	  The planner's routines over the column references of expressions.
 */
#ifndef VQ_OPTIMIZER_VAR_H
#define VQ_OPTIMIZER_VAR_H

#include "nodes/bitmapset.h"
#include "nodes/primnodes.h"

/*
 * Adds to *varattnos the column number + 8 (so that system columns, down to
 * -7, are members too) of every column reference of this query level to
 * range-table entry varno; sub-queries are not searched.
 */
extern void pull_varattnos(Node *node, uint32 varno, Bitmapset **varattnos);

/*
 * Whether node (an expression or a Query) contains a column reference or
 * placeholder of the query level levelsup above it, or a CURRENT OF when
 * levelsup is 0.  Sub-queries are searched one level further up.
 */
extern bool contain_vars_of_level(Node *node, int levelsup);

#endif /* VQ_OPTIMIZER_VAR_H */
