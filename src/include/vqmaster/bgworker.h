/*
 * bgworker.h
 *	  Registered background workers: for now only their count, which the
 *	  checks of max_connections and autovacuum_max_workers read.
 */
#ifndef VQ_VQMASTER_BGWORKER_H
#define VQ_VQMASTER_BGWORKER_H

#include "c.h"

extern int	GetNumShmemAttachedBgworkers(void);

/* True in a background worker process. */
extern bool IsBackgroundWorker;

#endif /* VQ_VQMASTER_BGWORKER_H */
