/*
 * walreceiver_test.cpp
 *	  The WAL receiver's writes and syncs of received WAL under failures of
 *	  the file layer: ENOSPC and EIO at the write, the seek, the sync and the close
 *	  of a segment end the receiver with its PANIC (the supervisor then
 *	  restarts the standby's processes), and nothing that was not synced
 *	  is ever published to the startup process or reported to the primary
 *	  as flushed.
 */
#include "vq_test.h"
#include "vq_test_wal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "replication/replmsg.h"
#include "replication/walreceiver.h"
#include "storage/fd_fault.h"
#include "utils/elog.h"
#include "utils/guc.h"

namespace
{

constexpr char kReplies[] = "walreceiver_replies";
constexpr Size kChunk = 8192;

/* The primary's side: every status reply's flush position, appended to a file the parent reads. */
void
record_reply(const char *buffer, int nbytes)
{
	if (nbytes < 17 || buffer[0] != 'r')
		return;

	const int	fd = open(kReplies, O_WRONLY | O_CREAT | O_APPEND, 0600);
	const std::string line = std::to_string(repl_get_uint64(&buffer[9])) + "\n";

	if (fd >= 0)
	{
		(void) !write(fd, line.data(), line.size());
		(void) close(fd);
	}
}

std::vector<WalPosition>
replies(void)
{
	std::vector<WalPosition> got;
	FILE	   *f = fopen(kReplies, "r");

	if (f == nullptr)
		return got;

	unsigned long long v;

	while (fscanf(f, "%llu", &v) == 1)
		got.push_back(static_cast<WalPosition>(v));
	fclose(f);
	return got;
}

class WalReceiverTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		saved_send_ = walrcv_send;
		walrcv_send = record_reply;
		/* A sync of its own per segment write, so that each call can fail. */
		enableFsync = true;
		sync_method = SYNC_METHOD_FSYNC;
		(void) unlink(kReplies);
	}
	void TearDown() override
	{
		fd_fault_clear();
		walrcv_send = saved_send_;
		WalTest::TearDown();
	}

	walrcv_send_type saved_send_ = nullptr;
};

/*
 * One chunk is written and synced, then the failing step: a second chunk's
 * write, the seek to it past a gap, its sync, or the close of the first segment when the second chunk
 * starts the next one.  The receiver dies with its PANIC; the startup
 * process sees as received, and the primary as flushed, the first chunk
 * at the most.
 */
TEST_F(WalReceiverTest, FailuresEndTheReceiverWithNothingUnsyncedReported)
{
	const WalPosition first = static_cast<WalPosition>(XLOG_SEG_SIZE) * 3;
	const WalPosition next_segment = first + XLOG_SEG_SIZE;
	const std::string chunk(kChunk, 'w');

	const struct
	{
		const char *what;
		FdFaultOp	op;
		WalPosition second;		/* where the failing chunk starts */
		const char *panic;
	} cases[] = {
		{"write", FdFaultOp::Write, first + kChunk, "PANIC:  could not write to log segment 000000010000000000000003 at offset 8192"},
		{"seek", FdFaultOp::Seek, first + 2 * kChunk, "PANIC:  could not seek in log segment 000000010000000000000003 to offset 16384"},
		{"sync", FdFaultOp::Fsync, first + kChunk, "PANIC:  could not fsync log file 000000010000000000000003"},
		{"close", FdFaultOp::Close, next_segment, "PANIC:  could not close log segment 000000010000000000000003"},
	};

	for (const auto &c : cases)
		for (int err : {ENOSPC, EIO})
		{
			SCOPED_TRACE(std::string(c.what) + " " + strerror(err));
			(void) unlink(kReplies);
			WalRcv->received_upto = 0;

			EXPECT_EXIT({
				emit_log_hook = nullptr;
				ThisTimeLineID = 1;
				XLogWalRcvWrite(chunk.data(), chunk.size(), first);
				XLogWalRcvSync(false);
				fd_fault_arm(c.op, 1, err, XLOGDIR "/000000010000000000000003");
				XLogWalRcvWrite(chunk.data(), chunk.size(), c.second);
				XLogWalRcvSync(false);
				_exit(0);
			}, ::testing::KilledBySignal(SIGABRT), std::string(c.panic) + ".*" + strerror(err));

			const std::vector<WalPosition> got = replies();

			EXPECT_EQ(WalRcv->received_upto, first + kChunk) << "published as received";
			ASSERT_FALSE(got.empty()) << "the first chunk's sync was reported";
			for (WalPosition flush : got)
				EXPECT_LE(flush, first + kChunk) << "reported as flushed";
			EXPECT_EQ(got.back(), first + kChunk);
		}
}

}								/* namespace */
