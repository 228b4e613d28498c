/*
 * shmem.h
 *	  Carving the shared-memory segment into structures, finding them again
 *	  by name, sizing them, and the lists that shared records embed.
 *
 * Memory is handed out from the segment's free offset and never given back.
 * Every long-lived structure is registered under a name in the shared index
 * (ShmemIndex), so that a child process, which runs the same
 * initialisation, finds what the supervisor created instead of making it
 * again.  Every process maps the segment at the same address, so the plain
 * pointers inside it are valid everywhere.
 *
 * Size estimates are summed with add_size and mul_size, which raise an
 * error rather than wrap, so that an absurd configuration fails before
 * anything is created.
 */
#ifndef VQ_SHMEM_H
#define VQ_SHMEM_H

#include "c.h"

#include "storage/s_lock.h"
#include "utils/hsearch.h"

struct SharedMemoryHeader;

extern Size add_size(Size s1, Size s2);
extern Size mul_size(Size s1, Size s2);

/* The segment of this process: header (= base) and the address past its end. */
extern SharedMemoryHeader *ShmemSegHdr;
extern char *ShmemBase;
extern char *ShmemEnd;
/* The allocation spinlock, right after the header (also guards the LWLock id counter). */
extern slock_t *ShmemLock;

extern void InitShmemAccess(SharedMemoryHeader *seghdr);
extern void InitShmemAllocation(void);
extern void *ShmemAlloc(Size size);
extern bool ShmemAddrIsValid(const void *addr);
extern void InitShmemIndex(void);
extern DynaHashTable *ShmemInitHash(const char *name, int64 initial_entries, int64 max_entries,
									DynaHashControl *hash_info, int flags);
extern void *ShmemInitStruct(const char *name, Size size, bool *foundPtr);

/* The shared index: a name of at most 47 bytes, where the structure is and its size. */
#define SHMEM_INDEX_KEYSIZE 48
#define SHMEM_INDEX_SIZE 64

struct ShmemDirectoryEntry
{
	char		key[SHMEM_INDEX_KEYSIZE];
	void	   *location;
	Size		size;
};
static_assert(sizeof(ShmemDirectoryEntry) == 64);

/*
 * A doubly linked list link embedded in shared records.  A head whose links
 * point at itself is an empty list; an element on no list has null links.
 */
struct SHMQueue
{
	SHMQueue   *prev;
	SHMQueue   *next;
};

extern void SHMQueueInit(SHMQueue *queue);
extern void SHMQueueElemInit(SHMQueue *queue);
extern bool SHMQueueIsDetached(const SHMQueue *queue);
extern void SHMQueueDelete(SHMQueue *queue);
extern void SHMQueueInsertBefore(SHMQueue *queue, SHMQueue *elem);
extern void SHMQueueInsertAfter(SHMQueue *queue, SHMQueue *elem);
extern void *SHMQueueNext(const SHMQueue *head, const SHMQueue *current, Size link_offset);
extern void *SHMQueuePrev(const SHMQueue *head, const SHMQueue *current, Size link_offset);
extern bool SHMQueueEmpty(const SHMQueue *queue);

#endif /* VQ_SHMEM_H */
