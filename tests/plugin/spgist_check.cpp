/*
 * spgist_check.cpp
 *	  Test routines for SP-GiST indexes.
 *
 *	  vq_test_spgist_check(regclass): walks the index from both roots and
 *	  answers "ok <live leaf tuples reached>" or the first fault: a downlink
 *	  to a missing or dead position, a chain that leaves its page's offsets
 *	  or loops, a live leaf tuple that no chain reaches, page counters that
 *	  disagree with the tuples.  Meant for moments when no writer is busy.
 *
 *	  vq_test_spgist_hold(regclass, seconds): holds the exclusive lock of
 *	  every page below the fixed blocks for that long, so that an insertion
 *	  that meets one of them while holding its parent is refused the lock
 *	  and starts again from the root.  Answers the number of pages held.
 */
#include "vortaq.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "access/genam.h"
#include "access/spgist_private.h"
#include "fmgr.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "utils/builtins.h"

namespace
{

struct Checker
{
	Relation	index;
	BlockNumber nblocks;
	std::set<std::pair<BlockNumber, OffsetNumber>> reachedLeaves;
	std::string fault;

	void note(const std::string &f)
	{
		if (fault.empty())
			fault = f;
	}

	/* A copy of the page, so that no lock is held while the walk goes on. */
	std::vector<char> page_copy(BlockNumber blkno)
	{
		std::vector<char> copy(BLCKSZ);
		Buffer		buf = ReadBuffer(index, blkno);

		LockBuffer(buf, BUFFER_LOCK_SHARE);
		memcpy(copy.data(), BufferGetPage(buf), BLCKSZ);
		UnlockReleaseBuffer(buf);
		return copy;
	}

	void visit(BlockNumber blkno, OffsetNumber offnum, int depth)
	{
		if (!fault.empty())
			return;
		if (depth > 200)
		{
			note("the tree is deeper than 200 levels");
			return;
		}
		if (blkno >= nblocks)
		{
			note("a downlink leads past the end of the index: block " + std::to_string(blkno));
			return;
		}

		std::vector<char> copy = page_copy(blkno);
		Page		page = copy.data();
		OffsetNumber max = PageGetMaxOffsetNumber(page);

		if (SpGistPageIsLeaf(page))
		{
			if (SpGistBlockIsRoot(blkno))
			{
				for (OffsetNumber i = FirstOffsetNumber; i <= max; i++)
					reachedLeaves.insert({blkno, i});
				return;
			}
			std::set<OffsetNumber> seen;

			for (OffsetNumber i = offnum; i != InvalidOffsetNumber;)
			{
				if (i > max || !seen.insert(i).second)
				{
					note("a chain in block " + std::to_string(blkno) + " leaves the page or loops at " +
						 std::to_string(i));
					return;
				}

				SpgLeafTuple lt = reinterpret_cast<SpgLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));
				unsigned	st = SGLT_STATE(lt);

				if (st == SPGIST_REDIRECT)
				{
					SpgDeadTuple dt = reinterpret_cast<SpgDeadTuple>(lt);

					if (i != offnum)
						note("a redirect inside a chain in block " + std::to_string(blkno));
					else
						visit(ItemPointerGetBlockNumber(&dt->pointer), ItemPointerGetOffsetNumber(&dt->pointer),
							  depth + 1);
					return;
				}
				if (st == SPGIST_DEAD && i == offnum)
					return;
				if (st != SPGIST_LIVE)
				{
					note("a chain in block " + std::to_string(blkno) + " reaches a tuple in state " +
						 std::to_string(st));
					return;
				}
				reachedLeaves.insert({blkno, i});
				i = lt->chainNext;
			}
			return;
		}

		if (offnum > max)
		{
			note("a downlink leads to a missing offset " + std::to_string(offnum) + " of block " +
				 std::to_string(blkno));
			return;
		}

		SpgInnerTuple it = reinterpret_cast<SpgInnerTuple>(PageGetItem(page, PageGetItemId(page, offnum)));

		if (SGIT_STATE(it) == SPGIST_REDIRECT)
		{
			SpgDeadTuple dt = reinterpret_cast<SpgDeadTuple>(it);

			visit(ItemPointerGetBlockNumber(&dt->pointer), ItemPointerGetOffsetNumber(&dt->pointer), depth + 1);
			return;
		}
		if (SGIT_STATE(it) != SPGIST_LIVE)
		{
			note("a downlink leads to an inner tuple in state " + std::to_string(SGIT_STATE(it)));
			return;
		}

		std::vector<ItemPointerData> links;
		SpgNodeTuple node = SGITNODEPTR(it);

		for (int n = 0; n < SGIT_NNODES(it); n++, node = SGIT_NEXT_NODE(node))
			if (ItemPointerGetOffsetNumber(&node->t_tid) != InvalidOffsetNumber)
				links.push_back(node->t_tid);
		for (const ItemPointerData &l : links)
			visit(ItemPointerGetBlockNumber(&l), ItemPointerGetOffsetNumber(&l), depth + 1);
	}

	/* Every live leaf tuple is reached; the counters match the tuples. */
	void sweep()
	{
		for (BlockNumber b = SPGIST_ROOT_BLKNO; b < nblocks && fault.empty(); b++)
		{
			std::vector<char> copy = page_copy(b);
			Page		page = copy.data();

			if (PageIsNew(page))
				continue;

			OffsetNumber max = PageGetMaxOffsetNumber(page);
			int			redirects = 0;
			int			placeholders = 0;

			for (OffsetNumber i = FirstOffsetNumber; i <= max; i++)
			{
				unsigned	st = spgTupleState(PageGetItem(page, PageGetItemId(page, i)));

				redirects += st == SPGIST_REDIRECT;
				placeholders += st == SPGIST_PLACEHOLDER;
				if (st == SPGIST_LIVE && SpGistPageIsLeaf(page) && reachedLeaves.count({b, i}) == 0)
					note("the live leaf tuple at " + std::to_string(b) + ":" + std::to_string(i) +
						 " is reached by no chain");
			}
			if (redirects != SpGistPageGetOpaque(page)->redirectCount)
				note("block " + std::to_string(b) + " counts " +
					 std::to_string(SpGistPageGetOpaque(page)->redirectCount) + " redirects, holds " +
					 std::to_string(redirects));
			if (placeholders < SpGistPageGetOpaque(page)->placeholderCount)
				note("block " + std::to_string(b) + " counts more placeholders than it holds");
		}
	}
};

}							/* namespace */

VQ_FUNCTION_INFO_V1(vq_test_spgist_check)
{
	Relation	index = index_open(VQ_GETARG_OID(0), AccessShareLock);
	Checker		c;

	c.index = index;
	c.nblocks = RelationGetNumberOfBlocks(index);
	c.visit(SPGIST_ROOT_BLKNO, FirstOffsetNumber, 0);
	c.visit(SPGIST_NULL_BLKNO, FirstOffsetNumber, 0);
	c.sweep();
	index_close(index, AccessShareLock);

	std::string answer = c.fault.empty() ? "ok " + std::to_string(c.reachedLeaves.size()) : c.fault;

	VQ_RETURN_TEXT_P(cstring_to_text(answer.c_str()));
}

VQ_FUNCTION_INFO_V1(vq_test_spgist_hold)
{
	Relation	index = index_open(VQ_GETARG_OID(0), AccessShareLock);
	double		seconds = VQ_GETARG_FLOAT8(1);
	BlockNumber nblocks = RelationGetNumberOfBlocks(index);
	std::vector<Buffer> held;

	for (BlockNumber b = SPGIST_LAST_FIXED_BLKNO + 1; b < nblocks && held.size() < 64; b++)
	{
		Buffer		buf = ReadBuffer(index, b);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		held.push_back(buf);
	}
	elog(LOG, "spgist_hold: holding %d pages of index \"%s\"", static_cast<int>(held.size()),
		 RelationGetRelationName(index));
	vq_usleep(static_cast<long>(seconds * 1000000.0));
	for (Buffer buf : held)
		UnlockReleaseBuffer(buf);
	index_close(index, AccessShareLock);
	VQ_RETURN_INT32(static_cast<int32>(held.size()));
}
