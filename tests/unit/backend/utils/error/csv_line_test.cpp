/*
 * csv_line_test.cpp
 *	  The 23-column CSV form of a report, as the collector receives it:
 *	  standard error is "redirected" into the test's pipe, and the CSV line
 *	  is reassembled from its 'F'/'T' chunks.
 */
#include "log_test_support.h"

#include <regex>

#include "utils/ps_status.h"

using namespace logtest;

namespace
{

const PackedSqlState kUndefinedTable = MAKE_SQLSTATE('4', '2', 'P', '0', '1');

class CsvLineTest : public LogFixture
{
protected:
	void SetUp() override
	{
		LogFixture::SetUp();
		Log_destination = LOG_DESTINATION_CSVLOG;
		redirection_done = true;
	}

	/* The CSV line of one report, split into its fields. */
	std::vector<CsvField> csv_fields(ErrorData &e, std::string *raw_line = nullptr)
	{
		std::vector<Message> msgs = reassemble(parse_chunks(emit(e)));

		if (msgs.size() != 1 || msgs[0].marker != 'T')
		{
			ADD_FAILURE() << "expected exactly one CSV message";
			return {};
		}
		if (raw_line != nullptr)
			*raw_line = msgs[0].text;
		return split_csv_line(msgs[0].text);
	}

	std::string session_id() const
	{
		char		buf[64];

		snprintf(buf, sizeof(buf), "6553f100.%x", (unsigned) MyProcPid);
		return buf;
	}
};

TEST_F(CsvLineTest, AllColumnsInASession)
{
	VQPROC		proc = {};

	proc.backendId = 2;
	proc.lxid = 31;
	MyProc = &proc;
	enter_session("host.example", "5432", "sales", "alice");
	application_name = txt("vqterm");
	Log_error_verbosity = VQERROR_VERBOSE;
	debug_query_string = "SELECT * FROM t";

	ErrorData	e = make_report(ERROR, "relation \"t\" does not exist");

	e.sqlerrcode = kUndefinedTable;
	e.detail = txt("client detail");
	e.detail_log = txt("log detail");
	e.hint = txt("check the name");
	e.internalquery = txt("SELECT 2");
	e.internalpos = 4;
	e.context = txt("ctx one\nctx two");
	e.cursorpos = 15;
	e.filename = "parse.cpp";
	e.funcname = "parse_it";
	e.lineno = 77;

	std::vector<CsvField> f = csv_fields(e);
	int			displen;
	const char *ps = get_ps_display(&displen);
	const std::string activity(ps, (size_t) displen);

	ASSERT_EQ(f.size(), 23u);
	EXPECT_TRUE(std::regex_match(f[0].text,
								 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} GMT)")))
		<< f[0];
	EXPECT_FALSE(f[0].quoted);
	const std::vector<CsvField> expected_rest = {
		Q("alice"),
		Q("sales"),
		P(std::to_string(MyProcPid)),
		Q("host.example:5432"),
		P(session_id()),
		P("1"),
		Q(activity),			/* the activity part of the process title */
		P("2023-11-14 22:13:20 GMT"),
		P("2/31"),
		P("0"),
		P("ERROR"),
		P("42P01"),
		Q("relation \"t\" does not exist"),
		Q("log detail"),
		Q("check the name"),
		Q("SELECT 2"),
		P("4"),
		Q("ctx one\nctx two"),
		Q("SELECT * FROM t"),
		P("15"),
		Q("parse_it, parse.cpp:77"),
		Q("vqterm"),
	};

	EXPECT_EQ(std::vector<CsvField>(f.begin() + 1, f.end()), expected_rest);
}

TEST_F(CsvLineTest, OutsideASessionAbsentColumnsStayEmpty)
{
	ErrorData	e = make_report(LOG, "checkpoint starting");

	std::vector<CsvField> f = csv_fields(e);

	ASSERT_EQ(f.size(), 23u);
	const std::vector<CsvField> expected = {
		P(""), P(""),			/* user, database */
		P(std::to_string(MyProcPid)),
		P(""),					/* remote host */
		P(session_id()), P("1"),
		P(""),					/* process title */
		P("2023-11-14 22:13:20 GMT"),
		P(""), P("0"), P("LOG"), P("00000"),
		Q("checkpoint starting"),
		P(""), P(""), P(""), P(""), P(""), P(""), P(""),
		P(""),					/* location: not verbose */
		P(""),					/* no application name */
	};

	EXPECT_EQ(std::vector<CsvField>(f.begin() + 1, f.end()), expected);
}

TEST_F(CsvLineTest, QuotingAndEmptyValues)
{
	enter_session("evil\"host", "", "", "o\"brien");
	application_name = txt("");

	ErrorData	e = make_report(WARNING, "say \"hi\", twice");

	e.hint = txt("");
	std::string raw;
	std::vector<CsvField> f = csv_fields(e, &raw);

	ASSERT_EQ(f.size(), 23u);
	EXPECT_EQ(f[1], Q("o\"brien"));
	EXPECT_EQ(f[2], Q(""));		/* empty text is "", not absent */
	EXPECT_EQ(f[4], Q("evil\"host"));	/* no ":" without a port */
	EXPECT_EQ(f[13], Q("say \"hi\", twice"));
	EXPECT_EQ(f[15], Q(""));
	EXPECT_EQ(f[22], Q(""));

	/* the doubled quotes as written */
	EXPECT_NE(raw.find(",\"say \"\"hi\"\", twice\","), std::string::npos) << raw;
	EXPECT_NE(raw.find(",\"evil\"\"host\","), std::string::npos) << raw;
}

TEST_F(CsvLineTest, RemoteHostColumnIsEscapedWithItsPort)
{
	const struct
	{
		const char *host;
		const char *port;
		const char *column;		/* column 5 as written, between its commas */
	}			cases[] = {
		{"a\"b", "77", "\"a\"\"b:77\""},
		{"a\"b", "", "\"a\"\"b\""},
		{"", "77", ""},			/* no known host: nothing, not even the port */
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::string("host ") + c.host + " port " + c.port);
		enter_session(c.host, c.port, "db", "user");

		ErrorData	e = make_report(LOG, "m");
		std::vector<Message> msgs = reassemble(parse_chunks(emit(e)));

		ASSERT_EQ(msgs.size(), 1u);
		const std::string before = "\"user\",\"db\"," + std::to_string(MyProcPid) + ",";
		const std::string after = "," + session_id() + ",";
		const std::string &line = msgs[0].text;
		const size_t start = line.find(before);

		ASSERT_NE(start, std::string::npos) << line;
		const size_t col = start + before.size();
		const size_t end = line.find(after, col);

		ASSERT_NE(end, std::string::npos) << line;
		EXPECT_EQ(line.substr(col, end - col), c.column) << line;
	}
}

TEST_F(CsvLineTest, ConditionalNumberColumns)
{
	const struct
	{
		const char *what;
		void		(*adjust) (ErrorData &);
		CsvField	internal_pos;	/* column 18 */
		CsvField	statement;		/* column 20 */
		CsvField	cursor_pos;		/* column 21 */
	}			cases[] = {
		{"internal position needs the internal query",
			[](ErrorData &e) { e.internalpos = 4; },
		P(""), Q("SELECT 1"), P("")},
		{"internal position with its query",
			[](ErrorData &e) { e.internalpos = 4; e.internalquery = txt("q"); },
		P("4"), Q("SELECT 1"), P("")},
		{"cursor position with the statement",
			[](ErrorData &e) { e.cursorpos = 8; },
		P(""), Q("SELECT 1"), P("8")},
		{"cursor position needs the statement",
			[](ErrorData &e) { e.cursorpos = 8; e.hide_stmt = true; },
		P(""), P(""), P("")},
	};

	debug_query_string = "SELECT 1";
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		ErrorData	e = make_report(ERROR, "m");

		c.adjust(e);
		std::vector<CsvField> f = csv_fields(e);

		ASSERT_EQ(f.size(), 23u);
		EXPECT_EQ(f[17], c.internal_pos);
		EXPECT_EQ(f[19], c.statement);
		EXPECT_EQ(f[20], c.cursor_pos);
	}
}

TEST_F(CsvLineTest, LocationColumn)
{
	const struct
	{
		int			verbosity;
		const char *funcname;
		const char *filename;
		CsvField	expected;
	}			cases[] = {
		{VQERROR_VERBOSE, "fn", "f.cpp", Q("fn, f.cpp:9")},
		{VQERROR_VERBOSE, nullptr, "f.cpp", Q("f.cpp:9")},
		{VQERROR_VERBOSE, "fn", nullptr, P("")},
		{VQERROR_DEFAULT, "fn", "f.cpp", P("")},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.verbosity) + " " + (c.funcname ? c.funcname : "-") +
					 " " + (c.filename ? c.filename : "-"));
		Log_error_verbosity = c.verbosity;
		ErrorData	e = make_report(LOG, "m");

		e.funcname = c.funcname;
		e.filename = c.filename;
		e.lineno = 9;
		std::vector<CsvField> f = csv_fields(e);

		ASSERT_EQ(f.size(), 23u);
		EXPECT_EQ(f[21], c.expected);
	}
}

TEST_F(CsvLineTest, LineCounterIsSeparateFromTheTextCounter)
{
	ErrorData	e = make_report(LOG, "m");

	/* two text-only reports advance only the text counter */
	set_prefix("%l ");
	Log_destination = LOG_DESTINATION_STDERR;
	emit(e);
	emit(e);

	Log_destination = LOG_DESTINATION_STDERR | LOG_DESTINATION_CSVLOG;
	std::vector<Message> msgs = reassemble(parse_chunks(emit(e)));

	ASSERT_EQ(msgs.size(), 2u);
	EXPECT_EQ(msgs[0].text, "3 LOG:  m\n");
	std::vector<CsvField> f = split_csv_line(msgs[1].text);

	ASSERT_EQ(f.size(), 23u);
	EXPECT_EQ(f[6], P("1"));

	/* a new process restarts the CSV counter too */
	new_process();
	msgs = reassemble(parse_chunks(emit(e)));
	ASSERT_EQ(msgs.size(), 2u);
	EXPECT_EQ(msgs[0].text, "1 LOG:  m\n");
	EXPECT_EQ(split_csv_line(msgs[1].text).at(6), P("1"));
}

TEST_F(CsvLineTest, SharesTheTimeStampOfTheTextLine)
{
	ErrorData	e = make_report(LOG, "m");

	Log_destination = LOG_DESTINATION_STDERR | LOG_DESTINATION_CSVLOG;
	set_prefix("%m|");
	std::vector<Message> msgs = reassemble(parse_chunks(emit(e)));

	ASSERT_EQ(msgs.size(), 2u);
	std::string text_time = msgs[0].text.substr(0, msgs[0].text.find('|'));

	EXPECT_EQ(text_time.size(), 27u) << text_time;
	EXPECT_EQ(split_csv_line(msgs[1].text).at(0), P(text_time));
}

}								/* namespace */
