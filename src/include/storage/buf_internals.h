/*
 * buf_internals.h
 *	  Inside the buffer pool: buffer headers, the identity of the page a
 *	  buffer holds, the lookup table from identity to buffer, the
 *	  replacement policy and rings, and the pin and I/O routines that the
 *	  buffer manager, local buffers, the drop and flush scans and the
 *	  background writer share.
 *
 * Locking: each header's spinlock guards its flags, usage count, shared
 * pin count, waiter pid and (with the partition lock of its identity) its
 * tag.  The flags and the tag are also read without the spinlock where a
 * stale answer is harmless and rechecked (the hint-bit dirtying, the
 * checkpoint's scan, the first comparison of the drop scans); those reads
 * are relaxed atomic loads and every write of them an atomic store.
 */
#ifndef VQ_STORAGE_BUF_INTERNALS_H
#define VQ_STORAGE_BUF_INTERNALS_H

#include "c.h"

#include <atomic>

#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "storage/spin.h"

struct SMgrRelationData;

/* Flag bits of a buffer header. */
constexpr uint16 BUFFER_DIRTY = 0x001;
constexpr uint16 BUFFER_VALID = 0x002;
constexpr uint16 BUFFER_TAG_VALID = 0x004;
constexpr uint16 BUFFER_IO_IN_PROGRESS = 0x008;
constexpr uint16 BUFFER_IO_ERROR = 0x010;
constexpr uint16 BUFFER_JUST_DIRTIED = 0x020;
constexpr uint16 BUFFER_PIN_COUNT_WAITER = 0x040;
constexpr uint16 BUFFER_CHECKPOINT_NEEDED = 0x080;
constexpr uint16 BUFFER_PERMANENT = 0x100;

/* A page that is loaded and needs writing back. */
constexpr uint16 BUFFER_VALID_DIRTY = BUFFER_VALID | BUFFER_DIRTY;

/* Ceiling of the usage count that pins raise and the clock sweep lowers. */
constexpr uint16 BM_MAX_USAGE_COUNT = 5;

/* next-free values: end of the free list, and not on it. */
constexpr int32 FREENEXT_END_OF_LIST = -1;
constexpr int32 FREENEXT_NOT_IN_LIST = -2;

/* The page a buffer holds; compared and hashed as its raw 20 bytes. */
struct BufferIdentity
{
	RelFileNode rnode;
	ForkId		forkNum;
	BlockNumber blockNum;
};
static_assert(sizeof(BufferIdentity) == 20 && offsetof(BufferIdentity, forkNum) == 12 &&
				  offsetof(BufferIdentity, blockNum) == 16,
			  "a buffer identity is hashed as 20 raw bytes");

static inline BufferIdentity
buffer_identity(RelFileNode rnode, ForkId forkNum, BlockNumber blockNum)
{
	return BufferIdentity{rnode, forkNum, blockNum};
}

/* The identity of an empty buffer: ids 0, fork -1, block 0xFFFFFFFF. */
static inline BufferIdentity
empty_buffer_identity(void)
{
	return BufferIdentity{{0, 0, 0}, InvalidForkNumber, InvalidBlockNumber};
}

static inline bool
buffer_identities_equal(const BufferIdentity &a, const BufferIdentity &b)
{
	return a.rnode.relNode == b.rnode.relNode && a.rnode.dbNode == b.rnode.dbNode &&
		a.rnode.spcNode == b.rnode.spcNode && a.forkNum == b.forkNum && a.blockNum == b.blockNum;
}

/*
 * A buffer header, shared (BufferDescriptors) or local (LocalBufferDescriptors),
 * padded to one cache line so that neighbouring headers never share one.
 */
struct alignas(64) BufferDesc
{
	BufferIdentity tag;			/* page held; see buffer_tag_unlocked */
	std::atomic<uint16> flags;	/* BUFFER_* bits */
	uint16		usage_count;	/* 0 .. BM_MAX_USAGE_COUNT */
	uint32		refcount;		/* processes pinning it (each counts once) */
	int32		wait_backend_pid;	/* cleanup-lock waiter, with BUFFER_PIN_COUNT_WAITER */
	slock_t		buf_hdr_lock;
	int32		buf_id;			/* own index; Buffer = index + 1 (local: -index - 2) */
	int32		freeNext;		/* free-list link, under BufferStrategyLWLock */
	LWLockId	io_in_progress_lock;
	LWLockId	content_lock;
};
static_assert(sizeof(BufferDesc) == 64, "one header per cache line");
static_assert(std::atomic<uint16>::is_always_lock_free, "flags in shared memory need address-free atomics");
static_assert(offsetof(BufferDesc, flags) == 20 && offsetof(BufferDesc, refcount) == 24 &&
				  offsetof(BufferDesc, buf_id) == 36 && offsetof(BufferDesc, content_lock) == 48,
			  "header fields in the order of the layout");

extern BufferDesc *BufferDescriptors;
extern BufferDesc *LocalBufferDescriptors;

static inline uint16
buffer_flags(const BufferDesc *buf)
{
	return buf->flags.load(std::memory_order_relaxed);
}

static inline void
set_buffer_flags(BufferDesc *buf, uint16 flags)
{
	buf->flags.store(flags, std::memory_order_relaxed);
}

/* Stores a tag (caller holds the header spinlock and, shared, the partition lock). */
static inline void
set_buffer_tag(BufferDesc *buf, const BufferIdentity &tag)
{
	std::atomic_ref<Oid>(buf->tag.rnode.spcNode).store(tag.rnode.spcNode, std::memory_order_relaxed);
	std::atomic_ref<Oid>(buf->tag.rnode.dbNode).store(tag.rnode.dbNode, std::memory_order_relaxed);
	std::atomic_ref<Oid>(buf->tag.rnode.relNode).store(tag.rnode.relNode, std::memory_order_relaxed);
	std::atomic_ref<ForkId>(buf->tag.forkNum).store(tag.forkNum, std::memory_order_relaxed);
	std::atomic_ref<BlockNumber>(buf->tag.blockNum).store(tag.blockNum, std::memory_order_relaxed);
}

/* Empties a header: no page, no flags, usage 0 (caller holds what set_buffer_tag asks). */
static inline void
clear_buffer_header(BufferDesc *buf)
{
	set_buffer_tag(buf, empty_buffer_identity());
	set_buffer_flags(buf, 0);
	buf->usage_count = 0;
}

/* The relation file of a tag read without the spinlock (a hint: recheck under it). */
static inline RelFileNode
buffer_rnode_unlocked(BufferDesc *buf)
{
	return RelFileNode{
		std::atomic_ref<Oid>(buf->tag.rnode.spcNode).load(std::memory_order_relaxed),
		std::atomic_ref<Oid>(buf->tag.rnode.dbNode).load(std::memory_order_relaxed),
		std::atomic_ref<Oid>(buf->tag.rnode.relNode).load(std::memory_order_relaxed)};
}

#define LockBufHdr(buf) SpinLockAcquire(&(buf)->buf_hdr_lock)
#define UnlockBufHdr(buf) SpinLockRelease(&(buf)->buf_hdr_lock)

static inline Buffer
BufferDescriptorGetBuffer(const BufferDesc *buf)
{
	return buf->buf_id + 1;
}

static inline char *
BufHdrGetBlock(const BufferDesc *buf)
{
	return BufferBlocks + static_cast<Size>(buf->buf_id) * BLCKSZ;
}

static inline char *
LocalBufHdrGetBlock(const BufferDesc *buf)
{
	return LocalBufferBlockPointers[-(buf->buf_id + 2)];
}

/* A bulk operation's ring (process-local). */
struct BufferRing
{
	BufferRingKind btype;
	int32		ring_size;
	int32		current;		/* slot handed out last */
	bool		current_was_in_ring;	/* that slot's buffer came from the ring */
	Buffer	   *buffers;		/* ring_size slots right behind the record; 0 empty */
};

/* freelist.cpp: the free list, the clock sweep and the rings. */
extern Size StrategyShmemSize(void);
extern void StrategyInitialize(bool init);
extern BufferDesc *StrategyGetBuffer(BufferRing *strategy, bool *lock_held);
extern void StrategyFreeBuffer(BufferDesc *buf);
extern int	StrategySyncStart(uint32 *complete_passes, uint32 *num_buf_alloc);
extern bool StrategyRejectBuffer(BufferRing *strategy, BufferDesc *buf);

/* buf_table.cpp: the lookup table. */
extern Size BufTableShmemSize(int size);
extern void InitBufTable(int size);
extern uint32 BufTableHashCode(const BufferIdentity *tagPtr);
extern int	BufTableLookup(const BufferIdentity *tagPtr, uint32 hashcode);
extern int	BufTableInsert(const BufferIdentity *tagPtr, uint32 hashcode, int buf_id);
extern void BufTableDelete(const BufferIdentity *tagPtr, uint32 hashcode);
/* Starts fetching the bucket of a later lookup (chain: the bucket's first entry). */
extern void BufTablePrefetch(uint32 hashcode, bool chain);

/* The buffer-mapping partition lock of a hash code. */
static inline LWLockId
BufMappingPartitionLock(uint32 hashcode)
{
	return static_cast<LWLockId>(FirstBufMappingLock + hashcode % NUM_BUFFER_PARTITIONS);
}

/* bufmgr.cpp: pins and I/O, shared with the drop, flush and sync scans. */
extern bool PinSharedBuffer(BufferDesc *buf, BufferRing *strategy);
extern void PinSharedBufferLocked(BufferDesc *buf);
extern void UnpinSharedBuffer(BufferDesc *buf, bool fixOwner);
extern bool BeginBufferIO(BufferDesc *buf, bool forInput);
extern void FinishBufferIO(BufferDesc *buf, bool clear_dirty, uint16 set_flag_bits);
extern void WaitBufferIO(BufferDesc *buf);
extern void WriteSharedBuffer(BufferDesc *buf, SMgrRelationData *reln);
/* Called with the header spinlock held: pins, writes under a share content lock, unpins. */
extern void PinAndWriteSharedBuffer(BufferDesc *buf, SMgrRelationData *reln);
/* Error context of a buffer write (arg: the header, shared or local). */
extern void buffer_write_error_callback(void *arg);

/*
 * Seam for tests of the write-ahead rule: called with the LSN each time a
 * shared buffer's write asks for the WAL to be flushed, and with the
 * buffer just before its page goes to smgrwrite.  Null outside tests.
 */
struct BufferWriteObserver
{
	void		(*flush_requested) (WalPosition lsn);
	void		(*before_write) (const BufferDesc *buf);
};
extern BufferWriteObserver *buffer_write_observer;

/* buf_drop.cpp */
extern void InvalidateBuffer(BufferDesc *buf);

/* localbuf.cpp */
extern BufferDesc *LocalBufferAlloc(SMgrRelationData *smgr, ForkId forkNum, BlockNumber blockNum,
									bool *foundPtr);
extern void MarkLocalBufferDirty(Buffer buffer);
extern void WriteLocalBuffer(BufferDesc *buf, SMgrRelationData *reln);
extern void DropRelFileNodeLocalBuffers(RelFileNode rnode, ForkId forkNum, BlockNumber firstDelBlock);
extern void DropRelFileNodeAllLocalBuffers(RelFileNode rnode);

/* buf_sync.cpp: the results of SyncBufferIfDirty. */
constexpr int BUF_WRITTEN = 0x01;
constexpr int BUF_REUSABLE = 0x02;

/* What BgBufferSync keeps between its calls (read by tests of its estimates). */
struct BgWriterSyncState
{
	bool		saved_info_valid;
	int32		prev_strategy_buf_id;	/* clock hand at the previous call */
	uint32		prev_strategy_passes;	/* complete passes then */
	int32		next_to_clean;	/* where the writer's own scan continues */
	uint32		next_passes;	/* the pass of that scan */
	float		smoothed_alloc; /* allocations per cycle */
	float		smoothed_density;	/* buffers scanned per reusable buffer */
};
extern BgWriterSyncState BgSyncState;

#endif /* VQ_STORAGE_BUF_INTERNALS_H */
