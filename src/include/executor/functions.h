/*
 * functions.h
 *	  SQL-language functions: the receiver their statements' rows go to.
 */
#ifndef VQ_EXECUTOR_FUNCTIONS_H
#define VQ_EXECUTOR_FUNCTIONS_H

#include "tcop/dest.h"

/* A receiver of kind DestSQLFunction. */
extern DestReceiver *CreateSQLFunctionDestReceiver(void);

#endif							/* VQ_EXECUTOR_FUNCTIONS_H */
