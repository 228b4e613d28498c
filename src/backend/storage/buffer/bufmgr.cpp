/*
 * bufmgr.cpp
 *	  The shared buffer pool.  For now only the drop of a relation's
 *	  buffers that the storage manager calls before it truncates or removes
 *	  files: without a buffer pool there is nothing to drop.
 */
#include "vortaq.h"

#include "storage/bufmgr.h"
#include "storage/smgr.h"

void
DropRelFileNodeBuffers(RelFileNodeWithBackend rnode, ForkId forkNum, BlockNumber firstDelBlock)
{
	(void) rnode;
	(void) forkNum;
	(void) firstDelBlock;
}

void
DropRelFileNodesAllBuffers(RelFileNodeWithBackend *rnodes, int nnodes)
{
	(void) rnodes;
	(void) nnodes;
}
