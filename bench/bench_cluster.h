/*
 * bench_cluster.h
 *	  Shared memory for the benchmarks: without WAL, or a bootstrapped
 *	  cluster for the benchmarks that need WAL: shared memory
 *	  created as cluster creation creates it, then the WAL (segment 1 and
 *	  the control file), the commit log and the subtransaction map, and
 *	  start-up over the cleanly shut down cluster, which starts insertion
 *	  after the bootstrap checkpoint.  The data directory
 *	  is made under $VQ_BENCH_DIR (default /tmp) and removed when the
 *	  benchmark program ends.
 */
#ifndef VQ_BENCH_CLUSTER_H
#define VQ_BENCH_CLUSTER_H

#include "bench_main.h"
#include "small_cluster.h"
#include "vq_test_catalog.h"
#include "vq_test_storage.h"
#include "vq_test_xact.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_shared.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "common/rmtree.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "storage/shmem.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/portal.h"
#include "utils/resowner.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

/*
 * The sizes these benchmarks bootstrap with (room for 20 sessions, a
 * larger pool and WAL buffers); the sizes given as 0 are left as they are
 * before any setting is made.
 */
inline constexpr SmallClusterSettings vq_bench_cluster_settings = {
	.max_connections = 20,
	.autovacuum_max_workers = 1,
	.max_prepared_transactions = 0,
	.shared_buffers = 1024,
	.max_locks_per_transaction = 0,
	.wal_buffers = 64,
};

inline std::string vq_bench_datadir;
inline pid_t vq_bench_pid = 0;

/* At the program's exit (not a forked worker's): the data directory goes. */
inline void
vq_bench_remove_datadir()
{
	if (getpid() == vq_bench_pid && chdir("/") == 0)
		(void) rmtree(vq_bench_datadir.c_str(), true);
}

/*
 * A data directory of its own under $VQ_BENCH_DIR (default /tmp), made the
 * working directory and removed at the program's exit.
 */
inline void
vq_bench_make_datadir(const char *tag)
{
	vqwin32_signal_initialize();

	const char *base = getenv("VQ_BENCH_DIR");
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vq_bench_" + tag + "_XXXXXX";

	if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0)
		abort();
	vq_bench_datadir = tmpl;
	DataDir = vq_bench_datadir.data();
	vq_bench_pid = getpid();
	atexit(vq_bench_remove_datadir);
}

/* The zeroed shared area of area_size bytes the caller asked room for. */
inline void *
vq_bench_shared_area(Size area_size)
{
	bool		found;
	void	   *area = ShmemInitStruct("bench area", area_size, &found);

	memset(area, 0, area_size);
	return area;
}

/*
 * Shared memory without WAL, built as cluster creation builds it (which
 * reads no control file), with the settings the caller applied; returns
 * the shared area the caller asked room for with RequestAddinShmemSpace.
 * No start-up runs over it, so it is in production from the start, on
 * timeline 1: snapshots and the rest are taken as in a running server,
 * not as in recovery.
 */
inline void *
vq_bench_shared_memory(const char *tag, Size area_size)
{
	vq_bench_make_datadir(tag);
	Mode = PROCESSING_BOOTSTRAP;
	CreateSharedMemoryAndSemaphores(false, 0);
	Mode = PROCESSING_NORMAL;
	XLogCtl->ThisTimeLineID = 1;
	XLogCtl->SharedRecoveryInProgress = false;
	return vq_bench_shared_area(area_size);
}

/*
 * After shared memory exists: the directory of database 5, the file layer,
 * the storage manager and this process's buffer access with a resource
 * owner, for the benchmarks that read relation pages through the pool.
 */
inline void
vq_bench_buffer_access()
{
	mkdir("base", 0700);
	mkdir("base/5", 0700);
	InitFileAccess();
	smgrinit();
	InitBufferPoolAccess();
	CurrentResourceOwner = ResourceOwnerCreate(nullptr, "bench");
}

/*
 * Bootstraps the cluster with the settings the caller applied (sizes,
 * fsync, sync method) and returns a zeroed shared area of area_size bytes,
 * which the caller asked room for with RequestAddinShmemSpace.
 */
inline void *
vq_bench_bootstrap_cluster(const char *tag, Size area_size)
{
	/*
	 * Start-up sets settings from the control file, which needs the
	 * settings built; the sizes, fsync and sync method the caller applied
	 * stay.
	 */
	const SavedClusterSettings sizes;
	const bool	fsync = enableFsync;
	const int	method = sync_method;

	InitializeGUCOptions();
	sizes.restore();
	enableFsync = fsync;
	sync_method = method;

	vq_bench_make_datadir(tag);
	Mode = PROCESSING_BOOTSTRAP;
	CreateSharedMemoryAndSemaphores(false, 0);
	for (const char *dir : {"global", XLOGDIR, XLOG_ARCHIVE_STATUS_DIR, "vq_clog", "vq_subtrans", "vq_multixact",
							"vq_multixact/offsets", "vq_multixact/members", "vq_twophase", "vq_tblspc",
							"base"})
		mkdir(dir, 0700);
	BootStrapXLOG();
	Mode = PROCESSING_NORMAL;
	/* A cleanly shut down cluster: start-up prepares insertion after the bootstrap checkpoint. */
	StartupXLOG();
	return vq_bench_shared_area(area_size);
}

/*
 * Once per program: a bootstrapped cluster with fsync off and a pool of
 * shared_buffers pages, and this process a standalone session of database
 * 5 with its record, WAL access, portals, the storage manager and buffers.
 */
inline void
vq_bench_start_session(const char *tag, int shared_buffers)
{
	static bool started = false;

	if (started)
		return;

	SmallClusterSettings settings = vq_bench_cluster_settings;

	settings.shared_buffers = shared_buffers;
	apply_small_cluster_settings(settings);
	enableFsync = false;
	(void) vq_bench_bootstrap_cluster(tag, 64);
	InitProcess();
	SharedInvalBackendInit(false);
	InitXLOGAccess();
	vq_test_enable_portals();
	ensure_storage_manager();
	InitBufferPoolAccess();
	MyDatabaseId = 5;
	started = true;
}

/*
 * The same session over a copy of the cluster the tests make (the one
 * VQ_TEST_CLUSTER names, else this build's test-cluster: run the tests, or
 * `ctest -R cluster_template1`, once first), as database 5 cloned from
 * template1, with the relation cache started from its catalogs; tables
 * are made with the tests' writer (vq_test_catalog.h).  A benchmark that
 * holds many locks in one transaction asks for a larger lock table
 * (max_locks_per_transaction; 0 keeps the usual size).
 */
inline void
vq_bench_start_cluster_session(const char *tag, int shared_buffers, int max_locks_per_transaction = 0)
{
	static bool started = false;

	if (started)
		return;

	SmallClusterSettings settings = vq_bench_cluster_settings;

	settings.shared_buffers = shared_buffers;
	if (max_locks_per_transaction != 0)
		settings.max_locks_per_transaction = max_locks_per_transaction;
	apply_small_cluster_settings(settings);
	enableFsync = false;

	const SavedClusterSettings sizes;

	InitializeGUCOptions();
	sizes.restore();
	enableFsync = false;
	const char *from = getenv("VQ_TEST_CLUSTER") != nullptr ? getenv("VQ_TEST_CLUSTER") : VQ_BENCH_CLUSTER;
	namespace fs = std::filesystem;
	std::error_code err;

	vq_bench_make_datadir(tag);
	/* The cluster's files, template1 again as database 5; the relation-cache init files are rebuilt. */
	fs::copy(from, ".", fs::copy_options::recursive | fs::copy_options::overwrite_existing, err);
	if (!err)
		fs::copy(std::string(from) + "/base/1", "base/5", fs::copy_options::recursive, err);
	if (err)
	{
		fprintf(stderr, "could not copy the test cluster %s (%s): run `ctest -R cluster_template1` first\n", from,
				err.message().c_str());
		exit(1);
	}
	for (const char *init : {"global/vq_internal.init", "base/1/vq_internal.init", "base/5/vq_internal.init"})
		(void) unlink(init);
	Mode = PROCESSING_BOOTSTRAP;
	CreateSharedMemoryAndSemaphores(false, 0);
	/* Shut down cleanly at its last checkpoint: start-up replays nothing. */
	Mode = PROCESSING_NORMAL;
	StartupXLOG();
	(void) vq_bench_shared_area(64);
	InitProcess();
	SharedInvalBackendInit(false);
	InitXLOGAccess();
	vq_test_enable_portals();
	ensure_storage_manager();
	InitBufferPoolAccess();
	MyDatabaseId = 5;
	if (CurrentResourceOwner == nullptr)
		CurrentResourceOwner = ResourceOwnerCreate(nullptr, "bench");
	vq_test_cluster_database(MyDatabaseId);
	vq_test_start_relation_cache(true);
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);
	started = true;
}

/*
 * The body of the fdatasync baseline: one 8 KB page rewritten in place in
 * the data directory and made durable per iteration, the rate a lone
 * committer's flush is measured against.
 */
inline void
vq_bench_fdatasync_8k(benchmark::State &state)
{
	int			fd = open("fdatasync_probe", O_RDWR | O_CREAT, 0600);
	alignas(8192) static char page[8192];

	if (fd < 0 || pwrite(fd, page, sizeof(page), 0) != static_cast<ssize_t>(sizeof(page)) ||
		fdatasync(fd) != 0)
		abort();
	for (auto _ : state)
	{
		page[0]++;
		if (pwrite(fd, page, sizeof(page), 0) != static_cast<ssize_t>(sizeof(page)) || fdatasync(fd) != 0)
			abort();
	}
	close(fd);
	unlink("fdatasync_probe");
	state.SetItemsProcessed(state.iterations());
}

/* A mutex that processes sharing the memory can lock: the baseline several benchmarks measure against. */
inline void
vq_bench_shared_mutex_init(pthread_mutex_t *mutex)
{
	pthread_mutexattr_t attr;

	pthread_mutexattr_init(&attr);
	pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
	pthread_mutex_init(mutex, &attr);
	pthread_mutexattr_destroy(&attr);
}

#endif							/* VQ_BENCH_CLUSTER_H */
