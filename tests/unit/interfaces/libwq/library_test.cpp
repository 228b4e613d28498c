/*
 * The client library's own routines: text buffers, connection strings,
 * escaping, bytea text, password encryption, ping answers and a cancel
 * sent from a second thread while a query blocks (the fake server answers
 * that query only once the cancel request arrived).
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string.h>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/md5.h"
#include "libwq.h"
#include "vq_test_fake_server.h"

namespace
{
// Closes a connection when its unique_ptr goes out of scope, also after a failed ASSERT. Some
// tests below need no server, such as those for the text buffer and connection strings; the others
// connect to a FakeServer. Settings from the environment can change what the library does, so
// tests that depend on them fix the variables first with ScopedEnvironment.
struct ConnCloser
{
	void		operator() (WQconn *c) const { WQfinish(c); }
};
using Conn = std::unique_ptr<WQconn, ConnCloser>;

// Frees a result together with its unique_ptr, so early returns from a test do not leak it.
struct ResultCloser
{
	void		operator() (WQresult *r) const { WQclear(r); }
};
using Result = std::unique_ptr<WQresult, ResultCloser>;

/* Sets (or, for null, removes) environment variables and puts them back after. */
class ScopedEnvironment
{
public:
	// Saves each variable before changing it. List a name once per object: the entries are
	// restored front to back, so a repeated name would end up with the value set by its first
	// entry.
	ScopedEnvironment(std::initializer_list<std::pair<const char *, const char *>> vars)
	{
		for (const auto &[name, value] : vars)
		{
			const char *old = getenv(name);

			// The old text is copied before setenv or unsetenv can make the pointer from getenv
			// invalid. The flag tells a variable that was unset from one that was empty.
			saved_.emplace_back(name, old != nullptr, old ? old : "");
			if (value)
				setenv(name, value, 1);
			else
				unsetenv(name);
		}
	}
	// Objects in nested scopes are undone from the inside out, so the outer one restores the
	// values found at the start.
	~ScopedEnvironment()
	{
		for (const auto &[name, was_set, value] : saved_)
		{
			if (was_set)
				setenv(name.c_str(), value.c_str(), 1);
			else
				unsetenv(name.c_str());
		}
	}

private:
	// Name, whether it was set, and its old value.
	std::vector<std::tuple<std::string, bool, std::string>> saved_;
};

/* A port nothing listens on: bound and closed again by this process. */
int
unused_port()
{
	int			fd = socket(AF_INET, SOCK_STREAM, 0);
	// Zeroed, so the port is 0, which asks the system to choose a free one in bind.
	struct sockaddr_in addr = {};

	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
	socklen_t	len = sizeof(addr);

	// Reads back the port that bind chose; len goes in as the size of the buffer and comes out as
	// the size of the address.
	getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len);
	close(fd);
	// The port is stored in network byte order and is turned into the host's order for use in a
	// connection string.
	return ntohs(addr.sin_port);
}
}

// Follows one buffer through growth, replacement, reset, a failed enlargement and recovery.
TEST(WqBuffer, GrowsAndStaysTerminated)
{
	WQbuffer	buf = WQbufferCreate();

	ASSERT_NE(buf, nullptr);
	EXPECT_STREQ(buf->data, "");
	std::string expected;

	// Adds 3890 characters in small pieces: 10 numbers of two characters with their comma, 90 of
	// three and 900 of four.
	for (int i = 0; i < 1000; i++)
	{
		WQbufferAppend(buf, "%d,", i);
		expected += std::to_string(i) + ",";
	}
	WQbufferAppendChar(buf, '!');
	// The length is given because the bytes contain a zero, at which a string function would stop.
	WQbufferAppendBinary(buf, "ab\0cd", 5);
	expected += "!";
	expected += std::string("ab\0cd", 5);
	ASSERT_EQ(buf->len, expected.size());
	EXPECT_EQ(std::string(buf->data, buf->len), expected);
	// The terminating zero lies just behind the content and is not counted in len.
	EXPECT_EQ(buf->data[buf->len], '\0');
	// Strictly less, since the terminating zero needs room as well.
	EXPECT_LT(buf->len, buf->maxlen);

	/* A formatted text longer than the free space goes in whole. */
	std::string big(5000, 'z');

	// WQbufferPrintf replaces the earlier content, whereas WQbufferAppend adds to it. The new text
	// is 5002 characters long.
	WQbufferPrintf(buf, "<%s>", big.c_str());
	EXPECT_EQ(std::string(buf->data), "<" + big + ">");
	WQbufferReset(buf);
	EXPECT_EQ(buf->len, 0u);
	EXPECT_STREQ(buf->data, "");

	/* A request beyond any size marks the buffer broken; appends then do nothing. */
	EXPECT_EQ(WQbufferEnlarge(buf, static_cast<size_t>(-1) / 2), 0);
	EXPECT_TRUE(WQbufferBroken(buf));
	WQbufferAppendStr(buf, "ignored");
	// The append changed nothing: the broken buffer still has length 0.
	EXPECT_EQ(buf->len, 0u);
	/* A reset makes it usable again. */
	WQbufferReset(buf);
	EXPECT_FALSE(WQbufferBroken(buf));
	WQbufferAppendStr(buf, "again");
	EXPECT_STREQ(buf->data, "again");
	WQbufferDestroy(buf);

	// A record provided by the caller is paired with WQbufferInit and WQbufferTerm instead of
	// create and destroy.
	WQbufferRecord local;

	WQbufferInit(&local);
	WQbufferAppendStr(&local, "in place");
	EXPECT_STREQ(local.data, "in place");
	WQbufferTerm(&local);
	EXPECT_EQ(local.data, nullptr);
}

// Checks explicit connection strings first, then the defaults taken from the environment.
TEST(WqConninfo, ParseAndDefaults)
{
	struct Case
	{
		const char *conninfo;
		const char *keyword;	/* null: the parse fails */
		const char *value;
		const char *error;
	}			cases[] = {
		{"host=h1 port=5433", "port", "5433", nullptr},
		{"  dbname = 'my db'  ", "dbname", "my db", nullptr},
		{"password='it\\'s'", "password", "it's", nullptr},
		{"user=a\\ b", "user", "a b", nullptr},
		{"host", nullptr, nullptr, "missing \"=\" after \"host\" in connection info string\n"},
		{"dbname='open", nullptr, nullptr, "unterminated quoted string in connection info string\n"},
		{"colour=red", nullptr, nullptr, "invalid connection option \"colour\"\n"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.conninfo);
		// Starts as null so that a successful parse can be seen to leave it alone.
		char	   *err = nullptr;
		WQconninfoOption *options = WQconninfoParse(c.conninfo, &err);

		if (c.keyword == nullptr)
		{
			EXPECT_EQ(options, nullptr);
			ASSERT_NE(err, nullptr);
			EXPECT_STREQ(err, c.error);
			WQfreemem(err);
			continue;
		}
		ASSERT_NE(options, nullptr);
		EXPECT_EQ(err, nullptr);
		bool		found = false;

		// The array ends with an entry whose keyword is null.
		for (WQconninfoOption *o = options; o->keyword; o++)
		{
			if (strcmp(o->keyword, c.keyword) == 0)
			{
				found = true;
				EXPECT_STREQ(o->val, c.value);
			}
			else if (strcmp(o->keyword, "host") != 0)
			{
				// Parsing fills in no defaults, so options that were not given stay null. "host"
				// is left out of this check because the first row sets it along with the port.
				EXPECT_EQ(o->val, nullptr) << o->keyword;
			}
		}
		EXPECT_TRUE(found);
		WQconninfoFree(options);
	}

	// The null entries remove settings of the surrounding environment that would change the
	// defaults checked below.
	ScopedEnvironment env({{"VQPORT", "6543"}, {"VQUSER", "envuser"}, {"VQDATABASE", nullptr}, {"VQHOST", nullptr},
						   {"VQSSLMODE", nullptr}, {"VQREQUIRESSL", nullptr}});
	WQconninfoOption *defaults = WQconndefaults();

	ASSERT_NE(defaults, nullptr);
	std::map<std::string, std::string> values;

	for (WQconninfoOption *o = defaults; o->keyword; o++)
		if (o->val)
			values[o->keyword] = o->val;
	EXPECT_EQ(values["port"], "6543");
	EXPECT_EQ(values["user"], "envuser");
	// With VQDATABASE unset, the database name follows the user name.
	EXPECT_EQ(values["dbname"], "envuser");
	EXPECT_EQ(values["host"], "localhost");
	EXPECT_EQ(values["sslmode"], "prefer");
	WQconninfoFree(defaults);
}

// Each failure must give a connection object with a bad status and an explaining text, not a null
// pointer.
TEST(WqConnect, RefusedHostsAndOptions)
{
	struct Case
	{
		std::string conninfo;
		// Part of the message. The row for the unused port stops before the number, which differs
		// from run to run.
		const char *error;
	}			cases[] = {
		{"host=/tmp/socketdir", "only TCP connections are supported"},
		{"host=127.0.0.1 port=" + std::to_string(unused_port()) + " sslmode=disable",
		 "\tIs the server running on host \"127.0.0.1\" (127.0.0.1) and accepting\n"
		 "\tTCP/IP connections on port "},
		{"host=127.0.0.1 sslmode=sometimes", "invalid sslmode value: \"sometimes\""},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.conninfo);
		Conn		conn(WQconnectdb(c.conninfo.c_str()));

		ASSERT_NE(conn, nullptr);
		EXPECT_EQ(WQstatus(conn.get()), WQ_CONN_BAD);
		EXPECT_NE(strstr(WQerrorMessage(conn.get()), c.error), nullptr) << WQerrorMessage(conn.get());
		EXPECT_EQ(WQexec(conn.get(), "select1"), nullptr);
	}
}

// Covers the four answers. A server that refuses the start with 57P03 is rejecting, a port nobody
// listens on gives no response, and a string that cannot be parsed means that nothing was
// attempted.
TEST(WqPing, EveryAnswer)
{
	FakeServer	accepting({});
	FakeServer	password({"--auth", "5"});
	FakeServer	starting({"--refuse", "57P03"});
	struct Case
	{
		std::string conninfo;
		WQpingResult expected;
	}			cases[] = {
		{accepting.conninfo(), WQ_PING_ACCEPTING},
		/* a server that asks for a password accepts connections; none is sent */
		{password.conninfo("password=secret"), WQ_PING_ACCEPTING},
		{starting.conninfo(), WQ_PING_REJECTING},
		{"host=127.0.0.1 sslmode=disable port=" + std::to_string(unused_port()), WQ_PING_NO_RESPONSE},
		{"host=127.0.0.1 port", WQ_PING_NO_ATTEMPT},
		{"nosuchoption=1", WQ_PING_NO_ATTEMPT},
	};

	for (const auto &c : cases)
		EXPECT_EQ(WQping(c.conninfo.c_str()), c.expected) << c.conninfo;
}

// The main thread waits for the result while a second one sends the cancel, so the cancel must
// work without the waiting thread's help.
TEST(WqCancel, FromASecondThreadWhileAQueryBlocks)
{
	FakeServer	server({});
	Conn		conn(WQconnectdb(server.conninfo().c_str()));

	ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
	// Fetched before the query starts; the second thread sends the request with this object.
	WQcancel   *cancel = WQgetCancel(conn.get());

	ASSERT_NE(cancel, nullptr);
	/* The fake server answers only after the cancel: a lost cancel hangs the test. */
	int			sent = -1;
	// Receives the reason if sending fails, and is printed with the check of sent.
	char		errbuf[256] = "";

	ASSERT_EQ(WQsendQuery(conn.get(), "wait_for_cancel"), 1);
	EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_ACTIVE);
	WQxactStatus seen_by_other_thread = WQ_XACT_UNKNOWN;
	// The thread writes to locals of the test by reference, so they are read only after the join.
	std::thread canceller([&] {
		seen_by_other_thread = WQtransactionStatus(conn.get());
		sent = WQsendCancel(cancel, errbuf, sizeof(errbuf));
	});
	Result		res(WQgetResult(conn.get()));

	canceller.join();
	EXPECT_EQ(seen_by_other_thread, WQ_XACT_ACTIVE);
	EXPECT_EQ(sent, 1) << errbuf;
	EXPECT_EQ(WQresultStatus(res.get()), WQ_FATAL_ERROR);
	EXPECT_STREQ(WQresultErrorField(res.get(), WQ_FIELD_SQLSTATE), "57014");
	// The null ends the cancelled query, and the connection is then idle and usable again.
	EXPECT_EQ(WQgetResult(conn.get()), nullptr);
	EXPECT_EQ(WQtransactionStatus(conn.get()), WQ_XACT_IDLE);
	WQfreeCancel(cancel);
}

TEST(WqEscape, LiteralsIdentifiersByteaAndPasswords)
{
	// With standard strings off a backslash is an escape character in ordinary literals, so the
	// expected texts below double it.
	FakeServer	server({"--std-strings", "off"});
	Conn		conn(WQconnectdb(server.conninfo().c_str()));

	ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
	struct Case
	{
		const char *text;
		const char *string;		/* WQescapeStringConn, standard strings off */
		// A text with a backslash becomes a literal that starts with a blank and E; the others get
		// plain quotes.
		const char *literal;
		// In identifiers the double quote is doubled, while single quotes and backslashes stay as
		// they are.
		const char *identifier;
	}			cases[] = {
		{"plain", "plain", "'plain'", "\"plain\""},
		{"it's", "it''s", "'it''s'", "\"it's\""},
		{"a\\b", "a\\\\b", " E'a\\\\b'", "\"a\\b\""},
		{"say \"hi\"", "say \"hi\"", "'say \"hi\"'", "\"say \"\"hi\"\"\""},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.text);
		// Escaping can double each character, so the longest text here, of 8 characters, needs at
		// most 17 bytes with its terminating zero.
		char		to[64];
		// Starts at a value that is neither success nor failure, so the check below proves that
		// the call set it.
		int			error = -1;

		EXPECT_EQ(WQescapeStringConn(conn.get(), to, c.text, strlen(c.text), &error), strlen(c.string));
		EXPECT_STREQ(to, c.string);
		EXPECT_EQ(error, 0);
		char	   *literal = WQescapeLiteral(conn.get(), c.text, strlen(c.text));
		char	   *identifier = WQescapeIdentifier(conn.get(), c.text, strlen(c.text));

		EXPECT_STREQ(literal, c.literal);
		EXPECT_STREQ(identifier, c.identifier);
		WQfreemem(literal);
		WQfreemem(identifier);
	}
	/* A character cut off by the length: blanks and an error. */
	char		to[16];
	int			error = 0;

	// Length 3 covers "ab" and the first byte of a two-byte character. That lone byte is replaced
	// by a blank.
	WQescapeStringConn(conn.get(), to, "ab\xc3\xa9", 3, &error);
	EXPECT_EQ(error, 1);
	EXPECT_STREQ(to, "ab ");

	struct ByteaCase
	{
		const char *text;
		// A std::string with an explicit length, because the bytes may contain zeros. In the first
		// row the literal is split so that "A" is not read as part of the hexadecimal escape.
		std::string bytes;
	}			bytea_cases[] = {
		{"\\x00ff41", std::string("\x00\xff" "A", 3)},
		{"\\x", ""},
		{"a\\\\b\\001c", std::string("a\\b\001c", 5)},
		{"plain", "plain"},
	};

	for (const auto &c : bytea_cases)
	{
		// Starts at 99 so that the empty value in the second row shows the length being set to 0.
		size_t		len = 99;
		unsigned char *bytes = WQunescapeBytea(reinterpret_cast<const unsigned char *>(c.text), &len);

		ASSERT_NE(bytes, nullptr) << c.text;
		EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), len), c.bytes) << c.text;
		WQfreemem(bytes);
	}
	size_t		len;

	// Hexadecimal text needs two digits for each byte, so a single digit gives null.
	EXPECT_EQ(WQunescapeBytea(reinterpret_cast<const unsigned char *>("\\x0"), &len), nullptr);

	char	   *crypt = WQencryptPassword("secret", "alice");
	// 32 hexadecimal digits and the terminating zero.
	char		hex[33];

	// The password comes first and the user name directly after it, 6 and 5 characters, which
	// gives the length 11.
	vq_md5_hash("secretalice", 11, hex);
	EXPECT_EQ(std::string(crypt), std::string("md5") + hex);
	WQfreemem(crypt);
}

// Checks which settings the client sends at the start, by asking the fake server to return them as
// rows.
TEST(WqConnect, EnvironmentBecomesStartupSettings)
{
	FakeServer	server({});
	ScopedEnvironment env({{"VQOPTIONS", "-c geqo=off"}, {"VQDATESTYLE", "ISO, DMY"}, {"VQTZ", "UTC"},
						   {"VQCLIENTENCODING", nullptr}, {"VQSSLMODE", nullptr}, {"VQREQUIRESSL", nullptr},
						   {"LC_ALL", "C"}});
	struct Case
	{
		std::string extra;
		// Settings that must be present with these values; others the server reports are ignored.
		std::map<std::string, std::string> expected;
	}			cases[] = {
		{"", {{"user", "alice"}, {"database", "db"}, {"options", "-c geqo=off"}, {"datestyle", "ISO, DMY"},
			  {"timezone", "UTC"}}},
		/* "auto" takes the locale's code set; the C locale's is ASCII */
		{"client_encoding=auto fallback_application_name=fb",
		 {{"client_encoding", "SQL_ASCII"}, {"application_name", "fb"}}},
		{"application_name=app fallback_application_name=fb client_encoding=LATIN1",
		 {{"application_name", "app"}, {"client_encoding", "LATIN1"}}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.extra);
		Conn		conn(WQconnectdb(server.conninfo(c.extra).c_str()));

		ASSERT_EQ(WQstatus(conn.get()), WQ_CONN_GOOD) << WQerrorMessage(conn.get());
		Result		res(WQexec(conn.get(), "startup_settings"));

		ASSERT_EQ(WQresultStatus(res.get()), WQ_ROWS);
		std::map<std::string, std::string> got;

		for (int r = 0; r < WQntuples(res.get()); r++)
			got[WQgetvalue(res.get(), r, 0)] = WQgetvalue(res.get(), r, 1);
		// A setting that was not sent reads as an empty string from the map and so fails the
		// comparison.
		for (const auto &[name, value] : c.expected)
			EXPECT_EQ(got[name], value) << name;
	}

	/* VQREQUIRESSL=1 asks for TLS when no mode is named; VQSSLMODE wins over it. */
	{
		// VQSSLMODE was already removed by the outer scope, so this variable alone decides the
		// mode.
		ScopedEnvironment require({{"VQREQUIRESSL", "1"}});
		WQconninfoOption *defaults = WQconndefaults();

		for (WQconninfoOption *o = defaults; o->keyword; o++)
		{
			if (strcmp(o->keyword, "sslmode") == 0)
			{
				EXPECT_STREQ(o->val, "require");
			}
		}
		WQconninfoFree(defaults);
		// VQREQUIRESSL is still set here, so "allow" in the new defaults proves which of the two
		// wins.
		ScopedEnvironment mode({{"VQSSLMODE", "allow"}});

		defaults = WQconndefaults();
		for (WQconninfoOption *o = defaults; o->keyword; o++)
		{
			if (strcmp(o->keyword, "sslmode") == 0)
			{
				EXPECT_STREQ(o->val, "allow");
			}
		}
		WQconninfoFree(defaults);
	}
}
