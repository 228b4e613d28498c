/*
 * gistutil.cpp
 *	  Shared pieces of the GiST index method: the per-index working state,
 *	  page utilities and allocation, the page check, fake WAL positions,
 *	  storage options, and the key utilities over the support functions
 *	  (compression, unions, penalties, and the choice of a subtree).
 */
#include "vortaq.h"

#include <cmath>
#include <cstring>

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "port/vq_random.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "utils/float.h"
#include "utils/memutils.h"

/* ---------------------------------------------------------------------
 * Working state
 * ---------------------------------------------------------------------
 */

GISTstate *
initGISTstate(Relation index)
{
	// The key routines below keep per-column arrays of INDEX_MAX_KEYS entries on the stack, so a
	// wider index has to be refused here.
	if (index->tupleDesc->natts > INDEX_MAX_KEYS)
		elog(ERROR, "numberOfAttributes %d > %d", index->tupleDesc->natts, INDEX_MAX_KEYS);

	// The state and its function records live in a context of their own, so one delete in
	// freeGISTstate releases them together.
	MemoryContext scanCxt = AllocSetContextCreate(CurrentMemoryContext, "GiST scan context", 0, 8192,
												  8 * 1024 * 1024);
	MemoryContext oldCxt = SwitchToMemoryContext(scanCxt);
	GISTstate  *giststate = static_cast<GISTstate *>(palloc0(sizeof(GISTstate)));

	giststate->scanCxt = scanCxt;
	// tempCxt is at first the same context as scanCxt. Code that wants to reset it between tuples
	// must install a separate one, for example from createTempGistContext; resetting the shared
	// one would wipe giststate itself.
	giststate->tempCxt = scanCxt;
	giststate->tupdesc = index->tupleDesc;

	for (int i = 0; i < index->tupleDesc->natts; i++)
	{
		AttrNumber	col = static_cast<AttrNumber>(i + 1);

		fmgr_info_copy(&giststate->consistentFn[i], index_getprocinfo(index, col, GIST_CONSISTENT_PROC), scanCxt);
		fmgr_info_copy(&giststate->unionFn[i], index_getprocinfo(index, col, GIST_UNION_PROC), scanCxt);
		fmgr_info_copy(&giststate->compressFn[i], index_getprocinfo(index, col, GIST_COMPRESS_PROC), scanCxt);
		fmgr_info_copy(&giststate->decompressFn[i], index_getprocinfo(index, col, GIST_DECOMPRESS_PROC), scanCxt);
		fmgr_info_copy(&giststate->penaltyFn[i], index_getprocinfo(index, col, GIST_PENALTY_PROC), scanCxt);
		fmgr_info_copy(&giststate->picksplitFn[i], index_getprocinfo(index, col, GIST_PICKSPLIT_PROC), scanCxt);
		fmgr_info_copy(&giststate->equalFn[i], index_getprocinfo(index, col, GIST_EQUAL_PROC), scanCxt);
		// Distance support is optional. An invalid fn_oid marks a column without it and has to be
		// tested before a call.
		if (OidIsValid(index_getprocid(index, col, GIST_DISTANCE_PROC)))
			fmgr_info_copy(&giststate->distanceFn[i], index_getprocinfo(index, col, GIST_DISTANCE_PROC), scanCxt);
		else
			giststate->distanceFn[i].fn_oid = InvalidOid;

		Oid			coll = index->indexCollations[i];

		// Columns without a collation get the default one, so a support function that needs a
		// collation still receives a valid one.
		giststate->supportCollation[i] = OidIsValid(coll) ? coll : collation_oid::default_;
	}
	SwitchToMemoryContext(oldCxt);
	return giststate;
}

// giststate itself was allocated in this context, so the pointer is dead afterwards.
void
freeGISTstate(GISTstate *giststate)
{
	MemoryContextDelete(giststate->scanCxt);
}

// The new context is a child of the current one and disappears with it at the latest.
MemoryContext
createTempGistContext(void)
{
	return AllocSetContextCreate(CurrentMemoryContext, "GiST temporary context", 0, 8192, 8 * 1024 * 1024);
}

/* ---------------------------------------------------------------------
 * Page utilities
 * ---------------------------------------------------------------------
 */

bool
gistnospace(Page page, IndexTuple *itvec, int len, OffsetNumber todelete, Size freespace)
{
	// freespace is a reserve that must stay unused on the page, so it counts as part of the
	// demand.
	Size		size = freespace;
	Size		deleted = 0;

	for (int i = 0; i < len; i++)
		size += IndexTupleSize(itvec[i]) + sizeof(ItemIdData);
	if (todelete != InvalidOffsetNumber)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, todelete)));

		deleted = IndexTupleSize(itup) + sizeof(ItemIdData);
	}
	// The room of the tuple to be deleted counts as free. With 100 bytes free and 40 given back, a
	// demand of 140 fits and 141 does not.
	return PageGetFreeSpace(page) + deleted < size;
}

// Judges the tuples against an otherwise empty page, counting a line pointer for each. gistSplit
// uses the answer to decide whether a half must be split again.
bool
gistfitpage(IndexTuple *itvec, int len)
{
	Size		size = 0;

	for (int i = 0; i < len; i++)
		size += IndexTupleSize(itvec[i]) + sizeof(ItemIdData);
	return size <= GiSTPageSize;
}

// Places the tuples in order from off, or after the last item if off is invalid. Running out of
// room raises an error instead of returning, so callers have to check the space beforehand with
// gistnospace or gistfitpage.
void
gistfillbuffer(Page page, IndexTuple *itup, int len, OffsetNumber off)
{
	if (off == InvalidOffsetNumber)
		off = PageGetMaxOffsetNumber(page) == 0 ? FirstOffsetNumber : static_cast<OffsetNumber>(PageGetMaxOffsetNumber(page) + 1);
	for (int i = 0; i < len; i++)
	{
		Size		sz = IndexTupleSize(itup[i]);

		if (PageAddItem(page, itup[i], sz, off, false, false) == InvalidOffsetNumber)
			elog(ERROR, "failed to add item to GiST index page, item %d out of %d, size %d bytes", i, len,
				 static_cast<int>(sz));
		off++;
	}
}

// The result holds pointers into the page, not copies of the tuples. They are good only while the
// buffer stays pinned and the page is not rewritten. The extra slot covers an empty page.
IndexTuple *
gistextractpage(Page page, int *len)
{
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	IndexTuple *itvec = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (maxoff + 1)));

	*len = maxoff;
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		itvec[i - FirstOffsetNumber] = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
	return itvec;
}

// Only the pointers are copied, not the tuples. repalloc may move the array, so the caller must go
// on with the returned pointer and drop the old one.
IndexTuple *
gistjoinvector(IndexTuple *itvec, int *len, IndexTuple *additvec, int addlen)
{
	itvec = static_cast<IndexTuple *>(repalloc(itvec, sizeof(IndexTuple) * (*len + addlen)));
	memmove(&itvec[*len], additvec, sizeof(IndexTuple) * addlen);
	*len += addlen;
	return itvec;
}

// Packs copies of the tuples back to back in one chunk and returns its start; *memlen receives the
// total in bytes. The next tuple is found by adding the size of the current one. The result no
// longer depends on the page the tuples came from.
IndexTuple
gistfillitupvec(IndexTuple *vec, int veclen, int *memlen)
{
	*memlen = 0;
	for (int i = 0; i < veclen; i++)
		*memlen += static_cast<int>(IndexTupleSize(vec[i]));

	// An empty vector still gets a one-byte chunk, so the result can be freed like the others.
	char	   *ret = static_cast<char *>(palloc(*memlen > 0 ? *memlen : 1));
	char	   *ptr = ret;

	for (int i = 0; i < veclen; i++)
	{
		memcpy(ptr, vec[i], IndexTupleSize(vec[i]));
		ptr += IndexTupleSize(vec[i]);
	}
	return reinterpret_cast<IndexTuple>(ret);
}

// Wipes whatever the page held, so tuples still needed must have been copied out before.
void
gistinitpage(Page page, uint32 f)
{
	PageInit(page, BLCKSZ, sizeof(GistPageSpecial));

	GistPageSpecial *opaque = GistPageGetOpaque(page);

	// No right neighbour yet; whoever links the page in sets it.
	opaque->rightlink = InvalidBlockNumber;
	opaque->flags = static_cast<uint16>(f);
	opaque->gist_page_id = GIST_PAGE_ID;
}

void
GISTInitBuffer(Buffer b, uint32 f)
{
	gistinitpage(BufferGetPage(b), f);
}

// Catches only coarse damage, a zeroed page or a special area of the wrong size; the items are not
// looked at. It raises an error on failure, so a normal return means both tests passed.
void
gistcheckpage(Relation rel, Buffer buf)
{
	Page		page = BufferGetPage(buf);

	if (PageIsNew(page))
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("index \"%s\" contains unexpected zero page at block %u", RelationGetRelationName(rel),
						BufferGetBlockNumber(buf)),
				 errhint("Please REINDEX it.")));

	// The high byte of pd_pagesize_version carries the page size and the low byte the layout
	// version; a page of 8192 bytes shows as 0x2000. Subtracting pd_special leaves the size of the
	// special area. If pd_special is beyond the page end, the result wraps to a large value and
	// fails the test too.
	uint16		special = static_cast<uint16>((PageHeaderOf(page)->pd_pagesize_version & 0xFF00) -
											  PageHeaderOf(page)->pd_special);

	if (special != MAXALIGN(sizeof(GistPageSpecial)))
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("index \"%s\" contains corrupted page at block %u", RelationGetRelationName(rel),
						BufferGetBlockNumber(buf)),
				 errhint("Please REINDEX it.")));
}

// True if no other session can be using the index, as it is temporary or still carries the
// subtransaction that created it. gistNewBuffer can then do without the extension lock.
bool
gist_index_is_local(Relation rel)
{
	return rel->isLocalTemp || rel->createSubid != InvalidSubTransactionId;
}

// Returns a pinned and exclusively locked buffer, recycled if possible and otherwise from a newly
// added block. The page may be all zeros or a deleted one with old contents, so the caller must
// initialise it.
Buffer
gistNewBuffer(Relation r)
{
	for (;;)
	{
		// The free space map is only a hint, so the page is examined again under its lock before
		// it is used.
		BlockNumber blkno = GetFreeIndexPage(r);

		if (blkno == InvalidBlockNumber)
			break;

		Buffer		buffer = ReadBuffer(r, blkno);

		/* Someone else holds it: it is in use after all, try another. */
		if (ConditionalLockBuffer(buffer))
		{
			Page		page = BufferGetPage(buffer);

			// This test has to come before gistcheckpage, which would report a zeroed page as
			// corruption.
			if (PageIsNew(page))
				return buffer;
			gistcheckpage(r, buffer);
			if (GistPageIsDeleted(page))
				return buffer;
			// The page turned out to be in use, so both lock and pin are given back before the
			// next try.
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		}
		ReleaseBuffer(buffer);
	}

	bool		needLock = !gist_index_is_local(r);

	// Keeps two backends from adding a block at the same moment. The new buffer is locked before
	// this lock is released, so that no other backend can get at the page first.
	if (needLock)
		LockRelationForExtension(r, ExclusiveLock);

	Buffer		buffer = ReadBuffer(r, InvalidBlockNumber);

	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	if (needLock)
		UnlockRelationForExtension(r, ExclusiveLock);
	return buffer;
}

// Supplies rising numbers for relations whose changes have no real WAL position.
WalPosition
gistGetFakeLSN(Relation rel)
{
	static WalPosition counter = 1;

	// Only this process works on a temporary relation, so a counter of its own will do. It starts
	// at 1, which leaves 0 free to mean an invalid position.
	if (rel->classRow->relpersistence == 't')
		return counter++;
	return GetFakeLSNForUnloggedRel();
}

// Returns null if no options were given, and readers must then fall back to their defaults.
Datum
gistoptions(VQ_FUNCTION_ARGS)
{
	Datum		reloptions = VQ_GETARG_DATUM(0);
	bool		validate = VQ_GETARG_BOOL(1);
	int			numoptions;
	RelOptionValue *options = parseRelOptions(reloptions, validate, RELOPT_KIND_GIST, &numoptions);

	if (numoptions == 0)
		VQ_RETURN_NULL();

	// A string option is stored as an offset within the result, not as a pointer, hence the field
	// bufferingModeOffset. The struct is allocated with the options at hand so that there is room
	// for such strings behind the fixed fields.
	static const RelOptionParseEntry tab[] = {
		{"fillfactor", RELOPT_TYPE_INT, offsetof(GistRelOptions, fillfactor)},
		{"buffering", RELOPT_TYPE_STRING, offsetof(GistRelOptions, bufferingModeOffset)},
	};
	GistRelOptions *rdopts = static_cast<GistRelOptions *>(
		allocateReloptStruct(sizeof(GistRelOptions), options, numoptions));

	fillRelOptions(rdopts, sizeof(GistRelOptions), options, numoptions, validate, tab, lengthof(tab));
	pfree(options);
	VQ_RETURN_BYTEA_P(reinterpret_cast<bytea *>(rdopts));
}

/* ---------------------------------------------------------------------
 * Key utilities
 * ---------------------------------------------------------------------
 */

/* Calls fn on the entry; a different entry record coming back is copied into e. */
static void
call_entry_function(FunctionLookupInfo *fn, Oid collation, GistKeyEntry *e)
{
	// A support function may return its argument or a record of its own. Callers look only at e,
	// so the second kind has to be copied over.
	GistKeyEntry *dep = reinterpret_cast<GistKeyEntry *>(
		DatumGetPointer(FunctionCall1Coll(fn, collation, PointerGetDatum(e))));

	if (dep != e)
		*e = *dep;
}

/* Fills the entry and runs the key through fn (decompress or compress); a null key is left as it is. */
static void
entry_init(FunctionLookupInfo *fn, Oid collation, GistKeyEntry *e, Datum k, Relation r, Page pg, OffsetNumber o,
		   bool l, bool isNull)
{
	// A null column gets key 0, so no undefined datum is carried along; the support function is
	// not called for it.
	gistentryinit(*e, isNull ? 0 : k, r, pg, o, l);
	if (!isNull)
		call_entry_function(fn, collation, e);
}

// Turns a stored key into the form that the union, penalty, picksplit and equality functions work
// on.
void
gistdentryinit(GISTstate *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg, OffsetNumber o,
			   bool l, bool isNull)
{
	entry_init(&giststate->decompressFn[nkey], giststate->supportCollation[nkey], e, k, r, pg, o, l, isNull);
}

// The reverse step of gistdentryinit, needed before a key goes into a tuple.
void
gistcentryinit(GISTstate *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg, OffsetNumber o,
			   bool l, bool isNull)
{
	entry_init(&giststate->compressFn[nkey], giststate->supportCollation[nkey], e, k, r, pg, o, l, isNull);
}

// Expects decompressed keys, such as the ones gistMakeUnionItVec returns, and compresses them on
// the way in. isleaf is handed to the compress function, which may treat leaf and inner keys
// differently.
IndexTuple
gistFormTuple(GISTstate *giststate, Relation r, Datum *attdata, bool *isnull, bool isleaf)
{
	Datum		compatt[INDEX_MAX_KEYS];

	for (int i = 0; i < r->tupleDesc->natts; i++)
	{
		if (isnull[i])
		{
			compatt[i] = 0;
			continue;
		}

		GistKeyEntry centry;

		gistcentryinit(giststate, i, &centry, attdata[i], r, nullptr, InvalidOffsetNumber, isleaf, false);
		compatt[i] = centry.key;
	}

	IndexTuple	res = index_form_tuple(giststate->tupdesc, compatt, isnull);

	// Block 0 is a placeholder that the caller replaces with the child's block. The offset carries
	// the marker TUPLE_IS_VALID instead of a line number.
	ItemPointerSet(&res->t_tid, 0, TUPLE_IS_VALID);
	return res;
}

// Both output arrays need one slot per index column. A null column yields key 0 with its flag set,
// so the flag must be checked before the key is used.
void
gistDeCompressAtt(GISTstate *giststate, Relation r, IndexTuple tuple, Page p, OffsetNumber o, GistKeyEntry *attdata,
				  bool *isnull)
{
	for (int i = 0; i < r->tupleDesc->natts; i++)
	{
		Datum		datum = index_getattr(tuple, i + 1, giststate->tupdesc, &isnull[i]);

		gistdentryinit(giststate, i, &attdata[i], datum, r, p, o, false, isnull[i]);
	}
}

/* A key vector with room for n entries. */
static GistKeyVector *
alloc_key_vector(int n)
{
	return static_cast<GistKeyVector *>(palloc0(GEVHDRSZ + sizeof(GistKeyEntry) * n));
}

// Builds one union per column from the keys that are not null. Nulls leave no trace in the union,
// and a column with nothing but nulls, or an empty vector, yields a null.
void
gistMakeUnionItVec(GISTstate *giststate, IndexTuple *itvec, int len, Datum *attr, bool *isnull)
{
	// One vector serves all columns in turn. It has spare slots because a lone key is doubled
	// below: a len of 1 needs two entries.
	GistKeyVector *evec = alloc_key_vector(len + 2);

	for (int i = 0; i < giststate->tupdesc->natts; i++)
	{
		evec->n = 0;
		for (int j = 0; j < len; j++)
		{
			bool		IsNull;
			Datum		datum = index_getattr(itvec[j], i + 1, giststate->tupdesc, &IsNull);

			if (IsNull)
				continue;
			gistdentryinit(giststate, i, &evec->vector[evec->n], datum, nullptr, nullptr, InvalidOffsetNumber,
						   false, IsNull);
			evec->n++;
		}

		if (evec->n == 0)
		{
			attr[i] = 0;
			isnull[i] = true;
			continue;
		}
		/* Union is always called with at least two entries. */
		if (evec->n == 1)
		{
			evec->n = 2;
			evec->vector[1] = evec->vector[0];
		}

		int			attrsize;

		attr[i] = FunctionCall2Coll(&giststate->unionFn[i], giststate->supportCollation[i], PointerGetDatum(evec),
									PointerGetDatum(&attrsize));
		isnull[i] = false;
	}
	pfree(evec);
}

// The tuple comes back in stored form but without a child block, which the caller has to fill in.
IndexTuple
gistunion(Relation r, IndexTuple *itvec, int len, GISTstate *giststate)
{
	Datum		attr[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	gistMakeUnionItVec(giststate, itvec, len, attr, isnull);
	return gistFormTuple(giststate, r, attr, isnull, false);
}

// If one key is null, the union is that of the other key alone, passed twice because the vector
// holds two entries. Only two nulls give a null result.
void
gistMakeUnionKey(GISTstate *giststate, int attno, GistKeyEntry *entry1, bool isnull1, GistKeyEntry *entry2,
				 bool isnull2, Datum *dst, bool *dstisnull)
{
	if (isnull1 && isnull2)
	{
		*dstisnull = true;
		*dst = 0;
		return;
	}

	/* Two entries on the stack, aligned for the vector's header. */
	union
	{
		GistKeyVector gev;
		char		padding[2 * sizeof(GistKeyEntry) + GEVHDRSZ];
	}			storage;
	GistKeyVector *evec = &storage.gev;

	evec->n = 2;
	if (!isnull1 && !isnull2)
	{
		evec->vector[0] = *entry1;
		evec->vector[1] = *entry2;
	}
	else if (!isnull1)
	{
		evec->vector[0] = *entry1;
		evec->vector[1] = *entry1;
	}
	else
	{
		evec->vector[0] = *entry2;
		evec->vector[1] = *entry2;
	}

	int			dstsize;

	*dstisnull = false;
	*dst = FunctionCall2Coll(&giststate->unionFn[attno], giststate->supportCollation[attno], PointerGetDatum(evec),
							 PointerGetDatum(&dstsize));
}

// The function reports through its third argument, not its return value. There is no provision for
// nulls, so callers must rule them out first.
bool
gistKeyIsEQ(GISTstate *giststate, int attno, Datum a, Datum b)
{
	bool		result = false;

	FunctionCall3Coll(&giststate->equalFn[attno], giststate->supportCollation[attno], a, b,
					  PointerGetDatum(&result));
	return result;
}

// Returns null if oldtup already covers addtup, which tells the caller that the parent entry can
// stay as it is. Otherwise the result is a new tuple with the widened keys.
IndexTuple
gistgetadjusted(Relation r, IndexTuple oldtup, IndexTuple addtup, GISTstate *giststate)
{
	bool		neednew = false;
	GistKeyEntry oldentries[INDEX_MAX_KEYS];
	GistKeyEntry addentries[INDEX_MAX_KEYS];
	bool		oldisnull[INDEX_MAX_KEYS];
	bool		addisnull[INDEX_MAX_KEYS];
	Datum		attr[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	gistDeCompressAtt(giststate, r, oldtup, nullptr, InvalidOffsetNumber, oldentries, oldisnull);
	gistDeCompressAtt(giststate, r, addtup, nullptr, InvalidOffsetNumber, addentries, addisnull);

	for (int i = 0; i < r->tupleDesc->natts; i++)
	{
		gistMakeUnionKey(giststate, i, &oldentries[i], oldisnull[i], &addentries[i], addisnull[i], &attr[i],
						 &isnull[i]);
		// Once one column has changed, further comparisons are pointless, but the unions are still
		// computed because the new tuple needs all of them.
		if (neednew)
			continue;
		if (addisnull[i] || isnull[i])
			continue;
		// A column that was null and now has a key counts as a change. With an old key of 1..10,
		// adding 3..4 gives 1..10 again and no new tuple, while adding 8..12 gives 1..12.
		if (oldisnull[i] || !gistKeyIsEQ(giststate, i, oldentries[i].key, attr[i]))
			neednew = true;
	}

	if (!neednew)
		return nullptr;

	IndexTuple	newtup = gistFormTuple(giststate, r, attr, isnull, false);

	// Keeps the whole old pointer, so the new tuple leads to the same child.
	newtup->t_tid = oldtup->t_tid;
	return newtup;
}

// Tells how much orig would suffer from taking in add; the result is zero or more. A strict
// penalty function is not called with nulls: two nulls cost 0 and a null with a key costs
// infinity, which draws nulls and keys to different subtrees. A function that is not strict is
// called regardless and has to handle nulls itself.
float
gistpenalty(GISTstate *giststate, int attno, GistKeyEntry *orig, bool isNullOrig, GistKeyEntry *add,
			bool isNullAdd)
{
	float		penalty = 0.0f;

	if (!giststate->penaltyFn[attno].fn_strict || (!isNullOrig && !isNullAdd))
	{
		FunctionCall3Coll(&giststate->penaltyFn[attno], giststate->supportCollation[attno], PointerGetDatum(orig),
						  PointerGetDatum(add), PointerGetDatum(&penalty));
		/* NaN and negative penalties are taken as 0. */
		if (std::isnan(penalty) || penalty < 0.0f)
			penalty = 0.0f;
	}
	else if (isNullOrig && isNullAdd)
		penalty = 0.0f;
	else
		penalty = get_float4_infinity();
	return penalty;
}

/* Keep (1) or replace (0) the current best among equals: one coin flip. */
static int
coin_flip(void)
{
	// The generator returns 31-bit values, and this limit cuts their range in half.
	return vq_lrand48() <= 0x3FFFFFFF ? 1 : 0;
}

// Picks the downlink whose subtree takes the new tuple at the least cost. Penalties are compared
// column by column, and a later column matters only when the earlier ones tie. Full ties are
// broken at random, which spreads equal keys over several subtrees. On an empty page the first
// offset is returned.
OffsetNumber
gistchoose(Relation r, Page p, IndexTuple it, GISTstate *giststate)
{
	OffsetNumber result = FirstOffsetNumber;
	OffsetNumber maxoff = PageGetMaxOffsetNumber(p);
	GistKeyEntry entry;
	GistKeyEntry identry[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];
	float		best_penalty[INDEX_MAX_KEYS + 1];
	int			keep_current_best = -1;
	int			natts = r->tupleDesc->natts;

	gistDeCompressAtt(giststate, r, it, nullptr, InvalidOffsetNumber, identry, isnull);
	// -1 stands for no penalty seen yet; it cannot clash with a real one, as gistpenalty returns
	// none below zero.
	best_penalty[0] = -1;

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		IndexTuple	itup = reinterpret_cast<IndexTuple>(PageGetItem(p, PageGetItemId(p, i)));
		bool		zero_penalty = true;
		int			j;

		for (j = 0; j < natts; j++)
		{
			bool		IsNull;
			Datum		datum = index_getattr(itup, j + 1, giststate->tupdesc, &IsNull);

			gistdentryinit(giststate, j, &entry, datum, r, p, i, false, IsNull);

			float		usize = gistpenalty(giststate, j, &entry, IsNull, &identry[j], isnull[j]);

			if (usize > 0)
				zero_penalty = false;

			// The tuple takes the lead here even if later columns are worse, so their old records
			// no longer count. Clearing the next one is enough, since storing that in turn clears
			// the one after it. With two columns, penalties of (1, 9) beat (3, 0) and leave the
			// records at 1 and 9.
			if (best_penalty[j] < 0 || usize < best_penalty[j])
			{
				result = i;
				best_penalty[j] = usize;
				if (j < natts - 1)
					best_penalty[j + 1] = -1;
				keep_current_best = -1;
			}
			else if (best_penalty[j] == usize)
			{
				/* tie on this column: look at the next */
			}
			else
			{
				zero_penalty = false;
				break;
			}
		}

		// The inner loop ran to its end without this tuple taking the lead, so it ties with the
		// current best on all columns.
		if (j == natts && result != i)
		{
			// The coin is flipped once and the answer is kept until the best tuple changes, so a
			// long run of ties does not wear down the chance of the current one.
			if (keep_current_best == -1)
				keep_current_best = coin_flip();
			if (keep_current_best == 0)
			{
				result = i;
				keep_current_best = -1;
			}
		}

		// No later tuple can beat a penalty of zero on all columns, so the scan may stop here. It
		// does so only if the coin says to keep the current best; otherwise it goes on and gives
		// later equals a chance.
		if (zero_penalty)
		{
			if (keep_current_best == -1)
				keep_current_best = coin_flip();
			if (keep_current_best == 1)
				break;
		}
	}
	return result;
}
