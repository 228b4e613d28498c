/*
 * ipc_test_support.h
 *	  Helpers of the port-layer tests: a fresh signal layer per test, a
 *	  scratch data directory, and children that signal the test process.
 */
#ifndef VQ_IPC_TEST_SUPPORT_H
#define VQ_IPC_TEST_SUPPORT_H

#include "vq_test.h"
#include "vq_test_child.h"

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

/* A new empty directory under the test area; removed by the caller or left for inspection. */
std::string make_scratch_dir(const char *tag);

/* Starts a child that sends `signo` to this process after `delay_ms`. */
pid_t		send_signal_later(int signo, int delay_ms);

/* Milliseconds of the monotonic clock. */
long		monotonic_ms();

#endif							/* VQ_IPC_TEST_SUPPORT_H */
