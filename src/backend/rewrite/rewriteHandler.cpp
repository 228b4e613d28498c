/*
 * rewriteHandler.cpp
 *	  The query rewriter's entry.
 */
#include "vortaq.h"

#include "rewrite/rewriteHandler.h"

/* stand-in [query-rewrite] until the rewriter */
List *
QueryRewrite(Query *parsetree)
{
	return lappend(NIL, parsetree);
}
