/*
 * controlfile_test.cpp
 *	  The control file: its layout on disk, rewrites in place, and every
 *	  check of reading it at start-up (a flipped byte anywhere, and each
 *	  mismatch of the build constants in the order they are checked).
 */
#include "vq_test_wal.h"
#include "vq_test_death.h"

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include "common/vq_crc.h"
#include "guc_test_support.h"
#include "storage/fd_fault.h"
#include "utils/elog.h"

namespace
{

/* The report a child process must end with: it exits 42 when it matches, 43 otherwise. */
struct ExpectedReport
{
	int			elevel;
	std::string message;
	std::string detail;
	std::string hint;
};

ExpectedReport expected_report;

void
expect_report_hook(ErrorData *edata)
{
	if (edata->elevel < FATAL)
		return;

	auto		text = [](const char *s) { return std::string(s ? s : ""); };
	bool		ok = edata->elevel == expected_report.elevel &&
		text(edata->message) == expected_report.message &&
		text(edata->detail) == expected_report.detail && text(edata->hint) == expected_report.hint;

	if (!ok)
		fprintf(stderr, "got level %d: %s | %s | %s\n", edata->elevel, text(edata->message).c_str(),
				text(edata->detail).c_str(), text(edata->hint).c_str());
	_exit(ok ? 42 : 43);
}

/* Runs ReadControlFile in a child; true when it ended with exactly the expected report. */
#define EXPECT_READ_REPORTS(level, msg, det, hnt) \
	do { \
		expected_report = {level, msg, det, hnt}; \
		EXPECT_EXIT({ emit_log_hook = expect_report_hook; ReadControlFile(); _exit(0); }, \
					testing::ExitedWithCode(42), ""); \
	} while (0)

std::string
read_file(const char *path)
{
	std::string bytes;
	int			fd = open(path, O_RDONLY);
	char		buf[65536];
	ssize_t		n;

	while (fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0)
		bytes.append(buf, n);
	if (fd >= 0)
		close(fd);
	return bytes;
}

void
write_at(const char *path, off_t offset, const void *data, size_t len)
{
	int			fd = open(path, O_WRONLY);

	ASSERT_GE(fd, 0);
	ASSERT_EQ(pwrite(fd, data, len, offset), (ssize_t) len);
	close(fd);
}

class ControlFileTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
	}

	/* The death tests fork this process, with its WAL as it is. */
	ScopedDeathTestStyle death_style_{"fast"};
};

const char *const kIncompatible = "database files are incompatible with server";
const char *const kMkcluster = "It looks like you need to vq_mkcluster.";
const char *const kRecompile = "It looks like you need to recompile or vq_mkcluster.";

}								/* namespace */

TEST_F(ControlFileTest, LayoutOnDisk)
{
	std::string bytes = read_file(XLOG_CONTROL_FILE);

	ASSERT_EQ(bytes.size(), 8192u);
	EXPECT_EQ(bytes.find_first_not_of('\0', sizeof(ControlFileData)), std::string::npos);

	ControlFileData cf;

	memcpy(&cf, bytes.data(), sizeof(cf));
	EXPECT_EQ(cf.crc, vq_crc32(bytes.data(), 228));
	EXPECT_EQ(cf.vq_control_version, 937u);
	EXPECT_EQ(cf.catalog_version_no, 201306122u);
	EXPECT_EQ(cf.maxAlign, 8u);
	EXPECT_EQ(cf.floatFormat, 1234567.0);
	EXPECT_EQ(cf.blcksz, 8192u);
	EXPECT_EQ(cf.relseg_size, 131072u);
	EXPECT_EQ(cf.xlog_blcksz, 8192u);
	EXPECT_EQ(cf.xlog_seg_size, 16777216u);
	EXPECT_EQ(cf.nameDataLen, 64u);
	EXPECT_EQ(cf.indexMaxKeys, 32u);
	EXPECT_EQ(cf.toast_max_chunk_size, 1996u);
	EXPECT_EQ(cf.enableIntTimes, true);
	EXPECT_EQ(cf.float4ByVal, true);
	EXPECT_EQ(cf.float8ByVal, false);
	EXPECT_EQ(cf.unloggedLSN, 1u);
	EXPECT_EQ(cf.checkPoint, 16777256u);

	/* The system identifier: the bootstrap time's seconds in its high half. */
	EXPECT_NEAR((double) (cf.system_identifier >> 32), (double) time(nullptr), 60.0);

	WalPosition redo;
	TimeLineID	tli;

	GetOldestRestartPoint(&redo, &tli);
	EXPECT_EQ(redo, 16777256u);
	EXPECT_EQ(tli, 1u);
	EXPECT_EQ(GetSystemIdentifier(), cf.system_identifier);
}

TEST_F(ControlFileTest, RewriteKeepsTheSizeAndFollowsTheSharedCopy)
{
	ControlFile->minRecoveryPoint = 0x12345678;
	ControlFile->state = DB_SHUTDOWNING;
	UpdateControlFile();

	std::string bytes = read_file(XLOG_CONTROL_FILE);

	ASSERT_EQ(bytes.size(), 8192u);
	EXPECT_EQ(0, memcmp(bytes.data(), ControlFile, sizeof(ControlFileData)));
	EXPECT_EQ(ControlFile->crc, vq_crc32(bytes.data(), 228));
}

TEST_F(ControlFileTest, ReadingPublishesTheChecksumState)
{
	for (uint32 version : {1u, 0u})
	{
		ControlFile->data_checksum_version = version;
		UpdateControlFile();
		ReadControlFile();
		EXPECT_EQ(DataChecksumsEnabled(), version != 0);
		EXPECT_STREQ(GetConfigOption("data_checksums", false, false), version ? "on" : "off");
	}
}

/* One changed byte anywhere in the record is caught, unless the version check fails first. */
TEST_F(ControlFileTest, AnyFlippedByteFailsTheChecksum)
{
	std::string original = read_file(XLOG_CONTROL_FILE);

	for (size_t offset = 0; offset < 228; offset++)
	{
		if (offset >= 8 && offset < 12)
			continue;			/* the version: its own checks come first */
		SCOPED_TRACE(offset);
		char		flipped = static_cast<char>(original[offset] ^ 0x10);

		write_at(XLOG_CONTROL_FILE, (off_t) offset, &flipped, 1);
		EXPECT_READ_REPORTS(FATAL, "incorrect checksum in control file", "", "");
		write_at(XLOG_CONTROL_FILE, (off_t) offset, &original[offset], 1);
	}
}

/* Each mismatch, in the order of the checks, with its detail and hint. */
TEST_F(ControlFileTest, EachMismatchHasItsReport)
{
	struct
	{
		const char *what;
		std::function<void(ControlFileData &)> change;
		const char *detail;
		const char *hint;
	}			cases[] = {
		{"byte-swapped version", [](ControlFileData &cf) { cf.vq_control_version = 937u * 65536u; },
		 "The database cluster was initialized with VQ_CONTROL_VERSION 61407232 (0x03a90000), but the "
		 "server was compiled with VQ_CONTROL_VERSION 937 (0x000003a9).",
		 "This could be a problem of mismatched byte ordering.  It looks like you need to vq_mkcluster."},
		{"other version", [](ControlFileData &cf) { cf.vq_control_version = 936; },
		 "The database cluster was initialized with VQ_CONTROL_VERSION 936, but the server was compiled "
		 "with VQ_CONTROL_VERSION 937.", kMkcluster},
		{"catalog version before alignment",
		 [](ControlFileData &cf) { cf.catalog_version_no = 201306120; cf.maxAlign = 4; },
		 "The database cluster was initialized with CATALOG_VERSION_NO 201306120, but the server was "
		 "compiled with CATALOG_VERSION_NO 201306122.", kMkcluster},
		{"alignment", [](ControlFileData &cf) { cf.maxAlign = 4; },
		 "The database cluster was initialized with MAXALIGN 4, but the server was compiled with "
		 "MAXALIGN 8.", kMkcluster},
		{"float format", [](ControlFileData &cf) { cf.floatFormat = 1234567.5; },
		 "The database cluster appears to use a different floating-point number format than the server "
		 "executable.", kMkcluster},
		{"float format NaN", [](ControlFileData &cf) { cf.floatFormat = std::nan(""); },
		 "The database cluster appears to use a different floating-point number format than the server "
		 "executable.", kMkcluster},
		{"page size", [](ControlFileData &cf) { cf.blcksz = 4096; },
		 "The database cluster was initialized with BLCKSZ 4096, but the server was compiled with "
		 "BLCKSZ 8192.", kRecompile},
		{"segment blocks", [](ControlFileData &cf) { cf.relseg_size = 1000; },
		 "The database cluster was initialized with RELSEG_SIZE 1000, but the server was compiled with "
		 "RELSEG_SIZE 131072.", kRecompile},
		{"WAL page size", [](ControlFileData &cf) { cf.xlog_blcksz = 16384; },
		 "The database cluster was initialized with XLOG_BLCKSZ 16384, but the server was compiled with "
		 "XLOG_BLCKSZ 8192.", kRecompile},
		{"WAL segment size", [](ControlFileData &cf) { cf.xlog_seg_size = 1 << 26; },
		 "The database cluster was initialized with XLOG_SEG_SIZE 67108864, but the server was compiled "
		 "with XLOG_SEG_SIZE 16777216.", kRecompile},
		{"name length", [](ControlFileData &cf) { cf.nameDataLen = 32; },
		 "The database cluster was initialized with NAMEDATALEN 32, but the server was compiled with "
		 "NAMEDATALEN 64.", kRecompile},
		{"index keys", [](ControlFileData &cf) { cf.indexMaxKeys = 16; },
		 "The database cluster was initialized with INDEX_MAX_KEYS 16, but the server was compiled with "
		 "INDEX_MAX_KEYS 32.", kRecompile},
		{"chunk size", [](ControlFileData &cf) { cf.toast_max_chunk_size = 2000; },
		 "The database cluster was initialized with TOAST_MAX_CHUNK_SIZE 2000, but the server was "
		 "compiled with TOAST_MAX_CHUNK_SIZE 1996.", kRecompile},
		{"timestamps", [](ControlFileData &cf) { cf.enableIntTimes = false; },
		 "The database cluster was initialized without HAVE_INT64_TIMESTAMP but the server was compiled "
		 "with HAVE_INT64_TIMESTAMP.", kRecompile},
		{"float4 by value", [](ControlFileData &cf) { cf.float4ByVal = false; },
		 "The database cluster was initialized without USE_FLOAT4_BYVAL but the server was compiled "
		 "with USE_FLOAT4_BYVAL.", kRecompile},
		{"float8 by value", [](ControlFileData &cf) { cf.float8ByVal = true; },
		 "The database cluster was initialized with USE_FLOAT8_BYVAL but the server was compiled "
		 "without USE_FLOAT8_BYVAL.", kRecompile},
	};
	ControlFileData good = *ControlFile;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		ControlFileData changed = good;

		c.change(changed);
		changed.crc = vq_crc32(&changed, 228);
		write_at(XLOG_CONTROL_FILE, 0, &changed, sizeof(changed));
		EXPECT_READ_REPORTS(FATAL, kIncompatible, c.detail, c.hint);
	}
	write_at(XLOG_CONTROL_FILE, 0, &good, sizeof(good));
}

TEST_F(ControlFileTest, MissingOrShortFileIsAPanic)
{
	ASSERT_EQ(rename(XLOG_CONTROL_FILE, "global/moved"), 0);
	EXPECT_READ_REPORTS(PANIC, "could not open control file \"global/vq_control\": No such file or directory",
						"", "");

	int			fd = open(XLOG_CONTROL_FILE, O_CREAT | O_WRONLY, 0600);

	ASSERT_EQ(write(fd, "short", 5), 5);
	close(fd);
	EXPECT_READ_REPORTS(PANIC, "could not read from control file: read only 5 of 232 bytes",
						"The control file \"global/vq_control\" is 5 bytes long, shorter than its structure.", "");
	ASSERT_EQ(rename("global/moved", XLOG_CONTROL_FILE), 0);
}

/* A new control file's name is durable only once its directory is: a failed flush of it stops the server. */
TEST_F(ControlFileTest, CreationFlushesTheDirectory)
{
	enableFsync = true;
	ASSERT_EQ(unlink(XLOG_CONTROL_FILE), 0);
	/* The file's own flush ("global/vq_control") is the first under "global", the directory's the second. */
	fd_fault_arm(FdFaultOp::Fsync, 2, EIO, "global");
	EXPECT_DEATH(WriteControlFile(), "could not fsync file \"global\": Input/output error");
	fd_fault_clear();
}
