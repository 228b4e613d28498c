/*
 * scanner_test.cpp
 *	  The input scanner as tables of lines and what they give: statement
 *	  ends, quotes under both string settings, dollar quotes, comments,
 *	  parentheses, variable references and the recursion message, a
 *	  multibyte encoding whose trailing bytes look like backslashes; and the
 *	  reading of backslash command names and arguments of every kind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "c.h"
#include "common/fe_memutils.h"
#include "mb/vq_wchar.h"
#include "scanner.h"
#include "settings.h"
#include "terminal_test_support.h"
#include "variables.h"

/* The server's string setting as the cases choose it. */
static bool test_standard_strings = false;

// This definition supplies the string setting to the code under test, so it stands outside the
// unnamed namespace, where other files can link to it. The flag decides how a backslash in a plain
// literal reads: select 'a\'; stays open with false and is complete with true.
bool
standard_strings_on(void)
{
	return test_standard_strings;
}

namespace
{

class Scanner : public TerminalSettingsTest
{
  protected:
	// start() replaces the settings record with a fresh one, so the encoding must be assigned
	// after it or it would be lost. The lambda captures nothing because start() takes a plain
	// function pointer.
	void		SetUp() override
	{
		start([] { terminal_settings.variables = var_create_space(); });
		terminal_settings.encoding = vq_char_to_encoding("UTF8");
		test_standard_strings = false;
		scanner_ = scanner_new();
	}
	// An override hides the base version, so the base TearDown is called by hand. It comes last
	// because it frees the variable store and puts the saved settings back, and the scanner should
	// be gone by then.
	void		TearDown() override
	{
		scanner_free(scanner_);
		test_standard_strings = false;
		TerminalSettingsTest::TearDown();
	}

	/*
	 * Scans lines as the read loop does and describes what happened:
	 * "[; text]" for a complete statement, "[\name arg|arg]" for a
	 * backslash command (arguments read as ARG_NORMAL), and at the end of
	 * each line "[eol N text]" or "[inc N text]" with the prompt status
	 * and the buffer so far.  A newline joins a buffer that goes on.
	 */
	std::string trace(const std::vector<std::string> &lines)
	{
		std::string out;
		std::string query;

		for (const std::string &line : lines)
		{
			// The query buffer outlives a line but is emptied after a statement. A newline is
			// therefore added only between lines of the same statement: "select (1;" and ");" join
			// as "select (1;\n);", while text after a finished statement gets no leading newline.
			if (!query.empty())
				query += '\n';
			scanner_begin_line(scanner_, line.data(), static_cast<int>(line.size()));
			// One line can give several results, so it is scanned until something other than a
			// semicolon or a backslash comes back. "select 1; select 2;" gives two statements and
			// then "[inc 0 ]".
			for (;;)
			{
				PromptStatus prompt = PROMPT_COPY;
				ScanResult	result = scan_input(scanner_, query, &prompt);

				if (result == SCAN_SEMICOLON)
				{
					out += "[; " + query + "]";
					EXPECT_EQ(prompt, PROMPT_READY);
					// scan_input adds to the buffer it is given, so without this the second
					// statement of a line would carry the first in front of it.
					query.clear();
				}
				else if (result == SCAN_BACKSLASH)
				{
					// The calls go in a fixed order: the name, the arguments until null, then
					// scan_command_end, before scan_input may go on with the line. The query is
					// left alone, so "select 1 \g" still shows "select 1 " afterwards.
					char	   *name = scan_command_name(scanner_);

					out += std::string("[\\") + name;
					pfree(name);
					const char *sep = " ";

					while (char *arg = scan_command_argument(scanner_, ARG_NORMAL, nullptr, false))
					{
						out += sep + std::string(arg);
						sep = "|";
						pfree(arg);
					}
					out += "]";
					scan_command_end(scanner_);
				}
				else
				{
					// The prompt status is written as a number. In the tables 0 goes with an empty
					// buffer, 1 with a statement that goes on, 2 with an open comment, 3 with a
					// single quote, 4 with a double quote, 5 with a dollar quote and 6 with an
					// open parenthesis.
					out += std::string(result == SCAN_EOL ? "[eol " : "[inc ") + std::to_string(prompt) + " " +
						query + "]";
					break;
				}
			}
			scanner_end_line(scanner_);
		}
		return out;
	}

	StatementScanner *scanner_ = nullptr;
};

TEST_F(Scanner, StatementEndsQuotesAndComments)
{
	struct Case
	{
		std::vector<std::string> lines;
		bool		standard_strings;
		// The expected text shows what the scanner keeps as well as where it stops. A "--" comment
		// is dropped from the buffer, a block comment stays in it, and "\;" puts a plain semicolon
		// there without ending the statement.
		const char *expected;
	} cases[] = {
		{{"select ';' ;"}, false, "[; select ';' ;][inc 0 ]"},
		{{"select (1;"}, false, "[inc 6 select (1;]"},
		{{"select (1;", ");"}, false, "[inc 6 select (1;][; select (1;\n);][inc 0 ]"},
		{{"select 1 -- c; x"}, false, "[eol 1 select 1 ]"},
		{{"-- only a comment"}, false, "[inc 0 ]"},
		{{"select 1; select 2;"}, false, "[; select 1;][; select 2;][inc 0 ]"},
		{{"select $a$ ; $a$;"}, false, "[; select $a$ ; $a$;][inc 0 ]"},
		{{"select $a$ $b$ ; $a$;"}, false, "[; select $a$ $b$ ; $a$;][inc 0 ]"},
		{{"select $$ x", "; $$;"}, false, "[inc 5 select $$ x][; select $$ x\n; $$;][inc 0 ]"},
		{{"select a$b;"}, false, "[; select a$b;][inc 0 ]"},
		{{"select $1;"}, false, "[; select $1;][inc 0 ]"},
		{{"select $x ;"}, false, "[; select $x ;][inc 0 ]"},
		{{"select 'a\\';"}, false, "[inc 3 select 'a\\';]"},
		{{"select 'a\\';"}, true, "[; select 'a\\';][inc 0 ]"},
		{{"select e'a\\';"}, true, "[inc 3 select e'a\\';]"},
		{{"select 'it''s;';"}, true, "[; select 'it''s;';][inc 0 ]"},
		/* a string continued after a newline keeps its kind */
		{{"select e'x'\n  '\\';"}, true, "[inc 3 select e'x'\n  '\\';]"},
		{{"select e'x'  '\\';"}, true, "[; select e'x'  '\\';][inc 0 ]"},
		{{"select b'10;"}, false, "[inc 3 select b'10;]"},
		{{"select x'1f' ;"}, false, "[; select x'1f' ;][inc 0 ]"},
		{{"select n'x;';"}, false, "[; select n'x;';][inc 0 ]"},
		{{"select \"a;\"\"b\";"}, false, "[; select \"a;\"\"b\";][inc 0 ]"},
		{{"select \"open;"}, false, "[inc 4 select \"open;]"},
		{{"U&'a' UESCAPE '!';"}, false, "[; U&'a' UESCAPE '!';][inc 0 ]"},
		{{"select U&\"a;\" ;"}, false, "[; select U&\"a;\" ;][inc 0 ]"},
		{{"/* a /* b */ ; */ select 1;"}, false, "[; /* a /* b */ ; */ select 1;][inc 0 ]"},
		{{"select 1 /* open ;"}, false, "[inc 2 select 1 /* open ;]"},
		{{"select 1 **/ 2;"}, false, "[; select 1 **/ 2;][inc 0 ]"},
		{{"select 1 +/* c */ 2;"}, false, "[; select 1 +/* c */ 2;][inc 0 ]"},
		{{"select 2 --- 1;"}, false, "[eol 1 select 2 ]"},
		{{"select 1\\;select 2;"}, false, "[; select 1;select 2;][inc 0 ]"},
		{{"select 1 \\g"}, false, "[\\g][eol 1 select 1 ]"},
		{{"select 1 \\g out \\\\ select 2;"}, false, "[\\g out][; select 1  select 2;][inc 0 ]"},
		{{"  "}, false, "[inc 0 ]"},
	};

	for (const Case &c : cases)
	{
		test_standard_strings = c.standard_strings;
		// Several cases end inside a quote, a comment or a parenthesis, and the scanner remembers
		// that between lines. Without the reset the next case would start in the middle of the
		// previous one's string.
		scanner_reset_state(scanner_);
		EXPECT_EQ(trace(c.lines), c.expected) << c.lines[0];
	}
}

TEST_F(Scanner, VariableReferences)
{
	// The value's own semicolon ends the statement: "select :x" has none, yet gives "select y;".
	// The text of a variable is thus scanned like typed input and not just pasted into the buffer.
	var_set(terminal_settings.variables, "x", "y;");
	var_set(terminal_settings.variables, "a", "1");
	// This variable exists to show that it is not used: in "1::int" the double colon is a cast, so
	// the result keeps "int" and must not contain "NO".
	var_set(terminal_settings.variables, "int", "NO");
	var_set(terminal_settings.variables, "self", ":self");
	// Expansion nests, so :outer becomes ":a + :a" and then "1 + 1". The variable self refers to
	// itself; its inner reference stays as text and a message is written in place of endless
	// expansion.
	var_set(terminal_settings.variables, "outer", ":a + :a");
	var_set(terminal_settings.variables, "open", "(1");
	var_set(terminal_settings.variables, "cmd", "\\echo hi");
	struct Case
	{
		const char *line;
		const char *expected;
		const char *messages;
	} cases[] = {
		{"select :x", "[; select y;][inc 0 ]", ""},
		{"select 1::int;", "[; select 1::int;][inc 0 ]", ""},
		{"select :a, :nosuch;", "[; select 1, :nosuch;][inc 0 ]", ""},
		{"select :outer;", "[; select 1 + 1;][inc 0 ]", ""},
		{"select :open;", "[inc 6 select (1;]", ""},
		{"select :self;", "[; select :self;][inc 0 ]",
		 "skipping recursive expansion of variable \"self\"\n"},
		{"select :'a', :\"a\", :'nosuch';", "[; select :'a', :\"a\", :'nosuch';][inc 0 ]",
		 "can't escape without active connection\ncan't escape without active connection\n"},
		{"select :'a;", "[inc 3 select :'a;]", ""},
		{"select 1 :cmd", "[\\echo hi][eol 1 select 1 ]", ""},
		{"select \\:a;", "[; select :a;][inc 0 ]", ""},
	};

	for (const Case &c : cases)
	{
		scanner_reset_state(scanner_);
		std::string result;
		// The result leaves the lambda through a captured reference, because output_of returns
		// just the captured text. An empty messages column therefore demands silence, as for the
		// unknown variable in ":nosuch".
		std::string messages = output_of(stderr, [&] { result = trace({c.line}); });

		EXPECT_EQ(result, c.expected) << c.line;
		EXPECT_EQ(messages, c.messages) << c.line;
	}
}

TEST_F(Scanner, TrailingBytesOfAnUnsafeEncoding)
{
	/* in SJIS 0x95 0x5C is one character whose second byte is a backslash */
	terminal_settings.encoding = vq_char_to_encoding("SJIS");
	// The test means something only for an encoding that a server cannot use, so it stops here if
	// SJIS ever counted as a server encoding.
	ASSERT_FALSE(vq_valid_server_encoding_id(terminal_settings.encoding));
	// Standard strings are off here, so a trailing 0x5C read as a backslash would escape the
	// closing quote and leave the statement open. Outside quotes, in the next check, it would
	// start a command.
	EXPECT_EQ(trace({"select '\x95\x5c';"}), "[; select '\x95\x5c';][inc 0 ]");
	EXPECT_EQ(trace({"select \x95\x5c;"}), "[; select \x95\x5c;][inc 0 ]");
	// The same two bytes now arrive through a variable, which checks that expanded text gets the
	// same treatment as the line itself.
	var_set(terminal_settings.variables, "v", "'\x95\x5c'");
	EXPECT_EQ(trace({"select :v;"}), "[; select '\x95\x5c';][inc 0 ]");
	/* in UTF-8, a server encoding, the same bytes hold a real backslash */
	terminal_settings.encoding = vq_char_to_encoding("UTF8");
	EXPECT_EQ(trace({"select 1\x95\x5cg"}), "[\\g][eol 1 select 1\x95]");
}

TEST_F(Scanner, StateSurvivesLinesUntilReset)
{
	// Each call of trace has its own query buffer, so the open quote can be remembered in the
	// scanner alone. Resetting it is what lets the next line start as a new statement.
	EXPECT_EQ(trace({"select 'open"}), "[inc 3 select 'open]");
	EXPECT_TRUE(scanner_in_quote(scanner_));
	scanner_reset_state(scanner_);
	EXPECT_FALSE(scanner_in_quote(scanner_));
	EXPECT_EQ(trace({"select 1;"}), "[; select 1;][inc 0 ]");
}

/* Reads one backslash command's arguments with the given kind. */
struct Arguments
{
	std::vector<std::string> values;
	std::string markers;		/* one per argument, '0' for none */
};

class CommandArguments : public Scanner
{
  protected:
	// Reads the first command of a line with a chosen argument kind, which trace cannot do as it
	// is fixed to ARG_NORMAL. For "\set x 1\set y 2" it returns x and 1 and leaves the second
	// command unread.
	Arguments	read(const std::string &line, ArgumentKind kind, bool strip)
	{
		Arguments	args;
		std::string query;
		PromptStatus prompt;

		scanner_begin_line(scanner_, line.data(), static_cast<int>(line.size()));
		EXPECT_EQ(scan_input(scanner_, query, &prompt), SCAN_BACKSLASH) << line;
		char	   *name = scan_command_name(scanner_);

		pfree(name);
		for (;;)
		{
			// No expected marker is an 'x', so an argument for which the scanner failed to store a
			// marker shows up as a mismatch.
			char		marker = 'x';
			char	   *arg = scan_command_argument(scanner_, kind, &marker, strip);

			if (arg == nullptr)
				break;
			args.values.push_back(arg);
			args.markers += marker ? marker : '0';
			pfree(arg);
		}
		scanner_end_line(scanner_);
		return args;
	}
};

TEST_F(CommandArguments, KindsQuotesAndVariables)
{
	var_set(terminal_settings.variables, "v", "x y");
	struct Case
	{
		const char *line;
		ArgumentKind kind;
		bool		strip;
		std::vector<std::string> values;
		// A marker records quoting anywhere in the argument, not just at its start: x'y'z gives a
		// single quote. Under ARG_NO_EVAL the backquote is still reported though the command is
		// not run, while :v gives '0'.
		const char *markers;
	} cases[] = {
		{"\\echo 'a b' c", ARG_NORMAL, false, {"a b", "c"}, "'0"},
		{"\\echo 'a\\tb'", ARG_NORMAL, false, {"a\tb"}, "'"},
		{"\\echo '\\101\\x42\\q\\n' 'it''s'", ARG_NORMAL, false, {"ABq\n", "it's"}, "''"},
		{"\\echo x'y'z", ARG_NORMAL, false, {"xyz"}, "'"},
		{"\\echo \"a b\"c", ARG_NORMAL, false, {"\"a b\"c"}, "\""},
		{"\\echo :v :nosuch", ARG_NORMAL, false, {"x y", ":nosuch"}, "::"},
		{"\\echo :v", ARG_NO_EVAL, false, {":v"}, "0"},
		{"\\echo `echo hi`", ARG_NORMAL, false, {"hi"}, "`"},
		{"\\echo a`printf 'b\\n\\n'`c", ARG_NORMAL, false, {"ab\nc"}, "`"},
		{"\\echo `echo hi`", ARG_NO_EVAL, false, {"`echo hi`"}, "`"},
		{"\\echo ''", ARG_NORMAL, false, {""}, "'"},
		{"\\echo", ARG_NORMAL, false, {}, ""},
		{"\\o |sort -r", ARG_FILE_PIPE, false, {"|sort -r"}, "0"},
		{"\\o out.txt x", ARG_FILE_PIPE, false, {"out.txt", "x"}, "00"},
		{"\\i file.sql;", ARG_NORMAL, true, {"file.sql"}, "0"},
		{"\\i file.sql;", ARG_NORMAL, false, {"file.sql;"}, "0"},
		{"\\i 'file;';", ARG_NORMAL, true, {"file;"}, "'"},
		{"\\i 'a';;;", ARG_NORMAL, true, {"a"}, "'"},
		{"\\c \"MyDb\"", ARG_SQL_IDENT_KEEP_CASE, false, {"MyDb"}, "\""},
		{"\\c MyDb", ARG_SQL_IDENT_KEEP_CASE, false, {"MyDb"}, "0"},
		/* letters after the quoted part are folded like any unquoted letter */
		{"\\password \"Bob\"X", ARG_SQL_IDENT, false, {"Bobx"}, "\""},
		{"\\password Bob", ARG_SQL_IDENT, false, {"bob"}, "0"},
		{"\\d FOO\"BAR\"baz", ARG_SQL_IDENT, false, {"fooBARbaz"}, "\""},
		{"\\d \"a\"\"b\"", ARG_SQL_IDENT, false, {"a\"b"}, "\""},
		{"\\d \xc3\x89T\xc3\x89", ARG_SQL_IDENT, false, {"\xc3\x89t\xc3\x89"}, "0"},
		{"\\! ls  -l \\x 'y", ARG_WHOLE_LINE, false, {"ls  -l \\x 'y"}, "0"},
		{"\\!   ", ARG_WHOLE_LINE, false, {}, ""},
		{"\\set x 1\\set y 2", ARG_NORMAL, false, {"x", "1"}, "00"},
	};

	// Stripping takes unquoted trailing semicolons only: 'a';;; becomes a, but 'file;'; keeps the
	// inner one. A backquoted command loses one final newline, so output of b and two newlines
	// between a and c gives "ab\nc".
	for (const Case &c : cases)
	{
		Arguments	args = read(c.line, c.kind, c.strip);

		EXPECT_EQ(args.values, c.values) << c.line;
		EXPECT_EQ(args.markers, c.markers) << c.line;
	}
}

TEST_F(CommandArguments, UnterminatedQuotes)
{
	// Each kind of open quote must yield no argument at all, not the text read so far, and exactly
	// one message.
	for (const char *line : {"\\echo 'abc", "\\echo \"abc", "\\echo `echo"})
	{
		Arguments	args;
		std::string messages = output_of(stderr, [&] { args = read(line, ARG_NORMAL, false); });

		EXPECT_TRUE(args.values.empty()) << line;
		EXPECT_EQ(messages, "unterminated quoted string\n") << line;
	}
}

TEST_F(CommandArguments, SeveralCommandsOnOneLine)
{
	EXPECT_EQ(trace({"\\set x 1\\set y 2"}), "[\\set x|1][\\set y|2][inc 0 ]");
	// A double backslash ends the command and returns to SQL on the same line. In the last check a
	// lone backslash at the end is a command with an empty name.
	EXPECT_EQ(trace({"\\echo a \\\\ select 1;"}), "[\\echo a][; select 1;][inc 0 ]");
	EXPECT_EQ(trace({"\\echo a\\"}), "[\\echo a][\\][inc 0 ]");
}

}								/* namespace */
