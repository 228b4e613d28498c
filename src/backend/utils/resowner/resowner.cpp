/*
 * resowner.cpp
 *	  Resource owners: records of the resources a transaction,
 *	  subtransaction or portal holds, released in three phases at its end.
 *
 * Each kind of resource has a growable array (16 entries when first
 * needed, then doubled), searched from the newest entry on Forget because
 * resources are mostly given back in last-in, first-out order.  Locks are
 * special: a fixed array of 15 inside the record; past that the owner stops
 * tracking them and the lock manager scans its own table instead.
 *
 * The release loops rely on each release routine forgetting its item from
 * CurrentResourceOwner, which the release makes the owner being released.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "access/tupdesc.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

namespace
{
/*
 * A growable array of one resource kind.  Its first entries live in the
 * owner itself: most owners (a portal's, a statement's) hold one or two
 * resources of a kind and are gone soon after, and spare the allocation;
 * more entries go to an array in TopMemoryContext.
 */
template <typename T>
struct ResourceArray
{
	static constexpr int kInline = 2;

	int			count;
	T		   *items;
	int			capacity;
	T			inline_items[kInline];

	void enlarge()
	{
		if (count < capacity)
			return;
		if (items == nullptr)
		{
			items = inline_items;
			capacity = kInline;
		}
		else if (items == inline_items)
		{
			items = static_cast<T *>(MemoryContextAlloc(TopMemoryContext, 16 * sizeof(T)));
			memcpy(items, inline_items, sizeof(inline_items));
			capacity = 16;
		}
		else
		{
			items = static_cast<T *>(repalloc(items, 2 * capacity * sizeof(T)));
			capacity *= 2;
		}
	}

	void remember(T item)
	{
		Assert(count < capacity);
		items[count++] = item;
	}

	/* Removes the newest entry equal to item, keeping the order of the rest. */
	bool forget(T item)
	{
		/* Mostly it is the newest entry itself, which goes without a move. */
		if (count > 0 && items[count - 1] == item)
		{
			count--;
			return true;
		}
		for (int i = count - 2; i >= 0; i--)
		{
			if (items[i] == item)
			{
				memmove(&items[i], &items[i + 1], (count - 1 - i) * sizeof(T));
				count--;
				return true;
			}
		}
		return false;
	}

	T newest() const { return items[count - 1]; }

	void free_items()
	{
		if (items != nullptr && items != inline_items)
			pfree(items);
	}
};

struct ResourceReleaseCallbackItem
{
	ResourceReleaseCallbackItem *next;
	ResourceReleaseCallback callback;
	void	   *arg;
};

ResourceReleaseCallbackItem *resource_release_callbacks = nullptr;
}

struct ResourceOwnerData
{
	ResourceOwner parent;
	ResourceOwner firstchild;
	ResourceOwner nextchild;
	const char *name;

	ResourceArray<Buffer> buffers;

	int			nlocks;			/* MAX_RESOWNER_LOCKS + 1: overflowed */
	LOCALLOCK  *locks[MAX_RESOWNER_LOCKS];

	ResourceArray<CatCacheTuple *> catrefs;
	ResourceArray<CatCacheList *> catlistrefs;
	ResourceArray<Relation> relrefs;
	ResourceArray<CachedPlan *> planrefs;
	ResourceArray<TupleDesc> tupdescs;
	ResourceArray<Snapshot> snapshots;
	ResourceArray<File> files;
};

ResourceOwner CurrentResourceOwner = nullptr;
ResourceOwner CurTransactionResourceOwner = nullptr;
ResourceOwner TopTransactionResourceOwner = nullptr;

ResourceOwner
ResourceOwnerCreate(ResourceOwner parent, const char *name)
{
	auto	   *owner = static_cast<ResourceOwner>(
		MemoryContextAllocZero(TopMemoryContext, sizeof(ResourceOwnerData)));

	owner->name = name;
	if (parent != nullptr)
	{
		owner->parent = parent;
		owner->nextchild = parent->firstchild;
		parent->firstchild = owner;
	}
	return owner;
}

/* Empties one kind from its newest entry: a leak report at commit, then the release. */
template <typename T, typename Warn, typename Release>
static void
release_all(ResourceArray<T> &array, bool isCommit, Warn &&warn, Release &&release)
{
	while (array.count > 0)
	{
		const T		item = array.newest();

		if (isCommit)
			warn(item);
		release(item);
	}
}

/*
 * The locks of an owner below the top level, which must be the current
 * owner: a commit passes them on to the parent, an abort lets go of them.
 * An owner that holds no lock has none to pass on.
 */
static void
pass_on_locks(ResourceOwner owner, bool isCommit)
{
	if (owner->nlocks == 0)
		return;

	LOCALLOCK **locks = owner->nlocks > MAX_RESOWNER_LOCKS ? nullptr : owner->locks;
	const int	nlocks = owner->nlocks > MAX_RESOWNER_LOCKS ? 0 : owner->nlocks;

	if (isCommit)
		LockReassignCurrentOwner(locks, nlocks);
	else
		LockReleaseCurrentOwner(locks, nlocks);
}

static void
ResourceOwnerReleaseInternal(ResourceOwner owner, ResourceReleaseStep phase, bool isCommit,
							 bool isTopLevel)
{
	for (ResourceOwner child = owner->firstchild; child != nullptr; child = child->nextchild)
		ResourceOwnerReleaseInternal(child, phase, isCommit, isTopLevel);

	ResourceOwner save = CurrentResourceOwner;

	CurrentResourceOwner = owner;

	if (phase == RESOURCE_RELEASE_BEFORE_LOCKS)
	{
		release_all(owner->buffers, isCommit, PrintBufferLeakWarning, ReleaseBuffer);
		release_all(owner->relrefs, isCommit,
					[](Relation rel) {
						elog(WARNING, "relcache reference leak: relation \"%s\" not closed",
							 RelationGetRelationName(rel));
					},
					RelationClose);
	}
	else if (phase == RESOURCE_RELEASE_LOCKS)
	{
		if (isTopLevel)
		{
			/* The top-level owner lets go of every lock of the transaction at once. */
			if (owner == TopTransactionResourceOwner)
			{
				ProcReleaseLocks(isCommit);
				ReleasePredicateLocks(isCommit);
			}
		}
		else
			pass_on_locks(owner, isCommit);
	}
	else if (phase == RESOURCE_RELEASE_AFTER_LOCKS)
	{
		release_all(owner->catrefs, isCommit, PrintCatCacheLeakWarning, ReleaseCatCache);
		release_all(owner->catlistrefs, isCommit, PrintCatCacheListLeakWarning,
					ReleaseCatCacheList);
		release_all(owner->planrefs, isCommit,
					[](CachedPlan *plan) {
						elog(WARNING, "plancache reference leak: plan %p not closed",
							 static_cast<void *>(plan));
					},
					[](CachedPlan *plan) { ReleaseCachedPlan(plan, true); });
		release_all(owner->tupdescs, isCommit,
					[](TupleDesc tupdesc) {
						elog(WARNING, "TupleDesc reference leak: TupleDesc %p (%u,%d) still referenced",
							 static_cast<void *>(tupdesc), tupdesc->tdtypeid, tupdesc->tdtypmod);
					},
					DecrTupleDescRefCount);
		release_all(owner->snapshots, isCommit,
					[](Snapshot snapshot) {
						elog(WARNING, "Snapshot reference leak: Snapshot %p still referenced",
							 static_cast<void *>(snapshot));
					},
					UnregisterSnapshot);
		release_all(owner->files, isCommit,
					[](File file) {
						elog(WARNING, "temporary file leak: File %d still referenced", file);
					},
					FileClose);

		ReleaseResources_hash();
	}

	for (ResourceReleaseCallbackItem *item = resource_release_callbacks; item != nullptr;
		 item = item->next)
		item->callback(phase, isCommit, isTopLevel, item->arg);

	CurrentResourceOwner = save;
}

/* The owner records no resource of any kind but locks, and has no children. */
static bool
holds_only_locks(const ResourceOwnerData *owner)
{
	return owner->firstchild == nullptr && owner->buffers.count == 0 && owner->catrefs.count == 0 &&
		owner->catlistrefs.count == 0 && owner->relrefs.count == 0 && owner->planrefs.count == 0 &&
		owner->tupdescs.count == 0 && owner->snapshots.count == 0 && owner->files.count == 0;
}

/* Nothing outside the owner (release callbacks, hash scans) has a part in its release. */
static bool
release_is_the_owners_alone()
{
	return resource_release_callbacks == nullptr && !vq_hash_scans_open();
}

/*
 * Most owners below the transaction's (a portal's, for one) hold nothing by
 * the time they are released but the locks their statement took, and the
 * transaction's own holds only locks when it commits.  A phase before or
 * after the locks of such an owner would empty no array; the lock phase of
 * an owner below the top level that holds no lock would pass on or give
 * back none.  Only the release callbacks and the hash scans, which are
 * kept outside the owner, could still have something to do for it, so
 * while neither exists such a phase is complete without being visited.
 * The top-level lock phase lets go of the transaction's locks whatever the
 * owner records: it always runs.
 */
static bool
phase_has_nothing_to_do(const ResourceOwnerData *owner, ResourceReleaseStep phase, bool isTopLevel)
{
	if (!holds_only_locks(owner) || !release_is_the_owners_alone())
		return false;
	return phase != RESOURCE_RELEASE_LOCKS || (!isTopLevel && owner->nlocks == 0);
}

void
ResourceOwnerReleaseAllPhases(ResourceOwner owner, bool isCommit, bool isTopLevel)
{
	if (isTopLevel || !holds_only_locks(owner) || !release_is_the_owners_alone())
	{
		ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, isCommit, isTopLevel);
		ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, isCommit, isTopLevel);
		ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, isCommit, isTopLevel);
		return;
	}

	/* Below the top level with only locks: the lock phase alone, decided once. */
	if (owner->nlocks == 0)
		return;

	CurrentResourceOwnerGuard guard;

	CurrentResourceOwner = owner;
	pass_on_locks(owner, isCommit);
}

void
ResourceOwnerRelease(ResourceOwner owner, ResourceReleaseStep phase, bool isCommit,
					 bool isTopLevel)
{
	if (phase_has_nothing_to_do(owner, phase, isTopLevel))
		return;

	/*
	 * The release makes the owner being released current; the caller's
	 * comes back when it ends, an ERROR on the way included.
	 */
	CurrentResourceOwnerGuard guard;

	ResourceOwnerReleaseInternal(owner, phase, isCommit, isTopLevel);
}

void
ResourceOwnerDelete(ResourceOwner owner)
{
	/* The current owner must not be deleted (it could be used afterwards). */
	Assert(owner != CurrentResourceOwner);

	while (owner->firstchild != nullptr)
		ResourceOwnerDelete(owner->firstchild);

	ResourceOwnerNewParent(owner, nullptr);

	owner->buffers.free_items();
	owner->catrefs.free_items();
	owner->catlistrefs.free_items();
	owner->relrefs.free_items();
	owner->planrefs.free_items();
	owner->tupdescs.free_items();
	owner->snapshots.free_items();
	owner->files.free_items();
	pfree(owner);
}

ResourceOwner
ResourceOwnerGetParent(ResourceOwner owner)
{
	return owner->parent;
}

void
ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner newparent)
{
	if (ResourceOwner oldparent = owner->parent)
	{
		if (owner == oldparent->firstchild)
			oldparent->firstchild = owner->nextchild;
		else
		{
			for (ResourceOwner child = oldparent->firstchild; child != nullptr;
				 child = child->nextchild)
			{
				if (owner == child->nextchild)
				{
					child->nextchild = owner->nextchild;
					break;
				}
			}
		}
	}

	if (newparent != nullptr)
	{
		Assert(owner != newparent);
		owner->parent = newparent;
		owner->nextchild = newparent->firstchild;
		newparent->firstchild = owner;
	}
	else
	{
		owner->parent = nullptr;
		owner->nextchild = nullptr;
	}
}

void
RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
	auto	   *item = static_cast<ResourceReleaseCallbackItem *>(
		MemoryContextAlloc(TopMemoryContext, sizeof(ResourceReleaseCallbackItem)));

	item->callback = callback;
	item->arg = arg;
	item->next = resource_release_callbacks;
	resource_release_callbacks = item;
}

void
UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
	ResourceReleaseCallbackItem *prev = nullptr;

	for (ResourceReleaseCallbackItem *item = resource_release_callbacks; item != nullptr;
		 prev = item, item = item->next)
	{
		if (item->callback == callback && item->arg == arg)
		{
			if (prev != nullptr)
				prev->next = item->next;
			else
				resource_release_callbacks = item->next;
			pfree(item);
			break;
		}
	}
}

/* ---- Buffer pins ---- */

void
ResourceOwnerEnlargeBuffers(ResourceOwner owner)
{
	if (owner != nullptr)
		owner->buffers.enlarge();
}

void
ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer)
{
	if (owner != nullptr)
		owner->buffers.remember(buffer);
}

void
ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer)
{
	if (owner != nullptr && !owner->buffers.forget(buffer))
		elog(ERROR, "buffer %d is not owned by resource owner %s", buffer, owner->name);
}

/* ---- Locks ---- */

void
ResourceOwnerRememberLock(ResourceOwner owner, LOCALLOCK *locallock)
{
	if (owner->nlocks > MAX_RESOWNER_LOCKS)
		return;					/* already overflowed */
	if (owner->nlocks < MAX_RESOWNER_LOCKS)
		owner->locks[owner->nlocks] = locallock;
	owner->nlocks++;
}

void
ResourceOwnerForgetLock(ResourceOwner owner, LOCALLOCK *locallock)
{
	if (owner->nlocks > MAX_RESOWNER_LOCKS)
		return;					/* not tracked one by one any more */

	for (int i = owner->nlocks - 1; i >= 0; i--)
	{
		if (owner->locks[i] == locallock)
		{
			owner->locks[i] = owner->locks[owner->nlocks - 1];
			owner->nlocks--;
			return;
		}
	}
	elog(ERROR, "lock reference %p is not owned by resource owner %s",
		 static_cast<void *>(locallock), owner->name);
}

/* ---- The other kinds ---- */

/* Defines Enlarge, Remember and Forget of one kind over its array. */
#define RESOURCE_KIND_OPERATIONS(Kind, Type, field, forget_report) \
	void \
	ResourceOwnerEnlarge##Kind##s(ResourceOwner owner) \
	{ \
		owner->field.enlarge(); \
	} \
	void \
	ResourceOwnerRemember##Kind(ResourceOwner owner, Type item) \
	{ \
		owner->field.remember(item); \
	} \
	void \
	ResourceOwnerForget##Kind(ResourceOwner owner, Type item) \
	{ \
		if (!owner->field.forget(item)) \
			forget_report; \
	}

RESOURCE_KIND_OPERATIONS(CatCacheRef, CatCacheTuple *, catrefs,
						 elog(ERROR, "catcache reference %p is not owned by resource owner %s",
							  static_cast<void *>(item), owner->name))
RESOURCE_KIND_OPERATIONS(CatCacheListRef, CatCacheList *, catlistrefs,
						 elog(ERROR, "catcache list reference %p is not owned by resource owner %s",
							  static_cast<void *>(item), owner->name))
RESOURCE_KIND_OPERATIONS(RelationRef, Relation, relrefs,
						 elog(ERROR, "relcache reference %s is not owned by resource owner %s",
							  RelationGetRelationName(item), owner->name))
RESOURCE_KIND_OPERATIONS(PlanCacheRef, CachedPlan *, planrefs,
						 elog(ERROR, "plancache reference %p is not owned by resource owner %s",
							  static_cast<void *>(item), owner->name))
RESOURCE_KIND_OPERATIONS(TupleDesc, TupleDesc, tupdescs,
						 elog(ERROR, "tupdesc reference %p is not owned by resource owner %s",
							  static_cast<void *>(item), owner->name))
RESOURCE_KIND_OPERATIONS(Snapshot, Snapshot, snapshots,
						 elog(ERROR, "snapshot reference %p is not owned by resource owner %s",
							  static_cast<void *>(item), owner->name))
RESOURCE_KIND_OPERATIONS(File, File, files,
						 elog(ERROR, "temporary file %d is not owned by resource owner %s",
							  item, owner->name))
