/*
 * subselect.cpp
 *	  WITH queries and sub-links of a query level.
 */
#include "vortaq.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/subselect.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

namespace
{

bool
contains_sublink_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, SubLink))
		return true;
	return expression_tree_walker(node, contains_sublink_walker, context);
}

}								/* namespace */

/* stand-in [sublinks-and-ctes] until sub-selects */
void
SS_process_ctes(PlannerInfo *root)
{
	(void) root;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("planning of WITH queries is not available yet")));
}

/* stand-in [sublinks-and-ctes] until sub-selects */
Node *
SS_process_sublinks(PlannerInfo *root, Node *expr, bool is_qual)
{
	(void) root;
	(void) is_qual;
	if (contains_sublink_walker(expr, nullptr))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("planning of sub-selects is not available yet")));
	return expr;
}
