/*
 * repl_gram_test.cpp
 *	  The replication command language: which texts parse into which command
 *	  nodes, and the exact error of each text that does not.
 */
#include "vq_test.h"

#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "replication/replnodes.h"

#include <string>
#include <vector>

namespace
{

// Feeds command texts to the replication scanner and parser and checks the resulting node or the
// raised error. Each test goes through parse, which resets the parser's global result, runs
// scanner and parser with errors caught, and closes the scanner on both paths. A null return means
// that an error was raised, and its details stay in error_ until the next call overwrites them.
class ReplGramTest : public ContextTest
{
protected:
	/* Parses text; the node, or null when it raised an error (then in error_). */
	Node *parse(const char *text)
	{
		Node	   *result = nullptr;

		// The parser hands over its result in this global, so a node from an earlier call must not
		// linger in it.
		parsed_replication_command = nullptr;
		// result is assigned only after the parser has returned, so an error raised on the way
		// leaves it null.
		error_ = catch_error([&] {
			replication_scanner_init(text);
			EXPECT_EQ(replication_yyparse(), 0);
			result = parsed_replication_command;
		});
		// Placed outside the caught block so that the scanner is also closed after an error.
		replication_scanner_finish();
		return error_.raised ? nullptr : result;
	}

	CaughtError error_;
};

TEST_F(ReplGramTest, CommandsBecomeTheirNodes)
{
	Node	   *n = parse("IDENTIFY_SYSTEM;");

	ASSERT_NE(n, nullptr);
	EXPECT_TRUE(IsA(n, ReplIdentifySystem));

	n = parse("START_REPLICATION 0/3000000");
	ASSERT_NE(n, nullptr);
	// An ASSERT, because the casts below read the node as this struct.
	ASSERT_TRUE(IsA(n, ReplStartReplication));
	EXPECT_EQ(reinterpret_cast<ReplStartReplication *>(n)->timeline, 0u);
	// The two halves are hexadecimal, the part before the slash being the high 32 bits. Below,
	// 1A/B0 becomes 0x1A000000B0.
	EXPECT_EQ(reinterpret_cast<ReplStartReplication *>(n)->start_position, UINT64_C(0x3000000));

	n = parse("START_REPLICATION 1A/B0 TIMELINE 2");
	ASSERT_NE(n, nullptr);
	ASSERT_TRUE(IsA(n, ReplStartReplication));
	EXPECT_EQ(reinterpret_cast<ReplStartReplication *>(n)->timeline, 2u);
	EXPECT_EQ(reinterpret_cast<ReplStartReplication *>(n)->start_position, (UINT64_C(0x1A) << 32) | 0xB0);

	// A tab and a newline serve as white space here.
	n = parse("TIMELINE_HISTORY\t99999999999\n");
	ASSERT_NE(n, nullptr);
	ASSERT_TRUE(IsA(n, ReplTimelineHistory));
	EXPECT_EQ(reinterpret_cast<ReplTimelineHistory *>(n)->timeline, 4294967295u) << "beyond the range: the maximum";
}

TEST_F(ReplGramTest, BaseBackupOptionsKeepTheirOrder)
{
	// The doubled quote inside the literal stands for a single one.
	Node	   *n = parse("BASE_BACKUP LABEL 'it''s' FAST WAL");

	ASSERT_NE(n, nullptr);
	ASSERT_TRUE(IsA(n, ReplBaseBackup));
	List	   *options = reinterpret_cast<ReplBaseBackup *>(n)->options;
	std::vector<std::string> names;

	for (ListElement *lc = list_head(options); lc != nullptr; lc = lnext(lc))
		names.push_back(static_cast<DefElem *>(lfirst(lc))->defname);
	EXPECT_EQ(names, (std::vector<std::string>{"label", "fast", "wal"}));
	EXPECT_STREQ(strVal(static_cast<DefElem *>(list_nth(options, 0))->arg), "it's");
	// An option without an argument carries the integer 1.
	EXPECT_EQ(intVal(static_cast<DefElem *>(list_nth(options, 1))->arg), 1);

	/* Repeats reach the node; the base backup refuses them. */
	n = parse("BASE_BACKUP PROGRESS NOWAIT PROGRESS LABEL 'a\nb'");
	ASSERT_NE(n, nullptr);
	// Both PROGRESS entries count, so LABEL is at index 3.
	EXPECT_EQ(list_length(reinterpret_cast<ReplBaseBackup *>(n)->options), 4);
	EXPECT_STREQ(strVal(static_cast<DefElem *>(list_nth(reinterpret_cast<ReplBaseBackup *>(n)->options, 3))->arg),
				 "a\nb");

	n = parse("BASE_BACKUP");
	ASSERT_NE(n, nullptr);
	EXPECT_EQ(reinterpret_cast<ReplBaseBackup *>(n)->options, NIL);
}

TEST_F(ReplGramTest, TextsThatDoNotParse)
{
	// Commands are case-sensitive, so a lower-case text fails at its first character. One
	// semicolon may end a command, and nothing may follow it.
	struct
	{
		const char *text;
		const char *message;
	} cases[] = {
		{"identify_system", "syntax error: unexpected character \"i\""},
		{"IDENTIFY_SYSTEM\r", "syntax error: unexpected character \"\r\""},
		{"IDENTIFY_SYSTEMX", "syntax error: unexpected character \"X\""},
		{"IDENTIFY_SYSTEM;;", "syntax error"},
		{";;", "syntax error"},
		{"", "syntax error"},
		{"IDENTIFY_SYSTEM; IDENTIFY_SYSTEM", "syntax error"},
		{"BASE_BACKUP FAST, WAL", "syntax error"},
		{"BASE_BACKUP LABEL 'open", "unterminated quoted string"},
		{"BASE_BACKUP LABEL FAST", "syntax error"},
		{"START_REPLICATION G/0", "invalid streaming start location"},
		{"START_REPLICATION WAL/0", "invalid streaming start location"},
		{"START_REPLICATION 0/0 TIMELINE 0", "invalid timeline 0"},
		{"START_REPLICATION 0/0 TIMELINE", "syntax error"},
		{"START_REPLICATION 12", "syntax error"},
		{"TIMELINE_HISTORY 0", "invalid timeline 0"},
		{"TIMELINE 1", "syntax error"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.text);
		EXPECT_EQ(parse(c.text), nullptr);
		EXPECT_EQ(error_.message, c.message);
		// A bad location or timeline gets the same error code as a grammar error; only the message
		// tells them apart.
		EXPECT_EQ(error_.sqlerrcode, ERRCODE_SYNTAX_ERROR);
		EXPECT_EQ(error_.elevel, ERROR);
	}

	/* After an unterminated string the next command is scanned from the start. */
	EXPECT_EQ(parse("BASE_BACKUP LABEL 'x"), nullptr);
	// The preceding call stopped inside a quoted string; this one shows that no such scanner state
	// is carried over.
	Node	   *n = parse("IDENTIFY_SYSTEM");

	ASSERT_NE(n, nullptr);
	EXPECT_TRUE(IsA(n, ReplIdentifySystem));
}

}								/* namespace */
