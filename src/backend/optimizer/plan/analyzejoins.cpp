/*
 * analyzejoins.cpp
 *	  Removal of left joins whose inner side contributes nothing.
 */
#include "vortaq.h"

#include "optimizer/planmain.h"

/*
 * No join is removed yet: the join list comes back unchanged.
 * stand-in [join-removal] until removal of useless left joins
 */
List *
remove_useless_joins(PlannerInfo *root, List *joinlist)
{
	(void) root;
	return joinlist;
}
