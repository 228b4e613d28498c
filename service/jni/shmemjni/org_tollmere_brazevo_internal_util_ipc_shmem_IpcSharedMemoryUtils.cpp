/*
 * org_tollmere_brazevo_internal_util_ipc_shmem_IpcSharedMemoryUtils.cpp
 *	  The shared-memory channel (ipc_shmem.h) and the Java natives of
 *	  org.tollmere.brazevo.internal.util.ipc.shmem.IpcSharedMemoryUtils over
 *	  it.
 *
 * The semaphores are wake-up signals: value 1 means none pending, 0 that one
 * is.  A side sleeps by waiting for zero and adding one in one operation; the
 * other side wakes it by setting the value to 0.  Each counter is changed
 * only by its owner (the write count by the writer, the read count by the
 * reader) with atomic additions, and read by the other side atomically, so
 * no lock is taken.
 *
 * Two safety choices: the segment and the semaphore set are created with
 * mode 0600 (both peers run as one user); and the ring size each process
 * uses is its own, taken from the segment's size at allocation or attach
 * and checked against the header there, so a peer that rewrites the header
 * cannot make a copy run outside the segment.
 */
#include "ipc_shmem.h"

#include <jni.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>
#include <unordered_map>

namespace
{

constexpr const char *kSourceName = "org_tollmere_brazevo_internal_util_ipc_shmem_IpcSharedMemoryUtils.cpp";
constexpr int kSemRead = 0;
constexpr int kSemWrite = 1;
constexpr int kMode = 0600;

/* The argument of semctl, which each program declares itself. */
union semun
{
	int			val;
	struct semid_ds *buf;
	unsigned short *array;
};

bool		debug_on;
pid_t		log_pid;

/* The ring size of every segment this process allocated or attached, by ring address. */
std::mutex	sizes_lock;
std::unordered_map<const char *, int32_t> ring_sizes;

const char *
sem_name(int n)
{
	return n == kSemRead ? "SEM_READ" : "SEM_WRITE";
}

void
debug_log(const char *function, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

void
debug_log(const char *function, int line, const char *fmt, ...)
{
	if (!debug_on)
		return;
	if (log_pid == 0)
		log_pid = getpid();

	struct timeval now;
	struct tm	local;
	char		stamp[32];
	char		message[4096];
	va_list		args;

	gettimeofday(&now, nullptr);
	localtime_r(&now.tv_sec, &local);
	strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
	va_start(args, fmt);
	vsnprintf(message, sizeof message, fmt, args);
	va_end(args);
	printf("%s.%03d pid:%d %s:%s:%d: %s\n", stamp, static_cast<int>(now.tv_usec / 1000), static_cast<int>(log_pid),
		   kSourceName, function, line, message);
	fflush(stdout);
}

#define IPC_LOG(function, ...) debug_log(function, __LINE__, __VA_ARGS__)

T_IpcData  *
header_of(const char *addr)
{
	return reinterpret_cast<T_IpcData *>(const_cast<char *>(addr) - sizeof(T_IpcData));
}

void
set_error(IpcStatus *status, IpcErrorKind kind, int err)
{
	char		text[256];

	snprintf(text, sizeof text, "%s (error code: %d).", strerror(err), err);
	status->kind = kind;
	status->message = text;
}

/* Segment creation and attachment: running out of resources has an exception of its own. */
void
set_resource_error(IpcStatus *status, int err)
{
	set_error(status, (err == ENOMEM || err == EMFILE || err == ENOSPC) ? IpcErrorKind::out_of_resources
			  : IpcErrorKind::general, err);
}

int32_t
ring_size(const char *addr)
{
	std::lock_guard<std::mutex> guard(sizes_lock);
	const auto	it = ring_sizes.find(addr);

	return it == ring_sizes.end() ? -1 : it->second;
}

void
remember(const char *addr, int32_t size)
{
	std::lock_guard<std::mutex> guard(sizes_lock);

	ring_sizes[addr] = size;
}

void
forget(const char *addr)
{
	std::lock_guard<std::mutex> guard(sizes_lock);

	ring_sizes.erase(addr);
}

bool
is_closed(const T_IpcData *h)
{
	return __atomic_load_n(&h->closed, __ATOMIC_ACQUIRE) != 0;
}

void
mark_closed_if_open(T_IpcData *h, const char *function)
{
	if (!is_closed(h))
	{
		IPC_LOG(function, "Semaphore removed, but the space is not closed [semId=%d]", h->sem_id);
		__atomic_store_n(&h->closed, 1, __ATOMIC_RELEASE);
	}
}

void
sem_notify(T_IpcData *h, int n, IpcStatus *status)
{
	union semun arg;

	arg.val = 0;
	if (semctl(h->sem_id, n, SETVAL, arg) == 0)
		return;
	const int	err = errno;

	if (err == EIDRM || err == EINVAL)
	{
		mark_closed_if_open(h, "semNotify");
		return;
	}
	IPC_LOG("semNotify", "Semaphore wait failed [semId=%d, semNum=%s, errno=%d]", h->sem_id, sem_name(n), err);
	set_error(status, IpcErrorKind::general, err);
}

void
sem_wait(T_IpcData *h, int n, IpcStatus *status)
{
	struct sembuf op_lock[2] = {
		{static_cast<unsigned short>(n), 0, 0},	/* wait until the value is 0 */
		{static_cast<unsigned short>(n), 1, 0},	/* then add 1 */
	};

	while (semop(h->sem_id, op_lock, 2) != 0)
	{
		const int	err = errno;

		if (err == EIDRM || err == EINVAL)
		{
			mark_closed_if_open(h, "semWait");
			return;
		}
		IPC_LOG("semWait", "Semaphore wait failed [semId=%d, semNum=%s, errno=%d]", h->sem_id, sem_name(n), err);
		if (err == EINTR)
			continue;
		set_error(status, err == EAGAIN ? IpcErrorKind::timed_out : IpcErrorKind::general, err);
		return;
	}
}

bool
sem_init(int sem_id, int n, IpcStatus *status)
{
	struct sembuf op = {static_cast<unsigned short>(n), 1, 0};

	if (semop(sem_id, &op, 1) == 0)
		return true;
	const int	err = errno;

	IPC_LOG("semInit", "Semaphore init failed [semId=%d, semNum=%s, errno=%d]", sem_id, sem_name(n), err);
	set_error(status, IpcErrorKind::general, err);
	return false;
}

}								/* namespace */

char *
ipc_allocate(const char *token_path, int32_t size, bool debug, IpcStatus *status)
{
	constexpr const char *fn = "Java_org_tollmere_brazevo_internal_util_ipc_shmem_IpcSharedMemoryUtils_allocateSystemResources";

	debug_on = debug;
	if (size <= 0)
	{
		set_error(status, IpcErrorKind::general, EINVAL);
		return nullptr;
	}
	const key_t key = ftok(token_path, 'G');

	if (key == -1)
	{
		set_error(status, IpcErrorKind::general, errno);
		return nullptr;
	}
	const int	shm_id = shmget(key, static_cast<size_t>(size) + sizeof(T_IpcData), IPC_CREAT | kMode);

	if (shm_id == -1)
	{
		set_resource_error(status, errno);
		return nullptr;
	}
	void	   *seg = shmat(shm_id, nullptr, 0);

	IPC_LOG(fn, "Will not mark shared memory region for deletion (will be removed on close): %d", shm_id);
	if (seg == reinterpret_cast<void *>(-1))
	{
		set_resource_error(status, errno);
		return nullptr;
	}
	const int	sem_id = semget(key, 2, IPC_CREAT | kMode);

	if (sem_id == -1)
	{
		set_resource_error(status, errno);
		shmdt(seg);
		return nullptr;
	}
	if (!sem_init(sem_id, kSemRead, status) || !sem_init(sem_id, kSemWrite, status))
	{
		semctl(sem_id, 0, IPC_RMID);
		shmdt(seg);
		return nullptr;
	}
	T_IpcData  *h = static_cast<T_IpcData *>(seg);

	memset(h, 0, 32);
	h->shm_id = shm_id;
	h->sem_id = sem_id;
	h->size = size;

	char	   *ring = static_cast<char *>(seg) + sizeof(T_IpcData);

	remember(ring, size);
	return ring;
}

char *
ipc_attach(int32_t shm_id, bool debug, IpcStatus *status)
{
	debug_on = debug;

	struct shmid_ds info;

	if (shmctl(shm_id, IPC_STAT, &info) != 0)
	{
		set_resource_error(status, errno);
		return nullptr;
	}
	void	   *seg = shmat(shm_id, nullptr, 0);

	IPC_LOG("Java_org_tollmere_brazevo_internal_util_ipc_shmem_IpcSharedMemoryUtils_attach", "Attaching to shmId: %d",
			shm_id);
	if (seg == reinterpret_cast<void *>(-1))
	{
		set_resource_error(status, errno);
		return nullptr;
	}
	const T_IpcData *h = static_cast<const T_IpcData *>(seg);

	/* The ring is what the segment holds beyond the header, and the header must say so. */
	if (info.shm_segsz <= sizeof(T_IpcData) || info.shm_segsz - sizeof(T_IpcData) > INT32_MAX ||
		h->size != static_cast<int32_t>(info.shm_segsz - sizeof(T_IpcData)))
	{
		shmdt(seg);
		set_error(status, IpcErrorKind::general, EINVAL);
		return nullptr;
	}
	char	   *ring = static_cast<char *>(seg) + sizeof(T_IpcData);

	remember(ring, h->size);
	return ring;
}

void
ipc_close(char *addr)
{
	T_IpcData  *h = header_of(addr);

	__atomic_add_fetch(&h->closed, 1, __ATOMIC_ACQ_REL);
	if (semctl(h->sem_id, 0, IPC_RMID) == 0)
		return;
	const int	err = errno;

	if (debug_on)
		fprintf(stderr, "Failed to remove semaphore: %d: %s\n", err, strerror(err));
	if (err == EPERM)
	{
		/* Not ours to remove: wake both sides instead. */
		IpcStatus	ignored;

		sem_notify(h, kSemRead, &ignored);
		sem_notify(h, kSemWrite, &ignored);
	}
}

void
ipc_free(const char *token_path, char *addr, bool force)
{
	T_IpcData  *h = header_of(addr);
	uint32_t	expected = 0;
	const bool	first = __atomic_compare_exchange_n(&h->freed, &expected, 1, false, __ATOMIC_ACQ_REL,
													__ATOMIC_ACQUIRE);

	if (first && !force)
	{
		forget(addr);
		shmdt(h);
		return;
	}
	const int	shm_id = h->shm_id;

	if (shmdt(h) != 0)
		return;
	forget(addr);
	IPC_LOG("Java_org_tollmere_brazevo_internal_util_ipc_shmem_IpcSharedMemoryUtils_freeSystemResources__Ljava_lang_String_2JZ",
			"Deleting shared memory region: %d", shm_id);
	shmctl(shm_id, IPC_RMID, nullptr);
	if (token_path != nullptr)
		unlink(token_path);
}

void
ipc_free_by_key(const char *token_path, int32_t size)
{
	const key_t key = ftok(token_path, 'G');

	if (key == -1)
		return;
	const int	sem_id = semget(key, 2, kMode);

	if (sem_id > 0)
		semctl(sem_id, 0, IPC_RMID);

	const int	shm_id = shmget(key, static_cast<size_t>(size) + sizeof(T_IpcData), kMode);

	if (shm_id != -1)
		shmctl(shm_id, IPC_RMID, nullptr);
}

void
ipc_write(const char *function, char *addr, int64_t length, const IpcCopyIn &copy, IpcStatus *status)
{
	T_IpcData  *h = header_of(addr);
	const int64_t size = ring_size(addr);

	if (size <= 0)
	{
		set_error(status, IpcErrorKind::general, EINVAL);
		return;
	}
	for (int64_t written = 0; written < length;)
	{
		const uint32_t wc = h->write_count;
		int64_t		unread = static_cast<uint32_t>(wc - __atomic_load_n(&h->read_count, __ATOMIC_ACQUIRE));
		const int64_t position = wc % static_cast<uint32_t>(size);

		while (unread >= size)
		{
			if (is_closed(h))
			{
				status->kind = IpcErrorKind::general;
				status->message = "Shared memory segment has been closed.";
				return;
			}
			if (__atomic_load_n(&h->reader_waiting, __ATOMIC_ACQUIRE))
			{
				sem_notify(h, kSemRead, status);
				if (status->failed())
					return;
			}
			__atomic_store_n(&h->writer_waiting, 1, __ATOMIC_RELEASE);
			sem_wait(h, kSemWrite, status);
			__atomic_store_n(&h->writer_waiting, 0, __ATOMIC_RELEASE);
			if (status->failed())
				return;
			unread = static_cast<uint32_t>(h->write_count - __atomic_load_n(&h->read_count, __ATOMIC_ACQUIRE));
		}
		if (is_closed(h))
		{
			status->kind = IpcErrorKind::general;
			status->message = "Shared memory segment has been closed";
			return;
		}
		const int64_t room = size - (unread > position ? unread : position);
		const int64_t chunk = length - written < room ? length - written : room;

		if (!copy(addr + position, written, chunk))
			return;
		__atomic_add_fetch(&h->write_count, static_cast<uint32_t>(chunk), __ATOMIC_ACQ_REL);
		written += chunk;
		IPC_LOG(function, "Updated write count [readCnt=%d]",
				static_cast<int>(__atomic_load_n(&h->read_count, __ATOMIC_ACQUIRE)));
		sem_notify(h, kSemRead, status);
		if (status->failed())
			return;
	}
}

int64_t
ipc_read(const char *function, char *addr, int64_t length, const IpcCopyOut &copy, IpcStatus *status)
{
	T_IpcData  *h = header_of(addr);
	const int64_t size = ring_size(addr);

	if (size <= 0)
	{
		set_error(status, IpcErrorKind::general, EINVAL);
		return 0;
	}
	while (__atomic_load_n(&h->write_count, __ATOMIC_ACQUIRE) == h->read_count)
	{
		if (is_closed(h))
			return -1;
		if (__atomic_load_n(&h->writer_waiting, __ATOMIC_ACQUIRE))
		{
			IPC_LOG(function, "Before write semaphore notification [semId=%d]", h->sem_id);
			sem_notify(h, kSemWrite, status);
			if (status->failed())
				return 0;
		}
		IPC_LOG(function, "Before read semaphore wait [semId=%d]", h->sem_id);
		__atomic_store_n(&h->reader_waiting, 1, __ATOMIC_RELEASE);
		sem_wait(h, kSemRead, status);
		__atomic_store_n(&h->reader_waiting, 0, __ATOMIC_RELEASE);
		if (status->failed())
			return 0;
	}
	int64_t		done = 0;
	int64_t		available = static_cast<uint32_t>(__atomic_load_n(&h->write_count, __ATOMIC_ACQUIRE) - h->read_count);

	while (done < length && available > 0)
	{
		const int64_t position = h->read_count % static_cast<uint32_t>(size);
		int64_t		chunk = size - position;

		if (available < chunk)
			chunk = available;
		if (length - done < chunk)
			chunk = length - done;
		if (!copy(addr + position, done, chunk))
			return done;
		__atomic_add_fetch(&h->read_count, static_cast<uint32_t>(chunk), __ATOMIC_ACQ_REL);
		done += chunk;
		IPC_LOG(function, "Updated read count [readCnt=%d]", static_cast<int>(h->read_count));
		IPC_LOG(function, "Before write semaphore notification [semId=%d]", h->sem_id);
		sem_notify(h, kSemWrite, status);
		if (status->failed())
			return done;
		available = static_cast<uint32_t>(__atomic_load_n(&h->write_count, __ATOMIC_ACQUIRE) - h->read_count);
	}
	return done;
}

int32_t
ipc_unread_count(const char *addr)
{
	const T_IpcData *h = header_of(addr);

	return static_cast<int32_t>(__atomic_load_n(&h->write_count, __ATOMIC_ACQUIRE) -
								__atomic_load_n(&h->read_count, __ATOMIC_ACQUIRE));
}

bool
ipc_alive(int32_t pid)
{
	return kill(pid, 0) == 0 || errno == EPERM;
}

int32_t
ipc_shared_memory_id(const char *addr)
{
	return header_of(addr)->shm_id;
}

int32_t
ipc_semaphore_id(const char *addr)
{
	return header_of(addr)->sem_id;
}

/* ---------- the Java natives ---------- */

namespace
{

void
raise(JNIEnv *env, const IpcStatus &status)
{
	const char *name = "org/tollmere/brazevo/BrazevoCheckedException";

	if (status.kind == IpcErrorKind::out_of_resources)
		name = "org/tollmere/brazevo/internal/util/ipc/shmem/IpcOutOfSystemResourcesException";
	else if (status.kind == IpcErrorKind::timed_out)
		name = "org/tollmere/brazevo/internal/util/ipc/shmem/IpcSharedMemoryOperationTimedoutException";
	jclass		cls = env->FindClass(name);

	if (cls != nullptr)
		env->ThrowNew(cls, status.message.c_str());
}

/* The path of a Java string, copied out (and the string released). */
std::string
path_of(JNIEnv *env, jstring s)
{
	if (s == nullptr)
		return std::string();
	const char *chars = env->GetStringUTFChars(s, nullptr);
	std::string path = chars != nullptr ? chars : "";

	if (chars != nullptr)
		env->ReleaseStringUTFChars(s, chars);
	return path;
}

char	   *
address(jlong addr)
{
	return reinterpret_cast<char *>(static_cast<intptr_t>(addr));
}

#define NATIVE(name) Java_org_tollmere_brazevo_internal_util_ipc_shmem_IpcSharedMemoryUtils_##name
#define NATIVE_NAME(name) "Java_org_tollmere_brazevo_internal_util_ipc_shmem_IpcSharedMemoryUtils_" #name

}								/* namespace */

extern "C"
{

JNIEXPORT jlong JNICALL
NATIVE(allocateSystemResources)(JNIEnv *env, jclass, jstring token, jint size, jboolean debug)
{
	const std::string path = path_of(env, token);
	IpcStatus	status;
	char	   *ring = ipc_allocate(path.c_str(), size, debug != JNI_FALSE, &status);

	if (status.failed())
	{
		raise(env, status);
		return 0;
	}
	return static_cast<jlong>(reinterpret_cast<intptr_t>(ring));
}

JNIEXPORT jlong JNICALL
NATIVE(attach)(JNIEnv *env, jclass, jint shm_id, jboolean debug)
{
	IpcStatus	status;
	char	   *ring = ipc_attach(shm_id, debug != JNI_FALSE, &status);

	if (status.failed())
	{
		raise(env, status);
		return 0;
	}
	return static_cast<jlong>(reinterpret_cast<intptr_t>(ring));
}

JNIEXPORT void JNICALL
NATIVE(ipcClose)(JNIEnv *, jclass, jlong addr)
{
	ipc_close(address(addr));
}

JNIEXPORT void JNICALL
NATIVE(freeSystemResources__Ljava_lang_String_2JZ)(JNIEnv *env, jclass, jstring token, jlong addr, jboolean force)
{
	const std::string path = path_of(env, token);

	ipc_free(token != nullptr ? path.c_str() : nullptr, address(addr), force != JNI_FALSE);
}

JNIEXPORT void JNICALL
NATIVE(freeSystemResources__Ljava_lang_String_2I)(JNIEnv *env, jclass, jstring token, jint size)
{
	const std::string path = path_of(env, token);

	ipc_free_by_key(path.c_str(), size);
}

JNIEXPORT void JNICALL
NATIVE(writeSharedMemory)(JNIEnv *env, jclass, jlong addr, jbyteArray array, jlong offset, jlong length, jlong)
{
	IpcStatus	status;

	ipc_write(NATIVE_NAME(writeSharedMemory), address(addr), length,
			  [&](void *ring, int64_t at, int64_t n) {
				  env->GetByteArrayRegion(array, static_cast<jsize>(offset + at), static_cast<jsize>(n),
										  static_cast<jbyte *>(ring));
				  return !env->ExceptionCheck();
			  }, &status);
	if (status.failed())
		raise(env, status);
}

JNIEXPORT void JNICALL
NATIVE(writeSharedMemoryByteBuffer)(JNIEnv *env, jclass, jlong addr, jobject buffer, jlong offset, jlong length,
									jlong)
{
	IpcStatus	status;
	const char *base = static_cast<const char *>(env->GetDirectBufferAddress(buffer));

	ipc_write(NATIVE_NAME(writeSharedMemoryByteBuffer), address(addr), length,
			  [&](void *ring, int64_t at, int64_t n) {
				  memcpy(ring, base + offset + at, static_cast<size_t>(n));
				  return true;
			  }, &status);
	if (status.failed())
		raise(env, status);
}

JNIEXPORT jlong JNICALL
NATIVE(readSharedMemory)(JNIEnv *env, jclass, jlong addr, jbyteArray array, jlong offset, jlong length, jlong)
{
	IpcStatus	status;
	const int64_t got = ipc_read(NATIVE_NAME(readSharedMemory), address(addr), length,
								 [&](const void *ring, int64_t at, int64_t n) {
									 env->SetByteArrayRegion(array, static_cast<jsize>(offset + at),
															 static_cast<jsize>(n), static_cast<const jbyte *>(ring));
									 return !env->ExceptionCheck();
								 }, &status);

	if (status.failed())
		raise(env, status);
	return got;
}

JNIEXPORT jlong JNICALL
NATIVE(readSharedMemoryByteBuffer)(JNIEnv *env, jclass, jlong addr, jobject buffer, jlong offset, jlong length,
								   jlong)
{
	IpcStatus	status;
	char	   *base = static_cast<char *>(env->GetDirectBufferAddress(buffer));
	const int64_t got = ipc_read(NATIVE_NAME(readSharedMemoryByteBuffer), address(addr), length,
								 [&](const void *ring, int64_t at, int64_t n) {
									 memcpy(base + offset + at, ring, static_cast<size_t>(n));
									 return true;
								 }, &status);

	if (status.failed())
		raise(env, status);
	return got;
}

JNIEXPORT jint JNICALL
NATIVE(unreadCount)(JNIEnv *, jclass, jlong addr)
{
	return ipc_unread_count(address(addr));
}

JNIEXPORT jboolean JNICALL
NATIVE(alive)(JNIEnv *, jclass, jint pid)
{
	return ipc_alive(pid) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL
NATIVE(sharedMemoryId)(JNIEnv *, jclass, jlong addr)
{
	return ipc_shared_memory_id(address(addr));
}

JNIEXPORT jint JNICALL
NATIVE(semaphoreId)(JNIEnv *, jclass, jlong addr)
{
	return ipc_semaphore_id(address(addr));
}

}								/* extern "C" */
