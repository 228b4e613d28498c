/*
 * multiproc.h
 *	  The multi-process test harness: a test plays the supervisor, creates
 *	  the shared-memory segment the way the supervisor does, and starts child
 *	  processes the way the supervisor does (a new instance of the program
 *	  through the port layer's child start, every signal blocked, a
 *	  parameter block in an inherited descriptor, the segment re-attached at
 *	  its fixed address).  Each child runs a scripted role; the harness
 *	  collects exit codes and fails the test when a child hangs.
 *
 * How a test uses it:
 *
 *		VQ_MULTIPROC_ROLE(bump_counter)		// runs in each child
 *		{
 *			auto *c = static_cast<Counter *>(multiproc_shared_area());
 *			...
 *			return 0;		// the exit status; CHILD_CHECK(cond) fails with 99
 *		}
 *
 *		class CounterTest : public MultiProcTest {};
 *		TEST_F(CounterTest, Exact)
 *		{
 *			StartSharedMemory();			// after changing settings_, if needed
 *			for (int i = 0; i < 8; i++)
 *				StartRole("bump_counter", {"1000"});
 *			for (const RoleResult &r : WaitAll())
 *				EXPECT_EQ(r.exit_code, 0) << r.role;
 *		}
 *
 * A child takes its process record before it finds the shared structures,
 * as a server child does (finding them takes a lightweight lock, and
 * waiting for one needs a record): a session record for VQ_MULTIPROC_ROLE,
 * an autovacuum worker's for VQ_MULTIPROC_AUTOVACUUM_ROLE, an auxiliary
 * record for VQ_MULTIPROC_AUX_ROLE.  A child that gets none ends with the
 * FATAL of the record's Part (exit status 1) before its role runs.  Session
 * and autovacuum children then enter the process array (InitProcessPhase2),
 * so snapshots and process lookups see them, and leave it at exit.
 *
 * Before the segment is made, the fixture sets small settings (settings_)
 * and MaxBackends from them; every child gets the same values.  A shared
 * area of area_size_ bytes ("multiproc test area", zero-filled) is created
 * in the segment for the test's own data; roles find it by the same name.
 * The fixture detaches everything at the end of each test, and every child
 * still running then is killed.
 */
#ifndef VQ_TEST_MULTIPROC_H
#define VQ_TEST_MULTIPROC_H

#include "small_cluster.h"
#include "vq_test.h"
#include "vq_test_child.h"

#include "port/vq_signal.h"

#include <string>
#include <sys/types.h>
#include <vector>

/* Settings that size shared memory, the same in the launcher and every child. */
struct MultiProcSettings : SmallClusterSettings
{
	/* Copied from the launching process when a child starts (not applied to the launcher). */
	bool		fsync = true;
	int			sync_method = 4;
};

struct RoleResult
{
	std::string role;
	pid_t		pid = 0;
	int			exit_code = -1;		/* -1: killed, crashed or hung */
	bool		slot_clean = false; /* the child marked its supervisor slot inactive */
};

typedef int (*MultiProcRole) (int argc, char **argv);

/* The process record a role's child takes. */
enum class MultiProcKind
{
	Session,
	AutovacuumWorker,
	Auxiliary,
};

struct MultiProcRoleRegistration
{
	MultiProcRoleRegistration(const char *name, MultiProcRole role, MultiProcKind kind);
};

/* Defines a role: argv[0] is its name, then the arguments given to StartRole. */
#define VQ_MULTIPROC_ROLE_OF_KIND(name, kind) \
	static int name(int argc, char **argv); \
	static const MultiProcRoleRegistration name##_role_registration(#name, name, kind); \
	static int name(int argc, char **argv)
#define VQ_MULTIPROC_ROLE(name) VQ_MULTIPROC_ROLE_OF_KIND(name, MultiProcKind::Session)
#define VQ_MULTIPROC_AUTOVACUUM_ROLE(name) \
	VQ_MULTIPROC_ROLE_OF_KIND(name, MultiProcKind::AutovacuumWorker)
#define VQ_MULTIPROC_AUX_ROLE(name) VQ_MULTIPROC_ROLE_OF_KIND(name, MultiProcKind::Auxiliary)

/*
 * Polls cond every millisecond, dispatching signals while it sleeps, until
 * it holds or timeout_ms (scaled, vq_test_time.h) have passed and it was
 * polled that many times; says whether it held.
 */
template<typename F>
bool
poll_until(F cond, int timeout_ms)
{
	const int	polls = vq_test_scaled_ms(timeout_ms);
	const long	deadline = monotonic_ms() + polls;

	for (int i = 0; i < polls || monotonic_ms() < deadline; i++)
	{
		if (cond())
			return true;
		vq_usleep(1000);
	}
	return false;
}

/* The test's shared area, in a role and in the test alike. */
void	   *multiproc_shared_area(void);

class MultiProcTest : public ContextTest
{
protected:
	void SetUp() override;
	void TearDown() override;

	/* Creates the segment and every shared structure, as the supervisor does. */
	void		StartSharedMemory();

	/*
	 * Assigns a supervisor child slot and starts `role` in a new child.
	 * Returns the index of its result in WaitAll's answer.
	 */
	int			StartRole(const std::string &role, const std::vector<std::string> &args = {});

	/*
	 * Waits for every child started so far, at most timeout_ms in all
	 * (scaled, vq_test_time.h); a child still running then is killed, and
	 * the test fails naming it.
	 */
	std::vector<RoleResult> WaitAll(int timeout_ms = 10000);

	/* Waits for one child (StartRole's index) alone; WaitAll then reports it again. */
	RoleResult	WaitOne(int index, int timeout_ms = 10000);

	MultiProcSettings settings_;
	size_t		area_size_ = 8192;
	void	   *area_ = nullptr;	/* the test's shared area, in this process */

private:
	struct Child
	{
		std::string role;
		pid_t		pid;
		int			slot;
		bool		collected = false;
		RoleResult	result;
	};

	RoleResult	Collect(Child &child, long deadline);

	std::vector<Child> children_;
	std::string datadir_;
	SavedClusterSettings saved_settings_;
	bool		saved_under_vqmaster_ = false;
	int			saved_vqmaster_pid_ = 0;
	char		saved_cwd_[1024] = "";
	bool		started_ = false;
};


#endif /* VQ_TEST_MULTIPROC_H */
