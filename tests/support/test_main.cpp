/*
 * Entry of every unit-test program.  A server process installs its terminate
 * handler and creates its root memory context before anything else
 * allocates; the tests do the same, so that each test program behaves like a
 * freshly started server process.  Started as a test child
 * (vq_test_child.h), it runs that routine instead of the tests.  Its
 * executable is placed in the build tree's "bin", so that the installation
 * directories are found there (the share directory with the zone and
 * abbreviation files the build copies, and the package library directory
 * with the system's plug-ins, as the server takes it at start).
 */
#include <gtest/gtest.h>

#include "vortaq.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_strings.h"
#include "port/vq_terminate.h"
#include "utils/memutils.h"
#include "vq_test_child.h"
#include "vq_test_shard.h"

int main(int argc, char **argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	strlcpy(my_exec_path, VQ_BUILD_DIR "/bin/vortaq", MAXVQPATH);
	get_pkglib_path(my_exec_path, pkglib_path);
	vq_test_maybe_run_child(argc, argv);
	::testing::InitGoogleTest(&argc, argv);
	vq_test_drop_shard_variables_once_picked();
	return RUN_ALL_TESTS();
}
