/*
 * parse_expr_sql_test.cpp
 *	  Expression analysis and collation assignment through the analysis
 *	  harness, SQL in: IN lists, row comparisons, array constructors,
 *	  casts during analysis, COLLATE, transform_null_equals, column
 *	  references of every length, field selection and function notation,
 *	  IS DISTINCT FROM, NULLIF, IS OF, the tests, CASE, sub-links, XML and
 *	  the collations the comparisons get.
 *
 * An analysed tree is checked by the node texts it must show, in order
 * (each after the one before); an error by its whole report.
 */
#include "vq_analysis_harness.h"

#include <cstring>
#include <string>
#include <vector>

#include "miscadmin.h"
#include "parser/analyze.h"
#include "parser/parse_expr.h"
#include "parser/parser.h"

namespace
{

struct Case
{
	const char *sql;
	std::vector<const char *> shows;	/* fragments of the tree, in order; empty: an error */
	const char *error;			/* the whole report of an error */
};

/* The fragments that are missing from text, or out of order. */
std::string
missing_fragments(const std::string &text, const std::vector<const char *> &fragments)
{
	std::string missing;
	size_t		from = 0;

	for (const char *fragment : fragments)
	{
		const size_t at = text.find(fragment, from);

		if (at == std::string::npos)
		{
			missing += std::string("\n  missing (in order): ") + fragment;
			continue;
		}
		from = at + strlen(fragment);
	}
	return missing;
}

class ExpressionSqlTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_null_equals_ = Transform_null_equals;
		make_case_tables();
	}
	void TearDown() override
	{
		Transform_null_equals = saved_null_equals_;
		VqAnalysisTest::TearDown();
	}

	void run(const std::vector<Case> &cases)
	{
		for (const Case &c : cases)
		{
			const std::string out = analyze(c.sql);

			if (c.error != nullptr)
			{
				EXPECT_EQ(out, c.error) << c.sql;
				continue;
			}
			EXPECT_EQ(out.rfind("ERROR", 0), std::string::npos) << c.sql << "\n" << out;
			EXPECT_EQ(missing_fragments(out, c.shows), "") << c.sql << "\n" << out;
		}
	}

	bool		saved_null_equals_ = false;
};

/* The int4 constants 1 to 4 as the node text writes them. */
#define INT4(n) "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true " \
	":constisnull false :constvalue 4 [ " #n " 0 0 0 0 0 0 0 ]}"
#define COLUMN_A "{VAR :varno 1 :varattno 1 :vartype 23"
#define COLUMN_B "{VAR :varno 1 :varattno 2 :vartype 25"
#define INT4_EQ "{OPEXPR :opno 5000 "

TEST_F(ExpressionSqlTest, InLists)
{
	run({
		/* constants only: one array comparison, OR semantics */
		{"SELECT a IN (1, 2, 3) FROM t2",
		 {"{SCALARARRAYOPEXPR :opno 5000 ", ":useOr true", COLUMN_A,
		  "{ARRAY :array_typeid 1007 :array_collid 0 :element_typeid 23 :elements (" INT4(1) " " INT4(2) " " INT4(3) ")"},
		 nullptr},
		/* one constant element is not enough for an array */
		{"SELECT a IN (1, a) FROM t2",
		 {"{BOOLEXPR :boolop or :args (" INT4_EQ, COLUMN_A, INT4(1), INT4_EQ, COLUMN_A, COLUMN_A},
		 nullptr},
		/* the constants in an array, the column compared on its own, ORed after it */
		{"SELECT a IN (b::int4, 1, 2) FROM t2",
		 {"{BOOLEXPR :boolop or :args ({SCALARARRAYOPEXPR", ":useOr true", INT4(1), INT4(2), INT4_EQ, "COERCEVIAIO"},
		 nullptr},
		/* NOT IN: "<>" with AND semantics */
		{"SELECT a NOT IN (1, 2) FROM t2",
		 {"{SCALARARRAYOPEXPR :opno 5001 ", ":useOr false", INT4(1), INT4(2)}, nullptr},
		{"SELECT a NOT IN (1, a) FROM t2",
		 {"{BOOLEXPR :boolop and :args ({OPEXPR :opno 5001 ", "{OPEXPR :opno 5001 "}, nullptr},
		/* text elements get the type's collation, the comparison the column's */
		{"SELECT b IN ('x', 'y') FROM t2",
		 {"{SCALARARRAYOPEXPR :opno 98 ", ":inputcollid 100", "{ARRAY :array_typeid 1009 :array_collid 100 :element_typeid 25"},
		 nullptr},
		/* rows: their common type is record, so no array: an OR of row comparisons */
		{"SELECT (1, 2) IN ((1, 2), (3, 4))",
		 {"{BOOLEXPR :boolop or :args ({BOOLEXPR :boolop and", INT4(1), INT4(1), INT4(2), INT4(2),
		  "{BOOLEXPR :boolop and", INT4(1), INT4(3), INT4(2), INT4(4)},
		 nullptr},
		/* no common type: every element compared on its own */
		{"SELECT a IN (1, 'x') FROM t2", {}, "ERROR 22P02: invalid input syntax for integer: \"x\"\nPOSITION: 17"},
		{"SELECT b IN (1, 2) FROM t2", {},
		 "ERROR 42883: operator does not exist: text = integer\n"
		 "HINT: No operator matches the given name and argument type(s). You might need to add explicit type casts.\n"
		 "POSITION: 10"},
	});
}

/* The analysis of a long IN list answers a cancel pending meanwhile with the cancel's error. */
TEST_F(ExpressionSqlTest, ALongInListAnswersACancel)
{
	std::string sql = "SELECT a IN (0";

	for (int i = 1; i < 5000; i++)
		sql += ", " + std::to_string(i);
	sql += ") FROM t2";

	Node	   *parsed = static_cast<Node *>(lfirst(list_head(raw_parser(sql.c_str()))));

	InterruptPending = true;
	QueryCancelPending = true;

	CaughtError e = catch_error([&] { parse_analyze(parsed, sql.c_str(), nullptr, 0); });

	InterruptPending = false;
	QueryCancelPending = false;
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 57014: canceling statement due to user request");
}

TEST_F(ExpressionSqlTest, RowComparisons)
{
	run({
		{"SELECT (1, 2) < (3, 4)",
		 {"{ROWCOMPARE :rctype 1 :opnos (o 5002 5002) :opfamilies (o 7101 7101) :inputcollids (o 0 0) :largs (" INT4(1) " " INT4(2) ") :rargs (" INT4(3) " " INT4(4) ")}"},
		 nullptr},
		{"SELECT (1, 2) >= (3, 4)", {"{ROWCOMPARE :rctype 4 "}, nullptr},
		/* "=" and "<>": the AND or the OR of the fields' comparisons */
		{"SELECT (1, 2) = (3, 4)",
		 {"{BOOLEXPR :boolop and :args (" INT4_EQ, INT4(1), INT4(3), INT4_EQ, INT4(2), INT4(4)}, nullptr},
		{"SELECT (1, 2) <> (3, 4)",
		 {"{BOOLEXPR :boolop or :args ({OPEXPR :opno 5001 ", "{OPEXPR :opno 5001 "}, nullptr},
		/* one field: the operator itself */
		{"SELECT ROW(1) < ROW(2)", {"({TARGETENTRY :expr {OPEXPR :opno 5002 "}, nullptr},
		/* the fields' collations, pair by pair */
		{"SELECT (b COLLATE \"C\", b) < (b, b COLLATE \"POSIX\") FROM t2",
		 {"{ROWCOMPARE :rctype 1 ", ":inputcollids (o 950 951)"}, nullptr},
		{"SELECT ROW() = ROW()", {}, "ERROR 0A000: cannot compare rows of zero length\nPOSITION: 14"},
		{"SELECT (1, 2) = (1, 2, 3)", {}, "ERROR 42601: unequal number of entries in row expressions\nPOSITION: 15"},
		{"SELECT (1, 2) IS DISTINCT FROM (1, 2, 3)", {},
		 "ERROR 42601: unequal number of entries in row expressions\nPOSITION: 15"},
		/* IS DISTINCT FROM of rows: the fields' tests ORed; of empty rows: false */
		{"SELECT (1, 2) IS DISTINCT FROM (1, 3)",
		 {"{BOOLEXPR :boolop or :args ({DISTINCTEXPR :opno 5000 ", INT4(1), INT4(1), "{DISTINCTEXPR :opno 5000 ", INT4(2), INT4(3)},
		 nullptr},
		{"SELECT ROW() IS DISTINCT FROM ROW()",
		 {"({TARGETENTRY :expr {CONST :consttype 16 ", ":constisnull false :constvalue 1 [ 0 "}, nullptr},
	});
}

TEST_F(ExpressionSqlTest, ArraysAndCasts)
{
	run({
		{"SELECT ARRAY[]", {},
		 "ERROR 42P18: cannot determine type of empty array\n"
		 "HINT: Explicitly cast to the desired type, for example ARRAY[]::integer[].\nPOSITION: 8"},
		{"SELECT ARRAY[]::int4[]",
		 {"{ARRAY :array_typeid 1007 :array_collid 0 :element_typeid 23 :elements <> :multidims false}"}, nullptr},
		{"SELECT ARRAY[ARRAY[1], ARRAY[2]]",
		 {"{ARRAY :array_typeid 1007 :array_collid 0 :element_typeid 23 :elements ({ARRAY :array_typeid 1007 ",
		  INT4(1), "{ARRAY :array_typeid 1007 ", INT4(2), ":multidims true}"},
		 nullptr},
		/* the literals are read as the target's elements directly */
		{"SELECT ARRAY['1', '2']::int4[]",
		 {"{ARRAY :array_typeid 1007 :array_collid 0 :element_typeid 23 :elements (" INT4(1) " " INT4(2) ")"}, nullptr},
		{"SELECT ARRAY[1, 'x']", {}, "ERROR 22P02: invalid input syntax for integer: \"x\"\nPOSITION: 17"},
		/* an untyped literal is read during analysis, the error at the literal */
		{"SELECT 'x'::int4", {}, "ERROR 22P02: invalid input syntax for integer: \"x\"\nPOSITION: 8"},
		{"SELECT '12'::int4", {"({TARGETENTRY :expr " INT4(12)}, nullptr},
		{"SELECT int4 '7'", {"({TARGETENTRY :expr " INT4(7)}, nullptr},
		{"SELECT true::date", {}, "ERROR 42846: cannot cast type boolean to date\nPOSITION: 12"},
		/* COLLATE needs a collatable type */
		{"SELECT 1 COLLATE \"C\"", {}, "ERROR 42804: collations are not supported by type integer\nPOSITION: 10"},
		{"SELECT 'x' COLLATE \"C\"", {"{COLLATE :arg {CONST :consttype 705 ", ":collOid 950}"}, nullptr},
		{"SELECT b COLLATE \"nosuch\" FROM t2", {},
		 "ERROR 42704: collation \"nosuch\" for encoding \"UTF8\" does not exist\nPOSITION: 10"},
	});
}

TEST_F(ExpressionSqlTest, ColumnReferences)
{
	run({
		{"SELECT regression.public.t2.a FROM t2", {"({TARGETENTRY :expr " COLUMN_A}, nullptr},
		{"SELECT public.t2.b FROM t2", {"({TARGETENTRY :expr " COLUMN_B}, nullptr},
		{"SELECT other.public.t2.a FROM t2", {},
		 "ERROR 0A000: cross-database references are not implemented: other.public.t2.a\nPOSITION: 8"},
		{"SELECT a.b.c.d.e FROM t2", {},
		 "ERROR 42601: improper qualified name (too many dotted names): a.b.c.d.e\nPOSITION: 8"},
		/* a table's name alone, or with ".*": its whole row */
		{"SELECT t2 FROM t2", {"({TARGETENTRY :expr {VAR :varno 1 :varattno 0 "}, nullptr},
		/* rel.f with no column f: a function f of rel's row, if there is one */
		{"SELECT t2.row_to_json FROM t2",
		 {"{FUNCEXPR :funcid 3155 :funcresulttype 114 ", ":args ({VAR :varno 1 :varattno 0 "}, nullptr},
		{"SELECT t2.nosuch FROM t2", {}, "ERROR 42703: column t2.nosuch does not exist\nPOSITION: 8"},
		{"SELECT q.a FROM t2", {}, "ERROR 42P01: missing FROM-clause entry for table \"q\"\nPOSITION: 8"},
		/* field selection and its errors, at the base expression */
		{"SELECT (r).a FROM tr",
		 {"{FIELDSELECT :arg {VAR :varno 1 :varattno 2 ", ":fieldnum 1 :resulttype 23 "}, nullptr},
		{"SELECT (r).nosuch FROM tr", {}, "ERROR 42703: column \"nosuch\" not found in data type t2\nPOSITION: 9"},
		{"SELECT (tr).nosuch FROM tr", {}, "ERROR 42703: column tr.nosuch does not exist\nPOSITION: 9"},
		{"SELECT (a).x FROM t2", {},
		 "ERROR 42809: column notation .x applied to type integer, which is not a composite type\nPOSITION: 9"},
		{"SELECT (ROW(1)).x", {}, "ERROR 42703: could not identify column \"x\" in record data type\nPOSITION: 9"},
		{"SELECT (r).* IS NULL FROM tr", {}, "ERROR 0A000: row expansion via \"*\" is not supported here\nPOSITION: 9"},
	});
}

TEST_F(ExpressionSqlTest, OperatorsAndTests)
{
	run({
		{"SELECT a IS DISTINCT FROM 1 FROM t2", {"({TARGETENTRY :expr {DISTINCTEXPR :opno 5000 ", COLUMN_A, INT4(1)}, nullptr},
		{"SELECT a IS NOT DISTINCT FROM 1 FROM t2", {"{BOOLEXPR :boolop not :args ({DISTINCTEXPR :opno 5000 "}, nullptr},
		/* NULLIF: the result is of the first argument's type */
		{"SELECT NULLIF(a, 2) FROM t2", {"{NULLIFEXPR :opno 5000 :opfuncid 65 :opresulttype 23 ", COLUMN_A, INT4(2)}, nullptr},
		{"SELECT NULLIF('1', 2)", {"{NULLIFEXPR :opno 5000 :opfuncid 65 :opresulttype 23 ", INT4(1)}, nullptr},
		{"SELECT a IS OF (int4, text), a IS OF (text), a IS NOT OF (int4), a IS NOT OF (bool) FROM t2",
		 {":constvalue 1 [ 1 ", ":constvalue 1 [ 0 ", ":constvalue 1 [ 0 ", ":constvalue 1 [ 1 "}, nullptr},
		{"SELECT r IS NULL, id IS NOT NULL FROM tr",
		 {"{NULLTEST :arg {VAR :varno 1 :varattno 2 ", ":nulltesttype 0 :argisrow true}",
		  "{NULLTEST :arg", ":nulltesttype 1 :argisrow false}"},
		 nullptr},
		{"SELECT (a = 1) IS TRUE, (a = 1) IS NOT UNKNOWN FROM t2",
		 {"{BOOLEANTEST :arg " INT4_EQ, ":booltesttype 0}", "{BOOLEANTEST :arg " INT4_EQ, ":booltesttype 5}"}, nullptr},
		{"SELECT a IS TRUE FROM t2", {}, "ERROR 42804: argument of IS TRUE must be type boolean, not type integer\nPOSITION: 8"},
		{"SELECT NOT a FROM t2", {}, "ERROR 42804: argument of NOT must be type boolean, not type integer\nPOSITION: 12"},
		{"SELECT 1 = ANY(1)", {}, "ERROR 42809: op ANY/ALL (array) requires array on right side\nPOSITION: 10"},
		{"SELECT a = ANY(ARRAY[1, 2]) FROM t2", {"{SCALARARRAYOPEXPR :opno 5000 ", ":useOr true"}, nullptr},
		{"SELECT a < ALL(ARRAY[1, 2]) FROM t2", {"{SCALARARRAYOPEXPR :opno 5002 ", ":useOr false"}, nullptr},
		{"SELECT ROW(1, 'x')", {"{ROW :args (" INT4(1), ":row_typeid 2249 :row_format 2 :colnames (\"f1\" \"f2\")}"}, nullptr},
		{"SELECT a FROM t2 WHERE a IN (1, 2) AND b = 'x'",
		 {"WHERE {BOOLEXPR :boolop and :args ({SCALARARRAYOPEXPR", "{OPEXPR :opno 98 ", ":inputcollid 100"}, nullptr},
	});
}

TEST_F(ExpressionSqlTest, CaseCoalesceAndXml)
{
	run({
		{"SELECT CASE WHEN a = 1 THEN 1 ELSE 2 END FROM t2",
		 {"{CASE :casetype 23 :casecollid 0 :arg <> :args ({WHEN :expr " INT4_EQ, INT4(1), ":defresult " INT4(2)}, nullptr},
		/* the operand is compared through the placeholder */
		{"SELECT CASE a WHEN 1 THEN 'x' END FROM t2",
		 {"{CASE :casetype 25 :casecollid 100 :arg " COLUMN_A, "{WHEN :expr " INT4_EQ ":opfuncid 65 ",
		  "{CASETESTEXPR :typeId 23 :typeMod -1 :collation 0}", ":defresult {CONST :consttype 25 ", ":constisnull true"},
		 nullptr},
		/* an untyped operand is text, its collation settled before the placeholder copies it */
		{"SELECT CASE 'a' WHEN 'b' THEN 1 END",
		 {"{CASE :casetype 23 :casecollid 0 :arg {CONST :consttype 25 :consttypmod -1 :constcollid 100 ",
		  "{CASETESTEXPR :typeId 25 :typeMod -1 :collation 100}"},
		 nullptr},
		/* the ELSE result is the first candidate of the common type */
		{"SELECT CASE WHEN true THEN 1 ELSE 'x'::text END", {},
		 "ERROR 42804: CASE types text and integer cannot be matched\nPOSITION: 28"},
		{"SELECT COALESCE(a, '1'), GREATEST(a, 2), LEAST('1', 3) FROM t2",
		 {"{COALESCE :coalescetype 23 ", "{MINMAX :minmaxtype 23 ", ":op 0 ", "{MINMAX :minmaxtype 23 ", ":op 1 "}, nullptr},
		{"SELECT COALESCE(a, b) FROM t2", {}, "ERROR 42804: COALESCE types integer and text cannot be matched\nPOSITION: 20"},
		/* XML names: a column's own name, a given one escaped */
		{"SELECT XMLELEMENT(NAME e, XMLATTRIBUTES(a, b AS \"x y\")) FROM t2",
		 {"{XMLEXPR :op 1 :name e :named_args (" COLUMN_A, COLUMN_B, ":arg_names (\"a\" \"x_x0020_y\")"}, nullptr},
		{"SELECT XMLELEMENT(NAME e, XMLATTRIBUTES(1))", {},
		 "ERROR 42601: unnamed XML attribute value must be a column reference\nPOSITION: 41"},
		{"SELECT XMLELEMENT(NAME e, XMLATTRIBUTES(a, b AS a)) FROM t2", {},
		 "ERROR 42601: XML attribute name \"a\" appears more than once\nPOSITION: 44"},
		{"SELECT XMLFOREST(a, b) FROM t2",
		 {"{XMLEXPR :op 2 ", ":arg_names (\"a\" \"b\")"}, nullptr},
		{"SELECT XMLSERIALIZE(CONTENT '<a/>' AS int4)", {},
		 "ERROR 42846: cannot cast XMLSERIALIZE result to integer\nPOSITION: 8"},
	});
}

TEST_F(ExpressionSqlTest, NullEqualsSetting)
{
	Transform_null_equals = true;
	run({
		{"SELECT a = NULL, NULL = a FROM t2",
		 {"{NULLTEST :arg " COLUMN_A, ":nulltesttype 0 ", "{NULLTEST :arg " COLUMN_A, ":nulltesttype 0 "}, nullptr},
		/* NULL = NULL: IS NULL of the right-hand NULL */
		{"SELECT NULL = NULL", {"({TARGETENTRY :expr {NULLTEST :arg {CONST :consttype 705 ", ":constisnull true"}, nullptr},
		/* the placeholder of CASE x WHEN NULL is not rewritten */
		{"SELECT CASE a WHEN NULL THEN 1 END FROM t2",
		 {"{WHEN :expr " INT4_EQ, "{CASETESTEXPR", ":constisnull true"}, nullptr},
		/* only "=" */
		{"SELECT a <> NULL FROM t2", {"({TARGETENTRY :expr {OPEXPR :opno 5001 "}, nullptr},
	});
	Transform_null_equals = false;
	run({
		{"SELECT a = NULL FROM t2", {"({TARGETENTRY :expr " INT4_EQ, COLUMN_A, ":constisnull true"}, nullptr},
	});
}

TEST_F(ExpressionSqlTest, SubLinksAndCollations)
{
	run({
		/* sub-links are allowed in a select list and a WHERE clause: the sub-select is analysed */
		{"SELECT (SELECT 1)", {"{SUBLINK :subLinkType 4 :testexpr <> ", ":subselect {QUERY :commandType 1 "}, nullptr},
		{"SELECT a FROM t2 WHERE EXISTS (SELECT 1)", {"WHERE {SUBLINK :subLinkType 0 ", ":subselect {QUERY :commandType 1 "}, nullptr},
		/* the row comparison pairs each field with a parameter of the sub-select's column */
		{"SELECT (1, 2) = (SELECT 1, 2)",
		 {"{SUBLINK :subLinkType 3 :testexpr {BOOLEXPR :boolop and ", "{PARAM :paramkind 2 :paramid 1 ",
		  "{PARAM :paramkind 2 :paramid 2 ", ":subselect {QUERY :commandType 1 "},
		 nullptr},
		/* explicit beats implicit; two different explicit ones fail at the second */
		{"SELECT b COLLATE \"C\" < b, b < b COLLATE \"POSIX\", b < 'x', b || b COLLATE \"POSIX\" FROM t2",
		 {":inputcollid 950 ", ":inputcollid 951 ", ":inputcollid 100 ", "{OPEXPR :opno 5140 ", ":opcollid 951 :inputcollid 951 "},
		 nullptr},
		{"SELECT b COLLATE \"C\" < b COLLATE \"POSIX\" FROM t2", {},
		 "ERROR 42P21: collation mismatch between explicit collations \"C\" and \"POSIX\"\nPOSITION: 26"},
		/* the fields of a row do not meet */
		{"SELECT ROW(b COLLATE \"C\", b COLLATE \"POSIX\") FROM t2", {"{ROW :args ({COLLATE ", "{COLLATE "}, nullptr},
		{"SELECT a < 1 FROM t2", {":inputcollid 0 "}, nullptr},
	});
}

}								/* namespace */
