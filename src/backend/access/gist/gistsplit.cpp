/*
 * gistsplit.cpp
 *	  Splitting a set of GiST tuples over pages: column by column, nulls
 *	  apart from non-nulls, the operator class's picksplit on one column,
 *	  and tuples that could go either way on it (don't-cares) distributed by
 *	  the following columns.  Works on tuple vectors in memory only.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gist_private.h"
#include "miscadmin.h"

namespace
{

/* Unions of the left and right sides, skipping don't-cares when flagged. */
void
gistunionsubkeyvec(GISTstate *giststate, IndexTuple *itvec, const OffsetNumber *entries, int nentries,
				   const bool *dontcare, Datum *attr, bool *isnull)
{
	// The extra slot keeps the request above zero bytes when a side has no entries.
	IndexTuple *cleaned = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (nentries + 1)));
	int			n = 0;

	// Offsets start at 1, so they index dontcare directly but itvec only after subtracting one.
	for (int i = 0; i < nentries; i++)
		if (dontcare == nullptr || !dontcare[entries[i]])
			cleaned[n++] = itvec[entries[i] - 1];
	// If each entry was skipped, n is 0 and all columns come back marked null.
	gistMakeUnionItVec(giststate, cleaned, n, attr, isnull);
	pfree(cleaned);
}

// Recomputes the unions of all index columns, not just the one being split: the later columns'
// unions are what placeOne and a nested picksplit compare against. With spl_dontcare null, no
// tuple is left out.
void
gistunionsubkey(GISTstate *giststate, IndexTuple *itvec, GistSplitWork *spl)
{
	gistunionsubkeyvec(giststate, itvec, spl->splitVector.spl_left, spl->splitVector.spl_nleft, spl->spl_dontcare,
					   spl->spl_lattr, spl->spl_lisnull);
	gistunionsubkeyvec(giststate, itvec, spl->splitVector.spl_right, spl->splitVector.spl_nright,
					   spl->spl_dontcare, spl->spl_rattr, spl->spl_risnull);
}

// Tests each tuple against the union of the side it was not given to. A penalty of zero means that
// union would take the tuple at no cost, so this column has no say about it and its offset is
// flagged. With a penalty that measures growth and a right union of 5..20, a left key 6..8 is
// flagged while 2..3 is not. Returns the number of flagged tuples.
int
findDontCares(Relation r, GISTstate *giststate, GistKeyEntry *valvec, GistSplitWork *spl, int attno)
{
	int			NumDontCare = 0;
	GistKeyEntry entry;

	gistentryinit(entry, spl->splitVector.spl_rdatum, r, nullptr, InvalidOffsetNumber, false);
	for (int i = 0; i < spl->splitVector.spl_nleft; i++)
	{
		int			j = spl->splitVector.spl_left[i];

		if (gistpenalty(giststate, attno, &entry, false, &valvec[j], false) == 0.0f)
		{
			spl->spl_dontcare[j] = true;
			NumDontCare++;
		}
	}
	gistentryinit(entry, spl->splitVector.spl_ldatum, r, nullptr, InvalidOffsetNumber, false);
	for (int i = 0; i < spl->splitVector.spl_nright; i++)
	{
		int			j = spl->splitVector.spl_right[i];

		if (gistpenalty(giststate, attno, &entry, false, &valvec[j], false) == 0.0f)
		{
			spl->spl_dontcare[j] = true;
			NumDontCare++;
		}
	}
	return NumDontCare;
}

// Compacts the array in place and keeps its order. The write position cannot overtake the read
// position, so no unread offset is lost. With {2, 5, 7} and 5 flagged, the array starts 2, 7 and
// *len becomes 2.
void
removeDontCares(OffsetNumber *a, int *len, const bool *dontcare)
{
	int			curlen = *len;
	OffsetNumber *curwpos = a;

	for (int i = 0; i < *len; i++)
	{
		OffsetNumber ai = a[i];

		if (dontcare[ai])
			curlen--;
		else
			*curwpos++ = ai;
	}
	*len = curlen;
}

// Adds one tuple to the side where it costs less. Columns are compared from attno onwards and the
// first one with differing penalties decides; a tie on all of them means left. The chosen array
// needs a spare slot even if the tuple came from the other side. The unions are not widened here,
// which is left to the recomputation at the end of the outermost gistSplitByKey.
void
placeOne(Relation r, GISTstate *giststate, GistSplitWork *v, IndexTuple itup, OffsetNumber off, int attno)
{
	GistKeyEntry identry[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];
	bool		toLeft = true;

	gistDeCompressAtt(giststate, r, itup, nullptr, InvalidOffsetNumber, identry, isnull);
	for (; attno < giststate->tupdesc->natts; attno++)
	{
		GistKeyEntry entry;

		gistentryinit(entry, v->spl_lattr[attno], r, nullptr, InvalidOffsetNumber, false);
		float		lpenalty = gistpenalty(giststate, attno, &entry, v->spl_lisnull[attno], &identry[attno],
										   isnull[attno]);

		gistentryinit(entry, v->spl_rattr[attno], r, nullptr, InvalidOffsetNumber, false);
		float		rpenalty = gistpenalty(giststate, attno, &entry, v->spl_risnull[attno], &identry[attno],
										   isnull[attno]);

		if (lpenalty != rpenalty)
		{
			if (lpenalty > rpenalty)
				toLeft = false;
			break;
		}
	}
	if (toLeft)
		v->splitVector.spl_left[v->splitVector.spl_nleft++] = off;
	else
		v->splitVector.spl_right[v->splitVector.spl_nright++] = off;
}

// The two exists flags are left alone on purpose: they describe the unions from the outer level,
// which do not change sides.
void
swap_sides(GistSplitResult *sv)
{
	std::swap(sv->spl_left, sv->spl_right);
	std::swap(sv->spl_nleft, sv->spl_nright);
	std::swap(sv->spl_ldatum, sv->spl_rdatum);
}

// Fits a fresh split of this column to the sides an outer level has already begun. oldL and oldR
// are the unions of the tuples settled there, while the picksplit function named its halves left
// and right without regard to them. The cheaper pairing is chosen, the halves are swapped if
// needed, and the new unions are widened to cover the old ones. At least one exists flag must be
// set on entry.
void
supportSecondarySplit(Relation r, GISTstate *giststate, int attno, GistSplitResult *sv, Datum oldL, Datum oldR)
{
	GistKeyEntry entryL, entryR, entrySL, entrySR;
	bool		leaveOnLeft = true;

	gistentryinit(entryL, oldL, r, nullptr, 0, false);
	gistentryinit(entryR, oldR, r, nullptr, 0, false);
	gistentryinit(entrySL, sv->spl_ldatum, r, nullptr, 0, false);
	gistentryinit(entrySR, sv->spl_rdatum, r, nullptr, 0, false);

	if (sv->spl_ldatum_exists && sv->spl_rdatum_exists)
	{
		// Compares keeping the halves as they are with crossing them over. With old unions 1..5
		// and 20..30 and new halves 21..25 on the left and 2..3 on the right, crossing adds
		// nothing, so the sides are swapped.
		float		penalty1 = gistpenalty(giststate, attno, &entryL, false, &entrySL, false) +
			gistpenalty(giststate, attno, &entryR, false, &entrySR, false);
		float		penalty2 = gistpenalty(giststate, attno, &entryL, false, &entrySR, false) +
			gistpenalty(giststate, attno, &entryR, false, &entrySL, false);

		if (penalty1 > penalty2)
			leaveOnLeft = false;
	}
	else
	{
		// One settled side has only nulls in this column, so the other side's union alone picks
		// the half that is cheaper for it. If just the left union exists and the right half costs
		// no more than the left one, the halves are swapped.
		GistKeyEntry *entry = sv->spl_ldatum_exists ? &entryL : &entryR;
		float		penalty1 = gistpenalty(giststate, attno, entry, false, &entrySL, false);
		float		penalty2 = gistpenalty(giststate, attno, entry, false, &entrySR, false);

		if (penalty1 < penalty2)
			leaveOnLeft = sv->spl_ldatum_exists;
		else
			leaveOnLeft = sv->spl_rdatum_exists;
	}

	if (!leaveOnLeft)
	{
		swap_sides(sv);
		// The entries still hold the keys from before the swap; without refilling them the unions
		// below would mix the two sides.
		gistentryinit(entrySL, sv->spl_ldatum, r, nullptr, 0, false);
		gistentryinit(entrySR, sv->spl_rdatum, r, nullptr, 0, false);
	}

	bool		isnull;

	if (sv->spl_ldatum_exists)
		gistMakeUnionKey(giststate, attno, &entryL, false, &entrySL, false, &sv->spl_ldatum, &isnull);
	if (sv->spl_rdatum_exists)
		gistMakeUnionKey(giststate, attno, &entryR, false, &entrySR, false, &sv->spl_rdatum, &isnull);
	// A cleared flag means the old union is already merged in.
	sv->spl_ldatum_exists = false;
	sv->spl_rdatum_exists = false;
}

/* The split of last resort: the first half left, the rest right. */
void
genericPickSplit(GISTstate *giststate, GistKeyVector *entryvec, GistSplitResult *v, int attno)
{
	// Slot 0 of the vector is unused, so n is one more than the number of tuples.
	int			maxoff = entryvec->n - 1;
	int			nbytes = (maxoff + 2) * static_cast<int>(sizeof(OffsetNumber));

	v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_nleft = v->spl_nright = 0;

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		// With seven tuples the limit is 3: offsets 1 to 3 go left and 4 to 7 go right.
		if (i <= (maxoff - FirstOffsetNumber + 1) / 2)
			v->spl_left[v->spl_nleft++] = i;
		else
			v->spl_right[v->spl_nright++] = i;
	}

	GistKeyVector *evec = static_cast<GistKeyVector *>(palloc(GEVHDRSZ + sizeof(GistKeyEntry) * (maxoff + 2)));
	int			nbytes2;

	// Each side is one contiguous run of the input, so a single copy gathers its keys. The union
	// function reads its vector from slot 0, whereas the input keys start at slot 1.
	evec->n = v->spl_nleft;
	memcpy(evec->vector, entryvec->vector + FirstOffsetNumber, sizeof(GistKeyEntry) * evec->n);
	v->spl_ldatum = FunctionCall2Coll(&giststate->unionFn[attno], giststate->supportCollation[attno],
									  PointerGetDatum(evec), PointerGetDatum(&nbytes2));
	evec->n = v->spl_nright;
	memcpy(evec->vector, entryvec->vector + FirstOffsetNumber + v->spl_nleft, sizeof(GistKeyEntry) * evec->n);
	v->spl_rdatum = FunctionCall2Coll(&giststate->unionFn[attno], giststate->supportCollation[attno],
									  PointerGetDatum(evec), PointerGetDatum(&nbytes2));
}

// Returns true if the following columns still have tuples to distribute. In that case a null
// spl_dontcare means all tuples are to be split again by the next column, and a non-null one means
// just the flagged tuples. On false the two offset arrays are final.
bool
gistUserPicksplit(Relation r, GistKeyVector *entryvec, int attno, GistSplitWork *v, IndexTuple *itup, int len,
				  GISTstate *giststate)
{
	GistSplitResult *sv = &v->splitVector;

	// Offers the picksplit function the unions an outer level left for this column. On the first
	// column both null flags are still set by gistSplit, so neither union exists.
	sv->spl_ldatum_exists = !v->spl_lisnull[attno];
	sv->spl_rdatum_exists = !v->spl_risnull[attno];
	sv->spl_ldatum = v->spl_lattr[attno];
	sv->spl_rdatum = v->spl_rattr[attno];

	FunctionCall2Coll(&giststate->picksplitFn[attno], giststate->supportCollation[attno], PointerGetDatum(entryvec),
					  PointerGetDatum(sv));

	if (sv->spl_nleft == 0 || sv->spl_nright == 0)
	{
		ereport(DEBUG1,
				(errcode(ERRCODE_INTERNAL_ERROR),
				 errmsg("picksplit method for column %d of index \"%s\" failed", attno + 1,
						RelationGetRelationName(r)),
				 errhint("The index is not optimal. To optimize it, contact a developer, or try to use the column "
						 "as the second one in the CREATE INDEX command.")));
		// The picksplit function may have overwritten these fields, so they are loaded again for
		// the secondary step below.
		sv->spl_ldatum_exists = !v->spl_lisnull[attno];
		sv->spl_rdatum_exists = !v->spl_risnull[attno];
		sv->spl_ldatum = v->spl_lattr[attno];
		sv->spl_rdatum = v->spl_rattr[attno];
		genericPickSplit(giststate, entryvec, sv, attno);
	}
	else
	{
		/* Some picksplit functions leave the last slot of an array at 0. */
		if (sv->spl_left[sv->spl_nleft - 1] == InvalidOffsetNumber)
			sv->spl_left[sv->spl_nleft - 1] = static_cast<OffsetNumber>(entryvec->n - 1);
		if (sv->spl_right[sv->spl_nright - 1] == InvalidOffsetNumber)
			sv->spl_right[sv->spl_nright - 1] = static_cast<OffsetNumber>(entryvec->n - 1);
	}

	// A flag that is still set shows that the picksplit function did not take the old unions into
	// account.
	if (sv->spl_ldatum_exists || sv->spl_rdatum_exists)
		supportSecondarySplit(r, giststate, attno, sv, v->spl_lattr[attno], v->spl_rattr[attno]);

	v->spl_lattr[attno] = sv->spl_ldatum;
	v->spl_rattr[attno] = sv->spl_rdatum;
	v->spl_lisnull[attno] = false;
	v->spl_risnull[attno] = false;

	v->spl_dontcare = nullptr;
	// After the last column nothing could settle a don't-care, so the placement made by picksplit
	// stands.
	if (attno + 1 >= giststate->tupdesc->natts)
		return false;

	// Equal unions mean this column does not tell the sides apart. spl_dontcare stays null, which
	// sends all tuples to the next column.
	if (gistKeyIsEQ(giststate, attno, sv->spl_ldatum, sv->spl_rdatum))
		return true;

	v->spl_dontcare = static_cast<bool *>(palloc0(sizeof(bool) * (entryvec->n + 1)));
	int			NumDontCare = findDontCares(r, giststate, entryvec->vector, v, attno);

	if (NumDontCare == 0)
		return false;

	removeDontCares(sv->spl_left, &sv->spl_nleft, v->spl_dontcare);
	removeDontCares(sv->spl_right, &sv->spl_nright, v->spl_dontcare);
	// One side consisted of don't-cares alone, so there is nothing firm to build on. The shortened
	// arrays are abandoned and the next column splits the whole set.
	if (sv->spl_nleft == 0 || sv->spl_nright == 0)
	{
		v->spl_dontcare = nullptr;
		return true;
	}

	// From here on the unions must describe just the settled tuples, since the don't-cares are
	// measured against them.
	gistunionsubkey(giststate, itup, v);

	// A single tuple cannot be split by the next column, so it is placed directly.
	if (NumDontCare == 1)
	{
		OffsetNumber toMove;

		for (toMove = FirstOffsetNumber; toMove < entryvec->n; toMove++)
			if (v->spl_dontcare[toMove])
				break;
		placeOne(r, giststate, v, itup[toMove - 1], toMove, attno + 1);
		return false;
	}
	return true;
}

/* Nothing on this column separates the tuples: split them by position. */
void
gistSplitHalf(GistSplitResult *v, int len)
{
	v->spl_nright = v->spl_nleft = 0;
	v->spl_left = static_cast<OffsetNumber *>(palloc(len * sizeof(OffsetNumber)));
	v->spl_right = static_cast<OffsetNumber *>(palloc(len * sizeof(OffsetNumber)));
	// Low positions go right: with ten tuples, offsets 1 to 4 go right and 5 to 10 left.
	for (int i = 1; i <= len; i++)
		if (i < len / 2)
			v->spl_right[v->spl_nright++] = static_cast<OffsetNumber>(i);
		else
			v->spl_left[v->spl_nleft++] = static_cast<OffsetNumber>(i);
}

}							/* namespace */

// Splits the tuples by column attno and calls itself for the next column where this one does not
// settle them. The result is two arrays of positions, counted from 1 in the itup of this very
// call. The unions in v cover all columns only once the call for column 0 returns; deeper calls
// leave them partial.
void
gistSplitByKey(Relation r, Page page, IndexTuple *itup, int len, GISTstate *giststate, GistSplitWork *v, int attno)
{
	GistKeyVector *entryvec = static_cast<GistKeyVector *>(palloc(GEVHDRSZ + (len + 1) * sizeof(GistKeyEntry)));
	OffsetNumber *offNullTuples = static_cast<OffsetNumber *>(palloc(len * sizeof(OffsetNumber)));
	int			nOffNullTuples = 0;

	// Slot 0 is a zeroed dummy, so that a tuple's offset is also its index in the vector.
	entryvec->n = len + 1;
	memset(&entryvec->vector[0], 0, sizeof(GistKeyEntry));
	for (int i = 1; i <= len; i++)
	{
		bool		IsNull;
		Datum		datum = index_getattr(itup[i - 1], attno + 1, giststate->tupdesc, &IsNull);

		gistdentryinit(giststate, attno, &entryvec->vector[i], datum, r, page, static_cast<OffsetNumber>(i), false,
					   IsNull);
		if (IsNull)
			offNullTuples[nOffNullTuples++] = static_cast<OffsetNumber>(i);
	}

	GistSplitResult *sv = &v->splitVector;

	// A column that is null in each tuple cannot separate them, so the next column decides, or the
	// position if there is none.
	if (nOffNullTuples == len)
	{
		v->spl_risnull[attno] = v->spl_lisnull[attno] = true;
		if (attno + 1 < giststate->tupdesc->natts)
			gistSplitByKey(r, page, itup, len, giststate, v, attno + 1);
		else
			gistSplitHalf(sv, len);
	}
	else if (nOffNullTuples > 0)
	{
		// The nulls form the right side as a group, so the picksplit function is not called and
		// gets no null keys.
		sv->spl_right = offNullTuples;
		sv->spl_nright = nOffNullTuples;
		v->spl_risnull[attno] = true;

		sv->spl_left = static_cast<OffsetNumber *>(palloc((len - nOffNullTuples) * sizeof(OffsetNumber)));
		sv->spl_nleft = 0;
		// The null offsets were collected in ascending order, so one pass is enough. With five
		// tuples and nulls at 2 and 4, the left side gets 1, 3 and 5.
		for (int i = 1, j = 0; i <= len; i++)
		{
			if (j < sv->spl_nright && offNullTuples[j] == i)
				j++;
			else
				sv->spl_left[sv->spl_nleft++] = static_cast<OffsetNumber>(i);
		}

		// No picksplit ran, so the unions are still missing. With several columns the block at the
		// end of the outermost call computes them instead.
		if (attno == 0 && giststate->tupdesc->natts == 1)
		{
			v->spl_dontcare = nullptr;
			gistunionsubkey(giststate, itup, v);
		}
	}
	else if (gistUserPicksplit(r, entryvec, attno, v, itup, len, giststate))
	{
		if (v->spl_dontcare == nullptr)
			gistSplitByKey(r, page, itup, len, giststate, v, attno + 1);
		else
		{
			/* Split the don't-care tuples by the next column and append them to both sides. */
			IndexTuple *newitup = static_cast<IndexTuple *>(palloc(len * sizeof(IndexTuple)));
			// Leads from a position in the shortened vector back to the offset in itup. If tuples
			// 3 and 6 are the don't-cares, map is {3, 6} and position 2 stands for offset 6.
			OffsetNumber *map = static_cast<OffsetNumber *>(palloc(len * sizeof(OffsetNumber)));
			int			newlen = 0;
			GistSplitResult backupSplit;

			for (int i = 0; i < len; i++)
				if (v->spl_dontcare[i + 1])
				{
					newitup[newlen] = itup[i];
					map[newlen] = static_cast<OffsetNumber>(i + 1);
					newlen++;
				}

			// The nested call overwrites sv, so the settled offsets are saved first. Each copy has
			// room for len entries because all don't-cares may end up on the same side.
			backupSplit = *sv;
			backupSplit.spl_left = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * len));
			memcpy(backupSplit.spl_left, sv->spl_left, sizeof(OffsetNumber) * sv->spl_nleft);
			backupSplit.spl_right = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * len));
			memcpy(backupSplit.spl_right, sv->spl_right, sizeof(OffsetNumber) * sv->spl_nright);

			// At least two tuples are passed on, as counts of 0 and 1 were dealt with in
			// gistUserPicksplit. v still carries the unions of the settled tuples, which guide the
			// nested split.
			gistSplitByKey(r, page, newitup, newlen, giststate, v, attno + 1);

			for (int j = 0; j < sv->spl_nleft; j++)
				backupSplit.spl_left[backupSplit.spl_nleft++] = map[sv->spl_left[j] - 1];
			for (int j = 0; j < sv->spl_nright; j++)
				backupSplit.spl_right[backupSplit.spl_nright++] = map[sv->spl_right[j] - 1];
			*sv = backupSplit;
		}
	}

	if (attno == 0 && giststate->tupdesc->natts != 1)
	{
		// The unions gathered on the way can be out of date, as don't-cares were placed later and
		// some columns may not have been looked at. They are rebuilt from the final sides with no
		// tuple skipped.
		v->spl_dontcare = nullptr;
		gistunionsubkey(giststate, itup, v);
	}
}

// Returns a list of pages in left to right order. A half that does not fit on a page is split
// again by recursion, so one call can yield more than two pages. Each list element holds a packed
// copy of its tuples and a tuple with their unions, whose block number is not filled in here.
GistSplitPage *
gistSplit(Relation r, Page page, IndexTuple *itup, int len, GISTstate *giststate)
{
	check_stack_depth();

	// A single tuple cannot be divided any further, so the recursion has to end with an error.
	if (len == 1)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("index row size %lu exceeds maximum %lu for index \"%s\"",
						static_cast<unsigned long>(IndexTupleSize(itup[0])),
						static_cast<unsigned long>(GiSTPageSize), RelationGetRelationName(r))));

	GistSplitWork v;

	// All unions start out null, which tells the first column that no side has been begun.
	memset(&v, 0, sizeof v);
	for (int i = 0; i < giststate->tupdesc->natts; i++)
		v.spl_lisnull[i] = v.spl_risnull[i] = true;
	gistSplitByKey(r, page, itup, len, giststate, &v, 0);

	IndexTuple *lvectup = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (len + 1)));
	IndexTuple *rvectup = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * (len + 1)));

	for (int i = 0; i < v.splitVector.spl_nleft; i++)
		lvectup[i] = itup[v.splitVector.spl_left[i] - 1];
	for (int i = 0; i < v.splitVector.spl_nright; i++)
		rvectup[i] = itup[v.splitVector.spl_right[i] - 1];

	GistSplitPage *res = nullptr;

	// The right half is built first so that the left pages can be put in front of it.
	if (!gistfitpage(rvectup, v.splitVector.spl_nright))
		res = gistSplit(r, page, rvectup, v.splitVector.spl_nright, giststate);
	else
	{
		res = static_cast<GistSplitPage *>(palloc0(sizeof(GistSplitPage)));
		res->block.num = v.splitVector.spl_nright;
		res->list = gistfillitupvec(rvectup, res->block.num, &res->lenlist);
		res->itup = gistFormTuple(giststate, r, v.spl_rattr, v.spl_risnull, false);
	}

	if (!gistfitpage(lvectup, v.splitVector.spl_nleft))
	{
		GistSplitPage *resptr = gistSplit(r, page, lvectup, v.splitVector.spl_nleft, giststate);
		GistSplitPage *subres = resptr;

		// The left half may itself be a chain, so the right pages are hung on its last element.
		while (resptr->next != nullptr)
			resptr = resptr->next;
		resptr->next = res;
		res = subres;
	}
	else
	{
		GistSplitPage *left = static_cast<GistSplitPage *>(palloc0(sizeof(GistSplitPage)));

		left->block.num = v.splitVector.spl_nleft;
		left->list = gistfillitupvec(lvectup, left->block.num, &left->lenlist);
		left->itup = gistFormTuple(giststate, r, v.spl_lattr, v.spl_lisnull, false);
		left->next = res;
		res = left;
	}
	return res;
}
