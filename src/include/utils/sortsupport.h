/*
 * sortsupport.h
 *	  The sort-support record: how to compare one sort key, filled in once
 *	  and used for every comparison.  A type's sort-support routine stores
 *	  in it a comparison of two datums that sorts call directly; an ordering
 *	  operator without one is reached through a shim over its B-tree
 *	  comparison function.  Sorts, merge joins and merge appends use it.
 */
#ifndef VQ_UTILS_SORTSUPPORT_H
#define VQ_UTILS_SORTSUPPORT_H

#include "c.h"

#include "utils/palloc.h"

struct SortSupportData;
typedef SortSupportData *SortSupport;

struct SortSupportData
{
	MemoryContext context;		/* where the comparator keeps its private data */
	Oid			collation;
	bool		reverse;		/* descending order */
	bool		nulls_first;
	int16		attno;			/* column of the key, for callers that sort rows */
	void	   *extra;			/* the comparator's private data */
	/* < 0, 0 or > 0 as x sorts before, with or after y; neither is null */
	int			(*comparator) (Datum x, Datum y, SortSupport ssup);
};

/*
 * Fills the comparator, the private data and the reverse flag of ssup
 * from a B-tree ordering operator; context, collation and the nulls flag
 * are the caller's to set first.
 */
extern void PrepareSortSupportFromOrderingOp(Oid orderingOp, SortSupport ssup);
/* Makes ssup call the B-tree comparison function cmpFunc (one prepared frame, reused). */
extern void PrepareSortSupportComparisonShim(Oid cmpFunc, SortSupport ssup);

/*
 * The order of two (value, null flag) pairs under one key: nulls where
 * the nulls flag puts them, whatever the direction; other values by the
 * comparator, negated for a descending key.
 */
static inline int
vq_apply_sort_key(Datum x, bool xnull, Datum y, bool ynull, SortSupport ssup)
{
	if (xnull || ynull)
	{
		if (xnull && ynull)
			return 0;
		return xnull == ssup->nulls_first ? -1 : 1;
	}

	const int	r = ssup->comparator(x, y, ssup);

	if (!ssup->reverse)
		return r;
	return r > 0 ? -1 : (r < 0 ? 1 : 0);
}

/*
 * The sort support of a type passed by value whose order is a plain
 * comparison: sets the comparator to Cmp over the values Get reads.
 */
template <auto Get, auto Cmp>
inline void
vq_sortsupport_by_value(SortSupport ssup)
{
	ssup->comparator = [](Datum x, Datum y, SortSupport) { return Cmp(Get(x), Get(y)); };
}

#endif /* VQ_UTILS_SORTSUPPORT_H */
