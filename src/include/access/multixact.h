/*
 * multixact.h
 *	  Multi-transactions: the shared counters and the logs "vq_multixact".
 */
#ifndef VQ_ACCESS_MULTIXACT_H
#define VQ_ACCESS_MULTIXACT_H

#include "c.h"

typedef uint32 MultiXactId;
typedef uint32 MultiXactOffset;

/* How a member takes part in a multixact; the modes above 3 updated the row. */
enum MultiXactMemberMode : uint32
{
	MultiXactForKeyShare = 0,	/* "keysh" */
	MultiXactForShare = 1,		/* "sh" */
	MultiXactForNoKeyUpdate = 2,	/* "fornokeyupd": a lock */
	MultiXactForUpdate = 3,		/* "forupd": a lock */
	MultiXactNoKeyUpdate = 4,	/* "nokeyupd": the member updated the row */
	MultiXactUpdate = 5,		/* "upd": the member updated or deleted the row */
};

struct MultiXactMember
{
	TransactionId xid;
	MultiXactMemberMode status;
};

/*
 * The members of multi into *members (palloc'd), returning their number;
 * -1 (and no array) when it has none to report.
 */
extern int	GetMultiXactIdMembers(MultiXactId multi, MultiXactMember **members, bool tolerate_old);
/* Whether some member of multi is still running. */
extern bool MultiXactIdIsRunning(MultiXactId multi);
/* Whether some member other than this transaction is still running. */
extern bool MultiXactHasRunningRemoteMembers(MultiXactId multi);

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

#endif /* VQ_ACCESS_MULTIXACT_H */
