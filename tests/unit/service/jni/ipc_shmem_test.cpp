/*
 * ipc_shmem_test.cpp
 *	  The shared-memory channel of libshmemjni: reads and writes across the
 *	  ring's end, a full ring, closing and freeing from either side, and a
 *	  gigabyte between two processes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc_shmem.h"

namespace
{

/* A channel on a token file of its own, freed at the end of the test. */
class Channel
{
public:
	explicit Channel(int32_t size)
	{
		/*
		 * The key comes from the token file's inode and device; another test
		 * running at the same time may hold a set under the same key, so a
		 * token whose key is taken is kept aside (its inode stays in use)
		 * and another one made.
		 */
		for (int attempt = 0; attempt < 100; attempt++)
		{
			char		templ[] = "/tmp/vq_shmem_XXXXXX";
			const int	fd = mkstemp(templ);

			EXPECT_GE(fd, 0);
			close(fd);
			const key_t key = ftok(templ, 'G');

			if (semget(key, 0, 0) == -1 && shmget(key, 0, 0) == -1)
			{
				token = templ;
				break;
			}
			taken.push_back(templ);
		}
		IpcStatus	status;

		ring = ipc_allocate(token.c_str(), size, false, &status);
		EXPECT_FALSE(status.failed()) << status.message;
		shm_id = ipc_shared_memory_id(ring);
		sem_id = ipc_semaphore_id(ring);
	}
	~Channel()
	{
		if (ring != nullptr)
			shmdt(ring - sizeof(T_IpcData));
		shmctl(shm_id, IPC_RMID, nullptr);
		semctl(sem_id, 0, IPC_RMID);
		unlink(token.c_str());
		for (const std::string &t : taken)
			unlink(t.c_str());
	}

	std::string token;
	std::vector<std::string> taken;
	char	   *ring = nullptr;
	int			shm_id = -1;
	int			sem_id = -1;
};

void
write_bytes(char *ring, const std::string &data, IpcStatus *status, std::vector<std::pair<char *, int64_t>> *chunks = nullptr)
{
	ipc_write("test", ring, static_cast<int64_t>(data.size()),
			  [&](void *dst, int64_t at, int64_t n) {
				  if (chunks)
					  chunks->emplace_back(static_cast<char *>(dst), n);
				  memcpy(dst, data.data() + at, static_cast<size_t>(n));
				  return true;
			  }, status);
}

int64_t
read_bytes(char *ring, int64_t want, std::string *out, IpcStatus *status)
{
	std::string buf(static_cast<size_t>(want), '\0');
	const int64_t got = ipc_read("test", ring, want,
								 [&](const void *src, int64_t at, int64_t n) {
									 memcpy(buf.data() + at, src, static_cast<size_t>(n));
									 return true;
								 }, status);

	if (got > 0)
		out->append(buf.data(), static_cast<size_t>(got));
	return got;
}

int
semaphore_value(int sem_id, int n)
{
	return semctl(sem_id, n, GETVAL);
}

/* Runs body in a child process; its exit status (0 = all its checks held). */
template <typename Body>
int
in_child(Body body)
{
	const pid_t pid = fork();

	if (pid == 0)
	{
		const int	rc = body();

		_exit(rc);
	}
	int			status = 0;

	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}							/* namespace */

TEST(IpcShmem, ReadsWhatIsThereAndEndsAfterClose)
{
	Channel		c(16);
	IpcStatus	status;

	/* A 0-byte write touches neither semaphore. */
	write_bytes(c.ring, "", &status);
	EXPECT_EQ(semaphore_value(c.sem_id, 0), 1);
	EXPECT_EQ(semaphore_value(c.sem_id, 1), 1);

	write_bytes(c.ring, "abc", &status);
	ASSERT_FALSE(status.failed());
	EXPECT_EQ(ipc_unread_count(c.ring), 3);
	EXPECT_EQ(semaphore_value(c.sem_id, 0), 0) << "the reader was not woken";

	std::string got;

	EXPECT_EQ(read_bytes(c.ring, 10, &got, &status), 3);
	EXPECT_EQ(got, "abc");
	EXPECT_EQ(ipc_unread_count(c.ring), 0);

	/* Data written before the close is still read; then the end. */
	write_bytes(c.ring, "xy", &status);
	ipc_close(c.ring);
	got.clear();
	EXPECT_EQ(read_bytes(c.ring, 10, &got, &status), 2);
	EXPECT_EQ(read_bytes(c.ring, 10, &got, &status), -1);
	EXPECT_FALSE(status.failed());

	write_bytes(c.ring, "z", &status);
	EXPECT_EQ(status.kind, IpcErrorKind::general);
	EXPECT_EQ(status.message, "Shared memory segment has been closed");
}

TEST(IpcShmem, ChunksNeverCrossTheEndOfTheRing)
{
	constexpr int32_t kSize = 64;
	Channel		c(kSize);
	std::string data;

	for (int i = 0; i < 1000; i++)
		data.push_back(static_cast<char>('a' + i % 26));

	std::vector<std::pair<char *, int64_t>> chunks;
	IpcStatus	write_status;
	std::thread writer([&] { write_bytes(c.ring, data, &write_status, &chunks); });
	std::string got;
	IpcStatus	read_status;
	std::mt19937 rng(7);

	while (got.size() < data.size())
	{
		const int64_t n = read_bytes(c.ring, 1 + static_cast<int64_t>(rng() % 100), &got, &read_status);

		ASSERT_GT(n, 0);
	}
	writer.join();
	EXPECT_FALSE(write_status.failed()) << write_status.message;
	EXPECT_EQ(got, data);
	ASSERT_GT(chunks.size(), data.size() / kSize);
	for (const auto &[at, n] : chunks)
	{
		EXPECT_GE(at, c.ring);
		EXPECT_LE(at + n, c.ring + kSize);
		EXPECT_GT(n, 0);
	}
	/* Full: a write of the whole ring fills it exactly. */
	write_bytes(c.ring, std::string(kSize, 'F'), &write_status);
	EXPECT_EQ(ipc_unread_count(c.ring), kSize);
}

TEST(IpcShmem, TwoFreesRemoveTheSegmentOnce)
{
	Channel		c(128);
	IpcStatus	status;

	/* A second process attaches; the first free only detaches, the second removes. */
	EXPECT_EQ(in_child([&] {
		IpcStatus	st;
		char	   *ring = ipc_attach(c.shm_id, false, &st);

		if (st.failed() || ring == nullptr)
			return 1;
		ipc_free(c.token.c_str(), ring, false);
		return 0;
	}), 0);
	struct shmid_ds info;

	ASSERT_EQ(shmctl(c.shm_id, IPC_STAT, &info), 0) << "the first free removed the segment";
	EXPECT_EQ(access(c.token.c_str(), F_OK), 0);
	ipc_free(c.token.c_str(), c.ring, false);
	c.ring = nullptr;
	EXPECT_NE(shmctl(c.shm_id, IPC_STAT, &info), 0);
	EXPECT_NE(access(c.token.c_str(), F_OK), 0);

	/* Force removes at once. */
	Channel		d(128);

	ipc_free(d.token.c_str(), d.ring, true);
	d.ring = nullptr;
	EXPECT_NE(shmctl(d.shm_id, IPC_STAT, &info), 0);
	EXPECT_NE(access(d.token.c_str(), F_OK), 0);

	/* By key: the semaphore set and the segment go, the token file stays. */
	Channel		e(128);

	ipc_free_by_key(e.token.c_str(), 128);
	/* Still attached here, so only marked for removal: its key no longer finds it. */
	EXPECT_EQ(shmget(ftok(e.token.c_str(), 'G'), 0, 0600), -1);
	/* Linux still lets a process attach such a segment by its id (other systems refuse). */
	EXPECT_EQ(in_child([&] {
		IpcStatus	st;

		return ipc_attach(e.shm_id, false, &st) != nullptr ? 0 : 1;
	}), 0);
	EXPECT_EQ(semctl(e.sem_id, 0, GETVAL), -1);
	EXPECT_EQ(access(e.token.c_str(), F_OK), 0);
}

TEST(IpcShmem, SegmentsAreForTheirOwnerAndAttachChecksTheSize)
{
	Channel		c(256);
	struct shmid_ds info;
	struct semid_ds sem_info;
	union
	{
		int			val;
		struct semid_ds *buf;
	}			arg;

	arg.buf = &sem_info;
	ASSERT_EQ(shmctl(c.shm_id, IPC_STAT, &info), 0);
	EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
	ASSERT_EQ(semctl(c.sem_id, 0, IPC_STAT, arg), 0);
	EXPECT_EQ(sem_info.sem_perm.mode & 0777, 0600u);

	/* A header that claims more than the segment holds is refused at attach. */
	reinterpret_cast<T_IpcData *>(c.ring - 64)->size = 1 << 20;
	IpcStatus	status;

	EXPECT_EQ(ipc_attach(c.shm_id, false, &status), nullptr);
	EXPECT_EQ(status.kind, IpcErrorKind::general);
	EXPECT_EQ(status.message, "Invalid argument (error code: 22).");

	/* Counters made up by a peer never move a copy outside the ring. */
	reinterpret_cast<T_IpcData *>(c.ring - 64)->size = 1 << 30;
	reinterpret_cast<T_IpcData *>(c.ring - 64)->write_count = 1000000;
	IpcStatus	st;
	bool		inside = true;
	const int64_t n = ipc_read("test", c.ring, 100000,
							   [&](const void *src, int64_t, int64_t len) {
								   const char *p = static_cast<const char *>(src);

								   inside &= p >= c.ring && p + len <= c.ring + 256;
								   return true;
							   }, &st);

	EXPECT_GT(n, 0);
	EXPECT_TRUE(inside);
}

TEST(IpcShmem, CloseByAnotherUserWakesBothSides)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to act as two users";
	Channel		c(64);
	struct semid_ds sem_info;
	struct shmid_ds shm_info;
	union
	{
		int			val;
		struct semid_ds *buf;
	}			arg;

	/* The set belongs to a user the closing process is not, and lets it signal. */
	arg.buf = &sem_info;
	ASSERT_EQ(semctl(c.sem_id, 0, IPC_STAT, arg), 0);
	sem_info.sem_perm.uid = 65533;
	sem_info.sem_perm.mode = 0666;
	ASSERT_EQ(semctl(c.sem_id, 0, IPC_SET, arg), 0);
	ASSERT_EQ(shmctl(c.shm_id, IPC_STAT, &shm_info), 0);
	shm_info.shm_perm.mode = 0666;
	ASSERT_EQ(shmctl(c.shm_id, IPC_SET, &shm_info), 0);

	std::atomic<int64_t> result{0};
	std::thread reader([&] {
		std::string got;
		IpcStatus	st;

		result = read_bytes(c.ring, 10, &got, &st);
	});

	EXPECT_EQ(in_child([&] {
		if (setuid(65534) != 0)
			return 1;
		IpcStatus	st;
		char	   *ring = ipc_attach(c.shm_id, false, &st);

		if (ring == nullptr)
			return 2;
		ipc_close(ring);
		return 0;
	}), 0);
	reader.join();
	EXPECT_EQ(result.load(), -1);
	EXPECT_GE(semctl(c.sem_id, 0, GETVAL), 0) << "the set was removed after all";
}

TEST(IpcShmem, RandomRunsWithCloseDuringWaitsAllEnd)
{
	std::mt19937 rng(20261230);

	for (int run = 0; run < 10000; run++)
	{
		const int32_t size = 1 + static_cast<int32_t>(rng() % 64);
		const int64_t total = static_cast<int64_t>(rng() % 64);
		const int	closer = static_cast<int>(rng() % 3);	/* 0 none, 1 the writer, 2 the reader */
		Channel		c(size);
		std::string data(static_cast<size_t>(total), 'q');
		IpcStatus	wst;
		IpcStatus	rst;
		std::thread writer([&] {
			write_bytes(c.ring, data, &wst);
			if (closer == 1)
				ipc_close(c.ring);
		});
		std::string got;
		const int64_t stop_after = closer == 2 ? static_cast<int64_t>(rng() % (total + 1)) : total;

		while (static_cast<int64_t>(got.size()) < stop_after)
		{
			if (read_bytes(c.ring, 1 + static_cast<int64_t>(rng() % 50), &got, &rst) < 0)
				break;
		}
		if (closer == 2)
			ipc_close(c.ring);
		writer.join();
		if (closer != 2)
		{
			ASSERT_EQ(static_cast<int64_t>(got.size()), total) << "run " << run;
		}
		/* A writer stopped by the close says so; one that finished first does not. */
		if (wst.failed())
		{
			ASSERT_EQ(wst.message.rfind("Shared memory segment has been closed", 0), 0u) << wst.message;
		}
	}
}

TEST(IpcShmem, AGigabyteBetweenTwoProcesses)
{
	constexpr int64_t kTotal = INT64_C(1) << 30;
	constexpr int32_t kRing = 1 << 20;
	/* The bytes repeat every 4093 (a prime, so no chunk boundary lines up with the period). */
	constexpr int64_t kPeriod = 4093;
	std::vector<char> tiles(static_cast<size_t>(kRing + kPeriod));

	for (size_t i = 0; i < tiles.size(); i++)
		tiles[i] = static_cast<char>((i % kPeriod) * 2654435761u >> 13);
	auto		expected = [&](int64_t at) { return tiles.data() + at % kPeriod; };
	Channel		c(kRing);
	const pid_t pid = fork();

	if (pid == 0)
	{
		IpcStatus	st;
		char	   *ring = ipc_attach(c.shm_id, false, &st);

		if (ring == nullptr)
			_exit(1);
		ipc_write("test", ring, kTotal,
				  [&](void *dst, int64_t at, int64_t n) {
					  memcpy(dst, expected(at), static_cast<size_t>(n));
					  return true;
				  }, &st);
		_exit(st.failed() ? 2 : 0);
	}
	int64_t		done = 0;
	int64_t		mismatched_chunks = 0;
	IpcStatus	st;

	while (done < kTotal)
	{
		const int64_t n = ipc_read("test", c.ring, kRing,
								   [&](const void *src, int64_t at, int64_t len) {
									   mismatched_chunks += memcmp(src, expected(done + at), static_cast<size_t>(len)) != 0;
									   return true;
								   }, &st);

		ASSERT_GT(n, 0);
		done += n;
	}
	int			status = 0;

	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(done, kTotal);
	EXPECT_EQ(mismatched_chunks, 0);
}

TEST(IpcShmem, AliveCountsProcessesOfOtherUsers)
{
	EXPECT_TRUE(ipc_alive(getpid()));
	const pid_t pid = fork();

	if (pid == 0)
		_exit(0);
	waitpid(pid, nullptr, 0);
	EXPECT_FALSE(ipc_alive(pid));
	if (geteuid() == 0)
	{
		EXPECT_EQ(in_child([] { return setuid(65534) == 0 && ipc_alive(1) ? 0 : 1; }), 0);
	}
}
