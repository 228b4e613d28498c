/*
 * itemptr.cpp
 *	  Operations on row locators that are not inline in storage/itemptr.h.
 */
#include "vortaq.h"

#include "storage/itemptr.h"

// True exactly when ItemPointerCompare returns 0, as both look at block and offset alone.
bool
ItemPointerEquals(const ItemPointerData *pointer1, const ItemPointerData *pointer2)
{
	return ItemPointerGetBlockNumber(pointer1) == ItemPointerGetBlockNumber(pointer2) &&
		ItemPointerGetOffsetNumber(pointer1) == ItemPointerGetOffsetNumber(pointer2);
}

// The block decides first and the offset only breaks ties, so (1,9) sorts before (2,1). Comparing
// instead of subtracting avoids wraparound with unsigned block numbers.
int32
ItemPointerCompare(const ItemPointerData *arg1, const ItemPointerData *arg2)
{
	BlockNumber b1 = ItemPointerGetBlockNumber(arg1);
	BlockNumber b2 = ItemPointerGetBlockNumber(arg2);

	if (b1 != b2)
		return b1 < b2 ? -1 : 1;

	OffsetNumber o1 = ItemPointerGetOffsetNumber(arg1);
	OffsetNumber o2 = ItemPointerGetOffsetNumber(arg2);

	if (o1 != o2)
		return o1 < o2 ? -1 : 1;
	return 0;
}
