/*
 * costsize.cpp
 *	  The planner's cost model.
 */
#include "vortaq.h"

#include "optimizer/cost.h"
#include "port/vq_math.h"

double
clamp_row_est(double nrows)
{
	/* Never fewer than one row, and a whole number of rows. */
	if (nrows <= 1.0)
		return 1.0;
	return vq_rint(nrows);
}

/* stand-in [qual-eval-cost] until the cost model */
void
cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root)
{
	(void) qual;
	(void) root;
	cost->startup = 0;
	cost->per_tuple = 0;
}
