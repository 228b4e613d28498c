/*
 * tstoreReceiver.h
 *	  The destination receiver that stores query rows in a tuple store.
 */
#ifndef VQ_EXECUTOR_TSTORERECEIVER_H
#define VQ_EXECUTOR_TSTORERECEIVER_H

#include "tcop/dest.h"

/* A receiver of kind DestTuplestore; its target store is set afterwards. */
extern DestReceiver *CreateTuplestoreDestReceiver(void);

#endif							/* VQ_EXECUTOR_TSTORERECEIVER_H */
