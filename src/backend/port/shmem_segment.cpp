/*
 * shmem_segment.cpp
 *	  The shared-memory segment of a server (storage/vq_shmem.h).
 *
 * Nothing creates the segment yet, so no segment of this data directory
 * can be in use.
 */
#include "vortaq.h"

#include "storage/vq_shmem.h"

bool
VQSharedMemoryIsInUse(unsigned long id1, unsigned long id2)
{
	(void) id1;
	(void) id2;
	return false;
}
