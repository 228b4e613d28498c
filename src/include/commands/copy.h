/*
 * copy.h
 *	  COPY: the receiver that writes a query's rows as COPY OUT data.
 */
#ifndef VQ_COMMANDS_COPY_H
#define VQ_COMMANDS_COPY_H

#include "nodes/parsenodes.h"

#include "tcop/dest.h"

/* A receiver of kind DestCopyOut. */
extern DestReceiver *CreateCopyDestReceiver(void);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DoCopy(CopyDataStmt *stmt, const char *queryString, uint64 *processed);

#endif							/* VQ_COMMANDS_COPY_H */
