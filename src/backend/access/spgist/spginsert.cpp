/*
 * spginsert.cpp
 *	  The SP-GiST entry points that insert: the build over a table, the
 *	  empty build of an unlogged index's initialisation fork, and the insert
 *	  of one row.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam_xlog.h"
#include "access/spgist_private.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/index.h"
#include "miscadmin.h"
#include "storage/smgr.h"
#include "utils/memutils.h"

namespace
{

// Travels through IndexBuildHeapScan as the callback's untyped state argument: spgbuild fills it
// in, spgistBuildCallback updates it for each row, and spgbuild reads the count back afterwards.
struct SpgBuildState
{
	SpGistState spgstate;
	// Scratch memory for one row, emptied after each insert. Nothing that must outlive a row may
	// be allocated here; spgstate is set up before this context exists.
	MemoryContext tmpCtx;
	double		indtuples;
};

// Inserts one scanned row, under the row's own t_self. Liveness is ignored, so a dead row that the
// scan passes on is indexed as well.
void
spgistBuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool tupleIsAlive, void *state)
{
	(void) tupleIsAlive;
	SpgBuildState *buildstate = static_cast<SpgBuildState *>(state);
	MemoryContext oldCtx = SwitchToMemoryContext(buildstate->tmpCtx);

	/* Nothing else holds the index's pages during a build, but a refused lock is retried all the same. */
	while (!spgdoinsert(index, &buildstate->spgstate, &htup->t_self, values[0], isnull[0]))
		MemoryContextReset(buildstate->tmpCtx);
	buildstate->indtuples += 1;
	SwitchToMemoryContext(oldCtx);
	MemoryContextReset(buildstate->tmpCtx);
}

}							/* namespace */

Datum
spgbuild(VQ_FUNCTION_ARGS)
{
	Relation	heap = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(1));
	IndexInfo  *indexInfo = reinterpret_cast<IndexInfo *>(VQ_GETARG_POINTER(2));

	// The build lays out its fixed pages from block zero, so it needs an index without a single
	// block.
	if (RelationGetNumberOfBlocks(index) != 0)
		elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

	// The order of these three calls matters: in an empty index new pages come out in block order,
	// which puts the metapage, the root and the nulls root on the fixed blocks that spgbuildempty
	// writes too.
	Buffer		metabuffer = SpGistNewBuffer(index);
	Buffer		rootbuffer = SpGistNewBuffer(index);
	Buffer		nullbuffer = SpGistNewBuffer(index);

	// From here until the WAL record is in and the LSNs are set, an error becomes a panic. The
	// buffers are therefore acquired beforehand, where a failure is still an ordinary error.
	START_CRIT_SECTION();
	SpGistInitMetapage(BufferGetPage(metabuffer));
	MarkBufferDirty(metabuffer);
	SpGistInitBuffer(rootbuffer, SPGIST_LEAF);
	MarkBufferDirty(rootbuffer);
	SpGistInitBuffer(nullbuffer, SPGIST_LEAF | SPGIST_NULLS);
	MarkBufferDirty(nullbuffer);
	if (RelationNeedsWAL(index))
	{
		// The record carries only the relation's identity and no page contents, so the three pages
		// must stay reproducible from that alone.
		RelFileNode node = index->fileLocator;
		WalRecordPiece rdata = {reinterpret_cast<char *>(&node), sizeof(RelFileNode), InvalidBuffer, false, nullptr};
		WalPosition recptr = XLogInsert(RM_SPGIST_ID, XLOG_SPGIST_CREATE_INDEX, &rdata);

		// All three pages take the record's LSN, so none can reach disk before the WAL that
		// describes it.
		PageSetLSN(BufferGetPage(metabuffer), recptr);
		PageSetLSN(BufferGetPage(rootbuffer), recptr);
		PageSetLSN(BufferGetPage(nullbuffer), recptr);
	}
	END_CRIT_SECTION();

	// The locks must go before the scan starts, because the inserts it triggers need to lock these
	// same pages.
	UnlockReleaseBuffer(metabuffer);
	UnlockReleaseBuffer(rootbuffer);
	UnlockReleaseBuffer(nullbuffer);

	SpgBuildState buildstate;

	initSpGistState(&buildstate.spgstate, index);
	// Set after initSpGistState, so that the initialisation cannot overwrite it, and before the
	// first row is inserted.
	buildstate.spgstate.isBuild = true;
	buildstate.tmpCtx = spgCreateTempContext("SP-GiST build temporary context");
	buildstate.indtuples = 0;

	double		reltuples = IndexBuildHeapScan(heap, index, indexInfo, true, spgistBuildCallback, &buildstate);

	MemoryContextDelete(buildstate.tmpCtx);
	SpGistUpdateMetaPage(index);

	IndexBuildCounts *result = palloc_object<IndexBuildCounts>();

	// The two counts have separate sources: the scan's return value for the heap, and the
	// callback's completed inserts for the index.
	result->heap_tuples = reltuples;
	result->index_tuples = buildstate.indtuples;
	VQ_RETURN_POINTER(result);
}

Datum
spgbuildempty(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Page		page = static_cast<Page>(palloc(BLCKSZ));

	// Must come first, since the writes and the sync below go through index->storage.
	RelationOpenSmgr(index);
	// Relies on the metapage, root and nulls root having consecutive block numbers. One page
	// buffer serves all three and is initialised anew on each pass.
	for (BlockNumber blkno = SPGIST_METAPAGE_BLKNO; blkno <= SPGIST_NULL_BLKNO; blkno++)
	{
		if (blkno == SPGIST_METAPAGE_BLKNO)
			SpGistInitMetapage(page);
		else
			SpGistInitPage(page, blkno == SPGIST_ROOT_BLKNO ? SPGIST_LEAF : SPGIST_LEAF | SPGIST_NULLS);

		/* Written past the buffer pool: nothing else knows the init fork. */
		PageSetChecksumInplace(page, blkno);
		smgrwrite(index->storage, INIT_FORKNUM, blkno, page, true);
		if (XLogIsNeeded())
			log_newpage(&index->storage->smgr_rnode.node, INIT_FORKNUM, blkno, page);
	}

	/* The writes skipped the checkpoint's sync, so the fork goes to disk now. */
	smgrimmedsync(index->storage, INIT_FORKNUM);
	pfree(page);
	VQ_RETURN_VOID();
}

Datum
spginsert(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Datum	   *values = reinterpret_cast<Datum *>(VQ_GETARG_POINTER(1));
	bool	   *isnull = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));
	ItemPointer ht_ctid = reinterpret_cast<ItemPointer>(VQ_GETARG_POINTER(3));
	MemoryContext insertCtx = spgCreateTempContext("SP-GiST insert temporary context");
	MemoryContext oldCtx = SwitchToMemoryContext(insertCtx);
	SpGistState spgstate;

	// Repeats until spgdoinsert reports success. The state is built inside the loop because it is
	// set up in insertCtx, and the reset after a refused attempt frees whatever was allocated
	// there.
	for (;;)
	{
		initSpGistState(&spgstate, index);
		if (spgdoinsert(index, &spgstate, ht_ctid, values[0], isnull[0]))
			break;
		MemoryContextReset(insertCtx);
	}

	SpGistUpdateMetaPage(index);
	// Leave the context before deleting it, or the current context would point at freed memory.
	SwitchToMemoryContext(oldCtx);
	MemoryContextDelete(insertCtx);
	// False because no uniqueness check is made here.
	VQ_RETURN_BOOL(false);
}
