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

#endif /* VQ_OPTIMIZER_VAR_H */
