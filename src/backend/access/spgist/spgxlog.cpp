/*
 * spgxlog.cpp
 *	  Replay and description of the SP-GiST index method's WAL records.
 *
 * Every record carries the final positions of everything it placed, so
 * replay never searches a page or calls an operator class.  Pages are
 * updated one at a time, targets before the redirects that lead to them
 * and those before the parents' downlinks, so that a standby's readers
 * never follow a link to a tuple that is not in place yet.
 */
#include "vortaq.h"

#include <cstring>
#include <utility>

#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_redo.h"
#include "access/xlogutils.h"
#include "storage/standby.h"
#include "utils/memutils.h"

namespace
{

// Holds whatever the replay of a record allocates. spg_redo resets it after each record, which is
// why the functions below never free anything themselves.
MemoryContext opCtx = nullptr;

// Images are numbered from 0, and each replay function must use the number that belongs to its
// page in that type of record.
bool
has_image(const WalRecordHeader *record, int index)
{
	return (record->xl_info & XLR_BKP_BLOCK(index)) != 0;
}

/*
 * The page of one part of a record, locked: its image restored (nothing to
 * apply), or read (initialised when asked) with *apply telling whether the
 * record is newer than the page.  InvalidBuffer when the page is missing.
 */
Buffer
redo_page(WalPosition lsn, WalRecordHeader *record, int image, RelFileNode node, BlockNumber blkno, bool init,
		  uint16 initFlags, bool *apply)
{
	*apply = false;
	// An image already contains the changes of this record, so *apply stays false and callers skip
	// their edits.
	if (has_image(record, image))
		return RestoreBackupBlock(lsn, record, image, false, true);

	Buffer		buffer = XLogReadBuffer(node, blkno, init);

	if (!BufferIsValid(buffer))
		return InvalidBuffer;
	// Initialise before comparing LSNs, so that the comparison sees the fresh page and not its
	// former content.
	if (init)
		SpGistInitBuffer(buffer, initFlags);
	*apply = lsn > PageGetLSN(BufferGetPage(buffer));
	return buffer;
}

// Counterpart of redo_page: stamps, marks dirty and releases. An invalid buffer is accepted, so
// callers need no check for a missing page. With stamp false the page keeps its old LSN, so a
// later step of the same record still finds it older than the record and applies its part.
void
finish_page(Buffer buffer, WalPosition lsn, bool apply, bool stamp = true)
{
	if (!BufferIsValid(buffer))
		return;
	if (apply)
	{
		if (stamp)
			PageSetLSN(BufferGetPage(buffer), lsn);
		MarkBufferDirty(buffer);
	}
	UnlockReleaseBuffer(buffer);
}

// Replay has no open index or operator class, so only the fields needed for forming dead tuples
// are set and the rest is zero. myXid comes from the record because the replaying process is not
// the transaction that made the change.
void
fillFakeState(SpGistState *state, const SpgWalState &walState)
{
	memset(state, 0, sizeof *state);
	state->myXid = walState.myXid;
	state->isBuild = walState.isBuild != 0;
	state->deadTupleStorage = static_cast<char *>(palloc0(SGDTSIZE));
}

// The size sits in the upper bits of the first word. It is copied out with memcpy because a tuple
// inside a record need not be aligned for direct access.
uint32
leaf_size(const char *tuple)
{
	uint32		header;

	memcpy(&header, tuple, sizeof header);
	return header >> SPG_SIZE_SHIFT;
}

// As in leaf_size, memcpy avoids an unaligned read.
uint16
inner_size(const char *tuple)
{
	uint16		size;

	memcpy(&size, tuple + offsetof(SpgInnerTupleData, size), sizeof size);
	return size;
}

SpgInnerTuple
inner_at(Page page, OffsetNumber off)
{
	return reinterpret_cast<SpgInnerTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

// Puts a tuple at exactly the offset the record names. On a page with 8 items, offset 5 must hold
// a placeholder, which is removed and taken off the count, while offset 9 appends. Any other
// outcome means that the page differs from the one the record was made for, and is an error.
void
addOrReplaceTuple(Page page, const void *tuple, Size size, OffsetNumber offset)
{
	if (offset <= PageGetMaxOffsetNumber(page))
	{
		if (spgTupleState(PageGetItem(page, PageGetItemId(page, offset))) != SPGIST_PLACEHOLDER)
			elog(ERROR, "SPGiST tuple to be replaced is not a placeholder");
		SpGistPageGetOpaque(page)->placeholderCount--;
		PageIndexTupleDelete(page, offset);
	}
	if (PageAddItem(page, tuple, size, offset, false, false) != offset)
		elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(size));
}

// For an offset whose present tuple is meant to be overwritten, whatever its state. The counters
// in the page's special area are not touched; a caller that changes them does so itself.
void
replaceTuple(Page page, const void *tuple, Size size, OffsetNumber offset)
{
	PageIndexTupleDelete(page, offset);
	if (PageAddItem(page, tuple, size, offset, false, false) != offset)
		elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(size));
}

uint16
leaf_flags(bool nulls)
{
	return nulls ? SPGIST_LEAF | SPGIST_NULLS : SPGIST_LEAF;
}

// Needs an address aligned for OffsetNumber, which the copy made in spg_redo and the MAXALIGN
// steps in the callers provide.
const OffsetNumber *
offsets_at(const char *ptr)
{
	return reinterpret_cast<const OffsetNumber *>(ptr);
}

// Builds the three fixed pages from nothing. There is no LSN check and no image, as earlier
// content of these blocks does not matter.
void
spgRedoCreateIndex(WalPosition lsn, const char *rec)
{
	RelFileNode node;

	memcpy(&node, rec, sizeof node);

	Buffer		buffer = XLogReadBuffer(node, SPGIST_METAPAGE_BLKNO, true);

	SpGistInitMetapage(BufferGetPage(buffer));
	PageSetLSN(BufferGetPage(buffer), lsn);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);

	// Both roots start out as empty leaf pages; the one for nulls differs only in its flag.
	buffer = XLogReadBuffer(node, SPGIST_ROOT_BLKNO, true);
	SpGistInitBuffer(buffer, SPGIST_LEAF);
	PageSetLSN(BufferGetPage(buffer), lsn);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);

	buffer = XLogReadBuffer(node, SPGIST_NULL_BLKNO, true);
	SpGistInitBuffer(buffer, SPGIST_LEAF | SPGIST_NULLS);
	PageSetLSN(BufferGetPage(buffer), lsn);
	MarkBufferDirty(buffer);
	UnlockReleaseBuffer(buffer);
}

// Puts the leaf tuple in place before the parent's downlink is updated, so a reader on a standby
// finds the tuple once the link names it.
void
spgRedoAddLeaf(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalAddLeaf xldata;

	memcpy(&xldata, rec, sizeof xldata);

	const char *leafTuple = rec + sizeof(SpgWalAddLeaf);
	Size		size = leaf_size(leafTuple);
	bool		apply;
	Buffer		buffer = redo_page(lsn, record, 0, xldata.node, xldata.blknoLeaf, xldata.newPage != 0,
								   leaf_flags(xldata.storesNulls != 0), &apply);

	if (apply)
	{
		Page		page = BufferGetPage(buffer);

		// Equal offsets mean that the new tuple takes the place of the tuple at the chain head.
		// Otherwise it goes to its own offset and, if there is a head, the head is linked to it.
		// The rest of the chain is reached through the chainNext that the new tuple carries.
		if (xldata.offnumLeaf != xldata.offnumHeadLeaf)
		{
			addOrReplaceTuple(page, leafTuple, size, xldata.offnumLeaf);
			if (xldata.offnumHeadLeaf != InvalidOffsetNumber)
			{
				SpgLeafTuple head = reinterpret_cast<SpgLeafTuple>(
					PageGetItem(page, PageGetItemId(page, xldata.offnumHeadLeaf)));

				head->chainNext = xldata.offnumLeaf;
			}
		}
		else
			replaceTuple(page, leafTuple, size, xldata.offnumLeaf);
	}
	finish_page(buffer, lsn, apply);

	// An invalid parent block means that no downlink had to change.
	if (xldata.blknoParent != InvalidBlockNumber)
	{
		buffer = redo_page(lsn, record, 1, xldata.node, xldata.blknoParent, false, 0, &apply);
		if (apply)
			spgUpdateNodeLink(inner_at(BufferGetPage(buffer), xldata.offnumParent), xldata.nodeI, xldata.blknoLeaf,
							  xldata.offnumLeaf);
		finish_page(buffer, lsn, apply);
	}
}

// Replays the move of a leaf chain to another page in three steps: the copies on the destination,
// the redirect on the source, then the parent's downlink. The image numbers 1, 0 and 2 do not
// follow this order, so keep them with their pages.
void
spgRedoMoveLeafs(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalMoveLeafs xldata;

	memcpy(&xldata, rec, sizeof xldata);

	// Normally the moved tuples plus the new one are inserted, so nMoves 3 gives 4 offsets. With
	// replaceDead only the new tuple is.
	int			nInsert = xldata.replaceDead ? 1 : xldata.nMoves + 1;
	const char *ptr = rec + sizeof(SpgWalMoveLeafs);
	const OffsetNumber *toDelete = offsets_at(ptr);

	// Each offset array is padded to the maximum alignment, so the padded length has to be
	// skipped, not the plain one.
	ptr += MAXALIGN(sizeof(OffsetNumber) * xldata.nMoves);

	const OffsetNumber *toInsert = offsets_at(ptr);

	ptr += MAXALIGN(sizeof(OffsetNumber) * nInsert);

	SpGistState state;

	fillFakeState(&state, xldata.stateSrc);

	bool		apply;
	Buffer		buffer = redo_page(lsn, record, 1, xldata.node, xldata.blknoDst, xldata.newPage != 0,
								   leaf_flags(xldata.storesNulls != 0), &apply);

	if (apply)
	{
		Page		page = BufferGetPage(buffer);

		for (int i = 0; i < nInsert; i++)
		{
			Size		size = leaf_size(ptr);

			addOrReplaceTuple(page, ptr, size, toInsert[i]);
			ptr += size;
		}
	}
	finish_page(buffer, lsn, apply);

	buffer = redo_page(lsn, record, 0, xldata.node, xldata.blknoSrc, false, 0, &apply);
	// The last inserted tuple is the one that both the redirect and the downlink name: with 4
	// inserts, toInsert[3]. During a build no scan can be on its way to the old place, so a
	// placeholder is enough.
	if (apply)
		spgPageIndexMultiDelete(&state, BufferGetPage(buffer), toDelete, xldata.nMoves,
								state.isBuild ? SPGIST_PLACEHOLDER : SPGIST_REDIRECT, SPGIST_PLACEHOLDER,
								xldata.blknoDst, toInsert[nInsert - 1]);
	finish_page(buffer, lsn, apply);

	buffer = redo_page(lsn, record, 2, xldata.node, xldata.blknoParent, false, 0, &apply);
	if (apply)
		spgUpdateNodeLink(inner_at(BufferGetPage(buffer), xldata.offnumParent), xldata.nodeI, xldata.blknoDst,
						  toInsert[nInsert - 1]);
	finish_page(buffer, lsn, apply);
}

// Covers two cases: the enlarged inner tuple still fits in its place, or it has moved to another
// page. In the second case the parent may share a page with the old or the new tuple, which
// decides when the LSN may be set.
void
spgRedoAddNode(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalAddNode xldata;

	memcpy(&xldata, rec, sizeof xldata);

	const char *innerTuple = rec + sizeof(SpgWalAddNode);
	Size		size = inner_size(innerTuple);
	bool		apply;
	Buffer		buffer;

	// No new block means that the tuple was replaced where it stood. Its address is unchanged, so
	// the parent needs no update.
	if (xldata.blknoNew == InvalidBlockNumber)
	{
		buffer = redo_page(lsn, record, 0, xldata.node, xldata.blkno, false, 0, &apply);
		if (apply)
			replaceTuple(BufferGetPage(buffer), innerTuple, size, xldata.offnum);
		finish_page(buffer, lsn, apply);
		return;
	}

	SpGistState state;

	fillFakeState(&state, xldata.stateSrc);

	/* The moved tuple first. */
	buffer = redo_page(lsn, record, 1, xldata.node, xldata.blknoNew, xldata.newPage != 0, 0, &apply);
	if (apply)
		addOrReplaceTuple(BufferGetPage(buffer), innerTuple, size, xldata.offnumNew);
	// If the parent is on this page too, hold back the LSN. Stamped now, the page would look up to
	// date in the last step and the downlink would be lost.
	finish_page(buffer, lsn, apply, xldata.blknoParent != xldata.blknoNew);

	/* Then the redirect (a placeholder during a build) at the old place. */
	buffer = redo_page(lsn, record, 0, xldata.node, xldata.blkno, false, 0, &apply);
	if (apply)
	{
		Page		page = BufferGetPage(buffer);
		SpgDeadTuple dt = state.isBuild
			? spgFormDeadTuple(&state, SPGIST_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber)
			: spgFormDeadTuple(&state, SPGIST_REDIRECT, xldata.blknoNew, xldata.offnumNew);

		// This offset held the live inner tuple, so no placeholder is consumed; the counter for
		// the new state goes up below.
		replaceTuple(page, dt, SGDTSIZE, xldata.offnum);
		if (state.isBuild)
			SpGistPageGetOpaque(page)->placeholderCount++;
		else
			SpGistPageGetOpaque(page)->redirectCount++;
	}
	// Same rule as above, for a parent on the old tuple's page.
	finish_page(buffer, lsn, apply, xldata.blknoParent != xldata.blkno);

	/* Then the parent's downlink. */
	int			parentImage = xldata.blknoParent == xldata.blkno ? 0 : (xldata.blknoParent == xldata.blknoNew ? 1 : 2);

	// An image of a shared page was restored in one of the earlier steps and already includes the
	// new downlink. Only a parent on a page of its own, number 2, still has to be restored.
	if (has_image(record, parentImage))
	{
		if (parentImage == 2)
			UnlockReleaseBuffer(RestoreBackupBlock(lsn, record, 2, false, true));
		return;
	}
	buffer = XLogReadBuffer(xldata.node, xldata.blknoParent, false);
	if (!BufferIsValid(buffer))
		return;
	// For a shared page this still holds, because its LSN was not advanced above. finish_page now
	// sets it, once all edits of the page are done.
	apply = lsn > PageGetLSN(BufferGetPage(buffer));
	if (apply)
		spgUpdateNodeLink(inner_at(BufferGetPage(buffer), xldata.offnumParent), xldata.nodeI, xldata.blknoNew,
						  xldata.offnumNew);
	finish_page(buffer, lsn, apply);
}

// The prefix tuple takes over the offset of the old tuple, so the parent's downlink stays valid
// and no parent page is part of the record.
void
spgRedoSplitTuple(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalSplitTuple xldata;

	memcpy(&xldata, rec, sizeof xldata);

	const char *prefixTuple = rec + sizeof(SpgWalSplitTuple);
	Size		prefixSize = inner_size(prefixTuple);
	const char *postfixTuple = prefixTuple + prefixSize;
	Size		postfixSize = inner_size(postfixTuple);
	bool		apply;
	Buffer		buffer;

	// A postfix on a page of its own goes first, since the prefix tuple leads to it. On a shared
	// page both are placed below under a single lock, where the order cannot be seen.
	if (xldata.blknoPostfix != xldata.blknoPrefix)
	{
		buffer = redo_page(lsn, record, 1, xldata.node, xldata.blknoPostfix, xldata.newPage != 0, 0, &apply);
		if (apply)
			addOrReplaceTuple(BufferGetPage(buffer), postfixTuple, postfixSize, xldata.offnumPostfix);
		finish_page(buffer, lsn, apply);
	}

	buffer = redo_page(lsn, record, 0, xldata.node, xldata.blknoPrefix, false, 0, &apply);
	if (apply)
	{
		Page		page = BufferGetPage(buffer);

		replaceTuple(page, prefixTuple, prefixSize, xldata.offnumPrefix);
		if (xldata.blknoPostfix == xldata.blknoPrefix)
			addOrReplaceTuple(page, postfixTuple, postfixSize, xldata.offnumPostfix);
	}
	finish_page(buffer, lsn, apply);
}

// Replays the split of a leaf chain under a new inner tuple. The body holds the inner tuple, the
// deleted offsets, the insert offsets, one selector byte per insert and then the leaf tuples. The
// source may get its redirect before the target exists, so the leaf pages stay locked until the
// inner tuple is in place.
void
spgRedoPickSplit(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalPickSplit xldata;

	memcpy(&xldata, rec, sizeof xldata);

	const char *ptr = rec + sizeof(SpgWalPickSplit);
	const char *innerTuple = ptr;
	Size		innerSize = inner_size(innerTuple);

	ptr += innerSize;

	const OffsetNumber *toDelete = offsets_at(ptr);

	ptr += MAXALIGN(sizeof(OffsetNumber) * xldata.nDelete);

	const OffsetNumber *toInsert = offsets_at(ptr);

	ptr += MAXALIGN(sizeof(OffsetNumber) * xldata.nInsert);

	const uint8 *leafPageSelect = reinterpret_cast<const uint8 *>(ptr);

	ptr += MAXALIGN(xldata.nInsert);

	SpGistState state;

	fillFakeState(&state, xldata.stateSrc);

	bool		isNulls = xldata.storesNulls != 0;
	// Number of the next image. It advances only for pages that are not rebuilt from scratch, so
	// the numbers depend on the flags: with initSrc set, the destination is 0 and not 1.
	int			bbi = 0;
	Buffer		srcBuffer = InvalidBuffer;
	Buffer		destBuffer = InvalidBuffer;
	bool		srcApply = false;
	bool		destApply = false;

	/* 1. The source page; it stays locked until the inner tuple is in place. */
	if (SpGistBlockIsRoot(xldata.blknoSrc))
	{
		/* rebuilt with the inner tuple below */
	}
	else if (xldata.initSrc)
	{
		// Rebuilt completely, so neither an image nor an LSN check is needed.
		srcBuffer = XLogReadBuffer(xldata.node, xldata.blknoSrc, true);
		SpGistInitBuffer(srcBuffer, leaf_flags(isNulls));
		srcApply = true;
	}
	else
	{
		srcBuffer = redo_page(lsn, record, bbi, xldata.node, xldata.blknoSrc, false, 0, &srcApply);
		if (srcApply)
		{
			// Outside a build the first deleted offset becomes a redirect to the new inner tuple,
			// for scans that still hold the old link; the others become placeholders.
			if (state.isBuild)
				spgPageIndexMultiDelete(&state, BufferGetPage(srcBuffer), toDelete, xldata.nDelete, SPGIST_PLACEHOLDER,
										SPGIST_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
			else
				spgPageIndexMultiDelete(&state, BufferGetPage(srcBuffer), toDelete, xldata.nDelete, SPGIST_REDIRECT,
										SPGIST_PLACEHOLDER, xldata.blknoInner, xldata.offnumInner);
		}
		// Counts even if the page was missing or up to date, because the number belongs to the
		// record and not to the outcome here.
		bbi++;
	}

	/* 2. The destination. */
	if (xldata.blknoDest == InvalidBlockNumber)
	{
		/* none */
	}
	else if (xldata.initDest)
	{
		destBuffer = XLogReadBuffer(xldata.node, xldata.blknoDest, true);
		SpGistInitBuffer(destBuffer, leaf_flags(isNulls));
		destApply = true;
	}
	else
	{
		destBuffer = redo_page(lsn, record, bbi, xldata.node, xldata.blknoDest, false, 0, &destApply);
		bbi++;
	}

	/* 3, 4. The leaf tuples. */
	for (int i = 0; i < xldata.nInsert; i++)
	{
		Size		size = leaf_size(ptr);
		bool		toDest = leafPageSelect[i] != 0;

		// A page that was restored, is missing or is newer than the record is left alone, but ptr
		// must still move past its tuple, or the following sizes would be read from the wrong
		// place.
		if (toDest ? destApply : srcApply)
			addOrReplaceTuple(BufferGetPage(toDest ? destBuffer : srcBuffer), ptr, size, toInsert[i]);
		ptr += size;
	}
	// Stamped and marked dirty here, but not released yet; the locks are given up only after step
	// 5.
	if (srcApply)
	{
		PageSetLSN(BufferGetPage(srcBuffer), lsn);
		MarkBufferDirty(srcBuffer);
	}
	if (destApply)
	{
		PageSetLSN(BufferGetPage(destBuffer), lsn);
		MarkBufferDirty(destBuffer);
	}

	/* 5. The inner tuple. */
	bool		apply;
	Buffer		buffer = redo_page(lsn, record, bbi, xldata.node, xldata.blknoInner, xldata.initInner != 0,
								   isNulls ? SPGIST_NULLS : 0, &apply);

	if (apply)
	{
		Page		page = BufferGetPage(buffer);

		addOrReplaceTuple(page, innerTuple, innerSize, xldata.offnumInner);
		// With the parent on the same page, the downlink is updated under the same lock, before
		// the page gets its LSN. A separate step afterwards would find the page already up to
		// date.
		if (xldata.blknoParent == xldata.blknoInner)
			spgUpdateNodeLink(inner_at(page, xldata.offnumParent), xldata.nodeI, xldata.blknoInner,
							  xldata.offnumInner);
	}
	finish_page(buffer, lsn, apply);
	bbi++;

	// The inner tuple is now in place, so the redirect on the source page no longer leads nowhere
	// and readers may come in.
	if (BufferIsValid(srcBuffer))
		UnlockReleaseBuffer(srcBuffer);
	if (BufferIsValid(destBuffer))
		UnlockReleaseBuffer(destBuffer);

	/* 6. The parent's downlink. */
	if (xldata.blknoParent == InvalidBlockNumber || xldata.blknoParent == xldata.blknoInner)
		return;
	buffer = redo_page(lsn, record, bbi, xldata.node, xldata.blknoParent, false, 0, &apply);
	if (apply)
		spgUpdateNodeLink(inner_at(BufferGetPage(buffer), xldata.offnumParent), xldata.nodeI, xldata.blknoInner,
						  xldata.offnumInner);
	finish_page(buffer, lsn, apply);
}

// Rebuilds the plan that vacuum made and hands it to the same spgVacuumLeafApply, so no chain has
// to be analysed during replay.
void
spgRedoVacuumLeaf(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalVacuumLeaf xldata;

	memcpy(&xldata, rec, sizeof xldata);

	const OffsetNumber *offsets = offsets_at(rec + sizeof(SpgWalVacuumLeaf));
	SpgVacuumPlan plan;
	SpGistState state;

	plan.nDead = xldata.nDead;
	plan.nPlaceholder = xldata.nPlaceholder;
	plan.nMove = xldata.nMove;
	plan.nChain = xldata.nChain;
	// The order of the pairs must match the order in which vacuumLeafPage appended the arrays.
	// With counts 1, 2, 1, 0 the offsets are split into 1 for toDead, 2 for toPlaceholder, and 1
	// each for moveSrc and moveDest.
	for (auto [to, n] : {std::pair{plan.toDead, plan.nDead}, std::pair{plan.toPlaceholder, plan.nPlaceholder},
						 std::pair{plan.moveSrc, plan.nMove}, std::pair{plan.moveDest, plan.nMove},
						 std::pair{plan.chainSrc, plan.nChain}, std::pair{plan.chainDest, plan.nChain}})
	{
		memcpy(to, offsets, sizeof(OffsetNumber) * n);
		offsets += n;
	}
	fillFakeState(&state, xldata.stateSrc);

	bool		apply;
	Buffer		buffer = redo_page(lsn, record, 0, xldata.node, xldata.blkno, false, 0, &apply);

	if (apply)
		spgVacuumLeafApply(&state, BufferGetPage(buffer), &plan);
	finish_page(buffer, lsn, apply);
}

// Deletes the listed offsets outright, as on the primary.
void
spgRedoVacuumRoot(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalVacuumRoot xldata;

	memcpy(&xldata, rec, sizeof xldata);

	bool		apply;
	Buffer		buffer = redo_page(lsn, record, 0, xldata.node, xldata.blkno, false, 0, &apply);

	if (apply)
		PageIndexMultiDelete(BufferGetPage(buffer), offsets_at(rec + sizeof(SpgWalVacuumRoot)), xldata.nDelete);
	finish_page(buffer, lsn, apply);
}

// Repeats cleanRedirects from the recorded offsets, without judging any xid again.
void
spgRedoVacuumRedirect(WalPosition lsn, WalRecordHeader *record, const char *rec)
{
	SpgWalVacuumRedirect xldata;

	memcpy(&xldata, rec, sizeof xldata);

	const OffsetNumber *itemToPlaceholder = offsets_at(rec + sizeof(SpgWalVacuumRedirect));

	// Queries on a standby may still need the redirects that are about to vanish, so conflicts are
	// settled before the page is locked. This happens even if the page is then restored from an
	// image, since the redirects disappear that way as well.
	if (InHotStandby() && TransactionIdIsValid(xldata.newestRedirectXid))
		ResolveRecoveryConflictWithSnapshot(xldata.newestRedirectXid, xldata.node);

	bool		apply;
	Buffer		buffer = redo_page(lsn, record, 0, xldata.node, xldata.blkno, false, 0, &apply);

	if (apply)
	{
		Page		page = BufferGetPage(buffer);
		SpgPageSpecial *opaque = SpGistPageGetOpaque(page);

		for (int i = 0; i < xldata.nToPlaceholder; i++)
		{
			SpgDeadTuple dt = reinterpret_cast<SpgDeadTuple>(
				PageGetItem(page, PageGetItemId(page, itemToPlaceholder[i])));

			SGDT_SET_STATE(dt, SPGIST_PLACEHOLDER);
			ItemPointerSetInvalid(&dt->pointer);
			dt->xid = InvalidTransactionId;
		}
		// Adjust both counters before the trailing run is removed: that run may include redirects
		// just converted, and its length is subtracted from placeholderCount below.
		opaque->redirectCount = static_cast<uint16>(opaque->redirectCount - xldata.nToPlaceholder);
		opaque->placeholderCount = static_cast<uint16>(opaque->placeholderCount + xldata.nToPlaceholder);

		if (xldata.firstPlaceholder != InvalidOffsetNumber)
		{
			int			max = PageGetMaxOffsetNumber(page);
			// The primary deleted everything from firstPlaceholder to the end, so one offset
			// describes the run. With 10 items and firstPlaceholder 8, items 8, 9 and 10 go.
			int			n = max - xldata.firstPlaceholder + 1;
			OffsetNumber toDelete[SPGIST_MAX_PAGE_TUPLES];

			for (int i = 0; i < n; i++)
				toDelete[i] = static_cast<OffsetNumber>(xldata.firstPlaceholder + i);
			PageIndexMultiDelete(page, toDelete, n);
			opaque->placeholderCount = static_cast<uint16>(opaque->placeholderCount - n);
		}
	}
	finish_page(buffer, lsn, apply);
}

// Created under the context that is current at the time of the call, which therefore decides how
// long it can live.
MemoryContext
redo_context(void)
{
	return AllocSetContextCreate(CurrentMemoryContext, "SP-GiST temporary context", 0, 8192, 8 * 1024 * 1024);
}

}							/* namespace */

// Entry point for replay. Copies the record body into opCtx, passes it to the function for its
// operation and throws away everything allocated on the way.
void
spg_redo(WalPosition lsn, WalRecordHeader *record)
{
	uint8		info = record->xl_info & ~XLR_INFO_MASK;

	// Covers a call that was not preceded by spg_xlog_startup.
	if (opCtx == nullptr)
		opCtx = redo_context();

	MemoryContext oldCxt = SwitchToMemoryContext(opCtx);

	/* An aligned copy: tuples in the body need not sit on aligned addresses. */
	char	   *rec = static_cast<char *>(palloc(record->xl_len + 1));

	memcpy(rec, XLogRecGetData(record), record->xl_len);

	switch (info)
	{
		case XLOG_SPGIST_CREATE_INDEX:
			spgRedoCreateIndex(lsn, rec);
			break;
		case XLOG_SPGIST_ADD_LEAF:
			spgRedoAddLeaf(lsn, record, rec);
			break;
		case XLOG_SPGIST_MOVE_LEAFS:
			spgRedoMoveLeafs(lsn, record, rec);
			break;
		case XLOG_SPGIST_ADD_NODE:
			spgRedoAddNode(lsn, record, rec);
			break;
		case XLOG_SPGIST_SPLIT_TUPLE:
			spgRedoSplitTuple(lsn, record, rec);
			break;
		case XLOG_SPGIST_PICKSPLIT:
			spgRedoPickSplit(lsn, record, rec);
			break;
		case XLOG_SPGIST_VACUUM_LEAF:
			spgRedoVacuumLeaf(lsn, record, rec);
			break;
		case XLOG_SPGIST_VACUUM_ROOT:
			spgRedoVacuumRoot(lsn, record, rec);
			break;
		case XLOG_SPGIST_VACUUM_REDIRECT:
			spgRedoVacuumRedirect(lsn, record, rec);
			break;
		default:
			RedoUnknownOpCode("spg_redo", info);
	}
	SwitchToMemoryContext(oldCxt);
	// Frees the copy of the record and any working storage at once. It comes after the switch
	// back, so that the current context is not the one being emptied.
	MemoryContextReset(opCtx);
}

void
spg_xlog_startup(void)
{
	opCtx = redo_context();
}

// The pointer is cleared so that a later spg_redo creates a new context and does not use the
// deleted one.
void
spg_xlog_cleanup(void)
{
	if (opCtx != nullptr)
		MemoryContextDelete(opCtx);
	opCtx = nullptr;
}

/* ---------------------------------------------------------------------
 * Description
 * ---------------------------------------------------------------------
 */

void
spg_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	uint8		info = xl_info & ~XLR_INFO_MASK;
	// Works for any operation because each record body starts with the RelFileNode. The other
	// fields are read by offset and not through a struct pointer, as rec may be unaligned.
	RelFileNode node = desc_field<RelFileNode>(rec, 0);

	if (info == XLOG_SPGIST_CREATE_INDEX)
	{
		appendStringInfo(buf, "create_index: rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
		return;
	}
	// Turned away here so that the default branch below can stand for the redirect vacuum record.
	if (info > XLOG_SPGIST_VACUUM_REDIRECT)
	{
		appendStringInfo(buf, "unknown spgist op code %u", info);
		return;
	}

	appendStringInfo(buf, "rel %u/%u/%u ", node.spcNode, node.dbNode, node.relNode);
	switch (info)
	{
		case XLOG_SPGIST_ADD_LEAF:
			appendStringInfo(buf, "add leaf to page: %u", desc_field<uint32>(rec, offsetof(SpgWalAddLeaf, blknoLeaf)));
			break;
		case XLOG_SPGIST_MOVE_LEAFS:
			appendStringInfo(buf, "move %u leafs from page %u to page %u",
							 static_cast<unsigned>(desc_field<uint16>(rec, offsetof(SpgWalMoveLeafs, nMoves))),
							 desc_field<uint32>(rec, offsetof(SpgWalMoveLeafs, blknoSrc)),
							 desc_field<uint32>(rec, offsetof(SpgWalMoveLeafs, blknoDst)));
			break;
		case XLOG_SPGIST_ADD_NODE:
			appendStringInfo(buf, "add node to %u:%u", desc_field<uint32>(rec, offsetof(SpgWalAddNode, blkno)),
							 static_cast<unsigned>(desc_field<uint16>(rec, offsetof(SpgWalAddNode, offnum))));
			break;
		case XLOG_SPGIST_SPLIT_TUPLE:
			appendStringInfo(buf, "split node %u:%u to %u:%u",
							 desc_field<uint32>(rec, offsetof(SpgWalSplitTuple, blknoPrefix)),
							 static_cast<unsigned>(desc_field<uint16>(rec, offsetof(SpgWalSplitTuple, offnumPrefix))),
							 desc_field<uint32>(rec, offsetof(SpgWalSplitTuple, blknoPostfix)),
							 static_cast<unsigned>(desc_field<uint16>(rec, offsetof(SpgWalSplitTuple, offnumPostfix))));
			break;
		case XLOG_SPGIST_PICKSPLIT:
			appendStringInfoString(buf, "split leaf page");
			break;
		case XLOG_SPGIST_VACUUM_LEAF:
			appendStringInfo(buf, "vacuum leaf tuples on page %u",
							 desc_field<uint32>(rec, offsetof(SpgWalVacuumLeaf, blkno)));
			break;
		case XLOG_SPGIST_VACUUM_ROOT:
			appendStringInfo(buf, "vacuum leaf tuples on root page %u",
							 desc_field<uint32>(rec, offsetof(SpgWalVacuumRoot, blkno)));
			break;
		default:
			appendStringInfo(buf, "vacuum redirect tuples on page %u, newest XID %u",
							 desc_field<uint32>(rec, offsetof(SpgWalVacuumRedirect, blkno)),
							 desc_field<uint32>(rec, offsetof(SpgWalVacuumRedirect, newestRedirectXid)));
			break;
	}
}
