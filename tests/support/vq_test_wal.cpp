/*
 * vq_test_wal.cpp
 *	  Control files and bootstrapped WAL for tests (vq_test_wal.h).
 */
#include "vortaq.h"

#include "vq_test_wal.h"

#include <sys/stat.h>
#include <unistd.h>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"

void
vq_test_write_control_file(const std::string &dir)
{
	char		saved_cwd[MAXVQPATH];
	ControlFileData record = {};
	ControlFileData *saved = ControlFile;

	if (getcwd(saved_cwd, sizeof(saved_cwd)) == nullptr || chdir(dir.c_str()) != 0)
		abort();
	(void) mkdir("global", 0700);
	(void) unlink(XLOG_CONTROL_FILE);
	record.state = DB_SHUTDOWNED;
	ControlFile = &record;
	WriteControlFile();
	ControlFile = saved;
	if (chdir(saved_cwd) != 0)
		abort();
}

void
vq_test_bootstrap_wal(void)
{
	(void) mkdir("global", 0700);
	(void) mkdir(XLOGDIR, 0700);
	(void) mkdir(XLOG_ARCHIVE_STATUS_DIR, 0700);
	BootStrapXLOG();
	Mode = PROCESSING_NORMAL;
	XLogStartInsertionStandIn();
}
