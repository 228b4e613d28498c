/*
 * qual_canonical.cpp
 *	  Canonical form of a qualifier after constant folding.
 */
#include "vortaq.h"

#include "optimizer/prep.h"

/* stand-in [qual-canonical-form] until the planner */
Expr *
canonicalize_qual(Expr *qual)
{
	return qual;
}
