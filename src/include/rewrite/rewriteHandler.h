/*
 * rewriteHandler.h
 *	  The query rewriter: an analysed Query in, the list of queries that
 *	  are planned and run in its place out.
 */
#ifndef VQ_REWRITE_REWRITEHANDLER_H
#define VQ_REWRITE_REWRITEHANDLER_H

#include "nodes/parsenodes.h"

/* The rewritten queries of one analysed statement (the list may be empty). */
extern List *QueryRewrite(Query *parsetree);

#endif							/* VQ_REWRITE_REWRITEHANDLER_H */
