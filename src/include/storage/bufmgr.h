/*
 * bufmgr.h
 *	  The buffer manager: for now only the count of local buffers that the
 *	  check hook of temp_buffers reads.
 */
#ifndef VQ_STORAGE_BUFMGR_H
#define VQ_STORAGE_BUFMGR_H

#include "c.h"

/* Local buffers this session has created (0 until a temporary table is touched). */
extern int	NLocBuffer;

#include "common/relpath.h"

struct RelFileNodeWithBackend;

/* Discard the buffered blocks of a fork from firstDelBlock on, without writing them. */
extern void DropRelFileNodeBuffers(RelFileNodeWithBackend rnode, ForkId forkNum,
								   BlockNumber firstDelBlock);
/* Discard every buffered block of the given relations. */
extern void DropRelFileNodesAllBuffers(RelFileNodeWithBackend *rnodes, int nnodes);

#endif /* VQ_STORAGE_BUFMGR_H */
