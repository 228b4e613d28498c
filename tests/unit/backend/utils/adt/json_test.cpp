/*
 * json_test.cpp
 *	  The json type's reader: input validation with its error details and
 *	  context lines, the callbacks of a parse with their positions and
 *	  depths, de-escaping of strings by database encoding, the number
 *	  check, and the binary send and receive routines.
 */
#include "builtin_call.h"

#include <string>
#include <vector>

#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/json.h"

namespace
{

// Exercises the json type at two levels: through its SQL-callable input, output, send and receive
// functions, and through the parser with callbacks attached. Helpers turn each outcome into plain
// strings, whether a document's text, an error's detail and context, or a list of callback events,
// and the tests compare these with tables of expected values. The database encoding is global
// state that the de-escaping test changes, so TearDown sets it back to SQL_ASCII, even after a
// failed test.
class JsonTest : public ContextTest
{
protected:
	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ContextTest::TearDown();
	}
};

/* The result of json_in and json_out, or the error's SQLSTATE, detail and context. */
struct InputResult
{
	// When false, text holds the SQLSTATE and message instead of a document.
	bool		ok;
	std::string text;			/* the output text, or "<sqlstate> <message>" */
	std::string detail;
	std::string context;
};

// The document is passed as a C string, so a zero byte inside it would end it early. Output runs
// under the same catch as input, and an error from either is reported alike.
InputResult
json_input(const std::string &doc)
{
	InputResult r;
	std::string out;
	CaughtError e = catch_error([&] {
		Datum		v = call_builtin("json_in", CStringGetDatum(doc.c_str()));

		out = out_text("json_out", v);
	});

	r.ok = !e.raised;
	r.text = e.raised ? unpack_sql_state(e.sqlerrcode) + std::string(" ") + e.message : out;
	r.detail = e.detail;
	r.context = e.context;
	return r;
}

TEST_F(JsonTest, InputKeepsValidDocumentsByteForByte)
{
	const char *const docs[] = {
		"  {\"a\" : 1 , \"a\":2}  ",
		"0", "-0", "-1.5E+10", "1e5", "1.25e-3", "true", "false", "null",
		"\"\"", "[]", "{}", "[[[]]]", "\t\r\n[1 ,\n{\"k\": [true, null]}]\n",
		"\"\\ud83d\"", "\"\\u0000\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"",
		"\"caf\xc3\xa9\"",
	};

	for (const char *doc : docs)
	{
		InputResult r = json_input(doc);

		EXPECT_TRUE(r.ok) << doc << ": " << r.text << " / " << r.detail;
		EXPECT_EQ(r.text, doc);
	}
}

TEST_F(JsonTest, InputErrorsCarryTheirDetailAndContext)
{
	struct Case
	{
		std::string doc;
		const char *detail;
		const char *context;
	};
	// The context starts at the line holding the error and stops after the offending token, with
	// "..." if more of that line follows: [1 2] gives "[1 2...". In ".5" the token is a single
	// dot, hence the four dots. In the last case only a newline follows x, so nothing is appended.
	// Line numbers count newlines, and "\r\n" counts once.
	const std::vector<Case> cases = {
		{"", "The input string ended unexpectedly.", "JSON data, line 1: "},
		{"   \n ", "The input string ended unexpectedly.", "JSON data, line 2:  "},
		{"[1,]", "Expected JSON value, but found \"]\".", "JSON data, line 1: [1,]"},
		{"{\"a\":1,}", "Expected string, but found \"}\".", "JSON data, line 1: {\"a\":1,}"},
		{"{\"a\" 1}", "Expected \":\", but found \"1\".", "JSON data, line 1: {\"a\" 1..."},
		{"[1 2]", "Expected \",\" or \"]\", but found \"2\".", "JSON data, line 1: [1 2..."},
		{"{\"a\":1 2}", "Expected \",\" or \"}\", but found \"2\".", "JSON data, line 1: {\"a\":1 2..."},
		{"{1:2}", "Expected string or \"}\", but found \"1\".", "JSON data, line 1: {1..."},
		{"1 2", "Expected end of input, but found \"2\".", "JSON data, line 1: 1 2"},
		{"[1", "The input string ended unexpectedly.", "JSON data, line 1: [1"},
		{"{\"a\":", "The input string ended unexpectedly.", "JSON data, line 1: {\"a\":"},
		{"01", "Token \"01\" is invalid.", "JSON data, line 1: 01"},
		{"1.", "Token \"1.\" is invalid.", "JSON data, line 1: 1."},
		{".5", "Token \".\" is invalid.", "JSON data, line 1: ...."},
		{"+1", "Token \"+\" is invalid.", "JSON data, line 1: +..."},
		{"-", "Token \"-\" is invalid.", "JSON data, line 1: -"},
		{"1.e5", "Token \"1.e5\" is invalid.", "JSON data, line 1: 1.e5"},
		{"0x10", "Token \"0x10\" is invalid.", "JSON data, line 1: 0x10"},
		{"[2abc]", "Token \"2abc\" is invalid.", "JSON data, line 1: [2abc..."},
		{"1e", "Token \"1e\" is invalid.", "JSON data, line 1: 1e"},
		{"TRUE", "Token \"TRUE\" is invalid.", "JSON data, line 1: TRUE"},
		{"nul", "Token \"nul\" is invalid.", "JSON data, line 1: nul"},
		{"nulls", "Token \"nulls\" is invalid.", "JSON data, line 1: nulls"},
		{"'a'", "Token \"'\" is invalid.", "JSON data, line 1: '..."},
		{"\"abc", "Token \"\"abc\" is invalid.", "JSON data, line 1: \"abc"},
		{"\"ab\\", "Token \"\"ab\\\" is invalid.", "JSON data, line 1: \"ab\\"},
		{"\"\\u12", "Token \"\"\\u12\" is invalid.", "JSON data, line 1: \"\\u12"},
		{"\"\\x\"", "Escape sequence \"\\x\" is invalid.", "JSON data, line 1: \"\\x..."},
		{"\"\\u12G4\"", "\"\\u\" must be followed by four hexadecimal digits.",
		 "JSON data, line 1: \"\\u12G..."},
		{"\"a\tb\"", "Character with value 0x09 must be escaped.", "JSON data, line 1: \"a..."},
		{"[1,\n2,x]", "Token \"x\" is invalid.", "JSON data, line 2: 2,x..."},
		{"[1,\n2,\r\n  x\n]", "Token \"x\" is invalid.", "JSON data, line 3:   x"},
	};

	for (const Case &c : cases)
	{
		InputResult r = json_input(c.doc);

		EXPECT_FALSE(r.ok) << c.doc;
		// The message is the same for every syntax error; only detail and context tell the cases
		// apart.
		EXPECT_EQ(r.text, "22P02 invalid input syntax for type json") << c.doc;
		EXPECT_EQ(r.detail, c.detail) << c.doc;
		EXPECT_EQ(r.context, c.context) << c.doc;
	}
}

/* A long line shows only the last 49 bytes up to the offending token. */
TEST_F(JsonTest, ContextOfALongLineIsCut)
{
	// Two opening bytes, 146 letters and two closing bytes make 150, so the x added next sits at
	// offset 150.
	std::string doc = "[\"" + std::string(146, 'a') + "\",";

	ASSERT_EQ(doc.size(), 150u);
	doc += "x";
	std::string tail = ",1";

	// Pads the line well past the token so that the trailing "..." is due: the tail stops at 48
	// bytes, and with the closing bracket the document is 200 bytes long.
	while (doc.size() + tail.size() < 199)
		tail += ",1";
	doc += tail + "]";

	InputResult r = json_input(doc);

	EXPECT_EQ(r.detail, "Token \"x\" is invalid.");
	// The text up to and including x is 151 bytes; keeping the last 49 starts the excerpt at 151 -
	// 49 = 102.
	EXPECT_EQ(r.context, "JSON data, line 1: ..." + doc.substr(102, 49) + "...");

	/* a cut of at most 3 bytes after the line's start leaves nothing out */
	std::string near = "[\"" + std::string(47, 'a') + "\",x";

	// 2 + 47 + 3 = 52 bytes, so a cut to 49 would drop three bytes only to put three dots in their
	// place; the line is shown whole.
	ASSERT_EQ(near.size(), 52u);
	EXPECT_EQ(json_input(near).context, "JSON data, line 1: " + near);

	std::string cut = "[\"" + std::string(48, 'a') + "\",x";

	// One letter more makes 53 bytes. Now four would be dropped, so the cut is made and the
	// excerpt starts at offset 4.
	EXPECT_EQ(json_input(cut).context, "JSON data, line 1: ..." + cut.substr(4));
}

/* Nesting is bounded only by the stack-depth check: deep documents fail cleanly. */
TEST_F(JsonTest, DeepNestingIsAnError)
{
	std::string moderate = std::string(1000, '[') + std::string(1000, ']');

	EXPECT_TRUE(json_input(moderate).ok);

	// Arrays and objects are both tried, as each kind of nesting has to reach the stack check by
	// itself.
	for (const char *open : {"[", "{\"a\":"})
	{
		std::string doc;

		// The brackets are never closed, so a parser that got to the end would report 22P02; the
		// 54001 expected below proves that the depth check stopped it first.
		for (int i = 0; i < 1000000; i++)
			doc += open;

		InputResult r = json_input(doc);

		EXPECT_FALSE(r.ok);
		EXPECT_EQ(r.text.rfind("54001", 0), 0u) << r.text.substr(0, 80);
	}
}

/* Callback events of one parse, with the depth each callback sees. */
struct Recorder
{
	// Must be set before the parse starts, because the callbacks read depth and token positions
	// through it.
	JsonLexContext *lex;
	std::vector<std::string> events;
};

Recorder *
rec(void *state)
{
	return static_cast<Recorder *>(state);
}

// A std::string must not be built from a null pointer, and names and string tokens are null when
// the parse does not de-escape.
std::string
name_of(const char *name)
{
	return name != nullptr ? name : "(null)";
}

// The lambdas capture nothing, so that they convert to plain function pointers; the recorder
// reaches them through cb.state and must outlive the parse.
JsonParseCallbacks
recording_callbacks(Recorder *r)
{
	JsonParseCallbacks cb = {};

	cb.state = r;
	cb.on_object_begin = [](void *s) {
		rec(s)->events.push_back("{" + std::to_string(rec(s)->lex->depth));
	};
	cb.on_object_end = [](void *s) {
		rec(s)->events.push_back("}" + std::to_string(rec(s)->lex->depth));
	};
	cb.on_array_begin = [](void *s) {
		rec(s)->events.push_back("[" + std::to_string(rec(s)->lex->depth));
	};
	cb.on_array_end = [](void *s) {
		rec(s)->events.push_back("]" + std::to_string(rec(s)->lex->depth));
	};
	cb.on_member_begin = [](void *s, char *name, bool is_null) {
		JsonLexContext *lex = rec(s)->lex;

		/* the current token is the value's first */
		rec(s)->events.push_back("m+" + name_of(name) + (is_null ? " null" : "") + " @" +
								 std::to_string(lex->token_begin - lex->doc_start));
	};
	// By now the lexer has moved on to the token after the value, so the value's end is taken from
	// previous_token_end. Together with the start recorded by on_member_begin it delimits the
	// value's raw text.
	cb.on_member_end = [](void *s, char *name, bool is_null) {
		JsonLexContext *lex = rec(s)->lex;

		rec(s)->events.push_back("m-" + name_of(name) + (is_null ? " null" : "") + " @" +
								 std::to_string(lex->previous_token_end - lex->doc_start));
	};
	cb.on_element_begin = [](void *s, bool is_null) {
		rec(s)->events.push_back(std::string("e+") + (is_null ? " null" : ""));
	};
	cb.on_element_end = [](void *s, bool is_null) {
		rec(s)->events.push_back(std::string("e-") + (is_null ? " null" : ""));
	};
	// The kind is recorded as its enum number, so renumbering JsonTokenKind would change the
	// expected events.
	cb.on_scalar = [](void *s, char *token, JsonTokenKind kind) {
		rec(s)->events.push_back("s" + std::to_string(static_cast<int>(kind)) + ":" +
								 name_of(token) + ":" + std::to_string(rec(s)->lex->depth));
	};
	return cb;
}

// Errors are not caught here, so this is meant for valid documents only.
std::vector<std::string>
parse_events(const std::string &doc, bool de_escape)
{
	Recorder	r;
	text	   *t = cstring_to_text_with_len(doc.data(), static_cast<int>(doc.size()));

	r.lex = makeJsonLexContext(t, de_escape);

	JsonParseCallbacks cb = recording_callbacks(&r);

	vq_parse_json(r.lex, &cb);
	return r.events;
}

TEST_F(JsonTest, CallbacksSeeDepthsPositionsAndTexts)
{
	std::string doc = "{\"a\":[1,null],\"b\\n\":{\"c\":\"x\\ny\"},\"d\":null}";
	// Begin and end callbacks see the depth outside their container: the outer object reports 0,
	// the array inside it 1, and the array's elements 2. Offsets count raw bytes, escapes
	// included: the value of "a" starts at the bracket at 5 and ends just past its closing
	// bracket, at 13. The name b\n takes five bytes with its quotes, 14 to 18, which puts its
	// value at 20.
	std::vector<std::string> expected = {
		"{0",
		"m+a @5", "[1", "e+", "s2:1:2", "e-", "e+ null", "s11:null:2", "e- null", "]1", "m-a @13",
		"m+b\n @20", "{1", "m+c @25", "s1:x\ny:2", "m-c @31", "}1", "m-b\n @32",
		"m+d null @37", "s11:null:1", "m-d null @41",
		"}0",
	};

	EXPECT_EQ(parse_events(doc, true), expected);

	/* without de-escaping names and string scalars are null */
	std::vector<std::string> raw = parse_events("{\"k\":\"v\",\"n\":-1.5e3}", false);
	// The number token is still delivered as text; only strings depend on de-escaping. Member
	// positions are recorded either way, so "v" can still be located as bytes 5 to 8.
	std::vector<std::string> expected_raw = {
		"{0", "m+(null) @5", "s1:(null):1", "m-(null) @8",
		"m+(null) @13", "s2:-1.5e3:1", "m-(null) @19", "}0",
	};

	EXPECT_EQ(raw, expected_raw);

	/* a scalar document */
	EXPECT_EQ(parse_events(" true ", false), std::vector<std::string>{"s9:true:0"});
	// No container is open, so the depth is 0 and no element or member event surrounds the scalar.
	EXPECT_EQ(parse_events("false", false), std::vector<std::string>{"s10:false:0"});
}

/* The de-escaped value of a one-string document, or the error's detail. */
std::string
de_escaped(const std::string &doc)
{
	std::string value;
	CaughtError e = catch_error([&] {
		text	   *t = cstring_to_text_with_len(doc.data(), static_cast<int>(doc.size()));
		// Setting the scalar callback alone is enough, since the document is a single string.
		JsonParseCallbacks cb = {};

		cb.state = &value;
		cb.on_scalar = [](void *s, char *token, JsonTokenKind) {
			*static_cast<std::string *>(s) = token;
		};
		// De-escaping must be on here, as the callback assigns the token to a std::string and a
		// null token would break that.
		vq_parse_json(makeJsonLexContext(t, true), &cb);
	});

	// The detail is returned because the message does not say which rule was broken.
	return e.raised ? "ERROR " + e.detail : value;
}

TEST_F(JsonTest, DeEscapingByDatabaseEncoding)
{
	struct Case
	{
		int			encoding;
		const char *doc;
		const char *expected;
	};
	// Shared by the ways a pair can be broken: a low half alone, or a high half followed by the
	// end of the string, a plain character, another escape or a code point that is no surrogate.
	const char *low_first = "ERROR Unicode low surrogate must follow a high surrogate.";
	const std::vector<Case> cases = {
		{VQ_UTF8, "\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
		{VQ_UTF8, "\"\\u00e9\\u20AC\"", "\xC3\xA9\xE2\x82\xAC"},
		{VQ_UTF8, "\"a\\u0000b\"", "a\\u0000b"},
		{VQ_UTF8, "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
		{VQ_UTF8, "\"caf\xC3\xA9\"", "caf\xC3\xA9"},
		{VQ_UTF8, "\"\\ude00\"", low_first},
		{VQ_UTF8, "\"\\ud83d\"", low_first},
		{VQ_UTF8, "\"\\ud83dx\"", low_first},
		{VQ_UTF8, "\"\\ud83d\\n\"", low_first},
		{VQ_UTF8, "\"\\ud83d\\u0041\"", low_first},
		{VQ_UTF8, "\"\\ud83d\\ud83d\"", "ERROR Unicode high surrogate must not follow a high surrogate."},
		{VQ_UTF8, "\"\\q\"", "ERROR Escape sequence \"\\q\" is invalid."},
		{VQ_UTF8, "\"\\\xC3\xA9\"", "ERROR Escape sequence \"\\\xC3\xA9\" is invalid."},
		{VQ_LATIN1, "\"\\u0041\\u007f\"", "A\x7F"},
		{VQ_LATIN1, "\"\\u00e9\"",
		 "ERROR Unicode escape values cannot be used for code point values above 007F when the "
		 "server encoding is not UTF8."},
	};

	for (const Case &c : cases)
	{
		SetDatabaseEncoding(c.encoding);
		EXPECT_EQ(de_escaped(c.doc), c.expected) << c.doc;
	}

	/* validation alone leaves the escapes unchecked against the encoding */
	SetDatabaseEncoding(VQ_LATIN1);
	EXPECT_TRUE(json_input("\"\\u00e9\"").ok);
	// Surrogates in the wrong order pass as well, as pairing is checked only while de-escaping.
	EXPECT_TRUE(json_input("\"\\ude00\\ud800\"").ok);
}

TEST_F(JsonTest, NumberCheck)
{
	struct Case
	{
		const char *s;
		int			len;
		bool		valid;
	};
	// The length decides what is read, not the terminator: "123" with length 2 is checked as 12.
	// Zero and negative lengths are refused, and so is a trailing blank, because the number must
	// fill the whole length.
	const Case	cases[] = {
		{"0", 1, true}, {"-0", 2, true}, {"-1.5E+10", 8, true}, {"1e5", 3, true},
		{"12.5e-3", 7, true}, {"123", 2, true},
		{"", 0, false}, {"1", -1, false}, {"-", 1, false}, {"01", 2, false},
		{"1.", 2, false}, {".5", 2, false}, {"+1", 2, false}, {"1.e5", 4, false},
		{"0x10", 4, false}, {"1 ", 2, false}, {"1e+", 3, false}, {"NaN", 3, false},
		{"--1", 3, false},
	};

	for (const Case &c : cases)
		EXPECT_EQ(IsValidJsonNumber(c.s, c.len), c.valid) << c.s << " / " << c.len;
}

TEST_F(JsonTest, SendAndReceive)
{
	// The two trailing blanks would reveal a send or receive that trims or rewrites the text.
	const std::string doc = "{\"a\": [1, \"x\"]}  ";
	text	   *t = cstring_to_text_with_len(doc.data(), static_cast<int>(doc.size()));
	bytea	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(call_builtin("json_send", PointerGetDatum(t))));

	// The _ANY macros read the data whether the value has a short or a long length header.
	EXPECT_EQ(std::string(VARDATA_ANY(sent), VARSIZE_ANY_EXHDR(sent)), doc);

	StringInfoData msg;

	initStringInfo(&msg);
	appendBinaryStringInfo(&msg, doc.data(), static_cast<int>(doc.size()));
	// A receive function takes the message buffer itself as its argument and advances its cursor
	// as it reads.
	Datum		got = call_builtin("json_recv", PointerGetDatum(&msg));

	EXPECT_EQ(out_text("json_out", got), doc);
	// The whole message must be consumed; bytes left over would mean that part of the document was
	// not read.
	EXPECT_EQ(msg.cursor, msg.content_length);

	/* a received document is validated as typed input is */
	StringInfoData bad;

	initStringInfo(&bad);
	appendStringInfoString(&bad, "[1,]");
	CaughtError e = catch_error([&] { call_builtin("json_recv", PointerGetDatum(&bad)); });

	EXPECT_TRUE(e.raised);
	// The same detail that json_in gives for this document.
	EXPECT_EQ(e.detail, "Expected JSON value, but found \"]\".");
}

}								/* namespace */
