/*
 * subselect.cpp
 *	  WITH queries and sub-links of a query level.
 */
#include "vortaq.h"

#include "optimizer/subselect.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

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
	if (checkExprHasSubLink(expr))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("planning of sub-selects is not available yet")));
	return expr;
}
