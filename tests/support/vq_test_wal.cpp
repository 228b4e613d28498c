/*
 * vq_test_wal.cpp
 *	  Control files, bootstrapped WAL and the segment walker of the tests
 *	  (vq_test_wal.h).
 */
#include "vortaq.h"

#include "vq_test_wal.h"

#include <sys/stat.h>
#include <unistd.h>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "common/vq_crc.h"

#include <fcntl.h>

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
	/* A control file written for shared memory alone (the harness's) gives way to the real one. */
	(void) unlink(XLOG_CONTROL_FILE);
	(void) mkdir("global", 0700);
	(void) mkdir(XLOGDIR, 0700);
	(void) mkdir(XLOG_ARCHIVE_STATUS_DIR, 0700);
	/* The status logs' directories, which cluster creation makes. */
	(void) mkdir("vq_clog", 0700);
	(void) mkdir("vq_subtrans", 0700);
	(void) mkdir("vq_multixact", 0700);
	(void) mkdir("vq_multixact/offsets", 0700);
	(void) mkdir("vq_multixact/members", 0700);
	/* What start-up looks into: prepared transactions, tablespaces, the databases' init files. */
	(void) mkdir("vq_twophase", 0700);
	(void) mkdir("vq_tblspc", 0700);
	(void) mkdir("base", 0700);
	BootStrapXLOG();
	vq_test_startup_wal();
}

void
vq_test_startup_wal(void)
{
	Mode = PROCESSING_NORMAL;

	/*
	 * A start-up of an earlier cluster in this process (an earlier test's)
	 * left its reading state behind, the timeline list in memory that is
	 * gone: start as a new process does.
	 */
	if (readFile >= 0)
		close(readFile);
	readFile = -1;
	readSource = XLOG_FROM_ANY;
	currentSource = XLOG_FROM_ANY;
	curFileTLI = 0;
	expectedTLEs = nullptr;
	InRecovery = false;

	/*
	 * The cluster is shut down cleanly at its last checkpoint: start-up
	 * finds nothing to replay and prepares insertion after that checkpoint,
	 * as in a stand-alone server.
	 */
	StartupXLOG();
}

int
vq_test_read_wal_page(WalReaderState *state, WalPosition targetPagePtr, int reqLen,
					  WalPosition targetRecPtr, char *readBuf, TimeLineID *pageTLI)
{
	(void) state;
	(void) targetRecPtr;
	char		path[MAXVQPATH];

	XLogFilePath(path, 1, XLByteToSeg(targetPagePtr));

	int			fd = open(path, O_RDONLY);

	if (fd < 0)
		return -1;

	ssize_t		n = pread(fd, readBuf, XLOG_BLCKSZ, XLogSegmentOffset(targetPagePtr));

	close(fd);
	if (n < reqLen)
		return -1;
	*pageTLI = 1;
	return static_cast<int>(n);
}

std::string
wal_page(WalPosition pagebegin)
{
	char		path[MAXVQPATH];
	std::string page(XLOG_BLCKSZ, '\0');

	XLogFilePath(path, 1, XLByteToSeg(pagebegin));
	int			fd = open(path, O_RDONLY);

	EXPECT_GE(fd, 0) << path;
	if (fd >= 0)
	{
		EXPECT_EQ(pread(fd, page.data(), XLOG_BLCKSZ, XLogSegmentOffset(pagebegin)), XLOG_BLCKSZ);
		close(fd);
	}
	return page;
}

WalPageHeaderData
wal_page_header(WalPosition pagebegin)
{
	WalPageHeaderData hdr;
	std::string page = wal_page(pagebegin);

	memcpy(&hdr, page.data(), sizeof(hdr));
	return hdr;
}

WalPosition
wal_skip_page_header(WalPosition pos)
{
	if (pos % XLOG_BLCKSZ == 0)
		pos += XLogPageHeaderSizeAt(pos);
	return pos;
}

StoredRecord
wal_record_at(WalPosition pos)
{
	StoredRecord rec;
	std::string bytes;
	uint32		need = SizeOfWalRecordHeader;

	rec.start = pos;
	while (bytes.size() < need)
	{
		pos = wal_skip_page_header(pos);

		WalPosition pagebegin = pos - pos % XLOG_BLCKSZ;
		std::string page = wal_page(pagebegin);
		size_t		off = pos % XLOG_BLCKSZ;
		size_t		take = std::min<size_t>(XLOG_BLCKSZ - off, need - bytes.size());

		bytes.append(page, off, take);
		pos += take;
		if (need == SizeOfWalRecordHeader && bytes.size() >= SizeOfWalRecordHeader)
		{
			memcpy(&rec.header, bytes.data(), sizeof(rec.header));
			need = rec.header.xl_tot_len;
			if (need < SizeOfWalRecordHeader || need > 64 * 1024 * 1024)
				return rec;
		}
	}
	rec.end = pos;
	rec.body = bytes.substr(SizeOfWalRecordHeader);

	uint32		crc = vq_crc32_update(VQ_CRC32_INIT, rec.body.data(), rec.body.size());

	crc = vq_crc32_update(crc, bytes.data(), SizeOfWalRecordCrcPart);
	rec.crc_ok = vq_crc32_final(crc) == rec.header.xl_crc;
	return rec;
}

WalRecordPiece
wal_piece(const std::string &bytes, Buffer buffer, bool buffer_std, WalRecordPiece *next)
{
	WalRecordPiece p;

	p.data = bytes.empty() ? nullptr : const_cast<char *>(bytes.data());
	p.len = static_cast<uint32>(bytes.size());
	p.buffer = buffer;
	p.buffer_std = buffer_std;
	p.next = next;
	return p;
}

WalPosition
wal_insert_bytes(const std::string &body)
{
	WalRecordPiece p = wal_piece(body);

	return XLogInsert(RM_XLOG_ID, XLOG_NOOP, &p);
}
