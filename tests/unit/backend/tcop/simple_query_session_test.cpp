/*
 * Tests of the simple query message through a whole session whose client
 * is the test: the messages each text answers (completion tags in order,
 * rows, errors, ready-for-query), the rest of a text skipped after an
 * error, empty texts, and the statement and duration log lines.
 */
#include "vq_test_session_fixture.h"

#include <string>
#include <vector>

namespace
{

/*
 * One message as a line: "C <tag>", "E <SQLSTATE> <message>", "Z <status>",
 * "D <first column>", or the type letter alone (T, I, ...).
 */
std::string
show(const VqTestMessage &m)
{
	switch (m.type)
	{
		case 'C':
			return "C " + vq_test_command_tag(m);
		case 'E':
			return "E " + vq_test_error_field(m, 'C') + " " + vq_test_error_field(m, 'M');
		case 'Z':
			return "Z " + m.body;
		case 'D':
			{
				/* int16 column count, then int32 length and the bytes of the first column */
				if (m.body.size() < 6)
					return "D ?";
				const unsigned char *b = reinterpret_cast<const unsigned char *>(m.body.data());
				const int32 len = static_cast<int32>((uint32(b[2]) << 24) | (uint32(b[3]) << 16) |
													 (uint32(b[4]) << 8) | uint32(b[5]));

				if (len < 0)
					return "D NULL";
				return "D " + m.body.substr(6, static_cast<size_t>(len));
			}
		default:
			return std::string(1, m.type);
	}
}

class SimpleQuerySessionTest : public VqSessionFixture
{
protected:
	SimpleQuerySessionTest() : VqSessionFixture("simple_query") {}

	/* A session over a fresh copy of the cluster, past its start-up messages, idle. */
	void start(const std::string &extra_conf = "")
	{
		ASSERT_NO_FATAL_FAILURE(VqSessionFixture::start(extra_conf));
		ASSERT_EQ(show(startup_.back()), "Z I") << log_text();
	}

	/* The answer to one 'Q', a line per message. */
	std::vector<std::string> query(const std::string &sql)
	{
		session_.send_query(sql);

		std::vector<std::string> lines;

		/* notices and parameter statuses are not the simple query's doing */
		for (const VqTestMessage &m : session_.read_until_ready())
			if (m.type != 'N' && m.type != 'S')
				lines.push_back(show(m));
		return lines;
	}

};

using Lines = std::vector<std::string>;

}								/* namespace */

TEST_F(SimpleQuerySessionTest, MessagesOfEachText)
{
	ASSERT_NO_FATAL_FAILURE(start());

	/* in order, in one session: each text, then the messages it answers */
	const struct
	{
		const char *sql;
		Lines		answer;
	} cases[] = {
		/* an error ends the text: the statement after it is not run */
		{"SELECT 1; SELECT 1/0; SELECT 2", {"T", "D 1", "C SELECT 1", "E 22012 division by zero", "Z I"}},
		{"SELECT 3", {"T", "D 3", "C SELECT 1", "Z I"}},
		{"", {"I", "Z I"}},
		{" ;; -- only a comment", {"I", "Z I"}},
		{"SELECT 5;", {"T", "D 5", "C SELECT 1", "Z I"}},
		/* a block inside one text: each statement its tag, the session idle again after */
		{"BEGIN; SELECT 1; COMMIT", {"C BEGIN", "T", "D 1", "C SELECT 1", "C COMMIT", "Z I"}},
		/* a statement that refuses a multi-statement text, after one that ran */
		{"SELECT 1; CREATE DATABASE x",
		 {"T", "D 1", "C SELECT 1",
		  "E 25001 CREATE DATABASE cannot be executed from a function or multi-command string", "Z I"}},
		/* a block left open across texts */
		{"BEGIN", {"C BEGIN", "Z T"}},
		{"COMMIT; SELECT 2 + 3", {"C COMMIT", "T", "D 5", "C SELECT 1", "Z I"}},
		/* a read-only block refuses a change before anything runs, and the block fails */
		{"BEGIN READ ONLY; CREATE TABLE t(a int)",
		 {"C BEGIN", "E 25006 cannot execute CREATE TABLE in a read-only transaction", "Z E"}},
		{"SELECT 1", {"E 25P02 current transaction is aborted, commands ignored until end of transaction block", "Z E"}},
		{"ROLLBACK; SELECT 4", {"C ROLLBACK", "T", "D 4", "C SELECT 1", "Z I"}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(query(c.sql), c.answer);
	}
}

TEST_F(SimpleQuerySessionTest, StatementAndDurationLoggedOnce)
{
	ASSERT_NO_FATAL_FAILURE(start("log_statement = 'all'\nlog_min_duration_statement = 0\n"));

	EXPECT_EQ(query("SELECT 6 AS marker_six"), (Lines{"T", "D 6", "C SELECT 1", "Z I"}));
	EXPECT_EQ(session_.finish(), 0);
	started_ = false;

	const std::string log = log_text();
	const std::string statement = "statement: SELECT 6 AS marker_six";

	/* the statement once; its duration once, without the statement again */
	const size_t at = log.find(statement);

	ASSERT_NE(at, std::string::npos) << log;
	EXPECT_EQ(log.find(statement, at + 1), std::string::npos) << log;

	const size_t duration = log.find("duration: ", at);

	ASSERT_NE(duration, std::string::npos) << log;
	const std::string rest = log.substr(duration, log.find('\n', duration) - duration);

	EXPECT_NE(rest.find(" ms"), std::string::npos) << rest;
	EXPECT_EQ(rest.find("statement:"), std::string::npos) << rest;
}
