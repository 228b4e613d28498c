/*
 * bufmgr.cpp
 *	  The shared buffer pool.  The pool does not exist yet (pins, reads
 *	  and writes are the process-local stand-in of bufmgr_standin.cpp);
 *	  the drop of a relation's buffers that the storage manager calls
 *	  before it truncates or removes files has nothing to drop.
 */
#include "vortaq.h"

#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/resowner.h"

void
PrintBufferLeakWarning(Buffer buffer)
{
	elog(WARNING,
		 "buffer refcount leak: [%03d] (rel=%s, blockNum=%u, flags=0x%x, refcount=%u %d)",
		 buffer, "(unknown)", 0u, 0u, 0u, 1);
}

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
