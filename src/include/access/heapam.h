/*
 * heapam.h
 *	  Heap access: what the other subsystems read of heap tuples beyond
 *	  their format.
 */
#ifndef VQ_ACCESS_HEAPAM_H
#define VQ_ACCESS_HEAPAM_H

#include "c.h"

#include "access/htup.h"
#include "access/multixact.h"

/* The updating (or deleting) member of a multixact, 0 when only lockers belong to it. */
extern TransactionId multixact_update_member(MultiXactId multi);
/* For a header whose xmax is a multixact: the member that updated or deleted it, 0 when none. */
extern TransactionId HeapTupleGetUpdateXid(HeapTupleHeader tuple);

#endif /* VQ_ACCESS_HEAPAM_H */
