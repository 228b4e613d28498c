/*
 * child_test.cpp
 *	  What a new instance of the program inherits from its starter: only
 *	  the descriptors handed over, whatever the server opened.
 */
#include "vq_test_ipc.h"

#include "port/vq_file.h"

#include <fcntl.h>
#include <poll.h>
#include "port/vq_child.h"

using ChildStart = ScratchDirTest;

/* argv: name, descriptor that must be open, descriptor that must not. */
VQ_TEST_CHILD(descriptor_child)
{
	CHILD_CHECK(fcntl(atoi(argv[1]), F_GETFD) >= 0);
	CHILD_CHECK(fcntl(atoi(argv[2]), F_GETFD) == -1 && errno == EBADF);
	return 0;
}

TEST_F(ChildStart, DescriptorsReachChildrenOnlyWhenHandedOver)
{
	std::string path = dir_ + "/f";
	int			kept = vqwin32_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
	int			private_fd = vqwin32_open(path.c_str(), O_RDONLY | VQ_O_SEQUENTIAL);

	ASSERT_GE(kept, 0);
	ASSERT_GE(private_fd, 0);
	EXPECT_TRUE(fcntl(private_fd, F_GETFD) & FD_CLOEXEC);
	pid_t		child = vq_test_start_child("descriptor_child",
											{std::to_string(kept), std::to_string(private_fd)},
											{kept});

	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(child)), 0);
	/* Handing it over changed nothing here. */
	EXPECT_TRUE(fcntl(kept, F_GETFD) & FD_CLOEXEC);

	/* Create with exclusive fails at once on an existing file. */
	errno = 0;
	EXPECT_EQ(vqwin32_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL), -1);
	EXPECT_EQ(errno, EEXIST);
	close(kept);
	close(private_fd);
}


TEST(ForkedChild, SignalSentAtOnceIsHandledOnceTheChildHasItsHandler)
{
	int			go[2];

	MyProcPid = getpid();
	vqwin32_signal_initialize();
	ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);

	/* Our own signal event must stay quiet: keep SIGCHLD from it meanwhile. */
	sigset_t	chld;
	sigset_t	saved;

	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	sigprocmask(SIG_BLOCK, &chld, &saved);

	pid_t		child = vq_fork_child();

	if (child == 0)
	{
		char		c;

		handled_count = 0;
		wqsignal(SIGUSR1, count_handler);
		while (read(go[0], &c, 1) < 0 && errno == EINTR)
			;
		InterruptCheck();
		_exit(handled_count == 1 && MyProcPid == getpid() ? 0 : 1);
	}
	ASSERT_GT(child, 0);
	ASSERT_EQ(kill(child, SIGUSR1), 0);
	ASSERT_EQ(write(go[1], "g", 1), 1);
	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(child)), 0);

	/* The child had a signal event of its own: nothing woke ours. */
	struct pollfd pfd = {vq_signal_event_fd(), POLLIN, 0};

	EXPECT_EQ(poll(&pfd, 1, 0), 0);
	sigprocmask(SIG_SETMASK, &saved, nullptr);
	close(go[0]);
	close(go[1]);
}
