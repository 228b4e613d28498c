/*
 * vortaq_parallel.cpp
 *	  Weak bodies of the routines the session loop calls that are being
 *	  written at the same time elsewhere.
 */
#include "vortaq.h"

#include "tcop/tcopprot.h"

/* weak: written in parallel (the simple query protocol), deleted at merge */
__attribute__((weak)) void
exec_simple_query(const char *query_string)
{
	(void) query_string;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("the simple query protocol is not available yet")));
}
