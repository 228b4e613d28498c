/*
 * backendid.h
 *	  The slot number of a process in the shared invalidation queue
 *	  (1 .. MaxBackends), which also numbers its process-signal slot and
 *	  names its temporary relations.
 */
#ifndef VQ_STORAGE_BACKENDID_H
#define VQ_STORAGE_BACKENDID_H

#include "common/relpath.h"		/* BackendId, InvalidBackendId */

/* This process's id; InvalidBackendId until it registered with the queue. */
extern BackendId MyBackendId;

/*
 * Number of processes that can hold a backend id: max_connections +
 * autovacuum_max_workers + 1 (the launcher) + background workers.  Fixed
 * before shared memory is sized.
 */
extern int	MaxBackends;

#endif /* VQ_STORAGE_BACKENDID_H */
