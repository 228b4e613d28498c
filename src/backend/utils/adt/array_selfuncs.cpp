/*
 * array_selfuncs.cpp
 *	  Selectivity of array containment and of scalar = ANY/ALL (array) by the
 *	  array's element statistics.
 */
#include "vortaq.h"

#include "utils/selfuncs.h"

/* stand-in [array-containment-selectivity] until the array estimators */
Selectivity
scalararraysel_containment(PlannerInfo *root, Node *leftop, Node *rightop, Oid elemtype, bool isEquality,
						   bool useOr, int varRelid)
{
	(void) root;
	(void) leftop;
	(void) rightop;
	(void) elemtype;
	(void) isEquality;
	(void) useOr;
	(void) varRelid;
	return -1.0;
}
