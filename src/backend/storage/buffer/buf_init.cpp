/*
 * buf_init.cpp
 *	  The shared buffer pool's memory: the header array, the page array and
 *	  (through the replacement state) the lookup table; sizing for the
 *	  shared segment, the one-time initialisation, and each process's
 *	  private pin counters and exit clean-up.
 *
 * The header array is aligned to a cache line and the page array to a
 * page, inside the space asked of ShmemInitStruct, so every process that
 * finds the two structures by name derives the same addresses.
 */
#include "vortaq.h"

#include <cstdlib>

#include "storage/buf_internals.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "utils/elog.h"
#include "utils/guc.h"

BufferDesc *BufferDescriptors;
char	   *BufferBlocks;
int32	   *PrivateRefCount;

/* Bytes of the header array: NBuffers headers and room to align them. */
static Size
descriptors_size(void)
{
	return add_size(mul_size(NBuffers, sizeof(BufferDesc)), alignof(BufferDesc));
}

static Size
blocks_size(void)
{
	return add_size(mul_size(NBuffers, BLCKSZ), BLCKSZ);
}

template <typename T>
static T *
align_up(void *ptr, uintptr_t alignment)
{
	uintptr_t	p = reinterpret_cast<uintptr_t>(ptr);

	return reinterpret_cast<T *>((p + alignment - 1) & ~(alignment - 1));
}

Size
BufferShmemSize(void)
{
	Size		size = descriptors_size();

	size = add_size(size, blocks_size());
	return add_size(size, StrategyShmemSize());
}

void
InitBufferPool(void)
{
	bool		foundDescs;
	bool		foundBufs;
	void	   *descs = ShmemInitStruct("Buffer Descriptors", descriptors_size(), &foundDescs);
	void	   *blocks = ShmemInitStruct("Buffer Blocks", blocks_size(), &foundBufs);

	BufferDescriptors = align_up<BufferDesc>(descs, alignof(BufferDesc));
	BufferBlocks = align_up<char>(blocks, BLCKSZ);

	if (!(foundDescs && foundBufs))
	{
		Assert(!foundDescs && !foundBufs);
		for (int i = 0; i < NBuffers; i++)
		{
			BufferDesc *buf = &BufferDescriptors[i];

			clear_buffer_header(buf);
			buf->refcount = 0;
			buf->wait_backend_pid = 0;
			SpinLockInit(&buf->buf_hdr_lock);
			buf->buf_id = i;
			buf->freeNext = i + 1;
			buf->io_in_progress_lock = LWLockAssign();
			buf->content_lock = LWLockAssign();
		}
		BufferDescriptors[NBuffers - 1].freeNext = FREENEXT_END_OF_LIST;
	}

	StrategyInitialize(!foundDescs);
}

void
InitBufferPoolAccess(void)
{
	/* A process that starts over (tests) may meet a pool of another size. */
	free(PrivateRefCount);
	PrivateRefCount = static_cast<int32 *>(calloc(NBuffers, sizeof(int32)));
	if (PrivateRefCount == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory")));
}

static void
AtProcExit_Buffers(int code, Datum arg)
{
	AbortBufferIO();
	UnlockBuffers();
}

void
InitBufferPoolBackend(void)
{
	on_shmem_exit(AtProcExit_Buffers, 0);
}
