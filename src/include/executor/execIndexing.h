/*
 * execIndexing.h
 *	  The indexes of a result relation (execIndexing.cpp).
 */
#ifndef VQ_EXECUTOR_EXECINDEXING_H
#define VQ_EXECUTOR_EXECINDEXING_H

struct ResultRelInfo;

/*
 * Opens the result relation's indexes (row-exclusive) with their
 * descriptions; closes them again.
 */
extern void ExecOpenIndices(ResultRelInfo *resultRelInfo);
extern void ExecCloseIndices(ResultRelInfo *resultRelInfo);

#endif							/* VQ_EXECUTOR_EXECINDEXING_H */
