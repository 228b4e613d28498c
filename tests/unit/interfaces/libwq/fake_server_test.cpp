/*
 * The client library against the scripted fake server
 * (tests/cli/lib/wq_fake_server.py): authentication, results of every kind,
 * errors inside a multi-statement text, notices, notifications, parameter
 * changes during COPY, COPY both ways, a connection lost mid-result, an
 * unknown message type, a bad message length and TLS.
 */
#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "libwq.h"
#include "vq_test_fake_server.h"

namespace
{
// Lets a unique_ptr own a connection, so that a test which stops early at a failed ASSERT still
// closes it. The tests below share one pattern: start a FakeServer, connect to it with its
// conninfo text, send a query text that selects one of its scripted answers, and check results,
// error texts and connection state. Later steps in a test depend on the state the earlier ones
// left on the connection.
struct ConnCloser
{
	// unique_ptr skips the deleter for a null pointer, so WQfinish is not called with null from
	// here.
	void		operator() (WQconn *c) const { WQfinish(c); }
};
using Conn = std::unique_ptr<WQconn, ConnCloser>;

// Results are declared after their connection in these tests, so they are cleared before the
// connection is closed.
struct ResultCloser
{
	void		operator() (WQresult *r) const { WQclear(r); }
};
using Result = std::unique_ptr<WQresult, ResultCloser>;

/* Every result of one query text, in order. */
std::vector<Result>
all_results(WQconn *conn, const char *query)
{
	// Results are kept in order of arrival, and the vector owns them until the caller drops it.
	std::vector<Result> results;

	// A failed send gives an empty vector, which the callers' checks of the size report.
	if (!WQsendQuery(conn, query))
		return results;
	// Reading on to the null marks the query as finished; only then do the callers run another one
	// on the connection.
	while (WQresult *res = WQgetResult(conn))
		results.emplace_back(res);
	return results;
}
}

// Each row gets its own server, started with the row's authentication code, so one refusal cannot
// affect the next row.
TEST(FakeServer, AuthenticationRequests)
{
	struct Case
	{
		int			code;
		// Null leaves the password keyword out of the connection string altogether, which is not
		// the same as giving an empty one.
		const char *password;
		bool		good;
		// Must be set in the rows that are refused, because it is handed to strstr there.
		const char *error;		/* part of the error text when refused */
	}			cases[] = {
		{0, nullptr, true, nullptr},
		{3, "secret", true, nullptr},
		{3, "wrong", false, "password authentication failed for user \"alice\""},
		{3, nullptr, false, "no password supplied"},
		{5, "secret", true, nullptr},
		{5, "Secret", false, "password authentication failed"},
		{8, "secret", false, "authentication method 8 not supported"},
		{9, "secret", false, "authentication method 9 not supported"},
		{77, "secret", false, "authentication method 77 not supported"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE("code " + std::to_string(c.code) + " password " + (c.password ? c.password : "none"));
		FakeServer	server({"--auth", std::to_string(c.code)});

		ASSERT_GT(server.port(), 0);
		// For example, code 3 with "secret" adds "password=secret", while a null password adds
		// nothing.
		std::string info = server.conninfo(c.password ? std::string("password=") + c.password : "");

		Conn		conn(WQconnectdb(info.c_str()));

		// A refused connection still gives an object, and its status and error text are read from
		// it below.
		ASSERT_NE(conn, nullptr);
		if (c.good)
		{
			EXPECT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
			EXPECT_EQ(WQserverVersion(conn.get()), 90312);
			EXPECT_EQ(WQbackendPID(conn.get()), 4242);
			EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_IDLE);
			// With code 0 the server asks for nothing, so no password counts as used. The good
			// rows with codes 3 and 5 expect true.
			EXPECT_EQ(WQconnectionUsedPassword(conn.get()), c.code != 0);
		}
		else
		{
			EXPECT_EQ(WQstatus(conn.get()), WQ_CONN_BAD);
			// A search for a part is enough: the row with "Secret" names just the start of the
			// message, while the row with "wrong" also checks the user name.
			EXPECT_NE(strstr(WQerrorMessage(conn.get()), c.error), nullptr) << WQerrorMessage(conn.get());
		}
		/* Only a password request without a password to send calls for one. */
		EXPECT_EQ(WQconnectionNeedsPassword(conn.get()), (c.code == 3 || c.code == 5) && c.password == nullptr);
	}
}

// Connects through parallel arrays of keywords and values, with and without expanding a connection
// string given as dbname.
TEST(FakeServer, ConnectFromKeywordArrays)
{
	FakeServer	server({});
	std::string port = std::to_string(server.port());
	// The row that uses this text gives no host, port or user of its own, so it can connect only
	// if the text is expanded. The rows keep pointers into this string and into port, so both must
	// outlive the loop.
	std::string expanded = "host=127.0.0.1 port=" + port + " user=alice dbname=inner sslmode=disable";
	struct Case
	{
		// Room for five keywords and the closing null. Shorter rows are filled up with nulls by
		// the initialization.
		const char *keywords[6];
		const char *values[6];
		int			expand;
		// The second row names no database, and there the user name "alice" is expected in its
		// place.
		const char *db;
	}			cases[] = {
		{{"host", "port", "user", "dbname", "sslmode", nullptr},
		 {"127.0.0.1", port.c_str(), "alice", "plain", "disable", nullptr}, 0, "plain"},
		/* a value of null is not given: the later ones still count */
		{{"host", "password", "port", "user", "sslmode", nullptr},
		 {"127.0.0.1", nullptr, port.c_str(), "alice", "disable", nullptr}, 0, "alice"},
		{{"dbname", "fallback_application_name", nullptr}, {expanded.c_str(), "tests", nullptr}, 1, "inner"},
	};

	for (const auto &c : cases)
	{
		Conn		conn(WQconnectdbParams(c.keywords, c.values, c.expand));

		ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
		EXPECT_STREQ(WQdb(conn.get()), c.db);
		EXPECT_STREQ(WQuser(conn.get()), "alice");
		EXPECT_STREQ(WQhost(conn.get()), "127.0.0.1");
		EXPECT_STREQ(WQport(conn.get()), port.c_str());
	}
	/* Without expansion a connection string is only a database name. */
	const char *keywords[] = {"host", "port", "user", "dbname", "sslmode", nullptr};
	// The dbname value looks like a connection string, but the last argument of the call below is
	// 0, so it stays plain text and the host remains 127.0.0.1.
	const char *values[] = {"127.0.0.1", port.c_str(), "alice", "host=elsewhere", "disable", nullptr};
	Conn		conn(WQconnectdbParams(keywords, values, 0));

	EXPECT_STREQ(WQdb(conn.get()), "host=elsewhere");
	// A null connection is accepted here and counts as a bad one.
	EXPECT_EQ(WQstatus(nullptr), WQ_CONN_BAD);
}

// The blocks share one connection and run in order. Each must leave it able to take the next
// query, and the block that ends inside a failed transaction comes last.
TEST(FakeServer, ResultsOfCannedQueries)
{
	FakeServer	server({});
	Conn		conn(WQconnectdb(server.conninfo().c_str()));

	ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());

	{
		Result		res(WQexec(conn.get(), "select1"));

		ASSERT_EQ(WQresultStatus(res.get()), WQ_ROWS);
		EXPECT_EQ(WQntuples(res.get()), 1);
		EXPECT_EQ(WQnfields(res.get()), 1);
		EXPECT_STREQ(WQfname(res.get(), 0), "?column?");
		EXPECT_EQ(WQfnumber(res.get(), "?column?"), 0);
		// WQfnumber goes from name to column number, and -1 stands for a name that is not in the
		// result.
		EXPECT_EQ(WQfnumber(res.get(), "other"), -1);
		EXPECT_STREQ(WQgetvalue(res.get(), 0, 0), "1");
		EXPECT_STREQ(WQcmdStatus(res.get()), "SELECT 1");
		// The count is taken from the command status and is text, not a number: "SELECT 1" gives
		// "1".
		EXPECT_STREQ(WQcmdTuples(res.get()), "1");
	}
	{
		/* A null cell and an empty one: both "", both writable, told apart by the null test. */
		Result		res(WQexec(conn.get(), "nulls"));

		ASSERT_EQ(WQresultStatus(res.get()), WQ_ROWS);
		char	   *null_cell = WQgetvalue(res.get(), 0, 0);
		char	   *empty_cell = WQgetvalue(res.get(), 0, 1);

		EXPECT_STREQ(null_cell, "");
		EXPECT_STREQ(empty_cell, "");
		EXPECT_TRUE(WQgetisnull(res.get(), 0, 0));
		EXPECT_FALSE(WQgetisnull(res.get(), 0, 1));
		// Distinct addresses show that the two cells do not share one common empty string.
		EXPECT_NE(null_cell, empty_cell);
		// The strings are empty, so this write replaces the terminating zero. From here on the
		// cells are compared by their first character and no longer as strings.
		null_cell[0] = 'x';
		empty_cell[0] = 'y';
		EXPECT_EQ(WQgetvalue(res.get(), 0, 0)[0], 'x');
		EXPECT_EQ(WQgetvalue(res.get(), 0, 1)[0], 'y');
	}
	{
		/* An error in a multi-statement text: rows first, then the error, which WQexec returns. */
		auto		results = all_results(conn.get(), "multi_error");

		ASSERT_EQ(results.size(), 2u);
		EXPECT_EQ(WQresultStatus(results[0].get()), WQ_ROWS);
		EXPECT_EQ(WQresultStatus(results[1].get()), WQ_FATAL_ERROR);
		// With default verbosity the text holds detail, hint and context in this order, but
		// neither the SQLSTATE nor the source location.
		EXPECT_STREQ(WQresultErrorMessage(results[1].get()),
					 "ERROR:  division by zero\nDETAIL:  the detail\nHINT:  the hint\nCONTEXT:  the context\n");
		// The SQLSTATE is available as a field although the text above leaves it out.
		EXPECT_STREQ(WQresultErrorField(results[1].get(), WQ_FIELD_SQLSTATE), "22012");
		EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_FAILED);

		Result		res(WQexec(conn.get(), "multi_error"));

		EXPECT_EQ(WQresultStatus(res.get()), WQ_FATAL_ERROR);
		// The connection keeps the same text as the failed result, so a caller may read either.
		EXPECT_STREQ(WQerrorMessage(conn.get()), WQresultErrorMessage(res.get()));
	}
	{
		/* The verbosity decides the text. */
		struct
		{
			WQverbosity verbosity;
			// Terse keeps the first line alone. Verbose puts the SQLSTATE before the message and
			// adds the location after the context.
			const char *text;
		}			cases[] = {
			{WQ_TERSE, "ERROR:  division by zero\n"},
			{WQ_VERBOSE, "ERROR:  22012: division by zero\nDETAIL:  the detail\nHINT:  the hint\n"
			 "CONTEXT:  the context\nLOCATION:  int4div, int.cpp:42\n"},
		};
		for (const auto &c : cases)
		{
			// Set before the query runs, and the query is repeated in each pass, so that each
			// result is made under the verbosity being checked.
			WQsetErrorVerbosity(conn.get(), c.verbosity);
			Result		res(WQexec(conn.get(), "multi_error"));

			EXPECT_STREQ(WQresultErrorMessage(res.get()), c.text);
		}
		// The connection is used again by the blocks below, so the default is put back.
		WQsetErrorVerbosity(conn.get(), WQ_DEFAULT);
	}
	{
		/* An unknown message type is a bad-response result; the rest of the answer still arrives. */
		auto		results = all_results(conn.get(), "unknown_type");

		ASSERT_EQ(results.size(), 2u);
		EXPECT_EQ(WQresultStatus(results[0].get()), WQ_BAD_RESPONSE);
		EXPECT_NE(strstr(WQresultErrorMessage(results[0].get()), "first received character was \"?\""), nullptr);
		EXPECT_EQ(WQresultStatus(results[1].get()), WQ_COMMAND_DONE);
		// An unknown type leaves the connection usable, unlike the bad length in BrokenStreams,
		// which ends it.
		EXPECT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD);
	}
	{
		Result		res(WQexec(conn.get(), "begin"));

		EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_IN_BLOCK);
		// The error arrives inside the open block, so the status moves from in-block to failed and
		// not back to idle.
		Result		failed(WQexec(conn.get(), "fail_in_block"));

		EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_FAILED);
	}
}

namespace
{
// Notice processor that gathers texts. arg is the pointer that was given to WQsetNoticeProcessor,
// here a std::string.
void
collect_notice(void *arg, const char *message)
{
	// Appending keeps several notices in order, so comparing the whole string also shows that no
	// extra one came.
	static_cast<std::string *>(arg)->append(message);
}
}

TEST(FakeServer, NoticesAndNotifications)
{
	FakeServer	server({});
	Conn		conn(WQconnectdb(server.conninfo().c_str()));

	ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
	std::string notices;

	WQsetNoticeProcessor(conn.get(), collect_notice, &notices);
	Result		res(WQexec(conn.get(), "notice"));

	EXPECT_EQ(WQresultStatus(res.get()), WQ_COMMAND_DONE);
	EXPECT_EQ(notices, "NOTICE:  hello from the server\n");

	/* The notification comes after the answer; the next query's reading finds it. */
	Result		listen(WQexec(conn.get(), "notify_later"));

	// Null means that no notification has been read so far; the call does not wait for one.
	EXPECT_EQ(WQnotifies(conn.get()), nullptr);
	Result		next(WQexec(conn.get(), "select1"));
	WQnotify   *n = WQnotifies(conn.get());

	ASSERT_NE(n, nullptr);
	EXPECT_STREQ(n->relname, "chan");
	EXPECT_STREQ(n->extra, "payload text");
	EXPECT_EQ(n->be_pid, 4242);
	// The notification belongs to the caller, who frees it with WQfreemem.
	WQfreemem(n);
	// WQnotifies took the entry out of the queue, so a second call finds nothing.
	EXPECT_EQ(WQnotifies(conn.get()), nullptr);
}

// Runs a copy out, a copy in, a copy in that the client stops, and a copy out that is cut off. The
// last one breaks the shared connection, so it has to stay at the end.
TEST(FakeServer, CopyBothWays)
{
	FakeServer	server({});
	Conn		conn(WQconnectdb(server.conninfo().c_str()));

	ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
	char	   *row = nullptr;

	/* No copy running. */
	EXPECT_EQ(WQgetCopyData(conn.get(), &row, 0), -2);
	// The two calls report failure differently: -2 when reading, where -1 means the end of the
	// copy, and -1 when writing.
	EXPECT_EQ(WQputCopyData(conn.get(), "x", 1), -1);

	{
		Result		res(WQexec(conn.get(), "copy_out"));

		ASSERT_EQ(WQresultStatus(res.get()), WQ_COPY_OUT);
		// The value before the first row is read, to compare with the one after the copy.
		EXPECT_STREQ(WQparameterStatus(conn.get(), "application_name"), "");
		std::vector<std::string> rows;
		int			n;

		while ((n = WQgetCopyData(conn.get(), &row, 0)) > 0)
		{
			// Built from pointer and length, because the return value is the size of the row in
			// bytes.
			rows.emplace_back(row, n);
			// Each row comes in a block of its own, which is freed before the next call overwrites
			// the pointer.
			WQfreemem(row);
		}
		// The loop also stops on -2, so this tells a regular end from a failure.
		EXPECT_EQ(n, -1);
		EXPECT_EQ(rows, (std::vector<std::string>{"first\n", "second\n"}));
		/* The parameter change between the rows was taken in. */
		EXPECT_STREQ(WQparameterStatus(conn.get(), "application_name"), "during copy");
		// After the last row the command's own result is still to be fetched, followed by the null
		// that ends the query.
		Result		done(WQgetResult(conn.get()));

		EXPECT_EQ(WQresultStatus(done.get()), WQ_COMMAND_DONE);
		EXPECT_STREQ(WQcmdStatus(done.get()), "COPY 2");
		EXPECT_EQ(WQgetResult(conn.get()), nullptr);
	}
	{
		std::string notices;

		WQsetNoticeProcessor(conn.get(), collect_notice, &notices);
		Result		res(WQexec(conn.get(), "copy_in"));

		ASSERT_EQ(WQresultStatus(res.get()), WQ_COPY_IN);
		// The 4 bytes are a letter, a tab, a letter and the newline.
		EXPECT_EQ(WQputCopyData(conn.get(), "a\tb\n", 4), 1);
		EXPECT_EQ(WQputCopyData(conn.get(), "c\td\n", 4), 1);
		// A null message ends the copy normally; the next block passes a text, which makes it
		// fail.
		EXPECT_EQ(WQputCopyEnd(conn.get(), nullptr), 1);
		Result		done(WQgetResult(conn.get()));

		EXPECT_EQ(WQresultStatus(done.get()), WQ_COMMAND_DONE);
		EXPECT_STREQ(WQcmdStatus(done.get()), "COPY 2");
		// The server sends back what it received with each newline shown as "|", so both rows are
		// seen to arrive whole and in order.
		EXPECT_EQ(notices, "NOTICE:  received a\tb|c\td|\n");
		EXPECT_EQ(WQgetResult(conn.get()), nullptr);
	}
	{
		Result		res(WQexec(conn.get(), "copy_in"));

		ASSERT_EQ(WQresultStatus(res.get()), WQ_COPY_IN);
		// Returns 1 because the stop message was sent. The failure shows up in the result that
		// follows, with the client's text inside the server's error.
		EXPECT_EQ(WQputCopyEnd(conn.get(), "stopped by the client"), 1);
		Result		failed(WQgetResult(conn.get()));

		EXPECT_EQ(WQresultStatus(failed.get()), WQ_FATAL_ERROR);
		EXPECT_STREQ(WQresultErrorMessage(failed.get()), "ERROR:  COPY from stdin failed: stopped by the client\n");
		EXPECT_EQ(WQgetResult(conn.get()), nullptr);
	}
	{
		/* The server goes away in the middle of the copy. */
		Result		res(WQexec(conn.get(), "copy_out_eof"));

		ASSERT_EQ(WQresultStatus(res.get()), WQ_COPY_OUT);
		int			n = WQgetCopyData(conn.get(), &row, 0);

		// The row sent before the break is still delivered, with its 5 bytes.
		EXPECT_EQ(n, 5);
		WQfreemem(row);
		// A lost connection gives -2 and not -1, so a copy that was cut off cannot pass for a
		// complete one.
		EXPECT_EQ(WQgetCopyData(conn.get(), &row, 0), -2);
		EXPECT_EQ(WQstatus(conn.get()), WQ_CONN_BAD);
		EXPECT_NE(strstr(WQerrorMessage(conn.get()), "server closed the connection unexpectedly"), nullptr);
	}
}

// Streams that the library cannot continue from: the query ends in an error result, the connection
// turns bad, and a reset brings it back.
TEST(FakeServer, BrokenStreams)
{
	struct Case
	{
		const char *query;
		const char *error;
	}			cases[] = {
		{"eof_mid_result", "server closed the connection unexpectedly"},
		{"bad_length", "invalid message length"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.query);
		FakeServer	server({});
		Conn		conn(WQconnectdb(server.conninfo().c_str()));

		ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
		Result		res(WQexec(conn.get(), c.query));

		EXPECT_EQ(WQresultStatus(res.get()), WQ_FATAL_ERROR);
		EXPECT_NE(strstr(WQresultErrorMessage(res.get()), c.error), nullptr) << WQresultErrorMessage(res.get());
		EXPECT_EQ(WQstatus(conn.get()), WQ_CONN_BAD);
		// On a bad connection WQexec gives null instead of an error result, so the reason has to
		// be read from the connection.
		EXPECT_EQ(WQexec(conn.get(), "select1"), nullptr);
		EXPECT_NE(strstr(WQerrorMessage(conn.get()), "no connection to the server"), nullptr);
		EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_UNKNOWN);

		/* A reset connects again with the same options. */
		WQreset(conn.get());
		ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
		Result		again(WQexec(conn.get(), "select1"));

		// A query after the reset shows that the new connection works and nothing of the broken
		// answer is left over.
		EXPECT_STREQ(WQgetvalue(again.get(), 0, 0), "1");
		EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_IDLE);
	}
}

TEST(FakeServer, TlsWithAGeneratedCertificate)
{
	// The process number in the name keeps test programs running at the same time out of each
	// other's directory.
	std::string dir = std::string(getenv("VQ_TEST_TMPDIR") ? getenv("VQ_TEST_TMPDIR") : "/tmp") +
		"/libwq_tls_" + std::to_string(getpid());
	// Makes a self-signed certificate for localhost that is valid for one day. The steps are
	// joined with &&, so a status of 0 means that all of them worked.
	std::string cmd = "mkdir -p " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
		" -keyout " + dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1 && chmod 0600 " + dir + "/key.pem";

	ASSERT_EQ(system(cmd.c_str()), 0);
	{
		FakeServer	server({"--tls", dir + "/cert.pem", dir + "/key.pem"});
		// Ends in a blank so that the sslmode option can be appended directly.
		std::string base = "host=127.0.0.1 port=" + std::to_string(server.port()) + " user=alice dbname=db ";

		// "prefer" must also end up with TLS when the server offers it, not just "require".
		for (const char *mode : {"require", "prefer"})
		{
			SCOPED_TRACE(mode);
			Conn		conn(WQconnectdb((base + "sslmode=" + mode).c_str()));

			ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
			// A non-null handle is the sign that the connection really uses TLS.
			EXPECT_NE(WQgetssl(conn.get()), nullptr);
			Result		res(WQexec(conn.get(), "select1"));

			EXPECT_STREQ(WQgetvalue(res.get(), 0, 0), "1");
		}
		Conn		plain(WQconnectdb((base + "sslmode=disable").c_str()));

		// The same server also accepts a plain connection when the client disables TLS, and there
		// is no handle then.
		EXPECT_EQ(WQgetssl(plain.get()), nullptr);
	}
	{
		/* A server without TLS: require fails, prefer falls back. */
		FakeServer	server({});
		std::string base = "host=127.0.0.1 port=" + std::to_string(server.port()) + " user=alice dbname=db ";
		Conn		required(WQconnectdb((base + "sslmode=require").c_str()));

		EXPECT_EQ(WQstatus(required.get()), WQ_CONN_BAD);
		EXPECT_NE(strstr(WQerrorMessage(required.get()), "SSL was required"), nullptr);
		Conn		preferred(WQconnectdb((base + "sslmode=prefer").c_str()));

		EXPECT_EQ(WQstatus(preferred.get()), WQ_CONN_GOOD) << WQerrorMessage(preferred.get());
		// The connection is good but has no TLS handle, which shows that it fell back.
		EXPECT_EQ(WQgetssl(preferred.get()), nullptr);
	}
	system(("rm -rf " + dir).c_str());
}

// Sends a file to the server as a large object and back, then makes the same calls singly to check
// positions and failures.
TEST(FakeServer, LargeObjectsThroughFunctionCalls)
{
	FakeServer	server({});
	Conn		conn(WQconnectdb(server.conninfo().c_str()));

	ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
	std::string dir = std::string(getenv("VQ_TEST_TMPDIR") ? getenv("VQ_TEST_TMPDIR") : "/tmp") +
		"/libwq_lo_" + std::to_string(getpid());
	ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
	std::string in = dir + "/in";
	std::string out = dir + "/out";
	/* More than one read's worth, with zero bytes, to see every chunk arrive in order. */
	std::string content;

	// The pattern repeats after 251 bytes, which does not line up with chunk sizes that are powers
	// of two. Byte 4096 is 80 and not 0, so a lost or swapped chunk of that size changes the
	// content.
	for (int i = 0; i < 20000; i++)
		content += static_cast<char>(i % 251);
	FILE	   *f = fopen(in.c_str(), "wb");

	ASSERT_NE(f, nullptr);
	fwrite(content.data(), 1, content.size(), f);
	// Closing writes out what is still buffered, so it must come before lo_import reads the file.
	fclose(f);

	Oid			lobj = lo_import(conn.get(), in.c_str());

	// Object number 0 means that the import failed.
	ASSERT_NE(lobj, 0u) << WQerrorMessage(conn.get());
	EXPECT_EQ(lo_export(conn.get(), lobj, out.c_str()), 1) << WQerrorMessage(conn.get());
	f = fopen(out.c_str(), "rb");
	ASSERT_NE(f, nullptr);
	// Ten bytes longer than the content, so that an export that wrote too much is noticed and not
	// cut to the right size.
	std::string back(content.size() + 10, '\0');
	size_t		n = fread(back.data(), 1, back.size(), f);

	fclose(f);
	back.resize(n);
	EXPECT_EQ(back, content);

	/* The calls one by one. */
	int			fd = lo_open(conn.get(), lobj, WQ_LO_READ);

	// 0 is a valid descriptor; failure is negative.
	ASSERT_GE(fd, 0);
	char		buf[5];

	EXPECT_EQ(lo_read(conn.get(), fd, buf, sizeof(buf)), 5);
	EXPECT_EQ(std::string(buf, 5), content.substr(0, 5));
	/* Seeks send the descriptor, offset and whence; the answer is the new position. */
	EXPECT_EQ(lo_lseek(conn.get(), fd, 100, SEEK_SET), 100);
	EXPECT_EQ(lo_read(conn.get(), fd, buf, sizeof(buf)), 5);
	EXPECT_EQ(std::string(buf, 5), content.substr(100, 5));
	// Two bytes before the end of 20000 is position 19998.
	EXPECT_EQ(lo_lseek(conn.get(), fd, -2, SEEK_END), static_cast<int>(content.size()) - 2);
	// Five bytes are asked for but two are left: a short count at the end, not an error.
	EXPECT_EQ(lo_read(conn.get(), fd, buf, sizeof(buf)), 2);
	EXPECT_EQ(std::string(buf, 2), content.substr(content.size() - 2));
	EXPECT_EQ(lo_close(conn.get(), fd), 0);
	// Success is 1 here, whereas lo_close answers 0.
	EXPECT_EQ(lo_unlink(conn.get(), lobj), 1);
	/* Gone: the server's error reaches the caller as a failure with its text. */
	EXPECT_EQ(lo_open(conn.get(), lobj, WQ_LO_READ), -1);
	EXPECT_NE(strstr(WQerrorMessage(conn.get()), "not found"), nullptr) << WQerrorMessage(conn.get());
	// A local file that cannot be opened gives object number 0, with the reason on the connection.
	EXPECT_EQ(lo_import(conn.get(), (dir + "/missing").c_str()), 0u);
	EXPECT_NE(strstr(WQerrorMessage(conn.get()), "could not open file"), nullptr);
	// The failed calls above leave the connection itself intact.
	EXPECT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD);
	system(("rm -rf " + dir).c_str());
}
