/*
 * tstoreReceiver.h
 *	  The destination receiver that collects a query's rows in a tuple
 *	  store (destination kind 5), optionally with out-of-line values
 *	  fetched inline so that the stored rows no longer depend on the table.
 */
#ifndef VQ_EXECUTOR_TSTORERECEIVER_H
#define VQ_EXECUTOR_TSTORERECEIVER_H

#include "tcop/dest.h"
#include "utils/palloc.h"

struct TupleStoreHandle;

/* A zero-filled receiver in the current memory context; its target is set afterwards. */
extern DestReceiver *CreateTuplestoreDestReceiver(void);
/* The store the rows go to, the context they are stored in, and whether to detoast. */
extern void SetTuplestoreDestReceiverParams(DestReceiver *self, TupleStoreHandle *store,
											MemoryContext context, bool detoast);

#endif /* VQ_EXECUTOR_TSTORERECEIVER_H */
