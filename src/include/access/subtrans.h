/*
 * subtrans.h
 *	  The subtransaction parent map: which transaction a subtransaction
 *	  belongs to.
 */
#ifndef VQ_ACCESS_SUBTRANS_H
#define VQ_ACCESS_SUBTRANS_H

#include "c.h"

/* The parent of a subtransaction id; 0 for a top-level transaction. */
extern TransactionId SubTransGetParent(TransactionId xid);

/* At cluster creation: zeroes page 0 and writes it. */
extern void BootStrapSUBTRANS(void);

#endif /* VQ_ACCESS_SUBTRANS_H */
