/*
 * scanner_test.cpp
 *	  The SQL keyword table and the scanner: tokens, their values and
 *	  locations, literals of every kind, escapes and the lexical errors with
 *	  their positions.
 */
#include "parser_test.h"

#include <cctype>
#include <functional>

#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "parser/gramparse.h"
#include "parser/keywords.h"
#include "parser/scansup.h"
#include "utils/guc.h"

namespace
{

/* One token as IDENT(x), INT(5), SELECT, '(' ... */
std::string
token_text(const ScannedToken &t)
{
	std::string out;

	switch (t.code)
	{
		case TOK_IDENTIFIER:
			out += "IDENT(" + t.text + ")";
			break;
		case TOK_NUMERIC_LITERAL:
			out += "NUM(" + t.text + ")";
			break;
		case TOK_STRING_LITERAL:
			out += "STR(" + t.text + ")";
			break;
		case TOK_BIT_STRING_LITERAL:
			out += "BIT(" + t.text + ")";
			break;
		case TOK_HEX_STRING_LITERAL:
			out += "HEX(" + t.text + ")";
			break;
		case TOK_OPERATOR_SYMBOL:
			out += "OP(" + t.text + ")";
			break;
		case TOK_INTEGER_LITERAL:
			out += "INT(" + t.text + ")";
			break;
		case TOK_PARAMETER:
			out += "PARAM(" + t.text + ")";
			break;
		case TOK_DOUBLE_COLON:
			out += "::";
			break;
		case TOK_DOUBLE_DOT:
			out += "..";
			break;
		case TOK_COLON_ASSIGN:
			out += ":=";
			break;
		default:
			if (t.code < 256)
				out += std::string("'") + (char) t.code + "'";
			else
			{
				std::string kw = t.text;

				for (char &c : kw)
					c = toupper((unsigned char) c);
				out += kw;
			}
	}
	return out;
}

/* The tokens of sql as one line: IDENT(x) INT(5) SELECT '(' ... */
std::string
tokens_text(const char *sql)
{
	std::string out;

	for (const ScannedToken &t : scan(sql))
	{
		if (!out.empty())
			out += " ";
		out += token_text(t);
	}
	return out;
}

/*
 * The tokens of sql with their locations and, in brackets, the text that an
 * error at each token shows ("at or near"), which ends where the scanner's
 * current match ends: '='@1[=] OP(<>)@3[!=].  A lexical error ends the line
 * as ERROR(message)@position.
 */
std::string
located_tokens_text(const std::string &sql)
{
	std::string out;
	ScannerState state;
	core_yyscan_t scanner = scanner_init(sql.c_str(), &state, ScanKeywords, NumScanKeywords);
	CaughtError e = catch_error([&] {
		for (;;)
		{
			TokenValue	value;
			int			location;
			int			code = core_yylex(&value, &location, scanner);

			if (code == 0)
				break;
			std::string near = catch_error([&] { scanner_yyerror("x", scanner); }).message;
			const std::string prefix = "x at or near \"";

			if (near.compare(0, prefix.size(), prefix) == 0)
				near = near.substr(prefix.size(), near.size() - prefix.size() - 1);
			if (!out.empty())
				out += " ";
			out += token_text(scanned_token(code, value, location)) + "@" +
				std::to_string(location) + "[" + near + "]";
		}
	});

	if (e.raised)
	{
		if (!out.empty())
			out += " ";
		out += "ERROR(" + e.message + ")@" + std::to_string(e.cursorpos);
	}
	else
		scanner_finish(scanner);
	return out;
}

}							/* namespace */

using KeywordTest = ParserTest;

TEST_F(KeywordTest, TableIsSortedAndNumberedByTheList)
{
	ASSERT_EQ(NumScanKeywords, 401);
	EXPECT_STREQ(ScanKeywords[0].name, "abort");
	EXPECT_STREQ(ScanKeywords[400].name, "zone");
	int			counts[4] = {0, 0, 0, 0};
	size_t		longest = 0;

	for (int i = 0; i < NumScanKeywords; i++)
	{
		if (i > 0)
		{
			EXPECT_LT(strcmp(ScanKeywords[i - 1].name, ScanKeywords[i].name), 0) << i;
		}
		counts[ScanKeywords[i].category]++;
		longest = std::max(longest, strlen(ScanKeywords[i].name));
		/* alphabetical position plus 269, except the three around "preserve" */
		int			expected = 269 + i;

		if (strcmp(ScanKeywords[i].name, "prepare") == 0)
			expected = 529;
		else if (strcmp(ScanKeywords[i].name, "prepared") == 0)
			expected = 530;
		else if (strcmp(ScanKeywords[i].name, "preserve") == 0)
			expected = 528;
		EXPECT_EQ(ScanKeywords[i].token, expected) << ScanKeywords[i].name;
	}
	EXPECT_EQ(counts[UNRESERVED_KEYWORD], 254);
	EXPECT_EQ(counts[COL_NAME_KEYWORD], 47);
	EXPECT_EQ(counts[TYPE_FUNC_NAME_KEYWORD], 23);
	EXPECT_EQ(counts[RESERVED_KEYWORD], 77);
	EXPECT_EQ(longest, strlen("current_timestamp"));
	/* the grammar's token numbers are the table's */
	EXPECT_EQ(TOK_SELECT, 572);
	EXPECT_EQ(TOK_ZONE, 669);
	EXPECT_EQ(TOK_NULLS_FIRST, 670);
	EXPECT_EQ(TOK_UNARY_MINUS_PREC, 674);
}

TEST_F(KeywordTest, Lookup)
{
	struct Case
	{
		const char *word;
		const char *name;		/* null: not a keyword */
		int			token;
		int			category;
	} cases[] = {
		{"SELECT", "select", 572, RESERVED_KEYWORD},
		{"Select", "select", 572, RESERVED_KEYWORD},
		{"select", "select", 572, RESERVED_KEYWORD},
		{"preserve", "preserve", 528, UNRESERVED_KEYWORD},
		{"prepare", "prepare", 529, UNRESERVED_KEYWORD},
		{"nchar", "nchar", 486, COL_NAME_KEYWORD},
		{"current_timestamp", "current_timestamp", 347, RESERVED_KEYWORD},
		{"s\xC9LECT", nullptr, 0, 0},	/* a Latin-1 letter never folds */
		{"", nullptr, 0, 0},
		{"selectx", nullptr, 0, 0},
	};

	for (const Case &c : cases)
	{
		const ScanKeyword *kw = ScanKeywordLookup(c.word, ScanKeywords, NumScanKeywords);

		if (c.name == nullptr)
		{
			EXPECT_EQ(kw, nullptr) << c.word;
			continue;
		}
		ASSERT_NE(kw, nullptr) << c.word;
		EXPECT_STREQ(kw->name, c.name);
		EXPECT_EQ(kw->token, c.token) << c.word;
		EXPECT_EQ(kw->category, c.category) << c.word;
	}

	/* 63 bytes are searched, 64 are not: a table of one such word shows it */
	std::string w63(63, 'a');
	std::string w64(64, 'a');
	ScanKeyword long_table[] = {{w63.c_str(), 300, 0}};

	EXPECT_NE(ScanKeywordLookup(w63.c_str(), long_table, 1), nullptr);
	std::string w64_upper(64, 'A');
	ScanKeyword long_table64[] = {{w64.c_str(), 300, 0}};
	EXPECT_EQ(ScanKeywordLookup(w64_upper.c_str(), long_table64, 1), nullptr);
}

/*
 * The scanner's hashed lookup gives the table lookup's answer for every
 * keyword in three cases and for words that nearly are one: a letter more
 * or less, one letter changed, every prefix, and words no keyword can be.
 */
TEST_F(KeywordTest, HashedLookupGivesTheTableLookupsAnswers)
{
	std::vector<std::string> words = {"", "x", "_", "s\xC9LECT", "select\xC9", std::string(63, 'a'),
									  std::string(64, 's'), std::string(200, 'z')};

	for (int i = 0; i < NumScanKeywords; i++)
	{
		const std::string name = ScanKeywords[i].name;
		std::string upper = name;
		std::string mixed = name;

		for (size_t j = 0; j < name.size(); j++)
		{
			upper[j] = static_cast<char>(toupper(static_cast<unsigned char>(name[j])));
			if (j % 2 == 0)
				mixed[j] = upper[j];
		}
		words.insert(words.end(), {name, upper, mixed, name + "s", name + "_", name + "1", "_" + name});
		for (size_t len = 0; len < name.size(); len++)
			words.push_back(name.substr(0, len));
		for (size_t j = 0; j < name.size(); j++)
		{
			std::string changed = name;

			changed[j] = changed[j] == 'z' ? 'a' : static_cast<char>(changed[j] + 1);
			words.push_back(changed);
		}
	}

	int			found = 0;

	for (const std::string &word : words)
	{
		const ScanKeyword *expected = ScanKeywordLookup(word.c_str(), ScanKeywords, NumScanKeywords);

		EXPECT_EQ(find_server_keyword(word.c_str(), static_cast<int>(word.size())), expected) << word;
		/* only the given length counts, not what follows it */
		const std::string followed = word + "q";

		EXPECT_EQ(find_server_keyword(followed.c_str(), static_cast<int>(word.size())), expected) << word;
		found += expected != nullptr;
	}
	/* each keyword in three cases, plus the near misses that are keywords themselves */
	EXPECT_GT(found, 3 * NumScanKeywords);
}

using ScannerTest = ParserTest;

TEST_F(ScannerTest, Tokens)
{
	struct Case
	{
		const char *sql;
		const char *tokens;
	} cases[] = {
		{"SELECT", "SELECT"},
		{"Select_1", "IDENT(select_1)"},
		{"\"Select\"", "IDENT(Select)"},
		{"2147483647 2147483648", "INT(2147483647) NUM(2147483648)"},
		{"0 007 0002147483647 0002147483648", "INT(0) INT(7) INT(2147483647) NUM(0002147483648)"},
		{"99999999999999999999999", "NUM(99999999999999999999999)"},
		{"123abc", "INT(123) IDENT(abc)"},
		{"1..10", "INT(1) .. INT(10)"},
		{"1.e5 .5 1.5 1e", "NUM(1.e5) NUM(.5) NUM(1.5) NUM(1) IDENT(e)"},
		{"1e+", "NUM(1) IDENT(e) '+'"},
		{"a!=b", "IDENT(a) OP(<>) IDENT(b)"},
		{"x=-1", "IDENT(x) '=' '-' INT(1)"},
		{"x@-1", "IDENT(x) OP(@-) INT(1)"},
		{"a<>b", "IDENT(a) OP(<>) IDENT(b)"},
		{"+/*x*/", "'+'"},
		{"a::int a:=1", "IDENT(a) :: INT IDENT(a) := INT(1)"},
		{"$1 $a$x$a$ $a a$b", "PARAM(1) STR(x) '$' IDENT(a) IDENT(a$b)"},
		{"$a$x$b$a$", "STR(x$b)"},
		{"$$it's$$", "STR(it's)"},
		{"''", "STR()"},
		{"'ab'\n'cd'", "STR(abcd)"},
		{"'ab' -- c\n 'cd'", "STR(abcd)"},
		{"'ab' 'cd'", "STR(ab) STR(cd)"},
		{"'a' -1", "STR(a) '-' INT(1)"},
		{"'it''s'", "STR(it's)"},
		{"B'101' X'1F'", "BIT(b101) HEX(x1F)"},
		{"N'abc'", "NCHAR STR(abc)"},
		{"E'a\\tb\\x41\\101\\q'", "STR(a\tbAAq)"},
		{"E'\\u0041\\U00000042'", "STR(AB)"},
		{"E'\\uD83D\\uDE00'", "STR(\xF0\x9F\x98\x80)"},
		{"U&'d!0061t!+000061' UESCAPE '!'", "STR(data)"},
		{"U&'\\0041' x", "STR(A) IDENT(x)"},
		{"U&\"a\\0062\"", "IDENT(ab)"},
		{"U&x", "IDENT(u) OP(&) IDENT(x)"},
		{"/* /* nested */ still */ 1", "INT(1)"},
		{"-- comment only", ""},
		{"a\x0B" "b", "IDENT(a) '\x0B' IDENT(b)"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(tokens_text(c.sql), c.tokens) << c.sql;
}

/*
 * Runs of operator characters and comments: where an operator ends (a
 * comment opener inside it, the trailing plus or minus rule, the length
 * limit), what is read again after it, and how comments nest and fail.
 */
TEST_F(ScannerTest, OperatorRunsAndComments)
{
	struct Case
	{
		std::string sql;
		std::string tokens;
	};
	std::string signs63;

	for (int i = 0; i < 63; i++)
		signs63 += " '+'@" + std::to_string(i + 1) + "[+]";
	const Case	cases[] = {
		/* a trailing + or - stays only after one of ~!@#^&|`?% */
		{"x=-1", "IDENT(x)@0[x] '='@1[=] '-'@2[-] INT(1)@3[1]"},
		{"=+-+-", "'='@0[=] '+'@1[+] '-'@2[-] '+'@3[+] '-'@4[-]"},
		{"<=+ 1", "OP(<=)@0[<=] '+'@2[+] INT(1)@4[1]"},
		{"*+-+", "'*'@0[*] '+'@1[+] '-'@2[-] '+'@3[+]"},
		{"=+-x", "'='@0[=] '+'@1[+] '-'@2[-] IDENT(x)@3[x]"},
		{"@- ?+ +-@ =@+- %-", "OP(@-)@0[@-] OP(?+)@3[?+] OP(+-@)@6[+-@] OP(=@+-)@10[=@+-] OP(%-)@15[%-]"},
		{"+-= ++", "OP(+-=)@0[+-=] '+'@4[+] '+'@5[+]"},
		{"a!=b !=- !", "IDENT(a)@0[a] OP(<>)@1[!=] IDENT(b)@3[b] OP(!=-)@5[!=-] OP(!)@9[!]"},
		/* a comment opener ends the operator before it */
		{"+/*x*/-", "'+'@0[+] '-'@6[-]"},
		{"*/*x*/1 */", "'*'@0[*] INT(1)@6[1] OP(*/)@8[*/]"},
		{"=-/*c*/1", "'='@0[=] '-'@1[-] INT(1)@7[1]"},
		{"=+-/*c*/+", "'='@0[=] '+'@1[+] '-'@2[-] '+'@8[+]"},
		{"!=/**/=", "OP(<>)@0[!=] '='@6[=]"},
		{"+//*c*/ -/-- c", "OP(+/)@0[+/] OP(-/)@8[-/]"},
		{"//*c*/", "'/'@0[/]"},
		{"@-/*c*/ ~--c\n<-->\n1", "OP(@-)@0[@-] OP(~)@8[~] '<'@13[<] INT(1)@18[1]"},
		{"+-- c\n-", "'+'@0[+] '-'@6[-]"},
		{"+---x", "'+'@0[+]"},
		{"@-+--", "OP(@-+)@0[@-+]"},
		{"*-+--1\n", "'*'@0[*] '-'@1[-] '+'@2[+]"},
		{"1--x", "INT(1)@0[1]"},
		/* the operator characters after an opener are read inside the comment */
		{"/*+*/- /**/+", "'-'@5[-] '+'@11[+]"},
		{"/*/ */x", "IDENT(x)@6[x]"},
		{"/*** / **/1", "INT(1)@10[1]"},
		/* comments nest */
		{"/* a /* b */ c */ d", "IDENT(d)@18[d]"},
		{"/*/*/**/*/*/x", "IDENT(x)@12[x]"},
		{"/**//**/x", "IDENT(x)@8[x]"},
		{"/* /* */ x", "ERROR(unterminated /* comment at or near \"/* /* */ x\")@1"},
		{"1+/*", "INT(1)@0[1] '+'@1[+] ERROR(unterminated /* comment at or near \"/*\")@3"},
		{"**/*/", "OP(**)@0[**] ERROR(unterminated /* comment at or near \"/*/\")@3"},
		/* the length limit applies after the trailing signs are cut */
		{std::string(62, '+') + "<", "OP(" + std::string(62, '+') + "<)@0[" + std::string(62, '+') + "<]"},
		{std::string(63, '+') + "<",
		 "ERROR(operator too long at or near \"" + std::string(63, '+') + "<\")@1"},
		{"@" + std::string(63, '+'),
		 "ERROR(operator too long at or near \"@" + std::string(63, '+') + "\")@1"},
		{"=" + std::string(63, '+'), "'='@0[=]" + signs63},
	};

	for (const Case &c : cases)
		EXPECT_EQ(located_tokens_text(c.sql), c.tokens) << c.sql;
}

/*
 * The work of scanning runs of operator characters and comments grows with
 * the input, not with its square: the bytes the automaton reads (each
 * rescan counted again) stay within a few times the input at 10,000 and at
 * 100,000 bytes, and grow tenfold between them.
 */
TEST_F(ScannerTest, WorkIsLinearInTheInput)
{
	auto		repeat = [](const std::string &unit, int n) {
		std::string out;

		for (int i = 0; i < n / (int) unit.size(); i++)
			out += unit;
		return out;
	};
	struct Family
	{
		const char *name;
		std::function<std::string(int)> make;
		std::function<int(int)> tokens; /* the number of tokens of make(n) */
	} families[] = {
		{"nested comments", [&](int n) { return repeat("/*", n / 2) + repeat("*/", n / 2); },
		 [](int) { return 0; }},
		{"adjacent comments", [&](int n) { return repeat("/**/", n); }, [](int) { return 0; }},
		{"plus signs", [&](int n) { return repeat("+", n); }, [](int n) { return n; }},
		{"trailing signs", [&](int n) { return "=" + repeat("+-", n); }, [](int n) { return n + 1; }},
		{"operators cut by comments", [&](int n) { return repeat("+/**/", n); },
		 [](int n) { return n / 5; }},
	};

	for (const Family &f : families)
	{
		int64		examined[2];
		int			sizes[2] = {10000, 100000};

		for (int i = 0; i < 2; i++)
		{
			std::string sql = f.make(sizes[i]);
			size_t		tokens = scan(sql.c_str(), &examined[i]).size();

			EXPECT_EQ(tokens, (size_t) f.tokens(sizes[i])) << f.name;
			EXPECT_LE(examined[i], 4 * (int64) sql.size()) << f.name << " of " << sql.size() << " bytes";
		}
		EXPECT_LE(examined[1], 11 * examined[0]) << f.name << ": " << examined[0] << " then " << examined[1];
	}
}

/* A pending cancel stops a scan inside a long run of comments, which returns no token. */
TEST_F(ScannerTest, CancelStopsALongScan)
{
	std::string sql;

	for (int i = 0; i < 10000; i++)
		sql += "/**/";
	InterruptPending = true;
	QueryCancelPending = true;
	CaughtError e = catch_error([&] { scan(sql.c_str()); });

	EXPECT_FALSE(QueryCancelPending);
	InterruptPending = false;
	QueryCancelPending = false;
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.message, "canceling statement due to user request");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_QUERY_CANCELED);
	EXPECT_TRUE(scan(sql.c_str()).empty());
}

TEST_F(ScannerTest, Locations)
{
	std::vector<ScannedToken> t = scan("SELECT  'a'\n'b', x");

	ASSERT_EQ(t.size(), 4u);
	EXPECT_EQ(t[0].location, 0);
	EXPECT_EQ(t[1].location, 8);	/* a continued literal starts at its first quote */
	EXPECT_EQ(t[2].location, 15);
	EXPECT_EQ(t[3].location, 17);
}

TEST_F(ScannerTest, IdentifierTruncation)
{
	std::string longname(70, 'a');
	std::string sql = "SELECT " + longname;
	List	   *result;
	std::vector<std::string> notices = parse_notices(sql.c_str(), &result);

	ASSERT_EQ(notices.size(), 1u);
	EXPECT_EQ(notices[0], "identifier \"" + longname + "\" will be truncated to \"" +
			  std::string(63, 'a') + "\"");
	std::vector<ScannedToken> t = scan(longname.c_str());
	ASSERT_EQ(t.size(), 1u);
	EXPECT_EQ(t[0].text, std::string(63, 'a'));

	/* a multibyte character is not cut in the middle: 62 ASCII bytes, then e-acute */
	std::string mb = std::string(62, 'b') + "\xC3\xA9" "c";
	t = scan(("\"" + mb + "\"").c_str());
	ASSERT_EQ(t.size(), 1u);
	EXPECT_EQ(t[0].text, std::string(62, 'b'));
}

TEST_F(ScannerTest, Errors)
{
	struct Case
	{
		const char *sql;
		const char *message;
		int			sqlstate;
		int			position;
	} cases[] = {
		{"SELECT /* /* */ 1", "unterminated /* comment at or near \"/* /* */ 1\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT \"\"", "zero-length delimited identifier at or near \"\"\"\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT 'abc", "unterminated quoted string at or near \"'abc\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT B'01", "unterminated bit string literal at or near \"B'01\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT X'01", "unterminated hexadecimal string literal at or near \"X'01\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT $q$x", "unterminated dollar-quoted string at or near \"$q$x\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT \"ab", "unterminated quoted identifier at or near \"\"ab\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT U&\"\"", "zero-length delimited identifier at or near \"U&\"\"\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT U&'x' UESCAPE '+'", "invalid Unicode escape character at or near \"+'\"", ERRCODE_SYNTAX_ERROR, 23},
		{"SELECT U&'\\D83D'", "invalid Unicode surrogate pair", ERRCODE_SYNTAX_ERROR, 16},
		{"SELECT U&'\\DE00'", "invalid Unicode surrogate pair", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT U&'a\\zz'", "invalid Unicode escape value", ERRCODE_SYNTAX_ERROR, 12},
		{"SELECT E'\\u12'", "invalid Unicode escape", ERRCODE_INVALID_ESCAPE_SEQUENCE, 8},
		{"SELECT E'\\uDE00'", "invalid Unicode surrogate pair at or near \"E'\\uDE00\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT E'\\uD83Dx'", "invalid Unicode surrogate pair at or near \"E'\\uD83Dx\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT E'\\u0000'", "invalid Unicode escape value at or near \"E'\\u0000\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT E'\\xC3'", "invalid byte sequence for encoding \"UTF8\": 0xc3", ERRCODE_CHARACTER_NOT_IN_REPERTOIRE, 0},
		/* a parameter number beyond 32 bits is refused, not wrapped */
		{"SELECT $99999999999", "parameter number too large at or near \"$99999999999\"", ERRCODE_SYNTAX_ERROR, 8},
		{"SELECT $2147483648", "parameter number too large at or near \"$2147483648\"", ERRCODE_SYNTAX_ERROR, 8},
		/* positions count characters, not bytes */
		{"SELECT '\xC3\xA9', \"\"", "zero-length delimited identifier at or near \"\"\"\"", ERRCODE_SYNTAX_ERROR, 13},
	};

	for (const Case &c : cases)
	{
		CaughtError e = parse_error(c.sql);

		ASSERT_TRUE(e.raised) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.sql << ": " << unpack_sql_state(e.sqlerrcode);
		EXPECT_EQ(e.cursorpos, c.position) << c.sql;
	}
	EXPECT_EQ(parse_error("SELECT $2147483647").raised, false);

	std::string op(64, '<');
	CaughtError e = parse_error(("SELECT 1 " + op + " 2").c_str());
	EXPECT_EQ(e.message, "operator too long at or near \"" + op + "\"");
	EXPECT_EQ(e.cursorpos, 10);
	EXPECT_FALSE(parse_error(("SELECT 1 " + op.substr(1) + " 2").c_str()).raised);
}

TEST_F(ScannerTest, StringSettings)
{
	/* standard strings keep backslashes */
	EXPECT_EQ(tokens_text("'a\\b'"), "STR(a\\b)");

	standard_conforming_strings = false;
	escape_string_warning = true;
	List	   *result;
	std::vector<std::string> notices = parse_notices("SELECT 'a\\b', 'c\\d\\e'", &result);
	/* one warning per literal: only the first escape of each warns */
	ASSERT_EQ(notices.size(), 2u);
	EXPECT_EQ(notices[0], "nonstandard use of escape in a string literal");
	escape_string_warning = false;
	EXPECT_EQ(tokens_text("'a\\b'"), "STR(a\b)");
	escape_string_warning = true;
	notices = parse_notices("SELECT '\\\\', '\\''");
	ASSERT_EQ(notices.size(), 2u);
	EXPECT_EQ(notices[0], "nonstandard use of \\\\ in a string literal");
	EXPECT_EQ(notices[1], "nonstandard use of \\' in a string literal");
	/* E'' strings never warn */
	EXPECT_TRUE(parse_notices("SELECT E'\\n'").empty());

	CaughtError e = parse_error("SELECT U&'x'");
	EXPECT_EQ(e.message, "unsafe use of string constant with Unicode escapes");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.cursorpos, 8);

	standard_conforming_strings = true;
	backslash_quote = BACKSLASH_QUOTE_OFF;
	e = parse_error("SELECT E'\\''");
	EXPECT_EQ(e.message, "unsafe use of \\' in a string literal");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_NONSTANDARD_USE_OF_ESCAPE_CHARACTER);
	backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
	EXPECT_EQ(tokens_text("E'\\''"), "STR(')");
	backslash_quote = BACKSLASH_QUOTE_ON;
	EXPECT_EQ(tokens_text("E'\\''"), "STR(')");

	/* Unicode escapes above 007F need a UTF8 database */
	EXPECT_EQ(tokens_text("E'\\u00e9'"), "STR(\xC3\xA9)");
	SetDatabaseEncoding(VQ_LATIN1);
	e = parse_error("SELECT E'\\u00e9'");
	EXPECT_EQ(e.message, "Unicode escape values cannot be used for code point values above 007F "
			  "when the server encoding is not UTF8 at or near \"E'\\u00e9\"");
	e = parse_error("SELECT U&'\\00e9'");
	EXPECT_EQ(e.message, "Unicode escape values cannot be used for code point values above 007F "
			  "when the server encoding is not UTF8");
	EXPECT_EQ(tokens_text("E'\\u0041'"), "STR(A)");
}

TEST_F(ScannerTest, SupportRoutines)
{
	EXPECT_STREQ(scanstr("a\\tb\\101c''d\\\\"), "a\tbAc'd\\");
	EXPECT_TRUE(scanner_isspace(' ') && scanner_isspace('\f') && scanner_isspace('\r'));
	EXPECT_FALSE(scanner_isspace('\v'));
	char		ident[] = "MixedCase";
	char	   *lower = downcase_truncate_identifier(ident, strlen(ident), false);

	EXPECT_STREQ(lower, "mixedcase");
	EXPECT_STREQ(ident, "MixedCase");
	pfree(lower);
}
