/*
 * report_text_test.cpp
 *	  The plain-text form of a report in the server log: every escape of
 *	  log_line_prefix, the line counter, and the layout of the report lines
 *	  at each verbosity.  Reports go to the console (descriptor 2, captured
 *	  through a pipe).
 */
#include "log_test_support.h"

#include <regex>

using namespace logtest;

namespace
{

// Builds ErrorData reports by hand, sets the prefix and the reporter's global settings, and
// compares the exact text that emit() returns. PrefixTest covers the prefix: use_session() puts
// the session globals into one of four states and first_line() emits a bare LOG report.
// ReportTextTest covers the lines after the prefix, mostly with tables whose rows vary one part or
// setting. The tests share process-wide state such as the line counter, so new_process() is called
// where numbering must start at 1 again. The last test goes through ereport instead of emit().
const PackedSqlState kUndefinedTable = MAKE_SQLSTATE('4', '2', 'P', '0', '1');

std::string
hex(unsigned long v)
{
	char		buf[32];

	snprintf(buf, sizeof(buf), "%lx", v);
	return buf;
}

/* Replaces {pid} and {pidhex} by the current process id. */
std::string
expand(std::string s)
{
	// The closing brace keeps {pid} from matching inside {pidhex}, so the order of the pairs does
	// not matter. The loop below ends because the digits put in contain no brace: with process id
	// 255, "6553f100.{pidhex}" becomes "6553f100.ff".
	const std::pair<std::string, std::string> subs[] = {
		{"{pidhex}", hex((unsigned long) MyProcPid)},
		{"{pid}", std::to_string(MyProcPid)},
	};

	for (const auto &[from, to] : subs)
		for (size_t at; (at = s.find(from)) != std::string::npos;)
			s.replace(at, from.size(), to);
	return s;
}

enum class Session
{
	None,						/* not a client session */
	Full,						/* host, port, database, user, application */
	HostNoPort,					/* host known, port empty */
	Blank,						/* no host; empty database, user, application */
};

class PrefixTest : public LogFixture
{
protected:
	void use_session(Session s)
	{
		// Each state sets both the session and application_name, so nothing is left over from the
		// previous case. None uses null pointers and Blank uses empty strings, because the prefix
		// treats them differently: %u prints nothing for the first and [unknown] for the second.
		switch (s)
		{
			case Session::None:
				MyProcPort = nullptr;
				application_name = nullptr;
				break;
			case Session::Full:
				enter_session("10.0.0.5", "5432", "sales", "alice");
				application_name = txt("vqterm");
				break;
			case Session::HostNoPort:
				enter_session("10.0.0.5", "", "sales", "alice");
				application_name = txt("vqterm");
				break;
			case Session::Blank:
				enter_session("", "", "", "");
				application_name = txt("");
				break;
		}
	}

	/* The first line of a LOG report with the given prefix. */
	std::string first_line(const char *prefix)
	{
		// With a one-line message and no other parts, the whole output is a single line. The
		// SQLSTATE is there for %e, which prints it as 42P01.
		ErrorData	e = make_report(LOG, "m");

		e.sqlerrcode = kUndefinedTable;
		set_prefix(prefix);
		return emit(e);
	}
};

TEST_F(PrefixTest, Escapes)
{
	struct Case
	{
		const char *prefix;
		Session		session;
		const char *expected;	/* what precedes "LOG:  " */
	};
	// In the %c row, 6553f100 is 1700000000 in hex, which as seconds since 1970 is the 22:13:20
	// GMT that the %s row expects. %q ends the prefix when there is no client session, so "%p%q
	// %u@%d " leaves only the process id, without even the space. In "100%%x" the pair gives one
	// '%' and the x is plain text, not the %x escape. A blank host prints nothing, unlike a blank
	// user, database or application.
	static const Case cases[] = {
		{"%a", Session::Full, "vqterm"},
		{"%a", Session::Blank, "[unknown]"},
		{"%a", Session::None, ""},
		{"%c", Session::None, "6553f100.{pidhex}"},
		{"%d", Session::Full, "sales"},
		{"%d", Session::Blank, "[unknown]"},
		{"%d", Session::None, ""},
		{"%e", Session::None, "42P01"},
		{"%h", Session::Full, "10.0.0.5"},
		{"%h", Session::Blank, ""},
		{"%h", Session::None, ""},
		{"%l", Session::None, "1"},
		{"%p", Session::None, "{pid}"},
		{"a%qb", Session::None, "a"},
		{"a%qb", Session::Full, "ab"},
		{"%p%q %u@%d ", Session::None, "{pid}"},
		{"%p%q %u@%d ", Session::Full, "{pid} alice@sales "},
		{"%r", Session::Full, "10.0.0.5(5432)"},
		{"%r", Session::HostNoPort, "10.0.0.5"},
		{"%r", Session::Blank, ""},
		{"%r", Session::None, ""},
		{"%s", Session::None, "2023-11-14 22:13:20 GMT"},
		{"%u", Session::Full, "alice"},
		{"%u", Session::Blank, "[unknown]"},
		{"%u", Session::None, ""},
		{"%v", Session::None, ""},
		{"%x", Session::None, "0"},
		{"%%", Session::None, "%"},
		{"100%%x", Session::None, "100%x"},
		{"a%zb", Session::None, "ab"},	/* unknown escape: nothing */
		{"%Q%", Session::None, ""},
		{"end%", Session::None, "end"},	/* a trailing '%' is dropped */
		{"", Session::Full, ""},
		{"[%p] ", Session::None, "[{pid}] "},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::string("prefix \"") + c.prefix + "\"");
		new_process();		/* fresh line counter for every case */
		use_session(c.session);
		EXPECT_EQ(first_line(c.prefix), expand(c.expected) + "LOG:  m\n");
	}
}

TEST_F(PrefixTest, NoPrefixAtAll)
{
	ErrorData	e = make_report(WARNING, "careful");

	// Covers a null prefix pointer; the table above only has an empty string.
	Log_line_prefix = nullptr;
	EXPECT_EQ(emit(e), "WARNING:  careful\n");
}

TEST_F(PrefixTest, TimeEscapes)
{
	// The current time cannot be predicted, so only its shape is checked. The two patterns differ
	// in the .ddd milliseconds alone, and regex_match must cover the whole text, so %t with
	// milliseconds would fail.
	const std::regex with_ms(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} GMT\|LOG:  m\n)");
	const std::regex without_ms(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d GMT\|LOG:  m\n)");

	std::string m = first_line("%m|");
	EXPECT_TRUE(std::regex_match(m, with_ms)) << m;

	std::string t = first_line("%t|");
	EXPECT_TRUE(std::regex_match(t, without_ms)) << t;
}

TEST_F(PrefixTest, StartTimeFollowsTheProcess)
{
	EXPECT_EQ(first_line("%s|"), "2023-11-14 22:13:20 GMT|LOG:  m\n");

	/* a new process (as after fork) has its own start time */
	new_process();
	// Second 0 is the start of 1970. The expected text changes with it, so a start time formatted
	// for the earlier process must not be used again.
	MyStartTime = 0;
	EXPECT_EQ(first_line("%s|"), "1970-01-01 00:00:00 GMT|LOG:  m\n");
}

TEST_F(PrefixTest, VirtualTransactionId)
{
	VQPROC		proc = {};

	MyProc = &proc;
	proc.backendId = 3;
	proc.lxid = 17;
	EXPECT_EQ(first_line("%v|"), "3/17|LOG:  m\n");

	// lxid is still 17 here, so the invalid backend id alone is enough to make %v print nothing.
	proc.backendId = InvalidBackendId;
	EXPECT_EQ(first_line("%v|"), "|LOG:  m\n");
}

TEST_F(PrefixTest, LineNumberCountsEveryLineAndRestartsPerProcess)
{
	ErrorData	e = make_report(LOG, "message");

	e.detail = txt("detail");
	e.hint = txt("hint");
	set_prefix("%l|");

	EXPECT_EQ(emit(e), "1|LOG:  message\n2|DETAIL:  detail\n3|HINT:  hint\n");
	// The counter runs on from one report to the next, hence 4 to 6 for the same three lines.
	EXPECT_EQ(emit(e), "4|LOG:  message\n5|DETAIL:  detail\n6|HINT:  hint\n");

	new_process();
	EXPECT_EQ(emit(e), "1|LOG:  message\n2|DETAIL:  detail\n3|HINT:  hint\n");
}

/* A report with every part the text can show. */
ErrorData
rich_report()
{
	ErrorData	e = make_report(ERROR, "relation missing\nsecond line");

	e.sqlerrcode = kUndefinedTable;
	e.detail = txt("client detail");
	// Both details are set so that the layout test shows which one wins: "log detail" is printed
	// and "client detail" must not appear.
	e.detail_log = txt("log detail\nmore");
	e.hint = txt("try again");
	e.internalquery = txt("SELECT 1");
	e.context = txt("line one\nline two");
	e.filename = "parse.cpp";
	e.funcname = "parse_it";
	e.lineno = 77;
	return e;
}

using ReportTextTest = LogFixture;

TEST_F(ReportTextTest, LayoutPerVerbosity)
{
	// Only the first line of each part carries the prefix; further lines of the same part start
	// with a tab. This block is shared by the default and verbose cases, while terse stops after
	// the message.
	const std::string body =
		"> DETAIL:  log detail\n\tmore\n"
		"> HINT:  try again\n"
		"> QUERY:  SELECT 1\n"
		"> CONTEXT:  line one\n\tline two\n";
	const struct
	{
		int			verbosity;
		std::string expected;
	}			cases[] = {
		{VQERROR_TERSE, "> ERROR:  relation missing\n\tsecond line\n"},
		{VQERROR_DEFAULT, "> ERROR:  relation missing\n\tsecond line\n" + body},
		{VQERROR_VERBOSE, "> ERROR:  42P01: relation missing\n\tsecond line\n" + body +
		 "> LOCATION:  parse_it, parse.cpp:77\n"},
	};

	set_prefix("> ");
	for (const auto &c : cases)
	{
		SCOPED_TRACE("verbosity " + std::to_string(c.verbosity));
		Log_error_verbosity = c.verbosity;
		ErrorData	e = rich_report();

		EXPECT_EQ(emit(e), c.expected);
	}
}

TEST_F(ReportTextTest, SingleParts)
{
	// Each row starts from the same LOG report "m" and changes it through adjust, a lambda without
	// captures so that it converts to a plain function pointer. Verbose rows show 00000 because no
	// SQLSTATE was set. The internal position counts only when the cursor position is not
	// positive: 0 and 7 give 7, 3 and 7 give 3, and -1 and -4 give none.
	const struct
	{
		const char *what;
		int			verbosity;
		void		(*adjust) (ErrorData &);
		const char *expected;
	}			cases[] = {
		{"detail when no log detail", VQERROR_DEFAULT,
			[](ErrorData &e) { e.detail = txt("d1\nd2"); },
		"LOG:  m\nDETAIL:  d1\n\td2\n"},
		{"location from file alone", VQERROR_VERBOSE,
			[](ErrorData &e) { e.filename = "f.cpp"; e.lineno = 9; },
		"LOG:  00000: m\nLOCATION:  f.cpp:9\n"},
		{"no location without a file", VQERROR_VERBOSE,
			[](ErrorData &e) { e.funcname = "fn"; e.lineno = 9; },
		"LOG:  00000: m\n"},
		{"missing message", VQERROR_DEFAULT,
			[](ErrorData &e) { e.message = nullptr; },
		"LOG:  missing error text\n"},
		{"cursor position", VQERROR_DEFAULT,
			[](ErrorData &e) { e.cursorpos = 5; },
		"LOG:  m at character 5\n"},
		{"internal position when no cursor position", VQERROR_DEFAULT,
			[](ErrorData &e) { e.internalpos = 7; },
		"LOG:  m at character 7\n"},
		{"cursor position wins", VQERROR_DEFAULT,
			[](ErrorData &e) { e.cursorpos = 3; e.internalpos = 7; },
		"LOG:  m at character 3\n"},
		{"position after the whole message", VQERROR_DEFAULT,
			[](ErrorData &e) { e.message = txt("a\nb"); e.cursorpos = 2; },
		"LOG:  a\n\tb at character 2\n"},
		{"negative positions are no positions", VQERROR_DEFAULT,
			[](ErrorData &e) { e.cursorpos = -1; e.internalpos = -4; },
		"LOG:  m\n"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		Log_error_verbosity = c.verbosity;
		ErrorData	e = make_report(LOG, "m");

		c.adjust(e);
		EXPECT_EQ(emit(e), c.expected);
	}
}

TEST_F(ReportTextTest, StatementLine)
{
	// A statement is shown when the level reaches the setting, the report does not hide it and
	// there is a query; terse verbosity does not suppress it. Since LOG ranks above ERROR here, a
	// setting of LOG lets FATAL through but not ERROR.
	const struct
	{
		int			level;
		int			min_error_statement;
		bool		hide;
		const char *query;
		int			verbosity;
		bool		shown;
	}			cases[] = {
		{ERROR, ERROR, false, "SELECT x", VQERROR_DEFAULT, true},
		{ERROR, ERROR, false, "SELECT x", VQERROR_TERSE, true},
		{ERROR, ERROR, true, "SELECT x", VQERROR_DEFAULT, false},
		{ERROR, ERROR, false, nullptr, VQERROR_DEFAULT, false},
		{WARNING, ERROR, false, "SELECT x", VQERROR_DEFAULT, false},
		{WARNING, WARNING, false, "SELECT x", VQERROR_DEFAULT, true},
		/* for the filter LOG ranks between ERROR and FATAL */
		{LOG, ERROR, false, "SELECT x", VQERROR_DEFAULT, true},
		{LOG, FATAL, false, "SELECT x", VQERROR_DEFAULT, false},
		{FATAL, LOG, false, "SELECT x", VQERROR_DEFAULT, true},
		{ERROR, LOG, false, "SELECT x", VQERROR_DEFAULT, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE("level " + std::to_string(c.level) + ", setting " +
					 std::to_string(c.min_error_statement) + (c.hide ? ", hidden" : "") +
					 (c.query ? "" : ", no statement") + ", verbosity " +
					 std::to_string(c.verbosity));
		ErrorData	e = make_report(c.level, "m");

		e.hide_stmt = c.hide;
		// The detail gives the default rows a line between message and statement, so the statement
		// has to come after it.
		e.detail = txt("d");
		debug_query_string = c.query;
		log_min_error_statement = c.min_error_statement;
		Log_error_verbosity = c.verbosity;
		set_prefix("%l ");

		std::vector<std::string> lines = split_lines(emit(e));
		// If the statement is shown, it is the last line and its %l number equals the number of
		// lines: 2 in the terse row, 3 with the detail. If it is not, the last line is something
		// else, such as "2 DETAIL:  d".
		const std::string stmt_line = std::to_string(lines.size()) + " STATEMENT:  SELECT x\n";

		// back() on an empty vector is undefined, so the test stops here if nothing was written.
		ASSERT_FALSE(lines.empty());
		EXPECT_EQ(lines.back() == stmt_line, c.shown) << lines.back();
		// Restarts %l, since the next row again compares its last number with its own line count.
		new_process();
	}
}

TEST_F(ReportTextTest, MultiLineStatementIsIndented)
{
	ErrorData	e = make_report(ERROR, "m");

	// log_min_error_statement is not set here, so the test relies on a value that lets ERROR
	// through.
	debug_query_string = "SELECT 1\nFROM t";
	EXPECT_EQ(emit(e), "ERROR:  m\nSTATEMENT:  SELECT 1\n\tFROM t\n");
}

/* The report as the error reporter emits it reaches the log in this form. */
TEST_F(ReportTextTest, ThroughTheErrorReporter)
{
	int			saved_min = log_min_messages;

	// Lets the LOG report pass the server log's threshold. The old value is put back before the
	// check, so it is restored whether or not the text matches.
	log_min_messages = LOG;
	set_prefix("%l|");
	ereport(LOG,
			(errcode(kUndefinedTable),
			 errmsg("answer %d", 42),
			 errdetail("detail"),
			 errhint("hint")));
	log_min_messages = saved_min;

	// ereport returns no text, so the output is read from the capture pipe directly.
	EXPECT_EQ(capture_.take(), "1|LOG:  answer 42\n2|DETAIL:  detail\n3|HINT:  hint\n");
}

}								/* namespace */
