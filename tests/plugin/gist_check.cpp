/*
 * gist_check.cpp
 *	  vq_test_gist_check(regclass): walks a GiST index and answers "ok" or
 *	  the first fault it finds.  Meant for moments when no writer is busy
 *	  with the index: every downlink covers every key of its child, each
 *	  page below the root is reached by exactly one downlink, a child's NSN
 *	  is not above its parent's LSN, right links stay inside the index, no
 *	  page is left with the follow-right flag, and all leaves are on one
 *	  level.
 */
#include "vortaq.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "access/genam.h"
#include "access/gist_private.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "storage/bufmgr.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

namespace
{

struct CheckState
{
	Relation	index;
	GISTstate  *giststate;
	BlockNumber nblocks;
	std::vector<int> reached;
	int			leafDepth = -1;
	char	   *fault = nullptr;
};

__attribute__((format(printf, 1, 2))) char *
fault_text(const char *fmt, ...)
{
	char	   *buf = static_cast<char *>(palloc(256));
	va_list		args;

	va_start(args, fmt);
	vsnprintf(buf, 256, fmt, args);
	va_end(args);
	return buf;
}

void
note(CheckState &st, char *fault)
{
	if (st.fault == nullptr)
		st.fault = fault;
}

/* Copies the page, so that no lock is held while children are read. */
Page
read_page(CheckState &st, BlockNumber blkno)
{
	Buffer		buf = ReadBuffer(st.index, blkno);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	gistcheckpage(st.index, buf);

	Page		copy = static_cast<Page>(palloc(BLCKSZ));

	memcpy(copy, BufferGetPage(buf), BLCKSZ);
	UnlockReleaseBuffer(buf);
	return copy;
}

void
check_page(CheckState &st, BlockNumber blkno, int depth, IndexTuple downlink, WalPosition parentLsn)
{
	Page		page = read_page(st, blkno);
	GistPageSpecial *opaque = GistPageGetOpaque(page);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	if (GistFollowRight(page))
		note(st, fault_text("block %u carries follow-right (depth %u)", blkno, static_cast<unsigned>(depth)));
	if (opaque->rightlink != InvalidBlockNumber && opaque->rightlink >= st.nblocks)
		note(st, fault_text("block %u has right link %u outside the index", blkno, opaque->rightlink));
	if (parentLsn != 0 && GistPageGetNSN(page) > parentLsn)
		note(st, fault_text("block %u has an NSN above its parent's LSN (depth %u)", blkno, static_cast<unsigned>(depth)));

	if (GistPageIsLeaf(page))
	{
		if (st.leafDepth < 0)
			st.leafDepth = depth;
		else if (st.leafDepth != depth)
			note(st, fault_text("leaf block %u at depth %u", blkno, static_cast<unsigned>(depth)));
	}

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff && st.fault == nullptr; i++)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));

		if (downlink != nullptr)
		{
			MemoryContext old = SwitchToMemoryContext(st.giststate->tempCxt);
			IndexTuple	grown = gistgetadjusted(st.index, downlink, itup, st.giststate);

			SwitchToMemoryContext(old);
			MemoryContextReset(st.giststate->tempCxt);
			if (grown != nullptr)
				note(st, fault_text("the downlink to block %u does not cover its tuple %u", blkno, i));
		}
		if (!GistPageIsLeaf(page))
		{
			BlockNumber child = ItemPointerGetBlockNumber(&itup->t_tid);

			if (child == GIST_ROOT_BLKNO || child >= st.nblocks)
				note(st, fault_text("block %u has a downlink to block %u", blkno, child));
			else if (++st.reached[child] > 1)
				note(st, fault_text("block %u is reached twice, again from block %u", child, blkno));
			else
				check_page(st, child, depth + 1, CopyIndexTuple(itup), PageGetLSN(page));
		}
	}
	pfree(page);
}

}							/* namespace */

VQ_FUNCTION_INFO_V1(vq_test_gist_check)
{
	Oid			indexoid = VQ_GETARG_OID(0);
	Relation	index = index_open(indexoid, AccessShareLock);
	CheckState	st;

	st.index = index;
	st.giststate = initGISTstate(index);
	st.giststate->tempCxt = createTempGistContext();
	st.nblocks = RelationGetNumberOfBlocks(index);
	st.reached.assign(st.nblocks, 0);

	check_page(st, GIST_ROOT_BLKNO, 0, nullptr, 0);

	/* A page nothing points to is only allowed when empty and never used (free). */
	for (BlockNumber b = 1; b < st.nblocks && st.fault == nullptr; b++)
		if (st.reached[b] == 0)
		{
			Buffer		buf = ReadBuffer(index, b);

			LockBuffer(buf, BUFFER_LOCK_SHARE);
			if (!PageIsNew(BufferGetPage(buf)) && !GistPageIsDeleted(BufferGetPage(buf)))
				note(st, fault_text("block %u is not reached by any downlink", b));
			UnlockReleaseBuffer(buf);
		}

	const char *result = st.fault != nullptr ? st.fault : "ok";

	MemoryContextDelete(st.giststate->tempCxt);
	freeGISTstate(st.giststate);
	index_close(index, AccessShareLock);
	VQ_RETURN_TEXT_P(cstring_to_text(result));
}
