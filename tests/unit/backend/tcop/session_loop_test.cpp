/*
 * session_loop_test.cpp
 *	  The session loop as a remote client sees it: a session over a
 *	  socketpair (vq_test_session.h) is sent message bytes and its answers
 *	  are compared, message by message.
 */
#include "vq_test_datadir.h"
#include "vq_test_dirs.h"
#include "vq_test_session.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <vector>

namespace
{
std::vector<VqTestMessage> without_notices(const std::vector<VqTestMessage> &msgs);

class SessionLoopTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		scratch_ = make_scratch_dir("session_loop");
		ASSERT_FALSE(scratch_.empty());
		datadir_ = scratch_ + "/data";
		ASSERT_TRUE(vq_test_make_datadir(datadir_));
	}
	void TearDown() override { remove_scratch_dir(scratch_); }

	/* A started session that has answered its start-up with ReadyForQuery. */
	void start(VqTestSession *s, const std::vector<std::string> &args = {})
	{
		ASSERT_TRUE(s->start(datadir_, log_path(), args));
		startup_ = without_notices(s->read_until_ready());
		ASSERT_FALSE(startup_.empty()) << "no answer; log:\n" << read_whole_file(log_path());
		ASSERT_EQ(startup_.back().type, 'Z') << vq_test_summary(startup_) << "\nlog:\n" << read_whole_file(log_path());
	}

	std::string log_path() const { return scratch_ + "/session.log"; }

	std::string scratch_;
	std::string datadir_;
	std::vector<VqTestMessage> startup_;
};

/*
 * The messages without NoticeResponses: a stand-alone session also hands
 * its start-up and shutdown reports to the client, which is not the loop's
 * doing.
 */
std::vector<VqTestMessage>
without_notices(const std::vector<VqTestMessage> &msgs)
{
	std::vector<VqTestMessage> out;

	for (const VqTestMessage &m : msgs)
		if (m.type != 'N')
			out.push_back(m);
	return out;
}

std::string
message(char type, const std::string &body)
{
	const uint32_t len = static_cast<uint32_t>(body.size() + 4);
	std::string bytes(1, type);

	for (int shift = 24; shift >= 0; shift -= 8)
		bytes += static_cast<char>(len >> shift);
	return bytes + body;
}

std::string
query(const std::string &sql)
{
	return message('Q', sql + std::string(1, '\0'));
}
}								/* namespace */

/* The reported settings, then BackendKeyData with the session's process id, then ReadyForQuery idle. */
TEST_F(SessionLoopTest, StartupSendsTheSettingsTheKeyAndReady)
{
	VqTestSession s;

	start(&s);
	ASSERT_GE(startup_.size(), 3u);

	const VqTestMessage &key = startup_[startup_.size() - 2];

	ASSERT_EQ(key.type, 'K');
	ASSERT_EQ(key.body.size(), 8u);

	const auto *b = reinterpret_cast<const unsigned char *>(key.body.data());
	const int	pid = static_cast<int>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);

	EXPECT_EQ(pid, s.pid());

	bool		has_encoding = false;

	for (size_t i = 0; i + 2 < startup_.size(); i++)
	{
		EXPECT_EQ(startup_[i].type, 'S') << "message " << i;
		if (startup_[i].body.rfind(std::string("server_encoding") + '\0', 0) == 0)
			has_encoding = true;
	}
	EXPECT_TRUE(has_encoding) << "server_encoding is reported at start-up";
	EXPECT_EQ(vq_test_summary({startup_.back()}), "Z:I");
	EXPECT_EQ(s.finish(), 0);
}

/*
 * How the session ends: what it answers last and its exit status, for
 * Terminate, end of input, a message cut off by the end of input, and
 * message types the loop does not accept.
 */
TEST_F(SessionLoopTest, EndsOfTheSession)
{
	struct Case
	{
		const char *name;
		std::string bytes;		/* sent after start-up; then the test's end is closed */
		const char *answer;		/* every message up to end of input */
		int			exit_code;
	};
	const Case	cases[] = {
		{"terminate", message('X', ""), "", 0},
		{"end of input while idle", "", "", 0},
		{"end of input inside a message", std::string("Q\0\0\0\x20SELE", 9), "", 0},
		{"end of input inside the length word", std::string("Q\0\0", 3), "", 0},
		{"unknown type", message('z', ""), "E 08P01 \"invalid frontend message type 122\"", 1},
		{"a type only the server sends", message('T', ""), "E 08P01 \"invalid frontend message type 84\"", 1},
		{"terminate after ignored copy messages", message('d', "abc") + message('c', "") + message('f', "x") +
		 message('X', ""), "", 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		VqTestSession s;

		start(&s);
		if (HasFatalFailure())
			return;
		s.send_raw(c.bytes);
		(void) shutdown(s.fd(), SHUT_WR);
		EXPECT_EQ(vq_test_summary(without_notices(s.read_to_end())), c.answer);
		EXPECT_EQ(s.close_and_wait(), c.exit_code) << read_whole_file(log_path());
	}
}

/*
 * After an error in an extended-protocol message everything up to Sync
 * is dropped without an answer; Sync answers ReadyForQuery.  Flush and
 * the COPY messages are answered by nothing at all.
 */
TEST_F(SessionLoopTest, SkippingUntilSyncAndSilentMessages)
{
	struct Case
	{
		const char *name;
		std::string bytes;
		const char *answer;
	};
	const Case	cases[] = {
		{"sync alone", message('S', ""), "Z:I"},
		{"flush, copy data, copy done, copy fail are silent", message('H', "") + message('d', "row") +
		 message('c', "") + message('f', "why") + message('S', ""), "Z:I"},
		{"a parse that fails drops the query and bind before sync",
		 message('P', std::string("\0SELECT 1; SELECT 2\0\0\0", 22)) + query("SELECT 1") +
		 message('B', std::string(10, '\0')) + message('E', std::string(5, '\0')) + message('S', ""),
		 "E 42601 \"cannot insert multiple commands into a prepared statement\" Z:I"},
		{"a flush with a body is a broken message, then skipped to sync",
		 message('H', "x") + query("SELECT 1") + message('S', ""),
		 "E 08P01 \"invalid message format\" Z:I"},
		{"two syncs after a failed describe: one ready each",
		 message('D', std::string("S\0", 2)) + message('S', "") + message('S', ""),
		 "E 26000 \"unnamed prepared statement does not exist\" Z:I Z:I"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		VqTestSession s;

		start(&s);
		if (HasFatalFailure())
			return;
		s.send_raw(c.bytes);
		std::vector<VqTestMessage> got;

		for (int z = 0, want = static_cast<int>(std::string(c.answer).find("Z:I Z:I") != std::string::npos) + 1;
			 z < want; z++)
		{
			const std::vector<VqTestMessage> part = s.read_until_ready();

			got.insert(got.end(), part.begin(), part.end());
		}
		EXPECT_EQ(vq_test_summary(without_notices(got)), c.answer);
		/* Nothing more follows: the next Sync's ReadyForQuery is the next message. */
		s.send('S', "");
		EXPECT_EQ(vq_test_summary(without_notices(s.read_until_ready())), "Z:I");
		EXPECT_EQ(s.finish(), 0);
	}
}
