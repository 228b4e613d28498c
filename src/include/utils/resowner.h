/*
 * resowner.h
 *	  Resource owners: what a transaction, subtransaction or portal holds
 *	  (buffer pins, locks, cache references, plans, tuple descriptors,
 *	  snapshots, temporary files) and must give back when it ends.
 *
 * A subsystem that hands out a resource makes room in CurrentResourceOwner
 * (Enlarge) before acquiring it, so that recording it afterwards (Remember)
 * cannot fail; its release routine forgets the item again (Forget).  At
 * the end of a transaction the owner is released in three phases and then
 * deleted; items still held at commit are leaks and are reported.
 */
#ifndef VQ_UTILS_RESOWNER_H
#define VQ_UTILS_RESOWNER_H

#include "c.h"

struct ResourceOwnerData;
typedef ResourceOwnerData *ResourceOwner;

/* Resource kinds, declared by their subsystems. */
typedef int Buffer;
typedef int File;
struct LOCALLOCK;
struct CatCacheTuple;
struct CatCacheList;
struct RelationData;
typedef RelationData *Relation;
struct CachedPlan;
struct TupleDescData;
typedef TupleDescData *TupleDesc;
struct SnapshotData;
typedef SnapshotData *Snapshot;

/* The phase of a release. */
enum ResourceReleaseStep : int32
{
	RESOURCE_RELEASE_BEFORE_LOCKS = 0,
	RESOURCE_RELEASE_LOCKS = 1,
	RESOURCE_RELEASE_AFTER_LOCKS = 2,
};

/* Called for every owner and phase released: (phase, is-commit, is-top-level, argument). */
typedef void (*ResourceReleaseCallback) (ResourceReleaseStep phase, bool isCommit,
										 bool isTopLevel, void *arg);

/* Where new items are recorded; the transaction's (sub)transaction owner; its top owner. */
extern ResourceOwner CurrentResourceOwner;
extern ResourceOwner CurTransactionResourceOwner;
extern ResourceOwner TopTransactionResourceOwner;

/*
 * Puts back the CurrentResourceOwner it found when its scope is left by
 * any path.  An ERROR passes through it too (it raises nothing: it only
 * stores a pointer), so code that makes another owner current for a while
 * needs no recovery point of its own for that.
 */
struct CurrentResourceOwnerGuard
{
	ResourceOwner saved = CurrentResourceOwner;

	~CurrentResourceOwnerGuard()
	{
		CurrentResourceOwner = saved;
	}
};

/* The name is kept by reference: it must outlive the owner. */
extern ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name);
extern void ResourceOwnerRelease(ResourceOwner owner, ResourceReleaseStep phase, bool isCommit,
								 bool isTopLevel);
/* The three phases in their order, for an owner released with nothing done between them. */
extern void ResourceOwnerReleaseAllPhases(ResourceOwner owner, bool isCommit, bool isTopLevel);
extern void ResourceOwnerDelete(ResourceOwner owner);
extern ResourceOwner ResourceOwnerGetParent(ResourceOwner owner);
extern void ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner newparent);

extern void RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);
extern void UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);

/* Buffer pins (a null owner is accepted and does nothing). */
extern void ResourceOwnerEnlargeBuffers(ResourceOwner owner);
extern void ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer);
extern void ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer);

/* Locks: up to 15 tracked; past that the owner stops tracking them one by one. */
constexpr int MAX_RESOWNER_LOCKS = 15;
extern void ResourceOwnerRememberLock(ResourceOwner owner, LOCALLOCK *locallock);
extern void ResourceOwnerForgetLock(ResourceOwner owner, LOCALLOCK *locallock);

extern void ResourceOwnerEnlargeCatCacheRefs(ResourceOwner owner);
extern void ResourceOwnerRememberCatCacheRef(ResourceOwner owner, CatCacheTuple *tuple);
extern void ResourceOwnerForgetCatCacheRef(ResourceOwner owner, CatCacheTuple *tuple);

extern void ResourceOwnerEnlargeCatCacheListRefs(ResourceOwner owner);
extern void ResourceOwnerRememberCatCacheListRef(ResourceOwner owner, CatCacheList *list);
extern void ResourceOwnerForgetCatCacheListRef(ResourceOwner owner, CatCacheList *list);

extern void ResourceOwnerEnlargeRelationRefs(ResourceOwner owner);
extern void ResourceOwnerRememberRelationRef(ResourceOwner owner, Relation rel);
extern void ResourceOwnerForgetRelationRef(ResourceOwner owner, Relation rel);

extern void ResourceOwnerEnlargePlanCacheRefs(ResourceOwner owner);
extern void ResourceOwnerRememberPlanCacheRef(ResourceOwner owner, CachedPlan *plan);
extern void ResourceOwnerForgetPlanCacheRef(ResourceOwner owner, CachedPlan *plan);

extern void ResourceOwnerEnlargeTupleDescs(ResourceOwner owner);
extern void ResourceOwnerRememberTupleDesc(ResourceOwner owner, TupleDesc tupdesc);
extern void ResourceOwnerForgetTupleDesc(ResourceOwner owner, TupleDesc tupdesc);

extern void ResourceOwnerEnlargeSnapshots(ResourceOwner owner);
extern void ResourceOwnerRememberSnapshot(ResourceOwner owner, Snapshot snapshot);
extern void ResourceOwnerForgetSnapshot(ResourceOwner owner, Snapshot snapshot);

extern void ResourceOwnerEnlargeFiles(ResourceOwner owner);
extern void ResourceOwnerRememberFile(ResourceOwner owner, File file);
extern void ResourceOwnerForgetFile(ResourceOwner owner, File file);

#endif /* VQ_UTILS_RESOWNER_H */
