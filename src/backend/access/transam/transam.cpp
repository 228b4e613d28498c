/*
 * transam.cpp
 *	  Comparisons of transaction ids.
 */
#include "vortaq.h"

#include "access/transam.h"

bool
TransactionIdPrecedes(TransactionId id1, TransactionId id2)
{
	if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
		return id1 < id2;
	return static_cast<int32>(id1 - id2) < 0;
}
