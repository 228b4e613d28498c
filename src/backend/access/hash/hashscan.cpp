/*
 * hashscan.cpp
 *	  The process's list of open hash-index scans: a split or a bulk delete
 *	  must not disturb a bucket that one of this process's own scans is
 *	  positioned in (other processes are kept out by the page locks), and
 *	  resource-owner release forgets the scans an error abandoned.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace
{

struct HashScanListEntry
{
	IndexScanDescriptor scan;
	ResourceOwner owner;
	HashScanListEntry *next;
};

HashScanListEntry *hash_scans = nullptr;

}							/* namespace */

bool
vq_hash_scans_open(void)
{
	return hash_scans != nullptr;
}

void
ReleaseResources_hash(void)
{
	HashScanListEntry **link = &hash_scans;

	while (*link != nullptr)
	{
		HashScanListEntry *entry = *link;

		if (entry->owner == CurrentResourceOwner)
		{
			*link = entry->next;
			pfree(entry);
		}
		else
			link = &entry->next;
	}
}

void
_hash_regscan(IndexScanDescriptor scan)
{
	HashScanListEntry *entry = static_cast<HashScanListEntry *>(
		MemoryContextAlloc(TopMemoryContext, sizeof(HashScanListEntry)));

	entry->scan = scan;
	entry->owner = CurrentResourceOwner;
	entry->next = hash_scans;
	hash_scans = entry;
}

void
_hash_dropscan(IndexScanDescriptor scan)
{
	for (HashScanListEntry **link = &hash_scans; *link != nullptr; link = &(*link)->next)
	{
		if ((*link)->scan == scan)
		{
			HashScanListEntry *entry = *link;

			*link = entry->next;
			pfree(entry);
			return;
		}
	}
	elog(ERROR, "hash scan list trashed; cannot find 0x%p", static_cast<void *>(scan));
}

bool
_hash_has_active_scan(Relation rel, Bucket bucket)
{
	for (HashScanListEntry *entry = hash_scans; entry != nullptr; entry = entry->next)
	{
		const HashScanState *so = static_cast<const HashScanState *>(entry->scan->methodState);

		if (RelationGetRelid(entry->scan->indexRelation) == RelationGetRelid(rel) && so != nullptr &&
			so->bucketValid && so->bucket == bucket)
			return true;
	}
	return false;
}
