/*
 * itemptr.cpp
 *	  Operations on row locators that are not inline in storage/itemptr.h.
 */
#include "vortaq.h"

#include "storage/itemptr.h"

bool
ItemPointerEquals(const ItemPointerData *pointer1, const ItemPointerData *pointer2)
{
	return ItemPointerGetBlockNumber(pointer1) == ItemPointerGetBlockNumber(pointer2) &&
		ItemPointerGetOffsetNumber(pointer1) == ItemPointerGetOffsetNumber(pointer2);
}
