/*
 * multixact.h
 *	  Multi-transactions: the shared counters and the logs "vq_multixact".
 */
#ifndef VQ_ACCESS_MULTIXACT_H
#define VQ_ACCESS_MULTIXACT_H

#include "c.h"

typedef uint32 MultiXactId;
typedef uint32 MultiXactOffset;

/* At cluster creation: the first pages of the offset and member logs. */
extern void BootStrapMultiXact(void);
/* Sets the next multixact id and member offset. */
extern void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
/* Recomputes the multixact wraparound limits from the oldest one and its database. */
extern void SetMultiXactIdLimit(MultiXactId oldest_datminmxid, Oid oldest_datoid);

/* Replay of an online checkpoint: move the counters and the oldest multixact forward only. */
extern void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);
extern void MultiXactAdvanceOldest(MultiXactId oldestMulti, Oid oldestMultiDB);
/* The oldest multixact whose members may be truncated away. */
extern void MultiXactSetSafeTruncate(MultiXactId safeTruncateMulti);

/* End of a transaction: forgets this backend's oldest multixacts and the cache. */
extern void AtEOXact_MultiXact(void);
/* PREPARE: records the oldest member multixact; hands it to the prepared transaction. */
extern void AtPrepare_MultiXact(void);
extern void PostPrepare_MultiXact(TransactionId xid);

#endif /* VQ_ACCESS_MULTIXACT_H */
