/*
 * shmem.cpp
 *	  The shared-memory allocator, the shared index and the shared lists.
 *
 * The supervisor (or a stand-alone server) creates the segment, places the
 * allocation spinlock and the transaction-id counters at its start, then
 * the lightweight locks, then the index, then every named structure.  A
 * child maps the same segment at the same address, is handed the addresses
 * of the few unnamed structures, and runs the same initialisation, which
 * finds every named structure in the index.  Nothing is ever freed in the
 * segment: it lives until the supervisor deletes it.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "storage/vq_shmem.h"

SharedMemoryHeader *ShmemSegHdr = nullptr;
char	   *ShmemBase = nullptr;
char	   *ShmemEnd = nullptr;
slock_t    *ShmemLock = nullptr;
VariableCache ShmemVariableCache = nullptr;

/* This process's handle of the index; none while the index is being set up. */
static DynaHashTable *ShmemIndex = nullptr;

/* Requests of this size and more start on a 32-byte boundary (whole buffers, arrays of locks). */
static constexpr Size kBigAllocation = 8192;
static constexpr Size kBigAlignment = 32;

Size
add_size(Size s1, Size s2)
{
	Size		result;

	if (__builtin_add_overflow(s1, s2, &result))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("requested shared memory size overflows size_t")));
	return result;
}

Size
mul_size(Size s1, Size s2)
{
	Size		result;

	if (s1 == 0 || s2 == 0)
		return 0;
	if (__builtin_mul_overflow(s1, s2, &result))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("requested shared memory size overflows size_t")));
	return result;
}

void
InitShmemAccess(SharedMemoryHeader *seghdr)
{
	ShmemSegHdr = seghdr;
	ShmemBase = reinterpret_cast<char *>(seghdr);
	ShmemEnd = ShmemBase + seghdr->totalsize;
}

void
InitShmemAllocation(void)
{
	Assert(ShmemSegHdr != nullptr);

	ShmemLock = reinterpret_cast<slock_t *>(ShmemBase + ShmemSegHdr->freeoffset);
	ShmemSegHdr->freeoffset += MAXALIGN(sizeof(slock_t));
	Assert(ShmemSegHdr->freeoffset <= ShmemSegHdr->totalsize);
	SpinLockInit(ShmemLock);

	ShmemSegHdr->index = nullptr;
	ShmemIndex = nullptr;

	ShmemVariableCache = static_cast<VariableCache>(ShmemAlloc(sizeof(VariableCacheData)));
	if (ShmemVariableCache == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of shared memory")));
	memset(ShmemVariableCache, 0, sizeof(VariableCacheData));
}

void *
ShmemAlloc(Size size)
{
	Size		newStart;
	Size		newFree;
	void	   *newSpace = nullptr;

	size = MAXALIGN(size);

	Assert(ShmemSegHdr != nullptr);

	SpinLockAcquire(ShmemLock);
	newStart = ShmemSegHdr->freeoffset;
	if (size >= kBigAllocation)
		newStart = TYPEALIGN(kBigAlignment, newStart);
	if (!__builtin_add_overflow(newStart, size, &newFree) &&
		newFree <= ShmemSegHdr->totalsize)
	{
		newSpace = ShmemBase + newStart;
		ShmemSegHdr->freeoffset = newFree;
	}
	SpinLockRelease(ShmemLock);

	if (newSpace == nullptr)
		ereport(WARNING,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of shared memory")));
	return newSpace;
}

bool
ShmemAddrIsValid(const void *addr)
{
	const char *p = static_cast<const char *>(addr);

	return p >= ShmemBase && p < ShmemEnd;
}

void
InitShmemIndex(void)
{
	DynaHashControl info;

	memset(&info, 0, sizeof(info));
	info.key_size = SHMEM_INDEX_KEYSIZE;
	info.entry_size = sizeof(ShmemDirectoryEntry);
	ShmemIndex = ShmemInitHash("ShmemIndex", SHMEM_INDEX_SIZE, SHMEM_INDEX_SIZE, &info,
							   DHC_ENTRY_SIZES);
}

DynaHashTable *
ShmemInitHash(const char *name, int64 initial_entries, int64 max_entries, DynaHashControl *hash_info,
			  int flags)
{
	bool		found;

	/* The directory cannot grow: it lives right behind the header in the segment. */
	hash_info->directory_size = hash_select_dirsize(max_entries);
	hash_info->max_directory_size = hash_info->directory_size;
	hash_info->alloc = ShmemAlloc;
	flags |= DHC_SHARED_MEMORY | DHC_ALLOCATOR | DHC_DIRECTORY_SIZE;

	void	   *location = ShmemInitStruct(name, hash_get_shared_size(hash_info, flags), &found);

	hash_info->header = static_cast<DynaHashHeader *>(location);
	if (found)
		flags |= DHC_ATTACH;
	return hash_create(name, initial_entries, hash_info, flags);
}

void *
ShmemInitStruct(const char *name, Size size, bool *foundPtr)
{
	ShmemDirectoryEntry *result;
	void	   *structPtr;

	LWLockAcquire(ShmemIndexLWLock, LW_EXCLUSIVE);

	if (ShmemIndex == nullptr)
	{
		/* Only the index itself is looked for before the index exists. */
		Assert(strcmp(name, "ShmemIndex") == 0);
		if (IsUnderVqmaster)
		{
			Assert(ShmemSegHdr->index != nullptr);
			structPtr = ShmemSegHdr->index;
			*foundPtr = true;
		}
		else
		{
			structPtr = ShmemAlloc(size);
			if (structPtr == nullptr)
			{
				LWLockRelease(ShmemIndexLWLock);
				ereport(ERROR,
						(errcode(ERRCODE_OUT_OF_MEMORY),
						 errmsg("not enough shared memory for data structure \"%s\" (%lu bytes requested)",
								name, (unsigned long) size)));
			}
			ShmemSegHdr->index = structPtr;
			*foundPtr = false;
		}
		LWLockRelease(ShmemIndexLWLock);
		return structPtr;
	}

	/* The key field is compared whole: pad the name with zero bytes. */
	char		key[SHMEM_INDEX_KEYSIZE];

	memset(key, 0, sizeof(key));
	strlcpy(key, name, sizeof(key));

	result = static_cast<ShmemDirectoryEntry *>(
		hash_search(ShmemIndex, key, HASH_ACTION_ENTER_OR_NULL, foundPtr));
	if (result == nullptr)
	{
		LWLockRelease(ShmemIndexLWLock);
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("could not create ShmemIndex entry for data structure \"%s\"", name)));
	}

	if (*foundPtr)
	{
		if (result->size != size)
		{
			Size		actual = result->size;

			LWLockRelease(ShmemIndexLWLock);
			ereport(ERROR,
					(errmsg("ShmemIndex entry size is wrong for data structure \"%s\": expected %lu, actual %lu",
							name, (unsigned long) size, (unsigned long) actual)));
		}
		structPtr = result->location;
	}
	else
	{
		structPtr = ShmemAlloc(size);
		if (structPtr == nullptr)
		{
			hash_search(ShmemIndex, key, HASH_ACTION_REMOVE, nullptr);
			LWLockRelease(ShmemIndexLWLock);
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("not enough shared memory for data structure \"%s\" (%lu bytes requested)",
							name, (unsigned long) size)));
		}
		result->size = size;
		result->location = structPtr;
	}

	LWLockRelease(ShmemIndexLWLock);
	Assert(ShmemAddrIsValid(structPtr));
	return structPtr;
}

/* Shared lists: every operation relies on the caller holding the list's lock. */

void
SHMQueueInit(SHMQueue *queue)
{
	queue->prev = queue->next = queue;
}

void
SHMQueueElemInit(SHMQueue *queue)
{
	queue->prev = queue->next = nullptr;
}

bool
SHMQueueIsDetached(const SHMQueue *queue)
{
	return queue->prev == nullptr;
}

void
SHMQueueDelete(SHMQueue *queue)
{
	SHMQueue   *nextElem = queue->next;
	SHMQueue   *prevElem = queue->prev;

	prevElem->next = nextElem;
	nextElem->prev = prevElem;
	queue->prev = queue->next = nullptr;
}

void
SHMQueueInsertBefore(SHMQueue *queue, SHMQueue *elem)
{
	SHMQueue   *prevPtr = queue->prev;

	elem->next = queue;
	elem->prev = prevPtr;
	prevPtr->next = elem;
	queue->prev = elem;
}

void
SHMQueueInsertAfter(SHMQueue *queue, SHMQueue *elem)
{
	SHMQueue   *nextPtr = queue->next;

	elem->prev = queue;
	elem->next = nextPtr;
	nextPtr->prev = elem;
	queue->next = elem;
}

void *
SHMQueueNext(const SHMQueue *head, const SHMQueue *current, Size link_offset)
{
	SHMQueue   *elemPtr = current->next;

	if (elemPtr == head)
		return nullptr;
	return reinterpret_cast<char *>(elemPtr) - link_offset;
}

void *
SHMQueuePrev(const SHMQueue *head, const SHMQueue *current, Size link_offset)
{
	SHMQueue   *elemPtr = current->prev;

	if (elemPtr == head)
		return nullptr;
	return reinterpret_cast<char *>(elemPtr) - link_offset;
}

bool
SHMQueueEmpty(const SHMQueue *queue)
{
	return queue->prev == queue;
}
