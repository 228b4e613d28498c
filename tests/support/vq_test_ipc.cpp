/*
 * ipc_test_support.cpp
 *	  Helpers of the port-layer tests (vq_test_ipc.h).
 */
#include "vq_test_ipc.h"

#include "storage/ipc.h"

#include <csignal>
#include <ctime>
#include <sys/stat.h>

VQ_TEST_CHILD(signal_sender)
{
	/* argv: name, pid, signal, delay in ms */
	pid_t		target = static_cast<pid_t>(atol(argv[1]));
	int			signo = atoi(argv[2]);
	struct timespec ts = {0, atol(argv[3]) * 1000000L};

	nanosleep(&ts, nullptr);
	return kill(target, signo) == 0 ? 0 : 1;
}

int			handled_count = 0;

void
count_handler(int)
{
	handled_count++;
}

pid_t
send_signal_later(int signo, int delay_ms)
{
	return vq_test_start_child("signal_sender",
							   {std::to_string(getpid()), std::to_string(signo),
								std::to_string(delay_ms)});
}

void
SegmentTest::SetUp()
{
	SignalLayerTest::SetUp();
	datadir_ = make_scratch_dir("segment");
	ASSERT_FALSE(datadir_.empty());
	DataDir = datadir_.data();
	header_ = VQSharedMemoryCreate(1024 * 1024, false, 0);
}

void
SegmentTest::TearDown()
{
	/* Detaches the segment and gives back what the test took with it (semaphores), as a process does. */
	shmem_exit(0);
	rmdir(datadir_.c_str());
	DataDir = nullptr;
	SignalLayerTest::TearDown();
}

std::vector<std::string>
SegmentTest::segment_args() const
{
	char		addr[32];

	snprintf(addr, sizeof addr, "%p", static_cast<void *>(header_));
	return {addr, std::to_string(UsedShmemSegID), std::to_string(UsedShmemLockID)};
}

char *
attach_segment(char **argv)
{
	UsedShmemSegAddr = reinterpret_cast<void *>(strtoul(argv[1], nullptr, 16));
	UsedShmemSegID = atoi(argv[2]);
	UsedShmemLockID = atoi(argv[3]);
	VQSharedMemoryReAttach();
	return static_cast<char *>(UsedShmemSegAddr) + MAXALIGN(sizeof(SharedMemoryHeader));
}
