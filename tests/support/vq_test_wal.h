/*
 * vq_test_wal.h
 *	  Data-directory set-up for tests that create shared memory (creating
 *	  the WAL's shared state reads the control file, so a test directory
 *	  needs one), and for tests of the WAL itself: a fixture with a freshly
 *	  bootstrapped log, and a small walker over the segment files that
 *	  reassembles records and checks their CRC independently of the WAL
 *	  reader.
 */
#ifndef VQ_TEST_WAL_H
#define VQ_TEST_WAL_H

#include "multiproc.h"
#include "vq_test_fixture.h"

#include <string>
#include <unistd.h>
#include <vector>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_shared.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"

/*
 * Writes a valid control file (a freshly bootstrapped cluster's, without
 * WAL) as "<dir>/global/vq_control", creating "global" when missing.
 */
void		vq_test_write_control_file(const std::string &dir);

/*
 * In the current directory (the data directory), with shared memory
 * created in bootstrap processing mode: makes the WAL, status-log and
 * other directories start-up looks into, replaces any control file with
 * the one BootStrapXLOG writes along with segment 1, leaves bootstrap mode
 * and runs start-up (StartupXLOG) over the cleanly shut down cluster, which
 * puts it in production with insertion after the bootstrap checkpoint.
 */
void		vq_test_bootstrap_wal(void);

/*
 * In the current directory, a cleanly shut down cluster, with shared memory
 * created: leaves bootstrap processing mode and runs start-up
 * (StartupXLOG), which finds nothing to replay and puts the cluster in
 * production with insertion after its last checkpoint.
 */
void		vq_test_startup_wal(void);

/*
 * StartWal bootstraps WAL (segment 1, control file) in the harness's data
 * directory and starts insertion in this process; children started after
 * it insert too.  fsync is off unless a test turns it on (children take
 * this process's fsync and wal_sync_method when they start).
 */
class WalTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		saved_fsync_ = enableFsync;
		saved_sync_method_ = sync_method;
		saved_last_rec_end_ = XactLastRecEnd;
		enableFsync = false;
	}
	void StartWal()
	{
		Mode = PROCESSING_BOOTSTRAP;
		StartSharedMemory();
		vq_test_bootstrap_wal();
	}
	/*
	 * The same over a copy of the run's cluster (vq_test_fixture.h) made in
	 * the harness's data directory, template1 cloned as database db (unless
	 * db is 1): its control file, WAL and catalogs are the cluster's.
	 * False, after a failed expectation, when there is no copy.
	 */
	bool StartClusterWal(Oid db)
	{
		if (!vq_test_fixture_copy_here(db))
			return false;
		Mode = PROCESSING_BOOTSTRAP;
		StartSharedMemory();
		vq_test_startup_wal();
		return true;
	}
	void TearDown() override
	{
		Mode = PROCESSING_NORMAL;
		MultiProcTest::TearDown();
		enableFsync = saved_fsync_;
		sync_method = saved_sync_method_;
		/*
		 * The end of this process's last record points into the WAL that
		 * ends with the test; left set, the next commit without an id would
		 * hand it to the WAL of a segment that is gone.
		 */
		XactLastRecEnd = saved_last_rec_end_;
	}

private:
	bool		saved_fsync_ = true;
	int			saved_sync_method_ = 0;
	WalPosition saved_last_rec_end_ = 0;
};

/* One record as stored: where it starts and ends, its header and its body after the header. */
struct StoredRecord
{
	WalPosition start = 0;
	WalPosition end = 0;		/* after its last byte, not aligned */
	WalRecordHeader header{};
	std::string body;
	bool		crc_ok = false;
};

/* The bytes of WAL page pagebegin from the segment files (timeline 1). */
std::string wal_page(WalPosition pagebegin);

/* The page header of the page that starts at pagebegin. */
WalPageHeaderData wal_page_header(WalPosition pagebegin);

/* Reads the record that starts at pos (following it over pages). */
StoredRecord wal_record_at(WalPosition pos);

/* The stream position after pos skipping a page header when pos is at a page start. */
WalPosition wal_skip_page_header(WalPosition pos);

/* The WAL reader's page callback over the segment files of timeline 1 in the data directory. */
int			vq_test_read_wal_page(WalReaderState *state, WalPosition targetPagePtr, int reqLen,
								  WalPosition targetRecPtr, char *readBuf, TimeLineID *pageTLI);

/* A piece of main data. */
WalRecordPiece wal_piece(const std::string &bytes, Buffer buffer = 0, bool buffer_std = false,
						 WalRecordPiece *next = nullptr);

/* Inserts one XLOG-manager record of kind 0x20 with the given body; returns its end. */
WalPosition wal_insert_bytes(const std::string &body);


#endif /* VQ_TEST_WAL_H */
