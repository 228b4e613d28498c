/*
 * bootparse_test.cpp
 *	  The bootstrap command language: tokens of the scanner, and scripts run
 *	  through a set of actions that records each step it is asked for, so
 *	  that a case states the exact sequence a script must produce, or the
 *	  error (with its line) that ends it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vortaq.h"

#include "bootstrap/bootparse.h"
#include "bootstrap/bootstrap.h"
#include "utils/memutils.h"

namespace
{

/*
 * Records the steps as text.  A relation counts as open after "open" and
 * after a create with "bootstrap"; it then has open_columns columns (the
 * column count of the create).
 */
class Recorder final : public VqBootActions
{
public:
	// The column count is what each relation opened by name will report, as there is no catalog to
	// look it up in.
	explicit Recorder(int columns) : columns_(columns) {}

	std::vector<std::string> steps;

	void		start_transaction() override { steps.push_back("start"); }
	void		commit_transaction() override { steps.push_back("commit"); }

	void		open_relation(const char *relname) override
	{
		steps.push_back(std::string("open ") + relname);
		open_ = columns_;
	}

	void		close_relation(const char *relname) override
	{
		// A close statement may come without a name, in which case relname is null and the step is
		// the bare word.
		steps.push_back(relname != nullptr ? std::string("close ") + relname : "close");
		open_ = -1;
	}

	void		define_column(const char *colname, const char *typname, int attnum) override
	{
		// Attribute numbers are zero-based here and in the value and null steps, so the first
		// column is recorded as "column 0".
		steps.push_back("column " + std::to_string(attnum) + " " + colname + " " + typname);
	}

	void		create_relation(const VqBootCreate &c) override
	{
		std::string s = std::string("create ") + c.relname + " " + std::to_string(c.relid);

		// Options add a word only when set, in this fixed order. The expected strings in the test
		// cases rely on it, e.g. "create t 1 bootstrap natts 1".
		if (c.bootstrap)
			s += " bootstrap";
		if (c.shared)
			s += " shared";
		if (c.without_oids)
			s += " without_oids";
		if (c.rowtype_oid != 0)
			s += " rowtype " + std::to_string(c.rowtype_oid);
		s += " natts " + std::to_string(c.natts);
		steps.push_back(s);
		// The column count now comes from the statement itself, not from columns_, so a following
		// insert is checked against the columns just created.
		if (c.bootstrap)
			open_ = c.natts;
	}

	// A value of -1 tells the parser that no relation is open, which ends an insert with "relation
	// not open". Otherwise the number of values in a row must equal the result.
	int			open_relation_columns() override { return open_; }

	void		insert_value(const char *text, int attnum) override
	{
		steps.push_back("value " + std::to_string(attnum) + " " + text);
	}

	void		insert_null(int attnum) override { steps.push_back("null " + std::to_string(attnum)); }
	// A row given without an OID arrives as 0 and is recorded as "row 0".
	void		insert_row(Oid oid) override { steps.push_back("row " + std::to_string(oid)); }

	void		declare_index(const VqBootIndex &index) override
	{
		std::string s = std::string("index ") + (index.unique ? "unique " : "") + index.idxname + " " +
			std::to_string(index.indexoid) + " " + index.relname + " " + index.access_method;

		// Gives one "column:opclass" word per key, e.g. " a:int4_ops b:text_ops" for a two-column
		// index.
		for (int i = 0; i < index.nparams; i++)
			s += std::string(" ") + index.params[i].column + ":" + index.params[i].opclass;
		steps.push_back(s);
	}

	void		declare_toast(Oid toastoid, Oid indexoid, const char *relname) override
	{
		steps.push_back("toast " + std::to_string(toastoid) + " " + std::to_string(indexoid) + " " +
						relname);
	}

	void		build_indices() override { steps.push_back("build"); }

private:
	int			columns_;
	int			open_ = -1;
};

// What a script left behind. The steps are filled in on failure too and then end with the last one
// made before the error.
struct Outcome
{
	std::vector<std::string> steps;
	std::string error;			/* empty when the script ran to its end */
	std::string sqlstate;
};

/* Runs the script; the language's fatal failures are raised at ERROR so they can be caught. */
Outcome
run_script(const std::string &script, int columns = 2)
{
	Outcome out;
	Recorder recorder(columns);
	VqBootInput input;
	// The parse and the copy of its error allocate in a context of their own, which is deleted as
	// a whole, so nothing piles up over the many scripts.
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bootparse test", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);

	// The input points into the script's own storage and takes an explicit length, so the string
	// must stay unchanged until the parse is over.
	input.text = script.data();
	input.textlen = script.size();
	VQ_TRY();
	{
		vq_boot_parse(input, recorder, ERROR);
	}
	VQ_CATCH();
	{
		// After an error the current context is the one reserved for error handling, and
		// CopyErrorData must not allocate its copy there.
		SwitchToMemoryContext(cxt);
		ErrorData  *edata = CopyErrorData();

		// The message is copied into a std::string because the error data goes away with the
		// context below.
		out.error = edata->message;
		out.sqlstate = unpack_sql_state(edata->sqlerrcode);
		// Clears the error, so the next script starts with a clean error state.
		FlushErrorState();
	}
	VQ_END_TRY();
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
	// Reached with or without an error, so a failing script still reports its partial steps.
	out.steps = recorder.steps;
	return out;
}

std::string
joined(const std::vector<std::string> &steps)
{
	std::string s;

	// A single string with one step a line makes a failed comparison print as a readable list.
	for (const auto &step : steps)
		s += step + "\n";
	return s;
}

struct ScriptCase
{
	const char *what;
	const char *script;
	// On an error case, the steps expected before the error.
	std::vector<std::string> steps;
	const char *error;			/* null: no error */
};

/* Transaction brackets of one statement's work. */
std::vector<std::string>
tx(std::vector<std::string> inner)
{
	// The argument is taken by value, so the caller's list isn't changed. tx({"open t"}) gives
	// start, open t, commit.
	inner.insert(inner.begin(), "start");
	inner.push_back("commit");
	return inner;
}

std::vector<std::string>
cat(std::initializer_list<std::vector<std::string>> parts)
{
	// Joins the steps of several statements in order. A plain list such as {"start", "value 0 1"}
	// is passed in place of a tx() for the statement that an error cuts short, since no commit
	// follows.
	std::vector<std::string> all;

	for (const auto &p : parts)
		all.insert(all.end(), p.begin(), p.end());
	return all;
}

// The opening statement that most insert cases begin with, as its full transaction.
const std::vector<std::string> open_t = tx({"open t"});

// A create takes two transactions, one for its columns and one for the relation itself. An insert
// starts its transaction when its row begins: "insert ( )" fails after a "start", while a wrong
// word or a bad OID before the parenthesis fails with no step at all.
TEST(BootParse, ScriptsProduceTheirSteps)
{
	const ScriptCase cases[] = {
		{"empty script", "", {}, nullptr},
		{"only blanks and comments", "# one\n\n\t \n#two", {}, nullptr},
		{"open and close", "open t\nclose t\n", cat({open_t, tx({"close t"})}), nullptr},
		{"close without a name at the end", "open t\nclose", cat({open_t, tx({"close"})}), nullptr},
		{"close without a name before another statement", "close\nopen t",
		 cat({tx({"close"}), open_t}), nullptr},
		{"values separated by blanks", "open t\ninsert OID = 5 ( 1 2 )",
		 cat({open_t, tx({"value 0 1", "value 1 2", "row 5"})}), nullptr},
		{"values separated by commas", "open t\ninsert OID = 5 ( 1 , 2 )",
		 cat({open_t, tx({"value 0 1", "value 1 2", "row 5"})}), nullptr},
		{"row without OID", "open t\ninsert (x,y)",
		 cat({open_t, tx({"value 0 x", "value 1 y", "row 0"})}), nullptr},
		{"the null keyword and a quoted word", "open t\ninsert ( _null_ \"_null_\" )",
		 cat({open_t, tx({"null 0", "value 1 _null_", "row 0"})}), nullptr},
		{"constants and numbers reach the values as written", "open t\ninsert ( 1.5 15 )",
		 cat({open_t, tx({"value 0 1.5", "value 1 15", "row 0"})}), nullptr},
		{"create with every option", "create vq_x 1255 bootstrap shared_relation without_oids rowtype_oid 81 "
		 "( a = oid , b = name )",
		 cat({tx({"column 0 a oid", "column 1 b name"}),
			  tx({"create vq_x 1255 bootstrap shared without_oids rowtype 81 natts 2"})}),
		 nullptr},
		{"array type names", "create t 1 ( a = int4[] , b = text[3] )",
		 cat({tx({"column 0 a _int4", "column 1 b _text"}), tx({"create t 1 natts 2"})}), nullptr},
		{"a bootstrap create opens the relation", "create t 1 bootstrap ( a = int4 )\ninsert ( 7 )",
		 cat({tx({"column 0 a int4"}), tx({"create t 1 bootstrap natts 1"}),
			  tx({"value 0 7", "row 0"})}),
		 nullptr},
		{"declared indexes and TOAST tables, then the build",
		 "declare unique index vq_class_oid_index 2662 on vq_class using btree(oid oid_ops)\n"
		 "declare index i 9 on t using btree ( a int4_ops , b text_ops )\n"
		 "declare toast 2836 2837 on vq_proc\n"
		 "build indices\n",
		 cat({tx({"index unique vq_class_oid_index 2662 vq_class btree oid:oid_ops"}),
			  tx({"index i 9 t btree a:int4_ops b:text_ops"}), tx({"toast 2836 2837 vq_proc"}),
			  tx({"build"})}),
		 nullptr},
		{"keywords are names only in quotes", "open \"open\"\nclose \"open\"",
		 cat({tx({"open open"}), tx({"close open"})}), nullptr},
		{"lower-case oid is a name", "open oid", tx({"open oid"}), nullptr},
		{"a comma before the closing parenthesis", "open t\ninsert ( 1 , )",
		 cat({open_t, {"start", "value 0 1"}}), "syntax error at line 2"},
		{"an empty value between commas", "open t\ninsert ( 1 , , 2 )",
		 cat({open_t, {"start", "value 0 1"}}), "syntax error at line 2"},
		{"an empty row", "open t\ninsert ( )", cat({open_t, {"start"}}), "syntax error at line 2"},
		{"options out of order", "create t 1 shared_relation bootstrap ( a = int4 )", {},
		 "syntax error at line 1"},
		{"a create without columns", "create t 1 ( )", {"start"}, "syntax error at line 1"},
		{"keywords are case-sensitive", "OPEN t", {}, "syntax error at line 1"},
		{"upper-case oid word in a row", "open t\ninsert oid = 5 ( 1 )", open_t, "syntax error at line 2"},
		{"a hash after the start of a line", "open t # note", open_t,
		 "syntax error at line 1: unexpected character \"#\""},
		{"a hash after a blank", "open t\n #x", open_t, "syntax error at line 2: unexpected character \"#\""},
		{"an unterminated quote", "open t\ninsert ( \"abc )", cat({open_t, {"start"}}),
		 "syntax error at line 2: unexpected character \"\"\""},
		{"newlines inside quotes are not counted", "open \"a\nb\"\nbogus", tx({"open a\nb"}),
		 "syntax error at line 2"},
		{"a create without bootstrap does not open", "create t1 1234 ( a = int4 )\ninsert ( 1 )",
		 cat({tx({"column 0 a int4"}), tx({"create t1 1234 natts 1"}), {"start"}}), "relation not open"},
		{"more values than columns", "open t\ninsert ( 1 2 3 )",
		 cat({open_t, {"start", "value 0 1", "value 1 2"}}),
		 "incorrect number of columns in row (expected 2, got 3)"},
		{"fewer values than columns", "open t\ninsert ( 1 )", cat({open_t, {"start", "value 0 1"}}),
		 "incorrect number of columns in row (expected 2, got 1)"},
		{"a relation OID with letters", "create t 12x ( a = int4 )", {}, "invalid OID \"12x\" at line 1"},
		{"a negative row OID", "open t\ninsert OID = -1 ( 1 2 )", open_t, "invalid OID \"-1\" at line 2"},
		{"an OID beyond the range", "declare toast 4294967296 1 on t", {},
		 "invalid OID \"4294967296\" at line 1"},
		{"the largest OID", "declare toast 4294967295 1 on t", tx({"toast 4294967295 1 t"}), nullptr},
		{"an index OID that is a word", "declare index i x on t using btree ( a b )", {},
		 "invalid OID \"x\" at line 1"},
		{"an empty quoted OID", "declare toast \"\" 1 on t", {}, "invalid OID \"\" at line 1"},
		{"a statement that does not exist", "open t\n\nindices", open_t, "syntax error at line 3"},
		{"a statement cut off by the end", "open t\ndeclare toast 1 2 on", open_t,
		 "syntax error at line 2"},
	};

	for (const auto &c : cases)
	{
		// Relations opened by name have the default two columns, which is where "expected 2" in
		// the messages comes from.
		Outcome out = run_script(c.script);

		EXPECT_EQ(joined(out.steps), joined(c.steps)) << c.what;
		// A null error is compared as the empty string, which is what a script that ran to its end
		// leaves in out.error.
		EXPECT_EQ(out.error, c.error != nullptr ? c.error : "") << c.what;
	}
}

TEST(BootParse, ErrorsCarryTheirCodes)
{
	// In order: 42601 for a sentence the grammar rejects and for a character the scanner rejects,
	// 22P02 for a malformed OID, and 42P01 for an insert with no relation open.
	const struct
	{
		const char *script;
		const char *sqlstate;
	} cases[] = {
		{"open t\ninsert ( 1 , , 2 )", "42601"},
		{"open t ?", "42601"},
		{"create t 1x ( a = int4 )", "22P02"},
		{"create t 1 ( a = int4 )\ninsert ( 1 )", "42P01"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(run_script(c.script).sqlstate, c.sqlstate) << c.script;
}

/* A create of n columns c0 .. c(n-1), all int4. */
std::string
create_of(int n)
{
	// create_of(2) gives "create t 1 ( c0 = int4, c1 = int4 )"; the comma goes before every column
	// but the first.
	std::string s = "create t 1 (";

	for (int i = 0; i < n; i++)
		s += (i > 0 ? ", c" : " c") + std::to_string(i) + " = int4";
	return s + " )";
}

TEST(BootParse, FortyColumnsAtMost)
{
	// MAXATTR has to be 40 for the literal "natts 40" below to hold, so a change of the limit must
	// be carried into this test.
	Outcome forty = run_script(create_of(MAXATTR));

	EXPECT_EQ(forty.error, "");
	EXPECT_EQ(forty.steps.back(), "commit");
	// The last step is the commit, so the create is the one before it.
	EXPECT_EQ(forty.steps[forty.steps.size() - 2], "create t 1 natts 40");

	// With 41 columns the error comes while the columns are being defined. The steps are one
	// "start" and 40 columns, 41 in all, with neither a commit nor a create.
	Outcome more = run_script(create_of(MAXATTR + 1));

	EXPECT_EQ(more.error, "too many columns");
	EXPECT_EQ(more.sqlstate, "54011");
	/* The forty columns before it were defined, the 41st was not. */
	EXPECT_EQ(more.steps.size(), static_cast<size_t>(1 + MAXATTR));
	EXPECT_EQ(more.steps.back(), "column 39 c39 int4");
}

TEST(BootParse, ValuesBeyondTheColumnsAreCountedNotConverted)
{
	// The fourth value d makes no step, yet the message says "got 4": the parser goes on counting
	// to the closing parenthesis and raises the error there.
	Outcome out = run_script("open t\ninsert ( a b c d )", 3);

	EXPECT_EQ(joined(out.steps), joined(cat({open_t, {"start", "value 0 a", "value 1 b", "value 2 c"}})));
	EXPECT_EQ(out.error, "incorrect number of columns in row (expected 3, got 4)");
}

/* Every token of the text as "KIND value", one a line. */
std::string
tokens_of(const std::string &text, std::string *error)
{
	// Indexed by the token value, so the order must match that of the VqBootToken enumeration. A
	// kind added or moved there has to be added or moved here too.
	static const char *const names[] = {
		"EOF", "OPEN", "CLOSE", "CREATE", "OID", "BOOTSTRAP", "SHARED_RELATION", "WITHOUT_OIDS",
		"ROWTYPE_OID", "NULL", "INSERT", "COMMA", "EQUALS", "LPAREN", "RPAREN", "DECLARE", "BUILD",
		"INDICES", "UNIQUE", "INDEX", "ON", "USING", "TOAST", "IDENT", "CONST",
	};
	std::string out;
	VqBootScanner scanner;
	VqBootInput input;

	input.text = text.data();
	input.textlen = text.size();
	// Kept for the catch block, which can't rely on the current context after an error.
	MemoryContext cxt = CurrentMemoryContext;

	vq_boot_scanner_init(&scanner, input);
	VQ_TRY();
	{
		for (;;)
		{
			char	   *value;
			VqBootToken t = vq_boot_scan(&scanner, &value);

			if (t == VQ_BOOT_EOF)
				break;
			out += names[t];
			// Tokens without text have a null value. An empty quoted word has a value of length
			// zero, so it still adds the blank and shows up as "IDENT " with nothing after it.
			if (value != nullptr)
				out += std::string(" ") + value;
			out += "\n";
		}
	}
	VQ_CATCH();
	{
		// The tokens gathered before the error stay in out and are returned. The error string is
		// written only here, so callers pass in an empty one to be able to tell success.
		SwitchToMemoryContext(cxt);
		*error = CopyErrorData()->message;
		FlushErrorState();
	}
	VQ_END_TRY();
	// Runs on both paths, so the scanner is ended after an error as well.
	vq_boot_scanner_end(&scanner);
	return out;
}

// In "1.5" the constant is longer than the word "1" and wins. In "1E-5" the word is as long as any
// constant could be, because a word may contain "-", and the earlier kind IDENT is taken; "1E+5"
// is a constant because "+" can't be part of a word. Keywords follow the same rule: "open" is
// OPEN, but "opens" and "open[]" are longer words and come out as "opens" and "_open".
TEST(BootScan, LongestTokenWinsThenTheEarlierKind)
{
	const struct
	{
		const char *text;
		const char *tokens;
	} cases[] = {
		{"1.5", "CONST 1.5\n"},
		{"15", "IDENT 15\n"},
		{"-1", "IDENT -1\n"},
		{"-1.5", "CONST -1.5\n"},
		{".5", "CONST .5\n"},
		{"1.", "CONST 1.\n"},
		{"1.5e3", "CONST 1.5e3\n"},
		{"1E+5", "CONST 1E+5\n"},
		{"1e5", "IDENT 1e5\n"},
		{"1E-5", "IDENT 1E-5\n"},
		{"open opens OPEN", "OPEN\nIDENT opens\nIDENT OPEN\n"},
		{"OID oid", "OID\nIDENT oid\n"},
		{"_null_ \"_null_\" _null_x", "NULL\nIDENT _null_\nIDENT _null_x\n"},
		{"int4[] text[12] open[]", "IDENT _int4\nIDENT _text\nIDENT _open\n"},
		{"a-b c_d", "IDENT a-b\nIDENT c_d\n"},
		{",=()", "COMMA\nEQUALS\nLPAREN\nRPAREN\n"},
		{"declare build indices unique index on using toast",
		 "DECLARE\nBUILD\nINDICES\nUNIQUE\nINDEX\nON\nUSING\nTOAST\n"},
		{"create close insert bootstrap shared_relation without_oids rowtype_oid",
		 "CREATE\nCLOSE\nINSERT\nBOOTSTRAP\nSHARED_RELATION\nWITHOUT_OIDS\nROWTYPE_OID\n"},
		{"\"a\\tb\" \"\"", "IDENT a\tb\nIDENT \n"},
		{"# open\nopen", "OPEN\n"},
	};

	for (const auto &c : cases)
	{
		std::string error;

		EXPECT_EQ(tokens_of(c.text, &error), c.tokens) << c.text;
		EXPECT_EQ(error, "") << c.text;
	}
}

// The scanner returns the longest token it can complete and fails at the character after it. "1E+"
// has no digit after the sign, so it yields the word "1E" and then fails on "+", while "1E+5+"
// fails on the second sign. A carriage return doesn't count as blank, and an unterminated quote is
// reported as the quote character itself.
TEST(BootScan, CharactersOfNoTokenNameTheLine)
{
	const struct
	{
		const char *text;
		const char *tokens;		/* before the error */
		const char *error;
	} cases[] = {
		{"a\nb ;", "IDENT a\nIDENT b\n", "syntax error at line 2: unexpected character \";\""},
		{"x # y", "IDENT x\n", "syntax error at line 1: unexpected character \"#\""},
		{"\n\n\"open", "", "syntax error at line 3: unexpected character \"\"\""},
		{"a[", "IDENT a\n", "syntax error at line 1: unexpected character \"[\""},
		{".", "", "syntax error at line 1: unexpected character \".\""},
		{"a\r\n", "IDENT a\n", "syntax error at line 1: unexpected character \"\r\""},
		{"1E+", "IDENT 1E\n", "syntax error at line 1: unexpected character \"+\""},
		{"1E+5+", "CONST 1E+5\n", "syntax error at line 1: unexpected character \"+\""},
	};

	for (const auto &c : cases)
	{
		std::string error;

		// Both results are checked: the tokens before the bad character must have been delivered,
		// not thrown away with the error.
		EXPECT_EQ(tokens_of(c.text, &error), c.tokens) << c.text;
		EXPECT_EQ(error, c.error) << c.text;
	}
}

TEST(BootScan, ReadsAStreamAsFarAsItNeeds)
{
	/* A token longer than the first look-ahead buffer, read from a stream. */
	std::string name(20000, 'n');
	std::string text = "open " + name + "\nclose";
	// The stream reads straight from the buffer of text, so text must outlive it and not change
	// before fclose.
	FILE	   *f = fmemopen(text.data(), text.size(), "r");

	ASSERT_NE(f, nullptr);
	// The count is irrelevant in this script, which inserts no row.
	Recorder	recorder(1);
	VqBootInput input;

	// Setting file in place of text makes the scanner fetch its input from the stream.
	input.file = f;
	vq_boot_parse(input, recorder, ERROR);
	fclose(f);
	// The name must come back complete, all 20000 characters, and the statement behind it must
	// still be found.
	EXPECT_EQ(joined(recorder.steps), joined(cat({tx({"open " + name}), tx({"close"})})));
}

}								/* namespace */
