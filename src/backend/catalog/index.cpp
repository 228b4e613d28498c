/*
 * index.cpp
 *	  The process's record of the table and index being rebuilt.
 */
#include "vortaq.h"

#include "catalog/index.h"

static Oid			currentlyReindexedHeap = InvalidOid;
static Oid			currentlyReindexedIndex = InvalidOid;

/* stand-in [reindex-pending] until index rebuilding */
bool
ReindexIsProcessingIndex(Oid indexOid)
{
	return OidIsValid(indexOid) && indexOid == currentlyReindexedIndex;
}

bool
ReindexIsProcessingHeap(Oid heapOid)
{
	return OidIsValid(heapOid) && heapOid == currentlyReindexedHeap;
}

void
SetReindexProcessing(Oid heapOid, Oid indexOid)
{
	if (OidIsValid(currentlyReindexedHeap))
		elog(ERROR, "cannot reindex while reindexing");
	currentlyReindexedHeap = heapOid;
	currentlyReindexedIndex = indexOid;
}

void
ClearReindexProcessing(void)
{
	currentlyReindexedHeap = InvalidOid;
	currentlyReindexedIndex = InvalidOid;
}
