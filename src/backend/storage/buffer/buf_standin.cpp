/*
 * buf_standin.cpp
 *	  Buffer identity and page access before the buffer pool exists: a
 *	  buffer number names a page its caller registered, so that WAL
 *	  insertion (page images, LSN checks) can be exercised.  The pool's own
 *	  BufferGetPage, BufferGetTag and BufferGetLSNAtomic replace this file.
 */
#include "vortaq.h"

#include "storage/bufmgr.h"
#include "utils/elog.h"

namespace
{
struct StandInBuffer
{
	Buffer		buffer;
	Page		page;
	RelFileNode rnode;
	ForkId		forknum;
	BlockNumber blknum;
};

StandInBuffer standins[16];

StandInBuffer &
find_standin(Buffer buffer)
{
	for (StandInBuffer &b : standins)
		if (b.buffer == buffer && b.page != nullptr)
			return b;
	elog(ERROR, "bad buffer ID: %d", buffer);
	__builtin_unreachable();
}
}								/* namespace */

void
BufferStandInRegister(Buffer buffer, Page page, RelFileNode rnode, ForkId forknum, BlockNumber blknum)
{
	StandInBuffer *slot = nullptr;

	for (StandInBuffer &b : standins)
		if (b.buffer == buffer || (slot == nullptr && b.page == nullptr))
		{
			slot = &b;
			if (b.buffer == buffer)
				break;
		}
	if (slot == nullptr)
		elog(ERROR, "too many stand-in buffers");
	*slot = {buffer, page, rnode, forknum, blknum};
}

Page
BufferGetPage(Buffer buffer)
{
	return find_standin(buffer).page;
}

void
BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkId *forknum, BlockNumber *blknum)
{
	StandInBuffer &b = find_standin(buffer);

	*rnode = b.rnode;
	*forknum = b.forknum;
	*blknum = b.blknum;
}

WalPosition
BufferGetLSNAtomic(Buffer buffer)
{
	return PageGetLSN(find_standin(buffer).page);
}
