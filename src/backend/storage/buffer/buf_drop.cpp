/*
 * buf_drop.cpp
 *	  Whole relations and databases: discarding their buffers before their
 *	  files are truncated or removed, and writing their dirty buffers before
 *	  the files are copied or synced directly.
 *
 * Nothing maps a relation to its buffers, so each operation scans every
 * header once.  The first comparison of a tag is made without the header
 * spinlock (a relaxed read that may be stale) and only the second, under
 * the spinlock, decides.  Temporary relations of this process go to its
 * local buffers; those of other processes are not ours to touch.
 */
#include "vortaq.h"

#include <algorithm>

#include "port/vq_signal.h"
#include "storage/backendid.h"
#include "storage/buf_internals.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/resowner.h"

/* Above this many relations the drop searches a sorted array instead of a list. */
constexpr int kDropRelsBsearchThreshold = 20;

void
InvalidateBuffer(BufferDesc *buf)
{
	BufferIdentity oldTag = buf->tag;

	UnlockBufHdr(buf);

	uint32		oldHash = BufTableHashCode(&oldTag);
	LWLockId	oldPartitionLock = BufMappingPartitionLock(oldHash);
	uint16		oldFlags;

	for (;;)
	{
		LWLockAcquire(oldPartitionLock, LW_EXCLUSIVE);
		LockBufHdr(buf);
		if (!buffer_identities_equal(buf->tag, oldTag))
		{
			/* Someone else invalidated or re-tagged it meanwhile. */
			UnlockBufHdr(buf);
			LWLockRelease(oldPartitionLock);
			return;
		}
		oldFlags = buffer_flags(buf);
		if (buf->refcount == 0)
			break;

		UnlockBufHdr(buf);
		LWLockRelease(oldPartitionLock);
		if (PrivateRefCount[buf->buf_id] != 0)
			elog(ERROR, "buffer is pinned in InvalidateBuffer");
		/* A writer holds the pin while its I/O runs; any other pin goes soon. */
		if (oldFlags & BUFFER_IO_IN_PROGRESS)
			WaitBufferIO(buf);
		else
			vq_usleep(1000);
	}

	clear_buffer_header(buf);
	UnlockBufHdr(buf);

	if (oldFlags & BUFFER_TAG_VALID)
		BufTableDelete(&oldTag, oldHash);
	LWLockRelease(oldPartitionLock);
	StrategyFreeBuffer(buf);
}

/*
 * Invalidates every shared buffer whose relation file the first predicate
 * accepts (asked of a tag read without the spinlock) and whose whole tag
 * the second one accepts under the spinlock.
 */
template <typename RelMatch, typename TagMatch>
static void
drop_shared_buffers(RelMatch rel_matches, TagMatch tag_matches)
{
	for (int i = 0; i < NBuffers; i++)
	{
		BufferDesc *buf = &BufferDescriptors[i];

		if (!rel_matches(buffer_rnode_unlocked(buf)))
			continue;
		LockBufHdr(buf);
		if (rel_matches(buf->tag.rnode) && tag_matches(buf->tag))
			InvalidateBuffer(buf);
		else
			UnlockBufHdr(buf);
	}
}

static bool
any_tag(const BufferIdentity &)
{
	return true;
}

void
DropRelFileNodeBuffers(RelFileNodeWithBackend rnode, ForkId forkNum, BlockNumber firstDelBlock)
{
	if (rnode.backend != InvalidBackendId)
	{
		if (rnode.backend == MyBackendId)
			DropRelFileNodeLocalBuffers(rnode.node, forkNum, firstDelBlock);
		return;
	}
	drop_shared_buffers(
		[&](const RelFileNode &r) { return rel_file_nodes_equal(r, rnode.node); },
		[&](const BufferIdentity &tag) {
			return tag.forkNum == forkNum && tag.blockNum >= firstDelBlock;
		});
}

/* Order of the sorted search: relation file number, then database, then tablespace. */
static bool
rnode_less(const RelFileNode &a, const RelFileNode &b)
{
	if (a.relNode != b.relNode)
		return a.relNode < b.relNode;
	if (a.dbNode != b.dbNode)
		return a.dbNode < b.dbNode;
	return a.spcNode < b.spcNode;
}

void
DropRelFileNodesAllBuffers(RelFileNodeWithBackend *rnodes, int nnodes)
{
	if (nnodes == 0)
		return;

	RelFileNode *nodes = palloc_array<RelFileNode>(nnodes);
	int			n = 0;

	for (int i = 0; i < nnodes; i++)
	{
		if (rnodes[i].backend == InvalidBackendId)
			nodes[n++] = rnodes[i].node;
		else if (rnodes[i].backend == MyBackendId)
			DropRelFileNodeAllLocalBuffers(rnodes[i].node);
	}

	if (n > 0)
	{
		bool		use_bsearch = n > kDropRelsBsearchThreshold;

		if (use_bsearch)
			std::sort(nodes, nodes + n, rnode_less);

		auto		listed = [&](const RelFileNode &rnode) {
			if (use_bsearch)
			{
				const RelFileNode *it = std::lower_bound(nodes, nodes + n, rnode, rnode_less);

				return it != nodes + n && rel_file_nodes_equal(*it, rnode);
			}
			return std::any_of(nodes, nodes + n, [&](const RelFileNode &r) {
				return rel_file_nodes_equal(r, rnode);
			});
		};

		drop_shared_buffers(listed, any_tag);
	}
	pfree(nodes);
}

void
DropDatabaseBuffers(Oid dbid)
{
	drop_shared_buffers([&](const RelFileNode &r) { return r.dbNode == dbid; }, any_tag);
}

void
DropDatabaseBuffersInTablespace(Oid dbid, Oid spcid)
{
	drop_shared_buffers([&](const RelFileNode &r) { return r.dbNode == dbid && r.spcNode == spcid; }, any_tag);
}

/* Writes every valid dirty shared buffer whose relation file the predicate accepts. */
template <typename Match>
static void
flush_shared_buffers(SMgrRelation reln, Match matches)
{
	ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
	for (int i = 0; i < NBuffers; i++)
	{
		BufferDesc *buf = &BufferDescriptors[i];

		if (!matches(buffer_rnode_unlocked(buf)))
			continue;
		LockBufHdr(buf);
		if (matches(buf->tag.rnode) && (buffer_flags(buf) & BUFFER_VALID_DIRTY) == BUFFER_VALID_DIRTY)
			PinAndWriteSharedBuffer(buf, reln);
		else
			UnlockBufHdr(buf);
	}
}

void
FlushRelationBuffers(Relation rel)
{
	RelationOpenSmgr(rel);

	if (RelationUsesLocalBuffers(rel))
	{
		for (int i = 0; i < NLocBuffer; i++)
		{
			BufferDesc *buf = &LocalBufferDescriptors[i];

			if (!rel_file_nodes_equal(buf->tag.rnode, rel->fileLocator) ||
				(buffer_flags(buf) & BUFFER_VALID_DIRTY) != BUFFER_VALID_DIRTY)
				continue;

			ErrorContextEntry errcallback;

			errcallback.callback = buffer_write_error_callback;
			errcallback.arg = buf;
			errcallback.previous = error_context_stack;
			error_context_stack = &errcallback;
			WriteLocalBuffer(buf, rel->storage);
			error_context_stack = errcallback.previous;
		}
		return;
	}

	flush_shared_buffers(rel->storage, [&](const RelFileNode &rnode) {
		return rel_file_nodes_equal(rnode, rel->fileLocator);
	});
}

void
FlushDatabaseBuffers(Oid dbid)
{
	flush_shared_buffers(nullptr, [&](const RelFileNode &rnode) { return rnode.dbNode == dbid; });
}

void
FlushOneBuffer(Buffer buffer)
{
	if (BufferIsLocal(buffer))
		return;
	WriteSharedBuffer(&BufferDescriptors[buffer - 1], nullptr);
}
