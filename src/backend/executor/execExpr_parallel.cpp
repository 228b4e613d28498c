/*
 * execExpr_parallel.cpp
 *	  Weak bodies of routines written at the same time elsewhere.
 */
#include "vortaq.h"

#include "utils/builtins.h"

/* weak: written in parallel (domain error fields), deleted at merge */
__attribute__((weak)) int
errdatatype(Oid)
{
	return 0;
}

/* weak: written in parallel (domain error fields), deleted at merge */
__attribute__((weak)) int
errdomainconstraint(Oid, const char *)
{
	return 0;
}
