/*
 * ipc_shmem.h
 *	  A one-way byte channel between two processes of one host: a System V
 *	  shared-memory segment holding a 64-byte header and a ring buffer, and a
 *	  set of two System V semaphores that the reader and the writer sleep on.
 *	  The Java natives of libshmemjni are thin wrappers over these routines,
 *	  which the tests also call directly.
 *
 * Every routine that takes a segment address takes the address of the ring
 * buffer; the header is the 64 bytes before it.  Routines report a failure
 * in an IpcStatus, which the natives raise as a Java exception.
 */
#ifndef VQ_IPC_SHMEM_H
#define VQ_IPC_SHMEM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

/* The header, in native byte order (both processes run on one host). */
struct T_IpcData
{
	uint32_t	freed;			/* 0 until the first three-argument free */
	int32_t		shm_id;
	int32_t		sem_id;
	int32_t		size;			/* of the ring buffer */
	uint8_t		closed;
	uint8_t		unused1[3];
	uint32_t	read_count;		/* bytes consumed, wrapping */
	uint32_t	write_count;	/* bytes produced, wrapping */
	uint8_t		reader_waiting;
	uint8_t		writer_waiting;
	uint8_t		unused2[34];
};

static_assert(sizeof(T_IpcData) == 64);
static_assert(offsetof(T_IpcData, shm_id) == 4 && offsetof(T_IpcData, sem_id) == 8 &&
			  offsetof(T_IpcData, size) == 12 && offsetof(T_IpcData, closed) == 16 &&
			  offsetof(T_IpcData, read_count) == 20 && offsetof(T_IpcData, write_count) == 24 &&
			  offsetof(T_IpcData, reader_waiting) == 28 && offsetof(T_IpcData, writer_waiting) == 29);

enum class IpcErrorKind
{
	none,
	general,					/* BrazevoCheckedException */
	out_of_resources,			/* IpcOutOfSystemResourcesException */
	timed_out,					/* IpcSharedMemoryOperationTimedoutException */
};

struct IpcStatus
{
	IpcErrorKind kind = IpcErrorKind::none;
	std::string message;

	bool failed() const { return kind != IpcErrorKind::none; }
};

/*
 * Moves n bytes between the ring and the caller's side at offset (from the
 * start of the caller's transfer); false when the caller's side refused
 * (a Java exception is then pending).
 */
using IpcCopyIn = std::function<bool(void *ring, int64_t offset, int64_t n)>;
using IpcCopyOut = std::function<bool(const void *ring, int64_t offset, int64_t n)>;

/* The name of the reporting function in the debug log. */
extern char *ipc_allocate(const char *token_path, int32_t size, bool debug, IpcStatus *status);
extern char *ipc_attach(int32_t shm_id, bool debug, IpcStatus *status);
extern void ipc_close(char *addr);
extern void ipc_free(const char *token_path, char *addr, bool force);
extern void ipc_free_by_key(const char *token_path, int32_t size);
extern void ipc_write(const char *function, char *addr, int64_t length, const IpcCopyIn &copy,
					  IpcStatus *status);
extern int64_t ipc_read(const char *function, char *addr, int64_t length, const IpcCopyOut &copy,
						IpcStatus *status);
extern int32_t ipc_unread_count(const char *addr);
extern bool ipc_alive(int32_t pid);
extern int32_t ipc_shared_memory_id(const char *addr);
extern int32_t ipc_semaphore_id(const char *addr);

#endif							/* VQ_IPC_SHMEM_H */
