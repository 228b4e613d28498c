/*
 * spgdoinsert.cpp
 *	  SP-GiST insertion: the descent steered by the operator class's choose
 *	  function, adding a leaf tuple to a chain, moving a small chain to a
 *	  roomier page, splitting a chain or the root leaf page into a new inner
 *	  tuple (pick-split), and the inner-tuple actions add-node and split.
 *
 * Locks are taken top-down, at most current and parent at a time; a child
 * lock taken while the parent is held is only tried, and when refused the
 * insertion releases everything and reports that it must start again.
 * Moved chain heads and inner tuples leave a redirect behind, so scans that
 * read the old downlink are sent on.
 */
#include "vortaq.h"

#include <cstring>

#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "port/vq_random.h"
#include "utils/memutils.h"

namespace
{

// Each item on a page costs a line pointer besides its own bytes, so the space sums below add this
// per tuple. Leaving it out would pick pages that turn out too small.
constexpr Size kItemIdSize = sizeof(ItemIdData);

/* Small chains are moved whole rather than split. */
constexpr int kMoveChainMaxBytes = BLCKSZ / 2;
// Both limits must hold before moveLeafs is chosen: a chain of 63 tiny tuples may be moved, while
// one of 64 is split however few bytes it has.
constexpr int kMoveChainMaxTuples = 64;

// Gives a pointer into the page itself, not a copy. Writing through it changes the page, and it
// can go stale once items are added or deleted there, so fetch the tuple again by its offset
// afterwards.
SpgLeafTuple
leaf_at(Page page, OffsetNumber off)
{
	return reinterpret_cast<SpgLeafTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

SpgInnerTuple
inner_at(Page page, OffsetNumber off)
{
	return reinterpret_cast<SpgInnerTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

// A prefix size of zero means there is no prefix, and a zero Datum comes back. Callers pass the
// size test along as a separate flag, because zero can also be a real by-value prefix.
Datum
inner_prefix(SpGistState *state, SpgInnerTuple tup)
{
	return SGIT_PREFIXSIZE(tup) > 0 ? SpgStoredDatum(&state->attPrefixType, SGITDATAPTR(tup)) : Datum(0);
}

// Rewrites the downlink of parent->node inside the parent's inner tuple. Callers run it after the
// child tuple has been placed, since the child's offset is known only then, and they must hold the
// parent's page locked.
void
storeParentLink(SpgPageRef *parent, BlockNumber blkno, OffsetNumber offnum)
{
	spgUpdateNodeLink(inner_at(parent->page, parent->offnum), parent->node, blkno, offnum);
	MarkBufferDirty(parent->buffer);
}

// Second half of a two-step redirect: doPickSplit turns the old chain head into a redirect before
// the inner tuple has an address, then fills the address in here. The item at position must
// already be a dead-type tuple, as the cast does not check it.
void
setRedirectTarget(Page page, OffsetNumber position, BlockNumber blkno, OffsetNumber offnum)
{
	SpgDeadTuple dt = reinterpret_cast<SpgDeadTuple>(PageGetItem(page, PageGetItemId(page, position)));

	ItemPointerSet(&dt->pointer, blkno, offnum);
}

void
unexpected_state(unsigned tupstate)
{
	elog(ERROR, "unexpected SPGiST tuple state: %d", static_cast<int>(tupstate));
}

// Puts the tuple on a page that the caller has found roomy enough, in one of three ways: as the
// start of a chain, as the link right after a live head, or in the slot of a dead head. In the
// last two the head's offset does not change, so the parent is touched only in the first.
void
addLeafTuple(Relation index, SpGistState *state, SpgLeafTuple leafTuple, SpgPageRef *current, SpgPageRef *parent,
			 bool isNulls, bool isNew)
{
	SpgWalAddLeaf xlrec;
	Size		size = SGLT_SIZE(leafTuple);

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = index->fileLocator;
	xlrec.blknoLeaf = current->blkno;
	xlrec.newPage = isNew ? 1 : 0;
	xlrec.storesNulls = isNulls ? 1 : 0;
	// Invalid values stand for "no head changed" and "no parent changed". The branches below
	// overwrite them where they apply, and blknoParent later decides whether the parent's page is
	// logged and stamped.
	xlrec.offnumHeadLeaf = InvalidOffsetNumber;
	xlrec.blknoParent = InvalidBlockNumber;

	START_CRIT_SECTION();

	// An invalid offset means that the chosen node had no child yet. Tuples on a root leaf page
	// are not chained at all; doPickSplit finds them by scanning the page's offsets, so chainNext
	// stays invalid there too.
	if (current->offnum == InvalidOffsetNumber || SpGistBlockIsRoot(current->blkno))
	{
		leafTuple->chainNext = InvalidOffsetNumber;
		current->offnum = SpGistPageAddNewItem(state, current->page, leafTuple, size, nullptr, false, index);
		xlrec.offnumLeaf = current->offnum;
		if (parent->buffer != InvalidBuffer)
		{
			xlrec.blknoParent = parent->blkno;
			xlrec.offnumParent = parent->offnum;
			xlrec.nodeI = static_cast<uint16>(parent->node);
			storeParentLink(parent, current->blkno, current->offnum);
		}
	}
	else
	{
		SpgLeafTuple head = leaf_at(current->page, current->offnum);

		if (SGLT_STATE(head) == SPGIST_LIVE)
		{
			// The new tuple goes in second place so that the head keeps its offset. With a head at
			// 5 linking to 9 and the new tuple stored at 12, the new one takes link 9 and the head
			// takes 12, giving 5, 12, 9.
			leafTuple->chainNext = head->chainNext;
			OffsetNumber offnum = SpGistPageAddNewItem(state, current->page, leafTuple, size, nullptr, false, index);

			/* Adding may have moved the head's bytes on the page. */
			head = leaf_at(current->page, current->offnum);
			head->chainNext = offnum;
			xlrec.offnumLeaf = offnum;
			xlrec.offnumHeadLeaf = current->offnum;
		}
		else if (SGLT_STATE(head) == SPGIST_DEAD)
		{
			// The parent's downlink names this very offset, so the new tuple must land in the same
			// slot. Any other result from PageAddItem would leave the downlink pointing at the
			// wrong item, hence the error.
			leafTuple->chainNext = InvalidOffsetNumber;
			PageIndexTupleDelete(current->page, current->offnum);
			if (PageAddItem(current->page, leafTuple, size, current->offnum, false, false) != current->offnum)
				elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(size));
			xlrec.offnumLeaf = current->offnum;
			xlrec.offnumHeadLeaf = current->offnum;
		}
		else
			unexpected_state(SGLT_STATE(head));
	}

	MarkBufferDirty(current->buffer);

	if (RelationNeedsWAL(index))
	{
		SpgWalBody body;

		spgWalBodyInit(&body, &xlrec, sizeof xlrec);
		spgWalBodyAppend(&body, leafTuple, size, false);
		spgWalBodyBuffer(&body, current->buffer);
		if (xlrec.blknoParent != InvalidBlockNumber)
			spgWalBodyBuffer(&body, parent->buffer);

		WalPosition recptr = spgWalBodyInsert(&body, XLOG_SPGIST_ADD_LEAF);

		// The record's position is stamped on each changed page, which keeps a page from reaching
		// disk before the WAL that describes it.
		PageSetLSN(current->page, recptr);
		if (xlrec.blknoParent != InvalidBlockNumber)
			PageSetLSN(parent->page, recptr);
	}

	END_CRIT_SECTION();
}

/* Total size and count of the chain at current; a root page always forces a split. */
int
checkSplitConditions(SpgPageRef *current, int *nToSplit)
{
	// BLCKSZ for both values fails the caller's size test, as kMoveChainMaxBytes is half of it. A
	// root page has neither a chain to walk nor a parent whose downlink could be changed, so
	// moveLeafs could not work on it.
	if (SpGistBlockIsRoot(current->blkno))
	{
		*nToSplit = BLCKSZ;
		return BLCKSZ;
	}

	int			totalSize = 0;
	int			n = 0;
	OffsetNumber i = current->offnum;

	// An empty chain starts with an invalid offset, so the loop does not run and both results are
	// zero.
	while (i != InvalidOffsetNumber)
	{
		SpgLeafTuple it = leaf_at(current->page, i);

		// A dead tuple is walked over but not counted, because moveLeafs does not copy it and it
		// needs no room on the target page.
		if (SGLT_STATE(it) == SPGIST_LIVE)
		{
			n++;
			totalSize += static_cast<int>(SGLT_SIZE(it) + kItemIdSize);
		}
		else if (SGLT_STATE(it) != SPGIST_DEAD)
			unexpected_state(SGLT_STATE(it));
		i = it->chainNext;
	}
	*nToSplit = n;
	return totalSize;
}

// Copies the chain and the new tuple to another leaf page, retires the old items and points the
// parent at the new head. It uses the parent without testing for one, so it must not be called for
// a root page; checkSplitConditions sees to that.
void
moveLeafs(Relation index, SpGistState *state, SpgPageRef *current, SpgPageRef *parent, SpgLeafTuple newLeafTuple,
		  bool isNulls)
{
	Page		page = current->page;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	// No chain can be longer than the page's highest offset, so these bounds hold for any chain.
	// toInsert needs one entry more than the chain for the new tuple.
	OffsetNumber *toDelete = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (maxoff + 1)));
	OffsetNumber *toInsert = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (maxoff + 2)));
	int			nDelete = 0;
	int			nInsert = 0;
	// The request covers the new tuple, each live chain member and their line pointers, because
	// the copying below assumes that everything fits on the one page it gets.
	Size		size = SGLT_SIZE(newLeafTuple) + kItemIdSize;
	bool		replaceDead = false;

	for (OffsetNumber i = current->offnum; i != InvalidOffsetNumber;)
	{
		SpgLeafTuple it = leaf_at(page, i);

		if (SGLT_STATE(it) == SPGIST_LIVE)
			size += SGLT_SIZE(it) + kItemIdSize;
		else if (SGLT_STATE(it) == SPGIST_DEAD)
			replaceDead = true;
		else
			unexpected_state(SGLT_STATE(it));
		toDelete[nDelete++] = i;
		i = it->chainNext;
	}

	bool		newPage;
	Buffer		nbuf = SpGistGetBuffer(index, GBUF_LEAF | (isNulls ? GBUF_NULLS : 0), static_cast<int>(size),
									   &newPage);
	Page		npage = BufferGetPage(nbuf);
	BlockNumber nblkno = BufferGetBlockNumber(nbuf);
	StringInfoData leafdata;

	initStringInfo(&leafdata);

	START_CRIT_SECTION();

	OffsetNumber startOffset = InvalidOffsetNumber;
	OffsetNumber r = InvalidOffsetNumber;

	// With a dead tuple in the chain nothing is copied: r is still invalid when the new tuple is
	// written, so that tuple becomes a chain of one.
	if (!replaceDead)
	{
		for (int i = 0; i < nDelete; i++)
		{
			SpgLeafTuple it = leaf_at(page, toDelete[i]);

			/* The old tuple is replaced below; link it to its predecessor's new place first. */
			it->chainNext = r;
			// Each copy links back to the one written before it, so the order is reversed. Old
			// tuples A and B stored at 1 and 2 give links 1 to none and 2 to 1; a new tuple stored
			// at 3 then links to 2 and is the head.
			r = SpGistPageAddNewItem(state, npage, it, SGLT_SIZE(it), &startOffset, false, index);
			toInsert[nInsert++] = r;
			appendBinaryStringInfo(&leafdata, reinterpret_cast<char *>(it), static_cast<int>(SGLT_SIZE(it)));
		}
	}
	newLeafTuple->chainNext = r;
	// Written last, the new tuple is the head of the moved chain. Its offset in r therefore serves
	// both as the redirect target and as the parent's new downlink.
	r = SpGistPageAddNewItem(state, npage, newLeafTuple, SGLT_SIZE(newLeafTuple), &startOffset, false, index);
	toInsert[nInsert++] = r;
	appendBinaryStringInfo(&leafdata, reinterpret_cast<char *>(newLeafTuple),
						   static_cast<int>(SGLT_SIZE(newLeafTuple)));

	// The first entry of toDelete is the old head, the address that scans may already have read
	// from the parent, so it is the one turned into a redirect; the rest become placeholders. An
	// index build has no scans to send on and uses placeholders throughout.
	spgPageIndexMultiDelete(state, page, toDelete, nDelete, state->isBuild ? SPGIST_PLACEHOLDER : SPGIST_REDIRECT,
							SPGIST_PLACEHOLDER, nblkno, r);
	storeParentLink(parent, nblkno, r);
	MarkBufferDirty(current->buffer);
	MarkBufferDirty(nbuf);

	if (RelationNeedsWAL(index))
	{
		SpgWalMoveLeafs xlrec;

		memset(&xlrec, 0, sizeof xlrec);
		xlrec.node = index->fileLocator;
		xlrec.blknoSrc = current->blkno;
		xlrec.blknoDst = nblkno;
		// Only the number of deleted offsets is recorded, as the number inserted follows from it:
		// nDelete + 1 normally, or 1 when replaceDead is set. A moved chain of two thus logs two
		// old offsets and three new ones.
		xlrec.nMoves = static_cast<uint16>(nDelete);
		xlrec.newPage = newPage ? 1 : 0;
		xlrec.replaceDead = replaceDead ? 1 : 0;
		xlrec.storesNulls = isNulls ? 1 : 0;
		xlrec.blknoParent = parent->blkno;
		xlrec.offnumParent = parent->offnum;
		xlrec.nodeI = static_cast<uint16>(parent->node);
		spgStateToWal(state, &xlrec.stateSrc);

		SpgWalBody body;

		spgWalBodyInit(&body, &xlrec, sizeof xlrec);
		spgWalBodyAppend(&body, toDelete, sizeof(OffsetNumber) * nDelete, true);
		spgWalBodyAppend(&body, toInsert, sizeof(OffsetNumber) * nInsert, true);
		spgWalBodyAppend(&body, leafdata.data, leafdata.content_length, false);
		spgWalBodyBuffer(&body, current->buffer);
		spgWalBodyBuffer(&body, nbuf);
		spgWalBodyBuffer(&body, parent->buffer);

		WalPosition recptr = spgWalBodyInsert(&body, XLOG_SPGIST_MOVE_LEAFS);

		PageSetLSN(current->page, recptr);
		PageSetLSN(npage, recptr);
		PageSetLSN(parent->page, recptr);
	}

	END_CRIT_SECTION();

	SpGistSetLastUsedPage(index, nbuf);
	UnlockReleaseBuffer(nbuf);
	pfree(leafdata.data);
}

/* Assigns whole nodes to the old page (0) or the new one (1); false when a room goes negative. */
bool
assign_nodes(const int *leafSizes, int nNodes, int curspace, int newspace, uint8 *nodePageSelect)
{
	// Greedy, in node order, and a node's tuples are never divided. With sizes 300, 500, 200 and
	// rooms 600 and 700, the first goes to the old page (300 left), the second to the new one (200
	// left) and the third to the old one (100 left), so the result is true.
	for (int i = 0; i < nNodes; i++)
	{
		if (leafSizes[i] <= curspace)
		{
			nodePageSelect[i] = 0;
			curspace -= leafSizes[i];
		}
		else
		{
			nodePageSelect[i] = 1;
			newspace -= leafSizes[i];
		}
	}
	return curspace >= 0 && newspace >= 0;
}

// Replaces the chain, or a root leaf page, by an inner tuple whose nodes head new chains. On
// return current names that inner tuple with its page still locked. True means that the new leaf
// tuple was placed too; false means that the caller must go on inserting it from current.
bool
doPickSplit(Relation index, SpGistState *state, SpgPageRef *current, SpgPageRef *parent, SpgLeafTuple newLeafTuple,
			int level, bool isNulls, bool isNew)
{
	bool		insertedNew = false;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(current->page);
	// Room for each offset on the page plus the new tuple. The arrays are zeroed and later steps
	// rely on it: leafPageSelect starts out as "old page", and toDelete[0] is an invalid offset
	// when the chain is empty.
	int			nmax = maxoff + 2;
	Datum	   *values = static_cast<Datum *>(palloc0(sizeof(Datum) * nmax));
	ItemPointerData *heapPtrs = static_cast<ItemPointerData *>(palloc0(sizeof(ItemPointerData) * nmax));
	OffsetNumber *toDelete = static_cast<OffsetNumber *>(palloc0(sizeof(OffsetNumber) * nmax));
	OffsetNumber *toInsert = static_cast<OffsetNumber *>(palloc0(sizeof(OffsetNumber) * nmax));
	SpgLeafTuple *newLeafs = static_cast<SpgLeafTuple *>(palloc0(sizeof(SpgLeafTuple) * nmax));
	uint8	   *leafPageSelect = static_cast<uint8 *>(palloc0(nmax));
	int			n = 0;
	int			nToDelete = 0;
	int			spaceToDelete = 0;

	/* 1. The input: the root page's tuples, or the chain. */
	if (SpGistBlockIsRoot(current->blkno))
	{
		for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		{
			SpgLeafTuple it = leaf_at(current->page, i);

			if (SGLT_STATE(it) != SPGIST_LIVE)
				unexpected_state(SGLT_STATE(it));
			values[n] = isNulls ? Datum(0) : SpgStoredDatum(&state->attType, SGLTDATAPTR(it));
			heapPtrs[n] = it->heapPtr;
			n++;
			toDelete[nToDelete++] = i;
			spaceToDelete += static_cast<int>(SGLT_SIZE(it) + kItemIdSize);
		}
	}
	else
	{
		for (OffsetNumber i = current->offnum; i != InvalidOffsetNumber;)
		{
			SpgLeafTuple it = leaf_at(current->page, i);

			if (SGLT_STATE(it) == SPGIST_LIVE)
			{
				values[n] = isNulls ? Datum(0) : SpgStoredDatum(&state->attType, SGLTDATAPTR(it));
				heapPtrs[n] = it->heapPtr;
				n++;
				// The old tuple is not removed but replaced by a dead-type tuple in the same slot,
				// so only the difference is gained and the line pointer stays in use. A tuple of
				// SGDTSIZE + 24 bytes frees 24.
				spaceToDelete += static_cast<int>(SGLT_SIZE(it)) - static_cast<int>(SGDTSIZE);
			}
			else if (SGLT_STATE(it) != SPGIST_DEAD)
				unexpected_state(SGLT_STATE(it));
			// A dead head is listed for replacement as well, although it adds neither a value nor
			// any space. As first entry it still takes the redirect, since the parent's downlink
			// leads to it.
			toDelete[nToDelete++] = i;
			i = it->chainNext;
		}
	}
	// The new tuple comes last, at index n - 1. Later steps depend on that: they leave it out of
	// the split by ending their loops one entry earlier.
	values[n] = isNulls ? Datum(0) : SpgStoredDatum(&state->attType, SGLTDATAPTR(newLeafTuple));
	heapPtrs[n] = newLeafTuple->heapPtr;
	n++;

	/* 2. The split. */
	SpgPickSplitResult out;
	int			totalLeafSizes = 0;

	memset(&out, 0, sizeof out);
	if (!isNulls)
	{
		SpgPickSplitInput in;

		in.tupleCount = n;
		in.values = values;
		in.level = level;
		FunctionCall2Coll(index_getprocinfo(index, 1, SPGIST_PICKSPLIT_PROC), index->indexCollations[0],
						  PointerGetDatum(&in), PointerGetDatum(&out));
		for (int i = 0; i < n; i++)
		{
			// Leaf tuples are formed afresh from the values the operator class returned, which may
			// be shorter than the input because the prefix and label can hold a part. Their sizes,
			// not the old ones, decide the placement.
			newLeafs[i] = spgFormLeafTuple(state, heapPtrs + i, out.leafValues[i], false);
			totalLeafSizes += static_cast<int>(SGLT_SIZE(newLeafs[i]) + kItemIdSize);
		}
	}
	else
	{
		// No operator class function is called for nulls. The zeroed nodeOfTuple puts each of them
		// in node 0, and with more than one tuple the next step spreads them over eight nodes.
		out.hasPrefix = false;
		out.nodeCount = 1;
		out.labels = nullptr;
		out.nodeOfTuple = static_cast<int *>(palloc0(sizeof(int) * n));
		for (int i = 0; i < n; i++)
		{
			newLeafs[i] = spgFormLeafTuple(state, heapPtrs + i, Datum(0), true);
			totalLeafSizes += static_cast<int>(SGLT_SIZE(newLeafs[i]) + kItemIdSize);
		}
	}

	/* 3. A split that separates nothing is forced into eight equivalent nodes. */
	bool		tooBig = totalLeafSizes > static_cast<int>(SPGIST_PAGE_CAPACITY);
	bool		includeNew = true;
	bool		allTheSame = false;

	if (n > 1)
	{
		// When the tuples exceed one page, the new one is left out of the test: if it alone went
		// to another node, the old tuples would still sit together in one node that is too big to
		// place.
		int			limit = tooBig ? n - 1 : n;
		int			theNode = out.nodeOfTuple[0];

		allTheSame = true;
		for (int i = 1; i < limit; i++)
			if (out.nodeOfTuple[i] != theNode)
			{
				allTheSame = false;
				break;
			}
		if (allTheSame)
		{
			// The new tuple had a node of its own, and that node is about to be overwritten. It is
			// held back so that the caller can insert it by a fresh choose call on the finished
			// inner tuple.
			if (tooBig && out.nodeOfTuple[n - 1] != theNode)
				includeNew = false;
			out.nodeCount = 8;
			// Tuples are dealt out in turn: with ten of them, 0 to 7 go to nodes 0 to 7, and 8 and
			// 9 go to nodes 0 and 1.
			for (int i = 0; i < n; i++)
				out.nodeOfTuple[i] = i % 8;
			if (out.labels != nullptr)
			{
				// The shared label is read from the old array before that is replaced, then
				// repeated for all eight nodes, as they stand for the same value.
				Datum		theLabel = out.labels[theNode];

				out.labels = static_cast<Datum *>(palloc(sizeof(Datum) * 8));
				for (int i = 0; i < 8; i++)
					out.labels[i] = theLabel;
			}
		}
	}

	/* 4. */
	int			nIncluded = n;

	if (!includeNew)
	{
		nIncluded = n - 1;
		totalLeafSizes -= static_cast<int>(SGLT_SIZE(newLeafs[n - 1]) + kItemIdSize);
	}

	/* 5. The inner tuple. */
	SpgNodeTuple *nodes = static_cast<SpgNodeTuple *>(palloc(sizeof(SpgNodeTuple) * out.nodeCount));

	for (int i = 0; i < out.nodeCount; i++)
		nodes[i] = spgFormNodeTuple(state, out.labels != nullptr ? out.labels[i] : Datum(0), out.labels == nullptr);

	SpgInnerTuple innerTuple = spgFormInnerTuple(state, out.hasPrefix, out.prefix, out.nodeCount, nodes);

	SGIT_SET_ALLTHESAME(innerTuple, allTheSame);
	{
		// From here nodes[] points at the node tuples inside innerTuple. Step 11 sets downlinks
		// through these pointers, and they would be lost if it wrote to the separately formed node
		// tuples.
		SpgNodeTuple node = SGITNODEPTR(innerTuple);

		for (int i = 0; i < out.nodeCount; i++, node = SGIT_NEXT_NODE(node))
			nodes[i] = node;
	}

	/* 6. */
	int		   *leafSizes = static_cast<int *>(palloc0(sizeof(int) * out.nodeCount));

	for (int i = 0; i < nIncluded; i++)
	{
		int			nn = out.nodeOfTuple[i];

		// The operator class supplies these numbers, so the range is checked before one is used as
		// an index into leafSizes and, later, into nodes.
		if (nn < 0 || nn >= out.nodeCount)
			elog(ERROR, "inconsistent result of SPGiST picksplit function");
		leafSizes[nn] += static_cast<int>(SGLT_SIZE(newLeafs[i]) + kItemIdSize);
	}

	/* 7. Where the inner tuple goes. */
	Buffer		newInnerBuffer = InvalidBuffer;
	bool		initInner = false;
	int			innerNeed = static_cast<int>(innerTuple->size + kItemIdSize);

	// The parent's page is preferred, as that keeps the descent on one page. The root is excluded
	// so that it holds nothing but its own tuple. Otherwise the page comes from the parity class
	// after the parent's, which gives descents a common direction between inner pages and makes
	// lock conflicts rarer.
	if (parent->buffer != InvalidBuffer && !SpGistBlockIsRoot(parent->blkno) &&
		static_cast<int>(SpGistPageGetFreeSpace(parent->page)) >= innerNeed)
	{
		/* on the parent's page */
	}
	else if (parent->buffer != InvalidBuffer)
		newInnerBuffer = SpGistGetBuffer(index, GBUF_INNER_PARITY(parent->blkno + 1) | (isNulls ? GBUF_NULLS : 0),
										 innerNeed, &initInner);

	/* 8, 9. The leaf tuples: the old page, or one new leaf page. */
	int			currentFreeSpace = SpGistBlockIsRoot(current->blkno) ? 0
		: static_cast<int>(PageGetExactFreeSpace(current->page)) + spaceToDelete;
	// currentFreeSpace is zero for the root because that page becomes an inner page, so no leaf
	// tuple may be assigned to it.
	Buffer		newLeafBuffer = InvalidBuffer;
	bool		initDest = false;
	int			nToInsert = 0;

	// When everything fits on the old page, leafPageSelect stays zero and no second page is taken.
	// A single tuple larger than a page places nothing: only the inner tuple is made, and the
	// caller descends with what remains of the value.
	if (totalLeafSizes <= currentFreeSpace)
	{
		nToInsert = nIncluded;
		insertedNew = includeNew;
	}
	else if (n == 1 && totalLeafSizes > static_cast<int>(SPGIST_PAGE_CAPACITY))
		nToInsert = 0;
	else
	{
		// The total may exceed one page, as the old page can take a share, so the request is
		// capped at what a single page can offer.
		newLeafBuffer = SpGistGetBuffer(index, GBUF_LEAF | (isNulls ? GBUF_NULLS : 0),
										Min(totalLeafSizes, static_cast<int>(SPGIST_PAGE_CAPACITY)), &initDest);

		int			newspace = static_cast<int>(PageGetExactFreeSpace(BufferGetPage(newLeafBuffer)));
		uint8	   *nodePageSelect = static_cast<uint8 *>(palloc(out.nodeCount));

		// This can fail although the total fits, since nodes are not divided. With 500 free on
		// both pages and nodes of 400, 400 and 200, the third drives the new page to -100. If the
		// new tuple makes up 100 of it, the retry without that tuple puts the remaining 100 on the
		// old page.
		if (assign_nodes(leafSizes, out.nodeCount, currentFreeSpace, newspace, nodePageSelect))
		{
			nToInsert = nIncluded;
			insertedNew = includeNew;
		}
		else if (includeNew)
		{
			nToInsert = n - 1;
			leafSizes[out.nodeOfTuple[n - 1]] -= static_cast<int>(SGLT_SIZE(newLeafs[n - 1]) + kItemIdSize);
			if (!assign_nodes(leafSizes, out.nodeCount, currentFreeSpace, newspace, nodePageSelect))
				elog(ERROR, "failed to divide leaf tuple groups across pages");
		}
		else
			elog(ERROR, "failed to divide leaf tuple groups across pages");
		for (int i = 0; i < nToInsert; i++)
			leafPageSelect[i] = nodePageSelect[out.nodeOfTuple[i]];
	}

	SpgWalPickSplit xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = index->fileLocator;
	xlrec.blknoSrc = current->blkno;
	xlrec.blknoDest = InvalidBlockNumber;
	xlrec.storesNulls = isNulls ? 1 : 0;
	xlrec.blknoParent = InvalidBlockNumber;
	spgStateToWal(state, &xlrec.stateSrc);

	Buffer		walBuffers[4];
	int			nWalBuffers = 0;

	/* 10. Clear the old page. */
	START_CRIT_SECTION();

	OffsetNumber redirectTuplePos = InvalidOffsetNumber;
	int			nWalDelete = 0;

	if (SpGistBlockIsRoot(current->blkno))
	{
		/* rebuilt as an inner page below */
	}
	else if (state->isBuild &&
			 nToDelete + SpGistPageGetOpaque(current->page)->placeholderCount == PageGetMaxOffsetNumber(current->page))
	{
		// In a build, if each item on the page is a placeholder or about to be retired, the page
		// is simply emptied. The tuples already exist as separate copies in newLeafs, and initSrc
		// records the reset in place of a list of offsets.
		SpGistInitBuffer(current->buffer, SPGIST_LEAF | (isNulls ? SPGIST_NULLS : 0));
		xlrec.initSrc = 1;
	}
	else if (isNew)
		xlrec.initSrc = 1;
	else
	{
		nWalDelete = nToDelete;
		walBuffers[nWalBuffers++] = current->buffer;
		if (!state->isBuild)
		{
			spgPageIndexMultiDelete(state, current->page, toDelete, nToDelete, SPGIST_REDIRECT, SPGIST_PLACEHOLDER,
									SPGIST_METAPAGE_BLKNO, FirstOffsetNumber);
			// For an empty chain this is the zero left by palloc0, an invalid offset, so the later
			// redirect updates are skipped.
			redirectTuplePos = toDelete[0];
		}
		else
			spgPageIndexMultiDelete(state, current->page, toDelete, nToDelete, SPGIST_PLACEHOLDER, SPGIST_PLACEHOLDER,
									InvalidBlockNumber, InvalidOffsetNumber);
	}

	/* 11. Place the leaf tuples, each chain built by prepending. */
	OffsetNumber startOffsets[2] = {InvalidOffsetNumber, InvalidOffsetNumber};
	StringInfoData leafdata;

	initStringInfo(&leafdata);
	for (int i = 0; i < nToInsert; i++)
	{
		SpgLeafTuple it = newLeafs[i];
		SpgNodeTuple node = nodes[out.nodeOfTuple[i]];
		Buffer		leafBuffer = leafPageSelect[i] ? newLeafBuffer : current->buffer;
		Page		leafPage = BufferGetPage(leafBuffer);

		// The node's downlink doubles as the head of the chain built so far. If tuples 0 and 8
		// share node 0 and are stored at 4 and 11, the first gets no successor, the second links
		// to 4, and the node ends up pointing at 11.
		it->chainNext = ItemPointerGetOffsetNumber(&node->t_tid);
		toInsert[i] = SpGistPageAddNewItem(state, leafPage, it, SGLT_SIZE(it), &startOffsets[leafPageSelect[i]], false,
										   index);
		ItemPointerSet(&node->t_tid, BufferGetBlockNumber(leafBuffer), toInsert[i]);
		appendBinaryStringInfo(&leafdata, reinterpret_cast<char *>(it), static_cast<int>(SGLT_SIZE(it)));
	}

	/* 12. */
	if (newLeafBuffer != InvalidBuffer)
	{
		MarkBufferDirty(newLeafBuffer);
		xlrec.blknoDest = BufferGetBlockNumber(newLeafBuffer);
		xlrec.initDest = initDest ? 1 : 0;
		// A freshly initialised page is not listed, since initDest and the logged tuples are
		// enough to build it again from empty.
		if (!initDest)
			walBuffers[nWalBuffers++] = newLeafBuffer;
	}

	/* 13. The inner tuple. */
	SpgPageRef	saveCurrent = *current;

	// current is about to change to the inner tuple, so saveCurrent keeps hold of the old leaf
	// page for its redirect, its LSN and its release. On this path current shares the parent's
	// buffer, which must therefore be released only once.
	if (parent->buffer != InvalidBuffer && newInnerBuffer == InvalidBuffer)
	{
		current->blkno = parent->blkno;
		current->buffer = parent->buffer;
		current->page = parent->page;
		current->offnum = SpGistPageAddNewItem(state, current->page, innerTuple, innerTuple->size, nullptr, false,
											   index);
		storeParentLink(parent, current->blkno, current->offnum);
		walBuffers[nWalBuffers++] = parent->buffer;
		if (redirectTuplePos != InvalidOffsetNumber)
			setRedirectTarget(saveCurrent.page, redirectTuplePos, current->blkno, current->offnum);
		MarkBufferDirty(saveCurrent.buffer);
	}
	else if (parent->buffer != InvalidBuffer)
	{
		current->blkno = BufferGetBlockNumber(newInnerBuffer);
		current->buffer = newInnerBuffer;
		current->page = BufferGetPage(newInnerBuffer);
		current->offnum = SpGistPageAddNewItem(state, current->page, innerTuple, innerTuple->size, nullptr, false,
											   index);
		MarkBufferDirty(current->buffer);
		storeParentLink(parent, current->blkno, current->offnum);
		walBuffers[nWalBuffers++] = current->buffer;
		walBuffers[nWalBuffers++] = parent->buffer;
		if (redirectTuplePos != InvalidOffsetNumber)
			setRedirectTarget(saveCurrent.page, redirectTuplePos, current->blkno, current->offnum);
		MarkBufferDirty(saveCurrent.buffer);
	}
	else
	{
		// The root cannot move, so its page is emptied and reused for the inner tuple. The old
		// leaf tuples live on in newLeafs and were given another page. The tuple has to land at
		// FirstOffsetNumber because spgdoinsert starts each descent there.
		SpGistInitBuffer(current->buffer, isNulls ? SPGIST_NULLS : 0);
		initInner = true;
		current->offnum = PageAddItem(current->page, innerTuple, innerTuple->size, InvalidOffsetNumber, false, false);
		if (current->offnum != FirstOffsetNumber)
			elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(innerTuple->size));
		MarkBufferDirty(current->buffer);
	}
	xlrec.blknoInner = current->blkno;
	xlrec.offnumInner = current->offnum;
	xlrec.initInner = initInner ? 1 : 0;
	if (parent->buffer != InvalidBuffer)
	{
		xlrec.blknoParent = parent->blkno;
		xlrec.offnumParent = parent->offnum;
		xlrec.nodeI = static_cast<uint16>(parent->node);
	}

	/* 14. */
	if (RelationNeedsWAL(index))
	{
		xlrec.nDelete = static_cast<uint16>(nWalDelete);
		xlrec.nInsert = static_cast<uint16>(nToInsert);

		SpgWalBody body;

		spgWalBodyInit(&body, &xlrec, sizeof xlrec);
		spgWalBodyAppend(&body, innerTuple, innerTuple->size, false);
		spgWalBodyAppend(&body, toDelete, sizeof(OffsetNumber) * nWalDelete, true);
		spgWalBodyAppend(&body, toInsert, sizeof(OffsetNumber) * nToInsert, true);
		spgWalBodyAppend(&body, leafPageSelect, nToInsert, true);
		spgWalBodyAppend(&body, leafdata.data, leafdata.content_length, false);
		for (int i = 0; i < nWalBuffers; i++)
			spgWalBodyBuffer(&body, walBuffers[i]);

		WalPosition recptr = spgWalBodyInsert(&body, XLOG_SPGIST_PICKSPLIT);

		if (newLeafBuffer != InvalidBuffer)
			PageSetLSN(BufferGetPage(newLeafBuffer), recptr);
		if (saveCurrent.buffer != current->buffer)
			PageSetLSN(saveCurrent.page, recptr);
		PageSetLSN(current->page, recptr);
		if (parent->buffer != InvalidBuffer)
			PageSetLSN(parent->page, recptr);
	}

	END_CRIT_SECTION();

	/* 15. */
	if (newLeafBuffer != InvalidBuffer)
	{
		SpGistSetLastUsedPage(index, newLeafBuffer);
		UnlockReleaseBuffer(newLeafBuffer);
	}
	// After a root split both refs name the same buffer, and the caller still needs its lock. In
	// the other cases the old leaf page is finished with.
	if (saveCurrent.buffer != current->buffer)
	{
		SpGistSetLastUsedPage(index, saveCurrent.buffer);
		UnlockReleaseBuffer(saveCurrent.buffer);
	}
	pfree(leafdata.data);
	return insertedNew;
}

// Steps down one level on paper only: current becomes the parent and the chosen node's downlink
// becomes the new current, without a buffer. The child is read and locked at the top of the loop
// in spgdoinsert.
void
spgMatchNodeAction(SpgInnerTuple innerTuple, SpgPageRef *current, SpgPageRef *parent, int nodeN, Relation index)
{
	// Parent and current may lie on the same page. Releasing the buffer then would drop the lock
	// on the tuple that is about to become the parent.
	if (parent->buffer != InvalidBuffer && parent->buffer != current->buffer)
	{
		SpGistSetLastUsedPage(index, parent->buffer);
		UnlockReleaseBuffer(parent->buffer);
	}
	*parent = *current;
	parent->node = nodeN;

	SpgNodeTuple node = SGITNODEPTR(innerTuple);
	int			nNodes = SGIT_NNODES(innerTuple);
	int			i = 0;

	for (; i < nNodes; i++, node = SGIT_NEXT_NODE(node))
		if (i == nodeN)
			break;
	if (i >= nNodes)
		elog(ERROR, "failed to find requested node %d in SPGiST inner tuple", nodeN);

	// A node without a downlink has no child yet. The invalid block number makes spgdoinsert fetch
	// a leaf page, and the link is filled in when a tuple is stored there.
	if (ItemPointerGetOffsetNumber(&node->t_tid) != InvalidOffsetNumber)
	{
		current->blkno = ItemPointerGetBlockNumber(&node->t_tid);
		current->offnum = ItemPointerGetOffsetNumber(&node->t_tid);
	}
	else
	{
		current->blkno = InvalidBlockNumber;
		current->offnum = InvalidOffsetNumber;
	}
	current->buffer = InvalidBuffer;
	current->page = nullptr;
}

// Builds a copy with one more node, leaving a gap at offset; a negative offset appends. With nodes
// A, B, C and offset 1, A stays at 0, B and C move to 2 and 3, and the new node takes 1. The
// allTheSame flag is not carried over, as spgdoinsert refuses to add nodes to such tuples.
SpgInnerTuple
addNode(SpGistState *state, SpgInnerTuple tuple, Datum label, int offset)
{
	int			nNodes = SGIT_NNODES(tuple);

	if (offset < 0)
		offset = nNodes;
	else if (offset > nNodes)
		elog(ERROR, "invalid offset for adding node to SPGiST inner tuple");

	SpgNodeTuple *nodes = static_cast<SpgNodeTuple *>(palloc(sizeof(SpgNodeTuple) * (nNodes + 1)));
	SpgNodeTuple node = SGITNODEPTR(tuple);

	for (int i = 0; i < nNodes; i++, node = SGIT_NEXT_NODE(node))
		nodes[i < offset ? i : i + 1] = node;
	nodes[offset] = spgFormNodeTuple(state, label, false);
	return spgFormInnerTuple(state, SGIT_PREFIXSIZE(tuple) > 0, inner_prefix(state, tuple), nNodes + 1, nodes);
}

// Enlarges the tuple in place if the page has room, or else moves it to another page. Either way
// current names the enlarged tuple afterwards, so that the caller can run choose on it again.
void
spgAddNodeAction(Relation index, SpGistState *state, SpgInnerTuple innerTuple, SpgPageRef *current,
				 SpgPageRef *parent, int nodeN, Datum nodeLabel)
{
	SpgInnerTuple newInnerTuple = addNode(state, innerTuple, nodeLabel, nodeN);
	SpgWalAddNode xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = index->fileLocator;
	xlrec.blkno = current->blkno;
	xlrec.offnum = current->offnum;
	xlrec.blknoParent = InvalidBlockNumber;
	xlrec.blknoNew = InvalidBlockNumber;
	spgStateToWal(state, &xlrec.stateSrc);

	// Only the growth has to fit, because the old bytes are freed and the line pointer is reused:
	// going from 120 to 144 bytes needs 24. The offset stays the same, so the parent's downlink
	// remains right.
	if (PageGetExactFreeSpace(current->page) >= static_cast<Size>(newInnerTuple->size - innerTuple->size))
	{
		START_CRIT_SECTION();
		PageIndexTupleDelete(current->page, current->offnum);
		if (PageAddItem(current->page, newInnerTuple, newInnerTuple->size, current->offnum, false, false) !=
			current->offnum)
			elog(ERROR, "failed to add item of size %u to SPGiST index page",
				 static_cast<unsigned>(newInnerTuple->size));
		MarkBufferDirty(current->buffer);
		if (RelationNeedsWAL(index))
		{
			SpgWalBody body;

			spgWalBodyInit(&body, &xlrec, sizeof xlrec);
			spgWalBodyAppend(&body, newInnerTuple, newInnerTuple->size, false);
			spgWalBodyBuffer(&body, current->buffer);
			PageSetLSN(current->page, spgWalBodyInsert(&body, XLOG_SPGIST_ADD_NODE));
		}
		END_CRIT_SECTION();
		return;
	}

	// Descents start at a fixed block, so the root tuple has no parent link that could be changed
	// to follow it elsewhere.
	if (SpGistBlockIsRoot(current->blkno))
		elog(ERROR, "cannot enlarge root tuple any more");

	SpgPageRef	saveCurrent = *current;
	bool		newPage;

	// The moved tuple keeps its parent, so it asks for the parity class of the page it leaves and
	// its distance from the parent's class is unchanged.
	current->buffer = SpGistGetBuffer(index, GBUF_INNER_PARITY(current->blkno),
									  static_cast<int>(newInnerTuple->size + kItemIdSize), &newPage);
	current->blkno = BufferGetBlockNumber(current->buffer);
	current->page = BufferGetPage(current->buffer);
	if (current->blkno == saveCurrent.blkno)
		elog(ERROR, "SPGiST new buffer shouldn't be same as old buffer");
	xlrec.blknoNew = current->blkno;
	xlrec.newPage = newPage ? 1 : 0;

	START_CRIT_SECTION();
	current->offnum = SpGistPageAddNewItem(state, current->page, newInnerTuple, newInnerTuple->size, nullptr, false,
										   index);
	xlrec.offnumNew = current->offnum;
	MarkBufferDirty(current->buffer);

	xlrec.blknoParent = parent->blkno;
	xlrec.offnumParent = parent->offnum;
	xlrec.nodeI = static_cast<uint16>(parent->node);
	storeParentLink(parent, current->blkno, current->offnum);

	// The old slot must stay occupied: removing the item could renumber others on the page and
	// break the downlinks to them. Outside a build the filler also forwards scans to the new
	// place.
	SpgDeadTuple dt = state->isBuild
		? spgFormDeadTuple(state, SPGIST_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber)
		: spgFormDeadTuple(state, SPGIST_REDIRECT, current->blkno, current->offnum);

	PageIndexTupleDelete(saveCurrent.page, saveCurrent.offnum);
	if (PageAddItem(saveCurrent.page, dt, SGDTSIZE, saveCurrent.offnum, false, false) != saveCurrent.offnum)
		elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(SGDTSIZE));
	// The tuple was swapped by hand, so the page's own count of such items has to be brought up to
	// date here as well.
	if (state->isBuild)
		SpGistPageGetOpaque(saveCurrent.page)->placeholderCount++;
	else
		SpGistPageGetOpaque(saveCurrent.page)->redirectCount++;
	MarkBufferDirty(saveCurrent.buffer);

	if (RelationNeedsWAL(index))
	{
		SpgWalBody body;

		spgWalBodyInit(&body, &xlrec, sizeof xlrec);
		spgWalBodyAppend(&body, newInnerTuple, newInnerTuple->size, false);
		spgWalBodyBuffer(&body, saveCurrent.buffer);
		spgWalBodyBuffer(&body, current->buffer);
		spgWalBodyBuffer(&body, parent->buffer);

		WalPosition recptr = spgWalBodyInsert(&body, XLOG_SPGIST_ADD_NODE);

		PageSetLSN(current->page, recptr);
		PageSetLSN(parent->page, recptr);
		PageSetLSN(saveCurrent.page, recptr);
	}
	END_CRIT_SECTION();

	// The old page may also hold the parent tuple, whose lock is still needed; it is then released
	// later together with the parent.
	if (saveCurrent.buffer != current->buffer && saveCurrent.buffer != parent->buffer)
	{
		SpGistSetLastUsedPage(index, saveCurrent.buffer);
		UnlockReleaseBuffer(saveCurrent.buffer);
	}
}

// Replaces the tuple by an upper one with a single node that leads to a lower one holding all the
// old nodes. The upper tuple takes over the old offset, so the parent needs no change and current
// stays valid.
void
spgSplitNodeAction(Relation index, SpGistState *state, SpgInnerTuple innerTuple, SpgPageRef *current,
				   const SpgChooseResult *out)
{
	SpgNodeTuple node = spgFormNodeTuple(state, out->result.splitTuple.upperNodeLabel, false);
	SpgInnerTuple prefixTuple = spgFormInnerTuple(state, out->result.splitTuple.upperHasPrefix,
												  out->result.splitTuple.upperPrefix, 1, &node);

	// The upper tuple must fit in the space the old one gives up, as it has to stay on this page
	// whatever room is free.
	if (prefixTuple->size > innerTuple->size)
		elog(ERROR, "SPGiST inner-tuple split must not produce longer prefix");

	int			nNodes = SGIT_NNODES(innerTuple);
	SpgNodeTuple *nodes = static_cast<SpgNodeTuple *>(palloc(sizeof(SpgNodeTuple) * nNodes));

	node = SGITNODEPTR(innerTuple);
	for (int i = 0; i < nNodes; i++, node = SGIT_NEXT_NODE(node))
		nodes[i] = node;

	SpgInnerTuple postfixTuple = spgFormInnerTuple(state, out->result.splitTuple.lowerHasPrefix,
												   out->result.splitTuple.lowerPrefix, nNodes, nodes);

	// The lower tuple inherits the old nodes, so it must also inherit the mark that they are
	// equivalent; otherwise later insertions would trust the operator class's choice among them.
	SGIT_SET_ALLTHESAME(postfixTuple, SGIT_ALLTHESAME(innerTuple));

	Buffer		newBuffer = InvalidBuffer;
	bool		newPage = false;

	// The old tuple's bytes count as free, and only the lower tuple needs a new line pointer. With
	// 100 free, an old size of 200, new sizes of 60 and 180 and a 4-byte line pointer, 300 covers
	// 244 and both stay; with 20 free, 220 does not.
	if (SpGistBlockIsRoot(current->blkno) ||
		SpGistPageGetFreeSpace(current->page) + innerTuple->size <
		static_cast<Size>(prefixTuple->size) + postfixTuple->size + kItemIdSize)
		newBuffer = SpGistGetBuffer(index, GBUF_INNER_PARITY(current->blkno + 1),
									static_cast<int>(postfixTuple->size + kItemIdSize), &newPage);

	SpgWalSplitTuple xlrec;

	memset(&xlrec, 0, sizeof xlrec);
	xlrec.node = index->fileLocator;
	xlrec.blknoPrefix = current->blkno;
	xlrec.offnumPrefix = current->offnum;
	xlrec.newPage = newPage ? 1 : 0;

	START_CRIT_SECTION();
	PageIndexTupleDelete(current->page, current->offnum);
	if (PageAddItem(current->page, prefixTuple, prefixTuple->size, current->offnum, false, false) != current->offnum)
		elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(prefixTuple->size));

	BlockNumber postfixBlkno;
	OffsetNumber postfixOffset;

	if (newBuffer != InvalidBuffer)
	{
		postfixBlkno = BufferGetBlockNumber(newBuffer);
		postfixOffset = SpGistPageAddNewItem(state, BufferGetPage(newBuffer), postfixTuple, postfixTuple->size,
											 nullptr, false, index);
		MarkBufferDirty(newBuffer);
	}
	else
	{
		postfixBlkno = current->blkno;
		postfixOffset = SpGistPageAddNewItem(state, current->page, postfixTuple, postfixTuple->size, nullptr, false,
											 index);
	}
	// The upper tuple was stored before the lower one had an address, so the link is set
	// afterwards in both copies: the private one goes into the WAL record, the other is on the
	// page.
	spgUpdateNodeLink(prefixTuple, 0, postfixBlkno, postfixOffset);
	spgUpdateNodeLink(inner_at(current->page, current->offnum), 0, postfixBlkno, postfixOffset);
	MarkBufferDirty(current->buffer);
	xlrec.blknoPostfix = postfixBlkno;
	xlrec.offnumPostfix = postfixOffset;

	if (RelationNeedsWAL(index))
	{
		SpgWalBody body;

		spgWalBodyInit(&body, &xlrec, sizeof xlrec);
		spgWalBodyAppend(&body, prefixTuple, prefixTuple->size, false);
		spgWalBodyAppend(&body, postfixTuple, postfixTuple->size, false);
		spgWalBodyBuffer(&body, current->buffer);
		if (newBuffer != InvalidBuffer)
			spgWalBodyBuffer(&body, newBuffer);

		WalPosition recptr = spgWalBodyInsert(&body, XLOG_SPGIST_SPLIT_TUPLE);

		PageSetLSN(current->page, recptr);
		if (newBuffer != InvalidBuffer)
			PageSetLSN(BufferGetPage(newBuffer), recptr);
	}
	END_CRIT_SECTION();

	// The lower tuple's page can be let go at once. current still names the upper tuple, and the
	// next choose call leads down to the page again in the usual way.
	if (newBuffer != InvalidBuffer)
	{
		SpGistSetLastUsedPage(index, newBuffer);
		UnlockReleaseBuffer(newBuffer);
	}
}

}							/* namespace */

// Clearing the whole struct first keeps stray padding bytes out of the WAL records that embed it.
void
spgStateToWal(const SpGistState *state, SpgWalState *out)
{
	memset(out, 0, sizeof *out);
	out->myXid = state->myXid;
	out->isBuild = state->isBuild ? 1 : 0;
}

// Descends from the root until the tuple is stored. False comes back only when a child's lock was
// refused; no page is locked then, and the caller must start over with the original value. Splits
// finished on the way stay in the index.
bool
spgdoinsert(Relation index, SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull)
{
	FunctionLookupInfo *procinfo = nullptr;

	if (!isnull)
	{
		procinfo = index_getprocinfo(index, 1, SPGIST_CHOOSE_PROC);
		/* Looked up before any page lock is taken: a first lookup reads the catalog. */
		(void) index_getprocinfo(index, 1, SPGIST_PICKSPLIT_PROC);
		// A length of -1 marks a variable-length type. The value is expanded once here, so the
		// sizes computed below and the operator class functions work on the full value.
		if (state->attType.attlen == -1)
			datum = PointerGetDatum(vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(datum))));
	}

	// datum remains the whole value throughout, while leafDatum is what is still to be stored and
	// may shrink at each level; choose receives both.
	Datum		leafDatum = datum;
	Size		leafSize = isnull ? SGDTSIZE + kItemIdSize
		: SGLTHDRSZ + SpGistGetTypeSize(&state->attType, leafDatum) + kItemIdSize;

	// An operator class that accepts long values may go on, since each level can take a part of
	// the value into prefixes and labels until the rest fits.
	if (leafSize > SPGIST_PAGE_CAPACITY && !state->config.acceptsLongValues)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("index row size %lu exceeds maximum %lu for index \"%s\"",
						static_cast<unsigned long>(leafSize - kItemIdSize),
						static_cast<unsigned long>(SPGIST_MAX_TUPLE_SIZE), RelationGetRelationName(index)),
				 errhint("Values larger than a buffer page cannot be indexed.")));

	// Nulls live in a tree of their own with a separate root. The offset matters once the root is
	// an inner page, where its tuple sits in the first slot.
	SpgPageRef	current = {isnull ? SPGIST_NULL_BLKNO : SPGIST_ROOT_BLKNO, InvalidBuffer, nullptr, FirstOffsetNumber,
						   -1};
	SpgPageRef	parent = {InvalidBlockNumber, InvalidBuffer, nullptr, InvalidOffsetNumber, -1};
	int			level = 0;

	for (;;)
	{
		bool		isNew = false;

		InterruptCheck();

		if (current.blkno == InvalidBlockNumber)
		{
			// The chosen node was empty. Even a value too long for any page gets a leaf page here,
			// because doPickSplit expects one; the request is merely capped at a page's capacity.
			current.buffer = SpGistGetBuffer(index, GBUF_LEAF | (isnull ? GBUF_NULLS : 0),
											 static_cast<int>(Min(leafSize, SPGIST_PAGE_CAPACITY)), &isNew);
			current.blkno = BufferGetBlockNumber(current.buffer);
		}
		else if (parent.buffer == InvalidBuffer)
		{
			// No other lock is held at this point, so waiting for this one cannot lead to a
			// deadlock.
			current.buffer = ReadBuffer(index, current.blkno);
			LockBuffer(current.buffer, BUFFER_LOCK_EXCLUSIVE);
		}
		else if (current.blkno != parent.blkno)
		{
			current.buffer = ReadBuffer(index, current.blkno);
			// Another insertion might hold the child and want the parent's page, so waiting here
			// with the parent locked could deadlock. After a refusal the child is only pinned,
			// while the parent must be unlocked as well.
			if (!ConditionalLockBuffer(current.buffer))
			{
				ReleaseBuffer(current.buffer);
				UnlockReleaseBuffer(parent.buffer);
				return false;
			}
		}
		else
			current.buffer = parent.buffer;
		// A child on the parent's page shares its buffer, which is locked already; asking for the
		// lock a second time would fail against ourselves.
		current.page = BufferGetPage(current.buffer);

		if (isnull != SpGistPageStoresNulls(current.page))
			elog(ERROR, "SPGiST index page %u has wrong nulls flag", current.blkno);

		if (SpGistPageIsLeaf(current.page))
		{
			// Formed anew on each arrival at a leaf page, as leafDatum may have been shortened
			// since the last one.
			SpgLeafTuple leafTuple = spgFormLeafTuple(state, heapPtr, leafDatum, isnull);
			int			nToSplit;
			int			sizeToSplit;

			if (SGLT_SIZE(leafTuple) + kItemIdSize <= SpGistPageGetFreeSpace(current.page))
			{
				addLeafTuple(index, state, leafTuple, &current, &parent, isnull, isNew);
				break;
			}
			// Moving requires a small chain that still fits on one page together with the new
			// tuple. Otherwise the chain is split, which is also the way a single oversized value
			// gets cut down.
			if ((sizeToSplit = checkSplitConditions(&current, &nToSplit)) < kMoveChainMaxBytes &&
				nToSplit < kMoveChainMaxTuples &&
				SGLT_SIZE(leafTuple) + kItemIdSize + sizeToSplit <= SPGIST_PAGE_CAPACITY)
			{
				moveLeafs(index, state, &current, &parent, leafTuple, isnull);
				break;
			}
			// After false, current already names the new inner tuple on a locked page, so control
			// falls into the loop below without another read or lock.
			if (doPickSplit(index, state, &current, &parent, leafTuple, level, isnull, isNew))
				break;
			pfree(leafTuple);
		}

		/* current names an inner tuple: choose, then descend, add a node or split. */
		bool		descended = false;

		while (!descended)
		{
			InterruptCheck();

			// Fetched again in each round, since adding a node or splitting has replaced the tuple
			// and may have changed its page.
			SpgInnerTuple innerTuple = inner_at(current.page, current.offnum);
			SpgChooseInput in;
			SpgChooseResult out;

			memset(&in, 0, sizeof in);
			memset(&out, 0, sizeof out);
			in.value = datum;
			in.restValue = leafDatum;
			in.level = level;
			in.allTheSame = SGIT_ALLTHESAME(innerTuple);
			in.hasPrefix = SGIT_PREFIXSIZE(innerTuple) > 0;
			in.prefix = inner_prefix(state, innerTuple);
			in.nodeCount = SGIT_NNODES(innerTuple);
			in.labels = spgExtractNodeLabels(state, innerTuple);

			// For nulls the zeroed result supplies node 0 and no level change, so only the kind
			// has to be set.
			if (!isnull)
				FunctionCall2Coll(procinfo, index->indexCollations[0], PointerGetDatum(&in), PointerGetDatum(&out));
			else
				out.kind = SpgMatchNode;

			if (in.allTheSame)
			{
				if (out.kind == SpgAddNode)
					elog(ERROR, "cannot add a node to an allTheSame inner tuple");
				// The nodes are equivalent, so the operator class's pick is replaced by a random
				// one, which spreads the tuples over all of them.
				if (out.kind == SpgMatchNode)
					out.result.matchNode.node = static_cast<int>(vq_random() % in.nodeCount);
			}

			switch (out.kind)
			{
				case SpgMatchNode:
					spgMatchNodeAction(innerTuple, &current, &parent, out.result.matchNode.node, index);
					level += out.result.matchNode.levelIncrement;
					if (!isnull)
					{
						// The rest of the value replaces leafDatum, and leafSize must follow it
						// because the next request for a leaf page is based on it. A null has no
						// value to shorten, so its size stays.
						leafDatum = out.result.matchNode.restValue;
						leafSize = SGLTHDRSZ + SpGistGetTypeSize(&state->attType, leafDatum) + kItemIdSize;
					}
					descended = true;
					break;
				case SpgAddNode:
					if (in.labels == nullptr)
						elog(ERROR, "cannot add a node to an inner tuple without node labels");
					// descended stays false here and after a split, so choose runs again on the
					// changed tuple and can then match a node.
					spgAddNodeAction(index, state, innerTuple, &current, &parent, out.result.addNode.position,
									 out.result.addNode.label);
					break;
				case SpgSplitTuple:
					spgSplitNodeAction(index, state, innerTuple, &current, &out);
					break;
				default:
					elog(ERROR, "unrecognized SPGiST choose result: %d", static_cast<int>(out.kind));
			}
		}
	}

	if (current.buffer != InvalidBuffer)
	{
		SpGistSetLastUsedPage(index, current.buffer);
		UnlockReleaseBuffer(current.buffer);
	}
	// Parent and current can share one buffer, which was released just above; a second release
	// would be an error.
	if (parent.buffer != InvalidBuffer && parent.buffer != current.buffer)
	{
		SpGistSetLastUsedPage(index, parent.buffer);
		UnlockReleaseBuffer(parent.buffer);
	}
	return true;
}
