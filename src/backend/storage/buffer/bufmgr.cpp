/*
 * bufmgr.cpp
 *	  The buffer manager: reading pages into buffers, pinning, content and
 *	  cleanup locks, dirtying, and writing pages back under the write-ahead
 *	  rule.
 *
 * A page is found through the lookup table or loaded into a victim buffer
 * that the replacement policy (freelist.cpp) chooses; a dirty victim is
 * written first, after the WAL is flushed up to its page LSN.  Pins are
 * counted per process in PrivateRefCount, so the shared count in a header
 * moves only on a process's first pin and last unpin; every pin is also
 * recorded in the current resource owner.  A process runs at most one
 * buffer I/O at a time (IOBuffer); an error between BeginBufferIO and
 * FinishBufferIO is cleaned up by AbortBufferIO at error recovery and exit.
 * Negative Buffer numbers are local buffers (localbuf.cpp).
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "access/xloginsert.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/buf_internals.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/init_pending_services.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "vqmaster/vqstat.h"

BufferWriteObserver *buffer_write_observer = nullptr;

/* The one shared buffer whose I/O this process runs, and whether it is a read. */
static BufferDesc *IOBuffer = nullptr;
static bool IOIsRead = false;

/* The shared buffer this process waits on for a cleanup lock. */
static BufferDesc *CleanupWaitBuffer = nullptr;

static BufferDesc *
GetBufferDescriptor(Buffer buffer)
{
	if (BufferIsLocal(buffer))
		return &LocalBufferDescriptors[-buffer - 1];
	return &BufferDescriptors[buffer - 1];
}

static void
check_buffer_id(Buffer buffer)
{
	if (!BufferIsValid(buffer))
		elog(ERROR, "bad buffer ID: %d", buffer);
}

static void
count_vacuum_page(int *counter, int cost)
{
	(*counter)++;
	if (VacuumCostActive)
		VacuumCostBalance += cost;
}

/* Path of a relation fork for messages, with the backend id of its handle. */
static char *
smgr_relpath(SMgrRelation smgr, ForkId forkNum)
{
	return relpathbackend(smgr->smgr_rnode.node, smgr->smgr_rnode.backend, forkNum);
}

bool
PinSharedBuffer(BufferDesc *buf, BufferRing *strategy)
{
	int			b = buf->buf_id;
	bool		result;

	if (PrivateRefCount[b] == 0)
	{
		LockBufHdr(buf);
		buf->refcount++;
		if (strategy == nullptr)
		{
			if (buf->usage_count < BM_MAX_USAGE_COUNT)
				buf->usage_count++;
		}
		else if (buf->usage_count == 0)
			buf->usage_count = 1;
		result = (buffer_flags(buf) & BUFFER_VALID) != 0;
		UnlockBufHdr(buf);
	}
	else
	{
		/*
		 * Pinned already: only the private count moves.  The page may still
		 * not be valid (an earlier read of ours failed); a stale answer only
		 * sends the caller to BeginBufferIO, which looks again under the lock.
		 */
		result = (buffer_flags(buf) & BUFFER_VALID) != 0;
	}
	PrivateRefCount[b]++;
	ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
	return result;
}

void
PinSharedBufferLocked(BufferDesc *buf)
{
	int			b = buf->buf_id;

	if (PrivateRefCount[b] == 0)
		buf->refcount++;
	UnlockBufHdr(buf);
	PrivateRefCount[b]++;
	ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
}

void
UnpinSharedBuffer(BufferDesc *buf, bool fixOwner)
{
	int			b = buf->buf_id;

	if (fixOwner)
		ResourceOwnerForgetBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
	Assert(PrivateRefCount[b] > 0);
	if (--PrivateRefCount[b] > 0)
		return;

	LockBufHdr(buf);
	Assert(buf->refcount > 0);
	buf->refcount--;
	uint16		flags = buffer_flags(buf);

	if ((flags & BUFFER_PIN_COUNT_WAITER) && buf->refcount == 1)
	{
		int			waiter = buf->wait_backend_pid;

		set_buffer_flags(buf, flags & ~BUFFER_PIN_COUNT_WAITER);
		UnlockBufHdr(buf);
		ProcSendSignal(waiter);
	}
	else
		UnlockBufHdr(buf);
}

void
WaitBufferIO(BufferDesc *buf)
{
	for (;;)
	{
		LockBufHdr(buf);
		uint16		flags = buffer_flags(buf);

		UnlockBufHdr(buf);
		if (!(flags & BUFFER_IO_IN_PROGRESS))
			break;
		/* The I/O's owner holds this lock exclusively until it is done. */
		LWLockAcquire(buf->io_in_progress_lock, LW_SHARED);
		LWLockRelease(buf->io_in_progress_lock);
	}
}

bool
BeginBufferIO(BufferDesc *buf, bool forInput)
{
	Assert(IOBuffer == nullptr);
	for (;;)
	{
		LWLockAcquire(buf->io_in_progress_lock, LW_EXCLUSIVE);
		LockBufHdr(buf);
		if (!(buffer_flags(buf) & BUFFER_IO_IN_PROGRESS))
			break;
		UnlockBufHdr(buf);
		LWLockRelease(buf->io_in_progress_lock);
		WaitBufferIO(buf);
	}

	uint16		flags = buffer_flags(buf);

	if (forInput ? (flags & BUFFER_VALID) : !(flags & BUFFER_DIRTY))
	{
		/* Someone else did the I/O meanwhile. */
		UnlockBufHdr(buf);
		LWLockRelease(buf->io_in_progress_lock);
		return false;
	}
	set_buffer_flags(buf, flags | BUFFER_IO_IN_PROGRESS);
	UnlockBufHdr(buf);
	IOBuffer = buf;
	IOIsRead = forInput;
	return true;
}

void
FinishBufferIO(BufferDesc *buf, bool clear_dirty, uint16 set_flag_bits)
{
	Assert(buf == IOBuffer);
	LockBufHdr(buf);
	uint16		flags = buffer_flags(buf);

	flags &= ~(BUFFER_IO_IN_PROGRESS | BUFFER_IO_ERROR);
	if (clear_dirty && !(flags & BUFFER_JUST_DIRTIED))
		flags &= ~(BUFFER_DIRTY | BUFFER_CHECKPOINT_NEEDED);
	set_buffer_flags(buf, flags | set_flag_bits);
	UnlockBufHdr(buf);
	IOBuffer = nullptr;
	LWLockRelease(buf->io_in_progress_lock);
}

void
AbortBufferIO(void)
{
	BufferDesc *buf = IOBuffer;

	if (buf == nullptr)
		return;

	/* Error recovery released every lightweight lock; take the I/O lock back. */
	LWLockAcquire(buf->io_in_progress_lock, LW_EXCLUSIVE);
	LockBufHdr(buf);
	uint16		flags = buffer_flags(buf);
	BufferIdentity tag = buf->tag;

	UnlockBufHdr(buf);
	Assert(flags & BUFFER_IO_IN_PROGRESS);
	if (!IOIsRead && (flags & BUFFER_IO_ERROR))
	{
		char	   *path = relpathbackend(tag.rnode, InvalidBackendId, tag.forkNum);

		ereport(WARNING,
				(errcode(ERRCODE_IO_ERROR),
				 errmsg("could not write block %u of %s", tag.blockNum, path),
				 errdetail("Multiple failures --- write error might be permanent.")));
		pfree(path);
	}
	FinishBufferIO(buf, false, BUFFER_IO_ERROR);
}

void
UnlockBuffers(void)
{
	BufferDesc *buf = CleanupWaitBuffer;

	if (buf == nullptr)
		return;
	LockBufHdr(buf);
	uint16		flags = buffer_flags(buf);

	if ((flags & BUFFER_PIN_COUNT_WAITER) && buf->wait_backend_pid == MyProcPid)
		set_buffer_flags(buf, flags & ~BUFFER_PIN_COUNT_WAITER);
	UnlockBufHdr(buf);
	CleanupWaitBuffer = nullptr;
}

void
buffer_write_error_callback(void *arg)
{
	auto	   *buf = static_cast<BufferDesc *>(arg);
	BackendId	backend = BufferIsLocal(BufferDescriptorGetBuffer(buf)) ? MyBackendId : InvalidBackendId;
	char	   *path = relpathbackend(buf->tag.rnode, backend, buf->tag.forkNum);

	errcontext("writing block %u of relation %s", buf->tag.blockNum, path);
	pfree(path);
}

void
WriteSharedBuffer(BufferDesc *buf, SMgrRelation reln)
{
	if (!BeginBufferIO(buf, false))
		return;

	ErrorContextEntry errcallback;

	errcallback.callback = buffer_write_error_callback;
	errcallback.arg = buf;
	errcallback.previous = error_context_stack;
	error_context_stack = &errcallback;

	if (reln == nullptr)
		reln = smgropen(buf->tag.rnode, InvalidBackendId);

	char	   *block = BufHdrGetBlock(buf);

	LockBufHdr(buf);
	WalPosition recptr = PageGetLSN(block);
	uint16		flags = buffer_flags(buf);

	set_buffer_flags(buf, flags & ~BUFFER_JUST_DIRTIED);
	UnlockBufHdr(buf);

	/* The write-ahead rule: WAL describing the page reaches disk before the page. */
	if (flags & BUFFER_PERMANENT)
	{
		if (buffer_write_observer)
			buffer_write_observer->flush_requested(recptr);
		XLogFlush(recptr);
	}

	/* With checksums on, the checksum goes into a private copy; the shared page stays as it is. */
	char	   *bufToWrite = PageSetChecksumCopy(block, buf->tag.blockNum);

	if (buffer_write_observer)
		buffer_write_observer->before_write(buf);

	instr_time	start = track_io_timing ? instr_time_now() : 0;

	smgrwrite(reln, buf->tag.forkNum, buf->tag.blockNum, bufToWrite, false);
	if (track_io_timing)
	{
		instr_time	elapsed = instr_time_now() - start;

		vqBufferUsage.blk_write_time += elapsed;
		vqStatBlockWriteTime += instr_time_get_microsec(elapsed);
	}
	vqBufferUsage.shared_blks_written++;

	FinishBufferIO(buf, true, 0);
	error_context_stack = errcallback.previous;
}

void
PinAndWriteSharedBuffer(BufferDesc *buf, SMgrRelation reln)
{
	PinSharedBufferLocked(buf);
	LWLockAcquire(buf->content_lock, LW_SHARED);
	WriteSharedBuffer(buf, reln);
	LWLockRelease(buf->content_lock);
	UnpinSharedBuffer(buf, true);
}

/*
 * Finds the shared buffer of a page or loads it into a victim buffer.
 * Returns it pinned; *foundPtr is false when the caller must read the page
 * (then the caller runs the input I/O that was begun here).
 */
static BufferDesc *
SharedBufferAlloc(SMgrRelation smgr, char relpersistence, ForkId forkNum, BlockNumber blockNum,
				  BufferRing *strategy, bool *foundPtr)
{
	BufferIdentity newTag = buffer_identity(smgr->smgr_rnode.node, forkNum, blockNum);
	uint32		newHash = BufTableHashCode(&newTag);
	LWLockId	newPartitionLock = BufMappingPartitionLock(newHash);

	/* Whether the buffer now pinned is valid, or the input I/O falls to us. */
	auto		found_existing = [&](BufferDesc *buf, bool valid) {
		*foundPtr = true;
		if (!valid && BeginBufferIO(buf, true))
			*foundPtr = false;
		return buf;
	};

	LWLockAcquire(newPartitionLock, LW_SHARED);
	int			buf_id = BufTableLookup(&newTag, newHash);

	if (buf_id >= 0)
	{
		BufferDesc *buf = &BufferDescriptors[buf_id];
		bool		valid = PinSharedBuffer(buf, strategy);

		LWLockRelease(newPartitionLock);
		return found_existing(buf, valid);
	}
	LWLockRelease(newPartitionLock);

	BufferDesc *buf;
	uint16		oldFlags;
	BufferIdentity oldTag;
	uint32		oldHash = 0;
	LWLockId	oldPartitionLock = newPartitionLock;

	for (;;)
	{
		bool		lock_held;

		buf = StrategyGetBuffer(strategy, &lock_held);
		oldFlags = buffer_flags(buf);
		PinSharedBufferLocked(buf);
		if (lock_held)
			LWLockRelease(BufferStrategyLWLock);

		if (oldFlags & BUFFER_DIRTY)
		{
			/* Someone holding the content lock may be about to change it: take another. */
			if (!LWLockConditionalAcquire(buf->content_lock, LW_SHARED))
			{
				UnpinSharedBuffer(buf, true);
				continue;
			}
			if (strategy != nullptr)
			{
				LockBufHdr(buf);
				WalPosition lsn = PageGetLSN(BufHdrGetBlock(buf));

				UnlockBufHdr(buf);
				if (XLogNeedsFlush(lsn) && StrategyRejectBuffer(strategy, buf))
				{
					LWLockRelease(buf->content_lock);
					UnpinSharedBuffer(buf, true);
					continue;
				}
			}
			WriteSharedBuffer(buf, nullptr);
			LWLockRelease(buf->content_lock);
		}

		/* Pinned by us, the victim's tag cannot change. */
		if (oldFlags & BUFFER_TAG_VALID)
		{
			oldTag = buf->tag;
			oldHash = BufTableHashCode(&oldTag);
			oldPartitionLock = BufMappingPartitionLock(oldHash);
			if (oldPartitionLock < newPartitionLock)
			{
				LWLockAcquire(oldPartitionLock, LW_EXCLUSIVE);
				LWLockAcquire(newPartitionLock, LW_EXCLUSIVE);
			}
			else if (oldPartitionLock > newPartitionLock)
			{
				LWLockAcquire(newPartitionLock, LW_EXCLUSIVE);
				LWLockAcquire(oldPartitionLock, LW_EXCLUSIVE);
			}
			else
				LWLockAcquire(newPartitionLock, LW_EXCLUSIVE);
		}
		else
		{
			oldPartitionLock = newPartitionLock;
			LWLockAcquire(newPartitionLock, LW_EXCLUSIVE);
		}

		buf_id = BufTableInsert(&newTag, newHash, buf->buf_id);
		if (buf_id >= 0)
		{
			/* Another process loaded the page meanwhile: use its buffer. */
			UnpinSharedBuffer(buf, true);
			if (oldPartitionLock != newPartitionLock)
				LWLockRelease(oldPartitionLock);
			buf = &BufferDescriptors[buf_id];
			bool		valid = PinSharedBuffer(buf, strategy);

			LWLockRelease(newPartitionLock);
			return found_existing(buf, valid);
		}

		LockBufHdr(buf);
		if (buf->refcount == 1 && !(buffer_flags(buf) & BUFFER_DIRTY))
			break;

		/* Pinned or re-dirtied by someone else meanwhile: give it up and choose again. */
		UnlockBufHdr(buf);
		BufTableDelete(&newTag, newHash);
		if (oldPartitionLock != newPartitionLock)
			LWLockRelease(oldPartitionLock);
		LWLockRelease(newPartitionLock);
		UnpinSharedBuffer(buf, true);
	}

	uint16		flags = buffer_flags(buf);

	set_buffer_tag(buf, newTag);
	flags &= ~(BUFFER_VALID | BUFFER_DIRTY | BUFFER_JUST_DIRTIED | BUFFER_CHECKPOINT_NEEDED |
			   BUFFER_IO_ERROR | BUFFER_PERMANENT);
	flags |= BUFFER_TAG_VALID;
	if (relpersistence == 'p')
		flags |= BUFFER_PERMANENT;
	set_buffer_flags(buf, flags);
	buf->usage_count = 1;
	UnlockBufHdr(buf);

	if (oldFlags & BUFFER_TAG_VALID)
	{
		BufTableDelete(&oldTag, oldHash);
		if (oldPartitionLock != newPartitionLock)
			LWLockRelease(oldPartitionLock);
	}
	LWLockRelease(newPartitionLock);

	*foundPtr = !BeginBufferIO(buf, true);
	return buf;
}

static Buffer
ReadBuffer_common(SMgrRelation smgr, char relpersistence, ForkId forkNum, BlockNumber blockNum,
				  BufferReadMode mode, BufferRing *strategy, bool *hit)
{
	bool		found;
	bool		isExtend = (blockNum == InvalidBlockNumber);
	bool		isLocalBuf = SmgrIsTemp(smgr);
	BufferDesc *bufHdr;

	*hit = false;
	ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

	if (isExtend)
		blockNum = smgrnblocks(smgr, forkNum);

	if (isLocalBuf)
	{
		bufHdr = LocalBufferAlloc(smgr, forkNum, blockNum, &found);
		if (found)
			vqBufferUsage.local_blks_hit++;
		else
			vqBufferUsage.local_blks_read++;
	}
	else
	{
		bufHdr = SharedBufferAlloc(smgr, relpersistence, forkNum, blockNum, strategy, &found);
		if (found)
			vqBufferUsage.shared_blks_hit++;
		else
			vqBufferUsage.shared_blks_read++;
	}

	Buffer		buffer = BufferDescriptorGetBuffer(bufHdr);
	char	   *bufBlock = isLocalBuf ? LocalBufHdrGetBlock(bufHdr) : BufHdrGetBlock(bufHdr);

	if (found)
	{
		if (!isExtend)
		{
			*hit = true;
			count_vacuum_page(&VacuumPageHit, VacuumCostPageHit);
			if (!isLocalBuf)
			{
				if (mode == RBM_ZERO_AND_LOCK)
					LWLockAcquire(bufHdr->content_lock, LW_EXCLUSIVE);
				else if (mode == RBM_ZERO_AND_CLEANUP_LOCK)
					LockBufferForCleanup(buffer);
			}
			return buffer;
		}

		/* A valid buffer for the block just past the end of the fork. */
		if (!PageIsNew(bufBlock))
		{
			char	   *path = smgr_relpath(smgr, forkNum);

			ereport(ERROR,
					(errmsg("unexpected data beyond EOF in block %u of relation %s", blockNum, path),
					 errhint("This has been seen to occur with buggy kernels; consider updating your system.")));
		}
		if (isLocalBuf)
			set_buffer_flags(bufHdr, buffer_flags(bufHdr) & ~BUFFER_VALID);
		else
		{
			do
			{
				LockBufHdr(bufHdr);
				set_buffer_flags(bufHdr, buffer_flags(bufHdr) & ~BUFFER_VALID);
				UnlockBufHdr(bufHdr);
			} while (!BeginBufferIO(bufHdr, true));
		}
	}

	if (isExtend)
	{
		/* An all-zero page carries no checksum. */
		memset(bufBlock, 0, BLCKSZ);
		smgrextend(smgr, forkNum, blockNum, bufBlock, false);
	}
	else if (mode == RBM_ZERO || mode == RBM_ZERO_AND_LOCK || mode == RBM_ZERO_AND_CLEANUP_LOCK)
		memset(bufBlock, 0, BLCKSZ);
	else
	{
		instr_time	start = track_io_timing ? instr_time_now() : 0;

		smgrread(smgr, forkNum, blockNum, bufBlock);
		if (track_io_timing)
		{
			instr_time	elapsed = instr_time_now() - start;

			vqBufferUsage.blk_read_time += elapsed;
			vqStatBlockReadTime += instr_time_get_microsec(elapsed);
		}

		if (!PageIsVerified(bufBlock, blockNum))
		{
			char	   *path = smgr_relpath(smgr, forkNum);

			if (mode == RBM_ZERO_ON_ERROR || zero_damaged_pages)
			{
				ereport(WARNING,
						(errcode(ERRCODE_DATA_CORRUPTED),
						 errmsg("invalid page in block %u of relation %s; zeroing out page",
								blockNum, path)));
				memset(bufBlock, 0, BLCKSZ);
			}
			else
				ereport(ERROR,
						(errcode(ERRCODE_DATA_CORRUPTED),
						 errmsg("invalid page in block %u of relation %s", blockNum, path)));
			pfree(path);
		}
	}

	/* The lock is taken before the page becomes valid, so nobody sees the zeroed page first. */
	if (!isLocalBuf && (mode == RBM_ZERO_AND_LOCK || mode == RBM_ZERO_AND_CLEANUP_LOCK))
		LWLockAcquire(bufHdr->content_lock, LW_EXCLUSIVE);

	if (isLocalBuf)
		set_buffer_flags(bufHdr, buffer_flags(bufHdr) | BUFFER_VALID);
	else
		FinishBufferIO(bufHdr, false, BUFFER_VALID);

	count_vacuum_page(&VacuumPageMiss, VacuumCostPageMiss);
	return buffer;
}

Buffer
ReadBuffer(Relation reln, BlockNumber blockNum)
{
	return ReadBufferExtended(reln, MAIN_FORKNUM, blockNum, RBM_NORMAL, nullptr);
}

Buffer
ReadBufferExtended(Relation reln, ForkId forkNum, BlockNumber blockNum, BufferReadMode mode,
				   BufferRing *strategy)
{
	bool		hit;

	RelationOpenSmgr(reln);

	/* Another session's pages may sit in its local buffers, invisible to us. */
	if (RelationIsOtherTemp(reln))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot access temporary tables of other sessions")));

	vqstat_count_buffer_read(reln->statsInfo);
	Buffer		buf = ReadBuffer_common(reln->storage, reln->classRow->relpersistence, forkNum, blockNum,
										mode, strategy, &hit);

	if (hit)
		vqstat_count_buffer_hit(reln->statsInfo);
	return buf;
}

Buffer
ReadBufferWithoutRelcache(RelFileNode rnode, ForkId forkNum, BlockNumber blockNum,
						  BufferReadMode mode, BufferRing *strategy)
{
	bool		hit;
	SMgrRelation smgr = smgropen(rnode, InvalidBackendId);

	return ReadBuffer_common(smgr, 'p', forkNum, blockNum, mode, strategy, &hit);
}

/*
 * Pins shared buffer `recent` if it still holds the valid page (rnode,
 * forkNum, blockNum), as a hit of ReadBuffer would, without the mapping
 * lookup.  The tag and the flags are compared under the header spinlock
 * and the pin is taken before it is let go, so a buffer dropped or reused
 * for another page meanwhile is refused, never pinned.  A header holds a
 * valid tag exactly while the mapping table names it for that tag (both
 * change together under the partition lock), so a match is the buffer the
 * lookup would have found.  Returns false, pinning nothing, otherwise.
 */
bool
vq_pin_remembered_buffer(RelFileNode rnode, ForkId forkNum, BlockNumber blockNum, Buffer recent)
{
	if (recent <= 0 || recent > NBuffers)
		return false;

	BufferDesc *buf = GetBufferDescriptor(recent);
	const BufferIdentity tag = buffer_identity(rnode, forkNum, blockNum);
	constexpr uint16 kHeld = BUFFER_TAG_VALID | BUFFER_VALID;

	ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
	LockBufHdr(buf);
	if ((buffer_flags(buf) & kHeld) != kHeld || !buffer_identities_equal(buf->tag, tag))
	{
		UnlockBufHdr(buf);
		return false;
	}
	/* The usage count moves as PinSharedBuffer moves it without a strategy. */
	if (PrivateRefCount[buf->buf_id] == 0 && buf->usage_count < BM_MAX_USAGE_COUNT)
		buf->usage_count++;
	PinSharedBufferLocked(buf);
	vqBufferUsage.shared_blks_hit++;
	count_vacuum_page(&VacuumPageHit, VacuumCostPageHit);
	return true;
}

uint32
vq_buffer_ahead_hash(Relation reln, BlockNumber blockNum)
{
	const BufferIdentity tag = buffer_identity(reln->fileLocator, MAIN_FORKNUM, blockNum);
	const uint32 hash = BufTableHashCode(&tag);

	BufTablePrefetch(hash, false);
	return hash;
}

void
vq_buffer_ahead_chain(uint32 hash)
{
	BufTablePrefetch(hash, true);
}

/* The address of line first_line's pointer on a page (0: the first lines). */
static inline char *
ahead_line_pointer(char *page, OffsetNumber first_line)
{
	return page + SizeOfPageHeaderData + sizeof(ItemIdData) * (first_line > 0 ? first_line - 1 : 0);
}

Buffer
vq_buffer_ahead_lookup(Relation reln, BlockNumber blockNum, uint32 hash, OffsetNumber first_line)
{
	const BufferIdentity tag = buffer_identity(reln->fileLocator, MAIN_FORKNUM, blockNum);
	const LWLockId partition = BufMappingPartitionLock(hash);

	LWLockAcquire(partition, LW_SHARED);
	const int	buf_id = BufTableLookup(&tag, hash);

	LWLockRelease(partition);
	if (buf_id < 0)
		return InvalidBuffer;

	char	   *page = BufferBlocks + static_cast<Size>(buf_id) * BLCKSZ;

	__builtin_prefetch(&BufferDescriptors[buf_id]);
	__builtin_prefetch(page);
	__builtin_prefetch(ahead_line_pointer(page, first_line));
	return buf_id + 1;
}

void
vq_buffer_ahead_rows(Buffer hint, OffsetNumber first_line)
{
	if (hint <= 0 || hint > NBuffers)
		return;

	const BufferDesc *buf = &BufferDescriptors[hint - 1];
	char	   *page = BufHdrGetBlock(buf);

	__builtin_prefetch(&LWLockArray[buf->content_lock]);
	if (first_line == 0)
		return;

	/*
	 * Read without the content lock: the page may change or be replaced
	 * meanwhile, and only a prefetch address comes of the value, kept
	 * within the page.
	 */
	const ItemIdData lp = __atomic_load_n(reinterpret_cast<ItemIdData *>(ahead_line_pointer(page, first_line)),
										  __ATOMIC_RELAXED);

	__builtin_prefetch(page + (ItemIdGetOffset(&lp) & (BLCKSZ - 1)));
}

Buffer
vq_release_and_read_buffer_hinted(Buffer buffer, Relation relation, BlockNumber blockNum, Buffer hint)
{
	if (BufferIsValid(buffer))
	{
		BufferDesc *bufHdr = GetBufferDescriptor(buffer);

		if (bufHdr->tag.blockNum == blockNum && bufHdr->tag.forkNum == MAIN_FORKNUM &&
			rel_file_nodes_equal(bufHdr->tag.rnode, relation->fileLocator))
			return buffer;
		ReleaseBuffer(buffer);
	}
	if (BufferIsValid(hint) && vq_pin_remembered_buffer(relation->fileLocator, MAIN_FORKNUM, blockNum, hint))
	{
		/* Counted as ReadBufferExtended counts a hit. */
		vqstat_count_buffer_read(relation->statsInfo);
		vqstat_count_buffer_hit(relation->statsInfo);
		return hint;
	}
	return ReadBuffer(relation, blockNum);
}

Buffer
ReleaseAndReadBuffer(Buffer buffer, Relation relation, BlockNumber blockNum)
{
	return vq_release_and_read_buffer_hinted(buffer, relation, blockNum, InvalidBuffer);
}

void
ReleaseBuffer(Buffer buffer)
{
	check_buffer_id(buffer);
	ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);

	if (BufferIsLocal(buffer))
	{
		Assert(LocalRefCount[-buffer - 1] > 0);
		LocalRefCount[-buffer - 1]--;
		return;
	}
	if (PrivateRefCount[buffer - 1] > 1)
		PrivateRefCount[buffer - 1]--;
	else
		UnpinSharedBuffer(GetBufferDescriptor(buffer), false);
}

void
UnlockReleaseBuffer(Buffer buffer)
{
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	ReleaseBuffer(buffer);
}

void
IncrBufferRefCount(Buffer buffer)
{
	check_buffer_id(buffer);
	ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
	if (BufferIsLocal(buffer))
		LocalRefCount[-buffer - 1]++;
	else
	{
		Assert(PrivateRefCount[buffer - 1] > 0);
		PrivateRefCount[buffer - 1]++;
	}
	ResourceOwnerRememberBuffer(CurrentResourceOwner, buffer);
}

void
PrefetchBuffer(Relation reln, ForkId forkNum, BlockNumber blockNum)
{
	(void) reln;
	(void) forkNum;
	(void) blockNum;
}

/* A shared buffer was dirtied now: charge it. */
static void
count_shared_dirtied(void)
{
	count_vacuum_page(&VacuumPageDirty, VacuumCostPageDirty);
	vqBufferUsage.shared_blks_dirtied++;
}

void
MarkBufferDirty(Buffer buffer)
{
	check_buffer_id(buffer);
	if (BufferIsLocal(buffer))
	{
		MarkLocalBufferDirty(buffer);
		return;
	}

	BufferDesc *buf = GetBufferDescriptor(buffer);

	LockBufHdr(buf);
	uint16		flags = buffer_flags(buf);

	set_buffer_flags(buf, flags | BUFFER_DIRTY | BUFFER_JUST_DIRTIED);
	UnlockBufHdr(buf);
	if (!(flags & BUFFER_DIRTY))
		count_shared_dirtied();
}

void
MarkBufferDirtyHint(Buffer buffer, bool buffer_std)
{
	check_buffer_id(buffer);
	if (BufferIsLocal(buffer))
	{
		MarkLocalBufferDirty(buffer);
		return;
	}

	BufferDesc *buf = GetBufferDescriptor(buffer);
	constexpr uint16 kDirtyBits = BUFFER_DIRTY | BUFFER_JUST_DIRTIED;
	uint16		flags = buffer_flags(buf);

	/* Unlocked test: missing a concurrent clearing of the flags only loses a hint. */
	if ((flags & kDirtyBits) == kDirtyBits)
		return;

	WalPosition lsn = InvalidWalPosition;
	bool		delayChkpt = false;

	if (DataChecksumsEnabled() && (flags & BUFFER_PERMANENT))
	{
		/* A hint written without WAL could tear the page and break its checksum. */
		if (RecoveryInProgress())
			return;
		if (MyVqXact != nullptr)
		{
			MyVqXact->delayChkpt = true;
			delayChkpt = true;
		}
		lsn = XLogSaveBufferForHint(buffer, buffer_std);
	}

	bool		dirtied = false;

	LockBufHdr(buf);
	flags = buffer_flags(buf);
	if (!(flags & BUFFER_DIRTY))
	{
		dirtied = true;
		if (lsn != InvalidWalPosition)
			PageSetLSN(BufHdrGetBlock(buf), lsn);
	}
	set_buffer_flags(buf, flags | kDirtyBits);
	UnlockBufHdr(buf);

	if (delayChkpt)
		MyVqXact->delayChkpt = false;
	if (dirtied)
		count_shared_dirtied();
}

void
LockBuffer(Buffer buffer, int mode)
{
	if (BufferIsLocal(buffer))
		return;

	BufferDesc *buf = GetBufferDescriptor(buffer);

	switch (mode)
	{
		case BUFFER_LOCK_UNLOCK:
			LWLockRelease(buf->content_lock);
			break;
		case BUFFER_LOCK_SHARE:
			LWLockAcquire(buf->content_lock, LW_SHARED);
			break;
		case BUFFER_LOCK_EXCLUSIVE:
			LWLockAcquire(buf->content_lock, LW_EXCLUSIVE);
			break;
		default:
			elog(ERROR, "unrecognized buffer lock mode: %d", mode);
	}
}

bool
ConditionalLockBuffer(Buffer buffer)
{
	if (BufferIsLocal(buffer))
		return true;
	return LWLockConditionalAcquire(GetBufferDescriptor(buffer)->content_lock, LW_EXCLUSIVE);
}

void
LockBufferForCleanup(Buffer buffer)
{
	check_buffer_id(buffer);
	if (BufferIsLocal(buffer))
	{
		if (LocalRefCount[-buffer - 1] != 1)
			elog(ERROR, "incorrect local pin count: %d", LocalRefCount[-buffer - 1]);
		return;
	}
	if (PrivateRefCount[buffer - 1] != 1)
		elog(ERROR, "incorrect local pin count: %d", PrivateRefCount[buffer - 1]);

	BufferDesc *buf = GetBufferDescriptor(buffer);

	for (;;)
	{
		LWLockAcquire(buf->content_lock, LW_EXCLUSIVE);
		LockBufHdr(buf);
		if (buf->refcount == 1)
		{
			UnlockBufHdr(buf);
			return;
		}

		uint16		flags = buffer_flags(buf);

		if (flags & BUFFER_PIN_COUNT_WAITER)
		{
			UnlockBufHdr(buf);
			LWLockRelease(buf->content_lock);
			elog(ERROR, "multiple backends attempting to wait for pincount 1");
		}
		buf->wait_backend_pid = MyProcPid;
		set_buffer_flags(buf, flags | BUFFER_PIN_COUNT_WAITER);
		CleanupWaitBuffer = buf;
		UnlockBufHdr(buf);
		LWLockRelease(buf->content_lock);

		if (InHotStandby())
		{
			SetStartupBufferPinWaitBufId(buffer - 1);
			ResolveRecoveryConflictWithBufferPin();
			SetStartupBufferPinWaitBufId(-1);
		}
		else
			ProcWaitForSignal();

		LockBufHdr(buf);
		flags = buffer_flags(buf);
		if ((flags & BUFFER_PIN_COUNT_WAITER) && buf->wait_backend_pid == MyProcPid)
			set_buffer_flags(buf, flags & ~BUFFER_PIN_COUNT_WAITER);
		UnlockBufHdr(buf);
		CleanupWaitBuffer = nullptr;
	}
}

bool
ConditionalLockBufferForCleanup(Buffer buffer)
{
	check_buffer_id(buffer);
	if (BufferIsLocal(buffer))
		return LocalRefCount[-buffer - 1] == 1;
	if (PrivateRefCount[buffer - 1] != 1)
		return false;

	BufferDesc *buf = GetBufferDescriptor(buffer);

	if (!LWLockConditionalAcquire(buf->content_lock, LW_EXCLUSIVE))
		return false;
	LockBufHdr(buf);
	uint32		refcount = buf->refcount;

	UnlockBufHdr(buf);
	if (refcount == 1)
		return true;
	LWLockRelease(buf->content_lock);
	return false;
}

bool
HoldingBufferPinThatDelaysRecovery(void)
{
	int			bufid = GetStartupBufferPinWaitBufId();

	return bufid >= 0 && PrivateRefCount[bufid] > 0;
}

BlockNumber
BufferGetBlockNumber(Buffer buffer)
{
	return GetBufferDescriptor(buffer)->tag.blockNum;
}

void
BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkId *forknum, BlockNumber *blknum)
{
	BufferDesc *buf = GetBufferDescriptor(buffer);

	*rnode = buf->tag.rnode;
	*forknum = buf->tag.forkNum;
	*blknum = buf->tag.blockNum;
}

bool
BufferIsPermanent(Buffer buffer)
{
	if (BufferIsLocal(buffer))
		return false;
	return (buffer_flags(GetBufferDescriptor(buffer)) & BUFFER_PERMANENT) != 0;
}

WalPosition
BufferGetLSNAtomic(Buffer buffer)
{
	char	   *page = BufferGetPage(buffer);

	/* Without checksums a hint never sets the LSN, so the content lock suffices. */
	if (!DataChecksumsEnabled() || BufferIsLocal(buffer))
		return PageGetLSN(page);

	BufferDesc *buf = GetBufferDescriptor(buffer);

	LockBufHdr(buf);
	WalPosition lsn = PageGetLSN(page);

	UnlockBufHdr(buf);
	return lsn;
}

BlockNumber
RelationGetNumberOfBlocksInFork(Relation relation, ForkId forkNum)
{
	RelationOpenSmgr(relation);
	return smgrnblocks(relation->storage, forkNum);
}

void
PrintBufferLeakWarning(Buffer buffer)
{
	BufferDesc *buf = GetBufferDescriptor(buffer);
	int32		loccount;
	BackendId	backend;

	if (BufferIsLocal(buffer))
	{
		loccount = LocalRefCount[-buffer - 1];
		backend = MyBackendId;
	}
	else
	{
		loccount = PrivateRefCount[buffer - 1];
		backend = InvalidBackendId;
	}

	char	   *path = relpathbackend(buf->tag.rnode, backend, buf->tag.forkNum);

	elog(WARNING,
		 "buffer refcount leak: [%03d] (rel=%s, blockNum=%u, flags=0x%x, refcount=%u %d)",
		 buffer, path, buf->tag.blockNum, static_cast<unsigned>(buffer_flags(buf)),
		 buf->refcount, loccount);
	pfree(path);
}

void
AtEOXact_Buffers(bool isCommit)
{
	(void) isCommit;
}

void
BufmgrCommit(void)
{
}
