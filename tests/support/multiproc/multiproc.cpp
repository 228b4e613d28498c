/*
 * multiproc.cpp
 *	  The multi-process test harness (multiproc.h).
 *
 * The launcher writes a parameter block (settings, the segment's address
 * and descriptor, the shared addresses a child cannot find by name, the
 * child's supervisor slot) into a memory file that the child inherits; the
 * child reads it, re-attaches the segment, runs the same shared-memory
 * initialisation as every server child and then its role.  The role's
 * result goes through proc_exit, so the child's exit callbacks give back
 * what it took, as in a server child.
 */
#include "multiproc.h"

#include "guc_test_support.h"
#include "vq_test_dirs.h"
#include "vq_test_ipc.h"
#include "vq_test_wal.h"

#include "access/xlog_shared.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/backendid.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/vq_shmem.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "vqmaster/autovacuum.h"

#include <csignal>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

const char kAreaName[] = "multiproc test area";

struct ParameterBlock
{
	MultiProcSettings settings;
	size_t		area_size;
	void	   *segment_address;
	int			segment_fd;
	int			segment_lock_fd;
	ShmemHandover handover;
	int			child_slot;
	pid_t		supervisor_pid;
	char		role[64];
};

struct RoleEntry
{
	MultiProcRole role;
	MultiProcKind kind;
};

std::map<std::string, RoleEntry> &
roles()
{
	static std::map<std::string, RoleEntry> table;

	return table;
}

void	   *shared_area = nullptr;

void *
find_area(size_t size)
{
	bool		found;

	return ShmemInitStruct(kAreaName, size, &found);
}

/*
 * After the segment is detached the test process is again one without
 * shared memory, as before the test: the pointers by which the server code
 * tells whether the segment and the process records exist are cleared, so
 * that later tests of the program take the paths of a process on its own
 * instead of following them into the unmapped segment.  (A test that needs
 * a process where no segment ever was runs in a new instance of the
 * program.)
 */
void
forget_shared_memory(void)
{
	ShmemSegHdr = nullptr;
	ShmemBase = nullptr;
	ShmemEnd = nullptr;
	ProcGlobal = nullptr;
	AuxiliaryProcs = nullptr;
}

}								/* namespace */

MultiProcRoleRegistration::MultiProcRoleRegistration(const char *name, MultiProcRole role,
													 MultiProcKind kind)
{
	roles()[name] = {role, kind};
}

void *
multiproc_shared_area(void)
{
	return shared_area;
}

/*
 * The entry of every harness child: argv is "multiproc_child", the
 * descriptor of the parameter block, then the role's arguments.
 */
VQ_TEST_CHILD(multiproc_child)
{
	ParameterBlock block;
	int			fd = atoi(argv[1]);

	CHILD_CHECK(pread(fd, &block, sizeof(block), 0) == static_cast<ssize_t>(sizeof(block)));
	close(fd);

	auto		it = roles().find(block.role);

	CHILD_CHECK(it != roles().end());

	vqwin32_signal_initialize();
	wqsignal(SIGUSR1, procsignal_sigusr1_handler);

	apply_small_cluster_settings(block.settings);
	enableFsync = block.settings.fsync;
	sync_method = block.settings.sync_method;
	IsUnderVqmaster = true;
	VqmasterPid = block.supervisor_pid;
	MyVqChildSlot = block.child_slot;

	UsedShmemSegAddr = block.segment_address;
	UsedShmemSegID = block.segment_fd;
	UsedShmemLockID = block.segment_lock_fd;
	VQSharedMemoryReAttach();
	InitShmemAccess(static_cast<SharedMemoryHeader *>(UsedShmemSegAddr));
	RestoreShmemHandover(&block.handover);

	/* A record first: finding the structures may wait for a lightweight lock. */
	if (it->second.kind == MultiProcKind::Auxiliary)
		InitAuxiliaryProcess();
	else
	{
		am_autovacuum_worker = (it->second.kind == MultiProcKind::AutovacuumWorker);
		InitProcess();
	}
	CreateSharedMemoryAndSemaphores(false, 0);
	/* A session or worker then joins the process array, as its start-up does. */
	if (it->second.kind != MultiProcKind::Auxiliary)
		InitProcessPhase2();
	shared_area = find_area(block.area_size);

	/* argv[1] becomes the role's name: the role sees its own arguments after it. */
	argv[1] = block.role;
	return it->second.role(argc - 1, argv + 1);
}

void
MultiProcTest::SetUp()
{
	ContextTest::SetUp();
	/* Creating shared memory publishes settings (wal_buffers, data_checksums): the registry must exist. */
	ensure_guc_registry();
	/* What StartSharedMemory changes, put back at the end. */
	saved_settings_ = SavedClusterSettings();
	saved_under_vqmaster_ = IsUnderVqmaster;
	saved_vqmaster_pid_ = VqmasterPid;
	MyProcPid = getpid();
	vqwin32_signal_initialize();
	datadir_ = make_scratch_dir("multiproc");
	ASSERT_FALSE(datadir_.empty());
	DataDir = datadir_.data();
	/* A server process runs in its data directory, which holds a control file; children inherit both. */
	vq_test_write_control_file(datadir_);
	ASSERT_NE(getcwd(saved_cwd_, sizeof(saved_cwd_)), nullptr);
	ASSERT_EQ(chdir(DataDir), 0);
}

void
MultiProcTest::StartSharedMemory()
{
	apply_small_cluster_settings(settings_);
	IsUnderVqmaster = false;
	VqmasterPid = getpid();
	CreateSharedMemoryAndSemaphores(false, 0);
	/* No start-up runs over the harness's cluster: it is in production from the start, on timeline 1. */
	XLogCtl->ThisTimeLineID = 1;
	XLogCtl->SharedRecoveryInProgress = false;
	area_ = find_area(area_size_);
	memset(area_, 0, area_size_);
	shared_area = area_;
	started_ = true;
}

int
MultiProcTest::StartRole(const std::string &role, const std::vector<std::string> &args)
{
	EXPECT_TRUE(started_) << "StartSharedMemory first";

	ParameterBlock block;

	memset(static_cast<void *>(&block), 0, sizeof(block));
	block.settings = settings_;
	block.settings.fsync = enableFsync;
	block.settings.sync_method = sync_method;
	block.area_size = area_size_;
	block.segment_address = UsedShmemSegAddr;
	block.segment_fd = UsedShmemSegID;
	block.segment_lock_fd = UsedShmemLockID;
	SaveShmemHandover(&block.handover);
	block.child_slot = AssignVqmasterChildSlot();
	block.supervisor_pid = getpid();
	strncpy(block.role, role.c_str(), sizeof(block.role) - 1);

	/* The block's descriptor is the only one handed over besides the inherited ones. */
	int			fd = memfd_create("multiproc parameters", MFD_CLOEXEC);

	EXPECT_GE(fd, 0);
	EXPECT_EQ(pwrite(fd, &block, sizeof(block), 0), static_cast<ssize_t>(sizeof(block)));

	std::vector<std::string> child_args = {std::to_string(fd)};

	child_args.insert(child_args.end(), args.begin(), args.end());
	pid_t		pid = vq_test_start_child("multiproc_child", child_args, {fd});

	close(fd);
	EXPECT_GT(pid, 0) << "starting role " << role;
	children_.push_back({role, pid, block.child_slot, false, {}});
	return static_cast<int>(children_.size()) - 1;
}

RoleResult
MultiProcTest::Collect(Child &child, long deadline)
{
	if (child.collected)
		return child.result;

	RoleResult &r = child.result;

	r.role = child.role;
	r.pid = child.pid;
	if (child.pid > 0)
	{
		int			status = vq_test_wait_child_until(child.pid, deadline);

		if (status == -1)
			ADD_FAILURE() << "role " << child.role << " (pid " << child.pid
				<< ") did not end in time and was killed";
		r.exit_code = vq_test_exit_code(status);
		r.slot_clean = ReleaseVqmasterChildSlot(child.slot);
	}
	child.collected = true;
	return r;
}

RoleResult
MultiProcTest::WaitOne(int index, int timeout_ms)
{
	return Collect(children_.at(index), vq_test_deadline(Max(timeout_ms, 1)));
}

std::vector<RoleResult>
MultiProcTest::WaitAll(int timeout_ms)
{
	std::vector<RoleResult> results;
	long		deadline = vq_test_deadline(Max(timeout_ms, 1));

	for (Child &child : children_)
		results.push_back(Collect(child, deadline));
	children_.clear();
	return results;
}

void
MultiProcTest::TearDown()
{
	/* Children of a test that failed early: none may outlive it. */
	for (const Child &child : children_)
		if (child.pid > 0 && !child.collected)
			vq_test_wait_child(child.pid, 0);
	children_.clear();

	if (started_)
	{
		shmem_exit(0);
		forget_shared_memory();
	}
	started_ = false;
	saved_settings_.restore();
	IsUnderVqmaster = saved_under_vqmaster_;
	VqmasterPid = saved_vqmaster_pid_;
	area_ = nullptr;
	shared_area = nullptr;
	EXPECT_EQ(chdir(saved_cwd_), 0);
	remove_scratch_dir(datadir_);
	DataDir = nullptr;
	ContextTest::TearDown();
}
