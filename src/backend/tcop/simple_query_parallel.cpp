/*
 * simple_query_parallel.cpp
 *	  Weak bodies of routines written at the same time elsewhere.
 */
#include "vortaq.h"

#include "tcop/utility.h"

/* weak: written in parallel (utility statement dispatch), deleted at merge */
__attribute__((weak)) int
GetCommandLogLevel(Node *parsetree)
{
	(void) parsetree;
	return 3;
}
