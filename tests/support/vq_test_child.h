/*
 * vq_test_child.h
 *	  Child processes for the tests, started the way the supervisor starts
 *	  its children: the test program runs itself again as
 *	  "<program> --vq-test-child=<name> <args>...", with every signal
 *	  blocked and only the descriptors it is handed, and the new instance
 *	  runs the routine registered under that name instead of the tests.
 *	  The routine's result is the child's exit status.
 */
#ifndef VQ_TEST_CHILD_H
#define VQ_TEST_CHILD_H

#include "vq_test_time.h"

#include <sys/types.h>

#include <string>
#include <vector>

/* argv[0] is the routine's name, then the arguments given at the start. */
typedef int (*VqTestChildRoutine) (int argc, char **argv);

struct VqTestChildRegistration
{
	VqTestChildRegistration(const char *name, VqTestChildRoutine routine);
};

/* Defines a child routine: VQ_TEST_CHILD(name) { ...; return 0; } */
#define VQ_TEST_CHILD(name) \
	static int name(int argc, char **argv); \
	static const VqTestChildRegistration name##_registration(#name, name); \
	static int name(int argc, char **argv)

/* In a child routine: ends it with a failure status and says why on standard error. */
#define CHILD_CHECK(cond) \
	do { \
		if (!(cond)) \
		{ \
			fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, #cond); \
			return 99; \
		} \
	} while (0)

/* Called by the test entry: runs the child routine and exits when asked to be one. */
void		vq_test_maybe_run_child(int argc, char **argv);

/* Starts the routine `name` in a new instance of the test program. */
pid_t		vq_test_start_child(const char *name, const std::vector<std::string> &args = {},
								const std::vector<int> &handover_fds = {});

/*
 * Every timeout_ms below is the bound on an idle machine: the wait lasts
 * up to timeout_ms times the factor of vq_test_time.h.  A deadline is a
 * time of the monotonic clock (monotonic_ms), taken with vq_test_deadline,
 * which scales.
 */

/* Milliseconds of the monotonic clock. */
long		monotonic_ms();

/* The deadline timeout_ms (scaled) from now. */
long		vq_test_deadline(long timeout_ms);

/*
 * Waits at most timeout_ms for the child and returns its wait status; a
 * child still running then is killed and -1 returned.
 */
int			vq_test_wait_child(pid_t pid, int timeout_ms = 20000);
int			vq_test_wait_child_until(pid_t pid, long deadline);

/*
 * Waits at most timeout_ms for fd to become readable (or hung up), going on
 * after signals: the signal layer's handlers do not restart system calls.
 * Returns 1 when it did, 0 when the time ran out, -1 on another error.
 */
int			vq_test_wait_readable(int fd, int timeout_ms);
int			vq_test_wait_readable_until(int fd, long deadline);

/* The exit code of a child that exited normally, -1 otherwise (killed, timed out). */
int			vq_test_exit_code(int wait_status);

/*
 * For a test that depends on what a process does once in its life (start-up
 * completed, a registry that only grows, a setting it keeps for good):
 * runs the calling test again, alone, in a new instance of the test program
 * and says whether the caller is that instance.  A test so run begins with
 *
 *		if (!vq_test_in_fresh_process())
 *			return;
 *
 * Its body then runs only in the new instance, which reports its failures
 * on the shared output as any test does; the calling test fails when the
 * instance does.
 */
bool		vq_test_in_fresh_process();

/*
 * Kills and collects a child that is still running when the test leaves
 * early (a failed ASSERT), so that no child outlives its test.  wait()
 * collects it normally and returns vq_test_wait_child's status.
 */
class VqTestChildGuard
{
public:
	explicit VqTestChildGuard(pid_t pid) : pid_(pid) {}
	~VqTestChildGuard();
	VqTestChildGuard(const VqTestChildGuard &) = delete;
	VqTestChildGuard &operator=(const VqTestChildGuard &) = delete;

	int			wait(int timeout_ms = 20000);
	pid_t		pid() const { return pid_; }

private:
	pid_t		pid_;
};

#endif							/* VQ_TEST_CHILD_H */
