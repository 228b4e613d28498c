/*
 * localbuf.cpp
 *	  Local buffers: the pages of this session's temporary relations, cached
 *	  in process memory with no locks, no WAL and no fsync.
 *
 * The pool is made on first use with temp_buffers buffers and then keeps
 * its size for the life of the process.  Headers use the layout of the
 * shared ones (local index i has buffer index -i - 2, so Buffer -i - 1);
 * a process-local hash table maps page identities to local indexes, and a
 * clock sweep of its own picks victims, writing a dirty one back first.
 * Page memory is handed out on first use, from chunks that double in size.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstdlib>

#include "executor/instrument.h"
#include "nodes/memnodes.h"
#include "storage/backendid.h"
#include "storage/buf_internals.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace
{

struct LocalBufferLookupEnt
{
	BufferIdentity key;
	int32		id;
};

}								/* namespace */

int			NLocBuffer = 0;
BufferDesc *LocalBufferDescriptors = nullptr;
char	  **LocalBufferBlockPointers = nullptr;
int32	   *LocalRefCount = nullptr;

static DynaHashTable *LocalBufHash = nullptr;
static int	localClockHand = 0;	/* the local clock hand */

/* The first chunk of page memory holds this many pages; each next one twice as many. */
constexpr int kFirstLocalChunkPages = 16;

static void
out_of_memory(void)
{
	ereport(FATAL,
			(errcode(ERRCODE_OUT_OF_MEMORY),
			 errmsg("out of memory")));
}

static void
InitLocalBuffers(void)
{
	int			nbufs = num_temp_buffers;

	free(LocalBufferDescriptors);
	free(LocalBufferBlockPointers);
	free(LocalRefCount);
	LocalBufferDescriptors = static_cast<BufferDesc *>(
		aligned_alloc(alignof(BufferDesc), static_cast<Size>(nbufs) * sizeof(BufferDesc)));
	LocalBufferBlockPointers = static_cast<char **>(calloc(nbufs, sizeof(char *)));
	LocalRefCount = static_cast<int32 *>(calloc(nbufs, sizeof(int32)));
	if (!LocalBufferDescriptors || !LocalBufferBlockPointers || !LocalRefCount)
		out_of_memory();
	memset(static_cast<void *>(LocalBufferDescriptors), 0, static_cast<Size>(nbufs) * sizeof(BufferDesc));

	localClockHand = 0;
	for (int i = 0; i < nbufs; i++)
		LocalBufferDescriptors[i].buf_id = -i - 2;

	DynaHashControl info;

	memset(&info, 0, sizeof(info));
	info.key_size = sizeof(BufferIdentity);
	info.entry_size = sizeof(LocalBufferLookupEnt);
	info.hash = tag_hash;
	info.context = TopMemoryContext;
	LocalBufHash = hash_create("Local Buffer Lookup Table", nbufs, &info,
							   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	if (LocalBufHash == nullptr)
		elog(ERROR, "could not initialize local buffer hash table");

	/* Only now is the pool there: a failure above leaves it to be made again. */
	NLocBuffer = nbufs;
}

/* The next page of local buffer memory, from chunks of 16, 32, 64, ... pages. */
static char *
TakeLocalPageMemory(void)
{
	static MemoryContext LocalBufferContext = nullptr;
	static char *cur_block = nullptr;
	static int	next_buf_in_block = 0;
	static int	num_bufs_in_block = 0;
	static int	total_bufs_allocated = 0;

	if (next_buf_in_block >= num_bufs_in_block)
	{
		int			num_bufs = std::max(num_bufs_in_block * 2, kFirstLocalChunkPages);

		num_bufs = std::min(num_bufs, NLocBuffer - total_bufs_allocated);
		num_bufs = std::min(num_bufs, static_cast<int>(MaxAllocRequest / BLCKSZ));

		if (LocalBufferContext == nullptr)
			LocalBufferContext = AllocSetContextCreate(TopMemoryContext, "LocalBufferContext",
													   ALLOCSET_DEFAULT_SIZES);
		cur_block = static_cast<char *>(
			MemoryContextAlloc(LocalBufferContext, static_cast<Size>(num_bufs) * BLCKSZ));
		next_buf_in_block = 0;
		num_bufs_in_block = num_bufs;
	}

	char	   *page = cur_block + static_cast<Size>(next_buf_in_block) * BLCKSZ;

	next_buf_in_block++;
	total_bufs_allocated++;
	return page;
}

static void
remove_local_entry(const BufferIdentity *tag)
{
	if (hash_search(LocalBufHash, tag, HASH_ACTION_REMOVE, nullptr) == nullptr)
		elog(ERROR, "local buffer hash table corrupted");
}

BufferDesc *
LocalBufferAlloc(SMgrRelation smgr, ForkId forkNum, BlockNumber blockNum, bool *foundPtr)
{
	BufferIdentity newTag = buffer_identity(smgr->smgr_rnode.node, forkNum, blockNum);

	if (LocalBufHash == nullptr)
		InitLocalBuffers();

	auto	   *hresult = static_cast<LocalBufferLookupEnt *>(
		hash_search(LocalBufHash, &newTag, HASH_ACTION_FIND, nullptr));

	if (hresult != nullptr)
	{
		int			b = hresult->id;
		BufferDesc *bufHdr = &LocalBufferDescriptors[b];

		if (LocalRefCount[b] == 0 && bufHdr->usage_count < BM_MAX_USAGE_COUNT)
			bufHdr->usage_count++;
		LocalRefCount[b]++;
		ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(bufHdr));
		/* A buffer whose earlier read failed is not valid: the caller reads it again. */
		*foundPtr = (buffer_flags(bufHdr) & BUFFER_VALID) != 0;
		return bufHdr;
	}

	BufferDesc *bufHdr;
	int			b;
	int			trycounter = NLocBuffer;

	for (;;)
	{
		b = localClockHand;
		if (++localClockHand >= NLocBuffer)
			localClockHand = 0;
		bufHdr = &LocalBufferDescriptors[b];

		if (LocalRefCount[b] == 0)
		{
			if (bufHdr->usage_count > 0)
			{
				bufHdr->usage_count--;
				trycounter = NLocBuffer;
			}
			else
			{
				LocalRefCount[b]++;
				ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(bufHdr));
				break;
			}
		}
		else if (--trycounter == 0)
			ereport(ERROR,
					(errcode(ERRCODE_INSUFFICIENT_RESOURCES),
					 errmsg("no empty local buffer available")));
	}

	uint16		flags = buffer_flags(bufHdr);

	if (flags & BUFFER_DIRTY)
	{
		WriteLocalBuffer(bufHdr, smgropen(bufHdr->tag.rnode, MyBackendId));
		flags = buffer_flags(bufHdr);
		vqBufferUsage.local_blks_written++;
	}

	if (LocalBufferBlockPointers[b] == nullptr)
		LocalBufferBlockPointers[b] = TakeLocalPageMemory();

	if (flags & BUFFER_TAG_VALID)
	{
		remove_local_entry(&bufHdr->tag);
		set_buffer_tag(bufHdr, empty_buffer_identity());
		flags &= ~(BUFFER_VALID | BUFFER_TAG_VALID);
		set_buffer_flags(bufHdr, flags);
	}

	bool		found;

	hresult = static_cast<LocalBufferLookupEnt *>(
		hash_search(LocalBufHash, &newTag, HASH_ACTION_ENTER, &found));
	if (found)
		elog(ERROR, "local buffer hash table corrupted");
	hresult->id = b;

	set_buffer_tag(bufHdr, newTag);
	flags &= ~(BUFFER_VALID | BUFFER_DIRTY | BUFFER_JUST_DIRTIED | BUFFER_IO_ERROR);
	set_buffer_flags(bufHdr, flags | BUFFER_TAG_VALID);
	bufHdr->usage_count = 1;
	*foundPtr = false;
	return bufHdr;
}

/* Writes a local buffer's page to its file (checksummed in place: nobody else sees it) and marks it clean. */
void
WriteLocalBuffer(BufferDesc *buf, SMgrRelation reln)
{
	char	   *localpage = LocalBufHdrGetBlock(buf);

	PageSetChecksumInplace(localpage, buf->tag.blockNum);
	smgrwrite(reln, buf->tag.forkNum, buf->tag.blockNum, localpage, false);
	set_buffer_flags(buf, buffer_flags(buf) & ~(BUFFER_DIRTY | BUFFER_JUST_DIRTIED));
}

void
MarkLocalBufferDirty(Buffer buffer)
{
	BufferDesc *bufHdr = &LocalBufferDescriptors[-buffer - 1];
	uint16		flags = buffer_flags(bufHdr);

	if (!(flags & BUFFER_DIRTY))
		vqBufferUsage.local_blks_dirtied++;
	set_buffer_flags(bufHdr, flags | BUFFER_DIRTY);
}

/* Discards every local buffer whose identity the predicate accepts. */
template <typename Match>
static void
drop_local_buffers(Match matches)
{
	for (int i = 0; i < NLocBuffer; i++)
	{
		BufferDesc *bufHdr = &LocalBufferDescriptors[i];

		if (!(buffer_flags(bufHdr) & BUFFER_TAG_VALID) || !matches(bufHdr->tag))
			continue;
		if (LocalRefCount[i] != 0)
		{
			char	   *path = relpathbackend(bufHdr->tag.rnode, MyBackendId, bufHdr->tag.forkNum);

			elog(ERROR, "block %u of %s is still referenced (local %u)",
				 bufHdr->tag.blockNum, path, static_cast<unsigned>(LocalRefCount[i]));
		}
		remove_local_entry(&bufHdr->tag);
		clear_buffer_header(bufHdr);
	}
}

void
DropRelFileNodeLocalBuffers(RelFileNode rnode, ForkId forkNum, BlockNumber firstDelBlock)
{
	drop_local_buffers([&](const BufferIdentity &tag) {
		return rel_file_nodes_equal(tag.rnode, rnode) && tag.forkNum == forkNum &&
			tag.blockNum >= firstDelBlock;
	});
}

void
DropRelFileNodeAllLocalBuffers(RelFileNode rnode)
{
	drop_local_buffers([&](const BufferIdentity &tag) {
		return rel_file_nodes_equal(tag.rnode, rnode);
	});
}

void
LocalPrefetchBuffer(SMgrRelation smgr, ForkId forkNum, BlockNumber blockNum)
{
	(void) smgr;
	(void) forkNum;
	(void) blockNum;
}

void
AtEOXact_LocalBuffers(bool isCommit)
{
	(void) isCommit;
}

void
AtProcExit_LocalBuffers(void)
{
}
