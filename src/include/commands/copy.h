/*
 * copy.h
 *	  COPY: the receiver that writes a query's rows as COPY OUT data.
 */
#ifndef VQ_COMMANDS_COPY_H
#define VQ_COMMANDS_COPY_H

#include "tcop/dest.h"

/* A receiver of kind DestCopyOut. */
extern DestReceiver *CreateCopyDestReceiver(void);

#endif							/* VQ_COMMANDS_COPY_H */
