/*
 * password_roles_child.cpp
 *	  A child routine of this test program that the end-to-end checks of
 *	  client authentication (tests/cli/client_auth.py) run to give a copy
 *	  of the test cluster roles with passwords, until the role commands
 *	  exist:
 *
 *	    test_backend_libwq --vq-test-child=write_password_roles DATADIR \
 *	        NAME PASSWORD VALID_UNTIL_SECONDS...
 *
 * VALID_UNTIL_SECONDS is an offset from now ("-" for none).  The rows are
 * written the way cluster creation writes the catalogs (bootstrap mode, no
 * WAL), flushed, and the cluster is left shut down cleanly, so that a
 * server starts on it as on any other.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_child.h"
#include "vq_test_wal.h"
#include "../access/transam/wal_buffer_support.h"

#include "access/xlog.h"
#include "access/xlog_shared.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "utils/guc.h"
#include "utils/relcache.h"
#include "utils/timestamp.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr Oid kTemplate1 = database_oid::template1;
constexpr Oid kFirstRole = 17100;

VQ_TEST_CHILD(write_password_roles)
{
	CHILD_CHECK(argc >= 2 && (argc - 2) % 3 == 0);

	static std::string dir = argv[1];

	CHILD_CHECK(chdir(dir.c_str()) == 0);
	CHILD_CHECK(access(XLOG_CONTROL_FILE, F_OK) == 0);

	InitializeGUCOptions();
	DataDir = dir.data();
	MaxConnections = 10;
	MaxBackends = 0;
	InitializeMaxBackends();
	IsUnderVqmaster = false;
	Mode = PROCESSING_BOOTSTRAP;
	CreateSharedMemoryAndSemaphores(true, 0);
	XLogCtl->ThisTimeLineID = 1;
	XLogCtl->SharedRecoveryInProgress = false;
	vq_test_startup_wal();
	MyProcPid = getpid();
	InitProcess();
	vq_test_cluster_database(kTemplate1);
	vq_test_become_session(kTemplate1, false);
	vq_test_start_relation_cache(true);

	static std::vector<std::string> texts;
	static std::vector<int64> times;

	texts.reserve(static_cast<size_t>(argc));
	times.reserve(static_cast<size_t>(argc));
	vq_test_catalog_in_bootstrap([&] {
		for (int i = 2; i + 2 < argc; i += 3)
		{
			VqTestRoleRow row{.oid = kFirstRole + static_cast<Oid>(i), .name = argv[i]};

			texts.push_back(argv[i + 1]);
			row.password = texts.back().c_str();
			if (strcmp(argv[i + 2], "-") != 0)
			{
				times.push_back(GetCurrentTimestamp() + int64{atoi(argv[i + 2])} * 1000000);
				row.validuntil = &times.back();
			}
			vq_test_catalog_add_role(row);
		}
	});
	FlushDatabaseBuffers(kTemplate1);
	FlushDatabaseBuffers(InvalidOid);
	/* The server builds its relation caches from the rows: the writer's init files go. */
	(void) unlink("global/" RELCACHE_INIT_FILENAME);
	(void) unlink(("base/" + std::to_string(kTemplate1) + "/" RELCACHE_INIT_FILENAME).c_str());
	ControlFile->state = DB_SHUTDOWNED;
	UpdateControlFile();
	proc_exit(0);
}

}							/* namespace */
