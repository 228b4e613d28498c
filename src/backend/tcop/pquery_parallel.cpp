/*
 * pquery_parallel.cpp
 *	  Least bodies of the utility dispatcher and the resource statistics,
 *	  which the portals call and which are written alongside them.
 */
#include "vortaq.h"

#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/elog.h"

/* weak: written in parallel (the utility dispatcher), deleted at merge */
__attribute__((weak)) void
ProcessUtility(Node *parsetree, const char *queryString, UtilityCallContext context, ParamList *params,
			   DestReceiver *dest, char *completionTag)
{
	(void) parsetree;
	(void) queryString;
	(void) context;
	(void) params;
	(void) dest;
	(void) completionTag;
	elog(ERROR, "utility statements are not dispatched yet");
}

/* weak: written in parallel (the utility dispatcher), deleted at merge */
__attribute__((weak)) bool
UtilityReturnsTuples(Node *parsetree)
{
	(void) parsetree;
	return false;
}

/* weak: written in parallel (the utility dispatcher), deleted at merge */
__attribute__((weak)) TupleDesc
UtilityTupleDescriptor(Node *parsetree)
{
	(void) parsetree;
	return nullptr;
}
