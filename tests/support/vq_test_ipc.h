/*
 * vq_test_ipc.h
 *	  Helpers of the port-layer tests: a fresh signal layer per test, a
 *	  scratch data directory, and children that signal the test process.
 */
#ifndef VQ_TEST_IPC_H
#define VQ_TEST_IPC_H

#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_dirs.h"

#include "miscadmin.h"
#include "port/vq_signal.h"

#include <string>
#include <unistd.h>

/* Each test starts with its own signal layer and process id. */
class SignalLayerTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		MyProcPid = getpid();
		vqwin32_signal_initialize();
	}
};

/* A signal handler that counts its calls in handled_count. */
extern int	handled_count;
void		count_handler(int signo);

/* Starts a child that sends `signo` to this process after `delay_ms`. */
pid_t		send_signal_later(int signo, int delay_ms);

#endif							/* VQ_TEST_IPC_H */

#include "storage/vq_shmem.h"

/*
 * A segment of its own for each test, in a scratch data directory; the
 * children it starts re-attach with attach_segment.
 */
class SegmentTest : public SignalLayerTest
{
protected:
	void SetUp() override;
	void TearDown() override;

	/* Where the segment's space after the header starts. */
	char	   *space() const { return reinterpret_cast<char *>(header_) + MAXALIGN(sizeof(SharedMemoryHeader)); }

	/* The arguments that tell a child where the segment is. */
	std::vector<std::string> segment_args() const;

	SharedMemoryHeader *header_ = nullptr;
	std::string datadir_;
};

/* In a child: re-attaches the segment described by argv[1] and argv[2]. */
char	   *attach_segment(char **argv);
