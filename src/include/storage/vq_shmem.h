/*
 * vq_shmem.h
 *	  The shared-memory segment of a server: what it guarantees.
 *
 * One segment holds every shared structure, which point at each other with
 * plain pointers; so every process maps it at the same address.  The
 * segment is an anonymous memory file (memfd), mapped at
 * VQ_SHMEM_BASE_ADDRESS, far from where the system puts anything else in a
 * new process.  It has no name, so nothing of it outlives its last holder,
 * however the server's processes end.
 *
 * Guarantees:
 *	- The creator maps the segment at VQ_SHMEM_BASE_ADDRESS (when that range
 *	  is taken it takes any address; only forked children can then follow).
 *	  A child made by fork inherits the mapping; a new instance of the
 *	  program re-attaches at UsedShmemSegAddr through the inherited
 *	  descriptor UsedShmemSegID, and refuses any other address or a segment
 *	  without the magic number.
 *	- "In use": every process that holds the segment's descriptor also holds
 *	  UsedShmemLockID, an open file of the data directory that carries a
 *	  shared flock (the lock belongs to the open file, which children
 *	  inherit), so the segment counts as in use while any process of the
 *	  server that made it is alive, even after the supervisor died.  A new
 *	  creator waits up to 10 seconds for it to go and then fails with
 *	  "pre-existing shared memory block is still in use".
 *	- A segment that an earlier server left under the data directory's name
 *	  "/vortaq.<dev>.<inode>" (device and inode of the directory) counts as
 *	  in use while a process holds its flock, and is removed by the next
 *	  creator once nobody does.
 *	- The segment starts zero-filled and its whole size is allocated at
 *	  creation, so a full /dev/shm fails there and not on first touch.
 */
#ifndef VQ_STORAGE_VQ_SHMEM_H
#define VQ_STORAGE_VQ_SHMEM_H

#include "c.h"

#include <cstddef>

/* Marks a segment of this server. */
#define VQShmemMagic 0x2885750E

/* The header at the start of the segment. */
struct SharedMemoryHeader
{
	int32		magic;			/* VQShmemMagic */
	int32		creatorPID;		/* process that created the segment */
	Size		totalsize;		/* size of the segment in bytes */
	Size		freeoffset;		/* first free byte; 32 at creation */
	void	   *index;			/* the shared-memory index, set by its builder */
};

static_assert(sizeof(SharedMemoryHeader) == 32);
static_assert(offsetof(SharedMemoryHeader, creatorPID) == 4);
static_assert(offsetof(SharedMemoryHeader, totalsize) == 8);
static_assert(offsetof(SharedMemoryHeader, freeoffset) == 16);
static_assert(offsetof(SharedMemoryHeader, index) == 24);

/* Where the segment is mapped in every process. */
#define VQ_SHMEM_BASE_ADDRESS (reinterpret_cast<void *>(0x200000000000UL))

/* The address the segment is (to be) mapped at in this process, or none. */
extern void *UsedShmemSegAddr;
/* The segment's descriptor, inherited by children; -1 none. */
extern int	UsedShmemSegID;
/* The data directory's lock that goes with it, inherited by children; -1 none. */
extern int	UsedShmemLockID;

/*
 * Creates and maps the segment of the data directory DataDir (see the
 * guarantees); `make_private` and `port` have no effect.  Registers the
 * detach at shared-memory exit.  Failures are FATAL.
 */
extern SharedMemoryHeader *VQSharedMemoryCreate(Size size, bool make_private, int port);

/* True while some process still holds the segment of DataDir; the arguments are ignored. */
extern bool VQSharedMemoryIsInUse(unsigned long id1, unsigned long id2);

/*
 * In a new instance of the program: maps the segment UsedShmemSegID at
 * UsedShmemSegAddr.  FATAL at another address or without the magic number.
 */
extern void VQSharedMemoryReAttach(void);

/* In a child that does not use shared memory: lets go of the segment and the lock. */
extern void VQSharedMemoryNoReAttach(void);

/*
 * Unmaps the segment and closes its descriptor, the data directory's lock
 * and the eventfds of the shared latches this process made in it; failures
 * are logged.
 */
extern void VQSharedMemoryDetach(void);

#endif /* VQ_STORAGE_VQ_SHMEM_H */
