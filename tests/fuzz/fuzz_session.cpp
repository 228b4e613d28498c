/*
 * fuzz_session.cpp
 *	  A fuzz target's process as a session of template1 on its own copy of
 *	  the run's cluster (fuzz_session.h).
 */
#include "vortaq.h"

#include "fuzz_session.h"

#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_dirs.h"
#include "vq_test_fixture.h"
#include "vq_test_replay.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "port/path.h"
#include "port/vq_strings.h"
#include "port/vq_terminate.h"
#include "storage/ipc.h"
#include "utils/memutils.h"

namespace
{

/* The directory that holds this process's copy of the cluster. */
std::string scratch;

/* The copy itself, the process's data directory. */
std::string datadir;

/* Last of all at exit, once the session is gone: the copy goes. */
void
remove_copy(void)
{
	remove_scratch_dir(scratch);
}

/*
 * First of the shared-memory callbacks at exit: the open transaction ends
 * and the session's locks go, as a session's end does before the process
 * record is given back.
 */
void
end_session(int code, Datum arg)
{
	(void) code;
	(void) arg;
	AbortOutOfAnyTransaction();
	LockReleaseAll(DEFAULT_LOCKMETHOD, true);
}

}								/* namespace */

MemoryContext
vq_fuzz_become_catalog_session(void)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	/* The installation directories of the build tree, as the unit tests find them. */
	strlcpy(my_exec_path, VQ_BUILD_DIR "/bin/vortaq", MAXVQPATH);
	get_pkglib_path(my_exec_path, pkglib_path);

	if (vq_test_fixture_path().empty())
	{
		fprintf(stderr, "VQ_TEST_CLUSTER names no cluster: run the fuzz target through ctest\n");
		exit(1);
	}
	scratch = make_scratch_dir("fuzz");
	if (scratch.empty())
	{
		fprintf(stderr, "could not make a scratch directory under VQ_TEST_TMPDIR\n");
		exit(1);
	}
	/* Registered before any exit callback of the server, so that it runs after them. */
	atexit(remove_copy);
	datadir = scratch + "/data";
	if (!vq_test_fixture_copy(datadir))
	{
		fprintf(stderr, "could not copy the test cluster to \"%s\"\n", datadir.c_str());
		exit(1);
	}

	vq_test_become_standalone(datadir.c_str());
	vq_test_startup_wal();
	InitProcessPhase2();
	if (!vq_test_ensure_stat_socket())
	{
		fprintf(stderr, "could not make the statistics socket\n");
		exit(1);
	}
	vq_test_become_session(1, false);
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);
	MyDatabaseTableSpace = tablespace_oid::vq_default;
	SetDatabasePath("base/1");
	RelationMapInitialize();
	RelationMapInitializePhase2();
	RelationMapInitializePhase3();
	Mode = PROCESSING_NORMAL;
	vq_test_start_relation_cache(false);
	on_shmem_exit(end_session, 0);

	MemoryContext input_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);

	SwitchToMemoryContext(input_context);
	vq_test_start_command();
	return input_context;
}

void
vq_fuzz_recover(MemoryContext input_context)
{
	SwitchToMemoryContext(input_context);
	FlushErrorState();
	vq_test_abort_command();
	vq_test_start_command();
}
