/*
 * misc_session_test.cpp
 *	  The signalling and sleeping functions and the process facts of SQL,
 *	  through a whole session whose client is the test: a cancel ends a
 *	  sleep with its error, a termination ends the session, a pid that is no
 *	  server process only warns.
 */
#include "vq_test_child.h"
#include "vq_test_session_fixture.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace
{

/* A message as a line: "E <SQLSTATE> <message>", "N <message>", "D <first column>", "Z <status>". */
std::string
show(const VqTestMessage &m)
{
	switch (m.type)
	{
		case 'E':
			return "E " + vq_test_error_field(m, 'C') + " " + vq_test_error_field(m, 'M');
		case 'N':
			return "N " + vq_test_error_field(m, 'M');
		case 'Z':
			return "Z " + m.body;
		case 'D':
			{
				const std::vector<std::string> values = vq_test_row_values(m);

				return "D " + (values.empty() ? std::string("?") : values[0]);
			}
		default:
			return std::string(1, m.type);
	}
}

std::vector<std::string>
lines_of(const std::vector<VqTestMessage> &msgs)
{
	std::vector<std::string> lines;

	for (const VqTestMessage &m : msgs)
		if (m.type != 'S' && m.type != 'T' && m.type != 'C')
			lines.push_back(show(m));
	return lines;
}

class SignalFunctionsTest : public VqSessionFixture
{
protected:
	SignalFunctionsTest() : VqSessionFixture("signal_functions") {}

	std::vector<std::string> query(const std::string &sql)
	{
		session_.send_query(sql);
		return lines_of(session_.read_until_ready());
	}
};

using Lines = std::vector<std::string>;

TEST_F(SignalFunctionsTest, APidOfNoServerProcessOnlyWarns)
{
	ASSERT_NO_FATAL_FAILURE(start());
	EXPECT_EQ(query("SELECT vq_cancel_backend(999999)"),
			  (Lines{"N PID 999999 is not a Vortaq server process", "D f", "Z I"}));
	EXPECT_EQ(query("SELECT vq_terminate_backend(999999)"),
			  (Lines{"N PID 999999 is not a Vortaq server process", "D f", "Z I"}));
}

TEST_F(SignalFunctionsTest, ProcessFacts)
{
	ASSERT_NO_FATAL_FAILURE(start());
	EXPECT_EQ(query("SELECT vq_backend_pid()"),
			  (Lines{"D " + std::to_string(session_.pid()), "Z I"}));
	/* Set when the server started: after a time long gone, not after now. */
	EXPECT_EQ(query("SELECT vq_vqmaster_start_time() > '2020-01-01'::timestamptz"),
			  (Lines{"D t", "Z I"}));
	EXPECT_EQ(query("SELECT vq_vqmaster_start_time() <= now()"), (Lines{"D t", "Z I"}));
}

TEST_F(SignalFunctionsTest, SleepsThatEndAtOnce)
{
	ASSERT_NO_FATAL_FAILURE(start());
	/* Each answers without a wait: one that waited would run past the read's bound. */
	for (const char *arg : {"0", "-1", "'NaN'", "0.001"})
	{
		SCOPED_TRACE(arg);
		EXPECT_EQ(query(std::string("SELECT vq_sleep(") + arg + ")"), (Lines{"D ", "Z I"}));
	}
}

TEST_F(SignalFunctionsTest, ACancelEndsASleep)
{
	ASSERT_NO_FATAL_FAILURE(start());
	/* Never a signal to a process group or to everyone. */
	ASSERT_GT(session_.pid(), 0);
	session_.send_query("SELECT vq_sleep(600)");

	/*
	 * A cancel that arrives while the session still reads the query is
	 * dropped, as for any idle session; so it is sent again until the
	 * answer comes.
	 */
	bool		answered = false;

	for (int i = 0; i < 200 && !answered; i++)
	{
		ASSERT_EQ(kill(session_.pid(), SIGINT), 0);
		answered = vq_test_wait_readable(session_.fd(), 50) > 0;
	}
	ASSERT_TRUE(answered) << log_text();
	EXPECT_EQ(lines_of(session_.read_until_ready()),
			  (Lines{"E 57014 canceling statement due to user request", "Z I"}));
	EXPECT_EQ(query("SELECT 1"), (Lines{"D 1", "Z I"})) << "the session goes on";
}

TEST_F(SignalFunctionsTest, ASessionMayCancelItsOwnStatement)
{
	ASSERT_NO_FATAL_FAILURE(start());
	/* The caller's own process passes the permission test; the cancel ends the sleep after it. */
	EXPECT_EQ(query("SELECT vq_cancel_backend(vq_backend_pid()), vq_sleep(600)"),
			  (Lines{"E 57014 canceling statement due to user request", "Z I"}));
}

TEST_F(SignalFunctionsTest, TerminatingItselfEndsTheSession)
{
	ASSERT_NO_FATAL_FAILURE(start());
	session_.send_query("SELECT vq_terminate_backend(vq_backend_pid()), vq_sleep(600)");
	const Lines lines = lines_of(session_.read_to_end());

	started_ = false;
	/* The termination ends the statement; no row, no ready-for-query after it. */
	const auto at = std::find(lines.begin(), lines.end(),
							  "E 57P01 terminating connection due to administrator command");

	ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
	EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
							[](const std::string &l) { return l[0] == 'D' || l[0] == 'Z'; }), 0);
	EXPECT_EQ(session_.close_and_wait(), 1);
}

}							/* namespace */
