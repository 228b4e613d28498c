/*
 * grammar_test.cpp
 *	  The statement list, precedence and associativity, keywords as names,
 *	  value expressions and type names, and the grammar's syntax errors with
 *	  their positions.
 */
#include "parser_test.h"

#include "nodes/nodetags.h"
#include "parser/parser.h"

namespace
{

// Checks the grammar by comparing trees and errors with expected text. Expressions go through
// select_expr, which gives the tree as a prefix string, so a test row is just an input and the
// string it must produce. Statements that must fail sit in ErrorCase tables, and check_errors runs
// each through parse_error and compares message, SQLSTATE and cursor position. The tests share no
// tables, and a test that has both kinds runs its accepted inputs before its rejected ones.
struct ErrorCase
{
	const char *sql;
	const char *message;
	int			sqlstate;
	// A null pointer differs from "": check_errors then expects position 0. Otherwise the first
	// match in sql counts, so the text must be long enough to single out the right place: in
	// "SELECT 1 < 2 < 3;" the text "< 3" gives 14, while "<" alone would give 10.
	const char *at;				/* the position is that of this text in sql; "": the end */
	const char *hint = nullptr;
};

// Runs every row through parse_error and compares the fields of the caught error. The ASSERT
// macros return from this function only, so a row that raises nothing ends its table, but the
// calling test goes on.
void
check_errors(const ErrorCase *cases, size_t n)
{
	for (size_t i = 0; i < n; i++)
	{
		const ErrorCase &c = cases[i];
		CaughtError e = parse_error(c.sql);

		// Without a raised error the remaining fields have nothing to compare, so this has to stop
		// the table.
		ASSERT_TRUE(e.raised) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.sql << ": " << unpack_sql_state(e.sqlerrcode);
		// Cursor positions count from 1, which leaves 0 free to mean that the error carries no
		// position.
		int			expected = 0;

		// The pointer is tested before it is read, because at may be null. The end of input is one
		// past the last character: "SELECT 1 AS" has 11 characters, so 12 is expected.
		if (c.at && *c.at == '\0')
			expected = (int) strlen(c.sql) + 1;
		else if (c.at)
		{
			// The search is case-sensitive: in "SELECT x FROM select" the text "select" skips the
			// leading keyword and matches at offset 14, so position 15 is expected.
			const char *p = strstr(c.sql, c.at);

			// Catches a row whose at text does not occur in its own sql, before the null pointer
			// is used in the subtraction.
			ASSERT_NE(p, nullptr) << c.at;
			expected = (int) (p - c.sql) + 1;
		}
		EXPECT_EQ(e.cursorpos, expected) << c.sql;
		// Rows that give no hint leave the error's hint unchecked.
		if (c.hint)
		{
			EXPECT_EQ(e.hint, c.hint) << c.sql;
		}
	}
}

}							/* namespace */

using GrammarTest = ParserTest;

// Empty statements add nothing to the list: stray semicolons, blanks and comments alone all yield
// NIL rather than a list with null members.
TEST_F(GrammarTest, StatementList)
{
	EXPECT_EQ(parse_ok(""), NIL);
	EXPECT_EQ(parse_ok(";;"), NIL);
	EXPECT_EQ(parse_ok("  -- nothing\n"), NIL);
	// The doubled semicolon holds an empty statement between the two queries; it must be dropped,
	// so the list has two members and not three.
	List	   *two = parse_ok("SELECT 1;;SELECT 2;");

	// The length is asserted first because linitial and lsecond read members that a shorter list
	// would not have.
	ASSERT_EQ(list_length(two), 2);
	EXPECT_TRUE(IsA(linitial(two), SelectStmt));
	EXPECT_TRUE(IsA(lsecond(two), SelectStmt));
}

TEST_F(GrammarTest, Precedence)
{
	// Each tree is written with the operator first, so the outermost one binds most loosely. "a -
	// b - c" gives (op - (op - a b) c), grouping to the left, while "a = b = c" gives (op = a (op
	// = b c)), grouping to the right.
	struct Case
	{
		// The bare expression, without SELECT. A few rows pin pairs that are easy to get
		// backwards: "-x::t" casts before it negates, "-2 ^ 2" raises the literal -2, and "x
		// BETWEEN a AND b < c" compares the whole BETWEEN result with c.
		const char *expr;
		// BETWEEN has no node of its own: it expands into comparisons that repeat the left
		// operand, which is why (op ! x) shows up twice in the NOT BETWEEN row. AT TIME ZONE
		// becomes a function call with the zone as first argument, so in the chained row b ends up
		// in the inner call and c in the outer.
		const char *tree;
	} cases[] = {
		{"a = b = c", "(op = a (op = b c))"},
		{"NOT a = b", "(not (op = a b))"},
		{"a = b AND c", "(and (op = a b) c)"},
		{"a OR b AND c", "(or a (and b c))"},
		{"-2 ^ 2", "(op ^ -2 2)"},
		{"-x::t", "(op - (cast x t))"},
		{"-a COLLATE c", "(collate (op - a) c)"},
		{"a + b * c ^ d", "(op + a (op * b (op ^ c d)))"},
		{"a - b - c", "(op - (op - a b) c)"},
		{"a ~ b + c", "(op ~ a (op + b c))"},
		{"a + b ~ c", "(op ~ (op + a b) c)"},
		{"x ~ y", "(op ~ x y)"},
		{"x ! LIKE y", "(op ~~ (op ! x) y)"},
		{"x ! NOT BETWEEN 1 AND 2", "(or (op < (op ! x) 1) (op > (op ! x) 2))"},
		{"x BETWEEN a AND b AND c", "(and (and (op >= x a) (op <= x b)) c)"},
		{"x BETWEEN a AND b < c", "(op < (and (op >= x a) (op <= x b)) c)"},
		{"a IS NULL = b", "(op = (isnull a) b)"},
		{"a + b IS NULL", "(isnull (op + a b))"},
		{"NOT a IS NULL", "(not (isnull a))"},
		{"a::int[]::text", "(cast (cast a vq_catalog.int4[-1]) text)"},
		{"a AT TIME ZONE b AT TIME ZONE c", "vq_catalog.timezone(c, vq_catalog.timezone(b, a))"},
		{"a IN (1) = b", "(op = (in = a {1}) b)"},
		{"((SELECT 1))", "(sublink 4 select)"},
	};

	// EXPECT lets the loop go on after a mismatch, and the streamed input names the row that
	// failed.
	for (const Case &c : cases)
		EXPECT_EQ(select_expr(c.expr), c.tree) << c.expr;

	// Comparison and LIKE operators do not chain, so the error falls on the second operator and
	// not on the first. Positions count from the start of the whole string: the unfinished second
	// statement in "SELECT 1; SELECT (" is reported at 19, one past its 18 characters.
	static const ErrorCase errors[] = {
		{"SELECT 1 < 2 < 3;", "syntax error at or near \"<\"", ERRCODE_SYNTAX_ERROR, "< 3"},
		{"SELECT a LIKE b LIKE c", "syntax error at or near \"LIKE\"", ERRCODE_SYNTAX_ERROR, "LIKE c"},
		{"SELECT a LIKE b ILIKE c", "syntax error at or near \"ILIKE\"", ERRCODE_SYNTAX_ERROR, "ILIKE"},
		{"SELECT a IS DISTINCT FROM b IS NULL", "syntax error at or near \"IS\"",
		 ERRCODE_SYNTAX_ERROR, "IS NULL"},
		{"SELECT 'a' 'b'", "syntax error at or near \"'b'\"", ERRCODE_SYNTAX_ERROR, "'b'"},
		{"SELECT 1; SELECT (", "syntax error at end of input", ERRCODE_SYNTAX_ERROR, ""},
		/* a keyword after NULLS or WITH is reported alone */
		{"SELECT a FROM t ORDER BY a NULLS x", "syntax error at or near \"NULLS\"",
		 ERRCODE_SYNTAX_ERROR, "NULLS"},
	};
	check_errors(errors, lengthof(errors));
}

TEST_F(GrammarTest, KeywordsAsNames)
{
	/* unreserved: a table, column, function and type name, and an alias */
	SelectStmt *s = (SelectStmt *) parse_one("SELECT abort, abort(1), x::abort FROM abort AS abort");
	// The cast above checks nothing, so the node tag has to be confirmed before any SelectStmt
	// field is read.
	ASSERT_TRUE(IsA(s, SelectStmt));
	RangeVar   *rv = (RangeVar *) linitial(s->fromClause);

	EXPECT_STREQ(rv->relname, "abort");
	EXPECT_STREQ(rv->alias->aliasname, "abort");
	EXPECT_EQ(expr_text(((ResTarget *) linitial(s->targetList))->val), "abort");
	EXPECT_EQ(expr_text(((ResTarget *) lsecond(s->targetList))->val), "abort(1)");
	// list_nth counts from 0, so 2 is the third target. The keyword is kept as an unqualified type
	// name, with no vq_catalog in front as built-in type keywords such as int get.
	EXPECT_EQ(expr_text(((ResTarget *) list_nth(s->targetList, 2))->val), "(cast x abort)");

	/* reserved: only after AS and after '.' */
	s = (SelectStmt *) parse_one("SELECT 1 AS select, t.from FROM t");
	// The keyword becomes the label of the target; the value beside it is still the constant 1.
	EXPECT_STREQ(((ResTarget *) linitial(s->targetList))->name, "select");
	EXPECT_EQ(expr_text(((ResTarget *) lsecond(s->targetList))->val), "t.from");
	/* an alias without AS must be a plain identifier */
	s = (SelectStmt *) parse_one("SELECT 1 y");
	EXPECT_STREQ(((ResTarget *) linitial(s->targetList))->name, "y");
	/* column-name keywords are column names, not function names */
	s = (SelectStmt *) parse_one("SELECT between FROM t");
	// The same word is refused as a type name in the TypeNames test.
	EXPECT_EQ(expr_text(((ResTarget *) linitial(s->targetList))->val), "between");

	// In "SELECT 1 abort" even an unreserved keyword fails as a label without AS. In "SELECT left
	// FROM t" the word left is itself accepted, and the error falls on the FROM after it, where
	// the grammar needs something else.
	static const ErrorCase errors[] = {
		{"SELECT x FROM select", "syntax error at or near \"select\"", ERRCODE_SYNTAX_ERROR, "select"},
		{"SELECT 1 abort", "syntax error at or near \"abort\"", ERRCODE_SYNTAX_ERROR, "abort"},
		{"SELECT 1 AS", "syntax error at end of input", ERRCODE_SYNTAX_ERROR, ""},
		{"SELECT left FROM t", "syntax error at or near \"FROM\"", ERRCODE_SYNTAX_ERROR, "FROM"},
	};
	check_errors(errors, lengthof(errors));
}

TEST_F(GrammarTest, StackLimit)
{
	/* each parenthesis holds a stack entry: 10,000 entries are the most */
	std::string deep = "SELECT " + std::string(20000, '(') + "1" + std::string(20000, ')');
	// The parser runs out of stack while it is still reading opening parentheses, so the token
	// named is "(" and neither the 1 nor the closing half is reached.
	CaughtError e = parse_error(deep.c_str());

	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.message, "memory exhausted at or near \"(\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR);
	// A depth of 1000 stays well under the limit. The tree is just "1", as parentheses around an
	// expression add no node.
	std::string fits = "SELECT " + std::string(1000, '(') + "1" + std::string(1000, ')');
	// Skips the 7 characters of "SELECT ", since select_expr takes the bare expression.
	EXPECT_EQ(select_expr(fits.c_str() + 7), "1");
}

TEST_F(GrammarTest, ValueExpressions)
{
	// Covers literals, indirection, predicates, calls and the special SQL function forms. Most of
	// the special forms turn into ordinary calls or casts with names qualified by vq_catalog,
	// whereas a plain call such as f() keeps the name as written.
	struct Case
	{
		// Minus folds into numeric literals only: "-5" is one constant, but "- '1'" stays an
		// operator over a string, and "+2" keeps its operator too. "SUBSTRING(s FOR 3)" gives no
		// start, so the tree supplies 1 and casts the length to int4.
		const char *expr;
		// The number after sublink, booltest or xml tells the kinds apart: EXISTS prints 0, ALL 1,
		// ANY and IN 2, a scalar subquery 4 and ARRAY 5. NOT IN differs by operand: over a list it
		// is one in node with <>, over a subquery it is a not around the = ANY form. The variadic
		// mark belongs to the call as a whole, so it prints ahead of every argument in "f(variadic
		// 1, a)".
		const char *tree;
	} cases[] = {
		{"5", "5"},
		{"-5", "-5"},
		{"-(5)", "-5"},		/* the parentheses leave the literal itself */
		{"- '1'", "(op - '1')"},
		{"-1.5", "-1.5f"},
		{"- -1.5", "1.5f"},
		{"+2", "(op + 2)"},
		{"1.5e3", "1.5e3f"},
		{"B'101'", "b'101'"},
		{"X'ff'", "x'ff'"},
		{"TRUE", "(cast 't' vq_catalog.bool)"},
		{"NULL", "null"},
		{"$1[2]", "(ind $1 [2])"},
		{"(a).b", "(ind a b)"},
		{"(a)", "a"},
		{"a.b[1].c", "(ind a.b [1].c)"},
		{"a[1]", "(ind a [1])"},
		{"a[1:2]", "(ind a [1:2])"},
		{"a.*", "a.*"},
		{"(SELECT 1)", "(sublink 4 select)"},
		{"(SELECT 1)[1]", "(ind (sublink 4 select) [1])"},
		{"EXISTS (SELECT 1)", "(sublink 0 select)"},
		{"ARRAY(SELECT 1)", "(sublink 5 select)"},
		{"ARRAY[[1], []]", "[[1], []]"},
		{"ROW(1, 2)", "(row 1, 2)"},
		{"ROW()", "(row )"},
		{"(1, 2)", "(row 1, 2)"},
		{"CASE WHEN a THEN 1 ELSE 2 END", "(case (when a 1) (else 2))"},
		{"CASE x WHEN 1 THEN 2 END", "(case x (when 1 2))"},
		{"COALESCE(a, b)", "(coalesce a, b)"},
		{"GREATEST(1, 2)", "(greatest 1, 2)"},
		{"LEAST(1)", "(least 1)"},
		{"NULLIF(a, b)", "(nullif = a b)"},
		{"a IS DISTINCT FROM b", "(distinct = a b)"},
		{"a IS NOT DISTINCT FROM b", "(not (distinct = a b))"},
		{"a IS OF (int, text)", "(of = a {vq_catalog.int4, text})"},
		{"a IS NOT OF (int)", "(of <> a {vq_catalog.int4})"},
		{"a IS NULL", "(isnull a)"},
		{"a ISNULL", "(isnull a)"},
		{"a IS NOT NULL", "(notnull a)"},
		{"a NOTNULL", "(notnull a)"},
		{"a IS TRUE", "(booltest 0 a)"},
		{"a IS NOT TRUE", "(booltest 1 a)"},
		{"a IS FALSE", "(booltest 2 a)"},
		{"a IS NOT FALSE", "(booltest 3 a)"},
		{"a IS UNKNOWN", "(booltest 4 a)"},
		{"a IS NOT UNKNOWN", "(booltest 5 a)"},
		{"a LIKE b", "(op ~~ a b)"},
		{"a NOT LIKE b", "(op !~~ a b)"},
		{"a ILIKE b", "(op ~~* a b)"},
		{"a NOT ILIKE b ESCAPE c", "(op !~~* a vq_catalog.like_escape(b, c))"},
		{"a LIKE b ESCAPE c", "(op ~~ a vq_catalog.like_escape(b, c))"},
		{"a SIMILAR TO b", "(op ~ a vq_catalog.similar_escape(b, null))"},
		{"a NOT SIMILAR TO b ESCAPE c", "(op !~ a vq_catalog.similar_escape(b, c))"},
		{"x BETWEEN SYMMETRIC 1 AND 2",
		 "(or (and (op >= x 1) (op <= x 2)) (and (op >= x 2) (op <= x 1)))"},
		{"x NOT BETWEEN SYMMETRIC 1 AND 2",
		 "(and (or (op < x 1) (op > x 2)) (or (op < x 2) (op > x 1)))"},
		{"x BETWEEN ASYMMETRIC 1 AND 2", "(and (op >= x 1) (op <= x 2))"},
		{"x IN (1, 2)", "(in = x {1, 2})"},
		{"x NOT IN (1, 2)", "(in <> x {1, 2})"},
		{"x IN (SELECT 1)", "(sublink 2 x = select)"},
		{"x NOT IN (SELECT 1)", "(not (sublink 2 x = select))"},
		{"x = ANY (ARRAY[1, 2])", "(any = x [1, 2])"},
		{"x < ALL (y)", "(all < x y)"},
		{"x = ANY (SELECT 1)", "(sublink 2 x = select)"},
		{"x LIKE SOME (SELECT 1)", "(sublink 2 x ~~ select)"},
		{"x NOT LIKE ALL (SELECT 1)", "(sublink 1 x !~~ select)"},
		{"x OPERATOR(s.+) ALL (SELECT 1)", "(sublink 1 x s.+ select)"},
		{"a OPERATOR(+) b", "(op + a b)"},
		{"OPERATOR(s.-) 1", "(op s.- 1)"},
		{"x IS DOCUMENT", "(xml 7 x)"},
		{"x IS NOT DOCUMENT", "(not (xml 7 x))"},
		{"(a, b) OVERLAPS (c, d)", "vq_catalog.overlaps(a, b, c, d)"},
		{"x AT TIME ZONE 'UTC'", "vq_catalog.timezone('UTC', x)"},
		{"x COLLATE \"C\"", "(collate x C)"},
		{"count(*)", "count(*)"},
		{"f()", "f()"},
		{"s.f(1)", "s.f(1)"},
		{"f(VARIADIC a)", "f(variadic a)"},
		{"f(1, VARIADIC a)", "f(variadic 1, a)"},
		{"f(a, b ORDER BY c)", "f(a, b order by c dir0 nulls0)"},
		{"f(ALL a ORDER BY c DESC)", "f(a order by c dir2 nulls0)"},
		{"f(DISTINCT a)", "f(distinct a)"},
		{"f(a := 1, b)", "f(a := 1, b)"},
		{"f(x) OVER w", "f(x) over (window name=w frame=0x212)"},
		{"COLLATION FOR (x)", "vq_catalog.vq_collation_for(x)"},
		{"CURRENT_DATE", "(cast (cast 'now' vq_catalog.text) vq_catalog.date)"},
		{"CURRENT_TIME(2)", "(cast (cast 'now' vq_catalog.text) vq_catalog.timetz(2))"},
		{"CURRENT_TIMESTAMP", "vq_catalog.now()"},
		{"CURRENT_TIMESTAMP(3)", "(cast (cast 'now' vq_catalog.text) vq_catalog.timestamptz(3))"},
		{"LOCALTIME", "(cast (cast 'now' vq_catalog.text) vq_catalog.time)"},
		{"LOCALTIMESTAMP(1)", "(cast (cast 'now' vq_catalog.text) vq_catalog.timestamp(1))"},
		{"CURRENT_ROLE", "vq_catalog.current_user()"},
		{"USER", "vq_catalog.current_user()"},
		{"SESSION_USER", "vq_catalog.session_user()"},
		{"CURRENT_CATALOG", "vq_catalog.current_database()"},
		{"CURRENT_SCHEMA", "vq_catalog.current_schema()"},
		{"CAST(x AS int)", "(cast x vq_catalog.int4)"},
		{"EXTRACT(YEAR FROM x)", "vq_catalog.date_part('year', x)"},
		{"EXTRACT(epoch FROM x)", "vq_catalog.date_part('epoch', x)"},
		{"EXTRACT('dow' FROM x)", "vq_catalog.date_part('dow', x)"},
		{"EXTRACT()", "vq_catalog.date_part()"},
		{"OVERLAY(a PLACING b FROM 1 FOR 2)", "vq_catalog.overlay(a, b, 1, 2)"},
		{"OVERLAY(a PLACING b FROM 1)", "vq_catalog.overlay(a, b, 1)"},
		{"POSITION('a' IN s)", "vq_catalog.position(s, 'a')"},
		{"SUBSTRING(s FROM 1 FOR 2)", "vq_catalog.substring(s, 1, 2)"},
		{"SUBSTRING(s FOR 2 FROM 1)", "vq_catalog.substring(s, 1, 2)"},
		{"SUBSTRING(s FROM 1)", "vq_catalog.substring(s, 1)"},
		{"SUBSTRING(s FOR 3)", "vq_catalog.substring(s, 1, (cast 3 vq_catalog.int4))"},
		{"SUBSTRING(s, 1, 2)", "vq_catalog.substring(s, 1, 2)"},
		{"TREAT(x AS s.t)", "vq_catalog.t(x)"},
		{"TRIM(LEADING 'x' FROM s)", "vq_catalog.ltrim(s, 'x')"},
		{"TRIM(TRAILING FROM s)", "vq_catalog.rtrim(s)"},
		{"TRIM(BOTH s)", "vq_catalog.btrim(s)"},
		{"TRIM(s, 'x')", "vq_catalog.btrim(s, 'x')"},
		{"XMLCONCAT(a, b)", "(xml 0 a, b)"},
		{"XMLELEMENT(NAME foo, XMLATTRIBUTES(a AS b, c), d)", "(xml 1 foo attrs(a as b, c) d)"},
		{"XMLELEMENT(NAME select)", "(xml 1 select)"},
		{"XMLFOREST(a, b AS c)", "(xml 2 attrs(a, b as c))"},
		{"XMLPARSE(DOCUMENT x PRESERVE WHITESPACE)", "(xml 3 x, (cast 't' vq_catalog.bool))"},
		{"XMLPARSE(CONTENT x)", "(xml 3 x, (cast 'f' vq_catalog.bool))"},
		{"XMLPI(NAME p, 'x')", "(xml 4 p 'x')"},
		{"XMLROOT(x, VERSION NO VALUE, STANDALONE YES)", "(xml 5 x, null, 0)"},
		{"XMLROOT(x, VERSION '1.0')", "(xml 5 x, '1.0', 3)"},
		{"XMLEXISTS('/a' PASSING BY REF x BY REF)", "vq_catalog.xmlexists('/a', x)"},
		{"int4 '5'", "(cast '5' int4)"},
		{"s.mytype '5'", "(cast '5' s.mytype)"},
		{"foo(1) 'x'", "(cast 'x' foo(1))"},
		{"INTERVAL '1' DAY", "(cast '1' vq_catalog.interval(8))"},
		{"INTERVAL(2) '1' DAY", "(cast '1' vq_catalog.interval(8, 2))"},
		{"INTERVAL(2) '1'", "(cast '1' vq_catalog.interval(32767, 2))"},
		{"INTERVAL '1' DAY TO SECOND(3)", "(cast '1' vq_catalog.interval(7176, 3))"},
		{"BIT '101'", "(cast '101' vq_catalog.bit)"},
		{"CHAR 'abc'", "(cast 'abc' vq_catalog.bpchar)"},
		{"VARCHAR(3) 'abc'", "(cast 'abc' vq_catalog.varchar(3))"},
		{"TIMESTAMP WITH TIME ZONE 'now'", "(cast 'now' vq_catalog.timestamptz)"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(select_expr(c.expr), c.tree) << c.expr;

	/* the location of a folded negative literal is the minus sign */
	SelectStmt *s = (SelectStmt *) parse_one("SELECT  - 5");
	// Node locations count from 0, unlike cursor positions. The minus follows "SELECT" and two
	// blanks, which puts it at 8, while the digit is at 10.
	EXPECT_EQ(((A_Const *) ((ResTarget *) linitial(s->targetList))->val)->location, 8);

	// Here the position often lies away from the token where parsing stopped. The OVERLAPS errors
	// point at the row with the wrong number of members, the doubled interval precision at the
	// INTERVAL keyword, and a "*" that is not last at the end of input, as the name list is
	// checked only once it has been read in full.
	static const ErrorCase errors[] = {
		{"SELECT (a, b) OVERLAPS (c, d, e)",
		 "wrong number of parameters on right side of OVERLAPS expression", ERRCODE_SYNTAX_ERROR, "(c"},
		{"SELECT ROW(a) OVERLAPS (c, d)",
		 "wrong number of parameters on left side of OVERLAPS expression", ERRCODE_SYNTAX_ERROR, "ROW"},
		{"SELECT UNIQUE (SELECT 1)", "UNIQUE predicate is not yet implemented",
		 ERRCODE_FEATURE_NOT_SUPPORTED, "UNIQUE"},
		{"SELECT a.*.b", "improper use of \"*\" at end of input", ERRCODE_SYNTAX_ERROR, ""},
		{"SELECT a.b[1].*.c", "improper use of \"*\" at end of input", ERRCODE_SYNTAX_ERROR, ""},
		{"SELECT s.f[1](2)", "syntax error at or near \"(\"", ERRCODE_SYNTAX_ERROR, "("},
		{"SELECT foo(a := 1) 'x'", "type modifier cannot have parameter name", ERRCODE_SYNTAX_ERROR, "a :="},
		{"SELECT INTERVAL(2) '1' DAY TO SECOND(3)", "interval precision specified twice",
		 ERRCODE_SYNTAX_ERROR, "INTERVAL"},
	};
	check_errors(errors, lengthof(errors));
}

TEST_F(GrammarTest, TypeNames)
{
	// Type keywords resolve to qualified catalog names, while a plain name such as mytype stays as
	// written. Array bounds follow in order, with -1 for a dimension that gives no size, so INT
	// ARRAY and INTEGER[] have the same result.
	struct Case
	{
		// Written as it would follow "x::". FLOAT picks its type by precision, and the rows sit on
		// both sides of each border: 1 and 24 give float4, 25 and 53 give float8, as does FLOAT
		// with no precision.
		const char *type;
		// An interval's first modifier is a sum of one bit per field: DAY is 8, HOUR 1024, MINUTE
		// 2048 and SECOND 4096, so DAY TO MINUTE is 8 + 1024 + 2048 = 3080 and DAY TO SECOND is
		// 7176. The precision, if any, comes second. INTERVAL(2) names no fields, yet the first
		// slot must be filled to reach the second, so it holds 32767.
		const char *tree;
	} cases[] = {
		{"INTEGER[]", "vq_catalog.int4[-1]"},
		{"INT ARRAY[3]", "vq_catalog.int4[3]"},
		{"INT ARRAY", "vq_catalog.int4[-1]"},
		{"INT[2][3]", "vq_catalog.int4[2][3]"},
		{"SMALLINT", "vq_catalog.int2"},
		{"BIGINT", "vq_catalog.int8"},
		{"REAL", "vq_catalog.float4"},
		{"FLOAT", "vq_catalog.float8"},
		{"FLOAT(1)", "vq_catalog.float4"},
		{"FLOAT(24)", "vq_catalog.float4"},
		{"FLOAT(25)", "vq_catalog.float8"},
		{"FLOAT(53)", "vq_catalog.float8"},
		{"DOUBLE PRECISION", "vq_catalog.float8"},
		{"NUMERIC(10, 2)", "vq_catalog.numeric(10, 2)"},
		{"DECIMAL", "vq_catalog.numeric"},
		{"DEC(5)", "vq_catalog.numeric(5)"},
		{"BOOLEAN", "vq_catalog.bool"},
		{"BIT", "vq_catalog.bit(1)"},
		{"BIT(3)", "vq_catalog.bit(3)"},
		{"BIT VARYING", "vq_catalog.varbit"},
		{"BIT VARYING(8)", "vq_catalog.varbit(8)"},
		{"CHAR", "vq_catalog.bpchar(1)"},
		{"CHAR VARYING", "vq_catalog.varchar"},
		{"CHARACTER VARYING(10)", "vq_catalog.varchar(10)"},
		{"VARCHAR", "vq_catalog.varchar"},
		{"CHAR(5) CHARACTER SET sql_text", "vq_catalog.bpchar(5)"},
		{"CHAR(3) CHARACTER SET latin1", "vq_catalog.bpchar_latin1(3)"},
		{"NCHAR(2)", "vq_catalog.bpchar(2)"},
		{"NATIONAL CHARACTER VARYING(4)", "vq_catalog.varchar(4)"},
		{"TIMESTAMP(3) WITH TIME ZONE", "vq_catalog.timestamptz(3)"},
		{"TIMESTAMP WITHOUT TIME ZONE", "vq_catalog.timestamp"},
		{"TIME WITHOUT TIME ZONE", "vq_catalog.time"},
		{"TIME(2) WITH TIME ZONE", "vq_catalog.timetz(2)"},
		{"INTERVAL", "vq_catalog.interval"},
		{"INTERVAL YEAR TO MONTH", "vq_catalog.interval(6)"},
		{"INTERVAL DAY TO HOUR", "vq_catalog.interval(1032)"},
		{"INTERVAL DAY TO MINUTE", "vq_catalog.interval(3080)"},
		{"INTERVAL DAY TO SECOND(3)", "vq_catalog.interval(7176, 3)"},
		{"INTERVAL HOUR TO MINUTE", "vq_catalog.interval(3072)"},
		{"INTERVAL HOUR TO SECOND", "vq_catalog.interval(7168)"},
		{"INTERVAL MINUTE TO SECOND", "vq_catalog.interval(6144)"},
		{"INTERVAL SECOND(2)", "vq_catalog.interval(4096, 2)"},
		{"INTERVAL(2)", "vq_catalog.interval(32767, 2)"},
		{"INTERVAL(2) DAY", "vq_catalog.interval(8, 2)"},
		{"mytype", "mytype"},
		{"s.mytype(1, 'a')", "s.mytype(1, 'a')"},
		{"abort", "abort"},
	};

	for (const Case &c : cases)
	{
		// A cast is the simplest expression that holds a type name, so each type is read in that
		// place.
		std::string sql = std::string("x::") + c.type;
		// For "INT[2][3]" this builds "(cast x vq_catalog.int4[2][3])".
		std::string expected = std::string("(cast x ") + c.tree + ")";

		EXPECT_EQ(select_expr(sql.c_str()), expected) << c.type;
	}

	/* a column of type BIT gets a length, a typed literal keeps its own */
	EXPECT_EQ(select_expr("BIT '101'"), "(cast '101' vq_catalog.bit)");

	// The two FLOAT rows lie just outside the accepted range of 1 to 53 and use a different
	// SQLSTATE from the syntax errors. Their position is that of the number in the parentheses,
	// not of the type name: for FLOAT(0) it is 17.
	static const ErrorCase errors[] = {
		{"SELECT x::FLOAT(0)", "precision for type float must be at least 1 bit",
		 ERRCODE_INVALID_PARAMETER_VALUE, "0)"},
		{"SELECT x::FLOAT(54)", "precision for type float must be less than 54 bits",
		 ERRCODE_INVALID_PARAMETER_VALUE, "54"},
		{"SELECT x::INTERVAL(2) DAY TO SECOND(3)", "interval precision specified twice",
		 ERRCODE_SYNTAX_ERROR, "INTERVAL"},
		{"SELECT x::between", "syntax error at or near \"between\"", ERRCODE_SYNTAX_ERROR, "between"},
	};
	check_errors(errors, lengthof(errors));
}
