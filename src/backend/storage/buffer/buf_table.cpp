/*
 * buf_table.cpp
 *	  The buffer lookup table: a partitioned shared hash table from the
 *	  identity of a page to the index of the buffer that holds it.
 *
 * Callers compute the hash code once (BufTableHashCode), take the
 * partition lock it selects (share mode to look up, exclusive to change)
 * and pass the code to every call, so the table never hashes twice.
 */
#include "vortaq.h"

#include "storage/buf_internals.h"
#include "storage/shmem.h"
#include "utils/hsearch.h"

namespace
{

struct BufferLookupEnt
{
	BufferIdentity key;
	int32		id;
};

}								/* namespace */

static DynaHashTable *SharedBufHash;

Size
BufTableShmemSize(int size)
{
	return hash_estimate_size(size, sizeof(BufferLookupEnt));
}

void
InitBufTable(int size)
{
	DynaHashControl info;

	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(BufferIdentity);
	info.entry_size = sizeof(BufferLookupEnt);
	info.hash = tag_hash;
	info.partition_count = NUM_BUFFER_PARTITIONS;
	SharedBufHash = ShmemInitHash("Shared Buffer Lookup Table", size, size, &info,
								  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_PARTITIONS);
}

uint32
BufTableHashCode(const BufferIdentity *tagPtr)
{
	return get_hash_value(SharedBufHash, tagPtr);
}

int
BufTableLookup(const BufferIdentity *tagPtr, uint32 hashcode)
{
	auto	   *result = static_cast<BufferLookupEnt *>(
		hash_search_with_hash_value(SharedBufHash, tagPtr, hashcode, HASH_ACTION_FIND, nullptr));

	return result ? result->id : -1;
}

void
BufTablePrefetch(uint32 hashcode, bool chain)
{
	hash_prefetch(SharedBufHash, hashcode, chain);
}

int
BufTableInsert(const BufferIdentity *tagPtr, uint32 hashcode, int buf_id)
{
	bool		found;
	auto	   *result = static_cast<BufferLookupEnt *>(
		hash_search_with_hash_value(SharedBufHash, tagPtr, hashcode, HASH_ACTION_ENTER, &found));

	if (found)
		return result->id;
	result->id = buf_id;
	return -1;
}

void
BufTableDelete(const BufferIdentity *tagPtr, uint32 hashcode)
{
	if (hash_search_with_hash_value(SharedBufHash, tagPtr, hashcode, HASH_ACTION_REMOVE,
									nullptr) == nullptr)
		elog(ERROR, "shared buffer hash table corrupted");
}
