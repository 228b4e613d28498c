/*
 * prep.h
 *	  The planner's preprocessing of qualifiers.
 */
#ifndef VQ_OPTIMIZER_PREP_H
#define VQ_OPTIMIZER_PREP_H

#include "nodes/primnodes.h"

/*
 * The qualifier simplified after constant folding: constant arms of AND and
 * OR removed, AND/OR kept flat, conditions common to every arm of an OR
 * factored out; null for null.
 */
extern Expr *canonicalize_qual(Expr *qual);

#endif /* VQ_OPTIMIZER_PREP_H */
