/*
 * xact_internal.h
 *	  The transaction stack shared by the files of the transaction manager
 *	  (xact.cpp, xact_subxact.cpp, xact_record.cpp, xact_top.cpp); nothing
 *	  outside them includes it.
 */
#ifndef VQ_XACT_INTERNAL_H
#define VQ_XACT_INTERNAL_H

#include "access/xact.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"

/* One level of the stack: the top level lives for the whole process, the others in TopTransactionContext. */
struct TransactionLevel
{
	TransactionId transactionId;	/* 0 until assigned */
	SubTransactionId subTransactionId;
	char	   *name;			/* savepoint name, or null */
	int			savepointLevel;
	TransactionPhase state;
	TransactionBlockState blockState;
	int			nestingLevel;	/* 1 for the top level */
	int			gucNestLevel;
	MemoryContext curTransactionContext;
	ResourceOwner curTransactionOwner;
	TransactionId *childXids;	/* committed subtransactions below, sorted */
	int			nChildXids;
	int			maxChildXids;
	Oid			prevUser;		/* user id and security context at level start */
	int			prevSecContext;
	bool		prevXactReadOnly;
	bool		startedInRecovery;
	TransactionLevel *parent;
};

/* The top level and the current (innermost) level. */
extern TransactionLevel TopTransactionStateData;
extern TransactionLevel *CurrentTransactionState;

/* Process-wide state of the running transaction. */
extern SubTransactionId currentSubTransactionId;
extern CommandId currentCommandId;
extern bool currentCommandIdUsed;
extern TimestampTz xactStartTimestamp;
extern TimestampTz stmtStartTimestamp;
extern TimestampTz xactStopTimestamp;
extern bool forceSyncCommit;
extern char *prepareGID;
extern MemoryContext TransactionAbortContext;

/* Subtransaction ids not yet reported to standbys. */
constexpr int kMaxUnreportedXids = 64;
extern TransactionId unreportedXids[kMaxUnreportedXids];
extern int	nUnreportedXids;

/*
 * A list of (function, argument) callbacks in TopMemoryContext, newest
 * first: the transaction-end and the subtransaction callbacks.
 */
template<typename Callback>
class XactCallbackList
{
public:
	void		add(Callback callback, void *arg)
	{
		auto	   *item = static_cast<Item *>(MemoryContextAlloc(TopMemoryContext, sizeof(Item)));

		item->callback = callback;
		item->arg = arg;
		item->next = head_;
		head_ = item;
	}
	/* Unlinks the first entry with the same function and argument, if any. */
	void		remove(Callback callback, void *arg)
	{
		for (Item **link = &head_; *link != nullptr; link = &(*link)->next)
		{
			Item	   *item = *link;

			if (item->callback == callback && item->arg == arg)
			{
				*link = item->next;
				pfree(item);
				return;
			}
		}
	}
	/* Calls each callback, newest first, with the event's arguments and its own. */
	template<typename... Args>
	void		call(Args... args) const
	{
		for (const Item *item = head_; item != nullptr; item = item->next)
			item->callback(args..., item->arg);
	}

private:
	struct Item
	{
		Item	   *next;
		Callback	callback;
		void	   *arg;
	};
	Item	   *head_ = nullptr;
};

/* Subtransaction steps (xact_subxact.cpp). */
void		PushTransaction(void);
void		PopTransaction(void);
void		StartSubTransaction(void);
void		CommitSubTransaction(void);
void		AbortSubTransaction(void);
void		CleanupSubTransaction(void);
void		CallSubXactCallbacks(SubXactEvent event, SubTransactionId mySubid,
								 SubTransactionId parentSubid);

/* Top-level steps (xact_top.cpp). */
void		CallXactCallbacks(XactEvent event);

/* The transaction's stop time becomes now (commit and top-level abort records). */
inline void
SetCurrentTransactionStopTimestamp(void)
{
	xactStopTimestamp = GetCurrentTimestamp();
}

/* The level's name for messages. */
inline const char *
block_state_name(const TransactionLevel *s)
{
	return BlockStateAsString(s->blockState);
}

#endif /* VQ_XACT_INTERNAL_H */
