/*
 * Tests of the simple query message through a whole session whose client
 * is the test: the messages each text answers (completion tags in order,
 * rows, errors, ready-for-query), the rest of a text skipped after an
 * error, empty texts, and the statement and duration log lines.
 */
#include "vq_test_session_fixture.h"

#include <cstring>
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

TEST_F(SimpleQuerySessionTest, ARepeatedTextSeesWhatChangedBeforeIt)
{
	ASSERT_NO_FATAL_FAILURE(start());

	const Lines	made = {"C CREATE TABLE", "C INSERT 0 2", "Z I"};

	ASSERT_EQ(query("CREATE TABLE k (a int, b text); INSERT INTO k VALUES (1, 'one'), (NULL, 'null')"), made);

	const char *all = "SELECT * FROM k";
	const char *null_equals = "SELECT b FROM k WHERE a = NULL";

	/* in order, in one session: each text three times (its plan is kept from the second on) */
	const struct
	{
		const char *sql;
		Lines		answer;
	} cases[] = {
		{all, {"T", "D 1", "D NULL", "C SELECT 2", "Z I"}},
		{null_equals, {"T", "C SELECT 0", "Z I"}},
		/* a literal whose value is the moment of analysis (each text is its own transaction) */
		{"SELECT 'now'::timestamptz = now()", {"T", "D t", "C SELECT 1", "Z I"}},
		{"SELECT 1 FROM k WHERE 'now'::timestamp = localtimestamp", {"T", "D 1", "D 1", "C SELECT 2", "Z I"}},
		/* refused as kept texts after their analysis, which must not have written on the parsed tree */
		{"SELECT count(*) FROM k WHERE tableoid = 'k'::regclass AND a NOT IN (SELECT 2)",
		 {"T", "D 1", "C SELECT 1", "Z I"}},
		{"SELECT count(*) FROM k LEFT JOIN k AS o ON o.a = k.a + 1 WHERE k.tableoid = 'k'::regclass AND o.a IS NULL",
		 {"T", "D 2", "C SELECT 1", "Z I"}},
		/* a setting that analysis reads */
		{"SET transform_null_equals = on", {"C SET", "Z I"}},
		{null_equals, {"T", "D null", "C SELECT 1", "Z I"}},
		{"RESET transform_null_equals", {"C RESET", "Z I"}},
		{null_equals, {"T", "C SELECT 0", "Z I"}},
		/* another table of the same name first in the search path */
		{"CREATE SCHEMA s2; CREATE TABLE s2.k (x text); INSERT INTO s2.k VALUES ('in s2')",
		 {"C CREATE SCHEMA", "C CREATE TABLE", "C INSERT 0 1", "Z I"}},
		{"SET search_path = s2, public", {"C SET", "Z I"}},
		{all, {"T", "D in s2", "C SELECT 1", "Z I"}},
		{"RESET search_path", {"C RESET", "Z I"}},
		{all, {"T", "D 1", "D NULL", "C SELECT 2", "Z I"}},
		/* the table's columns change, then the table goes and another one takes its name */
		{"ALTER TABLE k DROP COLUMN a", {"C ALTER TABLE", "Z I"}},
		{all, {"T", "D one", "D null", "C SELECT 2", "Z I"}},
		{null_equals, {"E 42703 column \"a\" does not exist", "Z I"}},
		{"DROP TABLE k", {"C DROP TABLE", "Z I"}},
		{all, {"E 42P01 relation \"k\" does not exist", "Z I"}},
		{"CREATE TABLE k AS SELECT 'again'::text AS c", {"C SELECT 1", "Z I"}},
		{all, {"T", "D again", "C SELECT 1", "Z I"}},
		/* a failed block refuses the kept text as any other */
		{"BEGIN; SELECT 1/0", {"C BEGIN", "E 22012 division by zero", "Z E"}},
		{all, {"E 25P02 current transaction is aborted, commands ignored until end of transaction block", "Z E"}},
		{"ROLLBACK", {"C ROLLBACK", "Z I"}},
		{all, {"T", "D again", "C SELECT 1", "Z I"}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		const int	times = strncmp(c.sql, "SELECT", 6) == 0 ? 3 : 1;

		for (int i = 0; i < times; i++)
			EXPECT_EQ(query(c.sql), c.answer) << "time " << i + 1;
	}
}
